// Push-to-talk and the mute key, in the window and through the desktop poll.
#include <QtGui/QKeyEvent>
#include <gtest/gtest.h>

#include "app/calls/talk_keys.h"
#include "app/core/prefs.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using tests::FakeClock;

// Function keys have consecutive ids, F1 being 0x100000801, so F8 ends in 808. A character key's
// id is the code of its lower-case character: 0x6d is "m".
constexpr std::int64_t keyF8 = 0x100000808;
constexpr std::int64_t keyM = 0x6d;
constexpr std::int64_t keyCapsLock = 0x100000104;

// The call as the keys see it.
class FakeConversation : public ChangeNotifier {
public:
    bool live = false;
    bool muted = false;
    int toggles = 0;
    void start(bool on)
    {
        live = on;
        Q_EMIT changed();
    }
    // The functions and the notifier refer to this object, so it has to live for as long as the
    // talk keys use them. The toggle emits `changed` as well, so the talk keys hear of mutes they
    // made themselves.
    TalkConversation lend()
    {
        return {[this] { return live; }, [this] { return muted; },
                [this] {
                    ++toggles;
                    muted = !muted;
                    Q_EMIT changed();
                },
                this};
    }
};

struct FakeKeyboard {
    std::set<unsigned long> down;
    int reads = 0;
};

// The talk keys own the reader, so the held keys and the read counter sit in a FakeKeyboard
// outside it, where the test can still reach them.
class FakeKeyReader final : public platform::GlobalKeyReader {
public:
    explicit FakeKeyReader(FakeKeyboard* keyboard)
        : _keyboard(keyboard)
    {
    }
    bool isDown(unsigned long keysym) override
    {
        // Counts each question, so a test can tell "asked and found up" from "not asked at all".
        ++_keyboard->reads;
        return _keyboard->down.count(keysym) > 0;
    }

private:
    FakeKeyboard* _keyboard;
};

class TalkKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetTalkKeys();
        talkKeys().setConversation(call.lend());
        talkKeys().setKeyReader(std::make_unique<FakeKeyReader>(&keyboard));
        talkKeys().setInFront([this] { return inFront; });
        // Loading comes last, once the conversation, the reader and the window check are in place.
        talkKeys().load();
    }
    void TearDown() override { resetTalkKeys(); }
    // The defaults describe a fresh key-down outside any text field. The result says whether the
    // key was consumed, that is, kept from whatever else would have received it.
    bool press(std::int64_t id, bool down = true, bool repeat = false, const QString& text = {}, bool typing = false)
    {
        return talkKeys().onKey(id, down, repeat, text, typing);
    }
    tests::TempAppFolder folder;
    FakeClock fakeClock;
    FakeConversation call;
    FakeKeyboard keyboard;
    bool inFront = true;
};

TEST_F(TalkKeysTest, KeysAreStoredAndWrongTypesReadAsNone)
{
    talkKeys().setMuteKey(keyF8);
    talkKeys().setTalkKey(keyM);
    talkKeys().setPtt(true);
    EXPECT_EQ(prefs().getInt(QStringLiteral("kestu.talk.muteKey")), keyF8);
    EXPECT_EQ(prefs().getInt(QStringLiteral("kestu.talk.talkKey")), keyM);
    EXPECT_EQ(prefs().getBool(QStringLiteral("kestu.talk.pttOn")), true);
    // Both entries get a value of the wrong type: text for a number and a number for a switch.
    // They have to read as "no key" and "off", while the well-formed talk key next to them
    // survives.
    prefs().setString(QStringLiteral("kestu.talk.muteKey"), QStringLiteral("F8"));
    prefs().setInt(QStringLiteral("kestu.talk.pttOn"), 1);
    // Drops the values held in memory, so that `load()` has to take them from the preferences.
    resetTalkKeys();
    talkKeys().load();
    EXPECT_EQ(talkKeys().muteKey(), 0);
    EXPECT_EQ(talkKeys().talkKey(), keyM);
    EXPECT_FALSE(talkKeys().pttOn());
}

TEST_F(TalkKeysTest, APushToTalkCallStartsMutedAndTheTalkKeyOpensItWhileHeld)
{
    talkKeys().setTalkKey(keyM);
    talkKeys().setPtt(true);
    call.start(true);
    EXPECT_TRUE(call.muted) << "starts muted";

    struct Step {
        bool down, repeat;
        bool consumed, muted;
    };
    // Down opens the microphone, the repeat is consumed without changing anything, and the release
    // mutes it again. The repeat is consumed too, or a held letter would reach other handlers.
    for (const Step& s : {Step{true, false, true, false}, Step{true, true, true, false}, Step{false, false, true, true}}) {
        EXPECT_EQ(press(keyM, s.down, s.repeat), s.consumed);
        EXPECT_EQ(call.muted, s.muted);
    }
    // Typing the letter into a text field does not open the microphone.
    EXPECT_FALSE(press(keyM, true, false, QStringLiteral("m"), true));
    EXPECT_TRUE(call.muted);

    // Switching push-to-talk off unmutes the call.
    talkKeys().setPtt(false);
    // Without push-to-talk no key would open the microphone again, so the mute it caused must not
    // be left behind.
    EXPECT_FALSE(call.muted);
    EXPECT_FALSE(press(keyM)) << "a talk key without push-to-talk does nothing";
}

TEST_F(TalkKeysTest, TheMuteKeyTogglesOnKeyDownOnly)
{
    talkKeys().setMuteKey(keyF8);
    EXPECT_FALSE(press(keyF8)) << "nothing live";
    call.start(true);
    struct Step {
        bool down, repeat;
        bool consumed;
        int toggles;
    };
    // Auto-repeat is consumed but does not toggle, or a held key would flip the mute over and
    // over. The release is not consumed, unlike that of the talk key.
    for (const Step& s : {Step{true, false, true, 1}, Step{true, true, true, 1}, Step{false, false, false, 1},
                          Step{true, false, true, 2}}) {
        EXPECT_EQ(press(keyF8, s.down, s.repeat), s.consumed);
        EXPECT_EQ(call.toggles, s.toggles);
    }
    // Zero stands for "no key", and the talk key is unset here, so an event with id 0 must not
    // match it.
    EXPECT_FALSE(press(0));
    EXPECT_FALSE(press(keyM));
}

TEST_F(TalkKeysTest, OneKeyForBothActsAsTheTalkKeyUnderPushToTalk)
{
    talkKeys().setMuteKey(keyF8);
    talkKeys().setTalkKey(keyF8);
    talkKeys().setPtt(true);
    call.start(true);
    press(keyF8, true);
    EXPECT_FALSE(call.muted);
    // The press alone proves little, since a toggle would also open a muted call. Muting on
    // release is what only the talk key does.
    press(keyF8, false);
    EXPECT_TRUE(call.muted);
}

// The voice room is lent beside the call: the keys act on whichever of the
// two is live and leave the other alone.
TEST_F(TalkKeysTest, TheKeysActOnWhicheverConversationIsLive)
{
    FakeConversation room;
    talkKeys().addConversation(room.lend());
    talkKeys().setMuteKey(keyF8);
    talkKeys().setTalkKey(keyM);
    talkKeys().setPtt(true);
    EXPECT_FALSE(talkKeys().live());

    int reports = 0;
    QObject::connect(&talkKeys().conversations, &ChangeNotifier::changed, [&reports] { ++reports; });
    room.start(true);
    EXPECT_TRUE(talkKeys().live());
    EXPECT_GE(reports, 1);
    EXPECT_TRUE(room.muted) << "the room starts muted under push-to-talk";
    EXPECT_TRUE(press(keyM, true));
    EXPECT_FALSE(room.muted);
    EXPECT_TRUE(press(keyM, false));
    EXPECT_TRUE(room.muted);
    EXPECT_EQ(call.toggles, 0);

    room.start(false);
    EXPECT_FALSE(talkKeys().live());
    // Push-to-talk goes off before the call starts, so the call begins unmuted and one press of
    // the mute key leaves it muted.
    talkKeys().setPtt(false);
    call.start(true);
    // Push-to-talk already worked the room through its toggle, so the count is compared with this
    // value and not with zero.
    const int roomToggles = room.toggles;
    EXPECT_TRUE(press(keyF8, true));
    EXPECT_TRUE(call.muted);
    EXPECT_EQ(call.toggles, 1);
    EXPECT_EQ(room.toggles, roomToggles);
}

TEST_F(TalkKeysTest, ThePollRunsOnlyWhileLiveAndActsOnlyBehindTheWindow)
{
    talkKeys().setTalkKey(keyF8);
    talkKeys().setPtt(true);
    EXPECT_FALSE(talkKeys().polling());
    call.start(true);
    ASSERT_TRUE(talkKeys().polling());
    EXPECT_TRUE(call.muted);

    keyboard.down = {0xffc5};  // F8 held while the window is in front: the handler's job
    // Three polls of 30 ms pass. With the window in front the keyboard is not even read, or a key
    // would act twice, once through the window and once through the poll.
    fakeClock.advance(90);
    EXPECT_EQ(keyboard.reads, 0);
    EXPECT_TRUE(call.muted);

    inFront = false;
    fakeClock.advance(30);
    EXPECT_FALSE(call.muted) << "opens within one poll";
    keyboard.down.clear();
    fakeClock.advance(30);
    EXPECT_TRUE(call.muted);

    call.start(false);
    // The end of the call stops the timer as well, so the keyboard is not watched outside a
    // conversation.
    EXPECT_FALSE(talkKeys().polling());
}

TEST_F(TalkKeysTest, ThePollTogglesTheMuteKeyOnceAndNeverReadsCharacterKeys)
{
    inFront = false;
    talkKeys().setMuteKey(keyCapsLock);
    call.start(true);
    keyboard.down = {0xffe5};
    // Five polls see the same key down and count it as one press. A second press needs a poll that
    // finds the key up in between, which is why the keyboard is cleared and the clock advanced
    // below.
    for (int i = 0; i < 5; ++i)
        fakeClock.advance(30);
    EXPECT_EQ(call.toggles, 1) << "held is not pressed again";
    keyboard.down.clear();
    fakeClock.advance(30);
    keyboard.down = {0xffe5};
    fakeClock.advance(30);
    EXPECT_EQ(call.toggles, 2);

    // A letter as mute key: typing "m" in another program toggles nothing.
    talkKeys().setMuteKey(keyM);
    keyboard.reads = 0;
    keyboard.down = {'m'};
    // Ten polls without a single read: a character key has no keysym for the poll to ask about, so
    // it works only through the window.
    fakeClock.advance(300);
    EXPECT_EQ(call.toggles, 2);
    EXPECT_EQ(keyboard.reads, 0);
}

TEST(TalkKeyIds, QtKeysMapToLogicalIdsLabelsAndKeysyms)
{
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        quint32 nativeKey;
        std::int64_t id;
        QString label;
        std::optional<unsigned long> keysym;
    };
    // Character keys, and the media key here, have no keysym and so cannot be polled. The two
    // nines differ only in the keypad modifier, which moves the id from 0x39 to 0x200000239. Qt
    // uses one key code for both Shift keys, so the side comes from the native key: 0xffe2 is the
    // right one.
    const std::vector<Case> cases = {
        {Qt::Key_F1, {}, 0, 0x100000801, "F1", 0xffbe},
        {Qt::Key_F24, {}, 0, 0x100000818, "F24", 0xffd5},
        {Qt::Key_0, Qt::KeypadModifier, 0, 0x200000230, "Numpad 0", 0xffb0},
        {Qt::Key_9, Qt::KeypadModifier, 0, 0x200000239, "Numpad 9", 0xffb9},
        {Qt::Key_9, {}, 0, 0x39, "9", std::nullopt},
        {Qt::Key_A, {}, 0, 0x61, "A", std::nullopt},
        {Qt::Key_Space, {}, 0, 0x20, "Space", std::nullopt},
        {Qt::Key_Minus, {}, 0, 0x2d, "-", std::nullopt},
        {Qt::Key_Shift, {}, 0xffe2, 0x200000103, "Shift Right", 0xffe2},
        {Qt::Key_Control, {}, 0xffe3, 0x200000100, "Control Left", 0xffe3},
        {Qt::Key_CapsLock, {}, 0, 0x100000104, "Caps Lock", 0xffe5},
        {Qt::Key_Left, {}, 0, 0x100000302, "Arrow Left", 0xff51},
        {Qt::Key_MediaTogglePlayPause, {}, 0, 0x100000a05, "Media Play Pause", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        QKeyEvent event(QEvent::KeyPress, c.qtKey, c.modifiers, 0, c.nativeKey, 0);
        EXPECT_EQ(logicalKeyOf(event), c.id);
        EXPECT_EQ(logicalKeyLabel(c.id), c.label);
        EXPECT_EQ(globalKeysymOf(c.id), c.keysym);
    }
    // The empty label lets a caller recognise an unknown id and show something else, as the key
    // row does with its number.
    EXPECT_EQ(logicalKeyLabel(0x7777777777), QString()) << "no known key";
}

}  // namespace
}  // namespace kestu
