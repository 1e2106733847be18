/*
 * Queues short messages and shows them one at a time in an overlay widget at the foot of a window.
 * The free functions build a bar and hand it to the registered host. The host takes a bar from its
 * queue, measures and places itself, then starts the display timer. Timeout, a press on the action
 * and replacement by code all end in hideCurrentSnackBar, which reports the reason to the bar's
 * callback and moves on to the next bar. The rectangles and lines computed by layoutBar are what
 * painting and mouse handling read, so it must run before either has a new bar to deal with.
 */
#include "app/theme/text_scale.h"
#include "app/widgets/toast.h"

#include <algorithm>

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

namespace kestu {
namespace {

using namespace std::chrono_literals;

constexpr int kBottomGap = 12;  // floating pills stand this far above the foot
constexpr int kSideRoom = 12;   // pills keep this much room to the window's sides
constexpr int kToastRadius = 14;
constexpr int kUndoRadius = 16;
constexpr int kActionHeight = 32;
constexpr int kActionPadding = 10;
constexpr double kToastTextPx = 12.5;
constexpr double kPlainTextPx = 14.0;

// A QPointer, so it reads as null once the host is destroyed, even if nobody resets it.
QPointer<ToastHost> messenger;

// Converts a pixel size to points for the widget's own vertical DPI. If textPxF leaves 14
// unchanged, a 96 dpi screen gives 14 * 72 / 96 = 10.5 points. The max guards the division against
// a DPI of zero.
QFont fontOfPixels(const QWidget* widget, double px, int weight = QFont::Normal)
{
    QFont font = widget->font();
    font.setPointSizeF(textPxF(px) * 72.0 / std::max(1, widget->logicalDpiY()));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// Lays `text` out in at most `maxLines` lines of `width`; the last line is
// cut with an ellipsis when the text goes on.
QStringList wrapLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // A maxLines of 0 means no limit. On the last allowed line everything from its start to
        // the end of the text is elided as one piece, so the ellipsis appears just when the
        // remainder does not fit.
        if (maxLines > 0 && lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // At least one line is returned, so callers that multiply the count by the line spacing get a
    // height for empty text too.
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

int widestLine(const QStringList& lines, const QFontMetrics& fm)
{
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

}  // namespace

const ToastColors& toastColors()
{
    // Neutral until the skin provides its own.
    static const ToastColors colors{
        QColor(0x2B, 0x30, 0x36, 0xF2),  // panel
        QColor(255, 255, 255, 40),       // hairline
        QColor(0xEE, 0xF0, 0xF2),        // text
        QColor(0x8A, 0xB4, 0xF8),        // accent text
        QColor(0x32, 0x32, 0x32),        // plain background
        QColor(0xFF, 0xFF, 0xFF),        // plain text
    };
    return colors;
}

std::chrono::milliseconds appToastDuration(const QString& text)
{
    // Five units give 500 ms, raised to 600; 20 give 1100; from 30 units on the result stays at
    // 1500.
    const qint64 ms = 300 + 40 * static_cast<qint64>(text.size());
    return std::chrono::milliseconds(std::clamp<qint64>(ms, 600, 1500));
}

void showAppToast(const QString& text)
{
    ToastHost* host = appMessenger();
    if (!host)
        return;
    host->hideCurrentSnackBar();
    host->showSnackBar(SnackBar{SnackBar::Look::toast, text, appToastDuration(text), {}, {}});
}

// The commit hangs on the bar's close callback, so each ending other than the action runs it,
// including a bar that ends before it was ever shown.
void showUndoToast(const QString& text, std::function<void()> commit, const QString& actionLabel)
{
    ToastHost* host = appMessenger();
    if (!host) {
        if (commit)
            commit();
        return;
    }
    // Ending the shown bar first runs its callback synchronously, so the commit of an earlier undo
    // toast is done before the new toast is handed over.
    host->hideCurrentSnackBar();
    host->showSnackBar(SnackBar{SnackBar::Look::undoToast, text, kUndoToastDuration, actionLabel,
                                [commit = std::move(commit)](SnackBarClosedReason reason) {
                                    if (reason != SnackBarClosedReason::action && commit)
                                        commit();
                                }});
}

SnackBar noticeSnackBar(const QString& text, std::chrono::milliseconds duration)
{
    return SnackBar{SnackBar::Look::plain, text, std::min(duration, kNoticeMaxDuration), {}, {}};
}

// ---------------------------------------------------------------------------

ToastHost::ToastHost(QWidget* window)
    : QWidget(window)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
    window->installEventFilter(this);
    hide();
}

ToastHost::~ToastHost()
{
    // Set before any callback runs: a callback that shows another bar on this host then has it
    // closed at once with remove instead of queued on a dying widget.
    _closing = true;
    if (messenger == this)
        messenger = nullptr;
    // Every bar is moved to a local list first, the shown one ahead of the queued ones, so
    // callbacks that reach back into the host cannot disturb the loop and find nothing left to end
    // twice.
    std::deque<SnackBar> ending;
    if (_current)
        ending.push_back(std::move(*_current));
    _current.reset();
    for (SnackBar& bar : _queue)
        ending.push_back(std::move(bar));
    _queue.clear();
    for (SnackBar& bar : ending)
        if (bar.onClosed)
            bar.onClosed(SnackBarClosedReason::remove);
}

void ToastHost::showSnackBar(SnackBar bar)
{
    if (_closing) {
        if (bar.onClosed)
            bar.onClosed(SnackBarClosedReason::remove);
        return;
    }
    _queue.push_back(std::move(bar));
    if (!_current)
        showNext();
}

void ToastHost::hideCurrentSnackBar(SnackBarClosedReason reason)
{
    if (!_current)
        return;
    // The bar is moved out and the host's state cleared before the callback runs. The callback may
    // therefore show or hide bars itself without ending this one a second time.
    SnackBar ended = std::move(*_current);
    _current.reset();
    _timer.stop();
    _actionPressed = false;
    hide();
    if (ended.onClosed)
        ended.onClosed(reason);  // may show another snack bar
    // Checked again because the callback may already have started the next bar; calling showNext
    // then would overwrite it without closing it.
    if (!_current)
        showNext();
}

QString ToastHost::currentText() const { return _current ? _current->text : QString(); }

std::chrono::milliseconds ToastHost::currentDuration() const { return _current ? _current->duration : 0ms; }

void ToastHost::showNext()
{
    if (_queue.empty() || _closing)
        return;
    _current = std::move(_queue.front());
    _queue.pop_front();
    // Sheets float over the window itself: a host inside it, such as the
    // root view's, would show its toasts beneath them.
    if (QWidget* top = window(); top && top != this && parentWidget() != top) {
        // The resize filter moves along with the parent, since eventFilter reacts only to the
        // current parent. setParent also hides the widget, which the show below makes good.
        parentWidget()->removeEventFilter(this);
        setParent(top);
        top->installEventFilter(this);
    }
    layoutBar();
    show();
    raise();
    update();
    // The timer starts once the bar is on screen, so time spent waiting in the queue does not
    // count towards its duration.
    _timer.start(_current->duration.count(), [this] { hideCurrentSnackBar(SnackBarClosedReason::timeout); });
}

QFont ToastHost::barFont() const
{
    if (_current && _current->look == SnackBar::Look::plain)
        return fontOfPixels(this, kPlainTextPx);
    return fontOfPixels(this, kToastTextPx);
}

// Wraps the text for the shown look, then sizes and places the host in its parent's coordinates.
// The stored rectangles are relative to the host itself. The max calls keep the wrapping width at
// 1 or more in a very narrow window.
void ToastHost::layoutBar()
{
    QWidget* window = parentWidget();
    if (!_current || !window)
        return;
    const int windowW = window->width();
    const int windowH = window->height();
    const QFont font = barFont();
    const QFontMetrics fm(font);
    // Cleared for every look; the undo toast alone fills it again. An empty rectangle contains no
    // point, so the other looks have no button to paint or press.
    _actionRect = {};

    switch (_current->look) {
    case SnackBar::Look::plain: {
        const int textW = std::max(1, windowW - 32);
        _lines = wrapLines(_current->text, font, textW, 0);
        const int height = int(_lines.size()) * fm.lineSpacing() + 28;
        setGeometry(0, windowH - height, windowW, height);
        _pillRect = rect();
        _textRect = QRect(16, 14, textW, height - 28);
        break;
    }
    case SnackBar::Look::toast: {
        // The 28 is the 14 pixel padding on both sides. A window 400 wide leaves 400 - 24 - 28 =
        // 348 for text, so the widest pill is 376 and keeps 12 free at each side.
        const int maxTextW = std::max(1, windowW - 2 * kSideRoom - 28);
        _lines = wrapLines(_current->text, font, maxTextW, 0);
        const int textW = widestLine(_lines, fm);
        const int textH = int(_lines.size()) * fm.lineSpacing();
        const QSize pill(textW + 28, textH + 12);
        setGeometry((windowW - pill.width()) / 2, windowH - kBottomGap - pill.height(), pill.width(), pill.height());
        _pillRect = rect();
        _textRect = QRect(14, 6, textW, textH);
        break;
    }
    case SnackBar::Look::undoToast: {
        // The label is measured in the bold font that paintEvent draws it with; measuring in the
        // normal one could make the button too narrow.
        const QFontMetrics bold(fontOfPixels(this, kToastTextPx, QFont::Bold));
        const int buttonW = bold.horizontalAdvance(_current->actionLabel) + 2 * kActionPadding;
        const int maxTextW = std::max(1, windowW - 2 * kSideRoom - 14 - 4 - buttonW - 4);
        _lines = wrapLines(_current->text, font, maxTextW, 2);
        const int textW = widestLine(_lines, fm);
        const int textH = int(_lines.size()) * fm.lineSpacing();
        // The taller of text and button sets the height and the other is centred. One line of 17
        // gives an inner height of 32, a pill of 36 and text starting at 2 + 7 = 9; two lines give
        // 34 and a pill of 38.
        const int innerH = std::max(textH, kActionHeight);
        const QSize pill(14 + textW + 4 + buttonW + 4, innerH + 4);
        setGeometry((windowW - pill.width()) / 2, windowH - kBottomGap - pill.height(), pill.width(), pill.height());
        _pillRect = rect();
        _textRect = QRect(14, 2 + (innerH - textH) / 2, textW, textH);
        _actionRect = QRect(14 + textW + 4, 2 + (innerH - kActionHeight) / 2, buttonW, kActionHeight);
        break;
    }
    }
}

void ToastHost::paintEvent(QPaintEvent*)
{
    if (!_current)
        return;
    const ToastColors& colors = toastColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = barFont();
    const QFontMetrics fm(font);

    if (_current->look == SnackBar::Look::plain) {
        p.fillRect(rect(), colors.plainBackground);
        p.setPen(colors.plainText);
    } else {
        const int radius = _current->look == SnackBar::Look::toast ? kToastRadius : kUndoRadius;
        p.setPen(QPen(colors.hairline, 1));
        p.setBrush(colors.panel);
        // Insetting by half a pixel centres the 1 pixel outline on the edge pixels, so it is not
        // clipped by the widget's border.
        p.drawRoundedRect(QRectF(_pillRect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        p.setPen(colors.text);
    }

    p.setFont(font);
    const Qt::Alignment align = _current->look == SnackBar::Look::toast ? Qt::AlignHCenter : Qt::AlignLeft;
    int y = _textRect.top();
    // Lines are drawn with the same font and spacing that layoutBar measured; change both together
    // or the text drifts out of its rectangle.
    for (const QString& line : _lines) {
        p.drawText(QRect(_textRect.left(), y, _textRect.width(), fm.lineSpacing()), align | Qt::AlignVCenter, line);
        y += fm.lineSpacing();
    }

    if (_actionRect.isValid()) {
        if (_actionPressed) {
            QColor pressed = colors.accentText;
            pressed.setAlpha(40);
            p.setPen(Qt::NoPen);
            p.setBrush(pressed);
            p.drawRoundedRect(QRectF(_actionRect).adjusted(2, 2, -2, -2), 12, 12);
        }
        p.setPen(colors.accentText);
        p.setFont(fontOfPixels(this, kToastTextPx, QFont::Bold));
        p.drawText(_actionRect, Qt::AlignCenter, _current->actionLabel);
    }
}

// Only arms the button. The action fires on release, and only if that is inside the button too, so
// sliding off before letting go cancels it.
void ToastHost::mousePressEvent(QMouseEvent* event)
{
    _actionPressed = _actionRect.contains(event->position().toPoint());
    update();
}

void ToastHost::mouseReleaseEvent(QMouseEvent* event)
{
    const bool hit = _actionPressed && _actionRect.contains(event->position().toPoint());
    // Disarmed before the bar is ended, as ending it can bring up another bar whose button must
    // not look pressed.
    _actionPressed = false;
    update();
    if (hit)
        hideCurrentSnackBar(SnackBarClosedReason::action);
}

void ToastHost::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(_actionRect.contains(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool ToastHost::eventFilter(QObject* watched, QEvent* event)
{
    // The host is placed by absolute geometry, so it has to be laid out again when its parent
    // changes size. The running timer is left alone.
    if (watched == parentWidget() && event->type() == QEvent::Resize && _current)
        layoutBar();
    return QWidget::eventFilter(watched, event);
}

ToastHost* appMessenger() { return messenger.data(); }

ToastHost* installAppMessenger(QWidget* window)
{
    // Reuses a host that is a direct child of the window, so repeated calls do not stack up
    // overlays.
    ToastHost* host = window->findChild<ToastHost*>(QString(), Qt::FindDirectChildrenOnly);
    if (!host)
        host = new ToastHost(window);
    messenger = host;
    return host;
}

}  // namespace kestu
