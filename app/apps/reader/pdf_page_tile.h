// One PDF page on screen. It shows the exact rendered image from the cache at
// once, else the widest cached image of the same page while the exact one is
// rendered through the queue; the old image stays until the new one is there,
// so a page never flashes empty.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "app/apps/reader/pdf_render.h"

namespace kestu {

class PdfPageTile : public QWidget {
    Q_OBJECT
public:
    PdfPageTile(PdfDocument document, QString docKey, int page, double width, QColor background,
                QWidget* parent = nullptr);

    // A new configuration from the parent: a page or a render width.
    void setConfig(int page, double width);
    void setBackground(const QColor& background);

    int page() const { return _page; }
    double renderWidth() const { return _width; }
    QString key() const { return pdfPageKey(_docKey, _page, _width); }
    // The image shown now; null while none is known.
    const QImage& image() const { return _image; }

    // Draws the page into `box` as the widget itself does.
    void paintPage(QPainter& painter, const QRectF& box) const;

signals:
    void imageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showImage(const QImage& image);
    void _load();

    PdfDocument _document;
    QString _docKey;
    int _page;
    double _width;
    QColor _background;
    QImage _image;
};

}  // namespace kestu
