// The sheet that chooses what a call shares: the screens first, then the
// open windows, each on a tile with a picture taken when the sheet opens.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QHash>

#include <QCoro/QCoroTask>

#include "app/widgets/window_modal.h"
#include "platform/screen_sources.h"

class QLabel;
class QScrollArea;

namespace kestu {

class Spinner;

// Where the picker's sources come from; by default the display's own
// (`platform::makeScreenSourceLister`). Tests put a scripted list here.
std::function<std::unique_ptr<platform::ScreenSourceLister>()>& screenSourceListers();

class ScreenSourceSheet : public WindowModal {
    Q_OBJECT
public:
    static constexpr QSize kThumbnailSize{320, 180};
    static constexpr int kRetryMs = 150;
    static constexpr int kRetries = 3;
    static constexpr int kTileMaxWidth = 220;

    ScreenSourceSheet(std::shared_ptr<platform::ScreenSourceLister> lister, QWidget* window);

    // None while the list loads.
    const std::optional<std::vector<platform::ScreenSource>>& sources() const { return _sources; }
    const QHash<QString, QByteArray>& thumbnails() const { return _thumbnails; }
    // The tapped tile's source id; empty until one is tapped.
    const QString& chosen() const { return _chosen; }
    bool isClosed() const { return _closed; }
    // What the sheet shows (for the tests).
    bool showsSpinner() const;
    bool showsEmpty() const;
    int columns() const { return _columns; }
    QWidget* tile(const QString& sourceId) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static QCoro::Task<void> load(QPointer<ScreenSourceSheet> sheet, std::shared_ptr<platform::ScreenSourceLister> lister);
    void showList(std::vector<platform::ScreenSource> sources);
    void storeThumbnail(const QString& sourceId, QByteArray picture);
    void layOut();

    std::shared_ptr<platform::ScreenSourceLister> _lister;
    std::optional<std::vector<platform::ScreenSource>> _sources;
    QHash<QString, QByteArray> _thumbnails;
    QString _chosen;
    bool _closed = false;
    int _columns = 1;
    Spinner* _spinner = nullptr;
    QLabel* _empty = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _grid = nullptr;
    std::vector<QWidget*> _tiles;
};

// Shows the sheet over the window of `from`: the chosen source's id, or none
// when the sheet was dismissed.
QCoro::Task<std::optional<QString>> pickScreenSource(QWidget* from);

}  // namespace kestu
