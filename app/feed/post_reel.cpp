/*
 * Shows posts as full-size pages, one at a time, with a pager that turns them by wheel and keys. A
 * page stacks the video, a transparent layer that paints the caption, rail and glow, and the
 * avatar; the layer offers a click to the page's hit areas first and lets the video play or pause
 * when none takes it. Painting and hit testing share the same rectangle methods, so a change to
 * one of them moves both. Pages read the post from the list controller on each use, and its
 * changed signal refreshes each page and makes the pager rebuild its set.
 */
#include "app/feed/post_reel.h"

#include "app/places/place_picker.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtGui/QTextLayout>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_card.h"
#include "app/feed/post_l10n.h"
#include "app/feed/post_sheet.h"
#include "app/feed/reel_video.h"
#include "app/l10n/app_localizations.h"
#include "app/core/locale.h"
#include "app/media/media.h"
#include "app/media_views/attachment_view.h"
#include "app/protocol/user.h"
#include "app/theme/skin_paint.h"
#include "app/theme/text_scale.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

constexpr Icon reelHeartIcon{0xe87d};
constexpr Icon reelHeartOutlineIcon{0xe87e};
constexpr Icon reelNoEntryIcon{0xe033};
constexpr Icon reelBubbleIcon{0xe0cb};
constexpr Icon reelSendIcon{0xe163};
constexpr Icon reelClipIcon{0xe226};
constexpr Icon reelPlaceIcon{0xe55f};

constexpr int reelRailIcon = 32;
constexpr int reelRailGap = 18;
constexpr int reelCountHeight = 16;

QFont reelFont(int pixels, int weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(textPx(pixels));
    font.setWeight(QFont::Weight(weight));
    return font;
}

bool reelRussian() { return appStrings().localeName().startsWith(QLatin1String("ru")); }

// The post is taken by value because the coroutine sleeps past the end of the call that started
// it; a reference could dangle by then. The QPointer turns null if the controller is destroyed
// during the sleep.
QCoro::Task<void> reelDropLater(QPointer<PostListController> controller, Post post)
{
    // The page may be gone by then; the list decides alone.
    co_await sleepFor(PostReel::rejectDelayMs);
    if (controller)
        controller->notInterestedAndDrop(post);
}

// The top layer: draws the page's shade, caption, rail and glow over the
// video and takes the clicks meant for them; the rest go to the video.
class PostReelLayers : public QWidget {
public:
    PostReelLayers(PostReel* page)
        : QWidget(page)
        , _page(page)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        _page->paintLayers(painter);
    }
    // Accepting the press makes this widget the mouse grabber, so the matching release arrives
    // here and not at the page below.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // The page's own targets come first; the video toggles when the click hit none of them. A
        // page without a video ignores such a click.
        if (!_page->click(event->position()) && _page->video())
            _page->video()->togglePlay();
    }

private:
    PostReel* _page;
};

}  // namespace

std::vector<Attachment> reelAttachments(const Post& post)
{
    std::vector<Attachment> out;
    for (const Attachment& a : post.media()) {
        const MediaKind kind = mediaKindOf(a);
        if (kind != MediaKind::video && kind != MediaKind::image && kind != MediaKind::gif)
            out.push_back(a);
    }
    return out;
}

QString reelAttachmentsLabel(int count, bool russian)
{
    return russian ? QStringLiteral("Вложения (%1)").arg(count) : QStringLiteral("Attachments (%1)").arg(count);
}

// The stack is built from the bottom up: video, layers, avatar. The avatar must exist before
// refresh() runs, since that sets its name and picture without a null check.
PostReel::PostReel(PostListController& controller, Post post, std::function<void(const Post&)> onOpen,
                   ValueNotifier<bool>* feedMuted, bool active, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
    , _post(std::move(post))
    , _onOpen(std::move(onOpen))
    , _feedMuted(feedMuted)
    , _active(active)
{
    setObjectName(QStringLiteral("post reel"));
    setFocusPolicy(Qt::StrongFocus);
    // The constructor's parameter hides the method post() and has already been moved from, hence
    // `this->`. The named copy also keeps the attachments alive while the loop holds references
    // into it.
    const Post shown = this->post();
    for (const Attachment& a : shown.media())
        if (mediaKindOf(a) == MediaKind::video) {
            ReelVideoArgs args;
            args.attachment = a;
            args.fill = true;
            args.active = active;
            args.feedMuted = feedMuted;
            _video = new ReelVideo(std::move(args), this);
            _video->lower();
            // One player per page: the first video of the post is used.
            break;
        }
    _layers = new PostReelLayers(this);
    _avatar = new GlossyAvatar(creditName(), 36, 0, false, {}, this);
    // The avatar lies above the layers, so without this it would swallow clicks meant for the
    // credit area.
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&_controller, &PostListController::changed, this, [this] { refresh(); });
    refresh();
}

PostReel::~PostReel() = default;

// Returns the list's copy, so likes and edits show at once, or the page's own copy when the list
// no longer holds the post. The id is the same either way, which lets the pager still identify a
// page whose post was dropped.
Post PostReel::post() const
{
    if (const Post* listed = _controller.postById(_post.id()))
        return *listed;
    return _post;
}

void PostReel::setActive(bool active)
{
    _active = active;
    if (_video)
        _video->setActive(active);
}

// A channel post without an owner name is credited to its author, so the name line does not go
// blank. The name, the avatar and the target of a credit click all follow this one test.
bool PostReel::channelCredited() const
{
    const Post p = post();
    return p.owner_kind() == "channel" && !p.owner_name().empty();
}

QString PostReel::creditName() const
{
    const Post p = post();
    return channelCredited() ? QString::fromStdString(p.owner_name()) : displayName(p.author());
}

// Runs on each change of the list. The layers are a separate widget that does the visible
// painting, so they need their own update().
void PostReel::refresh()
{
    const Post p = post();
    _avatar->setName(creditName());
    _avatar->setMediaId(channelCredited() ? p.owner_avatar_id() : p.author().avatar_id());
    update();
    if (_layers)
        _layers->update();
}

// An empty string means no figure is drawn: a zero count and the buttons without a count give one.
QString PostReel::railCount(RailButton button) const
{
    const Post p = post();
    switch (button) {
    case RailButton::like:
        return p.likes_count() != 0 ? QString::number(p.likes_count()) : QString();
    case RailButton::comments:
        return p.comment_count() != 0 ? QString::number(p.comment_count()) : QString();
    default:
        return {};
    }
}

bool PostReel::attachmentsShown() const { return !reelAttachments(post()).empty(); }

// Empty for a post without text or without media. creditRect() and paintLayers() both depend on
// this answer, so the room reserved and the text drawn agree.
QString PostReel::captionShown() const
{
    const Post p = post();
    if (p.text().empty() || p.media_size() == 0)
        return {};
    return localizePost(QString::fromStdString(p.text()), appStrings());
}

QRectF PostReel::railRect(RailButton button) const
{
    // Bottom up: share, comments, not interested, like.
    const int index = 3 - int(button);
    // A slot is 32 for the icon, 4 between and 16 for the figure, 52 in all, and slots repeat
    // every 70. On a page 800 high, index 0 spans 680 to 732 and index 3 spans 470 to 522. The
    // room for the figure is kept even when the count is empty, so icons do not jump.
    const double slot = reelRailIcon + 4 + reelCountHeight;
    const double bottom = height() - 68 - index * (slot + reelRailGap);
    // The rail trails: on the left right to left.
    return QRectF(isRightToLeft() ? 8 : width() - 8 - 44, bottom - slot, 44, slot);
}

// Worked up from the bottom edge, because the caption and the attachments button sit below the
// credit. At height 800 the top is 740 with neither, 677 with a caption (6 plus three lines of 19)
// and 645 with both. Three lines are reserved even for a shorter caption. The width leaves 80 at
// the trailing side for the rail, which takes 52.
QRectF PostReel::creditRect() const
{
    const double bottom = height() - 24;
    double top = bottom - 36;
    if (!captionShown().isEmpty())
        top -= 6 + 3 * 19;
    if (attachmentsShown())
        top -= 32;
    const double w = std::max(40, width() - 14 - 80);
    return QRectF(isRightToLeft() ? width() - 14 - w : 14, top, w, 36);
}

QRectF PostReel::attachmentsRect() const
{
    // The empty rectangle contains no point, so click() can test it without asking whether the
    // button is shown.
    if (!attachmentsShown())
        return {};
    return QRectF(isRightToLeft() ? width() - 14 - 200 : 14, height() - 24 - 28, 200, 28);
}

// The event must stay unused: changeEvent() calls this with a null pointer to lay the page out
// again.
void PostReel::resizeEvent(QResizeEvent*)
{
    if (_video)
        _video->setGeometry(rect());
    _layers->setGeometry(rect());
    // The order matters: the layers rise over the video, then the avatar over the layers, which
    // would otherwise paint across it.
    _layers->raise();
    _avatar->raise();
    const QRectF credit = creditRect();
    _avatar->setGeometry(int(isRightToLeft() ? credit.right() - 36 : credit.left()), int(credit.top()), 36, 36);
}

void PostReel::changeEvent(QEvent* event)
{
    // Switching between left-to-right and right-to-left changes no size, so no resize would
    // arrive, yet the avatar has to move to the other side.
    if (event->type() == QEvent::LayoutDirectionChange) {
        resizeEvent(nullptr);
        _layers->update();
    }
    QWidget::changeEvent(event);
}

void PostReel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void PostReel::paintLayers(QPainter& painter)
{
    // The shade under the caption.
    QLinearGradient shade(0, height() - shadeHeight, 0, height());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 0xCC));
    painter.fillRect(QRectF(0, height() - shadeHeight, width(), shadeHeight), shade);

    const Post p = post();
    // The caption block.
    const QRectF credit = creditRect();
    painter.setPen(Qt::white);
    painter.setFont(reelFont(16, QFont::ExtraBold));
    const bool rtl = isRightToLeft();
    const QRectF name(rtl ? credit.left() : credit.left() + 44, credit.top(), credit.width() - 44, p.has_place() ? 20 : 36);
    // Qt mirrors AlignLeft in a painter whose layout runs right to left, so the text starts at the
    // leading edge in both directions. The rectangles are not mirrored by Qt, hence the `rtl`
    // choices around it.
    painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(creditName(), Qt::ElideRight, int(name.width())));
    if (p.has_place()) {
        paintIcon(painter, reelPlaceIcon, QRectF(rtl ? name.right() - 14 : name.left(), name.bottom() + 1, 14, 14), 14,
                  Qt::white);
        painter.setFont(reelFont(12));
        painter.drawText(QRectF(rtl ? name.left() : name.left() + 16, name.bottom(), name.width() - 16, 16),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(p.place().name()));
    }
    double y = credit.bottom();
    const QString caption = captionShown();
    if (!caption.isEmpty()) {
        y += 6;
        QFont font = reelFont(14);
        // Laid out by hand because the caption stops after three lines and the cut must be known.
        // The loop ends earlier when the text runs out.
        QTextLayout layout(caption, font);
        layout.beginLayout();
        // Three lines take 54.6, within the 57 that creditRect() sets aside.
        const double line = 14 * 1.3;
        int lines = 0;
        double lineY = 0;
        while (lines < 3) {
            QTextLine text = layout.createLine();
            if (!text.isValid())
                break;
            text.setLineWidth(credit.width());
            text.setPosition(QPointF(0, lineY));
            lineY += line;
            ++lines;
        }
        layout.endLayout();
        painter.setFont(font);
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine text = layout.lineAt(i);
            QString part = caption.mid(text.textStart(), text.textLength()).trimmed();
            // True when text remains beyond the final laid-out line. A caption that fits in three
            // lines gets no ellipsis.
            const bool last = i == layout.lineCount() - 1 && text.textStart() + text.textLength() < caption.size();
            // The ellipsis is added first and the whole then elided: a short line keeps the added
            // mark, while a full one loses its end to make room.
            if (last)
                part = painter.fontMetrics().elidedText(part + QStringLiteral("…"), Qt::ElideRight, int(credit.width()));
            painter.drawText(QRectF(credit.left(), y + i * line, credit.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                             part);
        }
        y += lines * line;
    }
    if (attachmentsShown()) {
        const QRectF button = attachmentsRect();
        paintIcon(painter, reelClipIcon, QRectF(rtl ? button.right() - 16 : button.left(), button.top() + 6, 16, 16),
                  16, Qt::white);
        painter.setFont(reelFont(13, QFont::DemiBold));
        painter.drawText(rtl ? button.adjusted(0, 0, -22, 0) : button.adjusted(22, 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         reelAttachmentsLabel(int(reelAttachments(p).size()), reelRussian()));
    }

    // The rail.
    const auto railButton = [&](RailButton which, Icon icon, QColor colour) {
        const QRectF r = railRect(which);
        const QRectF iconRect(r.center().x() - reelRailIcon / 2.0, r.top(), reelRailIcon, reelRailIcon);
        // A soft shadow from three faint copies, 3, 2 and 1 pixels down, each with alpha 45; where
        // they overlap they add up to nearly half black.
        for (int blur = 3; blur >= 1; --blur)
            paintIcon(painter, icon, iconRect.translated(0, blur), reelRailIcon, QColor(0, 0, 0, int(0.54 * 255 / 3)));
        paintIcon(painter, icon, iconRect, reelRailIcon, colour);
        const QString count = railCount(which);
        if (!count.isEmpty()) {
            // Under the icon's own soft shadow: white figures over a bright
            // frame of the video would vanish without it.
            static const QList<TextShadow> shade{TextShadow{QColor(0, 0, 0, int(0.54 * 255)), QPointF(0, 0), 6},
                                                 TextShadow{QColor(0, 0, 0, 0xB3), QPointF(0, 0), 3},
                                                 TextShadow{QColor(0, 0, 0, 0xB3), QPointF(0, 0), 3}};
            paintShadowedText(painter, QRectF(r.left() - 8, iconRect.bottom() + 4, r.width() + 16, reelCountHeight),
                              Qt::AlignCenter, count, reelFont(12, QFont::DemiBold), Qt::white, shade);
        }
    };
    railButton(RailButton::like, p.liked_by_me() ? reelHeartIcon : reelHeartOutlineIcon,
               p.liked_by_me() ? PostCard::likePink : QColor(Qt::white));
    railButton(RailButton::notInterested, reelNoEntryIcon, Qt::white);
    railButton(RailButton::comments, reelBubbleIcon, Qt::white);
    railButton(RailButton::share, reelSendIcon, Qt::white);

    // The glow, faded in and out.
    const std::int64_t now = clock().nowMs();
    // `t` runs from 0 to 1 over fadeMs since the glow last changed. With a glow set it is the
    // opacity, and after the reset the opacity is 1 - t. Before the first glow the time is
    // negative, so t is 1, the opacity 0 and nothing is drawn.
    const double t = _glowChangedMs < 0 ? 1 : std::clamp(double(now - _glowChangedMs) / fadeMs, 0.0, 1.0);
    const double opacity = _glow ? t : 1 - t;
    // When fading out `_glow` is already empty, so the colour comes from `_lastGlow`.
    const std::optional<QColor> colour = _glow ? _glow : _lastGlow;
    if (colour && opacity > 0) {
        // The radius is half the diagonal, so the full edge colour falls on the corners and the
        // centre stays clear. Halfway through a fade the edge alpha is 0.55 * 0.5 = 0.275.
        QRadialGradient glow(rect().center(), std::hypot(width(), height()) / 2);
        QColor edge = *colour;
        edge.setAlphaF(0.55 * opacity);
        QColor centre = *colour;
        centre.setAlphaF(0);
        glow.setColorAt(0, centre);
        glow.setColorAt(1, edge);
        painter.fillRect(rect(), glow);
    }
}

// Two timers work together: `_fadeTick` repaints every 16 ms while the opacity moves, and
// `_glowTimer` ends the glow after glowMs and starts the fade out. paintLayers() computes the
// opacity from the clock, so a late tick costs smoothness and not the right end state.
void PostReel::glowWith(const QColor& colour)
{
    // Otherwise the end of an earlier glow could cut the new one short.
    _glowTimer.stop();
    _glow = colour;
    _lastGlow = colour;
    _glowChangedMs = clock().nowMs();
    _fadeTick.startPeriodic(16, [this] {
        update();
        if (_layers)
            _layers->update();
        // Tested after the repaint and with a strict "greater than", so the last frame is painted
        // with the fade complete.
        if (clock().nowMs() - _glowChangedMs > fadeMs)
            _fadeTick.stop();
    });
    update();
    if (_layers)
        _layers->update();
    _glowTimer.start(glowMs, [this] {
        _glow.reset();
        _glowChangedMs = clock().nowMs();
        _fadeTick.startPeriodic(16, [this] {
            update();
            if (_layers)
                _layers->update();
            if (clock().nowMs() - _glowChangedMs > fadeMs)
                _fadeTick.stop();
        });
        update();
        if (_layers)
            _layers->update();
    });
}

void PostReel::tap(RailButton button)
{
    const Post p = post();
    switch (button) {
    case RailButton::like:
        // `p` is the state before the toggle, so the page glows when a like is given and not when
        // it is taken back.
        if (!p.liked_by_me())
            glowWith(PostCard::likePink);
        runLogged(_controller.toggleLike(p), QStringLiteral("reel: like"));
        break;
    case RailButton::notInterested:
        glowWith(PostCard::slate);
        // The drop waits for PostReel::rejectDelayMs, so the glow is seen before the post leaves
        // the list. The task holds the controller and not the page, which the pager may delete in
        // the meantime.
        runLogged(reelDropLater(QPointer<PostListController>(&_controller), p), QStringLiteral("reel: not interested"));
        break;
    case RailButton::comments:
        if (_onOpen)
            _onOpen(p);
        break;
    case RailButton::share:
        _controller.sharePost(this, p);
        break;
    }
}

void PostReel::openCredit()
{
    const Post p = post();
    if (channelCredited())
        requestOpenEntity(QStringLiteral("channel"), p.owner_id());
    else
        requestOpenEntity(QStringLiteral("user"), p.author().id());
}

void PostReel::openAttachments()
{
    const std::vector<Attachment> items = reelAttachments(post());
    if (items.empty())
        return;
    std::vector<PostSheetRow> rows;
    int tag = 0;
    for (const Attachment& a : items)
    {
        PostSheetRow row;
        row.icon = reelClipIcon;
        row.title = QString::fromStdString(a.filename());
        row.subtitle = QString::fromStdString(a.mime_type());
        // The tag is the row's index in `items`, which the pick handler uses to find the
        // attachment.
        row.tag = tag++;
        rows.push_back(row);
    }
    // The handler keeps its own copy of `items`, since it runs after this function has returned
    // and the list may have changed by then. No pick, or one out of range, opens nothing.
    new PostSheet(window(), QStringLiteral("reel attachments"), reelAttachmentsLabel(int(items.size()), reelRussian()),
                  std::move(rows), [items](std::optional<int> picked) {
                      if (picked && *picked >= 0 && std::size_t(*picked) < items.size())
                          openAttachmentWithSystem(items[std::size_t(*picked)]);
                  });
}

// Returns whether the click was used; on false the layer toggles the video. The rail is tested
// first, then the credit, then the attachments button.
bool PostReel::click(QPointF at)
{
    for (RailButton b : {RailButton::like, RailButton::notInterested, RailButton::comments, RailButton::share})
        if (railRect(b).contains(at)) {
            tap(b);
            return true;
        }
    if (creditRect().contains(at)) {
        // The place line under the name shows the place; the rest opens the author.
        const Post p = post();
        const QRectF credit = creditRect();
        // The lower 16 of the credit's 36 pixels, beside the avatar, where paintLayers() writes
        // the place. It lies inside the credit area, so it has to be tested before openCredit().
        const QRectF placeLine(isRightToLeft() ? credit.left() : credit.left() + 44, credit.top() + 20,
                               credit.width() - 44, 16);
        if (p.has_place() && placeLine.contains(at)) {
            places::showPlace(this, p.place());
            return true;
        }
        openCredit();
        return true;
    }
    if (attachmentsRect().contains(at)) {
        openAttachments();
        return true;
    }
    return false;
}

void PostReel::keyPressEvent(QKeyEvent* event)
{
    if (_video && (event->key() == Qt::Key_Space || event->key() == Qt::Key_M)) {
        if (event->key() == Qt::Key_Space)
            _video->togglePlay();
        else
            _video->toggleMute();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- the pager ---

PostReelPager::PostReelPager(FeedController& feed, std::function<void(const Post&)> onOpen,
                             ValueNotifier<bool>* feedMuted, QWidget* parent)
    : QWidget(parent)
    , _feed(feed)
    , _onOpen(std::move(onOpen))
    , _feedMuted(feedMuted)
{
    setObjectName(QStringLiteral("reel pager"));
    setFocusPolicy(Qt::StrongFocus);
    connect(&_feed, &PostListController::changed, this, [this] { rebuild(); });
    rebuild();
}

// Finds the active page, which rebuild() sets only while the pager is visible; otherwise the
// result is null.
PostReel* PostReelPager::currentPage() const
{
    for (PostReel* page : _pages)
        if (page->active())
            return page;
    return nullptr;
}

void PostReelPager::turn(int delta)
{
    const int count = int(_feed.postsView().size());
    if (count == 0)
        return;
    // Held to the ends of the list, so turning past the first or last post does nothing.
    const int next = std::clamp(_current + delta, 0, count - 1);
    if (next == _current)
        return;
    _current = next;
    // The id must change along with the index: rebuild() looks the current post up by id and would
    // otherwise return to the old page.
    _currentId = _feed.postsView()[std::size_t(_current)].id();
    rebuild();
}

// Brings the pages in line with the list: fixes the current post, reuses pages still wanted,
// creates the missing ones and then shows one of them. It runs on each list change and each turn,
// so it has to be harmless when nothing changed.
void PostReelPager::rebuild()
{
    const auto& posts = _feed.postsView();
    // Hidden (the posts tab), it holds no pages and so no players.
    if (posts.empty() || isHidden()) {
        // Deletion is deferred because this can run inside a handler of the very page being
        // removed, for example when its button changes the list.
        for (PostReel* page : _pages)
            page->deleteLater();
        _pages.clear();
        if (posts.empty()) {
            _current = 0;
            _currentId = 0;
        }
        update();
        return;
    }
    // The current post keeps its place when the list changes around it; a
    // dropped one gives way to the post that took its index.
    int found = -1;
    for (int i = 0; i < int(posts.size()); ++i)
        if (posts[std::size_t(i)].id() == _currentId)
            found = i;
    // If a post is inserted ahead of current index 2, the id is found at 3 and the page stays. If
    // the last of three posts is dropped while current, index 2 is clamped to 1.
    _current = found >= 0 ? found : std::clamp(_current, 0, int(posts.size()) - 1);
    _currentId = posts[std::size_t(_current)].id();
    // The current post and the one before it keep their pages, so turning back finds its page
    // ready. With posts 10, 11, 12 and 11 current, this holds 11 and 10.
    std::vector<std::uint64_t> keep = {_currentId};
    if (_current > 0)
        keep.push_back(posts[std::size_t(_current - 1)].id());
    std::vector<PostReel*> next;
    for (PostReel* page : _pages) {
        if (std::find(keep.begin(), keep.end(), page->post().id()) != keep.end() && _feed.postById(page->post().id())) {
            next.push_back(page);
        } else {
            page->deleteLater();
        }
    }
    // New pages start inactive; the loop below activates the current one once it has its size.
    for (const std::uint64_t id : keep)
        if (std::none_of(next.begin(), next.end(), [id](PostReel* p) { return p->post().id() == id; }))
            next.push_back(new PostReel(_feed, *_feed.postById(id), _onOpen, _feedMuted, false, this));
    _pages = std::move(next);
    for (PostReel* page : _pages) {
        const bool current = page->post().id() == _currentId;
        page->setGeometry(rect());
        // isVisible() also needs the parents to be shown, unlike isHidden() above, so with a
        // hidden parent the pages remain but none is active.
        page->setActive(current && isVisible());
        page->setVisible(current);
        if (current)
            page->raise();
    }
    // The last pages ask for more.
    if (_current >= int(posts.size()) - 2 && !_feed.loading() && !_feed.exhausted())
        runLogged(_feed.loadMore(), QStringLiteral("reels: more"));
}

void PostReelPager::resizeEvent(QResizeEvent*)
{
    for (PostReel* page : _pages)
        page->setGeometry(rect());
}

void PostReelPager::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void PostReelPager::wheelEvent(QWheelEvent* event)
{
    // Small touchpad steps add up to one wheel notch of 120: steps of 50, 50 and 50 turn one page
    // at 150. The rest is dropped, so one event turns at most one page however large its delta.
    _wheel += event->angleDelta().y();
    if (std::abs(_wheel) >= 120) {
        turn(_wheel > 0 ? -1 : 1);
        _wheel = 0;
    }
    event->accept();
}

void PostReelPager::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        turn(1);
        break;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        turn(-1);
        break;
    case Qt::Key_Space:
    case Qt::Key_M:
        if (PostReel* page = currentPage())
            QCoreApplication::sendEvent(page, event);
        break;
    default:
        QWidget::keyPressEvent(event);
        // Returns before accept(), so a key the pager does not use can pass on to its parent.
        return;
    }
    event->accept();
}

}  // namespace kestu
