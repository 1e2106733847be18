// The documents of a work space against the local server: pages written by
// one member and read, ticked and nested by another, files kept in folders,
// what the visibility rules leave out or empty, forged writes refused with a
// reason, and the tabs a governor chooses reaching every member.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "app/net/api_accounts.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "devserver/activity.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

class WorkDocsServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        // ana runs the space; bo holds the writers' role, cy is a plain
        // member, dee holds a role that names nothing here; eli is outside.
        for (const char* name : {"ana", "bo", "cy", "dee", "eli"})
            people[name] = devserver::createAccount(
                *server, {QString::fromLatin1(name), QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                          QStringLiteral("%1-secret").arg(QLatin1String(name)), QString::fromLatin1(name), true});
        devserver::Store& store = server->store();
        space = devserver::createChat(store, QStringLiteral("work"), QStringLiteral("Atlas"), people["ana"],
                                      {people["bo"], people["cy"], people["dee"]});
        writers = devserver::addRole(store, {.spaceId = space,
                                             .name = QStringLiteral("Writers"),
                                             .powers = {QStringLiteral("create_items")},
                                             .color = 0x3366CC});
        watchers = devserver::addRole(store, {.spaceId = space, .name = QStringLiteral("Watchers")});
        devserver::grantRole(store, writers, people["bo"]);
        devserver::grantRole(store, watchers, people["dee"]);
    }

    void TearDown() override
    {
        pushes.clear();
        apis.clear();
        setSession(nullptr);
        ServerConfig::reset();
    }

    ApiService& apiOf(const std::string& who)
    {
        auto& api = apis[who];
        if (!api) {
            const QString name = QString::fromStdString(who);
            api = signedInClient(name, name + QStringLiteral("-secret"));
            if (!api) {
                ADD_FAILURE() << "could not sign in as " << who;
                api = std::make_unique<ApiService>();
            }
            pushes[who] = api->workDocUpdates.listen([this, who](const WorkDocUpdated& push) { heard[who].push_back(push); });
        }
        return *api;
    }

    template <class T>
    static QString outcome(QCoro::Task<T> task)
    {
        try {
            await(std::move(task));
            return {};
        } catch (const ApiException& error) {
            return error.message();
        }
    }

    WorkDoc write(const std::string& who, const std::string& kind, const std::string& title, const std::string& body,
                  std::uint64_t parent = 0, std::uint64_t id = 0)
    {
        return await(api::upsertWorkDoc(apiOf(who), request(kind, title, body, parent, id)));
    }

    WorkDocUpsertRequest request(const std::string& kind, const std::string& title, const std::string& body,
                                 std::uint64_t parent = 0, std::uint64_t id = 0) const
    {
        WorkDocUpsertRequest asked;
        asked.set_chat_id(space);
        asked.set_kind(kind);
        asked.set_title(title);
        asked.set_body(body);
        if (parent != 0)
            asked.set_parent_id(parent);
        if (id != 0)
            asked.set_id(id);
        return asked;
    }

    std::map<std::uint64_t, WorkDoc> listOf(const std::string& who)
    {
        std::map<std::uint64_t, WorkDoc> out;
        for (const WorkDoc& doc : await(api::workDocs(apiOf(who), space)))
            out[doc.id()] = doc;
        return out;
    }

    // The last push `who` heard about the item, once one came.
    std::optional<WorkDocUpdated> lastHeard(const std::string& who, std::uint64_t id)
    {
        for (auto it = heard[who].rbegin(); it != heard[who].rend(); ++it)
            if (it->doc().id() == id)
                return *it;
        return std::nullopt;
    }

    QString rules(const std::string& who, std::uint64_t id, const QString& see, const QString& open, const QString& edit)
    {
        return outcome(api::setWorkVisibility(apiOf(who), space, QStringLiteral("doc"), id, see, open, edit));
    }

    QString roleRule(std::uint64_t role) const { return QStringLiteral("roles:%1").arg(role); }

    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> people;
    std::map<std::string, std::unique_ptr<ApiService>> apis;
    std::map<std::string, Subscription> pushes;
    std::map<std::string, std::vector<WorkDocUpdated>> heard;
    std::uint64_t space = 0;
    std::uint64_t writers = 0;
    std::uint64_t watchers = 0;
};

TEST_F(WorkDocsServerTest, APageWrittenByOneMemberIsTickedAndNestedByAnother)
{
    apiOf("cy");
    const WorkDoc page = write("ana", "doc", "Plan", "[ ] buy rope\n[ ] map");
    EXPECT_EQ(page.created_by_id(), people["ana"]);
    EXPECT_EQ(page.kind(), "doc");
    ASSERT_TRUE(waitUntil([&] { return lastHeard("cy", page.id()).has_value(); }));
    EXPECT_EQ(lastHeard("cy", page.id())->doc().body(), "[ ] buy rope\n[ ] map");

    // Editing is the creator's by default; a rule naming bo's role lets him.
    EXPECT_EQ(outcome(api::upsertWorkDoc(apiOf("bo"), request("doc", "Plan", "[x] buy rope\n[ ] map", 0, page.id()))),
              "not allowed to edit");
    EXPECT_EQ(rules("ana", page.id(), {}, {}, roleRule(writers)), "");
    WorkDocUpsertRequest tick = request("doc", "Plan", "[x] buy rope\n[ ] map", 0, page.id());
    tick.set_status("review");
    const WorkDoc ticked = await(api::upsertWorkDoc(apiOf("bo"), tick));
    EXPECT_EQ(ticked.body(), "[x] buy rope\n[ ] map");
    EXPECT_EQ(ticked.status(), "review");
    EXPECT_EQ(ticked.updated_by().id(), people["bo"]);
    EXPECT_GT(ticked.updated_at(), 0);
    ASSERT_TRUE(waitUntil([&] { return lastHeard("cy", page.id())->doc().status() == "review"; }));

    // bo's role may create: a sub-page under the plan, kept when the plan goes.
    const WorkDoc sub = write("bo", "doc", "Rope", "", page.id());
    EXPECT_EQ(sub.parent_id(), page.id());
    // A page cannot go under its own child, and a status must be known.
    EXPECT_EQ(outcome(api::upsertWorkDoc(apiOf("ana"), request("doc", "Plan", "", sub.id(), page.id()))),
              "a page cannot be placed under itself");
    WorkDocUpsertRequest odd = request("doc", "Rope", "", page.id(), sub.id());
    odd.set_status("finished");
    EXPECT_EQ(outcome(api::upsertWorkDoc(apiOf("bo"), odd)), "unknown status");
    // cy holds no role that creates.
    EXPECT_EQ(outcome(api::upsertWorkDoc(apiOf("cy"), request("doc", "Mine", ""))), "not allowed to create");
    EXPECT_EQ(outcome(api::upsertWorkDoc(apiOf("ana"), request("sheet", "Odd", ""))), "unknown kind");

    EXPECT_EQ(outcome(api::deleteWorkDoc(apiOf("bo"), space, sub.id())), "");
    EXPECT_EQ(outcome(api::deleteWorkDoc(apiOf("ana"), space, page.id())), "");
    const auto left = listOf("cy");
    EXPECT_FALSE(left.contains(page.id()));
    EXPECT_FALSE(left.contains(sub.id()));
    ASSERT_TRUE(waitUntil([&] { return lastHeard("cy", page.id())->deleted(); }));
}

// Two pages whose parents point at each other, as an old import left them:
// their text can still be saved where they stand, while a move that makes a
// loop is still refused.
TEST_F(WorkDocsServerTest, APageOfALoopLeftByAnOldImportIsSavedWhereItStands)
{
    const WorkDoc ping = write("ana", "doc", "Ping", "Ping.");
    const WorkDoc pong = write("ana", "doc", "Pong", "Pong.", ping.id());
    server->store().run(QStringLiteral("UPDATE work_docs SET parent_id = ? WHERE id = ?"),
                        {qint64(pong.id()), qint64(ping.id())});
    EXPECT_EQ(outcome(api::upsertWorkDoc(apiOf("ana"), request("doc", "Ping", "Ping. More.", pong.id(), ping.id()))),
              "");
    EXPECT_EQ(listOf("ana").at(ping.id()).body(), "Ping. More.");
    const WorkDoc other = write("ana", "doc", "Other", "");
    const WorkDoc child = write("ana", "doc", "Child", "", other.id());
    EXPECT_EQ(outcome(api::upsertWorkDoc(apiOf("ana"), request("doc", "Other", "", child.id(), other.id()))),
              "a page cannot be placed under itself");
}

TEST_F(WorkDocsServerTest, DeletingAPageMovesItsChildrenUp)
{
    const WorkDoc top = write("ana", "doc", "Top", "");
    const WorkDoc middle = write("ana", "doc", "Middle", "", top.id());
    const WorkDoc bottom = write("ana", "doc", "Bottom", "", middle.id());
    EXPECT_EQ(outcome(api::deleteWorkDoc(apiOf("ana"), space, middle.id())), "");
    const auto left = listOf("ana");
    ASSERT_TRUE(left.contains(bottom.id()));
    EXPECT_EQ(left.at(bottom.id()).parent_id(), top.id());
}

TEST_F(WorkDocsServerTest, AMemberWithoutTheRoleSeesNeitherARestrictedPageNorItsBody)
{
    apiOf("cy");
    apiOf("dee");
    const WorkDoc secret = write("ana", "doc", "Budget", "numbers");
    const WorkDoc sealed = write("ana", "doc", "Minutes", "who said what");
    EXPECT_EQ(rules("ana", secret.id(), roleRule(writers), {}, {}), "");
    EXPECT_EQ(rules("ana", sealed.id(), {}, roleRule(writers), {}), "");

    // cy lacks the role: the restricted page is gone from her list and from
    // a direct ask, and the push told her it went.
    const auto cyList = listOf("cy");
    EXPECT_FALSE(cyList.contains(secret.id()));
    EXPECT_TRUE(await(api::workDocs(apiOf("cy"), space, secret.id())).empty());
    ASSERT_TRUE(waitUntil([&] {
        const auto push = lastHeard("cy", secret.id());
        return push && push->deleted();
    }));
    // The sealed page shows, without its body.
    ASSERT_TRUE(cyList.contains(sealed.id()));
    EXPECT_EQ(cyList.at(sealed.id()).title(), "Minutes");
    EXPECT_EQ(cyList.at(sealed.id()).body(), "");
    // bo holds the role and gets both whole.
    const auto boList = listOf("bo");
    ASSERT_TRUE(boList.contains(secret.id()));
    EXPECT_EQ(boList.at(secret.id()).body(), "numbers");
    EXPECT_EQ(boList.at(sealed.id()).body(), "who said what");
    // dee's role is not the listed one.
    EXPECT_FALSE(listOf("dee").contains(secret.id()));

    // Forged writes on what cy cannot see or change are refused.
    EXPECT_EQ(outcome(api::upsertWorkDoc(apiOf("cy"), request("doc", "Mine now", "", 0, secret.id()))),
              "document not found");
    EXPECT_EQ(outcome(api::upsertWorkDoc(apiOf("cy"), request("doc", "Minutes", "rewritten", 0, sealed.id()))),
              "not allowed to edit");
    EXPECT_EQ(outcome(api::deleteWorkDoc(apiOf("cy"), space, secret.id())), "document not found");
    EXPECT_EQ(rules("cy", sealed.id(), {}, {}, QStringLiteral("all")), "not allowed");
    // Nothing of it changed.
    EXPECT_EQ(listOf("ana").at(sealed.id()).body(), "who said what");
    // Outside the space there is nothing to read.
    EXPECT_EQ(outcome(api::workDocs(apiOf("eli"), space)), "only members see the workspace");
}

TEST_F(WorkDocsServerTest, RulesAreStoredAsWrittenAndMalformedOnesRefused)
{
    const WorkDoc page = write("ana", "doc", "Rules", "x");
    const struct {
        QString rule;
        bool stored;
    } cases[] = {
        {QStringLiteral("all"), true},        {QStringLiteral("creator"), true},
        {QStringLiteral("roles:%1").arg(writers), true},
        // A role the space no longer has keeps its id.
        {QStringLiteral("roles:%1,999999").arg(writers), true},
        {QStringLiteral("roles:"), false},    {QStringLiteral("roles:x"), false},
        {QStringLiteral("roles: 5"), false},  {QStringLiteral("roles:18446744073709551616"), false},
        {QStringLiteral("everyone"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rules("ana", page.id(), {}, {}, c.rule).isEmpty(), c.stored) << c.rule.toStdString();
        if (c.stored)
            EXPECT_EQ(listOf("ana").at(page.id()).edit_by(), c.rule.toStdString());
    }
    EXPECT_EQ(listOf("ana").at(page.id()).edit_by(), QStringLiteral("roles:%1,999999").arg(writers).toStdString());
}

TEST_F(WorkDocsServerTest, FilesAreKeptInFolders)
{
    apiOf("cy");
    const std::uint64_t medium = devserver::storeMedium(*server, people["bo"], QByteArray("route notes"),
                                                        QStringLiteral("text/plain"), QStringLiteral("route.txt"), 0, 0);
    const WorkDoc folder = write("ana", "storage", "Maps", "{}");
    // bo may upload into a folder whose edit rule names his role.
    EXPECT_EQ(rules("ana", folder.id(), {}, {}, roleRule(writers)), "");
    WorkDocUpsertRequest upload = request("storage", "route.txt", "{}", folder.id());
    upload.set_status("file");
    upload.add_attachment_ids(medium);
    const WorkDoc file = await(api::upsertWorkDoc(apiOf("bo"), upload));
    EXPECT_EQ(file.parent_id(), folder.id());
    ASSERT_EQ(file.attachments_size(), 1);
    EXPECT_EQ(file.attachments(0).filename(), "route.txt");
    // cy reads it, with its file, and may now fetch the file too.
    const auto cyList = listOf("cy");
    ASSERT_TRUE(cyList.contains(file.id()));
    EXPECT_EQ(cyList.at(file.id()).attachments_size(), 1);
    EXPECT_TRUE(devserver::mayReadMedium(server->store(), medium, people["cy"]));
    EXPECT_FALSE(devserver::mayReadMedium(server->store(), medium, people["eli"]));

    // A file holds no entries; a folder holding one cannot be deleted; the
    // file can, and then the empty folder.
    EXPECT_EQ(outcome(api::upsertWorkDoc(apiOf("ana"), request("storage", "Inner", "{}", file.id()))),
              "a file holds no entries");
    EXPECT_EQ(outcome(api::upsertWorkDoc(apiOf("ana"), request("doc", "Page", "", folder.id()))), "parent not found");
    EXPECT_EQ(outcome(api::deleteWorkDoc(apiOf("ana"), space, folder.id())), "the folder is not empty");
    EXPECT_EQ(outcome(api::deleteWorkDoc(apiOf("bo"), space, file.id())), "");
    EXPECT_EQ(outcome(api::deleteWorkDoc(apiOf("ana"), space, folder.id())), "");

    // A file someone else holds privately cannot be attached.
    const std::uint64_t elis = devserver::storeMedium(*server, people["eli"], QByteArray("private"),
                                                      QStringLiteral("text/plain"), QStringLiteral("p.txt"), 0, 0);
    WorkDocUpsertRequest taken = request("storage", "p.txt", "{}");
    taken.set_status("file");
    taken.add_attachment_ids(elis);
    EXPECT_EQ(outcome(api::upsertWorkDoc(apiOf("ana"), taken)), "file not found");
}

TEST_F(WorkDocsServerTest, AFileOfARestrictedFolderIsNotOpenToOthers)
{
    const std::uint64_t medium = devserver::storeMedium(*server, people["ana"], QByteArray("payroll"),
                                                        QStringLiteral("text/plain"), QStringLiteral("pay.txt"), 0, 0);
    WorkDocUpsertRequest upload = request("storage", "pay.txt", "{}");
    upload.set_status("file");
    upload.add_attachment_ids(medium);
    const WorkDoc file = write("ana", "storage", "pay.txt", "{}");
    WorkDocUpsertRequest attach = upload;
    attach.set_id(file.id());
    await(api::upsertWorkDoc(apiOf("ana"), attach));
    EXPECT_EQ(rules("ana", file.id(), {}, QStringLiteral("creator"), {}), "");
    const auto cyList = listOf("cy");
    ASSERT_TRUE(cyList.contains(file.id()));
    EXPECT_EQ(cyList.at(file.id()).attachments_size(), 0);
    EXPECT_FALSE(devserver::mayReadMedium(server->store(), medium, people["cy"]));
}

TEST_F(WorkDocsServerTest, AGovernorsTabChangeReachesAMember)
{
    std::vector<WorkspaceTabs> cyHeard;
    const Subscription listening =
        apiOf("cy").workspaceTabUpdates.listen([&](const WorkspaceTabs& tabs) { cyHeard.push_back(tabs); });
    EXPECT_EQ(outcome(api::setWorkspaceTabs(apiOf("ana"), space,
                                            {QStringLiteral("docs"), QStringLiteral("nonsense"), QStringLiteral("tasks"),
                                             QStringLiteral("docs")})),
              "");
    ASSERT_TRUE(waitUntil([&] { return !cyHeard.empty(); }));
    EXPECT_EQ(cyHeard.back().chat_id(), space);
    ASSERT_EQ(cyHeard.back().tabs_size(), 2);
    EXPECT_EQ(cyHeard.back().tabs(0), "docs");
    EXPECT_EQ(cyHeard.back().tabs(1), "tasks");
    // The space's settings carry them for whoever opens it later.
    const SpaceResponse seen = await(api::space(apiOf("cy"), space));
    ASSERT_EQ(seen.config().work_tabs_size(), 2);
    EXPECT_EQ(seen.config().work_tabs(0), "docs");
    // A plain member does not choose them.
    EXPECT_EQ(outcome(api::setWorkspaceTabs(apiOf("cy"), space, {QStringLiteral("docs")})), "not allowed");
}

// The demo world's office as its people see it.
class WorkDocsDemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        for (const devserver::DemoAccount& account : devserver::seedDemo(*server))
            passwords[account.username.toStdString()] = account.password;
        office = server->store().value(QStringLiteral("SELECT id FROM chats WHERE handle = 'atlasoffice'")).toULongLong();
        studio = server->store().value(QStringLiteral("SELECT id FROM chats WHERE handle = 'harborstudio'")).toULongLong();
    }

    void TearDown() override
    {
        apis.clear();
        setSession(nullptr);
        ServerConfig::reset();
    }

    ApiService& apiOf(const std::string& who)
    {
        auto& api = apis[who];
        if (!api) {
            api = signedInClient(QString::fromStdString(who), passwords.at(who));
            if (!api) {
                ADD_FAILURE() << "could not sign in as " << who;
                api = std::make_unique<ApiService>();
            }
        }
        return *api;
    }

    std::map<std::string, WorkDoc> titled(const std::string& who)
    {
        std::map<std::string, WorkDoc> out;
        for (const WorkDoc& doc : await(api::workDocs(apiOf(who), office)))
            out[doc.title()] = doc;
        return out;
    }

    std::unique_ptr<devserver::Server> server;
    std::map<std::string, QString> passwords;
    std::map<std::string, std::unique_ptr<ApiService>> apis;
    std::uint64_t office = 0;
    std::uint64_t studio = 0;
};

TEST_F(WorkDocsDemoTest, TheOfficeShowsEachMemberWhatItsRulesAllow)
{
    ASSERT_NE(office, 0u);
    const auto alice = titled("alice");
    const auto carol = titled("carol");
    const auto dave = titled("dave");
    for (const char* title : {"Handbook", "Roadmap", "Spring release", "Level 1", "Level 10", "Ping", "Pong",
                              "Budget 2027", "Maps", "north-ridge.txt", "Contracts", "lease.txt"})
        EXPECT_TRUE(alice.contains(title)) << title;
    // The ten levels hang one under the other; Ping and Pong loop.
    EXPECT_EQ(alice.at("Level 10").parent_id(), alice.at("Level 9").id());
    EXPECT_EQ(alice.at("Ping").parent_id(), alice.at("Pong").id());
    EXPECT_EQ(alice.at("Pong").parent_id(), alice.at("Ping").id());
    EXPECT_EQ(alice.at("Handbook").attachments_size(), 1);
    // Finance (carol) sees the budget and the contracts; dave sees neither.
    EXPECT_TRUE(carol.contains("Budget 2027"));
    EXPECT_TRUE(carol.contains("lease.txt"));
    EXPECT_FALSE(dave.contains("Budget 2027"));
    EXPECT_FALSE(dave.contains("Contracts"));
    EXPECT_FALSE(dave.contains("lease.txt"));
    EXPECT_TRUE(dave.contains("north-ridge.txt"));
    // bob's role creates; dave's does not.
    WorkDocUpsertRequest page;
    page.set_chat_id(office);
    page.set_kind("doc");
    page.set_title("Bob's notes");
    EXPECT_EQ(await(api::upsertWorkDoc(apiOf("bob"), page)).created_by_id(),
              devserver::userIdNamed(server->store(), QStringLiteral("bob")));
    bool refused = false;
    try {
        await(api::upsertWorkDoc(apiOf("dave"), page));
    } catch (const ApiException&) {
        refused = true;
    }
    EXPECT_TRUE(refused);
    // The studio is not alice's: she may ask to join it, and reads nothing of it.
    ASSERT_NE(studio, 0u);
    const SpaceResponse seen = await(api::space(apiOf("alice"), studio));
    EXPECT_EQ(seen.my_role(), "");
    refused = false;
    try {
        await(api::workDocs(apiOf("alice"), studio));
    } catch (const ApiException&) {
        refused = true;
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(await(api::requestJoin(apiOf("alice"), studio)).state(), "pending");
}

}  // namespace
}  // namespace kestu::tests
