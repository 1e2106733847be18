// A page's user-written text (a description) as linked text: links and
// mentions tappable, painted in the skin's colours, wrapped to the width.
#pragma once

#include <memory>

#include <QtWidgets/QWidget>

namespace kestu {

class LinkedText;

class EntityLinkedText : public QWidget {
public:
    EntityLinkedText(QString text, double pixelSize, double lineHeight, Qt::Alignment align,
                     QWidget* parent = nullptr);
    ~EntityLinkedText() override;

    QString text() const { return _text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The text in the skin's colours of now (made again when they change).
    LinkedText& laidOut() const;

    QString _text;
    double _pixelSize;
    double _lineHeight;
    Qt::Alignment _align;
    mutable std::unique_ptr<LinkedText> _linked;
    mutable QRgb _inkOf = 0;
};

}  // namespace kestu
