// Small pieces the settings and account pages share: an information row
// (icon, title, lines under it, an optional widget at its end), a text line
// in the skin's colours and a page column inside a scroll area.
#pragma once

#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "app/widgets/icons.h"

class QScrollArea;
class QVBoxLayout;

namespace kestu {

class InfoRow : public QWidget {
    Q_OBJECT
public:
    // `iconColor` invalid: the secondary text colour.
    InfoRow(Icon icon, const QColor& iconColor, const QString& title, const QStringList& lines,
            QWidget* trailing = nullptr, QWidget* parent = nullptr);
    QString title() const { return _title; }
    QStringList lines() const { return _lines; }
    QColor iconColor() const { return _iconColor; }
    Icon icon() const { return _icon; }
    QWidget* trailing() const { return _trailing; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Icon _icon;
    QColor _iconColor;
    QString _title;
    QStringList _lines;
    QWidget* _trailing;
};

// A plain text line in the skin's colours.
class TextLine : public QWidget {
    Q_OBJECT
public:
    enum class Tone { text, secondary, danger, accent };
    TextLine(const QString& text, int pixels, Tone tone = Tone::text, Qt::Alignment align = Qt::AlignLeading,
             bool bold = false, QWidget* parent = nullptr);
    QString text() const { return _text; }
    void setText(const QString& text);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont lineFont() const;
    QString _text;
    int _pixels;
    Tone _tone;
    Qt::Alignment _align;
    bool _bold;
};

// A scroll area without a frame or background, and the column inside it.
QScrollArea* settingsScrollArea(QWidget* parent);
QVBoxLayout* settingsColumn(QWidget* content);
// Puts `content` in the scroll area at the same scroll position. The old
// content goes once control is back in the event loop, since the control
// whose action asked for the change may be inside it.
void replaceScrollContent(QScrollArea* scroll, QWidget* content);

}  // namespace kestu
