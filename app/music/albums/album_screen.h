// An album in a tall sheet over the screen: the cover, title, artist and
// year at once from the summary the caller has, then the album fetched by
// its id with playback through the music queue (shuffle, repeat), the track
// list, the credits, keeping every track in the library and writing a
// review. The view follows the now-playing controller throughout, also for
// playback started elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/music/album_file.h"
#include "kestu_profile.pb.h"

class QVBoxLayout;

namespace kestu {

class Pressable;

class AlbumView : public QWidget {
    Q_OBJECT
public:
    AlbumView(std::int64_t id, AlbumCardData summary, QWidget* parent = nullptr);
    ~AlbumView() override;

    const std::optional<Album>& album() const { return _album; }
    bool missing() const { return _missing; }
    bool shuffle() const { return _shuffle; }
    // The position of the playing item among the album's tracks; -1 when
    // none of them is the current item.
    int current() const;
    bool playing() const;

    // What the controls do.
    void toggleShuffle();
    void playPause();
    void tapTrack(int index);
    void cycleRepeat();
    void keep();

    // Tests: the shuffle's random source and the clock's microseconds.
    static std::function<std::int64_t()>& microsNow();
    static std::mt19937& shuffleSource();

Q_SIGNALS:
    // The drag handle was moved by `dy` pixels, or let go.
    void handleDragged(double dy);
    void handleReleased();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> load();
    void playFrom(int index);
    void rebuild();
    void showPlayback();

    std::int64_t _id;
    AlbumCardData _summary;
    std::optional<Album> _album;
    bool _missing = false;
    bool _shuffle = false;
    QVBoxLayout* _column = nullptr;
    QWidget* _content = nullptr;
    QWidget* _handle = nullptr;
    double _dragY = 0;
    bool _rebuildQueued = false;
    std::pair<int, bool> _shownPlayback{-1, false};
    std::vector<QWidget*> _rows;
    QWidget* _playButton = nullptr;
    Pressable* _previous = nullptr;
    Pressable* _next = nullptr;
};

// Opens the album sheet over the window of `context`: 94 % of the window
// high, closed when dragged down to half; ends when it closes.
QCoro::Task<void> showAlbum(QWidget* context, std::int64_t id, AlbumCardData summary);
// The open album sheet's view over `window`, for tests.
AlbumView* openAlbumViewOf(QWidget* window);

}  // namespace kestu
