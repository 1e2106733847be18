/*
 * Drives the montage editor through its page object and compares the shared project, the fake
 * player's recorded seeks and speeds, and the changes the page reports. The fixture puts fakes
 * behind the process-wide hooks for players, pickers and media commands, so that probing, loading
 * and rendering follow a script. A test opens a page, waits until it has a project and a player or
 * has already answered, then acts. Clips load through the event loop, so an action that changes
 * the clip is followed by a wait before current() is used again. The last test leaves the hooks
 * alone and plays real files.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QtCore/QDir>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "app/core/app_paths.h"
#include "app/core/locale.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/studio/create_center.h"
#include "app/studio/montage/montage_export.h"
#include "app/studio/montage_studio.h"
#include "tests/studio/fake_loop_player.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_media_runner.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// A probe answer for a file of the given length, with an audio stream only when asked for. The
// page derives Clip::hasAudio from that stream, and a length of 0 makes it drop the file.
MediaProbe probeOf(std::int64_t durationMs, bool audio)
{
    MediaProbe probe;
    probe.durationMs = durationMs;
    probe.streams.push_back({.kind = QStringLiteral("video"), .codec = QStringLiteral("h264")});
    if (audio)
        probe.streams.push_back({.kind = QStringLiteral("audio"), .codec = QStringLiteral("aac")});
    return probe;
}

// The editor over a window of its own, its players fakes made per file, its
// runner a fake answering probes from a table.
class MontageStudioTest : public ::testing::Test {
protected:
    // The window is shown because later checks ask isVisible(), which is false for a child of a
    // hidden window. savedFactory is taken before the hook is replaced; the two pickers were saved
    // by their member initialisers, before this body ran.
    MontageStudioTest()
    {
        window.resize(420, 860);
        window.show();
        savedFactory = montagePlayerFactory();
        // players and opened grow together, so players[i] was made for opened[i]. failing and
        // picture are read when a clip is opened, so a test can still set them before open() or
        // select().
        montagePlayerFactory() = [this](const QString& file) {
            auto player = std::make_shared<FakeLoopPlayer>();
            player->current.pictureSize = picture;
            player->current.durationMs = 10'000;
            if (failing.contains(file))
                player->failInit = true;
            players.push_back(player);
            opened.push_back(file);
            return MontagePreviewSource{.player = player};
        };
    }
    // The factory lambda holds this and has to leave the global hook before the members go. The
    // pickers go back too, as a test may have put in a lambda over its own locals.
    ~MontageStudioTest() override
    {
        montagePlayerFactory() = savedFactory;
        _pickFiles() = savedPick;
        studioFilePicker() = savedSoundPick;
    }

    // Runs the event loop until the page is usable or has answered. Both ends are needed: files
    // that do not probe lead to an answer without a project, and a wait for the player alone would
    // run into its time limit.
    MontageStudioPage* open(QStringList files, std::shared_ptr<MontageProject> project = nullptr,
                            std::optional<QString> sound = std::nullopt)
    {
        MontageStudioOptions options;
        options.files = std::move(files);
        options.project = std::move(project);
        options.sound = std::move(sound);
        // The project is one object changed in place, so the entries of handed show its latest
        // state. frames copies the size, and so keeps what it was at each report.
        options.onChanged = [this](const std::shared_ptr<MontageProject>& changed) {
            handed.push_back(changed);
            frames.push_back(QSize(changed->width, changed->height));
        };
        page = new MontageStudioPage(&window, std::move(options));
        answer = page->answer();
        waitUntil([&] { return answer->isDone() || (page->project() && page->player()); });
        return page;
    }

    // The player made last; players must not be empty. A reference kept by a test stays good when
    // more clips open, since the vector moves its shared pointers but not the fakes behind them.
    FakeLoopPlayer& current() const { return *players.back(); }

    // Clips of 4, 3 and 2 seconds, b without sound. A transition belongs to the clip it leads
    // into, so the fade from a to b sits on b and follows it when clips move.
    static std::shared_ptr<MontageProject> threeClips()
    {
        std::vector<Clip> clips{Clip::forFile(QStringLiteral("/v/a.mp4"), 4000, true),
                                Clip::forFile(QStringLiteral("/v/b.mp4"), 3000, false),
                                Clip::forFile(QStringLiteral("/v/c.mp4"), 2000, true)};
        clips[1].transition = Transition::fade;
        return std::make_shared<MontageProject>(clips);
    }

    // The count is taken before select() starts, as the new fake may exist before runLogged()
    // returns. The wait ends when the page holds that fake, not when it is merely made. Unfit for
    // a file in failing, where the page ends up without a player.
    void selectAndWait(int index)
    {
        const std::size_t before = players.size();
        runLogged(page->select(index), QStringLiteral("test select"));
        waitUntil([&] { return players.size() > before && page->player() == players.back().get(); });
    }

    TempAppFolder app;
    FakeClock clock;
    FakeMediaRunnerScope runner;
    QWidget window;
    QSize picture{1920, 1080};
    QStringList failing;
    std::vector<std::shared_ptr<FakeLoopPlayer>> players;
    QStringList opened;
    std::vector<std::shared_ptr<MontageProject>> handed;
    std::vector<QSize> frames;
    MontageStudioPage* page = nullptr;
    std::optional<Future<std::optional<QString>>> answer;
    MontagePlayerFactory savedFactory;
    std::function<QStringList(QWidget*, bool, const QString&)> savedPick = _pickFiles();
    StudioFilePicker savedSoundPick = studioFilePicker();
};

TEST(MontageTexts, ClocksAndTileWidths)
{
    // 65,400 ms is 65 full seconds, so 1:05. Seconds are padded to two digits, minutes are not.
    EXPECT_EQ(montageClock(65'400), QStringLiteral("1:05"));
    EXPECT_EQ(montageClock(3000), QStringLiteral("0:03"));
    EXPECT_EQ(montageClock(0), QStringLiteral("0:00"));
    EXPECT_EQ(montageClock(600'000), QStringLiteral("10:00"));
    struct Case {
        int width;
        std::int64_t clip, montage;
        int tile;
    };
    // A tile gets its share of the width less 24 pixels: (424 − 24) × 1000 / 4000 = 100. The
    // second row would come to 400 × 10 / 4000 = 1, hence the lower bound; the last to 400 × 500 /
    // 1, which meets the upper one.
    for (const Case& c : std::vector<Case>{{424, 1000, 4000, 100},
                                           {424, 10, 4000, 56},          // never narrower than 56
                                           {100'024, 4000, 4000, 4000},  // nor wider than 4,000
                                           {424, 500, 0, 4000}}) {       // an empty montage counts as 1 ms
        EXPECT_EQ(montageTileWidth(c.width, c.clip, c.montage), c.tile) << c.clip << " of " << c.montage;
    }
}

TEST_F(MontageStudioTest, FilesThatDoNotProbeCloseTheEditorWithNothing)
{
    // broken.mp4 has no entry in the probe table and empty.mp4 has a length of 0. Both are
    // dropped, and with no clip left the page answers without a value before it makes a project or
    // a player.
    runner->probes[QStringLiteral("/v/empty.mp4")] = probeOf(0, true);
    open({QStringLiteral("/v/broken.mp4"), QStringLiteral("/v/empty.mp4")});
    waitUntil([&] { return answer->isDone(); });
    ASSERT_TRUE(answer->isDone());
    EXPECT_FALSE(answer->result().has_value());
    EXPECT_TRUE(handed.empty());
    EXPECT_TRUE(players.empty());
}

TEST_F(MontageStudioTest, NewFilesMakeAProjectWithTheSoundFittedToThePicture)
{
    runner->probes[QStringLiteral("/v/a.mp4")] = probeOf(4000, true);
    runner->probes[QStringLiteral("/v/b.mp4")] = probeOf(2500, false);
    // The frame is fitted to what the first clip's player reports: 1080 × 1920 scaled by 2/3 gives
    // 720 × 1280.
    picture = QSize(1080, 1920);
    open({QStringLiteral("/v/a.mp4"), QStringLiteral("/v/gone.mp4"), QStringLiteral("/v/b.mp4")},
         nullptr, QStringLiteral("/s/song.m4a"));
    ASSERT_TRUE(page->project());
    const MontageProject& project = *page->project();
    ASSERT_EQ(project.clips.size(), 2u);
    EXPECT_EQ(project.clips[0].out, 4000);
    EXPECT_TRUE(project.clips[0].hasAudio);
    EXPECT_EQ(project.clips[1].file, QStringLiteral("/v/b.mp4"));
    EXPECT_FALSE(project.clips[1].hasAudio);
    EXPECT_EQ(project.sound, QStringLiteral("/s/song.m4a"));
    // Once after loading, once after fitting the frame.
    ASSERT_EQ(handed.size(), 2u);
    // Compares addresses: the page hands out the very project it edits, not a copy.
    EXPECT_EQ(handed[0].get(), &project);
    EXPECT_EQ(frames.back(), QSize(720, 1280));
    EXPECT_EQ(page->selected(), 0);
    EXPECT_EQ(opened, QStringList{QStringLiteral("/v/a.mp4")});
    EXPECT_EQ(current().seeks, std::vector<std::int64_t>{0});
    EXPECT_EQ(page->title(), QStringLiteral("Montage"));
}

TEST_F(MontageStudioTest, AnExistingProjectIgnoresTheFilesAndIsRefitted)
{
    runner->probes[QStringLiteral("/v/new.mp4")] = probeOf(9000, true);
    // A project passed in wins over the files, although new.mp4 would probe. Its frame is fitted
    // to the fake picture of 1920 × 1080, and the player starts at the clip's own in point, 500.
    auto project = threeClips();
    project->clips[0].in = 500;
    ASSERT_EQ(project->width, 720);
    open({QStringLiteral("/v/new.mp4")}, project);
    EXPECT_EQ(page->project(), project);
    EXPECT_EQ(project->clips.size(), 3u);
    EXPECT_EQ(QSize(project->width, project->height), QSize(1280, 720));
    EXPECT_EQ(frames.back(), QSize(1280, 720));
    EXPECT_EQ(current().seeks, std::vector<std::int64_t>{500});
    EXPECT_EQ(current().current.volume, 1.0);
}

TEST_F(MontageStudioTest, DeleteNeedsTwoClipsAndKeepsTheSelectionInRange)
{
    auto single = std::make_shared<MontageProject>(
        std::vector<Clip>{Clip::forFile(QStringLiteral("/v/a.mp4"), 4000, true)});
    open({}, single);
    // With one clip left, deleting changes nothing and reports nothing.
    const std::size_t changes = handed.size();
    page->deleteSelected();
    EXPECT_EQ(single->clips.size(), 1u);
    EXPECT_EQ(handed.size(), changes);
    page->close();

    auto three = threeClips();
    open({}, three);
    selectAndWait(2);
    QTest::keyClick(page, Qt::Key_Delete);
    // opened counts over both pages: a.mp4 of the single project, then a, c and b of the second,
    // which makes 4. Without the count the wait could end at once on c's player, still held when
    // the key is pressed.
    waitUntil([&] { return page->player() && opened.size() == 4 && page->player() == players.back().get(); });
    ASSERT_EQ(three->clips.size(), 2u);
    EXPECT_EQ(page->selected(), 1);
    EXPECT_EQ(opened.last(), QStringLiteral("/v/b.mp4"));
    // Removing the first clip leaves the new first one a cut.
    selectAndWait(0);
    page->deleteSelected();
    ASSERT_EQ(three->clips.size(), 1u);
    // b carried a fade from a. With no clip before it there is nothing to fade from.
    EXPECT_EQ(three->clips[0].transition, Transition::cut);
}

TEST_F(MontageStudioTest, TrimSeeksToTheMovedHandleAndRefusesNarrowWindows)
{
    auto project = threeClips();
    open({}, project);
    FakeLoopPlayer& player = current();
    player.seeks.clear();
    const std::size_t changes = handed.size();

    // Both ends are given in milliseconds and rounded. The handle that moved decides what the
    // preview shows: for the end a point 100 ms before it, 3200 − 100 = 3100, for the start the
    // start itself.
    page->trim(0, 3200.4);  // the end handle
    EXPECT_EQ(project->clips[0].out, 3200);
    EXPECT_EQ(player.seeks.back(), 3100);
    page->trim(999.6, 3200);  // the start handle
    EXPECT_EQ(project->clips[0].in, 1000);
    EXPECT_EQ(player.seeks.back(), 1000);
    EXPECT_EQ(handed.size(), changes + 2);

    // 1299 − 1000 = 299, one short. A refusal leaves the clip, the player and the list of changes
    // alone, and the slider keeps the old end.
    page->trim(1000, 1299);  // narrower than 300 ms
    EXPECT_EQ(project->clips[0].out, 3200);
    EXPECT_EQ(player.seeks.size(), 2u);
    EXPECT_EQ(handed.size(), changes + 2);
    EXPECT_DOUBLE_EQ(page->trimSlider()->end(), 3200);

    // The same through the slider's end handle, dragged with the mouse.
    page->setTool(MontageTool::trim);
    MontageRangeSlider* slider = page->trimSlider();
    ASSERT_TRUE(slider->isVisible());
    const int y = slider->height() / 2;
    // There is no move event between press and release, so the place of the release has to set the
    // value by itself.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(int(slider->xOf(3200)), y));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(int(slider->xOf(4000)), y));
    EXPECT_EQ(project->clips[0].out, 4000);
    EXPECT_EQ(player.seeks.back(), 3900);
}

TEST_F(MontageStudioTest, PlaybackFollowsTheCurveAndRunsOnThroughTheClips)
{
    auto project = threeClips();
    project->clips[0].curve = SpeedCurve::rampUp;  // 0–1000 at 0.6, then 1.0, 1.6, 2.4
    project->clips[2].in = 200;
    open({}, project);
    FakeLoopPlayer& first = current();
    page->toggle();
    EXPECT_TRUE(page->playing());
    first.at(100);
    EXPECT_DOUBLE_EQ(page->playbackSpeed(), 0.6);
    first.at(1500);
    first.at(2500);
    first.at(3500);
    // Starting and four positions brought four speeds, one for each quarter of the 4000 ms clip: a
    // speed is passed on when it changes, not with each report.
    EXPECT_EQ(first.speeds, (std::vector<double>{0.6, 1.0, 1.6, 2.4}));
    first.at(3969);  // 31 ms before the end: still this clip
    EXPECT_EQ(page->selected(), 0);
    // A clip counts as over 30 ms before its out point: 4000 − 30 = 3970. As another clip follows,
    // the page selects it and plays on in a new player.
    first.at(3970);
    waitUntil([&] { return page->selected() == 1 && page->player() == players.back().get(); });
    ASSERT_EQ(players.size(), 2u);
    EXPECT_TRUE(current().current.playing);
    EXPECT_TRUE(page->playing());
    EXPECT_DOUBLE_EQ(page->playbackSpeed(), 1.0);

    selectAndWait(2);
    EXPECT_TRUE(current().current.playing);
    // 1980 is past 2000 − 30, and no clip follows. The page stops and puts the player back to this
    // clip's in point, 200, instead of going round to the first clip.
    current().at(1980);
    EXPECT_FALSE(page->playing());
    EXPECT_FALSE(current().current.playing);
    waitUntil([&] { return current().current.positionMs == 200; });
    EXPECT_EQ(current().seeks.back(), 200);
    EXPECT_EQ(page->selected(), 2);
    EXPECT_DOUBLE_EQ(current().current.speed, 1.0);
}

TEST_F(MontageStudioTest, ATapNearTheEndOrBeforeTheStartRestartsTheClip)
{
    auto project = threeClips();
    project->clips[0].in = 1000;
    project->clips[0].out = 3000;
    open({}, project);
    FakeLoopPlayer& player = current();
    struct Case {
        std::int64_t at;
        bool restarts;
    };
    // The window is 1000–3000. From 2950 on, 50 ms before the end, or below 1000, a tap seeks to
    // 1000 first; in between it plays from where it stands. Space pauses again, so the next row
    // starts from a paused page.
    for (const Case& c : std::vector<Case>{{2950, true}, {2949, false}, {999, true}, {1000, false}}) {
        SCOPED_TRACE(c.at);
        player.seeks.clear();
        player.current.positionMs = c.at;
        QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("montagePreview")), Qt::LeftButton);
        EXPECT_TRUE(page->playing());
        EXPECT_EQ(player.seeks, c.restarts ? std::vector<std::int64_t>{1000} : std::vector<std::int64_t>{});
        QTest::keyClick(page, Qt::Key_Space);
        EXPECT_FALSE(page->playing());
    }
}

TEST_F(MontageStudioTest, TheFirstClipHasNoJoinChoices)
{
    auto project = threeClips();
    open({}, project);
    page->setTool(MontageTool::join);
    auto* line = window.findChild<QLabel*>(QStringLiteral("montageNoJoin"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), QStringLiteral("The first clip has no join"));
    // The refusal sits in setTransition() as well as in the view, so a direct call cannot give the
    // first clip a join.
    page->setTransition(Transition::zoom);
    EXPECT_EQ(project->clips[0].transition, Transition::cut);

    selectAndWait(1);
    EXPECT_FALSE(line->isVisible());
    page->setTransition(Transition::wipe);
    EXPECT_EQ(project->clips[1].transition, Transition::wipe);
}

TEST_F(MontageStudioTest, SplitMuteChoicesAndTheSoundTrack)
{
    auto project = threeClips();
    open({}, project);
    FakeLoopPlayer& player = current();
    player.current.positionMs = 1500;
    // The player's position, 1500, becomes the out point of the left part and the in point of the
    // right one, so the two meet without a gap. The left part stays selected and keeps its player.
    page->split();
    ASSERT_EQ(project->clips.size(), 4u);
    EXPECT_EQ(project->clips[0].out, 1500);
    EXPECT_EQ(project->clips[1].in, 1500);
    EXPECT_EQ(page->selected(), 0);
    player.current.positionMs = 1300;  // 200 ms before the cut: refused
    page->split();
    EXPECT_EQ(project->clips.size(), 4u);

    auto* mute = window.findChild<QPushButton*>(QStringLiteral("montageMute"));
    EXPECT_EQ(mute->toolTip(), QStringLiteral("Mute"));
    // The volume goes to the project and to the running player in one step. The tooltip names what
    // the next click will do.
    mute->click();
    EXPECT_EQ(project->clips[0].volume, 0.0);
    EXPECT_EQ(player.current.volume, 0.0);
    EXPECT_EQ(mute->toolTip(), QStringLiteral("Unmute"));
    mute->click();
    EXPECT_EQ(project->clips[0].volume, 1.0);

    page->setCurve(SpeedCurve::pulse);
    page->setFilter(ClipFilter::mono);
    EXPECT_EQ(project->clips[0].curve, SpeedCurve::pulse);
    EXPECT_EQ(project->clips[0].filter, ClipFilter::mono);

    studioFilePicker() = [](QWidget*, bool anyType) -> QCoro::Task<std::optional<QString>> {
        EXPECT_FALSE(anyType);
        co_return QStringLiteral("/music/tracks/song.ogg");
    };
    await(page->pickSound());
    // The project keeps the whole path, while the row shows the file name alone.
    EXPECT_EQ(project->sound, QStringLiteral("/music/tracks/song.ogg"));
    EXPECT_EQ(window.findChild<MontageChip*>(QStringLiteral("montageSoundRow"))->text(), QStringLiteral("song.ogg"));
    page->setSoundVolume(0.35);
    EXPECT_DOUBLE_EQ(project->soundVolume, 0.35);
    page->removeSound();
    EXPECT_FALSE(project->sound);
    EXPECT_EQ(window.findChild<MontageChip*>(QStringLiteral("montageSoundRow"))->text(), QStringLiteral("Add a sound"));
    // Every change went back to the studio at once.
    EXPECT_EQ(handed.back(), project);
}

TEST_F(MontageStudioTest, AddedFilesAreAppendedOnce)
{
    runner->probes[QStringLiteral("/v/d.mp4")] = probeOf(1200, true);
    auto project = threeClips();
    open({}, project);
    QString filter;
    _pickFiles() = [&](QWidget*, bool multiple, const QString& type) {
        EXPECT_TRUE(multiple);
        filter = type;
        return QStringList{QStringLiteral("/v/d.mp4"), QStringLiteral("/v/unreadable.mp4")};
    };
    const std::size_t changes = handed.size();
    // Of the two picked files one probes. It goes behind the three clips already there, and the
    // whole pick is reported as one change.
    await(page->addClips());
    EXPECT_EQ(filter, _fileType(true, false));
    ASSERT_EQ(project->clips.size(), 4u);
    EXPECT_EQ(project->clips[3].out, 1200);
    EXPECT_EQ(handed.size(), changes + 1);
}

TEST_F(MontageStudioTest, DraggingATileReordersAndSelectsIt)
{
    auto project = threeClips();
    open({}, project);
    MontageTimeline* timeline = page->timeline();
    ASSERT_EQ(timeline->count(), 3);
    // Tiles share the strip by rendered length: 4 s, 3 s less the fade, 2 s.
    EXPECT_GT(timeline->tileRect(0).width(), timeline->tileRect(2).width());
    const QPoint from = timeline->tileRect(2).center();
    QTest::mousePress(timeline, Qt::LeftButton, {}, from);
    QTest::mouseMove(timeline, QPoint(timeline->tileRect(0).left() + 2, from.y()));
    QTest::mouseRelease(timeline, Qt::LeftButton, {}, QPoint(timeline->tileRect(0).left() + 2, from.y()));
    // The selected index is 0 before and after the drag, so it cannot show that the page has
    // caught up; the file opened last can.
    waitUntil([&] { return opened.last() == QStringLiteral("/v/c.mp4") && page->player() == players.back().get(); });
    EXPECT_EQ(project->clips[0].file, QStringLiteral("/v/c.mp4"));
    EXPECT_EQ(project->clips[1].file, QStringLiteral("/v/a.mp4"));
    EXPECT_EQ(project->clips[2].transition, Transition::fade);
    EXPECT_EQ(page->selected(), 0);

    // A tap selects without moving.
    QTest::mouseClick(timeline, Qt::LeftButton, {}, timeline->tileRect(2).center());
    waitUntil([&] { return page->selected() == 2 && page->player() == players.back().get(); });
    EXPECT_EQ(project->clips[2].file, QStringLiteral("/v/b.mp4"));
}

TEST_F(MontageStudioTest, RenderCancelAndFailure)
{
    auto project = threeClips();
    open({}, project);

    // A story of another publication renders on the same runner meanwhile.
    runner->answers = {{.hold = true}};
    // This held session gets id 1, so the editor's render becomes 2. The runner is shared, and
    // cancelling has to name the render's own id or it would end this work too.
    MediaSession other = mediaCommandRunner().start({QStringLiteral("-i"), QStringLiteral("/other")});
    // Held after its one statistics report, so that progress can be read while the render is still
    // open: 3480 ms over the montage's length.
    runner->answers = {{.output = QByteArray("mp4"), .statistics = {{.timeMs = 3480}}, .hold = true}};
    runLogged(page->finish(), QStringLiteral("test render"));
    ASSERT_TRUE(page->exportProgress());
    EXPECT_NEAR(*page->exportProgress(), 3480.0 / double(project->lengthMs()), 1e-9);
    EXPECT_TRUE(window.findChild<QWidget*>(QStringLiteral("montageRendering"))->isVisible());
    // During a render Escape stops the render and leaves the page open; with none running it
    // closes the page.
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_FALSE(page->exportProgress());
    EXPECT_EQ(runner->cancelled, std::vector<int>{2});
    EXPECT_FALSE(other.ended.isDone());
    waitUntil([&] { return runner->sessions[1]->end.isDone(); });
    EXPECT_FALSE(page->closed());
    EXPECT_EQ(page->title(), QStringLiteral("Montage"));
    EXPECT_TRUE(QDir(appTempDir()).entryList({QStringLiteral("montage_*")}).isEmpty());

    // A return code other than 0 lets finish() come back normally. The failure shows in
    // renderFailed() and the title, and the page can render again.
    runner->answers = {{.returnCode = 1, .log = QStringLiteral("boom")}};
    await(page->finish());
    EXPECT_FALSE(page->exportProgress());
    EXPECT_TRUE(page->renderFailed());
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("montageTitle"))->text(),
              QStringLiteral("Could not render the video"));

    // A render that works closes the editor with its file.
    clock.advance(10);
    runner->answers = {{.output = QByteArray("mp4")}};
    await(page->finish());
    ASSERT_TRUE(answer->isDone());
    const std::optional<QString> file = answer->result();
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->startsWith(appTempDir()));
    EXPECT_TRUE(QFile::exists(*file));
    runner->release(1);
}

TEST_F(MontageStudioTest, ATamperedReversedWindowEndsInTheFailureTitleWithoutANan)
{
    auto project = threeClips();
    // in lies behind out, so the clip's length would be 1000 − 3000 = −2000. Tile width and
    // progress are worked out from lengths, and still have to keep to their bounds, at least 56
    // pixels and 0 to 1.
    project->clips[0].in = 3000;
    project->clips[0].out = 1000;
    open({}, project);
    EXPECT_EQ(page->timeline()->count(), 3);
    EXPECT_GE(page->timeline()->tileRect(0).width(), 56);
    runner->answers = {{.returnCode = 1, .statistics = {{.timeMs = 500}}, .hold = true}};
    auto rendering = futureOf(page->finish());
    ASSERT_TRUE(page->exportProgress());
    EXPECT_FALSE(std::isnan(*page->exportProgress()));
    EXPECT_GE(*page->exportProgress(), 0.0);
    EXPECT_LE(*page->exportProgress(), 1.0);
    runner->release(runner->sessions.back()->id);
    ASSERT_TRUE(waitUntil([&] { return rendering.isDone(); }));
    EXPECT_TRUE(page->renderFailed());
    EXPECT_FALSE(page->exportProgress());
    EXPECT_EQ(page->title(), QStringLiteral("Could not render the video"));
    EXPECT_FALSE(page->closed());
}

TEST_F(MontageStudioTest, EscapeClosesWithoutAFileAndTheProjectStays)
{
    auto project = threeClips();
    open({}, project);
    // The page answers at once, without a value. The edits live in the shared project, which the
    // caller still holds after the page is closed.
    QTest::keyClick(page, Qt::Key_Escape);
    ASSERT_TRUE(answer->isDone());
    EXPECT_FALSE(answer->result());
    const std::size_t changes = handed.size();
    project->notify();
    EXPECT_EQ(handed.size(), changes);  // no longer listened to
    EXPECT_EQ(project->clips.size(), 3u);
}

TEST_F(MontageStudioTest, AnUnplayableClipShowsTheBrokenMarkAndTheEditorGoesOn)
{
    failing << QStringLiteral("/v/b.mp4");
    auto project = threeClips();
    open({}, project);
    // selectAndWait() would not do here: after a failed init player() stays null, and
    // playerFailed() is what tells that loading is over. The next clip that loads clears it.
    runLogged(page->select(1), QStringLiteral("test select"));
    waitUntil([&] { return page->playerFailed(); });
    EXPECT_TRUE(page->playerFailed());
    EXPECT_FALSE(page->player());
    page->toggle();  // nothing to play
    EXPECT_FALSE(page->playing());
    selectAndWait(2);
    EXPECT_FALSE(page->playerFailed());
}

TEST_F(MontageStudioTest, RussianTexts)
{
    // The locale is process-wide and is cleared at the end for later tests. The same Done button
    // is read in both languages, so an open page has to follow the change.
    setLocale(Locale{QStringLiteral("ru"), {}, {}});
    auto project = threeClips();
    open({}, project);
    EXPECT_EQ(page->title(), QStringLiteral("Монтаж"));
    EXPECT_EQ(montageToolLabel(MontageTool::join), QStringLiteral("Переход"));
    EXPECT_EQ(montageCurveLabel(SpeedCurve::rampDown), QStringLiteral("Торможение"));
    EXPECT_EQ(montageTransitionLabel(Transition::wipe), QStringLiteral("Шторка"));
    EXPECT_EQ(montageFilterLabel(ClipFilter::mono), QStringLiteral("Ч/Б"));
    EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("montageDone"))->text(), QStringLiteral("Готово"));
    setLocale(Locale{QStringLiteral("en"), {}, {}});
    EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("montageDone"))->text(), QStringLiteral("Done"));
    EXPECT_EQ(montageCurveLabel(SpeedCurve::rampUp), QStringLiteral("Ramp ↗"));
    setLocale(std::nullopt);
}

TEST(MontageStudioOnMpv, ClipsPlayAtTheirCurveAndRunOnIntoTheNext)
{
    // Without the fixture the hooks keep their defaults. The outputs are set before a page can
    // make a player, and the waits are long because loading takes real time.
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
    ASSERT_TRUE(TestClips::get().ok());
    TempAppFolder app;
    QWidget window;
    window.resize(420, 860);
    window.show();
    std::shared_ptr<MontageProject> kept;
    MontageStudioOptions options;
    options.files = {TestClips::get().path(QStringLiteral("clip3.mp4")),
                     TestClips::get().path(QStringLiteral("junk.mp4")),
                     TestClips::get().path(QStringLiteral("clip3.mov"))};
    options.onChanged = [&](const std::shared_ptr<MontageProject>& project) { kept = project; };
    auto* page = new MontageStudioPage(&window, std::move(options));
    ASSERT_TRUE(waitUntil([&] { return page->player() != nullptr; }, 20'000));
    ASSERT_EQ(kept, page->project());
    ASSERT_EQ(kept->clips.size(), 2u);  // the junk file does not probe
    EXPECT_NEAR(double(kept->clips[0].duration), 3000, 100);
    EXPECT_TRUE(kept->clips[0].hasAudio);
    EXPECT_FALSE(kept->clips[1].hasAudio);

    // Curve and window are set before playing. 600 ms at 0.5 last 600 / 0.5 = 1200 ms, which
    // leaves time to see the speed before the clip runs out.
    page->setCurve(SpeedCurve::slow);
    page->trim(0, 600);
    page->toggle();
    ASSERT_TRUE(waitUntil([&] { return page->player()->value().speed == 0.5; }, 10'000));
    EXPECT_DOUBLE_EQ(page->playbackSpeed(), 0.5);
    // 600 ms at half speed, then the second clip goes on playing.
    ASSERT_TRUE(waitUntil([&] { return page->selected() == 1 && page->player(); }, 20'000));
    ASSERT_TRUE(waitUntil([&] { return page->player()->value().playing; }, 10'000));
    EXPECT_TRUE(page->playing());
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_TRUE(page->closed());
}

}  // namespace
}  // namespace kestu::tests
