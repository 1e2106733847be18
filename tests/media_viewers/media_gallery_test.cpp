// The gallery page: its counter and arrows, the keys at the ends and while
// zoomed, a page change that drops the zoom, the zoom off on video pages,
// the drag that closes it, and its actions menu that hangs from its button
// and gives the keys back when it goes.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include "app/core/async.h"
#include "app/media_viewers/media_actions.h"
#include "app/media_viewers/media_gallery.h"
#include "app/widgets/pressable.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_resizes.h"

namespace kestu::tests {
namespace {

Attachment galleryItem(std::uint64_t id, const char* mime, const char* name)
{
    Attachment a;
    a.set_id(id);
    a.set_size(1000 + id);
    a.set_mime_type(mime);
    a.set_filename(name);
    return a;
}

class MediaGalleryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        window.show();
    }

    MediaGallery* open(std::vector<Attachment> items, int index)
    {
        result = futureOf(openMediaGallery(&window, std::move(items), index));
        auto* gallery = window.findChild<MediaGallery*>();
        EXPECT_TRUE(gallery);
        return gallery;
    }

    std::vector<Attachment> pictures(int count)
    {
        std::vector<Attachment> out;
        for (int i = 0; i < count; ++i)
            out.push_back(galleryItem(std::uint64_t(10 + i), "image/png", "p.png"));
        return out;
    }

    TempAppFolder folder;
    FakeClock clock;
    QWidget window;
    std::optional<Future<std::optional<std::int64_t>>> result;
};

TEST_F(MediaGalleryTest, AnEmptyListShowsNothing)
{
    Future<std::optional<std::int64_t>> none = futureOf(openMediaGallery(&window, {}, 0));
    ASSERT_TRUE(none.isDone());
    EXPECT_FALSE(none.result());
    EXPECT_FALSE(window.findChild<MediaGallery*>());
}

TEST_F(MediaGalleryTest, CounterAndArrowsFollowThePage)
{
    struct Case {
        int count, index;
        QString counter;
        bool left, right;
    };
    const Case cases[] = {
        {1, 0, QString(), false, false},
        {2, 0, QStringLiteral("1 / 2"), false, true},
        {2, 1, QStringLiteral("2 / 2"), true, false},
        {3, 1, QStringLiteral("2 / 3"), true, true},
    };
    for (const Case& c : cases) {
        MediaGallery* gallery = open(pictures(c.count), c.index);
        ASSERT_TRUE(gallery);
        EXPECT_EQ(gallery->counterText(), c.counter) << c.count << " " << c.index;
        EXPECT_EQ(gallery->findChild<QWidget*>(QStringLiteral("gallery left"))->isVisible(), c.left);
        EXPECT_EQ(gallery->findChild<QWidget*>(QStringLiteral("gallery right"))->isVisible(), c.right);
        gallery->close();
        QTest::qWait(0);
    }
    EXPECT_EQ(pagerDotOpacities(0, 3), (std::vector<double>{1.0, 0.45, 0.45}));
}

TEST_F(MediaGalleryTest, KeysPageWithinTheEndsAndNotWhileZoomed)
{
    MediaGallery* gallery = open(pictures(3), 0);
    ASSERT_TRUE(gallery);
    QTest::keyClick(gallery, Qt::Key_Left);
    EXPECT_EQ(gallery->index(), 0);
    QTest::keyClick(gallery, Qt::Key_Right);
    QTest::keyClick(gallery, Qt::Key_Right);
    EXPECT_EQ(gallery->index(), 2);
    // A held key repeats.
    QTest::keyClick(gallery, Qt::Key_Left);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(gallery, &repeat);
    EXPECT_EQ(gallery->index(), 0);
    QTest::keyClick(gallery, Qt::Key_Right);
    EXPECT_EQ(gallery->index(), 1);
    // Zoomed: no key, no arrow and no drag moves anything.
    gallery->zoom().zoomBy({400, 300}, 2);
    ASSERT_TRUE(gallery->zoomed());
    QTest::keyClick(gallery, Qt::Key_Right);
    gallery->go(2);
    gallery->dragBy(300);
    EXPECT_EQ(gallery->index(), 1);
    EXPECT_EQ(gallery->dragOffset(), 0);
    EXPECT_FALSE(gallery->endDrag(0));
    // Undoing the zoom unlocks the pager; a page change leaves no zoom behind.
    gallery->zoom().doubleTap({400, 300});
    clock.advance(250);
    EXPECT_FALSE(gallery->zoomed());
    gallery->zoom().zoomBy({400, 300}, 2);
    gallery->matrix().setValue(QTransform());
    QTest::keyClick(gallery, Qt::Key_Right);
    EXPECT_EQ(gallery->index(), 2);
    EXPECT_TRUE(gallery->matrix().value().isIdentity());
    QTest::keyClick(gallery, Qt::Key_Escape);
    ASSERT_TRUE(settles(*result));
    EXPECT_FALSE(result->result());
}

// Right to left the run reads from the right: the next page waits on the
// left, the left arrow and the left key lead on, and the actions sit in the
// top left corner; a direction switch under the open gallery turns it back.
TEST_F(MediaGalleryTest, RightToLeftTheRunReadsFromTheRightAndFollowsADirectionSwitch)
{
    window.setLayoutDirection(Qt::RightToLeft);
    MediaGallery* gallery = open(pictures(3), 0);
    ASSERT_TRUE(gallery);
    const int across = gallery->width();
    EXPECT_LT(gallery->actionsButton()->geometry().center().x(), across / 2);
    ASSERT_TRUE(gallery->page(1));
    EXPECT_LT(gallery->page(1)->x(), gallery->page(0)->x());
    auto* left = gallery->findChild<QWidget*>(QStringLiteral("gallery left"));
    auto* right = gallery->findChild<QWidget*>(QStringLiteral("gallery right"));
    // On the first page only the way on shows, and it is on the left.
    EXPECT_FALSE(left->isVisible());
    EXPECT_TRUE(right->isVisible());
    EXPECT_LT(right->mapTo(gallery, right->rect().center()).x(), across / 2);
    QTest::keyClick(gallery, Qt::Key_Left);
    EXPECT_EQ(gallery->index(), 1);
    QTest::keyClick(gallery, Qt::Key_Right);
    EXPECT_EQ(gallery->index(), 0);
    // A swipe to the right brings the next page in from the left.
    QWidget* body = gallery->body();
    QTest::mousePress(body, Qt::LeftButton, {}, QPoint(200, 300));
    for (int x = 220; x <= 500; x += 40) {
        clock.advance(16);
        QTest::mouseMove(body, QPoint(x, 300));
    }
    clock.advance(16);
    QTest::mouseRelease(body, Qt::LeftButton, {}, QPoint(500, 300));
    EXPECT_EQ(gallery->index(), 1);

    window.setLayoutDirection(Qt::LeftToRight);
    EXPECT_GT(gallery->actionsButton()->geometry().center().x(), across / 2);
    ASSERT_TRUE(gallery->page(2));
    EXPECT_GT(gallery->page(2)->x(), gallery->page(1)->x());
    QTest::keyClick(gallery, Qt::Key_Right);
    EXPECT_EQ(gallery->index(), 2);
    gallery->close();
}

// The button keeps to the window's trailing corner; its open menu goes with
// it when the window is resized or its direction switched under it.
TEST_F(MediaGalleryTest, TheOpenActionsMenuHangsFromItsButtonWhereverTheButtonGoes)
{
    MediaGallery* gallery = open(pictures(1), 0);
    ASSERT_TRUE(gallery);
    MediaActionsButton* button = gallery->actionsButton();
    button->openMenu();
    auto* list = window.findChild<MediaActionsList*>();
    ASSERT_TRUE(list);
    const QPointer<QWidget> menu = button->menu();
    ASSERT_TRUE(menu);
    auto expectUnderTheButton = [&] {
        const QRect at(button->mapTo(&window, QPoint(0, 0)), button->size());
        const QRect shown(list->mapTo(&window, QPoint(0, 0)), list->size());
        // Its trailing edge within the button's, just below it.
        if (window.isRightToLeft()) {
            EXPECT_GE(shown.left(), at.left());
            EXPECT_LT(shown.left(), at.right());
        } else {
            EXPECT_GT(shown.right(), at.left());
            EXPECT_LE(shown.right(), at.right());
        }
        EXPECT_GT(shown.top(), at.bottom());
        EXPECT_LE(shown.top(), at.bottom() + 8);
        EXPECT_TRUE(window.rect().contains(shown));
    };
    expectUnderTheButton();
    expectFollowsWindowResizes(&window, menu, [&](QSize) { expectUnderTheButton(); });
    window.resize(900, 600);
    ASSERT_TRUE(waitUntil([&] { return menu && menu->geometry() == window.rect(); }));
    window.setLayoutDirection(Qt::RightToLeft);
    ASSERT_TRUE(menu);
    EXPECT_LT(button->mapTo(&window, QPoint(0, 0)).x(), window.width() / 2);
    expectUnderTheButton();
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !menu; }));
    gallery->close();
}

// Escape takes the menu away and gives the keys back to the gallery: the
// next Escape closes the gallery, not what lies under it.
TEST_F(MediaGalleryTest, EscapeOverTheActionsMenuClosesItAndTheNextOneTheGallery)
{
    QWidget under(&window);
    under.setGeometry(window.rect());
    under.setFocusPolicy(Qt::StrongFocus);
    under.show();
    under.setFocus();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    MediaGallery* gallery = open(pictures(1), 0);
    ASSERT_TRUE(gallery);
    ASSERT_EQ(QApplication::focusWidget(), gallery);
    gallery->actionsButton()->openMenu();
    const QPointer<QWidget> menu = gallery->actionsButton()->menu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(QApplication::focusWidget(), menu.data());
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !menu; }));
    EXPECT_EQ(QApplication::focusWidget(), gallery);
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(settles(*result));
}

// Closed by Escape, the gallery gives the keyboard back where it was; a
// button it passes on the way shows no keyboard ring it never had.
TEST_F(MediaGalleryTest, EscapeGivesTheKeyboardBackWhereItWas)
{
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(10, 10, 200, 30);
    auto* plus = new Pressable(&window);
    plus->setOnTap([] {});
    plus->setGeometry(220, 10, 40, 40);
    edit->show();
    plus->show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    enum class Before { edit, nothing, ringedButton };
    struct Case {
        const char* what;
        Before before;
    };
    for (const Case& c : {Case{"the composer had it", Before::edit}, Case{"nothing had it", Before::nothing},
                          Case{"the button had it by Tab", Before::ringedButton}}) {
        SCOPED_TRACE(c.what);
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        if (c.before == Before::edit)
            edit->setFocus(Qt::MouseFocusReason);
        else if (c.before == Before::ringedButton)
            plus->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(plus->isFocusShown(), c.before == Before::ringedButton);
        MediaGallery* gallery = open(pictures(1), 0);
        ASSERT_TRUE(gallery);
        ASSERT_EQ(QApplication::focusWidget(), gallery);
        QTest::keyClick(gallery, Qt::Key_Escape);
        ASSERT_TRUE(settles(*result));
        switch (c.before) {
        case Before::edit:
            EXPECT_EQ(QApplication::focusWidget(), edit);
            EXPECT_FALSE(plus->isFocusShown());
            break;
        case Before::nothing:
            EXPECT_EQ(QApplication::focusWidget(), nullptr);
            EXPECT_FALSE(plus->isFocusShown());
            break;
        case Before::ringedButton:
            EXPECT_EQ(QApplication::focusWidget(), plus);
            EXPECT_TRUE(plus->isFocusShown());
            break;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MediaGalleryTest, DragClosesBeyond120PxOrAFastFling)
{
    struct Case {
        const char* what;
        double drag, speed;
        bool closes;
    };
    const Case cases[] = {
        {"a slow 100 px springs back", 100, 200, false},
        {"130 px closes", 130, 0, true},
        {"upwards too", -130, 0, true},
        {"a short fast fling closes", 30, 701, true},
        {"exactly 120 px springs back", 120, 700, false},
    };
    for (const Case& c : cases) {
        MediaGallery* gallery = open(pictures(1), 0);
        ASSERT_TRUE(gallery);
        gallery->dragBy(c.drag);
        EXPECT_EQ(gallery->dragOffset(), c.drag) << c.what;
        EXPECT_EQ(gallery->endDrag(c.speed), c.closes) << c.what;
        EXPECT_EQ(waitUntil([&] { return result->isDone(); }, c.closes ? 2000 : 50), c.closes) << c.what;
        if (!c.closes) {
            EXPECT_EQ(gallery->dragOffset(), 0) << c.what;
            gallery->close();
        }
        QTest::qWait(0);
    }
}

TEST_F(MediaGalleryTest, MouseDragsCloseAndSwipeThroughTheBody)
{
    MediaGallery* gallery = open(pictures(2), 0);
    ASSERT_TRUE(gallery);
    QWidget* body = gallery->body();
    // A horizontal swipe past a fifth of the width turns the page.
    QTest::mousePress(body, Qt::LeftButton, {}, QPoint(600, 300));
    QTest::mouseMove(body, QPoint(500, 302));
    clock.advance(50);
    QTest::mouseMove(body, QPoint(400, 305));
    clock.advance(200);
    QTest::mouseRelease(body, Qt::LeftButton, {}, QPoint(400, 305));
    EXPECT_EQ(gallery->index(), 1);
    // A slow vertical drag of 150 px closes.
    QTest::mousePress(body, Qt::LeftButton, {}, QPoint(400, 200));
    QTest::mouseMove(body, QPoint(401, 260));
    clock.advance(200);
    QTest::mouseMove(body, QPoint(402, 350));
    clock.advance(200);
    QTest::mouseRelease(body, Qt::LeftButton, {}, QPoint(402, 350));
    EXPECT_TRUE(settles(*result));
}

TEST_F(MediaGalleryTest, VideoPagesTurnTheZoomOffAndShowTheMuteOnlyWithAFeedSwitch)
{
    ValueNotifier<bool> muted(true);
    GalleryOptions options;
    options.feedMuted = &muted;
    std::vector<Attachment> items = {galleryItem(1, "image/jpeg", "a.jpg"), galleryItem(2, "video/mp4", "b.mp4")};
    result = futureOf(openMediaGallery(&window, items, 0, options));
    auto* gallery = window.findChild<MediaGallery*>();
    ASSERT_TRUE(gallery);
    EXPECT_TRUE(gallery->zoom().isEnabled());
    EXPECT_FALSE(gallery->muteShown());
    gallery->go(1);
    EXPECT_FALSE(gallery->zoom().isEnabled());
    EXPECT_TRUE(gallery->muteShown());
    gallery->zoom().doubleTap({400, 300});
    clock.advance(250);
    EXPECT_TRUE(gallery->matrix().value().isIdentity());
    auto* mute = gallery->findChild<QWidget*>(QStringLiteral("gallery mute"));
    ASSERT_TRUE(mute);
    EXPECT_EQ(mute->toolTip(), QStringLiteral("Unmute"));
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_FALSE(muted.value());
    EXPECT_EQ(mute->toolTip(), QStringLiteral("Mute"));
    gallery->close();
}

}  // namespace
}  // namespace kestu::tests
