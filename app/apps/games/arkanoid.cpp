/*
 * Steps a ball, a bat and a grid of bricks in board pixels, and draws them. The ticker passes
 * elapsed seconds to ArkanoidGame::frame, which cuts them into sub-steps for advance; presses and
 * drags move the bat, and a press also serves. After each of these ArkanoidApp::refresh reads the
 * game again and updates the score, the hint, the game-over card and the board. No level exists
 * until layout has been given a size, which the app does after the board's resize event.
 */
#include "app/apps/games/arkanoid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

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
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"

namespace kestu {
namespace {

// Levels have at most eight rows, so no two rows of a level share a colour.
constexpr QRgb kArkanoidRowColors[] = {0xFFE0655F, 0xFFE09A4B, 0xFFE3C64B, 0xFF63C96A,
                                       0xFF35C7D6, 0xFF5A79DE, 0xFFB363D8, 0xFFCF6BA0};

}  // namespace

// --- the rules ---

ArkanoidGame::ArkanoidGame(std::function<double()> draw)
    : _draw(std::move(draw))
{
}

// In pixels per second and in proportion to the board's height: at 600 px, level 1 serves at 330
// and level 2 at 366.
double ArkanoidGame::serveSpeed() const { return _size.height() * (0.55 + 0.06 * (_level - 1)); }

QRectF ArkanoidGame::brickArea() const
{
    if (_bricks.empty())
        return {};
    // Rows are 26 px high until they would fill more than 45% of the board. Eight rows take 208 px
    // on a 600 px board, but on a 400 px one they are squeezed into 180. The number of rows
    // counts, not the bricks left, so the grid stays still as bricks break.
    const double height = std::min(0.45 * _size.height(), 26.0 * double(_bricks.size()));
    return QRectF(6, 40, _size.width() - 12, height);
}

void ArkanoidGame::layout(QSizeF size)
{
    // Repeating the same size must do nothing, or it would park a ball in flight.
    if (size == _size)
        return;
    const bool first = _size.width() == 0 && _size.height() == 0;
    _size = size;
    _batWidth = std::clamp(0.24 * size.width(), 60.0, 140.0);
    _batX = size.width() / 2;
    // Later sizes keep the bricks as they are, so resizing does not undo progress in a level.
    if (first)
        buildLevel();
    // Must follow the new size and bat position, since the ball is placed from both.
    park();
}

void ArkanoidGame::buildLevel()
{
    // Level 1 has 4 rows, and from level 5 on there are 8. From level 3 the top row takes two
    // hits.
    const int rows = std::min(_level + 3, 8);
    _bricks.assign(std::size_t(rows), Row{});
    for (int r = 0; r < rows; ++r)
        for (auto& place : _bricks[std::size_t(r)])
            place = ArkanoidBrick{r == 0 && _level >= 3 ? 2 : 1, kArkanoidRowColors[r % 8]};
}

void ArkanoidGame::park()
{
    _parked = true;
    // The ball's centre is 4 px above the bat's top, so with its radius of 6 it dips 2 px into the
    // bat. The serve still gets away because advance tests the bat only for a falling ball.
    _ball = QPointF(_batX, _size.height() - 46);
    _velocity = QPointF();
}

void ArkanoidGame::launch()
{
    // A press during flight therefore moves the bat without serving again.
    if (_over || !_parked)
        return;
    const double speed = serveSpeed();
    // Y grows downwards, so -pi/2 is straight up. A draw of 0.5 gives exactly that, and the
    // extremes lean about 0.35 radians, or 20 degrees, to either side.
    const double angle = (_draw() - 0.5) * 0.7 - std::numbers::pi / 2;
    _velocity = QPointF(std::cos(angle), std::sin(angle)) * speed;
    _parked = false;
}

void ArkanoidGame::moveBat(double x)
{
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. On a board 50 px wide with a 60 px bat both bounds are 30.
    _batX = std::clamp(x, _batWidth / 2, std::max(_batWidth / 2, _size.width() - _batWidth / 2));
}

void ArkanoidGame::setBall(QPointF ball, QPointF velocity)
{
    _ball = ball;
    _velocity = velocity;
    _parked = false;
}

void ArkanoidGame::restart()
{
    _score = 0;
    _lives = 3;
    _level = 1;
    _over = false;
    // Reads the level, so it comes after the reset to 1. The board size and the bat's position are
    // kept.
    buildLevel();
    park();
}

void ArkanoidGame::frame(double seconds)
{
    if (_size.width() == 0 && _size.height() == 0)
        return;
    // After a long pause between frames the ball moves on by at most 0.05 s instead of leaping
    // ahead.
    const double dt = std::clamp(seconds, 0.0, kMaxStep);
    if (_over || _parked || dt == 0)
        return;
    // A step longer than the bat's band would let the ball through it.
    const double travel = std::hypot(_velocity.x(), _velocity.y()) * dt;
    // At 474 px/s a full 0.05 s covers 23.7 px, which makes 4 steps of about 5.9. Bounces change
    // the direction but not the speed, so the count holds for the whole frame.
    const int steps = std::max(1, int(std::ceil(travel / kMaxTravel)));
    for (int i = 0; i < steps; ++i)
        if (!advance(dt / steps))
            return;
}

// Works on a tentative position in the order walls, bat, bricks, bottom edge, and stores it in
// _ball only at the end. On a false return the position is dropped, so it cannot overwrite where
// park put the ball.
bool ArkanoidGame::advance(double dt)
{
    const double width = _size.width();
    const double height = _size.height();
    QPointF p = _ball + _velocity * dt;
    // The sign is set rather than flipped, so a ball that is still at the wall in the next step is
    // not turned back into it.
    if (p.x() - kBall < 0) {
        p.setX(kBall);
        _velocity.setX(std::abs(_velocity.x()));
    } else if (p.x() + kBall > width) {
        p.setX(width - kBall);
        _velocity.setX(-std::abs(_velocity.x()));
    }
    if (p.y() - kBall < 0) {
        p.setY(kBall);
        _velocity.setY(std::abs(_velocity.y()));
    }
    const double batTop = this->batTop();
    if (_velocity.y() > 0 && p.y() + kBall >= batTop && p.y() - kBall <= batTop + kBatHeight) {
        const double d = p.x() - _batX;
        if (std::abs(d) <= _batWidth / 2 + kBall) {
            // Where the ball meets the bat decides its new direction, and the incoming angle is
            // dropped. The centre sends it straight up and either end 60 degrees aside; on a bat
            // 86.4 px wide, 21.6 px right of centre gives t = 0.5 and 30 degrees. The clamp covers
            // hits up to a ball's radius beyond the end.
            const double t = std::clamp(d / (_batWidth / 2), -1.0, 1.0);
            const double angle = t * std::numbers::pi / 3 - std::numbers::pi / 2;
            const double speed = std::hypot(_velocity.x(), _velocity.y());
            _velocity = QPointF(std::cos(angle), std::sin(angle)) * speed;
            p.setY(batTop - kBall);
        }
    }
    const QRectF area = brickArea();
    // The ball's centre is tested, not its rim, so a step hits at most one brick.
    if (!_bricks.empty() && p.x() >= area.left() && p.x() < area.right() && p.y() >= area.top() &&
        p.y() < area.bottom()) {
        const int rows = int(_bricks.size());
        const double columnWidth = area.width() / 7;
        const double rowHeight = area.height() / rows;
        // The clamps keep rounding near the right or bottom edge from giving an index one past the
        // end.
        const int column = std::clamp(int(std::floor((p.x() - area.left()) / columnWidth)), 0, 6);
        const int row = std::clamp(int(std::floor((p.y() - area.top()) / rowHeight)), 0, rows - 1);
        std::optional<ArkanoidBrick>& place = _bricks[std::size_t(row)][std::size_t(column)];
        if (place) {
            const double left = area.left() + column * columnWidth;
            const double top = area.top() + row * rowHeight;
            const double dx = std::min(p.x() - left, left + columnWidth - p.x());
            const double dy = std::min(p.y() - top, top + rowHeight - p.y());
            // The nearest side is taken as the one the ball came through. At 20 px from a vertical
            // side and 3 px from a horizontal one, the vertical speed flips; a tie is treated the
            // same way.
            if (dx >= dy)
                _velocity.setY(-_velocity.y());
            else
                _velocity.setX(-_velocity.x());
            // A hit that leaves the brick standing scores 4 times the level, the breaking one 10
            // times. At level 3 a two-hit brick brings 12 + 30 = 42.
            if (--place->hits > 0) {
                _score += 4 * _level;
            } else {
                place.reset();
                _score += 10 * _level;
            }
            const bool cleared = std::all_of(_bricks.begin(), _bricks.end(), [](const Row& r) {
                return std::none_of(r.begin(), r.end(), [](const auto& b) { return b.has_value(); });
            });
            if (cleared) {
                // Raised first because buildLevel takes the number of rows from it. Lives and
                // score carry over.
                ++_level;
                buildLevel();
                park();
                return false;
            }
        }
    }
    // The ball is lost once all of it is below the edge. Of three lives, the first two losses park
    // it again and the third ends the game.
    if (p.y() - kBall > height) {
        if (--_lives > 0) {
            park();
        } else {
            // Set before the callback, so a listener already sees the game as over.
            _over = true;
            if (onOver)
                onOver();
        }
        return false;
    }
    _ball = p;
    return true;
}

// --- painting ---

void paintArkanoidBricks(QPainter& p, const ArkanoidGame& game)
{
    const QRectF area = game.brickArea();
    if (game.bricks().empty() || area.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double columnWidth = area.width() / 7;
    const double rowHeight = area.height() / double(game.bricks().size());
    const QPen shine(QColor(255, 255, 255, 56), 1.5);
    for (std::size_t i = 0; i < game.bricks().size(); ++i) {
        for (std::size_t j = 0; j < 7; ++j) {
            const auto& brick = game.bricks()[i][j];
            if (!brick)
                continue;
            // Insetting each side by 1.5 px leaves a 3 px gap between neighbouring bricks.
            const QRectF rect(
                QPointF(area.left() + double(j) * columnWidth + 1.5, area.top() + double(i) * rowHeight + 1.5),
                QPointF(area.left() + double(j + 1) * columnWidth - 1.5, area.top() + double(i + 1) * rowHeight - 1.5));
            const QColor color = QColor::fromRgba(brick->color);
            p.setPen(Qt::NoPen);
            // A brick that needs more than one hit is drawn paler and takes its full colour when
            // one hit is left.
            p.setBrush(brick->hits <= 1 ? color : withOpacity(color, 0.55));
            p.drawRoundedRect(rect, 3, 3);
            p.setPen(shine);
            p.drawLine(QPointF(rect.left() + 2, rect.top() + 1.5), QPointF(rect.right() - 2, rect.top() + 1.5));
        }
    }
    p.restore();
}

namespace {

// The bricks change only when one is hit, so they are kept as one opaque
// picture over the panel and copied each frame; their own rounded fills
// cost most of a frame.
struct ArkanoidBrickLayer {
    std::vector<std::uint64_t> key;
    QImage picture;
};

// Gathers all that the kept picture depends on: the area, the pixel ratio, the panel colour and
// the look of each place. Equal keys mean the picture can be used again.
std::vector<std::uint64_t> arkanoidBrickKey(const ArkanoidGame& game, const QRectF& area, double ratio, QRgb panel)
{
    std::vector<std::uint64_t> key;
    key.reserve(6 + game.bricks().size() * 7);
    for (double v : {area.left(), area.top(), area.width(), area.height(), ratio})
        key.push_back(std::bit_cast<std::uint64_t>(v));
    key.push_back(panel);
    // An empty place is 0, which no brick can give, as its low two bits are 1 or 2. They record
    // whether one hit or more is left, the only difference in hits that painting shows.
    for (const auto& row : game.bricks())
        for (const auto& brick : row)
            key.push_back(brick ? (std::uint64_t(brick->color) << 2) | (brick->hits <= 1 ? 1 : 2) : 0);
    return key;
}

// Copied only where it lands on whole device pixels over an opaque panel,
// so the copy is the very pixels the bricks would paint.
bool paintKeptArkanoidBricks(QPainter& p, const ArkanoidGame& game, const KestuSkin& skin)
{
    const QRectF area = game.brickArea();
    const QTransform& t = p.transform();
    const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // On false nothing has been drawn, and the caller paints the bricks directly.
    if (skin.panel.alpha() != 255 || p.opacity() != 1.0 ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver || t.type() > QTransform::TxTranslate ||
        t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()) || ratio != std::round(ratio))
        return false;
    // One picture serves all boards, so two boards with different keys would redraw it in turn.
    static ArkanoidBrickLayer layer;
    std::vector<std::uint64_t> key = arkanoidBrickKey(game, area, ratio, skin.panel.rgba());
    const QRect outer = area.toAlignedRect();
    if (key != layer.key || layer.picture.isNull()) {
        layer.picture = QImage(outer.size() * ratio, QImage::Format_RGB32);
        layer.picture.setDevicePixelRatio(ratio);
        // The format has no alpha, so the panel colour goes in first for the rounded corners and
        // paler bricks to blend with.
        layer.picture.fill(skin.panel);
        QPainter lp(&layer.picture);
        // Lets the brick painter keep its board coordinates while drawing into a picture that
        // starts at the area's corner.
        lp.translate(-outer.topLeft());
        paintArkanoidBricks(lp, game);
        layer.key = std::move(key);
    }
    p.drawImage(outer.topLeft(), layer.picture);
    return true;
}

}  // namespace

void paintArkanoid(QPainter& p, const ArkanoidGame& game, const KestuSkin& skin)
{
    const QSizeF size = game.size();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath board;
    board.addRoundedRect(QRectF(QPointF(0, 0), size), 10, 10);
    p.fillPath(board, skin.panel);
    p.setPen(QPen(skin.hairline, 1));
    p.drawPath(board);

    if (!game.bricks().empty() && !game.brickArea().isEmpty() && !paintKeptArkanoidBricks(p, game, skin))
        paintArkanoidBricks(p, game);
    QPainterPath bat;
    bat.addRoundedRect(QRectF(game.batX() - game.batWidth() / 2, size.height() - ArkanoidGame::kBatLift,
                              game.batWidth(), ArkanoidGame::kBatHeight),
                       6, 6);
    p.fillPath(bat, gameAccentTone(skin));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(game.ball(), ArkanoidGame::kBall, ArkanoidGame::kBall);
    p.restore();
}

namespace {


}  // namespace

// --- the screen ---

ArkanoidApp::ArkanoidApp(std::function<double()> draw, QWidget* parent)
    : QWidget(parent)
    , _random(std::random_device{}())
    , _game(draw ? std::move(draw)
                 : std::function<double()>([this] { return std::uniform_real_distribution<double>(0, 1)(_random); }))
    , _scores(QStringLiteral("arkanoid"), this, [this] { refresh(); })
    , _ticker([this](double seconds) {
        _game.frame(seconds);
        refresh();
    })
{
    // Runs inside _game.frame, so the score is submitted before the ticker's refresh puts up the
    // card.
    _game.onOver = [this] { _scores.submit(_game.score()); };

    auto* area = new QWidget;
    auto* inset = new QVBoxLayout(area);
    inset->setContentsMargins(12, 0, 12, 12);
    _board = new GameBoardView(
        [this](QPainter& p, const QRectF&, const KestuSkin& skin) {
            if (!_game.size().isEmpty())
                paintArkanoid(p, _game, skin);
        },
        area);
    inset->addWidget(_board);
    auto* hint = new QWidget(_board);
    // The hint lies over the board, and a press on it has to reach the board to serve.
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    _hint = hint;

    _scaffold = new GameScaffold({QStringLiteral("arkanoid"),
                                  [] { return appStrings().appArkanoidName(); },
                                  area,
                                  {},
                                  [this] {
                                      _scores.startAgain();
                                      _game.restart();
                                      refresh();
                                  }},
                                 this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_scaffold);

    _pointer.onPress = [this](QPointF at) {
        // Moved before the serve, and also while the ball is flying, when launch does nothing.
        _game.moveBat(at.x());
        _game.launch();
        refresh();
    };
    _pointer.onDragUpdate = [this](const GamePointer::Drag& drag) {
        if (drag.axis != GamePointer::Axis::horizontal)
            return;
        _game.moveBat(drag.position.x());
        refresh();
    };
    _pointer.attach(_board);
    _board->installEventFilter(this);
    hint->installEventFilter(this);
    onLanguageChange(this, [this] { refresh(); });
    _ticker.follow(this);
    refresh();
    // The callback given to _scores is refresh, which uses the scaffold, the board and the hint,
    // so reading starts once they exist.
    _scores.read();
}

ArkanoidApp::~ArkanoidApp() = default;

bool ArkanoidApp::isHintShown() const { return _hint->isVisibleTo(const_cast<ArkanoidApp*>(this)); }

void ArkanoidApp::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startGameGestures(this);
}

bool ArkanoidApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _board && event->type() == QEvent::Resize) {
        // Taken after the frame that laid it out.
        QTimer::singleShot(0, this, [this] {
            // The size is read when the timer fires, so after several resizes in a row the first
            // call takes the latest size and the rest find it unchanged.
            _game.layout(QSizeF(_board->size()));
            refresh();
        });
    } else if (watched == _hint && event->type() == QEvent::Paint) {
        QPainter p(_hint);
        QFont font = _hint->font();
        // The same size as in refresh, which gives the hint exactly one line of this font as its
        // height.
        font.setPixelSize(textPx(13));
        p.setFont(font);
        p.setPen(skinOf(_hint).subtext);
        p.drawText(_hint->rect(), Qt::AlignCenter, appStrings().gameTapToServe());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ArkanoidApp::refresh()
{
    _scaffold->setScore(_game.score());
    _scaffold->setBest(_scores.best());
    const int level = _game.level();
    const int lives = _game.lives();
    _scaffold->setSubtitle(
        [level, lives] { return appStrings().gameLevelLives(level, QString(std::max(0, lives), QChar(0x25CF))); });
    // Before the first layout the size is empty, so the hint stays hidden although the game starts
    // out parked.
    const bool hint = _game.parked() && !_game.over() && !_game.size().isEmpty();
    if (hint) {
        QFont font = _hint->font();
        font.setPixelSize(textPx(13));
        const int h = QFontMetrics(font).height();
        // Puts 77.5% of the free height above the hint: on a 600 px board with an 18 px line it
        // starts at 451, above the ball parked at 554.
        _hint->setGeometry(0, int(0.775 * (_board->height() - h)), _board->width(), h);
    }
    _hint->setVisible(hint);
    // Called on each refresh with the current card, and the result replaces the pointer. Playing
    // again from the card takes the same steps as the scaffold's restart.
    _card = keepGameOverCard(_card, _board, _game.over(), {}, _game.score(), _scores.isNewBest(), [this] {
        _scores.startAgain();
        _game.restart();
        refresh();
    });
    _board->update();
}

QWidget* buildArkanoidApp(QWidget*, const QVariant&) { return new ArkanoidApp; }

}  // namespace kestu
