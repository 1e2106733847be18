// The screen that runs a built app: its grid of pieces worked by the user,
// its rules, and for an installed app the values of the last visit brought
// back and saved again as they change. The editor's trial run uses it with
// saving off. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/apps/builder/app_machine.h"
#include "app/core/clock.h"

namespace kestu {

struct PieceTexts;

// One piece of the grid, painted from the skin on every paint; its texts
// are laid out again only when they, their font or their room change.
class PieceView : public QWidget {
    Q_OBJECT
public:
    PieceView(AppPiece piece, AppMachine* machine, double cell, QWidget* parent = nullptr);
    ~PieceView() override;

    const AppPiece& piece() const { return _piece; }
    void setCell(double cell) { _cell = cell; }
    // Shows the machine's values as they are now.
    void refresh();
    // An input shows the restored value unless something was typed.
    void reseed();
    // The text the piece shows now: a button's caption ("•" when it fills
    // to nothing), a text piece's text, a value piece's value (0 with no
    // variable), the caption of a switch or slider.
    QString shownText() const;

    // The areas a tap fires, in the view's own coordinates: "press" for a
    // button, "up"/"down"/"left"/"right" for a pad, "a"/"b" for A and B.
    QRectF eventArea(const QString& event) const;
    // The slider's track and the tick of a list row.
    QRectF sliderTrack() const;
    QRectF tickOf(int row) const;
    // How many times a text of the piece was laid out (tests).
    int textLayouts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QString eventAt(QPointF at) const;
    void slideTo(double x);
    int listRowHeight() const;

    AppPiece _piece;
    AppMachine* _machine;
    double _cell;
    QString _pressed;
    bool _sliding = false;
    double _listScroll = 0;
    QWidget* _input = nullptr;
    std::unique_ptr<PieceTexts> _texts;
};

// The grid: square cells as large as fit, the grid centred, each piece in
// its box with an inset of 3.
class AppScreen : public QWidget {
    Q_OBJECT
public:
    // Given a piece, its view and the cell size, what to place in the
    // view's box instead (taking the view as a child), or null to keep the
    // view. The editor wraps pieces this way to move and resize them.
    using Wrap = std::function<QWidget*(const AppPiece& piece, PieceView* view, double cell)>;

    AppScreen(const AppDoc& doc, AppMachine* machine, QWidget* parent = nullptr);
    AppScreen(const AppDoc& doc, AppMachine* machine, Wrap wrap, QWidget* parent = nullptr);

    double cellSize() const { return _cell; }
    // The grid's box inside the screen.
    QRectF gridRect() const;
    const std::vector<PieceView*>& views() const { return _views; }
    // What stands in each piece's box: its wrapper, or the view itself.
    QWidget* placed(std::size_t index) const { return _placed[index]; }
    void redraw();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layoutPieces();

    const AppDoc& _doc;
    AppMachine* _machine;
    Wrap _wrap;
    std::vector<PieceView*> _views;
    std::vector<QWidget*> _placed;
    double _cell = 0;
};

class AppRunner : public QWidget {
    Q_OBJECT
public:
    // With `persist` the values of the signed-in user are restored at start
    // and saved as they change; `header` shows above the grid.
    AppRunner(AppDoc doc, bool persist, QWidget* header = nullptr, QWidget* parent = nullptr);
    ~AppRunner() override;

    AppMachine& machine() { return *_machine; }
    AppScreen* screen() const { return _screen; }
    // Rules run and the restore, if any, is over.
    bool running() const { return _running; }

    // The storage key of the values ("values." and the user id); empty with
    // no user signed in.
    const QString& valuesKey() const { return _key; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> start();
    void startRules();
    void onChanged();
    void writeValues();

    std::unique_ptr<AppMachine> _machine;
    AppScreen* _screen = nullptr;
    bool _persist;
    QString _key;
    bool _started = false;
    bool _restoring = false;
    bool _changedWhileRestoring = false;
    bool _running = false;
    bool _tooLargeLogged = false;
    bool _fullTold = false;
    std::vector<std::unique_ptr<Timer>> _ruleTimers;
    Timer _saveTimer;
};

// The largest saved values written; larger ones are logged and skipped.
inline constexpr qsizetype kAppMaxSavedBytes = 1 << 20;

}  // namespace kestu
