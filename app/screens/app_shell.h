// The main shell: the one screen that holds every other. It lays the window
// out in one pane or two, shows the sign-in flow, the home pager, the search
// or the screens opened over them, and carries out every navigation request
// through its state (ShellState).
//
// The screens of other features plug in here: each home page, the search,
// entity pages and the theme screen register a factory;
// the chat screen registers with setChatScreenFactory (shell_state.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"
#include "app/core/home_order.h"
#include "app/shell_port/home_pages.h"
#include "app/shell_port/shell_insets.h"
#include "app/screens/shell_layout.h"
#include "app/screens/shell_state.h"
#include "app/screens/space_layer.h"

class QVariantAnimation;

namespace kestu {

class AppShell;
class HomeSwipeScope;
class TexturedBackground;

// Replaces the signed-out flow (AuthFlow); it calls `onSignedIn` once a user
// is signed in.
using SignInScreenFactory = std::function<QWidget*(std::function<void()> onSignedIn)>;
void setSignInScreenFactory(SignInScreenFactory factory);
using SearchScreenFactory = std::function<QWidget*(AppShell& shell)>;
void setSearchScreenFactory(SearchScreenFactory factory);
using EntityPageFactory = std::function<QWidget*(const EntityRef& ref, AppShell& shell)>;
void setEntityPageFactory(EntityPageFactory factory);
using StyleScreenFactory = std::function<QWidget*(AppShell& shell)>;
void setStyleScreenFactory(StyleScreenFactory factory);
// The layers laid over the panes (bars, docks, banners) and the back handling
// attach to every new shell through this hook, once the shell is set up.
using ShellExtension = std::function<void(AppShell& shell)>;
void setShellExtension(ShellExtension extension);

// How the shell stacks its own children: the background under the bodies,
// the bars over them, the docks, banner and chat search over the bars. A
// child without a layer (a sheet, a menu, a dialog, a save pill) and the call
// screen share the top, in the order they were raised, so laying the bars
// out again never covers what is open over them.
enum class ShellLayer { background, body, bars, front, top };
void setShellLayer(QWidget* widget, ShellLayer layer);
ShellLayer shellLayerOf(const QWidget* widget);

// The row of home pages in the user's order. Pages are built when first
// needed or warmed up, and kept once built.
class HomePager : public QWidget {
    Q_OBJECT
public:
    HomePager(AppShell& shell, QWidget* parent = nullptr);
    ~HomePager() override;

    // The page widget of a home page, or null while it is not built.
    QWidget* pageWidget(HomeScreen screen) const;
    bool isBuilt(HomeScreen screen) const;
    void rebuildPages();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void moveTo(int page, int ms);
    void place();

    AppShell& _shell;
    std::map<HomeScreen, QPointer<QWidget>> _pages;
    QVariantAnimation* _animation;
    double _wheelSum = 0;
};

// The body over the home pager: the chat, an entity or inner page, the
// theme screen, a mini-app, the chat list, or the nothing-open placeholder.
class OverlayBody : public QWidget {
    Q_OBJECT
public:
    OverlayBody(AppShell& shell, ShellPane pane, QWidget* parent = nullptr);

    void showMode(ShellMode mode);
    ShellMode showing() const { return _mode; }
    QWidget* content() const { return _content; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setContent(QWidget* content);

    AppShell& _shell;
    ShellPane _pane;
    ShellMode _mode = ShellMode::empty;
    QPointer<QWidget> _content;

    QPointer<QWidget> _nothingOpen;
    QPointer<QWidget> _chatList;
    QPointer<QWidget> _chatTitle;
    // What had the focus in a content when it was put away, by content.
    std::map<QWidget*, QPointer<QWidget>> _keptFocus;
};

class AppShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInsetAnimationMs = 220;

    explicit AppShell(bool signedIn, QWidget* parent = nullptr);
    ~AppShell() override;

    ShellState& state() { return *_state; }
    const ShellState& state() const { return *_state; }
    bool signedIn() const { return _signedIn; }

    // What the layout shows now.
    bool isSplitNow() const { return _split.split; }
    const ShellSplit& split() const { return _split; }
    const PaneLayout& paneLayout(ShellPane pane) const;
    QRect paneRect(ShellPane pane) const;
    // The body the solo or left pane shows (sign-in 0, pager 1, search 2, overlay 3).
    int bodyChild() const { return _bodyChild; }
    HomePager* pager() const { return _pager; }
    QWidget* searchBody() const { return _search; }
    OverlayBody* overlay(ShellPane pane) const;
    ShellPane pointerPane() const { return _pointerPane; }

    // The widget of an entity page on the stack, made once per page.
    QWidget* entityPage(std::size_t index);
    QWidget* styleScreen();
    QWidget* appView();

    void relayout();
    // Puts the children back in their layers' order, keeping the order
    // within a layer.
    void restack();

    // What the chat mode shows for `chat` in `pane`: its view; for a space,
    // the space's home; for a room of a space, the room beside the rooms
    // rail. Null when there is nothing of its own to show. The space's home
    // and rail live as long as the space stays in front, in either pane.
    QWidget* chatContent(OpenChat& chat, QWidget* pane);
    SpaceHome* spaceHome() const { return _spaceHome; }
    RoomFrame* roomFrame() const { return _roomFrame; }
    void dropSpace();

Q_SIGNALS:
    // The panes were laid out anew.
    void laidOut();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PaneContent contentOf(ShellMode mode) const;
    void placeBody(QWidget* body, const QRect& pane, const PaneLayout& layout);
    void stepInsets();
    void dropStalePages();

    bool _signedIn;
    std::unique_ptr<ShellState> _state;
    TexturedBackground* _background = nullptr;
    QPointer<QWidget> _signIn;
    HomePager* _pager = nullptr;
    QPointer<QWidget> _search;
    OverlayBody* _leftOverlay = nullptr;
    OverlayBody* _rightOverlay = nullptr;
    HomeSwipeScope* _swipeScope = nullptr;
    std::vector<std::pair<EntityRef, QPointer<QWidget>>> _entityPages;
    std::vector<QPointer<QWidget>> _innerBodies;
    QPointer<QWidget> _style;
    QPointer<SpaceHome> _spaceHome;
    std::uint64_t _spaceHomeId = 0;
    QPointer<RoomFrame> _roomFrame;
    std::uint64_t _railRoomId = 0;
    QPointer<QWidget> _appView;
    QString _appViewId;

    ShellSplit _split;
    PaneLayout _soloLayout;
    PaneLayout _rightLayout;
    int _bodyChild = 1;
    ShellPane _pointerPane = ShellPane::left;
    bool _relayoutQueued = false;

    // A body whose insets change within the same pane glides to its new
    // place; anything else is placed at once.
    struct Placement {
        QRect pane;
        QRect from;
        QRect to;
        std::int64_t startMs = 0;
        bool moving = false;
    };
    std::map<QWidget*, Placement> _placements;
    // What had the focus in a body when it was hidden, by body.
    std::map<QWidget*, QPointer<QWidget>> _keptFocus;
    Timer _insetTimer;
};

}  // namespace kestu
