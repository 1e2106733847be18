// The reply bar under someone else's story against the local server: a reply
// whose answer goes with the connection is asked again and stored once, and
// a reply that fails says so.
#include <gtest/gtest.h>

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/stories/story_viewer.h"
#include "app/widgets/toast.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server_fixture.h"
#include "tests/support/lossy_link.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

class StoryReplyLocalTest : public LocalServerFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LocalServerFixture::SetUp());
        bob = localAccount(*server, "bob", "Bob");
        author = signedInClient(QStringLiteral("bob"), QStringLiteral("bob-secret"));
        ASSERT_TRUE(author);
        const StoryResponse posted = await(api::postStory(*author, QStringLiteral("text"), QStringLiteral("Up here")));
        ASSERT_TRUE(posted.ok());
        storyId = posted.story().id();
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        ASSERT_TRUE(waitUntil([] { return session().api().socketState() == SocketState::connected; }));
        installAppMessenger(&window);
        window.resize(420, 860);
        window.show();
    }
    void TearDown() override
    {
        author.reset();
        LocalServerFixture::TearDown();
    }

    int storedReplies(const QString& text) const
    {
        return server->store()
            .value(QStringLiteral("SELECT COUNT(*) FROM messages WHERE sender_id = ? AND text = ?"),
                   {qint64(anna), text})
            .toInt();
    }

    QWidget window;
    std::uint64_t bob = 0;
    std::uint64_t storyId = 0;
    std::unique_ptr<ApiService> author;
};

// The server stores the reply, then the connection goes instead of its
// answer: the bar asks again under the same id once connected and tells of
// one reply sent; the server holds it once.
TEST_F(StoryReplyLocalTest, AReplyWhoseAnswerGoesWithTheConnectionIsStoredOnceAndSent)
{
    StoryReplyBar bar(bob, storyId, [](bool) {}, &window);
    bar.show();
    LossyLink link(*server);
    link.cutBeforeReplyTo(Envelope::kSendMessage);
    bar.field()->setText(QStringLiteral("Nice view"));
    await(bar.send(bar.field()->text()), std::chrono::seconds(30));
    EXPECT_EQ(link.arrived(Envelope::kSendMessage), 2) << "asked again after the cut";
    EXPECT_EQ(storedReplies(QStringLiteral("Nice view")), 1);
    EXPECT_EQ(bar.feedback(), appStrings().storyReplySent());
    EXPECT_TRUE(bar.field()->text().isEmpty());
}

// A refused reply (to someone who is not there) and a reply whose
// connection does not come back both say so at the window's foot, and the
// text stays to be sent again; sent again after the connection's return,
// the same words keep their id and are stored once.
TEST_F(StoryReplyLocalTest, AFailedReplySaysSoAndTheSameWordsSentAgainAreStoredOnce)
{
    {
        StoryReplyBar nobody(bob + 1000, storyId, [](bool) {}, &window);
        nobody.field()->setText(QStringLiteral("Hello?"));
        await(nobody.send(nobody.field()->text()));
        ASSERT_NE(appMessenger(), nullptr);
        EXPECT_EQ(appMessenger()->currentText(), appStrings().storyReplyFailed());
        EXPECT_EQ(nobody.field()->text(), QStringLiteral("Hello?"));
        appMessenger()->hideCurrentSnackBar();
    }
    StoryReplyBar bar(bob, storyId, [](bool) {}, &window);
    bar.show();
    {
        LossyLink link(*server);
        link.cutBeforeReplyTo(Envelope::kSendMessage);
        // Stored, and the connection stays away past the wait for it.
        const ApiTimings usual = session().api().timings();
        ApiTimings brief = usual;
        brief.awaitConnected = 0;
        session().api().setTimings(brief);
        bar.field()->setText(QStringLiteral("Again"));
        await(bar.send(bar.field()->text()), std::chrono::seconds(30));
        EXPECT_EQ(appMessenger()->currentText(), appStrings().storyReplyFailed());
        EXPECT_EQ(bar.field()->text(), QStringLiteral("Again"));
        session().api().setTimings(usual);
    }
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() == SocketState::connected; }, 15'000));
    await(bar.send(bar.field()->text()), std::chrono::seconds(30));
    EXPECT_EQ(bar.feedback(), appStrings().storyReplySent());
    EXPECT_EQ(storedReplies(QStringLiteral("Again")), 1);
}

}  // namespace
}  // namespace kestu::tests
