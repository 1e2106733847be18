// What draws PDF pages, and the entry point of the module that draws them
// with Qt PDF (libkestu_pdf.so, pdf_renderer_qt.cpp). Qt PDF brings its own
// copy of a PDF engine and an image decoder with it; as a module it is
// mapped the first time a document is opened, not at every start.
#pragma once

#include <stdexcept>

#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QImage>

namespace kestu {

// A renderer failure: a file that would not open, a page it could not get.
class PdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What draws PDF pages. Every call runs on the render thread, one at a time,
// so an implementation needs no locking of its own. Pages are 1-based.
class PdfRenderer {
public:
    virtual ~PdfRenderer() = default;
    // Opens the file and returns the renderer's handle for it; throws PdfError.
    virtual int open(const QString& path) = 0;
    virtual int pageCount(int doc) = 0;
    // The page's size in points; throws PdfError for a page it cannot get.
    virtual QSizeF pageSize(int doc, int page) = 0;
    // The whole page on white at `pixels`; a null image when nothing came out.
    virtual QImage render(int doc, int page, QSize pixels) = 0;
    virtual void close(int doc) = 0;
};

// The module's one entry: a new renderer, the caller's to delete.
inline constexpr const char* kMakePdfRendererName = "kestu_make_pdf_renderer";
using MakePdfRendererEntry = PdfRenderer* (*)();

}  // namespace kestu
