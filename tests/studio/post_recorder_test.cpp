// The post recorder sheet offscreen: audio takes through a scripted voice
// recorder, video takes through a stand-in "ffmpeg" on the search path, the
// naming of audio takes, dismissal, busy presses and hiding the program.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <gtest/gtest.h>

#include "app/core/app_paths.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/studio/post_recorder.h"
#include "app/theme/theme.h"
#include "app/widgets/pressable.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_voice_recorder.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

TEST(PostRecorderNames, TypedNamesBecomeFileNames)
{
    // Outer spaces are trimmed and each forbidden character becomes one underscore, while inner
    // spaces and Cyrillic letters stay. A name of spaces alone ends up empty, which
    // moveRecordingUnderName() treats as no name.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  walk/one  "), QStringLiteral("walk_one")},
        {QStringLiteral("a\\b:c*d?e\"f<g>h|i"), QStringLiteral("a_b_c_d_e_f_g_h_i")},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("Ночь у озера"), QStringLiteral("Ночь у озера")},
        {QStringLiteral(".."), QStringLiteral("..")},
    };
    for (const auto& [typed, name] : cases)
        EXPECT_EQ(studioRecordingName(typed), name) << typed.toStdString();
}

TEST(PostRecorderNames, ANamedTakeMovesIntoAFolderOfItsOwn)
{
    QTemporaryDir root;
    const QString take = root.path() + QStringLiteral("/voice_1.m4a");
    QFile file(take);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("take");
    file.close();

    // This check has to come before the real move, because afterwards the file is no longer at
    // this path.
    EXPECT_EQ(moveRecordingUnderName(take, QString()), take) << "no name: the file stays";
    const QString moved = moveRecordingUnderName(take, QStringLiteral("walk_one"));
    const QFileInfo info(moved);
    EXPECT_EQ(info.fileName(), QStringLiteral("walk_one.m4a"));
    // Only the start of the folder's name is fixed, so the test compares the prefix. The next
    // check climbs one level from that folder and must arrive at the folder the take came from.
    EXPECT_TRUE(info.dir().dirName().startsWith(QStringLiteral("studio-audio-")));
    EXPECT_EQ(QFileInfo(info.dir().absolutePath()).dir().absolutePath(), QDir(root.path()).absolutePath());
    EXPECT_TRUE(info.exists());
    EXPECT_FALSE(QFile::exists(take));
    // A name that cannot be written leaves the take where it was.
    const QString gone = root.path() + QStringLiteral("/missing.m4a");
    // The move fails because its source does not exist, and the caller gets the old path back, not
    // an empty one.
    EXPECT_EQ(moveRecordingUnderName(gone, QStringLiteral("x")), gone);
}

TEST(PostRecorderVideo, TheCaptureArgumentsAreExact)
{
    const QStringList args = studioVideoArgs(QStringLiteral("/tmp/x/studio_1.mp4"));
    ASSERT_EQ(args.size(), 23);
    EXPECT_EQ(args.mid(0, 6), (QStringList{"-loglevel", "error", "-f", "v4l2", "-i", "/dev/video0"}));
    // The filter fits the picture into 1280x720 with its proportions kept, so 640x480 becomes
    // 960x720. Both sides are forced even because yuv420p stores colour at half the width and
    // height.
    EXPECT_EQ(args.mid(6, 6), (QStringList{"-f", "pulse", "-i", "default", "-vf",
                                           "scale=1280:720:force_original_aspect_ratio=decrease:force_divisible_by=2"}));
    EXPECT_EQ(args.mid(12, 10),
              (QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-t", "180"}));
    EXPECT_EQ(args.last(), QStringLiteral("/tmp/x/studio_1.mp4"));
}

// Members are destroyed in reverse order, so the window, and the sheets that are its children, go
// before the script, the clock and the app folder.
class PostRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script is shared between the test and the fake recorder: the test sets how a start
        // behaves and reads back the calls and the take files. It is installed before a sheet is
        // opened.
        script = installFakeVoiceRecorder();
        window.resize(420, 800);
        window.show();
    }
    void TearDown() override
    {
        // The factory outlives the fixture, so it is cleared here to keep the fake out of later
        // tests.
        voiceRecorderFactory() = nullptr;
        // The saved value stays null until installFfmpeg() runs, so tests that do not call it
        // leave PATH alone.
        if (!oldPath.isNull())
            qputenv("PATH", oldPath);
    }
    void settle()
    {
        // Finishing one step can queue the next, so a single round may not reach the end of a
        // chain. These rounds do not wait for a real process, which is why the video tests also
        // use waitUntil().
        for (int i = 0; i < 6; ++i)
            FakeClock::settle();
    }
    // A stand-in ffmpeg: it notes its arguments, writes the take, and ends
    // on "q" (or ignores it, or ends by itself after `ownEnd` seconds).
    void installFfmpeg(bool obeysQ, int ownEnd = 0)
    {
        const QString path = bin.path() + QStringLiteral("/ffmpeg");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each argument goes on a line of its own, which ffmpegArgs() splits again. The empty loop
        // leaves `last` holding the final argument, the output path, and five bytes are written
        // there. The arguments are noted before the take exists.
        QByteArray body = "#!/bin/sh\n"
                          "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                          bin.path().toUtf8() +
                          "/args\"\n"
                          "for last; do :; done\n"
                          "printf 'video' > \"$last\"\n";
        // A positive `ownEnd` wins over `obeysQ`: the script then sleeps, exits with 0 and never
        // reads its input. The obedient form exits with 3 on any answer but "q". The stubborn form
        // ignores TERM as well, so only a forced kill ends it.
        if (ownEnd > 0)
            body += "sleep " + QByteArray::number(ownEnd) + "\nexit 0\n";
        else if (obeysQ)
            body += "read answer\n[ \"$answer\" = q ] && exit 0\nexit 3\n";
        else
            body += "trap '' TERM\nwhile :; do sleep 1; done\n";
        file.write(body);
        file.close();
        // Without the execute permission the search along PATH would not run this file.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Call this at most once per test, since a second call would save the already extended
        // PATH as the old one. The new folder goes first so that it wins over an installed ffmpeg,
        // and the rest is kept because the script needs `sleep`.
        oldPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
    }
    // The list is empty before the script has started and may be short while it is still writing,
    // so callers wait for the full count. The file outlives the process, so the take's path can
    // still be read after the capture has ended.
    QStringList ffmpegArgs() const
    {
        QFile file(bin.path() + QStringLiteral("/args"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    TempAppFolder folder;
    FakeClock clock;
    std::shared_ptr<FakeVoiceScript> script;
    QWidget window;
    QTemporaryDir bin;
    QByteArray oldPath;
};

TEST_F(PostRecorderTest, AnAudioTakeIsTimedAndHandedBack)
{
    // The flag only offers video. The sheet still opens in audio mode, and a video take needs
    // selectMode(true) as well.
    PostRecorder* sheet = openPostRecorder(&window, true);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->videoOffered());
    EXPECT_FALSE(sheet->videoMode());
    EXPECT_EQ(sheet->elapsedText(), QStringLiteral("0:00"));
    EXPECT_EQ(sheet->recordButton()->toolTip(), QStringLiteral("Record"));

    QTest::mouseClick(sheet->recordButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(sheet->recording());
    EXPECT_EQ(script->count(QStringLiteral("start")), 1);
    EXPECT_EQ(sheet->recordButton()->toolTip(), QStringLiteral("Done"));
    // 127000 ms is 2 minutes and 7 seconds. The elapsed time follows the fake clock, so no real
    // time passes.
    clock.advance(127000);
    settle();
    EXPECT_EQ(sheet->elapsedText(), QStringLiteral("2:07"));

    const Future<std::optional<PostRecording>> answer = sheet->answer();
    sheet->pressRecord();
    settle();
    ASSERT_TRUE(answer.isDone());
    ASSERT_TRUE(answer.result());
    // The sheet hands back the recorder's own path; naming and moving the take happen later, in
    // recordPostMedia().
    EXPECT_EQ(answer.result()->file, script->takes.at(0));
    EXPECT_FALSE(answer.result()->video);
    EXPECT_TRUE(QFile::exists(script->takes.at(0)));
}

TEST_F(PostRecorderTest, RecordPostMediaNamesAnAudioTake)
{
    // This call runs the whole chain: the sheet, the question for a name, then the move. It gives
    // the test no sheet, so the sheet is looked up among the window's children.
    const Future<std::optional<PostRecording>> road = futureOf(recordPostMedia(&window));
    settle();
    auto* sheet = window.findChild<PostRecorder*>();
    ASSERT_TRUE(sheet);
    sheet->pressRecord();
    settle();
    sheet->pressRecord();
    settle();
    // The second press ended the take, yet the answer is held back until the name field is
    // confirmed.
    ASSERT_FALSE(road.isDone()) << "waits for the name";
    auto* field = window.findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    QTest::keyClicks(field, QStringLiteral("  walk/one "));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    ASSERT_TRUE(road.isDone());
    ASSERT_TRUE(road.result());
    const QFileInfo named(road.result()->file);
    EXPECT_EQ(named.fileName(), QStringLiteral("walk_one.m4a"));
    EXPECT_TRUE(named.dir().dirName().startsWith(QStringLiteral("studio-audio-")));
    EXPECT_TRUE(named.exists());
}

TEST_F(PostRecorderTest, DismissingAnswersNoneAndAsksNoName)
{
    const Future<std::optional<PostRecording>> road = futureOf(recordPostMedia(&window));
    settle();
    auto* sheet = window.findChild<PostRecorder*>();
    ASSERT_TRUE(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    ASSERT_TRUE(road.isDone());
    EXPECT_FALSE(road.result());
    EXPECT_FALSE(window.findChild<QLineEdit*>());
}

TEST_F(PostRecorderTest, ASheetDismissedDuringATakeLeavesNoFile)
{
    struct Case {
        const char* what;
        bool video;
    };
    for (const Case c : {Case{"audio", false}, Case{"video", true}}) {
        if (c.video)
            installFfmpeg(true);
        PostRecorder* sheet = openPostRecorder(&window, c.video);
        const Future<std::optional<PostRecording>> answer = sheet->answer();
        if (c.video) {
            sheet->selectMode(true);
            settle();
        }
        sheet->pressRecord();
        settle();
        ASSERT_TRUE(sheet->recording()) << c.what;
        // The take must be on disk before the dismissal, or the later check that it is gone would
        // pass without anything having been deleted.
        if (c.video)
            ASSERT_TRUE(waitUntil([this] { return ffmpegArgs().size() == 23 && QFile::exists(ffmpegArgs().last()); }));
        sheet->dismiss();
        // The capture is a real process, so its end takes real time, while the sheet's own steps
        // need the fake clock's rounds. Each poll therefore settles first and then looks.
        ASSERT_TRUE(waitUntil([&] {
            FakeClock::settle();
            return answer.isDone();
        })) << c.what;
        settle();
        EXPECT_FALSE(answer.result()) << c.what;
        if (c.video)
            EXPECT_FALSE(QFile::exists(ffmpegArgs().last())) << c.what;
        for (const QString& take : script->takes)
            EXPECT_FALSE(QFile::exists(take)) << c.what;
    }
}

// An open recorder follows a language and a skin switch: the record
// button's tooltip in the new words, the clock in the new skin's colour.
TEST_F(PostRecorderTest, AnOpenRecorderFollowsALanguageAndASkinSwitch)
{
    // As the program does: the widgets' catalogue is the current language's.
    AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
    PostRecorder* sheet = openPostRecorder(&window, true);
    ASSERT_TRUE(sheet);
    for (const char* code : {"de", "ru", "en"}) {
        const Locale locale = Locale::parse(QString::fromLatin1(code));
        setLocale(locale);
        EXPECT_EQ(sheet->recordButton()->toolTip(), lookupAppLocalizations(locale).composeRecord()) << code;
    }
    // Drops the explicit language so that the last one set here does not stay chosen for later
    // tests.
    setLocale(std::nullopt);
    auto* time = sheet->findChild<QLabel*>(QStringLiteral("postRecorderTime"));
    ASSERT_TRUE(time);
    // Holding the pointer keeps the old skin alive while others replace it, so it can be put back
    // at the end.
    const std::shared_ptr<const KestuSkin> before = skinNotifier().valuePtr();
    // With no transition the new colours apply at once; otherwise the palette could be read
    // halfway between two skins.
    skinNotifier().setTransitionDuration(0);
    for (const ThemeSpec& spec : {KestuSkin::lightSpec(), KestuSkin::darkSpec()}) {
        skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec, false, true)));
        EXPECT_EQ(time->palette().color(QPalette::WindowText), skinNotifier().value().text) << spec.name.toStdString();
    }
    skinNotifier().setValue(before);
    sheet->dismiss();
    settle();
}

TEST_F(PostRecorderTest, APressWhileBusyDoesNothingAndAFailedStartSaysSo)
{
    // The start now stays pending until releaseStart() answers it, which holds the sheet in its
    // busy state.
    script->startAtOnce = false;
    PostRecorder* sheet = openPostRecorder(&window, false);
    EXPECT_FALSE(sheet->videoOffered());
    sheet->pressRecord();
    settle();
    ASSERT_TRUE(sheet->busy());
    EXPECT_FALSE(sheet->recordButton()->isEnabled());
    // Neither call may get through while the start is pending: the start count stays at 1 and the
    // mode stays audio.
    sheet->pressRecord();
    sheet->selectMode(true);
    settle();
    EXPECT_EQ(script->count(QStringLiteral("start")), 1);
    // Passing false makes the pending start fail. The sheet must return to idle with the failure
    // showing, ready for another press.
    script->releaseStart(false);
    settle();
    EXPECT_FALSE(sheet->busy());
    EXPECT_FALSE(sheet->recording());
    EXPECT_TRUE(sheet->failed());
    EXPECT_FALSE(sheet->videoMode());
    // The next operation clears the failure.
    script->startAtOnce = true;
    sheet->pressRecord();
    settle();
    EXPECT_TRUE(sheet->recording());
    EXPECT_FALSE(sheet->failed());
    sheet->dismiss();
    settle();
}

TEST_F(PostRecorderTest, HidingTheProgramDiscardsTheTakeAndFreezesTheTime)
{
    PostRecorder* sheet = openPostRecorder(&window, true);
    // The pointer turns null if the sheet is deleted, so the assertion below stops the test before
    // it touches a dead object.
    QPointer<PostRecorder> alive(sheet);
    sheet->pressRecord();
    settle();
    clock.advance(5000);
    // The signal is emitted by hand, so the sheet hears of the hiding although the program's real
    // state does not change.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
    settle();
    ASSERT_TRUE(alive);
    EXPECT_FALSE(sheet->recording());
    ASSERT_EQ(script->takes.size(), 1u);
    EXPECT_FALSE(QFile::exists(script->takes[0])) << "the take is deleted";
    // More than one dispose call is allowed; what counts is that the recorder was released at
    // least once.
    EXPECT_GE(script->count(QStringLiteral("dispose")), 1) << "the devices are released";
    clock.advance(3000);
    settle();
    // The time stops at the moment of hiding: 5 seconds had passed by then, and the 3 seconds
    // after it must not turn the text into 0:08.
    EXPECT_EQ(sheet->elapsedText(), QStringLiteral("0:05"));
    EXPECT_FALSE(sheet->answer().isDone()) << "the sheet stays open";
    // It records again.
    sheet->pressRecord();
    settle();
    EXPECT_TRUE(sheet->recording());
    sheet->dismiss();
    settle();
}

TEST_F(PostRecorderTest, AVideoTakeRunsFfmpegAndEndsOnQ)
{
    installFfmpeg(true);
    PostRecorder* sheet = openPostRecorder(&window, true);
    sheet->selectMode(true);
    settle();
    ASSERT_TRUE(sheet->videoMode());
    sheet->pressRecord();
    settle();
    ASSERT_TRUE(sheet->recording());
    // recording() can be true before the script has noted its arguments, so the test waits for all
    // 23 before it reads them.
    ASSERT_TRUE(waitUntil([this] { return ffmpegArgs().size() == 23; }));
    const QStringList args = ffmpegArgs();
    EXPECT_TRUE(args.last().startsWith(appTempDir() + QStringLiteral("/studio_")));
    EXPECT_TRUE(args.last().endsWith(QStringLiteral(".mp4")));
    // Only the last argument depends on the output path, so the first 22 can be compared with a
    // list built for an empty path.
    EXPECT_EQ(args.mid(0, args.size() - 1), studioVideoArgs(QString()).mid(0, 22));

    const Future<std::optional<PostRecording>> answer = sheet->answer();
    // The script exits with 0 only after reading "q", so an answer with a file shows that the
    // second press sent it.
    sheet->pressRecord();
    ASSERT_TRUE(waitUntil([&] {
        FakeClock::settle();
        return answer.isDone();
    }));
    ASSERT_TRUE(answer.result());
    EXPECT_TRUE(answer.result()->video);
    EXPECT_EQ(answer.result()->file, args.last());
    // The five bytes are the word "video" that the script wrote, so the take arrives as the
    // capture left it.
    EXPECT_EQ(QFileInfo(args.last()).size(), 5);
}

TEST_F(PostRecorderTest, ACaptureThatIgnoresQIsKilledAfterFiveSeconds)
{
    installFfmpeg(false);
    PostRecorder* sheet = openPostRecorder(&window, true);
    sheet->selectMode(true);
    settle();
    sheet->pressRecord();
    settle();
    ASSERT_TRUE(waitUntil([this] { return ffmpegArgs().size() == 23; }));
    sheet->pressRecord();
    settle();
    // 4900 ms is just short of the five-second limit, so the sheet must still be waiting; the next
    // 100 ms reach it.
    clock.advance(4900);
    settle();
    EXPECT_TRUE(sheet->busy()) << "still waiting";
    clock.advance(100);
    ASSERT_TRUE(waitUntil([&] {
        FakeClock::settle();
        return !sheet->busy();
    }));
    EXPECT_TRUE(sheet->failed());
    // A failed take does not answer the sheet. It stays open for another try, so the test has to
    // dismiss it itself.
    EXPECT_FALSE(sheet->answer().isDone());
    EXPECT_FALSE(QFile::exists(ffmpegArgs().last())) << "a failed take leaves no file";
    sheet->dismiss();
    settle();
}

TEST_F(PostRecorderTest, AVideoTakeStopsByItselfAt180Seconds)
{
    installFfmpeg(true);
    PostRecorder* sheet = openPostRecorder(&window, true);
    sheet->selectMode(true);
    settle();
    sheet->pressRecord();
    settle();
    ASSERT_TRUE(waitUntil([this] { return ffmpegArgs().size() == 23; }));
    const Future<std::optional<PostRecording>> answer = sheet->answer();
    clock.advance(179000);
    settle();
    EXPECT_TRUE(sheet->recording());
    clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] {
        FakeClock::settle();
        return answer.isDone();
    }));
    ASSERT_TRUE(answer.result());
    EXPECT_TRUE(answer.result()->video);
}

TEST_F(PostRecorderTest, ACaptureThatEndsByItselfEndsTheTake)
{
    installFfmpeg(true, 1);
    PostRecorder* sheet = openPostRecorder(&window, true);
    sheet->selectMode(true);
    settle();
    // The answer is taken before the press, because from then on the take can end with no further
    // call from the test.
    const Future<std::optional<PostRecording>> answer = sheet->answer();
    sheet->pressRecord();
    // There is no second press: the script exits with 0 by itself, and that counts as a finished
    // take. Its one-second sleep is real time, which the fake clock cannot shorten, so this wait
    // sets its own limit.
    ASSERT_TRUE(waitUntil(
        [&] {
            FakeClock::settle();
            return answer.isDone();
        },
        8000));
    ASSERT_TRUE(answer.result());
    EXPECT_TRUE(answer.result()->video);
}

}  // namespace
}  // namespace kestu::tests
