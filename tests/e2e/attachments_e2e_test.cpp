// Attachments against the local server: the demo's attachment of every
// kind gets its view; a large picture waits for a tap, downloads, is saved
// and shown in the file manager; a picture's size report and the staff's
// file check reach the server; the cache is cleared.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtSql/QSqlQuery>

#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/media/media_saving.h"
#include "app/media/media_upkeep.h"
#include "app/media_views/attachment_view.h"
#include "app/media_views/download_gate.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/store.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/recording_file_actions.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs the client's media code against an in-memory server living in the same process, so a test
// can act as Anna through the session and then read or change the server's rows directly. SetUp
// creates Anna, Boris and a chat with the demo attachments, logs Anna in and collects the
// attachments in message order; tests pick them by file name. File actions, session, media and
// cache are reached through process-wide setters, so TearDown puts them back for the next test.
class AttachmentsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The platform takes ownership of the recorder, so a plain pointer is kept first for tests
        // to read what was recorded. It must not be used once TearDown has replaced the file
        // actions.
        auto fake = std::make_unique<RecordingFileActions>();
        actions = fake.get();
        actions->downloads = folder.file(QStringLiteral("Downloads"));
        QDir().mkpath(*actions->downloads);
        platform::setFileActions(std::move(fake));
        devserver::Options options = devserver::Options::inMemory();
        options.say = [](const QString&) {};
        server = startLocalServer(options);
        // A failed ASSERT here leaves SetUp only; gtest then skips the test body but still calls
        // TearDown, which therefore has to work on a half-built fixture.
        ASSERT_TRUE(server);
        anna = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                  QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
        boris = devserver::createAccount(*server, {QStringLiteral("boris"), QStringLiteral("boris@example.com"),
                                                   QStringLiteral("boris-secret"), QStringLiteral("Boris"), true});
        chat = devserver::seedAttachmentChat(*server, {anna, boris}, QDateTime::currentSecsSinceEpoch() - 600);
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        ASSERT_NE(session().user(), nullptr);
        // The query is handed out by reference and belongs to the store. The ids are copied and
        // the query finished before the lookups below use the same store.
        QSqlQuery& rows = server->store().run(
            QStringLiteral("SELECT attachment_id FROM messages WHERE chat_id = ? ORDER BY id"), {qint64(chat)});
        std::vector<std::uint64_t> ids;
        while (rows.next())
            ids.push_back(rows.value(0).toULongLong());
        rows.finish();
        for (std::uint64_t id : ids)
            attachments.push_back(*devserver::attachmentById(server->store(), id));
    }

    void TearDown() override
    {
        // The server is still alive during these resets: it is a member, destroyed only after
        // TearDown returns.
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
        platform::setFileActions(nullptr);
    }

    // Returns a reference into attachments, the first match winning. An unknown name records a
    // failure without ending the test, and the caller goes on with a default attachment instead of
    // a dangling reference.
    const Attachment& named(const char* name) const
    {
        for (const Attachment& a : attachments)
            if (a.filename() == name)
                return a;
        static const Attachment none;
        ADD_FAILURE() << "no attachment " << name;
        return none;
    }

    // Declared first and so destroyed last: the server is gone before its folder is.
    TempAppFolder folder;
    RecordingFileActions* actions = nullptr;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t anna = 0;
    std::uint64_t boris = 0;
    std::uint64_t chat = 0;
    std::vector<Attachment> attachments;
};

TEST_F(AttachmentsEndToEnd, EveryKindOfTheDemoShowsItsView)
{
    using Shown = AttachmentView::Shown;
    struct Case {
        const char* name;
        Shown shown;
    };
    const Case cases[] = {
        {"ridge-dawn.jpg", Shown::image},  {"meadow.png", Shown::image},       {"summit-panorama.bmp", Shown::gate},
        {"route.svg", Shown::image},       {"trail-notes.txt", Shown::file},   {"maps.zip", Shown::gate},
        {"valley-survey.pdf", Shown::file},
        {"trail-tracker.apk", Shown::gate}, {"removed.jpg", Shown::restricted},
        // Theme files wait for a tap like any file the reader cannot open.
        {"Lake at dusk.qtheme", Shown::gate}, {"cut.qtheme", Shown::gate},
    };
    // Together with named() this makes the table complete: a new demo attachment without a row
    // here fails the test instead of going unchecked.
    ASSERT_EQ(attachments.size(), std::size(cases));
    for (const Case& c : cases) {
        AttachmentViewArgs args;
        args.attachment = named(c.name);
        // The view is asked at once, with no waiting, so this is the choice made from the
        // attachment's own data before any download.
        AttachmentView view(args);
        EXPECT_EQ(view.shown(), c.shown) << c.name;
    }
    EXPECT_TRUE(named("ridge-dawn.jpg").has_thumbnail());
    // The size tests below depend on this picture being stored without a size.
    EXPECT_EQ(named("meadow.png").width(), 0u);
    EXPECT_GT(named("summit-panorama.bmp").size(), manualDownloadBytes);
}

TEST_F(AttachmentsEndToEnd, ALargePictureDownloadsOnATapAndIsSavedAndRevealed)
{
    const Attachment big = named("summit-panorama.bmp");
    AttachmentViewArgs args;
    args.attachment = big;
    AttachmentView view(args);
    ASSERT_EQ(view.shown(), AttachmentView::Shown::gate);
    // No progress object means that no download has been started for this id.
    EXPECT_EQ(mediaCache().progressOf(big.id(), big.size(), MediaCategory::image), nullptr)
        << "the original is not fetched before the tap";
    DownloadGate* gate = view.gate();
    // Called directly in place of the tap; the view then changes by itself once the gate is ready.
    gate->start();
    EXPECT_TRUE(gate->running());
    ASSERT_TRUE(waitUntil([&] { return gate->ready(); }, 30'000));
    EXPECT_EQ(view.shown(), AttachmentView::Shown::image);
    const std::optional<QString> cached = cachedAttachment(big);
    ASSERT_TRUE(cached);
    // Comparing with the declared size shows that the whole file was cached, not a part of it.
    EXPECT_EQ(QFileInfo(*cached).size(), qint64(big.size()));

    const QString saved = await(saveToDownloads(*cached, QString::fromStdString(big.filename())));
    EXPECT_EQ(saved, *actions->downloads + QStringLiteral("/summit-panorama.bmp"));
    EXPECT_EQ(QFileInfo(saved).size(), qint64(big.size()));
    // revealAttachment gets no path, only the attachment, so the saved path has to be remembered
    // under its id first.
    rememberSavedFile(std::int64_t(big.id()), saved);
    revealAttachment(big);
    EXPECT_EQ(actions->revealed, std::vector<QString>{saved});

    await(mediaCache().clearCategory(MediaCategory::image));
    // The counted size and the lookup must both forget the file; otherwise a caller could be given
    // the path of a deleted one.
    EXPECT_EQ(await(mediaCache().categorySize(MediaCategory::image)), 0);
    EXPECT_FALSE(cachedAttachment(big));
}

TEST_F(AttachmentsEndToEnd, SizeReportsAndTheStaffFileCheckReachTheServer)
{
    // This copy dates from SetUp and keeps its width of 0, so each check reads the server's row
    // afresh.
    const Attachment meadow = named("meadow.png");
    await(media().reportMediaSize(meadow.id(), 800, 500));
    EXPECT_EQ(devserver::attachmentById(server->store(), meadow.id())->width(), 800u);
    // A known size is not replaced.
    await(media().reportMediaSize(meadow.id(), 1, 1));
    EXPECT_EQ(devserver::attachmentById(server->store(), meadow.id())->width(), 800u);

    const QString file = folder.file(QStringLiteral("suspect.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a harmless note");
    }
    try {
        await(media().adminCheck(file));
        // FAIL returns from the test rather than throwing, so the handler below cannot swallow it.
        FAIL() << "only staff may check files";
    } catch (const UploadFailed& e) {
        EXPECT_EQ(e.status(), 403);
    }
    // The role is changed in the table alone. The same session then passes without a new login, so
    // the role counts per request and not per login.
    server->store().run(QStringLiteral("UPDATE users SET staff_role = 'moderator' WHERE id = ?"), {qint64(anna)});
    EXPECT_EQ(await(media().adminCheck(file)), QStringLiteral("verdict Clean"));
}

TEST_F(AttachmentsEndToEnd, APictureWithoutASizeHasItMeasuredAndReportedOnce)
{
    const Attachment meadow = named("meadow.png");
    ASSERT_EQ(meadow.width(), 0u);
    // Measured from the reader's copy: the picture is on disk after its download.
    const Future<QString> file = mediaCache().file(meadow.id(), meadow.size(), storageCategoryOf(meadow));
    // The result may be read only once the future has settled.
    ASSERT_TRUE(settles(file));
    ASSERT_TRUE(QFile::exists(file.result()));
    await(healImageSize(meadow));
    // Measured from the downloaded picture itself (800 × 500), not guessed.
    const auto healed = devserver::attachmentById(server->store(), meadow.id());
    EXPECT_EQ(healed->width(), 800u);
    EXPECT_EQ(healed->height(), 500u);
    // Once per attachment: a second call neither downloads nor reports again.
    server->store().run(QStringLiteral("UPDATE media SET width = 0, height = 0 WHERE id = ?"), {qint64(meadow.id())});
    // The row was just put back to 0 × 0, so a second report would show as 800 again. The
    // attachment passed in still says 0 too, so it is the remembered id that stops the repeat, not
    // a known size.
    await(healImageSize(meadow));
    EXPECT_EQ(devserver::attachmentById(server->store(), meadow.id())->width(), 0u);
}

TEST_F(AttachmentsEndToEnd, FetchReadsWhatTheSignedInAccountMayReadAndNothingElse)
{
    const Attachment notes = named("trail-notes.txt");
    EXPECT_EQ(await(media().fetch(QStringLiteral("/media/%1").arg(notes.id()))).left(11), QByteArray("Trail notes"));

    // A medium of a chat Anna is not in: the server's status and text.
    const std::uint64_t carl = devserver::createAccount(
        *server, {QStringLiteral("carl"), QStringLiteral("carl@example.com"), QStringLiteral("carl-secret"),
                  QStringLiteral("Carl"), true});
    // Stored for Carl and put into no chat, so nothing gives Anna access to it.
    const std::uint64_t hidden = devserver::storeMedium(*server, carl, QByteArray("private"),
                                                        QStringLiteral("text/plain"), QStringLiteral("p.txt"), 0, 0);
    struct Case {
        QString path;
        int status;
    };
    // The hidden medium gets the same 404 as a route that does not exist, so the status does not
    // tell Anna that it is there.
    const Case cases[] = {
        {QStringLiteral("/media/%1").arg(hidden), 404},
        {QStringLiteral("/no/such/route?format=csv"), 404},
    };
    for (const Case& c : cases) {
        try {
            await(media().fetch(c.path));
            // Not FAIL, so the remaining paths are still tried.
            ADD_FAILURE() << c.path.toStdString() << " was served";
        } catch (const MediaFetchFailed& e) {
            EXPECT_EQ(e.status(), c.status) << c.path.toStdString();
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QString::number(c.status) + QStringLiteral(": ")));
        }
    }

    // Signed out: no request goes out without a token.
    await(session().logout());
    // A different exception type from the one above: there is no server status to report here.
    EXPECT_THROW(await(media().fetch(QStringLiteral("/media/%1").arg(notes.id()))), NoSessionToken);
}

}  // namespace
}  // namespace kestu::tests
