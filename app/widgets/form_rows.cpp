/*
 * Builds the rows a form is made of and the section that stacks them with thin rules between.
 * FormTapRow holds the press and hover state; the label rows built on it paint its veil first,
 * then their text and icons over it. Rows with an input start from FormFieldBox with no child and
 * fill the layout it leaves them. Painted rows work out their right-to-left places by hand and
 * read the skin on each paint, while native inputs keep a palette that styleInput renews when the
 * skin changes.
 */
#include "app/theme/text_scale.h"
#include "app/widgets/form_rows.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/theme/live_look.h"

#include <algorithm>

#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/pressable.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/settings_controls.h"

namespace kestu {

namespace {

// Inset from both side edges, shared by painting and layout so labels, inputs and tabs line up
// from row to row. FormEditRow sets its own narrower margins.
constexpr int kPadX = 16;

// Keeps the widget's font but for size and weight, the size passing through textPx. Measuring and
// drawing must use the same numbers here, or labels are cut or misplaced.
QFont sized(const QWidget* w, int pixels, int weight = QFont::Normal)
{
    QFont f = w->font();
    f.setPixelSize(textPx(pixels));
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

// A borderless input with the cursor and selection in the accent text tone.
void styleInput(QWidget* input, int pixels, int weight = QFont::Normal)
{
    input->setFont(sized(input, pixels, weight));
    input->setAttribute(Qt::WA_TranslucentBackground);
    input->setAutoFillBackground(false);
    // The program's look fills inputs; on the kit's faint ground they are clear.
    input->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    onSkinChange(input, [input] {
        const KestuSkin& skin = skinOf(input);
        QPalette palette = input->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, skin.text);
        palette.setColor(QPalette::PlaceholderText, skin.subtext);
        palette.setColor(QPalette::Highlight, withOpacity(skin.accentText, 0.35));
        palette.setColor(QPalette::HighlightedText, skin.text);
        input->setPalette(palette);
    });
}

// A small round button painted by a function.
class PaintedButton : public Pressable {
public:
    PaintedButton(std::function<void(QPainter&, const QRectF&)> paint, FormAction onTap, int size, QWidget* parent)
        : Pressable(parent)
        , _paint(std::move(paint))
    {
        setCircle(true);
        setFixedSize(size, size);
        setOnTap(std::move(onTap));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        _paint(p, QRectF(rect()));
    }

private:
    std::function<void(QPainter&, const QRectF&)> _paint;
};

}  // namespace

// --- FormRule, FormSection, FormFieldBox -------------------------------------------------------

FormRule::FormRule(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FormRule::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The line is inset 16 on its leading side and runs to the far edge: in a row 320 wide it
    // covers 16 to 320, or 0 to 304 right to left.
    const QRect line =
        layoutDirection() == Qt::RightToLeft ? rect().adjusted(0, 0, -16, 0) : rect().adjusted(16, 0, 0, 0);
    p.fillRect(line, withOpacity(skinOf(this).text, 0.08));
}

FormSection::FormSection(const std::optional<QString>& label, const QList<QWidget*>& rows, bool first, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, first ? 0 : kGap, 0, 0);
    column->setSpacing(6);
    if (label)
        column->addWidget(new SectionLabel(*label, this));
    auto* panel = new SettingsPanel({}, this, false);
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0)
            panel->addRow(new FormRule);
        panel->addRow(rows[i]);
    }
    column->addWidget(panel);
}

// `spacing` is the margin left and right, not between children. With no child the layout is still
// made and left empty; the input rows cast layout() to QVBoxLayout and add to it, so it must stay
// one.
FormFieldBox::FormFieldBox(QWidget* child, int spacing, QWidget* parent)
    : QWidget(parent)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(spacing, 0, spacing, 0);
    if (child)
        box->addWidget(child);
}

void FormFieldBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), withOpacity(skinOf(this).text, 0.035));
}

// --- FormTapRow --------------------------------------------------------------------------------

FormTapRow::FormTapRow(FormAction onTap, QWidget* parent)
    : QWidget(parent)
    , _onTap(std::move(onTap))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
}

void FormTapRow::setOnTap(FormAction onTap)
{
    _onTap = std::move(onTap);
    refresh();
}

void FormTapRow::setBlocked(bool blocked)
{
    _blocked = blocked;
    refresh();
}

// Brings focus, cursor and paint state in line with isTappable(), so a method that changes the
// action or the block must end here.
void FormTapRow::refresh()
{
    const bool tappable = isTappable();
    setFocusPolicy(tappable ? Qt::TabFocus : Qt::NoFocus);
    if (tappable)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    // A row blocked in the middle of a press forgets it, so the release that follows does not tap.
    if (!tappable)
        _pressed = _hovered = false;
    update();
}

// Fills the whole row, so it must be called before the row draws its content. A press outranks the
// hover.
void FormTapRow::paintVeil(QPainter& p) const
{
    if (!isTappable())
        return;
    const QColor text = skinOf(this).text;
    if (_pressed)
        p.fillRect(rect(), withOpacity(text, 0.10));
    else if (_hovered)
        p.fillRect(rect(), withOpacity(text, 0.04));
}

void FormTapRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isTappable()) {
        _pressed = true;
        update();
    }
    event->accept();
}

void FormTapRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Taps only when the press began on this row and ends inside it, so sliding off cancels. The
    // state is cleared before `_onTap`, which comes last, so nothing here touches the row once the
    // action has run.
    const bool was = _pressed;
    _pressed = false;
    update();
    if (was && isTappable() && rect().contains(event->position().toPoint()))
        _onTap();
}

void FormTapRow::enterEvent(QEnterEvent*)
{
    _hovered = isTappable();
    update();
}

void FormTapRow::leaveEvent(QEvent*)
{
    _hovered = false;
    _pressed = false;
    update();
}

void FormTapRow::keyPressEvent(QKeyEvent* event)
{
    // Keys act on the press, not the release. Other keys go to QWidget, which ignores them and
    // lets the parent have them.
    if (isTappable() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        _onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- FormRow -----------------------------------------------------------------------------------

FormRow::FormRow(const QString& label, const std::optional<QString>& value, Icon icon, FormAction onTap,
                 QWidget* trailing, QWidget* parent)
    : FormTapRow(std::move(onTap), parent)
    , _label(label)
    , _value(value)
    , _icon(icon)
    , _trailing(trailing)
{
    setMinimumHeight(48);
    if (_trailing)
        _trailing->setParent(this);
}

QSize FormRow::sizeHint() const { return {320, 48}; }

void FormRow::resizeEvent(QResizeEvent*)
{
    if (!_trailing)
        return;
    // The trailing widget gets its hinted size, but at most half the row's width, so the label
    // keeps room. paintEvent reads the width set here.
    const QSize size = _trailing->sizeHint().boundedTo(QSize(width() / 2, height()));
    const int x = layoutDirection() == Qt::RightToLeft ? kPadX : width() - kPadX - size.width();
    _trailing->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
}

void FormRow::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintVeil(p);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int start = kPadX;
    if (!_icon.isNull()) {
        const QRect iconBox(rtl ? width() - start - 22 : start, (height() - 22) / 2, 22, 22);
        paintIcon(p, _icon, iconBox, 20, skin.subtext, layoutDirection());
        start += 22 + 12;
    }
    const QFont labelFont = sized(this, 15);
    const int labelWidth = std::min(QFontMetrics(labelFont).horizontalAdvance(_label) + 1, width() / 2);
    p.setFont(labelFont);
    p.setPen(skin.text);
    const QRect labelBox(rtl ? width() - start - labelWidth : start, 0, labelWidth, height());
    p.drawText(labelBox, int(Qt::AlignVCenter | Qt::AlignLeading) | Qt::TextSingleLine,
               QFontMetrics(labelFont).elidedText(_label, Qt::ElideRight, labelWidth));
    // Space the value must leave at the trailing end: the widget and a gap of 8, or the chevron's
    // 20 and a gap of 4. In a row 320 wide without icon or trailing widget, a label box of 61 puts
    // the value at 89, 191 wide; it ends at 280, and the chevron starts at 284.
    const int endRoom = _trailing ? _trailing->width() + 8 : 24;
    const int valueLeft = start + labelWidth + 12;
    const int valueWidth = std::max(0, width() - valueLeft - kPadX - endRoom);
    if (_value && valueWidth > 0) {
        const QFont valueFont = sized(this, 15);
        p.setFont(valueFont);
        p.setPen(skin.subtext);
        const QRect valueBox(rtl ? kPadX + endRoom : valueLeft, 0, valueWidth, height());
        p.drawText(valueBox, int(Qt::AlignVCenter | Qt::AlignTrailing) | Qt::TextSingleLine,
                   QFontMetrics(valueFont).elidedText(*_value, Qt::ElideRight, valueWidth));
    }
    if (!_trailing) {
        const Icon chevron = rtl ? Icons::chevronLeft : Icons::chevronRight;
        const QRect box(rtl ? kPadX : width() - kPadX - 20, (height() - 20) / 2, 20, 20);
        paintIcon(p, chevron, box, 20, withOpacity(skin.subtext, 0.6));
    }
}

// --- FormActionRow -----------------------------------------------------------------------------

FormActionRow::FormActionRow(const QString& label, FormAction onTap, Icon icon, bool destructive, bool busy,
                             QWidget* parent)
    : FormTapRow(std::move(onTap), parent)
    , _label(label)
    , _icon(icon)
    , _destructive(destructive)
    , _busy(busy)
{
    // Read before setBlocked, so a busy row keeps the colour of a live one; only a row that could
    // not be tapped to begin with fades.
    _hasAction = FormTapRow::isTappable();
    setFixedHeight(46);
    setBlocked(busy);
    if (busy && !destructive) {
        _spinner = new Spinner(16, this);
        _spinner->setFixedSize(20, 20);
        // 13 centres 20 pixels in the row's 46. paintEvent works out the place again, as right to
        // left it depends on the width.
        _spinner->move(kPadX, 13);
    }
}

QColor FormActionRow::color() const
{
    const KestuSkin& skin = skinOf(this);
    if (!_hasAction)
        return withOpacity(skin.subtext, 0.5);
    return _destructive ? skin.danger : skin.accentText;
}

QSize FormActionRow::sizeHint() const { return {320, 46}; }

void FormActionRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintVeil(p);
    const QFont font = sized(this, 15, QFont::Medium);
    p.setFont(font);
    p.setPen(color());
    // A destructive row shows its label alone, centred: its icon is not drawn, and the constructor
    // makes no spinner for it.
    if (_destructive) {
        p.drawText(rect().adjusted(kPadX, 0, -kPadX, 0), Qt::AlignCenter | Qt::TextSingleLine,
                   QFontMetrics(font).elidedText(_label, Qt::ElideRight, width() - 2 * kPadX));
        return;
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int start = kPadX;
    if (_busy || !_icon.isNull()) {
        if (!_busy)
            paintIcon(p, _icon, QRect(rtl ? width() - start - 20 : start, 13, 20, 20), 20, color(), layoutDirection());
        else if (_spinner)
            _spinner->move(rtl ? width() - start - 20 : start, 13);
        start += 20 + 12;
    }
    // The text box fills what the icon leaves: at 320 wide with an icon it spans 48 to 304, or 16
    // to 272 right to left, where the icon sits at 284.
    const QRect text =
        rtl ? QRect(kPadX, 0, width() - start - kPadX, height()) : QRect(start, 0, width() - start - kPadX, height());
    p.drawText(text, int(Qt::AlignVCenter | Qt::AlignLeading) | Qt::TextSingleLine,
               QFontMetrics(font).elidedText(_label, Qt::ElideRight, text.width()));
}

// --- FormInputRow ------------------------------------------------------------------------------

FormInputRow::FormInputRow(const QString& label, const QString& text, const std::optional<QString>& hint,
                           const std::optional<QString>& suffix, KeyboardType keyboard, bool autofocus, QWidget* parent)
    : FormFieldBox(nullptr, 0, parent)
    , _edit(new QLineEdit(this))
{
    setFixedHeight(48);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kPadX, 0, kPadX, 0);
    row->setSpacing(10);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    auto* caption = new QLabel(label, this);
    caption->setFont(sized(this, 15));
    followSkinText(caption, &KestuSkin::text);
    row->addWidget(caption);
    _edit->setFrame(false);
    _edit->setText(text);
    _edit->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    if (hint)
        _edit->setPlaceholderText(*hint);
    styleInput(_edit, 15);
    Qt::InputMethodHints hints = Qt::ImhNone;
    if (keyboard == KeyboardType::number)
        hints |= Qt::ImhDigitsOnly;
    else if (keyboard == KeyboardType::email)
        hints |= Qt::ImhEmailCharactersOnly;
    else if (keyboard == KeyboardType::url)
        hints |= Qt::ImhUrlCharactersOnly;
    else if (keyboard == KeyboardType::phone)
        hints |= Qt::ImhDialableCharactersOnly;
    _edit->setInputMethodHints(hints);
    row->addWidget(_edit, 1);
    if (suffix) {
        auto* after = new QLabel(*suffix, this);
        after->setFont(sized(this, 15));
        followSkinText(after, &KestuSkin::subtext);
        row->addWidget(after);
    }
    if (autofocus)
        _edit->setFocus(Qt::OtherFocusReason);
}

// --- FormTextField -----------------------------------------------------------------------------

namespace {

// A plain text edit whose height follows its text, up to `maxLines`.
class GrowingText : public QPlainTextEdit {
public:
    GrowingText(std::optional<int> maxLines, QWidget* parent)
        : QPlainTextEdit(parent)
        , _maxLines(maxLines)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTabChangesFocus(true);
        // fit() counts lines and knows of no margin, so the document must have none of its own.
        document()->setDocumentMargin(0);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fit(); });
        fit();
    }

    // Counts wrapped lines, not paragraphs, and sets the height from them. A block with no
    // laid-out lines counts as one, so empty text keeps one line. With a spacing of 18 and a limit
    // of 5, three lines give 58 pixels; eight are held to five, 94 pixels, and the rest is reached
    // by scrolling.
    void fit()
    {
        const int lineHeight = QFontMetrics(font()).lineSpacing();
        int lines = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        lines = std::max(1, lines);
        if (_maxLines)
            lines = std::min(lines, *_maxLines);
        setFixedHeight(lines * lineHeight + 4);
        // The bar may appear only at the limit. Below it the box grows instead, and without a
        // limit there is never a bar.
        setVerticalScrollBarPolicy(_maxLines && lines >= *_maxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QPlainTextEdit::resizeEvent(event);
        // A new width wraps the text anew. fit() may change the height and so bring another
        // resize, which ends once the height stays the same.
        fit();
    }

private:
    std::optional<int> _maxLines;
};

}  // namespace

FormTextField::FormTextField(Options options, QWidget* parent)
    : FormFieldBox(nullptr, 0, parent)
    , _maxLines(options.maxLines)
{
    auto* box = static_cast<QVBoxLayout*>(layout());
    box->setContentsMargins(kPadX, options.title ? 14 : 10, kPadX, options.title ? 14 : 10);
    const int pixels = options.title ? 20 : 15;
    const int weight = options.title ? QFont::Bold : QFont::Normal;
    QWidget* input = nullptr;
    // Only a limit of exactly 1 makes a QLineEdit; no limit or another number makes a GrowingText.
    // Just one of `_line` and `_multi` is made, and text(), keyboardType() and the hint update
    // choose by `_line`.
    if (_maxLines && *_maxLines == 1) {
        _line = new QLineEdit(this);
        _line->setFrame(false);
        _line->setText(options.text);
        _line->setPlaceholderText(options.hint);
        // Connected after the first text is set, so `onChanged` hears later changes and not the
        // initial value; the multiline branch keeps the same order.
        if (options.onChanged)
            QObject::connect(_line, &QLineEdit::textChanged, this, options.onChanged);
        input = _line;
    } else {
        auto* multi = new GrowingText(_maxLines, this);
        _multi = multi;
        _multi->setPlainText(options.text);
        _multi->setPlaceholderText(options.hint);
        _multi->setInputMethodHints(Qt::ImhMultiLine);
        if (options.onChanged) {
            auto changed = options.onChanged;
            QObject::connect(_multi, &QPlainTextEdit::textChanged, this, [this, changed] { changed(text()); });
        }
        input = _multi;
    }
    styleInput(input, pixels, weight);
    // The constructor's fit() measured the font from before styleInput, and a new font emits no
    // textChanged, so the height is worked out again. The cast holds because `_multi` is made as a
    // GrowingText above.
    if (_multi)
        static_cast<GrowingText*>(_multi)->fit();
    input->setEnabled(options.enabled);
    if (options.hintOf)
        onLanguageChange(this, [this, hint = options.hintOf] {
            if (_line)
                _line->setPlaceholderText(hint());
            else
                _multi->setPlaceholderText(hint());
        });
    box->addWidget(input);
    if (options.autofocus)
        input->setFocus(Qt::OtherFocusReason);
}

QString FormTextField::text() const { return _line ? _line->text() : _multi->toPlainText(); }

KeyboardType FormTextField::keyboardType() const { return _line ? KeyboardType::text : KeyboardType::multiline; }

// --- FormSegmentRow ----------------------------------------------------------------------------

FormSegmentRow::FormSegmentRow(const QString& label, const QStringList& options, int selected,
                               std::function<void(int)> onSelect, Icon icon, QWidget* parent)
    : QWidget(parent)
    , _label(label)
    , _options(options)
    , _icon(icon)
    , _tabs(new SegmentedTabs(options, selected, std::move(onSelect), {}, this))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Lets a parent layout ask heightForWidth(), which a narrow row needs to get its second line.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int FormSegmentRow::labelBlock() const
{
    // Width from the leading padding to the tabs: the label text, 32 for the icon and its gap, and
    // 12 before the tabs. The fit test, resizeEvent and paintEvent share it, so they stay in step.
    return QFontMetrics(sized(this, 15)).horizontalAdvance(_label) + (_icon.isNull() ? 0 : 32) + 12;
}

// Shares the room the label leaves equally among the options and asks whether the widest, in bold,
// fits with 16 to spare. At 360 wide with a label block of 92 and three options, 236 is left, 78
// each, so the widest text may be 62.
bool FormSegmentRow::fitsOneLine(int width) const
{
    const QFontMetrics option(sized(this, 13, QFont::Bold));
    int widest = 0;
    for (const QString& o : _options)
        widest = std::max(widest, option.horizontalAdvance(o));
    // Must come before the division by the option count.
    if (_options.isEmpty())
        return true;
    const int available = width - 2 * kPadX - labelBlock();
    return available / int(_options.size()) >= widest + 16;
}

int FormSegmentRow::heightForWidth(int width) const
{
    const int tabs = _tabs->sizeHint().height();
    // Tabs 32 high would make a single line of 48, or a stacked row of 78 with the tabs from 38 to
    // 70 and 8 below. The stacked sum must cover the 32 + 6 that resizeEvent puts above the tabs.
    return fitsOneLine(width) ? std::max(48, tabs + 12) : 32 + tabs + 14;
}

QSize FormSegmentRow::sizeHint() const { return {360, heightForWidth(360)}; }

void FormSegmentRow::resizeEvent(QResizeEvent*)
{
    // Kept for paintEvent, so label and tabs are placed by the same decision.
    _oneLine = fitsOneLine(width());
    const int tabsHeight = _tabs->sizeHint().height();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (_oneLine) {
        const int block = labelBlock();
        const int w = width() - 2 * kPadX - block;
        _tabs->setGeometry(rtl ? kPadX : kPadX + block, (height() - tabsHeight) / 2, std::max(0, w), tabsHeight);
    } else {
        _tabs->setGeometry(kPadX, 32 + 6, width() - 2 * kPadX, tabsHeight);
    }
    // The needed height depends on the width just given, so the parent layout is told to ask
    // again.
    updateGeometry();
}

void FormSegmentRow::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int lineHeight = _oneLine ? height() : 32 + 6;
    int start = kPadX;
    if (!_icon.isNull()) {
        paintIcon(p, _icon, QRect(rtl ? width() - start - 20 : start, (lineHeight - 20) / 2, 20, 20), 20, skin.subtext,
                  layoutDirection());
        start += 32;
    }
    const QFont font = sized(this, 15);
    p.setFont(font);
    p.setPen(skin.text);
    // On one line the label gets its own width plus the gap, ending where the tabs begin; the
    // icon's 32 comes off because `start` has already passed it. Stacked, it has the rest of the
    // row.
    const int room = _oneLine ? labelBlock() - (_icon.isNull() ? 0 : 32) : width() - start - kPadX;
    const QRect box(rtl ? width() - start - room : start, 0, room, lineHeight);
    p.drawText(box, int(Qt::AlignVCenter | Qt::AlignLeading) | Qt::TextSingleLine,
               QFontMetrics(font).elidedText(_label, Qt::ElideRight, room));
}

// --- FormCheckRow ------------------------------------------------------------------------------

FormCheckRow::FormCheckRow(const QString& label, bool selected, FormAction onTap, QWidget* parent)
    : FormTapRow(std::move(onTap), parent)
    , _label(label)
    , _selected(selected)
{
    setFixedHeight(46);
}

FormCheckRow::FormCheckRow(std::function<QString()> label, bool selected, FormAction onTap, QWidget* parent)
    : FormCheckRow(QString(), selected, std::move(onTap), parent)
{
    _labelOf = std::move(label);
    // paintEvent asks label() each time, so a repaint is all a new language needs. update() is
    // overloaded, and qOverload<>() picks the one without arguments.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, qOverload<>(&QWidget::update));
}

void FormCheckRow::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintVeil(p);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QFont font = sized(this, 15);
    p.setFont(font);
    p.setPen(skin.text);
    // A selected row gives up 32 for the tick and a gap of 10: at 320 wide the text spans 16 to
    // 272 and the tick 282 to 304.
    const int room = width() - 2 * kPadX - (_selected ? 32 : 0);
    p.drawText(QRect(rtl ? width() - kPadX - room : kPadX, 0, room, height()),
               int(Qt::AlignVCenter | Qt::AlignLeading) | Qt::TextSingleLine,
               QFontMetrics(font).elidedText(label(), Qt::ElideRight, room));
    if (_selected)
        paintIcon(p, Icons::check, QRect(rtl ? kPadX : width() - kPadX - 22, 12, 22, 22), 22, skin.accentText);
}

// --- FormEditRow -------------------------------------------------------------------------------

FormEditRow::FormEditRow(const QString& text, bool done, FormAction onToggle, FormAction onRemove, const QString& hint,
                         bool autofocus, QWidget* parent)
    : FormFieldBox(nullptr, 0, parent)
    , _edit(new QLineEdit(this))
    , _done(done)
{
    setFixedHeight(48);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(10);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    // Copied into the paint function, so the tick shows the state the row was built with.
    const bool isDone = done;
    _toggle = new PaintedButton(
        [this, isDone](QPainter& p, const QRectF& r) {
            const KestuSkin& skin = skinOf(this);
            const QRectF circle = r.adjusted(3, 3, -3, -3);
            if (isDone) {
                p.setPen(Qt::NoPen);
                p.setBrush(skin.accentText);
                p.drawEllipse(circle);
                paintIcon(p, Icons::check, circle, 16, skin.surface);
            } else {
                p.setPen(QPen(skin.subtext, 1.6));
                p.setBrush(Qt::NoBrush);
                // Half the pen's 1.6 is taken off each side, as a stroke straddles its path. The
                // ring's outer edge then matches the filled disc, 22 across in a button of 28.
                p.drawEllipse(circle.adjusted(0.8, 0.8, -0.8, -0.8));
            }
        },
        std::move(onToggle), 28, this);
    _toggle->setObjectName(QStringLiteral("formEditToggle"));
    row->addWidget(_toggle);

    _edit->setFrame(false);
    _edit->setText(text);
    _edit->setPlaceholderText(hint);
    styleInput(_edit, 15);
    if (done) {
        // Built on the font styleInput has just set; the other way round, styleInput would put a
        // plain font back over the strike-through.
        QFont struck = _edit->font();
        struck.setStrikeOut(true);
        _edit->setFont(struck);
        // styleInput's handler sets this role too, to the full text colour. This one is added
        // after it and changes Text alone, leaving the placeholder and selection colours as they
        // were.
        onSkinChange(_edit, [edit = _edit] {
            QPalette palette = edit->palette();
            palette.setColor(QPalette::Text, skinOf(edit).subtext);
            edit->setPalette(palette);
        });
    }
    row->addWidget(_edit, 1);

    _remove = new PaintedButton(
        [this](QPainter& p, const QRectF& r) { paintIcon(p, Icons::close, r, 18, skinOf(this).subtext); },
        std::move(onRemove), 28, this);
    _remove->setObjectName(QStringLiteral("formEditRemove"));
    row->addWidget(_remove);
    if (autofocus)
        _edit->setFocus(Qt::OtherFocusReason);
}

}  // namespace kestu
