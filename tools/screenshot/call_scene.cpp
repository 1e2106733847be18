// The call screen and the docks.
//   call-overlay  --state call=ringing|awaiting|dialling|active-audio|active-video|reconnecting|ended-busy|stats
//   call-options  the options sheet of a running call
//   share-quality the stream quality menu
//   docks         --state form=strip|bar|title|side, dock=call|elsewhere|joining|video|all
//                 (the side form wants a portrait window, e.g. -w 600 -h 900)
// The call runs over the local server's connection (the one --demo or
// --server names, else the demo world run in this process; ended-busy with
// --settle 0, as the call goes idle 1.2 s after it ended) with a recording
// WebRTC client in place of real media.
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include "app/calls/call_controller.h"
#include "app/chat/chat_cache.h"
#include "app/core/settings.h"
#include "app/net/api.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/playback/mpv_player.h"
#include "app/playback/video_message.h"
#include "app/screens/app_shell.h"
#include "app/screens/call/call_controls.h"
#include "app/screens/call/call_entry.h"
#include "app/screens/call/call_overlay.h"
#include "app/screens/call/call_video_view.h"
#include "app/screens/call/screen_share_menu.h"
#include "app/screens/shell/docks.h"
#include "app/screens/shell/shell_chrome.h"
#include "app/theme/theme.h"
#include "kestu.pb.h"
#include "kestu_chat.pb.h"
#include "tests/support/recording_call_media.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scene_checks.h"
#include "tools/screenshot/scenes.h"
#include "tools/screenshot/server_link.h"

namespace kestu::screenshot {
namespace {

void callSceneRun(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    // The call's own timers run on the program's clock.
    if (SteppedTime* stepped = SteppedTime::current())
        stepped->run(ms);
}

// The same once `arrived`: where time is stepped, the real clock runs only
// until then (bounded by `ms`), and the stepped one `ms` as before.
void callSceneRunUntil(int ms, const std::function<bool()>& arrived, bool onProgramClock = false)
{
    SteppedTime* stepped = SteppedTime::current();
    if (!stepped) {
        callSceneRun(ms);
        return;
    }
    // Stepped, the program's clock gets its `ms` below: what falls due on
    // it is there after them.
    if (!onProgramClock || !stepped->stepsProgramClock())
        sceneSpin(arrived, ms);
    stepped->run(ms);
}

tests::RecordingRtcEngine& callSceneEngine()
{
    static tests::RecordingRtcEngine* engine = nullptr;
    if (!engine) {
        engine = new tests::RecordingRtcEngine;
        atSceneEnd([] {
            resetCalls();
            delete engine;
            engine = nullptr;
        });
    }
    return *engine;
}

// The signed-in user's chats: those the link listed, else those of the
// demo world this process runs.
std::vector<ChatSummary> callSceneChats()
{
    if (serverLink())
        return serverLink()->chats();
    demoWorld(0);
    auto chats = std::make_shared<std::vector<ChatSummary>>();
    auto done = std::make_shared<bool>(false);
    runLogged(
        [](std::shared_ptr<std::vector<ChatSummary>> out, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            try {
                auto listing = api::listChats(session().api());
                *out = co_await listing;
            } catch (...) {
            }
            *done = true;
        }(chats, done),
        QStringLiteral("scene: chats"));
    sceneSpin([done] { return *done; });
    return *chats;
}

// The chat the scene's call runs in: a direct chat of the demo world, its
// list kept in the cache so the screen finds the peer's name.
std::uint64_t callSceneChat()
{
    const std::vector<ChatSummary> chats = callSceneChats();
    chatCache().save(chats);
    chatCache().finishWrites();
    for (const ChatSummary& row : chats)
        if (row.chat().kind() == "direct" && row.members_size() == 2)
            return row.chat().id();
    return 77;
}

Envelope callSceneOffer(std::uint64_t chat, std::uint64_t callId)
{
    tests::RecordingRtcPeer maker(nullptr, {}, 900);
    Envelope envelope;
    auto* offer = envelope.mutable_call_offer();
    offer->set_chat_id(chat);
    offer->set_call_id(callId);
    offer->set_media(CALL_MEDIA_AUDIO);
    offer->set_sdp(maker.description("offer").toStdString());
    offer->set_from_user_id(2);
    return envelope;
}

QCoro::Task<void> callSceneDial(std::uint64_t chat)
{
    auto dialling = startCall(CallChat{chat, QStringLiteral("direct"), QString()});
    co_await dialling;
}

// The window under the call: a plain page standing in for the shell.
class CallSceneWindow : public QWidget {
public:
    CallSceneWindow() { followSkin(this); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), skinOf(this).surface);
    }
};

QWidget* buildCallWindow(const SceneOptions&)
{
    // The call binds to the session there is when it is first asked for.
    if (!serverLink())
        demoWorld(0);
    callEnvironmentDefaults().engine = &callSceneEngine();
    callEnvironmentDefaults().showCallStats = [] { return appSettings().value().showCallStats; };
    auto* window = new CallSceneWindow;
    new CallOverlayHost(window);
    return window;
}

// A camera picture: a lit room with a figure, as a camera would show it.
QImage callScenePicture(QSize size, QColor wall, QColor shirt)
{
    QImage picture(size, QImage::Format_RGB32);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient light(0, 0, size.width(), size.height());
    light.setColorAt(0, wall.lighter(140));
    light.setColorAt(1, wall.darker(160));
    p.fillRect(picture.rect(), light);
    const double w = size.width(), h = size.height();
    p.setPen(Qt::NoPen);
    p.setBrush(shirt);
    p.drawEllipse(QRectF(w * 0.3, h * 0.62, w * 0.4, h * 0.7));
    p.setBrush(QColor(231, 190, 160));
    p.drawEllipse(QRectF(w * 0.41, h * 0.25, w * 0.18, h * 0.4));
    p.setBrush(QColor(60, 40, 30));
    p.drawChord(QRectF(w * 0.40, h * 0.22, w * 0.20, h * 0.22), 0, 180 * 16);
    return picture;
}

// Brings the one call into the asked state.
void driveCall(const QString& want)
{
    CallController& call = calls();
    const std::uint64_t chat = callSceneChat();
    ApiService& api = session().api();
    const auto ring = [&] {
        api.callSignals.publish(callSceneOffer(chat, 4711));
        // The offer is taken on a later turn: the call rings, or (drawn
        // again) the running call takes it as a new offer.
        callSceneRunUntil(50, [&call] { return call.state() != CallState::idle; });
    };
    const auto answer = [&] {
        ring();
        runLogged(call.accept(), QStringLiteral("scene: answer"));
        callSceneRunUntil(200, [] { return callSceneEngine().last() != nullptr; });
        if (auto* peer = callSceneEngine().last())
            peer->state(platform::RtcPeerState::connected);
    };
    if (want == QLatin1String("ringing")) {
        ring();
    } else if (want == QLatin1String("awaiting")) {
        call.ringFromPush(QString(), chat, 4712, false);
        runLogged(call.accept(), QStringLiteral("scene: answer"));
    } else if (want == QLatin1String("dialling")) {
        runLogged(callSceneDial(chat), QStringLiteral("scene: dial"));
    } else if (want == QLatin1String("reconnecting")) {
        answer();
        if (auto* peer = callSceneEngine().last())
            peer->state(platform::RtcPeerState::disconnected);
    } else if (want == QLatin1String("ended-busy")) {
        runLogged(callSceneDial(chat), QStringLiteral("scene: dial"));
        callSceneRun(300);
        Envelope end;
        end.mutable_call_end()->set_chat_id(chat);
        end.mutable_call_end()->set_call_id(call.callId());
        end.mutable_call_end()->set_reason(CALL_END_REASON_BUSY);
        api.callSignals.publish(end);
    } else if (want == QLatin1String("stats")) {
        appSettings().setShowCallStats(true);
        answer();
        callSceneRun(2100);
        if (auto* peer = callSceneEngine().last())
            peer->answerStats({QVariantMap{{QStringLiteral("type"), QStringLiteral("outbound-rtp")},
                                           {QStringLiteral("kind"), QStringLiteral("video")},
                                           {QStringLiteral("frameWidth"), 1280},
                                           {QStringLiteral("frameHeight"), 720},
                                           {QStringLiteral("framesPerSecond"), 30},
                                           {QStringLiteral("bytesSent"), 2'000'000}}});
    } else if (want == QLatin1String("active-video")) {
        answer();
        runLogged(call.setCameraOn(true), QStringLiteral("scene: camera"));
        callSceneRun(100);
        if (auto* peer = callSceneEngine().last())
            peer->track(QStringLiteral("video-1"), platform::RtcKind::video, QStringLiteral("1"));
        Envelope video;
        video.mutable_call_video()->set_chat_id(chat);
        video.mutable_call_video()->set_call_id(call.callId());
        video.mutable_call_video()->set_on(true);
        api.callSignals.publish(video);
    } else {
        answer();
    }
    // The screen comes in on the program's clock.
    callSceneRunUntil(
        CallOverlayHost::kEntryMs + 200,
        [] {
            for (QWidget* top : QApplication::topLevelWidgets())
                for (auto* host : top->findChildren<CallOverlayHost*>())
                    if (host->shown() && host->progress() >= 1)
                        return true;
            return false;
        },
        true);
    // The recording client sends no pictures: the views get drawn ones.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* overlay = top->findChild<CallOverlay*>();
        if (!overlay)
            continue;
        if (overlay->hasRemoteVideo())
            overlay->remoteView()->showPicture(callScenePicture({1280, 720}, QColor(70, 110, 140), QColor(180, 60, 60)));
        if (overlay->hasLocalVideo())
            overlay->selfView()->showPicture(callScenePicture({1280, 720}, QColor(150, 130, 90), QColor(40, 90, 60)));
        // The controls hide 2 s after the last movement: a movement shows them.
        if (overlay->autoHide())
            overlay->mouseMoved({1, 0});
    }
    // A call with video fades its controls and pictures in on the program's
    // clock; one without has nothing more to come.
    callSceneRunUntil(
        500,
        [] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* overlay = top->findChild<CallOverlay*>(); overlay && overlay->videoMode())
                    return false;
            return true;
        },
        true);
}

void prepareCall(QWidget*, const SceneOptions& options)
{
    driveCall(options.state.value(QStringLiteral("call"), QStringLiteral("active-audio")));
}

void prepareOptions(QWidget* window, const SceneOptions&)
{
    driveCall(QStringLiteral("active-audio"));
    auto* controls = window->findChild<CallControls*>();
    if (!controls)
        return;
    if (QWidget* more = controls->button(QStringLiteral("more"))) {
        const QPointF at = QRectF(more->rect()).center();
        const QPointF global = more->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(more, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(more, &release);
    }
    // The sheet opens without an entrance; what it shows lands on the turns
    // that follow.
    callSceneRunUntil(300, [window] {
        auto* sheet = window->findChild<CallOptionsSheet*>();
        return sheet && sheet->isVisible();
    });
}

// --- the docks ---

class CallSceneDocks : public DockSource {
public:
    explicit CallSceneDocks(QString dock)
        : _dock(std::move(dock))
    {
    }
    DockSnapshot snapshot() const override
    {
        DockSnapshot s;
        if (_dock == QLatin1String("call") || _dock == QLatin1String("all")) {
            s.call = CallPhase::connected;
            s.callMinimised = true;
            s.videoMessage = _dock == QLatin1String("all");
        } else if (_dock == QLatin1String("video")) {
            s.videoMessage = true;
        } else {
            s.remoteCall = true;
            s.takeOverPending = _dock == QLatin1String("joining");
        }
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

private:
    QString _dock;
};

QWidget* buildDocks(const SceneOptions& options)
{
    static CallSceneDocks* docks = nullptr;
    delete docks;
    docks = new CallSceneDocks(options.state.value(QStringLiteral("dock"), QStringLiteral("call")));
    setDockSource(docks);
    const QString which = options.state.value(QStringLiteral("dock"));
    if (which == QLatin1String("video") || which == QLatin1String("all")) {
        // A player that was never opened: the dock shows its controls at rest.
        videoMessagePlayer().setValue(MpvPlayer::file(QStringLiteral("/nonexistent/clip.mp4")));
        atSceneEnd([] {
            if (auto held = videoMessagePlayer().value())
                held->dispose();
            videoMessagePlayer().setValue(nullptr);
        });
    }
    const QString form = options.state.value(QStringLiteral("form"), QStringLiteral("bar"));
    appSettings().setSideMediaCapsule(form == QLatin1String("side"));
    installShellChrome();
    auto* shell = new AppShell(true);
    if (form == QLatin1String("title")) {
        Chat chat;
        chat.set_id(5);
        chat.set_kind("group");
        chat.set_title("Weekend hikes");
        shell->state().openChat(chat, {});
    } else if (form == QLatin1String("strip")) {
        shell->state().openSearch();
    }
    return shell;
}

QWidget* buildQualityWindow(const SceneOptions&) { return new CallSceneWindow; }

void openQualityMenu(QWidget* window, const SceneOptions&)
{
    runLogged(showScreenShareQualityMenu(
                  window, [](ScreenShareQuality) -> QCoro::Task<bool> { co_return true; },
                  ScreenShareQuality::fullHd),
              QStringLiteral("scene: stream quality"));
    callSceneRun(300);
}

}  // namespace

KESTU_SCENE(QStringLiteral("share-quality"),
            {QStringLiteral("the stream quality menu, 1080p / 60 in force"), QSize(800, 600), buildQualityWindow,
             openQualityMenu});
KESTU_SCENE(QStringLiteral("call-overlay"),
            {QStringLiteral("the call screen (--state call=ringing|awaiting|dialling|active-audio|active-video|reconnecting|"
                            "ended-busy|stats)"),
             QSize(800, 600), buildCallWindow, prepareCall});
KESTU_SCENE(QStringLiteral("call-options"),
            {QStringLiteral("the options sheet of a running call"), QSize(800, 600), buildCallWindow,
             prepareOptions});
KESTU_SCENE(QStringLiteral("docks"),
            {QStringLiteral("the docks (--state form=strip|bar|title|side, dock=call|elsewhere|joining|video|all)"),
             QSize(1000, 700), buildDocks, [](QWidget*, const SceneOptions&) { callSceneRun(300); }});

}  // namespace kestu::screenshot
