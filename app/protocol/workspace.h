// Rules around the workspace messages: visibility rules, tabs, the task board
// and its order, the calendar's days, document kinds, the size limit of
// canvases and presentations, and the live showing of a presentation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QtCore/QDateTime>
#include <google/protobuf/repeated_field.h>

class QTimeZone;

namespace kestu {
class Chat;
class CanvasPresentation;
class MemberRole;
class CanvasPresentationRequest;
class WorkDoc;
class WorkDocUpsertRequest;
class WorkEvent;
class WorkTask;
class WorkTaskUpsertRequest;

// --- Visibility rules -------------------------------------------------------
// "all", "creator", "assignees", or "roles:" with decimal role ids joined by ",".
struct VisibilityRule {
    enum class Kind { all, creator, assignees, roles };
    Kind kind = Kind::all;
    std::vector<std::uint64_t> roleIds;  // roles only
    friend bool operator==(const VisibilityRule&, const VisibilityRule&) = default;
};

// Empty reads as "all". The entries of a role rule are taken as written: one
// that is not a role id in plain decimal names no role, and a role rule left
// without ids admits nobody by its roles. Any other word: none, which admits
// nobody.
std::optional<VisibilityRule> visibilityRuleOf(std::string_view text);

// The rule after a tap on a role chip: the listed ids in their order, the id
// removed when listed, else appended; ids of roles the space no longer has
// stay. No id left gives "all".
std::string toggledRoleRule(std::string_view rule, std::uint64_t roleId);

// Whether `userId` holds one of the roles a "roles:" rule lists; false for
// every other rule and for a signed-out user (0).
bool roleListAdmits(std::string_view rule, std::uint64_t userId,
                    const google::protobuf::RepeatedPtrField<MemberRole>& grants);

// --- Access to work items -----------------------------------------------------
// Which controls a member is offered and what the server lets them do. `me`
// is the signed-in user, 0 when signed out; `role` and `powers` are theirs in
// the space.
bool mayCreateWorkItem(const google::protobuf::RepeatedPtrField<std::string>& powers, std::string_view role);
// The creator, the space's authors and redactors and holders of "edit_all"
// always may; otherwise the edit rule decides, an empty or unknown rule
// admitting nobody. `people` are the assignees or attendees.
bool mayChangeWorkItem(std::uint64_t me, std::uint64_t creatorId, std::string_view editBy,
                       const google::protobuf::RepeatedPtrField<std::string>& powers, std::string_view role,
                       std::span<const std::uint64_t> people = {},
                       const google::protobuf::RepeatedPtrField<MemberRole>* grants = nullptr);
bool mayGovernWorkItem(std::uint64_t me, std::uint64_t creatorId,
                       const google::protobuf::RepeatedPtrField<std::string>& powers);

// The wire form; a role rule without ids is written "all".
std::string visibilityText(const VisibilityRule& rule);

// A room that not every member sees is drawn with a lock.
bool roomHasLock(const Chat& room);

// --- Tabs -----------------------------------------------------------------
enum class WorkTab { rooms, tasks, calendar, docs, canvas, storage };
std::string_view workTabWord(WorkTab tab);

// The tabs to show: known names in their order, each once; all six when none
// is left.
std::vector<WorkTab> shownWorkTabs(const google::protobuf::RepeatedPtrField<std::string>& names);

// The tab to select after the list changed: the selected one while it is
// still shown, else the first.
WorkTab tabAfterChange(const std::vector<WorkTab>& tabs, WorkTab selected);

// --- Board ------------------------------------------------------------------
// The order of cards within a column: higher priority first, then lower
// position, then lower id.
bool boardOrderBefore(const WorkTask& a, const WorkTask& b);
void sortBoardColumn(std::vector<const WorkTask*>& column);

// The position a card moved into `column` gets: one more than the highest
// position there, 0 in an empty column, never below 0.
std::int32_t positionAtEndOf(const google::protobuf::RepeatedPtrField<WorkTask>& tasks, std::string_view column);

// The request that moves a card to another column; none when it is dropped on
// its own column.
std::optional<WorkTaskUpsertRequest> taskMoveRequest(const WorkTask& task, std::string_view targetColumn,
                                                     const google::protobuf::RepeatedPtrField<WorkTask>& tasks);

// The request that ticks or unticks one checklist item of a task.
std::optional<WorkTaskUpsertRequest> checklistToggleRequest(const WorkTask& task, int item);

// The `fields` of a new task and of a task changed in the task sheet.
std::vector<std::string> newTaskFields();
std::vector<std::string> editedTaskFields();

// A done card leaves the board once its last change is more than
// `archiveDays` days old; 0 never archives.
bool taskArchived(const WorkTask& task, std::string_view doneColumn, std::int32_t archiveDays, std::int64_t nowSecs);

// The tag field split at commas and white space, each piece trimmed and
// stripped of one leading "#"; empty pieces dropped.
std::vector<std::string> taskTagsOf(const QString& field);

// --- Calendar ---------------------------------------------------------------
// Days are local calendar dates in `zone`, so a day is as long as the clock
// says (23 or 25 hours across a daylight-saving change).

// A task is listed on the local date its due time falls on, unless it stands
// in the done column or has no due time.
bool taskOnDay(const WorkTask& task, QDate day, std::string_view doneColumn, const QTimeZone& zone);

// An event is listed on every local date from its start to its end; an event
// whose end is not after its start ends at its start.
bool eventOnDay(const WorkEvent& event, QDate day, const QTimeZone& zone);

// The events of one day, by start and then id.
std::vector<const WorkEvent*> eventsOfDay(const google::protobuf::RepeatedPtrField<WorkEvent>& events, QDate day,
                                          const QTimeZone& zone);

// The window the calendar asks for when it shows a month: from local midnight
// seven days before the month's first day to local midnight of the eighth day
// of the next month.
struct TimeWindow {
    std::int64_t from = 0;
    std::int64_t to = 0;
    friend bool operator==(const TimeWindow&, const TimeWindow&) = default;
};
TimeWindow calendarWindow(int year, int month, const QTimeZone& zone);

// An all-day event runs from local midnight of its first day to 23:59:59 of
// its last day.
TimeWindow allDaySpan(QDate first, QDate last, const QTimeZone& zone);

// The end the event editor starts from: 3600 s after the start when the
// stored end is not after it.
std::int64_t editedEventEnd(std::int64_t startsAt, std::int64_t endsAt);

// The end that is sent: an end before the start is sent as the start.
std::int64_t sentEventEnd(std::int64_t startsAt, std::int64_t endsAt);

// --- Documents ----------------------------------------------------------------
enum class WorkDocKind { doc, canvas, presentation, storage, other };
WorkDocKind workDocKindOf(std::string_view kind);  // empty is "doc"

// The tab that lists a document of this kind.
std::optional<WorkTab> tabOfDoc(WorkDocKind kind);

enum class DocStatus { none, draft, review, done, other };
DocStatus docStatusOf(std::string_view status);

// The body a new item of this kind is created with.
std::string newDocBody(WorkDocKind kind);

// The documents tab lists newest first (updatedAt, then id, both descending);
// the children of one parent are listed oldest first by createdAt.
bool docsNewestFirst(const WorkDoc& a, const WorkDoc& b);
bool docChildrenOrder(const WorkDoc& a, const WorkDoc& b);

// The rows of the page tree, depth first. `items` are in list order (newest
// first); the children of one parent are listed oldest first. A page whose
// parent is not among the items, or whose chain of parents loops, is listed at
// the top level. Rows stop at depth 8 (a row there still says it has
// children); a collapsed row hides its children.
struct DocTreeRow {
    std::size_t item = 0;  // index into `items`
    int depth = 0;
    bool hasChildren = false;
    friend bool operator==(const DocTreeRow&, const DocTreeRow&) = default;
};
inline constexpr int kDocTreeDepth = 8;
std::vector<DocTreeRow> docTreeRows(const std::vector<WorkDoc>& items, const std::vector<std::uint64_t>& collapsed);

// A canvas or presentation upsert whose encoding is larger than this is not
// sent; it fails at once with kBoardMetadataLimit.
inline constexpr std::size_t kMaxBoardUpsertBytes = 256000;
inline constexpr std::string_view kBoardMetadataLimit = "workspace_board_metadata_limit";

// None when the request may be sent, else the error code it fails with.
std::optional<std::string_view> boardUpsertRefusal(const WorkDocUpsertRequest& request);

// --- Live presentation ------------------------------------------------------
// Live while somebody presents and the showing has not expired.
bool presentationLive(const CanvasPresentation& state, std::int64_t nowSecs);
// Nobody presents any more, after a showing that had started.
bool presentationEnded(const CanvasPresentation& state);

// The slide a step from `current` by `delta` shows, kept within the slides
// (none when there are no slides).
std::optional<std::uint32_t> steppedSlide(std::uint32_t current, int delta, std::uint32_t slideCount);

}  // namespace kestu
