// Who may do what in a shop, as the local server answers it: its products,
// its orders and their chats, and its books, asked by the shop's author, a
// redactor, a holder of a custom role, a plain member, an outsider and two
// removed members (a shop bans nobody), with what the server then holds. The
// shop's staff are its author and its redactors; an order's chat is its
// buyer's and theirs alone, whoever else comes into or leaves the shop.
#include <gtest/gtest.h>

#include "app/net/api_content.h"
#include "devserver/handlers.h"
#include "tests/screens/spaces/space_gates_fixture.h"

namespace kestu::tests {
namespace {

// Checks a shop's permissions by trying each act as several people, then asking the server's
// tables whether it took effect. Each test first builds what it needs through the cast, then
// either describes acts as rows of a gate table and hands them to runGates, or makes the calls one
// by one. A row pairs the people let through and the refusal the rest get with an act and, for
// most rows, a check of what is stored. An empty outcome means the call succeeded.
class SpaceGatesShopTest : public SpaceGatesServerTest {
protected:
    QString spaceKind() const override { return QStringLiteral("shop"); }

    // The base set-up goes first, because the shopper is added to the base's own cast.
    void SetUp() override
    {
        SpaceGatesServerTest::SetUp();
        buyer = cast.addShopper();
    }

    // Counts the lines still standing in this shop's books under one note. Removing a line leaves
    // its row with removed set to 1, so without the last condition removed lines would count too.
    // Callers expect 0 or 1, which needs a note of its own for each person.
    int entriesNoted(const QString& note)
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM shop_entries WHERE shop_id = ? AND note = ? AND removed = 0"),
                     {qint64(cast.space), note});
    }

    // The shopper's account id, for asking whether the buyer sits in a chat. Calls made as the
    // buyer use the cast name "shopper" instead.
    std::uint64_t buyer = 0;
    // The product that orders are placed for. It is 0 until a test makes it, so a test has to set
    // it before its first order.
    std::uint64_t lamp = 0;
};

// Names of people in the cast, not roles looked up on the server. It holds only while nobody's
// role changes; a test that moves people needs a set of its own.
const std::set<std::string> kStaff = {"author", "redactor"};

TEST_F(SpaceGatesShopTest, ProductsOrdersAndTheBooksAnswerEachStanding)
{
    lamp = cast.product(QStringLiteral("Lamp"));
    // The id of whatever the current act works on. Acts overwrite it and their checks read it back
    // through the same reference, so a check is right only if it runs before the next act.
    std::uint64_t target = 0;
    // Gives each person a text of their own, such as "goods of redactor", so that a count by text
    // tells whose act took effect.
    const auto name = [](Who who) { return QStringLiteral("goods of ") + QString::fromStdString(who); };
    const Gate gates[] = {
        {"add a product", kStaff, QStringLiteral("Not allowed"),
         [&](Who who) {
             CreatePostOptions options;
             options.text = name(who);
             // The refusal expected here starts with a capital, unlike those of the other rows.
             // The row also has to stay ahead of the ones below that make products under the same
             // names: run after them, its count for a refused member would be 1 instead of 0.
             return outcome(ignored(api::createPost(cast.api(who), QStringLiteral("shop"), cast.space,
                                                    QStringLiteral("product"), true, options)));
         },
         [&](Who who, bool went) {
             EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM posts WHERE owner_id = ? AND owner_kind = 'shop' "
                                            "AND text = ?"),
                             {qint64(cast.space), name(who)}),
                       went ? 1 : 0);
         }},
        {"set a product's price", kStaff, QStringLiteral("not allowed"),
         [&](Who who) {
             // A new product for each person, so that one person's success can't be taken for
             // another's. It starts at 1500: the author's call leaves 999, a plain member's leaves
             // 1500.
             target = cast.product(name(who));
             return outcome(ignored(api::upsertProduct(cast.api(who), target, 999)));
         },
         [&](Who, bool went) {
             EXPECT_EQ(count(QStringLiteral("SELECT price_minor FROM shop_products WHERE post_id = ?"),
                             {qint64(target)}),
                       went ? 999 : 1500);
         }},
        {"rename a product", kStaff, QStringLiteral("not allowed"),
         [&](Who who) {
             // The starting text differs from every name(who), so the count by id and text is 1
             // only when the rename was stored.
             target = cast.product(QStringLiteral("Old name"));
             return outcome(ignored(api::updatePost(cast.api(who), target, name(who), true)));
         },
         [&](Who who, bool went) {
             EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM posts WHERE id = ? AND text = ?"),
                             {qint64(target), name(who)}),
                       went ? 1 : 0);
         }},
        {"delete a product", kStaff, QStringLiteral("not allowed"),
         [&](Who who) {
             target = cast.product(name(who));
             return outcome(ignored(api::deletePost(cast.api(who), target)));
         },
         [&](Who, bool went) {
             // A deleted product's row is gone altogether, unlike a removed line of the books,
             // which keeps its row.
             EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM posts WHERE id = ?"), {qint64(target)}), went ? 0 : 1);
         }},
        {"see the shop's orders", kStaff, QStringLiteral("not allowed"),
         [&](Who who) { return outcome(ignored(api::orders(cast.api(who), false, cast.space))); }},
        {"move an order on", kStaff, QStringLiteral("not allowed"),
         [&](Who who) {
             // Each person gets a new order, which starts as "new". With a shared one, the
             // author's move would leave "processing" behind and the check for the next refused
             // person would fail.
             target = cast.order(lamp).id();
             return outcome(ignored(api::setOrderStatus(cast.api(who), target, QStringLiteral("processing"))));
         },
         [&](Who, bool went) {
             EXPECT_EQ(cast.orderStatus(target), went ? QStringLiteral("processing") : QStringLiteral("new"));
         }},
        {"cancel an order", kStaff, QStringLiteral("not allowed"),
         [&](Who who) {
             // Again a new order, so the cancelling starts from "new" and not from what the row
             // above left.
             target = cast.order(lamp).id();
             return outcome(ignored(api::setOrderStatus(cast.api(who), target, QStringLiteral("cancelled"))));
         },
         [&](Who, bool went) {
             EXPECT_EQ(cast.orderStatus(target), went ? QStringLiteral("cancelled") : QStringLiteral("new"));
         }},
        {"see the books", kStaff, QStringLiteral("not allowed"),
         [&](Who who) { return outcome(ignored(api::shopEntries(cast.api(who), cast.space))); }},
        {"write a line in the books", kStaff, QStringLiteral("not allowed"),
         [&](Who who) {
             ShopEntry entry;
             entry.set_shop_id(cast.space);
             entry.set_kind("expense");
             entry.set_amount_minor(700);
             // The note is also the mark that entriesNoted looks for afterwards.
             entry.set_note(name(who).toStdString());
             return outcome(ignored(api::upsertShopEntry(cast.api(who), entry)));
         },
         [&](Who who, bool went) { EXPECT_EQ(entriesNoted(name(who)), went ? 1 : 0); }},
        {"write an owner-only line", {"author"}, QStringLiteral("not allowed"),
         [&](Who who) {
             ShopEntry entry;
             entry.set_shop_id(cast.space);
             entry.set_kind("expense");
             entry.set_amount_minor(300);
             // This flag is what makes the line owner-only. The redactor, who passes the row
             // above, is refused here, and with a text of their own given at the end of the row;
             // the others refused still get "not allowed".
             entry.set_restricted(true);
             entry.set_note(("salary by " + who));
             return outcome(ignored(api::upsertShopEntry(cast.api(who), entry)));
         },
         [&](Who who, bool went) {
             // The words before the name must match the note set in the act, or the author's line
             // would be counted as 0.
             EXPECT_EQ(entriesNoted(QStringLiteral("salary by ") + QString::fromStdString(who)), went ? 1 : 0);
         },
         {},
         {{"redactor", QStringLiteral("only the owner keeps owner-only lines")}}},
        {"remove a line of the books", kStaff, QStringLiteral("not allowed"),
         [&](Who who) {
             ShopEntry entry;
             entry.set_shop_id(cast.space);
             entry.set_kind("income");
             entry.set_amount_minor(100);
             entry.set_note("to remove");
             // The author writes the line and the call is awaited, so it exists, with a known id,
             // before the person under test tries to remove it.
             target = await(api::upsertShopEntry(cast.api("author"), entry)).id();
             return outcome(api::deleteShopEntry(cast.api(who), cast.space, target, false));
         },
         [&](Who, bool went) {
             // Reads the flag and not a count of rows, since the row is there either way: 1 after
             // a removal, 0 after a refusal.
             EXPECT_EQ(count(QStringLiteral("SELECT removed FROM shop_entries WHERE id = ?"), {qint64(target)}),
                       went ? 1 : 0);
         }},
    };
    // The rows hold references to this test's locals, so they have to be run before it returns.
    runGates(gates);
}

// An order's chat is its buyer's and the staff's: the shop's other members do
// not sit in it, read it or write in it, the buyer keeps it whoever comes and
// goes in the shop, and it is no room of the shop's.
TEST_F(SpaceGatesShopTest, AnOrdersChatIsTheBuyersAndTheStaffsAlone)
{
    lamp = cast.product(QStringLiteral("Lamp"));
    // The order comes before all the changes below, so the chat has to follow them or withstand
    // them.
    const std::uint64_t talk = cast.order(lamp).chat_id();
    // Stops the test if the order brought no chat. Going on with id 0 would let the refusals below
    // pass without testing anything.
    ASSERT_NE(talk, 0u);
    // People come into and go from the shop after the order.
    ApiService& author = cast.api("author");
    // This account is not one of the cast's names, so it is checked by id below and not through
    // the gates.
    const std::uint64_t added = devserver::createAccount(
        *cast.server, {QStringLiteral("late"), QStringLiteral("late@example.com"), SpaceCast::password("late"),
                       QStringLiteral("Late"), true});
    await(api::addMember(author, cast.space, added, QStringLiteral("member")));
    // From here on "outsider" is a member of the shop in fact, and is still expected to be refused
    // in the order's chat.
    await(api::joinChat(cast.api("outsider"), cast.space));
    await(api::removeMember(author, cast.space, cast.ids["warden"]));
    // The staff change: the redactor steps down, the member steps up.
    await(api::addMember(author, cast.space, cast.ids["redactor"], QStringLiteral("member")));
    // Adding someone who is already in the shop changes their role. The cast names stay with the
    // people, so "member" now means a redactor and "redactor" a plain member.
    await(api::addMember(author, cast.space, cast.ids["member"], QStringLiteral("redactor")));

    EXPECT_TRUE(in(buyer, talk));
    EXPECT_FALSE(in(added, talk));
    // Follows the role changes above, which is why kStaff would be wrong here: "member" has been
    // raised and "redactor" lowered.
    const std::set<std::string> talkers = {"author", "member"};
    const Gate gates[] = {
        {"read an order's chat", talkers, QStringLiteral("chat not found"),
         [&](Who who) { return outcome(send(who, historyOf(talk))); }},
        {"write in an order's chat", talkers, QStringLiteral("not allowed to write here"),
         [&](Who who) { return writeAs(who, talk); },
         [&](Who who, bool went) {
             // All the people write into the same chat, so the count is kept per writer. The next
             // check also makes sure that a refused attempt did not seat the person in the chat.
             EXPECT_EQ(writtenBy(who, talk), went ? 1 : 0);
             EXPECT_EQ(in(cast.ids[who], talk), talkers.contains(who)) << who;
         }},
        // Its page is no room's: nobody who arranges the shop's rooms opens it to the world.
        {"open an order's chat to everyone", {}, QStringLiteral("not allowed"),
         [&](Who who) {
             // Asks for openness, free joining and a new name in one request. The set of people
             // let through is empty, so even the author must be refused.
             Envelope request;
             request.mutable_update_profile_request()->set_chat_id(talk);
             request.mutable_update_profile_request()->set_is_public(true);
             request.mutable_update_profile_request()->set_join_policy("open");
             request.mutable_update_profile_request()->set_name("taken by " + who);
             return outcome(send(who, std::move(request)));
         },
         [&](Who, bool) {
             // The result is the same for everyone, so the outcome is not looked at: the chat
             // stays closed and no title such as "taken by author" is stored.
             EXPECT_EQ(count(QStringLiteral("SELECT is_public FROM chats WHERE id = ?"), {qint64(talk)}), 0);
             EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM chats WHERE id = ? AND title LIKE 'taken by %'"),
                             {qint64(talk)}),
                       0);
         }},
        {"see the shop's rooms", {"author", "redactor", "warden", "member", "outsider", "removed", "banned"}, {},
         [&](Who who) {
             // Everyone may look, so the real check is inside the act: the order's chat must not
             // be among the rooms listed. The answer is kept in a variable because the loop walks
             // a list that belongs to it.
             const SpaceResponse seen = await(api::space(cast.api(who), cast.space));
             for (const Chat& room : seen.children())
                 EXPECT_NE(room.id(), talk) << who;
             return QString();
         }},
    };
    runGates(gates);
    // The buyer reads and writes there still.
    EXPECT_EQ(outcome(send("shopper", historyOf(talk))), QString());
    EXPECT_EQ(writeAs("shopper", talk), QString());
}

// A product is the shop's: who wrote it while staff changes or deletes it no
// more once out of the staff.
TEST_F(SpaceGatesShopTest, AProductStaysWithTheShopWhenItsWriterLeavesTheStaff)
{
    // Two products, because the writer is tried at two standings: the tent once lowered to plain
    // member, the stove once removed from the shop.
    CreatePostOptions options;
    options.text = QStringLiteral("Tent");
    const std::uint64_t tent = await(api::createPost(cast.api("redactor"), QStringLiteral("shop"), cast.space,
                                                     QStringLiteral("product"), true, options))
                                   .id();
    const std::uint64_t stove = await(api::createPost(cast.api("redactor"), QStringLiteral("shop"), cast.space,
                                                      QStringLiteral("product"), true, {.text = QStringLiteral("Stove")}))
                                    .id();
    ApiService& author = cast.api("author");
    await(api::addMember(author, cast.space, cast.ids["redactor"], QStringLiteral("member")));
    EXPECT_EQ(outcome(ignored(api::deletePost(cast.api("redactor"), tent))), QStringLiteral("not allowed"));
    EXPECT_EQ(outcome(ignored(api::updatePost(cast.api("redactor"), tent, QStringLiteral("Mine"), true))),
              QStringLiteral("not allowed"));
    await(api::removeMember(author, cast.space, cast.ids["redactor"]));
    EXPECT_EQ(outcome(ignored(api::deletePost(cast.api("redactor"), stove))), QStringLiteral("not allowed"));
    // Looks at texts as well as ids, so one query covers the refused deletes and the refused
    // rename. Had "Mine" been stored, the count would be 1.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM posts WHERE id IN (?, ?) AND text IN ('Tent', 'Stove')"),
                    {qint64(tent), qint64(stove)}),
              2);
    // The staff still do.
    EXPECT_EQ(outcome(ignored(api::deletePost(author, tent))), QString());
}

}  // namespace
}  // namespace kestu::tests
