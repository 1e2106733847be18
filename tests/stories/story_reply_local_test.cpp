// The reply bar under someone else's story against the local server: a reply
// whose answer goes with the connection is asked again and stored once, a
// reply that fails says so, and the line that says it was sent keeps the bar
// inside the viewer.
#include <gtest/gtest.h>

#include <algorithm>

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/stories/story_viewer.h"
#include "app/widgets/toast.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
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

// While the viewer says a reply was sent, the field and the reactions under
// it stay whole inside the viewer.
TEST_F(StoryReplyLocalTest, TheSentLineKeepsTheFieldAndTheReactionsInTheViewer)
{
    // The line stays until the test moves the clock.
    FakeClock clock;
    StoryPlayerInputs inputs;
    inputs.authorIds = {bob};
    QPointer<StoryPlayer> player = openStoryPlayer(&window, std::move(inputs), false);
    ASSERT_TRUE(player);
    ASSERT_TRUE(waitUntil([&] { return !player->loading() && player->story() && player->story()->id() == storyId; }));
    auto* bar = player->findChild<StoryReplyBar*>();
    ASSERT_TRUE(bar);
    bar->field()->setText(QStringLiteral("Lovely"));
    await(bar->send(bar->field()->text()));
    ASSERT_EQ(bar->feedback(), appStrings().storyReplySent());
    const auto whole = [&](QWidget* part) {
        const QRect at(part->mapTo(player.data(), QPoint(0, 0)), part->size());
        return player->rect().contains(at);
    };
    const auto parts = bar->findChildren<QPushButton*>();
    ASSERT_FALSE(parts.isEmpty());
    EXPECT_TRUE(waitUntil([&] {
        return whole(bar->field()) && std::ranges::all_of(parts, [&](QPushButton* b) { return whole(b); });
    }));
    EXPECT_EQ(bar->feedback(), appStrings().storyReplySent()) << "still shown";
    clock.advance(StoryReplyBar::feedbackMs);
    EXPECT_TRUE(bar->feedback().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return bar->geometry().bottom() == player->rect().bottom(); }))
        << "back at the foot once the line has gone";
    delete player.data();
}

}  // namespace
}  // namespace kestu::tests
