// The board body read and written: defaults, clamps, integers told from
// reals, byte-stable output, and bodies that cannot be read whole.
#include <gtest/gtest.h>

#include <string>

#include "app/canvas/canvas_model.h"

namespace kestu {
namespace {

// Uses a non-fatal check, because a function that returns a value cannot hold a fatal one. If the
// item was dropped, a default item is returned instead of the front of an empty list, and the
// caller's checks go on.
CanvasItem readOne(const std::string& itemJson)
{
    const CanvasModel model = CanvasModel::decode(R"({"items":[)" + itemJson + "]}");
    EXPECT_EQ(model.items.size(), 1u) << itemJson;
    return model.items.empty() ? CanvasItem{} : model.items.front();
}

// A blank body is a new board and not a damaged one, so it counts as read whole. Encoding it
// writes foreignBy as "all", the value a body without that key gets.
TEST(CanvasModel, BlankBodiesDecodeEmptyAndEncodeTheEmptyBoard)
{
    for (const char* body : {"", "   ", "\n\t "}) {
        const CanvasModel model = CanvasModel::decode(body);
        EXPECT_TRUE(model.items.empty());
        EXPECT_TRUE(model.complete);
        EXPECT_EQ(model.encode(), R"({"v":1,"items":[],"foreignBy":"all"})");
    }
}

TEST(CanvasModel, AnItemWithOnlyAKindTakesTheDefaults)
{
    const CanvasItem rect = readOne(R"({"k":"rect"})");
    EXPECT_EQ(rect.kind, "rect");
    EXPECT_EQ(rect.id, "");
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.y, 0);
    EXPECT_EQ(rect.w, 160);
    EXPECT_EQ(rect.h, 120);
    EXPECT_EQ(rect.color, 0xFFFFE27Au);
    EXPECT_EQ(rect.endHead, 1);
    // No value is different from false: an unset bold is left out when writing.
    EXPECT_FALSE(rect.bold.has_value());
    // The defaults stand in for missing sizes only. Sizes that are given but too small, negative
    // ones included, are raised to 24.
    EXPECT_EQ(readOne(R"({"k":"rect","w":10,"h":-3})").w, 24);
    EXPECT_EQ(readOne(R"({"k":"rect","w":10,"h":-3})").h, 24);
}

// A port outside 0 to 3, or written as a real such as 1.0, is dropped and not clamped, since the
// nearest port would be a wrong one. Heads and sizes are clamped: sh 7 becomes 2 and 1.9 is cut to
// 1, fs stays within 8 to 96 and base within 0.25 to 1.
TEST(CanvasModel, ValuesAreClampedAndPortsAreIntegersOnly)
{
    struct Case {
        const char* json;
        std::optional<CanvasPort> port;
        int startHead;
        std::optional<double> fontSize;
        double base;
    };
    const Case cases[] = {
        {R"({"k":"arrow","a":"x","b":"x","ap":4})", std::nullopt, 0, std::nullopt, 1},
        {R"({"k":"arrow","a":"x","b":"x","ap":1.0})", std::nullopt, 0, std::nullopt, 1},
        {R"({"k":"arrow","a":"x","b":"x","ap":-1})", std::nullopt, 0, std::nullopt, 1},
        {R"({"k":"arrow","a":"x","b":"x","ap":3})", CanvasPort::left, 0, std::nullopt, 1},
        {R"({"k":"arrow","a":"x","b":"x","ap":0,"sh":7})", CanvasPort::top, 2, std::nullopt, 1},
        {R"({"k":"arrow","a":"x","b":"x","sh":1.9,"fs":200})", std::nullopt, 1, 96.0, 1},
        {R"({"k":"arrow","a":"x","b":"x","fs":2,"base":0})", std::nullopt, 0, 8.0, 0.25},
        {R"({"k":"arrow","a":"x","b":"x","base":3.5})", std::nullopt, 0, std::nullopt, 1},
    };
    // The note x is put in front of each case because a connector whose ends are missing would be
    // dropped before its values could be checked.
    for (const Case& c : cases) {
        const CanvasModel model
            = CanvasModel::decode(std::string(R"({"items":[{"k":"note","id":"x"},)") + c.json + "]}");
        ASSERT_EQ(model.items.size(), 2u) << c.json;
        const CanvasItem& item = model.items[1];
        EXPECT_EQ(item.fromPort, c.port) << c.json;
        EXPECT_EQ(item.startHead, c.startHead) << c.json;
        EXPECT_EQ(item.fontSize, c.fontSize) << c.json;
        EXPECT_EQ(item.base, c.base) << c.json;
    }
}

TEST(CanvasModel, PointsAreReadInPairsUpTo64)
{
    std::string many;
    // 131 numbers are 65 pairs and one left over. Reading stops at 64 pairs, so the last point is
    // made of the numbers 126 and 127.
    for (int i = 0; i < 131; ++i)
        many += (i ? "," : "") + std::to_string(i);
    const CanvasModel model = CanvasModel::decode(R"({"items":[{"k":"note","id":"n"},{"k":"arrow","a":"n","b":"n","p":[)"
                                                  + many + "]}]}");
    ASSERT_EQ(model.items.size(), 2u);
    EXPECT_EQ(model.items[1].points.size(), 64u);
    EXPECT_EQ(model.items[1].points.back(), QPointF(126, 127));

    const CanvasModel skipped = CanvasModel::decode(
        R"({"items":[{"k":"note","id":"n"},{"k":"arrow","a":"n","b":"n","p":["a",3,5,6,7]}]})");
    ASSERT_EQ(skipped.items.size(), 2u);
    // Pairs go by position: "a" and 3 are dropped together, 5 and 6 make the one point, and 7 has
    // no partner. Skipping "a" alone would shift the pairs and give (3,5).
    ASSERT_EQ(skipped.items[1].points.size(), 1u);
    EXPECT_EQ(skipped.items[1].points[0], QPointF(5, 6));
}

TEST(CanvasModel, ConnectorsWithAMissingEndAreDroppedAndRemovalTakesThemAlong)
{
    CanvasModel model = CanvasModel::decode(
        R"({"items":[{"k":"note","id":"a"},{"k":"note","id":"b"},{"k":"arrow","id":"c","a":"a","b":"b"},)"
        R"({"k":"arrow","id":"d","a":"a","b":"zz"}]})");
    ASSERT_EQ(model.items.size(), 3u);
    // Dropping a dangling connector loses nothing worth keeping, so the body still counts as read
    // whole, unlike one with a bad item.
    EXPECT_TRUE(model.complete);
    EXPECT_EQ(model.arrows().size(), 1u);
    EXPECT_EQ(model.shapes().size(), 2u);
    // Removing b takes connector c with it, which leaves a alone.
    model.remove("b");
    ASSERT_EQ(model.items.size(), 1u);
    EXPECT_EQ(model.items[0].id, "a");
}

// A connector may end on another connector: dropping the one whose end is
// gone leaves the next dangling, and so on down a chain. All go in one read,
// so the body read writes back as it reads again.
TEST(CanvasModel, AChainOfConnectorsOnADroppedConnectorGoesInOneRead)
{
    // The chain is listed from its far end: c3 needs c2, c2 needs c1, and c1 needs an item that is
    // not there. One pass from front to back would find c1 alone, so the dropping has to repeat
    // until nothing changes.
    const CanvasModel model = CanvasModel::decode(
        R"({"items":[{"k":"note","id":"n"},{"k":"arrow","id":"c3","a":"n","b":"c2"},)"
        R"({"k":"arrow","id":"c2","a":"n","b":"c1"},{"k":"arrow","id":"c1","a":"n","b":"gone"},)"
        R"({"k":"arrow","id":"kept","a":"n","b":"n"}]})");
    ASSERT_EQ(model.items.size(), 2u);
    EXPECT_EQ(model.items[1].id, "kept");
    const std::string written = model.encode();
    EXPECT_EQ(CanvasModel::decode(written).encode(), written);
}

// Halves round away from zero: 10.5 gives 11 and -10.5 gives -11. The fields r, base and fs stay
// reals, so 12 is written as 12.0. A false bold is written and a false italic is not. A connector
// loses its x, and its keys follow a fixed order whatever the order read.
TEST(CanvasModel, EncodingIsByteForByte)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {R"({"k":"rect","id":"r","x":10.5,"y":-10.5,"w":100.4,"h":99.5})",
         R"({"id":"r","k":"rect","x":11,"y":-11,"w":100,"h":100,"c":4294959738})"},
        {R"({"k":"note","id":"n","bold":false,"italic":false,"t":"hi","l":true,"r":12,"base":0.5,"fs":15,"align":1,"md":true,"owner":"7","tc":4278190080,"s":4294901760})",
         R"({"id":"n","k":"note","x":0,"y":0,"w":160,"h":120,"c":4294959738,"t":"hi","l":true,"owner":"7","s":4294901760,"r":12.0,"base":0.5,"fs":15.0,"tc":4278190080,"bold":false,"align":1,"md":true})"},
        {R"({"k":"arrow","id":"c","a":"n","b":"n","x":5,"ap":1,"bp":3,"p":[1.5,2.4],"sh":2,"eh":0,"ls":3,"freehand":true})",
         R"({"id":"c","k":"arrow","c":4294959738,"a":"n","b":"n","ap":1,"bp":3,"freehand":true,"p":[2,2],"sh":2,"eh":0,"ls":3})"},
    };
    for (const Case& c : cases) {
        // The leading note gives the connector case an item to end on. It also shows that a plain
        // note is written with its default place, size and colour.
        const std::string body = std::string(R"({"items":[{"k":"note","id":"n"},)") + c.in + R"(],"foreignBy":"creator"})";
        const CanvasModel model = CanvasModel::decode(body);
        ASSERT_EQ(model.items.size(), 2u) << c.in;
        const std::string expected
            = std::string(R"({"v":1,"items":[{"id":"n","k":"note","x":0,"y":0,"w":160,"h":120,"c":4294959738},)")
            + c.out + R"(],"foreignBy":"creator"})";
        EXPECT_EQ(model.encode(), expected);
        // Reading the output back gives the same bytes again.
        EXPECT_EQ(CanvasModel::decode(model.encode()).encode(), expected);
    }
    // Bold set to false survives the reading as a value of its own, which is why it is also
    // written back.
    EXPECT_EQ(readOne(R"({"k":"note","bold":false})").bold, false);
}

TEST(CanvasModel, SlidesMustLieOnTheBoardAndAtMost100AreRead)
{
    // The slide would reach 5990 + 24 = 6014, past the board's edge at 6000, so it is dropped.
    EXPECT_TRUE(CanvasModel::decode(R"({"slides":[{"x":5990,"y":0,"w":24,"h":24}]})").slides.empty());
    std::string slides;
    // One slide more than the limit, so that the last one is left out.
    for (int i = 0; i < 101; ++i)
        slides += std::string(i ? "," : "") + R"({"title":"s","x":10,"y":10,"w":30,"h":40})";
    const CanvasModel model = CanvasModel::decode(R"({"slides":[)" + slides + "]}");
    EXPECT_EQ(model.slides.size(), 100u);
    EXPECT_NE(model.encode().find(R"("slides":[{"title":"s","x":10,"y":10,"w":30,"h":40})"), std::string::npos);
}

// A bad value costs its own item only, and marks the body as not read whole,
// so the board opens it read-only instead of saving the rest over it.
TEST(CanvasModel, ABadItemIsDroppedAloneAndMarksTheBodyIncomplete)
{
    struct Case {
        const char* body;
        std::size_t items;
        bool complete;
    };
    const Case cases[] = {
        {R"({"items":[{"k":"note","id":"a"},{"k":"note","x":"5"},{"k":"rect","id":"b"}]})", 2, false},
        {R"({"items":[{"k":"note","id":"a"},{"k":"circle"}]})", 1, false},
        {R"({"items":[{"k":"note","id":"a"},7,"x"]})", 1, false},
        {R"({"items":[{"k":"note","id":"a","bold":1}]})", 0, false},
        {R"({"items":[{"k":"note","id":"a","c":"red"}]})", 0, false},
        {R"({"items":{"k":"note"}})", 0, false},
        {R"([{"k":"note"}])", 0, false},
        {R"({"items":[{"k":"note")", 0, false},
        {R"({"items":[{"k":"note","id":"a","x":null}]})", 1, true},
    };
    // A wrong type, an unknown kind or an entry that is no object costs that entry, while a broken
    // or misplaced outer structure leaves no items. A null counts as a missing value, so the last
    // case keeps its item and is complete.
    for (const Case& c : cases) {
        const CanvasModel model = CanvasModel::decode(c.body);
        EXPECT_EQ(model.items.size(), c.items) << c.body;
        EXPECT_EQ(model.complete, c.complete) << c.body;
    }
}

TEST(CanvasModel, HostileBodiesAreReadWithinLimits)
{
    // Nesting past the limit is refused while parsing.
    std::string deep = R"({"items":[{"k":"note","t":)";
    // The brackets are never closed. A parser that recursed once per level without a limit could
    // run out of stack here.
    for (int i = 0; i < 100000; ++i)
        deep += '[';
    const CanvasModel nested = CanvasModel::decode(deep);
    EXPECT_TRUE(nested.items.empty());
    EXPECT_FALSE(nested.complete);

    std::string fine = R"({"items":[{"k":"note","id":"a","t":)";
    // 60 levels inside the three of the body itself make 63, which is still accepted. The text is
    // then an array and no string, yet the item is kept.
    for (int i = 0; i < 60; ++i)
        fine += '[';
    for (int i = 0; i < 60; ++i)
        fine += ']';
    EXPECT_EQ(CanvasModel::decode(fine + "}]}").items.size(), 1u);

    // Numbers past 64 bits stay finite and are written back as integers.
    const CanvasItem huge
        = readOne(R"({"k":"rect","x":123456789012345678901234567890,"c":99999999999999999999999,"sh":1e300})");
    EXPECT_GT(huge.x, 1e29);
    EXPECT_EQ(huge.startHead, 2);
    // The value is above the largest signed 64-bit integer, so it is written as that integer and
    // not wrapped or put in exponent form.
    EXPECT_NE(CanvasModel(std::vector<CanvasItem>{huge}).encode().find(R"("x":9223372036854775807)"),
              std::string::npos);
    // A real too large for a double is not finite: that item is dropped.
    EXPECT_TRUE(CanvasModel::decode(R"({"items":[{"k":"rect","x":1e999}]})").items.empty());

    // A million points: only the first 64 are read.
    std::string points = R"({"items":[{"k":"note","id":"n"},{"k":"arrow","a":"n","b":"n","p":[)";
    // The text grows to about 4 million characters, and reserving room first avoids moving it
    // again and again.
    points.reserve(8'000'000);
    for (int i = 0; i < 2'000'000; ++i)
        points += i ? ",3" : "3";
    points += "]}]}";
    const CanvasModel many = CanvasModel::decode(points);
    ASSERT_EQ(many.items.size(), 2u);
    EXPECT_EQ(many.items[1].points.size(), 64u);
}

TEST(CanvasModel, TheBoardClampLetsTheLowerBoundWin)
{
    // The upper bound is 6000 - 7000 = -1000 in the last check, below the lower bound of 0.
    // std::clamp is undefined for such a range, so the order in which the two limits apply is part
    // of the function's contract.
    EXPECT_EQ(canvasClamp(50, 0, 100), 50);
    EXPECT_EQ(canvasClamp(-5, 0, 100), 0);
    EXPECT_EQ(canvasClamp(500, 0, 100), 100);
    // A box wider than the board: the range 0..(6000 - 7000) is empty.
    EXPECT_EQ(canvasClamp(300, 0, kCanvasBoardSize - 7000), 0);
}

}  // namespace
}  // namespace kestu
