// The creation studio: one full-window page in which a post, a story, a
// recording for the videos feed and an article are composed side by side and
// kept together in one draft on disk. Publishing is handed over: the page
// saves, closes, and the opener runs the publication after it has gone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/feed/publish_post.h"
#include "app/studio/montage/montage_model.h"
#include "app/studio/story_edits.h"
#include "app/studio/publish_options.h"
#include "app/studio/studio_camera.h"
#include "app/studio/studio_stage.h"
#include "app/studio/studio_publish.h"
#include "app/studio/studio_state.h"

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace kestu {

namespace places {
class PlaceField;
}

class ArticlePane;
class GlossyButton;
class IconButton;
class Pressable;
struct PickMediaOptions;
class LivePostPreview;
class PostDraft;
class PostTray;
class SegmentedTabs;
class StudioDraft;
class TextButton;
class WindowModal;

struct CreateCenterOptions {
    std::shared_ptr<StudioDraft> draft;
    std::shared_ptr<const Post> editing;
    bool startWithPost = false;
    std::optional<PostTarget> target;
};

// Opens the studio over `context`'s window and completes once it has closed
// and the publication it handed over has finished: the published post, a
// story (`story` set), or none.
QCoro::Task<std::optional<StudioPublished>> openCreateCenter(QWidget* context, CreateCenterOptions options = {});

// openCreateCenter for an opener that does not wait for the result.
void startCreateCenter(QWidget* context, CreateCenterOptions options);

// Whether the program is in the foreground for the studio. On the desktop a
// window that only lost the focus stays in the foreground: only a hidden or
// minimised window, or a hidden program, is in the background.
class StudioLifecycle : public QObject {
    Q_OBJECT
public:
    explicit StudioLifecycle(QWidget* window);
    bool foreground() const { return _foreground; }

signals:
    void changed(bool foreground);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QPointer<QWidget> _window;
    bool _foreground = true;
};

// Asks for one file: any type, or sound files only. Replaceable for tests.
using StudioFilePicker = std::function<QCoro::Task<std::optional<QString>>(QWidget* context, bool anyType)>;
StudioFilePicker& studioFilePicker();
// Asks for photos, videos or a GIF; and for a place. Replaceable for tests.
using StudioMediaPicker = std::function<QCoro::Task<QStringList>(QWidget* context, PickMediaOptions options)>;
StudioMediaPicker& studioMediaPicker();
using StudioPlacePicker =
    std::function<QCoro::Task<std::optional<PostPlace>>(QWidget* context, std::optional<PostPlace> initial)>;
StudioPlacePicker& studioPlacePicker();

class CreateCenterPage : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kAutosaveMs = 4000;

    CreateCenterPage(QWidget* window, CreateCenterOptions options);
    ~CreateCenterPage() override;

    // Completes once, when the page has gone: the handed-over publication,
    // or none.
    Future<std::optional<StudioPublish>> answer() const { return _answer.future(); }

    // What tests and scenes look at.
    StudioMode mode();
    std::optional<QString> account();
    bool restoring() const { return _restoring; }
    bool finished() const { return _finished; }
    bool busy() const { return _busy; }
    bool inForeground() const { return _inForeground; }
    int lifecycleGeneration() const { return _lifecycleGeneration; }
    const std::shared_ptr<StudioDraft>& pageDraft() const { return _pageDraft; }
    PostDraft& postDraft() { return *_post; }
    PostDraft& recExtras() { return *_recExtras; }
    std::optional<PostTarget> _target();
    std::optional<PostTarget> _profileTarget();
    StudioState _state();
    std::optional<PostPlace> _placeFor(StudioMode which);
    // The edited post's media that it keeps.
    std::vector<Attachment> _retainedAttachments() const;
    StudioLifecycle* lifecycle() const { return _lifecycle; }
    QPlainTextEdit* postTextField() const { return _postText; }
    QPlainTextEdit* captionField() const { return _caption; }
    // The story's Next at the top right, the text card's centred hint.
    QWidget* storyNext() const;
    QLabel* cardHint() const { return _cardHint; }
    // Sizes the text card's field to its text, between the free halves.
    void _fitCardText();
    std::uint32_t cardColour() const { return _cardColor; }

    // What the controls do.
    void setMode(StudioMode mode);
    void _rememberPlace(StudioMode which, std::optional<PostPlace> place);
    void _autosaveNow();
    QCoro::Task<std::shared_ptr<StudioDraft>> _save(std::optional<bool> archive = std::nullopt);
    QCoro::Task<void> _closePreview();
    QCoro::Task<void> _publishPost();
    QCoro::Task<void> _share();
    QCoro::Task<void> _publishRec();
    QCoro::Task<void> _archiveDraft();
    QCoro::Task<void> _chooseTarget();
    void setRecVideo(std::optional<QString> file);
    // The rec mode's montage editor over the page: the montage kept so far,
    // or a new one of `files`; its render becomes the rec video.
    QCoro::Task<void> _editMontage(QStringList files);
    const std::shared_ptr<MontageProject>& montage() const { return _montage; }
    // The recording's confirmation over the window, wired to this page.
    WindowModal* showRecConfirm();

    // Tests: the rec confirmation answers this instead of showing.
    std::function<bool()> recConfirmForTests;

    // The capture and the camera stage.
    StudioCamera& capture() { return *_capture; }
    class StudioCameraStage* cameraStage() const { return _cameraStage; }
    StudioStageKind stageKind();
    StudioEnabled enabledControls();
    bool textCard() const { return _textCard; }
    const std::optional<QString>& storyMedia() const { return _storyMedia; }
    bool postPreviewShown() const { return _postPreviewShown; }
    LivePostPreview* postPreview() const { return _postPreview; }
    // Switches the mode (and the capture tab when given) unless capture,
    // a pause, a publication or an edit holds it.
    void _setMode(StudioMode mode, std::optional<bool> video = std::nullopt);
    void _swipe(double velocity);
    // Captured or picked files, for the current mode.
    void _chosen(QStringList files);
    QCoro::Task<void> _gallery();
    QCoro::Task<void> _pickSound();
    // The article editor while the article mode shows it.
    ArticlePane* articlePane() const;
    // The page is white: an article on a light page.
    bool _light();

    // The story stage: its tools (text, link, place, GIF, effect, frame),
    // the GIF chosen, replaced or removed, and the story's place.
    StoryEdits& storyEdits() { return _storyEdits; }
    IconButton* storyTool(int index) const { return _storyTools.at(std::size_t(index)); }
    IconButton* storyPlaceButton() const { return _storyPlaceButton; }
    QWidget* storyPlacePill() const;
    QCoro::Task<void> _pickStoryGif();
    QCoro::Task<void> _editStoryPlace();
    // The post stage: the chips of the kept media, the camera, the mosaic's
    // template menu, the recording and the audio file.
    QWidget* retainedChips() const { return _retainedChips; }
    QWidget* postTool(const char* name) const;
    QCoro::Task<void> _addPostAudio(bool record);
    void _openMosaicMenu();
    bool cameraOverPost() const { return _cameraOverPost; }
    void _showPost();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Saving {
        std::shared_ptr<StudioDraft> draft;
        std::optional<Future<bool>> job;
    };

    void build();
    void refresh();
    void retranslate();
    void didChangeAppLifecycleState(bool foreground);
    QCoro::Task<void> _restoreDraft();
    void applyState(const StudioState& state);
    std::optional<nlohmann::ordered_json> _snapshot();
    // Takes the snapshot now and queues its write, holding the draft only.
    Saving startSave(std::optional<bool> archive);
    QCoro::Task<void> _publishWork(std::function<QCoro::Task<StudioPublished>()> job, QString failureText,
                                   std::shared_ptr<QString> clientPostId = {});
    void pop();
    QCoro::Task<bool> confirmRec();
    QCoro::Task<void> _pickRecExtra(QWidget* dialog, bool document, bool record);
    QCoro::Task<void> addPostDocument();
    QCoro::Task<void> gallery();
    void showFailure(const QString& text);
    void runTask(QCoro::Task<void> task, const char* what);

    CreateCenterOptions _options;
    Completer<std::optional<StudioPublish>> _answer;
    std::optional<StudioPublish> _handover;

    std::optional<StudioMode> _modeValue;
    bool _accountTaken = false;
    std::optional<QString> _accountValue;
    std::shared_ptr<StudioDraft> _pageDraft;
    bool _restoring = true;
    bool _finished = false;
    bool _busy = false;
    bool _recPreparing = false;
    Timer _autosave;
    bool _inForeground = true;
    int _lifecycleGeneration = 0;
    bool _disposed = false;
    StudioLifecycle* _lifecycle = nullptr;

    // post
    PostDraft* _post = nullptr;
    std::vector<std::uint64_t> _retained;
    QStringList _retainedNames;
    bool _postPreviewShown = false;
    bool _cameraOverPost = false;
    // story
    std::optional<QString> _storyMedia;
    bool _storyIsVideo = false;
    StoryEdits _storyEdits;
    bool _textCard = false;
    // The card was up at the last refresh: its field takes the keyboard
    // when it comes up, however it came.
    bool _cardShown = false;
    std::uint32_t _cardColor = 0xFF3A2E6F;
    // article
    nlohmann::ordered_json _articleBlocks = nlohmann::ordered_json::array();
    bool _articleLight = false;
    // rec
    std::optional<QString> _recVideo;
    // The rec mode's montage, none without one.
    std::shared_ptr<MontageProject> _montage;
    PostDraft* _recExtras = nullptr;
    QString _recCaption;
    bool _recReelsOnly = false;
    // all
    std::vector<StudioPlaceEntry> _places;
    // The client id of this work's publication, kept in its draft.
    QString _publicationId;
    std::optional<PostTarget> _chosenTarget;

    // controls
    IconButton* _close = nullptr;
    TextButton* _targetButton = nullptr;
    SegmentedTabs* _tabs = nullptr;
    QWidget* _postStage = nullptr;
    QWidget* _storyStage = nullptr;
    QWidget* _recStage = nullptr;
    QWidget* _articleStage = nullptr;
    QPlainTextEdit* _postText = nullptr;
    QPlainTextEdit* _caption = nullptr;
    places::PlaceField* _postPlace = nullptr;
    PostTray* _tray = nullptr;
    QWidget* _retainedChips = nullptr;
    class QHBoxLayout* _retainedRow = nullptr;
    void _syncRetainedChips();
    QStringList _retainedChipsShown;
    IconButton* _mosaicButton = nullptr;
    // The story's tools, its place button over a text card and its place pill.
    QWidget* _storyToolRow = nullptr;
    std::vector<IconButton*> _storyTools;
    IconButton* _storyPlaceButton = nullptr;
    class StoryPillButton* _storyPlacePill = nullptr;
    LivePostPreview* _postPreview = nullptr;
    QLabel* _recLabel = nullptr;
    QPointer<ArticlePane> _articlePane;
    QCoro::Task<void> _publishArticle(std::function<QCoro::Task<StudioPublished>()> job,
                                      std::shared_ptr<QString> clientPostId);
    void mountArticlePane();
    // Keeps the editor's blocks and takes it down.
    void unmountArticlePane(bool keep);
    void placeArticlePane();
    QLabel* _storyWaiting = nullptr;
    // The story media with its overlay, while there is story media.
    class StoryEditorPreview* _storyPreview = nullptr;
    QString _storyPreviewFile;
    void _syncStoryPreview();
    // The text or link editor over the page, while it is open.
    QPointer<class StoryElementEditor> _storyElementEditor;
    void _openStoryElementEditor(bool link);
    // capture
    StudioCamera* _capture = nullptr;
    class StudioCameraStage* _cameraStage = nullptr;
    class Spinner* _restoringSpinner = nullptr;
    class LabelButton* _textButton = nullptr;
    class TextCardColours* _cardColours = nullptr;
    StudioCameraNeeds cameraNeeds();
    void syncCameraIfChanged();
    std::optional<std::tuple<bool, int, bool, int>> _cameraKey;
    // The publish options; none when dismissed or when the work went to the
    // drafts instead.
    QCoro::Task<std::optional<PublishOptions>> askOptions(PublishOptionsAsk ask);
    GlossyButton* _postNext = nullptr;
    GlossyButton* _storyNext = nullptr;
    QWidget* _cardAbove = nullptr;
    QWidget* _cardBelow = nullptr;
    QLabel* _cardHint = nullptr;
    GlossyButton* _recNext = nullptr;
    GlossyButton* _recSave = nullptr;
    GlossyButton* _recContinue = nullptr;
    IconButton* _layoutButton = nullptr;
    std::vector<IconButton*> _postTools;
    QVBoxLayout* _tabsRow = nullptr;
};

// The restore prompt over `window`: it answers 1 (start over), 2 (save
// draft) or 3 (continue); 0 when dismissed.
WindowModal* openStudioRestorePrompt(QWidget* window);

// The open studio page of `window`, if any.
CreateCenterPage* openCreateCenterOf(QWidget* window);

}  // namespace kestu
