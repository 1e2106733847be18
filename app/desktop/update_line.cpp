/*
 * Shows the state of the desktop update as a small round button and starts the next step on a
 * click. The widget keeps no state of its own: the size, tooltip, cursor and painting are all read
 * from DesktopUpdate, and its changed signal leads to rebuild. A click calls update or check,
 * whose progress comes back by the same signal.
 */
#include "app/desktop/update_line.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/desktop/desktop_update.h"
#include "app/theme/theme.h"

namespace kestu {

namespace {

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

}  // namespace

UpdateLine::UpdateLine(DesktopUpdate& update, QWidget* parent)
    : QWidget(parent)
    , _update(update)
{
    followSkin(this);
    connect(&_update, &DesktopUpdate::changed, this, [this] { rebuild(); });
    // The tooltip is worded again in a new language.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { rebuild(); });
    rebuild();
}

// Decides the cursor and the strength of the ink, and must name the same states that
// mouseReleaseEvent acts on.
bool UpdateLine::reactsToTaps() const
{
    return _update.state() == UpdateState::available || _update.state() == UpdateState::failed;
}

QString UpdateLine::tipText() const
{
    const QString version = _update.version().value_or(QString());
    const auto& s = appStrings();
    switch (_update.state()) {
    case UpdateState::available: return s.settingsUpdateAvailable(version);
    case UpdateState::downloading:
        // A progress of 0.426 is shown as 43; an unknown one counts as 0.
        return s.settingsUpdateProgress(version, int(std::lround(_update.progress().value_or(0.0) * 100)));
    case UpdateState::ready: return s.settingsUpdateReady(version);
    case UpdateState::installing: return s.settingsUpdateInstalling(version);
    case UpdateState::failed: return s.settingsUpdateFailed();
    default: return {};
    }
}

QSize UpdateLine::sizeHint() const
{
    const bool shown = _update.state() != UpdateState::idle && _update.state() != UpdateState::checking;
    // The empty size is also what tells rebuild to hide the widget.
    return shown ? QSize(kSize, kSize) : QSize(0, 0);
}

void UpdateLine::rebuild()
{
    const QSize size = sizeHint();
    setFixedSize(size);
    setVisible(!size.isEmpty());
    setCursor(reactsToTaps() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(tipText());
    update();
}

void UpdateLine::paintEvent(QPaintEvent*)
{
    const UpdateState state = _update.state();
    if (state == UpdateState::idle || state == UpdateState::checking)
        return;
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so that the two-pixel outline is not cut off at the widget's edge.
    const QRectF circle(1, 1, kSize - 2, kSize - 2);
    p.setPen(QPen(withAlpha(skin.accentText, 0.22), 2));
    p.setBrush(withAlpha(skin.accent, 0.16));
    p.drawEllipse(circle);

    const QColor ink = withAlpha(skin.accentText, reactsToTaps() ? 0.9 : 0.6);
    // Stays negative in states without a ring. A download at 0 draws none either, as the round pen
    // caps would already show a dot.
    double ring = -1;
    if (state == UpdateState::downloading)
        ring = std::clamp(_update.progress().value_or(0.0), 0.0, 1.0);
    else if (state == UpdateState::ready || state == UpdateState::installing)
        ring = 1.0;
    if (ring > 0) {
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Angles count in sixteenths of a degree, starting at twelve o'clock, and a negative span
        // runs clockwise: a progress of 0.25 gives -1440, a quarter turn.
        p.drawArc(circle.adjusted(1, 1, -1, -1), 90 * 16, -int(std::lround(ring * 360 * 16)));
    }

    // The 14-pixel icon, centred.
    const QPointF c = circle.center();
    p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (state == UpdateState::installing) {
        QPainterPath check;
        check.moveTo(c.x() - 5, c.y());
        check.lineTo(c.x() - 1.5, c.y() + 4);
        check.lineTo(c.x() + 5.5, c.y() - 4);
        p.drawPath(check);
    } else if (state == UpdateState::failed) {
        p.drawLine(QPointF(c.x(), c.y() - 6), QPointF(c.x(), c.y() + 2));
        // The round cap turns this single point into the dot of the exclamation mark.
        p.drawPoint(QPointF(c.x(), c.y() + 5.5));
    } else {
        // The remaining states, available, downloading and ready, share the downward arrow.
        p.drawLine(QPointF(c.x(), c.y() - 6), QPointF(c.x(), c.y() + 5));
        QPainterPath head;
        head.moveTo(c.x() - 4.5, c.y() + 0.5);
        head.lineTo(c.x(), c.y() + 5);
        head.lineTo(c.x() + 4.5, c.y() + 0.5);
        p.drawPath(head);
    }
}

void UpdateLine::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the widget cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // The state is read at release, so a click that comes after the state has moved on does
    // nothing.
    if (_update.state() == UpdateState::available)
        runLogged(_update.update(), QStringLiteral("update: update"));
    else if (_update.state() == UpdateState::failed)
        runLogged(_update.check(), QStringLiteral("update: check"));
}

}  // namespace kestu
