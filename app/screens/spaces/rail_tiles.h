// The two ways the community rail draws one room: a named row while the rail
// is open, a round tile with the name under it while it is folded. Both are
// refreshed in place with fresh values on every change of the rail, so their
// own animations carry over.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QPoint>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "app/screens/voice/voice_room_model.h"
#include "app/widgets/pressable.h"
#include "kestu_chat.pb.h"

class QLabel;
class QVBoxLayout;
class QVariantAnimation;

namespace kestu {

class VoiceWatchButton;

// What one room of the rail shows and does.
struct RailRoomValues {
    Chat room;
    bool selected = false;
    int unread = 0;
    int mentions = 0;
    // Who is in the room's voice channel; empty for text rooms.
    std::vector<VoiceRoomParticipantView> participants;
    // The user's own voice connection is joining or joined, to this room.
    bool inVoice = false;
    // The signed-in user, whose own share is nothing to watch.
    std::int64_t me = 0;
    // `at`: where the pointer let go, in global coordinates; none for a tap
    // from the keyboard.
    std::function<void(std::optional<QPoint> at)> onTap;
    std::function<void()> onLongPress;
    std::function<void(std::int64_t userId)> onWatch;
};

// The badge of a room: none unless unread is above 0; "@" when mentions is at
// least 1, else the count ("99+" from 100 on).
struct RailBadge {
    QString text;
    bool mention = false;
};
std::optional<RailBadge> railBadge(int unread, int mentions);

// The expanded form: icon, title and badge on one line, then one line per
// voice participant.
class RailRow : public QWidget {
    Q_OBJECT
public:
    explicit RailRow(RailRoomValues values, QWidget* parent = nullptr);
    void setValues(RailRoomValues values);
    const RailRoomValues& values() const { return _values; }

    bool highlighted() const { return _values.selected || _values.inVoice; }
    std::optional<RailBadge> badge() const { return railBadge(_values.unread, _values.mentions); }
    // The pressable line of the room (tap and long press).
    Pressable* head() const { return _head; }
    // The watch buttons, one per sharing participant, in order.
    std::vector<VoiceWatchButton*> watchButtons() const;

private:
    // `keepSame`: lines whose person looks the same are kept.
    void rebuildParticipants(bool keepSame);

    RailRoomValues _values;
    Pressable* _head = nullptr;
    QWidget* _people = nullptr;
    QVBoxLayout* _peopleLayout = nullptr;
    std::vector<QWidget*> _lines;                       // one per participant, in order
    std::vector<VoiceRoomParticipantView> _linePeople;  // what they show
    bool _built = false;
};

// The collapsed form: a 46 × 46 round (or, highlighted, rounded square) tile
// with the room's icon or up to two participants, the title under it and a
// watch button for the first other member who shares a screen.
class RailTile : public QWidget {
    Q_OBJECT
public:
    explicit RailTile(RailRoomValues values, QWidget* parent = nullptr);
    ~RailTile() override;
    void setValues(RailRoomValues values);
    const RailRoomValues& values() const { return _values; }

    bool highlighted() const { return _values.selected || _values.inVoice; }
    std::optional<RailBadge> badge() const { return railBadge(_values.unread, _values.mentions); }
    Pressable* face() const { return _face; }
    // The member the watch button is for; none without one.
    std::optional<std::int64_t> watchTarget() const;
    VoiceWatchButton* watchButton() const { return _watch; }
    // How far the face has moved to its highlighted look (0..1), as painted.
    double shapeProgress() const { return _shape; }

    // Length of the shape and colour change (150 ms); tests pass 0.
    static void setShapeDuration(int ms);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class RailTileFace;
    void refresh();
    void placeBadge();
    void placeAvatars();
    QColor faceColor() const;

    RailRoomValues _values;
    Pressable* _face = nullptr;
    QLabel* _title = nullptr;
    VoiceWatchButton* _watch = nullptr;
    QWidget* _watchSlot = nullptr;
    QWidget* _badgeMark = nullptr;
    std::vector<QWidget*> _avatars;
    std::vector<VoiceRoomParticipantView> _shownPeople;
    double _shape = 0;
    QColor _color;
    QColor _colorFrom;
    double _shapeFrom = 0;
    QVariantAnimation* _animation = nullptr;
};

}  // namespace kestu
