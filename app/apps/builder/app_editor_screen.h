// The app editor: a built app's name and icon, its screen of pieces placed,
// moved and resized on the grid, its data and rules, a trial run in place,
// and saving into the user's built apps. It edits a copy: nothing is stored
// until the save button is pressed. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/apps/builder/app_doc.h"
#include "app/widgets/icons.h"

class QLineEdit;

namespace kestu {

class AppLocalizations;
class AppMachine;
class AppRunner;
class AppScreen;
class IconButton;
class PieceSheet;
class Pressable;
class SegmentedTabs;

// The localised name of a piece type; an unknown type gives the type text.
QString appEditorPieceName(const AppLocalizations& strings, const QString& type);
Icon appEditorPieceIcon(const QString& type);
// The size in cells a new piece of a type starts with.
QSize appEditorPieceSize(const QString& type);
// The icon after `icon` in the ten names, "apps" after the last and for
// any name not among them.
QString nextAppIconName(const QString& icon);

// Where a dragged piece would land, in cells.
struct AppCellBox {
    int x = 0;
    int y = 0;
    int w = 1;
    int h = 1;
    bool operator==(const AppCellBox&) const = default;
};
// The pointer moved `pan` since the drag began, over cells of `cell`
// pixels: the piece moved or resized by whole cells (halves away from
// zero), kept inside the grid.
AppCellBox snapAppPiece(const AppPiece& piece, int cols, int rows, QPointF pan, double cell, bool resize);

// The editor's colour for what is being dragged: the border, the handle,
// the ghost and its guides.
inline constexpr unsigned kAppEditorHighlight = 0xFFFF4F9A;

class AppEditorScreen : public QWidget {
    Q_OBJECT
public:
    explicit AppEditorScreen(const AppDoc& doc, QWidget* parent = nullptr);
    ~AppEditorScreen() override;

    // The working document every tab changes.
    AppDoc& doc() { return _doc; }
    const AppDoc& doc() const { return _doc; }

    int tab() const { return _tab; }
    void selectTab(int tab);
    bool trying() const { return _trying; }
    void setTrying(bool trying);

    // Adds a piece of `type` where it fits and opens its sheet; a full
    // screen shows a toast and adds nothing.
    void addPiece(const QString& type);
    // Opens the sheet of a piece; the editor is rebuilt once it closes.
    void editPiece(const QString& id);
    // Stores the working document under the typed name (or the blank
    // template's name) and says so.
    QCoro::Task<void> save();
    // Runs once, after the first save that stored the app.
    void setOnFirstSave(std::function<void()> done) { _onFirstSave = std::move(done); }

    // Moving and resizing: the ghost follows the pointer by whole cells,
    // the piece lands where the ghost is when the drag ends.
    void snapDrag(const QString& id, QPointF pan, bool resize);
    void landDrag(const QString& id);
    const QString& draggedPiece() const { return _dragged; }
    const std::optional<AppCellBox>& ghost() const { return _ghost; }

    QLineEdit* nameField() const { return _name; }
    Pressable* iconButton() const;
    Pressable* tryButton() const;
    Pressable* saveButton() const;
    SegmentedTabs* tabs() const { return _tabs; }
    // The pieces layer of the screen tab, and the runner while trying.
    AppScreen* pieces() const { return _pieces; }
    AppRunner* runner() const { return _runner; }
    // The palette's tiles, in the types' order.
    QWidget* paletteTile(const QString& type) const;
    QWidget* content() const { return _content; }

    void rebuild();

private:
    QWidget* buildScreenTab();
    void refreshHeader();
    void refreshDragLook();

    AppDoc _doc;
    int _tab = 0;
    bool _trying = false;
    QString _dragged;
    std::optional<AppCellBox> _ghost;

    QLineEdit* _name = nullptr;
    IconButton* _icon = nullptr;
    IconButton* _try = nullptr;
    QWidget* _save = nullptr;
    QWidget* _body = nullptr;
    QWidget* _content = nullptr;
    SegmentedTabs* _tabs = nullptr;
    AppScreen* _pieces = nullptr;
    QWidget* _grid = nullptr;
    AppRunner* _runner = nullptr;
    QString _runnerKey;
    QWidget* _palette = nullptr;
    QPointer<PieceSheet> _sheet;
    std::function<void()> _onFirstSave;
};

// Opens the editor on `doc` as an inner page of the shell that holds
// `from`, titled "App builder"; `isNew` for an app not stored yet.
void openAppEditor(QWidget* from, AppDoc doc, bool isNew);

}  // namespace kestu
