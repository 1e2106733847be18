/*
 * Draws a counter pill and two marks for a name as fixed-size widgets. Each takes its colours from
 * the skin while painting. Their sizeHint reserves the room that paintEvent fills, so the fonts
 * and gaps used in the two must change together. The texts come from label() and text(), which
 * measuring and painting both call.
 */
#include "app/widgets/marks.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QHash>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QStyleHints>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QVBoxLayout>

#include "app/core/color_math.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/theme_effects.h"
#include "app/widgets/kit_paint.h"
#include "app/widgets/pressable.h"

namespace kestu {

using namespace kit;

// --- UnreadBadge ----------------------------------------------------------------------------------

UnreadBadge::UnreadBadge(int count, const QString& prefix, bool muted, QWidget* parent)
    : QWidget(parent)
    , _count(count)
    , _prefix(prefix)
    , _muted(muted)
{
    followSkin(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The look is a callback, so a refresh after a skin change reads the glow of the new skin; a
    // muted badge gets no shadow.
    auto* effect = new ShapeEffect(this, [this] {
        ShapeEffect::Look look;
        look.radius = 10;
        if (!_muted)
            look.shadows = {skinOf(this).accentGlow(0.4)};
        return look;
    });
    setGraphicsEffect(effect);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, effect, &ShapeEffect::refresh);
}

// Removing the effect deletes it here, while the badge is still whole: the effect's callback reads
// _muted and the skin through the badge.
UnreadBadge::~UnreadBadge() { setGraphicsEffect(nullptr); }

void UnreadBadge::setCount(int count)
{
    _count = count;
    // Another label may need another width from the layout; the repaint also covers a change that
    // keeps the size.
    updateGeometry();
    update();
}

QString UnreadBadge::label() const
{
    return _prefix + (_count <= 99 ? QString::number(_count) : QStringLiteral("99+"));
}

QSize UnreadBadge::sizeHint() const
{
    const QFontMetricsF metrics(sizedFont(font(), 12, 700, 0));
    // Six pixels on either side of the text, and at least as wide as high, so a narrow label sits
    // in a circle of radius 10. A text 14.3 wide gives 27.
    return QSize(std::max(20, qCeil(metrics.horizontalAdvance(label()) + 12)), 20);
}

void UnreadBadge::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = rect();
    p.setPen(Qt::NoPen);
    if (_muted)
        p.setBrush(over(withOpacity(skin.text, 0.12), skin.panel));
    else
        p.setBrush(skin.accentSweep().brush(pill));
    p.drawRoundedRect(pill, 10, 10);
    paintShadowedText(p, pill, Qt::AlignCenter, label(), sizedFont(font(), 12, 700, 0),
                      _muted ? skin.text : onAccentFill(skin), defaultTextShadows(this));
}

// --- marks -------------------------------------------------------------------------------------------

VerifiedMark::VerifiedMark(double size, QWidget* parent)
    : QWidget(parent)
    , _size(size)
{
    followSkin(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The 4 is the gap before the icon, which paintEvent leaves too: the default size 16 asks for 20
// by 16.
QSize VerifiedMark::sizeHint() const { return QSize(qCeil(4 + _size), qCeil(_size)); }

void VerifiedMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, Icons::verified, QRectF(4, 0, _size, _size), _size, skinOf(this).accentText);
}

BotMark::BotMark(double fontSize, QWidget* parent)
    : QWidget(parent)
    , _fontSize(fontSize)
{
    followSkin(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString BotMark::text() const { return AppLocalizations::of(this).botMark(); }

QFont BotMark::markFont() const { return sizedFont(font(), _fontSize, 700, 0); }

QSize BotMark::sizeHint() const
{
    const QFontMetricsF metrics(markFont());
    // The gap of 6 before the box, then a border of 1 and a padding of 4 on either side of the
    // text.
    const double w = 6 + 1 + 4 + metrics.horizontalAdvance(text()) + 4 + 1;
    // For the default font size 11 this is 1 + 1.1 + 13.2 + 1.1 + 1 = 17.4, rounded up to 18.
    const double h = 1 + 0.1 * _fontSize + _fontSize * 1.2 + 0.1 * _fontSize + 1;
    return QSize(qCeil(w), qCeil(h));
}

void BotMark::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(6, 0, 0, 0);
    p.setPen(QPen(skin.accentText, 1));
    p.setBrush(Qt::NoBrush);
    // Moved in by half a pixel, so the one-pixel outline falls on whole pixels and is not cut at
    // the widget's edge.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    paintShadowedText(p, box, Qt::AlignCenter, text(), markFont(), skin.accentText, defaultTextShadows(this));
}

}  // namespace kestu
