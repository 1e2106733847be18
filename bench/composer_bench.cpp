// The composer where it is typed into: one keystroke in a 4,000-character
// draft holding 100 emotes, through the field and its text controller, under
// 2 ms; pastes into that draft; and the mention candidates over 10,000
// members under 2 ms.
#include <benchmark/benchmark.h>

#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/chat/chat_controller.h"
#include "app/protocol/message.h"
#include "app/compose/composer_text.h"
#include "app/emotes/emote_field.h"
#include "app/text/emote_text.h"
#include "bench/goals.h"
#include "kestu_auth.pb.h"
#include "kestu_chat.pb.h"

namespace {

// The four-digit padding makes the emote ids run from velkdemo0000 to velkdemo0099, so the draft
// holds 100 different emotes and every pass adds text of the same length.
QString composerBenchDraft()
{
    QString wire;
    for (int i = 0; i < 100; ++i)
        wire += QStringLiteral("words before the emote <:velkWave:velkdemo%1> ").arg(i, 4, 10, QLatin1Char('0'));
    while (wire.size() < 4000)
        wire += QLatin1Char('x');
    return wire;
}

void KeystrokeInLongDraft(benchmark::State& state)
{
    kestu::EmoteTextController controller;
    controller.setWireText(composerBenchDraft());
    kestu::EmoteField field(controller);
    field.resize(400, 200);
    // textCursor() hands out a copy, so moving it does nothing to the field until setTextCursor()
    // puts it back.
    QTextCursor cursor = field.textCursor();
    cursor.setPosition(2000);
    field.setTextCursor(cursor);
    for (auto _ : state) {
        // The backspace takes the typed letter out again, so the draft has the same length in
        // every iteration.
        QTest::keyClick(&field, Qt::Key_A);
        QTest::keyClick(&field, Qt::Key_Backspace);
    }
    // Two keys went through per iteration, hence the factor. The rate is keys per second and
    // kInvert turns it into seconds per key: 2,000 keys in 4 s are 500 a second, reported as
    // 0.002, which is 2 ms and the goal in main().
    state.counters["per_key_ms"] = benchmark::Counter(
        double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(KeystrokeInLongDraft)->Unit(benchmark::kMillisecond);

// Pasting at the caret of the same draft: the most the composer takes (a
// text at the message limit) through the field, and a megabyte, which the
// composer refuses with its notice before the field sees it.
QString composerBenchPasted(qsizetype size)
{
    QString pasted;
    for (int line = 0; pasted.size() < size; ++line)
        pasted += QStringLiteral("line %1 of the pasted log, with words enough to wrap twice or so\n").arg(line);
    // The loop adds whole lines and overshoots, so the cut gives exactly the size asked for, often
    // in mid-line.
    pasted.truncate(size);
    return pasted;
}

void PasteAtTheLimitIntoDraft(benchmark::State& state)
{
    kestu::EmoteTextController controller;
    kestu::EmoteField field(controller);
    field.resize(400, 200);
    field.show();
    QGuiApplication::clipboard()->setText(composerBenchPasted(qsizetype(kestu::kMaxTextBytes) - 4000));
    for (auto _ : state) {
        state.PauseTiming();
        // Each paste makes the draft longer, so it is set afresh with the clock stopped. The caret
        // follows the new text, and processEvents() works off what that caused before timing
        // resumes.
        controller.setWireText(composerBenchDraft());
        QTextCursor cursor = field.textCursor();
        cursor.setPosition(2000);
        field.setTextCursor(cursor);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        field.paste();
        // Events the paste itself posted are handled inside the timed part and count towards its
        // cost.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(PasteAtTheLimitIntoDraft)->Unit(benchmark::kMillisecond);

void PasteMegabyteIntoComposer(benchmark::State& state)
{
    kestu::Chat chat;
    chat.set_id(1);
    chat.set_kind("group");
    kestu::ChatController controller(chat, {}, {});
    // Set once, outside the loop, because a refused paste leaves the draft as it was.
    controller.input().setWireText(composerBenchDraft());
    QGuiApplication::clipboard()->setText(composerBenchPasted(1 << 20));
    for (auto _ : state) {
        auto pasting = controller.smartPaste();
        benchmark::DoNotOptimize(controller.input().text().size());
    }
    controller.dispose();
}
BENCHMARK(PasteMegabyteIntoComposer)->Unit(benchmark::kMillisecond);

void MentionCandidatesOverManyMembers(benchmark::State& state)
{
    std::vector<kestu::User> members;
    for (int i = 0; i < 10'000; ++i) {
        kestu::User user;
        user.set_id(std::uint64_t(i + 1));
        user.set_username(QStringLiteral("user%1").arg(i).toStdString());
        // 97 and 89 share no factor, so a full name first repeats after 8,633 members. The query
        // "last1" begins eleven of the surnames, leaving case aside: Last1 and Last10 to Last19.
        user.set_name(QStringLiteral("First%1 Last%2").arg(i % 97).arg(i % 89).toStdString());
        members.push_back(user);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(kestu::mentionCandidates(members, QStringLiteral("last1"), 1));
}
BENCHMARK(MentionCandidatesOverManyMembers)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is built, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::counterUnder("KeystrokeInLongDraft", "per_key_ms", 0.002),
        kestu::bench::timeUnder("MentionCandidatesOverManyMembers", 2),
    });
    benchmark::Shutdown();
    return missed;
}
