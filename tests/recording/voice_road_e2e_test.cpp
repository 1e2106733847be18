// A voice note end to end: the record button held over a tone from the test's
// microphone, the real encoder, the noise pass and the upload to the local
// server, whose echo arrives with the recording's length.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/app_paths.h"
#include "app/core/settings.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/chat/composer.h"
#include "app/screens/chat/record_button.h"
#include "app/widgets/pressable.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/store.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_voice_recorder.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/tone_capture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Logs one of two local accounts in, so that the other can be the partner of the chat, and
// replaces the microphone with a tone. Much of this state is global, so TearDown has to put it
// back for later tests.
class VoiceRoadEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        installChatSending(session());
        Pressable::setAnimationDuration(0);
        RecordButtonFace::setFillDuration(0);
        for (const char* name : {"anna", "ben"})
            ids[name] = devserver::createAccount(*server, {QString::fromLatin1(name),
                                                           QString::fromLatin1(name) + "@example.com",
                                                           QStringLiteral("secret-pass"), QString::fromLatin1(name), true});
        await(session().login(QStringLiteral("anna"), QStringLiteral("secret-pass")));
        ASSERT_NE(session().user(), nullptr);
        tone = std::make_shared<ToneSource>();
        installToneCapture(tone);
    }

    void TearDown() override
    {
        // The window goes first because the composer inside it holds a reference to the
        // controller; the shared objects are cleared once both are gone.
        window.reset();
        controller.reset();
        Outgoing::reset();
        ChatController::clearDrafts();
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Delivers the event at once to the centre of the button. For a release the set of buttons
    // still held is empty, as in a real event, since Qt leaves out the button that was just let
    // go.
    void mouse(RecordButtonFace* face, QEvent::Type type)
    {
        const QPointF local(face->width() / 2.0, face->height() / 2.0);
        QMouseEvent event(type, local, face->mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(face, &event);
    }

    TempAppFolder folder;
    FakeClock clock;
    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> ids;
    std::shared_ptr<ToneSource> tone;
    std::unique_ptr<ChatController> controller;
    std::unique_ptr<QWidget> window;
};

TEST_F(VoiceRoadEndToEnd, AHeldButtonRecordsAndTheMessageArrivesWithItsLength)
{
    // Turns the noise pass on, so its temporary files are part of the final check on the folder.
    appSettings().setRecordingNoiseSuppress(true);
    const std::uint64_t chatId = devserver::directChat(server->store(), ids["anna"], ids["ben"]);
    Chat chat = *devserver::chatById(server->store(), chatId);
    controller = std::make_unique<ChatController>(chat, std::vector<User>{*session().user()});
    ASSERT_TRUE(waitUntil([this] { return !controller->loading(); }));
    window = std::make_unique<QWidget>();
    window->resize(420, 500);
    // The window owns the surface as its Qt child, so window.reset() deletes it too.
    auto* surface = new ChatComposerSurface(*controller, window.get());
    surface->setGeometry(0, 300, 420, 200);
    window->show();
    auto* button = surface->findChild<RecordButton*>();
    ASSERT_NE(button, nullptr);

    mouse(button->face(), QEvent::MouseButtonPress);
    // The press has to last kHoldMs before it counts as a hold; the start then runs
    // asynchronously, hence the wait on the controller.
    clock.advance(RecordButtonFace::kHoldMs);
    ASSERT_TRUE(waitUntil([this] { return controller->recording(); }));
    // Sound and clock move in equal steps, 21 x 100 ms = 2100 ms. The extra 100 ms carries the
    // counter past the two-second mark, which would otherwise fall right on the edge.
    for (int i = 0; i < 21; ++i) {
        tone->play(100);
        clock.advance(100);
    }
    EXPECT_EQ(controller->recordSeconds(), 2);
    mouse(button->face(), QEvent::MouseButtonRelease);

    // Encoding, noise pass and upload take real time, which the fake clock does not move, so this
    // waits up to 30 s. The MIME type singles out the echoed voice message.
    ASSERT_TRUE(waitUntil(
        [this] {
            for (const ChatMessage& m : controller->messages())
                if (m.has_attachment() && m.attachment().mime_type() == "audio/mp4")
                    return true;
            return false;
        },
        30'000));
    const ChatMessage& echoed = controller->messages().back();
    // The message carries whole seconds, 2 x 1000, and not the 2100 ms that were played.
    EXPECT_EQ(echoed.attachment().duration_ms(), 2000u);
    EXPECT_TRUE(QString::fromStdString(echoed.attachment().filename()).startsWith(QLatin1String("voice_")));
    EXPECT_GT(echoed.attachment().size(), 1024u);
    EXPECT_TRUE(controller->pending().empty());
    // Neither the take nor the noise pass left anything behind.
    EXPECT_TRUE(QDir(appTempDir())
                    .entryList({QStringLiteral("voice_*"), QStringLiteral("recording_noise_*")}, QDir::AllEntries)
                    .isEmpty());
}

}  // namespace
}  // namespace kestu::tests
