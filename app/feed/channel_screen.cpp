/*
 * Shows a channel's posts as a list that opens at the newest one, and the bar under it with the
 * one action open to the user. `ChannelBody` keeps no posts itself: `load`, `loadOlder` and the
 * created-post listener fill the `PostListController`, whose `changed` signal leads to `rebuild`,
 * which matches the cards to it. The scroll position is remembered as a distance from the bottom,
 * so older pages can be put in above. `ChannelComposerBar` derives its button from the chat's
 * state through `offer` and replaces it when that answer changes. The coroutines can outlive their
 * widgets and check a `QPointer` after waiting.
 */
#include "app/feed/channel_screen.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/chat_controller.h"
#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/core/settings.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_card.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/scroll_state.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr Icon channelCloudOffIcon{0xe2c1};
constexpr Icon channelBellIcon{0xe7f4};
constexpr Icon channelBellOffIcon{0xe7f6};


// One hook shared by all bars, empty until it is set, which is why `press` tests it before the
// call.
ChannelComposerBar::NewPostHook& channelNewPostHook()
{
    static ChannelComposerBar::NewPostHook hook;
    return hook;
}

}  // namespace

bool postBelongsToChannel(const Post& post, std::uint64_t chatId)
{
    // The id alone is not enough: a post whose owner has the same number but another kind must not
    // land in this channel.
    return post.owner_kind() == "channel" && post.owner_id() == chatId;
}

// --- the body ---

ChannelBody::ChannelBody(ChatController& chat, PostListController& posts, OpenPost openPost, QWidget* parent)
    : QWidget(parent)
    , _chat(chat)
    , _posts(posts)
    , _openPost(std::move(openPost))
    , _chatId(chat.chat().id())
{
    setObjectName(QStringLiteral("channel body"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);

    _scroll = new QScrollArea();
    _scroll->setObjectName(QStringLiteral("channel list"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No style sheet: a widget with one keeps the palette it was polished with.
    _scroll->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _column = new QWidget();
    _column->setAutoFillBackground(false);
    _rows = new QVBoxLayout(_column);
    _rows->setSpacing(8);
    _olderSpinner = new Spinner(20, _column);
    _olderSpinner->hide();
    _scroll->setWidget(_column);
    page->addWidget(new ScrollWatcher(_scroll, this));

    // The states without posts lie over the list.
    _placeholder = new QWidget(this);
    auto* centre = new QVBoxLayout(_placeholder);
    centre->setAlignment(Qt::AlignCenter);
    _spinner = new Spinner(28, _placeholder);
    centre->addWidget(_spinner, 0, Qt::AlignHCenter);
    _failedBox = new QWidget(_placeholder);
    auto* failedColumn = new QVBoxLayout(_failedBox);
    failedColumn->setSpacing(10);
    failedColumn->addWidget(new PostIconMark(channelCloudOffIcon, 44, _failedBox), 0, Qt::AlignHCenter);
    auto* failedText = new QLabel(_failedBox);
    onLanguageChange(failedText, [failedText] { failedText->setText(appStrings().channelCouldntLoad()); });
    failedText->setObjectName(QStringLiteral("channel failed text"));
    failedText->setAlignment(Qt::AlignCenter);
    failedColumn->addWidget(failedText);
    auto* retry = new TextButton(_failedBox);
    retry->setObjectName(QStringLiteral("channel retry"));
    onLanguageChange(retry, [retry] { retry->setText(appStrings().commonRetry()); });
    retry->setOnTap([this] { runLogged(load(), QStringLiteral("channel: retry")); });
    failedColumn->addWidget(retry, 0, Qt::AlignHCenter);
    centre->addWidget(_failedBox);
    _emptyText = new QLabel(_placeholder);
    onLanguageChange(_emptyText, [this] { _emptyText->setText(appStrings().channelNoPosts()); });
    _emptyText->setObjectName(QStringLiteral("channel empty text"));
    _emptyText->setAlignment(Qt::AlignCenter);
    _emptyText->setWordWrap(true);
    centre->addWidget(_emptyText);
    for (QLabel* label : {failedText, _emptyText}) {
        followSkinText(label, &KestuSkin::subtext);
    }

    // The list is anchored at its bottom: new content above keeps what is
    // shown in place.
    QScrollBar* bar = _scroll->verticalScrollBar();
    // Runs whenever the content or viewport height changes the range. At value 100 of 1000 the
    // distance kept is 900; when an older page adds 600, the range becomes 1600 and the value is
    // set to 700, which shows the same cards.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (_keepFromBottom >= 0)
            bar->setValue(std::max(0, max - _keepFromBottom));
    });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        _keepFromBottom = bar->maximum() - value;
        onScroll();
    });
    // Zero means resting on the newest post, so the first cards laid out bring the view to the
    // bottom.
    _keepFromBottom = 0;

    // Posts created while the screen is open come in here, at the front of the controller's list,
    // which is newest first.
    _postsCreated = _posts.api().postsCreated.listen([this](const Post& post) {
        if (postBelongsToChannel(post, _chatId))
            _posts.prepend(post);
    });
    connect(&_posts, &PostListController::changed, this, [this] { rebuild(); });
    connect(&_posts.api(), &ApiService::socketStateChanged, this, [this] { onReconnect(); });
    // The bottom inset depends on the composer's height, so it is worked out again when that
    // moves, not only on resize.
    connect(&composerTop(), &ChangeNotifier::changed, this, [this] { applyInsets(); });
    applyInsets();
    rebuild();
    runLogged(load(), QStringLiteral("channel: load"));
}

ChannelBody::~ChannelBody() = default;

QString ChannelBody::shown() const
{
    // Posts win over the other states: when a reload fails, a filled list stays on screen and the
    // failure is not shown.
    if (!_posts.isEmpty())
        return QStringLiteral("list");
    if (_loading)
        return QStringLiteral("spinner");
    return _failed ? QStringLiteral("failed") : QStringLiteral("empty");
}

// Gives the room left above and below the cards. With hiding bars, the content runs under them, so
// the top inset is a tenth of the window's height, not the body's: 900 gives 90 plus `listInset`.
std::pair<int, int> ChannelBody::insets() const
{
    if (!appSettings().value().hideBars)
        return {listInset, listInset};
    const double screen = window() ? window()->height() : height();
    const int top = int(std::lround(screen * 0.1)) + listInset;
    const int bottom = int(std::lround(composerClearance(screen))) + listInset;
    return {top, bottom};
}

void ChannelBody::applyInsets()
{
    const auto [top, bottom] = insets();
    _rows->setContentsMargins(0, top, 0, bottom);
}

void ChannelBody::resizeEvent(QResizeEvent*)
{
    // The placeholder is in no layout, as it has to lie over the list, so its geometry is set by
    // hand.
    _placeholder->setGeometry(rect());
    // Wrapped only when the body is too narrow for it: a centred label
    // would otherwise take a narrow guess and break its last word off.
    _emptyText->setFixedWidth(std::max(0, width() - 48));
    applyInsets();
}

void ChannelBody::rebuild()
{
    const QString state = shown();
    _placeholder->setVisible(state != QLatin1String("list"));
    _spinner->setVisible(state == QLatin1String("spinner"));
    _failedBox->setVisible(state == QLatin1String("failed"));
    _emptyText->setVisible(state == QLatin1String("empty"));
    _placeholder->raise();

    // Cards are matched to posts by id and reused. With cards for 5, 6 and 7 and posts 8, 7, 6,
    // only 8 gets a new card, 5 is dropped and the rows read 6, 7, 8 from the top.
    const auto& posts = _posts.postsView();
    std::vector<PostCard*> next;
    next.reserve(posts.size());
    std::unordered_map<std::uint64_t, PostCard*> kept;
    for (PostCard* card : _cards) {
        // This only takes the card out of the layout; it stays a child of `_column` until it is
        // placed again or deleted.
        _rows->removeWidget(card);
        kept.emplace(card->postId(), card);
    }
    _rows->removeWidget(_olderSpinner);
    // Oldest at the top, newest at the bottom; the older pages' spinner
    // above them all.
    _rows->addWidget(_olderSpinner, 0, Qt::AlignHCenter);
    _olderSpinner->setVisible(_loadingOlder);
    // The controller holds the newest post first, so walking it backwards puts the oldest on top.
    for (auto it = posts.rbegin(); it != posts.rend(); ++it) {
        PostCard* card = nullptr;
        if (const auto found = kept.find(it->id()); found != kept.end()) {
            card = found->second;
            kept.erase(found);
            card->setPost(*it);
        } else {
            PostCardOptions options;
            options.showHeader = false;
            options.showFollow = true;
            options.clampText = true;
            options.inChannel = true;
            card = new PostCard(_posts, it->id(), options, _column);
            card->setOnOpen([this](const Post& opened) {
                if (_openPost)
                    _openPost(opened, _posts, 0);
            });
        }
        _rows->addWidget(card);
        card->show();
        next.push_back(card);
    }
    // What is left in `kept` has no post any more. Deletion is deferred so that a card whose own
    // handler led to this rebuild is not destroyed while it still runs.
    for (auto& [id, card] : kept)
        card->deleteLater();
    _cards = std::move(next);
}

QCoro::Task<void> ChannelBody::load()
{
    const QPointer<ChannelBody> self(this);
    _failed = false;
    rebuild();
    ApiService& api = _posts.api();
    auto connecting = api.awaitConnected();
    co_await connecting;
    // The body may have been closed during the wait, and then no member may be touched. Each
    // `co_await` here needs this check after it, also on the way through `catch`.
    if (!self)
        co_return;
    try {
        auto asking = api::ownerPosts(api, _chatId, QStringLiteral("channel"));
        std::vector<Post> posts = co_await asking;
        if (!self)
            co_return;
        // Cleared before `setPosts`, because a rebuild raised by the controller's signal reads it:
        // an empty answer must show the empty text, not the spinner.
        _loading = false;
        // A fresh first page starts at the newest post, wherever the list stood before.
        _keepFromBottom = 0;
        _posts.setPosts(std::move(posts));
        rebuild();
    } catch (...) {
        if (!self)
            co_return;
        _loading = false;
        _failed = true;
        rebuild();
    }
}

QCoro::Task<void> ChannelBody::loadOlder()
{
    // Scrolling calls this many times near the top. `_loadingOlder` is set before the first wait,
    // so one request runs at a time. The check for an empty list also protects `back()` below.
    if (_posts.isEmpty() || _loadingOlder || _noMoreOlder)
        co_return;
    const QPointer<ChannelBody> self(this);
    _loadingOlder = true;
    rebuild();
    // The last post in the controller is the oldest one held, and its id marks where the next page
    // begins.
    const std::uint64_t oldest = _posts.postsView().back().id();
    try {
        auto asking = api::ownerPosts(_posts.api(), _chatId, QStringLiteral("channel"), false, oldest);
        const std::vector<Post> older = co_await asking;
        if (!self)
            co_return;
        // An empty page means the beginning of the channel is reached, and scrolling asks no more.
        if (older.empty())
            _noMoreOlder = true;
        else
            _posts.appendAll(older);
    } catch (...) {
        // The next scroll near the top asks again.
    }
    if (!self)
        co_return;
    // Reached after success and failure alike. Left set after an error, the flag would block every
    // later page.
    _loadingOlder = false;
    rebuild();
}

void ChannelBody::onScroll()
{
    if (_loadingOlder || _noMoreOlder)
        return;
    // Reversed: the top of the list is the far end. One screen before it,
    // the next older page is asked.
    if (_scroll->verticalScrollBar()->value() < _scroll->viewport()->height())
        runLogged(loadOlder(), QStringLiteral("channel: older"));
}

void ChannelBody::onReconnect()
{
    // Only a failed or empty list is loaded again; one that has posts is left as it is when the
    // connection returns.
    if (_posts.api().socketState() == SocketState::connected && (_failed || _posts.isEmpty()))
        runLogged(load(), QStringLiteral("channel: reload"));
}

// --- the bar ---

void ChannelComposerBar::setNewPostHook(NewPostHook hook) { channelNewPostHook() = std::move(hook); }

ChannelComposerBar::ChannelComposerBar(ChatController& chat, QWidget* parent)
    : QWidget(parent)
    , _chat(chat)
{
    setObjectName(QStringLiteral("channel bar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 8);
    // The chat reports many changes that do not touch the button. Comparing offers avoids
    // replacing it each time.
    connect(&_chat, &ChangeNotifier::changed, this, [this] {
        if (offer() != _shown)
            rebuild();
    });
    // A new language leaves the offer as it was but not the label, so this rebuilds without
    // comparing.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &ChannelComposerBar::rebuild);
    rebuild();
}

bool ChannelComposerBar::canPost() const
{
    return _chat.myRole() == QLatin1String("author") || _chat.myRole() == QLatin1String("redactor");
}

ChannelComposerBar::Offer ChannelComposerBar::offer() const
{
    // The order matters. Authors and redactors have a role too and would be offered mute if the
    // next test came first. An empty role means the user is not a member, and only then does
    // joining count.
    if (canPost())
        return Offer::newPost;
    if (!_chat.myRole().isEmpty())
        return _chat.muted() ? Offer::unmute : Offer::mute;
    if (_chat.canJoin())
        return Offer::subscribe;
    return Offer::nothing;
}

void ChannelComposerBar::rebuild()
{
    delete _button;
    _button = nullptr;
    _shown = offer();
    const AppLocalizations& t = appStrings();
    auto* row = static_cast<QHBoxLayout*>(layout());
    switch (_shown) {
    case Offer::newPost:
        _button = new GlossyButton(t.commonNewPost(), [this] { press(); }, true, 0.8, Icons::add, this);
        row->addWidget(_button);
        break;
    case Offer::mute:
    case Offer::unmute: {
        // Label and icon name what a press will do, not the present state: a muted chat offers to
        // unmute.
        const bool muted = _shown == Offer::unmute;
        _button = new PanelButton(muted ? t.commonUnmute() : t.commonMute(), [this] { press(); }, false,
                                  muted ? channelBellIcon : channelBellOffIcon, this);
        row->addWidget(_button);
        break;
    }
    case Offer::subscribe:
        _button = new GlossyButton(t.commonSubscribe(), [this] { press(); }, true, 0.8, Icons::add, this);
        row->addWidget(_button);
        break;
    case Offer::nothing:
        break;
    }
    if (_button)
        _button->setObjectName(QStringLiteral("channel bar button"));
    // `sizeHint` depends on whether there is a button and how high it is, so the parent layout has
    // to ask again.
    updateGeometry();
}

void ChannelComposerBar::press()
{
    // The offer is worked out anew instead of read from `_shown`, so a press acts on the chat's
    // state at that moment.
    switch (offer()) {
    case Offer::newPost:
        if (channelNewPostHook())
            channelNewPostHook()(this, _chat.chat().id(), QString::fromStdString(_chat.chat().title()));
        break;
    case Offer::mute:
    case Offer::unmute:
        runLogged(_chat.setMuted(!_chat.muted()), QStringLiteral("channel: mute"));
        break;
    case Offer::subscribe:
        runLogged(subscribe(), QStringLiteral("channel: subscribe"));
        break;
    case Offer::nothing:
        break;
    }
}

// Handles its own errors, so a refused join reaches the user as a toast, or is dropped if the bar
// has gone. Success needs nothing here: the button follows when the chat's `changed` signal brings
// another offer.
QCoro::Task<void> ChannelComposerBar::subscribe()
{
    const QPointer<ChannelComposerBar> self(this);
    try {
        auto joining = _chat.join();
        co_await joining;
    } catch (...) {
        if (self)
            showAppToast(friendlyError(std::current_exception()));
    }
}

QSize ChannelComposerBar::sizeHint() const
{
    if (!_button)
        return {0, 0};
    // 14 is the row's top and bottom margins, 6 + 8: a button 40 high makes the bar 54. Without a
    // button the bar asks for no room.
    return {200, _button->sizeHint().height() + 14};
}

}  // namespace kestu
