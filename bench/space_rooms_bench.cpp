// The room list of a space: 500 rooms in 40 sections with 200 people in
// voice taken and laid out at 1280 × 800, only the rows in view made (goal:
// under 8 ms); a speaking
// change that repaints only its rings (goal: under 0.3 ms); and the
// who-is-here list regrouping 5,000 members (goal: under 5 ms) and following
// a presence change as it is drawn (goal: under 16 ms, one frame).
#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>

#include "app/core/prefs.h"
#include "app/core/presence.h"
#include "app/net/session.h"
#include "app/screens/spaces/here_pile.h"
#include "app/screens/spaces/room_tile.h"
#include "app/screens/spaces/space_memory.h"
#include "app/screens/spaces/space_rooms.h"
#include "app/voice/voice_controller.h"
#include "bench/goals.h"
#include "kestu.pb.h"
#include "tests/support/scripted_voice_room.h"

namespace {

using namespace kestu;

// Times two widgets, SpaceRooms and HereList, against data built in memory. A generated space goes
// into the space memory under kBenchSpace, and each SpaceRooms is then given only that id, so
// rememberSpace has to run before the list is made. Voice state and presence reach the widgets
// through process-wide objects, which the benchmarks set up and put back so that one run does not
// colour the next. main installs the preferences and session first, then runs everything against
// time goals.
constexpr std::uint64_t kBenchSpace = 7000;

// The id alone decides the name and username, so the same id gives an equal user wherever it is
// made: 7 is "member7", shown as "Member 7".
User benchUser(std::uint64_t id)
{
    User user;
    user.set_id(id);
    user.set_username("member" + std::to_string(id));
    user.set_name("Member " + std::to_string(id));
    return user;
}

// 500 rooms in 40 sections, every fifth a voice room; 200 people spread over
// the voice rooms, two each.
SpaceResponse benchSpace()
{
    SpaceResponse space;
    space.mutable_space()->set_id(kBenchSpace);
    space.add_my_powers("manage_rooms");
    for (int s = 0; s < 40; ++s) {
        Section* section = space.add_sections();
        section->set_id(std::uint64_t(100 + s));
        section->set_title("Section " + std::to_string(s));
        section->set_position(s);
    }
    // Runs on across the rooms, so nobody is in two of them: room 10'000 gets people 1 and 2, room
    // 10'005 gets 3 and 4, and the hundredth voice room ends at 200.
    std::uint64_t person = 1;
    for (int r = 0; r < 500; ++r) {
        Chat* room = space.add_children();
        const std::uint64_t id = std::uint64_t(10'000 + r);
        room->set_id(id);
        const bool voice = r % 5 == 0;
        room->set_kind(voice ? "voice" : "group");
        room->set_title((voice ? "Voice " : "room-") + std::to_string(r));
        room->set_position(r);
        // Deals the rooms out in turn rather than in blocks: rooms 0, 40 and 80 all land in
        // section 100. As 500 is not a multiple of 40, the first 20 sections hold 13 rooms and the
        // others 12.
        room->set_section_id(std::uint64_t(100 + r % 40));
        if (voice) {
            VoiceRoomState* state = space.add_voice();
            state->set_chat_id(id);
            for (int i = 0; i < 2; ++i)
                *state->add_participants()->mutable_user() = benchUser(person++);
        } else {
            RoomCounts* counts = space.add_counts();
            counts->set_chat_id(id);
            // Varies the counts from room to room: room 26 has 26 % 7 = 5 unread and, as 26 = 2 ×
            // 13, one mention.
            counts->set_unread(std::uint32_t(r % 7));
            counts->set_mentions(std::uint32_t(r % 13 == 0));
        }
    }
    return space;
}

void takeAndLayOut500Rooms(benchmark::State& run)
{
    setVoiceRoomModel(nullptr);
    // Done once outside the loop, so building the 500 rooms is not part of the time.
    rememberSpace(benchSpace(), kBenchSpace, nextSpaceLoad());
    QWidget window;
    window.resize(1280, 800);
    window.show();
    int made = 0;
    for (auto _ : run) {
        SpaceRoomsInputs in;
        in.spaceId = kBenchSpace;
        in.role = QStringLiteral("author");
        auto* list = new SpaceRooms(in, &window);
        list->resize(1280, 800);
        list->show();
        // Delivers the pending layout requests at once, without a full turn of the event loop that
        // would bring painting into the figure.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(list->shownItems().size());
        // Tearing the list down is left out of the time. The row count has to be read before the
        // delete.
        run.PauseTiming();
        made = list->rowsMade();
        delete list;
        // Deferred deletions are not handled by themselves outside a running event loop; without
        // this they would pile up from one round to the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        run.ResumeTiming();
    }
    // Of the 580 lines (rooms and headings), those with a widget.
    run.counters["rows made"] = made;
}
BENCHMARK(takeAndLayOut500Rooms)->Unit(benchmark::kMillisecond);

// Counts the paints of speaking rings and of everything else.
class PaintCounter : public QObject {
public:
    int rings = 0;
    int others = 0;

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            if (qobject_cast<SpeakingRing*>(target))
                ++rings;
            else
                ++others;
        }
        // False lets the event go on to its widget, so counting does not stop the painting.
        return false;
    }
};

void speakingChangeRepaintsItsRings(benchmark::State& run)
{
    tests::ScriptedVoiceRoom voice;
    // Members 1 and 2 are the people benchSpace puts in room 10'000, so the joined room and the
    // space's own voice state agree.
    voice.me = 1;
    voice.status_ = VoiceRoomStatus::joined;
    voice.room_ = tests::voiceRoom(10'000, QStringLiteral("Voice 0"));
    VoiceRoomMember me = tests::voiceMember(1, QStringLiteral("Member 1"), true);
    VoiceRoomMember other = tests::voiceMember(2, QStringLiteral("Member 2"));
    voice.members_ = {me, other};
    const SpaceResponse space = benchSpace();
    for (const VoiceRoomState& state : space.voice()) {
        auto& people = voice.presence[std::int64_t(state.chat_id())];
        for (const VoiceParticipant& p : state.participants())
            people.push_back({p.user(), false, false, false});
    }
    setVoiceRoomModel(&voice);
    rememberSpace(space, kBenchSpace, nextSpaceLoad());
    QWidget window;
    window.resize(1280, 800);
    SpaceRoomsInputs in;
    in.spaceId = kBenchSpace;
    in.role = QStringLiteral("author");
    auto* list = new SpaceRooms(in, &window);
    list->resize(1280, 800);
    window.show();
    // Lets the first layout and paints finish before the counter goes in, so that they are not
    // counted as the cost of a change.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    PaintCounter paints;
    qApp->installEventFilter(&paints);
    std::int64_t changes = 0;
    for (auto _ : run) {
        // Index 1 is the other person, not the user. Flipping the flag makes every round a real
        // change, on and off in turn.
        voice.members_[1].speaking = !voice.members_[1].speaking;
        voice.notify();
        QApplication::processEvents();
        ++changes;
    }
    qApp->removeEventFilter(&paints);
    // The max keeps the division defined when no round ran. 300 ring paints over 100 changes would
    // show as 3.
    run.counters["ring paints per change"] = double(paints.rings) / double(std::max<std::int64_t>(changes, 1));
    run.counters["other paints per change"] = double(paints.others) / double(std::max<std::int64_t>(changes, 1));
    delete list;
    // The model is a local of this function, so the global pointer to it must be cleared before it
    // goes.
    setVoiceRoomModel(nullptr);
}
BENCHMARK(speakingChangeRepaintsItsRings)->Unit(benchmark::kMicrosecond);

// 5,000 members, every third online; one more comes online per change.
struct HereBench {
    std::vector<User> members;
    std::uint64_t flip = 2;

    HereBench()
    {
        for (std::uint64_t id = 1; id <= 5000; ++id)
            members.push_back(benchUser(id));
        for (std::uint64_t id = 1; id <= 5000; id += 3)
            setOnline(id);
    }
    // The presence store outlives the benchmark; clearing it gives the next one a start with
    // nobody online.
    ~HereBench() { presenceStore().clear(); }

    static void setOnline(std::uint64_t id)
    {
        Presence online;
        online.set_user_id(id);
        online.set_online(true);
        presenceStore().apply(online);
    }
    void change()
    {
        setOnline(flip);
        // Walks the ids in a ring from 1 to 5000: 4999 gives 5000, and 5000 % 5000 + 1 gives 1, so
        // 0 never comes up.
        flip = flip % 5000 + 1;
    }
};

// The grouping alone: who is in voice, online, offline, in order.
void hereListRegroups5000Members(benchmark::State& run)
{
    HereBench bench;
    HereList list(kBenchSpace, bench.members, {});
    // Cuts the list off from the store's signals, so a change does not set off its own update and
    // the time is that of the groups() call and the change itself.
    QObject::disconnect(&presenceStore(), nullptr, &list, nullptr);
    for (auto _ : run) {
        bench.change();
        benchmark::DoNotOptimize(list.groups().size());
    }
}
BENCHMARK(hereListRegroups5000Members)->Unit(benchmark::kMillisecond);

// What a presence change costs the list as it is drawn: the groups and their rows.
void hereListRedraws5000Members(benchmark::State& run)
{
    HereBench bench;
    HereList list(kBenchSpace, bench.members, {});
    list.resize(320, 480);
    list.show();
    QApplication::processEvents();
    for (auto _ : run) {
        bench.change();
        // Here the list stays connected. Widgets it gave up with deleteLater are freed inside the
        // timed round, so their cost counts and they do not gather.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    run.counters["rows made"] = double(list.rowsMade());
}
BENCHMARK(hereListRedraws5000Members)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform when constructed. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    setPrefs(std::make_unique<Prefs>(folder.path()));
    setSession(std::make_unique<Session>());
    benchmark::Initialize(&argc, argv);
    // Goals are tied to benchmarks by name, so renaming a function means changing its string here.
    // The figures are milliseconds, also for the benchmark that reports in microseconds: 0.3 is
    // 300 µs.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("takeAndLayOut500Rooms", 8),
        kestu::bench::timeUnder("speakingChangeRepaintsItsRings", 0.3),
        kestu::bench::timeUnder("hereListRegroups5000Members", 5),
        kestu::bench::timeUnder("hereListRedraws5000Members", 16),
    });
    benchmark::Shutdown();
    // Releases the session while the QApplication still exists.
    setSession(nullptr);
    return missed;
}
