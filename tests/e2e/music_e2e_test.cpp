// Music against the local server: the demo world's voice messages play one
// after the other through the chat's hook on the real engine, and a track's
// library button takes it out of the library and puts it back.
#include <gtest/gtest.h>

#include "app/chat/chat_controller.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/music/audio_bubble.h"
#include "app/music/music_library.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/playback/now_playing.h"
#include "app/playback/playback_positions.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

class MusicEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
        server = startLocalServer();
        ASSERT_TRUE(server);
        std::vector<std::uint64_t> members;
        for (const char* name : {"anna", "boris", "clara"})
            members.push_back(devserver::createAccount(
                *server, {QString::fromLatin1(name), QString::fromLatin1(name) + QStringLiteral("@example.com"),
                          QStringLiteral("secret-") + QString::fromLatin1(name), QString::fromLatin1(name), true}));
        chatId = devserver::seedMusic(*server, members, 1'700'000'000);
        await(session().login(QStringLiteral("anna"), QStringLiteral("secret-anna")));
        ASSERT_NE(session().user(), nullptr);
        Chat chat;
        chat.set_id(chatId);
        chat.set_kind("group");
        chat.set_title("Harbour songs");
        controller = std::make_unique<ChatController>(chat, std::vector<User>{});
        ASSERT_TRUE(waitUntil([&] { return !controller->loading() && controller->messages().size() == 6; }, 10'000));
    }

    void TearDown() override
    {
        if (controller)
            controller->dispose();
        controller.reset();
        auto stopping = futureOf(nowPlaying().stop());
        settles(stopping);
        setNowPlaying(nullptr);
        MusicLibrary::reset();
        resetPlaybackPositions();
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    Attachment attachmentNamed(const char* name) const
    {
        for (const ChatMessage& m : controller->messages())
            if (m.attachment().filename() == name)
                return m.attachment();
        return {};
    }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t chatId = 0;
    std::unique_ptr<ChatController> controller;
};

TEST_F(MusicEndToEnd, AVoiceMessageChainsToTheNextOnTheRealEngine)
{
    const Attachment first = attachmentNamed("voice_1001.ogg");
    const Attachment second = attachmentNamed("voice_1002.ogg");
    ASSERT_NE(first.id(), 0u);
    EXPECT_FALSE(AudioBubble::isTrack(first));
    NowPlayingController& player = nowPlaying();
    auto starting = futureOf(player.play(playingItemOf(first), 0.9));
    ASSERT_TRUE(settles(starting, 15'000));
    ASSERT_FALSE(player.error()) << player.error()->toStdString();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_NEAR(double(player.duration()), 5'000.0, 150.0);

    ASSERT_TRUE(waitUntil([&] { return player.isCurrent(playingItemOf(second)) && player.isPlaying(); }, 15'000))
        << "the chat's hook chained to the next voice message";
    auto seeking = futureOf(player.seekFraction(0.95));
    ASSERT_TRUE(settles(seeking));
    // The third is the user's own: the chain ends after the second.
    ASSERT_TRUE(waitUntil([&] { return !player.item(); }, 15'000));
    EXPECT_EQ(player.finished(), playingItemOf(second));
}

TEST_F(MusicEndToEnd, ATracksLibraryButtonTakesItOutAndPutsItBack)
{
    const Attachment track = attachmentNamed("harbour-lights.mp3");
    ASSERT_TRUE(AudioBubble::isTrack(track));
    EXPECT_EQ(track.title(), "Harbour lights");
    EXPECT_EQ(track.artist(), "Mara Quill");
    EXPECT_TRUE(track.has_thumbnail()) << "the cover came as the thumbnail";

    AttachmentViewArgs args;
    args.attachment = track;
    AudioBubble bubble(args);
    MusicLibrary& library = MusicLibrary::instance();
    ASSERT_TRUE(waitUntil([&] { return library.loaded(); }, 10'000));
    EXPECT_EQ(library.tracks().size(), 3u);
    ASSERT_TRUE(library.has(track.id()));

    const QSizeF box = bubble.size(300, QSizeF(1000, 800));
    const QPointF button(box.width() - 16, box.height() / 2);
    bubble.tap(button, box, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !library.has(track.id()); }, 10'000));
    bubble.tap(button, box, nullptr);
    ASSERT_TRUE(waitUntil([&] { return library.has(track.id()); }, 10'000));
    EXPECT_EQ(library.tracks().back().id(), track.id()) << "added at the end";
}

}  // namespace
}  // namespace kestu::tests
