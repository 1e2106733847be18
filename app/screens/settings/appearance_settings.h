// The look and layout page: the theme chooser, the home-screens set-up, the
// icon variant, and the switches and sliders of the layout, display and
// window settings. Every control writes through the settings at once.
#pragma once

#include <functional>

#include <QtWidgets/QWidget>

#include "app/core/home_order.h"
#include "app/screens/settings/settings_pages.h"

class QLabel;
class QScrollArea;
class QSlider;

namespace kestu {

class AppLocalizations;
class ThemedDropdown;

// A labelled slider of `steps` steps between `min` and `max`; while dragged
// its label reads the value as a whole percentage.
class SliderRow : public QWidget {
    Q_OBJECT
public:
    SliderRow(const QString& label, double min, double max, int steps, double value,
              std::function<void(double)> onChanged, QWidget* parent = nullptr);
    double value() const;
    // The label as shown now.
    QString shownLabel() const;
    QSlider* slider() const { return _slider; }
    // The value of step `step`.
    double valueAt(int step) const;

private:
    QString _label;
    double _min;
    double _max;
    int _steps;
    QSlider* _slider;
    QLabel* _text;
    std::function<void(double)> _onChanged;
};

// The icon variant: a drop-down of the blue and the black icon; busy while
// the desktop window switches.
class AppIconSetting : public QWidget {
    Q_OBJECT
public:
    // `apply` switches the icon and stores it; it throws when that fails.
    AppIconSetting(bool black, std::function<void(bool)> apply, QWidget* parent = nullptr);
    bool black() const { return _black; }
    bool busy() const { return _busy; }
    ThemedDropdown* dropdown() const { return _dropdown; }
    void change(bool black);

private:
    void changeNow(bool black);
    void rebuild();
    bool _black;
    bool _busy = false;
    std::function<void(bool)> _apply;
    ThemedDropdown* _dropdown = nullptr;
};

class AppearanceSettings : public QWidget {
    Q_OBJECT
public:
    explicit AppearanceSettings(SettingsActions actions, QWidget* parent = nullptr);
    QWidget* content() const;

private:
    void rebuild();
    SettingsActions _actions;
    QScrollArea* _scroll;
};

// The page's own icon, outlined, and label.
QString homeScreenLabel(HomeScreen screen, const AppLocalizations& strings);

// The home pages in their order, to drag into a new order and to hide.
class HomeScreensSetup : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreensSetup(QWidget* parent = nullptr);
    // The rows in order, by page.
    QList<HomeScreen> rows() const;
    // What a drag from row `from` to position `to` (counted without the row) does.
    void move(int from, int to);
    void toggle(HomeScreen screen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    QScrollArea* _scroll;
    QList<QWidget*> _rowWidgets;
    int _dragFrom = -1;
};

}  // namespace kestu
