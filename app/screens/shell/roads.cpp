/*
 * Turns requests from the app's bus into navigation of the shell. `listen` subscribes one handler
 * per kind of request; a post opens at once, while the other roads are coroutines that ask the
 * server or the user first and navigate afterwards. The shell can close during such a wait, so the
 * roads hold a QPointer to themselves and test it before touching `_shell` again. Screens owned by
 * other features come through `roadHooks()`, and the reader through `readerServices()`; where one
 * of these is not set, the road falls back or ends without opening anything.
 */
#include "app/screens/shell/roads.h"
#include "app/widgets/confirm_card.h"
#include "app/screens/shell/reader_services.h"

#include <algorithm>

#include <QtCore/QFileInfo>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/chat/friendly_error.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/app_shell.h"
#include "app/text/linkify.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "kestu_post.pb.h"
#include "kestu_profile.pb.h"
#include "kestu_space.pb.h"

namespace kestu {

ShellRoads::ShellRoads(AppShell& shell)
    : QObject(&shell)
    , _shell(shell)
{
    setObjectName(QStringLiteral("shell roads"));
}

// The replay stays last: a link replayed before its handler is subscribed would find no one to
// take it.
void ShellRoads::listen()
{
    openPostRequests().listen(this, [this](const PostRequest& request) {
        if (request.post)
            openPost(*request.post, request.focusComment, request.focusReview);
    });
    // The coroutine roads take their arguments by value, because the reference handed to this
    // handler need not live past it, while the road runs on after its first co_await.
    openPostLinkRequests().listen(this, [this](const std::int64_t& id) {
        runLogged(openPostLink(id), QStringLiteral("shell: opening a post link"));
    });
    openInviteRequests().listen(this, [this](const QString& code) {
        runLogged(openInvite(code), QStringLiteral("shell: opening an invite"));
    });
    openHandleRequests().listen(this, [this](const QString& handle) {
        runLogged(openHandle(handle), QStringLiteral("shell: opening a handle"));
    });
    openOrderRequests().listen(this, [this](const OrderRequest& request) {
        runLogged(openOrder(request.shopId, request.orderId), QStringLiteral("shell: opening an order"));
    });
    openBookRequests().listen(this, [this](const BookRequest& request) {
        runLogged(openBook(request), QStringLiteral("shell: opening a book"));
    });
    // Links that came before anyone listened wait on the bus until now.
    replayPendingLinks();
}

// A missing hook, or one that returns null, opens nothing. `focusComment` matters to posts only; a
// product takes just `focusReview`.
void ShellRoads::openPost(const Post& post, std::int64_t focusComment, std::int64_t focusReview)
{
    ShellState& state = _shell.state();
    const RoadHooks& hooks = roadHooks();
    if (post.kind() == "product") {
        OpenChat* chat = state.chat();
        // Manager rights count only while the owning chat is the open one: a product of chat 42
        // seen from chat 7 opens as for a customer, even if the user moderates chat 42.
        const bool manager = chat && chat->chat().id() == post.owner_id() && chat->canModerate();
        QWidget* screen = hooks.productScreen ? hooks.productScreen(_shell, post, manager, focusReview) : nullptr;
        if (screen)
            state.openInner(appStrings().shellProductTitle(), screen, true);
        return;
    }
    QWidget* screen = hooks.postScreen ? hooks.postScreen(_shell, post, focusComment, focusReview) : nullptr;
    if (screen)
        state.openInner(appStrings().shellPostTitle(), screen, true);
}

QCoro::Task<void> ShellRoads::openPostLink(std::int64_t postId)
{
    // Whichever comes first, the answer or the time limit, settles the road;
    // an answer after the limit opens nothing.
    struct Race {
        bool settled = false;
        Timer limit;
    };
    auto race = std::make_shared<Race>();
    // Becomes null when the shell deletes this object, its child, while the request is under way.
    const QPointer<ShellRoads> alive(this);
    const std::weak_ptr<Race> watch = race;
    // The timer is part of Race, so its callback holds Race weakly; a shared_ptr here would make
    // Race keep itself alive. If the coroutine has ended and freed Race, the lock fails and
    // nothing is shown.
    race->limit.start(kPostLinkLimitMs, [watch, alive] {
        const auto race = watch.lock();
        if (!race || race->settled)
            return;
        race->settled = true;
        if (alive)
            alive->_shell.state().toast(appStrings().postUnavailable());
    });
    std::optional<Post> post;
    try {
        auto asking = api::getPost(session().api(), static_cast<std::uint64_t>(postId));
        post = co_await asking;
    } catch (...) {
        // A failed request ends like a post that does not exist, with the same toast below.
        post.reset();
    }
    // The limit has already told the user, so a late post must not open over whatever they are
    // doing now.
    if (race->settled)
        co_return;
    race->settled = true;
    race->limit.stop();
    if (!alive)
        co_return;
    // Id 0 is the protobuf default, so an answer without a real post counts as none.
    if (!post || post->id() == 0) {
        _shell.state().toast(appStrings().postUnavailable());
        co_return;
    }
    requestOpenPost(*post);
}

QCoro::Task<void> ShellRoads::openInvite(QString code)
{
    if (!session().user())
        co_return;
    const QPointer<ShellRoads> alive(this);
    // A link alone never makes the user a member: they confirm first.
    std::function<QCoro::Task<bool>(AppShell&, const QString&)> confirm = roadHooks().confirmInvite;
    bool join = false;
    // `confirm` is a copy of the hook, which keeps the callable alive while its question is open,
    // even if the hooks are replaced meanwhile. Without a hook the built-in card asks.
    if (confirm) {
        auto asking = confirm(_shell, code);
        join = co_await asking;
    } else {
        auto asking = askJoinInvite(_shell.window(), code);
        join = co_await asking;
    }
    if (!join || !alive)
        co_return;
    try {
        auto using_ = api::useInvite(session().api(), code);
        const UseInviteResponse answer = co_await using_;
        // If the shell closed during the request the chat is not opened, though the invite has
        // been sent to the server all the same.
        if (!alive)
            co_return;
        auto opening =
            _shell.state().openChatFromEntity(answer.chat(), {}, {}, QString::fromStdString(answer.my_role()));
        co_await opening;
    } catch (...) {
        if (alive)
            _shell.state().toast(friendlyError(std::current_exception()));
    }
}

// Resolves a handle through the general search, then keeps only an exact match, since a search may
// also answer with similar names.
QCoro::Task<void> ShellRoads::openHandle(QString handle)
{
    if (!session().user())
        co_return;
    const QPointer<ShellRoads> alive(this);
    std::vector<SearchResult> results;
    try {
        auto searching = api::search(session().api(), QStringLiteral("@") + handle, 0);
        results = co_await searching;
    } catch (...) {
        if (alive)
            _shell.state().toast(friendlyError(std::current_exception()));
        co_return;
    }
    if (!alive)
        co_return;
    for (const SearchResult& result : results) {
        // Case is ignored but the length is not: "Anna" accepts "anna" and passes over "annabel".
        // The first match ends the road, so the toast after the loop is reached only when none
        // fits.
        if (QString::fromStdString(result.handle()).compare(handle, Qt::CaseInsensitive) == 0) {
            auto opening = openSearchResult(result);
            co_await opening;
            co_return;
        }
    }
    _shell.state().toast(appStrings().linkNoSuchPage(handle));
}

// Bots open as a direct chat and people as a profile; any other kind is treated as a public chat.
QCoro::Task<void> ShellRoads::openSearchResult(SearchResult result)
{
    ShellState& state = _shell.state();
    if (result.kind() == "user") {
        if (result.bot()) {
            auto opening = state.openDirect(static_cast<std::int64_t>(result.id()));
            co_await opening;
        } else {
            state.openEntity({QStringLiteral("user"), result.id()});
        }
        co_return;
    }
    // The result carries enough to open the chat without another request here: id, kind, title and
    // whether the user has joined.
    Chat chat;
    chat.set_id(result.id());
    chat.set_kind(result.kind());
    chat.set_title(result.title());
    chat.set_is_public(true);
    auto opening = state.openPublicChat(chat, result.joined());
    co_await opening;
}

// The shop's chat is opened first because the user's role in it decides which screen shows the
// order.
QCoro::Task<void> ShellRoads::openOrder(std::int64_t shopChatId, std::int64_t orderId)
{
    const QPointer<ShellRoads> alive(this);
    auto opening = _shell.state().openChatById(shopChatId);
    co_await opening;
    if (!alive)
        co_return;
    OpenChat* chat = _shell.state().chat();
    // Opening may have failed, or the user may have moved to another chat during the wait; the
    // role read below would then belong to the wrong chat.
    if (!chat || static_cast<std::int64_t>(chat->chat().id()) != shopChatId)
        co_return;
    const QString role = chat->myRole();
    // These two roles see the order in the shop's ledger; everyone else gets the cart.
    if (role == QLatin1String("author") || role == QLatin1String("redactor")) {
        if (roadHooks().ledger) {
            // The third argument is true for an author and false for a redactor.
            if (QWidget* ledger =
                    roadHooks().ledger(_shell, shopChatId, role == QLatin1String("author"), orderId))
                _shell.state().openInner(appStrings().ledgerTitle(), ledger, true);
        }
        co_return;
    }
    if (roadHooks().cart)
        roadHooks().cart(_shell, shopChatId, orderId);
}

// --- a book from a chat ---

namespace {

QString roadsReaderId() { return QStringLiteral("reader"); }

// What the user is told after "Could not open the book.": the store's own
// reason when it gave one.
QString roadsBookFailure(const std::exception_ptr& error)
{
    // An exception_ptr cannot be inspected directly, so it is thrown again to sort it by type.
    try {
        std::rethrow_exception(error);
    } catch (const DocumentError& e) {
        return e.message();
    } catch (...) {
        return friendlyError(std::current_exception());
    }
}

}  // namespace

// The order is: find the reader, get it installed, look for the book on the shelf, then open that
// entry or download and shelve a new one. Only a new book goes on to the document store, after the
// launch, so that the user does not wait for an upload.
QCoro::Task<void> ShellRoads::openBook(BookRequest request)
{
    // Held for the whole road: a registration that changes meanwhile does
    // not pull the services from under it.
    const std::shared_ptr<const ReaderServices> services = readerServices();
    // Without registered services, a reader in the catalogue or a signed-in user with a token, the
    // road ends without a message.
    if (!services || !services->appById)
        co_return;
    const std::optional<RunningApp> reader = services->appById(roadsReaderId());
    const std::optional<QString>& token = session().token();
    if (!reader || !session().user() || !token || token->isEmpty())
        co_return;
    const QPointer<ShellRoads> alive(this);

    if (!services->installedApps.has(roadsReaderId())) {
        auto asking = confirmGetReader();
        const std::optional<bool> answer = co_await asking;
        // "Not now" and a closed card both stop here; only an explicit yes installs.
        if (!answer.value_or(false))
            co_return;
        auto installing = services->installedApps.install(roadsReaderId());
        co_await installing;
    }

    // The file name decides and the MIME type is asked only when the name tells nothing. If
    // neither helps, the format stays unsupported and the download is still tried.
    BookFormat format = formatOf(request.filename);
    if (format == BookFormat::unsupported)
        format = formatOf(request.mimeType);
    // The id depends on the attachment alone: attachment 57 is always "att:57", so opening it
    // again finds the shelf entry instead of adding a second one.
    const QString id = QStringLiteral("att:") + QString::number(request.attachmentId);
    auto loading = services->library.load();
    const std::vector<Book> shelf = co_await loading;
    // `found` points into `shelf`, which must therefore stay unchanged and alive through the
    // awaits below.
    const auto found = std::find_if(shelf.begin(), shelf.end(), [&id](const Book& book) { return book.id == id; });

    // Set only for a book this road put on the shelf: it goes to the
    // server's shelf after it opened.
    std::optional<Book> made;
    try {
        if (found != shelf.end()) {
            // A copy, because the path may change below and the shelf's own list is const.
            Book book = *found;
            auto ensuring = services->library.ensureDownloaded(book);
            const std::optional<QString> path = co_await ensuring;
            // Thrown so that the catch below reports it in the same toast as a failed download.
            if (!path)
                throw DocumentError(book.restricted ? appStrings().mediaRestricted()
                                                    : appStrings().readerFetchFailed());
            book.path = *path;
            if (alive)
                alive->_shell.state().launchApp(*reader, QVariant::fromValue(book));
            // An entry with no store document yet starts a sync of the whole shelf. It is not
            // awaited and runs even if the shell has closed.
            if (book.docId == 0 && !book.localOnly)
                runLogged(services->library.sync(), QStringLiteral("shell: syncing the shelf"));
            co_return;
        }
        auto downloading = services->library.downloadAttachment(request.attachmentId, format);
        const QString path = co_await downloading;
        Book book;
        book.id = id;
        book.title = bookTitle(request.filename);
        book.path = path;
        book.format = format;
        book.addedAt = QDateTime::currentDateTime();
        auto adding = services->library.add(book);
        const Book onShelf = co_await adding;
        // Launches what the shelf answered rather than `book`, since `add` may return an entry
        // that was already there under this id.
        if (alive)
            alive->_shell.state().launchApp(*reader, QVariant::fromValue(onShelf));
        made = std::move(book);
    } catch (...) {
        if (alive)
            alive->_shell.state().toast(appStrings().errCouldNotOpenBook(roadsBookFailure(std::current_exception())));
        co_return;
    }

    // The book already opened from its local file; a store that cannot take
    // it now gets it at a later sync.
    try {
        // `made` is set whenever control gets here: the shelf branch and the catch above both
        // return.
        auto storing = services->documents.add(made->path, request.filename, formatName(made->format), made->title,
                                               request.mimeType);
        const Document document = co_await storing;
        // Needs the id and hash from the store's answer, so a failed upload skips it and leaves
        // the shelf entry without them.
        auto attaching =
            services->library.attachDocument(made->id, document.id(), QString::fromStdString(document.sha256()));
        co_await attaching;
    } catch (...) {
    }
}

QCoro::Task<std::optional<bool>> ShellRoads::confirmGetReader()
{
    auto asking = askGetReader(_shell.window());
    co_return co_await asking;
}

// --- the invite question ---

QCoro::Task<bool> askJoinInvite(QWidget* window, const QString& code)
{
    // `code` is a reference, so the caller must keep its string until the answer comes; openInvite
    // holds it in its own coroutine frame.
    const AppLocalizations& s = appStrings();
    auto asking = askConfirmCard(window, {QStringLiteral("invite dialog"), s.inviteLink(), code, s.commonJoin(),
                                          QStringLiteral("join"), skinOf(window).accent, skinOf(window).subtext});
    co_return co_await asking;
}

QCoro::Task<std::optional<bool>> askGetReader(QWidget* window)
{
    const AppLocalizations& s = appStrings();
    const KestuSkin& skin = skinOf(window);
    // This variant answers with an optional, so that a refusal can be told from a closed card.
    auto asking = askConfirmCardAnswer(window,
                                       {QStringLiteral("get reader dialog"), s.getReaderTitle(), s.getReaderBody(),
                                        s.commonGet(), QStringLiteral("get"), skin.accent, skin.subtext},
                                       s.commonNotNow());
    co_return co_await asking;
}

}  // namespace kestu
