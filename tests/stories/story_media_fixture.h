// Stories with media on the fake server: the story lists over the socket,
// and over HTTP each story's playlist address ("/story-video/<id>"), the
// playlist itself (the test clip, which the player reads as it is), the
// media's full file and its thumbnail. Each route can be refused, held or
// left unanswered; the clips come from the playback fixture.
#pragma once

#include <map>
#include <set>

#include "app/playback/mpv_player.h"
#include "tests/stories/story_fixture.h"
#include "tests/support/pictures.h"
#include "tests/support/playback_fixture.h"

namespace kestu::tests {

// Serves story media from fixed bytes while letting a test choose, per story, how the playlist
// address, the stream and the full file answer. The handlers look the choice up when a request
// arrives, so a test may change a route after the story has been made, even between two requests.
class StoryMediaFixture : public StoryFixture {
protected:
    enum class Route { ok, refused, held };

    void SetUp() override
    {
        StoryFixture::SetUp();
        setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
        // The assertion ends this SetUp alone when it fails: `clip` stays empty and no sign-in or
        // story handler follows.
        ASSERT_TRUE(TestClips::get().ok()) << "ffmpeg could not make the test clips";
        clip = TestClips::get().bytes(QStringLiteral("clip3.mp4"));
        thumb = encodedImage(90, 160, "PNG");
        signInAnna();
        server.on(Envelope::kStoriesOfRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            const auto user = request.stories_of_request().user_id();
            asked.push_back(user);
            // Indexing the map adds an empty list for a user the test did not set up, so such a
            // user gets a reply with no stories.
            return storiesReply(lists[user]);
        });
        server.on(Envelope::kStoryTrayRequest, [this](const Envelope&) { return std::optional<Envelope>(trayReply(tray)); });
    }
    void TearDown() override
    {
        // Replies still held are let go before the base fixture takes its parts down.
        server.releaseHttp();
        StoryFixture::TearDown();
    }

    // Story 3 has media 5003, which keeps the two kinds of id apart for story ids below 5000.
    static std::uint64_t mediaOf(std::uint64_t storyId) { return 5'000 + storyId; }

    // Making the story also registers its routes, so a test needs no separate call to serve it. It
    // expires an hour from now.
    Story videoStory(std::uint64_t id, std::uint64_t author, bool seen = false)
    {
        Story story = makeStory(id, author, nowSeconds() + 3600, seen, "video");
        story.set_text("");
        story.set_media_id(mediaOf(id));
        story.mutable_media()->set_id(mediaOf(id));
        story.mutable_media()->set_size(std::uint64_t(clip.size()));
        story.mutable_media()->set_mime_type("video/mp4");
        serveStoryMedia(id);
        return story;
    }
    // The full file is `size` bytes of the letter x, so it stands for a download of a chosen
    // length and not for a picture that decodes. It takes no notice of `fileRoutes`, and no
    // thumbnail route is registered here.
    Story photoStory(std::uint64_t id, std::uint64_t author, std::uint64_t size, bool seen = false)
    {
        Story story = makeStory(id, author, nowSeconds() + 3600, seen, "photo");
        story.set_text("");
        story.set_media_id(mediaOf(id));
        story.mutable_media()->set_id(mediaOf(id));
        story.mutable_media()->set_size(size);
        const QByteArray bytes = QByteArray(qsizetype(size), 'x');
        // The bytes are captured by value because they are local to this call, and each photo
        // keeps its own size.
        server.onHttp("GET", "/media/" + QByteArray::number(mediaOf(id)),
                      [bytes](const HttpRequest& request) { return rangeReply(request, bytes); });
        return story;
    }

    // The routes of a video story: its playlist address, the playlist, the
    // full file and the thumbnail, each as `routes` says (ok by default).
    void serveStoryMedia(std::uint64_t id)
    {
        const QByteArray base = "/story-video/" + QByteArray::number(id);
        server.onHttp("GET", base, [this, id, base](const HttpRequest&) {
            const Route route = routeOf(playlistRoutes, id);
            HttpResponse reply{route == Route::refused ? 404 : 200, {}, base + "/master.m3u8?t=ticket"};
            // A held route is prepared as a normal 200 reply and merely marked, so releasing it
            // delivers the address.
            reply.hold = route == Route::held;
            return reply;
        });
        server.onHttp("GET", base + "/master.m3u8", [this, id](const HttpRequest& request) {
            HttpResponse reply = rangeReply(request, clip);
            reply.hold = routeOf(streamRoutes, id) == Route::held;
            if (routeOf(streamRoutes, id) == Route::refused)
                reply = HttpResponse{404, {}, {}};
            return reply;
        });
        const QByteArray media = "/media/" + QByteArray::number(mediaOf(id));
        server.onHttp("GET", media, [this, id](const HttpRequest& request) {
            HttpResponse reply = rangeReply(request, clip);
            reply.hold = routeOf(fileRoutes, id) == Route::held;
            if (routeOf(fileRoutes, id) == Route::refused)
                reply = HttpResponse{404, {}, {}};
            return reply;
        });
        // The thumbnail has no entry among the route maps, so it is served whatever the others
        // say.
        server.onHttp("GET", media + "/thumb", [this](const HttpRequest& request) { return rangeReply(request, thumb); });
    }

    static Route routeOf(const std::map<std::uint64_t, Route>& routes, std::uint64_t id)
    {
        const auto found = routes.find(id);
        return found == routes.end() ? Route::ok : found->second;
    }
    int gets(const QByteArray& path) const { return int(server.httpRequests(path).size()); }
    int playlistGets(std::uint64_t id) const { return gets("/story-video/" + QByteArray::number(id)); }
    int streamGets(std::uint64_t id) const { return gets("/story-video/" + QByteArray::number(id) + "/master.m3u8"); }
    int fileGets(std::uint64_t id) const { return gets("/media/" + QByteArray::number(mediaOf(id))); }
    int thumbGets(std::uint64_t id) const { return gets("/media/" + QByteArray::number(mediaOf(id)) + "/thumb"); }

    QByteArray clip;
    QByteArray thumb;
    std::map<std::uint64_t, std::vector<Story>> lists;
    std::vector<StoryAuthor> tray;  // what a refresh of the store receives
    // User ids in the order their lists were requested, repeats included.
    std::vector<std::uint64_t> asked;
    std::map<std::uint64_t, Route> playlistRoutes;
    std::map<std::uint64_t, Route> streamRoutes;
    // Keyed by story id like the other two, not by media id: to refuse /media/5003, set the entry
    // for 3.
    std::map<std::uint64_t, Route> fileRoutes;
};

}  // namespace kestu::tests
