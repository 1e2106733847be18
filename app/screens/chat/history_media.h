// The chat's shared media, files and music under three tabs, loaded page by
// page from the server: pictures and videos as a grid of tiles (only the
// tiles on screen load their picture), files and tracks as rows. A tap opens
// the message that carries the item.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/protocol/message.h"
#include "app/screens/chat/history_search.h"
#include "kestu_message.pb.h"

class QScrollArea;
class QStackedLayout;
class QLabel;

namespace kestu {

class CachedImage;
class HistoryMediaList;
class IconButton;
class SegmentedTabs;
class Spinner;

inline constexpr int kHistoryMediaNearEnd = 400;
inline constexpr int kHistoryMediaTileMax = 160;
inline constexpr int kHistoryMediaGap = 4;
inline constexpr int kHistoryMediaDecodeWidth = 320;

class HistoryMedia : public QWidget {
    Q_OBJECT
public:
    enum class Body { items, spinner, retry, nothing };
    enum class Footer { none, spinner, more, retry };

    HistoryMedia(std::uint64_t chatId, std::function<void(const ChatMessage&)> onOpen, QWidget* parent = nullptr,
                 HistoryPageSearch search = sessionHistorySearch());
    ~HistoryMedia() override;

    MediaTab tab() const { return _tab; }
    const std::vector<ChatMessage>& items() const { return _items; }
    bool loading() const { return _loading; }
    bool hasMore() const { return _hasMore; }
    bool failed() const { return _failed; }
    Body body() const;
    Footer footer() const;
    SegmentedTabs* tabs() const { return _tabs; }
    QScrollArea* scroll() const { return _scroll; }
    HistoryMediaList* list() const { return _list; }

    // The next page, when none is on its way and more may exist.
    void load();
    // Shows another tab; the chosen one again does nothing.
    void pick(MediaTab tab);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> loadPage();
    void nearEnd();
    void redraw();

    std::uint64_t _chatId;
    std::function<void(const ChatMessage&)> _onOpen;
    HistoryPageSearch _search;
    MediaTab _tab = MediaTab::media;
    std::vector<ChatMessage> _items;
    std::unordered_set<std::uint64_t> _held;
    std::uint64_t _cursor = 0;
    bool _loading = false;
    bool _hasMore = true;
    bool _failed = false;
    int _generation = 0;

    QStackedLayout* _states = nullptr;
    QScrollArea* _scroll = nullptr;
    HistoryMediaList* _list = nullptr;
    QWidget* _spinnerPage = nullptr;
    QWidget* _retryPage = nullptr;
    QWidget* _nothingPage = nullptr;
    SegmentedTabs* _tabs = nullptr;
};

// The items of one tab as painted tiles or rows, then the footer. Tiles get
// their picture only while they are inside `viewport`.
class HistoryMediaList : public QWidget {
    Q_OBJECT
public:
    explicit HistoryMediaList(QWidget* parent = nullptr);
    ~HistoryMediaList() override;

    void setItems(const std::vector<ChatMessage>& items, MediaTab tab, HistoryMedia::Footer footer,
                  std::function<void(int)> onTap, std::function<void()> onFooter);
    // The part of the list on screen, in its own coordinates.
    void setViewport(const QRect& viewport);

    int itemCount() const { return int(_items.size()); }
    int columns() const { return _columns; }
    QRect itemRect(int index) const;
    // The pictures made so far (only for tiles that came on screen).
    int imageCount() const;
    const CachedImage* imageOf(int index) const;
    QString titleOf(int index) const;
    QString subtitleOf(int index) const;
    QWidget* footerWidget() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layOut();
    void watchTiles();

    std::vector<ChatMessage> _items;
    MediaTab _tab = MediaTab::media;
    HistoryMedia::Footer _footer = HistoryMedia::Footer::none;
    std::function<void(int)> _onTap;
    std::function<void()> _onFooter;
    std::vector<std::unique_ptr<CachedImage>> _images;  // by item, made on first sight
    QRect _viewport;
    int _columns = 1;
    int _tile = kHistoryMediaTileMax;
    int _height = 0;
    int _laidWidth = -1;
    Spinner* _spinner = nullptr;
    IconButton* _button = nullptr;
};

}  // namespace kestu
