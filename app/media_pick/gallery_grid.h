// The gallery tab of the attach sheet: the photo library's items newest
// first in three columns, chips for all media, photos, videos and each album,
// a camera cell first, numbered multi-select kept across chips, an add button
// with the count, and the date scrollbar beside the cells. The chosen files go
// to the done callback once, in the order they were tapped (a camera photo
// last).
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/media_pick/photo_library.h"

class QAbstractScrollArea;
class QLabel;
class QStackedLayout;

namespace kestu {

class CameraTile;
class GalleryCells;
class GalleryChips;
class GlossyButton;
class Spinner;

class GalleryGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int pageSize = 120;
    static constexpr int loadAhead = 6;
    static constexpr std::int64_t libraryTimeoutMs = 20'000;
    static constexpr int thumbSide = 200;

    GalleryGrid(std::function<void(QStringList)> done, QWidget* parent = nullptr);
    ~GalleryGrid() override;

    // Takes a photo with the camera; none when closed without one. Unset:
    // the camera cell only shows the camera.
    static std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>& takePhoto();
    // Makes the date scrollbar over the cells: the widget made takes the
    // cells as its child and is shown in their place. Given the grid, it
    // reads `dateOfCell`, `cellCounts`, calls `loadThroughCell`, and is told
    // of new counts through `countsChanged`. Unset: no date scrollbar.
    static std::function<QWidget*(GalleryGrid& grid, QAbstractScrollArea* cells)>& dateScrollbar();

    // For the date scrollbar: cells count the camera cell.
    std::optional<QDate> dateOfCell(int index) const;
    std::pair<int, int> cellCounts() const;  // total, loaded
    QCoro::Task<void> loadThroughCell(int index);
    std::function<void(int total, int loaded)> countsChanged;

    // State, as the cells show it.
    const std::optional<std::vector<GalleryAsset>>& assets() const { return _assets; }
    bool denied() const { return _denied; }
    const std::optional<QString>& errorText() const { return _error; }
    int total() const { return _total; }
    bool atEnd() const { return _atEnd; }
    bool loadingMore() const { return _loadingMore; }
    bool busy() const { return _busy; }
    std::optional<GalleryType> typeFilter() const { return _only; }
    const std::optional<GalleryAlbum>& album() const { return _album; }
    const std::vector<GalleryAlbum>& albums() const { return _albums; }
    const std::vector<GalleryAsset>& selection() const { return _selection; }
    // 1-based place in the selection, or 0.
    int selectionNumber(const GalleryAsset& asset) const;
    // Whether the first cell is the camera.
    bool cameraCell() const { return _only != GalleryType::videos; }
    // The hint shown instead of the grid, empty when the grid shows.
    QString hint() const;

    // What the chips, cells and button do.
    void choose(std::optional<GalleryAlbum> album, std::optional<GalleryType> only);
    void pick(int assetIndex);
    QCoro::Task<void> addSelected();
    QCoro::Task<void> tookPhoto(QString photo);
    // Asks for assets up to n + a page when more may come.
    QCoro::Task<void> loadUpTo(int n);
    // Called as a cell of `assetIndex` is built: loads the next page near the end.
    void cellBuilt(int assetIndex);

    GalleryCells* cells() const { return _cells; }
    // The live camera cell, while it is shown.
    CameraTile* cameraTile() const;
    QWidget* scrollbar() const { return _scrollbar; }
    // What the grid shows its cells in: the date scrollbar around them, or
    // the cells themselves.
    QWidget* cellsPage() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class GalleryCells;
    QCoro::Task<void> load();
    QCoro::Task<void> loadAlbums();
    void refresh();
    void openCamera();
    void requestThumb(const GalleryAsset& asset);
    const QImage* thumbOf(const GalleryAsset& asset) const;

    std::function<void(QStringList)> _done;
    std::optional<std::vector<GalleryAsset>> _assets;
    bool _denied = false;
    std::optional<QString> _error;
    int _generation = 0;
    std::vector<GalleryAsset> _selection;
    bool _busy = false;
    std::optional<GalleryType> _only;
    std::optional<GalleryAlbum> _album;
    std::vector<GalleryAlbum> _albums;
    std::optional<GalleryAlbum> _current;
    int _total = 0;
    bool _loadingMore = false;
    bool _atEnd = false;
    QHash<QString, QImage> _thumbs;
    QHash<QString, bool> _asked;

    GalleryChips* _chips = nullptr;
    QStackedLayout* _content = nullptr;
    Spinner* _spinner = nullptr;
    QLabel* _hint = nullptr;
    GalleryCells* _cells = nullptr;
    QWidget* _scrollbar = nullptr;
    GlossyButton* _add = nullptr;
};

}  // namespace kestu
