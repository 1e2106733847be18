// The create center's recorded posts, extras and pickers: the restore and
// confirm dialogs, archiving, the target, montage, documents, sound, the
// mosaic menu, the retained chips and the story's GIF and place.
#include "app/studio/create_center.h"
#include "app/studio/create_center_parts.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QFileInfo>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/desktop_log.h"
#include "app/l10n/app_localizations.h"
#include "app/places/place_picker.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/feed/post_sheet.h"
#include "app/stories/story_pills.h"
#include "app/widgets/pointer_menu.h"
#include "app/studio/montage_studio.h"
#include "app/studio/post_draft.h"
#include "app/studio/post_recorder.h"
#include "app/studio/studio_audio_preview.h"
#include "app/studio/studio_target_sheet.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

// The restore prompt: "discard" (1), "archive" (2) or "continue" (3); 0
// when dismissed.
class StudioRestorePrompt : public WindowModal {
public:
    // Builds the whole prompt and opens it at once, so the caller has only to wait for the answer.
    explicit StudioRestorePrompt(QWidget* window)
        : WindowModal(window, {false, 380, 16}, 0)
    {
        setObjectName(QStringLiteral("studioRestorePrompt"));
        QWidget* box = card();
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(24, 20, 24, 14);
        column->setSpacing(14);
        auto* title = new QLabel(box);
        title->setObjectName(QStringLiteral("title"));
        title->setWordWrap(true);
        QFont f = title->font();
        f.setPixelSize(textPx(18));
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        followSkinText(title, &KestuSkin::text);
        column->addWidget(title);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* discard = new TextButton(box);
        discard->setObjectName(QStringLiteral("discard"));
        discard->setOnTap([this] { answer(1); });
        auto* archive = new TextButton(box);
        archive->setObjectName(QStringLiteral("archive"));
        archive->setOnTap([this] { answer(2); });
        auto* resume = new GlossyButton(QString(), [this] { answer(3); }, true, 0.8, {}, box);
        resume->setObjectName(QStringLiteral("continue"));
        row->addWidget(discard);
        row->addWidget(archive);
        row->addWidget(resume);
        column->addLayout(row);
        // The buttons are made without text and get their labels here alone. A new button needs
        // its label set in this callback too, or it stays blank and misses a language change.
        onLanguageChange(this, [this, title, discard, archive, resume] {
            title->setText(studioText(this, "Restore your work in Studio?", "Восстановить работу в студии?"));
            discard->setText(studioText(this, "Start over", "Начать заново"));
            archive->setText(AppLocalizations::of(this).composeSaveDraft());
            resume->setLabel(studioText(this, "Continue", "Продолжить"));
        });
        open();
    }
};

// The recording's last step before the options: its caption, extras and
// place. Answers 1 for Next.
class StudioRecConfirm : public WindowModal {
public:
    // The dialog is opened on the window and can be there after the page is gone, so it holds the
    // page by QPointer and tests it before each later use. The recorder, sound and file buttons
    // get their taps from showRecConfirm().
    StudioRecConfirm(QWidget* window, CreateCenterPage* page)
        : WindowModal(window, {false, 420, 16}, 0)
        , _page(page)
    {
        setObjectName(QStringLiteral("studioRecConfirm"));
        QWidget* box = card();
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(22, 18, 22, 12);
        column->setSpacing(10);
        _caption = new QPlainTextEdit(box);
        _caption->setObjectName(QStringLiteral("recCaption"));
        _caption->setFixedHeight(78);
        column->addWidget(_caption);
        auto* tools = new QHBoxLayout;
        _record = new IconButton(Icons::mic, 22, box);
        _record->setObjectName(QStringLiteral("recRecord"));
        _audio = new IconButton(studioMusicIcon, 22, box);
        _audio->setObjectName(QStringLiteral("recAudio"));
        _file = new IconButton(studioAttachIcon, 22, box);
        _file->setObjectName(QStringLiteral("recFile"));
        tools->addWidget(_record);
        tools->addWidget(_audio);
        tools->addWidget(_file);
        tools->addStretch(1);
        column->addLayout(tools);
        // The place is written back to the page as soon as it changes, so it is kept even when the
        // dialog is then cancelled.
        _place = new places::PlaceField(page->_placeFor(StudioMode::rec),
                                [this](std::optional<PostPlace> place) {
                                    if (_page)
                                        _page->_rememberPlace(StudioMode::rec, std::move(place));
                                },
                                {}, box);
        column->addWidget(_place);
        // Starts empty; rebuildExtras() owns what is inside.
        _extras = new QVBoxLayout;
        column->addLayout(_extras);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        _cancel = new TextButton(box);
        _cancel->setObjectName(QStringLiteral("cancel"));
        _cancel->setOnTap([this] { answer(0); });
        _next = new GlossyButton(QString(), [this] { answer(1); }, true, 0.8, {}, box);
        _next->setObjectName(QStringLiteral("next"));
        row->addWidget(_cancel);
        row->addWidget(_next);
        column->addLayout(row);
        // Files are added by the page, not by the dialog, so this signal is what brings them into
        // the list. The dialog is the receiver, so the connection ends with it.
        connect(&page->recExtras(), &PostDraft::changed, this, [this] { rebuildExtras(); });
        onLanguageChange(this, [this] {
            const AppLocalizations& t = AppLocalizations::of(this);
            _caption->setPlaceholderText(t.createCaptionHint());
            _record->setToolTip(t.composeRecord());
            _audio->setToolTip(t.createAddAudio());
            _file->setToolTip(t.attachChooseFile());
            _cancel->setText(t.commonCancel());
            _next->setLabel(t.authNext());
        });
        rebuildExtras();
        open();
    }

    // These let showRecConfirm() fill the caption and wire the buttons to the page's own tasks.
    QPlainTextEdit* caption() const { return _caption; }
    IconButton* recordButton() const { return _record; }
    IconButton* audioButton() const { return _audio; }
    IconButton* fileButton() const { return _file; }

private:
    // Throws all rows away and makes them again from the draft, sounds first and then documents.
    // If the page is gone, the list is left empty.
    void rebuildExtras()
    {
        // takeAt() hands over the layout item, which has to be deleted by hand and does not own
        // its widget. The widget goes by deleteLater(), because the rebuild can run inside the tap
        // of a remove button in that very row.
        while (QLayoutItem* item = _extras->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        if (!_page)
            return;
        PostDraft& extras = _page->recExtras();
        for (int i = 0; i < extras.audio().size(); ++i) {
            auto* line = new QWidget(card());
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(new StudioAudioPreview(extras.audio().at(i), line), 1);
            auto* remove = new IconButton(Icons::close, 18, line);
            // The index is right only as long as the rows match the draft, which the rebuild after
            // each change sees to. After removing sound 0 of three, the former sounds 1 and 2 get
            // new buttons for 0 and 1.
            remove->setOnTap([page = _page, i] {
                if (page)
                    page->recExtras().removeAudioAt(i);
            });
            row->addWidget(remove);
            _extras->addWidget(line);
        }
        for (const QString& document : extras.documents()) {
            auto* line = new QWidget(card());
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            auto* name = new QLabel(line);
            name->setText(name->fontMetrics().elidedText(QFileInfo(document).fileName(), Qt::ElideRight, 300));
            followSkinText(name, &KestuSkin::text);
            row->addWidget(name, 1);
            auto* remove = new IconButton(Icons::close, 18, line);
            // Documents are removed by their path, so no index can go stale here.
            remove->setOnTap([page = _page, document] {
                if (page)
                    page->recExtras().removeDocument(document);
            });
            row->addWidget(remove);
            _extras->addWidget(line);
        }
    }

    QPointer<CreateCenterPage> _page;
    QPlainTextEdit* _caption = nullptr;
    IconButton* _record = nullptr;
    IconButton* _audio = nullptr;
    IconButton* _file = nullptr;
    places::PlaceField* _place = nullptr;
    QVBoxLayout* _extras = nullptr;
    TextButton* _cancel = nullptr;
    GlossyButton* _next = nullptr;
};

}  // namespace

// Without a window there is no prompt and the result is null, so callers must test it before
// waiting for an answer.
WindowModal* openStudioRestorePrompt(QWidget* window)
{
    return window ? new StudioRestorePrompt(window) : nullptr;
}

WindowModal* CreateCenterPage::showRecConfirm()
{
    QPointer<StudioRecConfirm> dialog = new StudioRecConfirm(window(), this);
    // Filled before the signal is connected, so showing the stored caption does not count as
    // typing.
    dialog->caption()->setPlainText(_recCaption);
    // The page's copy follows each edit, so a caption typed before Cancel is there again when the
    // dialog is next opened.
    connect(dialog->caption(), &QPlainTextEdit::textChanged, this, [this, dialog] {
        if (dialog)
            _recCaption = dialog->caption()->toPlainText();
    });
    // The two flags of _pickRecExtra() are document and record: the first button records, the
    // second picks a sound file and the third a document.
    dialog->recordButton()->setOnTap(
        [this, dialog] { runTask(_pickRecExtra(dialog, false, true), "studio rec extra"); });
    dialog->audioButton()->setOnTap(
        [this, dialog] { runTask(_pickRecExtra(dialog, false, false), "studio rec extra"); });
    dialog->fileButton()->setOnTap(
        [this, dialog] { runTask(_pickRecExtra(dialog, true, false), "studio rec extra"); });
    return dialog;
}

// Tells whether the user chose Next. A test can set recConfirmForTests to answer in place of the
// dialog.
QCoro::Task<bool> CreateCenterPage::confirmRec()
{
    if (recConfirmForTests)
        co_return recConfirmForTests();
    QPointer<WindowModal> dialog = showRecConfirm();
    QPointer<CreateCenterPage> self(this);
    const int answer = co_await qCoro(dialog.data(), &WindowModal::answered);
    // The dialog sits on the window, so the page may have gone while it was up; that counts as no.
    // Cancel answers 0, and anything but 1 is a no as well.
    co_return self && answer == 1;
}

// Gets one file from the recorder or from a picker, then adds it to the recording's extras. The
// draft is saved only when a file was really added.
QCoro::Task<void> CreateCenterPage::_pickRecExtra(QWidget* dialog, bool document, bool record)
{
    QPointer<CreateCenterPage> self(this);
    QPointer<QWidget> shown(dialog);
    std::optional<QString> file;
    bool video = false;
    if (record) {
        auto recording = recordPostMedia(this, true);
        const auto take = co_await recording;
        if (take) {
            file = take->file;
            video = take->video;
        }
    } else {
        auto picking = studioFilePicker()(this, document);
        file = co_await picking;
    }
    // A file that arrives after the dialog was closed is dropped, since the user could no longer
    // see it being added.
    if (!self || !shown || !file)
        co_return;
    // A video take goes in with the documents, not the sounds. Recording a video gives document
    // false and video true, and so ends in addDocument(); a sound take ends in addAudio().
    if (document || video)
        _recExtras->addDocument(*file);
    else
        _recExtras->addAudio(*file);
    _autosaveNow();
}

// Runs in a fixed order: confirm the caption and extras, ask for the options, copy what the job
// needs, then hand the job over. Backing out of either question leaves the recording on the page.
QCoro::Task<void> CreateCenterPage::_publishRec()
{
    const std::optional<PostTarget> target = _target();
    // One at a time: a second Next while this one is prepared does nothing.
    if (!_recVideo || !target || _recPreparing)
        co_return;
    QPointer<CreateCenterPage> self(this);
    // Set before the first wait, so a second call cannot slip in. Each way out on which the page
    // still lives must clear it again, or the recording could not be published any more.
    _recPreparing = true;
    try {
        auto confirming = confirmRec();
        const bool confirmed = co_await confirming;
        // The flag belongs to the page, so with the page gone there is nothing left to clear.
        if (!self)
            co_return;
        if (!confirmed) {
            _recPreparing = false;
            co_return;
        }
        // The videos feed is offered for the own main wall alone.
        PublishOptionsAsk ask;
        // A target of kind "user" with an empty section gives true; the same kind with a section,
        // or another kind, gives false.
        ask.reels = target->kind == QLatin1String("user") && target->section.isEmpty();
        auto asking = askOptions(ask);
        const std::optional<PublishOptions> chosen = co_await asking;
        if (!self)
            co_return;
        if (!chosen) {
            _recPreparing = false;
            co_return;
        }
        _recReelsOnly = chosen->reelsOnly;
        const bool isPublic = chosen->isPublic;
        const QStringList tags = chosen->tags;
        // Read after the dialog has closed, so it holds the last edit. Spaces at both ends are cut
        // here, while the page's own caption keeps them.
        const QString caption = _recCaption.trimmed();
        const std::vector<PostMediaItem> extras = studioExtrasOf(*_recExtras);
        // Taken now: the page is gone when the job runs.
        const std::optional<PostPlace> place = _placeFor(StudioMode::rec);
        const QString video = *_recVideo;
        const PostTarget to = *target;
        const bool reelsOnly = _recReelsOnly;
        // Both are shared, not copied, so all runs of the job see the same values. A repeated run
        // can then use the same post id and the record of files already uploaded.
        auto clientPostId = std::make_shared<QString>();
        auto uploaded = std::make_shared<QHash<QString, std::uint64_t>>();
        // Uses the local copies made above. Naming a page field in this body would capture this
        // without a word, and the job would then depend on a page that may be gone.
        auto job = [=]() -> QCoro::Task<StudioPublished> {
            PublishPostFiles options;
            options.files = {video};
            options.extras = extras;
            options.reelsOnly = reelsOnly;
            // Read when the job runs, not when it is made, so an id written into the shared string
            // in between is the one used.
            options.clientPostId = *clientPostId;
            options.uploaded = uploaded;
            auto publishing =
                publishPostFromFiles(isPublic, QStringLiteral("vertical"), place, tags, to, caption, options);
            StudioPublished out;
            out.post = co_await publishing;
            co_return out;
        };
        auto handing = _publishWork(job, AppLocalizations::of(this).createPostFailed(), clientPostId);
        co_await handing;
    } catch (const std::exception& failure) {
        // A failure to hand over is logged and goes no further. Control then reaches the reset
        // below, so the user can press Next again.
        dlog(QStringLiteral("studio recording not handed over: ") + QString::fromUtf8(failure.what()));
    }
    if (self)
        _recPreparing = false;
}

QCoro::Task<void> CreateCenterPage::_archiveDraft()
{
    QPointer<CreateCenterPage> self(this);
    try {
        // Saves first and closes the page only once a draft has come back. A null draft leaves the
        // page open, without a message.
        auto saving = _save(true);
        const std::shared_ptr<StudioDraft> draft = co_await saving;
        if (!draft || !self)
            co_return;
        // Set before pop(), so whatever runs while the page closes already finds it finished.
        _finished = true;
        showAppToast(studioText(this, "Draft saved to archive", "Черновик сохранён в архиве"));
        pop();
    } catch (const std::exception& failure) {
        dlog(QStringLiteral("studio archive failed: ") + QString::fromUtf8(failure.what()));
        if (!self)
            co_return;
        // Taken back because the failure may come after the flag was set; the page stays in use
        // and must not count as finished.
        _finished = false;
        showAppToast(AppLocalizations::of(this).createPostFailed());
    }
}

QCoro::Task<void> CreateCenterPage::_chooseTarget()
{
    // An edited post keeps its target, and a page that is busy must not have it changed
    // underneath.
    if (_busy || _options.editing)
        co_return;
    QPointer<CreateCenterPage> self(this);
    const std::optional<PostTarget> current = _target();
    const std::optional<PostTarget> profile = _profileTarget();
    auto choosing = chooseStudioTarget(this, current, profile);
    const std::optional<PostTarget> picked = co_await choosing;
    // Dismissing the sheet gives no value and leaves the earlier choice in force.
    if (!self || !picked)
        co_return;
    _chosenTarget = picked;
    refresh();
}

// Passing no value removes the recording. The change is saved to the draft before the page is
// drawn again.
void CreateCenterPage::setRecVideo(std::optional<QString> file)
{
    _recVideo = std::move(file);
    _autosaveNow();
    refresh();
}

// Goes on with the montage the page already has, if there is one, and adds the new files to the
// call. The studio gives its project back through the callback, apart from the finished file.
QCoro::Task<void> CreateCenterPage::_editMontage(QStringList files)
{
    QPointer<CreateCenterPage> self(this);
    auto editing = openMontageStudio(
        this, std::move(files),
        [self](const std::shared_ptr<MontageProject>& project) {
            // Keeping the project on the page makes it count as recorded work in cameraNeeds() and
            // stageKind(), even before a file has come out.
            if (self)
                self->_montage = project;
        },
        _montage);
    const std::optional<QString> file = co_await editing;
    if (!self)
        co_return;
    // A finished file replaces the recording, and setRecVideo() saves by itself. Without a file
    // the old recording stays, and the save here is for the project.
    if (file)
        setRecVideo(*file);
    else
        _autosaveNow();
}

void CreateCenterPage::setMode(StudioMode next) { _setMode(next); }

QCoro::Task<void> CreateCenterPage::addPostDocument()
{
    // Besides a busy page, a camera already paused stops the call, so two pickers cannot be opened
    // over each other this way.
    if (_busy || _capture->pauseDepth() != 0)
        co_return;
    QPointer<CreateCenterPage> self(this);
    auto pausing = _capture->withCameraPaused([self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto picking = studioFilePicker()(self, true);
        const std::optional<QString> file = co_await picking;
        // The page may be gone after the wait, so this test has to come before any use of self.
        if (!self || !file)
            co_return;
        self->_post->addDocument(*file);
        self->_autosaveNow();
    });
    co_await pausing;
}

// Takes a new recording or an existing sound file. Both ways meet at the save below, and backing
// out of either returns before it.
QCoro::Task<void> CreateCenterPage::_addPostAudio(bool record)
{
    if (_busy || _capture->pauseDepth() != 0)
        co_return;
    QPointer<CreateCenterPage> self(this);
    auto pausing = _capture->withCameraPaused([self, record]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        if (record) {
            // A video take only while the post has room for one more medium.
            auto recording = recordPostMedia(self, self->_post->media().size() < PostDraft::kMaxMedia);
            const auto take = co_await recording;
            if (!self || !take)
                co_return;
            // The recorder decides what came out: a video joins the post's media, a sound joins
            // its audio.
            if (take->video)
                self->_post->add({take->file});
            else
                self->_post->addAudio(take->file);
        } else {
            auto picking = studioFilePicker()(self, false);
            const std::optional<QString> file = co_await picking;
            if (!self || !file)
                co_return;
            self->_post->addAudio(*file);
        }
        self->_autosaveNow();
    });
    co_await pausing;
}

void CreateCenterPage::_openMosaicMenu()
{
    const QString layout = _post->layout();
    // The templates are not offered for the carousel and film layouts, so the menu does not open
    // there.
    if (_busy || layout == QLatin1String("carousel") || layout == QLatin1String("film"))
        return;
    // The middle of the button, turned from its own coordinates into those of the window.
    const QPoint at = _mosaicButton->mapTo(window(), _mosaicButton->rect().center());
    // The menu builds its entries again in a new language: the builder owns what it reads.
    PointerMenu* menu = openPointerMenu(this, at, [self = QPointer<CreateCenterPage>(this)](PointerMenu& menu) {
        std::vector<QWidget*> entries;
        // The builder can run again later, when the page may be gone; the menu then gets no
        // entries.
        if (!self)
            return entries;
        const AppLocalizations& t = AppLocalizations::of(&menu);
        // The order matters: the place in this array is the template number given to
        // selectMosaicTemplate(), so 0 is the mosaic, 1 the wide one and 2 the grid.
        const QString names[] = {t.layoutMosaic(), t.layoutMosaicWide(), t.layoutMosaicGrid()};
        const int present = self->_post->mosaicTemplate();
        for (int index = 0; index < 3; ++index) {
            PointerMenuEntry::Look look;
            // The template in use shows a check mark in place of the common icon.
            look.icon = index == present ? Icons::check : studioTemplateIcon;
            look.title = names[index];
            auto* entry = new PointerMenuEntry(menu, look, [self, index] {
                if (self)
                    self->_post->selectMosaicTemplate(index);
            });
            entry->setObjectName(QStringLiteral("mosaicTemplate%1").arg(index));
            entries.push_back(entry);
        }
        return entries;
    });
    if (menu)
        menu->setObjectName(QStringLiteral("studioMosaicMenu"));
}

QWidget* CreateCenterPage::storyPlacePill() const { return _storyPlacePill; }

// Looks the tool up by object name below the post stage, so renaming a tool there breaks callers
// without a compile error. An unknown name gives null.
QWidget* CreateCenterPage::postTool(const char* name) const
{
    return _postStage->findChild<QWidget*>(QLatin1String(name));
}

void CreateCenterPage::_syncRetainedChips()
{
    // The row holds one chip per name and one more item at its end, so three names mean a count of
    // 4. When names and count both match, the chips are kept and only their visibility is set.
    if (_retainedChipsShown == _retainedNames && _retainedRow->count() == _retainedNames.size() + 1) {
        _retainedChips->setVisible(!_retainedNames.isEmpty());
        return;
    }
    _retainedChipsShown = _retainedNames;
    // Takes from the front until a single item is left, which is the one at the end. The chips are
    // deleted at once, so this must not run inside a chip's own tap.
    while (_retainedRow->count() > 1) {
        QLayoutItem* item = _retainedRow->takeAt(0);
        delete item->widget();
        delete item;
    }
    const KestuSkin& skin = skinOf(_retainedChips);
    QWidget* row = _retainedRow->parentWidget();
    for (int i = 0; i < _retainedNames.size(); ++i) {
        auto* chip = new QWidget(row);
        chip->setObjectName(QStringLiteral("retainedChip"));
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setStyleSheet(QStringLiteral("#retainedChip { background: %1; border-radius: 14px; }")
                                .arg(skin.surface.name(QColor::HexArgb)));
        auto* line = new QHBoxLayout(chip);
        line->setContentsMargins(12, 2, 4, 2);
        line->setSpacing(2);
        auto* name = new QLabel(chip);
        name->setMaximumWidth(180);
        name->setText(name->fontMetrics().elidedText(_retainedNames[i], Qt::ElideMiddle, 180));
        name->setToolTip(_retainedNames[i]);
        name->setStyleSheet(QStringLiteral("color: %1;").arg(skin.text.name()));
        line->addWidget(name);
        auto* remove = new IconButton(Icons::close, 24, chip);
        remove->setObjectName(QStringLiteral("retainedRemove"));
        // Set when the chip is made. A change of _busy alone does not rebuild the chips, which is
        // why the tap below tests _busy itself.
        remove->setEnabled(!_busy);
        // _retained and _retainedNames run in parallel: entry i of one belongs to entry i of the
        // other, and both must be changed together.
        const std::uint64_t id = _retained.at(std::size_t(i));
        remove->setOnTap([this, id] {
            if (_busy)
                return;
            // Searched by id, because places shift before the chips are rebuilt. With ids 5, 6 and
            // 7, removing 5 moves 7 from place 2 to place 1. A second tap on the same chip finds
            // nothing and stops.
            const auto at = std::find(_retained.begin(), _retained.end(), id);
            if (at == _retained.end())
                return;
            // The name goes first, since its place is worked out from the iterator, which erase()
            // makes invalid.
            _retainedNames.removeAt(int(at - _retained.begin()));
            _retained.erase(at);
            // Deleting the chip inside its own tap waits for the event loop.
            QMetaObject::invokeMethod(this, [this] {
                // The page is the context of this queued call, so the call is dropped if the page
                // is destroyed first.
                refresh();
                _autosaveNow();
            }, Qt::QueuedConnection);
        });
        line->addWidget(remove);
        // Inserting at i keeps the order of the names and leaves the item at the end behind the
        // last chip.
        _retainedRow->insertWidget(i, chip);
    }
    _retainedChips->setVisible(!_retainedNames.isEmpty());
}

QCoro::Task<void> CreateCenterPage::_pickStoryGif()
{
    if (_busy || _capture->pauseDepth() != 0)
        co_return;
    QPointer<CreateCenterPage> self(this);
    const AppLocalizations& t = AppLocalizations::of(this);
    // With a GIF already on the story, a sheet asks first whether to pick another or delete it.
    // Without one, the picker opens straight away.
    if (_storyEdits.gif) {
        std::vector<PostSheetRow> rows;
        rows.push_back({.icon = studioGifIcon, .title = t.gifsTab(), .tag = 1});
        rows.push_back({.icon = studioDeleteIcon, .title = t.commonDelete(), .danger = true, .tag = 0});
        auto asking = pickFromPostSheet(this, QStringLiteral("studioGifSheet"), QString(), std::move(rows));
        const std::optional<int> answer = co_await asking;
        if (!self || !answer)
            co_return;
        // Tag 0 deletes and ends here; tag 1 goes on to the picker. The old GIF stays until a new
        // one is accepted.
        if (*answer == 0) {
            _storyEdits.gif.reset();
            refresh();
            _autosaveNow();
            co_return;
        }
    }
    PickMediaOptions options;
    options.gifs = true;
    options.startWithGifs = true;
    auto picking = studioMediaPicker()(this, options);
    const QStringList files = co_await picking;
    if (!self || files.isEmpty())
        co_return;
    // The picker can return other files, so the name is tested, in lower case: "Cat.GIF" passes,
    // while "cat.png" gets a message and changes nothing. The content of the file is not looked
    // at.
    if (!files.front().toLower().endsWith(QLatin1String(".gif"))) {
        showAppToast(AppLocalizations::of(this).storyGifFile());
        co_return;
    }
    _storyEdits.gif = files.front();
    refresh();
    _autosaveNow();
}

QCoro::Task<void> CreateCenterPage::_editStoryPlace()
{
    if (_busy)
        co_return;
    QPointer<CreateCenterPage> self(this);
    const std::optional<PostPlace> present = _placeFor(StudioMode::story);
    // A story that has a place asks first. Here tag 0 goes on to the picker and tag 1 removes, the
    // reverse of the GIF sheet, where 0 deletes.
    if (present) {
        std::vector<PostSheetRow> rows;
        rows.push_back({.icon = studioPinIcon, .title = QString::fromStdString(present->name()), .tag = 0});
        rows.push_back(
            {.icon = Icons::close, .title = AppLocalizations::of(this).commonDelete(), .danger = true, .tag = 1});
        auto asking = pickFromPostSheet(this, QStringLiteral("studioPlaceSheet"), QString(), std::move(rows));
        const std::optional<int> answer = co_await asking;
        if (!self || !answer)
            co_return;
        if (*answer == 1) {
            // Kept as removed, so an edited post's own place does not come back.
            _rememberPlace(StudioMode::story, std::nullopt);
            refresh();
            co_return;
        }
    }
    // Takes the keyboard focus out of whatever field has it before the place picker opens.
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    auto picking = studioPlacePicker()(this, present);
    const std::optional<PostPlace> chosen = co_await picking;
    // Closing the picker without a choice leaves the present place as it was; removing it goes
    // through the sheet above.
    if (!self || !chosen)
        co_return;
    _rememberPlace(StudioMode::story, chosen);
    refresh();
}

}  // namespace kestu
