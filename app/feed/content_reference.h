// Links to posts, stories and reviews of this server, and the card that
// shows what such a link points at inside a post, a chat bubble or the story
// viewer. A post names the content it reposts, a repost story carries the
// link, a chat message carries the id or the link.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/feed/post_ref_bubble.h"
#include "kestu_post.pb.h"
#include "kestu_review.pb.h"
#include "kestu_story.pb.h"

namespace kestu {

class AppLocalizations;
class Profile;

ContentReference contentReference(const QString& kind, std::uint64_t id);

// The reference a link names: "kestu://post/<id>", or on an own host "/p/<id>",
// "/story/<id>" or "/review/<id>" (the last two without user information);
// ids of 1 to 19 digits without a leading zero that fit a signed 64-bit
// number. Anything else is a plain link: none.
std::optional<ContentReference> referenceFromLink(const QString& text);
// "Story", "Reviews", else "Open post".
QString referenceLabel(const AppLocalizations& strings, const ContentReference& reference);
// The public link: the post link of the id, for a story or review with the
// path "/story/<id>" or "/review/<id>".
QString referenceLink(const ContentReference& reference);
// The mark the share sheet puts on a story that reposts content.
inline constexpr char kRepostFragment[] = "velk-repost";
// The content a text story reposts, shown in place of the story: a text
// story without a link sticker whose link names content, when its text is
// empty, its link carries the repost mark, or its text is the reference's
// label in one of the 13 languages.
std::optional<ContentReference> embeddedStoryReference(const Story& story);

// Opens what the reference points at; "Original unavailable" when it cannot
// be had while `context` is still there. Over a story viewer a post opens
// on a page of its own above the viewer, with a list that ends with it.
// `api`: none for the session's.
QCoro::Task<void> openContentReference(QWidget* context, ContentReference reference, bool overStory = false,
                                       ApiService* api = nullptr);

// Steps that belong to the reviews; each does nothing until they install it.
struct ContentReferenceHooks {
    // The review view; awaited until it closes.
    std::function<QCoro::Task<void>(QWidget* context, WorkReview review)> showReview;
    // The body of a review inside a card; none: the neutral row.
    std::function<QWidget*(const WorkReview& review, bool compact, std::function<void()> onOpen, QWidget* parent)>
        reviewBody;
};
ContentReferenceHooks& contentReferenceHooks();

// The card of a referenced post, story or review. `depth` counts the cards
// it sits in; `onOpen` replaces the default opening.
class ContentReferenceCard : public ReferenceView {
    Q_OBJECT
public:
    static constexpr int maxDepth = 3;

    enum class Shown { post, storyWaiting, storyGone, storyPreview, storyNested, review, row };

    ContentReferenceCard(ApiService& api, ContentReference reference, bool compact, int depth,
                         std::function<void()> onOpen = {}, QWidget* parent = nullptr);
    ~ContentReferenceCard() override;

    const ContentReference& reference() const { return _reference; }
    // Shows another reference (nothing when it is the same).
    void setReference(const ContentReference& reference);
    // A story reference shows `story` by `authorName` as if it had just
    // loaded (none: not found); a load on its way is dropped. For pictures
    // of the screens.
    void showLoadedStory(std::optional<Story> story, const QString& authorName, std::uint64_t avatarId = 0);
    Shown shown() const { return _shown; }
    int depth() const { return _depth; }
    // What the card shows now, by kind.
    PostRefBubble* postBubble() const { return _postBubble; }
    ContentReferenceCard* nested() const { return _nested; }
    VerticalReferencePreview* preview() const { return _preview; }
    ReferenceCredit* credit() const { return _credit; }
    QWidget* reviewBody() const { return _reviewBody; }
    // The line of the waiting/expired story or the neutral row.
    QString label() const { return _label; }
    const std::optional<Story>& story() const { return _story; }
    void tap();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void place() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void start();
    void clearPieces();
    QCoro::Task<void> loadStory(std::uint64_t generation);
    QCoro::Task<void> loadReview(std::uint64_t generation);
    QCoro::Task<void> open();
    void showStory();
    void showReview();
    void openStoryNow();
    QWidget* child() const;

    ApiService& _api;
    ContentReference _reference;
    bool _compact;
    int _depth;
    std::function<void()> _onOpen;
    std::uint64_t _generation = 0;
    Shown _shown = Shown::row;
    QString _label;
    std::optional<Story> _story;
    std::optional<QString> _authorName;
    std::uint64_t _authorAvatar = 0;
    std::optional<WorkReview> _review;
    PostRefBubble* _postBubble = nullptr;
    ContentReferenceCard* _nested = nullptr;
    VerticalReferencePreview* _preview = nullptr;
    ReferenceCredit* _credit = nullptr;
    QWidget* _reviewBody = nullptr;
};

}  // namespace kestu
