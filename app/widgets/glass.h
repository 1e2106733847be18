// Glass panels: floating parts of the window (the side capsule, the island
// dock, badges over video) show the content behind them blurred. Glass is
// allowed only while the theme and the settings allow it; otherwise the same
// panels are drawn solid.
#pragma once

#include <QtCore/QObject>
#include <QtWidgets/QWidget>

namespace kestu {

// Whether glass panels may blur: false at start, decided by initGlass and
// then following the settings and the skin.
class GlassState : public QObject {
    Q_OBJECT
public:
    bool canBlur() const { return _canBlur; }
    bool supported() const { return _supported; }

signals:
    void changed();

private:
    friend void initGlass();
    friend void resetGlass();
    void recompute();

    bool _canBlur = false;
    bool _supported = false;
    QMetaObject::Connection _settings;
    QMetaObject::Connection _skin;
};

GlassState& glassCanBlur();

// The first step of the warm-up after start. With a matte skin current, glass
// stays off for the whole run; otherwise glass follows the setting
// glassEffect and the skin from now on.
void initGlass();

// Back to the state before initGlass (tests).
void resetGlass();

// A frosted panel behind `child`: what lies behind it blurred and saturated,
// clipped to the radius; without glass a panel of the main colour.
class GlassBlur : public QWidget {
    Q_OBJECT
public:
    GlassBlur(double radius, double sigma, QWidget* child, QWidget* parent = nullptr);

    double radius() const { return _radius; }
    double sigma() const { return _sigma; }
    // Whether it blurs right now (glass allowed and no high contrast).
    bool blurs() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _radius;
    double _sigma;
};

// A small translucent black badge panel: blurred behind at sigma 12 when
// glass is on (black at 35 %), plain black at 50 % otherwise.
class ClearGlass : public QWidget {
    Q_OBJECT
public:
    ClearGlass(double radius, double padding, QWidget* child, QWidget* parent = nullptr);

    bool blurs() const;
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _radius;
};

// The shell's side capsule: a GlassBlur of radius 23 and sigma 18.
GlassBlur* glassIf(QWidget* child);

}  // namespace kestu
