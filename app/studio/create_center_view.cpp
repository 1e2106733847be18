// The create center's view: building its widgets, their texts, layout,
// painting and keys, and the story's preview and card text.
#include "app/studio/create_center.h"
#include "app/studio/create_center_parts.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QFileInfo>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextOption>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/places/place_picker.h"
#include "app/stories/story_pills.h"
#include "app/studio/article_pane.h"
#include "app/studio/live_post_preview.h"
#include "app/studio/story_editor.h"
#include "app/studio/story_element_editor.h"
#include "app/studio/post_draft.h"
#include "app/studio/post_tray.h"
#include "app/studio/text_card.h"
#include "app/theme/live_look.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/segmented_tabs.h"

namespace kestu {

namespace {

// The skin of what stands on the dark stage under a light skin.
const std::shared_ptr<const KestuSkin>& studioStageSkin()
{
    // Built on the first call and kept from then on, so each part that takes the dark skin on the
    // stage shares this one object.
    static const auto skin = std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::darkSpec()));
    return skin;
}

}  // namespace

// --- the view ---

void CreateCenterPage::build()
{
    // The page is one column: the top bar, the stages one after another, then the row for the mode
    // tabs. The stages all join with stretch 1, and refresh() shows the ones that stageKind()
    // calls for. A layout gives hidden widgets no room, so the visible stage gets the free height.
    // The buttons made with an empty QString get their labels in retranslate().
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
    // The pill belongs to no layout. refresh() and resizeEvent() both centre it by hand at the
    // same height, so a change to its position has to be made in both.
    _storyPlacePill->setObjectName(QStringLiteral("studioStoryPlacePill"));
    connect(_storyPlacePill, &QPushButton::clicked, this, [this] { runTask(_editStoryPlace(), "studio story place"); });
    _storyPlacePill->hide();

    // The post stage: place, text, retained media, the tray, tools, Next.
    _postStage = new QWidget(this);
    auto* post = new QVBoxLayout(_postStage);
    post->setContentsMargins(0, 0, 0, 0);
    post->setSpacing(8);
    // The field starts empty and refresh() fills it from _placeFor(). A place picked here goes to
    // _rememberPlace() under the post mode, apart from the story's place.
    _postPlace = new places::PlaceField(std::nullopt, [this](std::optional<PostPlace> place) {
        _rememberPlace(StudioMode::post, std::move(place));
    }, Qt::white, _postStage);
    post->addWidget(_postPlace);
    _postText = new QPlainTextEdit(_postStage);
    _postText->setObjectName(QStringLiteral("studioPostText"));
    _postText->setFrameShape(QFrame::NoFrame);
    // Setting the shortened text emits textChanged again. That nested call finds the text within
    // the limit and passes it to the draft; the outer call then sees that the draft already agrees
    // and does nothing more. The draft therefore gets no text from this field longer than
    // kPostTextMaxChars.
    connect(_postText, &QPlainTextEdit::textChanged, this, [this] {
        QString text = _postText->toPlainText();
        if (text.size() > kPostTextMaxChars) {
            text.truncate(kPostTextMaxChars);
            _postText->setPlainText(text);
        }
        // The draft's changed signal is wired to the whole of refresh(), so a text that the draft
        // already has is not written again.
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
    // The place and the retained media given here are only the starting values: refresh() hands
    // both over again on each pass.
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
    // The stretch takes the spare width, so a few chips stay together at the leading edge instead
    // of spreading over the row.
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
        // Under a dark skin no scope is set, since its own colours already show up on the stage.
        const std::shared_ptr<const KestuSkin> stage = skinNotifier().value().dark ? nullptr : studioStageSkin();
        QWidget* const parts[] = {_postPreview, _retainedChips, _targetButton};
        for (QWidget* part : parts)
            setSkinScope(part, stage);
    };
    // Run once by hand for the skin in force now, then on each change. With _postStage as its
    // context, the connection ends when the stage is destroyed.
    scopeStage();
    connect(&skinNotifier(), &SkinNotifier::changed, _postStage, scopeStage);
    _tray = new PostTray(_post, _postStage);
    post->addWidget(_tray);
    auto* tools = new QHBoxLayout;
    // Each call appends to _postTools, and retranslate() sets the tooltips by position: 0 camera,
    // 1 gallery, 2 file, 3 audio, 4 record. A tool put in between shifts the later ones, so the
    // indexes there must change with the order here. The layout and template buttons are also kept
    // under their own pointers and are reached through those.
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
        // Space works as the shutter only while no text field has the focus, so the caption gives
        // up the keyboard before the camera takes the stage.
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        _postPreviewShown = false;
        // This flag also turns the close button's cross into a back arrow in refresh().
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
    // refresh() works out the layout icon, the preview and what is enabled from the current state,
    // so one connection serves whatever changed in the draft.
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
    // As with the post's tools, the order is a contract: 0 text, 1 link, 2 place, 3 GIF, 4 effect,
    // 5 frame. retranslate() sets tooltips by these positions, and refresh() uses 1, 4 and 5 to
    // swap icons. The buttons join without stretch, so the stretches before and after them keep
    // the group centred.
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
        // The edits are changed in place. The preview holds a pointer to this same object, and
        // refresh() tells it through editsChanged() to look again.
        _storyEdits.effect = nextStoryEffect(_storyEdits.effect);
        refresh();
    });
    storyTool("storyToolFrame", studioNoFrameIcon, [this] {
        if (_busy)
            return;
        // Goes round three states, 0 to 1 to 2 and back, as (2 + 1) % 3 is 0. Zero means no frame,
        // which is how refresh() picks the icon.
        _storyEdits.frame = (_storyEdits.frame + 1) % 3;
        refresh();
    });
    storyTools->addStretch(1);
    story->addWidget(_storyToolRow);
    _caption = new QPlainTextEdit(_storyStage);
    _caption->setObjectName(QStringLiteral("studioStoryText"));
    _caption->setFrameShape(QFrame::NoFrame);
    _caption->setStyleSheet(QStringLiteral("background: transparent; color: white;"));
    // The hint label below takes this same font, so the hint and the typed text have the same size
    // and weight on a card.
    QFont cardFont = _caption->font();
    cardFont.setPixelSize(28);
    cardFont.setWeight(QFont::DemiBold);
    _caption->setFont(cardFont);
    connect(_caption, &QPlainTextEdit::textChanged, this, [this] {
        QString text = _caption->toPlainText();
        // One field: a text card's text, or the one-line caption of a media story.
        const int limit = _storyMedia ? kStoryCaptionMaxChars : kTextCardMaxChars;
        // A line break becomes one space, so the length stays the same: "one" and "two" on two
        // lines are 7 characters before and after. The limit can therefore be applied after the
        // replacement.
        QString kept = _storyMedia ? QString(text).replace(u'\n', u' ') : text;
        if (kept.size() > limit)
            kept.truncate(limit);
        if (kept != text) {
            // With the field's signals blocked, the corrected text does not enter this handler
            // again, and refresh() runs once, below. setPlainText() leaves the cursor at the
            // start, so it is moved to the end for typing to go on there.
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
    // Clicks pass through the hint to the field, so a tap on the words starts typing.
    _cardHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    _cardHint->setStyleSheet(QStringLiteral("background: transparent; color: rgba(255,255,255,120);"));
    _cardHint->setFont(cardFont);
    _storyWaiting = new QLabel(_storyStage);
    _storyWaiting->setStyleSheet(QStringLiteral("color: white;"));
    story->addWidget(_storyWaiting);
    story->addWidget(_cardBelow, 1);
    _cardColours = new TextCardColours([this](std::uint32_t colour) {
        // The colour fills the whole page, not only the stage: paintEvent() reads it, and
        // refresh() ends by asking for a repaint.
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
    // The article editor is placed over this empty widget by placeArticlePane(), not by the
    // layout. The filter lets eventFilter() place it again whenever the stage moves or changes
    // size.
    _articleStage->installEventFilter(this);
    column->addWidget(_articleStage, 1);

    // The camera stages of the post, story and rec modes.
    StudioCameraStage::Actions actions;
    actions.gallery = [this] { runTask(_gallery(), "studio gallery"); };
    actions.sound = [this] { runTask(_pickSound(), "studio sound"); };
    // The mode is read when the tab is tapped, so switching between photo and video keeps
    // whichever mode the page is in by then.
    actions.captureTab = [this](bool video) { _setMode(mode(), video); };
    actions.recent = [this](const QString& file) { _chosen({file}); };
    actions.swipe = [this](double velocity) { _swipe(velocity); };
    _cameraStage = new StudioCameraStage(_capture, std::move(actions), this);
    column->addWidget(_cameraStage, 1);
    _restoringSpinner = new Spinner(32, this);
    column->addWidget(_restoringSpinner, 1, Qt::AlignCenter);
    // Swipes over the page itself end in the same _swipe() as those reported by the camera stage.
    // The page is the detector's parent and so owns it.
    new StudioSwipeDetector(this, [this](double velocity) { _swipe(velocity); });

    // The row stays empty until retranslate() makes the tabs. Until then _tabs is null and
    // refresh() returns at once, so a signal that arrives while the page is still being built does
    // not reach widgets that do not exist yet.
    _tabsRow = new QVBoxLayout;
    column->addLayout(_tabsRow);

    // Registered last because retranslate() and refresh() use most of the widgets above without
    // checking them for null.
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
    // The result follows the order of _retained, not that of the post. With _retained holding 7, 3
    // and the post's media being 3, 5, 7, it gives 7 and then 3. An id that the post does not have
    // is skipped, and a new post gives an empty list.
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
    // The labels stand in the order of StudioMode's values, because the selected tab is
    // int(mode()) and a tapped index is cast back to a mode. A mode that is added or moved has to
    // change here as well. Taking mode() again keeps the selection when the language changes.
    _tabs = new SegmentedTabs({t.createModePost(), t.createModeStory(), t.createModeRec(), t.createModeArticle()},
                              int(mode()),
                              [this](int index) { setMode(StudioMode(index)); }, {}, this);
    _tabs->setObjectName(QStringLiteral("studioModes"));
    _tabsRow->addWidget(_tabs, 0, Qt::AlignHCenter);
    refresh();
}

void CreateCenterPage::_syncStoryPreview()
{
    // No media counts as an empty name. The early return needs the same file and a preview that
    // exists exactly when there is a file. refresh() comes here on each pass, even for a typed
    // letter, so without this check the preview would be rebuilt all the time.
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
    // _storyIsVideo is read only here, when the preview is made. It has to be right before the
    // refresh() that first sees a new file, as later passes with the same file return early.
    _storyPreview = new StoryEditorPreview(wanted, _storyIsVideo, &_storyEdits, false, callbacks, _storyStage);
    // Goes in above the tool row, with stretch 3 against the caption's 1. The cast holds because
    // build() gives the story stage a QVBoxLayout.
    static_cast<QVBoxLayout*>(_storyStage->layout())->insertWidget(0, _storyPreview, 3);
}

void CreateCenterPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The pill and the element editor lie outside the layout, so they are placed again here;
    // either may be null. On a page 400 wide, a pill of 120 starts at (400 - 120) / 2 = 140.
    if (_storyPlacePill)
        _storyPlacePill->move((width() - _storyPlacePill->width()) / 2, 62);
    if (_storyElementEditor)
        _storyElementEditor->setGeometry(rect());
    // A new width wraps the card's text differently, so its height has to be measured again.
    _fitCardText();
}

QWidget* CreateCenterPage::storyNext() const
{
    return _storyNext;
}

void CreateCenterPage::_fitCardText()
{
    // The gaps are made in build(), so a resize that comes before that has nothing to fit.
    if (!_cardAbove)
        return;
    // isVisibleTo() ignores whether the page itself is on screen, so a card can be measured before
    // the page is shown. isVisible() would be false at that point.
    const bool card = _cardAbove->isVisibleTo(this);
    if (!card) {
        _caption->setMinimumHeight(0);
        _cardHint->hide();
        return;
    }
    // The field is as tall as its wrapped lines, within the stage.
    QTextDocument* doc = _caption->document();
    // The layout of a plain text field gives its document height in lines, not pixels, so the
    // heights of the blocks are added up. A paragraph that wraps counts with all its lines.
    qreal lines = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        lines += doc->documentLayout()->blockBoundingRect(block).height();
    const int frame = 2 * _caption->frameWidth() + int(2 * doc->documentMargin());
    const int oneLine = QFontMetrics(_caption->font()).lineSpacing();
    const QLayout* column = _storyStage->layout();
    // The outer max keeps room from falling below one line, however short the stage is. std::clamp
    // below needs its upper bound to be no smaller than its lower one.
    const int room = std::max(oneLine + frame, column->contentsRect().height() - _cardColours->sizeHint().height() -
                                                   3 * column->spacing());
    // Two pixels spare keep a scroll bar from showing for a rounding.
    const int wanted = std::clamp(int(std::ceil(std::max<qreal>(lines, oneLine))) + frame + 2, oneLine + frame, room);
    // Equal bounds fix the height, which leaves the rest to be shared by the two gaps.
    _caption->setMinimumHeight(wanted);
    _caption->setMaximumHeight(wanted);
    const int margin = int(doc->documentMargin());
    // The document's margin on the left and top puts the hint where the first typed line will
    // appear. The max keeps the width from going negative in a very narrow field.
    _cardHint->setGeometry(margin, margin, std::max(0, _caption->viewport()->width() - 2 * margin),
                           _caption->viewport()->height());
    // Even a single space hides the hint, while Next in refresh() asks for text that is more than
    // blanks.
    _cardHint->setVisible(doc->isEmpty());
}

void CreateCenterPage::_openStoryElementEditor(bool link)
{
    if (_busy || _storyElementEditor)
        return;
    // The callback can run from inside the editor's own code, so the editor is not deleted on the
    // spot. The pointer is cleared before refresh(), so from then on resizeEvent() leaves the
    // closing editor alone and a new one can be opened.
    _storyElementEditor = new StoryElementEditor(&_storyEdits, link, [this] {
        if (_storyElementEditor)
            deleteAfterQueuedCalls(_storyElementEditor);
        _storyElementEditor = nullptr;
        refresh();
    }, this);
    _storyElementEditor->setGeometry(rect());
    _storyElementEditor->show();
    // The editor covers the page without being in its layout, so it has to be raised above its
    // siblings; resizeEvent() keeps its size in step.
    _storyElementEditor->raise();
}

void CreateCenterPage::refresh()
{
    if (!_tabs)
        return;
    // Comes first because it may delete or replace _storyPreview, which the lines below then use.
    _syncStoryPreview();
    if (_storyPreview) {
        _storyPreview->editsChanged();
        // While a publication runs the preview takes no touches.
        _storyPreview->setEnabled(!_busy);
    }
    const AppLocalizations& t = AppLocalizations::of(this);
    // The mode, the stage and the enabled controls are read once, so the whole pass works from one
    // state. Handlers change their fields and then call refresh() instead of touching the widgets
    // one by one.
    const StudioMode now = mode();
    const StudioStageKind stage = stageKind();
    const StudioEnabled enabled = enabledControls();
    _restoringSpinner->setVisible(stage == StudioStageKind::progress);
    _postStage->setVisible(stage == StudioStageKind::post);
    // One stage serves both the media story and the text card; the gaps, the colours and the
    // caption's look are switched further down.
    _storyStage->setVisible(stage == StudioStageKind::story || stage == StudioStageKind::textCard);
    _recStage->setVisible(stage == StudioStageKind::rec);
    _articleStage->setVisible(stage == StudioStageKind::article || stage == StudioStageKind::articleEmpty);
    _cameraStage->setVisible(stage == StudioStageKind::camera);
    _cameraStage->refresh(now, enabled);
    _cardColours->setVisible(stage == StudioStageKind::textCard);
    _cardColours->setCurrent(_cardColor);
    // In the post mode the button leads from the camera to the post, so it goes away once the post
    // is shown or when an existing post is edited. In the story mode it stays until media is
    // chosen.
    const bool textToggle = (now == StudioMode::post && !_postPreviewShown && !_options.editing) ||
                            (now == StudioMode::story && !_storyMedia);
    _textButton->setVisible(textToggle);
    // In the story mode the button is a switch, and it is slightly dimmed while the text card is
    // off.
    _textButton->setColor(now == StudioMode::story && !_textCard ? QColor(255, 255, 255, 190) : QColor(Qt::white));
    // One button does two jobs, so its action is set again on each pass. In the post mode an empty
    // callback takes the action away when a text post is not allowed.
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
    // Only these two names are tested; any other layout is treated as the mosaic, in the icon as
    // well as in the template button.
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
    // An unset property is not valid, so the first pass always sets the look up. After that it
    // runs only when the field changes between card and caption. refresh() follows each typed
    // letter, and setting font, wrapping and style sheet every time would be wasted work.
    if (!_caption->property("captionLine").isValid() || _caption->property("captionLine").toBool() != captionLine) {
        _caption->setProperty("captionLine", captionLine);
        QFont font = _caption->font();
        font.setPixelSize(captionLine ? 16 : 28);
        font.setWeight(captionLine ? QFont::Normal : QFont::DemiBold);
        _caption->setFont(font);
        // A caption is held to one line's height. For a card the cap is lifted here, and
        // _fitCardText() then sets the exact height.
        _caption->setMaximumHeight(captionLine ? 40 : QWIDGETSIZE_MAX);
        _caption->setLineWrapMode(captionLine ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        _caption->setStyleSheet(captionLine ? QStringLiteral("QPlainTextEdit { background: transparent; color: white; "
                                                             "border: none; border-bottom: 1px solid "
                                                             "rgba(255,255,255,70); }")
                                            : QStringLiteral("background: transparent; color: white;"));
        _caption->document()->setDefaultTextOption(QTextOption(captionLine ? Qt::AlignLeading : Qt::AlignHCenter));
    }
    const bool card = stage == StudioStageKind::textCard;
    // On a card _cardHint shows the hint, so the field's own placeholder is emptied or the two
    // would overlap.
    _caption->setPlaceholderText(captionLine || !card ? t.storyCaptionHint() : QString());
    _cardHint->setText(t.storyTextHint());
    // A card's text keeps clear of the place pill at the top.
    _storyStage->layout()->setContentsMargins(24, card ? 40 : 24, 24, 24);
    _cardAbove->setVisible(card);
    _cardBelow->setVisible(card);
    _storyNext->setVisible(stage == StudioStageKind::story || card);
    // Has to follow the stage's visibility, the margins and the gaps above, because it reads all
    // of them to decide whether this is a card and how much room it has.
    _fitCardText();
    // The card's field takes the keyboard at once: turned on with "Aa" or
    // restored straight into the card, typing goes on after its text.
    if (card && !_cardShown) {
        // Only the pass that turns the card on does this. Repeated on each pass, it would throw
        // the cursor to the end after every letter typed in the middle of the text.
        _caption->moveCursor(QTextCursor::End);
        _caption->setFocus(Qt::OtherFocusReason);
    }
    _cardShown = card;
    // The story's place: a pill at the top, a button over the text card.
    const std::optional<PostPlace> storyPlace = now == StudioMode::story ? _placeFor(StudioMode::story) : std::nullopt;
    _storyPlaceButton->setVisible(stage == StudioStageKind::textCard);
    _storyPlaceButton->setEnabled(!_busy);
    // Over the story's camera the place is remembered but not shown; the pill waits for media or
    // the text card.
    const bool pill = storyPlace && (_storyMedia || _textCard);
    if (pill) {
        // The pill's maker takes a whole Story, so a temporary one is filled with nothing but the
        // place.
        Story shown;
        *shown.mutable_place() = *storyPlace;
        _storyPlacePill->setPill(::kestu::storyPlacePill(shown));
        // The resize comes before the move, since centring uses the width that the new label
        // needs.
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
    // Media is enough by itself. A text card needs at least one character that is not white space,
    // so a field of spaces and line breaks keeps Next disabled.
    _storyNext->setEnabled(!_busy && (_storyMedia || !_caption->toPlainText().trimmed().isEmpty()));

    _recLabel->setText(_recVideo ? QFileInfo(*_recVideo).fileName() : QString());
    _recNext->setEnabled(_recVideo.has_value());
    _recNext->setVisible(_recVideo.has_value());
    _recContinue->setVisible(_montage != nullptr);
    _recContinue->setEnabled(!_busy);
    syncCameraIfChanged();

    if (stage == StudioStageKind::article) {
        // The pane is made only once the article stage is shown, and a pass that comes after
        // _disposed is set does not make a new one.
        if (!_articlePane && !_disposed)
            mountArticlePane();
        if (_articlePane && target)
            _articlePane->setTarget(*target);
    } else {
        // Runs on each pass in the other modes too, so unmountArticlePane() has to cope with there
        // being no pane.
        unmountArticlePane(true);
    }
    // Follows the mounting above, so a pane made in this pass gets its place at once.
    placeArticlePane();
    update();
}

void CreateCenterPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool card = stageKind() == StudioStageKind::textCard;
    // A light skin paints the page white in every mode. Otherwise the card's colour fills it while
    // a text card is up, and the stage colour does the rest of the time. fromRgba() keeps the
    // alpha in the top byte, so 0xFF101014 is opaque with red 16, green 16 and blue 20.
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
        // The three field classes are tested one by one because QPlainTextEdit does not derive
        // from QTextEdit. With no focus widget each cast gives null, so Space still takes the
        // shot.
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
    // The page follows its parent's size by itself. Without a parent the comparison fails, as a
    // watched object is not null, so parentWidget() is not used when it is null.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // Move matters as well as Resize: the stage can shift without changing size, and the pane over
    // it would be left behind.
    if (watched == _articleStage && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeArticlePane();
    // Neither event is consumed above, so the parent and the stage still handle their own
    // resizing.
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestu
