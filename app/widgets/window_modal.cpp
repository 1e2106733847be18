#include "app/widgets/window_modal.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>

#include "app/core/async.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/sheet_kit.h"

namespace kestu {

WindowModal::WindowModal(QWidget* window, Look look, int dismissed)
    : QWidget(window)
    , _card(new QWidget(this))
    , _look(look)
    , _dismissed(dismissed)
{
    setFocusPolicy(Qt::StrongFocus);
    // A layer of its own: Escape reaches it when it is the top one, also with
    // the focus left outside it, and never the sheet it was opened over. It
    // answers as its own key handling says (some refuse Escape).
    new EscapeCloses(
        this,
        [this] {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            keyPressEvent(&escape);
        },
        true);
    // The veil and the card are painted in the skin's colours.
    followSkin(this);
}

WindowModal::~WindowModal()
{
    if (!_answered) {
        _answered = true;
        Q_EMIT answered(_dismissed);
    }
}

void WindowModal::answer(int value)
{
    if (_answered)
        return;
    _answered = true;
    hide();
    Q_EMIT answered(value);
    deleteAfterQueuedCalls(this);
}

void WindowModal::open()
{
    setGeometry(parentWidget()->rect());
    parentWidget()->installEventFilter(this);
    // Content shown after this shows a moment later; the card is placed
    // again when its layout asks.
    _card->installEventFilter(this);
    returnFocusOnHide(this);
    show();
    raise();
    setFocus();
}

void WindowModal::setHeightShare(double share)
{
    _look.heightShare = share;
    place();
}

void WindowModal::place()
{
    const int width = _look.atBottom ? std::min(this->width(), _look.maxWidth)
                                     : std::max(0, std::min(this->width() - 48, _look.maxWidth));
    const int wanted = _card->layout() ? _card->layout()->heightForWidth(width) : -1;
    int height = wanted > 0 ? wanted : _card->sizeHint().height();
    if (_look.height > 0)
        height = _look.height;
    // A card of a fixed height keeps it whatever it is given: place it by
    // that height, or it hangs past the window's edge.
    if (_card->minimumHeight() == _card->maximumHeight())
        height = _card->maximumHeight();
    if (_look.atBottom && _look.heightShare > 0)
        height = int(std::lround(this->height() * _look.heightShare));
    if (_look.atTopRight) {
        const int w = std::max(0, std::min(this->width() - _look.right, _look.maxWidth));
        const int h = std::max(0, std::min(height, this->height() - _look.top));
        _card->setGeometry(isRightToLeft() ? _look.right : this->width() - _look.right - w, _look.top, w, h);
    } else if (_look.atBottom) {
        const int h = std::min(height, this->height());
        _card->setGeometry((this->width() - width) / 2, this->height() - h, width, h);
    } else {
        _card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    }
}

void WindowModal::resizeEvent(QResizeEvent*) { place(); }

void WindowModal::changeEvent(QEvent* event)
{
    // A new language may read the other way: the corner card moves over.
    if (event->type() == QEvent::LayoutDirectionChange)
        place();
    QWidget::changeEvent(event);
}

void WindowModal::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, _look.veil));
    p.setRenderHint(QPainter::Antialiasing);
    QRectF card(_card->geometry());
    // A card at the bottom edge rounds only its top corners.
    if (_look.atBottom)
        card.adjust(0, 0, 0, _look.radius);
    QPainterPath path;
    path.addRoundedRect(card, _look.radius, _look.radius);
    p.fillPath(path, skin.surface);
}

void WindowModal::mousePressEvent(QMouseEvent* event)
{
    if (!_card->geometry().contains(event->position().toPoint()))
        answer(_dismissed);
}

void WindowModal::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        answer(_dismissed);
    else
        QWidget::keyPressEvent(event);
}

bool WindowModal::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    else if (watched == _card && event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::eventFilter(watched, event);
}

QLabel* modalHeading(const QString& text, QWidget* card, int below)
{
    auto* heading = new QLabel(text, card);
    heading->setTextFormat(Qt::PlainText);
    heading->setContentsMargins(8, 0, 8, below);
    QFont font = heading->font();
    font.setPixelSize(textPx(17));
    font.setBold(true);
    heading->setFont(font);
    followSkinText(heading, &KestuSkin::text);
    return heading;
}

QLabel* modalHeading(std::function<QString()> text, QWidget* card, int below)
{
    QLabel* heading = modalHeading(QString(), card, below);
    onLanguageChange(heading, [heading, text = std::move(text)] { heading->setText(text()); });
    return heading;
}

}  // namespace kestu
