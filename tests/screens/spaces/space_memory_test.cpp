#include <gtest/gtest.h>

#include "app/screens/spaces/space_memory.h"
#include "kestu_space.pb.h"

namespace kestu {
namespace {

TEST(SpaceMemoryTest, ANewerViewReplacesTheOlderAndOtherSpacesStayApart)
{
    EXPECT_FALSE(rememberedSpace(9001).has_value());
    SpaceResponse first;
    first.set_my_role("member");
    rememberSpace(first, 9001);
    SpaceResponse second;
    second.set_my_role("author");
    EXPECT_EQ(rememberSpace(second, 9001).my_role(), "author");
    ASSERT_TRUE(rememberedSpace(9001).has_value());
    EXPECT_EQ(rememberedSpace(9001)->my_role(), "author");
    EXPECT_FALSE(rememberedSpace(9002).has_value());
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
