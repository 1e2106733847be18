// The one frame source of decorative animation: every running animated
// element (avatar frames, styled names, page decorations, particles, bubble
// effects) ticks on it, so a screen full of them wakes the event loop once
// per frame and repaints once for all of them.
#pragma once

#include <cstdint>

#include <QtCore/QObject>

namespace kestu {

// Ticks every `frameMs` on the application clock while anyone listens, and
// not at all otherwise.
class DecorFrames : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t frameMs = 33;

    void join();
    void leave();
    int listeners() const { return _listeners; }

Q_SIGNALS:
    void frame(std::int64_t nowMs);

private:
    int _listeners = 0;
    struct Ticker;
    Ticker* _ticker = nullptr;
};

DecorFrames& decorFrames();

}  // namespace kestu
