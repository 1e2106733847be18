// The composer where it is typed into: one keystroke in a 4,000-character
// draft holding 100 emotes, through the field and its text controller, under
// 2 ms; and the mention candidates over 10,000 members under 2 ms.
#include <benchmark/benchmark.h>

#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/screens/chat/composer_text.h"
#include "app/emotes/emote_field.h"
#include "app/text/emote_text.h"
#include "kestu_auth.pb.h"

namespace {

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
    QTextCursor cursor = field.textCursor();
    cursor.setPosition(2000);
    field.setTextCursor(cursor);
    for (auto _ : state) {
        QTest::keyClick(&field, Qt::Key_A);
        QTest::keyClick(&field, Qt::Key_Backspace);
    }
    state.counters["per_key_ms"] = benchmark::Counter(
        double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(KeystrokeInLongDraft)->Unit(benchmark::kMillisecond);

// A megabyte of text pasted at the caret of the same draft: what the field
// does with it (the send refuses a text over the message limit later).
void PasteMegabyteIntoDraft(benchmark::State& state)
{
    QString pasted;
    for (int line = 0; pasted.size() < (1 << 20); ++line)
        pasted += QStringLiteral("line %1 of the pasted log, with words enough to wrap twice or so\n").arg(line);
    kestu::EmoteTextController controller;
    kestu::EmoteField field(controller);
    field.resize(400, 200);
    field.show();
    QGuiApplication::clipboard()->setText(pasted);
    for (auto _ : state) {
        state.PauseTiming();
        controller.setWireText(composerBenchDraft());
        QTextCursor cursor = field.textCursor();
        cursor.setPosition(2000);
        field.setTextCursor(cursor);
        state.ResumeTiming();
        field.paste();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(PasteMegabyteIntoDraft)->Unit(benchmark::kMillisecond);

void MentionCandidatesOverManyMembers(benchmark::State& state)
{
    std::vector<kestu::User> members;
    for (int i = 0; i < 10'000; ++i) {
        kestu::User user;
        user.set_id(std::uint64_t(i + 1));
        user.set_username(QStringLiteral("user%1").arg(i).toStdString());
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
