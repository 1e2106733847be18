/*
 * Covers the whole window with one widget that paints the dimming and the panel itself and lays
 * the caller's view inside the panel. Layout, painting and the test for a press outside all ask
 * panelRect(), so they agree on where the panel is. Closing completes a future, which the waiting
 * coroutine holds apart from the sheet.
 */
#include "app/screens/chat/chat_sheet.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>

#include "app/theme/theme.h"

namespace kestu {

namespace {
constexpr int kChatSheetHandleSpace = 18;
constexpr double kChatSheetMaxShare = 0.92;
}  // namespace

ChatSheet::ChatSheet(QWidget* window, QWidget* view, ChatSheetLook look)
    : QWidget(window)
    , _view(view)
    , _look(look)
{
    setObjectName(QStringLiteral("chatSheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    // Closed by any road (its window going too): the opener hears of it.
    connect(this, &QObject::destroyed, [closed = _closed] { closed.complete(true); });
    // setParent() hides a widget, so the view needs its own show() further down. The filter set
    // here is how a changed content height reaches place().
    view->setParent(this);
    view->installEventFilter(this);
    // The sheet covers its window whatever size that takes while it is open.
    window->installEventFilter(this);
    place();
    show();
    raise();
    view->show();
    // The keys come here (Escape closes), unless the view put the focus
    // into itself already (a field it fills).
    if (!isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::PopupFocusReason);
}

QRect ChatSheet::panelRect() const
{
    const int w = std::min(width(), _look.maxWidth);
    const int top = _look.dragHandle ? kChatSheetHandleSpace : 0;
    // The wanted height is a share of the sheet, or the view's size hint plus the handle's space.
    // In a window 1000 high, a view asking for 1200 gets 920.
    int h = _look.heightShare > 0 ? int(std::lround(height() * _look.heightShare))
                                  : _view->sizeHint().height() + top;
    h = std::clamp(h, std::min(120, height()), int(height() * kChatSheetMaxShare));
    return QRect((width() - w) / 2, height() - h, w, h);
}

void ChatSheet::place()
{
    // Setting the geometry brings a resize event that calls place() again; the comparison ends
    // that round.
    if (parentWidget() && geometry() != parentWidget()->rect())
        setGeometry(parentWidget()->rect());
    const QRect panel = panelRect();
    const int top = _look.dragHandle ? kChatSheetHandleSpace : 0;
    _view->setGeometry(panel.adjusted(0, top, 0, 0));
}

void ChatSheet::dismiss()
{
    if (_closed.isDone())
        return;
    _closed.complete(true);
    close();
}

void ChatSheet::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 70));
    const QRectF panel(panelRect());
    QPainterPath path;
    // The path runs 18 px past the foot, so the lower rounded corners fall outside the widget and
    // the panel meets the window's edge square.
    path.addRoundedRect(panel.adjusted(0, 0, 0, 18), 18, 18);
    p.fillPath(path, skin.surface);
    if (_look.dragHandle) {
        p.setBrush(skin.subtext);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(panel.center().x() - 20, panel.top() + 7, 40, 4), 2, 2);
    }
}

void ChatSheet::resizeEvent(QResizeEvent*) { place(); }

void ChatSheet::mousePressEvent(QMouseEvent* event)
{
    if (!panelRect().contains(event->position().toPoint()))
        dismiss();
}

void ChatSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        return dismiss();
    QWidget::keyPressEvent(event);
}

bool ChatSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // A view whose content changed its height asks for a new place.
    if (watched == _view && event->type() == QEvent::LayoutRequest && _look.heightShare <= 0)
        place();
    return QWidget::eventFilter(watched, event);
}

ChatSheet* openChatSheet(QWidget* context, QWidget* view, ChatSheetLook look)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window) {
        // The view belongs to this function from the call on, so without a window it is deleted
        // here. A caller must not touch it after a null result.
        delete view;
        return nullptr;
    }
    return new ChatSheet(window, view, look);
}

QCoro::Task<void> showChatSheet(QWidget* context, QWidget* view, ChatSheetLook look)
{
    ChatSheet* sheet = openChatSheet(context, view, look);
    if (!sheet)
        co_return;
    // The sheet deletes itself on closing, so the future is taken into the coroutine first and the
    // sheet is not used after the wait.
    auto closing = sheet->closed();
    co_await closing;
}

void closeChatSheetOf(QWidget* view)
{
    for (QWidget* at = view; at; at = at->parentWidget())
        if (auto* sheet = qobject_cast<ChatSheet*>(at))
            return sheet->dismiss();
}

}  // namespace kestu
