/*
 * Puts the decoration painters into widgets that stand behind, around or over page content. For
 * the moving ones a setter stores the new value, adjusts margins or size and starts or stops a
 * DecorClock; its tick asks for a repaint, and the paint handler draws the frame at the clock's
 * current value. The wrapping widgets make room through the margins of a one-item layout, so
 * decorWrap has to run before anything reaches for layout(). Styled names add two stores: text
 * layouts shared by all names through a static table, and a record of the last paint that lets a
 * tick tint the same letters again without a full paint.
 */
#include "app/themes/page_decor/decor_views.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QStaticText>
#include <QtGui/QTextLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/theme/theme.h"
#include "app/themes/tick_ground.h"
#include "app/widgets/straight_blend.h"

namespace kestu {

namespace {

// Wraps `content` in `host` with nothing around it.
QVBoxLayout* decorWrap(QWidget* host, QWidget* content)
{
    // Passing the host to the constructor installs the layout on it. With no content the layout
    // stays empty but still exists, so later margin changes through layout() have something to act
    // on.
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
    return layout;
}

// The lines of `text` laid out in `width`, at most `maxLines` (0: any), the
// last one elided when more would follow.
struct DecorLines {
    QList<QString> lines;
    // The advance of the widest line, not the width the text was laid out in.
    double width = 0;
    double lineHeight = 0;
};

// Empty text gives no lines but still a line height, which heightForWidth uses for its minimum of
// one line.
DecorLines decorLayOut(const QString& text, const QFont& font, double width, int maxLines)
{
    DecorLines out;
    const QFontMetricsF metrics(font);
    out.lineHeight = metrics.height();
    if (text.isEmpty())
        return out;
    // Without a positive width there is nothing to wrap or elide against, so the whole text
    // becomes one line whatever maxLines says; sizeHint asks for the natural width this way.
    if (maxLines == 1 || width <= 0) {
        const QString line = width > 0 ? metrics.elidedText(text, Qt::ElideRight, width) : text;
        out.lines << line;
        out.width = metrics.horizontalAdvance(line);
        return out;
    }
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks inside a word where no word boundary fits, so one long word cannot run past the
    // width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text, not just what Qt would fit, so
        // that elidedText can tell whether more follows. With maxLines 3 this happens once two
        // lines are stored: the third is the text from its start to the end, shortened only if it
        // is wider than `width`.
        if (maxLines > 0 && out.lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart());
            out.lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Wrapping leaves the space at the break on the line's end; trimming keeps it out of the
        // measured width, which alignment and the gradient depend on.
        out.lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    for (const QString& line : std::as_const(out.lines))
        out.width = std::max(out.width, metrics.horizontalAdvance(line));
    return out;
}

// A name's lines as laid out and shaped once, kept while its clock repaints
// it frame after frame.
struct DecorLaidName {
    DecorLines lines;
    QList<QStaticText> shaped;
};

// Everything the layout depends on. Style, colour and alignment are left out because they change
// only how the lines are painted, so names differing in those share an entry.
struct DecorLaidKey {
    QString text;
    QFont font;
    int width;
    int maxLines;
    friend bool operator==(const DecorLaidKey&, const DecorLaidKey&) = default;
};

// Hashes the same four fields that the defaulted comparison checks, so equal keys get equal
// hashes; a new field in the key belongs here too.
size_t qHash(const DecorLaidKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.width, key.maxLines);
}

// Returns the shared layout, making it on the first request. The reference points into the table
// and may dangle after a later call inserts or clears, so laidOut copies the result. The table has
// no lock and is meant for the one thread that paints widgets.
const DecorLaidName& decorLaidName(const QString& text, const QFont& font, int width, int maxLines)
{
    static QHash<DecorLaidKey, DecorLaidName> laid;
    DecorLaidKey key{text, font, width, maxLines};
    auto it = laid.find(key);
    if (it != laid.end())
        return *it;
    // The table is emptied as a whole instead of dropping old entries one by one: a miss with 257
    // entries present clears it before adding the new one. Names on screen keep their own copies
    // and are not affected.
    if (laid.size() > 256)
        laid.clear();
    DecorLaidName name;
    name.lines = decorLayOut(text, font, width, maxLines);
    for (const QString& line : std::as_const(name.lines.lines)) {
        QStaticText shaped(line);
        shaped.setTextFormat(Qt::PlainText);
        shaped.setPerformanceHint(QStaticText::AggressiveCaching);
        // Shapes the text now, for this font and an untransformed painter. Drawing with another
        // font would make Qt lay it out again, which is why paintName sets the same font on the
        // painter first.
        shaped.prepare(QTransform(), font);
        name.shaped << shaped;
    }
    return *laid.insert(std::move(key), std::move(name));
}

}  // namespace

// --- PageCover ---

PageCover::PageCover(Look look, QWidget* parent)
    : QWidget(parent)
    , _look(std::move(look))
    , _clock(new DecorClock(this, coverPeriodMs))
{
    // The cover is decoration, so clicks pass through to what lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(_clock, &DecorClock::ticked, this, qOverload<>(&QWidget::update));
    applyLook();
}

void PageCover::setLook(Look look)
{
    // Only a new cover or a change of `still` starts the loop over; a new radius, height or fade
    // leaves the motion where it was.
    const bool restart = look.cover != _look.cover || look.still != _look.still;
    _look = std::move(look);
    applyLook();
    if (restart)
        _clock->restart();
    update();
}

// Brings height and clock in line with the look. A cover of none collapses to height 0 and stops
// the clock.
void PageCover::applyLook()
{
    const bool listed = _look.cover != ProfileCover::none;
    if (!listed)
        setFixedHeight(0);
    else if (_look.height)
        setFixedHeight(int(std::lround(*_look.height)));
    else {
        // setFixedHeight pins both the minimum and the maximum, so both have to be released, or a
        // height from an earlier look would stay in force.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    updateGeometry();
    _clock->setMoving(listed && !_look.still);
}

QSize PageCover::sizeHint() const
{
    if (_look.cover == ProfileCover::none)
        return {0, 0};
    return {0, _look.height ? int(std::lround(*_look.height)) : 0};
}

void PageCover::paintEvent(QPaintEvent*)
{
    if (_look.cover == ProfileCover::none)
        return;
    QPainter p(this);
    // A still cover is drawn at 0 and not at the clock's value, which may have stopped in the
    // middle of a loop.
    paintPageCover(p, _look.cover, rect(), _look.radius, _look.fade, _look.still ? 0.0 : _clock->value());
}

// --- Nameplate ---

Nameplate::Nameplate(ProfileCover cover, QWidget* content, double radius, double sideFade, QWidget* parent)
    : QWidget(parent)
    , _cover(cover)
    , _radius(radius)
    , _sideFade(sideFade)
{
    decorWrap(this, content);
}

void Nameplate::setCover(ProfileCover cover)
{
    if (cover == _cover)
        return;
    _cover = cover;
    update();
}

void Nameplate::paintEvent(QPaintEvent*)
{
    if (_cover == ProfileCover::none)
        return;
    QPainter p(this);
    paintNameplate(p, _cover, rect(), _radius, _sideFade);
}

// --- CoverBackdrop ---

CoverBackdrop::CoverBackdrop(ProfileCover cover, QWidget* content, double top, double side, QWidget* parent)
    : QWidget(parent)
    , _cover(new PageCover({.cover = cover, .fade = {true, std::nullopt}}, this))
    , _top(top)
    , _side(side)
{
    // The layout must exist before applyMargins uses it, and lowering the cover puts it behind the
    // content, its sibling.
    decorWrap(this, content);
    _cover->lower();
    applyMargins();
}

// Works on a copy of the current look, so the fade and the other settings survive the change of
// cover.
void CoverBackdrop::setCover(ProfileCover cover)
{
    PageCover::Look look = _cover->look();
    look.cover = cover;
    _cover->setLook(look);
    applyMargins();
}

// Without a cover the margins fall to zero and the content sits as if unwrapped. The bottom margin
// is zero in both cases.
void CoverBackdrop::applyMargins()
{
    const bool listed = _cover->look().cover != ProfileCover::none;
    layout()->setContentsMargins(listed ? int(_side) : 0, listed ? int(_top) : 0, listed ? int(_side) : 0, 0);
    _cover->setVisible(listed);
    _cover->setGeometry(rect());
}

void CoverBackdrop::resizeEvent(QResizeEvent*)
{
    // The cover is no child of the layout: it lies behind the header and
    // reaches into the margins around it.
    _cover->setGeometry(rect());
}

// --- PageOrnament ---

class PageOrnament::Layer : public QWidget {
public:
    // A sibling of the content that covers it, so it must let the mouse through for the content to
    // stay usable.
    explicit Layer(QWidget* parent)
        : QWidget(parent)
        , clock(new DecorClock(this, ornamentPeriodMs))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(clock, &DecorClock::ticked, this, qOverload<>(&QWidget::update));
    }
    OrnamentKind ornament = OrnamentKind::none;
    DecorClock* clock;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintPageOrnament(p, ornament, size(), clock->value());
    }
};

// Starts as none and calls setOrnament last, because that needs both the layout and the layer. The
// filter on the content lets the layer follow size changes that do not resize this widget.
PageOrnament::PageOrnament(OrnamentKind ornament, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , _ornament(OrnamentKind::none)
    , _layer(new Layer(this))
    , _content(content)
{
    decorWrap(this, content);
    if (content)
        content->installEventFilter(this);
    setOrnament(ornament);
}

void PageOrnament::setFramedHeight(std::function<int()> height)
{
    _framedHeight = std::move(height);
    placeLayer();
}

QRect PageOrnament::paintedArea() const { return _layer->geometry(); }

// Fits the layer to the framed part of the content, or to the whole widget when no framed height
// is given. With the content at y 10, a framed height of 200 and a reach of 10, the layer is 220
// high, or less if the widget itself is shorter. A negative framed height counts as 0.
void PageOrnament::placeLayer()
{
    QRect area = rect();
    if (_framedHeight && _content && _ornament != OrnamentKind::none) {
        // The reach below the block, as above it.
        const int below = int(ornamentReachEnd);
        area.setHeight(std::min(area.height(), _content->y() + std::max(0, _framedHeight()) + below));
    }
    _layer->setGeometry(area);
    _layer->raise();
}

// Layout requests count as well as resizes, since the framed height can change while the content
// keeps its size. The event is passed on, not consumed.
bool PageOrnament::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _content && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        placeLayer();
    return QWidget::eventFilter(watched, event);
}

const DecorClock& PageOrnament::clock() const { return *_layer->clock; }

// Margins open on all four sides by the ornament's reach, so it is drawn beside the content and
// not over it; none closes them again, hides the layer and stops its clock.
void PageOrnament::setOrnament(OrnamentKind ornament)
{
    _ornament = ornament;
    _layer->ornament = ornament;
    const bool listed = ornament != OrnamentKind::none;
    const int side = listed ? int(ornamentReachSide) : 0;
    const int end = listed ? int(ornamentReachEnd) : 0;
    layout()->setContentsMargins(side, end, side, end);
    _layer->setVisible(listed);
    placeLayer();
    _layer->clock->setMoving(listed);
    _layer->update();
}

void PageOrnament::resizeEvent(QResizeEvent*) { placeLayer(); }

// --- PageBackground ---

PageBackground::PageBackground(BackgroundKind background, QWidget* parent)
    : QWidget(parent)
    , _background(BackgroundKind::none)
    , _clock(new DecorClock(this, backgroundPeriodMs))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(_clock, &DecorClock::ticked, this, qOverload<>(&QWidget::update));
    setBackground(background);
}

void PageBackground::setBackground(BackgroundKind background)
{
    _background = background;
    // Dropping the picture is what makes the next paint draw the new background: paintEvent
    // compares only pixel sizes and would otherwise keep showing the old one.
    _still = {};
    if (background == BackgroundKind::none)
        setMaximumSize(0, 0);
    else
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    updateGeometry();
    _clock->setMoving(backgroundMoves(background));
    update();
}

QSize PageBackground::sizeHint() const { return {0, 0}; }

void PageBackground::paintEvent(QPaintEvent*)
{
    if (_background == BackgroundKind::none)
        return;
    QPainter p(this);
    if (backgroundMoves(_background)) {
        paintPageBackground(p, _background, size(), _clock->value());
        return;
    }
    // A background that does not move is painted into a picture at device resolution and then only
    // copied. Rounding up covers a partly used last pixel: 101 by 50 at a ratio of 1.5 gives 152
    // by 75.
    const double dpr = devicePixelRatioF();
    const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (_still.size() != pixels) {
        _still = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens, so that painting in logical units fills the larger
        // picture.
        _still.setDevicePixelRatio(dpr);
        _still.fill(Qt::transparent);
        QPainter still(&_still);
        paintPageBackground(still, _background, size(), 0);
        ++_stillPaints;
    }
    p.drawImage(QPointF(0, 0), _still);
}

// --- StyledName ---

// The lines laid out for the name's text, font and width, and how the last
// paint drew a moving name of one line.
struct StyledName::Laid {
    // The widget width this layout was made for; laidOut makes a new one when it differs.
    int width = 0;
    DecorLaidName name;
    // The pixels of the picture the last paint drew into (a window's
    // picture may be handed out anew for every pass, its pixels stay), and
    // what it drew there.
    const uchar* device = nullptr;
    StyledNameDrawn drawn;
    // Kept with the letters so that a tick builds its gradient over the same box and for the same
    // skin as the paint did.
    double blockLeft = 0;
    bool onLight = false;
};

StyledName::StyledName(NameStyle style, QWidget* parent)
    : QWidget(parent)
    , _style(NameStyle::plain)
    , _clock(new DecorClock(this, styledNamePeriodMs))
{
    connect(_clock, &DecorClock::ticked, this, qOverload<>(&QWidget::update));
    followSkin(this);
    setNameStyle(style);
}

StyledName::~StyledName() = default;

// Switches the name from ordinary repaints to ticks handled by the ground. A second call does
// nothing.
void StyledName::keepGround()
{
    if (_ground)
        return;
    _ground = new TickGround(this, [this](QPainter& p) { paintName(p); });
    _ground->drawStraight([this](const TickGround::Straight& tick) { return tickStraight(tick); });
    // The tick is asked by a call, ahead of the clock's signal, which
    // then has no receiver here.
    disconnect(_clock, &DecorClock::ticked, this, nullptr);
    _clock->setOwnStep([ground = _ground] { ground->tick(); });
}

void StyledName::setNameStyle(NameStyle style)
{
    // The laid out lines stay, as the style does not affect them; a plain name needs no clock.
    _style = style;
    _clock->setMoving(style != NameStyle::plain);
    update();
}

void StyledName::setText(const QString& text)
{
    if (text == _text)
        return;
    _text = text;
    // laidOut notices only a new width by itself, so each change of text, line limit or font has
    // to drop the layout explicitly.
    _laid.reset();
    updateGeometry();
    update();
}

void StyledName::setColor(std::optional<QColor> color)
{
    _color = std::move(color);
    update();
}

void StyledName::setMaxLines(int lines)
{
    // A negative limit becomes 0, which means any number of lines.
    _maxLines = std::max(0, lines);
    _laid.reset();
    updateGeometry();
    update();
}

void StyledName::setAlignment(Qt::Alignment alignment)
{
    _alignment = alignment;
    update();
}

// The size of the text on a single unwrapped line, rounded up so that a fraction of a pixel does
// not cause it to be elided or wrapped.
QSize StyledName::sizeHint() const
{
    const DecorLines lines = decorLayOut(_text, font(), 0, 1);
    return {int(std::ceil(lines.width)), int(std::ceil(lines.lineHeight))};
}

QSize StyledName::minimumSizeHint() const { return {0, int(std::ceil(QFontMetricsF(font()).height()))}; }

// Counts at least one line, so an empty name keeps its height. Three lines of 17.5 give 52.5,
// rounded up to 53.
int StyledName::heightForWidth(int width) const
{
    const DecorLines lines = decorLayOut(_text, font(), width, _maxLines);
    return int(std::ceil(std::max<qsizetype>(1, lines.lines.size()) * lines.lineHeight));
}

void StyledName::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (_ground)
        _ground->under(p, event->region());
    paintName(p);
}

// A fresh layout starts with a null `device`, so tickStraight declines until a full paint has
// recorded where the letters went.
StyledName::Laid& StyledName::laidOut()
{
    if (!_laid || _laid->width != width()) {
        _laid = std::make_unique<Laid>();
        _laid->width = width();
        _laid->name = decorLaidName(_text, font(), width(), _maxLines);
    }
    return *_laid;
}

void StyledName::paintName(QPainter& p)
{
    Laid& kept = laidOut();
    // Forgets the previous record first, so that an early return or a paint that cannot be
    // repeated by tinting leaves nothing for a tick to rely on.
    kept.device = nullptr;
    const DecorLaidName& laid = kept.name;
    const DecorLines& lines = laid.lines;
    if (lines.lines.isEmpty())
        return;
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    const double blockHeight = lines.lines.size() * lines.lineHeight;
    double top = 0;
    if (_alignment & Qt::AlignVCenter)
        top = (height() - blockHeight) / 2;
    else if (_alignment & Qt::AlignBottom)
        top = height() - blockHeight;
    // The box starts where the widest line starts, while each line is placed by its own width.
    // Centred in 200, lines of 120 and 80 start at 40 and 60, and both take their colours from the
    // one gradient box beginning at 40.
    double blockLeft = 0;
    if (_alignment & Qt::AlignHCenter)
        blockLeft = (width() - lines.width) / 2;
    else if (_alignment & Qt::AlignRight)
        blockLeft = width() - lines.width;
    // One gradient over the whole text box, so every line shares it.
    const bool plain = _style == NameStyle::plain;
    QLinearGradient gradient;
    if (plain)
        p.setPen(_color.value_or(skinOf(this).text));
    else
        gradient = styledNameGradient(_style, blockLeft, lines.width, _clock->value(), !skinOf(this).dark);
    for (int i = 0; i < laid.shaped.size(); ++i) {
        const QStaticText& line = laid.shaped[i];
        const QSizeF size = line.size();
        double x = 0;
        if (_alignment & Qt::AlignHCenter)
            x = (width() - size.width()) / 2;
        else if (_alignment & Qt::AlignRight)
            x = width() - size.width();
        // Centres the shaped line in its slot of one line height, as its own height may differ
        // from the font metrics.
        const QPointF at(x, top + i * lines.lineHeight + (lines.lineHeight - size.height()) / 2);
        // A moving name's glyphs are kept once and only tinted anew.
        if (plain)
            p.drawStaticText(at, line);
        else
            paintStyledNameLine(p, at, line, laid.lines.lines[i], gradient, &kept.drawn);
    }
    // A name of one line is one set of letters, which a tick can tint
    // again; lines' letters may overlap.
    const QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    // Records the paint only if a tick can repeat it: one styled line, drawn from kept letters,
    // straight into a QImage. The type check also makes the cast below valid.
    if (!plain && laid.shaped.size() == 1 && !kept.drawn.letters.mask.isNull() && device &&
        device->devType() == QInternal::Image) {
        kept.device = static_cast<const QImage*>(device)->constBits();
        kept.blockLeft = blockLeft;
        kept.onLight = !skinOf(this).dark;
    }
}

// Draws the current moment from the last paint's letters. It returns false before touching a pixel
// if the name is plain, the layout is stale, the target is not the picture last painted into, or
// the pixel ratio has changed.
bool StyledName::tickStraight(const TickGround::Straight& tick)
{
    if (_style == NameStyle::plain || !_laid || _laid->width != width() || _laid->device != tick.into.constBits() ||
        _laid->drawn.letters.dpr != tick.ratio)
        return false;
    const StyledNameDrawn& drawn = _laid->drawn;
    // The gradient the paint tinted the letters with, at this moment.
    QLinearGradient gradient =
        styledNameGradient(_style, _laid->blockLeft, _laid->name.lines.width, _clock->value(), _laid->onLight);
    // Moving both ends by the same offset shifts the gradient to the letters' place without
    // stretching it: ends at 40 and 160 with a place of 3.5 become 36.5 and 156.5.
    gradient.setStart(gradient.start() - drawn.place);
    gradient.setFinalStop(gradient.finalStop() - drawn.place);
    // These colours last until the next call of styledNameColumns, so they are used up within this
    // loop.
    const quint32* colours = styledNameColumns(drawn.letters, gradient);
    for (const QRect& r : tick.shown) {
        // `r` is in the target's coordinates; subtracting `tick.at` gives the ground's. With `at`
        // (100, 50), a rectangle at (110, 60) reads the ground from (10, 10).
        if (tick.cleared)
            copyPixels(tick.into, r.topLeft(), tick.ground, r.translated(-tick.at));
        blendLettersOver(tick.into, tick.ground, tick.at, drawn.letters.mask, drawn.inDevice, colours, r);
    }
    return true;
}

void StyledName::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // The layout holds text shaped for the old font, and its width check would not notice the
        // change.
        _laid.reset();
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

// --- EffectButton ---

class EffectButton::Shine : public QWidget {
public:
    explicit Shine(EffectButton* owner)
        : QWidget(owner)
        , _owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!_owner->_content)
            return;
        QPainter p(this);
        // The shine covers its owner from (0, 0), so the content's geometry, given in the owner's
        // coordinates, can be used here unchanged.
        paintButtonEffectOver(p, _owner->_effect, _owner->_content->geometry(), _owner->_radius,
                              _owner->_clock->value());
    }

private:
    EffectButton* _owner;
};

EffectButton::EffectButton(ButtonEffectKind effect, std::optional<QColor> color, QWidget* content, double radius,
                           QWidget* parent)
    : QWidget(parent)
    , _effect(ButtonEffectKind::none)
    , _color(std::move(color))
    , _content(content)
    , _radius(radius)
    , _clock(new DecorClock(this, effectButtonPeriodMs))
    , _shine(nullptr)
{
    decorWrap(this, content);
    // Made before setEffect, which shows, places and raises it.
    _shine = new Shine(this);
    followSkin(this);
    // The glow is painted by the button itself behind the content, the shine by the overlay, so a
    // tick repaints just the widget that moves.
    connect(_clock, &DecorClock::ticked, this, [this] {
        if (_effect == ButtonEffectKind::glow)
            update();
        else
            _shine->update();
    });
    setEffect(effect);
}

void EffectButton::setEffect(ButtonEffectKind effect)
{
    _effect = effect;
    applyMargins();
    _shine->setVisible(effect == ButtonEffectKind::shine);
    _shine->setGeometry(rect());
    _shine->raise();
    // Other effects are painted too, but stand still and need no ticks.
    _clock->setMoving(effect == ButtonEffectKind::glow || effect == ButtonEffectKind::shine);
    update();
}

void EffectButton::applyMargins()
{
    // Rounded up so the margin is never narrower than the effect: a reach of 2.5 would give 3.
    const int reach = int(std::ceil(buttonEffectReach(_effect)));
    layout()->setContentsMargins(reach, reach, reach, reach);
}

void EffectButton::resizeEvent(QResizeEvent*)
{
    _shine->setGeometry(rect());
    _shine->raise();
}

void EffectButton::paintEvent(QPaintEvent*)
{
    if (!_content || _effect == ButtonEffectKind::none || _effect == ButtonEffectKind::shine)
        return;
    QPainter p(this);
    // The skin's accent is looked up at each paint when no colour was given, so it is not fixed at
    // construction.
    paintButtonEffectBehind(p, _effect, QRectF(_content->geometry()), _radius, _color.value_or(skinOf(this).accent),
                            _clock->value());
}

}  // namespace kestu
