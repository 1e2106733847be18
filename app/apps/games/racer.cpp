/*
 * Runs a three-lane dodging game: the rules advance the road by time steps, a painter draws that
 * state, and a screen widget joins both to a timer, buttons, taps and drags. Each tick goes
 * through frame(), which moves the cars, may add a row and tests for a crash; refresh() then
 * copies the result to the header, the game-over card and the board. Input changes only the target
 * lane, and the drawn car glides after it in later frames. Frames do nothing until setSize() has
 * given a non-empty size, nor between a crash and restart().
 */
#include "app/apps/games/racer.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QEvent>
#include <QtCore/QTimer>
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
namespace {

constexpr QRgb kRacerColors[] = {0xFFE0655F, 0xFFE09A4B, 0xFF63C96A, 0xFF5A79DE, 0xFFB363D8};

int racerSign(double value) { return value > 0 ? 1 : value < 0 ? -1 : 0; }

}  // namespace

// --- the rules ---

RacerGame::RacerGame(std::function<std::mt19937&()> random)
    : _random(std::move(random))
{
}

// Pixels of road per second: 220 at the start, 500 at 1000 points, and held at 900 from about 2429
// points on.
double RacerGame::speed() const { return std::min(220 + 0.28 * _points, 900.0); }

// Shrinks from 420 pixels to 180, reached at 1600 points. With the growing speed, the wait between
// rows falls from about 1.9 s to 0.2 s.
double RacerGame::rowSpacing() const { return std::max(180.0, 420 - 0.15 * _points); }

// In radians, at most 0.32 (about 18 degrees), and back to 0 as the car settles in its lane. The
// clamp matters when two quick steers leave the target two lanes away.
double RacerGame::tilt() const { return std::clamp(_lane - _carLane, -1.0, 1.0) * 0.32; }

void RacerGame::frame(double seconds)
{
    // A late frame counts as 0.05 s at most, so at 900 pixels per second a car moves 45 pixels and
    // can't jump over the 124-pixel stretch that checkCrash() tests.
    const double dt = std::clamp(seconds, 0.0, 0.05);
    if (_crashed || _size.isEmpty() || dt == 0)
        return;
    // Covers a share of the remaining distance, 22.4% in a 16 ms frame, so the glide slows as it
    // nears the lane.
    _carLane += (_lane - _carLane) * std::min(1.0, 14 * dt);
    const double d = speed() * dt;
    _points += d / 8;
    // Wraps at 40, the spacing of the painted dashes, so the jump back to 0 can't be seen.
    _stripe = std::fmod(_stripe + d, 40.0);
    const double height = _size.height();
    for (RacerObstacle& car : _obstacles)
        car.y += d;
    std::erase_if(_obstacles, [height](const RacerObstacle& car) { return car.y > height + 60; });
    _sinceRow += d;
    if (_sinceRow >= rowSpacing()) {
        _sinceRow = 0;
        spawnRow();
    }
    checkCrash();
}

void RacerGame::spawnRow()
{
    // Held by reference: drawing from a copy would leave the caller's generator where it was and
    // repeat the same row.
    std::mt19937& random = _random();
    int cars = 1;
    // Never three cars, so each row leaves a lane free.
    if (_points > 300 && std::uniform_real_distribution<double>(0, 1)(random) < 0.35)
        cars = 2;
    std::array<int, 3> lanes{0, 1, 2};
    // Taking the first entries of a shuffled list keeps the lanes distinct: {2, 0, 1} with two
    // cars fills lanes 2 and 0.
    std::shuffle(lanes.begin(), lanes.end(), random);
    for (int i = 0; i < cars; ++i) {
        const QRgb color = kRacerColors[std::uniform_int_distribution<int>(0, 4)(random)];
        // At -70 a car of length 62 ends at -8, just above the visible road.
        _obstacles.push_back({lanes[std::size_t(i)], -70, color});
    }
}

// Compares with the target lane, not the gliding position, so a steer counts at once. The player's
// car spans height - 96 to height - 34: on a board 600 high, a car in the same lane hits while its
// top is between 442 and 566.
void RacerGame::checkCrash()
{
    if (_crashed)
        return;
    const double height = _size.height();
    for (const RacerObstacle& car : _obstacles) {
        if (car.lane != _lane)
            continue;
        if (car.y + kCarLength > height - 96 && car.y < height - 34) {
            // Set before the callback, so code called from there already sees the crashed state.
            _crashed = true;
            if (onCrash)
                onCrash();
            return;
        }
    }
}

void RacerGame::steer(int direction)
{
    if (_crashed)
        return;
    _lane = std::clamp(_lane + direction, 0, 2);
}

// Keeps the size and the stripe offset, so the next frame can run without a new layout.
void RacerGame::restart()
{
    _obstacles.clear();
    _lane = 1;
    _carLane = 1;
    _points = 0;
    _sinceRow = 0;
    _crashed = false;
}

void RacerGame::tap(double x)
{
    if (_size.width() <= 0)
        return;
    // On a board 300 wide, x = 250 gives third 2; from lane 0 that moves one lane, to 1, and a
    // second tap is needed to reach 2.
    const int third = int(std::floor(3 * x / _size.width()));
    const int direction = racerSign(third - _lane);
    if (direction != 0)
        steer(direction);
}

void RacerGame::dragStart()
{
    _dragDx = 0;
    _dragUsed = false;
}

void RacerGame::dragUpdate(double dx)
{
    _dragDx += dx;
    // One lane per drag: movements of 5 and 8 add up to 13 and steer once, then the rest is
    // ignored until dragStart().
    if (!_dragUsed && std::abs(_dragDx) >= 12) {
        _dragUsed = true;
        steer(racerSign(_dragDx));
    }
}

// --- painting ---

namespace {

void drawRacerCar(QPainter& p, double x, double y, const QColor& color)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(x - 22, y, RacerGame::kCarWidth, RacerGame::kCarLength), 9, 9);
    p.fillPath(body, color);
    QPainterPath screen;
    screen.addRoundedRect(QRectF(x - 14, y + 10, 28, 18), 4, 4);
    p.fillPath(screen, QColor(0, 0, 0, 89));
}

}  // namespace

void paintRacerRoad(QPainter& p, const RacerGame& game, const KestuSkin& skin)
{
    const double w = game.size().width();
    const double h = game.size().height();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath road;
    road.addRoundedRect(QRectF(0, 0, w, h), 10, 10);
    p.fillPath(road, skin.panel);
    p.setClipPath(road);
    p.setPen(Qt::NoPen);
    // Starts one period above the top so a partly visible dash is drawn too: an offset of 10 gives
    // dashes at -30, 10, 50 and so on.
    for (const double x : {w / 3, 2 * w / 3})
        for (double y = game.stripe() - 40; y < h; y += 40)
            p.fillRect(QRectF(x - 1.5, y, 3, 20), skin.hairline);
    const double lane = w / 3;
    for (const RacerObstacle& car : game.obstacles())
        drawRacerCar(p, (car.lane + 0.5) * lane, car.y, QColor::fromRgba(car.color));
    // The origin moves to the car's centre, so it tilts about its middle; drawn from -31, it
    // covers the same stretch that checkCrash() tests.
    p.translate((game.carLane() + 0.5) * lane, h - 65);
    p.rotate(game.tilt() * 180 / 3.14159265358979323846);
    drawRacerCar(p, 0, -31, skin.accentText);
    p.resetTransform();
    p.setClipping(false);
    p.restore();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(skin.hairline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(road);
    p.restore();
}

namespace {


}  // namespace

// --- the screen ---

RacerApp::RacerApp(unsigned seed, QWidget* parent)
    : QWidget(parent)
    , _random(seed)
    , _game([this]() -> std::mt19937& { return _random; })
    , _scores(QStringLiteral("racer"), this, [this] { refresh(); })
    , _ticker([this](double seconds) {
        if (_game.crashed())
            return;  // frames change nothing then
        _game.frame(seconds);
        refresh();
    })
{
    _game.onCrash = [this] { _scores.submit(_game.score()); };

    auto* area = new QWidget;
    auto* inset = new QVBoxLayout(area);
    inset->setContentsMargins(12, 0, 12, 0);
    _board = new GameBoardView(
        [this](QPainter& p, const QRectF&, const KestuSkin& skin) {
            if (!_game.size().isEmpty())
                paintRacerRoad(p, _game, skin);
        },
        area);
    inset->addWidget(_board);
    auto steer = [this](int direction) {
        return [this, direction] {
            _game.steer(direction);
            refresh();
        };
    };
    _buttons = {new GameButton(Icons::keyboardArrowLeft, steer(-1)),
                new GameButton(Icons::keyboardArrowRight, steer(1))};
    _scaffold = new GameScaffold({QStringLiteral("racer"), [] { return appStrings().appRacerName(); }, area, _buttons,
                                  [this] {
                                      _scores.startAgain();
                                      _game.restart();
                                      refresh();
                                  }},
                                 this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_scaffold);

    _pointer.onTap = [this](QPointF at) {
        _game.tap(at.x());
        refresh();
    };
    _pointer.onDragStart = [this](const GamePointer::Drag& drag) {
        if (drag.axis == GamePointer::Axis::horizontal)
            _game.dragStart();
    };
    _pointer.onDragUpdate = [this](const GamePointer::Drag& drag) {
        if (drag.axis != GamePointer::Axis::horizontal)
            return;
        _game.dragUpdate(drag.delta.x());
        refresh();
    };
    _pointer.attach(_board);
    _board->installEventFilter(this);
    _ticker.follow(this);
    // Needs the scaffold and the board, as does the refresh that an answer to read() triggers, so
    // both calls come last.
    refresh();
    _scores.read();
}

RacerApp::~RacerApp() = default;

void RacerApp::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startGameGestures(this);
}

bool RacerApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _board && event->type() == QEvent::Resize) {
        // Taken after the frame that laid it out.
        QTimer::singleShot(0, this, [this] {
            // The size is read when the delayed call runs, so it is the latest one; with the
            // screen as context, the call is dropped if the screen goes first.
            _game.setSize(QSizeF(_board->size()));
            refresh();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void RacerApp::refresh()
{
    _scaffold->setScore(_game.score());
    _scaffold->setBest(_scores.best());
    // Copied into the closure because the subtitle is read at paint time.
    const int kmh = _game.kmh();
    _scaffold->setSubtitle([kmh] { return appStrings().gameSpeedKmh(kmh); });
    _card = keepGameOverCard(
        _card, _board, _game.crashed(), [] { return appStrings().gameCrashed(); }, _game.score(), _scores.isNewBest(),
        [this] {
            _scores.startAgain();
            _game.restart();
            refresh();
        });
    _board->update();
}

QWidget* buildRacerApp(QWidget*, const QVariant&) { return new RacerApp; }

}  // namespace kestu
