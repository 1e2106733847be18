// A game's best score for the signed-in user ("best." + id, "best" signed
// out) in the game's own namespace, and its entry on the game's
// leaderboard: four bytes, big-endian, never for 0 or while signed out.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/storage/app_storage.h"

namespace kestu {

class AppDataEntry;

class BestScore {
public:
    explicit BestScore(QString game);

    const QString& game() const { return _game; }
    QString key() const;
    // Pulls the namespace, reads the best (0 when none or not a decimal
    // integer) and sends it to the leaderboard.
    QCoro::Task<qint64> read() const;
    // Stores `score` when it is strictly greater than the best; then true.
    QCoro::Task<bool> submit(qint64 score) const;

private:
    void sendToLeaderboard(qint64 score) const;

    QString _game;
    AppStorage _storage;
};

// A stored best: a decimal integer, else 0.
qint64 parseBestScore(const std::optional<QString>& text);
// "leaderboard:" + game.
QString leaderboardApp(const QString& game);
// The score clamped to 0..4294967295, most significant byte first.
QByteArray leaderboardValue(qint64 score);

struct LeaderboardRow {
    int position = 0;  // from 1, counting shown rows only
    QString name;
    std::uint32_t score = 0;
};
// The entries in the order received; those whose value is not 4 bytes are
// left out.
std::vector<LeaderboardRow> leaderboardRows(const std::vector<AppDataEntry>& entries);

}  // namespace kestu
