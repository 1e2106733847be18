/*
 * Draws a built app as a grid of pieces and connects them to the machine that holds its values.
 * Mouse input and typing become calls on AppMachine; its change signal comes back through
 * AppRunner::onChanged, which redraws the pieces and, where values are kept, schedules a save.
 * Pieces keep no value of their own: painting reads the machine afresh, and just laid-out texts,
 * fitted fonts, scroll and press state stay in the view. AppRunner starts on its first show,
 * restores saved values before it starts the rules, and must take down timers, pending save and
 * screen in that order while the machine still exists.
 */
#include "app/apps/builder/app_runner.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QScopedValueRollback>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/storage/app_storage.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"
#include "app/widgets/kept_text.h"
#include "app/widgets/toast.h"
#include "app/protocol/json_text.h"

namespace kestu {
namespace {

// Taken off every side of a piece's cells, so two neighbours end up 6 pixels apart.
constexpr double kPieceInset = 3;
// Quiet time after the latest change before the values are written; a further change starts it
// again.
constexpr int kSaveDelayMs = 2000;

// A font of `pixels` and `weight`, shrunk until `text` fits `room`.
QFont runnerFittedFont(const QWidget* widget, const QString& text, double pixels, int weight, QSizeF room)
{
    QFont font = widget->font();
    // Qt refuses a pixel size of 0 or less, so 1 is the floor here and after shrinking, even when
    // the room is empty.
    font.setPixelSize(std::max(1, int(pixels)));
    font.setWeight(QFont::Weight(weight));
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text);
    const double height = metrics.height();
    // The tighter direction decides. At 18 pixels, a text 200 wide and 20 high in a room of 100 by
    // 40 gives a scale of 0.5, so the font becomes 9 pixels.
    double scale = 1;
    if (width > room.width() && width > 0)
        scale = std::min(scale, room.width() / width);
    if (height > room.height() && height > 0)
        scale = std::min(scale, room.height() / height);
    // Rounded down, since rounding up could push the text past the room again. A text that fits
    // keeps its size; it is never enlarged.
    if (scale < 1)
        font.setPixelSize(std::max(1, int(std::floor(pixels * scale))));
    return font;
}

}  // namespace

// The texts a piece paints, each kept laid out in its slot (one per place
// the piece paints a text) until the text, its font, its flags or its room
// change.
struct PieceTexts {
    // One finished layout with everything it was made from. Whatever changes the look of the text
    // has to be among these fields and in the comparison in draw, or a stale layout would be
    // painted.
    struct Laid {
        QString text;
        QFont font;
        int flags = 0;
        // The width to shorten to; a negative value means the text is laid out whole.
        double elide = -1;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        int dpi = 0;
        QSizeF room;
        LaidText laid;
    };
    // One fitted font with its inputs. The base font is kept too, because a new widget font
    // changes the measurements even when text and room stay the same.
    struct Fitted {
        QString text;
        QFont base;
        double pixels = 0;
        int weight = 0;
        QSizeF room;
        QFont font;
    };
    // Both lists are indexed by slot and grow on first use. Two texts of one piece sharing a slot
    // would throw out each other's entry on every paint.
    std::vector<Laid> laid;
    std::vector<Fitted> fitted;
    // Counts the misses of both caches, fits as well as layouts; a repaint where nothing changed
    // leaves it alone.
    int layouts = 0;

    // runnerFittedFont, measured again only when what it measures changes.
    QFont fit(std::size_t slot, const QWidget* widget, const QString& text, double pixels, int weight, QSizeF room)
    {
        // Grow before taking the reference below, as resizing may move the entries.
        if (fitted.size() <= slot)
            fitted.resize(slot + 1);
        Fitted& f = fitted[slot];
        if (f.text != text || f.base != widget->font() || f.pixels != pixels || f.weight != weight || f.room != room) {
            f = {text, widget->font(), pixels, weight, room, runnerFittedFont(widget, text, pixels, weight, room)};
            ++layouts;
        }
        return f.font;
    }

    // Draws `text` (elided to `elide` first when that is not negative) in
    // `rect` with the painter's font, as p.drawText(rect, flags, text).
    void draw(QPainter& p, std::size_t slot, const QRectF& rect, int flags, const QString& text, double elide = -1)
    {
        if (laid.size() <= slot)
            laid.resize(slot + 1);
        Laid& l = laid[slot];
        const int dpi = p.device() ? p.device()->logicalDpiY() : 0;
        // A new slot has no layout yet, so that is tested first. Only the size of the rect is
        // compared, not its position: a list row that scrolls is drawn elsewhere from the same
        // layout.
        if (!l.laid.layout || l.text != text || l.font != p.font() || l.flags != flags || l.elide != elide ||
            l.direction != p.layoutDirection() || l.dpi != dpi || l.room != rect.size()) {
            l.text = text;
            l.font = p.font();
            l.flags = flags;
            l.elide = elide;
            l.direction = p.layoutDirection();
            l.dpi = dpi;
            l.room = rect.size();
            // The slot remembers the full text, not the shortened one, so the next call can be
            // compared with what its caller passes.
            const QString shown = elide >= 0 ? QFontMetricsF(l.font).elidedText(text, Qt::ElideRight, elide) : text;
            l.laid = layOutText(p, rect, flags, shown);
            ++layouts;
        }
        drawLaidText(p, l.laid, rect, flags);
    }
};

namespace {

// Draws an accent box with an optional caption. The caption takes slot 0 of `texts`, so a piece
// that passes one must put its other texts in other slots; without a caption no slot is touched.
void runnerButton(QPainter& p, const QWidget* widget, PieceTexts& texts, const QRectF& box, double radius,
                  const QString& caption)
{
    // The skin's pair for accent-filled controls, so a pale accent still
    // carries a readable caption.
    const KestuSkin& skin = skinOf(widget);
    p.setPen(Qt::NoPen);
    p.setBrush(skin.primaryButton());
    // A corner can't be rounder than half the shorter side: a box of 100 by 40 with radius 30 gets
    // 20.
    const double r = std::min(radius, std::min(box.width(), box.height()) / 2);
    p.drawRoundedRect(box, r, r);
    if (caption.isEmpty())
        return;
    const QRectF room = box.adjusted(6, 0, -6, 0);
    p.setFont(texts.fit(0, widget, caption, 18, 700, room.size()));
    p.setPen(skin.onPrimary());
    texts.draw(p, 0, room, Qt::AlignCenter, caption);
}

// The text field of an input piece: typed text goes to the machine, and
// the field empties when the bound value does.
class RunnerInputPiece : public QLineEdit {
public:
    // `piece` is kept by reference, so it must belong to something that lives as long as the field
    // is used; PieceView passes its own member.
    RunnerInputPiece(const AppPiece& piece, AppMachine* machine, QWidget* parent)
        : QLineEdit(parent)
        , _piece(piece)
        , _machine(machine)
    {
        setFrame(false);
        QFont typed = font();
        typed.setPixelSize(16);
        setFont(typed);
        // setText doesn't emit textEdited and leaves the field unmodified, so seeding neither
        // writes to the machine nor stops a later reseed.
        setText(currentText());
        onSkinChange(this, [this] {
            const KestuSkin& skin = skinOf(this);
            QPalette palette = this->palette();
            // The field paints no background, so the rounded inset box PieceView draws behind it
            // shows through.
            palette.setColor(QPalette::Base, Qt::transparent);
            palette.setColor(QPalette::Text, skin.text);
            palette.setColor(QPalette::PlaceholderText, skin.subtext);
            setPalette(palette);
        });
        onLanguageChange(this, [this] { setPlaceholderText(_machine->fill(_piece.label)); });
        // textEdited comes from the user's edits alone. With textChanged, the clear in refresh
        // would write back to the machine.
        connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
            // The redraw this edit causes leaves the typed text alone ("0",
            // "00" on the way to "007").
            const QScopedValueRollback<bool> editing(_editing, true);
            // The declared kind decides what is stored. For a number, text that can't be read as
            // one stores 0 while the field goes on showing what was typed; an undeclared name or
            // another kind stores the text itself.
            const AppVar* var = _machine->doc().varNamed(_piece.variable);
            if (var && var->kind == QLatin1String("number"))
                _machine->setValue(_piece, readAppNumber(text).value_or(AppValue(0)));
            else
                _machine->setValue(_piece, AppValue(text));
        });
    }

    // A list or the number 0 gives an empty field, which lets the placeholder show. As 0 is also
    // what the machine answers for an unknown name, an unset variable looks empty too.
    QString currentText() const
    {
        const AppValue value = _machine->valueOf(_piece.variable);
        if (value.isList() || value == AppValue(0))
            return {};
        return value.plain();
    }

    // The bound value as it is now, unless the user has typed already.
    void reseed()
    {
        // Qt sets the modified flag on a user's edit and setText resets it, so this can run
        // repeatedly until something has been typed.
        if (!isModified())
            setText(currentText());
    }

    // Runs on each redraw. The label may hold placeholders for changing values, so it is filled
    // again; the text is touched just to empty it, for instance when an action sets the bound
    // value to 0.
    void refresh()
    {
        setPlaceholderText(_machine->fill(_piece.label));
        if (!_editing && currentText().isEmpty() && !text().isEmpty())
            clear();
    }

private:
    const AppPiece& _piece;
    AppMachine* _machine;
    // True while this field's own edit is passing through the machine, so that the refresh it sets
    // off can't clear a typed "0".
    bool _editing = false;
};

}  // namespace

// --- one piece ----------------------------------------------------------------

PieceView::PieceView(AppPiece piece, AppMachine* machine, double cell, QWidget* parent)
    : QWidget(parent)
    , _piece(std::move(piece))
    , _machine(machine)
    , _cell(cell)
    , _texts(std::make_unique<PieceTexts>())
{
    followSkin(this);
    // An input piece is a real line edit inside the view; the view itself paints just the box
    // around it. The other types are painted and hit-tested by PieceView alone.
    if (_piece.type == QLatin1String("input")) {
        auto* field = new RunnerInputPiece(_piece, _machine, this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 0, 12, 0);
        layout->addWidget(field, 0, Qt::AlignVCenter);
        // Set for input pieces and to this class, which the static_casts in reseed and refresh
        // depend on.
        _input = field;
    }
}

// Defined here because destroying the PieceTexts pointer needs the complete type, which exists in
// this file.
PieceView::~PieceView() = default;

int PieceView::textLayouts() const { return _texts->layouts; }

void PieceView::reseed()
{
    if (auto* field = static_cast<RunnerInputPiece*>(_input))
        field->reseed();
}

// update() merely queues a repaint, so several changes in a row can end in one paint that reads
// the latest values.
void PieceView::refresh()
{
    if (auto* field = static_cast<RunnerInputPiece*>(_input))
        field->refresh();
    update();
}

// The text for types whose content is a single text. An empty button caption becomes a bullet so
// the button still shows something; types without a text give an empty string.
QString PieceView::shownText() const
{
    const QString& type = _piece.type;
    if (type == QLatin1String("button")) {
        const QString caption = _machine->fill(_piece.label);
        return caption.isEmpty() ? QStringLiteral("•") : caption;
    }
    if (type == QLatin1String("value")) {
        // A piece bound to no variable shows 0 without asking the machine.
        const AppValue value = _piece.variable.isEmpty() ? AppValue(0) : _machine->valueOf(_piece.variable);
        return value.isNumber() ? value.display() : value.plain();
    }
    if (type == QLatin1String("text") || type == QLatin1String("switch") || type == QLatin1String("slider"))
        return _machine->fill(_piece.label);
    return {};
}

// The place of each event in widget coordinates, shared by painting and hit testing so that the
// two can't drift apart. An event the type doesn't have gives an empty rectangle.
QRectF PieceView::eventArea(const QString& event) const
{
    const QRectF box = rect();
    if (_piece.type == QLatin1String("button"))
        return event == QLatin1String("press") ? box : QRectF();
    if (_piece.type == QLatin1String("pad")) {
        // Three by three square tiles, centred. In a box of 120 by 90 a tile is 30, the origin is
        // (15, 0) and "up" starts at (45, 0); the middle tile and the corners belong to no event.
        const double tile = std::min(box.width(), box.height()) / 3;
        const QPointF origin((box.width() - 3 * tile) / 2, (box.height() - 3 * tile) / 2);
        const auto at = [&](int col, int row) { return QRectF(origin + QPointF(col * tile, row * tile), QSizeF(tile, tile)); };
        if (event == QLatin1String("up"))
            return at(1, 0);
        if (event == QLatin1String("left"))
            return at(0, 1);
        if (event == QLatin1String("right"))
            return at(2, 1);
        if (event == QLatin1String("down"))
            return at(1, 2);
        return {};
    }
    if (_piece.type == QLatin1String("ab")) {
        // Two halves with 6 pixels between them. In a box of 206 by 140, half and side are 100 and
        // slack is 40: "b" starts at (0, 30) and "a" at (106, 10).
        const double half = (box.width() - 6) / 2;
        const double side = std::max(0.0, std::min(half, box.height()));
        const double slack = box.height() - side;
        // Vertical alignment from the middle: B at 0.5 (lower), A at -0.5.
        if (event == QLatin1String("b"))
            return QRectF((half - side) / 2, slack / 2 * 1.5, side, side);
        if (event == QLatin1String("a"))
            return QRectF(half + 6 + (half - side) / 2, slack / 2 * 0.5, side, side);
    }
    return {};
}

// A band 20 pixels high. With a caption it starts at half the height, leaving the upper half for
// the text; otherwise it is centred. At a height of 60 that is 30 to 50 or 20 to 40.
QRectF PieceView::sliderTrack() const
{
    const bool captioned = !_machine->fill(_piece.label).isEmpty();
    const double top = captioned ? height() / 2.0 : height() / 2.0 - 10;
    return QRectF(12, top, std::max(0, width() - 24), 20);
}

// Painting, tick hit testing and the scroll limit all work with this height, so they change
// together.
int PieceView::listRowHeight() const { return 34; }

// The square at the right end of a row, where a click removes the item. With 6 pixels of padding
// on top, row 2 at a scroll of 10 starts at 6 + 68 - 10 = 64.
QRectF PieceView::tickOf(int row) const
{
    const double h = listRowHeight();
    return QRectF(width() - 8 - h, 6 + row * h - _listScroll, h, h);
}

// The event under a point, or an empty string, which the mouse handlers take as nothing hit.
QString PieceView::eventAt(QPointF at) const
{
    for (const QString& event : eventsOf(_piece.type)) {
        if (eventArea(event).contains(at)) {
            if (_piece.type != QLatin1String("ab"))
                return event;
            // The A and B buttons are discs.
            const QRectF disc = eventArea(event);
            // Squared distances save a root. In a disc 100 wide, a point 45 off the centre both
            // ways gives 4050, more than 2500, so a corner of the square doesn't count.
            const QPointF d = at - disc.center();
            if (d.x() * d.x() + d.y() * d.y() <= disc.width() * disc.width() / 4)
                return event;
        }
    }
    return {};
}

// Turns a mouse position into a whole number from 0 to 100. The knob's centre stays 10 pixels
// inside the track: at a width of 224 the span is 180, and x = 112 gives 90 / 180, so 50.
// Positions beyond the ends are clamped.
void PieceView::slideTo(double x)
{
    const QRectF track = sliderTrack();
    const double knob = 10;
    // At least 1, so a very narrow piece doesn't divide by zero.
    const double span = std::max(1.0, track.width() - 2 * knob);
    const double at = std::clamp((x - track.left() - knob) / span, 0.0, 1.0);
    _machine->setValue(_piece, AppValue(double(std::lround(at * 100))));
}

void PieceView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPointF at = event->position();
    const QString& type = _piece.type;
    // A slider acts at once on the press and follows the mouse; the other types wait for the
    // release.
    if (type == QLatin1String("slider")) {
        _sliding = true;
        slideTo(at.x());
    } else if (type == QLatin1String("button") || type == QLatin1String("pad") || type == QLatin1String("ab")) {
        // Empty when the press missed every area, and then the release fires nothing.
        _pressed = eventAt(at);
        update();
    } else if (type == QLatin1String("switch") || type == QLatin1String("list")) {
        // Just a marker that the press began on this piece; the release tests it for being
        // non-empty.
        _pressed = QStringLiteral("tap");
    }
    event->accept();
}

void PieceView::mouseMoveEvent(QMouseEvent* event)
{
    if (_sliding)
        slideTo(event->position().x());
}

void PieceView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const QPointF at = event->position();
    // Taken and cleared before the machine is called, so a repaint caused by the action no longer
    // shows the button pressed.
    const QString pressed = std::exchange(_pressed, QString());
    _sliding = false;
    // The calls below run the app's actions and their listeners, after which this view may be
    // gone; it is touched again only if it still exists.
    QPointer<PieceView> alive(this);
    if (_piece.type == QLatin1String("switch")) {
        // A non-zero number turns to 0 and any other value to 1. Letting go outside the piece
        // changes nothing.
        if (!pressed.isEmpty() && rect().contains(at.toPoint()))
            _machine->setValue(_piece, AppValue(_machine->valueOf(_piece.variable).isNonZeroNumber() ? 0 : 1));
    } else if (_piece.type == QLatin1String("list")) {
        // valueOf returns a copy, so the list looped over is unaffected by the removal. The loop
        // ends at the first hit because the row numbers no longer match the machine's list after
        // it.
        const AppValue value = _machine->valueOf(_piece.variable);
        if (!pressed.isEmpty() && value.isList()) {
            for (int row = 0; row < value.list().size(); ++row) {
                if (tickOf(row).contains(at)) {
                    _machine->removeAt(_piece.variable, row);
                    break;
                }
            }
        }
    } else if (!pressed.isEmpty() && eventAt(at) == pressed) {
        _machine->fire(_piece, pressed);
    }
    if (alive)
        update();
}

void PieceView::wheelEvent(QWheelEvent* event)
{
    if (_piece.type != QLatin1String("list"))
        return QWidget::wheelEvent(event);
    const AppValue value = _machine->valueOf(_piece.variable);
    // The rows plus 6 pixels above and below: 5 items make 182, so a view 100 high scrolls by at
    // most 82.
    const double content = value.isList() ? value.list().size() * listRowHeight() + 12 : 0;
    const double most = std::max(0.0, content - height());
    // One ordinary wheel notch is 120 units and moves one row; turning the wheel up lowers the
    // offset.
    _listScroll = std::clamp(_listScroll - event->angleDelta().y() / 120.0 * listRowHeight(), 0.0, most);
    update();
    event->accept();
}

void PieceView::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    const QString& type = _piece.type;
    const double radius = skin.radius;

    if (type == QLatin1String("button")) {
        runnerButton(p, this, *_texts, box, radius, shownText());
        if (_pressed == QLatin1String("press")) {
            p.setBrush(QColor(0, 0, 0, 40));
            p.drawRoundedRect(box, std::min(radius, box.height() / 2), std::min(radius, box.height() / 2));
        }
    } else if (type == QLatin1String("pad")) {
        const double tile = eventArea(QStringLiteral("up")).width();
        const struct {
            const char* event;
            Icon icon;
        } arrows[] = {{"up", Icons::keyboardArrowUp},
                      {"left", Icons::keyboardArrowLeft},
                      {"right", Icons::keyboardArrowRight},
                      {"down", Icons::keyboardArrowDown}};
        for (const auto& arrow : arrows) {
            const QRectF area = eventArea(QString::fromLatin1(arrow.event));
            runnerButton(p, this, *_texts, area, radius, {});
            paintIcon(p, arrow.icon, area, 0.6 * _cell, skin.onPrimary());
        }
        // The "up" tile moved down by one tile is the middle of the cross, drawn as a plain disc
        // that fires nothing.
        const QRectF middle = eventArea(QStringLiteral("up")).translated(0, tile).adjusted(4, 4, -4, -4);
        p.setPen(Qt::NoPen);
        p.setBrush(skin.surface);
        p.drawEllipse(middle);
    } else if (type == QLatin1String("ab")) {
        // Each caption gets its own slot, so the two letters don't replace each other's font and
        // layout on every paint.
        std::size_t slot = 0;
        for (const char* side : {"b", "a"}) {
            const QRectF disc = eventArea(QString::fromLatin1(side));
            p.setPen(Qt::NoPen);
            p.setBrush(skin.primaryButton());
            p.drawEllipse(disc);
            const QString caption = QString::fromLatin1(side).toUpper();
            p.setFont(_texts->fit(slot, this, caption, std::max(12.0, disc.height() * 0.4), 700, disc.size()));
            p.setPen(skin.onPrimary());
            _texts->draw(p, slot, disc, Qt::AlignCenter, caption);
            ++slot;
        }
    } else if (type == QLatin1String("text")) {
        QFont font = this->font();
        font.setPixelSize(16);
        p.setFont(font);
        p.setPen(skin.text);
        _texts->draw(p, 0, box, Qt::AlignCenter | Qt::TextWordWrap, shownText());
    } else if (type == QLatin1String("value")) {
        p.setPen(Qt::NoPen);
        p.setBrush(skin.surface);
        p.drawRoundedRect(box, radius, radius);
        const QString shown = shownText();
        const QRectF room = box.adjusted(8, 8, -8, -8);
        // 48 is the largest size; a long value shrinks until it fits on one line.
        p.setFont(_texts->fit(0, this, shown, 48, 800, room.size()));
        p.setPen(skin.text);
        _texts->draw(p, 0, room, Qt::AlignCenter, shown);
    } else if (type == QLatin1String("input")) {
        p.setPen(Qt::NoPen);
        p.setBrush(skin.inset);
        p.drawRoundedRect(box, radius, radius);
    } else if (type == QLatin1String("switch")) {
        const bool on = _machine->valueOf(_piece.variable).isNonZeroNumber();
        const QRectF track(box.right() - 46, box.center().y() - 13, 46, 26);
        QFont font = this->font();
        font.setPixelSize(15);
        p.setFont(font);
        p.setPen(skin.text);
        _texts->draw(p, 0, QRectF(4, 0, std::max(0.0, track.left() - 12), box.height()),
                     Qt::AlignVCenter | Qt::AlignLeading, _machine->fill(_piece.label), track.left() - 12);
        p.setPen(Qt::NoPen);
        p.setBrush(on ? skin.accent : skin.hairline);
        p.drawRoundedRect(track, 13, 13);
        p.setBrush(Qt::white);
        // The knob is 20 wide and keeps 3 pixels from the end it rests at: right - 23 when on,
        // left + 3 when off.
        p.drawEllipse(QRectF(on ? track.right() - 23 : track.left() + 3, track.top() + 3, 20, 20));
    } else if (type == QLatin1String("slider")) {
        const QString caption = _machine->fill(_piece.label);
        const QRectF track = sliderTrack();
        if (!caption.isEmpty()) {
            QFont font = this->font();
            font.setPixelSize(12);
            p.setFont(font);
            p.setPen(skin.subtext);
            _texts->draw(p, 0, QRectF(0, track.top() - 22, box.width(), 20), Qt::AlignHCenter | Qt::AlignBottom,
                         caption);
        }
        const AppValue value = _machine->valueOf(_piece.variable);
        // Actions may store anything in the variable, so for drawing a non-number counts as 0 and
        // numbers are held to 0 to 100; the stored value isn't changed.
        const double at = std::clamp(value.isNumber() ? value.asDouble() : 0.0, 0.0, 100.0) / 100.0;
        const double knob = 10;
        // The inverse of slideTo, with the same knob inset: 50 on a widget 224 wide gives 12 + 10
        // + 90 = 112. Change both together, or the knob won't sit under the mouse.
        const double x = track.left() + knob + at * std::max(1.0, track.width() - 2 * knob);
        const double mid = track.center().y();
        p.setPen(Qt::NoPen);
        p.setBrush(skin.hairline);
        p.drawRoundedRect(QRectF(track.left() + knob, mid - 2, track.width() - 2 * knob, 4), 2, 2);
        p.setBrush(skin.accent);
        p.drawRoundedRect(QRectF(track.left() + knob, mid - 2, x - track.left() - knob, 4), 2, 2);
        p.drawEllipse(QPointF(x, mid), knob, knob);
    } else if (type == QLatin1String("list")) {
        p.setPen(Qt::NoPen);
        p.setBrush(skin.surface);
        p.drawRoundedRect(box, radius, radius);
        const AppValue value = _machine->valueOf(_piece.variable);
        if (!value.isList() || value.list().isEmpty()) {
            paintIcon(p, Icons::checklist, box, std::min(40.0, std::min(box.width(), box.height()) * 0.6), skin.subtext);
            return;
        }
        // Rows half scrolled out would otherwise paint over the rounded corners.
        QPainterPath clip;
        clip.addRoundedRect(box, radius, radius);
        p.setClipPath(clip);
        QFont font = this->font();
        font.setPixelSize(15);
        p.setFont(font);
        const QStringList& items = value.list();
        const double h = listRowHeight();
        // Starts at the first row still in view: a scroll of 80 gives 74 / 34, so row 2, which
        // spans -6 to 28. With the break below, the work depends on the visible rows, not on the
        // length of the list.
        const int first = std::max(0, int(std::floor((_listScroll - 6) / h)));
        for (int row = first; row < items.size(); ++row) {
            const QRectF tick = tickOf(row);
            if (tick.top() > box.bottom())
                break;
            const QRectF line(14, tick.top(), std::max(0.0, tick.left() - 18), h);
            p.setPen(skin.text);
            // The row number is the slot. Scrolling reuses the layouts, while removing an item
            // shifts the texts, so the visible rows after it are laid out again.
            _texts->draw(p, std::size_t(row), line, Qt::AlignVCenter | Qt::AlignLeading, items[row], line.width());
            paintIcon(p, Icons::check, tick, 20, skin.subtext);
        }
    }
}

// --- the grid -------------------------------------------------------------------

AppScreen::AppScreen(const AppDoc& doc, AppMachine* machine, QWidget* parent)
    : AppScreen(doc, machine, Wrap(), parent)
{
}

AppScreen::AppScreen(const AppDoc& doc, AppMachine* machine, Wrap wrap, QWidget* parent)
    : QWidget(parent)
    , _doc(doc)
    , _machine(machine)
    , _wrap(std::move(wrap))
{
    for (const AppPiece& piece : _doc.pieces) {
        // The cell size isn't known before the first layout, so 0 is passed here and layoutPieces
        // sets the real one.
        auto* view = new PieceView(piece, _machine, 0, this);
        _views.push_back(view);
        QWidget* wrapped = _wrap ? _wrap(piece, view, 0) : nullptr;
        if (wrapped) {
            // Qt hides a widget when it gets a new parent, hence the explicit show.
            wrapped->setParent(this);
            wrapped->show();
        }
        // Runs parallel to _views: the same index gives the widget that sits in the grid, either
        // the wrapper or the view itself. layoutPieces relies on both having equal length and
        // order.
        _placed.push_back(wrapped ? wrapped : view);
    }
}

// The grid centred in the widget. It uses _cell, so it is right only once that has been set for
// the current size.
QRectF AppScreen::gridRect() const
{
    const QSizeF grid(_doc.cols * _cell, _doc.rows * _cell);
    return QRectF(QPointF((width() - grid.width()) / 2, (height() - grid.height()) / 2), grid);
}

void AppScreen::resizeEvent(QResizeEvent*) { layoutPieces(); }

void AppScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        layoutPieces();
}

void AppScreen::layoutPieces()
{
    // Cells are square, so the tighter direction decides: 400 by 600 with 8 columns and 10 rows
    // gives 50, leaving 50 free above and below. This has to come before gridRect is called.
    _cell = std::max(0.0, std::min(double(width()) / _doc.cols, double(height()) / _doc.rows));
    const QPointF origin = gridRect().topLeft();
    // Right to left, the grid reads from the right as the rest of the window.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    for (std::size_t i = 0; i < _views.size(); ++i) {
        PieceView* view = _views[i];
        const AppPiece& piece = view->piece();
        // Counted from the other side when mirrored: with 8 columns, a piece at x = 1 and 2 wide
        // goes to column 8 - 1 - 2 = 5.
        const int column = mirrored ? _doc.cols - piece.x - piece.w : piece.x;
        const QRectF box(origin + QPointF(column * _cell, piece.y * _cell), QSizeF(piece.w * _cell, piece.h * _cell));
        view->setCell(_cell);
        _placed[i]->setGeometry(box.adjusted(kPieceInset, kPieceInset, -kPieceInset, -kPieceInset).toRect());
        // A wrapped view fills its wrapper, in the wrapper's own coordinates.
        if (_placed[i] != view)
            view->setGeometry(_placed[i]->rect());
    }
}

void AppScreen::redraw()
{
    for (PieceView* view : _views)
        view->refresh();
}

// --- the runner ---------------------------------------------------------------------

AppRunner::AppRunner(AppDoc doc, bool persist, QWidget* header, QWidget* parent)
    : QWidget(parent)
    , _machine(std::make_unique<AppMachine>(std::move(doc)))
    , _persist(persist)
{
    // Values are kept per account: user 42 gets "values.42". With nobody signed in the key stays
    // empty, and nothing is read or saved.
    if (const User* user = session().user())
        _key = QStringLiteral("values.") + QString::number(user->id());
    _machine->setSayHandler([](const QString& text) { showAppToast(text); });
    _machine->setFullHandler([this] {
        // Shown once per runner, since a rule or button could meet the cap again and again.
        if (!std::exchange(_fullTold, true))
            showAppToast(appStrings().builderValuesFull());
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (header)
        column->addWidget(header);
    // The screen and its pieces use the machine through a plain pointer, so the destructor has to
    // delete them before it.
    _screen = new AppScreen(_machine->doc(), _machine.get(), this);
    auto* inset = new QVBoxLayout;
    inset->setContentsMargins(12, 12, 12, 12);
    inset->addWidget(_screen);
    column->addLayout(inset, 1);
    connect(_machine.get(), &ChangeNotifier::changed, this, &AppRunner::onChanged);
}

AppRunner::~AppRunner()
{
    // First the rules stop, so none can run on a machine that is being taken down.
    _ruleTimers.clear();
    // A running timer means unsaved changes; they are written now, while the machine still holds
    // them.
    if (_saveTimer.isActive()) {
        _saveTimer.stop();
        writeValues();
    }
    // From here on no change may reach onChanged, which uses the screen deleted next.
    disconnect(_machine.get(), nullptr, this, nullptr);
    // The pieces point at the machine, which goes before the children would.
    delete std::exchange(_screen, nullptr);
}

void AppRunner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later shows, such as after hiding, must not restore again or start the rules a second time.
    if (std::exchange(_started, true))
        return;
    runLogged(start(), QStringLiteral("built app: start"));
}

QCoro::Task<void> AppRunner::start()
{
    // The runner can be destroyed during either wait, so members are used after one only when this
    // pointer still holds.
    QPointer<AppRunner> self(this);
    if (_persist && !_key.isEmpty()) {
        // Holds back saving in onChanged until the stored values have been read.
        _restoring = true;
        const AppStorage storage(QStringLiteral("built.") + _machine->doc().id);
        // A copy in the coroutine itself, because the member would vanish with the runner during
        // the wait.
        const QString key = _key;
        std::optional<QString> stored;
        try {
            auto pulling = storage.syncPull();
            co_await pulling;
            if (self) {
                auto reading = storage.readString(key);
                stored = co_await reading;
            }
        } catch (...) {
            // Restoring is best effort: the start values stay.
        }
        // After a failed read the code goes on from here with `stored` empty, so the app still
        // starts.
        if (!self)
            co_return;
        _restoring = false;
        if (stored) {
            if (const auto saved = parseAppJson(*stored); saved && saved->is_object()) {
                _machine->restore(*saved);
                // restore notifies nobody, so the input fields have to be given the new values by
                // hand.
                for (PieceView* view : _screen->views())
                    view->reseed();
            }
        }
        // What changed while the stored values were on their way is saved
        // now that it cannot replace them with start values.
        if (std::exchange(_changedWhileRestoring, false))
            _saveTimer.start(kSaveDelayMs, [this] { writeValues(); });
    }
    // After the restore, so that conditions and one-time actions see the saved values instead of
    // the start values.
    startRules();
    // Needed even if no rule changed anything, since the restored values haven't been painted yet.
    _screen->redraw();
}

// Goes through the rules in document order. "every" rules get a timer each and check their
// condition at every tick; the rest run once, now, if their condition holds, so a later rule sees
// what an earlier one changed.
void AppRunner::startRules()
{
    _running = true;
    const std::vector<AppRule>& rules = _machine->doc().rules;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const AppRule& rule = rules[i];
        if (rule.when == QLatin1String("every")) {
            auto timer = std::make_unique<Timer>();
            // A rule whose values outgrew the app's cap stops for good.
            timer->startPeriodic(rule.everyMs, [this, &rule, self = timer.get()] {
                // A condition that fails skips the run and leaves the timer going; only a refused
                // run stops it.
                if (_machine->test(rule.cond) && !_machine->run(rule.actions))
                    self->stop();
            });
            _ruleTimers.push_back(std::move(timer));
        } else if (_machine->test(rule.cond)) {
            _machine->run(rule.actions);
        }
    }
}

void AppRunner::onChanged()
{
    _screen->redraw();
    if (!_persist || _key.isEmpty())
        return;
    if (_restoring) {
        _changedWhileRestoring = true;
        return;
    }
    // Changes close together share one write: with changes at 0 and 1.5 seconds, the values are
    // saved at 3.5.
    _saveTimer.stop();
    _saveTimer.start(kSaveDelayMs, [this] { writeValues(); });
}

void AppRunner::writeValues()
{
    if (!_persist || _key.isEmpty())
        return;
    // Compact output; with the replace handler, invalid UTF-8 becomes a replacement character
    // instead of an exception.
    const QString text = QString::fromStdString(
        dumpJson(_machine->toJson(), -1, ' ', false, AppJson::error_handler_t::replace));
    // A UTF-16 unit takes at least one byte in UTF-8, so the cheap first test can rule out a text
    // without converting it. The second is still needed: 400 characters of three bytes each are
    // 1200 bytes.
    if (text.size() > kAppMaxSavedBytes || text.toUtf8().size() > kAppMaxSavedBytes) {
        if (!std::exchange(_tooLargeLogged, true)) {
            dlog(QStringLiteral("built app ") + _machine->doc().id + QStringLiteral(": values too large to save"));
            // Told once: what changes from here on is not kept.
            showAppToast(appStrings().builtAppDataTooLarge());
        }
        // Nothing is written, so the text stored earlier stays as it was.
        return;
    }
    const AppStorage storage(QStringLiteral("built.") + _machine->doc().id);
    runLogged(storage.writeString(_key, text, true), QStringLiteral("built app: save"));
}

}  // namespace kestu
