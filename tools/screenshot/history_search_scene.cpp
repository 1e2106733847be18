// The in-chat search over the local server's demo chat "Trail album":
// history-search (--state prompt|hits|more|retry|nothing|loading) and
// history-media (--state media|files|music|empty|failed).
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/chat_cache.h"
#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/secret_store.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/media_views/cached_image.h"
#include "app/net/api_chats.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/chat/history_media.h"
#include "app/screens/chat/history_search.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// A value under "state" wins, then the first key whose value is "1", then the fallback:
// state=retry and retry=1 both give "retry". Names aren't checked here, so an unknown one reaches
// the callers, where it matches none of their branches.
QString historySceneState(const SceneOptions& options, const QString& fallback)
{
    const QString named = options.state.value(QStringLiteral("state"));
    if (!named.isEmpty())
        return named;
    for (auto it = options.state.begin(); it != options.state.end(); ++it)
        if (it.value() == QLatin1String("1"))
            return it.key();
    return fallback;
}

// Pages from the server until `failAfter` answers, then failures; never
// answers at all with `hang`.
QCoro::Task<SearchHistoryResponse> historySceneAsk(std::shared_ptr<int> answered, int failAfter, bool hang,
                                                   SearchHistoryRequest page)
{
    if (hang) {
        auto waiting = sleepFor(3'600'000);
        co_await waiting;
    }
    // A negative `failAfter` turns failures off and leaves the count alone. With 2, the first two
    // requests see 0 and 1 and go through, and the third sees 2 and throws; with 0 the very first
    // one throws.
    if (failAfter >= 0 && (*answered)++ >= failAfter)
        throw std::runtime_error("the scene's server is away");
    auto asking = api::searchHistory(session().api(), std::move(page));
    co_return co_await asking;
}

HistoryPageSearch historySceneSearch(int failAfter, bool hang)
{
    // One count for the whole panel: its media page and its search draw on the same number of
    // answers, even if the function is copied.
    auto answered = std::make_shared<int>(0);
    return [answered, failAfter, hang](SearchHistoryRequest page) {
        // The coroutine takes its arguments by value and keeps them in its own frame, so it can go
        // on after this call has returned. The lambda itself is no coroutine, so its captures
        // needn't outlive the call.
        return historySceneAsk(answered, failAfter, hang, std::move(page));
    };
}

QWidget* historySceneBoard(HistorySearchPanel* panel)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    // The layout makes the panel a child of the board, which is how the prepare functions find it.
    column->addWidget(panel);
    return board;
}

std::uint64_t historySceneAlbum()
{
    // Found by its title, so the name must match the demo world's chat exactly.
    return demoWorld().value(QStringLiteral("SELECT id FROM chats WHERE title = 'Trail album'"));
}

QWidget* buildHistorySearch(const SceneOptions& options)
{
    // The demo world has to stand before the panel is made, as the panel's requests go through
    // session().
    demoWorld();
    const QString state = historySceneState(options, QStringLiteral("hits"));
    const bool hang = state == QLatin1String("loading");
    const int failAfter = state == QLatin1String("retry") ? 2 : -1;  // the media page and one page of hits
    auto* panel = new HistorySearchPanel(historySceneAlbum(), [] {}, nullptr, historySceneSearch(failAfter, hang));
    return historySceneBoard(panel);
}

void prepareHistorySearch(QWidget* board, const SceneOptions& options)
{
    auto* panel = board->findChild<HistorySearchPanel*>();
    if (!panel)
        return;
    const QString state = historySceneState(options, QStringLiteral("hits"));
    // A server that never answers leaves the media page loading.
    if (state != QLatin1String("loading"))
        sceneSpin([panel] { return !panel->media()->loading(); });
    // "more" and "retry" share a query with "prompt" and "loading"; only "hits" and "nothing" have
    // one of their own.
    const QString query = state == QLatin1String("nothing") ? QStringLiteral("zebra crossing")
                          : state == QLatin1String("hits") ? QStringLiteral("lake")
                                                           : QStringLiteral("red car");
    // The text goes in only after the media page has loaded. In the "retry" state that page so
    // takes the first of the two answers and leaves the second to the hits.
    panel->field()->setText(query);
    // The text is in the field, but the debounce hasn't run out, so no search has begun.
    if (state == QLatin1String("prompt"))
        return;
    // The search starts when the field's debounce runs out, and a scan
    // with nothing in a window goes on after a pause: both timers of the
    // program's clock.
    if (state == QLatin1String("loading")) {
        // Here the wait is for loading to begin, not to end: the request hangs, and the scene is
        // ready as soon as it is under way.
        sceneSpinOnClock([panel] { return panel->loading(); }, 1000);
        return;
    }
    // searched() is needed as well, because before the debounce runs out nothing is loading either
    // and the wait would end too early.
    sceneSpinOnClock([panel] { return panel->searched() && !panel->loading(); });
    if (state == QLatin1String("hits")) {
        // Every page, so the list ends without a footer.
        while (panel->hasMore() && !panel->failed()) {
            // One page at a time, each awaited before the next. The loop also stops on a failure,
            // which might otherwise leave hasMore() true for good. The "more" state skips this and
            // keeps its further pages unloaded.
            panel->run();
            sceneSpin([panel] { return !panel->loading(); });
        }
    } else if (state == QLatin1String("retry")) {
        // Both answers are used up by now, so this page is the one that fails.
        panel->run();
        sceneSpin([panel] { return panel->failed(); });
    } else if (state == QLatin1String("nothing")) {
        // The end of the whole scan is awaited, on the clock because of the pauses between its
        // windows.
        sceneSpinOnClock([panel] { return !panel->hasMore() && !panel->loading(); });
    }
    QApplication::processEvents();
}

QWidget* buildHistoryMedia(const SceneOptions& options)
{
    demoWorld();
    const QString state = historySceneState(options, QStringLiteral("media"));
    std::uint64_t chat = historySceneAlbum();
    // The lowest chat id is taken among those that the session's user belongs to and that have no
    // message with an attachment, so the choice is the same each time.
    if (state == QLatin1String("empty")) {
        // A chat of the first account without any attachment.
        chat = demoWorld().value(QStringLiteral(
            "SELECT chats.id FROM chats JOIN members ON members.chat_id = chats.id WHERE members.user_id = %1 AND "
            "chats.id NOT IN (SELECT chat_id FROM messages WHERE attachment_id <> 0) ORDER BY chats.id LIMIT 1")
                                     .arg(session().user() ? session().user()->id() : 0));
    }
    // With 0 the media page's first request already fails; with -1 all requests go to the server.
    auto* panel = new HistorySearchPanel(chat, [] {}, nullptr,
                                         historySceneSearch(state == QLatin1String("failed") ? 0 : -1, false));
    return historySceneBoard(panel);
}

void prepareHistoryMedia(QWidget* board, const SceneOptions& options)
{
    auto* panel = board->findChild<HistorySearchPanel*>();
    if (!panel)
        return;
    const QString state = historySceneState(options, QStringLiteral("media"));
    HistoryMedia* media = panel->media();
    // The tab is picked before the wait, so that the wait covers the picked tab's own loading. The
    // other states stay on the tab the panel opens with.
    if (state == QLatin1String("files"))
        media->pick(MediaTab::files);
    else if (state == QLatin1String("music"))
        media->pick(MediaTab::music);
    sceneSpin([media] { return !media->loading(); });
    // The tabs' selection slides over: let it arrive.
    sceneAnimationsRun(400);
    if (state == QLatin1String("media")) {
        // The pictures on screen (those made so far), decoded.
        QApplication::processEvents();
        // An image not made yet is null and is passed over. A failed one counts as finished, or a
        // single picture that can't be loaded would hold up the scene.
        sceneSpin([media] {
            for (int i = 0; i < media->list()->itemCount(); ++i) {
                const CachedImage* image = media->list()->imageOf(i);
                if (image && image->state() != CachedImage::State::shown &&
                    image->state() != CachedImage::State::failed)
                    return false;
            }
            return true;
        });
    }
    QApplication::processEvents();
}

}  // namespace

KESTU_SCENE(QStringLiteral("history-search"),
            {QStringLiteral("In-chat search over \"Trail album\" (--state prompt|hits|more|retry|nothing|loading)"),
             QSize(400, 720), buildHistorySearch, prepareHistorySearch});
// "empty" and "failed" are settled when the panel is built, "files" and "music" when it is
// prepared. Both functions must keep the same fallback, "media".
KESTU_SCENE(QStringLiteral("history-media"),
            {QStringLiteral("In-chat search's media tabs (--state media|files|music|empty|failed)"), QSize(400, 720),
             buildHistoryMedia, prepareHistoryMedia});

}  // namespace kestu::screenshot
