/*
 * Plays one game of sudoku over a puzzle that carries its own solution, and turns it to JSON and
 * back. Moves act on the selected cell, so a digit or a hint does nothing until one is selected.
 * Each move that writes or erases a digit ends by comparing the entries with the solution, and
 * once they match, moves and the clock are refused. Reading a save gives either a whole game or
 * none. The storage calls at the end use a key that depends on the session's user at that moment.
 */
#include "app/apps/games/sudoku_game.h"

#include <algorithm>

#include "app/storage/app_storage.h"
#include "app/net/session.h"
#include "app/protocol/json_text.h"

namespace kestu {

namespace {

const AppStorage& sudokuStorage()
{
    // Built on the first call and shared by the restore, save and clear calls below.
    static const AppStorage storage(QStringLiteral("sudoku"));
    return storage;
}

// 81 integers within `low`..`high`, else none.
std::optional<SudokuGrid> gridOf(const nlohmann::json& value, const char* name, int low, int high)
{
    const auto it = value.find(name);
    if (it == value.end() || !it->is_array() || it->size() != 81)
        return std::nullopt;
    SudokuGrid grid{};
    for (std::size_t i = 0; i < 81; ++i) {
        const nlohmann::json& cell = (*it)[i];
        if (!cell.is_number_integer())
            return std::nullopt;
        const auto digit = cell.get<std::int64_t>();
        // The range is tested before the narrowing to eight bits, where 261 would turn into 5.
        if (digit < low || digit > high)
            return std::nullopt;
        grid[i] = std::uint8_t(digit);
    }
    return grid;
}

// A whole number not below 0; missing or null is 0.
std::optional<int> countOf(const nlohmann::json& value, const char* name)
{
    const auto it = value.find(name);
    if (it == value.end() || it->is_null())
        return 0;
    if (it->is_number_integer()) {
        const auto n = it->get<std::int64_t>();
        // The upper bound keeps the value within an int, so the cast below cannot overflow.
        if (n < 0 || n > 1'000'000'000)
            return std::nullopt;
        return int(n);
    }
    if (it->is_number_float()) {
        const double n = it->get<double>();
        // Written as a negation so that NaN, which fails both comparisons, is refused too. A
        // fraction is cut off by the cast: 12.7 becomes 12.
        if (!(n >= 0 && n <= 1e9))
            return std::nullopt;
        return int(n);
    }
    return std::nullopt;
}

}  // namespace

// The entries are copied from the member, not from the parameter, which has been moved from by
// then. This relies on _puzzle being declared before _entries.
SudokuGame::SudokuGame(SudokuPuzzle puzzle)
    : _puzzle(std::move(puzzle))
    , _entries(_puzzle.puzzle)
{
    judge();
}

bool SudokuGame::isGiven(int index) const
{
    return index >= 0 && index < 81 && _puzzle.puzzle[std::size_t(index)] != 0;
}

// True when the cells share a row, a column or a box. Cells 0 and 10 differ in row and column, but
// both have a / 27 = 0 and (a % 9) / 3 = 0, so they share the first box. A cell also sees itself.
bool SudokuGame::sees(int a, int b)
{
    return a / 9 == b / 9 || a % 9 == b % 9 || ((a / 27) == (b / 27) && (a % 9) / 3 == (b % 9) / 3);
}

void SudokuGame::select(int index)
{
    if (index >= 0 && index < 81)
        _selected = index;
}

// Must run after each change to the entries, since _solved is stored and not worked out when asked
// for.
void SudokuGame::judge() { _solved = std::equal(_entries.begin(), _entries.end(), _puzzle.solution.begin()); }

bool SudokuGame::place(int digit)
{
    if (!_selected || _solved || isGiven(*_selected) || digit < 0 || digit > 9)
        return false;
    const int cell = *_selected;
    // In notes mode a digit toggles its note and leaves the entry alone, so no mistake is counted
    // and no judging is needed. Digit 0 goes on below and erases the entry and the notes even in
    // this mode.
    if (_notesMode && digit != 0) {
        std::vector<int>& set = _notes[cell];
        const auto it = std::find(set.begin(), set.end(), digit);
        if (it == set.end())
            set.push_back(digit);
        else
            set.erase(it);
        return true;
    }
    _entries[std::size_t(cell)] = std::uint8_t(digit);
    _notes.erase(cell);
    if (digit != 0) {
        // Counts wrong digits as they are placed; erasing or correcting one later does not lower
        // the count.
        if (digit != _puzzle.solution[std::size_t(cell)])
            ++_mistakes;
        // The digit leaves the notes of the cells that see this one, even when it is wrong, and
        // erasing it later does not bring those notes back.
        for (auto& [other, set] : _notes)
            if (other != cell && sees(other, cell))
                std::erase(set, digit);
    }
    judge();
    return true;
}

bool SudokuGame::hint()
{
    if (!_selected || _solved)
        return false;
    const int cell = *_selected;
    const std::uint8_t answer = _puzzle.solution[std::size_t(cell)];
    // Covers the givens as well, as they equal the solution. A wrong entry is overwritten, and the
    // mistakes stay as they are.
    if (_entries[std::size_t(cell)] == answer)
        return false;
    _entries[std::size_t(cell)] = answer;
    _notes.erase(cell);
    judge();
    return true;
}

bool SudokuGame::tick()
{
    if (_solved)
        return false;
    ++_seconds;
    // The game counts the seconds itself, so a restored game at 45 seconds is next due a save at
    // 60.
    return _seconds % 20 == 0;
}

nlohmann::ordered_json SudokuGame::toJson() const
{
    auto array = [](const SudokuGrid& grid) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const std::uint8_t digit : grid)
            list.push_back(int(digit));
        return list;
    };
    // JSON object names are strings, so cell 40 is written as "40". The selection, the notes mode
    // and the solved flag are not saved; the flag is worked out again on reading.
    nlohmann::ordered_json notes = nlohmann::ordered_json::object();
    for (const auto& [cell, set] : _notes)
        notes[std::to_string(cell)] = set;
    nlohmann::ordered_json object;
    object["level"] = sudokuLevelName(_puzzle.level).toStdString();
    object["puzzle"] = array(_puzzle.puzzle);
    object["solution"] = array(_puzzle.solution);
    object["entries"] = array(_entries);
    object["notes"] = std::move(notes);
    object["seconds"] = _seconds;
    object["mistakes"] = _mistakes;
    return object;
}

std::optional<SudokuGame> SudokuGame::fromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto levelIt = value.find("level");
    if (levelIt == value.end() || !levelIt->is_string())
        return std::nullopt;
    const auto level = sudokuLevelNamed(QString::fromStdString(levelIt->get<std::string>()));
    const auto givens = gridOf(value, "puzzle", 0, 9);
    const auto solution = gridOf(value, "solution", 1, 9);
    const auto entries = gridOf(value, "entries", 0, 9);
    const auto seconds = countOf(value, "seconds");
    const auto mistakes = countOf(value, "mistakes");
    if (!level || !givens || !solution || !entries || !seconds || !mistakes)
        return std::nullopt;
    for (std::size_t i = 0; i < 81; ++i) {
        const std::uint8_t given = (*givens)[i];
        // A given must agree with both grids: a given 5 whose entry is 0 or 6 refuses the save.
        // Other entries may differ from the solution, as wrong digits are part of play.
        if (given != 0 && (given != (*solution)[i] || (*entries)[i] != given))
            return std::nullopt;
    }
    // The constructor starts the game from the givens, so the saved progress has to be put in
    // afterwards.
    SudokuGame game(SudokuPuzzle{*level, *givens, *solution});
    game._entries = *entries;
    game._seconds = *seconds;
    game._mistakes = *mistakes;
    const auto notes = value.find("notes");
    if (notes != value.end() && !notes->is_null()) {
        if (!notes->is_object())
            return std::nullopt;
        for (const auto& [name, digits] : notes->items()) {
            bool ok = false;
            const int cell = QString::fromStdString(name).toInt(&ok, 10);
            if (!ok || cell < 0 || cell > 80 || !digits.is_array())
                return std::nullopt;
            // The names "5" and "05" both lead to cell 5, so their digits merge into one set, and
            // the search below keeps duplicates out.
            std::vector<int>& set = game._notes[cell];
            for (const nlohmann::json& digit : digits) {
                if (!digit.is_number_integer() || digit.get<std::int64_t>() < 1 || digit.get<std::int64_t>() > 9)
                    return std::nullopt;
                if (std::find(set.begin(), set.end(), digit.get<int>()) == set.end())
                    set.push_back(digit.get<int>());
            }
        }
    }
    // The constructor judged the givens alone, so the saved entries need a judgement of their own.
    game.judge();
    return game;
}

// These names are part of the saved form: changing one makes existing saves of that level
// unreadable.
QString sudokuLevelName(SudokuLevel level)
{
    switch (level) {
    case SudokuLevel::easy:
        return QStringLiteral("easy");
    case SudokuLevel::medium:
        return QStringLiteral("medium");
    case SudokuLevel::hard:
        return QStringLiteral("hard");
    case SudokuLevel::expert:
        return QStringLiteral("expert");
    }
    return QStringLiteral("easy");
}

std::optional<SudokuLevel> sudokuLevelNamed(const QString& name)
{
    // The match is exact, case included. A new level must be added to this list too, or its saves
    // would not be read back.
    for (const SudokuLevel level : {SudokuLevel::easy, SudokuLevel::medium, SudokuLevel::hard, SudokuLevel::expert})
        if (sudokuLevelName(level) == name)
            return level;
    return std::nullopt;
}

// The minutes grow past two digits when needed: 425 seconds give "07:05" and 6000 give "100:00".
QString sudokuTime(int seconds)
{
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString SudokuSave::key()
{
    const User* user = session().user();
    return user ? QStringLiteral("game.") + QString::number(user->id()) : QStringLiteral("game");
}

QCoro::Task<std::optional<SudokuGame>> SudokuSave::restore()
{
    // The pull comes before the read, so that a game played on another device can be found.
    co_await sudokuStorage().syncPull();
    const std::optional<nlohmann::json> value = co_await sudokuStorage().readJson(key());
    if (!value)
        co_return std::nullopt;
    co_return SudokuGame::fromJson(*value);
}

QCoro::Task<void> SudokuSave::save(const SudokuGame& game)
{
    // The text is made before the write is awaited, so the game is not read again once this
    // coroutine is suspended.
    co_await sudokuStorage().writeString(key(), QString::fromStdString(dumpJson(game.toJson())), true);
}

QCoro::Task<void> SudokuSave::clear() { co_await sudokuStorage().writeString(key(), QString(), true); }

}  // namespace kestu
