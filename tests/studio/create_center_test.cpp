// The studio page offscreen against the fake server: its first mode, the
// restore prompt over two drafts, an emptied studio, a saving close that
// fails, minimising, the save at dispose, and a recording handed over with
// the place it had.
#include <array>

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
#include "app/feed/post_card.h"
#include "app/studio/live_post_preview.h"
#include "app/theme/theme.h"
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include "app/studio/publish_options.h"
#include "app/studio/studio_stage.h"
#include "app/studio/text_card.h"
#include "app/widgets/buttons.h"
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
#include "app/feed/post_sheet.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/studio/post_recorder.h"
#include "app/widgets/controls.h"
#include "app/widgets/pointer_menu.h"
#include "tests/support/fake_camera.h"
#include "tests/support/fake_voice_recorder.h"
#include "tests/support/log_capture.h"
#include "tests/support/session_fixture.h"

namespace kestu::tests {
namespace {

using Json = StudioDraft::Json;

// Wraps a draft's Future in a QCoro task, the form that await() is handed throughout these tests.
// The future is taken by value, so it lives in the coroutine's frame for as long as the wait is
// suspended.
QCoro::Task<bool> pageDraftJob(Future<bool> job)
{
    co_return co_await job;
}

// Gives the Json a post with this text would be stored as. It is a plain value of its own, so a
// test can spoil single fields of it before draftWith writes it to disk.
Json postState(const char* text)
{
    // The state is built by a lambda on the spot, turned into a snapshot, then dumped and parsed
    // again, which cuts all ties to the snapshot. The snapshot is dereferenced untested, so the
    // state has to be one that yields a snapshot; every caller passes a text that is not empty.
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
    // Runs before each test and leaves a visible, signed-in window without a page. Fixtures built
    // on this one call it first and then replace what they need, such as the camera system.
    void SetUp() override
    {
        SessionFixture::SetUp();
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        // No camera of the machine's: the camera stage says it has none.
        platform::setCameraSystem(std::make_unique<FakeCameras>());
        // The size is fixed because several tests measure positions in the page, and the window is
        // shown because Qt reports no child of a hidden window as visible.
        window.resize(420, 860);
        window.show();
        // Toasts go to this window; the tests read them back through
        // appMessenger()->currentText().
        installAppMessenger(&window);
        // The drafts below are stored under the id "101", and a page opened with this sign-in
        // offers them.
        signIn({{anna, QStringLiteral("tok-anna")}});
    }
    // Takes things down in the reverse order of SetUp: the page while the session is still there,
    // then the session, and the camera system last, since the page's capture may use it until the
    // page is gone.
    void TearDown() override
    {
        // The pointer is null when the page has already closed itself, and deleting null does
        // nothing, so a test need not care which of the two happened.
        delete page.data();
        FakeClock::settle();
        SessionFixture::TearDown();
        platform::setCameraSystem(nullptr);
    }

    // Closes the page and waits for the save it makes of its draft as it
    // closes: a folder removed meanwhile would be written into.
    void closePage()
    {
        // The draft is fetched before the delete because the page can't be asked afterwards.
        // Sharing its ownership also keeps the object alive for the wait below.
        const std::shared_ptr<StudioDraft> saving = page->pageDraft();
        delete page.data();
        FakeClock::settle();
        // A page that has saved nothing yet has no draft, and then there is nothing to wait for.
        // Otherwise idle() completes once the writes of that draft are through.
        if (saving)
            ASSERT_TRUE(await(pageDraftJob(saving->idle())));
    }

    // Opens a page in the window and remembers it. The restore may still be running on return, so
    // tests wait for restoring() to turn false before they rely on the content. An earlier page is
    // only forgotten here, not deleted: a test that opens a second one removes the first itself.
    CreateCenterPage* open(CreateCenterOptions options = {})
    {
        page = new CreateCenterPage(&window, std::move(options));
        FakeClock::settle();
        return page;
    }
    // Puts a finished draft on disk for the page to find. An archived draft is passed over by the
    // restore prompt, and reaches a page through CreateCenterOptions::draft instead.
    std::shared_ptr<StudioDraft> draftWith(const Json& state, bool archived = false)
    {
        auto draft = StudioDraft::create(QStringLiteral("101"));
        // An EXPECT, because googletest's ASSERT macros return without a value and so fit only
        // void functions. The save is awaited, so the file is complete when a page starts to list
        // drafts.
        EXPECT_TRUE(await(pageDraftJob(draft->save(state, archived))));
        return draft;
    }
    // The modal once it shows (the drafts are listed off the UI thread).
    WindowModal* modal(const char* name)
    {
        // Stays null when the wait runs out, and that is what the caller then gets.
        WindowModal* found = nullptr;
        waitUntil([&] {
            found = window.findChild<WindowModal*>(QLatin1String(name));
            return found != nullptr;
        });
        return found;
    }
    // Presses the centre of the widget with that object name, as a user would, then lets the work
    // this sets off run. The ASSERT leaves only this helper: the calling test goes on, with the
    // failure recorded.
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
        // Accepts the sheet as it stands. A test that wants other choices changes them on the
        // sheet and presses the button itself.
        PublishOptionsSheet* sheet = nullptr;
        // The assignment inside the condition does both jobs: it ends the wait when the sheet
        // appears and keeps the pointer for the click.
        ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<PublishOptionsSheet*>()) != nullptr; }));
        QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("publishButton")), Qt::LeftButton);
        FakeClock::settle();
    }
    // Lists afresh at each call, so it can be polled until a save running in the background has
    // landed.
    std::vector<std::shared_ptr<StudioDraft>> drafts() { return await(StudioDraft::list(QStringLiteral("101"))); }
    // Replaces the whole text rather than adding to it. Settling afterwards lets the page notice
    // the change, so that advancing the clock by kAutosaveMs then reaches the autosave.
    void typePost(const QString& text)
    {
        page->postTextField()->setPlainText(text);
        FakeClock::settle();
    }

    // Parent of each page and of the sheets and modals, which is why the helpers search from here
    // and not from the page.
    QWidget window;
    // Turns null by itself when the page is destroyed. The tests use that as the sign that the
    // page has closed, so it is checked before each use where a close may be under way.
    QPointer<CreateCenterPage> page;
    // googletest builds a new fixture object for each test, so each one gets its own folder,
    // removed with its content at the end.
    QTemporaryDir files;
};

// The cases cross the two options: editing alone leads to the post mode without startWithPost, and
// an article being edited wins over startWithPost.
TEST_F(CreateCenterTest, TheFirstModeFollowsHowThePageWasOpened)
{
    Post roll;
    roll.set_id(4);
    roll.set_kind("roll");
    roll.set_text("old text");
    Post article;
    article.set_id(5);
    article.set_kind("article");
    // The pieces are joined with + because "End" written straight after the escape would lend its
    // E, a hex digit, to it. The text has two markers for three media, and only blanks between the
    // markers.
    article.set_text(std::string("Intro") + "\xEE\x80\x80" + "  " + "\xEE\x80\x80" + "End");
    for (std::uint64_t id : {70, 71, 72})
        article.add_media()->set_id(id);
    struct Case {
        const char* name;
        bool startWithPost;
        // Points at one of the two posts above, so the checks further down can tell the case by
        // its address. The page gets a copy.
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
        // Checked before the restore has ended: the mode is settled by the options at opening.
        EXPECT_EQ(page->mode(), c.mode) << c.name;
        EXPECT_TRUE(waitUntil([&] { return !page->restoring(); })) << c.name;
        if (c.editing == &roll)
            EXPECT_EQ(page->postDraft().text(), QStringLiteral("old text"));
        if (c.editing == &article) {
            // Traced: "Intro" gives a text block, the first marker takes medium 70, the two blanks
            // give no block, the second marker takes 71, then comes "End". Medium 72 has no marker
            // left and is put last.
            const Json blocks = page->_state().article;
            EXPECT_EQ(blocks.dump(),
                      R"([{"type":"text","value":"Intro"},{"type":"existing","value":"70"},)"
                      R"({"type":"existing","value":"71"},{"type":"text","value":"End"},)"
                      R"({"type":"existing","value":"72"}])");
        }
        // Removed before the next round, as open() would merely overwrite the pointer and leave
        // two pages in the window.
        delete page.data();
        FakeClock::settle();
    }
}

// Three drafts compete: an old one, a newer one, and an archived one written last of all. The
// prompt has to pick the second, and discarding it must not touch the others.
TEST_F(CreateCenterTest, TheNewestDraftIsOfferedAndStartOverDeletesOnlyIt)
{
    auto older = draftWith(postState("older"));
    {
        // The time is set only on an open file.
        QFile record(older->directory() + QStringLiteral("/state.json"));
        // ReadWrite, since Qt empties an existing file that is opened with WriteOnly alone, and
        // the draft's content has to survive this.
        ASSERT_TRUE(record.open(QIODevice::ReadWrite));
        // Ten minutes back. Two drafts saved right after each other could carry nearly the same
        // time, and then "newest" would not be a clear question.
        ASSERT_TRUE(record.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
    }
    auto newer = draftWith(postState("newer"));
    // Written after the newer one, so by time alone it would come first; it is the archived flag
    // that keeps it out of the prompt.
    auto archived = draftWith(postState("archived"), true);
    open({.startWithPost = true});
    // The page counts as restoring until the prompt is answered, not just while the drafts are
    // being listed.
    ASSERT_TRUE(page->restoring());
    WindowModal* prompt = modal("studioRestorePrompt");
    ASSERT_NE(prompt, nullptr);
    click(prompt, "discard");
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    EXPECT_FALSE(QDir(newer->directory()).exists());
    EXPECT_TRUE(QDir(older->directory()).exists());
    EXPECT_TRUE(QDir(archived->directory()).exists());
    // Discarding leaves the page without a draft of its own. One is made again when there is work
    // to save.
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
    // Continue takes over the very draft that was offered. With a new folder instead, the next
    // visit would find the same work twice.
    EXPECT_EQ(page->pageDraft()->directory(), older->directory());
    typePost(QStringLiteral("older, and more"));
    // Fake time only starts the autosave. The writing runs on its own, so idle() is awaited before
    // the file is read.
    clock.advance(CreateCenterPage::kAutosaveMs);
    ASSERT_TRUE(await(pageDraftJob(page->pageDraft()->idle())));
    // Read through the test's own draft object, not the page's: both stand for the same folder, so
    // this shows what is really on disk.
    EXPECT_EQ((*older->read())["postText"], "older, and more");
}

// When a draft can't be read to its end, saving the part that was read would destroy the rest. So
// the page shows what it got but lets go of the draft.
TEST_F(CreateCenterTest, AHalfReadDraftIsNeverWrittenOver)
{
    Json broken = postState("kept");
    // Text where the restore can't use it. The post's text is read before this point, so it still
    // arrives in the page.
    broken["mosaic"] = "three";
    auto draft = draftWith(broken);
    // The raw bytes are kept rather than the parsed Json, so that a rewrite with equal content but
    // another layout would show as well.
    const QByteArray before = [&] {
        QFile file(draft->directory() + QStringLiteral("/state.json"));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    open({.startWithPost = true});
    click(modal("studioRestorePrompt"), "continue");
    // What was read before the bad value shows; the draft is not the page's.
    EXPECT_EQ(page->postDraft().text(), QStringLiteral("kept"));
    // Without a draft of its own the page has no link to this folder, so the autosave below can't
    // reach it.
    EXPECT_EQ(page->pageDraft(), nullptr);
    clock.advance(CreateCenterPage::kAutosaveMs);
    FakeClock::settle();
    QFile file(draft->directory() + QStringLiteral("/state.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// Follows a draft through its whole life: none on opening, one after the first autosave, none
// again once the text is blank.
TEST_F(CreateCenterTest, AutosaveKeepsWorkAndAnEmptiedStudioLeavesNoDraft)
{
    open({.startWithPost = true});
    EXPECT_TRUE(drafts().empty());
    // Nothing is saved while the page is still restoring, so typing waits for the end of that.
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    typePost(QStringLiteral("trail notes"));
    // One millisecond short of the period there is no draft yet, and the next millisecond brings
    // it. This pins the exact length and shows that the timer runs from the typing.
    clock.advance(CreateCenterPage::kAutosaveMs - 1);
    EXPECT_EQ(page->pageDraft(), nullptr);
    clock.advance(1);
    ASSERT_NE(page->pageDraft(), nullptr);
    ASSERT_TRUE(await(pageDraftJob(page->pageDraft()->idle())));
    ASSERT_EQ(drafts().size(), 1u);
    // Noted now, because the page drops its draft below and could not name the folder any more.
    const QString directory = page->pageDraft()->directory();
    // Blanks alone count as no work, so the next autosave removes the draft instead of writing it.
    typePost(QStringLiteral("   "));
    clock.advance(CreateCenterPage::kAutosaveMs);
    // The page lets go of the draft as soon as the timer fires, while the folder is deleted in the
    // background. That is why the first is checked at once and the second is waited for.
    EXPECT_EQ(page->pageDraft(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !QDir(directory).exists(); }));
}

// Losing work on close is worse than a page that stays. While the save fails, the page must remain
// open, say so in a toast, and allow another try.
TEST_F(CreateCenterTest, AFailingSavingCloseKeepsThePageOpen)
{
    auto draft = draftWith(postState("from the archive"), true);
    // A draft handed over in the options is loaded without a prompt, so its text can be checked
    // right after opening.
    open({.draft = draft});
    EXPECT_EQ(page->postDraft().text(), QStringLiteral("from the archive"));
    typePost(QStringLiteral("changed"));
    // Makes the writing of files fail until it is switched back, which stands in for a full or
    // read-only disk.
    setAtomicWritesInterruptedForTests(true);
    click(page, "studioClose");
    // The pointer is tested first in the condition: if the page did close, busy() would be called
    // on null.
    ASSERT_TRUE(waitUntil([&] { return page && !page->busy(); }));
    setAtomicWritesInterruptedForTests(false);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("Could not publish"));
    // Escape runs the close button: now the save goes through, and the
    // draft stays in the archive.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the page, so the result does not depend on which widget holds the focus.
    QCoreApplication::sendEvent(page, &escape);
    ASSERT_TRUE(waitUntil([&] { return !page; }));
    // Read after the page is gone, through the draft object the test has held since the start. The
    // changed text shows that the second save landed, and the flag that closing did not pull the
    // draft out of the archive.
    const auto state = draft->read();
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["postText"], "changed");
    EXPECT_EQ((*state)["archived"], true);
}

// A desktop window loses the focus all the time, so that alone must not stop a recording or force
// a save. Only minimising counts as leaving.
TEST_F(CreateCenterTest, OnlyAMinimisedWindowIsInTheBackground)
{
    open({.startWithPost = true});
    // The drafts are listed off the UI thread; nothing is saved before that.
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    typePost(QStringLiteral("recording soon"));
    // Clicking elsewhere: the window only loses the focus.
    QEvent deactivate(QEvent::WindowDeactivate);
    // The event is made by hand, so that no other window has to take the focus.
    QCoreApplication::sendEvent(&window, &deactivate);
    EXPECT_TRUE(page->inForeground());
    // The generation rises by one each time the page goes to the background and not when it comes
    // back: 0 here, 1 after minimising, still 1 after the return.
    EXPECT_EQ(page->lifecycleGeneration(), 0);
    EXPECT_EQ(page->pageDraft(), nullptr);
    window.showMinimized();
    FakeClock::settle();
    // The change of window state reaches the page through events, so it is waited for rather than
    // expected at once.
    ASSERT_TRUE(waitUntil([&] { return !page->inForeground(); }));
    EXPECT_EQ(page->lifecycleGeneration(), 1);
    // Going to the background saves at once.
    ASSERT_NE(page->pageDraft(), nullptr);
    window.showNormal();
    ASSERT_TRUE(waitUntil([&] { return page->inForeground(); }));
    EXPECT_EQ(page->lifecycleGeneration(), 1);
}

// The save must own what it needs. If it reached back into the page, it would do so after the page
// had been destroyed.
TEST_F(CreateCenterTest, TheSaveAtDisposeHoldsTheDraftNotThePage)
{
    open({.startWithPost = true});
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    typePost(QStringLiteral("last words"));
    // The clock has not moved since the typing, so no autosave has run and whatever lands on disk
    // comes from the destruction itself.
    delete page.data();
    // The page is gone; its last save still lands.
    ASSERT_TRUE(waitUntil([&] { return drafts().size() == 1; }));
    EXPECT_EQ((*drafts().front()->read())["postText"], "last words");
}

// Goes the whole way from a stored recording to the request at the server, and checks that place,
// kind and choices arrive as they were at the hand-over.
TEST_F(CreateCenterTest, ARecordingGoesOutWithThePlaceItHadAtTheHandOver)
{
    const QString video = files.path() + QStringLiteral("/cut.mp4");
    // Creates an empty file. The temporary QFile closes it at the end of the statement; nothing
    // here looks into the video, it only has to exist.
    QFile(video).open(QIODevice::WriteOnly);
    StudioState state;
    state.mode = StudioMode::rec;
    state.recCut = video;
    PostPlace lake;
    lake.set_name("Lake");
    // Places are remembered for each mode by itself, so this one belongs to the recording and
    // would not be used for a story or a post.
    state.rememberPlace(StudioMode::rec, lake);
    auto draft = draftWith(Json::parse(studioSnapshot(state)->dump()));
    // Stands in for the upload: whatever is sent, the answer is a stored video with id 808.
    server.onHttp("POST", "/upload", [](const HttpRequest&) {
        Attachment stored;
        stored.set_id(808);
        stored.set_mime_type("video/mp4");
        return HttpResponse{200, {}, wire::encode(stored)};
    });
    // Answers the create request with a post of id 31, the number by which the test knows its own
    // post in the result below.
    server.on(Envelope::kCreatePostRequest, [](const Envelope& request) {
        Envelope reply;
        auto* post = reply.mutable_post_response()->mutable_post();
        post->set_id(31);
        post->set_kind(request.create_post_request().kind());
        return std::optional<Envelope>(reply);
    });
    // Runs the real entry point and not open(), because only that has a result to look at. The
    // future holds it while the test works the page.
    auto opened = futureOf(openCreateCenter(&window, {}));
    FakeClock::settle();
    // The page was made by the entry point, so it has to be looked up. Storing it in the fixture
    // lets the helpers and TearDown work as usual.
    page = openCreateCenterOf(&window);
    ASSERT_TRUE(page);
    click(modal("studioRestorePrompt"), "continue");
    ASSERT_EQ(page->mode(), StudioMode::rec);
    // Two taps on Next: one confirmation only.
    click(page, "studioRecNext");
    click(page, "studioRecNext");
    // The first tap's confirmation is still showing when the second tap comes, and the second must
    // not stack another one on it.
    EXPECT_EQ(window.findChildren<WindowModal*>(QStringLiteral("studioRecConfirm")).size(), 1);
    click(modal("studioRecConfirm"), "next");
    // The options offer the videos feed on the own main wall; choosing it makes the video public.
    PublishOptionsSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<PublishOptionsSheet*>()) != nullptr; }));
    ASSERT_NE(sheet->findChild<QWidget*>(QStringLiteral("reelsOnlySwitch")), nullptr);
    // The order matters: public is switched off first, so that the request's is_public can only be
    // true because choosing the videos feed switched it on again.
    sheet->choices().setPublic(false);
    sheet->choices().setReelsOnly(true);
    QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("publishButton")), Qt::LeftButton);
    // The page closes when the work is handed over, before the post exists. Uploading and
    // publishing go on without it, hence the separate, longer wait for the result.
    ASSERT_TRUE(waitUntil([&] { return !page; }));
    ASSERT_TRUE(waitUntil([&] { return opened.isDone(); }, 30'000));
    ASSERT_TRUE(opened.result() && opened.result()->post);
    EXPECT_EQ(opened.result()->post->id(), 31u);
    const auto create = server.waitForRequest(Envelope::kCreatePostRequest);
    ASSERT_TRUE(create);
    // The kind the server sees for a recording is not the name of the studio's mode.
    EXPECT_EQ(create->create_post_request().kind(), "vertical");
    EXPECT_EQ(create->create_post_request().place().name(), "Lake");
    EXPECT_TRUE(create->create_post_request().reels_only());
    EXPECT_TRUE(create->create_post_request().is_public());
    EXPECT_FALSE(create->create_post_request().client_post_id().empty());
    // Once the post is published its draft has served its purpose and is deleted, so the next
    // visit does not offer it again.
    EXPECT_FALSE(QDir(draft->directory()).exists());
}

// Work that can't be published must not vanish. Both cases end with a closed page, an empty
// result, the draft kept in the archive and a toast that says so.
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
        // The request count below is taken per case, so what the previous case sent is cleared
        // first.
        server.clearReceived();
        server.on(Envelope::kPostStoryRequest, [](const Envelope&) {
            Envelope reply;
            reply.mutable_story_response()->set_error("adult_media");
            return std::optional<Envelope>(reply);
        });
        StudioState state;
        state.mode = c.story ? StudioMode::story : StudioMode::post;
        state.caption = QStringLiteral("Summit");
        // Created before the state is complete, because the missing photo's path has to lie inside
        // this draft's folder.
        const auto draft = StudioDraft::create(QStringLiteral("101"));
        const QString gone = draft->directory() + QStringLiteral("/media-x/gone.jpg");
        if (!c.story)
            state.postFiles = {gone};
        // Saved without the archived flag, so finding it set at the end shows that the failed
        // publishing put it there.
        EXPECT_TRUE(await(pageDraftJob(draft->save(Json::parse(studioSnapshot(state)->dump())))));
        auto opened = futureOf(openCreateCenter(&window, {.draft = draft}));
        FakeClock::settle();
        page = openCreateCenterOf(&window);
        ASSERT_TRUE(page) << c.name;
        ASSERT_TRUE(waitUntil([&] { return !page->restoring(); })) << c.name;
        click(page, c.story ? "studioStoryNext" : "studioPostNext");
        answerPublish();
        ASSERT_TRUE(waitUntil([&] { return !page; })) << c.name;
        // Waits between tries run on the fake clock, so it is pushed on by up to 100 steps of 100
        // ms, ten seconds in all. The loop ends early when the result is there.
        for (int i = 0; i < 100 && !opened.isDone(); ++i) {
            clock.advance(100);
            // The condition is never true, so this simply lets real events run for a short while
            // between two steps of fake time.
            waitUntil([] { return false; }, 5);
        }
        ASSERT_TRUE(settles(opened)) << c.name;
        // The result is empty when no post came out of the work, which the caller can tell from a
        // published one.
        EXPECT_FALSE(opened.result()) << c.name;
        int stories = 0;
        for (const auto& envelope : server.received())
            stories += envelope.has_post_story_request() ? 1 : 0;
        // One story request shows that the refusal was taken as final; a second would mean it had
        // been tried again. The post case sends no story request.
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

// Takes story edits and a montage through draft, page and draft again. The second case shows how
// differently the two deal with a bad value: edits keep what was read before it, a montage is
// dropped as a whole.
TEST_F(CreateCenterTest, StoryEditsAndTheMontageComeBackFromTheDraftAndGoOutAgain)
{
    // Values that differ from those of a fresh StoryEdits, so that a field lost on the way shows
    // up when the snapshots are compared.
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
        // Changes the state before it is stored. Its partner check gets what the page wrote back
        // after its own autosave.
        std::function<void(Json&)> tamper;
        std::function<void(const Json& written)> check;
        const char* logged;
    };
    // Declared before the cases because their checks hold references to it and to the montage
    // below.
    const Json goodEdits = edits.snapshot();
    const Json goodMontage = montage.snapshot();
    const std::vector<Case> cases{
        {"both read", [](Json&) {},
         [&](const Json& written) {
             // Comparing the dumps compares all fields at once, and the way numbers are written
             // too.
             EXPECT_EQ(written["storyEdits"].dump(), goodEdits.dump());
             EXPECT_EQ(written["montage"].dump(), goodMontage.dump());
         },
         nullptr},
        {"a bad effect and a real width",
         [](Json& state) {
             state["storyEdits"]["effect"] = "sepia";
             // JSON keeps real and whole numbers apart, so 720.0 is refused although it equals
             // 720.
             state["montage"]["width"] = 720.0;
         },
         [&](const Json& written) {
             // What was read before the bad effect stays; the montage is gone.
             EXPECT_EQ(written["storyEdits"]["text"], "Night walk");
             // The bad effect falls back to "original". The frame is read after the effect, so the
             // stored 2 is not reached and the value stays at 0.
             EXPECT_EQ(written["storyEdits"]["effect"], "original");
             EXPECT_EQ(written["storyEdits"]["frame"], 0);
             EXPECT_TRUE(written["montage"].is_null());
         },
         "studio montage not restored: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that the count of one message is not mixed with the case
        // before.
        LogCapture log;
        Json state = postState("trail");
        state["storyEdits"] = goodEdits;
        state["montage"] = goodMontage;
        c.tamper(state);
        auto draft = draftWith(state);
        open({.startWithPost = true});
        click(modal("studioRestorePrompt"), "continue");
        ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
        // The post is changed so that there is something new to save and the page writes its state
        // back.
        typePost(QStringLiteral("trail, and more"));
        clock.advance(CreateCenterPage::kAutosaveMs);
        ASSERT_NE(page->pageDraft(), nullptr);
        ASSERT_TRUE(await(pageDraftJob(page->pageDraft()->idle())));
        // Read from the draft the test made: the page went on with it in both cases, unlike after
        // a bad mosaic value, which costs the page its draft.
        c.check(*draft->read());
        if (c.logged)
            EXPECT_EQ(log.count(QString::fromLatin1(c.logged)), 1);
        // The page goes first, with its last save awaited, and the draft after it. The other way
        // round the save would bring the folder back, and the next case's prompt would offer this
        // draft.
        closePage();
        await(pageDraftJob(draft->remove()));
    }
}

}  // namespace
}  // namespace kestu::tests

namespace kestu::tests {
namespace {

// The editor works on the studio's own montage, so closing it without a render loses nothing, and
// only a finished render gives the recording mode its video.
TEST_F(CreateCenterTest, TheMontageEditorKeepsItsMontageWithTheStudioAndItsRenderIsTheRecVideo)
{
    FakeMediaRunnerScope runner;
    MediaProbe probe;
    probe.durationMs = 2500;
    probe.streams.push_back({.kind = QStringLiteral("video")});
    // Probes are answered by path, so the clip needs no file on disk.
    runner->probes[QStringLiteral("/v/a.mp4")] = probe;
    // The factory is shared by the whole program. It is kept here and put back at the end of the
    // test.
    const MontagePlayerFactory saved = montagePlayerFactory();
    montagePlayerFactory() = [](const QString&) {
        auto player = std::make_shared<FakeLoopPlayer>();
        player->current.pictureSize = QSize(1920, 1080);
        return MontagePreviewSource{.player = player};
    };
    open({.startWithPost = true});
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    EXPECT_FALSE(page->montage());

    // Starts the editor and leaves its coroutine waiting; the future completes when the editor
    // closes, which the test brings about further down.
    auto editing = futureOf(page->_editMontage({QStringLiteral("/v/a.mp4")}));
    MontageStudioPage* editor = nullptr;
    // The player is made after the editor's window, so both are waited for before the editor is
    // used.
    ASSERT_TRUE(waitUntil([&] {
        editor = window.findChild<MontageStudioPage*>();
        return editor && editor->player();
    }));
    ASSERT_TRUE(page->montage());
    // The same object and not an equal copy, which is why a filter set in the editor shows in the
    // studio's state without any hand-over.
    EXPECT_EQ(page->montage(), editor->project());
    EXPECT_EQ(page->montage()->width, 1280);
    editor->setFilter(ClipFilter::warm);
    // Closed without a render: the studio keeps the montage and stores it.
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return editing.isDone(); }));
    ASSERT_TRUE(page->montage());
    EXPECT_EQ(page->_state().montage["clips"][0]["filter"], "warm");
    // Leaving with Escape renders nothing, so there is a montage but no recorded video.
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
    // The first editor may still be a child of the window while it is being removed, so a closed
    // one does not count as the new one.
    ASSERT_TRUE(waitUntil([&] {
        editor = window.findChild<MontageStudioPage*>();
        return editor && !editor->closed() && editor->player();
    }));
    EXPECT_EQ(editor->project()->clips[0].filter, ClipFilter::warm);
    // Started without waiting, as finish() closes the editor when it is through. The wait below
    // watches for the effect in the studio instead.
    runLogged(editor->finish(), QStringLiteral("test render"));
    ASSERT_TRUE(waitUntil([&] { return page->_state().recCut.has_value(); }));
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("studioRecNext"))->isVisible());
    EXPECT_TRUE(page->_state().recCut->startsWith(appTempDir()));
    montagePlayerFactory() = saved;
}

// Restoring must leave the cursor in the card's field at the end of the text, on both roads by
// which a card can come back.
TEST_F(CreateCenterTest, AStudioRestoredIntoATextCardGivesTheCardsFieldTheKeyboard)
{
    StudioState card;
    card.mode = StudioMode::story;
    card.textCard = true;
    card.caption = QStringLiteral("Morning");
    const Json state = Json::parse(studioSnapshot(card)->dump());
    const struct {
        const char* name;
        bool fromTheArchive;
    } cases[] = {{"the restore prompt", false}, {"a draft opened from the archive", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto draft = draftWith(state, c.fromTheArchive);
        if (c.fromTheArchive) {
            // From the archive the draft comes by the options and no prompt appears. The other
            // case goes through the prompt, whose closing moves the focus once more.
            open({.draft = draft});
        } else {
            open();
            click(modal("studioRestorePrompt"), "continue");
        }
        ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
        ASSERT_EQ(page->stageKind(), StudioStageKind::textCard);
        ASSERT_EQ(page->captionField()->toPlainText(), QStringLiteral("Morning"));
        // Asks the window and not the application: the window's focus widget is set even when the
        // window itself is not the active one, as may be the case offscreen.
        EXPECT_EQ(window.focusWidget(), page->captionField());
        // Typing goes on where the text ends.
        QTest::keyClicks(window.focusWidget(), QStringLiteral(" light"));
        FakeClock::settle();
        EXPECT_EQ(page->captionField()->toPlainText(), QStringLiteral("Morning light"));
        closePage();
        ASSERT_TRUE(await(pageDraftJob(draft->remove())));
    }
}

// Runs a story with a photo from the prompt to the hand-over, with one edit on the way that is
// made by tapping the picture itself.
TEST_F(CreateCenterTest, AStoryPhotoShowsWithItsOverlayAndNextHandsItOver)
{
    // Written as a real file because the preview reads the picture's size from it: 360 by 640
    // gives the ratio 0.5625, which a double holds exactly.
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
    // The size is found after the preview has been made. Before that, the place of the text on it
    // would mean nothing.
    ASSERT_TRUE(waitUntil([&] { return preview->measured(); }));
    EXPECT_EQ(preview->ratio(), 0.5625);
    // A tap on the text opens its editor over the page; Save writes the text.
    const QPoint onText = preview->elementShape(StoryElementKind::text)->boundingRect().center().toPoint();
    QTest::mouseClick(preview, Qt::LeftButton, {}, onText);
    // Looked up without a wait: the editor is opened by the tap directly.
    auto* editor = page->findChild<StoryElementEditor*>(QStringLiteral("storyTextEditor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    editor->findChild<QPlainTextEdit*>(QStringLiteral("storyTextField"))->setPlainText(QStringLiteral("Sunset"));
    editor->save();
    FakeClock::settle();
    EXPECT_EQ(page->findChild<StoryElementEditor*>(QStringLiteral("storyTextEditor")), nullptr);
    // Begins just before the hand-over, so the two counts of zero speak of that step alone.
    LogCapture log;
    // A second pointer to the page that only watches for its end.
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
    // The base fixture has already put in a camera system without cameras. This replaces it with
    // one that has two lenses, before any page is opened.
    void SetUp() override
    {
        CreateCenterTest::SetUp();
        studioCameraClick() = [] {};
        auto owned = std::make_unique<FakeCameras>();
        // The plain pointer is taken before ownership moves to the platform. It stays good until
        // TearDown of the base fixture clears the camera system.
        cameras = owned.get();
        cameras->list = {{QStringLiteral("rear"), QStringLiteral("Rear"), platform::LensDirection::back},
                         {QStringLiteral("selfie"), QStringLiteral("Selfie"), platform::LensDirection::front}};
        platform::setCameraSystem(std::move(owned));
    }
    // Returns only when the restore is over and the camera can shoot, so a test may take a picture
    // at once.
    void openCamera(CreateCenterOptions options = {})
    {
        open(std::move(options));
        ASSERT_TRUE(waitUntil([&] { return !page->restoring() && page->capture().ready(); }));
        ASSERT_EQ(page->stageKind(), StudioStageKind::camera);
        ASSERT_TRUE(page->cameraStage()->isVisible());
    }
    // Goes straight to the page, so that the focus does not matter. Space carries its character as
    // a real key press would; other keys carry no text.
    void press(Qt::Key key)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QCoreApplication::sendEvent(page.data(), &down);
        FakeClock::settle();
    }

    // Not owned: the platform holds the object, and the tests read from it what the page asked of
    // the cameras.
    FakeCameras* cameras = nullptr;
};

TEST_F(StudioCameraPageTest, SpaceTakesAStoryPhotoThatBecomesTheStoryWithFreshEdits)
{
    openCamera();
    ASSERT_EQ(page->mode(), StudioMode::story);
    // One entry for each opened camera, telling whether it was opened with sound. A story photo
    // needs none, so there is a single false.
    EXPECT_EQ(cameras->audio, std::vector<bool>{false});
    press(Qt::Key_Space);
    // The picture is taken and stored by a coroutine, so the key press returns before the file is
    // there.
    ASSERT_TRUE(waitUntil([&] { return page->storyMedia().has_value(); }));
    EXPECT_TRUE(QFile::exists(*page->storyMedia()));
    EXPECT_EQ(page->stageKind(), StudioStageKind::story);
    EXPECT_FALSE(page->cameraStage()->isVisible());
    // Story media turns the camera off.
    ASSERT_TRUE(waitUntil([&] { return cameras->script->live == 0; }));
    // Without a camera stage Space takes nothing.
    press(Qt::Key_Space);
    // Still the one picture from before: the second press had no camera to go to.
    EXPECT_EQ(cameras->script->pictures, 1);
}

// While a recording runs, the mode has to stay as it is, since the take belongs to the mode it was
// started in.
TEST_F(StudioCameraPageTest, APostVideoHoldsTheModeWhileRecordingAndLandsInThePostDraft)
{
    openCamera({.startWithPost = true});
    // The second argument switches from photo to video within the same mode. Video needs sound, so
    // the camera is opened a second time, which the count of two below shows.
    page->_setMode(StudioMode::post, true);
    ASSERT_TRUE(waitUntil([&] { return page->capture().ready() && cameras->audio.back(); }));
    EXPECT_EQ(cameras->opened.size(), 2u);
    // The same call starts a recording and, further down, ends it.
    runLogged(page->capture().shoot(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return page->capture().recording(); }));
    EXPECT_TRUE(page->cameraStage()->shutter()->isVisible());
    // Neither the tabs nor a swipe change the mode now.
    page->_setMode(StudioMode::story);
    // Far enough to count as a swipe in any case, so only the running recording can be what holds
    // the mode.
    page->_swipe(-2000);
    EXPECT_EQ(page->mode(), StudioMode::post);
    EXPECT_FALSE(page->enabledControls().gallery);
    // The time shown follows the fake clock: 9000 ms read as 0:09.
    clock.advance(9000);
    EXPECT_EQ(page->cameraStage()->recordingText(), QStringLiteral("● 0:09"));
    // Only losing the focus keeps the recording.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&window, &deactivate);
    FakeClock::settle();
    EXPECT_TRUE(page->capture().recording());
    // The second call ends the take. The post preview then shows it as the one medium of the
    // draft.
    runLogged(page->capture().shoot(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return page->postPreviewShown(); }));
    ASSERT_EQ(page->postDraft().media().size(), 1);
    EXPECT_TRUE(page->postDraft().media().front().endsWith(QStringLiteral(".mp4")));
    EXPECT_EQ(page->stageKind(), StudioStageKind::post);
}

// Leaving drops the take and gives the camera back to the system. Returning must open exactly one
// new camera and must not bring the dropped take back.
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
    // Nothing was finished as a recording, so there is no leftover file the page could pick up
    // later.
    EXPECT_TRUE(cameras->script->recorded.empty());
    // Counted while minimised, so that the check below measures the return alone.
    const std::size_t opened = cameras->opened.size();
    window.showNormal();
    ASSERT_TRUE(waitUntil([&] { return page->inForeground() && page->capture().ready(); }));
    EXPECT_EQ(cameras->opened.size(), opened + 1);
    // One camera in use after the return: the old one really was let go and is not running beside
    // the new one.
    EXPECT_EQ(cameras->script->live, 1);
    EXPECT_EQ(page->montage(), nullptr);
}

TEST_F(StudioCameraPageTest, WithoutACameraTheStageSaysSoAndTheTextCardTurnsItOff)
{
    // Emptied before the page opens, because the page looks for a camera at opening.
    cameras->list.clear();
    open();
    ASSERT_TRUE(waitUntil([&] { return !page->restoring() && page->capture().failed(); }));
    EXPECT_EQ(page->stageKind(), StudioStageKind::camera);
    // The message is painted and not held by a label the test could ask, so the stage is drawn
    // into an image and looked at.
    QImage shot(page->cameraStage()->size(), QImage::Format_RGB32);
    page->cameraStage()->render(&shot);
    // A band 40 pixels high across the middle, 40 pixels in from each side. On a stage 800 high,
    // 380 rows are cut off above and below, which leaves rows 380 to 419.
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
    // Positions are compared by their centres, which mirror cleanly even where the buttons differ
    // in width.
    const auto centreX = [](QWidget* w) { return w->geometry().center().x(); };
    // Fixes the order from left to right first. Without it the reversed order below could be true
    // for the wrong reason.
    ASSERT_LT(centreX(stage->galleryButton()), centreX(stage->lensButton()));
    // Width and position are noted before the change, as the mirrored place is worked out from
    // them: a centre at 60 on a stage 420 wide belongs at 360.
    const int width = stage->width();
    const int gallery = centreX(stage->galleryButton());
    page->setLayoutDirection(Qt::RightToLeft);
    // Qt lays the widgets out again through posted events, so these have to run before anything is
    // measured.
    QCoreApplication::processEvents();
    EXPECT_GT(centreX(stage->galleryButton()), centreX(stage->lensButton()));
    EXPECT_NEAR(centreX(stage->galleryButton()), width - gallery, 4);
    // The tabs are not shown in each state of the stage, and hidden widgets need not be laid out,
    // so they are compared only when they show.
    if (stage->photoTab()->isVisibleTo(stage))
        EXPECT_GT(centreX(stage->photoTab()), centreX(stage->videoTab()));
    page->setLayoutDirection(Qt::LeftToRight);
    QCoreApplication::processEvents();
    // Exactly the old place, so switching there and back leaves nothing behind.
    EXPECT_EQ(centreX(stage->galleryButton()), gallery);
}

// The colour has to reach the page around the card, and the caption field, which a text card and a
// media story share, has to change its limit with the stage.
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
    // The third circle, found through circleRect so that the test does not depend on the row's
    // spacing.
    QTest::mouseClick(colours, Qt::LeftButton, {}, colours->circleRect(2).center());
    EXPECT_EQ(page->cardColour(), 0xFFE63946u);
    QImage shot(page->size(), QImage::Format_RGB32);
    page->render(&shot);
    // Two pixels from the left edge at half height: outside the text, so it shows the page's own
    // ground and not something drawn by the field.
    EXPECT_EQ(shot.pixelColor(2, page->height() / 2), QColor::fromRgba(0xFFE63946u));

    // Longer than each of the three limits, so all of them have to cut it.
    const QString long_(2100, u'a');
    struct Case {
        const char* what;
        std::function<void()> setUp;
        QPlainTextEdit* field;
        int kept;
    };
    const QString photo = files.path() + QStringLiteral("/story.jpg");
    QImage(8, 8, QImage::Format_RGB32).save(photo);
    // The cases run on one page and build on each other: the card is showing already, the photo
    // then replaces it, and the post follows. Changing their order would change what is tested.
    const Case cases[] = {
        {"a text card", [] {}, page->captionField(), kTextCardMaxChars},
        {"a media story's caption", [&] { page->_chosen({photo}); }, page->captionField(), kStoryCaptionMaxChars},
        {"a post", [&] { page->_setMode(StudioMode::post); }, page->postTextField(), kPostTextMaxChars},
    };
    for (const Case& c : cases) {
        c.setUp();
        FakeClock::settle();
        c.field->setPlainText(long_);
        // The cut is made in answer to the change of text, so it is given time before the length
        // is read.
        FakeClock::settle();
        EXPECT_EQ(c.field->toPlainText().size(), c.kept) << c.what;
    }
}

// The camera has to be off while the file dialog is open and on again afterwards, and a second
// press on the button takes the sound away instead of asking anew.
TEST_F(StudioCameraPageTest, TheSoundButtonChoosesASoundWithTheCameraOffAndRemovesItAgain)
{
    openCamera({.startWithPost = true});
    auto* sound = page->cameraStage()->soundButton();
    EXPECT_FALSE(sound->isVisible()) << "photos take no sound";
    page->_setMode(StudioMode::rec);
    ASSERT_TRUE(waitUntil([&] { return page->capture().ready(); }));
    ASSERT_TRUE(sound->isVisible());
    EXPECT_EQ(sound->text(), QStringLiteral("Add a sound"));
    // The picker is shared by the whole program and the replacement refers to variables of this
    // test, so the old one has to be back before the test ends.
    const StudioFilePicker saved = studioFilePicker();
    bool cameraOffWhilePicking = false;
    studioFilePicker() = [&](QWidget*, bool anyType) -> QCoro::Task<std::optional<QString>> {
        // Noted at the moment the picker is asked, the only time this can be seen: sound files
        // only, no camera, and one pause held on the capture.
        cameraOffWhilePicking = !anyType && page->capture().camera() == nullptr && page->capture().pauseDepth() == 1;
        co_return QStringLiteral("/music/summer/waves.mp3");
    };
    QTest::mouseClick(sound, Qt::LeftButton);
    // Waits for the camera as well as for the sound, since the pause ends only after the picker
    // has returned.
    ASSERT_TRUE(waitUntil([&] { return page->capture().sound().has_value() && page->capture().ready(); }));
    EXPECT_TRUE(cameraOffWhilePicking);
    // The label shows the file's name without its folders.
    EXPECT_EQ(sound->text(), QStringLiteral("waves.mp3"));
    QTest::mouseClick(sound, Qt::LeftButton);
    FakeClock::settle();
    EXPECT_FALSE(page->capture().sound().has_value());
    EXPECT_EQ(sound->text(), QStringLiteral("Add a sound"));
    studioFilePicker() = saved;
}


// The story and post stages, their tools and sheets, on a page without a camera.
class StudioStagesTest : public CreateCenterTest {
protected:
    // Replaces the two pickers by ones that answer at once from the fixture's fields and write
    // down what they were asked, so no test has to work a real dialog.
    void SetUp() override
    {
        CreateCenterTest::SetUp();
        savedMedia = studioMediaPicker();
        savedPlace = studioPlacePicker();
        // Both replacements hold this fixture's address, which is why TearDown puts the old ones
        // back.
        studioMediaPicker() = [this](QWidget*, PickMediaOptions options) -> QCoro::Task<QStringList> {
            asked.push_back(options);
            co_return picks;
        };
        studioPlacePicker() = [this](QWidget*, std::optional<PostPlace> initial) -> QCoro::Task<std::optional<PostPlace>> {
            placeInitial = initial;
            ++placeAsks;
            co_return placePick;
        };
    }
    // Pickers first: once the fixture object is gone, the replacements would point at nothing.
    void TearDown() override
    {
        studioMediaPicker() = savedMedia;
        studioPlacePicker() = savedPlace;
        CreateCenterTest::TearDown();
    }
    // Writes a small upright picture and gives its path. A real file is needed because the story
    // preview loads it. A different name counts as a different file to the page.
    QString picture(const char* name)
    {
        const QString path = files.filePath(QLatin1String(name));
        QImage image(90, 160, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // Answers the bottom sheet `name` with row `row`, or dismisses it (-1).
    void answerSheet(const char* name, int row)
    {
        // Sheets open from coroutines, so the sheet is waited for by name and then watched until
        // it is destroyed.
        PostSheet* sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<PostSheet*>(QLatin1String(name))) != nullptr; }))
            << name;
        QPointer<PostSheet> shown = sheet;
        if (row < 0)
            sheet->dismiss();
        else
            sheet->choose(row);
        FakeClock::settle();
        ASSERT_TRUE(waitUntil([&] { return shown.isNull(); })) << name;
        // Once the sheet is gone, the tool that waited for its answer still has to act on it; this
        // lets it, so callers can check the outcome directly.
        FakeClock::settle();
    }
    // Brings a page to the story stage with a picture, as if it had been chosen from the gallery.
    void storyPage()
    {
        open();
        ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
        page->_chosen({picture("story.png")});
        FakeClock::settle();
        ASSERT_EQ(page->stageKind(), StudioStageKind::story);
    }
    // Stricter than click(): it takes the widget itself and insists that it is visible and
    // enabled, as a press on a switched-off button would go nowhere and fail much later.
    void tap(QWidget* button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        FakeClock::settle();
    }

    StudioMediaPicker savedMedia;
    StudioPlacePicker savedPlace;
    // What the page asked the media picker for, one entry a call. Its size tells whether a step
    // opened the picker at all.
    std::vector<PickMediaOptions> asked;
    // The media picker's next answer, set by a test before it presses the tool.
    QStringList picks;
    // The place picker's next answer; left empty, it stands for a picker closed without a choice.
    std::optional<PostPlace> placePick;
    // The place the picker was last opened with, which shows whether the page passed on the
    // current one.
    std::optional<PostPlace> placeInitial;
    int placeAsks = 0;
};

TEST_F(StudioStagesTest, TheStoryToolsStepTheEffectAndFrameAndThePreviewIsKeyedByItsFile)
{
    storyPage();
    auto* preview = page->findChild<StoryEditorPreview*>(QStringLiteral("storyEditorPreview"));
    ASSERT_NE(preview, nullptr);
    // The tools are told apart by position: 0 text, 1 link, 2 place, 3 GIF, 4 effect, 5 frame. The
    // other tests here rely on the same order.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(page->storyTool(i)->isVisible()) << i;
    // Each press goes one effect further, and the third comes round to the original look. The
    // frames below go 1, 2 and back to 0 in the same way.
    const StoryEffect effects[] = {StoryEffect::monochrome, StoryEffect::warm, StoryEffect::original};
    for (StoryEffect expected : effects) {
        tap(page->storyTool(4));
        EXPECT_EQ(page->storyEdits().effect, expected);
    }
    for (std::int64_t expected : {1, 2, 0}) {
        tap(page->storyTool(5));
        EXPECT_EQ(page->storyEdits().frame, expected);
    }
    EXPECT_EQ(page->storyTool(1)->icon(), Icon{0xe178});
    // Written into the edits directly, which tells the page nothing. The icon changes with the
    // next update of the state, so one is set off below.
    page->storyEdits().link = QStringLiteral("https://velk.app");
    page->_setMode(StudioMode::story);  // any state update
    FakeClock::settle();
    EXPECT_EQ(page->storyTool(1)->icon(), Icons::link);
    // The text tool opens the element editor on the text.
    tap(page->storyTool(0));
    EXPECT_NE(page->findChild<StoryElementEditor*>(QStringLiteral("storyTextEditor")), nullptr);
    // The same file keeps its preview; another file gets a fresh one.
    QPointer<StoryEditorPreview> first = preview;
    page->_setMode(StudioMode::story);
    FakeClock::settle();
    // The same object, so a mere update of the state does not load the picture again or lose what
    // the preview holds.
    EXPECT_EQ(page->findChild<StoryEditorPreview*>(QStringLiteral("storyEditorPreview")), first.data());
    page->_chosen({picture("other.png")});
    FakeClock::settle();
    // The preview belongs to its file: with another file the old one is destroyed, and the edits
    // start anew as well.
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(page->findChild<StoryEditorPreview*>(QStringLiteral("storyEditorPreview")), nullptr);
    EXPECT_EQ(page->storyEdits().effect, StoryEffect::original) << "new media, fresh edits";
}

TEST_F(StudioStagesTest, TheStoryGifMustBeAGifAndItsSheetReplacesOrRemovesIt)
{
    storyPage();
    struct Case {
        const char* what;
        QString file;
        bool taken;
    };
    // The file's ending decides, in capitals or not. Neither file exists, so nothing is read from
    // them.
    const Case cases[] = {
        {"a video", QStringLiteral("/clips/loop.mp4"), false},
        {"a GIF in capitals", QStringLiteral("/gifs/WAVE.GIF"), true},
    };
    for (const Case& c : cases) {
        picks = {c.file};
        tap(page->storyTool(3));
        ASSERT_FALSE(asked.empty());
        // The picker opens on the GIFs and allows a single choice, as a story holds one GIF.
        EXPECT_TRUE(asked.back().gifs && asked.back().startWithGifs && !asked.back().multiple) << c.what;
        EXPECT_EQ(page->storyEdits().gif.has_value(), c.taken) << c.what;
        if (c.taken)
            EXPECT_EQ(*page->storyEdits().gif, c.file);
    }
    // With a GIF the tool asks first: dismissed changes nothing, the GIF row picks another, Delete removes it.
    const std::size_t asks = asked.size();
    tap(page->storyTool(3));
    answerSheet("studioGifSheet", -1);
    EXPECT_EQ(asked.size(), asks);
    EXPECT_EQ(page->storyEdits().gif, QStringLiteral("/gifs/WAVE.GIF"));
    picks = {QStringLiteral("/gifs/cat.gif")};
    tap(page->storyTool(3));
    answerSheet("studioGifSheet", 0);
    EXPECT_EQ(page->storyEdits().gif, QStringLiteral("/gifs/cat.gif"));
    tap(page->storyTool(3));
    answerSheet("studioGifSheet", 1);
    EXPECT_FALSE(page->storyEdits().gif.has_value());
    EXPECT_EQ(asked.size(), asks + 1);
}

// A place can come from the story itself or, when editing, from the post. Taking it away therefore
// has to be remembered as a choice, or the post's place would show through again.
TEST_F(StudioStagesTest, TheStoryPlaceIsChosenChangedAndRemovedAndARemovalOutlastsTheEditedPostsPlace)
{
    storyPage();
    PostPlace lake;
    lake.set_name("Lake Ohrid");
    placePick = lake;
    tap(page->storyTool(2));
    ASSERT_TRUE(page->_placeFor(StudioMode::story));
    EXPECT_EQ(page->_placeFor(StudioMode::story)->name(), "Lake Ohrid");
    // The first tap goes straight to the picker, with no sheet between and no place to begin from,
    // as none was set.
    EXPECT_FALSE(placeInitial.has_value());
    // The pill at the top shows it and opens the same sheet: the place row changes it.
    ASSERT_TRUE(page->storyPlacePill()->isVisible());
    PostPlace hut;
    hut.set_name("Upper hut");
    placePick = hut;
    QTest::mouseClick(page->storyPlacePill(), Qt::LeftButton);
    answerSheet("studioPlaceSheet", 0);
    ASSERT_TRUE(placeInitial.has_value());
    // When a place is changed, the picker starts from the present one, so the user corrects it
    // rather than searching anew.
    EXPECT_EQ(placeInitial->name(), "Lake Ohrid");
    EXPECT_EQ(page->_placeFor(StudioMode::story)->name(), "Upper hut");
    // Dismissed: kept; Delete: gone, and the pill with it.
    tap(page->storyTool(2));
    answerSheet("studioPlaceSheet", -1);
    EXPECT_TRUE(page->_placeFor(StudioMode::story));
    tap(page->storyTool(2));
    answerSheet("studioPlaceSheet", 1);
    EXPECT_FALSE(page->_placeFor(StudioMode::story));
    EXPECT_FALSE(page->storyPlacePill()->isVisible());
    // The first choice and the change. Neither the dismissed sheet nor the removal opened the
    // picker.
    EXPECT_EQ(placeAsks, 2);
    delete page.data();
    FakeClock::settle();

    // On a page that edits a post with a place, a removed place stays removed.
    auto edited = std::make_shared<Post>();
    edited->set_id(5);
    edited->set_kind("roll");
    edited->mutable_place()->set_name("Old town");
    open({.editing = edited});
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    ASSERT_TRUE(page->_placeFor(StudioMode::story));
    EXPECT_EQ(page->_placeFor(StudioMode::story)->name(), "Old town");
    // Called directly, because the page is in the post mode here and the story's tools are not
    // showing.
    runLogged(page->_editStoryPlace(), QStringLiteral("test"));
    answerSheet("studioPlaceSheet", 1);
    EXPECT_FALSE(page->_placeFor(StudioMode::story));
    // The removal is kept for the story mode alone; the post still takes its place from the post
    // being edited.
    EXPECT_TRUE(page->_placeFor(StudioMode::post)) << "only the story's place was removed";
}

// A text card has no row of media tools, so the place gets a button of its own there, and the pill
// appears once a place is set.
TEST_F(StudioStagesTest, OverATextCardThePlaceButtonShowsAndThePillFollows)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    EXPECT_FALSE(page->storyPlaceButton()->isVisible());
    click(page, "studioTextToggle");
    ASSERT_EQ(page->stageKind(), StudioStageKind::textCard);
    EXPECT_FALSE(page->storyTool(0)->isVisible()) << "a text card has no media tools";
    PostPlace lake;
    lake.set_name("Lake");
    placePick = lake;
    tap(page->storyPlaceButton());
    EXPECT_TRUE(page->storyPlacePill()->isVisible());
    EXPECT_EQ(page->storyPlacePill()->geometry().top(), 62);
    // Leaving the card hides both.
    page->_setMode(StudioMode::story);
    // The place itself is not cleared by this. Both widgets hide because the camera stage has no
    // use for them.
    FakeClock::settle();
    EXPECT_FALSE(page->storyPlaceButton()->isVisible());
    EXPECT_FALSE(page->storyPlacePill()->isVisible());
}

TEST_F(StudioStagesTest, TheTextCardTakesTheKeyboardAndKeepsItsTextAndHintInTheMiddle)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    click(page, "studioTextToggle");
    ASSERT_EQ(page->stageKind(), StudioStageKind::textCard);
    QPlainTextEdit* field = page->captionField();
    // Asked of the window, which knows its focus widget even while it is not the active window.
    EXPECT_EQ(window.focusWidget(), field) << "the card's field takes the keyboard when the card turns on";

    // The field sits in the middle of what the colours leave free, as tall as
    // its text: one line, then six.
    const auto gaps = [&] {
        const QRect box = field->geometry();
        const QWidget* stage = field->parentWidget();
        const QWidget* colours = stage->findChild<TextCardColours*>();
        const int top = stage->layout()->contentsRect().top();
        const int bottom = colours ? colours->geometry().top() : stage->layout()->contentsRect().bottom();
        return std::pair{box.top() - top, bottom - box.bottom()};
    };
    for (const QString& text : {QString(), QStringLiteral("Trail\nopen\nagain\nfrom\nthe\nlake")}) {
        field->setPlainText(text);
        FakeClock::settle();
        const auto [above, below] = gaps();
        // Both gaps are needed: the first shows that the field does not fill the stage, the second
        // that it stands in the middle, with 24 pixels allowed for rounding and margins.
        EXPECT_GT(above, 150) << text.toStdString();
        EXPECT_NEAR(above, below, 24) << text.toStdString();
    }
    // Taller than five lines for a text of six, so the field has grown with its text and none of
    // it has to be scrolled to.
    EXPECT_GT(field->height(), 5 * field->fontMetrics().lineSpacing()) << "six lines show whole";

    // The hint is centred as the text is, and the field draws none of its own.
    field->clear();
    FakeClock::settle();
    QLabel* hint = page->cardHint();
    ASSERT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QStringLiteral("Type something"));
    EXPECT_TRUE(hint->alignment() & Qt::AlignHCenter);
    EXPECT_NEAR(hint->geometry().center().x(), field->viewport()->rect().center().x(), 2);
    // The hint is a label of its own. With a placeholder set as well, the field would paint a
    // second hint beside it.
    EXPECT_TRUE(field->placeholderText().isEmpty());
    // The mask leaves only the horizontal part, so a vertical flag in the same value does not
    // disturb the comparison.
    EXPECT_EQ(field->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QTest::keyClicks(field, QStringLiteral("Hi"));
    FakeClock::settle();
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(StudioStagesTest, TheStorysNextStandsAtTheTopRightOverACardAndOverMedia)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    EXPECT_FALSE(page->storyNext()->isVisible()) << "the camera has no Next";
    // Run once over a card and once over media, since Next must not jump between the two.
    const auto atTopRight = [&](const char* what) {
        QWidget* next = page->storyNext();
        ASSERT_TRUE(next->isVisible()) << what;
        // Button and field may sit in different parents, so both are translated to the page before
        // they are compared.
        const QRect box(next->mapTo(page, QPoint(0, 0)), next->size());
        EXPECT_LT(box.top(), 40) << what;
        EXPECT_GT(box.right(), page->width() - 40) << what;
        const QRect field(page->captionField()->mapTo(page, QPoint(0, 0)), page->captionField()->size());
        EXPECT_LT(box.bottom(), field.top()) << what << ": above the text";
    };
    click(page, "studioTextToggle");
    atTopRight("text card");
    EXPECT_FALSE(page->storyNext()->isEnabled()) << "an empty card has nothing to share";
    QTest::keyClicks(page->captionField(), QStringLiteral("Hi"));
    FakeClock::settle();
    EXPECT_TRUE(page->storyNext()->isEnabled());
    // Leaves the card by choosing its mode again, so that the picture below starts from the camera
    // stage.
    page->_setMode(StudioMode::story);
    FakeClock::settle();
    page->_chosen({picture("story.png")});
    FakeClock::settle();
    ASSERT_EQ(page->stageKind(), StudioStageKind::story);
    atTopRight("story media");
}

// Runs `seen` each time `widget` is switched on or off.
class EnabledWatch : public QObject {
public:
    EnabledWatch(QWidget* widget, std::function<void()> seen)
        : _seen(std::move(seen))
    {
        // Qt takes the filter off by itself when either of the two objects is destroyed, so a
        // watch can simply go out of scope.
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt sends this event after the switch has been made, so what `seen` reads is already the
        // new state.
        if (event->type() == QEvent::EnabledChange)
            _seen();
        // Lets the event go on to the widget, which repaints itself on it. The watch only looks.
        return false;
    }

private:
    std::function<void()> _seen;
};

// The state in between is gone by the time a test could ask for it, so it is recorded at the two
// moments when Next is switched off and on again.
TEST_F(StudioStagesTest, NextTurnsACircleWhileItsWorkIsHandedOverAndComesBackWhenThatFails)
{
    const struct {
        const char* name;
        bool story;
        const char* failure;
    } cases[] = {
        {"a text story", true, "studio story not handed over"},
        {"a text post", false, "studio post not handed over"},
    };
    open();
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page->_setMode(c.story ? StudioMode::story : StudioMode::post);
        FakeClock::settle();
        click(page, "studioTextToggle");
        QPlainTextEdit* field = c.story ? page->captionField() : page->postTextField();
        field->setPlainText(QStringLiteral("Trail open again"));
        FakeClock::settle();
        auto* next = page->findChild<GlossyButton*>(QLatin1String(c.story ? "studioStoryNext" : "studioPostNext"));
        ASSERT_NE(next, nullptr);
        ASSERT_TRUE(next->isVisible());
        EXPECT_FALSE(next->isBusy());
        // The draft cannot be written: the hand-over fails after a while.
        setAtomicWritesInterruptedForTests(true);
        // Used for its deleter, which lets writes through again at the end of each case, even when
        // an ASSERT leaves the test early. The pointer itself is not used; it only has to be other
        // than null, or the deleter would not run.
        const std::unique_ptr<void, void (*)(void*)> writable(this, [](void*) { setAtomicWritesInterruptedForTests(false); });
        click(page, c.story ? "studioStoryNext" : "studioPostNext");
        PublishOptionsSheet* sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<PublishOptionsSheet*>()) != nullptr; }));
        // What Next is when the hand-over switches it off, and when it comes back.
        std::vector<std::array<bool, 4>> seen;
        // Declared after the list it writes to, so it is destroyed before it and before the next
        // case sets up its own.
        EnabledWatch watch(next, [&] {
            seen.push_back({page->busy(), next->isBusy(), next->isDimmed(), next->takesInput()});
        });
        QPointer<PublishOptionsSheet> asked = sheet;
        LogCapture log;
        QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("publishButton")), Qt::LeftButton);
        // Three things have to come together: the sheet is gone, Next has changed twice, and the
        // page is at rest. Each alone could be true too early.
        ASSERT_TRUE(waitUntil([&] { return asked.isNull() && seen.size() >= 2 && !page->busy(); }));
        // Exactly off and on. A third change would be seen by the user as a flicker.
        ASSERT_EQ(seen.size(), 2u);
        // In the order recorded: page busy, button busy, not dimmed, takes no press. So Next is
        // switched off, but does not wear the pale look of a button that has nothing to do.
        EXPECT_EQ(seen[0], (std::array<bool, 4>{true, true, false, false})) << "off while busy: a circle, full look, no press";
        EXPECT_EQ(seen[1], (std::array<bool, 4>{false, false, false, true})) << "back: its label, its press";
        EXPECT_FALSE(next->isBusy()) << "the label is back";
        EXPECT_TRUE(next->isEnabled());
        EXPECT_TRUE(next->takesInput());
        EXPECT_EQ(log.count(QLatin1String(c.failure)), 1);
        EXPECT_TRUE(page->isVisible()) << "the page stays for another try";
    }
}

// The stage is dark whatever skin the app wears. A card in light colours would put dark text on
// it, so on a light skin the card and what lies over the stage get a dark one.
TEST_F(StudioStagesTest, OnALightSkinThePostPreviewTakesTheDarkSkinOfTheStage)
{
    const auto before = skinNotifier().valuePtr();
    const int duration = skinNotifier().transitionDuration();
    // Without this the skin would change over some time, and the checks could meet it halfway.
    skinNotifier().setTransitionDuration(0);
    const auto light = std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::lightSpec()));
    ASSERT_FALSE(light->dark);
    skinNotifier().setValue(light);
    open({.startWithPost = true});
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    page->postTextField()->setPlainText(QStringLiteral("Morning on the ridge"));
    page->_showPost();
    FakeClock::settle();
    ASSERT_EQ(page->stageKind(), StudioStageKind::post);
    ASSERT_NE(page->postPreview(), nullptr);
    QWidget* card = page->postPreview()->card();
    ASSERT_NE(card, nullptr);
    // The author line and the action icons paint from the card's skin.
    EXPECT_TRUE(skinOf(card).dark);
    // Being marked dark is not enough: the text's colour itself has to be a light one.
    EXPECT_GT(skinOf(card).text.lightness(), 200);
    // Goes through all widgets inside the card, as one that took the app's skin directly would
    // stand out only there.
    for (QWidget* part : card->findChildren<QWidget*>())
        EXPECT_TRUE(skinOf(part).dark) << part->metaObject()->className();
    // So do the kept media's chips and the target over the stage.
    EXPECT_TRUE(skinOf(page->retainedChips()).dark);
    EXPECT_TRUE(skinOf(page->findChild<QWidget*>(QStringLiteral("studioTarget"))).dark);
    // A dark skin is the card's own again, and a light one comes back to the stage.
    skinNotifier().setValue(before);
    FakeClock::settle();
    // Compares addresses: under a dark skin the card uses the app's current skin itself and no
    // replacement.
    EXPECT_EQ(&skinOf(card), &skinNotifier().current());
    skinNotifier().setValue(light);
    FakeClock::settle();
    EXPECT_TRUE(skinOf(card).dark);
    // The old skin is put back while changes are still immediate, and only then the duration, so
    // no transition runs on into the next test.
    skinNotifier().setValue(before);
    skinNotifier().setTransitionDuration(duration);
}

TEST_F(StudioStagesTest, RetainedChipsDropTheirMediumAndTheTemplateMenuIsTheMosaicsAlone)
{
    auto edited = std::make_shared<Post>();
    edited->set_id(9);
    edited->set_kind("roll");
    // Gives media 70 "harbour.jpg" and 71 "market.jpg", so it can be told which of the two is left
    // after a removal.
    for (int i = 0; i < 2; ++i) {
        Attachment* medium = edited->add_media();
        medium->set_id(70 + i);
        medium->set_filename(i == 0 ? "harbour.jpg" : "market.jpg");
        medium->set_mime_type("image/jpeg");
    }
    open({.editing = edited});
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    ASSERT_EQ(page->stageKind(), StudioStageKind::post);
    ASSERT_TRUE(page->retainedChips()->isVisible());
    EXPECT_EQ(page->retainedChips()->height(), 44);
    auto chips = page->retainedChips()->findChildren<QLabel*>();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0]->toolTip(), QStringLiteral("harbour.jpg"));
    auto removes = page->retainedChips()->findChildren<IconButton*>(QStringLiteral("retainedRemove"));
    ASSERT_EQ(removes.size(), 2);
    QTest::mouseClick(removes[0], Qt::LeftButton);
    FakeClock::settle();
    // The first chip is removed, so medium 71 stays: a chip acts on its own medium and not on the
    // last in the row.
    ASSERT_EQ(page->_retainedAttachments().size(), 1u);
    EXPECT_EQ(page->_retainedAttachments()[0].id(), 71u);
    EXPECT_EQ(page->retainedChips()->findChildren<QLabel*>().size(), 1);
    // Looked up again, as the chips changed with the removal and the earlier list may hold a
    // button that no longer exists.
    QTest::mouseClick(page->retainedChips()->findChild<IconButton*>(QStringLiteral("retainedRemove")), Qt::LeftButton);
    FakeClock::settle();
    EXPECT_TRUE(page->_retainedAttachments().empty());
    EXPECT_FALSE(page->retainedChips()->isVisible());

    // The template menu shows for the mosaic only; it marks the present template and sets another.
    QWidget* menuButton = page->postTool("studioMosaicTemplates");
    ASSERT_NE(menuButton, nullptr);
    // Steps through the layouts until the mosaic comes, checking at each stop that the button
    // shows just when the mosaic is set. The ASSERT after the loop catches the case that three
    // steps were not enough.
    for (int steps = 0; steps < 3; ++steps) {
        const QString layout = page->postDraft().layout();
        EXPECT_EQ(menuButton->isVisible(), layout == QLatin1String("mosaic")) << layout.toStdString();
        if (layout == QLatin1String("mosaic"))
            break;
        page->postDraft().cycleLayout();
        FakeClock::settle();
    }
    ASSERT_EQ(page->postDraft().layout(), QStringLiteral("mosaic"));
    ASSERT_TRUE(menuButton->isVisible());
    page->_openMosaicMenu();
    PointerMenu* menu = openPointerMenuOf(&window);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->entries().size(), 3u);
    const int present = page->postDraft().mosaicTemplate();
    // The entries stand in the order of the templates, so the template's number is also the index
    // of the entry that bears the check mark.
    EXPECT_EQ(static_cast<PointerMenuEntry*>(menu->entries()[std::size_t(present)])->look().icon, Icons::check);
    // A language switch with the menu open words its entries again.
    setLocale(Locale{QStringLiteral("de"), {}, {}});
    FakeClock::settle();
    ASSERT_EQ(menu->entries().size(), 3u);
    EXPECT_EQ(static_cast<PointerMenuEntry*>(menu->entries()[1])->look().title, appStrings().layoutMosaicWide());
    // Takes the chosen language back, so that the rest of the test runs with the default one.
    setLocale(std::nullopt);
    FakeClock::settle();
    ASSERT_EQ(menu->entries().size(), 3u);
    static_cast<PointerMenuEntry*>(menu->entries()[2])->choose();
    FakeClock::settle();
    // The third entry sets template 2, as both count from 0.
    EXPECT_EQ(page->postDraft().mosaicTemplate(), 2);
    page->postDraft().cycleLayout();
    FakeClock::settle();
    EXPECT_FALSE(menuButton->isVisible());
}

// Goes through the recorder three times: dismissed while recording, ended with a name, and opened
// with the post already at fifteen media.
TEST_F(StudioStagesTest, TheRecordToolOffersVideoUnderFifteenMediaAndItsTakeLandsInThePost)
{
    auto voice = installFakeVoiceRecorder();
    open({.startWithPost = true});
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    page->_showPost();
    FakeClock::settle();
    // A dismissed sheet adds nothing and leaves no take behind.
    tap(page->postTool("studioRecord"));
    PostRecorder* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<PostRecorder*>()) != nullptr; }));
    EXPECT_TRUE(sheet->videoOffered());
    // The sheet holds one pause on the page's camera while it is open, and has to give it back
    // however it closes, or the camera would stay off.
    EXPECT_EQ(page->capture().pauseDepth(), 1);
    sheet->pressRecord();
    FakeClock::settle();
    ASSERT_TRUE(sheet->recording());
    QPointer<PostRecorder> dismissed = sheet;
    sheet->dismiss();
    // Closing takes several steps that wait on each other, so each round of the wait lets the
    // pending work run before it looks.
    ASSERT_TRUE(waitUntil([&] {
        FakeClock::settle();
        return page->capture().pauseDepth() == 0 && dismissed.isNull();
    }));
    EXPECT_TRUE(page->postDraft().audio().empty());
    EXPECT_EQ(voice->count(QStringLiteral("start")), 1);
    // The recording did start once, and its file is gone again: dismissing discards the take on
    // disk and not only in the post.
    EXPECT_TRUE(QDir(voice->folder.path()).entryList(QDir::Files).isEmpty());

    // A named sound take joins the post's audio.
    tap(page->postTool("studioRecord"));
    ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<PostRecorder*>()) != nullptr; }));
    sheet->pressRecord();
    ASSERT_TRUE(waitUntil([&] {
        FakeClock::settle();
        return sheet->recording();
    }));
    // The second press ends the recording and asks for a name; the field for it is the QLineEdit
    // looked up below.
    sheet->pressRecord();
    FakeClock::settle();
    QPointer<PostRecorder> named = sheet;
    QLineEdit* name = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (name = window.findChild<QLineEdit*>()) != nullptr; }));
    QTest::keyClicks(name, QStringLiteral("gulls"));
    QTest::keyClick(name, Qt::Key_Return);
    // The take is renamed and then added, so the post's list is what shows that both are done.
    ASSERT_TRUE(waitUntil([&] {
        FakeClock::settle();
        return page->postDraft().audio().size() == 1;
    }));
    // What was typed becomes the file's name, with the ending of the recording added.
    EXPECT_EQ(QFileInfo(page->postDraft().audio().front()).fileName(), QStringLiteral("gulls.m4a"));
    EXPECT_TRUE(QFile::exists(page->postDraft().audio().front()));

    // With fifteen media the sheet offers a sound only.
    QStringList many;
    // Only the number of media counts here, so the paths point at files that are not there.
    for (int i = 0; i < 15; ++i)
        many << files.filePath(QStringLiteral("p%1.jpg").arg(i));
    page->postDraft().add(many);
    ASSERT_EQ(page->postDraft().media().size(), 15);
    // The earlier sheet has to be destroyed first. Otherwise the search below could find that one
    // instead of the new one.
    ASSERT_TRUE(waitUntil([&] { return named.isNull(); }));
    tap(page->postTool("studioRecord"));
    ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<PostRecorder*>()) != nullptr && !sheet->recording(); }));
    EXPECT_FALSE(sheet->videoOffered());
    sheet->dismiss();
    FakeClock::settle();
}

// The camera is laid over the post here, and the same button in the corner changes its meaning:
// back to the post while the camera shows, and closing the studio otherwise.
TEST_F(StudioStagesTest, TheCameraToolShowsTheCameraAndTheBackArrowReturnsToThePost)
{
    open({.startWithPost = true});
    ASSERT_TRUE(waitUntil([&] { return !page->restoring(); }));
    page->_showPost();
    FakeClock::settle();
    ASSERT_EQ(page->stageKind(), StudioStageKind::post);
    tap(page->postTool("studioCamera"));
    EXPECT_EQ(page->stageKind(), StudioStageKind::camera);
    EXPECT_TRUE(page->cameraOverPost());
    auto* close = page->findChild<IconButton*>(QStringLiteral("studioClose"));
    ASSERT_NE(close, nullptr);
    // One and the same button, so its icon is what tells the user which of the two a press will
    // do.
    EXPECT_EQ(close->icon(), Icons::arrowBack);
    tap(close);
    EXPECT_EQ(page->stageKind(), StudioStageKind::post);
    EXPECT_FALSE(page->cameraOverPost());
    EXPECT_EQ(close->icon(), Icons::close);
    EXPECT_TRUE(page->isVisible()) << "the back arrow does not close the studio";
}

}  // namespace
}  // namespace kestu::tests
