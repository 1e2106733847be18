// The text of one page, painted with the layout pagination measured with
// and clipped at its last whole line, so a page never shows half a line at
// its foot. Repaints only when the text, style, scale or direction change.
#pragma once

#include <memory>

#include <QtWidgets/QWidget>

#include "app/apps/reader/pagination.h"

namespace kestu {

class BookPageText : public QWidget {
public:
    explicit BookPageText(QWidget* parent = nullptr);
    ~BookPageText() override;

    // Each schedules a repaint only for a value that differs.
    void setPage(const QString& text, const PageStyle& style, double textScale);

    const QString& text() const { return _text; }
    // How many times the page was painted (for checks of needless repaints).
    int paints() const { return _paints; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Laid out for the current inputs and size; made again after a change.
    void layOut();

    std::unique_ptr<QTextLayout> _laid;
    QSize _laidSize;
    Qt::LayoutDirection _laidDirection = Qt::LeftToRight;
    double _bottom = 0;
    QString _text;
    PageStyle _style;
    double _scale = 1;
    int _paints = 0;
};

}  // namespace kestu
