// Whether a medium is on screen. A VisibilityDetector measures which
// fraction of a widget (or of a painted box inside it) is left after every
// clipping ancestor, and reports it at most every 120 ms; VisibleMedia turns
// that into yes or no, also counting its page and the application's state,
// and reports only changes. Pictures that load only while seen and players
// that run only while seen both listen to it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>

#include "app/core/clock.h"

class QWidget;

namespace kestu {

class VisibilityDetector : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t reportEveryMs = 120;

    // Watches `target`; the detector lives as a child of `owner`, or of the
    // target when none is given.
    VisibilityDetector(QWidget* target, std::function<void(double)> onFraction, QObject* owner = nullptr);
    ~VisibilityDetector() override;

    // A painted piece of the target (relative to it) rather than all of it;
    // none: the whole widget.
    void setBox(std::optional<QRectF> box);
    // The fraction visible now, 0 to 1.
    double fraction() const;
    // Something moved that the watched events do not show (a painted list
    // scrolled): measure again soon.
    void changed();
    // The last fraction reported.
    double reported() const { return _last.value_or(0.0); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchAncestors();
    void measure();

    QPointer<QWidget> _target;
    std::optional<QRectF> _box;
    std::function<void(double)> _onFraction;
    std::optional<double> _last;
    std::optional<std::int64_t> _measuredAt;
    Timer _timer;
    std::vector<QPointer<QObject>> _watched;
};

// Calls the action with true when the child became visible to the user
// (some of it on screen, its page the current one, the application neither
// hidden nor suspended) and with false when it stopped; never twice with the
// same value, never after it is gone. Lives as a child of `target`.
class VisibleMedia : public QObject {
    Q_OBJECT
public:
    VisibleMedia(QWidget* target, std::function<void(bool)> onVisible);
    ~VisibleMedia() override;

    void setBox(std::optional<QRectF> box) { _detector->setBox(box); }
    void changed() { _detector->changed(); }
    // Whether the page holding the child is the current page; measured
    // again one frame later.
    void setPageCurrent(bool current);
    bool visible() const { return _reported; }

private:
    void report();

    VisibilityDetector* _detector = nullptr;
    std::function<void(bool)> _onVisible;
    double _fraction = 0.0;
    bool _pageCurrent = true;
    bool _background = false;
    bool _reported = false;
    Timer _frame;
};

}  // namespace kestu
