/*
 * Answers what a viewer may see and do in a space, and prepares its rooms, roles and settings for
 * display. Roles and powers arrive as words; one table ties them to the Power enum, and hasPower
 * is the test beneath the permission functions that look at powers. The author role is checked
 * apart from the powers, since it can allow or forbid an action by itself. Sections are put in
 * order by one helper, so the room list and the moving of a section agree. Functions returning
 * pointers lead into the message they were given, which must outlive the result.
 */
#include "app/protocol/space.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "app/protocol/word_table.h"
#include "kestu_space.pb.h"

namespace kestu {

namespace {

// The order here is the order in which powersFor and canonicalPowers list their results, so moving
// an entry changes their output.
constexpr std::array<WordEntry<Power>, kPowerCount> kPowers{{
    {"post", Power::post},
    {"create_items", Power::createItems},
    {"edit_all", Power::editAll},
    {"manage_items", Power::manageItems},
    {"manage_roles", Power::manageRoles},
    {"manage_members", Power::manageMembers},
    {"manage_rooms", Power::manageRooms},
    {"manage_space", Power::manageSpace},
}};

// These powers are offered only when the kind is "work"; powersFor and memberPowerChoices drop
// them for every other kind.
bool workOnly(Power power)
{
    return power == Power::createItems || power == Power::editAll || power == Power::manageItems;
}

std::vector<const Section*> sectionsByPosition(const SpaceResponse& space)
{
    std::vector<const Section*> sections;
    for (const Section& section : space.sections())
        sections.push_back(&section);
    // A stable sort keeps sections of equal position in the order they arrived, so repeated calls
    // on the same message agree.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section* a, const Section* b) { return a->position() < b->position(); });
    return sections;
}

}  // namespace

JoinPolicy joinPolicyOf(std::string_view policy)
{
    if (policy.empty() || policy == "open")
        return JoinPolicy::open;
    if (policy == "request")
        return JoinPolicy::request;
    // An unknown policy falls to the strictest value, while an empty one counts as open.
    return JoinPolicy::closed;
}

JoinState joinStateOf(std::string_view state)
{
    static constexpr std::array<WordEntry<JoinState>, 3> table{{
        {"pending", JoinState::pending},
        {"declined", JoinState::declined},
        {"approved", JoinState::approved},
    }};
    if (state.empty())
        return JoinState::none;
    return wordToValue(state, table, JoinState::other);
}

DoorState doorStateFor(std::string_view joinPolicy, std::string_view joinState, std::string_view myRole)
{
    // A role settles it before policy or request is read, so a member of a closed space is still
    // inside.
    if (!myRole.empty())
        return DoorState::inside;
    // The request state matters only under the request policy: "pending" in a space that is now
    // open gives open.
    switch (joinPolicyOf(joinPolicy)) {
    case JoinPolicy::open:
        return DoorState::open;
    case JoinPolicy::closed:
        return DoorState::shut;
    case JoinPolicy::request:
        break;
    }
    if (joinState == "pending")
        return DoorState::asked;
    if (joinState == "declined")
        return DoorState::declined;
    // Any other state ends here, even "approved" as long as no role has arrived.
    return DoorState::mayAsk;
}

InvitePolicy invitePolicyOf(std::string_view policy)
{
    return policy == "members" ? InvitePolicy::members : InvitePolicy::admins;
}

std::string_view invitePolicyWord(InvitePolicy policy)
{
    return policy == InvitePolicy::members ? "members" : "admins";
}

bool mayInvite(std::string_view myRole, std::string_view invitePolicy)
{
    // Moderators may invite under either policy. For the rest the policy must be "members" and the
    // role non-empty, which keeps out a viewer who has not joined.
    if (mayModerate(chatRoleOf(myRole)))
        return true;
    return invitePolicyOf(invitePolicy) == InvitePolicy::members && !myRole.empty();
}

std::string_view powerWord(Power power) { return valueToWord(power, kPowers); }

std::optional<Power> powerOf(std::string_view word)
{
    for (const auto& [name, power] : kPowers) {
        if (name == word)
            return power;
    }
    // An unknown word gives none, so it cannot pass for one of the real powers.
    return std::nullopt;
}

bool hasPower(const PowerList& powers, Power power)
{
    const std::string_view word = powerWord(power);
    return std::any_of(powers.begin(), powers.end(), [&](const std::string& p) { return p == word; });
}

std::vector<Power> powersFor(std::string_view kind)
{
    std::vector<Power> powers;
    for (const auto& entry : kPowers) {
        if (kind == "work" || !workOnly(entry.second))
            powers.push_back(entry.second);
    }
    return powers;
}

std::vector<Power> memberPowerChoices(std::string_view kind)
{
    std::vector<Power> choices;
    // This list has its own order and leaves out managing roles and managing the space. Outside
    // "work" it shrinks to post, manageRooms and manageMembers.
    for (Power power : {Power::post, Power::createItems, Power::manageRooms, Power::manageMembers, Power::manageItems,
                        Power::editAll}) {
        if (kind == "work" || !workOnly(power))
            choices.push_back(power);
    }
    return choices;
}

std::vector<std::string> canonicalPowers(const PowerList& powers)
{
    std::vector<std::string> out;
    // Walking the table and not the input fixes the order and drops duplicates and unknown words:
    // "manage_rooms", "post", "post" becomes "post", "manage_rooms".
    for (const auto& [word, power] : kPowers) {
        if (hasPower(powers, power))
            out.emplace_back(word);
    }
    return out;
}

bool mayConfigureSpace(std::string_view myRole, const PowerList& myPowers)
{
    return myRole == "author" || hasPower(myPowers, Power::manageSpace);
}

bool mayBanMembers(std::string_view spaceKind, std::string_view myRole, const PowerList& myPowers)
{
    // The kind is tested first, so in other kinds not even the author may ban.
    if (spaceKind != "community" && spaceKind != "work")
        return false;
    return myRole == "author" || hasPower(myPowers, Power::manageMembers);
}

std::optional<std::uint32_t> nameColourOf(std::uint64_t userId, const RolesResponse& roles)
{
    const Role* best = nullptr;
    for (const MemberRole& grant : roles.grants()) {
        if (grant.user_id() != userId)
            continue;
        for (const Role& role : roles.roles()) {
            // A role of colour 0 is passed over, so an uncoloured role at position 0 leaves the
            // name to a coloured one at position 3.
            if (role.id() != grant.role_id() || role.color() == 0)
                continue;
            // The lowest position wins and the lower id breaks a tie, which makes the result
            // independent of the order of grants and roles.
            if (!best || role.position() < best->position() ||
                (role.position() == best->position() && role.id() < best->id()))
                best = &role;
        }
    }
    if (!best)
        return std::nullopt;
    // Only the low 24 bits are kept: 0xFF112233 gives 0x112233.
    return best->color() & 0xFFFFFFu;
}

std::vector<Power> cutPreset(RolePreset preset, const PowerList& myPowers, std::string_view kind)
{
    std::vector<Power> powers;
    switch (preset) {
    case RolePreset::full:
        // Even the full preset leaves out manageSpace.
        powers = {Power::post,        Power::createItems,   Power::editAll,    Power::manageItems,
                  Power::manageRoles, Power::manageMembers, Power::manageRooms};
        break;
    case RolePreset::limited:
        powers = {Power::post, Power::createItems, Power::manageItems};
        break;
    case RolePreset::basic:
        powers = {Power::post, Power::createItems};
        break;
    }
    const std::vector<Power> offered = powersFor(kind);
    std::erase_if(powers, [&](Power power) {
        // A power stays only if the viewer holds it and the kind offers it. In a "community", the
        // limited preset of a viewer with every power shrinks to post alone.
        return !hasPower(myPowers, power) || std::find(offered.begin(), offered.end(), power) == offered.end();
    });
    return powers;
}

std::optional<RolePreset> matchingPreset(const PowerList& rolePowers, const PowerList& myPowers,
                                         std::string_view kind)
{
    // The role's powers as a set: a word listed twice counts once.
    std::vector<std::string> held(rolePowers.begin(), rolePowers.end());
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    for (RolePreset preset : kRolePresets) {
        const std::vector<Power> cut = cutPreset(preset, myPowers, kind);
        // A cut preset holds no power twice, so equal size and every word found mean equal sets.
        // An unknown word in the role makes the sizes or words differ. When two presets are cut to
        // the same powers, the order of kRolePresets decides. The binary search relies on the sort
        // above.
        if (cut.size() == held.size() && std::all_of(cut.begin(), cut.end(), [&](Power power) {
                return std::binary_search(held.begin(), held.end(), std::string(powerWord(power)));
            }))
            return preset;
    }
    return std::nullopt;
}

std::vector<const Role*> rolesHeldBy(std::uint64_t userId, const RolesResponse& roles)
{
    std::vector<const Role*> held;
    for (const Role& role : roles.roles()) {
        // Looping over roles and not grants lists a role once even if it was granted twice, in the
        // order of the role list.
        if (std::any_of(roles.grants().begin(), roles.grants().end(), [&](const MemberRole& grant) {
                return grant.user_id() == userId && grant.role_id() == role.id();
            }))
            held.push_back(&role);
    }
    return held;
}

bool mayManageRoles(const RolesResponse* roles) { return roles && hasPower(roles->my_powers(), Power::manageRoles); }

bool mayTogglePower(const PowerList& myPowers, Power power, bool busy) { return !busy && hasPower(myPowers, power); }

bool offeredForRole(std::uint64_t userId, std::string_view builtInRole, std::uint64_t roleId,
                    const RolesResponse& roles)
{
    // The author is offered no role at all; anyone else is offered those not yet held.
    if (builtInRole == "author")
        return false;
    return std::none_of(roles.grants().begin(), roles.grants().end(), [&](const MemberRole& grant) {
        return grant.user_id() == userId && grant.role_id() == roleId;
    });
}

bool mayInviteFrom(std::string_view chatKind, std::string_view myRole, std::string_view invitePolicy)
{
    return chatKind != "direct" && mayInvite(myRole, invitePolicy);
}

bool mayLeaveFrom(std::string_view chatKind, std::string_view myRole)
{
    return chatKind != "direct" && myRole != "author";
}

bool mayBanFromSheet(std::string_view chatKind, std::string_view myRole, const RolesResponse* roles)
{
    // Without roles the power list is empty, so only the author can still pass.
    return mayBanMembers(chatKind, myRole, roles ? roles->my_powers() : PowerList());
}

bool rowHasActions(bool mine, std::string_view rowRole) { return !mine && rowRole != "author"; }

bool mayPickRolesOf(const RolesResponse* roles, std::string_view rowRole)
{
    return mayManageRoles(roles) && rowRole != "author";
}

SpacePanel spacePanelOf(const SpaceResponse& space)
{
    // A role outranks a ban: the ban panel shows only to a viewer without one.
    if (!space.my_role().empty())
        return SpacePanel::rooms;
    return space.has_my_ban() ? SpacePanel::ban : SpacePanel::welcome;
}

// An appeal in any state but "rejected" blocks a new one.
bool mayAppealBan(const SpaceBan& ban) { return !ban.has_appeal() || ban.appeal().status() == "rejected"; }

std::vector<RoomGroup> roomGroupsOf(const SpaceResponse& space)
{
    const std::vector<const Section*> sections = sectionsByPosition(space);

    std::vector<const Chat*> rooms;
    for (const Chat& room : space.children())
        rooms.push_back(&room);
    std::stable_sort(rooms.begin(), rooms.end(),
                     [](const Chat* a, const Chat* b) { return a->position() < b->position(); });

    // Group 0 has no section and exists even when empty, so the section at index i fills group i +
    // 1.
    std::vector<RoomGroup> groups(sections.size() + 1);
    std::map<std::uint64_t, std::size_t> indexOf;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        groups[i + 1].section = sections[i];
        indexOf.emplace(sections[i]->id(), i + 1);
    }
    for (const Chat* room : rooms) {
        std::size_t index = 0;
        if (room->section_id() != 0) {
            // A room naming a section that is not in the list stays in group 0 and so does not
            // vanish from the display.
            if (const auto found = indexOf.find(room->section_id()); found != indexOf.end())
                index = found->second;
        }
        // The rooms were sorted before this loop, so both lists of a group come out in position
        // order. Any kind but "voice" counts as a text room.
        auto& group = groups[index];
        (room->kind() == "voice" ? group.voiceRooms : group.textRooms).push_back(room);
    }
    return groups;
}

std::optional<std::vector<std::uint64_t>> sectionOrderAfterMove(const SpaceResponse& space, std::uint64_t sectionId,
                                                                bool up)
{
    std::vector<const Section*> sections = sectionsByPosition(space);
    const auto at =
        std::find_if(sections.begin(), sections.end(), [&](const Section* s) { return s->id() == sectionId; });
    if (at == sections.end())
        return std::nullopt;
    const auto index = std::size_t(at - sections.begin());
    // The first section cannot go up nor the last one down; both give none, like an unknown id.
    if (up ? index == 0 : index + 1 == sections.size())
        return std::nullopt;
    // Neighbours swap and the whole order is returned: moving 9 up in 5, 7, 9 gives 5, 9, 7.
    std::swap(sections[index], sections[up ? index - 1 : index + 1]);
    std::vector<std::uint64_t> order;
    for (const Section* section : sections)
        order.push_back(section->id());
    return order;
}

RoomBadges roomBadgesOf(const RoomCounts& counts)
{
    RoomBadges badges;
    badges.mentions = counts.mentions();
    // Unread includes the mentions, so they are taken off: 5 unread with 2 mentions leave 3 plain.
    // The test keeps the difference from going below zero.
    if (counts.unread() > counts.mentions())
        badges.plain = counts.unread() - counts.mentions();
    return badges;
}

SpaceConfig defaultSpaceConfig()
{
    SpaceConfig config;
    config.set_voice_video(true);
    config.set_voice_screen(true);
    config.set_default_see_by("all");
    config.set_week_start(1);
    return config;
}

int calendarWeekStart(const SpaceConfig& config)
{
    // In C++ the remainder keeps the sign, so 7 is added and the remainder taken again: −1 becomes
    // 6 and 8 becomes 1. Both 0 and 7 end as 7, which keeps the result in 1..7.
    const int day = ((config.week_start() % 7) + 7) % 7;
    return day == 0 ? 7 : day;
}

// The setting knows only 1 and 7, so a stored 3 shows as 1 although calendarWeekStart still
// returns 3.
int weekStartSetting(const SpaceConfig& config) { return config.week_start() == 7 ? 7 : 1; }

int archiveDaysSetting(const SpaceConfig& config)
{
    constexpr int offered[] = {0, 1, 3, 7, 14, 30};
    const int days = config.archive_days();
    // A stored number that is not among the offered ones shows as 0.
    return std::find(std::begin(offered), std::end(offered), days) != std::end(offered) ? days : 0;
}

namespace {

std::optional<QTime> clockOf(std::string_view text)
{
    if (text.size() != 5 || text[2] != ':')
        return std::nullopt;
    int hour = 0;
    int minute = 0;
    const auto digits = [](std::string_view part, int& out) {
        // The digits are checked first because from_chars would accept a minus sign, as in
        // "-1:30". Two digits cannot overflow, so its result needs no check.
        if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        std::from_chars(part.data(), part.data() + part.size(), out);
        return true;
    };
    if (!digits(text.substr(0, 2), hour) || !digits(text.substr(3, 2), minute))
        return std::nullopt;
    const QTime time(hour, minute);
    // Catches digits that are no time of day, such as "24:00" or "12:60".
    if (!time.isValid())
        return std::nullopt;
    return time;
}

}  // namespace

std::optional<WorkHours> workHoursOf(std::string_view text)
{
    if (text.size() != 11 || text[5] != '-')
        return std::nullopt;
    const auto start = clockOf(text.substr(0, 5));
    const auto end = clockOf(text.substr(6, 5));
    if (!start || !end)
        return std::nullopt;
    // The two times are not compared, so hours past midnight such as "22:00-06:00" are accepted.
    return WorkHours{*start, *end};
}

std::string workHoursText(const WorkHours& hours)
{
    return (hours.start.toString(QStringLiteral("HH:mm")) + QLatin1Char('-') +
            hours.end.toString(QStringLiteral("HH:mm")))
        .toStdString();
}

WorkHours workHoursOrDefault(std::string_view text)
{
    // One bad half discards the whole text here, whereas settingsHoursOf replaces each half by
    // itself.
    return workHoursOf(text).value_or(WorkHours{QTime(9, 0), QTime(18, 0)});
}

std::optional<QTime> settingsClockOf(std::string_view text)
{
    const std::size_t colon = text.find(':');
    // Exactly one colon is required, but the parts may be short: "9:5" reads as 09:05, which
    // clockOf refuses.
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos)
        return std::nullopt;
    const auto number = [](std::string_view part) -> std::optional<int> {
        int value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // Comparing the end pointer refuses trailing characters such as "9a". A negative number
        // gets through here and is stopped by the QTime check.
        if (part.empty() || error != std::errc() || end != part.data() + part.size())
            return std::nullopt;
        return value;
    };
    const auto hour = number(text.substr(0, colon));
    const auto minute = number(text.substr(colon + 1));
    if (!hour || !minute || !QTime::isValid(*hour, *minute, 0))
        return std::nullopt;
    return QTime(*hour, *minute);
}

WorkHours settingsHoursOf(std::string_view text)
{
    const std::size_t dash = text.find('-');
    const std::string_view first = text.substr(0, dash);
    // Without a dash the whole text serves as both ends, so "10:00" gives 10:00 to 10:00. With
    // several dashes the parts before the first and after the last count. An unreadable half takes
    // its own default: "x-17:30" gives 9:00 to 17:30.
    const std::string_view last = dash == std::string_view::npos ? text : text.substr(text.rfind('-') + 1);
    return {settingsClockOf(first).value_or(QTime(9, 0)), settingsClockOf(last).value_or(QTime(18, 0))};
}

}  // namespace kestu
