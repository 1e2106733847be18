/*
 * Edits the style and text of one canvas item on a working copy inside a modal sheet. The sheet's
 * frame and buttons are built once, while the controls in the scrolled part are made again from
 * the copy by rebuild(). Sliders and the text field write into the copy and leave the controls
 * standing; swatches and toggles write into it and then queue a rebuild, since their chosen look
 * is fixed when they are made. On Save, the coroutine at the end takes the copy out while the
 * answer signal is being delivered.
 */
#include "app/screens/work/canvas/canvas_style_sheet.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"

namespace kestu {

namespace {

constexpr Icon kStyleAlignLeft{0xe236};
constexpr Icon kStyleAlignCenter{0xe234};
constexpr Icon kStyleAlignRight{0xe237};
constexpr int kStyleSheetWidth = 360;
// Sliders are continuous: this many positions over their range.
constexpr int kStyleSliderSteps = 10000;

bool styleRussian() { return appStrings().localeName().startsWith(QLatin1String("ru")); }
// English comes first here, the opposite of permissionsText in canvas_permissions.cpp, so calls
// can't be moved between the two files unchanged.
QString styleText(const char* english, const char* russian)
{
    return styleRussian() ? QString::fromUtf8(russian) : QString::fromUtf8(english);
}

// A square toggle with an icon, drawn selected in the accent tone.
class StyleToggle : public Pressable {
public:
    // The state is fixed for the widget's life: a tap does not flip it, the sheet changes its copy
    // and makes a new toggle.
    StyleToggle(Icon icon, bool on, QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
        , _on(on)
    {
        setBorderRadius(8);
        setFixedSize(40, 36);
        setProperty("chosen", on);
    }
    bool isOn() const { return _on; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base paints first, so the accent plate and the icon lie over whatever it draws.
        Pressable::paintEvent(event);
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (_on) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(skin.accent);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
        paintIcon(painter, _icon, rect(), 20, _on ? skin.onPrimary() : skin.text);
    }

private:
    Icon _icon;
    bool _on;
};

}  // namespace

CanvasSwatch::CanvasSwatch(std::optional<std::uint32_t> colour, bool chosen, QWidget* parent)
    : Pressable(parent)
    , _colour(colour)
    , _chosen(chosen)
{
    setCircle(true);
    setFixedSize(34, 34);
    setProperty("chosen", chosen);
}

void CanvasSwatch::paintEvent(QPaintEvent* event)
{
    Pressable::paintEvent(event);
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(rect()).adjusted(3, 3, -3, -3);
    // An empty colour is drawn as a ring with a slash. This branch returns before the check mark,
    // so the sign looks the same whether chosen or not.
    if (!_colour) {
        painter.setPen(QPen(skin.subtext, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(disc.adjusted(3, 3, -3, -3));
        painter.drawLine(disc.adjusted(7, 7, -7, -7).bottomLeft(), disc.adjusted(7, 7, -7, -7).topRight());
        return;
    }
    const QColor fill = QColor::fromRgba(*_colour);
    painter.setPen(QPen(skin.hairline, 1));
    painter.setBrush(fill);
    painter.drawEllipse(disc);
    if (_chosen) {
        // Weighted brightness from 0 to 1 decides the colour of the check: 0xFFFFE27A gives about
        // 0.88 and a dark check, 0xFF171A22 about 0.10 and a white one.
        const double light = 0.2126 * fill.redF() + 0.7152 * fill.greenF() + 0.0722 * fill.blueF();
        paintIcon(painter, Icons::check, disc, 18, light > 0.5 ? QColor::fromRgba(0xFF1B1D22) : QColor(Qt::white));
    }
}

// Kind, text and dimensions are left alone, so a style can be laid over another item. A style
// field missing from this list would neither reach the sheet's copy when it opens nor be carried
// over by other callers.
void copyCanvasStyle(const CanvasItem& from, CanvasItem& to)
{
    to.color = from.color;
    to.stroke = from.stroke;
    to.radius = from.radius;
    to.base = from.base;
    to.fontSize = from.fontSize;
    to.textColor = from.textColor;
    to.bold = from.bold;
    to.italic = from.italic;
    to.align = from.align;
}

const std::array<std::uint32_t, 7>& canvasSwatches()
{
    // Values are 0xAARRGGBB, all fully opaque. A swatch's position also ends its object name, as
    // in "fill 0", so reordering them changes which colour a name finds.
    static const std::array<std::uint32_t, 7> swatches{0xFFFFE27A, 0xFFFFB3C7, 0xFFA8E6A1, 0xFF9ED0FF,
                                                       0xFFD3B8FF, 0xFFFFFFFF, 0xFF171A22};
    return swatches;
}

CanvasStyleSheet::CanvasStyleSheet(QWidget* window, const CanvasItem& item, CanvasStyleOptions options)
    : WindowModal(window, Look{false, kStyleSheetWidth + 48, 16}, cancelled)
    , _options(options)
{
    setObjectName(QStringLiteral("canvasStyleSheet"));
    // Just kind, text and style are taken, so the item handed back on Save does not carry the
    // source's other fields, such as w and h; the caller has to merge it into the real item.
    _copy.kind = item.kind;
    _copy.text = item.text;
    copyCanvasStyle(item, _copy);
    // An ellipse's proportion comes from its actual box: 200 by 100 gives 0.5, while 200 by 300
    // gives 1.5 and is cut to 1. Stored defaults keep their own base, and the check on w avoids a
    // division by zero.
    if (item.kind == "ellipse" && !options.defaults && item.w > 0)
        _copy.base = canvasClamp(item.h / item.w, 0.25, 1);
    build();
    onLanguageChange(this, [this] { rebuild(); });
    open();
    // Text and notes open ready for typing. _text is null when defaults are edited, and the focus
    // is set after open() so that the sheet is already up.
    if (_text && (item.kind == "text" || item.kind == "note"))
        _text->setFocus();
}

void CanvasStyleSheet::build()
{
    QWidget* box = card();
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(20, 18, 20, 14);
    outer->setSpacing(10);
    auto* scroll = new QScrollArea(box);
    scroll->setObjectName(QStringLiteral("scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scrolled part wears the card's colour, taken at every skin change.
    followSkinStyle(scroll, [](const KestuSkin& skin) {
        return QStringLiteral("QScrollArea, QWidget#content { background: %1; border: none; }")
            .arg(skin.surface.name(QColor::HexArgb));
    });
    _content = new QWidget;
    // The style rule above selects the widget by this name; renaming one without the other loses
    // the card's background.
    _content->setObjectName(QStringLiteral("content"));
    // 360 wide, or what a narrow window leaves.
    _content->setMaximumWidth(kStyleSheetWidth);

    // The scroll area becomes the owner of _content, which stays for the sheet's life; rebuild()
    // replaces just what is inside it.
    scroll->setWidget(_content);
    // As tall as the window leaves room for; the rest scrolls.
    scroll->setMaximumHeight(std::max(240, (parentWidget() ? parentWidget()->height() : 800) - 160));
    outer->addWidget(scroll);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new TextButton(box);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setOnTap([this] { answer(cancelled); });
    auto* save = new TextButton(box);
    save->setObjectName(QStringLiteral("save"));
    save->setOnTap([this] {
        // The text must be in the copy before answer(), because the copy is read while that signal
        // is delivered. There is no field to read when defaults are edited.
        if (_text)
            _copy.text = _text->toPlainText().toStdString();
        answer(saved);
    });
    // Both buttons sit outside _content, so rebuild() never replaces them and their labels follow
    // the language on their own.
    onLanguageChange(cancel, [cancel] { cancel->setText(appStrings().commonCancel()); });
    onLanguageChange(save, [save] { save->setText(appStrings().commonSave()); });
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    outer->addLayout(buttons);
    // Comes last because it fills _content, which has to exist by now.
    rebuild();
}

void CanvasStyleSheet::addCaption(QVBoxLayout* column, const QString& text)
{
    auto* caption = new QLabel(text, _content);
    // Keeps characters such as < in a caption from being taken as markup.
    caption->setTextFormat(Qt::PlainText);
    QFont font = caption->font();
    font.setPixelSize(textPx(13));
    caption->setFont(font);
    followSkinText(caption, &KestuSkin::subtext);
    column->addWidget(caption);
}

void CanvasStyleSheet::addPalette(QVBoxLayout* column, const QString& name, const QString& caption, bool withNone,
                                  std::optional<std::uint32_t> current,
                                  std::function<void(std::optional<std::uint32_t>)> choose)
{
    addCaption(column, caption);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    if (withNone) {
        // Made unchosen even when the current value is empty, so an unset colour shows as a
        // palette without any check.
        auto* none = new CanvasSwatch(std::nullopt, false, _content);
        none->setObjectName(name + QStringLiteral(" none"));
        // choose is captured by value because the tap comes long after this call has returned. It
        // runs before the rebuild is queued, so the new controls show the new value.
        none->setOnTap([this, choose] {
            choose(std::nullopt);
            scheduleRebuild();
        });
        row->addWidget(none);
    }
    const auto& swatches = canvasSwatches();
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        const std::uint32_t colour = swatches[i];
        // An empty current value equals no swatch, and neither does a colour from outside the
        // palette; in both cases none is checked.
        auto* swatch = new CanvasSwatch(colour, current == colour, _content);
        swatch->setObjectName(name + QStringLiteral(" %1").arg(i));
        swatch->setOnTap([this, choose, colour] {
            choose(colour);
            scheduleRebuild();
        });
        row->addWidget(swatch);
    }
    row->addStretch(1);
    column->addLayout(row);
}

void CanvasStyleSheet::addSlider(QVBoxLayout* column, const QString& name, const QString& caption, double lo,
                                 double hi, double value, std::function<void(double)> change)
{
    addCaption(column, caption);
    auto* slider = new QSlider(Qt::Horizontal, _content);
    slider->setObjectName(name);
    slider->setRange(0, kStyleSliderSteps);
    // Clamping brings a stored value outside the range to the nearest end of the track. lo must be
    // below hi, or the next line divides by zero.
    const double shown = canvasClamp(value, lo, hi);
    // A radius of 20 on 0 to 80 lands at position 2500, and the handler below turns 2500 back into
    // 20.
    slider->setValue(int(std::lround((shown - lo) / (hi - lo) * kStyleSliderSteps)));
    followSkinStyle(slider, [](const KestuSkin& skin) { return skinSliderSheet(skin); });
    // Connected after setValue, so placing the handle writes nothing: an unset radius stays unset
    // until the user moves the slider. No rebuild follows a change, as it would delete the slider
    // in the middle of a drag.
    connect(slider, &QSlider::valueChanged, this,
            [lo, hi, change](int position) { change(lo + (hi - lo) * position / kStyleSliderSteps); });
    column->addWidget(slider);
}

// A control's tap may not delete the control while it runs: the controls
// are made again on a later turn of the event loop.
void CanvasStyleSheet::scheduleRebuild()
{
    // With this as context, a call still queued when the sheet is destroyed is dropped. Several
    // taps may queue several rebuilds, each of which starts from the current copy.
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void CanvasStyleSheet::rebuild()
{
    // The text typed so far survives a rebuild of the controls.
    if (_text)
        _copy.text = _text->toPlainText().toStdString();
    // The field is deleted with the other children below, and when defaults are edited no new one
    // replaces it, so the pointer must not be left dangling.
    _text = nullptr;
    const auto children = _content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        delete child;
    // Deleting a layout leaves its widgets alone, which is why they are deleted separately above;
    // with the old layout still in place, the new one could not be installed. On the first run
    // there is none, and deleting null does nothing.
    delete _content->layout();
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(8);
    const std::string& kind = _copy.kind;

    auto* title = new QLabel(_content);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setPixelSize(textPx(18));
    titleFont.setBold(true);
    title->setFont(titleFont);
    followSkinText(title, &KestuSkin::text);
    // The first title needs both options; transparentFill alone falls through to the ordinary
    // title of an item.
    if (_options.defaults && _options.transparentFill)
        title->setText(styleText("Shape style", "Стиль фигуры"));
    else if (_options.defaults)
        title->setText(styleText("Defaults", "Настройки по умолчанию"));
    else
        title->setText(appStrings().canvasWrite());
    column->addWidget(title);

    if (!_options.defaults) {
        _text = new QPlainTextEdit(_content);
        _text->setObjectName(QStringLiteral("text"));
        _text->setPlaceholderText(appStrings().canvasWrite());
        _text->setPlainText(QString::fromStdString(_copy.text));
        // Lets the field grow from about three to eight lines of its font: with a spacing of 20
        // that is 72 to 172 pixels.
        const int line = _text->fontMetrics().lineSpacing();
        _text->setMinimumHeight(line * 3 + 12);
        _text->setMaximumHeight(line * 8 + 12);
        followSkinStyle(_text, [](const KestuSkin& skin) {
            return QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; }")
                .arg(skin.inset.name(QColor::HexArgb), skin.text.name(QColor::HexArgb),
                     skin.hairline.name(QColor::HexArgb));
        });
        // Typing keeps the copy current without a rebuild, which would replace the field and lose
        // the cursor.
        connect(_text, &QPlainTextEdit::textChanged, this,
                [this] { _copy.text = _text->toPlainText().toStdString(); });
        column->addWidget(_text);
    }
    // Plain text and images get neither fill nor outline controls.
    const bool boxed = kind != "text" && kind != "image";
    if (boxed) {
        // The fill is a plain number, so "none" is stored as 0, a fully transparent colour;
        // outline and text colour become empty instead.
        addPalette(column, QStringLiteral("fill"), styleText("Fill", "Заливка"), _options.transparentFill,
                   _copy.color, [this](std::optional<std::uint32_t> colour) { _copy.color = colour.value_or(0); });
        addPalette(column, QStringLiteral("stroke"), styleText("Stroke", "Обводка"), true, _copy.stroke,
                   [this](std::optional<std::uint32_t> colour) { _copy.stroke = colour; });
    }
    if (kind == "rect" || kind == "triangle")
        addSlider(column, QStringLiteral("radius"), styleText("Corner radius", "Скругление углов"), 0, 80,
                  _copy.radius.value_or(0), [this](double value) { _copy.radius = value; });
    // base serves two kinds: the width of a triangle's base here, the height to width ratio of an
    // ellipse below. Both use the range 0.25 to 1, and an item has one kind, so the two sliders
    // never appear together.
    if (kind == "triangle")
        addSlider(column, QStringLiteral("base"), styleText("Base width", "Ширина основания"), 0.25, 1, _copy.base,
                  [this](double value) { _copy.base = value; });
    if (kind == "ellipse")
        addSlider(column, QStringLiteral("proportion"), styleText("Height to width", "Высота к ширине"), 0.25, 1,
                  _copy.base, [this](double value) { _copy.base = value; });
    addPalette(column, QStringLiteral("text colour"), styleText("Text color", "Цвет текста"), true, _copy.textColor,
               [this](std::optional<std::uint32_t> colour) { _copy.textColor = colour; });
    // An unset size is shown as 22 for text and 15 for other kinds, but stays unset until the
    // slider moves. Sizes are rounded to whole numbers: position 1234 gives 18.86, stored as 19.
    addSlider(column, QStringLiteral("size"), styleText("Text size", "Размер текста"), 8, 96,
              _copy.fontSize.value_or(kind == "text" ? 22 : 15),
              [this](double value) { _copy.fontSize = std::round(value); });

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    // An unset weight counts as bold for text and regular for other kinds. The tap stores the
    // opposite of what was shown, so the first tap on such a text writes an explicit false.
    const bool boldShown = _copy.bold.value_or(kind == "text");
    auto* bold = new StyleToggle(Icons::formatBold, boldShown, _content);
    bold->setObjectName(QStringLiteral("bold"));
    bold->setToolTip(styleText("Bold", "Жирный"));
    bold->setOnTap([this, boldShown] {
        _copy.bold = !boldShown;
        scheduleRebuild();
    });
    row->addWidget(bold);
    auto* italic = new StyleToggle(Icons::formatItalic, _copy.italic, _content);
    italic->setObjectName(QStringLiteral("italic"));
    italic->setToolTip(styleText("Italic", "Курсив"));
    italic->setOnTap([this] {
        _copy.italic = !_copy.italic;
        scheduleRebuild();
    });
    row->addWidget(italic);
    // 0 is left, 1 centre and 2 right, matching the order of the array below. Without a stored
    // value a note is shown left aligned and other kinds centred; the copy stays unset until a
    // button is tapped.
    const int align = _copy.align.value_or(kind == "note" ? 0 : 1);
    const std::array<std::pair<Icon, QString>, 3> aligns{
        std::pair{kStyleAlignLeft, styleText("Align left", "Слева")},
        std::pair{kStyleAlignCenter, styleText("Align center", "По центру")},
        std::pair{kStyleAlignRight, styleText("Align right", "Справа")}};
    for (int i = 0; i < 3; ++i) {
        auto* button = new StyleToggle(aligns[std::size_t(i)].first, align == i, _content);
        button->setObjectName(QStringLiteral("align %1").arg(i));
        button->setToolTip(aligns[std::size_t(i)].second);
        button->setOnTap([this, i] {
            // The loop index itself is what gets stored, so the entries of aligns can't be
            // reordered without changing what saved values mean.
            _copy.align = i;
            scheduleRebuild();
        });
        row->addWidget(button);
    }
    row->addStretch(1);
    column->addLayout(row);
    // Takes up the spare height, so the controls stay together at the top.
    column->addStretch(1);
    // Controls made while the sheet is shown are shown now, not a turn later.
    for (QWidget* child : _content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->show();
    // Lays out the new controls at once rather than waiting for a posted layout request.
    column->activate();
}

QCoro::Task<std::optional<CanvasItem>> editCanvasItem(QWidget* context, CanvasItem item, CanvasStyleOptions options)
{
    QWidget* window = context ? context->window() : nullptr;
    // Without a window to cover there is no sheet, and the caller gets the same empty result as on
    // Cancel.
    if (!window)
        co_return std::nullopt;
    QPointer<CanvasStyleSheet> sheet = new CanvasStyleSheet(window, item, options);
    // Points into the sheet, so it is valid for as long as the sheet lives; it is read just inside
    // the slot below.
    const CanvasItem* copy = &sheet->copy();
    std::optional<CanvasItem> result;
    // The answer arrives before the sheet goes (it is deleted after queued calls).
    QObject::connect(sheet, &WindowModal::answered, sheet, [&result, copy](int value) {
        // The whole copy is taken by value here, so nothing of the sheet is needed once the signal
        // has been delivered. Other answers leave the result empty.
        if (value == CanvasStyleSheet::saved)
            result = *copy;
    });
    // The slot above was connected before this wait began and so runs first; the result is
    // complete when the coroutine resumes.
    const int answer = co_await qCoro(sheet.data(), &WindowModal::answered);
    (void)answer;
    co_return result;
}

}  // namespace kestu
