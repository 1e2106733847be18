// The product's mark and badge, drawn from their vector assets.
#pragma once

#include <optional>

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QPainter;

namespace kestu {

// Paints the mark into `rect`; with a tint the mark is filled with it.
void paintVelkMark(QPainter& painter, const QRectF& rect, std::optional<QColor> tint = std::nullopt);

// The product mark, size by size.
class VelkMark : public QWidget {
    Q_OBJECT
public:
    explicit VelkMark(int size, std::optional<QColor> tint = std::nullopt, QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(_size, _size); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _size;
    std::optional<QColor> _tint;
};

// The product badge of the sign-in screens, 136 by 136.
class AuthLogo : public QWidget {
    Q_OBJECT
public:
    explicit AuthLogo(QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(136, 136); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestu
