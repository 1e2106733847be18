/*
 * Builds the whole question in one constructor: the labels and buttons are laid out on the modal's
 * card without any words, and two callbacks then supply the texts and the button colours. Taps on
 * the buttons go straight to answer() with that button's number. The optional body and second
 * action are left as null pointers when the caller gives no function for them, and both callbacks
 * rely on that. open() runs last, once the card is complete and the callbacks are registered.
 */
#include "app/widgets/window_question.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/controls.h"

namespace kestu {

WindowQuestion::WindowQuestion(QWidget* window, WindowModal::Look look, int dismissed, WindowQuestionText text)
    : WindowModal(window, look, dismissed)
{
    QWidget* box = card();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 20, 24, 14);
    column->setSpacing(12);
    auto* title = new QLabel(box);
    title->setObjectName(QStringLiteral("title"));
    // Plain text keeps Qt from reading markup in the wording; a "<b>" in a title is shown as
    // typed.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont titleFont = title->font();
    titleFont.setPixelSize(textPx(18));
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    followSkinText(title, &KestuSkin::text);
    column->addWidget(title);
    QLabel* body = nullptr;
    if (text.body) {
        body = new QLabel(box);
        body->setObjectName(QStringLiteral("body"));
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        followSkinText(body, &KestuSkin::text);
        column->addWidget(body);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new LabelButton(QString(), 15, 600, QSize(64, 36), 12, box);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setOnTap([this] { answer(0); });
    LabelButton* other = nullptr;
    if (text.otherAction) {
        other = new LabelButton(QString(), 15, 600, QSize(64, 36), 12, box);
        other->setObjectName(text.otherActionName);
        other->setOnTap([this] { answer(2); });
    }
    auto* action = new LabelButton(QString(), 15, 700, QSize(64, 36), 12, box);
    action->setObjectName(text.actionName);
    action->setOnTap([this] { answer(1); });
    buttons->addWidget(cancel);
    if (other)
        buttons->addWidget(other);
    buttons->addWidget(action);
    column->addLayout(buttons);
    // The lambda holds its own copy of text, because the constructor's parameter is gone when a
    // later language change arrives. The functions are called again each time instead of storing
    // their first result.
    onLanguageChange(this, [title, body, cancel, other, action, text] {
        title->setText(text.title());
        if (body)
            body->setText(text.body());
        cancel->setLabel(appStrings().commonCancel());
        if (other)
            other->setLabel(text.otherAction());
        action->setLabel(text.action());
    });
    // color is a pointer to a member of KestuSkin, so it names which colour to take, not a fixed
    // value; it is looked up in the current skin on each call.
    onSkinChange(this, [this, cancel, other, action, color = text.actionColor] {
        cancel->setColor(skinOf(this).subtext);
        if (other)
            other->setColor(skinOf(this).*color);
        action->setColor(skinOf(this).*color);
        update();
    });
    open();
}

}  // namespace kestu
