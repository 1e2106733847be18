// The modal bottom sheet the chat's panels open in: the thread, the new
// poll, the saved chat's reminders and its task and reminder forms. It dims
// the window, stands on its foot, closes on a tap outside, on Escape or from
// inside the view, and tells its opener when it has closed.
#pragma once

#include <QCoro/QCoroTask>
#include <QtWidgets/QWidget>

#include "app/core/async.h"

namespace kestu {

struct ChatSheetLook {
    // The share of the window's height the sheet takes; 0 fits the view's
    // size hint (never over 0.92 of the window).
    double heightShare = 0;
    bool dragHandle = false;
    // At most this wide, centred.
    int maxWidth = 640;
};

class ChatSheet : public QWidget {
    Q_OBJECT
public:
    ChatSheet(QWidget* window, QWidget* view, ChatSheetLook look);

    QWidget* view() const { return _view; }
    QRect panelRect() const;
    Future<bool> closed() const { return _closed.future(); }
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* _view;
    ChatSheetLook _look;
    Completer<bool> _closed;
};

// Shows `view` in a sheet over the window of `context`; completes when the
// sheet has closed. Null when `context` has no window.
ChatSheet* openChatSheet(QWidget* context, QWidget* view, ChatSheetLook look);
QCoro::Task<void> showChatSheet(QWidget* context, QWidget* view, ChatSheetLook look);

// Closes the sheet that holds `view`, if any.
void closeChatSheetOf(QWidget* view);

}  // namespace kestu
