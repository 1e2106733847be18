/*
 * Shows a work space's stored files as a tree of folders, one level at a time, and lets people
 * add, open and delete entries and set who sees them. Two pieces of state drive it: _entries, the
 * flat list of storage docs from which a level is picked by parent id, and _folder, a separately
 * read copy of the open entry that is unset at the top level. A change of state is followed by
 * render(), which builds the content anew. Writes leave _entries alone; only load() fills it,
 * started by the constructor, the retry button or a push. The network methods are coroutines that
 * may outlive the widget, so they check a QPointer before touching members after a wait.
 */
#include "app/screens/work/work_storage.h"

#include <utility>

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_views/attachment_view.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/workspace.h"
#include "app/screens/work/work_files.h"
#include "app/screens/work/work_visibility_sheet.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/ask_text.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

constexpr Icon kStorageFolder{0xe2c7};
constexpr Icon kStorageFile{0xe24d};
constexpr Icon kStorageLock{0xe897};
constexpr Icon kStorageDelete{0xe872};
constexpr Icon kStorageUpload{0xe2c6};

// Picks between two UTF-8 literals at the moment of the call; languages other than Russian get the
// English one. Text already put into widgets does not follow a language switch, so the constructor
// redraws on that event.
QString storageText(const char* russian, const char* english)
{
    return appStrings().language() == Language::ru ? QString::fromUtf8(russian) : QString::fromUtf8(english);
}

// One row of the list: its icon and its title.
class StorageRow : public Pressable {
public:
    StorageRow(Icon icon, QString title, QWidget* parent) : Pressable(parent), _icon(icon), _title(std::move(title))
    {
        setFixedHeight(48);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        // The geometry is mirrored by hand for right-to-left layouts. In a row 300 wide, the
        // left-to-right icon box covers 12 to 52 and the text 60 to 288; mirrored, the icon box
        // covers 248 to 288 and the text 12 to 240. Either way the text gets the width less 72: 60
        // on the icon's side and 12 on the other.
        painter.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF iconBox(rtl ? width() - 52 : 12, 0, 40, height());
        paintIcon(painter, _icon, iconBox, 22, skin.accent);
        QFont font = this->font();
        font.setPixelSize(textPx(15));
        painter.setFont(font);
        painter.setPen(skin.text);
        const QRect text = rtl ? QRect(12, 0, width() - 72, height()) : QRect(60, 0, width() - 72, height());
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeading,
                         QFontMetrics(font).elidedText(_title, Qt::ElideRight, text.width()));
    }

private:
    Icon _icon;
    QString _title;
};

// "Delete" over the entry's title, with Cancel and Delete.
class StorageDeleteQuestion : public WindowModal {
public:
    // Builds the card and opens itself as the last step, so creating the object is enough to show
    // it. Delete answers 1 and Cancel 0; confirmRemove() waits for that answer and goes on only
    // with 1.
    StorageDeleteQuestion(QWidget* window, const QString& title) : WindowModal(window, {false, 360, 16}, 0)
    {
        setObjectName(QStringLiteral("storageDelete"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(20, 18, 20, 12);
        column->addWidget(modalHeading(appStrings().commonDelete(), card()));
        auto* name = new QLabel(title, card());
        // The title is text typed by users, so it is shown literally; QLabel's automatic format
        // could take markup in it for rich text.
        name->setTextFormat(Qt::PlainText);
        name->setWordWrap(true);
        followSkinText(name, &KestuSkin::subtext);
        column->addWidget(name);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new LabelButton(appStrings().commonCancel(), 15, 600, QSize(64, 36), 12, card());
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setOnTap([this] { answer(0); });
        auto* remove = new LabelButton(appStrings().commonDelete(), 15, 700, QSize(64, 36), 12, card());
        remove->setObjectName(QStringLiteral("delete"));
        remove->setOnTap([this] { answer(1); });
        onSkinChange(card(), [cancel, remove, this] {
            cancel->setColor(skinOf(card()).subtext);
            remove->setColor(skinOf(card()).danger);
        });
        buttons->addWidget(cancel);
        buttons->addWidget(remove);
        column->addLayout(buttons);
        open();
    }
};

}  // namespace

WorkStorage::WorkStorage(const WorkTabInputs& inputs, QWidget* parent)
    : WorkTabBody(parent)
    , _in(inputs)
{
    setObjectName(QStringLiteral("workStorage"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    // The subscription is in place before the first load starts, so a push that comes while that
    // load runs reaches queueReload() and leads to another load.
    _updates = session().api().workDocUpdates.listen([this](const WorkDocUpdated& push) { takePush(push); });
    // Labels are read from the strings when the widgets are built, so a new language needs a full
    // rebuild.
    onLanguageChange(this, [this] { render(); });
    render();
    runLogged(load(), QStringLiteral("storage: load"));
    // Runs beside load(), and the two may finish in either order. Each redraws on success, so
    // buttons that depend on the grants settle once both are in.
    runLogged(loadGrants(), QStringLiteral("storage: grants"));
}

WorkStorage::~WorkStorage() = default;

void WorkStorage::takeInputs(const WorkTabInputs& inputs)
{
    // Compared before the assignment below, which overwrites the old inputs.
    const bool changed = inputs.role != _in.role || inputs.powers.size() != _in.powers.size();
    _in = inputs;
    if (changed)
        render();
}

// Picks the children of the open folder, or the entries with parent id 0 at the top level. With
// entries 5 (parent 0) and 8 (parent 5), the top level gives 5 and the open folder 5 gives 8. The
// pointers lead into _entries and hold only until the next load() replaces it, so callers must not
// keep them across a wait.
std::vector<const WorkDoc*> WorkStorage::level() const
{
    const std::uint64_t parent = _folder ? _folder->id() : 0;
    std::vector<const WorkDoc*> out;
    for (const WorkDoc& entry : _entries)
        if (entry.parent_id() == parent)
            out.push_back(&entry);
    return out;
}

// Weighs the viewer, the entry's creator and its edit rule against the powers, role and grants
// held here. The viewer counts as id 0 when the session has no user, and _grants stays empty until
// loadGrants() succeeds, so the answer can change after the first draw.
bool WorkStorage::mayEdit(const WorkDoc& entry) const
{
    return mayChangeWorkItem(session().user() ? session().user()->id() : 0, entry.created_by_id(), entry.edit_by(),
                             _in.powers, _in.role.toStdString(), {}, &_grants);
}

// Takes neither the entry's edit rule nor the grants into account, unlike mayEdit(), so someone
// may be able to edit an entry without being offered its visibility settings.
bool WorkStorage::mayGovern(const WorkDoc& entry) const
{
    return mayGovernWorkItem(session().user() ? session().user()->id() : 0, entry.created_by_id(), _in.powers);
}

// At the top level the right to create decides. Inside an open entry it takes the right to edit
// that entry, which must also have a non-empty body and not be a file, as files hold no children
// here.
bool WorkStorage::mayAddHere() const
{
    if (!_folder)
        return mayCreateWorkItem(_in.powers, _in.role.toStdString());
    return !_folder->body().empty() && _folder->status() != "file" && mayEdit(*_folder);
}

// Beyond the right to edit, an entry must have no children in _entries, and a folder must have no
// attachments of its own either. A file is exempt from the second test, since its attachment is
// its content: a folder with two attachments is refused, a file with one is not.
bool WorkStorage::mayDelete(const WorkDoc& entry) const
{
    if (!mayEdit(entry))
        return false;
    for (const WorkDoc& other : _entries)
        if (other.parent_id() == entry.id())
            return false;
    return entry.status() == "file" || entry.attachments_size() == 0;
}

// Fetches the whole list and swaps it in. Each call takes a new number from _loadCount, and an
// answer whose number is no longer the latest is dropped: if load 3 starts while load 2 waits,
// only load 3 changes the state, whichever answers first.
QCoro::Task<void> WorkStorage::load()
{
    const int mine = ++_loadCount;
    const QPointer<WorkStorage> self(this);
    _loadRunning = true;
    // Pushes that came while this load ran ask for one more, once it is over.
    const auto over = [self, mine] {
        if (!self || mine != self->_loadCount)
            return;
        self->_loadRunning = false;
        if (std::exchange(self->_reloadAfter, false))
            self->queueReload();
    };
    try {
        auto asking = api::workDocs(session().api(), _in.chatId);
        std::vector<WorkDoc> docs = co_await std::move(asking);
        over();
        if (!self || mine != _loadCount)
            co_return;
        // The answer also holds docs of other kinds, which are left out here.
        _entries.clear();
        for (WorkDoc& doc : docs)
            if (workDocKindOf(doc.kind()) == WorkDocKind::storage)
                _entries.push_back(std::move(doc));
        // The open folder is gone from the new list, so the view falls back to the top level.
        if (_folder && std::none_of(_entries.begin(), _entries.end(),
                                    [&](const WorkDoc& entry) { return entry.id() == _folder->id(); }))
            _folder.reset();
        _loading = false;
        _failed = false;
        render();
        // _folder is a copy of its own, so the new list does not refresh its body or attachments.
        // The quiet read brings them up to date without a toast on failure.
        if (_folder) {
            auto reading = read(_folder->id(), true);
            co_await std::move(reading);
        }
    } catch (const ApiException&) {
        over();
        if (!self || mine != _loadCount)
            co_return;
        _loading = false;
        // A failed load puts the retry button in place of the content, even when an earlier list
        // was on screen. _entries is kept, and the next successful load clears the flag.
        _failed = true;
        render();
    }
}

// Merges requests for a reload. While a load runs they collapse into one flag that over() in
// load() turns into a single further load; otherwise the first puts one call on the event loop and
// the rest return. Five pushes handled in a row thus cost one load.
void WorkStorage::queueReload()
{
    if (_loadRunning) {
        _reloadAfter = true;
        return;
    }
    if (_reloadQueued)
        return;
    // A burst of pushes delivered together is answered by one quiet load.
    _reloadQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so that a push arriving from now on can queue again. A load may have
            // started between queuing and this call, for instance by the retry button, hence the
            // second look at _loadRunning.
            _reloadQueued = false;
            if (_loadRunning)
                _reloadAfter = true;
            else
                runLogged(load(), QStringLiteral("storage: reload"));
        },
        Qt::QueuedConnection);
}

// Opens an entry by id, folder or file alike, and makes the copy that comes back the open one. Id
// 0 means the top level and needs no request, which is how the back button leaves a folder whose
// parent id is 0.
QCoro::Task<void> WorkStorage::read(std::uint64_t id, bool quiet)
{
    if (id == 0) {
        _folder.reset();
        render();
        co_return;
    }
    const QPointer<WorkStorage> self(this);
    try {
        auto asking = api::workDocs(session().api(), _in.chatId, id);
        std::vector<WorkDoc> docs = co_await std::move(asking);
        // A quiet read only refreshes what is already open. If folder 7 is being refreshed and the
        // user has moved to 9 or to the top level meanwhile, the answer for 7 is dropped instead
        // of pulling them back.
        if (!self || (quiet && (!_folder || _folder->id() != id)))
            co_return;
        // An empty answer means there is nothing to open, so the top level is shown.
        if (docs.empty())
            _folder.reset();
        else
            _folder = std::move(docs.front());
        render();
    } catch (const ApiException& error) {
        if (self && !quiet)
            showAppToast(error.message());
    }
}

QCoro::Task<void> WorkStorage::loadGrants()
{
    const QPointer<WorkStorage> self(this);
    try {
        auto asking = api::roles(session().api(), _in.chatId);
        const RolesResponse roles = co_await std::move(asking);
        if (!self)
            co_return;
        _grants = roles.grants();
        render();
    } catch (const ApiException&) {
        // Without the grants only the rules that name no role admit.
    }
}

// Uses a push only as a signal to reload; its doc is not merged into the list. A deletion also
// counts when the doc's kind does not read as storage, provided its id is in _entries, so a listed
// entry does not linger.
void WorkStorage::takePush(const WorkDocUpdated& push)
{
    if (push.doc().chat_id() != _in.chatId)
        return;
    const bool known = std::any_of(_entries.begin(), _entries.end(),
                                   [&](const WorkDoc& entry) { return entry.id() == push.doc().id(); });
    if (workDocKindOf(push.doc().kind()) == WorkDocKind::storage || (push.deleted() && known))
        queueReload();
}

// Sends a new or changed doc and shows a failure as a toast. The result is adopted only when it is
// the open entry; a new one appears in the list after a later load().
QCoro::Task<void> WorkStorage::write(WorkDocUpsertRequest request)
{
    const QPointer<WorkStorage> self(this);
    try {
        auto writing = api::upsertWorkDoc(session().api(), std::move(request));
        WorkDoc stored = co_await std::move(writing);
        if (self && _folder && stored.id() == _folder->id()) {
            _folder = std::move(stored);
            render();
        }
    } catch (const ApiException& error) {
        if (self)
            showAppToast(error.message());
    }
}

QCoro::Task<void> WorkStorage::createFolder(QString name)
{
    name = name.trimmed();
    if (name.isEmpty())
        co_return;
    WorkDocUpsertRequest request;
    request.set_chat_id(_in.chatId);
    request.set_kind("storage");
    request.set_title(name.toStdString());
    // mayAddHere() refuses an open folder with an empty body, so a new one gets an empty JSON
    // object instead of nothing. The status stays unset, which makes rows draw it as a folder.
    request.set_body("{}");
    request.set_parent_id(_folder ? _folder->id() : 0);
    auto writing = write(std::move(request));
    co_await std::move(writing);
}

// Picks and uploads a file, then creates the storage entry that carries it as an attachment. _busy
// turns away a second call and, through render(), disables both action buttons meanwhile.
QCoro::Task<void> WorkStorage::upload()
{
    if (_busy)
        co_return;
    const QPointer<WorkStorage> self(this);
    // Noted before the wait, because the user can move to another folder while the file is picked
    // and sent; the entry belongs where the upload began.
    const std::uint64_t parent = _folder ? _folder->id() : 0;
    _busy = true;
    render();
    auto picking = pickAndUploadWorkFile(this);
    const std::optional<Attachment> stored = co_await std::move(picking);
    if (!self)
        co_return;
    _busy = false;
    // Nothing was stored, so there is no entry to write and the buttons are enabled again.
    if (!stored) {
        render();
        co_return;
    }
    WorkDocUpsertRequest request;
    request.set_chat_id(_in.chatId);
    request.set_kind("storage");
    request.set_status("file");
    // A file without a name takes its MIME type as title, so that its row is not blank.
    request.set_title(stored->filename().empty() ? stored->mime_type() : stored->filename());
    request.set_body("{}");
    request.set_parent_id(parent);
    request.add_attachment_ids(stored->id());
    auto writing = write(std::move(request));
    co_await std::move(writing);
}

QCoro::Task<void> WorkStorage::askFolderName()
{
    const QPointer<WorkStorage> self(this);
    auto asking = askText(this, appStrings().commonSave(), QString(),
                          storageText("Новая папка", "New folder"));
    const std::optional<QString> name = co_await std::move(asking);
    if (!self || !name)
        co_return;
    auto creating = createFolder(*name);
    co_await std::move(creating);
}

// Takes the entry by value, as do the other coroutines started from buttons: the button and its
// captured copy may be destroyed by a redraw while the request is under way.
QCoro::Task<void> WorkStorage::remove(WorkDoc entry)
{
    const QPointer<WorkStorage> self(this);
    try {
        auto removing = api::deleteWorkDoc(session().api(), _in.chatId, entry.id());
        co_await std::move(removing);
    } catch (const ApiException& error) {
        if (self)
            showAppToast(error.message());
    }
}

QCoro::Task<void> WorkStorage::confirmRemove(WorkDoc entry)
{
    if (!window())
        co_return;
    const QPointer<WorkStorage> self(this);
    QPointer<StorageDeleteQuestion> question =
        new StorageDeleteQuestion(window(), QString::fromStdString(entry.title()));
    const int answer = co_await qCoro(question.data(), &WindowModal::answered);
    if (!self || answer != 1)
        co_return;
    auto removing = remove(std::move(entry));
    co_await std::move(removing);
}

QCoro::Task<void> WorkStorage::editVisibility(WorkDoc entry)
{
    auto asking = showWorkVisibilitySheet(this, _in.chatId, entry.id(), QStringLiteral("doc"),
                                          QString::fromStdString(entry.see_by()),
                                          {.editBy = QString::fromStdString(entry.edit_by()),
                                           .openBy = QString::fromStdString(entry.open_by()),
                                           .storage = true});
    co_await std::move(asking);
}

// Replaces the content instead of updating it, so scroll position and other widget state are not
// carried over. Loading and failure each take the whole area and return early; otherwise come the
// header of an open entry, the scrolling list and the actions allowed here.
void WorkStorage::render()
{
    // The old content may be the one whose tap brought us here.
    if (_content) {
        // Deletion waits for the event loop, but a hidden widget takes no room in a layout, so the
        // old and new content do not share the column in between.
        _content->hide();
        _content->deleteLater();
    }
    auto* content = new QWidget(this);
    _content = content;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _column->addWidget(content);
    if (_loading) {
        column->addStretch();
        column->addWidget(new Spinner(32, content), 0, Qt::AlignCenter);
        column->addStretch();
        content->show();
        return;
    }
    if (_failed) {
        auto* retry = new TextButton(content);
        retry->setObjectName(QStringLiteral("storageRetry"));
        retry->setText(appStrings().commonRetry());
        retry->setOnTap([this] { runLogged(load(), QStringLiteral("storage: retry")); });
        column->addStretch();
        column->addWidget(retry, 0, Qt::AlignCenter);
        column->addStretch();
        content->show();
        return;
    }
    if (_folder) {
        // A copy, which the handlers below capture in turn, so that they keep working on the entry
        // that was drawn even if _folder is replaced or reset.
        const WorkDoc folder = *_folder;
        auto* header = new QHBoxLayout;
        header->setContentsMargins(4, 4, 4, 4);
        auto* back = new IconButton(Icons::arrowBack, 40, content);
        back->setObjectName(QStringLiteral("storageBack"));
        back->setOnTap([this, parent = folder.parent_id()] { runLogged(read(parent), QStringLiteral("storage: up")); });
        header->addWidget(back);
        auto* title = new QLabel(content);
        title->setObjectName(QStringLiteral("storageTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setText(QFontMetrics(title->font()).elidedText(QString::fromStdString(folder.title()), Qt::ElideRight, 260));
        followSkinText(title, &KestuSkin::text);
        header->addWidget(title, 1);
        if (mayGovern(folder)) {
            auto* who = new IconButton(Icons::visibility, 40, content);
            who->setObjectName(QStringLiteral("storageWhoSees"));
            who->setToolTip(appStrings().workWhoSees());
            who->setOnTap([this, folder] { runLogged(editVisibility(folder), QStringLiteral("storage: who sees")); });
            header->addWidget(who);
        }
        if (mayDelete(folder)) {
            auto* bin = new IconButton(kStorageDelete, 40, content);
            bin->setObjectName(QStringLiteral("storageDelete"));
            bin->setToolTip(appStrings().commonDelete());
            bin->setOnTap([this, folder] { runLogged(confirmRemove(folder), QStringLiteral("storage: delete")); });
            header->addWidget(bin);
        }
        column->addLayout(header);
    }
    auto* scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("storageList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    // Only the rows and attachments give way to the notice; the header with its back button stays,
    // so the user can still leave.
    if (isRestricted()) {
        auto* locked = new StorageRow(kStorageLock, storageText("Доступ ограничен", "Access restricted"), list);
        locked->setObjectName(QStringLiteral("storageRestricted"));
        rows->addWidget(locked);
    } else {
        for (const WorkDoc* entry : level()) {
            auto* row = new StorageRow(entry->status() == "file" ? kStorageFile : kStorageFolder,
                                       QString::fromStdString(entry->title()), list);
            row->setObjectName(QStringLiteral("storageEntry-") + QString::number(entry->id()));
            // Captures the id and not the pointer, which would dangle once a load() replaces
            // _entries.
            row->setOnTap([this, id = entry->id()] { runLogged(read(id), QStringLiteral("storage: open")); });
            rows->addWidget(row);
        }
        // The open entry's own attachments follow its children. For a file entry this is how its
        // content is reached: tapping its row opens it like a folder, and the file is shown here.
        if (_folder)
            for (const Attachment& file : _folder->attachments()) {
                auto* view = new AttachmentWidget({.attachment = file, .lazy = true}, list);
                view->setObjectName(QStringLiteral("storageFile-") + QString::number(file.id()));
                rows->addWidget(view);
            }
    }
    rows->addStretch();
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    if (mayAddHere()) {
        auto* actions = new QHBoxLayout;
        actions->setContentsMargins(12, 8, 12, 8);
        // Uploading needs only mayAddHere(), while a new folder also needs the right to create.
        // Someone who may edit the open folder but not create items sees the upload button alone.
        if (mayCreateWorkItem(_in.powers, _in.role.toStdString())) {
            auto* folder = new PanelButton(
                storageText("Новая папка", "New folder"),
                [this] { runLogged(askFolderName(), QStringLiteral("storage: new folder")); }, false, kStorageFolder,
                content);
            folder->setObjectName(QStringLiteral("storageNewFolder"));
            folder->setEnabled(!_busy);
            actions->addWidget(folder);
        }
        auto* upload = new PanelButton(
            storageText("Загрузить", "Upload"), [this] { runLogged(this->upload(), QStringLiteral("storage: upload")); },
            false, kStorageUpload, content);
        upload->setObjectName(QStringLiteral("storageUpload"));
        upload->setEnabled(!_busy);
        actions->addWidget(upload);
        column->addLayout(actions);
    }
    content->show();
}

}  // namespace kestu
