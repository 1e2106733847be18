// Sudokus made on the device: a random full grid, then cells blanked in
// pairs symmetric about the centre while the puzzle keeps exactly one
// solution, down to the level's clue count. Pure computation.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace kestu {

// Row-major, 0 for an empty cell.
using SudokuGrid = std::array<std::uint8_t, 81>;

enum class SudokuLevel { easy, medium, hard, expert };

// 42, 34, 28 or 24.
int sudokuTargetClues(SudokuLevel level);

struct SudokuPuzzle {
    SudokuLevel level = SudokuLevel::easy;
    SudokuGrid puzzle{};    // the givens
    SudokuGrid solution{};  // every cell 1 to 9
};

// A fresh random source for every call.
SudokuPuzzle generateSudoku(SudokuLevel level);
// The same with the random source given (tests).
SudokuPuzzle generateSudoku(SudokuLevel level, std::mt19937& random);

// The digits, ascending, that no cell of the row, column or box of `index`
// holds (the cell's own digit included).
std::vector<int> sudokuCandidates(const SudokuGrid& grid, int index);

// The solutions of `grid`, cut off at `limit`. The search branches on the
// empty cell with the fewest candidates (ties keep the earlier cell) and
// takes a forced cell at once; `grid` is left as it was.
int countSudokuSolutions(SudokuGrid& grid, int limit);

// A complete valid grid drawn with `random`.
SudokuGrid fullSudokuGrid(std::mt19937& random);

}  // namespace kestu
