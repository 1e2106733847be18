/*
 * Edits one page, a title above a block editor, and stores it. Typing in either part lands in the
 * shared Core, marks it dirty and starts the autosave; the timer, save(), close() and the
 * destructor all lead to Core::write(). `inFlight` marks a running write, and callers that come
 * meanwhile wait for it. Core can outlive the widget and reaches it through `view`, so code that
 * resumes after a co_await must check shown() first. `gone` ends saving once the page is deleted.
 */
#include "app/screens/work/doc_editor.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUuid>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/block_editor/block_editor.h"
#include "app/block_editor/block_lines.h"
#include "app/screens/work/work_files.h"
#include "app/screens/work/work_pick_sheet.h"
#include "app/spaces/doc_blocks.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr Icon kDocEditorDelete{0xe92e};
constexpr Icon kDocEditorPage{0xe873};

QString untitledOr(const std::string& title)
{
    return title.empty() ? appStrings().workDocUntitled() : QString::fromStdString(title);
}

// The title: one field that grows with its lines.
class DocTitleField : public QTextEdit {
public:
    explicit DocTitleField(QWidget* parent) : QTextEdit(parent)
    {
        setObjectName(QStringLiteral("docTitleField"));
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        // Neither bar is needed: the text wraps to the width, and fit() makes the field as high as
        // the text.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursorWidth(2);
        viewport()->setAutoFillBackground(false);
        document()->setDocumentMargin(0);
        // Covers typing, pasting, wrapping and a new font alike, since each can change the
        // laid-out size.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fit(); });
    }

    void fit()
    {
        // An empty title still gets one line. With a font 34 high the floor is 41 (40.8 rounded
        // up): a document 34 high gives 45, one 68 high gives 72.
        const QFontMetricsF metrics(font());
        const int lineHeight = int(std::ceil(metrics.height() * 1.2));
        const int wanted = std::max(lineHeight, int(std::ceil(document()->size().height()))) + 4;
        // Setting the height causes a resize, which calls fit() again; the comparison ends that
        // circle.
        if (wanted != height())
            setFixedHeight(wanted);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QTextEdit::resizeEvent(event);
        // The wrap width follows the field, so a narrower editor gives more lines and a higher
        // title.
        document()->setTextWidth(viewport()->width());
        fit();
    }
};

// The thin rule under the title, 16 high.
class DocTitleRule : public QWidget {
public:
    explicit DocTitleRule(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(16);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Halfway down the 16, so the line is drawn at 8 and is 1 high.
        painter.fillRect(QRectF(0, height() / 2.0, width(), 1), skinOf(this).hairline);
    }
};

}  // namespace

// Characters that would close the label or break the line become spaces. Page 17 titled "Plan
// [v2]" gives "[Plan [v2 ](doc:17)".
QString docLinkMarkup(const WorkDoc& page)
{
    QString label = untitledOr(page.title());
    for (QChar& c : label)
        if (c == QLatin1Char(']') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) ||
            c == QChar(0x2029))
            c = QLatin1Char(' ');
    return QStringLiteral("[") + label + QStringLiteral("](doc:") + QString::number(page.id()) + QStringLiteral(")");
}

// What the editor knows of its page. Held by shared ownership, so the write
// that leaves with a removed editor still has everything it needs.
struct DocEditor::Core {
    std::uint64_t chatId = 0;
    std::uint64_t parentId = 0;
    QString status;
    QString title;
    QString body;
    std::vector<Attachment> files;
    // 0 until the server has stored the page; from then on writes address it by this id.
    std::uint64_t id = 0;
    // Names a new page to the server until its id is known: a write whose
    // reply was lost is followed by one that writes the same page.
    QString clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    DocSaveState state = DocSaveState::clean;
    Timer autosave;
    // Counts edits and is never set back, so a write can tell whether something was typed while it
    // ran.
    int edits = 0;
    // Present exactly while writeInFlight() runs a write; others take its future to wait for the
    // result.
    std::optional<Completer<bool>> inFlight;
    QPointer<DocEditor> view;
    bool gone = false;  // deleted or discarded: nothing is written any more

    bool shown() const { return view != nullptr; }
    void redraw() const
    {
        if (view)
            view->redraw();
    }
    bool bodyHasWords() const { return hasWords(parseDocBlocks(body)); }
    // A new page with words counts even while its state is clean, as a template's text does before
    // its first edit is recorded. Plain `saving` does not count: an edit made during a write sets
    // the state back to dirty.
    bool unsaved() const
    {
        return !gone && (state == DocSaveState::dirty || state == DocSaveState::failed || (id == 0 && bodyHasWords()));
    }

    // Also the title that is sent. The words borrowed from the body are not put into `title`, so
    // an untitled page follows its first words with each write.
    QString titleText() const
    {
        const QString trimmed = title.trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
        const QString first = firstWords(parseDocBlocks(body));
        return first.isEmpty() ? appStrings().workDocUntitled() : first;
    }

    void touched(const std::shared_ptr<Core>& self)
    {
        ++edits;
        // Redraws only on the way into dirty, not with each key. A write under way does not
        // prevent the change, and its reply then leaves the state dirty.
        if (state != DocSaveState::dirty) {
            state = DocSaveState::dirty;
            redraw();
        }
        // The timer belongs to the core, so a strong pointer in its callback would let the core
        // keep itself alive.
        const std::weak_ptr<Core> weak = self;
        autosave.start(kDocAutosaveMs, [weak] {
            if (auto core = weak.lock(); core && core->shown())
                runLogged(save(core), QStringLiteral("page: autosave"));
        });
    }

    static QCoro::Task<bool> write(std::shared_ptr<Core> self)
    {
        // Taken before the request is built, since edits can go on while the reply is awaited.
        const int remembered = self->edits;
        self->state = DocSaveState::saving;
        self->redraw();
        WorkDocUpsertRequest request;
        request.set_id(self->id);
        request.set_chat_id(self->chatId);
        request.set_title(self->titleText().toStdString());
        request.set_body(self->body.toStdString());
        // The ids come from the body and not from `files`, so a file whose block was deleted is no
        // longer sent.
        for (const std::uint64_t file : docAttachmentIds(parseDocBlocks(self->body)))
            request.add_attachment_ids(file);
        request.set_kind("doc");
        if (self->id == 0)
            request.set_client_doc_id(self->clientId.toStdString());
        request.set_parent_id(self->parentId);
        request.set_status(self->status.toStdString());
        try {
            auto writing = api::upsertWorkDoc(session().api(), std::move(request));
            const WorkDoc stored = co_await std::move(writing);
            // The id and the state are the core's own, kept also when the
            // editor went meanwhile: a later write must not create a second page.
            self->id = stored.id();
            // Example: the count was 5 as the write left and is 7 now, so the reply covers an
            // older text and the page stays dirty.
            self->state = self->edits == remembered ? DocSaveState::saved : DocSaveState::dirty;
            if (self->shown()) {
                self->redraw();
                if (self->view->_in.onSaved)
                    self->view->_in.onSaved(stored);
            }
            co_return true;
        } catch (const ApiException&) {
            if (self->gone)
                co_return false;  // the page is no more: there is nothing to retry
            self->state = DocSaveState::failed;
            if (self->shown()) {
                self->redraw();
                showAppToast(appStrings().workSaveFailed());
            }
            co_return false;
        }
    }

    static QCoro::Task<void> save(std::shared_ptr<Core> self)
    {
        // This save writes what the timer would have written.
        self->autosave.stop();
        if (self->gone)
            co_return;
        if (self->inFlight) {
            // The future is taken before waiting because the running write clears `inFlight` when
            // it ends.
            const Future<bool> running = self->inFlight->future();
            co_await running;
            // One more write follows only for edits made meanwhile. A write that failed is not
            // repeated at once, and for a removed editor saveLeft() does this work.
            if (self->shown() && self->state == DocSaveState::dirty) {
                auto again = save(self);
                co_await std::move(again);
            }
            co_return;
        }
        // A page without an id is written even when nothing is marked as changed, since the server
        // does not have it yet.
        if (self->state != DocSaveState::dirty && self->state != DocSaveState::failed && self->id != 0)
            co_return;
        auto writing = writeInFlight(self);
        co_await std::move(writing);
    }

    // One write, kept as the write in flight while it runs; whether it stored the page.
    static QCoro::Task<bool> writeInFlight(std::shared_ptr<Core> self)
    {
        const Completer<bool> done;
        // Set before write() is called, which runs at once up to its first wait; a save asked for
        // from then on finds it and waits.
        self->inFlight = done;
        auto writing = write(self);
        const bool ok = co_await std::move(writing);
        // Cleared before the waiters are released: they look at `inFlight` again when they resume,
        // and a value left over would hold back their own write.
        self->inFlight.reset();
        done.complete(ok);
        co_return ok;
    }

    // The last write of an editor that was removed with changes not yet stored.
    static QCoro::Task<void> saveLeft(std::shared_ptr<Core> self)
    {
        if (self->inFlight) {
            const Future<bool> running = self->inFlight->future();
            co_await running;
        }
        // The write waited for may have stored everything, or another waiter may have begun the
        // next one.
        if (!self->unsaved() || self->inFlight)
            co_return;
        auto writing = writeInFlight(self);
        const bool ok = co_await std::move(writing);
        // write() shows its failure only while there is an editor, so here the user is told
        // separately.
        if (!ok && !self->gone)
            showAppToast(appStrings().workSaveFailed());
    }
};

DocEditor::DocEditor(DocEditorInputs inputs, QWidget* parent)
    : QWidget(parent)
    , _core(std::make_shared<Core>())
    , _in(std::move(inputs))
{
    setObjectName(QStringLiteral("docEditor"));
    Core& core = *_core;
    // From here to the destructor shown() is true.
    core.view = this;
    core.chatId = _in.chatId;
    if (_in.page) {
        core.id = _in.page->id();
        core.parentId = _in.page->parent_id();
        core.status = QString::fromStdString(_in.page->status());
        core.title = QString::fromStdString(_in.page->title());
        core.body = QString::fromStdString(_in.page->body());
        core.files.assign(_in.page->attachments().begin(), _in.page->attachments().end());
    } else {
        core.parentId = _in.parentId;
        core.title = _in.initialTitle;
        core.body = _in.initialBody;
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 4, 8, 4);
    auto* back = new IconButton(Icons::arrowBack, 40, this);
    back->setObjectName(QStringLiteral("docEditorBack"));
    back->setOnTap([this] { runLogged(close(), QStringLiteral("page: close")); });
    onLanguageChange(back, [back] { back->setToolTip(QCoreApplication::translate("QPlatformTheme", "Back")); });
    header->addWidget(back);
    _stateLabel = new QLabel(this);
    _stateLabel->setObjectName(QStringLiteral("docSaveState"));
    QFont small = _stateLabel->font();
    small.setPixelSize(textPx(12));
    _stateLabel->setFont(small);
    followSkinText(_stateLabel, &KestuSkin::subtext);
    header->addWidget(_stateLabel, 1);
    _delete = new IconButton(kDocEditorDelete, 40, this);
    _delete->setObjectName(QStringLiteral("docEditorDelete"));
    _delete->setOnTap([this] { runLogged(remove(), QStringLiteral("page: delete")); });
    onLanguageChange(_delete, [this] { _delete->setToolTip(appStrings().workDeleteDoc()); });
    header->addWidget(_delete);
    column->addLayout(header);

    auto* top = new QWidget(this);
    auto* topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(0);
    _titleField = new DocTitleField(top);
    QFont titleFont = _titleField->font();
    titleFont.setPixelSize(textPx(30));
    titleFont.setWeight(QFont::ExtraBold);
    _titleField->setFont(titleFont);
    // Filled before textChanged is connected below, so loading the title does not count as an
    // edit.
    _titleField->setPlainText(core.title);
    topColumn->addWidget(_titleField);
    topColumn->addWidget(new DocTitleRule(top));
    onSkinChange(_titleField, [this] {
        const KestuSkin& skin = skinOf(this);
        QPalette palette = _titleField->palette();
        // The caret takes the field's text colour: the accent; the words keep the text colour.
        palette.setColor(QPalette::Text, skin.accent);
        QColor hint = skin.subtext;
        hint.setAlphaF(hint.alphaF() * 0.6f);
        palette.setColor(QPalette::PlaceholderText, hint);
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Highlight, skin.accent);
        palette.setColor(QPalette::HighlightedText, skin.onPrimary());
        _titleField->setPalette(palette);
        // Colouring the words changes the document's formats and makes the field report a text
        // change. The flag keeps titleChanged() from taking that for typing.
        _restyling = true;
        QTextCharFormat words;
        words.setForeground(skin.text);
        QTextCursor all(_titleField->document());
        all.select(QTextCursor::Document);
        all.mergeCharFormat(words);
        // An empty title has no characters to colour, so the format for the next typed ones is set
        // as well.
        _titleField->mergeCurrentCharFormat(words);
        _restyling = false;
    });
    onLanguageChange(_titleField, [this] { _titleField->setPlaceholderText(appStrings().workDocTitle()); });
    connect(_titleField, &QTextEdit::textChanged, this, [this] { titleChanged(); });

    BlockEditorArgs args;
    args.initialText = core.body;
    args.onChanged = [this](const QString& markup) { bodyChanged(markup); };
    args.attachments = core.files;
    args.onAttach = [this] { return attach(); };
    args.onLink = [this] { return link(); };
    // The title becomes the block editor's header instead of a row of its own in this column.
    args.header = top;
    args.scrollable = true;
    args.insets = QMargins(16, 0, 16, 120);
    args.minLines = 1;
    _blocks = new BlockEditor(std::move(args), this);
    _blocks->setObjectName(QStringLiteral("docBlockEditor"));
    column->addWidget(_blocks, 1);
    // Set up last because redraw() needs both the label and the delete button.
    onLanguageChange(_stateLabel, [this] { redraw(); });

    // A page from a template is written soon even when nothing is typed.
    if (!_in.page && !_in.initialBody.isEmpty()) {
        // Queued, so it runs from the event loop after the constructor has finished. If the editor
        // goes before that the call is dropped, but unsaved() still sees the words and the
        // destructor stores them.
        QMetaObject::invokeMethod(this, [this] { _core->touched(_core); }, Qt::QueuedConnection);
    }
}

DocEditor::~DocEditor()
{
    // Must come before the save below. write() redraws at once through `view`, and a QPointer
    // clears itself only in the QObject destructor, when this class's part is already gone.
    _core->view = nullptr;
    _core->autosave.stop();
    if (_core->unsaved())
        runLogged(Core::saveLeft(_core), QStringLiteral("page: save on leaving"));
}

DocSaveState DocEditor::saveState() const { return _core->state; }
std::uint64_t DocEditor::storedId() const { return _core->id; }
int DocEditor::edits() const { return _core->edits; }
QString DocEditor::titleText() const { return _core->titleText(); }
QWidget* DocEditor::deleteButton() const { return _delete; }

QString DocEditor::stateText(DocSaveState state)
{
    const AppLocalizations& strings = appStrings();
    switch (state) {
    case DocSaveState::clean:
        return {};
    case DocSaveState::dirty:
        return strings.docUnsaved();
    case DocSaveState::saving:
        return strings.docSaving();
    case DocSaveState::saved:
        return strings.docSaved();
    case DocSaveState::failed:
        return strings.workSaveFailed();
    }
    return {};
}

void DocEditor::redraw()
{
    _stateLabel->setText(stateText(_core->state));
    // A new page gets the button with its first stored id.
    _delete->setVisible(_in.page.has_value() || _core->id != 0);
}

void DocEditor::bodyChanged(const QString& markup)
{
    _core->body = markup;
    _core->touched(_core);
}

void DocEditor::titleChanged()
{
    if (_restyling)
        return;
    const QString now = _titleField->toPlainText();
    if (now == _core->title)
        return;  // a format change, not an edit
    _core->title = now;
    _core->touched(_core);
}

QCoro::Task<void> DocEditor::save()
{
    auto saving = Core::save(_core);
    co_await std::move(saving);
}

QCoro::Task<void> DocEditor::close()
{
    // The editor can be destroyed during either wait. The local pointer keeps the core, and after
    // a wait the widget is reached only through it.
    const std::shared_ptr<Core> core = _core;
    if (core->inFlight) {
        const Future<bool> running = core->inFlight->future();
        co_await running;
    }
    if (!core->shown())
        co_return;
    const bool words = core->view->_blocks && core->view->_blocks->hasWords();
    // A new page left without words or edits is not stored at all.
    if (core->state == DocSaveState::dirty || core->state == DocSaveState::failed || (core->id == 0 && words)) {
        auto saving = Core::save(core);
        co_await std::move(saving);
    }
    // After a failed save the editor stays open, so the text is still there to try again.
    if (core->shown() && core->state != DocSaveState::failed && core->view->_in.onClose)
        core->view->_in.onClose();
}

QCoro::Task<void> DocEditor::remove()
{
    const std::shared_ptr<Core> core = _core;
    // The server has no such page, so marking it gone is enough; without the mark the destructor
    // would store what was typed.
    if (core->id == 0) {
        core->gone = true;
        core->autosave.stop();
        if (_in.onDeleted)
            _in.onDeleted();
        co_return;
    }
    try {
        auto deleting = api::deleteWorkDoc(session().api(), core->chatId, core->id);
        co_await std::move(deleting);
        // Set only once the server has agreed, so after a failed deletion the page can still be
        // edited and saved. It is set even when the editor has gone meanwhile.
        core->gone = true;
        core->autosave.stop();
        if (core->shown() && core->view->_in.onDeleted)
            core->view->_in.onDeleted();
    } catch (const ApiException&) {
        if (core->shown())
            showAppToast(appStrings().workSaveFailed());
    }
}

// Only ends the saving and calls nobody back. Without it, closing with unsaved changes would write
// to a page that no longer exists.
void DocEditor::pageDeletedElsewhere()
{
    _core->gone = true;
    _core->autosave.stop();
}

QCoro::Task<std::optional<QString>> DocEditor::link()
{
    const std::shared_ptr<Core> core = _core;
    // A copy made before the sheet opens, without the page itself. The rows are built from the
    // same list, so the picked index fits even if `_in.pages` changes while the sheet is open.
    std::vector<WorkDoc> targets;
    for (const WorkDoc& page : _in.pages)
        if (page.id() != _core->id)
            targets.push_back(page);
    auto picking = pickWorkRow(
        this, QStringLiteral("docLinkSheet"),
        [] { return WorkPickSheetText{.caption = appStrings().docLinkPick(), .empty = appStrings().docLinkNone()}; },
        [targets] {
            std::vector<WorkPickRow> rows;
            for (const WorkDoc& page : targets)
                rows.push_back({kDocEditorPage, untitledOr(page.title()), {}, false});
            return rows;
        });
    const std::optional<int> picked = co_await std::move(picking);
    // Covers a closed editor, a sheet left without a choice and an index outside the list; in each
    // case no link is inserted.
    if (!core->shown() || !picked || *picked < 0 || std::size_t(*picked) >= targets.size())
        co_return std::nullopt;
    co_return docLinkMarkup(targets[std::size_t(*picked)]);
}

QCoro::Task<std::optional<Attachment>> DocEditor::attach()
{
    // The editor may be closed while the file is picked or uploaded; then the members below no
    // longer exist.
    const QPointer<DocEditor> self(this);
    auto picking = pickAndUploadWorkFile(this);
    std::optional<Attachment> file = co_await std::move(picking);
    if (!file || !self)
        co_return std::nullopt;
    // The block editor knows the file before the caller gets it back. Being in this list does not
    // attach it to the page: a write sends only files the body refers to.
    _core->files.push_back(*file);
    _blocks->setAttachments(_core->files);
    co_return file;
}

}  // namespace kestu
