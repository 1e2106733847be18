/*
 * Keeps resume positions in an insertion-ordered list and moves them between memory, the
 * preference store and the server. Changes go through remember or forget, which mark the list
 * dirty and start one delayed flush; flush sends the waiting shares, trims the list and writes it
 * as JSON. Shares are throttled per id, and what the throttle holds back stays in _pendingShares
 * until a later share or flush. load must run before flush can write, because it sets the
 * preference pointer. sync merges in the server's spot by comparing save times.
 */
#include "app/playback/playback_positions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/core/prefs.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "kestu_profile.pb.h"

namespace kestu {

namespace {

std::function<std::int64_t()>& positionsWallClock()
{
    static std::function<std::int64_t()> secondsNow;
    return secondsNow;
}

std::int64_t positionsNowSeconds()
{
    const auto& custom = positionsWallClock();
    return custom ? custom() : QDateTime::currentSecsSinceEpoch();
}

// A whole number that fits 64 bits, else none.
std::optional<std::int64_t> positionsWholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Fractions such as 1.5 are refused, and the limit lies below 2^63 (about 9.22e18), so the
    // cast cannot overflow.
    if (std::floor(number) != number || std::abs(number) > 9.0e18)
        return std::nullopt;
    return std::int64_t(number);
}

// The stored text is damaged (not the shape a stored value has).
struct PositionsDamaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::unique_ptr<PlaybackPositions>& positionsSlot()
{
    static std::unique_ptr<PlaybackPositions> instance;
    return instance;
}

}  // namespace

void PlaybackPositions::setWallClock(std::function<std::int64_t()> secondsNow)
{
    positionsWallClock() = std::move(secondsNow);
}

PlaybackPositions::PlaybackPositions() = default;
PlaybackPositions::~PlaybackPositions() = default;

QCoro::Task<void> PlaybackPositions::load()
{
    _prefs = &prefs();
    const std::optional<QString> text = _prefs->getString(QString::fromLatin1(prefsKey));
    if (!text)
        co_return;
    try {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            throw PositionsDamaged("not a JSON object");
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool ok = false;
            const std::int64_t id = it.key().toLongLong(&ok);
            // This check comes before the key check, so a value that is not a list condemns the
            // whole text even under an unreadable key. A list under a bad key, or one without
            // exactly two elements, is merely skipped.
            if (!it.value().isArray())
                throw PositionsDamaged("a value that is not a list");
            const QJsonArray pair = it.value().toArray();
            if (!ok || pair.size() != 2)
                continue;
            const auto position = positionsWholeNumber(pair[0]);
            const auto savedAt = positionsWholeNumber(pair[1]);
            if (!position || !savedAt)
                throw PositionsDamaged("an element that is not an integer");
            // store does not mark anything dirty, so loading sound data causes no write.
            store(id, Spot{*position, *savedAt});
        }
    } catch (const PositionsDamaged& damage) {
        dlog(QStringLiteral("now_playing: stored playback positions are damaged (") + QString::fromUtf8(damage.what()) +
             QStringLiteral("); they are cleared"));
        // This also drops spots that were in memory before the load began.
        _spots.clear();
        // The damaged text goes at the next flush.
        markDirty();
    }
}

void PlaybackPositions::store(std::int64_t id, Spot spot)
{
    // An update keeps the entry's place in the list; encoded() follows that order, and evict()
    // uses it to settle ties.
    for (auto& [key, value] : _spots) {
        if (key == id) {
            value = spot;
            return;
        }
    }
    _spots.emplace_back(id, spot);
}

std::optional<PlaybackPositions::Spot> PlaybackPositions::spotOf(std::int64_t id) const
{
    for (const auto& [key, value] : _spots) {
        if (key == id)
            return value;
    }
    return std::nullopt;
}

void PlaybackPositions::remember(std::int64_t id, std::int64_t positionMs, std::int64_t durationMs, bool share)
{
    // With a duration of 60000 ms, positions from 58000 on count as finished. A duration of 0 or
    // less means the end is unknown, so only the lower limit applies.
    const bool finished = durationMs > 0 && positionMs >= durationMs - endMarginMs;
    if (positionMs < minPositionMs || finished) {
        forget(id, share);
        return;
    }
    store(id, Spot{positionMs, positionsNowSeconds()});
    markDirty();
    if (!share)
        return;
    _pendingShares.insert(id);
    const auto sent = _lastSentMs.find(id);
    // Within 15 s of the last send the id stays in _pendingShares: sent at 100000, a change at
    // 110000 waits, while one at 115000 goes out at once.
    if (sent != _lastSentMs.end() && clock().nowMs() - sent->second < shareEveryMs)
        return;
    shareNow(id);
}

void PlaybackPositions::rememberVideo(std::int64_t id, std::int64_t positionMs, std::int64_t durationMs, bool share)
{
    // With an unknown duration the video cannot be judged long or short, so an existing spot is
    // left alone.
    if (durationMs <= 0)
        return;
    // The comparison is strict: a video of exactly 60000 ms is forgotten, not remembered.
    if (durationMs > videoMinDurationMs)
        remember(id, positionMs, durationMs, share);
    else
        forget(id, share);
}

void PlaybackPositions::forget(std::int64_t id, bool share)
{
    const auto it = std::find_if(_spots.begin(), _spots.end(), [id](const auto& entry) { return entry.first == id; });
    const bool removed = it != _spots.end();
    if (removed) {
        _spots.erase(it);
        markDirty();
    }
    _pendingShares.erase(id);
    // The server hears of it only when a spot was really removed, so repeated calls for a finished
    // item send one message.
    if (share && removed)
        send(id, 0, true);
}

std::optional<std::int64_t> PlaybackPositions::positionOf(std::int64_t id) const
{
    const auto spot = spotOf(id);
    return spot ? std::optional<std::int64_t>(spot->positionMs) : std::nullopt;
}

std::optional<std::int64_t> PlaybackPositions::videoPositionOf(std::int64_t id, std::int64_t durationMs) const
{
    if (durationMs <= videoMinDurationMs)
        return std::nullopt;
    const auto spot = spotOf(id);
    // The caller's duration is checked again here, because the spot may have been stored against
    // another one or come from the server; resuming inside the last 2 s is refused.
    if (!spot || spot->positionMs >= durationMs - endMarginMs)
        return std::nullopt;
    return spot->positionMs;
}

void PlaybackPositions::shareNow(std::int64_t id)
{
    const auto spot = spotOf(id);
    _pendingShares.erase(id);
    if (!spot)
        return;
    _lastSentMs[id] = clock().nowMs();
    send(id, spot->positionMs, false);
}

void PlaybackPositions::send(std::int64_t id, std::int64_t positionMs, bool finished)
{
    try {
        if (!session().user())
            return;
        // The position is clamped before the unsigned cast, as a negative one would turn into a
        // huge number. Any failure is swallowed, so sharing cannot disturb playback or the local
        // write.
        api::saveVideoPosition(session().api(), std::uint64_t(id), std::uint64_t(std::max<std::int64_t>(0, positionMs)),
                               finished);
    } catch (...) {
    }
}

void PlaybackPositions::markDirty()
{
    _dirty = true;
    // A running timer keeps its deadline, so steady changes during playback cannot keep postponing
    // the write.
    if (!_flushTimer.isActive())
        _flushTimer.start(flushDelayMs, [this] { runLogged(flush(), QStringLiteral("now_playing: positions flush")); });
}

void PlaybackPositions::evict()
{
    if (_spots.size() <= maxSpots)
        return;
    std::vector<std::pair<std::int64_t, std::int64_t>> bySaved;  // (saved at, id)
    for (const auto& [id, spot] : _spots)
        bySaved.emplace_back(spot.savedAt, id);
    // The sort is stable, so among equal save times the entry inserted first is dropped first.
    // With 503 spots, the three oldest go.
    std::stable_sort(bySaved.begin(), bySaved.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::size_t drop = _spots.size() - maxSpots;
    std::set<std::int64_t> dropped;
    for (std::size_t i = 0; i < drop; ++i)
        dropped.insert(bySaved[i].second);
    std::erase_if(_spots, [&](const auto& entry) { return dropped.count(entry.first) > 0; });
}

QString PlaybackPositions::encoded() const
{
    // Written by hand so members keep the order of the spots.
    QString text = QStringLiteral("{");
    bool first = true;
    for (const auto& [id, spot] : _spots) {
        if (!first)
            text += u',';
        first = false;
        text += u'"' + QString::number(id) + QStringLiteral("\":[") + QString::number(spot.positionMs) + u',' +
                QString::number(spot.savedAt) + u']';
    }
    return text + u'}';
}

QCoro::Task<void> PlaybackPositions::flush()
{
    // The loop erases from _pendingShares, so it walks a copy. Sends made here do not wait for the
    // 15 s interval.
    const std::set<std::int64_t> pending = _pendingShares;
    for (const std::int64_t id : pending) {
        _pendingShares.erase(id);
        if (const auto spot = spotOf(id)) {
            _lastSentMs[id] = clock().nowMs();
            send(id, spot->positionMs, false);
        }
    }
    // The timer is stopped before the write, so that markDirty() on the failure path finds it
    // inactive and starts a fresh delay.
    _flushTimer.stop();
    if (!_dirty)
        co_return;
    _dirty = false;
    if (!_prefs)
        co_return;
    evict();
    _prefs->setString(QString::fromLatin1(prefsKey), encoded());
    if (!_prefs->flush()) {
        // Not written: the changes wait for the next try instead of being lost.
        markDirty();
        throw std::runtime_error("playback positions could not be written: " + _prefs->lastError().toStdString());
    }
}

QCoro::Task<void> PlaybackPositions::sync(std::int64_t id)
{
    try {
        if (!session().user())
            co_return;
        Future<VideoPositionResponse> asking =
            within(futureOf(api::videoPosition(session().api(), std::uint64_t(id))), syncLimitMs);
        const VideoPositionResponse answer = co_await asking;
        const std::int64_t updatedAt = std::int64_t(answer.updated_at());
        if (updatedAt == 0)
            co_return;
        // Looked up after the wait, so a spot remembered meanwhile takes part. Equal times keep
        // the local one: local 100 against server 100 changes nothing, server 101 replaces it.
        const auto local = spotOf(id);
        if (local && local->savedAt >= updatedAt)
            co_return;
        // The server's time is kept instead of the present one, otherwise an adopted spot would
        // look newer than it is in later comparisons.
        store(id, Spot{std::int64_t(answer.position_ms()), updatedAt});
        markDirty();
    } catch (...) {
    }
}

PlaybackPositions& playbackPositions()
{
    if (!positionsSlot())
        positionsSlot() = std::make_unique<PlaybackPositions>();
    return *positionsSlot();
}

void resetPlaybackPositions()
{
    positionsSlot().reset();
    positionsWallClock() = nullptr;
}

}  // namespace kestu
