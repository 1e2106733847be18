// The small poster of a reviewed work: the poster's thumbnail, or a gradient
// from the title's colours with the kind's icon, at 2:3 with rounded corners.
#pragma once

#include <QtWidgets/QWidget>

#include "kestu_review.pb.h"

namespace kestu {

class CachedImage;

class ReviewPoster : public QWidget {
    Q_OBJECT
public:
    ReviewPoster(const WorkReview& review, double radius, double iconSize, QWidget* parent = nullptr);

    // The poster's width for a height, and the other way round.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 3 / 2; }
    QSize sizeHint() const override { return QSize(76, 114); }
    bool showsPicture() const { return _image != nullptr; }

    // Paints a poster-less review's face (also for other painted views).
    static void paintGradient(QPainter& painter, const QRectF& box, const WorkReview& review, double iconSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkReview _review;
    double _radius;
    double _iconSize;
    CachedImage* _image = nullptr;
};

}  // namespace kestu
