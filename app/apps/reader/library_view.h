// The reader's home: the signed-in user's shelf, the most recent book lowest,
// next to the button below. Opening it shows the shelf as stored here, then
// synchronises with the document store so books from other devices appear.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QtWidgets/QWidget>

#include "app/apps/reader/book.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

class GlossyButton;
class Spinner;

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

    QCoro::Task<void> reload();
    QCoro::Task<void> open(Book book);
    QCoro::Task<void> remove(QString id);

Q_SIGNALS:
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> startUp();
    void rebuild();

    std::function<void(Book)> _open;
    std::vector<Book> _books;
    bool _loading = true;
    bool _synced = false;
    std::optional<QString> _opening;

    Spinner* _spinner = nullptr;
    QWidget* _header = nullptr;
    QLabel* _title = nullptr;
    QLabel* _empty = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listColumn = nullptr;
    std::vector<QWidget*> _rows;
};

// The subtitle of a shelf row: format, progress and where the file is.
QString bookRowSubtitle(const Book& book);

}  // namespace kestu
