// "Past stories": the user's own stories as the server's archive returns
// them, newest first, 60 a page, in a grid of 9:16 tiles; a tile opens the
// viewer over the loaded stories, oldest first. A failed page is tried
// again on a scroll, a tap or a reconnect, backing off from 1 s to 30 s.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QtWidgets/QWidget>

#include "app/core/async.h"
#include "kestu_story.pb.h"

class QLabel;
class QScrollArea;
class QGridLayout;

namespace kestu {

class StoryArchivePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int pageSize = 60;
    static constexpr int tileMaxWidth = 130;
    static constexpr std::int64_t firstBackoffMs = 1'000;
    static constexpr std::int64_t lastBackoffMs = 30'000;

    // What stands at the foot of the page, under the grid (the studio's
    // drafts row); none when nothing is registered.
    using Footer = std::function<QWidget*(QWidget* parent)>;
    static Footer& footer();

    explicit StoryArchivePage(QWidget* parent = nullptr);

    const std::vector<Story>& items() const { return _items; }
    bool loading() const { return _loading; }
    bool exhausted() const { return _exhausted; }
    // Loads the next page unless one runs, the end was reached, or a failed
    // page is still waiting out its back-off.
    void more();
    // The tile of item `index` was tapped.
    void openAt(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> loadPage();
    void rebuild();
    void nearEnd();

    std::vector<Story> _items;
    bool _loading = false;
    bool _exhausted = false;
    std::int64_t _backoffMs = 0;
    std::int64_t _retryAfter = 0;
    QScrollArea* _scroll = nullptr;
    QWidget* _grid = nullptr;
    QLabel* _empty = nullptr;
};

// Opens the page over the window of `context`.
StoryArchivePage* openStoryArchive(QWidget* context);

}  // namespace kestu
