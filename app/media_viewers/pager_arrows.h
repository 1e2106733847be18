// The previous and next arrows laid over a horizontal pager for mouse users,
// and the small round button they are made of (the gallery's mute switch is
// one too). The arrows show from two pages on, the left one after the first
// page and the right one before the last; unless always shown they fade in
// while the pointer is over the pager and take no input while faded out.
// Right to left, the way back is on the right.
#pragma once

#include <functional>
#include <vector>

#include <QtWidgets/QWidget>

#include "app/widgets/icons.h"
#include "kestu.pb.h"

class QMouseEvent;
class QVariantAnimation;
class QWheelEvent;

namespace kestu {

class CachedImage;

// A sideways turn of the wheel over a pager: +1 on, -1 back, 0 when upright.
int pagerWheelStep(const QWheelEvent& event);

// A pager of pictures: a sideways wheel turn moves it a page from `page`
// through `setPage`; an upright one goes on to what holds the pager.
void pagerWheel(QWheelEvent* event, int page, const std::function<void(int)>& setPage);

// A left click let go over a pager of pictures: the shown picture takes it
// first (a failed load tries again), otherwise the gallery opens on `page`.
void pagerTap(QWidget* pager, const QMouseEvent& event, const std::vector<CachedImage*>& images,
              const std::vector<Attachment>& media, int page);

// A button over media: a white icon, on a translucent black disc when round.
class MediaOverlayButton final : public QWidget {
public:
    MediaOverlayButton(QWidget* parent, Icon icon, bool round, std::function<void()> onTap, double glyph = 24);
    void setIcon(Icon icon);
    Icon icon() const { return _icon; }
    // The share of the button drawn (0..1), for a fade.
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Icon _icon;
    bool _round;
    std::function<void()> _onTap;
    double _glyph;
    double _opacity = 1;
};

class PagerArrows : public QWidget {
    Q_OBJECT
public:
    using Go = std::function<void(int)>;
    static constexpr int kArrowSize = 36;
    static constexpr int kFadeMs = 150;

    // `child` becomes this frame's and fills it.
    PagerArrows(QWidget* child, int index, int count, Go go, bool alwaysShown, QWidget* parent = nullptr);

    // The owner's page turned, or its run changed.
    void setPage(int index, int count);
    int index() const { return _index; }
    int count() const { return _count; }
    QWidget* child() const { return _child; }
    MediaOverlayButton* leftArrow() const { return _left; }
    MediaOverlayButton* rightArrow() const { return _right; }
    bool hovered() const { return _hovered; }
    // How far the arrows are faded in, 0..1.
    double shown() const { return _shown; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);
    void refresh();
    void place();

    QWidget* _child;
    int _index;
    int _count;
    Go _go;
    bool _alwaysShown;
    bool _hovered = false;
    double _shown;
    MediaOverlayButton* _left;
    MediaOverlayButton* _right;
    QVariantAnimation* _fade;
};

}  // namespace kestu
