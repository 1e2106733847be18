#include "app/screens/app_shell.h"
#include "app/shell_port/shell_port.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/desktop_log.h"
#include "app/core/home_swipe.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/l10n/app_localizations.h"
#include "app/media_views/save_progress.h"
#include "app/screens/auth_flow.h"
#include "app/screens/space_layer.h"
#include "app/screens/textured_background.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/brand.h"
#include "app/widgets/scroll_state.h"

namespace kestu {

namespace {

// The screens other features registered.
struct Registry {
    SignInScreenFactory signIn;
    SearchScreenFactory search;
    EntityPageFactory entity;
    StyleScreenFactory style;
    ShellExtension extension;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// What features ask of the shell, answered by this one class.
void fillShellPort()
{
    ShellPort& port = shellPort();
    if (port.widgetOf)
        return;
    port.widgetOf = [](AppShell& shell) -> QWidget* { return &shell; };
    port.shellOf = [](QWidget* widget) -> AppShell* {
        for (QWidget* at = widget; at; at = at->parentWidget())
            if (auto* shell = qobject_cast<AppShell*>(at))
                return shell;
        return widget->window() ? widget->window()->findChild<AppShell*>() : nullptr;
    };
    port.openInner = [](AppShell& shell, std::function<QString()> title, QWidget* body, bool right) {
        shell.state().openInner(std::move(title), body, right);
    };
    port.removeInner = [](AppShell& shell, QWidget* body) { shell.state().removeInner(body); };
}


// The chat kinds whose screen lies on a darkened matte.
bool mattedKind(const std::string& kind)
{
    return kind == "direct" || kind == "group" || kind == "work" || kind == "community" || kind == "shop" ||
           kind == "channel" || kind == "saved";
}

// Shown in the right pane when nothing is open there.
class NothingOpen : public QWidget {
public:
    explicit NothingOpen(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        const QString text = appStrings().shellNothingOpen();
        QFont font = this->font();
        font.setPixelSize(textPx(14));
        const QFontMetricsF metrics(font);
        const QSizeF natural(std::max(72.0, metrics.horizontalAdvance(text)), 72 + 16 + metrics.height());
        // Scaled down to fit, never up.
        const double scale = std::min({1.0, width() / natural.width(), height() / natural.height()});
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(scale, scale);
        painter.translate(-natural.width() / 2, -natural.height() / 2);

        const QRectF mark((natural.width() - 72) / 2, 0, 72, 72);
        const qreal dpr = devicePixelRatioF();
        QImage image(QSize(72, 72) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            QPainter markPainter(&image);
            markPainter.setRenderHint(QPainter::Antialiasing);
            paintVelkMark(markPainter, QRectF(0, 0, 72, 72), QColor(Qt::white));
            markPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            markPainter.fillRect(QRectF(0, 0, 72, 72), skin.accentSweep().brush(QRectF(0, 0, 72, 72)));
        }
        painter.drawImage(mark.topLeft(), image);

        QColor color = skin.subtext;
        color.setAlphaF(color.alphaF() * 0.7);
        painter.setPen(color);
        painter.setFont(font);
        painter.drawText(QRectF(0, 72 + 16, natural.width(), metrics.height()), Qt::AlignCenter, text);
    }
};

// Follows the vertical list of a page: `midScroll` is true while more than
// 2 px of it lie both before and after what is shown.
void watchMidScroll(QWidget* body, ValueNotifier<bool>& midScroll)
{
    auto* area = qobject_cast<QAbstractScrollArea*>(body);
    if (!area)
        area = body->findChild<QAbstractScrollArea*>();
    if (!area)
        return;
    QScrollBar* bar = area->verticalScrollBar();
    const auto update = [bar, &midScroll] {
        midScroll.setValue(bar->value() - bar->minimum() > 2 && bar->maximum() - bar->value() > 2);
    };
    QObject::connect(bar, &QScrollBar::valueChanged, bar, update);
    QObject::connect(bar, &QScrollBar::rangeChanged, bar, update);
}

// The chat in front while no chat screen is registered: its title.
QWidget* chatTitleView(const Chat& chat, QWidget* parent)
{
    auto* label = new QLabel(QString::fromStdString(chat.title()), parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

void setSignInScreenFactory(SignInScreenFactory factory) { registry().signIn = std::move(factory); }

void setSearchScreenFactory(SearchScreenFactory factory) { registry().search = std::move(factory); }

void setEntityPageFactory(EntityPageFactory factory) { registry().entity = std::move(factory); }

void setStyleScreenFactory(StyleScreenFactory factory) { registry().style = std::move(factory); }

void setShellExtension(ShellExtension extension) { registry().extension = std::move(extension); }

// --- HomePager ---

HomePager::HomePager(AppShell& shell, QWidget* parent)
    : QWidget(parent)
    , _shell(shell)
    , _animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("home pages"));
    PagerPosition& pager = shell.state().pager();
    pager.attach(true);
    connect(&pager, &PagerPosition::moveRequested, this, &HomePager::moveTo);
    connect(&pager.position, &ChangeNotifier::changed, this, &HomePager::place);
    connect(&shell.state().warmTick(), &ChangeNotifier::changed, this, &HomePager::rebuildPages);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _shell.state().pager().report(value.toDouble(), _animation->state() == QAbstractAnimation::Running);
    });
    connect(_animation, &QVariantAnimation::finished, this,
            [this] { _shell.state().pager().report(_animation->endValue().toDouble(), false); });
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    rebuildPages();
}

HomePager::~HomePager() { _shell.state().pager().attach(false); }

QWidget* HomePager::pageWidget(HomeScreen screen) const
{
    const auto it = _pages.find(screen);
    return it == _pages.end() ? nullptr : it->second.data();
}

bool HomePager::isBuilt(HomeScreen screen) const { return pageWidget(screen) != nullptr; }

void HomePager::rebuildPages()
{
    ShellState& state = _shell.state();
    const auto order = state.lastOrder();
    // Under the sign-in screen no page shows.
    for (int i = 0; i < order.size() && state.mode() != ShellMode::login; ++i) {
        const HomeScreen screen = order[i];
        const bool wanted = state.warmed().count(screen) || screen == HomeScreen::chats || i == state.page();
        if (!wanted || isBuilt(screen))
            continue;
        QWidget* page = nullptr;
        if (const HomePageFactory factory = homePageFactory(screen))
            page = factory(_shell);
        if (!page)
            page = new QWidget;
        page->setParent(this);
        page->setObjectName(homeScreenName(screen));
        watchMidScroll(page, state.homeMidScroll(screen));
        page->show();
        _pages[screen] = page;
    }
    // Pages hidden in the settings leave the row but keep their state.
    for (auto& [screen, page] : _pages) {
        if (page && !order.contains(screen))
            page->hide();
    }
    place();
}

void HomePager::moveTo(int page, int ms)
{
    _animation->stop();
    if (ms <= 0) {
        _shell.state().pager().report(page, false);
        return;
    }
    _animation->setDuration(ms);
    _animation->setStartValue(_shell.state().pager().page());
    _animation->setEndValue(double(page));
    _animation->start();
}

void HomePager::place()
{
    ShellState& state = _shell.state();
    const auto order = state.lastOrder();
    const double position = state.pager().page();
    for (int i = 0; i < order.size(); ++i) {
        QWidget* page = pageWidget(order[i]);
        if (!page)
            continue;
        const int x = static_cast<int>(std::lround((i - position) * width()));
        page->setGeometry(x, 0, width(), height());
        // Pages out of sight are not painted.
        page->setVisible(std::abs(i - position) < 1);
    }
}

void HomePager::resizeEvent(QResizeEvent*) { place(); }

void HomePager::wheelEvent(QWheelEvent* event)
{
    // A sideways swipe of the touchpad turns the page.
    const QPoint delta = event->angleDelta();
    if (std::abs(delta.x()) <= std::abs(delta.y())) {
        event->ignore();
        return;
    }
    _wheelSum += delta.x();
    if (std::abs(_wheelSum) >= 120 && _animation->state() != QAbstractAnimation::Running) {
        const int direction = _wheelSum < 0 ? 1 : -1;
        _wheelSum = 0;
        _shell.state().warmNeighbours();
        _shell.state().swipeHome(direction);
    }
    event->accept();
}

// --- OverlayBody ---

OverlayBody::OverlayBody(AppShell& shell, ShellPane pane, QWidget* parent)
    : QWidget(parent)
    , _shell(shell)
    , _pane(pane)
{
}

namespace {

// Hidden with the focus, a widget has Qt pass the focus on to the next
// control as a Tab would; a content put away takes its focus with it instead,
// and gets it back when it shows again with nothing else focused.
QPointer<QWidget> takeFocusOutOf(QWidget* leaving)
{
    QWidget* focus = leaving->window()->focusWidget();
    if (!focus || (focus != leaving && !leaving->isAncestorOf(focus)))
        return nullptr;
    focus->clearFocus();
    return focus;
}

void giveFocusBack(QPointer<QWidget> kept, QWidget* shown)
{
    if (kept && (kept == shown || shown->isAncestorOf(kept)) && kept->isVisible() &&
        !shown->window()->focusWidget())
        kept->setFocus(Qt::OtherFocusReason);
}

}  // namespace

void OverlayBody::setContent(QWidget* content)
{
    if (_content == content && (!content || content->parentWidget() == this)) {
        if (content)
            content->setGeometry(rect());
        return;
    }
    // The widgets shown here belong to the shell or to the chat; only the
    // placement changes.
    if (_content && _content->parentWidget() == this) {
        if (QPointer<QWidget> kept = takeFocusOutOf(_content))
            _keptFocus[_content] = kept;
        _content->hide();
    }
    _content = content;
    if (content) {
        if (content->parentWidget() != this)
            content->setParent(this);
        content->setGeometry(rect());
        content->show();
        if (const auto it = _keptFocus.find(content); it != _keptFocus.end()) {
            const QPointer<QWidget> kept = it->second;
            _keptFocus.erase(it);
            giveFocusBack(kept, content);
        }
    }
    std::erase_if(_keptFocus, [](const auto& entry) { return !entry.second; });
}

void OverlayBody::showMode(ShellMode mode)
{
    _mode = mode;
    ShellState& state = _shell.state();
    if (!spaceInFront(state))
        _shell.dropSpace();
    QWidget* content = nullptr;
    switch (mode) {
    case ShellMode::chat:
        if (OpenChat* chat = state.chat()) {
            content = _shell.chatContent(*chat, this);
            if (!content) {
                delete _chatTitle;
                _chatTitle = chatTitleView(chat->chat(), this);
                content = _chatTitle;
            }
        }
        break;
    case ShellMode::page:
        if (!state.entityStack().empty())
            content = _shell.entityPage(state.entityStack().size() - 1);
        break;
    case ShellMode::inner:
        if (!state.innerStack().empty())
            content = state.innerStack().back().body;
        break;
    case ShellMode::style:
        content = _shell.styleScreen();
        break;
    case ShellMode::app:
        content = _shell.appView();
        break;
    case ShellMode::empty:
        if (!_nothingOpen)
            _nothingOpen = new NothingOpen(this);
        content = _nothingOpen;
        break;
    case ShellMode::chats:
        if (!_chatList) {
            if (const HomePageFactory factory = homePageFactory(HomeScreen::chats))
                _chatList = factory(_shell);
        }
        content = _chatList;
        break;
    default:
        break;
    }
    setContent(content);
    // The home of a space stays built under an open room of it, hidden and
    // not drawn, so coming back finds it as it was left.
    if (SpaceHome* home = _shell.spaceHome(); home && home != content && home->parentWidget() == this) {
        home->hide();
        home->setUpdatesEnabled(false);
    }
    update();
}

void AppShell::dropSpace()
{
    delete _spaceHome;
    // The room's view goes with its chat, not with the frame.
    if (_roomFrame)
        _roomFrame->hold(nullptr, nullptr);
    delete _roomFrame;
    _spaceHomeId = 0;
}

QWidget* AppShell::chatContent(OpenChat& chat, QWidget* pane)
{
    ShellState& state = *_state;
    const SpaceScreens& screens = spaceScreens();
    OpenChat* space = spaceInFront(state);
    const std::uint64_t spaceId = space ? space->chat().id() : 0;
    if (_spaceHomeId != spaceId || (space && !_spaceHome)) {
        dropSpace();
        _spaceHomeId = spaceId;
        if (space && screens.home) {
            _spaceHome = screens.home(*this, *space);
            if (_spaceHome) {
                _spaceHome->setObjectName(QStringLiteral("community-") + QString::number(spaceId));
                _spaceHome->setParent(pane);
                _spaceHome->hide();
            }
        }
    }
    if (_spaceHome && space)
        _spaceHome->takeSpace(*space);
    if (space == &chat) {
        if (_spaceHome) {
            _spaceHome->setUpdatesEnabled(true);
            return _spaceHome;
        }
        return nullptr;
    }
    QWidget* view = chat.view();
    if (!view)
        return nullptr;
    if (!space || !screens.rail)
        return view;
    // A room of the space: the rail at its side, made once per space.
    if (!_roomFrame) {
        _roomFrame = new RoomFrame(pane);
        _roomFrame->hide();
        if (RoomRail* rail = screens.rail(*this, space->chat(), chat.chat().id()))
            _roomFrame->hold(rail, nullptr);
    } else if (_roomFrame->rail() && _railRoomId != chat.chat().id()) {
        _roomFrame->rail()->setRoomId(chat.chat().id());
    }
    _railRoomId = chat.chat().id();
    _roomFrame->hold(_roomFrame->rail(), view);
    return _roomFrame;
}

void OverlayBody::resizeEvent(QResizeEvent*)
{
    if (_content)
        _content->setGeometry(rect());
}

void OverlayBody::paintEvent(QPaintEvent*)
{
    OpenChat* chat = _shell.state().chat();
    if (_mode != ShellMode::chat || !chat || !mattedKind(chat->chat().kind()) || !skinOf(this).matte)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 31));
}

namespace {
const char* const kShellLayer = "shellLayer";
}  // namespace

void setShellLayer(QWidget* widget, ShellLayer layer)
{
    if (widget)
        widget->setProperty(kShellLayer, static_cast<int>(layer));
}

ShellLayer shellLayerOf(const QWidget* widget)
{
    const QVariant layer = widget->property(kShellLayer);
    return layer.isValid() ? static_cast<ShellLayer>(layer.toInt()) : ShellLayer::top;
}

// --- AppShell ---

AppShell::AppShell(bool signedIn, QWidget* parent)
    : QWidget(parent)
    , _signedIn(signedIn)
    , _state(std::make_unique<ShellState>(signedIn))
{
    setObjectName(QStringLiteral("app shell"));
    fillShellPort();
    // First child: the page background stays under every body.
    _background = new TexturedBackground(this);
    setShellLayer(_background, ShellLayer::background);
    if (registry().signIn)
        _signIn = registry().signIn([this] { _state->onAuthed(); });
    if (!_signIn)
        _signIn = new AuthFlow([this] { _state->onAuthed(); });
    _signIn->setParent(this);

    _pager = new HomePager(*this, this);
    _swipeScope = new HomeSwipeScope([this](int direction) { return _state->canSwipeHome(direction); },
                                     [this](int direction) { _state->swipeHome(direction); }, _pager);
    if (registry().search)
        _search = registry().search(*this);
    if (!_search)
        _search = new QWidget;
    _search->setParent(this);
    watchMidScroll(_search, _state->searchMidScroll());
    _leftOverlay = new OverlayBody(*this, ShellPane::left, this);
    _rightOverlay = new OverlayBody(*this, ShellPane::right, this);
    // Saves to disk show their pill over every body; it raises itself when a
    // save starts or moves on.
    new SaveStrip(this);
    for (QWidget* body : {_signIn.data(), static_cast<QWidget*>(_pager), _search.data(),
                          static_cast<QWidget*>(_leftOverlay), static_cast<QWidget*>(_rightOverlay)}) {
        body->installEventFilter(this);
        setShellLayer(body, ShellLayer::body);
    }

    connect(_state.get(), &ShellState::changed, this, [this] {
        if (_relayoutQueued)
            return;
        _relayoutQueued = true;
        QTimer::singleShot(0, this, [this] {
            _relayoutQueued = false;
            relayout();
        });
    });
    connect(&appSettings(), &SettingsController::changed, this, &AppShell::relayout);
    connect(&composerHeight(), &ChangeNotifier::changed, this, [this] {
        if (_state->mode() == ShellMode::chat)
            relayout();
    });
    _state->setUp();
    if (registry().extension)
        registry().extension(*this);
    relayout();
}

AppShell::~AppShell()
{
    // The chat's own view goes with the chat, not with this widget tree.
    for (OverlayBody* overlay : {_leftOverlay, _rightOverlay}) {
        if (OpenChat* chat = _state->chat(); chat && chat->view() && overlay->isAncestorOf(chat->view()))
            chat->view()->setParent(nullptr);
    }
    for (auto& body : _innerBodies)
        delete body.data();
    // The bodies read the state while they go.
    delete _pager;
    delete _leftOverlay;
    delete _rightOverlay;
}

OverlayBody* AppShell::overlay(ShellPane pane) const { return pane == ShellPane::right ? _rightOverlay : _leftOverlay; }

const PaneLayout& AppShell::paneLayout(ShellPane pane) const
{
    return pane == ShellPane::right ? _rightLayout : _soloLayout;
}

QRect AppShell::paneRect(ShellPane pane) const
{
    if (!_split.split)
        return pane == ShellPane::right ? QRect() : rect();
    // The list pane leads: on the left, or on the right in a right-to-left window.
    const int lead = static_cast<int>(std::lround(_split.leftWidth));
    const bool rtl = isRightToLeft();
    if (pane == ShellPane::right)
        return QRect(rtl ? 0 : lead, 0, width() - lead, height());
    return QRect(rtl ? width() - lead : 0, 0, lead, height());
}

PaneContent AppShell::contentOf(ShellMode mode) const
{
    PaneContent content;
    content.mode = mode;
    OpenChat* chat = _state->chat();
    content.chatOpen = mode == ShellMode::chat && chat;
    content.composerChat = content.chatOpen && chat->chat().kind() != "community" && chat->chat().kind() != "work";
    // The feed's videos tab comes with the feed; until then the feed shows posts.
    content.reelsFull = false;
    content.composerHeight = composerHeight().value();
    return content;
}

QWidget* AppShell::entityPage(std::size_t index)
{
    const auto& stack = _state->entityStack();
    if (index >= stack.size())
        return nullptr;
    if (index < _entityPages.size() && _entityPages[index].first == stack[index] && _entityPages[index].second)
        return _entityPages[index].second;
    QWidget* page = registry().entity ? registry().entity(stack[index], *this) : nullptr;
    if (!page) {
        auto* label = new QLabel(stack[index].kind + QLatin1Char(' ') + QString::number(stack[index].id));
        label->setAlignment(Qt::AlignCenter);
        page = label;
    }
    if (_entityPages.size() <= index)
        _entityPages.resize(index + 1);
    delete _entityPages[index].second.data();
    _entityPages[index] = {stack[index], page};
    return page;
}

QWidget* AppShell::styleScreen()
{
    if (!_style && registry().style)
        _style = registry().style(*this);
    return _style;
}

QWidget* AppShell::appView()
{
    const auto& app = _state->app();
    if (!app)
        return nullptr;
    // Keyed by the app and its argument: the same launch keeps the running
    // view, another argument starts it anew.
    const QVariant& arg = _state->appArg();
    const size_t argHash = arg.canConvert<QString>() ? ::qHash(arg.toString())
                                                     : ::qHash(reinterpret_cast<quintptr>(arg.constData()));
    const QString key = app->id + QLatin1Char(':') + QString::number(argHash);
    if (!_appView || _appViewId != key) {
        delete _appView.data();
        _appView = app->view ? app->view(arg) : nullptr;
        _appViewId = key;
    }
    return _appView;
}

void AppShell::dropStalePages()
{
    const auto& stack = _state->entityStack();
    std::size_t keep = 0;
    while (keep < stack.size() && keep < _entityPages.size() && _entityPages[keep].first == stack[keep])
        ++keep;
    for (std::size_t i = keep; i < _entityPages.size(); ++i)
        delete _entityPages[i].second.data();
    _entityPages.resize(std::min(keep, _entityPages.size()));

    // Inner pages: the shell owns the bodies pushed to it until they are popped.
    std::vector<QPointer<QWidget>> current;
    for (const InnerPage& page : _state->innerStack()) {
        if (page.body)
            current.push_back(page.body);
    }
    for (auto& body : _innerBodies) {
        if (body && std::find(current.begin(), current.end(), body) == current.end())
            body->deleteLater();
    }
    _innerBodies = std::move(current);

    if (!_state->app() && _appView) {
        _appView->hide();
        _appView->deleteLater();
        _appView = nullptr;
        _appViewId.clear();
    }
}

void AppShell::placeBody(QWidget* body, const QRect& pane, const PaneLayout& layout)
{
    const QRect area = pane.adjusted(0, static_cast<int>(std::lround(layout.insetTop)), 0,
                                     -static_cast<int>(std::lround(layout.insetBottom)));
    Placement& placement = _placements[body];
    const bool glide = body->isVisible() && placement.pane == pane && placement.to != area;
    placement.pane = pane;
    if (glide) {
        placement.from = body->geometry();
        placement.to = area;
        placement.startMs = clock().nowMs();
        placement.moving = true;
        if (!_insetTimer.isActive())
            _insetTimer.startPeriodic(16, [this] { stepInsets(); });
    } else if (!placement.moving || placement.to != area) {
        placement.to = area;
        placement.moving = false;
        body->setGeometry(area);
    }
    setShellInsets(body, {layout.bodyTopInset.value_or(0), layout.bodyBottomInset, layout.clearance,
                          layout.pageTopInset, layout.pageBottomInset});
    body->show();
    body->raise();
}

void AppShell::stepInsets()
{
    bool moving = false;
    const auto now = clock().nowMs();
    for (auto& [body, placement] : _placements) {
        if (!placement.moving)
            continue;
        const double t = std::clamp(double(now - placement.startMs) / kInsetAnimationMs, 0.0, 1.0);
        const double eased = 1 - std::pow(1 - t, 3);  // ease-out cubic
        const auto mix = [eased](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * eased)); };
        body->setGeometry(QRect(
            QPoint(mix(placement.from.left(), placement.to.left()), mix(placement.from.top(), placement.to.top())),
            QPoint(mix(placement.from.right(), placement.to.right()),
                   mix(placement.from.bottom(), placement.to.bottom()))));
        placement.moving = t < 1;
        moving = moving || placement.moving;
    }
    if (!moving)
        _insetTimer.stop();
}

void AppShell::relayout()
{
    ShellState& state = *_state;
    state.setWindowWidth(width());
    const ShellLook look = currentShellLook();
    const ShellWindow window{double(width()), double(height()), 0, 0, devicePixelRatioF()};
    const ShellMode rightMode = state.modeFor(ShellPane::right);
    _split = shellSplit(look, window, state.mode(), rightMode);
    _background->setGeometry(rect());
    _background->setShape(_split.solidBars, _split.tintWidth);
    dropStalePages();

    const ShellPane first = _split.split ? ShellPane::left : ShellPane::solo;
    const ShellMode mode = state.modeFor(first);
    _soloLayout = shellPaneLayout(look, window, contentOf(mode));
    _bodyChild = shellBodyChild(mode);

    QWidget* bodies[] = {_signIn, _pager, _search, _leftOverlay};
    // The right pane's overlay shows first, so that a chat view shown there
    // is not also claimed by the left one.
    if (_split.split) {
        _rightLayout = shellPaneLayout(look, window, contentOf(rightMode));
        _rightOverlay->showMode(rightMode);
        placeBody(_rightOverlay, paneRect(ShellPane::right), _rightLayout);
    } else {
        _rightLayout = PaneLayout();
        _rightOverlay->showMode(ShellMode::empty);
        if (_rightOverlay->isVisible())
            takeFocusOutOf(_rightOverlay);
        _rightOverlay->hide();
    }
    if (_bodyChild == 3)
        _leftOverlay->showMode(mode);
    for (int i = 0; i < 4; ++i) {
        if (i == _bodyChild)
            continue;
        if (bodies[i]->isVisible()) {
            if (QPointer<QWidget> kept = takeFocusOutOf(bodies[i]))
                _keptFocus[bodies[i]] = kept;
        }
        bodies[i]->hide();
    }
    if (_bodyChild >= 0 && _bodyChild < 4) {
        QWidget* body = bodies[_bodyChild];
        placeBody(body, paneRect(first), _soloLayout);
        if (const auto it = _keptFocus.find(body); it != _keptFocus.end()) {
            const QPointer<QWidget> kept = it->second;
            _keptFocus.erase(it);
            giveFocusBack(kept, body);
        }
    }
    update();
    Q_EMIT laidOut();
    restack();
}

void AppShell::restack()
{
    std::vector<QWidget*> stack;
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow())
            stack.push_back(widget);
    }
    std::vector<QWidget*> sorted = stack;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QWidget* a, const QWidget* b) {
        return shellLayerOf(a) < shellLayerOf(b);
    });
    // Raised from the first one out of place up: a sorted stack is left alone.
    std::size_t from = 0;
    while (from < stack.size() && stack[from] == sorted[from])
        ++from;
    for (std::size_t i = from; i < sorted.size(); ++i)
        sorted[i]->raise();
}

void AppShell::resizeEvent(QResizeEvent*) { relayout(); }

void AppShell::showEvent(QShowEvent*) { relayout(); }

// The list pane leads on the reading side: a direction switch moves both panes.
void AppShell::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        relayout();
    QWidget::changeEvent(event);
}

bool AppShell::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter && _split.split)
        _pointerPane = watched == _rightOverlay ? ShellPane::right : ShellPane::left;
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestu
