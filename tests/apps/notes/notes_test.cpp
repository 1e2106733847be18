// Notes: how a note's title and time read, what a stored list makes of bad
// input, the merge of this device's changes onto a pulled list, and the app
// against the fake server's app-data store with a stepped clock: the
// editor's saves, syncs while a note is open, deletions and the old value.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QTextEdit>

#include "app/apps/app_host.h"
#include "app/apps/notes/notes_app.h"
#include "app/apps/notes/notes_store.h"
#include "app/core/prefs.h"
#include "app/block_editor/block_editor.h"
#include "tests/support/app_data_fixture.h"
#include "tests/support/await.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;
using tests::waitUntil;

// Passed to the functions as the current time, so cases such as "today" do not depend on the day
// the tests run.
const QDateTime kNow(QDate(2026, 3, 14), QTime(15, 30, 0));

// The text is read as UTF-8, which lets a case spell an emoji as its bytes; the id is read as
// Latin-1.
Note noteAt(const char* id, const char* text, const QDateTime& at)
{
    return Note{QString::fromLatin1(id), QString::fromUtf8(text), at};
}

QStringList idsOf(const NoteList& notes)
{
    QStringList ids;
    for (const Note& note : notes)
        ids << note.id;
    return ids;
}

TEST(NotesRules, TheTitleIsTheFirstLineWithTextPastDividersAndMedia)
{
    // Half of a surrogate pair is not valid Unicode, and a trip through UTF-8 would replace it.
    // The expected title is the same string, so the title has to be cut from the UTF-16 text
    // itself.
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("x");
    struct Case {
        const char* name;
        QString text;
        QString title;
    };
    // Lines that give no text are passed over one by one. In the second case the divider, the
    // picture, the empty line and the line of spaces are all skipped before "Trip". When no line
    // is left, the title is the fixed "Empty note".
    const Case cases[] = {
        {"a plain first line, trimmed", QStringLiteral("  Shopping  \nmilk"), QStringLiteral("Shopping")},
        {"past a divider, a picture and a blank line", QStringLiteral("---\n![a.jpg](att:7)\n\n   \nTrip"),
         QStringLiteral("Trip")},
        {"a heading's text without its marker", QStringLiteral("# Plans\nmore"), QStringLiteral("Plans")},
        {"only media", QStringLiteral("![a.jpg](att:7)\n---"), QStringLiteral("Empty note")},
        {"nothing", QString(), QStringLiteral("Empty note")},
        {"a lone surrogate is kept as text", lone, lone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(noteTitle(Note{QStringLiteral("1"), c.text, kNow}), c.title) << c.name;
}

TEST(NotesRules, TheTimeTextIsTheHourTodayAndTheDateOtherwise)
{
    struct Case {
        QDateTime at;
        const char* text;
    };
    // The calendar day decides, not the hours gone by: 23:59 on the 13th is less than 16 hours
    // before kNow and still reads as a date. The case from 2025 has the same day, month and hour
    // as kNow, so a comparison that left out the year would fail on it.
    const Case cases[] = {
        {QDateTime(QDate(2026, 3, 14), QTime(9, 5)), "09:05"},
        {QDateTime(QDate(2026, 3, 14), QTime(0, 0)), "00:00"},
        {QDateTime(QDate(2026, 3, 13), QTime(23, 59)), "13.03.2026"},
        {QDateTime(QDate(2025, 3, 14), QTime(15, 30)), "14.03.2025"},
        {QDateTime(QDate(2026, 12, 1), QTime(8, 0)), "01.12.2026"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(noteTimeText(c.at, kNow), QString::fromLatin1(c.text)) << c.at.toString().toStdString();
}

TEST(NotesRules, AStoredListReadsLenientlyAndKeepsItsNotesThroughAnEncoding)
{
    // Seventy lists inside each other are well-formed JSON, so the depth is the one thing that can
    // get this text refused.
    const std::string deep = std::string(70, '[') + std::string(70, ']');
    struct Case {
        const char* name;
        std::string stored;
        QStringList ids;
    };
    // Two kinds of bad input are told apart. Broken JSON, or an element that is no object, empties
    // the whole list, so the good note "1" is lost beside a bare 3. An object with an unusable id
    // or text is dropped alone: the number 2 as id and the missing text of "3" cost just those
    // notes. For a repeated key the last value counts, even when it is the bad one: "1" followed
    // by 2 loses the note, 3 followed by "5" keeps it.
    const Case cases[] = {
        {"not JSON", "[{\"id\":", {}},
        {"not an array", R"({"id":"1","text":"a"})", {}},
        {"too deep", deep, {}},
        {"an element that is not an object", R"([{"id":"1","text":"a"},3])", {}},
        {"bad notes dropped, newest first",
         R"([{"id":"1","text":"old","updatedAt":"2026-03-01T10:00:00.000"},{"id":2,"text":"x"},)"
         R"({"id":"3"},{"id":"4","text":"new","updatedAt":"2026-03-10T10:00:00.123456"}])",
         {QStringLiteral("4"), QStringLiteral("1")}},
        {"a later key over an earlier one", R"([{"id":"1","text":"a","id":2},{"id":3,"text":"b","id":"5"}])",
         {QStringLiteral("5")}},
        {"values nested in a note pass by",
         R"([{"id":"1","meta":{"id":"x","text":[1,{"a":"b"}]},"text":"a","tags":["t",null,true,1.5]}])",
         {QStringLiteral("1")}},
        {"a field that is an object or a list", R"([{"id":"1","text":{"s":"a"}},{"id":["2"],"text":"b"}])", {}},
        {"text after the list", R"([{"id":"1","text":"a"}] x)", {}},
        {"a lone value", "3", {}},
        {"an empty list", "[]", {}},
        {"an element that is a list", R"([[],{"id":"1","text":"a"}])", {}},
        {"an empty text", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idsOf(parseNotes(QString::fromStdString(c.stored), kNow)), c.ids) << c.name;

    const NoteList bad = parseNotes(QStringLiteral(R"([{"id":"1","text":"a","updatedAt":"yesterday"}])"), kNow);
    // Must stop the test on failure, because the next line reads element 0.
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].updatedAt, kNow) << "an unreadable time is now";

    // Covers a line break, a heading marker and a character of four UTF-8 bytes, all of which have
    // to come through the JSON unchanged.
    const NoteList notes{noteAt("2", "b\n# c \xF0\x9F\x98\x80", kNow), noteAt("1", "a", kNow.addDays(-1))};
    const QString encoded = encodeNotes(notes);
    EXPECT_TRUE(encoded.startsWith(QStringLiteral(R"([{"id":"2","text":)"))) << encoded.toStdString();
    // The fallback time is an invalid QDateTime here. Had a stored time failed to read, the note
    // would carry that invalid time and the lists would differ; with kNow as fallback the first
    // note would hide the loss.
    EXPECT_EQ(parseNotes(encoded, QDateTime()), notes);
    // A lone surrogate cannot be written as UTF-8: the list still encodes
    // as JSON that reads back.
    const NoteList lone{Note{QStringLiteral("9"), QString(QChar(0xDC00)), kNow}};
    // The text may come back altered, since half a pair has no UTF-8 form, so the count of notes
    // is all that is compared.
    EXPECT_EQ(parseNotes(encodeNotes(lone), kNow).size(), 1u);
}

TEST(NotesRules, ChangesMadeHereAreAppliedOntoAPulledListAndTheLaterTimeWins)
{
    // t0 lies an hour before the change made here and atMs is the change's own time in
    // milliseconds. A pulled note stamped t0 is therefore older than the change, and one stamped
    // after kNow is newer.
    const QDateTime t0 = kNow.addSecs(-3600);
    const qint64 atMs = kNow.toMSecsSinceEpoch();
    struct Case {
        const char* name;
        NoteList pulled;
        std::vector<NoteChange> changes;
        QStringList ids;     // the merged list, newest first
        QStringList texts;   // its texts
        std::size_t unseen;  // changes still to be seen in a pulled list
    };
    const Note here = noteAt("1", "here", kNow);
    // A change holds an id, the note or nullopt for a deletion, and its time. Against a pulled
    // note the later time wins: "there" at kNow + 60 s beats "here" at kNow, while one stamped t0
    // loses. A change counts as seen, and leaves the unseen ones, when the pulled list already
    // shows it or holds something later. A deletion stays unseen while the pulled list still has
    // the older note, so that a further stale list cannot bring it back; with the note gone on
    // both sides nothing is left to remember.
    const Case cases[] = {
        {"added here, absent there: kept",
         {noteAt("2", "there", t0)},
         {{"1", here, atMs}},
         {"1", "2"},
         {"here", "there"},
         1},
        {"changed here later than there: here wins",
         {noteAt("1", "there", t0)},
         {{"1", here, atMs}},
         {"1"},
         {"here"},
         1},
        {"changed there later than here: there wins",
         {noteAt("1", "there", kNow.addSecs(60))},
         {{"1", here, atMs}},
         {"1"},
         {"there"},
         0},
        {"the pulled list already shows the change", {here}, {{"1", here, atMs}}, {"1"}, {"here"}, 0},
        {"deleted here, unchanged there: deleted",
         {noteAt("1", "x", t0), noteAt("2", "y", t0.addSecs(-1))},
         {{"1", std::nullopt, atMs}},
         {"2"},
         {"y"},
         1},
        {"deleted here, changed there afterwards: kept",
         {noteAt("1", "later", kNow.addSecs(5))},
         {{"1", std::nullopt, atMs}},
         {"1"},
         {"later"},
         0},
        {"deleted on both", {}, {{"1", std::nullopt, atMs}}, {}, {}, 0},
        {"nothing changed here: the pulled list", {noteAt("2", "there", t0)}, {}, {"2"}, {"there"}, 0},
    };
    for (const Case& c : cases) {
        const NoteMerge merge = mergeNoteChanges(c.pulled, c.changes);
        QStringList texts;
        for (const Note& note : merge.notes)
            texts << note.text;
        EXPECT_EQ(idsOf(merge.notes), c.ids) << c.name;
        EXPECT_EQ(texts, c.texts) << c.name;
        EXPECT_EQ(merge.unseen.size(), c.unseen) << c.name;
    }
    // Kept beside the list, the changes read back as written.
    const std::vector<NoteChange> changes{{"1", here, atMs}, {"2", std::nullopt, atMs + 1}};
    // One change with a note and one without, so a deletion must read back as a deletion and not
    // as an empty note.
    EXPECT_EQ(parseNoteChanges(encodeNoteChanges(changes)), changes);
}

// Runs the app against the fake server's appData map. The tests read and write that map directly
// to play the other device, and step the fixture's clock to set off the saves.
class NotesAppTest : public tests::AppDataFixture {
protected:
    void SetUp() override
    {
        AppDataFixture::SetUp();
        signIn({{anna, QStringLiteral("tok-anna")}});
        // Has to be the key the app itself stores under; with another one serverNotes() would find
        // nothing and serverHolds() would write where the app does not look.
        key = "notes." + std::to_string(anna.id());
    }
    void TearDown() override
    {
        // Destroying the app can still save a note, so it has to go before the fixture takes the
        // server down.
        app.reset();
        AppDataFixture::TearDown();
    }

    void openApp(bool waitForThePull = true)
    {
        app = std::make_unique<NotesApp>();
        app->resize(420, 700);
        app->show();
        // Loading ends once there is a list to show; the sync with the server may run on. A test
        // that holds the queries back passes false, because the sync cannot end while its answer
        // is held.
        ASSERT_TRUE(waitUntil([&] { return !app->isLoading() && !(waitForThePull && app->isSyncing()); }));
    }
    // What the server holds, read as the app reads it.
    NoteList serverNotes() const
    {
        // The map goes from app and key to the value and its stamp. No entry reads as an empty
        // list.
        const auto it = appData.find({"notes", key});
        return it == appData.end() ? NoteList{} : parseNotes(QString::fromStdString(it->second.first), kNow);
    }
    // Another device's list, stamped later than anything here.
    void serverHolds(const NoteList& notes)
    {
        // The stamp is a minute ahead of real time, in milliseconds, so it is later than one the
        // app took from the current time. Writing to the map sends nothing: an open app hears of
        // the new list through pushChanged().
        appData[{"notes", key}] = {encodeNotes(notes).toStdString(),
                                   std::uint64_t(QDateTime::currentMSecsSinceEpoch() + 60'000)};
    }
    void pushChanged()
    {
        // The push names the app and carries neither key nor value, so the app has to pull to
        // learn what changed.
        Envelope push;
        push.mutable_app_data_changed()->set_app("notes");
        server.push(push);
    }
    void type(const QString& text)
    {
        QTextEdit* field = app->editor()->blockEditor()->field();
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    std::string key;
    std::unique_ptr<NotesApp> app;
};

TEST_F(NotesAppTest, TheEditorSavesAfterAPauseEveryTenSecondsAndOnClosingAndAnEmptyNewNoteAddsNothing)
{
    openApp();
    app->newNote();
    // The note was never typed into, so closing it must not leave an empty note in the list.
    app->closeNote(app->editor()->text());
    EXPECT_TRUE(app->notes().empty());
    // The unchanged, empty list is written again.
    ASSERT_TRUE(waitUntil([&] { return putCount() == 1; })) << [&] {
        std::string all;
        for (const Envelope& put : server.received(Envelope::kAppDataPut))
            all += put.app_data_put().app() + "/" + put.app_data_put().key() + "=" + put.app_data_put().value() + " ";
        return all;
    }();
    EXPECT_TRUE(serverNotes().empty());

    app->newNote();
    type(QStringLiteral("Milk"));
    // Counted after the typing and before the clock moves, so the comparison below sees just what
    // the 499 ms bring about.
    const std::size_t puts = putCount();
    // Tests both sides of the 500 ms pause: after 499 ms nothing may have been written, and one
    // more millisecond sets off the save.
    clock.advance(499);
    // Lets work that is already due run first. Without it a save started too early might not show
    // in the count yet.
    tests::FakeClock::settle();
    EXPECT_EQ(putCount(), puts) << "saved before the pause ended";
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return serverNotes().size() == 1; }));
    EXPECT_EQ(serverNotes()[0].text, QStringLiteral("Milk"));

    // Typing on without a pause: the periodic save takes it at ten seconds.
    for (int i = 0; i < 25; ++i) {
        // Each step of 400 ms is shorter than the pause of 500 ms, so every key restarts the wait
        // and the pause save does not come due. The 25 steps add up to 10,000 ms, which is when
        // the periodic save is due.
        type(QStringLiteral("a"));
        clock.advance(400);
    }
    // "Milk" has four characters, so a longer text on the server shows that some of the later
    // typing was saved.
    ASSERT_TRUE(waitUntil([&] { return !serverNotes().empty() && serverNotes()[0].text.size() > 4; }));

    type(QStringLiteral("!"));
    app->closeNote(app->editor()->text());
    ASSERT_TRUE(waitUntil([&] { return !serverNotes().empty() && serverNotes()[0].text.endsWith(u'!'); }));
    ASSERT_EQ(app->notes().size(), 1u);
    EXPECT_EQ(app->notes()[0].text, serverNotes()[0].text);
    EXPECT_FALSE(app->openNote());

    // Emptied, the note goes.
    app->openNoteNow(app->notes()[0]);
    // Spaces alone count as empty. Unlike the untouched new note above, this one is already on the
    // server, so the removal has to be written there too.
    app->closeNote(QStringLiteral("   "));
    EXPECT_TRUE(app->notes().empty());
    ASSERT_TRUE(waitUntil([&] { return serverNotes().empty(); }));
}

TEST_F(NotesAppTest, APushWhileANoteIsOpenBringsTheOtherDevicesNoteAndKeepsTheTextHere)
{
    serverHolds({noteAt("10", "mine", kNow)});
    openApp();
    ASSERT_EQ(idsOf(app->notes()), QStringList{QStringLiteral("10")});

    app->newNote();
    type(QStringLiteral("Written here"));
    // Ends the typing pause, so the new note is on the server before the other device's list
    // replaces everything there.
    clock.advance(500);
    ASSERT_TRUE(waitUntil([&] { return serverNotes().size() == 2; }));
    const QString here = app->openNote()->id;

    // The other device saved a list that never saw the note written here.
    serverHolds({noteAt("20", "from there", QDateTime::currentDateTime()), noteAt("10", "mine", kNow)});
    pushChanged();
    // Three notes are 10, which both sides know, 20 from the other device, and the one written
    // here, which the pulled list lacks and which is added again from the changes kept on this
    // device.
    ASSERT_TRUE(waitUntil([&] { return app->notes().size() == 3 && !app->isSyncing(); }))
        << idsOf(app->notes()).join(u',').toStdString();
    // The pull may change the list behind the editor but not the text being written in it.
    EXPECT_EQ(app->editor()->text(), QStringLiteral("Written here"));
    EXPECT_TRUE(idsOf(app->notes()).contains(QStringLiteral("20")));
    EXPECT_TRUE(idsOf(app->notes()).contains(here));
    // And the merged list went back up.
    ASSERT_TRUE(waitUntil([&] { return serverNotes().size() == 3; })) << idsOf(serverNotes()).join(u',').toStdString();

    app->closeNote(app->editor()->text());
    // Closing without another change must neither add the note a second time nor drop one of the
    // merged ones.
    EXPECT_EQ(app->notes().size(), 3u);
}

TEST_F(NotesAppTest, ADeletionTravelsAndIsNotUndoneByAnOlderListFromElsewhere)
{
    serverHolds({noteAt("2", "two", kNow), noteAt("1", "one", kNow.addSecs(-60))});
    openApp();
    ASSERT_EQ(app->notes().size(), 2u);
    app->deleteNote(QStringLiteral("2"));
    EXPECT_EQ(idsOf(app->notes()), QStringList{QStringLiteral("1")});
    // The deletion has to be on the server first, so that the list written next really brings the
    // note back there.
    ASSERT_TRUE(waitUntil([&] { return serverNotes().size() == 1; }));

    // Another device that had not seen the deletion writes its older list.
    serverHolds(
        {noteAt("2", "two", kNow), noteAt("1", "one", kNow.addSecs(-60)), noteAt("3", "three", kNow.addSecs(-30))});
    pushChanged();
    ASSERT_TRUE(waitUntil([&] { return app->notes().size() == 2 && !app->isSyncing(); }))
        << idsOf(app->notes()).join(u',').toStdString();
    // Note 2 came back with the time it had before and stays out, while note 3 is new and is
    // taken. 3 stands before 1 because kNow - 30 s is later than kNow - 60 s.
    EXPECT_EQ(idsOf(app->notes()), (QStringList{QStringLiteral("3"), QStringLiteral("1")}));
    // The merged list must also be written back, or the server would go on holding note 2 for the
    // other devices.
    ASSERT_TRUE(waitUntil([&] { return idsOf(serverNotes()) == idsOf(app->notes()); }))
        << idsOf(serverNotes()).join(u',').toStdString();
}

TEST_F(NotesAppTest, TheOldValueMovesOverOnceUnstampedAndTheFirstPullReplacesIt)
{
    const QString legacy = QStringLiteral("kestu.notes.") + QString::number(anna.id());
    prefs().setString(legacy, encodeNotes({noteAt("5", "from before", kNow)}));
    // Holds back the server's answer, so that the moved value can be looked at before a pull
    // replaces it.
    holdQueries = true;
    openApp(false);
    EXPECT_EQ(idsOf(app->notes()), QStringList{QStringLiteral("5")});
    // The old entry is gone once its value has moved, so a later start cannot move it again over
    // newer notes.
    EXPECT_FALSE(prefs().getString(legacy));
    // The stamp is kept beside the value, under the same key with ".__ts" added. Without one the
    // moved value cannot pass for newer than what the server holds.
    EXPECT_FALSE(prefs().getInt(AppStorage(QStringLiteral("notes")).valueKey(QString::fromStdString(key)) +
                                QStringLiteral(".__ts")))
        << "the moved value carries no stamp";

    // The server already holds the user's notes: they replace the old value.
    serverHolds({noteAt("6", "on the server", kNow)});
    holdQueries = false;
    releaseQueries();
    // Note 5 is replaced and not merged in: a value that was moved over does not count as a change
    // made here.
    ASSERT_TRUE(waitUntil([&] { return idsOf(app->notes()) == QStringList{QStringLiteral("6")}; }))
        << idsOf(app->notes()).join(u',').toStdString();
}

TEST_F(NotesAppTest, TheBackStepClosesTheOpenNoteFirstAndLeavingSavesIt)
{
    openApp();
    // The handler's result tells whether the step was used up. With no note open it returns false,
    // and the step is left to whoever comes next.
    EXPECT_FALSE(appBackHandler().value()());
    app->newNote();
    type(QStringLiteral("Kept"));
    // With a note open the handler closes it, which saves the text, and returns true.
    EXPECT_TRUE(appBackHandler().value()());
    EXPECT_FALSE(app->openNote());
    ASSERT_EQ(app->notes().size(), 1u);

    app->openNoteNow(app->notes()[0]);
    // The expected "Kept on leaving" also needs the cursor to stand at the end of the text when a
    // note is opened.
    type(QStringLiteral(" on leaving"));
    // The app goes without closeNote() and without a pause in the typing, so its destruction alone
    // has to start the save, and that save has to reach the server after the app is gone.
    app.reset();
    ASSERT_TRUE(waitUntil([&] { return !serverNotes().empty() && serverNotes()[0].text == "Kept on leaving"; }));
    // The handler must go with the app; one left behind would call into a destroyed object.
    EXPECT_FALSE(appBackHandler());
}

// The tiles on the list page that are still there (gone ones are hidden).
std::vector<QWidget*> shownTiles(const NotesApp& app)
{
    std::vector<QWidget*> tiles;
    for (QWidget* tile : app.findChildren<QWidget*>(QStringLiteral("note tile"))) {
        // isHidden() looks at the tile's own state and not at whether its page can be seen, so
        // tiles still count while the editor covers the list.
        if (!tile->isHidden())
            tiles.push_back(tile);
    }
    return tiles;
}

// A pause in the typing saves the note; closing it after that pause must
// still show the list as saved, and a tile must open what was written.
TEST_F(NotesAppTest, ANoteClosedAfterItsPauseSaveShowsOnTheListAsWrittenAndOpensSo)
{
    serverHolds({noteAt("1", "Old title", kNow)});
    openApp();
    // The pulled note's tile shows once the layout gets to it.
    ASSERT_TRUE(waitUntil([&] { return shownTiles(*app).size() == 1u; })) << shownTiles(*app).size();

    // The texts are single lines, so one expected string serves as the saved text, the tile's name
    // and the text in the reopened editor.
    struct Case {
        const char* what;
        bool fresh;
        QString typed;
        QString expected;
    };
    const Case cases[] = {
        {"a note already on the list", false, QStringLiteral(" and more"), QStringLiteral("Old title and more")},
        {"a new note", true, QStringLiteral("Brand new"), QStringLiteral("Brand new")},
    };
    // The cases share one app: the second starts with the note that the first one changed and ends
    // with two notes on the list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fresh)
            app->newNote();
        else
            app->openNoteNow(app->notes()[0]);
        type(c.typed);
        // Runs the pause save before the note is closed. The wait below makes sure the text is on
        // the server, so closing finds nothing new to save and must still bring the tiles up to
        // date.
        clock.advance(500);
        ASSERT_TRUE(waitUntil([&] {
            for (const Note& note : serverNotes()) {
                if (note.text == c.expected)
                    return true;
            }
            return false;
        }));
        app->closeNote(app->editor()->text());
        ASSERT_FALSE(app->openNote());

        // New tiles show once the layout gets to them.
        QWidget* shown = nullptr;
        QStringList names;
        waitUntil([&] {
            // Emptied at each poll, so a failure prints the tiles of the last look and not those
            // of all looks together.
            names.clear();
            for (QWidget* tile : shownTiles(*app)) {
                names << tile->accessibleName();
                if (tile->accessibleName() == c.expected)
                    shown = tile;
            }
            return shown != nullptr;
        });
        ASSERT_TRUE(shown) << names.join(u'|').toStdString();
        // One tile for each note: a tile left over with the old title would make the numbers
        // differ.
        EXPECT_EQ(shownTiles(*app).size(), app->notes().size());
        // Goes through the tile itself, since a tile can show the new title and still open the
        // text it was made with.
        QTest::mouseClick(shown, Qt::LeftButton);
        ASSERT_TRUE(app->openNote());
        EXPECT_EQ(app->editor()->text(), c.expected);
        app->closeNote(app->editor()->text());
    }
}

// A plain test without the fixture, so no user is signed in and there is no id to build a key
// from.
TEST(NotesSignedOut, NothingIsReadOrWrittenWithoutAUser)
{
    EXPECT_TRUE(NotesStore::key().isEmpty());
    EXPECT_TRUE(await(NotesStore::load()).empty());
    // The second load after this save shows that nothing was kept, neither under the empty key nor
    // for a later reader.
    await(NotesStore::save(std::make_shared<const NoteList>(NoteList{noteAt("1", "x", kNow)}), {}));
    EXPECT_TRUE(await(NotesStore::load()).empty());
    EXPECT_FALSE(await(NotesStore::sync()));
}

}  // namespace
}  // namespace kestu
