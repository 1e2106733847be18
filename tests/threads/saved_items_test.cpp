// The saved chat's task band, task form and task dialog against the fake
// server: loads and their order, the band's height, saving and finishing.
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/chat/chat_screen.h"
#include "app/screens/chat/chat_sheet.h"
#include "app/screens/chat/saved_items.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/toast.h"
#include "tests/support/chat_fixture.h"

namespace kestu::tests {
namespace {

constexpr std::uint64_t kSaved = 9;

// Each task's text is made from its title. An empty list gives a response with no tasks, which the
// shelf takes as a valid, empty load.
SavedItemsResponse tasksAnswer(std::vector<std::pair<std::uint64_t, std::string>> tasks)
{
    SavedItemsResponse response;
    response.set_chat_id(kSaved);
    for (const auto& [id, title] : tasks) {
        SavedTask* task = response.add_tasks();
        task->set_id(id);
        task->set_title(title);
        task->set_text("- " + title);
    }
    return response;
}

// Saved-items requests are stored and left unanswered, so a test decides when and in which order
// the answers arrive. The shelf, where a test makes one, is a child of the window and is deleted
// with it; the raw pointer owns nothing.
class SavedTasks : public ChatFixture {
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        server.on(Envelope::kSavedItemsRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            asks.push_back(request);
            return std::nullopt;
        });
        window = std::make_unique<QWidget>();
        window->resize(420, 800);
        window->show();
        installAppMessenger(window.get());
    }
    void TearDown() override
    {
        window.reset();
        ChatFixture::TearDown();
    }

    // The index is the request's place in order of arrival, so answering a later index before an
    // earlier one makes the answers come back out of order.
    void answer(std::size_t index, const SavedItemsResponse& response)
    {
        Envelope reply;
        *reply.mutable_saved_items_response() = response;
        server.reply(asks.at(index), reply);
    }
    void refuse(std::size_t index)
    {
        Envelope reply;
        reply.mutable_error()->set_reason("nope");
        server.reply(asks.at(index), reply);
    }
    // Stands for the server telling the client that the data of one app has changed; the push
    // holds no tasks, so the client has to ask for them.
    void pushChanged(const std::string& app)
    {
        Envelope push;
        push.mutable_app_data_changed()->set_app(app);
        server.push(push);
    }
    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        for (const SavedTask& task : shelf->tasks())
            out.push_back(task.title());
        return out;
    }
    void makeShelf()
    {
        // The shelf starts its first load by itself. Waiting for that request means that a test
        // can count on index 0 being the first load. The callback keeps each inset the shelf
        // reports, the latest at the back.
        shelf = new SavedTasksShelf(kSaved, 40, [this](double inset) { insets.push_back(inset); }, window.get());
        ASSERT_TRUE(waitUntil([this] { return asks.size() == 1; }));
    }

    // The server is back: the client's reconnect waits on the fake clock.
    bool reconnect()
    {
        // The server has to be reachable before this is called; the loop only moves the clock on,
        // one step per bounded wait, and gives up with false after 30 steps.
        for (int i = 0; i < 30; ++i) {
            clock.advance(1000);
            if (waitUntil([] { return session().api().socketState() == SocketState::connected; }, 300))
                return true;
        }
        return false;
    }

    std::vector<Envelope> asks;
    std::vector<double> insets;
    std::unique_ptr<QWidget> window;
    SavedTasksShelf* shelf = nullptr;
};

TEST(SavedShelfBand, HeightFollowsTheTextScaleButNeverShrinks)
{
    // From scale 1.0 on, the height grows by 24 for each whole step of scale: 78 + 0.25 * 24 = 84
    // and 78 + 0.5 * 24 = 90. The same line would give 73.2 at 0.8, but the height stays at 78.
    const std::pair<double, double> cases[] = {{0.8, 78}, {1.0, 78}, {1.25, 84}, {1.5, 90}};
    for (const auto& [scale, height] : cases)
        EXPECT_DOUBLE_EQ(savedShelfHeight(scale), height) << scale;
}

TEST_F(SavedTasks, TheBandShowsTheLastLoadStartedAndGoesAtOnceWhenEmpty)
{
    makeShelf();
    EXPECT_EQ(asks[0].saved_items_request().chat_id(), kSaved);
    // A request with no operation set is a plain load of the tasks; saving and finishing set one.
    EXPECT_EQ(asks[0].saved_items_request().operation_case(), SavedItemsRequest::OPERATION_NOT_SET);
    answer(0, tasksAnswer({{1, "Pack"}, {2, "Book the train"}}));
    ASSERT_TRUE(waitUntil([&] { return shelf->tasks().size() == 2; }));
    EXPECT_TRUE(shelf->isVisible());
    // The inset for the messages is the top given to the shelf plus the band's height, 118 here,
    // and the callback must have been told the same number.
    EXPECT_DOUBLE_EQ(shelf->messageInset(), 40 + 78);
    EXPECT_DOUBLE_EQ(insets.back(), 40 + 78);

    // Only "saved-tasks" reloads.
    pushChanged("notes");
    // Both pushes go out before the wait, so if the first one reloaded as well there would be
    // three requests instead of two.
    pushChanged("saved-tasks");
    ASSERT_TRUE(waitUntil([&] { return asks.size() == 2; }));
    // The condition can never hold, so this just runs the event loop for a while and gives an
    // unwanted request the time to show up.
    waitUntil([] { return false; }, 150);
    EXPECT_EQ(asks.size(), 2u);

    // A second load overtakes the first: the answers come back reversed.
    pushChanged("saved-tasks");
    ASSERT_TRUE(waitUntil([&] { return asks.size() == 3; }));
    answer(2, tasksAnswer({{3, "Newest"}}));
    ASSERT_TRUE(waitUntil([&] { return titles() == std::vector<std::string>{"Newest"}; }));
    // This answers the older request after the newer one has been shown. The shelf has to drop it,
    // or the band would go back to an outdated list.
    answer(1, tasksAnswer({{1, "Stale"}}));
    waitUntil([] { return false; }, 150);
    EXPECT_EQ(titles(), std::vector<std::string>{"Newest"});

    // A failed load keeps the list.
    pushChanged("saved-tasks");
    ASSERT_TRUE(waitUntil([&] { return asks.size() == 4; }));
    // An error is not an empty list: the band keeps the tasks it last loaded.
    refuse(3);
    waitUntil([] { return false; }, 150);
    EXPECT_EQ(titles(), std::vector<std::string>{"Newest"});

    pushChanged("saved-tasks");
    ASSERT_TRUE(waitUntil([&] { return asks.size() == 5; }));
    answer(4, tasksAnswer({}));
    ASSERT_TRUE(waitUntil([&] { return shelf->tasks().empty(); }));
    // With no tasks the band is hidden and its height leaves the inset, which falls back to the
    // bare 40.
    EXPECT_FALSE(shelf->isVisible());
    EXPECT_DOUBLE_EQ(shelf->messageInset(), 40);
    EXPECT_DOUBLE_EQ(insets.back(), 40);

    // The scale is set while the band is hidden and has to hold for the next time it is shown: 40
    // + 90 = 130.
    shelf->setTextScale(1.5);
    pushChanged("saved-tasks");
    ASSERT_TRUE(waitUntil([&] { return asks.size() == 6; }));
    answer(5, tasksAnswer({{4, "Scaled"}}));
    ASSERT_TRUE(waitUntil([&] { return shelf->tasks().size() == 1; }));
    EXPECT_DOUBLE_EQ(shelf->messageInset(), 40 + 90);
}

TEST_F(SavedTasks, EveryChangeOfTheConnectionReloads)
{
    makeShelf();
    answer(0, tasksAnswer({{1, "Pack"}}));
    ASSERT_TRUE(waitUntil([&] { return shelf->tasks().size() == 1; }));
    server.dropConnections();
    // Going offline loads too (and fails quietly); coming back loads again.
    ASSERT_TRUE(waitUntil([&] { return session().api().socketState() != SocketState::connected; }));
    ASSERT_TRUE(reconnect());
    // How many requests reach the server depends on how the connection goes, so this is a lower
    // bound, and the answer below goes to the last one, the newest load.
    ASSERT_TRUE(waitUntil([&] { return asks.size() >= 2; }));
    answer(asks.size() - 1, tasksAnswer({{1, "Pack"}, {2, "Back online"}}));
    ASSERT_TRUE(waitUntil([&] { return shelf->tasks().size() == 2; }));
    // The generation counts loads started, not requests received: the first one, the one on going
    // offline and the one on coming back make three.
    EXPECT_GE(shelf->loadGeneration(), 3);
}

TEST_F(SavedTasks, TheFormSavesATrimmedTitleUnderOneIdAndStaysOnFailure)
{
    auto* form = new TaskForm(kSaved, std::nullopt);
    QPointer<ChatSheet> holder = openChatSheet(window.get(), form, {});
    EXPECT_FALSE(form->canSave());
    form->titleField()->lineEdit()->setText(QStringLiteral("    "));
    // setText does not emit textEdited, so the form is told of the edit by hand; the same is
    // needed for the next title.
    Q_EMIT form->titleField()->lineEdit()->textEdited(QStringLiteral("    "));
    EXPECT_FALSE(form->canSave());
    // Spaces alone are no title, so neither canSave nor the button's tap may be there.
    EXPECT_FALSE(form->saveButton()->hasTap());
    form->titleField()->lineEdit()->setText(QStringLiteral("  Pack the bag  "));
    Q_EMIT form->titleField()->lineEdit()->textEdited(QStringLiteral("  Pack the bag  "));
    form->textField()->textEdit()->setPlainText(QStringLiteral("  - thermos\n"));
    EXPECT_TRUE(form->canSave());

    runLogged(form->save(), QStringLiteral("test save"));
    ASSERT_TRUE(waitUntil([&] { return asks.size() == 1; }));
    EXPECT_TRUE(form->saving());
    // The button loses its tap while a save is running, so a second press cannot send the task
    // twice.
    EXPECT_FALSE(form->saveButton()->hasTap());
    const SavedTask& sent = asks[0].saved_items_request().task();
    EXPECT_EQ(sent.title(), "Pack the bag");
    // The title is trimmed, but the text goes out as written, with its leading spaces and line
    // break, since these can carry meaning in a list.
    EXPECT_EQ(sent.text(), "  - thermos\n");
    // The id is chosen by the form before the server has answered, and it is never 0 for a new
    // task here.
    EXPECT_EQ(sent.id(), form->taskId());
    EXPECT_NE(sent.id(), 0u);
    refuse(0);
    ASSERT_TRUE(waitUntil([&] { return !form->saving(); }));
    EXPECT_EQ(appMessenger()->currentText(), appStrings().savedSaveFailed());
    EXPECT_TRUE(holder);
    EXPECT_TRUE(form->saveButton()->hasTap());

    runLogged(form->save(), QStringLiteral("test save again"));
    ASSERT_TRUE(waitUntil([&] { return asks.size() == 2; }));
    // The second attempt must carry the id of the first, so that a save repeated after a failure
    // still names one task and not two.
    EXPECT_EQ(asks[1].saved_items_request().task().id(), sent.id());
    // Any proper response ends the save, even one that lists no tasks; the sheet then closes.
    answer(1, tasksAnswer({}));
    EXPECT_TRUE(waitUntil([&] { return holder.isNull(); }));

    SavedTask existing;
    existing.set_id(4242);
    existing.set_title("Book the train");
    // A form opened on an existing task takes over its id and title, so saving it changes that
    // task.
    TaskForm edit(kSaved, existing);
    EXPECT_EQ(edit.taskId(), 4242u);
    EXPECT_EQ(edit.titleField()->text(), QStringLiteral("Book the train"));
    // Another new form must get an id of its own, or two new tasks would share one.
    TaskForm other(kSaved, std::nullopt);
    EXPECT_NE(other.taskId(), form->taskId());
}

TEST_F(SavedTasks, FinishingOfflineKeepsTheDialogAndSaysSo)
{
    makeShelf();
    answer(0, tasksAnswer({{7, "Pack"}}));
    ASSERT_TRUE(waitUntil([&] { return shelf->tasks().size() == 1; }));
    // The guarded pointer shows later whether the dialog is still there, even if closing it
    // deletes it.
    QPointer<QDialog> dialog = shelf->open(shelf->tasks()[0]);
    ASSERT_TRUE(dialog);
    server.stop();
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    runLogged(shelf->finish(shelf->tasks()[0], dialog), QStringLiteral("test finish"));
    ASSERT_TRUE(waitUntil([&] { return !appMessenger()->currentText().isEmpty(); }));
    // A failed finish uses the same words as a failed save, and the dialog stays open so that the
    // user can try again.
    EXPECT_EQ(appMessenger()->currentText(), appStrings().savedSaveFailed());
    EXPECT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());

    // Online the done action asks the server and closes the dialog.
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(reconnect());
    // Coming back online can reload the shelf, so the finish request has no fixed index. The count
    // is noted here and the request is then looked for by its task id among the later ones.
    const std::size_t before = asks.size();
    runLogged(shelf->finish(shelf->tasks()[0], dialog), QStringLiteral("test finish"));
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(asks.begin() + long(before), asks.end(), [](const Envelope& e) {
            return e.saved_items_request().finish_task_id() == 7;
        });
    }));
    // Answers just the finish request; a reload that came in between stays open and has no part in
    // closing the dialog.
    for (std::size_t i = before; i < asks.size(); ++i)
        if (asks[i].saved_items_request().finish_task_id() == 7)
            answer(i, tasksAnswer({}));
    // The dialog may be deleted or merely hidden when it closes, and either one counts.
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
}

// Record hands the recorder's take to the composer as an attachment; a
// cancelled recording stages nothing.
TEST_F(SavedTasks, RecordStagesTheTakeInTheComposer)
{
    ChatController& chat = open({}, "saved");
    ASSERT_TRUE(loaded());
    QTemporaryDir takes;
    const QString take = takes.path() + QStringLiteral("/walk.m4a");
    QFile file(take);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'a'));
    file.close();

    // The recorder is a replaceable function shared by the buttons, which lets the test hand in a
    // take without a microphone.
    auto& recorder = SavedOptionsButton::recorder();
    std::optional<QString> answer;
    int asked = 0;
    // The function reads the answer when it is called: first it is empty, as after a cancelled
    // recording, and later it holds the path of the file.
    recorder = [&](QWidget*) -> QCoro::Task<std::optional<QString>> {
        ++asked;
        co_return answer;
    };
    auto* button = new SavedOptionsButton(chat, window.get());
    button->choose(SavedOption::recording);
    ASSERT_TRUE(waitUntil([&] { return asked == 1; }));
    // Nothing is expected to be staged, so pending work is run out first; checking at once would
    // pass even if the cancelled take were staged a moment later.
    FakeClock::settle();
    EXPECT_TRUE(chat.staged().empty());

    answer = take;
    button->choose(SavedOption::recording);
    ASSERT_TRUE(waitUntil([&] { return chat.staged().size() == 1; }));
    // The function refers to local variables of this test, so it has to be taken out before they
    // go out of scope.
    recorder = nullptr;
}

// In the shell the chat has no title row of its own: the shell's floating
// title bar lies over it, and the task band starts below that bar.
TEST_F(SavedTasks, TheBandStandsBelowTheShellsFloatingTitleBar)
{
    ChatController& chat = open({}, "saved");
    ASSERT_TRUE(loaded());
    auto* body = new QWidget(window.get());
    // These properties are how the chat screen learns about the bar above it: nothing on top and
    // 56 of clearance, so the band's top edge must be at 56. They are set before the screen is
    // built.
    body->setProperty("shellTopInset", 0.0);
    body->setProperty("shellClearance", 56.0);
    body->setGeometry(window->rect());
    auto* screen = new ChatScreen(chat, body);
    screen->setGeometry(body->rect());
    screen->show();
    body->show();
    // The screen makes the shelf and starts its load itself. The band is hidden without tasks, so
    // its place is checked only after an answer with tasks has made it visible.
    ASSERT_TRUE(waitUntil([this] { return asks.size() == 1; }));
    answer(0, tasksAnswer({{1, "Pack"}, {2, "Book"}}));
    auto* band = screen->findChild<SavedTasksShelf*>();
    ASSERT_NE(band, nullptr);
    ASSERT_TRUE(waitUntil([band] { return band->isVisible(); }));
    EXPECT_EQ(band->geometry().top(), 56);
}

// An open options menu and its button follow a language and a skin switch:
// the entries' words, the tooltip and the menu's colours.
TEST_F(SavedTasks, TheOpenMenuFollowsALanguageAndASkinSwitch)
{
    ChatController& chat = open({}, "saved");
    ASSERT_TRUE(loaded());
    auto* button = new SavedOptionsButton(chat, window.get());
    // The menu is made once and kept through all the switches below, so the checks cover a menu
    // that is already open and not one built anew for each language.
    QMenu* menu = button->makeMenu();
    ASSERT_EQ(menu->actions().size(), 3);
    for (const char* code : {"de", "ru", "en"}) {
        const Locale locale = Locale::parse(QString::fromLatin1(code));
        setLocale(locale);
        // The expected words are looked up for the locale directly, so they do not depend on the
        // switch under test.
        const AppLocalizations strings = lookupAppLocalizations(locale);
        const QStringList expected{strings.savedReminder(), strings.savedTask(), strings.composeRecord()};
        QStringList shown;
        for (const QAction* action : menu->actions())
            shown << action->text();
        EXPECT_EQ(shown, expected) << code;
        EXPECT_EQ(button->toolTip(), strings.savedOptions()) << code;
    }
    // The locale and the skin are shared by the whole program, so both are put back here and at
    // the end; other tests would otherwise run with the ones set last.
    setLocale(std::nullopt);
    const std::shared_ptr<const KestuSkin> before = skinNotifier().valuePtr();
    // Without a transition the new skin is in force at once, so the style sheet can be compared
    // with its final colours right away.
    skinNotifier().setTransitionDuration(0);
    for (const ThemeSpec& spec : {KestuSkin::lightSpec(), KestuSkin::darkSpec()}) {
        skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec, false, true)));
        const KestuSkin& skin = skinNotifier().value();
        EXPECT_TRUE(menu->styleSheet().contains(skin.surface.name(QColor::HexArgb))) << spec.name.toStdString();
        EXPECT_TRUE(menu->styleSheet().contains(skin.text.name(QColor::HexArgb))) << spec.name.toStdString();
    }
    skinNotifier().setValue(before);
}

TEST(SavedOptionsMenu, OpensAboveTheButton)
{
    // The menu keeps the button's left edge and stands 144 + 16 + 6 = 166 above its top, at y 534.
    // The top edge is what counts, not the button's height.
    EXPECT_EQ(savedOptionsMenuAt(QRect(300, 700, 40, 40)), QPoint(300, 700 - 144 - 16 - 6));
}

}  // namespace
}  // namespace kestu::tests
