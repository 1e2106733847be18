// Notes and held app values on two devices of one user, over a link that
// loses things: a list written here offline meets one saved on the other
// device meanwhile, a write lost with its connection, a pull answered late
// while the other device writes, and "Clear data" over a write still on
// its way. Afterwards the server and both devices hold each note once and
// nothing is lost.
#include <gtest/gtest.h>

#include "app/storage/app_storage.h"
#include "app/apps/games/best_score.h"
#include "app/apps/notes/notes_store.h"
#include "app/core/prefs.h"
#include "app/net/api_accounts.h"
#include "kestu.pb.h"
#include "tests/support/qt_print.h"
#include "tests/support/two_devices.h"

namespace kestu {
namespace {

using tests::await;
using tests::waitUntil;

QStringList noteIds(NoteList notes)
{
    QStringList ids;
    for (const Note& note : notes)
        ids << note.id;
    ids.sort();
    return ids;
}

Note note(const char* id, const char* text, qint64 agoMs = 0)
{
    return Note{QString::fromLatin1(id), QString::fromLatin1(text),
                QDateTime::currentDateTime().addMSecs(-agoMs)};
}

class NotesDevicesTest : public tests::TwoDevicesFixture {
protected:
    QString key() const { return QStringLiteral("notes.") + QString::number(anna); }

    // A value as the other device pulls it; "<none>" when the server has none.
    QString theirCopy(const QString& app, const QString& k)
    {
        for (const AppDataEntry& entry : await(api::queryAppData(*other, app))) {
            if (QString::fromStdString(entry.key()) == k)
                return QString::fromStdString(entry.value());
        }
        return QStringLiteral("<none>");
    }
    QStringList onServer() { return noteIds(parseNotes(theirCopy(QStringLiteral("notes"), key()), QDateTime::currentDateTime())); }
    QStringList here() const
    {
        return noteIds(parseNotes(prefs().getString(AppStorage(QStringLiteral("notes")).valueKey(key())).value_or(QString()),
                                QDateTime::currentDateTime()));
    }
    // The other device pulls the list and saves it with a note of its own.
    void otherAdds(const Note& added)
    {
        NoteList notes = parseNotes(theirCopy(QStringLiteral("notes"), key()), QDateTime::currentDateTime());
        notes.insert(notes.begin(), added);
        api::putAppData(*other, QStringLiteral("notes"), key(), encodeNotes(notes).toUtf8());
        ASSERT_TRUE(waitUntil([&] { return onServer().contains(added.id); }));
    }
    // This device adds a note to the list it holds, as the app saves it.
    void hereAdds(const Note& added)
    {
        NoteList notes = parseNotes(prefs().getString(AppStorage(QStringLiteral("notes")).valueKey(key())).value_or(QString()),
                                    QDateTime::currentDateTime());
        notes.insert(notes.begin(), added);
        await(NotesStore::save(std::make_shared<const NoteList>(notes),
                               {NoteChange{added.id, added, added.updatedAt.toMSecsSinceEpoch()}}));
    }
    // Both devices and the server hold exactly these notes.
    void expectEverywhere(const QStringList& ids)
    {
        EXPECT_TRUE(waitUntil([&] { return onServer() == ids && here() == ids; }, 10'000))
            << "server " << onServer().join(u',').toStdString() << ", here " << here().join(u',').toStdString();
    }
};

TEST_F(NotesDevicesTest, AListWrittenOfflineKeepsWhatTheOtherDeviceSavedBeforeOrAfterIt)
{
    struct Case {
        const char* name;
        bool otherFirst;  // the other device saves before the offline write here
    };
    const Case cases[] = {{"the other device first", true}, {"this device first", false}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray base = "base" + QByteArray::number(round);
        const QByteArray mine = "mine" + QByteArray::number(round);
        const QByteArray theirs = "theirs" + QByteArray::number(round);
        ++round;
        otherAdds(note(base.constData(), "seen by both", 5'000));
        await(NotesStore::sync());
        ASSERT_TRUE(here().contains(QString::fromLatin1(base)));

        goOffline();
        if (c.otherFirst)
            otherAdds(note(theirs.constData(), "written there"));
        hereAdds(note(mine.constData(), "written here offline"));
        if (!c.otherFirst)
            otherAdds(note(theirs.constData(), "written there"));
        goOnline();

        QStringList all = here();
        all << QString::fromLatin1(theirs);
        all.removeDuplicates();
        all.sort();
        expectEverywhere(all);
    }
}

TEST_F(NotesDevicesTest, AListWhoseSendWasLostWithItsConnectionReachesTheServerOnItsReturn)
{
    link->cutOnArrival(Envelope::kAppDataPut);
    hereAdds(note("lost", "sent as the link went"));
    awaitReturn();
    expectEverywhere({QStringLiteral("lost")});
}

TEST_F(NotesDevicesTest, AHeldListSentOverACopyThatChangedWhileThePullWasAnsweredIsRefusedAndMerged)
{
    goOffline();
    hereAdds(note("mine", "written here offline"));
    // The return's pull is answered only after the other device has saved.
    link->holdReplyTo(Envelope::kAppDataQuery);
    goOnline();
    ASSERT_TRUE(waitUntil([&] { return link->held() == 1; }));
    otherAdds(note("theirs", "written there meanwhile"));
    link->release();
    expectEverywhere({QStringLiteral("mine"), QStringLiteral("theirs")});
}

// The server stores a list sent on condition of a copy only while that copy
// is still the one stored: a list made over an older copy is refused and the
// stored one stands (the sender is told to pull); sent over the copy as it
// stands, it is stored.
TEST_F(NotesDevicesTest, AListSentOverAnOlderCopyIsRefusedAndTheStoredOneStands)
{
    const auto stamp = [&]() -> std::uint64_t {
        for (const AppDataEntry& entry : await(api::queryAppData(*other, QStringLiteral("notes"))))
            if (QString::fromStdString(entry.key()) == key())
                return entry.updated_at();
        return 0;
    };
    const auto send = [&](const NoteList& notes, std::uint64_t over) {
        api::putAppData(*other, QStringLiteral("notes"), key(), encodeNotes(notes).toUtf8(), over);
        // Served in order: the answer to a ping comes after the put's.
        await(other->ping());
    };
    struct Case {
        const char* name;
        bool overTheStoredCopy;
    };
    const Case cases[] = {{"over an older copy", false}, {"over the stored copy", true}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray first = "first" + QByteArray::number(round);
        const QByteArray second = "second" + QByteArray::number(round);
        const QByteArray late = "late" + QByteArray::number(round);
        ++round;
        otherAdds(note(first.constData(), "the older copy's"));
        const std::uint64_t older = stamp();
        const NoteList olderCopy = parseNotes(theirCopy(QStringLiteral("notes"), key()), QDateTime::currentDateTime());
        otherAdds(note(second.constData(), "stored since"));
        const std::uint64_t stored = stamp();
        ASSERT_NE(stored, older);
        const QStringList standing = onServer();

        NoteList sent = c.overTheStoredCopy
                            ? parseNotes(theirCopy(QStringLiteral("notes"), key()), QDateTime::currentDateTime())
                            : olderCopy;
        sent.insert(sent.begin(), note(late.constData(), "made over that copy"));
        send(sent, c.overTheStoredCopy ? stored : older);
        if (c.overTheStoredCopy) {
            EXPECT_EQ(onServer(), noteIds(sent));
            EXPECT_NE(stamp(), stored);
        } else {
            EXPECT_EQ(onServer(), standing);
            EXPECT_EQ(stamp(), stored);
        }
    }
}

TEST_F(NotesDevicesTest, ClearingAnAppDropsItsWritesStillOnTheirWay)
{
    const QString best = QStringLiteral("best.") + QString::number(anna);
    api::putAppData(*other, QStringLiteral("tetris"), best, "900");
    ASSERT_TRUE(waitUntil([&] { return theirCopy(QStringLiteral("tetris"), best) == QStringLiteral("900"); }));
    goOffline();
    const AppStorage tetris(QStringLiteral("tetris"));
    await(tetris.writeString(best, QStringLiteral("40"), true));
    await(tetris.clear());
    goOnline();
    EXPECT_EQ(await(tetris.syncPull()), QStringList{best});
    // A pull after that goes out behind anything the return would have sent.
    await(AppStorage(QStringLiteral("sudoku")).syncPull());
    EXPECT_EQ(theirCopy(QStringLiteral("tetris"), best), QStringLiteral("900"));
    EXPECT_EQ(await(tetris.readString(best)), QStringLiteral("900"));
}

TEST_F(NotesDevicesTest, AHeldWholeValueGoesOnlyOverAnUnchangedCopyAndAHigherBestStands)
{
    struct Case {
        const char* name;
        QString app;
        const char* theirs;  // written on the other device while this one was offline; none: nothing
        const char* mine;
        const char* expected;
    };
    const QString game = QStringLiteral("game.") + QString::number(anna);
    const QString best = QStringLiteral("best.") + QString::number(anna);
    const BestScore scores(QStringLiteral("racer"));  // its merger: the higher best stands
    const Case cases[] = {
        {"unchanged there: sent", QStringLiteral("sudoku"), nullptr, "{\"here\":1}", "{\"here\":1}"},
        {"changed there: theirs stands", QStringLiteral("sudoku"), "{\"there\":1}", "{\"here\":2}", "{\"there\":1}"},
        {"a higher best here", QStringLiteral("racer"), "300", "500", "500"},
        {"a higher best there", QStringLiteral("racer"), "800", "600", "800"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString k = c.app == QLatin1String("racer") ? best : game;
        const AppStorage storage(c.app);
        await(storage.writeString(k, QStringLiteral("start"), true));
        ASSERT_TRUE(waitUntil([&] { return theirCopy(c.app, k) == QStringLiteral("start"); }));
        await(storage.syncPull());
        goOffline();
        if (c.theirs) {
            api::putAppData(*other, c.app, k, c.theirs);
            ASSERT_TRUE(waitUntil([&] { return theirCopy(c.app, k) == QString::fromLatin1(c.theirs); }));
        }
        await(storage.writeString(k, QString::fromLatin1(c.mine), true));
        goOnline();
        const QString expected = QString::fromLatin1(c.expected);
        EXPECT_TRUE(waitUntil([&] { return theirCopy(c.app, k) == expected && prefs().getString(storage.valueKey(k)) == expected; }))
            << "server " << theirCopy(c.app, k).toStdString() << ", here "
            << prefs().getString(storage.valueKey(k)).value_or(QString()).toStdString();
    }
}

}  // namespace
}  // namespace kestu
