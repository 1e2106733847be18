// The pieces a space's room list is drawn with: the tile of one room (and of
// the "add" entries), the ring around a voice participant that lights while
// they speak, the kind chip of the add-room sheet, and renaming a room.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/screens/voice/voice_room_model.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "kestu_space.pb.h"

class QLabel;

namespace kestu {

class UnreadBadge;

namespace RoomIcons {
inline constexpr Icon hash{0xe9ef};
inline constexpr Icon speaker{0xe050};
inline constexpr Icon playlistAdd{0xe03b};
inline constexpr Icon lockOutline{0xe899};
inline constexpr Icon moreVert{0xe5d4};
inline constexpr Icon expandMore{0xe5cf};
inline constexpr Icon arrowUpward = Icons::arrowUpward;
inline constexpr Icon equalizer{0xe01d};
}  // namespace RoomIcons

// The name a room is shown by: its title, else "@" and its handle.
QString roomDisplayName(const Chat& room);

// A circular 2 px border around an avatar. Live, it follows who speaks in the
// voice room and takes the success colour while its user does; otherwise it
// stays transparent but keeps its size, so avatars line up either way.
class SpeakingRing : public QWidget {
    Q_OBJECT
public:
    SpeakingRing(std::int64_t userId, bool live, QWidget* avatar, VoiceRoomModel* model, QWidget* parent = nullptr);
    bool isLit() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    std::int64_t _userId;
    bool _live;
    bool _lit = false;  // as last painted
    QPointer<VoiceRoomModel> _model;
};

// The kind chip: an icon over a label in a box; without a tap it does nothing.
class KindChip : public Pressable {
    Q_OBJECT
public:
    KindChip(Icon icon, const QString& label, bool selected, Callback onTap, QWidget* parent = nullptr);
    bool isSelected() const { return _selected; }
    QString label() const { return _label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon _icon;
    QString _label;
    bool _selected;
};

struct RoomTileInputs {
    Chat room;
    Icon icon;
    std::optional<RoomCounts> counts;
    std::function<void()> onTap;
    std::function<void()> onJoin;        // a join button only when given
    std::function<void()> onOpen;        // an open button only when given
    std::function<void(QPoint)> onMenu;  // called with the global point under the menu button
    std::vector<VoiceRoomParticipantView> participants;
    std::function<void(std::int64_t)> onWatch;
};

// One room on one line (icon, name, badges, participant count, lock, actions)
// and, for a voice room, one indented line per participant.
class RoomTile : public Pressable {
    Q_OBJECT
public:
    // `model` gives the live state of the user's own voice connection; none
    // in places without voice.
    RoomTile(RoomTileInputs inputs, VoiceRoomModel* model, QWidget* parent = nullptr);

    const Chat& room() const { return _inputs.room; }
    UnreadBadge* mentionBadge() const { return _mentionBadge; }
    UnreadBadge* plainBadge() const { return _plainBadge; }
    bool hasLock() const { return _lock != nullptr; }
    QWidget* joinButton() const { return _join; }
    QWidget* openButton() const { return _open; }
    QWidget* menuButton() const { return _menu; }
    QLabel* nameLabel() const { return _name; }
    // One widget per participant line, in order (object name "participant <id>").
    const std::vector<QWidget*>& participantRows() const { return _rows; }
    // Where the pointer let go, while the tap it made runs; none for a tap
    // from the keyboard.
    std::optional<QPoint> tapPoint() const { return _tapPoint; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* participantRow(const VoiceRoomParticipantView& participant, bool live);

    RoomTileInputs _inputs;
    QPointer<VoiceRoomModel> _model;
    QLabel* _name = nullptr;
    UnreadBadge* _mentionBadge = nullptr;
    UnreadBadge* _plainBadge = nullptr;
    QWidget* _lock = nullptr;
    QWidget* _join = nullptr;
    QWidget* _open = nullptr;
    QWidget* _menu = nullptr;
    std::vector<QWidget*> _rows;
    std::optional<QPoint> _tapPoint;
};

// Asks for a new name of `room` and saves it. Completes with the new name, or
// none when the dialog was dismissed or the server refused (shown as a toast).
QCoro::Task<std::optional<QString>> showRenameRoomDialog(QWidget* context, Chat room);

}  // namespace kestu
