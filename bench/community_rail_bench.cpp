// The rooms rail: `railOrder` and the rows of 300 rooms (goal: under 1 ms);
// a voice-presence change that repaints only its rows (goal: under 0.3 ms);
// and a frame of the width animation (goal: under 2 ms, no row laid out
// again).
#include <benchmark/benchmark.h>

#include <set>

#include <QtCore/QTemporaryDir>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollArea>

#include "app/core/prefs.h"
#include "app/net/session.h"
#include "app/screens/spaces/community_rail.h"
#include "app/screens/spaces/rail_tiles.h"
#include "app/screens/spaces/space_memory.h"
#include "app/voice/voice_controller.h"
#include "bench/goals.h"
#include "kestu.pb.h"
#include "tests/support/scripted_voice_room.h"

namespace {

using namespace kestu;

constexpr std::uint64_t kRailBenchSpace = 7100;

// 300 rooms in 12 sections, every sixth a voice room with two people.
SpaceResponse railBenchSpace()
{
    SpaceResponse space;
    space.mutable_space()->set_id(kRailBenchSpace);
    for (int s = 0; s < 12; ++s) {
        Section* section = space.add_sections();
        section->set_id(std::uint64_t(200 + s));
        section->set_title("Section " + std::to_string(s));
        section->set_position(12 - s);
    }
    for (int r = 0; r < 300; ++r) {
        Chat* room = space.add_children();
        room->set_id(std::uint64_t(20'000 + r));
        room->set_kind(r % 6 == 0 ? "voice" : "group");
        room->set_title("room " + std::to_string(r));
        room->set_position(300 - r);
        room->set_section_id(std::uint64_t(200 + r % 12));
        RoomCounts* counts = space.add_counts();
        counts->set_chat_id(room->id());
        counts->set_unread(std::uint32_t(r % 5));
    }
    return space;
}

tests::ScriptedVoiceRoom& railBenchVoice(const SpaceResponse& space)
{
    static tests::ScriptedVoiceRoom voice;
    voice.me = 1;
    voice.presence.clear();
    std::int64_t person = 10;
    for (const Chat& room : space.children()) {
        if (room.kind() != "voice")
            continue;
        auto& people = voice.presence[std::int64_t(room.id())];
        for (int i = 0; i < 2; ++i, ++person)
            people.push_back({tests::voiceUser(person, QStringLiteral("Member %1").arg(person)), false, false, false});
    }
    return voice;
}

void railOrderOf300Rooms(benchmark::State& run)
{
    const SpaceResponse space = railBenchSpace();
    for (auto _ : run)
        benchmark::DoNotOptimize(railOrder(space).size());
}
BENCHMARK(railOrderOf300Rooms)->Unit(benchmark::kMicrosecond);

// Counts the layouts and paints of rows and of everything else.
class RailBenchCounter : public QObject {
public:
    int rowPaints = 0;
    int otherPaints = 0;
    int layouts = 0;
    std::set<RailRow*> rowsPainted;

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        // Layouts of the rows themselves (and what lies in them).
        if (event->type() == QEvent::LayoutRequest) {
            for (QObject* at = target; at; at = at->parent())
                if (qobject_cast<RailRow*>(at)) {
                    ++layouts;
                    break;
                }
        }
        if (event->type() != QEvent::Paint)
            return false;
        RailRow* row = nullptr;
        for (QObject* at = target; at && !row; at = at->parent())
            row = qobject_cast<RailRow*>(at);
        ++(row ? rowPaints : otherPaints);
        if (row)
            rowsPainted.insert(row);
        return false;
    }
};

struct RailBench {
    SpaceResponse space = railBenchSpace();
    tests::ScriptedVoiceRoom& voice = railBenchVoice(space);
    QWidget window;
    CommunityRail* rail = nullptr;

    explicit RailBench(bool open)
    {
        setVoiceRoomModel(&voice);
        communityRailOpen().setValue(open);
        CommunityRail::setWidthDuration(0);
        rememberSpace(space, kRailBenchSpace, nextSpaceLoad());
        window.resize(900, 800);
        CommunityRailInputs in;
        in.spaceId = kRailBenchSpace;
        in.roomId = 20'001;
        rail = new CommunityRail(in, &window);
        rail->setGeometry(0, 0, communityRailWidth(), 800);
        window.show();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    ~RailBench()
    {
        delete rail;
        setVoiceRoomModel(nullptr);
        communityRailOpen().setValue(false);
    }
};

// The rows of 300 rooms drawn again from fresh values, as when the open room
// changes (the load it starts fails here: there is no server, and the rail
// draws what it keeps with the new selection).
void rowsOf300Rooms(benchmark::State& run)
{
    RailBench bench(true);
    std::uint64_t room = 20'001;
    std::int64_t followed = 0;
    for (auto _ : run) {
        room = room == 20'001 ? 20'002 : 20'001;
        bench.rail->setRoomId(room);
        QApplication::processEvents();
        // What the event loop would delete: left queued, it slows every
        // later turn of this program's loop, in this bench and the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (RailRow* row : bench.rail->rows())
            if (row->values().selected && row->values().room.id() == room)
                ++followed;
    }
    // 1 when every change was drawn before the next.
    run.counters["selection followed"] = double(followed) / double(std::max<std::int64_t>(run.iterations(), 1));
}
BENCHMARK(rowsOf300Rooms)->Unit(benchmark::kMicrosecond);

// A voice-presence change: only the voice rooms take new values.
void voiceRowsOf300Rooms(benchmark::State& run)
{
    RailBench bench(true);
    for (auto _ : run) {
        bench.voice.notify();
        benchmark::DoNotOptimize(bench.rail->rows().size());
    }
}
BENCHMARK(voiceRowsOf300Rooms)->Unit(benchmark::kMicrosecond);

void voicePresenceChangeRepaintsItsRows(benchmark::State& run)
{
    RailBench bench(true);
    // The first voice room of the rail's order, scrolled into view: it lies
    // below the text rooms, where a change paints nothing and the counters
    // would read 0.
    std::int64_t first = 0;
    for (const std::optional<Chat>& entry : railOrder(bench.space))
        if (entry && entry->kind() == "voice" && first == 0)
            first = std::int64_t(entry->id());
    for (RailRow* row : bench.rail->rows())
        if (std::int64_t(row->values().room.id()) == first)
            if (auto* scroll = bench.rail->findChild<QScrollArea*>())
                scroll->ensureWidgetVisible(row);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    auto& people = bench.voice.presence[first];
    RailBenchCounter counter;
    qApp->installEventFilter(&counter);
    std::int64_t changes = 0;
    for (auto _ : run) {
        people[0].muted = !people[0].muted;
        bench.voice.notify();
        QApplication::processEvents();
        ++changes;
    }
    qApp->removeEventFilter(&counter);
    const double n = double(std::max<std::int64_t>(changes, 1));
    run.counters["row paints per change"] = counter.rowPaints / n;
    run.counters["rows painted"] = double(counter.rowsPainted.size());
    run.counters["other paints per change"] = counter.otherPaints / n;
}
BENCHMARK(voicePresenceChangeRepaintsItsRows)->Unit(benchmark::kMicrosecond);

void widthAnimationFrame(benchmark::State& run)
{
    RailBench bench(false);
    CommunityRail::setWidthDuration(100'000);  // frames are driven by hand
    communityRailOpen().setValue(true);
    QApplication::processEvents();
    auto* animation = bench.rail->findChild<QVariantAnimation*>();
    RailBenchCounter counter;
    qApp->installEventFilter(&counter);
    int at = 0;
    for (auto _ : run) {
        at = (at + 16) % 100'000;
        animation->setCurrentTime(at);
        QApplication::processEvents();
    }
    qApp->removeEventFilter(&counter);
    run.counters["row layouts per frame"] =
        double(counter.layouts) / double(std::max<std::int64_t>(run.iterations(), 1));
}
BENCHMARK(widthAnimationFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    setPrefs(std::make_unique<Prefs>(folder.path()));
    setSession(std::make_unique<Session>());
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("railOrderOf300Rooms", 1),
        kestu::bench::timeUnder("rowsOf300Rooms", 1),
        kestu::bench::timeUnder("voicePresenceChangeRepaintsItsRows", 0.3),
        kestu::bench::timeUnder("widthAnimationFrame", 2),
        kestu::bench::counterUnder("widthAnimationFrame", "row layouts per frame", 0.5),
    });
    benchmark::Shutdown();
    setSession(nullptr);
    return missed;
}
