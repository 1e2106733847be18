/*
 * Checks the arithmetic and the stored form of a montage on plain values, without media files or
 * ffmpeg. A clip is a window of a source; its curve cuts that window into segments, each with its
 * own speed, and the played lengths of the segments add up to the clip's length. A project adds
 * its clips together and subtracts the overlap of each join that is not a cut. The remaining tests
 * cover edits to the clip list, the choice of frame size and the strict reading of saved projects.
 */
#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>

#include "app/studio/montage/montage_model.h"

namespace kestu::tests {
namespace {

using json = nlohmann::ordered_json;

// Clips share one file name unless a test needs to tell them apart. The transition belongs to the
// join between a clip and the one before it.
Clip window(std::int64_t in, std::int64_t out, SpeedCurve curve = SpeedCurve::normal,
            Transition transition = Transition::cut, const char* file = "/m/a.mp4")
{
    Clip clip = Clip::forFile(QString::fromLatin1(file), 10'000, true);
    clip.in = in;
    clip.out = out;
    clip.curve = curve;
    clip.transition = transition;
    return clip;
}

TEST(MontageModel, CurvesCutTheWindowIntoSegmentsAndLengths)
{
    const Clip ramp = window(0, 1000, SpeedCurve::rampUp);
    // Segments meet without gaps: the end of one is the start of the next, in source milliseconds.
    EXPECT_EQ(ramp.segments(), (std::vector<Segment>{{0, 250, 0.6}, {250, 500, 1.0}, {500, 750, 1.6}, {750, 1000, 2.4}}));
    std::vector<std::int64_t> lengths;
    for (const Segment& s : ramp.segments())
        lengths.push_back(s.lengthMs());
    // Each piece is rounded on its own: 250 / 0.6 = 416.67 gives 417 and 250 / 1.6 = 156.25 gives
    // 156. The clip's length is the sum of these rounded values, 927 for a ramp in either
    // direction.
    EXPECT_EQ(lengths, (std::vector<std::int64_t>{417, 250, 156, 104}));
    const std::pair<SpeedCurve, std::int64_t> cases[] = {
        {SpeedCurve::rampUp, 927}, {SpeedCurve::rampDown, 927}, {SpeedCurve::pulse, 1450},
        {SpeedCurve::slow, 2000},  {SpeedCurve::fast, 500},     {SpeedCurve::normal, 1000},
    };
    for (const auto& [curve, length] : cases)
        EXPECT_EQ(window(0, 1000, curve).lengthMs(), length) << speedCurveName(curve).toStdString();
    // Segment ends round half away from zero: 1001 × 0.25 = 250.25, × 0.3 = 300.3, 1001 × 0.75 = 750.75.
    EXPECT_EQ(window(0, 1001, SpeedCurve::rampUp).segments()[2], (Segment{501, 751, 1.6}));
    // In a window of 2 ms the first quarter ends at 1.5, which goes up to 2.
    EXPECT_EQ(window(1, 3, SpeedCurve::rampUp).segments()[0], (Segment{1, 2, 0.6}));
}

TEST(MontageModel, JoinsOtherThanCutsOverlap400Ms)
{
    MontageProject project({window(0, 1000), window(0, 1000, SpeedCurve::normal, Transition::fade)});
    // 1000 + 1000 - 400: during the overlap both clips play at once, so it counts once.
    EXPECT_EQ(project.lengthMs(), 1600);
    project.clips[1].transition = Transition::cut;
    EXPECT_EQ(project.lengthMs(), 2000);
    // The first clip has nothing before it, so its fade takes nothing off the length.
    project.clips[0].transition = Transition::fade;
    EXPECT_EQ(project.lengthMs(), 2000);
    EXPECT_EQ(MontageProject().lengthMs(), 0);
}

TEST(MontageModel, AJoinNeverOverlapsMoreThanEitherSideLasts)
{
    // rampDown plays its first quarter at 2.4: 750 ms of a 3 s window last 313 ms.
    struct Case {
        const char* name;
        std::vector<Clip> clips;
        std::int64_t length;
    };
    // The overlap is limited by what has been built so far on one side and by the incoming clip's
    // first segment on the other. In the first row that segment lasts 313 ms, so 313 is taken off.
    // In the second, 600 ms at double speed leave only 300 ms to overlap, and the result is 1000.
    // The third reaches the usual 400.
    const std::vector<Case> cases{
        {"a short first piece", {window(0, 1000), window(0, 3000, SpeedCurve::rampDown, Transition::fade)},
         1000 + 313 + 469 + 750 + 1250 - 313},
        {"a short montage so far", {window(0, 600, SpeedCurve::fast), window(0, 1000, SpeedCurve::normal,
                                                                               Transition::wipe)},
         300 + 1000 - 300},
        {"long enough on both sides", {window(0, 1000), window(0, 1000, SpeedCurve::normal, Transition::fade)}, 1600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MontageProject(c.clips).lengthMs(), c.length);
    }
    // The first argument is the montage so far, the second the incoming first piece; the result is
    // the smallest of the two and 400, and 0 means a plain cut.
    EXPECT_EQ(montageJoinOverlapMs(5000, 313), 313);
    EXPECT_EQ(montageJoinOverlapMs(250, 900), 250);
    EXPECT_EQ(montageJoinOverlapMs(5000, 900), 400);
    EXPECT_EQ(montageJoinOverlapMs(5000, 0), 0);
}

TEST(MontageModel, SplitsKeep300MsOnEachSide)
{
    Clip clip = window(1000, 2000, SpeedCurve::pulse, Transition::zoom);
    clip.filter = ClipFilter::mono;
    clip.volume = 0.5;
    const Clip before = clip;
    // The position is a source time inside the window, not played time. 1299 would leave 299 ms on
    // the left and 1701 would leave 299 on the right, so both are refused.
    EXPECT_FALSE(clip.splitAt(1299).has_value());
    EXPECT_FALSE(clip.splitAt(1701).has_value());
    // A refused split must leave the clip as it was.
    EXPECT_EQ(clip.out, before.out);
    // 1300 leaves exactly 300 ms on the left, which is enough. The clip itself becomes the left
    // part and the right part is returned.
    const std::optional<Clip> second = clip.splitAt(1300);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(clip.in, 1000);
    EXPECT_EQ(clip.out, 1300);
    EXPECT_EQ(clip.transition, Transition::zoom);
    EXPECT_EQ(second->in, 1300);
    EXPECT_EQ(second->out, 2000);
    // The two halves continue the same shot, so the new join is a cut; the zoom stays on the left
    // part, where the original clip began.
    EXPECT_EQ(second->transition, Transition::cut);
    EXPECT_EQ(second->curve, SpeedCurve::pulse);
    EXPECT_EQ(second->filter, ClipFilter::mono);
    EXPECT_EQ(second->volume, 0.5);
    EXPECT_EQ(second->file, clip.file);
}

TEST(MontageModel, RemoveAndMoveLeaveTheFirstClipACut)
{
    // Writes the clips in order with their transitions, such as "A:cut B:fade C:zoom", so one
    // string shows both the order and the joins.
    const auto names = [](const MontageProject& p) {
        QStringList out;
        for (const Clip& c : p.clips)
            out << c.file + u':' + transitionName(c.transition);
        return out.join(u' ');
    };
    const auto abc = [] {
        return std::vector<Clip>{window(0, 1000, SpeedCurve::normal, Transition::cut, "A"),
                                 window(0, 1000, SpeedCurve::normal, Transition::fade, "B"),
                                 window(0, 1000, SpeedCurve::normal, Transition::zoom, "C")};
    };
    struct Case {
        const char* name;
        std::function<bool(MontageProject&)> change;
        bool done;
        const char* after;
    };
    // Whichever clip comes first must be a cut, as it has nothing to blend with: removing A turns
    // B's fade into a cut, and moving C to the front does the same to its zoom. Removing B also
    // makes C a cut. Indexes outside the list, including -1, return false and change nothing.
    const std::vector<Case> cases{
        {"remove the first", [](MontageProject& p) { return p.remove(0); }, true, "B:cut C:zoom"},
        {"remove the middle", [](MontageProject& p) { return p.remove(1); }, true, "A:cut C:cut"},
        {"remove the last", [](MontageProject& p) { return p.remove(2); }, true, "A:cut B:fade"},
        {"remove past the end", [](MontageProject& p) { return p.remove(3); }, false, "A:cut B:fade C:zoom"},
        {"remove before the start", [](MontageProject& p) { return p.remove(-1); }, false, "A:cut B:fade C:zoom"},
        {"move the last first", [](MontageProject& p) { return p.move(2, 0); }, true, "C:cut A:cut B:fade"},
        {"move the first last", [](MontageProject& p) { return p.move(0, 2); }, true, "B:cut C:zoom A:cut"},
        {"move out of range", [](MontageProject& p) { return p.move(0, 3); }, false, "A:cut B:fade C:zoom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MontageProject project(abc());
        // The spy has to be attached before the change. An edit that is done signals exactly once,
        // and a refused one stays silent, so listeners are not told of changes that did not
        // happen.
        QSignalSpy changed(&project, &MontageProject::changed);
        EXPECT_EQ(c.change(project), c.done);
        EXPECT_EQ(changed.count(), c.done ? 1 : 0);
        EXPECT_EQ(names(project), QString::fromLatin1(c.after));
    }
}

TEST(MontageModel, TheFrameFitsThePictureNeverEnlarged)
{
    struct Case {
        int w;
        int h;
        int width;
        int height;
    };
    // The longer side may reach 1280 and the shorter 720, whichever way the picture lies, and the
    // tighter limit sets the scale: 1000 × 1000 becomes 720 × 720. Sides are brought down to even
    // numbers, so 641 × 481 gives 640 × 480. A side of zero or less leaves the default 720 × 1280,
    // and a small picture keeps its size.
    const Case cases[] = {{1920, 1080, 1280, 720}, {1080, 1920, 720, 1280}, {1000, 1000, 720, 720},
                          {641, 481, 640, 480},    {3, 3, 2, 2},            {0, 1080, 720, 1280},
                          {1080, -1, 720, 1280},   {480, 640, 480, 640}};
    for (const Case& c : cases) {
        MontageProject project;
        project.fitFrameTo(c.w, c.h);
        EXPECT_EQ(project.width, c.width) << c.w << "x" << c.h;
        EXPECT_EQ(project.height, c.height) << c.w << "x" << c.h;
    }
}

TEST(MontageModel, TheStoredFormIsStrictAndRoundTripsByteForByte)
{
    MontageProject project({window(1000, 4000), window(0, 2000, SpeedCurve::slow, Transition::fade, "/m/b.mp4")});
    project.clips[1].hasAudio = false;
    project.clips[1].filter = ClipFilter::mono;
    project.sound = QStringLiteral("/m/song.m4a");
    const json stored = project.snapshot();
    // The exact text pins the key order and the number forms: times and sizes are written as
    // integers, volumes as reals, so 1 appears as 1.0.
    EXPECT_EQ(stored.dump(),
              R"({"clips":[{"file":"/m/a.mp4","duration":10000,"hasAudio":true,"in":1000,"out":4000,"curve":"normal",)"
              R"("transition":"cut","filter":"none","volume":1.0},{"file":"/m/b.mp4","duration":10000,"hasAudio":false,)"
              R"("in":0,"out":2000,"curve":"slow","transition":"fade","filter":"mono","volume":1.0}],)"
              R"("sound":"/m/song.m4a","soundVolume":0.8,"width":720,"height":1280})");
    const auto back = MontageProject::restore(json::parse(stored.dump()));
    EXPECT_EQ(back->snapshot().dump(), stored.dump());

    struct Case {
        const char* name;
        std::function<void(json&)> tamper;
        bool reads;
    };
    // Only the sound and the volumes are lenient: a sound of the wrong type or a missing one reads
    // as no sound, and a volume may be an integer. Elsewhere a wrong type, an unknown name or a
    // missing key makes the whole project unreadable. Times and sizes must be integers, so 720.0
    // is refused although its value is whole.
    const std::vector<Case> cases{
        {"a sound of 5", [](json& j) { j["sound"] = 5; }, true},
        {"no sound key", [](json& j) { j.erase("sound"); }, true},
        {"an integer volume", [](json& j) { j["clips"][0]["volume"] = 1; }, true},
        {"an integer sound volume", [](json& j) { j["soundVolume"] = 1; }, true},
        {"the curve fastest", [](json& j) { j["clips"][0]["curve"] = "fastest"; }, false},
        {"a width of 720.0", [](json& j) { j["width"] = 720.0; }, false},
        {"a real in", [](json& j) { j["clips"][1]["in"] = 0.0; }, false},
        {"a missing out", [](json& j) { j["clips"][0].erase("out"); }, false},
        {"hasAudio as a number", [](json& j) { j["clips"][0]["hasAudio"] = 1; }, false},
        {"an unknown transition", [](json& j) { j["clips"][1]["transition"] = "spin"; }, false},
        {"an unknown look", [](json& j) { j["clips"][1]["filter"] = "sepia"; }, false},
        {"a clip that is no object", [](json& j) { j["clips"][0] = "a"; }, false},
        {"clips as an object", [](json& j) { j["clips"] = json::object(); }, false},
        {"no height", [](json& j) { j.erase("height"); }, false},
        {"a file as a number", [](json& j) { j["clips"][0]["file"] = 3; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils a fresh copy, so one case's damage does not carry over to the next.
        json tampered = stored;
        c.tamper(tampered);
        if (c.reads)
            EXPECT_NO_THROW(MontageProject::restore(tampered));
        else
            EXPECT_THROW(MontageProject::restore(tampered), MontageUnreadable);
    }
    json noSound = stored;
    noSound["sound"] = 5;
    // Reading without an error is not enough here: the number must not be turned into a file name,
    // so the sound has to be empty.
    EXPECT_FALSE(MontageProject::restore(noSound)->sound.has_value());
}

}  // namespace
}  // namespace kestu::tests
