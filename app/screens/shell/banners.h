// Banners for incoming messages: every pushed chat message passes here; one
// that deserves attention offers a desktop notification and, unless its chat
// is in front, shows a banner card at the top of the front pane for 4 s. A
// tap opens the chat; an upward swipe dismisses the card.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "app/core/broadcast.h"
#include "app/core/clock.h"
#include "app/shell_port/desktop_notifier.h"

namespace kestu {

class ChatMessage;
class ChatSummary;
class ShellState;

// What a banner names is worded when it is shown, so an open banner takes a
// new language: the sender's or shop's own name, or the catalogue's word for
// a reminder or an unknown sender; a missed call's or an attachment's body
// likewise.
struct Banner {
    enum class From { named, reminder, unknown };
    QString name;  // the sender or the shop, when From::named
    From from = From::unknown;
    std::shared_ptr<const ChatMessage> message;
    std::int64_t chatId = 0;
    std::int64_t avatarId = 0;
    bool operator==(const Banner&) const = default;

    QString title() const;
    QString body() const;
};

// The cached chat list as the banners read it, kept in memory: titles,
// avatars, the muted flag and the members' names by chat.
class ChatDirectory {
public:
    struct Member {
        QString title;
        std::int64_t avatarId = 0;
    };
    struct Entry {
        QString title;
        std::int64_t avatarId = 0;
        bool muted = false;
        std::unordered_map<std::int64_t, Member> members;
    };

    void load(const std::vector<ChatSummary>& rows);
    const Entry* find(std::int64_t chatId) const;
    void setMuted(std::int64_t chatId, bool muted);
    bool loaded() const { return _loaded; }
    std::size_t size() const { return _entries.size(); }

private:
    std::unordered_map<std::int64_t, Entry> _entries;
    bool _loaded = false;
};

class BannerCenter : public QObject {
    Q_OBJECT
public:
    static constexpr int kShowMs = 4000;

    BannerCenter(ShellState& state, QObject* parent = nullptr);

    // Listens to the pushed messages of the session's connection.
    void listen();
    void onIncoming(const ChatMessage& message);

    const std::optional<Banner>& banner() const { return _banner; }
    void dismiss();
    // Dismisses the banner and opens its chat.
    void tap();

    ChatDirectory& directory();
    // The chat list was fetched anew: the directory follows it.
    void reload();
    // The user muted or unmuted a chat.
    void noteMuted(std::int64_t chatId, bool muted);
    // What the user set last for a chat, when anything.
    std::optional<bool> mutedOf(std::int64_t chatId) const;

    // The shop an order chat belongs to, as the order store learned it.
    static void setShopOfOrderChat(std::function<std::optional<std::int64_t>(std::int64_t)> lookup);
    // Whether a chat is in view outside the chat pane (an order's chat open
    // under its card): its messages are read there, so they raise no banner.
    static void setShownInPlace(std::function<bool(std::int64_t)> shown);

Q_SIGNALS:
    void changed();

private:
    // Whether the chat is the one in view.
    bool inFront(std::int64_t chatId) const;

    ShellState& _state;
    ChatDirectory _directory;
    std::unordered_map<std::int64_t, bool> _mutedNow;
    std::optional<Banner> _banner;
    Timer _timer;
    std::vector<Subscription> _subscriptions;
};

// The card of a banner: slides in from 80 above over 220 ms, swipes up to
// dismiss, and is a tap target as a whole.
class BannerCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 220;

    BannerCard(const Banner& banner, std::function<void()> onTap, std::function<void()> onDismiss,
               QWidget* parent = nullptr);
    const Banner& banner() const { return _banner; }
    // The vertical shift now: -80 at the start, 0 once in place.
    double shift() const { return _shift; }
    QSize sizeHint() const override { return {360, 64}; }
    // Where the card rests, in its parent.
    void setRestGeometry(const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void step();
    void place();
    void placeAvatar();

    Banner _banner;
    std::function<void()> _onTap;
    std::function<void()> _onDismiss;
    QRect _rest;
    double _shift = -80;
    double _drag = 0;
    std::int64_t _start = 0;
    std::optional<QPointF> _pressAt;
    bool _leaving = false;
    Timer _anim;
    class GlossyAvatar* _avatar = nullptr;
};

}  // namespace kestu
