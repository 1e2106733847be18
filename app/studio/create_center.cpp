#include "app/studio/create_center.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QUuid>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextOption>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/places/place_picker.h"
#include "app/protocol/post.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/feed/post_sheet.h"
#include "app/stories/story_pills.h"
#include "app/stories/story_store.h"
#include "app/widgets/pointer_menu.h"
#include "app/studio/article_pane.h"
#include "app/studio/live_post_preview.h"
#include "app/studio/montage_studio.h"
#include "app/studio/story_editor.h"
#include "app/studio/story_element_editor.h"
#include "app/studio/story_share.h"
#include "app/studio/post_draft.h"
#include "app/studio/post_recorder.h"
#include "app/studio/post_tray.h"
#include "app/studio/publish_options.h"
#include "app/studio/studio_audio_preview.h"
#include "app/studio/studio_draft.h"
#include "app/studio/studio_target_sheet.h"
#include "app/studio/text_card.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"
#include "app/widgets/page_host.h"
#include "kestu_media.pb.h"
#include "kestu_story.pb.h"

namespace kestu {

namespace {

using Json = nlohmann::ordered_json;

// The skin of what stands on the dark stage under a light skin.
const std::shared_ptr<const KestuSkin>& studioStageSkin()
{
    static const auto skin = std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::darkSpec()));
    return skin;
}

constexpr Icon studioGalleryIcon{0xe413};
constexpr Icon studioAttachIcon{0xe226};
constexpr Icon studioMusicIcon{0xe405};
constexpr Icon studioGifIcon{0xe7a3};
constexpr Icon studioPinIcon{0xe55f};
constexpr Icon studioTextIcon{0xe262};
constexpr Icon studioAddLinkIcon{0xe178};
constexpr Icon studioEffectIcon{0xe65f};
constexpr Icon studioNoEffectIcon{0xe663};
constexpr Icon studioFrameIcon{0xe3c1};
constexpr Icon studioNoFrameIcon{0xe3c2};
constexpr Icon studioCameraIcon{0xe412};
constexpr Icon studioMicIcon{0xe029};
constexpr Icon studioCarouselIcon{0xe8eb};
constexpr Icon studioFilmIcon{0xe8e9};
constexpr Icon studioMosaicIcon{0xe9b0};
constexpr Icon studioTemplateIcon{0xe871};
constexpr Icon studioDeleteIcon{0xe872};
constexpr Icon studioDropDownIcon{0xe5c5};
constexpr std::uint32_t studioStageColor = 0xFF101014;

bool studioRussian(const QWidget* context)
{
    return AppLocalizations::of(context).localeName().startsWith(QLatin1String("ru"));
}

QString studioText(const QWidget* context, const char* english, const char* russian)
{
    return studioRussian(context) ? QString::fromUtf8(russian) : QString::fromUtf8(english);
}

// The audio files, then the documents: what goes after a post's media.
std::vector<PostMediaItem> studioExtrasOf(const PostDraft& draft)
{
    std::vector<PostMediaItem> extras;
    for (const QString& file : draft.audio())
        extras.emplace_back(file);
    for (const QString& file : draft.documents())
        extras.emplace_back(file);
    return extras;
}

QCoro::Task<bool> studioAwaitJob(Future<bool> job)
{
    co_return co_await job;
}

// "Post to …" with a drop-down arrow, in the colour of the page.
class StudioTargetButton : public Pressable {
public:
    StudioTargetButton(QColor colour, QWidget* parent)
        : Pressable(parent)
        , _colour(colour)
    {
        setFixedHeight(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setBorderRadius(8);
    }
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
        if (!isEnabled())
            colour.setAlphaF(colour.alphaF() * 0.6);
        QFont f = font();
        f.setPixelSize(textPx(15));
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(colour);
        const QFontMetrics metrics(f);
        const int room = std::max(0, width() - 32);
        const QString shown = metrics.elidedText(_text, Qt::ElideRight, room);
        const QRect text = QStyle::visualRect(layoutDirection(), rect(), QRect(4, 0, room, height()));
        QRect drawn;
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

// The restore prompt: "discard" (1), "archive" (2) or "continue" (3); 0
// when dismissed.
class StudioRestorePrompt : public WindowModal {
public:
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
        _place = new places::PlaceField(page->_placeFor(StudioMode::rec),
                                [this](std::optional<PostPlace> place) {
                                    if (_page)
                                        _page->_rememberPlace(StudioMode::rec, std::move(place));
                                },
                                {}, box);
        column->addWidget(_place);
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

    QPlainTextEdit* caption() const { return _caption; }
    IconButton* recordButton() const { return _record; }
    IconButton* audioButton() const { return _audio; }
    IconButton* fileButton() const { return _file; }

private:
    void rebuildExtras()
    {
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

QCoro::Task<std::optional<QString>> studioPickWithDialog(QWidget* context, bool anyType)
{
    const QString filter = anyType ? QString() : QStringLiteral("Audio (*.mp3 *.m4a *.aac *.wav *.ogg *.opus *.flac)");
    const QString path = QFileDialog::getOpenFileName(context ? context->window() : nullptr, QString(), QString(), filter);
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

}  // namespace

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
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { follow(); });
    follow();
}

bool StudioLifecycle::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window &&
        (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Hide || event->type() == QEvent::Show))
        follow();
    return QObject::eventFilter(watched, event);
}

void StudioLifecycle::follow()
{
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    // Losing the focus (inactive) is no reason to stop a recording.
    const bool programShown = state != Qt::ApplicationHidden && state != Qt::ApplicationSuspended;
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
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    followSkin(this);
    _post = new PostDraft(this);
    _recExtras = new PostDraft(this);
    _lifecycle = new StudioLifecycle(window);
    _lifecycle->setParent(this);
    connect(_lifecycle, &StudioLifecycle::changed, this, [this](bool foreground) { didChangeAppLifecycleState(foreground); });
    window->installEventFilter(this);
    StudioCamera::Host capture;
    capture.needs = [this] { return cameraNeeds(); };
    capture.generation = [this] { return _lifecycleGeneration; };
    capture.changed = [this] { refresh(); };
    capture.chosen = [this](QStringList files) { _chosen(std::move(files)); };
    _capture = new StudioCamera(std::move(capture), this);

    // Editing: the post's own material comes first.
    if (const Post* editing = _options.editing.get()) {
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
    build();
    if (_options.editing)
        _postText->setPlainText(_post->text());

    _autosave.startPeriodic(kAutosaveMs, [this] { _autosaveNow(); });
    setGeometry(window->rect());
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    // After the first frame.
    QMetaObject::invokeMethod(
        this, [this] { runTask(_restoreDraft(), "studio restore"); }, Qt::QueuedConnection);
}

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

std::optional<PostPlace> CreateCenterPage::_placeFor(StudioMode which)
{
    for (const auto& entry : _places)
        if (entry.mode == which)
            return entry.place;
    if (_options.editing && _options.editing->has_place())
        return _options.editing->place();
    return std::nullopt;
}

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

void CreateCenterPage::applyState(const StudioState& state)
{
    if (state.publicationId)
        _publicationId = *state.publicationId;
    _modeValue = state.mode;
    _places = state.places;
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
    if (!state.storyEdits.empty()) {
        try {
            _storyEdits.restore(state.storyEdits);
        } catch (const StoryEditsUnreadable& failure) {
            dlog(QStringLiteral("studio story edits not restored: ") + QString::fromUtf8(failure.what()));
        }
    }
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
                int answer = 3;
                if (!_options.draft) {
                    QPointer<WindowModal> prompt = openStudioRestorePrompt(window());
                    answer = co_await qCoro(prompt.data(), &WindowModal::answered);
                }
                if (!self)
                    co_return;
                if (answer == 1) {
                    auto removing = studioAwaitJob(candidate->remove());
                    co_await removing;
                } else if (answer == 2) {
                    auto archiving = studioAwaitJob(candidate->archive());
                    co_await archiving;
                } else if (answer == 3) {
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
    _restoring = false;
    refresh();
}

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
        std::optional<bool> flag = archive;
        if (!flag && _options.draft)
            flag = true;
        return {_pageDraft, _pageDraft->save(std::move(*snapshot), flag)};
    }
    if (_options.draft)
        return {_pageDraft, std::nullopt};
    // The user emptied the studio.
    std::shared_ptr<StudioDraft> emptied = std::exchange(_pageDraft, nullptr);
    if (emptied)
        return {nullptr, emptied->remove()};
    return {};
}

QCoro::Task<std::shared_ptr<StudioDraft>> CreateCenterPage::_save(std::optional<bool> archive)
{
    Saving saving = startSave(archive);
    if (saving.job) {
        auto writing = studioAwaitJob(*saving.job);
        co_await writing;
    }
    co_return saving.draft;
}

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
    if (_inForeground && !foreground)
        ++_lifecycleGeneration;
    _inForeground = foreground;
    if (!_inForeground) {
        _capture->leaveForeground();
        _autosaveNow();
    }
    refresh();
}

void CreateCenterPage::pop()
{
    if (!_finished) {
        _autosaveNow();
        _finished = true;
    }
    hide();
    _answer.complete(std::move(_handover));
    _handover.reset();
    deleteLater();
}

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

QCoro::Task<void> CreateCenterPage::_publishWork(std::function<QCoro::Task<StudioPublished>()> job,
                                                 QString failureText, std::shared_ptr<QString> clientPostId)
{
    QPointer<CreateCenterPage> self(this);
    const std::optional<QString> token = session().token();
    auto saving = _save();
    std::shared_ptr<StudioDraft> draft = co_await saving;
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
        auto clientPostId = std::make_shared<QString>();
        auto uploaded = std::make_shared<QHash<QString, std::uint64_t>>();
        const PostTarget to = *target;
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
    _busy = false;
    refresh();
}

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
            if (reply.error() == "adult_media")
                throw StudioAdultMedia();
            if (!reply.ok())
                throw PublicationRequestFailed();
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

WindowModal* openStudioRestorePrompt(QWidget* window)
{
    return window ? new StudioRestorePrompt(window) : nullptr;
}

WindowModal* CreateCenterPage::showRecConfirm()
{
    QPointer<StudioRecConfirm> dialog = new StudioRecConfirm(window(), this);
    dialog->caption()->setPlainText(_recCaption);
    connect(dialog->caption(), &QPlainTextEdit::textChanged, this, [this, dialog] {
        if (dialog)
            _recCaption = dialog->caption()->toPlainText();
    });
    dialog->recordButton()->setOnTap(
        [this, dialog] { runTask(_pickRecExtra(dialog, false, true), "studio rec extra"); });
    dialog->audioButton()->setOnTap(
        [this, dialog] { runTask(_pickRecExtra(dialog, false, false), "studio rec extra"); });
    dialog->fileButton()->setOnTap(
        [this, dialog] { runTask(_pickRecExtra(dialog, true, false), "studio rec extra"); });
    return dialog;
}

QCoro::Task<bool> CreateCenterPage::confirmRec()
{
    if (recConfirmForTests)
        co_return recConfirmForTests();
    QPointer<WindowModal> dialog = showRecConfirm();
    QPointer<CreateCenterPage> self(this);
    const int answer = co_await qCoro(dialog.data(), &WindowModal::answered);
    co_return self && answer == 1;
}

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
    if (!self || !shown || !file)
        co_return;
    if (document || video)
        _recExtras->addDocument(*file);
    else
        _recExtras->addAudio(*file);
    _autosaveNow();
}

QCoro::Task<void> CreateCenterPage::_publishRec()
{
    const std::optional<PostTarget> target = _target();
    // One at a time: a second Next while this one is prepared does nothing.
    if (!_recVideo || !target || _recPreparing)
        co_return;
    QPointer<CreateCenterPage> self(this);
    _recPreparing = true;
    try {
        auto confirming = confirmRec();
        const bool confirmed = co_await confirming;
        if (!self)
            co_return;
        if (!confirmed) {
            _recPreparing = false;
            co_return;
        }
        // The videos feed is offered for the own main wall alone.
        PublishOptionsAsk ask;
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
        const QString caption = _recCaption.trimmed();
        const std::vector<PostMediaItem> extras = studioExtrasOf(*_recExtras);
        // Taken now: the page is gone when the job runs.
        const std::optional<PostPlace> place = _placeFor(StudioMode::rec);
        const QString video = *_recVideo;
        const PostTarget to = *target;
        const bool reelsOnly = _recReelsOnly;
        auto clientPostId = std::make_shared<QString>();
        auto uploaded = std::make_shared<QHash<QString, std::uint64_t>>();
        auto job = [=]() -> QCoro::Task<StudioPublished> {
            PublishPostFiles options;
            options.files = {video};
            options.extras = extras;
            options.reelsOnly = reelsOnly;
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
        dlog(QStringLiteral("studio recording not handed over: ") + QString::fromUtf8(failure.what()));
    }
    if (self)
        _recPreparing = false;
}

QCoro::Task<void> CreateCenterPage::_archiveDraft()
{
    QPointer<CreateCenterPage> self(this);
    try {
        auto saving = _save(true);
        const std::shared_ptr<StudioDraft> draft = co_await saving;
        if (!draft || !self)
            co_return;
        _finished = true;
        showAppToast(studioText(this, "Draft saved to archive", "Черновик сохранён в архиве"));
        pop();
    } catch (const std::exception& failure) {
        dlog(QStringLiteral("studio archive failed: ") + QString::fromUtf8(failure.what()));
        if (!self)
            co_return;
        _finished = false;
        showAppToast(AppLocalizations::of(this).createPostFailed());
    }
}

QCoro::Task<void> CreateCenterPage::_chooseTarget()
{
    if (_busy || _options.editing)
        co_return;
    QPointer<CreateCenterPage> self(this);
    const std::optional<PostTarget> current = _target();
    const std::optional<PostTarget> profile = _profileTarget();
    auto choosing = chooseStudioTarget(this, current, profile);
    const std::optional<PostTarget> picked = co_await choosing;
    if (!self || !picked)
        co_return;
    _chosenTarget = picked;
    refresh();
}

void CreateCenterPage::setRecVideo(std::optional<QString> file)
{
    _recVideo = std::move(file);
    _autosaveNow();
    refresh();
}

QCoro::Task<void> CreateCenterPage::_editMontage(QStringList files)
{
    QPointer<CreateCenterPage> self(this);
    auto editing = openMontageStudio(
        this, std::move(files),
        [self](const std::shared_ptr<MontageProject>& project) {
            if (self)
                self->_montage = project;
        },
        _montage);
    const std::optional<QString> file = co_await editing;
    if (!self)
        co_return;
    if (file)
        setRecVideo(*file);
    else
        _autosaveNow();
}

void CreateCenterPage::setMode(StudioMode next) { _setMode(next); }

QCoro::Task<void> CreateCenterPage::addPostDocument()
{
    if (_busy || _capture->pauseDepth() != 0)
        co_return;
    QPointer<CreateCenterPage> self(this);
    auto pausing = _capture->withCameraPaused([self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto picking = studioFilePicker()(self, true);
        const std::optional<QString> file = co_await picking;
        if (!self || !file)
            co_return;
        self->_post->addDocument(*file);
        self->_autosaveNow();
    });
    co_await pausing;
}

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
    if (_busy || layout == QLatin1String("carousel") || layout == QLatin1String("film"))
        return;
    const QPoint at = _mosaicButton->mapTo(window(), _mosaicButton->rect().center());
    // The menu builds its entries again in a new language: the builder owns what it reads.
    PointerMenu* menu = openPointerMenu(this, at, [self = QPointer<CreateCenterPage>(this)](PointerMenu& menu) {
        std::vector<QWidget*> entries;
        if (!self)
            return entries;
        const AppLocalizations& t = AppLocalizations::of(&menu);
        const QString names[] = {t.layoutMosaic(), t.layoutMosaicWide(), t.layoutMosaicGrid()};
        const int present = self->_post->mosaicTemplate();
        for (int index = 0; index < 3; ++index) {
            PointerMenuEntry::Look look;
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

QWidget* CreateCenterPage::postTool(const char* name) const
{
    return _postStage->findChild<QWidget*>(QLatin1String(name));
}

void CreateCenterPage::_syncRetainedChips()
{
    if (_retainedChipsShown == _retainedNames && _retainedRow->count() == _retainedNames.size() + 1) {
        _retainedChips->setVisible(!_retainedNames.isEmpty());
        return;
    }
    _retainedChipsShown = _retainedNames;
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
        remove->setEnabled(!_busy);
        const std::uint64_t id = _retained.at(std::size_t(i));
        remove->setOnTap([this, id] {
            if (_busy)
                return;
            const auto at = std::find(_retained.begin(), _retained.end(), id);
            if (at == _retained.end())
                return;
            _retainedNames.removeAt(int(at - _retained.begin()));
            _retained.erase(at);
            // Deleting the chip inside its own tap waits for the event loop.
            QMetaObject::invokeMethod(this, [this] {
                refresh();
                _autosaveNow();
            }, Qt::QueuedConnection);
        });
        line->addWidget(remove);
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
    if (_storyEdits.gif) {
        std::vector<PostSheetRow> rows;
        rows.push_back({.icon = studioGifIcon, .title = t.gifsTab(), .tag = 1});
        rows.push_back({.icon = studioDeleteIcon, .title = t.commonDelete(), .danger = true, .tag = 0});
        auto asking = pickFromPostSheet(this, QStringLiteral("studioGifSheet"), QString(), std::move(rows));
        const std::optional<int> answer = co_await asking;
        if (!self || !answer)
            co_return;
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
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    auto picking = studioPlacePicker()(this, present);
    const std::optional<PostPlace> chosen = co_await picking;
    if (!self || !chosen)
        co_return;
    _rememberPlace(StudioMode::story, chosen);
    refresh();
}

// --- the view ---

void CreateCenterPage::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    auto* close = new IconButton(Icons::close, 26, this);
    close->setObjectName(QStringLiteral("studioClose"));
    close->setTint([this](const KestuSkin&) { return _light() ? QColor(0, 0, 0, 222) : QColor(Qt::white); });
    close->setOnTap([this] { runTask(_closePreview(), "studio close"); });
    _close = close;
    top->addWidget(close);
    // "Aa": a text post in the post mode, the text card in the story mode.
    // Over the dark stage the top bar is white.
    close->setTint([](const KestuSkin&) { return QColor(Qt::white); });
    _textButton = new LabelButton(QStringLiteral("Aa"), 22, QFont::Bold, QSize(44, 40), 8, this);
    _textButton->setObjectName(QStringLiteral("studioTextToggle"));
    _textButton->setColor(Qt::white);
    top->addWidget(_textButton);
    // Over a text card: the story's place.
    _storyPlaceButton = new IconButton(studioPinIcon, 36, this);
    _storyPlaceButton->setObjectName(QStringLiteral("studioStoryPlace"));
    _storyPlaceButton->setTint([](const KestuSkin&) { return QColor(Qt::white); });
    _storyPlaceButton->setOnTap([this] { runTask(_editStoryPlace(), "studio story place"); });
    top->addWidget(_storyPlaceButton);
    top->addStretch(1);
    _targetButton = new TextButton(this, 320);
    _targetButton->setObjectName(QStringLiteral("studioTarget"));
    _targetButton->setOnTap([this] { runTask(_chooseTarget(), "studio target"); });
    top->addWidget(_targetButton);
    // The story's Next, at the top right over a story or a text card.
    _storyNext = new GlossyButton(QString(), [this] { runTask(_share(), "studio story"); }, true, 0.8, {}, this);
    _storyNext->setObjectName(QStringLiteral("studioStoryNext"));
    top->addWidget(_storyNext);
    column->addLayout(top);
    // The story's place, centred under the top bar.
    _storyPlacePill = new StoryPillButton(this);
    _storyPlacePill->setObjectName(QStringLiteral("studioStoryPlacePill"));
    connect(_storyPlacePill, &QPushButton::clicked, this, [this] { runTask(_editStoryPlace(), "studio story place"); });
    _storyPlacePill->hide();

    // The post stage: place, text, retained media, the tray, tools, Next.
    _postStage = new QWidget(this);
    auto* post = new QVBoxLayout(_postStage);
    post->setContentsMargins(0, 0, 0, 0);
    post->setSpacing(8);
    _postPlace = new places::PlaceField(std::nullopt, [this](std::optional<PostPlace> place) {
        _rememberPlace(StudioMode::post, std::move(place));
    }, Qt::white, _postStage);
    post->addWidget(_postPlace);
    _postText = new QPlainTextEdit(_postStage);
    _postText->setObjectName(QStringLiteral("studioPostText"));
    _postText->setFrameShape(QFrame::NoFrame);
    connect(_postText, &QPlainTextEdit::textChanged, this, [this] {
        QString text = _postText->toPlainText();
        if (text.size() > kPostTextMaxChars) {
            text.truncate(kPostTextMaxChars);
            _postText->setPlainText(text);
        }
        if (_post->text() != text)
            _post->setText(text);
    });
    // The post as the feed will show it, its caption typed inside the card.
    auto* previewScroll = new QScrollArea(_postStage);
    previewScroll->setObjectName(QStringLiteral("studioPostPreviewScroll"));
    previewScroll->setFrameShape(QFrame::NoFrame);
    previewScroll->setWidgetResizable(true);
    previewScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    previewScroll->viewport()->setAutoFillBackground(false);
    _postText->setFixedHeight(96);
    _postPreview = new LivePostPreview(_post, _postText, _options.editing ? std::optional<Post>(*_options.editing)
                                                                          : std::nullopt,
                                       _placeFor(StudioMode::post), _retainedAttachments(), session().api());
    previewScroll->setWidget(_postPreview);
    // Over the stage: the scroll area fills what the card leaves.
    _postPreview->setAutoFillBackground(false);
    post->addWidget(previewScroll, 1);
    // The edited post's media that stay, each with its delete mark.
    auto* chips = new QScrollArea(_postStage);
    chips->setObjectName(QStringLiteral("studioRetainedChips"));
    chips->setFrameShape(QFrame::NoFrame);
    chips->setFixedHeight(44);
    chips->setWidgetResizable(true);
    chips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chips->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chips->viewport()->setAutoFillBackground(false);
    auto* chipRow = new QWidget(chips);
    chipRow->setAutoFillBackground(false);
    _retainedRow = new QHBoxLayout(chipRow);
    _retainedRow->setContentsMargins(0, 4, 0, 4);
    _retainedRow->setSpacing(6);
    _retainedRow->addStretch(1);
    chips->setWidget(chipRow);
    // The chips stand on the stage, not on a band of the skin's panel.
    seeThroughScroll(chips);
    _retainedChips = chips;
    post->addWidget(chips);
    // A light skin's colours vanish on the dark stage: what stands on it in
    // the skin's colours takes the dark skin there, as the caption does. Set
    // on the published skin, before those parts take their colours from it.
    const auto scopeStage = [this] {
        const std::shared_ptr<const KestuSkin> stage = skinNotifier().value().dark ? nullptr : studioStageSkin();
        QWidget* const parts[] = {_postPreview, _retainedChips, _targetButton};
        for (QWidget* part : parts)
            setSkinScope(part, stage);
    };
    scopeStage();
    connect(&skinNotifier(), &SkinNotifier::changed, _postStage, scopeStage);
    _tray = new PostTray(_post, _postStage);
    post->addWidget(_tray);
    auto* tools = new QHBoxLayout;
    const auto tool = [&](const char* name, Icon icon, std::function<void()> onTap) {
        auto* button = new IconButton(icon, 40, _postStage);
        button->setObjectName(QLatin1String(name));
        button->setTint([](const KestuSkin&) { return QColor(Qt::white); });
        button->setOnTap(std::move(onTap));
        tools->addWidget(button, 1);
        _postTools.push_back(button);
        return button;
    };
    tool("studioCamera", studioCameraIcon, [this] {
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        _postPreviewShown = false;
        _cameraOverPost = true;
        refresh();
    });
    tool("studioGallery", studioGalleryIcon, [this] { runTask(_gallery(), "studio gallery"); });
    tool("studioFile", studioAttachIcon, [this] { runTask(addPostDocument(), "studio file"); });
    tool("studioAudio", studioMusicIcon, [this] { runTask(_addPostAudio(false), "studio audio"); });
    tool("studioRecord", studioMicIcon, [this] { runTask(_addPostAudio(true), "studio record"); });
    _layoutButton = tool("studioLayout", studioMosaicIcon, [this] { _post->cycleLayout(); });
    _mosaicButton = tool("studioMosaicTemplates", studioTemplateIcon, [this] { _openMosaicMenu(); });
    _postNext = new GlossyButton(QString(), [this] { runTask(_publishPost(), "studio post"); }, true, 0.8, {},
                                 _postStage);
    _postNext->setObjectName(QStringLiteral("studioPostNext"));
    tools->addWidget(_postNext);
    post->addLayout(tools);
    column->addWidget(_postStage, 1);
    connect(_post, &PostDraft::changed, this, [this] { refresh(); });

    // The story stage: a text card on its colour.
    _storyStage = new QWidget(this);
    auto* story = new QVBoxLayout(_storyStage);
    story->setContentsMargins(24, 24, 24, 24);
    // Under the story's preview: text, link, place, GIF, effect, frame.
    _storyToolRow = new QWidget(_storyStage);
    auto* storyTools = new QHBoxLayout(_storyToolRow);
    storyTools->setContentsMargins(0, 0, 0, 0);
    storyTools->setSpacing(4);
    storyTools->addStretch(1);
    const auto storyTool = [&](const char* name, Icon icon, std::function<void()> onTap) {
        auto* button = new IconButton(icon, 44, _storyToolRow);
        button->setObjectName(QLatin1String(name));
        button->setTint([](const KestuSkin&) { return QColor(Qt::white); });
        button->setOnTap(std::move(onTap));
        storyTools->addWidget(button);
        _storyTools.push_back(button);
    };
    storyTool("storyToolText", studioTextIcon, [this] { _openStoryElementEditor(false); });
    storyTool("storyToolLink", studioAddLinkIcon, [this] { _openStoryElementEditor(true); });
    storyTool("storyToolPlace", studioPinIcon, [this] { runTask(_editStoryPlace(), "studio story place"); });
    storyTool("storyToolGif", studioGifIcon, [this] { runTask(_pickStoryGif(), "studio story gif"); });
    storyTool("storyToolEffect", studioNoEffectIcon, [this] {
        if (_busy)
            return;
        _storyEdits.effect = nextStoryEffect(_storyEdits.effect);
        refresh();
    });
    storyTool("storyToolFrame", studioNoFrameIcon, [this] {
        if (_busy)
            return;
        _storyEdits.frame = (_storyEdits.frame + 1) % 3;
        refresh();
    });
    storyTools->addStretch(1);
    story->addWidget(_storyToolRow);
    _caption = new QPlainTextEdit(_storyStage);
    _caption->setObjectName(QStringLiteral("studioStoryText"));
    _caption->setFrameShape(QFrame::NoFrame);
    _caption->setStyleSheet(QStringLiteral("background: transparent; color: white;"));
    QFont cardFont = _caption->font();
    cardFont.setPixelSize(28);
    cardFont.setWeight(QFont::DemiBold);
    _caption->setFont(cardFont);
    connect(_caption, &QPlainTextEdit::textChanged, this, [this] {
        QString text = _caption->toPlainText();
        // One field: a text card's text, or the one-line caption of a media story.
        const int limit = _storyMedia ? kStoryCaptionMaxChars : kTextCardMaxChars;
        QString kept = _storyMedia ? QString(text).replace(u'\n', u' ') : text;
        if (kept.size() > limit)
            kept.truncate(limit);
        if (kept != text) {
            const QSignalBlocker quiet(_caption);
            _caption->setPlainText(kept);
            _caption->moveCursor(QTextCursor::End);
        }
        refresh();
    });
    // On a text card the field sits in the middle: as tall as its text,
    // with the free height shared above and below it.
    _cardAbove = new QWidget(_storyStage);
    _cardBelow = new QWidget(_storyStage);
    for (QWidget* gap : {_cardAbove, _cardBelow})
        gap->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    story->addWidget(_cardAbove, 1);
    story->addWidget(_caption, 1);
    // The card's hint, centred as its text is (the field's own hint keeps to
    // the leading edge).
    _cardHint = new QLabel(_caption->viewport());
    _cardHint->setObjectName(QStringLiteral("studioCardHint"));
    _cardHint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    _cardHint->setWordWrap(true);
    _cardHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    _cardHint->setStyleSheet(QStringLiteral("background: transparent; color: rgba(255,255,255,120);"));
    _cardHint->setFont(cardFont);
    _storyWaiting = new QLabel(_storyStage);
    _storyWaiting->setStyleSheet(QStringLiteral("color: white;"));
    story->addWidget(_storyWaiting);
    story->addWidget(_cardBelow, 1);
    _cardColours = new TextCardColours([this](std::uint32_t colour) {
        _cardColor = colour;
        refresh();
    }, _storyStage);
    story->addWidget(_cardColours);
    column->addWidget(_storyStage, 1);

    // The rec stage: the finished video, Next and Save draft.
    _recStage = new QWidget(this);
    auto* rec = new QVBoxLayout(_recStage);
    _recLabel = new QLabel(_recStage);
    _recLabel->setAlignment(Qt::AlignCenter);
    _recLabel->setStyleSheet(QStringLiteral("color: white;"));
    rec->addWidget(_recLabel, 1);
    auto* recButtons = new QHBoxLayout;
    _recSave = new GlossyButton(QString(), [this] { runTask(_archiveDraft(), "studio save draft"); }, false, 0.8,
                                {}, _recStage);
    _recSave->setObjectName(QStringLiteral("studioRecSave"));
    _recNext = new GlossyButton(QString(), [this] { runTask(_publishRec(), "studio rec"); }, true, 0.8, {},
                                _recStage);
    _recNext->setObjectName(QStringLiteral("studioRecNext"));
    // The montage as it was, opened again.
    _recContinue = new GlossyButton(QString(), [this] {
        runTask(_capture->withCameraPaused([this] { return _editMontage({}); }), "studio montage");
    }, false, 0.8, {}, _recStage);
    _recContinue->setObjectName(QStringLiteral("studioRecContinue"));
    recButtons->addWidget(_recContinue);
    recButtons->addWidget(_recSave);
    recButtons->addWidget(_recNext);
    rec->addLayout(recButtons);
    column->addWidget(_recStage, 1);

    // The article's place: its editor covers it and the top bar above it.
    _articleStage = new QWidget(this);
    _articleStage->setObjectName(QStringLiteral("studioArticleStage"));
    _articleStage->installEventFilter(this);
    column->addWidget(_articleStage, 1);

    // The camera stages of the post, story and rec modes.
    StudioCameraStage::Actions actions;
    actions.gallery = [this] { runTask(_gallery(), "studio gallery"); };
    actions.sound = [this] { runTask(_pickSound(), "studio sound"); };
    actions.captureTab = [this](bool video) { _setMode(mode(), video); };
    actions.recent = [this](const QString& file) { _chosen({file}); };
    actions.swipe = [this](double velocity) { _swipe(velocity); };
    _cameraStage = new StudioCameraStage(_capture, std::move(actions), this);
    column->addWidget(_cameraStage, 1);
    _restoringSpinner = new Spinner(32, this);
    column->addWidget(_restoringSpinner, 1, Qt::AlignCenter);
    new StudioSwipeDetector(this, [this](double velocity) { _swipe(velocity); });

    _tabsRow = new QVBoxLayout;
    column->addLayout(_tabsRow);

    onLanguageChange(this, [this] { retranslate(); });
    onSkinChange(this, [this] {
        // The post stage stands on the dark page in every skin.
        _postText->setStyleSheet(QStringLiteral("background: transparent; color: white;"));
        _retainedChipsShown.clear();
        _syncRetainedChips();
        update();
    });
}

std::vector<Attachment> CreateCenterPage::_retainedAttachments() const
{
    std::vector<Attachment> kept;
    if (!_options.editing)
        return kept;
    for (std::uint64_t id : _retained)
        for (const Attachment& medium : _options.editing->media())
            if (medium.id() == id)
                kept.push_back(medium);
    return kept;
}

void CreateCenterPage::retranslate()
{
    const AppLocalizations& t = AppLocalizations::of(this);
    _postText->setPlaceholderText(t.createCaptionHint());
    _caption->setPlaceholderText(t.storyTextHint());
    _postTools[0]->setToolTip(t.createPhoto());
    _postTools[1]->setToolTip(t.galleryTab());
    _postTools[2]->setToolTip(t.attachChooseFile());
    _postTools[3]->setToolTip(t.createAddAudio());
    _postTools[4]->setToolTip(t.composeRecord());
    _mosaicButton->setToolTip(t.layoutMosaic());
    _storyTools[0]->setToolTip(t.storyCaptionHint());
    _storyTools[3]->setToolTip(t.gifsTab());
    _storyTools[4]->setToolTip(t.themeTabEffects());
    _storyTools[2]->setToolTip(places::attachPlaceLabel());
    _storyPlaceButton->setToolTip(places::attachPlaceLabel());
    _postNext->setLabel(t.authNext());
    _storyNext->setLabel(t.authNext());
    _recNext->setLabel(t.authNext());
    _recSave->setLabel(t.composeSaveDraft());
    _recContinue->setLabel(studioText(this, "Continue editing", "Продолжить монтаж"));
    _close->setToolTip(t.commonCancel());
    // The tabs are made again with the new labels.
    if (_tabs)
        delete _tabs;
    _tabs = new SegmentedTabs({t.createModePost(), t.createModeStory(), t.createModeRec(), t.createModeArticle()},
                              int(mode()),
                              [this](int index) { setMode(StudioMode(index)); }, {}, this);
    _tabs->setObjectName(QStringLiteral("studioModes"));
    _tabsRow->addWidget(_tabs, 0, Qt::AlignHCenter);
    refresh();
}

void CreateCenterPage::_syncStoryPreview()
{
    const QString wanted = _storyMedia.value_or(QString());
    if (wanted == _storyPreviewFile && (_storyPreview != nullptr) == !wanted.isEmpty())
        return;
    delete _storyPreview;
    _storyPreview = nullptr;
    _storyPreviewFile = wanted;
    if (wanted.isEmpty())
        return;
    // A new file gets a new preview, and so a new measure of its shape.
    StoryEditorCallbacks callbacks;
    callbacks.onText = [this] { _openStoryElementEditor(false); };
    callbacks.onLink = [this] { _openStoryElementEditor(true); };
    callbacks.onGif = [this] { runTask(_pickStoryGif(), "studio story gif"); };
    _storyPreview = new StoryEditorPreview(wanted, _storyIsVideo, &_storyEdits, false, callbacks, _storyStage);
    static_cast<QVBoxLayout*>(_storyStage->layout())->insertWidget(0, _storyPreview, 3);
}

void CreateCenterPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (_storyPlacePill)
        _storyPlacePill->move((width() - _storyPlacePill->width()) / 2, 62);
    if (_storyElementEditor)
        _storyElementEditor->setGeometry(rect());
    _fitCardText();
}

QWidget* CreateCenterPage::storyNext() const
{
    return _storyNext;
}

void CreateCenterPage::_fitCardText()
{
    if (!_cardAbove)
        return;
    const bool card = _cardAbove->isVisibleTo(this);
    if (!card) {
        _caption->setMinimumHeight(0);
        _cardHint->hide();
        return;
    }
    // The field is as tall as its wrapped lines, within the stage.
    QTextDocument* doc = _caption->document();
    qreal lines = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        lines += doc->documentLayout()->blockBoundingRect(block).height();
    const int frame = 2 * _caption->frameWidth() + int(2 * doc->documentMargin());
    const int oneLine = QFontMetrics(_caption->font()).lineSpacing();
    const QLayout* column = _storyStage->layout();
    const int room = std::max(oneLine + frame, column->contentsRect().height() - _cardColours->sizeHint().height() -
                                                   3 * column->spacing());
    // Two pixels spare keep a scroll bar from showing for a rounding.
    const int wanted = std::clamp(int(std::ceil(std::max<qreal>(lines, oneLine))) + frame + 2, oneLine + frame, room);
    _caption->setMinimumHeight(wanted);
    _caption->setMaximumHeight(wanted);
    const int margin = int(doc->documentMargin());
    _cardHint->setGeometry(margin, margin, std::max(0, _caption->viewport()->width() - 2 * margin),
                           _caption->viewport()->height());
    _cardHint->setVisible(doc->isEmpty());
}

void CreateCenterPage::_openStoryElementEditor(bool link)
{
    if (_busy || _storyElementEditor)
        return;
    _storyElementEditor = new StoryElementEditor(&_storyEdits, link, [this] {
        if (_storyElementEditor)
            deleteAfterQueuedCalls(_storyElementEditor);
        _storyElementEditor = nullptr;
        refresh();
    }, this);
    _storyElementEditor->setGeometry(rect());
    _storyElementEditor->show();
    _storyElementEditor->raise();
}

void CreateCenterPage::refresh()
{
    if (!_tabs)
        return;
    _syncStoryPreview();
    if (_storyPreview) {
        _storyPreview->editsChanged();
        // While a publication runs the preview takes no touches.
        _storyPreview->setEnabled(!_busy);
    }
    const AppLocalizations& t = AppLocalizations::of(this);
    const StudioMode now = mode();
    const StudioStageKind stage = stageKind();
    const StudioEnabled enabled = enabledControls();
    _restoringSpinner->setVisible(stage == StudioStageKind::progress);
    _postStage->setVisible(stage == StudioStageKind::post);
    _storyStage->setVisible(stage == StudioStageKind::story || stage == StudioStageKind::textCard);
    _recStage->setVisible(stage == StudioStageKind::rec);
    _articleStage->setVisible(stage == StudioStageKind::article || stage == StudioStageKind::articleEmpty);
    _cameraStage->setVisible(stage == StudioStageKind::camera);
    _cameraStage->refresh(now, enabled);
    _cardColours->setVisible(stage == StudioStageKind::textCard);
    _cardColours->setCurrent(_cardColor);
    const bool textToggle = (now == StudioMode::post && !_postPreviewShown && !_options.editing) ||
                            (now == StudioMode::story && !_storyMedia);
    _textButton->setVisible(textToggle);
    _textButton->setColor(now == StudioMode::story && !_textCard ? QColor(255, 255, 255, 190) : QColor(Qt::white));
    if (now == StudioMode::post)
        _textButton->setOnTap(enabled.textPost ? Pressable::Callback([this] { _showPost(); }) : Pressable::Callback());
    else
        _textButton->setOnTap([this] {
            _textCard = !_textCard;
            refresh();
        });
    _tabs->setVisible(!_options.editing);
    _tabs->setEnabled(enabled.modes);
    _tabs->setSelected(int(now));

    const std::optional<PostTarget> target = _target();
    // The article editor shows its own.
    const bool showsTarget = now == StudioMode::post || now == StudioMode::rec;
    _targetButton->setVisible(showsTarget && target);
    if (target)
        _targetButton->setText(t.composePostTo() + u' ' + target->label + QStringLiteral(" ▾"));
    _targetButton->setEnabled(enabled.target);
    _close->setEnabled(enabled.close);

    const QString layout = _post->layout();
    const bool carousel = layout == QLatin1String("carousel");
    const bool film = layout == QLatin1String("film");
    _layoutButton->setToolTip(carousel ? t.layoutCarousel() : film ? t.layoutFilm() : t.layoutMosaic());
    _layoutButton->setIcon(carousel ? studioCarouselIcon : film ? studioFilmIcon : studioMosaicIcon);
    for (IconButton* button : _postTools)
        button->setEnabled(!_busy);
    // The template menu belongs to the mosaic alone.
    _mosaicButton->setVisible(!carousel && !film);
    _postNext->setBusy(_busy);
    _postNext->setEnabled(enabled.postNext);
    _postPlace->setPlace(_placeFor(StudioMode::post));
    _postPlace->setEnabled(!_busy);
    if (_postPreview) {
        _postPreview->setPlace(_placeFor(StudioMode::post));
        _postPreview->setRetained(_retainedAttachments());
    }
    _syncRetainedChips();

    // The story stage's tools follow the edits.
    _storyToolRow->setVisible(_storyMedia.has_value());
    for (IconButton* button : _storyTools)
        button->setEnabled(!_busy);
    _storyTools[1]->setIcon(_storyEdits.link.isEmpty() ? studioAddLinkIcon : Icons::link);
    _storyTools[4]->setIcon(_storyEdits.effect == StoryEffect::original ? studioNoEffectIcon : studioEffectIcon);
    _storyTools[5]->setIcon(_storyEdits.frame != 0 ? studioFrameIcon : studioNoFrameIcon);
    _storyWaiting->setVisible(false);
    // One field: the card's big centred text, or the caption under the media.
    const bool captionLine = _storyMedia.has_value();
    if (!_caption->property("captionLine").isValid() || _caption->property("captionLine").toBool() != captionLine) {
        _caption->setProperty("captionLine", captionLine);
        QFont font = _caption->font();
        font.setPixelSize(captionLine ? 16 : 28);
        font.setWeight(captionLine ? QFont::Normal : QFont::DemiBold);
        _caption->setFont(font);
        _caption->setMaximumHeight(captionLine ? 40 : QWIDGETSIZE_MAX);
        _caption->setLineWrapMode(captionLine ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        _caption->setStyleSheet(captionLine ? QStringLiteral("QPlainTextEdit { background: transparent; color: white; "
                                                             "border: none; border-bottom: 1px solid "
                                                             "rgba(255,255,255,70); }")
                                            : QStringLiteral("background: transparent; color: white;"));
        _caption->document()->setDefaultTextOption(QTextOption(captionLine ? Qt::AlignLeading : Qt::AlignHCenter));
    }
    const bool card = stage == StudioStageKind::textCard;
    _caption->setPlaceholderText(captionLine || !card ? t.storyCaptionHint() : QString());
    _cardHint->setText(t.storyTextHint());
    // A card's text keeps clear of the place pill at the top.
    _storyStage->layout()->setContentsMargins(24, card ? 40 : 24, 24, 24);
    _cardAbove->setVisible(card);
    _cardBelow->setVisible(card);
    _storyNext->setVisible(stage == StudioStageKind::story || card);
    _fitCardText();
    // The card's field takes the keyboard at once: turned on with "Aa" or
    // restored straight into the card, typing goes on after its text.
    if (card && !_cardShown) {
        _caption->moveCursor(QTextCursor::End);
        _caption->setFocus(Qt::OtherFocusReason);
    }
    _cardShown = card;
    // The story's place: a pill at the top, a button over the text card.
    const std::optional<PostPlace> storyPlace = now == StudioMode::story ? _placeFor(StudioMode::story) : std::nullopt;
    _storyPlaceButton->setVisible(stage == StudioStageKind::textCard);
    _storyPlaceButton->setEnabled(!_busy);
    const bool pill = storyPlace && (_storyMedia || _textCard);
    if (pill) {
        Story shown;
        *shown.mutable_place() = *storyPlace;
        _storyPlacePill->setPill(::kestu::storyPlacePill(shown));
        _storyPlacePill->resize(_storyPlacePill->sizeHint());
        _storyPlacePill->move((width() - _storyPlacePill->width()) / 2, 62);
        _storyPlacePill->raise();
    }
    _storyPlacePill->setVisible(pill);
    _storyPlacePill->setEnabled(!_busy);
    // Over the camera the close button goes back to the post.
    static_cast<IconButton*>(_close)->setIcon(now == StudioMode::post && _cameraOverPost ? Icons::arrowBack
                                                                                          : Icons::close);
    _storyNext->setBusy(_busy);
    _storyNext->setEnabled(!_busy && (_storyMedia || !_caption->toPlainText().trimmed().isEmpty()));

    _recLabel->setText(_recVideo ? QFileInfo(*_recVideo).fileName() : QString());
    _recNext->setEnabled(_recVideo.has_value());
    _recNext->setVisible(_recVideo.has_value());
    _recContinue->setVisible(_montage != nullptr);
    _recContinue->setEnabled(!_busy);
    syncCameraIfChanged();

    if (stage == StudioStageKind::article) {
        if (!_articlePane && !_disposed)
            mountArticlePane();
        if (_articlePane && target)
            _articlePane->setTarget(*target);
    } else {
        unmountArticlePane(true);
    }
    placeArticlePane();
    update();
}

void CreateCenterPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool card = stageKind() == StudioStageKind::textCard;
    p.fillRect(rect(), _light() ? QColor(Qt::white) : QColor::fromRgba(card ? _cardColor : studioStageColor));
}

void CreateCenterPage::keyPressEvent(QKeyEvent* event)
{
    // Escape does what the close button does.
    if (event->key() == Qt::Key_Escape) {
        runTask(_closePreview(), "studio close");
        event->accept();
        return;
    }
    // Space is the shutter while no field holds the keyboard.
    if (event->key() == Qt::Key_Space && _cameraStage->isVisible() && !_capture->failed()) {
        QWidget* focus = QApplication::focusWidget();
        if (!qobject_cast<QPlainTextEdit*>(focus) && !qobject_cast<QLineEdit*>(focus) &&
            !qobject_cast<QTextEdit*>(focus)) {
            runTask(_capture->shoot(), "studio shutter");
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool CreateCenterPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    if (watched == _articleStage && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeArticlePane();
    return QWidget::eventFilter(watched, event);
}

// --- the capture ---

StudioCameraNeeds CreateCenterPage::cameraNeeds()
{
    StudioCameraNeeds needs;
    needs.disposed = _disposed;
    needs.restoring = _restoring;
    needs.foreground = _inForeground;
    needs.storyMedia = _storyMedia.has_value();
    needs.textCard = _textCard;
    needs.mode = mode();
    needs.postPreview = needs.mode == StudioMode::post && _postPreviewShown;
    needs.recWork = _recVideo.has_value() || _montage != nullptr;
    return needs;
}

void CreateCenterPage::syncCameraIfChanged()
{
    // Every change of what the camera depends on runs one step.
    const auto key = std::make_tuple(_capture->needsCamera(), int(_capture->lens()), _capture->wantVideo(),
                                     _lifecycleGeneration);
    if (_cameraKey == key)
        return;
    _cameraKey = key;
    _capture->sync();
}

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

void CreateCenterPage::_setMode(StudioMode next, std::optional<bool> video)
{
    if (!enabledControls().modes)
        return;
    _modeValue = next;
    _textCard = false;
    if (video)
        _capture->setVideoCapture(*video);
    refresh();
}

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
        _post->add(files);
        _showPost();
        _autosaveNow();
        break;
    case StudioMode::story: {
        _storyMedia = files.front();
        QWidget* overlayLayer = _storyEdits.overlayLayer();
        _storyEdits = StoryEdits();
        _storyEdits.setOverlayLayer(overlayLayer);
        _storyIsVideo = isVideoFileName(files.front());
        refresh();
        _autosaveNow();
        break;
    }
    case StudioMode::rec:
    case StudioMode::article:
        runTask(_capture->withCameraPaused([this, files] { return _editMontage(files); }), "studio montage");
        break;
    }
}

QCoro::Task<void> CreateCenterPage::_gallery()
{
    if (_capture->pauseDepth() != 0)
        co_return;
    QPointer<CreateCenterPage> self(this);
    const StudioMode now = mode();
    auto pausing = _capture->withCameraPaused([self, now]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        PickMediaOptions options;
        options.multiple = now == StudioMode::post;
        options.videosOnly = now == StudioMode::rec;
        auto picking = studioMediaPicker()(self, options);
        const QStringList files = co_await picking;
        if (self && !files.isEmpty())
            self->_chosen(files);
    });
    co_await pausing;
}

QCoro::Task<void> CreateCenterPage::_pickSound()
{
    if (_capture->pauseDepth() != 0)
        co_return;
    if (_capture->sound()) {
        _capture->setSound(std::nullopt);
        refresh();
        co_return;
    }
    QPointer<CreateCenterPage> self(this);
    auto pausing = _capture->withCameraPaused([self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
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

bool CreateCenterPage::_light() { return mode() == StudioMode::article && _articleLight; }

void CreateCenterPage::mountArticlePane()
{
    const std::optional<PostTarget> target = _target();
    if (_articlePane || !target)
        return;
    ArticlePaneArgs args;
    args.light = _articleLight;
    args.target = *target;
    args.targetButton = [this](bool enabled, QWidget* parent) -> QWidget* {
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
        _articlePane = new ArticlePane(args, this);
    } catch (const ArticlePaneBlocksUnreadable& failure) {
        // Blocks that cannot be read are not kept; the article starts anew.
        dlog(QStringLiteral("studio article not restored: ") + QString::fromUtf8(failure.what()));
        _articleBlocks = Json::array();
        args.initialBlocks = _articleBlocks;
        _articlePane = new ArticlePane(args, this);
    }
    _articlePane->show();
    _close->raise();
    placeArticlePane();
}

QCoro::Task<void> CreateCenterPage::_publishArticle(ArticlePublishJob job, std::shared_ptr<QString> clientPostId)
{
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
    if (keep)
        _articleBlocks = _articlePane->snapshot();
    ArticlePane* pane = _articlePane;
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

CreateCenterPage* openCreateCenterOf(QWidget* window)
{
    if (!window)
        return nullptr;
    for (auto* page : window->findChildren<CreateCenterPage*>())
        if (page->isVisible())
            return page;
    return nullptr;
}

QCoro::Task<std::optional<StudioPublished>> openCreateCenter(QWidget* context, CreateCenterOptions options)
{
    QWidget* window = pageHostOf(context);
    if (!window)
        co_return std::nullopt;
    const AppLocalizations& texts = AppLocalizations::of(window);
    const std::shared_ptr<StudioDraft> given = options.draft;
    auto* page = new CreateCenterPage(window, std::move(options));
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
