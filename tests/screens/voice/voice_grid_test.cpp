// Which members get a picture and where the tiles stand, at given widths.
#include <gtest/gtest.h>

#include "app/screens/voice/voice_grid.h"

namespace kestu {
namespace {

using Ids = std::vector<std::int64_t>;

// The flags after the id are: own member, sharing a screen, has a picture. A camera candidate has
// its picture from the start, while a screen may still wait for one.
VoicePictureCandidate camera(std::int64_t id, bool me = false) { return {id, me, false, true}; }
VoicePictureCandidate screen(std::int64_t id, bool video, bool me = false) { return {id, me, true, video}; }

TEST(VoiceGridTest, ColumnsFollowTheWidthAndTheNumberOfPictures)
{
    // The pairs straddle the limits. Two pictures go from one column to two between 559 and 560,
    // but three already take two at 300. Five go from two columns to three between 1099 and 1100,
    // while four at 1100 stay at two.
    const struct {
        double width;
        int pictures;
        int columns;
    } cases[] = {
        {500, 1, 1},  {1400, 1, 1}, {559, 2, 1},  {560, 2, 2},  {300, 3, 2},  {559, 6, 2},
        {1100, 5, 3}, {1100, 4, 2}, {1099, 5, 2}, {1280, 20, 3}, {560, 5, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " px, " << c.pictures << " pictures");
        EXPECT_EQ(voiceGridColumns(c.width, c.pictures), c.columns);
    }
}

TEST(VoiceGridTest, OnePictureIsAsWideAsThePaneUpTo900)
{
    VoiceGridLayout narrow = voiceGridLayout(500, 1);
    ASSERT_EQ(narrow.tiles.size(), 1u);
    EXPECT_DOUBLE_EQ(narrow.tiles[0].width(), 500);
    EXPECT_DOUBLE_EQ(narrow.tiles[0].height(), 500 * 9.0 / 16.0);
    EXPECT_DOUBLE_EQ(narrow.tiles[0].left(), 0);
    VoiceGridLayout wide = voiceGridLayout(1300, 1);
    EXPECT_DOUBLE_EQ(wide.tiles[0].width(), 900);
    // (1300 - 900) / 2 = 200 on each side.
    EXPECT_DOUBLE_EQ(wide.tiles[0].left(), 200);  // centred
}

TEST(VoiceGridTest, TilesFlowInCentredRowsEightApart)
{
    // Five at 1100: three columns of (1100 - 16) / 3, the second row of two centred.
    const VoiceGridLayout g = voiceGridLayout(1100, 5);
    ASSERT_EQ(g.tiles.size(), 5u);
    // Two gaps of 8 leave 1084 for three tiles, about 361.33 each and 203.25 high. The second row
    // starts at 211.25 and the whole grid is 414.5 high.
    const double w = (1100 - 16) / 3.0;
    EXPECT_DOUBLE_EQ(g.tileWidth, w);
    EXPECT_DOUBLE_EQ(g.tiles[0].left(), 0);
    EXPECT_DOUBLE_EQ(g.tiles[1].left(), w + 8);
    EXPECT_DOUBLE_EQ(g.tiles[3].top(), w * 9 / 16 + 8);
    const double rowWidth = 2 * w + 8;
    // Two tiles and their gap take about 730.67, so the short row starts at about 184.67 instead
    // of at the left edge.
    EXPECT_DOUBLE_EQ(g.tiles[3].left(), (1100 - rowWidth) / 2);
    EXPECT_DOUBLE_EQ(g.height, 2 * w * 9 / 16 + 8);
    // Two at 559: one column, stacked.
    const VoiceGridLayout stacked = voiceGridLayout(559, 2);
    EXPECT_EQ(stacked.columns, 1);
    EXPECT_DOUBLE_EQ(stacked.tiles[1].top(), 559 * 9.0 / 16 + 8);
    // Nothing: no space.
    EXPECT_DOUBLE_EQ(voiceGridLayout(800, 0).height, 0);
    EXPECT_TRUE(voiceGridLayout(800, 0).tiles.empty());
}

TEST(VoiceGridTest, OnlyTheFirstFourCamerasInRosterOrderAreShown)
{
    const std::vector<VoicePictureCandidate> six{camera(1, true), camera(2), camera(3), camera(4), camera(5), camera(6)};
    // The own camera counts towards the four like the others, so 5 and 6 are left out.
    EXPECT_EQ(voicePictures(six, std::nullopt), (Ids{1, 2, 3, 4}));
    // Members without a picture take no place among the four.
    const std::vector<VoicePictureCandidate> gaps{{1, true, false, false}, camera(2), {3, false, false, false},
                                                  camera(4), camera(5), camera(6), camera(7)};
    EXPECT_EQ(voicePictures(gaps, std::nullopt), (Ids{2, 4, 5, 6}));
}

TEST(VoiceGridTest, ScreensComeFirstAndTheOwnShareOnlyWithItsPicture)
{
    // Roster order holds within each group: screens 2 and 5 come first, then cameras 1 and 4.
    const std::vector<VoicePictureCandidate> members{camera(1), screen(2, false), screen(3, false, true), camera(4),
                                                     screen(5, true)};
    // 2 shares without a picture yet (a waiting tile); 3 is our own, not yet drawn.
    EXPECT_EQ(voicePictures(members, std::nullopt), (Ids{2, 5, 1, 4}));
    const std::vector<VoicePictureCandidate> drawn{screen(3, true, true), camera(1)};
    EXPECT_EQ(voicePictures(drawn, std::nullopt), (Ids{3, 1}));
}

TEST(VoiceGridTest, AFocusedStreamerComesFirstAndACameraFocusChangesNothing)
{
    const std::vector<VoicePictureCandidate> members{screen(1, true), camera(2), screen(3, false), screen(4, true)};
    // Only 4 moves; the other screens keep their order, 1 then 3, and the camera stays last.
    EXPECT_EQ(voicePictures(members, 4), (Ids{4, 1, 3, 2}));
    EXPECT_EQ(voicePictures(members, 1), (Ids{1, 3, 4, 2}));
    EXPECT_EQ(voicePictures(members, 2), (Ids{1, 3, 4, 2}));
    // An id that is not in the roster leaves the order as it is without a focus.
    EXPECT_EQ(voicePictures(members, 99), (Ids{1, 3, 4, 2}));
}

TEST(VoiceGridTest, PercentagesAreWholeNumbers)
{
    EXPECT_EQ(voicePercent(0), QStringLiteral("0%"));
    EXPECT_EQ(voicePercent(0.5), QStringLiteral("50%"));
    // A factor of 1 is 100%, so amplified volumes read above it.
    EXPECT_EQ(voicePercent(1.05), QStringLiteral("105%"));
    EXPECT_EQ(voicePercent(2), QStringLiteral("200%"));
}

}  // namespace
}  // namespace kestu
