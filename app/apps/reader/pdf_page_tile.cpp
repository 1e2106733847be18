#include "app/apps/reader/pdf_page_tile.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>

namespace kestu {

PdfPageTile::PdfPageTile(PdfDocument document, QString docKey, int page, double width,
                         QColor background, QWidget* parent)
    : QWidget(parent)
    , _document(std::move(document))
    , _docKey(std::move(docKey))
    , _page(page)
    , _width(width)
    , _background(background)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (auto exact = pdfPageCache().find(key())) {
        _image = *exact;
        return;
    }
    if (auto nearest = pdfNearestPage(_docKey, _page))
        _image = *nearest;
    _load();
}

void PdfPageTile::setConfig(int page, double width)
{
    const bool pageChanged = page != _page;
    if (!pageChanged && width == _width)
        return;
    _page = page;
    _width = width;
    if (auto exact = pdfPageCache().find(key())) {
        showImage(*exact);
    } else if (pageChanged) {
        // A page of its own or nothing: never another page's image.
        auto nearest = pdfNearestPage(_docKey, _page);
        showImage(nearest ? *nearest : QImage());
    }
    _load();
}

void PdfPageTile::setBackground(const QColor& background)
{
    if (background == _background)
        return;
    _background = background;
    update();
}

void PdfPageTile::showImage(const QImage& image)
{
    if (image.cacheKey() == _image.cacheKey() && !image.isNull())
        return;
    _image = image;
    update();
    emit imageChanged();
}

void PdfPageTile::_load()
{
    const QString wanted = key();
    if (auto exact = pdfPageCache().find(wanted)) {
        showImage(*exact);
        return;
    }
    QPointer<PdfPageTile> self(this);
    const PdfDocument document = _document;
    const int page = _page;
    const double width = _width;
    auto done = pdfQueued<std::optional<QImage>>(
        [document, page, width, wanted]() -> QCoro::Task<std::optional<QImage>> {
            // A prefetch may have rendered it meanwhile.
            if (auto cached = pdfPageCache().find(wanted))
                co_return cached;
            auto rendered = renderPdfPage(document, page, width);
            co_return co_await rendered;
        },
        [self, wanted] { return self && self->key() == wanted; });
    done.onDone([done, self, wanted] {
        try {
            const auto result = done.result();
            if (!result || !*result)
                return;
            pdfPageCache().remember(wanted, **result);
            if (self && self->key() == wanted)
                self->showImage(**result);
        } catch (...) {
            // A page that would not render keeps what the tile shows.
        }
    });
}

void PdfPageTile::paintPage(QPainter& painter, const QRectF& box) const
{
    painter.fillRect(box, _background);
    if (_image.isNull() || box.isEmpty())
        return;
    QSizeF fitted = QSizeF(_image.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.x() + (box.width() - fitted.width()) / 2,
                        box.y() + (box.height() - fitted.height()) / 2, fitted.width(), fitted.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, _image);
    painter.restore();
}

void PdfPageTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPage(painter, QRectF(rect()));
}

}  // namespace kestu
