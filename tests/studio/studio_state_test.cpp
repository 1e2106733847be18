// state.json as the studio writes and reads it: the key order, places as
// text inside the text, exact numbers in the nested objects, unsigned target
// ids, and a restore that stops at the first value of a wrong type.
#include <gtest/gtest.h>

#include "app/studio/studio_draft.h"
#include "app/studio/studio_state.h"

namespace kestu::tests {
namespace {

using Json = nlohmann::ordered_json;

// Sets just the name and the coordinates, so a place's text form holds three keys: "1" for the
// latitude, "2" for the longitude and "3" for the name.
PostPlace placeNamed(const char* name, double latitude, double longitude)
{
    PostPlace place;
    place.set_name(name);
    place.set_latitude(latitude);
    place.set_longitude(longitude);
    return place;
}

// The shared sample behind the write, read-back, wrong-value and older-file tests. Several of them
// spell out its values, so a change here must be carried into the expected strings below.
StudioState fullState()
{
    StudioState state;
    state.mode = StudioMode::post;
    state.postText = QStringLiteral("Trail day");
    state.postFiles = {QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.mp4")};
    state.audio = {QStringLiteral("/p/song.m4a")};
    state.documents = {QStringLiteral("/p/map.pdf")};
    state.layout = QStringLiteral("mosaic");
    state.mosaic = 2;
    state.caption = QStringLiteral("caption");
    // 1.0 must not turn into 1, and the null must stay a key with no value instead of being
    // dropped.
    state.storyEdits = Json::parse(R"({"scale":1.0,"x":0.25,"gif":null})");
    // This id is 2^64 - 1, the largest unsigned 64-bit number. It would not fit a signed integer
    // and a double would round it.
    state.montage = Json::parse(R"({"clips":[{"id":18446744073709551615,"speed":1.0}]})");
    state.rememberPlace(StudioMode::story, placeNamed("Lake", 1.5, 2.5));
    state.rememberPlace(StudioMode::post, placeNamed("Hill", 10.0, -3.25));
    // No value here records that the place was removed. That differs from a mode nobody has set a
    // place for: the removal is written as null and gives an entry without a place when read.
    state.rememberPlace(StudioMode::rec, std::nullopt);
    state.recAudio = {QStringLiteral("/p/voice.m4a")};
    // 2^63 + 1 is past the signed 64-bit range and is odd, so a double cannot hold it either. An
    // id that went through one of those types would come back changed.
    state.target = PostTarget{QStringLiteral("channel"), (std::uint64_t(1) << 63) + 1, QStringLiteral("News"),
                              QString()};
    return state;
}

TEST(StudioStateFormat, WritesTheKeysInTheirOrderWithPlacesAsText)
{
    const auto json = studioSnapshot(fullState());
    ASSERT_TRUE(json);
    std::vector<std::string> keys;
    // ordered_json iterates in insertion order, so this collects the keys in the order in which
    // the snapshot wrote them. A sorted container would hide a change of order.
    for (auto it = json->begin(); it != json->end(); ++it)
        keys.push_back(it.key());
    const std::vector<std::string> expected{
        "mode",     "postText",     "postFiles", "audio",      "documents",    "layout",   "mosaic",
        "story",    "video",        "caption",   "textCard",   "cardColor",    "storyEdits", "article",
        "articleLight", "places",   "recCut",    "recCaption", "recReelsOnly", "recAudio", "recDocuments",
        "montage",  "editId",       "retained",  "target"};
    EXPECT_EQ(keys, expected);
    // fullState() sets no card colour, so this is the state's initial one. As an unsigned number
    // 0xFF3A2E6F is 4282003055; a signed 32-bit value would come out negative.
    EXPECT_EQ((*json)["cardColor"], 4282003055u);
    // Each place is a string that itself contains JSON, hence the escaped quotes. 10.0 keeps its
    // fraction inside that text, and the removed rec place is a bare null, not the text "null".
    EXPECT_EQ((*json)["places"].dump(),
              R"({"story":"{\"1\":1.5,\"2\":2.5,\"3\":\"Lake\"}","post":"{\"1\":10.0,\"2\":-3.25,\"3\":\"Hill\"}","rec":null})");
    // The id is written as text, which keeps all its digits whatever number type a reader uses.
    EXPECT_EQ((*json)["target"]["id"], "9223372036854775809");
    // Nested objects keep their numbers exactly.
    EXPECT_EQ((*json)["storyEdits"].dump(), R"({"scale":1.0,"x":0.25,"gif":null})");
    EXPECT_EQ((*json)["montage"].dump(), R"({"clips":[{"id":18446744073709551615,"speed":1.0}]})");
}

TEST(StudioStateFormat, ReadsBackWhatItWrote)
{
    const StudioState written = fullState();
    const auto json = studioSnapshot(written);
    ASSERT_TRUE(json);
    // As on disk: the marked files become plain paths.
    const Json onDisk = Json::parse(json->dump());
    // A fresh state, so that the lists, texts and nested objects compared below can only have come
    // from the JSON.
    StudioState read;
    restoreStudioState(onDisk, read);
    EXPECT_EQ(read.mode, StudioMode::post);
    EXPECT_EQ(read.postFiles, written.postFiles);
    EXPECT_EQ(read.audio, written.audio);
    EXPECT_EQ(read.documents, written.documents);
    EXPECT_EQ(read.layout, QStringLiteral("mosaic"));
    EXPECT_EQ(read.mosaic, 2);
    EXPECT_EQ(read.cardColor, 0xFF3A2E6Fu);
    // The dumps are compared, not the values, because the library treats 1 and 1.0 as equal and a
    // lost fraction would go unnoticed.
    EXPECT_EQ(read.storyEdits.dump(), written.storyEdits.dump());
    EXPECT_EQ(read.montage.dump(), written.montage.dump());
    EXPECT_EQ(read.recAudio, written.recAudio);
    ASSERT_TRUE(read.target);
    EXPECT_EQ(read.target->id, (std::uint64_t(1) << 63) + 1);
    EXPECT_EQ(read.target->label, QStringLiteral("News"));
    // The story's place is not read back; a removed place stays removed.
    EXPECT_EQ(read.placeEntry(StudioMode::story), nullptr);
    ASSERT_NE(read.placeEntry(StudioMode::post), nullptr);
    EXPECT_EQ(read.placeEntry(StudioMode::post)->place->name(), "Hill");
    // The entry exists but holds no place. Were the null skipped on reading, this would be
    // nullptr, as it is for the story.
    ASSERT_NE(read.placeEntry(StudioMode::rec), nullptr);
    EXPECT_FALSE(read.placeEntry(StudioMode::rec)->place);
}

// Blank text, an article of blank text and a place remembered for the post add up to nothing worth
// saving. A place remembered for the story is content, as the second row below shows.
TEST(StudioStateFormat, NothingToKeepIsNoSnapshotAndTheSavedModeHasContent)
{
    StudioState empty;
    empty.postText = QStringLiteral("   ");
    empty.article = Json::parse(R"([{"type":"text","value":"  "}])");
    empty.rememberPlace(StudioMode::post, placeNamed("Hill", 1, 2));
    EXPECT_FALSE(studioSnapshot(empty));

    // In each row the content belongs to another mode than the current one. With the story open
    // and only an article filled, for example, the snapshot must say "article", so that the saved
    // mode is one that has something in it.
    struct Case {
        StudioMode current;
        const char* filled;
        const char* saved;
    };
    const Case cases[] = {
        {StudioMode::story, "article", "article"},
        {StudioMode::rec, "story", "story"},
        {StudioMode::article, "post", "post"},
        {StudioMode::post, "rec", "rec"},
    };
    // The state is new in each round, so exactly one part is filled. An article block of type
    // "existing" and a single retained id are each enough to count as content.
    for (const Case& c : cases) {
        StudioState state;
        state.mode = c.current;
        const std::string filled = c.filled;
        if (filled == "article")
            state.article = Json::parse(R"([{"type":"existing","value":"5"}])");
        else if (filled == "story")
            state.rememberPlace(StudioMode::story, placeNamed("Lake", 1, 2));
        else if (filled == "post")
            state.retained = {5};
        else
            state.recCut = QStringLiteral("/v/cut.mp4");
        const auto json = studioSnapshot(state);
        ASSERT_TRUE(json) << c.filled;
        EXPECT_EQ((*json)["mode"], c.saved);
    }
}

// The restore fills the state key by key, and what it set before a wrong value stays. The post
// text and the mosaic serve as markers: "Trail day" and 2 mean that the restore got past them, an
// empty text and 0 that it stopped earlier. The rows therefore also fix the reading order, with
// mode, postFiles and places before postText, then mosaic, then cardColor and target.
TEST(StudioStateFormat, AWrongValueStopsTheRestoreAtItsKey)
{
    const Json base = Json::parse(studioSnapshot(fullState())->dump());
    struct Case {
        const char* key;
        Json value;
        // True when the restore must throw. A wrong value does not always do so: a places or
        // montage value that is no object is passed over and the rest is still read.
        bool failed;
        // What the state shows afterwards.
        QString postText;
        std::int64_t mosaic;
    };
    // For the target, an id given as a number fails, and so does a text outside the unsigned
    // 64-bit range: "-4" is below it and "18446744073709551616" is 2^64, one above the largest
    // value.
    const Case cases[] = {
        {"mode", "montage", true, QString(), 0},
        {"postFiles", Json::parse(R"(["/a.jpg", 5])"), true, QString(), 0},
        {"postText", 7, true, QString(), 0},
        {"mosaic", 1.5, true, QStringLiteral("Trail day"), 0},
        {"places", Json::parse(R"({"post":"not json"})"), true, QString(), 0},
        {"places", "not an object", false, QStringLiteral("Trail day"), 2},
        {"cardColor", "blue", true, QStringLiteral("Trail day"), 2},
        {"target", Json::parse(R"({"kind":"channel","id":12,"label":"x"})"), true, QStringLiteral("Trail day"), 2},
        {"target", Json::parse(R"({"kind":"channel","id":"-4","label":"x"})"), true, QStringLiteral("Trail day"), 2},
        {"target", Json::parse(R"({"kind":"channel","id":"18446744073709551616","label":"x"})"), true,
         QStringLiteral("Trail day"), 2},
        {"montage", "none", false, QStringLiteral("Trail day"), 2},
    };
    for (const Case& c : cases) {
        // A copy per row, so that one wrong value does not carry over into the next.
        Json json = base;
        json[c.key] = c.value;
        StudioState state;
        bool failed = false;
        try {
            // The one exception type caught below is the only accepted way to stop. Any other,
            // such as a parse error from the text of a place, would leave the loop and fail the
            // test.
            restoreStudioState(json, state);
        } catch (const StudioStateUnreadable&) {
            failed = true;
        }
        EXPECT_EQ(failed, c.failed) << c.key << " " << c.value.dump();
        EXPECT_EQ(state.postText, c.postText) << c.key;
        EXPECT_EQ(state.mosaic, c.mosaic) << c.key;
    }
}

TEST(StudioStateFormat, OlderFilesWithoutRecExtrasOrSectionStillRead)
{
    // The sample holds a recAudio file, so the empty list checked below must follow from the
    // missing key.
    Json json = Json::parse(studioSnapshot(fullState())->dump());
    json.erase("recAudio");
    json.erase("recDocuments");
    // A null section reads like an absent one and leaves the empty string, without stopping the
    // restore.
    json["target"]["section"] = nullptr;
    StudioState state;
    restoreStudioState(json, state);
    EXPECT_TRUE(state.recAudio.isEmpty());
    EXPECT_TRUE(state.recDocuments.isEmpty());
    ASSERT_TRUE(state.target);
    EXPECT_EQ(state.target->section, QString());
}

}  // namespace
}  // namespace kestu::tests
