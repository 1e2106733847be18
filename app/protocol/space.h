// Rules around the space messages: join policies and join states, the door a
// non-member sees, invite policy, powers, role colours, the room list with its
// sections, unread badges, and the space configuration with its defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QtCore/QTime>
#include <google/protobuf/repeated_field.h>

#include "app/protocol/chat.h"

namespace kestu {
class Chat;
class Role;
class RolesResponse;
class RoomCounts;
class Section;
class SpaceBan;
class SpaceConfig;
class SpaceResponse;

// Empty counts as "open"; any word but "open" and "request" shuts the door.
enum class JoinPolicy { open, request, closed };
JoinPolicy joinPolicyOf(std::string_view policy);

enum class JoinState { none, pending, declined, approved, other };
JoinState joinStateOf(std::string_view state);

// What a non-member sees at the door of a space or chat, decided from (join
// policy, join state, my role) in this order, first match wins.
enum class DoorState { inside, open, mayAsk, asked, declined, shut };
DoorState doorStateFor(std::string_view joinPolicy, std::string_view joinState, std::string_view myRole);

// Any invite policy but "members", empty included, is "admins".
enum class InvitePolicy { admins, members };
InvitePolicy invitePolicyOf(std::string_view policy);
std::string_view invitePolicyWord(InvitePolicy policy);

// Invite links are offered to the creator and editors, and to any member when
// the policy lets every member invite.
bool mayInvite(std::string_view myRole, std::string_view invitePolicy);

// --- Powers -----------------------------------------------------------------
// Powers travel as lists of words (`Chat.memberPowers`, `Role.powers`, the
// viewer's `myPowers`).
using PowerList = google::protobuf::RepeatedPtrField<std::string>;

// In canonical order.
enum class Power { post, createItems, editAll, manageItems, manageRoles, manageMembers, manageRooms, manageSpace };
inline constexpr int kPowerCount = 8;

std::string_view powerWord(Power power);
std::optional<Power> powerOf(std::string_view word);
bool hasPower(const PowerList& powers, Power power);

// The powers a space of this kind offers, in canonical order: all eight for
// "work"; every other kind lacks create_items, edit_all and manage_items.
std::vector<Power> powersFor(std::string_view kind);

// The member powers the space settings offer for this kind, in the order the
// settings list them.
std::vector<Power> memberPowerChoices(std::string_view kind);

// A power list as sent: known powers only, each once, in canonical order.
std::vector<std::string> canonicalPowers(const PowerList& powers);

// The space configuration is offered to the author and to holders of
// manage_space; banning (in a community or work space) to the author and to
// holders of manage_members.
bool mayConfigureSpace(std::string_view myRole, const PowerList& myPowers);
bool mayBanMembers(std::string_view spaceKind, std::string_view myRole, const PowerList& myPowers);

// --- Roles ------------------------------------------------------------------
// The colour of a member's name in a room: that of the member's coloured role
// with the lowest position, ties broken by the lower role id; none when the
// member holds no coloured role. The colour is 0xRRGGBB.
std::optional<std::uint32_t> nameColourOf(std::uint64_t userId, const RolesResponse& roles);

// The presets of the role editor, tried in this order when matching.
enum class RolePreset { full, limited, basic };
inline constexpr RolePreset kRolePresets[] = {RolePreset::full, RolePreset::limited, RolePreset::basic};

// A preset's powers in preset order, kept to those the editor holds and the
// kind of space offers. "full" is every power but manage_space.
std::vector<Power> cutPreset(RolePreset preset, const PowerList& myPowers, std::string_view kind);

// The first preset whose cut holds exactly the role's powers; none when none
// does.
std::optional<RolePreset> matchingPreset(const PowerList& rolePowers, const PowerList& myPowers,
                                         std::string_view kind);

// The custom roles a member holds, in the order the roles came.
std::vector<const Role*> rolesHeldBy(std::uint64_t userId, const RolesResponse& roles);

// --- Who may do what on the roles screen and the members sheet --------------
// Roles are managed by holders of manage_roles; nobody while they are not
// loaded (`roles` none).
bool mayManageRoles(const RolesResponse* roles);
// The role editor's switch of a power the editor holds, while nothing runs.
bool mayTogglePower(const PowerList& myPowers, Power power, bool busy);
// Whom the "give this role" picker offers: a member not holding the role
// whose built-in role is not "author".
bool offeredForRole(std::uint64_t userId, std::string_view builtInRole, std::uint64_t roleId,
                    const RolesResponse& roles);

// The members sheet. Invite links and leaving are never offered in a direct
// chat; the author never leaves.
bool mayInviteFrom(std::string_view chatKind, std::string_view myRole, std::string_view invitePolicy);
bool mayLeaveFrom(std::string_view chatKind, std::string_view myRole);
// The ban button of the sheet: community and work spaces, for the author or a
// holder of manage_members.
bool mayBanFromSheet(std::string_view chatKind, std::string_view myRole, const RolesResponse* roles);
// A row's actions are hidden on my own row and on the author's.
bool rowHasActions(bool mine, std::string_view rowRole);
// Tapping a row picks the member's custom roles: for holders of
// manage_roles, on any row but the author's.
bool mayPickRolesOf(const RolesResponse* roles, std::string_view rowRole);

// --- The view of a space ------------------------------------------------------
// What a space shows: its rooms to a member; to a non-member the ban when there
// is one, else the welcome panel with the door.
enum class SpacePanel { rooms, ban, welcome };
SpacePanel spacePanelOf(const SpaceResponse& space);

// A banned person may appeal when there is no appeal yet or it was rejected.
bool mayAppealBan(const SpaceBan& ban);

// The rooms of one section (or of none), ordered by position, text and voice
// rooms apart.
struct RoomGroup {
    const Section* section = nullptr;  // none: rooms outside every section
    std::vector<const Chat*> textRooms;
    std::vector<const Chat*> voiceRooms;
};

// Rooms outside any section first (a section id of 0, or one that names no
// section of the reply), then each section in position order.
std::vector<RoomGroup> roomGroupsOf(const SpaceResponse& space);

// The ids of every section after moving one a place up or down, for the
// "order" action; none when the section cannot move that way.
std::optional<std::vector<std::uint64_t>> sectionOrderAfterMove(const SpaceResponse& space, std::uint64_t sectionId,
                                                                bool up);

// The badges of a room tile: a plain one with the unread messages that do not
// mention the viewer, and one marked "@" with those that do; 0 = no badge.
struct RoomBadges {
    std::uint32_t plain = 0;
    std::uint32_t mentions = 0;
    friend bool operator==(const RoomBadges&, const RoomBadges&) = default;
};
RoomBadges roomBadgesOf(const RoomCounts& counts);

// --- Configuration ------------------------------------------------------------
// The configuration used while none is known for a space.
SpaceConfig defaultSpaceConfig();

// The weekday the calendar's weeks start on, as Qt numbers days (1 = Monday ..
// 7 = Sunday): the value modulo 7, where 0 is Sunday.
int calendarWeekStart(const SpaceConfig& config);

// What the settings show: Monday (1) or Sunday (7); any other value as Monday.
int weekStartSetting(const SpaceConfig& config);

// What the settings show for the archive: one of 0, 1, 3, 7, 14, 30; any
// other value as 0 ("never").
int archiveDaysSetting(const SpaceConfig& config);

// Working hours "HH:MM-HH:MM" on the 24-hour clock.
struct WorkHours {
    QTime start;
    QTime end;
    friend bool operator==(const WorkHours&, const WorkHours&) = default;
};
std::optional<WorkHours> workHoursOf(std::string_view text);
std::string workHoursText(const WorkHours& hours);
// The pickers start from 09:00-18:00 when no hours are set.
WorkHours workHoursOrDefault(std::string_view text);
// One half of the hours as the settings read it before opening a picker:
// hour and minute as any two integers split at ":" ("9:5" is 09:05); none for
// anything else or a time outside the day.
std::optional<QTime> settingsClockOf(std::string_view text);
// The times the settings' two pickers open at: each half of the value split
// at "-", else 09:00 and 18:00.
WorkHours settingsHoursOf(std::string_view text);

}  // namespace kestu
