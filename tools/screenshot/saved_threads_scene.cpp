// Threads, polls and the saved chat: the thread sheet over the local
// server's demo thread (--state loading|replies), poll cards (none|votes|
// multi), the new-poll sheet, the saved chat's task band, the task and
// reminder forms (mode=once|weekly|yearly, wheel=open), the reminders list
// (loading|list|empty|retry) and the options menu.
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/chat_cache.h"
#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/core/secret_store.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/chat/chat_sheet.h"
#include "app/screens/chat/message_bubble.h"
#include "app/screens/chat/poll_card.h"
#include "app/screens/chat/reminder_form.h"
#include "app/screens/chat/saved_items.h"
#include "app/screens/work/saved_task_editor.h"
#include "app/screens/chat/thread_sheet.h"
#include "app/theme/live_look.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/toast.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// A page with a panel on its foot, as the sheet shows it.
QWidget* threadSceneSheet(QWidget* view, int height = 0)
{
    // The stretch above pushes the panel to the foot of the page. The outer board owns the panel
    // and, through it, `view`. A height of 0 leaves the panel as tall as the view asks for.
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    auto* panel = new Board;
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(0, 12, 0, 0);
    inner->addWidget(view);
    if (height > 0)
        panel->setFixedHeight(height);
    column->addWidget(panel);
    installAppMessenger(board);
    return board;
}

QWidget* buildThreadSheet(const SceneOptions& options)
{
    DemoWorld& w = demoWorld();
    // The thread's first message is found by its text, so this string has to match the demo data
    // letter for letter. Its chat is then looked up from the id found here.
    const std::uint64_t rootId =
        demoWorld().value(QStringLiteral("SELECT id FROM messages WHERE text = 'Which hut should we stop at for lunch?'"));
    const std::uint64_t chatId = demoWorld().value(QStringLiteral("SELECT chat_id FROM messages WHERE id = %1").arg(rootId));
    Chat chat;
    chat.set_id(chatId);
    chat.set_kind("group");
    chat.set_title("Weekend hike");
    // The controller is kept in the demo world because ThreadView is given a reference to it and
    // lives on after this function returns.
    w.controller = std::make_unique<ChatController>(chat, std::vector<User>{}, ChatControllerOptions{});
    const auto root = devserver::messageById(w.server->store(), rootId, session().user()->id());
    auto* view = new ThreadView(*w.controller, root.value_or(ChatMessage()));
    const int height = int(options.size.height() * kThreadSheetShare);
    QWidget* board = threadSceneSheet(view, height);
    // Both `state=loading` and a bare `loading` are understood. In that case nothing may wait for
    // the view, since its loading would not end with an answer. Otherwise the spin holds the
    // picture back until the replies are in.
    if (options.state.value(QStringLiteral("state")) == QLatin1String("loading") ||
        options.state.contains(QStringLiteral("loading")))
        w.server->stop();  // the answer never comes
    else
        sceneSpin([view] { return !view->loading(); });
    return board;
}

void prepareThreadSheet(QWidget* board, const SceneOptions& options)
{
    auto* view = board->findChild<ThreadView*>();
    if (!view)
        return;
    if (options.state.value(QStringLiteral("state")) == QLatin1String("loading") ||
        options.state.contains(QStringLiteral("loading"))) {
        // The list is put into its loading look by hand, with no replies, so the picture does not
        // depend on how the view took the stopped server. The user may be missing here, and 0 then
        // stands in for the id.
        view->list()->setRows(view->root(), {}, true, false, session().user() ? session().user()->id() : 0);
        return;
    }
    view->composer().setText(QStringLiteral("Count me in for soup"));
}

Poll threadScenePoll(const QString& kind)
{
    Poll poll;
    const bool multi = kind == QLatin1String("multi");
    // Only `none` takes the votes away. A kind that is not known gives the same poll as `votes`:
    // single choice, with counts.
    const bool votes = kind != QLatin1String("none");
    poll.set_multi(multi);
    // The last column marks the viewer's own choice. A single-choice poll marks Saturday alone,
    // and a multiple-choice poll marks the other two, so that more than one mark is shown at once.
    const std::tuple<const char*, std::uint32_t, bool> rows[] = {
        {"Saturday", 3, !multi}, {"Sunday", 1, multi}, {"Next weekend, if the weather holds", 4, multi}};
    std::uint32_t id = 1;
    for (const auto& [text, count, mine] : rows) {
        PollOption* option = poll.add_options();
        option->set_id(id++);
        option->set_text(text);
        // For `none` the counts and the own marks go together: a row marked as chosen with 0 votes
        // would contradict itself.
        option->set_votes(votes ? count : 0);
        option->set_mine(votes && mine);
    }
    poll.set_voters(votes ? 6 : 0);
    return poll;
}

// Shows the same poll in someone else's bubble and in an own one. The bubbles are not child
// widgets: the board keeps them, measures them and paints them itself, so they have to be made
// again whenever something they were built from changes.
class PollCardBoard : public Board {
public:
    explicit PollCardBoard(const QString& kind)
        : _kind(kind)
    {
        makeBubbles();
        // Made again, as the message list makes its rows, in a new language
        // and once a new skin has landed.
        const auto remake = [this] {
            makeBubbles();
            update();
        };
        // `this` is the context of both connections, so they end with the board and `remake`
        // cannot run on a board that is gone.
        connect(&localeNotifier(), &LocaleNotifier::changed, this, remake);
        // The two skins are compared by address. While the current skin is another object than the
        // final one, as during a change, the bubbles are left alone; the signal that comes when
        // both are the same rebuilds them once.
        connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [remake] {
            if (&skinNotifier().current() == &skinNotifier().value())
                remake();
        });
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        Board::paintEvent(event);
        QPainter p(this);
        int y = 16;
        for (auto& bubble : bubbles) {
            // Measured on every paint, with the very width that is painted, so a resized page gets
            // new heights. The bubbles stack with 16 px between them: if the first is 150 px high,
            // the second starts at 16 + 150 + 16 = 182.
            const int h = bubble->measure(width() - 2 * int(kRowMargin));
            bubble->paint(p, QRect(int(kRowMargin), y, width() - 2 * int(kRowMargin), h), skinOf(this));
            y += h + 16;
        }
    }

private:
    void makeBubbles()
    {
        // Cleared first, since this runs again on each language or skin change and would otherwise
        // add two more bubbles every time.
        bubbles.clear();
        // The other person's bubble comes first and so is painted on top. The arguments are made
        // anew on each pass because they are moved into the bubble.
        for (const bool mine : {false, true}) {
            BubbleArgs args;
            args.message.set_id(mine ? 2 : 1);
            args.message.set_chat_id(1);
            args.message.set_text(mine ? "What should we bring?" : "Which day works best?");
            args.message.set_sent_at(1797500000);
            *args.message.mutable_poll() = threadScenePoll(_kind);
            args.mine = mine;
            args.notPersonal = true;
            args.senderName = mine ? std::nullopt : std::optional<QString>(QStringLiteral("Bob Okafor"));
            bubbles.push_back(std::make_unique<MessageBubble>(std::move(args)));
        }
    }

    // Kept so that a rebuild shows the same kind of poll.
    QString _kind;
    std::vector<std::unique_ptr<MessageBubble>> bubbles;
};

QWidget* buildPollCard(const SceneOptions& options)
{
    QString kind = options.state.value(QStringLiteral("state"), QStringLiteral("votes"));
    // A bare key beats `state=`, and the last match in this order wins: `none` together with
    // `multi` gives `multi`. With neither form given it is `votes`.
    for (const char* k : {"none", "votes", "multi"})
        if (options.state.contains(QLatin1String(k)))
            kind = QLatin1String(k);
    return new PollCardBoard(kind);
}

QWidget* buildPollSheet(const SceneOptions& options)
{
    auto* sheet = new PollSheet(1);
    // Four fifths of the page: 576 px of the default 720.
    return threadSceneSheet(sheet, int(options.size.height() * 0.8));
}

void preparePollSheet(QWidget* board, const SceneOptions&)
{
    auto* sheet = board->findChild<PollSheet*>();
    if (!sheet)
        return;
    // The sheet has to start with at least two option fields, as fields 0 and 1 are filled before
    // another one is added. The added one stays without text, so the picture shows a blank row
    // too.
    sheet->questionField()->setText(QStringLiteral("Which day works best?"));
    sheet->optionField(0)->setText(QStringLiteral("Saturday"));
    sheet->optionField(1)->setText(QStringLiteral("Sunday"));
    sheet->addOption();
}

// The saved chat's page: the band over a plain page.
QWidget* buildSavedShelf(const SceneOptions&)
{
    demoWorld();
    // The saved chat is reached through the oldest task, which makes sure that the chat picked has
    // something to show in its band.
    const std::uint64_t saved = demoWorld().value(
        QStringLiteral("SELECT chat_id FROM saved_tasks ORDER BY created_at LIMIT 1"));
    auto* board = new Board;
    // The band is a child of the board but not in its layout. It lies over the page, and
    // `prepareSavedShelf` sets its top; the layout's 120 px margin keeps the caption below it.
    auto* shelf = new SavedTasksShelf(saved, 0, {}, board);
    // The tasks arrive after the band is built. Without the wait the picture could be taken of an
    // empty band.
    sceneSpin([shelf] { return !shelf->tasks().empty(); });
    // Laid out, so it sits on the reading side in either direction.
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(16, 120, 16, 0);
    column->addWidget(caption(QStringLiteral("messages below the band"), board));
    column->addStretch(1);
    return board;
}

void prepareSavedShelf(QWidget* board, const SceneOptions&)
{
    if (auto* shelf = board->findChild<SavedTasksShelf*>())
        shelf->setTop(0);
}

QWidget* buildTaskForm(const SceneOptions&)
{
    SavedTask task;
    task.set_id(1);
    task.set_title("Pack for the hike");
    task.set_text("- thermos\n- poles\n- sunscreen");
    // As in the app: the task's text in the block editor.
    installSavedTaskEditor();
    return threadSceneSheet(new TaskForm(1, task));
}

QWidget* buildReminderForm(const SceneOptions&)
{
    // A fixed moment, 10 March 2027 at 14:25, so that the form shows the same date on whatever day
    // the picture is made.
    return threadSceneSheet(new ReminderForm(1, QLocale(), false, QDateTime(QDate(2027, 3, 10), QTime(14, 25))));
}

void prepareReminderForm(QWidget* board, const SceneOptions& options)
{
    auto* form = board->findChild<ReminderForm*>();
    if (!form)
        return;
    form->setText(QStringLiteral("Check the weather forecast"));
    const QString mode = options.state.value(QStringLiteral("mode"), QStringLiteral("once"));
    // `once`, like any mode not named here, leaves the form as it was built.
    if (mode == QLatin1String("weekly") || mode == QLatin1String("yearly")) {
        form->setRepeating(true);
        form->setRepeatKind(mode == QLatin1String("weekly") ? REMINDER_WEEKLY : REMINDER_YEARLY);
    }
    // The form may have no picker, and the picker may have no fields; `front()` on an empty list
    // is undefined, hence both tests. The column opened is that of the first field in the picker's
    // own order.
    if (options.state.value(QStringLiteral("wheel")) == QLatin1String("open") && form->picker() &&
        !form->picker()->fields().empty())
        form->picker()->openColumn(form->picker()->fields().front().part);
    // The condition never holds, so the spin lasts its full time and serves as a wait during which
    // events are still handled.
    sceneSpin([] { return false; }, 250);  // the picker's height settles
}

QWidget* buildSavedReminders(const SceneOptions& options)
{
    QString face = QStringLiteral("list");
    // As with the poll cards, the last match in this order wins, and a state that is not known
    // shows the list.
    for (const char* f : {"loading", "list", "empty", "retry"})
        if (options.state.value(QStringLiteral("state")) == QLatin1String(f) || options.state.contains(QLatin1String(f)))
            face = QLatin1String(f);
    std::uint64_t saved = 1;
    // For `retry` this scene sets up no demo world and asks for chat 1. In the other cases the
    // demo world has to come first, because the next line reads the signed-in user without a null
    // test.
    if (face != QLatin1String("retry")) {
        DemoWorld& w = demoWorld(face == QLatin1String("empty") ? 1 : 0);
        saved = devserver::savedChat(w.server->store(), session().user()->id());
    }
    auto* list = new SavedReminders(saved);
    QWidget* board = threadSceneSheet(list, int(options.size.height() * 0.55));
    // This waits even when the loading face is wanted. The first request is allowed to end, and
    // `prepareSavedReminders` then sends a second one, so the list is surely loading when the
    // picture is taken.
    sceneSpin([list] { return list->face() != SavedReminders::Face::loading; });
    return board;
}

void prepareSavedReminders(QWidget* board, const SceneOptions& options)
{
    // The next request is on its way when the picture is taken.
    if (options.state.contains(QStringLiteral("loading")) ||
        options.state.value(QStringLiteral("state")) == QLatin1String("loading"))
        if (auto* list = board->findChild<SavedReminders*>())
            list->retry();
}

QWidget* buildSavedOptionsMenu(const SceneOptions&)
{
    // Only a bare page: the button and the menu are put on it in `prepareSavedOptionsMenu`, since
    // their places depend on the board's size and direction.
    auto* board = new Board;
    return board;
}

void prepareSavedOptionsMenu(QWidget* board, const SceneOptions&)
{
    Chat chat;
    chat.set_id(1);
    chat.set_kind("saved");
    // No server of its own: what the chat asks goes to a loopback port that
    // never answers, not out of this machine.
    ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(sceneSilentPort()));
    // Undone when the scene ends; otherwise later scenes in the same run would ask the silent port
    // too.
    atSceneEnd([] { ServerConfig::reset(); });
    // Static because the button refers to the controller after this function has returned. The
    // scene's end disposes of it and then frees it, instead of leaving that to the end of the
    // program.
    static std::unique_ptr<ChatController> controller;
    controller = std::make_unique<ChatController>(chat, std::vector<User>{}, ChatControllerOptions{});
    atSceneEnd([] {
        if (controller) {
            controller->dispose();
            controller.reset();
        }
    });
    // At the trailing corner, as the chat's panel holds it.
    auto* button = new SavedOptionsButton(*controller, board);
    // On a board 420 px wide and high the button stands at 364, 364 left to right, and at 16, 364
    // right to left.
    const bool rtl = board->layoutDirection() == Qt::RightToLeft;
    button->move(rtl ? 16 : board->width() - 56, board->height() - 56);
    button->resize(button->sizeHint());
    button->show();
    QMenu* menu = button->makeMenu();
    // Taken after the resize, so that the menu is placed against the button's final size.
    const QRect here(button->pos(), button->size());
    // Drawn inside the page: a pop-up window would miss the picture.
    menu->setParent(board, Qt::Widget);
    // As a plain child the menu is not sized by being popped up, and `place` needs its width.
    menu->adjustSize();
    // Left to right it is kept inside the page by its right edge, as a
    // pop-up is kept on the screen, also when a new language makes its
    // entries wider. Right to left Qt opens it from the asked point
    // rightwards, over the page: its left edge at the button's.
    const auto place = [menu, here, rtl] {
        // Left to right, an asked point at x 364 with a button 40 px wide and a menu 200 px wide
        // gives 364 - 200 + 40 = 204, so the right edges of both meet at 404.
        const QPoint at = savedOptionsMenuAt(here);
        menu->move(rtl ? at.x() : at.x() - menu->width() + here.width(), at.y());
    };
    place();
    onLanguageChange(menu, place);
    menu->show();
    sceneSpin([] { return false; }, 150);
}

}  // namespace

KESTU_SCENE(QStringLiteral("thread-sheet"),
            {QStringLiteral("the demo thread in its sheet; state loading|replies"), QSize(420, 800), buildThreadSheet,
             prepareThreadSheet});
// The bubbles are complete once built, so this scene has no prepare step.
KESTU_SCENE(QStringLiteral("poll-card"),
            {QStringLiteral("two poll bubbles; state none|votes|multi"), QSize(420, 420), buildPollCard, {}});
KESTU_SCENE(QStringLiteral("poll-sheet"),
            {QStringLiteral("the new-poll form"), QSize(420, 720), buildPollSheet, preparePollSheet});
KESTU_SCENE(QStringLiteral("saved-shelf"),
            {QStringLiteral("the saved chat's task band over the demo tasks"), QSize(420, 240), buildSavedShelf,
             prepareSavedShelf});
KESTU_SCENE(QStringLiteral("task-form"),
            {QStringLiteral("the task form for a task"), QSize(420, 560), buildTaskForm, {}});
KESTU_SCENE(QStringLiteral("reminder-form"),
            {QStringLiteral("the reminder form; mode=once|weekly|yearly, wheel=open"), QSize(420, 720),
             buildReminderForm, prepareReminderForm});
KESTU_SCENE(QStringLiteral("saved-reminders"),
            {QStringLiteral("the reminders list; state loading|list|empty|retry"), QSize(420, 800),
             buildSavedReminders, prepareSavedReminders});
KESTU_SCENE(QStringLiteral("saved-options-menu"),
            {QStringLiteral("the saved chat's options menu above its button"), QSize(420, 420),
             buildSavedOptionsMenu, prepareSavedOptionsMenu});

}  // namespace kestu::screenshot
