// Small shared controls: the accent text button, the round icon button, the
// busy spinner and the check box.
#pragma once

#include <functional>

#include <QtCore/QVariantAnimation>

#include "app/widgets/pressable.h"

namespace kestu {

// A small text button in the accent tone, as wide as its text (at most
// `maxWidth`), cut with an ellipsis when narrower.
class TextButton : public Pressable {
public:
    explicit TextButton(QWidget* parent, int maxWidth = QWIDGETSIZE_MAX);
    void setText(const QString& text);
    QString text() const { return _text; }
    // Over a picture or a page dark in every skin (a camera), the label in
    // `color`; an invalid colour gives the skin's accent text back.
    void setColor(const QColor& color);
    QColor color() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont buttonFont() const;
    QString _text;
    int _maxWidth;
    QColor _color;
};

// A compact text button whose owner sets the colour (the dimmed look of a
// disabled action, the accent or danger tone of a live one): the label at
// `pixels` and `weight`, `pad` on each side, at least `minimum` large.
class LabelButton : public Pressable {
public:
    LabelButton(const QString& label, int pixels, int weight, QSize minimum, int pad, QWidget* parent);
    void setColor(const QColor& color);
    void setLabel(const QString& label);
    QColor color() const { return _color; }
    QString label() const { return _label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    QString _label;
    int _pixels;
    int _weight;
    QSize _minimum;
    int _pad;
    QColor _color;
};

// A round icon button in the text colour.
class IconButton : public Pressable {
public:
    IconButton(Icon icon, double size, QWidget* parent);
    void setIcon(Icon icon);
    Icon icon() const { return _icon; }
    // The icon's colour taken from the skin at every paint (none: the text
    // colour), and its size as a share of the button's width (0.6).
    void setTint(std::function<QColor(const KestuSkin&)> tint);
    void setGlyphShare(double share);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon _icon;
    std::function<QColor(const KestuSkin&)> _tint;
    double _glyphShare = 0.6;
};

// The busy spinner that takes a button's place while its work runs; it
// turns only while shown.
class Spinner : public QWidget {
public:
    Spinner(int size, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int _size;
    QVariantAnimation _turn;
};

// A check box in the accent tone.
class CheckBox : public Pressable {
public:
    explicit CheckBox(QWidget* parent);
    void setChecked(bool checked);
    bool isChecked() const { return _checked; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _checked = false;
};

}  // namespace kestu
