// A video montage: clips cut from video files, each a trim window played
// along a speed curve, joined to the clip before by a transition and
// coloured by a look; an optional sound track over the whole; one output
// frame. Kept in a draft as a strict JSON form.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

namespace kestu {

enum class SpeedCurve { normal, slow, fast, rampUp, rampDown, pulse };
enum class Transition { cut, fade, slide, zoom, wipe };
enum class ClipFilter { none, warm, cool, mono, punch };

inline constexpr SpeedCurve kSpeedCurves[] = {SpeedCurve::normal, SpeedCurve::slow,     SpeedCurve::fast,
                                              SpeedCurve::rampUp, SpeedCurve::rampDown, SpeedCurve::pulse};
inline constexpr Transition kTransitions[] = {Transition::cut, Transition::fade, Transition::slide, Transition::zoom,
                                              Transition::wipe};
inline constexpr ClipFilter kClipFilters[] = {ClipFilter::none, ClipFilter::warm, ClipFilter::cool, ClipFilter::mono,
                                              ClipFilter::punch};

// The stored names, the English labels and what ffmpeg is given.
QString speedCurveName(SpeedCurve curve);
QString speedCurveLabel(SpeedCurve curve);
std::optional<SpeedCurve> speedCurveNamed(const std::string& name);
QString transitionName(Transition transition);
QString transitionLabel(Transition transition);
QString transitionXfadeName(Transition transition);  // empty for a cut
std::optional<Transition> transitionNamed(const std::string& name);
QString clipFilterName(ClipFilter filter);
QString clipFilterLabel(ClipFilter filter);
QString clipFilterChain(ClipFilter filter);  // empty for none
std::optional<ClipFilter> clipFilterNamed(const std::string& name);

// The shortest window trim and split leave.
inline constexpr std::int64_t kClipMinWindowMs = 300;
// How much a join other than a cut overlaps the two clips.
inline constexpr std::int64_t kMontageJoinMs = 400;
// The overlap of a join after `soFarMs` of montage into a clip whose first
// piece lasts `firstPieceMs`: 400 ms, less when either side is shorter (a
// crossfade longer than its input ends the video there). 0 joins as a cut.
std::int64_t montageJoinOverlapMs(std::int64_t soFarMs, std::int64_t firstPieceMs);

// A constant-speed piece of a clip, in source time.
struct Segment {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;  // exclusive
    double speed = 1.0;
    // Its rendered length, half away from zero.
    std::int64_t lengthMs() const;
    bool operator==(const Segment&) const = default;
};

// A stored montage that does not read: a missing key, a wrong type or an unknown name.
class MontageUnreadable : public std::runtime_error {
public:
    explicit MontageUnreadable(const std::string& key)
        : std::runtime_error("montage: bad \"" + key + "\"")
    {
    }
};

struct Clip {
    QString file;
    std::int64_t duration = 0;
    bool hasAudio = false;
    std::int64_t in = 0;
    std::int64_t out = 0;
    SpeedCurve curve = SpeedCurve::normal;
    Transition transition = Transition::cut;
    ClipFilter filter = ClipFilter::none;
    double volume = 1.0;

    // A newly added file: its whole length, as it is.
    static Clip forFile(QString file, std::int64_t duration, bool hasAudio);

    std::vector<Segment> segments() const;
    std::int64_t lengthMs() const;
    // Cuts at source time t; the second half, or none when either half
    // would be shorter than 300 ms (the clip is then unchanged).
    std::optional<Clip> splitAt(std::int64_t t);

    nlohmann::ordered_json snapshot() const;
    static Clip restore(const nlohmann::ordered_json& stored);
};

class MontageProject : public QObject {
    Q_OBJECT
public:
    explicit MontageProject(std::vector<Clip> clips = {}, QObject* parent = nullptr);

    std::vector<Clip> clips;
    std::optional<QString> sound;
    double soundVolume = 0.8;
    int width = 720;
    int height = 1280;

    std::int64_t lengthMs() const;
    // The output frame for a picture of w × h: within 1280 × 720 or
    // 720 × 1280, never enlarged, even sides. Does not notify.
    void fitFrameTo(int w, int h);
    // False (and nothing changes) for an index out of range.
    bool move(int from, int to);
    bool remove(int index);
    // Tells the listeners; for changes made to the fields directly.
    void notify() { emit changed(); }

    nlohmann::ordered_json snapshot() const;
    // Throws MontageUnreadable.
    static std::unique_ptr<MontageProject> restore(const nlohmann::ordered_json& stored);

signals:
    void changed();
};

}  // namespace kestu
