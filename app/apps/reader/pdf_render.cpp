/*
 * Keeps the PDF renderer on one dedicated thread and brings its results back to the UI thread. The
 * document functions wrap their work in a job that is posted to that thread, and the job's value
 * or error comes back as a queued call that completes a future. Rendered images can be kept in a
 * small cache keyed by document, page and rounded width, while the queue starts one job at a time
 * and asks at its turn whether it is still wanted. Cache and queue have no locks, so they must be
 * used from the UI thread alone. Thread, renderer and cache are made on first use.
 */
#include "app/apps/reader/pdf_render.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>

#include "platform/lazy_library.h"

namespace kestu {

namespace {

// Taller pages than this are drawn narrower, so one image stays a few dozen
// megabytes whatever the page's proportions.
constexpr int kMaxPixelHeight = 16384;

// The thread that owns the renderer. Started on first use and ended with the
// application's static objects; the renderer is destroyed on its own thread.
class PdfThread {
public:
    PdfThread()
    {
        _thread.setObjectName(QStringLiteral("pdf-render"));
        _thread.start();
        // Calls aimed at _context run on the thread it lives in, so this move is what sends the
        // posted jobs to the render thread.
        _context.moveToThread(&_thread);
    }

    ~PdfThread()
    {
        if (_thread.isRunning()) {
            // The order matters: the blocking call lets the jobs posted earlier run first and then
            // destroys the renderer. After quit() the event loop would no longer deliver it, and
            // this wait would not end.
            QMetaObject::invokeMethod(
                &_context, [this] { _renderer.reset(); }, Qt::BlockingQueuedConnection);
            _thread.quit();
            _thread.wait();
        }
    }

    void post(std::function<void(PdfRenderer&)> job)
    {
        QMetaObject::invokeMethod(
            &_context,
            [this, job = std::move(job)] {
                // Made by the first job unless replace() has already put one in, so loading the
                // module does not hold up the UI thread. _renderer is touched only on the render
                // thread and needs no lock.
                if (!_renderer)
                    _renderer = makeQtPdfRenderer();
                job(*_renderer);
            },
            Qt::QueuedConnection);
    }

    void replace(std::unique_ptr<PdfRenderer> renderer)
    {
        // Ownership crosses as a raw pointer and is taken up by reset(), which destroys the
        // previous renderer on the render thread too. Calling this from the render thread itself
        // would deadlock on the blocking connection.
        auto* handed = renderer.release();
        QMetaObject::invokeMethod(
            &_context, [this, handed] { _renderer.reset(handed); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread _thread;
    QObject _context;
    std::unique_ptr<PdfRenderer> _renderer;
};

// Kept apart from pdfThread() so that the exit routine can delete and clear the object without
// creating one.
PdfThread*& pdfThreadSlot()
{
    static PdfThread* thread = nullptr;
    return thread;
}

// Ends with the application, while Qt can still deliver to the thread.
PdfThread& pdfThread()
{
    PdfThread*& thread = pdfThreadSlot();
    if (!thread) {
        thread = new PdfThread;
        qAddPostRoutine([] {
            delete pdfThreadSlot();
            pdfThreadSlot() = nullptr;
        });
    }
    return *thread;
}

// A pointer lets resetPdfPageCache() drop the whole cache; a reference taken from pdfPageCache()
// before that is then dangling.
std::unique_ptr<PdfPageCache>& cacheSlot()
{
    static std::unique_ptr<PdfPageCache> cache;
    return cache;
}

}  // namespace

namespace {

// The renderer of a program whose PDF module is missing: every document
// fails to open with the reason, as a damaged file does.
class MissingPdfRenderer final : public PdfRenderer {
public:
    explicit MissingPdfRenderer(std::string reason)
        : _reason("the PDF module could not be loaded: " + std::move(reason))
    {
    }
    int open(const QString&) override { throw PdfError(_reason); }
    int pageCount(int) override { throw PdfError(_reason); }
    QSizeF pageSize(int, int) override { throw PdfError(_reason); }
    QImage render(int, int, QSize) override { throw PdfError(_reason); }
    void close(int) override {}

private:
    std::string _reason;
};

}  // namespace

std::unique_ptr<PdfRenderer> makeQtPdfRenderer()
{
    // Never destroyed: the render thread may still hold a renderer of it
    // while the program ends.
    static auto* library = new platform::LazyLibrary(platform::programModulePaths("libkestu_pdf.so"));
    std::string why;
    const auto make = platform::moduleEntry<MakePdfRendererEntry>(*library, kMakePdfRendererName, why);
    // A missing module still yields a renderer object, so the failure reaches the user as a
    // PdfError from open().
    if (!make)
        return std::make_unique<MissingPdfRenderer>(why);
    return std::unique_ptr<PdfRenderer>(make());
}

namespace detail {

void runOnPdfThread(std::function<void(PdfRenderer&)> job) { pdfThread().post(std::move(job)); }

void postToUi(std::function<void()> fn)
{
    // The application object lives in the UI thread, so fn runs from its event loop and not inside
    // this call.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

}  // namespace detail

void setPdfRenderer(std::unique_ptr<PdfRenderer> renderer)
{
    // Handles belong to the renderer that gave them out, so documents opened before the switch do
    // not carry over to the new one.
    pdfThread().replace(renderer ? std::move(renderer) : makeQtPdfRenderer());
}

QCoro::Task<PdfDocument> openPdfDocument(QString path)
{
    // Opening and counting share one job, so no other job can come between them. The data is
    // filled in before it becomes a const PdfDocument and does not change afterwards.
    auto opened = onPdfThread<PdfDocument>([path](PdfRenderer& renderer) {
        auto data = std::make_shared<PdfDocumentData>();
        data->handle = renderer.open(path);
        data->pageCount = renderer.pageCount(data->handle);
        data->path = path;
        return PdfDocument(std::move(data));
    });
    co_return co_await opened;
}

QCoro::Task<QSizeF> pdfPageSize(PdfDocument document, int page)
{
    const int handle = document->handle;
    auto size = onPdfThread<QSizeF>(
        [handle, page](PdfRenderer& renderer) { return renderer.pageSize(handle, page); });
    co_return co_await size;
}

QCoro::Task<bool> closePdfDocument(PdfDocument document)
{
    const int handle = document->handle;
    auto closed = onPdfThread<bool>([handle](PdfRenderer& renderer) {
        try {
            renderer.close(handle);
        } catch (...) {
        }
        // True says only that closing was attempted; a renderer that threw gives the same answer.
        return true;
    });
    co_return co_await closed;
}

double pdfRenderWidth(double layoutWidth, double devicePixelRatio, double renderScale)
{
    // A layout width of 800 at a pixel ratio of 2 gives 1600; with a render scale of 1.5 it would
    // be 2400 and is cut to 2048.
    const double cap = renderScale > 1.001 ? 2048.0 : 1600.0;
    const double width = layoutWidth * devicePixelRatio * renderScale;
    // Written as a negation so that NaN, which fails every comparison, also ends as 1.
    if (!(width >= 1.0))
        return 1.0;
    return std::min(width, cap);
}

QString pdfPageKey(const QString& docKey, int page, double width)
{
    // Widths that round to the same pixel share one entry: key "book", page 3 and width 799.6 give
    // "book/3@800".
    return docKey + QLatin1Char('/') + QString::number(page) + QLatin1Char('@')
        + QString::number(static_cast<qint64>(std::llround(width)));
}

QCoro::Task<std::optional<QImage>> renderPdfPage(PdfDocument document, int page, double width)
{
    const int handle = document->handle;
    auto rendered = onPdfThread<std::optional<QImage>>(
        [handle, page, width](PdfRenderer& renderer) -> std::optional<QImage> {
            const QSizeF size = renderer.pageSize(handle, page);
            // A size that cannot be compared counts as drawable; what comes
            // out of it is checked below.
            if (size.width() <= 0 || size.height() <= 0)
                return std::nullopt;
            double pixelWidth = width;
            // A page of 600 by 800 points at width 1200 becomes 1600 high. One of 100 by 2000 at
            // width 1600 would be 32000 high, so both sides shrink by 16384 / 32000 to about 819
            // by 16384.
            double pixelHeight = size.height() * (width / size.width());
            if (pixelHeight > kMaxPixelHeight) {
                pixelWidth *= kMaxPixelHeight / pixelHeight;
                pixelHeight = kMaxPixelHeight;
            }
            // Half a pixel is the least that rounds up to 1, so the renderer is not asked for an
            // empty side. The negations turn NaN away as well.
            if (!(pixelWidth >= 0.5) || !(pixelHeight >= 0.5))
                return std::nullopt;
            const QSize pixels(static_cast<int>(std::lround(pixelWidth)),
                               static_cast<int>(std::lround(pixelHeight)));
            QImage image = renderer.render(handle, page, pixels);
            if (image.isNull())
                return std::nullopt;
            return image;
        });
    co_return co_await rendered;
}

std::optional<QImage> PdfPageCache::find(const QString& key) const
{
    const auto found = _cache.constFind(key);
    if (found == _cache.constEnd())
        return std::nullopt;
    return *found;
}

void PdfPageCache::remember(const QString& key, QImage image)
{
    // A key remembered again moves to the end and stays in the order once; a second entry would
    // later evict the image while its newer entry still stood.
    if (_cache.contains(key))
        _order.removeOne(key);
    _cache.insert(key, std::move(image));
    _order.append(key);
    while (_order.size() > kCapacity)
        _cache.remove(_order.takeFirst());
}

std::optional<QImage> PdfPageCache::nearest(const QString& docKey, int page) const
{
    // The closing '@' keeps page 1 from matching the keys of page 12.
    const QString prefix = docKey + QLatin1Char('/') + QString::number(page) + QLatin1Char('@');
    const QString* best = nullptr;
    qint64 bestWidth = -1;
    for (const QString& key : _order) {
        if (!key.startsWith(prefix))
            continue;
        bool ok = false;
        // A key whose tail is not a number counts as width 0, so it wins only when no wider image
        // matches.
        qint64 width = QStringView(key).mid(prefix.size()).toLongLong(&ok);
        if (!ok)
            width = 0;
        if (width > bestWidth) {
            bestWidth = width;
            best = &key;
        }
    }
    if (!best)
        return std::nullopt;
    return _cache.value(*best);
}

PdfPageCache& pdfPageCache()
{
    auto& cache = cacheSlot();
    if (!cache)
        cache = std::make_unique<PdfPageCache>();
    return *cache;
}

void resetPdfPageCache() { cacheSlot().reset(); }

std::optional<QImage> pdfNearestPage(const QString& docKey, int page)
{
    return pdfPageCache().nearest(docKey, page);
}

void PdfRenderQueue::push(std::function<bool()> stillWanted, std::function<void()> skip,
                          std::function<QCoro::Task<void>()> run)
{
    // With the queue idle, pump() starts the job at once, so run or skip may be called before
    // push() returns.
    _jobs.push_back(Job{std::move(stillWanted), std::move(skip), std::move(run)});
    pump();
}

void PdfRenderQueue::pump()
{
    // A job that ends without waiting ends inside this loop: the loop goes on
    // instead of a nested one, so a run of skipped or cached jobs never
    // deepens the stack.
    if (_pumping)
        return;
    _pumping = true;
    while (!_running && !_jobs.empty()) {
        Job job = std::move(_jobs.front());
        _jobs.pop_front();
        // The predicate is asked at the job's turn, not when it was pushed; an empty one means the
        // job is wanted.
        if (job.stillWanted && !job.stillWanted()) {
            job.skip();
            continue;
        }
        // Set before the call, because a job that finishes without suspending has already cleared
        // it when runJob() returns. The returned task can be dropped: a QCoro task starts at once
        // and runs on without its handle.
        _running = true;
        runJob(std::move(job));
    }
    _pumping = false;
}

// The job is taken by value so that its callables live in the coroutine frame; a lambda coroutine
// reads its captures from the lambda object, which must outlast every suspension.
QCoro::Task<void> PdfRenderQueue::runJob(Job job)
{
    try {
        auto running = job.run();
        co_await running;
    } catch (...) {
        // The job reports its own failure to whoever queued it.
    }
    // Cleared first, or pump() would take the queue for busy. For a job that ended inside pump()'s
    // loop the call returns at once and that loop goes on; after a real wait it starts the next
    // job.
    _running = false;
    pump();
}

PdfRenderQueue& pdfRenderQueue()
{
    static PdfRenderQueue queue;
    return queue;
}

void pdfPrefetch(PdfDocument document, int page, const QString& docKey,
                 std::function<bool()> stillWanted, double width)
{
    const QString key = pdfPageKey(docKey, page, width);
    if (pdfPageCache().contains(key))
        return;
    auto done = pdfQueued<std::optional<QImage>>(
        [document, page, width, key]() -> QCoro::Task<std::optional<QImage>> {
            auto rendered = renderPdfPage(document, page, width);
            auto image = co_await rendered;
            // A page that gave no image is not remembered, so a later request tries it again.
            if (image)
                pdfPageCache().remember(key, *image);
            co_return image;
        },
        [key, stillWanted = std::move(stillWanted)] {
            // Checked a second time at the job's turn, since a job ahead of it may have rendered
            // the same key meanwhile.
            return !pdfPageCache().contains(key) && (!stillWanted || stillWanted());
        });
    // Errors of a prefetch are nobody's business.
    done.onDone([done] {
        try {
            (void)done.result();
        } catch (...) {
        }
    });
}

}  // namespace kestu
