// The record button of the composer's send slot and the recording indicator
// laid over the input capsule while a voice note is recorded. Holding the
// button records; releasing sends; sliding up locks, sliding left cancels; a
// tap starts a locked recording. Both only read the chat controller's
// recording state and call its actions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"

class QHBoxLayout;
class QLabel;
class QVariantAnimation;

namespace kestu {

class ChatController;
class Pressable;

// What the button shows and what a tap does, first that applies.
enum class RecordIcon { hourglass, send, pause, stop, mic };
RecordIcon recordIconFor(const ChatController& chat);

// The round face: paints the circle and reads the pointer.
class RecordButtonFace : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 46;
    static constexpr std::int64_t kHoldMs = 100;
    static constexpr std::int64_t kLongPressMs = 500;
    static constexpr double kLockDy = -55;
    static constexpr double kCancelDx = -120;
    static constexpr double kReleaseHint = -25;

    RecordButtonFace(ChatController& chat, QWidget* parent = nullptr);
    ~RecordButtonFace() override;

    RecordIcon icon() const { return _icon; }
    // Red: recording and not paused.
    bool live() const { return _live; }
    // 0: the idle fill, 1: the live red (animated over 150 ms).
    double liveMix() const { return _mix; }
    // The glow around the circle: the accent glow while idle, red while live,
    // running between the two with the fill.
    QList<BoxShadow> glow() const;
    // Called whenever the fill (and so the glow) changes.
    void setOnLookChanged(std::function<void()> changed) { _lookChanged = std::move(changed); }
    QSize sizeHint() const override { return {kSize, kSize}; }

    // Length of the fill change (150 ms); tests pass 0.
    static void setFillDuration(int ms);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void tap();
    void holdStarted();
    void longPressed();
    void pointerLost();
    void resetPress();

    QPointer<ChatController> _chat;
    RecordIcon _icon = RecordIcon::mic;
    bool _live = false;
    double _mix = 0;
    std::function<void()> _lookChanged;
    QVariantAnimation* _fill = nullptr;
    bool _down = false;
    bool _pressLocked = false;
    bool _holdActive = false;
    bool _longFired = false;
    QPointF _pressGlobal;
    Timer _holdTimer;
    Timer _longTimer;
};

// The slot's widget: the face in the shared press look.
// The face in the shared press look, with its glow around it.
class RecordButton : public PressLook {
    Q_OBJECT
public:
    RecordButton(ChatController& chat, QWidget* parent = nullptr);
    RecordButtonFace* face() const { return _face; }

private:
    RecordButtonFace* _face;
};

// The red dot whose opacity runs 0.35 → 1.0 → 0.35, 800 ms each way, while
// it is shown.
class PulsingDot : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kHalfMs = 800;
    explicit PulsingDot(QWidget* parent = nullptr);
    static double opacityAt(std::int64_t elapsedMs);
    double opacity() const;
    // When its pulse began; a dot made in its place goes on from there.
    std::int64_t started() const { return _started; }
    void continueFrom(std::int64_t startedMs) { _started = startedMs; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::int64_t _started = 0;
    Timer _frames;
};

// The row across the input capsule while recording: held (time, hint) or
// locked (discard, time, "Locked" or "Resume").
class RecordingIndicator : public QWidget {
    Q_OBJECT
public:
    explicit RecordingIndicator(ChatController& chat, QWidget* parent = nullptr);

    bool lockedForm() const { return _locked; }
    QString timeText() const;
    // The hint of the held form: "cancel", "Release to cancel" or "Release to lock".
    QString hintText() const { return _hint; }
    QString lockedText() const { return _lockedText; }
    Pressable* discardButton() const { return _discard; }
    Pressable* resumeButton() const { return _resume; }
    PulsingDot* dot() const { return _dot; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void tick();

    QPointer<ChatController> _chat;
    QHBoxLayout* _row;
    QLabel* _time = nullptr;
    PulsingDot* _dot = nullptr;
    Pressable* _discard = nullptr;
    Pressable* _resume = nullptr;
    bool _built = false;
    // A row made again for a new language or skin: its dot pulses on from here.
    std::optional<std::int64_t> _pulseFrom;
    bool _locked = false;
    bool _paused = false;
    QString _hint;
    QString _lockedText;
};

}  // namespace kestu
