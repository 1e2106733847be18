/*
 * Asks a question on a card centred over a dimmed window and hands the answer back through a
 * coroutine. askConfirmCardAnswer builds the overlay, which shows itself, and waits for its one
 * signal; the two buttons and a press outside the card all end in answer(), which emits that
 * signal and disposes of the overlay. askConfirmCard wraps it and folds the third outcome into
 * false.
 */
#include "app/widgets/confirm_card.h"

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/sheet_kit.h"
#include <QCoro/QCoroSignal>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

namespace kestu {
namespace {

class ConfirmCard : public QWidget {
    Q_OBJECT
public:
    ConfirmCard(const ConfirmCardText& text, const QString& decline, QWidget* window)
        : QWidget(window)
    {
        setObjectName(text.objectName);
        _card = new QWidget(this);
        auto* column = new QVBoxLayout(_card);
        column->setContentsMargins(24, 20, 24, 16);
        column->setSpacing(12);
        auto* title = new QLabel(text.title, _card);
        QFont f = title->font();
        f.setPixelSize(textPx(18));
        f.setWeight(QFont::Bold);
        title->setFont(f);
        column->addWidget(title);
        auto* body = new QLabel(text.body, _card);
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        column->addWidget(body);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new LabelButton(decline.isEmpty() ? appStrings().commonCancel() : decline, 15, 600,
                                       QSize(64, 36), 12, _card);
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setColor(text.cancelColor);
        cancel->setOnTap([this] { answer(false); });
        auto* action = new LabelButton(text.action, 15, 700, QSize(64, 36), 12, _card);
        action->setObjectName(text.actionName);
        action->setColor(text.actionColor);
        action->setOnTap([this] { answer(true); });
        buttons->addWidget(cancel);
        buttons->addWidget(action);
        column->addLayout(buttons);
        // The card's layout is filled before this point because resizeEvent, which show() brings
        // at the latest, places the card by its size hint.
        setGeometry(window->rect());
        coverParent(this);
        show();
        raise();
    }

    // Hidden first, so code that runs on the signal no longer finds the overlay in view; disposal
    // comes last, since the emission still needs the object.
    void answer(std::optional<bool> yes)
    {
        hide();
        Q_EMIT answered(yes);
        deleteAfterQueuedCalls(this);
    }

Q_SIGNALS:
    void answered(std::optional<bool> yes);

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // At least 24 px stay free on each side: a window 360 wide gives a card of 312, one 1000
        // wide stops at 400 with its left edge at 300.
        const int width = std::min(this->width() - 48, 400);
        const int height = _card->sizeHint().height();
        _card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    }
    // The overlay paints the card's rounded panel itself, from the geometry of _card, which only
    // holds the labels and buttons.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 0x80));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(skinOf(this).panel);
        painter.drawRoundedRect(_card->geometry(), 20, 20);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Closed otherwise: no answer.
        if (!_card->geometry().contains(event->position().toPoint()))
            answer(std::nullopt);
    }

private:
    QWidget* _card;
};

}  // namespace

// The text and the decline label come by value, so the coroutine's frame keeps them whatever the
// caller does with its own.
QCoro::Task<std::optional<bool>> askConfirmCardAnswer(QWidget* window, ConfirmCardText text, QString decline)
{
    auto* card = new ConfirmCard(text, decline, window);
    const auto answer = co_await qCoro(card, &ConfirmCard::answered);
    co_return answer;
}

QCoro::Task<bool> askConfirmCard(QWidget* window, ConfirmCardText text)
{
    auto asking = askConfirmCardAnswer(window, std::move(text));
    const std::optional<bool> answer = co_await asking;
    co_return answer.value_or(false);
}

}  // namespace kestu

#include "confirm_card.moc"
