/*
 * Draws a post referred to from elsewhere as a small bubble: a card, a tall video preview, a
 * nested reference when the post is itself a repost, or a short line when it can't be had.
 * PostRefBubble loads the post asynchronously, then build() picks one of these forms and creates
 * child pieces for it. The pieces are ReferenceViews, and each reports a change through
 * contentChanged, which follow() passes up one parent at a time after laying out again. Sizes are
 * computed twice, once in heightForWidth() and once while placing or painting, so margins, fonts
 * and line limits must agree in both. A generation counter ties each load to the request that
 * started it, so a late answer can't replace newer content.
 */
#include "app/feed/post_ref_bubble.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointer>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/feed/content_reference.h"
#include "app/feed/post_l10n.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media_views/cached_image.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/protocol/user.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

constexpr Icon postRefPlayIcon{0xe037};
constexpr Icon postRefPlayOutlineIcon{0xe038};

// Lines of `text` at `width`, at most `maxLines`, the last cut with an
// ellipsis when more would follow.
QStringList postRefLines(const QString& text, const QFont& font, double width, int maxLines)
{
    QStringList lines;
    // Callers subtract their margins before calling, so a very narrow widget can pass zero or a
    // negative width. It gets no lines instead of a layout that breaks after every character.
    if (text.isEmpty() || width <= 1)
        return lines;
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line's text length is settled by its width, so this must come before textLength() is
        // read below.
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text, not just what fits. With maxLines
        // 3 this branch runs once two lines are stored. simplified() folds newlines and runs of
        // spaces so the rest can be elided as a single line, and the appended mark still shows
        // that the text was cut if the folded rest happens to fit.
        if (int(lines.size()) == maxLines - 1) {
            const QString rest = text.mid(line.textStart());
            const bool more = line.textStart() + line.textLength() < text.size();
            lines << (more ? metrics.elidedText(rest.simplified() + QStringLiteral(" …"), Qt::ElideRight, width)
                           : rest.trimmed());
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

void postRefDrawLines(QPainter& painter, const QStringList& lines, const QFont& font, QPointF topLeft, double width,
                      Qt::Alignment align = Qt::AlignLeft)
{
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    double y = topLeft.y();
    for (const QString& line : lines) {
        painter.drawText(QRectF(topLeft.x(), y, width, metrics.lineSpacing()), align | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

QFont postRefFont(const QWidget* widget, int pixels, int weight = QFont::Normal)
{
    // Measuring and painting both build their font here. A caller that measures with one pixel
    // size or weight and paints with another would get line breaks that don't match the reserved
    // height.
    QFont font = widget->font();
    font.setPixelSize(textPx(pixels));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// Drawn above the picture: the gradient under the credit and the play mark.
class VerticalPreviewOverlay : public QWidget {
public:
    VerticalPreviewOverlay(bool isVideo, QWidget* parent)
        : QWidget(parent)
        , _isVideo(isVideo)
    {
        // The overlay covers the whole picture, so without this it would be the target of clicks
        // meant for the preview below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fade(0, 0, 0, 56);
        fade.setColorAt(0, QColor(0, 0, 0, 222));
        fade.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(QRectF(0, 0, width(), 56), fade);
        if (_isVideo) {
            const QRectF mark(width() / 2.0 - 21, height() / 2.0 - 21, 42, 42);
            // Three translucent discs, 60, 54 and 48 pixels across for i = 3, 2, 1, lie on top of
            // each other. The middle is covered by all three and the rim by one, which gives the
            // 42-pixel mark a soft dark halo on bright pictures.
            for (int i = 3; i >= 1; --i) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(0, 0, 0, 30));
                painter.drawEllipse(mark.adjusted(-i * 3, -i * 3, i * 3, i * 3));
            }
            paintIcon(painter, postRefPlayIcon, mark, 42, Qt::white);
        }
    }

private:
    bool _isVideo;
};

}  // namespace

// --- ReferenceView ---

QWidget* ReferenceView::context()
{
    // The walk doesn't stop at the first match: a later ancestor with a host overwrites an earlier
    // one, so the outermost host wins. With no host anywhere the result is this view itself, never
    // null.
    QWidget* found = this;
    for (QWidget* at = this; at; at = at->parentWidget())
        if (auto* view = qobject_cast<ReferenceView*>(at); view && view->_host)
            found = view->_host;
    return found;
}

ReferenceView::ReferenceView(QWidget* parent)
    : QWidget(parent)
{
    // Every piece paints from the skin: a new one repaints it.
    followSkin(this);
}

void ReferenceView::resizeEvent(QResizeEvent*)
{
    place();
}

void ReferenceView::follow(ReferenceView* child)
{
    // The view lays itself out before it emits, so a listener further up measures the new state.
    // Because the parent emits its own contentChanged, a picture arriving deep inside nested
    // references reaches the outermost view step by step.
    connect(child, &ReferenceView::contentChanged, this, [this] {
        place();
        updateGeometry();
        update();
        Q_EMIT contentChanged();
    });
}

// --- rules ---

double referenceAspect(const Attachment& attachment, double fallback)
{
    // Sizes below 1 count as unknown and give the fallback, which also avoids dividing by zero.
    // Known ratios are held between 0.45 and 3: 1080 by 1920 stays 0.5625, while 4000 by 1000
    // gives 4 and is cut to 3. The fallback itself is not clamped.
    if (attachment.width() >= 1 && attachment.height() >= 1)
        return std::clamp(double(attachment.width()) / double(attachment.height()), 0.45, 3.0);
    return fallback;
}

const Attachment* postRefPicture(const Post& post)
{
    // The first suitable attachment in the post's order wins, and a vertical post accepts nothing
    // but a video. The returned pointer leads into the post's own media list, so the caller must
    // keep that post alive and unchanged while using it.
    const bool vertical = post.kind() == "vertical";
    for (const Attachment& media : post.media()) {
        const MediaKind kind = mediaKindOf(media);
        if (kind == MediaKind::video || (!vertical && (kind == MediaKind::image || kind == MediaKind::gif)))
            return &media;
    }
    return nullptr;
}

QString postRefText(const Post& post)
{
    QString text = localizePost(QString::fromStdString(post.text()), appStrings());
    // The replacement runs after localizePost(), so it also covers characters in the localized
    // result. Trimming comes last, so a text made of nothing but such characters and spaces
    // becomes empty, which build() treats as no text.
    text.replace(QChar(0xE000), QLatin1Char(' '));
    return text.trimmed();
}

std::pair<QString, std::uint64_t> postRefCredit(const Post& post)
{
    // Name and avatar are taken from the same source, so a channel's name is never paired with its
    // author's picture. A channel post without a channel name is credited to the author.
    if (post.owner_kind() == "channel" && !post.owner_name().empty())
        return {QString::fromStdString(post.owner_name()), post.owner_avatar_id()};
    return {displayName(post.author()), post.author().avatar_id()};
}

// --- ReferenceCredit ---

ReferenceCredit::ReferenceCredit(QString name, std::uint64_t avatarId, bool light, QWidget* parent)
    : ReferenceView(parent)
    , _name(std::move(name))
    , _avatarId(avatarId)
    , _light(light)
{
    // Clicks pass through to the bubble or preview holding the credit, which handles the tap for
    // its whole area.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (_avatarId != 0) {
        // The signal is shared by all avatars, hence the check of the id. It is connected before
        // the request below, so a picture announced during that call isn't missed. An id of 0
        // means there is no avatar, and initials are drawn.
        connect(&avatarPictures(), &AvatarPictures::pictureReady, this, [this](quint64 id) {
            if (id == _avatarId) {
                update();
                Q_EMIT contentChanged();
            }
        });
        avatarPictures().request(_avatarId, avatarSize * 2);
    }
}

QSize ReferenceCredit::sizeHint() const
{
    const QFontMetrics metrics(postRefFont(this, 13, QFont::DemiBold));
    // The width is the disc, a gap of 6, the name, and 2 spare pixels. The spare ones absorb
    // rounding between the whole-pixel metrics here and the fractional ones in paintEvent(), which
    // elides a name as soon as it is wider than its line.
    return {avatarSize + 6 + metrics.horizontalAdvance(_name) + 2, avatarSize};
}

void ReferenceCredit::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    const QRectF disc(0, (height() - avatarSize) / 2.0, avatarSize, avatarSize);
    QPainterPath circle;
    circle.addEllipse(disc);
    // The picture is null until it has loaded, and the initials on a colour derived from the name
    // stand in until then.
    const QImage picture = _avatarId != 0 ? avatarPictures().picture(_avatarId) : QImage();
    if (!picture.isNull()) {
        painter.save();
        painter.setClipPath(circle);
        painter.drawImage(disc, picture);
        painter.restore();
    } else {
        painter.fillPath(circle, avatarColor(_name));
        painter.setPen(initialsInk(avatarColor(_name), false));
        painter.setFont(postRefFont(this, 11, QFont::DemiBold));
        painter.drawText(disc, Qt::AlignCenter, initials(_name));
    }
    const QFont font = postRefFont(this, 13, QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(_light ? QColor(Qt::white) : skin.text);
    const QRectF line(avatarSize + 6, 0, std::max(0, width() - avatarSize - 6), height());
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(_name, Qt::ElideRight, line.width()));
}

// --- ReferencePicture ---

ReferencePicture::ReferencePicture(const Attachment& attachment, QWidget* parent)
    : ReferenceView(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const bool video = mediaKindOf(attachment) == MediaKind::video;
    // A video without a thumbnail leaves _image null, and paintEvent() takes that as the sign to
    // draw a black box with a play mark.
    if (video && !attachment.has_thumbnail())
        return;
    CachedImageParams params;
    params.id = attachment.id();
    params.size = attachment.size();
    params.category = video ? MediaCategory::thumb : MediaCategory::image;
    params.thumb = video;
    params.fit = video ? ImageFit::contain : ImageFit::cover;
    params.preferCached = true;
    _image = std::make_unique<CachedImage>(params);
    connect(_image.get(), &CachedImage::changed, this, [this] {
        update();
        Q_EMIT contentChanged();
    });
}

ReferencePicture::~ReferencePicture() = default;

void ReferencePicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_image) {
        _image->setOnScreen(true);
        _image->paint(painter, QRectF(rect()), skinOf(this));
        return;
    }
    painter.fillRect(rect(), Qt::black);
    // The mark is half the shorter side, at most 48 pixels: a box of 60 by 80 gets 30, one of 200
    // by 300 gets 48.
    const double side = std::min(48.0, std::min(width(), height()) * 0.5);
    paintIcon(painter, postRefPlayOutlineIcon,
              QRectF(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side), side,
              QColor(255, 255, 255, 178));
}

// --- VerticalReferencePreview ---

VerticalReferencePreview::VerticalReferencePreview(ReferenceCredit* credit, std::function<void()> onOpen,
                                                   QWidget* picture, bool isVideo, double aspect, QString caption,
                                                   QWidget* parent)
    : ReferenceView(parent)
    , _credit(credit)
    , _onOpen(std::move(onOpen))
    , _picture(picture)
    , _isVideo(isVideo)
    , _aspect(aspect > 0 ? aspect : 0.5625)
    , _caption(std::move(caption))
{
    setCursor(Qt::PointingHandCursor);
    if (_picture) {
        // The preview takes over ownership of the picture. Changing a widget's parent hides it, so
        // it has to be shown again.
        _picture->setParent(this);
        _picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        _picture->show();
        if (auto* view = qobject_cast<ReferenceView*>(_picture))
            follow(view);
    }
    // Creation order is stacking order here: the overlay is added after the picture and before the
    // credit, so the shade darkens the picture while the credit stays readable on top of it.
    _overlay = new VerticalPreviewOverlay(_isVideo, this);
    _overlay->show();
    if (_credit) {
        _credit->setParent(this);
        _credit->show();
        follow(_credit);
    }
    resize(sizeHint());
}

int VerticalReferencePreview::boxHeight(int width) const
{
    // The constructor replaces an aspect of zero or less, so this division is always by a positive
    // number. A width of 180 at 0.5625 gives a height of 320.
    return int(std::round(width / _aspect));
}

int VerticalReferencePreview::captionHeight(int width) const
{
    if (_caption.isEmpty())
        return 0;
    // The font, the width less 20 and the limit of three lines repeat what paintEvent() uses. The
    // 16 is 8 pixels above the text and 8 below it.
    const QFont font = postRefFont(this, 13);
    const int lines = int(postRefLines(_caption, font, width - 20, 3).size());
    return 16 + int(std::ceil(lines * QFontMetricsF(font).lineSpacing()));
}

QSize VerticalReferencePreview::sizeHint() const
{
    const int w = previewWidth();
    return {w, heightForWidth(w)};
}

int VerticalReferencePreview::heightForWidth(int width) const
{
    const int w = std::min(width, previewWidth());
    return boxHeight(w) + captionHeight(w);
}

void VerticalReferencePreview::place()
{
    const int w = std::min(width(), previewWidth());
    const int box = boxHeight(w);
    if (_picture)
        _picture->setGeometry(0, 0, w, box);
    _overlay->setGeometry(0, 0, w, box);
    if (_credit)
        _credit->setGeometry(10, 10, std::max(0, w - 20), ReferenceCredit::avatarSize);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, w, heightForWidth(w)), radius, radius);
    // The mask cuts the child widgets to the rounded shape too. The clip path in paintEvent()
    // can't do that, as it limits just this widget's own painting and the picture paints itself.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void VerticalReferencePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    const int w = std::min(width(), previewWidth());
    const int box = boxHeight(w);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, w, heightForWidth(w)), radius, radius);
    painter.setClipPath(shape);
    painter.fillRect(QRectF(0, 0, w, box), Qt::black);
    if (!_caption.isEmpty()) {
        painter.fillRect(QRectF(0, box, w, height() - box), skin.panel);
        painter.setPen(skin.text);
        const QFont font = postRefFont(this, 13);
        postRefDrawLines(painter, postRefLines(_caption, font, w - 20, 3), font, QPointF(10, box + 8), w - 20);
    }
}

void VerticalReferencePreview::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the preview cancels the tap. The event isn't passed on, so the bubble
    // around the preview doesn't answer the same click a second time.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

void VerticalReferencePreview::tap()
{
    if (_onOpen)
        _onOpen();
}

// --- PostRefBubble ---

PostRefBubble::PostRefBubble(ApiService& api, std::uint64_t postId, std::function<void()> onOpen, int depth,
                             QWidget* parent)
    : ReferenceView(parent)
    , _api(api)
    , _postId(postId)
    , _onOpen(std::move(onOpen))
    , _depth(depth)
{
    resize(sizeHint());
    runLogged(load(++_generation), QStringLiteral("post reference"));
    // Its texts are the catalogue's: a loaded post is shown anew in a new language.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        // While a load is running _post is empty, and build() would take that for an unavailable
        // post. The running load builds with the new language anyway when it ends.
        if (_shown != Shown::loading)
            build();
    });
}

PostRefBubble::~PostRefBubble() = default;

void PostRefBubble::setPostId(std::uint64_t postId)
{
    if (postId == _postId)
        return;
    _postId = postId;
    // The old post and its pieces go before the new load starts, so the ring is shown meanwhile
    // and not the previous post. The raised generation makes an answer for the old id go unused.
    _post.reset();
    _shown = Shown::loading;
    clearPieces();
    runLogged(load(++_generation), QStringLiteral("post reference"));
    place();
    update();
    Q_EMIT contentChanged();
}

void PostRefBubble::showLoaded(std::optional<Post> post)
{
    // Raising the generation drops the answer of a load still under way, which would otherwise
    // overwrite the post given here. An empty post shows the unavailable line.
    ++_generation;
    _post = std::move(post);
    build();
}

QCoro::Task<void> PostRefBubble::load(std::uint64_t generation)
{
    // The widget may be deleted while the coroutine waits, so after co_await nothing of it may be
    // touched until this pointer has been checked.
    QPointer<PostRefBubble> self(this);
    std::optional<Post> post;
    try {
        Future<std::optional<Post>> asking = within(futureOf(api::getPost(_api, _postId)), loadLimitMs);
        post = co_await asking;
    } catch (...) {
        post.reset();  // unreachable, refused or over the limit: all the same
    }
    // If load 1 is waiting when setPostId() starts load 2, the first answer finds the generation
    // at 2 and ends without changing anything. The null check must come first, since the
    // comparison reads a member.
    if (!self || self->_generation != generation)
        co_return;
    // A post with id 0 is treated as no post at all, so it ends in the unavailable line and not in
    // a blank card.
    if (post && post->id() == 0)
        post.reset();
    self->_post = std::move(post);
    self->build();
}

void PostRefBubble::clearPieces()
{
    for (QWidget* piece : {static_cast<QWidget*>(_nested), static_cast<QWidget*>(_vertical),
                           static_cast<QWidget*>(_credit), static_cast<QWidget*>(_picture)})
        if (piece) {
            // deleteLater() keeps the piece until control returns to the event loop, so it must be
            // hidden now or it would still be drawn beside its successor. The delay also keeps a
            // piece alive whose own signal or click led here.
            piece->hide();
            piece->deleteLater();
        }
    _nested = nullptr;
    _vertical = nullptr;
    _credit = nullptr;
    _picture = nullptr;
    _text.clear();
}

void PostRefBubble::build()
{
    clearPieces();
    if (!_post) {
        _shown = Shown::unavailable;
    } else if (_post->has_reference() && _depth <= ContentReferenceCard::maxDepth) {
        // A repost shows what it reposted.
        _shown = Shown::nested;
        // Each level passes on a depth one higher. Past maxDepth a repost falls through to the
        // branch below and is shown by its own text and media, which ends the chain.
        _nested = new ContentReferenceCard(_api, _post->reference(), true, _depth + 1, _onOpen, this);
        _nested->show();
        follow(_nested);
    } else {
        // The attachment pointer below leads into this local copy, so it stays valid to the end of
        // the block.
        const Post post = *_post;
        const bool vertical = post.kind() == "vertical";
        const auto [name, avatarId] = postRefCredit(post);
        const Attachment* attachment = postRefPicture(post);
        const QString text = postRefText(post);
        auto tapAction = [this] { tap(); };
        // A vertical post without a video has nothing to preview and becomes a card. Credit and
        // picture are created without a parent here because the preview adopts both in its
        // constructor.
        if (vertical && attachment) {
            _shown = Shown::vertical;
            auto* credit = new ReferenceCredit(name, avatarId, true);
            auto* picture = new ReferencePicture(*attachment);
            _vertical = new VerticalReferencePreview(credit, tapAction, picture, true,
                                                     referenceAspect(*attachment, 0.5625), text, this);
            _vertical->show();
            follow(_vertical);
        } else {
            _shown = Shown::card;
            _credit = new ReferenceCredit(name, avatarId, vertical, this);
            _credit->show();
            follow(_credit);
            if (attachment) {
                _picture = new ReferencePicture(*attachment, this);
                _pictureAspect = referenceAspect(*attachment, 4.0 / 3.0);
                _picture->show();
                follow(_picture);
            }
            // A picture without text stands on its own. The label is used when there is neither,
            // so that the card still has something to tap under its credit.
            _text = !text.isEmpty() ? text : (attachment ? QString() : appStrings().repostOpenPost());
        }
    }
    // The vertical preview sets its own pointing cursor, and the credit and picture let the mouse
    // through to the bubble, so just the card form needs the hand here.
    setCursor(_shown == Shown::card ? Qt::PointingHandCursor : Qt::ArrowCursor);
    place();
    updateGeometry();
    update();
    Q_EMIT contentChanged();
}

void PostRefBubble::tap()
{
    // A tap means nothing while loading or when the post is unavailable, and a nested reference is
    // given _onOpen to handle its own. A given _onOpen replaces the general request to open the
    // post.
    if (_shown != Shown::card && _shown != Shown::vertical)
        return;
    if (_onOpen) {
        _onOpen();
        return;
    }
    if (_post)
        requestOpenPost(*_post);
}

int PostRefBubble::pictureHeight(int width) const
{
    return _picture ? int(std::round(width / _pictureAspect)) : 0;
}

int PostRefBubble::textHeight(int width) const
{
    if (_text.isEmpty())
        return 0;
    const QFont font = postRefFont(this, 14);
    // The width less 24 is the 12-pixel margin on both sides; it, the font and the three-line
    // limit must match paintEvent().
    const int lines = int(postRefLines(_text, font, width - 24, 3).size());
    return int(std::ceil(lines * QFontMetricsF(font).lineSpacing()));
}

QSize PostRefBubble::sizeHint() const
{
    switch (_shown) {
    case Shown::loading:
        return {40, 40};
    case Shown::unavailable: {
        const QFontMetrics metrics(postRefFont(this, 13));
        return {metrics.horizontalAdvance(appStrings().postUnavailable()) + 4, 24};
    }
    case Shown::nested:
        return _nested ? _nested->sizeHint() : QSize(cardWidth, 40);
    case Shown::vertical:
        return _vertical ? _vertical->sizeHint() : QSize(192, 340);
    case Shown::card:
        break;
    }
    return {cardWidth, heightForWidth(cardWidth)};
}

int PostRefBubble::heightForWidth(int width) const
{
    switch (_shown) {
    case Shown::loading:
        return 40;
    case Shown::unavailable:
        return 24;
    case Shown::nested:
        return _nested ? _nested->heightForWidth(width) : 40;
    case Shown::vertical:
        return _vertical ? _vertical->heightForWidth(width) : 340;
    case Shown::card:
        break;
    }
    // The card's height adds up the same steps that place() and paintEvent() walk down. A
    // 240-pixel-wide card with a 4:3 picture has 12 plus the avatar plus 8, then 180 plus 8 for
    // the picture, then the text plus 8, and 4 at the bottom. Changing one gap here means changing
    // it there too.
    const int w = std::min(width, int(cardWidth));
    int h = 12 + ReferenceCredit::avatarSize + 8;
    if (_picture)
        h += pictureHeight(w) + 8;
    if (!_text.isEmpty())
        h += textHeight(w) + 8;
    return h + 4;
}

void PostRefBubble::place()
{
    const int w = std::min(width(), int(cardWidth));
    if (_nested)
        _nested->setGeometry(0, 0, width(), _nested->heightForWidth(width()));
    if (_vertical) {
        const int vw = std::min(width(), _vertical->previewWidth());
        _vertical->setGeometry(0, 0, vw, _vertical->heightForWidth(vw));
        // setGeometry() sends no resize event when the size is unchanged, and delays it while the
        // widget is hidden, so the preview is laid out explicitly.
        _vertical->place();
    }
    int y = 12;
    if (_credit) {
        _credit->setGeometry(12, y, std::max(0, w - 24), ReferenceCredit::avatarSize);
        y += ReferenceCredit::avatarSize + 8;
    }
    if (_picture)
        _picture->setGeometry(0, y, w, pictureHeight(w));
}

void PostRefBubble::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    if (_shown == Shown::loading) {
        // A small still ring: the bubble may be drawn into a row that
        // repaints only when something changes.
        painter.setPen(QPen(skin.subtext, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, with negative spans running clockwise. This
        // one starts at the top and covers three quarters, leaving the upper left open.
        painter.drawArc(QRectF(10, 10, 20, 20), 90 * 16, -270 * 16);
        return;
    }
    if (_shown == Shown::unavailable) {
        painter.setPen(skin.subtext);
        painter.setFont(postRefFont(this, 13));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, appStrings().postUnavailable());
        return;
    }
    if (_shown != Shown::card)
        return;
    const int w = std::min(width(), int(cardWidth));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, w, heightForWidth(w)), radius, radius);
    painter.fillPath(shape, skin.panel);
    if (!_text.isEmpty()) {
        // The text starts below the credit and, if there is one, the picture with its gap, the
        // same offsets that place() uses for the child pieces.
        const int top = 12 + ReferenceCredit::avatarSize + 8 + (_picture ? pictureHeight(w) + 8 : 0);
        painter.setPen(skin.text);
        const QFont font = postRefFont(this, 14);
        postRefDrawLines(painter, postRefLines(_text, font, w - 24, 3), font, QPointF(12, top), w - 24);
    }
}

void PostRefBubble::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

}  // namespace kestu
