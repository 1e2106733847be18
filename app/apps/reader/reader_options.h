// The reading options, a sheet from the bottom of the window: the paper, PDF
// page turning and the brightness drag. A choice applies at once; the sheet
// follows `readerSettings` while it is open.
#pragma once

class QWidget;

namespace kestu {

// Opens the sheet over the window of `context`; it closes on a tap beside it
// or Escape. The sheet, for tests.
QWidget* showReaderOptions(QWidget* context);

}  // namespace kestu
