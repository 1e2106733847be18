// What the scenes share: a board with the current skin's page background
// and small captions.
#pragma once

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/pressable.h"

namespace kestu::screenshot {

class Board : public QWidget {
public:
    Board() { followSkin(this); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), skinOf(this).main);
        p.fillRect(rect(), skinOf(this).pageGradient.brush(rect()));
    }
};

inline QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text.toUpper(), parent);
    QFont f = label->font();
    f.setPixelSize(11);
    f.setWeight(QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    label->setFont(f);
    followSkinText(label, &KestuSkin::subtext);
    return label;
}

// A page filling a board, with press animations off.
inline QWidget* pageBoard(QWidget* page)
{
    Pressable::setAnimationDuration(0);
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(page);
    return board;
}

}  // namespace kestu::screenshot
