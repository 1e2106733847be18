#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include <map>
#include <optional>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/chat/outgoing.h"
#include "app/core/locale.h"
#include "app/media_views/attachment_view.h"
#include "app/screens/chat/bubble_rows.h"
#include "app/screens/chat/link_card.h"
#include "app/screens/chat/message_bubble.h"
#include "app/screens/chat/message_rows.h"
#include "app/screens/chat/pending_bubble.h"
#include "app/spaces/linked_text.h"
#include "app/theme/theme.h"

namespace kestu {
namespace {

ChatMessage message(std::uint64_t id, const std::string& text)
{
    ChatMessage m;
    m.set_id(id);
    m.set_chat_id(5);
    m.set_sender_id(7);
    m.set_text(text);
    m.set_sent_at(1'700'000'000);
    return m;
}

BubbleArgs args(ChatMessage m, bool mine = false)
{
    BubbleArgs a;
    a.message = std::move(m);
    a.mine = mine;
    a.read = true;
    return a;
}

// Paints a row on a plain board in the skin's page colour.
QImage render(auto& row, int width, const KestuSkin& skin)
{
    const int h = row.measure(width);
    QImage image(width, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(skin.main);
    QPainter p(&image);
    row.paint(p, QRect(0, 0, width, h), skin);
    return image;
}

bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The distance of the pixel of the box closest to the colour.
int closest(const QImage& image, const QRectF& box, QColor colour)
{
    int best = 1000;
    const QRect r = box.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            best = std::min(best, std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                                      std::abs(c.blue() - colour.blue()));
        }
    return best;
}

// Whether any pixel of the box is close to the colour.
bool holds(const QImage& image, const QRectF& box, QColor colour)
{
    const QRect r = box.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (near(image.pixelColor(x, y), colour, 24))
                return true;
    return false;
}

class BubbleSkins : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        skinNotifier().setTransitionDuration(0);
        skinNotifier().setValue(std::make_shared<const KestuSkin>(
            KestuSkin::fromSpec(GetParam() ? KestuSkin::darkSpec() : KestuSkin::lightSpec(), false, true)));
    }
    const KestuSkin& skin() const { return skinNotifier().value(); }
};

TEST_P(BubbleSkins, FillsTicksAndSides)
{
    MessageBubble theirs(args(message(1, "hello there, a text of some length")));
    const QImage a = render(theirs, 600, skin());
    const QRectF ab = theirs.bubbleRect();
    EXPECT_NEAR(ab.left(), kRowMargin, 0.5);
    EXPECT_TRUE(near(a.pixelColor(QPoint(int(ab.left() + 6), int(ab.center().y()))), skin().theirBubble));

    MessageBubble mine(args(message(2, "mine, read"), true));
    const QImage b = render(mine, 600, skin());
    const QRectF bb = mine.bubbleRect();
    EXPECT_NEAR(bb.right(), 600 - kRowMargin, 0.5);
    EXPECT_TRUE(near(b.pixelColor(QPoint(int(bb.center().x()), int(bb.top() + 3))), skin().mineGradient[0], 12));
    // The read tick is drawn in the accent text colour at the bubble's end:
    // its pixels come much closer to that colour than an unread tick's.
    const int readTick = closest(b, QRectF(bb.right() - 30, bb.top(), 30, bb.height()), skin().accentText);

    BubbleArgs unread = args(message(3, "mine, unread"), true);
    unread.read = false;
    MessageBubble waiting(unread);
    const QImage c = render(waiting, 600, skin());
    const QRectF cb = waiting.bubbleRect();
    const int unreadTick = closest(c, QRectF(cb.right() - 30, cb.top(), 30, cb.height()), skin().accentText);
    EXPECT_LT(readTick + 30, unreadTick);

    // In a channel the own message keeps to the leading side, without a tick.
    BubbleArgs channel = args(message(4, "channel post"), true);
    channel.channel = true;
    MessageBubble post(channel);
    render(post, 600, skin());
    EXPECT_NEAR(post.bubbleRect().left(), kRowMargin, 0.5);
}

TEST_P(BubbleSkins, CallRowsAreCentredBoxes)
{
    ChatMessage m = message(5, "");
    m.mutable_call()->set_missed(true);
    MessageBubble call(args(m));
    const QImage image = render(call, 500, skin());
    const QRectF box = call.bubbleRect();
    EXPECT_NEAR(box.center().x(), 250, 1);
    // A missed call from the other side is an alert: its icon and label in the danger colour.
    EXPECT_TRUE(holds(image, box.adjusted(8, 4, -8, -4), skin().danger));
    EXPECT_FALSE(call.handCursorAt(box.center()));
}

INSTANTIATE_TEST_SUITE_P(Skins, BubbleSkins, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

TEST(MessageBubbleTest, RunsStandCloserAndOnlyTheLastClassicBubbleIsSquare)
{
    MessageBubble alone(args(message(1, "a")));
    BubbleArgs joined = args(message(2, "a"));
    joined.joinsPrevious = joined.joinsNext = true;
    MessageBubble middle(joined);
    EXPECT_NEAR(alone.measure(400) - middle.measure(400), 2 * (kRunGap / 2 - kRunGap / 6), 1);
    EXPECT_EQ(middle.decisions().corners, BubbleCorners::all(skinOf(nullptr).radius));
}

// A bubble whose emote fails after it was measured measures again, the
// emote now ":name:" and the bubble as wide as that text needs.
TEST(MessageBubbleTest, AFailedEmoteIsMeasuredAgainAsItsName)
{
    auto failed = std::make_shared<bool>(false);
    setEmoteFailedCheck([failed](const QString& id) { return *failed && id == QStringLiteral("0123456789ab"); });
    MessageBubble row(args(message(1, "ok <:partyparrotwithhat:0123456789ab>")));
    row.measure(600);
    const double withPicture = row.bubbleRect().width();
    EXPECT_FALSE(row.emotesChanged());
    *failed = true;
    EXPECT_TRUE(row.emotesChanged());
    row.measure(600);
    EXPECT_FALSE(row.emotesChanged());
    ASSERT_NE(row.text(), nullptr);
    EXPECT_TRUE(row.text()->shownText().startsWith(QStringLiteral("ok :partyparrotwithhat:")));
    EXPECT_GT(row.bubbleRect().width(), withPicture);
    setEmoteFailedCheck(nullptr);
}

// A file's chip is as wide as its name and subtitle need, with a caption or
// without one, up to the bubble's room.
TEST(MessageBubbleTest, AFileChipIsWideEnoughForItsNameAndSubtitle)
{
    for (const std::string caption : {"", "the list for Saturday"}) {
        SCOPED_TRACE(caption.empty() ? "without a caption" : "with a caption");
        ChatMessage m = message(30, caption);
        m.set_text(caption);
        Attachment* a = m.mutable_attachment();
        a->set_id(91);
        a->set_filename("packing-list-for-the-hut.pdf");
        a->set_mime_type("application/pdf");
        a->set_size(120'000);
        m.set_attachment_id(91);
        AttachmentViewArgs chipArgs;
        chipArgs.attachment = *a;
        const double natural = AttachmentView(chipArgs).size(10'000, {}).width();
        MessageBubble wide(args(m));
        wide.measure(1000);
        EXPECT_GE(wide.attachmentRect().width(), natural - 0.5);
        MessageBubble narrow(args(m));
        narrow.measure(260);
        EXPECT_LE(narrow.attachmentRect().right(), 260);
        EXPECT_GT(narrow.attachmentRect().width(), 100);
    }
}

TEST(MessageBubbleTest, HandOverLinksButNotOverInertParts)
{
    ChatMessage m = message(1, "see https://example.org now");
    m.add_buttons("Yes");
    m.set_reply_count(4);
    MessageBubble row(args(m));
    row.measure(600);
    LinkedText* text = row.text();
    ASSERT_NE(text, nullptr);
    const int link = 1;
    ASSERT_TRUE(text->parts()[link].link.has_value());
    // Find the text's place in the row by scanning for the link's hand.
    bool handSomewhere = false;
    const QRectF bubble = row.bubbleRect();
    for (double y = bubble.top(); y < bubble.bottom() && !handSomewhere; y += 2)
        for (double x = bubble.left(); x < bubble.right() && !handSomewhere; x += 2)
            handSomewhere = row.handCursorAt(QPointF(x, y));
    EXPECT_TRUE(handSomewhere);
    // Without a controller the bot buttons are inert and there is no thread link.
    EXPECT_FALSE(row.handCursorAt(QPointF(bubble.left() + 20, bubble.bottom() - 20)));
    EXPECT_NEAR(row.measure(600), bubble.bottom() + kRunGap / 2, 1);
}

// The row's text answers taps and shows the hand only where it has something
// to tap: a plain text keeps no answers at all, a link, a spoiler or an
// emphasis beside a link still acts.
TEST(MessageBubbleTest, TheTextAnswersTapsOnlyWhereItHasATarget)
{
    struct Case {
        const char* text;
        bool hand;  // somewhere over the text
    };
    const Case cases[] = {
        {"just a few plain words", false},
        {"see https://example.org now", true},
        {"the answer is ||forty-two|| of course", true},
        {"**bold** and https://example.org", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MessageBubble row(args(message(1, c.text)));
        row.measure(600);
        const QRectF text = row.textRect();
        ASSERT_FALSE(text.isEmpty());
        std::optional<QPointF> handAt;
        for (double y = text.top() + 1; y < text.bottom() && !handAt; y += 2)
            for (double x = text.left() + 1; x < text.right() && !handAt; x += 2)
                if (row.handCursorAt(QPointF(x, y)))
                    handAt = QPointF(x, y);
        EXPECT_EQ(handAt.has_value(), c.hand);
        if (!c.hand)
            EXPECT_FALSE(row.tap(text.center(), nullptr));
        else if (QByteArray(c.text).contains("||"))
            EXPECT_TRUE(row.tap(*handAt, nullptr));  // uncovers the spoiler
    }
}

TEST(PendingBubbleTest, StateLineFollowsTheConnection)
{
    bool connected = true;
    PendingBubble::setConnectedSource([&] { return connected; });
    auto item = PendingMessage::ofText(QStringLiteral("hi"), 1);
    PendingBubble bubble(item, nullptr, false);
    bubble.measure(400);
    EXPECT_EQ(bubble.stateText(), QStringLiteral("Sending…"));
    connected = false;
    EXPECT_EQ(bubble.stateText(), QStringLiteral("Waiting for network…"));
    item->status = PendingStatus::scheduled;
    EXPECT_EQ(bubble.stateText(), QStringLiteral("Sends when they’re online"));
    item->status = PendingStatus::failed;
    EXPECT_EQ(bubble.stateText(), QStringLiteral("Not sent"));
    auto upload = PendingMessage::ofAttachment(std::nullopt, QString(), 2, "a.png", MediaKind::image, "image/png");
    upload->status = PendingStatus::failed;
    PendingBubble failed(upload, nullptr, false);
    failed.measure(400);
    EXPECT_EQ(failed.stateText(), QStringLiteral("Upload failed"));
    EXPECT_FALSE(failed.retryRect().isEmpty());
    EXPECT_TRUE(failed.handCursorAt(failed.retryRect().center()));
    EXPECT_TRUE(failed.handCursorAt(failed.deleteRect().center()));
    EXPECT_NEAR(failed.deleteRect().right(), 400 - kRowMargin, 0.5);  // the failed line keeps to the trailing edge

    PendingBubble channel(PendingMessage::ofText(QStringLiteral("post"), 3), nullptr, true);
    channel.measure(400);
    EXPECT_NEAR(channel.bubbleRect().left(), kRowMargin, 0.5);
    PendingBubble::setConnectedSource(nullptr);
}

TEST(PendingBubbleTest, ProgressBarOrSpinnerOverThePreview)
{
    const KestuSkin& skin = skinOf(nullptr);
    auto item = PendingMessage::ofAttachment(std::nullopt, QString(), 1, "v.mp4", MediaKind::video, "video/mp4");
    PendingBubble spinning(item, nullptr, false);
    const QImage a = render(spinning, 500, skin);
    const QRectF box = spinning.bubbleRect();
    // The spinner's white stroke near the middle, no bar at the foot.
    EXPECT_TRUE(holds(a, QRectF(box.center() - QPointF(14, 14), QSizeF(28, 28)), Qt::white));
    const double barY = box.bottom() - 8 - 2;
    EXPECT_FALSE(holds(a, QRectF(box.left() + 14, barY, 40, 1), Qt::white));

    item->progress = 1.0;
    PendingBubble progressing(item, nullptr, false);
    const QImage b = render(progressing, 500, skin);
    EXPECT_TRUE(holds(b, QRectF(box.left() + 14, barY, 40, 1), Qt::white));
    EXPECT_FALSE(holds(b, QRectF(box.center() - QPointF(14, 14), QSizeF(28, 28)), Qt::white));
}

}  // namespace
}  // namespace kestu

namespace kestu {
namespace {

// What the rows ask of their list.
struct PictureRowHost final : RowHost {
    std::map<const ListRow*, int> measured;
    std::map<const ListRow*, int> painted;
    void repaint(const ListRow* row) override { ++painted[row]; }
    void remeasure(const ListRow* row) override { ++measured[row]; }
};

// A row hears only of the link pictures it shows: a card's picture measures
// it again, a media picture repaints it, any other picture leaves it alone.
TEST(BubbleRowPictures, OnlyTheRowsThatShowAPictureHearOfIt)
{
    auto withCard = [](std::uint64_t id, const std::string& picture) {
        ChatMessage m = message(id, "notes at https://example.org/routes");
        LinkPreview* preview = m.mutable_link_preview();
        preview->set_url("https://example.org/routes");
        preview->set_title("Routes");
        preview->set_image_url(picture);
        return m;
    };
    ChatMessage video = message(4, "");
    video.mutable_attachment()->set_id(44);
    video.mutable_attachment()->set_mime_type("video/mp4");
    video.mutable_attachment()->set_width(320);
    video.mutable_attachment()->set_height(180);
    video.set_attachment_id(44);

    const std::vector<ChatMessage> messages = {message(1, "plain words"), withCard(2, "/media/201/card"),
                                               withCard(3, "/media/202/card"), video};
    auto rowOf = [](const ChatMessage& m) {
        MessageRowArgs a;
        a.message = m;
        return makeBubbleRow(a);
    };
    PictureRowHost host;
    std::vector<std::unique_ptr<ListRow>> rows;
    for (const ChatMessage& m : messages) {
        rows.push_back(rowOf(m));
        rows.back()->setHost(&host);
        rows.back()->measure(420);
    }
    const ListRow* none = nullptr;
    struct Case {
        const char* url;
        const ListRow* measured;
        const ListRow* painted;
    };
    const std::vector<Case> cases = {
        {"/media/201/card", rows[1].get(), none},
        {"/media/202/card", rows[2].get(), none},
        {"/media/44", none, rows[3].get()},
        {"/media/999/card", none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        host.measured.clear();
        host.painted.clear();
        QImage picture(64, 36, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        linkPictures().offer(QString::fromLatin1(c.url), picture);
        for (const auto& row : rows) {
            EXPECT_EQ(host.measured[row.get()], row.get() == c.measured ? 1 : 0);
            EXPECT_EQ(host.painted[row.get()], row.get() == c.painted ? 1 : 0);
        }
    }
    // The card that got its picture is taller for it.
    const int before = rowOf(withCard(5, "/media/203/card"))->measure(420);
    EXPECT_GT(rows[1]->measure(420), before);
    linkPictures().clear();
}

}  // namespace
}  // namespace kestu
