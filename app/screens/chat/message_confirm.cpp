#include "app/screens/chat/message_confirm.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"

namespace kestu {

namespace {

class MessageConfirmCard : public QWidget {
    Q_OBJECT
public:
    MessageConfirmCard(const MessageConfirmText& text, QWidget* window)
        : QWidget(window)
    {
        setObjectName(QStringLiteral("messageConfirm"));
        setFocusPolicy(Qt::StrongFocus);
        const auto& skin = skinOf(window);
        _card = new QWidget(this);
        auto* column = new QVBoxLayout(_card);
        column->setContentsMargins(24, 20, 24, 14);
        column->setSpacing(12);
        auto* title = new QLabel(text.title, _card);
        title->setObjectName(QStringLiteral("title"));
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        QFont f = title->font();
        f.setPointSizeF(17);
        title->setFont(f);
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, skin.text);
        title->setPalette(palette);
        column->addWidget(title);
        if (!text.body.isEmpty()) {
            auto* body = new QLabel(text.body, _card);
            body->setTextFormat(Qt::PlainText);
            body->setWordWrap(true);
            body->setPalette(palette);
            column->addWidget(body);
        }
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new LabelButton(appStrings().commonCancel(), 15, 600, QSize(64, 36), 12, _card);
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setColor(skin.subtext);
        cancel->setOnTap([this] { answer(false); });
        auto* action = new LabelButton(text.action, 15, 700, QSize(64, 36), 12, _card);
        action->setObjectName(QStringLiteral("action"));
        action->setColor(text.actionColor);
        action->setOnTap([this] { answer(true); });
        buttons->addWidget(cancel);
        buttons->addWidget(action);
        column->addLayout(buttons);
        setGeometry(window->rect());
        window->installEventFilter(this);
        show();
        raise();
        setFocus();
    }

    void answer(bool yes)
    {
        if (_answered)
            return;
        _answered = true;
        hide();
        Q_EMIT answered(yes);
        deleteLater();
    }

    ~MessageConfirmCard() override
    {
        if (!_answered) {
            _answered = true;
            Q_EMIT answered(false);
        }
    }

Q_SIGNALS:
    void answered(bool yes);

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const int width = std::max(0, std::min(this->width() - 48, 360));
        _card->setFixedWidth(width);
        const int height = _card->heightForWidth(width) > 0 ? _card->heightForWidth(width) : _card->sizeHint().height();
        _card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const auto& skin = skinOf(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 0x66));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(skin.surface);
        painter.drawRoundedRect(_card->geometry(), 16, 16);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (!_card->geometry().contains(event->position().toPoint()))
            answer(false);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            answer(false);
        else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            answer(true);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget* _card;
    bool _answered = false;
};

}  // namespace

QCoro::Task<bool> askMessageConfirm(QWidget* context, MessageConfirmText text)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return false;
    QPointer<MessageConfirmCard> card = new MessageConfirmCard(text, window);
    const bool yes = co_await qCoro(card.data(), &MessageConfirmCard::answered);
    co_return yes;
}

QWidget* openMessageConfirmOf(QWidget* window)
{
    if (!window)
        return nullptr;
    for (auto* child : window->findChildren<QWidget*>(QStringLiteral("messageConfirm"), Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

}  // namespace kestu

#include "message_confirm.moc"
