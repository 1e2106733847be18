// The contract between the shell, which shows one open mini-app at a time,
// and the app: whether the shell's swipe back leaves the app, the app's own
// back step, and the chevron every app puts in its header.
#pragma once

#include <functional>

#include "app/core/value_notifier.h"
#include "app/widgets/pressable.h"

class QBoxLayout;
class QLabel;

namespace kestu {

// While true (the start, and every opening of an app) the shell's swipe back
// over the open app leaves it. An app that needs horizontal drags turns it
// off after its screen's first frame and on again when its screen goes.
ValueNotifier<bool>& appSwipeBackEnabled();

// Asked first whenever the user asks to leave the app: true means the app
// dealt with it (it closed an inner level) and stays open. Every setting,
// even to the same function, tells the listeners.
class AppBackHandler : public ChangeNotifier {
    Q_OBJECT
public:
    using Handler = std::function<bool()>;
    const Handler& value() const { return _handler; }
    void setValue(Handler handler);
    explicit operator bool() const { return bool(_handler); }

private:
    Handler _handler;
};
AppBackHandler& appBackHandler();

// The back chevron of an app's header: 40 × 40, the chevron at 30 in the
// text colour; a press asks the shell to leave the app.
class AppExitArrow : public Pressable {
    Q_OBJECT
public:
    explicit AppExitArrow(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Puts the header of an app's page into `row`: the exit chevron, then the
// page's title (24, bold, the text colour) taking the rest; the caller
// words the title.
QLabel* addAppTitle(QBoxLayout* row, QWidget* parent);

}  // namespace kestu
