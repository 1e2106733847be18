/*
 * Makes a puzzle by filling an empty grid at random and then blanking cells as long as one
 * solution remains. Filling and counting are both backtracking searches over the grid and a set of
 * digit masks, which must change together at every step and be undone together. The counter stops
 * at a limit, so testing for a single solution never needs a full count.
 */
#include "app/apps/games/sudoku_generator.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace kestu {

namespace {

constexpr int rowOf(int i) { return i / 9; }
constexpr int columnOf(int i) { return i % 9; }
// Boxes are numbered 0 to 8 in reading order: cell 40 gives (40 / 27) * 3 + (40 % 9) / 3 = 3 + 1 =
// 4, the centre box.
constexpr int boxOf(int i) { return (i / 27) * 3 + (i % 9) / 3; }

// Which digits each row, column and box holds, one bit per digit (bit d for
// digit d), kept in step with the grid while the counter searches.
struct Masks {
    std::array<std::uint16_t, 9> rows{};
    std::array<std::uint16_t, 9> columns{};
    std::array<std::uint16_t, 9> boxes{};

    explicit Masks(const SudokuGrid& grid)
    {
        for (int i = 0; i < 81; ++i)
            if (grid[std::size_t(i)] != 0)
                set(i, grid[std::size_t(i)]);
    }
    void set(int i, int digit)
    {
        const auto bit = std::uint16_t(1u << digit);
        rows[std::size_t(rowOf(i))] |= bit;
        columns[std::size_t(columnOf(i))] |= bit;
        boxes[std::size_t(boxOf(i))] |= bit;
    }
    // Precise only if the digit stood once in the row, column and box, because a bit keeps no
    // count. The searches keep to this by setting only digits that were free.
    void clear(int i, int digit)
    {
        const auto bit = std::uint16_t(~(1u << digit));
        rows[std::size_t(rowOf(i))] &= bit;
        columns[std::size_t(columnOf(i))] &= bit;
        boxes[std::size_t(boxOf(i))] &= bit;
    }
    // Bits 1 to 9 of the digits the cell may take.
    std::uint16_t free(int i) const
    {
        // The complement also sets bit 0 and the bits above 9; 0x3FE keeps bits 1 to 9. With 1 to
        // 7 taken, bits 8 and 9 remain.
        return std::uint16_t(
            ~(rows[std::size_t(rowOf(i))] | columns[std::size_t(columnOf(i))] | boxes[std::size_t(boxOf(i))]) & 0x3FE);
    }
};

// Returns at most `limit`, which must be at least 1, as a full grid counts as one solution without
// looking at it.
int countWith(SudokuGrid& grid, Masks& masks, int limit)
{
    int chosen = -1;
    // Above the largest possible count of 9, so the first empty cell is taken whatever its
    // candidates.
    int fewest = 10;
    std::uint16_t chosenFree = 0;
    for (int i = 0; i < 81; ++i) {
        if (grid[std::size_t(i)] != 0)
            continue;
        const std::uint16_t free = masks.free(i);
        const int count = std::popcount(free);
        // An empty cell without candidates is a dead end, so the whole branch is given up at once.
        if (count == 0)
            return 0;
        if (count < fewest) {
            chosen = i;
            fewest = count;
            chosenFree = free;
            if (count == 1)
                break;
        }
    }
    if (chosen < 0)
        return 1;
    int n = 0;
    for (int digit = 1; digit <= 9 && n < limit; ++digit) {
        if (!(chosenFree & (1u << digit)))
            continue;
        grid[std::size_t(chosen)] = std::uint8_t(digit);
        masks.set(chosen, digit);
        // Passes on only what is left of the limit: with a limit of 2 and one solution found, the
        // next branch stops at its first.
        n += countWith(grid, masks, limit - n);
        // Undone even when the limit is reached, which is how the caller gets its grid back
        // unchanged.
        masks.clear(chosen, digit);
        grid[std::size_t(chosen)] = 0;
    }
    return n;
}

// Fills cells in reading order from `i`, trying the free digits in shuffled order. On success the
// digits stay in the grid; on failure the cell is 0 again, so the caller can try its next digit.
bool fillFrom(SudokuGrid& grid, Masks& masks, int i, std::mt19937& random)
{
    if (i == 81)
        return true;
    std::array<int, 9> digits{};
    int count = 0;
    const std::uint16_t free = masks.free(i);
    for (int digit = 1; digit <= 9; ++digit)
        if (free & (1u << digit))
            digits[std::size_t(count++)] = digit;
    std::shuffle(digits.begin(), digits.begin() + count, random);
    for (int k = 0; k < count; ++k) {
        const int digit = digits[std::size_t(k)];
        grid[std::size_t(i)] = std::uint8_t(digit);
        masks.set(i, digit);
        if (fillFrom(grid, masks, i + 1, random))
            return true;
        masks.clear(i, digit);
        grid[std::size_t(i)] = 0;
    }
    return false;
}

}  // namespace

int sudokuTargetClues(SudokuLevel level)
{
    switch (level) {
    case SudokuLevel::easy:
        return 42;
    case SudokuLevel::medium:
        return 34;
    case SudokuLevel::hard:
        return 28;
    case SudokuLevel::expert:
        return 24;
    }
    return 42;
}

std::vector<int> sudokuCandidates(const SudokuGrid& grid, int index)
{
    std::vector<int> digits;
    if (index < 0 || index > 80)
        return digits;
    const std::uint16_t free = Masks(grid).free(index);
    for (int digit = 1; digit <= 9; ++digit)
        if (free & (1u << digit))
            digits.push_back(digit);
    return digits;
}

int countSudokuSolutions(SudokuGrid& grid, int limit)
{
    // Needed because the search would answer 1 for a full grid whatever the limit.
    if (limit <= 0)
        return 0;
    Masks masks(grid);
    return countWith(grid, masks, limit);
}

SudokuGrid fullSudokuGrid(std::mt19937& random)
{
    SudokuGrid grid{};
    Masks masks(grid);
    // The result can be ignored: the search tries every possibility, and an empty grid can always
    // be completed.
    fillFrom(grid, masks, 0, random);
    return grid;
}

SudokuPuzzle generateSudoku(SudokuLevel level, std::mt19937& random)
{
    SudokuPuzzle made;
    made.level = level;
    made.solution = fullSudokuGrid(random);
    made.puzzle = made.solution;
    int clues = 81;
    const int target = sudokuTargetClues(level);
    std::array<int, 81> order{};
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    for (const int c : order) {
        if (clues <= target)
            break;
        int cells[2];
        int count = 0;
        // The partner of cell c is its mirror through the centre: 10 goes with 70. Cell 40 is its
        // own partner, and the test below keeps it from being listed twice.
        for (const int cell : {c, 80 - c}) {
            if (made.puzzle[std::size_t(cell)] != 0 && (count == 0 || cells[0] != cell))
                cells[count++] = cell;
        }
        // Goes on instead of stopping, since the centre may still fit. With target 42 and 43 clues
        // left, a pair would give 41 and is skipped, while cell 40 alone gives 42.
        if (count == 0 || clues - count < target)
            continue;
        std::uint8_t kept[2] = {};
        for (int k = 0; k < count; ++k) {
            kept[k] = made.puzzle[std::size_t(cells[k])];
            made.puzzle[std::size_t(cells[k])] = 0;
        }
        // The search writes into the grid it is given, so it works on a copy.
        SudokuGrid copy = made.puzzle;
        // A limit of 2 is enough to tell one solution from several.
        if (countSudokuSolutions(copy, 2) == 1) {
            clues -= count;
        } else {
            // Both cells come back together, which keeps the pattern symmetric. If too few pairs
            // can go, the puzzle ends with more clues than the target.
            for (int k = 0; k < count; ++k)
                made.puzzle[std::size_t(cells[k])] = kept[k];
        }
    }
    return made;
}

SudokuPuzzle generateSudoku(SudokuLevel level)
{
    std::random_device seed;
    std::mt19937 random(seed());
    return generateSudoku(level, random);
}

}  // namespace kestu
