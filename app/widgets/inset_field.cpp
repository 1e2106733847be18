/*
 * Draws a sunken text field and runs the one editor inside it, a QLineEdit or, for more than one
 * line, a QPlainTextEdit. An edit goes from the editor's textChanged to filterEdit, which runs the
 * filters, writes a corrected text back and reports a newly accepted one through onChanged.
 * setText stores its text as accepted with neither filters nor report. Both raise _filtering while
 * they write, so that the editor's own signal does not start another round.
 */
#include "app/theme/text_scale.h"
#include "app/widgets/inset_field.h"

#include "app/core/clock.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QHash>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QStyleHints>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QVBoxLayout>

#include "app/core/color_math.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/theme_effects.h"
#include "app/widgets/kit_paint.h"

namespace kestu {

using namespace kit;

// --- InsetField ----------------------------------------------------------------------------------

namespace {

// Password dots and no caret of Qt's own: the field draws its caret in the
// accent tone.
class FieldStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // A width of 0 hides Qt's caret in the line edit; the multi-line editor gets the same through
    // setCursorWidth(0) in CaretEditor.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TextCursorWidth)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// One style shared by the single-line fields, made at the first call. QWidget::setStyle does not
// take ownership, so the application object gets it as a child; the first call therefore needs a
// live qApp.
QStyle* fieldStyle()
{
    static FieldStyle* style = [] {
        auto* s = new FieldStyle;
        s->setParent(qApp);
        return s;
    }();
    return style;
}

// A caret 2 px wide in the accent tone, blinking at the platform's rate.
class Caret : public QObject {
public:
    // A child of the widget it repaints, so the caret and its timer end with that widget and _host
    // stays valid.
    explicit Caret(QWidget* host)
        : QObject(host)
        , _host(host)
    {
    }

    // On the program's clock, as everything timed: two drawings at the same
    // moment show the caret alike.
    void restart()
    {
        _on = true;
        // cursorFlashTime covers a full on and off cycle, so half of it is one phase: 1000 gives a
        // switch every 500 ms, and 100 ms is the shortest. At 0 or below no blinking is started
        // and the caret stays on.
        if (QGuiApplication::styleHints()->cursorFlashTime() > 0)
            _blink.startPeriodic(std::max(100, QGuiApplication::styleHints()->cursorFlashTime() / 2), [this] {
                _on = !_on;
                _host->update();
            });
        _host->update();
    }
    void stop()
    {
        _blink.stop();
        _on = false;
        _host->update();
    }
    bool visible() const { return _on; }

private:
    QWidget* _host;
    Timer _blink;
    bool _on = false;
};

// A text editor with the accent caret: a QLineEdit or a QPlainTextEdit.
template <class Base>
class CaretEditor : public Base {
    static constexpr bool multiLine = std::is_same_v<Base, QPlainTextEdit>;

public:
    // surface() may call viewport() on the base, so the caret can be made only after Base is
    // built, as the order of initialisers ensures.
    explicit CaretEditor(QWidget* parent)
        : Base(parent)
        , _caret(new Caret(surface()))
    {
        if constexpr (multiLine) {
            this->setCursorWidth(0);
            // The same 16 px above and below as the text margins of the single-line editor;
            // restyle() and sizeHint() count them as 32.
            this->setViewportMargins(0, 16, 0, 16);
        }
        // Moving the cursor shows the caret at once and begins a new phase. Without the focus
        // check, a setText on an unfocused field would start the blinking there.
        QObject::connect(this, &Base::cursorPositionChanged, this, [this] {
            if (this->hasFocus())
                _caret->restart();
        });
    }

protected:
    void focusInEvent(QFocusEvent* e) override
    {
        Base::focusInEvent(e);
        _caret->restart();
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        Base::focusOutEvent(e);
        _caret->stop();
    }
    void paintEvent(QPaintEvent* e) override
    {
        Base::paintEvent(e);
        if (!this->hasFocus() || !_caret->visible() || this->isReadOnly())
            return;
        // A QPlainTextEdit draws its text on the viewport, and this paint event belongs to that
        // widget, so the painter must open there and not on the editor.
        QPainter p(surface());
        const QRect r = this->cursorRect();
        // Centres the 2 px bar on the insertion point: a left edge of 40 in the multi-line editor
        // gives 39 to 41. The line edit's rectangle is wider than its caret, hence the middle.
        const double x = multiLine ? r.left() - 1 : r.center().x() - 1;
        p.fillRect(QRectF(x, r.top(), 2, r.height()), skinOf(this).accentText);
    }

private:
    QWidget* surface()
    {
        if constexpr (multiLine)
            return this->viewport();
        else
            return this;
    }

    Caret* _caret;
};

using FieldLine = CaretEditor<QLineEdit>;
using FieldText = CaretEditor<QPlainTextEdit>;

}  // namespace

InsetField::InsetField(Options options, QWidget* parent)
    : QWidget(parent)
    , _options(std::move(options))
{
    followSkin(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(0);
    if (!_options.prefix.isEmpty()) {
        _prefix = new QLabel(_options.prefix, this);
        _prefix->setAttribute(Qt::WA_TranslucentBackground);
        row->addWidget(_prefix);
    }
    QWidget* editor = nullptr;
    // Either _multi or _line is made here, and the other methods test which one exists. A maxLines
    // of 0 or less also gives the single-line editor.
    if (_options.maxLines > 1) {
        _multi = new FieldText(this);
        _multi->setFrameShape(QFrame::NoFrame);
        _multi->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _multi->setTabChangesFocus(true);
        _multi->document()->setDocumentMargin(0);
        _multi->viewport()->setAutoFillBackground(false);
        _multi->setPlaceholderText(_options.hint);
        connect(_multi, &QPlainTextEdit::textChanged, this, [this] {
            if (!_filtering)
                filterEdit(_multi->toPlainText());
        });
        editor = _multi;
    } else {
        _line = new FieldLine(this);
        _line->setFrame(false);
        _line->setPlaceholderText(_options.hint);
        _line->setStyle(fieldStyle());
        _line->setEchoMode(_options.obscure ? QLineEdit::Password : QLineEdit::Normal);
        _line->setTextMargins(0, 16, 0, 16);
        // The direction has to follow text written by setText and filterEdit too, so that call
        // stands outside the guard.
        connect(_line, &QLineEdit::textChanged, this, [this](const QString& text) {
            followTextDirection(text);
            if (!_filtering)
                filterEdit(text);
        });
        connect(_line, &QLineEdit::returnPressed, this, [this] {
            if (_options.onSubmitted)
                _options.onSubmitted(_line->text());
        });
        editor = _line;
    }
    editor->setAttribute(Qt::WA_TranslucentBackground);
    editor->setAutoFillBackground(false);
    if (_options.hintOf)
        onLanguageChange(this, [this] {
            _options.hint = _options.hintOf();
            if (_line)
                _line->setPlaceholderText(_options.hint);
            if (_multi)
                _multi->setPlaceholderText(_options.hint);
        });
    row->addWidget(editor, 1);
    if (_options.trailing) {
        _options.trailing->setParent(this);
        row->addWidget(_options.trailing);
    }

    Qt::InputMethodHints hints = Qt::ImhNone;
    switch (effectiveKeyboardType()) {
    case KeyboardType::number:
        hints |= Qt::ImhDigitsOnly;
        break;
    case KeyboardType::email:
        hints |= Qt::ImhEmailCharactersOnly;
        break;
    case KeyboardType::phone:
        hints |= Qt::ImhDialableCharactersOnly;
        break;
    case KeyboardType::url:
        hints |= Qt::ImhUrlCharactersOnly;
        break;
    case KeyboardType::multiline:
        hints |= Qt::ImhMultiLine;
        break;
    case KeyboardType::text:
        break;
    }
    // Hints add up: an obscured number field ends with digits only, hidden, sensitive and no
    // prediction.
    if (!_options.autocorrect)
        hints |= Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    if (_options.obscure)
        hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    editor->setInputMethodHints(hints);
    // Focus given to the field goes on to the editor; the setFocus in showEvent relies on it.
    setFocusProxy(editor);
    setEnabledInput(_options.enabled);
    restyle();
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] { restyle(); });
}

// More than one line means multiline even when the options name another type; a single line
// without a type gets text.
KeyboardType InsetField::effectiveKeyboardType() const
{
    if (_options.maxLines > 1)
        return KeyboardType::multiline;
    return _options.keyboardType.value_or(KeyboardType::text);
}

QString InsetField::text() const { return _line ? _line->text() : _multi->toPlainText(); }

// The text becomes the accepted one before it is written, so the next edit is filtered against it.
void InsetField::setText(const QString& text)
{
    _accepted = text;
    _filtering = true;
    if (_line)
        _line->setText(text);
    else
        _multi->setPlainText(text);
    _filtering = false;
}

void InsetField::setObscure(bool obscure)
{
    _options.obscure = obscure;
    if (_line)
        _line->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
}

void InsetField::setEnabledInput(bool enabled)
{
    _options.enabled = enabled;
    if (_line)
        _line->setEnabled(enabled);
    if (_multi)
        _multi->setEnabled(enabled);
}

// Gives the line edit a direction of its own only where it differs from the field's; otherwise
// that setting is removed and the editor inherits again. In a right-to-left window "123" counts as
// left to right, so the line is turned.
void InsetField::followTextDirection(const QString& text)
{
    // Typed text lines up by its own direction (an address in an Arabic
    // window starts at the left); empty, the field follows the window. Dots
    // of a password have no direction of their own.
    if (_line->echoMode() != QLineEdit::Normal || text.isEmpty()) {
        if (_line->testAttribute(Qt::WA_SetLayoutDirection))
            _line->unsetLayoutDirection();
        return;
    }
    const Qt::LayoutDirection own = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    if (own == layoutDirection()) {
        if (_line->testAttribute(Qt::WA_SetLayoutDirection))
            _line->unsetLayoutDirection();
    } else if (_line->layoutDirection() != own) {
        _line->setLayoutDirection(own);
    }
}

// Each filter gets the last accepted text and the result of the filter before it. With "12"
// accepted and a filter that keeps digits, typing "12a" gives "12": the editor is set back, the
// cursor goes from 3 to 2 and onChanged stays silent. "123" passes untouched, is stored and
// reported.
void InsetField::filterEdit(const QString& after)
{
    QString kept = after;
    for (const InputFilter& filter : _options.inputFormatters)
        kept = filter(_accepted, kept);
    if (kept != after) {
        _filtering = true;
        if (_line) {
            // Read before setText, which moves the cursor to the end, and capped because the
            // filtered text may be shorter.
            const int cursor = std::min(_line->cursorPosition(), static_cast<int>(kept.size()));
            _line->setText(kept);
            _line->setCursorPosition(cursor);
        } else {
            _multi->setPlainText(kept);
            _multi->moveCursor(QTextCursor::End);
        }
        _filtering = false;
    }
    if (kept == _accepted)
        return;
    // Stored before the callback, so that a setText made inside onChanged is not overwritten by
    // the older text.
    _accepted = kept;
    if (_options.onChanged)
        _options.onChanged(kept);
}

void InsetField::restyle()
{
    const KestuSkin& skin = skinOf(this);
    QFont font = this->font();
    font.setPixelSize(textPx(16));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, skin.text);
    palette.setColor(QPalette::PlaceholderText, skin.subtext);
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Highlight, withOpacity(skin.accentText, 0.35));
    palette.setColor(QPalette::HighlightedText, skin.text);
    // Has to come after the plain Text entry, which sets the colour for all groups and would
    // replace this one.
    palette.setColor(QPalette::Disabled, QPalette::Text, skin.subtext);
    QWidget* editor = _line ? static_cast<QWidget*>(_line) : _multi;
    editor->setFont(font);
    editor->setPalette(palette);
    if (_multi) {
        _multi->viewport()->setPalette(palette);
        const double line = QFontMetricsF(font).lineSpacing();
        // Must agree with sizeHint(): three lines of 18.75 make 56.25, rounded up to 57, plus 32
        // for the margins, 89.
        _multi->setFixedHeight(qCeil(line * _options.maxLines) + 32);
    }
    if (_prefix) {
        _prefix->setFont(font);
        QPalette prefixPalette = _prefix->palette();
        prefixPalette.setColor(QPalette::WindowText, skin.subtext);
        _prefix->setPalette(prefixPalette);
    }
    updateGeometry();
    update();
}

QSize InsetField::sizeHint() const
{
    QFont font = this->font();
    font.setPixelSize(textPx(16));
    const double line = QFontMetricsF(font).lineSpacing();
    // With a maxLines of 0 the field still gets the height of one line.
    const int lines = std::max(1, _options.maxLines);
    return QSize(240, qCeil(line * lines) + 32);
}

void InsetField::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF well = rect();
    const double r = std::max(0.0, skin.radius - 2);
    // The light lower lip, then the dark drop under the well (both are
    // hidden by the well itself except at its lower edge).
    paintBoxShadow(p, well.adjusted(0, 0, 0, -1), r, false, BoxShadow{argb(0x66000000u), QPointF(0, 1), 4, 0});
    paintBoxShadow(p, well.adjusted(0, 0, 0, -1), r, false, BoxShadow{skin.hairline, QPointF(0, 1), 0, -1});
    p.setPen(Qt::NoPen);
    p.setBrush(skin.inset);
    p.drawRoundedRect(well.adjusted(0, 0, 0, -1), r, r);
    // A 1 px pen is centred on its path, so the path lies half a pixel inside the fill to cover
    // whole pixels, and the radius shrinks by the same half: a skin radius of 12 gives 10 for the
    // fill and 9.5 here.
    p.setPen(QPen(argb(0xCC000000u), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(well.adjusted(0.5, 0.5, -0.5, -1.5), std::max(0.0, r - 0.5), std::max(0.0, r - 0.5));
}

void InsetField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Waits for the next turn of the event loop, after the current show event is done; with the
    // field as context, the call is dropped if the field is deleted first. A field that is hidden
    // and shown again asks for the focus again.
    if (_options.autofocus && _options.enabled)
        QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

}  // namespace kestu
