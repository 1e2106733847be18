// What the work items of a space share on the server, whatever their kind:
// who asks and what they hold there, the grants that "roles:" rules read, the
// space's settings, the space a request names and the rule texts it keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include <string>

#include "app/protocol/space.h"
#include "devserver/handlers.h"
#include "kestu.pb.h"

namespace kestu::devserver {

struct WorkDocsViewer {
    std::uint64_t id = 0;
    std::string role;  // empty: not a member
    PowerList powers;
};

struct WorkDocAccess {
    bool sees = false;
    bool opens = false;
    bool edits = false;
};

// What decides who reaches an item: its creator, its three rules and the
// people it names (a task's assignees, an event's attendees).
struct WorkItemRules {
    std::uint64_t creatorId = 0;
    const std::string& seeBy;
    const std::string& openBy;
    const std::string& editBy;
    std::span<const std::uint64_t> people = {};
};

WorkDocAccess workItemAccessOf(const WorkItemRules& item, const WorkDocsViewer& viewer,
                               const google::protobuf::RepeatedPtrField<MemberRole>& grants);

WorkDocsViewer workDocsViewerOf(Store& store, std::uint64_t spaceId, std::uint64_t userId);
google::protobuf::RepeatedPtrField<MemberRole> workDocsGrants(Store& store, std::uint64_t spaceId);
SpaceConfig workSpaceConfig(Store& store, std::uint64_t spaceId);
// The space of a work request: a work space the caller is a member of;
// refuses the request and answers none otherwise.
std::optional<Chat> workSpaceOf(Request& request, std::uint64_t chatId);
// A rule as the server keeps it: empty, one of the words, or "roles:" with
// role ids in plain decimal.
bool workRuleStorable(const std::string& rule);

// SetWorkVisibilityRequest of kinds "task" and "event".
void workPlanVisibility(Request& request);
// A file of a task the user may open.
bool workTaskFileReadable(Store& store, std::uint64_t mediumId, std::uint64_t userId);

// What the demo world seeds with: a board's columns, a card (its creator by
// id, its files by medium id) and an event, stored as a request would.
void storeWorkBoardColumns(Store& store, std::uint64_t spaceId, const std::vector<QString>& columns);
std::uint64_t addWorkTask(Store& store, WorkTask task, const std::vector<std::uint64_t>& files = {});
std::uint64_t addWorkEvent(Store& store, WorkEvent event);

// A show lapses this long after the presenter's last word.
inline constexpr std::int64_t kShowLapseSeconds = 10'800;
// How long the calendar shows a scheduled presentation.
inline constexpr std::int64_t kPresentationEventSeconds = 3600;
// Keeps the one calendar event of a deck: at `starts` with the deck's title,
// or none when `starts` is 0 (the deck asks for no entry). Members hear of it.
void keepPresentationEvent(Server& server, const WorkDoc& deck, std::int64_t starts);

}  // namespace kestu::devserver
