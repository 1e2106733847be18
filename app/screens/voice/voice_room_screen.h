// The page of one voice room of a space: its title, notices, the grid of
// pictures, the people in the room and, fixed at the foot, Join or the
// controls of the live room. A picture opens in a full-screen page whose
// controls hide after a while. The page keeps no state: it rebuilds from the
// voice-room model whenever that changes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/calls/screen_awake.h"
#include "app/core/clock.h"
#include "kestu_chat.pb.h"

class QScrollArea;
class QVBoxLayout;
class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace kestu {

class CallVideoView;
class VoiceRoomModel;
struct VoiceRoomMember;

// Where the window goes full screen and back; the desktop window by default.
std::function<void(bool)>& voiceFullScreenSetter();

// Keeps the display awake while a picture is shown and, for another member's
// picture, reports the size it is drawn at in device pixels.
class VoiceDrawnAt : public QObject {
    Q_OBJECT
public:
    // `view` is watched; `halfVisible`: hold the display only while half of
    // the view is on screen (grid tiles), else whenever it is shown.
    VoiceDrawnAt(VoiceRoomModel& model, std::int64_t user, bool isMe, QWidget* view, bool halfVisible);
    ~VoiceDrawnAt() override;
    bool holding() const { return _hold.holding(); }
    std::optional<QSize> lastReport() const { return _last; }
    void evaluate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report();
    QPointer<VoiceRoomModel> _model;
    std::int64_t _user;
    bool _isMe;
    QPointer<QWidget> _view;
    const void* _key;
    bool _halfVisible;
    ScreenAwakeHold _hold;
    std::optional<QSize> _last;
    bool _queued = false;
};

class VoicePictureGrid;

class VoiceRoomScreen : public QWidget {
    Q_OBJECT
public:
    VoiceRoomScreen(Chat room, std::optional<std::int64_t> streamUserId, VoiceRoomModel& model,
                    QWidget* parent = nullptr);
    VoiceRoomScreen(Chat room, std::optional<std::int64_t> streamUserId, QWidget* parent = nullptr);
    ~VoiceRoomScreen() override;

    const Chat& room() const { return _room; }
    std::int64_t roomId() const { return static_cast<std::int64_t>(_room.id()); }
    std::optional<std::int64_t> streamUserId() const { return _streamUserId; }
    bool live() const;
    bool connecting() const;

    // For the tests: the grid (null while it shows nothing), the member rows
    // in order by user id, the foot's controls.
    VoicePictureGrid* grid() const;
    std::vector<std::int64_t> rosterIds() const;
    QWidget* memberRow(std::int64_t user) const;
    QWidget* controls() const { return _controls; }

    // Opens the full-screen page of a member.
    void openFullScreen(std::int64_t user);

private:
    void rebuild();

    VoiceRoomModel& _model;
    Chat _room;
    std::optional<std::int64_t> _streamUserId;
    QScrollArea* _scroll = nullptr;
    QWidget* _content = nullptr;
    QVBoxLayout* _column = nullptr;
    VoicePictureGrid* _grid = nullptr;
    QWidget* _controls = nullptr;
    QVBoxLayout* _foot = nullptr;
};

// The grid: tiles keyed by user id, laid out by width.
class VoicePictureGrid : public QWidget {
    Q_OBJECT
public:
    VoicePictureGrid(VoiceRoomModel& model, QWidget* parent = nullptr);
    void setFocus(std::optional<std::int64_t> focus) { _focus = focus; }
    void refresh();
    // The user ids shown, in order.
    const std::vector<std::int64_t>& shown() const { return _order; }
    QWidget* tile(std::int64_t user) const;
    int columns() const { return _columns; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void fullScreenAsked(std::int64_t user);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    VoiceRoomModel& _model;
    std::optional<std::int64_t> _focus;
    std::vector<std::int64_t> _order;
    std::map<std::int64_t, QPointer<QWidget>> _tiles;
    std::map<std::int64_t, bool> _tileHasVideo;
    int _columns = 1;
};

// The full-screen page of one member's picture.
class VoiceFullScreenPicture : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kHideMs = 2000;
    static constexpr int kFadeMs = 200;

    VoiceFullScreenPicture(VoiceRoomModel& model, std::int64_t user, QWidget* window);
    ~VoiceFullScreenPicture() override;

    std::int64_t user() const { return _user; }
    bool controlsVisible() const { return _controlsVisible; }
    bool closing() const { return _closing; }
    QWidget* controlsBar() const { return _bar; }
    CallVideoView* view() const { return _view; }
    // Closes the page (the exit button, back).
    void pop();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuild();
    void rebuildControls(const VoiceRoomMember* member);
    void poke();
    void onMouseMove(QPointF delta);
    void releasePointer(int id);
    void pressPointer(int id);
    void setControlsShown(bool shown);
    void watchInput(QWidget* widget);

    VoiceRoomModel& _model;
    std::int64_t _user;
    bool _closing = false;
    bool _controlsVisible = true;
    Timer _hideTimer;
    std::set<int> _pressed;
    CallVideoView* _view = nullptr;
    VoiceDrawnAt* _drawn = nullptr;
    QWidget* _bar = nullptr;
    QGraphicsOpacityEffect* _barOpacity = nullptr;
    QVariantAnimation* _barFade = nullptr;
    QString _barShape;
    std::optional<QPointF> _lastMouse;
    bool _attached = false;
};

}  // namespace kestu
