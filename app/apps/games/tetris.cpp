/*
 * Plays the falling-block game and paints it. A gravity tick, button, tap or drag calls one method
 * of TetrisGame, and the screen then calls refresh() to carry the new state into its widgets.
 * Inside the game a piece that can go no lower is settled into the well, full rows are taken out,
 * and the waiting piece is spawned or the game ends. The game reaches back to the screen through
 * two callbacks, which have to be set before the first reset() because that call starts the
 * gravity timer. Painting only reads the game and stamps cached images.
 */
#include "app/apps/games/tetris.h"

#include <algorithm>
#include <map>
#include <tuple>

#include <QtCore/QEvent>
#include <QtCore/QtMath>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>

#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"

namespace kestu {

const std::array<TetrisShape, 7>& tetrisShapes()
{
    // The position in this table is the piece number held in _piece and _next, so reordering it
    // changes what a draw means. The colours must stay nonzero, because the well stores them and
    // reads 0 as an empty cell.
    static const std::array<TetrisShape, 7> shapes{{
        {4, {QPoint(0, 1), QPoint(1, 1), QPoint(2, 1), QPoint(3, 1)}, 0xFF35C7D6},
        {2, {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)}, 0xFFE3C64B},
        {3, {QPoint(1, 0), QPoint(0, 1), QPoint(1, 1), QPoint(2, 1)}, 0xFFB363D8},
        {3, {QPoint(1, 0), QPoint(2, 0), QPoint(0, 1), QPoint(1, 1)}, 0xFF63C96A},
        {3, {QPoint(0, 0), QPoint(1, 0), QPoint(1, 1), QPoint(2, 1)}, 0xFFE0655F},
        {3, {QPoint(0, 0), QPoint(0, 1), QPoint(1, 1), QPoint(2, 1)}, 0xFF5A79DE},
        {3, {QPoint(2, 0), QPoint(0, 1), QPoint(1, 1), QPoint(2, 1)}, 0xFFE09A4B},
    }};
    return shapes;
}

// --- the rules ---

TetrisGame::TetrisGame(std::function<int()> draw)
    : _draw(std::move(draw))
{
}

// Each level takes 60 ms off: level 1 gives 700, level 11 gives 100, and from level 12 on the
// floor of 90 holds.
int TetrisGame::gravityMs() const { return std::max(90, 700 - 60 * (level() - 1)); }

// Turns the shape's four cells inside its box and shifts them to the given place. Nothing is
// checked here, so the result may lie outside the well; collides() judges that.
std::array<QPoint, 4> TetrisGame::cellsAt(int column, int row, int rotation) const
{
    const TetrisShape& shape = tetrisShapes()[std::size_t(_piece)];
    std::array<QPoint, 4> cells{};
    // Brings any rotation into 0..3, negative ones too: -1 % 4 is -1, plus 4 is 3, so one turn
    // back equals three forward.
    const int turns = ((rotation % 4) + 4) % 4;
    for (std::size_t i = 0; i < 4; ++i) {
        int c = shape.cells[i].x();
        int r = shape.cells[i].y();
        for (int t = 0; t < turns; ++t) {
            // A clockwise quarter turn takes (c, r) to (size - 1 - r, c). In a box of 3 the cell
            // (1, 0) at the top goes to (2, 1) at the right. The new column is worked out first,
            // since r is overwritten next.
            const int turned = shape.size - 1 - r;
            r = c;
            c = turned;
        }
        cells[i] = QPoint(column + c, row + r);
    }
    return cells;
}

bool TetrisGame::collides(int column, int row, int rotation) const
{
    for (const QPoint& cell : cellsAt(column, row, rotation)) {
        // There is no test for rows above the well: a piece may stick out at the top, and the next
        // test skips those cells to keep the index valid.
        if (cell.x() < 0 || cell.x() >= kColumns || cell.y() >= kRows)
            return true;
        if (cell.y() >= 0 && _well[std::size_t(cell.y())][std::size_t(cell.x())] != 0)
            return true;
    }
    return false;
}

std::optional<std::array<QPoint, 4>> TetrisGame::fallingCells() const
{
    // When a spawn ends the game, the blocked piece still overlaps settled cells, so it is not
    // handed out for painting.
    if (_over)
        return std::nullopt;
    return cellsAt(_column, _row, _rotation);
}

void TetrisGame::place(int piece, int column, int row, int rotation)
{
    _piece = piece;
    _column = column;
    _row = row;
    _rotation = rotation;
}

void TetrisGame::reset()
{
    _well = {};
    _score = 0;
    _lines = 0;
    // Cleared before spawn(), which can set the flag but does not clear it. The draw above fills
    // the waiting piece; spawn() then takes it and draws another, so a reset draws twice.
    _over = false;
    _next = _draw();
    spawn();
    if (onRestartGravity)
        onRestartGravity();
}

void TetrisGame::spawn()
{
    _piece = _next;
    _next = _draw();
    _rotation = 0;
    _row = 0;
    // Whole-number division leans odd gaps to the left: boxes of 4 and of 3 both start at column
    // 3, the box of 2 at column 4.
    _column = (kColumns - tetrisShapes()[std::size_t(_piece)].size) / 2;
    // A new piece with no room at the top row ends the game. It is the one place where _over
    // becomes true.
    if (collides(_column, _row, _rotation)) {
        _over = true;
        if (onOver)
            onOver();
    }
}

void TetrisGame::move(int direction)
{
    // Only the end position is tested, so callers pass one column at a time; a longer step could
    // jump over settled cells.
    if (_over || collides(_column + direction, _row, _rotation))
        return;
    _column += direction;
}

void TetrisGame::rotate()
{
    if (_over)
        return;
    const int turned = (_rotation + 1) % 4;
    // Tries the turn in place, then shifted by one and by two columns, and takes the first fit. An
    // upright bar against the left wall has _column -2 and needs columns 0 to 3 once turned, so
    // only the last offset, +2, works. With no fit, nothing changes.
    for (const int offset : {0, -1, 1, -2, 2}) {
        if (!collides(_column + offset, _row, turned)) {
            _column += offset;
            _rotation = turned;
            return;
        }
    }
}

void TetrisGame::drop()
{
    if (_over)
        return;
    // A landed piece settles on the step after the one that brought it down, which leaves a
    // gravity period in which it can still slide or turn.
    if (collides(_column, _row + 1, _rotation))
        settle();
    else
        ++_row;
}

void TetrisGame::hardDrop()
{
    if (_over)
        return;
    // Each row fallen earns a point: the square from row 0 of an empty well stops at row 18 and
    // earns 18. The loop ends because the floor itself counts as a collision.
    while (!collides(_column, _row + 1, _rotation)) {
        ++_row;
        ++_score;
    }
    settle();
}

void TetrisGame::settle()
{
    const QRgb color = tetrisShapes()[std::size_t(_piece)].color;
    // Cells still above the top row are dropped here, as the well has no place for them.
    for (const QPoint& cell : cellsAt(_column, _row, _rotation))
        if (cell.x() >= 0 && cell.x() < kColumns && cell.y() >= 0 && cell.y() < kRows)
            _well[std::size_t(cell.y())][std::size_t(cell.x())] = color;
    // Packs the rows that have a gap from the bottom up and leaves the rest empty. With rows 18
    // and 19 full, row 17 is the first kept and lands in 19; 18 rows are kept, so 2 were cleared.
    Well kept{};
    int keptCount = 0;
    for (int r = kRows - 1; r >= 0; --r) {
        const auto& line = _well[std::size_t(r)];
        if (std::any_of(line.begin(), line.end(), [](QRgb c) { return c == 0; }))
            kept[std::size_t(kRows - 1 - keptCount++)] = line;
    }
    const int cleared = kRows - keptCount;
    if (cleared > 0) {
        _well = kept;
        _lines += cleared;
        static constexpr int kPoints[] = {0, 100, 300, 500, 800};
        // A piece spans at most four rows, so a larger count needs a well set from outside; it
        // earns 0 and never indexes past the table.
        const int points = cleared <= 4 ? kPoints[cleared] : 0;
        // The new lines are already counted, so a clear that reaches a level is paid at that
        // level: from 9 lines, clearing 2 gives 300 × 2 = 600.
        _score += qint64(points) * (_lines / 10 + 1);
        // Must come before spawn(): if that ends the game, onOver stops the timer, and a restart
        // afterwards would set it going again.
        if (onRestartGravity)
            onRestartGravity();
    }
    spawn();
}

// --- painting ---

namespace {

void paintTetrisBlock(QPainter& p, const QRectF& square, QRgb color, const QPen& shine)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(color));
    p.drawRoundedRect(square, 2, 2);
    p.setPen(shine);
    p.drawLine(QPointF(square.left() + 1, square.top() + 1), QPointF(square.right() - 1, square.top() + 1));
}

// Drawn once, stamped after: a frame paints up to two hundred blocks of
// seven colours and one well, and smoothing each shape again costs more
// than the frame may.
class TetrisStamps {
public:
    // The returned reference points into the cache, and a later call may empty it, so use the
    // image before asking for another.
    const QImage& block(QRgb color, double side, qreal ratio)
    {
        // Sizes are keyed in 64ths, so tiny differences between computed doubles still find the
        // same image.
        const auto key = std::tuple(color, qRound(side * 64), qRound(ratio * 64));
        auto found = _blocks.find(key);
        if (found != _blocks.end())
            return found->second;
        // Resizing the window brings new keys each time; emptying the map keeps old sizes from
        // piling up.
        if (_blocks.size() > 64)
            _blocks.clear();
        // Rounded up so that a fractional size loses no pixel at the edge: side 17.25 at ratio 2
        // makes 35 pixels. The ratio set next lets the painting go on in logical units.
        QImage image(QSize(qCeil(side * ratio), qCeil(side * ratio)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paintTetrisBlock(p, QRectF(0, 0, side, side), color, QPen(QColor(255, 255, 255, 64), 1.5));
        p.end();
        return _blocks.emplace(key, std::move(image)).first->second;
    }
    const QImage& well(QSizeF size, double cell, QColor panel, QColor hairline, qreal ratio)
    {
        const auto key = std::tuple(qRound(size.width() * 64), qRound(size.height() * 64), qRound(cell * 64),
                                    panel.rgba(), hairline.rgba(), qRound(ratio * 64));
        if (_wellKey == key && !_well.isNull())
            return _well;
        _wellKey = key;
        // The extra pixel makes room for the grid lines that lie exactly on the right and bottom
        // edges.
        _well = QImage((size * ratio).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        _well.setDevicePixelRatio(ratio);
        _well.fill(Qt::transparent);
        QPainter p(&_well);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRectF(QPointF(0, 0), size), panel);
        p.setPen(QPen(hairline, 0.5));
        constexpr int columns = TetrisGame::kColumns;
        constexpr int rows = TetrisGame::kRows;
        QLineF lines[columns + 1 + rows + 1];
        for (int i = 0; i <= columns; ++i)
            lines[i] = QLineF(i * cell, 0, i * cell, rows * cell);
        for (int i = 0; i <= rows; ++i)
            lines[columns + 1 + i] = QLineF(0, i * cell, columns * cell, i * cell);
        p.drawLines(lines, columns + 1 + rows + 1);
        p.end();
        return _well;
    }

private:
    std::map<std::tuple<QRgb, int, int>, QImage> _blocks;
    std::tuple<int, int, int, QRgb, QRgb, int> _wellKey{};
    QImage _well;
};

TetrisStamps& tetrisStamps()
{
    static TetrisStamps stamps;
    return stamps;
}

class TetrisNextBox : public QWidget {
public:
    TetrisNextBox(const TetrisGame& game, QWidget* parent)
        : QWidget(parent)
        , _game(game)
    {
        setFixedSize(46, 46);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        followSkin(this);
    }
    void follow()
    {
        if (_shown != _game.next()) {
            _shown = _game.next();
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(box, skin.surface);
        p.setPen(QPen(skin.hairline, 1));
        p.drawPath(box);
        const TetrisShape& shape = tetrisShapes()[std::size_t(_game.next())];
        // One cell more than the box leaves half a cell of margin around it: a box of 3 in 46 gets
        // cells of 11.5.
        const double cell = std::min(width(), height()) / double(shape.size + 1);
        const double left = (width() - shape.size * cell) / 2;
        const double top = (height() - shape.size * cell) / 2;
        p.setPen(Qt::NoPen);
        for (const QPoint& c : shape.cells) {
            QPainterPath square;
            square.addRoundedRect(QRectF(left + c.x() * cell + 1, top + c.y() * cell + 1, cell - 2, cell - 2), 2, 2);
            p.fillPath(square, QColor::fromRgba(shape.color));
        }
    }

private:
    const TetrisGame& _game;
    int _shown = -1;
};

}  // namespace

void paintTetrisWell(QPainter& p, const QRectF& area, const TetrisGame& game, const KestuSkin& skin)
{
    constexpr int columns = TetrisGame::kColumns;
    constexpr int rows = TetrisGame::kRows;
    // Cells stay square, so the tighter side decides: 300 × 500 allows 30 across but 25 down,
    // giving cells of 25 and a margin of 25 at either side.
    const double cell = std::min(area.width() / columns, area.height() / rows);
    const double left = area.left() + (area.width() - columns * cell) / 2;
    const double top = area.top() + (area.height() - rows * cell) / 2;
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    TetrisStamps& stamps = tetrisStamps();
    p.drawImage(QPointF(left, top), stamps.well(QSizeF(columns * cell, rows * cell), cell, skin.panel, skin.hairline, ratio));
    // Blocks are drawn 1 in from the cell's edges, which leaves the grid visible between them.
    // Rows above the well are skipped.
    auto block = [&](int column, int row, QRgb color) {
        if (row < 0)
            return;
        p.drawImage(QPointF(left + column * cell + 1, top + row * cell + 1), stamps.block(color, cell - 2, ratio));
    };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (const QRgb color = game.well()[std::size_t(r)][std::size_t(c)])
                block(c, r, color);
    if (const auto falling = game.fallingCells()) {
        const QRgb color = tetrisShapes()[std::size_t(game.piece())].color;
        for (const QPoint& c : *falling)
            block(c.x(), c.y(), color);
    }
}

// --- the screen ---

TetrisApp::TetrisApp(std::function<int()> draw, QWidget* parent)
    : QWidget(parent)
    , _random(std::random_device{}())
    , _game(draw ? std::move(draw)
                 : std::function<int()>([this] { return std::uniform_int_distribution<int>(0, 6)(_random); }))
    , _scores(QStringLiteral("tetris"), this, [this] { refresh(); })
{
    _game.onRestartGravity = [this] { restartGravity(); };
    _game.onOver = [this] {
        _gravity.stop();
        _scores.submit(_game.score());
    };

    auto* area = new QWidget;
    auto* inset = new QVBoxLayout(area);
    inset->setContentsMargins(12, 0, 12, 0);
    _board = new GameBoardView(
        [this](QPainter& p, const QRectF& box, const KestuSkin& skin) { paintTetrisWell(p, box, _game, skin); }, area);
    inset->addWidget(_board);
    auto* nextBox = new TetrisNextBox(_game, _board);
    _nextBox = nextBox;

    auto act = [this](void (TetrisGame::*op)()) {
        return [this, op] {
            (_game.*op)();
            refresh();
        };
    };
    _buttons = {new GameButton(Icons::keyboardArrowLeft,
                               [this] {
                                   _game.move(-1);
                                   refresh();
                               }),
                new GameButton(Icons::rotateRight, act(&TetrisGame::rotate)),
                new GameButton(Icons::arrowDownward, act(&TetrisGame::hardDrop)),
                new GameButton(Icons::keyboardArrowRight, [this] {
                    _game.move(1);
                    refresh();
                })};
    _scaffold = new GameScaffold({QStringLiteral("tetris"), [] { return appStrings().appTetrisName(); }, area, _buttons,
                                  [this] {
                                      _scores.startAgain();
                                      _game.reset();
                                      refresh();
                                  }},
                                 this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_scaffold);

    _pointer.onTap = [this](QPointF) {
        _game.rotate();
        refresh();
    };
    // A drag counts once, when it ends: one column sideways whatever its length, a hard drop
    // downwards, a turn upwards.
    _pointer.onDragEnd = [this](const GamePointer::Drag& drag) {
        if (drag.axis == GamePointer::Axis::horizontal)
            _game.move(drag.velocity.x() > 0 ? 1 : -1);
        else if (drag.velocity.y() > 0)
            _game.hardDrop();
        else
            _game.rotate();
        refresh();
    };
    _pointer.attach(_board);

    // The next box keeps to the well's top right corner, 8 in.
    onSkinChange(this, [this] { refresh(); });
    _board->installEventFilter(this);
    // Comes last because refresh() uses the scaffold, the board and the next box, and the reset
    // needs onRestartGravity.
    _game.reset();
    refresh();
    _scores.read();
}

TetrisApp::~TetrisApp() { _gravity.stop(); }

bool TetrisApp::eventFilter(QObject* watched, QEvent* event)
{
    // The next box is placed by hand, outside any layout, so a new board size or direction has to
    // move it.
    if (watched == _board && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange))
        refresh();
    return QWidget::eventFilter(watched, event);
}

void TetrisApp::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startGameGestures(this);
}

// The period is fixed when the timer starts, so a new level gets its speed only through a restart.
// This can run within the timer's own tick, by way of drop() and settle().
void TetrisApp::restartGravity()
{
    _gravity.stop();
    _gravity.startPeriodic(_game.gravityMs(), [this] {
        _game.drop();
        refresh();
    });
}

void TetrisApp::refresh()
{
    _scaffold->setScore(_game.score());
    _scaffold->setBest(_scores.best());
    const int level = _game.level();
    const int lines = _game.lines();
    _scaffold->setSubtitle([level, lines] { return appStrings().gameLevelLines(level, lines); });
    // At the trailing top corner: the right one, the left in right-to-left.
    const bool mirrored = _board->layoutDirection() == Qt::RightToLeft;
    // On a board 300 wide with the box at 46, this gives x = 246, or 8 when mirrored.
    _nextBox->move(mirrored ? 8 : _board->width() - 8 - _nextBox->width(), 8);
    // The cast holds because the constructor puts nothing but a TetrisNextBox into _nextBox.
    static_cast<TetrisNextBox*>(_nextBox)->follow();
    _card = keepGameOverCard(_card, _board, _game.over(), {}, _game.score(), _scores.isNewBest(), [this] {
        _scores.startAgain();
        _game.reset();
        refresh();
    });
    _board->update();
}

QWidget* buildTetrisApp(QWidget*, const QVariant&) { return new TetrisApp; }

}  // namespace kestu
