/*
 * Turns a review message into widgets: reviewMedia picks the pictures, a compact body paints the
 * first of them while a full one pages through them under arrows, and the text label holds a cut
 * copy of the body that is worked out again on every resize. Opening goes out through the owner's
 * onOpen callback, while a full body's "Read more" expands the text in place. ReviewReferenceBody
 * loads its review asynchronously and builds a full body inside itself once the answer is there.
 * installReviewReferenceBodies puts these pieces into the shared hooks, which hold them only after
 * it has run.
 */
#include "app/reviews/review_post_body.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/feed/content_reference.h"
#include "app/feed/post_card.h"
#include "app/feed/profile_posts.h"
#include "app/feed/share_post.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/reviews/review_view.h"
#include "app/l10n/app_localizations.h"
#include "app/media_viewers/media_gallery.h"
#include "app/media_viewers/pager_arrows.h"
#include "app/media_views/cached_image.h"
#include "app/reviews/review_kinds.h"
#include "app/reviews/reviews_section.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/pressable.h"

namespace kestu {

namespace {

constexpr int reviewBodyCompactMedia = 190;
constexpr double reviewPagerMaxHeight = 480;

// Contain keeps the whole picture visible, so a picture of another shape than its box leaves bare
// margins.
CachedImageParams reviewBodyImage(const Attachment& attachment, bool whenVisible)
{
    CachedImageParams params;
    params.id = attachment.id();
    params.size = attachment.size();
    params.category = MediaCategory::image;
    params.fit = ImageFit::contain;
    params.whenVisible = whenVisible;
    return params;
}

// The header: title, chevron, stars and score; a tap opens the review.
class ReviewBodyHeader : public Pressable {
public:
    ReviewBodyHeader(const WorkReview& review, QWidget* parent)
        : Pressable(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* top = new QHBoxLayout;
        auto* title = new QLabel(QString::fromStdString(review.title()), this);
        title->setObjectName(QStringLiteral("reviewTitle"));
        // The title is free text; a label left to detect the format could render markup in it.
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        QFont font = title->font();
        font.setPixelSize(textPx(16));
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        followSkinStyle(title, [](const KestuSkin& skin) {
            return QStringLiteral("color: %1; background: transparent;").arg(skin.text.name());
        });
        // The stretch gives the title all the spare width, which keeps the chevron at the far edge
        // however short the title is.
        top->addWidget(title, 1);
        auto* chevron = new QLabel(this);
        chevron->setFont(iconFont(20));
        // One QChar is one UTF-16 unit, so this works for icon codes up to 0xFFFF.
        chevron->setText(QString(QChar(Icons::chevronRight.code)));
        followSkinStyle(chevron, [](const KestuSkin& skin) {
            return QStringLiteral("color: %1; background: transparent;").arg(skin.subtext.name());
        });
        top->addWidget(chevron);
        column->addLayout(top);
        auto* scoreRow = new QHBoxLayout;
        scoreRow->setSpacing(8);
        const int steps = reviewScoreSteps(review);
        // Without an onChanged callback editable() is false, so these stars only show the score.
        // Five stars hold 20 steps: 14 steps fill three and a half. The colour is green at any
        // score; reviewScoreColor has no part here.
        scoreRow->addWidget(new Stars(steps, 18, reviewGreen, this));
        auto* label = new QLabel(reviewScoreLabel(steps), this);
        label->setObjectName(QStringLiteral("reviewScore"));
        followSkinStyle(label, [](const KestuSkin& skin) {
            return QStringLiteral("color: %1; background: transparent;").arg(skin.text.name());
        });
        scoreRow->addWidget(label);
        scoreRow->addStretch(1);
        column->addLayout(scoreRow);
    }
};

// The first picture of a compact body, fitted inside a 190-high box.
class ReviewBodyPicture : public QWidget {
public:
    ReviewBodyPicture(const Attachment& attachment, std::function<void()> onOpen, QWidget* parent)
        : QWidget(parent)
        , _image(new CachedImage(reviewBodyImage(attachment, false), this))
        , _onOpen(std::move(onOpen))
    {
        setFixedHeight(reviewBodyCompactMedia);
        setObjectName(QStringLiteral("reviewFirstPicture"));
        // The picture reaches the screen only through paintEvent, so each change of the image has
        // to ask for a repaint.
        connect(_image, &CachedImage::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Width and pixel ratio are handed over before every paint, so the image follows a resize
        // or a move to a screen of another density.
        _image->setScreen(width(), devicePixelRatioF());
        _image->paint(painter, rect(), skinOf(this));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The order of the checks matters: the image's own tap() runs only for a left release
        // inside the box, and when it returns true the review stays closed. Dragging off the
        // picture before letting go does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !_image->tap() &&
            _onOpen)
            _onOpen();
    }

private:
    CachedImage* _image;
    std::function<void()> _onOpen;
};

}  // namespace

// With poster 7 and photos 5, 7, 9 the result is 7, 5, 9. A poster with id 0 counts as no poster,
// and then every photo is kept. Photos are compared with the poster only, not with each other.
std::vector<Attachment> reviewMedia(const WorkReview& review)
{
    std::vector<Attachment> out;
    const bool hasPoster = review.has_poster() && review.poster().id() != 0;
    if (hasPoster)
        out.push_back(review.poster());
    for (const Attachment& photo : review.photos())
        if (!hasPoster || photo.id() != review.poster().id())
            out.push_back(photo);
    return out;
}

// --- the pager ---

ReviewMediaPager::ReviewMediaPager(std::vector<Attachment> media, QWidget* parent)
    : QWidget(parent)
    , _media(std::move(media))
{
    setObjectName(QStringLiteral("reviewMediaPager"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth only when the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // One image is made per attachment in the same order, so a single page index serves both
    // _images and _media. The widget owns the images as their parent.
    for (const Attachment& attachment : _media) {
        auto* image = new CachedImage(reviewBodyImage(attachment, false), this);
        connect(image, &CachedImage::changed, this, qOverload<>(&QWidget::update));
        _images.push_back(image);
    }
}

// A width of 300 gives 420; a width of 400 would give 560 and is held at 480. The cap takes over
// from a width of 343.
int ReviewMediaPager::heightForWidth(int width) const
{
    if (width <= 0)
        return 0;
    return int(std::clamp(width * 1.4, 0.0, reviewPagerMaxHeight));
}

QSize ReviewMediaPager::sizeHint() const { return QSize(340, heightForWidth(340)); }

void ReviewMediaPager::setPage(int page)
{
    // With no pictures count() - 1 is -1; the inner max keeps the upper bound at 0, since
    // std::clamp needs ordered bounds.
    page = std::clamp(page, 0, std::max(0, count() - 1));
    // Staying on the same page emits nothing, so a listener that answers pageChanged by calling
    // setPage with that page does not start a loop.
    if (page == _page)
        return;
    _page = page;
    update();
    Q_EMIT pageChanged(_page);
}

void ReviewMediaPager::paintEvent(QPaintEvent*)
{
    // An empty pager has to stop here: below, the clamp would get a range of 0 to -1 and _images
    // would be indexed with nothing in it.
    if (width() <= 0 || _media.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath clip;
    clip.addRoundedRect(box, 12, 12);
    painter.setClipPath(clip);
    const KestuSkin& skin = skinOf(this);
    // Fills the margins that a contained picture leaves in the box.
    painter.fillRect(box, skin.inset);
    const int page = std::clamp(_page, 0, count() - 1);
    CachedImage* image = _images[std::size_t(page)];
    image->setScreen(width(), devicePixelRatioF());
    image->paint(painter, box, skin);
    if (count() > 1) {
        painter.setPen(Qt::NoPen);
        const std::vector<double> opacities = pagerDotOpacities(page, count());
        const double dot = 6;
        const double gap = 6;
        // Centres the row of dots: three pages take 3 * 6 + 2 * 6 = 30, so the first dot starts 15
        // left of the centre.
        double x = box.center().x() - (count() * dot + (count() - 1) * gap) / 2;
        const double y = box.bottom() - 10 - dot;
        for (const double opacity : opacities) {
            QColor color = Qt::white;
            color.setAlphaF(opacity);
            painter.setBrush(color);
            painter.drawEllipse(QRectF(x, y, dot, dot));
            x += dot + gap;
        }
    }
}

void ReviewMediaPager::mouseReleaseEvent(QMouseEvent* event) { pagerTap(this, *event, _images, _media, _page); }

void ReviewMediaPager::wheelEvent(QWheelEvent* event)
{
    // Page turns by wheel go through setPage, so they are clamped and announced like those from
    // the arrows.
    pagerWheel(event, _page, [this](int page) { setPage(page); });
}

// --- the body ---

ReviewPostBody::ReviewPostBody(const WorkReview& review, std::function<void()> onOpen, bool compact, QWidget* parent)
    : QWidget(parent)
    , _review(review)
    , _onOpen(std::move(onOpen))
    , _compact(compact)
{
    setObjectName(QStringLiteral("reviewPostBody"));
    const KestuSkin& skin = skinOf(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new ReviewBodyHeader(review, this);
    header->setObjectName(QStringLiteral("reviewHeader"));
    // An owner may pass an empty callback, and calling an empty std::function throws.
    header->setOnTap([this] {
        if (_onOpen)
            _onOpen();
    });
    column->addWidget(header);

    const std::vector<Attachment> media = reviewMedia(review);
    if (!media.empty()) {
        if (compact)
            _media = new ReviewBodyPicture(media.front(), _onOpen, this);
        else {
            // The arrows show while the pointer is over the pictures.
            auto* pager = new ReviewMediaPager(media);
            // The arrows turn the pager through setPage and learn the result from pageChanged, so
            // a page turned by wheel moves them too. Both start at page 0.
            auto* arrows = new PagerArrows(pager, 0, pager->count(), [pager](int page) { pager->setPage(page); },
                                           false, this);
            connect(pager, &ReviewMediaPager::pageChanged, arrows,
                    [arrows, pager](int page) { arrows->setPage(page, pager->count()); });
            // In a full body mediaView() therefore returns the arrows widget, not the pager.
            _media = arrows;
        }
        column->addWidget(_media);
    }

    const QString body = QString::fromStdString(review.body());
    // A body of nothing but whitespace gets neither label nor link. The two are created together,
    // so a test of _text also covers _more.
    if (!body.trimmed().isEmpty()) {
        _text = new QLabel(body, this);
        _text->setObjectName(QStringLiteral("reviewText"));
        _text->setTextFormat(Qt::PlainText);
        _text->setWordWrap(true);
        QFont font = _text->font();
        font.setPixelSize(textPx(15));
        _text->setFont(font);
        followSkinStyle(_text, [](const KestuSkin& skin) {
            return QStringLiteral("color: %1; background: transparent;").arg(skin.text.name());
        });
        column->addWidget(_text);
        auto* more = new LabelButton(appStrings().commonReadMore(), 14, QFont::DemiBold, QSize(0, 26), 0, this);
        more->setObjectName(QStringLiteral("reviewReadMore"));
        more->setColor(skin.accent);
        more->setOnTap([this] { readMore(); });
        _more = more;
        column->addWidget(_more, 0, Qt::AlignLeft);
        // Whether the text needs cutting depends on the width, so the link stays hidden until
        // clampText decides.
        _more->hide();
    }
}

void ReviewPostBody::readMore()
{
    if (_compact) {
        if (_onOpen)
            _onOpen();
        return;
    }
    _expanded = true;
    // Expanding causes no resize by itself, so the label has to be refreshed here.
    clampText();
}

void ReviewPostBody::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The cut depends on the width and not on the height, so a height change caused by the new
    // text gives the same cut again and the layout settles.
    clampText();
}

void ReviewPostBody::clampText()
{
    if (!_text)
        return;
    // Starts from the stored review, because the label may already hold a cut copy that could not
    // grow back when the widget widens.
    const QString full = QString::fromStdString(_review.body());
    const int maxLines = _compact ? 3 : 5;
    const int width = std::max(1, this->width());
    if (_expanded) {
        _text->setText(full);
        _more->hide();
        return;
    }
    // Lay the text out at the label's width and keep the first lines.
    QTextLayout layout(full, _text->font());
    QTextOption option;
    // Lets a word longer than the line break inside itself instead of running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    int cut = int(full.size());
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (++lines > maxLines) {
            // The first line over the limit marks the cut. In a compact body whose fourth line
            // starts at character 120, characters 0 to 119 stay. If the text ends sooner, cut
            // keeps the full size and nothing is clamped.
            cut = line.textStart();
            break;
        }
    }
    layout.endLayout();
    const bool clamped = cut < full.size();
    _text->setText(clamped ? full.left(cut).trimmed() + QStringLiteral("…") : full);
    _more->setVisible(clamped);
}

// --- a shared review in a post ---

ReviewReferenceBody::ReviewReferenceBody(std::uint64_t reviewId, QWidget* parent)
    : QWidget(parent)
    , _reviewId(reviewId)
{
    setObjectName(QStringLiteral("reviewReferenceBody"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The widget and id are passed as arguments, not captured: a coroutine keeps its parameters in
    // its own frame, while captures would go with the temporary lambda at the first suspension.
    runLogged(
        [](QPointer<ReviewReferenceBody> self, std::uint64_t id) -> QCoro::Task<void> {
            std::optional<WorkReview> review;
            try {
                auto asking = api::workReview(session().api(), id);
                review = co_await asking;
            } catch (...) {
            }
            // The widget may have been destroyed during the wait. A failed load also ends here,
            // leaving the widget empty and loaded() unsent.
            if (!self || !review)
                co_return;
            const WorkReview shown = *review;
            QPointer<ReviewReferenceBody> target = self;
            self->_body = new ReviewPostBody(
                shown,
                [target, shown] {
                    if (!target)
                        return;
                    runLogged(
                        [](QPointer<ReviewReferenceBody> from, WorkReview opened) -> QCoro::Task<void> {
                            auto showing = showReview(from, opened);
                            co_await showing;
                        }(target, shown),
                        QStringLiteral("shared review"));
                },
                false, self);
            self->layout()->addWidget(self->_body);
            // Sent after the body is in the layout, so a listener can already use body().
            emit self->loaded();
        }(this, reviewId),
        QStringLiteral("shared review body"));
}

void installReviewReferenceBodies()
{
    static bool installed = false;
    // A second run would wrap the reference hook around itself and list the reviews section twice.
    if (installed)
        return;
    installed = true;
    // Taken before the hook is replaced; other kinds, and a review with id 0, go on to it.
    auto before = postCardHooks().referenceBody;
    postCardHooks().referenceBody = [before](const ContentReference& reference, QWidget* parent) -> QWidget* {
        if (reference.kind() == "review" && reference.id() != 0)
            return new ReviewReferenceBody(reference.id(), parent);
        return before ? before(reference, parent) : nullptr;
    };

    // Reference cards in chats and stories open and show reviews here.
    contentReferenceHooks().showReview = [](QWidget* context, WorkReview review) -> QCoro::Task<void> {
        auto showing = showReview(context, std::move(review));
        co_await showing;
    };
    contentReferenceHooks().reviewBody = [](const WorkReview& review, bool compact, std::function<void()> onOpen,
                                            QWidget* parent) -> QWidget* {
        return new ReviewPostBody(review, std::move(onOpen), compact, parent);
    };
    // The review view shares and publishes through the content share sheet.
    reviewViewHooks().share = [](QWidget* context, const ContentReference& reference) {
        runLogged(showContentShare(context, reference), QStringLiteral("reviews: share"));
    };
    // The reference comes by value so that the coroutine owns it while publishing is suspended.
    reviewViewHooks().publish = [](QWidget* context, ContentReference reference) -> QCoro::Task<void> {
        auto publishing = publishContentReference(context, std::move(reference));
        co_await publishing;
    };
    // A person's page lists their reviews after their posts.
    profilePageSections().push_back([](ApiService&, std::uint64_t userId, bool own, QWidget* parent) -> QWidget* {
        return new ReviewsSection(userId, own, parent);
    });
}

}  // namespace kestu
