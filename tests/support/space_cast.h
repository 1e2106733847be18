// A space (a community unless asked otherwise) on the local server with one person in every standing it
// knows: its author, a redactor, a holder of a custom role, a plain member,
// an outsider, a member the author removed and a member who was banned (in a
// shop, which bans nobody, removed too). The space has an open room, a voice
// room and a room kept for the custom role. In a shop it can add a buyer,
// the author's products and the buyer's orders of them.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>

#include <QtCore/QString>

#include "app/net/api_chats.h"
#include "app/net/api_results.h"
#include "app/net/api_spaces.h"
#include "devserver/activity.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"

namespace kestu::tests {

struct SpaceCast {
    // In the order the gate tables list them.
    static constexpr std::array<const char*, 7> kPeople = {"author",   "redactor", "warden", "member",
                                                           "outsider", "removed",  "banned"};

    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> ids;
    std::uint64_t space = 0;
    std::uint64_t lobby = 0;    // open to every member
    std::uint64_t camp = 0;     // a voice room
    std::uint64_t wardens = 0;  // the room kept for the role
    std::uint64_t wardenRole = 0;

    // Builds the cast in a space of `kind`; false when the server could not start.
    bool start(const QString& kind = QStringLiteral("community"))
    {
        server = startLocalServer();
        if (!server)
            return false;
        for (const char* who : kPeople)
            ids[who] = devserver::createAccount(*server, {QString::fromLatin1(who),
                                                          QStringLiteral("%1@example.com").arg(QLatin1String(who)),
                                                          password(who), QString::fromLatin1(who), true});
        devserver::Store& store = server->store();
        space = devserver::createChat(store, kind, QStringLiteral("Crew"), ids["author"],
                                      {ids["redactor"], ids["warden"], ids["member"], ids["removed"], ids["banned"]});
        store.run(QStringLiteral("UPDATE chats SET is_public = 1, handle = 'crew', join_policy = 'open' WHERE id = ?"),
                  {qint64(space)});
        store.run(QStringLiteral("UPDATE members SET role = 'redactor' WHERE chat_id = ? AND user_id = ?"),
                  {qint64(space), qint64(ids["redactor"])});
        lobby = room("group", "lobby");
        camp = room("voice", "Camp");
        wardens = room("group", "wardens");
        wardenRole = devserver::addRole(store, {.spaceId = space,
                                                .name = QStringLiteral("Wardens"),
                                                .powers = {QStringLiteral("post"), QStringLiteral("manage_members")},
                                                .color = 0x2266AA,
                                                .authorId = ids["author"]});
        devserver::grantRole(store, wardenRole, ids["warden"]);
        store.run(QStringLiteral("UPDATE chats SET see_by = ? WHERE id = ?"),
                  {QStringLiteral("roles:%1").arg(wardenRole), qint64(wardens)});
        // Everyone sat in every room before the rules took hold, as old data may.
        store.run(QStringLiteral("INSERT OR IGNORE INTO members (chat_id, user_id, role) SELECT c.id, m.user_id, "
                                 "m.role FROM chats c JOIN members m ON m.chat_id = c.parent_id WHERE c.parent_id = ?"),
                  {qint64(space)});
        devserver::seatSpaceRooms(*server, space);
        // The removed and the banned go through the author's own requests. A
        // shop bans nobody: there the banned person is one more removed member.
        auto& author = api("author");
        await(api::removeMember(author, space, ids["removed"]));
        if (kind == QLatin1String("shop"))
            await(api::removeMember(author, space, ids["banned"]));
        else
            await(api::spaceBan(author, space, ids["banned"], QStringLiteral("spam")));
        return true;
    }

    static QString password(const std::string& who) { return QString::fromStdString(who) + QStringLiteral("-secret"); }

    // A signed-in client of the person, made on first use.
    ApiService& api(const std::string& who)
    {
        auto& client = clients[who];
        if (!client)
            client = signedInClient(QString::fromStdString(who), password(who));
        if (!client)
            client = std::make_unique<ApiService>();
        return *client;
    }

    bool seated(const std::string& who, std::uint64_t chat)
    {
        return devserver::isMember(server->store(), chat, ids[who]);
    }

    // In a shop: a buyer who is no member of it, "shopper".
    std::uint64_t addShopper()
    {
        return devserver::createAccount(*server, {QStringLiteral("shopper"), QStringLiteral("shopper@example.com"),
                                                  password("shopper"), QStringLiteral("Shopper"), true});
    }

    // A product of the author's at 15 EUR.
    std::uint64_t product(const QString& name)
    {
        return devserver::addProduct(server->store(), {.shopId = space,
                                                       .authorId = ids["author"],
                                                       .text = name,
                                                       .priceMinor = 1500,
                                                       .currency = QStringLiteral("EUR")});
    }

    // The shopper's order of one of the product.
    Order order(std::uint64_t product)
    {
        OrderItem item;
        item.set_post_id(product);
        item.set_qty(1);
        return await(api::checkout(api("shopper"), space, {item}, {}));
    }

    // An order's status as the server holds it; "" once it is gone.
    QString orderStatus(std::uint64_t orderId)
    {
        return server->store()
            .value(QStringLiteral("SELECT status FROM shop_orders WHERE id = ?"), {qint64(orderId)})
            .toString();
    }

    std::map<std::string, std::unique_ptr<ApiService>> clients;

private:
    std::uint64_t room(const char* kind, const char* title)
    {
        devserver::Store& store = server->store();
        const std::uint64_t id =
            devserver::createChat(store, QString::fromLatin1(kind), QString::fromLatin1(title), ids["author"], {});
        store.run(QStringLiteral("UPDATE chats SET parent_id = ? WHERE id = ?"), {qint64(space), qint64(id)});
        return id;
    }
};

}  // namespace kestu::tests
