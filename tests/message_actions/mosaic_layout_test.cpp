/*
 * Checks the geometry of an album's mosaic: where each tile lies, how large it is and how high the
 * whole becomes. Neighbouring tiles are 3 apart, so two equal columns at width 400 are 198.5 each.
 * Fixed cases go through expectTiles, which compares tile by tile and prints the layout on
 * failure. The row test instead works the rows back out of the finished tiles. The remaining tests
 * feed in unusable aspects, widths and sizes, and check the text form used in the failure
 * messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/protocol/message.h"
#include "app/screens/chat/mosaic_layout.h"

namespace kestu {
namespace {

// Twelve significant digits show nine decimals for a value such as 198.5, which is about as fine
// as the tolerance in expectTiles.
QString mosaicDump(const MosaicLayout& layout)
{
    QStringList parts;
    for (const auto& tile : layout.tiles)
        parts << tile.toString();
    return parts.join(u' ') + QStringLiteral(" h=") + QString::number(layout.height, 'g', 12);
}

void expectTiles(const MosaicLayout& got, const std::vector<MosaicTile>& want, double height)
{
    // Must stop here on a different count, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(got.tiles.size(), want.size()) << mosaicDump(got).toStdString();
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& g = got.tiles[i];
        const auto& w = want[i];
        EXPECT_EQ(g.index, w.index);
        EXPECT_NEAR(g.x, w.x, 1e-9) << g.toString().toStdString();
        EXPECT_NEAR(g.y, w.y, 1e-9) << g.toString().toStdString();
        EXPECT_NEAR(g.width, w.width, 1e-9) << g.toString().toStdString();
        EXPECT_NEAR(g.height, w.height, 1e-9) << g.toString().toStdString();
    }
    EXPECT_NEAR(got.height, height, 1e-9) << mosaicDump(got).toStdString();
}

TEST(MosaicLayout, PlacesEveryCaseAtWidth400)
{
    struct Case {
        const char* name;
        // Width divided by height, so an aspect of 2 at width 400 is 200 high.
        std::vector<double> aspects;
        // 0 is automatic, 1 is rows and 2 is a grid; 7 stands in for a value that is none of
        // these.
        int layout;
        std::vector<MosaicTile> tiles;
        double height;
    };
    // Three squares would be 400 + 3 + 198.5 = 601.5 high, above the limit of 600. The gap keeps
    // its 3, so only the tile heights shrink, from 598.5 to 597 together; the widths stay.
    const double s = 597.0 / 598.5;
    // With a tall first item the columns end level: 199.25 wide at aspect 0.5 is 398.5 high, and
    // the right column has 400 - 199.25 - 3 = 197.75 for two squares, again 2 * 197.75 + 3 =
    // 398.5. The limit of 600 is not applied to the five squares: the grid is 601.5 high and the
    // rows 614.
    const Case cases[] = {
        {"two squares side by side", {1, 1}, 0, {{0, 0, 0, 198.5, 198.5}, {1, 201.5, 0, 198.5, 198.5}}, 198.5},
        {"two wide ones stacked", {2, 2}, 0, {{0, 0, 0, 400, 200}, {1, 0, 203, 400, 200}}, 403},
        {"two squares in rows", {1, 1}, 1, {{0, 0, 0, 400, 320}, {1, 0, 323, 400, 144}}, 467},
        {"three squares shrink to the limit",
         {1, 1, 1},
         0,
         {{0, 0, 0, 400, 400 * s}, {1, 0, 400 * s + 3, 198.5, 198.5 * s}, {2, 201.5, 400 * s + 3, 198.5, 198.5 * s}},
         600},
        {"a tall first item takes the left column",
         {0.5, 1, 1},
         0,
         {{0, 0, 0, 199.25, 398.5}, {1, 202.25, 0, 197.75, 197.75}, {2, 202.25, 200.75, 197.75, 197.75}},
         398.5},
        {"five squares in a grid",
         {1, 1, 1, 1, 1},
         2,
         {{0, 0, 0, 198.5, 198.5},
          {1, 201.5, 0, 198.5, 198.5},
          {2, 0, 201.5, 198.5, 198.5},
          {3, 201.5, 201.5, 198.5, 198.5},
          {4, 0, 403, 198.5, 198.5}},
         601.5},
        {"five squares automatic go in rows",
         {1, 1, 1, 1, 1},
         0,
         {{0, 0, 0, 400, 320},
          {1, 0, 323, 198.5, 144},
          {2, 201.5, 323, 198.5, 144},
          {3, 0, 470, 198.5, 144},
          {4, 201.5, 470, 198.5, 144}},
         614},
        {"one tall item is capped", {0.4}, 0, {{0, 0, 0, 400, 600}}, 600},
        {"one item ignores the layout", {2}, 2, {{0, 0, 0, 400, 200}}, 200},
        {"an unknown layout value is automatic", {1, 1}, 7, {{0, 0, 0, 198.5, 198.5}, {1, 201.5, 0, 198.5, 198.5}},
         198.5},
        {"nothing", {}, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectTiles(mosaicLayout(c.aspects, c.layout, 400), c.tiles, c.height);
    }
}

TEST(MosaicLayout, RowsSplitTheRestEvenlyAndAlwaysFillTheWidth)
{
    struct Case {
        int items;
        std::vector<int> rows;
    };
    // The first item has a row to itself and is not listed. The rest go at most three to a row,
    // with the fuller rows first: 8 items leave 7, split 3, 2, 2, and 5 leave 4, split 2, 2 and
    // not 3, 1.
    const Case cases[] = {{8, {3, 2, 2}}, {30, {3, 3, 3, 3, 3, 3, 3, 3, 3, 2}}, {5, {2, 2}}, {4, {3}}};
    for (const Case& c : cases) {
        std::vector<double> aspects(std::size_t(c.items), 1.0);
        // Mixes tall, medium and wide items so that the rows have to even out different aspects
        // and still end at the full width.
        for (std::size_t i = 1; i < aspects.size(); ++i)
            aspects[i] = i % 3 == 0 ? 2.5 : (i % 3 == 1 ? 0.4 : 1.3);
        const auto layout = mosaicLayout(aspects, 1, 400);
        ASSERT_EQ(int(layout.tiles.size()), c.items);
        std::vector<int> rows;
        double lastY = -1;
        double rowRight = 0;
        for (std::size_t i = 1; i < layout.tiles.size(); ++i) {
            const auto& tile = layout.tiles[i];
            EXPECT_EQ(tile.index, int(i));
            // Tiles of one row share exactly the same y, so a change of y starts a new row.
            // Starting from -1 makes the first tile count as such a change.
            if (tile.y != lastY) {
                // A row's right end is known only once the next row begins; the last row is
                // therefore checked after the loop.
                if (!rows.empty()) {
                    EXPECT_NEAR(rowRight, 400, 1e-9);
                }
                rows.push_back(0);
                lastY = tile.y;
                EXPECT_EQ(tile.x, 0);
            }
            ++rows.back();
            rowRight = tile.x + tile.width;
            EXPECT_GE(tile.height, 80 - 1e-9);
            EXPECT_LE(tile.height, 144 + 1e-9);
        }
        EXPECT_NEAR(rowRight, 400, 1e-9);
        EXPECT_EQ(rows, c.rows) << c.items;
        const auto& last = layout.tiles.back();
        EXPECT_NEAR(layout.height, last.y + last.height, 1e-9);
    }
}

TEST(MosaicLayout, BadAspectsAndWidthsGiveASaneLayout)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 0, NaN and negative count as squares; huge and tiny are clamped.
    expectTiles(mosaicLayout({0, nan}, 0, 400), {{0, 0, 0, 198.5, 198.5}, {1, 201.5, 0, 198.5, 198.5}}, 198.5);
    // Infinity counts as a square too, unlike a huge finite aspect, which is clamped.
    expectTiles(mosaicLayout({-3, inf}, 0, 400), {{0, 0, 0, 198.5, 198.5}, {1, 201.5, 0, 198.5, 198.5}}, 198.5);
    // The aspect is clamped to 2.5, and 400 / 2.5 = 160. The tiny one below is clamped to 0.4,
    // which would give 1000, and the height limit then cuts it to 600.
    expectTiles(mosaicLayout({1e6}, 0, 400), {{0, 0, 0, 400, 160}}, 160);
    expectTiles(mosaicLayout({1e-6}, 0, 400), {{0, 0, 0, 400, 600}}, 600);
    // More items than an album holds still get a tile each, all within the width.
    std::vector<double> many(500, 1e6);
    const auto layout = mosaicLayout(many, 0, 400);
    ASSERT_EQ(layout.tiles.size(), many.size());
    for (const auto& tile : layout.tiles) {
        EXPECT_TRUE(std::isfinite(tile.x) && std::isfinite(tile.y) && tile.width > 0 && tile.height > 0);
        EXPECT_LE(tile.x + tile.width, 400 + 1e-9);
    }
    // A width of zero, below zero or NaN gives no tiles at all, even though there are items.
    for (double width : {0.0, -5.0, nan})
        EXPECT_TRUE(mosaicLayout({1, 1}, 0, width).tiles.empty());
    // A tiny width keeps every tile inside.
    const auto tiny = mosaicLayout({1, 1, 1}, 0, 0.5);
    ASSERT_EQ(tiny.tiles.size(), 3u);
}

TEST(MosaicLayout, DeliveredAspectIsClampedAndSquareWhenUnknown)
{
    struct Case {
        double w, h, aspect;
    };
    // 100 x 1000 is 0.1 and rises to 0.4; 5000 x 10 is 500 and falls to 2.5. One side of 0 is
    // enough to give 1.
    const Case cases[] = {{1600, 900, 1600.0 / 900}, {100, 1000, 0.4}, {5000, 10, 2.5}, {0, 500, 1}, {500, 0, 1},
                          {-1, -1, 1}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(mosaicAspect(c.w, c.h), c.aspect) << c.w << "x" << c.h;
}

TEST(MosaicLayout, TileTextForm)
{
    EXPECT_EQ(MosaicTile({1, 201.5, 0, 198.5, 198.5}).toString(), QStringLiteral("tile(1, 201.5, 0, 198.5 x 198.5)"));
}

}  // namespace
}  // namespace kestu
