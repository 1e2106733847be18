#include <gtest/gtest.h>

#include "app/screens/spaces/space_memory.h"
#include "kestu_space.pb.h"

namespace kestu {
namespace {

SpaceResponse memoryView(const std::string& role)
{
    SpaceResponse view;
    view.set_my_role(role);
    return view;
}

TEST(SpaceMemoryTest, OnlyAViewOfALaterLoadReplacesTheOneHeld)
{
    EXPECT_FALSE(rememberedSpace(9001).has_value());
    const std::uint64_t first = nextSpaceLoad();
    const std::uint64_t second = nextSpaceLoad();
    const std::uint64_t third = nextSpaceLoad();
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);

    // The second load answers first; the first one's late reply is dropped
    // and the caller is handed the newer view instead.
    EXPECT_EQ(rememberSpace(memoryView("member"), 9001, second).my_role(), "member");
    EXPECT_EQ(rememberSpace(memoryView("reader"), 9001, first).my_role(), "member");
    EXPECT_EQ(rememberedSpace(9001)->my_role(), "member");
    // The same load again does not count as newer either.
    EXPECT_EQ(rememberSpace(memoryView("redactor"), 9001, second).my_role(), "member");
    EXPECT_EQ(rememberSpace(memoryView("author"), 9001, third).my_role(), "author");
    EXPECT_EQ(rememberedSpace(9001)->my_role(), "author");

    // Another space keeps its own view, whatever the numbers.
    EXPECT_FALSE(rememberedSpace(9002).has_value());
    EXPECT_EQ(rememberSpace(memoryView("reader"), 9002, first).my_role(), "reader");
    EXPECT_EQ(rememberedSpace(9001)->my_role(), "author");
}

TEST(SpaceMemoryTest, FoldedSectionsAreHeldUntilOpenedAgain)
{
    EXPECT_FALSE(sectionCollapsed(77));
    setSectionCollapsed(77, true);
    EXPECT_TRUE(sectionCollapsed(77));
    EXPECT_FALSE(sectionCollapsed(78));
    setSectionCollapsed(77, false);
    EXPECT_FALSE(sectionCollapsed(77));
}

}  // namespace
}  // namespace kestu
