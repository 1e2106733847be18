// Reading positions of one open book, coalesced: at most one shelf write
// (and so one report to the store) per second, the newest position winning,
// and the last one always written when the book closes.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include <QtCore/QString>

#include "app/core/clock.h"

namespace kestu {

class PositionSaver {
public:
    static constexpr std::int64_t kQuietMs = 1000;

    explicit PositionSaver(QString bookId);
    // Writes what is still pending.
    ~PositionSaver();
    PositionSaver(const PositionSaver&) = delete;
    PositionSaver& operator=(const PositionSaver&) = delete;

    // The newest position; written now when the last write is a second
    // old, else when that second is over.
    void save(std::int64_t offset, std::int64_t total);
    // Writes a pending position at once.
    void flush();

private:
    void write();

    QString _bookId;
    std::optional<std::pair<std::int64_t, std::int64_t>> _pending;
    std::optional<std::pair<std::int64_t, std::int64_t>> _written;
    std::optional<std::int64_t> _lastWriteMs;
    Timer _timer;
};

}  // namespace kestu
