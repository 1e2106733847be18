// Search, new chats, message requests and the bell against the local server:
// suggestions and hits, a community created from the sheet with its rooms and
// invitees, notices bundled, pushed, dismissed and cleared, a request
// approved, and a post fetched for a notice.
#include <algorithm>

#include <gtest/gtest.h>

#include <QtSql/QSqlQuery>

#include "app/bell/bell_store.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/api_spaces.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/activity/global_search.h"
#include "app/screens/activity/new_chat_sheet.h"
#include "devserver/activity.h"
#include "devserver/demo.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/activity/activity_fixture.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs the real session, API and bell code against a server in the same process. Tests prepare
// data straight in the server's store, act through the API as the signed-in user, and check either
// the reply or the store.
class ActivityServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        anna = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                  QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
        ben = devserver::createAccount(*server, {QStringLiteral("ben"), QStringLiteral("ben@example.com"),
                                                 QStringLiteral("ben-secret"), QStringLiteral("Ben Stone"), true});
        cleo = devserver::createAccount(*server, {QStringLiteral("cleo"), QStringLiteral("cleo@example.com"),
                                                  QStringLiteral("cleo-secret"), QStringLiteral("Cleo"), true});
        devserver::Store& store = server->store();
        club = devserver::createChat(store, QStringLiteral("community"), QStringLiteral("Alpine club"), ben, {ben, cleo});
        // createChat is passed neither a handle nor visibility here, so both are set in the table.
        // Anna is not a member, so this is what lets her find the club and view it.
        store.run(QStringLiteral("UPDATE chats SET is_public = 1, handle = 'alpineclub' WHERE id = ?"), {qint64(club)});
        // Login comes last because it needs the account to exist. From here on session().api()
        // acts as anna until a test logs in as someone else.
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    }
    void TearDown() override
    {
        // The fixture's members are destroyed only after TearDown, so the media and session
        // singletons are dropped while the server still exists.
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }
    // A notice addressed to anna with only the common fields set; the caller adds a post or a
    // direct request where the kind needs one.
    devserver::NewNotice forAnna(const char* kind, std::uint64_t actor)
    {
        devserver::NewNotice n;
        n.userId = anna;
        n.kind = QString::fromLatin1(kind);
        n.actorId = actor;
        return n;
    }
    // Keeps the bell's own order, so comparing the result checks the sorting as well as the
    // content.
    std::vector<std::string> kinds()
    {
        std::vector<std::string> out;
        for (const Notice& n : bell().notices())
            out.push_back(n.kind());
        return out;
    }

    // Declared before the server and therefore destroyed after it.
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t anna = 0, ben = 0, cleo = 0, club = 0;
};

// An empty query asks for suggestions, any other text for hits; both go through the same call.
TEST_F(ActivityServerTest, SearchSuggestsForNothingAndFindsByText)
{
    const auto suggested = await(api::search(session().api(), QString()));
    std::vector<std::pair<std::string, std::uint64_t>> got;
    for (const SearchResult& r : suggested)
        got.emplace_back(r.kind(), r.id());
    EXPECT_EQ(got.front(), (std::pair<std::string, std::uint64_t>{"community", club}));
    // The two are ben and cleo; anna looks at the club from outside.
    EXPECT_EQ(suggested.front().member_count(), 2u);
    EXPECT_NE(std::find(got.begin(), got.end(), std::pair<std::string, std::uint64_t>{"user", ben}), got.end());
    // The person searching is not suggested to herself.
    EXPECT_EQ(std::find(got.begin(), got.end(), std::pair<std::string, std::uint64_t>{"user", anna}), got.end());

    // The queries cover a lower-case part of a title, a handle with its @ sign, a surname, and a
    // name with spaces around it. Only the kind of the first hit is compared, so further hits do
    // not matter.
    const struct {
        const char* query;
        const char* kind;
        std::uint64_t id;
    } cases[] = {{"alpine", "community", 0}, {"@alpineclub", "community", 0}, {"stone", "user", 0}, {"  ben ", "user", 0}};
    for (const auto& c : cases) {
        const auto hits = await(api::search(session().api(), QString::fromLatin1(c.query)));
        ASSERT_FALSE(hits.empty()) << c.query;
        EXPECT_EQ(hits.front().kind(), c.kind) << c.query;
    }
}

// The user's own chats are found too, though not public; another's private
// chat and a direct chat are not.
TEST_F(ActivityServerTest, SearchFindsTheChatsTheUserIsIn)
{
    devserver::Store& store = server->store();
    // All three titles contain "trail", so the text cannot tell the chats apart. Anna is in this
    // one; the group leaves her out, and the third has her but is a direct chat.
    const auto crew = devserver::createChat(store, QStringLiteral("community"), QStringLiteral("Trail crew"), ben,
                                            {ben, anna});
    devserver::createChat(store, QStringLiteral("group"), QStringLiteral("Trail secrets"), ben, {ben, cleo});
    devserver::createChat(store, QStringLiteral("direct"), QStringLiteral("Trail"), ben, {ben, anna});
    const auto hits = await(api::search(session().api(), QStringLiteral("trail")));
    std::vector<std::pair<std::string, std::uint64_t>> got;
    for (const SearchResult& r : hits)
        got.emplace_back(r.kind(), r.id());
    // Comparing the whole list also fails on a duplicate or an extra hit, which looking for crew
    // alone would miss.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint64_t>>{{"community", crew}}));
    ASSERT_FALSE(hits.empty());
    EXPECT_TRUE(hits.front().joined());
    EXPECT_EQ(hits.front().member_count(), 2u);
}

// A hit on show counts its space's members again when one is banned or a
// newcomer comes, without a new search.
TEST_F(ActivityServerTest, AHitOnShowFollowsTheMemberCountOfItsSpace)
{
    devserver::Store& store = server->store();
    const auto crew =
        devserver::createChat(store, QStringLiteral("community"), QStringLiteral("Trail crew"), anna, {anna, ben, cleo});
    // The callback for an opened hit does nothing, since this test only watches what the rows
    // show.
    SearchResultsList list([](const SearchResult&) {});
    list.resize(400, 600);
    list.setQuery(QStringLiteral("trail"));
    list.show();
    // Waiting until loading has ended as well makes sure that later changes come from live updates
    // and not from the first search still running.
    ASSERT_TRUE(waitUntil([&] { return list.results().size() == 1 && !list.loading(); }));
    // Looks the row up again on each call, so the checks do not depend on one widget surviving an
    // update of the list.
    const auto tile = [&]() -> const SearchHitTile* {
        for (QWidget* row : list.rowsTopDown())
            if (auto* hit = qobject_cast<SearchHitTile*>(row); hit && hit->hit().id() == crew)
                return hit;
        return nullptr;
    };
    // Both the text on the tile and the list's stored result must carry the number; updating only
    // one of them is not enough.
    const auto shows = [&](int members) {
        const SearchHitTile* hit = tile();
        return hit && searchHitSubtitle(hit->hit()).contains(appStrings().profileMembers(members)) &&
               list.results().front().member_count() == std::uint64_t(members);
    };
    // Anna, ben and cleo. The starting count is checked first, so that the 2 below is known to be
    // a change.
    ASSERT_TRUE(shows(3));

    // The ban leaves anna and ben. The query is not set again, so the new count has to reach the
    // list by itself.
    await(api::spaceBan(session().api(), crew, cleo, QStringLiteral("testing")));
    EXPECT_TRUE(waitUntil([&] { return shows(2); }));

    // A newcomer: the push alone cannot tell one from a new role, the page can.
    const auto dave = devserver::createAccount(*server, {QStringLiteral("dave"), QStringLiteral("dave@example.com"),
                                                         QStringLiteral("dave-secret"), QStringLiteral("Dave"), true});
    // Two were left after the ban and dave makes three; cleo stays out.
    await(api::addMember(session().api(), crew, dave, QStringLiteral("member")));
    EXPECT_TRUE(waitUntil([&] { return shows(3); }));
}

// A hit on show follows the user's own way out of its space and back in: the
// check mark and the joined flag the hit is opened with.
TEST_F(ActivityServerTest, AHitOnShowFollowsTheUserLeavingAndJoiningItsSpace)
{
    devserver::Store& store = server->store();
    const auto crew =
        devserver::createChat(store, QStringLiteral("community"), QStringLiteral("Trail crew"), ben, {ben, anna, cleo});
    // With the space public and open, anna can still be shown it after leaving and can join again
    // without anyone's approval.
    store.run(QStringLiteral("UPDATE chats SET is_public = 1, join_policy = 'open' WHERE id = ?"), {qint64(crew)});
    SearchResultsList list([](const SearchResult&) {});
    list.resize(400, 600);
    list.setQuery(QStringLiteral("trail"));
    list.show();
    ASSERT_TRUE(waitUntil([&] { return list.results().size() == 1 && !list.loading(); }));
    // Checks the flag and the count on the tile, and the flag in the list's own results too. A
    // missing row counts as not showing, so waitUntil simply tries again.
    const auto shows = [&](bool joined, int members) {
        for (QWidget* row : list.rowsTopDown())
            if (auto* hit = qobject_cast<SearchHitTile*>(row); hit && hit->hit().id() == crew)
                return hit->hit().joined() == joined && hit->hit().member_count() == std::uint64_t(members) &&
                       list.results().front().joined() == joined;
        return false;
    };
    ASSERT_TRUE(shows(true, 3));

    // Anna leaves a space that ben owns, so it lives on with ben and cleo: 3 becomes 2, and the
    // hit stays in the list as not joined.
    await(api::removeChatConfirmed(session().api(), crew));
    EXPECT_TRUE(waitUntil([&] { return shows(false, 2); }));

    await(api::joinChat(session().api(), crew));
    EXPECT_TRUE(waitUntil([&] { return shows(true, 3); }));
}

// Drives the sheet through its methods without showing it, then reads the new space back from the
// server's store.
TEST_F(ActivityServerTest, ACommunityFromTheSheetGetsItsRoomsAndInvitees)
{
    std::optional<NewChatResult> created;
    // The result callback fills created only on success. If it stays empty, the assertion below
    // prints the error held by the form.
    NewChatSheet form([] {}, [&created](NewChatResult r) { created = std::move(r); });
    form.chooseKind(QStringLiteral("community"));
    // No title is entered. The checks below expect the handle without its @ sign, and the same
    // text as the title.
    form.setHandleText(QStringLiteral("@ridge_walkers"));
    // Invitees are given as search hits, the form in which a picked person arrives. Both must be
    // added before create() is called.
    await(form.invite(hit("user", ben, "Ben Stone", "ben")));
    await(form.invite(hit("user", cleo, "Cleo", "cleo")));
    await(form.create());
    ASSERT_TRUE(created.has_value()) << form.error().value_or(QString()).toStdString();
    EXPECT_EQ(created->chat.kind(), "community");
    EXPECT_EQ(created->chat.title(), "ridge_walkers");
    EXPECT_EQ(created->chat.handle(), "ridge_walkers");
    // The test never chooses a join policy, so this is what the sheet gives a community by itself.
    EXPECT_EQ(created->chat.join_policy(), "open");

    // Reads the space from the store as anna sees it, so the checks cover what the server saved
    // and not just what the form was told.
    const SpaceResponse space = devserver::spaceOf(server->store(), created->chat.id(), anna);
    ASSERT_EQ(space.sections_size(), 1);
    EXPECT_EQ(space.sections(0).title(), "General");
    ASSERT_EQ(space.children_size(), 2);
    EXPECT_EQ(space.children(0).kind(), "group");
    EXPECT_EQ(space.children(0).title(), "general");
    EXPECT_EQ(space.children(1).kind(), "voice");
    EXPECT_EQ(space.children(1).title(), "Lounge");
    EXPECT_EQ(space.children(1).section_id(), space.sections(0).id());
    // The creator and her two invitees. The next check makes sure that an invitee also belongs to
    // the text room inside, not only to the space.
    EXPECT_EQ(space.member_count(), 3u);
    EXPECT_TRUE(devserver::isMember(server->store(), space.children(0).id(), cleo));

    // The handle is taken now; a second one is refused with the reason.
    NewChatSheet again([] {}, [](NewChatResult) {});
    // A channel this time, while the first holder of the handle is a community: handles are shared
    // between the kinds.
    again.chooseKind(QStringLiteral("channel"));
    again.setHandleText(QStringLiteral("ridge_walkers"));
    await(again.create());
    EXPECT_EQ(again.error(), QStringLiteral("this handle is taken"));
}

// A space's view as each person sees it: the rooms with their counts, the
// powers by role, the voice rooms; a closed space is hidden from outsiders;
// the rooms stay out of the chat list.
TEST_F(ActivityServerTest, ASpaceViewGivesRoomsCountsAndPowersByRole)
{
    devserver::Store& store = server->store();
    const std::uint64_t crew =
        devserver::createChat(store, QStringLiteral("community"), QStringLiteral("Crew"), anna, {anna, ben});
    const std::uint64_t section = devserver::addSection(store, crew, QStringLiteral("Talk"));
    // The order of the loop matters below: rooms[0] is the group that gets the messages and
    // rooms[1] is the voice room.
    std::vector<std::uint64_t> rooms;
    for (const char* kind : {"group", "voice"}) {
        rooms.push_back(
            devserver::createChat(store, QString::fromLatin1(kind), QStringLiteral("room"), anna, {anna, ben}));
        // createChat makes a chat that stands alone; setting its parent and section is what turns
        // it into a room of crew.
        store.run(QStringLiteral("UPDATE chats SET parent_id = ?, section_id = ? WHERE id = ?"),
                  {qint64(crew), qint64(section), qint64(rooms.back())});
    }
    // Three messages from ben and one from anna give the room four, of which anna should see three
    // as unread.
    for (int i = 0; i < 3; ++i)
        devserver::postNow(*server, rooms[0], ben, QStringLiteral("hello"));
    devserver::postNow(*server, rooms[0], anna, QStringLiteral("mine"));

    const SpaceResponse mine = await(api::space(session().api(), crew));
    EXPECT_EQ(mine.my_role(), "author");
    // The powers are compared in order, so a change in the order the server lists them fails here
    // too.
    EXPECT_EQ(std::vector<std::string>(mine.my_powers().begin(), mine.my_powers().end()),
              (std::vector<std::string>{"post", "manage_roles", "manage_members", "manage_rooms", "manage_space"}));
    ASSERT_EQ(mine.children_size(), 2);
    ASSERT_EQ(mine.counts_size(), 2);
    EXPECT_EQ(mine.counts(0).chat_id(), rooms[0]);
    EXPECT_EQ(mine.counts(0).unread(), 3u) << "my own message is not unread";
    // Both rooms have an entry in the counts, but only the voice room has one here.
    ASSERT_EQ(mine.voice_size(), 1);
    EXPECT_EQ(mine.voice(0).chat_id(), rooms[1]);

    std::vector<std::uint64_t> listed;
    for (const ChatSummary& row : await(api::listChats(session().api())))
        listed.push_back(row.chat().id());
    // The space itself must be in the list. Without this check an empty list would pass the test
    // for the rooms below.
    EXPECT_NE(std::find(listed.begin(), listed.end(), crew), listed.end());
    for (std::uint64_t room : rooms)
        EXPECT_EQ(std::find(listed.begin(), listed.end(), room), listed.end());

    // Ben is a member: he may write, nothing more. Cleo is outside a closed
    // space and is not shown it; the public club shows itself to her.
    await(session().login(QStringLiteral("ben"), QStringLiteral("ben-secret")));
    // The same request as before, now answered for ben, because the login changed whom the session
    // speaks for.
    const SpaceResponse bens = await(api::space(session().api(), crew));
    EXPECT_EQ(std::vector<std::string>(bens.my_powers().begin(), bens.my_powers().end()),
              std::vector<std::string>{"post"});
    await(session().login(QStringLiteral("cleo"), QStringLiteral("cleo-secret")));
    // An outsider gets an error and not an empty view.
    EXPECT_THROW(await(api::space(session().api(), crew)), ApiException);
    // Anna looks at the club because cleo is a member of it and would not see it as an outsider.
    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    const SpaceResponse outside = await(api::space(session().api(), club));
    // An empty role, no powers and no counts are how the reply describes someone who is not a
    // member.
    EXPECT_EQ(outside.my_role(), "");
    EXPECT_EQ(outside.my_powers_size(), 0);
    EXPECT_EQ(outside.counts_size(), 0);
}

// Follows four notices through bundling, dismissing, closing and clearing, and then answers the
// message request that is left.
TEST_F(ActivityServerTest, NoticesArriveBundleDismissAndClear)
{
    // Started before the first notice is added, so that the pushes find the bell listening.
    bell().start();
    devserver::NewNotice like = forAnna("post_like", ben);
    like.postId = 5;
    devserver::addNotice(*server, like);
    // The same post with another actor: two likes that the bell should show as one row.
    like.actorId = cleo;
    devserver::addNotice(*server, like);
    devserver::addNotice(*server, forAnna("follow", cleo));
    // The request has to be stored first, because the notice about it carries its id.
    const std::uint64_t request = devserver::addDirectRequest(server->store(), cleo, anna, QStringLiteral("hello?"));
    devserver::NewNotice asked = forAnna("direct_request", cleo);
    asked.directRequestId = request;
    asked.directRequestText = QStringLiteral("hello?");
    devserver::addNotice(*server, asked);
    // Each one was pushed: the bell follows by itself.
    ASSERT_TRUE(waitUntil([&] { return bell().notices().size() == 3; }));
    // Newest first. Four notices were added, but the two likes share a row, which makes three.
    EXPECT_EQ(kinds(), (std::vector<std::string>{"direct_request", "follow", "post_like"}));
    const Notice& likes = bell().notices()[2];
    // The bundle keeps both notice ids. It names the latest actor, cleo, and counts ben as the one
    // other.
    EXPECT_EQ(likes.ids_size(), 2);
    EXPECT_EQ(likes.others(), 1u);
    EXPECT_EQ(likes.actor().id(), cleo);
    // Unseen counts rows and not single notices, so this is 3 rather than 4.
    EXPECT_EQ(bell().unseen(), 3);

    // likes refers to a row of the bell's list, and dismiss takes that row out, so it is not read
    // again afterwards.
    bell().dismiss(likes);
    // Closing marks the remaining rows as seen without removing them: two rows stay while unseen
    // falls to 0. The refresh then shows that the server has recorded both steps.
    bell().closed();
    await(bell().refresh());
    EXPECT_EQ(kinds(), (std::vector<std::string>{"direct_request", "follow"}));
    EXPECT_EQ(bell().unseen(), 0);

    // Clearing leaves a message request in place, since it still waits for an answer.
    bell().clear();
    await(bell().refresh());
    EXPECT_EQ(kinds(), (std::vector<std::string>{"direct_request"}));

    // Accepting the request opens the direct chat and tells Cleo.
    DirectRequest approve;
    // Approval takes the id of the request, which is a different number from the id of the notice
    // about it.
    approve.set_approve_id(bell().notices()[0].direct_request_id());
    const auto chat = await(api::directRequest(session().api(), approve));
    ASSERT_TRUE(chat.has_value());
    EXPECT_EQ(chat->kind(), "direct");
    // The chat in the reply must be the one the store holds for these two people.
    EXPECT_EQ(chat->id(), devserver::directChat(server->store(), anna, cleo));
    await(bell().refresh());
    // Approving also removes the notice about the request, which clear() had left.
    EXPECT_TRUE(bell().notices().empty());
    // Cleo is not signed in here, so her notice is read from the table and not from a bell.
    EXPECT_EQ(server->store()
                  .value(QStringLiteral("SELECT kind FROM notices WHERE user_id = ?"), {qint64(cleo)})
                  .toString(),
              QStringLiteral("direct_approved"));
    // Someone else's request cannot be approved.
    const std::uint64_t foreign = devserver::addDirectRequest(server->store(), anna, ben, QStringLiteral("hi"));
    // This request runs from anna to ben, so anna would be accepting her own request in his place.
    approve.set_approve_id(foreign);
    EXPECT_THROW(await(api::directRequest(session().api(), approve)), ApiException);
}

// The post is written straight to the store and fetched through the API. An id far above it must
// give an empty result and not an exception.
TEST_F(ActivityServerTest, APostOfANoticeIsFetched)
{
    devserver::NewPost post;
    post.ownerId = anna;
    post.authorId = anna;
    post.text = QStringLiteral("Ridge at dawn");
    const std::uint64_t id = devserver::addPost(server->store(), post);
    const auto fetched = await(api::getPost(session().api(), id));
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(fetched->id(), id);
    EXPECT_FALSE(await(api::getPost(session().api(), id + 1000)).has_value());
}

}  // namespace
}  // namespace kestu::tests
