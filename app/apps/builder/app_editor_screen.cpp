/*
 * Edits a working document of one app: its pieces are placed, moved and resized on a grid, its
 * data and rules have tabs, and the app can be tried and saved. AppEditorScreen holds the
 * document, and rebuild() makes the widgets below the header anew from it after a change. On the
 * screen tab each piece sits in a handle that turns mouse input into snapDrag() and landDrag(), or
 * editPiece() for a tap. A drag changes just the ghost box until landDrag() writes it into the
 * document. A rebuild may run inside a callback of the widgets it replaces, so their deletion is
 * deferred.
 */
#include "app/apps/builder/app_editor_screen.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/apps/builder/app_editor_parts.h"
#include "app/apps/builder/app_machine.h"
#include "app/apps/builder/app_runner.h"
#include "app/apps/builder/built_apps.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/shell_port/shell_port.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/toast.h"

namespace kestu {
namespace {

// The glyphs of the palette (Material Icons).
constexpr Icon kIconSmartButton{0xf1c1};
constexpr Icon kIconGamepad{0xe30f};
constexpr Icon kIconRadioChecked{0xe837};
constexpr Icon kIconTextFields{0xe262};
constexpr Icon kIconPin{0xf045};
constexpr Icon kIconEditNote{0xe745};
constexpr Icon kIconToggleOn{0xe9f6};
constexpr Icon kIconLinearScale{0xe260};
constexpr Icon kIconList{0xe896};
constexpr Icon kIconExtension{0xe87b};
constexpr Icon kIconOpenInFull{0xf1ce};

QColor editorHighlight(double alpha = 1)
{
    QColor colour = QColor::fromRgba(kAppEditorHighlight);
    colour.setAlphaF(float(alpha));
    return colour;
}

// The grid lines and the ghost of a dragged piece, under the pieces.
class BuilderGridLayer : public QWidget {
public:
    BuilderGridLayer(const AppDoc& doc, AppScreen* screen, QWidget* parent)
        : QWidget(parent)
        , _doc(doc)
        , _screen(screen)
    {
        followSkin(this);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setGhost(std::optional<AppCellBox> ghost)
    {
        // snapDrag() arrives here on every mouse move of a drag, but the snapped box changes only
        // when the pan crosses into another cell, so most moves need no repaint.
        if (ghost == _ghost)
            return;
        _ghost = ghost;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The rectangle is in the screen's coordinates and is painted here unchanged, which holds
        // because BuilderGridArea gives both widgets the same geometry. An empty grid has nothing
        // to draw.
        const QRectF box = _screen->gridRect();
        if (box.isEmpty())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double cw = box.width() / _doc.cols;
        const double ch = box.height() / _doc.rows;
        p.setPen(QPen(skinOf(this).hairline, 1.0));
        // The loop includes the last index because n cells have n + 1 edges: 6 columns take 7
        // vertical lines.
        for (int i = 0; i <= _doc.cols; ++i)
            p.drawLine(QPointF(box.left() + i * cw, box.top()), QPointF(box.left() + i * cw, box.bottom()));
        for (int j = 0; j <= _doc.rows; ++j)
            p.drawLine(QPointF(box.left(), box.top() + j * ch), QPointF(box.right(), box.top() + j * ch));
        if (!_ghost)
            return;
        // Right to left the grid reads from the right, as the pieces do.
        const int column = layoutDirection() == Qt::RightToLeft ? _doc.cols - _ghost->x - _ghost->w : _ghost->x;
        // With 6 columns, a ghost at x 1 and 2 wide is drawn from column 6 - 1 - 2 = 3 when the
        // layout runs right to left, and from column 1 otherwise.
        const QRectF ghost(box.left() + column * cw, box.top() + _ghost->y * ch, _ghost->w * cw, _ghost->h * ch);
        p.fillRect(ghost, editorHighlight(0.18));
        p.setPen(QPen(editorHighlight(), 1.5));
        // The ghost's four edges are drawn across the whole grid, so they serve as guides for
        // lining the piece up with others far away.
        p.drawLine(QPointF(ghost.left(), box.top()), QPointF(ghost.left(), box.bottom()));
        p.drawLine(QPointF(ghost.right(), box.top()), QPointF(ghost.right(), box.bottom()));
        p.drawLine(QPointF(box.left(), ghost.top()), QPointF(box.right(), ghost.top()));
        p.drawLine(QPointF(box.left(), ghost.bottom()), QPointF(box.right(), ghost.bottom()));
    }

private:
    const AppDoc& _doc;
    AppScreen* _screen;
    std::optional<AppCellBox> _ghost;
};

// The screen tab's grid area: the grid layer and the pieces drawn over it,
// on a machine of their own made from the working document.
class BuilderGridArea : public QWidget {
public:
    BuilderGridArea(const AppDoc& doc, AppScreen::Wrap wrap, QWidget* parent = nullptr)
        : QWidget(parent)
        , _machine(std::make_unique<AppMachine>(doc))
    {
        _screen = new AppScreen(_machine->doc(), _machine.get(), std::move(wrap), this);
        // The layer needs the screen for its grid rectangle, so it is created second and would lie
        // on top; raising the screen afterwards puts the pieces back above the lines.
        _layer = new BuilderGridLayer(_machine->doc(), _screen, this);
        _screen->raise();
    }
    // Members are destroyed before the QWidget base deletes its children. Without this explicit
    // delete the machine would be gone while the screen and its pieces still existed.
    ~BuilderGridArea() override
    {
        // The pieces point at the machine.
        delete std::exchange(_screen, nullptr);
    }
    AppScreen* screen() const { return _screen; }
    BuilderGridLayer* layer() const { return _layer; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        _layer->setGeometry(rect());
        _screen->setGeometry(rect());
    }

private:
    std::unique_ptr<AppMachine> _machine;
    AppScreen* _screen = nullptr;
    BuilderGridLayer* _layer = nullptr;
};

// The outline over a piece on the grid: the highlight while it is dragged.
class BuilderPieceOutline : public QWidget {
public:
    explicit BuilderPieceOutline(QWidget* parent)
        : QWidget(parent)
    {
        followSkin(this);
        // The outline covers the whole handle, so presses have to pass through it to reach the
        // handle's drag and tap logic.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setDragged(bool dragged)
    {
        _dragged = dragged;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(_dragged ? editorHighlight() : skin.hairline, 1));
        p.setBrush(Qt::NoBrush);
        // Moving the rectangle in by half a pixel keeps the one pixel wide line wholly inside the
        // widget; on the bare edge half of it would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), skin.radius, skin.radius);
    }

private:
    bool _dragged = false;
};

// Turns presses and moves into a tap or a drag with the pan since the press.
class BuilderDragSource : public QWidget {
public:
    BuilderDragSource(AppEditorScreen* editor, QString id, bool resize, QWidget* parent)
        : QWidget(parent)
        , _editor(editor)
        , _id(std::move(id))
        , _resize(resize)
    {
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        _pressed = true;
        _dragging = false;
        // Global coordinates keep the pan independent of the widget's own position and of which
        // widget, handle or grip, took the press.
        _start = event->globalPosition();
        // An accepted press stays with this widget. The grip is a child of the handle, so a press
        // passed on would start a move of the piece along with the resize.
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!_pressed)
            return;
        // The pan is the whole distance since the press, not the step since the last move, because
        // snapDrag() applies it to the piece's stored box, which does not change during the drag.
        const QPointF pan = event->globalPosition() - _start;
        // Below the platform's drag distance the press still counts as a tap. Once a drag has
        // begun the distance is no longer tested, so the piece can be brought back to where it
        // started.
        if (!_dragging && pan.manhattanLength() < QApplication::startDragDistance())
            return;
        _dragging = true;
        _editor->snapDrag(_id, pan, _resize);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Clearing the flag here ends the gesture before the editor is called. A release without a
        // left press of its own goes to the base class.
        if (event->button() != Qt::LeftButton || !std::exchange(_pressed, false))
            return QWidget::mouseReleaseEvent(event);
        QPointer<AppEditorScreen> editor(_editor);
        // Three endings are told apart: a drag lands, a tap on the piece opens its sheet, and a
        // tap on the resize grip does nothing.
        if (std::exchange(_dragging, false))
            editor->landDrag(_id);
        else if (!_resize)
            editor->editPiece(_id);
    }

    AppEditorScreen* _editor;
    QString _id;
    bool _resize;
    bool _pressed = false;
    bool _dragging = false;
    QPointF _start;
};

// The square in the corner that resizes a piece.
class BuilderResizeGrip : public BuilderDragSource {
public:
    BuilderResizeGrip(AppEditorScreen* editor, QString id, QWidget* parent)
        : BuilderDragSource(editor, std::move(id), true, parent)
    {
        setFixedSize(18, 18);
        setCursor(Qt::SizeFDiagCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(editorHighlight());
        p.drawRoundedRect(QRectF(rect()), 5, 5);
        paintIcon(p, kIconOpenInFull, QRectF(rect()), 12, Qt::white);
    }
};

// A piece as the editor shows it: drawn as in the app but deaf to the
// pointer, outlined, tapped to edit, dragged to move, resized by its grip.
class BuilderPieceHandle : public BuilderDragSource {
public:
    BuilderPieceHandle(AppEditorScreen* editor, const AppPiece& piece, PieceView* view)
        : BuilderDragSource(editor, piece.id, false, nullptr)
        , _view(view)
    {
        setObjectName(QStringLiteral("piece:") + piece.id);
        setCursor(Qt::OpenHandCursor);
        view->setParent(this);
        // Changing a widget's parent hides it in Qt, so the view must be shown again.
        view->show();
        // The pointer must fall through the piece's own controls to the handle; otherwise a button
        // or slider would react instead of being dragged or tapped for editing.
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        for (QWidget* child : view->findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        view->setFocusPolicy(Qt::NoFocus);
        _outline = new BuilderPieceOutline(this);
        _grip = new BuilderResizeGrip(editor, piece.id, this);
    }
    QWidget* grip() const { return _grip; }
    void setDragged(bool dragged)
    {
        _outline->setDragged(dragged);
        // The presence of the effect is itself the record of the dimmed state. This runs for every
        // handle on each drag move, and the test avoids making a new effect each time.
        if (dragged == bool(graphicsEffect()))
            return;
        if (dragged) {
            auto* dim = new QGraphicsOpacityEffect(this);
            dim->setOpacity(0.45);
            setGraphicsEffect(dim);
        } else {
            // The widget owns its effect, and setting null deletes it, so no separate cleanup is
            // needed.
            setGraphicsEffect(nullptr);
        }
    }

protected:
    void changeEvent(QEvent* event) override
    {
        BuilderDragSource::changeEvent(event);
        // A change of direction moves the grip to the other corner but brings no resize of its
        // own, so the layout is redone by hand. The null event is acceptable because resizeEvent()
        // does not read it.
        if (event->type() == QEvent::LayoutDirectionChange)
            resizeEvent(nullptr);
    }
    void resizeEvent(QResizeEvent*) override
    {
        _view->setGeometry(rect());
        _outline->setGeometry(rect());
        // The grip sits at the trailing corner: right to left the grid, and
        // so a piece's growth, run the other way.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        _grip->move(rtl ? 0 : width() - _grip->width(), height() - _grip->height());
        // The stacking order matters: the outline lies over the view, and the grip over both so
        // that it receives its presses.
        _outline->raise();
        _grip->raise();
    }

private:
    PieceView* _view;
    BuilderPieceOutline* _outline;
    BuilderResizeGrip* _grip;
};

// One tile of the palette: the type's icon over its name.
class BuilderPaletteTile : public Pressable {
public:
    explicit BuilderPaletteTile(QString type)
        : _type(std::move(type))
    {
        followSkin(this);
        setFixedSize(78, 64);
        setBorderRadius(12);
        setObjectName(QStringLiteral("palette:") + _type);
        // The tooltip carries the full name, which the tile itself may have to shorten.
        onLanguageChange(this, [this] { setToolTip(appEditorPieceName(appStrings(), _type)); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(skin.panel);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        paintIcon(p, appEditorPieceIcon(_type), QRectF(0, 8, width(), 28), 24, skin.accent);
        QFont f = font();
        f.setPixelSize(11);
        p.setFont(f);
        p.setPen(skin.text);
        // A tile half scrolled out of the row cuts its name with an ellipsis
        // at the row's edge rather than in the middle of a letter.
        const QRectF words = QRectF(4, 38, width() - 8, 20).intersected(QRectF(visibleRegion().boundingRect()));
        p.drawText(words, Qt::AlignCenter,
                   QFontMetricsF(f).elidedText(appEditorPieceName(appStrings(), _type), Qt::ElideRight, words.width()));
    }

private:
    QString _type;
};

// The filled round button that saves.
class BuilderSaveButton : public Pressable {
public:
    BuilderSaveButton()
    {
        followSkin(this);
        setFixedSize(40, 40);
        setCircle(true);
        setObjectName(QStringLiteral("builderSave"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(skin.primaryButton());
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        paintIcon(p, Icons::check, QRectF(rect()), 22, skin.onPrimary());
    }
};

}  // namespace

// --- pieces by type ----------------------------------------------------------------

QString appEditorPieceName(const AppLocalizations& strings, const QString& type)
{
    if (type == QLatin1String("button"))
        return strings.builderPieceButton();
    if (type == QLatin1String("pad"))
        return strings.builderPiecePad();
    if (type == QLatin1String("ab"))
        return strings.builderPieceAb();
    if (type == QLatin1String("text"))
        return strings.builderPieceText();
    if (type == QLatin1String("value"))
        return strings.builderPieceValue();
    if (type == QLatin1String("input"))
        return strings.builderPieceInput();
    if (type == QLatin1String("switch"))
        return strings.builderPieceSwitch();
    if (type == QLatin1String("slider"))
        return strings.builderPieceSlider();
    if (type == QLatin1String("list"))
        return strings.builderPieceList();
    // An unknown type is shown under its stored name, so a document holding one can still be
    // displayed.
    return type;
}

Icon appEditorPieceIcon(const QString& type)
{
    if (type == QLatin1String("button"))
        return kIconSmartButton;
    if (type == QLatin1String("pad"))
        return kIconGamepad;
    if (type == QLatin1String("ab"))
        return kIconRadioChecked;
    if (type == QLatin1String("text"))
        return kIconTextFields;
    if (type == QLatin1String("value"))
        return kIconPin;
    if (type == QLatin1String("input"))
        return kIconEditNote;
    if (type == QLatin1String("switch"))
        return kIconToggleOn;
    if (type == QLatin1String("slider"))
        return kIconLinearScale;
    if (type == QLatin1String("list"))
        return kIconList;
    return kIconExtension;
}

// The size is in grid cells, width then height. It is the size addPiece() wishes for, which it
// limits to the grid's edges.
QSize appEditorPieceSize(const QString& type)
{
    if (type == QLatin1String("pad") || type == QLatin1String("ab"))
        return {3, 3};
    if (type == QLatin1String("text") || type == QLatin1String("input") || type == QLatin1String("switch") ||
        type == QLatin1String("slider"))
        return {6, 1};
    if (type == QLatin1String("value"))
        return {3, 2};
    if (type == QLatin1String("list"))
        return {6, 4};
    // Covers "button" as well as types not named above.
    return {3, 1};
}

QString nextAppIconName(const QString& icon)
{
    const QStringList& names = appIconNames();
    const qsizetype at = names.indexOf(icon);
    // The last name leads back to the first. An icon missing from the list gives index -1, so (-1
    // + 1) % size picks the first name. The list must not be empty.
    return names[(at + 1) % names.size()];
}

// Gives the box a piece would take after a pan in pixels, kept within the grid. With 6 columns, a
// cell of 50 and a piece at x 1, 3 wide, a pan of 120 is 2.4 cells, rounded to 2: a move gives x
// 3, the furthest allowed, and a resize gives width 5, which just reaches the edge.
AppCellBox snapAppPiece(const AppPiece& piece, int cols, int rows, QPointF pan, double cell, bool resize)
{
    // Before the grid has a size the cell is 0; the pan is then ignored instead of divided by
    // zero. Half a cell rounds away from zero, so the piece jumps at the middle of a cell in both
    // directions.
    const int dx = cell > 0 ? int(std::lround(pan.x() / cell)) : 0;
    const int dy = cell > 0 ? int(std::lround(pan.y() / cell)) : 0;
    // A resize keeps the top left cell and at least one cell in each direction. The inner max
    // keeps the upper bound from falling below the lower one, for which std::clamp is undefined.
    if (resize)
        return {piece.x, piece.y, std::clamp(piece.w + dx, 1, std::max(1, cols - piece.x)),
                std::clamp(piece.h + dy, 1, std::max(1, rows - piece.y))};
    // A move keeps the size. For a piece wider or taller than the grid the inner max leaves 0 as
    // the one possible position.
    return {std::clamp(piece.x + dx, 0, std::max(0, cols - piece.w)), std::clamp(piece.y + dy, 0, std::max(0, rows - piece.h)),
            piece.w, piece.h};
}

// --- the editor ---------------------------------------------------------------------

AppEditorScreen::AppEditorScreen(const AppDoc& doc, QWidget* parent)
    : QWidget(parent)
    , _doc(doc.copy())
{
    setObjectName(QStringLiteral("appEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 4);
    header->setSpacing(6);
    _icon = new IconButton(appIconOf(_doc.icon), 40, this);
    _icon->setTint([](const KestuSkin& skin) { return skin.accent; });
    _icon->setOnTap([this] {
        // The icon goes into the document at once, unlike the name, which stays in its field until
        // save(). On a trial run the changed document makes rebuild() start a new run.
        _doc.icon = nextAppIconName(_doc.icon);
        rebuild();
    });
    header->addWidget(_icon);
    _name = new QLineEdit(_doc.name, this);
    _name->setObjectName(QStringLiteral("appName"));
    _name->setFrame(false);
    QFont big = _name->font();
    big.setPixelSize(18);
    big.setWeight(QFont::Bold);
    _name->setFont(big);
    onSkinChange(_name, [this] {
        const KestuSkin& skin = skinOf(this);
        QPalette palette = _name->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, skin.text);
        palette.setColor(QPalette::PlaceholderText, skin.subtext);
        _name->setPalette(palette);
    });
    header->addWidget(_name, 1);
    _try = new IconButton(Icons::playArrow, 40, this);
    _try->setOnTap([this] { setTrying(!_trying); });
    header->addWidget(_try);
    auto* save = new BuilderSaveButton;
    save->setOnTap([this] { runLogged(this->save(), QStringLiteral("app editor: save")); });
    _save = save;
    header->addWidget(save);
    column->addLayout(header);

    _body = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    column->addWidget(_body, 1);

    // Must come after the header's buttons and the body exist, since rebuild() uses them without a
    // check.
    rebuild();
    // The data and rules tabs are made again in a new language (what was
    // typed is in the document already); the screen tab and the trial run
    // paint their texts anew, and a drag under way goes on.
    onLanguageChange(this, [this] {
        _name->setPlaceholderText(appStrings().builderNameHint());
        if (!_trying && _tab != 0)
            rebuild();
        else
            refreshHeader();
    });
}

AppEditorScreen::~AppEditorScreen()
{
    // An open sheet writes into the document while the editor still holds it.
    if (_sheet) {
        // The sheet's parent is the window, not the editor, so it has to be deleted here, while
        // _doc still exists. Disconnecting first keeps an answer sent during its closing from
        // calling rebuild() on an editor that is being destroyed.
        disconnect(_sheet, nullptr, this, nullptr);
        delete _sheet.data();
    }
}

Pressable* AppEditorScreen::iconButton() const { return _icon; }
Pressable* AppEditorScreen::tryButton() const { return _try; }
// The cast holds because the constructor stores a BuilderSaveButton here, which is a Pressable.
Pressable* AppEditorScreen::saveButton() const { return static_cast<Pressable*>(_save); }

QWidget* AppEditorScreen::paletteTile(const QString& type) const
{
    // The palette exists only on the screen tab while editing; on the other tabs and during a
    // trial run the result is null.
    return _palette ? _palette->findChild<QWidget*>(QStringLiteral("palette:") + type) : nullptr;
}

void AppEditorScreen::selectTab(int tab)
{
    // 0 is the screen, 1 the data, 2 the rules; a number outside is brought to the nearest, so 5
    // selects the rules.
    _tab = std::clamp(tab, 0, 2);
    rebuild();
}

void AppEditorScreen::setTrying(bool trying)
{
    // The selected tab is kept, so going back to editing shows the tab the trial was started from.
    _trying = trying;
    rebuild();
}

// Leaves the name field alone, so a name typed but not yet saved survives rebuilds.
void AppEditorScreen::refreshHeader()
{
    const AppLocalizations& strings = appStrings();
    _icon->setIcon(appIconOf(_doc.icon));
    _icon->setToolTip(strings.builderIcon());
    _try->setIcon(_trying ? Icons::edit : Icons::playArrow);
    _try->setToolTip(_trying ? strings.builderBackToEdit() : strings.builderTry());
    _save->setToolTip(strings.builderSave());
}

void AppEditorScreen::rebuild()
{
    refreshHeader();
    // A rebuild ends a drag under way: its handle is about to be replaced, and a ghost left over
    // could otherwise land later.
    _dragged.clear();
    _ghost.reset();
    // The trial run goes on while the document is the one it runs.
    const QString key = _trying ? _doc.encode() : QString();
    // The comparison is by encoded content, so a save that changes nothing, or a call without an
    // edit, does not throw away the state of the run.
    if (_trying && _runner && _content == _runner && key == _runnerKey)
        return;
    if (_content) {
        // Deletion waits for the event loop, so the old content must be hidden and taken out of
        // the layout now or it would share the space with the new one.
        _content->hide();
        _body->layout()->removeWidget(_content);
        // The call often comes from inside the old content: a tab's tap, a handle's mouse release
        // or a change in the data tab. Deleting at once would destroy the object whose method is
        // still running.
        _content->deleteLater();
    }
    // These pointers lead into the content just discarded. They are cleared together, and the code
    // that uses them tests for null, because a trial run or another tab does not set them again.
    _content = nullptr;
    _runner = nullptr;
    _pieces = nullptr;
    _grid = nullptr;
    _palette = nullptr;
    _tabs = nullptr;
    if (_trying) {
        _runner = new AppRunner(_doc.copy(), false, nullptr, _body);
        _runnerKey = key;
        _content = _runner;
    } else {
        _content = new QWidget(_body);
        auto* column = new QVBoxLayout(_content);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(0);
        _tabs = new SegmentedTabs(
            [] {
                const AppLocalizations& strings = appStrings();
                return QStringList{strings.builderTabScreen(), strings.builderTabData(), strings.builderTabRules()};
            },
            _tab, [this](int tab) { selectTab(tab); });
        auto* tabsRow = new QHBoxLayout;
        tabsRow->setContentsMargins(12, 0, 12, 8);
        tabsRow->addWidget(_tabs);
        column->addLayout(tabsRow);
        QWidget* page = nullptr;
        // Both tabs edit _doc in place and get rebuild() as the way to have themselves made anew
        // after a change that alters their structure.
        if (_tab == 1)
            page = new DataTab(_doc, [this] { rebuild(); });
        else if (_tab == 2)
            page = new RulesTab(_doc, [this] { rebuild(); });
        else
            page = buildScreenTab();
        column->addWidget(page, 1);
    }
    _body->layout()->addWidget(_content);
    _content->show();
}

QWidget* AppEditorScreen::buildScreenTab()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The callback puts a piece's view into a handle, and the screen places that handle in the
    // view's stead; refreshDragLook() finds it again through placed().
    auto* area = new BuilderGridArea(_doc, [this](const AppPiece& piece, PieceView* view, double) -> QWidget* {
        return new BuilderPieceHandle(this, piece, view);
    });
    _pieces = area->screen();
    _grid = area;
    auto* inset = new QVBoxLayout;
    inset->setContentsMargins(12, 12, 12, 12);
    inset->addWidget(area);
    column->addLayout(inset, 1);

    auto* tiles = new QWidget;
    auto* row = new QHBoxLayout(tiles);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const QString& type : appPieceTypes()) {
        auto* tile = new BuilderPaletteTile(type);
        tile->setOnTap([this, type] { addPiece(type); });
        row->addWidget(tile);
    }
    row->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setWidget(tiles);
    seeThroughScroll(scroll);
    scroll->setFixedHeight(76);
    // What a tile shows depends on how much of it is in view.
    connect(scroll->horizontalScrollBar(), &QScrollBar::valueChanged, tiles, [tiles] {
        for (QWidget* tile : tiles->findChildren<BuilderPaletteTile*>())
            tile->update();
    });
    _palette = tiles;
    auto* paletteRow = new QHBoxLayout;
    paletteRow->setContentsMargins(12, 0, 12, 12);
    paletteRow->addWidget(scroll);
    column->addLayout(paletteRow);
    return page;
}

void AppEditorScreen::addPiece(const QString& type)
{
    const QSize size = appEditorPieceSize(type);
    // Looks for room for the full default size first and settles for a single free cell, so a
    // nearly full grid can still take a piece.
    std::optional<AppSpot> spot = _doc.freeSpot(size.width(), size.height());
    if (!spot)
        spot = _doc.freeSpot(1, 1);
    // A full grid and a reached piece limit get the same message, and the document is left as it
    // was.
    if (!spot || _doc.pieces.size() >= std::size_t(kAppMaxPieces)) {
        showAppToast(appStrings().builderScreenFull());
        return;
    }
    AppPiece piece;
    piece.id = _doc.newPieceId();
    piece.type = type;
    piece.x = spot->x;
    piece.y = spot->y;
    piece.w = std::clamp(size.width(), 1, _doc.cols - spot->x);
    piece.h = std::clamp(size.height(), 1, _doc.rows - spot->y);
    piece.label = type == QLatin1String("button") ? appStrings().builderPieceButton() : QString();
    // Copied because the piece is moved into the document on the next line, while its id is still
    // needed to open the sheet.
    const QString id = piece.id;
    _doc.pieces.push_back(std::move(piece));
    rebuild();
    editPiece(id);
}

void AppEditorScreen::editPiece(const QString& id)
{
    QPointer<AppEditorScreen> self(this);
    // The sheet works on _doc itself and finds the piece by id. An id stays valid when the list of
    // pieces grows or shrinks, where a pointer or index would not.
    auto* sheet = new PieceSheet(window(), _doc, id, [this, id] {
        const auto gone = std::remove_if(_doc.pieces.begin(), _doc.pieces.end(),
                                         [&id](const AppPiece& piece) { return piece.id == id; });
        _doc.pieces.erase(gone, _doc.pieces.end());
        rebuild();
    });
    _sheet = sheet;
    // Changes made in the sheet are already in the document when it closes; the rebuild makes the
    // grid show them.
    connect(sheet, &WindowModal::answered, this, [self] {
        if (self)
            self->rebuild();
    });
}

QCoro::Task<void> AppEditorScreen::save()
{
    QPointer<AppEditorScreen> self(this);
    const QString typed = _name->text().trimmed();
    // A name of nothing but spaces counts as empty. The document then gets the default name while
    // the field stays as typed.
    _doc.name = typed.isEmpty() ? appStrings().builderTplBlank() : typed;
    // A new name is a new document for the trial run.
    if (_trying)
        rebuild();
    auto saving = BuiltApps::save(_doc.copy());
    co_await saving;
    // The editor may have been closed while the save was waiting; from here on its members may be
    // used only if it still exists.
    if (!self)
        co_return;
    showAppToast(appStrings().builderSaved());
    // Taking the callback out before calling it makes it run after the first finished save and not
    // after later ones.
    if (auto done = std::exchange(_onFirstSave, {}))
        done();
}

void AppEditorScreen::snapDrag(const QString& id, QPointF pan, bool resize)
{
    const auto it = std::find_if(_doc.pieces.begin(), _doc.pieces.end(), [&id](const AppPiece& p) { return p.id == id; });
    // The piece may have been deleted, or the screen tab replaced, since the press; such a move is
    // ignored.
    if (it == _doc.pieces.end() || !_pieces)
        return;
    // Right to left the columns count from the right.
    if (layoutDirection() == Qt::RightToLeft)
        pan.setX(-pan.x());
    _dragged = id;
    _ghost = snapAppPiece(*it, _doc.cols, _doc.rows, pan, _pieces->cellSize(), resize);
    refreshDragLook();
}

void AppEditorScreen::landDrag(const QString& id)
{
    const auto it = std::find_if(_doc.pieces.begin(), _doc.pieces.end(), [&id](const AppPiece& p) { return p.id == id; });
    // The ghost has to belong to this very piece. If a rebuild cleared it during the drag, the
    // release changes nothing.
    if (it != _doc.pieces.end() && _ghost && _dragged == id) {
        it->x = _ghost->x;
        it->y = _ghost->y;
        it->w = _ghost->w;
        it->h = _ghost->h;
    }
    // Cleared even when nothing landed, so that the rebuilt grid starts without a ghost or a
    // dimmed piece.
    _dragged.clear();
    _ghost.reset();
    rebuild();
}

void AppEditorScreen::refreshDragLook()
{
    if (auto* area = dynamic_cast<BuilderGridArea*>(_grid))
        area->layer()->setGhost(_ghost);
    if (!_pieces)
        return;
    // Views and placed widgets share their index. Each handle is told its state, not just the
    // dragged one, so an earlier highlight goes away when _dragged changes.
    for (std::size_t i = 0; i < _pieces->views().size(); ++i) {
        if (auto* handle = dynamic_cast<BuilderPieceHandle*>(_pieces->placed(i)))
            handle->setDragged(_pieces->views()[i]->piece().id == _dragged);
    }
}

// --- opening --------------------------------------------------------------------------

void openAppEditor(QWidget* from, AppDoc doc, bool isNew)
{
    // Checked before the editor is made, so that without a shell no page is left without an owner.
    AppShell* shell = shellOf(from);
    if (!shell)
        return;
    auto* editor = new AppEditorScreen(doc);
    openInnerPage(*shell, [] { return appStrings().builderTitle(); }, editor);
    // Once a new app is stored it is one of the user's apps: back leads to
    // their list, not to the templates it was started from.
    if (isNew)
        editor->setOnFirstSave([from = QPointer<QWidget>(from)] {
            if (from)
                if (AppShell* shell = shellOf(from))
                    removeInnerPage(*shell, from);
        });
    // A new app starts with its name ready to be typed over: selected and
    // with the keyboard, once the shell has shown the page.
    if (isNew) {
        QLineEdit* name = editor->nameField();
        name->selectAll();
        // The name field is the timer's context, so nothing happens if the page is closed before
        // the event loop gets to it.
        QTimer::singleShot(0, name, [name] {
            name->setFocus(Qt::OtherFocusReason);
            name->selectAll();
        });
    }
}

}  // namespace kestu
