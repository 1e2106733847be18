// The layers the shell lays over each pane's body: the edge scrims and
// fades, the title bar, the floating new-chat button, the bottom bar, and in
// the front pane the docks, the banner and the in-chat search; plus the
// shell's back and Escape handling. One per shell, attached through
// setShellExtension by installShellChrome().
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include "app/core/broadcast.h"
#include "app/screens/shell/bar_content.h"
#include "app/screens/shell/docks.h"
#include "app/screens/shell_layout.h"

class QWidget;

namespace kestu {

class AppShell;
class BannerCard;
class BannerCenter;
class BarScrim;
class BarSurface;
class ChatMenuActions;
class ChatMenuSheet;
class EdgeFade;
class GlossyCircleButton;
class SearchField;
class ShellRoads;

// Attaches the chrome to every shell made from now on.
void installShellChrome();

class ShellChrome : public QObject {
    Q_OBJECT
public:
    // How long the chat's bottom bar takes to clear the rooms rail.
    static constexpr int kRailInsetMs = 220;

    explicit ShellChrome(AppShell& shell);
    ~ShellChrome() override;

    static ShellChrome* of(AppShell& shell);

    AppShell& shell() { return _shell; }
    BannerCenter& banners() { return *_banners; }
    ChatMenuActions& menuActions() { return *_menu; }
    WheelPaging& wheel() { return _wheel; }
    ShellRoads& roads() { return *_roads; }

    // What a pane shows now (null when it has none).
    BarSurface* titleBar(ShellPane pane) const;
    BarSurface* bottomBar(ShellPane pane) const;
    QWidget* plusButton(ShellPane pane) const;
    EdgeFade* topFade(ShellPane pane) const;
    EdgeFade* bottomFade(ShellPane pane) const;
    BarScrim* topScrim(ShellPane pane) const;
    BarScrim* bottomScrim(ShellPane pane) const;
    BannerCard* bannerCard() const;
    const DockPlan& dockPlan() const { return _dockPlan; }
    QList<QWidget*> dockWidgets() const;
    // The pane the docks, the banner and the chat's search stand in.
    ShellPane frontPane() const;

    // Opens the chat menu over the window; none without a chat in front.
    ChatMenuSheet* showChatMenu();
    // The Escape request, and the window's back request (the mouse's Back button).
    void escape();
    void back();
    // Lays the chrome over the panes as the shell now stands.
    void lay();
    // Counts how often bar contents were made, for tests and the benchmark.
    int contentBuilds() const { return _contentBuilds; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Pane;
    Pane& pane(ShellPane which);
    const Pane* findPane(ShellPane which) const;
    void layPane(Pane& pane, ShellMode mode, const QRect& rect, const PaneLayout& layout, bool front);
    QWidget* makeTitle(TitleContent kind, ShellMode mode);
    QWidget* makeBottom(BottomContent kind, ShellMode mode, double width);
    void layFront(ShellMode mode, const QRect& rect, const PaneLayout& layout);
    void layDocks(ShellMode mode, const QRect& rect, const PaneLayout& layout);
    void layBanner(const QRect& rect);
    void layChatSearch(const QRect& rect);
    void queueLay();
    void attachSwipeBack();

    AppShell& _shell;
    std::unique_ptr<BannerCenter> _banners;
    std::unique_ptr<ChatMenuActions> _menu;
    ShellRoads* _roads = nullptr;
    std::map<ShellPane, std::unique_ptr<Pane>> _panes;
    WheelPaging _wheel;
    QPointer<BannerCard> _card;
    QPointer<QWidget> _chatSearch;
    QPointer<OpenChat> _chatSearchFor;
    std::vector<QPointer<QWidget>> _docks;
    QPointer<QWidget> _callOverlay;
    DockPlan _dockPlan;
    QString _docksKey;
    int _contentBuilds = 0;
    bool _layQueued = false;
    std::vector<Subscription> _subscriptions;
};

}  // namespace kestu
