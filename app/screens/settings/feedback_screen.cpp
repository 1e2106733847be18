/*
 * Builds a page for writing a message with tags, sends it, and then shows a thank-you page. The
 * tag choice and the state of the send live in the screen's own fields; chips, button and spinner
 * only reflect them. A chip tap runs toggleTag(), the button runs send(), which takes a copy of
 * text and tags and starts the coroutine sendNow(). When the request ends, sendNow() either shows
 * a snack bar or marks the message as sent. Code that changes _sending or _sent has to call
 * showState() afterwards, since nothing watches those flags.
 */
#include "app/screens/settings/feedback_screen.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/kit_paint.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

// One tag's pill: accent-filled while on, the field colour while off.
class FeedbackChip : public Pressable {
public:
    // The chip keeps no state of its own. It holds a pointer to the string getter, so the text is
    // looked up afresh at each paint, and a callback that asks the screen whether the tag is on.
    FeedbackChip(QString (AppLocalizations::*label)() const, std::function<bool()> on)
        : _label(label)
        , _on(std::move(on))
    {
        setBorderRadius(20);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The width depends on the translated word. With a fixed size policy the layout keeps the
        // old width until updateGeometry() makes it ask sizeHint() again, so update() alone could
        // cut off a longer word.
        connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
            updateGeometry();
            update();
        });
    }
    QSize sizeHint() const override
    {
        const QFontMetrics m(chipFont());
        // Leaves 14 px beside the text on each side and 8 px above and below: a label 40 wide and
        // 16 high gives a chip of 68 by 32.
        return {m.horizontalAdvance(label()) + 28, m.height() + 16};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        const bool on = _on();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moving the outline in by half a pixel centres the 1 px pen on the pixels, so the border
        // stays sharp and is not clipped at the widget's edge.
        const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(on ? skin.accent : skin.hairline, 1));
        p.setBrush(on ? skin.accent : skin.inset);
        p.drawRoundedRect(pill, 20, 20);
        p.setFont(chipFont());
        p.setPen(on ? kit::onAccentFill(skin) : skin.subtext);
        p.drawText(rect(), Qt::AlignCenter, label());
    }

private:
    QString label() const { return (appStrings().*_label)(); }
    // Used for both measuring and painting; if the two fonts differed, the text would no longer
    // fit the size given by sizeHint().
    QFont chipFont() const
    {
        QFont f = font();
        f.setPixelSize(textPx(13));
        f.setWeight(QFont::DemiBold);
        return f;
    }
    QString (AppLocalizations::*_label)() const;
    std::function<bool()> _on;
};

// The box around the message field.
class FeedbackBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The corner follows the skin but is 2 px tighter, and never negative: a skin radius of 12
        // gives 10, a radius of 1 gives 0.
        const double r = std::max(0.0, skin.radius - 2);
        p.setPen(QPen(skin.hairline, 1));
        p.setBrush(skin.inset);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
};

// The tick in a circle of the thank-you note.
class FeedbackTick : public QWidget {
public:
    FeedbackTick() { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, Icons::checkCircle, QRectF(rect()), 56, skinOf(this).accent);
    }
};

// The text is set only inside the language callback, and the getter is captured by value, so the
// label can be refreshed long after this function returned. The caller has to put the label into a
// layout, since it is created without a parent.
QLabel* feedbackLabel(QString (AppLocalizations::*text)() const, int pixels, bool bold, bool secondary)
{
    auto* label = new QLabel;
    onLanguageChange(label, [label, text] { label->setText((appStrings().*text)()); });
    QFont f = label->font();
    f.setPixelSize(textPx(pixels));
    f.setBold(bold);
    label->setFont(f);
    label->setWordWrap(true);
    followSkinStyle(label, [secondary](const KestuSkin& skin) {
        // HexArgb writes the alpha too, so a translucent skin colour keeps its opacity in the
        // style sheet.
        return QStringLiteral("color: %1; background: transparent;")
            .arg((secondary ? skin.subtext : skin.text).name(QColor::HexArgb));
    });
    return label;
}

}  // namespace

// Walks kTags and not the order of taps: {true, false, true} gives "bug,wish", the starting choice
// {false, true, false} gives "feedback".
QString FeedbackScreen::tagText(const std::array<bool, 3>& chosen)
{
    QStringList tags;
    for (std::size_t i = 0; i < kTags.size(); ++i)
        if (chosen[i])
            tags.append(QLatin1String(kTags[i]));
    return tags.join(QLatin1Char(','));
}

FeedbackScreen::FeedbackScreen(QWidget* parent)
    : QWidget(parent)
    , _field(new QPlainTextEdit)
    , _send(nullptr)
    , _spinner(nullptr)
    , _pages(new QStackedLayout(this))
{
    // The page while writing.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The viewport would otherwise paint its own background over whatever the screen shows behind
    // the page.
    scroll->viewport()->setAutoFillBackground(false);
    auto* writing = new QWidget;
    auto* column = new QVBoxLayout(writing);
    column->setContentsMargins(16, 20, 16, 24);
    column->setSpacing(0);
    column->addWidget(feedbackLabel(&AppLocalizations::feedbackQuestion, 18, true, false));
    column->addSpacing(6);
    column->addWidget(feedbackLabel(&AppLocalizations::feedbackHelp, 13, false, true));
    column->addSpacing(16);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // The order has to match kTags, because one index picks the label here, the flag in _on, the
    // chip in _chips and the tag that is sent.
    QString (AppLocalizations::*const labels[])() const = {&AppLocalizations::feedbackBug,
                                                          &AppLocalizations::feedbackFeedback,
                                                          &AppLocalizations::feedbackWish};
    for (int i = 0; i < 3; ++i) {
        auto* chip = new FeedbackChip(labels[i], [this, i] { return _on[std::size_t(i)]; });
        chip->setOnTap([this, i] { toggleTag(i); });
        _chips[std::size_t(i)] = chip;
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    column->addSpacing(16);

    auto* box = new FeedbackBox;
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 4, 14, 4);
    _field->setFrameShape(QFrame::NoFrame);
    onLanguageChange(_field, [this] { _field->setPlaceholderText(appStrings().feedbackHint()); });
    QFont fieldFont = _field->font();
    fieldFont.setPixelSize(textPx(15));
    _field->setFont(fieldFont);
    const int line = QFontMetrics(fieldFont).lineSpacing();
    // The height stays between five and eight lines plus 12 px: with a line spacing of 20 that is
    // 112 to 172 px. Longer text scrolls inside the field.
    _field->setMinimumHeight(5 * line + 12);
    _field->setMaximumHeight(8 * line + 12);
    // One palette, no style sheet: a sheet set again would repolish the field
    // and take the placeholder's colour back.
    _field->viewport()->setAutoFillBackground(false);
    onSkinChange(_field, [this] {
        const KestuSkin& skin = skinOf(_field);
        // Starts from the field's current palette, so the colour roles not set below keep their
        // values.
        QPalette palette = _field->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, skin.text);
        palette.setColor(QPalette::Highlight, withOpacity(skin.accent, 0.4));
        palette.setColor(QPalette::HighlightedText, skin.text);
        palette.setColor(QPalette::PlaceholderText, skin.subtext);
        _field->setPalette(palette);
    });
    boxLayout->addWidget(_field);
    column->addWidget(box);
    column->addSpacing(20);

    _send = new GlossyButton(QString(), [this] { send(); }, true, 0.8);
    onLanguageChange(_send, [this] { _send->setLabel(appStrings().commonSend()); });
    _spinner = new Spinner(28, nullptr);
    // The spinner has its own centred row under the button. showState() shows only one of the two,
    // so the spinner appears to take the button's place.
    auto* action = new QHBoxLayout;
    action->addStretch(1);
    action->addWidget(_spinner);
    action->addStretch(1);
    column->addWidget(_send);
    column->addLayout(action);
    column->addStretch(1);
    scroll->setWidget(writing);
    // Added first, so it has index 0; the thank-you page below gets index 1. showState() relies on
    // this order.
    _pages->addWidget(scroll);

    // The page after a successful send.
    auto* thanks = new QWidget;
    auto* thanksColumn = new QVBoxLayout(thanks);
    thanksColumn->addStretch(1);
    auto* tick = new FeedbackTick;
    thanksColumn->addWidget(tick, 0, Qt::AlignHCenter);
    thanksColumn->addSpacing(14);
    auto* thankYou = feedbackLabel(&AppLocalizations::feedbackThankYou, 20, true, false);
    thankYou->setAlignment(Qt::AlignHCenter);
    thanksColumn->addWidget(thankYou);
    thanksColumn->addSpacing(6);
    auto* reached = feedbackLabel(&AppLocalizations::feedbackReached, 14, false, true);
    reached->setAlignment(Qt::AlignHCenter);
    thanksColumn->addWidget(reached);
    thanksColumn->addStretch(1);
    _pages->addWidget(thanks);

    _field->setFocus();
    // Focus given to the screen as a whole is passed on to the text field.
    setFocusProxy(_field);
    // Has to come last: it uses _send and _spinner, which are null until they are built above.
    showState();
}

// Flips one tag and leaves the others alone, so several or none may be on. The repaint is needed
// because the chip learns of the change only when it paints.
void FeedbackScreen::toggleTag(int index)
{
    _on[std::size_t(index)] = !_on[std::size_t(index)];
    _chips[std::size_t(index)]->update();
}

void FeedbackScreen::showState()
{
    _pages->setCurrentIndex(_sent ? 1 : 0);
    _send->setVisible(!_sending);
    _spinner->setVisible(_sending);
}

void FeedbackScreen::send()
{
    const QString text = _field->toPlainText().trimmed();
    if (text.isEmpty() || _sending)
        return;
    // Set before the task is created, because a QCoro task runs at once up to its first
    // suspension. A second press then finds the flag and returns.
    _sending = true;
    showState();
    runLogged(sendNow(text, tagText(_on)), QStringLiteral("feedback: send"));
}

// Takes its strings by value: the coroutine goes on after send() has returned, so references to
// the caller's temporaries would dangle.
QCoro::Task<void> FeedbackScreen::sendNow(QString text, QString tags)
{
    const QPointer<FeedbackScreen> alive(this);
    // The optional tells success from failure, so an error with an empty message still counts as a
    // failure.
    std::optional<QString> failure;
    try {
        auto sending = api::sendFeedback(session().api(), text, tags);
        co_await sending;
    } catch (const ApiException& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The screen may have been destroyed during the wait. No member may be used before this check.
    if (!alive)
        co_return;
    if (failure) {
        // Without a toast host the failure shows no notice, but the button still comes back, and
        // text and tags stay for another try.
        if (ToastHost* host = appMessenger())
            host->showSnackBar(noticeSnackBar(appStrings().feedbackCouldNotSend(*failure)));
    } else {
        // Nothing resets this flag, so the thank-you page stays for the life of the screen.
        _sent = true;
    }
    _sending = false;
    showState();
}

}  // namespace kestu
