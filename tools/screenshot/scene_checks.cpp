/*
 * Looks for faults in how a window draws its texts, mirrors itself and closes its layers, and
 * steps time by hand so that pictures can be repeated. `drawnTexts` renders a widget tree into a
 * device that records texts instead of painting; `textFaults`, `contrastFaults` and `textsJson`
 * read that list, and `contrastFaults` also needs a picture of the same window in the same state.
 * `shapeOf` takes the boxes of a tree, and `unmirrored` compares one tree from each direction. The
 * checks return one sentence per fault, and an empty list when they found none.
 */
#include "tools/screenshot/scene_checks.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QAbstractAnimation>
#include <QtCore/QAnimationDriver>
#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QWidget>

#include "app/core/color_math.h"
#include "app/widgets/sheet_kit.h"
#include "tests/support/stepped_animations.h"

namespace kestu::screenshot {

class SteppedTime::Driver : public tests::SteppedAnimations {};

namespace {
SteppedTime* g_steppedTime = nullptr;
}  // namespace

SteppedTime* SteppedTime::current() { return g_steppedTime; }

// The clock in use is remembered before it is replaced; the other order would make the destructor
// put back the manual one. With `programClock` false the program keeps its own clock, and only the
// animations and this object's `nowMs` follow the steps. The object built last is the one
// `current()` returns.
SteppedTime::SteppedTime(bool programClock)
    : _driver(new Driver)
    , _before(&clock())
    , _programClock(programClock)
    , _clock(new ManualClock)
{
    if (programClock)
        setClock(_clock);
    g_steppedTime = this;
}

// Each global is put back only if it still points to this object's part, so a clock or a
// SteppedTime set later by someone else is left in place.
SteppedTime::~SteppedTime()
{
    if (g_steppedTime == this)
        g_steppedTime = nullptr;
    if (&clock() == _clock)
        setClock(_before);
    delete _driver;
}

// Moves time on in whole steps of 16 ms, so the time passed is rounded up: 100 ms takes 7 steps
// and passes 112 ms. In each step the animations go first, then the clock, then the events both
// have caused, so that what one step starts is there for the next.
void SteppedTime::run(int ms)
{
    const auto settle = [] { QCoreApplication::processEvents(); };
    for (int t = 0; t < ms; t += 16) {
        _driver->step(16);
        _clock->advance(16, settle);
        settle();
    }
    // Events already waiting are handled even when `ms` is 0 and the loop does not run.
    settle();
}

std::int64_t SteppedTime::nowMs() const { return _clock->nowMs(); }

// Goes back only. A time that is not in the past leaves the clock as it is.
void SteppedTime::rewindTo(std::int64_t ms)
{
    if (ms < _clock->nowMs())
        _clock->rewind(_clock->nowMs() - ms);
}

// Counts the differing pixels in cells of 8 by 8, joins cells that touch and returns one box for
// each group. Pictures of different sizes are not compared: the answer is a single box that holds
// both.
QList<QRect> differingRegions(const QImage& first, const QImage& second, int tolerance, int minimumPixels)
{
    // In this format each pixel is one QRgb with its colour not multiplied by alpha, which the raw
    // reading of the lines below depends on.
    const QImage a = first.convertToFormat(QImage::Format_ARGB32);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32);
    if (a.size() != b.size())
        return {QRect(QPoint(0, 0), a.size().expandedTo(b.size()))};
    constexpr int cell = 8;
    // Rounded up so that a strip at the edge gets a cell too: 420 px make 53 columns, and the last
    // one has only 4 px in it.
    const int cols = (a.width() + cell - 1) / cell;
    const int rows = (a.height() + cell - 1) / cell;
    std::vector<int> counts(static_cast<std::size_t>(cols * rows), 0);
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb ca = pa[x];
            const QRgb cb = pb[x];
            // The largest difference of the four channels, not their sum: 10, 10, 10 against 14,
            // 12, 10 gives 4, which a tolerance of 4 still lets pass.
            const int d = std::max({std::abs(qRed(ca) - qRed(cb)), std::abs(qGreen(ca) - qGreen(cb)),
                                    std::abs(qBlue(ca) - qBlue(cb)), std::abs(qAlpha(ca) - qAlpha(cb))});
            if (d > tolerance)
                ++counts[static_cast<std::size_t>((y / cell) * cols + x / cell)];
        }
    }
    // Cells that hold a difference, joined with their eight neighbours.
    std::vector<int> seen(counts.size(), 0);
    QList<QRect> regions;
    for (int start = 0; start < static_cast<int>(counts.size()); ++start) {
        if (counts[static_cast<std::size_t>(start)] == 0 || seen[static_cast<std::size_t>(start)])
            continue;
        // A flood fill with its own stack. A cell is marked when it is pushed, not when it is
        // popped, so it cannot be pushed by two neighbours and counted twice.
        std::vector<int> stack{start};
        seen[static_cast<std::size_t>(start)] = 1;
        int pixels = 0;
        QRect box;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            pixels += counts[static_cast<std::size_t>(at)];
            const int cx = at % cols;
            const int cy = at / cols;
            box |= QRect(cx * cell, cy * cell, cell, cell);
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = cx + dx;
                    const int ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= cols || ny >= rows)
                        continue;
                    const int n = ny * cols + nx;
                    if (counts[static_cast<std::size_t>(n)] > 0 && !seen[static_cast<std::size_t>(n)]) {
                        seen[static_cast<std::size_t>(n)] = 1;
                        stack.push_back(n);
                    }
                }
            }
        }
        // The threshold is for differing pixels, not for the area of the box, so a few stray
        // pixels far apart do not pass by having a large box. The box is cut to the picture
        // because the last cells can reach beyond it.
        if (pixels >= minimumPixels)
            regions.append(box & QRect(QPoint(0, 0), a.size()));
    }
    return regions;
}

namespace {

QString sceneWidgetName(const QWidget* w)
{
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QStringLiteral("(\"%1\")").arg(w->objectName());
    return name;
}

// The deepest visible child under `point`, whether it takes the pointer or not.
QWidget* sceneDeepestAt(QWidget* root, QPoint point)
{
    QWidget* at = root;
    for (;;) {
        QWidget* next = nullptr;
        const QObjectList& kids = at->children();
        // Walked from the back, as later siblings are stacked above earlier ones: the first hit is
        // the one on top. Hidden children and windows of their own are passed over.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            auto* child = qobject_cast<QWidget*>(*it);
            if (!child || !child->isVisible() || child->isWindow())
                continue;
            if (child->geometry().contains(at->mapFrom(root, point))) {
                next = child;
                break;
            }
        }
        if (!next)
            return at;
        at = next;
    }
}

}  // namespace

// Names the widgets from just below the root down to the deepest one at the point. The root's own
// name appears only when no child lies there.
QString widgetPath(QWidget* root, QPoint point)
{
    QStringList names;
    for (const QWidget* w = sceneDeepestAt(root, point); w && w != root; w = w->parentWidget())
        names.prepend(sceneWidgetName(w));
    return names.isEmpty() ? sceneWidgetName(root) : names.join(QStringLiteral(" > "));
}

// --- the text recorder ---

namespace {

// Takes the calls that a painter makes and draws nothing. Texts are noted with their box, clip and
// inks in the root's coordinates, and solid fills are noted on the texts that came before them.
// The engine claims all features so that the painter passes texts and shapes on as they are,
// rather than emulating them by other means.
class TextRecordingEngine : public QPaintEngine {
public:
    explicit TextRecordingEngine(QWidget* root)
        : QPaintEngine(QPaintEngine::AllFeatures)
        , _root(root)
    {
    }
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // Nothing is stored here, because pen, clip, opacity and transform are read from the painter
    // at each call.
    void updateState(const QPaintEngineState&) override {}
    // Pictures are not recorded, so one drawn over a text does not count as covering it.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        // An open line, or fewer than three points, has no area that could hide a text.
        if (mode == PolylineMode || count < 3)
            return;
        QPainterPath path;
        path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
        path.closeSubpath();
        cover(path);
    }
    void drawPath(const QPainterPath& path) override { cover(path); }
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        QPainter* p = painter();
        // Text that leaves no visible mark is not recorded, so it cannot be reported as cut or
        // overlapping.
        if (!p || p->opacity() <= 0.01 || p->pen().color().alpha() == 0 || p->pen().style() == Qt::NoPen)
            return;
        QString text = item.text();
        if (text.trimmed().isEmpty())
            return;
        const QFontMetricsF metrics(item.font());
        // Trailing blanks take room but show nothing.
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1).isSpace())
            --end;
        const double blank = metrics.horizontalAdvance(text.mid(end));
        const double width = std::max(0.0, item.width() - blank);
        const QTransform toWindow = p->deviceTransform();
        // `at` lies on the baseline, so the box starts one ascent above it. It is in the painter's
        // own coordinates until the transform below brings it into the root's.
        const QRectF local(at.x(), at.y() - item.ascent(), width, item.ascent() + item.descent());
        // Right-to-left runs are laid out from `at` too; the advance runs right.
        DrawnText drawn;
        drawn.text = text.left(end);
        drawn.rect = toWindow.mapRect(local);
        // An empty system clip means that none is set, and the whole root then counts as the room.
        // The painter's own clip is in its local coordinates, so it has to be mapped before the
        // two are intersected.
        QRectF clip = QRectF(systemClip().boundingRect());
        if (clip.isEmpty())
            clip = QRectF(QPointF(0, 0), QSizeF(_root->size()));
        if (p->hasClipping())
            clip &= toWindow.mapRect(p->clipBoundingRect());
        drawn.clip = clip;
        drawn.elided = text.contains(QChar(0x2026));
        const QBrush ink = p->pen().brush();
        // A gradient has no single colour, so the colour of every stop is kept, and
        // `contrastFaults` judges by the median of them.
        if (const QGradient* gradient = ink.gradient()) {
            for (const QGradientStop& stop : gradient->stops())
                drawn.inks << stop.second;
        } else {
            drawn.inks << ink.color();
        }
        // The painter's opacity is folded into the ink: a pen at alpha 0.5 under an opacity of 0.5
        // is recorded at 0.25.
        for (QColor& colour : drawn.inks)
            colour.setAlphaF(colour.alphaF() * p->opacity());
        drawn.icon = item.font().family() == QLatin1String("Material Icons");
        if (const auto* w = dynamic_cast<const QWidget*>(p->device())) {
            drawn.widget = widgetPath(_root, w->mapTo(_root, w->rect().center()));
            drawn.owner = QRect(w->mapTo(_root, QPoint(0, 0)), w->size());
            const QWidget* top = sceneDeepestAt(_root, drawn.rect.center().toPoint());
            // Under another widget (a sheet over a page): not seen, not checked.
            bool seen = false;
            // The widget on top at the text's centre is compared with the one that drew it. The
            // text counts as seen if they are the same or if one contains the other: a child may
            // lie over its parent's text, and a centre outside the drawing widget may land on an
            // ancestor. A widget from another branch hides it, and the text is dropped.
            for (const QWidget* up = top; up; up = up->parentWidget())
                if (up == w)
                    seen = true;
            for (const QWidget* up = w; up && !seen; up = up->parentWidget())
                if (up == top)
                    seen = true;
            if (!seen)
                return;
            drawn.disabled = !w->isEnabled();
            // Looks at every scroll area around the widget, not just the nearest. One whose
            // viewport does not hold the whole widget is enough to mark the text as scrolled out.
            for (const QWidget* up = w->parentWidget(); up && up != _root; up = up->parentWidget()) {
                const auto* area = qobject_cast<const QAbstractScrollArea*>(up->parentWidget());
                if (area && area->viewport() == up &&
                    !up->rect().contains(QRect(w->mapTo(up, QPoint(0, 0)), w->size())))
                    drawn.scrolledOut = true;
            }
        } else {
            // The painter was not opened on a widget, so there is no owner to ask: the clip serves
            // as its box, and the widget's name stays empty.
            drawn.owner = clip.toAlignedRect();
        }
        texts.append(drawn);
    }

    QList<DrawnText> texts;

private:
    // A fill that hides what lies under it (a chip at 0.87 shows the text
    // under it at a trace only) is recorded on the texts drawn before it.
    void cover(const QPainterPath& path)
    {
        QPainter* p = painter();
        if (!p || texts.isEmpty() || p->brush().style() != Qt::SolidPattern)
            return;
        if (p->compositionMode() != QPainter::CompositionMode_SourceOver &&
            p->compositionMode() != QPainter::CompositionMode_Source)
            return;
        // The brush and the opacity count together: 0.9 under an opacity of 0.85 is 0.765 and does
        // not hide the text.
        if (p->brush().color().alphaF() * p->opacity() < 0.8)
            return;
        // Mapped into the same coordinates as the recorded boxes, and cut to the clip, since what
        // the clip keeps out hides nothing.
        QPainterPath shape = p->deviceTransform().map(path);
        if (p->hasClipping())
            shape = shape.intersected(p->deviceTransform().map(p->clipPath()));
        const QRectF box = shape.boundingRect();
        if (box.isEmpty())
            return;
        // The list holds just the texts drawn so far, so a background painted before its text is
        // not counted as a cover. Only the boxes are compared here; `textFaults` tests the exact
        // shape.
        for (DrawnText& t : texts)
            if (t.rect.intersects(box))
                t.coveredBy.append(shape);
    }

    QWidget* _root;
};

// The device that `render` paints on. It has the root's size, a density of 96 dpi and a pixel
// ratio of 1, so that recorded boxes can be compared directly with widget geometry.
class TextRecordingDevice : public QPaintDevice {
public:
    TextRecordingDevice(QWidget* root)
        : _engine(root)
        , _size(root->size())
    {
    }
    ~TextRecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return const_cast<TextRecordingEngine*>(&_engine); }
    QList<DrawnText> texts() const { return _engine.texts; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return _size.width();
        case PdmHeight:
            return _size.height();
        case PdmWidthMM:
            // At 96 dots to 25.4 mm, 960 px are 254 mm; a width of 420 px gives 111 in whole
            // numbers.
            return _size.width() * 254 / 960;
        case PdmHeightMM:
            return _size.height() * 254 / 960;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        // Qt divides this value by the same scale to get a fractional ratio, so returning the
        // scale itself means a ratio of 1.
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(m);
        }
    }

private:
    TextRecordingEngine _engine;
    QSize _size;
};

// Where the glyphs' own boxes meet: line gaps above and below do not count.
QRectF sceneTextsMeet(const DrawnText& a, const DrawnText& b)
{
    const auto core = [](const QRectF& r) {
        // A fifth of the height is taken off above and below: a box 20 px high keeps its middle 12
        // px, so lines set tightly do not count as touching.
        const double dy = r.height() * 0.2;
        return r.adjusted(1, dy, -1, -dy);
    };
    return core(a.rect) & core(b.rect);
}

bool sceneTextsOverlap(const DrawnText& a, const DrawnText& b)
{
    const QRectF meet = sceneTextsMeet(a, b);
    // Both directions must meet by more than 2 px, so texts that only brush against each other
    // along an edge are let pass.
    return meet.width() > 2 && meet.height() > 2;
}

}  // namespace

QList<DrawnText> drawnTexts(QWidget* root)
{
    // A widget drawn through its graphics effect (a shadow, a glossy shape)
    // reaches a device other than the screen offset twice by its own place:
    // its texts are recorded with the effect off, where they stand. A fading
    // effect stays: what it hides is not seen.
    QList<QGraphicsEffect*> paused;
    const auto pause = [&paused](QWidget* w) {
        QGraphicsEffect* effect = w->graphicsEffect();
        // Only effects that were on are switched off and remembered, so the loop after the
        // rendering does not turn on one that had been off.
        if (effect && effect->isEnabled() && !qobject_cast<QGraphicsOpacityEffect*>(effect)) {
            effect->setEnabled(false);
            paused << effect;
        }
    };
    // `findChildren` does not include the root itself.
    pause(root);
    for (QWidget* w : root->findChildren<QWidget*>())
        pause(w);
    TextRecordingDevice device(root);
    // The flags leave out the window's background. It lies under all the texts and has no part in
    // what is recorded.
    root->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    for (QGraphicsEffect* effect : paused)
        effect->setEnabled(true);
    return device.texts();
}

// Makes two passes over the list: first each text against the room it has, then each pair of texts
// against each other. The order of the list matters, because it is the order of drawing.
QStringList textFaults(const QList<DrawnText>& texts)
{
    QStringList faults;
    const auto where = [](const QRectF& r) {
        return QStringLiteral("%1,%2 %3x%4")
            .arg(qRound(r.x()))
            .arg(qRound(r.y()))
            .arg(qRound(r.width()))
            .arg(qRound(r.height()));
    };
    for (const DrawnText& t : texts) {
        // Horizontal room only: a row half scrolled out of a list is cut
        // vertically by design.
        const QRectF room = t.clip & QRectF(t.owner);
        // With 1.5 px of leeway at each side for rounding. A text from 10 to 130 in a room from 10
        // to 120 is cut, and the message says by 10.0.
        const bool cut = t.rect.left() < room.left() - 1.5 || t.rect.right() > room.right() + 1.5;
        const QRectF owner(t.owner);
        const bool withinOwner = t.rect.left() >= owner.left() - 1.5 && t.rect.right() <= owner.right() + 1.5;
        // The text fits its own widget and only the scroll area cuts it, which scrolling puts
        // right. A text wider than its widget is still reported, scrolled out or not.
        if (cut && t.scrolledOut && withinOwner)
            continue;
        // A glyph its own widget clips narrower than itself: a star filled in part.
        if (cut && t.icon && withinOwner && t.clip.width() < owner.width() - 1)
            continue;
        // A text with no part in its room is not reported as cut, as nothing of it shows there.
        // The number given is the larger of the overruns on the two sides.
        if (cut && room.width() > 0 && t.rect.intersects(room))
            faults << QStringLiteral("cut%1: \"%2\" at %3 in %4 (room %5) by %6")
                          .arg(t.elided ? QStringLiteral(" after its ellipsis") : QString(), t.text, where(t.rect),
                               where(QRectF(room)), t.widget)
                          .arg(std::max(room.left() - t.rect.left(), t.rect.right() - room.right()), 0, 'f', 1);
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Each pair is looked at once, and `a` is always the one drawn earlier, which the test for
        // a cover below relies on.
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            const DrawnText& a = texts[i];
            const DrawnText& b = texts[j];
            // One line of one widget drawn in runs is one text.
            if (a.widget == b.widget && std::abs(a.rect.bottom() - b.rect.bottom()) < 1.0)
                continue;
            if (a.icon || b.icon)
                continue;
            // The same text a few pixels off: a shadow or an emboss under it.
            if (a.widget == b.widget && a.text == b.text && std::abs(a.rect.left() - b.rect.left()) <= 3.0 &&
                std::abs(a.rect.top() - b.rect.top()) <= 3.0)
                continue;
            if (!sceneTextsOverlap(a, b))
                continue;
            // The earlier text is hidden where they meet: painted over.
            const QRectF meet = sceneTextsMeet(a, b);
            // One fill alone has to contain the whole meeting area. Several that cover it only
            // together do not count.
            if (std::any_of(a.coveredBy.begin(), a.coveredBy.end(),
                            [&meet](const QPainterPath& fill) { return fill.contains(meet); }))
                continue;
            faults << QStringLiteral("overlap: \"%1\" at %2 (%3) and \"%4\" at %5 (%6)")
                          .arg(a.text, where(a.rect), a.widget, b.text, where(b.rect), b.widget);
        }
    }
    return faults;
}

namespace {

// The colour most of `box` shows, by 16 levels a channel, leaving out what is
// near `ink` (the glyphs themselves).
std::optional<QColor> commonColourIn(const QImage& picture, const QRect& box, const QColor& ink)
{
    const QRect inside = box & picture.rect();
    if (inside.width() < 2 || inside.height() < 2)
        return std::nullopt;
    QHash<int, int> counts;
    QHash<int, QColor> sample;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // The three channel differences are added up, so the limit of 24 is on average 8 a
            // channel.
            if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) < 24)
                continue;
            // The upper four bits of each channel make one key: 250, 128, 16 give 15, 8 and 1, key
            // 0xF81. Shades close to each other thus count together, and the first pixel seen of
            // each key is kept, so the colour returned is one the picture really has.
            const int key = (c.red() >> 4) << 8 | (c.green() >> 4) << 4 | (c.blue() >> 4);
            if (++counts[key] == 1)
                sample.insert(key, c);
        }
    }
    // Happens when the whole box is near the ink, so there is no background to name.
    if (counts.isEmpty())
        return std::nullopt;
    int best = counts.begin().key();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > counts.value(best))
            best = it.key();
    return sample.value(best);
}

// The median contrast of `ink` (as drawn) against what lies right round its
// glyphs in `box`: the pixels 2 or 3 px from the nearest glyph pixel (those
// next to one are its anti-aliased edge). None when the glyphs cannot be told
// from what is round them.
std::optional<double> surroundContrast(const QImage& picture, const QRect& box, const QColor& ink)
{
    const QRect inside = box & picture.rect();
    // Three pixels larger than the box on each side, as the ring that is measured may lie outside
    // it. Glyph pixels are looked for in `inside` only, but are marked in the coordinates of
    // `around`.
    const QRect around = box.adjusted(-3, -3, 3, 3) & picture.rect();
    if (inside.width() < 2 || inside.height() < 2)
        return std::nullopt;
    const auto nearInk = [&ink](const QColor& c) {
        return std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) < 24;
    };
    const int w = around.width();
    const int h = around.height();
    std::vector<char> glyph(std::size_t(w * h), 0);
    int glyphs = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (nearInk(picture.pixelColor(x, y))) {
                glyph[std::size_t((y - around.top()) * w + (x - around.left()))] = 1;
                ++glyphs;
            }
    // Fewer than 8 matching pixels are too few to be taken for glyphs. This also covers a text
    // whose ink is not found in the picture at all.
    if (glyphs < 8)
        return std::nullopt;
    // The distance (in the larger of the two axes, up to 3) to the nearest glyph pixel.
    const auto distance = [&](int x, int y) {
        // 4 stands for no glyph pixel within 3 px, which the caller then leaves out.
        int best = 4;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const int gx = x + dx;
                const int gy = y + dy;
                if (gx < 0 || gy < 0 || gx >= w || gy >= h || !glyph[std::size_t(gy * w + gx)])
                    continue;
                best = std::min(best, std::max(std::abs(dx), std::abs(dy)));
            }
        return best;
    };
    QList<double> ratios;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (glyph[std::size_t(y * w + x)])
                continue;
            const int d = distance(x, y);
            if (d < 2 || d > 3)
                continue;
            const QColor c = picture.pixelColor(around.left() + x, around.top() + y);
            ratios << contrastRatio(ink, c);
        }
    if (ratios.size() < 8)
        return std::nullopt;
    std::sort(ratios.begin(), ratios.end());
    // Of an even number this is the upper of the two in the middle: with 8 ratios, the fifth.
    return ratios[ratios.size() / 2];
}

// Whether `texts[i]` is drawn again over itself, a few pixels off, by its
// own widget: a shadow or an emboss under the text, not a text of its own.
bool shadowOfALaterText(const QList<DrawnText>& texts, qsizetype i)
{
    const DrawnText& a = texts[i];
    for (qsizetype j = i + 1; j < texts.size(); ++j) {
        const DrawnText& b = texts[j];
        if (a.widget == b.widget && a.text == b.text && std::abs(a.rect.left() - b.rect.left()) <= 3.0 &&
            std::abs(a.rect.top() - b.rect.top()) <= 3.0)
            return true;
    }
    return false;
}

}  // namespace

// Judges each text by the picture instead of the colours it was meant to have. `texts` and
// `picture` must come from the same window in the same state, one pixel to a unit, because the
// recorded boxes are used as they are to read the picture.
QStringList contrastFaults(const QList<DrawnText>& texts, const QImage& picture, double least)
{
    QStringList faults;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const DrawnText& t = texts[i];
        // Any cover, even over a part, takes a text out: the picture then shows the cover's
        // colour, not what the text was drawn on.
        if (t.icon || t.scrolledOut || t.disabled || t.inks.isEmpty() || !t.coveredBy.isEmpty())
            continue;
        if (shadowOfALaterText(texts, i))
            continue;
        const QRectF shown = t.rect & t.clip & QRectF(t.owner);
        // Less than 4 px either way leaves too few pixels to tell the ground from the glyphs.
        if (shown.width() < 4 || shown.height() < 4)
            continue;
        // Drawn faint on purpose (a hint, a disabled row): judged as drawn.
        const QColor first = t.inks.front();
        const auto under = commonColourIn(image, shown.toAlignedRect(), first.toRgb());
        if (!under)
            continue;
        QList<double> ratios;
        // A translucent ink is first laid over the ground: half-transparent black on white is
        // judged as mid grey, not as black.
        for (const QColor& ink : t.inks)
            ratios << contrastRatio(over(ink, *under), *under);
        std::sort(ratios.begin(), ratios.end());
        const double ratio = ratios[ratios.size() / 2];
        // The second look is for a single ink only, as it has to find the glyphs by one colour. It
        // can clear a text but never adds a fault, and the message keeps the first ratio.
        if (ratio < least && t.inks.size() == 1) {
            // The box's most colour may lie beside the glyphs (a gloss on a
            // round avatar, a gradient cut into bands): what is right round
            // them is what they are read against.
            const auto round = surroundContrast(image, shown.toAlignedRect(), over(first, *under));
            if (round && *round >= least)
                continue;
        }
        if (ratio < least)
            faults << QStringLiteral("faint: \"%1\" at %2,%3 in %4 on %5, contrast %6 by %7")
                          .arg(t.text)
                          .arg(qRound(t.rect.x()))
                          .arg(qRound(t.rect.y()))
                          .arg(first.name(QColor::HexArgb), under->name())
                          .arg(ratio, 0, 'f', 2)
                          .arg(t.widget);
    }
    return faults;
}

// Records the visible child widgets in their order, each box relative to its parent. The window
// has to be shown, since otherwise no child is visible and the tree has no branches. The boxes are
// copies, so the tree stays valid after the direction is changed.
WidgetShape shapeOf(QWidget* root)
{
    WidgetShape shape{sceneWidgetName(root), root->geometry(), {}};
    for (QObject* o : root->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisible() && !w->isWindow())
            shape.children << shapeOf(w);
    return shape;
}

namespace {

// How many siblings before child `i` share its line (the same top).
qsizetype sceneLinePlace(const WidgetShape& parent, qsizetype i)
{
    qsizetype place = 0;
    // For tops at 0, 0, 30 and 30, the last child has place 1: one earlier sibling is on its line.
    for (qsizetype j = 0; j < i; ++j)
        if (parent.children[j].geometry.y() == parent.children[i].geometry.y())
            ++place;
    return place;
}

// Walks both trees side by side, pairing children by their index, and adds to `out` each widget
// that keeps its side when the direction changes.
void sceneWalk(const WidgetShape& a, const WidgetShape& b, const QString& path, int offsetB, QStringList& out)
{
    // With different numbers of children the pairs could not be trusted, so this branch is left
    // unchecked.
    if (a.children.size() != b.children.size())
        return;
    const double parentW = a.geometry.width();
    for (qsizetype i = 0; i < a.children.size(); ++i) {
        const WidgetShape& wa = a.children[i];
        const WidgetShape& wb = b.children[i];
        if (wa.name != wb.name)
            continue;
        const QString here = path + QLatin1Char('/') + wa.name;
        // Only what clearly sits to one side: a quarter of the parent's width
        // off its centre, and not nearly as wide as it.
        const double offA = wa.geometry.center().x() - parentW / 2.0;
        const double offB = wb.geometry.center().x() - b.geometry.width() / 2.0;
        const bool sided = std::abs(offA) > parentW / 4.0 && wa.geometry.width() < parentW * 0.6 && parentW > 40;
        // In a flow that wraps by text width, the other language's texts can
        // put a widget at another place in its line: its side tells nothing.
        const bool samePlace = sceneLinePlace(a, i) == sceneLinePlace(b, i);
        // Parents of different widths are not compared, and the product is positive only when both
        // centres lie on the same side.
        if (sided && samePlace && a.geometry.width() == b.geometry.width() && offA * offB > 0) {
            out << QStringLiteral("not mirrored: %1 at x %2 in both directions")
                       .arg(here)
                       .arg(offsetB + wb.geometry.x());
            continue;  // its children follow it
        }
        // The x positions of the right-to-left tree are added up on the way down, so the message
        // gives a place within the root and not within the parent.
        sceneWalk(wa, wb, here, offsetB + wb.geometry.x(), out);
    }
}

}  // namespace

// Both shapes have to be of the same window, one from each direction. The first decides which
// widgets count as sided.
QStringList unmirrored(const WidgetShape& leftToRight, const WidgetShape& rightToLeft)
{
    QStringList out;
    sceneWalk(leftToRight, rightToLeft, leftToRight.name, 0, out);
    return out;
}

QJsonArray textsJson(const QList<DrawnText>& texts)
{
    QJsonArray out;
    for (const DrawnText& t : texts) {
        QJsonObject o;
        o.insert(QStringLiteral("text"), t.text);
        // Boxes are written as x, y, width, height, in the root's coordinates.
        o.insert(QStringLiteral("rect"),
                 QJsonArray{t.rect.x(), t.rect.y(), t.rect.width(), t.rect.height()});
        o.insert(QStringLiteral("clip"), QJsonArray{t.clip.x(), t.clip.y(), t.clip.width(), t.clip.height()});
        o.insert(QStringLiteral("widget"), t.widget);
        o.insert(QStringLiteral("elided"), t.elided);
        o.insert(QStringLiteral("icon"), t.icon);
        out.append(o);
    }
    return out;
}

namespace {

QString layerName(const QWidget* layer)
{
    const QString name = layer->objectName();
    return QString::fromLatin1(layer->metaObject()->className()) +
           (name.isEmpty() ? QString() : QStringLiteral(" \"") + name + QLatin1Char('"'));
}

}  // namespace

// Presses Escape until no layer is left and checks after each press that exactly the top one has
// closed. It really closes the layers, so the window is not as it was afterwards. `settle` may be
// empty; otherwise it runs after each press, to let a closing layer finish.
QStringList escapeFaults(QWidget* window, const std::function<void()>& settle)
{
    QStringList faults;
    // Each press closes one layer: more presses than layers cannot be needed.
    for (int press = 0; press < 16; ++press) {
        const QList<QWidget*> layers = shownLayers(window);
        if (layers.isEmpty())
            break;
        // A closed layer may be deleted while events are handled, so the layers are held by
        // guarded pointers, and their names are taken now for the messages later.
        QList<QPointer<QWidget>> watched;
        QStringList names;
        for (QWidget* layer : layers) {
            watched.append(layer);
            names.append(layerName(layer));
        }
        QWidget* focus = QApplication::focusWidget();
        // The key goes to the widget with the focus, as a real one would, but only if that belongs
        // to this window. Otherwise the window itself gets it.
        QWidget* target = focus && focus->window() == window ? focus : window;
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &down);
        if (QPointer<QWidget> alive(target); alive)
            QCoreApplication::sendEvent(target, &up);
        if (settle)
            settle();
        // The last in the list is taken as the top layer, and all before it must still be visible
        // after the press.
        const qsizetype top = watched.size() - 1;
        for (qsizetype i = 0; i < top; ++i)
            if (!watched[i] || !watched[i]->isVisible())
                faults << QStringLiteral("Escape over %1 also closed %2 under it").arg(names[top], names[i]);
        if (watched[top] && watched[top]->isVisible()) {
            faults << QStringLiteral("Escape left the top layer %1 open").arg(names[top]);
            // Another press would find the same layer open and report it again.
            break;
        }
    }
    return faults;
}

}  // namespace kestu::screenshot
