// The "reader" app: the library, or one open book in the text reading view.
// Launched from the apps screen it shows the library; launched by the shell
// with a book it opens that book directly (the host makes a new app for
// another book, so each book's view starts afresh), and closing that book
// leaves the app for where it was opened.
#pragma once

#include <optional>

#include <QtWidgets/QWidget>

#include "app/apps/reader/book.h"

namespace kestu {

class ReaderApp : public QWidget {
    Q_OBJECT
public:
    explicit ReaderApp(std::optional<Book> book, QWidget* parent = nullptr);
    ~ReaderApp() override;

    const std::optional<Book>& openBook() const { return _book; }
    // The library or the book's view.
    QWidget* shown() const { return _shown; }

    void openBookNow(Book book);
    void closeBook();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void present();
    void syncSwipeBack();

    std::optional<Book> _book;
    // Launched with its book (from a chat): closing the book leaves the app.
    bool _openedWithBook = false;
    QWidget* _shown = nullptr;
};

// The catalogue entry's builder: a book argument opens that book.
QWidget* buildReaderApp(QWidget* context, const QVariant& arg);
// Plugs the reader into the catalogue.
void registerReaderApp();

}  // namespace kestu
