/*
 * Draws and measures text through caches, so that a repeated string is laid out or measured once
 * per distinct key. Drawing looks up a finished layout, builds it on a miss, then aligns it in the
 * rectangle at hand; advances and elided strings go through one shared lookup. The caches are
 * function statics without locks, so the drawing and measuring calls use them on the application's
 * thread alone and go straight to Qt on others.
 */
#include "app/widgets/kept_text.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QThread>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QStyle>

namespace kestu {

LaidText::LaidText() = default;
LaidText::~LaidText() = default;
LaidText::LaidText(LaidText&&) noexcept = default;
LaidText& LaidText::operator=(LaidText&&) noexcept = default;

// Lines are placed from the origin with left alignment; the real alignment is applied when
// drawing, from the measured width and height. Of the rectangle only the size matters here, never
// its position.
LaidText layOutText(QPainter& p, const QRectF& rect, int flags, const QString& text)
{
    LaidText laid;
    // drawText aligns a wrapped right-to-left line by the spaces it broke
    // at, which the public layout does not tell: such text is drawn by it.
    if ((flags & Qt::TextWordWrap) && p.layoutDirection() == Qt::RightToLeft) {
        laid.byPainter = true;
        laid.text = text;
    }
    QString shown = text;
    shown.replace(u'\n', QChar::LineSeparator);
    laid.layout = std::make_unique<QTextLayout>(shown, p.font(), p.device());
    QTextOption option;
    option.setTextDirection(p.layoutDirection());
    option.setAlignment(Qt::AlignLeft);
    laid.layout->setTextOption(option);
    laid.layout->setCacheEnabled(true);
    // The layout is returned without lines but with its text, so drawLaidText gets past its empty
    // check and hands the string to the painter.
    if (laid.byPainter)
        return laid;
    const bool wrap = flags & Qt::TextWordWrap;
    const double lineWidth = wrap ? std::max(0.0, rect.width()) : double(0x01000000);
    const QFontMetricsF metrics(p.font(), p.device());
    const double leading = metrics.leading();
    if (shown.isEmpty()) {
        laid.height = metrics.height();
        return laid;
    }
    double height = -leading;
    double width = 0;
    laid.layout->beginLayout();
    for (;;) {
        QTextLine line = laid.layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        height += leading;
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        // Unrounded, as drawText centres the lines.
        height += line.ascent() + line.descent();
        width = std::max(width, line.naturalTextWidth());
        // Lines past the room are neither laid out nor shown.
        if (height >= rect.height())
            break;
    }
    laid.layout->endLayout();
    laid.width = width;
    laid.height = height;
    return laid;
}

void drawLaidText(QPainter& p, const LaidText& laid, const QRectF& rect, int flags)
{
    if (!laid.layout || laid.layout->text().isEmpty())
        return;
    if (laid.byPainter) {
        p.drawText(rect, flags, laid.text);
        return;
    }
    // Turns leading and trailing alignment into left and right for the painter's direction, so the
    // tests below can treat them as absolute.
    const int align = QStyle::visualAlignment(p.layoutDirection(), Qt::Alignment(flags));
    double yoff = 0;
    if (align & Qt::AlignBottom)
        yoff = rect.height() - laid.height;
    else if (align & Qt::AlignVCenter)
        yoff = (rect.height() - laid.height) / 2;
    double xoff = 0;
    if (align & Qt::AlignRight)
        xoff = rect.width() - laid.width;
    else if (align & Qt::AlignHCenter)
        xoff = (rect.width() - laid.width) / 2;
    // The offset from the widest line serves this test only; each line is aligned by its own
    // advance below. Text taller than the rectangle gets a negative offset when centred or bottom
    // aligned, and is clipped. Clipping only on overflow spares the save and restore for text that
    // fits.
    const bool clip = !rect.contains(QRectF(rect.x() + xoff, rect.y() + yoff, laid.width, laid.height));
    if (clip) {
        p.save();
        p.setClipRect(rect, Qt::IntersectClip);
    }
    for (int i = 0; i < laid.layout->lineCount(); ++i) {
        const QTextLine line = laid.layout->lineAt(i);
        const double advance = line.horizontalAdvance();
        double x = 0;
        if (align & Qt::AlignRight)
            x = rect.width() - advance;
        else if (align & Qt::AlignHCenter)
            x = (rect.width() - advance) / 2;
        line.draw(&p, QPointF(rect.x() + x, rect.y() + yoff));
    }
    if (clip)
        p.restore();
}

namespace {

// False also when no application object exists, which sends callers down the uncached path.
bool onUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Everything the layout depends on has to be part of this key and of its hash, or a string would
// be drawn with a layout made for other settings.
struct KeptTextKey {
    QString text;
    QFont font;
    int flags = 0;
    QSizeF room;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    int dpi = 0;
    friend bool operator==(const KeptTextKey&, const KeptTextKey&) = default;
};

struct KeptTextHash {
    size_t operator()(const KeptTextKey& key) const
    {
        return qHashMulti(0, key.text, key.font, key.flags, key.room.width(), key.room.height(), int(key.direction),
                          key.dpi);
    }
};

struct KeptTexts {
    std::unordered_map<KeptTextKey, LaidText, KeptTextHash> laid;
    int made = 0;
};

KeptTexts& keptTexts()
{
    static KeptTexts texts;
    return texts;
}

// The limit holds for each map separately. A full map is emptied before the insertion, so the
// entry about to be used survives.
constexpr std::size_t kKeptTexts = 1024;

}  // namespace

void drawKeptText(QPainter& p, const QRectF& rect, int flags, const QString& text)
{
    if (text.isEmpty())
        return;
    // The kept layouts belong to the UI thread; a worker painting a picture
    // lays its text out as drawText does.
    if (!onUiThread()) {
        p.drawText(rect, flags, text);
        return;
    }
    KeptTexts& kept = keptTexts();
    // One line is laid out alike in any room; wrapped or broken lines depend
    // on it.
    const bool oneLine = !(flags & Qt::TextWordWrap) && !text.contains(u'\n');
    // One-line text leaves the room at its default, so the same label in rectangles of different
    // sizes shares one layout. The resolution is included because the layout is made for the
    // painter's device.
    KeptTextKey key{text, p.font(), flags, oneLine ? QSizeF() : rect.size(), p.layoutDirection(),
                    p.device() ? p.device()->logicalDpiY() : 0};
    auto it = kept.laid.find(key);
    if (it == kept.laid.end()) {
        if (kept.laid.size() >= kKeptTexts)
            kept.laid.clear();
        it = kept.laid.emplace(std::move(key), layOutText(p, rect, flags, text)).first;
        ++kept.made;
    }
    drawLaidText(p, it->second, rect, flags);
}

// Counts layouts made, not layouts held: emptying the map does not lower it.
int keptTextLayouts() { return keptTexts().made; }

namespace {

struct KeptMeasureKey {
    QString text;
    QFont font;
    // Negative for an advance.
    double width = -1;
    friend bool operator==(const KeptMeasureKey&, const KeptMeasureKey&) = default;
};

struct KeptMeasureHash {
    size_t operator()(const KeptMeasureKey& key) const { return qHashMulti(0, key.text, key.font, key.width); }
};

struct KeptMeasures {
    std::unordered_map<KeptMeasureKey, double, KeptMeasureHash> advances;
    std::unordered_map<KeptMeasureKey, QString, KeptMeasureHash> elided;
    int made = 0;
};

KeptMeasures& keptMeasures_()
{
    static KeptMeasures measures;
    return measures;
}

// Finds `key` in `kept` or stores what `measure` gives, the oldest going all
// at once when the map is full.
template <typename Map, typename Measure>
auto keptMeasure(Map& kept, KeptMeasureKey key, Measure measure)
{
    auto it = kept.find(key);
    if (it == kept.end()) {
        if (kept.size() >= kKeptTexts)
            kept.clear();
        it = kept.emplace(std::move(key), measure()).first;
        ++keptMeasures_().made;
    }
    return it->second;
}

}  // namespace

double keptAdvance(const QFont& font, const QString& text)
{
    if (!onUiThread())
        return QFontMetricsF(font).horizontalAdvance(text);
    return keptMeasure(keptMeasures_().advances, KeptMeasureKey{text, font, -1},
                       [&] { return QFontMetricsF(font).horizontalAdvance(text); });
}

QString keptElided(const QFont& font, const QString& text, double width)
{
    if (!onUiThread())
        return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
    // The width is part of the key, so each distinct width adds an entry, even where the elided
    // result is the same.
    return keptMeasure(keptMeasures_().elided, KeptMeasureKey{text, font, width},
                       [&] { return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width); });
}

int keptMeasures() { return keptMeasures_().made; }

}  // namespace kestu
