// The small floating docks of what runs in the background (a minimised call,
// a voice room, a call on another device, a detached video message, music):
// the frosted pill `IslandDock` with its round `IslandButton`s, the side
// column `SideDockPosition` the user drags to a height or to the other edge,
// and the dock that offers to take over a conversation from another device.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "app/widgets/icons.h"

class QLabel;
class QScrollArea;

namespace kestu {

class Pressable;

// The icon size of a dock or button that high: 24 above 44, else 22.
double islandIconSize(double height);

class IslandButton : public QWidget {
    Q_OBJECT
public:
    struct Options {
        double size = 50;  // the height of the dock it sits in
        Icon icon;
        QString text;  // shown instead of the icon
        std::function<void()> onTap;
        QString tooltip;
        std::optional<QColor> color;  // else the skin's text tone
        bool dim = false;
        bool busy = false;
    };
    IslandButton(Options parts, QWidget* parent = nullptr);

    // Null without an action: no press feedback, no tooltip.
    Pressable* pressable() const { return _press; }
    bool showsSpinner() const { return _spinner != nullptr; }
    QColor tone() const;
    double iconSize() const { return islandIconSize(_options.size); }
    const Options& options() const { return _options; }

private:
    class Face;
    Options _options;
    Pressable* _press = nullptr;
    QWidget* _spinner = nullptr;
};

class IslandDock : public QWidget {
    Q_OBJECT
public:
    struct Options {
        double height = 50;
        QWidget* leading = nullptr;
        std::optional<QString> label;
        std::vector<QWidget*> buttons;
        QWidget* trailing = nullptr;
        std::function<void()> onTap;
    };
    IslandDock(Options parts, QWidget* parent = nullptr);

    double iconSize() const { return islandIconSize(_height); }
    // s: the label's space on both sides; the pill keeps s + 6 inside.
    double sideInset() const { return (_height - 6 - iconSize()) / 2; }
    double pillInset() const { return sideInset() + 6; }
    QLabel* label() const { return _label; }
    Pressable* pressable() const { return _press; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double _height;
    QWidget* _row = nullptr;
    QLabel* _label = nullptr;
    Pressable* _press = nullptr;
};

// Where the side column stands in an area: the drag position while dragged,
// else 8 from its side at the stored top or with its bottom at the anchor;
// always fully inside the area.
QPointF sideDockPlace(const QSizeF& column, const QSizeF& area, double anchor, bool left,
                      std::optional<double> storedTop, std::optional<QPointF> drag);

class SideDockPosition : public QWidget {
    Q_OBJECT
public:
    static constexpr double kWidth = 46;
    static constexpr const char* kPreference = "side_dock_position";

    SideDockPosition(double anchor, std::vector<QWidget*> children, QWidget* parent = nullptr);

    // Unchosen, the column trails: on the right left to right.
    bool left() const { return _sideChosen ? _left : layoutDirection() == Qt::RightToLeft; }
    std::optional<double> storedTop() const { return _storedTop; }
    std::optional<QPointF> dragPosition() const { return _drag; }
    bool dragged() const { return _dragged; }
    QWidget* column() const { return _column; }
    QWidget* grip() const { return _grip; }
    void setAnchor(double anchor);

    // The grip's drag, as the pointer gives it (also the tests' entry).
    void dragStart();
    void dragUpdate(const QPointF& movement);
    void dragEnd();
    void dragCancel();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restore();
    void place();
    double columnHeight() const;

    double _anchor;
    bool _left = false;
    bool _sideChosen = false;  // dragged to a side, now or before
    std::optional<double> _storedTop;
    std::optional<QPointF> _drag;
    bool _dragged = false;
    QWidget* _column = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _grip = nullptr;
};

// "A call is on another device · Take over": the take-over dock.
class ConversationElsewhereDock : public QWidget {
    Q_OBJECT
public:
    ConversationElsewhereDock(const QString& title, std::function<void()> onTakeOver, bool compact, bool words,
                              bool joining, QWidget* parent = nullptr);
    IslandDock* dock() const { return _dock; }
    QWidget* trailing() const { return _trailing; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    IslandDock* _dock = nullptr;
    QWidget* _trailing = nullptr;
};

}  // namespace kestu
