// Push-to-talk and the mute key. Keys are logical key ids: a character key
// is its lower-case code point, other keys have ids of their own (F1 is
// 0x100000801, the keypad's 0 is 0x200000230, ...), so an id recorded once
// means the same key on every keyboard layout and platform.
//
// While the window is in front the keys act through the in-app handler;
// behind it a 30 ms poll reads the desktop's key state (X11 only), and only
// for keys that type nothing, so typing in another program never opens or
// toggles the microphone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QString>

#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include "platform/global_keys.h"

class QKeyEvent;

namespace kestu {

// The logical key id of a Qt key event; 0 for none.
std::int64_t logicalKeyOf(const QKeyEvent& event);
// The key's name for the settings rows; empty when the id names no known key.
QString logicalKeyLabel(std::int64_t id);
// The X keysym the desktop poll reads for the key; none for keys that type a
// character and for keys it does not know.
std::optional<unsigned long> globalKeysymOf(std::int64_t id);

// A conversation the keys act on (the call, the voice room), lent by its
// owner. At most one is live at a time.
struct TalkConversation {
    std::function<bool()> live;
    std::function<bool()> muted;
    std::function<void()> toggleMute;
    // Fires whenever liveness or muting may have changed.
    ChangeNotifier* changes = nullptr;
};

class TalkKeys : public ChangeNotifier {
public:
    static constexpr std::int64_t pollMs = 30;

    TalkKeys();
    ~TalkKeys() override;

    std::int64_t muteKey() const { return _muteKey; }
    std::int64_t talkKey() const { return _talkKey; }
    bool pttOn() const { return _pttOn; }
    bool talkHeld() const { return _held; }
    bool polling() const { return _poll.isActive(); }

    // Reads the keys, installs the in-app handler (when a Qt application
    // runs) and follows the conversation.
    void load();
    void setMuteKey(std::int64_t id);
    void setTalkKey(std::int64_t id);
    void setPtt(bool on);

    // One key event of the window; whether it was consumed. `typing`: the
    // focus is in an editable text and the event types `text`.
    bool onKey(std::int64_t id, bool down, bool repeat, const QString& text, bool typing);
    bool isGloballyDown(std::int64_t id);

    // A conversation started, ended or changed its muting.
    void conversationChanged();
    // Whether a conversation is live; `conversations` fires on each change.
    bool live() const;
    ChangeNotifier conversations;

    // Start-up and tests: `setConversation` replaces every conversation,
    // `addConversation` lends one more (the voice room beside the call).
    void setConversation(TalkConversation conversation);
    void addConversation(TalkConversation conversation);
    void setKeyReader(std::unique_ptr<platform::GlobalKeyReader> reader);
    void setInFront(std::function<bool()> inFront) { _inFront = std::move(inFront); }

private:
    const TalkConversation* liveConversation() const;
    bool liveMuted() const;
    void setMuted(bool muted);
    void closeIfIdle();
    void watchGlobally();
    void pollKeys();

    std::int64_t _muteKey = 0;
    std::int64_t _talkKey = 0;
    bool _pttOn = false;
    bool _held = false;
    bool _lastTalk = false, _lastMute = false;
    Timer _poll;
    std::vector<TalkConversation> _conversations;
    std::unique_ptr<platform::GlobalKeyReader> _reader;
    std::function<bool()> _inFront;
    QObject* _filter = nullptr;
    std::vector<QMetaObject::Connection> _following;
};

TalkKeys& talkKeys();
// A call controller's changes reach the keys once they are loaded; a page
// that follows calls learns of the controller through `callsMade`.
void talkKeysFollow(ChangeNotifier& conversation);
ChangeNotifier& callsMade();
// Tests: drops the instance.
void resetTalkKeys();

}  // namespace kestu
