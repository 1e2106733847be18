// Audio attachments where they appear: `AudioBubble` draws a voice message
// (a play button, "Voice message" and its time) or a music track (a round
// cover, title, artist, time and the library button); `AudioScrubber` turns
// taps and sideways drags on a voice message into play, pause and seeks;
// `AudioProgressFill` paints the played part as a translucent fill that moves
// smoothly between the player's position reports.
//
// All three talk only to the now-playing controller; none keeps playback
// state of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include "app/media_views/attachment_view.h"
#include "app/playback/now_playing.h"

namespace kestu {

class CachedImage;

// "m:ss", minutes not limited to 59.
QString audioClock(std::int64_t ms);
// The bubble's time line: the error when there is one; else the position
// alone when the length is unknown; else "position / length" once playing
// has moved, else the length.
QString audioTimeText(std::int64_t lengthMs, std::int64_t positionMs, const std::optional<QString>& error);

// A drag's fraction: the pointer's x over the width, held to 0..1 (0 when the
// width is 0).
double audioScrubFraction(double x, double width);

// Taps and drags on a voice message.
class AudioScrubber {
public:
    explicit AudioScrubber(Attachment attachment, NowPlayingController* controller = nullptr);

    // Plays the item, or pauses and resumes it when it is current.
    static QCoro::Task<void> playOrToggle(PlayingItem item, NowPlayingController& controller);

    void tap();
    void dragTo(double x, double width);  // start and update
    void dragEnd();
    void dragCancel();

private:
    NowPlayingController& controller() const;

    PlayingItem _item;
    NowPlayingController* _controller;
};

// The fill's value: how much is filled and how strongly it shows.
struct AudioFillValue {
    double fraction = 0;
    double opacity = 0;
    bool operator==(const AudioFillValue&) const = default;
};

class AudioProgressFill : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t flashUs = 300'000;
    static constexpr std::int64_t aheadUs = 300'000;
    static constexpr std::int64_t frameMs = 16;

    explicit AudioProgressFill(Attachment attachment, NowPlayingController* controller = nullptr,
                               QObject* parent = nullptr);
    ~AudioProgressFill() override;

    // Another message in the same place: everything starts over.
    void setAttachment(Attachment attachment);

    const ValueNotifier<AudioFillValue>& value() const { return _value; }
    bool ticking() const { return _ticker.isActive(); }
    double shown() const { return _shown; }

    // One display frame `dtUs` after the previous one.
    void frame(std::int64_t dtUs);

private:
    void onChange();
    std::int64_t lengthUs() const;
    double reported() const;
    void startTicker();
    void publish(AudioFillValue value) { _value.setValue(value); }

    Attachment _attachment;
    PlayingItem _item;
    NowPlayingController* _controller;
    double _shown = 0;
    ValueNotifier<AudioFillValue> _value;
    Timer _ticker;
    std::int64_t _lastMs = 0;
    bool _wasCurrent = false;
    bool _wasActive = false;
    bool _wasScrubbing = false;
    bool _wasSeeking = false;
    std::optional<std::int64_t> _flash;
};

// One audio attachment as a painted piece of the attachment view.
// Whether a bubble on the user's own message draws in white (true) or in the
// skin's text colours: white only over a dark own bubble.
bool audioInkOnAccent(bool ownBubble, const KestuSkin& skin);

class AudioBubble : public AttachmentPiece {
    Q_OBJECT
public:
    static constexpr double voiceMinWidth = 168;
    static constexpr double trackWidth = 250;

    explicit AudioBubble(const AttachmentViewArgs& args, NowPlayingController* controller = nullptr,
                         QObject* parent = nullptr);
    ~AudioBubble() override;

    // A track has a title, or a file name that does not begin with "voice_".
    static bool isTrack(const Attachment& attachment);

    QSizeF size(double maxWidth, QSizeF window) const override;
    void paint(QPainter& painter, const QRectF& box, const KestuSkin& skin) const override;
    bool tap(QPointF local, QSizeF box, QWidget* host) override;
    bool handAt(QPointF local, QSizeF box) const override;
    void setOnScreen(bool onScreen) override;

    // A sideways drag over the bubble (voice messages).
    bool dragsAt(QPointF local, QSizeF box) const override;
    void dragTo(QPointF local, QSizeF box) override;
    void dragEnd() override;
    void dragCancel() override;

    const PlayingItem& item() const { return _item; }
    bool track() const { return _track; }
    AudioProgressFill* fill() const { return _fill; }
    // How often the controller's changes made this bubble paint again.
    int refreshes() const { return _refreshes; }

    // What the bubble shows now.
    bool playing() const;
    bool loadingNow() const;
    std::optional<QString> errorText() const;
    std::int64_t lengthMs() const;
    std::int64_t positionMs() const;
    QString timeText() const;

private:
    bool active() const;
    void onControllerChange();
    void followLoading();
    QRectF libraryButton(QSizeF box) const;
    QCoro::Task<void> fetchAhead();
    QCoro::Task<void> toggleLibrary(QPointer<QWidget> host);

    AttachmentViewArgs _args;
    NowPlayingController* _controller;
    PlayingItem _item;
    bool _track = false;
    bool _wasActive = false;
    bool _fetched = false;
    std::optional<Completer<bool>> _fetchCancel;
    int _fetchSerial = 0;
    bool _libraryBusy = false;
    AudioScrubber _scrubber;
    AudioProgressFill* _fill = nullptr;
    std::unique_ptr<CachedImage> _cover;
    int _refreshes = 0;
    Timer _ring;  // turns the loading ring: nothing else paints while the item loads
};

// Registers the audio bubble with the attachment view.
void installAudioBubbles();

}  // namespace kestu
