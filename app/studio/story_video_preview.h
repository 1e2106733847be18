// A story video on the story stage: looping, never past the story's 60 s,
// paused by a tap and whenever the program leaves the foreground (and only
// resumed then when it was playing).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QtCore/QObject>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/playback/mpv_player.h"
#include "app/studio/story_edits.h"
#include "app/widgets/icons.h"

namespace kestu {

class StudioLifecycle;
class VideoSurface;

inline constexpr std::int64_t kStoryVideoLimitMs = 60'000;
// The marks of the story stage: media that cannot be shown, and a paused video.
inline constexpr Icon kStoryBrokenImage{0xe3ad};
inline constexpr Icon kStoryPlayCircle{0xe039};

// What the studio's previews (the story video, the montage) need of a player.
class StoryLoopPlayer : public QObject {
    Q_OBJECT
public:
    virtual QCoro::Task<void> initialize() = 0;
    virtual void setLooping(bool looping) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Pitch-corrected by the player.
    virtual void setSpeed(double speed) = 0;
    virtual void setVolume(double volume) = 0;
    virtual QCoro::Task<void> seekTo(std::int64_t ms) = 0;
    virtual PlayerValue value() const = 0;

signals:
    void changed();
};

// The rules of the preview, apart from its drawing.
class StoryVideoLoop : public QObject {
    Q_OBJECT
public:
    StoryVideoLoop(std::shared_ptr<StoryLoopPlayer> player, bool foreground, QObject* parent = nullptr);

    bool ready() const { return _ready; }
    bool failed() const { return _failed; }
    bool playing() const { return _player->value().playing; }
    // The played part of the first 60 s (or of a shorter video).
    double fraction() const;
    const std::shared_ptr<StoryLoopPlayer>& player() const { return _player; }

    void setForeground(bool foreground);
    void tap();

signals:
    void changed();

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _limitPlayback();

    std::shared_ptr<StoryLoopPlayer> _player;
    bool _foreground;
    bool _ready = false;
    bool _failed = false;
    bool _seeking = false;
    bool _resumeWanted = false;
};

// The loop's player over libmpv.
std::shared_ptr<StoryLoopPlayer> mpvStoryLoopPlayer(std::shared_ptr<MpvPlayer> player);

class StoryVideoPreview : public QWidget {
    Q_OBJECT
public:
    explicit StoryVideoPreview(QString file, QWidget* parent = nullptr);
    // The picture from `mpv`, the loop's rules over `loopPlayer` (none: over
    // `mpv` itself).
    StoryVideoPreview(std::shared_ptr<MpvPlayer> mpv, std::shared_ptr<StoryLoopPlayer> loopPlayer,
                      QWidget* parent = nullptr);
    ~StoryVideoPreview() override;

    StoryVideoLoop* loop() const { return _loop; }
    // The colour effect on every frame shown.
    void setEffect(StoryEffect effect);
    StoryEffect effect() const { return _effect; }
    VideoSurface* surface() const { return _surface; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _layout();
    void _paintMarks(QPainter& painter, const QRectF& box) const;

    std::shared_ptr<MpvPlayer> _mpv;
    StoryVideoLoop* _loop = nullptr;
    VideoSurface* _surface = nullptr;
    StudioLifecycle* _lifecycle = nullptr;
    StoryEffect _effect = StoryEffect::original;
};

}  // namespace kestu
