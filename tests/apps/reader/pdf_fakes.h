// A PDF renderer for tests: pages of given shapes (some of which may fail),
// drawn plain white; it counts what it opens, draws and closes. Its calls come on the render thread.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <QtGui/QImage>

#include "app/apps/reader/pdf_render.h"

namespace kestu::testing {

class ShapeRenderer final : public PdfRenderer {
public:
    struct Shared {
        std::mutex lock;
        std::vector<QSizeF> pages;
        // Pages whose size cannot be had.
        std::set<int> failing;
        std::vector<int> rendered;
        int opened = 0;
        int closed = 0;
    };
    explicit ShapeRenderer(std::shared_ptr<Shared> shared)
        : _shared(std::move(shared))
    {
    }
    int open(const QString& path) override
    {
        if (path.endsWith(QStringLiteral(".bad")))
            throw PdfError("not a PDF file or a damaged one");
        std::lock_guard guard(_shared->lock);
        return ++_shared->opened;
    }
    int pageCount(int) override
    {
        std::lock_guard guard(_shared->lock);
        return int(_shared->pages.size());
    }
    QSizeF pageSize(int, int page) override
    {
        std::lock_guard guard(_shared->lock);
        if (_shared->failing.count(page))
            throw PdfError("page is broken");
        if (page < 1 || page > int(_shared->pages.size()))
            throw PdfError("no such page");
        return _shared->pages[page - 1];
    }
    QImage render(int, int page, QSize pixels) override
    {
        std::lock_guard guard(_shared->lock);
        _shared->rendered.push_back(page);
        QImage image(pixels, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }
    void close(int) override
    {
        std::lock_guard guard(_shared->lock);
        ++_shared->closed;
    }

private:
    std::shared_ptr<Shared> _shared;
};

}  // namespace kestu::testing
