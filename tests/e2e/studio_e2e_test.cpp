// The studio against the local server: photos and a video reach the wall, a
// profile section and a channel; an edit replaces the media and the layout
// only; a create repeated under its client id stores one post; a text story
// goes out from the page; unfinished work is offered after a restart.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtGui/QImage>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <gtest/gtest.h>

#include "app/core/locale.h"
#include "app/feed/publish_post.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/net/api_content.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/media/media_command_runner.h"
#include "app/playback/mpv_player.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/studio/create_center.h"
#include "app/studio/montage_studio.h"
#include "app/studio/studio_stage.h"
#include "app/studio/story_element_editor.h"
#include "app/studio/post_recorder.h"
#include "app/studio/publish_options.h"
#include "app/studio/post_draft.h"
#include "app/studio/studio_draft.h"
#include "app/widgets/controls.h"
#include "app/widgets/window_modal.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu_post.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_camera.h"
#include "tests/support/fake_voice_recorder.h"
#include "tests/support/local_server.h"
#include "tests/support/pictures.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Drives the studio from picked files, camera shots and recordings to posts and stories stored on
// a server kept in memory. Some tests call the publishing functions directly; the others open the
// create center in a window, click through it as a user would and wait on page state, since
// camera, rendering and upload finish later. Results are then read from the server's store or
// fetched back and probed. Cameras, pickers, player outputs and the session are global hooks:
// SetUp or the test installs them, and the session must exist before signIn is called.
class StudioEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        // The null output lets clips play on a machine that has no device to play them on.
        setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
        studioCameraClick() = [] {};
        auto owned = std::make_unique<FakeCameras>();
        // The camera system takes ownership two lines further down. This raw pointer is kept so
        // that the list can still be filled, and it is valid until TearDown removes the camera
        // system.
        cameras = owned.get();
        cameras->list = {{QStringLiteral("rear"), QStringLiteral("Rear"), platform::LensDirection::back}};
        platform::setCameraSystem(std::move(owned));
        // The fixture stops here when the test clips could not be prepared, rather than failing
        // later inside a test that reads them.
        ASSERT_TRUE(TestClips::get().ok());
        server = startLocalServer(devserver::Options::inMemory());
        ASSERT_TRUE(server);
        anna = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                  QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
        ben = devserver::createAccount(*server, {QStringLiteral("ben"), QStringLiteral("ben@example.com"),
                                                 QStringLiteral("ben-secret"), QStringLiteral("Ben"), true});
        channel = devserver::createChat(server->store(), QStringLiteral("channel"), QStringLiteral("Anna's notes"),
                                        anna, {anna});
        // The second channel belongs to ben. Anna joins as a member and is then turned into a
        // reader directly in the database, which gives the tests a channel she can see but not
        // post to.
        read = devserver::createChat(server->store(), QStringLiteral("channel"), QStringLiteral("Ben's news"), ben,
                                     {ben, anna});
        server->store().run(QStringLiteral("UPDATE members SET role = 'reader' WHERE chat_id = ? AND user_id = ?"),
                            {qint64(read), qint64(anna)});
        // The section must exist on anna's page before the first test publishes into it under the
        // key trips.
        devserver::setPageSections(server->store(), anna, {{QStringLiteral("trips"), QStringLiteral("Trips")}});
        signIn();
    }
    void TearDown() override
    {
        // Destroys the fake cameras, so the pointer in the fixture must not be used after this.
        platform::setCameraSystem(nullptr);
        voiceRecorderFactory() = nullptr;
        // Media goes before the session, because its hooks are installed on that session.
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Logs in on the session that is already in place and creates none itself. The restart test
    // therefore has to set a new Session before calling it.
    void signIn()
    {
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        ASSERT_NE(session().user(), nullptr);
    }
    // Writes the bytes under the fixture's temporary folder and returns the full path. A second
    // call with the same name overwrites the first file. The file is closed when the function
    // returns, so the caller can hand the path on at once.
    QString file(const char* name, const QByteArray& bytes)
    {
        const QString path = files.path() + u'/' + QLatin1String(name);
        QFile out(path);
        // EXPECT and not ASSERT, because a fatal check can only stand in a function that returns
        // void.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    // Reads the post from the server's store as anna sees it, not from the client's answer. The
    // result is dereferenced without a check, so the id must be that of a stored post.
    Post stored(std::uint64_t id) { return *devserver::postById(server->store(), id, anna); }
    // Publish on the options sheet that Next opens.
    static void answerPublish(QWidget& window)
    {
        PublishOptionsSheet* sheet = nullptr;
        // The sheet appears some time after the click on Next, so the search is repeated until it
        // finds one. The assignment inside the condition keeps the pointer for the click below.
        ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<PublishOptionsSheet*>()) != nullptr; }));
        QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("publishButton")), Qt::LeftButton);
    }
    FakeCameras* cameras = nullptr;

    TempAppFolder folder;
    QTemporaryDir files;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t anna = 0;
    std::uint64_t ben = 0;
    std::uint64_t channel = 0;
    std::uint64_t read = 0;
};

TEST_F(StudioEndToEnd, PhotosAndAVideoReachTheWallASectionAndAChannel)
{
    const QString one = file("one.png", encodedImage(64, 48, "PNG"));
    const QString two = file("two.jpg", encodedImage(80, 60, "JPEG"));
    const QString clip = file("clip.mp4", TestClips::get().bytes(QStringLiteral("clip3.mp4")));

    const auto targets = await(loadPostTargets(appStrings()));
    // Two targets, though anna is in two channels and has a section: the channel she only reads is
    // left out, and the section is not listed as a target of its own.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], (PostTarget{QStringLiteral("user"), anna, QString(), QString()}));
    EXPECT_EQ(targets[1], (PostTarget{QStringLiteral("channel"), channel, QString(), QString()}));
    // The label is compared apart, because the expected targets above are built without one and
    // still have to compare equal.
    EXPECT_EQ(targets[1].label, QStringLiteral("Anna's notes"));

    struct Case {
        const char* name;
        PostTarget target;
        const char* ownerKind;
        std::uint64_t ownerId;
        const char* section;
    };
    // The section case has the same owner as the wall case and differs only in the section key, so
    // the stored owner must be equal for both and profile_section must tell them apart.
    const Case cases[] = {
        {"wall", {QStringLiteral("user"), anna, QString(), QString()}, "user", anna, ""},
        {"section", {QStringLiteral("user"), anna, QString(), QStringLiteral("trips")}, "user", anna, "trips"},
        {"channel", {QStringLiteral("channel"), channel, QString(), QString()}, "channel", channel, ""},
    };
    for (const Case& c : cases) {
        PublishPostFiles options;
        options.files = {one, two, clip};
        options.layout = QStringLiteral("mosaic");
        options.mosaicTemplate = 1;
        // Three files are uploaded in each round, one of them a video, hence the longer limit of
        // 60 seconds.
        const Post made = await(publishPostFromFiles(true, QStringLiteral("roll"), std::nullopt, {}, c.target,
                                                     QStringLiteral("Trail day"), options),
                                std::chrono::seconds(60));
        const Post post = stored(made.id());
        EXPECT_EQ(post.owner_kind(), c.ownerKind) << c.name;
        EXPECT_EQ(post.owner_id(), c.ownerId) << c.name;
        EXPECT_EQ(post.profile_section(), c.section) << c.name;
        EXPECT_EQ(post.layout(), "mosaic") << c.name;
        // Fatal, since media(2) is read below. The stored order must follow the order of
        // options.files: the PNG first and the clip last.
        ASSERT_EQ(post.media_size(), 3) << c.name;
        EXPECT_EQ(post.media(0).mime_type(), "image/png") << c.name;
        EXPECT_EQ(post.media(2).mime_type(), "video/mp4") << c.name;
        EXPECT_EQ(post.media(2).filename(), "clip.mp4") << c.name;
    }
    // A channel where the user only reads is refused.
    EXPECT_THROW(await(publishPostFromFiles(true, QStringLiteral("roll"), std::nullopt, {},
                                            PostTarget{QStringLiteral("channel"), read, QString(), QString()},
                                            QStringLiteral("not mine"))),
                 PublicationRequestFailed);
}

TEST_F(StudioEndToEnd, AnEditReplacesMediaAndLayoutButNotKindOrOwner)
{
    const QString one = file("one.png", encodedImage(40, 40, "PNG"));
    const QString two = file("two.png", encodedImage(50, 40, "PNG"));
    PublishPostFiles create;
    create.files = {one, two};
    create.layout = QStringLiteral("film");
    const Post made = await(publishPostFromFiles(true, QStringLiteral("vertical"), std::nullopt, {},
                                                 PostTarget{QStringLiteral("channel"), channel, QString(), QString()},
                                                 QStringLiteral("first"), create));
    const QString three = file("three.png", encodedImage(30, 30, "PNG"));
    PublishPostFiles edit;
    edit.editing = std::make_shared<const Post>(made);
    // Keeps the second picture of the post and drops the first. With one new file the result must
    // be two.png followed by three.png: retained media first, new files after it.
    edit.retainedMedia = {made.media(1).id()};
    edit.files = {three};
    edit.reelsOnly = true;
    // The kind and the target passed here differ from those of the stored post on purpose. An edit
    // must ignore both, so the checks below still expect vertical and channel.
    const Post edited = await(publishPostFromFiles(false, QStringLiteral("roll"), std::nullopt, {},
                                                   PostTarget{QStringLiteral("user"), anna, QString(), QString()},
                                                   QStringLiteral("second"), edit));
    const Post post = stored(edited.id());
    EXPECT_EQ(post.id(), made.id());
    EXPECT_EQ(post.text(), "second");
    EXPECT_EQ(post.kind(), "vertical");
    EXPECT_EQ(post.owner_kind(), "channel");
    // The edit names no layout, so the earlier film layout is cleared rather than kept.
    EXPECT_EQ(post.layout(), "");
    ASSERT_EQ(post.media_size(), 2);
    EXPECT_EQ(post.media(0).id(), made.media(1).id());
    EXPECT_EQ(post.media(1).filename(), "three.png");
}

TEST_F(StudioEndToEnd, ACreateRepeatedUnderItsClientIdStoresOnePost)
{
    CreatePostOptions options;
    options.text = QStringLiteral("once");
    options.clientPostId = QStringLiteral("draft-a:1");
    const Post first = await(api::createPost(session().api(), QStringLiteral("user"), anna, QStringLiteral("roll"),
                                             true, options));
    // The same client id makes this a repeat: the server answers with the post it already has.
    // This is what lets a client send a create again when it never saw the first answer.
    const Post again = await(api::createPost(session().api(), QStringLiteral("user"), anna, QStringLiteral("roll"),
                                             true, options));
    EXPECT_EQ(again.id(), first.id());
    options.clientPostId = QStringLiteral("draft-a:2");
    const Post other = await(api::createPost(session().api(), QStringLiteral("user"), anna, QStringLiteral("roll"),
                                             true, options));
    EXPECT_NE(other.id(), first.id());
    // Three creates with the same text were sent under two client ids, so two rows are right. One
    // row would mean that posts are matched by text, three that the client id is ignored.
    EXPECT_EQ(server->store().value(QStringLiteral("SELECT COUNT(*) FROM posts WHERE text = 'once'")).toInt(), 2);
    // The filter word keeps a public post out of the public feed.
    options.text = QStringLiteral("buy SPAMWORD now");
    // Without this the create would go out under draft-a:2 and count as a repeat of the earlier
    // post, so the new text would never be looked at.
    options.clientPostId.clear();
    EXPECT_TRUE(await(api::createPost(session().api(), QStringLiteral("user"), anna, QStringLiteral("roll"), true,
                                      options))
                    .feed_filtered());
}

TEST_F(StudioEndToEnd, ATextStoryGoesOutFromThePage)
{
    QWidget window;
    window.resize(420, 860);
    window.show();
    // Holds the result of the whole visit to the create center. It is done once the page has
    // published and closed, which the test waits for further down.
    auto opened = futureOf(openCreateCenter(&window, {}));
    CreateCenterPage* page = nullptr;
    // The page may still be looking for an earlier draft when it first appears, so the clicks wait
    // until restoring() is false.
    ASSERT_TRUE(waitUntil([&] { return (page = openCreateCenterOf(&window)) && !page->restoring(); }));
    EXPECT_EQ(page->mode(), StudioMode::story);
    // "Aa" turns the camera stage into the text card.
    QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("studioTextToggle")), Qt::LeftButton);
    ASSERT_TRUE(page->textCard());
    page->captionField()->setPlainText(QStringLiteral("Summit at noon"));
    QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("studioStoryNext")), Qt::LeftButton);
    answerPublish(window);
    ASSERT_TRUE(waitUntil([&] { return opened.isDone(); }, 20'000));
    ASSERT_TRUE(opened.result());
    EXPECT_TRUE(opened.result()->story);
    // The query finds the story by author, kind and text, so this also proves that it was stored:
    // without a row the value would be 0. The bg number is 4282003055, more than a signed 32-bit
    // integer holds, so both sides are compared as 64-bit values.
    EXPECT_EQ(server->store()
                  .value(QStringLiteral("SELECT bg FROM stories WHERE author_id = ? AND kind = 'text' AND text = ?"),
                         {qint64(anna), QStringLiteral("Summit at noon")})
                  .toLongLong(),
              qint64(0xFF3A2E6F));
    // Nothing is left to offer.
    EXPECT_TRUE(await(StudioDraft::list(QString::number(anna))).empty());
}

TEST_F(StudioEndToEnd, ACameraPhotoAndARecordedSoundGoOutAsOnePost)
{
    auto voice = installFakeVoiceRecorder();
    QWidget window;
    window.resize(420, 860);
    window.show();
    auto opened = futureOf(openCreateCenter(&window, {.startWithPost = true}));
    CreateCenterPage* page = nullptr;
    // Waits for the camera and not just the page, because the shutter is pressed next.
    ASSERT_TRUE(waitUntil([&] { return (page = openCreateCenterOf(&window)) && page->capture().ready(); }));
    // The shutter: the photo joins the post and the post stage shows.
    QTest::mouseClick(page->cameraStage()->shutter(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->postPreviewShown(); }));
    ASSERT_EQ(page->postDraft().media().size(), 1);
    const QString photo = page->postDraft().media().front();
    // The picture must have the size of the camera's frame, 64 by 48, which shows that the draft
    // holds a readable image file and not just a path.
    EXPECT_EQ(QImage(photo).size(), QSize(64, 48));
    // A sound recorded on the post recorder and named.
    QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("studioRecord")), Qt::LeftButton);
    PostRecorder* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<PostRecorder*>()) != nullptr; }));
    // One control starts and stops the recording. The wait between the two presses matters: a
    // second press before recording() is true would not be the one that stops it.
    sheet->pressRecord();
    ASSERT_TRUE(waitUntil([&] { return sheet->recording(); }));
    sheet->pressRecord();
    QLineEdit* name = nullptr;
    // Takes the first line edit found in the window, which is the name prompt that follows a
    // recording. This works as long as the window holds no other QLineEdit at that moment.
    ASSERT_TRUE(waitUntil([&] { return (name = window.findChild<QLineEdit*>()) != nullptr; }));
    QTest::keyClicks(name, QStringLiteral("birds"));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->postDraft().audio().size() == 1; }));
    QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("studioPostNext")), Qt::LeftButton);
    answerPublish(window);
    ASSERT_TRUE(waitUntil([&] { return opened.isDone(); }, 20'000));
    ASSERT_TRUE(opened.result());
    ASSERT_TRUE(opened.result()->post);
    const Post post = stored(opened.result()->post->id());
    ASSERT_EQ(post.media_size(), 2);
    EXPECT_EQ(mediaKindOf(post.media(0)), MediaKind::image);
    EXPECT_EQ(mediaKindOf(post.media(1)), MediaKind::audio);
    // The typed name becomes the file name, with the recording's extension added: birds turns into
    // birds.m4a.
    EXPECT_EQ(QString::fromStdString(post.media(1).filename()), QStringLiteral("birds.m4a"));
}

TEST_F(StudioEndToEnd, UnfinishedWorkIsOfferedAfterARestart)
{
    const QString photo = file("view.png", encodedImage(64, 64, "PNG"));
    {
        QWidget window;
        window.show();
        // The page is built directly instead of through openCreateCenter, so the test can delete
        // it in the middle of the work.
        auto* page = new CreateCenterPage(&window, {.startWithPost = true});
        ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
        page->postTextField()->setPlainText(QStringLiteral("half a thought"));
        page->postDraft().add({photo});
        // The program ends with the studio open.
        delete page;
        // The draft is written in the background, so the list is asked again until the entry shows
        // up. Going on earlier could end the session before the draft is on disk.
        ASSERT_TRUE(waitUntil([&] { return !await(StudioDraft::list(QString::number(anna))).empty(); }));
    }
    // With the original gone, the restored photo can only come from the draft's own copy.
    QFile::remove(photo);
    // Plays the restart: session and server settings are dropped and built anew, while the server
    // and the app folder stay. The account is still there to sign in to, and the draft is still
    // there to be found.
    setSession(nullptr);
    ServerConfig::reset();
    // The same server keeps running on its port, so the new settings have to name that port again.
    ASSERT_TRUE(ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(server->port())));
    setSession(std::make_unique<Session>());
    installMediaHooks(session());
    session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    signIn();

    QWidget window;
    window.resize(420, 860);
    window.show();
    auto* page = new CreateCenterPage(&window, {.startWithPost = true});
    WindowModal* prompt = nullptr;
    // The prompt is the page's question whether to go on with the unfinished draft. The click on
    // continue answers it, and the restored text and media are read only after restoring() has
    // turned false.
    ASSERT_TRUE(waitUntil([&] { return (prompt = window.findChild<WindowModal*>(QStringLiteral("studioRestorePrompt"))); }));
    QTest::mouseClick(prompt->findChild<QWidget*>(QStringLiteral("continue")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    EXPECT_EQ(page->postDraft().text(), QStringLiteral("half a thought"));
    ASSERT_EQ(page->postDraft().media().size(), 1);
    // The draft kept its own copy of the photo.
    EXPECT_TRUE(page->postDraft().media().front().startsWith(page->pageDraft()->directory()));
    EXPECT_TRUE(QFile::exists(page->postDraft().media().front()));
    // Deleted before the window goes out of scope; its destructor then finds no page left to
    // delete.
    delete page;
}


TEST_F(StudioEndToEnd, AStoryWithTextAndAGifGoesOutFromThePageAndReadsBack)
{
    QProcess ffmpeg;
    const QString gif = files.filePath(QStringLiteral("wave.gif"));
    // Draws one second of yellow at 5 frames per second, 48 by 48 pixels, so the test needs no GIF
    // of its own but does need ffmpeg on the path.
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("color=c=yellow:size=48x48:rate=5:duration=1"), gif});
    // The exit code is read only after the process has finished. If it could not start or ran over
    // 30 seconds, waitForFinished returns false and the test stops.
    ASSERT_TRUE(ffmpeg.waitForFinished(30'000) && ffmpeg.exitCode() == 0);
    const StudioMediaPicker saved = studioMediaPicker();
    // The GIF is handed out only when the caller asks for GIFs, so a tool that asks for something
    // else gets an empty list. The path is captured by value and lives in the stored function
    // object, which must stay in place while a pick is running.
    studioMediaPicker() = [gif](QWidget*, PickMediaOptions options) -> QCoro::Task<QStringList> {
        co_return options.gifs ? QStringList{gif} : QStringList{};
    };
    QWidget window;
    window.resize(420, 860);
    window.show();
    auto opened = futureOf(openCreateCenter(&window, {}));
    CreateCenterPage* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = openCreateCenterOf(&window)) && page->capture().ready(); }));
    ASSERT_EQ(page->mode(), StudioMode::story);
    // A photo from the camera becomes the story; its text through the text tool, the GIF through its tool.
    QTest::mouseClick(page->cameraStage()->shutter(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->storyMedia().has_value(); }));
    // Tool 0 opens the text editor and tool 3, clicked below, the GIF picker. The tools are
    // addressed by position, so a change in their order has to be followed here.
    QTest::mouseClick(page->storyTool(0), Qt::LeftButton);
    StoryElementEditor* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = page->findChild<StoryElementEditor*>()) != nullptr; }));
    editor->findChild<QPlainTextEdit*>(QStringLiteral("storyTextField"))->setPlainText(QStringLiteral("Dune walk"));
    editor->save();
    // The editor's save reaches the page's edits later. The next tool waits for that, so the two
    // edits do not overlap.
    ASSERT_TRUE(waitUntil([&] { return page->storyEdits().text == QStringLiteral("Dune walk"); }));
    QTest::mouseClick(page->storyTool(3), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->storyEdits().gif == gif; }));
    page->captionField()->setPlainText(QStringLiteral("windy"));
    QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("studioStoryNext")), Qt::LeftButton);
    answerPublish(window);
    // A photo with a GIF on it has to be rendered as a video before it is uploaded, hence 90
    // seconds instead of the 20 used for a text story.
    ASSERT_TRUE(waitUntil([&] { return opened.isDone(); }, 90'000));
    studioMediaPicker() = saved;
    ASSERT_TRUE(opened.result());
    EXPECT_TRUE(opened.result()->story);

    const std::vector<Story> stories = await(api::storiesOf(session().api(), anna));
    ASSERT_EQ(stories.size(), 1u);
    // The GIF makes the photo a short video, read back from the server.
    EXPECT_EQ(stories[0].kind(), "video");
    // The caption alone becomes the story's text. Dune walk, set with the text tool, stays out of
    // this field.
    EXPECT_EQ(stories[0].text(), "windy");
    const QByteArray bytes = await(media().fetch(QStringLiteral("/media/") + QString::number(stories[0].media_id())),
                                   std::chrono::seconds(20));
    const QString back = file("back.mp4", bytes);
    const auto probe = await(mediaCommandRunner().probe(back));
    ASSERT_TRUE(probe.has_value());
    EXPECT_TRUE(probe->has(QStringLiteral("video")));
    // The story runs for about five seconds, 4850 to 5150 ms, although the GIF lasts only one. Its
    // length therefore does not set that of the video.
    EXPECT_NEAR(double(probe->durationMs), 5000, 150);
}

TEST_F(StudioEndToEnd, AMontageRecordingGoesOutAsAVideoPost)
{
    const QString clip = TestClips::get().path(QStringLiteral("clip3.mp4"));
    const StudioMediaPicker saved = studioMediaPicker();
    bool videosOnly = false;
    // Notes what the studio asked for and returns the clip whatever it was, so the check on
    // videosOnly below tells whether the gallery button limits the choice to videos.
    studioMediaPicker() = [&](QWidget*, PickMediaOptions options) -> QCoro::Task<QStringList> {
        videosOnly = options.videosOnly;
        co_return QStringList{clip};
    };
    QWidget window;
    window.resize(420, 860);
    window.show();
    auto opened = futureOf(openCreateCenter(&window, {.startWithPost = true}));
    CreateCenterPage* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = openCreateCenterOf(&window)) && page->capture().ready(); }));
    page->_setMode(StudioMode::rec);
    // Waits a second time because the mode has just changed, and the camera must be ready in the
    // new mode before the gallery button is used.
    ASSERT_TRUE(waitUntil([&] { return page->capture().ready(); }));
    // Answers the recording's confirmation with yes, so no question is left open with nobody to
    // click on it.
    page->recConfirmForTests = [] { return true; };
    // The gallery's video opens the montage editor with it as the only clip.
    QTest::mouseClick(page->cameraStage()->galleryButton(), Qt::LeftButton);
    MontageStudioPage* editor = nullptr;
    // The editor counts as open only when it has a player as well, since that is set up after the
    // page itself.
    ASSERT_TRUE(waitUntil([&] { return (editor = window.findChild<MontageStudioPage*>()) && editor->player(); },
                          20'000));
    EXPECT_TRUE(videosOnly);
    ASSERT_EQ(editor->project()->clips.size(), 1u);
    // The render is started without waiting for its task. Its end is seen from the outside, when
    // the page receives the cut in recCut.
    runLogged(editor->finish(), QStringLiteral("test render"));
    ASSERT_TRUE(waitUntil([&] { return page->_state().recCut.has_value(); }, 90'000));
    ASSERT_EQ(page->stageKind(), StudioStageKind::rec);
    QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("studioRecNext")), Qt::LeftButton);
    answerPublish(window);
    ASSERT_TRUE(waitUntil([&] { return opened.isDone(); }, 90'000));
    // The replaced picker refers to variables of this test, so the saved one goes back as soon as
    // publishing is over.
    studioMediaPicker() = saved;
    ASSERT_TRUE(opened.result());
    ASSERT_TRUE(opened.result()->post);
    const Post post = stored(opened.result()->post->id());
    EXPECT_EQ(post.kind(), "vertical");
    ASSERT_EQ(post.media_size(), 1);
    EXPECT_EQ(mediaKindOf(post.media(0)), MediaKind::video);
    // The rendered cut itself is what the server keeps.
    const QByteArray bytes =
        await(media().fetch(QStringLiteral("/media/") + QString::number(post.media(0).id())), std::chrono::seconds(20));
    const auto probe = await(mediaCommandRunner().probe(file("cut.mp4", bytes)));
    ASSERT_TRUE(probe.has_value());
    EXPECT_TRUE(probe->has(QStringLiteral("video")));
    // One clip without any trimming keeps its length of about three seconds. The 400 ms leave room
    // for the render, so 2600 to 3400 passes.
    EXPECT_NEAR(double(probe->durationMs), 3000, 400);
}

}  // namespace
}  // namespace kestu::tests
