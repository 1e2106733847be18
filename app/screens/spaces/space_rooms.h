// The room list of one space: its rooms grouped by section with their unread
// and mention counts and the people in each voice room; whoever may manage
// rooms also creates, renames, orders and deletes sections and renames,
// moves and restricts rooms. A reopened space shows its remembered view at
// once, then the server's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "app/screens/spaces/space_loads.h"
#include "app/screens/spaces/voice_tap_guard.h"
#include "kestu_chat.pb.h"
#include "kestu_space.pb.h"

class QScrollArea;

namespace kestu {

class RoomTile;
class VoiceRoomModel;

struct SpaceRoomsInputs {
    std::uint64_t spaceId = 0;
    QWidget* header = nullptr;  // shown first in the scrolling list; the list takes it
    QString role;
    std::function<void(const Chat&, std::uint64_t lastRead)> onOpenRoom;
    std::function<void(const Chat&)> onOpenVoiceRoom;
    std::function<void(const Chat&, std::int64_t userId)> onWatchStream;
    std::function<void(const Chat&)> onJoinVoiceRoom;
    std::function<void(const SpaceResponse&)> onLoaded;
};

class SpaceRooms : public QWidget {
    Q_OBJECT
public:
    SpaceRooms(SpaceRoomsInputs inputs, QWidget* parent = nullptr);
    ~SpaceRooms() override;

    // Replaces the header shown first in the list; the list takes it.
    void setHeader(QWidget* header);

    // --- what is shown (tests and scenes) ---
    bool isFailed() const { return _failed; }
    bool hasRooms() const { return _rooms.has_value(); }
    const std::vector<Chat>& rooms() const;
    const std::vector<Section>& sections() const { return _sections; }
    // The list from top to bottom: "header", "add section", "add room",
    // "heading text", "heading voice", "section <id>", "room <id>", "empty",
    // "failed", "loading".
    QStringList shownItems() const;
    // Rows are made only while they are in or near the view; these are the
    // ones that exist now.
    int rowsMade() const { return int(_made.size()); }
    RoomTile* tileOf(std::uint64_t roomId) const;
    QWidget* addSectionTile() const;
    QWidget* addRoomTile() const;
    QWidget* retryButton() const;
    QWidget* sectionHeading(std::uint64_t sectionId) const;

    bool mayGovern() const;
    bool mayAddRooms() const;

    // A full load from the server; while one is in flight a call queues one
    // more and waits for it.
    QCoro::Task<void> load();
    bool loading() const { return _loads.running(); }

    // The section menu and the room menu, as their buttons run them.
    QCoro::Task<void> onSectionMenu(QString value, Section section);
    QCoro::Task<void> onRoomMenu(QString value, Chat room);
    void openSectionMenu(const Section& section, int index, QPoint globalPos);
    void openRoomMenu(const Chat& room, QPoint globalPos);
    QCoro::Task<void> addRoom(std::uint64_t sectionId);
    QCoro::Task<void> addSection();

    // How soon a second tap on the same spot counts as the same tap again.
    static constexpr std::int64_t kVoiceTapAgainMs = VoiceTapGuard::kAgainMs;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // One line of the sectioned list, from top to bottom.
    struct Line {
        enum class Kind : std::uint8_t { header, addSection, headingText, headingVoice, section, textRoom, voiceRoom };
        Kind kind = Kind::header;
        const Chat* room = nullptr;        // into `_view`
        const Section* section = nullptr;  // into `_view`
        int index = 0;                     // a section's place among the sections
        int participants = 0;              // a voice room's people
        int y = 0;
        int height = 0;
    };

    QCoro::Task<void> loadOnce();
    void take(const SpaceResponse& response, bool cached);
    void render();
    void renderState();
    void layOutLines();
    void queueLayOut(bool lines);
    void placeRows();
    void dropRows();
    int estimateOf(const Line& line) const;
    std::uint64_t identityOf(const Line& line) const;
    QString nameOf(const Line& line) const;
    QByteArray keyOf(const Line& line) const;
    QWidget* makeLine(const Line& line);
    QWidget* headingLabel(const QString& text, const QString& name);
    QWidget* makeSectionHeading(const Section& section, int index);
    RoomTile* makeTextTile(const Chat& room);
    RoomTile* makeVoiceTile(const Chat& room, VoiceRoomModel* model);
    void tapVoiceRoom(const Chat& room, std::optional<QPoint> at);
    RoomTile* makeAddTile(bool section);
    QCoro::Task<bool> confirmDelete(Section section);
    QCoro::Task<void> takeEdit(QCoro::Task<SpaceResponse> request);
    std::optional<RoomCounts> countsOf(std::uint64_t roomId) const;
    void stashHeader();

    SpaceRoomsInputs _inputs;
    QPointer<QWidget> _header;
    QScrollArea* _scroll = nullptr;
    QWidget* _canvas = nullptr;  // the sectioned list's body, when shown
    std::vector<Line> _lines;
    // The rows made now, by what they show: a row whose look did not change
    // keeps its widget and only moves.
    std::map<QByteArray, QWidget*> _made;
    // Heights of rows as last measured, by row, with a voice room's people.
    std::unordered_map<std::uint64_t, std::pair<int, int>> _measured;
    // Heights by kind, as last measured, for rows not made yet.
    std::map<int, int> _kindHeight;
    int _perParticipant = 0;
    bool _layOutQueued = false;
    bool _queuedLines = false;
    QString _refocus;  // the row whose widget held the focus when every row went
    bool _refocusRing = false;
    SpaceResponse _view;        // the last view taken
    std::optional<std::vector<Chat>> _rooms;
    std::vector<Section> _sections;
    std::vector<std::string> _powers;
    std::map<std::uint64_t, RoomCounts> _counts;
    bool _failed = false;
    std::optional<std::uint64_t> _toggled;  // the heading just tapped, animated once
    Subscription _messages;
    Subscription _receipts;
    SpaceStandingWatch _standing;
    SpaceLoadQueue _loads;
    // A second tap on the same spot soon after means the same room again,
    // whatever the list moved under the pointer.
    VoiceTapGuard _voiceTaps;
};

}  // namespace kestu
