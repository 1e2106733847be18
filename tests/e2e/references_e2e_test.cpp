// Sharing against the local server: a post shared to a direct chat through
// the sheet (the message carries the post, the sheet remembers the chat), a
// repost to the wall and to a story, and the chat's card of a shared post
// opening that post.
#include <gtest/gtest.h>

#include <optional>

#include <QtCore/QUrl>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include "app/core/app_events.h"
#include "app/core/locale.h"
#include "app/feed/content_reference.h"
#include "app/feed/bubble_reference.h"
#include "app/feed/share_post.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/stories/story_ref_card.h"
#include "app/stories/story_viewer.h"
#include "app/theme/theme.h"
#include "app/widgets/toast.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/store.h"
#include "kestu_chat.pb.h"
#include "kestu_message.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

// Drives the sharing code of a signed-in client against a server running in the same process and
// reads the outcome back through the API. SetUp leaves anna signed in, a post by ben in the store
// and a direct chat between the two; shared() names that post, and chatHistory() reads the chat
// that shared items land in. Replies and widget updates arrive through the event loop, so the
// tests poll with waitUntil before they check. The window member is the parent the sheets, viewer
// and pages are looked up under, and it also carries the toast messenger.
class ReferencesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer(devserver::Options::inMemory());
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may use the server
        // without checking it again.
        ASSERT_TRUE(server);
        // The order fixes the indexes used everywhere below: ids[0] is anna, ids[1] is ben.
        for (const char* name : {"anna", "ben"})
            ids.push_back(devserver::createAccount(*server, {QString::fromLatin1(name),
                                                             QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                                                             QStringLiteral("secret-%1").arg(QLatin1String(name)),
                                                             QString::fromLatin1(name).toUpper(), true}));
        chat = devserver::directChat(server->store(), ids[0], ids[1]);
        // The post is ben's, so anna's own wall starts out empty.
        post = devserver::addPost(server->store(), {.authorId = ids[1], .text = QStringLiteral("Ridge at dawn"),
                                                    .createdAt = devserver::nowSeconds() - 60});
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        setSession(std::make_unique<Session>());
        // Set on the new session before the login, so a question asked during sign-in already gets
        // this fixed answer.
        session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
        await(session().login(QStringLiteral("anna"), QStringLiteral("secret-anna")));
        ASSERT_NE(session().user(), nullptr);
        window.resize(420, 860);
        window.show();
        installAppMessenger(&window);
    }

    void TearDown() override
    {
        // Members are destroyed only after TearDown, so the client session ends here while the
        // server is still there.
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Reads as anna over the API, not from the store. The tests take front() of a chat that holds
    // a single message, so they assume no order.
    std::vector<ChatMessage> chatHistory()
    {
        return await(api::history(session().api(), chat));
    }

    ContentReference shared() const { return contentReference(QStringLiteral("post"), post); }

    // First, so that it outlives every timer of the window and the server.
    std::optional<FakeClock> fakeClock;
    // Declared before the server and the window, so it is destroyed after both of them.
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::vector<std::uint64_t> ids;
    std::uint64_t chat = 0;
    std::uint64_t post = 0;
    // Declared last and therefore destroyed first, together with its child widgets, while the
    // server member still exists.
    QWidget window;
};

TEST_F(ReferencesEndToEnd, APostSharedToAChatThroughTheSheetArrivesWithItsIdAndTheChatComesFirstNextTime)
{
    // Kept as a future and not awaited here: it settles only after the choice made further down,
    // so waiting now would never end well.
    Future<bool> sharing = futureOf(showContentShare(&window, shared()));
    ContentShareSheet* sheet = nullptr;
    // The sheet may not exist yet, or may still be loading its destinations; shownIds() is read
    // only once both are settled.
    ASSERT_TRUE(waitUntil([&] {
        sheet = window.findChild<ContentShareSheet*>();
        return sheet && !sheet->waiting();
    }, 10000));
    // Destination ids for chats are the prefix and the number, so chat 7 would be "chat:7".
    const QString chatId = QStringLiteral("chat:") + QString::number(chat);
    ASSERT_TRUE(sheet->shownIds().contains(chatId));
    // Without this check the one on the second sheet would prove nothing, as the chat might have
    // been first all along.
    EXPECT_NE(sheet->shownIds().first(), chatId);
    sheet->choose(chatId);
    ASSERT_TRUE(settles(sharing, 10000));
    EXPECT_EQ(failureOf(sharing), "");

    std::vector<ChatMessage> messages;
    ASSERT_TRUE(waitUntil([&] {
        messages = chatHistory();
        return !messages.empty();
    }, 10000));
    EXPECT_EQ(messages.front().post_ref(), post);
    // The post travels as an id in post_ref alone, with no text put beside it.
    EXPECT_TRUE(messages.front().text().empty());
    EXPECT_EQ(shareRecentsOf(ids[0]), QStringList({chatId}));
    EXPECT_TRUE(appMessenger()->currentText().startsWith(QStringLiteral("Shared to")));

    // The next sheet puts the chat first.
    Future<bool> again = futureOf(showContentShare(&window, shared()));
    // Looks the sheet up anew, because the pointer still refers to the one from the first share.
    ASSERT_TRUE(waitUntil([&] {
        sheet = window.findChild<ContentShareSheet*>();
        return sheet && !sheet->waiting();
    }, 10000));
    EXPECT_EQ(sheet->shownIds().first(), chatId);
    // A dismissal settles the future as well, and it leaves the remembered chats as they were.
    sheet->dismiss();
    ASSERT_TRUE(settles(again));
    EXPECT_EQ(shareRecentsOf(ids[0]), QStringList({chatId}));
}

TEST_F(ReferencesEndToEnd, RepostsToTheWallAndToAStoryNameTheOriginal)
{
    // Goes straight to a destination, without the sheet, so only the sending itself is tested
    // here.
    await(shareToDestination(&window, shared(), shareWallDestination(appStrings())));
    const std::vector<Post> wall = await(api::ownerPosts(session().api(), ids[0], QStringLiteral("user")));
    ASSERT_EQ(wall.size(), 1u);
    EXPECT_EQ(wall[0].reference().kind(), "post");
    EXPECT_EQ(wall[0].reference().id(), post);

    await(shareToDestination(&window, shared(), shareStoryDestination(appStrings())));
    const std::vector<Story> own = await(api::storiesOf(session().api(), ids[0]));
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].kind(), "text");
    EXPECT_EQ(QString::fromStdString(own[0].text()), QStringLiteral("Open post"));
    // The repost is an ordinary text story; what marks it is the part of its link after the "#".
    // The reference is then read back out of the story and must lead to the same post.
    EXPECT_EQ(QUrl(QString::fromStdString(own[0].link())).fragment(), QStringLiteral("velk-repost"));
    const std::optional<ContentReference> shown = embeddedStoryReference(own[0]);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->id(), post);

    // A story shared into the chat carries its id.
    ShareDestination direct;
    direct.id = QStringLiteral("chat:") + QString::number(chat);
    // The summary has to be put in place before the arrow accesses below may fill it.
    direct.chat = ChatSummary();
    direct.chat->mutable_chat()->set_id(chat);
    direct.chat->mutable_chat()->set_kind("direct");
    await(shareToDestination(&window, contentReference(QStringLiteral("story"), own[0].id()), direct));
    std::vector<ChatMessage> messages;
    ASSERT_TRUE(waitUntil([&] {
        messages = chatHistory();
        return !messages.empty();
    }, 10000));
    EXPECT_EQ(messages.front().story_ref(), own[0].id());
}

TEST_F(ReferencesEndToEnd, TheChatCardOfASharedPostOpensIt)
{
    std::vector<std::uint64_t> opened;
    openPostRequests().listen(&window, [&](const PostRequest& request) {
        // A request may come without a post, so it is tested before its id is read.
        if (request.post)
            opened.push_back(request.post->id());
    });
    std::unique_ptr<AttachmentPiece> piece = makeBubbleReference(QStringLiteral("post"), post, false, false);
    // The static_cast relies on makeBubbleReference returning this type. The qobject_cast is
    // checked: it gives null if the card inside is of another kind.
    auto* card = qobject_cast<ContentReferenceCard*>(static_cast<BubbleReferenceCard*>(piece.get())->card());
    ASSERT_NE(card, nullptr);
    bool changed = false;
    // Connected before waitUntil lets events run, so a change signalled by the finished load is
    // not missed.
    QObject::connect(piece.get(), &AttachmentPiece::changed, [&] { changed = true; });
    ASSERT_TRUE(waitUntil([&] { return card->postBubble()->shown() == PostRefBubble::Shown::card; }, 10000));
    EXPECT_TRUE(changed);
    EXPECT_EQ(card->postBubble()->cardText(), QStringLiteral("Ridge at dawn"));
    // The card takes the full 300 offered, so x = 150 and half the height is its middle. handAt
    // and tap get the same size, since they judge the point against it.
    const QSizeF size = piece->size(300, {});
    EXPECT_EQ(size.width(), 300);
    EXPECT_TRUE(piece->handAt(QPointF(150, size.height() / 2), size));
    ASSERT_TRUE(piece->tap(QPointF(150, size.height() / 2), size, &window));
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened.front(), post);

    // A story that is gone reads "Story expired" in its chat card.
    std::unique_ptr<AttachmentPiece> story = makeBubbleReference(QStringLiteral("story"), 999, false, false);
    auto* storyCard = qobject_cast<StoryRefCard*>(static_cast<BubbleReferenceCard*>(story.get())->card());
    ASSERT_NE(storyCard, nullptr);
    // Nothing was stored under 999. The card still counts as loaded once the answer is in, and its
    // tap returns false because there is nothing to open.
    ASSERT_TRUE(waitUntil([&] { return storyCard->loaded(); }, 10000));
    EXPECT_EQ(storyCard->title(), QStringLiteral("Story expired"));
    EXPECT_FALSE(storyCard->tap());
}

TEST_F(ReferencesEndToEnd, TheStoryViewerShowsARepostAsItsCardAndSharesTheStoryWhileHeldStill)
{
    // The static makes the installation run once per process, even if the test is repeated; the
    // comma expression only supplies the value true.
    static const bool installed = (installContentSharing(), true);
    ASSERT_TRUE(installed);
    // The story's own 5 s would end the viewer halfway through.
    fakeClock.emplace();
    // The card keeps the dark look on a light skin.
    const int transition = skinNotifier().transitionDuration();
    // With no transition the light skin applies at once. The notifier is shared by the whole
    // process, so the old duration is kept and put back at the end.
    skinNotifier().setTransitionDuration(0);
    skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::lightSpec())));
    await(shareToDestination(&window, shared(), shareStoryDestination(appStrings())));
    const std::vector<Story> own = await(api::storiesOf(session().api(), ids[0]));
    ASSERT_EQ(own.size(), 1u);

    StoryPlayer* player = openStory(&window, own[0]);
    ASSERT_NE(player, nullptr);
    // Turns null if the viewer is deleted, so the later waits test it before they touch the
    // player.
    QPointer<StoryPlayer> alive(player);
    ASSERT_TRUE(waitUntil([&] { return !player->loading(); }, 10000));
    ASSERT_TRUE(player->showsRepostCard());
    auto* card = qobject_cast<ContentReferenceCard*>(player->repostCard());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->reference().id(), post);
    // Checked as a pair: the card is dark while the player around it is not, so the dark look
    // belongs to the card alone.
    EXPECT_EQ(skinOf(card).name, KestuSkin::darkSpec().name);
    EXPECT_NE(skinOf(player).name, KestuSkin::darkSpec().name);
    ASSERT_TRUE(waitUntil([&] { return card->postBubble()->shown() == PostRefBubble::Shown::card; }, 10000));
    EXPECT_EQ(card->postBubble()->cardText(), QStringLiteral("Ridge at dawn"));

    // The card opens the post on a page over the viewer, which holds still
    // until that page has closed.
    ASSERT_FALSE(player->paused());
    card->tap();
    QWidget* page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = window.findChild<QWidget*>(QStringLiteral("reference post page"));
        return page != nullptr;
    }, 10000));
    EXPECT_TRUE(player->paused());
    page->close();
    ASSERT_TRUE(waitUntil([&] { return alive && !player->paused(); }, 10000));

    // The share button offers the story; it stays still while the sheet is
    // open, and a chat gets a message that carries the story.
    ASSERT_TRUE(player->shareButton()->isVisible());
    EXPECT_EQ(player->shareButton()->toolTip(), appStrings().shareOutside());
    player->shareButton()->click();
    // Checked without waiting: the pause takes hold with the click itself, before the sheet has
    // loaded.
    EXPECT_TRUE(player->paused());
    ContentShareSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = window.findChild<ContentShareSheet*>();
        return sheet && !sheet->waiting();
    }, 10000));
    const QString chatId = QStringLiteral("chat:") + QString::number(chat);
    sheet->choose(chatId);
    std::vector<ChatMessage> messages;
    ASSERT_TRUE(waitUntil([&] {
        messages = chatHistory();
        return !messages.empty();
    }, 10000));
    EXPECT_EQ(messages.front().story_ref(), own[0].id());
    ASSERT_TRUE(waitUntil([&] { return alive && !player->paused(); }, 10000));

    // Dismissing the sheet resumes the story too.
    player->shareButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        sheet = window.findChild<ContentShareSheet*>();
        return sheet && !sheet->waiting();
    }, 10000));
    EXPECT_TRUE(player->paused());
    sheet->dismiss();
    ASSERT_TRUE(waitUntil([&] { return alive && !player->paused(); }, 10000));
    // The focus must return from the closed sheet to the player.
    EXPECT_EQ(window.focusWidget(), player);
    player->close();
    // Set back while the duration is still 0, so this change has no transition either.
    skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::darkSpec())));
    skinNotifier().setTransitionDuration(transition);
}

}  // namespace
}  // namespace kestu::tests
