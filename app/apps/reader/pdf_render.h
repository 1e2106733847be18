// PDF pages as images: one render thread that owns every open document, one
// queue through which every renderer job of every document passes in turn,
// and one small cache of rendered pages shared by all views.
//
// The renderer draws synchronously, so it lives on its own thread; the queue
// and its still-wanted checks stay on the UI thread and hand the thread one
// job at a time. A job that is no longer wanted when its turn comes costs
// nothing, so a fast scroll that queues many pages wastes no renders.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include <QtCore/QHash>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <QCoro/QCoroTask>

#include "app/apps/reader/pdf_renderer.h"
#include "app/core/async.h"

namespace kestu {

// The renderer over Qt PDF, from its module; where the module cannot be
// opened, a renderer whose every document fails with the reason.
std::unique_ptr<PdfRenderer> makeQtPdfRenderer();

// An open document. The handle belongs to the render thread's renderer.
struct PdfDocumentData {
    int handle = -1;
    int pageCount = 0;
    QString path;
};
using PdfDocument = std::shared_ptr<const PdfDocumentData>;

namespace detail {
// Runs `job` on the render thread; `done` then runs on the UI thread with the
// job's outcome.
void runOnPdfThread(std::function<void(PdfRenderer&)> job);
void postToUi(std::function<void()> fn);
}  // namespace detail

// Runs `fn` with the renderer on the render thread; the future completes on
// the UI thread with its value or its exception.
template <class T>
Future<T> onPdfThread(std::function<T(PdfRenderer&)> fn)
{
    Completer<T> completer;
    detail::runOnPdfThread([fn = std::move(fn), completer](PdfRenderer& renderer) {
        try {
            auto value = std::make_shared<T>(fn(renderer));
            detail::postToUi([completer, value] { completer.complete(std::move(*value)); });
        } catch (...) {
            auto error = std::current_exception();
            detail::postToUi([completer, error] { completer.fail(error); });
        }
    });
    return completer.future();
}

// Replaces the render thread's renderer (tests put a fake in); null puts the
// Qt PDF one back. Waits until the thread has switched.
void setPdfRenderer(std::unique_ptr<PdfRenderer> renderer);

// Opens a file on the render thread, outside the queue. Throws PdfError.
QCoro::Task<PdfDocument> openPdfDocument(QString path);
// A page's size in points (the first-page probe of the views).
QCoro::Task<QSizeF> pdfPageSize(PdfDocument document, int page);
// Releases the document on the render thread; errors are ignored.
QCoro::Task<bool> closePdfDocument(PdfDocument document);

// The pixel width a page laid out `layoutWidth` wide is rendered at: capped
// at 1600, or at 2048 while zoomed in (a render scale above 1.001).
double pdfRenderWidth(double layoutWidth, double devicePixelRatio, double renderScale);

// "<document key>/<page>@<width rounded, halves away from zero>".
QString pdfPageKey(const QString& docKey, int page, double width);

// One page rendered `width` pixels wide with its aspect kept; none for a page
// of no size or when the renderer gave no image. Not queued by itself.
QCoro::Task<std::optional<QImage>> renderPdfPage(PdfDocument document, int page, double width);

// The rendered pages of every document: ten images, the one remembered
// longest ago goes first. Looking an image up does not keep it.
class PdfPageCache {
public:
    static constexpr int kCapacity = 10;

    bool contains(const QString& key) const { return _cache.contains(key); }
    std::optional<QImage> find(const QString& key) const;
    void remember(const QString& key, QImage image);
    // The widest cached image of the page, the first of equal widths.
    std::optional<QImage> nearest(const QString& docKey, int page) const;
    // Oldest first.
    const QStringList& order() const { return _order; }

private:
    QHash<QString, QImage> _cache;
    QStringList _order;
};

PdfPageCache& pdfPageCache();
// Tests start each case from an empty cache.
void resetPdfPageCache();

std::optional<QImage> pdfNearestPage(const QString& docKey, int page);

// The one queue of renderer jobs. A job runs only after the one before it has
// completed; one whose predicate says no at its turn is skipped.
class PdfRenderQueue {
public:
    // `run` always completes normally; `skip` answers a job not wanted.
    void push(std::function<bool()> stillWanted, std::function<void()> skip,
              std::function<QCoro::Task<void>()> run);
    std::size_t waiting() const { return _jobs.size(); }
    bool busy() const { return _running; }

private:
    struct Job {
        std::function<bool()> stillWanted;
        std::function<void()> skip;
        std::function<QCoro::Task<void>()> run;
    };
    void pump();
    QCoro::Task<void> runJob(Job job);

    std::deque<Job> _jobs;
    bool _running = false;
    bool _pumping = false;
};

PdfRenderQueue& pdfRenderQueue();

// Runs `task` in its turn: its value, its error, or none when skipped.
template <class T>
Future<std::optional<T>> pdfQueued(std::function<QCoro::Task<T>()> task,
                                   std::function<bool()> stillWanted = {})
{
    Completer<std::optional<T>> result;
    pdfRenderQueue().push(
        std::move(stillWanted), [result] { result.complete(std::nullopt); },
        [task = std::move(task), result]() -> QCoro::Task<void> {
            try {
                auto running = task();
                T value = co_await running;
                result.complete(std::optional<T>(std::move(value)));
            } catch (...) {
                result.fail(std::current_exception());
            }
        });
    return result.future();
}

// Renders a page ahead of need when it is not cached yet; errors are dropped.
void pdfPrefetch(PdfDocument document, int page, const QString& docKey,
                 std::function<bool()> stillWanted, double width);

}  // namespace kestu
