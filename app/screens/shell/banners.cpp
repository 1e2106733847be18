/*
 * Turns pushed chat messages into desktop notifications and into one banner at a time, and draws
 * that banner as a card. A message enters through onIncoming, which drops what needs no notice,
 * takes a name, avatar and muted flag from the in-memory chat directory, then notifies and stores
 * the banner. Each change of the stored banner is announced by the changed signal, and a timer, a
 * tap or the chat coming to the front clears it. The card runs its own slide and swipe animation
 * and reports back through its two callbacks.
 */
#include "app/screens/shell/banners.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtCore/QRegularExpression>

#include "app/chat/chat_cache.h"
#include "app/chat/chat_helpers.h"
#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/protocol/message.h"
#include "app/screens/shell/shell_bars.h"
#include "app/screens/shell_state.h"
#include "app/text/emote_text.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/glossy_avatar.h"
#include "kestu_chat.pb.h"
#include "kestu_message.pb.h"

namespace kestu {

namespace {

// The function-local static is built on first use and shared by every BannerCenter, which is why
// its setter is static. It starts empty, and calling an empty std::function throws, so onIncoming
// tests it before the call.
std::function<std::optional<std::int64_t>(std::int64_t)>& shopLookup()
{
    static std::function<std::optional<std::int64_t>(std::int64_t)> lookup;
    return lookup;
}

std::function<bool(std::int64_t)>& shownInPlace()
{
    static std::function<bool(std::int64_t)> shown;
    return shown;
}

}  // namespace

// --- ChatDirectory ---

void ChatDirectory::load(const std::vector<ChatSummary>& rows)
{
    // A load replaces everything, muted flags included. What the user set since then survives in
    // BannerCenter::_mutedNow, which onIncoming reads last.
    _entries.clear();
    _entries.reserve(rows.size());
    for (const ChatSummary& row : rows) {
        Entry entry;
        entry.title = QString::fromStdString(row.chat().title());
        entry.avatarId = static_cast<std::int64_t>(row.chat().avatar_id());
        entry.muted = row.muted();
        for (const User& user : row.members()) {
            // A member without a name is shown by username, so an empty name with username "ann"
            // gives "@ann".
            const QString name = user.name().empty() ? QStringLiteral("@") + QString::fromStdString(user.username())
                                                     : QString::fromStdString(user.name());
            entry.members.emplace(static_cast<std::int64_t>(user.id()),
                                  Member{name, static_cast<std::int64_t>(user.avatar_id())});
        }
        // The first row of a chat wins, as a walk in order would find it.
        _entries.emplace(static_cast<std::int64_t>(row.chat().id()), std::move(entry));
    }
    _loaded = true;
}

// The pointer leads into the map and lasts until the next load, which clears it. Use it at once
// and don't store it.
const ChatDirectory::Entry* ChatDirectory::find(std::int64_t chatId) const
{
    const auto it = _entries.find(chatId);
    return it == _entries.end() ? nullptr : &it->second;
}

void ChatDirectory::setMuted(std::int64_t chatId, bool muted)
{
    const auto it = _entries.find(chatId);
    if (it != _entries.end())
        it->second.muted = muted;
}

// --- BannerCenter ---

BannerCenter::BannerCenter(ShellState& state, QObject* parent)
    : QObject(parent)
    , _state(state)
{
    // A chat opened while its banner shows (a bot greets as its chat opens):
    // the banner would stand over the chat it tells of.
    connect(&state, &ShellState::changed, this, [this] {
        if (_banner && inFront(_banner->chatId))
            dismiss();
    });
}

// A chat can be open yet covered by another mode on a narrow window, so being the open chat is not
// enough: the mode must be chat, or the window split so that both panes show.
bool BannerCenter::inFront(std::int64_t chatId) const
{
    OpenChat* front = _state.chat();
    return front && static_cast<std::int64_t>(front->chat().id()) == chatId &&
           (_state.mode() == ShellMode::chat || _state.isSplit());
}

void BannerCenter::setShopOfOrderChat(std::function<std::optional<std::int64_t>(std::int64_t)> lookup)
{
    shopLookup() = std::move(lookup);
}

void BannerCenter::setShownInPlace(std::function<bool(std::int64_t)> shown) { shownInPlace() = std::move(shown); }

void BannerCenter::listen()
{
    ApiService& api = session().api();
    api.incomingMessages.listen(this, [this](const ChatMessage& message) { onIncoming(message); });
    // The chat list on disk changes when it is fetched; the titles follow.
    api.chatUpdated.listen(this, [this](const Chat&) { reload(); });
}

ChatDirectory& BannerCenter::directory()
{
    // Reads the cache on first use. Later calls return the copy in memory, which changes through
    // reload and noteMuted.
    if (!_directory.loaded())
        _directory.load(chatCache().load());
    return _directory;
}

void BannerCenter::reload()
{
    _directory.load(chatCache().load());
    // The banner of a chat the list did not hold yet names its sender once it does.
    if (!_banner || _banner->from != Banner::From::unknown || !_banner->message)
        return;
    // Looks for the sender among the chat's own members, as onIncoming does when no shop entry is
    // found. If either lookup fails, the banner keeps its general title.
    const ChatDirectory::Entry* entry = _directory.find(_banner->chatId);
    if (!entry)
        return;
    const auto member = entry->members.find(static_cast<std::int64_t>(_banner->message->sender_id()));
    if (member == entry->members.end())
        return;
    _banner->name = member->second.title;
    _banner->from = Banner::From::named;
    _banner->avatarId = member->second.avatarId;
    Q_EMIT changed();
}

void BannerCenter::noteMuted(std::int64_t chatId, bool muted)
{
    // Kept apart from the directory because a reload takes the muted flag from the cached rows
    // again, and because the chat may not be in the directory at all, where setMuted does nothing.
    _mutedNow[chatId] = muted;
    directory().setMuted(chatId, muted);
}

std::optional<bool> BannerCenter::mutedOf(std::int64_t chatId) const
{
    const auto it = _mutedNow.find(chatId);
    return it == _mutedNow.end() ? std::nullopt : std::optional<bool>(it->second);
}

void BannerCenter::onIncoming(const ChatMessage& message)
{
    const bool reminder = message.reminder_status() != REMINDER_NONE;
    const User* self = session().user();
    // The user's own messages raise nothing, except a reminder, which is let through whoever its
    // sender is.
    if (!reminder && self && message.sender_id() == self->id())
        return;
    // A call the user declined, or one that failed before it could be
    // answered, is no missed call: nothing to tell.
    const bool missedCall = message.has_call() && callRecordAlert(message.call(), false);
    if (message.has_call() && !missedCall)
        return;
    const auto chatId = static_cast<std::int64_t>(message.chat_id());

    Banner::From from = reminder ? Banner::From::reminder : Banner::From::unknown;
    QString name;
    std::int64_t avatar = 0;
    bool muted = false;
    if (!reminder) {
        ChatDirectory& chats = directory();
        // A shop known for this chat takes precedence over the sender, so the banner carries the
        // shop's title and avatar. When the shop is not in the directory, the sender is looked up
        // as in other chats.
        const std::optional<std::int64_t> shop = shopLookup() ? shopLookup()(chatId) : std::nullopt;
        const ChatDirectory::Entry* shopEntry = shop ? chats.find(*shop) : nullptr;
        if (shopEntry) {
            name = shopEntry->title;
            from = Banner::From::named;
            avatar = shopEntry->avatarId;
        } else if (const ChatDirectory::Entry* entry = chats.find(chatId)) {
            const auto member = entry->members.find(static_cast<std::int64_t>(message.sender_id()));
            if (member != entry->members.end()) {
                name = member->second.title;
                from = Banner::From::named;
                avatar = member->second.avatarId;
            }
        }
        // The muted flag comes from the chat the message is in, even when the name came from the
        // shop.
        if (const ChatDirectory::Entry* entry = chats.find(chatId))
            muted = entry->muted;
    }
    // The user's latest choice wins over the cached flag, in both directions. It also applies to
    // reminders, for which the directory is not asked.
    if (const auto it = _mutedNow.find(chatId); it != _mutedNow.end())
        muted = it->second;

    // The message is copied into shared storage, since the banner outlives this call and words its
    // body from the message each time it is asked.
    const Banner banner{name, from, std::make_shared<const ChatMessage>(message), chatId, avatar};
    // A muted chat stays silent on the desktop.
    if (!muted) {
        // This stands before the check for the chat in front, so the notifier is offered messages
        // of an open chat too. Muting holds back this step alone: the banner below still shows.
        if (DesktopNotifier* notifier = desktopNotifier())
            notifier->notify(banner.body(), chatId, missedCall, banner.title());
    }
    if (inFront(chatId) || (shownInPlace() && shownInPlace()(chatId)))
        return;
    // A new message replaces the banner and gets the full time. With messages at 0 and 3000 ms,
    // the second banner goes at 7000 ms, not at 4000.
    _timer.stop();
    _banner = banner;
    Q_EMIT changed();
    const QPointer<BannerCenter> alive(this);
    _timer.start(kShowMs, [this, alive] {
        if (!alive)
            return;
        _banner.reset();
        Q_EMIT changed();
    });
}

void BannerCenter::dismiss()
{
    _timer.stop();
    // With no banner there is no signal, so listeners are not woken for nothing.
    if (!_banner)
        return;
    _banner.reset();
    Q_EMIT changed();
}

void BannerCenter::tap()
{
    if (!_banner)
        return;
    // The id is copied first because dismiss destroys the banner it is read from.
    const std::int64_t chatId = _banner->chatId;
    dismiss();
    runLogged(_state.openChatById(chatId), QStringLiteral("shell: opening a banner's chat"));
}

// --- Banner ---

QString Banner::title() const
{
    switch (from) {
    case From::named:
        return name;
    case From::reminder:
        return appStrings().savedReminderAuthor();
    case From::unknown:
        break;
    }
    return appStrings().shellNewMessage();
}

QString Banner::body() const
{
    if (!message)
        return {};
    // The order decides the wording: a missed call first, then the text with its emotes made
    // plain, then a label for the kind of attachment.
    if (message->has_call() && message->call().missed())
        return appStrings().bubbleMissedCall();
    if (!message->text().empty())
        return plainEmoteText(QString::fromStdString(message->text()));
    return attachmentKindLabel(*message);
}

// --- BannerCard ---

BannerCard::BannerCard(const Banner& banner, std::function<void()> onTap, std::function<void()> onDismiss,
                       QWidget* parent)
    : QWidget(parent)
    , _banner(banner)
    , _onTap(std::move(onTap))
    , _onDismiss(std::move(onDismiss))
{
    setObjectName(QStringLiteral("banner-") + QString::number(banner.chatId) + QLatin1Char('-') +
                  QString::number(qHash(banner.body())));
    setCursor(Qt::PointingHandCursor);
    _avatar = new GlossyAvatar(banner.title(), 40, static_cast<quint64>(banner.avatarId), false, {}, this);
    // Presses on the avatar must fall through to the card, or a tap or swipe begun there would be
    // lost.
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeAvatar();
    // A worded title ("New message") gives the avatar its initials too.
    onLanguageChange(this, [this] {
        _avatar->setName(_banner.title());
        update();
    });
    _start = clock().nowMs();
    _anim.startPeriodic(16, [this] { step(); });
}

// On the leading side: the right one right to left.
void BannerCard::placeAvatar() { _avatar->move(isRightToLeft() ? width() - 12 - _avatar->width() : 12, 12); }

void BannerCard::resizeEvent(QResizeEvent*) { placeAvatar(); }

void BannerCard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        placeAvatar();
    QWidget::changeEvent(event);
}

void BannerCard::setRestGeometry(const QRect& rect)
{
    _rest = rect;
    place();
}

void BannerCard::place()
{
    // The entry slide and the finger's drag are separate offsets from the resting place, so a new
    // rest rectangle can arrive during either without a jump in the motion.
    const int y = _rest.y() + static_cast<int>(std::lround(_shift + _drag));
    setGeometry(_rest.x(), y, _rest.width(), _rest.height());
}

void BannerCard::step()
{
    const double t = std::clamp(double(clock().nowMs() - _start) / (_leaving ? 200 : kSlideMs), 0.0, 1.0);
    if (_leaving) {
        // Moves up and out, then the card goes.
        _drag = _drag + (-(_rest.height() + _rest.y() + 8) - _drag) * t;
        place();
        if (t >= 1) {
            // The timer stops before the callback, and nothing is touched after it, so the
            // callback may remove the card.
            _anim.stop();
            if (_onDismiss)
                _onDismiss();
        }
        return;
    }
    // Cubic ease-out: halfway, at 110 ms, eased is 1 - 0.125 = 0.875 and the shift is already -10
    // of the initial -80.
    const double eased = 1 - std::pow(1 - t, 3);
    _shift = -80 * (1 - eased);
    place();
    if (t >= 1)
        _anim.stop();
}

void BannerCard::mousePressEvent(QMouseEvent* event)
{
    // Global coordinates, because the card moves under the pointer and local ones would shift with
    // it.
    if (event->button() == Qt::LeftButton && !_leaving)
        _pressAt = event->globalPosition();
}

void BannerCard::mouseMoveEvent(QMouseEvent* event)
{
    if (!_pressAt || _leaving)
        return;
    // Only upwards.
    _drag = std::min(0.0, event->globalPosition().y() - _pressAt->y());
    place();
}

void BannerCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_pressAt || _leaving)
        return;
    const double moved = event->globalPosition().y() - _pressAt->y();
    _pressAt.reset();
    // A swipe counts from a third of the height: a card 64 high leaves when released 22 above the
    // press and returns to its place at 21.
    if (moved < -height() / 3.0) {
        _leaving = true;
        _start = clock().nowMs();
        _anim.startPeriodic(16, [this] { step(); });
        return;
    }
    _drag = 0;
    place();
    // Less than 8 of vertical travel, released inside the card, is a tap. The callback comes last,
    // as it may lead to the card's removal.
    if (std::abs(moved) < 8 && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}

void BannerCard::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(4, 2, -4, -6);
    paintGlassCapsule(painter, card, glassCapsule(skin, 18));
    QFont bold = font();
    bold.setPixelSize(textPx(15));
    bold.setWeight(QFont::Bold);
    QFont small = font();
    small.setPixelSize(textPx(13));
    // The leading 64 hold the avatar with 12 on either side, and 16 stay free at the far edge, so
    // a card 360 wide has 280 for text. Right to left the two margins swap.
    const double textWidth = width() - (12 + 40 + 12) - 16;
    const double textLeft = isRightToLeft() ? 16 : 12 + 40 + 12;
    const QFontMetrics boldMetrics(bold);
    const QFontMetrics smallMetrics(small);
    painter.setPen(skin.text);
    painter.setFont(bold);
    const QString title = _banner.title();
    // One line under the title: the message's own line breaks become spaces.
    const QString body = _banner.body().split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    const bool twoLines = !body.isEmpty();
    // A title alone is centred in the height above the capsule's 6 of bottom margin.
    const double titleTop = twoLines ? 12 : (height() - 6 - boldMetrics.height()) / 2.0;
    painter.drawText(QRectF(textLeft, titleTop, textWidth, boldMetrics.height()), Qt::AlignLeading | Qt::AlignVCenter,
                     boldMetrics.elidedText(title, Qt::ElideRight, static_cast<int>(textWidth)));
    if (twoLines) {
        painter.setPen(skin.subtext);
        painter.setFont(small);
        painter.drawText(QRectF(textLeft, titleTop + boldMetrics.height() + 2, textWidth, smallMetrics.height()),
                         Qt::AlignLeading | Qt::AlignVCenter,
                         smallMetrics.elidedText(body, Qt::ElideRight, static_cast<int>(textWidth)));
    }
}

}  // namespace kestu
