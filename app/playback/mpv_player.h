// The media player of the application, over libmpv: one player per opened
// file or stream, driven from the UI thread.
//
// libmpv reports from its own threads; the wakeup callback only posts a
// queued call to the UI thread, which drains every waiting event there, so
// all state below changes on the UI thread alone.
//
// A stream carries request headers (the session's bearer) only when its
// address is one of the server's own media addresses, never inside the
// address; redirects are not followed, so a header cannot travel on to
// another host. Error texts lose any address query and every header value
// before anybody sees them.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include "app/core/async.h"

struct mpv_handle;
struct mpv_render_context;
struct mpv_render_param;

namespace kestu {

// Where sound and pictures go. Tests and tools use "null" sound; the
// software renderer draws pictures without a window.
struct PlayerOutputs {
    QString audio;          // empty: the system's default output
    bool pictures = true;   // false: no video decoding at all (the video output "null")
    bool softwareDecoding = false;  // true: never the graphics card's decoder
};
// The outputs of players made from now on.
void setPlayerOutputs(PlayerOutputs outputs);
const PlayerOutputs& playerOutputs();

struct PlayerOptions {
    bool audioOnly = false;  // no video track is decoded
    bool looping = false;
    bool muted = false;
    bool silent = false;  // no sound and no picture output at all (measuring)
};

// What a player reports: position, duration, the play state and the picture.
struct PlayerValue {
    bool initialized = false;
    std::int64_t positionMs = 0;
    std::int64_t durationMs = 0;  // 0: unknown
    bool playing = false;
    bool buffering = false;
    bool looping = false;
    bool completed = false;
    double volume = 1.0;  // 0..1
    double speed = 1.0;
    QString errorDescription;  // empty: no error
    std::int64_t bufferedMs = 0;  // end of the last buffered range of a stream; 0: none known
    QSize pictureSize;         // as stored, before rotation
    int rotation = 0;          // degrees, clockwise

    bool hasError() const { return !errorDescription.isEmpty(); }
};

// Opening or running the player failed; the text is already scrubbed.
class PlayerFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The player was disposed while a caller waited for it.
class PlayerDisposed : public std::exception {
public:
    const char* what() const noexcept override { return "the player was disposed"; }
};

// The native player's own state, as the audio engine follows it.
enum class PlayerState { stopped, playing, paused };

// Removes every address query ("?…" up to the next blank) and every
// occurrence of the given header values from a text meant for a log or a
// screen.
QString scrubPlayerText(QString text, const QStringList& secrets);

class MpvPlayer : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<MpvPlayer> file(const QString& path, PlayerOptions options = {});
    // `headers` go with the requests only when `address` is one of the
    // server's own media addresses.
    static std::shared_ptr<MpvPlayer> network(const QUrl& address, std::map<QByteArray, QByteArray> headers,
                                              PlayerOptions options = {});
    ~MpvPlayer() override;

    // Mpv handles that exist in this process right now.
    static int liveHandles();

    bool isNetwork() const { return _network; }
    const PlayerValue& value() const { return _value; }
    PlayerState state() const { return _state; }
    bool isDisposed() const { return _handle == nullptr; }
    // libmpv's (negative) error code of a failed load; 0 when none.
    int loadErrorCode() const { return _loadErrorCode; }

    // Loads the source; done once it is ready to play, failed with
    // PlayerFailed (or PlayerDisposed). A second call answers the same future.
    Future<bool> initialize();
    void play();
    void pause();
    // Done when the player stands at the new spot (or at once without a file).
    Future<bool> seekTo(std::int64_t ms);
    void setVolume(double volume);
    double volume() const { return _value.volume; }
    void setSpeed(double speed);
    void setLooping(bool looping);
    // Stops playback; the file stays loaded at its start.
    void stop();
    // The position read from the player now; negative while unknown.
    std::int64_t readPositionMs() const;
    // The picture size the way it is shown (rotation applied).
    QSize uprightSize() const;

    // The renderer belongs to the view that shows the player: one at a
    // time, remade for the next view while the player plays on (its file is
    // never reopened for it).
    //
    // Draws the current picture into an image of `size` with the software
    // renderer; null when there is no picture (yet). Made on first use and
    // kept until releaseRenderer() or disposal.
    QImage renderFrame(QSize size);
    // Makes an OpenGL renderer in the caller's current context, taking the
    // place of any other; false when the player cannot draw with it.
    bool attachOpenGl(void* (*resolve)(void* context, const char* name), void* context);
    // Draws the current picture into `framebuffer` of `pixels` (the
    // OpenGL context of attachOpenGl current); false without one.
    bool renderOpenGl(int framebuffer, QSize pixels, bool flipY);
    bool drawsWithOpenGl() const { return _render && _renderOpenGl; }
    // Frees the renderer (an OpenGL one with its context current).
    void releaseRenderer();

    // Ends the player: no events, no sound, the handle gone. Waiters fail.
    void dispose();

Q_SIGNALS:
    // The value changed.
    void changed();
    // The play state changed (new, old).
    void stateChanged(kestu::PlayerState now, kestu::PlayerState before);
    // A new picture is ready for renderFrame.
    void frameReady();
    // The player was disposed, whatever state it stood in.
    void disposed();

private:
    MpvPlayer(QString source, bool network, PlayerOptions options);
    bool create(const std::map<QByteArray, QByteArray>& headers);
    void drain();
    void handleEvent(void* event);
    void refreshState();
    void fail(const QString& text);
    bool makeRenderer(mpv_render_param* params, bool openGl);
    QString scrub(const QString& text) const;

    mpv_handle* _handle = nullptr;
    mpv_render_context* _render = nullptr;
    bool _renderOpenGl = false;
    bool _pictures = false;
    // The video track switched off when a renderer was freed while the
    // file played; the next renderer switches it on again.
    std::int64_t _videoTrack = -1;
    std::shared_ptr<std::atomic<bool>> _wakePending;
    std::unique_ptr<std::function<void()>> _wake;
    QString _source;
    bool _network = false;
    PlayerOptions _options;
    QStringList _secrets;
    PlayerValue _value;
    PlayerState _state = PlayerState::stopped;
    bool _paused = true;
    bool _eof = false;
    bool _loadStarted = false;
    QString _lastError;
    int _loadErrorCode = 0;
    std::optional<Completer<bool>> _loading;
    std::vector<Completer<bool>> _seeking;
    bool _seekIssued = false;
};

// The name of the video player implementation, for logs and diagnostics.
QString videoEngineName();

}  // namespace kestu

Q_DECLARE_METATYPE(kestu::PlayerState)
