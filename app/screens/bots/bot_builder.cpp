/*
 * Builds two screens for bots: a picker that turns a tapped template into a definition, and an
 * editor that shows each command as stacked blocks. The editor keeps the definition in `_bot` and
 * a view per command, keyed by the command's address. Field and chip callbacks write to the
 * command and then call changed(), which marks the screen dirty and refreshes buttons and error
 * line. relayout() rebuilds the column when commands come, go or swap the start role. Saving,
 * trying and adding are coroutines that use a QPointer to notice the screen going away during a
 * wait.
 */
#include "app/screens/bots/bot_builder.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QResizeEvent>
#include <QtGui/QTextBlock>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/friendly_error.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/bot_templates.h"
#include "app/screens/settings/settings_rows.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/ask_text.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

// The same length limit serves both questions: the words in addCommand() and the label in
// addButton().
constexpr int kBuilderAskMax = 40;
constexpr int kBuilderFieldMaxLines = 8;
constexpr int kPickerWideFrom = 701;   // wider than 700: three columns
constexpr double kTileAspect = 1.15;   // width over height
constexpr int kBuilderMaxWidth = 760;  // wide windows keep blocks and tiles at a readable size

// fromRgba() reads the value as alpha, red, green, blue, so the leading FF makes each of these
// opaque.
const QColor kWhenColour = QColor::fromRgba(0xFFF2A93B);
const QColor kSayColour = QColor::fromRgba(0xFF3B82F6);
const QColor kButtonsColour = QColor::fromRgba(0xFF5B8DEF);
const QColor kElseColour = QColor::fromRgba(0xFF8C93A3);
const QColor kMarkBackground = QColor::fromRgba(0xFFFFE8B0);
const QColor kMarkText = QColor::fromRgba(0xFF8A5A00);

constexpr Icon kBoltIcon{0xea0b};
constexpr Icon kSmartButtonIcon{0xf1c1};
constexpr Icon kHelpIcon{0xe887};
constexpr Icon kAddBoxIcon{0xe146};
constexpr Icon kSaveIcon{0xe161};
constexpr Icon kBinIcon{0xe872};

Icon builderTemplateIcon(const char* name)
{
    struct Named {
        const char* name;
        Icon icon;
    };
    static constexpr Named icons[] = {
        {"badge", Icon{0xea67}},
        {"forum", Icon{0xe0bf}},
        {"waving_hand", Icon{0xe766}},
        {"confirmation_number", Icon{0xe638}},
        {"quiz", Icon{0xf04c}},
        {"pets", Icon{0xe91d}},
        {"event_available", Icon{0xe614}},
        {"shopping_bag", Icon{0xf1cc}},
        {"alarm", Icon{0xe855}},
    };
    // qstrcmp() accepts a null pointer, so a null name, like an unknown one, matches nothing and
    // ends at the general icon below.
    for (const Named& named : icons) {
        if (qstrcmp(named.name, name) == 0)
            return named.icon;
    }
    return Icons::smartToy;
}

// Measured and drawn in the widget's own font, which the skin may choose.
QFont builderFont(const QWidget* widget, int pixels, bool bold = false)
{
    QFont font = widget->font();
    font.setPixelSize(textPx(pixels));
    font.setBold(bold);
    return font;
}

// Without a widget the starting point is the application's font. This one is for labels and
// editors that receive it through setFont(); widgets that paint their own text use the overload
// above for both measuring and drawing.
QFont builderFont(int pixels, bool bold = false)
{
    QFont font;
    font.setPixelSize(textPx(pixels));
    font.setBold(bold);
    return font;
}

// A panel with a stripe of its colour on the left edge, a square of that
// colour with the white icon, the title in the colour above the content, and
// an optional action at the row's end.
class BuilderBlock : public QWidget {
public:
    // `content` and `action` may be null; otherwise the block makes them its children, and they
    // are deleted with it. `title` is a function rather than a text because it is asked again when
    // the language changes.
    BuilderBlock(QColor colour, Icon icon, std::function<QString()> title, QWidget* content, QWidget* action)
        : _colour(colour)
        , _icon(icon)
    {
        followSkin(this);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 10, 8, 10);
        row->setSpacing(12);
        auto* square = new QWidget(this);
        square->setFixedSize(30, 30);
        row->addWidget(square, 0, Qt::AlignTop);
        // Nothing is drawn by this widget: it holds a place in the row, and paintEvent() draws the
        // coloured box at its geometry, so the icon lands wherever the layout puts it, in a
        // mirrored row too.
        _square = square;
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        auto* heading = new QLabel(this);
        heading->setTextFormat(Qt::PlainText);
        heading->setFont(builderFont(11, true));
        // The block's hue as a heading: deepened where the skin's panel is pale.
        onSkinChange(heading, [heading, colour] {
            QPalette palette = heading->palette();
            palette.setColor(QPalette::WindowText, skinOf(heading).labelTone(colour));
            heading->setPalette(palette);
        });
        onLanguageChange(heading, [heading, title = std::move(title)] { heading->setText(title()); });
        column->addWidget(heading);
        if (content) {
            content->setParent(this);
            column->addWidget(content);
        }
        row->addLayout(column, 1);
        if (action) {
            action->setParent(this);
            row->addWidget(action, 0, Qt::AlignTop);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath panel;
        panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(panel, skin.panel);
        p.save();
        // Clipping to the panel makes the straight 4-pixel stripe follow the rounded corners. The
        // restore() after it lifts the clip again before the icon box is drawn.
        p.setClipPath(panel);
        p.fillRect(QRectF(0, 0, 4, height()), _colour);
        p.restore();
        const QRectF square(_square->geometry());
        QPainterPath box;
        box.addRoundedRect(square, 8, 8);
        p.fillPath(box, _colour);
        paintIcon(p, _icon, square, 18, Qt::white);
    }

private:
    QColor _colour;
    Icon _icon;
    QWidget* _square = nullptr;
};

// A borderless editor: one line, or 1 to 8 growing lines; an optional label
// before the text; every change reported at once.
class BuilderField : public QWidget {
public:
    // An empty `label` leaves out the front text. Exactly one of `_multi` and `_line` is created
    // and the other stays null, which editor() and resizeEvent() use to tell the two kinds apart.
    BuilderField(const QString& text, std::function<QString()> hint, bool multiLine, std::function<QString()> label,
                 std::function<void(const QString&)> onChange)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        if (label) {
            auto* front = new QLabel(this);
            front->setTextFormat(Qt::PlainText);
            front->setFont(builderFont(14));
            followSkinText(front, &KestuSkin::subtext);
            onLanguageChange(front, [front, label] { front->setText(label() + QStringLiteral(" ")); });
            row->addWidget(front, 0, multiLine ? Qt::AlignTop : Qt::AlignVCenter);
        }
        if (multiLine) {
            _multi = new QPlainTextEdit(this);
            _multi->setFrameShape(QFrame::NoFrame);
            _multi->setFont(builderFont(14));
            _multi->setTabChangesFocus(true);
            // Set before textChanged is connected below; otherwise the starting text would come
            // back through `onChange` as if it had been edited.
            _multi->setPlainText(text);
            _multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            _multi->document()->setDocumentMargin(2);
            followSkinStyle(_multi, [](const KestuSkin& skin) {
                return QStringLiteral(
                           "QPlainTextEdit { background: transparent; color: %1; selection-background-color: "
                           "%2; }")
                    .arg(skin.text.name(QColor::HexArgb), skin.accent.name(QColor::HexArgb));
            });
            onLanguageChange(_multi, [this, hint] { _multi->setPlaceholderText(hint()); });
            // textChanged fires for changes made by code as well as for typing. The height is
            // fitted first, so the field already has its new size when `onChange` runs.
            connect(_multi, &QPlainTextEdit::textChanged, this, [this, onChange] {
                fitLines();
                onChange(_multi->toPlainText());
            });
            row->addWidget(_multi, 1);
            fitLines();
        } else {
            _line = new QLineEdit(this);
            _line->setFrame(false);
            _line->setFont(builderFont(14));
            _line->setText(text);
            followSkinStyle(_line, [](const KestuSkin& skin) {
                return QStringLiteral(
                           "QLineEdit { background: transparent; color: %1; selection-background-color: %2; }")
                    .arg(skin.text.name(QColor::HexArgb), skin.accent.name(QColor::HexArgb));
            });
            onLanguageChange(_line, [this, hint] { _line->setPlaceholderText(hint()); });
            // textEdited fires for the user's own edits and not for setText(), so setting the text
            // from code is not reported as a change.
            connect(_line, &QLineEdit::textEdited, this, [onChange](const QString& now) { onChange(now); });
            row->addWidget(_line, 1);
        }
    }

    QWidget* editor() const { return _line ? static_cast<QWidget*>(_line) : _multi; }

protected:
    // A new width can wrap the same text into a different number of lines, so the height is worked
    // out again.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (_multi)
            fitLines();
    }

private:
    // Adds up the wrapped lines of every paragraph and fixes the editor's height to them. A
    // paragraph that has no layout lines yet counts as one, and so does an empty text. With a line
    // spacing of 18, three lines give 3 * 18 + 8 = 62, and twenty are held at eight, giving 152,
    // after which the editor scrolls.
    void fitLines()
    {
        const QFontMetrics metrics(_multi->font());
        int lines = 0;
        for (QTextBlock block = _multi->document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        lines = std::clamp(lines, 1, kBuilderFieldMaxLines);
        _multi->setFixedHeight(lines * metrics.lineSpacing() + 8);
    }

    QLineEdit* _line = nullptr;
    QPlainTextEdit* _multi = nullptr;
};

// A rounded chip: filled with the accent tint (a button of the answer) or
// outlined (the add chip).
class BuilderChip : public Pressable {
public:
    BuilderChip(const QString& label, Icon leading, Icon trailing, bool filled)
        : _label(label)
        , _leading(leading)
        , _trailing(trailing)
        , _filled(filled)
    {
        followSkin(this);
        setBorderRadius(15);
    }

    void setLabel(const QString& label)
    {
        _label = label;
        updateGeometry();
        update();
    }
    QString label() const { return _label; }

    // Has to agree with the positions in paintEvent(). A label 50 wide with a trailing icon asks
    // for 26 + 50 + 20 = 96; painting leaves 96 - 12 - 12 - 20 = 52 for the text, so two pixels
    // are spare and rounding does not elide a label that fits. A null icon adds no width.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(builderFont(this, 13));
        int width = 26 + int(std::ceil(metrics.horizontalAdvance(_label)));
        width += _leading.isNull() ? 0 : 20;
        width += _trailing.isNull() ? 0 : 20;
        return {width, 30};
    }

protected:
    // The size hint is measured in the widget's font, so a font change has to make the layout ask
    // for it again.
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange)
            updateGeometry();
        Pressable::changeEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (_filled) {
            QColor tint = skin.accent;
            tint.setAlphaF(0.18);
            p.setPen(Qt::NoPen);
            p.setBrush(tint);
        } else {
            p.setPen(QPen(skin.hairline, 1));
            p.setBrush(Qt::NoBrush);
        }
        p.drawRoundedRect(box, 15, 15);
        const QColor ink = _filled ? skin.text : skin.accent;
        double x = 12;
        if (!_leading.isNull()) {
            paintIcon(p, _leading, QRectF(x - 2, 0, 18, height()), 16, ink);
            x += 20;
        }
        p.setFont(builderFont(this, 13));
        p.setPen(ink);
        const double textWidth = width() - x - 12 - (_trailing.isNull() ? 0 : 20);
        p.drawText(QRectF(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(p.font()).elidedText(_label, Qt::ElideRight, int(textWidth)));
        if (!_trailing.isNull())
            paintIcon(p, _trailing, QRectF(width() - 28, 0, 18, height()), 15, skin.subtext);
    }

private:
    QString _label;
    Icon _leading;
    Icon _trailing;
    bool _filled;
};

// Chips in rows, as many to a row as fit.
class ChipWrap : public QWidget {
public:
    // Takes over a new set of chips and drops the old one. A tapped chip can lead here through
    // removeButton(), so the old chips are deleted later, not at once; for the same reason `chips`
    // must hold none of the current ones. setParent() leaves a widget hidden, hence the show(),
    // and place() is called directly because the width may stay the same and bring no resize
    // event.
    void setChips(const QList<QWidget*>& chips)
    {
        for (QWidget* chip : std::as_const(_chips))
            chip->deleteLater();
        _chips = chips;
        for (QWidget* chip : std::as_const(_chips)) {
            chip->setParent(this);
            chip->show();
        }
        updateGeometry();
        place(width());
    }
    const QList<QWidget*>& chips() const { return _chips; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return flow(width, false); }
    QSize sizeHint() const override { return {200, flow(200, false)}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place(event->size().width());
    }

    // Chips measure in the application's font: a new one (a new skin) or a
    // chip's new label places them again.
    bool event(QEvent* event) override
    {
        // There is no QLayout here, so when a chip calls updateGeometry() Qt sends this widget a
        // LayoutRequest instead. Without handling it, a chip with a longer label would keep its
        // old place and size.
        if (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::FontChange ||
            event->type() == QEvent::LayoutRequest || event->type() == QEvent::LayoutDirectionChange) {
            updateGeometry();
            place(width());
        }
        return QWidget::event(event);
    }

private:
    void place(int width) { flow(width, true); }

    // Measures and, when `move` is set, also places, so the height reported to the layout matches
    // the rows drawn. At width 200, chips of 90, 90 and 60, each 30 high, put two in the first
    // row; the third would reach 192 + 60, so it starts a row at y = 36 and the result is 66.
    // Right to left, the first two start at 110 and 14. Without chips the result is 0.
    int flow(int width, bool move) const
    {
        constexpr int gap = 6;
        int x = 0;
        int y = 0;
        int rowHeight = 0;
        for (QWidget* chip : _chips) {
            QSize size = chip->sizeHint();
            // A chip wider than the row is narrowed to it, though not below 40, and elides its
            // label. The `x > 0` test below then lets it stay in a row of its own instead of
            // leaving an empty row above.
            size.setWidth(std::min(size.width(), std::max(40, width)));
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += rowHeight + gap;
                rowHeight = 0;
            }
            if (move) {
                // Right to left, the rows start at the right edge.
                const int left = layoutDirection() == Qt::RightToLeft ? width - x - size.width() : x;
                const_cast<QWidget*>(chip)->setGeometry(left, y, size.width(), size.height());
            }
            x += size.width() + gap;
            rowHeight = std::max(rowHeight, size.height());
        }
        return y + rowHeight;
    }

    QList<QWidget*> _chips;
};

}  // namespace

// An icon and a label in the accent colour, optionally outlined; its label
// can change (a new language).
class BotBuilderButton : public Pressable {
public:
    BotBuilderButton(Icon icon, bool outlined)
        : _icon(icon)
        , _outlined(outlined)
    {
        followSkin(this);
        setBorderRadius(12);
    }

    void setText(const QString& text)
    {
        _text = text;
        updateGeometry();
        update();
    }
    QString text() const { return _text; }

    // The 60 leaves two pixels more than the 58 that paintEvent() takes off the width, so a label
    // at its hinted size is drawn whole.
    QSize sizeHint() const override
    {
        return {int(std::ceil(QFontMetricsF(builderFont(this, 14, true)).horizontalAdvance(_text))) + 60,
                _outlined ? 50 : 40};
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange)
            updateGeometry();
        Pressable::changeEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_outlined) {
            p.setPen(QPen(skin.accent, 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        }
        p.setFont(builderFont(this, 14, true));
        const QFontMetrics metrics(p.font());
        const int textWidth = std::min(metrics.horizontalAdvance(_text), std::max(0, width() - 58));
        // Outlined, icon and text are centred together: a text of 100 in a width of 160 puts the
        // icon at 17 and the text at 43. Without an outline the pair starts at 12, whatever the
        // width.
        const double left = _outlined ? (width() - textWidth - 26) / 2.0 : 12;
        paintIcon(p, _icon, QRectF(left, 0, 20, height()), 20, skin.accent);
        p.setPen(skin.accent);
        p.drawText(QRectF(left + 26, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   metrics.elidedText(_text, Qt::ElideRight, textWidth));
    }

private:
    Icon _icon;
    bool _outlined;
    QString _text;
};

namespace {

class BuilderArrow : public QWidget {
public:
    BuilderArrow()
    {
        followSkin(this);
        setFixedHeight(20);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, Icons::arrowDownward, QRectF(24, 0, 20, 20), 16, skinOf(this).subtext);
    }
};

// Shared by TemplateTile and SoonTile, each of which opens the painter itself. SoonTile sets its
// opacity on it beforehand, so this function must not reset that. Title and description are looked
// up on every paint, so a repaint is enough to change their language.
void paintTemplateTile(QPainter& p, const QWidget* widget, const BotTemplate& tile, const KestuSkin& skin)
{
    const QRectF area = widget->rect();
    const bool russian = botTemplatesInRussian();
    const auto [title, description] = templateWords(QString::fromLatin1(tile.id), russian);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.fillPath(panel, skin.panel);
    const QRectF square(area.left() + 12, area.top() + 12, 36, 36);
    QPainterPath box;
    box.addRoundedRect(square, 10, 10);
    p.fillPath(box, QColor::fromRgba(tile.color));
    paintIcon(p, builderTemplateIcon(tile.icon), square, 22, Qt::white);
    const AppLocalizations& s = appStrings();
    // A tile carries one mark at most: one that is both `soon` and `forKids` shows only the first.
    const QString mark = tile.soon ? s.botBuilderSoon() : tile.forKids ? s.botBuilderForKids() : QString();
    if (!mark.isEmpty()) {
        const QFont markFont = builderFont(widget, 11, true);
        const double markWidth = QFontMetrics(markFont).horizontalAdvance(mark) + 14;
        const QRectF markBox(area.right() - 12 - markWidth, square.top() + 8, markWidth, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(kMarkBackground);
        p.drawRoundedRect(markBox, 10, 10);
        p.setPen(kMarkText);
        p.setFont(markFont);
        p.drawText(markBox, Qt::AlignCenter, mark);
    }
    const double textTop = square.bottom() + 10;
    const QRectF titleBox(area.left() + 12, textTop, area.width() - 24, 20);
    p.setPen(skin.text);
    p.setFont(builderFont(widget, 14, true));
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(title, Qt::ElideRight, int(titleBox.width())));
    // The description fades out at the tile's foot when it does not fit.
    const QRectF about(area.left() + 12, titleBox.bottom() + 2, area.width() - 24,
                       std::max(0.0, area.bottom() - 10 - titleBox.bottom() - 2));
    p.save();
    p.setClipRect(about);
    p.setFont(builderFont(widget, 12));
    // The text is drawn with a gradient as its pen: full colour down to 70 percent of the box,
    // then fading to nothing at its foot. The last stop is the same colour with alpha 0, so the
    // fade does not drift to another hue. A text that ends within the upper 70 percent shows no
    // fade.
    QColor faded = skin.subtext;
    QLinearGradient fade(about.topLeft(), about.bottomLeft());
    fade.setColorAt(0.0, faded);
    fade.setColorAt(0.7, faded);
    faded.setAlpha(0);
    fade.setColorAt(1.0, faded);
    p.setPen(QPen(QBrush(fade), 1));
    p.drawText(about, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, description);
    p.restore();
}

class TemplateTile : public Pressable {
public:
    TemplateTile(const BotTemplate& tile, Callback onTap)
        : _tile(tile)
    {
        setObjectName(QStringLiteral("template:") + QString::fromLatin1(tile.id));
        followSkin(this);
        // The tile paints its words itself and has no label to update, so a language change asks
        // for a repaint. With `this` as the receiver, the connection ends when the tile is
        // destroyed.
        connect(&localeNotifier(), &LocaleNotifier::changed, this, qOverload<>(&QWidget::update));
        setBorderRadius(14);
        setOnTap(std::move(onTap));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintTemplateTile(p, this, _tile, skinOf(this));
    }

private:
    BotTemplate _tile;
};

// A template that is not there yet: dimmed to half, and taps do nothing.
class SoonTile : public QWidget {
public:
    // A plain QWidget without a tap handler, but named by the same pattern as TemplateTile, so
    // both kinds of tile can be found by their template id.
    explicit SoonTile(const BotTemplate& tile)
        : _tile(tile)
    {
        setObjectName(QStringLiteral("template:") + QString::fromLatin1(tile.id));
        // It cannot be picked: a control that is off, and says so to the
        // keyboard and the screen reader as well as to the eye.
        setEnabled(false);
        followSkin(this);
        connect(&localeNotifier(), &LocaleNotifier::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(0.5);
        paintTemplateTile(p, this, _tile, skinOf(this));
    }

private:
    BotTemplate _tile;
};

// Returns a label without a parent; the layout or block it is added to takes it over. `colour` is
// a pointer to a member, not a colour, so it can be read again from whatever skin is current.
QLabel* builderHeading(int pixels, bool bold, QColor KestuSkin::*colour)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(builderFont(pixels, bold));
    followSkinText(label, colour);
    return label;
}

// Splits at commas, trims, and drops empty pieces, so "hi, , help," gives "hi" and "help". Empty
// text gives an empty list. Duplicates and letter case are kept as typed.
QStringList builderWordsOf(const QString& text)
{
    QStringList words;
    for (const QString& chunk : text.split(u',')) {
        const QString word = chunk.trimmed();
        if (!word.isEmpty())
            words.append(word);
    }
    return words;
}

}  // namespace

// Only the exact locale name "ru" counts; with any other name the templates are asked for as not
// Russian.
bool botTemplatesInRussian() { return appStrings().localeName() == QLatin1String("ru"); }

// --- the picker -----------------------------------------------------------

BotTemplatePicker::BotTemplatePicker(QString name, std::function<void(BotDefinition)> onPick, QWidget* parent)
    : QWidget(parent)
    , _name(std::move(name))
    , _onPick(std::move(onPick))
{
    setObjectName(QStringLiteral("botTemplatePicker"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QScrollArea* scroll = settingsScrollArea(this);
    layout->addWidget(scroll);
    auto* content = new QWidget;
    content->setMaximumWidth(kBuilderMaxWidth);
    scroll->setAlignment(Qt::AlignHCenter);
    QVBoxLayout* column = settingsColumn(content);
    QLabel* ask = builderHeading(20, true, &KestuSkin::text);
    QLabel* hint = builderHeading(14, false, &KestuSkin::subtext);
    column->addWidget(ask);
    column->addSpacing(4);
    column->addWidget(hint);
    column->addSpacing(14);
    _grid = new QGridLayout;
    _grid->setSpacing(10);
    column->addLayout(_grid);
    // The tiles are only collected here, in template order; placeTiles() puts them into the grid,
    // since the number of columns depends on the window.
    for (const BotTemplate& tile : botTemplates()) {
        if (tile.soon) {
            _tiles.append(new SoonTile(tile));
            continue;
        }
        const QString id = QString::fromLatin1(tile.id);
        // The definition is built at the moment of the tap, so it uses the language current then
        // rather than the one in which the picker was opened.
        _tiles.append(new TemplateTile(tile, [this, id] {
            if (_onPick)
                _onPick(templateBot(id, _name, botTemplatesInRussian()));
        }));
    }
    column->addSpacing(10);
    auto* blank = new BotBuilderButton(kAddBoxIcon, false);
    blank->setObjectName(QStringLiteral("templateBlank"));
    blank->setOnTap([this] {
        if (_onPick)
            _onPick(templateBot(QString(), _name, botTemplatesInRussian()));
    });
    column->addWidget(blank, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(content);
    onLanguageChange(this, [ask, hint, blank] {
        const AppLocalizations& s = appStrings();
        ask->setText(s.botBuilderAsk());
        hint->setText(s.botBuilderAskHint());
        blank->setText(s.botBuilderBlank());
    });
    placeTiles();
}

void BotTemplatePicker::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeTiles();
}

// The column count depends on the window's width, and the window can change without this widget
// being resized, for instance when it gets a new parent. Showing and reparenting therefore place
// the tiles again too.
bool BotTemplatePicker::event(QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        placeTiles();
    return QWidget::event(event);
}

// Chooses the columns from the window's width and the tile height from this widget's own. With
// both at 800, three columns share 760 - 32 - 20 = 708, so a tile is 236 wide and 205 high. With
// both at 400, two columns share 358, giving 179 by 155. The 10 here has to match the spacing set
// on the grid.
void BotTemplatePicker::placeTiles()
{
    const int windowWidth = window() ? window()->width() : width();
    const int columns = windowWidth >= kPickerWideFrom ? 3 : 2;
    const int spare = std::max(0, std::min(width(), kBuilderMaxWidth) - 32 - 10 * (columns - 1));
    const int tileWidth = std::max(80, spare / columns);
    const int tileHeight = int(tileWidth / kTileAspect);
    for (QWidget* tile : std::as_const(_tiles))
        tile->setFixedHeight(tileHeight);
    // The heights above change with every resize, but the grid is taken apart only when the number
    // of columns does.
    if (columns == _columns)
        return;
    _columns = columns;
    for (QWidget* tile : std::as_const(_tiles))
        _grid->removeWidget(tile);
    for (int i = 0; i < _tiles.size(); ++i)
        _grid->addWidget(_tiles[i], i / columns, i % columns);
    // Goes over all three columns, not just those in use: going from three to two has to take the
    // stretch off the third, or it would keep an empty share of the width.
    for (int c = 0; c < 3; ++c)
        _grid->setColumnStretch(c, c < columns ? 1 : 0);
}

// --- the builder ----------------------------------------------------------

struct BotBuilderScreen::CommandView {
    // Points into `_bot.commands`, and the callbacks of the view's widgets capture the same
    // pointer. The container therefore has to keep its elements in place when others are added or
    // removed.
    BotCommand* command = nullptr;
    bool start = false;
    QWidget* box = nullptr;  // holds every block of the command
    // Stays null in the start command's view, which shows a fixed sentence in place of a words
    // field.
    BuilderField* words = nullptr;
    BuilderField* reply = nullptr;
    ChipWrap* chips = nullptr;
    QList<BuilderChip*> buttonChips;
    BuilderChip* addChip = nullptr;
};

// `_bot` may be decoded from `_info`, so the class has to declare `_info` first: members are
// initialised in declaration order. Moving from `*definition` leaves the optional engaged, so
// has_value() still answers correctly for `_dirty`. A definition passed in thus starts as unsaved,
// while one decoded from the stored bot starts clean.
BotBuilderScreen::BotBuilderScreen(BotInfo bot, std::optional<BotDefinition> definition, BotsChanged onSaved,
                                   QWidget* parent)
    : QWidget(parent)
    , _info(std::move(bot))
    , _bot(definition ? std::move(*definition) : BotDefinition::decode(std::string_view(_info.builtin())))
    , _onSaved(std::move(onSaved))
    , _dirty(definition.has_value())
{
    setObjectName(QStringLiteral("botBuilder"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _scroll = settingsScrollArea(this);
    layout->addWidget(_scroll, 1);
    auto* content = new QWidget;
    content->setMaximumWidth(kBuilderMaxWidth);
    _scroll->setAlignment(Qt::AlignHCenter);
    _column = settingsColumn(content);
    _column->setSpacing(0);

    // The fallback field, its block and the add button are made once and live as long as the
    // screen. relayout() only takes them out of the column and puts them back below the commands.
    _fallback = new BuilderField(
        _bot.fallback, [] { return appStrings().botFallbackHint(); }, true, {},
        [this](const QString& text) {
            _bot.fallback = text;
            changed();
        });
    _fallback->setObjectName(QStringLiteral("fallbackField"));
    _fallbackBlock = new BuilderBlock(
        kElseColour, kHelpIcon, [] { return appStrings().botBlockElse(); }, _fallback, nullptr);
    _addCommand = new BotBuilderButton(Icons::add, false);
    _addCommand->setObjectName(QStringLiteral("addCommand"));
    _scroll->setWidget(content);

    _errorLine = new TextLine(QString(), 13, TextLine::Tone::danger);
    _errorLine->setObjectName(QStringLiteral("builderError"));
    auto* errorBox = new QWidget(this);
    auto* errorRow = new QHBoxLayout(errorBox);
    errorRow->setContentsMargins(16, 6, 16, 0);
    errorRow->addWidget(_errorLine);
    layout->addWidget(errorBox);

    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 8, 16, 12);
    barRow->setSpacing(10);
    _saveButton = new GlossyButton(QString(), {}, true, 0.8, kSaveIcon);
    _saveButton->setObjectName(QStringLiteral("builderSave"));
    // Shares its place in the bar with `_saveButton`; refresh() shows one of the two depending on
    // `_dirty`. It gets no tap handler.
    _savedButton = new GlossyButton(QString(), {}, true, 0.8, Icons::check);
    _savedButton->setObjectName(QStringLiteral("builderSaved"));
    _tryButton = new BotBuilderButton(Icons::playArrow, true);
    _tryButton->setObjectName(QStringLiteral("builderTry"));
    barRow->addWidget(_saveButton, 1);
    barRow->addWidget(_savedButton, 1);
    barRow->addWidget(_tryButton, 0);
    layout->addWidget(bar);

    // Sets the texts this screen owns directly; the blocks and fields follow the language through
    // their own callbacks. The refresh() at the end also puts a shown problem into the new
    // language, because error() translates it afresh.
    onLanguageChange(this, [this] {
        const AppLocalizations& s = appStrings();
        _saveButton->setLabel(s.commonSave());
        _savedButton->setLabel(s.botSaved());
        _addCommand->setText(s.botAddCommand());
        _tryButton->setText(s.botTry());
        for (auto& [command, view] : _views) {
            if (view->addChip)
                view->addChip->setLabel(s.botAddButton());
        }
        refresh();
    });
    relayout();
}

// Deletes only the CommandView records. The widgets they point to belong to the widget tree and go
// with it.
BotBuilderScreen::~BotBuilderScreen()
{
    for (auto& [command, view] : _views)
        delete view;
}

// Gives null both for a command without a view and for the start command, whose view has no words
// field.
QWidget* BotBuilderScreen::wordsEditor(const BotCommand* command) const
{
    const auto it = _views.find(command);
    return it != _views.end() && it->second->words ? it->second->words->editor() : nullptr;
}

QWidget* BotBuilderScreen::replyEditor(const BotCommand* command) const
{
    const auto it = _views.find(command);
    return it != _views.end() ? it->second->reply->editor() : nullptr;
}

QWidget* BotBuilderScreen::fallbackEditor() const { return static_cast<BuilderField*>(_fallback)->editor(); }

// Returns the command's view, building it on first use. A view is reused only while its role stays
// the same, since a start view has no words field and no delete button; on a change of role it is
// dropped and built again. The record can be deleted at once even if one of its fields is running
// a callback, because the callbacks capture the command and not the view.
BotBuilderScreen::CommandView* BotBuilderScreen::viewFor(BotCommand* command, bool start)
{
    if (const auto it = _views.find(command); it != _views.end()) {
        if (it->second->start == start)
            return it->second;
        // Its field may be the one being typed in: it goes on a later turn.
        it->second->box->hide();
        it->second->box->deleteLater();
        delete it->second;
        _views.erase(it);
    }
    auto* view = new CommandView;
    view->command = command;
    view->start = start;
    view->box = new QWidget;
    auto* column = new QVBoxLayout(view->box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (start) {
        auto* when = builderHeading(14, false, &KestuSkin::text);
        onLanguageChange(when, [when] { when->setText(appStrings().botWhenStart()); });
        column->addWidget(new BuilderBlock(
            kWhenColour, kBoltIcon, [] { return appStrings().botBlockWhen(); }, when, nullptr));
    } else {
        view->words = new BuilderField(
            command->words.join(QStringLiteral(", ")), [] { return appStrings().botWordsHint(); }, false,
            [] { return appStrings().botWhenWords(); },
            [this, command](const QString& text) {
                // Stored before the check below, which asks `_bot` again which command is the
                // start one.
                command->words = builderWordsOf(text);
                // A command that now answers "start" before the old one takes its place.
                if (&_bot.start() != _start)
                    relayout();
                changed();
            });
        auto* remove = new IconButton(kBinIcon, 20, nullptr);
        remove->setObjectName(QStringLiteral("deleteCommand"));
        onLanguageChange(remove, [remove] { remove->setToolTip(appStrings().botDeleteCommand()); });
        remove->setOnTap([this, command] { deleteCommand(command); });
        column->addWidget(new BuilderBlock(
            kWhenColour, kBoltIcon, [] { return appStrings().botBlockWhen(); }, view->words, remove));
    }
    column->addWidget(new BuilderArrow);
    view->reply = new BuilderField(
        command->reply, [] { return appStrings().botReplyHint(); }, true, {},
        [this, command](const QString& text) {
            command->reply = text;
            changed();
        });
    column->addWidget(new BuilderBlock(
        kSayColour, Icons::chatBubble, [] { return appStrings().botBlockSay(); }, view->reply, nullptr));
    column->addWidget(new BuilderArrow);
    view->chips = new ChipWrap;
    column->addWidget(new BuilderBlock(
        kButtonsColour, kSmartButtonIcon, [] { return appStrings().botBlockButtons(); }, view->chips, nullptr));
    column->addSpacing(16);
    // Has to come before fillChips(): that ends in refresh(), which walks `_views` to give each
    // add chip its tap handler, and a view not yet in the map would be passed over.
    _views.emplace(command, view);
    fillChips(*view);
    return view;
}

// Makes all chips of one command anew from its `buttons`. Each chip captures its index, which is
// right only until the list changes, so a caller that changes `buttons` has to call this
// afterwards. The closing refresh() gives the new add chip its tap handler.
void BotBuilderScreen::fillChips(CommandView& view)
{
    BotCommand* command = view.command;
    QList<QWidget*> chips;
    view.buttonChips.clear();
    for (int i = 0; i < command->buttons.size(); ++i) {
        auto* chip = new BuilderChip(command->buttons[i], {}, Icons::close, true);
        chip->setObjectName(QStringLiteral("buttonChip"));
        chip->setOnTap([this, command, i] { removeButton(command, i); });
        view.buttonChips.append(chip);
        chips.append(chip);
    }
    view.addChip = new BuilderChip(appStrings().botAddButton(), Icons::add, {}, false);
    view.addChip->setObjectName(QStringLiteral("addButtonChip"));
    chips.append(view.addChip);
    view.chips->setChips(chips);
    refresh();
}

// Brings the column in line with the definition: the start command first, the others in their own
// order, then the fallback block and the add button. Commands help, start, price appear as start,
// help, price. Existing views are reused through viewFor(), and `_start` is noted so that later
// edits can tell when the role has moved to another command.
void BotBuilderScreen::relayout()
{
    BotCommand& start = _bot.start();
    _start = &start;
    // Take everything out of the column without deleting it, then put the
    // views back in the definition's order; fields keep text and cursor.
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->hide();
        // Deleting a layout item leaves its widget alive. Spacers and the stretch are items
        // without a widget, so they really end here and are added again below.
        delete item;
    }
    std::map<const BotCommand*, CommandView*> kept;
    std::vector<BotCommand*> order{&start};
    for (BotCommand& command : _bot.commands) {
        if (&command != &start)
            order.push_back(&command);
    }
    for (BotCommand* command : order) {
        CommandView* view = viewFor(command, command == &start);
        kept.emplace(command, view);
        _column->addWidget(view->box);
        view->box->show();
    }
    // Drops the views whose command is no longer in the definition. erase() returns the next
    // entry, so the loop steps forward itself only when it keeps one.
    for (auto it = _views.begin(); it != _views.end();) {
        if (!kept.contains(it->first)) {
            it->second->box->deleteLater();
            delete it->second;
            it = _views.erase(it);
        } else {
            ++it;
        }
    }
    _column->addWidget(_fallbackBlock);
    _fallbackBlock->show();
    _column->addSpacing(8);
    _column->addWidget(_addCommand, 0, Qt::AlignLeft);
    _addCommand->show();
    _column->addStretch(1);
    refresh();
}

// Derives the buttons and the error line from `_dirty`, `_busy` and the current error, so it has
// to run after any change to those. An empty callback is how a button is switched off. Typing,
// removing chips and deleting commands stay open during a save, which is what `_edits` is there to
// account for.
void BotBuilderScreen::refresh()
{
    _saveButton->setVisible(_dirty);
    _savedButton->setVisible(!_dirty);
    _saveButton->setOnTap(_dirty && !_busy
                              ? Pressable::Callback([this] { runLogged(save(), QStringLiteral("bots: save")); })
                              : Pressable::Callback());
    _tryButton->setOnTap(_busy ? Pressable::Callback()
                               : Pressable::Callback([this] { runLogged(tryIt(), QStringLiteral("bots: try")); }));
    _addCommand->setOnTap(_busy ? Pressable::Callback() : Pressable::Callback([this] {
        runLogged(addCommand(), QStringLiteral("bots: add"));
    }));
    for (auto& [key, view] : _views) {
        // The map's keys are pointers to const so that the editor lookups can take such a pointer.
        // The commands themselves belong to `_bot` and may be changed.
        BotCommand* command = const_cast<BotCommand*>(key);
        if (view->addChip)
            view->addChip->setOnTap(_busy ? Pressable::Callback() : Pressable::Callback([this, command] {
                runLogged(addButton(command), QStringLiteral("bots: add button"));
            }));
    }
    const std::optional<QString> shown = error();
    _errorLine->setText(shown.value_or(QString()));
    _errorLine->setVisible(shown.has_value());
}

// To be called after the definition has been changed. It counts the edit for a save that may be
// running and clears the last error, which spoke of an earlier state.
void BotBuilderScreen::changed()
{
    ++_edits;
    _dirty = true;
    _error.reset();
    _problem.reset();
    refresh();
}

QString BotBuilderScreen::problemText(BotProblem problem)
{
    const AppLocalizations& s = appStrings();
    switch (problem) {
    case BotProblem::reply:
        return s.botProblemReply();
    case BotProblem::words:
        return s.botProblemWords();
    case BotProblem::buttons:
        return s.botProblemButtons();
    case BotProblem::commands:
        return s.botProblemCommands();
    }
    return {};
}

// A problem is kept as an enum value and put into words here, so it follows the language; `_error`
// is finished text and stays as it was made. The problem wins if both are set, though the code
// that sets either one clears the other.
std::optional<QString> BotBuilderScreen::error() const
{
    if (_problem)
        return problemText(*_problem);
    return _error;
}

// Checks the definition, sends it, then runs `_onSaved` and shows the outcome. `_busy` is set
// before the first wait, so a second call returns at once instead of sending again.
QCoro::Task<void> BotBuilderScreen::save()
{
    if (_busy)
        co_return;
    // A definition with a problem is not sent. The screen stays dirty and not busy, so the user
    // can correct it and press save again.
    if (const auto problem = _bot.problem()) {
        _problem = problem;
        _error.reset();
        refresh();
        co_return;
    }
    const QPointer<BotBuilderScreen> alive(this);
    _busy = true;
    _error.reset();
    _problem.reset();
    refresh();
    // Taken with no wait between it and encode(), so it marks exactly the state that is sent. If
    // it is 5 here and a key press makes `_edits` 6 during the request, the two differ afterwards,
    // `_dirty` stays true and the save button remains.
    const int editsAtSave = _edits;
    bool stored = false;
    std::exception_ptr failure;
    try {
        UpdateBotOptions options;
        options.builtin = QString::fromStdString(_bot.encode());
        auto asking = api::updateBot(session().api(), _info.user().id(), std::move(options));
        const BotSecretResponse answer = co_await asking;
        // Noted before `_onSaved` runs, so an exception from there still counts as stored: the
        // dirty mark is cleared, but the error is shown in place of the toast.
        stored = true;
        if (alive)
            _info = answer.bot();
        if (_onSaved) {
            auto after = _onSaved();
            co_await after;
        }
    } catch (...) {
        // Held until it is known that the screen still exists, because showing it writes to
        // members.
        failure = std::current_exception();
    }
    // `alive` is a local of the coroutine, so it can be read even when the screen is gone. In that
    // case the outcome is dropped, as there is no place left to show it.
    if (!alive)
        co_return;
    _busy = false;
    if (stored) {
        // Edits made while the save ran are not in what was stored.
        if (_edits == editsAtSave)
            _dirty = false;
        if (!failure)
            showAppToast(appStrings().botSaved());
    }
    if (failure) {
        _error = friendlyError(failure);
        _problem.reset();
    }
    refresh();
}

// Opens the chat with the bot, saving first if there are unsaved changes, so that what is tried is
// what is on the screen.
QCoro::Task<void> BotBuilderScreen::tryIt()
{
    if (_busy)
        co_return;
    const QPointer<BotBuilderScreen> alive(this);
    if (_dirty) {
        auto saving = save();
        co_await saving;
    }
    // A failed save, or an edit made while it ran, leaves `_dirty` set, so the bot is not opened;
    // after a failure the error line tells why.
    if (alive && !_dirty)
        requestOpenEntity(QStringLiteral("user"), _info.user().id());
}

// Asks for the words of a new command. No answer, or one made up of spaces, changes nothing. The
// question waits on the user, and the screen may be closed meanwhile, so `alive` is tested first
// of all.
QCoro::Task<void> BotBuilderScreen::addCommand()
{
    if (_busy)
        co_return;
    const QPointer<BotBuilderScreen> alive(this);
    AskTextOptions options;
    options.maxLength = kBuilderAskMax;
    auto asking = askText(
        this, [] { return appStrings().commonSave(); }, nullptr, [] { return appStrings().botWhenWordsAsk(); }, options);
    const std::optional<QString> answer = co_await asking;
    if (!alive || !answer || answer->trimmed().isEmpty())
        co_return;
    // If a command already answers these words, no second one is added. A new one goes to the end
    // of the list, and relayout() builds its view.
    if (_bot.commandFor(*answer) == nullptr) {
        _bot.commands.emplace_back(QStringList{answer->trimmed()});
        relayout();
    }
    changed();
}

// Asks for a label and adds it as a button to `command`, which is a pointer taken when the add
// chip got its handler.
QCoro::Task<void> BotBuilderScreen::addButton(BotCommand* command)
{
    if (_busy || !command)
        co_return;
    // The limit is reported before the user is asked for a label. Nothing has been edited, so this
    // sets the problem and refreshes without going through changed(), and the dirty state stays as
    // it was.
    if (command->buttons.size() >= kBotMaxButtons) {
        _problem = BotProblem::buttons;
        _error.reset();
        refresh();
        co_return;
    }
    const QPointer<BotBuilderScreen> alive(this);
    AskTextOptions options;
    options.maxLength = kBuilderAskMax;
    auto asking = askText(
        this, [] { return appStrings().commonSave(); }, nullptr, [] { return appStrings().botButtonName(); }, options);
    const std::optional<QString> answer = co_await asking;
    // The command can be deleted while the question is open, which would leave `command` dangling.
    // Looking it up in `_views` compares the address without reading through it, so this test has
    // to come before any use of the command.
    if (!alive || !answer || answer->trimmed().isEmpty() || !_views.contains(command))
        co_return;
    // Adding a button can also add a command to the definition. The size before and after shows
    // whether that happened: if so the whole column is laid out again, otherwise redoing this
    // command's chips is enough.
    const std::size_t before = _bot.commands.size();
    _bot.addButton(*command, answer->trimmed());
    fillChips(*_views.at(command));
    if (_bot.commands.size() != before)
        relayout();
    changed();
}

// Takes the button by its position among the chips but removes by label. With Yes, No, Yes and a
// tap on the third, indexOf() finds 0, and No, Yes remain. fillChips() then renumbers the chips,
// and an index out of range is ignored.
void BotBuilderScreen::removeButton(BotCommand* command, int index)
{
    if (!command || index < 0 || index >= command->buttons.size())
        return;
    // The first occurrence of the label goes; the command answering it stays.
    command->buttons.removeAt(command->buttons.indexOf(command->buttons[index]));
    // The tapped chip itself goes on a later turn.
    if (const auto it = _views.find(command); it != _views.end())
        fillChips(*it->second);
    changed();
}

void BotBuilderScreen::deleteCommand(BotCommand* command)
{
    // Finds the command by address rather than by its words, so two commands with the same words
    // are told apart.
    const auto at = std::find_if(_bot.commands.begin(), _bot.commands.end(),
                                 [command](const BotCommand& c) { return &c == command; });
    // The start command cannot be deleted, and neither can one that has already left the list;
    // both cases return without marking an edit.
    if (at == _bot.commands.end() || command == _start)
        return;
    // The tapped button lives in the command's blocks: they go on a later turn.
    if (const auto it = _views.find(command); it != _views.end()) {
        it->second->box->hide();
        it->second->box->deleteLater();
        delete it->second;
        _views.erase(it);
    }
    // The view is taken out of `_views` above while its key is still valid. From here on `command`
    // points to nothing, and relayout() works only from the commands that are left.
    _bot.commands.erase(at);
    relayout();
    changed();
}

}  // namespace kestu
