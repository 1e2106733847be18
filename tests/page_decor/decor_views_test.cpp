// The decoration views on screen: the space they take, when their clocks
// run, and that what they wrap keeps its clicks.
#include <gtest/gtest.h>

#include <QtGui/QBackingStore>
#include <QtGui/QPainter>
#include <QtGui/QStaticText>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/theme/theme.h"
#include "app/themes/decor_frames.h"
#include "app/themes/page_decor/decor_paint.h"
#include "app/themes/page_decor/decor_views.h"
#include "app/themes/tick_ground.h"
#include "app/widgets/frame_showing.h"
#include "platform/accessibility.h"
#include "tests/support/event_count.h"
#include "tests/support/fake_clock.h"
#include "tests/support/header_name.h"
#include "tests/support/painted_ground.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

class DecorViewsTest : public ::testing::Test {
protected:
    void TearDown() override { platform::accessibility().overrideReduceMotion(std::nullopt); }

    // The widget's own painting over nothing, without the window's ground.
    static QImage grab(QWidget& widget)
    {
        QImage image(widget.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    tests::TempAppFolder folder;
    tests::FakeClock clock;
};

TEST_F(DecorViewsTest, UnlistedWordsTakeNoSpaceAndLeaveTheContentAlone)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* cover = new PageCover({.cover = ProfileCover::none, .height = 110.0});
    auto* name = new QPushButton(QStringLiteral("Ann"));
    auto* ornament = new PageOrnament(OrnamentKind::none, name);
    auto* background = new PageBackground(BackgroundKind::none);
    auto* backdropped = new QPushButton(QStringLiteral("Header"));
    auto* backdrop = new CoverBackdrop(ProfileCover::none, backdropped, 40, 16);
    column->addWidget(cover);
    column->addWidget(ornament);
    column->addWidget(background);
    column->addWidget(backdrop);
    column->addStretch(1);
    window.resize(300, 300);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(cover->height(), 0);
    EXPECT_EQ(background->height(), 0);
    EXPECT_EQ(name->geometry(), QRect(QPoint(0, 0), ornament->size()));
    EXPECT_EQ(backdropped->geometry(), QRect(QPoint(0, 0), backdrop->size()));
    EXPECT_FALSE(cover->clock().running());

    // Listed: the cover takes its height, the ornament its reach around the
    // block, the backdrop its reach above and beside the header.
    cover->setLook({.cover = ProfileCover::aurora, .height = 110.0, .radius = 18});
    ornament->setOrnament(OrnamentKind::snow);
    backdrop->setCover(ProfileCover::night);
    QApplication::processEvents();
    EXPECT_EQ(cover->height(), 110);
    EXPECT_TRUE(cover->clock().running());
    EXPECT_EQ(name->geometry().topLeft(), QPoint(8, 10));
    EXPECT_EQ(name->width(), ornament->width() - 16);
    EXPECT_EQ(backdropped->geometry().topLeft(), QPoint(16, 40));
    EXPECT_EQ(backdropped->geometry().bottom(), backdrop->rect().bottom()) << "the cover ends at the header's bottom";
    EXPECT_EQ(backdrop->cover()->geometry(), backdrop->rect());
}

TEST_F(DecorViewsTest, AStillCoverNeverTicksAndAChangeOfCoverKeepsThePhase)
{
    PageCover cover({.cover = ProfileCover::sakura, .height = 80.0, .still = true});
    cover.resize(200, 80);
    cover.show();
    QApplication::processEvents();
    EXPECT_FALSE(cover.clock().running());
    const QImage first = grab(cover);
    clock.advance(3000);
    EXPECT_EQ(grab(cover), first) << "a still cover shows t = 0";

    cover.setLook({.cover = ProfileCover::sakura, .height = 80.0, .still = false});
    ASSERT_TRUE(cover.clock().running());
    clock.advance(3000);
    const double phase = cover.clock().value();
    EXPECT_NEAR(phase, 0.25, 0.01);
    EXPECT_NE(grab(cover), first);

    cover.setLook({.cover = ProfileCover::ocean, .height = 80.0});
    EXPECT_TRUE(cover.clock().running());
    EXPECT_EQ(cover.clock().value(), phase) << "no jump back to 0";

    platform::accessibility().overrideReduceMotion(true);
    EXPECT_FALSE(cover.clock().running());
    const QImage frozen = grab(cover);
    clock.advance(5000);
    EXPECT_EQ(grab(cover), frozen) << "reduced motion holds the picture where it is";
    platform::accessibility().overrideReduceMotion(false);
    EXPECT_TRUE(cover.clock().running());
    EXPECT_EQ(cover.clock().value(), phase);
}

TEST_F(DecorViewsTest, StaticBackgroundsArePaintedOncePerSizeAndNeverTick)
{
    PageBackground background(BackgroundKind::stars);
    background.resize(300, 200);
    background.show();
    QApplication::processEvents();
    EXPECT_TRUE(background.clock().running());

    background.setBackground(BackgroundKind::grid);
    EXPECT_FALSE(background.clock().running()) << "stars to grid stops the clock";
    for (int i = 0; i < 3; ++i)
        background.repaint();
    EXPECT_EQ(background.stillPaints(), 1);
    background.resize(320, 200);
    background.repaint();
    EXPECT_EQ(background.stillPaints(), 2) << "a new size paints it again";

    background.setBackground(BackgroundKind::waves);
    EXPECT_TRUE(background.clock().running()) << "waves start it again";
}

TEST_F(DecorViewsTest, AStyledNameKeepsOneGradientAcrossItsLinesAndAPlainOneItsColour)
{
    StyledName plain(NameStyle::plain);
    plain.setText(QStringLiteral("Ann"));
    plain.setColor(QColor(0x11, 0x22, 0x33));
    plain.resize(plain.sizeHint());
    plain.show();
    QApplication::processEvents();
    EXPECT_FALSE(plain.clock().running());
    const QImage flat = grab(plain);
    bool own = false;
    for (int y = 0; y < flat.height(); ++y)
        for (int x = 0; x < flat.width(); ++x) {
            const QRgb c = flat.pixel(x, y);
            if (qAlpha(c) == 255) {
                own = true;
                EXPECT_EQ(c & 0xFFFFFF, 0x112233u);
            }
        }
    EXPECT_TRUE(own);

    // Two lines of different widths: one gradient over the whole box paints
    // a column alike on both lines, where a gradient per line would not.
    StyledName two(NameStyle::rainbow);
    QFont font = two.font();
    font.setPixelSize(20);
    two.setFont(font);
    two.setMaxLines(2);
    two.setText(QStringLiteral("WWWWWWWW MMMM"));
    two.resize(two.sizeHint().width() * 6 / 10, two.heightForWidth(two.sizeHint().width() * 6 / 10));
    two.show();
    QApplication::processEvents();
    EXPECT_TRUE(two.clock().running());
    const QImage picture = grab(two);
    const int lineHeight = picture.height() / 2;
    int compared = 0;
    for (int x = 0; x < picture.width(); ++x) {
        QRgb top = 0;
        QRgb bottom = 0;
        for (int y = 0; y < lineHeight; ++y)
            if (qAlpha(picture.pixel(x, y)) == 255)
                top = picture.pixel(x, y);
        for (int y = lineHeight; y < picture.height(); ++y)
            if (qAlpha(picture.pixel(x, y)) == 255)
                bottom = picture.pixel(x, y);
        if (top && bottom) {
            EXPECT_EQ(top, bottom) << "column " << x;
            ++compared;
        }
    }
    EXPECT_GT(compared, 10);
}

TEST_F(DecorViewsTest, EffectButtonsKeepTheirClicksAndOnlyMovingEffectsTick)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Follow"));
    button->setFixedSize(120, 36);
    auto* effect = new EffectButton(ButtonEffectKind::rim, Qt::red, button);
    column->addWidget(effect);
    window.resize(200, 120);
    window.show();
    QApplication::processEvents();
    EXPECT_FALSE(effect->clock().running()) << "a rim is still";
    effect->setEffect(ButtonEffectKind::glow);
    EXPECT_TRUE(effect->clock().running()) << "rim to glow starts the clock";
    effect->setEffect(ButtonEffectKind::shine);
    EXPECT_TRUE(effect->clock().running());

    QSignalSpy clicks(button, &QPushButton::clicked);
    // Mid-loop the band lies over the button; the click still reaches it.
    clock.advance(1300);
    const QPoint middle = button->mapTo(&window, button->rect().center());
    QWidget* under = window.childAt(middle);
    EXPECT_EQ(under, button);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

// A name sliding on a see-through bar over a list, as in a chat's header:
// its ticks lay the ground kept from the window's whole paints and paint the
// name alone, so nothing under it is painted for them, and what they leave
// on screen is what a whole paint of the window shows.
class StyledNameOverGroundTest : public DecorViewsTest {
protected:
    using Ground = tests::PaintedGround;
    static constexpr QRgb seeThroughEnd = 0x90c07030;

    void SetUp() override
    {
        window = std::make_unique<Ground>();
        window->resize(360, 200);
        window->setFrom(QColor(0x20, 0x30, 0x60), QColor::fromRgba(seeThroughEnd));
        list = new Ground(window.get());
        list->setGeometry(0, 0, 360, 200);
        list->setFrom(QColor(0x10, 0x90, 0x40, 0xa0), QColor::fromRgba(seeThroughEnd));
        bar = new Ground(window.get());
        bar->setGeometry(0, 0, 360, 60);
        bar->setFrom(QColor(0xf0, 0xf0, 0xf0, 0x40), QColor::fromRgba(seeThroughEnd));
        name = headerName(bar, QPoint(60, 10));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->repaint();
        ASSERT_TRUE(name->clock().running());
    }

    void TearDown() override
    {
        window.reset();
        DecorViewsTest::TearDown();
    }

    void tick()
    {
        clock.advance(DecorFrames::frameMs);
        tests::FakeClock::settle();
    }

    // The window as it stands in its backing store.
    QImage onScreen() const { return tests::shownIn(window.get()); }

    // A second moving name in the bar, shown and painted once.
    StyledName* addSecondName()
    {
        auto* other = new StyledName(NameStyle::gold, bar);
        other->setFont(name->font());
        other->setText(QStringLiteral("Carol Mbeki"));
        other->keepGround();
        other->setGeometry(200, 20, other->sizeHint().width(), other->sizeHint().height());
        other->show();
        window->repaint();
        return other;
    }

    std::unique_ptr<Ground> window;
    Ground* list = nullptr;
    Ground* bar = nullptr;
    StyledName* name = nullptr;
};

TEST_F(StyledNameOverGroundTest, ATickPaintsTheNameAloneAndNothingUnderIt)
{
    const int under[] = {window->paints, list->paints, bar->paints};
    QRegion changed;
    for (int i = 0; i < 4; ++i) {
        const QImage before = onScreen();
        tick();
        const QImage after = onScreen();
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (after.pixel(x, y) != before.pixel(x, y))
                    changed += QRect(x, y, 1, 1);
    }
    ASSERT_FALSE(changed.isEmpty()) << "the name slid";
    EXPECT_TRUE(name->geometry().contains(changed.boundingRect()));
    EXPECT_EQ(window->paints, under[0]);
    EXPECT_EQ(list->paints, under[1]);
    EXPECT_EQ(bar->paints, under[2]);
    ASSERT_TRUE(name->ground());
    EXPECT_EQ(name->ground()->keptTicks(), 4);
}

// The name's glyphs are drawn once for where it stands; its ticks and the
// whole paints after only tint them with the gradient of the moment, and
// show the glyphs filled by a pen of that gradient, but for rounding.
TEST_F(StyledNameOverGroundTest, TheGlyphsAreDrawnOnceAndTicksOnlyTintThem)
{
    name->setText(QStringLiteral("Bob Okafor, Ridge"));
    name->resize(name->sizeHint());
    const int before = styledNameGlyphFills();
    window->repaint();
    EXPECT_EQ(styledNameGlyphFills(), before + 1) << "one line, drawn once";
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        tick();
        const QImage ticked = onScreen();
        window->repaint();
        EXPECT_EQ(ticked, onScreen());
    }
    EXPECT_EQ(styledNameGlyphFills(), before + 1) << "the ticks drew no glyph anew";
    EXPECT_EQ(name->ground()->keptTicks(), 5);

    // The whole paint against the glyphs filled by the pen, over the same
    // ground: the window painted with the name hidden.
    const QImage shown = onScreen();
    name->hide();
    window->repaint();
    const QImage bare = onScreen();
    QImage filled = bare;
    name->show();
    {
        QPainter p(&filled);
        p.translate(name->mapTo(window.get(), QPoint()));
        p.setFont(name->font());
        QStaticText laid(name->text());
        laid.setTextFormat(Qt::PlainText);
        laid.prepare(QTransform(), name->font());
        const double top = (name->height() - laid.size().height()) / 2;
        const double width = QFontMetricsF(name->font()).horizontalAdvance(name->text());
        p.setPen(QPen(QBrush(styledNameGradient(NameStyle::rainbow, 0, width, name->clock().value(),
                                                 !skinOf(name).dark)),
                      0));
        p.drawStaticText(QPointF(0, top), laid);
    }
    const auto difference = [](QRgb a, QRgb b) {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                         std::abs(qBlue(a) - qBlue(b))});
    };
    int worst = 0;
    int inked = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            inked += difference(shown.pixel(x, y), bare.pixel(x, y)) > 60;
            worst = std::max(worst, difference(shown.pixel(x, y), filled.pixel(x, y)));
        }
    EXPECT_GT(inked, 100) << "the name is drawn";
    EXPECT_LE(worst, 3) << "but for rounding, the same pixels";
}

// Two moving names in one window tick on the same frame: both are drawn
// over their grounds in one pass into its picture, with no pass of the
// window while nothing waits, showing what a whole paint shows.
TEST_F(StyledNameOverGroundTest, NamesOfOneWindowTickInOnePass)
{
    auto* other = addSecondName();
    // A first tick takes in what the new name's showing left to paint.
    tick();
    window->repaint();
    tests::EventCount syncs(QEvent::UpdateRequest);
    window->installEventFilter(&syncs);
    const int kept[] = {name->ground()->keptTicks(), other->ground()->keptTicks()};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QImage before = onScreen();
        const int synced = syncs.count;
        tick();
        const QImage ticked = onScreen();
        EXPECT_EQ(syncs.count, synced) << "nothing waits: the window is asked for no pass";
        EXPECT_NE(ticked.copy(name->geometry()), before.copy(name->geometry()));
        EXPECT_NE(ticked.copy(other->geometry()), before.copy(other->geometry()));
        window->removeEventFilter(&syncs);
        window->repaint();
        window->installEventFilter(&syncs);
        EXPECT_EQ(ticked, onScreen());
    }
    EXPECT_EQ(name->ground()->keptTicks(), kept[0] + 3);
    EXPECT_EQ(other->ground()->keptTicks(), kept[1] + 3);
}

// A name deleted in the frame its clock asked its tick in (by a listener
// after the clocks) is left out of the frame's pass; the other name still
// ticks over its ground and shows what a whole paint shows.
TEST_F(StyledNameOverGroundTest, ANameDeletedAfterItsTickWasAskedIsLeftOutOfTheFrame)
{
    for (const bool first : {false, true}) {
        SCOPED_TRACE(first ? "the name that asked first" : "the name that asked last");
        auto* other = addSecondName();
        tick();
        window->repaint();
        StyledName* const gone = first ? name : other;
        StyledName* const left = first ? other : name;
        const int kept = left->ground()->keptTicks();
        const auto listener = QObject::connect(&decorFrames(), &DecorFrames::frame, [gone] { delete gone; });
        const QImage before = onScreen();
        tick();
        QObject::disconnect(listener);
        EXPECT_EQ(left->ground()->keptTicks(), kept + 1);
        const QImage ticked = onScreen();
        EXPECT_NE(ticked.copy(left->geometry()), before.copy(left->geometry())) << "the name left slid";
        window->repaint();
        tick();
        EXPECT_EQ(left->ground()->keptTicks(), kept + 2);
        const QImage next = onScreen();
        window->repaint();
        EXPECT_EQ(next, onScreen());
        name = left;
    }
}

// What a frame's ticks drew is shown once every listener has heard the
// frame, whatever the order they joined in: a listener after the name's
// tick sees nothing shown yet, whatever it does to the window. A window
// still shown then has the name's spot shown; one hidden or gone is left.
TEST_F(StyledNameOverGroundTest, TheSpotsAreShownAfterEveryListenerOfTheFrame)
{
    struct Step {
        const char* what;
        std::function<void()> between;  // in a listener after the name's tick
        int flushes;                    // at the frame's end
    };
    const std::vector<Step> steps{
        {"nothing", [] {}, 1},
        {"a pass of Qt's over the window",
         [&] {
             list->setFrom(QColor(0x90, 0x10, 0x70, 0xc0), QColor::fromRgba(seeThroughEnd));
             window->repaint();
         },
         1},
        {"the window resized", [&] { window->resize(320, 180); }, 1},
        {"the window hidden", [&] { window->hide(); }, 0},
        {"the window closed", [&] { window.reset(); }, 0},
    };
    // The name's own tick has joined the frame before the listener below.
    tick();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = drawnSpotFlushes();
        const int kept = name->ground()->keptTicks();
        int seen = -1;
        int keptThen = -1;
        const auto listener = QObject::connect(&decorFrames(), &DecorFrames::framed, [&] {
            seen = drawnSpotFlushes();
            keptThen = name->ground()->keptTicks();
            step.between();
        });
        const QRect spot = name->geometry();
        tick();
        QObject::disconnect(listener);
        EXPECT_EQ(keptThen, kept + 1) << "the name ticked before the listener";
        EXPECT_EQ(seen, before) << "nothing was shown before the frame's end";
        EXPECT_EQ(drawnSpotFlushes(), before + step.flushes);
        if (step.flushes > 0)
            EXPECT_TRUE((QRegion(spot) - lastFlushedSpots()).isEmpty());
        if (!window)
            break;
        if (!window->isVisible()) {
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        window->repaint();
        tick();
        const QImage ticked = onScreen();
        window->repaint();
        EXPECT_EQ(ticked, onScreen()) << "the ticks after it show what a whole paint shows";
    }
}

TEST_F(StyledNameOverGroundTest, ATickShowsWhatAWholePaintOfTheWindowShows)
{
    struct Step {
        const char* what;
        std::function<void()> change;
        bool overGround;  // the ticks after it lay the kept ground
    };
    const std::vector<Step> steps{
        {"nothing", [] {}, true},
        {"the list under the bar changes",
         [&] {
             list->setFrom(QColor(0x90, 0x10, 0x70, 0xc0), QColor::fromRgba(seeThroughEnd));
             list->update();
         },
         true},
        {"the name moves along the bar", [&] { name->move(name->x() + 13, name->y() + 1); }, true},
        {"a widget comes over the name",
         [&] {
             auto* over = new Ground(window.get());
             over->setFrom(QColor(0xd0, 0x10, 0x10, 0x80), QColor::fromRgba(seeThroughEnd));
             over->setGeometry(name->x() + 10, name->y() - 2, 20, name->height() + 4);
             over->show();
         },
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const int listPaints = list->paints;
            tick();
            // The first tick after a change may find the ground unknown.
            if (step.overGround && i > 0)
                EXPECT_EQ(list->paints, listPaints);
            const QImage ticked = onScreen();
            window->repaint();
            EXPECT_EQ(ticked, onScreen());
        }
    }
}

}  // namespace
}  // namespace kestu
