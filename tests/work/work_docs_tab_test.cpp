// The docs tab against the local server: the page tree with its loops listed
// at the top, a page read and ticked by a second member and the tick reaching
// the first, status writes, links with their history, pushes of other kinds
// left out, and a deleted page closing the reader; pages made in the editor
// (new, inside another, from a template) and boards made by name.
#include <stdexcept>

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_accounts.h"
#include "app/net/api_results.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/screens/work/doc_editor.h"
#include "app/screens/work/doc_reader.h"
#include "app/screens/work/work_doc_views.h"
#include "app/screens/work/work_docs.h"
#include "app/widgets/buttons.h"
#include "app/spaces/doc_templates.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"
#include "devserver/activity.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/local_server.h"
#include "tests/support/lossy_link.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"
#include "tools/screenshot/scene_checks.h"

namespace kestu::tests {
namespace {

// Two clients take part in each test. `ana` is a connection of its own that writes and listens as
// another device would, while the app's global session signs in as whoever the tab is shown to. A
// test normally stores its pages with write(), opens the tab with openAs(), then a page with
// openPage(); what `ana` does after that reaches the tab as a push.
class WorkDocsTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pressable::setAnimationDuration(0);
        server = startLocalServer();
        ASSERT_TRUE(server);
        for (const char* name : {"ana", "bo", "cy"})
            people[name] = devserver::createAccount(
                *server, {QString::fromLatin1(name), QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                          QStringLiteral("%1-secret").arg(QLatin1String(name)), QString::fromLatin1(name), true});
        space = devserver::createChat(server->store(), QStringLiteral("work"), QStringLiteral("Atlas"), people["ana"],
                                      {people["bo"], people["cy"]});
        // The role is given no powers, so it matters here through edit rules that name it as
        // `roles:<id>`. Bo holds it and cy does not, which is how the tests tell a member who may
        // change a page from one who may not.
        writers = devserver::addRole(server->store(), {.spaceId = space, .name = QStringLiteral("Writers")});
        devserver::grantRole(server->store(), writers, people["bo"]);
        // The order matters: the login request needs a transport to travel on, and markHealthy()
        // takes the socket details that only the login's answer carries.
        ana.connect();
        EXPECT_TRUE(await(ana.awaitTransport()));
        ana.markHealthy(await(api::login(ana, QStringLiteral("ana"), QStringLiteral("ana-secret"))).socket);
        window.resize(900, 800);
        // A child widget counts as visible only while its window is shown, and shown() waits for
        // visibility.
        window.show();
    }

    void TearDown() override
    {
        // The window owns the tab, but the tab has to go while the session it works with is still
        // there. Where a test has already deleted it, the QPointer is null and this delete does
        // nothing.
        delete tab.data();
        // Widgets handed to deleteLater() wait for an event loop, and none runs after the test
        // body. Sending those events here destroys them before the session and the server settings
        // are reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Stores a page as ana, whoever the tab is signed in as, and returns the server's version with
    // its id. It waits for the answer, so a page written before openAs() is in the list's first
    // load. A parent of 0 leaves the field unset, which makes a page at the top.
    WorkDoc write(const std::string& title, const std::string& body, std::uint64_t parent = 0,
                  const std::string& kind = "doc")
    {
        WorkDocUpsertRequest asked;
        asked.set_chat_id(space);
        asked.set_kind(kind);
        asked.set_title(title);
        asked.set_body(body);
        if (parent != 0)
            asked.set_parent_id(parent);
        return await(api::upsertWorkDoc(ana, asked));
    }

    // Signs the global session in as `who` and waits until the tab has loaded. `role` is only what
    // the tab is told about the user's place in the space; the server judges by the account's own
    // rights. A second call in one test needs the earlier tab deleted first, since this one merely
    // overwrites the pointer and both would stay in the window.
    void openAs(const char* who, bool boards = false, const char* role = "member")
    {
        await(session().login(QString::fromLatin1(who), QString::fromLatin1(who) + QStringLiteral("-secret")));
        WorkTabInputs in;
        in.chatId = space;
        in.role = QString::fromLatin1(role);
        in.shown = true;
        tab = new WorkDocs(in, boards, {}, &window);
        tab->resize(900, 800);
        tab->show();
        ASSERT_TRUE(waitUntil([&] { return !tab->isLoading(); }));
    }

    // read() is started, not awaited, so the wait below decides when the page is open. It tests
    // openItem() before its id because no item is open while the list shows.
    void openPage(std::uint64_t id)
    {
        runLogged(tab->read(id), QStringLiteral("test: open"));
        ASSERT_TRUE(waitUntil([&] { return tab->openItem() && tab->openItem()->id() == id; }));
    }

    // Ana, an author, opens `parent` and starts a page inside it. No
    // children yet, but one who may create sees the section and its buttons.
    void openSubpageEditor(const WorkDoc& parent)
    {
        openAs("ana", false, "author");
        openPage(parent.id());
        // A missing button fails inside click(), which returns only from click() itself. The
        // callers therefore check the editor again before they use it.
        click(shown(QStringLiteral("docAddSubpage")));
        waitUntil([&] { return tab->editor() != nullptr; });
    }

    // Presses the middle of the widget. A null widget is reported as a failure and not clicked, so
    // a lookup by shown() can be passed straight in.
    static void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // Looks the name up afresh on each poll, because a rebuilt pane replaces its widgets. After
    // the time runs out the result is null if nothing has that name, or the hidden widget if it
    // was found but did not become visible.
    template <class T = QWidget>
    T* shown(const QString& name)
    {
        T* found = nullptr;
        waitUntil([&] {
            found = window.findChild<T*>(name);
            return found && found->isVisible();
        });
        return found;
    }

    // Moved by hand in the tests of the editor's autosave; gone last.
    std::optional<FakeClock> clock;
    TempAppFolder appFolder;  // the session keeps its secrets here, apart from other runs
    // Declared before `ana` and `window`, so it is destroyed after them: members go in reverse
    // order, and the clients still have a server while they close.
    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> people;
    ApiService ana;
    QWidget window;
    // The window is the owner. The QPointer turns null when the tab is deleted, so a test may
    // delete it early without upsetting TearDown().
    QPointer<WorkDocs> tab;
    std::uint64_t space = 0;
    std::uint64_t writers = 0;
};

TEST_F(WorkDocsTabTest, ThePageTreeListsLoopsAtTheTopAndCollapses)
{
    const WorkDoc top = write("Top", "");
    const WorkDoc child = write("Child", "", top.id());
    const WorkDoc ping = write("Ping", "");
    // Pong goes under Ping through the server. The other half of the loop is written straight into
    // the table, because the server refuses a move that places a page under its own child.
    const WorkDoc pong = write("Pong", "", ping.id());
    // An old import left the pair pointing at each other.
    server->store().run(QStringLiteral("UPDATE work_docs SET parent_id = ? WHERE id = ?"),
                        {qint64(pong.id()), qint64(ping.id())});
    write("A board", "{}", 0, "canvas");
    openAs("cy");
    const auto rows = tab->rows();
    ASSERT_EQ(rows.size(), 4u);  // the board is not a page
    // Gives the row's indent, or -1 when the page is not listed. It asks for rows() each time, so
    // it can be used again after a toggle.
    const auto depthOf = [&](std::uint64_t id) {
        for (const auto& [row, depth] : tab->rows())
            if (row == id)
                return depth;
        return -1;
    };
    // Neither page of the loop has a top-level page above it, so a walk down from the roots would
    // not meet them. Both are expected at depth 0, with Pong beside Ping and not below it.
    EXPECT_EQ(depthOf(ping.id()), 0);
    EXPECT_EQ(depthOf(pong.id()), 0);
    EXPECT_EQ(depthOf(child.id()), 1);
    tab->toggle(top.id());
    // Collapsing takes the children out of rows() altogether, it does not just hide their widgets.
    EXPECT_EQ(depthOf(child.id()), -1);
    tab->toggle(top.id());
    EXPECT_EQ(depthOf(child.id()), 1);
}

// A push makes again only the row it touches: the other rows keep their
// widgets, moved to their new places; a long list makes only the rows in view.
TEST_F(WorkDocsTabTest, APushChangesOnlyTheRowsItTouches)
{
    // Sixty rows are far more than a tab 800 pixels high can show, which the bounds on
    // listRowsMade() below depend on.
    std::vector<WorkDoc> pages;
    for (int i = 0; i < 60; ++i)
        pages.push_back(write("Page " + std::to_string(i), ""));
    openAs("cy");
    ASSERT_EQ(tab->items().size(), 60u);
    const int made = tab->listRowsMade();
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 60);  // the rows far below the view are not made
    const auto rowOf = [&](const WorkDoc& page) {
        return window.findChild<QWidget*>(QStringLiteral("docRow-") + QString::number(page.id()));
    };
    // The newest page is at the top; an older one, edited, comes above it.
    QPointer<QWidget> top = rowOf(pages.back());
    ASSERT_NE(top, nullptr);
    // Kept as the height of the first place in the list: the edited page must land exactly here,
    // and the page that was here must move below it.
    const int topY = top->y();
    WorkDocUpsertRequest edited;
    // With the newest first, page 59 is row 0 and page 55 is row 4. The edit lifts 55 to row 0 and
    // moves 59 to 56 down by one, so five rows change place while only one changes its content.
    edited.set_id(pages[55].id());
    edited.set_chat_id(space);
    edited.set_kind("doc");
    edited.set_title("Page 55 edited");
    await(api::upsertWorkDoc(ana, edited));
    ASSERT_TRUE(waitUntil([&] { return tab->items().front().id() == pages[55].id(); }));
    // The count grows by one for the edited page alone. Making the four shifted rows again as well
    // would give `made + 5`.
    EXPECT_EQ(tab->listRowsMade(), made + 1);
    // The QPointer shows that the old top row was not destroyed, and the lookup by name after it
    // shows that the same widget still stands for the page.
    ASSERT_TRUE(top);
    EXPECT_EQ(rowOf(pages.back()), top.data());
    EXPECT_GT(top->y(), topY);
    ASSERT_NE(rowOf(pages[55]), nullptr);
    EXPECT_EQ(rowOf(pages[55])->y(), topY);
    EXPECT_EQ(tab->rows().front().first, pages[55].id());
}

TEST_F(WorkDocsTabTest, AToggledChevronTurnsItsQuarterOverAHundredAndFiftyMilliseconds)
{
    // Put in place before the tab exists, so that the turn is driven by advance() and not by real
    // time.
    clock.emplace();
    const WorkDoc top = write("Top", "");
    write("Child", "", top.id());
    openAs("cy");
    const auto turn = [&] {
        // The list shown; the one before it goes on a later turn.
        for (QWidget* row : window.findChildren<QWidget*>(QStringLiteral("docRow-%1").arg(top.id())))
            if (row->isVisible())
                return row->property("chevronTurn").toDouble();
        // Stands for no visible row. It matches none of the expected angles (0, about -45, -90),
        // so a missing row fails the check instead of passing as an unturned chevron.
        return 1.0;
    };
    EXPECT_EQ(turn(), 0.0);
    tab->toggle(top.id());
    // The toggle has started the turn, but the clock has not moved, so the chevron must still be
    // at its starting angle.
    EXPECT_EQ(turn(), 0.0);
    clock->advance(75);
    // 75 of 150 ms is half the way, so about half of -90. The margin accepts -53 to -37, since the
    // angle shown is that of the last frame and not of the exact moment.
    EXPECT_NEAR(turn(), -45.0, 8.0);
    clock->advance(75 + 16);  // the first frame after 150 ms
    EXPECT_EQ(turn(), -90.0);
    tab->toggle(top.id());  // and back
    // The turn back takes as long as the turn out, and again needs one more frame of 16 ms to come
    // to rest at exactly 0.
    clock->advance(150 + 16);
    EXPECT_EQ(turn(), 0.0);
}

TEST_F(WorkDocsTabTest, APageIsReadAndTickedByASecondMemberAndTheTickReachesTheFirst)
{
    std::vector<WorkDocUpdated> anaHeard;
    const Subscription listening = ana.workDocUpdates.listen([&](const WorkDocUpdated& push) { anaHeard.push_back(push); });
    const WorkDoc page = write("Plan", "- [ ] rope\n- [ ] map");
    // The empty strings leave the rules for seeing and opening unset; only the rule for editing
    // names bo's role. Without it, editing is the creator's alone and mayChange() below would be
    // false.
    await(api::setWorkVisibility(ana, space, QStringLiteral("doc"), page.id(), {}, {},
                                 QStringLiteral("roles:%1").arg(writers)));
    openAs("bo");
    openPage(page.id());
    ASSERT_TRUE(tab->mayChange(*tab->openItem()));
    // A tick hands over the whole new body, not the box that changed. The next line looks without
    // waiting, so the tab must show the new body before the server has answered.
    runLogged(tab->tick(*tab->openItem(), QStringLiteral("- [x] rope\n- [ ] map")), QStringLiteral("test: tick"));
    EXPECT_EQ(tab->openItem()->body(), "- [x] rope\n- [ ] map");  // at once
    // Ana also hears pushes for her own write and for the rule, so the wait is for a push with the
    // ticked body and not just for any push.
    ASSERT_TRUE(waitUntil([&] {
        return !anaHeard.empty() && anaHeard.back().doc().body() == "- [x] rope\n- [ ] map";
    }));
    EXPECT_EQ(anaHeard.back().doc().updated_by().id(), people["bo"]);
    runLogged(tab->setStatus(*tab->openItem(), QStringLiteral("review")), QStringLiteral("test: status"));
    ASSERT_TRUE(waitUntil([&] { return tab->openItem()->status() == "review"; }));
    // Asked through ana's client, so this is what the server stored and not what bo's tab shows.
    EXPECT_EQ(await(api::workDocs(ana, space, page.id())).at(0).status(), "review");
}

// The open page's pane stays while the page does: pushes of other pages, a
// status write and a language switch keep its reader, its scroll and the
// spoilers the user uncovered; leaving and reading it again comes back to
// where it was; only a changed text covers the spoilers again.
TEST_F(WorkDocsTabTest, TheReaderPaneKeepsItsScrollAndUncoveredSpoilers)
{
    // The spoiler is the first run of the first block, which is where the clicks below aim. The
    // lines after it only make the page tall enough to scroll.
    std::string body = "||hidden plan|| first\n\n";
    for (int i = 0; i < 200; ++i)
        body += "Line " + std::to_string(i) + " of a page longer than three screens\n\n";
    const WorkDoc page = write("Long", body);
    openAs("ana", false, "author");
    openPage(page.id());
    // Finds the reader that is there now. Comparing it with the QPointer kept below tells a pane
    // that stayed from one that was rebuilt with the same look.
    const auto readerNow = [&] { return tab->findChild<DocReader*>(QStringLiteral("docReader")); };
    QPointer<DocReader> reader = readerNow();
    ASSERT_NE(reader, nullptr);
    // The climb follows how a scroll area nests its content: the reader's parent is the scrolled
    // widget, then comes the viewport, then the area itself. Another layer around the reader makes
    // the cast give null.
    auto* scroll = qobject_cast<QScrollArea*>(reader->parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    // The page gets its full height only once it is laid out; until then the bar's maximum is too
    // small to set a position by.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 3 * scroll->viewport()->height(); }));
    QTest::mouseClick(reader, Qt::LeftButton, {}, reader->pointOfRun(0, 0)->toPoint());
    ASSERT_EQ(reader->shownTextOf(0), QStringLiteral("hidden plan first"));
    // The middle is chosen because a pane that jumps to the top or to the end would both show. The
    // spoiler is clicked before this, while the first block is still in view.
    bar->setValue(bar->maximum() / 2);
    const int at = bar->value();
    ASSERT_GT(at, 0);
    // Holds for one moment: same widget, same scroll, spoiler still open. The ASSERT leaves only
    // the lambda, and does so before a reader that is gone would be used.
    const auto unchanged = [&] {
        EXPECT_EQ(readerNow(), reader.data());
        ASSERT_TRUE(reader);
        EXPECT_EQ(bar->value(), at);
        EXPECT_EQ(reader->shownTextOf(0), QStringLiteral("hidden plan first"));
    };

    write("Another", "x");
    // The second item in the list shows that the push of the other page has arrived; checking
    // earlier would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return tab->items().size() == 2; }));
    unchanged();
    setLocale(Locale{"de", {}, {}});
    unchanged();
    setLocale(std::nullopt);
    unchanged();
    runLogged(tab->setStatus(*tab->openItem(), QStringLiteral("review")), QStringLiteral("test: status"));
    ASSERT_TRUE(waitUntil([&] { return tab->openItem()->status() == "review"; }));
    unchanged();

    // Read again after the list, the page comes back where it was left.
    tab->showList();
    // Reading the page again may build a new pane, so both the reader and its scroll bar are
    // looked up anew instead of using the earlier pointers.
    openPage(page.id());
    reader = readerNow();
    ASSERT_NE(reader, nullptr);
    bar = qobject_cast<QScrollArea*>(reader->parentWidget()->parentWidget()->parentWidget())->verticalScrollBar();
    // The position can be restored only when the page is tall enough again, so this waits instead
    // of comparing at once.
    EXPECT_TRUE(waitUntil([&] { return bar->value() == at; }));

    // A changed text covers the spoiler again.
    QTest::mouseClick(reader, Qt::LeftButton, {}, reader->pointOfRun(0, 0)->toPoint());
    ASSERT_EQ(reader->shownTextOf(0), QStringLiteral("hidden plan first"));
    WorkDocUpsertRequest changed;
    changed.set_id(page.id());
    changed.set_chat_id(space);
    changed.set_kind("doc");
    changed.set_title("Long");
    // Only the first paragraph differs: find() gives the position of the first blank line, and
    // adding 2 skips its two newlines, so the rest of the body follows unchanged.
    changed.set_body("||hidden plan|| second\n\n" + body.substr(body.find("\n\n") + 2));
    await(api::upsertWorkDoc(ana, changed));
    ASSERT_TRUE(waitUntil([&] { return reader && reader->text().contains(QStringLiteral("second")); }));
    // A new text goes into the reader that is already there. Only the uncovered state is lost, as
    // the next check shows.
    EXPECT_EQ(readerNow(), reader.data());
    EXPECT_NE(reader->shownTextOf(0), QStringLiteral("hidden plan second"));
}

TEST_F(WorkDocsTabTest, ARefusedTickKeepsTheTickShown)
{
    const WorkDoc page = write("Plan", "- [ ] rope");
    openAs("cy");
    openPage(page.id());
    // No edit rule is set, so editing is the creator's, and cy did not write this page.
    EXPECT_FALSE(tab->mayChange(*tab->openItem()));
    // Forged all the same: the server refuses, the box stays ticked here.
    runLogged(tab->tick(*tab->openItem(), QStringLiteral("- [x] rope")), QStringLiteral("test: tick"));
    // A refusal changes nothing that could be waited for, so this gives the answer a fixed time to
    // arrive before checking that it did not undo the tick.
    QTest::qWait(200);
    EXPECT_EQ(tab->openItem()->body(), "- [x] rope");
    // The two sides differ on purpose: the tab keeps `[x]` while the server still holds `[ ]`.
    EXPECT_EQ(await(api::workDocs(ana, space, page.id())).at(0).body(), "- [ ] rope");
}

TEST_F(WorkDocsTabTest, LinksKeepAHistoryAndBreadcrumbsLeadUp)
{
    const WorkDoc handbook = write("Handbook", "");
    const WorkDoc roadmap = write("Roadmap", "", handbook.id());
    const WorkDoc spring = write("Spring", "", roadmap.id());
    openAs("cy");
    openPage(spring.id());
    // The trail holds the pages above the open one, outermost first, and not the page itself:
    // Handbook, then Roadmap.
    ASSERT_EQ(tab->trail().size(), 2u);
    EXPECT_EQ(tab->trail()[0]->id(), handbook.id());
    // A link to itself does nothing; a link elsewhere remembers where it came from.
    runLogged(tab->read(spring.id(), false, true), QStringLiteral("test: self link"));
    EXPECT_TRUE(tab->history().empty());
    runLogged(tab->read(handbook.id(), false, true), QStringLiteral("test: link"));
    ASSERT_TRUE(waitUntil([&] { return tab->openItem()->id() == handbook.id(); }));
    // What is remembered is the page that was left, not the one arrived at.
    EXPECT_EQ(tab->history(), (std::vector<std::uint64_t>{spring.id()}));
    tab->goBack();
    ASSERT_TRUE(waitUntil([&] { return tab->openItem()->id() == spring.id(); }));
    // Going back takes the entry out and does not add Handbook in its place; otherwise the next
    // step back would return there and not go up to the parent.
    EXPECT_TRUE(tab->history().empty());
    // Back without history goes to the parent.
    tab->goBack();
    ASSERT_TRUE(waitUntil([&] { return tab->openItem()->id() == roadmap.id(); }));
}

TEST_F(WorkDocsTabTest, ADeletedOpenPageClosesTheReaderAndOtherKindsStayOut)
{
    const WorkDoc page = write("Gone soon", "x");
    openAs("cy");
    openPage(page.id());
    write("Board", "{}", 0, "canvas");
    // The board must not appear, and nothing signals that it was left out, so the push gets a
    // fixed time to arrive before the count is checked.
    QTest::qWait(100);
    EXPECT_EQ(tab->items().size(), 1u);
    await(api::deleteWorkDoc(ana, space, page.id()));
    // The open item is emptied by the push of the deletion; nobody touched the tab.
    ASSERT_TRUE(waitUntil([&] { return !tab->openItem(); }));
    EXPECT_TRUE(tab->items().empty());
}

// Deleted on another device while changed, unsaved, in the editor here: the
// editor closes without writing the page again, and says why.
TEST_F(WorkDocsTabTest, APageDeletedElsewhereWhileEditedClosesItsEditorUnwrittenWithANotice)
{
    // With the clock standing still the autosave cannot run by itself, so the change is certain to
    // be unsaved when the deletion arrives.
    clock.emplace();
    installAppMessenger(&window);
    const WorkDoc page = write("Notes", "first line");
    openAs("ana", false, "author");
    openPage(page.id());
    tab->edit();
    ASSERT_TRUE(waitUntil([&] { return tab->editor() != nullptr; }));
    tab->editor()->titleField()->setPlainText(QStringLiteral("Notes, changed"));
    ASSERT_EQ(tab->editor()->saveState(), DocSaveState::dirty);
    // Used here only to count what reaches the server. It is made after the page was written, so
    // that write is not part of the count.
    LossyLink link(*server);
    await(api::deleteWorkDoc(ana, space, page.id()));
    ASSERT_TRUE(waitUntil([&] { return !tab->isEditing() && !tab->editor(); }));
    EXPECT_EQ(appMessenger()->currentText(), appStrings().docPageDeletedElsewhere());
    // Moves past a whole autosave delay, so a timer that outlived the editor would run now and its
    // write would show in the count below.
    clock->advance(kDocAutosaveMs);
    // Anything the editor sent as it went is at the server before this answer.
    await(session().api().ping());
    EXPECT_EQ(link.arrived(Envelope::kWorkDocUpsertRequest), 0);
}

// The first write of a new page is stored, then its reply is lost with the
// connection: the next write names the same page, so one page is stored.
TEST_F(WorkDocsTabTest, ANewPageWhoseFirstReplyIsLostIsStoredOnce)
{
    clock.emplace();
    const WorkDoc handbook = write("Handbook", "");
    openSubpageEditor(handbook);
    DocEditor* editor = tab->editor();
    ASSERT_NE(editor, nullptr);
    LossyLink link(*server);
    // The server handles the write and stores the page, but the connection is cut before the
    // answer leaves. The editor can only see a failure, though the page exists.
    link.cutBeforeReplyTo(Envelope::kWorkDocUpsertRequest);
    editor->titleField()->setPlainText(QStringLiteral("Onboarding"));
    clock->advance(kDocAutosaveMs);
    ASSERT_TRUE(waitUntil([&] { return editor->saveState() == DocSaveState::failed; }));
    // Back online (the reconnection waits on the clock).
    for (int i = 0; i < 40 && session().api().socketState() != SocketState::connected; ++i) {
        // Each round moves the clock half a second and gives the real socket a short time to
        // connect. Forty rounds cover 20 seconds of the clock's time before the test gives up.
        clock->advance(500);
        waitUntil([] { return session().api().socketState() == SocketState::connected; }, 200);
    }
    ASSERT_EQ(session().api().socketState(), SocketState::connected);
    editor->titleField()->setPlainText(QStringLiteral("Onboarding, day one"));
    clock->advance(kDocAutosaveMs);
    ASSERT_TRUE(waitUntil([&] { return editor->saveState() == DocSaveState::saved; }));
    // Both writes arrived, the one without an answer and the later one. The single row below
    // therefore means that the second changed the page and did not create another.
    EXPECT_EQ(link.arrived(Envelope::kWorkDocUpsertRequest), 2);
    EXPECT_EQ(server->store()
                  .value(QStringLiteral("SELECT COUNT(*) FROM work_docs WHERE parent_id = ?"), {qint64(handbook.id())})
                  .toInt(),
              1);
    // The stored title is the later one, so the second write took effect and was not dropped as a
    // repeat.
    EXPECT_EQ(server->store()
                  .value(QStringLiteral("SELECT title FROM work_docs WHERE parent_id = ?"), {qint64(handbook.id())})
                  .toString(),
              QStringLiteral("Onboarding, day one"));
}

TEST_F(WorkDocsTabTest, BoardsOpenInTheirRegisteredViewWithNewerVersions)
{
    const WorkDoc board = write("Board", R"({"v":1,"items":[]})", 0, "canvas");
    // With `boards` set the tab lists boards and presentations in place of pages.
    openAs("ana", true);
    ASSERT_EQ(tab->items().size(), 1u);
    openPage(board.id());
    ASSERT_TRUE(waitUntil([&] { return tab->openView() != nullptr; }));
    WorkDocView* view = tab->openView();
    EXPECT_EQ(view->docId(), board.id());
    WorkDocUpsertRequest renamed;
    renamed.set_id(board.id());
    renamed.set_chat_id(space);
    renamed.set_kind("canvas");
    renamed.set_title("Board 2");
    renamed.set_body(R"({"v":1,"items":[]})");
    await(api::upsertWorkDoc(ana, renamed));
    ASSERT_TRUE(waitUntil([&] { return tab->openItem()->title() == "Board 2"; }));
    EXPECT_EQ(tab->openView(), view);  // the same view took the newer version
    tab->showList();
    EXPECT_FALSE(tab->openItem());
}

// A view that keeps what the tab told it, in order.
class RightsRecordingView : public WorkDocView {
public:
    RightsRecordingView(const WorkDocViewInputs& inputs, QWidget* parent, std::vector<bool>& told)
        : WorkDocView(parent), _id(inputs.doc.id()), _told(told)
    {
        // The right given at opening is the first entry. setMayEdit() relies on it, since back()
        // on an empty vector is undefined.
        _told.push_back(inputs.mayEdit);
    }
    std::uint64_t docId() const override { return _id; }
    void takeDoc(const WorkDoc&) override {}
    void setActive(bool) override {}
    void setMayEdit(bool mayEdit) override
    {
        // Repeats of the same right are not noted, so each entry is a change and the test can wait
        // for exact sizes, however often the tab reports the right.
        if (_told.back() != mayEdit)
            _told.push_back(mayEdit);
    }

private:
    std::uint64_t _id;
    // Refers to the vector of the test that registered the view, so the test can read what was
    // told without holding the view.
    std::vector<bool>& _told;
};

// An open board hears whether the user may still change it: a rule taken
// away, then given back, and a body that went.
TEST_F(WorkDocsTabTest, AnOpenBoardFollowsTheRightToEditIt)
{
    std::vector<bool> told;
    // Makers are kept outside the fixture and outlast a test, and this one refers to the local
    // `told`. That is why it is taken out again on the last line.
    setWorkDocView(WorkDocKind::canvas, [&told](const WorkDocViewInputs& inputs, QWidget* parent) -> WorkDocView* {
        return new RightsRecordingView(inputs, parent, told);
    });
    const WorkDoc board = write("Board", R"({"v":1,"items":[]})", 0, "canvas");
    const auto editBy = [&](const QString& rule) {
        await(api::setWorkVisibility(ana, space, QStringLiteral("doc"), board.id(), {}, {}, rule));
    };
    // Set before bo opens the board, so that he starts with the right to edit and the record
    // begins with true.
    editBy(QStringLiteral("roles:%1").arg(writers));
    openAs("bo", true);
    openPage(board.id());
    ASSERT_TRUE(waitUntil([&] { return tab->openView() != nullptr; }));
    EXPECT_EQ(told, (std::vector<bool>{true}));
    // The board's creator is ana, so this rule takes the right from bo while he has the board
    // open.
    editBy(QStringLiteral("creator"));
    ASSERT_TRUE(waitUntil([&] { return told.size() == 2; }));
    EXPECT_FALSE(told.back());
    editBy(QStringLiteral("all"));
    // The record now reads true, false, true: the right at opening, the loss, and its return under
    // the rule `all`.
    ASSERT_TRUE(waitUntil([&] { return told.size() == 3; }));
    EXPECT_TRUE(told.back());
    setWorkDocView(WorkDocKind::canvas, {});
}

TEST_F(WorkDocsTabTest, ATemplatePageWrittenHereIsTickedByASecondMember)
{
    clock.emplace();
    openAs("ana", false, "author");
    click(shown(QStringLiteral("docsFromTemplate")));
    // Takes the first row of the picker; the title check below expects that row to be the meeting
    // template.
    click(shown(QStringLiteral("pickRow-0")));
    ASSERT_TRUE(waitUntil([&] { return tab->editor() != nullptr; }));
    const auto [title, detail] = docTemplateWords(QStringLiteral("meeting"), false);
    EXPECT_EQ(tab->editor()->titleField()->toPlainText(), title);
    // Nothing was typed. A page made from a template counts as something to save, so one autosave
    // delay is enough to store it.
    clock->advance(kDocAutosaveMs);
    ASSERT_TRUE(waitUntil([&] { return tab->editor()->saveState() == DocSaveState::saved; }));
    // The id is known only after the first save, which is why it is read after the wait.
    const std::uint64_t id = tab->editor()->storedId();
    const WorkDoc stored = await(api::workDocs(ana, space, id)).at(0);
    EXPECT_EQ(QString::fromStdString(stored.title()), title);
    EXPECT_EQ(QString::fromStdString(stored.body()), docTemplateBody(QStringLiteral("meeting"), false));
    await(api::setWorkVisibility(ana, space, QStringLiteral("doc"), id, {}, {},
                                 QStringLiteral("roles:%1").arg(writers)));
    click(tab->editor()->findChild<QWidget*>(QStringLiteral("docEditorBack")));
    ASSERT_TRUE(waitUntil([&] { return !tab->isEditing() && tab->openItem() && tab->openItem()->id() == id; }));

    // A second member ticks the first box; the reader here shows it.
    ApiService bo;
    bo.connect();
    ASSERT_TRUE(await(bo.awaitTransport()));
    bo.markHealthy(await(api::login(bo, QStringLiteral("bo"), QStringLiteral("bo-secret"))).socket);
    WorkDocUpsertRequest tick;
    tick.set_id(id);
    tick.set_chat_id(space);
    tick.set_kind("doc");
    tick.set_title(stored.title());
    // replace() changes each `- [ ]` of the body to `- [x]`, while the wait below is content with
    // a single ticked box.
    tick.set_body(QString::fromStdString(stored.body()).replace(QStringLiteral("- [ ]"), QStringLiteral("- [x]")).toStdString());
    await(api::upsertWorkDoc(bo, tick));
    ASSERT_TRUE(waitUntil([&] { return tab->openItem()->body().find("- [x]") != std::string::npos; }));
    EXPECT_EQ(tab->openItem()->updated_by().id(), people["bo"]);
}

TEST_F(WorkDocsTabTest, APageInsideIsMadeInTheEditorAndOpensOnceStored)
{
    clock.emplace();
    const WorkDoc handbook = write("Handbook", "");
    openSubpageEditor(handbook);
    ASSERT_NE(tab->editor(), nullptr);
    // The new page has no stored version yet, so there is no open item although the editor is
    // showing.
    EXPECT_FALSE(tab->openItem());
    tab->editor()->titleField()->setPlainText(QStringLiteral("Onboarding"));
    clock->advance(kDocAutosaveMs);
    ASSERT_TRUE(waitUntil([&] { return tab->editor()->saveState() == DocSaveState::saved; }));
    // The first save gives the page its item, with Handbook as parent, while the editor stays
    // open.
    ASSERT_TRUE(tab->openItem());
    EXPECT_EQ(tab->openItem()->parent_id(), handbook.id());
    EXPECT_EQ(tab->openItem()->title(), "Onboarding");
    // A push of the page while editing leaves the editor as it is.
    DocEditor* editor = tab->editor();
    // The two items are Handbook and the new page. Waiting for them makes sure the list has taken
    // the page in before the editor is compared.
    ASSERT_TRUE(waitUntil([&] { return tab->items().size() == 2; }));
    EXPECT_EQ(tab->editor(), editor);
    click(editor->findChild<QWidget*>(QStringLiteral("docEditorBack")));
    ASSERT_TRUE(waitUntil([&] { return !tab->isEditing(); }));
    ASSERT_TRUE(shown(QStringLiteral("docReaderPane")));
    ASSERT_EQ(tab->trail().size(), 1u);
    EXPECT_EQ(tab->trail()[0]->id(), handbook.id());
}

TEST_F(WorkDocsTabTest, OnlyThoseWhoMayCreateOrChangeSeeTheButtons)
{
    const WorkDoc page = write("Plan", "text");
    await(api::setWorkVisibility(ana, space, QStringLiteral("doc"), page.id(), {}, {},
                                 QStringLiteral("roles:%1").arg(writers)));
    openAs("cy");
    // Looked up directly, because shown() would use up its whole waiting time on a button that is
    // meant to be missing.
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("docsNewPage")), nullptr);
    openPage(page.id());
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("docEdit")), nullptr);
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("docAddSubpage")), nullptr);
    // The first tab has to go before the second opens. Both would otherwise be children of the
    // window, and a lookup by name could find a widget of cy's tab.
    delete tab.data();
    openAs("bo");
    openPage(page.id());
    click(shown(QStringLiteral("docEdit")));
    ASSERT_TRUE(waitUntil([&] { return tab->editor() != nullptr; }));
    EXPECT_EQ(tab->editor()->titleField()->toPlainText(), QStringLiteral("Plan"));
    // Deleted elsewhere: the editor closes and the list shows without it.
    await(api::deleteWorkDoc(ana, space, page.id()));
    ASSERT_TRUE(waitUntil([&] { return !tab->isEditing() && !tab->openItem(); }));
    EXPECT_TRUE(tab->items().empty());
}

TEST_F(WorkDocsTabTest, BoardsAreMadeByNameAndABlankNameMakesNothing)
{
    openAs("ana", true, "author");
    runLogged(tab->createBoardItem(QStringLiteral("canvas"), QStringLiteral("   ")), QStringLiteral("test: blank"));
    QTest::qWait(100);
    // Asked of the server, so the blank name is shown to have stored nothing, not merely to have
    // listed nothing.
    EXPECT_TRUE(await(api::workDocs(ana, space)).empty());
    click(shown(QStringLiteral("docsNewCanvas")));
    auto* field = shown<InsetField>(QStringLiteral("boardNameField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Canvas"));
    // The suggested name is accepted as it stands, so the new board is titled `Canvas`.
    click(shown(QStringLiteral("save")));
    ASSERT_TRUE(waitUntil([&] { return tab->openView() != nullptr; }));
    EXPECT_EQ(tab->openItem()->kind(), "canvas");
    EXPECT_EQ(tab->openItem()->title(), "Canvas");
    EXPECT_EQ(tab->openItem()->body(), R"({"v":1,"items":[]})");
    tab->showList();
    runLogged(tab->createBoardItem(QStringLiteral("presentation"), QStringLiteral(" Deck ")),
              QStringLiteral("test: deck"));
    ASSERT_TRUE(waitUntil([&] { return tab->openItem() && tab->openItem()->kind() == "presentation"; }));
    // The spaces around the name are cut: ` Deck ` is stored as `Deck`. The blank name above, cut
    // the same way, leaves nothing to create.
    EXPECT_EQ(tab->openItem()->title(), "Deck");
    EXPECT_EQ(tab->openItem()->body(), R"({"v":1,"slides":[]})");
    ASSERT_TRUE(waitUntil([&] { return tab->items().size() == 2; }));
}

// The board list speaks the language in use: each row's kind, and the
// buttons that make or bring in a presentation.
TEST_F(WorkDocsTabTest, TheBoardListSpeaksTheLanguageInUse)
{
    // An import that brings nothing. This test reads the button's label and does not press it.
    setWorkPresentationImport([](QWidget*, std::uint64_t) -> QCoro::Task<std::optional<WorkDoc>> { co_return std::nullopt; });
    write("Sketch", R"({"v":1,"items":[]})", 0, "canvas");
    write("Deck", R"({"v":1,"slides":[]})", 0, "presentation");
    struct Case {
        const char* language;
        const char* canvas;
        const char* presentation;
        const char* newPresentation;
        const char* import;
    };
    const Case cases[] = {
        {"en", "Canvas", "Presentation", "New presentation", "Import"},
        {"ar", "لوحة رسم", "عرض تقديمي", "عرض تقديمي جديد", "استيراد"},
        {"ja", "キャンバス", "プレゼンテーション", "新しいプレゼンテーション", "インポート"},
        {"ru", "Холст", "Презентация", "Новая презентация", "Импорт"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before the tab opens, so that the whole list is built in this language.
        setLocale(Locale{c.language, {}, {}});
        openAs("ana", true, "author");
        ASSERT_EQ(tab->items().size(), 2u);
        auto* make = shown<PanelButton>(QStringLiteral("docsNewPresentation"));
        auto* import = shown<PanelButton>(QStringLiteral("docsImport"));
        ASSERT_NE(make, nullptr);
        ASSERT_NE(import, nullptr);
        EXPECT_EQ(make->label(), QString::fromUtf8(c.newPresentation));
        EXPECT_EQ(import->label(), QString::fromUtf8(c.import));
        QStringList kinds;
        // A row's second line may be drawn in runs of one direction each.
        for (const screenshot::DrawnText& t : screenshot::drawnTexts(tab)) {
            for (const char* kind : {c.canvas, c.presentation})
                if (t.text.contains(QString::fromUtf8(kind)) && !t.text.contains(make->label()))
                    kinds << QString::fromUtf8(kind);
            if (QLatin1String(c.language) != QLatin1String("en"))
                for (const char* english : {"Canvas", "Presentation", "Import"})
                    EXPECT_FALSE(t.text.contains(QLatin1String(english), Qt::CaseInsensitive)) << t.text.toStdString();
        }
        // A kind can be found in more than one drawn text, and the order depends on the painting.
        // Without repeats and sorted, the list shows only whether both kinds appear.
        kinds.removeDuplicates();
        kinds.sort();
        QStringList wanted{QString::fromUtf8(c.canvas), QString::fromUtf8(c.presentation)};
        wanted.sort();
        EXPECT_EQ(kinds, wanted);
        delete tab.data();
    }
    // The locale is shared by the whole process, so it is put back for the tests that follow.
    setLocale(std::nullopt);
    setWorkPresentationImport({});
}

// The board list's two notices speak the language in use: a presentation
// that could not be brought in, and an item the server made of another kind
// than asked (a server too old to know it).
TEST_F(WorkDocsTabTest, TheBoardListsNoticesSpeakTheLanguageInUse)
{
    installAppMessenger(&window);
    bool failing = true;
    // One import serves both cases: `failing` is held by reference, so the loop below switches the
    // outcome without registering it again.
    setWorkPresentationImport([&failing](QWidget*, std::uint64_t) -> QCoro::Task<std::optional<WorkDoc>> {
        if (failing)
            throw std::runtime_error("unreadable file");
        WorkDoc other;
        other.set_id(4242);
        // A page is not something the board list can open, so this result stands for a server that
        // answered with another kind than the one asked for.
        other.set_kind("doc");
        co_return other;
    });
    struct Case {
        const char* language;
        const char* failed;
        const char* tooOld;
    };
    const Case cases[] = {
        {"en", "Could not import presentation", "Update the workspace server to open this item"},
        {"ru", "Не удалось импортировать презентацию", "Обновите сервер рабочего пространства, чтобы открыть этот элемент"},
        {"ar", "تعذّر استيراد العرض التقديمي", "حدّث خادم مساحة العمل لفتح هذا العنصر"},
        {"ja", "プレゼンテーションをインポートできませんでした", "この項目を開くにはワークスペースのサーバーを更新してください"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        setLocale(Locale{c.language, {}, {}});
        openAs("ana", true, "author");
        for (const bool fails : {true, false}) {
            failing = fails;
            const QString wanted = QString::fromUtf8(fails ? c.failed : c.tooOld);
            // The same button is pressed twice in each language, first with an import that throws
            // and then with one that returns the wrong kind.
            click(shown<PanelButton>(QStringLiteral("docsImport")));
            ASSERT_TRUE(waitUntil([&] { return appMessenger()->currentText() == wanted; }))
                << appMessenger()->currentText().toStdString();
            // Takes the notice away, so the next wait is met by a new notice and not by one still
            // on show.
            appMessenger()->hideCurrentSnackBar();
        }
        delete tab.data();
    }
    setLocale(std::nullopt);
    // The import refers to the local `failing`, so it must not stay registered after the test
    // returns.
    setWorkPresentationImport({});
}

}  // namespace
}  // namespace kestu::tests
