// The shell against the local server: a search finds a person, the chat
// with them opens, their message raises a banner, and the chat is muted and
// left through its menu.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include "app/chat/chat_cache.h"
#include "app/media/media.h"
#include "app/net/api.h"
#include "app/net/api_results.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/app_shell.h"
#include "app/screens/shell/banners.h"
#include "app/screens/shell/chat_menu.h"
#include "app/screens/shell/roads.h"
#include "app/screens/shell/shell_chrome.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

class ShellEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                           QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
        devserver::createAccount(*server, {QStringLiteral("ben"), QStringLiteral("ben@example.com"),
                                           QStringLiteral("ben-secret"), QStringLiteral("Ben Stone"), true});
        installShellChrome();
    }

    void TearDown() override
    {
        shell.reset();
        setShellExtension(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::unique_ptr<AppShell> shell;
};

TEST_F(ShellEndToEnd, SearchChatBannerMuteAndLeave)
{
    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    ASSERT_NE(session().user(), nullptr);
    shell = std::make_unique<AppShell>(true);
    shell->resize(600, 700);
    shell->show();
    ShellChrome& chrome = *ShellChrome::of(*shell);
    ShellState& state = shell->state();

    // The search finds ben by a part of his name; his handle finds him whole.
    const std::vector<SearchResult> found = await(api::search(session().api(), QStringLiteral("stone")));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind(), "user");
    EXPECT_EQ(found[0].handle(), "ben");
    const std::uint64_t benId = found[0].id();
    await(state.openDirect(static_cast<std::int64_t>(benId)));
    ASSERT_NE(state.chat(), nullptr);
    const auto chatId = static_cast<std::int64_t>(state.chat()->chat().id());
    EXPECT_EQ(state.chat()->chat().kind(), "direct");

    // Ben writes while anna looks at the chat list: a banner with his name.
    await(state.backToHome());
    await(api::listChats(session().api()));  // the chat list, as the chat list screen keeps it
    chatCache().save(await(api::listChats(session().api())));
    chrome.banners().reload();
    auto ben = std::make_unique<ApiService>();
    ben->connect();
    ASSERT_TRUE(await(ben->awaitTransport()));
    const auto signedIn = await(api::login(*ben, QStringLiteral("ben"), QStringLiteral("ben-secret")));
    ASSERT_FALSE(signedIn.token.isEmpty());
    ben->markHealthy(signedIn.socket);
    api::sendMessage(*ben, static_cast<std::uint64_t>(chatId), QStringLiteral("trail at 8?"));
    ASSERT_TRUE(waitUntil([&] { return chrome.banners().banner().has_value(); }));
    EXPECT_EQ(chrome.banners().banner()->title(), QStringLiteral("Ben Stone"));
    EXPECT_EQ(chrome.banners().banner()->body(), QStringLiteral("trail at 8?"));

    // A tap opens the chat; muting and leaving go through the menu's actions.
    chrome.banners().tap();
    ASSERT_TRUE(waitUntil([&] { return state.chat() && state.chat()->chat().id() == std::uint64_t(chatId); }));
    await(chrome.menuActions().setMuted(chatId, true));
    EXPECT_TRUE(chrome.menuActions().muted(*state.chat()));
    const auto rowOf = [](const std::vector<ChatSummary>& rows, std::int64_t id) -> const ChatSummary* {
        for (const ChatSummary& row : rows)
            if (static_cast<std::int64_t>(row.chat().id()) == id)
                return &row;
        return nullptr;
    };
    const std::vector<ChatSummary> rows = await(api::listChats(session().api()));
    ASSERT_NE(rowOf(rows, chatId), nullptr);
    EXPECT_TRUE(rowOf(rows, chatId)->muted());

    await(chrome.menuActions().leave(chatId));
    EXPECT_EQ(state.chat(), nullptr);
    EXPECT_EQ(state.mode(), ShellMode::home);
    EXPECT_EQ(rowOf(await(api::listChats(session().api())), chatId), nullptr);
    // Leaving again is refused, and says so.
    QStringList toasts;
    QObject::connect(&state, &ShellState::toastRequested, [&toasts](const QString& text) { toasts << text; });
    await(chrome.menuActions().leave(chatId));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0], QStringLiteral("not a member"));
}

}  // namespace
}  // namespace kestu::tests
