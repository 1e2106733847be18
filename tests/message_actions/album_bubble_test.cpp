/*
 * Checks how the messages of one album become a single chat row, from the free rule functions up
 * to layout, painting and taps. Messages built by a small helper feed those rules directly, or go
 * into AlbumRowArgs, from which makeAlbumRow builds a row that is measured before it is painted,
 * hit or tapped. Gallery taps are observed by swapping the openGallery hook, which is shared state
 * and is put back at the end of that test. No window, server or decoded picture takes part.
 */
#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/chat/outgoing.h"
#include "app/protocol/message.h"
#include "app/media_views/attachment_view.h"
#include "app/media_views/media_source.h"
#include "app/screens/chat/album_bubble.h"
#include "app/theme/theme.h"
#include "kestu_media.pb.h"

namespace kestu {
namespace {

// The attachment id is derived from the message id, so message 2 carries attachment 102 and a test
// can get from one to the other by adding or taking away 100. An empty mime gives a message with
// no attachment at all, not one with an empty type.
ChatMessage albumItem(std::uint64_t id, const std::string& mime, const std::string& text = {},
                      const std::string& group = "album:3:0:x", std::uint32_t w = 800, std::uint32_t h = 600)
{
    ChatMessage m;
    m.set_id(id);
    m.set_chat_id(1);
    m.set_sender_id(2);
    m.set_text(text);
    m.set_group_id(group);
    if (!mime.empty()) {
        m.set_attachment_id(100 + id);
        m.mutable_attachment()->set_id(100 + id);
        m.mutable_attachment()->set_mime_type(mime);
        m.mutable_attachment()->set_width(w);
        m.mutable_attachment()->set_height(h);
    }
    return m;
}

TEST(AlbumRules, TargetCaptionFrameAndGrid)
{
    // The caption sits on the last item, so picking the first message by habit would fail: the
    // target is id 3. Without a caption, as in the list below, the target falls back to the first
    // message.
    const std::vector<ChatMessage> captionThird{albumItem(1, "image/png"), albumItem(2, "image/png"),
                                                albumItem(3, "video/mp4", "the caption")};
    EXPECT_EQ(albumTarget(captionThird).id(), 3u);
    EXPECT_EQ(albumCaption(captionThird), QStringLiteral("the caption"));
    const std::vector<ChatMessage> bare{albumItem(1, "image/png"), albumItem(2, "image/gif")};
    EXPECT_EQ(albumTarget(bare).id(), 1u);
    struct Case {
        const char* name;
        std::vector<ChatMessage> messages;
        bool notPersonal;
        bool framed;
    };
    // The same two bare pictures appear twice, so just notPersonal differs between unframed and
    // framed. A caption or a non-media file brings the frame even in a direct chat.
    const Case cases[] = {
        {"pure media in a direct chat", bare, false, false},
        {"the same in a group", bare, true, true},
        {"a caption", captionThird, false, true},
        {"a file among them", {albumItem(1, "image/png"), albumItem(2, "application/pdf")}, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(albumFramed(c.messages, c.notPersonal), c.framed) << c.name;
    EXPECT_TRUE(griddable(albumItem(1, "image/jpeg")));
    EXPECT_TRUE(griddable(albumItem(1, "video/mp4")));
    EXPECT_TRUE(griddable(albumItem(1, "image/gif")));
    EXPECT_FALSE(griddable(albumItem(1, "audio/ogg")));
    EXPECT_FALSE(griddable(albumItem(1, "application/pdf")));
    EXPECT_FALSE(griddable(albumItem(1, "")));
}

TEST(AlbumRules, RetryOnlyWhenNoItemIsMissing)
{
    // Builds n pending pictures that share one group id, so the number present can differ from the
    // number the id announces.
    auto items = [](int n, const QString& group) {
        std::vector<std::shared_ptr<PendingMessage>> out;
        for (int i = 0; i < n; ++i) {
            PendingAttachmentOptions o;
            o.groupId = group;
            out.push_back(PendingMessage::ofAttachment(QByteArray("x"), {}, std::uint64_t(i + 1), QStringLiteral("a.png"),
                                                       MediaKind::image, QStringLiteral("image/png"), o));
        }
        return out;
    };
    // The id announces three items. Three pending items match it and may be retried, two leave one
    // missing, and an empty list is refused too.
    const QString three = QString::fromStdString(albumGroupId(3, 0, "g"));
    EXPECT_TRUE(pendingAlbumRetryable(items(3, three)));
    EXPECT_FALSE(pendingAlbumRetryable(items(2, three)));
    EXPECT_FALSE(pendingAlbumRetryable({}));
}

TEST(AlbumRow, BadInputLaysOutAndPaintsWithoutFault)
{
    // Over 30 items, disagreeing group ids, sizes of 0 and huge ratios.
    AlbumRowArgs args;
    // The sizes repeat every four items: 4000000x4, 300x0, 300x4, then 0x4. Every seventh item is
    // a zip, and the group ids alternate between claiming 40 and 3 items.
    for (std::uint64_t i = 1; i <= 40; ++i) {
        const std::uint32_t w = i % 4 == 0 ? 0 : (i % 4 == 1 ? 4'000'000 : 300);
        args.messages.push_back(
            albumItem(i, i % 7 == 0 ? "application/zip" : "image/png", i == 9 ? "late caption" : "",
                      i % 2 ? "album:40:9:a" : "album:3:1:b", w, i % 4 == 2 ? 0 : 4));
    }
    args.showSenders = true;
    args.senderName = QStringLiteral("Bob");
    auto row = makeAlbumRow(args);
    QImage canvas(420, 4000, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    RowPaint state;
    state.skin = &skinOf(nullptr);
    // The row is measured again before each paint because its height depends on the width. The
    // last width, 30, is far narrower than a normal bubble.
    for (int width : {420, 1280, 30}) {
        const int height = row->measure(width);
        EXPECT_GT(height, 0);
        EXPECT_LT(height, 40000);
        row->paint(painter, QRect(0, 0, width, height), state);
    }
    // The album answers for its captioned message wherever it is hit.
    const auto hit = row->hitTest(QPoint(200, 100), 420);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->kind, RowKind::album);
    EXPECT_EQ(hit->messageId, 9u);
    EXPECT_EQ(row->textRange(0, row->textLength()), QStringLiteral("late caption"));
}

TEST(AlbumRow, ATileOpensTheGalleryAtItsItem)
{
    struct Opened {
        std::vector<std::uint64_t> ids;
        int start = -1;
        std::uint64_t messageId = 0;
    };
    std::optional<Opened> opened;
    AttachmentViewHooks& hooks = attachmentViewHooks();
    const auto saved = hooks.openGallery;
    hooks.openGallery = [&](QWidget*, const std::vector<Attachment>& gallery, int start,
                            const std::optional<MediaSource>& source) {
        Opened o;
        for (const Attachment& a : gallery)
            o.ids.push_back(a.id());
        o.start = start;
        // A missing source is recorded as message 0, an id no item here has, so the check on
        // messageId also proves that a source was passed.
        o.messageId = source ? source->messageId.value_or(0) : 0;
        opened = o;
    };
    AlbumRowArgs args;
    args.messages = {albumItem(1, "image/png"), albumItem(2, "video/mp4"), albumItem(3, "image/png", "caption")};
    auto row = makeAlbumRow(args);
    const int width = 600;
    const int height = row->measure(width);
    // Every tile the row reports opens the gallery at its own item; without a
    // chat behind the row the gallery is that one picture.
    std::vector<std::uint64_t> tapped;
    // The row is probed on an 8 pixel raster, so the test needs no knowledge of where the mosaic
    // places its tiles.
    for (int y = 0; y < height; y += 8) {
        for (int x = 0; x < width; x += 8) {
            const auto hit = row->hitTest(QPoint(x, y), width);
            if (!hit || hit->item < 0)
                continue;
            // Tile indexes start at 0 and message ids at 1, so item 0 means message 1 and
            // attachment 101.
            const std::uint64_t want = 101 + std::uint64_t(hit->item);
            if (std::find(tapped.begin(), tapped.end(), want) != tapped.end())
                continue;
            // Clearing the last result makes sure the next check sees this tap and not an earlier
            // one.
            opened.reset();
            EXPECT_TRUE(row->handAt(QPoint(x, y), width));
            EXPECT_TRUE(row->tap(QPoint(x, y), width, nullptr));
            ASSERT_TRUE(opened);
            EXPECT_EQ(opened->ids, std::vector<std::uint64_t>{want});
            EXPECT_EQ(opened->start, 0);
            EXPECT_EQ(opened->messageId, want - 100);
            tapped.push_back(want);
        }
    }
    std::sort(tapped.begin(), tapped.end());
    // Sorting removes the order in which the raster met the tiles; what counts is that each of the
    // three was reached.
    EXPECT_EQ(tapped, (std::vector<std::uint64_t>{101, 102, 103}));
    // Below the mosaic (the caption) nothing opens.
    opened.reset();
    EXPECT_FALSE(row->tap(QPoint(width / 2, height - 6), width, nullptr));
    EXPECT_FALSE(opened);
    hooks.openGallery = saved;
}

}  // namespace
}  // namespace kestu
