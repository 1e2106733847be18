// One full-screen page of the feed's videos tab: the post's first video edge
// to edge, who posted it with the caption and the place over a bottom shade,
// and a rail of like, not interested, comments and share; likes and "not
// interested" light the page with a short glow.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include "kestu_post.pb.h"

namespace kestu {

class GlossyAvatar;
class PostListController;
class ReelVideo;

// The attachments a reel lists under its caption: neither video, picture nor GIF.
std::vector<Attachment> reelAttachments(const Post& post);
// "Attachments (n)", or the Russian label when the UI language is Russian.
QString reelAttachmentsLabel(int count, bool russian);

class PostReel : public QWidget {
    Q_OBJECT
public:
    static constexpr int shadeHeight = 220;
    static constexpr std::int64_t glowMs = 500;
    static constexpr std::int64_t fadeMs = 260;
    static constexpr std::int64_t rejectDelayMs = 400;
    enum class RailButton { like, notInterested, comments, share };

    PostReel(PostListController& controller, Post post, std::function<void(const Post&)> onOpen,
             ValueNotifier<bool>* feedMuted, bool active, QWidget* parent = nullptr);
    ~PostReel() override;

    PostListController& controller() const { return _controller; }
    // The controller's newest copy, or the page's own when no longer listed.
    Post post() const;
    void setActive(bool active);
    bool active() const { return _active; }
    ReelVideo* video() const { return _video; }
    std::optional<QColor> glow() const { return _glow; }
    // The count under a rail button ("" at 0 and for the uncounted ones).
    QString railCount(RailButton button) const;
    bool channelCredited() const;
    QString creditName() const;
    bool attachmentsShown() const;
    QString captionShown() const;

    void tap(RailButton button);
    void openCredit();
    void openAttachments();
    void glowWith(const QColor& colour);

    // The layers over the video, drawn by the page's top layer.
    void paintLayers(QPainter& painter);
    // A click on the layers; false when it belongs to the video.
    bool click(QPointF at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    QRectF railRect(RailButton button) const;
    QRectF creditRect() const;
    QRectF attachmentsRect() const;

    PostListController& _controller;
    Post _post;
    std::function<void(const Post&)> _onOpen;
    ValueNotifier<bool>* _feedMuted;
    bool _active;
    ReelVideo* _video = nullptr;
    GlossyAvatar* _avatar = nullptr;
    QWidget* _layers = nullptr;
    std::optional<QColor> _glow;
    std::optional<QColor> _lastGlow;
    std::int64_t _glowChangedMs = -1;
    Timer _glowTimer;
    Timer _fadeTick;
};

class FeedController;

// The feed's videos tab: one reel page at a time over the feed's posts; the
// wheel, the arrows and PageUp/PageDown turn pages, and the pages near the
// end ask the feed for more. The page before the current one is kept so its
// player stays among the three.
class PostReelPager : public QWidget {
    Q_OBJECT
public:
    PostReelPager(FeedController& feed, std::function<void(const Post&)> onOpen, ValueNotifier<bool>* feedMuted,
                  QWidget* parent = nullptr);

    int current() const { return _current; }
    PostReel* currentPage() const;
    void turn(int delta);
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FeedController& _feed;
    std::function<void(const Post&)> _onOpen;
    ValueNotifier<bool>* _feedMuted;
    int _current = 0;
    std::uint64_t _currentId = 0;
    std::vector<PostReel*> _pages;
    double _wheel = 0;
};

}  // namespace kestu
