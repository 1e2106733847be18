// Content that is shared and reposted:
//   reference-cards  the cards of shared posts (picture, text only, upright
//                    video, a repost of a repost, unavailable), of stories
//                    (a text story, an expired one, the chat's story card)
//                    and of a review that is gone; the chat's cards drawn
//                    through a painted row as a bubble draws them
//   share-sheet      the share sheet over a page: search, the outside
//                    button, recent chats first; --state query=TEXT searches,
//                    --state loading=1 waits for the chats
//   story-repost     the story viewer on a story that reposts a post: the
//                    post's card in the dark look, and the header's share
//                    button
// Pictures are put in a private cache folder first, so nothing is downloaded.
#include <QtCore/QDateTime>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/feed/content_reference.h"
#include "app/feed/post_ref_bubble.h"
#include "app/feed/bubble_reference.h"
#include "app/feed/share_post.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media_cache.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/stories/story_ref_card.h"
#include "app/stories/story_store.h"
#include "app/stories/story_viewer.h"
#include "kestu.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Builds a plain text post owned by a user; callers overwrite kind, owner or media afterwards
// where a card needs something else. The author id is derived as 800 + id, so post 3 gets author
// 803 and post 12 gets 812: two posts never share an author id here, even where the same name is
// used twice.
Post referencesScenePost(std::uint64_t id, const char* text, const char* name)
{
    Post post;
    post.set_id(id);
    post.set_kind("text");
    post.set_text(text);
    post.set_owner_kind("user");
    post.mutable_author()->set_id(800 + id);
    post.mutable_author()->set_name(name);
    return post;
}

// Makes a story whose times are relative to the moment of the call, so it stays live or expired
// whenever the scene is run. A live one was created 10 minutes ago and has 86000 seconds left. The
// other was created 25 hours ago and ran out one hour ago.
Story referencesSceneStory(std::uint64_t id, const char* kind, const char* text, std::uint32_t bg, bool live)
{
    Story story;
    story.set_id(id);
    story.set_kind(kind);
    story.set_text(text);
    story.set_bg(bg);
    // The clock counts milliseconds while the story's times are in seconds, hence the division.
    const std::int64_t now = clock().nowMs() / 1000;
    story.set_created_at(live ? now - 600 : now - 90000);
    story.set_expires_at(live ? now + 86000 : now - 3600);
    return story;
}

// A reference card drawn into a painted row, as the chat's bubbles do.
class ReferencesSceneRow : public QWidget {
public:
    // Takes over the piece, which lives exactly as long as the row. When the piece reports a
    // change its size may differ, so the layout is told to ask sizeHint() again before the
    // repaint; update() alone would draw the new content into the old space.
    ReferencesSceneRow(std::unique_ptr<AttachmentPiece> piece, QWidget* parent)
        : QWidget(parent)
        , _piece(std::move(piece))
    {
        connect(_piece.get(), &AttachmentPiece::changed, this, [this] {
            updateGeometry();
            update();
        });
    }
    AttachmentPiece& piece() { return *_piece; }
    QSize sizeHint() const override
    {
        // The piece is measured for a width of 260, the same call paintEvent() makes; the two must
        // stay equal or the bubble no longer fits the row. The extra 24 is the 8 left of the
        // bubble plus 8 of padding on both sides, and the extra 16 is the padding above and below.
        // A piece of 260 by 120 gives a row of 284 by 136.
        const QSizeF size = _piece->size(260, {});
        return {int(size.width()) + 24, int(size.height()) + 16};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        const QSizeF size = _piece->size(260, {});
        // For a piece of 260 by 120 the bubble runs from x = 8 to x = 284 and is 136 high, which
        // fills the row from sizeHint() up to its right and bottom edges.
        const QRectF bubble(8, 0, size.width() + 16, size.height() + 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(skin.theirBubble);
        painter.drawRoundedRect(bubble, 16, 16);
        // The piece is painted inside the padding, so its top left corner lands at (16, 8) in the
        // row. It gets the same size that the bubble was computed from.
        _piece->paint(painter, QRectF(bubble.topLeft() + QPointF(8, 8), size), skin);
    }

private:
    std::unique_ptr<AttachmentPiece> _piece;
};

// Runs the event loop for 40 rounds of 20 ms, about 0.8 seconds, so that timers, queued signals
// and layout requests are handled before the picture is taken. It waits the full time and checks
// no condition. The loop object is the timer's context, so a timer cannot fire into a loop that is
// already gone.
void referencesSceneSettle()
{
    for (int round = 0; round < 40; ++round) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Nearly every card is handed its content directly through a showLoaded call, so the result does
// not depend on a reply from a server. Build lays out the finished cards and prepare only lets
// pending events run.
KESTU_SCENE("reference-cards",
            {.description = QStringLiteral("Cards of shared posts, stories and reviews, in a page and in bubbles"),
             .defaultSize = QSize(420, 860),
             .build = [](const SceneOptions& options) -> QWidget* {
                 ApiService& api = sceneOfflineApi();
                 auto* board = new Board;
                 auto* scroll = new QScrollArea(board);
                 scroll->setWidgetResizable(true);
                 scroll->setFrameShape(QFrame::NoFrame);
                 scroll->viewport()->setAutoFillBackground(false);
                 auto* outer = new QVBoxLayout(board);
                 outer->setContentsMargins(0, 0, 0, 0);
                 outer->addWidget(scroll);
                 auto* page = new QWidget;
                 page->setAutoFillBackground(false);
                 auto* grid = new QGridLayout(page);
                 grid->setContentsMargins(12, 12, 12, 12);
                 grid->setHorizontalSpacing(16);
                 grid->setVerticalSpacing(6);
                 int row = 0;
                 int column = 0;
                 // From 1000 pixels of width the cards stand three to a row; below that, as at the
                 // default 420, there is one column.
                 const int perRow = options.size.width() >= 1000 ? 3 : 1;
                 // Puts a captioned card in the next free cell, left to right and then down, so
                 // the order of the calls is the order on the page. With three to a row the fourth
                 // card goes to row 1, column 0. The cell has no parent until the grid adopts it.
                 auto place = [&](const QString& title, QWidget* shown) {
                     auto* cell = new QWidget;
                     auto* stack = new QVBoxLayout(cell);
                     stack->setContentsMargins(0, 6, 0, 6);
                     stack->setSpacing(6);
                     stack->addWidget(caption(title, page));
                     stack->addWidget(shown, 0, Qt::AlignLeft);
                     grid->addWidget(cell, row, column, Qt::AlignTop | Qt::AlignLeft);
                     if (++column == perRow) {
                         column = 0;
                         ++row;
                     }
                 };
                 // Freezes a card at the size it asks for right now, using its height for that
                 // width where the two depend on each other. Content has to be loaded before this
                 // call, as the fixed size does not follow what is shown later.
                 auto fixed = [](QWidget* card) {
                     const QSize hint = card->sizeHint();
                     card->setFixedSize(hint.width(), card->hasHeightForWidth() ? card->heightForWidth(hint.width())
                                                                                 : hint.height());
                     return card;
                 };

                 Post picture = referencesScenePost(1, "Sunrise over the ridge — the trail is open again.",
                                                    "Mira Castell");
                 *picture.add_media() = sceneCachedPicture(9101, 1200, 800, QColor(240, 160, 120));
                 auto* withPicture = new PostRefBubble(api, 1, {}, 0);
                 withPicture->showLoaded(picture);
                 place(QStringLiteral("Post with a picture"), fixed(withPicture));

                 Post channel = referencesScenePost(2, "", "Editor");
                 channel.set_owner_kind("channel");
                 channel.set_owner_name("Coastal Walks");
                 auto* bare = new PostRefBubble(api, 2, {}, 0);
                 bare->showLoaded(channel);
                 place(QStringLiteral("Channel post without text"), fixed(bare));

                 Post upright = referencesScenePost(3, "Up the ridge, part 2", "Tomas Vidal");
                 upright.set_kind("vertical");
                 // Only the description of the video is filled in: its type and an upright 720 by
                 // 1280 frame. Unlike the picture posts, nothing is put in the cache for it.
                 Attachment video;
                 video.set_id(9102);
                 video.set_mime_type("video/mp4");
                 video.set_width(720);
                 video.set_height(1280);
                 *upright.add_media() = video;
                 auto* vertical = new PostRefBubble(api, 3, {}, 0);
                 vertical->showLoaded(upright);
                 place(QStringLiteral("Upright video"), fixed(vertical));

                 Post repost = referencesScenePost(4, "Worth reading", "Lena Okafor");
                 // The reference to post 5 makes this a repost. The post with that id is handed to
                 // the inner card below.
                 repost.mutable_reference()->set_kind("post");
                 repost.mutable_reference()->set_id(5);
                 auto* chain = new ContentReferenceCard(api, contentReference(QStringLiteral("post"), 4), false, 0);
                 chain->postBubble()->showLoaded(repost);
                 Post original = referencesScenePost(5, "How to pack light: one warm layer, one dry layer and one "
                                                        "against the wind. Everything else stays home.",
                                                     "Ana Ribeiro");
                 // The order matters: the outer post is shown first, then its nested card is
                 // fetched and filled. The pointers are used unchecked, so the nested card must
                 // exist by this point.
                 chain->postBubble()->nested()->postBubble()->showLoaded(original);
                 place(QStringLiteral("A repost shows what it reposts"), fixed(chain));

                 auto* gone = new PostRefBubble(api, 6, {}, 0);
                 // An empty optional stands for a post that could not be had, which is how the
                 // unavailable look is reached.
                 gone->showLoaded(std::nullopt);
                 place(QStringLiteral("Post unavailable"), fixed(gone));

                 auto* story = new ContentReferenceCard(api, contentReference(QStringLiteral("story"), 7), true, 0);
                 story->showLoadedStory(referencesSceneStory(7, "text", "Snow on the pass this morning", 0xFF3B6EA8,
                                                             true),
                                        QStringLiteral("Mira Castell"));
                 place(QStringLiteral("Text story"), fixed(story));

                 auto* expired = new ContentReferenceCard(api, contentReference(QStringLiteral("story"), 8), true, 0);
                 expired->showLoadedStory(referencesSceneStory(8, "text", "gone", 0, false), QString());
                 place(QStringLiteral("Expired story"), fixed(expired));

                 // This card is given no content at all, unlike its neighbours, so its size is
                 // taken from the state it has right after construction.
                 auto* review = new ContentReferenceCard(api, contentReference(QStringLiteral("review"), 9), true, 0);
                 place(QStringLiteral("Review that is gone"), fixed(review));

                 // The chat's cards, painted into a bubble.
                 auto storyPiece = makeBubbleReference(QStringLiteral("story"), 10, false, false);
                 // The static_cast is unchecked and relies on the factory returning a
                 // BubbleReferenceCard for this kind. The story must be loaded before the next
                 // statement, because the move leaves storyPiece empty.
                 qobject_cast<StoryRefCard*>(static_cast<BubbleReferenceCard*>(storyPiece.get())->card())
                     ->showLoaded(referencesSceneStory(10, "text", "Hello", 0xFFB0476A, true));
                 // Rows are not passed through fixed(): their size comes from sizeHint() and can
                 // still follow the piece when it changes.
                 place(QStringLiteral("Story in a bubble"), new ReferencesSceneRow(std::move(storyPiece), page));

                 auto expiredPiece = makeBubbleReference(QStringLiteral("story"), 11, false, false);
                 qobject_cast<StoryRefCard*>(static_cast<BubbleReferenceCard*>(expiredPiece.get())->card())
                     ->showLoaded(std::nullopt);
                 place(QStringLiteral("Expired story in a bubble"),
                       new ReferencesSceneRow(std::move(expiredPiece), page));

                 auto postPiece = makeBubbleReference(QStringLiteral("post"), 12, false, false);
                 // Here the inner card is a ContentReferenceCard, where the story kind has a
                 // StoryRefCard. The raw pointer is only borrowed; the piece keeps the card.
                 auto* postCard = qobject_cast<ContentReferenceCard*>(
                     static_cast<BubbleReferenceCard*>(postPiece.get())->card());
                 Post inChat = referencesScenePost(12, "The hut has new bunks.", "Tomas Vidal");
                 *inChat.add_media() = sceneCachedPicture(9103, 900, 1100, QColor(150, 200, 170));
                 postCard->postBubble()->showLoaded(inChat);
                 place(QStringLiteral("Post in a bubble"), new ReferencesSceneRow(std::move(postPiece), page));

                 // The empty row and column after the cards take up the spare space, which keeps
                 // the cards at the top left. With eleven cards in three columns the last used row
                 // is 3, so row 4 stretches; column 3 lies just past the widest layout.
                 grid->setRowStretch(row + 1, 1);
                 grid->setColumnStretch(3, 1);
                 scroll->setWidget(page);
                 return board;
             },
             .prepare = [](QWidget*, const SceneOptions&) { referencesSceneSettle(); }});

KESTU_SCENE("share-sheet",
            {.description = QStringLiteral("The share sheet: search, recent chats first, --state query=TEXT"),
             .defaultSize = QSize(420, 860),
             .build = [](const SceneOptions& options) -> QWidget* {
                 auto* board = new Board;
                 // No layout places the sheet in this scene, so the board gets its size before the
                 // sheet is built on it. A size with a zero or negative side counts as empty and
                 // falls back to the default.
                 board->resize(options.size.isEmpty() ? QSize(420, 860) : options.size);
                 // The two keys are the recent destinations. Chat 3 is "Cooking club" in the list
                 // below, which is not first there, so the reordering can be seen. The callback
                 // ignores the choice.
                 auto* sheet = new ContentShareSheet(board, {QStringLiteral("chat:3"), QStringLiteral("wall")},
                                                     [](std::optional<ShareDestination>) {});
                 // Returns before any destinations are set, which leaves the sheet waiting. A
                 // query given together with loading=1 therefore has no effect.
                 if (options.state.value(QStringLiteral("loading")) == QLatin1String("1"))
                     return board;
                 std::vector<ChatSummary> chats;
                 // Titles, kinds and roles are parallel arrays read by one index; a new chat needs
                 // an entry in all three and a higher loop bound. The roles differ on purpose of
                 // coverage: the channel is held as author, the last group as reader.
                 const char* titles[] = {"Ben Hart",   "Trail talk",     "Cooking club", "Velk trail news",
                                         "Lena Okafor", "Weekend climbers and friends of the east ridge hut",
                                         "Tomas Vidal", "Photo walks"};
                 const char* kinds[] = {"direct", "group", "group", "channel", "direct", "group", "direct", "group"};
                 const char* roles[] = {"", "member", "member", "author", "", "member", "", "reader"};
                 for (int i = 0; i < 8; ++i) {
                     ChatSummary summary;
                     // Ids start at 1, so the chat at index 2 is the one that "chat:3" refers to.
                     summary.mutable_chat()->set_id(std::uint64_t(i + 1));
                     summary.mutable_chat()->set_kind(kinds[i]);
                     summary.mutable_chat()->set_title(titles[i]);
                     summary.set_my_role(roles[i]);
                     chats.push_back(summary);
                 }
                 sheet->setDestinations(shareDestinationsOf(chats, appStrings()));
                 // The search text is set after the destinations, so there is already a list for
                 // it to work on.
                 if (options.state.contains(QStringLiteral("query")))
                     sheet->searchEdit()->setText(options.state.value(QStringLiteral("query")));
                 return board;
             },
             .prepare = [](QWidget*, const SceneOptions&) { referencesSceneSettle(); }});

KESTU_SCENE("story-repost",
            {.description = QStringLiteral("A story that reposts a post: the post's card and the share button"),
             .defaultSize = QSize(420, 860),
             .build = [](const SceneOptions& options) -> QWidget* {
                 // The static initialiser runs the installation once per process, however often
                 // the scene is built. The comma expression only supplies a value to store.
                 static const bool installed = (installContentSharing(), true);
                 (void)installed;
                 auto* board = new Board;
                 board->resize(options.size.isEmpty() ? QSize(420, 860) : options.size);
                 StoryAuthor author;
                 author.mutable_user()->set_id(7);
                 author.mutable_user()->set_name("Mira Holm");
                 author.set_newest_at(QDateTime::currentSecsSinceEpoch() - 600);
                 // The tray is shared by the whole program, so it is reset when the scene ends;
                 // otherwise this author would still be there for the next scene. The author id 7
                 // must agree in the tray, the story and the player's inputs.
                 stories().replaceTray({author}, {});
                 atSceneEnd([] { stories().reset(); });
                 Story story = referencesSceneStory(31, "text", "Open post", 0, true);
                 story.set_author_id(7);
                 // The link is what ties the story to a post: its number, 4021, is the id of the
                 // post that prepare hands to the card.
                 story.set_link(
                     (QStringLiteral("https://") + ServerConfig::mainHost() + QStringLiteral("/p/4021#velk-repost"))
                         .toStdString());
                 StoryPlayerInputs inputs;
                 inputs.authorIds = {7};
                 inputs.firstStories = std::vector<Story>{story};
                 inputs.initialStoryId = story.id();
                 // The inputs are moved into the player and must not be read afterwards. The board
                 // owns the player, which is how prepare can find it from the root.
                 auto* player = new StoryPlayer(std::move(inputs), board);
                 auto* column = new QVBoxLayout(board);
                 column->setContentsMargins(0, 0, 0, 0);
                 column->addWidget(player);
                 return board;
             },
             .prepare =
                 [](QWidget* root, const SceneOptions&) {
                     // Paused before anything waits: the progress bars then
                     // stand where the story began, whatever the machine's pace.
                     auto* player = root->findChild<StoryPlayer*>();
                     if (player)
                         player->setPaused(true);
                     if (!player) {
                         referencesSceneSettle();
                         return;
                     }
                     // The card is placed once the story is shown.
                     sceneSpin([player] { return player->showsRepostCard(); }, 3000);
                     // The cast gives null both when there is no card and when it is of another
                     // type, so the filling is then skipped and the scene still finishes.
                     if (auto* card = qobject_cast<ContentReferenceCard*>(player->repostCard())) {
                         Post post = referencesScenePost(4021, "Ridge at dawn: the light came up over the valley "
                                                               "while we waited with the tea.",
                                                         "Ben Hart");
                         *post.add_media() = sceneCachedPicture(9301, 1200, 800, QColor(236, 170, 120));
                         if (card->postBubble())
                             card->postBubble()->showLoaded(post);
                     }
                     // Its picture decodes on a worker.
                     scenePicturesSettle(root);
                 }});

}  // namespace
}  // namespace kestu::screenshot
