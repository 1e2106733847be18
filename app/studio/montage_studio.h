// The montage editor: a full page over the studio on which the clips of a
// montage are arranged on a timeline, trimmed, split, given their speed,
// join, look and levels, previewed one clip at a time at their speeds, and
// rendered. Every change goes back to the studio at once, so the montage
// stays with it even when the editor closes without a render.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/studio/montage/montage_model.h"
#include "app/studio/story_video_preview.h"
#include "app/widgets/icons.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;

namespace kestu {

class MpvPlayer;
class VideoSurface;
class MontageStudioPage;

enum class MontageTool { trim, speed, join, look, sound };
inline constexpr MontageTool kMontageTools[] = {MontageTool::trim, MontageTool::speed, MontageTool::join,
                                                MontageTool::look, MontageTool::sound};

// A clip's preview: the player the editor drives and, for libmpv, what draws it.
struct MontagePreviewSource {
    std::shared_ptr<StoryLoopPlayer> player;
    std::shared_ptr<MpvPlayer> mpv;  // none: `still` is drawn instead (tests, scenes)
    QImage still;
};
using MontagePlayerFactory = std::function<MontagePreviewSource(const QString& file)>;
// libmpv unless replaced (tests, scenes).
MontagePlayerFactory& montagePlayerFactory();

using MontageChanged = std::function<void(const std::shared_ptr<MontageProject>&)>;

struct MontageStudioOptions {
    QStringList files;                      // a new montage's clips
    std::optional<QString> sound;           // a new montage's sound track
    std::shared_ptr<MontageProject> project;  // a montage to go on with; the files are then not used
    MontageChanged onChanged;
};

// "1:05" for 65,400 ms: whole minutes, then the seconds within the minute.
QString montageClock(std::int64_t ms);
// A timeline tile: its share of the strip (less the side padding), 56..4000 wide.
int montageTileWidth(int timelineWidth, std::int64_t clipMs, std::int64_t montageMs);
// The editor's own texts: Russian when the interface is, else English.
bool montageRussian();
QString montageToolLabel(MontageTool tool);
QString montageCurveLabel(SpeedCurve curve);
QString montageTransitionLabel(Transition transition);
QString montageFilterLabel(ClipFilter filter);

// A chip of the editor: a choice (highlighted when chosen) or an action,
// with an icon above its label for the tool row.
class MontageChip : public QWidget {
public:
    MontageChip(Icon icon, std::function<void()> onTap, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return _text; }
    void setChosen(bool chosen);
    bool chosen() const { return _chosen; }
    // The icon above the label (the tool row), not beside it.
    void setStacked(bool stacked) { _stacked = stacked; }
    void tap();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Icon _icon;
    QString _text;
    bool _chosen = false;
    bool _stacked = false;
    std::function<void()> _onTap;
};

// The trim window over a clip's whole length: two handles, values in ms.
class MontageRangeSlider : public QWidget {
public:
    MontageRangeSlider(std::function<void(double start, double end)> onMoved, QWidget* parent = nullptr);
    void setValues(double maximum, double start, double end);
    double start() const { return _start; }
    double end() const { return _end; }
    // Where a value stands on the track, in this widget's coordinates.
    double xOf(double value) const;
    QSize sizeHint() const override { return {240, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double _valueAt(double x) const;
    std::function<void(double, double)> _onMoved;
    double _maximum = 1;
    double _start = 0;
    double _end = 1;
    int _handle = -1;  // 0 start, 1 end, -1 none
};

// A labelled level, 0..1.
class MontageLevel : public QWidget {
public:
    MontageLevel(std::function<void(double)> onMoved, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setValue(double value);
    double value() const;
    void moveTo(double value);  // as the user would

private:
    QLabel* _label = nullptr;
    QSlider* _slider = nullptr;
    std::function<void(double)> _onMoved;
};

// The strip of clip tiles: a tap selects, a drag (starting at once) reorders.
class MontageTimeline : public QWidget {
public:
    static constexpr int kTileHeight = 56;
    static constexpr int kGap = 4;
    static constexpr int kPadding = 12;  // on each side

    explicit MontageTimeline(MontageStudioPage* page, QWidget* parent = nullptr);
    // Tiles sized for a timeline this wide.
    void relayout(int fullWidth);
    QRect tileRect(int index) const;
    int count() const { return int(_widths.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int _tileAt(QPoint point) const;
    int _dropIndex(int x) const;
    MontageStudioPage* _page;
    std::vector<int> _widths;
    int _fullWidth = 0;
    std::optional<int> _dragFrom;
    int _pressX = 0;
    int _dragX = 0;
};

class MontageStudioPage : public QWidget {
    Q_OBJECT
public:
    MontageStudioPage(QWidget* window, MontageStudioOptions options);
    ~MontageStudioPage() override;

    // Completes once, when the page has closed: the rendered file, or none.
    Future<std::optional<QString>> answer() const { return _answer.future(); }

    // What tests and scenes look at.
    const std::shared_ptr<MontageProject>& project() const { return _project; }
    int selected() const { return _selected; }
    StoryLoopPlayer* player() const { return _player.get(); }
    bool playerFailed() const { return _playerFailed; }
    bool playing() const { return _playing; }
    double playbackSpeed() const { return _speed; }
    MontageTool tool() const { return _tool; }
    std::optional<double> exportProgress() const { return _progress; }
    bool renderFailed() const { return _failed; }
    bool closed() const { return _closed; }
    QString title() const;
    MontageTimeline* timeline() const { return _timeline; }
    MontageRangeSlider* trimSlider() const { return _trim; }

    // What the controls do.
    QCoro::Task<void> select(int index, bool fitOutput = false);
    void toggle();
    void pause();
    QCoro::Task<void> finish();
    void cancelRender();
    void split();
    void deleteSelected();
    QCoro::Task<void> addClips();
    QCoro::Task<void> pickSound();
    void removeSound();
    void setTool(MontageTool tool);
    void trim(double startMs, double endMs);
    void toggleMute();
    void setCurve(SpeedCurve curve);
    void setTransition(Transition transition);
    void setFilter(ClipFilter filter);
    void setClipVolume(double volume);
    void setSoundVolume(double volume);
    void moveClip(int from, int to);
    void close(std::optional<QString> file = std::nullopt);
    // Scenes: a render shown as running, or as failed.
    void showRendering(double progress);
    void showRenderFailed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> _load();
    QCoro::Task<std::vector<Clip>> _clipsOf(QStringList files);
    void _projectChanged();
    void _tick();
    void _releasePlayer();
    void _rebuild();
    void _retranslate();
    void _layoutPreview();
    void _paintPreview(QPainter& painter, const QRectF& box);
    QRectF _previewBox() const;
    Clip* _clip();

    MontageStudioOptions _options;
    Completer<std::optional<QString>> _answer;
    std::shared_ptr<MontageProject> _project;
    int _selected = 0;
    std::shared_ptr<StoryLoopPlayer> _player;
    std::shared_ptr<MpvPlayer> _mpv;
    QImage _still;
    bool _playerFailed = false;
    int _selectGeneration = 0;
    bool _playing = false;
    double _speed = 1.0;
    MontageTool _tool = MontageTool::trim;
    std::optional<double> _progress;
    std::optional<int> _renderSession;
    bool _failed = false;
    bool _closed = false;

    QPushButton* _closeButton = nullptr;
    QLabel* _title = nullptr;
    QPushButton* _doneButton = nullptr;
    QWidget* _preview = nullptr;
    VideoSurface* _surface = nullptr;
    QPushButton* _muteButton = nullptr;
    QLabel* _length = nullptr;
    QScrollArea* _strip = nullptr;
    MontageTimeline* _timeline = nullptr;
    MontageChip* _soundRow = nullptr;
    std::vector<MontageChip*> _tools;
    QStackedWidget* _panels = nullptr;
    MontageRangeSlider* _trim = nullptr;
    MontageChip* _splitChip = nullptr;
    MontageChip* _deleteChip = nullptr;
    MontageChip* _addChip = nullptr;
    std::vector<MontageChip*> _curveChips;
    std::vector<MontageChip*> _joinChips;
    QLabel* _noJoin = nullptr;
    QWidget* _joinRow = nullptr;
    MontageLevel* _clipLevel = nullptr;
    MontageLevel* _trackLevel = nullptr;
    std::vector<MontageChip*> _lookChips;
    MontageChip* _pickSoundChip = nullptr;
    MontageChip* _removeSoundChip = nullptr;
    QWidget* _overlay = nullptr;
    QLabel* _renderingLabel = nullptr;
    QPushButton* _cancelButton = nullptr;
};

// Pushes the editor over `context`'s window (the studio stays under it with
// its state) and completes with the rendered file, or none when it closed
// without one. `onChanged` gets the project after loading, after the frame
// was fitted and after every change.
QCoro::Task<std::optional<QString>> openMontageStudio(QWidget* context, QStringList files, MontageChanged onChanged,
                                                      std::shared_ptr<MontageProject> project = nullptr,
                                                      std::optional<QString> sound = std::nullopt);

}  // namespace kestu
