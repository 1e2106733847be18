// What the studio page shows and lets the user do: the stage chosen for the
// mode and state, the bottom bar, which controls are enabled, the swipe
// between modes, and the camera stage itself (the live preview on the zoom
// layer, the recording line and time, the countdown and the capture
// controls with the shutter that turns from a circle into a square).
#pragma once

#include <optional>

#include <QtCore/QString>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"
#include "app/studio/studio_state.h"
#include "app/widgets/drag_velocity.h"
#include "app/widgets/pressable.h"

namespace kestu {

class CameraZoom;
class IconButton;
class RecentStrip;
class StudioCamera;
class TextButton;

enum class StudioStageKind { progress, rec, post, textCard, articleEmpty, article, camera, story };
enum class StudioBottomBar { none, cardColours, modes, controls };

struct StudioStageInputs {
    StudioMode mode = StudioMode::post;
    bool restoring = false;
    bool recWork = false;  // a rec video or a montage
    bool postShown = false;
    bool textCard = false;
    bool hasTarget = false;
    bool storyMedia = false;
    bool editing = false;
};

// The first rule that applies.
StudioStageKind studioStageFor(const StudioStageInputs& in);
StudioBottomBar studioBottomBarFor(const StudioStageInputs& in);

struct StudioActivity {
    bool busy = false;
    bool restoring = false;
    bool editing = false;
    bool draftEmpty = true;
    bool recording = false;
    bool captureBusy = false;
    int countdown = 0;
    int pauseDepth = 0;
};

struct StudioEnabled {
    bool close = false;
    bool storyNext = false;
    bool postNext = false;
    bool target = false;
    bool textPost = false;
    bool gallery = false;
    bool timer = false;
    bool lens = false;
    bool modes = false;  // the mode tabs, the capture tabs and the swipe
    bool operator==(const StudioEnabled&) const = default;
};

StudioEnabled studioEnabled(const StudioActivity& now);

// Where a fling of `velocity` pixels a second leads from `mode`; none when it
// is too slow or the stage does not swipe.
std::optional<StudioMode> studioSwipeTarget(StudioMode mode, double velocity, bool storyMedia, bool postShown);
constexpr double kStudioSwipeSpeed = 250;

// "● 1:05".
QString studioRecordingTime(int seconds);

// The shutter: a 76 px ring around a 58 px circle that becomes a 30 px
// square with 10 px corners while recording, in 150 ms; red for videos.
class StudioShutter : public Pressable {
public:
    static constexpr int kSize = 76;
    static constexpr int kMorphMs = 150;

    explicit StudioShutter(QWidget* parent);
    void setRecording(bool recording);
    void setRed(bool red);
    // 0: the circle, 1: the square.
    double morph() const { return _morph; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation _animation;
    double _morph = 0;
    bool _recording = false;
    bool _red = false;
};

// Mouse drags and sideways touchpad scrolls over `target` end as a fling
// with the drag's own horizontal speed.
class StudioSwipeDetector : public QObject {
public:
    StudioSwipeDetector(QWidget* target, std::function<void(double velocity)> onFling);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(double)> _onFling;
    DragVelocity _velocity;
    bool _dragging = false;
    bool _scrolling = false;
    double _scrolled = 0;
    // Scrolls without phases end after this pause.
    static constexpr int kScrollPauseMs = 120;
    Timer _scrollEnd;
};

// The camera stages of the post, story and rec modes.
class StudioCameraStage : public QWidget {
    Q_OBJECT
public:
    static constexpr double kBadgeTop = 70;
    static constexpr int kCountdownPt = 160;

    struct Actions {
        std::function<void()> gallery;
        std::function<void()> sound;
        std::function<void(bool video)> captureTab;
        std::function<void(const QString&)> recent;
        std::function<void(double velocity)> swipe;
    };

    StudioCameraStage(StudioCamera* camera, Actions actions, QWidget* parent);

    // Follows the camera's values and the mode; the page calls it after
    // every state update.
    void refresh(StudioMode mode, const StudioEnabled& enabled);

    CameraZoom* zoom() const { return _zoom; }
    StudioShutter* shutter() const { return _shutter; }
    IconButton* galleryButton() const { return _gallery; }
    Pressable* timerButton() const { return _timer; }
    IconButton* lensButton() const { return _lens; }
    TextButton* soundButton() const { return _sound; }
    TextButton* photoTab() const { return _photo; }
    TextButton* videoTab() const { return _video; }
    RecentStrip* recentStrip() const { return _recent; }
    // The recording time as shown, empty when not recording.
    QString recordingText() const;
    // How much of the recording line is filled, 0..1.
    double recordingShare() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place();
    void retranslate();

    StudioCamera* _camera;
    Actions _actions;
    StudioMode _mode = StudioMode::post;
    CameraZoom* _zoom = nullptr;
    RecentStrip* _recent = nullptr;
    TextButton* _photo = nullptr;
    TextButton* _video = nullptr;
    TextButton* _sound = nullptr;
    IconButton* _gallery = nullptr;
    Pressable* _timer = nullptr;
    StudioShutter* _shutter = nullptr;
    IconButton* _lens = nullptr;
    QWidget* _countdown = nullptr;
};

}  // namespace kestu
