// The posts of one owner (a user or a channel) on a page: the public posts,
// those of one section of the page, or the owner's archive. One request
// fills a list of its own, shown as post cards or as a grid of square
// tiles; posts this client creates or moves into or out of the list's
// section follow at once. The list never pages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "kestu_post.pb.h"

class QLabel;
class QGridLayout;
class QVBoxLayout;

namespace kestu {

class ApiService;
class CachedImageWidget;
class PostCard;
class PostListController;

struct OwnerPostsOptions {
    QString ownerKind = QStringLiteral("user");
    std::uint64_t ownerId = 0;
    // Opens a post with the list's controller.
    std::function<void(const Post&, PostListController&)> onOpen{};
    QString emptyText{};
    bool archive = false;
    bool showHeader = true;
    // The section's id; empty for the main list and for the archive.
    QString profileSection{};
    bool grid = false;
    // Part of a page that scrolls as a whole (the profile page): cards are
    // made as the page scrolls towards them, not all at once.
    bool pageScroll = false;
};

// The grid's picture of a post: its first picture or GIF that is not held
// back; none when the post has only other media (then its text shows).
const Attachment* ownerPostPicture(const Post& post);

// Columns of a grid `width` wide: tiles at most 180 across, 8 apart, 8 from
// the edges; at least one.
int ownerPostColumns(int width);

// One square tile of the grid: the post's picture cropped to fill, or its
// text in at most five lines; a click opens the post.
class OwnerPostTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int radius = 10;
    static constexpr int textLines = 5;

    OwnerPostTile(const Post& post, std::function<void()> onOpen, QWidget* parent = nullptr);

    std::uint64_t postId() const { return _postId; }
    // The picture shown; none when the tile shows the text.
    CachedImageWidget* picture() const { return _picture; }
    QString text() const { return _text; }
    void tap();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::uint64_t _postId;
    QString _text;
    std::function<void()> _onOpen;
    CachedImageWidget* _picture = nullptr;
};

class OwnerPostsList : public QWidget {
    Q_OBJECT
public:
    static constexpr int tileMax = 180;
    static constexpr int tileGap = 8;

    OwnerPostsList(ApiService& api, OwnerPostsOptions options, QWidget* parent = nullptr);
    ~OwnerPostsList() override;

    const OwnerPostsOptions& options() const { return _options; }
    PostListController& controller() { return *_controller; }
    bool loading() const { return _loading; }
    // The text shown when there are no posts (the owner's, in a new language).
    void setEmptyText(const QString& text);
    // Asks the server again; the list keeps what it shows until the answer.
    QCoro::Task<void> reload();

    const std::vector<PostCard*>& cards() const { return _cards; }
    // Page-scroll mode: cards made so far, and the first batch.
    static constexpr int pageBatch = 6;
    int builtLimit() const { return _limit; }
    // Makes the next batch when the page's view reaches near the last card.
    void buildMoreIfSeen();
    const std::vector<OwnerPostTile*>& tiles() const { return _tiles; }
    // The spinner while loading with nothing to show, the empty text after.
    bool spinnerShown() const;
    bool emptyShown() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onCreated(const Post& post);
    void rebuild();
    void placeTiles();
    void open(const Post& post);

    OwnerPostsOptions _options;
    std::unique_ptr<PostListController> _controller;
    bool _loading = true;
    Subscription _created;
    QVBoxLayout* _column = nullptr;
    QLabel* _empty = nullptr;
    std::vector<PostCard*> _cards;
    std::vector<OwnerPostTile*> _tiles;
    int _limit = pageBatch;
    bool _watching = false;
};

}  // namespace kestu
