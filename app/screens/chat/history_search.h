// The in-chat search laid over the open chat: a search field, the chat's
// media tabs while the field is empty, and the messages the server finds,
// newest first, page by page, with the query's words in bold. A tap on a
// hit (or on a media item) closes the search and jumps to the message.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/clock.h"
#include "kestu_message.pb.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedLayout;

namespace kestu {

class AppShell;
class HistoryHitList;
class HistoryMedia;
class OpenChat;
class Spinner;
class TextButton;

inline constexpr std::int64_t kHistorySearchDebounceMs = 200;
inline constexpr std::int64_t kHistorySearchFollowMs = 60;
inline constexpr int kHistorySearchNearEnd = 240;

// How both views ask the server for a page; the program's session unless a
// scene draws without one.
using HistoryPageSearch = std::function<QCoro::Task<SearchHistoryResponse>(SearchHistoryRequest)>;
HistoryPageSearch sessionHistorySearch();
// One page through `search`; none when it failed, which is logged under
// `what`.
QCoro::Task<std::optional<SearchHistoryResponse>> askHistoryPage(HistoryPageSearch search,
                                                                 SearchHistoryRequest request, QString what);

// --- the hit's text ---------------------------------------------------------

// A piece of a hit's text: [start, start + length) in UTF-16 units of the
// text the pieces were made for.
struct HistoryTextSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    bool bold = false;
    friend bool operator==(const HistoryTextSpan&, const HistoryTextSpan&) = default;
};

// The message text on one line: every line break becomes a blank (same
// length, so pieces stay in place).
QString historyHitText(const std::string& text);
// The query's words: split at every run of characters that are neither
// letters nor digits.
QStringList historySearchWords(const QString& query);
// The pieces of `text` with every match of a word in bold. Matches are
// found in the text itself, ignoring case only, so a piece never leaves the
// text nor cuts a character in two; of matches that overlap only the first
// (the longer at the same start) is bold.
std::vector<HistoryTextSpan> historySearchSpans(const QString& text, const QStringList& words);
// The hit's local date, day.MM.year ("5.03.2027").
QString historyHitDate(std::int64_t sentAt);

// --- the panel --------------------------------------------------------------

class HistorySearchPanel : public QWidget {
    Q_OBJECT
public:
    // What the content shows.
    enum class Body { media, hits, retry, spinner, nothing, prompt };
    enum class Footer { none, spinner, more, retry };

    HistorySearchPanel(std::uint64_t chatId, std::function<void()> onClose, QWidget* parent = nullptr,
                       HistoryPageSearch search = sessionHistorySearch());
    ~HistorySearchPanel() override;

    std::uint64_t chatId() const { return _chatId; }
    QLineEdit* field() const { return _field; }
    HistoryMedia* media() const { return _media; }
    HistoryHitList* list() const { return _list; }
    QScrollArea* scroll() const { return _scroll; }

    const std::vector<ChatMessage>& hits() const { return _hits; }
    bool loading() const { return _loading; }
    bool searched() const { return _searched; }
    bool hasMore() const { return _hasMore; }
    bool failed() const { return _failed; }
    std::uint64_t cursor() const { return _cursor; }
    Body body() const;
    Footer footer() const;

    // The next page, when none is on its way and more may exist.
    void run();
    // Closes the panel, then asks the chat to jump to the message.
    void open(const ChatMessage& message);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onChanged();
    QCoro::Task<void> runPage();
    void nearEnd();
    void redraw();

    std::uint64_t _chatId;
    std::function<void()> _onClose;
    HistoryPageSearch _search;
    std::vector<ChatMessage> _hits;
    bool _loading = false;
    bool _searched = false;
    std::uint64_t _cursor = 0;
    int _generation = 0;
    bool _hasMore = false;
    bool _failed = false;
    bool _focused = false;
    Timer _timer;

    QLineEdit* _field = nullptr;
    QStackedLayout* _content = nullptr;
    HistoryMedia* _media = nullptr;
    QWidget* _hitsPage = nullptr;
    QStackedLayout* _hitsStates = nullptr;
    QScrollArea* _scroll = nullptr;
    HistoryHitList* _list = nullptr;
    QWidget* _spinnerPage = nullptr;
    QWidget* _retryPage = nullptr;
    QWidget* _textPage = nullptr;
    QLabel* _text = nullptr;
};

// The hits as painted rows (highlighted text on two lines, the date under
// it), then the footer: a spinner while a page loads, else More or Retry.
class HistoryHitList : public QWidget {
    Q_OBJECT
public:
    explicit HistoryHitList(QWidget* parent = nullptr);
    ~HistoryHitList() override;

    void setHits(const std::vector<ChatMessage>& hits, const QString& query, HistorySearchPanel::Footer footer,
                 std::function<void(int)> onTap, std::function<void()> onFooter);
    int rowCount() const { return int(_rows.size()); }
    // The row's pieces, as painted.
    const std::vector<HistoryTextSpan>& spansOf(int row) const;
    const QString& textOf(int row) const;
    QRect rowRect(int row) const;
    QWidget* footerWidget() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Row;
    void layOut();

    std::vector<std::unique_ptr<Row>> _rows;
    HistorySearchPanel::Footer _footer = HistorySearchPanel::Footer::none;
    std::function<void(int)> _onTap;
    std::function<void()> _onFooter;
    Spinner* _spinner = nullptr;
    TextButton* _button = nullptr;
    int _height = 0;
    int _laidWidth = -1;
    QColor _boldColor;  // the skin's text colour the rows were laid out in
};

// The panel for the shell's open chat; closing it closes the chat's search.
QWidget* historySearchPanelFor(AppShell& shell, OpenChat& chat);

}  // namespace kestu
