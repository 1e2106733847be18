// A window with a scripted voice room, the clock in hand and the window's
// full-screen requests recorded.
#pragma once

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/screens/voice/voice_room_screen.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_voice_room.h"

namespace kestu::tests {

// Tests write their state into `model`, let it notify, settle the event loop, and then inspect the
// widgets under `window`. The member order matters: `window` is destroyed first and takes its
// child screens with it while the model and clock still exist.
class VoiceWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pressable::setAnimationDuration(0);
        voiceFullScreenSetter() = [this](bool on) { fullScreen.push_back(on); };
        window.resize(800, 900);
        installAppMessenger(&window);
        window.show();
        room = voiceRoom(7, QStringLiteral("Lounge"));
    }
    void TearDown() override
    {
        if (PointerMenu* menu = openPointerMenuOf(&window))
            menu->close();
        // The recording setter captures `this`, so it must be replaced before the fixture goes;
        // requests made during the settling below are dropped.
        voiceFullScreenSetter() = [](bool) {};
        settle();
    }

    static void settle()
    {
        // Several rounds, since handling one event or deferred deletion can post another.
        for (int i = 0; i < 4; ++i) {
            FakeClock::settle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Joined to `room` with these members.
    void joined(std::vector<VoiceRoomMember> members)
    {
        model.status_ = VoiceRoomStatus::joined;
        model.room_ = room;
        model.members_ = std::move(members);
        model.notify();
        settle();
    }

    QString toast() const { return appMessenger() && appMessenger()->isShowing() ? appMessenger()->currentText() : QString(); }

    // A null point means the centre, so (0, 0) itself cannot be asked for. A null widget fails and
    // returns from here, but the calling test runs on.
    static void click(QWidget* w, Qt::MouseButton button = Qt::LeftButton, QPoint at = {})
    {
        ASSERT_TRUE(w);
        QTest::mouseClick(w, button, {}, at.isNull() ? w->rect().center() : at);
        settle();
    }

    FakeClock clock;
    ScriptedVoiceRoom model;
    Chat room;
    std::vector<bool> fullScreen;
    QWidget window;
};

}  // namespace kestu::tests
