/*
 * Asks for text in a card laid over the whole window and hands the result to a waiting coroutine.
 * askText builds the overlay with a copy of a completer and then waits on that completer's future.
 * Buttons, Enter, Escape, a click beside the card and the owner's end all lead to answer(), which
 * lets only the first of them through. askTextReady decides whether a text may be confirmed, both
 * for the look of the confirm button and again at submission. Labels are passed as functions, so
 * they can be read again after a language change.
 */
#include "app/theme/text_scale.h"
#include "app/widgets/ask_text.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/theme/live_look.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "app/widgets/sheet_kit.h"

namespace kestu {

namespace {

// Widest the card gets; placeCard narrows it in small windows.
constexpr int kCardWidth = 360;

// The prompt: a scrim over the whole window and the card in its middle. It
// answers once, through `answered`, then deletes itself.
class AskTextOverlay : public QWidget {
public:
    AskTextOverlay(QWidget* window, std::function<QString()> confirmLabel, std::function<QString()> hint,
                   std::function<QString()> title, AskTextOptions options, Completer<std::optional<QString>> reply)
        : QWidget(window)
        , _options(std::move(options))
        , _answer(std::move(reply))
    {
        setObjectName(QStringLiteral("askText"));
        setGeometry(window->rect());
        // A child widget does not follow its parent's size by itself, so the overlay watches the
        // window for resizes in eventFilter.
        window->installEventFilter(this);
        new EscapeCloses(this, [this] { answer(std::nullopt); }, true);

        _card = new QWidget(this);
        _card->setObjectName(QStringLiteral("askTextCard"));
        auto* column = new QVBoxLayout(_card);
        column->setContentsMargins(20, 18, 20, 12);
        column->setSpacing(12);

        auto* heading = new QLabel(_card);
        heading->setTextFormat(Qt::PlainText);
        onLanguageChange(heading, [heading, title] { heading->setText(title()); });
        QFont headingFont = heading->font();
        headingFont.setPixelSize(textPx(17));
        heading->setFont(headingFont);
        heading->setWordWrap(true);
        followSkinText(heading, &KestuSkin::text);
        column->addWidget(heading);

        // A fixed message or skip label is wrapped in a reader, so the code below has one case to
        // handle. A reader that is already set takes precedence over the fixed text.
        if (_options.message && !_options.messageOf)
            _options.messageOf = [text = *_options.message] { return text; };
        if (_options.skip && !_options.skipOf)
            _options.skipOf = [text = *_options.skip] { return text; };
        if (_options.messageOf) {
            auto* message = new QLabel(_card);
            message->setTextFormat(Qt::PlainText);
            onLanguageChange(message, [message, text = _options.messageOf] { message->setText(text()); });
            QFont messageFont = message->font();
            messageFont.setPixelSize(textPx(13));
            message->setFont(messageFont);
            message->setWordWrap(true);
            followSkinText(message, &KestuSkin::subtext);
            column->addWidget(message);
        }

        InsetField::Options field;
        // Tests whether there is a reader, not whether its text is empty. The overload with plain
        // strings always passes one, even for an empty hint.
        if (hint)
            field.hintOf = std::move(hint);
        // Counts below 1 are raised to 1, and a negative maximum length below becomes 0.
        field.maxLines = std::max(1, _options.maxLines);
        field.autofocus = true;
        if (_options.maxLength)
            field.inputFormatters.append(limitLength(std::max(0, *_options.maxLength)));
        // In a field of several lines no submit handler is set, so confirming is left to the
        // button.
        if (field.maxLines == 1)
            field.onSubmitted = [this](const QString&) { submit(); };
        field.onChanged = [this](const QString&) { refreshConfirm(); };
        _field = new InsetField(std::move(field), _card);
        _field->setObjectName(QStringLiteral("askTextField"));
        _field->setText(_options.initial);
        column->addWidget(_field);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        _left = new LabelButton(QString(), 15, 400, QSize(64, 40), 12, _card);
        _left->setObjectName(QStringLiteral("askTextLeft"));
        onLanguageChange(_left, [this] {
            _left->setLabel(_options.skipOf ? _options.skipOf() : appStrings().commonCancel());
        });
        onSkinChange(_left, [this] { _left->setColor(skinOf(this).subtext); });
        // The two uses of this button give different results: skipping answers an empty text,
        // cancelling answers none. Skipping does not go through ready(), so it works even where
        // allowEmpty is false.
        _left->setOnTap([this] { answer(_options.skipOf ? std::optional<QString>(QString()) : std::nullopt); });
        _confirm = new LabelButton(QString(), 15, 600, QSize(64, 40), 12, _card);
        _confirm->setObjectName(QStringLiteral("askTextConfirm"));
        onLanguageChange(_confirm, [this, confirmLabel] { _confirm->setLabel(confirmLabel()); });
        buttons->addWidget(_left);
        buttons->addStretch(1);
        buttons->addWidget(_confirm);
        column->addLayout(buttons);

        onSkinChange(this, [this] { refreshConfirm(); });
        // New words may change the card's height.
        onLanguageChange(this, [this] { placeCard(); });
        placeCard();
        show();
        raise();
        _field->setFocus(Qt::OtherFocusReason);
    }

    // A window that closes under the prompt answers none.
    ~AskTextOverlay() override { _answer.complete(std::nullopt); }

    bool ready() const { return askTextReady(_field->text(), _options); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            // The overlay is resized first, because placeCard centres the card from the overlay's
            // own size.
            setGeometry(parentWidget()->rect());
            placeCard();
        }
        // The event is only observed; the base result lets the window handle it as usual.
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A skin without a valid scrim colour gets a half-transparent black.
        p.fillRect(rect(), skin.scrim.isValid() ? skin.scrim : QColor(0, 0, 0, 110));
        // The card's background is painted here, under the _card widget that holds the contents.
        // The half-pixel inset centres the one-pixel outline on whole pixels, so it stays sharp
        // and within the card's bounds.
        const QRectF card = QRectF(_card->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(skin.hairline, 1));
        p.setBrush(skin.surface);
        p.drawRoundedRect(card, skin.radius, skin.radius);
    }

    // Accepting the press keeps it from passing on to the window underneath and brings the
    // matching release to this widget.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The place of the release decides, not that of the press.
        if (!_card->geometry().contains(event->position().toPoint()))
            answer(std::nullopt);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            answer(std::nullopt);
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    void placeCard()
    {
        // Leaves 16 pixels on either side but does not go below 200: a window 800 wide gives 360,
        // one of 300 gives 268, and one of 220 gives 200.
        const int width = std::min(kCardWidth, std::max(200, this->width() - 32));
        _card->setFixedWidth(width);
        // The width must be fixed before this, since the height of the wrapped labels depends on
        // it.
        _card->adjustSize();
        const QSize size = _card->size();
        // Centred, but never nearer than 16 pixels to the top, so in a low window the card runs
        // over the bottom and its heading stays visible.
        _card->move((this->width() - size.width()) / 2, std::max(16, (this->height() - size.height()) / 2));
    }

    // An unready text leaves the button faded and without a tap handler, which is what disables
    // it. This runs on typing and on a skin change, since the colours come from the skin.
    void refreshConfirm()
    {
        const KestuSkin& skin = skinOf(this);
        if (ready()) {
            _confirm->setColor(_options.destructive ? skin.danger : skin.accentText);
            _confirm->setOnTap([this] { submit(); });
        } else {
            _confirm->setColor(withOpacity(skin.subtext, 0.5));
            _confirm->setOnTap({});
        }
    }

    void submit()
    {
        // Checked again because Enter in a single-line field comes here without passing the
        // button.
        if (ready())
            answer(_field->text().trimmed());
    }

public:
    void answer(std::optional<QString> text)
    {
        // Several ways of closing can fire before the deferred deletion happens; the first one
        // wins and later ones do nothing.
        if (_done)
            return;
        _done = true;
        _answer.complete(std::move(text));
        hide();
        // Deletion is deferred because this can run inside a handler of one of the overlay's own
        // children, which must outlive that call.
        deleteLater();
    }

private:
    AskTextOptions _options;
    Completer<std::optional<QString>> _answer;
    QWidget* _card = nullptr;
    InsetField* _field = nullptr;
    LabelButton* _left = nullptr;
    LabelButton* _confirm = nullptr;
    bool _done = false;
};

}  // namespace

// Compares trimmed texts, so added blanks do not count as a change: with initial "Home", " Home "
// is refused and "Office" passes. With allowEmpty, clearing "Home" passes too, as an empty text
// differs from it.
bool askTextReady(const QString& text, const AskTextOptions& options)
{
    const QString trimmed = text.trimmed();
    if (!options.allowEmpty && trimmed.isEmpty())
        return false;
    if (!options.initial.isEmpty())
        return trimmed != options.initial.trimmed();
    return true;
}

QCoro::Task<std::optional<QString>> askText(QWidget* context, QString confirmLabel, QString hint, QString title,
                                            AskTextOptions options)
{
    // Wraps each fixed string in a reader that keeps returning it, so both overloads share one
    // implementation.
    const auto fixed = [](QString text) { return [text = std::move(text)] { return text; }; };
    return askText(context, fixed(std::move(confirmLabel)), fixed(std::move(hint)), fixed(std::move(title)),
                   std::move(options));
}

QCoro::Task<std::optional<QString>> askText(QWidget* context, std::function<QString()> confirmLabel,
                                            std::function<QString()> hint, std::function<QString()> title,
                                            AskTextOptions options)
{
    // Without a widget to place the prompt over, the caller gets the same result as a cancelled
    // prompt.
    if (!context || !context->window())
        co_return std::nullopt;
    Completer<std::optional<QString>> answer;
    // The overlay answers exactly once, also when its window goes first.
    auto* overlay = new AskTextOverlay(context->window(), std::move(confirmLabel), std::move(hint), std::move(title),
                                       std::move(options), answer);
    // Asked for a sheet or a screen that has gone since: nobody would act on
    // the answer, so the question goes too.
    closeWithOwner(overlay, context, [overlay] { overlay->answer(std::nullopt); });
    // The overlay is not touched after this wait, as it may already be hidden or deleted by then.
    co_return co_await answer.future();
}

}  // namespace kestu
