/*
 * Shows credentials and copies them. showSecrets() opens a dialog with a SecretRow for each entry
 * and completes when the dialog answers; a row can also stand on a page, with a trailing control
 * beside it. The row keeps the real value in _value and treats the visible label as a view of it:
 * showValue() chooses between the value and dots, while the copy button reads _value. A row starts
 * out plain, and conceal() adds the eye and turns the dots on.
 */
#include "app/screens/bots/bot_secrets.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/settings/settings_rows.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

// Takes the colour as a pointer to a skin member and not as a fixed colour, so that it can be
// looked up again in another skin.
QLabel* secretsSmallText(QWidget* parent, QColor KestuSkin::*colour)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(textPx(13));
    label->setFont(font);
    followSkinText(label, colour);
    return label;
}

// Taps beside it, Escape and the window's close request leave it open: the
// values are shown only this once.
class SecretsDialog : public WindowModal {
public:
    SecretsDialog(QWidget* window, const QList<SecretEntry>& entries)
        : WindowModal(window, Look{.maxWidth = 440}, 0)
    {
        setObjectName(QStringLiteral("botSecrets"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(20, 18, 20, 12);
        column->setSpacing(10);
        QLabel* title = modalHeading(QString(), card(), 0);
        column->addWidget(title);
        QLabel* body = secretsSmallText(card(), &KestuSkin::subtext);
        column->addWidget(body);
        onLanguageChange(this, [title, body] {
            title->setText(appStrings().devSecretsTitle());
            body->setText(appStrings().devSecretsBody());
        });

        QScrollArea* scroll = settingsScrollArea(card());
        // The selectors cover three nested levels, the scroll area, its viewport and the rows
        // widget, so that none of them paints a background over the card.
        scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget "
                                             "{ background: transparent; }"));
        auto* rows = new QWidget;
        auto* rowColumn = new QVBoxLayout(rows);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(12);
        for (const SecretEntry& entry : entries)
            rowColumn->addWidget(new SecretRow(entry.label, entry.value, nullptr, rows));
        scroll->setWidget(rows);
        // Rows taller than this scroll, which keeps the title and the Close button in view.
        scroll->setMaximumHeight(360);
        column->addWidget(scroll);

        auto* close = new LabelButton(QString(), 15, 600, QSize(64, 40), 12, card());
        close->setObjectName(QStringLiteral("botSecretsClose"));
        onSkinChange(close, [close] { close->setColor(skinOf(close).accentText); });
        onLanguageChange(close, [close] { close->setLabel(appStrings().commonClose()); });
        close->setOnTap([this] { answer(1); });
        column->addWidget(close, 0, Qt::AlignRight);
        open();
        // A close request is delivered to the window and not to this child, so it has to be caught
        // there. Qt drops the filter when the dialog is destroyed, and the window can then be
        // closed as usual.
        window->installEventFilter(this);
    }

protected:
    // Accepting without calling the base ends the event here, so WindowModal's own handling of
    // presses and keys does not run.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Close) {
            // Ignoring the event tells Qt that the close is refused; returning true keeps the
            // window from handling it and accepting it after all.
            event->ignore();
            return true;
        }
        return WindowModal::eventFilter(watched, event);
    }
};

}  // namespace

// The clipboard takes ownership of the data. The hint is a second format beside the text, so
// pasting still gives the plain value.
void copySecret(const QString& value)
{
    auto* data = new QMimeData;
    data->setText(value);
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
    showAppToast(appStrings().bubbleCopied());
}

// An empty label function leaves the caption blank. The value is written straight into the visible
// label, since _reveal is still null and the row therefore counts as revealed.
SecretRow::SecretRow(std::function<QString()> label, const QString& value, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , _value(value)
    , _caption(secretsSmallText(this, &KestuSkin::subtext))
    , _shown(new QLabel(this))
    , _copy(new IconButton(Icons::contentCopy, 20, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(_caption);
    auto* row = _row = new QHBoxLayout;
    row->setSpacing(6);
    _shown->setObjectName(QStringLiteral("secretValue"));
    _shown->setTextFormat(Qt::PlainText);
    _shown->setWordWrap(true);
    _shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _shown->setText(_value);
    QFont mono = _shown->font();
    mono.setFamilies({QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(textPx(12));
    _shown->setFont(mono);
    _shown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    followSkinText(_shown, &KestuSkin::text);
    row->addWidget(_shown, 1);
    _copy->setObjectName(QStringLiteral("secretCopy"));
    _copy->setOnTap([this] { copySecret(_value); });
    row->addWidget(_copy, 0, Qt::AlignVCenter);
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    column->addLayout(row);
    onLanguageChange(this, [this, label = std::move(label)] {
        _caption->setText(label ? label() : QString());
        _copy->setToolTip(appStrings().commonCopy());
        // The callback runs long after construction too, when conceal() may have added the eye.
        if (_reveal)
            _reveal->setToolTip(_revealed ? appStrings().devSecretConceal() : appStrings().devSecretReveal());
    });
}

// Keeps the row's state: a concealed row goes on showing dots for the new value, a revealed one
// shows it at once.
void SecretRow::setValue(const QString& value)
{
    _value = value;
    showValue();
}

// A second call does nothing, so there is only one eye and its state is kept. The eye goes in at
// the copy button's index: in a row of value, copy and trailing control that is 1, which moves
// copy to 2 and the trailing control to 3.
void SecretRow::conceal()
{
    if (_reveal)
        return;
    _reveal = new IconButton(Icons::visibility, 20, this);
    _reveal->setObjectName(QStringLiteral("secretReveal"));
    _reveal->setOnTap([this] {
        _revealed = !_revealed;
        showValue();
    });
    // Beside the copy button, before any trailing control of the row.
    _row->insertWidget(_row->indexOf(_copy), _reveal, 0, Qt::AlignVCenter);
    showValue();
}

void SecretRow::showValue()
{
    // A fixed row of dots: the mask tells nothing of the value, not even its length.
    const bool shown = revealed();
    // A 40-character value and a 5-character one both give twelve dots; an empty value stays
    // empty, so dots mean that there is something to reveal.
    _shown->setText(shown || _value.isEmpty() ? _value : QString(12, QChar(0x2022)));
    // Selection is off while the dots show, so that nobody selects and copies the dots in place of
    // the value.
    _shown->setTextInteractionFlags(shown ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                          : Qt::NoTextInteraction);
    if (_reveal) {
        _reveal->setIcon(shown ? Icons::visibilityOff : Icons::visibility);
        _reveal->setToolTip(shown ? appStrings().devSecretConceal() : appStrings().devSecretReveal());
    }
}

// Without a context it completes at once and shows nothing.
QCoro::Task<void> showSecrets(QWidget* context, QList<SecretEntry> entries)
{
    if (!context || !context->window())
        co_return;
    QPointer<SecretsDialog> dialog = new SecretsDialog(context->window(), entries);
    co_await qCoro(dialog.data(), &WindowModal::answered);
}

}  // namespace kestu
