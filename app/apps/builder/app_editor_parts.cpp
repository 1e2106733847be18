/*
 * Builds the editing widgets of the app builder, which write user input straight into a shared
 * AppDoc held by reference, so the document must outlive them. The callbacks of the cards and tabs
 * find their action, variable or rule by an index taken when the card was built. A change of
 * structure, such as adding, removing or choosing another operation, therefore writes the document
 * first and then asks for fresh cards. Typing just updates the stored text, so the field in use is
 * not replaced. Variable names tie the parts together: pieces, conditions and actions refer to
 * variables by name, and renaming first collects those places and then rewrites them.
 */
#include "app/apps/builder/app_editor_parts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/apps/builder/app_editor_screen.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/themed_dropdown.h"

namespace kestu {
namespace {

// A rounded card in one of the skin's colours, painted from the skin.
class BuilderCard : public QWidget {
public:
    // The fill is a pointer to a member of the skin, not a colour. It is looked up at each paint,
    // so a card shows the colours of whatever skin is current without being built again.
    BuilderCard(QColor KestuSkin::*fill, QMargins insets, QWidget* parent = nullptr)
        : QWidget(parent)
        , _fill(fill)
    {
        followSkin(this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(insets);
        column->setSpacing(4);
    }
    // The cast holds because the constructor installs a QVBoxLayout; giving the card another kind
    // of layout would break it.
    QVBoxLayout* column() const { return static_cast<QVBoxLayout*>(layout()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(skin.*_fill);
        p.drawRoundedRect(QRectF(rect()), skin.radius, skin.radius);
    }

private:
    QColor KestuSkin::*_fill;
};

// The label is made without a parent, so the caller has to put it in a layout or it is never
// freed. The size is cut to whole pixels: 11.5 becomes 11 and 12.5 becomes 12.
QLabel* builderCaption(const QString& text, double pixels = 12, QColor KestuSkin::*colour = &KestuSkin::subtext,
                       int weight = 400)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(int(pixels));
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    label->setWordWrap(true);
    followSkinText(label, colour);
    return label;
}

// A caption over a control.
QWidget* builderLabelled(const QString& caption, QWidget* control)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // An empty caption adds no label at all, while a single space still takes up a line. The data
    // tab uses the space to keep an uncaptioned dropdown level with its captioned neighbour.
    if (!caption.isEmpty())
        column->addWidget(builderCaption(caption, 11.5));
    column->addWidget(control);
    return box;
}

// A one-line field holding `text`; each change goes to `onChanged`.
InsetField* builderField(const QString& text, std::function<void(const QString&)> onChanged)
{
    auto* field = new InsetField(InsetField::Options{});
    // The text goes in before the signal is connected, so filling the field does not count as a
    // change by the user and does not reach onChanged.
    field->setText(text);
    QObject::connect(field->lineEdit(), &QLineEdit::textChanged, field, std::move(onChanged));
    return field;
}

// A short field for a number or a word, sized by its owner: the inset
// colour of the skin, small margins, a unit at the trailing end.
class BuilderCompactField : public QLineEdit {
public:
    BuilderCompactField(const QString& text, QString unit)
        : QLineEdit(text)
        , _unit(std::move(unit))
    {
        setFrame(false);
        setFixedHeight(40);
        QFont f = font();
        f.setPixelSize(14);
        setFont(f);
        onSkinChange(this, [this] {
            const KestuSkin& skin = skinOf(this);
            // Starts from the widget's own palette so that just the base and text roles change and
            // the others keep their values.
            QPalette palette = this->palette();
            palette.setColor(QPalette::Base, skin.inset);
            palette.setColor(QPalette::Text, skin.text);
            setPalette(palette);
        });
        placeText();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QLineEdit::changeEvent(event);
        if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange)
            placeText();
    }
    void paintEvent(QPaintEvent* event) override
    {
        // The base class paints the field and its text first; the unit is drawn on top, in the
        // margin that placeText() keeps free for it.
        QLineEdit::paintEvent(event);
        if (_unit.isEmpty())
            return;
        QPainter p(this);
        // AlignTrailing is resolved against the painter's direction. With right-to-left the unit
        // moves to the left edge, the side where placeText() leaves the wider margin.
        p.setLayoutDirection(layoutDirection());
        p.setFont(unitFont());
        p.setPen(skinOf(this).subtext);
        p.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignTrailing, _unit);
    }

private:
    QFont unitFont() const
    {
        QFont f = font();
        f.setPixelSize(12);
        return f;
    }
    void placeText()
    {
        // Room for the unit is its width rounded up, 4 pixels to the edge and 3 between text and
        // unit: a unit 16.3 wide gives 4 + 17 + 3 = 24. Text margins are physical left and right,
        // so the two sides are swapped by hand for right-to-left, and changeEvent() repeats this
        // when the direction or the font changes.
        const int room = _unit.isEmpty() ? 4 : 4 + int(std::ceil(QFontMetricsF(unitFont()).horizontalAdvance(_unit))) + 3;
        if (layoutDirection() == Qt::RightToLeft)
            setTextMargins(room, 0, 4, 0);
        else
            setTextMargins(4, 0, room, 0);
    }
    QString _unit;
};

QLineEdit* builderCompactField(const QString& text, std::function<void(const QString&)> onChanged,
                               const QString& unit = {})
{
    auto* field = new BuilderCompactField(text, unit);
    QObject::connect(field, &QLineEdit::textChanged, field, std::move(onChanged));
    return field;
}

IconButton* builderCloseButton(std::function<void()> onTap)
{
    auto* button = new IconButton(Icons::close, 30, nullptr);
    // The share is a fraction of the button's side: 18 / 30 = 0.6, an 18 pixel glyph in a 30 pixel
    // button.
    button->setGlyphShare(18.0 / 30);
    button->setTint([](const KestuSkin& skin) { return skin.subtext; });
    button->setToolTip(appStrings().commonDelete());
    button->setOnTap(std::move(onTap));
    return button;
}

// A text button with an icon before its words, in the accent tone unless
// told otherwise.
class BuilderIconTextButton : public Pressable {
public:
    BuilderIconTextButton(Icon icon, QString text, QColor KestuSkin::*colour, bool outlined,
                          std::function<void()> onTap)
        : _icon(icon)
        , _text(std::move(text))
        , _colour(colour)
        , _outlined(outlined)
    {
        followSkin(this);
        setBorderRadius(18);
        setOnTap(std::move(onTap));
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    const QString& text() const { return _text; }
    QSize sizeHint() const override
    {
        // The parts must match paintEvent(): 18 for the icon, 6 for the gap and 14 of margin at
        // both ends. Words 60 wide give 60 + 18 + 6 + 28 = 112. Changing a number in one place
        // without the other cuts the words or shifts them.
        return {int(QFontMetricsF(textFont()).horizontalAdvance(_text)) + 18 + 6 + 28, 38};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        const QColor colour = skin.*_colour;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_outlined) {
            p.setPen(QPen(skin.hairline, 1));
            p.setBrush(Qt::NoBrush);
            // A pen one pixel wide is centred on its path, so the outline is moved in by half a
            // pixel to lie wholly inside the widget.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
        }
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The icon stands at the leading end. In a button 112 wide it starts at 14 for
        // left-to-right and at 112 - 14 - 18 = 80 for right-to-left; the words take what is left
        // on the other side of the 6 pixel gap.
        const QRectF iconBox(rtl ? width() - 14 - 18 : 14, (height() - 18) / 2.0, 18, 18);
        paintIcon(p, _icon, iconBox, 18, colour);
        p.setFont(textFont());
        p.setPen(colour);
        const QRectF words = rtl ? QRectF(0, 0, iconBox.left() - 6, height())
                                 : QRectF(iconBox.right() + 6, 0, width() - iconBox.right() - 6, height());
        p.drawText(words, Qt::AlignVCenter | Qt::AlignLeading, _text);
    }

private:
    QFont textFont() const
    {
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        return f;
    }
    Icon _icon;
    QString _text;
    QColor KestuSkin::*_colour;
    bool _outlined;
};

QWidget* builderScroll(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content is resized to the width of the viewport, so captions wrap to it; with the
    // horizontal bar switched off, content wider than that could not be reached by a bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    seeThroughScroll(scroll);
    return scroll;
}

// Swaps the content of `holder` for a fresh one; the old content goes once
// the event that asked for it is over.
QWidget* builderFreshContent(QWidget* holder, QWidget*& content)
{
    // The holder must already have a layout. On the first call the content is null and there is
    // nothing to take away. The caller's pointer is replaced through the reference, so it never
    // keeps pointing at the widget waiting to be deleted.
    if (content) {
        content->hide();
        holder->layout()->removeWidget(content);
        content->deleteLater();
    }
    content = new QWidget(holder);
    holder->layout()->addWidget(content);
    return content;
}

QList<DropdownItem> builderKindItems(const AppLocalizations& strings)
{
    return {{QStringLiteral("number"), strings.builderKindNumber()},
            {QStringLiteral("text"), strings.builderKindText()},
            {QStringLiteral("list"), strings.builderKindList()}};
}

}  // namespace

// --- names ---------------------------------------------------------------------

QString eventName(const AppLocalizations& strings, const QString& event)
{
    if (event == QLatin1String("press"))
        return strings.builderEventPress();
    if (event == QLatin1String("change"))
        return strings.builderEventChange();
    if (event == QLatin1String("up"))
        return QStringLiteral("▲");
    if (event == QLatin1String("down"))
        return QStringLiteral("▼");
    if (event == QLatin1String("left"))
        return QStringLiteral("◀");
    if (event == QLatin1String("right"))
        return QStringLiteral("▶");
    if (event == QLatin1String("a"))
        return QStringLiteral("A");
    if (event == QLatin1String("b"))
        return QStringLiteral("B");
    // An unknown event shows under its stored name, so the heading is never blank for a name that
    // is not empty.
    return event;
}

QString actionName(const AppLocalizations& strings, const QString& op)
{
    if (op == QLatin1String("add"))
        return strings.builderActAdd();
    if (op == QLatin1String("set"))
        return strings.builderActSet();
    if (op == QLatin1String("toggle"))
        return strings.builderActToggle();
    if (op == QLatin1String("push"))
        return strings.builderActPush();
    if (op == QLatin1String("pop"))
        return strings.builderActPop();
    if (op == QLatin1String("reset"))
        return strings.builderActReset();
    if (op == QLatin1String("say"))
        return strings.builderActSay();
    // An unknown operation shows as stored. ActionsEditor::rebuild() relies on this to list an
    // operation that is not among the known ones.
    return op;
}

// --- the variable picker ---------------------------------------------------------

VarPicker::VarPicker(const AppDoc& doc, const QString& value, std::function<QString()> label,
                     std::function<void(const QString&)> onChange, bool allVars, QWidget* parent)
    : QWidget(parent)
{
    const AppLocalizations& strings = appStrings();
    // The first entry carries the empty name. It stands for no variable, or for all of them where
    // the caller asks for that, and choosing it passes an empty string to onChange.
    QList<DropdownItem> items{{QString(), allVars ? strings.builderAllVars() : QStringLiteral("—")}};
    for (const AppVar& var : doc.vars)
        items.push_back({var.name, var.name});
    // A name that no variable bears any more selects the empty entry. The document is not touched
    // by this: the old name stays stored until the user makes a choice.
    const QString selected = doc.varNamed(value) ? value : QString();
    _dropdown = themedDropdownField({}, selected, items, [onChange = std::move(onChange)](const QVariant& choice) {
        onChange(choice.isValid() ? choice.toString() : QString());
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(builderLabelled(label ? label() : QString(), _dropdown));
}

QString VarPicker::selected() const { return _dropdown->value().toString(); }

QString VarPicker::shownText() const { return _dropdown->currentText(); }

// --- the actions editor -------------------------------------------------------------

ActionsEditor::ActionsEditor(AppDoc& doc, AppActions& actions, QWidget* parent)
    : QWidget(parent)
    , _doc(doc)
    , _actions(actions)
{
    // The layout must exist before rebuild() runs, because the fresh content is added through it.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void ActionsEditor::addAction()
{
    if (_actions.size() >= std::size_t(kAppMaxActions))
        return;
    // A new action adds 1 to the first variable. Without variables the name stays empty and the
    // picker shows its empty entry.
    _actions.push_back({QStringLiteral("add"), _doc.vars.empty() ? QString() : _doc.vars.front().name, QStringLiteral("1")});
    rebuild();
}

void ActionsEditor::removeAction(std::size_t index)
{
    // The index was fixed when the card was built, so it is checked against the present size; one
    // that is out of range is ignored and nothing is rebuilt.
    if (index >= _actions.size())
        return;
    _actions.erase(_actions.begin() + std::ptrdiff_t(index));
    rebuild();
}

void ActionsEditor::setOp(std::size_t index, const QString& op)
{
    if (index >= _actions.size() || op.isEmpty())
        return;
    // Just the operation changes; variable and value are kept. Going from "add" with value 5 to
    // "toggle" hides the value but leaves it stored, and going back to "add" shows 5 again.
    _actions[index].op = op;
    rebuild();
}

// Makes a card for each action in list order. Callbacks capture the index and not the address of
// the action, since push_back may move the elements. Indexes stay right because addAction() and
// removeAction() both end here, after the list has changed.
void ActionsEditor::rebuild()
{
    const AppLocalizations& strings = appStrings();
    QWidget* content = builderFreshContent(this, _content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    _cards.clear();
    for (std::size_t i = 0; i < _actions.size(); ++i) {
        AppAction& action = _actions[i];
        auto* card = new BuilderCard(&KestuSkin::surface, QMargins(10, 4, 4, 8));
        QList<DropdownItem> ops;
        for (const QString& op : appActionOps())
            ops.push_back({op, actionName(strings, op)});
        // An operation outside the known list gets an entry of its own, so the dropdown can show
        // what is stored and opening the editor does not change it.
        if (!appActionOps().contains(action.op))
            ops.push_back({action.op, actionName(strings, action.op)});
        auto* opPicker = themedDropdownField({}, action.op, ops, [this, i](const QVariant& choice) {
            if (choice.isValid())
                setOp(i, choice.toString());
        });
        auto* top = new QHBoxLayout;
        top->addWidget(opPicker, 1);
        top->addWidget(builderCloseButton([this, i] { removeAction(i); }));
        card->column()->addLayout(top);
        const QString& op = action.op;
        // The operation decides the controls. "say" has a value and no variable, "push" has a
        // target list and a source variable, "add" and "set" have a variable and a value, and the
        // rest, unknown operations included, have a variable alone. For "reset" the empty name is
        // offered as all variables.
        if (op != QLatin1String("say")) {
            const bool push = op == QLatin1String("push");
            card->column()->addWidget(new VarPicker(
                _doc, action.variable,
                [push] { return push ? appStrings().builderToList() : appStrings().builderVariable(); },
                [this, i](const QString& name) {
                    if (i < _actions.size())
                        _actions[i].variable = name;
                    // The name is stored before rebuilding because the fresh picker reads its
                    // selection from the action. The picker that called is deleted later, so it is
                    // still alive when this callback returns.
                    rebuild();
                },
                op == QLatin1String("reset")));
        }
        // For "push" the value holds the name of a variable, not a literal text. This is why
        // appVarRefs() looks at the value of this operation and of no other.
        if (op == QLatin1String("push")) {
            card->column()->addWidget(new VarPicker(
                _doc, action.value, [] { return appStrings().builderFromVar(); },
                [this, i](const QString& name) {
                    if (i < _actions.size())
                        _actions[i].value = name;
                    rebuild();
                }));
        }
        if (op == QLatin1String("add") || op == QLatin1String("set") || op == QLatin1String("say")) {
            const QString caption = op == QLatin1String("add") ? strings.builderByHowMuch() : strings.builderValue();
            // Typing stores the text without a rebuild; a rebuild here would replace the field
            // under the cursor after each key.
            card->column()->addWidget(builderLabelled(caption, builderField(action.value, [this, i](const QString& text) {
                if (i < _actions.size())
                    _actions[i].value = text;
            })));
        }
        column->addWidget(card);
        _cards.push_back(card);
    }
    auto* add = new BuilderIconTextButton(Icons::add, strings.builderAddAction(), &KestuSkin::accent, false,
                                          [this] { addAction(); });
    add->setObjectName(QStringLiteral("addAction"));
    column->addWidget(add, 0, Qt::AlignLeading);
}

// --- the piece sheet ---------------------------------------------------------------

PieceSheet::PieceSheet(QWidget* window, AppDoc& doc, QString pieceId, std::function<void()> onDelete)
    : WindowModal(window, WindowModal::Look{.atBottom = true, .maxWidth = 560, .radius = 22}, 0)
    , _doc(doc)
    , _pieceId(std::move(pieceId))
    , _onDelete(std::move(onDelete))
{
    setObjectName(QStringLiteral("pieceSheet"));
    // The piece may be missing when no piece has this id. The sheet then opens with an empty type
    // in its header and build() leaves the body empty.
    AppPiece* edited = piece();
    if (edited) {
        static const QStringList labelled{QStringLiteral("button"), QStringLiteral("text"), QStringLiteral("input"),
                                          QStringLiteral("switch"), QStringLiteral("slider")};
        _hasLabel = labelled.contains(edited->type);
        // The label is edited in a copy and reaches the piece once, through writeLabel(). Bindings
        // and actions differ: they are written to the document as they change.
        _typed = edited->label;
        // Every event gets its list before any editor holds one: adding a
        // list later would move the others.
        for (const QString& event : eventsOf(edited->type))
            edited->actionsFor(event);
    }
    // The header keeps its own copy of the type, because it may ask for its title again after the
    // piece has left the document.
    const QString type = edited ? edited->type : QString();
    auto* header = new SheetHeader([type] { return appEditorPieceName(appStrings(), type); },
                                   [] { return appStrings().commonDone(); }, [this] { answer(1); });
    header->setOnCancel([this] { answer(0); });
    _header = header;
    _body = new QWidget;
    _column = new QVBoxLayout(_body);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    auto* sheet = new KeyboardSheet(_body, QMargins(18, 12, 18, 22), false, header, card());
    auto* outer = new QVBoxLayout(card());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(sheet);
    // However the sheet goes, the words typed stay on the piece.
    connect(this, &WindowModal::answered, this, [this] { writeLabel(); });
    // build() fills the label field from the typed copy and not from the piece, so words typed
    // before a change of language are kept.
    onLanguageChange(this, [this] { build(); });
    open();
}

// Covers a sheet destroyed without having been answered; after an answer the call does nothing.
// The document must still exist at this point.
PieceSheet::~PieceSheet() { writeLabel(); }

// Searches by id each time and keeps no pointer, since the document's list may move its pieces.
// The result is for immediate use. Once the piece has been deleted from this sheet the answer is
// null without a search, so later writes are dropped.
AppPiece* PieceSheet::piece()
{
    if (_deleted)
        return nullptr;
    for (AppPiece& piece : _doc.pieces) {
        if (piece.id == _pieceId)
            return &piece;
    }
    return nullptr;
}

// The flag is set on the first call, whatever comes of it, so the label is written at most once. A
// sheet for a piece without a label, or whose piece is gone, writes nothing.
void PieceSheet::writeLabel()
{
    if (std::exchange(_written, true) || !_hasLabel)
        return;
    if (AppPiece* edited = piece())
        edited->label = _typed;
}

// The cast relies on the constructor having stored a SheetHeader in the member.
QWidget* PieceSheet::cancelButton() const { return static_cast<SheetHeader*>(_header)->cancelButton(); }

QWidget* PieceSheet::doneButton() const { return static_cast<SheetHeader*>(_header)->actionButton(); }

QStringList PieceSheet::eventHeadings() const
{
    QStringList headings;
    for (QWidget* heading : _headings)
        headings << static_cast<QLabel*>(heading)->text();
    return headings;
}

// Empties the column and fills it again from the piece. Widgets are hidden now and deleted later
// because the variable picker's own callback calls this, and deleting the picker at once would
// destroy it while it is running. Spacings are items without a widget and are simply freed.
void PieceSheet::build()
{
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These point at widgets that are about to be deleted, so they are cleared before the early
    // return for a missing piece.
    _label = nullptr;
    _picker = nullptr;
    _headings.clear();
    _editors.clear();
    _delete = nullptr;
    AppPiece* edited = piece();
    if (!edited)
        return;
    const AppLocalizations& strings = appStrings();
    if (_hasLabel) {
        auto* field = builderField(_typed, [this](const QString& text) { _typed = text; });
        _label = field->lineEdit();
        _label->setObjectName(QStringLiteral("pieceLabel"));
        _column->addWidget(builderLabelled(strings.builderLabel(), field));
        _column->addSpacing(4);
        _column->addWidget(builderCaption(strings.builderLabelHelp(), 12));
    }
    if (bindsVar(edited->type)) {
        _column->addSpacing(12);
        _picker = new VarPicker(_doc, edited->variable, [] { return appStrings().builderShowsVar(); },
                                [this](const QString& name) {
                                    if (AppPiece* bound = piece())
                                        bound->variable = name;
                                    build();
                                });
        _column->addWidget(_picker);
    }
    for (const QString& event : eventsOf(edited->type)) {
        _column->addSpacing(16);
        auto* heading = builderCaption(strings.builderWhen() + QStringLiteral(" «") + eventName(strings, event) +
                                           QStringLiteral("»"),
                                       12, &KestuSkin::subtext, 700);
        _column->addWidget(heading);
        _headings.push_back(heading);
        // The editor keeps a reference to the list inside the piece. The lists exist already, so
        // actionsFor() just finds them here and the references held by earlier editors stay valid.
        // Adding or removing pieces would end that, so it must not happen while an editor is still
        // in use.
        auto* editor = new ActionsEditor(_doc, edited->actionsFor(event));
        _column->addWidget(editor);
        _editors.push_back(editor);
    }
    _column->addSpacing(20);
    auto* remove = new BuilderIconTextButton(Icons::deleteOutline, strings.builderDeletePiece(), &KestuSkin::danger,
                                             false, [this] {
                                                 // The label is written first, since piece() gives
                                                 // null once the flag is set; the callback thus sees
                                                 // the piece with the typed words on it. With the
                                                 // flag set, nothing later in closing looks for the
                                                 // piece again.
                                                 writeLabel();
                                                 _deleted = true;
                                                 if (_onDelete)
                                                     _onDelete();
                                                 answer(0);
                                             });
    remove->setObjectName(QStringLiteral("deletePiece"));
    _column->addWidget(remove, 0, Qt::AlignLeading);
    _delete = remove;
}

// --- renaming -------------------------------------------------------------------------

std::vector<AppVarRef> appVarRefs(const AppDoc& doc, const QString& name)
{
    using Kind = AppVarRef::Kind;
    std::vector<AppVarRef> refs;
    // Serves pieces and rules alike; the caller says which kinds to record. One action can give
    // two entries: a "push" with both variable and value "log" is recorded once for each. A "set"
    // whose value happens to read "log" is a literal, and that value is left out.
    const auto actionsOf = [&](const AppActions& actions, Kind variable, Kind source, std::size_t owner,
                               std::size_t event) {
        for (std::size_t a = 0; a < actions.size(); ++a) {
            if (actions[a].variable == name)
                refs.push_back({variable, owner, event, a});
            if (actions[a].op == QLatin1String("push") && actions[a].value == name)
                refs.push_back({source, owner, event, a});
        }
    };
    for (std::size_t p = 0; p < doc.pieces.size(); ++p) {
        const AppPiece& piece = doc.pieces[p];
        // A binding needs just its owner; the event and action positions are left out, and
        // builderRefSlot() does not read them for this kind.
        if (piece.variable == name)
            refs.push_back({Kind::binding, p});
        for (std::size_t e = 0; e < piece.on.size(); ++e)
            actionsOf(piece.on[e].second, Kind::pieceAction, Kind::pieceSource, p, e);
    }
    for (std::size_t r = 0; r < doc.rules.size(); ++r) {
        const AppRule& rule = doc.rules[r];
        if (rule.cond && rule.cond->variable == name)
            refs.push_back({Kind::condition, r});
        // Rules have no events, so the event position is 0 and is ignored when the place is looked
        // up.
        actionsOf(rule.actions, Kind::ruleAction, Kind::ruleSource, r, 0);
    }
    return refs;
}

namespace {

// Turns a recorded position back into the string it stands for: kind pieceSource with owner 2,
// event 0 and action 1 gives the value of pieces[2].on[0].second[1]. Positions are checked against
// the document as it is now, and one that no longer exists gives null. The pointer is good until
// the lists are next changed.
QString* builderRefSlot(AppDoc& doc, const AppVarRef& ref)
{
    using Kind = AppVarRef::Kind;
    AppActions* actions = nullptr;
    switch (ref.kind) {
    case Kind::binding:
        return ref.owner < doc.pieces.size() ? &doc.pieces[ref.owner].variable : nullptr;
    case Kind::condition:
        return ref.owner < doc.rules.size() && doc.rules[ref.owner].cond ? &doc.rules[ref.owner].cond->variable : nullptr;
    case Kind::pieceAction:
    case Kind::pieceSource:
        if (ref.owner < doc.pieces.size() && ref.event < doc.pieces[ref.owner].on.size())
            actions = &doc.pieces[ref.owner].on[ref.event].second;
        break;
    case Kind::ruleAction:
    case Kind::ruleSource:
        if (ref.owner < doc.rules.size())
            actions = &doc.rules[ref.owner].actions;
        break;
    }
    if (!actions || ref.action >= actions->size())
        return nullptr;
    AppAction& action = (*actions)[ref.action];
    return ref.kind == Kind::pieceSource || ref.kind == Kind::ruleSource ? &action.value : &action.variable;
}

}  // namespace

// Renames one variable and writes the new name to the given places. An empty name, a bad index or
// a name already in use, its own present name included, returns false with nothing changed. The
// places are overwritten without looking at what they hold, so they must have been collected under
// the old name, before the rename.
bool renameAppVar(AppDoc& doc, std::size_t var, const QString& newName, const std::vector<AppVarRef>& refs)
{
    if (newName.isEmpty() || var >= doc.vars.size() || doc.varNamed(newName))
        return false;
    doc.vars[var].name = newName;
    for (const AppVarRef& ref : refs) {
        if (QString* slot = builderRefSlot(doc, ref))
            *slot = newName;
    }
    return true;
}

// Counting starts one past the number of variables and goes up while the name is taken. With base
// "v" and the variables v1 and v3 left after a deletion, it starts at v3, finds it in use and
// returns v4.
QString nextVarName(const AppDoc& doc, const QString& base)
{
    std::size_t n = doc.vars.size() + 1;
    while (doc.varNamed(base + QString::number(n)))
        ++n;
    return base + QString::number(n);
}

// Text that is no whole number, empty or too large for 64 bits gives 1000. Other values are
// clamped to 100 to 3600000 while still 64 bits wide, so the narrowing to int cannot overflow.
// Typing 2500 key by key gives 100, 100, 250 and 2500.
int rulePeriodOf(const QString& text)
{
    bool ok = false;
    const qlonglong ms = text.trimmed().toLongLong(&ok);
    if (!ok)
        return 1000;
    return int(std::clamp<qlonglong>(ms, 100, 3600000));
}

// --- the data tab ------------------------------------------------------------------------

namespace {

// The name field of one variable. The places that named the variable when
// the field took the focus follow its name; a deleted variable's orphaned
// places that the name passes through on the way stay as they are.
class BuilderVarNameFollower : public QObject {
public:
    BuilderVarNameFollower(AppDoc& doc, std::size_t var, QLineEdit* field)
        : QObject(field)
        , _doc(doc)
        , _var(var)
    {
        // The follower is a child of the field it watches, so it goes with the field and needs no
        // other owner.
        field->installEventFilter(this);
        // The places are collected once and reused for each key. Say the variable "ab" is being
        // retyped and an orphaned action names "a": passing through "a" and collecting again would
        // catch that action too, and it would then follow the name. A change that comes without
        // focus collects the places first.
        connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (!_captured)
                capture();
            // A refused name is skipped and the last accepted one stays. Clearing "cat" key by key
            // renames it to "ca" and "c", and the empty text leaves "c". Variable and places
            // change together or not at all, so the next accepted name still reaches all of them.
            renameAppVar(_doc, _var, text.trimmed(), _refs);
        });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Taking the focus collects afresh, since places may have been added or removed in the
        // meantime. Losing it marks the collection as stale.
        if (event->type() == QEvent::FocusIn)
            capture();
        else if (event->type() == QEvent::FocusOut)
            _captured = false;
        // The event is only watched; returning false lets the field handle it as usual.
        return false;
    }

private:
    void capture()
    {
        // With an index past the end there is no name to look for, so the places stay empty and
        // the next change tries again.
        _captured = _var < _doc.vars.size();
        _refs = _captured ? appVarRefs(_doc, _doc.vars[_var].name) : std::vector<AppVarRef>{};
    }

    AppDoc& _doc;
    std::size_t _var;
    bool _captured = false;
    std::vector<AppVarRef> _refs;
};

}  // namespace

DataTab::DataTab(AppDoc& doc, std::function<void()> rebuild, QWidget* parent)
    : QWidget(parent)
    , _doc(doc)
    , _rebuild(std::move(rebuild))
{
    // The cards are built here once. Later changes of structure go through the rebuild callback,
    // whose owner has to supply fresh cards with the new indexes.
    build();
}

void DataTab::addVar()
{
    if (_doc.vars.size() >= std::size_t(kAppMaxVars))
        return;
    _doc.vars.push_back({nextVarName(_doc, appStrings().builderVarDefault()), QStringLiteral("number"), QStringLiteral("0")});
    if (_rebuild)
        _rebuild();
}

void DataTab::removeVar(std::size_t index)
{
    if (index >= _doc.vars.size())
        return;
    // Pieces, rules and actions that name the variable are not changed; their pickers show the
    // empty entry from then on. The variables behind this one move down by one, which makes the
    // indexes held by the present cards wrong until the rebuild.
    _doc.vars.erase(_doc.vars.begin() + std::ptrdiff_t(index));
    if (_rebuild)
        _rebuild();
}

void DataTab::build()
{
    const AppLocalizations& strings = appStrings();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addWidget(builderCaption(strings.builderDataNote(), 12.5));
    for (std::size_t i = 0; i < _doc.vars.size(); ++i) {
        const AppVar& var = _doc.vars[i];
        column->addSpacing(10);
        auto* card = new BuilderCard(&KestuSkin::panel, QMargins(12, 4, 4, 8));
        auto* row = new QHBoxLayout;
        // The callback is empty because the follower below does the writing: a new name has to go
        // to the places that use it as well as to the variable.
        auto* name = builderField(var.name, [](const QString&) {});
        new BuilderVarNameFollower(_doc, i, name->lineEdit());
        row->addWidget(builderLabelled(strings.builderVarName(), name), 1);
        row->addSpacing(8);
        auto* kind = themedDropdownField({}, var.kind, builderKindItems(strings), [this, i](const QVariant& choice) {
            if (!choice.isValid() || i >= _doc.vars.size())
                return;
            // The tab is rebuilt because the kind decides whether the card has a start field. The
            // start text is not cleared, so it is there again after a change to "list" and back.
            _doc.vars[i].kind = choice.toString();
            if (_rebuild)
                _rebuild();
        });
        row->addWidget(builderLabelled(QStringLiteral(" "), kind));
        row->addWidget(builderCloseButton([this, i] { removeVar(i); }), 0, Qt::AlignBottom);
        card->column()->addLayout(row);
        _names.push_back(name->lineEdit());
        _kinds.push_back(kind);
        if (var.kind != QLatin1String("list")) {
            auto* start = builderField(var.initial, [this, i](const QString& text) {
                if (i < _doc.vars.size())
                    _doc.vars[i].initial = text;
            });
            card->column()->addWidget(builderLabelled(strings.builderVarStart(), start));
            _starts.push_back(start->lineEdit());
        } else {
            // A list has no start field; the null keeps this list in step with the variables, so
            // that position i belongs to variable i.
            _starts.push_back(nullptr);
        }
        column->addWidget(card);
    }
    column->addSpacing(12);
    auto* add = new BuilderIconTextButton(Icons::add, strings.builderAddVar(), &KestuSkin::accent, true,
                                          [this] { addVar(); });
    add->setObjectName(QStringLiteral("addVar"));
    column->addWidget(add, 0, Qt::AlignLeading);
    // Takes up the spare height, so that a few cards stay at the top instead of spreading out.
    column->addStretch(1);
    outer->addWidget(builderScroll(content));
}

// --- the rules tab -------------------------------------------------------------------------

RulesTab::RulesTab(AppDoc& doc, std::function<void()> rebuild, QWidget* parent)
    : QWidget(parent)
    , _doc(doc)
    , _rebuild(std::move(rebuild))
{
    build();
}

void RulesTab::addRule()
{
    if (_doc.rules.size() >= std::size_t(kAppMaxRules))
        return;
    // A new rule runs every second, without a condition and with no actions yet.
    AppRule rule;
    rule.when = QStringLiteral("every");
    rule.everyMs = 1000;
    _doc.rules.push_back(std::move(rule));
    if (_rebuild)
        _rebuild();
}

void RulesTab::removeRule(std::size_t index)
{
    if (index >= _doc.rules.size())
        return;
    _doc.rules.erase(_doc.rules.begin() + std::ptrdiff_t(index));
    if (_rebuild)
        _rebuild();
}

void RulesTab::chooseCondVar(std::size_t index, const QString& name)
{
    if (index >= _doc.rules.size())
        return;
    AppRule& rule = _doc.rules[index];
    // The empty name removes the condition altogether, and its operator and value are lost.
    // Changing from one variable to another keeps both; a new condition starts with "==" and an
    // empty value.
    if (name.isEmpty()) {
        rule.cond.reset();
    } else {
        if (!rule.cond)
            rule.cond = AppCond{QString(), QStringLiteral("=="), QString()};
        rule.cond->variable = name;
    }
    if (_rebuild)
        _rebuild();
}

// Gives the texts as shown, in capitals, three to a rule: when, if and do, in the order of the
// rules.
QStringList RulesTab::captions() const
{
    QStringList texts;
    for (QWidget* caption : _captions)
        texts << static_cast<QLabel*>(caption)->text();
    return texts;
}

void RulesTab::build()
{
    const AppLocalizations& strings = appStrings();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addWidget(builderCaption(strings.builderRulesNote(), 12.5));
    const auto caption = [this](const QString& text) {
        auto* label = builderCaption(text.toUpper(), 12, &KestuSkin::accent, 800);
        // Wrapping is turned off because two of these captions share a row with a dropdown and
        // should keep to one line.
        label->setWordWrap(false);
        _captions.push_back(label);
        return label;
    };
    for (std::size_t i = 0; i < _doc.rules.size(); ++i) {
        // The reference is not const because the ActionsEditor below keeps rule.actions for as
        // long as it lives, whereas the callbacks here use the index. Adding or removing a rule
        // can move the rules in memory, so both ask for a rebuild straight afterwards.
        AppRule& rule = _doc.rules[i];
        column->addSpacing(10);
        auto* card = new BuilderCard(&KestuSkin::panel, QMargins(12, 6, 6, 8));
        card->column()->setSpacing(6);

        auto* when = new QHBoxLayout;
        when->addWidget(caption(strings.builderWhen()));
        when->addSpacing(10);
        auto* whenPicker = themedDropdownField(
            {}, rule.when,
            {{QStringLiteral("open"), strings.builderOnOpen()}, {QStringLiteral("every"), strings.builderEvery()}},
            [this, i](const QVariant& choice) {
                if (!choice.isValid() || i >= _doc.rules.size())
                    return;
                _doc.rules[i].when = choice.toString();
                if (_rebuild)
                    _rebuild();
            });
        when->addWidget(whenPicker, 1);
        _whens.push_back(whenPicker);
        if (rule.when == QLatin1String("every")) {
            when->addSpacing(8);
            // The clamped period is stored at each key while the field keeps what was typed: 50
            // stays on screen and 100 is stored, until a rebuild shows the stored number.
            auto* period = builderCompactField(QString::number(rule.everyMs), [this, i](const QString& text) {
                if (i < _doc.rules.size())
                    _doc.rules[i].everyMs = rulePeriodOf(text);
            }, QStringLiteral("ms"));
            period->setFixedWidth(70);
            when->addWidget(period);
            _periods.push_back(period);
        } else {
            // A rule that does not repeat has no period field; the null keeps positions equal to
            // rule indexes, and the operators below do the same.
            _periods.push_back(nullptr);
        }
        when->addWidget(builderCloseButton([this, i] { removeRule(i); }));
        card->column()->addLayout(when);

        auto* cond = new QHBoxLayout;
        cond->addWidget(caption(strings.builderIf()));
        cond->addSpacing(10);
        auto* picker = new VarPicker(_doc, rule.cond ? rule.cond->variable : QString(),
                                     [] { return appStrings().builderAlways(); },
                                     [this, i](const QString& name) { chooseCondVar(i, name); });
        cond->addWidget(picker, 1);
        _conds.push_back(picker);
        if (rule.cond) {
            cond->addSpacing(6);
            QList<DropdownItem> ops;
            for (const QString& op : appCondOps())
                ops.push_back({op, op});
            auto* opPicker = themedDropdownField({}, rule.cond->op, ops, [this, i](const QVariant& choice) {
                // The condition is checked as well as the index, because choosing the empty
                // variable can have removed it since this card was built.
                if (i >= _doc.rules.size() || !_doc.rules[i].cond)
                    return;
                _doc.rules[i].cond->op = choice.isValid() ? choice.toString() : QStringLiteral("==");
                if (_rebuild)
                    _rebuild();
            });
            // The variable picker has a caption above its dropdown and this one has none; aligning
            // to the bottom puts the dropdowns and the value field on one level.
            cond->addWidget(opPicker, 0, Qt::AlignBottom);
            _ops.push_back(opPicker);
            cond->addSpacing(6);
            auto* value = builderCompactField(rule.cond->value, [this, i](const QString& text) {
                if (i < _doc.rules.size() && _doc.rules[i].cond)
                    _doc.rules[i].cond->value = text;
            });
            value->setFixedWidth(60);
            cond->addWidget(value, 0, Qt::AlignBottom);
        } else {
            _ops.push_back(nullptr);
        }
        card->column()->addLayout(cond);

        card->column()->addSpacing(6);
        card->column()->addWidget(caption(strings.builderDo()));
        // The editor writes into the rule's own list and rebuilds itself, so changes to actions
        // need no rebuild of the whole tab.
        card->column()->addWidget(new ActionsEditor(_doc, rule.actions));
        column->addWidget(card);
    }
    column->addSpacing(12);
    auto* add = new BuilderIconTextButton(Icons::add, strings.builderAddRule(), &KestuSkin::accent, true,
                                          [this] { addRule(); });
    add->setObjectName(QStringLiteral("addRule"));
    column->addWidget(add, 0, Qt::AlignLeading);
    column->addStretch(1);
    outer->addWidget(builderScroll(content));
}

}  // namespace kestu
