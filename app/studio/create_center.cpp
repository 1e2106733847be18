/*
 * Runs the studio page from opening to hand-over. openCreateCenter builds a page over the window
 * and waits for its answer, while the page restores a draft, autosaves on a timer and on leaving
 * the foreground, and turns the composed work into a job that runs after the page has closed.
 * Saves go through _state, _snapshot and startSave, and applyState is the way back. Three flags
 * steer this: _restoring blocks saving and closing until the draft has been dealt with, _busy
 * holds off a second publication, and _finished ends all saving. Coroutines re-check a QPointer
 * after waits, since the page may be destroyed meanwhile.
 */
#include "app/studio/create_center.h"
#include "app/studio/create_center_parts.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QUuid>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPlainTextEdit>

#include <QCoro/QCoroSignal>

#include "app/core/desktop_log.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/places/place_picker.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/stories/story_store.h"
#include "app/studio/article_pane.h"
#include "app/studio/story_share.h"
#include "app/studio/post_draft.h"
#include "app/studio/studio_draft.h"
#include "app/widgets/toast.h"
#include "app/widgets/page_host.h"

namespace kestu {

namespace {

using Json = nlohmann::ordered_json;

// Compares only the start of the locale name, so both "ru" and "ru_RU" count as Russian.
bool studioRussian(const QWidget* context)
{
    return AppLocalizations::of(context).localeName().startsWith(QLatin1String("ru"));
}

// The dialog blocks in its own event loop; this is a coroutine only to fit the StudioFilePicker
// signature. A cancelled dialog gives an empty path, which becomes none, so callers never see an
// empty file name.
QCoro::Task<std::optional<QString>> studioPickWithDialog(QWidget* context, bool anyType)
{
    const QString filter = anyType ? QString() : QStringLiteral("Audio (*.mp3 *.m4a *.aac *.wav *.ogg *.opus *.flac)");
    const QString path = QFileDialog::getOpenFileName(context ? context->window() : nullptr, QString(), QString(), filter);
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

}  // namespace

// Both texts must be UTF-8 literals. Every locale that studioRussian does not accept gets the
// English one.
QString studioText(const QWidget* context, const char* english, const char* russian)
{
    return studioRussian(context) ? QString::fromUtf8(russian) : QString::fromUtf8(english);
}

// Sound files come first, then documents, each in the draft's own order.
std::vector<PostMediaItem> studioExtrasOf(const PostDraft& draft)
{
    std::vector<PostMediaItem> extras;
    for (const QString& file : draft.audio())
        extras.emplace_back(file);
    for (const QString& file : draft.documents())
        extras.emplace_back(file);
    return extras;
}

// Turns a Future into a task that coroutines here can await. The job is taken by value, so the
// coroutine frame keeps it until it has finished.
QCoro::Task<bool> studioAwaitJob(Future<bool> job)
{
    co_return co_await job;
}

// The static is built on the first call and returned by mutable reference, so assigning to the
// result replaces the picker for every later caller in the process. The two pickers below work the
// same way.
StudioFilePicker& studioFilePicker()
{
    static StudioFilePicker picker = studioPickWithDialog;
    return picker;
}

StudioMediaPicker& studioMediaPicker()
{
    static StudioMediaPicker picker = [](QWidget* context, PickMediaOptions options) {
        return pickMedia(context, options);
    };
    return picker;
}

StudioPlacePicker& studioPlacePicker()
{
    static StudioPlacePicker picker = [](QWidget* context, std::optional<PostPlace> initial) {
        return places::pickPlace(context, std::move(initial));
    };
    return picker;
}

// --- the lifecycle ---

StudioLifecycle::StudioLifecycle(QWidget* window)
    : QObject(window)
    , _window(window)
{
    if (window)
        window->installEventFilter(this);
    // The program's state and the window's state change separately, so both sources lead to
    // follow(), which works out the answer afresh instead of trusting the event.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { follow(); });
    // Nothing can be connected to changed() during construction, so a window that starts out
    // hidden shows only in foreground().
    follow();
}

// Only watches: the event always goes on to the base class, so the window still handles it.
bool StudioLifecycle::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window &&
        (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Hide || event->type() == QEvent::Show))
        follow();
    return QObject::eventFilter(watched, event);
}

// Emits on a real change only. Minimising the window gives changed(false) once; hiding it after
// that computes false again and stays silent, and showing it restored gives changed(true).
void StudioLifecycle::follow()
{
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    // Losing the focus (inactive) is no reason to stop a recording.
    const bool programShown = state != Qt::ApplicationHidden && state != Qt::ApplicationSuspended;
    // Without a window, or once it has been destroyed and the QPointer is null, only the program's
    // state counts.
    const bool windowShown = !_window || (_window->isVisible() && !(_window->windowState() & Qt::WindowMinimized));
    const bool foreground = programShown && windowShown;
    if (foreground == _foreground)
        return;
    _foreground = foreground;
    emit changed(foreground);
}

// --- the page ---

CreateCenterPage::CreateCenterPage(QWidget* window, CreateCenterOptions options)
    : QWidget(window)
    , _options(std::move(options))
{
    setObjectName(QStringLiteral("createCenter"));
    // Promises Qt that paintEvent covers the whole rectangle, since Qt no longer clears the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    followSkin(this);
    _post = new PostDraft(this);
    _recExtras = new PostDraft(this);
    _lifecycle = new StudioLifecycle(window);
    // The constructor parents the object to the window it watches; moving it under the page makes
    // it die with the page instead of staying for as long as the window lives.
    _lifecycle->setParent(this);
    connect(_lifecycle, &StudioLifecycle::changed, this, [this](bool foreground) { didChangeAppLifecycleState(foreground); });
    window->installEventFilter(this);
    // The capture reaches the page only through these callbacks. They hold a bare this, so the
    // destructor disposes of the capture before the page's members go.
    StudioCamera::Host capture;
    capture.needs = [this] { return cameraNeeds(); };
    capture.generation = [this] { return _lifecycleGeneration; };
    capture.changed = [this] { refresh(); };
    capture.chosen = [this](QStringList files) { _chosen(std::move(files)); };
    _capture = new StudioCamera(std::move(capture), this);

    // Editing: the post's own material comes first.
    if (const Post* editing = _options.editing.get()) {
        // An edited article fills only the block list. Any other kind fills the post stage, where
        // _retained and _retainedNames are parallel lists: the same index must mean the same
        // medium in both.
        if (editing->kind() == "article") {
            _articleBlocks = articleSavedFromPost(*editing);
        } else {
            _postPreviewShown = true;
            for (const auto& medium : editing->media()) {
                _retained.push_back(medium.id());
                _retainedNames << QString::fromStdString(medium.filename());
            }
            _post->setText(QString::fromStdString(editing->text()));
            if (!editing->layout().empty())
                _post->setLayout(QString::fromStdString(editing->layout()));
            _post->selectMosaicTemplate(int(editing->mosaic_template()));
        }
    }
    // The text field is null until the controls are built, so the edited text goes into the model
    // before this and into the field after it.
    build();
    if (_options.editing)
        _postText->setPlainText(_post->text());

    // Ticks that come before the draft has been restored do nothing, because startSave returns
    // empty while _restoring is set.
    _autosave.startPeriodic(kAutosaveMs, [this] { _autosaveNow(); });
    setGeometry(window->rect());
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    // After the first frame.
    QMetaObject::invokeMethod(
        this, [this] { runTask(_restoreDraft(), "studio restore"); }, Qt::QueuedConnection);
}

// Runs before QWidget deletes the child widgets, so the last save can still read the caption and
// the article editor. A page destroyed without pop() answers with no publication, as _handover is
// filled only right before pop().
CreateCenterPage::~CreateCenterPage()
{
    _autosave.stop();
    if (!_finished)
        _autosaveNow();
    _disposed = true;
    _capture->dispose();
    _answer.complete(std::move(_handover));
}

void CreateCenterPage::runTask(QCoro::Task<void> task, const char* what)
{
    runLogged(std::move(task), QString::fromLatin1(what));
}

// Decided on first use and then kept, so later changes must write _modeValue. An edited article
// opens as article, any other edited post or startWithPost as post, and the rest as story.
StudioMode CreateCenterPage::mode()
{
    if (!_modeValue) {
        if (_options.editing && _options.editing->kind() == "article")
            _modeValue = StudioMode::article;
        else if (_options.startWithPost || _options.editing)
            _modeValue = StudioMode::post;
        else
            _modeValue = StudioMode::story;
    }
    return *_modeValue;
}

std::optional<QString> CreateCenterPage::account()
{
    // Fixed at first use: later saves stay in this account's folder.
    if (!_accountTaken) {
        // Set before the user is looked up, so having no user is remembered too: account() then
        // stays none and this page saves no drafts, even if someone signs in later.
        _accountTaken = true;
        if (const User* user = session().user())
            _accountValue = QString::number(user->id());
    }
    return _accountValue;
}

std::optional<PostTarget> CreateCenterPage::_profileTarget()
{
    const User* user = session().user();
    if (!user)
        return std::nullopt;
    return PostTarget{QStringLiteral("user"), user->id(), AppLocalizations::of(this).profileWall(), QString()};
}

// The first match wins: the edited post's owner, the target chosen on the page, the one given by
// the opener, then the user's own profile. An edited post therefore keeps its owner whatever was
// chosen, and none is left only when nothing is given and nobody is signed in.
std::optional<PostTarget> CreateCenterPage::_target()
{
    if (const Post* editing = _options.editing.get()) {
        const QString name = QString::fromStdString(editing->owner_name());
        return PostTarget{QString::fromStdString(editing->owner_kind()), editing->owner_id(),
                          name.isEmpty() ? AppLocalizations::of(this).profileMyProfile() : name, QString()};
    }
    if (_chosenTarget)
        return _chosenTarget;
    if (_options.target)
        return _options.target;
    return _profileTarget();
}

// An entry whose place is empty still counts and means that the place was taken off. It is
// returned as it is, so an edited post's old place does not come back; only a mode without an
// entry falls through to that place.
std::optional<PostPlace> CreateCenterPage::_placeFor(StudioMode which)
{
    for (const auto& entry : _places)
        if (entry.mode == which)
            return entry.place;
    if (_options.editing && _options.editing->has_place())
        return _options.editing->place();
    return std::nullopt;
}

// Keeps at most one entry per mode and stores an empty place as well, since _placeFor tells a
// removed place from one never touched.
void CreateCenterPage::_rememberPlace(StudioMode which, std::optional<PostPlace> place)
{
    bool found = false;
    for (auto& entry : _places)
        if (entry.mode == which) {
            entry.place = place;
            found = true;
        }
    if (!found)
        _places.push_back({which, place});
    _autosaveNow();
    refresh();
}

// Not a pure read: it settles the mode and creates the publication id on first use. Editors that
// are up are read directly, so text not yet copied into a member is included.
StudioState CreateCenterPage::_state()
{
    StudioState state;
    state.mode = mode();
    state.postText = _post->text();
    state.postFiles = _post->media();
    state.audio = _post->audio();
    state.documents = _post->documents();
    state.layout = _post->layout();
    state.mosaic = _post->mosaicTemplate();
    state.retained = _retained;
    state.story = _storyMedia;
    state.video = _storyIsVideo;
    state.caption = _caption ? _caption->toPlainText() : QString();
    state.textCard = _textCard;
    state.cardColor = _cardColor;
    state.storyEdits = _storyEdits.snapshot();
    // While the article editor is mounted it holds the current blocks, and _articleBlocks is only
    // the copy from before it was mounted.
    state.article = _articlePane ? _articlePane->snapshot() : _articleBlocks;
    state.articleLight = _articleLight;
    state.recCut = _recVideo;
    state.recCaption = _recCaption;
    state.recReelsOnly = _recReelsOnly;
    state.recAudio = _recExtras->audio();
    state.recDocuments = _recExtras->documents();
    state.montage = _montage ? _montage->snapshot() : Json();
    state.places = _places;
    if (_options.editing)
        state.editId = QString::number(_options.editing->id());
    // The fallback to the user's profile is not written down, so a draft without a chosen or given
    // target finds its target anew through _target().
    if (_chosenTarget)
        state.target = _chosenTarget;
    else if (_options.target)
        state.target = _options.target;
    if (_publicationId.isEmpty())
        _publicationId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    state.publicationId = _publicationId;
    return state;
}

std::optional<Json> CreateCenterPage::_snapshot()
{
    return studioSnapshot(_state());
}

// Lays a state over the page. It needs the built controls, and it adds files to those the page
// already holds instead of replacing them, so the caller must pass only the files to be added.
void CreateCenterPage::applyState(const StudioState& state)
{
    if (state.publicationId)
        _publicationId = *state.publicationId;
    _modeValue = state.mode;
    _places = state.places;
    // Can only shrink the edited post's media, never add to it. With _retained at 11, 12, 13 and
    // "11" and "13" kept, the result is 11, 13 with their two names, still index for index.
    // Without this list all of them stay.
    if (state.retainedKept) {
        std::vector<std::uint64_t> kept;
        QStringList names;
        for (std::size_t i = 0; i < _retained.size(); ++i)
            if (state.retainedKept->contains(QString::number(_retained[i]))) {
                kept.push_back(_retained[i]);
                names << _retainedNames.value(int(i));
            }
        _retained = kept;
        _retainedNames = names;
    }
    _post->add(state.postFiles);
    for (const QString& file : state.audio)
        _post->addAudio(file);
    for (const QString& file : state.documents)
        _post->addDocument(file);
    _post->setText(state.postText);
    _postText->setPlainText(state.postText);
    _post->setLayout(state.layout);
    _post->selectMosaicTemplate(int(state.mosaic));
    if (state.mode == StudioMode::post)
        _postPreviewShown = true;
    _storyMedia = state.story;
    _storyIsVideo = state.video;
    _caption->setPlainText(state.caption);
    _textCard = state.textCard;
    _cardColor = state.cardColor;
    // The preview's layer stays the one the capture draws.
    QWidget* overlayLayer = _storyEdits.overlayLayer();
    _storyEdits = StoryEdits();
    _storyEdits.setOverlayLayer(overlayLayer);
    // The edits were reset just above, so an empty entry leaves a story without edits. An
    // unreadable one is logged and the rest of the state is still applied.
    if (!state.storyEdits.empty()) {
        try {
            _storyEdits.restore(state.storyEdits);
        } catch (const StoryEditsUnreadable& failure) {
            dlog(QStringLiteral("studio story edits not restored: ") + QString::fromUtf8(failure.what()));
        }
    }
    // The blocks are set before the editor is taken down without keeping its content; keeping it
    // would put the old blocks back over the restored ones.
    _articleBlocks = state.article;
    _articleLight = state.articleLight;
    // The editor starts again from the restored blocks.
    unmountArticlePane(false);
    for (const QString& file : state.recAudio)
        _recExtras->addAudio(file);
    for (const QString& file : state.recDocuments)
        _recExtras->addDocument(file);
    _recVideo = state.recCut;
    _recCaption = state.recCaption;
    _recReelsOnly = state.recReelsOnly;
    _montage.reset();
    // _state() writes a null value when there is no montage, which is not an object and leaves
    // _montage empty.
    if (state.montage.is_object()) {
        try {
            _montage = MontageProject::restore(state.montage);
        } catch (const MontageUnreadable& failure) {
            dlog(QStringLiteral("studio montage not restored: ") + QString::fromUtf8(failure.what()));
        }
    }
    if (state.target)
        _chosenTarget = state.target;
    refresh();
}

// Looks for the first readable draft that belongs to this work and lets the user decide about it.
// At most one draft is offered, and every path that still has a page ends by clearing _restoring.
QCoro::Task<void> CreateCenterPage::_restoreDraft()
{
    QPointer<CreateCenterPage> self(this);
    const std::optional<QString> owner = account();
    if (owner) {
        try {
            std::vector<std::shared_ptr<StudioDraft>> candidates;
            if (_options.draft) {
                candidates.push_back(_options.draft);
            } else {
                auto listing = StudioDraft::list(*owner, false);
                candidates = co_await listing;
                if (!self)
                    co_return;
            }
            // Drafts match by the post they edit. A page editing post 42 accepts only "42"; a page
            // for new work has none here and accepts only drafts without an editId, so the two
            // kinds never mix.
            const std::optional<std::string> editId =
                _options.editing ? std::optional<std::string>(std::to_string(_options.editing->id())) : std::nullopt;
            for (const auto& candidate : candidates) {
                const std::optional<Json> saved = candidate->read();
                if (!self)
                    co_return;
                if (!saved)
                    continue;
                const auto id = saved->find("editId");
                const std::optional<std::string> savedId =
                    id != saved->end() && id->is_string() ? std::optional<std::string>(id->get<std::string>())
                                                          : std::nullopt;
                if (savedId != editId)
                    continue;
                // A draft handed in by the opener was already picked, so it continues as if the
                // user had answered 3.
                int answer = 3;
                if (!_options.draft) {
                    QPointer<WindowModal> prompt = openStudioRestorePrompt(window());
                    answer = co_await qCoro(prompt.data(), &WindowModal::answered);
                }
                if (!self)
                    co_return;
                // A dismissed prompt answers 0 and matches no branch: the draft stays on disk
                // untouched, and the page starts fresh with a draft of its own at the first save.
                if (answer == 1) {
                    auto removing = studioAwaitJob(candidate->remove());
                    co_await removing;
                } else if (answer == 2) {
                    auto archiving = studioAwaitJob(candidate->archive());
                    co_await archiving;
                } else if (answer == 3) {
                    // Begins from the page's own state, but with its file and place lists emptied:
                    // applyState adds files to those the page holds, so files left in here would
                    // be added a second time.
                    StudioState restored = _state();
                    restored.postFiles.clear();
                    restored.audio.clear();
                    restored.documents.clear();
                    restored.recAudio.clear();
                    restored.recDocuments.clear();
                    restored.places.clear();
                    // The draft becomes the page's only once all of it was
                    // read: a half-read one is never written over.
                    try {
                        restoreStudioState(*saved, restored);
                    } catch (...) {
                        // What could be read is still shown. Throwing on skips the assignment of
                        // _pageDraft, so the next save creates a new draft.
                        applyState(restored);
                        throw;
                    }
                    applyState(restored);
                    _pageDraft = candidate;
                }
                break;
            }
        } catch (const std::exception& failure) {
            dlog(QStringLiteral("studio restore failed: ") + QString::fromUtf8(failure.what()));
        }
    }
    if (!self)
        co_return;
    // Reached after a failed restore as well; otherwise the page could neither save nor be closed
    // with the back arrow.
    _restoring = false;
    refresh();
}

// Does everything that needs the page at once and returns a job that can finish without it. An
// empty result means that nothing was written: no account, still restoring, or already finished.
CreateCenterPage::Saving CreateCenterPage::startSave(std::optional<bool> archive)
{
    const std::optional<QString> owner = account();
    if (!owner || _restoring || _finished)
        return {};
    std::optional<Json> snapshot = _snapshot();
    if (snapshot) {
        // Stored at once, so that saves that overlap share it.
        if (!_pageDraft)
            _pageDraft = StudioDraft::create(*owner);
        // An explicit choice by the caller wins; without one, a draft that the opener handed in is
        // saved with true, and any other with no flag at all.
        std::optional<bool> flag = archive;
        if (!flag && _options.draft)
            flag = true;
        return {_pageDraft, _pageDraft->save(std::move(*snapshot), flag)};
    }
    // An emptied studio does not delete a draft that the opener handed in; it is left as last
    // written.
    if (_options.draft)
        return {_pageDraft, std::nullopt};
    // The user emptied the studio.
    std::shared_ptr<StudioDraft> emptied = std::exchange(_pageDraft, nullptr);
    // _pageDraft was cleared before the removal is queued, so content added afterwards gets a new
    // draft instead of being written into the one being removed.
    if (emptied)
        return {nullptr, emptied->remove()};
    return {};
}

// The snapshot is taken when this is called, as QCoro tasks start at once. After the wait only the
// coroutine's own frame is used, so the page may be gone by then. The result is null when there
// was nothing to keep.
QCoro::Task<std::shared_ptr<StudioDraft>> CreateCenterPage::_save(std::optional<bool> archive)
{
    Saving saving = startSave(archive);
    if (saving.job) {
        auto writing = studioAwaitJob(*saving.job);
        co_await writing;
    }
    co_return saving.draft;
}

// Starts a save without waiting for it. Failures to take the snapshot are caught here and failures
// of the write in the callback, which holds the job and not the page. That matters because the
// destructor calls this: an exception leaving it there would end the program.
void CreateCenterPage::_autosaveNow()
{
    try {
        Saving saving = startSave(std::nullopt);
        if (saving.job) {
            const Future<bool> job = *saving.job;
            job.onDone([job] {
                try {
                    job.result();
                } catch (const std::exception& failure) {
                    dlog(QStringLiteral("studio autosave failed: ") + QString::fromUtf8(failure.what()));
                }
            });
        }
    } catch (const std::exception& failure) {
        dlog(QStringLiteral("studio autosave failed: ") + QString::fromUtf8(failure.what()));
    }
}

void CreateCenterPage::didChangeAppLifecycleState(bool foreground)
{
    // Counts departures, not events: a second report of background changes nothing. A number noted
    // before a wait therefore shows that the page left in between, even if it is back by now.
    if (_inForeground && !foreground)
        ++_lifecycleGeneration;
    _inForeground = foreground;
    if (!_inForeground) {
        _capture->leaveForeground();
        _autosaveNow();
    }
    refresh();
}

// The last save must come before _finished is set, because startSave refuses afterwards. Callers
// that have already saved set _finished themselves, which skips the save here.
void CreateCenterPage::pop()
{
    if (!_finished) {
        _autosaveNow();
        _finished = true;
    }
    hide();
    _answer.complete(std::move(_handover));
    // A moved-from optional still counts as holding a value, so without this the destructor would
    // offer an emptied publication.
    _handover.reset();
    // Deletion is put off because pop() is called from coroutines of this page that still have
    // code to run.
    deleteLater();
}

// One step back at a time: from the camera to the post, from the story's media to an empty story,
// and only then out of the page. With a draft given by the opener it goes straight to saving and
// closing.
QCoro::Task<void> CreateCenterPage::_closePreview()
{
    if (_restoring || _busy)
        co_return;
    // Over the camera the back arrow returns to the post.
    if (mode() == StudioMode::post && _cameraOverPost) {
        _showPost();
        co_return;
    }
    if (!_options.draft) {
        if (_storyMedia) {
            _autosaveNow();
            _storyMedia.reset();
            refresh();
            co_return;
        }
        pop();
        co_return;
    }
    QPointer<CreateCenterPage> self(this);
    // Here the write is awaited, unlike in pop(), so a failure can keep the page open with the
    // work still in it.
    _busy = true;
    refresh();
    try {
        auto saving = _save();
        co_await saving;
        if (!self)
            co_return;
        _finished = true;
        pop();
    } catch (const std::exception& failure) {
        dlog(QStringLiteral("studio closing save failed: ") + QString::fromUtf8(failure.what()));
        if (!self)
            co_return;
        _busy = false;
        refresh();
        showAppToast(AppLocalizations::of(this).createPostFailed());
    }
}

// Saves, then stores the job for the opener and closes. The job runs after the page is gone, so it
// must hold everything it needs by value.
QCoro::Task<void> CreateCenterPage::_publishWork(std::function<QCoro::Task<StudioPublished>()> job,
                                                 QString failureText, std::shared_ptr<QString> clientPostId)
{
    QPointer<CreateCenterPage> self(this);
    const std::optional<QString> token = session().token();
    auto saving = _save();
    std::shared_ptr<StudioDraft> draft = co_await saving;
    // If the session changed during the save, nothing is handed over: the work must not go out
    // under another account. The page stays open.
    if (!self || session().token() != token)
        co_return;
    if (clientPostId) {
        // The same for the draft's whole life (its files may move into the
        // draft meanwhile): a publication of it whose reply was lost, even
        // from the archive, is answered with the post already stored.
        if (_publicationId.isEmpty())
            _publicationId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        *clientPostId = _publicationId;
    }
    _finished = true;
    _handover = StudioPublish{std::move(job), std::move(failureText), std::move(draft), token};
    pop();
}

void CreateCenterPage::showFailure(const QString& text)
{
    if (ToastHost* host = appMessenger())
        host->showSnackBar(noticeSnackBar(text));
    else
        showAppToast(text);
}

QCoro::Task<void> CreateCenterPage::_publishPost()
{
    const std::optional<PostTarget> target = _target();
    // An edited post may be empty of new material, since its kept media are not counted by _post.
    if (_busy || (_post->isEmpty() && !_options.editing) || !target)
        co_return;
    QPointer<CreateCenterPage> self(this);
    // The publish options, from the edited post's visibility and topics.
    PublishOptionsAsk ask;
    if (_options.editing) {
        ask.isPublic = _options.editing->is_public();
        for (const auto& tag : _options.editing->tags())
            ask.tags << QString::fromStdString(tag);
    }
    auto asking = askOptions(ask);
    const std::optional<PublishOptions> chosen = co_await asking;
    if (!self || !chosen)
        co_return;
    _busy = true;
    refresh();
    try {
        const bool isPublic = chosen->isPublic;
        const QStringList tags = chosen->tags;
        const std::optional<PostPlace> place = _placeFor(StudioMode::post);
        const bool editedHasPlace = _options.editing && _options.editing->has_place();
        // True only when the place differs from the stored one. Same place: false. Another place,
        // or a first one: true. Removed from a post that had one: true, with place empty. None
        // before and none now: false.
        const bool setPlace = place ? !(editedHasPlace && samePlace(*place, _options.editing->place()))
                                    : editedHasPlace;
        std::vector<QString> files(_post->media().begin(), _post->media().end());
        const std::vector<PostMediaItem> extras = studioExtrasOf(*_post);
        const QString text = _post->text().trimmed();
        const QString layout = _post->layout();
        const auto mosaic = std::uint32_t(std::max(0, _post->mosaicTemplate()));
        const QString kind = _options.editing ? QString::fromStdString(_options.editing->kind()) : QStringLiteral("roll");
        const std::vector<std::uint64_t> retained = _retained;
        const std::shared_ptr<const Post> editing = _options.editing;
        // Still empty when the job is built. _publishWork fills it after the save, and the job
        // sees the value because both share the string.
        auto clientPostId = std::make_shared<QString>();
        // Copies of the job copy the pointer, not the table, so every run of it works with the
        // same one.
        auto uploaded = std::make_shared<QHash<QString, std::uint64_t>>();
        const PostTarget to = *target;
        // Copies locals only. Naming a member in here would capture this, which is dangling by the
        // time the job runs. As the lambda is a coroutine, its captures live in the function
        // object, which must outlive the run.
        auto job = [=]() -> QCoro::Task<StudioPublished> {
            PublishPostFiles options;
            options.files = files;
            options.retainedMedia = retained;
            options.extras = extras;
            options.editing = editing;
            options.layout = layout;
            options.mosaicTemplate = mosaic;
            options.setPlace = setPlace;
            options.clientPostId = editing ? QString() : *clientPostId;
            options.uploaded = uploaded;
            auto publishing = publishPostFromFiles(isPublic, kind, place, tags, to, text, options);
            StudioPublished out;
            out.post = co_await publishing;
            co_return out;
        };
        auto handing = _publishWork(job, AppLocalizations::of(this).createPostFailed(), clientPostId);
        co_await handing;
    } catch (const std::exception& failure) {
        dlog(QStringLiteral("studio post not handed over: ") + QString::fromUtf8(failure.what()));
        if (self)
            showFailure(AppLocalizations::of(this).createPostFailed());
    }
    if (!self)
        co_return;
    // Also reached when _publishWork returned without handing over, so the controls come back to
    // life on a page that stays open.
    _busy = false;
    refresh();
}

// None means that there is nothing left for the caller to do: the sheet was dismissed, another
// action made the page busy meanwhile, or the work was archived as a draft instead.
QCoro::Task<std::optional<PublishOptions>> CreateCenterPage::askOptions(PublishOptionsAsk ask)
{
    QPointer<CreateCenterPage> self(this);
    auto asking = askPublishOptions(this, std::move(ask));
    const std::optional<PublishOptions> chosen = co_await asking;
    if (!self || !chosen || _busy)
        co_return std::nullopt;
    if (chosen->saveDraft) {
        auto archiving = _archiveDraft();
        co_await archiving;
        co_return std::nullopt;
    }
    co_return chosen;
}

QCoro::Task<void> CreateCenterPage::_share()
{
    if (_busy)
        co_return;
    QPointer<CreateCenterPage> self(this);
    if (_caption->toPlainText().trimmed().isEmpty() && !_storyMedia)
        co_return;
    PublishOptionsAsk ask;
    ask.story = true;
    auto asking = askOptions(ask);
    const std::optional<PublishOptions> chosen = co_await asking;
    if (!self || !chosen)
        co_return;
    const QString caption = _caption->toPlainText().trimmed();
    // Checked again because the caption and the media may have changed while the options were
    // open.
    if (caption.isEmpty() && !_storyMedia)
        co_return;
    const std::uint32_t colour = _cardColor;
    const std::optional<PostPlace> place = _placeFor(StudioMode::story);
    const std::optional<QString> media = _storyMedia;
    const bool isVideo = _storyIsVideo;
    const StoryEdits edits = _storyEdits;
    const std::optional<QString> token = session().token();
    _busy = true;
    refresh();
    try {
        std::optional<QByteArray> overlay;
        if (media) {
            // The overlay is drawn from a layer of the open page, so it is captured now and handed
            // to the job as finished bytes. A text story has none.
            auto capturing = edits.captureOverlay();
            overlay = co_await capturing;
            if (!self)
                co_return;
        }
        auto clientStoryId = std::make_shared<QString>();
        auto job = [caption, colour, place, media, isVideo, edits, overlay, token,
                    clientStoryId]() -> QCoro::Task<StudioPublished> {
            StoryResponse reply;
            if (media) {
                auto sharing = shareStoryFile(session().api(), *media, isVideo, edits, overlay, caption, place, token,
                                              *clientStoryId);
                reply = co_await sharing;
            } else {
                PostStoryOptions options;
                options.bg = colour;
                if (place)
                    options.place = *place;
                options.clientStoryId = *clientStoryId;
                try {
                    auto posting = postStudioStory(session().api(), QStringLiteral("text"), caption, options, token);
                    reply = co_await posting;
                } catch (...) {
                    throw PublicationRequestFailed();
                }
            }
            // Tested before the general failure so that this refusal keeps an exception type of
            // its own.
            if (reply.error() == "adult_media")
                throw StudioAdultMedia();
            if (!reply.ok())
                throw PublicationRequestFailed();
            // The story list is fetched again before the job completes, so an opener that waits
            // for the result finds it refreshed.
            auto refreshing = studioAwaitJob(stories().refresh(true));
            co_await refreshing;
            StudioPublished out;
            out.story = true;
            co_return out;
        };
        auto handing = _publishWork(job, AppLocalizations::of(this).storyShareFailed(), clientStoryId);
        co_await handing;
    } catch (const std::exception& failure) {
        dlog(QStringLiteral("studio story not handed over: ") + QString::fromUtf8(failure.what()));
        if (self)
            showAppToast(AppLocalizations::of(this).storyShareFailed());
    }
    if (!self)
        co_return;
    _busy = false;
    refresh();
}

CreateCenterPage* openCreateCenterOf(QWidget* window)
{
    if (!window)
        return nullptr;
    // A page that has been popped is hidden but remains a child until its deferred deletion runs;
    // the visibility test passes over it. A window that is itself hidden also yields none.
    for (auto* page : window->findChildren<CreateCenterPage*>())
        if (page->isVisible())
            return page;
    return nullptr;
}

// The caller's wait covers the page's life, the writes to a given draft and the publication
// itself, in that order.
QCoro::Task<std::optional<StudioPublished>> openCreateCenter(QWidget* context, CreateCenterOptions options)
{
    QWidget* window = pageHostOf(context);
    if (!window)
        co_return std::nullopt;
    const AppLocalizations& texts = AppLocalizations::of(window);
    // Copied before options is moved into the page, because the draft is needed again after the
    // page has gone.
    const std::shared_ptr<StudioDraft> given = options.draft;
    auto* page = new CreateCenterPage(window, std::move(options));
    // The future is taken out before waiting: once it completes the page is due for deletion, so
    // the pointer is not used again.
    const Future<std::optional<StudioPublish>> answer = page->answer();
    std::optional<StudioPublish> handed = co_await answer;
    // Whoever gave the draft reads it again only after the page's writes.
    if (given) {
        auto writes = studioAwaitJob(given->idle());
        co_await writes;
    }
    if (!handed)
        co_return std::nullopt;
    auto finishing = _finishPublish(std::move(*handed), texts);
    co_return co_await finishing;
}

}  // namespace kestu

namespace kestu {

void startCreateCenter(QWidget* context, CreateCenterOptions options)
{
    if (!context)
        return;
    // The coroutine takes its values as parameters, not captures: parameters are moved into its
    // frame, while captures would die with this temporary lambda at the end of the statement.
    runLogged(
        [](QPointer<QWidget> opener, CreateCenterOptions given) -> QCoro::Task<void> {
            if (!opener)
                co_return;
            auto opening = openCreateCenter(opener, std::move(given));
            co_await opening;
        }(QPointer<QWidget>(context), std::move(options)),
        QStringLiteral("studio"));
}

}  // namespace kestu
