// Albums against the local server: saving from one's own uploads, fetching
// by id from another account, the album file's card in a chat (its play
// button, the mended size check, an album that is gone) and the album
// sheet's playback controls.
#include <gtest/gtest.h>

#include <optional>

#include <QtCore/QDate>
#include <QtCore/QPointer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/music/album_art.h"
#include "app/music/album_file.h"
#include "app/music/albums/album_card.h"
#include "app/music/albums/album_editor.h"
#include "app/music/albums/album_screen.h"
#include "app/music/music_library.h"
#include "app/music/music_queue.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/widgets/pressable.h"
#include "app/widgets/sheet_kit.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/music/music_fixture.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/local_server.h"
#include "tests/support/lossy_link.h"
#include "tests/support/lost_answer.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

// Gives each test a fresh in-memory server with the accounts anna and ben, and signs the program's
// global session in as anna. Uploads and album calls go through that session to the real request
// handlers, while playback runs on a silent engine. Ben acts either through a second client beside
// the session or, in the chat test, by replacing the session.
class AlbumsLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        // Swallows the server's messages so they do not mix with the test output.
        options.say = [](const QString&) {};
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        for (const char* name : {"anna", "ben"})
            devserver::createAccount(*server, {QString::fromLatin1(name),
                                               QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                                               QStringLiteral("secret-%1").arg(QLatin1String(name)),
                                               QString::fromLatin1(name).toUpper(), true});
        await(session().login(QStringLiteral("anna"), QStringLiteral("secret-anna")));
        ASSERT_NE(session().user(), nullptr);
        // The loader answers with a path built from the item's id, so playing a track needs no
        // download and no real audio data.
        setNowPlaying(std::make_unique<NowPlayingController>(
            [] { return std::make_unique<SilentEngine>(42'000); },
            [](PlayingItem item) -> QCoro::Task<QString> { co_return QStringLiteral("/cache/%1").arg(item.id); }));
        // The library and the queue are reached through static access and outlive a single test,
        // so both are put back to a known state before the test body runs.
        MusicLibrary::reset();
        MusicQueue::instance().setLoop(LoopMode::off);
    }
    void TearDown() override
    {
        // The album hook is global and would otherwise stay installed for later tests. Player,
        // media and session are taken down here, while the server still runs, because the server
        // is a member and goes only after TearDown.
        attachmentViewHooks().album = nullptr;
        MusicLibrary::reset();
        setNowPlaying(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    Attachment uploadAudio(const char* name)
    {
        // The bytes are "ID3" followed by the name, so differently named uploads differ in
        // content. They are not playable audio, which is enough for tests that do not read tags.
        return await(media().upload(QByteArray("ID3") + QByteArray(name), QString::fromLatin1(name),
                                    QStringLiteral("audio/mpeg")));
    }
    Album saveAlbum(const char* title, std::vector<std::uint64_t> tracks, std::uint64_t cover = 0, int year = 2020)
    {
        // The order of the given ids becomes the album order. A refusal by the server surfaces as
        // an exception from await, so a caller that gets past this call has a stored album.
        SaveAlbumRequest request;
        request.set_title(title);
        request.set_artist("The Lanterns");
        request.set_year(year);
        request.set_credits("Words — Ana\nMusic — Ben");
        request.set_cover_id(cover);
        for (std::uint64_t id : tracks)
            request.add_track_ids(id);
        return await(api::saveAlbum(session().api(), request));
    }
    // The album's file as a chat attachment, uploaded as the attach sheet
    // sends it.
    Attachment albumFile(const QByteArray& bytes, const QString& name)
    {
        return await(media().upload(bytes, name, QString::fromLatin1(qalbumMime)));
    }
    // Gives 0 when nothing is current, which tests use as the value for silence.
    std::uint64_t playingId() const { return nowPlaying().item() ? nowPlaying().item()->id : 0; }

    // Outlives the session and the server, whose timers it may hold.
    std::optional<FakeClock> clock;
    // Members are destroyed in reverse order of declaration: the server first, then this folder,
    // then the clock. Moving the clock below the server would break what the comment above it asks
    // for.
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
};

// Follows one album through its rights: Anna saves it, Ben cannot fetch it, Anna sends its file to
// a chat with him, and then he can. Being able to fetch it neither lists it among his own albums
// nor lets him use its tracks.
TEST_F(AlbumsLocal, OwnUploadsMakeAnAlbumThatAnotherAccountFetchesButCannotBuildOn)
{
    const Attachment first = uploadAudio("one.mp3");
    const Attachment second = uploadAudio("two.mp3");
    // The tracks are passed in the reverse of their upload order, so a server that sorted them by
    // id would be noticed below.
    const Album made = saveAlbum("Night ferry", {second.id(), first.id()}, 0, 999);
    EXPECT_NE(made.id(), 0u);
    ASSERT_EQ(made.tracks_size(), 2);
    EXPECT_EQ(made.tracks(0).id(), second.id()) << "album order, not upload order";
    EXPECT_EQ(made.year(), 0) << "a year outside 1000..2100 is none";
    EXPECT_EQ(made.credits(), "Words — Ana\nMusic — Ben");

    const std::vector<Album> mine = await(api::myAlbums(session().api()));
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].id(), made.id());
    // An id that was not handed out gives an empty result and no exception, the same answer Ben
    // gets below for an album he may not see.
    EXPECT_FALSE(await(api::album(session().api(), made.id() + 100)).has_value());

    // A separate client for Ben; the global session stays Anna's, so calls through session() still
    // act as her.
    auto ben = signedInClient(QStringLiteral("ben"), QStringLiteral("secret-ben"));
    ASSERT_TRUE(ben);
    // Private until its card is shared with him.
    EXPECT_FALSE(await(api::album(*ben, made.id())).has_value());
    const std::uint64_t benId =
        server->store().value(QStringLiteral("SELECT id FROM users WHERE username = 'ben'")).toULongLong();
    const Attachment card = albumFile(encodeQalbum(made), qalbumName(made));
    const Chat chat = await(api::openDirect(session().api(), benId));
    SendMessageOptions message;
    message.attachmentId = card.id();
    // The call is not awaited here, so the test watches the database until the message row exists.
    // Asking for the album as Ben before that could still find it private.
    api::sendMessage(session().api(), chat.id(), QString(), message);
    ASSERT_TRUE(waitUntil([&] {
        return server->store()
                   .value(QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ? AND attachment_id = ?"),
                          {qint64(chat.id()), qint64(card.id())})
                   .toInt() == 1;
    }));
    const std::optional<Album> seen = await(api::album(*ben, made.id()));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->title(), "Night ferry");
    EXPECT_TRUE(await(api::myAlbums(*ben)).empty());
    // The track is part of the album Ben can fetch by now, so the refusal shows that seeing a
    // track is not enough to build on it.
    SaveAlbumRequest forged;
    forged.set_title("Mine now");
    forged.add_track_ids(first.id());
    EXPECT_THROW(await(api::saveAlbum(*ben, forged)), std::exception) << "tracks must be the caller's own";
}

// Two cards are built from the same attachment, so album id and tracks cannot tell them apart.
// What differs is which of them started the playback, and that alone must decide whose sleeve
// turns.
TEST_F(AlbumsLocal, TheCardShowsTheSleeveAndPlaysOnlyWhatItStartedItself)
{
    const Attachment first = uploadAudio("one.mp3");
    const Attachment second = uploadAudio("two.mp3");
    const Album album = saveAlbum("Tidal songs", {first.id(), second.id()});
    const Attachment file = albumFile(encodeQalbum(album), qalbumName(album));
    ASSERT_TRUE(isQalbumName(QString::fromStdString(file.filename())));

    AttachmentViewArgs args;
    args.attachment = file;
    // Installed before the view is made, since the view is expected to show a card directly after
    // construction, with nothing fetched yet.
    installAlbumCards();
    // In a chat the file is a card at once, not a file to tap and download.
    AttachmentView view(args);
    EXPECT_EQ(view.shown(), AttachmentView::Shown::album);
    AlbumCard card(args);
    AlbumCard twin(args);
    // The card's data comes from the album file, which is fetched after construction, so it is
    // waited for before the card is tapped.
    ASSERT_TRUE(waitUntil([&] { return card.data().has_value() && twin.data().has_value(); }));
    EXPECT_EQ(card.data()->id, std::int64_t(album.id()));
    EXPECT_EQ(card.data()->tracks, 2);
    EXPECT_FALSE(card.gone());

    const QPointF play = card.playButton().center();
    // The point is in the card's own coordinates for a card laid out at width 400. tap returns
    // true when the card took the press, and false for a card whose file could not be read.
    ASSERT_TRUE(card.tap(play, card.size(400, {}), nullptr));
    ASSERT_TRUE(waitUntil([&] { return playingId() == first.id(); }));
    // Waited for on its own, because the current item can change before the engine reports that it
    // plays.
    ASSERT_TRUE(waitUntil([&] { return card.sleeve()->playing(); }));
    EXPECT_TRUE(card.playingHere());
    EXPECT_FALSE(twin.playingHere()) << "the other card of the same album did not start it";
    EXPECT_FALSE(twin.sleeve()->playing());

    // The twin starts the album again from its first track.
    await(MusicQueue::instance().skip(1));
    ASSERT_TRUE(waitUntil([&] { return playingId() == second.id(); }));
    ASSERT_TRUE(twin.tap(play, twin.size(400, {}), nullptr));
    ASSERT_TRUE(waitUntil([&] { return playingId() == first.id(); }));
    EXPECT_TRUE(twin.playingHere());

    // Its play button on what it plays pauses.
    ASSERT_TRUE(waitUntil([&] { return nowPlaying().isPlaying(); }));
    // The same button starts and pauses, so the tap is sent once playback is known to run; sent
    // earlier, the wait for silence below could pass before anything had played.
    twin.tap(play, twin.size(400, {}), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !nowPlaying().isPlaying(); }));
    EXPECT_FALSE(twin.sleeve()->playing());
    EXPECT_EQ(playingId(), first.id());
}

// Each refused case is derived from a file that reads well, with one thing changed. The good file
// is read at the end as a counter-check, so a card that refused everything would fail here.
TEST_F(AlbumsLocal, UnreadableFilesShowTheAlbumAsUnavailable)
{
    const Attachment track = uploadAudio("one.mp3");
    const Album album = saveAlbum("Box set", {track.id()});
    // Takes the quotes off the id and leaves the other bytes alone: "id":"5" becomes "id":5. The
    // file is still valid JSON, but a numeric id is refused.
    QByteArray numberId = encodeQalbum(album);
    numberId.replace(QByteArray("\"id\":\"") + QByteArray::number(qulonglong(album.id())) + "\"",
                     QByteArray("\"id\":") + QByteArray::number(qulonglong(album.id())));
    const Attachment good = albumFile(encodeQalbum(album), qalbumName(album));
    struct Case {
        const char* what;
        Attachment attachment;
    };
    Attachment oversized = good;
    // The very file that reads well, said to be one byte over the limit: it
    // is refused before anything is fetched, not after.
    oversized.set_size(std::uint64_t(qalbumMaxBytes) + 1);
    // Points at an id far above the uploads made here, so the fetch itself fails while the stated
    // size and name stay acceptable.
    Attachment missing = good;
    missing.set_id(good.id() + 1000);
    const Case cases[] = {
        {"an id as a JSON number", albumFile(numberId, QStringLiteral("Box set.qalbum"))},
        {"over 8,192 bytes", oversized},
        {"a file that cannot be fetched", missing},
    };
    for (const Case& c : cases) {
        AttachmentViewArgs args;
        args.attachment = c.attachment;
        AlbumCard card(args);
        // Waiting for gone() also separates refused from still loading: before the fetch ends,
        // data() is empty in both situations.
        ASSERT_TRUE(waitUntil([&] { return card.gone(); })) << c.what;
        EXPECT_FALSE(card.data().has_value()) << c.what;
        EXPECT_FALSE(card.tap({130, 130}, card.size(400, {}), nullptr)) << c.what;
    }
    AttachmentViewArgs args;
    args.attachment = good;
    AlbumCard card(args);
    ASSERT_TRUE(waitUntil([&] { return card.data().has_value(); })) << "8,192 bytes or fewer read";
}

TEST_F(AlbumsLocal, AGoneAlbumKeepsItsSleevePlaysNothingAndItsSheetSaysUnavailable)
{
    // A well-formed summary with an id the server never stored. The card can therefore show its
    // texts from the file, while fetching the album itself finds nothing.
    AlbumCardData summary{987654, QStringLiteral("Lost tapes"), QStringLiteral("The Lanterns"), 2011, 9, 0, 0};
    const Attachment file = albumFile(encodeQalbum(summary), QStringLiteral("Lost tapes.qalbum"));
    AttachmentViewArgs args;
    args.attachment = file;
    AlbumCard card(args);
    ASSERT_TRUE(waitUntil([&] { return card.data().has_value(); }));
    // The tap is taken even though the album is gone, because the card learns of that only by
    // asking the server. The outcome to check is that no track starts.
    ASSERT_TRUE(card.tap(card.playButton().center(), card.size(400, {}), nullptr));
    QCoreApplication::processEvents();
    // The sheet is handed the summary as well and looks the album up by id. Waiting until it
    // reports missing also gives the work begun by the tap time to run before playback is checked.
    AlbumView view(summary.id, summary);
    ASSERT_TRUE(waitUntil([&] { return view.missing(); }));
    EXPECT_EQ(playingId(), 0u) << "play on an album that is gone does nothing";
    EXPECT_FALSE(view.album().has_value());
}

TEST_F(AlbumsLocal, TheSheetPlaysInOrderOrShuffledAndFollowsPlaybackStartedElsewhere)
{
    std::vector<std::uint64_t> ids;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"})
        ids.push_back(uploadAudio(name).id());
    const Album album = saveAlbum("Five", ids);
    const AlbumCardData summary = AlbumCardData::of(album);

    // Started elsewhere: the sheet opens on it, the big button pauses it.
    std::vector<Attachment> tracks(album.tracks().begin(), album.tracks().end());
    // The second argument is the start index, so the third track plays and the sheet has to find
    // it as current() == 2. Playback begins before the sheet exists, so the sheet must read the
    // state and not just follow changes.
    await(MusicQueue::instance().play(tracks, 2));
    AlbumView view(summary.id, summary);
    ASSERT_TRUE(waitUntil([&] { return view.album().has_value(); }));
    EXPECT_EQ(view.current(), 2);
    ASSERT_TRUE(waitUntil([&] { return view.playing(); }));
    view.playPause();
    ASSERT_TRUE(waitUntil([&] { return !nowPlaying().isPlaying(); }));
    EXPECT_EQ(playingId(), ids[2]) << "paused, not restarted";

    // In order: the fourth track, then on in album order. The view marks
    // the new row in place rather than making itself again.
    QPointer<QWidget> content = view.findChild<QWidget*>(QStringLiteral("album content"));
    ASSERT_TRUE(content);
    view.tapTrack(3);
    ASSERT_TRUE(waitUntil([&] { return playingId() == ids[3] && view.playing(); }));
    // Lets queued updates run before the rows are judged. The isHidden() check also catches an old
    // widget that was put away but not yet deleted.
    QCoreApplication::processEvents();
    EXPECT_TRUE(content && !content->isHidden()) << "the same rows, marked again";
    // The whole album is queued although playback starts at the fourth track, so going back to
    // earlier tracks stays possible.
    EXPECT_EQ(MusicQueue::instance().tracks().size(), 5u);
    EXPECT_EQ(MusicQueue::instance().tracks()[4].id(), ids[4]);

    // Shuffled: the tapped track first, the rest in some order.
    AlbumView::shuffleSource().seed(7);
    view.toggleShuffle();
    view.tapTrack(1);
    ASSERT_TRUE(waitUntil([&] { return playingId() == ids[1]; }));
    const auto& queued = MusicQueue::instance().tracks();
    ASSERT_EQ(queued.size(), 5u);
    EXPECT_EQ(queued[0].id(), ids[1]);
    std::vector<std::uint64_t> rest;
    for (std::size_t i = 1; i < queued.size(); ++i)
        rest.push_back(queued[i].id());
    // Sorted on both sides, this proves that the other four tracks are queued once each, whatever
    // their order. The expected list is ascending because the ids were handed out in upload order.
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::uint64_t>{ids[0], ids[2], ids[3], ids[4]}));

    // The big button with shuffle starts where the clock says once nothing
    // of the album is current.
    await(nowPlaying().stop());
    // An index of -1 means that no track of the album is current. Without this wait the button
    // would act on the track still playing instead of starting a new shuffle.
    ASSERT_TRUE(waitUntil([&] { return view.current() == -1; }));
    // The start index is the clock's microseconds modulo the number of tracks, so a fixed clock
    // makes it predictable: 1,000,003 mod 5 = 3, the fourth track.
    AlbumView::microsNow() = [] { return std::int64_t(1'000'003); };  // 3 % 5
    view.playPause();
    ASSERT_TRUE(waitUntil([&] { return playingId() == ids[3]; }));
    EXPECT_EQ(MusicQueue::instance().tracks()[0].id(), ids[3]);

    const LoopMode before = MusicQueue::instance().loop();
    // The repeat button steps through three modes, so a fourth mode would make this loop end
    // somewhere else.
    for (int i = 0; i < 3; ++i)
        view.cycleRepeat();
    EXPECT_EQ(MusicQueue::instance().loop(), before) << "three steps come back";
}

}  // namespace
}  // namespace kestu::tests

namespace kestu::tests {
namespace {

// A tagged MP3 of a second of tone, with a cover picture when `cover`.
QString taggedTrack(const QTemporaryDir& dir, const QString& name, const QString& title, const QString& artist,
                    bool cover)
{
    const QString path = dir.filePath(name);
    // The tone comes from ffmpeg's own signal source, so no sample file is needed. The order of
    // arguments matters to ffmpeg: options apply to the file named after them, and inputs come
    // before the output.
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("sine=frequency=440:duration=1")};
    if (cover) {
        const QString picture = dir.filePath(name + QStringLiteral(".jpg"));
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(QColor(0x2f, 0x6f, 0x8f));
        image.save(picture, "JPEG");
        // Input 0 is the tone and input 1 the picture. Both are mapped by hand, the JPEG is copied
        // without re-encoding, and its disposition marks it as a cover and not as a video track.
        arguments << QStringLiteral("-i") << picture << QStringLiteral("-map") << QStringLiteral("0:a")
                  << QStringLiteral("-map") << QStringLiteral("1:v") << QStringLiteral("-c:v") << QStringLiteral("copy")
                  << QStringLiteral("-disposition:v") << QStringLiteral("attached_pic");
    }
    arguments << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-id3v2_version")
              << QStringLiteral("3");
    // An empty title or artist writes no tag at all, which gives the editor a file whose tag is
    // absent and not merely blank.
    if (!title.isEmpty())
        arguments << QStringLiteral("-metadata") << QStringLiteral("title=") + title;
    if (!artist.isEmpty())
        arguments << QStringLiteral("-metadata") << QStringLiteral("artist=") + artist;
    arguments << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    // A missing program, a run over 60 seconds or a nonzero exit code gives an empty string, so
    // callers check the path before using it.
    return ffmpeg.waitForFinished(60'000) && ffmpeg.exitCode() == 0 ? path : QString();
}

TEST_F(AlbumsLocal, TheEditorTakesTagsKeepsItsOrderAndAFailedSaveSendsOnlyWhatIsMissingNext)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg";
    QTemporaryDir dir;
    // Artists and covers are spread on purpose of order: the first file has neither, the second
    // and third have both. Taking the first one found therefore means the second file, not the
    // first.
    const QStringList paths{
        taggedTrack(dir, QStringLiteral("untagged.mp3"), QString(), QString(), false),
        taggedTrack(dir, QStringLiteral("b.mp3"), QStringLiteral("Slow tide"), QStringLiteral("Mara Quill"), true),
        taggedTrack(dir, QStringLiteral("c.mp3"), QStringLiteral("Paper boats"), QStringLiteral("The Lanterns"), true),
        taggedTrack(dir, QStringLiteral("d.mp3"), QStringLiteral("Low water"), QString(), false),
        taggedTrack(dir, QStringLiteral("e.mp3"), QStringLiteral("Last ferry"), QString(), false),
    };
    for (const QString& path : paths)
        ASSERT_FALSE(path.isEmpty());

    AlbumEditor editor;
    EXPECT_EQ(editor.yearField()->text(), QString::number(QDate::currentDate().year()));
    // Waits until the files' tags are read, as the drafts, artist field and cover below are filled
    // from them.
    await(editor.addTracks(std::vector<QString>(paths.begin(), paths.end())));
    ASSERT_EQ(editor.drafts().size(), 5u);
    EXPECT_EQ(editor.drafts()[0].title, QStringLiteral("untagged")) << "no tags: the name without extension";
    EXPECT_EQ(editor.drafts()[1].title, QStringLiteral("Slow tide"));
    EXPECT_EQ(editor.artistField()->text(), QStringLiteral("Mara Quill")) << "the first artist found";
    ASSERT_TRUE(editor.cover().has_value()) << "the first tag picture";
    EXPECT_FALSE(editor.ready()) << "no title yet";

    // The first of five dragged to the end.
    editor.moveTrack(0, 4);
    EXPECT_EQ(editor.drafts()[0].title, QStringLiteral("Slow tide"));
    EXPECT_EQ(editor.drafts()[4].title, QStringLiteral("untagged"));

    QTest::keyClicks(editor.titleField(), QStringLiteral("Tidal songs"));
    // An out-of-range year does not hold the album back: the editor stays ready and the album is
    // stored without a year.
    editor.yearField()->setText(QStringLiteral("999"));
    ASSERT_TRUE(editor.ready());

    // The third track's file goes away: the save fails there and keeps
    // everything, and what went up already stays kept.
    const QString third = editor.drafts()[2].path;
    QFile::rename(third, third + QStringLiteral(".away"));
    // What the sheet says while it works, as seen turn by turn.
    QStringList said;
    // With an interval of 0 the timer fires on each turn of the event loop while save() is
    // awaited. A text is recorded only when it differs from the last one, so the list holds the
    // steps and not the turns.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (editor.progress() && (said.isEmpty() || said.back() != *editor.progress()))
            said.push_back(*editor.progress());
    });
    watch.start(0);
    await(editor.save());
    watch.stop();
    // The third fails on reading its file, before a turn could show it.
    EXPECT_EQ(said, (QStringList{appStrings().musicUploadingCover(), appStrings().musicUploadingTrack(1, 5),
                                 appStrings().musicUploadingTrack(2, 5)}));
    EXPECT_FALSE(editor.progress().has_value()) << "no progress once the save failed";
    ASSERT_TRUE(editor.error().has_value());
    EXPECT_FALSE(editor.busy());
    ASSERT_EQ(editor.drafts().size(), 5u);
    // Drafts one and two keep their uploaded attachment after the failure, and that is what the
    // next save can reuse. The third has none, as its file could not be read.
    ASSERT_TRUE(editor.drafts()[0].uploaded && editor.drafts()[1].uploaded);
    EXPECT_FALSE(editor.drafts()[2].uploaded);
    const std::uint64_t firstUpload = editor.drafts()[0].uploaded->id();
    const std::uint64_t secondUpload = editor.drafts()[1].uploaded->id();
    // A changed title sends that track again.
    editor.trackTitleField(1)->setText(QStringLiteral("Paper boats (live)"));

    // The file must be back under its old path before the second save, because the draft still
    // refers to that path.
    QFile::rename(third + QStringLiteral(".away"), third);
    std::optional<Album> saved;
    // The signal is connected after the failed attempt, so a value here can come only from the
    // second save.
    QObject::connect(&editor, &AlbumEditor::saved, [&](const Album& album) { saved = album; });
    await(editor.save());
    ASSERT_TRUE(saved.has_value()) << editor.error().value_or(QString()).toStdString();
    ASSERT_EQ(saved->tracks_size(), 5);
    EXPECT_EQ(saved->tracks(0).id(), firstUpload) << "kept from the failed save, not sent twice";
    EXPECT_NE(saved->tracks(1).id(), secondUpload) << "its title changed, so it went up again";
    EXPECT_EQ(saved->tracks(1).title(), "Paper boats (live)");
    EXPECT_EQ(saved->year(), 0) << "999 is stored as no year";
    EXPECT_EQ(saved->title(), "Tidal songs");
    EXPECT_NE(saved->cover().id(), 0u);
    // The third file was tagged The Lanterns, yet its track comes back with the name taken from
    // the artist field.
    for (const Attachment& track : saved->tracks())
        EXPECT_EQ(track.artist(), "Mara Quill") << "the album's artist over each track's own";
}

// The album is stored, then its answer is lost: the reply dropped, the
// connection cut before it, or cut and then away past the wait for it (the
// user saves again later). One album is stored and the editor returns it.
TEST_F(AlbumsLocal, AnAlbumWhoseAnswerIsLostIsStoredOnce)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg";
    QTemporaryDir dir;
    const QString track = taggedTrack(dir, QStringLiteral("a.mp3"), QStringLiteral("Slow tide"), QString(), false);
    ASSERT_FALSE(track.isEmpty());
    // Each case has its own title, so counting albums by title looks at that case alone although
    // the server is shared by the three.
    const struct Case {
        const char* name;
        LostAnswer loss;
        QString title;
    } cases[] = {
        {"reply dropped", LostAnswer::replyDropped, QStringLiteral("Harbour lights")},
        {"cut before the reply", LostAnswer::cutBeforeReply, QStringLiteral("Low tide")},
        {"cut, then offline past the wait", LostAnswer::cutThenOffline, QStringLiteral("Night crossing")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new editor per case, so no earlier upload, error or finished save carries over into
        // the next one.
        AlbumEditor editor;
        await(editor.addTracks({track}));
        editor.titleField()->setText(c.title);
        ASSERT_TRUE(editor.ready());
        std::vector<Album> saved;
        QObject::connect(&editor, &AlbumEditor::saved, [&](const Album& album) { saved.push_back(album); });
        // Created once and kept for the later cases. It is the fixture's member and not a local,
        // since timers of the session and server may still hold it when this test body ends.
        if (!clock)
            clock.emplace();
        LossyLink link(*server);
        // The user saves again while no album came back.
        ASSERT_NO_FATAL_FAILURE(saveWithTheAnswerLost(
            link, *clock, Envelope::kSaveAlbumRequest, c.loss, [&] { return editor.save(); },
            [&] { return !saved.empty(); },
            [&] {
                // Runs when no album came back. The error tells the user that the save failed, and
                // the kept form is what makes a second save of the same album possible.
                EXPECT_TRUE(saved.empty());
                EXPECT_TRUE(editor.error().has_value());
                EXPECT_EQ(editor.titleField()->text(), c.title) << "the form is kept";
            }));
        // The request reached the server twice, the one whose answer was lost and its repeat, yet
        // a single row exists. The repeat was therefore answered with the stored album and did not
        // add another.
        EXPECT_EQ(link.arrived(Envelope::kSaveAlbumRequest), 2);
        EXPECT_EQ(
            server->store().value(QStringLiteral("SELECT COUNT(*) FROM albums WHERE title = ?"), {c.title}).toInt(), 1);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].title(), c.title.toStdString());
        // The link of this case may have left the client offline. Driving the clock until it is
        // online again keeps that state out of the next case.
        ASSERT_TRUE(driveUntil(*clock, [] { return online(); }));
    }
}

// A client album id is its owner's: someone else saving under it is not
// answered with the owner's album.
TEST_F(AlbumsLocal, AClientAlbumIdReusedByAnotherPersonFindsNothingOfTheOwners)
{
    const Attachment first = uploadAudio("one.mp3");
    SaveAlbumRequest request;
    request.set_title("Night ferry");
    request.add_track_ids(first.id());
    // The client's own id for the album lets the server recognise a repeated save, so the same
    // request sent twice gives the same album.
    request.set_client_album_id("album-1");
    const Album made = await(api::saveAlbum(session().api(), request));
    EXPECT_EQ(await(api::saveAlbum(session().api(), request)).id(), made.id()) << "asked again: the same album";
    auto ben = signedInClient(QStringLiteral("ben"), QStringLiteral("secret-ben"));
    ASSERT_TRUE(ben);
    // The request names Anna's track as well as her client id. A lookup by client id without
    // regard to the owner would hand Ben her album here instead of throwing.
    EXPECT_THROW(await(api::saveAlbum(*ben, request)), ApiException) << "refused, not answered with Anna's album";
    // One row in total: neither Anna's repeat nor Ben's attempt stored anything.
    EXPECT_EQ(server->store().value(QStringLiteral("SELECT COUNT(*) FROM albums")).toInt(), 1);
}

TEST(AlbumYear, OnlyYearsFrom1000To2100AreStored)
{
    // Both limits are included, so 1000 and 2100 are kept while 999 and 2101 become 0. Outer
    // spaces are ignored, but the rest must be a number as a whole: 19x does not count as 19.
    const struct {
        const char* field;
        int stored;
    } cases[] = {{"999", 0}, {"1000", 1000}, {"2100", 2100}, {"2101", 0}, {"", 0}, {" 1987 ", 1987}, {"19x", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(albumYearToStore(QString::fromUtf8(c.field)), c.stored) << c.field;
}

}  // namespace
}  // namespace kestu::tests

namespace kestu::tests {
namespace {

TEST_F(AlbumsLocal, AnAlbumSentInAChatReachesTheOtherSideAsACardThatPlaysAndIsKept)
{
    // Anna makes the album and sends its file into a chat with Ben, as the
    // attach sheet's albums section stages it.
    const Attachment first = uploadAudio("one.mp3");
    const Attachment second = uploadAudio("two.mp3");
    const Album album = saveAlbum("Night ferry", {first.id(), second.id()});
    const Attachment file = albumFile(encodeQalbum(album), qalbumName(album));
    const std::uint64_t benId = server->store()
                                    .value(QStringLiteral("SELECT id FROM users WHERE username = 'ben'"))
                                    .toULongLong();
    ASSERT_NE(benId, 0u);
    const Chat chat = await(api::openDirect(session().api(), benId));
    SendMessageOptions message;
    message.attachmentId = file.id();
    api::sendMessage(session().api(), chat.id(), QString(), message);
    // The message must be stored before Anna's session is dropped below, since sending runs in the
    // background and would end with her session.
    ASSERT_TRUE(waitUntil([&] {
        return server->store()
                   .value(QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ? AND attachment_id = ?"),
                          {qint64(chat.id()), qint64(file.id())})
                   .toInt() == 1;
    }));

    // Ben's program: the message's file is a card that plays the album.
    setMedia(nullptr);
    // One process plays both sides, so Anna's session is replaced by a new one. The media hooks
    // are installed again for the new session, and before login, as the old media object was
    // dropped.
    setSession(std::make_unique<Session>());
    installMediaHooks(session());
    session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    await(session().login(QStringLiteral("ben"), QStringLiteral("secret-ben")));
    ASSERT_NE(session().user(), nullptr);
    std::vector<ChatMessage> seen;
    // The history is asked for again on each try until it holds a message, and the last result
    // stays in seen for the checks that follow.
    ASSERT_TRUE(waitUntil([&] {
        seen = await(api::history(session().api(), chat.id()));
        return !seen.empty();
    }));
    ASSERT_TRUE(seen.back().has_attachment());
    // Has to come before the view is built, as the view settles on a card while it is constructed.
    installAlbumCards();
    AttachmentViewArgs args;
    args.attachment = seen.back().attachment();
    AttachmentView view(args);
    ASSERT_EQ(view.shown(), AttachmentView::Shown::album);
    // The cast is valid because the assertion above ends the test unless the view shows an album,
    // and the installed hook makes an AlbumCard for that.
    auto* card = static_cast<AlbumCard*>(view.inner());
    ASSERT_TRUE(waitUntil([&] { return card->data().has_value(); }));
    EXPECT_EQ(card->data()->title, QStringLiteral("Night ferry"));
    // Ben's tap needs the album and its tracks from the server, not just the file, so it also
    // proves that the chat message gave him access.
    ASSERT_TRUE(card->tap(card->playButton().center(), card->size(400, {}), nullptr));
    ASSERT_TRUE(waitUntil([&] { return playingId() == first.id(); }));

    // Kept from the album's sheet, the tracks are in Ben's library.
    AlbumView sheet(card->data()->id, *card->data());
    ASSERT_TRUE(waitUntil([&] { return sheet.album().has_value(); }));
    // The sheet recognises the playback the card started and marks the album's first track.
    EXPECT_EQ(sheet.current(), 0);
    // Keeping runs on after the call returns, so the library is polled until both tracks are in
    // it. The second one is checked by id, though it was not played.
    sheet.keep();
    ASSERT_TRUE(waitUntil([&] { return MusicLibrary::instance().tracks().size() == 2u; }));
    EXPECT_TRUE(MusicLibrary::instance().has(second.id()));
}

}  // namespace
}  // namespace kestu::tests

namespace kestu::tests {
namespace {

TEST_F(AlbumsLocal, CancelClosesTheEditorWithNoAlbum)
{
    QWidget window;
    window.resize(800, 800);
    window.show();
    // The editor's task finishes when the sheet closes. Turned into a future it can stay pending
    // while the test clicks; awaiting it here would wait for a click that could not come.
    auto closed = futureOf(showAlbumEditor(&window));
    AlbumEditor* editor = openAlbumEditorOf(&window);
    ASSERT_NE(editor, nullptr);
    QTest::mouseClick(editor->header()->cancelButton(), Qt::LeftButton);
    // Asserted before result() is read, because asking an unfinished future for its result would
    // block the test.
    ASSERT_TRUE(settles(closed));
    // Cancelling ends the task normally with an empty value, so a caller tells it from a saved
    // album by has_value() and needs no exception handling.
    EXPECT_FALSE(closed.result().has_value());
}

}  // namespace
}  // namespace kestu::tests
