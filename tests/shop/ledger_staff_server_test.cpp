// The staff's desk, bar and product page follow one's place in the shop while they are open:
// a redactor the author makes a plain member loses the ledger at once (its
// lists, its tabs and the sheet it had open), an order moved on the old place
// comes back refused with the server's reason, and the open shop's bar turns
// into the buyer's. Against the local server, with the cast of
// tests/support/space_cast.h in a shop and this process's session as the redactor.
#include <gtest/gtest.h>

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/core/async.h"
#include "app/feed/feed_controller.h"
#include "app/media/media.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/api_spaces.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/shell/bar_content.h"
#include "app/screens/shell_state.h"
#include "app/screens/shop/ledger_screen.h"
#include "app/screens/shop/product_screen.h"
#include "app/screens/shop/shop_controls.h"
#include "app/screens/shop/shop_screen.h"
#include "app/widgets/pressable.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/toast.h"
#include "tests/support/qt_print.h"
#include "tests/support/space_cast.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

class LedgerStaffServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cast.start(QStringLiteral("shop")));
        cast.addShopper();
        lamp = cast.product(QStringLiteral("Lamp"));
        await(session().login(QStringLiteral("redactor"), SpaceCast::password("redactor")));
        Pressable::setAnimationDuration(0);
        window.resize(480, 900);
        installAppMessenger(&window);
        window.show();
    }

    void TearDown() override
    {
        delete ledger.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    Chat shop() { return await(api::space(cast.api("author"), cast.space)).space(); }

    bool shows(const QString& name)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget* found = window.findChild<QWidget*>(name);
        return found && found->isVisible();
    }

    static QString toast()
    {
        return appMessenger() && appMessenger()->isShowing() ? appMessenger()->currentText() : QString();
    }

    void setPlace(const char* role)
    {
        await(api::addMember(cast.api("author"), cast.space, cast.ids["redactor"], QString::fromLatin1(role)));
    }

    TempAppFolder folder;
    SpaceCast cast;
    std::uint64_t lamp = 0;
    QWidget window;
    QPointer<LedgerScreen> ledger;
};

// With the add-product sheet up and an order in the list, the redactor is made
// a plain member: a move sent before the desk heard of it is refused, and the
// desk drops its lists, its tabs and the sheet; made redactor again, it has them back.
TEST_F(LedgerStaffServerTest, TheDeskGoesWithTheStaffsPlace)
{
    const Order placed = cast.order(lamp);
    ledger = new LedgerScreen(shop(), std::nullopt, false, {}, &window);
    ledger->resize(480, 800);
    ledger->show();
    bool left = false;
    QObject::connect(ledger.data(), &LedgerScreen::staffLeft, [&left] { left = true; });
    ASSERT_TRUE(waitUntil([&] { return ledger->orders() && ledger->orders()->size() == 1 && ledger->products(); }));
    // The tab is drawn again from a queued step once both lists are in.
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("ledger add product")); }));
    runLogged(ledger->_add(), QStringLiteral("test: add"));
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("add product sheet")); }));

    setPlace("member");
    // Sent before the desk heard of it.
    runLogged(ledger->_move(placed, QStringLiteral("cancelled")), QStringLiteral("test: move"));
    ASSERT_TRUE(waitUntil([&] { return toast() == QStringLiteral("not allowed"); })) << toast().toStdString();
    EXPECT_EQ(cast.orderStatus(placed.id()), QStringLiteral("new"));

    ASSERT_TRUE(waitUntil([&] { return left; }));
    EXPECT_FALSE(ledger->isStaff());
    EXPECT_FALSE(ledger->orders().has_value());
    EXPECT_FALSE(ledger->products().has_value());
    EXPECT_FALSE(ledger->tabs()->isVisible());
    EXPECT_FALSE(shows(QStringLiteral("ledger add product")));
    EXPECT_TRUE(waitUntil([&] { return !shows(QStringLiteral("add product sheet")); }));

    setPlace("redactor");
    ASSERT_TRUE(waitUntil([&] { return ledger->orders() && ledger->orders()->size() == 1; }));
    EXPECT_TRUE(ledger->isStaff());
    EXPECT_TRUE(ledger->tabs()->isVisible());
}

// The open shop's bar is chosen by one's role as the shell holds it: the
// staff's bar while redactor, the buyer's once made a plain member.
TEST_F(LedgerStaffServerTest, TheOpenShopsBarFollowsOnesRole)
{
    ChatOpening opening;
    opening.chat = shop();
    opening.myRole = QStringLiteral("redactor");
    opening.memberRoles = {{qint64(cast.ids["author"]), QStringLiteral("author")},
                           {qint64(cast.ids["redactor"]), QStringLiteral("redactor")}};
    OpenChat open(opening);
    const auto bar = [&] { return chatBottomFor(open.chat().kind(), open.myRole(), false, false); };
    ASSERT_EQ(bar(), ChatBottom::shopOwner);
    int changes = 0;
    QObject::connect(&open, &OpenChat::changed, [&changes] { ++changes; });
    session().api().memberChanges.listen(&open, [&open](const MemberChanged& changed) { open.takeMemberChange(changed); });

    setPlace("member");
    ASSERT_TRUE(waitUntil([&] { return open.myRole() == QStringLiteral("member"); }));
    EXPECT_EQ(bar(), ChatBottom::shopCart);
    EXPECT_GE(changes, 1);
    EXPECT_EQ(open.memberRoles().value(qint64(cast.ids["redactor"])), QStringLiteral("member"));
}

// A product's page shows its edit button to the staff: once the redactor is
// made a plain member, the button and the edit sheet it opened go, and the
// cart button stands in its place.
TEST_F(LedgerStaffServerTest, TheProductPageLosesItsEditButtonWithThePlace)
{
    const std::vector<Post> posts = await(api::ownerPosts(session().api(), cast.space, QStringLiteral("shop")));
    const auto found = std::find_if(posts.begin(), posts.end(), [&](const Post& post) { return post.id() == lamp; });
    ASSERT_NE(found, posts.end());
    PostListController list(session().api());
    list.setPosts({*found});
    auto* page = new ProductScreen(*found, list, true, 0, &window);
    page->resize(480, 800);
    page->show();
    ASSERT_TRUE(page->editButton());
    runLogged(page->_edit(), QStringLiteral("test: edit"));
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("product edit sheet")); }));

    setPlace("member");
    ASSERT_TRUE(waitUntil([&] { return !page->manager(); }));
    EXPECT_FALSE(page->editButton());
    EXPECT_TRUE(page->cartButton());
    EXPECT_TRUE(waitUntil([&] { return !shows(QStringLiteral("product edit sheet")); }));
    delete page;
}

// The shop front offers its cards' add buttons to buyers, not to the staff:
// the redactor made a plain member gets them at once.
TEST_F(LedgerStaffServerTest, TheShopFrontsAddButtonsFollowThePlace)
{
    auto* front = new ShopScreen(shop(), true, nullptr, {}, &window);
    front->resize(480, 800);
    front->show();
    ASSERT_TRUE(waitUntil([&] { return !front->cards().empty(); }));
    const auto offering = [&] {
        return std::any_of(front->cards().begin(), front->cards().end(),
                           [](const ProductCard* card) { return card->offersAdd(); });
    };
    ASSERT_FALSE(offering());
    setPlace("member");
    EXPECT_TRUE(waitUntil(offering));
    setPlace("redactor");
    EXPECT_TRUE(waitUntil([&] { return !offering(); }));
    delete front;
}

}  // namespace
}  // namespace kestu::tests
