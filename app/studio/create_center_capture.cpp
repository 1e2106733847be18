// The create center's capture and modes: what the camera needs, the stage,
// switching modes, picked media and sound, and the article pane.
#include "app/studio/create_center.h"
#include "app/studio/create_center_parts.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QPainter>
#include <QtWidgets/QStyle>

#include <QCoro/QCoroSignal>

#include "app/core/desktop_log.h"
#include "app/l10n/app_localizations.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/studio/article_pane.h"
#include "app/studio/post_draft.h"
#include "app/theme/text_scale.h"
#include "app/widgets/controls.h"

namespace kestu {

namespace {

using Json = nlohmann::ordered_json;

// "Post to …" with a drop-down arrow, in the colour of the page.
class StudioTargetButton : public Pressable {
public:
    // The colour is fixed for the button's life; the disabled look is worked out from it at each
    // paint. The width may grow with the layout while the height stays at 40, the same height
    // minimumSizeHint() reports.
    StudioTargetButton(QColor colour, QWidget* parent)
        : Pressable(parent)
        , _colour(colour)
    {
        setFixedHeight(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setBorderRadius(8);
    }
    // The accessible name and the tooltip get the whole text, because the painted one may be cut
    // short with an ellipsis.
    void setText(const QString& text)
    {
        _text = text;
        setAccessibleName(text);
        setToolTip(text);
        update();
    }
    const QString& text() const { return _text; }
    QSize minimumSizeHint() const override { return {60, 40}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        QColor colour = _colour;
        // Dims in proportion to the colour's own alpha, so a half-clear colour stays lighter than
        // a full one: black at alpha 222 is drawn at about 133.
        if (!isEnabled())
            colour.setAlphaF(colour.alphaF() * 0.6);
        QFont f = font();
        f.setPixelSize(textPx(15));
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(colour);
        const QFontMetrics metrics(f);
        // The 32 pixels left out hold the 4 before the text and the arrow after it. At width 200
        // the room is 168, a full text ends at pixel 171 and the arrow takes 173 to 196. Below
        // width 32 the room is 0, not negative.
        const int room = std::max(0, width() - 32);
        const QString shown = metrics.elidedText(_text, Qt::ElideRight, room);
        // visualRect() mirrors the rectangle for right-to-left languages, so the 4-pixel gap stays
        // on the side where reading starts.
        const QRect text = QStyle::visualRect(layoutDirection(), rect(), QRect(4, 0, room, height()));
        QRect drawn;
        // drawn receives the box the text really takes, so the arrow follows a short name and does
        // not stand at the far edge.
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, shown, &drawn);
        // The arrow just past where the text ends, on its reading side.
        const QRect arrow = layoutDirection() == Qt::RightToLeft ? QRect(drawn.left() - 26, 0, 24, height())
                                                                 : QRect(drawn.right() + 2, 0, 24, height());
        paintIcon(p, studioDropDownIcon, arrow, 22, colour);
    }

private:
    QColor _colour;
    QString _text;
};

}  // namespace

// --- the capture ---

StudioCameraNeeds CreateCenterPage::cameraNeeds()
{
    // A snapshot taken anew on each call; nothing on the page changes here.
    StudioCameraNeeds needs;
    needs.disposed = _disposed;
    needs.restoring = _restoring;
    needs.foreground = _inForeground;
    needs.storyMedia = _storyMedia.has_value();
    needs.textCard = _textCard;
    needs.mode = mode();
    // The flag stays set when the mode changes, so it counts here only together with post mode.
    needs.postPreview = needs.mode == StudioMode::post && _postPreviewShown;
    // Either a finished recording or a montage still being worked on counts as work.
    needs.recWork = _recVideo.has_value() || _montage != nullptr;
    return needs;
}

// Compares the present state with the key of the last sync, so it can be called after any change
// and costs little when nothing relevant moved. A new lifecycle generation forces a sync even when
// the other three values are equal.
void CreateCenterPage::syncCameraIfChanged()
{
    // Every change of what the camera depends on runs one step.
    const auto key = std::make_tuple(_capture->needsCamera(), int(_capture->lens()), _capture->wantVideo(),
                                     _lifecycleGeneration);
    if (_cameraKey == key)
        return;
    // Stored before sync(), so a call that comes back here during the sync with the same state
    // stops at the comparison above.
    _cameraKey = key;
    _capture->sync();
}

// Gathers the inputs and leaves the choice to studioStageFor(). Unlike in cameraNeeds(), the post
// preview flag goes in as it is, with the mode beside it.
StudioStageKind CreateCenterPage::stageKind()
{
    StudioStageInputs in;
    in.mode = mode();
    in.restoring = _restoring;
    in.recWork = _recVideo.has_value() || _montage != nullptr;
    in.postShown = _postPreviewShown;
    in.textCard = _textCard;
    in.hasTarget = _target().has_value();
    in.storyMedia = _storyMedia.has_value();
    in.editing = _options.editing != nullptr;
    return studioStageFor(in);
}

// Worked out from the live state on each call, so ask again after a wait and do not keep an old
// answer.
StudioEnabled CreateCenterPage::enabledControls()
{
    StudioActivity now;
    now.busy = _busy;
    now.restoring = _restoring;
    now.editing = _options.editing != nullptr;
    now.draftEmpty = _post->isEmpty();
    now.recording = _capture->recording();
    now.captureBusy = _capture->captureBusy();
    now.countdown = _capture->countdown();
    now.pauseDepth = _capture->pauseDepth();
    return studioEnabled(now);
}

// Does nothing while switching is disabled. Without a value for video, the capture's photo or
// video choice stays as it was.
void CreateCenterPage::_setMode(StudioMode next, std::optional<bool> video)
{
    if (!enabledControls().modes)
        return;
    _modeValue = next;
    // The text card is dropped on each accepted switch, even one to the present mode. Story media,
    // the recording and the post preview are left alone here.
    _textCard = false;
    if (video)
        _capture->setVideoCapture(*video);
    refresh();
}

// A swipe may have no target, and then nothing happens. A found one goes through _setMode(), so
// the check for disabled modes holds for swipes too.
void CreateCenterPage::_swipe(double velocity)
{
    if (const auto next = studioSwipeTarget(mode(), velocity, _storyMedia.has_value(),
                                            mode() == StudioMode::post && _postPreviewShown))
        _setMode(*next);
}

void CreateCenterPage::_showPost()
{
    if (mode() == StudioMode::post && _postPreviewShown)
        return;
    _postPreviewShown = true;
    _cameraOverPost = false;
    refresh();
}

void CreateCenterPage::_chosen(QStringList files)
{
    if (files.isEmpty())
        return;
    switch (mode()) {
    case StudioMode::post:
        // The files go in before the preview is shown and the draft saved, so both see the new
        // media.
        _post->add(files);
        _showPost();
        _autosaveNow();
        break;
    case StudioMode::story: {
        // A story holds one medium, so the first file is taken and the rest are ignored.
        _storyMedia = files.front();
        QWidget* overlayLayer = _storyEdits.overlayLayer();
        // Edits belong to the medium they were made on, so a new one starts without them. The
        // overlay layer is carried across the reset, since the fresh StoryEdits would not have it.
        _storyEdits = StoryEdits();
        _storyEdits.setOverlayLayer(overlayLayer);
        _storyIsVideo = isVideoFileName(files.front());
        refresh();
        _autosaveNow();
        break;
    }
    case StudioMode::rec:
    case StudioMode::article:
        // The task may go on after this method returns, so the list is captured by value.
        runTask(_capture->withCameraPaused([this, files] { return _editMontage(files); }), "studio montage");
        break;
    }
}

QCoro::Task<void> CreateCenterPage::_gallery()
{
    // A depth other than 0 means something already holds the camera paused, such as an open
    // picker, so a second tap is ignored.
    if (_capture->pauseDepth() != 0)
        co_return;
    QPointer<CreateCenterPage> self(this);
    const StudioMode now = mode();
    auto pausing = _capture->withCameraPaused([self, now]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        PickMediaOptions options;
        // Several files make sense for a post alone; the recording takes videos only.
        options.multiple = now == StudioMode::post;
        options.videosOnly = now == StudioMode::rec;
        auto picking = studioMediaPicker()(self, options);
        const QStringList files = co_await picking;
        // The page may have been closed while the picker was up, so self is tested again after the
        // wait. An empty list means nothing was picked.
        if (self && !files.isEmpty())
            self->_chosen(files);
    });
    co_await pausing;
}

QCoro::Task<void> CreateCenterPage::_pickSound()
{
    if (_capture->pauseDepth() != 0)
        co_return;
    // Works as a toggle: with a sound set, the tap removes it and opens no picker.
    if (_capture->sound()) {
        _capture->setSound(std::nullopt);
        refresh();
        co_return;
    }
    QPointer<CreateCenterPage> self(this);
    auto pausing = _capture->withCameraPaused([self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        // false asks for a sound, where addPostDocument() passes true for a document.
        auto picking = studioFilePicker()(self, false);
        const std::optional<QString> file = co_await picking;
        if (self && file) {
            self->_capture->setSound(*file);
            self->refresh();
        }
    });
    co_await pausing;
}

ArticlePane* CreateCenterPage::articlePane() const { return _articlePane.data(); }

// The light choice is remembered in the other modes but has no effect there.
bool CreateCenterPage::_light() { return mode() == StudioMode::article && _articleLight; }

// Can be called repeatedly: it does nothing when a pane exists, or while there is no target to
// give it.
void CreateCenterPage::mountArticlePane()
{
    const std::optional<PostTarget> target = _target();
    if (_articlePane || !target)
        return;
    ArticlePaneArgs args;
    args.light = _articleLight;
    args.target = *target;
    args.targetButton = [this](bool enabled, QWidget* parent) -> QWidget* {
        // The text colour is picked when the button is made: black at alpha 222, about 87 percent,
        // on the light page, and white on the dark one.
        auto* button = new StudioTargetButton(_light() ? QColor(0, 0, 0, 222) : QColor(Qt::white), parent);
        button->setObjectName(QStringLiteral("articleTarget"));
        if (const std::optional<PostTarget> to = _target())
            button->setText(AppLocalizations::of(this).composePostTo() + u' ' + to->label);
        // An edited post stays where it is.
        button->setEnabled(enabled && !_options.editing);
        button->setOnTap([this] { runTask(_chooseTarget(), "studio target"); });
        return button;
    };
    args.publishWork = [this](ArticlePublishJob job, std::shared_ptr<QString> clientPostId) {
        return _publishArticle(std::move(job), std::move(clientPostId));
    };
    args.archive = [this] { return _archiveDraft(); };
    args.initialBlocks = _articleBlocks;
    args.editing = _options.editing;
    args.initialPlace = _placeFor(StudioMode::article);
    args.onPlace = [this](std::optional<PostPlace> place) { _rememberPlace(StudioMode::article, std::move(place)); };
    try {
        // args is passed without moving from it, because the second attempt below needs it whole.
        _articlePane = new ArticlePane(args, this);
    } catch (const ArticlePaneBlocksUnreadable& failure) {
        // Blocks that cannot be read are not kept; the article starts anew.
        dlog(QStringLiteral("studio article not restored: ") + QString::fromUtf8(failure.what()));
        _articleBlocks = Json::array();
        args.initialBlocks = _articleBlocks;
        _articlePane = new ArticlePane(args, this);
    }
    _articlePane->show();
    // A newly made child lies above its siblings, so the close button has to be raised over the
    // pane again.
    _close->raise();
    placeArticlePane();
}

QCoro::Task<void> CreateCenterPage::_publishArticle(ArticlePublishJob job, std::shared_ptr<QString> clientPostId)
{
    // A normal return means success and an exception means failure. If the page is gone after the
    // wait, nothing is thrown.
    QPointer<CreateCenterPage> self(this);
    auto handing = _publishWork(std::move(job), AppLocalizations::of(this).createPostFailed(), std::move(clientPostId));
    co_await handing;
    // Another account took over before the hand-over: the article stays here.
    if (self && !_finished)
        throw std::runtime_error("article not handed over");
}

void CreateCenterPage::unmountArticlePane(bool keep)
{
    if (!_articlePane)
        return;
    // The snapshot is what mountArticlePane() gives the next pane as its first blocks. Without
    // keep, the blocks stored earlier stay as they are.
    if (keep)
        _articleBlocks = _articlePane->snapshot();
    ArticlePane* pane = _articlePane;
    // Cleared before hiding, so code that runs during hide() finds no pane. deleteLater() lets a
    // handler of the pane that may still be running finish first.
    _articlePane = nullptr;
    pane->hide();
    pane->deleteLater();
}

void CreateCenterPage::placeArticlePane()
{
    if (!_articlePane)
        return;
    // From the top of the page down to where the mode tabs begin.
    const int bottom = _articleStage->isVisible() ? _articleStage->geometry().bottom() + 1 : height();
    _articlePane->setGeometry(0, 0, width(), std::max(0, bottom));
}

}  // namespace kestu
