// A run of text of the space screens, painted from the current skin: one
// line cut with an ellipsis, or up to a number of wrapped lines whose last
// one is cut; and their framed box.
#pragma once

#include <functional>

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "app/widgets/icons.h"

class QScrollArea;

namespace kestu {

class KestuSkin;

class SpaceText : public QWidget {
public:
    using Tone = std::function<QColor(const KestuSkin&)>;

    SpaceText(QString text, double pixelSize, int weight, Tone tone, int maxLines = 1,
              Qt::Alignment align = Qt::AlignLeft, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return _text; }
    void setOpacity(double opacity);
    void setLetterSpacing(double spacing);
    void setItalic(bool italic);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return _maxLines != 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    // The lines that fit `width`, the last one cut.
    QStringList linesFor(int width) const;

    QString _text;
    double _pixelSize;
    int _weight;
    Tone _tone;
    int _maxLines;
    Qt::Alignment _align;
    double _opacity = 1;
    double _spacing = 0;
    bool _italic = false;
};

// The skin's secondary text colour, the tone of most small marks.
QColor spaceSubtext(const KestuSkin& skin);

// An icon of the space screens in a colour of the current skin, `size` big
// in the middle of a square `box`.
class SpaceIcon : public QWidget {
public:
    SpaceIcon(Icon icon, double size, int box, SpaceText::Tone tone, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon _icon;
    double _size;
    SpaceText::Tone _tone;
};

// A framed box of the space screens: the panel colour with a hairline border.
class SpaceFrame : public QWidget {
public:
    explicit SpaceFrame(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A frameless area of the space screens that scrolls up and down over a
// clear background.
QScrollArea* spaceScrollArea(QWidget* parent);

}  // namespace kestu
