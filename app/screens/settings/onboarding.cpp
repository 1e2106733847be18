/*
 * Shows a four-page guide as a child widget laid over a whole window. Pages sit side by side on a
 * strip inside a clipping viewport. The integer _step is the page aimed at and drives the dots and
 * the main button, while the real number _position is where the strip stands and runs after it by
 * slide or drag. goTo() sets both, and place() turns _position into geometry. Cards read the
 * current theme and settings when they paint, so outside changes need just a repaint, whereas the
 * screen preview is rebuilt. Closing, or losing the window, emits closed() once, which ends
 * showOnboarding().
 */
#include "app/screens/settings/onboarding.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/screens/settings/appearance_settings.h"
#include "app/screens/settings/settings_rows.h"
#include "app/screens/shell/bar_content.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/theme/theme_definition.h"
#include "app/themes/active_theme.h"
#include "app/themes/theme_miniatures.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/settings_controls.h"

namespace kestu {

namespace {

// Upper bounds of the centred column. In a larger window the page gradient painted by the guide
// fills the rest.
constexpr int kOnbMaxWidth = 480;
constexpr int kOnbMaxHeight = 650;
constexpr int kOnbCardMax = 116;

// The accent as icons use it: lighter on dark skins, darker on light ones.
QColor onbAccentShade(const KestuSkin& skin)
{
    return skin.dark ? skin.accent.lighter(125) : skin.accent.darker(115);
}

// One selectable card: a preview above its label.
class OnbChoice : public Pressable {
public:
    // Label and selection come as functions and are asked again at each paint, so the card holds
    // no state of its own that could go stale. Whoever changes the theme or the setting behind
    // them must call update() on the card.
    OnbChoice(std::function<QString()> label, std::function<bool()> selected, ThemeSpec spec, bool panels)
        : _label(std::move(label))
        , _selected(std::move(selected))
        , _preview(new ThemePreview(std::move(spec), panels, std::nullopt, this))
    {
        // The preview covers most of the card. Without this it would take the taps meant for the
        // card under it.
        _preview->setAttribute(Qt::WA_TransparentForMouseEvents);
        setBorderRadius(14);
        setMaximumWidth(kOnbCardMax);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The preview is 0.68 times as wide as it is high. At the full width of 116 it is 116 /
        // 0.68 = 170 high, and the 34 below hold the label, 204 in all.
        setFixedHeight(int(kOnbCardMax / 0.68) + 34);
        onLanguageChange(this, [this] {
            setAccessibleName(_label());
            update();
        });
    }
    bool selected() const { return _selected(); }

protected:
    // The outline's rectangle, centred and pulled in by 1 so that the 2 pixel pen isn't cut off at
    // the edges. A card 100 wide gets h = 147 and an outline about 98 by 145. paintEvent()
    // computes the same h to put the label under it, so the two formulas must stay equal.
    QRectF frame() const
    {
        const double w = width();
        const double h = std::min(w / 0.68, height() - 30.0);
        const QRectF box(1, 1, h * 0.68 - 2, h - 2);
        return box.translated((w - box.width()) / 2 - 1, 0);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        Pressable::resizeEvent(event);
        _preview->setGeometry(frame().adjusted(3, 3, -3, -3).toAlignedRect());
    }
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        const bool on = _selected();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        const double h = std::min(w / 0.68, height() - 30.0);
        p.setPen(QPen(on ? skin.accent : skin.hairline, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame(), 13, 13);
        QFont f = font();
        f.setPixelSize(textPx(13));
        f.setBold(on);
        p.setFont(f);
        p.setPen(skin.text);
        p.drawText(QRectF(0, h + 8, w, 20), Qt::AlignHCenter | Qt::AlignTop, _label());
    }

private:
    std::function<QString()> _label;
    std::function<bool()> _selected;
    ThemePreview* _preview;
};

// The page colour behind everything, and the dots.
class OnbDots : public QWidget {
public:
    // Takes a pointer to the guide's step instead of a copy, so a repaint is enough to show a new
    // page. The guide must outlive the dots, which holds as they are its descendants.
    explicit OnbDots(const int* step)
        : _step(step)
    {
        // Each dot takes 6 plus a gap of 5, and the current one is 12 wider: 4 * 11 + 12 = 56, the
        // last gap included. The sum has to follow the sizes used in paintEvent().
        setFixedSize(Onboarding::kPages * 11 + 12, 10);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        double x = 0;
        for (int i = 0; i < Onboarding::kPages; ++i) {
            const bool current = i == *_step;
            const double w = current ? 18 : 6;
            p.setBrush(current ? onbAccentShade(skin) : withOpacity(skin.subtext, 0.4));
            // Right to left the first page's dot is the rightmost.
            p.drawRoundedRect(QRectF(isRightToLeft() ? width() - x - w : x, 2, w, 6), 4, 4);
            x += w + 5;
        }
    }

private:
    const int* _step;
};

// The check mark of the last page.
class OnbDoneMark : public QWidget {
public:
    OnbDoneMark() { setFixedHeight(80); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, Icons::checkCircle, QRectF((width() - 72) / 2.0, 4, 72, 72), 72, onbAccentShade(skinOf(this)));
    }
};

// One line of the sample screen, an icon and a text. The label is a plain string fixed at
// construction, so a language change needs new rows, which preview() makes.
class OnbPreviewRow : public QWidget {
public:
    OnbPreviewRow(Icon icon, QString label)
        : _icon(icon)
        , _label(std::move(label))
    {
        setMinimumHeight(34);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        // visualRect() mirrors the rectangle in right to left layouts, for the icon here and the
        // text below. Left to right the icon spans 12 to 31 and the text starts at 42, with 8 left
        // free at the far end.
        paintIcon(p, _icon, QStyle::visualRect(layoutDirection(), rect(), QRect(12, (height() - 19) / 2, 19, 19)), 19,
                  skin.subtext);
        p.setPen(skin.text);
        QFont f = font();
        f.setPixelSize(textPx(14));
        p.setFont(f);
        p.drawText(QStyle::visualRect(layoutDirection(), rect(), QRect(42, 0, width() - 50, height())),
                   Qt::AlignVCenter | Qt::AlignLeading, _label);
    }

private:
    Icon _icon;
    QString _label;
};

}  // namespace

// The order matters: build() must come before the connections, whose handlers use the rows and
// buttons it makes, and before the guide gets its size, because resizeEvent() calls place(), which
// needs _strip and _column.
Onboarding::Onboarding(QWidget* window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("onboarding"));
    setFocusPolicy(Qt::StrongFocus);
    _slide = new QVariantAnimation(this);
    _slide->setDuration(kNextMs);
    _slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _position = v.toDouble();
        place();
    });
    // A child isn't resized along with its parent, so the guide watches the window's resize events
    // and fits itself again in place().
    window->installEventFilter(this);
    build();
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] {
        if (_themeRow)
            _themeRow->update();
        for (Pressable* card : _themeRow->findChildren<Pressable*>())
            card->update();
        // The preview's header icon was tinted with the accent of the skin at the time it was
        // built, so a new skin needs a new preview.
        preview(_previewed);
        update();
    });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        // The cast holds because build() stores a TextButton in _skip. Page headings and card
        // labels aren't handled here, as they follow the language through their own callbacks.
        static_cast<TextButton*>(_skip)->setText(appStrings().onbSkip());
        refreshBottom();
        preview(_previewed);
    });
    // The layout cards compare themselves with the stored hideBars, so a tap on one shows after
    // this repaint, as does a change made elsewhere.
    connect(&appSettings(), &SettingsController::changed, this, [this] {
        for (Pressable* card : _layoutRow->findChildren<Pressable*>())
            card->update();
    });
    setGeometry(window->rect());
    show();
    raise();
    setFocus();
}

// Covers a window destroyed while the guide is open: whoever waits for closed() is still released.
// After close() the flag is set and nothing is emitted a second time.
Onboarding::~Onboarding()
{
    if (!_closed) {
        _closed = true;
        Q_EMIT closed();
    }
}

void Onboarding::build()
{
    const AppLocalizations& strings = appStrings();
    _column = new QWidget(this);
    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(16, 12, 16, 16);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    auto* skip = new TextButton(nullptr);
    skip->setText(strings.onbSkip());
    skip->setObjectName(QStringLiteral("skip"));
    skip->setOnTap([this] { close(); });
    _skip = skip;
    top->addWidget(skip);
    column->addLayout(top);

    auto* viewport = new QWidget;
    viewport->setObjectName(QStringLiteral("pager"));
    // The strip is in no layout. place() sets its position by hand, and the viewport, being its
    // parent, clips the pages beside the current one.
    _strip = new QWidget(viewport);
    column->addWidget(viewport, 1);
    buildPages();

    auto* bottom = new QHBoxLayout;
    _dots = new OnbDots(&_step);
    bottom->addWidget(_dots, 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    auto* action = new GlossyButton(strings.onbNext(), [this] { next(); }, true);
    action->setObjectName(QStringLiteral("main"));
    _main = action;
    bottom->addWidget(action);
    column->addLayout(bottom);
    // The column's layout gives the viewport its size, possibly after place() has read the old
    // one. Watching its resize lets the pages be laid out again with the final width.
    viewport->installEventFilter(this);
}

// Wraps content in a scrollable page under a heading and a text. The strings come as member
// pointers instead of values, so they can be looked up again in whatever language is current.
QWidget* Onboarding::page(QString (AppLocalizations::*title)() const, QString (AppLocalizations::*body)() const,
                          QWidget* content)
{
    auto* scroll = settingsScrollArea(_strip);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(8, 10, 8, 10);
    column->setSpacing(0);
    // Together with the stretch at the end this centres the page vertically when there is room to
    // spare.
    column->addStretch(1);
    auto* heading = new TextLine(QString(), 24, TextLine::Tone::text, Qt::AlignHCenter, true);
    auto* text = new TextLine(QString(), 14, TextLine::Tone::secondary, Qt::AlignHCenter);
    // Both lines start out empty, and this callback is what fills them.
    onLanguageChange(inner, [heading, text, title, body] {
        heading->setText((appStrings().*title)());
        text->setText((appStrings().*body)());
    });
    column->addWidget(heading);
    column->addSpacing(8);
    column->addWidget(text);
    column->addSpacing(16);
    column->addWidget(content);
    column->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

// A page's index in this list is its step. The number of entries must equal kPages, from which the
// strip's width, the dots and the last step are derived.
void Onboarding::buildPages()
{
    using L = AppLocalizations;
    _pages = {
        page(&L::onbWheelTitle, &L::onbWheelText, screensPreview()),
        page(&L::onbThemeTitle, &L::onbThemeText, themeChoices()),
        page(&L::onbFramesTitle, &L::onbFramesText, layoutChoices()),
        page(&L::onbDoneTitle, &L::onbDoneTextDesktop, new OnbDoneMark),
    };
}

QWidget* Onboarding::screensPreview()
{
    _previewBox = new QWidget;
    _previewBox->setObjectName(QStringLiteral("screensPreview"));
    new QVBoxLayout(_previewBox);
    preview(_previewed);
    return _previewBox;
}

// Throws the sample card away and builds a new one for the given screen. It also serves as a
// refresh when called with _previewed, after a change of skin or language. Before the box exists
// it just remembers the screen, and screensPreview() draws it later.
void Onboarding::preview(HomeScreen screen)
{
    _previewed = screen;
    if (!_previewBox)
        return;
    QLayout* column = _previewBox->layout();
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // The call may come from a button inside this very card, so the card must outlive the
            // tap handler. It is hidden at once and deleted when control is back in the event
            // loop.
            w->deleteLater();
        }
        delete item;
    }
    const AppLocalizations& strings = appStrings();
    const KestuSkin& skin = skinOf(this);
    struct Row {
        Icon icon;
        QString label;
    };
    QList<Row> rows;
    switch (screen) {
    case HomeScreen::settings:
        rows = {{Icons::palette, strings.settingsModuleAppearance()}, {Icons::apps, strings.settingsMainScreens()}};
        break;
    case HomeScreen::chats:
        rows = {{Icons::search, strings.chatSearch()},
                {Icons::bookmark, strings.chatSavedMessages()},
                {Icons::add, strings.chatNewChatTitle()}};
        break;
    case HomeScreen::profile:
        rows = {{Icons::article, strings.feedTabPosts()}, {Icons::ampStories, strings.feedTabStories()}};
        break;
    case HomeScreen::apps:
        rows = {{Icons::stickyNote, strings.notesTitle()},
                {Icons::menuBook, strings.appReaderName()},
                {Icons::pictureAsPdf, QStringLiteral("PDF")}};
        break;
    case HomeScreen::feed:
        rows = {{Icons::article, strings.feedTabPosts()},
                {Icons::playArrow, strings.feedTabVideos()},
                {Icons::ampStories, strings.feedTabStories()}};
        break;
    }
    auto* card = new SettingsPanel({}, nullptr, false);
    auto* header = new ModuleRow(homeFace(screen).filled, QColor(), homeScreenLabel(screen, strings), {}, {}, {});
    header->setIcon(homeFace(screen).filled, onbAccentShade(skin));
    header->setTitleBold(true);
    header->setChevron(false);
    // The header is for show, so it must not react to the pointer like a real settings row.
    header->setAttribute(Qt::WA_TransparentForMouseEvents);
    card->addRow(header);
    for (const Row& row : rows)
        card->addRow(new OnbPreviewRow(row.icon, row.label));
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    followSkinStyle(divider, [](const KestuSkin& skin) {
        return QStringLiteral("background: %1;").arg(skin.hairline.name(QColor::HexArgb));
    });
    card->addRow(divider);
    auto* buttons = new QWidget;
    auto* line = new QHBoxLayout(buttons);
    line->addStretch(1);
    // The buttons follow the user's stored order of home screens. The screen shown gets the filled
    // icon and the others the outlined one.
    for (HomeScreen shown : appSettings().value().homeOrder) {
        auto* button = new IconButton(shown == screen ? homeFace(shown).filled : homeFace(shown).outlined, 22, nullptr);
        button->setToolTip(homeScreenLabel(shown, strings));
        // Stored as an int so that previewButtons() can tell which screen a button stands for.
        button->setProperty("homeScreen", int(shown));
        button->setObjectName(QStringLiteral("screenButton"));
        button->setOnTap([this, shown] { preview(shown); });
        line->addWidget(button);
    }
    line->addStretch(1);
    card->addRow(buttons);
    column->addWidget(card);
}

QList<HomeScreen> Onboarding::previewButtons() const
{
    QList<HomeScreen> screens;
    if (!_previewBox)
        return screens;
    for (IconButton* button : _previewBox->findChildren<IconButton*>(QStringLiteral("screenButton")))
        if (button->isVisibleTo(_previewBox) || !button->isHidden())
            screens.append(HomeScreen(button->property("homeScreen").toInt()));
    return screens;
}

QWidget* Onboarding::themeChoices()
{
    _themeRow = new QWidget;
    auto* row = new QHBoxLayout(_themeRow);
    row->setSpacing(10);
    for (const ThemeSpec* spec : {&KestuSkin::lightSpec(), &KestuSkin::darkSpec(), &KestuSkin::color()}) {
        // The handlers below run long after the loop has ended, so they capture copies of the spec
        // or its name.
        const ThemeSpec theme = *spec;
        auto* card = new OnbChoice([name = theme.name] { return themeDisplayName(name); }, [name = theme.name] {
            // Themes are compared by name. While a skin with another name is active, none of the
            // three cards is marked.
            return skinNotifier().value().name == name;
        }, theme, true);
        card->setObjectName(QStringLiteral("theme-") + theme.name);
        card->setOnTap([theme] { applyTheme(theme); });
        row->addWidget(card);
    }
    return _themeRow;
}

QWidget* Onboarding::layoutChoices()
{
    _layoutRow = new QWidget;
    auto* row = new QHBoxLayout(_layoutRow);
    row->setSpacing(10);
    for (bool hide : {false, true}) {
        // hide = false is the card with panels and hide = true the one without, hence !hide for
        // the preview. The stored value selects one of the two.
        auto* card = new OnbChoice([hide] { return hide ? appStrings().onbFramesOff() : appStrings().onbFramesOn(); }, [hide] {
            return appSettings().value().hideBars == hide;
        }, activeThemeSpec(), !hide);
        card->setObjectName(hide ? QStringLiteral("layout-edge") : QStringLiteral("layout-panels"));
        card->setOnTap([hide] { appSettings().setHideBars(hide); });
        row->addWidget(card);
    }
    return _layoutRow;
}

Pressable* Onboarding::themeCard(const QString& name) const
{
    return _themeRow ? _themeRow->findChild<Pressable*>(QStringLiteral("theme-") + name) : nullptr;
}

Pressable* Onboarding::layoutCard(bool hideBars) const
{
    return _layoutRow ? _layoutRow->findChild<Pressable*>(hideBars ? QStringLiteral("layout-edge")
                                                                   : QStringLiteral("layout-panels"))
                      : nullptr;
}

// False also for null and for a Pressable that isn't one of the guide's cards, since the cast then
// gives null.
bool Onboarding::cardSelected(const Pressable* card) const
{
    const auto* choice = dynamic_cast<const OnbChoice*>(card);
    return choice && choice->selected();
}

QString Onboarding::mainLabel() const { return static_cast<GlossyButton*>(_main)->label(); }

// Makes target the current page, limited to 0..3. The dots and the button change at once, while
// the strip slides there or, without animation or while hidden, jumps.
void Onboarding::goTo(int target, bool animated)
{
    target = std::clamp(target, 0, kPages - 1);
    _step = target;
    refreshBottom();
    _slide->stop();
    if (animated && isVisible()) {
        // Starting from _position instead of the old step keeps the strip from jumping when a
        // slide or drag is cut short: at 0.6 with target 2 it runs from 0.6 to 2.0. Both ends are
        // doubles, because QVariantAnimation interpolates between values of one type.
        _slide->setStartValue(_position);
        _slide->setEndValue(double(target));
        _slide->start();
    } else {
        _position = target;
        place();
    }
}

void Onboarding::next()
{
    if (_step >= kPages - 1) {
        close();
        return;
    }
    goTo(_step + 1, true);
}

void Onboarding::close()
{
    if (_closed)
        return;
    // Set before the signal, so that a handler calling close() again returns early and the
    // destructor stays silent.
    _closed = true;
    hide();
    Q_EMIT closed();
    deleteAfterQueuedCalls(this);
}

void Onboarding::refreshBottom()
{
    const AppLocalizations& strings = appStrings();
    static_cast<GlossyButton*>(_main)->setLabel(_step == kPages - 1 ? strings.onbStart() : strings.onbNext());
    _dots->update();
}

// Derives all geometry from the window's size and _position, so it can be called at any time after
// build() and as often as needed. In a 1000 by 800 window the column is 480 by 650 at (260, 75).
void Onboarding::place()
{
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    const int w = std::min(width(), kOnbMaxWidth);
    const int h = std::min(height(), kOnbMaxHeight);
    _column->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    auto* viewport = _strip->parentWidget();
    const int pw = viewport->width();
    const int ph = viewport->height();
    // Right to left the first page is the rightmost and the strip moves the other way.
    const bool rtl = isRightToLeft();
    const double shown = rtl ? kPages - 1 - _position : _position;
    // With a viewport 448 wide and _position 1, the strip goes to -448 and page 1 lies at 448 on
    // it. Right to left, shown is 4 - 1 - 1 = 2, the strip goes to -896 and page 1 lies at 896.
    // Either way page 1 fills the viewport.
    _strip->setGeometry(int(std::lround(-shown * pw)), 0, pw * kPages, ph);
    for (int i = 0; i < _pages.size(); ++i)
        _pages[i]->setGeometry((rtl ? kPages - 1 - i : i) * pw, 0, pw, ph);
}

void Onboarding::changeEvent(QEvent* event)
{
    // A new direction reverses the order of the pages on the strip as well as that of the dots.
    if (event->type() == QEvent::LayoutDirectionChange) {
        place();
        _dots->update();
    }
    QWidget::changeEvent(event);
}

void Onboarding::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

bool Onboarding::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    if (_strip && watched == _strip->parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void Onboarding::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.fillRect(rect(), skin.pageGradient.brush(QRectF(rect())));
}

// Stops a running slide so that the strip stays under the pointer. The drag is measured from where
// the strip stands now, which may be between two pages.
void Onboarding::mousePressEvent(QMouseEvent* event)
{
    _dragging = true;
    _dragFrom = event->position();
    _dragStart = _position;
    _slide->stop();
}

void Onboarding::mouseMoveEvent(QMouseEvent* event)
{
    if (!_dragging)
        return;
    // At least 1, to avoid dividing by zero before the viewport has a width.
    const double pw = std::max(1, _strip->parentWidget()->width());
    const double moved = (event->position().x() - _dragFrom.x()) / pw;
    // Dragging left moves forward in left to right layouts and back in right to left ones. With
    // pages 448 wide, 112 pixels to the left add 0.25. The clamp stops the strip at the first and
    // last page.
    _position = std::clamp(_dragStart + (isRightToLeft() ? moved : -moved), 0.0, double(kPages - 1));
    place();
}

void Onboarding::mouseReleaseEvent(QMouseEvent*)
{
    if (!_dragging)
        return;
    _dragging = false;
    // Past a fifth of a page the swipe turns the page.
    const double moved = _position - _dragStart;
    // The page nearest to where the drag began. A plain click during a slide, say at 0.7, has
    // moved = 0 and so settles on page 1. However long the drag, it adds or takes off one page at
    // most.
    int target = int(std::lround(_dragStart));
    if (moved > 0.2)
        target += 1;
    else if (moved < -0.2)
        target -= 1;
    goTo(target, true);
}

// Turns pages by sideways scrolling. A purely vertical event is ignored, so Qt can offer it to the
// parent.
void Onboarding::wheelEvent(QWheelEvent* event)
{
    const int dx = event->angleDelta().x();
    if (dx == 0) {
        event->ignore();
        return;
    }
    _wheel += dx;
    // Qt reports 120 for one notch of a common wheel, while touchpads send smaller parts that are
    // added up here. Three events of 50 give 150 and turn one page, and the remaining 30 is
    // dropped.
    if (std::abs(_wheel) >= 120) {
        // A negative sum means forward left to right and back right to left. Counting from _step,
        // not _position, lets a second notch during a slide go one page further.
        goTo(_step + ((_wheel < 0) != isRightToLeft() ? 1 : -1), true);
        _wheel = 0;
    }
}

// The window owns the guide, which sees to its own deletion once closed. The pointer must not be
// used after the await, since the signal may come from the destructor.
QCoro::Task<void> showOnboarding(QWidget* context)
{
    auto* guide = new Onboarding(context->window());
    co_await qCoro(guide, &Onboarding::closed);
}

}  // namespace kestu
