// The product page offscreen against the fake server: its pictures (none,
// audio only, one, several with arrows that show while hovered), its status
// line and cart button, the rating from the loaded reviews, who sees the
// write button and the buyers' note, the focused review opened once, and
// the post renewed when stock moves.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include "app/feed/feed_controller.h"
#include "app/l10n/app_localizations.h"
#include "app/media_viewers/pager_arrows.h"
#include "app/net/session.h"
#include "app/screens/shop/product_reviews.h"
#include "app/screens/shop/product_screen.h"
#include "app/widgets/buttons.h"
#include "app/widgets/toast.h"
#include "tests/shop/shop_fixture.h"
#include "tests/support/session_fixture.h"
#include "tests/support/stepped_animations.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// The cart is counted and cleared under this id, so the products of these tests are all built with
// it.
constexpr std::uint64_t kPageShop = 71;

// The file names have no extension, so only the MIME type tells a picture from audio. Sizes differ
// by id: file 3 has 103 bytes.
Attachment pageMedia(std::uint64_t id, const char* mime)
{
    Attachment a;
    a.set_id(id);
    a.set_size(100 + id);
    a.set_mime_type(mime);
    a.set_filename(QStringLiteral("f%1").arg(id).toStdString());
    return a;
}

// Belongs to post 1, the id the tests give their product. The author's id is the review's plus
// 500, so different reviews have different authors.
Review pageReview(std::uint64_t id, int rating)
{
    Review review;
    review.set_id(id);
    review.set_post_id(1);
    review.set_rating(rating);
    review.set_text("Fine");
    review.mutable_author()->set_id(id + 500);
    review.mutable_author()->set_name("Buyer");
    return review;
}

// Both handlers read their answer from a field when the request arrives, so a test must set
// reviewsAnswer before open() and renewed before it makes the page ask for the post again.
class ProductScreenTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        signIn({Account{anna, QStringLiteral("tok-anna")}});
        // Comes after the sign-in, as the carts are loaded for the account that has just been
        // signed in.
        carts().load(std::int64_t(anna.id()));
        window = std::make_unique<QWidget>();
        window->resize(600, 900);
        installAppMessenger(window.get());
        window->show();
        list = std::make_unique<PostListController>(session().api());
        server.on(Envelope::kReviewsRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            // Counted before the answer is chosen, so a refused load counts as well and open() can
            // wait for either kind.
            ++reviewLoads;
            if (!reviewsAnswer)
                return refusal("no reviews now");
            Envelope reply;
            *reply.mutable_reviews_response() = *reviewsAnswer;
            // The post id is taken from the request, so tests need not fill it in.
            reply.mutable_reviews_response()->set_post_id(request.reviews_request().post_id());
            return reply;
        });
        server.on(Envelope::kGetPostRequest, [this](const Envelope&) -> std::optional<Envelope> {
            Envelope reply;
            *reply.mutable_post_response()->mutable_post() = renewed;
            return reply;
        });
    }

    // The order matters. The page was given a reference to the list, so it goes before the list;
    // it was also given the window as parent, so it goes before the window, which would otherwise
    // delete it a second time.
    void TearDown() override
    {
        page.reset();
        window.reset();
        list.reset();
        SessionFixture::TearDown();
    }

    static Envelope refusal(const char* reason)
    {
        Envelope reply;
        reply.mutable_error()->set_reason(reason);
        return reply;
    }

    // Replaces the page of an earlier call, so references returned before are dead once this runs.
    // It waits until the reviews were asked for, not until they were shown; tests that need them
    // wait for reviewsAnswer() on the page.
    ProductScreen& open(const Post& post, bool manager = false, std::int64_t focus = 0)
    {
        list->setPosts({post});
        // Taken before the page is built, so a request sent as early as its constructor is still
        // noticed.
        const int before = reviewLoads;
        page = std::make_unique<ProductScreen>(post, *list, manager, focus, window.get());
        page->resize(420, 800);
        page->show();
        // An ASSERT would not compile here, because it returns without a value and this function
        // returns a reference.
        EXPECT_TRUE(waitUntil([this, before] { return reviewLoads > before; }));
        QTest::qWait(0);
        QCoreApplication::processEvents();
        return *page;
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<PostListController> list;
    std::unique_ptr<ProductScreen> page;
    // Starts as an empty but successful answer; resetting it to no value makes the server refuse.
    std::optional<ReviewsResponse> reviewsAnswer = ReviewsResponse();
    Post renewed;
    int reviewLoads = 0;
};

TEST_F(ProductScreenTest, TheStatusLineAndTheCartButtonFollowTheStock)
{
    const AppLocalizations& s = appStrings();
    struct Case {
        std::int64_t stock, reserved, purchases;
        bool hidden;
        QString status;
        bool primary;
    };
    // What is left is stock minus reserved: 3 - 1 shows 2 left. A stock of -1 counts as in stock
    // with no number, whereas 2 - 3 also gives -1 but must read as sold out, so the two cannot be
    // told apart by the difference alone.
    const Case cases[] = {
        {0, 0, 0, false, s.shopOutOfStock() + " · " + s.shopSoldOut(), false},
        {-1, 0, 12, false, s.shopInStock() + " · " + s.shopSold(12), true},
        {3, 1, 0, true, s.shopInStock() + " · " + s.shopStockLeft(2) + " · " + s.shopHiddenBadge(), true},
        {2, 3, 0, false, s.shopOutOfStock() + " · " + s.shopSoldOut(), false},
    };
    for (const Case& c : cases) {
        Post post = productPost(1, kPageShop, 459000, c.stock, c.reserved);
        post.mutable_product()->set_purchases(c.purchases);
        post.mutable_product()->set_hidden(c.hidden);
        // Empties the cart, so the count after the click comes from this case only.
        carts().clear(kPageShop);
        ProductScreen& p = open(post);
        EXPECT_EQ(p.statusText(), c.status) << c.stock << " " << c.reserved;
        auto* cart = qobject_cast<GlossyButton*>(p.cartButton());
        // The cast gives null for a missing button as well as for one of another type, and the
        // lines below use the pointer.
        ASSERT_TRUE(cart);
        EXPECT_EQ(cart->isPrimary(), c.primary);
        EXPECT_EQ(p.editButton(), nullptr);
        QTest::mouseClick(cart, Qt::LeftButton);
        EXPECT_EQ(carts().count(kPageShop), c.primary ? 1 : 0) << "a sold-out product's button does nothing";
    }
}

TEST_F(ProductScreenTest, PicturesArePagedWithArrowsWhileHovered)
{
    struct Case {
        std::vector<Attachment> media;
        bool placeholder;
        int pages;
    };
    // Audio never becomes a page: the last row has four attachments but three pages, and a product
    // with audio alone looks like one without media.
    const Case cases[] = {
        {{}, true, 0},
        {{pageMedia(1, "audio/mpeg")}, true, 0},
        {{pageMedia(2, "image/jpeg")}, false, 1},
        {{pageMedia(3, "image/jpeg"), pageMedia(4, "audio/ogg"), pageMedia(5, "image/png"), pageMedia(6, "image/png")},
         false, 3},
    };
    for (const Case& c : cases) {
        Post post = productPost(1, kPageShop, 1000);
        for (const Attachment& a : c.media)
            *post.add_media() = a;
        ProductScreen& p = open(post);
        EXPECT_EQ(p.placeholder() != nullptr, c.placeholder);
        if (c.placeholder) {
            EXPECT_EQ(p.placeholder()->heightForWidth(400), 200) << "twice as wide as high";
            EXPECT_EQ(p.pager(), nullptr);
            // There is no pager in these cases, and the checks below would use a null pointer.
            continue;
        }
        ASSERT_TRUE(p.pager());
        EXPECT_EQ(p.pager()->count(), c.pages);
        EXPECT_EQ(p.pager()->heightForWidth(400), 400) << "square";
        // A single photo has no marks; they appear from two pages on, one for each page.
        EXPECT_EQ(p.pager()->markRects().size(), std::size_t(c.pages > 1 ? c.pages : 0));
    }

    // Three photos: the arrows come in while the pointer is over them.
    SteppedAnimations frames;
    // Uses the page left open by the last case, the one with three photos.
    PagerArrows* arrows = page->arrows();
    ASSERT_TRUE(arrows);
    // Wherever the platform's pointer happens to be, it leaves first.
    QEvent away(QEvent::Leave);
    QApplication::sendEvent(arrows, &away);
    // Runs 20 ms past the fade's length, so the arrows are checked in their final state and not
    // halfway.
    frames.run(PagerArrows::kFadeMs + 20);
    EXPECT_FALSE(arrows->rightArrow()->isVisible());
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(arrows, &enter);
    frames.run(PagerArrows::kFadeMs + 20);
    EXPECT_DOUBLE_EQ(arrows->shown(), 1.0);
    EXPECT_FALSE(arrows->leftArrow()->isVisible()) << "no left arrow on the first page";
    ASSERT_TRUE(arrows->rightArrow()->isVisible());
    QTest::mouseClick(arrows->rightArrow(), Qt::LeftButton);
    EXPECT_EQ(page->pager()->page(), 1);
    // No frames are run after the click: turning the page must update the arrows at once, without
    // another fade.
    EXPECT_TRUE(arrows->leftArrow()->isVisible());
    // Read after the turn to the second photo, so the wide mark of 16 is at index 1 and the others
    // are 6 wide.
    const std::vector<QRectF> marks = page->pager()->markRects();
    EXPECT_EQ(marks[1].width(), 16);
    EXPECT_EQ(marks[0].width(), 6);
    QTest::mouseClick(arrows->rightArrow(), Qt::LeftButton);
    EXPECT_EQ(page->pager()->page(), 2);
    EXPECT_FALSE(arrows->rightArrow()->isVisible()) << "no right arrow on the last page";
    // The last page still has a photo before it, so the left arrow can only be hidden by the fade.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(arrows, &leave);
    frames.run(PagerArrows::kFadeMs + 20);
    EXPECT_FALSE(arrows->leftArrow()->isVisible()) << "faded out, it takes no clicks";
}

TEST_F(ProductScreenTest, ASidewaysWheelTurnsThePhotosWithinTheEndsAndAnUprightOnePassesOn)
{
    Post post = productPost(1, kPageShop, 1000);
    for (std::uint64_t id : {3, 4, 5})
        *post.add_media() = pageMedia(id, "image/jpeg");
    ProductPhotoPager* pager = open(post).pager();
    ASSERT_TRUE(pager);
    struct Case {
        QPoint angle;
        int page;
        bool taken;
    };
    // The rows build on each other, since the page carries over: 0 to 1, 2, held at 2, then back
    // to 1, 0 and held at 0. The larger part of the movement decides: -120 with 30 upright turns
    // the page, 40 with -120 upright does not. At either end a sideways turn is still taken, so it
    // does not reach the scroll around the pager.
    const Case cases[] = {
        {{-120, 0}, 1, true},  {{-120, 30}, 2, true}, {{-120, 0}, 2, true}, {{0, -120}, 2, false},
        {{40, -120}, 2, false}, {{120, 0}, 1, true},  {{120, 0}, 0, true},  {{120, 0}, 0, true},
    };
    for (const Case& c : cases) {
        const QPointF at(10, 10);
        // The angle is in Qt's eighths of a degree, where 120 is one notch of a common wheel. The
        // pixel delta is left empty, so only the angle can turn the page.
        QWheelEvent wheel(at, pager->mapToGlobal(at), {}, c.angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        // Qt events start out accepted. Cleared first, the flag is set afterwards only if the
        // pager took the event.
        wheel.setAccepted(false);
        // To the pager alone: what it lets pass would go on to the page's scroll.
        static_cast<QObject*>(pager)->event(&wheel);
        EXPECT_EQ(pager->page(), c.page) << c.angle.x() << "," << c.angle.y();
        EXPECT_EQ(wheel.isAccepted(), c.taken) << c.angle.x() << "," << c.angle.y();
    }
}

TEST_F(ProductScreenTest, TheRatingComesFromTheLoadedReviewsOrTheProduct)
{
    Post post = productPost(1, kPageShop, 1000);
    // These figures give 9 / 3 = 3.0, different from the average and the count of the reviews
    // loaded below, so the text shows which source was used.
    post.mutable_product()->set_review_count(3);
    post.mutable_product()->set_rating_sum(9);

    reviewsAnswer.reset();  // refused: the product's own figures
    ProductScreen& failed = open(post);
    EXPECT_FALSE(failed.reviewsAnswer());
    EXPECT_EQ(failed.ratingText(), QStringLiteral("3.0 · ") + appStrings().shopReviewsCount(3));
    // Whether the user may review comes with the reviews, so without an answer neither the button
    // nor the note is shown.
    EXPECT_EQ(failed.writeButton(), nullptr);
    EXPECT_EQ(failed.buyersNote(), nullptr);

    ReviewsResponse two;
    *two.add_reviews() = pageReview(11, 5);
    *two.add_reviews() = pageReview(12, 4);
    // The average is now (5 + 4) / 2 = 4.5 over 2 reviews, and must replace the product's own 3.0
    // over 3.
    reviewsAnswer = two;
    ProductScreen& loaded = open(post);
    ASSERT_TRUE(waitUntil([&loaded] { return loaded.reviewsAnswer().has_value(); }));
    EXPECT_EQ(loaded.ratingText(), QStringLiteral("4.5 · ") + appStrings().shopReviewsCount(2));
    ASSERT_TRUE(loaded.stars());
    EXPECT_DOUBLE_EQ(loaded.stars()->value(), 4.5);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(ShopStars::fillOf(4.5, i), ShopStars::Fill::full);
    EXPECT_EQ(ShopStars::fillOf(4.5, 5), ShopStars::Fill::half);

    // An empty answer is still an answer: the page shows the text for 0 reviews and does not fall
    // back to the product's 3.0.
    reviewsAnswer = ReviewsResponse();
    ProductScreen& none = open(post);
    ASSERT_TRUE(waitUntil([&none] { return none.reviewsAnswer().has_value(); }));
    EXPECT_EQ(none.ratingText(), appStrings().shopReviewsCount(0));
}

TEST_F(ProductScreenTest, WhoMayWriteAReview)
{
    const AppLocalizations& s = appStrings();
    struct Case {
        bool manager, mayReview, mine;
        QString write;  // empty: no write button
        bool note;
    };
    // The note is for those who neither manage the shop nor may review. Having a review of one's
    // own changes only the button's label, from writing to editing.
    const Case cases[] = {
        {false, false, false, QString(), true},
        {true, false, false, QString(), false},
        {false, true, false, s.shopLeaveReview(), false},
        {false, true, true, s.shopEditReview(), false},
    };
    for (const Case& c : cases) {
        ReviewsResponse answer;
        answer.set_may_review(c.mayReview);
        if (c.mine)
            *answer.mutable_mine() = pageReview(40, 3);
        reviewsAnswer = answer;
        ProductScreen& p = open(productPost(1, kPageShop, 1000), c.manager);
        ASSERT_TRUE(waitUntil([&p] { return p.reviewsAnswer().has_value(); }));
        EXPECT_EQ(p.editButton() != nullptr, c.manager);
        EXPECT_EQ(p.cartButton() != nullptr, !c.manager);
        // A missing button is compared as an empty string, so one check covers both whether the
        // button is there and what it says.
        EXPECT_EQ(p.writeButton() ? p.writeButton()->label() : QString(), c.write);
        EXPECT_EQ(p.buyersNote() != nullptr, c.note);
    }
}

TEST_F(ProductScreenTest, TheFocusedReviewOpensOnceAndStockMovesRenewThePost)
{
    ReviewsResponse answer;
    *answer.add_reviews() = pageReview(11, 5);
    *answer.add_reviews() = pageReview(12, 4);
    answer.set_may_review(true);
    reviewsAnswer = answer;
    ProductScreen& p = open(productPost(1, kPageShop, 1000, 5), false, 12);
    // The list can open only after the reviews have arrived, so the test waits for the sheet to
    // appear under the window.
    ASSERT_TRUE(waitUntil([this] { return window->findChild<ReviewsListSheet*>() != nullptr; }));
    auto* listed = window->findChild<ReviewsListSheet*>();
    ASSERT_EQ(listed->cards().size(), 2u);
    EXPECT_FALSE(listed->cards()[0]->highlighted());
    EXPECT_TRUE(listed->cards()[1]->highlighted());
    listed->answer(0);
    QCoreApplication::processEvents();

    // Loading the reviews again never opens the list again.
    const int loads = reviewLoads;
    // The check after it proves that a second load really ran; otherwise the missing list would
    // show nothing.
    await(p._loadReviews());
    EXPECT_GT(reviewLoads, loads);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->findChild<ReviewsListSheet*>(), nullptr);

    // Stock moved anywhere: the post is asked again and shown.
    renewed = productPost(1, kPageShop, 2500, 0);
    renewed.mutable_product()->set_purchases(4);
    // Raised from its present value, so it changes no matter what it held before this test.
    stockMoved().setValue(stockMoved().value() + 1);
    ASSERT_TRUE(waitUntil([&p] { return p.post().product().price_minor() == 2500; }));
    EXPECT_EQ(p.statusText(), appStrings().shopOutOfStock() + " · " + appStrings().shopSoldOut() + " · " +
                                  appStrings().shopSold(4));
    // The stock went from 5 to 0, so the button must lose its primary look on the page that is
    // already open.
    EXPECT_FALSE(qobject_cast<GlossyButton*>(p.cartButton())->isPrimary());
}

}  // namespace
}  // namespace kestu::tests
