// The Player against the local server: the search that shows above eight
// tracks and still filters when it goes, a tap that queues only what is
// shown, the albums tab, removing, and the upload button's busy time.
#include <gtest/gtest.h>

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include "app/apps/player/player_app.h"
#include "app/media/media.h"
#include "app/music/music_library.h"
#include "app/music/music_queue.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/widgets/controls.h"
#include "app/widgets/inset_field.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/music/music_fixture.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

TEST(PlayerSearch, MatchesTitleOrArtistAnywhereIgnoringCaseAndNamesWithoutExtension)
{
    // Has no title, so its file name without the extension stands in: "demo" finds it and ".mp3"
    // does not.
    Attachment untitled = audioAttachment(3, "harbour-demo.mp3");
    Attachment lanterns = audioAttachment(2, "x.mp3", 60'000, "Paper boats");
    lanterns.set_artist("The Lanterns");
    const std::vector<Attachment> library{audioAttachment(1, "a.mp3", 60'000, "Slow Tide"), lanterns, untitled};
    struct Case {
        const char* search;
        std::vector<std::uint64_t> ids;
    };
    // The search is trimmed, so two spaces match everything. "lant" is found in the artist alone.
    // "o" occurs in Slow, boats and harbour, and the three tracks come back in the library's
    // order.
    const Case cases[] = {
        {"  ", {1, 2, 3}},
        {"TIDE", {1}},
        {"lant", {2}},
        {"demo", {3}},
        {".mp3", {}},
        {"o", {1, 2, 3}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint64_t> ids;
        for (const Attachment& a : playerShownTracks(library, QString::fromUtf8(c.search)))
            ids.push_back(a.id());
        EXPECT_EQ(ids, c.ids) << c.search;
    }
}

// The player, the library and the queue are reached through objects shared by the whole process.
// SetUp puts fresh ones in place and TearDown clears them, so one test's tracks do not show up in
// the next.
class PlayerLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        options.say = [](const QString&) {};
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                           QStringLiteral("secret-anna"), QStringLiteral("Anna"), true});
        await(session().login(QStringLiteral("anna"), QStringLiteral("secret-anna")));
        ASSERT_NE(session().user(), nullptr);
        // Nothing is fetched or heard: the engine is a silent one set up with 42,000 ms, and the
        // path for a track is made up from its id.
        setNowPlaying(std::make_unique<NowPlayingController>(
            [] { return std::make_unique<SilentEngine>(42'000); },
            [](PlayingItem item) -> QCoro::Task<QString> { co_return QStringLiteral("/cache/%1").arg(item.id); }));
        MusicLibrary::reset();
    }
    void TearDown() override
    {
        // The app uses the shared objects below, so it has to be gone before they are taken away.
        app.reset();
        // A test's picker captures that test's local variables by reference and must not be called
        // after the test has ended.
        MusicLibrary::audioPicker() = nullptr;
        MusicLibrary::reset();
        setNowPlaying(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Uploads `count` tracks named "Song 1"… with every third by "Mara".
    std::vector<Attachment> keepTracks(int count)
    {
        std::vector<std::uint64_t> ids;
        for (int i = 1; i <= count; ++i) {
            UploadOptions options;
            options.title = QStringLiteral("Song %1").arg(i);
            // Among nine tracks these are songs 3, 6 and 9, which are at indexes 2, 5 and 8 of the
            // returned list.
            options.artist = i % 3 == 0 ? QStringLiteral("Mara") : QStringLiteral("Ilse");
            // Uploads run one after another, so the ids are gathered in the order of the songs.
            // The number in the bytes makes each file's content different.
            ids.push_back(await(media().upload(QByteArray("ID3") + QByteArray::number(i),
                                               QStringLiteral("song%1.mp3").arg(i), QStringLiteral("audio/mpeg"),
                                               options))
                              .id());
        }
        return await(api::libraryAdd(session().api(), ids));
    }
    void open()
    {
        // A second call builds the new app before the old one is destroyed, and then waits until
        // its albums have arrived.
        app = std::make_unique<PlayerApp>();
        app->resize(420, 860);
        app->show();
        ASSERT_TRUE(waitUntil([&] { return app->albums().has_value(); }));
    }
    // Gives 0 when nothing is loaded, so the tests can compare it without checking for an item
    // first.
    std::uint64_t playingId() const { return nowPlaying().item() ? nowPlaying().item()->id : 0; }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::unique_ptr<PlayerApp> app;
};

TEST_F(PlayerLocal, TheSearchShowsAboveEightTracksAndStillFiltersWhenItGoes)
{
    const std::vector<Attachment> tracks = keepTracks(9);
    open();
    ASSERT_EQ(app->shown().size(), 9u);
    // Nine is the smallest library that shows the field, as eight tracks are not yet above the
    // limit.
    EXPECT_TRUE(app->searchShown()) << "nine tracks bring the field";
    // The titles are all "Song n", so these matches come from the artist, whatever the case of the
    // letters.
    QTest::keyClicks(app->searchField()->lineEdit(), QStringLiteral("mara"));
    ASSERT_EQ(app->shown().size(), 3u);
    EXPECT_EQ(app->shown()[2].id(), tracks[8].id());

    // The third match starts a queue of the matches alone, at that track.
    app->tapRow(2);
    ASSERT_TRUE(waitUntil([&] { return playingId() == tracks[8].id(); }));
    EXPECT_EQ(MusicQueue::instance().tracks().size(), 3u);
    // Tapping what plays pauses it, and again resumes it.
    ASSERT_TRUE(waitUntil([&] { return nowPlaying().isPlaying(); }));
    app->tapRow(2);
    ASSERT_TRUE(waitUntil([&] { return !nowPlaying().isPlaying(); }));
    app->tapRow(2);
    ASSERT_TRUE(waitUntil([&] { return nowPlaying().isPlaying(); }));

    // Removing one of them: eight left, no field, the text still filters.
    app->remove(tracks[2]);
    // Removing Song 3 leaves eight tracks, which is no longer above the limit, so the field goes.
    // Its text "mara" still holds, which leaves songs 6 and 9, with Song 6 first.
    ASSERT_TRUE(waitUntil([&] { return MusicLibrary::instance().tracks().size() == 8u; }));
    EXPECT_FALSE(app->searchShown());
    ASSERT_EQ(app->shown().size(), 2u);
    EXPECT_EQ(app->shown()[0].id(), tracks[5].id());
}

TEST_F(PlayerLocal, AnEmptyLibrarySaysSoOnlyOnceLoadedAndTheAlbumsTabFollowsTheServer)
{
    app = std::make_unique<PlayerApp>();
    // isVisibleTo() asks whether the text would show if the app did, so it can be checked before
    // show().
    EXPECT_FALSE(app->emptyText()->isVisibleTo(app.get())) << "nothing said before the library arrived";
    app->show();
    ASSERT_TRUE(waitUntil([&] { return app->albums().has_value(); }));
    // Albums and tracks arrive separately, and the text for an empty library depends on the
    // tracks.
    ASSERT_TRUE(waitUntil([&] { return MusicLibrary::instance().loaded(); }));
    EXPECT_TRUE(app->emptyText()->isVisibleTo(app.get()));
    EXPECT_TRUE(app->albums()->empty());
    app->setTab(1);
    EXPECT_NE(app->findChild<QLabel*>(QStringLiteral("no albums")), nullptr);

    // An album made meanwhile shows at the next opening.
    const std::vector<Attachment> tracks = keepTracks(2);
    SaveAlbumRequest request;
    request.set_title("Night ferry");
    request.add_track_ids(tracks[0].id());
    await(api::saveAlbum(session().api(), request));
    // The new app asks for the albums again as it opens, which is how the album saved directly
    // through the API gets in.
    open();
    ASSERT_EQ(app->albums()->size(), 1u);
    app->setTab(1);
    ASSERT_TRUE(waitUntil([&] { return app->findChild<QWidget*>(QStringLiteral("album grid")) != nullptr; }));
}

TEST_F(PlayerLocal, TheUploadButtonIsBusyOnlyOnceThePickedFilesGoUp)
{
    open();
    QTemporaryDir dir;
    QStringList paths;
    for (const char* name : {"one.mp3", "two.mp3"}) {
        // The file object ends with each round of the loop, which closes the file and writes its
        // bytes out before an upload reads them.
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("ID3 ") + name);
        paths << file.fileName();
    }
    bool activeWhilePicking = false;
    // This picker answers without suspending, and it notes the button's state at the moment it is
    // asked.
    MusicLibrary::audioPicker() = [&]() -> QCoro::Task<std::vector<PickedAudio>> {
        activeWhilePicking = app->uploadButton()->hasTap();
        std::vector<PickedAudio> picked;
        for (const QString& path : paths)
            picked.push_back({path, QFileInfo(path).fileName()});
        co_return picked;
    };
    // With a picker that answers at once, upload() runs on past the picking and returns when it
    // first has to wait for the network. That is why the checks below can look at the progress
    // without polling.
    app->upload();
    EXPECT_TRUE(activeWhilePicking) << "the picker opens before the progress shows";
    ASSERT_TRUE(app->uploading().has_value()) << "the first file is going up";
    EXPECT_EQ(*app->uploading(), QStringLiteral("Uploading 1 of 2…"));
    EXPECT_FALSE(app->uploadButton()->hasTap()) << "no second upload meanwhile";
    ASSERT_TRUE(waitUntil([&] { return MusicLibrary::instance().tracks().size() == 2u; }));
    // The tracks can be in the library before the progress is cleared, so the button is checked
    // after a second wait.
    ASSERT_TRUE(waitUntil([&] { return !app->uploading().has_value(); }));
    EXPECT_TRUE(app->uploadButton()->hasTap());
}

}  // namespace
}  // namespace kestu::tests
