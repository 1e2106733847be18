// The post screen: threading and insertion rules, then, offscreen against the
// fake server, loading with a focused comment, sending text and GIFs with
// their races, comment likes and the count written back to the lists.
#include <cstdlib>

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/core/locale.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_screen.h"
#include "app/feed/post_sync.h"
#include "app/l10n/app_localizations.h"
#include "app/text/emote_text.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/toast.h"
#include "tests/feed/feed_fixture.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

// Author ids are 500 + id, so comment 7 is by author 507 and no two comments of a list share an
// author. An empty `text` is replaced by "comment <id>", so this helper can't make a comment with
// blank text; `replyTo` 0 stands for a top-level comment.
PostComment comment(std::uint64_t id, std::uint64_t replyTo = 0, const std::string& text = {})
{
    PostComment c;
    c.set_id(id);
    c.set_reply_to(replyTo);
    c.mutable_author()->set_id(500 + id);
    c.mutable_author()->set_name("User " + std::to_string(id));
    c.set_text(text.empty() ? "comment " + std::to_string(id) : text);
    return c;
}

Gif gifAt(const char* url)
{
    Gif gif;
    gif.url = QString::fromLatin1(url);
    return gif;
}

// Reduces a list to its ids, so that an expected order can be written as plain numbers.
std::vector<std::uint64_t> idsOfComments(const std::vector<PostComment>& comments)
{
    std::vector<std::uint64_t> ids;
    for (const auto& c : comments)
        ids.push_back(c.id());
    return ids;
}

TEST(CommentThreads, AnswersFollowTheirCommentAndTheRestGoLast)
{
    struct Case {
        const char* name;
        std::vector<PostComment> shown;  // display order
        std::vector<std::uint64_t> threaded;
    };
    // The last full row traced: of 30 (to 99), 1, 20 (to 10) and 10 (to 1), only 1 is top-level,
    // and 10 moves under it. 30 has no parent in the list and 20 answers an answer, so both go
    // last in the order they were listed: 1, 10, 30, 20.
    const std::vector<Case> cases = {
        {"flat list keeps its order", {comment(1), comment(2), comment(3)}, {1, 2, 3}},
        {"answers go under their comment in order",
         {comment(1), comment(2), comment(10, 1), comment(11, 2), comment(12, 1)},
         {1, 10, 12, 2, 11}},
        {"an answer listed before its comment still goes under it", {comment(10, 1), comment(1)}, {1, 10}},
        {"an answer to an answer goes last", {comment(1), comment(10, 1), comment(20, 10), comment(2)},
         {1, 10, 2, 20}},
        {"an orphan goes last", {comment(30, 99), comment(1), comment(2)}, {1, 2, 30}},
        {"orphans and deep answers keep list order", {comment(30, 99), comment(1), comment(20, 10), comment(10, 1)},
         {1, 10, 30, 20}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idsOfComments(threadComments(c.shown)), c.threaded) << c.name;
}

TEST(CommentThreads, ANewAnswerGoesAfterItsParentsAnswersAndCountsOnTheParent)
{
    struct Case {
        const char* name;
        std::vector<PostComment> list;
        PostComment added;
        std::vector<std::uint64_t> after;
        std::uint64_t parent;  // 0: no parent to count on
    };
    // Inserting is not the same as threading the whole list again. A new answer to an answer lands
    // right behind it, so 20 goes between 10 and 11, while threadComments() would send it to the
    // end.
    const std::vector<Case> cases = {
        {"top-level goes last", {comment(1), comment(10, 1), comment(2)}, comment(3), {1, 10, 2, 3}, 0},
        {"answer after the parent's answers", {comment(1), comment(10, 1), comment(11, 1), comment(2)},
         comment(12, 1), {1, 10, 11, 12, 2}, 1},
        {"answer to a comment without answers", {comment(1), comment(2)}, comment(12, 1), {1, 12, 2}, 1},
        {"answer to an answer right after it", {comment(1), comment(10, 1), comment(11, 1)}, comment(20, 10),
         {1, 10, 20, 11}, 10},
        {"answer to a comment that is gone goes last", {comment(1), comment(2)}, comment(12, 7), {1, 2, 12}, 0},
    };
    for (const auto& c : cases) {
        // insertComment() changes the list in place, and the case is const, so it works on a copy.
        auto list = c.list;
        insertComment(list, c.added);
        EXPECT_EQ(idsOfComments(list), c.after) << c.name;
        // The built comments start with a reply_count of 0 even when answers to them are already
        // listed. The insert must therefore raise the parent from 0 to 1 and leave the others
        // alone. With `parent` 0 no id matches, so every count must stay 0.
        for (const auto& item : list)
            EXPECT_EQ(item.reply_count(), item.id() == c.parent ? 1u : 0u) << c.name << " " << item.id();
    }
}

// Runs a real screen for post 7 inside `window`. A test first registers its server handlers, then
// calls show(), then waits on loaded(); a comments handler set after show() could come too late
// for the request the screen makes while loading.
class PostScreenTest : public ApiFixture {
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        // The same catalogue is used for the screen's texts and for the expected ones, so a toast
        // can be compared with appStrings() directly.
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        open();
        window.resize(420, 860);
        // toastText() reads from this messenger; without it the text would always be empty.
        installAppMessenger(&window);
        // The post claims 4 comments whatever the server lists. When the list fails to load, this
        // tells a count raised from the known one (5) from a count taken from the screen's own
        // list (1).
        post = feedPost(7);
        post.set_comment_count(4);
        feed.setPosts({post});
    }

    // The server lists newest first.
    void serveComments(std::vector<PostComment> serverOrder)
    {
        // The list is captured by value because the handler runs after this helper has returned.
        server.on(Envelope::kCommentsRequest, [serverOrder](const Envelope&) {
            Envelope reply;
            // Touching the sub-message selects it as the payload. Without this line an empty
            // `serverOrder` would give a reply with no comment list at all, rather than a list of
            // none.
            reply.mutable_comment_list();
            for (const auto& c : serverOrder)
                *reply.mutable_comment_list()->add_comments() = c;
            return std::optional<Envelope>(reply);
        });
    }

    // Stores what is added under growing ids, as the server would.
    void serveAdds()
    {
        server.on(Envelope::kAddCommentRequest, [this](const Envelope& request) {
            const auto& asked = request.add_comment_request();
            Envelope reply;
            PostComment* made = reply.mutable_add_comment_response()->mutable_comment();
            // Incremented before use: with `nextId` at 100 the first stored comment gets 101,
            // above the ids the tests list themselves.
            made->set_id(++nextId);
            made->set_post_id(asked.post_id());
            made->set_text(asked.text());
            made->set_reply_to(asked.reply_to());
            made->mutable_author()->set_id(1);
            // mutable_attachment() creates the message when called, so it is called only for a
            // real id; otherwise each text comment would come back with an empty attachment.
            if (asked.attachment_id() != 0)
                made->mutable_attachment()->set_id(asked.attachment_id());
            return std::optional<Envelope>(reply);
        });
    }

    // Creates the screen as a child of `window` and keeps it in `screen` for the other helpers.
    // The fixed size matters to the tests that look at rows in sight, and the window has to be
    // shown before a row can be visible.
    PostScreen* show(std::uint64_t focus = 0)
    {
        screen = new PostScreen(feed, post, focus, &window);
        screen->setGeometry(0, 0, 420, 860);
        window.show();
        return screen;
    }

    // Waits for the load to end, not to succeed: a refused list also ends it.
    bool loaded() { return waitUntil([&] { return !screen->loading(); }); }

    QString toastText() const { return appMessenger() ? appMessenger()->currentText() : QString(); }

    // Declared before `window`, so it is destroyed after it. The screen is a child of the window
    // and works on this controller, which must still exist when the screen goes.
    FeedController feed{api};
    QWidget window;
    Post post;
    // Not owned here: the window deletes it. A test may delete it earlier, since a deleted QWidget
    // takes itself off its parent's list of children.
    PostScreen* screen = nullptr;
    std::uint64_t nextId = 100;
};

TEST_F(PostScreenTest, CommentsShowReversedAndThreadedWithTheFocusedOneTintedUntilAPress)
{
    // Newest first from the server: 3 (answer to 1), 2, 1.
    serveComments({comment(3, 1), comment(2), comment(1)});
    show(2);
    ASSERT_TRUE(loaded());
    // The server's 3, 2, 1 is turned round to 1, 2, 3, and threading then pulls 3 up under the
    // comment it answers: 1, 3, 2.
    EXPECT_EQ(idsOfComments(screen->comments()), (std::vector<std::uint64_t>{1, 3, 2}));
    EXPECT_FALSE(screen->emptyShown());
    EXPECT_TRUE(screen->highlighted());
    ASSERT_NE(screen->rowOf(2), nullptr);
    EXPECT_TRUE(screen->rowOf(2)->tinted());
    EXPECT_FALSE(screen->rowOf(1)->tinted());
    // An answer's row starts at the left edge like any other, so nesting must not be looked for in
    // the row's geometry.
    EXPECT_EQ(screen->rowOf(3)->geometry().x(), 0);
    // The press lands on a row other than the tinted one, which shows that the highlight ends
    // without the focused comment itself being pressed.
    QTest::mouseClick(screen->rowOf(1), Qt::LeftButton, {}, QPoint(200, 4));
    EXPECT_FALSE(screen->highlighted());
    EXPECT_FALSE(screen->rowOf(2)->tinted());
}

TEST_F(PostScreenTest, AFocusThatIsNotAmongTheCommentsHighlightsNothing)
{
    serveComments({comment(1)});
    show(42);
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(screen->highlighted());
    EXPECT_EQ(screen->focusRow(), nullptr);
}

// Newest first, as the server lists them; every fifth one long.
std::vector<PostComment> postScreenManyComments(std::uint64_t count)
{
    std::vector<PostComment> out;
    // Counts down to 1 and stops when the unsigned id reaches 0. A condition of `>= 0` would never
    // end, as the id would wrap round. A count of 0 gives an empty list.
    for (std::uint64_t id = count; id >= 1; --id)
        out.push_back(comment(id, 0,
                              id % 5 == 0 ? "We walked the whole ridge in the fog and only saw the lake once the "
                                            "wind turned, late in the afternoon, from the last cairn."
                                          : std::string()));
    return out;
}

// Where a row stands inside the scroll area's viewport, or empty when out of sight.
QRect postScreenRowInSight(PostScreen* screen, QWidget* row)
{
    // The scroll area is found by its object name, so renaming it in the screen breaks the tests
    // that use this helper.
    auto* area = screen->findChild<QScrollArea*>(QStringLiteral("post screen list"));
    const QRect at(row->mapTo(area->viewport(), QPoint(0, 0)), row->size());
    // Only the visible strip is left. Empty means fully out of sight, while a height equal to the
    // row's own means that the row is wholly in sight from top to bottom.
    return at.intersected(area->viewport()->rect());
}

TEST_F(PostScreenTest, ALongListMeasuresOnlyRowsNearSightAndAFarRowWhenItComesNear)
{
    serveComments(postScreenManyComments(600));
    show();
    ASSERT_TRUE(loaded());
    auto* list = screen->findChild<PostCommentList*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rowCount(), 600);
    // Rows are measured on demand: fewer than 100 of the 600 when the list opens, though
    // rowCount() already tells of them all.
    EXPECT_LT(list->measuredRows(), 100);
    EXPECT_NE(screen->rowOf(1), nullptr);
    EXPECT_EQ(screen->rowOf(600), nullptr) << "the last row is far and has no widget yet";

    auto* bar = screen->findChild<QScrollArea*>(QStringLiteral("post screen list"))->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The jump to the end is repeated on each try because measuring rows can change the list's
    // height, and with it the bar's maximum. A single jump could stop short of the last row.
    // rowOf() is tested first, since the row has no widget until it comes near.
    ASSERT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        return screen->rowOf(600) && screen->rowOf(600)->isVisible() &&
               !postScreenRowInSight(screen, screen->rowOf(600)).isEmpty();
    }));
    // Measured as a lone row of the same width would be: the list shows what
    // a list of every row would.
    PostCommentRow alone(screen->comments().back());
    EXPECT_EQ(screen->rowOf(600)->height(), alone.heightForWidth(list->width()));
    // Jumping from one end to the other must not measure the rows passed over. Both ends together
    // stay under 200 of 600.
    EXPECT_LT(list->measuredRows(), 200);
}

TEST_F(PostScreenTest, AFocusedCommentDeepInALongListIsMeasuredAndStaysInSight)
{
    serveComments(postScreenManyComments(600));
    // Turned round, the list runs from 1 to 600, so 450 stands far below what the first view
    // holds, with unmeasured rows above it.
    show(450);
    ASSERT_TRUE(loaded());
    ASSERT_NE(screen->focusRow(), nullptr);
    EXPECT_TRUE(screen->rowOf(450)->tinted());
    // Rows above it are measured as it comes into sight; it stays there.
    ASSERT_TRUE(waitUntil([&] { return !postScreenRowInSight(screen, screen->focusRow()).isEmpty(); }));
    // Coming into sight once is not enough: layout still under way could push the row out again.
    // These rounds let such work run before the row is checked a second time.
    for (int settle = 0; settle < 10; ++settle)
        QCoreApplication::processEvents();
    EXPECT_FALSE(postScreenRowInSight(screen, screen->focusRow()).isEmpty());
    // The visible strip is as high as the row, so no part of it is cut off above or below.
    EXPECT_EQ(postScreenRowInSight(screen, screen->focusRow()).height(), screen->focusRow()->height());
}

TEST_F(PostScreenTest, AFollowedCommentIsCentredWhereverTheListStoodBefore)
{
    // The place it is brought to depends only on the layout, not on where
    // the list stood when its height last changed.
    serveComments(postScreenManyComments(600));
    show(450);
    ASSERT_TRUE(loaded());
    ASSERT_NE(screen->focusRow(), nullptr);
    auto* area = screen->findChild<QScrollArea*>(QStringLiteral("post screen list"));
    auto* bar = area->verticalScrollBar();
    // Handling one batch of events can post further ones, such as a new layout followed by a
    // scroll, so one round might not reach the final position.
    const auto settle = [&] {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    // Signed distance in pixels between the middle of the row and the middle of the viewport,
    // negative when the row is too high. QRect::center() works in whole pixels, which is why the
    // checks allow 1.
    const auto centreOffset = [&] {
        const QRect at(screen->focusRow()->mapTo(area->viewport(), QPoint(0, 0)), screen->focusRow()->size());
        return at.center().y() - area->viewport()->rect().center().y();
    };
    EXPECT_LE(std::abs(centreOffset()), 1);
    // Starts from both extremes, so a position worked out relative to the current scroll value
    // would show as a different offset in one of the two passes.
    for (const bool fromTop : {true, false}) {
        bar->setValue(fromTop ? 0 : bar->maximum());
        // A change of height (a new width) brings the comment back.
        screen->resize(screen->width() - 1, screen->height());
        settle();
        // Going back to the old width is a second change of layout, and it leaves the next pass
        // with the same size to start from.
        screen->resize(screen->width() + 1, screen->height());
        settle();
        EXPECT_LE(std::abs(centreOffset()), 1) << (fromTop ? "from the top" : "from the bottom");
    }
}

TEST_F(PostScreenTest, AFailedLoadShowsNoCommentsAndASentCommentAddsOneToTheKnownCount)
{
    server.refuse(Envelope::kCommentsRequest, "internal");
    serveAdds();
    show();
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(screen->emptyShown());
    screen->input().setText(QStringLiteral("first"));
    await(screen->send());
    EXPECT_EQ(screen->comments().size(), 1u);
    // Four were known before; the one list the screen has is not the whole.
    EXPECT_EQ(feed.postById(7)->comment_count(), 5u);
    // The count is also kept by post id in postSync(), apart from the feed's own copy of the post.
    // Both must carry the new number.
    EXPECT_EQ(postSync().commentsOf(7), 5);
}

TEST_F(PostScreenTest, SendingAnAnswerPlacesItCountsItAndWritesTheWholeCountBack)
{
    serveComments({comment(11, 1), comment(10, 1), comment(2), comment(1)});
    serveAdds();
    show();
    ASSERT_TRUE(loaded());
    ASSERT_EQ(idsOfComments(screen->comments()), (std::vector<std::uint64_t>{1, 10, 11, 2}));
    // Goes through the row's own reply action, so the link from the row to the screen's reply
    // target is tested too; other tests call answer() directly.
    screen->rowOf(1)->tapReply();
    EXPECT_TRUE(screen->replyBannerShown());
    screen->input().setText(QStringLiteral("  an answer  "));
    await(screen->send());
    const auto sent = server.received(Envelope::kAddCommentRequest);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].add_comment_request().text(), "an answer");
    EXPECT_EQ(sent[0].add_comment_request().reply_to(), 1u);
    EXPECT_EQ(sent[0].add_comment_request().attachment_id(), 0u);
    // 101 is the first id serveAdds() gives out. It answers 1, so it goes after 10 and 11, the
    // answers already there, and before 2.
    EXPECT_EQ(idsOfComments(screen->comments()), (std::vector<std::uint64_t>{1, 10, 11, 101, 2}));
    // 1 rather than 3: the listed comments came with a count of 0, and a sent answer adds one to
    // what the server said instead of counting the rows.
    EXPECT_EQ(screen->comments()[0].reply_count(), 1u);
    EXPECT_TRUE(screen->input().text().isEmpty());
    EXPECT_FALSE(screen->replyTarget());
    EXPECT_FALSE(screen->replyBannerShown());
    EXPECT_FALSE(screen->sending());
    EXPECT_EQ(feed.postById(7)->comment_count(), 5u);
}

TEST_F(PostScreenTest, ACommentSentBeforeTheListArrivesIsKeptOnceWhenTheListComes)
{
    struct Case {
        const char* name;
        bool listHasIt;  // the server stored it before making the list
        std::vector<std::uint64_t> after;
    };
    const Case cases[] = {
        {"a list made before the comment was stored", false, {1, 2, 101}},
        {"a list that already holds it", true, {1, 2, 101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both passes expect the sent comment to be 101, so the ids must start again.
        nextId = 100;
        server.clearReceived();
        std::optional<Envelope> held;
        // Returning no envelope leaves the request unanswered. It is kept in `held`, so that the
        // list can be delivered after the comment has been sent.
        server.on(Envelope::kCommentsRequest, [&held](const Envelope& request) -> std::optional<Envelope> {
            held = request;
            return std::nullopt;
        });
        serveAdds();
        show();
        ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
        screen->input().setText(QStringLiteral("early"));
        await(screen->send());
        // While the list is still on its way, the sent comment is shown alone.
        ASSERT_EQ(idsOfComments(screen->comments()), (std::vector<std::uint64_t>{101}));
        Envelope list;
        auto* comments = list.mutable_comment_list();
        if (c.listHasIt) {
            PostComment stored = comment(101, 0, "early");
            *comments->add_comments() = stored;
        }
        *comments->add_comments() = comment(2);
        *comments->add_comments() = comment(1);
        server.reply(*held, list);
        // Both cases end at three, by different ways: two listed comments plus the sent one, or
        // three listed with the sent one among them. Joining the lists without comparing ids would
        // give four in the second case.
        ASSERT_TRUE(waitUntil([&] { return screen->comments().size() == 3; }));
        EXPECT_EQ(idsOfComments(screen->comments()), c.after);
        EXPECT_NE(screen->rowOf(101), nullptr) << "the sent comment is shown";
        // The next pass puts a new screen into the same window, so this one has to go first.
        delete screen;
        screen = nullptr;
    }
}

TEST_F(PostScreenTest, EmptyTextSendsNothing)
{
    serveComments({});
    serveAdds();
    show();
    ASSERT_TRUE(loaded());
    // Blank input is judged after trimming, so spaces and line breaks count as empty. send() still
    // completes; it just makes no request.
    for (const char* text : {"", "   ", "\n\n"}) {
        screen->input().setText(QString::fromUtf8(text));
        await(screen->send());
    }
    EXPECT_TRUE(server.received(Envelope::kAddCommentRequest).empty());
}

TEST_F(PostScreenTest, TextTypedOrATargetChosenWhileSendingIsKept)
{
    serveComments({comment(2), comment(1)});
    show();
    ASSERT_TRUE(loaded());
    server.on(Envelope::kAddCommentRequest, [](const Envelope&) { return std::nullopt; });
    screen->answer(screen->comments()[0]);
    screen->input().setText(QStringLiteral("hello"));
    // Starts the send without waiting for it. Awaiting it here would block, because the handler
    // above gives no answer until server.reply() is called below.
    auto sending = futureOf(screen->send());
    auto request = server.waitForRequest(Envelope::kAddCommentRequest);
    ASSERT_TRUE(request);
    EXPECT_TRUE(screen->sending());
    // A second send while one is under way does nothing.
    await(screen->send());
    EXPECT_EQ(server.received(Envelope::kAddCommentRequest).size(), 1u);
    screen->input().setText(QStringLiteral("hello again"));
    // Moves the target from comment 1 to comment 2 while the answer to 1 is still being sent.
    screen->answer(screen->comments()[1]);
    Envelope reply;
    auto* made = reply.mutable_add_comment_response()->mutable_comment();
    made->set_id(50);
    made->set_reply_to(1);
    made->set_text("hello");
    server.reply(*request, reply);
    ASSERT_TRUE(waitUntil([&] { return !screen->sending(); }));
    // A finished send normally empties the input and drops the target. Here both were changed
    // after the request left, so clearing them would lose the user's newer text and choice.
    EXPECT_EQ(screen->input().text(), QStringLiteral("hello again"));
    ASSERT_TRUE(screen->replyTarget());
    EXPECT_EQ(screen->replyTarget()->id(), 2u);
}

TEST_F(PostScreenTest, AGifKeepsTheTextAndAFailedGifSaysSo)
{
    serveComments({});
    serveAdds();
    show();
    ASSERT_TRUE(loaded());
    // Replaces the upload, so no GIF is fetched; the id 900 must come back as the request's
    // attachment_id.
    screen->setGifUpload([](Gif) -> QCoro::Task<Attachment> {
        Attachment uploaded;
        uploaded.set_id(900);
        co_return uploaded;
    });
    screen->input().setText(QStringLiteral("typed"));
    await(screen->send(gifAt("https://gifs.example/a.gif")));
    const auto sent = server.received(Envelope::kAddCommentRequest);
    ASSERT_EQ(sent.size(), 1u);
    // A GIF goes out without the typed text, which stays in the input for a later send.
    EXPECT_EQ(sent[0].add_comment_request().text(), "");
    EXPECT_EQ(sent[0].add_comment_request().attachment_id(), 900u);
    EXPECT_EQ(screen->input().text(), QStringLiteral("typed"));

    screen->setGifUpload([](Gif) -> QCoro::Task<Attachment> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine.
        // Without it the exception would leave the call itself instead of being delivered when the
        // task is awaited.
        throw std::runtime_error("Account changed");
        co_return Attachment{};
    });
    await(screen->send(gifAt("https://gifs.example/b.gif")));
    EXPECT_EQ(toastText(), appStrings().gifSendFailed());
    EXPECT_FALSE(screen->sending());
    // Still only the first GIF's request: a failed upload ends the send before a comment is asked
    // for.
    EXPECT_EQ(server.received(Envelope::kAddCommentRequest).size(), 1u);

    // A failed text comment says nothing and keeps its text.
    server.refuse(Envelope::kAddCommentRequest, "internal");
    // Clears the toast left by the failed GIF, or the last check would read that one.
    showAppToast(QString());
    screen->input().setText(QStringLiteral("kept"));
    await(screen->send());
    EXPECT_EQ(screen->input().text(), QStringLiteral("kept"));
    EXPECT_TRUE(toastText().isEmpty());
}

TEST_F(PostScreenTest, LikesAreOptimisticNeverNegativeAndUndoneOnFailure)
{
    PostComment liked = comment(1);
    liked.set_likes_count(0);
    liked.set_liked_by_me(true);  // a stale count the server fixes
    serveComments({comment(2), liked});
    show();
    ASSERT_TRUE(loaded());

    // Held replies: the shown state moves at once and never goes below 0.
    server.on(Envelope::kLikeCommentRequest, [](const Envelope&) { return std::nullopt; });
    // Unliking from a count of 0 would give -1, which an unsigned count can't hold, so it stays at
    // 0. The second call then likes again and shows 1, before either request has been answered.
    auto first = futureOf(screen->like(1));
    EXPECT_FALSE(screen->rowOf(1)->comment().liked_by_me());
    EXPECT_EQ(screen->rowOf(1)->comment().likes_count(), 0u);
    // A count of zero is shown as no text, not as "0".
    EXPECT_EQ(screen->rowOf(1)->likesText(), QString());
    auto second = futureOf(screen->like(1));
    EXPECT_TRUE(screen->rowOf(1)->comment().liked_by_me());
    EXPECT_EQ(screen->rowOf(1)->comment().likes_count(), 1u);
    ASSERT_TRUE(waitUntil([&] { return server.received(Envelope::kLikeCommentRequest).size() == 2; }));
    const auto asked = server.received(Envelope::kLikeCommentRequest);
    // Answered in the order they were asked: first the unlike with 2, then the like with 3. The
    // row must end on the later answer, liked with 3.
    for (const auto& request : asked) {
        Envelope reply;
        auto* answer = reply.mutable_like_comment_response();
        answer->set_comment_id(1);
        answer->set_liked_by_me(request.like_comment_request().like());
        answer->set_likes_count(request.like_comment_request().like() ? 3 : 2);
        server.reply(request, reply);
    }
    ASSERT_TRUE(waitUntil([&] { return first.isDone() && second.isDone(); }));
    EXPECT_TRUE(screen->rowOf(1)->comment().liked_by_me());
    EXPECT_EQ(screen->rowOf(1)->likesText(), QStringLiteral("3"));

    server.refuse(Envelope::kLikeCommentRequest, "internal");
    await(screen->like(2));
    // The refused like had already been shown, so the row must return to the state from before the
    // tap.
    EXPECT_FALSE(screen->rowOf(2)->comment().liked_by_me());
    EXPECT_EQ(screen->rowOf(2)->comment().likes_count(), 0u);
}

TEST_F(PostScreenTest, EscapeDropsTheReplyTargetAndResultsAfterCloseChangeNothing)
{
    serveComments({comment(1)});
    show();
    ASSERT_TRUE(loaded());
    screen->answer(screen->comments()[0]);
    ASSERT_TRUE(screen->replyBannerShown());
    QTest::keyClick(screen, Qt::Key_Escape);
    EXPECT_FALSE(screen->replyTarget());
    EXPECT_FALSE(screen->replyBannerShown());

    server.on(Envelope::kAddCommentRequest, [](const Envelope&) { return std::nullopt; });
    screen->input().setText(QStringLiteral("late"));
    auto sending = futureOf(screen->send());
    auto request = server.waitForRequest(Envelope::kAddCommentRequest);
    ASSERT_TRUE(request);
    // The screen goes while its send still waits for the server. The task has to finish without
    // touching the deleted screen, and the post keeps its 4 comments although the answer reports
    // success.
    delete screen;
    Envelope reply;
    reply.mutable_add_comment_response()->mutable_comment()->set_id(60);
    server.reply(*request, reply);
    ASSERT_TRUE(waitUntil([&] { return sending.isDone(); }));
    EXPECT_EQ(feed.postById(7)->comment_count(), 4u);
}

TEST(PostCommentRowLayout, RightToLeftTheAvatarAndTheHeartAreMirrored)
{
    PostCommentRow row(comment(1));
    row.resize(420, row.heightForWidth(420));
    int likes = 0;
    // The heart's place is not asked of the row; it is found by clicking along the line until this
    // counter moves.
    row.setOnLike([&likes] { ++likes; });
    auto* avatar = row.findChild<GlossyAvatar*>();
    ASSERT_NE(avatar, nullptr);
    // Where along the actions line a tap likes: the first x from the left.
    const auto heartAt = [&row, &likes] {
        const int y = row.height() - 4 - 12;
        // Steps of 2 px can find the heart's edge slightly late, in either direction of layout.
        // The tolerance of 3 in the last check covers this.
        for (int x = 0; x < row.width(); x += 2) {
            const int before = likes;
            QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(x, y));
            if (likes != before)
                return x;
        }
        return -1;
    };
    const int leftToRight = heartAt();
    const int avatarLeft = avatar->x();
    ASSERT_GE(leftToRight, 0);
    // The avatar's position is read straight after this call with no events handled in between, so
    // the row has to lay itself out again at once.
    row.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(avatar->x() + avatar->width(), row.width() - avatarLeft);
    // Example at 420 px: a heart first hit at x = 60 covers about 60 to 83, and mirrored it begins
    // near 420 - 60 - 23 = 337.
    const int rightToLeft = heartAt();
    ASSERT_GE(rightToLeft, 0);
    // The heart's box is 23 px wide: its first x from the left lies that far
    // from the mirrored first x.
    EXPECT_NEAR(rightToLeft, row.width() - leftToRight - 23, 3);
}

}  // namespace
}  // namespace kestu::tests
