/*
 * Paints small widgets or fills text records by hand, runs the scene checks over them and compares
 * the returned faults with what each case expects. drawnTexts() turns a widget into DrawnText
 * records; textFaults() judges those records alone, while contrastFaults() also needs a picture in
 * the same coordinates. escapeFaults() works on live layers in a window instead and is handed
 * settle() so that closings can take effect. Several tests also match the words of a fault, so
 * rewording a message in the checks can fail them.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include "app/widgets/sheet_kit.h"
#include "app/widgets/window_modal.h"
#include "tools/screenshot/scene_checks.h"

namespace kestu::screenshot {
namespace {

// The defaults give nothing to complain about: clip and owner are the same 400 by 400 square, so a
// rect inside it is neither clipped nor past its widget. Fields not set here, such as inks,
// coveredBy and scrolledOut, keep the defaults of DrawnText.
DrawnText textAt(const QString& text, QRectF rect, const QString& widget = QStringLiteral("row"), bool icon = false)
{
    DrawnText t;
    t.text = text;
    t.rect = rect;
    t.clip = QRectF(0, 0, 400, 400);
    t.owner = QRect(0, 0, 400, 400);
    t.widget = widget;
    t.icon = icon;
    return t;
}

struct OverlapCase {
    const char* name;
    QList<DrawnText> texts;
    bool fault;
};

TEST(SceneTextChecks, AShadowAndAnIconUnderABadgeAreNoOverlapButTwoTextsAre)
{
    const QString bell(QChar(0xe7f4));
    // Same text and widget one pixel apart is a shadow; 8 pixels apart, or one pixel apart in
    // different widgets, it is an overlap. The date spans x 10 to 60 and "MC" 30 to 48, so they
    // meet in 18 by 14 pixels. The badge meets the bell in 6 by 8 pixels, yet the icon flag on the
    // bell lets that pass.
    const QList<OverlapCase> cases = {
        {"a caption over its own shadow one pixel down",
         {textAt("Sunrise", {10, 11, 60, 20}), textAt("Sunrise", {10, 10, 60, 20})}, false},
        {"the same text drawn again well below",
         {textAt("Sunrise", {10, 18, 60, 20}), textAt("Sunrise", {10, 10, 60, 20})}, true},
        {"a shadow drawn by another widget", 
         {textAt("Sunrise", {10, 11, 60, 20}, "a"), textAt("Sunrise", {10, 10, 60, 20}, "b")}, true},
        {"two different texts on one another",
         {textAt("31/12", {10, 10, 50, 14}, "date"), textAt("MC", {30, 9, 18, 16}, "avatar")}, true},
        {"a count badge on the bell glyph",
         {textAt(bell, {0, 10, 22, 22}, "bell", true), textAt("7", {16, 6, 6, 12}, "bell")}, false},
    };
    for (const OverlapCase& c : cases) {
        const QStringList faults = textFaults(c.texts);
        EXPECT_EQ(!faults.isEmpty(), c.fault) << c.name << ": " << faults.join(u'\n').toStdString();
        if (c.fault)
            EXPECT_TRUE(faults.first().startsWith(QStringLiteral("overlap"))) << c.name;
    }
}

TEST(SceneTextChecks, ATextPastItsWidgetIsCutEvenWithAnIconBesideIt)
{
    // The title runs from x 350 to 440, past the owner's right edge at 400, while y 10 to 26 fits
    // the owner's height of 40. The icon at x 360 to 380 lies inside the title's box; the single
    // expected fault shows that it neither adds an overlap nor hides the cut.
    DrawnText cut = textAt("A long title", {350, 10, 90, 16});
    cut.owner = QRect(0, 0, 400, 40);
    const QStringList faults = textFaults({cut, textAt(QString(QChar(0xe5cd)), {360, 10, 20, 20}, "x", true)});
    ASSERT_EQ(faults.size(), 1) << faults.join(u'\n').toStdString();
    EXPECT_TRUE(faults.first().startsWith(QStringLiteral("cut: \"A long title\""))) << faults.first().toStdString();
}

TEST(SceneTextChecks, WhatAStripScrollsAwayOrAPartStarClipsIsNoCutButAClippedTextIs)
{
    // The text covers x 390 to 408 and fits its owner, which spans 380 to 420, so the clip is what
    // is left to judge. The wide clip ends at 400 and loses 8 pixels, which scrolledOut excuses.
    // The narrow one ends at 394 and leaves 4 pixels: a fault for a text, but none for an icon.
    const auto item = [](bool icon, bool scrolledOut, QRectF clip) {
        DrawnText t = textAt(icon ? QString(QChar(0xe838)) : QStringLiteral("3/10"), {390, 60, 18, 14});
        t.owner = QRect(380, 50, 40, 60);
        t.clip = clip;
        t.icon = icon;
        t.scrolledOut = scrolledOut;
        return t;
    };
    const struct {
        const char* name;
        DrawnText text;
        bool fault;
    } cases[] = {
        {"a tile half out of its strip", item(false, true, {0, 0, 400, 400}), false},
        {"a text its own widget clips", item(false, false, {380, 50, 14, 60}), true},
        {"a star filled in part", item(true, false, {380, 50, 14, 60}), false},
    };
    for (const auto& c : cases) {
        const QStringList faults = textFaults({c.text});
        EXPECT_EQ(!faults.isEmpty(), c.fault) << c.name << ": " << faults.join(u'\n').toStdString();
    }
}

// Paints a bell glyph over its soft shadow and a count on it, as the home bar's bell does.
class ShadowedBell : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QFont glyphs(QStringLiteral("Material Icons"));
        glyphs.setPixelSize(22);
        p.setFont(glyphs);
        // Counting down draws the translucent copies at offsets 3, 2 and 1 first and the white
        // glyph last, on top of them: four glyph records for one visible bell.
        for (int r = 3; r >= 0; --r) {
            p.setPen(r == 0 ? Qt::white : QColor(0, 0, 0, 80));
            p.drawText(QRectF(10, 10 + r, 22, 22), Qt::AlignCenter, QString(QChar(0xe7f4)));
        }
        QFont small = font();
        small.setPixelSize(11);
        p.setFont(small);
        p.drawText(QRectF(24, 6, 14, 13), Qt::AlignCenter, QStringLiteral("7"));
    }
};

TEST(SceneTextChecks, TheDrawnIconGlyphsAreToldApartFromTexts)
{
    ShadowedBell bell;
    bell.resize(60, 40);
    const QList<DrawnText> texts = drawnTexts(&bell);
    ASSERT_EQ(texts.size(), 5);
    int icons = 0;
    for (const DrawnText& t : texts)
        icons += t.icon ? 1 : 0;
    EXPECT_EQ(icons, 4);
    EXPECT_TRUE(textFaults(texts).isEmpty()) << textFaults(texts).join(u'\n').toStdString();
}

// Initials painted in the middle of a round face with a shadow under it.
class ShadowedFace : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setBrush(Qt::darkCyan);
        p.drawEllipse(rect());
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("AC"));
    }
};

TEST(SceneTextChecks, ATextOfAWidgetWithAGraphicsEffectIsRecordedWhereItStands)
{
    QWidget row;
    row.resize(300, 80);
    auto* face = new ShadowedFace(&row);
    // The initials are drawn in the face's own coordinates but must be recorded in the row's:
    // inside x 16 to 60 and y 18 to 62. Qt may render the source of an effect through a pixmap
    // with another origin, so the position needs checking.
    face->setGeometry(16, 18, 44, 44);
    auto* shadow = new QGraphicsDropShadowEffect(face);
    shadow->setBlurRadius(8);
    face->setGraphicsEffect(shadow);
    row.show();
    const QList<DrawnText> texts = drawnTexts(&row);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(QRectF(face->geometry()).contains(texts.first().rect)) << texts.first().rect.x() << ","
                                                                         << texts.first().rect.y();
    EXPECT_TRUE(textFaults(texts).isEmpty()) << textFaults(texts).join(u'\n').toStdString();
    EXPECT_TRUE(shadow->isEnabled()) << "the shadow is back once measured";
}

// A tile with a one-line title.
class TitledTile : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Tile"));
    }
};

TEST(SceneTextChecks, ATileAtTheEdgeOfAScrollingStripIsToldScrolledOut)
{
    QScrollArea strip;
    strip.setFrameShape(QFrame::NoFrame);
    strip.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip.resize(100, 40);
    auto* row = new QWidget;
    row->resize(200, 40);
    auto* first = new TitledTile(row);
    first->setGeometry(0, 0, 60, 40);
    auto* second = new TitledTile(row);
    // This tile spans x 70 to 130, so its centre is at 100, right on the edge of the strip, and
    // half of the centred title is outside. The first tile ends at 60.
    second->setGeometry(70, 0, 60, 40);  // past the strip's right edge
    strip.setWidget(row);
    strip.show();
    const QList<DrawnText> texts = drawnTexts(&strip);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_FALSE(texts[0].scrolledOut);
    EXPECT_TRUE(texts[1].scrolledOut);
    EXPECT_TRUE(textFaults(texts).isEmpty()) << textFaults(texts).join(u'\n').toStdString();
}

// A line of a list and a date chip floating over it, filled at `chipAlpha`.
class ChipOverLine : public QWidget {
public:
    explicit ChipOverLine(int chipAlpha)
        : _alpha(chipAlpha)
    {
    }

protected:
    // The order matters: line, fill, date. The fill lies over the line but under the date, so it
    // can hide the one and not the other. With alpha 0 it paints nothing, and both texts show.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawText(QRectF(10, 10, 280, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Meet at the trailhead at eight"));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 40, _alpha));
        const QRectF chip(60, 0, 120, 32);
        p.drawRoundedRect(chip, 12, 12);
        p.setPen(Qt::white);
        p.drawText(chip, Qt::AlignCenter, QStringLiteral("December 6"));
    }

private:
    int _alpha;
};

TEST(SceneTextChecks, AChipFilledOverALineHidesItButAFaintOneOverlapsIt)
{
    // The alpha is out of 255: 221 is about 0.87 and still hides the line, 90 is about 0.35 and
    // does not. The limit the check uses lies between the two.
    const struct {
        const char* name;
        int alpha;
        bool fault;
    } cases[] = {
        {"an opaque chip", 255, false},
        {"a chip at 0.87, as the floating date", 221, false},
        {"a faint chip that lets the line show through", 90, true},
        {"no fill at all", 0, true},
    };
    for (const auto& c : cases) {
        ChipOverLine widget(c.alpha);
        widget.resize(300, 40);
        const QList<DrawnText> texts = drawnTexts(&widget);
        ASSERT_EQ(texts.size(), 2) << c.name;
        const QStringList faults = textFaults(texts);
        EXPECT_EQ(!faults.isEmpty(), c.fault) << c.name << ": " << faults.join(u'\n').toStdString();
    }
    // A fill over another part of the line hides nothing where the texts meet.
    DrawnText line = textAt("Meet", {10, 10, 80, 20}, "a");
    // The fill begins at x 200, while the two texts meet between 20 and 60. A check that asked
    // just whether coveredBy is empty would let this pair pass.
    QPainterPath elsewhere;
    elsewhere.addRect(QRectF(200, 0, 60, 40));
    line.coveredBy.append(elsewhere);
    EXPECT_FALSE(textFaults({line, textAt("Dec", {20, 10, 40, 20}, "b")}).isEmpty());
}

// A caption on a painted plate, in the given inks.
class Plate : public QWidget {
public:
    Plate(QColor plate, QList<QColor> inks)
        : _plate(plate)
        , _inks(std::move(inks))
    {
        resize(300, 80);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), _plate);
        QFont font = p.font();
        font.setPixelSize(18);
        p.setFont(font);
        // A single ink takes a plain pen, because the stop position below would divide 0 by 0.
        // Three inks get the stops 0, 0.5 and 1, spread over the widget's whole width and not over
        // the text.
        if (_inks.size() == 1) {
            p.setPen(_inks.front());
        } else {
            QLinearGradient gradient(0, 0, width(), 0);
            for (qsizetype i = 0; i < _inks.size(); ++i)
                gradient.setColorAt(double(i) / double(_inks.size() - 1), _inks[i]);
            p.setPen(QPen(QBrush(gradient), 1));
        }
        p.drawText(QRect(10, 20, 280, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("report.pdf 2 MB"));
    }

private:
    QColor _plate;
    QList<QColor> _inks;
};

TEST(SceneContrastCheck, ATextBarelySeenOnItsPlateIsAFault)
{
    const QColor pale(0xE8, 0xF0, 0xFF);
    struct Case {
        const char* name;
        QColor plate;
        QList<QColor> inks;
        bool fault;
    };
    const QList<Case> cases = {
        {"white on a pale bubble", pale, {QColor(Qt::white)}, true},
        {"dark text on it", pale, {QColor(0x1A, 0x1C, 0x22)}, false},
        {"white on a dark bubble", QColor(0x20, 0x30, 0x60), {QColor(Qt::white)}, false},
        {"a pale rainbow on white", QColor(Qt::white), {QColor(0xFF, 0xF0, 0x80), QColor(0xC0, 0xFF, 0xE0), QColor(0xFF, 0xD0, 0xF0)}, true},
        {"a deep rainbow on white", QColor(Qt::white), {QColor(0xB0, 0x20, 0x20), QColor(0x20, 0x60, 0xB0), QColor(0x60, 0x20, 0x90)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plate plate(c.plate, c.inks);
        const QList<DrawnText> texts = drawnTexts(&plate);
        ASSERT_EQ(texts.size(), 1);
        const QStringList faults = contrastFaults(texts, plate.grab().toImage());
        EXPECT_EQ(!faults.isEmpty(), c.fault) << faults.join(u'\n').toStdString();
    }
}

// A caption over a picture, drawn first in black a pixel down (its shadow)
// and then in white over it, as the story viewer does.
class ShadowedCaption : public QWidget {
public:
    ShadowedCaption() { resize(300, 80); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x26, 0x40, 0x33));
        QFont font = p.font();
        font.setPixelSize(18);
        p.setFont(font);
        const QRect area(10, 20, 280, 40);
        p.setPen(QColor(0, 0, 0, 160));
        p.drawText(area.translated(0, 1), Qt::AlignCenter, QStringLiteral("Sunrise at the lake"));
        p.setPen(Qt::white);
        p.drawText(area, Qt::AlignCenter, QStringLiteral("Sunrise at the lake"));
    }
};

TEST(SceneContrastCheck, AShadowUnderItsTextAndADisabledControlAreNotJudged)
{
    ShadowedCaption caption;
    const QList<DrawnText> shadowed = drawnTexts(&caption);
    // Both copies stay in the records; passing over the shadow is the work of contrastFaults().
    ASSERT_EQ(shadowed.size(), 2);
    EXPECT_TRUE(contrastFaults(shadowed, caption.grab().toImage()).isEmpty())
        << contrastFaults(shadowed, caption.grab().toImage()).join(u'\n').toStdString();

    // Pale on pale: a fault while the control is on, none when it is off.
    Plate plate(QColor(0xE8, 0xF0, 0xFF), {QColor(Qt::white)});
    EXPECT_FALSE(contrastFaults(drawnTexts(&plate), plate.grab().toImage()).isEmpty());
    plate.setEnabled(false);
    // Recorded anew, because the disabled flag is kept in the record and the earlier one was taken
    // while the plate was enabled. Plate paints the same colours either way, so the flag makes the
    // difference.
    const QList<DrawnText> off = drawnTexts(&plate);
    ASSERT_EQ(off.size(), 1);
    EXPECT_TRUE(off.front().disabled);
    EXPECT_TRUE(contrastFaults(off, plate.grab().toImage()).isEmpty());
}

TEST(SceneContrastCheck, GlyphsAreJudgedByWhatLiesRoundThemWhenTheirBoxIsMostlyAGloss)
{
    // A white stroke on a red patch, in a box that a pale gloss fills for
    // the most part: read against the red. Without the red round it, the
    // stroke stands on the gloss and is barely seen.
    const QColor gloss(0xF4, 0xC0, 0xC0);
    const QColor red(0xC0, 0x30, 0x30);
    for (const bool onRed : {true, false}) {
        SCOPED_TRACE(onRed ? "on the red" : "on the gloss");
        // The text's box is 60 by 28 pixels and the red patch 22 by 24, about a third of it, so
        // gloss fills most of the box in both cases. The stroke has at least 5 pixels of red on
        // each side: 8 on the left, 9 on the right, 5 above and below.
        QImage picture(100, 40, QImage::Format_RGB32);
        picture.fill(gloss);
        QPainter p(&picture);
        if (onRed)
            p.fillRect(QRect(40, 8, 22, 24), red);
        p.fillRect(QRect(48, 13, 5, 14), Qt::white);
        p.end();
        DrawnText t = textAt(QStringLiteral("l"), QRectF(20, 6, 60, 28));
        t.inks << QColor(Qt::white);
        const QStringList faults = contrastFaults({t}, picture);
        EXPECT_EQ(faults.isEmpty(), onRed) << faults.join(u'\n').toStdString();
    }
}

// A card over the window: a sheet that answers Escape from anywhere in it,
// or a dialog that answers it where it has the focus.
class Card : public WindowModal {
public:
    explicit Card(QWidget* window, const QString& name)
        : WindowModal(window, Look{}, 0)
    {
        // Named before it opens, since the faults quote the object name.
        setObjectName(name);
        open();
    }
};

// A layer of its own that mishandles Escape: it ignores it, or it closes
// itself and the layer under it too.
class Careless : public QWidget {
public:
    Careless(QWidget* window, QWidget* under)
        : QWidget(window)
        , _under(under)
    {
        setObjectName(QStringLiteral("careless"));
        setGeometry(window->rect());
        setFocusPolicy(Qt::StrongFocus);
        markLayer(this);
        show();
        raise();
        setFocus();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Without a layer under it the press is swallowed: the event is neither ignored nor passed
        // to the base class, so Qt does not hand it on to the parent, and the layer stays.
        // QPointer also reads null once the other layer is deleted.
        if (event->key() != Qt::Key_Escape || !_under)
            return;
        _under->hide();
        hide();
    }

private:
    QPointer<QWidget> _under;
};

// processEvents() may leave objects given to deleteLater() alive when no event loop is running, so
// their deletion is sent by hand; the null receiver stands for all objects.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(SceneEscapeCheck, EachPressMustCloseTheTopLayerAlone)
{
    QWidget window;
    window.resize(420, 600);
    window.show();
    // setFocus() brings no key presses until the window is active, and Careless relies on it.
    window.activateWindow();

    // A dialog over a sheet: one press each, nothing more.
    auto* sheet = new Card(&window, QStringLiteral("sheet"));
    new EscapeCloses(sheet, [sheet] { sheet->answer(0); });
    new Card(&window, QStringLiteral("dialog"));
    // Two presses are needed, dialog first and then sheet. An empty fault list could also come
    // from a check that pressed nothing, so the next line asks that no layer is left.
    EXPECT_EQ(escapeFaults(&window, settle), QStringList());
    EXPECT_TRUE(shownLayers(&window).isEmpty());

    // A layer that takes the one under it along.
    auto* under = new Card(&window, QStringLiteral("sheet"));
    new Careless(&window, under);
    const QStringList both = escapeFaults(&window, settle);
    ASSERT_EQ(both.size(), 1) << both.join(u'\n').toStdString();
    EXPECT_TRUE(both.front().contains(QStringLiteral("also closed"))) << both.front().toStdString();
    EXPECT_TRUE(both.front().contains(QStringLiteral("\"sheet\""))) << both.front().toStdString();

    // A layer that stays.
    new Careless(&window, nullptr);
    const QStringList stays = escapeFaults(&window, settle);
    // One fault and a return: the check must give up on a layer that does not close instead of
    // pressing on.
    ASSERT_EQ(stays.size(), 1);
    EXPECT_TRUE(stays.front().contains(QStringLiteral("left the top layer"))) << stays.front().toStdString();
}

}  // namespace
}  // namespace kestu::screenshot
