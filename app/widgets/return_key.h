// What Return means in a multi-line message field: the main key alone
// sends; with a modifier, and the keypad's Enter, it breaks the line.
#pragma once

class QKeyEvent;

namespace kestu {

enum class ReturnKey { submit, lineBreak, other };

ReturnKey returnKeyOf(const QKeyEvent& event);

}  // namespace kestu
