// The one colour dialog of the program: a saturation/value square, a hue
// strip and a hex field over the window. Save answers the colour; Cancel,
// Escape and a click beside the card answer none.
#pragma once

#include <optional>

#include <QtCore/QString>
#include <QtGui/QColor>

#include <QCoro/QCoroTask>

class QWidget;

namespace kestu {

// The working colour of the dialog; the hue survives a grey.
struct PickerHsv {
    double hue = 0;         // 0..360
    double saturation = 0;  // 0..1
    double value = 0;       // 0..1
    double alpha = 1;       // 0..1
};

PickerHsv pickerHsvOf(const QColor& color);
QColor pickerColorOf(const PickerHsv& hsv);
// "RRGGBB" in upper case; the alpha is left out.
QString pickerHexOf(const QColor& color);
// An opaque colour from six hex digits, every "#" ignored; none otherwise.
std::optional<QColor> pickerHexColor(const QString& text);

// Opens the dialog over `context`'s window on `initial`.
QCoro::Task<std::optional<QColor>> pickColor(QWidget* context, QColor initial);

// The open dialog of `window`, or null.
QWidget* openColourPickerOf(QWidget* window);

}  // namespace kestu
