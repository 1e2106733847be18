// The apps home page: a tile for every installed app and every built app,
// laid from the bottom-left corner, and a last tile that opens the
// catalogue sheet, which installs and removes apps and modules. Removing an
// app asks first and offers to delete its data.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QtCore/QMargins>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/apps/app_catalog.h"
#include "app/widgets/pressable.h"
#include "app/widgets/window_modal.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

class LabelButton;

// The factor every tile measure is multiplied by, within 1.0 to 1.15.
double appIconScale();

// Where `count` tiles go in an area `width` wide and `height` high: left to
// right with 14 between them, rows 18 apart, the first row on the bottom
// edge and later rows above it. Rows never go above the top edge of a
// `height` too small for them: `appTilesHeight` says how much they need.
std::vector<QRect> layOutAppTiles(int width, int height, int count, double scale);
int appTilesHeight(int width, int count, double scale);
QSize appTileSize(double scale);

// One tile of the grid: an app (tap opens, long press or right click asks
// to remove a catalogue app) or the "more" tile (no app: tap opens the
// catalogue).
class AppTile : public Pressable {
    Q_OBJECT
public:
    AppTile(std::optional<MiniApp> app, QWidget* parent);
    const std::optional<MiniApp>& app() const { return _app; }
    QString label() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<MiniApp> _app;
};

class AppsScreen : public QWidget {
    Q_OBJECT
public:
    using Open = std::function<void(const MiniApp&)>;
    explicit AppsScreen(Open open, QWidget* parent = nullptr);

    // The tiles in grid order, the "more" tile last.
    const std::vector<AppTile*>& tiles() const { return _tiles; }
    // What the window's bars cover of the screen (its safe area), asked
    // again at every resize; the margins are that plus 20.
    using SafeArea = std::function<QMargins(const QWidget* screen)>;
    void setSafeArea(SafeArea safeArea);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void place();

    Open _open;
    SafeArea _safeArea;
    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _grid = nullptr;
    std::vector<AppTile*> _tiles;
};

// The catalogue sheet over `context`'s window; completes when it closes.
QCoro::Task<void> showAppCatalog(QWidget* context);

// Asks before removing the app (with `bytes` as its data's size, measured
// when none); true when it was removed.
QCoro::Task<bool> confirmAndRemoveApp(QWidget* context, MiniApp app, std::optional<qint64> bytes = std::nullopt);

// The 40 × 4 handle at the top of a bottom sheet.
class AppSheetHandle : public QWidget {
public:
    explicit AppSheetHandle(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The catalogue sheet: every app with its modules under it.
class AppCatalogSheet : public WindowModal {
    Q_OBJECT
public:
    struct Row {
        MiniApp app;
        QWidget* widget = nullptr;
        LabelButton* button = nullptr;
        bool module = false;
        bool enabled = true;
        bool installed = false;
    };

    explicit AppCatalogSheet(QWidget* window);

    const std::vector<Row>& rows() const { return _rows; }
    const std::map<QString, qint64>& sizes() const { return _sizes; }
    // Whether the latest measuring has finished.
    bool measured() const { return _measured; }
    // The app's size and its modules'.
    qint64 sizeWithModules(const QString& id) const;
    // The tallest the sheet may be: 82 % of the window.
    int maxHeight() const;

    QCoro::Task<void> measure();
    // The row's button.
    void act(std::size_t row);

Q_SIGNALS:
    void remeasured();
    void refreshed();

private:
    void refresh();
    QCoro::Task<void> removeApp(MiniApp app);

    std::vector<Row> _rows;
    std::map<QString, qint64> _sizes;
    bool _measured = false;
    int _measures = 0;
};

// The question before a removal: 0 dismissed, 1 remove, 2 remove with data.
class AppRemoveDialog : public WindowModal {
    Q_OBJECT
public:
    AppRemoveDialog(QWidget* window, const MiniApp& app, qint64 bytes, const std::vector<MiniApp>& modules);

    QString body() const;
    QString tickText() const;
    bool canTick() const { return _bytes > 0; }
    bool ticked() const { return _ticked; }
    bool warningShown() const;
    void toggle();
    void confirm() { answer(_ticked ? 2 : 1); }
    void cancel() { answer(0); }

private:
    void refreshTick();

    MiniApp _app;
    qint64 _bytes;
    std::vector<MiniApp> _modules;
    bool _ticked = false;
    QLabel* _title = nullptr;
    QLabel* _body = nullptr;
    QLabel* _tickLabel = nullptr;
    QWidget* _tickBox = nullptr;
    QLabel* _warning = nullptr;
};

}  // namespace kestu
