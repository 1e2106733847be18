// What the arcade games share on screen: the frame of a game screen
// (header, board, control row), the buttons of the control row, the card
// over a finished game, the leaderboard sheet, the switch that keeps the
// shell's swipe back off while a game is open, and the mouse read as touch
// (a click is a tap; a press, move and release a drag on one axis).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/apps/games/best_score.h"
#include "app/core/clock.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/window_modal.h"

class QBoxLayout;
class QPainter;
class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace kestu {

class Spinner;

// One line of text read when painted (so a new language shows at once), in
// one of the skin's colours, cut with an ellipsis.
class GameText : public QWidget {
public:
    GameText(std::function<QString()> text, double size, int weight, QColor KestuSkin::*colour,
             Qt::Alignment align = Qt::AlignLeading, QWidget* parent = nullptr);

    void setText(std::function<QString()> text);
    QString text() const { return _text ? _text() : QString(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;

    std::function<QString()> _text;
    double _size;
    int _weight;
    QColor KestuSkin::*_colour;
    Qt::Alignment _align;
};

// The pointer's path through one drag, for the speed it had when let go
// (the mouse gives drags no velocity of its own): the samples of the last
// 100 ms before the release.
class DragTracker {
public:
    void reset();
    void add(std::int64_t ms, QPointF position);
    // Pixels per second at the latest sample; zero with fewer than two
    // samples in the window, or a pointer held still before letting go.
    QPointF velocity() const;

private:
    struct Sample {
        std::int64_t ms;
        QPointF position;
    };
    std::vector<Sample> _samples;
};

// A board's pointer read as touch. A press and release that never moves
// further than the slop is a tap; once it does, the first movement beyond
// the slop fixes the drag's axis for the rest of it.
class GamePointer {
public:
    static constexpr double kSlop = 18;
    enum class Axis { none, horizontal, vertical };
    struct Drag {
        Axis axis = Axis::none;
        QPointF start;
        QPointF position;
        // Since the previous update, along the axis (the other part is 0).
        QPointF delta;
        // Set on the end only.
        QPointF velocity;
    };

    std::function<void(QPointF)> onPress;
    std::function<void(QPointF)> onTap;
    std::function<void(const Drag&)> onDragStart;
    std::function<void(const Drag&)> onDragUpdate;
    std::function<void(const Drag&)> onDragEnd;

    // The events of the board widget, with the time from the clock in use.
    void press(QPointF position);
    void move(QPointF position);
    void release(QPointF position);
    bool isDown() const { return _down; }

    // Reads the mouse of `board` (which keeps the pointer's object alive).
    void attach(QWidget* board);

private:
    bool _down = false;
    QPointF _start;
    QPointF _last;
    Axis _axis = Axis::none;
    DragTracker _tracker;
};

// Mixed into every game screen: the shell's swipe back goes off after the
// screen's first frame (when it is still open then) and on again when the
// screen goes.
class GameGesturesMixin {
public:
    GameGesturesMixin() = default;
    GameGesturesMixin(const GameGesturesMixin&) = delete;
    GameGesturesMixin& operator=(const GameGesturesMixin&) = delete;

protected:
    ~GameGesturesMixin();
    // Called from the screen's first show.
    void startGameGestures(QWidget* screen);

private:
    bool _started = false;
};

// A game's frames: a precise timer on the clock in use, each frame given the
// time since the one before (0 for the first). It runs only while the
// screen is shown; a hidden screen's next frame starts again from 0.
class FrameTicker {
public:
    static constexpr int kFrameMs = 16;
    explicit FrameTicker(std::function<void(double seconds)> frame);

    void start();
    void stop();
    bool isRunning() const { return _timer.isActive(); }
    // Starts with the widget's show and stops with its hide.
    void follow(QWidget* widget);

private:
    void tick();

    std::function<void(double)> _frame;
    Timer _timer;
    std::optional<std::int64_t> _last;
};

// One button of a control row: an equal share of the row, 52 high.
// A game's playing area: it fills what is left and paints the game through
// `paint` in the skin of the moment.
class GameBoardView : public QWidget {
public:
    using Paint = std::function<void(QPainter&, const QRectF&, const KestuSkin&)>;
    GameBoardView(Paint paint, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Paint _paint;
};

class GameButton : public Pressable {
    Q_OBJECT
public:
    GameButton(Icon icon, Callback onTap, QWidget* parent = nullptr);
    Icon icon() const { return _icon; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon _icon;
};

// The card over a finished game.
class GameOverCard : public QWidget {
    Q_OBJECT
public:
    // `title` none: "Game over" in the current language.
    GameOverCard(std::function<QString()> title, qint64 score, bool newBest, std::function<void()> onPlayAgain,
                 QWidget* parent = nullptr);

    qint64 score() const { return _score; }
    bool isNewBest() const { return _newBest; }
    Pressable* playAgainButton() const { return _playAgain; }
    QSize sizeHint() const override;
    // Centred over its parent, the board; it follows the board's size.
    void place();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    qint64 _score;
    bool _newBest;
    Pressable* _playAgain = nullptr;
};

// The rounded card laid over a board (radius 18, the sheet surface, a
// hairline border and a soft dark shadow), `card` within the painter's
// widget with room for the shadow around it.
void paintGameCard(QPainter& painter, const QRectF& card, const KestuSkin& skin);
inline constexpr int kGameCardShadow = 14;

// A screen's side of its game's best: read once at opening, offered each
// finished game's score; an answer reaches the screen only while it is
// open, and `changed` tells it to draw again.
class GameScores {
public:
    GameScores(QString game, QWidget* screen, std::function<void()> changed);

    void read();
    void submit(qint64 score);
    // A new game: its card is no new best yet.
    void startAgain() { _newBest = false; }
    qint64 best() const { return _best; }
    bool isNewBest() const { return _newBest; }

private:
    QCoro::Task<void> reading();
    QCoro::Task<void> submitting(qint64 score);

    QString _game;
    QPointer<QWidget> _screen;
    std::function<void()> _changed;
    qint64 _best = 0;
    bool _newBest = false;
};

// Keeps the game-over card over `board` while `over`, made again when its
// score or new-best mark changes, and gone otherwise; returns it or none.
GameOverCard* keepGameOverCard(GameOverCard* card, QWidget* board, bool over, const std::function<QString()>& title,
                               qint64 score, bool newBest, const std::function<void()>& playAgain);

// The accent tone of the game-over card: the accent, its lightness raised
// by 0.12 on dark skins and lowered by 0.18 on light ones.
QColor gameAccentTone(const KestuSkin& skin);

// The leaderboard of one game: queried once per opening; a spinner until
// the answer, then the rows in the server's order, "No scores yet", or
// "Leaderboard unavailable".
class LeaderboardSheet : public WindowModal {
    Q_OBJECT
public:
    enum class Shown { loading, unavailable, empty, list };
    LeaderboardSheet(QWidget* window, QString game);

    Shown shown() const { return _shown; }
    const std::vector<LeaderboardRow>& rows() const { return _rows; }
    // An answer (none: the query failed), or the wait for one again.
    void showAnswer(std::optional<std::vector<AppDataEntry>> entries);
    void showLoading();

Q_SIGNALS:
    void settled();

private:
    QCoro::Task<void> query();
    void rebuild();

    QString _game;
    Shown _shown = Shown::loading;
    std::vector<LeaderboardRow> _rows;
    QVBoxLayout* _content = nullptr;
};

LeaderboardSheet* showLeaderboard(QWidget* context, const QString& game);

// The whole screen of an arcade game: the header (exit, title, subtitle,
// score, best, leaderboard, restart) on one row when the width allows
// 140 + 260 at the text scale, else on two; the board takes the rest and
// the control row, when there is one, sits at the bottom.
class GameScaffold : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        QString game;
        std::function<QString()> title;
        QWidget* board = nullptr;
        std::vector<GameButton*> controls;
        std::function<void()> onRestart;
    };
    explicit GameScaffold(Setup setup, QWidget* parent = nullptr);

    // The game's current values, on every change of its state.
    void setScore(qint64 score);
    void setBest(qint64 best);
    void setSubtitle(std::function<QString()> subtitle);

    const QString& game() const { return _game; }
    qint64 score() const { return _score; }
    qint64 best() const { return _best; }
    QString subtitle() const;
    bool isOneRow() const { return _oneRow; }
    static bool fitsOneRow(int width);
    Pressable* leaderboardButton() const { return _leaderboard; }
    Pressable* restartButton() const { return _restart; }
    QWidget* board() const { return _board; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    QString _game;
    qint64 _score = 0;
    qint64 _best = 0;
    std::function<QString()> _subtitle;
    bool _oneRow = true;
    bool _arranged = false;
    QWidget* _board;
    QWidget* _header = nullptr;
    QWidget* _exit = nullptr;
    QWidget* _title = nullptr;
    QWidget* _subtitleText = nullptr;
    QWidget* _scoreNum = nullptr;
    QWidget* _bestNum = nullptr;
    Pressable* _leaderboard = nullptr;
    Pressable* _restart = nullptr;
};

}  // namespace kestu
