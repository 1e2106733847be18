// Tetris: the rules in a well of 10 × 20 without widgets (pieces drawn from
// an injected source, gravity as a period the screen runs), and the screen
// with its well, next box, four buttons and gestures.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>

#include <QtCore/QPoint>
#include <QtGui/QRgb>
#include <QtWidgets/QWidget>

#include "app/apps/games/game_kit.h"
#include "app/core/clock.h"

namespace kestu {

struct TetrisShape {
    int size;
    std::array<QPoint, 4> cells;  // (column, row) in the box at rotation 0
    QRgb color;
};
// I, O, T, S, Z, J, L.
const std::array<TetrisShape, 7>& tetrisShapes();

class TetrisGame {
public:
    static constexpr int kColumns = 10;
    static constexpr int kRows = 20;
    // A settled cell's colour; 0 is empty.
    using Well = std::array<std::array<QRgb, kColumns>, kRows>;

    // `draw` gives a piece index 0..6 on every call.
    explicit TetrisGame(std::function<int()> draw);

    // Told when gravity must start a fresh period (a reset, cleared rows),
    // and when the game ends.
    std::function<void()> onRestartGravity;
    std::function<void()> onOver;

    void reset();
    void move(int direction);
    void rotate();
    // One gravity step.
    void drop();
    void hardDrop();

    const Well& well() const { return _well; }
    int piece() const { return _piece; }
    int next() const { return _next; }
    int rotation() const { return _rotation; }
    int column() const { return _column; }
    int row() const { return _row; }
    qint64 score() const { return _score; }
    int lines() const { return _lines; }
    int level() const { return _lines / 10 + 1; }
    bool over() const { return _over; }
    // The gravity period at the current level.
    int gravityMs() const;

    std::array<QPoint, 4> cellsAt(int column, int row, int rotation) const;
    bool collides(int column, int row, int rotation) const;
    // The falling piece's cells, none while over.
    std::optional<std::array<QPoint, 4>> fallingCells() const;

    // For tests: a well and a piece as given.
    void setWell(const Well& well) { _well = well; }
    void place(int piece, int column, int row, int rotation);
    void setLines(int lines) { _lines = lines; }

private:
    void settle();
    void spawn();

    std::function<int()> _draw;
    Well _well{};
    int _piece = 0;
    int _next = 0;
    int _rotation = 0;
    int _column = 0;
    int _row = 0;
    qint64 _score = 0;
    int _lines = 0;
    bool _over = false;
};

// Draws the well centred in `area`: the panel, the grid, the settled cells
// and the falling piece.
void paintTetrisWell(QPainter& painter, const QRectF& area, const TetrisGame& game, const KestuSkin& skin);

class TetrisApp : public QWidget, private GameGesturesMixin {
    Q_OBJECT
public:
    // `draw` none: an unseeded generator of the screen's own.
    explicit TetrisApp(std::function<int()> draw = {}, QWidget* parent = nullptr);
    ~TetrisApp() override;

    TetrisGame& game() { return _game; }
    GameScaffold* scaffold() const { return _scaffold; }
    qint64 best() const { return _scores.best(); }
    bool isNewBest() const { return _scores.isNewBest(); }
    GameOverCard* overCard() const { return _card; }
    const std::vector<GameButton*>& buttons() const { return _buttons; }
    QWidget* board() const { return _board; }

public:
    // Draws the game's current state (after a change made from outside).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restartGravity();

    std::mt19937 _random;
    TetrisGame _game;
    GameScores _scores;
    Timer _gravity;
    GamePointer _pointer;
    GameScaffold* _scaffold = nullptr;
    QWidget* _board = nullptr;
    QWidget* _nextBox = nullptr;
    GameOverCard* _card = nullptr;
    std::vector<GameButton*> _buttons;
};

QWidget* buildTetrisApp(QWidget* context, const QVariant& arg);

}  // namespace kestu
