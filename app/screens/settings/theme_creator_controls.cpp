/*
 * Builds the control panel of the theme creator: tab buttons above a scrolled list of sliders,
 * chips, swatches and tiles made from the creator's current theme. A control keeps little state of
 * its own: its callback copies the creator's theme as it stands at that moment, changes a field or
 * two and hands the copy back to the creator. The list is not patched afterwards but made anew by
 * build(), which refresh() puts off to the next turn of the event loop. A rebuild of the same tab
 * carries over the scroll position and the selected looks, so these have to be read before the old
 * list goes.
 */
#include "app/screens/settings/theme_creator_controls.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QConicalGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/settings.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/screens/settings/theme_creator.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/themes/active_theme.h"
#include "app/themes/ambient.h"
#include "app/themes/backdrop.h"
#include "app/themes/theme_backgrounds.h"
#include "app/themes/theme_miniatures.h"
#include "app/widgets/kept_text.h"
#include "app/widgets/buttons.h"
#include "app/widgets/colour_picker.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

// A tap target that paints itself through a function, with the skin worn.
// One that shows a selected look paints through a function also given how
// selected it is (0..1), which moves over a short transition when the look
// changes, also across a rebuild of the list that holds it.
class CreatorTap : public Pressable {
public:
    using Painter = std::function<void(QPainter&, const QRectF&, const KestuSkin&)>;
    using FadePainter = std::function<void(QPainter&, const QRectF&, const KestuSkin&, double)>;

    // A width or height of 0 or less leaves that side free for whoever lays the tap out. QSize(0,
    // 58), for example, gives a tab button that is 58 high and as wide as the panel's resizeEvent
    // makes it.
    CreatorTap(QSize size, Painter painter, QWidget* parent)
        : Pressable(parent)
        , _size(size)
        , _painter(std::move(painter))
    {
        followSkin(this);
        setCursor(Qt::PointingHandCursor);
        if (size.width() > 0)
            setFixedWidth(size.width());
        if (size.height() > 0)
            setFixedHeight(size.height());
    }
    // The fading form hands an empty Painter on and fills _fadePainter instead, which paintEvent
    // looks for first. The look starts at its end value, so a new control stands still until
    // setSelected() or fadeFrom() moves it.
    CreatorTap(QSize size, bool selected, int ms, QEasingCurve curve, FadePainter painter, QWidget* parent)
        : CreatorTap(size, Painter{}, parent)
    {
        _fadePainter = std::move(painter);
        _on = selected ? 1.0 : 0.0;
        _target = _on;
        _fade = new QVariantAnimation(this);
        _fade->setDuration(ms);
        _fade->setEasingCurve(curve);
        connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _on = v.toDouble();
            update();
        });
    }
    // creatorWrap takes an item's size from this hint alone, so a tap laid out by it needs both
    // sides given.
    QSize sizeHint() const override { return _size; }

    // Tells taps with a moving look from plain ones; build() asks it before it reads on() or calls
    // fadeFrom().
    bool fades() const { return _fade != nullptr; }
    double on() const { return _on; }
    // Moves toward the selected or the unselected look.
    void setSelected(bool selected) { runFrom(_on, selected ? 1.0 : 0.0); }
    // Starts again from a look painted before (a rebuilt list's control).
    void fadeFrom(double on) { runFrom(on, _target); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_fadePainter)
            _fadePainter(p, QRectF(rect()), skinOf(this), _on);
        else
            _painter(p, QRectF(rect()), skinOf(this));
    }

private:
    // Runs the look from `from` to `to` over the full duration, however short the way. When a list
    // is rebuilt while a chip stands at 0.4 on its way to 1, the new chip starts at 1;
    // fadeFrom(0.4) sets it back to 0.4 and runs it up to 1 again.
    void runFrom(double from, double to)
    {
        // A tap made with a plain Painter has no animation, so both callers of this do nothing on
        // it.
        if (!_fade)
            return;
        // A run already heading for the same end goes on undisturbed; starting it over would
        // stretch the transition with each repeated call.
        if (_target == to && _fade->state() == QAbstractAnimation::Running)
            return;
        _target = to;
        _fade->stop();
        _on = from;
        // There is no way to go, but stopping a run may have made the value jump, so the end look
        // still has to be painted.
        if (from == to) {
            update();
            return;
        }
        _fade->setStartValue(from);
        _fade->setEndValue(to);
        _fade->start();
        update();
    }

    QSize _size;
    Painter _painter;
    FadePainter _fadePainter;
    QVariantAnimation* _fade = nullptr;
    // _on is the look painted now and _target the end it rests at or heads for; the two differ
    // while a run is under way.
    double _on = 0;
    double _target = 0;
};

// Transitions of the controls' selected looks.
constexpr int kCreatorFadeMs = 160;
constexpr int kCreatorTabFadeMs = 200;

QColor creatorAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

QLabel* creatorLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(textPx(12));
    f.setWeight(QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    label->setFont(f);
    followSkinText(label, &KestuSkin::text, 0.78);
    return label;
}

QLabel* creatorSub(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(textPx(12));
    label->setFont(f);
    label->setContentsMargins(0, 3, 0, 2);
    followSkinText(label, &KestuSkin::subtext);
    return label;
}

// An icon with a short text beside it, in the secondary text colour.
QWidget* creatorNote(const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new CreatorTap(QSize(16, 16), [](QPainter& p, const QRectF& r, const KestuSkin& skin) {
        paintIcon(p, Icons::infoOutline, r, 16, skin.subtext);
    }, row);
    // The icon is a CreatorTap merely for its painter; without this attribute it would take
    // presses although it has no action.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* label = creatorSub(text, row);
    // creatorSub gives its label 3 above and 2 below. Here they are cleared, so that the first
    // line of text starts level with the icon, which is aligned to the top.
    label->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 1);
    return row;
}

// Splits at a luminance of 0.5 and so picks the ink of the mark on a swatch: dark on a lighter
// colour, white on the rest.
bool creatorLightColour(const QColor& c) { return luminance(c) > 0.5; }

// Lays widgets out in rows of their own widths, `gap` apart, from the
// leading edge (the right one in right-to-left); the height.
int creatorWrap(const QList<QWidget*>& items, int width, int gap, bool apply, int top = 0)
{
    // The direction is that of the items' parent, so the items must already be children of the
    // widget that lays them out. Without items or without a parent the rows run from left to
    // right.
    const bool rtl = !items.isEmpty() && items.first()->parentWidget() &&
                     items.first()->parentWidget()->layoutDirection() == Qt::RightToLeft;
    // x is where the next item would start and y the top of the current row. With width 300, gap 8
    // and items 120, 100 and 90 wide, the second starts at 128 and ends at 228; the third would
    // start at 236 and end at 326, past 300, so it opens a new row.
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (QWidget* item : items) {
        const QSize size = item->sizeHint();
        // The test for x > 0 keeps an item wider than the whole row from leaving an empty row
        // above itself. The gap after an item is not counted, so a row may fill the width exactly.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += rowHeight + gap;
            rowHeight = 0;
        }
        // Measuring and placing share this loop, so for one width the height reported and the
        // places given agree. In right-to-left, a first item of 120 in a width of 300 is put at x
        // = 180.
        if (apply)
            item->setGeometry(rtl ? width - x - size.width() : x, top + y, size.width(), size.height());
        x += size.width() + gap;
        rowHeight = std::max(rowHeight, size.height());
    }
    // `top` shifts the items but is not part of the height, so a caller with a top margin adds it
    // itself. No items give 0.
    return y + rowHeight;
}

// Items laid out by creatorWrap.
class CreatorWrap : public QWidget {
public:
    CreatorWrap(int gap, QWidget* parent)
        : QWidget(parent)
        , _gap(gap)
    {
        // The flag makes a parent layout ask heightForWidth(), since a narrower row breaks into
        // more lines. Without it the layout would go by the size hint and the lower rows could be
        // cut off.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Makes the item a child, which creatorWrap needs to find the layout direction, and keeps the
    // order of adding as the order on screen. Nothing is placed until the next resize.
    void add(QWidget* item)
    {
        item->setParent(this);
        _items << item;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return creatorWrap(_items, width, _gap, false); }
    // A width of 0 is measured as 300, so the hint has a usable number of rows before the widget
    // gets its real width.
    QSize sizeHint() const override { return {300, heightForWidth(width() > 0 ? width() : 300)}; }

protected:
    void resizeEvent(QResizeEvent*) override { creatorWrap(_items, width(), _gap, true); }
    void changeEvent(QEvent* event) override
    {
        // A change of direction brings no resize with it, so the items are placed again here; they
        // would otherwise stay on the old side.
        if (event->type() == QEvent::LayoutDirectionChange)
            creatorWrap(_items, width(), _gap, true);
        QWidget::changeEvent(event);
    }

private:
    int _gap;
    QList<QWidget*> _items;
};

}  // namespace

// --- slider ---

CreatorSlider::CreatorSlider(Options options, QWidget* parent)
    : QWidget(parent)
    , _options(std::move(options))
{
    followSkin(this);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(sizeHint().height());
}

// The height of 60 is made of 6 above, 22 for the line of text and 32 for the track. trackRect and
// paintEvent count with the same parts, so they have to change together.
QSize CreatorSlider::sizeHint() const { return {300, 6 + 22 + 32}; }

// The value's share of the range, held within 0 and 1 even when the value lies outside. An empty
// or reversed range puts the thumb at the start instead of dividing by zero.
double CreatorSlider::thumbPosition() const
{
    const double span = _options.max - _options.min;
    if (span <= 0)
        return 0;
    return std::clamp((_options.value - _options.min) / span, 0.0, 1.0);
}

QString CreatorSlider::readout() const
{
    if (_options.format) {
        const QString text = _options.format(_options.value);
        if (!text.isNull())
            return text;
    }
    const double span = _options.max - _options.min;
    const double share = span > 0 ? (_options.value - _options.min) / span : 0;
    return QString::number(std::lround(share * 100)) + QLatin1Char('%');
}

// Set in by 10 at both ends, so the thumb with its radius of 9 stays inside the widget at the
// extremes. moveTo() converts the pointer with the same rectangle, which keeps the thumb under the
// finger.
QRectF CreatorSlider::trackRect() const { return QRectF(10, 6 + 22 + 14, width() - 20, 4); }

void CreatorSlider::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont label = font();
    label.setPixelSize(textPx(14));
    p.setFont(label);
    p.setPen(skin.text);
    const QString value = readout();
    QFont readoutFont = font();
    readoutFont.setPixelSize(textPx(13));
    // The readout is measured first and keeps its whole width. The label gets what is left, less a
    // gap of 8, and is elided when that is too little.
    const double readoutWidth = keptAdvance(readoutFont, value) + 4;
    drawKeptText(p, QRectF(0, 6, width() - readoutWidth - 8, 22), Qt::AlignLeft | Qt::AlignVCenter,
               keptElided(label, _options.label, width() - readoutWidth - 8));
    p.setFont(readoutFont);
    p.setPen(skin.subtext);
    drawKeptText(p, QRectF(0, 6, width(), 22), Qt::AlignRight | Qt::AlignVCenter, value);
    const QRectF track = trackRect();
    p.setPen(Qt::NoPen);
    p.setBrush(skin.hairline);
    p.drawRoundedRect(track, 2, 2);
    const double x = track.left() + thumbPosition() * track.width();
    p.setBrush(skin.accent);
    p.drawRoundedRect(QRectF(track.left(), track.top(), x - track.left(), track.height()), 2, 2);
    p.drawEllipse(QPointF(x, track.center().y()), 9, 9);
}

// Turns a pointer position into a value and snaps it to a step. With width 300 the track runs from
// 10 to 290; x = 100 is a share of 90 / 280 = 0.32, which in 20 steps rounds to 6 / 20 = 0.3 and
// on a range from 0 to 0.8 gives 0.24. Positions beyond the ends count as the ends.
void CreatorSlider::moveTo(double x)
{
    const QRectF track = trackRect();
    double share = track.width() > 0 ? std::clamp((x - track.left()) / track.width(), 0.0, 1.0) : 0;
    if (_options.divisions > 0)
        share = std::round(share * _options.divisions) / _options.divisions;
    const double value = _options.min + share * (_options.max - _options.min);
    // While the pointer stays within one step nothing is reported, so callbacks come when the step
    // changes and not with each mouse event.
    if (value == _options.value)
        return;
    // Stored before the callback runs, so readout() and the later release already have the new
    // value.
    _options.value = value;
    update();
    if (_options.onChanged)
        _options.onChanged(value);
}

void CreatorSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press moves the thumb to the pointer at once, so a click without any drag sets a value
    // too.
    _dragging = true;
    moveTo(event->position().x());
}

void CreatorSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (_dragging)
        moveTo(event->position().x());
}

void CreatorSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_dragging || event->button() != Qt::LeftButton)
        return;
    // Cleared before the callback, which therefore finds the drag already over. onReleased comes
    // even if the drag ended where it began, with the last snapped value.
    _dragging = false;
    if (_options.onReleased)
        _options.onReleased(_options.value);
}

// --- chips ---

CreatorChips::CreatorChips(QStringList names, int current, std::function<void(int)> onChosen, QWidget* parent)
    : QWidget(parent)
    , _current(current)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (int i = 0; i < names.size(); ++i) {
        const QString name = names[i];
        // The choice is settled here and a tap does not change it: the row shows another one only
        // when it is built again with a new `current`. An index outside the names selects no chip.
        const bool selected = i == current;
        QFont f = font();
        f.setPixelSize(textPx(13));
        f.setWeight(selected ? QFont::DemiBold : QFont::Medium);
        // Measured in the weight the name will be painted in, as the bolder selected name is
        // wider, and rounded up so that no fraction is lost. The 30 added is the room around the
        // text.
        const int w = int(std::ceil(keptAdvance(f, name))) + 28 + 2;
        auto* chip = new CreatorTap(QSize(w, 34), selected, kCreatorFadeMs, QEasingCurve::Linear,
                                    [name, selected, f](QPainter& p, const QRectF& r, const KestuSkin& skin,
                                                        double on) {
            // A stroke lies half on each side of its line, so the box is drawn in by half the
            // border. That way the outline can grow from 1 to 1.5 without being cut at the
            // widget's edge.
            const double border = 1.0 + 0.5 * on;
            const QRectF box = r.adjusted(border / 2, border / 2, -border / 2, -border / 2);
            p.setBrush(creatorAlpha(skin.text, 0.10 * on));
            p.setPen(QPen(lerpColor(skin.hairline, skin.text, on), border));
            p.drawRoundedRect(box, 17, 17);
            p.setFont(f);
            // Ink and weight change at once with the choice; the outline and the fill are what
            // moves with `on`.
            p.setPen(selected ? skin.text : skin.subtext);
            drawKeptText(p, r, Qt::AlignCenter, name);
        }, this);
        chip->setObjectName(QStringLiteral("chip%1").arg(i));
        chip->setAccessibleName(name);
        chip->setBorderRadius(17);
        chip->setOnTap([onChosen, i] {
            if (onChosen)
                onChosen(i);
        });
        _chips << chip;
    }
}

int CreatorChips::layoutChips(int width, bool apply) const
{
    QList<QWidget*> items(_chips.begin(), _chips.end());
    return 6 + creatorWrap(items, width, 8, false) + (apply ? 0 : 0);
}

int CreatorChips::heightForWidth(int width) const { return layoutChips(width, false); }

QSize CreatorChips::sizeHint() const { return {300, heightForWidth(width() > 0 ? width() : 300)}; }

void CreatorChips::changeEvent(QEvent* event)
{
    // The handler below does not look at its event, so it can be called with null to place the
    // chips again for the new direction.
    if (event->type() == QEvent::LayoutDirectionChange)
        resizeEvent(nullptr);
    QWidget::changeEvent(event);
}

void CreatorChips::resizeEvent(QResizeEvent*)
{
    QList<QWidget*> items(_chips.begin(), _chips.end());
    // The gap of 8 and the top of 6 are those layoutChips() measures with. If they differed, the
    // height reserved and the rows placed would no longer fit each other.
    creatorWrap(items, width(), 8, true, 6);
}

// --- swatches ---

CreatorSwatches::CreatorSwatches(QList<Argb> presets, QColor current, std::function<void(QColor)> onChosen,
                                 std::function<void()> onAutomatic, QWidget* parent)
    : QWidget(parent)
    , _presets(std::move(presets))
    , _current(current)
    , _onChosen(std::move(onChosen))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // spots() ends with the custom and then the automatic circle, whatever the presets. So
    // _circles is never empty after the loop, and its last entry is the automatic circle, which
    // the lines below it count on.
    const QList<Spot> all = spots();
    for (const Spot& spot : all) {
        auto* circle = new CreatorTap(QSize(38, 38), [spot](QPainter& p, const QRectF& r, const KestuSkin& skin) {
            const QRectF inner = r.adjusted(1.5, 1.5, -1.5, -1.5);
            // An invalid colour on the custom circle means that none has been mixed yet, so it
            // shows a colour wheel. The seven stops lie a sixth of a turn apart, and the first and
            // last are both red, so the wheel closes without a seam.
            if (spot.kind == Circle::custom && !spot.color.isValid()) {
                QConicalGradient sweep(inner.center(), 0);
                const QColor hues[] = {Qt::red, Qt::yellow, Qt::green, Qt::cyan, Qt::blue, Qt::magenta, Qt::red};
                for (int i = 0; i < 7; ++i)
                    sweep.setColorAt(i / 6.0, hues[i]);
                p.setBrush(sweep);
            } else if (spot.kind == Circle::automatic) {
                p.setBrush(Qt::NoBrush);
            } else {
                p.setBrush(spot.color);
            }
            const double border = spot.selected ? 2.5 : 1.0;
            p.setPen(QPen(spot.selected ? skin.text : skin.hairline, border));
            p.drawEllipse(inner);
            // The mark must stand out from the swatch itself, so the ink goes by the swatch's
            // colour and not by the skin. The wheel, which has no colour of its own, gets white.
            const QColor mark = spot.color.isValid() && creatorLightColour(spot.color) ? QColor(0, 0, 0, 222)
                                                                                      : QColor(Qt::white);
            if (spot.kind == Circle::preset && spot.selected)
                paintIcon(p, Icons::check, inner, 18, mark);
            else if (spot.kind == Circle::custom)
                paintIcon(p, Icons::colorize, inner, 17, spot.color.isValid() ? mark : QColor(Qt::white));
            else if (spot.kind == Circle::automatic)
                paintIcon(p, Icons::autoFixHigh, inner, 17, skin.subtext);
        }, this);
        circle->setCircle(true);
        if (spot.kind == Circle::preset) {
            circle->setObjectName(QStringLiteral("swatch"));
            const QColor colour = spot.color;
            circle->setOnTap([this, colour] {
                if (_onChosen)
                    _onChosen(colour);
            });
        } else if (spot.kind == Circle::custom) {
            circle->setObjectName(QStringLiteral("swatchCustom"));
            // The colour dialog stays open long after the tap, and the row may be rebuilt and
            // deleted meanwhile. The weak pointer turns null then.
            QPointer<CreatorSwatches> self(this);
            circle->setOnTap([self] {
                if (!self)
                    return;
                // The row is passed as an argument and not captured. A coroutine copies its
                // arguments into its own frame, while captures live in the lambda object, which is
                // a temporary here and is gone once the coroutine first suspends.
                runLogged([](QPointer<CreatorSwatches> swatches) -> QCoro::Task<void> {
                    auto picking = pickColor(swatches, swatches->dialogColour());
                    const auto chosen = co_await picking;
                    // Everything is checked again after the wait: with no colour chosen, or with
                    // the row deleted in the meantime, the theme stays as it was.
                    if (chosen && swatches && swatches->_onChosen)
                        swatches->_onChosen(*chosen);
                }(self), QStringLiteral("theme colour"));
            });
        } else {
            circle->setObjectName(QStringLiteral("swatchAuto"));
            circle->setToolTip(appStrings().themeTextColoursAuto());
            circle->setOnTap(onAutomatic);
        }
        _circles << circle;
    }
    // Without a callback the automatic circle would have nothing to do, so it is hidden and the
    // row keeps no place for it.
    if (onAutomatic == nullptr && !_circles.isEmpty() && all.last().kind == Circle::automatic)
        _circles.last()->hide();
    // Tells heightForWidth() and resizeEvent() to give this circle a place even while it counts as
    // hidden.
    _circles.last()->setProperty("automatic", bool(onAutomatic));
    if (onAutomatic)
        _circles.last()->setOnTap(std::move(onAutomatic));
}

// An invalid colour or one with alpha 0 stands for "none set" and is not custom. Any other is
// custom when no preset equals it in all four channels: 0x804C9A70 does not match the preset
// 0xFF4C9A70, as the alpha differs.
bool CreatorSwatches::customCurrent() const
{
    if (!_current.isValid() || _current.alpha() == 0)
        return false;
    return std::none_of(_presets.begin(), _presets.end(), [this](Argb c) { return c == _current.rgba(); });
}

QList<CreatorSwatches::Spot> CreatorSwatches::spots() const
{
    QList<Spot> all;
    for (const Argb preset : _presets)
        all << Spot{Circle::preset, QColor::fromRgba(preset), _current.isValid() && _current.rgba() == preset};
    const bool custom = customCurrent();
    // The colour is passed on only if it is custom. When a preset is worn, the circle gets an
    // invalid colour and shows the wheel, so the worn colour is never marked twice by the two
    // kinds.
    all << Spot{Circle::custom, custom ? _current : QColor(), custom};
    all << Spot{Circle::automatic, QColor(), false};
    return all;
}

// With no colour set, the dialog opens on the first preset rather than on an invisible one.
// Without presets the current colour is handed over as it is.
QColor CreatorSwatches::dialogColour() const
{
    if ((!_current.isValid() || _current.alpha() == 0) && !_presets.isEmpty())
        return QColor::fromRgba(_presets.first());
    return _current;
}

// Starts from a top margin of 10. Nine circles of 38 with gaps of 10 in a width of 404: eight end
// at 374, the ninth would end at 422, so there are two rows and the height is 10 + 38 + 10 + 38 =
// 96.
int CreatorSwatches::heightForWidth(int width) const
{
    QList<QWidget*> items;
    for (Pressable* c : _circles)
        if (!c->isHidden() || c->property("automatic").toBool())
            items << c;
    return 10 + creatorWrap(items, width, 10, false);
}

QSize CreatorSwatches::sizeHint() const { return {300, heightForWidth(width() > 0 ? width() : 300)}; }

void CreatorSwatches::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        resizeEvent(nullptr);
    QWidget::changeEvent(event);
}

void CreatorSwatches::resizeEvent(QResizeEvent*)
{
    // The choice of circles, the gap and the top must be the same as in heightForWidth(), or the
    // last row would fall outside the height it was given.
    QList<QWidget*> items;
    for (Pressable* c : _circles)
        if (!c->isHidden() || c->property("automatic").toBool())
            items << c;
    creatorWrap(items, width(), 10, true, 10);
}

// --- the panel ---

namespace {

// The label is a pointer to a translation method, not a text, so the name is looked up when the
// tab is painted and follows a change of language.
struct CreatorTabLook {
    Icon icon;
    QString (AppLocalizations::*label)() const;
};

// The place in this array is the tab's number. build() fills the list by the same order, and the
// panel's constructor reads exactly five entries, so a new tab has to be added in all three
// places.
const CreatorTabLook kCreatorTabs[] = {
    {Icons::palette, &AppLocalizations::themeTabColors},   {Icons::wallpaper, &AppLocalizations::themeTabBackground},
    {Icons::texture, &AppLocalizations::themeTabPattern},  {Icons::autoAwesome, &AppLocalizations::themeTabEffects},
    {Icons::tune, &AppLocalizations::themeTabDetails},
};

// Compared with the theme's colours as whole ARGB values. They have full alpha, so a theme colour
// must have it as well to be shown as one of them.
const QList<Argb> kCreatorMainPresets = {0xFFF4F6F5, 0xFFF3EFE7, 0xFFEAEEF3, 0xFFE8E4EE,
                                         0xFF1C2B3C, 0xFF17181C, 0xFF1E2320, 0xFF241C24};
const QList<Argb> kCreatorAccentPresets = {0xFF4C9A70, 0xFF3B82F6, 0xFF06B6D4, 0xFF10B981, 0xFFF59E0B, 0xFFF97316,
                                           0xFFEF4444, 0xFFEC4899, 0xFFA855F7, 0xFF6366F1, 0xFF8E9099, 0xFF64748B};
// The first entry is also where the dialog opens while no text colour is set, which makes it
// white.
const QList<Argb> kCreatorTextPresets = {0xFFFFFFFF, 0xFFECECEC, 0xFFBFC4CC, 0xFF5A6068, 0xFF14171C, 0xFF000000};

// The answer for `none` is a null string; the caller tests for that case first and shows no toast.
QString creatorPhotoRefusalText(WallpaperRefusal refusal)
{
    const AppLocalizations& t = appStrings();
    switch (refusal) {
    case WallpaperRefusal::empty:
        return t.themePhotoEmpty();
    case WallpaperRefusal::notPicture:
        return t.themePhotoNotPicture();
    case WallpaperRefusal::tooLarge:
        return t.themePhotoTooLarge();
    case WallpaperRefusal::uploadFailed:
        return t.themePhotoUploadFailed();
    case WallpaperRefusal::none:
        break;
    }
    return {};
}

// A miniature tile of the pattern and effects grids: four a row, 0.82 as
// wide as high, the name under it.
QWidget* creatorTile(const ThemeSpec& look, std::optional<AmbientEffect> ambient, const QString& name,
                     bool selected, std::function<void()> onTap, QWidget* parent)
{
    // Has no size of its own: CreatorTileGrid sets the geometry of the tile and of what lies in
    // it.
    auto* tile = new CreatorTap(QSize(), selected, kCreatorFadeMs, QEasingCurve::Linear,
                                [name, selected](QPainter& p, const QRectF& r, const KestuSkin& skin, double on) {
        const double nameHeight = 18;
        const double border = 1.0 + 1.5 * on;
        // Leaves 22 below the frame, 18 for the name and 4 between. tileHeight() adds the same 22
        // and the grid takes it off the miniature's height, so the three places belong together.
        const QRectF frame = QRectF(r.left(), r.top(), r.width(), r.height() - nameHeight - 4)
                                 .adjusted(border / 2, border / 2, -border / 2, -border / 2);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(lerpColor(skin.hairline, skin.text, on), border));
        p.drawRoundedRect(frame, 14, 14);
        QFont f = p.font();
        f.setPixelSize(textPx(11));
        f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(selected ? skin.text : skin.subtext);
        drawKeptText(p, QRectF(r.left(), r.bottom() - nameHeight, r.width(), nameHeight), Qt::AlignCenter,
                   keptElided(f, name, r.width()));
    }, parent);
    tile->setObjectName(QStringLiteral("tile"));
    tile->setAccessibleName(name);
    tile->setProperty("selected", selected);
    tile->setBorderRadius(14);
    tile->setOnTap(std::move(onTap));
    ThemeSpec shown = look;
    // Without its picture the theme's colours and pattern are what the miniature has to show, so
    // the tiles can be told apart even when a photo is set.
    shown.backgroundImage.reset();
    auto* mini = new MiniBackdrop(shown, false, tile);
    // CreatorTileGrid finds the miniature by this name to size it. Under another name it would
    // keep the default size of a new widget.
    mini->setObjectName(QStringLiteral("tileMini"));
    mini->setCornerRadius(11);
    mini->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Pattern tiles pass no effect and the tile for `none` has nothing to draw, so both stay a
    // bare miniature.
    if (ambient && *ambient != AmbientEffect::none) {
        const KestuSkin skin = KestuSkin::fromSpec(look);
        // Brightness and accent come from the theme of the tile, not from the skin worn. The
        // painter is copied into the closure below, since it is used long after this function has
        // returned.
        const AmbientPainter painter{*ambient, skin.dark, skin.accent};
        // A still frame: every tile shows its effect at 3.2 s.
        auto* still = new CreatorTap(QSize(), [painter](QPainter& p, const QRectF& r, const KestuSkin&) {
            QPainterPath clip;
            // The same radius as the miniature's corners, so that flakes or drops near a corner do
            // not stick out.
            clip.addRoundedRect(r, 11, 11);
            p.setClipPath(clip);
            painter.paint(p, r.size(), 3.2);
        }, mini);
        still->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The grid looks for this name inside the miniature and stretches the still frame over it.
        still->setObjectName(QStringLiteral("tileStill"));
        mini->installEventFilter(still);
        QObject::connect(mini, &QObject::objectNameChanged, still, [] {});
        still->setProperty("fill", true);
    }
    return tile;
}

// Tiles four a row, 10 apart, each 0.82 as wide as high.
class CreatorTileGrid : public QWidget {
public:
    explicit CreatorTileGrid(QWidget* parent)
        : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void add(QWidget* tile)
    {
        tile->setParent(this);
        _tiles << tile;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Rounds up to whole rows and puts 10 between them. The 17 patterns make (17 + 3) / 4 = 5
        // rows; at width 404 a tile is 136 high, so the grid takes 5 * 136 + 4 * 10 = 720. Without
        // tiles the answer is 0, as the formula would give -10.
        const int rows = (int(_tiles.size()) + 3) / 4;
        return rows == 0 ? 0 : rows * tileHeight(width) + (rows - 1) * 10;
    }
    QSize sizeHint() const override { return {400, heightForWidth(width() > 0 ? width() : 400)}; }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange)
            resizeEvent(nullptr);
        QWidget::changeEvent(event);
    }
    void resizeEvent(QResizeEvent*) override
    {
        const double w = tileWidth(width());
        const int h = tileHeight(width());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (int i = 0; i < int(_tiles.size()); ++i) {
            // Worked out in fractions and rounded only for the finished rectangle, so the rounding
            // does not add up along the row. In right-to-left the first tile of a row starts at
            // the right edge.
            const double x = (i % 4) * (w + 10);
            const QRect at = QRectF(rtl ? width() - x - w : x, (i / 4) * (h + 10), w, h).toRect();
            _tiles[i]->setGeometry(at);
            // The miniature lies 2 inside the frame on all sides: 4 off the width, and off the
            // height the name's 18, the 4 above it and another 4.
            const QRect miniRect(2, 2, at.width() - 4, at.height() - 18 - 4 - 4);
            for (QWidget* mini : _tiles[i]->findChildren<QWidget*>(QStringLiteral("tileMini"))) {
                mini->setGeometry(miniRect);
                for (QWidget* still : mini->findChildren<QWidget*>(QStringLiteral("tileStill")))
                    still->setGeometry(mini->rect());
            }
        }
    }

private:
    // Three gaps of 10 come off the width before it is divided by four: 404 gives 93.5. The floor
    // of 1 keeps a very narrow grid from getting tiles of zero or negative size.
    static double tileWidth(int width) { return std::max(1.0, (width - 30) / 4.0); }
    // 93.5 wide gives 93.5 / 0.82 = 114 for the picture part, and with the 22 for the name a
    // height of 136.
    static int tileHeight(int width) { return int(std::lround(tileWidth(width) / 0.82)) + 22; }

    QList<QWidget*> _tiles;
};

QStringList creatorNames(std::initializer_list<QString> names) { return QStringList(names); }

// A let-go slider: the theme as slid, worn now and shown by the whole panel.
std::function<void(double)> creatorSettle(QPointer<ThemeCreator> creator)
{
    // The value handed over is ignored, because this relies on slide() having put it into the
    // creator's theme already. One function can therefore serve sliders of different fields.
    return [creator](double) {
        if (creator)
            creator->_edit(creator->spec());
    };
}

}  // namespace

ThemeCreatorPanel::ThemeCreatorPanel(ThemeCreator* creator)
    : QWidget(creator)
    , _creator(creator)
    , _scroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("creatorPanel"));
    followSkin(this);
    for (int i = 0; i < 5; ++i) {
        const CreatorTabLook look = kCreatorTabs[i];
        // The width of 0 leaves the button's width open; resizeEvent() divides the panel among the
        // five.
        auto* button = new CreatorTap(QSize(0, 58), _creator->tab() == i, kCreatorTabFadeMs, QEasingCurve::OutCubic,
                                      [this, i, look](QPainter& p, const QRectF& r, const KestuSkin& skin,
                                                      double on) {
            // Asked of the creator at paint time, so ink and weight follow the tab at once. The
            // box behind them fades with `on`, which showTab() sets going.
            const bool selected = _creator->tab() == i;
            const QRectF box = r.adjusted(3, 0, -3, 0);
            if (on > 0) {
                p.setBrush(creatorAlpha(skin.text, 0.08 * on));
                p.setPen(QPen(creatorAlpha(skin.text, 0.30 * on), 1));
                p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
            }
            const QColor ink = selected ? skin.text : skin.subtext;
            paintIcon(p, look.icon, QRectF(box.center().x() - 11, box.top() + 8, 22, 22), 22, ink);
            QFont f = p.font();
            f.setPixelSize(textPx(12));
            f.setWeight(selected ? QFont::DemiBold : QFont::Medium);
            p.setFont(f);
            p.setPen(ink);
            const QString label = (appStrings().*look.label)();
            drawKeptText(p, QRectF(box.left(), box.top() + 33, box.width(), 18), Qt::AlignCenter,
                       keptElided(f, label, box.width()));
        }, this);
        button->setObjectName(QStringLiteral("creatorTab%1").arg(i));
        button->setBorderRadius(14);
        button->setOnTap([this, i] { _creator->setTab(i); });
        onLanguageChange(button, [button, look] { button->setAccessibleName((appStrings().*look.label)()); });
        _tabs << button;
    }
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Viewport and list have to be see-through for the panel's own painted surface to show behind
    // the controls. The style rule on the next line reaches the list by the name that build()
    // gives it.
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QWidget#creatorList { background: transparent; }"));
    // The texts in the list are read when it is built, so another language needs a new list.
    onLanguageChange(this, [this] { refresh(); });
    // Reads the creator's tab and theme right away, so the creator must have both set before it
    // makes its panel.
    build();
}

void ThemeCreatorPanel::setWide(bool wide)
{
    if (_wide == wide)
        return;
    // Nothing but the outline in paintEvent() depends on this, so a repaint is enough and the list
    // stays.
    _wide = wide;
    update();
}

void ThemeCreatorPanel::showTab(int tab)
{
    // The buttons are kept as their base type, hence the cast. This loop only moves their looks:
    // which list is built comes from the creator's own tab number, so the creator must hold the
    // new one before the next turn.
    for (int i = 0; i < int(_tabs.size()); ++i)
        if (auto* button = dynamic_cast<CreatorTap*>(_tabs[i]))
            button->setSelected(i == tab);
    refresh();
}

void ThemeCreatorPanel::refresh()
{
    // Several requests within one turn lead to a single rebuild. The flag is cleared before
    // build() runs, so a request made during the build gets a turn of its own.
    if (_pending)
        return;
    _pending = true;
    // On the next turn: the control that asked may still be handling its tap.
    QTimer::singleShot(0, this, [this] {
        _pending = false;
        build();
    });
}

void ThemeCreatorPanel::build()
{
    const int tab = _creator->tab();
    const bool newTab = tab != _builtTab;
    // After a choice on the same tab the list stays where it was scrolled to; another tab starts
    // at the top.
    const int scrolled = newTab ? 0 : _scroll->verticalScrollBar()->value();
    _builtTab = tab;
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("creatorList"));
    list->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(list);
    // Takes the old list out of the scroll area, which would otherwise delete it as soon as
    // setWidget() brings the new one. From here on this method must delete it. On the first build
    // there is none and the result is null.
    QWidget* old = _scroll->takeWidget();
    // The same tab built again: its controls carry on from the looks the
    // old ones showed, so a choice moves over its transition.
    // A control is known again by its name and how many before it bore it.
    QHash<QString, QList<double>> shown;
    if (old && !newTab) {
        for (Pressable* target : old->findChildren<Pressable*>()) {
            const auto* tap = dynamic_cast<const CreatorTap*>(target);
            if (tap && tap->fades())
                shown[tap->accessibleName()].append(tap->on());
        }
    }
    // Must be set before a tab is filled, because the tab methods make their labels as children of
    // _list.
    _list = list;
    column->setContentsMargins(18, 10, 18, 24);
    column->setSpacing(0);
    switch (tab) {
    case 0:
        colorsTab(column);
        break;
    case 1:
        backgroundTab(column);
        break;
    case 2:
        patternTab(column);
        break;
    case 3:
        effectsTab(column);
        break;
    default:
        detailsTab(column);
        break;
    }
    // Takes up the spare height, so that a short tab keeps its controls together at the top.
    column->addStretch(1);
    if (!shown.isEmpty()) {
        QHash<QString, qsizetype> met;
        for (Pressable* target : list->findChildren<Pressable*>()) {
            auto* tap = dynamic_cast<CreatorTap*>(target);
            if (!tap || !tap->fades())
                continue;
            // Names repeat, so the count tells them apart. On the effects tab "None" is met as an
            // ambient tile (0), then as an entrance chip (1), then as an ornament chip (2), and
            // each takes over the look its counterpart had in the old list.
            const qsizetype k = met[tap->accessibleName()]++;
            const QList<double> looks = shown.value(tap->accessibleName());
            // A control without a counterpart, such as one that has just appeared, starts in its
            // final look.
            if (k < looks.size())
                tap->fadeFrom(looks[k]);
        }
    }
    // Deleted only once control is back in the event loop, so a handler of the old list that is
    // still running can finish. Weak pointers to its rows become null then, and an answer from an
    // open colour dialog is dropped.
    if (old)
        old->deleteLater();
    // The scroll area owns the list from here on, and the starter row can be fitted.
    _scroll->setWidget(list);
    fitStarters();
    // A scroll bar limits a value to its range, so the position is set after the new list has
    // given it one.
    _scroll->verticalScrollBar()->setValue(scrolled);
    if (newTab) {
        // Lists cross-fade when the tab changes.
        auto* fade = new QGraphicsOpacityEffect(list);
        // The list starts invisible. The effect belongs to the list, and so does the animation
        // below, so a list replaced in the middle of its fade takes both with it.
        fade->setOpacity(0);
        list->setGraphicsEffect(fade);
        auto* motion = new QVariantAnimation(list);
        motion->setStartValue(0.0);
        motion->setEndValue(1.0);
        motion->setDuration(180);
        connect(motion, &QVariantAnimation::valueChanged, fade, [fade](const QVariant& v) {
            fade->setOpacity(v.toDouble());
        });
        // Removing the effect also deletes it. While it is set, the whole list is painted through
        // an extra picture on each repaint, which is needless once it is opaque.
        connect(motion, &QVariantAnimation::finished, list, [list] { list->setGraphicsEffect(nullptr); });
        motion->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void ThemeCreatorPanel::colorsTab(QVBoxLayout* column)
{
    const AppLocalizations& t = appStrings();
    // This copy is for building the list. The callbacks ask creator->spec() again when they run: a
    // slide changes the theme and leaves this list standing, so an edit based on the older copy
    // would undo it.
    const ThemeSpec spec = _creator->spec();
    QPointer<ThemeCreator> creator(_creator);
    column->addWidget(creatorLabel(t.themeStartFrom(), _list));
    column->addSpacing(10);
    auto* starters = new QScrollArea;
    starters->setObjectName(QStringLiteral("starters"));
    starters->setFrameShape(QFrame::NoFrame);
    starters->setFixedHeight(116);
    starters->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    starters->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QWidget#starterRow { background: transparent; }"));
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("starterRow"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(10);
    for (const ThemeSpec& builtIn : KestuSkin::builtInSpecs()) {
        const QString name = themeDisplayName(builtIn.name);
        // fitStarters() counts with cards 74 wide and 10 apart, so a change of the size here or of
        // the spacing above has to be made there as well.
        auto* card = new CreatorTap(QSize(74, 112), [name](QPainter& p, const QRectF& r, const KestuSkin& skin) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(skin.hairline, 1));
            // The outline of 73 by 91 surrounds the miniature of 72 by 90 placed at 1, 1 below.
            // The name takes the strip from 96 to 112, the card's lower edge.
            p.drawRoundedRect(QRectF(0.5, 0.5, 73, 91), 12, 12);
            QFont f = p.font();
            f.setPixelSize(textPx(11));
            p.setFont(f);
            p.setPen(skin.subtext);
            drawKeptText(p, QRectF(0, 96, r.width(), 16), Qt::AlignCenter,
                       keptElided(f, name, r.width()));
        }, row);
        card->setObjectName(QStringLiteral("starter"));
        card->setAccessibleName(name);
        card->setBorderRadius(12);
        auto* mini = new MiniBackdrop(builtIn, true, card);
        mini->setGeometry(1, 1, 72, 90);
        mini->setCornerRadius(11);
        mini->setAttribute(Qt::WA_TransparentForMouseEvents);
        card->setOnTap([creator, builtIn] {
            if (!creator)
                return;
            // The built-in's look, under the working name and picture.
            ThemeSpec next = builtIn;
            // These two fields survive the choice. Everything else, effects and shapes included,
            // comes from the built-in theme and replaces what had been edited.
            next.name = creator->spec().name;
            next.backgroundImage = creator->spec().backgroundImage;
            creator->_edit(next);
        });
        rowLayout->addWidget(card);
    }
    starters->setWidget(row);
    // Only whole cards at rest: the row shows as many as fit and scrolls for
    // the rest.
    auto* startersRow = new QHBoxLayout;
    startersRow->setContentsMargins(0, 0, 0, 0);
    startersRow->addWidget(starters);
    startersRow->addStretch(1);
    column->addLayout(startersRow);


    column->addSpacing(20);
    column->addWidget(creatorLabel(t.themeMain(), _list));
    column->addWidget(creatorSub(t.themeMainSub(), _list));
    auto* mains = new CreatorSwatches(kCreatorMainPresets, QColor::fromRgba(spec.main), [creator](QColor c) {
        if (creator)
            creator->_edit(creator->spec().copyWith({.main = c.rgba()}));
    });
    mains->setObjectName(QStringLiteral("mainSwatches"));
    column->addWidget(mains);
    // Checked while the list is built, so the note comes and goes with the next rebuild after a
    // change of colours.
    if (spec.backdrop && !_readable(spec)) {
        column->addSpacing(8);
        QWidget* warning = creatorNote(t.themeReadabilityWarn(), _list);
        warning->setObjectName(QStringLiteral("readabilityWarning"));
        column->addWidget(warning);
    }
    column->addSpacing(20);
    column->addWidget(creatorLabel(t.themeAccent(), _list));
    column->addWidget(creatorSub(t.themeAccentSub(), _list));
    auto* accents = new CreatorSwatches(kCreatorAccentPresets, QColor::fromRgba(spec.accent), [creator](QColor c) {
        if (creator)
            creator->_edit(creator->spec().copyWith({.accent = c.rgba()}));
    });
    accents->setObjectName(QStringLiteral("accentSwatches"));
    column->addWidget(accents);
    column->addSpacing(8);
    auto* bubbles = new SwitchRow(t.themeBubbleAccent(), t.themeBubbleAccentSub(), spec.bubbleAccent, [creator](bool on) {
        if (creator)
            creator->_edit(creator->spec().copyWith({.bubbleAccent = on}));
    });
    bubbles->setObjectName(QStringLiteral("bubbleAccent"));
    column->addWidget(bubbles);
}

void ThemeCreatorPanel::backgroundTab(QVBoxLayout* column)
{
    const AppLocalizations& t = appStrings();
    const ThemeSpec spec = _creator->spec();
    QPointer<ThemeCreator> creator(_creator);
    column->addWidget(creatorLabel(t.themeBackdrop(), _list));
    column->addWidget(creatorSub(t.themeBackdropSub(), _list));
    column->addSpacing(10);
    auto* dots = new CreatorWrap(10, _list);
    dots->setObjectName(QStringLiteral("backdropDots"));
    // A field left out in copyWith() keeps its value, so "no backdrop" cannot be said by leaving
    // it empty and has a flag of its own. A palette brings a main colour fitted to it; taking the
    // backdrop away leaves the main colour as it is.
    auto pick = [creator](std::optional<QList<Argb>> palette) {
        if (!creator)
            return;
        if (!palette)
            creator->_edit(creator->spec().copyWith({.clearBackdrop = true}));
        else
            creator->_edit(creator->spec().copyWith({.main = mainForBackdrop(*palette), .backdrop = *palette}));
    };
    {
        const bool selected = !spec.backdrop;
        auto* none = new CreatorTap(QSize(48, 48), [selected](QPainter& p, const QRectF& r, const KestuSkin& skin) {
            p.setPen(Qt::NoPen);
            p.setBrush(skin.main);
            p.drawEllipse(r.adjusted(3, 3, -3, -3));
            paintIcon(p, Icons::block, r, 18, skin.subtext);
            p.setBrush(Qt::NoBrush);
            const double border = selected ? 2.5 : 1.0;
            p.setPen(QPen(selected ? skin.text : skin.hairline, border));
            p.drawEllipse(r.adjusted(border / 2, border / 2, -border / 2, -border / 2));
        }, dots);
        none->setObjectName(QStringLiteral("backdropNone"));
        none->setProperty("selected", selected);
        none->setCircle(true);
        none->setToolTip(t.themeBackdropNone());
        none->setOnTap([pick] { pick(std::nullopt); });
        dots->add(none);
    }
    for (const QList<Argb>& palette : backdropPalettes()) {
        // Selected only on an exact match, so once a single colour has been edited away from a
        // palette its dot loses the ring.
        const bool selected = _sameColors(spec.backdrop, palette);
        auto* dot = new CreatorTap(QSize(48, 48), [palette, selected](QPainter& p, const QRectF& r,
                                                                     const KestuSkin& skin) {
            QPainterPath clip;
            clip.addEllipse(r.adjusted(3, 3, -3, -3));
            // The clip holds for the colours alone. The ring is drawn after restore(), as it lies
            // outside the clipped circle, which is 3 smaller on each side, and would otherwise
            // vanish.
            p.save();
            p.setClipPath(clip);
            paintBackdropColors(p, r.adjusted(3, 3, -3, -3), palette, SkinGradient{}, 0);
            p.restore();
            const double border = selected ? 2.5 : 1.0;
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(selected ? skin.text : skin.hairline, border));
            p.drawEllipse(r.adjusted(border / 2, border / 2, -border / 2, -border / 2));
        }, dots);
        dot->setObjectName(QStringLiteral("backdropDot"));
        dot->setProperty("selected", selected);
        dot->setCircle(true);
        dot->setOnTap([pick, palette] { pick(palette); });
        dots->add(dot);
    }
    column->addWidget(dots);

    // The colours can be edited one by one only when there are some to edit; the plain main colour
    // has its swatches on the colours tab.
    if (spec.backdrop && !spec.backdrop->isEmpty()) {
        column->addSpacing(16);
        auto* edit = new QWidget(_list);
        edit->setObjectName(QStringLiteral("backdropEdit"));
        auto* row = new QHBoxLayout(edit);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        const QList<Argb> colours = *spec.backdrop;
        for (int i = 0; i < colours.size(); ++i) {
            const QColor colour = QColor::fromRgba(colours[i]);
            auto* circle = new CreatorTap(QSize(40, 40), [colour](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                p.setPen(Qt::NoPen);
                p.setBrush(colour);
                p.drawEllipse(r);
                QColor ring = skin.text;
                ring.setAlphaF(0.5f);
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(ring, 1.5));
                p.drawEllipse(r.adjusted(0.75, 0.75, -0.75, -0.75));
            }, edit);
            circle->setObjectName(QStringLiteral("backdropColour"));
            circle->setCircle(true);
            circle->setOnTap([creator, i, colour] {
                runLogged([](QPointer<ThemeCreator> page, int at, QColor from) -> QCoro::Task<void> {
                    auto picking = pickColor(page, from);
                    const auto chosen = co_await picking;
                    // The backdrop may have been cleared or shortened while the dialog was open.
                    // If the index no longer exists the colour is dropped, since writing there
                    // would run past the end of the list.
                    if (!chosen || !page || !page->spec().backdrop || at >= page->spec().backdrop->size())
                        co_return;
                    // Starts from the backdrop as it is now, not from the copy the row was built
                    // with, so other changes made during the wait are kept. The main colour is not
                    // fitted again, unlike when a palette is picked.
                    QList<Argb> next = *page->spec().backdrop;
                    next[at] = chosen->rgba();
                    page->_edit(page->spec().copyWith({.backdrop = next}));
                }(creator, i, colour), QStringLiteral("theme backdrop colour"));
            });
            // Removes this very colour, where the minus button takes the last one. The limit is
            // tested when the press comes, so at least two colours remain.
            circle->setOnLongPress([creator, i] {
                if (!creator || !creator->spec().backdrop || creator->spec().backdrop->size() <= 2)
                    return;
                QList<Argb> next = *creator->spec().backdrop;
                next.removeAt(i);
                creator->_edit(creator->spec().copyWith({.backdrop = next}));
            });
            row->addWidget(circle);
        }
        auto roundButton = [edit](Icon icon, const QString& tip, const char* name) {
            auto* button = new CreatorTap(QSize(40, 40), [icon](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(skin.hairline, 1));
                p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
                paintIcon(p, icon, r, 20, skin.text);
            }, edit);
            button->setObjectName(QLatin1String(name));
            button->setCircle(true);
            button->setToolTip(tip);
            return button;
        };
        // Together with the test for more than 2 further down this keeps the row's own edits
        // between two and four colours: at two there is no minus button, at four no plus.
        if (colours.size() < 4) {
            auto* add = roundButton(Icons::add, t.themeBackdropAdd(), "backdropAdd");
            add->setOnTap([creator] {
                if (!creator || !creator->spec().backdrop)
                    return;
                QList<Argb> next = *creator->spec().backdrop;
                // The new colour repeats the last one, so [A, B] becomes [A, B, B]; its circle can
                // then be recoloured.
                next << next.last();
                creator->_edit(creator->spec().copyWith({.backdrop = next}));
            });
            row->addWidget(add);
        }
        if (colours.size() > 2) {
            auto* remove = roundButton(Icons::remove, t.themeBackdropRemove(), "backdropRemove");
            remove->setOnTap([creator] {
                if (!creator || !creator->spec().backdrop || creator->spec().backdrop->size() <= 2)
                    return;
                QList<Argb> next = *creator->spec().backdrop;
                next.removeLast();
                creator->_edit(creator->spec().copyWith({.backdrop = next}));
            });
            row->addWidget(remove);
        }
        row->addStretch(1);
        column->addWidget(edit);
        column->addSpacing(4);
        column->addWidget(creatorSub(t.themeBackdropEditSub(), _list));
    }

    column->addSpacing(20);
    column->addWidget(creatorLabel(t.themePhoto(), _list));
    column->addWidget(creatorSub(t.themePhotoSub(), _list));
    auto* photoRow = new QHBoxLayout;
    photoRow->setSpacing(8);
    const bool hasPicture = spec.backgroundImage.has_value();
    auto* choose = new PanelButton(hasPicture ? t.themePhotoChange() : t.themeBackgroundPick(), [creator] {
        if (!creator)
            return;
        // Picking and adopting both take time, so the page is held weakly, passed as an argument
        // and tested after each wait. If it has gone, the work ends without touching the theme.
        runLogged([](QPointer<ThemeCreator> page) -> QCoro::Task<void> {
            PickMediaOptions options;
            auto picking = pickMedia(page, options);
            const QStringList files = co_await picking;
            // No file means that nothing was picked and the picture stays. From several, the first
            // is used.
            if (files.isEmpty() || !page)
                co_return;
            auto adopting = adoptThemeBackground(files.first());
            const WallpaperAdoption adopted = co_await adopting;
            if (!page)
                co_return;
            if (!adopted) {
                // A refusal with a reason is told in a toast, provided there is a host to show it.
                // One without a reason ends silently, and in either case the theme keeps its old
                // picture.
                if (ToastHost* host = appMessenger(); host && adopted.refusal != WallpaperRefusal::none)
                    showAppToast(creatorPhotoRefusalText(adopted.refusal));
                co_return;
            }
            page->_edit(page->spec().copyWith({.backgroundImage = *adopted.ref}));
        }(creator), QStringLiteral("theme photo"));
    }, false, Icons::image);
    choose->setObjectName(QStringLiteral("photoPick"));
    photoRow->addWidget(choose, 1);
    if (hasPicture) {
        auto* clear = new PanelButton(t.themeBackgroundClear(), [creator] {
            if (creator)
                creator->_edit(creator->spec().copyWith({.clearBackgroundImage = true}));
        });
        clear->setObjectName(QStringLiteral("photoClear"));
        photoRow->addWidget(clear);
    }
    column->addLayout(photoRow);

    // These controls belong to a photo and are built only when there is one. As the picture's
    // presence is read at build time, they appear with the rebuild that follows its choice.
    if (hasPicture) {
        column->addSpacing(12);
        // Twenty steps over 0 to 0.8 are 0.04 each. Without a format the readout is the share of
        // the range, so the strongest dimming of 0.8 reads as 100%.
        auto* dim = new CreatorSlider({t.themeWallpaperDim(), spec.wallpaperDim, 0, 0.8, 20, {}, [creator](double v) {
            if (creator)
                creator->slide(creator->spec().copyWith({.wallpaperDim = v}));
        }, creatorSettle(creator)});
        dim->setObjectName(QStringLiteral("wallpaperDim"));
        column->addWidget(dim);
        auto* blur = new CreatorSlider({t.themeWallpaperBlur(), spec.wallpaperBlur, 0, 1, 20, {}, [creator](double v) {
            if (creator)
                creator->slide(creator->spec().copyWith({.wallpaperBlur = v}));
        }, creatorSettle(creator)});
        blur->setObjectName(QStringLiteral("wallpaperBlur"));
        column->addWidget(blur);
        column->addWidget(creatorSub(t.themeTextColoursSub(), _list));
        column->addWidget(creatorLabel(t.themeTextColours(), _list));
        column->addSpacing(8);
        // Left empty unless a text or a secondary colour is set, and an empty function hides the
        // automatic circle. The second row gets none of its own; the one in the first row answers
        // for both.
        std::function<void()> automatic;
        if (spec.textColor || spec.subtextColor) {
            automatic = [creator] {
                if (creator)
                    creator->_edit(creator->spec().copyWith({.clearTextColors = true}));
            };
        }
        // An unset colour is passed as transparent black, which the swatches take as "none": no
        // circle is marked. It does not match the black preset either, as that one has full alpha.
        auto* text = new CreatorSwatches(kCreatorTextPresets,
                                         spec.textColor ? QColor::fromRgba(*spec.textColor) : QColor(0, 0, 0, 0),
                                         [creator](QColor c) {
                                             if (creator)
                                                 creator->_edit(creator->spec().copyWith({.textColor = c.rgba()}));
                                         },
                                         automatic);
        text->setObjectName(QStringLiteral("textSwatches"));
        column->addWidget(text);
        column->addSpacing(12);
        column->addWidget(creatorLabel(t.themeSubtextColour(), _list));
        column->addSpacing(8);
        auto* subtext = new CreatorSwatches(
            kCreatorTextPresets, spec.subtextColor ? QColor::fromRgba(*spec.subtextColor) : QColor(0, 0, 0, 0),
            [creator](QColor c) {
                if (creator)
                    creator->_edit(creator->spec().copyWith({.subtextColor = c.rgba()}));
            });
        subtext->setObjectName(QStringLiteral("subtextSwatches"));
        column->addWidget(subtext);
    }
}

void ThemeCreatorPanel::patternTab(QVBoxLayout* column)
{
    const AppLocalizations& t = appStrings();
    const ThemeSpec spec = _creator->spec();
    QPointer<ThemeCreator> creator(_creator);
    column->addWidget(creatorLabel(t.themePattern(), _list));
    column->addWidget(creatorSub(t.themePatternSub(), _list));
    column->addSpacing(10);
    struct Named {
        ThemePattern pattern;
        QString name;
    };
    const Named patterns[] = {
        {ThemePattern::none, t.themePatternNone()},       {ThemePattern::chat, t.themePatternChat()},
        {ThemePattern::space, t.themePatternSpace()},     {ThemePattern::nature, t.themePatternNature()},
        {ThemePattern::music, t.themePatternMusic()},     {ThemePattern::games, t.themePatternGames()},
        {ThemePattern::food, t.themePatternFood()},       {ThemePattern::pets, t.themePatternPets()},
        {ThemePattern::travel, t.themePatternTravel()},   {ThemePattern::love, t.themePatternLove()},
        {ThemePattern::tech, t.themePatternTech()},       {ThemePattern::sea, t.themePatternSea()},
        {ThemePattern::city, t.themePatternCity()},       {ThemePattern::blobs, t.themePatternBlobs()},
        {ThemePattern::dots, t.themePatternDots()},       {ThemePattern::grid, t.themePatternGrid()},
        {ThemePattern::diagonal, t.themePatternDiagonal()},
    };
    auto* grid = new CreatorTileGrid(_list);
    grid->setObjectName(QStringLiteral("patternTiles"));
    for (const Named& named : patterns) {
        const ThemePattern pattern = named.pattern;
        // Each tile shows the working theme with just the pattern exchanged, so it looks the way
        // the theme would after the choice. The tiles must be built again when its colours change.
        grid->add(creatorTile(spec.copyWith({.pattern = pattern}), std::nullopt, named.name, spec.pattern == pattern,
                              [creator, pattern] {
                                  if (creator)
                                      creator->_edit(creator->spec().copyWith({.pattern = pattern}));
                              },
                              grid));
    }
    column->addWidget(grid);
    // Strength, size and inversion mean nothing without a pattern, so the tab ends with the grid.
    if (spec.pattern == ThemePattern::none)
        return;
    column->addSpacing(16);
    auto* strength = new CreatorSlider({t.themePatternStrength(), spec.patternOpacity, 0, 1, 20, {}, [creator](double v) {
        if (creator)
            creator->slide(creator->spec().copyWith({.patternOpacity = v}));
    }, creatorSettle(creator)});
    strength->setObjectName(QStringLiteral("patternStrength"));
    column->addWidget(strength);
    // A new size redraws every tile of the pattern: only the page follows the
    // thumb; the program takes the size once it is let go.
    auto* size = new CreatorSlider({t.themePatternSize(), spec.patternScale, 0.6, 1.6, 10, {},
                                    [creator](double v) {
                                        if (creator)
                                            creator->previewOnly(creator->spec().copyWith({.patternScale = v}));
                                    },
                                    [creator](double v) {
                                        // Uses the value handed over by the slider, so the result
                                        // does not depend on what previewOnly() did with the
                                        // earlier ones.
                                        if (creator)
                                            creator->_edit(creator->spec().copyWith({.patternScale = v}));
                                    }});
    // Ten steps of 0.1 lead from 0.6 to 1.6. The readout is the share of that range and not the
    // scale: a scale of 1.0 reads as 40%.
    size->setObjectName(QStringLiteral("patternSize"));
    column->addWidget(size);
    if (isDoodle(spec.pattern)) {
        auto* negative = new SwitchRow(t.themePatternInverted(), t.themePatternInvertedSub(), spec.patternInverted,
                                       [creator](bool on) {
                                           if (creator)
                                               creator->_edit(creator->spec().copyWith({.patternInverted = on}));
                                       });
        negative->setObjectName(QStringLiteral("patternInverted"));
        column->addWidget(negative);
    }
}

void ThemeCreatorPanel::effectsTab(QVBoxLayout* column)
{
    const AppLocalizations& t = appStrings();
    const ThemeSpec spec = _creator->spec();
    QPointer<ThemeCreator> creator(_creator);
    // Only a note: the choices below stay usable while live effects are switched off in the
    // settings.
    if (!appSettings().value().liveEffects) {
        QWidget* note = creatorNote(t.themeEffectsOff(), _list);
        note->setObjectName(QStringLiteral("effectsOff"));
        column->addWidget(note);
        column->addSpacing(12);
    }
    column->addWidget(creatorLabel(t.themeAmbient(), _list));
    column->addWidget(creatorSub(t.themeAmbientSub(), _list));
    column->addSpacing(10);
    const std::pair<AmbientEffect, QString> ambients[] = {
        {AmbientEffect::none, t.themePatternNone()},          {AmbientEffect::starfall, t.themeAmbientStarfall()},
        {AmbientEffect::snow, t.themeAmbientSnow()},          {AmbientEffect::sakura, t.themeAmbientSakura()},
        {AmbientEffect::fireflies, t.themeAmbientFireflies()}, {AmbientEffect::bubbles, t.themeAmbientBubbles()},
        {AmbientEffect::rain, t.themeAmbientRain()},          {AmbientEffect::embers, t.themeAmbientEmbers()},
    };
    auto* grid = new CreatorTileGrid(_list);
    grid->setObjectName(QStringLiteral("ambientTiles"));
    for (const auto& [effect, name] : ambients) {
        const AmbientEffect chosen = effect;
        // The theme goes in as it is and the effect beside it, because the tile draws the effect
        // itself as a still frame. Compare the pattern tiles, where the changed theme is passed.
        grid->add(creatorTile(spec, chosen, name, spec.fx.ambient == chosen,
                              [creator, chosen] {
                                  if (creator)
                                      creator->_edit(creator->spec().copyWith({.ambient = chosen}));
                              },
                              grid));
    }
    column->addWidget(grid);

    // Captures by reference and must therefore not outlive this method. The callbacks given to it
    // do outlive it, which is why they capture the creator by value.
    auto chips = [&](const QString& label, const QString& sub, QStringList names, int current, const char* name,
                     std::function<void(int)> onChosen) {
        column->addSpacing(20);
        column->addWidget(creatorLabel(label, _list));
        if (!sub.isEmpty())
            column->addWidget(creatorSub(sub, _list));
        else
            column->addSpacing(8);
        auto* row = new CreatorChips(std::move(names), current, std::move(onChosen), _list);
        row->setObjectName(QLatin1String(name));
        column->addWidget(row);
    };
    // Here and in the rows below, a chip's position is cast straight to the enum and the enum's
    // number is used as the current position. The names must stand in the order of the enum's
    // values, or a tap would choose another look than the one it names.
    chips(t.themeEntrance(), t.themeEntranceSub(),
          creatorNames({t.themePatternNone(), t.themeEntranceRise(), t.themeEntrancePop(), t.themeEntranceSlide(),
                        t.themeEntranceBloom()}),
          int(spec.fx.bubbleEntrance), "entranceChips", [creator](int i) {
              // Entrance and ornament go through _editFx(), which has the sample chat play again;
              // the rows after them change a look at rest and use _edit().
              if (creator)
                  creator->_editFx(creator->spec().copyWith({.bubbleEntrance = BubbleEntrance(i)}));
          });
    chips(t.themeDecor(), t.themeDecorSub(),
          creatorNames({t.themePatternNone(), t.themeDecorSakura(), t.themeDecorSparkles(), t.themeDecorHearts(),
                        t.themeDecorFrost(), t.themeDecorVine()}),
          int(spec.fx.bubbleDecor), "decorChips", [creator](int i) {
              if (creator)
                  creator->_editFx(creator->spec().copyWith({.bubbleDecor = BubbleDecor(i)}));
          });
    chips(t.themeHeaderStyle(), {}, creatorNames({t.themeHeaderWash(), t.themeHeaderTinted(), t.themeHeaderAurora()}),
          int(spec.fx.headerStyle), "headerChips", [creator](int i) {
              if (creator)
                  creator->_edit(creator->spec().copyWith({.headerStyle = HeaderStyle(i)}));
          });
    chips(t.themeBubbleFill(), {}, creatorNames({t.themeFillSolid(), t.themeFillGradient(), t.themeFillPattern()}),
          int(spec.fx.bubbleFill), "fillChips", [creator](int i) {
              if (creator)
                  creator->_edit(creator->spec().copyWith({.bubbleFill = BubbleFill(i)}));
          });
    chips(t.themeBubbleShape(), {},
          creatorNames({t.themeShapeClassic(), t.themeShapeRound(), t.themeShapeSharp(), t.themeShapeLeaf(),
                        t.themeShapePill()}),
          int(spec.fx.bubbleShape), "shapeChips", [creator](int i) {
              if (creator)
                  creator->_edit(creator->spec().copyWith({.bubbleShape = BubbleShape(i)}));
          });
    // In this row the plain choice "None" is at position 1, after the hairline, while in the other
    // rows that offer it, it comes first. Sorting it to the front would shift the meaning of the
    // chips.
    chips(t.themeBubbleFrame(), {},
          creatorNames({t.themeFrameHairline(), t.themePatternNone(), t.themeFrameGlow(), t.themeBubbleFrameNeon()}),
          int(spec.fx.bubbleFrame), "frameChips", [creator](int i) {
              if (creator)
                  creator->_edit(creator->spec().copyWith({.bubbleFrame = BubbleFrame(i)}));
          });
    chips(t.themeButtonFrame(), {},
          creatorNames({t.themePatternNone(), t.themeFrameRing(), t.themeFrameGlow(), t.themeFrameNeonTurning()}),
          int(spec.fx.buttonFrame), "buttonFrameChips", [creator](int i) {
              if (creator)
                  creator->_edit(creator->spec().copyWith({.buttonFrame = ButtonFrame(i)}));
          });
    column->addSpacing(12);
    auto* halo = new SwitchRow(t.themeTextHalo(), t.themeTextHaloSub(), spec.fx.textHalo, [creator](bool on) {
        if (creator)
            creator->_edit(creator->spec().copyWith({.textHalo = on}));
    });
    halo->setObjectName(QStringLiteral("textHalo"));
    column->addWidget(halo);
}

void ThemeCreatorPanel::detailsTab(QVBoxLayout* column)
{
    const AppLocalizations& t = appStrings();
    const ThemeSpec spec = _creator->spec();
    QPointer<ThemeCreator> creator(_creator);
    column->addWidget(creatorLabel(t.themeSurfaces(), _list));
    column->addSpacing(10);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(10);
    struct Surface {
        ThemeBase base;
        QString title;
        QString sub;
    };
    const Surface surfaces[] = {
        {ThemeBase::flat, t.themeSurfaceMatte(), t.themeSurfaceMatteSub()},
        {ThemeBase::glossy, t.themeSurfaceGlossy(), t.themeSurfaceGlossySub()},
    };
    for (const Surface& surface : surfaces) {
        const bool selected = spec.base == surface.base;
        // The sample wears the active theme with only the surface changed, so the two cards differ
        // in nothing else. It is worked out once per build and not at each paint.
        const KestuSkin sample = KestuSkin::fromSpec(activeThemeSpec().copyWith({.base = surface.base}));
        const ThemeBase base = surface.base;
        auto* card = new CreatorTap(QSize(0, 96), selected, kCreatorFadeMs, QEasingCurve::Linear,
                                    [surface, sample](QPainter& p, const QRectF& r, const KestuSkin& skin,
                                                      double on) {
            const double border = 1.0 + on;
            p.setBrush(creatorAlpha(skin.text, 0.03 + 0.05 * on));
            p.setPen(QPen(lerpColor(skin.hairline, skin.text, on), border));
            p.drawRoundedRect(r.adjusted(border / 2, border / 2, -border / 2, -border / 2), 16, 16);
            // The bar gets what is left beside the dot: on a card 197 wide it is 197 - 24 - 26 - 8
            // = 139, from 12 to 151. The dot follows after a gap of 8, from 159 to 185, which
            // leaves 12 at the right as at the left.
            const QRectF bar(12, 12, r.width() - 24 - 26 - 8, 26);
            QLinearGradient bubble(bar.topLeft(), bar.bottomLeft());
            bubble.setColorAt(0, sample.mineGradient[0]);
            bubble.setColorAt(1, sample.mineGradient[1]);
            p.setPen(Qt::NoPen);
            p.setBrush(bubble);
            p.drawRoundedRect(bar, 13, 13);
            const QRectF dot(bar.right() + 8, 12, 26, 26);
            // The glossy card shades its dot from the lifted to the deep accent; the matte one
            // fills it with the skin's button brush. This is what shows the difference on a small
            // area.
            if (surface.base == ThemeBase::glossy) {
                QLinearGradient glossy(dot.topLeft(), dot.bottomLeft());
                glossy.setColorAt(0, sample.accentLift);
                glossy.setColorAt(1, sample.accentDeep);
                p.setBrush(glossy);
            } else {
                p.setBrush(sample.primaryButton());
            }
            p.drawEllipse(dot);
            QFont title = p.font();
            title.setPixelSize(textPx(14));
            title.setWeight(QFont::DemiBold);
            p.setFont(title);
            p.setPen(skin.text);
            drawKeptText(p, QRectF(12, 48, r.width() - 24, 20), Qt::AlignLeft | Qt::AlignVCenter, surface.title);
            QFont sub = p.font();
            sub.setPixelSize(textPx(12));
            sub.setWeight(QFont::Normal);
            p.setFont(sub);
            p.setPen(skin.subtext);
            drawKeptText(p, QRectF(12, 70, r.width() - 24, 18), Qt::AlignLeft | Qt::AlignVCenter,
                       keptElided(sub, surface.sub, r.width() - 24));
        }, _list);
        card->setObjectName(QStringLiteral("surfaceCard"));
        card->setAccessibleName(surface.title);
        card->setProperty("selected", selected);
        card->setBorderRadius(16);
        card->setOnTap([creator, base] {
            if (creator)
                creator->_edit(creator->spec().copyWith({.base = base}));
        });
        cards->addWidget(card, 1);
    }
    column->addLayout(cards);
    column->addSpacing(18);
    auto* transparency = new CreatorSlider({t.themeTransparency(), spec.translucency, 0, 1, 20, {}, [creator](double v) {
        if (creator)
            creator->slide(creator->spec().copyWith({.translucency = v}));
    }, creatorSettle(creator)});
    transparency->setObjectName(QStringLiteral("transparency"));
    column->addWidget(transparency);
    // 28 steps over 0 to 28 are whole numbers, and the format shows the number itself, since a
    // percentage would say little about a radius.
    auto* corners = new CreatorSlider({t.themeCorners(), spec.radius, 0, 28, 28,
                                       [](double v) { return QString::number(std::lround(v)); },
                                       [creator](double v) {
                                           if (creator)
                                               creator->slide(creator->spec().copyWith({.radius = v}));
                                       }, creatorSettle(creator)});
    corners->setObjectName(QStringLiteral("corners"));
    column->addWidget(corners);
    auto* grain = new CreatorSlider({t.themeGrain(), spec.texture, 0, 1, 20, {}, [creator](double v) {
        if (creator)
            creator->slide(creator->spec().copyWith({.texture = v}));
    }, creatorSettle(creator)});
    grain->setObjectName(QStringLiteral("grain"));
    column->addWidget(grain);
    column->addWidget(creatorSub(t.themeGrainSub(), _list));
}

void ThemeCreatorPanel::resizeEvent(QResizeEvent*)
{
    const int w = width();
    fitStarters();
    // With a margin of 12 at both sides, a panel of 440 gives each tab 83.2. The second starts at
    // 95.2, or in right-to-left at 440 - 95.2 - 83.2 = 261.6.
    const double tabWidth = (w - 24) / 5.0;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < int(_tabs.size()); ++i) {
        const double x = 12 + i * tabWidth;
        _tabs[i]->setGeometry(QRectF(rtl ? w - x - tabWidth : x, 12, tabWidth, 58).toRect());
    }
    // The list begins at 76, below the margin of 12, the tabs of 58 and a gap of 6, and takes the
    // rest of the height.
    _scroll->setGeometry(0, 12 + 58 + 6, w, height() - (12 + 58 + 6));
}

void ThemeCreatorPanel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        resizeEvent(nullptr);
    QWidget::changeEvent(event);
}

// Called after a build, when the row is new, and on a resize, when the room has changed; one of
// them alone would leave the row too wide or too narrow.
void ThemeCreatorPanel::fitStarters()
{
    // The starter row exists on the colours tab alone. On the others, and before the first list is
    // built, there is nothing to fit.
    auto* starters = _list ? _list->findChild<QScrollArea*>(QStringLiteral("starters")) : nullptr;
    if (!starters)
        return;
    // The 36 are the list's side margins of 18 each. The floor keeps room for one card however
    // narrow the panel is.
    const int room = std::max(84, width() - 36);
    // Each card takes 84 with its gap, and the 10 added stands for the gap the last one does not
    // have. A panel of 440 has a room of 404, so (404 + 10) / 84 gives 4 whole cards.
    const int cards = std::max(1, (room + 10) / 84);
    const int count = int(KestuSkin::builtInSpecs().size());
    // When all the cards fit, the row takes the full room. Otherwise it ends exactly at the edge
    // of the last whole card, for four of them at 4 * 84 - 10 = 326, and scrolls.
    starters->setFixedWidth(cards >= count ? room : cards * 84 - 10);
}

void ThemeCreatorPanel::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // Set in by half the outline of 0.5, so the stroke is not cut at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    // Wide, the panel is a card with four round corners. Narrow, only the upper two are round and
    // the lower edge is straight, so it looks like a sheet rising from the bottom.
    if (_wide) {
        const double radius = skin.radius + 8;
        box.addRoundedRect(r, radius, radius);
    } else {
        const double radius = skin.radius + 10;
        box.moveTo(r.left(), r.bottom());
        box.lineTo(r.left(), r.top() + radius);
        // Angles in a painter path run counter-clockwise, so the negative sweep turns clockwise
        // from the left side (180) to the top (90). The second arc goes on from 90 to the right
        // side, and closing the path draws the bottom edge.
        box.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
        box.lineTo(r.right() - radius, r.top());
        box.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
        box.lineTo(r.right(), r.bottom());
        box.closeSubpath();
    }
    p.fillPath(box, skin.surface);
    p.setPen(QPen(skin.hairline, 0.5));
    p.drawPath(box);
}

}  // namespace kestu
