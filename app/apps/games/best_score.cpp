/*
 * Stores one game's highest score under a key per user and copies it to that game's leaderboard.
 * Reading syncs first, parses the stored text and passes the result on; submitting compares with
 * the stored best and writes before it sends. The free functions turn a score into leaderboard
 * bytes and received entries back into numbered rows.
 */
#include "app/apps/games/best_score.h"

#include <algorithm>

#include "app/net/api_accounts.h"
#include "app/net/session.h"
#include "kestu.pb.h"

namespace kestu {

// The storage is built from _game, not from the parameter, which has been moved from; _game is
// declared first and so is ready.
BestScore::BestScore(QString game)
    : _game(std::move(game))
    , _storage(_game)
{
    // A best reached here offline and one reached elsewhere meanwhile: the higher stands.
    AppStorage::setMerger(_game, [](const QString&, const QString& held, const QString& theirs) {
        return parseBestScore(held) > parseBestScore(theirs) ? std::optional<QString>(held) : std::nullopt;
    });
}

QString BestScore::key() const
{
    const User* user = session().user();
    return user ? QStringLiteral("best.") + QString::number(user->id()) : QStringLiteral("best");
}

qint64 parseBestScore(const std::optional<QString>& text)
{
    bool ok = false;
    const qint64 value = text ? text->toLongLong(&ok, 10) : 0;
    return ok ? value : 0;
}

QCoro::Task<qint64> BestScore::read() const
{
    co_await _storage.syncPull();
    const std::optional<QString> text = co_await _storage.readString(key());
    const qint64 best = parseBestScore(text);
    sendToLeaderboard(best);
    co_return best;
}

QCoro::Task<bool> BestScore::submit(qint64 score) const
{
    // Nothing stored counts as 0, so a first score has to be at least 1.
    const std::optional<QString> text = co_await _storage.readString(key());
    if (parseBestScore(text) >= score)
        co_return false;
    co_await _storage.writeString(key(), QString::number(score), true);
    sendToLeaderboard(score);
    co_return true;
}

void BestScore::sendToLeaderboard(qint64 score) const
{
    if (score <= 0 || !session().user())
        return;
    try {
        api::putAppData(session().api(), leaderboardApp(_game), QStringLiteral("score"), leaderboardValue(score));
    } catch (const std::exception&) {
        // Offline: the next reading or new best sends it again.
    }
}

QString leaderboardApp(const QString& game) { return QStringLiteral("leaderboard:") + game; }

QByteArray leaderboardValue(qint64 score)
{
    // Without the clamp the cast would wrap: 4294967296 would become 0. A score of 300 gives the
    // bytes 0, 0, 1, 44.
    const auto value = std::uint32_t(std::clamp<qint64>(score, 0, 4294967295LL));
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * (3 - i))) & 0xFF);
    return bytes;
}

std::vector<LeaderboardRow> leaderboardRows(const std::vector<AppDataEntry>& entries)
{
    std::vector<LeaderboardRow> rows;
    for (const AppDataEntry& entry : entries) {
        const std::string& value = entry.value();
        if (value.size() != 4)
            continue;
        std::uint32_t score = 0;
        // A plain char may be signed; the cast keeps bytes above 127 from filling the upper bits.
        for (const char byte : value)
            score = (score << 8) | std::uint8_t(byte);
        rows.push_back({int(rows.size()) + 1, QString::fromStdString(entry.key()), score});
    }
    return rows;
}

}  // namespace kestu
