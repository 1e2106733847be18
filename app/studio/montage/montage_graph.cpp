/*
 * Turns a project into one ffmpeg argument list whose filter graph renders the montage in a single
 * pass. buildMontageCommand first walks the clips and gives each constant-speed segment its own
 * input and a pair of filter chains, labelled v0, a0, v1, a1 and so on. It then folds these from
 * left to right into one video and one audio stream, keeping count of the length so far, and last
 * lays the sound track under the result. The length it returns is what the joins leave, not the
 * plain sum.
 */
#include "app/studio/montage/montage_graph.h"

#include <stdexcept>

#include "app/media/media_command_runner.h"

namespace kestu {

namespace {

// One segment as the joins need it: the input it reads, its rendered length and how it meets what
// stands before it.
struct MontagePiece {
    int input = 0;
    std::int64_t lengthMs = 0;
    Transition transition = Transition::cut;
};

QString montageVolume(double volume)
{
    return QString::number(volume, 'f', 2);
}

}  // namespace

QString montageSeconds(std::int64_t ms)
{
    // The sign is taken off first because integer division would lose it: -500 / 1000 is 0, yet
    // the text must be -0.500.
    const QString sign = ms < 0 ? QStringLiteral("-") : QString();
    const std::int64_t magnitude = ms < 0 ? -ms : ms;
    // Padded to three digits, or 1045 ms would read 1.45 instead of 1.045.
    return sign + QString::number(magnitude / 1000) + u'.' +
           QStringLiteral("%1").arg(int(magnitude % 1000), 3, 10, QLatin1Char('0'));
}

QString montageTempo(double speed)
{
    if (speed == 1.0)
        return QString();
    QStringList parts;
    double x = speed;
    // Each factor is kept within 0.5 to 2 and the factors multiply up to the speed: 2.4 gives
    // atempo=2,atempo=1.200 and 0.4 gives atempo=0.5,atempo=0.800.
    while (x > 2) {
        parts << QStringLiteral("atempo=2");
        x /= 2;
    }
    while (x < 0.5) {
        parts << QStringLiteral("atempo=0.5");
        x *= 2;
    }
    parts << QStringLiteral("atempo=") + QString::number(x, 'f', 3);
    return parts.join(u',') + u',';
}

MontageCommand buildMontageCommand(const MontageProject& project, const QString& output, const QString& codec)
{
    if (project.clips.empty())
        throw std::invalid_argument("a montage without clips");
    const QString w = QString::number(project.width);
    const QString h = QString::number(project.height);
    QStringList inputs;
    QStringList chains;
    std::vector<MontagePiece> pieces;
    for (std::size_t c = 0; c < project.clips.size(); ++c) {
        const Clip& clip = project.clips[c];
        const std::vector<Segment> segments = clip.segments();
        const QString look = clipFilterChain(clip.filter).isEmpty() ? QString() : u',' + clipFilterChain(clip.filter);
        for (std::size_t s = 0; s < segments.size(); ++s) {
            const Segment& segment = segments[s];
            // Inputs are numbered in the order of the -i arguments, so k is both the piece's index
            // and its ffmpeg input. A clip with a four-row curve opens its file four times.
            const int k = int(pieces.size());
            const QString n = QString::number(k);
            inputs << QStringLiteral("-i") << clip.file;
            // Only a clip's first segment carries its transition; its later segments follow on as
            // cuts, and so does the first clip.
            MontagePiece piece{k, segment.lengthMs(), c > 0 && s == 0 ? clip.transition : Transition::cut};
            const QString start = montageSeconds(segment.startMs);
            const QString end = montageSeconds(segment.endMs);
            // The pieces leave here with one size, pixel aspect, rate, pixel format and time base,
            // which concat and xfade need to join them. The timestamps are divided by the speed
            // before fps=30, so the frame rate is evened out after the speed change.
            chains << u'[' + n + QStringLiteral(":v]trim=start=") + start + QStringLiteral(":end=") + end +
                          QStringLiteral(",setpts=(PTS-STARTPTS)/") + ffmpegReal(segment.speed) +
                          QStringLiteral(",scale=") + w + u':' + h +
                          QStringLiteral(":force_original_aspect_ratio=decrease:force_divisible_by=2,pad=") + w +
                          u':' + h + QStringLiteral(":(ow-iw)/2:(oh-ih)/2,setsar=1,fps=30") + look +
                          QStringLiteral(",format=yuv420p,settb=AVTB[v") + n + u']';
            // A clip without sound gets silence of its rendered length, because an audio join
            // needs a stream from both sides.
            if (clip.hasAudio)
                chains << u'[' + n + QStringLiteral(":a]atrim=start=") + start + QStringLiteral(":end=") + end +
                              QStringLiteral(",asetpts=PTS-STARTPTS,") + montageTempo(segment.speed) +
                              QStringLiteral("aresample=44100,aformat=sample_fmts=fltp:channel_layouts=stereo,volume=") +
                              montageVolume(clip.volume) + QStringLiteral("[a") + n + u']';
            else
                chains << QStringLiteral("anullsrc=r=44100:cl=stereo,atrim=duration=") + montageSeconds(piece.lengthMs) +
                              QStringLiteral(",asetpts=PTS-STARTPTS[a") + n + u']';
            pieces.push_back(piece);
        }
    }
    QString video = QStringLiteral("v0");
    QString audio = QStringLiteral("a0");
    std::int64_t total = pieces.front().lengthMs;
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        const MontagePiece& piece = pieces[k];
        const QString n = QString::number(piece.input);
        // A transition can still come out as 0 when one side has no length; it is then joined as a
        // cut.
        const std::int64_t overlap =
            piece.transition == Transition::cut ? 0 : montageJoinOverlapMs(total, piece.lengthMs);
        if (overlap == 0) {
            chains << u'[' + video + QStringLiteral("][v") + n + QStringLiteral("]concat=n=2:v=1:a=0,settb=AVTB[jv") + n +
                          u']';
            chains << u'[' + audio + QStringLiteral("][a") + n + QStringLiteral("]concat=n=2:v=0:a=1[ja") + n + u']';
            total += piece.lengthMs;
        } else {
            // The fade starts where the joined part has only the overlap left: 3000 ms followed by
            // a 2000 ms piece with 400 ms of overlap gives offset 2.600 and a new total of 4600.
            chains << u'[' + video + QStringLiteral("][v") + n + QStringLiteral("]xfade=transition=") +
                          transitionXfadeName(piece.transition) + QStringLiteral(":duration=") +
                          montageSeconds(overlap) + QStringLiteral(":offset=") + montageSeconds(total - overlap) +
                          QStringLiteral("[jv") + n + u']';
            chains << u'[' + audio + QStringLiteral("][a") + n + QStringLiteral("]acrossfade=d=") +
                          montageSeconds(overlap) + QStringLiteral("[ja") + n + u']';
            total += piece.lengthMs - overlap;
        }
        video = QStringLiteral("jv") + n;
        audio = QStringLiteral("ja") + n;
    }
    if (project.sound) {
        // The track is the last input, so its number is the count of pieces.
        const QString n = QString::number(pieces.size());
        inputs << QStringLiteral("-i") << *project.sound;
        chains << u'[' + n +
                      QStringLiteral(":a]aresample=44100,aformat=sample_fmts=fltp:channel_layouts=stereo,volume=") +
                      montageVolume(project.soundVolume) + QStringLiteral(",atrim=duration=") + montageSeconds(total) +
                      QStringLiteral("[snd]");
        // duration=first ends the mix with the montage, and normalize=0 keeps both sounds at their
        // set volumes instead of scaling them down.
        chains << u'[' + audio + QStringLiteral("][snd]amix=inputs=2:duration=first:normalize=0[mix]");
        audio = QStringLiteral("mix");
    }
    QStringList arguments{QStringLiteral("-y")};
    arguments << inputs << QStringLiteral("-filter_complex_threads") << QStringLiteral("1")
              << QStringLiteral("-filter_complex") << chains.join(u';') << QStringLiteral("-map")
              << u'[' + video + u']' << QStringLiteral("-map") << u'[' + audio + u']' << QStringLiteral("-c:v") << codec
              << QStringLiteral("-b:v") << QStringLiteral("3000k") << QStringLiteral("-c:a") << QStringLiteral("aac")
              << QStringLiteral("-b:a") << QStringLiteral("128k") << QStringLiteral("-movflags")
              << QStringLiteral("+faststart") << output;
    return MontageCommand{arguments, total};
}

}  // namespace kestu
