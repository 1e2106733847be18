// The reader's home: the signed-in user's shelf, the most recent book lowest,
// next to the button below. Opening it shows the shelf as stored here, then
// synchronises with the document store so books from other devices appear.
// A file added from the device is copied into the books folder and uploaded
// to the store, unless it is too big for the store and the user keeps it here.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include <QtWidgets/QWidget>

#include "app/apps/reader/book.h"
#include "app/core/async.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

class GlossyButton;
class Pressable;
class Spinner;

// Opens the review editor for a book of that title over `context`; boot
// plugs it in (the reviews sit above the reader). Unset, a row shows no
// review button.
std::function<void(QWidget* context, QString title)>& readerReviewWriter();

// The keep-here question for a file of `size` bytes over the window of
// `context`: yes, no (Cancel) or none (dismissed).
QCoro::Task<std::optional<bool>> askKeepHere(QWidget* context, qint64 size);

class LibraryView : public QWidget {
    Q_OBJECT
public:
    explicit LibraryView(std::function<void(Book)> open, QWidget* parent = nullptr);

    const std::vector<Book>& books() const { return _books; }
    bool isLoading() const { return _loading; }
    const std::optional<QString>& opening() const { return _opening; }
    // The first synchronisation with the store is over.
    bool isSynced() const { return _synced; }
    // The rows in shelf order (newest first).
    const std::vector<QWidget*>& rows() const { return _rows; }

    // A device file being uploaded to the store.
    bool isUploading() const { return _uploading; }
    GlossyButton* openFileButton() const { return _openFile; }

    // Shows the spinner of a first load, or the uploading line, as they look
    // while the shelf loads or a file goes up (for pictures of those states).
    void showBusy(bool loading, bool uploading);

    QCoro::Task<void> reload();
    QCoro::Task<void> open(Book book);
    QCoro::Task<void> remove(QString id);
    // Asks the desktop for a file and puts it on the shelf.
    QCoro::Task<void> addFromDevice();
    // Puts a work picked in the online library on the shelf as a text.
    QCoro::Task<void> _addFromOstrel();
    // A work of the online library is being added.
    bool isBusy() const { return _busy; }
    // The online library's button in the header; none when no library is set.
    Pressable* ostrelButton() const { return _ostrel; }

Q_SIGNALS:
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> startUp();
    void rebuild();
    void placeSpinner();
    QCoro::Task<void> addFile(QString source);
    void placeOstrelButton();

    std::function<void(Book)> _open;
    std::vector<Book> _books;
    bool _loading = true;
    bool _synced = false;
    std::optional<QString> _opening;
    bool _uploading = false;
    bool _adding = false;
    bool _busy = false;
    // Done once the first load and synchronisation are over.
    Completer<bool> _initialSync;

    Spinner* _spinner = nullptr;
    QWidget* _header = nullptr;
    QLabel* _title = nullptr;
    QLabel* _empty = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listColumn = nullptr;
    std::vector<QWidget*> _rows;
    QWidget* _uploadLine = nullptr;
    GlossyButton* _openFile = nullptr;
    Pressable* _ostrel = nullptr;
};

// The subtitle of a shelf row: format, progress and where the file is.
QString bookRowSubtitle(const Book& book);

}  // namespace kestu
