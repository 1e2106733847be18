// A voice note being recorded in the composer, in one phase (--state
// phase=idle|held|held-cancel|held-lock|locked|paused|finishing). The chat's
// recorder is a stand-in that records nothing; the scene's own clock stands
// still so the elapsed time shows a fixed value.
#include <map>

#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/net/session.h"
#include "app/recording/voice_recorder.h"
#include "app/screens/chat/composer.h"
#include "app/screens/chat/record_button.h"
#include "app/media_pick/rec_preview.h"
#include "platform/camera.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Starts at once; its stop never answers, so "finishing" stays on screen.
class VoiceSceneRecorder final : public VoiceRecorder {
public:
    QCoro::Task<bool> start() override { co_return true; }
    QCoro::Task<std::optional<QString>> stop() override
    {
        // No method of this class completes _never, so whoever awaits stop() stays suspended at
        // this point. The nullopt after it only gives the coroutine a result of the declared type.
        auto waiting = _never.future();
        co_await waiting;
        co_return std::nullopt;
    }
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> resume() override { co_return; }
    QCoro::Task<void> dispose() override { co_return; }

private:
    Completer<bool> _never;
};

// Shared by the build step, the prepare step and the end-of-scene handler. chat is declared after
// clock, so it is also destroyed before it.
struct VoiceSceneState {
    ManualClock clock;  // moves only when the scene moves it
    std::unique_ptr<ChatController> chat;
};

// The state is created on first use and lives until the process exits, so the clock address handed
// to setClock stays valid while a scene runs.
VoiceSceneState& voiceScene()
{
    static VoiceSceneState state;
    return state;
}

// The session, the clock and the recorder factory are installed before the controller is made, so
// the controller never exists alongside the real ones. The phase is not read here;
// prepareVoiceRecord applies it.
QWidget* buildVoiceRecord(const SceneOptions&)
{
    session();
    setClock(&voiceScene().clock);
    voiceRecorderFactory() = [] { return std::make_unique<VoiceSceneRecorder>(); };
    RecordButtonFace::setFillDuration(0);
    // The handler is registered before the controller exists, so it looks it up through
    // voiceScene() when it runs and tolerates a null one. The controller is disposed and freed
    // first, while the replaced clock and session are still installed; only then are they cleared.
    atSceneEnd([] {
        if (voiceScene().chat)
            voiceScene().chat->dispose();
        voiceScene().chat.reset();
        Outgoing::reset();
        voiceRecorderFactory() = nullptr;
        setClock(nullptr);
        setSession(nullptr);
    });
    Chat chat;
    chat.set_id(9100);
    chat.set_kind("direct");
    chat.set_title("Joanna Berg");
    User me;
    me.set_id(1);
    me.set_username("me");
    User joanna;
    joanna.set_id(2);
    joanna.set_username("joanna");
    joanna.set_name("Joanna Berg");
    // The controller belongs to the shared state and not to the board, because the composer takes
    // it by reference and prepareVoiceRecord needs it again.
    voiceScene().chat = std::make_unique<ChatController>(chat, std::vector<User>{me, joanna});
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 12);
    // The stretch takes all the spare height, which leaves the composer at the bottom, 12 above
    // the edge.
    column->addStretch(1);
    column->addWidget(new ChatComposerSurface(*voiceScene().chat, board));
    return board;
}

// Replays the gesture in the order a user makes it: start, let time pass, drag or lock, then pause
// or stop. Idle returns before the start, so no recording exists in that phase.
void prepareVoiceRecord(QWidget*, const SceneOptions& options)
{
    ChatController& chat = *voiceScene().chat;
    const QString phase = options.state.value(QStringLiteral("phase"), QStringLiteral("held"));
    if (phase == QLatin1String("idle"))
        return;
    // The controller goes in as a parameter because a coroutine keeps its parameters in its own
    // frame. A capture would live in the temporary lambda, which is gone once this statement ends.
    runLogged([](ChatController* c) -> QCoro::Task<void> {
        auto starting = c->startVoice();
        co_await std::move(starting);
    }(&chat),
              QStringLiteral("scene: voice"));
    voiceScene().clock.advance(0);
    // The prefix test covers held, held-cancel and held-lock, which show 7'400 elapsed; locked,
    // paused and finishing get 42'600.
    if (phase.startsWith(QLatin1String("held")))
        voiceScene().clock.advance(7'400);
    else
        voiceScene().clock.advance(42'600);
    // The cancel drag is nearly all sideways (-40, -4) and the lock drag nearly all upward (-6,
    // -40). Plain held gets neither. Any other phase is locked, so paused and finishing act on a
    // recording that is already locked.
    if (phase == QLatin1String("held-cancel"))
        chat.setRecordDrag(QPointF(-40, -4));
    else if (phase == QLatin1String("held-lock"))
        chat.setRecordDrag(QPointF(-6, -40));
    else if (phase != QLatin1String("held"))
        chat.lockRecording();
    if (phase == QLatin1String("paused"))
        runLogged(chat.pauseRecording(), QStringLiteral("scene: voice"));
    // This send cannot get past the recorder's stop(), which stays suspended, and that holds the
    // phase still for the picture.
    if (phase == QLatin1String("finishing"))
        runLogged(chat.stopRecordingAndSend(), QStringLiteral("scene: voice"));
}

}  // namespace

// The recording preview card over a drawn camera (--state zoom=<factor>,
// flip=off for a busy recorder).
class RecPreviewSceneCamera final : public platform::CameraController {
public:
    // The picture is painted once and frame() hands out that same image. A new QImage has
    // undefined pixels, so the gradient has to cover the whole rectangle before the shapes go on
    // top.
    RecPreviewSceneCamera()
    {
        _frame = QImage(1280, 720, QImage::Format_RGB32);
        QPainter p(&_frame);
        QLinearGradient sky(0, 0, 0, 720);
        sky.setColorAt(0, QColor(120, 170, 220));
        sky.setColorAt(1, QColor(40, 70, 50));
        p.fillRect(_frame.rect(), sky);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 240, 200));
        p.drawEllipse(QPointF(640, 260), 90, 90);
        p.setBrush(QColor(30, 50, 40));
        p.drawRect(QRectF(0, 560, 1280, 160));
    }
    bool initialized() const override { return true; }
    QSize previewSize() const override { return _frame.size(); }
    QImage frame() const override { return _frame; }
    // This is no coroutine, so the exception leaves at the call itself and not when a task is
    // awaited.
    QCoro::Task<QString> takePicture(QString) override { throw std::runtime_error("no pictures here"); }
    std::optional<std::pair<double, double>> zoomRange() const override { return std::make_pair(1.0, 8.0); }
    QCoro::Task<void> setZoom(double) override { co_return; }
    QCoro::Task<void> dispose() override { co_return; }

private:
    QImage _frame;
};

QWidget* buildRecPreview(const SceneOptions& options)
{
    auto* board = new Board;
    auto* camera = new RecPreviewSceneCamera;
    camera->setParent(board);
    // Without the option the factor is 1.6. Text that is not a number becomes 0, and the value is
    // passed on without being held to zoomRange().
    const double zoom = options.state.value(QStringLiteral("zoom"), QStringLiteral("1.6")).toDouble();
    // flip stays an empty function only for flip=off; otherwise it is a callable that does
    // nothing.
    RecPreview::OnFlip flip;
    if (options.state.value(QStringLiteral("flip")) != QLatin1String("off"))
        flip = [] {};
    auto* preview = new RecPreview(camera, zoom, [](double) {}, flip, board);
    auto* column = new QVBoxLayout(board);
    column->addStretch(1);
    column->addWidget(preview, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return board;
}

void prepareRecPreview(QWidget* board, const SceneOptions&)
{
    // The card size follows from the board's size, so it is worked out here and not while the
    // board is being built. The casts drop any fraction.
    if (auto* preview = board->findChild<RecPreview*>()) {
        const QSizeF card = recPreviewCardSize(board->size());
        preview->setFixedSize(int(card.width()), int(card.height()));
    }
}

KESTU_SCENE(QStringLiteral("rec-preview"),
            {QStringLiteral("The recording preview card (--state zoom=<factor>, flip=off)"), QSize(400, 900),
             buildRecPreview, prepareRecPreview});

KESTU_SCENE(QStringLiteral("voice-record"),
            {QStringLiteral("A voice note in the composer (--state "
                            "phase=idle|held|held-cancel|held-lock|locked|paused|finishing)"),
             QSize(400, 200), buildVoiceRecord, prepareVoiceRecord});

}  // namespace kestu::screenshot
