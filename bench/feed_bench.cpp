// The feed: scrolling the posts tab one screen at 1280 × 800 over 1,000
// mixed posts with their pictures cached (layout, new cards and paint;
// goals: median under 16 ms, p99 under 33 ms, reported as counters), and
// merging a page of 20 into a list of 1,000 (goal: under 1 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/core/app_paths.h"
#include "app/feed/feed_controller.h"
#include "app/feed/feed_screen.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "bench/cached_picture.h"
#include "app/net/api_service.h"
#include "bench/goals.h"

namespace {

using namespace kestu;

// A few pictures in the cache, shared by the posts that show pictures.
std::vector<Attachment> feedBenchPictures()
{
    std::vector<Attachment> pictures;
    // Eight pictures with ids 9000 to 9007 and hues from 0 to 280 in steps of 40.
    for (int i = 0; i < 8; ++i)
        pictures.push_back(bench::cachedBenchPicture(std::uint64_t(9000 + i), "p.jpg", QColor::fromHsv(i * 40, 120, 220)));
    return pictures;
}

// Builds posts with consecutive ids from firstId, so two calls can give lists that do not overlap.
// The pictures must not be empty: their count is the divisor that picks one for each post.
std::vector<Post> feedBenchPosts(int count, std::uint64_t firstId, const std::vector<Attachment>& pictures)
{
    std::vector<Post> posts;
    for (int i = 0; i < count; ++i) {
        Post post;
        post.set_id(firstId + std::uint64_t(i));
        post.set_owner_kind("user");
        // Nine people, ids 100 to 108, share the posts, and each post's owner is also its author.
        post.set_owner_id(100 + std::uint64_t(i % 9));
        post.mutable_author()->set_id(100 + std::uint64_t(i % 9));
        post.mutable_author()->set_name("Author " + std::to_string(i % 9));
        post.set_is_public(true);
        // Newest first, ten minutes apart. The time depends on the index alone, so lists made with
        // different first ids carry the same times.
        post.set_created_at(1'760'000'000 - i * 600);
        post.set_text("Post " + std::to_string(i) + ": a few words about the walk, the weather and the view.");
        // Mixed: text, one picture, a roll, a mosaic.
        switch (i % 4) {
        case 1: *post.add_media() = pictures[std::size_t(i) % pictures.size()]; break;
        // A roll takes three pictures in a row and wraps round at the end: with eight pictures,
        // post 6 gets numbers 6, 7 and 0.
        case 2:
            post.set_kind("roll");
            for (int k = 0; k < 3; ++k)
                *post.add_media() = pictures[std::size_t(i + k) % pictures.size()];
            break;
        case 3:
            post.set_kind("roll");
            post.set_layout("mosaic");
            for (int k = 0; k < 4; ++k)
                *post.add_media() = pictures[std::size_t(i + k) % pictures.size()];
            break;
        default: post.set_kind("text"); break;
        }
        posts.push_back(post);
    }
    return posts;
}

// Takes the list by value, so sorting leaves the caller's order alone. The index is the share of
// the count, rounded down: of 200 values, 0.5 gives index 100 and 0.99 gives index 198, the second
// largest. The cap keeps a share of 1 inside the list, and an empty list gives 0.
double feedBenchPercentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = std::min(values.size() - 1, std::size_t(share * double(values.size())));
    return values[at];
}

void scrollPostsOneScreen(benchmark::State& state)
{
    QTemporaryDir folder;
    setAppSupportDir(folder.path());
    setMediaCache(nullptr);
    const auto pictures = feedBenchPictures();
    ApiService api;
    FeedController feed(api);
    feed.setPosts(feedBenchPosts(1000, 1, pictures));
    FeedView view(feed, {});
    view.resize(1280, 800);
    view.show();
    view.enterFeed(false);
    QApplication::processEvents();
    QScrollBar* bar = view.list()->verticalScrollBar();
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    // At a height of 800, the list goes back to the top once less than 1,600 px plus pagingPx
    // remain below. The jump is kept out of both measurements: the library's clock is paused, and
    // the frame's own clock starts later.
    for (auto _ : state) {
        // Far from the end, so no page is asked for.
        if (bar->value() + 2 * view.height() + int(FeedView::pagingPx) > bar->maximum()) {
            state.PauseTiming();
            bar->setValue(0);
            QApplication::processEvents();
            state.ResumeTiming();
        }
        // Each frame is timed here as well, because the library reports an average, while the
        // median and p99 need the single values.
        const auto start = std::chrono::steady_clock::now();
        // Moves by one viewport height, so each frame shows a new screenful; the render that
        // follows paints within the call, without waiting for a paint event.
        bar->setValue(bar->value() + view.list()->viewport()->height());
        view.render(&frame);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        frames.push_back(took.count());
    }
    state.counters["median_ms"] = feedBenchPercentile(frames, 0.5);
    state.counters["p99_ms"] = feedBenchPercentile(frames, 0.99);
    state.counters["cards_built"] = double(view.cards().size());
    // Both globals are reset before the temporary folder is removed at the end of the function.
    setMediaCache(nullptr);
    setAppSupportDir({});
}
// The fixed count gives the percentiles 200 frames to work with.
BENCHMARK(scrollPostsOneScreen)->Unit(benchmark::kMillisecond)->Iterations(200);

void mergePageOfTwentyIntoThousand(benchmark::State& state)
{
    ApiService api;
    FeedController feed(api);
    // One empty attachment is enough: the posts need something to pick from, but nothing is drawn
    // here.
    const std::vector<Attachment> picture{Attachment()};
    const auto listed = feedBenchPosts(1000, 1, picture);
    // Ids 5000 to 5019 do not occur among the listed 1 to 1000, so all twenty are new to the list.
    const auto page = feedBenchPosts(20, 5000, picture);
    for (auto _ : state) {
        state.PauseTiming();
        // Puts the list back to 1,000 before each pass, untimed; otherwise the second pass would
        // merge posts that are already there.
        feed.setPosts(listed);
        state.ResumeTiming();
        feed.appendAll(page);
    }
    // Checks the state the last pass left: 1,000 listed plus 20 merged.
    if (feed.postsView().size() != 1020)
        state.SkipWithError("the page was not merged");
}
BENCHMARK(mergePageOfTwentyIntoThousand)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Set before the application is made, since the platform plugin is chosen in its constructor.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The time goals are in milliseconds whatever unit a benchmark prints: the merge is shown in
    // microseconds, yet its limit of 1 means 1 ms. The result becomes the exit code.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::counterUnder("scrollPostsOneScreen", "median_ms", 16),
        kestu::bench::counterUnder("scrollPostsOneScreen", "p99_ms", 33),
        kestu::bench::timeUnder("mergePageOfTwentyIntoThousand", 1),
    });
    benchmark::Shutdown();
    return missed;
}
