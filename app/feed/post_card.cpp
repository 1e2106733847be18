/*
 * Draws and drives the card of one post: child widgets show the body, while the frame, header,
 * action row and the notice left by a dismissed post are painted and hit-tested by the card
 * itself. The free functions at the top hold the rules (kind of body, mosaic cells, menu entries,
 * time text); buildBody turns them into a list of parts, which layoutParts stacks and
 * heightForWidth adds up. The card keeps its own copy of the post for the body, but counts and
 * likes are read from PostSync first, then from the controller's copy. Painting and mouse handling
 * share the same rectangle methods, so a change to one of these moves both. Requests run as
 * coroutines that hold the card through a QPointer and test it after a wait, because the card may
 * be deleted meanwhile.
 */
#include "app/feed/post_card.h"

#include "app/places/place_picker.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QDateTime>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QLabel>

#include "app/chat/friendly_error.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_l10n.h"
#include "app/feed/post_sheet.h"
#include "app/feed/post_sync.h"
#include "app/feed/post_tiles.h"
#include "app/feed/reel_video.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media/media_upkeep.h"
#include "app/media_views/attachment_view.h"
#include "app/media_views/media_source.h"
#include "app/moderation/moderator_sheet.h"
#include "app/moderation/report_sheet.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/protocol/user.h"
#include "app/widgets/confirm_card.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/stories/story_ring.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/toast.h"
#include "kestu_auth.pb.h"
#include "kestu_profile.pb.h"

namespace kestu {

// The value is read as alpha, red, green, blue, so this is an opaque 224, 86, 123. It colours the
// liked heart and the glow of a like; slate is the glow of a post being turned down.
const QColor PostCard::likePink = QColor::fromRgba(0xFFE0567B);
const QColor PostCard::slate = QColor::fromRgba(0xFF5B7C99);

namespace {

// `r`, laid out from the left of `within`, on the side the widget's
// direction leads from: mirrored in a right-to-left language.
QRectF postCardVisual(const QWidget* widget, const QRectF& within, const QRectF& r)
{
    // Left-to-right needs no change, so callers can lay out for that direction alone and pass the
    // result through here.
    if (widget->layoutDirection() != Qt::RightToLeft)
        return r;
    // The new left edge is the sum of the outer edges less the old right edge: within 0 to 400, a
    // box from 12 to 50 lands at 350 to 388. Doing it twice gives the first box back, which
    // paintEvent uses to turn the follow pill back into left-to-right terms.
    return QRectF(within.left() + within.right() - r.right(), r.top(), r.width(), r.height());
}

constexpr Icon postCardHeartIcon{0xe87d};
constexpr Icon postCardHeartOutlineIcon{0xe87e};
constexpr Icon postCardShareIcon{0xe163};
constexpr Icon postCardMoreIcon{0xe5d3};
constexpr Icon postCardFolderMoveIcon{0xe2c7};
constexpr Icon postCardPublicIcon{0xe80b};
constexpr Icon postCardUnarchiveIcon{0xe169};
constexpr Icon postCardArchiveIcon{0xe149};
constexpr Icon postCardBinIcon{0xe872};
constexpr Icon postCardNotInterestedIcon{0xe033};
constexpr Icon postCardFlagIcon{0xe16e};
constexpr Icon postCardPersonAddIcon{0xe7fe};

// Parts the attachments in two. postVisuals and postExtras both ask this one question, so an
// attachment lands in exactly one of their lists and is neither shown twice nor dropped between
// them.
bool postCardIsVisual(const Attachment& attachment)
{
    const MediaKind kind = mediaKindOf(attachment);
    return kind == MediaKind::image || kind == MediaKind::gif || kind == MediaKind::video;
}

// Text is measured and painted with fonts made here. followRect and actionRects measure at 13 bold
// because paintEvent draws at 13 bold; changing one size alone would leave the boxes too narrow or
// too wide.
QFont postCardFont(const QWidget* widget, int pixels, bool bold = false)
{
    QFont font = widget->font();
    font.setPixelSize(textPx(pixels));
    font.setBold(bold);
    return font;
}

int postCardPartHeight(QWidget* part, int width)
{
    // Asks isHidden and not isVisible: a part of a card that is not on screen yet is not visible
    // either, but must still count towards the height.
    if (part->isHidden())
        return 0;
    if (part->hasHeightForWidth())
        return part->heightForWidth(width);
    return part->sizeHint().height();
}

// A channel's post without an owner name is credited to its author instead. The painted name, the
// avatar, the story ring and the click on the header all go by this answer, so they agree on who
// is credited.
bool postCardChannelCredited(const Post& post)
{
    return post.owner_kind() == "channel" && !post.owner_name().empty();
}

}  // namespace

// --- Rules ---

PostBodyKind postBodyKindOf(const Post& post)
{
    // A reference wins over the kind, so a repost shows what it points to whatever its other
    // fields say.
    if (post.has_reference())
        return PostBodyKind::reference;
    const std::string& kind = post.kind();
    if (kind == "vertical")
        return PostBodyKind::vertical;
    if (kind == "article")
        return PostBodyKind::article;
    if (kind == "roll" || kind == "slides") {
        // An empty layout falls back by kind: "slides" gives film, "roll" gives carousel. A layout
        // that is set wins, so "slides" with "mosaic" is a mosaic; a value that is neither film
        // nor mosaic ends as a roll.
        const std::string layout = !post.layout().empty() ? post.layout() : kind == "slides" ? "film" : "carousel";
        if (layout == "film")
            return PostBodyKind::film;
        if (layout == "mosaic")
            return PostBodyKind::mosaic;
        return PostBodyKind::roll;
    }
    // Empty and unknown kinds end here too, so a kind this client does not know is still shown, as
    // text with its attachments.
    return PostBodyKind::plain;
}

// Keeps the post's order, but the positions are those of the filtered list: with a file first and
// a picture second, the picture is 0 here and 1 in post.media(). Article gaps count by the latter.
std::vector<Attachment> postVisuals(const Post& post)
{
    std::vector<Attachment> visuals;
    for (const auto& media : post.media())
        if (postCardIsVisual(media))
            visuals.push_back(media);
    return visuals;
}

std::vector<Attachment> postExtras(const Post& post)
{
    std::vector<Attachment> extras;
    for (const auto& media : post.media())
        if (!postCardIsVisual(media))
            extras.push_back(media);
    return extras;
}

// The first picture with a known size sets the shape for the whole strip, kept between 0.8 and
// 1.91. A 1080 by 1920 video (0.5625) becomes 0.8 and a 4000 by 1000 panorama (4.0) becomes 1.91;
// with no size known the strip is square.
double postRollAspect(const std::vector<Attachment>& visuals)
{
    for (const auto& visual : visuals)
        if (visual.width() > 0 && visual.height() > 0)
            return std::clamp(double(visual.width()) / double(visual.height()), 0.8, 1.91);
    return 1.0;
}

bool postTileUsesThumb(const Attachment& attachment)
{
    return attachment.has_thumbnail() && attachment.size() > postThumbAbove;
}

// Places up to four of `n` items in a box `w` wide, following template `t`. Template 1 puts one
// wide item over a row, template 2 gives three items the grid, and otherwise the count decides:
// two side by side, three as a tall one beside two, four or more as a grid. A cell holds the
// item's index, its rectangle, and how many items are left unshown, which is above 0 on the last
// cell only.
PostMosaic postMosaicLayout(int n, int t, double w)
{
    PostMosaic mosaic;
    // No cells and height 0: there is no mosaic of fewer than two items, and buildBody picks a
    // roll for these.
    if (n < 2 || w <= 0)
        return mosaic;
    constexpr double gap = 3;
    // Template 2 also comes through here when there are two items, since a grid would leave its
    // lower row empty.
    if (n == 2 && t != 1) {
        mosaic.height = w / 2;
        const double half = (w - gap) / 2;
        mosaic.cells = {{0, QRectF(0, 0, half, w / 2), 0}, {1, QRectF(half + gap, 0, half, w / 2), 0}};
        return mosaic;
    }
    if (t == 1) {
        // At least 2 here, so the division by k - 1 below has a divisor of 1 or more. With two
        // items the lower row is a single cell of the full width.
        const int k = std::min(n, 4);
        mosaic.height = 0.88 * w;
        // The big item gets three fifths of the height left after the gap. For a width of 300 the
        // box is 264 high, the top 156.6 and the row below 104.4; with six items that row has
        // three cells of 98, and the last one carries 6 - 4 = 2.
        const double top = (mosaic.height - gap) * 3 / 5;
        const double bottom = mosaic.height - gap - top;
        mosaic.cells.push_back({0, QRectF(0, 0, w, top), 0});
        const double each = (w - gap * (k - 2)) / (k - 1);
        for (int i = 1; i < k; ++i)
            mosaic.cells.push_back(
                {i, QRectF((i - 1) * (each + gap), top + gap, each, bottom), i == k - 1 && n > 4 ? n - k : 0});
        return mosaic;
    }
    if (n == 3 && t != 2) {
        mosaic.height = 0.75 * w;
        // Three fifths again, this time of the width: a box 403 wide gives 240 to the tall item
        // and 160 to the two stacked at its right.
        const double left = (w - gap) * 3 / 5;
        const double right = w - gap - left;
        const double half = (mosaic.height - gap) / 2;
        mosaic.cells = {{0, QRectF(0, 0, left, mosaic.height), 0},
                        {1, QRectF(left + gap, 0, right, half), 0},
                        {2, QRectF(left + gap, half + gap, right, half), 0}};
        return mosaic;
    }
    mosaic.height = w;
    const double half = (w - gap) / 2;
    // The column is i % 2 and the row i / 2, so 303 wide gives cells of 150 and the fourth starts
    // at 153, 153. Seven items show four, the fourth carrying 3; three items under template 2
    // leave the last place empty.
    for (int i = 0; i < std::min(n, 4); ++i)
        mosaic.cells.push_back({i, QRectF((i % 2) * (half + gap), (i / 2) * (half + gap), half, half),
                                i == 3 && n > 4 ? n - 4 : 0});
    return mosaic;
}

// The character U+E000 in the text marks the place of an attachment. Empty pieces are kept on
// purpose: the mark after piece i stands for attachment i, so dropping the empty piece between two
// marks would shift the pictures that follow.
std::vector<QString> postArticlePieces(const QString& text)
{
    std::vector<QString> pieces;
    for (const QString& piece : text.split(QChar(0xE000)))
        pieces.push_back(piece.trimmed());
    return pieces;
}

std::vector<std::optional<int>> postArticleGaps(const Post& post, int pieces)
{
    std::vector<std::optional<int>> gaps;
    // Between `pieces` pieces lie pieces - 1 gaps. Gap i belongs to attachment i of the post, and
    // holds nothing when there is no such attachment or it is not a picture, GIF or video: three
    // pieces and a single picture give 0, then none.
    for (int gap = 0; gap + 1 < pieces; ++gap) {
        if (gap < post.media_size() && postCardIsVisual(post.media(gap)))
            gaps.emplace_back(gap);
        else
            gaps.emplace_back(std::nullopt);
    }
    return gaps;
}

// Counted in lines as they wrap at the card's width, not in the line breaks of the text. A post
// with attachments gets fewer, leaving room for them.
int postLineBudget(const Post& post)
{
    return post.media_size() > 0 ? 7 : 20;
}

QString postTimeAgo(const AppLocalizations& strings, std::int64_t createdAt, std::int64_t nowSeconds)
{
    const std::int64_t elapsed = nowSeconds - createdAt;
    // Also catches a negative age, which a post gets when its time is ahead of this computer's
    // clock.
    if (elapsed < 60)
        return strings.timeJustNow();
    // The divisions round down, so 119 seconds read as one minute and a post one second short of
    // seven days reads as six days. From seven days on the date is shown, in local time.
    if (elapsed < 3600)
        return strings.timeMinutesAgo(elapsed / 60);
    if (elapsed < 86400)
        return strings.timeHoursAgo(elapsed / 3600);
    if (elapsed < 7 * 86400)
        return strings.timeDaysAgo(elapsed / 86400);
    const QDate date = QDateTime::fromSecsSinceEpoch(createdAt).date();
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

// Over a flash v runs from 0 to 1, so the scale grows from 0.6 to 1.4: the heart's 96 pixels
// become 57.6 at the start and 134.4 at the end.
double postHeartScale(double v)
{
    return 0.6 + 0.8 * v;
}

double postHeartOpacity(double v)
{
    // A v of 0 is what flash() gives when nothing is running, so an idle heart is fully
    // transparent and the overlay paints nothing.
    if (v <= 0 || v >= 1)
        return 0;
    // Rises to full at 0.4 and fades over the remaining 0.6: v = 0.2 gives 0.5, v = 0.4 gives 1, v
    // = 0.7 is back at 0.5.
    const double o = v < 0.4 ? v / 0.4 : 1 - (v - 0.4) / 0.6;
    return std::clamp(o, 0.0, 1.0);
}

// The entries and their order depend on the post, the viewer and the moderator flag, not on the
// language. openMenuAs counts on this when it rewords an open menu row by row.
std::vector<PostMenuEntry> postMenuFor(const Post& post, std::uint64_t viewerId, bool moderator,
                                       const AppLocalizations& s)
{
    std::vector<PostMenuEntry> entries;
    // Id 0 means nobody is signed in. Without that test a post lacking an author, whose id is 0 as
    // well, would count as the viewer's own.
    const bool own = viewerId != 0 && post.author().id() == viewerId;
    // The page the post stands on is the viewer's, whoever wrote it. That lets them delete another
    // person's post from their page, and is also needed for moving an own post between sections.
    const bool ownWall = viewerId != 0 && post.owner_kind() == "user" && post.owner_id() == viewerId;
    if (own) {
        entries.push_back({PostMenuAction::edit, Icons::edit, s.commonEdit(), {}, false});
        if (ownWall && !post.reels_only())
            entries.push_back({PostMenuAction::move, postCardFolderMoveIcon, s.profileMovePost(), {}, false});
        if (post.is_public())
            entries.push_back({PostMenuAction::hide, Icons::visibilityOff, s.postMenuHide(), {}, false});
        else
            entries.push_back({PostMenuAction::makePublic, postCardPublicIcon, s.postMenuMakePublic(), {}, false});
        if (post.archived())
            entries.push_back({PostMenuAction::unarchive, postCardUnarchiveIcon, s.postMenuUnarchive(), {}, false});
        else
            entries.push_back(
                {PostMenuAction::archive, postCardArchiveIcon, s.postMenuArchive(), s.postMenuArchiveSub(), false});
        entries.push_back({PostMenuAction::remove, postCardBinIcon, s.commonDelete(), s.postMenuDeleteSub(), true});
        // An own post ends here, so its author is not offered reporting, blocking, following or
        // the moderator's entry, even as a moderator.
        return entries;
    }
    entries.push_back({PostMenuAction::notInterested, postCardNotInterestedIcon, s.postMenuNotInterested(), {}, false});
    entries.push_back({PostMenuAction::report, postCardFlagIcon, s.commonReport(), {}, false});
    if (viewerId != 0)
        entries.push_back({PostMenuAction::block, Icons::block, s.commonBlock(), {}, true});
    if (ownWall)
        entries.push_back({PostMenuAction::remove, postCardBinIcon, s.commonDelete(), {}, true});
    if (moderator)
        entries.push_back({PostMenuAction::moderate, Icons::shield, s.modTools(), {}, false});
    entries.push_back(
        {PostMenuAction::follow, postCardPersonAddIcon, s.postMenuFollow(displayName(post.author())), {}, false});
    return entries;
}

// One set of hooks for the whole program, made at first use and returned by reference so that
// other code can fill it in. A hook may be empty; the card tests one before it relies on it.
PostCardHooks& postCardHooks()
{
    static PostCardHooks hooks;
    return hooks;
}

// Takes the ** marks out and reports where the bold stretches lie in the returned text, not in the
// input. "a **b** c" becomes "a b c" with one range of length 1 at 2.
QString postTextBold(const QString& text, QList<QTextLayout::FormatRange>& bold)
{
    QString plain;
    plain.reserve(text.size());
    const QString mark = QStringLiteral("**");
    int at = 0;
    while (at < text.size()) {
        const int open = text.indexOf(mark, at);
        const int close = open < 0 ? -1 : text.indexOf(mark, open + 2);
        // A mark without a partner is ordinary text and stays visible, together with all that
        // follows it.
        if (open < 0 || close < 0) {
            plain += text.mid(at);
            break;
        }
        plain += text.mid(at, open - at);
        QTextLayout::FormatRange range;
        // Taken before the stretch is appended, so that the range begins at its first character in
        // the result.
        range.start = int(plain.size());
        range.length = close - open - 2;
        range.format.setFontWeight(QFont::Bold);
        plain += text.mid(open + 2, close - open - 2);
        // Four asterisks in a row vanish from the text but give no range, since there is nothing
        // between them to make bold.
        if (range.length > 0)
            bold.push_back(range);
        at = close + 2;
    }
    return plain;
}

// --- The heart over the body ---

namespace {

// Holds no state of its own: how far the flash has come is asked of the card at each paint, and
// the card's timer requests those paints.
class PostHeartOverlay : public QWidget {
public:
    PostHeartOverlay(PostCard& card, QWidget* parent)
        : QWidget(parent)
        , _card(card)
    {
        // The overlay lies over the body, so without this it would swallow the clicks meant for
        // the pictures and links below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const double v = _card.flash();
        const double opacity = postHeartOpacity(v);
        if (opacity <= 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double size = 96 * postHeartScale(v);
        const QRectF box(width() / 2.0 - size / 2, height() / 2.0 - size / 2, size, size);
        // A faint black heart 3 pixels lower goes first as a shadow, keeping the white one
        // readable over a bright picture.
        painter.setOpacity(opacity * 0.35);
        paintIcon(painter, postCardHeartIcon, box.translated(0, 3), size, Qt::black);
        painter.setOpacity(opacity);
        paintIcon(painter, postCardHeartIcon, box, size, Qt::white);
    }

private:
    PostCard& _card;
};

// The caption or an article's text: cut to a number of lines until expanded,
// with its "Read more" link under it when cut.
class PostTextBlock : public QWidget {
public:
    // postTextBold fills _bold while _text is being initialised. Line breaks become line
    // separators beforehand because a QTextLayout lays out one paragraph and breaks its lines at
    // separators, not at newlines.
    PostTextBlock(QString text, int budget, bool clamped, QString link, bool forceLink,
                  std::function<void()> onLink, QWidget* parent)
        : QWidget(parent)
        , _text(postTextBold(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), _bold))
        , _budget(budget)
        , _clamped(clamped)
        , _link(std::move(link))
        , _forceLink(forceLink)
        , _onLink(std::move(onLink))
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        followSkin(this);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The height has to be what paintEvent uses. The link takes 26 and the margin 6, while
        // linkRect starts 30 above the bottom: a text 100 high makes a block of 132, with the link
        // from 102 to 126.
        const auto [height, cut] = measure(width - 2 * PostCard::textInset);
        return int(std::ceil(height)) + (linkShown(cut) ? 26 : 0) + 6;
    }
    // Before its first layout a block may be very narrow, and wrapping at that width would ask for
    // far too much height; hence at least 200.
    QSize sizeHint() const override { return {width(), heightForWidth(std::max(width(), 200))}; }
    bool linkShown() const { return linkShown(measure(width() - 2 * PostCard::textInset).second); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        const int inner = width() - 2 * PostCard::textInset;
        QTextLayout layout(_text, textFont());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setFormats(_bold);
        layout.beginLayout();
        // This loop and the one in measure go together: the same start at 2, the same step of 1.35
        // line heights and the same budget. If they differ, the painted text no longer fits the
        // height that was reserved for it.
        double y = 2;
        int lines = 0;
        bool cut = false;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            if (_clamped && lines == _budget) {
                cut = true;
                break;
            }
            line.setLineWidth(inner);
            line.setPosition(QPointF(0, y));
            y += line.height() * 1.35;
            ++lines;
        }
        layout.endLayout();
        painter.setPen(skin.text);
        layout.draw(&painter, QPointF(PostCard::textInset, 0));
        if (linkShown(cut)) {
            painter.setFont(postCardFont(this, 14, true));
            painter.setPen(skin.accentText);
            painter.drawText(linkRect(), Qt::AlignLeft | Qt::AlignVCenter, _link);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The click may replace this very block, as expanding the card builds the body anew, so
        // nothing of the block is used after _onLink.
        if (event->button() == Qt::LeftButton && linkShown() && linkRect().contains(event->position()) && _onLink) {
            event->accept();
            return _onLink();
        }
        QWidget::mouseReleaseEvent(event);
    }

private:
    QFont textFont() const { return postCardFont(this, 15); }
    QRectF linkRect() const { return QRectF(PostCard::textInset, height() - 30, width() / 2.0, 24); }
    // Once the text is shown whole there is no link. While it is clamped, the link needs a label
    // and either lines left over or _forceLink.
    bool linkShown(bool cut) const { return _clamped && !_link.isEmpty() && (cut || _forceLink); }
    std::pair<double, bool> measure(int inner) const
    {
        // An empty text is never cut, so a block that holds only a link shows it through
        // _forceLink alone.
        if (_text.isEmpty() || inner <= 0)
            return {0.0, false};
        QTextLayout layout(_text, textFont());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setFormats(_bold);
        layout.beginLayout();
        double height = 2;
        int lines = 0;
        bool cut = false;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // A further line could be begun after the budget was spent, so some text is left over.
            // A text of exactly the budget's length runs out of lines first and counts as whole.
            if (_clamped && lines == _budget) {
                cut = true;
                break;
            }
            line.setLineWidth(inner);
            height += line.height() * 1.35;
            ++lines;
        }
        layout.endLayout();
        return {height, cut};
    }

    // Must stay declared before _text: members are initialised in this order, and the initialiser
    // of _text writes into this list.
    QList<QTextLayout::FormatRange> _bold;
    QString _text;
    int _budget;
    bool _clamped;
    QString _link;
    bool _forceLink;
    std::function<void()> _onLink;
};

// An attachment alone (a file, an audio, a single picture), sized by its view.
class PostAttachmentBox : public QWidget {
public:
    PostAttachmentBox(AttachmentViewArgs args, bool fullWidth, QWidget* parent)
        : QWidget(parent)
        , _fullWidth(fullWidth)
    {
        _widget = new AttachmentWidget(std::move(args), this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Uses the same sizeAt as resizeEvent, so the height asked for and the size given to the view
    // agree; the 6 is the space below.
    int heightForWidth(int width) const override { return int(std::ceil(sizeAt(width).height())) + 6; }
    QSize sizeHint() const override { return {width(), heightForWidth(std::max(width(), 200))}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const QSizeF s = sizeAt(width());
        _widget->setGeometry(PostCard::mediaInset, 0, int(std::ceil(s.width())), int(std::ceil(s.height())));
    }

private:
    QSizeF sizeAt(int width) const
    {
        const double inner = std::max(0, width - 2 * PostCard::mediaInset);
        const QWidget* top = window();
        const QSizeF windowSize = top ? QSizeF(top->size()) : QSizeF(1000, 800);
        QSizeF s = _widget->view().size(inner, windowSize);
        // Scales a narrower view up to the full width in proportion: 200 by 100 in a width of 400
        // becomes 400 by 200. A view without a width is left alone, which also avoids dividing by
        // zero.
        if (_fullWidth && s.width() > 0 && s.width() < inner)
            s = QSizeF(inner, s.height() * inner / s.width());
        return s;
    }

    AttachmentWidget* _widget = nullptr;
    bool _fullWidth;
};

// What a repost shows until the references' own card is installed.
class PostReferenceLine : public QLabel {
public:
    PostReferenceLine(const ContentReference& reference, QWidget* parent)
        : QLabel(parent)
    {
        setText(QStringLiteral("kestu://%1/%2").arg(QString::fromStdString(reference.kind())).arg(reference.id()));
        setContentsMargins(PostCard::textInset, 6, PostCard::textInset, 6);
        setWordWrap(true);
    }
};

}  // namespace

// --- PostCard ---

PostCard::PostCard(PostListController& controller, std::uint64_t postId, PostCardOptions options, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
    , _postId(postId)
    , _options(options)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The hand cursor over the painted buttons needs mouse moves while no button is held, and Qt
    // sends those only with tracking on.
    setMouseTracking(true);
    followSkin(this);
    // A post the controller does not list leaves a stub with only its id; setPost can fill in the
    // rest later.
    if (const Post* listed = _controller.postById(postId))
        _post = *listed;
    else
        _post.set_id(postId);
    // Likes and comment counts are painted by the card and not held in a part, so a repaint is
    // enough here.
    connect(&postSync(), &PostSync::changed, this, qOverload<>(&QWidget::update));
    connect(&_controller, &PostListController::changed, this, [this] {
        // A dismissed card keeps its parts and only hides them, so that undoing brings them back
        // without building anything. Its height changes as well, hence the updateGeometry below.
        const bool plaque = plaqueShown();
        for (QWidget* part : _parts)
            part->setVisible(!plaque);
        if (_avatar)
            _avatar->setVisible(!plaque && _options.showHeader);
        updateGeometry();
        update();
    });
    // The avatar and its ring have to exist before buildBody, which sets their name, picture and
    // frame without testing for them.
    _avatar = new GlossyAvatar(QString(), 38, 0, false, {}, this);
    // Lets a click on the avatar through to the card, where it counts as a click on the header and
    // opens the author.
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    _storyRing = new StoryRing(0, false, this);
    _storyRing->follow(_avatar);
    buildBody();
    // The body's texts (read more, the article link, notices) come from the catalogue.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        buildBody();
        updateGeometry();
        update();
    });
    // The server learns the size of a lead picture it does not know; a
    // preview's files are not on the server yet.
    if (_post.media_size() > 0 && !_options.mediaBuilder)
        runLogged(healImageSize(_post.media(0)), QStringLiteral("post picture size"));
}

PostCard::~PostCard() = default;

void PostCard::setPost(const Post& post)
{
    // The messages are compared by their serialised bytes. An unchanged post costs no rebuild, so
    // a video or a scrolled strip in the body is not torn down for nothing.
    if (post.SerializeAsString() == _post.SerializeAsString())
        return;
    // The caption editor shows the text itself: typing rebuilds nothing.
    bool textOnly = false;
    if (_options.caption) {
        // Puts the new text into a copy of the old post: if that equals the new post, the text is
        // the only difference.
        Post before = _post;
        before.set_text(post.text());
        textOnly = before.SerializeAsString() == post.SerializeAsString();
    }
    // Stored even when nothing is rebuilt, so that the next rebuild starts from the text as it is
    // now.
    _post = post;
    if (textOnly)
        return;
    buildBody();
    updateGeometry();
    update();
}

// Returns a copy, which the menus and requests can hold on to while the list changes. The card's
// own post serves once the controller no longer lists it.
Post PostCard::live() const
{
    if (const Post* listed = _controller.postById(_postId))
        return *listed;
    return _post;
}

QString PostCard::via() const
{
    return qobject_cast<const FeedController*>(&_controller) ? QStringLiteral("feed") : QStringLiteral("page");
}

MediaSource PostCard::mediaSource() const
{
    MediaSource source;
    // The sender is the author, also where the header credits a channel.
    source.senderId = _post.author().id();
    source.senderName = displayName(_post.author());
    source.chatId = 0;
    source.postId = _post.id();
    source.channel = via();
    return source;
}

// Throws the parts away and makes them again from _post, in the order they are stacked: the
// notice, the body, then the other attachments. Runs at the start and again for a new post, on
// expanding and on a change of language, so nothing that must survive these may be kept in a part.
void PostCard::buildBody()
{
    for (QWidget* part : _parts) {
        // The caption editor comes from the options and holds what the user is typing; it is kept
        // and put back in its place by `caption` below.
        if (part == _options.caption)
            continue;
        // Hidden at once: it would paint under its replacement until deleted.
        part->hide();
        // Not deleted on the spot, because the rebuild may have been started by a click inside
        // this part, on its "Read more" link.
        part->deleteLater();
    }
    _parts.clear();
    // Points at one of the parts just given up, so it is cleared along with them.
    _body = nullptr;
    const auto& strings = AppLocalizations::of(this);
    const bool whole = !_options.clampText || _expanded;
    _avatar->setVisible(_options.showHeader);
    const bool channel = postCardChannelCredited(_post);
    _avatar->setName(channel ? QString::fromStdString(_post.owner_name()) : displayName(_post.author()));
    _avatar->setMediaId(channel ? _post.owner_avatar_id() : _post.author().avatar_id());
    // A story ring belongs to a person: with a channel credited, or with no header to show it in,
    // the ring gets the id 0.
    _storyRing->setUserId(channel || !_options.showHeader ? 0 : _post.author().id());
    _storyRing->setFrame(channel ? AvatarFrame::none : avatarFrameOf(_post.author()));

    if (_post.is_public() && _post.feed_filtered()) {
        auto* notice = new QLabel(postFeedFiltered(strings), this);
        notice->setObjectName(QStringLiteral("feedFilteredNotice"));
        notice->setWordWrap(true);
        notice->setContentsMargins(textInset, 0, textInset, 4);
        notice->setFont(postCardFont(this, 12));
        followSkinText(notice, &KestuSkin::subtext);
        _parts.push_back(notice);
    }

    const std::vector<Attachment> visuals = postVisuals(_post);
    const MediaSource source = mediaSource();
    QPointer<PostCard> self(this);
    // Parts can outlive this call and run the link later, so the card is reached through a pointer
    // that turns null when it is deleted.
    auto expandCard = [self] {
        if (self)
            self->expand();
    };
    auto caption = [&](bool mediaCaption) {
        Q_UNUSED(mediaCaption);
        if (QWidget* editor = _options.caption) {
            // Moving a widget to another parent hides it, so this is done only when needed; the
            // loop at the end shows it again.
            if (editor->parentWidget() != this)
                editor->setParent(this);
            _parts.push_back(editor);
            return;
        }
        if (_post.text().empty())
            return;
        _parts.push_back(new PostTextBlock(localizePost(QString::fromStdString(_post.text()), strings),
                                           postLineBudget(_post), !whole, strings.commonReadMore(), false,
                                           expandCard, this));
    };
    // Returns the strip so that the caller can give it a wider gallery than the pictures it shows
    // itself.
    auto tiles = [&](PostTiles::Mode mode, std::vector<Attachment> items) {
        auto* strip = new PostTiles(mode, std::move(items), _post.mosaic_template(), source, _options.feedMuted, this,
                                    _options.mediaBuilder);
        _parts.push_back(strip);
        return strip;
    };
    auto single = [&](const Attachment& attachment, std::vector<Attachment> gallery) {
        if (postCardIsVisual(attachment)) {
            tiles(PostTiles::Mode::roll, {attachment})->setGallery(std::move(gallery));
            return;
        }
        AttachmentViewArgs args;
        args.attachment = attachment;
        args.lazy = true;
        args.gallery = std::move(gallery);
        args.source = source;
        _parts.push_back(new PostAttachmentBox(std::move(args), false, this));
    };
    // One picture becomes a single tile and several become a pager; without pictures the body has
    // no media part at all.
    auto media = [&] {
        if (visuals.size() == 1)
            single(visuals.front(), visuals);
        else if (visuals.size() > 1)
            tiles(PostTiles::Mode::pager, visuals);
    };

    // The notice above is not the body. The first part added from here on is the one the heart
    // will cover.
    const std::size_t bodyStart = _parts.size();
    switch (postBodyKindOf(_post)) {
    case PostBodyKind::reference: {
        QWidget* body = postCardHooks().referenceBody ? postCardHooks().referenceBody(_post.reference(), this) : nullptr;
        // Used when no hook is installed, and also when the hook gives no widget for this
        // reference.
        if (!body)
            body = new PostReferenceLine(_post.reference(), this);
        _parts.push_back(body);
        break;
    }
    case PostBodyKind::vertical: {
        const auto video = std::find_if(_post.media().begin(), _post.media().end(), [](const Attachment& a) {
            return mediaKindOf(a) == MediaKind::video;
        });
        // Only the first video matters here. Without one the post is shown as a plain one would
        // be.
        if (video != _post.media().end() && _options.mediaBuilder)
            // A preview shows the video still, as a tile.
            tiles(PostTiles::Mode::roll, {*video});
        else if (video != _post.media().end())
        {
            ReelVideoArgs args;
            args.attachment = *video;
            args.expandable = true;
            args.source = source;
            args.feedMuted = _options.feedMuted;
            _parts.push_back(new ReelVideoTile(std::move(args), postRollAspect({*video}), this));
        }
        else
            media();
        caption(false);
        break;
    }
    case PostBodyKind::article: {
        const auto pieces = postArticlePieces(localizePost(QString::fromStdString(_post.text()), strings));
        if (whole) {
            const auto gaps = postArticleGaps(_post, int(pieces.size()));
            // Marks the attachments a gap in the text has stood for, so that the loop after the
            // text adds just the rest. Two pieces and three pictures give: piece, picture 0,
            // piece, pictures 1 and 2.
            std::vector<bool> taken(std::size_t(_post.media_size()), false);
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                // The budget of 0 has no effect, since the block is not clamped. An empty piece
                // makes no block, but its gap is still handled below.
                if (!pieces[i].isEmpty())
                    _parts.push_back(new PostTextBlock(pieces[i], 0, false, {}, false, {}, this));
                if (i < gaps.size()) {
                    if (i < taken.size())
                        taken[i] = true;
                    if (gaps[i])
                        tiles(PostTiles::Mode::landscape, {_post.media(*gaps[i])})->setGallery(visuals);
                }
            }
            for (int i = 0; i < _post.media_size(); ++i)
                if (!taken[std::size_t(i)] && postCardIsVisual(_post.media(i)))
                    tiles(PostTiles::Mode::landscape, {_post.media(i)})->setGallery(visuals);
        } else {
            QString first;
            int nonEmpty = 0;
            // The counter goes up only for non-empty pieces, so `first` gets the first of them and
            // nonEmpty ends as their number. An article that starts with a picture mark therefore
            // still has a text to show.
            for (const auto& piece : pieces)
                if (!piece.isEmpty() && nonEmpty++ == 0)
                    first = piece;
            // The link's block has no text that could be cut, so this alone decides: there is more
            // to read when the post has more than one attachment or more than one piece with text.
            const bool forceLink = _post.media_size() > 1 || nonEmpty > 1;
            auto* text = new PostTextBlock(first, postLineBudget(_post), true, {}, false, {}, this);
            _parts.push_back(text);
            if (!visuals.empty())
                tiles(PostTiles::Mode::landscape, {visuals.front()})->setGallery(visuals);
            // The link stands alone under the picture.
            _parts.push_back(new PostTextBlock(QString(), 0, true, strings.postReadArticle(), forceLink, expandCard,
                                               this));
            Q_UNUSED(text);
        }
        break;
    }
    case PostBodyKind::film:
        // A film has its text above the pictures, unlike a roll or a mosaic. A single picture
        // makes no film and is shown as one landscape tile.
        caption(false);
        if (visuals.size() == 1)
            tiles(PostTiles::Mode::landscape, visuals);
        else if (visuals.size() > 1)
            tiles(PostTiles::Mode::film, visuals);
        break;
    case PostBodyKind::mosaic:
        // A mosaic needs two pictures; postMosaicLayout has no cells for fewer.
        tiles(visuals.size() < 2 ? PostTiles::Mode::roll : PostTiles::Mode::mosaic, visuals);
        caption(true);
        break;
    case PostBodyKind::roll:
        if (!visuals.empty())
            tiles(PostTiles::Mode::roll, visuals);
        caption(true);
        break;
    case PostBodyKind::plain:
        media();
        caption(false);
        break;
    }
    if (postBodyKindOf(_post) != PostBodyKind::reference || true)
        for (const auto& extra : postExtras(_post)) {
            // The builder may return null for an attachment, which then gets the ordinary box.
            if (QWidget* built = _options.mediaBuilder ? _options.mediaBuilder(extra, ImageFit::contain, this) : nullptr) {
                _parts.push_back(built);
                continue;
            }
            AttachmentViewArgs args;
            args.attachment = extra;
            args.source = std::nullopt;
            _parts.push_back(new PostAttachmentBox(std::move(args), false, this));
        }
    // A post without text and attachments adds no body part; _body stays null and the heart falls
    // back to the whole frame.
    if (_parts.size() > bodyStart)
        _body = _parts[bodyStart];
    // Has to come before the layout. A child made for a card already on screen starts hidden, and
    // postCardPartHeight counts a hidden part as 0.
    for (QWidget* part : _parts)
        part->show();
    // The heart lies over the body and takes no input.
    delete _heart;
    // Made after the parts and raised, so that it lies above the ones built just now.
    _heart = new PostHeartOverlay(*this, this);
    _heart->raise();
    _heart->show();
    layoutParts(width());
}

int PostCard::headerHeightOf() const
{
    // Without a header a line of 28 is still kept for the time and the lock. With one, a named
    // place adds 14 for its own line.
    if (!_options.showHeader)
        return 28;
    return headerHeight + (_post.has_place() && !_post.place().name().empty() ? 14 : 0);
}

// A channel card has a fixed margin; elsewhere it is four percent of the width at each side, 16
// for a card 400 wide.
int PostCard::frameMargin(int width) const
{
    return _options.inChannel ? 8 : int(std::lround(0.04 * width));
}

namespace {
bool postCardBorderless(const PostCardOptions& options)
{
    return !options.inChannel && appSettings().value().feedBorderless;
}
}  // namespace

// The card's visible box, from which painting, layout and hit tests all start. In a channel a
// quarter of the width stays free at the right: at 400 wide the box runs from 8 to 300.
QRectF PostCard::frameRect() const
{
    const bool borderless = postCardBorderless(_options);
    const double top = _options.inChannel ? 3 : borderless ? 0 : 4;
    const double bottom = _options.inChannel ? 3 : borderless ? 12 : 4;
    const double left = frameMargin(width());
    const double right = _options.inChannel ? 0.25 * width() : left;
    return QRectF(left, top, width() - left - right, height() - top - bottom);
}

int PostCard::partsHeight(int inner) const
{
    int sum = 0;
    for (QWidget* part : _parts)
        sum += postCardPartHeight(part, inner);
    return sum;
}

int PostCard::heightForWidth(int width) const
{
    const bool borderless = postCardBorderless(_options);
    // The sum of the top and bottom margins of frameRect: 3 + 3, 0 + 12 or 4 + 4. Changed in one
    // place only, the actions would overlap the last part or leave a strip below it.
    const int vertical = _options.inChannel ? 6 : borderless ? 12 : 8;
    // The notice of a dismissed post is one row of 64, whatever the post holds; header, parts and
    // actions do not count.
    if (plaqueShown())
        return 64 + vertical;
    const int left = frameMargin(width);
    const int right = _options.inChannel ? int(0.25 * width) : left;
    const int inner = width - left - right;
    const int header = headerHeightOf();
    return vertical + header + partsHeight(inner) + actionsHeight;
}

QSize PostCard::sizeHint() const
{
    // A card with a fixed width uses it. Otherwise it takes its parent's width, because its own
    // may still be the default from before the first layout; 420 serves a card without a parent.
    const int w = minimumWidth() == maximumWidth() ? width() : parentWidget() ? parentWidget()->width() : 420;
    return {w, heightForWidth(w)};
}

// Stacks the parts below the header in list order, working from the current frame and not from the
// argument. The heart is placed last because it takes the body part's final rectangle.
void PostCard::layoutParts(int)
{
    const QRectF frame = frameRect();
    const int inner = int(frame.width());
    int y = int(frame.top()) + headerHeightOf();
    QRect bodyRect;
    for (QWidget* part : _parts) {
        const int h = postCardPartHeight(part, inner);
        part->setGeometry(int(frame.left()), y, inner, h);
        if (part == _body)
            bodyRect = part->geometry();
        y += h;
    }
    if (_avatar)
        _avatar->setGeometry(
            postCardVisual(this, frame, QRectF(int(frame.left()) + textInset, int(frame.top()) + 9, 38, 38))
                .toRect());
    if (_heart) {
        _heart->setGeometry(bodyRect.isNull() ? QRect(int(frame.left()), int(frame.top()), inner, int(frame.height()))
                                              : bodyRect);
        _heart->raise();
    }
}

void PostCard::resizeEvent(QResizeEvent*)
{
    layoutParts(width());
}

bool PostCard::event(QEvent* event)
{
    // Qt sends this when a child's size hint changes, for instance when a part grows. The parts
    // are stacked again at the present width, and the card asks its own parent for the new height.
    if (event->type() == QEvent::LayoutRequest) {
        layoutParts(width());
        updateGeometry();
    }
    // The avatar goes to the leading side of the new direction.
    if (event->type() == QEvent::LayoutDirectionChange)
        layoutParts(width());
    return QWidget::event(event);
}

QRectF PostCard::headerRect() const
{
    const QRectF frame = frameRect();
    return QRectF(frame.left(), frame.top(), frame.width(), headerHeightOf());
}

QRectF PostCard::followRect() const
{
    const QRectF header = headerRect();
    // The label's width plus 12 at each side. The 26 below is the room paintEvent gives the lock,
    // so the pill of a non-public post sits beside the lock. The result is already mirrored for
    // right-to-left.
    const double w = QFontMetricsF(postCardFont(this, 13, true)).horizontalAdvance(AppLocalizations::of(this).commonFollow()) + 24;
    const double lock = _post.is_public() ? 0 : 26;
    return postCardVisual(this, header, QRectF(header.right() - textInset - lock - w, header.top() + 15, w, 26));
}

bool PostCard::followShown() const
{
    // Nobody follows themselves, whatever the post says.
    const User* me = session().user();
    // Needs a signed-in user and a post with an author; a missing author is not taken for the
    // viewer.
    const bool own = me && _post.has_author() && me->id() == _post.author().id();
    // _followed covers the time between the tap and a post that itself says the viewer follows.
    return _options.showHeader && _options.showFollow && !_post.viewer_follows() && !_followed && !own;
}

bool PostCard::plaqueShown() const
{
    // Asked of the controller each time and not stored, so an undo made elsewhere shows here after
    // its `changed` signal.
    return _controller.isDismissed(_postId);
}

QRectF PostCard::undoRect() const
{
    const QRectF frame = frameRect();
    return QRectF(frame.right() - 90, frame.top() + 12, 80, 36);
}

// The boxes of like, comments, share and more, in the order that painting and clicks index them
// by. The first two widen with their numbers and push the next to the right, so the counts must
// come from the same sources as in paintEvent.
std::vector<QRectF> PostCard::actionRects() const
{
    const QRectF frame = frameRect();
    const double top = frame.bottom() - actionsHeight;
    const auto known = postSync().likeOf(_postId);
    const Post current = live();
    const int likes = known ? known->likes : int(current.likes_count());
    const auto comments = postSync().commentsOf(_postId).value_or(int(current.comment_count()));
    QFontMetricsF metrics(postCardFont(this, 13, true));
    // A count of 0 is not drawn and leaves the button at 36. A number 20 wide makes it 36 + 20 + 6
    // = 62.
    auto widthOf = [&](int count) { return 36 + (count ? metrics.horizontalAdvance(QString::number(count)) + 6 : 0); };
    const double x0 = frame.left() + 6;
    const QRectF like(x0, top + 4, widthOf(likes), 36);
    const QRectF comment(like.right() + 4, top + 4, widthOf(comments), 36);
    const QRectF share(comment.right() + 4, top + 4, 36, 36);
    const QRectF more(frame.right() - 42, top + 4, 36, 36);
    return {like, comment, share, more};
}

PostIconMark::PostIconMark(Icon icon, int size, QWidget* parent)
    : QWidget(parent)
    , _icon(icon)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    followSkin(this);
}

void PostIconMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintIcon(painter, _icon, QRectF(rect()), width(), skinOf(this).subtext);
}

QString PostCard::timeText() const
{
    // Times are epoch seconds; the program's clock only measures intervals.
    return postTimeAgo(AppLocalizations::of(this), _post.created_at(), QDateTime::currentSecsSinceEpoch());
}

void PostCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    const auto& strings = AppLocalizations::of(this);
    const QRectF frame = frameRect();
    const bool borderless = postCardBorderless(_options);

    // The glow eases in and out over the frame's 220 ms.
    double glowLevel = _glow ? 1.0 : 0.0;
    // While the glow fades out _glow is already empty, so the colour comes from _glowBefore.
    QColor glowColour = _glow.value_or(_glowBefore.value_or(likePink));
    if (_glowChangedMs >= 0) {
        // Halfway through the easing, at 110 of 220 ms, t is 0.5 in both directions; from the end
        // on it stays at 1, which is full glow or none.
        const double t = std::clamp(double(clock().nowMs() - _glowChangedMs) / frameMs, 0.0, 1.0);
        glowLevel = _glow ? t : 1.0 - t;
        if (!_glowBefore && !_glow)
            glowLevel = 0;
    }

    // The notice takes the card's place: it returns before the frame, the header and the actions
    // are drawn.
    if (plaqueShown()) {
        const QRectF box = frame;
        painter.setPen(QPen(skin.hairline, 1));
        painter.setBrush(skin.panel);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), skin.radius, skin.radius);
        paintIcon(painter, postCardNotInterestedIcon, QRectF(box.left() + 14, box.center().y() - 11, 22, 22), 22,
                  skin.subtext);
        painter.setFont(postCardFont(this, 14));
        painter.setPen(skin.subtext);
        const QRectF undo = undoRect();
        painter.drawText(QRectF(box.left() + 46, box.top(), undo.left() - box.left() - 50, box.height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, strings.postLessLikeThis());
        painter.setFont(postCardFont(this, 14, true));
        painter.setPen(skin.accent);
        painter.drawText(undo, Qt::AlignCenter, strings.commonUndo());
        return;
    }

    if (borderless) {
        if (glowLevel > 0) {
            QColor shadow = glowColour;
            // Thirteen filled shapes, each a pixel smaller than the last, are laid over each other
            // with a thirteenth of the opacity. Near the card they all overlap and come close to
            // 0.16; at the outer edge only one is left, so the glow fades outwards.
            for (int ring = 13; ring >= 1; --ring) {
                shadow.setAlphaF(0.16 * glowLevel / 13.0);
                painter.setPen(Qt::NoPen);
                painter.setBrush(shadow);
                painter.drawRoundedRect(frame.adjusted(-ring, -ring, ring, ring), ring, ring);
            }
        }
    } else {
        const QColor fill = _options.inChannel ? skin.theirBubble : skin.panel;
        QColor border = skin.hairline;
        if (glowLevel > 0) {
            // The border moves at most seven tenths of the way to the glow's colour, so some of
            // the hairline always remains in it.
            const double mix = 0.7 * glowLevel;
            border = QColor::fromRgbF(border.redF() + (glowColour.redF() - border.redF()) * mix,
                                      border.greenF() + (glowColour.greenF() - border.greenF()) * mix,
                                      border.blueF() + (glowColour.blueF() - border.blueF()) * mix, 1.0);
        }
        QPainterPath path;
        const double r = skin.radius;
        if (_options.inChannel) {
            // Starts at the bottom left and comes back to it without a curve: that corner stays
            // sharp, like a chat bubble's, while the other three are rounded.
            path.moveTo(frame.left(), frame.bottom());
            path.lineTo(frame.left(), frame.top() + r);
            path.quadTo(frame.topLeft(), QPointF(frame.left() + r, frame.top()));
            path.lineTo(frame.right() - r, frame.top());
            path.quadTo(frame.topRight(), QPointF(frame.right(), frame.top() + r));
            path.lineTo(frame.right(), frame.bottom() - r);
            path.quadTo(frame.bottomRight(), QPointF(frame.right() - r, frame.bottom()));
            path.closeSubpath();
        } else {
            // Half a pixel inwards, so that the one pixel line falls on whole pixels and is not
            // smeared over two.
            path.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        }
        painter.setPen(QPen(border, glowLevel > 0 ? 1.5 : 1));
        painter.setBrush(fill);
        painter.drawPath(path);
    }

    // Header, or the time line.
    const QRectF header = headerRect();
    if (_options.showHeader) {
        const bool channel = postCardChannelCredited(_post);
        const QString name = channel ? QString::fromStdString(_post.owner_name()) : displayName(_post.author());
        // Laid out from the left, then put on the leading side.
        const auto visual = [&](const QRectF& r) { return postCardVisual(this, header, r); };
        // The header is filled from its right end: lock, follow pill, then whatever is left goes
        // to the name. `right` is the edge still free, counted in left-to-right terms.
        double right = header.right() - textInset;
        if (!_post.is_public()) {
            paintIcon(painter, Icons::lock, visual(QRectF(right - 18, header.top() + 19, 18, 18)), 18, skin.subtext);
            // The lock's 18 and a gap of 8, the same 26 that followRect leaves for it.
            right -= 26;
        }
        if (followShown()) {
            const QRectF pill = followRect();
            QColor fill = skin.accent;
            fill.setAlphaF(0.16);
            QColor edge = skin.accentText;
            edge.setAlphaF(0.5);
            painter.setPen(QPen(edge, 1));
            painter.setBrush(fill);
            painter.drawRoundedRect(pill, 13, 13);
            painter.setFont(postCardFont(this, 13, true));
            painter.setPen(skin.accentText);
            painter.drawText(pill, Qt::AlignCenter, strings.commonFollow());
            // followRect is already mirrored, so mirroring it again gives its left-to-right place.
            // In a left-to-right language this changes nothing.
            right = visual(pill).left() - 8;
        }
        // Past the avatar, which is 38 wide and starts at the inset, and a gap of 10.
        const double left = header.left() + textInset + 38 + 10;
        painter.setFont(postCardFont(this, 15, true));
        painter.setPen(skin.text);
        painter.drawText(visual(QRectF(left, header.top() + 9, right - left, 20)), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(name, Qt::ElideRight, int(right - left)));
        double y = header.top() + 29;
        painter.setFont(postCardFont(this, 12));
        // Painting is what tells mouseReleaseEvent where the place name is. Cleared first, so that
        // a post without a place leaves no old spot to click.
        _placeRect = {};
        if (_post.has_place() && !_post.place().name().empty()) {
            painter.setPen(skin.accentText);
            const QString placeName = painter.fontMetrics().elidedText(QString::fromStdString(_post.place().name()),
                                                                       Qt::ElideRight, int(right - left));
            painter.drawText(visual(QRectF(left, y, right - left, 16)), Qt::AlignLeft | Qt::AlignVCenter, placeName);
            // As wide as the shortened name itself and not the whole line, so a click beside it
            // still opens the author.
            _placeRect = visual(QRectF(left, y, painter.fontMetrics().horizontalAdvance(placeName), 16));
            y += 15;
        }
        painter.setPen(skin.subtext);
        painter.drawText(visual(QRectF(left, y, right - left, 18)), Qt::AlignLeft | Qt::AlignVCenter, timeText());
    } else {
        painter.setFont(postCardFont(this, 12));
        painter.setPen(skin.subtext);
        painter.drawText(header.adjusted(textInset, 4, -textInset, 0), Qt::AlignLeft | Qt::AlignVCenter, timeText());
        if (!_post.is_public())
            paintIcon(painter, Icons::lock,
                      postCardVisual(this, header, QRectF(header.right() - textInset - 16, header.top() + 8, 16, 16)),
                      16, skin.subtext);
    }

    // Actions.
    const Post current = live();
    // The shared like state wins over the post's own fields, so a like given on another view of
    // the same post shows here as well.
    const auto known = postSync().likeOf(_postId);
    const bool liked = known ? known->liked : current.liked_by_me();
    const int likes = known ? known->likes : int(current.likes_count());
    const int comments = postSync().commentsOf(_postId).value_or(int(current.comment_count()));
    const auto rects = actionRects();
    painter.setFont(postCardFont(this, 13, true));
    auto action = [&](const QRectF& box, Icon icon, const QColor& colour, int count) {
        paintIcon(painter, icon, QRectF(box.left() + 6, box.center().y() - 12, 24, 24), 22, colour);
        if (count) {
            painter.setPen(colour);
            painter.drawText(QRectF(box.left() + 34, box.top(), box.width() - 34, box.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, QString::number(count));
        }
    };
    action(rects[0], liked ? postCardHeartIcon : postCardHeartOutlineIcon, liked ? likePink : skin.subtext, likes);
    action(rects[1], Icons::chatBubbleOutline, skin.subtext, comments);
    action(rects[2], postCardShareIcon, skin.subtext, 0);
    action(rects[3], postCardMoreIcon, skin.subtext, 0);
}

// Tells the caller whether the visibility differs from the last call. _reported is set the first
// time the card is seen and is not cleared when it scrolls away.
bool PostCard::noteVisible(bool visible)
{
    const bool changed = visible != _lastVisible;
    _lastVisible = visible;
    if (visible && !_reported)
        _reported = true;
    return changed;
}

void PostCard::runGuarded(QCoro::Task<void> task, const char* what)
{
    runLogged(std::move(task), QString::fromLatin1(what));
}

void PostCard::toast(const QString& text)
{
    // Without a messenger the text is dropped; the action that wanted to show it goes on.
    if (ToastHost* host = appMessenger())
        host->showSnackBar(noticeSnackBar(text));
}

void PostCard::glowWith(const QColor& colour)
{
    // A glow started during another one replaces it, and the old end must not cut the new one
    // short.
    _glowTimer.stop();
    _glowBefore = _glow;
    _glow = colour;
    _glowChangedMs = clock().nowMs();
    update();
    QPointer<PostCard> self(this);
    _glowTimer.start(glowMs, [self] {
        if (!self)
            return;
        // The colour moves to _glowBefore and is not lost, since the fade that starts now still
        // has to be painted in it.
        self->_glowBefore = self->_glow;
        self->_glow.reset();
        self->_glowChangedMs = clock().nowMs();
        self->update();
    });
    // Repaint through the frame's easing.
    _frameTick.startPeriodic(16, [self] {
        if (!self)
            return;
        self->update();
        // While the glow is on, the tick keeps running; it stops only when the colour has been
        // taken away and the fade after it is over.
        if (!self->_glow && clock().nowMs() - self->_glowChangedMs >= frameMs)
            self->_frameTick.stop();
    });
}

double PostCard::flash() const
{
    // A negative start means that no flash is running.
    if (_flashStartMs < 0)
        return 0;
    const double v = double(clock().nowMs() - _flashStartMs) / flashMs;
    return v >= 1 ? 0 : std::max(0.0, v);
}

void PostCard::tapLike()
{
    const Post current = live();
    const auto known = postSync().likeOf(_postId);
    // Read before the toggle below, since the glow belongs to a new like and not to one being
    // taken back.
    const bool liked = known ? known->liked : current.liked_by_me();
    if (!liked)
        glowWith(likePink);
    runGuarded(_controller.toggleLike(current), "post like");
}

void PostCard::doubleTapLike()
{
    const Post current = live();
    const auto known = postSync().likeOf(_postId);
    const bool liked = known ? known->liked : current.liked_by_me();
    // Toggles like a single tap does, so a double click on a liked post takes the like back, and
    // then without heart or glow.
    runGuarded(_controller.toggleLike(current), "post like");
    if (liked)
        return;
    _flashStartMs = clock().nowMs();
    QPointer<PostCard> self(this);
    _flashTick.startPeriodic(16, [self] {
        if (!self)
            return;
        // The heart is looked up at each tick, because a rebuild of the body during the flash
        // replaces it.
        if (self->_heart)
            self->_heart->update();
        if (clock().nowMs() - self->_flashStartMs >= flashMs) {
            // The repaint asked for above happens after this, when flash() is back at 0, and so
            // wipes the heart away.
            self->_flashStartMs = -1;
            self->_flashTick.stop();
        }
    });
    glowWith(likePink);
}

void PostCard::pressLike()
{
    const auto known = postSync().likeOf(_postId);
    const int likes = known ? known->likes : int(live().likes_count());
    // With no likes there is nobody to list, so no request is made.
    if (likes != 0)
        showLikers();
}

void PostCard::tapComments()
{
    if (_onOpen)
        _onOpen(live());
}

void PostCard::tapShare()
{
    _controller.sharePost(this, live());
}

void PostCard::tapFollow()
{
    if (!followShown())
        return;
    // Hides the pill at once, before the server has answered; the failure branch below brings it
    // back.
    _followed = true;
    update();
    QPointer<PostCard> self(this);
    auto follow = [](QPointer<PostCard> card, PostListController* controller, Post post) -> QCoro::Task<void> {
        try {
            // The controller is used before the wait only. Afterwards just the card is touched,
            // and only if it still exists.
            auto call = controller->followAuthor(post);
            co_await call;
        } catch (...) {
            // The pill comes back, and the user hears why it failed.
            const QString why = friendlyError(std::current_exception());
            if (!card)
                co_return;
            card->_followed = false;
            card->update();
            card->toast(why);
        }
    };
    runGuarded(follow(self, &_controller, _post), "post follow");
}

void PostCard::openAuthor()
{
    // The same test as for the painted name, so a click opens whoever the header shows.
    if (postCardChannelCredited(_post))
        requestOpenEntity(QStringLiteral("channel"), _post.owner_id());
    else
        requestOpenEntity(QStringLiteral("user"), _post.author().id());
}

void PostCard::expand()
{
    // A second call, say from a link clicked twice, does not build the body again.
    if (_expanded)
        return;
    _expanded = true;
    buildBody();
    updateGeometry();
    update();
}

void PostCard::pressUndo()
{
    _controller.undoNotInterested(live());
}

void PostCard::mousePressEvent(QMouseEvent* event)
{
    _pressAt = event->position();
    QWidget::mousePressEvent(event);
}

void PostCard::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    bool hand = false;
    if (plaqueShown())
        hand = undoRect().contains(at);
    else if (!_options.mediaBuilder) {
        // Tested against the same boxes as a release, so the hand appears where a click does
        // something. A preview card, the one with a media builder, takes no clicks and shows no
        // hand.
        for (const QRectF& box : actionRects())
            hand = hand || box.contains(at);
        hand = hand || (_options.showHeader && headerRect().contains(at));
    }
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void PostCard::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    // A press and a release count as a click when they lie less than 10 apart, across and down
    // added: 6 right and 3 down is a click, 6 and 5 is a drag. A release without a stored press,
    // such as the second one of a double click, does nothing.
    const bool click = _pressAt && (at - *_pressAt).manhattanLength() < 10;
    _pressAt.reset();
    if (event->button() != Qt::LeftButton || !click || _options.mediaBuilder)
        return QWidget::mouseReleaseEvent(event);
    // The buttons are not drawn on a dismissed card, so their places must not answer either; only
    // the undo does.
    if (plaqueShown()) {
        if (undoRect().contains(at))
            pressUndo();
        return;
    }
    const auto rects = actionRects();
    if (rects[0].contains(at))
        return tapLike();
    if (rects[1].contains(at))
        return tapComments();
    if (rects[2].contains(at))
        return tapShare();
    if (rects[3].contains(at))
        return openMenu();
    // The follow pill and the place name lie inside the header, so both are tested before it; the
    // other way round each click would open the author.
    if (_options.showHeader && followShown() && followRect().contains(at))
        return tapFollow();
    if (_options.showHeader && _placeRect.contains(at) && _post.has_place()) {
        places::showPlace(this, _post.place());
        return;
    }
    if (_options.showHeader && headerRect().contains(at))
        return openAuthor();
    QWidget::mouseReleaseEvent(event);
}

void PostCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click anywhere between the header and the actions likes.
    event->accept();
    if (plaqueShown() || _parts.empty() || _options.mediaBuilder)
        return;
    const QRectF frame = frameRect();
    // From the header's lower edge to the upper edge of the action row, so that quick clicks on
    // the buttons do not count as a double click on the post.
    const QRectF between(frame.left(), headerRect().bottom(), frame.width(),
                         frame.bottom() - actionsHeight - headerRect().bottom());
    if (between.contains(event->position()))
        doubleTapLike();
}

void PostCard::contextMenuEvent(QContextMenuEvent* event)
{
    // The secondary click on the like button is what opens the list of likers; elsewhere the event
    // goes on to the base class.
    if (!plaqueShown() && !_options.mediaBuilder && actionRects()[0].contains(event->pos())) {
        event->accept();
        return pressLike();
    }
    QWidget::contextMenuEvent(event);
}

// --- Menus ---

void PostCard::openMenu()
{
    const User* me = session().user();
    // 0 stands for nobody signed in, as postMenuFor expects.
    openMenuAs(me ? me->id() : 0, isModerator());
}

void PostCard::openMenuAs(std::uint64_t viewerId, bool moderator)
{
    // The menu works on this copy until it closes. Rewording uses the same copy, so the list keeps
    // its length and order even if the post changes meanwhile.
    const Post current = live();
    const auto entries = postMenuFor(current, viewerId, moderator, AppLocalizations::of(this));
    std::vector<PostSheetRow> rows;
    for (const auto& entry : entries) {
        PostSheetRow row;
        row.icon = entry.icon;
        row.title = entry.title;
        row.subtitle = entry.subtitle;
        row.danger = entry.danger;
        // The sheet knows nothing of the actions; it hands this number back and the callback below
        // turns it into the action again.
        row.tag = int(entry.action);
        rows.push_back(std::move(row));
    }
    QPointer<PostCard> self(this);
    PostSheet* sheet = openPostSheet(this, QStringLiteral("postMenu"), QString(), std::move(rows), [self](int tag) {
        if (self)
            self->runMenu(PostMenuAction(tag));
    });
    if (!sheet)
        return;
    // The same entries, worded in the language of the moment.
    sheet->followLanguage([current, viewerId, moderator](QString&, std::vector<PostSheetRow>& shown) {
        const auto now = postMenuFor(current, viewerId, moderator, appStrings());
        for (std::size_t i = 0; i < shown.size() && i < now.size(); ++i) {
            shown[i].title = now[i].title;
            shown[i].subtitle = now[i].subtitle;
        }
    });
}

void PostCard::runMenu(PostMenuAction action)
{
    const auto& strings = AppLocalizations::of(this);
    // Taken when the entry is chosen, not when the menu was opened, so that the request works with
    // the newest state of the post.
    const Post current = live();
    QPointer<PostCard> self(this);
    // A request of the menu: on success its toast, on failure why it failed.
    // Takes everything as arguments: a capture would not outlive the first wait.
    auto guardedAs = [](QPointer<PostCard> card, QCoro::Task<void> task, QString done) -> QCoro::Task<void> {
        try {
            co_await task;
        } catch (...) {
            const QString why = friendlyError(std::current_exception());
            if (card)
                card->toast(why);
            co_return;
        }
        if (card && !done.isEmpty())
            card->toast(done);
    };
    // Captures by reference, which holds because it is called only inside this function; what must
    // last through the wait is passed on as arguments.
    auto guarded = [&](QCoro::Task<void> task, QString done) { return guardedAs(self, std::move(task), done); };
    switch (action) {
    case PostMenuAction::edit: {
        if (!postCardHooks().editPost)
            return;
        auto edit = [](QPointer<PostCard> card, Post post) -> QCoro::Task<void> {
            auto editing = postCardHooks().editPost(card, post);
            const auto edited = co_await editing;
            // No result means the editor was left without a change to apply, so there is neither
            // an update nor a toast.
            if (!card || !edited)
                co_return;
            card->_controller.applyUpdated(*edited);
            card->toast(AppLocalizations::of(card).postUpdatedToast());
        };
        return runGuarded(edit(self, current), "post edit");
    }
    case PostMenuAction::move: return moveToSection();
    case PostMenuAction::hide:
        return runGuarded(guarded(_controller.setPostPublic(current, false), strings.postHiddenToast()), "post hide");
    case PostMenuAction::makePublic:
        return runGuarded(guarded(_controller.setPostPublic(current, true), strings.postPublicToast()),
                          "post make public");
    case PostMenuAction::unarchive:
        return runGuarded(guarded(_controller.setPostArchived(current, false), strings.postUnarchivedToast()),
                          "post unarchive");
    case PostMenuAction::archive:
        return runGuarded(guarded(_controller.setPostArchived(current, true), strings.postArchivedToast()),
                          "post archive");
    case PostMenuAction::remove: return confirmDelete();
    case PostMenuAction::notInterested: return rejectPost();
    case PostMenuAction::report: return report();
    case PostMenuAction::block: return block();
    case PostMenuAction::moderate: {
        // Passed on only for a post on a channel; a post on a person's page has no channel to act
        // in.
        const std::optional<std::uint64_t> channel =
            current.owner_kind() == "channel" ? std::optional(current.owner_id()) : std::nullopt;
        if (postCardHooks().moderate)
            postCardHooks().moderate(this, channel, current.author().id(), current.id());
        else
            runLogged(showModeratorSheet(this, channel, current.author().id(), current.id()),
                      QStringLiteral("moderator sheet"));
        return;
    }
    case PostMenuAction::follow: {
        // A coroutine around the call, so that the post it was given stays alive in its frame
        // until the request is done.
        auto follow = [](PostListController* controller, Post post) -> QCoro::Task<void> {
            auto call = controller->followAuthor(post);
            co_await call;
        };
        return runGuarded(guarded(follow(&_controller, current), strings.postFollowingToast(displayName(current.author()))),
                          "post follow");
    }
    }
}

void PostCard::confirmDelete()
{
    const auto& strings = AppLocalizations::of(this);
    const KestuSkin& skin = skinOf(this);
    ConfirmCardText text;
    text.objectName = QStringLiteral("postDeleteDialog");
    text.title = strings.postDeleteTitle();
    text.body = strings.postDeleteBody();
    text.action = strings.commonDelete();
    text.actionName = QStringLiteral("delete");
    text.actionColor = skin.danger;
    text.cancelColor = skin.subtext;
    auto ask = [](QPointer<PostCard> card, ConfirmCardText text, Post post) -> QCoro::Task<void> {
        auto asking = askConfirmCard(card->window(), text);
        const bool yes = co_await asking;
        // The controller is reached through the card, so if the card went away while the question
        // was open, nothing is deleted.
        if (!yes || !card)
            co_return;
        try {
            auto call = card->_controller.deletePost(post);
            co_await call;
        } catch (...) {
            const QString why = friendlyError(std::current_exception());
            if (card)
                card->toast(why);
            co_return;
        }
        // Tested again because deleting the post can take its card off the list during the wait.
        if (card)
            card->toast(AppLocalizations::of(card).postDeletedToast());
    };
    runGuarded(ask(QPointer<PostCard>(this), std::move(text), live()), "post delete");
}

void PostCard::report()
{
    auto reporting = [](QPointer<PostCard> card, Post post) -> QCoro::Task<void> {
        ReportSheetOptions options;
        options.postId = post.id();
        options.via = card->via();
        options.what = AppLocalizations::of(card).reportPost();
        bool sent = false;
        try {
            auto sheet = showReportSheet(card, 0, post.author().id(), options);
            sent = co_await sheet;
        } catch (...) {
            const QString why = friendlyError(std::current_exception());
            if (card)
                card->toast(why);
            co_return;
        }
        // The thanks appear only when the sheet says a report was sent; closing it says nothing.
        if (sent && card)
            card->toast(AppLocalizations::of(card).postReportThanks());
    };
    runGuarded(reporting(QPointer<PostCard>(this), live()), "post report");
}

void PostCard::block()
{
    auto blocking = [](QPointer<PostCard> card, Post post) -> QCoro::Task<void> {
        bool blocked = false;
        try {
            auto asking = confirmBlock(card, post.author().id(), displayName(post.author()));
            blocked = co_await asking;
        } catch (...) {
            const QString why = friendlyError(std::current_exception());
            if (card)
                card->toast(why);
            co_return;
        }
        // As with a report, declining the question leaves no toast.
        if (blocked && card)
            card->toast(AppLocalizations::of(card).bubbleBlockedHint());
    };
    runGuarded(blocking(QPointer<PostCard>(this), live()), "post block");
}

void PostCard::rejectPost()
{
    const Post current = live();
    // The glow comes first and the post is dismissed only after the delay. Done at once, the
    // notice would replace the card before the colour could be seen.
    glowWith(slate);
    QPointer<PostCard> self(this);
    _rejectTimer.start(rejectDelayMs, [self, current] {
        if (self)
            self->_controller.notInterested(current);
    });
}

void PostCard::moveToSection()
{
    auto move = [](QPointer<PostCard> card, Post post) -> QCoro::Task<void> {
        try {
            // The sections are asked for anew each time, so the list offers those the page has
            // now.
            auto asking = api::profile(card->_controller.api(), QStringLiteral("user"), post.owner_id());
            const auto profile = co_await asking;
            if (!card || !profile)
                co_return;
            const auto& strings = AppLocalizations::of(card);
            std::vector<PostSheetRow> rows;
            std::vector<QString> ids;
            auto add = [&](const QString& id, const QString& title) {
                PostSheetRow row;
                row.title = title;
                row.checked = id == QString::fromStdString(post.profile_section());
                // The tag is the row's place in `ids`, so tag 0 is the main list with its empty
                // id, and tag 2 is the page's second section.
                row.tag = int(ids.size());
                ids.push_back(id);
                rows.push_back(std::move(row));
            };
            add(QString(), strings.profileWall());
            for (const auto& section : profile->content().sections())
                add(QString::fromStdString(section.id()), QString::fromStdString(section.title()));
            auto picking = pickFromPostSheet(card, QStringLiteral("postSections"), QString(), std::move(rows));
            const auto picked = co_await picking;
            if (!card || !picked)
                co_return;
            const QString section = ids[std::size_t(*picked)];
            // Choosing the section the post is already in costs no request.
            if (section == QString::fromStdString(post.profile_section()))
                co_return;
            auto moving = api::moveProfilePost(card->_controller.api(), post.id(), section);
            const Post moved = co_await moving;
            // The server's answer is applied, not a local guess, and through the controller, so
            // the list behind the card is updated too.
            if (card)
                card->_controller.applyUpdated(moved);
        } catch (...) {
            const QString why = friendlyError(std::current_exception());
            if (card)
                card->toast(why);
        }
    };
    runGuarded(move(QPointer<PostCard>(this), live()), "post move");
}

void PostCard::showLikersOf(const std::vector<User>& users)
{
    std::vector<PostSheetRow> rows;
    for (const auto& user : users) {
        PostSheetRow row;
        row.title = displayName(user);
        row.avatarId = user.avatar_id();
        row.avatar = true;
        rows.push_back(std::move(row));
    }
    // Rows here have no action, so no callback is given. The sheet opens without a title, and the
    // language callback supplies it.
    if (PostSheet* sheet = openPostSheet(this, QStringLiteral("postLikers"), QString(), std::move(rows), {}))
        sheet->followLanguage([](QString& title, std::vector<PostSheetRow>&) { title = appStrings().postLikedBy(); });
}

void PostCard::showLikers()
{
    auto likers = [](QPointer<PostCard> card, std::uint64_t postId) -> QCoro::Task<void> {
        std::vector<User> users;
        try {
            // A QCoro::Task starts running at once, so the card is certain to exist up to this
            // request; it is only after the wait that it must be tested.
            auto asking = card->_controller.likers(postId);
            users = co_await asking;
        } catch (...) {
            co_return;  // nothing to show
        }
        if (card)
            card->showLikersOf(users);
    };
    runGuarded(likers(QPointer<PostCard>(this), _postId), "post likers");
}

}  // namespace kestu
