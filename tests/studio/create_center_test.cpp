// The studio page offscreen against the fake server: its first mode, the
// restore prompt over two drafts, an emptied studio, a saving close that
// fails, minimising, the save at dispose, and a recording handed over with
// the place it had.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <gtest/gtest.h>

#include "app/core/atomic_file.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/protocol/wire.h"
#include "app/studio/create_center.h"
#include "app/studio/publish_options.h"
#include "app/studio/studio_stage.h"
#include "app/studio/text_card.h"
#include "app/widgets/controls.h"
#include "app/studio/post_draft.h"
#include "app/studio/studio_draft.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"
#include "app/studio/montage/montage_model.h"
#include "app/studio/montage_studio.h"
#include "tests/studio/fake_loop_player.h"
#include "tests/support/fake_media_runner.h"
#include "app/studio/story_editor.h"
#include "app/studio/story_element_editor.h"
#include "app/studio/story_edits.h"
#include "tests/support/fake_camera.h"
#include "tests/support/log_capture.h"
#include "tests/support/session_fixture.h"

namespace kestu::tests {
namespace {

using Json = StudioDraft::Json;

QCoro::Task<bool> pageDraftJob(Future<bool> job)
{
    co_return co_await job;
}

Json postState(const char* text)
{
    Json state = Json::parse(studioSnapshot([&] {
                                 StudioState s;
                                 s.mode = StudioMode::post;
                                 s.postText = QString::fromUtf8(text);
                                 return s;
                             }())
                                 ->dump());
    return state;
}

class CreateCenterTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        // No camera of the machine's: the camera stage says it has none.
        platform::setCameraSystem(std::make_unique<FakeCameras>());
        window.resize(420, 860);
        window.show();
        installAppMessenger(&window);
        signIn({{anna, QStringLiteral("tok-anna")}});
    }
    void TearDown() override
    {
        delete page.data();
        FakeClock::settle();
        SessionFixture::TearDown();
        platform::setCameraSystem(nullptr);
    }

    CreateCenterPage* open(CreateCenterOptions options = {})
    {
        page = new CreateCenterPage(&window, std::move(options));
        FakeClock::settle();
        return page;
    }
    std::shared_ptr<StudioDraft> draftWith(const Json& state, bool archived = false)
    {
        auto draft = StudioDraft::create(QStringLiteral("101"));
        EXPECT_TRUE(await(pageDraftJob(draft->save(state, archived))));
        return draft;
    }
    // The modal once it shows (the drafts are listed off the UI thread).
    WindowModal* modal(const char* name)
    {
        WindowModal* found = nullptr;
        waitUntil([&] {
            found = window.findChild<WindowModal*>(QLatin1String(name));
            return found != nullptr;
        });
        return found;
    }
    void click(QWidget* parent, const char* name)
    {
        auto* button = parent->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        FakeClock::settle();
    }
    // Publish on the options sheet that Next opens.
    void answerPublish()
    {
        PublishOptionsSheet* sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<PublishOptionsSheet*>()) != nullptr; }));
        QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("publishButton")), Qt::LeftButton);
        FakeClock::settle();
    }
    std::vector<std::shared_ptr<StudioDraft>> drafts() { return await(StudioDraft::list(QStringLiteral("101"))); }
    void typePost(const QString& text)
    {
        page->postTextField()->setPlainText(text);
        FakeClock::settle();
    }

    QWidget window;
    QPointer<CreateCenterPage> page;
    QTemporaryDir files;
};

TEST_F(CreateCenterTest, TheFirstModeFollowsHowThePageWasOpened)
{
    Post roll;
    roll.set_id(4);
    roll.set_kind("roll");
    roll.set_text("old text");
    Post article;
    article.set_id(5);
    article.set_kind("article");
    article.set_text(std::string("Intro") + "\xEE\x80\x80" + "  " + "\xEE\x80\x80" + "End");
    for (std::uint64_t id : {70, 71, 72})
        article.add_media()->set_id(id);
    struct Case {
        const char* name;
        bool startWithPost;
        const Post* editing;
        StudioMode mode;
    };
    const Case cases[] = {
        {"fresh", false, nullptr, StudioMode::story},
        {"new post", true, nullptr, StudioMode::post},
        {"edit", false, &roll, StudioMode::post},
        {"edit article", true, &article, StudioMode::article},
    };
    for (const Case& c : cases) {
        CreateCenterOptions options;
        options.startWithPost = c.startWithPost;
        if (c.editing)
            options.editing = std::make_shared<const Post>(*c.editing);
        open(options);
        EXPECT_EQ(page->mode(), c.mode) << c.name;
        EXPECT_TRUE(waitUntil([&] { return !page->restoring(); })) << c.name;
        if (c.editing == &roll)
            EXPECT_EQ(page->postDraft().text(), QStringLiteral("old text"));
        if (c.editing == &article) {
            const Json blocks = page->_state().article;
            EXPECT_EQ(blocks.dump(),
                      R"([{"type":"text","value":"Intro"},{"type":"existing","value":"70"},)"
                      R"({"type":"existing","value":"71"},{"type":"text","value":"End"},)"
                      R"({"type":"existing","value":"72"}])");
        }
        delete page.data();
        FakeClock::settle();
    }
}

TEST_F(CreateCenterTest, TheNewestDraftIsOfferedAndStartOverDeletesOnlyIt)
{
    auto older = draftWith(postState("older"));
    {
        // The time is set only on an open file.
        QFile record(older->directory() + QStringLiteral("/state.json"));
        ASSERT_TRUE(record.open(QIODevice::ReadWrite));
        ASSERT_TRUE(record.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
    }
    auto newer = draftWith(postState("newer"));
    auto archived = draftWith(postState("archived"), true);
    open({.startWithPost = true});
    ASSERT_TRUE(page->restoring());
    WindowModal* prompt = modal("studioRestorePrompt");
    ASSERT_NE(prompt, nullptr);
    click(prompt, "discard");
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    EXPECT_FALSE(QDir(newer->directory()).exists());
    EXPECT_TRUE(QDir(older->directory()).exists());
    EXPECT_TRUE(QDir(archived->directory()).exists());
    EXPECT_EQ(page->pageDraft(), nullptr);
    EXPECT_TRUE(page->postDraft().isEmpty());
    // The next visit offers the older one, and Continue loads it.
    delete page.data();
    FakeClock::settle();
    open({.startWithPost = true});
    prompt = modal("studioRestorePrompt");
    ASSERT_NE(prompt, nullptr);
    click(prompt, "continue");
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    EXPECT_EQ(page->postDraft().text(), QStringLiteral("older"));
    ASSERT_NE(page->pageDraft(), nullptr);
    EXPECT_EQ(page->pageDraft()->directory(), older->directory());
    typePost(QStringLiteral("older, and more"));
    clock.advance(CreateCenterPage::kAutosaveMs);
    ASSERT_TRUE(await(pageDraftJob(page->pageDraft()->idle())));
    EXPECT_EQ((*older->read())["postText"], "older, and more");
}

TEST_F(CreateCenterTest, AHalfReadDraftIsNeverWrittenOver)
{
    Json broken = postState("kept");
    broken["mosaic"] = "three";
    auto draft = draftWith(broken);
    const QByteArray before = [&] {
        QFile file(draft->directory() + QStringLiteral("/state.json"));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    open({.startWithPost = true});
    click(modal("studioRestorePrompt"), "continue");
    // What was read before the bad value shows; the draft is not the page's.
    EXPECT_EQ(page->postDraft().text(), QStringLiteral("kept"));
    EXPECT_EQ(page->pageDraft(), nullptr);
    clock.advance(CreateCenterPage::kAutosaveMs);
    FakeClock::settle();
    QFile file(draft->directory() + QStringLiteral("/state.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(CreateCenterTest, AutosaveKeepsWorkAndAnEmptiedStudioLeavesNoDraft)
{
    open({.startWithPost = true});
    EXPECT_TRUE(drafts().empty());
    typePost(QStringLiteral("trail notes"));
    clock.advance(CreateCenterPage::kAutosaveMs - 1);
    EXPECT_EQ(page->pageDraft(), nullptr);
    clock.advance(1);
    ASSERT_NE(page->pageDraft(), nullptr);
    ASSERT_TRUE(await(pageDraftJob(page->pageDraft()->idle())));
    ASSERT_EQ(drafts().size(), 1u);
    const QString directory = page->pageDraft()->directory();
    typePost(QStringLiteral("   "));
    clock.advance(CreateCenterPage::kAutosaveMs);
    EXPECT_EQ(page->pageDraft(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !QDir(directory).exists(); }));
}

TEST_F(CreateCenterTest, AFailingSavingCloseKeepsThePageOpen)
{
    auto draft = draftWith(postState("from the archive"), true);
    open({.draft = draft});
    EXPECT_EQ(page->postDraft().text(), QStringLiteral("from the archive"));
    typePost(QStringLiteral("changed"));
    setAtomicWritesInterruptedForTests(true);
    click(page, "studioClose");
    ASSERT_TRUE(waitUntil([&] { return page && !page->busy(); }));
    setAtomicWritesInterruptedForTests(false);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("Could not publish"));
    // Escape runs the close button: now the save goes through, and the
    // draft stays in the archive.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &escape);
    ASSERT_TRUE(waitUntil([&] { return !page; }));
    const auto state = draft->read();
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["postText"], "changed");
    EXPECT_EQ((*state)["archived"], true);
}

TEST_F(CreateCenterTest, OnlyAMinimisedWindowIsInTheBackground)
{
    open({.startWithPost = true});
    // The restore looks for drafts off the UI thread; nothing is saved before it ends.
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    typePost(QStringLiteral("recording soon"));
    // Clicking elsewhere: the window only loses the focus.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&window, &deactivate);
    EXPECT_TRUE(page->inForeground());
    EXPECT_EQ(page->lifecycleGeneration(), 0);
    EXPECT_EQ(page->pageDraft(), nullptr);
    window.showMinimized();
    FakeClock::settle();
    ASSERT_TRUE(waitUntil([&] { return !page->inForeground(); }));
    EXPECT_EQ(page->lifecycleGeneration(), 1);
    // Going to the background saves at once.
    ASSERT_NE(page->pageDraft(), nullptr);
    window.showNormal();
    ASSERT_TRUE(waitUntil([&] { return page->inForeground(); }));
    EXPECT_EQ(page->lifecycleGeneration(), 1);
}

TEST_F(CreateCenterTest, TheSaveAtDisposeHoldsTheDraftNotThePage)
{
    open({.startWithPost = true});
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    typePost(QStringLiteral("last words"));
    delete page.data();
    // The page is gone; its last save still lands.
    ASSERT_TRUE(waitUntil([&] { return drafts().size() == 1; }));
    EXPECT_EQ((*drafts().front()->read())["postText"], "last words");
}

TEST_F(CreateCenterTest, ARecordingGoesOutWithThePlaceItHadAtTheHandOver)
{
    const QString video = files.path() + QStringLiteral("/cut.mp4");
    QFile(video).open(QIODevice::WriteOnly);
    StudioState state;
    state.mode = StudioMode::rec;
    state.recCut = video;
    PostPlace lake;
    lake.set_name("Lake");
    state.rememberPlace(StudioMode::rec, lake);
    auto draft = draftWith(Json::parse(studioSnapshot(state)->dump()));
    server.onHttp("POST", "/upload", [](const HttpRequest&) {
        Attachment stored;
        stored.set_id(808);
        stored.set_mime_type("video/mp4");
        return HttpResponse{200, {}, wire::encode(stored)};
    });
    server.on(Envelope::kCreatePostRequest, [](const Envelope& request) {
        Envelope reply;
        auto* post = reply.mutable_post_response()->mutable_post();
        post->set_id(31);
        post->set_kind(request.create_post_request().kind());
        return std::optional<Envelope>(reply);
    });
    auto opened = futureOf(openCreateCenter(&window, {}));
    FakeClock::settle();
    page = openCreateCenterOf(&window);
    ASSERT_TRUE(page);
    click(modal("studioRestorePrompt"), "continue");
    ASSERT_EQ(page->mode(), StudioMode::rec);
    // Two taps on Next: one confirmation only.
    click(page, "studioRecNext");
    click(page, "studioRecNext");
    EXPECT_EQ(window.findChildren<WindowModal*>(QStringLiteral("studioRecConfirm")).size(), 1);
    click(modal("studioRecConfirm"), "next");
    ASSERT_TRUE(waitUntil([&] { return !page; }));
    ASSERT_TRUE(waitUntil([&] { return opened.isDone(); }, 30'000));
    ASSERT_TRUE(opened.result() && opened.result()->post);
    EXPECT_EQ(opened.result()->post->id(), 31u);
    const auto create = server.waitForRequest(Envelope::kCreatePostRequest);
    ASSERT_TRUE(create);
    EXPECT_EQ(create->create_post_request().kind(), "vertical");
    EXPECT_EQ(create->create_post_request().place().name(), "Lake");
    EXPECT_FALSE(create->create_post_request().client_post_id().empty());
    EXPECT_FALSE(QDir(draft->directory()).exists());
}

TEST_F(CreateCenterTest, RefusedWorkEndsArchivedWithItsNotice)
{
    struct Case {
        const char* name;
        bool story;
        const char* toast;
        int requests;
    };
    // A story refused as explicit is not tried again; a post whose photo is
    // gone from its draft fails all three tries.
    const Case cases[] = {
        {"adult story", true, "Publication saved to archive drafts", 1},
        {"photo gone", false, "Publication saved to archive drafts", 0},
    };
    for (const Case& c : cases) {
        server.clearReceived();
        server.on(Envelope::kPostStoryRequest, [](const Envelope&) {
            Envelope reply;
            reply.mutable_story_response()->set_error("adult_media");
            return std::optional<Envelope>(reply);
        });
        StudioState state;
        state.mode = c.story ? StudioMode::story : StudioMode::post;
        state.caption = QStringLiteral("Summit");
        const auto draft = StudioDraft::create(QStringLiteral("101"));
        const QString gone = draft->directory() + QStringLiteral("/media-x/gone.jpg");
        if (!c.story)
            state.postFiles = {gone};
        EXPECT_TRUE(await(pageDraftJob(draft->save(Json::parse(studioSnapshot(state)->dump())))));
        auto opened = futureOf(openCreateCenter(&window, {.draft = draft}));
        FakeClock::settle();
        page = openCreateCenterOf(&window);
        ASSERT_TRUE(page) << c.name;
        ASSERT_TRUE(waitUntil([&] { return !page->restoring(); })) << c.name;
        click(page, c.story ? "studioStoryNext" : "studioPostNext");
        answerPublish();
        ASSERT_TRUE(waitUntil([&] { return !page; })) << c.name;
        for (int i = 0; i < 100 && !opened.isDone(); ++i) {
            clock.advance(100);
            waitUntil([] { return false; }, 5);
        }
        ASSERT_TRUE(settles(opened)) << c.name;
        EXPECT_FALSE(opened.result()) << c.name;
        int stories = 0;
        for (const auto& envelope : server.received())
            stories += envelope.has_post_story_request() ? 1 : 0;
        EXPECT_EQ(stories, c.requests) << c.name;
        const auto saved = draft->read();
        ASSERT_TRUE(saved) << c.name;
        EXPECT_EQ((*saved)["archived"], true) << c.name;
        EXPECT_EQ(appMessenger()->currentText(), QString::fromUtf8(c.toast)) << c.name;
    }
}

}  // namespace
}  // namespace kestu::tests

namespace kestu::tests {
namespace {

TEST_F(CreateCenterTest, StoryEditsAndTheMontageComeBackFromTheDraftAndGoOutAgain)
{
    StoryEdits edits;
    edits.text = QStringLiteral("Night walk");
    edits.gif = QStringLiteral("/drafts/a.gif");
    edits.textPosition = {QPointF(0.25, -0.5), 1.5, 3.0};
    edits.effect = StoryEffect::warm;
    edits.frame = 2;
    Clip clip = Clip::forFile(QStringLiteral("/drafts/a.mp4"), 4000, true);
    clip.curve = SpeedCurve::rampUp;
    MontageProject montage({clip, Clip::forFile(QStringLiteral("/drafts/b.mp4"), 2000, false)});
    montage.clips[1].transition = Transition::slide;
    montage.sound = QStringLiteral("/drafts/song.m4a");

    struct Case {
        const char* name;
        std::function<void(Json&)> tamper;
        std::function<void(const Json& written)> check;
        const char* logged;
    };
    const Json goodEdits = edits.snapshot();
    const Json goodMontage = montage.snapshot();
    const std::vector<Case> cases{
        {"both read", [](Json&) {},
         [&](const Json& written) {
             EXPECT_EQ(written["storyEdits"].dump(), goodEdits.dump());
             EXPECT_EQ(written["montage"].dump(), goodMontage.dump());
         },
         nullptr},
        {"a bad effect and a real width",
         [](Json& state) {
             state["storyEdits"]["effect"] = "sepia";
             state["montage"]["width"] = 720.0;
         },
         [&](const Json& written) {
             // What was read before the bad effect stays; the montage is gone.
             EXPECT_EQ(written["storyEdits"]["text"], "Night walk");
             EXPECT_EQ(written["storyEdits"]["effect"], "original");
             EXPECT_EQ(written["storyEdits"]["frame"], 0);
             EXPECT_TRUE(written["montage"].is_null());
         },
         "studio montage not restored: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Json state = postState("trail");
        state["storyEdits"] = goodEdits;
        state["montage"] = goodMontage;
        c.tamper(state);
        auto draft = draftWith(state);
        open({.startWithPost = true});
        click(modal("studioRestorePrompt"), "continue");
        ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
        typePost(QStringLiteral("trail, and more"));
        clock.advance(CreateCenterPage::kAutosaveMs);
        ASSERT_NE(page->pageDraft(), nullptr);
        ASSERT_TRUE(await(pageDraftJob(page->pageDraft()->idle())));
        c.check(*draft->read());
        if (c.logged)
            EXPECT_EQ(log.count(QString::fromLatin1(c.logged)), 1);
        delete page.data();
        FakeClock::settle();
        await(pageDraftJob(draft->remove()));
    }
}

}  // namespace
}  // namespace kestu::tests

namespace kestu::tests {
namespace {

TEST_F(CreateCenterTest, TheMontageEditorKeepsItsMontageWithTheStudioAndItsRenderIsTheRecVideo)
{
    FakeMediaRunnerScope runner;
    MediaProbe probe;
    probe.durationMs = 2500;
    probe.streams.push_back({.kind = QStringLiteral("video")});
    runner->probes[QStringLiteral("/v/a.mp4")] = probe;
    const MontagePlayerFactory saved = montagePlayerFactory();
    montagePlayerFactory() = [](const QString&) {
        auto player = std::make_shared<FakeLoopPlayer>();
        player->current.pictureSize = QSize(1920, 1080);
        return MontagePreviewSource{.player = player};
    };
    open({.startWithPost = true});
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    EXPECT_FALSE(page->montage());

    auto editing = futureOf(page->_editMontage({QStringLiteral("/v/a.mp4")}));
    MontageStudioPage* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = window.findChild<MontageStudioPage*>();
        return editor && editor->player();
    }));
    ASSERT_TRUE(page->montage());
    EXPECT_EQ(page->montage(), editor->project());
    EXPECT_EQ(page->montage()->width, 1280);
    editor->setFilter(ClipFilter::warm);
    // Closed without a render: the studio keeps the montage and stores it.
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return editing.isDone(); }));
    ASSERT_TRUE(page->montage());
    EXPECT_EQ(page->_state().montage["clips"][0]["filter"], "warm");
    EXPECT_FALSE(page->_state().recCut);

    // The rec stage offers to go on with it, and Save draft; no Next without a video.
    page->_setMode(StudioMode::rec);
    FakeClock::settle();
    ASSERT_EQ(page->stageKind(), StudioStageKind::rec);
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("studioRecContinue"))->isVisible());
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("studioRecSave"))->isVisible());
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("studioRecNext"))->isVisible());
    // Opened again, it goes on with the same montage; its render becomes the rec video.
    runner->answers = {{.output = QByteArray("mp4")}};
    QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("studioRecContinue")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        editor = window.findChild<MontageStudioPage*>();
        return editor && !editor->closed() && editor->player();
    }));
    EXPECT_EQ(editor->project()->clips[0].filter, ClipFilter::warm);
    runLogged(editor->finish(), QStringLiteral("test render"));
    ASSERT_TRUE(waitUntil([&] { return page->_state().recCut.has_value(); }));
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("studioRecNext"))->isVisible());
    EXPECT_TRUE(page->_state().recCut->startsWith(appTempDir()));
    montagePlayerFactory() = saved;
}

TEST_F(CreateCenterTest, AStoryPhotoShowsWithItsOverlayAndNextHandsItOver)
{
    QImage photo(360, 640, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    const QString file = files.filePath(QStringLiteral("story.png"));
    ASSERT_TRUE(photo.save(file, "PNG"));
    StoryEdits edits;
    edits.text = QStringLiteral("Sunrise");
    edits.frame = 1;
    StudioState story;
    story.mode = StudioMode::story;
    story.story = file;
    story.storyEdits = edits.snapshot();
    const Json state = Json::parse(studioSnapshot(story)->dump());
    auto draft = draftWith(state);
    open();
    click(modal("studioRestorePrompt"), "continue");
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    auto* preview = page->findChild<StoryEditorPreview*>(QStringLiteral("storyEditorPreview"));
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(waitUntil([&] { return preview->measured(); }));
    EXPECT_EQ(preview->ratio(), 0.5625);
    // A tap on the text opens its editor over the page; Save writes the text.
    const QPoint onText = preview->elementShape(StoryElementKind::text)->boundingRect().center().toPoint();
    QTest::mouseClick(preview, Qt::LeftButton, {}, onText);
    auto* editor = page->findChild<StoryElementEditor*>(QStringLiteral("storyTextEditor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    editor->findChild<QPlainTextEdit*>(QStringLiteral("storyTextField"))->setPlainText(QStringLiteral("Sunset"));
    editor->save();
    FakeClock::settle();
    EXPECT_EQ(page->findChild<StoryElementEditor*>(QStringLiteral("storyTextEditor")), nullptr);
    LogCapture log;
    QPointer<CreateCenterPage> shown = page;
    click(page, "studioStoryNext");
    answerPublish();
    // The overlay was captured from the preview and the work handed over: the page is gone.
    ASSERT_TRUE(waitUntil([&] { return shown.isNull(); }));
    EXPECT_EQ(log.count(QStringLiteral("Story preview unavailable")), 0);
    EXPECT_EQ(log.count(QStringLiteral("studio story not handed over")), 0);
}

// The page's camera stage on a fake camera with both lenses.
class StudioCameraPageTest : public CreateCenterTest {
protected:
    void SetUp() override
    {
        CreateCenterTest::SetUp();
        studioCameraClick() = [] {};
        auto owned = std::make_unique<FakeCameras>();
        cameras = owned.get();
        cameras->list = {{QStringLiteral("rear"), QStringLiteral("Rear"), platform::LensDirection::back},
                         {QStringLiteral("selfie"), QStringLiteral("Selfie"), platform::LensDirection::front}};
        platform::setCameraSystem(std::move(owned));
    }
    void openCamera(CreateCenterOptions options = {})
    {
        open(std::move(options));
        ASSERT_TRUE(waitUntil([&] { return !page->restoring() && page->capture().ready(); }));
        ASSERT_EQ(page->stageKind(), StudioStageKind::camera);
        ASSERT_TRUE(page->cameraStage()->isVisible());
    }
    void press(Qt::Key key)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QCoreApplication::sendEvent(page.data(), &down);
        FakeClock::settle();
    }

    FakeCameras* cameras = nullptr;
};

TEST_F(StudioCameraPageTest, SpaceTakesAStoryPhotoThatBecomesTheStoryWithFreshEdits)
{
    openCamera();
    ASSERT_EQ(page->mode(), StudioMode::story);
    EXPECT_EQ(cameras->audio, std::vector<bool>{false});
    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return page->storyMedia().has_value(); }));
    EXPECT_TRUE(QFile::exists(*page->storyMedia()));
    EXPECT_EQ(page->stageKind(), StudioStageKind::story);
    EXPECT_FALSE(page->cameraStage()->isVisible());
    // Story media turns the camera off.
    ASSERT_TRUE(waitUntil([&] { return cameras->script->live == 0; }));
    // Without a camera stage Space takes nothing.
    press(Qt::Key_Space);
    EXPECT_EQ(cameras->script->pictures, 1);
}

TEST_F(StudioCameraPageTest, APostVideoHoldsTheModeWhileRecordingAndLandsInThePostDraft)
{
    openCamera({.startWithPost = true});
    page->_setMode(StudioMode::post, true);
    ASSERT_TRUE(waitUntil([&] { return page->capture().ready() && cameras->audio.back(); }));
    EXPECT_EQ(cameras->opened.size(), 2u);
    runLogged(page->capture().shoot(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return page->capture().recording(); }));
    EXPECT_TRUE(page->cameraStage()->shutter()->isVisible());
    // Neither the tabs nor a swipe change the mode now.
    page->_setMode(StudioMode::story);
    page->_swipe(-2000);
    EXPECT_EQ(page->mode(), StudioMode::post);
    EXPECT_FALSE(page->enabledControls().gallery);
    clock.advance(9000);
    EXPECT_EQ(page->cameraStage()->recordingText(), QStringLiteral("● 0:09"));
    // Only losing the focus keeps the recording.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&window, &deactivate);
    FakeClock::settle();
    EXPECT_TRUE(page->capture().recording());
    runLogged(page->capture().shoot(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return page->postPreviewShown(); }));
    ASSERT_EQ(page->postDraft().media().size(), 1);
    EXPECT_TRUE(page->postDraft().media().front().endsWith(QStringLiteral(".mp4")));
    EXPECT_EQ(page->stageKind(), StudioStageKind::post);
}

TEST_F(StudioCameraPageTest, MinimisingDropsTheRecordingAndComingBackStartsAFreshCamera)
{
    openCamera({.startWithPost = true});
    page->_setMode(StudioMode::rec);
    ASSERT_TRUE(waitUntil([&] { return page->capture().ready() && cameras->audio.back(); }));
    runLogged(page->capture().shoot(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return page->capture().recording(); }));
    window.showMinimized();
    ASSERT_TRUE(waitUntil([&] { return !page->inForeground(); }));
    FakeClock::settle();
    EXPECT_FALSE(page->capture().recording());
    EXPECT_EQ(page->capture().camera(), nullptr);
    EXPECT_TRUE(cameras->script->recorded.empty());
    const std::size_t opened = cameras->opened.size();
    window.showNormal();
    ASSERT_TRUE(waitUntil([&] { return page->inForeground() && page->capture().ready(); }));
    EXPECT_EQ(cameras->opened.size(), opened + 1);
    EXPECT_EQ(cameras->script->live, 1);
    EXPECT_EQ(page->montage(), nullptr);
}

TEST_F(StudioCameraPageTest, WithoutACameraTheStageSaysSoAndTheTextCardTurnsItOff)
{
    cameras->list.clear();
    open();
    ASSERT_TRUE(waitUntil([&] { return !page->restoring() && page->capture().failed(); }));
    EXPECT_EQ(page->stageKind(), StudioStageKind::camera);
    QImage shot(page->cameraStage()->size(), QImage::Format_RGB32);
    page->cameraStage()->render(&shot);
    const QRect centre = QRect(QPoint(0, 0), shot.size()).adjusted(40, shot.height() / 2 - 20, -40,
                                                                   -(shot.height() / 2 - 20));
    bool text = false;
    for (int x = centre.left(); x < centre.right() && !text; ++x)
        for (int y = centre.top(); y < centre.bottom() && !text; ++y)
            text = qGray(shot.pixel(x, y)) > 120;
    EXPECT_TRUE(text);
    click(page, "studioTextToggle");
    EXPECT_TRUE(page->textCard());
    EXPECT_EQ(page->stageKind(), StudioStageKind::textCard);
    // Choosing the mode again switches the card off.
    page->_setMode(StudioMode::story);
    EXPECT_FALSE(page->textCard());
}

// Right to left the camera row mirrors: the gallery on the right, the lens
// on the left, the photo tab right of the video tab.
TEST_F(StudioCameraPageTest, RightToLeftTheCameraRowIsMirrored)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    StudioCameraStage* stage = page->cameraStage();
    ASSERT_TRUE(stage);
    const auto centreX = [](QWidget* w) { return w->geometry().center().x(); };
    ASSERT_LT(centreX(stage->galleryButton()), centreX(stage->lensButton()));
    const int width = stage->width();
    const int gallery = centreX(stage->galleryButton());
    page->setLayoutDirection(Qt::RightToLeft);
    QCoreApplication::processEvents();
    EXPECT_GT(centreX(stage->galleryButton()), centreX(stage->lensButton()));
    EXPECT_NEAR(centreX(stage->galleryButton()), width - gallery, 4);
    if (stage->photoTab()->isVisibleTo(stage))
        EXPECT_GT(centreX(stage->photoTab()), centreX(stage->videoTab()));
    page->setLayoutDirection(Qt::LeftToRight);
    QCoreApplication::processEvents();
    EXPECT_EQ(centreX(stage->galleryButton()), gallery);
}

TEST_F(StudioCameraPageTest, TheTextCardWearsItsColourAndEachFieldKeepsItsLength)
{
    openCamera();
    click(page, "studioTextToggle");
    ASSERT_EQ(page->stageKind(), StudioStageKind::textCard);
    // The card turns the camera off.
    ASSERT_TRUE(waitUntil([&] { return cameras->script->live == 0; }));
    auto* colours = page->findChild<TextCardColours*>();
    ASSERT_NE(colours, nullptr);
    ASSERT_TRUE(colours->isVisible());
    EXPECT_EQ(colours->current(), kTextCardColours[0]);
    QTest::mouseClick(colours, Qt::LeftButton, {}, colours->circleRect(2).center());
    EXPECT_EQ(page->cardColour(), 0xFFE63946u);
    QImage shot(page->size(), QImage::Format_RGB32);
    page->render(&shot);
    EXPECT_EQ(shot.pixelColor(2, page->height() / 2), QColor::fromRgba(0xFFE63946u));

    const QString long_(2100, u'a');
    struct Case {
        const char* what;
        std::function<void()> setUp;
        QPlainTextEdit* field;
        int kept;
    };
    const QString photo = files.path() + QStringLiteral("/story.jpg");
    QImage(8, 8, QImage::Format_RGB32).save(photo);
    const Case cases[] = {
        {"a text card", [] {}, page->captionField(), kTextCardMaxChars},
        {"a media story's caption", [&] { page->_chosen({photo}); }, page->captionField(), kStoryCaptionMaxChars},
        {"a post", [&] { page->_setMode(StudioMode::post); }, page->postTextField(), kPostTextMaxChars},
    };
    for (const Case& c : cases) {
        c.setUp();
        FakeClock::settle();
        c.field->setPlainText(long_);
        FakeClock::settle();
        EXPECT_EQ(c.field->toPlainText().size(), c.kept) << c.what;
    }
}

TEST_F(StudioCameraPageTest, TheSoundButtonChoosesASoundWithTheCameraOffAndRemovesItAgain)
{
    openCamera({.startWithPost = true});
    auto* sound = page->cameraStage()->soundButton();
    EXPECT_FALSE(sound->isVisible()) << "photos take no sound";
    page->_setMode(StudioMode::rec);
    ASSERT_TRUE(waitUntil([&] { return page->capture().ready(); }));
    ASSERT_TRUE(sound->isVisible());
    EXPECT_EQ(sound->text(), QStringLiteral("Add a sound"));
    const StudioFilePicker saved = studioFilePicker();
    bool cameraOffWhilePicking = false;
    studioFilePicker() = [&](QWidget*, bool anyType) -> QCoro::Task<std::optional<QString>> {
        cameraOffWhilePicking = !anyType && page->capture().camera() == nullptr && page->capture().pauseDepth() == 1;
        co_return QStringLiteral("/music/summer/waves.mp3");
    };
    QTest::mouseClick(sound, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->capture().sound().has_value() && page->capture().ready(); }));
    EXPECT_TRUE(cameraOffWhilePicking);
    EXPECT_EQ(sound->text(), QStringLiteral("waves.mp3"));
    QTest::mouseClick(sound, Qt::LeftButton);
    FakeClock::settle();
    EXPECT_FALSE(page->capture().sound().has_value());
    EXPECT_EQ(sound->text(), QStringLiteral("Add a sound"));
    studioFilePicker() = saved;
}

}  // namespace
}  // namespace kestu::tests
