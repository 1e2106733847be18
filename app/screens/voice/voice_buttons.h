// The small voice-room pieces several screens share: the user's own compact
// button row, the watch mark beside a streaming member, the operations behind
// the camera, screen, quality and watch buttons, the voice pill among the
// shell's docks, and a member's volume menu and slider. None keeps state: each
// rebuilds from the voice-room model.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"

class QLabel;
class QSlider;

namespace kestu {

class VoiceRoomModel;

namespace VoiceIcons {
inline constexpr Icon mic{0xe029};
inline constexpr Icon micOff{0xe02b};
inline constexpr Icon videocam{0xe04b};
inline constexpr Icon videocamOff{0xe04c};
inline constexpr Icon screenShare{0xe0e2};
inline constexpr Icon stopScreenShare{0xe0e3};
inline constexpr Icon highQuality{0xe024};
inline constexpr Icon volumeUp{0xe050};
inline constexpr Icon volumeOff{0xe04f};
inline constexpr Icon headset{0xe310};
inline constexpr Icon headsetOff{0xe33a};
inline constexpr Icon callEnd{0xe0b1};
inline constexpr Icon equalizer{0xe01d};
inline constexpr Icon tune{0xe429};
inline constexpr Icon fullscreen{0xe5d0};
inline constexpr Icon fullscreenExit{0xe5d1};
inline constexpr Icon close{0xe5cd};
inline constexpr Icon playArrow{0xe037};
}  // namespace VoiceIcons

// A compact icon button in a colour of its own, with a tooltip.
class VoiceIconButton : public Pressable {
    Q_OBJECT
public:
    VoiceIconButton(Icon icon, double iconSize, QColor color, const QString& tooltip, Callback onTap,
                    QWidget* parent = nullptr);
    Icon icon() const { return _icon; }
    QColor color() const { return _color; }
    void setLook(Icon icon, QColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon _icon;
    double _iconSize;
    QColor _color;
};

// The user's own row of compact buttons: camera, screen, quality, screen
// sound, deafen, leave (by object name), as the model allows.
class MyVoiceRowButtons : public QWidget {
    Q_OBJECT
public:
    MyVoiceRowButtons(VoiceRoomModel& model, double iconSize, QWidget* parent = nullptr);
    QStringList shown() const;
    VoiceIconButton* button(const QString& name) const;

private:
    void rebuild();
    VoiceRoomModel& _model;
    double _iconSize;
    QString _look;  // what the buttons show, as one text
    bool _built = false;
};

// The screen-share mark beside a sharing member; with an action a button
// that watches the stream.
class VoiceWatchButton : public QWidget {
    Q_OBJECT
public:
    explicit VoiceWatchButton(std::function<void()> action, QWidget* parent = nullptr);
    bool hasAction() const { return _hasAction; }

private:
    bool _hasAction;
};

// The own camera: off, or on once the load guard lets it start.
QCoro::Task<void> toggleCamera(QPointer<QWidget> context, VoiceRoomModel& model);
// The own screen share: off, or a source is picked, then the guard asked.
QCoro::Task<void> toggleScreenShare(QPointer<QWidget> context, VoiceRoomModel& model);
// Whether the server's load guard lets a new stream start; a refusal toasts
// `refusal`.
QCoro::Task<bool> voiceMayStream(VoiceRoomModel& model, QString refusal, bool screen);
QCoro::Task<void> chooseVoiceScreenQuality(QPointer<QWidget> context, VoiceRoomModel& model);
// Asks to watch a member's screen share; a refusal toasts while the context lives.
QCoro::Task<void> watchVoiceStream(QPointer<QWidget> context, VoiceRoomModel& model, std::int64_t user);

// The voice pill of the shell's docks; it takes no space unless the model is
// joining or joined.
class VoiceDock : public QWidget {
    Q_OBJECT
public:
    VoiceDock(VoiceRoomModel& model, bool compact, bool labelWhenCompact, std::function<void()> onTap,
              QWidget* parent = nullptr);
    // The label shown, none without one (for the tests).
    std::optional<QString> label() const;
    std::optional<int> count() const;
    QWidget* dock() const { return _dock; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    VoiceRoomModel& _model;
    bool _compact;
    bool _labelWhenCompact;
    std::function<void()> _onTap;
    QWidget* _dock = nullptr;
    std::optional<int> _count;
};

// A member's volume: a toggle, a 0–200 % slider in 5 % steps and the value.
class VoiceVolumeSlider : public QWidget {
    Q_OBJECT
public:
    VoiceVolumeSlider(VoiceRoomModel& model, std::int64_t user, bool stream, bool onDark, QWidget* parent = nullptr);
    double value() const;
    QSlider* slider() const { return _slider; }
    VoiceIconButton* toggle() const { return _toggle; }
    QString percentText() const;
    // Sets a value as the slider or the toggle does.
    void set(double value);

private:
    void refresh();
    VoiceRoomModel& _model;
    std::int64_t _user;
    bool _stream;
    bool _onDark;
    VoiceIconButton* _toggle = nullptr;
    QSlider* _slider = nullptr;
    QLabel* _percent = nullptr;
};

// The volume menu of a member at a window position; completes when it closes.
QCoro::Task<void> showVoiceVolume(QPointer<QWidget> context, VoiceRoomModel& model, std::int64_t user,
                                  QPointF windowPos);

}  // namespace kestu
