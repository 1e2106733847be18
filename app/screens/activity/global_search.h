// The global search: the list of hits under the shell's search field. It
// searches the server 180 ms after it is first shown and after every change
// of the query (blanks at the end count as a change), shows only the answer to
// the latest search, keeps the hits when a search fails, heads the hits of an
// empty query with "Suggested", hands a tapped hit to its owner, and counts a
// shown chat's members again when someone joins, leaves or is removed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/clock.h"
#include "kestu_profile.pb.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

class AppShell;
class Spinner;

// The line under a hit's title: "@handle", "N members" and the description,
// those that are there, joined with " · ".
QString searchHitSubtitle(const SearchResult& hit);

// One hit: avatar, title with the kind's icon, the subtitle, a check mark
// when joined.
class SearchHitTile : public QWidget {
    Q_OBJECT
public:
    SearchHitTile(const SearchResult& hit, std::function<void(const SearchResult&)> open, QWidget* parent = nullptr);

    const SearchResult& hit() const { return _hit; }
    void takeMemberCount(std::uint64_t count);
    void takeJoined(bool joined);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // An item laid out left to right, on its mirrored place right to left.
    QRectF along(const QRectF& item) const;
    void placeAvatar();

    SearchResult _hit;
    QWidget* _avatar = nullptr;
    std::function<void(const SearchResult&)> _open;
    bool _hovered = false;
};

class SearchResultsList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPauseMs = 180;
    using OpenAction = std::function<void(const SearchResult&)>;

    explicit SearchResultsList(OpenAction open, QWidget* parent = nullptr);
    ~SearchResultsList() override;

    // The shell's query; a change of the untrimmed text searches again.
    void setQuery(const QString& query);
    QString query() const { return _query; }
    void setReversed(bool reversed);
    void setInsets(double top, double bottom);

    // Shows hits as a reply to the current query would (the screenshot tool).
    void present(std::vector<SearchResult> results, bool loading);

    const std::vector<SearchResult>& results() const { return _results; }
    bool loading() const { return _loading; }
    QString runningQuery() const { return _runningQuery; }
    bool pending() const { return _timer.isActive(); }
    bool headingShown() const;
    bool nothingShown() const;
    // The rows as laid out, top to bottom (the heading is a QLabel).
    std::vector<QWidget*> rowsTopDown() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void schedule();
    QCoro::Task<void> run();
    void rebuild();
    // A member change of a chat among the hits: its page gives the new count.
    void recount(std::uint64_t chatId);
    QCoro::Task<void> takeCountOf(std::string kind, std::uint64_t chatId);

    OpenAction _open;
    QString _query;
    bool _reversed = false;
    double _top = 0;
    double _bottom = 0;
    std::vector<SearchResult> _results;
    bool _loading = false;
    QString _runningQuery;
    Timer _timer;

    QScrollArea* _scroll = nullptr;
    QWidget* _column = nullptr;
    QVBoxLayout* _rows = nullptr;
    QLabel* _heading = nullptr;
    QLabel* _nothing = nullptr;
    Spinner* _spinner = nullptr;
};

// The shell's search body: the list fed with the shell's query, its reverse
// setting and insets; a hit takes the shell's road for search hits.
class GlobalSearchScreen : public QWidget {
    Q_OBJECT
public:
    explicit GlobalSearchScreen(AppShell& shell, QWidget* parent = nullptr);
    SearchResultsList* list() const { return _list; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();

    AppShell& _shell;
    SearchResultsList* _list;
};

}  // namespace kestu
