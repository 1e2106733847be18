// The product's reviews offscreen against the fake server: the shop's stars,
// a card's likes (at once, one request at a time, a failure put back only
// when nothing changed since), its replies (one send at a time, the text
// kept on a failure), the list opened at a focused card, and the review
// sheet (its first values, what Done sends, Done dimmed while uploading).
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include "app/l10n/app_localizations.h"
#include "app/protocol/wire.h"
#include "app/screens/shop/product_reviews.h"
#include "app/screens/work/work_files.h"
#include "app/widgets/controls.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"
#include "tests/shop/shop_fixture.h"
#include "tests/support/pictures.h"
#include "tests/support/session_fixture.h"
#include "tests/support/stepped_animations.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Only the id, the like count and the liked flag vary between cards; rating 4 and the text
// "Sturdy" are fixed, and later tests compare against them. Count and flag are not checked against
// each other, so a test can build a card that is liked with 0 likes.
Review cardReview(std::uint64_t id, std::uint32_t likes, bool liked)
{
    Review review;
    review.set_id(id);
    review.set_post_id(5);
    review.set_rating(4);
    review.set_text("Sturdy");
    review.set_likes_count(likes);
    review.set_liked_by_me(liked);
    review.mutable_author()->set_id(9);
    review.mutable_author()->set_name("Fern");
    return review;
}

// The like and reply handlers only record requests, so a card stays in its sending state until the
// test answers through answerLike, refuse or server.reply. That pause is what lets the tests look
// at a card while its request is still running.
class ProductReviewsTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        signIn({Account{anna, QStringLiteral("tok-anna")}});
        window = std::make_unique<QWidget>();
        window->resize(600, 800);
        installAppMessenger(window.get());
        window->show();
        // The whole envelope is copied, since server.reply needs the original request later to
        // answer it.
        server.on(Envelope::kLikeReviewRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            likes.push_back(request);
            return std::nullopt;  // answered by the test
        });
        server.on(Envelope::kReplyReviewRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            replies.push_back(request);
            return std::nullopt;
        });
        // The picker is a replaceable function shared beyond this fixture, so the old one is kept
        // here and put back in TearDown. The replacement captures this and must not outlive the
        // fixture.
        saved = reviewMediaPicker();
        // The list is read when the picker is called, not here, so a test may fill picked any time
        // before it attaches.
        reviewMediaPicker() = [this](QWidget*) -> QCoro::Task<QStringList> { co_return picked; };
    }

    // Runs in the reverse order of SetUp: the window goes before the base fixture is torn down, so
    // widgets that belong to it are destroyed while the session is still there.
    void TearDown() override
    {
        reviewMediaPicker() = saved;
        window.reset();
        SessionFixture::TearDown();
    }

    // The index is not checked, so wait with likesSent(i + 1) first. The review id is echoed from
    // the request, while liked and count are free and may contradict the tap.
    void answerLike(std::size_t i, bool liked, std::uint32_t count)
    {
        Envelope reply;
        reply.mutable_like_review_response()->set_review_id(likes[i].like_review_request().review_id());
        reply.mutable_like_review_response()->set_liked_by_me(liked);
        reply.mutable_like_review_response()->set_likes_count(count);
        server.reply(likes[i], reply);
    }

    // Serves likes and replies alike, because the answer holds nothing but an error with its
    // reason.
    void refuse(const Envelope& request, const char* reason)
    {
        Envelope reply;
        reply.mutable_error()->set_reason(reason);
        server.reply(request, reply);
    }

    // Waits for at least n requests, so one too many passes here; tests that care compare
    // likes.size() exactly afterwards.
    bool likesSent(std::size_t n)
    {
        return waitUntil([this, n] { return likes.size() >= n; });
    }

    std::unique_ptr<QWidget> window;
    std::vector<Envelope> likes;
    std::vector<Envelope> replies;
    std::function<QCoro::Task<QStringList>(QWidget*)> saved;
    QStringList picked;
};

TEST(ShopStarsTest, WholeAndHalfStarsAndATapGivesOneToFive)
{
    struct Case {
        double value;
        std::array<ShopStars::Fill, 5> fills;
    };
    using F = ShopStars::Fill;
    // The rows for 2.5 and 2.4 pin the border of a half star: at 2.5 the third star is half, at
    // 2.4 it is still an outline.
    const Case cases[] = {
        {0, {F::outline, F::outline, F::outline, F::outline, F::outline}},
        {2.5, {F::full, F::full, F::half, F::outline, F::outline}},
        {2.4, {F::full, F::full, F::outline, F::outline, F::outline}},
        {4.5, {F::full, F::full, F::full, F::full, F::half}},
        {5, {F::full, F::full, F::full, F::full, F::full}},
    };
    // Stars are counted from 1 but the array from 0, hence the i - 1.
    for (const Case& c : cases)
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(ShopStars::fillOf(c.value, i), c.fills[std::size_t(i - 1)]) << c.value << " star " << i;

    // Declared before the stars because their callback holds a reference to it.
    std::vector<int> tapped;
    ShopStars stars(3, 34, [&tapped](int star) { tapped.push_back(star); });
    stars.resize(stars.sizeHint());
    EXPECT_EQ(stars.sizeHint().width(), 5 * (34 + 8)) << "4 free on every side of each star";
    // Each star's cell is 34 + 8 = 42 wide, so 21 is the middle of the first and the clicks land
    // at 21, 63, 105, 147 and 189.
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(&stars, Qt::LeftButton, {}, QPoint(i * 42 + 21, 21));
    EXPECT_EQ(tapped, (std::vector<int>{1, 2, 3, 4, 5}));

    ShopStars still(3, 18);
    still.resize(still.sizeHint());
    EXPECT_EQ(still.sizeHint().width(), 5 * 18) << "close together without a callback";
    // Nothing is checked after this click; it only has to pass without a callback to call.
    QTest::mouseClick(&still, Qt::LeftButton, {}, QPoint(5, 5));
}

TEST_F(ProductReviewsTest, ALikeShowsAtOnceAndTakesTheServersAnswer)
{
    // The card is a local given the window as its parent. It is destroyed when the test body ends,
    // before TearDown deletes the window, so it is not deleted twice.
    ReviewCard card(cardReview(31, 0, false), false, window.get());
    card.show();
    card.like();
    // No answer has been given yet, so the liked state and the "1" can only come from the card
    // itself.
    EXPECT_TRUE(card.review().liked_by_me());
    EXPECT_EQ(card.likeText(), QStringLiteral("1"));
    ASSERT_TRUE(likesSent(1));
    EXPECT_TRUE(likes[0].like_review_request().like());
    // The answer contradicts the tap on purpose: a card that kept its own guess would stay liked
    // with 1.
    answerLike(0, false, 0);
    ASSERT_TRUE(waitUntil([&card] { return !card.review().liked_by_me(); }));
    EXPECT_EQ(card.review().likes_count(), 0u);

    // Unliking at 0 never shows a negative count.
    ReviewCard odd(cardReview(32, 0, true), false, window.get());
    // The card starts out liked with a count of 0. The count is unsigned, so a plain subtraction
    // would wrap to 4294967295 instead of staying at 0.
    odd.like();
    EXPECT_FALSE(odd.review().liked_by_me());
    EXPECT_EQ(odd.review().likes_count(), 0u);
    EXPECT_EQ(odd.likeText(), QString());
}

TEST_F(ProductReviewsTest, LikesGoOneAtATimeAndAFailureUndoesOnlyItsOwnTap)
{
    struct Case {
        const char* what;
        int tapsWhileSent;   // further taps while the first request runs
        bool firstFails;
        std::size_t requests;  // requests the card sends in all
        bool liked;          // what it shows at the end
        std::uint32_t count;
    };
    // Each card starts unliked with 3 likes. In the second row the taps show 4, then 3; the server
    // confirms the like with 4, the wish is now "not liked", so an unlike follows and ends at 3.
    // In the last row the taps go on, off, on: the refusal belongs to the first tap, and because
    // the card was tapped since, the like is sent again rather than undone.
    const Case cases[] = {
        {"one tap, refused: back as before", 0, true, 1, false, 3},
        {"tapped back while the like went through: the unlike goes after", 1, false, 2, false, 3},
        {"tapped back while sent, refused: as before, nothing more sent", 1, true, 1, false, 3},
        {"tapped twice more while sent: the server's answer, nothing more sent", 2, false, 1, true, 4},
        {"tapped twice more, first refused: the newest wish is sent, not undone", 2, true, 2, true, 4},
    };
    // Raised before each use, so the cards get ids 41 to 45 and no two cases share a review.
    std::uint64_t id = 40;
    for (const Case& c : cases) {
        // Without this, likes[0] would still be the first request of the case before.
        likes.clear();
        ReviewCard card(cardReview(++id, 3, false), false, window.get());
        card.like();
        ASSERT_TRUE(likesSent(1)) << c.what;
        for (int i = 0; i < c.tapsWhileSent; ++i)
            card.like();
        // A request sent by mistake needs time to reach the server; checking at once would pass
        // even if one was on its way.
        QTest::qWait(20);
        EXPECT_EQ(likes.size(), 1u) << c.what << ": one request at a time";
        if (c.firstFails) {
            refuse(likes[0], "busy");
        } else {
            // The server took the first tap.
            answerLike(0, true, 4);
        }
        if (c.requests == 2) {
            ASSERT_TRUE(likesSent(2)) << c.what;
            EXPECT_EQ(likes[1].like_review_request().like(), c.liked) << c.what;
            // In the second row the first answer said liked with 4, yet the card must go on
            // showing the unlike whose request is still open.
            EXPECT_EQ(card.review().liked_by_me(), c.liked) << c.what << ": the wish still shows";
            answerLike(1, c.liked, c.count);
        }
        ASSERT_TRUE(waitUntil([&card, &c] {
            return card.review().liked_by_me() == c.liked && card.review().likes_count() == c.count;
        })) << c.what << ": shows " << card.review().liked_by_me() << " " << card.review().likes_count();
        // Waits once more for a stray request before the exact count, as the state can be right
        // while too many were sent.
        QTest::qWait(20);
        EXPECT_EQ(likes.size(), c.requests) << c.what;
    }
}

TEST_F(ProductReviewsTest, RepliesGoOneAtATimeAndAFailureKeepsTheText)
{
    ReviewCard card(cardReview(51, 0, false), false, window.get());
    card.show();
    card.toggleReplyBox();
    ASSERT_TRUE(card.replyBoxOpen());
    ASSERT_TRUE(card.replyField());
    EXPECT_EQ(card.replyField()->placeholderText(), appStrings().reviewReplyHint());

    card.replyField()->setText(QStringLiteral("   "));
    // Awaiting is fine here because nothing is sent, so the coroutine ends without an answer.
    await(card._send());
    QTest::qWait(20);
    EXPECT_TRUE(replies.empty()) << "spaces only are not sent";

    card.replyField()->setText(QStringLiteral("  Thank you!  "));
    // Started without awaiting: the answer comes from this test further down, so waiting for the
    // send to finish here would never end.
    runLogged(card._send(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([this] { return replies.size() == 1; }));
    // The spaces are cut off only in what is sent; after the refusal below the field must still
    // hold the text exactly as typed.
    EXPECT_EQ(replies[0].reply_review_request().text(), "Thank you!");
    EXPECT_TRUE(card.sending());
    EXPECT_FALSE(card.sendButton()->isEnabled());
    runLogged(card._send(), QStringLiteral("test"));
    QTest::qWait(20);
    EXPECT_EQ(replies.size(), 1u) << "a second submit while sending does nothing";

    refuse(replies[0], "slow down");
    ASSERT_TRUE(waitUntil([&card] { return !card.sending(); }));
    EXPECT_EQ(card.replyField()->text(), QStringLiteral("  Thank you!  ")) << "the text stays";
    EXPECT_TRUE(card.sendButton()->isEnabled());

    runLogged(card._send(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([this] { return replies.size() == 2; }));
    Envelope reply;
    Review answered = cardReview(51, 0, false);
    // The line points into answered, so it has to be filled before answered is copied into the
    // reply below.
    ReviewReply* line = answered.add_replies();
    line->mutable_author()->set_username("anna");
    line->set_text("Thank you!");
    *reply.mutable_review_changed()->mutable_review() = answered;
    server.reply(replies[1], reply);
    // The answer carries the whole review, and the card takes it over: the reply count goes from 0
    // to 1 without the card adding a line itself.
    ASSERT_TRUE(waitUntil([&card] { return card.review().replies_size() == 1; }));
    EXPECT_FALSE(card.replyBoxOpen());
    EXPECT_FALSE(card.sending());
}

TEST_F(ProductReviewsTest, EscapeAfterAReplyStillClosesTheList)
{
    // A field of the page behind the sheet, first in the window's focus chain.
    auto* behind = new QLineEdit(window.get());
    behind->show();
    window->activateWindow();
    // A widget has keyboard focus only while its window is active, so the focus checks below mean
    // nothing without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* sheet = new ReviewsListSheet(window.get(), {cardReview(81, 0, false)}, 0);
    // Becomes null if the sheet is deleted on closing, so the last check holds whether the sheet
    // was destroyed or merely hidden.
    QPointer<ReviewsListSheet> alive(sheet);
    ReviewCard* card = sheet->cards().front();
    card->toggleReplyBox();
    // The focus has to start in the field: when a focused widget is hidden, Qt passes the focus
    // along the window's chain, which could lead to the line edit behind the sheet.
    ASSERT_TRUE(card->replyField()->hasFocus());
    card->replyField()->setText(QStringLiteral("Thanks"));
    runLogged(card->_send(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([this] { return replies.size() == 1; }));
    Envelope reply;
    *reply.mutable_review_changed()->mutable_review() = cardReview(81, 0, false);
    server.reply(replies[0], reply);
    ASSERT_TRUE(waitUntil([card] { return !card->replyBoxOpen(); }));
    QCoreApplication::processEvents();
    // The closed box's focus stays inside the sheet, where Escape closes it.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_TRUE(sheet->isAncestorOf(focus));
    QTest::keyClick(focus, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(alive && alive->isVisible());
}

TEST_F(ProductReviewsTest, TheListOpensAtTheFocusedCard)
{
    SteppedAnimations frames;
    std::vector<Review> reviews;
    for (std::uint64_t i = 1; i <= 12; ++i) {
        Review review = cardReview(60 + i, 0, false);
        // Long texts make the twelve cards taller than the sheet, so there is something to scroll.
        review.set_text(std::string(400, 'x'));
        reviews.push_back(review);
    }
    // The ids run from 61 to 72, so 70 is the tenth card.
    auto* sheet = new ReviewsListSheet(window.get(), reviews, 70);
    ASSERT_EQ(sheet->cards().size(), 12u);
    for (ReviewCard* card : sheet->cards())
        EXPECT_EQ(card->highlighted(), card->review().id() == 70u);
    EXPECT_EQ(sheet->scrollValue(), 0) << "not before the next frame";
    QCoreApplication::processEvents();
    // Runs 40 ms past the scroll's length, so the position compared below is the final one.
    frames.run(ReviewsListSheet::kScrollMs + 40);
    EXPECT_GT(sheet->focusOffset(), 0);
    EXPECT_EQ(sheet->scrollValue(), sheet->focusOffset());
    sheet->answer(0);
}

TEST_F(ProductReviewsTest, TheSheetStartsFromTheOwnReviewAndSendsWhatIsShown)
{
    Post post = productPost(5, 71, 1000);
    // Answers at once, unlike the like and reply handlers, so the saves below can simply be
    // awaited.
    server.on(Envelope::kReviewUpsertRequest, [](const Envelope& request) -> std::optional<Envelope> {
        Envelope reply;
        Review* review = reply.mutable_review_changed()->mutable_review();
        review->set_id(99);
        review->set_rating(request.review_upsert_request().rating());
        return reply;
    });

    // A new review: five stars, nothing written, no media.
    auto fresh = std::make_shared<std::optional<Review>>();
    auto* blank = new ReviewSheet(window.get(), std::nullopt, post, fresh);
    EXPECT_EQ(blank->stars(), 5);
    EXPECT_TRUE(blank->media().empty());
    EXPECT_EQ(blank->textField()->text(), QString());
    ASSERT_TRUE(blank->textField()->textEdit());
    blank->textField()->textEdit()->setPlainText(QStringLiteral("    "));
    // 42 + 21 = 63 is the middle of the second star, so the rating drops from 5 to 2.
    QTest::mouseClick(blank->starsView(), Qt::LeftButton, {}, QPoint(42 + 21, 21));
    EXPECT_EQ(blank->stars(), 2);
    await(blank->_save());
    std::vector<Envelope> sent = server.received(Envelope::kReviewUpsertRequest);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].review_upsert_request().text(), "") << "spaces only send an empty text";
    EXPECT_EQ(sent[0].review_upsert_request().rating(), 2);
    ASSERT_TRUE(fresh->has_value());
    EXPECT_EQ((*fresh)->id(), 99u);
    EXPECT_EQ(appMessenger()->currentText(), appStrings().shopReviewSaved());

    // An existing one: its rating, text and media; a removed chip is not sent.
    Review mine = cardReview(77, 0, false);
    // 3 differs both from the 5 of a new review and from the 4 set by cardReview, so the stars can
    // only have come from this review.
    mine.set_rating(3);
    for (std::uint64_t id : {501, 502}) {
        Attachment a;
        a.set_id(id);
        a.set_filename("p.jpg");
        a.set_mime_type("image/jpeg");
        *mine.add_media() = a;
    }
    auto edited = std::make_shared<std::optional<Review>>();
    auto* sheet = new ReviewSheet(window.get(), mine, post, edited);
    EXPECT_EQ(sheet->stars(), 3);
    EXPECT_EQ(sheet->textField()->text(), QStringLiteral("Sturdy"));
    ASSERT_EQ(sheet->media().size(), 2u);
    // Takes a position, not an id: 0 removes 501 and leaves 502.
    sheet->removeMedia(0);
    await(sheet->_save());
    // The server's list holds every request of this kind since the test began, so the second save
    // is at index 1.
    sent = server.received(Envelope::kReviewUpsertRequest);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::vector<std::uint64_t>(sent[1].review_upsert_request().media_ids().begin(),
                                         sent[1].review_upsert_request().media_ids().end()),
              (std::vector<std::uint64_t>{502}));
    EXPECT_EQ(sent[1].review_upsert_request().text(), "Sturdy");
}

TEST_F(ProductReviewsTest, DoneWaitsForTheUploadAndARefusalKeepsTheSheet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ridge.png"));
    {
        // The inner block closes the file, which writes out its buffer before the upload reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodedImage(8, 8, "PNG"));
    }
    picked = {path};
    server.onHttp("POST", "/upload", [](const HttpRequest&) {
        Attachment attachment;
        attachment.set_id(4242);
        attachment.set_filename("ridge.png");
        // The response is held until releaseHttp, which keeps the sheet uploading for as long as
        // the checks need.
        HttpResponse held{200, {}, wire::encode(attachment)};
        held.hold = true;
        return held;
    });
    server.refuse(Envelope::kReviewUpsertRequest, "reviews are closed");
    auto result = std::make_shared<std::optional<Review>>();
    auto* sheet = new ReviewSheet(window.get(), std::nullopt, productPost(5, 71, 1000), result);
    QPointer<ReviewSheet> alive(sheet);
    EXPECT_TRUE(sheet->header()->actionButton()->hasTap());
    // Not awaited, because the upload cannot end before releaseHttp is called below.
    runLogged(sheet->_attach(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([this] { return server.heldHttp() == 1; }));
    EXPECT_TRUE(sheet->uploading());
    EXPECT_FALSE(sheet->header()->actionButton()->hasTap()) << "Done is dimmed while uploading";
    // Calls the save directly, past the dimmed button: the sheet itself must refuse to send while
    // a file is uploading.
    await(sheet->_save());
    EXPECT_TRUE(server.received(Envelope::kReviewUpsertRequest).empty());
    server.releaseHttp();
    ASSERT_TRUE(waitUntil([sheet] { return !sheet->uploading(); }));
    ASSERT_EQ(sheet->media().size(), 1u);
    // The id exists only in the server's response, so the entry holds the uploaded attachment and
    // not just the local file.
    EXPECT_EQ(sheet->media()[0].id(), 4242u);
    EXPECT_TRUE(sheet->header()->actionButton()->hasTap());

    // This time the request does go out and is refused; the result stays empty and saving ends, so
    // the user could try again.
    await(sheet->_save());
    EXPECT_TRUE(alive) << "a refusal keeps the sheet open";
    EXPECT_FALSE(sheet->saving());
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("reviews are closed"));
}

}  // namespace
}  // namespace kestu::tests
