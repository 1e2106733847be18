// The context menu at the mouse pointer: a card of dense entries over the
// window (not dimmed), at most 280 wide and 70 % of the window high, then
// scrolling. It opens to the left of the pointer near the right edge and is
// pushed up near the bottom; it never opens upwards. For its first 350 ms it
// ignores the pointer, so the release of the opening click picks nothing.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/theme/theme.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"

class QScrollArea;
class QVBoxLayout;

namespace kestu {

class MenuTapGuard;

// Places a card of `card` size in an area of `area` size with the pointer at
// `pointer`: right of the pointer unless that crosses the edge less 12, then
// left of it; pushed up to keep 12 clear of the bottom; never above 12.
struct AtPointer {
    QPointF pointer;
    // Right to left the card opens to the pointer's left, the mirror of the
    // left to right rule.
    bool rightToLeft = false;
    static constexpr double kMargin = 12;
    QPointF place(QSizeF card, QSizeF area) const;
};

class PointerMenu;

// One dense entry: a leading icon, a title and an optional second line.
// Choosing it closes the menu first, then runs the action.
class PointerMenuEntry : public Pressable {
    Q_OBJECT
public:
    struct Look {
        Icon icon;
        QString title;
        QString subtitle;
        std::optional<QColor> color;  // icon and title; the skin's text colour when none
        // Icon and title in this colour of the skin of the moment, when no `color` is given.
        QColor KestuSkin::*skinColor = nullptr;
    };
    PointerMenuEntry(PointerMenu& menu, Look look, std::function<void()> action);

    const Look& look() const { return _look; }
    // The title in the language of the moment: read now and again on every switch.
    void setTitleOf(std::function<QString()> titleOf);
    QSize sizeHint() const override;
    // Chooses the entry as a click does.
    void choose();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<PointerMenu> _menu;
    Look _look;
    std::function<void()> _action;
};

class PointerMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 280;
    static constexpr double kMaxHeightShare = 0.7;

    using Builder = std::function<std::vector<QWidget*>(PointerMenu&)>;
    // `at` is in the coordinates of `context`'s window.
    PointerMenu(QWidget* window, QPointF at, const Builder& build);
    ~PointerMenu() override;

    QWidget* card() const { return _card; }
    QScrollArea* scrollArea() const { return _scroll; }
    const std::vector<QWidget*>& entries() const { return _entries; }
    MenuTapGuard* guard() const { return _guard; }
    bool isClosed() const { return _closed; }
    // Closes the menu (once).
    void close();

    // The bottom inset kept clear (an on-screen keyboard); 0 on a desktop.
    void setBottomInset(int inset);

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeCard();
    void makeEntries(const Builder& build);

    QPointF _at;
    QVBoxLayout* _column = nullptr;
    QWidget* _card = nullptr;
    QScrollArea* _scroll = nullptr;
    MenuTapGuard* _guard = nullptr;
    std::vector<QWidget*> _entries;
    int _bottomInset = 0;
    bool _closed = false;
};

// Opens the menu over `context`'s window at `windowPos` (window coordinates)
// and returns it; it deletes itself once closed.
PointerMenu* openPointerMenu(QWidget* context, QPointF windowPos, const PointerMenu::Builder& build);
// The same, completing when the menu closes.
QCoro::Task<void> showPointerMenu(QWidget* context, QPointF windowPos, PointerMenu::Builder build);

// The menu open over `window` now, if any (tests and scenes).
PointerMenu* openPointerMenuOf(QWidget* window);

}  // namespace kestu
