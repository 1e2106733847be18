// The strip of a space's rooms beside an open room: the user hops between
// rooms and voice rooms without going back to the space's home. It is open
// (named rows) or folded (round tiles); the choice is one flag for the whole
// process. It keeps itself current like the room list and shares the
// remembered spaces with it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "app/screens/space_layer.h"
#include "app/screens/spaces/space_loads.h"
#include "app/screens/spaces/voice_tap_guard.h"
#include "kestu_chat.pb.h"

class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace kestu {

class SpaceResponse;
class RoomCounts;
class RailRow;
class RailTile;
class VoiceRoomModel;
struct RailRoomValues;

// The rooms in the rail's order; an empty entry is a divider between groups.
// Rooms without a known section come first, then each section's rooms by the
// sections' positions; text rooms before voice rooms in each group.
std::vector<std::optional<Chat>> railOrder(const SpaceResponse& response);

struct CommunityRailInputs {
    std::uint64_t spaceId = 0;
    std::uint64_t roomId = 0;
    std::function<void(const Chat&, std::uint64_t lastRead)> onOpenRoom;
    std::function<void(const Chat&)> onJoinVoiceRoom;
    std::function<void(const Chat&)> onOpenVoiceRoom;
    std::function<void(const Chat&, std::int64_t userId)> onWatchStream;
};

class CommunityRail : public QWidget {
    Q_OBJECT
public:
    explicit CommunityRail(CommunityRailInputs inputs, QWidget* parent = nullptr);
    ~CommunityRail() override;

    // The room open beside the rail changed: the space is loaded again.
    void setRoomId(std::uint64_t roomId);
    std::uint64_t roomId() const { return _inputs.roomId; }
    std::uint64_t spaceId() const { return _inputs.spaceId; }

    bool loading() const { return _loads.running(); }
    // What is shown; none until the space is known.
    const SpaceResponse* kept() const { return _kept.get(); }
    // The drawn entries, in order (open: rows; folded: tiles).
    std::vector<RailRow*> rows() const;
    std::vector<RailTile*> tiles() const;
    int dividerCount() const;
    QWidget* toggleButton() const { return _toggle; }
    // The painted width of the rail's box (it moves toward communityRailWidth).
    int boxWidth() const;

    QSize sizeHint() const override;

    // Length of the width change (220 ms); tests pass 0.
    static void setWidthDuration(int ms);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class RailBox;
    QCoro::Task<void> load();
    void startLoad();
    // `voiceOnly`: only the voice model changed.
    void rebuild(bool voiceOnly = false);
    void keep(SpaceResponse response);
    void animateWidth();
    void placeBox();
    bool holdsRoom(std::uint64_t chatId) const;
    // Whether the voice model shows `room` as `shown` has it.
    bool voiceAsShown(const Chat& room, const RailRoomValues& shown) const;
    // The counts of each room of the kept view, looked up once per drawing.
    std::unordered_map<std::uint64_t, const RoomCounts*> countsByRoom() const;
    RailRoomValues valuesFor(const Chat& room,
                             const std::unordered_map<std::uint64_t, const RoomCounts*>& counted) const;

    CommunityRailInputs _inputs;
    std::unique_ptr<SpaceResponse> _kept;
    std::vector<std::optional<Chat>> _entries;  // railOrder of the kept view
    QPointer<VoiceRoomModel> _voice;
    // Shared with the voice rooms' taps, which outlive a drawing of the rail.
    std::shared_ptr<VoiceTapGuard> _voiceTaps = std::make_shared<VoiceTapGuard>();
    Subscription _messages, _receipts;
    SpaceStandingWatch _standing;
    QMetaObject::Connection _socket;
    SpaceLoadQueue _loads;

    QWidget* _box = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    QWidget* _toggle = nullptr;
    QWidget* _fade = nullptr;
    std::map<std::uint64_t, RailRow*> _rows;
    std::map<std::uint64_t, RailTile*> _tiles;
    std::vector<QWidget*> _dividers;
    std::vector<std::uint64_t> _order;  // 0: a divider
    bool _builtOpen = false;            // the form the entries were made in
    double _boxWidth = 0;
    QVariantAnimation* _widthAnimation = nullptr;
};

}  // namespace kestu
