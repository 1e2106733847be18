// The sheet that chooses the quality of a running screen share. The caller
// gives the quality in force and a setter that completes with true once the
// change was applied.
#pragma once

#include <functional>

#include <QCoro/QCoroTask>

#include "app/calls/screen_share_quality.h"
#include "app/widgets/window_modal.h"

namespace kestu {

using ScreenShareSetter = std::function<QCoro::Task<bool>(ScreenShareQuality)>;

class ScreenShareQualitySheet : public WindowModal {
    Q_OBJECT
public:
    ScreenShareQualitySheet(ScreenShareQuality current, QWidget* window);
    // The rows in order (for the tests): "standard", "fullHd", "quadHd".
    QWidget* row(ScreenShareQuality quality) const;
};

// Shows the sheet over the window of `from`; a chosen quality other than
// `current` goes to the setter, and a refusal shows "Could not change stream
// quality." while `from` still lives. Completes when the setter finished.
QCoro::Task<void> showScreenShareQualityMenu(QWidget* from, ScreenShareSetter setter, ScreenShareQuality current);

}  // namespace kestu
