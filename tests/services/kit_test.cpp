/*
 * Drives the themed controls with synthetic mouse, key, focus and hover events and checks both
 * their state and the pixels a window shows. The fixture sets animation times to zero and installs
 * a matte light skin before it builds a white window; tests place controls in it, grab an image
 * and compare single points with the skin's colours. The skin, settings, picture store and look
 * cache are shared by the whole process, so tests that change them beyond what the fixture resets
 * put them back. Glass tests add their own clean-up on top, and a few plain tests check labels,
 * initials and colours without a window.
 */
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>

#include <gtest/gtest.h>

#include <QtCore/QAbstractAnimation>
#include <QtCore/QPointer>
#include <QtGui/QEnterEvent>
#include <QtGui/QPainter>
#include <QtGui/QPicture>
#include <QtGui/QScreen>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "tests/support/qt_print.h"
#include "tests/support/stepped_animations.h"

#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/theme/theme_effects.h"
#include "app/widgets/controls.h"
#include "app/widgets/glass.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/skeuomorphic.h"
#include "app/widgets/themed_dropdown.h"
#include "platform/accessibility.h"

namespace kestu {
namespace {

using tests::SteppedAnimations;

// Builds the shared, immutable skin that the notifier takes. The skin is matte unless the caller
// passes false, which matters to tests on caption ink and glass, as both depend on it.
std::shared_ptr<const KestuSkin> skin(const ThemeSpec& spec, bool matte = true)
{
    return std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec, false, matte));
}

// Controls shown in a window with a plain white background, drawn through the
// window's backing store as a user would see them.
class KitTest : public ::testing::Test {
protected:
    // With durations of zero a control reaches its final look as soon as an event is handled, so
    // tests may read it without waiting. These are static settings, not per control; a test that
    // needs real animation sets its own duration and returns it to zero.
    void SetUp() override
    {
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        Pressable::setAnimationDuration(0);
        GlossyAvatar::setLightDuration(0);
        skinNotifier().setTransitionDuration(0);
        skinNotifier().setValue(skin(KestuSkin::lightSpec()));
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        QPalette white;
        white.setColor(QPalette::Window, Qt::white);
        window->setPalette(white);
    }

    // The window goes first and takes the controls placed in it along, so they are gone before the
    // skin changes. The long press time is restored here because a test shortens it.
    void TearDown() override
    {
        window.reset();
        skinNotifier().setValue(skin(KestuSkin::darkSpec()));
        Pressable::setLongPressTimeout(500);
    }

    // Hands the control over to the window, which then owns it; a test that deletes it earlier is
    // fine, as Qt takes a deleted child off its parent. The show() must follow setParent, which
    // hides the widget. Geometry is in window coordinates, and a later control lies over an
    // earlier one at the same place.
    template <class W>
    W* place(W* w, QRect geometry)
    {
        w->setParent(window.get());
        w->setGeometry(geometry);
        w->show();
        return w;
    }

    // The first call sizes and shows the window, so controls placed before it become visible here
    // and not in place(). Pending events are handled before the repaint, so that layout and skin
    // changes are in the picture. The image is grabbed from the screen, not rendered from the
    // widget, and therefore includes graphics effects and whatever overlaps.
    QImage shot()
    {
        if (!window->isVisible()) {
            window->resize(700, 400);
            window->show();
        }
        QApplication::processEvents();
        window->repaint();
        return window->screen()->grabWindow(window->winId()).toImage();
    }

    // Repaints and grabs the whole window for one point. Use shot() once where several points must
    // come from the same moment.
    QColor pixel(QPoint at) { return shot().pixelColor(at); }

    std::unique_ptr<QWidget> window;
};

// Compares red, green and blue one by one, each within the tolerance; alpha is left out. The label
// tells which sample failed when a test checks many.
void expectNear(const QColor& actual, const QColor& expected, int tolerance, const char* what)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << what;
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << what;
}

TEST_F(KitTest, ControlsPaintAtSeveralSizes)
{
    const KestuSkin& s = skinNotifier().value();
    for (int width : {60, 180, 420}) {
        SCOPED_TRACE(width);
        auto* primary = place(new GlossyButton(
                                  "Continue", [] {}, true),
                              QRect(10, 10, width, 50));
        auto* panel = place(new PanelButton("Later", [] {}), QRect(10, 80, width, 50));
        auto* field = place(new InsetField({.hint = "Hint"}), QRect(10, 150, width, 56));
        const QImage image = shot();
        // A flat button on a matte skin is filled with the accent; the panel
        // button with the panel gradient; the field well with the inset colour.
        expectNear(image.pixelColor(14, 35), s.accent, 2, "primary fill");
        expectNear(image.pixelColor(14, 105), s.panel, 4, "panel fill");
        // The sample sits 6 px inside the right edge and so moves with the width: x is 64 for a
        // field of 60 and 424 for one of 420.
        expectNear(image.pixelColor(10 + width - 6, 175), s.inset, 4, "field well");
        // The next width places its controls at the same origin. Left in place, the old ones would
        // still lie there and could be sampled where the new ones fail to paint.
        delete primary;
        delete panel;
        delete field;
    }
    for (double size : {18.0, 44.0, 108.0}) {
        auto* avatar = place(new GlossyAvatar("Anna Petrova", size, 0, true), QRect(300, 10, 120, 120));
        const QImage image = shot();
        // Half the size down is the disc's widest row, so 2 px in from the left already lies on
        // it. For 44 the point is (302, 32); the widget itself stays 120 px square.
        const QColor centreLeft = image.pixelColor(300 + 2, 10 + int(size / 2));
        EXPECT_NE(centreLeft, QColor(Qt::white)) << "avatar " << size << " is drawn";
        delete avatar;
    }
    auto* circle = place(new GlossyCircleButton(Icons::send, [] {}), QRect(500, 10, 44, 44));
    EXPECT_EQ(circle->size(), QSize(44, 44));
    // 7 px inside the left edge at half height: 10 + 22 = 32.
    expectNear(pixel(QPoint(503 + 4, 32)), s.accent, 3, "circle fill");
}

TEST_F(KitTest, PressShrinksAndDarkensThenTaps)
{
    int taps = 0;
    auto* button = place(new GlossyButton(
                             "Go", [&] { ++taps; }, true),
                         QRect(20, 20, 200, 50));
    // Taken near the left edge but compared below with a point in the middle. That works because
    // the matte fill is flat, so both points have the same colour at rest.
    const QColor rest = pixel(QPoint(24, 45));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(100, 25));
    EXPECT_TRUE(button->isPressed());
    // 0.97 of 200 px is 194, so the left edge moves from 20 to 23 and the point at x = 21 below
    // must show the white window.
    EXPECT_DOUBLE_EQ(button->paintedScale(), 0.97);
    EXPECT_EQ(button->paintedVeil(), withOpacity(Qt::black, 0.1));
    // Shrunk: the left edge pulls in and shows the background; the middle darkens.
    EXPECT_GT(pixel(QPoint(21, 45)).lightness(), 200);
    EXPECT_LT(pixel(QPoint(120, 30)).lightness(), rest.lightness());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(100, 25));
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(taps, 1);
    EXPECT_DOUBLE_EQ(button->paintedScale(), 1.0);

    // Dragged off before release: no tap.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(100, 25));
    // The position is in the button's own coordinates, and (400, 200) lies outside its 200 by 50
    // box. The event reports the left button as still held, which is what makes it a drag and not
    // a hover.
    QMouseEvent away(QEvent::MouseMove, QPointF(400, 200), button->mapToGlobal(QPointF(400, 200)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &away);
    EXPECT_FALSE(button->isPressed());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(400, 200));
    EXPECT_EQ(taps, 1);
}

// A callback may delete the control it belongs to (a close mark removing its
// own banner): the control touches nothing of itself after it. Under
// AddressSanitizer a write after the callback fails this test.
TEST_F(KitTest, ACallbackMayDeleteItsOwnControl)
{
    // longPress picks which of the two callbacks the case installs, and act is the input that must
    // fire it. The secondary click belongs to the long press callback, so that case sets it and
    // leaves the tap unset.
    struct Case {
        const char* name;
        bool longPress;
        std::function<void(Pressable*)> act;
    };
    const std::vector<Case> cases = {
        {"tap", false, [](Pressable* p) { QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(10, 10)); }},
        {"secondary click", true, [](Pressable* p) { QTest::mouseClick(p, Qt::RightButton, {}, QPoint(10, 10)); }},
        {"Enter", false, [](Pressable* p) { QTest::keyClick(p, Qt::Key_Return); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // QPointer turns null once the widget is destroyed, which lets the last check see the
        // deletion without touching freed memory. The window is still the parent, but Qt removes a
        // deleted child from it, so nothing is deleted twice.
        QPointer<Pressable> target = place(new Pressable, QRect(20, 20, 100, 40));
        int calls = 0;
        auto goAway = [&] {
            ++calls;
            delete target.data();
        };
        if (c.longPress)
            target->setOnLongPress(goAway);
        else
            target->setOnTap(goAway);
        c.act(target);
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(target);
    }
}

// A tappable row at rest holding an avatar with a shadow of its own: the row
// steps its look aside, so the avatar is drawn on the first pass and Qt has
// nothing to refuse; pressed, the row's look comes back.
TEST_F(KitTest, APressableAtRestHoldsAChildWithItsOwnEffect)
{
    // The message handler is a plain function pointer, so its lambda can't capture; a static list
    // is reachable without that. Being static, it also outlives the test body and must be emptied
    // for a repeated run.
    static QStringList painterWarnings;
    painterWarnings.clear();
    // While this handler is installed, messages that don't start with "QPainter::" are dropped.
    // The previous handler goes back before the list is checked.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (m.startsWith(QLatin1String("QPainter::")))
            painterWarnings << m;
    });
    auto* row = place(new Pressable, QRect(20, 20, 300, 80));
    row->setOnTap([] {});
    auto* avatar = new GlossyAvatar("Anna Petrova", 56, 0, false, {}, row);
    avatar->move(12, 12);
    avatar->show();
    const QImage rest = shot();
    // The effect object still exists and is merely disabled. Deleting it would make this line
    // dereference null, so the row must keep it while its look steps aside.
    EXPECT_FALSE(row->graphicsEffect()->isEnabled());
    // The avatar's own circle is drawn (its middle is not the white page).
    EXPECT_LT(rest.pixelColor(20 + 12 + 28, 20 + 12 + 28).lightness(), 240);

    // Pressed, the row still leaves the avatar to its own effect: an effect
    // around it would open a second painter on the window for the avatar's.
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(200, 40));
    EXPECT_TRUE(row->isPressed());
    EXPECT_FALSE(row->graphicsEffect()->isEnabled());
    shot();
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(200, 40));
    // The Leave is sent by hand so that the row ends neither pressed nor hovered, and the check
    // after it covers the way back to rest.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    shot();
    EXPECT_FALSE(row->graphicsEffect()->isEnabled());

    // A tappable inside a tappable, the pointer over both: the outer look
    // steps aside once the inner one's is on, and comes back after it.
    auto* outer = place(new Pressable, QRect(20, 200, 300, 80));
    outer->setOnTap([] {});
    auto* inner = new Pressable(outer);
    inner->setOnTap([] {});
    inner->setGeometry(10, 10, 60, 60);
    inner->show();
    shot();
    const QPointF at(20, 20);
    QEnterEvent enterOuter(at, at, outer->mapToGlobal(at));
    QApplication::sendEvent(outer, &enterOuter);
    EXPECT_TRUE(outer->graphicsEffect()->isEnabled());
    // The same local point (20, 20) is used for both, mapped to the screen through each widget.
    // The outer one gets no Leave in between, just as Qt keeps a parent entered while the pointer
    // is over its child, so both are hovered at once.
    QEnterEvent enterInner(at, at, inner->mapToGlobal(at));
    QApplication::sendEvent(inner, &enterInner);
    EXPECT_TRUE(inner->graphicsEffect()->isEnabled());
    EXPECT_FALSE(outer->graphicsEffect()->isEnabled());
    shot();
    inner->repaint();
    QEvent leaveInner(QEvent::Leave);
    QApplication::sendEvent(inner, &leaveInner);
    EXPECT_TRUE(outer->graphicsEffect()->isEnabled());
    shot();
    // Restored ahead of the check, so a failure message or a later test meets the usual handler.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(painterWarnings.isEmpty()) << painterWarnings.join('\n').toStdString();

    // A button whose look is its shadow keeps its effect at rest.
    auto* button = place(new GlossyButton("Go", [] {}, true), QRect(20, 120, 200, 50));
    shot();
    EXPECT_TRUE(button->graphicsEffect()->isEnabled());
}

TEST_F(KitTest, HoverBrightensAndPressWinsOverHover)
{
    auto* button = place(new PanelButton("Hover", [] {}), QRect(20, 20, 200, 50));
    shot();
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), button->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->isHovered());
    // Hover lays 8 % white over the control. The press below replaces this with 10 % black instead
    // of adding to it, so the veil has one colour at a time.
    EXPECT_EQ(button->veilColor(), withOpacity(Qt::white, 0.08));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(button->veilColor(), withOpacity(Qt::black, 0.1));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(10, 10));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->isHovered());
    EXPECT_EQ(button->veilColor().alpha(), 0);
}

TEST_F(KitTest, FocusRingOnlyForKeyboardAndActivationKeysTap)
{
    int taps = 0;
    auto* button = place(new PanelButton("Focus", [&] { ++taps; }), QRect(20, 20, 200, 50));
    shot();
    // Keyboard focus is settled within the active window, so without this the button might not get
    // a focus event and no ring could be seen.
    window->activateWindow();
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
    button->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(button->isFocusShown());
    // setFocus does nothing on a widget that already has the focus, so the new reason would go
    // unnoticed. Clearing first makes the Tab reason arrive as a fresh focus event.
    button->clearFocus();
    button->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(button->isFocusShown());
    // The ring is drawn in the accent tone along the edge.
    expectNear(pixel(QPoint(120, 21)), skinNotifier().value().accentText, 40, "focus ring");
    // Return, Enter on the keypad and Space each tap once, giving 3; the letter after them must
    // leave the count there.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        QTest::keyClick(button, key);
    EXPECT_EQ(taps, 3);
    QTest::keyClick(button, Qt::Key_A);
    EXPECT_EQ(taps, 3);
}

// An icon that points along the reading direction is mirrored in right to
// left; one that does not is drawn the same either way.
TEST_F(KitTest, IconsThatPointAlongTheReadingDirectionMirrorInRightToLeft)
{
    // mirrors says whether the picture drawn right to left should match the flipped one or the
    // unflipped one.
    const struct {
        const char* name;
        Icon icon;
        bool mirrors;
    } cases[] = {
        {"back arrow", Icons::arrowBack, true},   {"back chevron", Icons::chevronLeft, true},
        {"on chevron", Icons::chevronRight, true}, {"send", Icons::send, true},
        {"check", Icons::check, false},            {"translate", Icons::translate, false},
    };
    // Each icon drawn by a button in either direction, as the window shows it.
    const auto drawn = [this](Icon icon, Qt::LayoutDirection direction) {
        auto* button = place(new IconButton(icon, 40, nullptr), QRect(20, 20, 40, 40));
        button->setLayoutDirection(direction);
        // Cropped to the button so that the untouched white around it doesn't dilute the mean
        // difference computed below.
        const QImage picture = shot().copy(QRect(20, 20, 40, 40));
        // Removed before returning, since the next call places its button in the same square and
        // the old glyph would otherwise remain under the new one.
        delete button;
        return picture;
    };
    // How far two pictures differ: the mean difference of their grey values.
    const auto distance = [](const QImage& a, const QImage& b) {
        // Grey values run from 0 to 255, so the result does too. On a 40 by 40 picture, 1600
        // pixels, a mean of 2 stands for 3200 grey steps in total.
        double sum = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x)
                sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
        }
        return sum / (a.width() * a.height());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage ltr = drawn(c.icon, Qt::LeftToRight);
        const QImage rtl = drawn(c.icon, Qt::RightToLeft);
        const QImage flipped = ltr.mirrored(true, false);
        // Guards the comparison: for a symmetric glyph the flipped picture equals the plain one,
        // and the checks below would pass whether or not the button mirrors.
        ASSERT_GT(distance(ltr, flipped), 2.0) << "the glyph is not symmetric, so mirroring shows";
        if (c.mirrors) {
            EXPECT_LT(distance(rtl, flipped), 1.0);
        } else {
            // Nearly exact, under 16 grey steps over 1600 pixels, as the same drawing is expected.
            // The mirrored case above gets a looser limit of 1, still below the 2 that tells a
            // glyph from its flip.
            EXPECT_LT(distance(rtl, ltr), 0.01);
        }
    }
}

TEST_F(KitTest, AMouseClickAnywhereTakesTheKeyboardRingAway)
{
    auto* ringed = place(new PanelButton("Keyboard", [] {}), QRect(20, 20, 200, 50));
    int taps = 0;
    auto* other = place(new PanelButton("Mouse", [&] { ++taps; }), QRect(20, 100, 200, 50));
    shot();
    window->activateWindow();
    // Makes the window active at once within the application; activateWindow alone asks the window
    // system, which may answer later or not at all.
    QApplication::setActiveWindow(window.get());
    ringed->clearFocus();
    ringed->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ringed->isFocusShown());

    // A click on another control, which takes no focus from a click: the
    // ring must not stay behind on the first one.
    QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(100, 25));
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(ringed->isFocusShown());
    EXPECT_FALSE(other->isFocusShown());

    // A click on the ringed control itself leaves no ring either; Tab brings it back.
    ringed->clearFocus();
    ringed->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ringed->isFocusShown());
    QTest::mouseClick(ringed, Qt::LeftButton, {}, QPoint(100, 25));
    EXPECT_FALSE(ringed->isFocusShown());
    // Clearing first is needed here as well, or the Tab reason could be lost on a control that
    // kept its focus.
    ringed->clearFocus();
    ringed->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(ringed->isFocusShown());
}

// A layer hidden while a field of it has the keyboard: Qt hands the focus to
// the next control as a Tab would, but no key was pressed, so no ring shows;
// the Tab pressed after it rings the control it reaches.
TEST_F(KitTest, FocusPassedOnByAHiddenLayerShowsNoRing)
{
    auto* layer = place(new QWidget, QRect(0, 0, 300, 60));
    auto* field = new QLineEdit(layer);
    field->setGeometry(10, 10, 200, 30);
    field->show();
    auto* next = place(new PanelButton("Next", [] {}), QRect(20, 100, 200, 50));
    auto* after = place(new PanelButton("After", [] {}), QRect(20, 160, 200, 50));
    shot();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    field->setFocus(Qt::MouseFocusReason);
    // The case rests on the field really having the focus; without it, hiding the layer would pass
    // nothing on and the test would prove nothing.
    ASSERT_EQ(QApplication::focusWidget(), field);
    layer->hide();
    // Either button is accepted, since which one comes next is Qt's choice. What counts is that
    // one of them has the focus and neither shows it.
    ASSERT_TRUE(next->hasFocus() || after->hasFocus()) << "Qt passed the focus on";
    EXPECT_FALSE(next->isFocusShown());
    EXPECT_FALSE(after->isFocusShown());
    // Sent to whichever widget has the focus now, because the step before does not fix which one
    // that is.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto* reached = qobject_cast<Pressable*>(QApplication::focusWidget());
    ASSERT_NE(reached, nullptr);
    EXPECT_TRUE(reached->isFocusShown()) << "a Tab pressed rings it";
}

TEST_F(KitTest, AQuickTapOrPassEndsDrawnAtRest)
{
    // in starts a look and out ends it. The two are kept apart so that a chosen amount of
    // animation time can pass between them.
    struct Case {
        const char* name;
        std::function<void(Pressable*)> in;
        std::function<void(Pressable*)> out;
    };
    const std::vector<Case> cases = {
        {"tap", [](Pressable* p) { QTest::mousePress(p, Qt::LeftButton, {}, QPoint(10, 10)); },
         [](Pressable* p) { QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(10, 10)); }},
        {"pass",
         [](Pressable* p) {
             QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(30, 30));
             QCoreApplication::sendEvent(p, &enter);
         },
         [](Pressable* p) {
             QEvent leave(QEvent::Leave);
             QCoreApplication::sendEvent(p, &leave);
         }},
    };
    // With 0 ms the way back starts before the first frame has run; with 3 ms it starts 3/90 of
    // the way in. Both catch an animation that is turned round before it has got anywhere and then
    // stays at a wrong end.
    for (const int gapMs : {0, 3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " with a gap of " + std::to_string(gapMs) + " ms");
            // Moves animations on by the given milliseconds, so the outcome doesn't depend on how
            // fast the machine draws.
            SteppedAnimations frames;
            Pressable::setAnimationDuration(90);
            auto* target = place(new Pressable, QRect(20, 20, 100, 40));
            target->setOnTap([] {});
            c.in(target);
            frames.step(gapMs);
            c.out(target);
            EXPECT_FALSE(target->isPressed());
            EXPECT_FALSE(target->isHovered());
            // 20 frames of 16 ms are 320 ms, more than 90 ms in and 90 ms out together, so a look
            // that is still off at the end is stuck and not merely late.
            for (int frame = 0; frame < 20; ++frame)
                frames.step(16);
            EXPECT_DOUBLE_EQ(target->paintedScale(), 1.0);
            EXPECT_EQ(target->paintedVeil().alpha(), 0);
            delete target;
            // The duration is shared by the Pressable controls, and the fixture's zero must hold
            // again for the next round.
            Pressable::setAnimationDuration(0);
        }
    }
}

TEST_F(KitTest, LongPressOnlyTarget)
{
    // Short enough to wait for. TearDown puts the usual 500 ms back even when a check below ends
    // the test early.
    Pressable::setLongPressTimeout(20);
    int longPresses = 0;
    auto* target = place(new Pressable, QRect(20, 20, 100, 40));
    target->setOnLongPress([&] { ++longPresses; });
    EXPECT_TRUE(target->isActive());
    EXPECT_EQ(target->focusPolicy(), Qt::TabFocus);

    // The release follows the press at once, well inside the 20 ms, so the press timer has no
    // chance to fire. A plain click thus counts as neither a tap nor a long press here.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(target->isPressed()) << "no shrink without a tap action";
    EXPECT_EQ(longPresses, 0);

    QTest::mouseClick(target, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(longPresses, 1);

    QTest::mousePress(target, Qt::LeftButton, {}, QPoint(10, 10));
    // Waits for the count rather than a fixed time: a slow machine may take up to a second, and a
    // quick one goes on at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return longPresses == 2; }, 1000));
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(10, 10));
    // The release after a long press has fired must not count a second time.
    EXPECT_EQ(longPresses, 2);

    target->setFocus(Qt::TabFocusReason);
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_EQ(longPresses, 2) << "the activation keys only tap";
}

TEST_F(KitTest, WithoutCallbacksControlsFadeAndLetEverythingThrough)
{
    int below = 0;
    // Placed first and in the same rectangle, so it lies entirely under the button. A click that
    // reached the button would leave its count at zero.
    auto* under = place(new Pressable, QRect(20, 20, 200, 50));
    under->setOnTap([&] { ++below; });
    auto* button = place(new GlossyButton("Off", {}, true), QRect(20, 20, 200, 50));
    EXPECT_FALSE(button->isActive());
    EXPECT_TRUE(button->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    auto* round = place(new GlossyCircleButton(Icons::mic, {}, {}, 44, true), QRect(300, 20, 44, 44));
    // 40 % of the solid fill over white.
    expectNear(pixel(QPoint(305, 42)), over(withOpacity(skinNotifier().value().primaryButton(), 0.4), Qt::white), 3,
               "faded");
    EXPECT_FALSE(round->isActive());
    shot();
    // childAt skips widgets that are transparent to the mouse, so it answers as real pointer
    // delivery would. Sending a click straight to the button would go round that.
    QWidget* hit = window->childAt(QPoint(120, 45));
    EXPECT_EQ(hit, under) << "the pointer reaches what lies under the disabled button";
    QTest::mouseClick(hit, Qt::LeftButton, {}, QPoint(100, 25));
    EXPECT_EQ(below, 1);
    // Sent to the button directly, past the transparency, to show that the control itself also
    // refuses hover when it has no callback.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(button, &enter);
    EXPECT_FALSE(button->isHovered());
}

TEST_F(KitTest, CircleVeilIgnoresTheRadius)
{
    auto* target = place(new Pressable, QRect(20, 20, 60, 60));
    target->setOnTap([] {});
    // Both shapes are set on purpose. At scale 0.97 the box starts at 20.9, so a corner of radius
    // 4 would still cover the pixel at (23, 23), about 2 px from the corner's centre. A circle of
    // radius 29.1 leaves it out, as it lies some 37 px from the middle.
    target->setBorderRadius(4);
    target->setCircle(true);
    QTest::mousePress(target, Qt::LeftButton, {}, QPoint(30, 30));
    const QImage image = shot();
    // Scaled by 0.97 about the centre: the corner stays white, the middle is veiled.
    EXPECT_EQ(image.pixelColor(23, 23), QColor(Qt::white));
    EXPECT_LT(image.pixelColor(50, 50).lightness(), 255);
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(30, 30));
}

TEST_F(KitTest, PressLookFollowsAnyPointerOnItsChild)
{
    auto* inner = new QPushButton("child");
    auto* look = place(new PressLook(inner), QRect(20, 20, 120, 40));
    shot();
    // The events go to the inner button and never to the wrapper, so the wrapper has to learn of
    // the press by watching its child.
    QTest::mousePress(inner, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(look->isPressed());
    QTest::mouseRelease(inner, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(look->isPressed());
    // Added under the button after the wrapper was built, two levels below it. It is found only if
    // the wrapper also follows children as they are added.
    auto* label = new QLabel("late", inner);
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(look->isPressed()) << "children added later are watched too";
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(1, 1));
}

TEST_F(KitTest, GlossyCaptionShadowFollowsOnPrimary)
{
    // Glossy skins: a shadow under the caption unless the caption on the
    // accent is dark.
    auto glossy = [](Argb accent) {
        // Starts from the dark spec and changes just the base and the accent, so the difference
        // between the two cases below comes from the accent alone.
        return std::make_shared<const KestuSkin>(
            KestuSkin::fromSpec(KestuSkin::darkSpec().copyWith({.base = ThemeBase::glossy, .accent = accent})));
    };
    auto* button = place(new GlossyButton(
                             "Go", [] {}, true),
                         QRect(20, 20, 200, 50));
    // A pale accent: the caption is black at alpha 0xDD, and a dark shadow under dark letters
    // would blur them, so there is none. The deeper accent below takes white letters with one
    // shadow at alpha 0x88.
    skinNotifier().setValue(glossy(0xFFFACC15u));
    EXPECT_EQ(button->captionColor(), QColor::fromRgba(0xDD000000u));
    EXPECT_TRUE(button->captionShadows().isEmpty());
    skinNotifier().setValue(glossy(0xFF3B82F6u));
    EXPECT_EQ(button->captionColor(), QColor(Qt::white));
    ASSERT_EQ(button->captionShadows().size(), 1);
    EXPECT_EQ(button->captionShadows().first().color, QColor::fromRgba(0x88000000u));
    // Its caption does not stand on the accent, so it has the shadow whatever the accent is.
    auto* secondary = place(new GlossyButton(
                                "No", [] {}, false),
                            QRect(20, 80, 200, 50));
    EXPECT_EQ(secondary->captionShadows().size(), 1);
    shot();
}

TEST_F(KitTest, TypedTextLinesUpByItsOwnDirection)
{
    // window is the direction inherited from around the field, text what is typed, and line the
    // direction the editor must then take. The mixed case shows that the first strong letter
    // decides: Arabic followed by Latin runs right to left even in a left to right window.
    const struct {
        Qt::LayoutDirection window;
        const char* text;
        Qt::LayoutDirection line;
    } cases[] = {
        {Qt::RightToLeft, "", Qt::RightToLeft},
        {Qt::RightToLeft, "anna@example.org", Qt::LeftToRight},
        {Qt::RightToLeft, "مرحبا", Qt::RightToLeft},
        {Qt::LeftToRight, "مرحبا anna", Qt::RightToLeft},
        {Qt::LeftToRight, "anna", Qt::LeftToRight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Set before the field is made, so that the field is born into this direction and has none
        // of its own yet.
        window->setLayoutDirection(c.window);
        auto* field = place(new InsetField(InsetField::Options{.hint = QStringLiteral("hint")}), QRect(20, 20, 300, 56));
        field->lineEdit()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(field->lineEdit()->layoutDirection(), c.line);
        // Emptied again, it follows the window.
        field->lineEdit()->clear();
        EXPECT_EQ(field->lineEdit()->layoutDirection(), c.window);
        delete field;
    }
    // A password's dots keep the window's direction.
    window->setLayoutDirection(Qt::RightToLeft);
    // The text is Latin and would turn a plain field left to right, as the address above does.
    // Staying right to left means the direction gives away nothing about the hidden text.
    auto* secret = place(new InsetField(InsetField::Options{.obscure = true}), QRect(20, 20, 300, 56));
    secret->lineEdit()->setText(QStringLiteral("secret"));
    EXPECT_EQ(secret->lineEdit()->layoutDirection(), Qt::RightToLeft);
}

// How far a colour lies from white, summed over its channels.
int offWhite(const QColor& c) { return (255 - c.red()) + (255 - c.green()) + (255 - c.blue()); }

TEST_F(KitTest, ASwitchedOffGlossyButtonDimsLosesItsGlowAndTakesNoPressOnEverySkin)
{
    int taps = 0;
    // The second button has the same size 160 px lower, which lets one offset carry a sample point
    // from the first to the second.
    const QRect box(40, 40, 220, 50);
    auto* primary = place(new GlossyButton("Next", [&] { ++taps; }, true), box);
    auto* secondary = place(new GlossyButton("Later", [&] { ++taps; }, false), QRect(40, 200, 220, 50));
    const auto glossy = std::make_shared<const KestuSkin>(
        KestuSkin::fromSpec(KestuSkin::darkSpec().copyWith({.base = ThemeBase::glossy})));
    const struct {
        const char* name;
        std::shared_ptr<const KestuSkin> skin;
    } skins[] = {
        {"light", skin(KestuSkin::lightSpec())},
        {"dark", skin(KestuSkin::darkSpec())},
        {"glossy", glossy},
        {"ocean", skin(KestuSkin::ocean())},
    };
    // Off from the start; each skin comes while the buttons are off.
    primary->setEnabled(false);
    secondary->setEnabled(false);
    // Works out as (46, 72), near the left edge and below the middle, clear of the centred
    // caption. The point under the button is (149, 94), 5 px past its last row, where a glow or
    // shadow would show.
    const QPoint fill(box.left() + 6, box.center().y() + 8);
    const QPoint below(box.center().x(), box.bottom() + 5);
    for (const auto& c : skins) {
        SCOPED_TRACE(c.name);
        // The skin comes in while the buttons are off, so the dimmed look has to be rebuilt for
        // it. A look kept from the previous skin fails the comparison with the lit image taken
        // next.
        skinNotifier().setValue(c.skin);
        const QImage off = shot();
        EXPECT_TRUE(primary->isDimmed());
        EXPECT_NE(primary->cursor().shape(), Qt::PointingHandCursor) << "no hand over a button that is off";
        primary->setEnabled(true);
        secondary->setEnabled(true);
        const QImage on = shot();
        EXPECT_FALSE(primary->isDimmed());
        EXPECT_EQ(primary->cursor().shape(), Qt::PointingHandCursor);
        for (const QPoint at : {fill, fill + QPoint(0, 160)}) {
            // The dimmed colour is derived from the lit one: a channel of 0 becomes 0.4 * 0 + 0.6
            // * 255 = 153. Comparing the two images avoids having to know how each skin fills its
            // buttons.
            expectNear(off.pixelColor(at), over(withOpacity(on.pixelColor(at), 0.4), Qt::white), 4,
                       "off: the fill at 40 % over what lies under it");
        }
        EXPECT_GT(offWhite(on.pixelColor(below)), 6) << "on: a glow or a shadow under the button";
        EXPECT_LE(offWhite(off.pixelColor(below)), 3) << "off: nothing around the button";
        // Off again before the next skin arrives, so each round starts from the same state.
        primary->setEnabled(false);
        secondary->setEnabled(false);
    }
    // Clicks and keys do nothing while it is off.
    QTest::mouseClick(primary, Qt::LeftButton, {}, QPoint(100, 25));
    QTest::keyClick(primary, Qt::Key_Return);
    EXPECT_EQ(taps, 0);

    // Switched off mid-press: the press look goes and the release taps nothing.
    primary->setEnabled(true);
    QTest::mousePress(primary, Qt::LeftButton, {}, QPoint(100, 25));
    ASSERT_TRUE(primary->isPressed());
    // Disabling has to end the press by itself, as a disabled widget is sent no release.
    primary->setEnabled(false);
    EXPECT_FALSE(primary->isPressed());
    EXPECT_DOUBLE_EQ(primary->paintedScale(), 1.0);
    EXPECT_EQ(primary->paintedVeil().alpha(), 0);
    // Enabled again before the release so that the release reaches the button. It finds no press
    // under way and must not tap.
    primary->setEnabled(true);
    QTest::mouseRelease(primary, Qt::LeftButton, {}, QPoint(100, 25));
    EXPECT_EQ(taps, 0);
    QTest::mouseClick(primary, Qt::LeftButton, {}, QPoint(100, 25));
    EXPECT_EQ(taps, 1) << "back on, it taps again";

    // A disabled parent switches its buttons off the same way.
    auto* holder = place(new QWidget, QRect(300, 40, 220, 50));
    // The button's own enabled state is not touched; it goes off through its parent. Qt tells the
    // children of such a change, and the look has to follow that as it follows a direct call.
    auto* inside = new GlossyButton("Send", [] {}, true, 0.8, {}, holder);
    inside->setGeometry(0, 0, 220, 50);
    inside->show();
    const QColor lit = pixel(QPoint(306, 73));
    holder->setEnabled(false);
    EXPECT_TRUE(inside->isDimmed());
    expectNear(pixel(QPoint(306, 73)), over(withOpacity(lit, 0.4), Qt::white), 4, "inside a disabled parent");
}

TEST_F(KitTest, ABusyGlossyButtonTurnsACircleForItsCaptionAndKeepsItsLook)
{
    int taps = 0;
    const QRect box(40, 40, 240, 50);
    auto* button = place(new GlossyButton("Publish now", [&] { ++taps; }, true), box);
    const QColor ink = button->captionColor();
    const QPoint centre = box.center();
    // QRect::center() rounds down to (159, 64), while the true middle is (160, 65). The circle is
    // measured from the true one; an offset of a pixel at radius 8 would miss the thin track.
    const QPointF middle = QRectF(box).center();
    // Caption-coloured pixels on the circle's track, and on the caption's
    // line away from the circle.
    const auto count = [&](const QImage& image) {
        int track = 0;
        // 36 steps of pi / 18 go once round in 10 degree steps, at a radius of 8 px.
        for (int i = 0; i < 36; ++i) {
            const double a = i * std::numbers::pi / 18;
            const QPoint at(int(std::floor(middle.x() + 8 * std::cos(a))), int(std::floor(middle.y() + 8 * std::sin(a))));
            const QColor c = image.pixelColor(at);
            // The sum is compared first, and the result is added as 0 or 1, so this counts samples
            // near the ink. The channel differences together must stay below 90.
            track += std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) < 90;
        }
        int caption = 0;
        for (int x = box.left() + 20; x < box.right() - 20; ++x)
            for (int y = centre.y() - 6; y <= centre.y() + 6; ++y) {
                // Leaves out 12 px to either side of the middle, so the circle, 8 px in radius, is
                // not counted as caption.
                if (std::abs(x - centre.x()) < 13)
                    continue;
                const QColor c = image.pixelColor(x, y);
                caption += std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                               std::abs(c.blue() - ink.blue()) < 60;
            }
        return std::pair{track, caption};
    };
    const QImage idle = shot();
    const QColor fill = idle.pixelColor(box.left() + 6, centre.y() + 8);
    const auto [idleTrack, idleCaption] = count(idle);
    // Without enough caption pixels at rest, finding none while busy would prove nothing.
    EXPECT_GT(idleCaption, 20) << "the caption shows";

    button->setBusy(true);
    // Off as well as busy, as a form is while it sends. Busy must win over the dimming that being
    // off would bring.
    button->setEnabled(false);
    const QImage busy = shot();
    const auto [busyTrack, busyCaption] = count(busy);
    EXPECT_TRUE(button->isBusy());
    EXPECT_EQ(busyCaption, 0) << "the caption gives way";
    // Three quarters of 36 samples are 27; the limit of 22 leaves five for the soft ends of the
    // arc.
    EXPECT_GE(busyTrack, 22) << "three quarters of a circle in the caption's colour";
    EXPECT_FALSE(button->isDimmed()) << "busy is working, not unavailable";
    expectNear(busy.pixelColor(box.left() + 6, centre.y() + 8), fill, 2, "the full fill");
    EXPECT_NE(button->cursor().shape(), Qt::PointingHandCursor);
    // It turns while shown, and stops when hidden.
    const double from = button->busyTurn();
    // Runs on real time, as the turning does not use the press duration that the fixture sets to
    // zero.
    QTest::qWait(120);
    EXPECT_NE(button->busyTurn(), from);
    button->hide();
    const double hidden = button->busyTurn();
    QTest::qWait(80);
    // Equal to the last digit: once hidden, the turning has stopped and is not just unseen.
    EXPECT_EQ(button->busyTurn(), hidden);
    button->show();

    // Busy takes no press even while enabled.
    button->setEnabled(true);
    EXPECT_FALSE(button->takesInput());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(100, 25));
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(taps, 0);
    EXPECT_FALSE(button->isPressed());

    button->setBusy(false);
    const auto [doneTrack, doneCaption] = count(shot());
    // An exact count, since the caption must come back at the same place and in the same ink.
    EXPECT_EQ(doneCaption, idleCaption) << "the caption is back";
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(100, 25));
    EXPECT_EQ(taps, 1);
}

TEST_F(KitTest, ControlsRepaintWhenTheSkinChanges)
{
    place(new GlossyButton(
              "Go", [] {}, true),
          QRect(20, 20, 200, 50));
    // Read before the skin changes, which also makes sure the button has been painted once with
    // the old one. A button that kept that picture would show the same colour again.
    const QColor light = pixel(QPoint(24, 45));
    skinNotifier().setValue(skin(KestuSkin::ocean()));
    const QColor ocean = pixel(QPoint(24, 45));
    EXPECT_NE(light, ocean);
    expectNear(ocean, skinNotifier().value().accent, 2, "the new accent");
}

TEST_F(KitTest, ASeeThroughScrollShowsWhatLiesUnderItAndItsTextsFollowTheSkin)
{
    // A mid grey painted under the view (neither skin's text nor background),
    // and a palette whose fills would show if the view painted its own.
    struct SeeThroughGround : QWidget {
        // Paints by itself instead of through the palette, so the loud colours set below can't
        // reach it.
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(128, 128, 128)); }
    };
    QPalette loud;
    // Red and blue are the fills a scroll area or its viewport would take from the palette. If
    // either painted its own background, the point tested as grey would show one of them.
    loud.setColor(QPalette::Window, Qt::red);
    loud.setColor(QPalette::Base, Qt::blue);
    window->setPalette(loud);
    place(new SeeThroughGround, QRect(0, 0, 700, 400));
    auto* area = place(new QScrollArea, QRect(20, 20, 400, 300));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // Solid blocks at 60 px give wide areas of pure text colour, so the reading doesn't depend on
    // thin, blended letter edges.
    auto* label = new QLabel(QStringLiteral("\u2588\u2588\u2588"));
    QFont big = label->font();
    big.setPixelSize(60);
    label->setFont(big);
    followSkinText(label, &KestuSkin::text);
    column->addWidget(label);
    column->addStretch(1);
    area->setWidget(content);
    // Called once the content is in place, so that the view, its viewport and the content are all
    // there to be made see-through.
    seeThroughScroll(area);

    // The ink of the label: the pixel farthest from the grey under it.
    const auto ink = [&] {
        const QImage picture = shot();
        // The label sits inside the view's content, so its corner has to be mapped to the window,
        // in whose coordinates the picture is.
        const QRect box(label->mapTo(window.get(), QPoint(0, 0)), label->size());
        QColor far(128, 128, 128);
        int best = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                const int d = std::abs(c.red() - 128) + std::abs(c.green() - 128) + std::abs(c.blue() - 128);
                if (d > best) {
                    best = d;
                    far = c;
                }
            }
        return far;
    };
    // Light comes twice, so the change is tested in both directions; a label that took its colour
    // once and kept it would fail on the second skin.
    for (const ThemeSpec& spec : {KestuSkin::lightSpec(), KestuSkin::darkSpec(), KestuSkin::lightSpec()}) {
        skinNotifier().setValue(skin(spec));
        SCOPED_TRACE(skinNotifier().value().dark ? "dark" : "light");
        // Inside the view but below the label, where the stretch leaves the content empty.
        expectNear(pixel(QPoint(30, 290)), QColor(128, 128, 128), 2, "the window under the list");
        expectNear(ink(), skinNotifier().value().text, 12, "the label in the skin's text colour");
    }
}

TEST_F(KitTest, CaptionOnTheAccentStaysReadableOnMatteDarkSkins)
{
    auto* button = place(new GlossyButton(
                             "Go", [] {}, true),
                         QRect(20, 20, 200, 50));
    skinNotifier().setValue(skin(KestuSkin::darkSpec()));
    EXPECT_EQ(button->captionColor(), skinNotifier().value().onPrimary());
    // Luminance runs from 0 for black to 1 for white, so this asks for clearly dark letters
    // without naming their exact colour.
    EXPECT_LT(luminance(button->captionColor()), 0.2) << "dark ink on the pale matte accent";
    // The same dark spec, now not matte, takes white letters: the finish decides here and not the
    // spec alone.
    skinNotifier().setValue(skin(KestuSkin::darkSpec(), false));
    EXPECT_EQ(button->captionColor(), QColor(Qt::white));
    skinNotifier().setValue(skin(KestuSkin::lightSpec()));
    EXPECT_EQ(button->captionColor(), QColor(Qt::white));
}

TEST(UnreadBadge, Labels)
{
    // Counts up to 99 are shown as they are and larger ones as "99+", with the prefix put in
    // front: 1000 with "@" gives "@99+". Zero gives "0", so hiding an empty badge is left to the
    // caller.
    struct Case {
        int count;
        QString prefix;
        QString label;
    };
    for (const Case& c :
         {Case{99, "", "99"}, Case{100, "", "99+"}, Case{5, "@", "@5"}, Case{0, "", "0"}, Case{1000, "@", "@99+"}})
        EXPECT_EQ(UnreadBadge(c.count, c.prefix).label(), c.label);
}

TEST_F(KitTest, BadgeAndMarksPaint)
{
    auto* badge = place(new UnreadBadge(7), QRect(20, 20, 20, 20));
    auto* muted = place(new UnreadBadge(120, {}, true), QRect(60, 20, 40, 20));
    auto* verified = place(new VerifiedMark(18), QRect(120, 20, 22, 18));
    auto* bot = place(new BotMark(11), QRect(160, 20, 40, 20));
    EXPECT_EQ(badge->sizeHint().height(), 20);
    EXPECT_GE(badge->sizeHint().width(), 20);
    EXPECT_GT(muted->sizeHint().width(), badge->sizeHint().width());
    EXPECT_EQ(verified->sizeHint(), QSize(22, 18));
    EXPECT_EQ(bot->text(), "bot");
    const QImage image = shot();
    // 2 px in from the left at half height, where the rounded end is at its widest and the digit
    // does not reach.
    expectNear(image.pixelColor(22, 30), skinNotifier().value().accent, 3, "badge fill");
    EXPECT_NE(image.pixelColor(62, 30), QColor(Qt::white));
}

TEST_F(KitTest, InsetFieldKeyboardFiltersAndCallbacks)
{
    // More than one line overrides the requested number keyboard. Such a field is edited through
    // textEdit(), a single-line one through lineEdit(), and this decides which of the two a caller
    // may use.
    InsetField multi({.maxLines = 2, .keyboardType = KeyboardType::number});
    EXPECT_EQ(multi.effectiveKeyboardType(), KeyboardType::multiline);
    ASSERT_NE(multi.textEdit(), nullptr);
    EXPECT_TRUE(multi.textEdit()->inputMethodHints() & Qt::ImhMultiLine);

    InsetField code({.keyboardType = KeyboardType::number});
    EXPECT_EQ(code.effectiveKeyboardType(), KeyboardType::number);
    EXPECT_TRUE(code.lineEdit()->inputMethodHints() & Qt::ImhDigitsOnly);
    EXPECT_EQ(InsetField({}).effectiveKeyboardType(), KeyboardType::text);

    QStringList changes;
    QStringList submitted;
    auto* field = place(new InsetField({.hint = "Code",
                                        .obscure = true,
                                        .autocorrect = false,
                                        .inputFormatters = {allowOnly(QRegularExpression("[0-9]*")), limitLength(4)},
                                        .onSubmitted = [&](const QString& t) { submitted << t; },
                                        .onChanged = [&](const QString& t) { changes << t; }}),
                        QRect(20, 20, 240, 56));
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(field->lineEdit()->inputMethodHints() & Qt::ImhNoPredictiveText);
    shot();
    field->lineEdit()->setFocus();
    // The letter is refused by the digit filter, and 5 and 6 by the length limit of 4. onChanged
    // hears of accepted changes alone, hence four entries for seven keys.
    QTest::keyClicks(field->lineEdit(), "12a3456");
    EXPECT_EQ(field->text(), "1234");
    EXPECT_EQ(changes, (QStringList{"1", "12", "123", "1234"}));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringList{"1234"});
}

TEST_F(KitTest, TextHaloOnlyWithTheThemesHalo)
{
    QWidget root;
    // The halo is set on the root but asked for on a child, so the lookup has to climb through the
    // parents.
    auto* inner = new QWidget(&root);
    const KestuSkin plain = KestuSkin::fromSpec(KestuSkin::darkSpec());
    // The widget is handed back as it came in, not wrapped, so the call may stand in the middle of
    // an expression.
    EXPECT_EQ(withThemeTextHalo(plain, &root), &root);
    EXPECT_TRUE(defaultTextShadows(inner).isEmpty());

    const KestuSkin halo = KestuSkin::fromSpec(KestuSkin::darkSpec().copyWith({.textHalo = true}));
    EXPECT_EQ(withThemeTextHalo(halo, &root), &root);
    const QList<TextShadow> shadows = defaultTextShadows(inner);
    ASSERT_EQ(shadows.size(), 2);
    EXPECT_EQ(shadows, textHaloFor(halo));
    EXPECT_EQ(shadows[0].color, withOpacity(Qt::black, 0.75));
    EXPECT_EQ(shadows[0].blurRadius, 6);
    EXPECT_EQ(shadows[1].blurRadius, 2);
    const KestuSkin lightHalo = KestuSkin::fromSpec(KestuSkin::lightSpec().copyWith({.textHalo = true}));
    EXPECT_EQ(textHaloFor(lightHalo)[0].color, withOpacity(Qt::white, 0.75));

    // Applying a theme without a halo has to clear the earlier one on the same widget, or the old
    // shadows would outlive the theme.
    withThemeTextHalo(plain, &root);
    EXPECT_TRUE(defaultTextShadows(inner).isEmpty()) << "the halo goes with the theme's";
}

TEST_F(KitTest, DropdownsChooseAndDisable)
{
    const QList<DropdownItem> items = {{1, "One"}, {2, "Two"}, {3, "Three"}};
    QList<QVariant> chosen;
    auto* dropdown = place(themedDropdown(items, [&](const QVariant& v) { chosen << v; }, 2, {.isExpanded = true}),
                           QRect(20, 20, 200, 48));
    EXPECT_TRUE(dropdown->isEnabled());
    EXPECT_EQ(dropdown->value(), QVariant(2));
    EXPECT_EQ(dropdown->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    // The signal carries a position counted from 0, while the callback receives the item's value:
    // position 2 is the third item and yields 3.
    emit dropdown->activated(2);
    EXPECT_EQ(chosen, QList<QVariant>{3});

    // Without a callback there is nothing to choose for, so the dropdown is disabled. The value 9
    // matches none of the items and is dropped rather than kept.
    auto* locked = place(themedDropdown(items, {}, 9, {}), QRect(20, 80, 200, 48));
    EXPECT_FALSE(locked->isEnabled());
    EXPECT_FALSE(locked->value().isValid()) << "a value that is no item shows no selection";

    auto* field = place(themedDropdownField("Pick one", {}, items, [](const QVariant&) {}), QRect(20, 140, 200, 56));
    const QImage image = shot();
    expectNear(image.pixelColor(30, 168), skinNotifier().value().inset, 3, "filled with the inset");
    // The button's underline is a hairline.
    EXPECT_NE(image.pixelColor(100, 67), QColor(Qt::white));
    // It was given no value, so it starts with none selected and does not fall back on the first
    // item.
    EXPECT_FALSE(field->value().isValid());
}

// --- avatars ---------------------------------------------------------------------

TEST(Avatar, Initials)
{
    // Runs of spaces count as one gap, outer ones are ignored, and the first two words give the
    // letters, so the third name plays no part.
    EXPECT_EQ(initials("  anna   maria  petrova "), "AM");
    EXPECT_EQ(initials(""), "?");
    EXPECT_EQ(initials("   "), "?");
    EXPECT_EQ(initials("élodie"), "É");
    EXPECT_EQ(initials("Bob"), "B");
    EXPECT_EQ(initials("ann\tb\nc"), "AB");
    EXPECT_EQ(initials(QString::fromUtf8("\xc2\xa0zoe\xc2\xa0quist")), QString::fromUtf8("Z"))
        << "a no-break space joins the words";
    // The expected text is split into two literals because B is a hex digit: written in one piece,
    // the escape before it would swallow it.
    EXPECT_EQ(initials(QString::fromUtf8("\xf0\x9f\x98\x80 bob")), QString::fromUtf8("\xf0\x9f\x98\x80" "B"))
        << "a character of two units is taken whole";
    EXPECT_EQ(initials(QString::fromUtf8("\xf0\x90\x90\xa8x")), QString::fromUtf8("\xf0\x90\x90\x80"))
        << "and upper-cased whole";
}

TEST(Avatar, ColourFromTheName)
{
    // Fixed values, because a name must keep its colour from one run to the next; a change to the
    // hash or to the palette order shows up here.
    EXPECT_EQ(avatarColor("Anna Petrova").rgba(), 0xFF59A14Fu);
    EXPECT_EQ(avatarColor("Zoë").rgba(), 0xFFE15759u);
    EXPECT_EQ(avatarColor("Velk").rgba(), 0xFF4E79A7u);
    EXPECT_EQ(avatarColor("").rgba(), 0xFFF28E2Bu) << "a hash of 0 counts as 1";
    // The same text put together in another way has to give the same colour, so the text counts
    // and not the string object.
    EXPECT_EQ(avatarColor("Velk"), avatarColor(QString("Ve") + "lk"));
}

TEST_F(KitTest, AvatarIconPlainAndSheenSetting)
{
    appSettings().setAvatarSheen(true);
    auto* named = place(new GlossyAvatar("Zoë", 56), QRect(10, 10, 56, 56));
    // With an icon the disc takes the skin's accent, and the name no longer decides the colour.
    auto* icon = place(new GlossyAvatar("Zoë", 56, 0, false, Icons::group), QRect(80, 10, 56, 56));
    auto* plain = place(new GlossyAvatar("Zoë", 56, 0, true), QRect(150, 10, 56, 56));
    EXPECT_EQ(named->discColor(), avatarColor("Zoë"));
    EXPECT_EQ(icon->discColor(), skinNotifier().value().accent);
    EXPECT_TRUE(named->sheenLit());
    // Moves without a held button reach a widget only with tracking on, and the light needs them
    // to follow the pointer.
    EXPECT_TRUE(named->hasMouseTracking());
    EXPECT_FALSE(plain->sheenLit());
    shot();

    appSettings().setAvatarSheen(false);
    EXPECT_FALSE(named->sheenLit());
    EXPECT_FALSE(icon->sheenLit());
    EXPECT_FALSE(named->hasMouseTracking()) << "no mouse region without the light";
    // The setting belongs to the application and outlives this window, so later tests would find
    // the light off.
    appSettings().setAvatarSheen(true);
}

TEST_F(KitTest, AvatarLightFollowsTheMouse)
{
    appSettings().setAvatarSheen(true);
    auto* avatar = place(new GlossyAvatar("Anna", 100), QRect(10, 10, 100, 100));
    shot();
    EXPECT_EQ(avatar->light(), GlossyAvatar::restingLight());
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 50), avatar->mapToGlobal(QPointF(100, 50)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(avatar, &move);
    // nx = 1, ny = 0: 20 % of the way from (0.8, 0) toward the rest position.
    EXPECT_NEAR(avatar->lightTarget().x(), 0.8 + (-0.42 - 0.8) * 0.2, 1e-9);
    EXPECT_NEAR(avatar->lightTarget().y(), 0 + (-0.58 - 0) * 0.2, 1e-9);
    // Equal at once because the fixture set the light's duration to zero; otherwise the light
    // would still be on its way.
    EXPECT_EQ(avatar->light(), avatar->lightTarget());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(avatar, &leave);
    EXPECT_EQ(avatar->light(), GlossyAvatar::restingLight());
}

TEST_F(KitTest, AvatarPictureArrivesFromTheCache)
{
    QList<quint64> asked;
    // Emptied first, since a picture left by another test would be shown without the fetcher being
    // asked.
    avatarPictures().clear();
    avatarPictures().setFetcher([&](quint64 id, int) { asked << id; });
    auto* avatar = place(new GlossyAvatar("Sun", 48, 77), QRect(10, 10, 48, 48));
    // The grab paints the avatar, and the request for picture 77 must have been made once by then.
    shot();
    EXPECT_EQ(asked, QList<quint64>{77});
    EXPECT_FALSE(avatar->showsPicture());
    avatarPictures().request(77, 48);
    EXPECT_EQ(asked.size(), 1) << "asked once until offered";
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    avatarPictures().offer(77, red);
    EXPECT_TRUE(avatar->showsPicture());
    expectNear(pixel(QPoint(34, 34)), QColor(Qt::red), 90, "the picture");
    // The fetcher refers to a local list of this test, so it has to go before the list does; a
    // later request would otherwise write to a dead object.
    avatarPictures().setFetcher({});
    avatarPictures().clear();
}

// Each look is painted once and blitted after that; whatever changes it
// paints it anew, and going back finds the kept one.
TEST_F(KitTest, AvatarLooksArePaintedOnceUntilTheyChange)
{
    appSettings().setAvatarSheen(true);
    avatarLooks().clear();
    avatarPictures().clear();
    auto* avatar = place(new GlossyAvatar("Anna Petrova", 56), QRect(10, 10, 56, 56));
    const QRect square(10, 10, 56, 56);
    const QImage first = shot().copy(square);
    // painted() counts looks drawn since the start of the count and count() those kept now, so the
    // tests below compare the first with an earlier reading.
    const quint64 painted = avatarLooks().painted();
    EXPECT_EQ(avatarLooks().count(), 1);
    EXPECT_EQ(shot().copy(square), first);
    EXPECT_EQ(avatarLooks().painted(), painted) << "an unchanged avatar is blitted";

    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // Remembered because the text scale is shared, and the case for larger text must come back to
    // exactly this value to find the kept look.
    const double scale = textScale();
    // change alters one thing that the look depends on, and back undoes it. A property missing
    // from the cache's key would show as an unchanged picture after change.
    const struct {
        const char* what;
        std::function<void()> change;
        std::function<void()> back;
    } changes[] = {
        {"another name", [&] { avatar->setName("Zoë Quist"); }, [&] { avatar->setName("Anna Petrova"); }},
        {"another skin", [] { skinNotifier().setValue(skin(KestuSkin::darkSpec())); },
         [] { skinNotifier().setValue(skin(KestuSkin::lightSpec())); }},
        {"the light off", [] { appSettings().setAvatarSheen(false); }, [] { appSettings().setAvatarSheen(true); }},
        {"larger text", [scale] { setTextScale(scale * 1.5); }, [scale] { setTextScale(scale); }},
        {"a picture",
         [&] {
             avatar->setMediaId(31);
             avatarPictures().offer(31, red);
         },
         [&] { avatar->setMediaId(0); }},
    };
    for (const auto& c : changes) {
        const quint64 before = avatarLooks().painted();
        c.change();
        EXPECT_NE(shot().copy(square), first) << c.what;
        // Exactly one more: the new look is painted once, and the old one is not painted along
        // with it.
        EXPECT_EQ(avatarLooks().painted(), before + 1) << c.what;
        c.back();
        EXPECT_EQ(shot().copy(square), first) << c.what << ", undone";
        EXPECT_EQ(avatarLooks().painted(), before + 1) << c.what << ": the old look was kept";
    }

    // A light away from its rest is drawn over the look without a light (the
    // one kept for the light off) and keeps no frames.
    const int kept = avatarLooks().count();
    const quint64 before = avatarLooks().painted();
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 20), avatar->mapToGlobal(QPointF(50, 20)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(avatar, &move);
    // If the light had not moved, the picture would be the kept one and the checks below would say
    // nothing.
    ASSERT_NE(avatar->light(), GlossyAvatar::restingLight());
    EXPECT_NE(shot().copy(square), first);
    EXPECT_EQ(avatarLooks().count(), kept);
    EXPECT_EQ(avatarLooks().painted(), before);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(avatar, &leave);
    EXPECT_EQ(shot().copy(square), first);
    avatarPictures().clear();
}

// A device that is no raster (a recording, a printer) gets the avatar
// painted straight, its initials as text, and no image is made for it.
TEST_F(KitTest, AvatarOnAnotherDeviceIsPaintedStraight)
{
    avatarLooks().clear();
    auto* avatar = place(new GlossyAvatar("Anna Petrova", 56), QRect(10, 10, 56, 56));
    const quint64 painted = avatarLooks().painted();
    QPicture recording;
    {
        // The braces end this painter before the recording is played, as a QPicture is complete
        // only once its painter has finished.
        QPainter p(&recording);
        // DrawChildren leaves out the widget's window background, so the recording holds the
        // avatar's own drawing.
        avatar->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    EXPECT_EQ(avatarLooks().painted(), painted);
    EXPECT_EQ(avatarLooks().count(), 0);
    QImage played(56, 56, QImage::Format_ARGB32_Premultiplied);
    played.fill(Qt::white);
    {
        QPainter p(&played);
        recording.play(&p);
    }
    // In the middle column, 6 px above the lower edge: on the disc but clear of the initials.
    expectNear(played.pixelColor(28, 50), avatar->discColor(), 40, "the disc, played back");
}

TEST_F(KitTest, AvatarLooksStayWithinTheirBytes)
{
    appSettings().setAvatarSheen(false);
    avatarLooks().clear();
    const qint64 limit = avatarLooks().limit();
    // 48 * 48 pixels of 4 bytes are 9216 bytes, so the limit set next, 27,648, holds three such
    // looks. The large avatar needs 120 * 120 * 4 = 57,600 and can't fit at all.
    const qint64 one = 48 * 48 * 4;
    avatarLooks().setLimit(3 * one);
    std::vector<GlossyAvatar*> avatars;
    // Ten names that differ in the last letter, so no two avatars can share a look.
    for (int i = 0; i < 10; ++i)
        avatars.push_back(place(new GlossyAvatar(QStringLiteral("Ann ") + QChar('A' + i), 48),
                                QRect(10 + 60 * i, 10, 48, 48)));
    auto* big = place(new GlossyAvatar("Big Look", 120), QRect(10, 100, 120, 120));
    const QImage image = shot();
    EXPECT_LE(avatarLooks().count(), 3);
    EXPECT_LE(avatarLooks().bytes(), 3 * one);
    EXPECT_GE(avatarLooks().painted(), 11u);
    // Looks that did not stay are painted again, each in its own colour; the
    // one larger than the limit is drawn all the same.
    for (int i = 0; i < 10; ++i)
        expectNear(image.pixelColor(10 + 60 * i + 24, 10 + 44), avatars[std::size_t(i)]->discColor(), 40,
                   "a disc's lower edge");
    expectNear(image.pixelColor(70, 100 + 110), big->discColor(), 40, "the large disc");
    const quint64 painted = avatarLooks().painted();
    shot();
    // Of the 11 avatars at most three looks were kept, so at least 11 - 3 = 8 have to be painted
    // again.
    EXPECT_GE(avatarLooks().painted(), painted + 8) << "what was pushed out is painted again";
    // The cache serves the whole process, so the old limit goes back for the tests that count its
    // looks.
    avatarLooks().setLimit(limit);
    appSettings().setAvatarSheen(true);
}

// --- glass -----------------------------------------------------------------------

class GlassTest : public KitTest {
protected:
    // Undoes what lives outside the window: the glass state, the forced contrast and the glass
    // setting. An empty override returns the question of high contrast to the platform. The base
    // class then removes the window.
    void TearDown() override
    {
        resetGlass();
        platform::accessibility().overrideHighContrast(std::nullopt);
        appSettings().setGlassEffect(true);
        KitTest::TearDown();
    }
};

TEST_F(GlassTest, MatteSkinAtWarmUpKeepsGlassOff)
{
    // An earlier test may have run the warm-up already, and its answer lasts until it is reset.
    resetGlass();
    skinNotifier().setValue(skin(KestuSkin::ocean(), true));
    initGlass();
    EXPECT_FALSE(glassCanBlur().supported());
    EXPECT_FALSE(glassCanBlur().canBlur());
    skinNotifier().setValue(skin(KestuSkin::ocean(), false));
    // The setting is switched off and on so that the state is worked out afresh under a skin that
    // would allow glass. It still can't blur, since the warm-up ran under a matte one.
    appSettings().setGlassEffect(false);
    appSettings().setGlassEffect(true);
    EXPECT_FALSE(glassCanBlur().canBlur()) << "for the whole run";

    auto* panel = place(new GlassBlur(12, 18, new QLabel("x")), QRect(20, 20, 120, 60));
    auto* badge = place(new ClearGlass(8, 4, new QLabel("y")), QRect(200, 20, 80, 30));
    EXPECT_FALSE(panel->blurs());
    // Without blur the fill is 50 % black; with it 35 % is enough, as the next test checks.
    EXPECT_EQ(badge->fill(), withOpacity(Qt::black, 0.5));
    const QImage image = shot();
    // The current skin is plain, so the solid panel is the main colour at 0.92.
    expectNear(image.pixelColor(30, 70), over(withOpacity(skinNotifier().value().main, 0.92), Qt::white), 3,
               "a panel of the main colour");
}

TEST_F(GlassTest, FollowsTheSettingAndTheSkinAfterWarmUp)
{
    resetGlass();
    appSettings().setGlassEffect(true);
    skinNotifier().setValue(skin(KestuSkin::ocean(), false));
    // Watches the shared state itself, so it also records the changes made by the warm-up. The
    // test therefore compares with a count read later instead of with zero.
    QSignalSpy changed(&glassCanBlur(), &GlassState::changed);
    initGlass();
    EXPECT_TRUE(glassCanBlur().canBlur());
    auto* badge = place(new ClearGlass(8, 4, new QLabel("live")), QRect(20, 20, 80, 30));
    auto* panel = place(new GlassBlur(12, 18, new QLabel("dock")), QRect(120, 20, 120, 60));
    EXPECT_TRUE(panel->blurs());
    EXPECT_EQ(badge->fill(), withOpacity(Qt::black, 0.35));
    shot();

    appSettings().setGlassEffect(false);
    EXPECT_FALSE(glassCanBlur().canBlur());
    EXPECT_FALSE(panel->blurs());
    appSettings().setGlassEffect(true);
    EXPECT_TRUE(glassCanBlur().canBlur());
    const int before = changed.count();
    // An unrelated setting goes off and on. Glass may look again when settings change, but must
    // stay silent as its answer is the same.
    appSettings().setAvatarSheen(false);
    appSettings().setAvatarSheen(true);
    EXPECT_EQ(changed.count(), before) << "told only when the value changes";

    // After a warm-up on a skin with glass, a matte skin turns blur off for as long as it is worn
    // and no longer.
    skinNotifier().setValue(skin(KestuSkin::ocean(), true));
    EXPECT_FALSE(glassCanBlur().canBlur());
    skinNotifier().setValue(skin(KestuSkin::ocean(), false));
    EXPECT_TRUE(glassCanBlur().canBlur());

    // High contrast comes before the setting and the skin, both of which allow glass at this
    // point, and controls already on screen follow it at once.
    platform::accessibility().overrideHighContrast(true);
    EXPECT_FALSE(panel->blurs());
    EXPECT_FALSE(badge->blurs());
    EXPECT_EQ(badge->fill(), withOpacity(Qt::black, 0.5));
    shot();
}

TEST_F(GlassTest, GlassIfMakesTheCapsule)
{
    // No window takes this one over, so the pointer frees it, and the label goes with it as its
    // child.
    std::unique_ptr<GlassBlur> capsule(glassIf(new QLabel("side")));
    EXPECT_EQ(capsule->radius(), 23);
    EXPECT_EQ(capsule->sigma(), 18);
}

}  // namespace
}  // namespace kestu

// Initials stay white where white reads over the disc and its light, and
// turn dark only on a ground too pale for white.
TEST(AvatarInitials, StayWhiteWhereWhiteReadsAndTurnDarkOnlyOnAPaleGround)
{
    // Kept as a colour for the comparison below, where ink equal to white means that the letters
    // stayed white.
    const QColor white(Qt::white);
    struct Case {
        // lit tells whether the light lies on the disc. The same blue appears with and without it:
        // unlit it keeps white letters, and lit its highlight is too pale for them.
        QRgb disc;
        bool lit;
        bool whiteExpected;
    } cases[] = {
        {0xFF4E79A7, false, true},   // a deep blue: white reads
        {0xFFE15759, false, true},   // a red: white reads
        {0xFF59A14F, false, true},   // a green: white reads
        {0xFFDEEBDD, false, false},  // a pale disc: white barely shows
        {0xFFF1C79E, false, false},
        {0xFF4E79A7, true, false},   // under a resting light the highlight is pale
        {0xFF2F362E, true, true},    // a dark disc: dark letters would not read on it
    };
    for (const Case& c : cases) {
        const QColor ink = kestu::initialsInk(QColor::fromRgba(c.disc), c.lit);
        EXPECT_EQ(ink == white, c.whiteExpected) << std::hex << c.disc << " lit " << c.lit;
        // Where white is ruled out the ink must be really dark; a mid grey would differ from white
        // and still read badly.
        if (!c.whiteExpected)
            EXPECT_LT(ink.lightnessF(), 0.2);
    }
}
