// One open book of any format but PDF, a page at a time: the book is parsed,
// cut into pages for the page area, and turned by taps on the outer thirds,
// a horizontal swipe or a wheel notch. The reading position (the start of
// the shown page) is saved on every page change and once more on close.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QtWidgets/QWidget>

#include "app/apps/reader/book.h"
#include "app/apps/reader/book_parser.h"
#include "app/apps/reader/pagination.h"
#include "app/core/clock.h"

namespace kestu {

class BookPageText;
class GlossyButton;
class PositionSaver;
class ReaderToolbar;
class Spinner;

class ReadingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRelayoutQuietMs = 250;
    static constexpr int kTurnMs = 220;
    static constexpr double kLeastFont = 12;
    static constexpr double kLargestFont = 28;

    ReadingView(Book book, std::function<void()> close, QWidget* parent = nullptr);
    ~ReadingView() override;

    // The book with the position read so far.
    const Book& book() const { return _book; }
    bool isLoading() const { return _loading; }
    bool isLayingOut() const { return _layingOut; }
    const std::optional<BookContent>& content() const { return _content; }
    const PageList& pages() const { return _pages; }
    int currentPage() const { return _page; }
    std::int64_t charOffset() const { return _charOffset; }
    double fontSize() const { return _fontSize; }
    int runs() const { return _generation; }
    // 0 without text or pages, else how far the laid-out pages reach.
    double layoutProgress() const;
    // "3 / 310", or "3 / … · 42%" while laying out.
    QString footerText() const;
    // What a reader sees on the page now.
    QString pageText() const;

    void setFont(double delta);
    ReaderToolbar* toolbar() const { return _toolbar; }
    QWidget* pageArea() const { return _area; }
    GlossyButton* backButton() const { return _backButton; }

Q_SIGNALS:
    void pageShown(int index);
    // A snapshot or the whole list of pages arrived.
    void pagesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> load();
    void build();
    void placeChildren();
    PageStyle style() const;
    QSizeF textArea() const;
    void paginateFor(QSizeF size);
    void startNow(QSizeF size);
    QCoro::Task<void> startPagination(int generation, QSizeF size, PageStyle style);
    void restoreIfReady();
    void showPage(int index);
    void onPageChanged(int index);
    void persist();
    void turn(int step);
    void stepTurn();
    void onSettingsChanged();

    Book _book;
    std::function<void()> _close;
    std::optional<BookContent> _content;
    // Raised when the view goes, so that its parse stops.
    std::shared_ptr<std::atomic<bool>> _stopParse = std::make_shared<std::atomic<bool>>(false);
    QString _text;
    bool _loading = true;
    double _fontSize = 17;
    PageList _pages;
    bool _layingOut = false;
    std::int64_t _charOffset = 0;
    int _generation = 0;
    std::unique_ptr<Pagination> _run;
    struct Recorded {
        QSizeF size;
        double fontSize;
        double ratio;
    };
    std::optional<Recorded> _recorded;
    std::optional<QSizeF> _pendingSize;
    Timer _pending;
    int _page = -1;
    bool _jumping = false;
    // A turn in flight: from page to page, started at.
    struct Turn {
        int from;
        int to;
        std::int64_t startMs;
    };
    std::optional<Turn> _turn;
    Timer _turnTick;
    std::unique_ptr<PositionSaver> _saver;
    // The press a gesture began with, and whether it moved the light.
    std::optional<QPointF> _pressAt;
    QPointF _lastAt;
    bool _dragging = false;
    bool _dimming = false;

    ReaderToolbar* _toolbar = nullptr;
    QWidget* _area = nullptr;
    BookPageText* _shown = nullptr;
    BookPageText* _incoming = nullptr;
    QWidget* _footer = nullptr;
    QWidget* _badge = nullptr;
    Spinner* _spinner = nullptr;
    QWidget* _error = nullptr;
    GlossyButton* _backButton = nullptr;
};

}  // namespace kestu
