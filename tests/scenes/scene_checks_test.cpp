#include <gtest/gtest.h>

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include "tools/screenshot/scene_checks.h"

namespace kestu::screenshot {
namespace {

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
    DrawnText cut = textAt("A long title", {350, 10, 90, 16});
    cut.owner = QRect(0, 0, 400, 40);
    const QStringList faults = textFaults({cut, textAt(QString(QChar(0xe5cd)), {360, 10, 20, 20}, "x", true)});
    ASSERT_EQ(faults.size(), 1) << faults.join(u'\n').toStdString();
    EXPECT_TRUE(faults.first().startsWith(QStringLiteral("cut: \"A long title\""))) << faults.first().toStdString();
}

TEST(SceneTextChecks, WhatAStripScrollsAwayOrAPartStarClipsIsNoCutButAClippedTextIs)
{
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
    QPainterPath elsewhere;
    elsewhere.addRect(QRectF(200, 0, 60, 40));
    line.coveredBy.append(elsewhere);
    EXPECT_FALSE(textFaults({line, textAt("Dec", {20, 10, 40, 20}, "b")}).isEmpty());
}

}  // namespace
}  // namespace kestu::screenshot
