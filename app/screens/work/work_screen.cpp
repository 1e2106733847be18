/*
 * Runs the workspace screen: a strip of tabs, a stack with one place per tab, and the welcome or
 * door panels around them. User input from the strip, wheel, swipes and bodies ends in select,
 * which records the tab and calls placeBodies; that routine brings stack, strip and tune button in
 * line with the state. A loaded space or a pushed tab list passes through applyTabs, which may
 * drop bodies and move the selection. Bodies are made on a tab's first opening by makers
 * registered beforehand, except the rooms list, which makeRooms builds. Saving the tab choice
 * disables the tune button until the reply.
 */
#include "app/screens/work/work_screen.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QtCore/QDateTime>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/space.h"
#include "app/screens/shell/swipe_back.h"
#include "app/screens/shell_state.h"
#include "app/screens/work/work_docs.h"
#include "app/screens/work/work_storage.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

// The menu icons of the tabs.
constexpr Icon kWorkIconForum{0xe0bf};
constexpr Icon kWorkIconChecklist{0xe6b1};
constexpr Icon kWorkIconCalendar{0xe935};
constexpr Icon kWorkIconDocument{0xe873};
constexpr Icon kWorkIconFolder{0xe2c7};
constexpr Icon kWorkIconExpand{0xe5cf};

constexpr std::array<WorkTab, 6> kAllWorkTabs{WorkTab::rooms, WorkTab::tasks,  WorkTab::calendar,
                                              WorkTab::docs,  WorkTab::canvas, WorkTab::storage};

// A share of the body's width: in a body 400 wide, a drag of 88 pixels is enough.
constexpr double kSwipeShare = 0.22;
constexpr double kSwipeSpeed = 500;  // logical pixels per second
constexpr std::uint64_t kSwipeSpeedWindowMs = 100;  // the part of a swipe its end speed is read from
// Below this width the strip is a menu button, however few tabs there are.
constexpr int kRowFrom = 600;

std::map<WorkTab, WorkTabMaker>& workTabMakers()
{
    // One map for all screens, built on first use, so registering does not depend on the order in
    // which statics are initialised.
    static std::map<WorkTab, WorkTabMaker> makers;
    return makers;
}

int canonicalIndex(WorkTab tab)
{
    // A tab outside the list would give 6, one past the end of the arrays indexed with this.
    return int(std::find(kAllWorkTabs.begin(), kAllWorkTabs.end(), tab) - kAllWorkTabs.begin());
}

Icon workTabIcon(WorkTab tab)
{
    switch (tab) {
    case WorkTab::rooms:
        return kWorkIconForum;
    case WorkTab::tasks:
        return kWorkIconChecklist;
    case WorkTab::calendar:
        return kWorkIconCalendar;
    case WorkTab::docs:
        return kWorkIconDocument;
    case WorkTab::canvas:
        return Icons::dashboard;
    case WorkTab::storage:
        return kWorkIconFolder;
    }
    return kWorkIconDocument;
}

// The tab dialog: ticks and order of the tabs; the last tick cannot go.
class WorkTabsDialog : public WindowModal {
public:
    // Closing without a choice is meant to read like Cancel, so the base gets the same 0; 1 stands
    // for Save, and configureTabs acts on nothing else.
    WorkTabsDialog(QWidget* window, const std::vector<WorkTab>& order, const std::set<WorkTab>& ticked)
        : WindowModal(window, {false, 408, 16}, 0)
    {
        setObjectName(QStringLiteral("workTabsDialog"));
        QWidget* box = card();
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(24, 20, 24, 14);
        column->setSpacing(8);
        QLabel* heading = modalHeading(appStrings().workspaceTabs(), box);
        onLanguageChange(heading, [heading] { heading->setText(appStrings().workspaceTabs()); });
        column->addWidget(heading);
        _list = new QListWidget(box);
        _list->setObjectName(QStringLiteral("workTabsList"));
        _list->setFixedWidth(360);
        _list->setDragDropMode(QAbstractItemView::InternalMove);
        _list->setDefaultDropAction(Qt::MoveAction);
        _list->setFrameShape(QFrame::NoFrame);
        _list->setSelectionMode(QAbstractItemView::SingleSelection);
        followSkinStyle(_list, [](const KestuSkin& skin) {
            return QStringLiteral("QListWidget { background: transparent; color: %1; } QListWidget::item { height: "
                                  "44px; }")
                .arg(skin.text.name());
        });
        for (WorkTab tab : order) {
            auto* item = new QListWidgetItem(workTabLabel(tab), _list);
            // The item carries the tab's fixed index, not its label, so a tab can be told after
            // dragging and after a change of language.
            item->setData(Qt::UserRole, canonicalIndex(tab));
            item->setIcon(QIcon());
            // Dropping onto an item is left out of the flags, so a dragged tab lands between two
            // others and does not overwrite one.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
                           Qt::ItemIsUserCheckable);
            item->setCheckState(ticked.contains(tab) ? Qt::Checked : Qt::Unchecked);
        }
        // The 44 matches the item height in the style above; six tabs give 268.
        _list->setFixedHeight(44 * int(order.size()) + 4);
        QObject::connect(_list, &QListWidget::itemChanged, _list, [this] { lockLastTick(); });
        // The connection reports later changes only, so a list that starts with a single tick has
        // to be locked once by hand.
        lockLastTick();
        column->addWidget(_list);
        onLanguageChange(_list, [this] {
            for (int i = 0; i < _list->count(); ++i)
                _list->item(i)->setText(workTabLabel(kAllWorkTabs[std::size_t(_list->item(i)->data(Qt::UserRole).toInt())]));
        });

        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new LabelButton(appStrings().commonCancel(), 15, 600, QSize(64, 36), 12, box);
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setOnTap([this] { answer(0); });
        auto* save = new LabelButton(appStrings().commonSave(), 15, 700, QSize(64, 36), 12, box);
        save->setObjectName(QStringLiteral("save"));
        save->setOnTap([this] { answer(1); });
        onSkinChange(box, [cancel, save, box] {
            cancel->setColor(skinOf(box).subtext);
            save->setColor(skinOf(box).accent);
        });
        onLanguageChange(box, [cancel, save] {
            cancel->setLabel(appStrings().commonCancel());
            save->setLabel(appStrings().commonSave());
        });
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        column->addLayout(buttons);
        open();
    }

    QListWidget* list() const { return _list; }

    // The order as it stands now, and the ticked tabs.
    std::vector<WorkTab> order() const
    {
        std::vector<WorkTab> out;
        for (int i = 0; i < _list->count(); ++i)
            out.push_back(kAllWorkTabs[std::size_t(_list->item(i)->data(Qt::UserRole).toInt())]);
        return out;
    }
    std::set<WorkTab> ticked() const
    {
        // Read from the live list, so it reflects the ticks at the moment of the call; order()
        // reads the dragged order in the same way.
        std::set<WorkTab> out;
        for (int i = 0; i < _list->count(); ++i)
            if (_list->item(i)->checkState() == Qt::Checked)
                out.insert(kAllWorkTabs[std::size_t(_list->item(i)->data(Qt::UserRole).toInt())]);
        return out;
    }

private:
    // Keeps at least one tab ticked by making the only ticked item uncheckable. With A and B
    // ticked, clearing A locks B; ticking A again unlocks it.
    void lockLastTick()
    {
        // Changing flags emits itemChanged, which is connected to this very method; without the
        // blocker it would call itself again.
        const QSignalBlocker quiet(_list);
        const bool alone = ticked().size() == 1;
        for (int i = 0; i < _list->count(); ++i) {
            QListWidgetItem* item = _list->item(i);
            // Every item first gets the flag back, which undoes an earlier lock.
            Qt::ItemFlags flags = item->flags() | Qt::ItemIsUserCheckable;
            if (alone && item->checkState() == Qt::Checked)
                flags &= ~Qt::ItemIsUserCheckable;
            item->setFlags(flags);
        }
    }

    QListWidget* _list = nullptr;
};

}  // namespace

// --- Rules ---------------------------------------------------------------------

void setWorkTabBody(WorkTab tab, WorkTabMaker make) { workTabMakers()[tab] = std::move(make); }

void installWorkTabs()
{
    for (const bool boards : {false, true})
        setWorkTabBody(boards ? WorkTab::canvas : WorkTab::docs,
                       [boards](const WorkTabInputs& inputs, const WorkTabRoads& roads, QWidget* parent) -> WorkTabBody* {
                           return new WorkDocs(inputs, boards, roads, parent);
                       });
    setWorkTabBody(WorkTab::storage,
                   [](const WorkTabInputs& inputs, const WorkTabRoads&, QWidget* parent) -> WorkTabBody* {
                       return new WorkStorage(inputs, parent);
                   });
}

const std::array<WorkTab, 6>& allWorkTabs() { return kAllWorkTabs; }

QString workTabLabel(WorkTab tab)
{
    const AppLocalizations& strings = appStrings();
    switch (tab) {
    case WorkTab::rooms:
        return strings.workRooms();
    case WorkTab::tasks:
        return strings.workspaceTasksTab();
    case WorkTab::calendar:
        return strings.workCalendar();
    case WorkTab::docs:
        return strings.workDocs();
    case WorkTab::canvas:
        return strings.workspaceCanvasTab();
    case WorkTab::storage:
        return strings.workspaceStorageTab();
    }
    return {};
}

bool workTabsFitRow(int width, double textPixels, int tabCount)
{
    // Each tab needs 100 pixels at a text size of 14, growing with the text. Six tabs need 600 at
    // 14 and 900 at 21; three tabs at 14 need 300, but the general minimum of 600 still holds.
    return width >= kRowFrom && width >= textPixels * 100.0 / 14.0 * tabCount;
}

// Pixels per second at the end of a swipe, negative towards the left. With places 0, 20, 90 and
// 120 at 0, 50, 120 and 150 ms and a window of 100, the start is the place at 50 ms, so 100 pixels
// in 100 ms give 1000.
double workSwipeVelocity(const std::vector<std::pair<std::uint64_t, double>>& trail, std::uint64_t windowMs)
{
    if (trail.size() < 2)
        return 0;
    const auto& [endMs, endX] = trail.back();
    // From the oldest place within the window; with none there, from the
    // place before the last, so a pointer that rested before letting go has
    // no speed left.
    std::size_t from = trail.size() - 1;
    // Written as a sum because the times are unsigned, and a subtraction near zero would wrap
    // round.
    while (from > 0 && trail[from - 1].first + windowMs >= endMs)
        --from;
    if (from == trail.size() - 1)
        --from;
    const auto& [startMs, startX] = trail[from];
    // Two events may carry the same time; this avoids dividing by zero.
    if (endMs <= startMs)
        return 0;
    return (endX - startX) * 1000.0 / double(endMs - startMs);
}

WorkSwipe workSwipeOutcome(double dx, double velocity, double width, bool onFirstTab)
{
    // Distance or speed is enough by itself. At width 400, a slow drag of 90 counts, and so does
    // one of 30 at 600 pixels per second; 30 at 200 does nothing.
    if (std::abs(dx) < kSwipeShare * width && std::abs(velocity) < kSwipeSpeed)
        return WorkSwipe::none;
    if (dx > 0)
        return onFirstTab ? WorkSwipe::leave : WorkSwipe::previous;
    return WorkSwipe::next;
}

std::vector<WorkTab> workTabsChosen(const std::vector<WorkTab>& order, const std::set<WorkTab>& ticked)
{
    // Follows the given order, not the order of the set, so what the user dragged is what gets
    // saved.
    std::vector<WorkTab> out;
    for (WorkTab tab : order)
        if (ticked.contains(tab))
            out.push_back(tab);
    return out;
}

// --- The strip ---------------------------------------------------------------------

WorkTabStrip::WorkTabStrip(std::function<void(WorkTab)> onSelect, std::function<void(int)> onStep, QWidget* parent)
    : QWidget(parent)
    , _onSelect(std::move(onSelect))
    , _onStep(std::move(onStep))
{
    setObjectName(QStringLiteral("workTabStrip"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(appStrings().workspaceTabs());
    followSkin(this);
    onLanguageChange(this, [this] {
        // The hint names what the menu button is for; a row shows its labels and needs none.
        setToolTip(isRow() ? QString() : appStrings().workspaceTabs());
        update();
    });
}

void WorkTabStrip::setTabs(const std::vector<WorkTab>& tabs, WorkTab selected)
{
    _tabs = tabs;
    _selected = selected;
    // Comes after _tabs is replaced, because the number of tabs helps to decide between row and
    // button.
    setToolTip(isRow() ? QString() : appStrings().workspaceTabs());
    update();
}

double WorkTabStrip::textPixels() const { return 14.0 * textScale(); }

// Worked out afresh from the present width, so painting, clicks and hints cannot disagree about
// the form.
bool WorkTabStrip::isRow() const { return workTabsFitRow(width(), textPixels(), int(_tabs.size())); }

// The box of a tab within the row; empty in the button form or for a tab that is not shown, so it
// contains no point there.
QRect WorkTabStrip::tabRect(WorkTab tab) const
{
    if (!isRow() || _tabs.empty())
        return {};
    const auto at = std::find(_tabs.begin(), _tabs.end(), tab);
    if (at == _tabs.end())
        return {};
    const double each = double(width()) / double(_tabs.size());
    const int index = int(at - _tabs.begin());
    // Both edges are rounded from the same products, so neighbours meet without gaps: six tabs in
    // 1000 pixels have edges at 0, 167, 333, 500, 667, 833 and 1000.
    const int left = int(std::round(each * index));
    const int right = int(std::round(each * (index + 1)));
    QRect box(left, 0, right - left, height());
    if (layoutDirection() == Qt::RightToLeft)
        box.moveLeft(width() - box.right() - 1);
    return box;
}

QSize WorkTabStrip::sizeHint() const { return {400, 56}; }
QSize WorkTabStrip::minimumSizeHint() const { return {120, 56}; }

void WorkTabStrip::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setPixelSize(int(std::round(textPixels())));
    if (isRow()) {
        for (WorkTab tab : _tabs) {
            const QRect box = tabRect(tab);
            const bool shown = tab == _selected;
            font.setWeight(shown ? QFont::Bold : QFont::Medium);
            painter.setFont(font);
            painter.setPen(shown ? skin.text : skin.subtext);
            const QRect label = box.adjusted(6, 0, -6, -6);
            painter.drawText(label, Qt::AlignCenter,
                             QFontMetrics(font).elidedText(workTabLabel(tab), Qt::ElideRight, label.width()));
            if (shown) {
                // The mark under the selected tab, 28 wide and centred on its box.
                const QRectF bar(box.center().x() - 14 + 0.5, box.bottom() - 6, 28, 3);
                painter.setPen(Qt::NoPen);
                painter.setBrush(skin.accentSweep().brush(bar));
                painter.drawRoundedRect(bar, 2, 2);
            }
        }
        return;
    }
    // The section menu's button.
    const QRectF button = QRectF(rect()).adjusted(12.5, 4.5, -12.5, -4.5);
    // The half pixels in the button's box put the one pixel outline onto whole pixels, which keeps
    // it sharp.
    painter.setPen(QPen(skin.hairline, 1));
    painter.setBrush(_pressed ? skin.inset : skin.surface);
    painter.drawRoundedRect(button, 14, 14);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF iconBox(rtl ? button.right() - 44 : button.left() + 8, button.top(), 36, button.height());
    paintIcon(painter, workTabIcon(_selected), iconBox, 20, skin.accent);
    const QRectF expandBox(rtl ? button.left() + 8 : button.right() - 44, button.top(), 36, button.height());
    paintIcon(painter, kWorkIconExpand, expandBox, 20, skin.subtext);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(skin.text);
    // The 48 on both sides keeps the label clear of the two icon boxes, whichever way the layout
    // runs.
    const QRectF label = button.adjusted(48, 0, -48, 0);
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeading,
                     QFontMetrics(font).elidedText(workTabLabel(_selected), Qt::ElideRight, int(label.width())));
}

void WorkTabStrip::mousePressEvent(QMouseEvent* event)
{
    // Other buttons go to the base class; a left press stays here, so the release comes back to
    // this strip.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    _pressed = true;
    update();
}

void WorkTabStrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_pressed)
        return QWidget::mouseReleaseEvent(event);
    _pressed = false;
    update();
    // Letting go outside the strip cancels the click, after the pressed look has been taken back.
    if (!rect().contains(event->position().toPoint()))
        return;
    if (!isRow())
        return openMenu();
    for (WorkTab tab : _tabs)
        if (tabRect(tab).contains(event->position().toPoint()))
            return _onSelect(tab);
}

void WorkTabStrip::openMenu()
{
    if (!window())
        return;
    // Under the button's leading edge: the menu opens towards the middle.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QPointF at = mapTo(window(), QPointF(rtl ? width() - 12 : 12, height()));
    // Copies, because the strip may get other tabs, or be destroyed, while the menu is open.
    const std::vector<WorkTab> tabs = _tabs;
    const WorkTab selected = _selected;
    const QPointer<WorkTabStrip> self(this);
    openPointerMenu(this, at + QPointF(0, 4), [tabs, selected, self](PointerMenu& menu) {
        std::vector<QWidget*> entries;
        for (WorkTab tab : tabs) {
            // Texts and accent are those of the moment: the menu follows a switch while open.
            PointerMenuEntry::Look look{workTabIcon(tab), workTabLabel(tab), {}, {}};
            if (tab == selected) {
                look.skinColor = &KestuSkin::accent;
                look.subtitle = QString(QChar(0x2713));
            }
            auto* entry = new PointerMenuEntry(menu, look, [self, tab] {
                // Only a tab that is still shown.
                if (self && std::find(self->_tabs.begin(), self->_tabs.end(), tab) != self->_tabs.end())
                    self->_onSelect(tab);
            });
            entry->setTitleOf([tab] { return workTabLabel(tab); });
            entry->setObjectName(QStringLiteral("workTab-") + QString::fromLatin1(workTabWord(tab).data(),
                                                                                 qsizetype(workTabWord(tab).size())));
            entries.push_back(entry);
        }
        return entries;
    });
}

void WorkTabStrip::wheelEvent(QWheelEvent* event)
{
    // Wheels report an angle; the pixel distance is used when there is none.
    const QPoint delta = event->angleDelta().isNull() ? event->pixelDelta() : event->angleDelta();
    // The vertical axis only when strictly larger.
    const int along = std::abs(delta.y()) > std::abs(delta.x()) ? delta.y() : delta.x();
    // Accepted before the zero check, so that even an event without movement does not scroll
    // something behind the strip.
    event->accept();
    if (along == 0)
        return;
    // Scrolling down or towards the end moves to the next tab.
    _onStep(along < 0 ? +1 : -1);
}

// --- The screen ------------------------------------------------------------------

WorkScreen::WorkScreen(WorkScreenInputs inputs, QWidget* parent)
    : SpaceHome(parent)
    , _in(std::move(inputs))
    , _tabs(kAllWorkTabs.begin(), kAllWorkTabs.end())
{
    setObjectName(QStringLiteral("workScreen"));
    // An index out of range is pulled to the nearest tab, so 9 opens the last one. A requested
    // document overrides it with the boards tab.
    _selected = kAllWorkTabs[std::size_t(std::clamp(_in.initialTab, 0, 5))];
    if (_in.openDocId)
        _selected = WorkTab::canvas;
    // Holds the tabs opened so far; placeBodies makes bodies for these and no others, so an
    // unvisited tab costs nothing.
    _opened.insert(_selected);

    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _workspace = new QWidget(this);
    _workColumn = new QVBoxLayout(_workspace);
    _workColumn->setContentsMargins(0, 0, 0, 0);
    _workColumn->setSpacing(0);
    if (_in.parts.clearance)
        _workColumn->addWidget(_in.parts.clearance(_workspace));
    auto* stripRow = new QHBoxLayout;
    stripRow->setContentsMargins(0, 0, 4, 0);
    _strip = new WorkTabStrip([this](WorkTab tab) { select(tab); }, [this](int delta) { step(delta); }, _workspace);
    stripRow->addWidget(_strip, 1);
    auto* tune = new IconButton(Icons::tune, 40, _workspace);
    tune->setObjectName(QStringLiteral("workTabsTune"));
    tune->setOnTap([this] { configureTabs(); });
    onLanguageChange(tune, [tune] { tune->setToolTip(appStrings().workspaceTabs()); });
    _tune = tune;
    stripRow->addWidget(_tune, 0, Qt::AlignVCenter);
    _workColumn->addLayout(stripRow);
    auto* divider = new QWidget(_workspace);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    onSkinChange(divider, [divider] {
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, skinOf(divider).hairline);
        divider->setPalette(palette);
    });
    _workColumn->addWidget(divider);
    _bodyArea = new QWidget(_workspace);
    _stack = new QStackedLayout(_bodyArea);
    _stack->setContentsMargins(0, 0, 0, 0);
    // A blank widget holds each tab's place, so that the stack position equals the fixed index
    // from the start, before any body exists.
    for (std::size_t i = 0; i < kAllWorkTabs.size(); ++i) {
        _standIns[i] = new QWidget(_bodyArea);
        _standIns[i]->setObjectName(QStringLiteral("workTabStandIn"));
        _stack->addWidget(_standIns[i]);
    }
    _workColumn->addWidget(_bodyArea, 1);
    _column->addWidget(_workspace, 1);

    // The update is not tied to one chat, so those for other chats are dropped here.
    _tabUpdates = session().api().workspaceTabUpdates.listen([this](const WorkspaceTabs& tabs) {
        if (tabs.chat_id() == _in.chat.id())
            applyTabs(tabs.tabs());
    });
    // Comes last because makeRooms goes on to placeBodies, which uses the stack, the strip and the
    // tune button made above.
    makeRooms();
    render();
}

WorkScreen::~WorkScreen() = default;

void WorkScreen::takeSpace(const OpenChat& space)
{
    _in.chat = space.chat();
    _in.myRole = space.myRole();
    _in.members = space.members();
    // setOpenDocId ends in placeBodies on both of its ways, so the new role and members reach the
    // bodies here too.
    if (_in.pendingDocId)
        return setOpenDocId(_in.pendingDocId());
    placeBodies();
}

void WorkScreen::setOpenDocId(std::optional<std::uint64_t> docId)
{
    // Only a document other than the present one switches to the boards. Repeating the same id, as
    // a refresh may do, leaves the user on the current tab, and no id just clears the request.
    const bool fresh = docId && docId != _in.openDocId;
    // Stored before select, because the inputs for the boards body are read from here.
    _in.openDocId = docId;
    if (fresh)
        select(WorkTab::canvas);
    else
        placeBodies();
}

// Until the space has loaded, the role the screen was opened with stands in; afterwards the loaded
// one counts.
QString WorkScreen::role() const { return _space ? QString::fromStdString(_space->my_role()) : _in.myRole; }

google::protobuf::RepeatedPtrField<std::string> WorkScreen::powers() const
{
    return _space ? _space->my_powers() : google::protobuf::RepeatedPtrField<std::string>();
}

bool WorkScreen::mayConfigureTabs() const
{
    // Nobody may configure before the space has loaded, even if the opening role would allow it.
    if (!_space)
        return false;
    const QString mine = role();
    return mine == QLatin1String("author") || mine == QLatin1String("redactor") ||
           hasPower(_space->my_powers(), Power::manageSpace);
}

QWidget* WorkScreen::bodyOf(WorkTab tab) const { return _bodies[std::size_t(canonicalIndex(tab))]; }

void WorkScreen::select(WorkTab tab)
{
    // The tab need not be among the shown ones: a requested document opens the boards even where
    // that tab is hidden.
    _selected = tab;
    _opened.insert(tab);
    placeBodies();
}

void WorkScreen::step(int delta)
{
    const auto at = std::find(_tabs.begin(), _tabs.end(), _selected);
    // A selected tab that is not shown counts as position -1, so a step forward leads to the first
    // tab and a step back does nothing. There is no wrapping at either end.
    const int position = (at == _tabs.end() ? -1 : int(at - _tabs.begin())) + delta;
    if (position >= 0 && position < int(_tabs.size()))
        select(_tabs[std::size_t(position)]);
}

void WorkScreen::endSwipe(double dx, double velocity)
{
    // First in the user's order, not in the fixed one; there a swipe back leaves the screen.
    const bool first = !_tabs.empty() && _tabs.front() == _selected;
    switch (workSwipeOutcome(dx, velocity, _bodyArea->width(), first)) {
    case WorkSwipe::none:
        return;
    case WorkSwipe::leave:
        if (_in.onBack)
            _in.onBack();
        return;
    case WorkSwipe::previous:
        return step(-1);
    case WorkSwipe::next:
        return step(+1);
    }
}

void WorkScreen::mousePressEvent(QMouseEvent* event)
{
    // The body's geometry is given in its parent's coordinates, so the point is mapped there
    // first. Presses on the strip or the door start no swipe.
    if (event->button() != Qt::LeftButton || swipeNavigationOff().value() ||
        !_bodyArea->geometry().contains(_bodyArea->parentWidget()->mapFrom(this, event->position().toPoint())))
        return SpaceHome::mousePressEvent(event);
    _swipeFrom = event->position();
    _swipeDx = 0;
    _swipeLastX = event->position().x();
    // The press is the first sample, so even a swipe with a single move has two places to measure
    // between.
    _swipeTrail.assign(1, {event->timestamp(), _swipeLastX});
    event->accept();
}

void WorkScreen::mouseMoveEvent(QMouseEvent* event)
{
    if (!_swipeFrom)
        return SpaceHome::mouseMoveEvent(event);
    const double x = event->position().x();
    _swipeDx += x - _swipeLastX;
    _swipeLastX = x;
    _swipeTrail.emplace_back(event->timestamp(), x);
    // Only the recent trail decides the speed.
    const std::uint64_t now = event->timestamp();
    // A second is kept, well more than the 100 ms the speed is read from. The sum avoids wrapping
    // of the unsigned times.
    std::erase_if(_swipeTrail, [&](const auto& sample) { return sample.first + 1000 < now; });
}

void WorkScreen::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_swipeFrom)
        return SpaceHome::mouseReleaseEvent(event);
    // The release is one more place of the pointer; where it did not move,
    // the speed is what the moves before it had.
    if (event->position().x() != _swipeLastX)
        mouseMoveEvent(event);
    else
        _swipeTrail.emplace_back(event->timestamp(), _swipeLastX);
    // Both results are taken and the state cleared before endSwipe, which may call out of this
    // screen through onBack.
    const double dx = _swipeDx;
    const double velocity = workSwipeVelocity(_swipeTrail, kSwipeSpeedWindowMs);
    _swipeFrom.reset();
    _swipeDx = 0;
    _swipeTrail.clear();
    endSwipe(dx, velocity);
}

void WorkScreen::applyTabs(const google::protobuf::RepeatedPtrField<std::string>& names)
{
    _tabs = shownWorkTabs(names);
    // The first shown tab replaces a selection that was hidden, unless a document is requested.
    // front() relies on shownWorkTabs giving at least one tab.
    if (std::find(_tabs.begin(), _tabs.end(), _selected) == _tabs.end() && !_in.openDocId)
        _selected = _tabs.front();
    // Hidden tabs lose their bodies; the boards tab stays for a requested presentation.
    std::set<WorkTab> kept;
    for (WorkTab tab : _opened)
        if (std::find(_tabs.begin(), _tabs.end(), tab) != _tabs.end() || (tab == WorkTab::canvas && _in.openDocId))
            kept.insert(tab);
    // The selected tab may be new to the set, when the old one was hidden just above, and it needs
    // a body.
    kept.insert(_selected);
    _opened = std::move(kept);
    placeBodies();
}

void WorkScreen::loaded(const SpaceResponse& space)
{
    // Stored first: role, powers and the right to configure tabs, which applyTabs passes on
    // through placeBodies, are read from it.
    _space = space;
    applyTabs(space.config().work_tabs());
    render();
}

// Builds the rooms list, or builds it again after the welcome or door panel reports back. The list
// hands the loaded space to loaded(), so a new list is also what refreshes the rest of the screen.
void WorkScreen::makeRooms()
{
    const std::size_t at = std::size_t(canonicalIndex(WorkTab::rooms));
    QWidget* old = _bodies[at];
    if (!_in.parts.rooms)
        return;
    const QPointer<WorkScreen> self(this);
    QWidget* rooms = _in.parts.rooms(_in.chat.id(), role(),
                                     [self](const SpaceResponse& space) {
                                         if (self)
                                             self->loaded(space);
                                     },
                                     _bodyArea);
    rooms->setObjectName(QStringLiteral("workRooms-") + QString::number(_roomsKey));
    // The new widget goes in before the old one comes out, so the later tabs end up at their own
    // positions again.
    _stack->insertWidget(int(at), rooms);
    _stack->removeWidget(old ? old : _standIns[at]);
    _bodies[at] = rooms;
    delete old;
    placeBodies();
}

WorkTabInputs WorkScreen::inputsFor(WorkTab tab) const
{
    WorkTabInputs inputs;
    inputs.chatId = _in.chat.id();
    inputs.role = role();
    inputs.powers = powers();
    inputs.members = _in.members;
    // Bodies out of sight get their inputs too, with this set to false, which tells them that they
    // are hidden.
    inputs.shown = tab == _selected;
    if (tab == WorkTab::canvas)
        inputs.openDocId = _in.openDocId;
    return inputs;
}

void WorkScreen::placeBodies()
{
    for (std::size_t i = 0; i < kAllWorkTabs.size(); ++i) {
        const WorkTab tab = kAllWorkTabs[i];
        // makeRooms looks after this body; here it is neither made nor dropped.
        if (tab == WorkTab::rooms)
            continue;
        QWidget* body = _bodies[i];
        const bool wanted = _opened.contains(tab);
        if (body && !wanted) {
            _stack->insertWidget(int(i), _standIns[i]);
            _stack->removeWidget(body);
            _bodies[i] = nullptr;
            // Deleted later, not at once, because a body can reach this method through its own
            // step call and must survive until that call returns.
            body->deleteLater();
            continue;
        }
        if (!wanted)
            continue;
        if (body) {
            if (auto* typed = qobject_cast<WorkTabBody*>(body))
                typed->takeInputs(inputsFor(tab));
            continue;
        }
        const auto maker = workTabMakers().find(tab);
        if (maker == workTabMakers().end() || !maker->second)
            continue;
        WorkTabRoads roads;
        const QPointer<WorkScreen> self(this);
        // The body keeps these callbacks, so they check that the screen still exists.
        roads.step = [self](int delta) {
            if (self)
                self->step(delta);
        };
        roads.onDocOpened = [self] {
            if (self && self->_in.onDocOpened)
                self->_in.onDocOpened();
        };
        if (WorkTabBody* made = maker->second(inputsFor(tab), roads, _bodyArea)) {
            _stack->insertWidget(int(i), made);
            _stack->removeWidget(_standIns[i]);
            _bodies[i] = made;
        }
    }
    const std::size_t shown = std::size_t(canonicalIndex(_selected));
    // Set after all the exchanges, since inserting and removing widgets can shift what the stack
    // shows.
    _stack->setCurrentWidget(_bodies[shown] ? _bodies[shown].data() : _standIns[shown]);
    _strip->setTabs(_tabs, _selected);
    _tune->setVisible(mayConfigureTabs());
    _tune->setEnabled(!_busy);
}

void WorkScreen::render()
{
    // An empty role in a loaded space means that the user is not a member. Before loading this is
    // false, so the workspace shows at first.
    const bool outsider = _space && _space->my_role().empty();
    if (outsider) {
        // The rooms list stays built out of sight: it keeps loading the space.
        _workspace->hide();
        delete _door.data();
        std::string view = _space->SerializeAsString();
        // The serialized space is compared so that loading the same data again leaves the welcome
        // panel, and whatever the user is doing in it, alone.
        if ((!_welcome || view != _welcomeView) && _in.parts.welcome) {
            _welcomeView = std::move(view);
            delete _welcome.data();
            _welcome = _in.parts.welcome(
                *_space,
                [this] {
                    // The raised key gives the next rooms list another object name, which tells it
                    // from the one it replaces.
                    ++_roomsKey;
                    makeRooms();
                },
                this);
            _column->addWidget(_welcome, 1);
            _welcome->show();
        }
        return;
    }
    // Deleting is fine when there was no panel, as delete accepts null.
    delete _welcome.data();
    _workspace->show();
    if (!_space || !_in.parts.door)
        return;
    if (_door) {
        // An existing door is updated in place, not rebuilt; without an update callback it stays
        // as it is.
        if (_in.parts.updateDoor)
            _in.parts.updateDoor(_door, *_space);
        return;
    }
    _door = _in.parts.door(
        *_space,
        [this] {
            ++_roomsKey;
            makeRooms();
        },
        _workspace);
    // Above the tab strip, but below the clearance widget where there is one.
    _workColumn->insertWidget(_in.parts.clearance ? 1 : 0, _door);
    _door->show();
}

void WorkScreen::configureTabs()
{
    if (_busy || !mayConfigureTabs() || !window())
        return;
    // Shown tabs come first in their own order, then the hidden ones in the fixed order: docs and
    // rooms shown give docs, rooms, tasks, calendar, canvas, storage.
    std::vector<WorkTab> order = _tabs;
    for (WorkTab tab : kAllWorkTabs)
        if (std::find(order.begin(), order.end(), tab) == order.end())
            order.push_back(tab);
    const std::set<WorkTab> ticked(_tabs.begin(), _tabs.end());
    QPointer<WorkTabsDialog> dialog = new WorkTabsDialog(window(), order, ticked);
    const QPointer<WorkScreen> self(this);
    // Screen and dialog may each be gone by the time of the answer, so both are checked before the
    // dialog's list is read.
    QObject::connect(dialog, &WindowModal::answered, this, [self, dialog](int answer) {
        if (!self || !dialog || answer != 1)
            return;
        runLogged(self->saveTabs(workTabsChosen(dialog->order(), dialog->ticked())),
                  QStringLiteral("workspace: save the tabs"));
    });
}

QCoro::Task<void> WorkScreen::saveTabs(std::vector<WorkTab> chosen)
{
    // An empty choice is never sent.
    if (chosen.empty())
        co_return;
    QStringList names;
    for (WorkTab tab : chosen)
        names << QString::fromLatin1(workTabWord(tab).data(), qsizetype(workTabWord(tab).size()));
    const QPointer<WorkScreen> self(this);
    _busy = true;
    // Called for the tune button, which is disabled while busy, so that a second dialog cannot
    // start another save.
    placeBodies();
    try {
        auto saving = api::setWorkspaceTabs(session().api(), _in.chat.id(), names);
        co_await std::move(saving);
    } catch (const ApiException&) {
        if (self)
            showAppToast(appStrings().workSaveFailed());
    }
    // The screen may have been closed during the wait, so no member is touched before this check.
    if (!self)
        co_return;
    // The tabs change when the reply or the push comes (applyTabs).
    _busy = false;
    placeBodies();
}

}  // namespace kestu
