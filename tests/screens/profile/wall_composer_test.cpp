// The wall composer on the fake server: its limits, what Publish sends,
// failures kept as toasts with the text and files left for another try, and
// one add or publish at a time.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>

#include "app/core/async.h"
#include "app/net/api_service.h"
#include "app/protocol/wire.h"
#include "app/screens/profile/wall_composer.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/toast.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Builds a file that has already been uploaded. The name follows from the id, so id 7 gives
// "file-7.png", and the tests can tell files apart by id alone.
Attachment storedFile(std::uint64_t id)
{
    Attachment file;
    file.set_id(id);
    file.set_filename("file-" + std::to_string(id) + ".png");
    file.set_mime_type("image/png");
    return file;
}

// A producer that gives `file` at once.
WallComposer::Producer giving(std::optional<Attachment> file)
{
    // The captured file lives in the lambda object, not in the coroutine's frame, so the producer
    // has to stay alive until its task has finished.
    return [file]() -> QCoro::Task<std::optional<Attachment>> { co_return file; };
}

// Signs in as anna and builds composers for the wall of boris, with a fake server that answers
// each create-post request by accepting or refusing it. Tests drive a composer through the helpers
// below and then look at its state, the toast and the requests received.
class WallComposerTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        signIn({{anna, QStringLiteral("tok-anna")}});
        // The handler reads refusePosts when a request arrives, not when it is registered, so a
        // test can still set the flag after SetUp has run.
        server.on(Envelope::kCreatePostRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            Envelope reply;
            if (refusePosts) {
                reply.mutable_post_response()->set_error("Not allowed");
                return reply;
            }
            Post* made = reply.mutable_post_response()->mutable_post();
            made->set_id(900);
            made->set_text(request.create_post_request().text());
            return reply;
        });
        window.resize(600, 400);
        // toast() reads from this messenger, so it is installed before a test can cause a failure.
        installAppMessenger(&window);
        window.show();
    }
    void TearDown() override
    {
        window.hide();
        SessionFixture::TearDown();
    }
    // The window is the Qt parent and deletes the composer, so tests keep a plain pointer. A test
    // may build several; they stay side by side until the fixture goes.
    WallComposer* composer(const QString& section = {}, bool guest = false)
    {
        Profile owner;
        owner.set_kind("user");
        owner.set_id(boris.id());
        owner.set_is_public(true);
        auto* made = new WallComposer(owner, section, guest, &window);
        made->resize(560, 200);
        made->show();
        return made;
    }
    // Waits for the add to end, whatever its outcome. Returning from here does not mean that a
    // file was added.
    void addNow(WallComposer* wall, std::optional<Attachment> file) { await(wall->add(giving(std::move(file)))); }
    void publishNow(WallComposer* wall)
    {
        await(wall->publish());
        clock.advance(0);
    }
    std::vector<Envelope> posts() const { return server.received(Envelope::kCreatePostRequest); }
    // Empty while no toast is showing, so a test can check with one call that nothing was reported
    // or which text was.
    QString toast() const { return appMessenger()->isShowing() ? appMessenger()->currentText() : QString(); }

    QWidget window;
    bool refusePosts = false;
};

TEST_F(WallComposerTest, TenFilesDisableTheAddButtonsAndRemovingOneEnablesThem)
{
    WallComposer* wall = composer();
    for (std::uint64_t id = 1; id <= 10; ++id)
        addNow(wall, storedFile(id));
    ASSERT_EQ(wall->attachments().size(), 10u);
    EXPECT_FALSE(wall->mayAdd());
    EXPECT_FALSE(wall->attachButton()->isActive());
    EXPECT_FALSE(wall->recordButton()->isActive());
    // The call goes straight to add(), past the inactive buttons, so the limit has to be kept by
    // the composer itself and not just by its buttons.
    addNow(wall, storedFile(11));
    EXPECT_EQ(wall->attachments().size(), 10u) << "no eleventh";
    // The argument is an index, not an id: index 3 holds id 4. Once it is gone, id 5 moves into
    // index 3, which is what the check below looks for.
    wall->removeAttachment(3);
    ASSERT_EQ(wall->attachments().size(), 9u);
    EXPECT_EQ(wall->attachments()[3].id(), 5u) << "the others keep their order";
    EXPECT_TRUE(wall->attachButton()->isActive());
    EXPECT_TRUE(wall->recordButton()->isActive());
}

TEST_F(WallComposerTest, PublishFollowsTheTextAndTheFiles)
{
    WallComposer* wall = composer();
    EXPECT_FALSE(wall->publishButton()->isActive());
    wall->setText(QStringLiteral("   \n "));
    EXPECT_FALSE(wall->mayPublish()) << "blanks alone";
    // The text is still blank here, so a file alone is enough to publish.
    addNow(wall, storedFile(7));
    EXPECT_TRUE(wall->mayPublish());
    EXPECT_TRUE(wall->publishButton()->isActive());
}

TEST_F(WallComposerTest, PublishSendsAWallEntryOfTheOwnerAndClearsTheComposer)
{
    struct Case {
        QString section;
        QString text;
        std::string sentText;
        std::vector<std::uint64_t> files;
    };
    // The first case has blanks around the text, which must be trimmed, and no section. The second
    // sends files without text; its ids 4 and 2 are out of numeric order, so sorting them on the
    // way would fail the comparison.
    const std::vector<Case> cases{
        {QString(), QStringLiteral("  Hello wall  "), "Hello wall", {}},
        {QStringLiteral("1700000000000000"), QString(), "", {4, 2}},
    };
    for (const Case& c : cases) {
        // The cases share one server. Without this the second one would count the first one's
        // request too and stop at the size check.
        server.clearReceived();
        WallComposer* wall = composer(c.section);
        wall->setText(c.text);
        for (std::uint64_t id : c.files)
            addNow(wall, storedFile(id));
        publishNow(wall);
        const auto sent = posts();
        ASSERT_EQ(sent.size(), 1u);
        const CreatePostRequest& asked = sent[0].create_post_request();
        EXPECT_EQ(asked.owner_kind(), "user");
        EXPECT_EQ(asked.owner_id(), boris.id());
        EXPECT_EQ(asked.kind(), "article");
        EXPECT_TRUE(asked.is_public());
        EXPECT_EQ(asked.text(), c.sentText);
        // Copies the repeated field into a vector so that count, values and order are compared in
        // one go.
        EXPECT_EQ(std::vector<std::uint64_t>(asked.media_ids().begin(), asked.media_ids().end()), c.files);
        EXPECT_EQ(asked.profile_section(), c.section.toStdString());
        EXPECT_TRUE(asked.wall_entry());
        EXPECT_TRUE(wall->text().isEmpty());
        EXPECT_TRUE(wall->attachments().empty());
        EXPECT_FALSE(wall->isBusy());
    }
}

TEST_F(WallComposerTest, ARefusedPublishKeepsTheTextAndTheFilesAndSaysWhy)
{
    refusePosts = true;
    WallComposer* wall = composer();
    wall->setText(QStringLiteral("Keep me"));
    addNow(wall, storedFile(3));
    publishNow(wall);
    EXPECT_EQ(toast(), QStringLiteral("Not allowed"));
    EXPECT_EQ(wall->text(), QStringLiteral("Keep me"));
    ASSERT_EQ(wall->attachments().size(), 1u);
    // With the busy state gone and the content kept, the same post can be sent again without
    // typing or attaching anything anew.
    EXPECT_FALSE(wall->isBusy());
    EXPECT_TRUE(wall->mayPublish());
}

TEST_F(WallComposerTest, AFailedOrCancelledAddLeavesTheListAsItWas)
{
    WallComposer* wall = composer();
    // One file goes in first, so that a list left alone can be told from a list that was emptied.
    addNow(wall, storedFile(1));
    // No file and no exception means the user backed out: nothing is added and no toast appears.
    addNow(wall, std::nullopt);
    EXPECT_EQ(wall->attachments().size(), 1u) << "cancelled";
    EXPECT_FALSE(toast().size());
    await(wall->add([]() -> QCoro::Task<std::optional<Attachment>> {
        // The co_return below is not reached, but it makes the lambda a coroutine. Without it the
        // exception would leave the call itself instead of being kept in the task and thrown when
        // the task is awaited.
        throw ApiException(QStringLiteral("upload refused"));
        co_return std::nullopt;
    }));
    EXPECT_EQ(toast(), QStringLiteral("upload refused"));
    EXPECT_EQ(wall->attachments().size(), 1u);
    EXPECT_FALSE(wall->isBusy());
}

TEST_F(WallComposerTest, WhileOneAddRunsNothingElseStarts)
{
    WallComposer* wall = composer();
    wall->setText(QStringLiteral("text"));
    // Holds the first add open: the producer stays suspended until complete() is called further
    // down.
    Completer<std::optional<Attachment>> upload;
    int started = 0;
    auto slow = [&]() -> QCoro::Task<std::optional<Attachment>> {
        ++started;
        co_return co_await upload.future();
    };
    // Started without waiting for it. Awaiting here would block on an upload that is completed
    // later in this same function.
    runLogged(wall->add(slow), QStringLiteral("test: add"));
    ASSERT_TRUE(wall->isBusy());
    EXPECT_FALSE(wall->mayAdd());
    EXPECT_FALSE(wall->mayPublish());
    EXPECT_FALSE(wall->publishButton()->isActive());
    EXPECT_FALSE(wall->field()->textEdit()->isEnabled());
    // Uses the same producer, so the counter staying at 1 shows that the second add did not even
    // call it.
    runLogged(wall->add(slow), QStringLiteral("test: second add"));
    runLogged(wall->publish(), QStringLiteral("test: publish"));
    EXPECT_EQ(started, 1);
    upload.complete(storedFile(9));
    ASSERT_TRUE(waitUntil([&] { return !wall->isBusy(); }));
    EXPECT_EQ(wall->attachments().size(), 1u);
    // The publish asked for during the upload was dropped, not put off until the add ended.
    EXPECT_TRUE(posts().empty());
}

TEST_F(WallComposerTest, AGuestIsAskedToWriteOnTheWall)
{
    EXPECT_EQ(composer({}, true)->field()->textEdit()->placeholderText(), QStringLiteral("Write on the wall"));
    EXPECT_EQ(composer({}, false)->field()->textEdit()->placeholderText(), QStringLiteral("Write a post…"));
}

TEST_F(WallComposerTest, WithoutTheSketchDialogThereIsNoGraffitiButton)
{
    // The opener is a static shared by all composers, so it is cleared before the composer under
    // test is built.
    WallComposer::sketchOpener() = nullptr;
    // isVisibleTo() tells whether the button itself is hidden below the window, whatever the state
    // of the window on screen.
    EXPECT_FALSE(composer()->sketchButton()->isVisibleTo(&window));
}

}  // namespace
}  // namespace kestu::tests
