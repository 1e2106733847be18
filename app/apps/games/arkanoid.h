// Arkanoid: bat, ball and rows of bricks. The rules without widgets, with
// the serve's random source injected and the time step given by the
// caller; the ball moves in sub-steps of at most 6 px, so a fast ball
// never jumps across the bat or over a brick. Then the screen.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QRgb>
#include <QtWidgets/QWidget>

#include "app/apps/games/game_kit.h"

namespace kestu {

struct ArkanoidBrick {
    int hits = 1;
    QRgb color = 0;
};

class ArkanoidGame {
public:
    static constexpr double kBall = 6;
    static constexpr double kBatHeight = 12;
    static constexpr double kBatLift = 42;  // the bat's top above the bottom edge
    static constexpr double kMaxStep = 0.05;
    static constexpr double kMaxTravel = 6;  // pixels per sub-step
    using Row = std::array<std::optional<ArkanoidBrick>, 7>;

    // `draw` gives a number in [0, 1) for each serve.
    explicit ArkanoidGame(std::function<double()> draw);

    // Told when the last ball is lost.
    std::function<void()> onOver;

    // A board size; the first builds the level, every change parks the ball.
    void layout(QSizeF size);
    void buildLevel();
    void park();
    void launch();
    void moveBat(double x);
    // One frame of `seconds` (clamped to 0..0.05): the ball's steps.
    void frame(double seconds);
    void restart();

    QSizeF size() const { return _size; }
    const std::vector<Row>& bricks() const { return _bricks; }
    QRectF brickArea() const;
    QPointF ball() const { return _ball; }
    QPointF velocity() const { return _velocity; }
    double batX() const { return _batX; }
    double batWidth() const { return _batWidth; }
    double batTop() const { return _size.height() - kBatLift; }
    qint64 score() const { return _score; }
    int lives() const { return _lives; }
    int level() const { return _level; }
    bool over() const { return _over; }
    bool parked() const { return _parked; }
    double serveSpeed() const;

    // For tests.
    void setLevel(int level) { _level = level; }
    void setBall(QPointF ball, QPointF velocity);
    void setBricks(std::vector<Row> bricks) { _bricks = std::move(bricks); }

private:
    // One sub-step; false once the ball was parked or the game ended.
    bool advance(double dt);

    std::function<double()> _draw;
    QSizeF _size{0, 0};
    std::vector<Row> _bricks;
    QPointF _ball;
    QPointF _velocity;
    double _batX = 0;
    double _batWidth = 90;
    qint64 _score = 0;
    int _lives = 3;
    int _level = 1;
    bool _over = false;
    bool _parked = true;
};

// The board into a widget of the game's size: panel, bricks, bat, ball.
void paintArkanoid(QPainter& painter, const ArkanoidGame& game, const KestuSkin& skin);
// The bricks alone, each painted afresh (the board keeps them as one picture).
void paintArkanoidBricks(QPainter& painter, const ArkanoidGame& game);

class ArkanoidApp : public QWidget, private GameGesturesMixin {
    Q_OBJECT
public:
    explicit ArkanoidApp(std::function<double()> draw = {}, QWidget* parent = nullptr);
    ~ArkanoidApp() override;

    ArkanoidGame& game() { return _game; }
    GameScaffold* scaffold() const { return _scaffold; }
    QWidget* board() const { return _board; }
    GameOverCard* overCard() const { return _card; }
    bool isHintShown() const;
    qint64 best() const { return _scores.best(); }
    bool isNewBest() const { return _scores.isNewBest(); }
    FrameTicker& ticker() { return _ticker; }

public:
    // Draws the game's current state (after a change made from outside).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::mt19937 _random;
    ArkanoidGame _game;
    GameScores _scores;
    GamePointer _pointer;
    GameScaffold* _scaffold = nullptr;
    QWidget* _board = nullptr;
    QWidget* _hint = nullptr;
    GameOverCard* _card = nullptr;
    FrameTicker _ticker;
};

QWidget* buildArkanoidApp(QWidget* context, const QVariant& arg);

}  // namespace kestu
