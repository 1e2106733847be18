/*
 * Limits how often a reading position is written: save() writes at once if kQuietMs has passed
 * since the last write, otherwise a timer writes the newest position later. flush() and the
 * destructor write what still waits.
 */
#include "app/apps/reader/position_saver.h"

#include "app/apps/reader/library.h"
#include "app/core/async.h"

namespace kestu {

PositionSaver::PositionSaver(QString bookId)
    : _bookId(std::move(bookId))
{
}

PositionSaver::~PositionSaver() { flush(); }

void PositionSaver::save(std::int64_t offset, std::int64_t total)
{
    _pending = {offset, total};
    if (_pending == _written) {
        // Back at the position last written, nothing needs saving; a timer still running then
        // finds write() with nothing pending.
        _pending.reset();
        return;
    }
    const std::int64_t now = clock().nowMs();
    if (!_lastWriteMs || now - *_lastWriteMs >= kQuietMs) {
        write();
        return;
    }
    if (!_timer.isActive())
        _timer.start(kQuietMs - (now - *_lastWriteMs), [this] { write(); });
}

void PositionSaver::flush()
{
    _timer.stop();
    if (_pending)
        write();
}

void PositionSaver::write()
{
    if (!_pending)
        return;
    const auto [offset, total] = *_pending;
    _written = _pending;
    _pending.reset();
    _lastWriteMs = clock().nowMs();
    runLogged(Library::saveProgress(_bookId, offset, total), QStringLiteral("reader: saving the position"));
}

}  // namespace kestu
