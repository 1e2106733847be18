// The preview of a referenced post (a post shared into a chat, a repost, a
// repost story): its author, its first picture or video and its text; a tap
// opens the post. Also the two pieces it shares with the story cards: who
// made the content, and the tall preview of vertical posts and stories.
//
// Every piece paints itself, so that a painted row (a message bubble) can
// draw it through `render` while it is not shown as a widget of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_post.pb.h"

namespace kestu {

class ApiService;
class CachedImage;
class ContentReferenceCard;

// The base of the reference pieces: says when what it draws changed (a load
// ended, a picture arrived), and knows the widget on screen that actions
// open things over when the piece is drawn into another widget.
class ReferenceView : public QWidget {
    Q_OBJECT
public:
    explicit ReferenceView(QWidget* parent = nullptr);

    // The widget on screen this piece is drawn into; none: itself.
    void setHost(QWidget* host) { _host = host; }
    // The host of the outermost piece holding this one, else this widget.
    QWidget* context();
    // Lays the children out at the current width (pieces drawn off screen
    // get no layout pass of their own).
    virtual void place() {}

Q_SIGNALS:
    void contentChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Forwards a child's change, and lays out again.
    void follow(ReferenceView* child);

private:
    QPointer<QWidget> _host;
};

// Width / height of a picture attachment: its own within 0.45..3.0, or the
// fallback when a dimension is missing.
double referenceAspect(const Attachment& attachment, double fallback);
// The attachment a referenced post previews: the first video, or, unless
// the post is vertical, the first picture or GIF; none without one.
const Attachment* postRefPicture(const Post& post);
// The text a referenced post previews: localised, article marks blanked,
// trimmed.
QString postRefText(const Post& post);
// Who a referenced post is credited to: a channel post with an owner name
// shows the channel, anything else its author.
std::pair<QString, std::uint64_t> postRefCredit(const Post& post);

// Who made the content: a 26 px avatar, 6 of space and the name in
// semi-bold on one line; white when `light` (over pictures).
class ReferenceCredit : public ReferenceView {
    Q_OBJECT
public:
    static constexpr int avatarSize = 26;

    ReferenceCredit(QString name, std::uint64_t avatarId, bool light, QWidget* parent = nullptr);
    QString name() const { return _name; }
    bool light() const { return _light; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _name;
    std::uint64_t _avatarId;
    bool _light;
};

// A picture box of an attachment: a video without thumbnail shows a play
// mark; otherwise the cached picture (a video's thumbnail fitted whole,
// others covering the box).
class ReferencePicture : public ReferenceView {
    Q_OBJECT
public:
    explicit ReferencePicture(const Attachment& attachment, QWidget* parent = nullptr);
    ~ReferencePicture() override;
    bool showsPlayMark() const { return !_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<CachedImage> _image;
};

// The tall preview of a vertical post or a story: 300 wide when the aspect
// is at least 1, else 192; the picture on black with the credit over a
// gradient at its top, a play mark for videos, the caption below.
class VerticalReferencePreview : public ReferenceView {
    Q_OBJECT
public:
    static constexpr int radius = 14;

    VerticalReferencePreview(ReferenceCredit* credit, std::function<void()> onOpen, QWidget* picture, bool isVideo,
                             double aspect, QString caption, QWidget* parent = nullptr);
    double aspect() const { return _aspect; }
    QString caption() const { return _caption; }
    bool isVideo() const { return _isVideo; }
    int previewWidth() const { return _aspect >= 1 ? 300 : 192; }
    void tap();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void place() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int boxHeight(int width) const;
    int captionHeight(int width) const;

    ReferenceCredit* _credit;
    std::function<void()> _onOpen;
    QWidget* _picture;
    QWidget* _overlay = nullptr;
    bool _isVideo;
    double _aspect;
    QString _caption;
};

// The compact preview of the post `postId`: loads it once (8 s at most),
// shows a small ring meanwhile and "Post unavailable" when it did not come;
// a repost shows what it reposted (up to depth 3), a vertical video the tall
// preview, anything else a 300 wide card.
class PostRefBubble : public ReferenceView {
    Q_OBJECT
public:
    static constexpr int loadLimitMs = 8000;
    static constexpr int cardWidth = 300;
    static constexpr int radius = 14;

    enum class Shown { loading, unavailable, nested, vertical, card };

    PostRefBubble(ApiService& api, std::uint64_t postId, std::function<void()> onOpen, int depth,
                  QWidget* parent = nullptr);
    ~PostRefBubble() override;

    std::uint64_t postId() const { return _postId; }
    // Asks for another post (nothing when it is the same).
    void setPostId(std::uint64_t postId);
    // Shows `post` as if it had just loaded (none: not found); a load still
    // on its way is dropped. For pictures of the screens.
    void showLoaded(std::optional<Post> post);
    Shown shown() const { return _shown; }
    const std::optional<Post>& post() const { return _post; }
    // The pieces of the current look (none when not shown).
    ContentReferenceCard* nested() const { return _nested; }
    VerticalReferencePreview* vertical() const { return _vertical; }
    ReferenceCredit* credit() const { return _credit; }
    ReferencePicture* picture() const { return _picture; }
    // The card's text as shown (the post's, or "Open post").
    QString cardText() const { return _text; }
    void tap();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void place() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCoro::Task<void> load(std::uint64_t generation);
    void build();
    void clearPieces();
    int pictureHeight(int width) const;
    int textHeight(int width) const;

    ApiService& _api;
    std::uint64_t _postId;
    std::function<void()> _onOpen;
    int _depth;
    std::uint64_t _generation = 0;
    Shown _shown = Shown::loading;
    std::optional<Post> _post;
    ContentReferenceCard* _nested = nullptr;
    VerticalReferencePreview* _vertical = nullptr;
    ReferenceCredit* _credit = nullptr;
    ReferencePicture* _picture = nullptr;
    double _pictureAspect = 4.0 / 3.0;
    QString _text;
};

}  // namespace kestu
