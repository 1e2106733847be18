// One row of the lists where the user shows, hides and reorders items: the
// item's icon and name, an optional edit button, the eye that toggles it
// (disabled for an item that is always shown) and, when the row can move, a
// handle that starts the drag at once.
#pragma once

#include <functional>
#include <optional>

#include <QtCore/QRect>
#include <QtWidgets/QWidget>

#include "app/widgets/icons.h"

namespace kestu {

class VisibilityOrderRow : public QWidget {
    Q_OBJECT
public:
    using Handler = std::function<void()>;
    using DragStart = std::function<void(int index, const QPoint& globalPos)>;

    VisibilityOrderRow(const QString& label, Icon icon, Handler onEdit, std::optional<int> dragIndex, bool hidden,
                       Handler onVisibility, DragStart onDragStart, QWidget* parent = nullptr);

    bool hasEdit() const { return bool(_onEdit); }
    bool hasHandle() const { return _dragIndex.has_value(); }
    bool isHidden() const { return _hidden; }
    bool eyeEnabled() const { return bool(_onVisibility); }
    // The eye's tooltip: "Always shown", "Show" or "Hide".
    QString eyeTip() const;
    double contentOpacity() const { return _hidden ? 0.45 : 1.0; }
    QRect editRect() const;
    QRect eyeRect() const;
    QRect handleRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString _label;
    Icon _icon;
    Handler _onEdit;
    std::optional<int> _dragIndex;
    bool _hidden;
    Handler _onVisibility;
    DragStart _onDragStart;
};

}  // namespace kestu
