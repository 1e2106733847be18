/*
 * Builds small montages in memory and compares the ffmpeg command made from them with expected
 * text, without running ffmpeg. A helper makes a clip with a chosen window and look, and another
 * cuts the filter graph out of the command and splits it into chains. In that list each piece of a
 * clip contributes a video chain and then an audio chain, the joins follow, and a sound track adds
 * its own chain and the mix at the end. Tests that index chains depend on this order. Expected
 * times are played time, after speed and overlap.
 */
#include <gtest/gtest.h>

#include "app/studio/montage/montage_graph.h"

namespace kestu::tests {
namespace {

// The picture is shrunk or enlarged to fit inside 720 × 1280 and padded evenly around its centre.
// The scaled sides stay even because yuv420p shares colour between blocks of 2 × 2 pixels. One
// size and one frame rate for the pieces matter at the joins: xfade refuses inputs that differ in
// either.
const QString kFrame720 = QStringLiteral(
    "scale=720:1280:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=720:1280:(ow-iw)/2:(oh-ih)/2,"
    "setsar=1,fps=30");

// The source is declared 10 s long, so the windows used here, which end at 4000 ms at the latest,
// lie inside it. in and out are source milliseconds, before the curve changes the speed.
Clip clipOf(const char* file, std::int64_t in, std::int64_t out, bool audio, SpeedCurve curve = SpeedCurve::normal,
            Transition transition = Transition::cut, ClipFilter filter = ClipFilter::none)
{
    Clip clip = Clip::forFile(QString::fromLatin1(file), 10'000, audio);
    clip.in = in;
    clip.out = out;
    clip.curve = curve;
    clip.transition = transition;
    clip.filter = filter;
    return clip;
}

QStringList chainsOf(const MontageCommand& command)
{
    // indexOf compares whole arguments, so -filter_complex_threads, which stands earlier, does not
    // match. The graph is the argument right after the option. Splitting at semicolons works as
    // long as no chain has one inside it.
    return command.arguments.at(command.arguments.indexOf(QStringLiteral("-filter_complex")) + 1).split(u';');
}

TEST(MontageCommandBuild, TheWorkedExampleExactly)
{
    MontageProject project({clipOf("/m/a.mp4", 1000, 4000, true),
                            clipOf("/m/b.mp4", 0, 2000, false, SpeedCurve::slow, Transition::fade, ClipFilter::mono)});
    const MontageCommand command = buildMontageCommand(project, QStringLiteral("/t/out.mp4"), QStringLiteral("mpeg4"));
    // The first clip plays 3000 ms, the second 2000 / 0.5 = 4000 ms, and the fade overlaps them by
    // 400: 3000 + 4000 - 400 = 6600.
    EXPECT_EQ(command.lengthMs, 6600);
    EXPECT_EQ(command.lengthMs, project.lengthMs());
    // The clip without audio still gets an audio chain, made of silence that lasts its played 4000
    // ms and not its 2000 ms window, so that acrossfade has two inputs. The xfade offset is the
    // point in the montage where the overlap starts: 3000 - 400 = 2600 ms.
    const QStringList chains{
        "[0:v]trim=start=1.000:end=4.000,setpts=(PTS-STARTPTS)/1.0," + kFrame720 + ",format=yuv420p,settb=AVTB[v0]",
        "[0:a]atrim=start=1.000:end=4.000,asetpts=PTS-STARTPTS,aresample=44100,aformat=sample_fmts=fltp:channel_"
        "layouts=stereo,volume=1.00[a0]",
        "[1:v]trim=start=0.000:end=2.000,setpts=(PTS-STARTPTS)/0.5," + kFrame720 +
            ",hue=s=0,format=yuv420p,settb=AVTB[v1]",
        "anullsrc=r=44100:cl=stereo,atrim=duration=4.000,asetpts=PTS-STARTPTS[a1]",
        "[v0][v1]xfade=transition=fade:duration=0.400:offset=2.600[jv1]",
        "[a0][a1]acrossfade=d=0.400[ja1]",
    };
    // The whole list is compared, so the order counts too: ffmpeg applies options to the file that
    // follows them, which is why the codec settings stand between the inputs and the output path.
    EXPECT_EQ(command.arguments,
              (QStringList{"-y", "-i", "/m/a.mp4", "-i", "/m/b.mp4", "-filter_complex_threads", "1", "-filter_complex",
                           chains.join(u';'), "-map", "[jv1]", "-map", "[ja1]", "-c:v", "mpeg4", "-b:v", "3000k",
                           "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", "/t/out.mp4"}));
}

TEST(MontageCommandBuild, OneClipMapsItsOwnLabels)
{
    MontageProject project({clipOf("/m/a.mp4", 0, 1000, true)});
    const MontageCommand command = buildMontageCommand(project, QStringLiteral("/t/o.mp4"), QStringLiteral("mpeg4"));
    // A single clip has nothing to join, so the graph ends with its own two chains and -map takes
    // their labels directly.
    EXPECT_EQ(chainsOf(command).size(), 2);
    EXPECT_EQ(command.arguments.at(command.arguments.indexOf(QStringLiteral("-map")) + 1), QStringLiteral("[v0]"));
    // This matches a whole argument, so the label inside the graph text does not count; it has to
    // be the value of a -map.
    EXPECT_TRUE(command.arguments.contains(QStringLiteral("[a0]")));
    // With no clips there would be no label to map, so an empty montage is refused with an
    // exception.
    EXPECT_THROW(buildMontageCommand(MontageProject(), QStringLiteral("/t/o.mp4"), QStringLiteral("mpeg4")),
                 std::invalid_argument);
}

TEST(MontageCommandBuild, ARampIsFourInputsAndItsJoinOnlyOnTheFirst)
{
    MontageProject project({clipOf("/m/a.mp4", 0, 1000, false),
                            clipOf("/m/b.mp4", 0, 1000, false, SpeedCurve::rampUp, Transition::zoom)});
    const MontageCommand command = buildMontageCommand(project, QStringLiteral("/t/o.mp4"), QStringLiteral("mpeg4"));
    // The ramp has four speeds, and each piece reads the file through an input of its own.
    EXPECT_EQ(command.arguments.count(QStringLiteral("/m/b.mp4")), 4);
    const QStringList chains = chainsOf(command);
    // Silent chains last exactly their pieces: 1000, then 417, 250, 156, 104.
    for (const char* silent : {"atrim=duration=1.000,", "atrim=duration=0.417,", "atrim=duration=0.250,",
                               "atrim=duration=0.156,", "atrim=duration=0.104,"})
        EXPECT_EQ(chains.filter(QString::fromLatin1(silent)).size(), 1) << silent;
    // The zoom applies where the second clip begins: 1000 - 400 = 600 ms. The clip's later pieces
    // follow one another without overlap, so they are joined by concat.
    EXPECT_TRUE(chains.contains(QStringLiteral("[v0][v1]xfade=transition=zoomin:duration=0.400:offset=0.600[jv1]")));
    // settb=AVTB is set again after concat because xfade needs both its inputs in the same
    // timebase, and a joined stream may be the input of a later xfade.
    EXPECT_TRUE(chains.contains(QStringLiteral("[jv1][v2]concat=n=2:v=1:a=0,settb=AVTB[jv2]")));
    EXPECT_TRUE(chains.contains(QStringLiteral("[ja2][a3]concat=n=2:v=0:a=1[ja3]")));
    EXPECT_TRUE(chains.contains(QStringLiteral("[jv3][v4]concat=n=2:v=1:a=0,settb=AVTB[jv4]")));
    EXPECT_EQ(chains.filter(QStringLiteral("xfade")).size(), 1);
    // 927 is the ramp's played length, the sum of 417, 250, 156 and 104.
    EXPECT_EQ(command.lengthMs, 1000 + 927 - 400);
    // Chains 0 and 1 belong to the first clip, so 2 is the video of the ramp's first piece and 8
    // that of its fourth.
    EXPECT_TRUE(chains[2].contains(QStringLiteral("setpts=(PTS-STARTPTS)/0.6,")));
    EXPECT_TRUE(chains[8].contains(QStringLiteral("setpts=(PTS-STARTPTS)/2.4,")));
}

TEST(MontageCommandBuild, AShortFirstPieceNarrowsItsCrossfade)
{
    // rampDown's first quarter of 3 s at 2.4 lasts 313 ms: the join overlaps that much.
    MontageProject project({clipOf("/m/a.mp4", 0, 1000, true),
                            clipOf("/m/b.mp4", 0, 3000, true, SpeedCurve::rampDown, Transition::slide)});
    const MontageCommand command = buildMontageCommand(project, QStringLiteral("/out.mp4"), QStringLiteral("mpeg4"));
    const QStringList chains = chainsOf(command);
    // The offset follows the narrowed overlap: 1000 - 313 = 687 ms. The sound has to use the same
    // 313 ms, or it would drift from the picture after the join.
    EXPECT_TRUE(chains.contains(QStringLiteral("[v0][v1]xfade=transition=slideleft:duration=0.313:offset=0.687[jv1]")))
        << chains.join(u'\n').toStdString();
    EXPECT_TRUE(chains.contains(QStringLiteral("[a0][a1]acrossfade=d=0.313[ja1]")));
    EXPECT_EQ(command.lengthMs, project.lengthMs());
    // A 3000 ms window gives quarters of 750 ms that play 313, 469, 750 and 1250 ms, together
    // 2782.
    EXPECT_EQ(command.lengthMs, 1000 + 2782 - 313);

    // Nothing before the join to overlap: a cut.
    MontageProject tiny({clipOf("/m/a.mp4", 0, 0, true), clipOf("/m/b.mp4", 0, 1000, true, SpeedCurve::normal,
                                                                 Transition::fade)});
    // The first clip lasts 0 ms, so the overlap is 0 as well and the fade gives way to concat.
    const QStringList joined = chainsOf(buildMontageCommand(tiny, QStringLiteral("/out.mp4"), QStringLiteral("mpeg4")));
    EXPECT_TRUE(joined.contains(QStringLiteral("[v0][v1]concat=n=2:v=1:a=0,settb=AVTB[jv1]")));
}

TEST(MontageCommandBuild, TheSoundTrackIsTheLastInputCutToTheLength)
{
    MontageProject project({clipOf("/m/a.mp4", 0, 1000, true), clipOf("/m/b.mp4", 0, 1000, true),
                            clipOf("/m/c.mp4", 0, 1000, true, SpeedCurve::normal, Transition::wipe)});
    // A muted clip keeps its audio chain at volume 0.00, so the joins and their labels stay the
    // same.
    project.clips[1].volume = 0;
    project.sound = QStringLiteral("/m/song.m4a");
    const MontageCommand command = buildMontageCommand(project, QStringLiteral("/t/o.mp4"), QStringLiteral("mpeg4"));
    // mid(1, 8) skips -y and takes the four inputs. The song comes after the three clips, which
    // makes it input 3 in the graph.
    EXPECT_EQ(command.arguments.mid(1, 8),
              (QStringList{"-i", "/m/a.mp4", "-i", "/m/b.mp4", "-i", "/m/c.mp4", "-i", "/m/song.m4a"}));
    const QStringList chains = chainsOf(command);
    EXPECT_TRUE(chains[3].endsWith(QStringLiteral("volume=0.00[a1]")));
    // The montage lasts 1000 + 1000 + 1000 - 400 = 2600 ms, and the song is cut to that.
    EXPECT_EQ(chains.at(chains.size() - 2),
              QStringLiteral("[3:a]aresample=44100,aformat=sample_fmts=fltp:channel_layouts=stereo,volume=0.80,"
                             "atrim=duration=2.600[snd]"));
    // duration=first ties the mix to the montage's own sound, and normalize=0 keeps amix from
    // lowering both inputs.
    EXPECT_EQ(chains.last(), QStringLiteral("[ja2][snd]amix=inputs=2:duration=first:normalize=0[mix]"));
    EXPECT_TRUE(chains.contains(QStringLiteral("[jv1][v2]xfade=transition=wipeleft:duration=0.400:offset=1.600[jv2]")));
    EXPECT_EQ(command.arguments.at(command.arguments.lastIndexOf(QStringLiteral("-map")) + 1), QStringLiteral("[mix]"));
}

TEST(MontageCommandBuild, NumberFormsAndTempo)
{
    // A zoom join after 1,500 ms of montage.
    MontageProject project({clipOf("/m/a.mp4", 0, 1500, false),
                            clipOf("/m/b.mp4", 0, 1000, false, SpeedCurve::normal, Transition::zoom)});
    project.clips[0].filter = ClipFilter::warm;
    const QStringList chains =
        chainsOf(buildMontageCommand(project, QStringLiteral("/t/o.mp4"), QStringLiteral("mpeg4")));
    EXPECT_TRUE(chains.contains(QStringLiteral("[v0][v1]xfade=transition=zoomin:duration=0.400:offset=1.100[jv1]")));
    // The look sits after the frame rate step and before the pixel format, so the colour filters
    // work on the fitted picture and the format is settled last.
    EXPECT_TRUE(chains[0].contains(QStringLiteral("fps=30,colorbalance=rs=.12:bs=-.12,eq=saturation=1.15,format=")));

    // Factors are kept between 0.5 and 2 and multiply to the speed: 2.4 = 2 × 1.2 and 0.2 = 0.5 ×
    // 0.5 × 0.8. Exactly 0.5 or 2.0 needs one step, and speed 1.0 yields no filter at all. The
    // trailing comma lets the text be put straight before the next filter.
    const std::pair<double, const char*> tempo[] = {
        {0.4, "atempo=0.5,atempo=0.800,"}, {0.5, "atempo=0.500,"}, {0.6, "atempo=0.600,"}, {1.0, ""},
        {1.6, "atempo=1.600,"},            {2.0, "atempo=2.000,"}, {2.4, "atempo=2,atempo=1.200,"},
        {5.0, "atempo=2,atempo=2,atempo=1.250,"}, {0.2, "atempo=0.5,atempo=0.5,atempo=0.800,"},
    };
    for (const auto& [speed, text] : tempo)
        EXPECT_EQ(montageTempo(speed), QString::fromUtf8(text)) << speed;
    EXPECT_EQ(montageSeconds(0), QStringLiteral("0.000"));
    EXPECT_EQ(montageSeconds(6600), QStringLiteral("6.600"));
    EXPECT_EQ(montageSeconds(104), QStringLiteral("0.104"));
    EXPECT_EQ(montageSeconds(-100), QStringLiteral("-0.100"));
}

}  // namespace
}  // namespace kestu::tests
