// The one frame source of decorative animation: every running animated
// element (avatar frames, styled names, page decorations, particles, bubble
// effects) ticks on it, so a screen full of them wakes the event loop once
// per frame and repaints once for all of them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <QtCore/QObject>

namespace kestu {

// Ticks every `frameMs` on the application clock while anyone listens, and
// not at all otherwise. A listener whose drawing moves slowly joins with a
// stride: it is due only every `stride` frames, and while only slow
// listeners are left the source wakes only when one of them is due. Strides
// are powers of two, so a slow listener always falls due together with the
// faster ones and they repaint in one pass.
class DecorFrames : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t frameMs = 33;
    static constexpr int maxStride = 8;

    // The stride for a drawing that takes `visibleMs` to change visibly
    // (about half a pixel): as many frames as fit in that time, rounded
    // down to a power of two, from 1 to maxStride.
    static int strideFor(double visibleMs);

    // A clock of the program's own, told of every frame sent, in the order
    // they began to hear, ahead of those of `frame`: a call, not a signal
    // through the connection list. One that stops hearing during a frame
    // is not told any more; one that begins is told from the next frame.
    class Hearer {
    public:
        virtual void hear(std::int64_t nowMs) = 0;

    protected:
        ~Hearer() = default;
    };
    void hearFrames(Hearer* hearer);
    void stopHearing(Hearer* hearer);

    void join(int stride = 1);
    void leave(int stride = 1);
    int listeners() const { return _listeners; }
    // Whether a listener of `stride` is due at the frame being sent.
    bool due(int stride) const { return _index % stride == 0; }
    // The source's wake-up period now, in frames.
    int step() const { return _step; }

Q_SIGNALS:
    void frame(std::int64_t nowMs);
    // Right after every listener heard `frame`: a view whose spots several
    // clocks move repaints them all here, in the frame's own turn. The spots
    // drawn straight into a window's picture meanwhile are shown after the
    // last listener (FrameShowing).
    void framed();

private:
    static int slot(int stride);
    void plan();
    void send();

    int _listeners = 0;
    std::array<int, 4> _byStride{};
    int _step = 0;
    std::int64_t _index = 0;
    std::vector<Hearer*> _hearers;
    // Set while the hearers are told: a hearer gone meanwhile leaves a hole,
    // closed when the frame is sent.
    int _telling = 0;
    bool _holes = false;
    struct Ticker;
    Ticker* _ticker = nullptr;
};

DecorFrames& decorFrames();

}  // namespace kestu
