/*
 * Decides what the shell's title and bottom bars hold, and provides the widgets that fill them.
 * The first part is rules without widgets: they map the shell mode, the page and the chat's kind
 * to a content value, a header line or a page step. The rest is the bar widgets, which report taps
 * through callbacks given at construction and take colours from the skin when painted. The chat's
 * title row is the one tied to live state: it fixes its title and buttons when built, then keeps
 * the line below the title up to date from the chat, presence and language signals.
 */
#include "app/screens/shell/bar_content.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/presence.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/protocol/user.h"
#include "app/screens/app_shell.h"
#include "app/shell_port/shell_hooks.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/brand.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/marks.h"
#include "kestu_auth.pb.h"

namespace kestu {

// --- the rules ---

TitleContent titleContentFor(ShellMode mode, std::optional<HomeScreen> page, bool solid, bool reverseChatList)
{
    switch (mode) {
    case ShellMode::home:
        if (page == HomeScreen::feed)
            return TitleContent::feedSwitch;
        return solid ? TitleContent::logo : TitleContent::none;
    case ShellMode::chat:
        return TitleContent::chatTitle;
    case ShellMode::search:
        // With the chat list reversed the search field sits at the bottom. This must agree with
        // bottomContentFor, or the field would appear twice or not at all.
        if (!reverseChatList)
            return TitleContent::searchField;
        return solid ? TitleContent::logo : TitleContent::none;
    case ShellMode::page:
        return TitleContent::pageBar;
    case ShellMode::style:
        return TitleContent::styleBar;
    case ShellMode::inner:
        return TitleContent::innerBar;
    case ShellMode::chats:
        return solid ? TitleContent::logo : TitleContent::none;
    case ShellMode::login:
    case ShellMode::app:
    case ShellMode::empty:
        return TitleContent::none;
    }
    // The switch names its modes without a default, so a compiler can warn when a mode is added.
    // This return serves a value outside the enum.
    return TitleContent::none;
}

BottomContent bottomContentFor(ShellMode mode, bool reverseChatList)
{
    switch (mode) {
    case ShellMode::home:
        return BottomContent::homeBar;
    case ShellMode::chat:
        return BottomContent::chatBar;
    case ShellMode::search:
        return reverseChatList ? BottomContent::searchField : BottomContent::pageIcons;
    case ShellMode::chats:
        return BottomContent::chatsButtons;
    default:
        return BottomContent::none;
    }
}

// Picks the bottom of an open chat from its kind and the user's role in it. The two flags matter
// for channels alone, and a kind not named here, such as a direct chat, gets the composer.
ChatBottom chatBottomFor(const std::string& kind, const QString& role, bool channelMessagesShown,
                         bool composeChannelPosts)
{
    const bool manager = role == QLatin1String("author") || role == QLatin1String("redactor");
    if (kind == "channel") {
        // All three conditions are needed for a composer in a channel: its messages not shown,
        // composing posts turned on, and a managing role. Otherwise the channel bar stands there,
        // for managers too.
        if (!channelMessagesShown && composeChannelPosts && manager)
            return ChatBottom::composer;
        return ChatBottom::channelBar;
    }
    if (kind == "shop")
        return manager ? ChatBottom::shopOwner : ChatBottom::shopCart;
    if (kind == "community" || kind == "work")
        return ChatBottom::nothing;
    return ChatBottom::composer;
}

// The icons are centred, so the free width is split between the two sides and one side alone must
// hold the button. With 200 taken by icons, a bar of 408 just fits, at (408 - 200) / 2 = 104.
bool plusFitsBeside(double barWidth, int pages) { return (barWidth - pages * kPageIconWidth) / 2 >= 104; }

bool showsCallButton(const Chat& chat, const std::vector<User>& members)
{
    if (chat.kind() != "direct")
        return false;
    // One system member is enough to hide the button. An empty member list passes, so a direct
    // chat whose members are not there yet shows it.
    return std::none_of(members.begin(), members.end(), [](const User& user) { return user.is_system(); });
}

// Words the small line under a chat's title. The order of the tests matters: a room of the given
// space is recognised before the chat's kind is looked at, and the saved chat has no line.
HeaderLine headerLineFor(const AppLocalizations& strings, const OpenChat* chat, const std::optional<Chat>& roomSpace,
                         std::int64_t me)
{
    if (!chat || chat->chat().kind() == "saved")
        return {};
    const Chat& open = chat->chat();
    if (roomSpace && open.parent_id() == roomSpace->id())
        return {QStringLiteral("# ") + QString::fromStdString(open.title()), false};
    if (open.kind() == "direct") {
        for (const User& member : chat->members()) {
            // The first member other than the user is the peer. If there is none, the line stays
            // empty.
            if (static_cast<std::int64_t>(member.id()) == me)
                continue;
            if (member.is_system())
                return {strings.systemBotLine(), false};
            const auto id = static_cast<std::int64_t>(member.id());
            // Of all the lines, this one alone can be marked online, which BarTitle then paints
            // green.
            return {presenceStore().describe(strings, id), presenceStore().isOnline(id)};
        }
        return {};
    }
    const int count = chat->memberCount();
    const QString counted = open.kind() == "channel" ? strings.profileFollowers(count) : strings.roleMembersCount(count);
    // A public handle goes before the count: a chat with the handle "cats" reads "@cats · " and
    // then its followers or members.
    if (!open.handle().empty())
        return {QStringLiteral("@") + QString::fromStdString(open.handle()) + QStringLiteral(" · ") + counted, false};
    return {counted, false};
}

// Gathers small wheel deltas into page steps: 1, -1, or 0 while the sum is short of a notch. Three
// quick events of half a notch each return 0, 1, 0.
int WheelPaging::feed(std::int64_t nowMs, double dy, double dx)
{
    // A pause longer than kQuietMs drops the unfinished sum, so a leftover from an earlier gesture
    // cannot tip the next one over.
    if (!_any || nowMs - _last > kQuietMs)
        _sum = 0;
    _any = true;
    _last = nowMs;
    // The horizontal delta counts when there is no vertical one. Adding both would make a diagonal
    // scroll turn pages too fast.
    _sum += dy != 0 ? dy : dx;
    if (_sum >= kNotch) {
        // The surplus is dropped with the sum, so one large delta turns a single page.
        _sum = 0;
        return 1;
    }
    if (_sum <= -kNotch) {
        _sum = 0;
        return -1;
    }
    return 0;
}

// The label is looked up on each call and so follows the language. Settings, apps and feed have
// one glyph for both faces, so the accent colour and the bar beneath mark them as current.
HomeFace homeFace(HomeScreen screen)
{
    const AppLocalizations& s = appStrings();
    switch (screen) {
    case HomeScreen::settings:
        return {Icon{0xe8b8}, Icon{0xe8b8}, s.settingsTitle()};
    case HomeScreen::chats:
        return {Icon{0xe0ca}, Icon{0xe0cb}, s.homeChats()};
    case HomeScreen::profile:
        return {Icon{0xe7fd}, Icon{0xe7ff}, s.homeProfile()};
    case HomeScreen::apps:
        return {Icon{0xe5c3}, Icon{0xe5c3}, s.homeApps()};
    case HomeScreen::feed:
        return {Icon{0xe8e5}, Icon{0xe8e5}, s.feedTitle()};
    }
    return {};
}

// --- PageIcons ---

PageIcons::PageIcons(QList<HomeScreen> pages, int current, std::function<void(int)> goTo, QWidget* parent)
    : QWidget(parent)
    , _pages(std::move(pages))
    , _current(current)
    , _goTo(std::move(goTo))
{
    setObjectName(QStringLiteral("page icons"));
    // Without tracking, move events arrive only while a button is held, and the hover tooltip
    // would not work.
    setMouseTracking(true);
    for (int i = 0; i < _pages.size(); ++i)
        _widths.push_back(i == current ? 14 : 0);
    _from = _widths;
}

QSize PageIcons::sizeHint() const { return {static_cast<int>(_pages.size() * kPageIconWidth), 56}; }

QRectF PageIcons::entryRect(int index) const
{
    const double total = _pages.size() * kPageIconWidth;
    const double left = (width() - total) / 2;
    // The first page leads: leftmost, or rightmost in a right-to-left window.
    const int slot = isRightToLeft() ? static_cast<int>(_pages.size()) - 1 - index : index;
    return {left + slot * kPageIconWidth, (height() - 38.0) / 2, kPageIconWidth, 38};
}

int PageIcons::indexAt(const QPoint& point) const
{
    for (int i = 0; i < _pages.size(); ++i) {
        if (entryRect(i).contains(point))
            return i;
    }
    // -1 stands for the space around the icons, and the mouse handlers take it as no page.
    return -1;
}

void PageIcons::setCurrent(int current)
{
    if (current == _current)
        return;
    _current = current;
    // The glide starts from the widths as they are now, so a change in the middle of a glide
    // continues without a jump.
    _from.assign(_widths.begin(), _widths.end());
    _start = clock().nowMs();
    if (!_glide.isActive())
        _glide.startPeriodic(16, [this] { step(); });
    // Steps at once rather than on the next tick, which repaints the icons with the new current
    // page straight away.
    step();
}

void PageIcons::step()
{
    const double t = std::clamp(double(clock().nowMs() - _start) / kIndicatorMs, 0.0, 1.0);
    for (std::size_t i = 0; i < _widths.size(); ++i) {
        // The old bar shrinks while the new one grows: halfway between two pages that started at
        // 14 and 0, both are 7 wide.
        const double target = static_cast<int>(i) == _current ? 14 : 0;
        _widths[i] = _from[i] + (target - _from[i]) * t;
    }
    if (t >= 1)
        _glide.stop();
    update();
}

double PageIcons::indicatorWidth(int index) const
{
    return index >= 0 && index < static_cast<int>(_widths.size()) ? _widths[static_cast<std::size_t>(index)] : 0;
}

void PageIcons::mouseMoveEvent(QMouseEvent* event)
{
    const int index = indexAt(event->position().toPoint());
    // Moves within one icon don't restart the wait. Entering another icon, or the space between,
    // takes the old tooltip away and starts afresh.
    if (index == _hovered)
        return;
    _hovered = index;
    _tooltip.clear();
    setToolTip(QString());
    _tooltipTimer.stop();
    if (index >= 0) {
        _tooltipTimer.start(kTooltipMs, [this] {
            // The index is checked again because the pointer may have left since the timer was
            // set.
            if (_hovered < 0 || _hovered >= _pages.size())
                return;
            _tooltip = homeFace(_pages[_hovered]).label;
            setToolTip(_tooltip);
        });
    }
}

void PageIcons::leaveEvent(QEvent*)
{
    _hovered = -1;
    _tooltip.clear();
    _tooltipTimer.stop();
}

void PageIcons::mouseReleaseEvent(QMouseEvent* event)
{
    // The page is taken from where the button is released. The current mark stays as it is until
    // setCurrent is called, so the owner decides whether the page really changes.
    const int index = indexAt(event->position().toPoint());
    if (index >= 0 && event->button() == Qt::LeftButton && _goTo)
        _goTo(index);
}

void PageIcons::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const SkinGradient sweep = skin.accentSweep();
    for (int i = 0; i < _pages.size(); ++i) {
        const QRectF entry = entryRect(i);
        const QRectF icon(entry.left() + 10, entry.top() + 8, 22, 22);
        const HomeFace face = homeFace(_pages[i]);
        if (i == _current) {
            // The accent sweep painted through the glyph.
            const qreal dpr = devicePixelRatioF();
            // The image is allocated in device pixels, so the glyph stays sharp on dense screens:
            // at a ratio of 2 it is 44 by 44 for an icon of 22.
            QImage image(QSize(22, 22) * dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            {
                // The white glyph serves as a mask: SourceIn keeps the gradient where the glyph
                // has painted and leaves the rest transparent. The block ends this painter before
                // the image is drawn.
                QPainter glyph(&image);
                paintIcon(glyph, face.filled, QRectF(0, 0, 22, 22), 22, Qt::white);
                glyph.setCompositionMode(QPainter::CompositionMode_SourceIn);
                glyph.fillRect(QRectF(0, 0, 22, 22), sweep.brush(QRectF(0, 0, 22, 22)));
            }
            painter.drawImage(icon.topLeft(), image);
        } else {
            paintIcon(painter, face.outlined, icon, 22, withOpacity(skin.text, 0.38));
        }
        const double w = indicatorWidth(i);
        if (w > 0.01) {
            // The bar lies 3 below the icon and is 3 high. In an entry 38 high the icon ends at
            // 30, so the bar runs from 33 to 36 and stays inside.
            const QRectF bar(icon.center().x() - w / 2, icon.bottom() + 6 - 3, w, 3);
            painter.setPen(Qt::NoPen);
            painter.setBrush(sweep.brush(bar));
            painter.drawRoundedRect(bar, 2, 2);
        }
    }
}

// --- BarLogo ---

BarLogo::BarLogo(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("logo"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BarLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF mark((width() - 32) / 2.0, (height() - 32) / 2.0, 32, 32);
    paintVelkMark(painter, mark, skinOf(this).text);
}

// --- BarTitle ---

BarTitle::BarTitle(QString text, int pixels, int weight, QWidget* parent)
    : QWidget(parent)
    , _text(std::move(text))
    , _pixels(pixels)
    , _weight(weight)
{
    // The text takes no clicks, so a tap on it reaches the widget below, such as the title area of
    // a chat.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Built anew on each call, so measuring and painting use the same scaled size.
QFont BarTitle::textFont() const
{
    QFont f = font();
    f.setPixelSize(textPx(_pixels));
    f.setWeight(static_cast<QFont::Weight>(_weight));
    return f;
}

void BarTitle::setText(QString text)
{
    if (text == _text)
        return;
    _text = std::move(text);
    // The size hint depends on the text, so the layout must be told as well as the painter.
    updateGeometry();
    update();
}

// No value brings back the skin's own colour. While the title is marked online, the green wins
// over a colour set here.
void BarTitle::setColor(std::optional<QColor> color)
{
    _color = color;
    update();
}

void BarTitle::setOnline(bool online)
{
    _online = online;
    update();
}

QColor presenceOnlineInk(const KestuSkin& skin)
{
    const QColor green(0x4C, 0xD9, 0x64);
    // The bright green is for dark skins. On others its lightness goes down to 0.28, so small text
    // stays readable.
    return skin.dark ? green : withLightness(green, 0.28);
}

QSize BarTitle::sizeHint() const
{
    const QFontMetrics metrics(textFont());
    // The 2 extra pixels are slack, so a title given its full hint is not cut by the eliding in
    // paintEvent.
    return {metrics.horizontalAdvance(_text) + 2, metrics.height()};
}

void BarTitle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFont f = textFont();
    painter.setFont(f);
    const KestuSkin& skin = skinOf(this);
    // Without a colour of its own, the size picks the ink: 17 and up is a title in the text
    // colour, while the header line at 11 gets the subtext colour.
    painter.setPen(_online ? presenceOnlineInk(skin) : _color.value_or(_pixels >= 17 ? skin.text : skin.subtext));
    const QString shown = QFontMetrics(f).elidedText(_text, Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeading, shown);
}

// --- PageBar ---

namespace {

// A bar icon: the icon at `size` inside a round target.
IconButton* barIcon(Icon icon, double size, std::function<void()> action, QWidget* parent)
{
    // The icon takes 0.6 of its target: 30 gives a target of 50, 22 gives 37 and 26 gives 43.
    auto* button = new IconButton(icon, std::round(size / 0.6), parent);
    button->setOnTap(std::move(action));
    return button;
}

}  // namespace

PageBar::PageBar(const QString& title, std::function<void()> onBack, std::function<void()> trailing,
                 QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("page bar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 12, 0);
    row->setSpacing(0);
    _back = barIcon(Icons::chevronLeft, 30, std::move(onBack), this);
    _back->setObjectName(QStringLiteral("back"));
    row->addWidget(_back);
    _title = new BarTitle(title, 17, 700, this);
    // The title takes all the spare width, which keeps the trailing button at the far edge.
    row->addWidget(_title, 1);
    // An empty callback means no trailing button at all, rather than one that does nothing.
    if (trailing) {
        _trailing = barIcon(Icon{0xe5d4}, 22, std::move(trailing), this);  // more_vert
        _trailing->setObjectName(QStringLiteral("more"));
        row->addWidget(_trailing);
    }
}

QString PageBar::title() const { return _title->text(); }

// --- ChatTitleRow ---

ChatTitleRow::ChatTitleRow(AppShell& shell, std::function<void()> openMenu, QWidget* parent)
    : QWidget(parent)
    , _shell(shell)
{
    setObjectName(QStringLiteral("chat title row"));
    ShellState& state = shell.state();
    OpenChat* chat = state.chat();
    // A chat whose parent is the current space is a room of it. The row then carries the space's
    // title and avatar, while the header line names the room.
    const bool room = chat && state.roomSpace() && chat->chat().parent_id() == state.roomSpace()->id();
    const auto peer = state.directPeer();
    QString title = !chat ? QString()
                    : room ? QString::fromStdString(state.roomSpace()->title())
                           : QString::fromStdString(chat->chat().title());
    // A direct chat carries no title of its own: it is the other person's
    // name; the saved chat is "Mine".
    if (chat && !room && isSaved(chat->chat().kind()))
        title = AppLocalizations::of(&shell).chatSavedMessages();
    else if (title.isEmpty() && peer)
        title = displayName(*peer);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    auto* back = barIcon(Icons::chevronLeft, 30,
                         [this] { runLogged(_shell.state().backToHome(), QStringLiteral("shell: back from the chat")); }, this);
    back->setObjectName(QStringLiteral("back"));
    row->addWidget(back);

    _area = new Pressable(this);
    _area->setObjectName(QStringLiteral("title area"));
    static_cast<Pressable*>(_area)->setBorderRadius(14);
    // The room flag is captured as it was at construction, like the title. A row therefore fits
    // the chat it was built for, and another chat needs a new row.
    static_cast<Pressable*>(_area)->setOnTap([this, room] {
        if (room)
            runLogged(_shell.state().showSpaceOverview(), QStringLiteral("shell: the space overview"));
        else
            _shell.state().openChatPage();
    });
    auto* areaRow = new QHBoxLayout(_area);
    areaRow->setContentsMargins(4, 2, 4, 2);
    areaRow->setSpacing(10);
    const std::int64_t avatarId =
        room ? static_cast<std::int64_t>(state.roomSpace()->avatar_id()) : state.chatAvatarId();
    const bool saved = chat && isSaved(chat->chat().kind());
    auto* avatar = new GlossyAvatar(title, 38, static_cast<quint64>(avatarId), false, saved ? Icons::bookmark : Icon{},
                                    _area);
    // The avatar and the marks let clicks through, so the title area is one tap target.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    areaRow->addWidget(avatar);
    // The direct peer's stories ring the avatar; a tap on the ring opens them.
    if (peer && !room && shellHooks().storyRing)
        _ring = shellHooks().storyRing(*peer, avatar);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(4);
    _title = new BarTitle(title, 17, 700, _area);
    _title->setObjectName(QStringLiteral("chat title"));
    // A hook may supply its own title widget for a direct peer. It may also be unset or return
    // null, and then the plain title is used.
    QWidget* dressed = peer && !room && shellHooks().peerTitle ? shellHooks().peerTitle(*peer, title, _area) : nullptr;
    if (dressed)
        _title->hide();
    titleLine->addWidget(dressed ? dressed : _title, 0);
    if (chat && chat->chat().verified()) {
        auto* mark = new VerifiedMark(16, _area);
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        titleLine->addWidget(mark);
    }
    if (peer && peer->is_bot()) {
        auto* mark = new BotMark(11, _area);
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        titleLine->addWidget(mark);
    }
    titleLine->addStretch(1);
    column->addLayout(titleLine);
    _header = new BarTitle(QString(), 11, 400, _area);
    _header->setObjectName(QStringLiteral("header line"));
    column->addWidget(_header);
    areaRow->addLayout(column, 1);
    // In a room of a space: who is here, beside the title.
    if (room && shellHooks().herePile) {
        _herePile = shellHooks().herePile(shell, *chat, *state.roomSpace(), _area);
        if (_herePile)
            areaRow->addWidget(_herePile, 0, Qt::AlignVCenter);
    }
    _dockSlot = new QWidget(_area);
    _dockSlot->setObjectName(QStringLiteral("dock slot"));
    // Empty and without width of its own until something is docked here. The object name lets
    // other code find it.
    _dockSlot->setFixedWidth(0);
    areaRow->addWidget(_dockSlot);
    row->addWidget(_area, 1);

    if (chat && showsCallButton(chat->chat(), chat->members())) {
        _call = barIcon(Icon{0xe0b0}, 22,
                        [this] {
                            // The open chat is read at the time of the tap and may be gone by
                            // then, so it is tested together with the hook.
                            OpenChat* open = _shell.state().chat();
                            if (open && shellHooks().startCall)
                                shellHooks().startCall(_shell, *open);
                        },
                        this);
        _call->setObjectName(QStringLiteral("call"));
        row->addWidget(_call);
    }
    _search = barIcon(Icon{0xe8b6}, 22, [this] { _shell.state().openChatSearch(); }, this);
    _search->setObjectName(QStringLiteral("search"));
    row->addWidget(_search);
    _menu = barIcon(Icon{0xe5d4}, 22, std::move(openMenu), this);
    _menu->setObjectName(QStringLiteral("more"));
    row->addWidget(_menu);

    // The member count and the presence line are texts of the catalogue.
    onLanguageChange(this, [this] { refreshHeader(); });
    connect(&presenceStore(), &PresenceStore::changed, this, &ChatTitleRow::refreshHeader);
    // A count learned after opening (the chat's page) shows as it comes.
    if (chat)
        connect(chat, &OpenChat::changed, this, &ChatTitleRow::refreshHeader);
}

QString ChatTitleRow::title() const { return _title->text(); }

void ChatTitleRow::keyPressEvent(QKeyEvent* event)
{
    // Typing that reaches the bar (its focus left on a button unseen) is
    // meant for the composer: it goes there, and the keys after it too.
    OpenChat* chat = _shell.state().chat();
    const QString text = event->text();
    // Printable text is what the composer can take. Keys such as Enter or Escape fail the test and
    // go the usual way, as does everything in a chat where the user can't post.
    if (chat && chat->canPost() && !text.isEmpty() && text.at(0).isPrint()) {
        QWidget* before = QApplication::focusWidget();
        chat->focusComposer();
        QWidget* now = QApplication::focusWidget();
        // The key is passed on if the focus really moved, and to a place outside this bar. A child
        // of the bar that ignored the event would hand it back to this handler, and the two would
        // go round in a loop.
        if (now && now != before && !isAncestorOf(now)) {
            // A new event carries over the key, modifiers, text and repeat state, so the composer
            // receives the first character as if it had been typed there.
            QKeyEvent again(event->type(), event->key(), event->modifiers(), text, event->isAutoRepeat(),
                            ushort(event->count()));
            QApplication::sendEvent(now, &again);
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString ChatTitleRow::headerText() const { return _header->text(); }

void ChatTitleRow::refreshHeader()
{
    // Without a signed-in user the id passed on is 0.
    const User* self = session().user();
    const HeaderLine line = headerLineFor(appStrings(), _shell.state().chat(), _shell.state().roomSpace(),
                                          self ? static_cast<std::int64_t>(self->id()) : 0);
    _online = line.online;
    _header->setText(line.text);
    _header->setOnline(line.online);
    _header->update();
}

// --- SearchField ---

SearchField::SearchField(const QString& text, std::function<void(const QString&)> changed,
                         std::function<void()> close, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("search field"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 4, 6);
    row->setSpacing(4);
    // The initial text is set before textChanged is connected, so opening the field with a text
    // does not report it as a change.
    _edit = new QLineEdit(text, this);
    _edit->setObjectName(QStringLiteral("search edit"));
    _edit->setFrame(false);
    // The same hint in every language.
    _edit->setPlaceholderText(QStringLiteral("people, groups, #tags"));
    onSkinChange(_edit, [edit = _edit, parent, this] {
        QPalette pal = edit->palette();
        // The skin is looked up from the parent when there is one, and from the field itself
        // otherwise. The palette is filled again on each skin change, because the line edit keeps
        // its own copy of the colours.
        const KestuSkin& skin = skinOf(parent ? parent : this);
        pal.setColor(QPalette::Base, skin.inset);
        pal.setColor(QPalette::Text, skin.text);
        pal.setColor(QPalette::PlaceholderText, skin.subtext);
        edit->setPalette(pal);
    });
    _edit->setMinimumHeight(36);
    QFont f = _edit->font();
    f.setPixelSize(textPx(15));
    _edit->setFont(f);
    connect(_edit, &QLineEdit::textChanged, this, [changed = std::move(changed)](const QString& value) {
        if (changed)
            changed(value);
    });
    row->addWidget(_edit, 1);
    auto* closeButton = barIcon(Icons::close, 26, std::move(close), this);
    closeButton->setObjectName(QStringLiteral("close search"));
    row->addWidget(closeButton);
}

}  // namespace kestu
