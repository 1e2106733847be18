// The views that put page decorations on screen. None takes pointer input:
// what they wrap stays fully usable. Each moving one owns a DecorClock that
// runs only while its value moves and it may animate.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "app/protocol/page_decor.h"
#include "app/themes/page_decor/decor_clock.h"
#include "app/themes/page_decor/decor_paint.h"
#include "app/themes/tick_ground.h"

class QPainter;

namespace kestu {

// The animated cover picture; takes no space for an unlisted cover.
class PageCover : public QWidget {
    Q_OBJECT
public:
    struct Look {
        ProfileCover cover = ProfileCover::none;
        std::optional<double> height;  // none: as tall as it is given
        double radius = 0;
        bool still = false;
        CoverFade fade;
    };
    explicit PageCover(Look look, QWidget* parent = nullptr);

    void setLook(Look look);
    const Look& look() const { return _look; }
    const DecorClock& clock() const { return *_clock; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyLook();

    Look _look;
    DecorClock* _clock;
};

// A still cover fading sideways behind a name row.
class Nameplate : public QWidget {
    Q_OBJECT
public:
    Nameplate(ProfileCover cover, QWidget* content, double radius, double sideFade, QWidget* parent = nullptr);
    void setCover(ProfileCover cover);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ProfileCover _cover;
    double _radius;
    double _sideFade;
};

// The animated cover behind a page header, reaching `top` above it and
// `side` beyond it on the left and right.
class CoverBackdrop : public QWidget {
    Q_OBJECT
public:
    CoverBackdrop(ProfileCover cover, QWidget* content, double top, double side, QWidget* parent = nullptr);
    void setCover(ProfileCover cover);
    PageCover* cover() const { return _cover; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyMargins();

    PageCover* _cover;
    double _top;
    double _side;
};

// Particles over a page's identity block, reaching 8 beyond it at the sides
// and 10 above and below.
class PageOrnament : public QWidget {
    Q_OBJECT
public:
    PageOrnament(OrnamentKind ornament, QWidget* content, QWidget* parent = nullptr);
    void setOrnament(OrnamentKind ornament);
    OrnamentKind ornament() const { return _ornament; }
    const DecorClock& clock() const;
    // How much of the content's height, from its top, the ornament frames;
    // unset, all of it. Rows under the framed block stay clear of it.
    void setFramedHeight(std::function<int()> height);
    // Where the ornament is painted, in this widget.
    QRect paintedArea() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeLayer();

    class Layer;
    OrnamentKind _ornament;
    Layer* _layer;
    QWidget* _content;
    std::function<int()> _framedHeight;
};

// The layer behind a whole page; the still ones are painted once per size.
class PageBackground : public QWidget {
    Q_OBJECT
public:
    explicit PageBackground(BackgroundKind background, QWidget* parent = nullptr);
    void setBackground(BackgroundKind background);
    BackgroundKind background() const { return _background; }
    const DecorClock& clock() const { return *_clock; }
    // How often the still picture was painted (for the tests' eyes).
    int stillPaints() const { return _stillPaints; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BackgroundKind _background;
    DecorClock* _clock;
    QImage _still;
    int _stillPaints = 0;
};

// A display name whose glyphs wear a sliding colour gradient; one gradient
// runs across all its lines. Plain styles show the caller's colour.
class StyledName : public QWidget {
    Q_OBJECT
public:
    explicit StyledName(NameStyle style, QWidget* parent = nullptr);
    ~StyledName() override;
    void setNameStyle(NameStyle style);
    NameStyle nameStyle() const { return _style; }
    void setText(const QString& text);
    QString text() const { return _text; }
    // The plain colour; none: the skin's text colour.
    void setColor(std::optional<QColor> color);
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment alignment);
    const DecorClock& clock() const { return *_clock; }
    // Ticks over the ground kept from the window's whole paints: for a name
    // over a see-through bar, whose ground stands still while it slides.
    void keepGround();
    const TickGround* ground() const { return _ground; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return _maxLines != 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Laid;
    void paintName(QPainter& painter);
    // A tick of a moving name with no painter: the letters the last paint
    // drew, tinted anew and blended over the kept ground.
    bool tickStraight(const TickGround::Straight& tick);
    // The name's lines for its text, font and width, laid out once.
    Laid& laidOut();

    std::unique_ptr<Laid> _laid;
    QString _text;
    std::optional<QColor> _color;
    int _maxLines = 1;
    Qt::Alignment _alignment = Qt::AlignLeft | Qt::AlignVCenter;
    NameStyle _style;
    DecorClock* _clock;
    TickGround* _ground = nullptr;
};

// A rim, a pulsing glow or a passing shine around a button; the button
// keeps its clicks.
class EffectButton : public QWidget {
    Q_OBJECT
public:
    // `color` none: the skin's accent.
    EffectButton(ButtonEffectKind effect, std::optional<QColor> color, QWidget* content, double radius = 10,
                 QWidget* parent = nullptr);
    void setEffect(ButtonEffectKind effect);
    ButtonEffectKind effect() const { return _effect; }
    QWidget* content() const { return _content; }
    const DecorClock& clock() const { return *_clock; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Shine;
    void applyMargins();

    ButtonEffectKind _effect;
    std::optional<QColor> _color;
    QWidget* _content;
    double _radius;
    DecorClock* _clock;
    Shine* _shine;
};

}  // namespace kestu
