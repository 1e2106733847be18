// Notes against the local server, with a second device of the same user
// beside the app: what that device writes while a note is open here is
// kept on both, a deletion made here reaches it, and two of its writes
// within one second both count.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QTextEdit>

#include "app/storage/app_storage.h"
#include "app/apps/notes/notes_app.h"
#include "app/apps/notes/notes_store.h"
#include "app/net/api_accounts.h"
#include "app/block_editor/block_editor.h"
#include "devserver/handlers.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;
using tests::waitUntil;

// Keeps the order of the list, so a comparison with a QStringList checks the sort as well as which
// notes are there.
QStringList idsHeld(const NoteList& notes)
{
    QStringList ids;
    for (const Note& note : notes)
        ids << note.id;
    return ids;
}

class NotesLocalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = tests::startLocalServer();
        ASSERT_TRUE(server);
        const auto id =
            devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                               QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
        key = QStringLiteral("notes.") + QString::number(id);
        // The storage roots move into the temporary folder before the login and before an app
        // exists, so what is stored through them stays inside this test's folder.
        setAppStorageRoots(folder.file(QStringLiteral("docs")), folder.file(QStringLiteral("tmp")));
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        // The tests wait for the app to take writes it did not ask for, so the socket must be up
        // before the other device writes anything.
        ASSERT_TRUE(waitUntil([] { return session().api().socketState() == SocketState::connected; }));
        other = tests::signedInClient(QStringLiteral("anna"), QStringLiteral("anna-secret"));
        ASSERT_TRUE(other);
    }
    void TearDown() override
    {
        // Destroying the app saves a note that is still open, so it goes first, while the session
        // and the storage roots are still in place.
        app.reset();
        other.reset();
        setAppStorageRoots({}, {});
        setSession(nullptr);
        ServerConfig::reset();
    }

    // The list as the other device pulls it.
    NoteList onServer()
    {
        // An absent entry and a stored empty list both come back as an empty list, so a wait for
        // size() == 1 also covers the time before the first write.
        for (const AppDataEntry& entry : await(api::queryAppData(*other, QStringLiteral("notes")))) {
            if (QString::fromStdString(entry.key()) == key)
                return parseNotes(QString::fromStdString(entry.value()), QDateTime::currentDateTime());
        }
        return {};
    }
    void otherWrites(const NoteList& notes)
    {
        // The value under the key is the whole list, so this replaces what the server held.
        // Nothing here waits for the write to end; the tests poll for its effect.
        api::putAppData(*other, QStringLiteral("notes"), key, encodeNotes(notes).toUtf8());
    }
    // The other device pulls the list and writes it with a note of its own.
    void otherAdds(const Note& note)
    {
        // The pull has to come first: writing the new note alone would drop the one saved by the
        // app. With [here] on the server the other device writes [777, here].
        NoteList notes = onServer();
        notes.insert(notes.begin(), note);
        otherWrites(notes);
    }
    void type(const QString& text)
    {
        QTextEdit* field = app->editor()->blockEditor()->field();
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    // Declared first and so destroyed last: the folder outlasts the server, the client and the
    // app.
    tests::TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::unique_ptr<ApiService> other;
    std::unique_ptr<NotesApp> app;
    QString key;
};

TEST_F(NotesLocalTest, ANoteWrittenElsewhereWhileOneIsOpenHereIsKeptOnBothAndADeletionTravels)
{
    app = std::make_unique<NotesApp>();
    app->resize(420, 700);
    app->show();
    ASSERT_TRUE(waitUntil([&] { return !app->isLoading(); }));
    app->newNote();
    type(QStringLiteral("Open here"));
    // The clock is the real one here, so the typing pause passes in real time before the save can
    // start.
    ASSERT_TRUE(waitUntil([&] { return onServer().size() == 1; }, 5'000)) << "the pause's save";
    // Read while the note is open, since openNote() holds nothing once it is closed.
    const QString here = app->openNote()->id;

    // The other device adds a note while this one is open here.
    otherAdds(Note{QStringLiteral("777"), QStringLiteral("Written there"), QDateTime::currentDateTime()});
    ASSERT_TRUE(waitUntil([&] { return app->notes().size() == 2; }, 5'000))
        << idsHeld(app->notes()).join(u',').toStdString();
    EXPECT_EQ(app->editor()->text(), QStringLiteral("Open here"));

    // Written on after the pull, and closed: the saved list keeps both.
    type(QStringLiteral(", and more"));
    app->closeNote(app->editor()->text());
    ASSERT_TRUE(waitUntil(
        [&] {
            // One pull serves all three checks, so size, id and text come from the same state. The
            // note written here stands first because its last change is the newer one.
            const NoteList held = onServer();
            return held.size() == 2 && held[0].id == here && held[0].text == QStringLiteral("Open here, and more");
        },
        5'000))
        << idsHeld(onServer()).join(u',').toStdString();
    EXPECT_TRUE(idsHeld(onServer()).contains(QStringLiteral("777")));

    app->deleteNote(QStringLiteral("777"));
    ASSERT_TRUE(waitUntil([&] { return idsHeld(onServer()) == QStringList{here}; }, 5'000))
        << idsHeld(onServer()).join(u',').toStdString();
    EXPECT_EQ(idsHeld(app->notes()), QStringList{here});
}

TEST_F(NotesLocalTest, TwoWritesWithinOneSecondBothReachTheApp)
{
    app = std::make_unique<NotesApp>();
    app->show();
    // Waits out the opening pull as well, so that pull cannot be what brings in the writes below.
    ASSERT_TRUE(waitUntil([&] { return !app->isLoading() && !app->isSyncing(); }));
    const QDateTime now = QDateTime::currentDateTime();
    otherWrites({Note{QStringLiteral("1"), QStringLiteral("first"), now}});
    // The first write must have arrived before the second goes out. Otherwise the app might meet
    // just the later list, and the case of two writes close together would go untested.
    ASSERT_TRUE(waitUntil([&] { return app->notes().size() == 1; }, 5'000));
    // Same id and a time 10 ms later, so the number of notes stays at one and the text alone tells
    // whether the second write was taken.
    otherWrites({Note{QStringLiteral("1"), QStringLiteral("second"), now.addMSecs(10)}});
    ASSERT_TRUE(
        waitUntil([&] { return !app->notes().empty() && app->notes()[0].text == QStringLiteral("second"); }, 5'000))
        << "a write in the same second as the one before was not taken";
}

}  // namespace
}  // namespace kestu
