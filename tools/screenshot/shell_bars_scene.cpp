// The shell with its bars, docks, search, banner and chat menu.
//   shell-bars    --state mode=home|chat|search|inner|page|chats, peer=system
//   shell-docks   a minimised call and audio playing (--state mode=chat)
//   shell-search  the search open with a text
//   shell-banner  a banner over the front pane
//   chat-menu     the menu of a channel whose author the user is (--state kind=...)
#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include "app/screens/app_shell.h"
#include "app/screens/shell/banners.h"
#include "app/screens/shell/docks.h"
#include "app/screens/shell/shell_chrome.h"
#include "app/core/home_order.h"
#include "app/screens/shell_state.h"
#include "app/theme/theme.h"
#include "kestu_message.pb.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// The strings are copied into the message, so the pointers need to last for this call only. They
// must not be null.
User person(std::uint64_t id, const char* username, const char* name)
{
    User user;
    user.set_id(id);
    user.set_username(username);
    user.set_name(name);
    return user;
}

// Fills in no more than id, kind and title; callers add a handle where the scene needs one.
Chat chatOf(std::uint64_t id, const char* kind, const char* title)
{
    Chat chat;
    chat.set_id(id);
    chat.set_kind(kind);
    chat.set_title(title);
    return chat;
}

// Lets the entrance animations run their course.
void runFor(int ms)
{
    // Timers and paints go on during the wait, since it is a nested event loop and not a sleep.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A source that does not change: the snapshot is made anew with the same values on each call, and
// the actions are empty, so pressing a dock's button leaves the scene as it is.
class SceneDocks : public DockSource {
public:
    DockSnapshot snapshot() const override
    {
        DockSnapshot s;
        s.call = CallPhase::connected;
        s.callMinimised = true;
        s.audioTitle = QStringLiteral("Morning walk — voice note");
        s.audioPlaying = true;
        s.audioSpeed = 1.5;
        return s;
    }
    void restoreCall() override {}
    void minimiseCall() override {}
    void hangUp() override {}
    void backToVoiceRoom() override {}
    void leaveVoiceRoom() override {}
    void takeOver() override {}
    void togglePlay() override {}
    void cycleSpeed() override {}
    void stopAudio() override {}
};

// Makes the shell and then drives its state to the place that mode names. The chrome is installed
// first so that it is there when the shell is made. A mode without a branch here, home among them,
// leaves the shell where it starts.
AppShell* makeShell(const SceneOptions& options)
{
    installShellChrome();
    auto* shell = new AppShell(true);
    ShellState& state = shell->state();
    const QString mode = options.state.value(QStringLiteral("mode"), QStringLiteral("home"));
    // The user's own side. It goes first in the member lists below, under the same id 1 that the
    // other scenes use.
    const User me = person(1, "anna", "Anna");
    if (mode == QLatin1String("chat")) {
        // Matters with mode=chat alone: in the other modes peer is not read.
        if (options.state.value(QStringLiteral("peer")) == QLatin1String("system")) {
            User velk = person(9, "velk", "Velk");
            velk.set_is_system(true);
            state.openChat(chatOf(9, "direct", "Velk"), {me, velk});
        } else {
            // The ids agree with the message in showBanner, which comes from person 2 in chat 5.
            Chat group = chatOf(5, "group", "Weekend hikes");
            group.set_handle("hikes");
            state.openChat(group, {me, person(2, "boris", "Boris"), person(3, "clara", "Clara")});
        }
    } else if (mode == QLatin1String("search")) {
        // The search is opened before its text is set, so the query goes into a search that is
        // already showing.
        state.openSearch();
        state.searchQuery().setValue(QStringLiteral("hik"));
    } else if (mode == QLatin1String("inner")) {
        auto* body = new QLabel(QStringLiteral("Storage and data"));
        body->setAlignment(Qt::AlignCenter);
        state.openInner(QStringLiteral("Storage"), body);
    } else if (mode == QLatin1String("page")) {
        state.openEntity({QStringLiteral("channel"), 7});
    }
    return shell;
}

QWidget* buildBars(const SceneOptions& options) { return makeShell(options); }

QWidget* buildDocks(const SceneOptions& options)
{
    // Static because the shell is given its address and goes on using it after this function has
    // returned.
    static SceneDocks docks;
    setDockSource(&docks);
    return makeShell(options);
}

QWidget* buildSearch(const SceneOptions& options)
{
    // The options are const, so a copy is changed. The insert replaces a mode given on the command
    // line: this scene shows the search whatever was asked for.
    SceneOptions searching = options;
    searching.state.insert(QStringLiteral("mode"), QStringLiteral("search"));
    return makeShell(searching);
}

QWidget* buildBanner(const SceneOptions& options)
{
    SceneOptions withChat = options;
    // Forces the home mode, so chat 5, which the banner's message belongs to, is not the open one.
    withChat.state.insert(QStringLiteral("mode"), QStringLiteral("home"));
    return makeShell(withChat);
}

void showBanner(QWidget* widget, const SceneOptions&)
{
    // Holds because buildBanner returns the shell itself and not a board around it. A builder that
    // wrapped the shell would break this cast.
    auto* shell = static_cast<AppShell*>(widget);
    ChatMessage message;
    message.set_chat_id(5);
    message.set_sender_id(2);
    message.set_text("Meet at the trailhead at 8? Bring water <:wave:01HZXJ0K4A>");
    // Takes the way of an incoming message, so the banner's text and sender are worked out by the
    // program's own code and not set by the scene.
    ShellChrome::of(*shell)->banners().onIncoming(message);
    runFor(400);
}

// Changes nothing and only waits, so that the picture is taken after the bars have come in.
void settleBars(QWidget*, const SceneOptions&) { runFor(300); }

QWidget* buildMenu(const SceneOptions& options)
{
    installShellChrome();
    auto* shell = new AppShell(true);
    const QString kind = options.state.value(QStringLiteral("kind"), QStringLiteral("channel"));
    const QString role = options.state.value(QStringLiteral("role"), QStringLiteral("author"));
    // Kept in a variable so that the pointer handed to chatOf stays valid; chatOf copies the text
    // into the message.
    const QByteArray kindBytes = kind.toUtf8();
    // The kind and the role decide what the menu is opened for. With no state it is a channel seen
    // by its author.
    shell->state().openChat(chatOf(8, kindBytes.constData(), "Trail news"), {person(1, "anna", "Anna")}, {}, role);
    return shell;
}

void openMenu(QWidget* widget, const SceneOptions&)
{
    auto* shell = static_cast<AppShell*>(widget);
    // The first wait lets the shell settle before the menu is opened from it, the second lets the
    // menu itself finish appearing.
    runFor(100);
    ShellChrome::of(*shell)->showChatMenu();
    runFor(200);
}

// What scrolls under the floating bars: a bright picture and big emoji at
// the top edge (the chat header's side) or the bottom edge (the feed's bar).
class UnderBarsContent : public QWidget {
public:
    // The picture is decoded once here, so painting does not decode it again.
    explicit UnderBarsContent(bool atBottom)
        : _atBottom(atBottom)
        , _picture(QImage::fromData(scenePicture(640, 360, QColor(0xF2, 0xC0, 0x6B))))
    {
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const int band = 190;
        // Puts the band against the edge under test. In a widget 720 px high the bottom one starts
        // at 530, the top one at 0.
        const int pictureTop = _atBottom ? height() - band : 0;
        // Picture and emoji share the width 62 to 38. In a widget 600 px wide the picture covers
        // 12 to 384 and the emoji box 396 to 588, which leaves 12 px free on both sides and
        // between them.
        const QRectF picture(12, pictureTop, width() * 0.62, band);
        QPainterPath rounded;
        rounded.addRoundedRect(picture, 14, 14);
        p.setClipPath(rounded);
        p.drawImage(picture, _picture);
        // Ends the clip to the picture's rounded shape; with it still on, the emoji and the bubble
        // below would not be seen.
        p.setClipping(false);
        // Big emoji as a message of emoji alone shows them: as big as its
        // room lets them be, up to 64 px.
        const QRectF emojiBox(width() * 0.62 + 24, pictureTop, width() * 0.38 - 36, band);
        const QString emojiText = QStringLiteral("\U0001F389\U0001F600");
        QFont emoji = font();
        emoji.setPixelSize(64);
        // Shrinks by 4 px at a time, from 64 to 60 and so on, until the emoji fit across the box.
        // It stops at 16 even if they are still too wide.
        while (emoji.pixelSize() > 16 && QFontMetricsF(emoji).horizontalAdvance(emojiText) > emojiBox.width())
            emoji.setPixelSize(emoji.pixelSize() - 4);
        p.setFont(emoji);
        p.setPen(skin.text);
        p.drawText(emojiBox, Qt::AlignCenter, emojiText);
        // A bubble's worth of plain text right at the edge too.
        QFont line = font();
        line.setPixelSize(15);
        p.setFont(line);
        // The bubble is 40 px high and keeps 8 px from the picture, on the side away from the
        // edge: above it at the bottom (530 - 48 = 482 to 522), below it at the top (from 198).
        const QRectF bubble(12, _atBottom ? pictureTop - 48 : band + 8, width() * 0.7, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(skin.theirBubble);
        p.drawRoundedRect(bubble, 16, 16);
        p.setPen(skin.text);
        // One line, as the bubble stands in for one: cut with an ellipsis.
        const QRectF words = bubble.adjusted(14, 0, -14, 0);
        // Cut to the same width it is drawn in, the bubble less 14 px a side, so the ellipsis
        // falls inside the bubble.
        p.drawText(words, Qt::AlignVCenter | Qt::AlignLeading,
                   QFontMetricsF(line).elidedText(QStringLiteral("The summit at sunrise, worth the early start"),
                                                  Qt::ElideRight, words.width()));
    }

private:
    bool _atBottom;
    QImage _picture;
};

class UnderBarsChat : public OpenChat {
public:
    using OpenChat::OpenChat;
    // Made at the first call and handed out again after that, so callers share one widget.
    QWidget* view() override
    {
        if (!_view)
            _view = new UnderBarsContent(false);
        return _view;
    }

private:
    // Turns null by itself when the widget is deleted, for instance by its parent. view() then
    // makes a new one and does not return a dangling pointer.
    QPointer<QWidget> _view;
};

// Swaps the program's own feed page or chat view for UnderBarsContent, then makes a shell that
// shows it. The replacements are registered before the shell exists, so that it can pick them up.
QWidget* buildOverContent(const SceneOptions& options)
{
    installShellChrome();
    // Any value but feed, or none, means the chat.
    const bool feed = options.state.value(QStringLiteral("page")) == QLatin1String("feed");
    if (feed)
        registerHomePage(HomeScreen::feed, [](AppShell&) -> QWidget* { return new UnderBarsContent(true); });
    else
        setChatScreenFactory([](ChatOpening opening) -> std::unique_ptr<OpenChat> {
            return std::make_unique<UnderBarsChat>(std::move(opening));
        });
    // Takes back both replacements, whichever of the two was made, so that a later scene does not
    // get this content.
    atSceneEnd([] {
        setChatScreenFactory(nullptr);
        registerHomePage(HomeScreen::feed, nullptr);
    });
    auto* shell = new AppShell(true);
    ShellState& state = shell->state();
    if (feed) {
        // The order of the home pages is a setting, so the feed's place is looked up. indexOf
        // gives -1 when the feed is not among them, and the shell then stays on its first page.
        const int at = static_cast<int>(state.homeOrder().indexOf(HomeScreen::feed));
        if (at >= 0)
            state.goToPage(at);
    } else {
        Chat group = chatOf(5, "group", "Weekend hikes");
        group.set_handle("hikes");
        // Opening the chat is what calls for the view that the factory above supplies.
        state.openChat(group, {person(1, "anna", "Anna"), person(2, "boris", "Boris"), person(3, "clara", "Clara")});
    }
    return shell;
}

}  // namespace

// The second step is the plain wait, as the builder has already put the shell in place.
KESTU_SCENE(QStringLiteral("bars-over-content"),
            {QStringLiteral("a picture and big emoji under the floating bars; --state page=chat|feed"),
             QSize(600, 720), buildOverContent, settleBars});
KESTU_SCENE(QStringLiteral("shell-bars"),
            {QStringLiteral("the shell's bars; --state mode=home|chat|search|inner|page, peer=system"),
             QSize(1400, 800), buildBars, settleBars});
KESTU_SCENE(QStringLiteral("shell-docks"),
            {QStringLiteral("a minimised call and audio as docks; --state mode=chat"), QSize(1400, 800), buildDocks,
             settleBars});
KESTU_SCENE(QStringLiteral("shell-search"),
            {QStringLiteral("the shell's search with a text"), QSize(1400, 800), buildSearch, settleBars});
KESTU_SCENE(QStringLiteral("shell-banner"),
            {QStringLiteral("a banner for an incoming message"), QSize(1400, 800), buildBanner, showBanner});
// The menu is opened by the second step, since it needs a shell that is already on show.
KESTU_SCENE(QStringLiteral("chat-menu"),
            {QStringLiteral("the chat menu; --state kind=channel|group|direct|community, role=author|member"),
             QSize(1400, 800), buildMenu, openMenu});

}  // namespace kestu::screenshot
