// The demo world's mini-apps: the first account has a few apps and the
// reader's PDF module installed, as the apps screen stores them, a few
// notes, a sudoku in progress and two built apps with saved values.
#include <vector>

#include <QtCore/QDateTime>
#include <QtSql/QSqlQuery>

#include <nlohmann/json.hpp>

#include "devserver/demo.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Stores the whole list of notes as one JSON array under a key that ends in the user's id.
// seedMiniApps calls it only when no installed list was found, so notes edited later are not
// written over.
void seedNotes(Server& server, std::uint64_t userId)
{
    const QString key = QStringLiteral("notes.") + QString::number(userId);
    const QDateTime now = QDateTime::currentDateTime();
    struct Seed {
        qint64 daysAgo;
        const char* text;
    };
    // Newest first, as the app keeps them: one from today, one opening with a
    // divider and a picture, older ones.
    const Seed seeds[] = {
        {0, "Call the harbour office about the berth\n- ask for the Friday slot\n- bring the permit number"},
        {2, "---\n![quay.jpg](att:1)\n\nPhotos for the newsletter\nThe quay at dawn, before the ferries."},
        {9, "# Reading list\n- The Lighthouse Keeper\n- Tides and Currents"},
        {31, "Gift ideas\n[x] scarf for Mira\n[ ] a book for Tom"},
    };
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    qint64 n = 0;
    for (const Seed& seed : seeds) {
        // Ten more minutes are taken off per position, so the times keep falling down the list
        // even for notes of the same day. The third note, with n = 2, lies nine days and 20
        // minutes back.
        const QDateTime at = now.addDays(-seed.daysAgo).addSecs(-600 * n);
        nlohmann::ordered_json note;
        // Milliseconds times 1000 leave room for the position in the last three digits:
        // 1700000000000 ms with n = 2 gives 1700000000000002. Ids therefore stay distinct even if
        // two times were equal.
        note["id"] = std::to_string(at.toMSecsSinceEpoch() * 1000 + n);
        note["text"] = seed.text;
        // Local time down to the millisecond, written without a zone offset.
        note["updatedAt"] = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
        list.push_back(std::move(note));
        ++n;
    }
    putAppValue(server.store(), userId, QStringLiteral("notes"), key, QByteArray::fromStdString(list.dump()));
}

// A hard sudoku a few minutes in, with one wrong digit and two cells of
// notes, as the sudoku app saves it.
void seedSudoku(Server& server, std::uint64_t userId)
{
    nlohmann::ordered_json game;
    game["level"] = "hard";
    // 81 cells row by row, with 0 for an empty one; the solution and the entries below use the
    // same layout, so a cell has one index in all three.
    game["puzzle"] = nlohmann::json::parse(
        "[0,0,7,0,4,1,0,2,0,2,3,8,0,0,0,0,0,6,0,1,0,0,0,3,0,0,7,5,0,2,9,0,0,0,0,4,0,0,0,2,5,7,0,0,0,1,0,0,0,0,8,"
        "7,0,2,7,0,0,5,0,0,0,8,0,6,0,0,0,0,0,2,7,3,0,4,0,3,7,0,9,0,0]");
    game["solution"] = nlohmann::json::parse(
        "[9,5,7,6,4,1,3,2,8,2,3,8,7,9,5,1,4,6,4,1,6,8,2,3,5,9,7,5,7,2,9,1,6,8,3,4,3,8,4,2,5,7,6,1,9,1,6,9,4,3,8,"
        "7,5,2,7,2,3,5,6,9,4,8,1,6,9,5,1,8,4,2,7,3,8,4,1,3,7,2,9,6,5]");
    // The given digits are repeated here together with the player's. The wrong digit is at index
    // 13 (row 1, column 4, counted from 0): 1 where the solution has 9. The mistakes count of 1
    // below matches it.
    game["entries"] = nlohmann::json::parse(
        "[9,5,7,6,4,1,3,2,8,2,3,8,7,1,0,0,0,6,0,1,0,0,0,3,0,0,7,5,0,2,9,0,0,0,0,4,0,0,0,2,5,7,0,0,0,1,0,0,0,0,8,"
        "7,0,2,7,0,0,5,0,0,0,8,0,6,0,0,0,0,0,2,7,3,0,4,0,3,7,0,9,0,0]");
    // Keys are cell indexes, as strings because JSON object keys must be. Both cells are still 0
    // in the entries, and the solution's digit is among the notes: 1 for cell 15, 4 for cell 18.
    game["notes"] = nlohmann::json::parse(R"({"15":[1,2],"18":[4]})");
    game["seconds"] = 245;
    game["mistakes"] = 1;
    putAppValue(server.store(), userId, QStringLiteral("sudoku"), QStringLiteral("game.") + QString::number(userId),
                QByteArray::fromStdString(game.dump()));
}

// Two built apps with values saved while they ran: a counter and a to-do
// list, as the app builder stores them.
void seedBuiltApps(Server& server, std::uint64_t userId)
{
    const QString user = QString::number(userId);
    // Has its own check, apart from the one for installed apps, because it is called on worlds
    // where that list already exists. Found apps and their values stay as they are.
    if (server.store()
            .value(QStringLiteral("SELECT 1 FROM app_data WHERE user_id = ? AND app = 'builder' AND key = ?"),
                   {qint64(userId), QStringLiteral("apps.") + user})
            .isValid())
        return;
    // Builds an action list with a single step. array() states that the outer braces are a list;
    // nlohmann otherwise decides between array and object from the contents.
    const auto press = [](const char* op, const char* var, const char* value) {
        return nlohmann::ordered_json{
            {"press", nlohmann::ordered_json::array({{{"op", op}, {"var", var}, {"value", value}}})}};
    };
    // Position and size are in cells of the grid that doc declares, 6 columns by 10 rows. Keep x +
    // w within 6 and y + h within 10: the to-do list at y = 1 with height 9 ends exactly at the
    // bottom.
    const auto piece = [](const char* id, const char* type, int x, int y, int w, int h, const char* label,
                          const char* var, nlohmann::ordered_json on) {
        return nlohmann::ordered_json{{"id", id}, {"type", type}, {"x", x},         {"y", y},  {"w", w},
                                      {"h", h},   {"label", label}, {"var", var}, {"on", std::move(on)}};
    };
    const auto doc = [](const char* id, const char* name, const char* icon, nlohmann::ordered_json vars,
                        nlohmann::ordered_json pieces) {
        return nlohmann::ordered_json{{"v", 1},        {"id", id},           {"name", name},
                                      {"icon", icon},  {"cols", 6},          {"rows", 10},
                                      {"vars", vars},  {"pieces", pieces},   {"rules", nlohmann::ordered_json::array()}};
    };
    // An explicit empty object, since a default-constructed json value would be written as null.
    const auto none = nlohmann::ordered_json::object();
    nlohmann::ordered_json apps = nlohmann::ordered_json::array();
    // Pieces and actions refer to variables by name, so "count" must read the same in the
    // declaration, the value piece, the three buttons and the saved values below. The minus button
    // shows U+2212, while its action carries the plain "-1".
    apps.push_back(doc("democounter", "Cups of tea", "counter",
                       nlohmann::ordered_json::array({{{"name", "count"}, {"kind", "number"}, {"initial", "0"}}}),
                       nlohmann::ordered_json::array({piece("p1", "value", 1, 1, 4, 3, "", "count", none),
                                                      piece("p2", "button", 0, 5, 3, 2, "\u2212", "", press("add", "count", "-1")),
                                                      piece("p3", "button", 3, 5, 3, 2, "+", "", press("add", "count", "1")),
                                                      piece("p4", "button", 1, 8, 4, 1, "Reset", "", press("reset", "count", ""))})));
    apps.push_back(doc("demotodo", "Boat chores", "list",
                       nlohmann::ordered_json::array({{{"name", "new"}, {"kind", "text"}, {"initial", ""}},
                                                      {{"name", "tasks"}, {"kind", "list"}, {"initial", ""}}}),
                       nlohmann::ordered_json::array({piece("p1", "input", 0, 0, 4, 1, "What needs doing?", "new", none),
                                                      piece("p2", "button", 4, 0, 2, 1, "Add", "", press("push", "tasks", "new")),
                                                      piece("p3", "list", 0, 1, 6, 9, "", "tasks", none)})));
    putAppValue(server.store(), userId, QStringLiteral("builder"), QStringLiteral("apps.") + user,
                QByteArray::fromStdString(apps.dump()));
    // Values live apart from the documents, in a namespace made of "built." and the app's id, with
    // the variable names as keys. A changed id or variable name has to be changed here too.
    putAppValue(server.store(), userId, QStringLiteral("built.democounter"), QStringLiteral("values.") + user,
                QByteArrayLiteral(R"({"count":12})"));
    putAppValue(server.store(), userId, QStringLiteral("built.demotodo"), QStringLiteral("values.") + user,
                QByteArrayLiteral(R"({"new":"","tasks":["Check the bilge pump","Buy rope","Oil the winches"]})"));
}

}  // namespace

void seedMiniApps(Server& server, std::uint64_t userId)
{
    // Runs before the installed check, so a world that already has its installed list still
    // receives the built apps.
    seedBuiltApps(server, userId);
    const QString key = QStringLiteral("installed.") + QString::number(userId);
    if (server.store()
            .value(QStringLiteral("SELECT 1 FROM app_data WHERE user_id = ? AND app = 'shell' AND key = ?"),
                   {qint64(userId), key})
            .isValid())
        return;
    // This key is the one checked above: once it is stored, later calls leave the list, the notes
    // and the sudoku alone.
    putAppValue(server.store(), userId, QStringLiteral("shell"), key,
                QByteArrayLiteral(R"(["arkanoid","notes","player","reader","reader.pdf","sudoku","tetris"])"));
    putAppValue(server.store(), userId, QStringLiteral("shell"), QStringLiteral("offered.") + QString::number(userId),
                QByteArrayLiteral(R"(["player"])"));
    seedNotes(server, userId);
    seedSudoku(server, userId);
}

// Every demo user's bests in the three arcade games, on the leaderboards
// and in each game's namespace, different per user.
void seedGameScores(Server& server)
{
    // A single leaderboard entry, whoever's and for whichever game, stops the seeding, so demo
    // scores are not mixed into existing ones.
    if (server.store()
            .value(QStringLiteral("SELECT 1 FROM app_data WHERE app LIKE 'leaderboard:%' LIMIT 1"))
            .isValid())
        return;
    QSqlQuery& users = server.store().run(QStringLiteral("SELECT id FROM users WHERE is_system = 0 ORDER BY id"));
    std::vector<std::uint64_t> ids;
    while (users.next())
        ids.push_back(users.value(0).toULongLong());
    // The ids are copied out and the query is finished before the loop below starts writing to the
    // same store.
    users.finish();
    const char* games[] = {"tetris", "arkanoid", "racer"};
    const int bases[] = {5200, 3100, 880};
    for (std::size_t u = 0; u < ids.size(); ++u) {
        for (std::size_t g = 0; g < 3; ++g) {
            // Spreads scores from the game's base to just under three times it, the same on every
            // run. User 0 gets 5200 in tetris; user 1 gets 5200 + 7919 % 10400 = 13119. As 7919
            // shares no factor with the moduli, neighbouring users differ.
            const std::uint32_t score = std::uint32_t(bases[g] + (u * 7919 + g * 104729) % (bases[g] * 2));
            QByteArray bytes(4, '\0');
            // Highest byte first: 13119 is 0x333F and becomes 00 00 33 3F.
            for (int i = 0; i < 4; ++i)
                bytes[i] = char((score >> (8 * (3 - i))) & 0xFF);
            const QString game = QString::fromLatin1(games[g]);
            putAppValue(server.store(), ids[u], QStringLiteral("leaderboard:") + game, QStringLiteral("score"), bytes);
            // The game's own copy of the same score is decimal text, not the four bytes of the
            // leaderboard.
            putAppValue(server.store(), ids[u], game, QStringLiteral("best.") + QString::number(ids[u]),
                        QByteArray::number(score));
        }
    }
}

void seedMiniAppsOnce(Server& server)
{
    seedGameScores(server);
    const QVariant first =
        server.store().value(QStringLiteral("SELECT id FROM users WHERE is_system = 0 ORDER BY id LIMIT 1"));
    // With no users there is nobody to install for, and the score loop has written nothing either,
    // so a later call can still seed both.
    if (first.isValid()) {
        seedMiniApps(server, first.toULongLong());
        // A world seeded before the app builder gets its apps now.
        seedBuiltApps(server, first.toULongLong());
    }
}

}  // namespace kestu::devserver
