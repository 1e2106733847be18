/*
 * Holds the montage's rules of time and its stored form. A clip's trim window and curve become
 * constant-speed segments, and lengths are sums over these, less the overlap of crossfades, so
 * that the editor and the render count the same time. Tables in enum order tie the enums to their
 * names, labels and ffmpeg filters. Snapshots write those names, and restoring runs through a few
 * strict readers that throw MontageUnreadable, with the offending key, at the first value that
 * does not fit.
 */
#include "app/studio/montage/montage_model.h"

#include <algorithm>
#include <cmath>

namespace kestu {

namespace {

// One stretch of a speed curve; from and to are fractions of the trim window, not times.
struct CurveRow {
    double from;
    double to;
    double speed;
};

// The rows run from 0 to 1 and each starts where the one before ends; segments() relies on that to
// cover the window exactly once. The normal curve falls through to a single row at speed 1.
std::vector<CurveRow> curveRows(SpeedCurve curve)
{
    switch (curve) {
    case SpeedCurve::normal:
        break;
    case SpeedCurve::slow:
        return {{0, 1, 0.5}};
    case SpeedCurve::fast:
        return {{0, 1, 2.0}};
    case SpeedCurve::rampUp:
        return {{0, 0.25, 0.6}, {0.25, 0.5, 1.0}, {0.5, 0.75, 1.6}, {0.75, 1, 2.4}};
    case SpeedCurve::rampDown:
        return {{0, 0.25, 2.4}, {0.25, 0.5, 1.6}, {0.5, 0.75, 1.0}, {0.75, 1, 0.6}};
    case SpeedCurve::pulse:
        return {{0, 0.3, 1.0}, {0.3, 0.6, 0.4}, {0.6, 1, 1.0}};
    }
    return {{0, 1, 1.0}};
}

// These arrays are indexed by the enum's value, so their order must follow the declarations. The
// names are also what a stored montage holds: renaming one makes older drafts throw on restore.
const char* const kCurveNames[] = {"normal", "slow", "fast", "rampUp", "rampDown", "pulse"};
const char* const kCurveLabels[] = {"Normal", "0.5×", "2×", "Ramp ↗", "Ramp ↘", "Pulse"};
const char* const kTransitionNames[] = {"cut", "fade", "slide", "zoom", "wipe"};
const char* const kTransitionLabels[] = {"Cut", "Fade", "Slide", "Zoom", "Wipe"};
const char* const kTransitionXfade[] = {"", "fade", "slideleft", "zoomin", "wipeleft"};
const char* const kFilterNames[] = {"none", "warm", "cool", "mono", "punch"};
const char* const kFilterLabels[] = {"None", "Warm", "Cool", "Mono", "Punch"};
// Written without a leading comma; buildMontageCommand adds it when the chain is not empty.
const char* const kFilterChains[] = {"", "colorbalance=rs=.12:bs=-.12,eq=saturation=1.15",
                                     "colorbalance=rs=-.1:bs=.12,eq=saturation=1.05", "hue=s=0",
                                     "eq=contrast=1.2:saturation=1.3"};

// The position of the name in the table is the enum's value. The match is exact, case included.
template <class E, std::size_t N>
std::optional<E> montageNamed(const char* const (&names)[N], const std::string& name)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name == names[i])
            return E(i);
    }
    return std::nullopt;
}

// A value that is no object is reported under the key that was wanted. The reference points into
// `stored` and lasts no longer than it does.
const nlohmann::ordered_json& montageKey(const nlohmann::ordered_json& stored, const char* key)
{
    if (!stored.is_object())
        throw MontageUnreadable(key);
    const auto it = stored.find(key);
    if (it == stored.end())
        throw MontageUnreadable(key);
    return *it;
}

std::int64_t montageInteger(const nlohmann::ordered_json& stored, const char* key)
{
    const auto& value = montageKey(stored, key);
    // Tested first because is_number_integer is true for unsigned values too, and a number above
    // INT64_MAX would turn negative in the cast. A float such as 5.0 is refused below.
    if (value.is_number_unsigned()) {
        const std::uint64_t read = value.get<std::uint64_t>();
        if (read > std::uint64_t(INT64_MAX))
            throw MontageUnreadable(key);
        return std::int64_t(read);
    }
    if (!value.is_number_integer())
        throw MontageUnreadable(key);
    return value.get<std::int64_t>();
}

// Takes whole numbers as well as fractions, so a volume stored as 1 reads as 1.0.
double montageNumber(const nlohmann::ordered_json& stored, const char* key)
{
    const auto& value = montageKey(stored, key);
    if (!value.is_number())
        throw MontageUnreadable(key);
    return value.get<double>();
}

// A name the table lacks throws instead of falling back to a default.
template <class E, std::size_t N>
E montageEnum(const nlohmann::ordered_json& stored, const char* key, const char* const (&names)[N])
{
    const auto& value = montageKey(stored, key);
    if (!value.is_string())
        throw MontageUnreadable(key);
    const std::optional<E> named = montageNamed<E>(names, value.get<std::string>());
    if (!named)
        throw MontageUnreadable(key);
    return *named;
}

}  // namespace

QString speedCurveName(SpeedCurve curve) { return QString::fromLatin1(kCurveNames[int(curve)]); }
QString speedCurveLabel(SpeedCurve curve) { return QString::fromUtf8(kCurveLabels[int(curve)]); }
std::optional<SpeedCurve> speedCurveNamed(const std::string& name) { return montageNamed<SpeedCurve>(kCurveNames, name); }
QString transitionName(Transition transition) { return QString::fromLatin1(kTransitionNames[int(transition)]); }
QString transitionLabel(Transition transition) { return QString::fromLatin1(kTransitionLabels[int(transition)]); }
QString transitionXfadeName(Transition transition) { return QString::fromLatin1(kTransitionXfade[int(transition)]); }
std::optional<Transition> transitionNamed(const std::string& name)
{
    return montageNamed<Transition>(kTransitionNames, name);
}
QString clipFilterName(ClipFilter filter) { return QString::fromLatin1(kFilterNames[int(filter)]); }
QString clipFilterLabel(ClipFilter filter) { return QString::fromLatin1(kFilterLabels[int(filter)]); }
QString clipFilterChain(ClipFilter filter) { return QString::fromLatin1(kFilterChains[int(filter)]); }
std::optional<ClipFilter> clipFilterNamed(const std::string& name) { return montageNamed<ClipFilter>(kFilterNames, name); }

// 1000 ms of source last 1667 ms at speed 0.6 and 417 ms at 2.4.
std::int64_t Segment::lengthMs() const
{
    return std::llround(double(endMs - startMs) / speed);
}

Clip Clip::forFile(QString file, std::int64_t duration, bool hasAudio)
{
    Clip clip;
    clip.file = std::move(file);
    clip.duration = duration;
    clip.hasAudio = hasAudio;
    clip.in = 0;
    clip.out = duration;
    return clip;
}

// Lays the curve's rows over the window: in 1000, out 5000 and rampUp give pieces from 1000, 2000,
// 3000 and 4000 at 0.6, 1.0, 1.6 and 2.4. Neighbours round the same bound, so no millisecond is
// lost or doubled between them.
std::vector<Segment> Clip::segments() const
{
    const double window = double(out - in);
    std::vector<Segment> pieces;
    for (const CurveRow& row : curveRows(curve))
        pieces.push_back(Segment{std::llround(double(in) + row.from * window), std::llround(double(in) + row.to * window),
                                 row.speed});
    return pieces;
}

// Adds up the rounded pieces, as buildMontageCommand does, rather than rounding the whole once:
// that same window gives 1667 + 1000 + 625 + 417 = 3709 ms.
std::int64_t Clip::lengthMs() const
{
    std::int64_t total = 0;
    for (const Segment& segment : segments())
        total += segment.lengthMs();
    return total;
}

std::optional<Clip> Clip::splitAt(std::int64_t t)
{
    // With in 0 and out 1000, t may be 300 to 700; a t outside the window fails the same test.
    if (t - in < kClipMinWindowMs || out - t < kClipMinWindowMs)
        return std::nullopt;
    // The copy keeps curve, look and volume. Since segments() spreads the curve over in..out, it
    // runs anew in each half: a ramp is not carried on across the cut.
    Clip second = *this;
    second.in = t;
    // The first half keeps the transition into the clip; the second must be a cut, or the halves
    // would overlap and the montage would get shorter.
    second.transition = Transition::cut;
    out = t;
    return second;
}

nlohmann::ordered_json Clip::snapshot() const
{
    // Called out_ because out is a field of the clip.
    nlohmann::ordered_json out_ = nlohmann::ordered_json::object();
    out_["file"] = file.toStdString();
    out_["duration"] = duration;
    out_["hasAudio"] = hasAudio;
    out_["in"] = in;
    out_["out"] = out;
    out_["curve"] = speedCurveName(curve).toStdString();
    out_["transition"] = transitionName(transition).toStdString();
    out_["filter"] = clipFilterName(filter).toStdString();
    out_["volume"] = double(volume);
    return out_;
}

// Reads the keys that snapshot writes. The first bad one throws, so no half-read clip gets out;
// extra keys are ignored.
Clip Clip::restore(const nlohmann::ordered_json& stored)
{
    Clip clip;
    const auto& fileValue = montageKey(stored, "file");
    if (!fileValue.is_string())
        throw MontageUnreadable("file");
    clip.file = QString::fromStdString(fileValue.get<std::string>());
    clip.duration = montageInteger(stored, "duration");
    const auto& audio = montageKey(stored, "hasAudio");
    if (!audio.is_boolean())
        throw MontageUnreadable("hasAudio");
    clip.hasAudio = audio.get<bool>();
    clip.in = montageInteger(stored, "in");
    clip.out = montageInteger(stored, "out");
    clip.curve = montageEnum<SpeedCurve>(stored, "curve", kCurveNames);
    clip.transition = montageEnum<Transition>(stored, "transition", kTransitionNames);
    clip.filter = montageEnum<ClipFilter>(stored, "filter", kFilterNames);
    clip.volume = montageNumber(stored, "volume");
    return clip;
}

MontageProject::MontageProject(std::vector<Clip> clips_, QObject* parent)
    : QObject(parent)
    , clips(std::move(clips_))
{
}

std::int64_t montageJoinOverlapMs(std::int64_t soFarMs, std::int64_t firstPieceMs)
{
    // With 3000 ms so far and a first piece of 250 ms the overlap is 250.
    return std::max<std::int64_t>(0, std::min({kMontageJoinMs, soFarMs, firstPieceMs}));
}

// Mirrors the sums in buildMontageCommand and must change together with them: two 2000 ms clips
// joined by a fade last 3600 ms. The overlap is measured against the clip's first segment, not its
// whole length.
std::int64_t MontageProject::lengthMs() const
{
    std::int64_t total = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const std::int64_t length = clips[i].lengthMs();
        if (i > 0 && clips[i].transition != Transition::cut) {
            const std::vector<Segment> segments = clips[i].segments();
            total -= montageJoinOverlapMs(total, segments.empty() ? 0 : segments.front().lengthMs());
        }
        total += length;
    }
    return total;
}

void MontageProject::fitFrameTo(int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    // A square picture counts as landscape.
    const bool landscape = w >= h;
    const double boxWidth = landscape ? 1280 : 720;
    const double boxHeight = landscape ? 720 : 1280;
    // The 1.0 is what keeps a small picture from being enlarged.
    const double s = std::min({boxWidth / w, boxHeight / h, 1.0});
    // Rounded down to even sides, and at least 2: 2560 × 1440 is halved to 1280 × 720, while 641 ×
    // 481 becomes 640 × 480.
    width = std::max(2, 2 * int(std::floor(w * s / 2)));
    height = std::max(2, 2 * int(std::floor(h * s / 2)));
}

bool MontageProject::move(int from, int to)
{
    const int count = int(clips.size());
    if (from < 0 || from >= count || to < 0 || to >= count)
        return false;
    // `to` is the place in the list once the clip is taken out: moving 0 to 2 in A, B, C gives B,
    // C, A.
    Clip taken = clips[std::size_t(from)];
    clips.erase(clips.begin() + from);
    clips.insert(clips.begin() + to, std::move(taken));
    // Whichever clip now comes first has nothing to join, so a transition it carried is dropped.
    clips.front().transition = Transition::cut;
    emit changed();
    return true;
}

bool MontageProject::remove(int index)
{
    if (index < 0 || index >= int(clips.size()))
        return false;
    clips.erase(clips.begin() + index);
    // The clip that closes the gap loses its transition, which belonged to the join with the
    // removed one.
    if (index < int(clips.size()))
        clips[std::size_t(index)].transition = Transition::cut;
    emit changed();
    return true;
}

nlohmann::ordered_json MontageProject::snapshot() const
{
    nlohmann::ordered_json stored = nlohmann::ordered_json::object();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Clip& clip : clips)
        list.push_back(clip.snapshot());
    stored["clips"] = std::move(list);
    // No track is stored as null, which restore reads back as none.
    stored["sound"] = sound ? nlohmann::ordered_json(sound->toStdString()) : nlohmann::ordered_json(nullptr);
    stored["soundVolume"] = double(soundVolume);
    stored["width"] = width;
    stored["height"] = height;
    return stored;
}

std::unique_ptr<MontageProject> MontageProject::restore(const nlohmann::ordered_json& stored)
{
    const auto& list = montageKey(stored, "clips");
    if (!list.is_array())
        throw MontageUnreadable("clips");
    std::vector<Clip> read;
    for (const auto& item : list) {
        if (!item.is_object())
            throw MontageUnreadable("clips");
        read.push_back(Clip::restore(item));
    }
    auto project = std::make_unique<MontageProject>(std::move(read));
    // The one lenient key: anything but a string is no sound track.
    if (const auto it = stored.find("sound"); it != stored.end() && it->is_string())
        project->sound = QString::fromStdString(it->get<std::string>());
    project->soundVolume = montageNumber(stored, "soundVolume");
    const std::int64_t width = montageInteger(stored, "width");
    const std::int64_t height = montageInteger(stored, "height");
    // Checked before narrowing to int, which would turn a large number into a different size.
    if (width < INT32_MIN || width > INT32_MAX)
        throw MontageUnreadable("width");
    if (height < INT32_MIN || height > INT32_MAX)
        throw MontageUnreadable("height");
    project->width = int(width);
    project->height = int(height);
    return project;
}

}  // namespace kestu
