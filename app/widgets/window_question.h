// A short question over the window: a bold title, an optional body, Cancel
// and one action (or two), its texts worded again in a new language and its
// colours taken again on every skin step. Cancel answers 0, the action 1, the
// other action 2, and a tap beside the card or Escape the modal's dismissed
// value.
#pragma once

#include <functional>

#include <QtCore/QString>

#include "app/theme/theme.h"
#include "app/widgets/window_modal.h"

namespace kestu {

struct WindowQuestionText {
    std::function<QString()> title;
    std::function<QString()> body;  // none: no body line
    std::function<QString()> action;
    QString actionName;  // the action button's object name
    QColor KestuSkin::*actionColor = &KestuSkin::accent;
    // A second action between Cancel and the main one; none: none.
    std::function<QString()> otherAction;
    QString otherActionName;
};

class WindowQuestion : public WindowModal {
public:
    WindowQuestion(QWidget* window, WindowModal::Look look, int dismissed, WindowQuestionText text);
};

}  // namespace kestu
