// The stage a presentation is shown on, one slide at a time on black.
//
// In preview it shows a given document and the user turns its slides here
// (taps, drags, keys, the bar at the bottom); nothing goes to the server. Live,
// it follows the show the server reports: a user who may manage starts it,
// turns its slides and stops it; everyone else watches. The presenter's own
// client turns slides by itself when the deck asks for it, and each slide's
// soundtrack plays once from its start. Slides change with a 260 ms slide or
// cross-fade, at once for "none".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QtCore/QPointer>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/canvas/presentation_data.h"
#include "app/core/async.h"
#include "app/core/clock.h"
#include "kestu_workspace.pb.h"

class QLabel;

namespace kestu {

class ApiService;
class AudioEngine;
class IconButton;
class LabelButton;
class PresentationSlideView;

inline constexpr std::int64_t kStageTransitionMs = 260;
inline constexpr int kStageFrameMs = 16;
// A drag ending faster than this turns the preview.
inline constexpr double kStageSwipeSpeed = 80;

struct PresentationStageInputs {
    // Preview: the document shown, turned locally from `startIndex`.
    std::optional<WorkDoc> preview;
    int startIndex = 0;
    // Live: the version shown (setDoc follows it) and the running show.
    WorkDoc doc;
    std::optional<CanvasPresentation> live;
    bool start = false;  // start a show once shown, unless one runs
    bool manageAtFirst = false;
    bool mayManage = false;
    std::uint64_t myId = 0;
    // Every reply of the stage's requests.
    std::function<void(const CanvasPresentation&)> onLive;
    // Leaves the page (back, the close button, Escape in preview).
    std::function<void()> leave;
    // Unix milliseconds; tests put their own clock in its place.
    std::function<std::int64_t()> wallMs;
};

// The soundtrack engines the stage makes (createAudioEngine; tests hand their own).
std::function<std::unique_ptr<AudioEngine>()>& _stageAudioEngines();

class PresentationStage : public QWidget {
    Q_OBJECT
public:
    enum class State { preview, waiting, presenting, watching, over };

    PresentationStage(ApiService& api, PresentationStageInputs inputs, QWidget* parent = nullptr);
    ~PresentationStage() override;

    // A newer version of the document (live mode).
    void setDoc(const WorkDoc& doc);
    // The show as the editor now keeps it (live mode).
    void setLive(std::optional<CanvasPresentation> live);

    // --- what is shown ---
    State state() const;
    bool isPreview() const { return _in.preview.has_value(); }
    int index() const;
    int slideCount() const { return int(_deck.slides.size()); }
    const PresentationSlide* visibleSlide() const;
    bool holdsControls() const { return _manage; }
    bool seenLive() const { return _seenLive; }
    bool sending() const { return _sending; }
    bool soundOn() const { return _soundOn; }
    bool fullScreen() const { return _fullScreen; }
    bool startShown() const;
    bool startEnabled() const;
    bool autoplayArmed() const { return _autoplay.isActive(); }
    // The run and slide whose soundtrack plays, or none.
    std::optional<std::pair<std::optional<std::uint64_t>, int>> soundtrackKey() const { return _soundKey; }
    AudioEngine* soundtrack() const { return _engine.get(); }
    // 0..1 through the running slide change; none when no change runs.
    std::optional<double> transitionProgress() const;
    PresentationSlideView* slideView() const { return _view; }

    // --- what a user does ---
    void turnPreview(int step);
    QCoro::Task<void> send(QString action, int slide = 0);
    void startShow();
    void takeControls();
    void setSoundOn(bool on);
    void setFullScreen(bool on);

    // Draws one frame of a slide change at `progress` (0..1) between two
    // pictures of the slide area; the stage's own paint and the benchmarks use it.
    static void paintTransition(QPainter& painter, const QRect& area, const QPixmap& from, const QPixmap& to,
                                double progress, const std::string& transition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readDoc(const WorkDoc& doc);
    void changed();
    void rebuild();
    void layoutParts();
    void showSlide(bool animate);
    void endChange();
    void retakePictures();
    void scheduleStart();
    void queueAutoplay();
    QCoro::Task<void> updateSoundtrack();
    void stopSoundtrack();
    std::int64_t wallNow() const;
    const WorkDoc& shownDoc() const;
    QRect bodyRect() const;

    ApiService& _api;
    PresentationStageInputs _in;
    PresentationData _deck;
    std::map<std::string, Attachment> _files;
    int _previewIndex = 0;
    bool _seenLive = false;
    bool _manage = false;
    bool _fullScreen = false;
    bool _sending = false;
    bool _soundOn = true;
    bool _started = false;
    Timer _autoplay;
    Timer _startTimer;
    Timer _frames;
    std::shared_ptr<AudioEngine> _engine;
    std::optional<Completer<bool>> _soundLoad;
    std::optional<std::pair<std::optional<std::uint64_t>, int>> _soundKey;

    // The slide change in progress: pictures of both slides and its start.
    std::optional<int> _shownIndex;
    QPixmap _fromPicture;
    QPixmap _toPicture;
    std::optional<std::int64_t> _changeStartedMs;
    std::int64_t _frameMs = 0;  // when the frame on screen was due

    // A press on the preview: where, when, and the last moves for the speed.
    std::optional<QPointF> _pressAt;
    QPointF _lastMove;
    std::int64_t _lastMoveMs = 0;
    double _speed = 0;

    QWidget* _bar = nullptr;
    IconButton* _back = nullptr;
    QLabel* _title = nullptr;
    LabelButton* _manageButton = nullptr;
    LabelButton* _startButton = nullptr;
    IconButton* _previous = nullptr;
    IconButton* _next = nullptr;
    IconButton* _stop = nullptr;
    IconButton* _sound = nullptr;
    IconButton* _full = nullptr;
    IconButton* _exit = nullptr;
    QWidget* _previewBar = nullptr;
    IconButton* _previewPrevious = nullptr;
    IconButton* _previewNext = nullptr;
    QLabel* _counter = nullptr;
    PresentationSlideView* _view = nullptr;
    PresentationSlideView* _leaving = nullptr;
};

}  // namespace kestu
