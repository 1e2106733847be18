// Message bubbles of every kind, and messages on their way, in a column as
// the message list lays them out. State: shape=classic|round|sharp|leaf|pill.
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include "app/chat/outgoing.h"
#include "app/core/locale.h"
#include "app/screens/chat/link_card.h"
#include "app/screens/chat/message_bubble.h"
#include "app/screens/chat/pending_bubble.h"
#include "app/theme/theme.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

using Row = std::variant<std::shared_ptr<MessageBubble>, std::shared_ptr<PendingBubble>>;

// The rows one under another, as the list paints them; made again, as the
// list makes them, in a new language and once a new skin has landed.
class BubbleColumn : public Board {
public:
    // The rows are made once here and replaced as a whole later. _make is declared before _rows
    // and so is initialised first, which the call in the initialiser list relies on.
    explicit BubbleColumn(std::function<std::vector<Row>()> make)
        : _make(std::move(make))
        , _rows(_make())
    {
        // Drops all rows and asks for new ones, so nothing laid out in the old language or skin
        // survives.
        const auto remake = [this] {
            _rows = _make();
            update();
        };
        // The board is the context of both connections, so they end with it and the captured
        // pointer is not used afterwards.
        connect(&localeNotifier(), &LocaleNotifier::changed, this, remake);
        // While one skin blends into another, the current skin is a different object from the one
        // that was set. Comparing addresses lets the rows be remade only once both are the same,
        // not at each step of the blend.
        connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [remake] {
            if (&skinNotifier().current() == &skinNotifier().value())
                remake();
        });
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        Board::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        // The column starts 12 pixels down, and each row begins where the last one ended.
        int y = 12;
        for (const Row& row : _rows) {
            // One generic lambda serves both kinds of row, so each must offer measure(width) and
            // paint(painter, rect, skin). Measuring comes first and with the width used for
            // painting, because the height it returns sets the row's rectangle and the start of
            // the next.
            std::visit(
                [&](const auto& r) {
                    const int h = r->measure(width());
                    r->paint(p, QRect(0, y, width(), h), skin);
                    y += h;
                },
                row);
        }
    }

private:
    // Must stay above _rows: members are initialised in the order they are declared, and the first
    // rows come from calling this.
    std::function<std::vector<Row>()> _make;
    std::vector<Row> _rows;
};

// Draws a gradient from corner to corner with a pale disc and dark hills. The shapes are placed by
// shares of the size, so any proportions give a similar scene: at 640 by 420 the disc's centre is
// at (448, 147).
QImage sample(QSize size, QColor a, QColor b)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(image.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawEllipse(QPointF(size.width() * 0.7, size.height() * 0.35), size.height() * 0.18, size.height() * 0.18);
    p.setBrush(QColor(0, 0, 0, 70));
    // The outline starts in the bottom left corner and ends in the bottom right one; drawPolygon
    // closes it along the lower edge.
    QPolygonF hills;
    hills << QPointF(0, size.height()) << QPointF(size.width() * 0.35, size.height() * 0.55)
          << QPointF(size.width() * 0.6, size.height() * 0.8) << QPointF(size.width() * 0.85, size.height() * 0.5)
          << QPointF(size.width(), size.height() * 0.7) << QPointF(size.width(), size.height());
    p.drawPolygon(hills);
    return image;
}

// Leaves the skin alone when no shape is given or the name is unknown. Otherwise it has to run
// before the column is made, so that the first rows already see the new shape.
void applyShape(const SceneOptions& options)
{
    const QString shape = options.state.value(QStringLiteral("shape"));
    if (shape.isEmpty())
        return;
    const auto value = enumByName<BubbleShape>(shape.toStdString());
    if (!value)
        return;
    // The skin in use is const and shared, so it is not edited: the effects are copied, one field
    // is changed, and a new skin built from the old one is set in its place.
    ThemeFx fx = skinNotifier().value().fx;
    fx.bubbleShape = *value;
    skinNotifier().setValue(std::make_shared<const KestuSkin>(skinNotifier().value().copyWith({.fx = fx})));
}

// Counts back from 14:30 on a fixed day, so times do not depend on when the scene runs: at(40) is
// 13:50. The time is taken as local, which keeps the clock time the same in any time zone.
std::int64_t at(int minutesAgo)
{
    return QDateTime(QDate(2026, 12, 17), QTime(14, 30)).toSecsSinceEpoch() - minutesAgo * 60;
}

// All messages share chat 5. The number of minutes counts backwards, so later rows pass smaller
// values.
ChatMessage msg(std::uint64_t id, std::uint64_t sender, const char* text, int minutesAgo)
{
    ChatMessage m;
    m.set_id(id);
    m.set_chat_id(5);
    m.set_sender_id(sender);
    m.set_text(text);
    m.set_sent_at(at(minutesAgo));
    return m;
}

Attachment attachment(std::uint64_t id, const char* mime, const char* name, int w, int h, std::uint64_t size)
{
    Attachment a;
    a.set_id(id);
    a.set_mime_type(mime);
    a.set_filename(name);
    a.set_width(std::uint32_t(w));
    a.set_height(std::uint32_t(h));
    a.set_size(size);
    return a;
}

// The count is set apart from the names and may be larger: the first reaction counts 5 but names
// two people, and others name nobody.
void react(ChatMessage& m, const char* emoji, int count, bool mine, std::vector<const char*> names)
{
    Reaction* r = m.add_reactions();
    r->set_emoji(emoji);
    r->set_count(std::uint32_t(count));
    r->set_mine(mine);
    for (const char* name : names)
        r->add_reactors()->set_name(name);
}

std::shared_ptr<MessageBubble> bubble(ChatMessage m, bool mine, bool group, std::optional<QString> sender = {},
                                      bool joinsPrevious = false, bool joinsNext = false, bool read = true)
{
    BubbleArgs args;
    args.message = std::move(m);
    // A reminder is never shown as the user's own, even when the caller passes true, as both
    // reminders below do. The status is read from args.message because m has been moved from.
    args.mine = mine && args.message.reminder_status() == REMINDER_NONE;
    // The group flag is the opposite of a personal chat and is passed on under this name.
    args.notPersonal = group;
    args.read = read;
    args.senderName = std::move(sender);
    args.joinsPrevious = joinsPrevious;
    args.joinsNext = joinsNext;
    return std::make_shared<MessageBubble>(std::move(args));
}

constexpr std::uint64_t kMe = 1;
constexpr std::uint64_t kBob = 2;

// Declared ahead because the build functions hand them to the column as the makers of its rows.
std::vector<Row> bubbleRows();
std::vector<Row> pendingRows();

QWidget* buildBubbles(const SceneOptions& options)
{
    // Comes first, since the column makes its rows in its constructor.
    applyShape(options);
    // Pictures are offered under the exact keys the rows use, such as the cover address set in the
    // link preview below. A key that differs by one character would leave its card without this
    // picture.
    linkPictures().offer(QStringLiteral("/media/501"), sample({640, 420}, QColor(0x3B6EA8), QColor(0xE8A05A)));
    linkPictures().offer(QStringLiteral("/media/502"), sample({480, 480}, QColor(0x7A4FD0), QColor(0x3FC1A6)));
    linkPictures().offer(QStringLiteral("https://example.org/cover.jpg"),
                         sample({600, 300}, QColor(0x1E5631), QColor(0xA4DE02)));
    linkPictures().offer(QStringLiteral("https://i.ytimg.com/vi/demo/hq.jpg"),
                         sample({640, 360}, QColor(0x8E2DE2), QColor(0x4A00E0)));
    return new BubbleColumn(bubbleRows);
}

// Runs again for each new language or skin, so it must give the same messages every time; writing
// the two cached pictures again is part of that.
std::vector<Row> bubbleRows()
{
    std::vector<Row> rows;
    // A run of three: only the last one squares its corner; the name only on the first.
    ChatMessage marked = msg(11, kBob, "**Bold**, _italic_, ~~gone~~, `code`, a ||secret|| and https://example.org", 40);
    // Two reactions tie at 5, one of them the user's own, and a third has 1, which shows both the
    // marking and the order of equals.
    react(marked, "👍", 5, false, {"Carol", "Dave"});
    react(marked, "🔥", 5, true, {});
    react(marked, "😂", 1, false, {});
    rows.push_back(bubble(marked, false, true, QStringLiteral("Bob"), false, true));
    // Second in the run: it joins both neighbours and passes no sender name.
    ChatMessage mention = msg(12, kBob, "@alice have a look at this 👀", 40);
    // Edited at(39), one minute after it was sent at(40).
    mention.set_edited_at(at(39));
    rows.push_back(bubble(mention, false, true, std::nullopt, true, true));
    rows.push_back(bubble(msg(13, kBob, "last of the run", 40), false, true, std::nullopt, true, false));

    ChatMessage reply = msg(14, kMe, "Replying to that", 30);
    // Points at the mention two rows up, which has id 12.
    reply.set_reply_to(12);
    rows.push_back(bubble(reply, true, true, {}, false, false, true));
    // The source, message 77 of chat 9, is not in this column; only the name given here describes
    // it.
    ChatMessage forwarded = msg(15, kBob, "A forwarded thought", 29);
    forwarded.set_forwarded_from("Erin");
    forwarded.set_forwarded_chat_id(9);
    forwarded.set_forwarded_message_id(77);
    rows.push_back(bubble(forwarded, false, true, QStringLiteral("Bob")));

    // Messages of one, two, three and four emoji with no other text, so any change of size with
    // their number can be seen side by side. This first one is also unread.
    rows.push_back(bubble(msg(16, kMe, "😀", 28), true, false, {}, false, false, false));
    rows.push_back(bubble(msg(17, kBob, "🎉🎉", 28), false, false));
    rows.push_back(bubble(msg(18, kMe, "🌸🌸🌸", 27), true, false));
    rows.push_back(bubble(msg(19, kBob, "🍕🍔🍟🌭", 27), false, false));

    // The pictures are in the cache, as after their download.
    const QByteArray lake = scenePicture(640, 420, QColor(120, 170, 220));
    // The bytes are made before the attachments because each attachment declares their length as
    // its size.
    const QByteArray hill = scenePicture(480, 480, QColor(240, 170, 120));
    ChatMessage photo = msg(20, kBob, "", 25);
    *photo.mutable_attachment() = attachment(501, "image/jpeg", "lake.jpg", 640, 420, std::uint64_t(lake.size()));
    // Called after the attachment is complete, since both the category and the stored file are
    // worked out from it.
    sceneCacheFile(photo.attachment(), storageCategoryOf(photo.attachment()), false, lake);
    rows.push_back(bubble(photo, false, false));
    ChatMessage caption = msg(21, kMe, "The same place, with a caption", 25);
    *caption.mutable_attachment() = attachment(502, "image/jpeg", "hill.jpg", 480, 480, std::uint64_t(hill.size()));
    sceneCacheFile(caption.attachment(), storageCategoryOf(caption.attachment()), false, hill);
    rows.push_back(bubble(caption, true, false));

    ChatMessage voice = msg(22, kMe, "", 24);
    Attachment note = attachment(601, "audio/ogg", "vmsg_1.ogg", 0, 0, 24'000);
    // Given in milliseconds, so 14'000 is 14 seconds. The recording itself is not put in the
    // cache.
    note.set_duration_ms(14'000);
    *voice.mutable_attachment() = note;
    rows.push_back(bubble(voice, true, false));
    ChatMessage file = msg(23, kBob, "", 23);
    *file.mutable_attachment() = attachment(602, "application/pdf", "quarterly-report.pdf", 0, 0, 2'400'000);
    rows.push_back(bubble(file, false, false));

    // The address in the text and in the preview are the same, and the preview's image address is
    // one of the keys offered when the scene was built.
    ChatMessage link = msg(24, kBob, "Read this https://example.org/article", 20);
    LinkPreview* preview = link.mutable_link_preview();
    preview->set_url("https://example.org/article");
    preview->set_site_name("Example");
    preview->set_title("A long title that may take two lines when the bubble is narrow enough to wrap it");
    preview->set_description("The description of the page, at most three lines, dimmed under the title.");
    preview->set_image_url("https://example.org/cover.jpg");
    rows.push_back(bubble(link, false, false));
    ChatMessage video = msg(25, kMe, "https://youtube.com/watch?v=demo", 19);
    LinkPreview* yt = video.mutable_link_preview();
    yt->set_url("https://youtube.com/watch?v=demo");
    yt->set_site_name("YouTube");
    yt->set_title("A video worth watching");
    yt->set_image_url("https://i.ytimg.com/vi/demo/hq.jpg");
    rows.push_back(bubble(video, true, false));

    // Sender 3 is neither of the two people above, so the buttons belong to a third party in a
    // group.
    ChatMessage bot = msg(26, 3, "What would you like to do?", 15);
    bot.add_buttons("Show the weather");
    bot.add_buttons("Tell a joke");
    bot.add_buttons("Nothing, thanks");
    rows.push_back(bubble(bot, false, true, QStringLiteral("Helper bot")));

    ChatMessage threaded = msg(27, kBob, "A message with replies in its thread", 12);
    threaded.set_reply_count(3);
    rows.push_back(bubble(threaded, false, false));

    // Covers voice and video, missed and answered, own and received: an answered voice call of
    // 3725 seconds, which is 1 hour, 2 minutes and 5 seconds, two missed calls without a length,
    // and one of 59 seconds, just short of a minute.
    const struct {
        bool video, missed, mine;
        int seconds;
    } calls[] = {{false, false, true, 3725}, {true, true, false, 0}, {false, true, true, 0}, {true, false, false, 59}};
    // The four calls take ids 30 to 33, which keeps them clear of the reminders from 40 on.
    std::uint64_t id = 30;
    for (const auto& c : calls) {
        ChatMessage call = msg(id++, c.mine ? kMe : kBob, "", 10);
        call.mutable_call()->set_video(c.video);
        call.mutable_call()->set_missed(c.missed);
        call.mutable_call()->set_duration_s(std::uint32_t(c.seconds));
        rows.push_back(bubble(call, c.mine, false));
    }

    // Passed as own, but bubble() clears that because of the status; the same goes for the
    // finished one after it.
    ChatMessage reminder = msg(40, kMe, "Water the plants", 5);
    reminder.set_reminder_status(REMINDER_PENDING);
    rows.push_back(bubble(reminder, true, false));
    ChatMessage done = msg(41, kMe, "Call the bank", 4);
    done.set_reminder_status(REMINDER_DONE);
    rows.push_back(bubble(done, true, false));
    // These last two form a run of their own: the first joins the next, the second joins the
    // previous, and one is read while the other is not.
    rows.push_back(bubble(msg(42, kMe, "Sent and read", 2), true, false, {}, false, true, true));
    rows.push_back(bubble(msg(43, kMe, "Sent, not read yet", 1), true, false, {}, true, false, false));
    return rows;
}

QWidget* buildPending(const SceneOptions& options)
{
    applyShape(options);
    // Only the value 0 means offline; a missing key or anything else counts as connected.
    const bool online = options.state.value(QStringLiteral("online"), QStringLiteral("1")) != QLatin1String("0");
    // Set before the column makes its bubbles. The flag is captured by value because the source is
    // still asked after this function has returned.
    PendingBubble::setConnectedSource([online] { return online; });
    return new BubbleColumn(pendingRows);
}

// Each message has its own number, 1 to 7, and is made afresh on every call, so changes to status
// or progress never carry over to the next set of rows.
std::vector<Row> pendingRows()
{
    std::vector<Row> rows;
    // Keeps the status it was created with; the two after it have theirs set by hand, so no
    // sending takes place.
    auto sending = PendingMessage::ofText(QStringLiteral("On its way to the server"), 1);
    rows.push_back(std::make_shared<PendingBubble>(sending, nullptr, false));
    auto failed = PendingMessage::ofText(QStringLiteral("This one could not be sent"), 2);
    failed->status = PendingStatus::failed;
    rows.push_back(std::make_shared<PendingBubble>(failed, nullptr, false));
    auto scheduled = PendingMessage::ofText(QStringLiteral("See you tomorrow"), 3);
    scheduled->status = PendingStatus::scheduled;
    rows.push_back(std::make_shared<PendingBubble>(scheduled, nullptr, false));

    QByteArray png;
    {
        // The buffer writes into png and lives only in this block, so it is finished before the
        // bytes are copied into the options.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        sample({440, 300}, QColor(0x3B6EA8), QColor(0xE8A05A)).save(&buffer, "PNG");
    }
    PendingAttachmentOptions withPreview;
    withPreview.previewBytes = png;
    // The preview comes from the encoded bytes, not from a file, and the progress of 0.42 is set
    // directly on the message.
    auto progress = PendingMessage::ofAttachment(std::nullopt, QStringLiteral("Uploading…"), 4, "lake.png",
                                                 MediaKind::image, "image/png", withPreview);
    progress->progress = 0.42;
    rows.push_back(std::make_shared<PendingBubble>(progress, nullptr, false));
    // Has neither preview nor progress, the case of an upload whose share done is not known.
    auto spinning = PendingMessage::ofAttachment(std::nullopt, QString(), 5, "clip.mp4", MediaKind::video, "video/mp4");
    rows.push_back(std::make_shared<PendingBubble>(spinning, nullptr, false));
    PendingAttachmentOptions voiceLength;
    // 83 seconds, which is 1:23 as minutes and seconds. This voice message is then marked as
    // failed, to show an attachment in that state as well as a text.
    voiceLength.durationSeconds = 83;
    auto upload = PendingMessage::ofAttachment(std::nullopt, QString(), 6, "voice.ogg", MediaKind::audio, "audio/ogg",
                                               voiceLength);
    upload->status = PendingStatus::failed;
    rows.push_back(std::make_shared<PendingBubble>(upload, nullptr, false));
    // The only bubble made with true as its last argument, which is what marks it as a channel
    // post.
    auto channel = PendingMessage::ofText(QStringLiteral("A post in a channel keeps to the leading side"), 7);
    rows.push_back(std::make_shared<PendingBubble>(channel, nullptr, true));
    return rows;
}

}  // namespace

KESTU_SCENE(QStringLiteral("chat-bubbles"),
            {QStringLiteral("message bubbles of every kind"), QSize(1280, 2700), buildBubbles,
             [](QWidget*, const SceneOptions&) { sceneWait(400); }});
KESTU_SCENE(QStringLiteral("chat-pending"),
            {QStringLiteral("messages on their way: sending, waiting, failed, scheduled, progress"), QSize(1280, 1100),
             buildPending, {}});

}  // namespace kestu::screenshot
