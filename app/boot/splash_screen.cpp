/*
 * Paints the start page: a dark ground, a glow that brightens from the centre, and the mark, name
 * and maker line as one centred column. The constructor moves _glow from 0 to 1 and each change
 * asks for a repaint. paintEvent works out the whole layout from the current size, so a resize
 * needs no extra code. It also leaves its two fonts in _fonts, which the destructor gives up for
 * release.
 */
#include "app/boot/splash_screen.h"

#include <malloc.h>

#include <utility>

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>

#include "app/theme/desktop_fonts.h"
#include "app/theme/text_scale.h"
#include "app/widgets/brand.h"
#include "platform/accessibility.h"

namespace kestu {

namespace {

const QColor kBase(0x0D, 0x1D, 0x28);
const QColor kGlow(0x23, 0x4A, 0x60);
const QColor kTitle(0xF2, 0xF6, 0xF8);
const QColor kMaker(0x8F, 0xB8, 0xD0);

// Blends each channel linearly: 0 gives a, 1 gives b. Red from 13 to 35 at 0.5 becomes 24.
QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

}  // namespace

SplashScreen::SplashScreen(QWidget* parent)
    : QWidget(parent)
{
    // Qt no longer clears the background before a paint, so paintEvent must fill the whole area
    // itself before drawing anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // With reduced motion the first paint already has the full glow, and _animation stays null.
    if (platform::accessibility().reduceMotion()) {
        _glow = 1;
        return;
    }
    _animation = new QVariantAnimation(this);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setDuration(kGlowMs);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _glow = value.toDouble();
        update();
    });
    _animation->start();
}

SplashScreen::~SplashScreen()
{
    // Its engines freed, the heap's free pages go back to the system: nothing
    // at the start asks for that much again.
    if (releaseFontEngines(std::exchange(_fonts, {})) > 0)
        malloc_trim(0);
}

void SplashScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    painter.fillRect(area, kBase);

    // At 1000 x 600 the radius is 600, which reaches just past the corners at about 583, so the
    // fade has no visible rim.
    QRadialGradient glow(area.center(), std::max(area.width(), area.height()) * 0.6);
    glow.setColorAt(0, mix(kBase, kGlow, _glow));
    glow.setColorAt(1, kBase);
    // One span a row: bands of 64 rows stay on this thread.
    paintInBands(painter, rect(), 64, [&] { painter.fillRect(area, glow); });

    // Mark, name and maker line, one above the other; smaller in a small window.
    const double scale = std::clamp(std::min(area.width() / 420.0, area.height() / 420.0), 0.45, 1.0);
    // A 630 x 210 window gives scale 0.5 and a 44 pixel mark; the shorter side decides.
    const double markSize = 88 * scale;
    QFont title = font();
    title.setPixelSize(textPx(int(std::round(44 * scale))));
    title.setWeight(QFont::Black);
    QFont maker = font();
    maker.setPixelSize(textPx(int(std::round(14 * scale))));
    maker.setWeight(QFont::Light);
    _fonts = {title, maker};
    const double titleHeight = QFontMetricsF(title).height();
    const double makerHeight = QFontMetricsF(maker).height();
    const double gap = 14 * scale;
    // The gaps summed here must match the steps added to y below, or the column drifts off centre.
    const double total = markSize + gap + titleHeight + 4 * scale + makerHeight;
    double y = area.center().y() - total / 2;

    const QRectF mark(area.center().x() - markSize / 2, y, markSize, markSize);
    paintInBands(painter, mark.toAlignedRect(), 12, [&] { paintVelkMark(painter, mark); });
    y += markSize + gap;
    painter.setFont(title);
    painter.setPen(kTitle);
    painter.drawText(QRectF(area.left(), y, area.width(), titleHeight), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("Velk"));
    y += titleHeight + 4 * scale;
    painter.setFont(maker);
    painter.setPen(kMaker);
    painter.drawText(QRectF(area.left(), y, area.width(), makerHeight), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("by Brackwater"));
}

}  // namespace kestu
