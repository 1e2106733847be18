// What the title bar and the bottom bar of a pane hold in each shell mode:
// the logo, the chat title row with its header line, the page bars, the home
// page icons, the chat's bottom bar, the new-chat and search buttons, and the
// wheel paging over the bottom bar.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"
#include "app/core/home_order.h"
#include "app/screens/shell_state.h"
#include "app/widgets/icons.h"

class QLineEdit;

namespace kestu {

class AppShell;
class AppLocalizations;
class IconButton;
class KestuSkin;

// --- the rules ---

enum class TitleContent { none, feedSwitch, logo, chatTitle, searchField, pageBar, styleBar, innerBar };
// `solid`: the full content of solid bars; else only what the user acts on.
TitleContent titleContentFor(ShellMode mode, std::optional<HomeScreen> page, bool solid, bool reverseChatList);

enum class BottomContent { none, homeBar, chatBar, pageIcons, searchField, chatsButtons };
BottomContent bottomContentFor(ShellMode mode, bool reverseChatList);

enum class ChatBottom { composer, channelBar, shopCart, shopOwner, nothing };
ChatBottom chatBottomFor(const std::string& kind, const QString& role, bool channelMessagesShown,
                         bool composeChannelPosts);

// Each page icon is 42 wide; the new-chat button fits beside them when 104
// are left on each side.
constexpr double kPageIconWidth = 42;
bool plusFitsBeside(double barWidth, int pages);

// A call button in a direct chat none of whose members is a system account.
bool showsCallButton(const Chat& chat, const std::vector<User>& members);

// The line under a chat's title.
struct HeaderLine {
    QString text;
    bool online = false;  // drawn in green
};
HeaderLine headerLineFor(const AppLocalizations& strings, const OpenChat* chat, const std::optional<Chat>& roomSpace,
                         std::int64_t me);

// Pages the home pager by the wheel over the bottom bar: the distance is
// summed and starts afresh after 400 ms of quiet; every 60 turns one page.
class WheelPaging {
public:
    static constexpr std::int64_t kQuietMs = 400;
    static constexpr double kNotch = 60;

    // The direction to page (+1 forward, -1 back) or 0.
    int feed(std::int64_t nowMs, double dy, double dx);
    double sum() const { return _sum; }

private:
    std::int64_t _last = 0;
    bool _any = false;
    double _sum = 0;
};

// The icon and label of a home page.
struct HomeFace {
    Icon filled;
    Icon outlined;
    QString label;
};
HomeFace homeFace(HomeScreen screen);

// --- the pieces ---

// One icon per home page; the current one in the accent with an indicator
// bar under it whose width glides over 200 ms; a label shows after 500 ms of
// hover.
class PageIcons : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIndicatorMs = 200;
    static constexpr int kTooltipMs = 500;

    PageIcons(QList<HomeScreen> pages, int current, std::function<void(int)> goTo, QWidget* parent = nullptr);
    void setCurrent(int current);
    int current() const { return _current; }
    // The indicator's width under a page now.
    double indicatorWidth(int index) const;
    // The label shown for the hovered page, empty while none is.
    QString tooltip() const { return _tooltip; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int indexAt(const QPoint& point) const;
    QRectF entryRect(int index) const;
    void step();

    QList<HomeScreen> _pages;
    int _current;
    std::function<void(int)> _goTo;
    std::vector<double> _widths;
    std::vector<double> _from;
    std::int64_t _start = 0;
    Timer _glide;
    int _hovered = -1;
    QString _tooltip;
    Timer _tooltipTimer;
};

// The logo mark at 32 in the text colour.
class BarLogo : public QWidget {
public:
    explicit BarLogo(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A bar's one-line title text: 17, weight 700, cut with an ellipsis.
class BarTitle : public QWidget {
public:
    BarTitle(QString text, int pixels, int weight, QWidget* parent = nullptr);
    void setText(QString text);
    void setColor(std::optional<QColor> color);
    // Worded in the "online" green of the skin it is drawn in.
    void setOnline(bool online);
    QString text() const { return _text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    QString _text;
    int _pixels;
    int _weight;
    std::optional<QColor> _color;
    bool _online = false;
};

// The green of "online": bright on a dark skin, deepened on a light one,
// where the bright green vanishes on the bar and a nameplate.
QColor presenceOnlineInk(const KestuSkin& skin);

// The page bar: back, the title and an optional trailing button.
class PageBar : public QWidget {
public:
    PageBar(const QString& title, std::function<void()> onBack, std::function<void()> trailing,
            QWidget* parent = nullptr);
    IconButton* backButton() const { return _back; }
    IconButton* trailingButton() const { return _trailing; }
    QString title() const;

private:
    IconButton* _back;
    BarTitle* _title;
    IconButton* _trailing = nullptr;
};

// The title row of the chat in front.
class ChatTitleRow : public QWidget {
    Q_OBJECT
public:
    ChatTitleRow(AppShell& shell, std::function<void()> openMenu, QWidget* parent = nullptr);
    QString title() const;
    QString headerText() const;
    bool headerOnline() const { return _online; }
    IconButton* callButton() const { return _call; }
    IconButton* searchButton() const { return _search; }
    IconButton* menuButton() const { return _menu; }
    QWidget* titleArea() const { return _area; }
    // The direct peer's story ring over the avatar, when stories are installed.
    QWidget* storyRing() const { return _ring; }
    // Who is here in the open room of a space, when the spaces are installed.
    QWidget* herePile() const { return _herePile; }
    // The slot beside the title where the first dock stands.
    QWidget* dockSlot() const { return _dockSlot; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refreshHeader();

    AppShell& _shell;
    QWidget* _area = nullptr;
    QWidget* _ring = nullptr;
    QWidget* _herePile = nullptr;
    BarTitle* _title = nullptr;
    BarTitle* _header = nullptr;
    QWidget* _dockSlot = nullptr;
    IconButton* _call = nullptr;
    IconButton* _search = nullptr;
    IconButton* _menu = nullptr;
    bool _online = false;
};

// The search field of the bars: the text stays until the search closes.
class SearchField : public QWidget {
    Q_OBJECT
public:
    SearchField(const QString& text, std::function<void(const QString&)> changed, std::function<void()> close,
                QWidget* parent = nullptr);
    QLineEdit* edit() const { return _edit; }

private:
    QLineEdit* _edit;
};

}  // namespace kestu
