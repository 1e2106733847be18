/*
 * Checks the rules that decide what a person sees and may do in a space: entering it, inviting,
 * banning, editing roles, grouping rooms and reading its settings. The rules are called as plain
 * functions on words and on protobuf replies, so a test builds a small reply, calls one function
 * and compares the value. Small builders in the file assemble those replies from literal lists,
 * and two converters turn pointers or enum values into ids or words that compare easily. Nothing
 * is shared between tests, so they can run in any order. Many rows pin what an unknown or empty
 * word falls back to.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/protocol/space.h"
#include "kestu_space.pb.h"

namespace kestu {
namespace {

// The role is looked at first: a pending request with role "member" is already inside, and so is a
// reader of a closed space. The policy comes next, so an old "declined" does not matter once the
// policy is "open", and "pending" does not help when it is "closed". The request state counts only
// under "request", where an unlisted state such as "approved" without a role leads back to mayAsk.
TEST(Spaces, DoorStateFirstMatchWins)
{
    struct Case {
        const char* policy;
        const char* state;
        const char* role;
        DoorState expected;
    };
    const Case cases[] = {
        {"request", "pending", "member", DoorState::inside},
        {"closed", "", "reader", DoorState::inside},
        {"", "", "", DoorState::open},
        {"open", "declined", "", DoorState::open},
        {"closed", "pending", "", DoorState::shut},
        {"anything", "", "", DoorState::shut},
        {"Open", "", "", DoorState::shut},  // exact words only
        {"request", "pending", "", DoorState::asked},
        {"request", "declined", "", DoorState::declined},
        {"request", "", "", DoorState::mayAsk},
        {"request", "approved", "", DoorState::mayAsk},
    };
    for (const Case& c : cases)
        EXPECT_EQ(doorStateFor(c.policy, c.state, c.role), c.expected) << c.policy << "/" << c.state << "/" << c.role;
}

TEST(Spaces, PoliciesAndStates)
{
    // An empty policy means open, while an unknown word such as "invite" means closed, so a word
    // this client does not know never opens the door.
    EXPECT_EQ(joinPolicyOf(""), JoinPolicy::open);
    EXPECT_EQ(joinPolicyOf("request"), JoinPolicy::request);
    EXPECT_EQ(joinPolicyOf("closed"), JoinPolicy::closed);
    EXPECT_EQ(joinPolicyOf("invite"), JoinPolicy::closed);
    EXPECT_EQ(joinStateOf(""), JoinState::none);
    EXPECT_EQ(joinStateOf("approved"), JoinState::approved);
    // Unknown states get their own value instead of none, which stays reserved for the empty word.
    EXPECT_EQ(joinStateOf("waiting"), JoinState::other);

    EXPECT_EQ(invitePolicyOf("members"), InvitePolicy::members);
    // Both the empty word and an unknown one fall back to admins, the narrower of the two
    // policies.
    EXPECT_EQ(invitePolicyOf(""), InvitePolicy::admins);
    EXPECT_EQ(invitePolicyOf("everyone"), InvitePolicy::admins);
    EXPECT_EQ(invitePolicyWord(InvitePolicy::admins), "admins");

    // Author and redactor may invite whatever the policy says. The other roles depend on
    // "members", which lets even a reader invite, but a person with an empty role is refused under
    // it.
    EXPECT_TRUE(mayInvite("author", ""));
    EXPECT_TRUE(mayInvite("redactor", "admins"));
    EXPECT_FALSE(mayInvite("member", "admins"));
    EXPECT_TRUE(mayInvite("member", "members"));
    EXPECT_TRUE(mayInvite("reader", "members"));
    EXPECT_FALSE(mayInvite("", "members"));
}

// Adds the words exactly as given, in order, with repeats and unknown words kept, so a test can
// feed in lists that the code under test has to tidy.
PowerList powers(std::initializer_list<const char*> words)
{
    PowerList list;
    for (const char* word : words)
        list.Add(word);
    return list;
}

TEST(Spaces, PowersByKindAndInCanonicalOrder)
{
    EXPECT_EQ(powersFor("work").size(), std::size_t(kPowerCount));
    // The order matters here as well as the content, since vectors are compared element by
    // element.
    EXPECT_EQ(powersFor("community"), (std::vector<Power>{Power::post, Power::manageRoles, Power::manageMembers,
                                                          Power::manageRooms, Power::manageSpace}));
    // An unknown kind gets the same powers as an empty one.
    EXPECT_EQ(powersFor(""), powersFor("shop"));
    // The choices for a plain member have their own order, with manageRooms ahead of
    // manageMembers, and leave out manageRoles and manageSpace. They are therefore not a simple
    // prefix or copy of the list from powersFor.
    EXPECT_EQ(memberPowerChoices("work"),
              (std::vector<Power>{Power::post, Power::createItems, Power::manageRooms, Power::manageMembers,
                                  Power::manageItems, Power::editAll}));
    EXPECT_EQ(memberPowerChoices("community"),
              (std::vector<Power>{Power::post, Power::manageRooms, Power::manageMembers}));

    // Five words go in and three come out: "bogus" is dropped, the second "post" is merged, and
    // the rest is sorted into the fixed order whatever the input order was.
    EXPECT_EQ(canonicalPowers(powers({"manage_space", "post", "bogus", "post", "edit_all"})),
              (std::vector<std::string>{"post", "edit_all", "manage_space"}));
    EXPECT_EQ(powerOf("manage_items"), Power::manageItems);
    EXPECT_EQ(powerOf("Manage_items"), std::nullopt);

    // The author needs no listed power. A redactor gets no such shortcut and is refused with
    // "manage_rooms" alone.
    EXPECT_TRUE(mayConfigureSpace("author", powers({})));
    EXPECT_TRUE(mayConfigureSpace("member", powers({"manage_space"})));
    EXPECT_FALSE(mayConfigureSpace("redactor", powers({"manage_rooms"})));
    EXPECT_TRUE(mayBanMembers("community", "member", powers({"manage_members"})));
    EXPECT_TRUE(mayBanMembers("work", "author", powers({})));
    // The kind is a condition of its own: in a "shop" even an author who also lists manage_members
    // may not ban.
    EXPECT_FALSE(mayBanMembers("shop", "author", powers({"manage_members"})));
}

// Builds a reply from (id, position, colour) triples and (user id, role id) pairs. Grants are not
// checked against the roles, so a test can grant a role that the reply does not contain. A colour
// of 0 stands for a role without colour.
RolesResponse rolesWith(std::initializer_list<std::tuple<std::uint64_t, std::int32_t, std::uint32_t>> roles,
                        std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> grants)
{
    RolesResponse response;
    for (const auto& [id, position, color] : roles) {
        Role* role = response.add_roles();
        role->set_id(id);
        role->set_position(position);
        role->set_color(color);
    }
    for (const auto& [user, role] : grants) {
        MemberRole* grant = response.add_grants();
        grant->set_user_id(user);
        grant->set_role_id(role);
    }
    return response;
}

// The top role is the one with the smallest position. User 10 holds roles 4, 3, 1 and 2: role 2 at
// position 1 is skipped for having no colour, roles 1 and 3 tie at position 2, and role 4 at
// position 5 comes last. The grants are listed in a different order to show that grant order does
// not decide.
TEST(Spaces, NameColourComesFromTheTopColouredRole)
{
    // role 1: position 2, red; role 2: position 1, no colour; role 3: position 2, blue; role 4: position 5, green
    const RolesResponse roles = rolesWith({{1, 2, 0xFF0000}, {2, 1, 0}, {3, 2, 0x0000FF}, {4, 5, 0x00FF00}},
                                          {{10, 4}, {10, 3}, {10, 1}, {10, 2}, {11, 2}, {12, 4}});
    EXPECT_EQ(nameColourOf(10, roles), 0xFF0000u);     // position tie: the lower id
    EXPECT_EQ(nameColourOf(11, roles), std::nullopt);  // only an uncoloured role
    EXPECT_EQ(nameColourOf(12, roles), 0x00FF00u);
    EXPECT_EQ(nameColourOf(13, roles), std::nullopt);
}

// Turns powers into their words, keeping the order, so that an expectation can be written as words
// and a failure prints readable text.
std::vector<std::string> wordsOf(const std::vector<Power>& list)
{
    std::vector<std::string> out;
    for (Power power : list)
        out.emplace_back(powerWord(power));
    return out;
}

// A cut preset holds the powers that are in the preset, held by the editor and offered by the kind
// of space, all three at once. Limited in "work" gives post, create_items and manage_items, but in
// "shop" only post is left. The result follows the canonical order, so an editor listing
// manage_rooms before post still gets post first. An empty result is valid.
TEST(Spaces, PresetsAreCutByTheEditorAndTheKind)
{
    const PowerList everything =
        powers({"post", "create_items", "edit_all", "manage_items", "manage_roles", "manage_members", "manage_rooms",
                "manage_space"});
    const struct {
        RolePreset preset;
        const char* kind;
        // The powers of the person editing the role, which cap what the preset can hand out.
        PowerList mine;
        std::vector<std::string> cut;
    } cases[] = {
        {RolePreset::full, "work", everything,
         {"post", "create_items", "edit_all", "manage_items", "manage_roles", "manage_members", "manage_rooms"}},
        {RolePreset::full, "community", everything, {"post", "manage_roles", "manage_members", "manage_rooms"}},
        {RolePreset::limited, "work", everything, {"post", "create_items", "manage_items"}},
        {RolePreset::limited, "shop", everything, {"post"}},
        {RolePreset::basic, "", everything, {"post"}},
        {RolePreset::basic, "work", powers({"create_items"}), {"create_items"}},
        {RolePreset::full, "work", powers({"manage_rooms", "post"}), {"post", "manage_rooms"}},
        {RolePreset::limited, "community", powers({"manage_roles"}), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wordsOf(cutPreset(c.preset, c.mine, c.kind)), c.cut) << c.kind << " " << int(c.preset);
}

// A role matches a preset when its powers equal, as a set, what that preset would be cut to for
// this editor and kind. The same role can therefore match differently for another editor. Where
// two cuts are equal the earlier preset is reported, so a role given "basic" in a community shows
// as limited.
TEST(Spaces, PresetsMatchFullThenLimitedThenBasic)
{
    const PowerList everything =
        powers({"post", "create_items", "edit_all", "manage_items", "manage_roles", "manage_members", "manage_rooms",
                "manage_space"});
    // Without "post" the limited and basic cuts are both empty in a community, and full shrinks to
    // the two powers listed here.
    const PowerList noPost = powers({"manage_roles", "manage_members"});
    const struct {
        const char* kind;
        PowerList mine;
        PowerList role;
        std::optional<RolePreset> matched;
    } cases[] = {
        // Limited and basic both cut to "post" outside work: limited comes first.
        {"community", everything, powers({"post"}), RolePreset::limited},
        {"work", everything, powers({"post", "create_items"}), RolePreset::basic},
        {"work", everything, powers({"manage_items", "post", "create_items"}), RolePreset::limited},
        {"work", everything,
         powers({"post", "create_items", "edit_all", "manage_items", "manage_roles", "manage_members", "manage_rooms"}),
         RolePreset::full},
        // Every power a work space offers: "full" never holds manage_space.
        {"work", everything, everything, std::nullopt},
        // An editor without "post": limited and basic cut to nothing.
        {"community", noPost, powers({}), RolePreset::limited},
        {"community", noPost, powers({"manage_roles", "manage_members"}), RolePreset::full},
        {"community", everything, powers({"post", "manage_space"}), std::nullopt},
        // A word listed twice counts once.
        {"community", everything, powers({"post", "post"}), RolePreset::limited},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchingPreset(c.role, c.mine, c.kind), c.matched) << c.kind << " " << c.role.size();
    // Applying "basic" for the editor without "post" leaves the role without powers.
    EXPECT_TRUE(cutPreset(RolePreset::basic, noPost, "community").empty());
}

TEST(Spaces, RolesScreenAndMembersSheetGates)
{
    // Two replies that differ in the viewer's own power: one may manage roles, the other may
    // manage members. Using both shows that neither power stands in for the other.
    RolesResponse managing;
    managing.add_my_powers("manage_roles");
    MemberRole* grant = managing.add_grants();
    grant->set_user_id(7);
    grant->set_role_id(3);
    RolesResponse banning;
    banning.add_my_powers("manage_members");

    // A null reply counts as no permission.
    EXPECT_FALSE(mayManageRoles(nullptr));
    EXPECT_FALSE(mayManageRoles(&banning));
    EXPECT_TRUE(mayManageRoles(&managing));

    // The power must be among the editor's own, and the last argument, when true, blocks the
    // toggle even then.
    EXPECT_TRUE(mayTogglePower(powers({"post"}), Power::post, false));
    EXPECT_FALSE(mayTogglePower(powers({"post"}), Power::post, true));
    EXPECT_FALSE(mayTogglePower(powers({"post"}), Power::manageSpace, false));

    EXPECT_FALSE(offeredForRole(7, "member", 3, managing));  // holds it already
    EXPECT_TRUE(offeredForRole(7, "member", 4, managing));
    // User 8 has no grant at all, so it is the word "author" that keeps the role from being
    // offered. An empty role word does not.
    EXPECT_FALSE(offeredForRole(8, "author", 3, managing));
    EXPECT_TRUE(offeredForRole(8, "", 3, managing));

    // Inviting and leaving are separate questions. A "direct" chat allows neither, whatever the
    // role. An author can invite but not leave. The person with an empty role in a community can
    // leave, yet cannot invite even though the policy is "members".
    const struct {
        const char* kind;
        const char* role;
        const char* policy;
        bool invite, leave;
    } sheet[] = {
        {"direct", "author", "members", false, false}, {"group", "author", "", true, false},
        {"group", "redactor", "", true, true},         {"group", "member", "", false, true},
        {"group", "member", "members", true, true},    {"community", "", "members", false, true},
        {"channel", "reader", "admins", false, true},  {"direct", "member", "", false, false},
    };
    for (const auto& c : sheet) {
        EXPECT_EQ(mayInviteFrom(c.kind, c.role, c.policy), c.invite) << c.kind << " " << c.role << " " << c.policy;
        EXPECT_EQ(mayLeaveFrom(c.kind, c.role), c.leave) << c.kind << " " << c.role;
    }

    // The author passes without any reply, so the null pointer must be tolerated. A member passes
    // only through manage_members in the reply, and kinds such as "shop" and "group" refuse both
    // routes.
    EXPECT_TRUE(mayBanFromSheet("community", "author", nullptr));
    EXPECT_TRUE(mayBanFromSheet("work", "member", &banning));
    EXPECT_FALSE(mayBanFromSheet("work", "member", &managing));
    EXPECT_FALSE(mayBanFromSheet("shop", "author", nullptr));
    EXPECT_FALSE(mayBanFromSheet("group", "author", &banning));

    // Either condition is enough to leave a row without actions: the first argument being true, or
    // the row belonging to the author.
    EXPECT_FALSE(rowHasActions(true, "member"));
    EXPECT_FALSE(rowHasActions(false, "author"));
    EXPECT_TRUE(rowHasActions(false, "redactor"));

    // Picking roles needs a reply that lists manage_roles and a target who is not the author; an
    // empty target role is accepted.
    EXPECT_FALSE(mayPickRolesOf(nullptr, "member"));
    EXPECT_TRUE(mayPickRolesOf(&managing, "member"));
    EXPECT_TRUE(mayPickRolesOf(&managing, ""));
    EXPECT_FALSE(mayPickRolesOf(&managing, "author"));
    EXPECT_FALSE(mayPickRolesOf(&banning, "member"));
}

TEST(Spaces, RolesHeldInTheOrderTheRolesCame)
{
    // User 10 is granted 9 before 5, yet the answer is 5 then 9, so the order does not come from
    // the grants.
    const RolesResponse roles = rolesWith({{5, 0, 0}, {2, 1, 0}, {9, 2, 0}}, {{10, 9}, {10, 5}, {11, 2}, {10, 77}});
    std::vector<std::uint64_t> ids;
    for (const Role* role : rolesHeldBy(10, roles))
        ids.push_back(role->id());
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{5, 9}));  // a grant of an unknown role is dropped
    EXPECT_TRUE(rolesHeldBy(12, roles).empty());
}

// The two halves around the hyphen are read independently, and a half that cannot be read falls
// back to 9:00 for the start or 18:00 for the end. "7:00-24:00" keeps its start and loses its end,
// because 24:00 is not a time of day. "1:2:3-4:5" does the opposite, since three parts are not a
// time. Single digits are fine, but a sign as in "+5:1" is not.
TEST(Spaces, SettingsReadEachHalfOfTheHoursLeniently)
{
    const struct {
        const char* text;
        QTime start, end;
    } cases[] = {
        {"9:5-18:30", QTime(9, 5), QTime(18, 30)},
        {"08:00-17:45", QTime(8, 0), QTime(17, 45)},
        {"abc", QTime(9, 0), QTime(18, 0)},
        {"", QTime(9, 0), QTime(18, 0)},
        {"25:99-abc", QTime(9, 0), QTime(18, 0)},
        {"7:00-24:00", QTime(7, 0), QTime(18, 0)},
        {"1:2:3-4:5", QTime(9, 0), QTime(4, 5)},
        {"-3:30", QTime(9, 0), QTime(3, 30)},
        {"x:10-+5:1", QTime(9, 0), QTime(18, 0)},
    };
    for (const auto& c : cases) {
        const WorkHours hours = settingsHoursOf(c.text);
        EXPECT_EQ(hours.start, c.start) << c.text;
        EXPECT_EQ(hours.end, c.end) << c.text;
    }
    // The stricter reading of the hours' other users is unchanged.
    EXPECT_EQ(workHoursOf("9:5-18:30"), std::nullopt);
}

// Checks the order of precedence by adding to the same reply: nothing set gives welcome, a ban
// replaces that, and a role outranks the ban, which is still present at the third check.
TEST(Spaces, PanelForNonMembers)
{
    SpaceResponse space;
    EXPECT_EQ(spacePanelOf(space), SpacePanel::welcome);
    space.mutable_my_ban()->set_reason("spam");
    EXPECT_EQ(spacePanelOf(space), SpacePanel::ban);
    space.set_my_role("member");
    EXPECT_EQ(spacePanelOf(space), SpacePanel::rooms);

    SpaceBan ban;
    // An appeal can be sent when there is none yet or when the last one was rejected. One that is
    // open or accepted blocks another.
    EXPECT_TRUE(mayAppealBan(ban));
    ban.mutable_appeal()->set_status("open");
    EXPECT_FALSE(mayAppealBan(ban));
    ban.mutable_appeal()->set_status("accepted");
    EXPECT_FALSE(mayAppealBan(ban));
    ban.mutable_appeal()->set_status("rejected");
    EXPECT_TRUE(mayAppealBan(ban));
}

// Builds a space whose lists are deliberately out of order, so a function that merely kept the
// reply's order would fail. Section 200 is added second but has the lower position. Room 4 has
// section id 0.
SpaceResponse spaceWithRooms()
{
    SpaceResponse space;
    const auto section = [&](std::uint64_t id, std::int32_t position) {
        Section* s = space.add_sections();
        s->set_id(id);
        s->set_position(position);
    };
    section(100, 2);
    section(200, 1);
    const auto room = [&](std::uint64_t id, const char* kind, std::int32_t position, std::uint64_t sectionId) {
        Chat* c = space.add_children();
        c->set_id(id);
        c->set_kind(kind);
        c->set_position(position);
        c->set_section_id(sectionId);
    };
    room(1, "group", 3, 100);
    room(2, "voice", 1, 100);
    room(3, "group", 1, 100);
    room(4, "group", 5, 0);
    room(5, "group", 2, 999);  // names no section of this reply
    room(6, "voice", 0, 200);
    return space;
}

// Reduces room pointers to their ids in the same order, which makes the grouping comparable with a
// literal list.
std::vector<std::uint64_t> ids(const std::vector<const Chat*>& rooms)
{
    std::vector<std::uint64_t> out;
    for (const Chat* room : rooms)
        out.push_back(room->id());
    return out;
}

TEST(Spaces, RoomsGroupedBySectionAndPosition)
{
    const SpaceResponse space = spaceWithRooms();
    const auto groups = roomGroupsOf(space);
    // Must stop the test on failure, because the lines below index three groups.
    ASSERT_EQ(groups.size(), 3u);
    // The group without a section comes first. It takes room 4, whose section id is 0, and room 5,
    // whose section is unknown, so no room disappears from the list.
    EXPECT_EQ(groups[0].section, nullptr);
    EXPECT_EQ(ids(groups[0].textRooms), (std::vector<std::uint64_t>{5, 4}));
    EXPECT_TRUE(groups[0].voiceRooms.empty());
    ASSERT_NE(groups[1].section, nullptr);
    EXPECT_EQ(groups[1].section->id(), 200u);
    EXPECT_EQ(ids(groups[1].voiceRooms), (std::vector<std::uint64_t>{6}));
    EXPECT_EQ(groups[2].section->id(), 100u);
    // Text and voice rooms are sorted by position separately: rooms 3 and 1 have positions 1 and
    // 3, while voice room 2 also has position 1 and lands in its own list.
    EXPECT_EQ(ids(groups[2].textRooms), (std::vector<std::uint64_t>{3, 1}));
    EXPECT_EQ(ids(groups[2].voiceRooms), (std::vector<std::uint64_t>{2}));
}

// The result is the complete new order and not just the moved id. The flag true means towards the
// front. Moving the first section up, the last one down or an unknown id gives no order, so there
// is nothing to send.
TEST(Spaces, MovingASectionSendsEveryId)
{
    SpaceResponse space = spaceWithRooms();
    Section* third = space.add_sections();
    third->set_id(300);
    third->set_position(3);
    // In position order: 200, 100, 300.
    EXPECT_EQ(sectionOrderAfterMove(space, 200, true), std::nullopt);
    EXPECT_EQ(sectionOrderAfterMove(space, 300, false), std::nullopt);
    // Section 200 trades places with its neighbour: 200, 100, 300 becomes 100, 200, 300.
    EXPECT_EQ(sectionOrderAfterMove(space, 200, false), (std::vector<std::uint64_t>{100, 200, 300}));
    EXPECT_EQ(sectionOrderAfterMove(space, 300, true), (std::vector<std::uint64_t>{200, 300, 100}));
    EXPECT_EQ(sectionOrderAfterMove(space, 42, true), std::nullopt);
}

TEST(Spaces, RoomBadges)
{
    // The first badge is the unread count without the mentions, the second the mentions: 3 unread
    // with 1 mention shows as 2 and 1. The counts are unsigned 32-bit, so a bare 1 - 4 would come
    // out as 4294967293.
    const auto badges = [](std::uint32_t unread, std::uint32_t mentions) {
        RoomCounts counts;
        counts.set_unread(unread);
        counts.set_mentions(mentions);
        return roomBadgesOf(counts);
    };
    EXPECT_EQ(badges(3, 1), (RoomBadges{2, 1}));
    EXPECT_EQ(badges(2, 2), (RoomBadges{0, 2}));
    EXPECT_EQ(badges(0, 0), (RoomBadges{0, 0}));
    EXPECT_EQ(badges(1, 4), (RoomBadges{0, 4}));  // never wraps below 0
}

TEST(Spaces, ConfigurationDefaultsAndShownValues)
{
    const SpaceConfig defaults = defaultSpaceConfig();
    EXPECT_TRUE(defaults.voice_video());
    EXPECT_TRUE(defaults.voice_screen());
    EXPECT_EQ(defaults.default_see_by(), "all");
    EXPECT_EQ(defaults.week_start(), 1);
    EXPECT_TRUE(defaults.welcome().empty());

    // The calendar wraps any number into the weekdays 1 to 7, so 8 becomes 1, 0 becomes 7 and -1
    // becomes 6. The setting does not wrap: 7 itself shows as 7 and the other values here show as
    // 1, which is why 14 gives 7 for the calendar but 1 for the setting.
    const std::tuple<int, int, int> weekStarts[] = {
        // value, calendar (Qt weekday), setting
        {1, 1, 1}, {7, 7, 7}, {3, 3, 1}, {0, 7, 1}, {14, 7, 1}, {8, 1, 1}, {-1, 6, 1},
    };
    for (const auto& [value, calendar, setting] : weekStarts) {
        SpaceConfig config;
        config.set_week_start(value);
        EXPECT_EQ(calendarWeekStart(config), calendar) << value;
        EXPECT_EQ(weekStartSetting(config), setting) << value;
    }

    // Values are matched against a fixed set and not a range: 5 lies between the accepted 3 and 30
    // and still shows as 0.
    for (const auto& [value, shown] :
         std::initializer_list<std::pair<int, int>>{{0, 0}, {1, 1}, {3, 3}, {5, 0}, {30, 30}, {31, 0}, {-7, 0}}) {
        SpaceConfig config;
        config.set_archive_days(value);
        EXPECT_EQ(archiveDaysSetting(config), shown) << value;
    }
}

// This reading is strict: two digits on both sides of each colon, a plain hyphen and nothing after
// the end. The rejected texts include a long dash, a trailing space and "24:00-25:00", which has
// the right shape but no valid time.
TEST(Spaces, WorkHours)
{
    EXPECT_EQ(workHoursOf("09:00-18:00"), (WorkHours{QTime(9, 0), QTime(18, 0)}));
    EXPECT_EQ(workHoursOf("00:00-23:59"), (WorkHours{QTime(0, 0), QTime(23, 59)}));
    for (const char* bad :
         {"", "9:00-18:00", "09:00–18:00", "24:00-25:00", "09:60-10:00", "09:00-18:00 ", "ab:cd-ef:gh"})
        EXPECT_EQ(workHoursOf(bad), std::nullopt) << bad;
    // Writing pads to two digits, so 7:05 becomes "07:05", a form the strict reader accepts.
    EXPECT_EQ(workHoursText({QTime(7, 5), QTime(19, 30)}), "07:05-19:30");
    EXPECT_EQ(workHoursOrDefault(""), (WorkHours{QTime(9, 0), QTime(18, 0)}));
}

}  // namespace
}  // namespace kestu
