// The office's presentation in the demo world: slides with every kind of
// node (text in block markup and plain, each shape, a note, connectors, a
// picture, a soundtrack and a video), coloured backgrounds and the deck's
// settings, so the editor and the show have something to open.
#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/canvas/presentation_data.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/work_items.h"

namespace kestu::devserver {

namespace {

// Builds two presentations as node lists, encodes them, and stores them as documents of the office
// chat with the media they use. seedOfficeDeckOnce is the way in: it finds the chat and the user,
// then seeds the quarter review and the scheduled show. Both looks for an existing deck come
// first, so a repeated run leaves a filled review alone and only moves a show whose start has
// passed. demoDeckNode makes the nodes for both bodies, and media are stored before a body is
// built because nodes refer to them by id.
CanvasItem demoDeckNode(const char* id, const char* kind, double x, double y, double w, double h, std::uint32_t colour,
                        const char* text = "")
{
    CanvasItem node;
    node.id = id;
    node.kind = kind;
    node.x = x;
    node.y = y;
    node.w = w;
    node.h = h;
    node.color = colour;
    node.text = text;
    return node;
}

QByteArray demoDeckPicture()
{
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(QColor(0x26, 0x4D, 0x85));
    {
        // The inner block ends the painter before the image is encoded, since the painter's
        // destructor is what finishes the drawing.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const int bars[] = {120, 180, 150, 250};
        for (int i = 0; i < 4; ++i) {
            painter.setBrush(QColor::fromHsv(40 + 50 * i, 140, 250));
            // Bars stand on y = 320 and grow upwards: the first, 120 high, starts at y = 200, and
            // the last, 250 high, at y = 70. Each is 80 wide with 50 between them.
            painter.drawRect(QRectF(90 + i * 130, 320 - bars[i], 80, bars[i]));
        }
    }
    return demoEncoded(image, "PNG");
}

}  // namespace

// The arguments are ids of stored media. A zero soundtrack or video leaves that node out of the
// deck; the picture's node is added in every case.
std::string demoDeckBody(std::uint64_t picture, std::uint64_t soundtrack, std::uint64_t video)
{
    PresentationData deck;
    deck.extra["presentBy"] = "all";
    deck.extra["transition"] = "fade";

    PresentationSlide cover;
    cover.title = "Quarter review";
    CanvasItem heading = demoDeckNode("cover-title", "text", 80, 110, 800, 230, 0xFFFFE27A,
                                      "# Quarter review\nWhat we did, what comes next");
    // The text holds block markup, here a "# " heading line, so the node must be flagged; the
    // plain text nodes leave the flag alone.
    heading.markdown = true;
    heading.fontSize = 44;
    heading.align = 1;
    // push_back copies the node, so everything has to be set before this call; later changes to
    // the local variable would not reach the slide. The same holds for slides pushed into the
    // deck.
    cover.nodes.push_back(heading);
    CanvasItem date = demoDeckNode("cover-date", "text", 80, 400, 800, 60, 0xFFFFE27A, "Atlas office, spring");
    date.fontSize = 24;
    date.align = 1;
    date.italic = true;
    cover.nodes.push_back(date);
    deck.slides.push_back(cover);

    // Shapes carry their words centred, at a size that fits them.
    const auto labelled = [](CanvasItem node) {
        // The node is taken by value, so a fresh one can be passed straight in and the styled copy
        // returned. The plan box still gets its radius and stroke afterwards.
        node.fontSize = 24;
        node.align = 1;
        return node;
    };
    PresentationSlide shapes;
    shapes.title = "How we work";
    shapes.background = 0xFFFFFFFF;
    // The three shapes are 220 wide and start at 60, 370 and 680, which leaves gaps of 90 between
    // them for the arrows.
    CanvasItem plan = labelled(demoDeckNode("plan", "rect", 60, 180, 220, 140, 0xFF9ED0FF, "Plan"));
    plan.radius = 12;
    plan.stroke = 0xFF2B5FA8;
    shapes.nodes.push_back(plan);
    shapes.nodes.push_back(labelled(demoDeckNode("build", "ellipse", 370, 180, 220, 140, 0xFFA8E6A1, "Build")));
    shapes.nodes.push_back(labelled(demoDeckNode("ship", "triangle", 680, 160, 220, 180, 0xFFFFB3C7, "Ship")));
    shapes.nodes.push_back(labelled(demoDeckNode("aside", "note", 370, 390, 220, 110, 0xFFFFE27A, "Every two weeks")));
    // A connector has no place or size of its own. It names its two ends by node id, so renaming
    // "plan", "build" or "ship" means changing the arrows too.
    CanvasItem first = demoDeckNode("plan-build", "arrow", 0, 0, 0, 0, 0xFF171A22);
    first.from = "plan";
    first.to = "build";
    shapes.nodes.push_back(first);
    CanvasItem second = demoDeckNode("build-ship", "arrow", 0, 0, 0, 0, 0xFF171A22);
    second.from = "build";
    second.to = "ship";
    shapes.nodes.push_back(second);
    CanvasItem caption = demoDeckNode("shapes-title", "text", 60, 40, 840, 80, 0xFFFFE27A, "How we work");
    caption.fontSize = 44;
    caption.bold = true;
    shapes.nodes.push_back(caption);
    deck.slides.push_back(shapes);

    PresentationSlide media;
    media.title = "Numbers and sound";
    media.background = 0xFF0F2A3F;
    // The box keeps the picture's 16:9 shape: 640x360 scaled to a width of 440 gives 247.5,
    // rounded to 248. It ends at y = 308, just above the list at 320.
    CanvasItem chart = demoDeckNode("chart", "image", 40, 60, 440, 248, 0xFFFFE27A);
    chart.mediaId = std::to_string(picture);
    media.nodes.push_back(chart);
    if (soundtrack != 0) {
        // Sound and video use the same "image" kind as the picture; only the medium behind mediaId
        // differs. Ids are written as decimal text.
        CanvasItem sound = demoDeckNode("soundtrack", "image", 230, 400, 500, 90, 0xFFFFE27A);
        sound.mediaId = std::to_string(soundtrack);
        media.nodes.push_back(sound);
    }
    if (video != 0) {
        CanvasItem clip = demoDeckNode("clip", "image", 500, 60, 420, 280, 0xFFFFE27A);
        clip.mediaId = std::to_string(video);
        media.nodes.push_back(clip);
    }
    CanvasItem list = demoDeckNode("numbers", "text", 40, 320, 440, 80, 0xFFFFE27A,
                                   "- Sales **up 12%**\n- Two new hires");
    list.markdown = true;
    list.fontSize = 24;
    media.nodes.push_back(list);
    deck.slides.push_back(media);

    PresentationSlide end;
    end.title = "Thanks";
    CanvasItem thanks = demoDeckNode("thanks", "text", 80, 200, 800, 140, 0xFFFFE27A, "Questions?");
    thanks.fontSize = 72;
    thanks.align = 1;
    thanks.textColor = 0xFFFFE27A;
    end.nodes.push_back(thanks);
    deck.slides.push_back(end);
    return deck.encode();
}

// A short deck that sliding, turning by itself and a soundtrack show off.
static std::string demoShowBody(std::uint64_t soundtrack, std::int64_t starts)
{
    PresentationData deck;
    // Titles and grounds are read by the same index and the loop runs to 3, so another slide needs
    // an entry in both arrays and a higher bound.
    const char* titles[] = {"Kick-off", "This week", "Go"};
    const std::uint32_t grounds[] = {0xFF1D2B53, 0xFF12403A, 0xFF4A1D3F};
    for (int i = 0; i < 3; ++i) {
        PresentationSlide slide;
        slide.title = titles[i];
        slide.background = grounds[i];
        CanvasItem heading = demoDeckNode("heading", "text", 80, 190, 800, 160, 0xFFFFE27A, titles[i]);
        heading.fontSize = 72;
        heading.align = 1;
        heading.textColor = 0xFFFFFFFF;
        slide.nodes.push_back(heading);
        // Only the first slide carries the sound, and only when it was stored.
        if (i == 0 && soundtrack != 0) {
            CanvasItem sound = demoDeckNode("soundtrack", "image", 230, 400, 500, 90, 0xFFFFE27A);
            sound.mediaId = std::to_string(soundtrack);
            slide.nodes.push_back(sound);
        }
        deck.slides.push_back(slide);
    }
    // seedOfficeShow rewrites this one key when the show has to move, so the key name must stay
    // the same in both places.
    deck.extra["starts"] = starts;
    deck.extra["calendar"] = true;
    deck.extra["presentBy"] = "all";
    deck.extra["transition"] = "slide";
    deck.extra["auto"] = 5;
    return deck.encode();
}

// The office's scheduled show: ten minutes ahead whenever the server starts
// after its start has passed, with its calendar entry.
static void seedOfficeShow(Server& server, std::uint64_t office, std::uint64_t alice)
{
    Store& store = server.store();
    // Taken once, so the deck and its calendar entry get the same start, 600 seconds from now.
    const std::int64_t starts = nowSeconds() + 600;
    // The deck is recognised by chat, kind and title together. With no such row the value converts
    // to 0, which leads to the insert below; a deck that was renamed is no longer found and a new
    // one is made.
    std::uint64_t deck = store
                             .value(QStringLiteral("SELECT id FROM work_docs WHERE chat_id = ? AND kind = "
                                                   "'presentation' AND title = 'Weekly kick-off'"),
                                    {qint64(office)})
                             .toULongLong();
    if (deck != 0) {
        const QString body =
            store.value(QStringLiteral("SELECT body FROM work_docs WHERE id = ?"), {qint64(deck)}).toString();
        PresentationData stored = PresentationData::decode(body.toStdString());
        // A start still ahead is kept, and the calendar entry is left untouched too.
        if (stored.starts() > nowSeconds())
            return;
        // Only the start changes in the decoded deck before it is encoded again, so slides and
        // settings edited since then stay as they are.
        stored.extra["starts"] = starts;
        store.run(QStringLiteral("UPDATE work_docs SET body = ? WHERE id = ?"),
                  {QString::fromStdString(stored.encode()), qint64(deck)});
    } else {
        const std::uint64_t soundtrack = storeMedium(server, alice, albumTone(523, 4), QStringLiteral("audio/wav"),
                                                     QStringLiteral("kick-off.wav"), 0, 0);
        const qint64 at = nowSeconds() - 3600;
        // Created and updated carry the same time, an hour back, which is why the time is bound
        // twice. The new row's id is needed for the file row and the calendar entry.
        deck = std::uint64_t(store.insert(
            QStringLiteral("INSERT INTO work_docs (chat_id, kind, title, body, parent_id, status, created_by, "
                           "created_at, updated_by, updated_at, see_by, edit_by) VALUES (?, 'presentation', ?, ?, 0, "
                           "'', ?, ?, ?, ?, '', '')"),
            {qint64(office), QStringLiteral("Weekly kick-off"), QString::fromStdString(demoShowBody(soundtrack, starts)),
             qint64(alice), at, qint64(alice), at}));
        // Without a document there is nothing to attach the soundtrack or the calendar entry to.
        if (deck == 0)
            return;
        if (soundtrack != 0)
            store.run(QStringLiteral("INSERT INTO work_doc_files (doc_id, position, medium_id) VALUES (?, 0, ?)"),
                      {qint64(deck), qint64(soundtrack)});
    }
    // Both the new and the moved deck arrive here. Only id, chat, title and creator are filled in,
    // and the new start is passed beside them.
    WorkDoc doc;
    doc.set_id(deck);
    doc.set_chat_id(office);
    doc.set_title("Weekly kick-off");
    doc.set_created_by_id(alice);
    keepPresentationEvent(server, doc, starts);
}

static void seedQuarterReview(Server& server, std::uint64_t office, std::uint64_t alice)
{
    Store& store = server.store();
    // The office's first presentation gets the demo slides while it has none.
    std::uint64_t deck = store
                             .value(QStringLiteral("SELECT id FROM work_docs WHERE chat_id = ? AND kind = "
                                                   "'presentation' ORDER BY id LIMIT 1"),
                                    {qint64(office)})
                             .toULongLong();
    // There are three cases: no presentation yet, so one is inserted below; one without slides,
    // which gets the demo body; one with slides, which is left alone. The lookup goes by lowest id
    // and not by title, so an empty deck with another name is filled as well.
    if (deck != 0) {
        const QString body =
            store.value(QStringLiteral("SELECT body FROM work_docs WHERE id = ?"), {qint64(deck)}).toString();
        if (!PresentationData::decode(body.toStdString()).slides.empty())
            return;
    }
    // Media are made only after the check above, so a run that finds a filled deck stores no
    // further copies.
    const std::uint64_t picture = storeMedium(server, alice, demoDeckPicture(), QStringLiteral("image/png"),
                                              QStringLiteral("quarter-chart.png"), 640, 360);
    const std::uint64_t soundtrack =
        storeMedium(server, alice, albumTone(392, 6), QStringLiteral("audio/wav"), QStringLiteral("opening.wav"), 0, 0);
    std::uint64_t video = 0;
    // Must outlive the clip's making, as ffmpeg writes into it; the folder is removed on return.
    QTemporaryDir folder;
    if (folder.isValid()) {
        const QByteArray clip = demoTestClip(folder.filePath(QStringLiteral("office-tour.mp4")), 320, 180, 4);
        // An empty result leaves the video id at 0, and the deck is then built without that slide
        // node.
        if (!clip.isEmpty())
            video = storeMedium(server, alice, clip, QStringLiteral("video/mp4"), QStringLiteral("office-tour.mp4"),
                                320, 180);
    }
    // Built only now because the body contains the media ids as text.
    const QString body = QString::fromStdString(demoDeckBody(picture, soundtrack, video));
    const qint64 at = nowSeconds() - 7200;
    if (deck == 0) {
        deck = std::uint64_t(store.insert(
            QStringLiteral("INSERT INTO work_docs (chat_id, kind, title, body, parent_id, status, created_by, "
                           "created_at, updated_by, updated_at, see_by, edit_by) VALUES (?, 'presentation', ?, ?, 0, "
                           "'', ?, ?, ?, ?, '', '')"),
            {qint64(office), QStringLiteral("Quarter review"), body, qint64(alice), at, qint64(alice), at}));
    } else {
        // Only the body is replaced; the deck's own title, creator and times stay.
        store.run(QStringLiteral("UPDATE work_docs SET body = ? WHERE id = ?"), {body, qint64(deck)});
    }
    if (deck == 0)
        return;
    // The counter moves only for media that were stored, so positions have no gaps: all three give
    // 0, 1 and 2, while a missing soundtrack gives picture 0 and video 1.
    int position = 0;
    for (const std::uint64_t medium : {picture, soundtrack, video})
        if (medium != 0)
            store.run(QStringLiteral("INSERT INTO work_doc_files (doc_id, position, medium_id) VALUES (?, ?, ?)"),
                      {qint64(deck), position++, qint64(medium)});
}

// Can be called at every start, since the two seeders decide themselves whether anything is left
// to do.
void seedOfficeDeckOnce(Server& server)
{
    Store& store = server.store();
    const std::uint64_t office =
        store.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'atlasoffice'")).toULongLong();
    const std::uint64_t alice = userIdNamed(store, QStringLiteral("alice"));
    // A missing chat or user reads as 0, and then nothing is written.
    if (office == 0 || alice == 0)
        return;
    // The review has to come first. It takes the chat's first presentation whatever its title, so
    // on a new database a show inserted earlier, which already has slides, would stop the review
    // from being made.
    seedQuarterReview(server, office, alice);
    seedOfficeShow(server, office, alice);
}

}  // namespace kestu::devserver
