// What the bot page tests share: a signed-in session against the fake
// server, a window with the messenger, bots as the server lists them, and
// taps on overlays found by name.
#pragma once

#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include "app/screens/settings/settings_rows.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "kestu_moderation.pb.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {

// An empty webhook or builtin is stored as an empty string. The secret is built from the id alone,
// so id 7 gives "whsec-made-up-7", and two bots with one id share it.
inline BotInfo botsTestBot(std::uint64_t id, const std::string& handle, const std::string& name,
                           const std::string& webhook = {}, const std::string& builtin = {}, std::uint32_t players = 0)
{
    BotInfo bot;
    *bot.mutable_user() = makeUser(id, handle, name);
    // Must follow the assignment above, which replaces the whole user message and would drop the
    // flag.
    bot.mutable_user()->set_is_bot(true);
    bot.set_webhook_url(webhook);
    bot.set_webhook_secret("whsec-made-up-" + std::to_string(id));
    bot.set_players(players);
    bot.set_builtin(builtin);
    return bot;
}

class BotsFixture : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        signIn({{anna, QStringLiteral("tok-anna")}});
        window.resize(420, 900);
        // The window owns this layout; showIn() needs it, as window.layout() is null without one.
        new QVBoxLayout(&window);
        installAppMessenger(&window);
    }

    void showIn(QWidget* page)
    {
        // Adding the page makes the window its parent, so the window deletes it.
        window.layout()->addWidget(page);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    template <class T = QWidget>
    T* waitFor(const QString& name)
    {
        T* found = nullptr;
        // The result is null if nothing by that name turned up, so callers check it before use.
        waitUntil([&] { return (found = window.findChild<T*>(name)) != nullptr && found->isVisible(); });
        return found;
    }

    static void tap(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        // A key press needs no position, so the widget's size and place do not matter.
        QTest::keyClick(widget, Qt::Key_Return);
    }

    // Answers the confirmation card over the window.
    void answerConfirm(bool yes)
    {
        QWidget* card = waitFor(QStringLiteral("botConfirm"));
        ASSERT_NE(card, nullptr);
        tap(card->findChild<Pressable*>(yes ? QStringLiteral("confirm") : QStringLiteral("cancel")));
        // Waiting for the card to go keeps a later lookup from finding the answered one.
        waitUntil([&] { return window.findChild<QWidget*>(QStringLiteral("botConfirm")) == nullptr; });
    }

    QString toastText() const { return appMessenger() ? appMessenger()->currentText() : QString(); }

    QWidget window;
};

}  // namespace kestu::tests
