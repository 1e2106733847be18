/*
 * Hosts either the library or one open book, and swaps between them as books are opened and
 * closed. _book decides which: openBookNow() and closeBook() change it and then call present(),
 * which replaces the current view and brings the swipe-back setting in line. _openedWithBook
 * decides what closing means, leaving the app or returning to the library. The app-wide back
 * handler and swipe-back flag are set for as long as the app lives and put back by its destructor.
 */
#include "app/apps/reader/reader_app.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/apps/app_host.h"
#include "app/apps/app_registry.h"
#include "app/apps/reader/library_view.h"
#include "app/apps/reader/pdf_reading_view.h"
#include "app/apps/reader/reader_settings.h"
#include "app/apps/reader/reading_view.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/widgets/buttons.h"

namespace kestu {

ReaderApp::ReaderApp(std::optional<Book> book, QWidget* parent)
    : QWidget(parent)
    , _book(std::move(book))
    , _openedWithBook(_book.has_value())
{
    // The loading coroutine has no co_await and QCoro tasks start at once, so the settings and the
    // remembered light are in place before present() builds a view.
    runLogged(loadReaderSettings(), QStringLiteral("reader: settings"));
    // A book opened from a chat goes back to the chat; one opened from the
    // library goes back to the library.
    appBackHandler().setValue([guard = QPointer<ReaderApp>(this)] {
        // False means nothing was closed here, as in the library or with a book the app was
        // launched with.
        if (!guard || !guard->_book || guard->_openedWithBook)
            return false;
        guard->closeBook();
        return true;
    });
    present();
}

ReaderApp::~ReaderApp()
{
    // A swipe-back update still queued by syncSwipeBack() dies with this object, so it can't undo
    // this reset.
    appSwipeBackEnabled().setValue(true);
    appBackHandler().setValue({});
}

void ReaderApp::openBookNow(Book book)
{
    // Whatever the app was launched with, closing this book now leads to the library.
    _openedWithBook = false;
    _book = std::move(book);
    present();
}

void ReaderApp::closeBook()
{
    // The book and its view stay in place here; only the exit is asked for.
    if (_openedWithBook) {
        requestExitApp();
        return;
    }
    _book.reset();
    present();
}

void ReaderApp::present()
{
    // The old view may be the one whose button asked for this.
    if (_shown) {
        _shown->hide();
        // Deleted from the event loop, since a callback of that view may still be on the stack.
        _shown->deleteLater();
    }
    if (!_book) {
        _shown = new LibraryView([this](Book book) { openBookNow(std::move(book)); }, this);
    } else if (_book->format == BookFormat::pdf) {
        _shown = new PdfReadingView(*_book, [this] { closeBook(); }, this);
    } else {
        _shown = new ReadingView(*_book, [this] { closeBook(); }, this);
    }
    _shown->setGeometry(rect());
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    _shown->QWidget::show();
    syncSwipeBack();
}

void ReaderApp::resizeEvent(QResizeEvent*)
{
    if (_shown)
        _shown->setGeometry(rect());
}

// Reads _book when the timer fires, so several present() calls in a row settle on the last state.
// Swipe-back is off while a book is open, where a sideways swipe turns the page in ReadingView.
void ReaderApp::syncSwipeBack()
{
    // After this frame, and only while the app is still there.
    QTimer::singleShot(0, this, [this] { appSwipeBackEnabled().setValue(!_book); });
}

QWidget* buildReaderApp(QWidget*, const QVariant& arg)
{
    // The type must be exactly Book; anything else, an empty argument included, opens the library.
    if (arg.metaType() == QMetaType::fromType<Book>())
        return new ReaderApp(arg.value<Book>());
    return new ReaderApp(std::nullopt);
}

void registerReaderApp() { registerAppBuilder(QStringLiteral("reader"), buildReaderApp); }

}  // namespace kestu
