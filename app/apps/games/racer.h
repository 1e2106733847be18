// Racer: three lanes, oncoming rows of cars, one steering thumb. The rules
// without widgets, with the random source injected and the time step given
// by the caller; then the screen with its road, buttons and gestures.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include <QtCore/QSizeF>
#include <QtGui/QRgb>
#include <QtWidgets/QWidget>

#include "app/apps/games/game_kit.h"

namespace kestu {

struct RacerObstacle {
    int lane = 0;
    double y = 0;  // top edge
    QRgb color = 0;
};

class RacerGame {
public:
    static constexpr double kCarWidth = 44;
    static constexpr double kCarLength = 62;

    // The random source of rows, lanes and colours.
    explicit RacerGame(std::function<std::mt19937&()> random);

    // Told at the crash.
    std::function<void()> onCrash;

    void setSize(QSizeF size) { _size = size; }
    // One frame of `seconds` (clamped to 0..0.05).
    void frame(double seconds);
    void spawnRow();
    void steer(int direction);
    void restart();
    // A tap at x: one lane towards the tapped third.
    void tap(double x);
    // A horizontal drag: its start, and each movement.
    void dragStart();
    void dragUpdate(double dx);

    QSizeF size() const { return _size; }
    const std::vector<RacerObstacle>& obstacles() const { return _obstacles; }
    int lane() const { return _lane; }
    double carLane() const { return _carLane; }
    double points() const { return _points; }
    qint64 score() const { return qint64(std::round(_points)); }
    double speed() const;
    int kmh() const { return int(std::round(speed() * 0.4)); }
    double stripe() const { return _stripe; }
    double sinceRow() const { return _sinceRow; }
    // The spacing of rows at the current score.
    double rowSpacing() const;
    bool crashed() const { return _crashed; }
    double tilt() const;

    // For tests.
    void setPoints(double points) { _points = points; }
    void setObstacles(std::vector<RacerObstacle> obstacles) { _obstacles = std::move(obstacles); }
    void checkCrash();

private:
    std::function<std::mt19937&()> _random;
    QSizeF _size{0, 0};
    std::vector<RacerObstacle> _obstacles;
    int _lane = 1;
    double _carLane = 1;
    double _dragDx = 0;
    bool _dragUsed = false;
    double _points = 0;
    double _stripe = 0;
    double _sinceRow = 0;
    bool _crashed = false;
};

// The road into a widget of the game's size.
void paintRacerRoad(QPainter& painter, const RacerGame& game, const KestuSkin& skin);

class RacerApp : public QWidget, private GameGesturesMixin {
    Q_OBJECT
public:
    explicit RacerApp(unsigned seed = std::random_device{}(), QWidget* parent = nullptr);
    ~RacerApp() override;

    RacerGame& game() { return _game; }
    GameScaffold* scaffold() const { return _scaffold; }
    QWidget* board() const { return _board; }
    GameOverCard* overCard() const { return _card; }
    const std::vector<GameButton*>& buttons() const { return _buttons; }
    qint64 best() const { return _scores.best(); }
    bool isNewBest() const { return _scores.isNewBest(); }

public:
    // Draws the game's current state (after a change made from outside).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::mt19937 _random;
    RacerGame _game;
    GameScores _scores;
    GamePointer _pointer;
    GameScaffold* _scaffold = nullptr;
    QWidget* _board = nullptr;
    GameOverCard* _card = nullptr;
    std::vector<GameButton*> _buttons;
    FrameTicker _ticker;
};

QWidget* buildRacerApp(QWidget* context, const QVariant& arg);

}  // namespace kestu
