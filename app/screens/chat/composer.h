// The composer area at the foot of an open chat. `ChatComposerSurface`
// shows, from the chat controller's state, what the user can do there: write
// (`ChatComposer`), join the chat, mute it, or unblock the peer of a direct
// chat; under the composer the emoji dock while it is open. Everything shown
// is read from the controller and every control calls one of its actions.
#pragma once

#include <functional>
#include <memory>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/emotes/emote_field.h"

class QMenu;
class QLabel;
class QVBoxLayout;
class QHBoxLayout;
class QScrollArea;

namespace kestu {

class ChatController;
class GlossyButton;
class GlossyCircleButton;
class IconButton;
class LabelButton;
class MentionAnchor;
class Pressable;
class RecordingIndicator;
class User;

// --- what the surface and the send slot show ---

enum class ComposerSurfaceKind { blocked, composer, join, mute, nothing };
ComposerSurfaceKind composerSurfaceFor(const ChatController& controller);

enum class SendSlotKind { spinner, savedOptions, record, send };
SendSlotKind sendSlotFor(bool publishing, bool recording, bool hasText, bool staged, bool savedChat);

// What later features put into the composer: the saved chat's options
// button takes the slot where the record button would stand; without it the
// slot shows an idle mark.
struct ComposerHooks {
    std::function<QWidget*(ChatController&, QWidget* parent)> savedOptionsButton;
    // Opens the attach sheet (tests and scenes put their own here).
    std::function<void(QWidget* context, ChatController&)> attach;
};
ComposerHooks& composerHooks();

// --- the text field ---

// The composer's field: Enter alone sends (once per key repeat, never
// reaching the field); Ctrl+V pastes files and pictures as well as text; its
// context menu starts with that paste, has the format items for a selection
// and "Select to beginning". It grows from one line to six, then scrolls.
class ComposerField : public EmoteField {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 6;

    ComposerField(ChatController& controller, QWidget* parent = nullptr);

    // The menu the field shows for a right click (the caller owns it).
    QMenu* buildContextMenu();
    int visibleLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void grow();
    ChatController& _chat;
    int _lastHeight = 0;
};

// --- the composer proper ---

class ChatComposer : public QWidget {
    Q_OBJECT
public:
    explicit ChatComposer(ChatController& controller, QWidget* parent = nullptr);
    ~ChatComposer() override;

    ChatController& controller() const { return _chat; }
    ComposerField* field() const { return _field; }
    SendSlotKind slotKind() const { return _slotKind; }
    QWidget* slotWidget() const { return _slotWidget; }
    // Laid over the input capsule while a voice note is recorded.
    RecordingIndicator* recordingIndicator() const { return _indicator; }
    // The banner shown (none, "edit" or "reply"), its title and second line.
    QString bannerKind() const;
    QString bannerTitle() const;
    QString bannerLine() const;
    QWidget* tray() const { return _tray; }
    QWidget* layoutButton() const { return _layoutButton; }
    IconButton* emojiToggle() const { return _emojiToggle; }
    IconButton* attachButton() const { return _attachButton; }
    // The layout menu of the tray (the caller owns it).
    QMenu* buildLayoutMenu();
    void openSendOptions();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void rebuildIndicator();
    void rebuildBanner();
    void rebuildTray();
    void rebuildSlot();
    void attach();

    ChatController& _chat;
    QVBoxLayout* _column;
    QWidget* _banner = nullptr;
    QString _bannerKind;
    QString _bannerTitle;
    QString _bannerLine;
    QWidget* _tray = nullptr;
    QWidget* _layoutButton = nullptr;
    const void* _trayKey = nullptr;
    std::size_t _trayCount = 0;
    QWidget* _capsule;
    IconButton* _emojiToggle;
    ComposerField* _field;
    IconButton* _attachButton;
    QHBoxLayout* _slotBox;
    QWidget* _slotWidget = nullptr;
    RecordingIndicator* _indicator = nullptr;
    SendSlotKind _slotKind = SendSlotKind::record;
    bool _slotBuilt = false;
    bool _slotPlain = true;  // the slot shows no hook's widget
};

// --- the bars in the composer's place ---

class MuteBar : public QWidget {
    Q_OBJECT
public:
    explicit MuteBar(ChatController& controller, QWidget* parent = nullptr);
    QString label() const;
    Pressable* button() const { return _button; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatController& _chat;
    Pressable* _button;
};

class JoinButton : public QWidget {
    Q_OBJECT
public:
    explicit JoinButton(ChatController& controller, QWidget* parent = nullptr);
    bool busy() const { return _busy; }
    QString error() const { return _error; }
    GlossyButton* button() const { return _button; }

private:
    void press();
    void refresh();
    ChatController& _chat;
    QLabel* _errorLine;
    GlossyButton* _button;
    bool _busy = false;
    QString _error;
};

class BlockedNotice : public QWidget {
    Q_OBJECT
public:
    BlockedNotice(ChatController& controller, const User& peer, QWidget* parent = nullptr);
    ~BlockedNotice() override;
    bool busy() const { return _busy; }
    QString text() const;
    LabelButton* button() const { return _button; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void press();
    void refresh();
    ChatController& _chat;
    std::unique_ptr<User> _peer;
    QLabel* _text;
    LabelButton* _button;
    bool _busy = false;
};

// --- the emoji dock ---

// The emoji and picture picker under the composer, as tall as the last soft
// keyboard; focusing the composer's field closes it. While it is open a
// letter typed outside a text field goes to the composer's field (which
// closes it, as a click there does), and Escape closes it.
class EmojiDock : public QWidget {
    Q_OBJECT
public:
    EmojiDock(ChatController& controller, double height, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ChatController& _chat;
};

// --- the surface ---

class ChatComposerSurface : public QWidget {
    Q_OBJECT
public:
    explicit ChatComposerSurface(ChatController& controller, QWidget* parent = nullptr);
    ~ChatComposerSurface() override;

    ComposerSurfaceKind kind() const { return _kind; }
    QWidget* entry() const { return _entry; }
    ChatComposer* composer() const;
    EmojiDock* dock() const { return _dock; }
    MentionAnchor* mentions() const { return _mentions; }
    // The widget whose focus the message list keeps: the composer's field.
    QWidget* focusTarget() const;

private:
    void rebuild();

    ChatController& _chat;
    QVBoxLayout* _column;
    QWidget* _entry = nullptr;
    EmojiDock* _dock = nullptr;
    MentionAnchor* _mentions = nullptr;
    ComposerSurfaceKind _kind = ComposerSurfaceKind::nothing;
    bool _built = false;
};

// --- send options ---

// The sheet of send options over the window of `context`: "Send without
// sound" and, in a direct chat, "Send when online", then Cancel. `send` runs
// at most once, after the sheet closed, with one of the flags set.
class SendOptionsSheet : public QWidget {
    Q_OBJECT
public:
    using Send = std::function<void(bool silent, bool whenOnline)>;
    SendOptionsSheet(QWidget* window, bool direct, Send send);
    // The entry rows in order (object names "silent", "when online", "cancel").
    QList<Pressable*> entries() const { return _entries; }
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    QWidget* _panel;
    QList<Pressable*> _entries;
};
SendOptionsSheet* showSendOptions(QWidget* context, bool direct, SendOptionsSheet::Send send);

// The chat's composer surface in its shell slot: measured for the message
// list, and the list told which field keeps the focus.
QWidget* makeComposerBar(ChatController& controller, QWidget* parent = nullptr);

}  // namespace kestu
