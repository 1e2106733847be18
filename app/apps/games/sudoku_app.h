// The "sudoku" app: the level choice, then the board with its number pad,
// notes, hints, the count of wrong digits and the play clock. The game in
// progress is the signed-in user's synced value, so it goes on here on the
// next opening and on the user's other devices.
#pragma once

#include <optional>

#include <QtWidgets/QWidget>

#include "app/apps/games/game_kit.h"
#include "app/apps/games/sudoku_game.h"
#include "app/core/clock.h"

class QStackedLayout;

namespace kestu {

class GlossyButton;

// The board: the cells seen from the selection, equal digits, the
// selection, the grid lines, the digits and the notes.
class SudokuBoard : public QWidget {
    Q_OBJECT
public:
    explicit SudokuBoard(QWidget* parent = nullptr);
    void setGame(const SudokuGame* game);
    // The part the solved card hides, in the widget's coordinates.
    void setCovered(QRectF covered);
    // The largest centred square.
    QRectF square() const;
    // The cell under a point of the widget, or none.
    std::optional<int> cellAt(QPointF position) const;
    QPointF centreOf(int cell) const;

Q_SIGNALS:
    void tapped(int cell);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const SudokuGame* _game = nullptr;
    QRectF _covered;
};

// Paints the board into a square of side `side` at the origin; the digits of
// cells under `covered` (the solved card) are left out.
void paintSudokuBoard(QPainter& painter, double side, const SudokuGame& game, const KestuSkin& skin,
                      const QRectF& covered = {});

class SudokuApp : public QWidget, private GameGesturesMixin {
    Q_OBJECT
public:
    explicit SudokuApp(QWidget* parent = nullptr);
    ~SudokuApp() override;

    bool isLoading() const { return _loading; }
    const std::optional<SudokuGame>& game() const { return _game; }
    // The status line under the title.
    QString status() const;

    void newGame(SudokuLevel level);
    void place(int digit);
    void hint();
    void toggleNotes();
    void select(int cell);
    // The new-puzzle button and the solved card's button: the saved game
    // goes (everywhere), then the level choice shows.
    QCoro::Task<void> dropGame();

    SudokuBoard* board() const { return _board; }
    Pressable* digitKey(int digit) const { return _keys[std::size_t(digit - 1)]; }
    Pressable* eraseKey() const { return _erase; }
    Pressable* notesKey() const { return _notes; }
    Pressable* hintKey() const { return _hint; }
    Pressable* newPuzzleButton() const { return _newPuzzle; }
    Pressable* anotherButton() const { return _another; }
    GlossyButton* levelButton(SudokuLevel level) const { return _levels[std::size_t(level)]; }

Q_SIGNALS:
    void loaded();
    void changed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> restore();
    void save();
    void startClock();
    void refresh();
    QWidget* buildChoice();
    QWidget* buildGame();

    std::optional<SudokuGame> _game;
    bool _loading = true;
    Timer _clock;
    QStackedLayout* _views = nullptr;
    QWidget* _loadingView = nullptr;
    QWidget* _choiceView = nullptr;
    QWidget* _gameView = nullptr;
    SudokuBoard* _board = nullptr;
    QWidget* _solvedCard = nullptr;
    QWidget* _statusLine = nullptr;
    std::array<Pressable*, 9> _keys{};
    std::array<GlossyButton*, 4> _levels{};
    Pressable* _erase = nullptr;
    Pressable* _notes = nullptr;
    Pressable* _hint = nullptr;
    Pressable* _newPuzzle = nullptr;
    Pressable* _another = nullptr;
};

QWidget* buildSudokuApp(QWidget* context, const QVariant& arg);

}  // namespace kestu
