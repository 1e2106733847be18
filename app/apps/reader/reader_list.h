// The scrolling column of rows of the reader's lists (the shelf, the online
// library's dialog), on the ground of whatever holds it.
#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace kestu {

// A frameless vertical scroll area whose content is a column laid out by
// `column`, `spacing` apart; `list` is that content.
QScrollArea* readerScrollColumn(QWidget* parent, QWidget*& list, QVBoxLayout*& column, int spacing);

}  // namespace kestu
