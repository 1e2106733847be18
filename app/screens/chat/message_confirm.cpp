/*
 * Asks a yes-or-no question about a message in a card over a window and hands the answer back to a
 * coroutine. askMessageConfirm builds the card, which opens itself at the end of its constructor,
 * then suspends until the card's answered signal brings a number: 1 from the action button or
 * Return, 0 from cancel. openMessageConfirmOf finds a card on show by its object name.
 */
#include "app/screens/chat/message_confirm.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

class MessageConfirmCard : public WindowModal {
public:
    MessageConfirmCard(const MessageConfirmText& text, QWidget* window)
        : WindowModal(window, {false, 360, 16}, 0)
    {
        // openMessageConfirmOf searches for this exact name, so the two must change together.
        setObjectName(QStringLiteral("messageConfirm"));
        const auto& skin = skinOf(window);
        QWidget* box = card();
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(24, 20, 24, 14);
        column->setSpacing(12);
        auto* title = new QLabel(text.title, box);
        title->setObjectName(QStringLiteral("title"));
        // Plain text keeps markup in a title literal: "<b>" shows as typed.
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        QFont f = title->font();
        // At a text scale of 1.5 the title is 25.5 points.
        f.setPointSizeF(17 * textScale());
        title->setFont(f);
        followSkinText(title, &KestuSkin::text);
        column->addWidget(title);
        // An empty body gets no label, so the column has no extra 12-pixel gap.
        if (!text.body.isEmpty()) {
            auto* body = new QLabel(text.body, box);
            body->setTextFormat(Qt::PlainText);
            body->setWordWrap(true);
            followSkinText(body, &KestuSkin::text);
            column->addWidget(body);
        }
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new LabelButton(appStrings().commonCancel(), 15, 600, QSize(64, 36), 12, box);
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setColor(skin.subtext);
        cancel->setOnTap([this] { answer(0); });
        auto* action = new LabelButton(text.action, 15, 700, QSize(64, 36), 12, box);
        action->setObjectName(QStringLiteral("action"));
        action->setColor(text.actionColor);
        action->setOnTap([this] { answer(1); });
        buttons->addWidget(cancel);
        buttons->addWidget(action);
        column->addLayout(buttons);
        open();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Qt reports the main key as Return and the keypad's as Enter; both confirm.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            answer(1);
        else
            WindowModal::keyPressEvent(event);
    }
};

}  // namespace

// The text is taken by value, so the coroutine keeps its own copy while suspended.
QCoro::Task<bool> askMessageConfirm(QWidget* context, MessageConfirmText text)
{
    QWidget* window = context ? context->window() : nullptr;
    // Without a window nothing is asked, and the result counts as a refusal.
    if (!window)
        co_return false;
    QPointer<MessageConfirmCard> card = new MessageConfirmCard(text, window);
    const int yes = co_await qCoro(card.data(), &MessageConfirmCard::answered);
    // Any number but 1 means no.
    co_return yes == 1;
}

QWidget* openMessageConfirmOf(QWidget* window)
{
    if (!window)
        return nullptr;
    // Only direct children count, and hidden cards are passed over.
    for (auto* child : window->findChildren<QWidget*>(QStringLiteral("messageConfirm"), Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

}  // namespace kestu

