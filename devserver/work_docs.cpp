// The documents of a work space: pages, boards, presentations and storage
// entries, kept under one set of rules whatever their kind. A member sees only
// the items their see rule admits, gets the body and files only of those they
// may open, and changes only what the edit rule lets them; every kind adds its
// own rules in one place (the kind table below). The space's visible tabs are
// kept here too.
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <map>
#include <set>

#include "app/canvas/canvas_model.h"
#include "app/canvas/presentation_data.h"
#include "app/protocol/space.h"
#include "app/protocol/workspace.h"
#include "devserver/activity.h"
#include "devserver/handlers.h"
#include "devserver/work_items.h"

namespace kestu::devserver {

namespace {

constexpr qsizetype kWorkDocTitleLimit = 500;  // characters
constexpr std::size_t kWorkDocBodyLimit = 1u << 20;  // bytes
constexpr int kWorkDocFileLimit = 100;
constexpr std::size_t kWorkRuleLimit = 2000;  // bytes of one rule text
constexpr WorkTab kWorkTabs[] = {WorkTab::rooms, WorkTab::tasks,  WorkTab::calendar,
                                 WorkTab::docs,  WorkTab::canvas, WorkTab::storage};

}  // namespace

// Editing implies opening implies seeing; the creator, the space's authors
// and redactors and holders of "edit_all" always may. Opening needs seeing. An empty rule is its
// row's default: every member for seeing and opening, the creator for editing.
WorkDocAccess workItemAccessOf(const WorkItemRules& item, const WorkDocsViewer& viewer,
                               const google::protobuf::RepeatedPtrField<MemberRole>& grants)
{
    WorkDocAccess access;
    if (viewer.role.empty())
        return access;
    const auto admits = [&](const std::string& rule, std::string_view empty) {
        return mayChangeWorkItem(viewer.id, item.creatorId, rule.empty() ? empty : std::string_view(rule),
                                 viewer.powers, viewer.role, item.people, &grants);
    };
    access.edits = admits(item.editBy, "creator");
    // An open rule wider than the see rule opens nothing to those who do not
    // see the item.
    access.sees = access.edits || admits(item.seeBy, "all");
    access.opens = access.edits || (access.sees && admits(item.openBy, "all"));
    return access;
}

WorkDocsViewer workDocsViewerOf(Store& store, std::uint64_t spaceId, std::uint64_t userId)
{
    WorkDocsViewer viewer;
    viewer.id = userId;
    viewer.role = roleIn(store, spaceId, userId).toStdString();
    for (std::string& power : powersIn(store, spaceId, userId))
        viewer.powers.Add(std::move(power));
    return viewer;
}

// The grants of the space's roles, which "roles:" rules read.
google::protobuf::RepeatedPtrField<MemberRole> workDocsGrants(Store& store, std::uint64_t spaceId)
{
    return rolesOf(store, spaceId, 0).grants();
}

namespace {

WorkDocAccess workDocAccessOf(const WorkDoc& doc, const WorkDocsViewer& viewer,
                              const google::protobuf::RepeatedPtrField<MemberRole>& grants)
{
    return workItemAccessOf({doc.created_by_id(), doc.see_by(), doc.open_by(), doc.edit_by()}, viewer, grants);
}

// --- Storage -------------------------------------------------------------------

QString workDocColumns()
{
    return QStringLiteral("id, chat_id, kind, title, body, parent_id, status, created_by, created_at, updated_by, "
                          "updated_at, see_by, open_by, edit_by");
}

WorkDoc workDocFromRow(QSqlQuery& row)
{
    WorkDoc doc;
    doc.set_id(row.value(0).toULongLong());
    doc.set_chat_id(row.value(1).toULongLong());
    doc.set_kind(row.value(2).toString().toStdString());
    doc.set_title(row.value(3).toString().toStdString());
    doc.set_body(row.value(4).toString().toStdString());
    doc.set_parent_id(row.value(5).toULongLong());
    doc.set_status(row.value(6).toString().toStdString());
    doc.set_created_by_id(row.value(7).toULongLong());
    doc.set_created_at(row.value(8).toLongLong());
    // The editor is looked up once the row is read.
    doc.mutable_updated_by()->set_id(row.value(9).toULongLong());
    doc.set_updated_at(row.value(10).toLongLong());
    doc.set_see_by(row.value(11).toString().toStdString());
    doc.set_open_by(row.value(12).toString().toStdString());
    doc.set_edit_by(row.value(13).toString().toStdString());
    return doc;
}

// The stored row filled out: its editor and its files.
void completeWorkDoc(Store& store, WorkDoc& doc)
{
    const std::uint64_t editor = doc.updated_by().id();
    doc.clear_updated_by();
    if (editor != 0)
        if (auto user = userById(store, editor))
            *doc.mutable_updated_by() = std::move(*user);
    std::vector<std::uint64_t> files;
    QSqlQuery& rows = store.run(
        QStringLiteral("SELECT medium_id FROM work_doc_files WHERE doc_id = ? ORDER BY position"), {qint64(doc.id())});
    while (rows.next())
        files.push_back(rows.value(0).toULongLong());
    rows.finish();
    for (std::uint64_t id : files)
        if (auto file = attachmentById(store, id))
            *doc.add_attachments() = std::move(*file);
}

std::vector<WorkDoc> storedWorkDocs(Store& store, std::uint64_t spaceId, std::uint64_t docId)
{
    std::vector<WorkDoc> docs;
    QSqlQuery& rows =
        docId == 0
            ? store.run(QStringLiteral("SELECT %1 FROM work_docs WHERE chat_id = ? ORDER BY id").arg(workDocColumns()),
                        {qint64(spaceId)})
            : store.run(QStringLiteral("SELECT %1 FROM work_docs WHERE chat_id = ? AND id = ?").arg(workDocColumns()),
                        {qint64(spaceId), qint64(docId)});
    while (rows.next())
        docs.push_back(workDocFromRow(rows));
    rows.finish();
    return docs;
}

std::optional<WorkDoc> storedWorkDoc(Store& store, std::uint64_t spaceId, std::uint64_t docId)
{
    if (docId == 0)
        return std::nullopt;
    auto docs = storedWorkDocs(store, spaceId, docId);
    if (docs.empty())
        return std::nullopt;
    return std::move(docs.front());
}

// The item as this viewer gets it: none when they may not see it, without
// body and files when they may not open it.
std::optional<WorkDoc> workDocSeenBy(Store& store, WorkDoc doc, const WorkDocsViewer& viewer,
                                     const google::protobuf::RepeatedPtrField<MemberRole>& grants)
{
    const WorkDocAccess access = workDocAccessOf(doc, viewer, grants);
    if (!access.sees)
        return std::nullopt;
    if (access.opens) {
        completeWorkDoc(store, doc);
    } else {
        doc.clear_body();
        const std::uint64_t editor = doc.updated_by().id();
        doc.clear_updated_by();
        if (editor != 0)
            if (auto user = userById(store, editor))
                *doc.mutable_updated_by() = std::move(*user);
    }
    return doc;
}

// Every member hears of the change as they see it; those who no longer see
// the item, when its rules changed, hear that it is gone for them.
void pushWorkDoc(Server& server, const WorkDoc& stored, bool deleted, bool rulesChanged)
{
    Store& store = server.store();
    const auto grants = workDocsGrants(store, stored.chat_id());
    std::vector<std::uint64_t> members;
    QSqlQuery& rows =
        store.run(QStringLiteral("SELECT user_id FROM members WHERE chat_id = ?"), {qint64(stored.chat_id())});
    while (rows.next())
        members.push_back(rows.value(0).toULongLong());
    rows.finish();
    for (std::uint64_t member : members) {
        const WorkDocsViewer viewer = workDocsViewerOf(store, stored.chat_id(), member);
        const auto seen = workDocSeenBy(store, stored, viewer, grants);
        Envelope push;
        WorkDocUpdated* updated = push.mutable_work_doc_updated();
        if (seen && !deleted) {
            *updated->mutable_doc() = *seen;
        } else if (seen || rulesChanged) {
            updated->mutable_doc()->set_id(stored.id());
            updated->mutable_doc()->set_chat_id(stored.chat_id());
            updated->mutable_doc()->set_kind(stored.kind());
            updated->set_deleted(true);
        } else {
            continue;
        }
        server.pushToUser(member, push);
    }
}

void storeWorkDocFiles(Store& store, std::uint64_t docId, const google::protobuf::RepeatedField<std::uint64_t>& ids)
{
    store.run(QStringLiteral("DELETE FROM work_doc_files WHERE doc_id = ?"), {qint64(docId)});
    int position = 0;
    for (std::uint64_t id : ids)
        store.run(QStringLiteral("INSERT INTO work_doc_files (doc_id, position, medium_id) VALUES (?, ?, ?)"),
                  {qint64(docId), position++, qint64(id)});
}

}  // namespace

SpaceConfig workSpaceConfig(Store& store, std::uint64_t spaceId)
{
    SpaceConfig config;
    const QByteArray bytes =
        store.value(QStringLiteral("SELECT space_config FROM chats WHERE id = ?"), {qint64(spaceId)}).toByteArray();
    if (!bytes.isEmpty() && !config.ParseFromArray(bytes.constData(), int(bytes.size())))
        config.Clear();
    return config;
}

namespace {

// --- Kinds ---------------------------------------------------------------------

// What an upsert would store, before it is stored: `next` as it would be,
// `stored` the item as it stands (none for a new one).
struct WorkDocChange {
    Store& store;
    const WorkDoc& next;
    const WorkDoc* stored;
    const WorkDocsViewer& viewer;
    const google::protobuf::RepeatedPtrField<MemberRole>& grants;
    const WorkDocUpsertRequest& asked;
    const Options& options;
};

// The parent a kind may hang an item under: in the same space, of the same
// kind, and never the item itself or one of its own descendants.
QString workDocParentRefusal(const WorkDocChange& change, const std::optional<WorkDoc>& parent)
{
    if (change.next.parent_id() == 0)
        return {};
    if (!parent || workDocKindOf(parent->kind()) != workDocKindOf(change.next.kind()))
        return QStringLiteral("parent not found");
    if (!change.stored)
        return {};
    // Left where it stands: a loop an old import made is not this write's.
    if (change.stored->parent_id() == change.next.parent_id())
        return {};
    // Walking up from the new parent must not come back to the item; a chain
    // that loops already is cut where it loops.
    std::set<std::uint64_t> walked;
    std::uint64_t at = change.next.parent_id();
    while (at != 0 && walked.insert(at).second) {
        if (at == change.stored->id())
            return QStringLiteral("a page cannot be placed under itself");
        at = change.store
                 .value(QStringLiteral("SELECT parent_id FROM work_docs WHERE id = ? AND chat_id = ?"),
                        {qint64(at), qint64(change.next.chat_id())})
                 .toULongLong();
    }
    return {};
}

QString docKindRefusal(const WorkDocChange& change, const std::optional<WorkDoc>& parent)
{
    if (docStatusOf(change.next.status()) == DocStatus::other)
        return QStringLiteral("unknown status");
    return workDocParentRefusal(change, parent);
}

// Folders ("" status) hold folders and files; a file ("file") holds nothing.
QString storageKindRefusal(const WorkDocChange& change, const std::optional<WorkDoc>& parent)
{
    const std::string& status = change.next.status();
    if (!status.empty() && status != "file")
        return QStringLiteral("unknown status");
    if (parent && parent->status() == "file")
        return QStringLiteral("a file holds no entries");
    if (change.stored && status == "file" && change.stored->status() != "file" &&
        change.store.value(QStringLiteral("SELECT 1 FROM work_docs WHERE parent_id = ? LIMIT 1"), {qint64(change.stored->id())})
            .isValid())
        return QStringLiteral("the folder is not empty");
    return workDocParentRefusal(change, parent);
}

// Boards and presentations have no parents yet; their own rules come with them.
QString boardKindRefusal(const WorkDocChange& change, const std::optional<WorkDoc>&)
{
    if (change.next.parent_id() != 0)
        return QStringLiteral("parent not found");
    return {};
}

// The bytes a space's items of one kind (boards, or presentations) hold:
// their bodies and their files, leaving out the item `except`.
qint64 canvasBytesOfSpace(Store& store, std::uint64_t spaceId, std::uint64_t except, const QString& kind)
{
    const qint64 bodies =
        store
            .value(QStringLiteral("SELECT COALESCE(SUM(LENGTH(CAST(body AS BLOB))), 0) FROM work_docs "
                                  "WHERE chat_id = ? AND kind = ? AND id != ?"),
                   {qint64(spaceId), kind, qint64(except)})
            .toLongLong();
    const qint64 files =
        store
            .value(QStringLiteral("SELECT COALESCE(SUM(m.size), 0) FROM work_doc_files f JOIN work_docs d ON d.id = "
                                  "f.doc_id JOIN media m ON m.id = f.medium_id WHERE d.chat_id = ? AND d.kind = "
                                  "? AND d.id != ?"),
                   {qint64(spaceId), kind, qint64(except)})
            .toLongLong();
    return bodies + files;
}

qint64 canvasFileBytes(Store& store, const google::protobuf::RepeatedField<std::uint64_t>& ids)
{
    qint64 total = 0;
    for (std::uint64_t id : ids)
        total += store.value(QStringLiteral("SELECT size FROM media WHERE id = ?"), {qint64(id)}).toLongLong();
    return total;
}

// Who besides an item's owner may change it, by the board's rule.
bool canvasRuleAdmits(const std::string& foreignBy, const WorkDocChange& change)
{
    return foreignBy == "all" || roleListAdmits(foreignBy, change.viewer.id, change.grants);
}

// The boards of a space, and its presentations, each stay within the
// space's limit together; a change that makes them smaller always passes.
QString boardSizeRefusal(const WorkDocChange& change)
{
    Store& store = change.store;
    const std::uint64_t self = change.stored ? change.stored->id() : 0;
    const qint64 others =
        canvasBytesOfSpace(store, change.next.chat_id(), self, QString::fromStdString(change.next.kind()));
    const qint64 bytesAfter =
        others + qint64(change.next.body().size()) + canvasFileBytes(store, change.asked.attachment_ids());
    qint64 bytesBefore = others;
    if (change.stored) {
        bytesBefore += qint64(change.stored->body().size());
        bytesBefore += store
                      .value(QStringLiteral("SELECT COALESCE(SUM(m.size), 0) FROM work_doc_files f JOIN media m ON "
                                            "m.id = f.medium_id WHERE f.doc_id = ?"),
                             {qint64(self)})
                      .toLongLong();
    }
    if (bytesAfter > change.options.boardSizeLimit && bytesAfter > bytesBefore)
        return QStringLiteral("workspace_board_size_limit");
    return {};
}

// A presentation's own rules: the space's limit, and a body every client
// reads whole (one that is not would be cut by the next save of anyone).
// Who may write it is the item's edit rule, checked with every kind; who may
// present it is the deck's own setting and changes no right to write.
QString presentationKindRefusal(const WorkDocChange& change, const std::optional<WorkDoc>& parent)
{
    if (const QString refusal = boardKindRefusal(change, parent); !refusal.isEmpty())
        return refusal;
    if (const QString refusal = boardSizeRefusal(change); !refusal.isEmpty())
        return refusal;
    const PresentationData next = PresentationData::decode(change.next.body());
    if (!next.complete)
        return QStringLiteral("the presentation cannot be read");
    // The schedule, calendar entry, invitations and presenters are the author's.
    if (change.stored && change.stored->created_by_id() != change.viewer.id) {
        const PresentationData was = PresentationData::decode(change.stored->body());
        const auto valueOf = [](const PresentationData& deck, const char* key) {
            const auto found = deck.extra.find(key);
            return found == deck.extra.end() ? nlohmann::ordered_json() : *found;
        };
        for (const char* key : {"starts", "calendar", "invite", "presentBy", "presenters"})
            if (valueOf(was, key) != valueOf(next, key))
                return QStringLiteral("only the author changes how the presentation is shown");
    }
    return {};
}

// A board's own rules. Its boards together stay within the space's limit
// (a change that makes them smaller always passes); only who governs the
// board changes who may edit others' items; and an item of someone else is
// added, changed or removed only where that rule admits the changer. What
// the client offers only shapes its screen: this is where it is decided.
QString canvasKindRefusal(const WorkDocChange& change, const std::optional<WorkDoc>& parent)
{
    if (const QString refusal = boardKindRefusal(change, parent); !refusal.isEmpty())
        return refusal;
    if (const QString refusal = boardSizeRefusal(change); !refusal.isEmpty())
        return refusal;

    const CanvasModel next = CanvasModel::decode(change.next.body());
    if (!next.complete)
        return QStringLiteral("the board cannot be read");
    const CanvasModel was = change.stored ? CanvasModel::decode(change.stored->body()) : CanvasModel();
    const std::uint64_t creator = change.stored ? change.stored->created_by_id() : change.viewer.id;
    if (mayGovernWorkItem(change.viewer.id, creator, change.viewer.powers))
        return {};
    if (next.foreignBy != was.foreignBy)
        return QStringLiteral("only who governs the board changes who may edit others' objects");
    if (canvasRuleAdmits(was.foreignBy, change))
        return {};
    const std::string me = std::to_string(change.viewer.id);
    const std::string boardOwner = std::to_string(creator);
    const auto ownedByOthers = [&](const CanvasItem& item) {
        return (item.owner.empty() ? boardOwner : item.owner) != me;
    };
    std::map<std::string_view, const CanvasItem*> before, after;
    for (const CanvasItem& item : was.items)
        before.emplace(item.id, &item);
    for (const CanvasItem& item : next.items)
        after.emplace(item.id, &item);
    for (const auto& [id, item] : after) {
        const auto old = before.find(id);
        if (old == before.end()) {
            if (ownedByOthers(*item))
                return QStringLiteral("not allowed to change others' objects");
        } else if (old->second->toJson() != item->toJson() && (ownedByOthers(*old->second) || ownedByOthers(*item))) {
            return QStringLiteral("not allowed to change others' objects");
        }
    }
    for (const auto& [id, item] : before)
        if (!after.contains(id) && ownedByOthers(*item))
            return QStringLiteral("not allowed to change others' objects");
    return {};
}

struct WorkDocKindRules {
    WorkDocKind kind;
    // A refusal of the change, or empty when the kind admits it. `parent` is
    // the stored parent named by the change, when there is one.
    QString (*refusal)(const WorkDocChange& change, const std::optional<WorkDoc>& parent);
    // Whether an item of this kind may be deleted while items hang under it
    // (they then move up to its parent).
    bool deleteWithChildren;
};

constexpr WorkDocKindRules kWorkDocKindRules[] = {
    {WorkDocKind::doc, docKindRefusal, true},
    {WorkDocKind::storage, storageKindRefusal, false},
    {WorkDocKind::canvas, canvasKindRefusal, true},
    {WorkDocKind::presentation, presentationKindRefusal, true},
};

const WorkDocKindRules* workDocKindRules(std::string_view kind)
{
    const WorkDocKind known = workDocKindOf(kind);
    for (const WorkDocKindRules& rules : kWorkDocKindRules)
        if (rules.kind == known)
            return &rules;
    return nullptr;
}

std::string workDocKindWord(std::string_view kind) { return kind.empty() ? std::string("doc") : std::string(kind); }

// --- Requests --------------------------------------------------------------------

}  // namespace

// The space of a work request: a work space the viewer is a member of.
std::optional<Chat> workSpaceOf(Request& request, std::uint64_t chatId)
{
    const auto space = chatById(request.store(), chatId);
    if (!space || space->kind() != "work") {
        request.refuse(QStringLiteral("space not found"));
        return std::nullopt;
    }
    if (roleIn(request.store(), chatId, request.me()).isEmpty()) {
        request.refuse(QStringLiteral("only members see the workspace"));
        return std::nullopt;
    }
    return space;
}

namespace {

void workDocsList(Request& request)
{
    const WorkDocsRequest& asked = request.envelope.work_docs_request();
    if (!workSpaceOf(request, asked.chat_id()))
        return;
    Store& store = request.store();
    const WorkDocsViewer viewer = workDocsViewerOf(store, asked.chat_id(), request.me());
    const auto grants = workDocsGrants(store, asked.chat_id());
    Envelope answer;
    WorkDocsResponse* docs = answer.mutable_work_docs_response();
    docs->set_chat_id(asked.chat_id());
    for (WorkDoc& doc : storedWorkDocs(store, asked.chat_id(), asked.doc_id()))
        if (auto seen = workDocSeenBy(store, std::move(doc), viewer, grants))
            *docs->add_docs() = std::move(*seen);
    request.reply(std::move(answer));
}

// A stored item as the caller sees it, or none when it is not there or
// hidden from them (refused as not found, so hidden items stay unknown).
struct CallersWorkDoc {
    WorkDocsViewer viewer;
    google::protobuf::RepeatedPtrField<MemberRole> grants;
    WorkDoc doc;
    WorkDocAccess access;
};

std::optional<CallersWorkDoc> callersWorkDoc(Request& request, std::uint64_t chatId, std::uint64_t docId)
{
    Store& store = request.store();
    CallersWorkDoc found{workDocsViewerOf(store, chatId, request.me()), workDocsGrants(store, chatId), {}, {}};
    const auto stored = storedWorkDoc(store, chatId, docId);
    if (stored)
        found.access = workDocAccessOf(*stored, found.viewer, found.grants);
    if (!stored || !found.access.sees) {
        request.refuse(QStringLiteral("document not found"));
        return std::nullopt;
    }
    found.doc = *stored;
    return found;
}

// Answers a change with the item as the caller now sees it, then tells
// every member.
void answerWorkDocChange(Request& request, const WorkDoc& saved, const WorkDocsViewer& viewer,
                         const google::protobuf::RepeatedPtrField<MemberRole>& grants, bool rulesChanged)
{
    Envelope answer;
    if (auto seen = workDocSeenBy(request.store(), saved, viewer, grants))
        *answer.mutable_work_doc_updated()->mutable_doc() = std::move(*seen);
    request.reply(std::move(answer));
    pushWorkDoc(request.server, saved, false, rulesChanged);
}

void workDocUpsert(Request& request)
{
    WorkDocUpsertRequest asked = request.envelope.work_doc_upsert_request();
    if (!workSpaceOf(request, asked.chat_id()))
        return;
    Store& store = request.store();
    const QString clientId = QString::fromStdString(asked.client_doc_id());
    if (clientId.size() > 128)
        return request.refuse(QStringLiteral("bad client document id"));
    const bool made = asked.id() == 0 && !clientId.isEmpty();
    if (made) {
        // Written again after a lost reply: the document made the first time.
        const std::uint64_t known = madeUnderClientId(store, "client_docs", "doc_id", request.me(), clientId);
        if (known != 0)
            asked.set_id(known);
    }
    const WorkDocsViewer viewer = workDocsViewerOf(store, asked.chat_id(), request.me());
    const auto grants = workDocsGrants(store, asked.chat_id());
    const auto stored = storedWorkDoc(store, asked.chat_id(), asked.id());
    if (asked.id() != 0 && !stored)
        return request.refuse(QStringLiteral("document not found"));
    if (stored && !workDocAccessOf(*stored, viewer, grants).sees)
        return request.refuse(QStringLiteral("document not found"));
    const std::string kind = stored ? stored->kind() : workDocKindWord(asked.kind());
    if (stored && asked.has_kind() && workDocKindWord(asked.kind()) != kind)
        return request.refuse(QStringLiteral("the kind of a document does not change"));
    const WorkDocKindRules* rules = workDocKindRules(kind);
    if (!rules)
        return request.refuse(QStringLiteral("unknown kind"));

    // The common rules: sizes, the right to write, files one may read.
    const QString title = QString::fromStdString(asked.title());
    if (title.size() > kWorkDocTitleLimit)
        return request.refuse(QStringLiteral("the title is too long"));
    if (asked.body().size() > kWorkDocBodyLimit)
        return request.refuse(QStringLiteral("the document is too large"));
    if (asked.attachment_ids_size() > kWorkDocFileLimit)
        return request.refuse(QStringLiteral("too many files"));

    WorkDoc next = stored ? *stored : WorkDoc();
    next.set_chat_id(asked.chat_id());
    next.set_kind(kind);
    next.set_title(asked.title());
    next.set_body(asked.body());
    if (!stored || asked.has_parent_id())
        next.set_parent_id(asked.parent_id());
    if (!stored || asked.has_status())
        next.set_status(asked.status());

    const auto parent = storedWorkDoc(store, asked.chat_id(), next.parent_id());
    const bool parentWritable = parent && workDocAccessOf(*parent, viewer, grants).edits;
    if (stored) {
        if (!workDocAccessOf(*stored, viewer, grants).edits)
            return request.refuse(QStringLiteral("not allowed to edit"));
        // Moving an item under another asks for the right to write there too.
        if (next.parent_id() != stored->parent_id() && next.parent_id() != 0 && !parentWritable &&
            !mayCreateWorkItem(viewer.powers, viewer.role))
            return request.refuse(QStringLiteral("not allowed"));
    } else if (!mayCreateWorkItem(viewer.powers, viewer.role) && !parentWritable) {
        return request.refuse(QStringLiteral("not allowed to create"));
    }
    if (parent && !workDocAccessOf(*parent, viewer, grants).sees)
        return request.refuse(QStringLiteral("parent not found"));

    std::set<std::uint64_t> kept;
    if (stored) {
        QSqlQuery& rows = store.run(QStringLiteral("SELECT medium_id FROM work_doc_files WHERE doc_id = ?"),
                                    {qint64(stored->id())});
        while (rows.next())
            kept.insert(rows.value(0).toULongLong());
        rows.finish();
    }
    for (std::uint64_t id : asked.attachment_ids())
        if (!kept.contains(id) && !mayReadMedium(store, id, request.me()))
            return request.refuse(QStringLiteral("file not found"));

    const WorkDocChange change{store,  next,  stored ? &*stored : nullptr, viewer, grants,
                               asked, request.server.options()};
    if (const QString refusal = rules->refusal(change, parent); !refusal.isEmpty())
        return request.refuse(refusal);

    const qint64 now = nowSeconds();
    if (stored) {
        store.run(QStringLiteral("UPDATE work_docs SET title = ?, body = ?, parent_id = ?, status = ?, updated_by = ?, "
                                 "updated_at = ? WHERE id = ?"),
                  {title, QString::fromStdString(next.body()), qint64(next.parent_id()),
                   QString::fromStdString(next.status()), qint64(request.me()), now, qint64(stored->id())});
        next.set_id(stored->id());
    } else {
        // New items start with the space's default see rule.
        QString seeBy = QString::fromStdString(workSpaceConfig(store, asked.chat_id()).default_see_by());
        if (!visibilityRuleOf(seeBy.toStdString()))
            seeBy.clear();
        const qint64 id = store.insert(
            QStringLiteral("INSERT INTO work_docs (chat_id, kind, title, body, parent_id, status, created_by, "
                           "created_at, see_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {qint64(asked.chat_id()), QString::fromStdString(kind), title, QString::fromStdString(next.body()),
             qint64(next.parent_id()), QString::fromStdString(next.status()), qint64(request.me()), now, seeBy});
        if (id == 0)
            return request.refuse(QStringLiteral("could not store the document"));
        next.set_id(std::uint64_t(id));
    }
    storeWorkDocFiles(store, next.id(), asked.attachment_ids());
    if (made && asked.id() == 0)
        store.run(QStringLiteral("INSERT OR IGNORE INTO client_docs (author_id, client_id, doc_id) VALUES (?, ?, ?)"),
                  {qint64(request.me()), clientId, qint64(next.id())});

    const WorkDoc saved = *storedWorkDoc(store, asked.chat_id(), next.id());
    answerWorkDocChange(request, saved, viewer, grants, false);
    if (workDocKindOf(kind) == WorkDocKind::presentation) {
        const PresentationData deck = PresentationData::decode(saved.body());
        keepPresentationEvent(request.server, saved, deck.calendar() ? deck.starts() : 0);
    }
}

void workDocDelete(Request& request)
{
    const WorkDocDeleteRequest& asked = request.envelope.work_doc_delete_request();
    if (!workSpaceOf(request, asked.chat_id()))
        return;
    const auto found = callersWorkDoc(request, asked.chat_id(), asked.id());
    if (!found)
        return;
    if (!found->access.edits)
        return request.refuse(QStringLiteral("not allowed to delete"));
    Store& store = request.store();
    const WorkDoc* stored = &found->doc;
    const WorkDocKindRules* rules = workDocKindRules(stored->kind());
    std::vector<std::uint64_t> children;
    QSqlQuery& rows = store.run(QStringLiteral("SELECT id FROM work_docs WHERE chat_id = ? AND parent_id = ?"),
                                {qint64(asked.chat_id()), qint64(stored->id())});
    while (rows.next())
        children.push_back(rows.value(0).toULongLong());
    rows.finish();
    if (!children.empty() && !(rules && rules->deleteWithChildren))
        return request.refuse(QStringLiteral("the folder is not empty"));
    // What hung under the item moves up to its parent: nothing is lost.
    store.run(QStringLiteral("UPDATE work_docs SET parent_id = ? WHERE chat_id = ? AND parent_id = ?"),
              {qint64(stored->parent_id()), qint64(asked.chat_id()), qint64(stored->id())});
    store.run(QStringLiteral("DELETE FROM work_doc_files WHERE doc_id = ?"), {qint64(stored->id())});
    store.run(QStringLiteral("DELETE FROM work_docs WHERE id = ?"), {qint64(stored->id())});
    Envelope answer;
    WorkDocUpdated* gone = answer.mutable_work_doc_updated();
    gone->mutable_doc()->set_id(stored->id());
    gone->mutable_doc()->set_chat_id(stored->chat_id());
    gone->mutable_doc()->set_kind(stored->kind());
    gone->set_deleted(true);
    request.reply(std::move(answer));
    pushWorkDoc(request.server, *stored, true, false);
    if (workDocKindOf(stored->kind()) == WorkDocKind::presentation)
        keepPresentationEvent(request.server, *stored, 0);
    for (std::uint64_t child : children)
        if (const auto moved = storedWorkDoc(store, asked.chat_id(), child))
            pushWorkDoc(request.server, *moved, false, false);
}

// --- Live shows ------------------------------------------------------------------
// One show per deck, kept beside the documents: who presents (0: none), the
// slide, the run and when it lapses without another word from the presenter.

void ensureShowTable(Store& store)
{
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS presentation_shows (doc_id INTEGER PRIMARY KEY, "
                             "chat_id INTEGER NOT NULL, presenter_id INTEGER NOT NULL, slide INTEGER NOT NULL, "
                             "run_id INTEGER NOT NULL, expires_at INTEGER NOT NULL)"));
}

// The show as every member hears of it; a lapsed run reads as none.
CanvasPresentation storedShow(Store& store, std::uint64_t chatId, std::uint64_t docId)
{
    CanvasPresentation show;
    show.set_chat_id(chatId);
    show.set_doc_id(docId);
    QSqlQuery& row = store.run(
        QStringLiteral("SELECT presenter_id, slide, run_id, expires_at FROM presentation_shows WHERE doc_id = ?"),
        {qint64(docId)});
    if (row.next()) {
        show.set_run_id(row.value(2).toULongLong());
        if (row.value(3).toLongLong() > nowSeconds()) {
            show.set_presenter_id(row.value(0).toULongLong());
            show.set_slide(row.value(1).toUInt());
            show.set_expires_at(row.value(3).toLongLong());
        }
    }
    row.finish();
    return show;
}

void storeShow(Store& store, const CanvasPresentation& show)
{
    store.run(QStringLiteral("INSERT OR REPLACE INTO presentation_shows (doc_id, chat_id, presenter_id, slide, run_id, "
                             "expires_at) VALUES (?, ?, ?, ?, ?, ?)"),
              {qint64(show.doc_id()), qint64(show.chat_id()), qint64(show.presenter_id()), qint64(show.slide()),
               qint64(show.run_id()), qint64(show.expires_at())});
}

// Who may run shows of the deck: its creator, the space's authors and
// redactors and holders of "edit_all", the deck's presenters, and whoever
// its "presentBy" rule admits.
bool mayPresent(const WorkDoc& doc, const WorkDocsViewer& viewer,
                const google::protobuf::RepeatedPtrField<MemberRole>& grants)
{
    if (doc.created_by_id() == viewer.id || viewer.role == "author" || viewer.role == "redactor" ||
        hasPower(viewer.powers, Power::editAll))
        return true;
    const PresentationData deck = PresentationData::decode(doc.body());
    if (deck.presenters().contains(viewer.id))
        return true;
    const std::string rule = deck.presentBy();
    return rule == "all" || roleListAdmits(rule, viewer.id, grants);
}

void pushShow(Server& server, const WorkDoc& doc, const CanvasPresentation& show)
{
    Store& store = server.store();
    const auto grants = workDocsGrants(store, doc.chat_id());
    std::vector<std::uint64_t> members;
    QSqlQuery& rows = store.run(QStringLiteral("SELECT user_id FROM members WHERE chat_id = ?"), {qint64(doc.chat_id())});
    while (rows.next())
        members.push_back(rows.value(0).toULongLong());
    rows.finish();
    Envelope push;
    *push.mutable_canvas_presentation() = show;
    for (std::uint64_t member : members)
        if (workDocAccessOf(doc, workDocsViewerOf(store, doc.chat_id(), member), grants).opens)
            server.pushToUser(member, push);
}

void canvasPresentationRequest(Request& request)
{
    const CanvasPresentationRequest& asked = request.envelope.canvas_presentation_request();
    if (!workSpaceOf(request, asked.chat_id()))
        return;
    const auto found = callersWorkDoc(request, asked.chat_id(), asked.doc_id());
    if (!found)
        return;
    if (workDocKindOf(found->doc.kind()) != WorkDocKind::presentation || !found->access.opens)
        return request.refuse(QStringLiteral("document not found"));
    Store& store = request.store();
    ensureShowTable(store);
    CanvasPresentation show = storedShow(store, asked.chat_id(), asked.doc_id());
    const std::string& action = asked.action();
    if (action.empty()) {
        Envelope answer;
        *answer.mutable_canvas_presentation() = show;
        return request.reply(std::move(answer));
    }
    if (action != "start" && action != "slide" && action != "stop")
        return request.refuse(QStringLiteral("unknown action"));
    if (!mayPresent(found->doc, found->viewer, found->grants))
        return request.refuse(QStringLiteral("not allowed to present"));
    const bool live = show.presenter_id() != 0;
    if (action == "start") {
        // A running show is joined, not restarted.
        if (!live) {
            const qint64 last =
                store.value(QStringLiteral("SELECT COALESCE(MAX(run_id), 0) FROM presentation_shows")).toLongLong();
            show.set_run_id(std::uint64_t(last) + 1);
            show.set_slide(0);
        }
    } else {
        // Words about an older run, or about no run at all, change nothing.
        if (!live || !asked.has_run_id() || asked.run_id() != show.run_id())
            return request.refuse(QStringLiteral("the show has ended"));
        if (action == "slide") {
            if (asked.slide() >= PresentationData::decode(found->doc.body()).slides.size())
                return request.refuse(QStringLiteral("no such slide"));
            show.set_slide(asked.slide());
        }
    }
    if (action == "stop") {
        show.set_presenter_id(0);
        show.set_slide(0);
        show.set_expires_at(0);
    } else {
        show.set_presenter_id(request.me());
        show.set_expires_at(nowSeconds() + kShowLapseSeconds);
    }
    storeShow(store, show);
    Envelope answer;
    *answer.mutable_canvas_presentation() = show;
    request.reply(std::move(answer));
    pushShow(request.server, found->doc, show);
}

}  // namespace

// A rule as the server keeps it: empty, one of the words, or "roles:" with
// role ids in plain decimal. Ids of roles the space no longer has stay.
bool workRuleStorable(const std::string& rule)
{
    if (rule.empty())
        return true;
    if (rule.size() > kWorkRuleLimit)
        return false;
    const auto read = visibilityRuleOf(rule);
    if (!read)
        return false;
    if (read->kind != VisibilityRule::Kind::roles)
        return true;
    // Every entry must have been read: nothing unreadable is stored.
    return !read->roleIds.empty() && visibilityText(*read) == rule;
}

namespace {

void workDocVisibility(Request& request)
{
    const SetWorkVisibilityRequest& asked = request.envelope.set_work_visibility_request();
    if (!workSpaceOf(request, asked.chat_id()))
        return;
    const auto found = callersWorkDoc(request, asked.chat_id(), asked.id());
    if (!found)
        return;
    const WorkDoc* stored = &found->doc;
    if (!mayGovernWorkItem(request.me(), stored->created_by_id(), found->viewer.powers))
        return request.refuse(QStringLiteral("not allowed"));
    for (const std::string* rule : {&asked.see_by(), &asked.open_by(), &asked.edit_by()})
        if (!workRuleStorable(*rule))
            return request.refuse(QStringLiteral("unknown rule"));
    request.store().run(QStringLiteral("UPDATE work_docs SET see_by = ?, open_by = ?, edit_by = ? WHERE id = ?"),
              {QString::fromStdString(asked.see_by()), QString::fromStdString(asked.open_by()),
               QString::fromStdString(asked.edit_by()), qint64(stored->id())});
    answerWorkDocChange(request, *storedWorkDoc(request.store(), asked.chat_id(), stored->id()), found->viewer,
                        found->grants, true);
}

// The visible tabs, set by those who configure the space, told to every member.
void workspaceTabsSet(Request& request)
{
    const WorkspaceTabs& asked = request.envelope.workspace_tabs_request();
    if (!workSpaceOf(request, asked.chat_id()))
        return;
    Store& store = request.store();
    const WorkDocsViewer viewer = workDocsViewerOf(store, asked.chat_id(), request.me());
    if (viewer.role != "author" && viewer.role != "redactor" && !hasPower(viewer.powers, Power::manageSpace))
        return request.refuse(QStringLiteral("not allowed"));
    // Known tabs only, each once, in the order given.
    WorkspaceTabs tabs;
    tabs.set_chat_id(asked.chat_id());
    std::set<std::string> seen;
    for (const std::string& name : asked.tabs()) {
        const bool known = std::ranges::any_of(kWorkTabs, [&](WorkTab tab) { return workTabWord(tab) == name; });
        if (known && seen.insert(name).second)
            tabs.add_tabs(name);
    }
    SpaceConfig config = workSpaceConfig(store, asked.chat_id());
    *config.mutable_work_tabs() = tabs.tabs();
    const std::string bytes = config.SerializeAsString();
    store.run(QStringLiteral("UPDATE chats SET space_config = ? WHERE id = ?"),
              {QByteArray(bytes.data(), qsizetype(bytes.size())), qint64(asked.chat_id())});
    Envelope answer;
    *answer.mutable_workspace_tabs() = tabs;
    request.reply(answer);
    request.server.pushToChat(asked.chat_id(), answer);
}

}  // namespace

void setWorkItemVisibility(Request& request)
{
    const std::string& kind = request.envelope.set_work_visibility_request().kind();
    if (kind == "doc")
        return workDocVisibility(request);
    if (kind == "task" || kind == "event")
        return workPlanVisibility(request);
    request.refuse(QStringLiteral("unsupported request"));
}

bool workDocFileReadable(Store& store, std::uint64_t mediumId, std::uint64_t userId)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> holders;  // space, document
    QSqlQuery& rows = store.run(QStringLiteral("SELECT d.chat_id, d.id FROM work_doc_files f JOIN work_docs d ON d.id = "
                                               "f.doc_id JOIN members m ON m.chat_id = d.chat_id AND m.user_id = ? "
                                               "WHERE f.medium_id = ?"),
                                {qint64(userId), qint64(mediumId)});
    while (rows.next())
        holders.emplace_back(rows.value(0).toULongLong(), rows.value(1).toULongLong());
    rows.finish();
    for (const auto& [spaceId, docId] : holders) {
        const auto doc = storedWorkDoc(store, spaceId, docId);
        if (doc && workDocAccessOf(*doc, workDocsViewerOf(store, spaceId, userId), workDocsGrants(store, spaceId)).opens)
            return true;
    }
    return false;
}

std::span<const Handler> workDocHandlers()
{
    static constexpr Handler handlers[] = {
        {Envelope::kWorkDocsRequest, true, workDocsList},
        {Envelope::kWorkDocUpsertRequest, true, workDocUpsert},
        {Envelope::kWorkDocDeleteRequest, true, workDocDelete},
        {Envelope::kWorkspaceTabsRequest, true, workspaceTabsSet},
        {Envelope::kCanvasPresentationRequest, true, canvasPresentationRequest},
    };
    return handlers;
}

}  // namespace kestu::devserver
