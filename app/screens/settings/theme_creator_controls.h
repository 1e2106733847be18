// The theme creator's own controls, its sample chat and its panel of tabs.
// Every control paints with the skin the program wears, which is the theme
// being made, shows the values it is given and reports through callbacks.
#pragma once

#include <functional>
#include <optional>

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include "app/theme/theme_definition.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"

class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace kestu {

class BubbleEntranceFx;
class ThemeCreator;

// A labelled slider with a readout. A value outside the range shows the
// thumb at the nearer end; the readout still gives the value itself.
class CreatorSlider : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString label;
        double value = 0;
        double min = 0;
        double max = 1;
        int divisions = 20;
        std::function<QString(double)> format{};
        std::function<void(double)> onChanged{};
        std::function<void(double)> onReleased{};
    };
    explicit CreatorSlider(Options options, QWidget* parent = nullptr);

    double value() const { return _options.value; }
    // Where the thumb stands, 0..1 of the track.
    double thumbPosition() const;
    QString readout() const;
    QRectF trackRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void moveTo(double x);

    Options _options;
    bool _dragging = false;
};

// Chips of one choice: the current one filled; a tap reports its value, also
// when it is the current one.
class CreatorChips : public QWidget {
    Q_OBJECT
public:
    CreatorChips(QStringList names, int current, std::function<void(int)> onChosen, QWidget* parent = nullptr);

    int current() const { return _current; }
    QList<Pressable*> chips() const { return _chips; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int layoutChips(int width, bool apply) const;

    QList<Pressable*> _chips;
    int _current;
};

// Colour circles of presets, then a custom circle (the colour dialog) and,
// when given, a back-to-automatic circle.
class CreatorSwatches : public QWidget {
    Q_OBJECT
public:
    enum class Circle { preset, custom, automatic };
    struct Spot {
        Circle kind;
        QColor color;   // what fills the circle (none: the hue sweep or empty)
        bool selected;
    };

    CreatorSwatches(QList<Argb> presets, QColor current, std::function<void(QColor)> onChosen,
                    std::function<void()> onAutomatic = {}, QWidget* parent = nullptr);

    QList<Spot> spots() const;
    QList<Pressable*> circles() const { return _circles; }
    // The colour the custom circle opens the dialog on.
    QColor dialogColour() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool customCurrent() const;

    QList<Argb> _presets;
    QColor _current;
    std::function<void(QColor)> _onChosen;
    QList<Pressable*> _circles;
};

// The sample conversation: a header, three bubbles and a composer in the
// worn skin. Built at rest; with arrivals its bubbles enter and grow their
// ornaments once.
class ThemePreviewChat : public QWidget {
    Q_OBJECT
public:
    explicit ThemePreviewChat(QWidget* parent = nullptr);

    void rebuild(bool arrivals);
    // Follows a skin change: new bubble effects make new bubbles at rest.
    void follow();
    bool arrivals() const { return _arrivals; }
    const QList<BubbleEntranceFx*>& bubbles() const { return _bubbles; }

private:
    bool _arrivals = false;
    QString _skinName;
    ThemeFx _fx;
    QList<BubbleEntranceFx*> _bubbles;
};

// The panel of five tabs: colours, background, pattern, effects, details.
class ThemeCreatorPanel : public QWidget {
    Q_OBJECT
public:
    explicit ThemeCreatorPanel(ThemeCreator* creator);

    void showTab(int tab);
    // The working theme changed: the shown tab follows on the next turn.
    void refresh();
    void setWide(bool wide);
    bool wide() const { return _wide; }
    QWidget* list() const { return _list; }
    QList<Pressable*> tabButtons() const { return _tabs; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void fitStarters();
    void colorsTab(QVBoxLayout* column);
    void backgroundTab(QVBoxLayout* column);
    void patternTab(QVBoxLayout* column);
    void effectsTab(QVBoxLayout* column);
    void detailsTab(QVBoxLayout* column);

    ThemeCreator* _creator;
    QList<Pressable*> _tabs;
    QScrollArea* _scroll;
    QWidget* _list = nullptr;
    bool _wide = true;
    bool _pending = false;
    int _builtTab = -1;
    QVariantAnimation* _fade = nullptr;
};

}  // namespace kestu
