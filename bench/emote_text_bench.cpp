// Emote text where it runs most: previews of 10,000 texts (chat lists and
// notifications) through plainEmoteText, under 1 ms without tokens and under
// 10 ms with one each; and an animated emoji frame of 94 × 94 at ratio 2,
// rendered under 1.5 ms and, once cached, drawn under 50 µs.
#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/emotes/emoji_anim.h"
#include "app/text/emote_text.h"
#include "bench/goals.h"
#include "devserver/handlers.h"

namespace {

QStringList texts(bool withToken)
{
    QStringList out;
    for (int i = 0; i < 10'000; ++i) {
        QString text = QStringLiteral("message number %1, see you at the entrance at five").arg(i);
        if (withToken)
            text.insert(8, QStringLiteral(" <:velkWave:velkdemo%1> ").arg(i % 10000, 4, 10, QLatin1Char('0')));
        out.append(text);
    }
    return out;
}

void PlainWithoutTokens(benchmark::State& state)
{
    const QStringList all = texts(false);
    for (auto _ : state)
        for (const QString& text : all)
            benchmark::DoNotOptimize(kestu::plainEmoteText(text));
}
BENCHMARK(PlainWithoutTokens)->Unit(benchmark::kMillisecond);

void PlainWithOneToken(benchmark::State& state)
{
    const QStringList all = texts(true);
    for (auto _ : state)
        for (const QString& text : all)
            benchmark::DoNotOptimize(kestu::plainEmoteText(text));
}
BENCHMARK(PlainWithOneToken)->Unit(benchmark::kMillisecond);

std::shared_ptr<kestu::LottieAnimation> heart()
{
    static auto animation = kestu::LottieAnimation::fromData(kestu::devserver::demoLottie(QStringLiteral("2764")));
    return animation;
}

void RenderFrame(benchmark::State& state)
{
    int frame = 0;
    for (auto _ : state) {
        // A fresh animation each time, so every frame is rendered, not cached.
        state.PauseTiming();
        auto fresh = kestu::LottieAnimation::fromData(kestu::devserver::demoLottie(QStringLiteral("2764")));
        state.ResumeTiming();
        benchmark::DoNotOptimize(fresh->frame(frame++ % fresh->frameCount(), 188));
    }
}
BENCHMARK(RenderFrame)->Unit(benchmark::kMicrosecond);

void DrawCachedFrame(benchmark::State& state)
{
    const auto animation = heart();
    QImage target(188, 188, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    animation->frame(10, 188);
    for (auto _ : state) {
        QPainter p(&target);
        p.drawImage(QRectF(0, 0, 94, 94), animation->frame(10, 188));
    }
}
BENCHMARK(DrawCachedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("PlainWithoutTokens", 1),
        kestu::bench::timeUnder("PlainWithOneToken", 10),
        kestu::bench::timeUnder("RenderFrame", 1.5),
        kestu::bench::timeUnder("DrawCachedFrame", 0.05),
    });
    return missed;
}
