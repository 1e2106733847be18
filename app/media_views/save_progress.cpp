/*
 * Draws saves in progress from the shared save tracker, as a pill over a whole window and as a
 * dimmed ring over one covered widget. Both widgets keep no progress of their own: the tracker's
 * change signal calls refresh, which shows or hides the widget, and painting reads the tracker
 * again. While a save is still at 0 a 50 ms timer repaints the turning ring; after that the
 * tracker's signals are enough. An event filter on the parent keeps each widget the parent's size.
 */
#include "app/media_views/save_progress.h"

#include <cmath>

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media_cache.h"
#include "app/media/media_saving.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"

namespace kestu {

namespace {

// The ring has to lie half a stroke inside its box, because the pen is centred on the arc; callers
// inset it before the call.
void saveProgressRing(QPainter& p, const QRectF& ring, double value, const QColor& colour, double stroke)
{
    p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    if (value > 0) {
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc therefore starts at twelve and the negative span runs clockwise: 0.25 gives -1440, a
        // quarter turn. Values over 1 stop at the full circle.
        p.drawArc(ring, 90 * 16, -int(std::min(value, 1.0) * 360 * 16));
    } else {
        // The quarter arc's place comes from the clock alone, one turn a second: 250 ms into a
        // second it is turned by 90 degrees. It moves only if something keeps repainting it.
        const int start = int((clock().nowMs() % 1000) * 360 / 1000);
        p.drawArc(ring, -start * 16, 90 * 16);
    }
}

QFont saveProgressFont(int pixels, int weight = 400)
{
    QFont font;
    font.setPixelSize(textPx(pixels));
    font.setWeight(QFont::Weight(weight));
    return font;
}

}  // namespace

QString savePillText(double value, int saves)
{
    const QString label = appStrings().docSaving();
    if (value <= 0)
        return label;
    QString text = label + u' ' + QString::number(std::lround(value * 100)) + u'%';
    // The count includes the save whose percentage is shown, so three saves at 0.456 end in "46%
    // (+2)".
    if (saves >= 2)
        text += QStringLiteral("  (+") + QString::number(saves - 1) + u')';
    return text;
}

// --- SaveStrip ---

SaveStrip::SaveStrip(QWidget* root)
    : QWidget(root)
{
    // The strip covers the whole root, so without this it would take every click meant for the
    // widgets below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(root->rect());
    root->installEventFilter(this);
    connect(&saveTracker(), &SaveTracker::changed, this, &SaveStrip::refresh);
    // Saves may already be running when the strip is made, and the signal tells only of later
    // changes.
    refresh();
}

QString SaveStrip::text() const
{
    const auto saves = saveTracker().active();
    if (saves.empty())
        return {};
    return savePillText(saves.front()->value(), int(saves.size()));
}

QRectF SaveStrip::pillRect() const
{
    const QString shown = text();
    if (shown.isEmpty())
        return {};
    const double textWidth = QFontMetricsF(saveProgressFont(13)).horizontalAdvance(shown);
    // Padding, ring, gap, text, padding: a text 100 wide gives a pill of 156. paintEvent places
    // the ring and the text by the same numbers, so change both together.
    const double w = 14 + 18 + 10 + textWidth + 14;
    const double h = 8 + 18 + 8;
    return QRectF((width() - w) / 2, 8, w, h);
}

void SaveStrip::refresh()
{
    const auto saves = saveTracker().active();
    setVisible(!saves.empty());
    raise();
    if (!saves.empty() && saves.front()->value() <= 0) {
        // A timer already running is left alone, so frequent changes do not restart its interval.
        if (!_spin.isActive())
            _spin.startPeriodic(50, [this] { update(); });
    } else {
        _spin.stop();
    }
    update();
}

bool SaveStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void SaveStrip::paintEvent(QPaintEvent*)
{
    const QRectF pill = pillRect();
    // Also guards front() below: the pill is empty whenever no save is active.
    if (pill.isEmpty())
        return;
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(skin.hairline, 1));
    p.setBrush(skin.panel);
    p.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    const auto saves = saveTracker().active();
    const QRectF ring(pill.left() + 14, pill.top() + 8, 18, 18);
    saveProgressRing(p, ring.adjusted(1.25, 1.25, -1.25, -1.25), saves.front()->value(), skin.accent, 2.5);
    p.setFont(saveProgressFont(13));
    p.setPen(skin.text);
    p.drawText(QRectF(ring.right() + 10, pill.top(), pill.right() - ring.right() - 10, pill.height()),
               Qt::AlignLeft | Qt::AlignVCenter, text());
}

// --- SaveProgressOverlay ---

SaveProgressOverlay::SaveProgressOverlay(std::int64_t attachmentId, QWidget* covered)
    : QWidget(covered)
    , _id(attachmentId)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(covered->rect());
    covered->installEventFilter(this);
    connect(&saveTracker(), &SaveTracker::changed, this, &SaveProgressOverlay::refresh);
    refresh();
}

void SaveProgressOverlay::refresh()
{
    // Looked up anew on each refresh and paint rather than kept, since it is null once this
    // attachment is no longer being saved.
    MediaProgress* progress = saveTracker().progressFor(_id);
    setVisible(progress != nullptr);
    raise();
    if (progress && progress->value() <= 0) {
        if (!_spin.isActive())
            _spin.startPeriodic(50, [this] { update(); });
    } else {
        _spin.stop();
    }
    update();
}

bool SaveProgressOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void SaveProgressOverlay::paintEvent(QPaintEvent*)
{
    MediaProgress* progress = saveTracker().progressFor(_id);
    if (!progress)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 115));
    const QRectF ring(QPointF(width() / 2.0 - 28, height() / 2.0 - 28), QSizeF(56, 56));
    saveProgressRing(p, ring.adjusted(2, 2, -2, -2), progress->value(), Qt::white, 4);
    // At 0 the ring only turns, so no "0%" stands in it.
    if (progress->value() > 0) {
        p.setFont(saveProgressFont(13, 700));
        p.setPen(Qt::white);
        p.drawText(ring, Qt::AlignCenter, QString::number(std::lround(progress->value() * 100)) + u'%');
    }
}

}  // namespace kestu
