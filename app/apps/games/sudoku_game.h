// One game of sudoku without widgets: the board as played, pencil notes,
// the selection, mistakes, hints, the play time and the completion test,
// and the saved form ("game." + user id in the "sudoku" namespace, "game"
// signed out), read strictly: a save that does not describe a game
// exactly is dropped.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include "app/apps/games/sudoku_generator.h"

namespace kestu {

class SudokuGame {
public:
    // A new game of the puzzle: the givens as entries, nothing else.
    explicit SudokuGame(SudokuPuzzle puzzle);

    const SudokuPuzzle& puzzle() const { return _puzzle; }
    const SudokuGrid& entries() const { return _entries; }
    // Per cell, the note digits in the order they were added.
    const std::map<int, std::vector<int>>& notes() const { return _notes; }
    std::optional<int> selected() const { return _selected; }
    bool notesMode() const { return _notesMode; }
    int seconds() const { return _seconds; }
    int mistakes() const { return _mistakes; }
    bool solved() const { return _solved; }

    bool isGiven(int index) const;
    static bool sees(int a, int b);

    void select(int index);
    void setNotesMode(bool on) { _notesMode = on; }
    // A digit, or 0 to erase; false when nothing changed (no save is due).
    bool place(int digit);
    bool hint();
    // One second of play; true when the game is due a save (every 20 s).
    bool tick();

    // The saved form, members in order.
    nlohmann::ordered_json toJson() const;
    // None unless the value describes a game exactly: the level's name, 81
    // integers in each grid (solution 1-9, givens 0 or the solution's digit,
    // entries 0-9 and equal to a given), note cells 0-80 with digits 1-9,
    // whole seconds and mistakes not below 0.
    static std::optional<SudokuGame> fromJson(const nlohmann::json& value);

private:
    void judge();

    SudokuPuzzle _puzzle;
    SudokuGrid _entries{};
    std::map<int, std::vector<int>> _notes;
    std::optional<int> _selected;
    bool _notesMode = false;
    int _seconds = 0;
    int _mistakes = 0;
    bool _solved = false;
};

QString sudokuLevelName(SudokuLevel level);
std::optional<SudokuLevel> sudokuLevelNamed(const QString& name);
// Whole minutes (not capped) and seconds, each at least two digits: "07:05".
QString sudokuTime(int seconds);

// The saved game of the signed-in user.
class SudokuSave {
public:
    static QString key();
    // Pulls the namespace, then reads; none when there is no game to go on with.
    static QCoro::Task<std::optional<SudokuGame>> restore();
    static QCoro::Task<void> save(const SudokuGame& game);
    // Synchronised and empty, so that the next pull here or on another
    // device does not bring the game back.
    static QCoro::Task<void> clear();
};

}  // namespace kestu
