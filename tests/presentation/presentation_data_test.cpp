// The deck's JSON: what is read, what is written back byte for byte, what a
// body that cannot be read whole leaves, and the settings' readers.
#include <gtest/gtest.h>

#include <string>

#include "app/canvas/presentation_data.h"

namespace kestu {
namespace {

// Feeds JSON texts to PresentationData::decode and checks the slides and extra keys it holds, its
// complete flag and the exact text encode() gives back. The flag is false where the body or its
// slide list cannot be read, a node of a known kind is malformed or a cap is passed; it stays true
// where a value is merely ignored or defaulted. deckOfSlides builds the long bodies for the slide
// cap, and its exact text matters there, as it is compared with encode() and cut at a fixed
// offset.
std::string deckOfSlides(int count, const std::string& slide = R"({"nodes":[]})")
{
    std::string body = R"({"v":1,"slides":[)";
    // The comma goes before each slide but the first, so a count of 0 still gives a valid empty
    // list.
    for (int i = 0; i < count; ++i)
        body += (i ? "," : "") + slide;
    return body + "]}";
}

// One row of the table. encoded is the exact text expected, not merely equal JSON, so key order
// and left-out defaults count. complete is checked apart from it, because a refused body and an
// empty one both encode as the empty deck.
struct RoundTrip {
    const char* name;
    std::string body;
    std::string encoded;
    bool complete;
};

TEST(PresentationData, BodiesReadAndWrittenBack)
{
    // The rows fix the written order: v first, as 1 even when 7 was read, then the other top-level
    // keys as they came, then slides. Inside a slide an empty title or default background is left
    // out, while nodes is written even when empty.
    const RoundTrip cases[] = {
        {"empty text is a new deck", "", R"({"v":1,"slides":[]})", true},
        {"a JSON array", "[1,2]", R"({"v":1,"slides":[]})", false},
        {"not JSON", "{slides", R"({"v":1,"slides":[]})", false},
        {"extra keys keep their order between v and slides", R"({"v":1,"presentBy":"all","x":5,"slides":[]})",
         R"({"v":1,"presentBy":"all","x":5,"slides":[]})", true},
        {"keys after slides move before it", R"({"slides":[],"z":{"a":[1,2.5]},"v":7})",
         R"({"v":1,"z":{"a":[1,2.5]},"slides":[]})", true},
        {"a real background is absent", R"({"slides":[{"background":1.5}]})", R"({"v":1,"slides":[{"nodes":[]}]})",
         true},
        {"a text background is absent", R"({"slides":[{"background":"4294967295"}]})",
         R"({"v":1,"slides":[{"nodes":[]}]})", true},
        {"a full 32-bit background stays", R"({"slides":[{"background":4294967295}]})",
         R"({"v":1,"slides":[{"background":4294967295,"nodes":[]}]})", true},
        {"the default background is not written", R"({"slides":[{"background":4279704098}]})",
         R"({"v":1,"slides":[{"nodes":[]}]})", true},
        {"a numeric title is empty", R"({"slides":[{"title":5,"nodes":[]}]})", R"({"v":1,"slides":[{"nodes":[]}]})",
         true},
        {"slides that are not objects are skipped", R"({"slides":[1,"a",{"title":"A"}]})",
         R"({"v":1,"slides":[{"title":"A","nodes":[]}]})", true},
        {"nodes that are not a list give none", R"({"slides":[{"nodes":{"k":"rect"}}]})",
         R"({"v":1,"slides":[{"nodes":[]}]})", true},
        {"slides that are not a list", R"({"a":1,"slides":{}})", R"({"v":1,"a":1,"slides":[]})", false},
        {"a node of an unknown kind is dropped, its siblings stay",
         R"({"slides":[{"nodes":[{"id":"a","k":"circle"},{"id":"b","k":"rect","x":1,"y":2,"w":30,"h":40,"c":1}]}]})",
         R"({"v":1,"slides":[{"nodes":[{"id":"b","k":"rect","x":1,"y":2,"w":30,"h":40,"c":1}]}]})", true},
    };
    for (const RoundTrip& test : cases) {
        // Puts the row's name into a failure message, since the expectations below are shared by
        // the whole table.
        SCOPED_TRACE(test.name);
        const PresentationData deck = PresentationData::decode(test.body);
        EXPECT_EQ(deck.encode(), test.encoded);
        EXPECT_EQ(deck.complete, test.complete);
    }
}

TEST(PresentationData, ABadNodeIsSkippedAloneAndTheDeckIsNotWhole)
{
    // Node b has a known kind but a textual x, and that costs the deck its complete flag. The
    // circle in the table above is dropped as well, yet leaves the flag true.
    const std::string body = R"({"v":1,"slides":[{"title":"A","nodes":[{"id":"a","k":"rect","x":1,"y":1,"w":30,"h":30,"c":1}]},)"
                             R"({"title":"B","nodes":[{"id":"b","k":"text","x":"5"},{"id":"c","k":"note","x":2,"y":3,"w":30,"h":30,"c":2}]},)"
                             R"({"title":"C","nodes":[]}]})";
    const PresentationData deck = PresentationData::decode(body);
    EXPECT_FALSE(deck.complete);
    // Fatal on a mismatch, because slides 0 to 2 are indexed below.
    ASSERT_EQ(deck.slides.size(), 3u);
    EXPECT_EQ(deck.slides[0].nodes.size(), 1u);
    ASSERT_EQ(deck.slides[1].nodes.size(), 1u);
    EXPECT_EQ(deck.slides[1].nodes[0].id, "c");
    EXPECT_EQ(deck.slides[2].title, "C");
}

TEST(PresentationData, AtMostAHundredSlides)
{
    const PresentationData hundred = PresentationData::decode(deckOfSlides(100));
    EXPECT_EQ(hundred.slides.size(), 100u);
    EXPECT_TRUE(hundred.complete);
    EXPECT_EQ(hundred.encode(), deckOfSlides(100));

    // Elements that are not objects do not count toward the hundred.
    std::string padded = R"({"v":1,"slides":[1,"x",)" + deckOfSlides(100).substr(17);
    // The opening up to the list's bracket is 17 characters long, so substr(17) starts at the
    // first slide. The list then has 102 elements, of which 100 are objects; counting elements
    // would lose two slides.
    const PresentationData withJunk = PresentationData::decode(padded);
    EXPECT_EQ(withJunk.slides.size(), 100u);
    EXPECT_TRUE(withJunk.complete);

    // 101 is the first count past the cap and 150 lies well beyond it.
    for (int count : {101, 150}) {
        const PresentationData cut = PresentationData::decode(deckOfSlides(count, R"({"title":"s","nodes":[]})"));
        EXPECT_EQ(cut.slides.size(), 100u) << count;
        EXPECT_FALSE(cut.complete) << count;
    }
}

TEST(PresentationData, NestingDeeperThanTheCapIsRefused)
{
    // Puts the arrays under a key with no meaning of its own, so when accepted they land in extra
    // and slide reading plays no part.
    const auto nested = [](int depth) {
        return R"({"slides":[],"deep":)" + std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']') + "}";
    };
    // The top object is one level: 63 arrays inside it make 64.
    const PresentationData fits = PresentationData::decode(nested(63));
    EXPECT_TRUE(fits.complete);
    EXPECT_TRUE(fits.extra.contains("deep"));
    // 64 arrays and the object make 65 levels. The whole body is refused, not just the deep key.
    const PresentationData deep = PresentationData::decode(nested(64));
    EXPECT_FALSE(deep.complete);
    EXPECT_TRUE(deep.extra.empty());
    EXPECT_TRUE(deep.slides.empty());
}

TEST(PresentationData, OlderWhiteboardBodiesBecomeSlides)
{
    // In this older form the items lie on one board and a slide is a frame over it, here 1920 by
    // 1080 from the origin. Items r and q fall inside the frame, t at 5000,5000 falls outside, and
    // each arrow names its two ends by id.
    const std::string body =
        R"({"v":1,"items":[{"id":"r","k":"rect","x":100,"y":100,"w":200,"h":100,"c":1},)"
        R"({"id":"t","k":"text","x":5000,"y":5000,"w":100,"h":50,"c":1},)"
        R"({"id":"q","k":"note","x":400,"y":300,"w":100,"h":100,"c":1},)"
        R"({"id":"in","k":"arrow","a":"r","b":"q","c":1},)"
        R"({"id":"out","k":"arrow","a":"r","b":"t","c":1}],)"
        R"("foreignBy":"creator","slides":[{"title":"A","x":0,"y":0,"w":1920,"h":1080}]})";
    const PresentationData deck = PresentationData::decode(body);
    EXPECT_TRUE(deck.complete);
    ASSERT_EQ(deck.slides.size(), 1u);
    EXPECT_EQ(deck.slides[0].title, "A");
    ASSERT_EQ(deck.slides[0].nodes.size(), 3u);
    const CanvasItem& rect = deck.slides[0].nodes[0];
    EXPECT_EQ(rect.id, "r");
    // Places and sizes shrink by the same half: x 100 becomes 50 and w 200 becomes 100.
    EXPECT_DOUBLE_EQ(rect.x, 50);
    EXPECT_DOUBLE_EQ(rect.y, 50);
    EXPECT_DOUBLE_EQ(rect.w, 100);
    EXPECT_DOUBLE_EQ(rect.h, 50);
    EXPECT_EQ(rect.fontSize, 8.0);  // 15 * 0.5, raised to the smallest size
    EXPECT_EQ(deck.slides[0].nodes[1].id, "q");
    EXPECT_EQ(deck.slides[0].nodes[2].id, "in");  // the connector to the outsider is gone
    // The arrow has no place or size of its own, so the conversion must leave it equal to the same
    // JSON read directly.
    EXPECT_EQ(deck.slides[0].nodes[2].toJson(), CanvasItem::fromJson(nlohmann::ordered_json::parse(
                                                    R"({"id":"in","k":"arrow","a":"r","b":"q","c":1})"))->toJson());
    // items is used up by the conversion; kept as an extra key, it would be written back beside
    // the new slides.
    EXPECT_EQ(deck.extra.dump(), R"({"foreignBy":"creator"})");
    EXPECT_EQ(deck.encode().substr(0, 31), R"({"v":1,"foreignBy":"creator","s)");
}

TEST(PresentationData, SettingsReaders)
{
    const PresentationData plain = PresentationData::decode(R"({"slides":[]})");
    EXPECT_EQ(plain.presentBy(), "creator");
    EXPECT_TRUE(plain.presenters().empty());
    EXPECT_EQ(plain._invite(), nlohmann::ordered_json::object());
    EXPECT_EQ(plain.starts(), 0);
    EXPECT_FALSE(plain.calendar());
    EXPECT_EQ(plain.transition(), "none");
    EXPECT_EQ(plain.autoSeconds(), 0);

    const PresentationData set = PresentationData::decode(
        R"({"presentBy":"roles:12,15","presenters":[5,"6",7.0,8,-3],"invite":{"roles":[1,2.5],"users":[9],"all":true},)"
        R"("starts":1700000000,"calendar":true,"transition":"fade","auto":500,"slides":[]})");
    EXPECT_EQ(set.presentBy(), "roles:12,15");
    // The string, the real 7.0 and the negative number are passed over one by one, without
    // spoiling the rest of the list.
    EXPECT_EQ(set.presenters(), (std::set<std::uint64_t>{5, 8}));
    EXPECT_EQ(set.inviteRoles(), (std::set<std::uint64_t>{1}));
    EXPECT_EQ(set.inviteUsers(), (std::set<std::uint64_t>{9}));
    EXPECT_TRUE(set.inviteAll());
    EXPECT_EQ(set.starts(), 1700000000);
    EXPECT_TRUE(set.calendar());
    EXPECT_EQ(set.transition(), "fade");
    // The value is held within bounds: 500 reads as 120 here, and -4 reads as 0 further down.
    EXPECT_EQ(set.autoSeconds(), 120);

    // The keys are present but have a wrong type or an unusable value. The readers fall back to
    // the defaults without converting, so a calendar of 1 is not true.
    const PresentationData odd = PresentationData::decode(
        R"({"presentBy":3,"invite":[1],"starts":"soon","calendar":1,"transition":"spin","auto":-4,"slides":[]})");
    EXPECT_EQ(odd.presentBy(), "creator");
    EXPECT_TRUE(odd.inviteRoles().empty());
    EXPECT_FALSE(odd.inviteAll());
    EXPECT_EQ(odd.starts(), 0);
    EXPECT_FALSE(odd.calendar());
    EXPECT_EQ(odd.transition(), "none");
    EXPECT_EQ(odd.autoSeconds(), 0);
    // The settings are written back exactly as read.
    EXPECT_EQ(odd.encode(),
              R"({"v":1,"presentBy":3,"invite":[1],"starts":"soon","calendar":1,"transition":"spin","auto":-4,"slides":[]})");
}

}  // namespace
}  // namespace kestu
