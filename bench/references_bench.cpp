// Content references, with goals of our own:
// - reading 1,000 mixed links (own posts, stories and reviews, other hosts,
//   broken ids): under 5 ms, so a chat page's links never show;
// - telling a repost story from a plain text story that names content but
//   whose text matches no language (every catalogue is compared): under
//   50 µs per story;
// - the share sheet's grid over 2,000 chats with 24 recents and a search:
//   under 2 ms per keystroke;
// - a referenced post's card built, laid out and drawn at 300 px: under
//   4 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/core/locale.h"
#include "app/feed/content_reference.h"
#include "app/feed/share_post.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "bench/goals.h"

namespace {

using namespace kestu;

// Times four pieces of the content reference code and checks the times against limits. Each
// benchmark prepares its input before the loop; the first three also test their result afterwards,
// so a fast but wrong answer is reported as an error instead of a time. main sets up what they
// share: the application, the service hosts that the links are judged by, and the scope for texts.
// It then passes the limits to runWithGoals, whose result becomes the exit status.
QStringList referencesBenchLinks()
{
    const QStringList shapes = {
        QStringLiteral("https://velk.test/p/%1"),
        QStringLiteral("https://VELK.test/story/%1?from=chat#velk-repost"),
        QStringLiteral("http://velk.test:8443/review/%1"),
        QStringLiteral("kestu://post/%1"),
        QStringLiteral("https://elsewhere.example/p/%1"),
        QStringLiteral("https://velk.test/p/0%1"),
        QStringLiteral("https://user@velk.test/story/%1"),
        QStringLiteral("https://velk.test/p/%1/extra"),
        QStringLiteral("https://velk.test/p/%1999999999999999999"),
        QStringLiteral("not a link at all %1"),
    };
    QStringList links;
    for (int i = 0; i < 1000; ++i)
        links << shapes[i % shapes.size()].arg(1000 + i);
    return links;
}

void readThousandLinks(benchmark::State& state)
{
    const QStringList links = referencesBenchLinks();
    int found = 0;
    for (auto _ : state) {
        // Starts again on each pass, so the check after the loop sees the count of one pass and
        // not a running total.
        found = 0;
        for (const QString& link : links)
            found += referenceFromLink(link).has_value() ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    // 400 is four shapes of ten at 100 links each, which fits the first four being read and the
    // other six refused. A shape added or changed above needs this number changed too.
    if (found != 400)
        state.SkipWithError("the links were not read as expected");
}
BENCHMARK(readThousandLinks)->Unit(benchmark::kMillisecond);

void tellARepostStoryInEveryLanguage(benchmark::State& state)
{
    Story story;
    story.set_kind("text");
    story.set_text("A walk along the ridge");
    // The link names a post while the text is ordinary, so the link alone does not settle the
    // answer and the text has to be looked at.
    story.set_link("https://velk.test/p/4021");
    for (auto _ : state)
        benchmark::DoNotOptimize(embeddedStoryReference(story));
    if (embeddedStoryReference(story))
        state.SkipWithError("a plain story read as a repost");
}
BENCHMARK(tellARepostStoryInEveryLanguage)->Unit(benchmark::kMicrosecond);

void shareGridOverTwoThousandChats(benchmark::State& state)
{
    std::vector<ChatSummary> chats;
    const char* words[] = {"Trail", "Cooking", "Ridge", "Family", "Work", "Books", "Night", "Climbing"};
    for (int i = 0; i < 2000; ++i) {
        ChatSummary summary;
        summary.mutable_chat()->set_id(std::uint64_t(i + 1));
        // The channel test comes first: chat 21 divides by both 7 and 3 and becomes a channel, not
        // a group.
        summary.mutable_chat()->set_kind(i % 7 == 0 ? "channel" : i % 3 == 0 ? "group" : "direct");
        summary.mutable_chat()->set_title(std::string(words[i % 8]) + " " + std::to_string(i));
        summary.set_my_role(i % 7 == 0 ? "author" : "member");
        chats.push_back(summary);
    }
    // Converted once, outside the loop, because a keystroke in the search repeats only the
    // ordering.
    const std::vector<ShareDestination> destinations = shareDestinationsOf(chats, appStrings());
    QStringList recents;
    // Chat ids start at 1, so these recents are chats 1, 38, 75 and so on, spread through the list
    // without repeats.
    for (int i = 0; i < kShareRecentsMax; ++i)
        recents << QStringLiteral("chat:%1").arg(1 + i * 37);
    std::size_t shown = 0;
    for (auto _ : state) {
        // Of the eight title words only Ridge contains "ri", which makes 250 of the 2,000 titles.
        shown = shareGridOrder(destinations, recents, QStringLiteral("ri")).size();
        benchmark::DoNotOptimize(shown);
    }
    if (shown == 0)
        state.SkipWithError("the search found nothing");
}
BENCHMARK(shareGridOverTwoThousandChats)->Unit(benchmark::kMicrosecond);

void referencedPostCardDrawn(benchmark::State& state)
{
    ApiService api;
    Post post;
    post.set_id(4021);
    post.mutable_author()->set_name("Ben");
    post.set_text("Ridge at dawn: the light came up over the valley while we waited with the tea. "
                  "Three hours up, and worth every step of it.");
    // Shared by the iterations, and wider than the 300 px card. It is cleared before each drawing
    // so that no earlier card shows through.
    QImage target(320, 400, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        ContentReferenceCard card(api, contentReference(QStringLiteral("post"), post.id()), true, 0);
        card.postBubble()->showLoaded(post);
        // The height follows from the loaded post and the width, so the order is load, measure,
        // resize, place, draw.
        const int height = card.heightForWidth(300);
        card.resize(300, height);
        card.place();
        target.fill(Qt::transparent);
        QPainter painter(&target);
        card.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(height);
        // The card's own request (refused at once: no connection) ends
        // outside the measured time.
        state.PauseTiming();
        QApplication::processEvents();
        // The card is destroyed at the end of the iteration, after timing resumes, so its
        // destruction counts.
        state.ResumeTiming();
    }
    QApplication::processEvents();
}
BENCHMARK(referencedPostCardDrawn)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt chooses its platform while the application is constructed, so this must be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ServerConfig::setServiceHosts(QStringLiteral("velk.test"), QStringLiteral("second.velk.test"),
                                  QStringLiteral("mirror.velk.test"));
    AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
    benchmark::Initialize(&argc, argv);
    // Limits are in milliseconds whatever unit a benchmark prints: 0.05 is the 50 µs goal. The
    // names must match the registered functions.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("readThousandLinks", 5),
        kestu::bench::timeUnder("tellARepostStoryInEveryLanguage", 0.05),
        kestu::bench::timeUnder("shareGridOverTwoThousandChats", 2),
        kestu::bench::timeUnder("referencedPostCardDrawn", 4),
    });
    benchmark::Shutdown();
    return missed;
}
