// The module that draws PDF pages with Qt PDF (pdf_renderer.h): every open
// document of the render thread, by its handle.
#include <algorithm>
#include <map>
#include <memory>

#include <QtGui/QPainter>
#include <QtPdf/QPdfDocument>

#include "app/apps/reader/pdf_renderer.h"

namespace kestu {

namespace {

// The default branch covers the codes not listed, so a failed load has a text whatever its cause.
QString pdfLoadError(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::FileNotFound:
        return QStringLiteral("file not found");
    case QPdfDocument::Error::InvalidFileFormat:
        return QStringLiteral("not a PDF file or a damaged one");
    case QPdfDocument::Error::IncorrectPassword:
        return QStringLiteral("the document is protected by a password");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("unsupported security scheme");
    case QPdfDocument::Error::DataNotYetAvailable:
        return QStringLiteral("the file is incomplete");
    default:
        return QStringLiteral("unknown error");
    }
}

// Holds the open documents by handle. Handles count up from 1 and are not reused, so a call with
// the handle of a closed document ends in the error of get() instead of reaching another document.
class QtPdfRenderer final : public PdfRenderer {
public:
    int open(const QString& path) override
    {
        auto document = std::make_unique<QPdfDocument>();
        const auto error = document->load(path);
        if (error != QPdfDocument::Error::None) {
            throw PdfError(pdfLoadError(error).toStdString());
        }
        // Numbered only after a successful load: a failed one throws above, and the unique_ptr
        // frees the document.
        const int handle = ++_lastHandle;
        _documents.emplace(handle, std::move(document));
        return handle;
    }

    int pageCount(int doc) override { return std::max(0, get(doc).pageCount()); }

    QSizeF pageSize(int doc, int page) override
    {
        QPdfDocument& document = get(doc);
        // Callers count pages from 1 and Qt PDF from 0, so of five pages 1 to 5 pass and become 0
        // to 4.
        if (page < 1 || page > document.pageCount())
            throw PdfError("no such page");
        return document.pagePointSize(page - 1);
    }

    QImage render(int doc, int page, QSize pixels) override
    {
        QPdfDocument& document = get(doc);
        if (page < 1 || page > document.pageCount())
            throw PdfError("no such page");
        QImage image = document.render(page - 1, pixels);
        if (image.isNull())
            return image;
        // Qt PDF leaves what the page does not paint transparent.
        if (image.hasAlphaChannel()) {
            // RGB32 carries no alpha; filling it white first makes the unpainted parts come out as
            // paper.
            QImage white(image.size(), QImage::Format_RGB32);
            white.fill(Qt::white);
            QPainter painter(&white);
            painter.drawImage(0, 0, image);
            // Painting must have ended before the image is handed out.
            painter.end();
            return white;
        }
        return image;
    }

    // An unknown handle erases nothing, so closing twice raises no error.
    void close(int doc) override { _documents.erase(doc); }

private:
    // The reference holds until close() erases the entry.
    QPdfDocument& get(int doc)
    {
        const auto found = _documents.find(doc);
        if (found == _documents.end())
            throw PdfError("the document is closed");
        return *found->second;
    }

    int _lastHandle = 0;
    std::map<int, std::unique_ptr<QPdfDocument>> _documents;
};

}  // namespace

}  // namespace kestu

// C linkage keeps the name unmangled and default visibility keeps it exported, so the lookup by
// kMakePdfRendererName can find it; the two names must stay equal.
extern "C" __attribute__((visibility("default"))) kestu::PdfRenderer* kestu_make_pdf_renderer()
{
    return new kestu::QtPdfRenderer;
}
