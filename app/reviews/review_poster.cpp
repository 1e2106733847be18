/*
 * Paints a review's poster at two by three, choosing in the constructor between a cached image and
 * a drawn face. A null _image afterwards means the face, and paintEvent decides by that alone.
 */
#include "app/reviews/review_poster.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "app/media_views/cached_image.h"
#include "app/music/album_art.h"
#include "app/reviews/review_kinds.h"
#include "app/theme/theme.h"

namespace kestu {

ReviewPoster::ReviewPoster(const WorkReview& review, double radius, double iconSize, QWidget* parent)
    : QWidget(parent)
    , _review(review)
    , _radius(radius)
    , _iconSize(iconSize)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Needed for layouts to use heightForWidth, which makes a width of 76 into a height of 114.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (review.has_poster() && review.poster().id() != 0) {
        CachedImageParams params;
        params.id = review.poster().id();
        params.size = review.poster().size();
        params.category = MediaCategory::image;
        // The thumbnail is asked for only when the poster says it has one.
        params.thumb = review.poster().has_thumbnail();
        // Cover fills the whole box and crops what does not fit its shape.
        params.fit = ImageFit::cover;
        _image = new CachedImage(params, this);
        connect(_image, &CachedImage::changed, this, qOverload<>(&QWidget::update));
    }
    followSkin(this);
}

// Uses only its arguments, so other views can call it without a widget. It sets no clip; rounded
// corners are up to the caller.
void ReviewPoster::paintGradient(QPainter& painter, const QRectF& box, const WorkReview& review, double iconSize)
{
    const auto colors = sleeveColors(QString::fromStdString(review.title()));
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, colors[0]);
    gradient.setColorAt(1, colors[1]);
    painter.fillRect(box, gradient);
    QColor icon = Qt::white;
    icon.setAlphaF(0.8);
    paintIcon(painter, reviewKindIcon(QString::fromStdString(review.kind())), box, iconSize, icon);
}

void ReviewPoster::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath clip;
    clip.addRoundedRect(box, _radius, _radius);
    // Set before either branch, so picture and gradient get the same corners.
    painter.setClipPath(clip);
    if (_image) {
        _image->setScreen(width(), devicePixelRatioF());
        _image->paint(painter, box, skinOf(this));
        return;
    }
    paintGradient(painter, box, _review, _iconSize);
}

}  // namespace kestu
