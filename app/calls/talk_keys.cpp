/*
 * Turns key presses into muting and unmuting of the first live conversation: one key toggles, the
 * other opens the microphone while held if push-to-talk is on. Keys arrive by two routes, an
 * application-wide event filter that feeds onKey() and a timer that polls the keyboard while the
 * application is not in front. Both use the same key ids, which logicalKeyOf() derives from Qt
 * events and globalKeysymOf() translates into X11 keysyms. The mute state is not stored here but
 * read and toggled through the callbacks of the conversation. load() installs the filter, so no
 * key event arrives before it.
 */
#include "app/calls/talk_keys.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include "app/calls/call_controller.h"
#include "app/core/prefs.h"

namespace kestu {

namespace {

const QString talkKeysMuteKey = QStringLiteral("kestu.talk.muteKey");
const QString talkKeysTalkKey = QStringLiteral("kestu.talk.talkKey");
const QString talkKeysPttKey = QStringLiteral("kestu.talk.pttOn");

struct TalkKeyRow {
    std::int64_t id;
    int qtKey;
    unsigned long nativeKey;  // the keysym Qt reports, to tell left from right; 0: any
    const char* label;
    unsigned long keysym;  // 0: the poll cannot read it
};

// Keys that type nothing. Modifier rows are told apart by the keysym Qt
// reports with the event.
constexpr TalkKeyRow talkKeyRows[] = {
    {0x10000000d, Qt::Key_Return, 0, "Enter", 0xff0d},
    {0x100000009, Qt::Key_Tab, 0, "Tab", 0xff09},
    {0x100000008, Qt::Key_Backspace, 0, "Backspace", 0xff08},
    {0x10000001b, Qt::Key_Escape, 0, "Escape", 0xff1b},
    {0x10000007f, Qt::Key_Delete, 0, "Delete", 0xffff},
    {0x100000104, Qt::Key_CapsLock, 0, "Caps Lock", 0xffe5},
    {0x10000010c, Qt::Key_ScrollLock, 0, "Scroll Lock", 0xff14},
    {0x100000301, Qt::Key_Down, 0, "Arrow Down", 0xff54},
    {0x100000302, Qt::Key_Left, 0, "Arrow Left", 0xff51},
    {0x100000303, Qt::Key_Right, 0, "Arrow Right", 0xff53},
    {0x100000304, Qt::Key_Up, 0, "Arrow Up", 0xff52},
    {0x100000305, Qt::Key_End, 0, "End", 0xff57},
    {0x100000306, Qt::Key_Home, 0, "Home", 0xff50},
    {0x100000307, Qt::Key_PageDown, 0, "Page Down", 0xff56},
    {0x100000308, Qt::Key_PageUp, 0, "Page Up", 0xff55},
    {0x100000407, Qt::Key_Insert, 0, "Insert", 0xff63},
    {0x100000509, Qt::Key_Pause, 0, "Pause", 0xff13},
    {0x100000a05, Qt::Key_MediaTogglePlayPause, 0, "Media Play Pause", 0},
    {0x100000a07, Qt::Key_MediaStop, 0, "Media Stop", 0},
    {0x200000102, Qt::Key_Shift, 0xffe1, "Shift Left", 0xffe1},
    {0x200000103, Qt::Key_Shift, 0xffe2, "Shift Right", 0xffe2},
    {0x200000100, Qt::Key_Control, 0xffe3, "Control Left", 0xffe3},
    {0x200000101, Qt::Key_Control, 0xffe4, "Control Right", 0xffe4},
    {0x200000104, Qt::Key_Alt, 0xffe9, "Alt Left", 0xffe9},
    {0x200000105, Qt::Key_Alt, 0xffea, "Alt Right", 0xffea},
    {0x200000105, Qt::Key_AltGr, 0, "Alt Right", 0xffea},
};

// First of a run of consecutive ids: F5 is 0x100000801 + 4 = 0x100000805. The numpad digits follow
// the same scheme from their own base.
constexpr std::int64_t talkKeyF1 = 0x100000801;
constexpr std::int64_t talkKeyPad0 = 0x200000230;

std::unique_ptr<TalkKeys>& talkKeysInstance()
{
    static std::unique_ptr<TalkKeys> instance;
    return instance;
}

// Climbs from the focus widget because the focus may sit on a child inside an editor. The nearest
// text widget decides, and a read-only one does not count as typing.
bool talkKeysTypingFocus()
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto* line = qobject_cast<QLineEdit*>(w))
            return !line->isReadOnly();
        if (auto* text = qobject_cast<QTextEdit*>(w))
            return !text->isReadOnly();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            return !plain->isReadOnly();
        if (qobject_cast<QAbstractSpinBox*>(w))
            return true;
    }
    return false;
}

// Hands the window's key events to the keys before anybody else. A key
// event passes the filter once for the focus widget and again for each
// parent it propagates to: only the first counts.
class TalkKeysFilter final : public QObject {
public:
    explicit TalkKeysFilter(TalkKeys* keys)
        : _keys(keys)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        QWidget* focus = QApplication::focusWidget();
        // Without a focus widget the top-level window stands in as the first receiver.
        const bool first = focus ? watched == focus : (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow());
        if (!first)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // A true result swallows the event, so the focused widget never sees a key that was used
        // for talking.
        return _keys->onKey(logicalKeyOf(*key), event->type() == QEvent::KeyPress, key->isAutoRepeat(), key->text(),
                            talkKeysTypingFocus());
    }

private:
    TalkKeys* _keys;
};

}  // namespace

// The order of the tests matters: a numpad digit has the same Qt key as the one in the top row and
// differs only by the modifier, so it must be caught before the character keys. Qt::Key_A (0x41)
// ends up as 0x61. A result of 0 means no usable key.
std::int64_t logicalKeyOf(const QKeyEvent& event)
{
    const int key = event.key();
    if (key == 0 || key == Qt::Key_unknown)
        return 0;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return talkKeyF1 + (key - Qt::Key_F1);
    if ((event.modifiers() & Qt::KeypadModifier) && key >= Qt::Key_0 && key <= Qt::Key_9)
        return talkKeyPad0 + (key - Qt::Key_0);
    // A row with a native key matches only that side: Key_Shift with keysym 0xffe2 skips Shift
    // Left and gives Shift Right.
    for (const TalkKeyRow& row : talkKeyRows)
        if (row.qtKey == key && (row.nativeKey == 0 || row.nativeKey == event.nativeVirtualKey()))
            return row.id;
    // Enter on the numpad shares the id of Return.
    if (key == Qt::Key_Enter)
        return 0x10000000d;
    // Character keys: the lower-case code point.
    if (key >= 0x20 && key < 0x110000 && key != Qt::Key_Shift)
        return QChar::toLower(char32_t(key));
    return 0;
}

QString logicalKeyLabel(std::int64_t id)
{
    if (id >= talkKeyF1 && id < talkKeyF1 + 24)
        return QStringLiteral("F%1").arg(id - talkKeyF1 + 1);
    if (id >= talkKeyPad0 && id < talkKeyPad0 + 10)
        return QStringLiteral("Numpad %1").arg(id - talkKeyPad0);
    for (const TalkKeyRow& row : talkKeyRows)
        if (row.id == id)
            return QString::fromLatin1(row.label);
    if (id == 0x20)
        return QStringLiteral("Space");
    if (id > 0x20 && id < 0x110000 && QChar::isPrint(char32_t(id)))
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(&id), 1).toUpper();
    return {};
}

// Gives the keysym to poll, or none for a key that works only through window events. F5 becomes
// 0xffbe + 4 = 0xffc2, and numpad 7 becomes 0xffb7.
std::optional<unsigned long> globalKeysymOf(std::int64_t id)
{
    if (id >= talkKeyF1 && id < talkKeyF1 + 24)
        return 0xffbeul + (id - talkKeyF1);
    if (id >= talkKeyPad0 && id < talkKeyPad0 + 10)
        return 0xffb0ul + (id - talkKeyPad0);
    for (const TalkKeyRow& row : talkKeyRows)
        if (row.id == id)
            return row.keysym ? std::optional<unsigned long>(row.keysym) : std::nullopt;
    // Character keys (and anything unknown) are left to the in-app handler.
    return std::nullopt;
}

// --- TalkKeys ---------------------------------------------------------------------------------------

TalkKeys::TalkKeys()
    : _inFront([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; })
{
}

TalkKeys::~TalkKeys()
{
    // The filter keeps a raw pointer to this object, so it must not outlive it.
    if (_filter && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(_filter);
    delete _filter;
}

void TalkKeys::load()
{
    try {
        Prefs& store = prefs();
        _muteKey = store.getInt(talkKeysMuteKey).value_or(0);
        _talkKey = store.getInt(talkKeysTalkKey).value_or(0);
        _pttOn = store.getBool(talkKeysPttKey).value_or(false);
    } catch (const std::exception&) {
        // Keeps what was read.
    }
    // load() may run again: the filter is installed once, and a conversation set earlier is not
    // replaced by the default call below.
    if (!_filter && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        _filter = new TalkKeysFilter(this);
        QCoreApplication::instance()->installEventFilter(_filter);
    }
    if (_conversations.empty()) {
        TalkConversation call;
        call.live = [] {
            return callsExist() && calls().state() != CallState::idle && calls().state() != CallState::ended;
        };
        call.muted = [] { return callsExist() && calls().muted(); };
        call.toggleMute = [] {
            if (callsExist())
                calls().toggleMute();
        };
        setConversation(std::move(call));
    }
    Q_EMIT changed();
}

void TalkKeys::setConversation(TalkConversation conversation)
{
    // The old signals are cut first, or dropped conversations would still trigger
    // conversationChanged().
    for (const QMetaObject::Connection& following : _following)
        QObject::disconnect(following);
    _following.clear();
    _conversations.clear();
    addConversation(std::move(conversation));
}

void TalkKeys::addConversation(TalkConversation conversation)
{
    if (conversation.changes)
        _following.push_back(
            QObject::connect(conversation.changes, &ChangeNotifier::changed, this, [this] { conversationChanged(); }));
    // The position matters: liveConversation() returns the first live entry, so earlier ones take
    // precedence.
    _conversations.push_back(std::move(conversation));
}

void TalkKeys::setKeyReader(std::unique_ptr<platform::GlobalKeyReader> reader)
{
    _reader = std::move(reader);
}

void TalkKeys::setMuteKey(std::int64_t id)
{
    _muteKey = id;
    Q_EMIT changed();
    // Whether polling is needed depends on a key being assigned, so it is decided anew here.
    watchGlobally();
    prefs().setInt(talkKeysMuteKey, id);
}

void TalkKeys::setTalkKey(std::int64_t id)
{
    _talkKey = id;
    Q_EMIT changed();
    watchGlobally();
    prefs().setInt(talkKeysTalkKey, id);
}

void TalkKeys::setPtt(bool on)
{
    _pttOn = on;
    Q_EMIT changed();
    prefs().setBool(talkKeysPttKey, on);
    if (on) {
        // Switching push-to-talk on closes the microphone at once unless the talk key is held;
        // switching it off opens it again.
        closeIfIdle();
    } else {
        _held = false;
        setMuted(false);
        watchGlobally();
    }
}

const TalkConversation* TalkKeys::liveConversation() const
{
    for (const TalkConversation& conversation : _conversations)
        if (conversation.live && conversation.live())
            return &conversation;
    return nullptr;
}

bool TalkKeys::live() const
{
    return liveConversation() != nullptr;
}

bool TalkKeys::liveMuted() const
{
    const TalkConversation* conversation = liveConversation();
    return conversation && conversation->muted && conversation->muted();
}

void TalkKeys::setMuted(bool muted)
{
    const TalkConversation* conversation = liveConversation();
    // A conversation offers only a toggle, so the current state is compared first; asking for the
    // state it already has must not flip it.
    if (!conversation || !conversation->muted || conversation->muted() == muted)
        return;
    if (conversation->toggleMute)
        conversation->toggleMute();
}

void TalkKeys::conversationChanged()
{
    // With push-to-talk on, a conversation that has just become live is muted here before the talk
    // key is ever pressed.
    closeIfIdle();
    Q_EMIT conversations.changed();
}

ChangeNotifier& callsMade()
{
    static ChangeNotifier made;
    return made;
}

void talkKeysFollow(ChangeNotifier& conversation)
{
    // Queued, so listeners run from the event loop and not in the middle of the caller's work.
    QMetaObject::invokeMethod(&callsMade(), [] { Q_EMIT callsMade().changed(); }, Qt::QueuedConnection);
    if (!talkKeysInstance())
        return;
    // The keys are the context object, so the connection ends with them or with the conversation,
    // whichever goes first.
    QObject::connect(&conversation, &ChangeNotifier::changed, talkKeysInstance().get(),
                     [] { talkKeys().conversationChanged(); });
}

void TalkKeys::closeIfIdle()
{
    if (_pttOn && !_held)
        setMuted(true);
    watchGlobally();
}

bool TalkKeys::onKey(std::int64_t id, bool down, bool repeat, const QString& text, bool typing)
{
    if (id == 0 || !live())
        return false;
    // In a text field a key that produces text belongs to the field: "m" is typed there, while F5,
    // which carries no text, still works.
    if (typing && !text.isEmpty())
        return false;
    if (_pttOn && id == _talkKey) {
        if (!repeat) {
            // _held must change before setMuted(): the toggle may signal a change, and
            // closeIfIdle() would mute again if it still saw the key as released.
            _held = down;
            setMuted(!down);
        }
        return true;
    }
    if (id == _muteKey && down) {
        // Auto-repeat is swallowed without toggling, otherwise holding the key would flicker
        // between muted and open.
        if (!repeat)
            setMuted(!liveMuted());
        return true;
    }
    return false;
}

bool TalkKeys::isGloballyDown(std::int64_t id)
{
    const auto keysym = globalKeysymOf(id);
    if (!keysym)
        return false;
    // Created on first need, so nothing is opened while no pollable key is asked for. A reader
    // that throws counts as the key being up.
    if (!_reader)
        _reader = platform::makeGlobalKeyReader();
    try {
        return _reader->isDown(*keysym);
    } catch (const std::exception&) {
        return false;
    }
}

void TalkKeys::watchGlobally()
{
    // The timer runs only while a conversation is live and some key could act on it; the talk key
    // counts only with push-to-talk on.
    const bool wanted = live() && (_muteKey != 0 || (_pttOn && _talkKey != 0));
    if (wanted && !_poll.isActive()) {
        _poll.startPeriodic(pollMs, [this] { pollKeys(); });
    } else if (!wanted && _poll.isActive()) {
        _poll.stop();
        _lastTalk = _lastMute = false;
    }
}

void TalkKeys::pollKeys()
{
    // In front, onKey() handles the same keys; polling as well would toggle mute twice for one
    // press.
    if (_inFront && _inFront()) {
        _lastTalk = _lastMute = false;
        return;
    }
    if (!live())
        return;
    if (_pttOn && _talkKey != 0) {
        const bool down = isGloballyDown(_talkKey);
        // The talk key acts on both edges, so a change made by other means is left alone while the
        // key stays as it is.
        if (down != _lastTalk) {
            _lastTalk = down;
            _held = down;
            setMuted(!down);
        }
    }
    if (_muteKey != 0) {
        const bool down = isGloballyDown(_muteKey);
        // Mute acts on the press only: readings of up, down, down, up give one toggle, at the
        // first down.
        if (down && !_lastMute)
            setMuted(!liveMuted());
        _lastMute = down;
    }
}

// Created on first use; after resetTalkKeys() the next call builds a fresh object that needs
// load() again.
TalkKeys& talkKeys()
{
    auto& instance = talkKeysInstance();
    if (!instance)
        instance = std::make_unique<TalkKeys>();
    return *instance;
}

void resetTalkKeys()
{
    talkKeysInstance().reset();
}

}  // namespace kestu
