// Places against the local server: its geocoder finds a place, the place is
// sent as a chat text, the received bubble shows it, and a tap opens it on
// the server's own tiles.
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <QtTest/QTest>

#include "app/chat/chat_cache.h"
#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/media/media.h"
#include "app/net/api_chats.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/places/place_picker.h"
#include "app/screens/chat/message_bubble.h"
#include "app/widgets/buttons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/window_modal.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

using places::PlacesConfig;

// Each test gets its own server on this machine, and the global places settings point at it. The
// settings, the tile source and the session are program-wide state, so TearDown puts them back for
// the next test.
class PlacesOnTheLocalServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        // The port is known only once the server runs, so the addresses below are built after it
        // has started.
        const QString base = QStringLiteral("http://127.0.0.1:") + QString::number(server->port());
        PlacesConfig::setSearchEndpoint(QUrl(base + QStringLiteral("/geocoder/api")));
        PlacesConfig::setTileTemplate(base + QStringLiteral("/tiles/{z}/{x}/{y}.png"));
        places::setTileSource(&tiles);
    }
    void TearDown() override
    {
        // The global pointer is cleared while `tiles` still exists, because members are destroyed
        // only after TearDown returns. The controller goes before the outgoing queue, media and
        // session are reset under it.
        places::setTileSource(nullptr);
        PlacesConfig::reset();
        controller.reset();
        Outgoing::reset();
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Order matters here: `tiles` is built from the path of `cache`, so `cache` must be declared
    // above it, and it also outlives it on destruction.
    TempAppFolder folder;
    QTemporaryDir cache;
    places::TileSource tiles{cache.path()};
    std::unique_ptr<devserver::Server> server;
    std::unique_ptr<ChatController> controller;
};

TEST_F(PlacesOnTheLocalServer, APlaceIsFoundSentAndOpenedOnTheServersTiles)
{
    devserver::createAccount(*server, {"anna", "anna@example.com", "anna-secret", "Anna", true});
    const auto ben = devserver::createAccount(*server, {"ben", "ben@example.com", "ben-secret", "Ben", true});
    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    ASSERT_NE(session().user(), nullptr);
    // Ben's account id, kept from its creation, names the other side of the direct chat; the
    // session is Anna's.
    const Chat chat = await(api::openDirect(session().api(), ben));
    controller = std::make_unique<ChatController>(chat, std::vector<User>{});

    // Search and choose.
    places::PlacePicker picker(std::nullopt);
    picker.resize(420, 760);
    picker.show();
    picker.searchField()->setText(QStringLiteral("red squ"));
    picker.search();
    ASSERT_TRUE(waitUntil([&] { return !picker.isSearching(); }));
    ASSERT_TRUE(picker.results());
    ASSERT_EQ(picker.results()->size(), 1u);
    EXPECT_EQ(picker.results()->front().detail, QStringLiteral("Moscow, Russia"));
    picker.select(picker.results()->front().place, true);
    std::optional<PostPlace> chosen;
    // Connected before the click, since mouseClick delivers its events before it returns and
    // `chosen` is checked straight after it.
    QObject::connect(&picker, &places::PlacePicker::done, [&](const PostPlace& place) { chosen = place; });
    QTest::mouseClick(picker.doneButton(), Qt::LeftButton);
    ASSERT_TRUE(chosen);

    // Send it as the attach sheet does.
    const QString text = places::locationMessage(*chosen);
    ASSERT_TRUE(controller->sendImmediateText(text));
    // Looks through the controller's current messages on each call and returns a copy, so the
    // result does not depend on the list staying unchanged. An id above zero is required because
    // the id is used below to find the row in the server's store.
    const auto sent = [&]() -> std::optional<ChatMessage> {
        for (const ChatMessage& message : controller->messages())
            if (message.id() > 0 && QString::fromStdString(message.text()) == text)
                return message;
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return sent().has_value(); }));

    // Ben's side reads it from the server as a place.
    const QString stored = server->store().value(QStringLiteral("SELECT text FROM messages WHERE id = ?"), {qint64(sent()->id())}).toString();
    const auto received = places::placeFromMessage(stored);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->name(), "Red Square");
    EXPECT_NEAR(received->latitude(), 55.7539, 1e-9);

    // The bubble shows the place; a tap opens it on the server's tiles.
    QWidget window;
    window.resize(420, 860);
    window.show();
    BubbleArgs args;
    args.controller = controller.get();
    args.message = *sent();
    // The bubble is built from Anna's session, so the message counts as her own.
    args.mine = true;
    MessageBubble bubble(args);
    bubble.measure(380);
    ASSERT_TRUE(bubble.decisions().place);
    EXPECT_EQ(*bubble.decisions().place, QStringLiteral("Red Square"));
    // The centre of the bubble's rectangle, so the tap lands within it whatever size measure()
    // came to.
    const QPointF inside = bubble.bubbleRect().center();
    ASSERT_TRUE(bubble.tap(inside, &window));
    auto* sheet = window.findChild<WindowModal*>(QStringLiteral("place sheet"));
    ASSERT_TRUE(sheet);
    auto* map = sheet->findChild<places::TileMap*>();
    ASSERT_TRUE(map);
    EXPECT_DOUBLE_EQ(map->zoom(), 15);
    ASSERT_TRUE(map->marker());
    // Painting into a throwaway image asks the tile source for the tiles in view; the wait below
    // then lets those requests finish.
    QImage scratch(map->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    map->paintMap(painter);
    ASSERT_TRUE(waitUntil([&] { return tiles.pendingCount() == 0; }));
    // World coordinates run from 0 to 1, so multiplying by 2^15 and cutting off the fraction gives
    // the tile's column and row at zoom 15. Longitude 37.6208 gives x = 217.6208 / 360 = 0.6045,
    // which is column 19808 of 32768.
    const QPointF world = places::worldOf({55.7539, 37.6208});
    const places::TileKey key{15, int(world.x() * (1 << 15)), int(world.y() * (1 << 15))};
    EXPECT_EQ(tiles.state(key), places::TileSource::State::ready);
}

TEST_F(PlacesOnTheLocalServer, TheReverseLookUpNamesATapNearADemoPlace)
{
    places::PlacePicker picker(std::nullopt);
    picker.resize(420, 760);
    picker.show();
    picker.resolvePoint({48.8586, 2.2950});
    // The look-up is asynchronous; `selected()` is read only once it has ended.
    ASSERT_TRUE(waitUntil([&] { return !picker.isResolving(); }, 3000));
    EXPECT_EQ(picker.selected()->name(), "Eiffel Tower");
    EXPECT_EQ(picker.selected()->latitude(), 48.8586);
}

// A map asks for the same tiles each time it is shown: each is encoded once.
TEST(PlaceTiles, ATileAskedForAgainIsTheOneEncodedFirst)
{
    const QByteArray first = devserver::placeTilePng(3, 2, 5);
    const QImage tile = QImage::fromData(first, "PNG");
    ASSERT_EQ(tile.size(), QSize(256, 256));
    const QByteArray again = devserver::placeTilePng(3, 2, 5);
    // Compares addresses, not contents. `first` still holds its buffer, so a newly encoded tile
    // could not sit at the same address.
    EXPECT_EQ(again.constData(), first.constData());  // kept, not encoded anew
    // Only one argument differs from the first call, which shows that the kept tiles are told
    // apart by it.
    const QByteArray next = devserver::placeTilePng(3, 3, 5);
    EXPECT_NE(next, first);
    EXPECT_EQ(QImage::fromData(next, "PNG").size(), QSize(256, 256));
}

}  // namespace
}  // namespace kestu::tests
