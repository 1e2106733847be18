// A library opened on first use: the first name that opens wins, a machine
// without any of them gets a failure with the reasons (and no crash), and a
// preload on its own thread leaves the library ready for the next caller.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/lazy_library.h"
#include "tests/support/wait.h"

namespace kestu::platform {
namespace {

TEST(LazyLibrary, TheFirstNameThatOpensIsTakenAndItsNamesAreFound)
{
    LazyLibrary library({"libkestu_not_here.so", FAKE_STEAM_LIBRARY});
    EXPECT_FALSE(library.isLoaded());
    ASSERT_TRUE(library.load());
    EXPECT_TRUE(library.isLoaded());
    EXPECT_NE(library.symbol("SteamAPI_InitFlat"), nullptr);
    EXPECT_EQ(library.symbol("no_such_function"), nullptr);
    EXPECT_EQ(library.error(), "");
}

TEST(LazyLibrary, WithoutAnyOfItsFilesEveryCallerGetsTheReasonsAndNothingElse)
{
    LazyLibrary library({"libkestu_not_here.so", "/nonexistent/libkestu_nor_here.so"});
    std::vector<std::thread> callers;
    std::atomic<int> opened{0};
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] { opened += library.load() ? 1 : 0; });
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(opened.load(), 0);
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(library.symbol("SteamAPI_InitFlat"), nullptr);
    const std::string error = library.error();
    EXPECT_NE(error.find("libkestu_not_here.so"), std::string::npos) << error;
    EXPECT_NE(error.find("libkestu_nor_here.so"), std::string::npos) << error;
}

TEST(LazyLibrary, APreloadLeavesItReadyForTheNextCaller)
{
    static LazyLibrary library({FAKE_STEAM_LIBRARY});
    library.preload();
    ASSERT_TRUE(tests::waitUntil([] { return library.isLoaded(); }, 10000));
    EXPECT_TRUE(library.load());
    EXPECT_NE(library.symbol("SteamAPI_Shutdown"), nullptr);
}

TEST(LazyLibrary, TheProgramsModulesAreLookedForBesideItFirst)
{
    const std::vector<std::string> paths = programModulePaths("libkestu_call_media.so");
    ASSERT_FALSE(paths.empty());
    for (const std::string& path : paths)
        EXPECT_TRUE(path.ends_with("/libkestu_call_media.so")) << path;
    // The first place is this program's own folder.
    EXPECT_EQ(paths.front().substr(0, paths.front().rfind('/')),
              std::string(QCoreApplication::applicationDirPath().toStdString()));
}

}  // namespace
}  // namespace kestu::platform
