/*
 * Builds a frameless scroll area around a column of rows and returns the content and its layout
 * through the reference parameters for the caller to fill.
 */
#include "app/apps/reader/reader_list.h"

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace kestu {

QScrollArea* readerScrollColumn(QWidget* parent, QWidget*& list, QVBoxLayout*& column, int spacing)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    list = new QWidget;
    list->setAutoFillBackground(false);
    column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // QScrollArea needs the content's layout set before this call, and it takes ownership of the
    // content.
    scroll->setWidget(list);
    return scroll;
}

}  // namespace kestu
