/*
 * Turns workspace messages and their text rules into decisions, orderings and ready-to-send
 * requests, working from arguments alone: the caller passes in the current time, the zone and the
 * lists. Visibility text is read by visibilityRuleOf into a kind and role ids, which the access
 * checks and the role toggle use, and visibilityText writes it back. Board helpers compute a
 * card's new position and wrap it in a request that names the changed fields. Calendar helpers
 * compare local dates rather than seconds, and docTreeRows flattens parent links into rows.
 * Several results are pointers or indexes into the caller's lists, so they hold only while those
 * lists stay unchanged.
 */
#include "app/protocol/workspace.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_map>

#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include "app/protocol/space.h"
#include "app/protocol/word_table.h"
#include "kestu_chat.pb.h"
#include "kestu_space.pb.h"
#include "kestu_workspace.pb.h"

namespace kestu {

namespace {

constexpr std::string_view kRolesPrefix = "roles:";

// The order here matters beyond lookup: shownWorkTabs falls back to it when no name in the list is
// known.
constexpr std::array<WordEntry<WorkTab>, 6> kTabs{{
    {"rooms", WorkTab::rooms},
    {"tasks", WorkTab::tasks},
    {"calendar", WorkTab::calendar},
    {"docs", WorkTab::docs},
    {"canvas", WorkTab::canvas},
    {"storage", WorkTab::storage},
}};

// A role id written in plain decimal: digits only, no leading zero, within
// 64 bits.
std::optional<std::uint64_t> canonicalId(std::string_view text)
{
    // A lone "0" passes and gives id 0; "05" and the empty text do not.
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    // The digits are already checked, so what can still fail here is range: 18446744073709551616
    // is one past 64 bits and yields none instead of a wrapped id.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Carries only the ids that locate the task. Callers set the values they change and list each
// one's name in `fields`.
WorkTaskUpsertRequest changeOf(const WorkTask& task)
{
    WorkTaskUpsertRequest request;
    request.set_id(task.id());
    request.set_chat_id(task.chat_id());
    return request;
}

}  // namespace

// The words must match exactly, so "All" or " creator" gives none. Duplicate role ids are kept as
// written.
std::optional<VisibilityRule> visibilityRuleOf(std::string_view text)
{
    if (text.empty() || text == "all")
        return VisibilityRule{};
    if (text == "creator")
        return VisibilityRule{VisibilityRule::Kind::creator, {}};
    if (text == "assignees")
        return VisibilityRule{VisibilityRule::Kind::assignees, {}};
    if (!text.starts_with(kRolesPrefix))
        return std::nullopt;
    VisibilityRule rule{VisibilityRule::Kind::roles, {}};
    std::string_view rest = text.substr(kRolesPrefix.size());
    // Runs once more than there are commas. "roles:5,05,7" gives 5 and 7, and "roles:" makes one
    // pass over an empty entry and ends with no ids.
    while (true) {
        // When no comma is left this is npos, and substr(0, npos) then takes the whole remainder
        // as the last entry.
        const std::size_t comma = rest.find(',');
        // Compared as written: " 5" or "05" is not role 5.
        if (const auto id = canonicalId(rest.substr(0, comma)))
            rule.roleIds.push_back(*id);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return rule;
}

// The text is rebuilt from the parsed ids, so entries that are not plain ids disappear:
// "roles:05,7" toggled with 9 becomes "roles:7,9". A rule of another kind, or one that can't be
// read, starts from an empty list, so "creator" toggled with 7 becomes "roles:7".
std::string toggledRoleRule(std::string_view rule, std::uint64_t roleId)
{
    const auto read = visibilityRuleOf(rule);
    VisibilityRule next{VisibilityRule::Kind::roles, {}};
    if (read && read->kind == VisibilityRule::Kind::roles)
        next.roleIds = read->roleIds;
    const auto at = std::find(next.roleIds.begin(), next.roleIds.end(), roleId);
    if (at != next.roleIds.end())
        next.roleIds.erase(at);
    else
        next.roleIds.push_back(roleId);
    return visibilityText(next);
}

bool roleListAdmits(std::string_view rule, std::uint64_t userId,
                    const google::protobuf::RepeatedPtrField<MemberRole>& grants)
{
    const auto read = visibilityRuleOf(rule);
    // User 0 is refused before the search because a grant with an unset user_id also reads as 0
    // and would match.
    if (userId == 0 || !read || read->kind != VisibilityRule::Kind::roles)
        return false;
    // User and role have to match in the same grant; another member holding a listed role does not
    // count.
    return std::any_of(grants.begin(), grants.end(), [&](const MemberRole& grant) {
        return grant.user_id() == userId &&
               std::find(read->roleIds.begin(), read->roleIds.end(), grant.role_id()) != read->roleIds.end();
    });
}

bool mayCreateWorkItem(const google::protobuf::RepeatedPtrField<std::string>& powers, std::string_view role)
{
    return role == "author" || role == "redactor" || hasPower(powers, Power::createItems);
}

bool mayChangeWorkItem(std::uint64_t me, std::uint64_t creatorId, std::string_view editBy,
                       const google::protobuf::RepeatedPtrField<std::string>& powers, std::string_view role,
                       std::span<const std::uint64_t> people,
                       const google::protobuf::RepeatedPtrField<MemberRole>* grants)
{
    // The zero test keeps a signed-out user from matching an item whose creator id is unset, which
    // also reads as 0.
    if (me != 0 && me == creatorId)
        return true;
    if (role == "author" || role == "redactor" || hasPower(powers, Power::editAll))
        return true;
    // The edit rule is compared as raw text, not through visibilityRuleOf, because that reads an
    // empty rule as "all" while here an empty rule must admit nobody.
    if (editBy == "all")
        return true;
    if (editBy == "assignees")
        return me != 0 && std::find(people.begin(), people.end(), me) != people.end();
    // Without a grants list a role rule admits nobody, so callers that rely on role rules have to
    // pass one.
    if (editBy.starts_with(kRolesPrefix))
        return grants && roleListAdmits(editBy, me, *grants);
    // "creator" also ends up here: the creator was already admitted by the first test, so everyone
    // left is refused.
    return false;
}

// Stricter than mayChangeWorkItem: being an author or redactor is not enough here, only being the
// creator or holding the manageItems power.
bool mayGovernWorkItem(std::uint64_t me, std::uint64_t creatorId,
                       const google::protobuf::RepeatedPtrField<std::string>& powers)
{
    if (me != 0 && me == creatorId)
        return true;
    return hasPower(powers, Power::manageItems);
}

std::string visibilityText(const VisibilityRule& rule)
{
    switch (rule.kind) {
    case VisibilityRule::Kind::creator:
        return "creator";
    case VisibilityRule::Kind::assignees:
        return "assignees";
    case VisibilityRule::Kind::roles: {
        if (rule.roleIds.empty())
            return "all";
        std::string text(kRolesPrefix);
        for (std::size_t i = 0; i < rule.roleIds.size(); ++i) {
            if (i > 0)
                text += ',';
            text += std::to_string(rule.roleIds[i]);
        }
        return text;
    }
    case VisibilityRule::Kind::all:
        break;
    }
    return "all";
}

// An empty see_by means the same as "all", in line with visibilityRuleOf, so neither draws a lock.
bool roomHasLock(const Chat& room) { return !room.see_by().empty() && room.see_by() != "all"; }

std::string_view workTabWord(WorkTab tab) { return valueToWord(tab, kTabs); }

std::vector<WorkTab> shownWorkTabs(const google::protobuf::RepeatedPtrField<std::string>& names)
{
    std::vector<WorkTab> tabs;
    for (const std::string& name : names) {
        for (const auto& [word, tab] : kTabs) {
            // The second test drops repeats: "docs", "x", "docs", "tasks" gives docs, then tasks.
            if (name == word && std::find(tabs.begin(), tabs.end(), tab) == tabs.end())
                tabs.push_back(tab);
        }
    }
    if (tabs.empty()) {
        for (const auto& entry : kTabs)
            tabs.push_back(entry.second);
    }
    return tabs;
}

WorkTab tabAfterChange(const std::vector<WorkTab>& tabs, WorkTab selected)
{
    // An empty list keeps the current selection; it also must not reach front(), which needs at
    // least one element.
    if (tabs.empty() || std::find(tabs.begin(), tabs.end(), selected) != tabs.end())
        return selected;
    return tabs.front();
}

bool boardOrderBefore(const WorkTask& a, const WorkTask& b)
{
    if (a.priority() != b.priority())
        return a.priority() > b.priority();
    if (a.position() != b.position())
        return a.position() < b.position();
    // The id settles remaining ties, so cards with distinct ids have one fixed order even though
    // std::sort does not keep equal elements in place.
    return a.id() < b.id();
}

void sortBoardColumn(std::vector<const WorkTask*>& column)
{
    std::sort(column.begin(), column.end(),
              [](const WorkTask* a, const WorkTask* b) { return boardOrderBefore(*a, *b); });
}

std::int32_t positionAtEndOf(const google::protobuf::RepeatedPtrField<WorkTask>& tasks, std::string_view column)
{
    std::optional<std::int32_t> highest;
    for (const WorkTask& task : tasks) {
        // The first match seeds the maximum with its own position instead of 0, so a column
        // holding only negative positions is measured correctly.
        if (task.column() == column)
            highest = std::max(highest.value_or(task.position()), task.position());
    }
    if (!highest)
        return 0;
    // Adding one to the largest 32-bit value would overflow, so the card shares that position and,
    // at equal priority, the id decides the order.
    if (*highest == std::numeric_limits<std::int32_t>::max())
        return *highest;
    // With a highest position of -5 the sum is -4, which is raised to 0; with 7 the result is 8.
    return std::max(*highest + 1, 0);
}

std::optional<WorkTaskUpsertRequest> taskMoveRequest(const WorkTask& task, std::string_view targetColumn,
                                                     const google::protobuf::RepeatedPtrField<WorkTask>& tasks)
{
    if (task.column() == targetColumn)
        return std::nullopt;
    WorkTaskUpsertRequest request = changeOf(task);
    request.set_column(std::string(targetColumn));
    // The moved card can't count towards its own position, since its column was just found to
    // differ from the target.
    request.set_position(positionAtEndOf(tasks, targetColumn));
    request.add_fields("column");
    request.add_fields("position");
    return request;
}

std::optional<WorkTaskUpsertRequest> checklistToggleRequest(const WorkTask& task, int item)
{
    // A stale index, for example after the list got shorter, gives no request; mutable_checklist
    // needs an index within the list.
    if (item < 0 || item >= task.checklist_size())
        return std::nullopt;
    // The complete checklist is copied before one item is flipped, because `fields` names the list
    // as a whole and not a single item. The passed task stays unchanged.
    WorkTaskUpsertRequest request = changeOf(task);
    *request.mutable_checklist() = task.checklist();
    ChecklistItem* changed = request.mutable_checklist(item);
    changed->set_done(!changed->done());
    request.add_fields("checklist");
    return request;
}

std::vector<std::string> newTaskFields()
{
    return {"title",     "body",     "column",    "position",    "due_at",
            "assignees", "priority", "checklist", "attachments", "tags"};
}

// Same as newTaskFields but without "column" and "position", so saving the sheet does not name a
// card's place on the board; taskMoveRequest covers that.
std::vector<std::string> editedTaskFields()
{
    return {"title", "body", "due_at", "assignees", "priority", "checklist", "attachments", "tags"};
}

bool taskArchived(const WorkTask& task, std::string_view doneColumn, std::int32_t archiveDays, std::int64_t nowSecs)
{
    if (archiveDays <= 0 || task.column() != doneColumn)
        return false;
    // The days are widened to 64 bits before multiplying, as the product passes the 32-bit limit
    // above 24855 days. The comparison is strict: with 7 days, a card changed exactly 604800
    // seconds ago still shows.
    return task.updated_at() < nowSecs - std::int64_t(archiveDays) * 86400;
}

std::vector<std::string> taskTagsOf(const QString& field)
{
    // Static, so the pattern is built once and reused by later calls.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    std::vector<std::string> tags;
    for (QString piece : field.split(separators, Qt::SkipEmptyParts)) {
        piece = piece.trimmed();
        if (piece.startsWith(QLatin1Char('#')))
            piece.remove(0, 1);
        // A lone "#" is empty only after its sign is removed, hence this second check after
        // SkipEmptyParts. "#a, ##b #" gives "a" and "#b".
        if (!piece.isEmpty())
            tags.push_back(piece.toStdString());
    }
    return tags;
}

namespace {

QDate localDate(std::int64_t secs, const QTimeZone& zone) { return QDateTime::fromSecsSinceEpoch(secs, zone).date(); }

}  // namespace

bool taskOnDay(const WorkTask& task, QDate day, std::string_view doneColumn, const QTimeZone& zone)
{
    // A due time of 0 means none; without this test such a task would be placed on the date of the
    // Unix epoch.
    if (task.due_at() == 0 || task.column() == doneColumn)
        return false;
    return localDate(task.due_at(), zone) == day;
}

bool eventOnDay(const WorkEvent& event, QDate day, const QTimeZone& zone)
{
    // Raising the end to the start keeps an event with a missing or earlier end visible on its
    // start date. The end date is inclusive: an event from Monday 22:00 to Tuesday 00:00 is listed
    // on both days.
    const std::int64_t end = std::max(event.ends_at(), event.starts_at());
    return localDate(event.starts_at(), zone) <= day && localDate(end, zone) >= day;
}

// The returned pointers refer into `events` and are valid only while that list is neither changed
// nor destroyed.
std::vector<const WorkEvent*> eventsOfDay(const google::protobuf::RepeatedPtrField<WorkEvent>& events, QDate day,
                                          const QTimeZone& zone)
{
    std::vector<const WorkEvent*> out;
    for (const WorkEvent& event : events) {
        if (eventOnDay(event, day, zone))
            out.push_back(&event);
    }
    std::sort(out.begin(), out.end(), [](const WorkEvent* a, const WorkEvent* b) {
        if (a->starts_at() != b->starts_at())
            return a->starts_at() < b->starts_at();
        return a->id() < b->id();
    });
    return out;
}

namespace {

std::int64_t midnight(QDate day, const QTimeZone& zone) { return QDateTime(day, QTime(0, 0), zone).toSecsSinceEpoch(); }

}  // namespace

TimeWindow calendarWindow(int year, int month, const QTimeZone& zone)
{
    // Shifting is done on dates, not in steps of 86400 seconds, so both edges stay at local
    // midnight across a clock change, and December rolls into the next year. January 2024 gives 25
    // December 2023 to 8 February 2024.
    const QDate first(year, month, 1);
    return {midnight(first.addDays(-7), zone), midnight(first.addMonths(1).addDays(7), zone)};
}

TimeWindow allDaySpan(QDate first, QDate last, const QTimeZone& zone)
{
    return {midnight(first, zone), QDateTime(last, QTime(23, 59, 59), zone).toSecsSinceEpoch()};
}

std::int64_t editedEventEnd(std::int64_t startsAt, std::int64_t endsAt)
{
    // An end equal to the start is also replaced: start 1000 and end 1000 give 4600 here, while
    // sentEventEnd leaves them at 1000.
    return endsAt > startsAt ? endsAt : startsAt + 3600;
}

std::int64_t sentEventEnd(std::int64_t startsAt, std::int64_t endsAt) { return std::max(startsAt, endsAt); }

WorkDocKind workDocKindOf(std::string_view kind)
{
    static constexpr std::array<WordEntry<WorkDocKind>, 4> table{{
        {"doc", WorkDocKind::doc},
        {"canvas", WorkDocKind::canvas},
        {"presentation", WorkDocKind::presentation},
        {"storage", WorkDocKind::storage},
    }};
    // Handled before the lookup, which would otherwise turn an empty kind into `other`.
    if (kind.empty())
        return WorkDocKind::doc;
    return wordToValue(kind, table, WorkDocKind::other);
}

std::optional<WorkTab> tabOfDoc(WorkDocKind kind)
{
    switch (kind) {
    case WorkDocKind::doc:
        return WorkTab::docs;
    case WorkDocKind::canvas:
    case WorkDocKind::presentation:
        return WorkTab::canvas;
    case WorkDocKind::storage:
        return WorkTab::storage;
    case WorkDocKind::other:
        break;
    }
    return std::nullopt;
}

DocStatus docStatusOf(std::string_view status)
{
    static constexpr std::array<WordEntry<DocStatus>, 3> table{{
        {"draft", DocStatus::draft},
        {"review", DocStatus::review},
        {"done", DocStatus::done},
    }};
    // Keeps a document without a status apart from one whose status word is unknown, which becomes
    // `other`.
    if (status.empty())
        return DocStatus::none;
    return wordToValue(status, table, DocStatus::other);
}

// Canvas, presentation and storage items start as small JSON objects; a plain document, or an
// unknown kind, starts with empty text.
std::string newDocBody(WorkDocKind kind)
{
    switch (kind) {
    case WorkDocKind::canvas:
        return R"({"v":1,"items":[]})";
    case WorkDocKind::presentation:
        return R"({"v":1,"slides":[]})";
    case WorkDocKind::storage:
        return "{}";
    case WorkDocKind::doc:
    case WorkDocKind::other:
        break;
    }
    return {};
}

bool docsNewestFirst(const WorkDoc& a, const WorkDoc& b)
{
    if (a.updated_at() != b.updated_at())
        return a.updated_at() > b.updated_at();
    return a.id() > b.id();
}

// Equal creation times are left undecided here; docTreeRows sorts with stable_sort, so such pages
// keep their list order.
bool docChildrenOrder(const WorkDoc& a, const WorkDoc& b) { return a.created_at() < b.created_at(); }

// Works in indexes into `items`: resolve each parent, cut loops, group children by parent, then
// walk depth first. The cut has to come before the walk, because pages on a loop have no path from
// the top level and would otherwise be missing from the rows.
std::vector<DocTreeRow> docTreeRows(const std::vector<WorkDoc>& items, const std::vector<std::uint64_t>& collapsed)
{
    const std::size_t count = items.size();
    constexpr std::size_t kTop = std::numeric_limits<std::size_t>::max();
    // emplace keeps the first entry, so if an id occurs twice, children attach to the earlier
    // item.
    std::unordered_map<std::uint64_t, std::size_t> byId;
    byId.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        byId.emplace(items[i].id(), i);
    // kTop marks a page without a usable parent: parent id 0, a parent not in the list, or the
    // page itself.
    std::vector<std::size_t> parent(count, kTop);
    for (std::size_t i = 0; i < count; ++i)
        if (const auto found = byId.find(items[i].parent_id());
            items[i].parent_id() != 0 && found != byId.end() && found->second != i)
            parent[i] = found->second;
    // Pages on a loop of parents hang from the top instead.
    enum : char { unseen, walking, settled };
    std::vector<char> state(count, unseen);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < count; ++start) {
        path.clear();
        std::size_t at = start;
        // Climbs until it reaches the top or a page seen before. Settled pages stop the climb, so
        // each page is walked only once in total.
        while (at != kTop && state[at] == unseen) {
            state[at] = walking;
            path.push_back(at);
            at = parent[at];
        }
        // Earlier paths are settled by now, so a page still marked walking lies on the current
        // path and the climb has closed a loop.
        if (at != kTop && state[at] == walking) {
            const std::size_t from = at;
            std::size_t loop = from;
            do {
                // The next link is read before it is cut. With A under B, B under C and C under A,
                // all three move to the top level, while a page D under A stays under A.
                const std::size_t next = parent[loop];
                parent[loop] = kTop;
                loop = next;
            } while (loop != from && loop != kTop);
        }
        for (std::size_t walked : path)
            state[walked] = settled;
    }
    // Children mapped once, in one array cut per parent (no list per page):
    // the top level in list order, others oldest first.
    std::vector<std::size_t> start(count + 1, 0);
    std::vector<std::size_t> top;
    for (std::size_t i = 0; i < count; ++i) {
        if (parent[i] == kTop)
            top.push_back(i);
        else
            ++start[parent[i] + 1];
    }
    // Running sums turn counts into ranges: the children of i occupy children[start[i]] up to, but
    // not including, children[start[i + 1]]. With three items where 1 and 2 are under 0, the
    // counts 0,2,0,0 become 0,2,2,2.
    for (std::size_t i = 0; i < count; ++i)
        start[i + 1] += start[i];
    std::vector<std::size_t> children(start.back());
    // A separate write cursor per parent, so `start` keeps the range limits that the sort and the
    // walk still need.
    std::vector<std::size_t> filled(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
        if (parent[i] == kTop)
            continue;
        const std::size_t slot = filled[parent[i]]++;
        children[slot] = i;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (start[i + 1] - start[i] > 1)
            std::stable_sort(children.begin() + std::ptrdiff_t(start[i]), children.begin() + std::ptrdiff_t(start[i + 1]),
                             [&](std::size_t a, std::size_t b) { return docChildrenOrder(items[a], items[b]); });
    const auto hasChildren = [&](std::size_t i) { return start[i + 1] > start[i]; };
    std::vector<DocTreeRow> rows;
    rows.reserve(count);
    struct Frame {
        const std::size_t* next;
        const std::size_t* end;
        int depth;
    };
    // An explicit stack replaces recursion, each frame being a range of siblings still to list.
    // The frames point into `top` and `children`, which must not change size during the walk. With
    // no items the first frame is empty and no rows come out.
    std::vector<Frame> stack{{top.data(), top.data() + top.size(), 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.end) {
            stack.pop_back();
            continue;
        }
        // The cursor advances before any child frame is pushed, since the push may move the
        // stack's storage and leave `frame` dangling.
        const std::size_t item = *frame.next++;
        const int depth = frame.depth;
        rows.push_back({item, depth, hasChildren(item)});
        const bool shut = std::find(collapsed.begin(), collapsed.end(), items[item].id()) != collapsed.end();
        // Rows at depth 0 to 8 are listed; pages below that get no row. A collapsed row is still
        // added above with its hasChildren flag, and only the descent is skipped.
        if (!shut && depth < kDocTreeDepth && hasChildren(item)) {
            const std::size_t* first = children.data() + start.at(item);
            const std::size_t* last = children.data() + start.at(item + 1);
            stack.push_back(Frame{first, last, depth + 1});
        }
    }
    return rows;
}

std::optional<std::string_view> boardUpsertRefusal(const WorkDocUpsertRequest& request)
{
    const WorkDocKind kind = workDocKindOf(request.kind());
    if (kind != WorkDocKind::canvas && kind != WorkDocKind::presentation)
        return std::nullopt;
    // The limit applies to the encoded size of the whole request, not just the body; exactly
    // 256000 bytes still passes.
    if (request.ByteSizeLong() > kMaxBoardUpsertBytes)
        return kBoardMetadataLimit;
    return std::nullopt;
}

bool presentationLive(const CanvasPresentation& state, std::int64_t nowSecs)
{
    // The expiry second itself no longer counts as live. A showing that expired with its presenter
    // still set is neither live nor ended by presentationEnded.
    return state.presenter_id() != 0 && nowSecs < state.expires_at();
}

bool presentationEnded(const CanvasPresentation& state) { return state.presenter_id() == 0 && state.run_id() != 0; }

std::optional<std::uint32_t> steppedSlide(std::uint32_t current, int delta, std::uint32_t slideCount)
{
    if (slideCount == 0)
        return std::nullopt;
    // Computed in signed 64 bits so a step back from 0 gives -1 and clamps to 0; in unsigned 32
    // bits it would wrap and land on the last slide. With 5 slides, a step of 1 from slide 4 stays
    // at 4.
    const std::int64_t wanted = std::int64_t(current) + delta;
    return std::uint32_t(std::clamp<std::int64_t>(wanted, 0, std::int64_t(slideCount) - 1));
}

}  // namespace kestu
