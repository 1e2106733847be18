// The voice room's page, its full-screen picture, the voice dock and the
// volume menu, over a scripted room.
//   voice-room        --state room=empty|presence|connecting|failed|moved|live|grid-1|grid-5|video-off|waiting
//   voice-fullscreen  --state who=screen|camera
//   voice-dock
//   voice-volume
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/screens/voice/voice_buttons.h"
#include "app/screens/voice/voice_room_screen.h"
#include "app/theme/theme.h"
#include "tests/support/scripted_voice_room.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

using tests::ScriptedVoiceRoom;
using tests::voiceMember;
using tests::voiceUser;

// Paints the whole window in the surface colour. The skin is looked up at each paint, so no colour
// is stored that could go stale.
class VoiceSceneWindow : public QWidget {
public:
    VoiceSceneWindow() { followSkin(this); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), skinOf(this).surface);
    }
};

// Blocks the caller for ms milliseconds while a nested event loop keeps handling timers, layout
// and paint events. The prepare steps use it to let the widgets settle before they return.
void voiceSceneRun(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Every call makes a separate model and registers its deletion for the end of the scene. The
// widgets receive it by reference and do not own it, so callers must not delete it. The
// full-screen setter is replaced by one that does nothing, so opening a picture changes no real
// window.
ScriptedVoiceRoom* voiceSceneModel()
{
    auto* model = new ScriptedVoiceRoom;
    model->onJoin = nullptr;
    atSceneEnd([model] { delete model; });
    voiceFullScreenSetter() = [](bool) {};
    return model;
}

VoiceRoomMember voiceSceneCamera(std::int64_t id, const QString& name, bool me = false)
{
    VoiceRoomMember m = voiceMember(id, name, me);
    m.cameraOn = true;
    m.hasVideo = true;
    return m;
}

// screenOn is set either way; picture only decides hasVideo. With false the member is sharing but
// has no picture yet, as Eve is in grid-5.
VoiceRoomMember voiceSceneShare(std::int64_t id, const QString& name, bool picture)
{
    VoiceRoomMember m = voiceMember(id, name);
    m.screenOn = true;
    m.hasVideo = picture;
    return m;
}

// The id 7 must match the key used for model.presence in voiceSceneState, or the people listed
// there would belong to another room.
const Chat& voiceSceneRoom()
{
    static const Chat room = tests::voiceRoom(7, QStringLiteral("Friday evening hangout"));
    return room;
}

// Fills the model for one named state and has to run before the screen is built on it. A name that
// matches no branch, such as empty, leaves the model as voiceSceneModel made it.
void voiceSceneState(ScriptedVoiceRoom& model, const QString& state)
{
    const Chat& room = voiceSceneRoom();
    const auto joinedWith = [&](std::vector<VoiceRoomMember> members) {
        model.status_ = VoiceRoomStatus::joined;
        model.room_ = room;
        model.members_ = std::move(members);
    };
    // Anna, who is id 1 and the "me" member elsewhere, is left out, since in these states she has
    // not joined.
    const std::vector<VoiceRoomParticipantView> present{
        {voiceUser(2, QStringLiteral("Boris Petrov")), false, false, false},
        {voiceUser(3, QStringLiteral("Clara Oswald")), true, true, false},
        {voiceUser(4, QStringLiteral("Dan")), false, false, true},
    };
    // The presence state needs nothing beyond this list; connecting and moved add their own change
    // to it below.
    if (state == QLatin1String("presence") || state == QLatin1String("connecting") || state == QLatin1String("moved"))
        model.presence[7] = present;
    if (state == QLatin1String("connecting")) {
        model.status_ = VoiceRoomStatus::joining;
        model.room_ = room;
    } else if (state == QLatin1String("failed")) {
        model.status_ = VoiceRoomStatus::failed;
        model.error_ = QStringLiteral("The media server did not answer in time.");
    } else if (state == QLatin1String("moved")) {
        model.moved = true;
    } else if (state == QLatin1String("live") || state == QLatin1String("video-off")) {
        // Each row shows a different condition: Boris speaks, Clara is muted with her volume at
        // 0.5, and Dan is silenced and has a name long enough to test the row's width.
        VoiceRoomMember boris = voiceMember(2, QStringLiteral("Boris Petrov"));
        boris.speaking = true;
        VoiceRoomMember clara = voiceMember(3, QStringLiteral("Clara Oswald"));
        clara.muted = true;
        VoiceRoomMember dan = voiceMember(4, QStringLiteral("Dan with a rather long display name that runs on"));
        joinedWith({voiceMember(1, QStringLiteral("Anna"), true), boris, clara, dan});
        model.volumes = {{3, 0.5}};
        model.silenced = {4};
        // Same members as live, so the two pictures differ only in the video and screen
        // permissions.
        if (state == QLatin1String("video-off")) {
            model.videoAllowed_ = false;
            model.screenAllowed_ = false;
        }
    } else if (state == QLatin1String("grid-1")) {
        joinedWith({voiceSceneCamera(1, QStringLiteral("Anna"), true), voiceMember(2, QStringLiteral("Boris Petrov"))});
        // The model's own camera flag is set along with Anna's member entry, so both agree that
        // her camera is on.
        model.cameraOn_ = true;
    } else if (state == QLatin1String("grid-5")) {
        // Five members, four of them with a picture: the cameras of Anna, Clara and Dan, and
        // Boris's screen. Eve shares without a picture, and the empty watching set means her share
        // is not being watched.
        VoiceRoomMember me = voiceSceneCamera(1, QStringLiteral("Anna"), true);
        VoiceRoomMember clara = voiceSceneCamera(3, QStringLiteral("Clara Oswald"));
        clara.muted = true;
        joinedWith({me, voiceSceneShare(2, QStringLiteral("Boris Petrov"), true), clara,
                    voiceSceneCamera(4, QStringLiteral("Dan")), voiceSceneShare(5, QStringLiteral("Eve"), false)});
        model.cameraOn_ = true;
        model.watching = {};
    } else if (state == QLatin1String("waiting")) {
        // Boris and Clara both share without a picture. Only id 3 is in watching, so Clara's share
        // is the one being waited for and Boris's is one not yet opened.
        joinedWith({voiceMember(1, QStringLiteral("Anna"), true), voiceSceneShare(2, QStringLiteral("Boris Petrov"), false),
                    voiceSceneShare(3, QStringLiteral("Clara Oswald"), false)});
        model.watching = {3};
    }
}

QWidget* voiceRoomScene(const SceneOptions& options)
{
    ScriptedVoiceRoom* model = voiceSceneModel();
    voiceSceneState(*model, options.state.value(QStringLiteral("room"), QStringLiteral("live")));
    auto* window = new VoiceSceneWindow;
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new VoiceRoomScreen(voiceSceneRoom(), std::nullopt, *model, window));
    return window;
}

QWidget* voiceFullScreenScene(const SceneOptions& options)
{
    ScriptedVoiceRoom* model = voiceSceneModel();
    // Only who=camera selects Clara's camera; any other value, or none, selects Boris's screen.
    const bool camera = options.state.value(QStringLiteral("who")) == QLatin1String("camera");
    VoiceRoomMember clara = voiceSceneCamera(3, QStringLiteral("Clara Oswald"));
    model->status_ = VoiceRoomStatus::joined;
    model->room_ = voiceSceneRoom();
    model->members_ = {voiceMember(1, QStringLiteral("Anna"), true),
                       camera ? clara : voiceSceneShare(2, QStringLiteral("Boris Petrov"), true)};
    // The entry belongs to Boris, id 2. With who=camera he is not in the room and it matches no
    // member.
    model->streamVolumes = {{2, 0.75}};
    auto* window = new VoiceSceneWindow;
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new VoiceRoomScreen(voiceSceneRoom(), std::nullopt, *model, window));
    // The id travels to voiceFullScreenOpen as a property, since the two functions share only the
    // window. It must name the member put in members_ above: 3 for Clara, 2 for Boris.
    window->setProperty("who", camera ? 3 : 2);
    return window;
}

void voiceFullScreenOpen(QWidget* window, const SceneOptions&)
{
    auto* screen = window->findChild<VoiceRoomScreen*>();
    screen->openFullScreen(window->property("who").toLongLong());
    voiceSceneRun(400);
}

QWidget* voiceDockScene(const SceneOptions&)
{
    auto* window = new VoiceSceneWindow;
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    // Each dock gets a model of its own, because status, title and member count differ from one to
    // the next in the same window.
    const auto add = [&](VoiceRoomStatus status, const QString& title, int members, bool compact, bool words) {
        ScriptedVoiceRoom* model = voiceSceneModel();
        model->status_ = status;
        model->room_ = tests::voiceRoom(7, title);
        // Ids start at 1 and the first member is the user: a count of 2 gives M1, marked as me,
        // and M2.
        for (int i = 0; i < members; ++i)
            model->members_.push_back(voiceMember(i + 1, QStringLiteral("M%1").arg(i + 1), i == 0));
        // Muting is tied to the count, so the docks with 5 and 6 members show it and those with 2
        // and 3 do not.
        model->muted_ = members > 4;
        // Sized by its hint through the layout, so it grows and shrinks with its label.
        auto* dock = new VoiceDock(*model, compact, words, [] {}, window);
        dock->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        column->addWidget(dock, 0, Qt::AlignLeft);
    };
    add(VoiceRoomStatus::joining, QStringLiteral("Friday evening hangout"), 2, false, false);
    add(VoiceRoomStatus::joined, QStringLiteral("Friday evening hangout"), 5, false, false);
    add(VoiceRoomStatus::joined, QString(), 3, false, false);
    add(VoiceRoomStatus::joined, QStringLiteral("Friday evening hangout"), 6, true, true);
    add(VoiceRoomStatus::joined, QStringLiteral("Friday evening hangout"), 2, true, false);
    column->addStretch(1);
    return window;
}

QWidget* voiceVolumeScene(const SceneOptions&)
{
    ScriptedVoiceRoom* model = voiceSceneModel();
    model->status_ = VoiceRoomStatus::joined;
    model->room_ = voiceSceneRoom();
    model->members_ = {voiceMember(1, QStringLiteral("Anna"), true), voiceSceneShare(2, QStringLiteral("Boris Petrov"), true),
                       voiceMember(3, QStringLiteral("Clara Oswald"))};
    // Boris has an entry in both maps, 1.35 here and 0.4 for his stream, and shares a screen with
    // a picture, so the menu opens on a member with two separate levels.
    model->volumes = {{2, 1.35}};
    model->streamVolumes = {{2, 0.4}};
    auto* window = new VoiceSceneWindow;
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new VoiceRoomScreen(voiceSceneRoom(), std::nullopt, *model, window));
    // The pointer is stored as void*, so voiceVolumeOpen must cast it back to exactly
    // ScriptedVoiceRoom*. The property does not own the model.
    window->setProperty("model", QVariant::fromValue<void*>(model));
    return window;
}

void voiceVolumeOpen(QWidget* window, const SceneOptions&)
{
    auto* model = static_cast<ScriptedVoiceRoom*>(window->property("model").value<void*>());
    auto* screen = window->findChild<VoiceRoomScreen*>();
    // The room is laid out at the window's size first: the pointer is
    // taken from where the row stands.
    voiceSceneRun(100);
    QWidget* row = screen->memberRow(2);
    // The pointer stands at the same place of the row in both reading directions.
    const bool rtl = window->layoutDirection() == Qt::RightToLeft;
    // The two fractions mirror each other. On a row 200 wide, 0.45 is 90 from the left edge and
    // 0.55 is 110 from it, which is 90 from the right.
    const double along = rtl ? 0.55 : 0.45;
    // The point lies on the row's bottom edge, in window coordinates. If there is no row for id 2,
    // it falls back to 40 in from the side where reading starts, at height 200; a window 1280 wide
    // gives x = 1240 from right to left.
    const QPointF at = row ? row->mapTo(window, QPointF(row->width() * along, row->height()))
                           : QPointF(rtl ? window->width() - 40 : 40, 200);
    runLogged(showVoiceVolume(QPointer<QWidget>(window), *model, 2, at), QStringLiteral("scene: voice volume"));
    // The menu's task has been started but not waited for, so the event loop must run for the menu
    // to be laid out and shown.
    voiceSceneRun(400);
}

}  // namespace

// The state is already in the model when the page is built, so the prepare step only gives the
// page 300 ms to settle.
KESTU_SCENE(QStringLiteral("voice-room"),
            {QStringLiteral("a voice room's page (--state "
                            "room=empty|presence|connecting|failed|moved|live|grid-1|grid-5|video-off|waiting)"),
             QSize(1280, 860), voiceRoomScene, [](QWidget*, const SceneOptions&) { voiceSceneRun(300); }});
KESTU_SCENE(QStringLiteral("voice-fullscreen"),
            {QStringLiteral("a voice room's picture full screen (--state who=screen|camera)"), QSize(1280, 800),
             voiceFullScreenScene, voiceFullScreenOpen});
KESTU_SCENE(QStringLiteral("voice-dock"),
            {QStringLiteral("the voice dock: connecting, joined with a count, untitled, compact"), QSize(500, 420),
             voiceDockScene, [](QWidget*, const SceneOptions&) { voiceSceneRun(100); }});
KESTU_SCENE(QStringLiteral("voice-volume"),
            {QStringLiteral("a member's volume menu over the room"), QSize(1280, 800), voiceVolumeScene,
             voiceVolumeOpen});

}  // namespace kestu::screenshot
