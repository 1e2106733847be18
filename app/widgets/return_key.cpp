#include "app/widgets/return_key.h"

#include <QtGui/QKeyEvent>

namespace kestu {

ReturnKey returnKeyOf(const QKeyEvent& event)
{
    const auto held =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Return is the main Enter key; the keypad's Enter is Key_Enter.
    if (event.key() == Qt::Key_Return && held == Qt::NoModifier && !(event.modifiers() & Qt::KeypadModifier))
        return ReturnKey::submit;
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        return ReturnKey::lineBreak;
    return ReturnKey::other;
}

}  // namespace kestu
