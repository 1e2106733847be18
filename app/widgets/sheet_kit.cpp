/*
 * Builds bottom and floating sheets that stay clear of the on-screen keyboard, and the overlay
 * behaviour around them. A sheet stacks an optional fixed header over a scrolling body, and its
 * owner feeds it window metrics that set its margins and greatest height. Overlays are tagged with
 * a widget property; the stacking helpers read that tag and the widget tree to decide which one
 * answers Escape. The remaining helpers are mostly event filters parented to the widget they
 * serve, so they go when it goes. They absorb early taps on a menu, give focus back, follow a
 * parent's size and drop text focus after a resume.
 */
#include "app/theme/text_scale.h"
#include "app/widgets/sheet_kit.h"
#include "app/core/color_math.h"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/pressable.h"
#include "app/widgets/pressable.h"

namespace kestu {

namespace {

constexpr int kDockedRadius = 22;
constexpr int kFloatingMargin = 12;
constexpr int kHeaderHeight = 44;
constexpr int kHeaderGap = 10;

// The header's title: one line, centred in the whole row.
class HeaderTitle : public QWidget {
public:
    HeaderTitle(const QString& text, QWidget* parent)
        : QWidget(parent)
        , _text(text)
    {
        // The width hint is ignored because the header places this widget by hand; a long title
        // must not widen anything.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(kHeaderHeight);
        // Mouse events pass through to what lies behind, so the title never takes a click meant
        // for the header.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        followSkin(this);
    }

    void setText(const QString& text)
    {
        _text = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The same font object is used for painting and for measuring the elision. Eliding with
        // the widget's own font would cut the text at the wrong width.
        QFont f = font();
        f.setPixelSize(textPx(16));
        f.setWeight(QFont::DemiBold);
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(f);
        p.setPen(skinOf(this).text);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
                   QFontMetrics(f).elidedText(_text, Qt::ElideRight, width()));
    }

private:
    QString _text;
};

}  // namespace

// --- KeyboardSheet ------------------------------------------------------------------------------

int keyboardSheetMaxHeight(int windowHeight, int inset, int top, bool floating)
{
    // Example: a window 800 high with an inset of 300 and a top of 40 leaves 436 docked and 412
    // floating. With a window height of 400 and the same insets only 36 would remain docked, so
    // the floor of 200 applies.
    const int room = windowHeight - inset - top - 24 - (floating ? 24 : 0);
    return std::max(200, room);
}

KeyboardSheet::KeyboardSheet(QWidget* body, QMargins padding, bool floating, QWidget* header, QWidget* parent)
    : QWidget(parent)
    , _body(body)
    , _header(header)
    , _scroll(new QScrollArea(this))
    , _floating(floating)
{
    // With a Maximum policy the size hint is also the upper limit in a layout, so the sheet hugs
    // its content. That is why each change of content has to end in updateGeometry().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    const int margin = floating ? kFloatingMargin : 0;
    column->setContentsMargins(padding.left() + margin, padding.top() + margin, padding.right() + margin,
                               padding.bottom() + margin);
    column->setSpacing(0);
    // The bottom margin without any keyboard inset. setWindowMetrics() adds the inset to this
    // stored value and not to the current margin, so repeated calls don't pile up: with a base of
    // 28, insets of 300 and then 0 give 328 and then 28.
    _baseBottom = column->contentsMargins().bottom();
    if (_header) {
        _header->setParent(this);
        column->addWidget(_header);
    }
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setAttribute(Qt::WA_TranslucentBackground);
    _scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The scroll area takes ownership of the body here. It also switches on the body's background
    // fill when it was off, so turning the fill off has to come after this call.
    _scroll->setWidget(_body);
    // The card shows through; the scroll area would fill the body otherwise.
    _body->setAutoFillBackground(false);
    // Only the scroll area stretches. When the sheet is held below its content's height, the body
    // scrolls and the header keeps its place and height.
    column->addWidget(_scroll, 1);
    // The scroll area takes in a body that grows or shrinks without asking
    // its own parents again; the sheet's height follows the body's.
    _body->installEventFilter(this);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] { update(); });
}

bool KeyboardSheet::eventFilter(QObject* watched, QEvent* event)
{
    // A LayoutRequest reaches the body when something in its layout changed size. The event is
    // only observed, and the body still handles it.
    if (watched == _body && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

// Call it again whenever the window height, the keyboard inset or the top padding changes.
// Negative insets count as 0. A window height of 0 or less makes maxHeight() fall back to the
// height of the window the sheet is in.
void KeyboardSheet::setWindowMetrics(int windowHeight, int bottomInset, int topPadding)
{
    _windowHeight = windowHeight;
    _inset = std::max(0, bottomInset);
    _top = std::max(0, topPadding);
    // It stands on the keyboard: the inset is room below the card.
    QMargins margins = layout()->contentsMargins();
    margins.setBottom(_baseBottom + _inset);
    layout()->setContentsMargins(margins);
    setMaximumHeight(maxHeight() + _inset);
    updateGeometry();
}

int KeyboardSheet::maxHeight() const
{
    const int windowHeight = _windowHeight > 0 ? _windowHeight : (window() ? window()->height() : 0);
    return keyboardSheetMaxHeight(windowHeight, _inset, _top, _floating);
}

QSize KeyboardSheet::sizeHint() const
{
    const QMargins m = layout()->contentsMargins();
    // Takes the largest of the three sizes in each direction, so a body that has only a minimum
    // size and no useful hint still gets its room.
    const QSize body = _body->sizeHint().expandedTo(_body->minimumSizeHint()).expandedTo(_body->minimumSize());
    int content = m.top() + m.bottom() + body.height();
    if (_header)
        content += _header->sizeHint().height();
    const int width = std::max(body.width() + m.left() + m.right(), 280);
    return {width, std::min(content, maxHeight())};
}

QRectF KeyboardSheet::cardRect() const
{
    const int margin = _floating ? kFloatingMargin : 0;
    // The half pixel centres the 1 px outline on whole pixels. A docked card in a 400 wide sheet
    // runs from 0.5 to 399.5, a floating one from 12.5 to 387.5; without it the hairline would
    // blur over two pixels.
    return QRectF(rect()).adjusted(margin + 0.5, margin + 0.5, -margin - 0.5, -margin - 0.5);
}

void KeyboardSheet::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    QPainterPath shape;
    if (_floating) {
        shape.addRoundedRect(card, skin.radius, skin.radius);
    } else {
        // Rounded on top, square below.
        const double r = kDockedRadius;
        // Traced clockwise from the bottom left. Qt measures angles counter-clockwise from three
        // o'clock, so a sweep of -90 from 180 goes from the left edge to the top, and one from 90
        // goes from the top to the right edge. Each arc's box is 44 wide, twice the radius.
        shape.moveTo(card.left(), card.bottom());
        shape.lineTo(card.left(), card.top() + r);
        shape.arcTo(QRectF(card.left(), card.top(), 2 * r, 2 * r), 180, -90);
        shape.lineTo(card.right() - r, card.top());
        shape.arcTo(QRectF(card.right() - 2 * r, card.top(), 2 * r, 2 * r), 90, -90);
        shape.lineTo(card.right(), card.bottom());
        shape.closeSubpath();
    }
    p.setPen(QPen(skin.hairline, 1));
    p.setBrush(skin.surface);
    p.drawPath(shape);
}

// --- SheetHeader --------------------------------------------------------------------------------

SheetHeader::SheetHeader(const QString& title, const QString& actionLabel, Action action, bool busy, QWidget* parent)
    : SheetHeader([title] { return title; }, [actionLabel] { return actionLabel; }, std::move(action), busy, parent)
{
}

// Title and action label are functions, not strings, so that they can be asked again when the
// language changes. The constructor taking fixed strings wraps them in functions that return the
// same text each time.
SheetHeader::SheetHeader(std::function<QString()> title, std::function<QString()> actionLabel, Action action,
                         bool busy, QWidget* parent)
    : QWidget(parent)
    , _onAction(std::move(action))
    , _busy(busy)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeaderHeight + kHeaderGap);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, kHeaderGap);
    row->setSpacing(8);

    // Both buttons start without a label; their text is set in the language callback below.
    auto* cancel = new LabelButton(QString(), 16, 400, QSize(44, 44), 4, this);
    cancel->setObjectName(QStringLiteral("sheetCancel"));
    _cancel = cancel;
    auto* actionButton = new LabelButton(QString(), 16, 600, QSize(44, 44), 4, this);
    actionButton->setObjectName(QStringLiteral("sheetAction"));
    _action = actionButton;
    _spinner = new Spinner(18, this);
    _spinner->setObjectName(QStringLiteral("sheetBusy"));
    _spinner->setFixedSize(18 + 24, kHeaderHeight);

    row->addWidget(_cancel);
    row->addStretch(1);
    row->addWidget(_action);
    row->addWidget(_spinner);

    // The title is centred in the whole row, over the stretch.
    auto* title_ = new HeaderTitle(QString(), this);
    title_->setObjectName(QStringLiteral("sheetTitle"));
    title_->lower();
    auto place = [this, title_] {
        // The wider side is reserved on both sides, which keeps the title centred when the buttons
        // differ. In a header 400 wide with a 60 wide cancel and a 44 wide action, side is 68 and
        // the title gets 264. When the two sides use up the width, the title shrinks to 0. _busy
        // is read at each call, because the spinner and the action differ in width.
        const int side = std::max(_cancel->width(), _busy ? _spinner->width() : _action->width()) + 8;
        title_->setGeometry(side, 0, std::max(0, width() - 2 * side), kHeaderHeight);
    };
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] { refresh(); });
    _placeTitle = place;
    // The callback places the title again after setting the labels, as a translated label may
    // change a button's width.
    onLanguageChange(this, [cancel, actionButton, title_, title = std::move(title),
                            actionLabel = std::move(actionLabel), place] {
        cancel->setLabel(appStrings().commonCancel());
        actionButton->setLabel(actionLabel());
        title_->setText(title());
        place();
    });
    refresh();
}

bool SheetHeader::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The layout doesn't know the title, so each event that can move or resize the buttons must
    // place it again. The check covers events that arrive before the constructor has stored the
    // function.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) &&
        _placeTitle)
        _placeTitle();
    return handled;
}

void SheetHeader::setBusy(bool busy)
{
    _busy = busy;
    refresh();
}

void SheetHeader::setAction(Action action)
{
    _onAction = std::move(action);
    refresh();
}

void SheetHeader::setOnCancel(Action onCancel)
{
    _onCancel = std::move(onCancel);
    refresh();
}

// Brings colours, tap actions and visibility in line with _busy, _onAction, _onCancel and the
// skin. Each setter stores its value first and then calls this, so a new piece of state that
// affects the look belongs here too.
void SheetHeader::refresh()
{
    const KestuSkin& skin = skinOf(this);
    auto* cancel = static_cast<LabelButton*>(_cancel);
    auto* action = static_cast<LabelButton*>(_action);
    cancel->setColor(skin.subtext);
    // While busy, cancel gets an empty callback, so it neither calls _onCancel nor closes the
    // window. Otherwise the owner's handler wins, and closing the whole window is the fallback
    // when none is set.
    cancel->setOnTap(_busy ? Pressable::Callback() : Pressable::Callback([this] {
        if (_onCancel)
            _onCancel();
        else if (window())
            window()->close();
    }));
    _spinner->setVisible(_busy);
    action->setVisible(!_busy);
    if (_onAction) {
        action->setColor(skin.accentText);
        action->setOnTap([this] {
            if (_onAction)
                _onAction();
        });
    } else {
        // Without an action the label stays visible at half opacity and loses its tap callback, so
        // the row keeps its shape.
        action->setColor(withOpacity(skin.subtext, 0.5));
        action->setOnTap({});
    }
    if (_placeTitle)
        _placeTitle();
}

// --- layers ------------------------------------------------------------------------------------

namespace {

constexpr char kLayerProperty[] = "kestuLayer";

// `widget`'s ancestors from the window down to itself.
QList<const QWidget*> chainOf(const QWidget* widget)
{
    // Stops at the first window, so a dialog's chain starts with the dialog and not with its
    // parent. Two widgets share a first entry only when they are in the same window.
    QList<const QWidget*> chain;
    for (const QWidget* at = widget; at; at = at->isWindow() ? nullptr : at->parentWidget())
        chain.prepend(at);
    return chain;
}

// Whether `a` is stacked above `b` in one window: inside it, or on a branch
// that its parent stacks later (raising moves a child to the end).
bool stackedAbove(const QWidget* a, const QWidget* b)
{
    const QList<const QWidget*> ca = chainOf(a);
    const QList<const QWidget*> cb = chainOf(b);
    // Skips the shared ancestors; i ends at the first level where the chains differ. If a window's
    // children are page, sheet and bar in that order, anything in the sheet is above anything in
    // the page, since 1 > 0. A widget compared with itself gives false, which the sort in
    // shownLayers() relies on.
    qsizetype i = 0;
    while (i < ca.size() && i < cb.size() && ca[i] == cb[i])
        ++i;
    if (i == 0)
        return false;  // other windows
    if (i == cb.size())
        return i < ca.size();  // `a` lies inside `b`
    if (i == ca.size())
        return false;  // `b` lies inside `a`
    const QObjectList& siblings = ca[i - 1]->children();
    return siblings.indexOf(const_cast<QWidget*>(ca[i])) > siblings.indexOf(const_cast<QWidget*>(cb[i]));
}

}  // namespace

// A layer is known by this property and not by its class, so any widget can be one. EscapeCloses
// marks its own overlay; an overlay without that filter has to be marked separately to count in
// the stacking checks.
void markLayer(QWidget* overlay) { overlay->setProperty(kLayerProperty, true); }

bool isLayer(const QWidget* widget) { return widget && widget->property(kLayerProperty).toBool(); }

QList<QWidget*> shownLayers(QWidget* window)
{
    QList<QWidget*> layers;
    if (!window)
        return layers;
    for (QWidget* child : window->findChildren<QWidget*>())
        if (isLayer(child) && child->isVisible())
            layers.append(child);
    // The arguments are swapped on purpose: a comes first when b is above it, so the list runs
    // from the bottom layer to the top one.
    std::stable_sort(layers.begin(), layers.end(), [](const QWidget* a, const QWidget* b) { return stackedAbove(b, a); });
    return layers;
}

// Answers in two stages. A marked layer stacked higher settles it at once; after that, keyboard
// focus can reveal an unmarked widget lying over the overlay. No focus, or focus in another window
// or inside the overlay, leaves the overlay on top.
bool isTopLayer(const QWidget* overlay)
{
    if (!overlay || !overlay->isVisible())
        return false;
    for (const QWidget* layer : shownLayers(overlay->window()))
        if (layer != overlay && stackedAbove(layer, overlay))
            return false;
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != overlay->window() || overlay->isAncestorOf(focus))
        return true;
    // Focus on another of the window's own children, stacked above and over
    // the overlay's middle: something opened over it (a viewer, a reader)
    // holds the keyboard. A bar beside it does not.
    const QList<const QWidget*> mine = chainOf(overlay);
    const QList<const QWidget*> theirs = chainOf(focus);
    // Index 1 is the window's direct child on each branch. A chain shorter than 2 is the window
    // itself, which has no such child to compare.
    if (mine.size() < 2 || theirs.size() < 2 || mine[1] == theirs[1] || !stackedAbove(theirs[1], mine[1]))
        return true;
    const QPoint middle = overlay->mapTo(overlay->window(), overlay->rect().center());
    return !theirs[1]->geometry().contains(middle);
}

void closeWithOwner(QWidget* layer, QObject* owner, std::function<void()> close)
{
    if (!owner)
        return;
    // The layer is the connection's context, so the connection ends with the layer. `destroyed`
    // comes from the base destructor, when the owner's derived parts are already gone, so `close`
    // must not use the owner.
    QObject::connect(owner, &QObject::destroyed, layer, [layer = QPointer<QWidget>(layer), close = std::move(close)] {
        if (layer && close)
            close();
    });
}

// --- EscapeCloses ------------------------------------------------------------------------------

EscapeCloses::EscapeCloses(QWidget* overlay, std::function<void()> close, bool focusOutsideOnly)
    : QObject(overlay)
    , _overlay(overlay)
    , _close(std::move(close))
    , _focusOutsideOnly(focusOutsideOnly)
{
    markLayer(overlay);
    // The application's filters run newest first: a later overlay answers
    // before an earlier one, and both before the window's own Escape.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

EscapeCloses::~EscapeCloses()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool EscapeCloses::eventFilter(QObject* watched, QEvent* event)
{
    // An application filter sees events for every object, windows included, so anything but a key
    // press on a widget is let through before the casts below.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !_overlay || !_overlay->isVisible())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Escape counts only without modifiers; the keypad flag is masked out because it says where
    // the key is and not that another one is held.
    if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    // An open popup or modal dialog keeps its own Escape, and a lower overlay leaves the key to
    // the one above it.
    if (widget->window() != _overlay->window() || QApplication::activePopupWidget() ||
        QApplication::activeModalWidget() || !isTopLayer(_overlay))
        return false;
    if (_focusOutsideOnly && _overlay->isAncestorOf(QApplication::focusWidget()))
        return false;  // delivered to it as usual
    key->accept();
    // The close may delete the overlay, and this filter with it.
    const auto close = _close;
    if (close)
        close();
    return true;
}

// --- MenuTapGuard -------------------------------------------------------------------------------

MenuTapGuard::MenuTapGuard(QWidget* menu)
    : QObject(menu)
    , _menu(menu)
{
    menu->installEventFilter(this);
    if (menu->isVisible())
        arm();
}

MenuTapGuard::~MenuTapGuard() { disarm(); }

// May be called again while armed: the application filter is installed once, and only the timer
// starts over. Show events arm the guard and Hide disarms it, so every opening of the menu gets a
// fresh interval.
void MenuTapGuard::arm()
{
    if (!_absorbing)
        qApp->installEventFilter(this);
    _absorbing = true;
    _timer.start(kGuardMs, [this] {
        if (_menu && _menu->isVisible())
            disarm();
    });
}

void MenuTapGuard::disarm()
{
    _timer.stop();
    if (_absorbing && qApp)
        qApp->removeEventFilter(this);
    _absorbing = false;
}

bool MenuTapGuard::inMenu(QObject* object) const
{
    // Walks up the parents, so the menu's children and widgets parented below them count as
    // inside. An object that is not a widget gives a null cast and counts as outside.
    for (auto* w = qobject_cast<QWidget*>(object); w; w = w->parentWidget()) {
        if (w == _menu)
            return true;
    }
    return false;
}

bool MenuTapGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _menu) {
        if (event->type() == QEvent::Show)
            arm();
        else if (event->type() == QEvent::Hide)
            disarm();
    }
    if (!_absorbing)
        return false;
    switch (event->type()) {
    // While armed, pointer, wheel and touch events aimed at the menu are swallowed, so a release
    // or second click that lands on it just after it appears triggers nothing. Events for other
    // widgets, and keys everywhere, pass.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return inMenu(watched);
    default:
        return false;
    }
}

// --- ClickCursor --------------------------------------------------------------------------------

ClickCursor::ClickCursor(QWidget* child, bool enabled, QWidget* parent)
    : QWidget(parent)
    , _enabled(!enabled)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    setClickEnabled(enabled);
}

void ClickCursor::setClickEnabled(bool enabled)
{
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    if (enabled)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

// --- returnFocusOnHide ---------------------------------------------------------------------------

namespace {

// Remembers the focused widget once, at construction, so returnFocusOnHide() has to be called
// before the overlay takes the focus. An overlay that is shown again still returns to that first
// widget.
class FocusReturn : public QObject {
public:
    explicit FocusReturn(QWidget* overlay)
        : QObject(overlay)
        , _overlay(overlay)
        , _previous(QApplication::focusWidget())
    {
        auto* pressable = qobject_cast<Pressable*>(_previous.data());
        _ring = pressable && pressable->isFocusShown();
        overlay->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The hide event comes before the widget would pass its focus on.
        if (watched == _overlay && event->type() == QEvent::Hide) {
            QWidget* focus = QApplication::focusWidget();
            // Acts only when the focus is in the overlay being hidden; if the user has moved on to
            // another widget, it stays there. The remembered widget must still exist, be visible,
            // share the window and lie outside the overlay. Otherwise the focus is cleared.
            if (focus && (focus == _overlay || _overlay->isAncestorOf(focus))) {
                if (_previous && _previous->isVisible() && _previous->window() == _overlay->window()
                    && _previous != _overlay && !_overlay->isAncestorOf(_previous))
                {
                    if (_ring)
                        Pressable::nextFocusFromKeyboard();
                    _previous->setFocus(_ring ? Qt::TabFocusReason : Qt::OtherFocusReason);
                }
                else
                    focus->clearFocus();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* _overlay;
    QPointer<QWidget> _previous;
    bool _ring = false;
};

}  // namespace

void returnFocusOnHide(QWidget* overlay) { new FocusReturn(overlay); }

// --- coverParent --------------------------------------------------------------------------------

namespace {

// Lives as the overlay's child, so it stops watching when the overlay goes.
class ParentCover : public QObject {
public:
    explicit ParentCover(QWidget* overlay)
        : QObject(overlay)
        , _overlay(overlay)
    {
        // Watches the parent the overlay has now; without one it does nothing. The overlay isn't
        // sized here, so it keeps its geometry until the parent's next resize.
        if (QWidget* parent = overlay->parentWidget())
            parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QWidget* parent = _overlay->parentWidget();
        if (event->type() == QEvent::Resize && watched == parent && _overlay->geometry() != parent->rect())
            _overlay->setGeometry(parent->rect());
        return false;
    }

private:
    QWidget* _overlay;
};

}  // namespace

void coverParent(QWidget* overlay) { new ParentCover(overlay); }

// --- KeyboardFocus ------------------------------------------------------------------------------

namespace {

bool isEditableText(const QWidget* widget)
{
    // Starts at the widget and climbs, since the focus may be on a child of a text field. The
    // nearest text widget decides, so a read-only one gives false whatever lies around it.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (const auto* line = qobject_cast<const QLineEdit*>(w))
            return !line->isReadOnly();
        if (const auto* text = qobject_cast<const QTextEdit*>(w))
            return !text->isReadOnly();
        if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
            return !plain->isReadOnly();
    }
    return false;
}

}  // namespace

void KeyboardFocus::metricsChanged(double bottomInset, bool resumed)
{
    // Compares with the inset of the previous call, so the new one is stored before any return.
    // Focus is cleared only when an open keyboard is gone on a resume: 300 then 0 with `resumed`
    // clears it, while 300 then 250, or 300 then 0 without `resumed`, leaves it.
    const bool wasOpen = _inset > 0;
    _inset = bottomInset;
    if (!wasOpen || bottomInset > 0 || !resumed)
        return;
    if (QWidget* focus = QApplication::focusWidget(); focus && isEditableText(focus))
        focus->clearFocus();
}

KeyboardFocus& keyboardFocus()
{
    // Created on first use and shared by all callers, which lets the last inset carry over from
    // one call to the next.
    static KeyboardFocus instance;
    return instance;
}

}  // namespace kestu
