// The post screen's comments: threading 5,000 comments and laying out their
// list at a phone width (goal: under 16 ms together), and placing one answer
// in that list (goal: under 1 ms). The channel screen: scrolling a channel of
// 500 posts one screen at 1280 x 800, layout and paint (goal: median under
// 16 ms, p99 reported too).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/secret_store.h"
#include "app/feed/channel_screen.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_screen.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "bench/cached_picture.h"
#include "bench/goals.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace {

using namespace kestu;

// Measures three things on made-up data: threading comments and laying them out, putting one
// answer into a threaded list, and scrolling a channel's posts. The comment benches work on plain
// lists from commentsBenchList. The scroll bench needs more: main registers a fake server answer
// with 500 posts and resumes a session, then a ChannelBody loads those posts and is scrolled and
// rendered frame by frame. It times each frame itself and reports percentiles as counters, and its
// goal is checked against the median counter rather than the library's own time.
std::vector<PostComment> commentsBenchList(std::uint64_t count)
{
    std::vector<PostComment> out;
    out.reserve(count);
    for (std::uint64_t id = 1; id <= count; ++id) {
        PostComment c;
        c.set_id(id);
        // Every fourth one answers a recent top-level comment; a few answer answers.
        c.set_reply_to(id % 4 == 0 ? id - id % 8 - 1 + (id % 8 == 0 ? 1 : 0) : id % 97 == 0 ? id - 4 : 0);
        // An answer may only point to an earlier comment. Id 4 gives 4 - 4 - 1, which wraps to a
        // huge unsigned number, and id 8 gives 8, itself; both become top-level here. Id 12 gives
        // 12 - 4 - 1 = 7 and stays an answer.
        if (c.reply_to() >= id)
            c.set_reply_to(0);
        c.mutable_author()->set_id(id % 13);
        c.mutable_author()->set_name("Walker " + std::to_string(id % 13));
        c.set_text(id % 3 == 0 ? "The ridge was clear all morning, we saw the lake from the top." : "Nice!");
        out.push_back(c);
    }
    return out;
}

void BM_ThreadAndLayOut(benchmark::State& state)
{
    const auto shown = commentsBenchList(5000);
    for (auto _ : state) {
        const auto threaded = threadComments(shown);
        // A new list for each round, so no row heights measured in an earlier round can be reused.
        PostCommentList list;
        list.resize(420, 800);
        list.setComments(threaded, 0);
        benchmark::DoNotOptimize(list.layOut(420));
        state.counters["measured"] = list.measuredRows();
    }
}
BENCHMARK(BM_ThreadAndLayOut)->Unit(benchmark::kMillisecond);

void BM_InsertAnswer(benchmark::State& state)
{
    const auto threaded = threadComments(commentsBenchList(5000));
    PostComment answer;
    answer.set_id(90'000);
    // Aims at the middle of the list, so that the place is not found at either end. If the comment
    // there is itself an answer, comment 1 is used, which is always top-level.
    answer.set_reply_to(threaded[threaded.size() / 2].reply_to() == 0 ? threaded[threaded.size() / 2].id() : 1);
    for (auto _ : state) {
        // insertComment changes the list in place, so each round needs a fresh copy of the 5,000
        // comments; making that copy is kept off the clock.
        state.PauseTiming();
        auto list = threaded;
        state.ResumeTiming();
        insertComment(list, answer);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_InsertAnswer)->Unit(benchmark::kMicrosecond);

constexpr std::uint64_t commentsBenchChannel = 5;

// One picture in the media cache, shown by every third post.
Attachment commentsBenchPicture() { return bench::cachedBenchPicture(9100, "ridge.jpg", QColor(90, 140, 200)); }

// Newest first, as the server lists them.
std::vector<Post> commentsBenchChannelPosts(int count)
{
    const Attachment picture = commentsBenchPicture();
    std::vector<Post> posts;
    // Counts down so that the highest id comes first; created_at grows by an hour per id, which
    // makes it the newest as well.
    for (int i = count; i >= 1; --i) {
        Post post;
        post.set_id(std::uint64_t(i));
        post.set_owner_kind("channel");
        post.set_owner_id(commentsBenchChannel);
        post.mutable_author()->set_id(300);
        post.mutable_author()->set_name("Trail news");
        post.set_is_public(true);
        post.set_created_at(1'760'000'000 + i * 3600);
        post.set_comment_count(std::uint32_t(i % 7));
        post.set_likes_count(std::uint32_t(i % 40));
        post.set_text("Update " + std::to_string(i) +
                      (i % 2 ? ": the upper path is open again; bring spikes for the last stretch above the hut."
                             : ": snow on the pass."));
        // Of 500 posts 166 carry the picture, all of them the same attachment; the others are
        // marked as text.
        if (i % 3 == 0)
            *post.add_media() = picture;
        else
            post.set_kind("text");
        posts.push_back(post);
    }
    return posts;
}

// Takes its own copy to sort, so the caller's frames keep their order. No values give 0.
double commentsBenchPercentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // With 200 frames, 0.5 picks index 100 and 0.99 index 198. A share of 1 would land one past
    // the end, hence the limit to the last index.
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

void BM_ScrollChannelOneScreen(benchmark::State& state)
{
    Chat chat;
    chat.set_id(commentsBenchChannel);
    chat.set_kind("channel");
    chat.set_title("Trail news");
    chat.set_is_public(true);
    ChatControllerOptions options;
    options.myRole = QStringLiteral("reader");
    ChatController controller(chat, {}, std::move(options));
    PostListController posts(session().api());
    // Declared after the controller and the post list it is built from, so it is destroyed before
    // them.
    ChannelBody body(controller, posts, {});
    body.resize(1280, 800);
    body.show();
    // The 500 must match the number of posts main gives the fake server, or this waits in vain and
    // the bench is skipped.
    if (!tests::waitUntil([&] { return !body.loading() && posts.postsView().size() == 500; }, 20'000)) {
        state.SkipWithError("the channel did not load");
        return;
    }
    QApplication::processEvents();
    QScrollBar* bar = body.list()->verticalScrollBar();
    const int screen = body.list()->viewport()->height();
    QImage frame(body.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    for (auto _ : state) {
        // Upwards from the newest, back to the bottom short of the top, where
        // the (empty) older page would be asked for.
        if (bar->value() - screen < 2 * screen) {
            // Reached when the bar stands under three screens from the top: with a screen of 700,
            // at 2,099 or less. A step therefore ends no higher than two screens from the top. The
            // jump and the events it causes are not timed.
            state.PauseTiming();
            bar->setValue(bar->maximum());
            QApplication::processEvents();
            state.ResumeTiming();
        }
        // The library reports a mean over the run, so single frames are timed here to get a median
        // and a p99. render paints at once, which puts the layout and the paint of the new
        // position inside the span.
        const auto start = std::chrono::steady_clock::now();
        bar->setValue(bar->value() - screen);
        body.render(&frame);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        frames.push_back(took.count());
    }
    state.counters["median_ms"] = commentsBenchPercentile(frames, 0.5);
    state.counters["p99_ms"] = commentsBenchPercentile(frames, 0.99);
    state.counters["cards"] = double(body.cards().size());
    controller.dispose();
}
// The fixed count gives the percentiles the same number of frames on each run.
BENCHMARK(BM_ScrollChannelOneScreen)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv)
{
    // A platform chosen in the environment is kept, so the bench can also be run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tests::TempAppFolder folder;
    tests::FakeServer server;
    server.serveTheClient();
    User me;
    me.set_id(101);
    me.set_username("bench");
    server.on(Envelope::kResumeRequest, [me](const Envelope&) {
        Envelope reply;
        *reply.mutable_resume_response()->mutable_user() = me;
        return std::optional<Envelope>(reply);
    });
    // The whole channel in the first answer; older pages are empty.
    const std::vector<Post> channel = commentsBenchChannelPosts(500);
    // Has to be registered before the benches run, since the channel asks for its posts as it
    // loads. The handler holds its own copy of them.
    server.on(Envelope::kOwnerPostsRequest, [channel](const Envelope& request) {
        Envelope reply;
        // Also makes the reply a post list when nothing is added, so a request for older posts
        // gets an empty page rather than no answer.
        auto* list = reply.mutable_post_list();
        if (request.owner_posts_request().before_id() == 0)
            for (const Post& post : channel)
                *list->add_posts() = post;
        return std::optional<Envelope>(reply);
    });
    tests::await(secretStore().write(QStringLiteral("kestu.session.token"), QStringLiteral("bench")));
    setSession(std::make_unique<Session>());
    session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    if (!tests::await(session().tryResume()) || !session().user())
        qFatal("no session");

    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_ThreadAndLayOut", 16),
        kestu::bench::timeUnder("BM_InsertAnswer", 1),
        kestu::bench::counterUnder("BM_ScrollChannelOneScreen", "median_ms", 16),
    });
    benchmark::Shutdown();
    // Outgoing goes before the session, and the server settings last; the fake server itself lives
    // until main returns.
    Outgoing::reset();
    setSession(nullptr);
    ServerConfig::reset();
    return missed;
}
