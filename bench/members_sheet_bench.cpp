// The members sheet of a space with 10,000 members and 50 custom roles:
// the first screen, sorted by role and drawn (goal: under 16 ms; also with
// every avatar's look painted anew), and a change of the sort (goal: under
// 8 ms; the sorted copy is kept until the sort, the members or the roles
// change).
#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include "app/core/prefs.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/screens/spaces/members_sheet.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/scroll_behavior.h"
#include "bench/goals.h"
#include "kestu.pb.h"

namespace {

using namespace kestu;

constexpr std::uint64_t kMembersBenchSpace = 8100;

struct MembersBenchWorld {
    Chat chat;
    std::vector<User> members;
    std::map<std::uint64_t, QString> roles;
    RolesResponse custom;
};

const MembersBenchWorld& membersBenchWorld()
{
    static const MembersBenchWorld world = [] {
        MembersBenchWorld w;
        w.chat.set_id(kMembersBenchSpace);
        w.chat.set_kind("community");
        w.custom.set_chat_id(kMembersBenchSpace);
        for (int r = 0; r < 50; ++r) {
            Role* role = w.custom.add_roles();
            role->set_id(std::uint64_t(500 + r));
            role->set_name("Role " + std::to_string(r));
            role->set_color(std::uint32_t(0x102030 * (r + 1)) & 0xFFFFFFu);
        }
        for (std::uint64_t id = 1; id <= 10'000; ++id) {
            User user;
            user.set_id(id);
            user.set_username("member" + std::to_string(id));
            user.set_name("Member " + std::to_string((id * 7919) % 10'000));
            w.members.push_back(user);
            w.roles[id] = id == 1 ? QStringLiteral("author") : id % 50 == 0 ? QStringLiteral("redactor")
                                                                            : QStringLiteral("member");
            // A third of the members hold one or two roles.
            if (id % 3 == 0) {
                MemberRole* grant = w.custom.add_grants();
                grant->set_user_id(id);
                grant->set_role_id(500 + id % 50);
                if (id % 9 == 0) {
                    MemberRole* second = w.custom.add_grants();
                    second->set_user_id(id);
                    second->set_role_id(500 + (id / 9) % 50);
                }
            }
        }
        return w;
    }();
    return world;
}

MembersSheet* openMembersBenchSheet(QWidget& window)
{
    const MembersBenchWorld& world = membersBenchWorld();
    auto* sheet = new MembersSheet(world.chat, world.members, QStringLiteral("author"), world.roles, &window);
    sheet->resize(window.size());
    session().api().roleUpdates.publish(world.custom);
    QApplication::processEvents();
    sheet->setByRole(true);
    sheet->show();
    sheet->grab();
    return sheet;
}

void membersFirstScreen(benchmark::State& run)
{
    QWidget window;
    window.resize(1280, 800);
    window.show();
    for (auto _ : run) {
        MembersSheet* sheet = openMembersBenchSheet(window);
        run.PauseTiming();
        if (!sheet->customRoles() || sheet->sorted().size() != 10'000)
            run.SkipWithError("the sheet did not take the roles");
        delete sheet;
        QApplication::processEvents();
        run.ResumeTiming();
    }
}
BENCHMARK(membersFirstScreen)->Unit(benchmark::kMillisecond);

// The same with no avatar look kept from before: each is painted anew, as on
// the first opening after a start.
void membersFirstScreenNewLooks(benchmark::State& run)
{
    QWidget window;
    window.resize(1280, 800);
    window.show();
    for (auto _ : run) {
        run.PauseTiming();
        avatarLooks().clear();
        run.ResumeTiming();
        MembersSheet* sheet = openMembersBenchSheet(window);
        run.PauseTiming();
        delete sheet;
        QApplication::processEvents();
        run.ResumeTiming();
    }
}
BENCHMARK(membersFirstScreenNewLooks)->Unit(benchmark::kMillisecond);

void membersSortChange(benchmark::State& run)
{
    QWidget window;
    window.resize(1280, 800);
    window.show();
    MembersSheet* sheet = openMembersBenchSheet(window);
    bool byRole = true;
    for (auto _ : run) {
        byRole = !byRole;
        sheet->setByRole(byRole);
        sheet->grab();
        // The rows of the old order go as the event loop's turn ends, as in
        // the program; without it they would pile up from turn to turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    delete sheet;
}
BENCHMARK(membersSortChange)->Unit(benchmark::kMillisecond);

// The order alone, without the widgets.
void membersSortedByRole(benchmark::State& run)
{
    const MembersBenchWorld& world = membersBenchWorld();
    for (auto _ : run)
        benchmark::DoNotOptimize(sortedMembers(world.members, world.roles, &world.custom, true));
}
BENCHMARK(membersSortedByRole)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's own scroll bars, as every window of it has them.
    kestu::KestuScrollBehavior::install();
    QTemporaryDir folder;
    setPrefs(std::make_unique<Prefs>(folder.path()));
    setSession(std::make_unique<Session>());
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("membersFirstScreen", 16),
        kestu::bench::timeUnder("membersFirstScreenNewLooks", 16),
        kestu::bench::timeUnder("membersSortChange", 8),
    });
    benchmark::Shutdown();
    setSession(nullptr);
    return missed;
}
