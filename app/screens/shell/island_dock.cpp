/*
 * Builds the floating docks from nested widgets and keeps a draggable column of them in place. An
 * `IslandDock` lays its parts out in one row and paints the glass behind them; with a tap action,
 * a `Pressable` wraps the row, and `IslandButton` wraps its face in the same way.
 * `SideDockPosition` holds the anchor, the stored top, the chosen side and the running drag, and
 * `place` turns them into a geometry through `sideDockPlace`. The grip feeds pointer movement into
 * the drag methods, and a finished drag is written to the preferences, from which `restore` reads
 * it on a later start.
 */
#include "app/screens/shell/island_dock.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/core/clock.h"
#include "app/core/prefs.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/shell/shell_bars.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/pressable.h"

namespace kestu {

namespace {

// A turning arc of stroke 2.
class IslandSpinner : public QWidget {
public:
    IslandSpinner(double size, QColor color, QWidget* parent)
        : QWidget(parent)
        , _color(color)
    {
        setObjectName(QStringLiteral("spinner"));
        setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // A step of 6 degrees each 16 ms makes a full turn in 60 ticks, a little under a second.
        _turn.startPeriodic(16, [this] {
            _angle = std::fmod(_angle + 6, 360);
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(_color, 2, Qt::SolidLine, Qt::RoundCap));
        const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        // Qt counts arc angles in sixteenths of a degree and counter-clockwise, so the negated
        // start makes the arc turn clockwise.
        p.drawArc(r, int(-_angle * 16), 270 * 16);
    }

private:
    QColor _color;
    Timer _turn;
    double _angle = 0;
};

// One line that elides at its end.
class IslandLabel : public QLabel {
public:
    IslandLabel(const QString& text, QWidget* parent)
        : QLabel(parent)
        , _full(text)
    {
        setObjectName(QStringLiteral("dock label"));
        // The ignored width lets the row squeeze the label below its text's width; `resizeEvent`
        // then elides what no longer fits.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(0);
        QFont f = font();
        f.setPixelSize(textPx(13));
        f.setWeight(QFont::DemiBold);
        setFont(f);
        setText(text);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString fullText() const { return _full; }
    // Measures the full text, not the one on show: after eliding, QLabel holds only the shortened
    // string, and a hint taken from it would shrink with it.
    QSize sizeHint() const override
    {
        return {QFontMetrics(font()).horizontalAdvance(_full) + contentsMargins().left() + contentsMargins().right(),
                QLabel::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        const int room = width() - contentsMargins().left() - contentsMargins().right();
        // Elides from `_full` each time, so the text grows back when the label widens. Margins
        // wider than the label would give a negative room, which is raised to 0.
        setText(QFontMetrics(font()).elidedText(_full, Qt::ElideRight, std::max(0, room)));
    }

private:
    QString _full;
};

}  // namespace

double islandIconSize(double height) { return height > 44 ? 24 : 22; }

// --- IslandButton ---

class IslandButton::Face : public QWidget {
public:
    Face(const IslandButton& owner, QWidget* parent)
        : QWidget(parent)
        , _owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Options& s = _owner.options();
        // A busy button shows only its spinner, which is a child of this face.
        if (s.busy)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (s.text.isEmpty()) {
            paintIcon(p, s.icon, QRectF(rect()), islandIconSize(s.size), _owner.tone());
            return;
        }
        QFont f = font();
        f.setPixelSize(textPx(13));
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(_owner.tone());
        p.drawText(rect(), Qt::AlignCenter, s.text);
    }

private:
    const IslandButton& _owner;
};

IslandButton::IslandButton(Options parts, QWidget* parent)
    : QWidget(parent)
    , _options(std::move(parts))
{
    setObjectName(QStringLiteral("island button"));
    const double z = _options.size;
    int width = int(z - 6);
    if (!_options.text.isEmpty()) {
        QFont f = font();
        f.setPixelSize(textPx(13));
        f.setWeight(QFont::Bold);
        // The text may widen the button but never make it narrower than its height; the 16 leaves
        // 8 on each side.
        width = std::max(width, QFontMetrics(f).horizontalAdvance(_options.text) + 16);
    }
    setFixedSize(width, int(z - 6));
    QWidget* face = new Face(*this, nullptr);
    if (_options.busy) {
        // The spinner takes its colour once, here, while the face asks `tone()` at each paint. In
        // a dock of height 50 the icon size is 24, so the spinner is 19.2, rounded up to 20.
        const double i = islandIconSize(z);
        _spinner = new IslandSpinner(i * 0.8, tone(), face);
    }
    if (_options.onTap) {
        _press = new Pressable(face, this);
        _press->setOnTap(_options.onTap);
        if (_options.text.isEmpty())
            _press->setCircle(true);
        else
            _press->setBorderRadius((z - 6) / 2);
        _press->setGeometry(rect());
        _press->setCursor(Qt::PointingHandCursor);
        if (!_options.tooltip.isEmpty())
            _press->setToolTip(_options.tooltip);
    } else {
        face->setParent(this);
        face->setGeometry(rect());
    }
    if (_spinner) {
        face->setGeometry(rect());
        // The position is relative to the face, which fills the button: a spinner of 20 in a
        // button of 44 stands at 12.
        _spinner->move((width - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    }
}

QColor IslandButton::tone() const
{
    // A given colour is returned as it is, so `dim` affects only the skin's tone.
    if (_options.color)
        return *_options.color;
    // The skin's text tone (white on the dark glass), so that the light
    // skins' glass keeps its buttons readable.
    QColor tone = skinOf(this).text;
    if (_options.dim)
        tone.setAlphaF(tone.alphaF() * 0.55);
    return tone;
}

// --- IslandDock ---

IslandDock::IslandDock(Options parts, QWidget* parent)
    : QWidget(parent)
    , _height(parts.height)
{
    setObjectName(QStringLiteral("island dock"));
    _row = new QWidget;
    auto* line = new QHBoxLayout(_row);
    // Both insets derive from `_height`, which must be set before this. At height 50 the icon is
    // 24, so the side inset is (50 - 6 - 24) / 2 = 10 and the pill inset 16; at height 40 they are
    // 6 and 12.
    const int inset = int(std::round(pillInset()));
    line->setContentsMargins(inset, 0, inset, 0);
    line->setSpacing(6);
    if (parts.leading)
        line->addWidget(parts.leading, 0, Qt::AlignVCenter);
    if (parts.label) {
        _label = new IslandLabel(*parts.label, _row);
        const int s = int(std::round(sideInset()));
        _label->setContentsMargins(s, 0, s, 0);
        // The label is the only part with a stretch, so it takes the width that the fixed-size
        // buttons leave over.
        line->addWidget(_label, 1, Qt::AlignVCenter);
    }
    for (QWidget* b : parts.buttons)
        line->addWidget(b, 0, Qt::AlignVCenter);
    if (parts.trailing)
        line->addWidget(parts.trailing, 0, Qt::AlignVCenter);
    // Without an action the row becomes a direct child, and `_press` stays null; `resizeEvent`
    // relies on that to choose which widget to size.
    if (parts.onTap) {
        _press = new Pressable(_row, this);
        _press->setOnTap(parts.onTap);
        _press->setBorderRadius(_height / 2);
    } else {
        _row->setParent(this);
    }
    setFixedHeight(int(_height));
}

QSize IslandDock::sizeHint() const { return {_row->sizeHint().width(), int(_height)}; }

void IslandDock::resizeEvent(QResizeEvent*)
{
    if (_press)
        _press->setGeometry(rect());
    else
        _row->setGeometry(rect());
}

void IslandDock::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The radius is half of the inset height, which makes the ends full half circles: 24.5 for a
    // dock of 50.
    paintGlassCapsule(p, r, glassCapsule(skinOf(this), r.height() / 2));
}

// --- SideDockPosition ---

QPointF sideDockPlace(const QSizeF& column, const QSizeF& area, double anchor, bool left,
                      std::optional<double> storedTop, std::optional<QPointF> drag)
{
    // In an area of 800 x 600, a column of 46 x 200 on the right with anchor 500 and no stored top
    // stands at x = 746, y = 300. A stored top of 550 would be clamped to 400.
    double x = drag ? drag->x() : left ? 8 : area.width() - column.width() - 8;
    double y = drag ? drag->y() : storedTop ? *storedTop : anchor - column.height();
    // A column larger than the area would make the upper bound negative, which `std::clamp` does
    // not allow; the inner max turns it into 0, so the column starts at the edge.
    x = std::clamp(x, 0.0, std::max(0.0, area.width() - column.width()));
    y = std::clamp(y, 0.0, std::max(0.0, area.height() - column.height()));
    return {x, y};
}

namespace {

// The grip at the column's foot: a drag handle that moves the column.
class SideDockGrip : public QWidget {
public:
    SideDockGrip(SideDockPosition& owner, QWidget* parent)
        : QWidget(parent)
        , _owner(owner)
    {
        setObjectName(QStringLiteral("grip"));
        setFixedSize(int(SideDockPosition::kWidth), 24);
        setCursor(Qt::SizeAllCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, Icon{0xe25d}, QRectF(rect()), 20, skinOf(this).subtext);  // drag_handle
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        _last = event->globalPosition();
        _owner.dragStart();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        // Global coordinates are needed because the grip moves with the column: local ones would
        // shift under a resting pointer.
        const QPointF at = event->globalPosition();
        _owner.dragUpdate(at - _last);
        _last = at;
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            _owner.dragEnd();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            _owner.dragCancel();
    }

private:
    SideDockPosition& _owner;
    QPointF _last;
};

}  // namespace

SideDockPosition::SideDockPosition(double anchor, std::vector<QWidget*> children, QWidget* parent)
    : QWidget(parent)
    , _anchor(anchor)
{
    setObjectName(QStringLiteral("side docks"));
    // Only the column takes the pointer; the rest of the area stays the shell's.
    setAttribute(Qt::WA_TranslucentBackground);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The bars are hidden, but a column taller than the area can still be scrolled, since
    // `columnHeight` caps only the visible part.
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _column = new QWidget;
    _column->setObjectName(QStringLiteral("side column"));
    auto* stack = new QVBoxLayout(_column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    // Adding a child to the layout makes `_column` its parent, so the column owns the docks passed
    // in.
    for (QWidget* child : children)
        stack->addWidget(child, 0, Qt::AlignHCenter);
    _grip = new SideDockGrip(*this, _column);
    stack->addWidget(_grip, 0, Qt::AlignHCenter);
    _column->setFixedWidth(int(kWidth));
    _scroll->setWidget(_column);
    seeThroughScroll(_scroll);
    _scroll->setWidgetResizable(true);
    // The stored place is read after the first frame; a drag begun before
    // then wins.
    QPointer<SideDockPosition> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->restore();
    });
    // Places the column by the anchor at once; `resizeEvent` repeats this when the real size is
    // known, and `restore` when a stored place is found.
    place();
}

// With a stored top or a running drag the new anchor is kept but does not move the column, since
// `sideDockPlace` prefers both to it.
void SideDockPosition::setAnchor(double anchor)
{
    if (anchor == _anchor)
        return;
    _anchor = anchor;
    place();
}

void SideDockPosition::restore()
{
    if (_dragged)
        return;
    // The preference holds two strings, the side and the top, as `dragEnd` writes them. A wrong
    // count or an unreadable top leaves the defaults untouched.
    const std::optional<QStringList> stored = prefs().getStringList(QLatin1String(kPreference));
    if (!stored || stored->size() != 2)
        return;
    bool ok = false;
    const double top = stored->at(1).toDouble(&ok);
    if (!ok || !std::isfinite(top))
        return;
    _left = stored->at(0) == QLatin1String("left");
    _sideChosen = true;
    _storedTop = top;
    place();
}

double SideDockPosition::columnHeight() const
{
    return std::min<double>(_column->sizeHint().height(), height());
}

// Methods that change the anchor, side, stored top or drag position end here or call this before
// saving. The mask is taken from the scroll area's new geometry, so it has to be set after the
// move; otherwise the pointer would still hit the old place.
void SideDockPosition::place()
{
    const QSizeF column(kWidth, columnHeight());
    const QPointF at = sideDockPlace(column, size(), _anchor, left(), _storedTop, _drag);
    _scroll->setGeometry(QRectF(at, column).toRect());
    // The area outside the column lets the pointer through.
    setMask(QRegion(_scroll->geometry()));
}

void SideDockPosition::resizeEvent(QResizeEvent*) { place(); }

void SideDockPosition::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Until a side is chosen, `left()` follows the layout direction, so a change of direction
    // moves the column to the other edge.
    if (event->type() == QEvent::LayoutDirectionChange)
        place();
}

void SideDockPosition::dragStart()
{
    _dragged = true;
    // Starts from the clamped place the column rests at, not from the raw stored top, so that the
    // first movement does not make it jump.
    _drag = sideDockPlace(QSizeF(kWidth, columnHeight()), size(), _anchor, left(), _storedTop, std::nullopt);
}

void SideDockPosition::dragUpdate(const QPointF& movement)
{
    // Movement without a started drag, or after `dragCancel`, is ignored until the next
    // `dragStart`.
    if (!_drag)
        return;
    // Clamping at each step forgets any overshoot: once the column has met an edge, moving back
    // shifts it at once.
    const double x = std::clamp(_drag->x() + movement.x(), 0.0, std::max(0.0, width() - kWidth));
    const double y = std::clamp(_drag->y() + movement.y(), 0.0, std::max(0.0, height() - columnHeight()));
    _drag = QPointF(x, y);
    place();
}

void SideDockPosition::dragCancel()
{
    // Side and stored top change only in `dragEnd`, so dropping the drag position is enough to
    // return the column to where it was.
    _drag.reset();
    place();
}

void SideDockPosition::dragEnd()
{
    if (!_drag)
        return;
    // The column's centre decides the side. At width 800, x = 377 puts the centre at exactly 400
    // and picks left; 378 picks right.
    _left = _drag->x() + kWidth / 2 <= width() / 2.0;
    _sideChosen = true;
    _storedTop = _drag->y();
    // Must come after the top is read and before `place`, which then snaps the column to 8 from
    // the chosen edge while keeping its height.
    _drag.reset();
    place();
    prefs().setStringList(QLatin1String(kPreference),
                          {_left ? QStringLiteral("left") : QStringLiteral("right"), QString::number(*_storedTop)});
}

// --- ConversationElsewhereDock ---

ConversationElsewhereDock::ConversationElsewhereDock(const QString& title, std::function<void()> onTakeOver,
                                                     bool compact, bool words, bool joining, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("elsewhere dock"));
    const double z = compact ? 40 : 50;
    const QColor success = skinOf(parent ? parent : this).success;
    // While joining, the action is empty, so neither the dock nor a button can start a second
    // take-over.
    const std::function<void()> tap = joining ? std::function<void()>() : std::move(onTakeOver);
    IslandButton::Options lead;
    lead.size = z;
    lead.icon = Icon{0xe326};  // phonelink
    lead.color = success;
    auto* leading = new IslandButton(lead);
    if (joining) {
        _trailing = new IslandSpinner(24, QColor(Qt::white), nullptr);
    } else {
        IslandButton::Options swap;
        swap.size = z;
        swap.icon = Icon{0xe8d4};  // swap_horiz
        swap.color = success;
        swap.onTap = tap;
        _trailing = new IslandButton(swap);
    }
    IslandDock::Options parts;
    parts.height = z;
    parts.leading = leading;
    // Only a compact dock without words drops its label; the tooltip below carries the title in
    // either case.
    if (!compact || words)
        parts.label = title;
    parts.trailing = _trailing;
    // The swap button and the pill around it share one action, so a tap on either takes over.
    parts.onTap = tap;
    _dock = new IslandDock(parts, this);
    setToolTip(title + QStringLiteral(" \u00B7 ") + appStrings().conversationTakeOver());
    setFixedHeight(int(z));
}

QSize ConversationElsewhereDock::sizeHint() const { return _dock->sizeHint(); }

void ConversationElsewhereDock::resizeEvent(QResizeEvent*) { _dock->setGeometry(rect()); }

}  // namespace kestu
