// A story's thumbnail on the fake server's media paths: the thumbnail, else
// (pictures only) the original, else the fallback; decoded at the caller's
// width.
#include <gtest/gtest.h>

#include <QtGui/QPainter>

#include "app/net/session.h"
#include "app/stories/story_ref_card.h"
#include "app/stories/story_thumbnail.h"
#include "app/theme/theme.h"
#include "tests/stories/story_fixture.h"
#include "tests/support/pictures.h"

namespace kestu::tests {
namespace {

// Each test signs in first, registers replies through serve() and then builds a StoryThumbnail
// from a mediaStory() with the same id, so the routes exist before the first request goes out. The
// tests then wait for loading to end and check which source it ended on, what was requested and
// what was painted.
class StoryThumbnailTest : public StoryFixture {
protected:
    void SetUp() override
    {
        StoryFixture::SetUp();
        signInAnna();
    }
    // Serves `/media/<id>` and its thumbnail with these statuses; a 200
    // carries `picture` unless `garbage`.
    void serve(std::uint64_t id, int thumbStatus, int originalStatus, bool garbage = false)
    {
        const QByteArray picture = encodedImage(900, 1600, "PNG");
        const QByteArray path = "/media/" + QByteArray::number(id);
        // Both handlers capture by copy because they run after serve() has returned.
        server.onHttp("GET", path + "/thumb", [=](const HttpRequest& request) {
            if (thumbStatus != 200)
                return HttpResponse{thumbStatus, {}, {}};
            // The garbage goes out as a successful reply, so the failure shows up in decoding and
            // not in the HTTP status.
            return rangeReply(request, garbage ? QByteArray("not a picture") : picture);
        });
        server.onHttp("GET", path, [=](const HttpRequest& request) {
            if (originalStatus != 200)
                return HttpResponse{originalStatus, {}, {}};
            return rangeReply(request, picture);
        });
    }
    static Story mediaStory(std::uint64_t mediaId, const std::string& kind)
    {
        Story story = makeStory(1, 7, 0, false, kind);
        story.set_media_id(mediaId);
        // The size is the byte count that serve() sends for the original, so the story and the
        // server agree.
        story.mutable_media()->set_size(std::uint64_t(encodedImage(900, 1600, "PNG").size()));
        return story;
    }
};

TEST_F(StoryThumbnailTest, EachFailingSourceFallsToTheNext)
{
    struct Case {
        const char* name;
        const char* kind;
        int thumbStatus;
        int originalStatus;
        bool garbageThumb;
        StoryThumbnail::Source expected;
        // Requests for the original itself; 0 shows that the step was skipped, not tried in vain.
        int originalGets;
    };
    // In the video row the original would be served if asked for, so a video that wrongly took
    // that step would end on `original` with one request.
    const Case cases[] = {
        {"picture with a thumbnail", "photo", 200, 200, false, StoryThumbnail::Source::thumbnail, 0},
        {"picture without a thumbnail", "photo", 404, 200, false, StoryThumbnail::Source::original, 1},
        {"picture whose thumbnail is unreadable", "photo", 200, 200, true, StoryThumbnail::Source::original, 1},
        {"picture with neither", "photo", 404, 404, false, StoryThumbnail::Source::fallback, 1},
        {"video without a thumbnail", "video", 404, 200, false, StoryThumbnail::Source::fallback, 0},
    };
    std::uint64_t mediaId = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh id for each row, from 501 on, keeps the request counts and routes of one row out
        // of the next.
        ++mediaId;
        serve(mediaId, c.thumbStatus, c.originalStatus, c.garbageThumb);
        int fallbackPaints = 0;
        StoryThumbnail thumbnail(mediaStory(mediaId, c.kind), 260,
                                 [&](QPainter&, const QRectF&, const KestuSkin&) { ++fallbackPaints; });
        // `original` as the source does not end the wait, since that picture may still be loading;
        // only a shown picture or the fallback is final.
        ASSERT_TRUE(waitUntil([&] {
            return thumbnail.source() == StoryThumbnail::Source::fallback || thumbnail.shown();
        }));
        EXPECT_EQ(thumbnail.source(), c.expected);
        // Requests for the thumbnail must not count here: the first row expects 0 although its
        // thumbnail was fetched.
        EXPECT_EQ(int(server.httpRequests("/media/" + QByteArray::number(mediaId)).size()), c.originalGets);
        QImage canvas(100, 160, QImage::Format_ARGB32_Premultiplied);
        // On a black ground, red at the centre can only come from the painted picture.
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        thumbnail.paint(painter, QRectF(0, 0, 100, 160), KestuSkin::fromSpec(KestuSkin::darkSpec()));
        painter.end();
        // One paint() call gives exactly one fallback paint, which also shows that the callback
        // did not run while loading.
        if (c.expected == StoryThumbnail::Source::fallback) {
            EXPECT_EQ(fallbackPaints, 1);
        } else {
            EXPECT_EQ(fallbackPaints, 0);
            EXPECT_EQ(canvas.pixelColor(50, 80), QColor(Qt::red)) << "the picture covers the box";
        }
    }
}

TEST_F(StoryThumbnailTest, DecodesAtTheCallersWidthAndAStoryWithoutMediaFallsBackAtOnce)
{
    serve(601, 200, 200);
    StoryThumbnail thumbnail(mediaStory(601, "photo"), 260);
    ASSERT_TRUE(waitUntil([&] { return thumbnail.shown(); }));
    // The height follows from the width: 1600 * 260 / 900 = 462.2, so 462.
    EXPECT_EQ(thumbnail.pictureSize(), QSize(260, 462)) << "not the picture's full 900 px";

    StoryThumbnail none(makeStory(2, 7, 0, false, "photo"), 72);
    // There is no wait before this check: the fallback must be set once the constructor returns.
    EXPECT_EQ(none.source(), StoryThumbnail::Source::fallback);
    EXPECT_TRUE(server.httpRequests("/media/0/thumb").empty());
    EXPECT_TRUE(server.httpRequests("/media/0").empty());
}

// The chat card of a story answered on the own side: its title is white on
// a dark own bubble, and in the skin's text colour where the own bubble is
// light, also after the skin changed under an open chat.
TEST_F(StoryThumbnailTest, TheOwnSideCardsTitleReadsOnTheOwnBubbleOfEachSkin)
{
    // The notifier is shared, so its duration is kept and put back after the loop; at 0 a new skin
    // applies without intermediate colours.
    const int transition = skinNotifier().transitionDuration();
    skinNotifier().setTransitionDuration(0);
    // Returns the mean grey of the title's solid pixels, from 0 for black to 255 for white, or -1
    // when nothing was drawn.
    const auto titleInk = [](StoryRefCard& card) {
        QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Without the window's background: only what the card paints.
        card.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        // The title stands right of the 8 px margin and the tile.
        long sum = 0;
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 8 + StoryRefCard::tileWidth + 8; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Leaves out the soft edges of the letters, which would pull the mean away from
                // the title's colour.
                if (qAlpha(pixel) > 200) {
                    sum += qGray(pixel);
                    ++inked;
                }
            }
        return inked == 0 ? -1 : int(sum / inked);
    };
    StoryRefCard card(session().api(), 77, true);
    card.resize(card.sizeHint());
    // One card goes through dark, light and dark again, so the title must follow a change in both
    // directions.
    for (const bool light : {false, true, false}) {
        SCOPED_TRACE(light ? "light skin" : "dark skin");
        skinNotifier().setValue(std::make_shared<const KestuSkin>(
            KestuSkin::fromSpec(light ? KestuSkin::lightSpec() : KestuSkin::darkSpec())));
        const int ink = titleInk(card);
        ASSERT_GE(ink, 0) << "no title drawn";
        if (light)
            EXPECT_LT(ink, 128) << "a light title on the light own bubble";
        else
            EXPECT_GT(ink, 200);
    }
    skinNotifier().setTransitionDuration(transition);
}

}  // namespace
}  // namespace kestu::tests
