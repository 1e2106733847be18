// Escape over the chat screen inside the window's chrome: one press closes
// only the top-most thing (a menu, a sheet, a picker, a card) and leaves the
// chat open; the next press, with nothing over the chat, goes back.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include "app/core/async.h"
#include "app/desktop/desktop_chrome.h"
#include "app/desktop/desktop_window.h"
#include "app/emotes/emoji_picker.h"
#include "app/screens/chat/attach_sheet.h"
#include "app/screens/chat/chat_messages_view.h"
#include "app/screens/chat/chat_screen.h"
#include "app/screens/chat/chat_sheet.h"
#include "app/screens/chat/composer.h"
#include "app/screens/chat/message_confirm.h"
#include "app/screens/chat/message_menu.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/pressable.h"
#include "tests/support/chat_fixture.h"
#include "tests/support/recording_desktop.h"

namespace kestu::tests {
namespace {

// Builds a real chat screen inside the desktop chrome and drives it with synthetic Escape presses.
// SetUp prepares the chat, wraps the screen in the chrome and turns its back callback into a
// counter, which the test reads to tell a closed overlay from a step back. Each case starts from a
// focused composer, opens one overlay and presses twice, with the counter going 0, then 1.
class ChatEscape : public ChatFixture {
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        serverHolds(1, 3);
        Pressable::setAnimationDuration(0);
        open();
        ASSERT_TRUE(loaded());
        host.setPlatform(std::make_unique<RecordingWindow>(record), nullptr, nullptr);
        screen = new ChatScreen(*controller);
        screen->setBottomBar(makeComposerBar(*controller));
        chrome = std::make_unique<DesktopChrome>(host, screen);
        chrome->onEscape = [this] { ++backs; };
        chrome->resize(420, 760);
        chrome->show();
        // Qt reports a focus widget only within the active window, so without this pressEscape
        // would always fall back to the screen.
        QApplication::setActiveWindow(chrome.get());
    }

    void TearDown() override
    {
        // The screen holds a reference to the fixture's controller, so the chrome goes before the
        // base class tears down.
        chrome.reset();
        ChatFixture::TearDown();
    }

    // Sends the key to whichever widget has focus, as a real keyboard would, or to the screen when
    // none has. Flushing deferred deletes afterwards lets an overlay closed through deleteLater be
    // gone before the caller checks it.
    void pressEscape()
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : screen, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::shared_ptr<WindowRecord> record = std::make_shared<WindowRecord>();
    DesktopWindow host;
    ChatScreen* screen = nullptr;
    std::unique_ptr<DesktopChrome> chrome;
    int backs = 0;
};

TEST_F(ChatEscape, OneEscapeClosesOnlyWhatLiesOverTheChat)
{
    struct Case {
        const char* overlay;
        std::function<QWidget*()> open;
    };
    QWidget* window = chrome.get();
    const std::vector<Case> cases{
        {"message menu",
         [&]() -> QWidget* {
             showMessageActions(screen->messages(), QPointF(120, 200),
                                {controller.get(), controller->messages().back(), false, QStringLiteral("Boris")});
             return openPointerMenuOf(window);
         }},
        {"send options", [&]() -> QWidget* { return showSendOptions(screen, false, [](bool, bool) {}); }},
        {"attach sheet", [&]() -> QWidget* { return showAttachSheet(screen, *controller); }},
        {"emoji picker", [&]() -> QWidget* { return showEmojiSheet(screen, [](const QString&) {}); }},
        {"confirmation",
         [&]() -> QWidget* {
             // The coroutine stays suspended until the question is answered, so it runs detached
             // and the card is looked up through the window. The context is a parameter because
             // captures would die with the temporary lambda.
             runLogged([](QWidget* context) -> QCoro::Task<void> {
                 auto asking = askMessageConfirm(context, {QStringLiteral("Delete?"), {}, QStringLiteral("Delete"), {}});
                 co_await asking;
             }(screen),
                       QStringLiteral("test confirm"));
             return openMessageConfirmOf(window);
         }},
        {"sheet", [&]() -> QWidget* { return openChatSheet(screen, new QLabel(QStringLiteral("inside")), {}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlay);
        backs = 0;
        screen->bottomSlot()->findChild<QWidget*>(QStringLiteral("composer field"))->setFocus();
        // A guarded pointer turns null if closing destroys the overlay; the check below accepts
        // either a destroyed or a hidden one.
        QPointer<QWidget> overlay = c.open();
        ASSERT_TRUE(overlay);
        ASSERT_TRUE(overlay->isVisible());
        pressEscape();
        EXPECT_TRUE(!overlay || !overlay->isVisible()) << "the overlay closes";
        EXPECT_EQ(backs, 0) << "the chat stays open";
        pressEscape();
        EXPECT_EQ(backs, 1) << "nothing over the chat: back";
        // Removes an overlay that was only hidden, so it can't affect the next case; deleting null
        // does nothing.
        delete overlay.data();
    }
}

}  // namespace
}  // namespace kestu::tests
