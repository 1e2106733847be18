// The home of a work space: its tools under up to six tabs (rooms, tasks,
// calendar, docs, boards and presentations, storage), in the order and choice
// the space's governors set for everyone. A tab's body is made on its first
// visit and kept, with its state, until the tab is hidden. Someone who is not
// a member sees the space's welcome panel instead.
//
// The screen loads nothing itself: the rooms list, always built, loads the
// space and hands every fresh copy here. The space screens hand in how the
// rooms list, the join block and the welcome panel are made; the bodies of the
// other tabs are registered by their screens (setWorkTabBody), and a tab
// without one shows an empty stand-in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "app/protocol/workspace.h"
#include "app/screens/space_layer.h"
#include "kestu_auth.pb.h"
#include "kestu_chat.pb.h"
#include "kestu_space.pb.h"

class QStackedLayout;
class QVBoxLayout;

namespace kestu {

// What a tab's body is given, and given again as the space changes.
struct WorkTabInputs {
    std::uint64_t chatId = 0;
    QString role;
    google::protobuf::RepeatedPtrField<std::string> powers;
    std::vector<User> members;
    bool shown = false;  // the tab is the one in front
    std::optional<std::uint64_t> openDocId;  // the boards tab: a presentation to open
};

// A tab's body. `step` moves to the next (+1) or previous (-1) tab, for a
// body that takes horizontal swipes itself.
class WorkTabBody : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void takeInputs(const WorkTabInputs& inputs) = 0;
};

struct WorkTabRoads {
    std::function<void(int delta)> step;
    std::function<void()> onDocOpened;  // the requested presentation is open
};

using WorkTabMaker = std::function<WorkTabBody*(const WorkTabInputs&, const WorkTabRoads&, QWidget* parent)>;
// One maker per tab (the rooms tab is the space screens' own); registering
// again replaces it.
void setWorkTabBody(WorkTab tab, WorkTabMaker make);

// Registers the workspace's own tab bodies (docs, boards, storage); start-up
// calls it once.
void installWorkTabs();

// The six tabs in their canonical order.
const std::array<WorkTab, 6>& allWorkTabs();
// The tab's label and menu icon.
QString workTabLabel(WorkTab tab);

// The tab strip is a row of equal tabs from 600 px and 100/14 of the text
// size per tab, else the section menu.
bool workTabsFitRow(int width, double textPixels, int tabCount);

// What the end of a swipe over the tab body does: -1 or +1 steps, "leave"
// goes back from the first tab, nothing when too short and too slow.
enum class WorkSwipe { none, previous, next, leave };
WorkSwipe workSwipeOutcome(double dx, double velocity, double width, bool onFirstTab);

// The speed of a pointer in logical pixels per second over the last
// `windowMs` of its trail (time in ms, x); 0 once it has rested that long.
double workSwipeVelocity(const std::vector<std::pair<std::uint64_t, double>>& trail, std::uint64_t windowMs);

// The tab dialog's answer: the working order filtered to the ticked tabs.
std::vector<WorkTab> workTabsChosen(const std::vector<WorkTab>& order, const std::set<WorkTab>& ticked);

struct WorkScreenParts {
    // The rooms list of the space; it loads the space and reports each copy.
    std::function<QWidget*(std::uint64_t spaceId, const QString& role,
                           std::function<void(const SpaceResponse&)> onLoaded, QWidget* parent)>
        rooms;
    // The join block over the tabs, and its new inputs on a fresh copy.
    std::function<QWidget*(const SpaceResponse&, std::function<void()> onChanged, QWidget* parent)> door;
    std::function<void(QWidget* door, const SpaceResponse&)> updateDoor;
    // The welcome panel a non-member sees.
    std::function<QWidget*(const SpaceResponse&, std::function<void()> onChanged, QWidget* parent)> welcome;
    // The spacer at the top that keeps clear of the shell's bars.
    std::function<QWidget*(QWidget* parent)> clearance;
};

struct WorkScreenInputs {
    Chat chat;
    QString myRole;  // until the space has loaded
    std::vector<User> members;
    int initialTab = 0;  // position in the canonical order
    std::optional<std::uint64_t> openDocId;
    // Asked again whenever the shell hands in the space: the presentation a
    // request wants open now, if any.
    std::function<std::optional<std::uint64_t>()> pendingDocId;
    std::function<void()> onDocOpened;
    std::function<void()> onBack;
    WorkScreenParts parts;
};

// The tab strip: the row of tabs or the section menu, whichever fits. The
// wheel over it steps one tab per event.
class WorkTabStrip : public QWidget {
    Q_OBJECT
public:
    WorkTabStrip(std::function<void(WorkTab)> onSelect, std::function<void(int)> onStep, QWidget* parent);
    void setTabs(const std::vector<WorkTab>& tabs, WorkTab selected);
    bool isRow() const;
    // Where the tab sits in the row (empty in the menu form).
    QRect tabRect(WorkTab tab) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Opens the section menu under the button.
    void openMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    double textPixels() const;
    std::function<void(WorkTab)> _onSelect;
    std::function<void(int)> _onStep;
    std::vector<WorkTab> _tabs;
    WorkTab _selected = WorkTab::rooms;
    bool _pressed = false;
};

class WorkScreen : public SpaceHome {
    Q_OBJECT
public:
    explicit WorkScreen(WorkScreenInputs inputs, QWidget* parent = nullptr);
    ~WorkScreen() override;

    void takeSpace(const OpenChat& space) override;
    // A presentation asked to be opened (a new one selects the boards tab).
    void setOpenDocId(std::optional<std::uint64_t> docId);

    // --- what is shown (tests and scenes) ---
    WorkTab selected() const { return _selected; }
    const std::vector<WorkTab>& tabs() const { return _tabs; }
    bool isOpened(WorkTab tab) const { return _opened.contains(tab); }
    // The body of a tab, none while it is not made.
    QWidget* bodyOf(WorkTab tab) const;
    WorkTabStrip* strip() const { return _strip; }
    QWidget* tuneButton() const { return _tune; }
    QWidget* welcome() const { return _welcome; }
    QWidget* door() const { return _door; }
    bool busy() const { return _busy; }
    bool mayConfigureTabs() const;

    // --- what a user does ---
    void select(WorkTab tab);
    void step(int delta);
    void endSwipe(double dx, double velocity);
    // Opens the tab dialog and saves its answer.
    void configureTabs();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyTabs(const google::protobuf::RepeatedPtrField<std::string>& names);
    void loaded(const SpaceResponse& space);
    void makeRooms();
    void render();
    void placeBodies();
    WorkTabInputs inputsFor(WorkTab tab) const;
    QString role() const;
    google::protobuf::RepeatedPtrField<std::string> powers() const;
    QCoro::Task<void> saveTabs(std::vector<WorkTab> chosen);

    WorkScreenInputs _in;
    WorkTab _selected = WorkTab::rooms;
    std::vector<WorkTab> _tabs;
    std::set<WorkTab> _opened;
    std::optional<SpaceResponse> _space;
    bool _busy = false;
    int _roomsKey = 0;
    QVBoxLayout* _column = nullptr;
    QWidget* _workspace = nullptr;  // the clearance, door, strip and bodies
    QVBoxLayout* _workColumn = nullptr;
    QPointer<QWidget> _door;
    QPointer<QWidget> _welcome;
    std::string _welcomeView;
    WorkTabStrip* _strip = nullptr;
    QWidget* _tune = nullptr;
    QWidget* _bodyArea = nullptr;
    QStackedLayout* _stack = nullptr;
    std::array<QPointer<QWidget>, 6> _bodies;
    std::array<QWidget*, 6> _standIns{};
    Subscription _tabUpdates;
    // The swipe under way over the body.
    std::optional<QPointF> _swipeFrom;
    double _swipeDx = 0;
    double _swipeLastX = 0;
    // The pointer's recent places (time in ms, x), for its speed at the end.
    std::vector<std::pair<std::uint64_t, double>> _swipeTrail;
};

}  // namespace kestu
