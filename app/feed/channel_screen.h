// A channel shown as its stream of posts: ChannelBody lists the newest posts
// with the newest at the bottom, pages older ones as the list nears its top,
// adds the posts this client publishes here and reloads after a reconnection
// when it has nothing; ChannelComposerBar offers "New post" to authors,
// "Subscribe" to visitors and the mute switch to subscribers.
#pragma once

#include <cstdint>
#include <functional>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "kestu_post.pb.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

class ChatController;
class GlossyButton;
class PanelButton;
class PostCard;
class PostListController;
class Spinner;

// A post this channel lists: owned by the channel with this chat id.
bool postBelongsToChannel(const Post& post, std::uint64_t chatId);

class ChannelBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int listInset = 10;
    using OpenPost = std::function<void(const Post& post, PostListController& list, std::uint64_t focusComment)>;

    // `posts` belongs to the caller and outlives the body.
    ChannelBody(ChatController& chat, PostListController& posts, OpenPost openPost, QWidget* parent = nullptr);
    ~ChannelBody() override;

    bool loading() const { return _loading; }
    bool failed() const { return _failed; }
    bool loadingOlder() const { return _loadingOlder; }
    bool noMoreOlder() const { return _noMoreOlder; }
    PostListController& posts() const { return _posts; }
    QScrollArea* list() const { return _scroll; }
    // What the body shows: "spinner", "failed", "empty" or "list".
    QString shown() const;
    std::vector<PostCard*> cards() const { return _cards; }
    // The list's inset at its top and bottom.
    std::pair<int, int> insets() const;

    QCoro::Task<void> load();
    QCoro::Task<void> loadOlder();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void onScroll();
    void onReconnect();
    void applyInsets();

    ChatController& _chat;
    PostListController& _posts;
    OpenPost _openPost;
    std::uint64_t _chatId;
    bool _loading = true;
    bool _failed = false;
    bool _loadingOlder = false;
    bool _noMoreOlder = false;
    bool _pinnedToBottom = true;
    int _keepFromBottom = -1;
    Subscription _postsCreated;

    QScrollArea* _scroll = nullptr;
    QWidget* _column = nullptr;
    QVBoxLayout* _rows = nullptr;
    Spinner* _olderSpinner = nullptr;
    QWidget* _placeholder = nullptr;
    Spinner* _spinner = nullptr;
    QWidget* _failedBox = nullptr;
    QLabel* _emptyText = nullptr;
    std::vector<PostCard*> _cards;
};

class ChannelComposerBar : public QWidget {
    Q_OBJECT
public:
    enum class Offer { newPost, mute, unmute, subscribe, nothing };

    explicit ChannelComposerBar(ChatController& chat, QWidget* parent = nullptr);

    Offer offer() const;
    bool canPost() const;
    QWidget* button() const { return _button; }
    // What the button does, callable by tests and keys.
    void press();
    QCoro::Task<void> subscribe();

    // Opens the creation studio on a new post for the channel (kind "channel",
    // the chat id, its title); nothing until the studio installs it.
    using NewPostHook = std::function<void(QWidget* context, std::uint64_t chatId, const QString& title)>;
    static void setNewPostHook(NewPostHook hook);

    QSize sizeHint() const override;

private:
    void rebuild();

    ChatController& _chat;
    Offer _shown = Offer::nothing;
    QWidget* _button = nullptr;
};

}  // namespace kestu
