/*
 * Keeps one open canvas in step with the server: it decodes the document's body into a model, lets
 * the board edit that in place and writes it back after a pause. An edit runs through changed(),
 * the save timer, save() and saveBody(). A push enters through remote() and is taken over at once,
 * or held while there are unsaved changes or a press. A held push is merged item by item against a
 * common base body. `_model`, `_storedBody`, `_dirty` and `_heldPush` describe one situation
 * together, so a path that changes one must settle the others.
 */
#include "app/screens/work/canvas/work_canvas_state.h"

#include <chrono>
#include <unordered_map>

#include "app/core/desktop_log.h"
#include "app/core/prefs.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/protocol/message.h"
#include "app/protocol/workspace.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

// Each changed() restarts this wait, so edits less than 700 ms apart end up in one save.
constexpr std::int64_t kCanvasSaveDelayMs = 700;
// A save that falls due during a press looks again at this interval, so a half-finished gesture is
// not written.
constexpr std::int64_t kCanvasPressRecheckMs = 250;

bool canvasRussian() { return appStrings().localeName().startsWith(QLatin1String("ru")); }

// Their board, with what changed here since the common base laid over it:
// items added, changed or removed here win; everything else is theirs.
CanvasModel canvasMerged(const CanvasModel& base, const CanvasModel& mine, const CanvasModel& theirs)
{
    // The maps hold views of the ids and pointers to the items, so the three models must stay
    // untouched while they are in use.
    std::unordered_map<std::string_view, const CanvasItem*> baseById, mineById, theirsById;
    for (const CanvasItem& item : base.items)
        baseById.emplace(item.id, &item);
    for (const CanvasItem& item : mine.items)
        mineById.emplace(item.id, &item);
    for (const CanvasItem& item : theirs.items)
        theirsById.emplace(item.id, &item);
    // Compares the whole JSON, so a difference in any written field counts. An item the base lacks
    // was added here and counts as changed too.
    const auto changedHere = [&](const CanvasItem& item) {
        const auto was = baseById.find(item.id);
        return was == baseById.end() || was->second->toJson() != item.toJson();
    };
    // Example without arrows: the base has A and B; here A was changed, B removed and C added;
    // there D was added. The first loop gives our A, drops B and takes D, the second appends C: A,
    // D, C.
    CanvasModel merged;
    merged.items.reserve(theirs.items.size() + mine.items.size());
    // Their order is the one kept; items only this side has follow at the end. An order changed
    // here alone therefore gives way to theirs.
    for (const CanvasItem& item : theirs.items) {
        const auto here = mineById.find(item.id);
        // Missing here means either added there or removed here, and the base tells which. A
        // removal here wins even over a change made there.
        if (here == mineById.end()) {
            if (!baseById.contains(item.id))
                merged.items.push_back(item);  // added there
            continue;  // otherwise removed here
        }
        merged.items.push_back(changedHere(*here->second) ? *here->second : item);
    }
    for (const CanvasItem& item : mine.items) {
        if (theirsById.contains(item.id))
            continue;
        // Added here, or changed here while removed there: kept.
        if (changedHere(item))
            merged.items.push_back(item);
    }
    // The rule is one value and is not mixed: a change made here wins, otherwise theirs stands.
    merged.foreignBy = mine.foreignBy != base.foreignBy ? mine.foreignBy : theirs.foreignBy;
    // Encoding a model that holds nothing but the slides gives a text to compare. The slides are
    // then taken whole from one side, not merged one by one.
    const auto slidesOf = [](const CanvasModel& model) {
        CanvasModel only;
        only.slides = model.slides;
        return only.encode();
    };
    merged.slides = slidesOf(mine) != slidesOf(base) ? mine.slides : theirs.slides;
    std::unordered_map<std::string_view, bool> present;
    for (const CanvasItem& item : merged.items)
        present.emplace(item.id, true);
    std::erase_if(merged.items, [&](const CanvasItem& item) {
        return item.isArrow() && (!present.contains(item.from) || !present.contains(item.to));
    });
    return merged;
}

}  // namespace

// A reason not listed here, also the empty one saveBody() passes when the failure was no
// ApiException, gets the general text.
QString canvasSaveFailureText(const QString& reason)
{
    const bool ru = canvasRussian();
    if (reason == QLatin1String(kBoardMetadataLimit.data(), qsizetype(kBoardMetadataLimit.size())))
        return ru ? QStringLiteral("Слишком много объектов на холсте") : QStringLiteral("There are too many canvas objects");
    if (reason == QLatin1String("workspace_board_size_limit"))
        return ru ? QStringLiteral("Достигнут лимит холста 300 МБ")
                  : QStringLiteral("The 300 MB canvas limit has been reached");
    return appStrings().workSaveFailed();
}

std::shared_ptr<WorkCanvasState> WorkCanvasState::create(ApiService& api, WorkCanvasInputs inputs)
{
    // The constructor is private, so std::make_shared could not call it. The state has to be owned
    // by a shared_ptr before start(), which relies on weak_from_this().
    return std::shared_ptr<WorkCanvasState>(new WorkCanvasState(api, std::move(inputs)));
}

WorkCanvasState::WorkCanvasState(ApiService& api, WorkCanvasInputs inputs)
    : _api(api)
    , _inputs(std::move(inputs))
    , _doc(_inputs.doc)
{
    _storedBody = _doc.body();
    _model = CanvasModel::decode(_storedBody);
    // A body decoded only in part must not be written back, as the save would erase what was not
    // understood. This flag turns editable() off whatever rights the user has.
    _readOnly = !_model.complete;
    fillFiles(_doc);
    // Remembers each picture that has been on the board, so that wantedAttachments() can tell a
    // removed picture from a file that was never placed.
    for (const CanvasItem& item : _model.items)
        if (!item.mediaId.empty())
            _usedMedia.insert(item.mediaId);
}

WorkCanvasState::~WorkCanvasState() = default;

void WorkCanvasState::start(std::function<void()> rerender)
{
    _shown = true;
    _rerender = std::move(rerender);
    // The listeners hold the state weakly; a strong pointer kept in its own subscription would
    // keep it alive for good.
    std::weak_ptr<WorkCanvasState> weak = weak_from_this();
    _docUpdates = _api.workDocUpdates.listen([weak](const WorkDocUpdated& update) {
        if (auto self = weak.lock())
            self->remote(update);
    });
    // The state is no QObject, so an empty one serves as the connection's context. Destroying it
    // in tearDown() ends the connection.
    _connection = std::make_unique<QObject>();
    QObject::connect(&_api, &ApiService::socketStateChanged, _connection.get(), [weak](SocketState state) {
        if (auto self = weak.lock(); self && state == SocketState::connected)
            runLogged(self->catchUp(), QStringLiteral("canvas catch-up"));
    });
    loadDefaults();
    // Under "all" canChange() answers without the roles, so they are not asked for.
    if (_model.foreignBy != "all")
        runLogged(loadRoles(), QStringLiteral("canvas roles"));
}

void WorkCanvasState::tearDown()
{
    // Cleared before the last save starts, so its reply no longer calls into a screen that is
    // going away.
    _shown = false;
    _rerender = nullptr;
    _saveTimer.stop();
    _docUpdates.cancel();
    _connection.reset();
    _pressActive = false;
    if (!_dirty)
        return;
    saveUnawaited(shared_from_this(), &WorkCanvasState::save, QStringLiteral("canvas last save"));
}

void WorkCanvasState::rerender()
{
    if (_shown && _rerender)
        _rerender();
}

// The checks run from the widest right to the narrowest, and the roles are looked at last because
// they may not have arrived. Until they do, a role list admits nobody beyond the manager and the
// owner.
bool WorkCanvasState::canChange(const CanvasItem& item) const
{
    if (!editable())
        return false;
    // An item without an owner belongs to the document's creator: on a board created by user 7 it
    // counts as owned by "7".
    const QString owner
        = item.owner.empty() ? QString::number(_doc.created_by_id()) : QString::fromStdString(item.owner);
    if (_inputs.manager)
        return true;
    if (!_inputs.myId.isEmpty() && owner == _inputs.myId)
        return true;
    if (_model.foreignBy == "all")
        return true;
    // Only a role list names anyone more, and only once the grants are here;
    // "creator" and anything unreadable leave the others out.
    if (!_roles.value())
        return false;
    // An id that is empty or no number leaves this false, so it is not looked up among the grants
    // as user 0.
    bool isNumber = false;
    const std::uint64_t me = _inputs.myId.toULongLong(&isNumber);
    return isNumber && roleListAdmits(_model.foreignBy, me, _roles.value()->grants());
}

std::string WorkCanvasState::newId()
{
    // The time keeps ids of different sessions apart, and the counter those made within the same
    // microsecond.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return base36(std::uint64_t(micros)) + base36(_idCounter++);
}

// To be called after the model was edited, not before: the new revision and the redraw must find
// the finished edit. An earlier save failure is forgotten, since a new save is on its way.
void WorkCanvasState::changed()
{
    _dirty = true;
    _saveFailed = false;
    ++_revision;
    rerender();
    _saveTimer.stop();
    _saveTimer.start(kCanvasSaveDelayMs, [this] { saveWhenIdle(); });
}

void WorkCanvasState::saveWhenIdle()
{
    if (_pressActive) {
        _saveTimer.start(kCanvasPressRecheckMs, [this] { saveWhenIdle(); });
        return;
    }
    saveUnawaited(shared_from_this(), &WorkCanvasState::save, QStringLiteral("canvas save"));
}

void WorkCanvasState::pressStarted() { _pressActive = true; }

// A second call does nothing. With no local changes the held push replaces the board, otherwise it
// is merged under them.
void WorkCanvasState::pressEnded()
{
    if (!_pressActive)
        return;
    _pressActive = false;
    if (_heldPush) {
        mergeHeld();
        rerender();
    }
}

QCoro::Task<bool> WorkCanvasState::save()
{
    // The callbacks below capture `this`, so the coroutine keeps the state alive until the save
    // ends, even when the screen has gone.
    const auto self = shared_from_this();
    // A held push is laid under the local changes before every write.
    auto saving = _saves.save({[this] { return _dirty; }, [this] { return editable(); },
                               [this] { return saveBody(_model.encode()); }, [this] { mergeHeld(); }});
    co_return co_await saving;
}

// Sends the pictures on the board and the document's files that were never on it. Example: 5 is on
// the board, 6 is attached but was never placed, 7 was placed and later deleted; the result is 5
// and 6.
std::vector<std::uint64_t> WorkCanvasState::wantedAttachments() const
{
    std::set<std::string> onBoard;
    for (const CanvasItem& item : _model.items)
        if (!item.mediaId.empty())
            onBoard.insert(item.mediaId);
    std::set<std::string> ofDoc;
    for (const Attachment& attachment : _doc.attachments())
        ofDoc.insert(std::to_string(attachment.id()));
    std::vector<std::uint64_t> ids;
    for (const auto& [key, attachment] : _files)
        if (onBoard.contains(key) || (ofDoc.contains(key) && !_usedMedia.contains(key)))
            ids.push_back(attachment.id());
    return ids;
}

QCoro::Task<bool> WorkCanvasState::saveBody(std::string body)
{
    const auto self = shared_from_this();
    WorkDocUpsertRequest request;
    request.set_id(_doc.id());
    request.set_title(_doc.title());
    request.set_parent_id(_doc.parent_id());
    request.set_status(_doc.status());
    request.set_chat_id(_inputs.chatId);
    request.set_body(body);
    request.set_kind("canvas");
    for (const std::uint64_t id : wantedAttachments())
        request.add_attachment_ids(id);
    // What the server held as this write left: the base of a push that
    // comes in before its reply.
    const std::string base = _storedBody;
    QString reason;
    try {
        auto call = api::upsertWorkDoc(_api, std::move(request));
        WorkDoc stored = co_await call;
        // A reply without a body is taken to mean that the body sent was stored as it was.
        _storedBody = stored.body().empty() ? body : stored.body();
        _doc = std::move(stored);
        if (_heldPush) {
            // Stored before this write, which went over it: their changes
            // are laid under ours, and what that adds is written next.
            mergeHeld(base);
            rerender();
        } else if (_model.encode() == body) {
            _dirty = false;
            _saveFailed = false;
            rerender();
        }
        co_return true;
    } catch (const ApiException& error) {
        reason = error.message();
    } catch (...) {
    }
    // `_dirty` is left as it is, so the changes still count as unsaved and tearDown() tries them
    // once more.
    _saveFailed = true;
    dlog(QStringLiteral("canvas %1: save failed: %2").arg(_doc.id()).arg(reason.isEmpty() ? QStringLiteral("?") : reason));
    showAppToast(canvasSaveFailureText(reason));
    rerender();
    co_return false;
}

// Replaces the whole list. A caller that must keep files uploaded here but not yet saved has to
// set them aside first, as mergeHeld() does.
void WorkCanvasState::fillFiles(const WorkDoc& doc)
{
    _files.clear();
    for (const Attachment& attachment : doc.attachments())
        _files.emplace_back(std::to_string(attachment.id()), attachment);
}

void WorkCanvasState::addFile(const Attachment& attachment)
{
    const std::string key = std::to_string(attachment.id());
    _usedMedia.insert(key);
    // A known id is replaced in place, so the list holds no second entry for it.
    for (auto& [id, file] : _files)
        if (id == key) {
            file = attachment;
            return;
        }
    _files.emplace_back(key, attachment);
}

// The pointer leads into `_files` and must not be kept across a change of that list.
const Attachment* WorkCanvasState::fileOf(const std::string& mediaId) const
{
    for (const auto& [id, file] : _files)
        if (id == mediaId)
            return &file;
    return nullptr;
}

void WorkCanvasState::remote(const WorkDocUpdated& update)
{
    if (!_shown || update.deleted())
        return;
    const WorkDoc& pushed = update.doc();
    // An empty body is not taken as an empty board; the loss of a body comes through
    // bodyRemoved().
    if (pushed.id() != _doc.id() || pushed.body().empty() || pushed.kind() != "canvas")
        return;
    // The board already shows this, as with the echo of our own save.
    if (pushed.body() == _model.encode())
        return;
    if (_dirty || _pressActive) {
        // Merged at the press's end or before the next save.
        _heldPush = pushed;
        return;
    }
    takeOver(pushed, CanvasModel::decode(pushed.body()));
}

void WorkCanvasState::setMayEdit(bool mayEdit)
{
    if (mayEdit == _inputs.editable)
        return;
    // Set only when the right goes while the board is open. A board opened without it returns
    // above and shows no such notice.
    _editLost = !mayEdit;
    _inputs.editable = mayEdit;
    if (!mayEdit)
        _saveTimer.stop();
    rerender();
}

QString WorkCanvasState::viewOnlyReason() const
{
    const bool russian = appStrings().localeName().startsWith(QLatin1String("ru"));
    // Comes first because it holds even for a user who may edit.
    if (_readOnly)
        return russian ? QStringLiteral("Холст прочитан не полностью и открыт только для просмотра")
                       : QStringLiteral("This canvas could not be read in full and opens read-only");
    if (_inputs.editable)
        return {};
    if (_doc.body().empty())
        return russian ? QStringLiteral("Содержимое холста недоступно, он открыт только для просмотра")
                       : QStringLiteral("This canvas's content is not available; it opens read-only");
    if (_editLost)
        return russian ? QStringLiteral("У вас больше нет права менять этот холст")
                       : QStringLiteral("You may no longer change this canvas");
    return {};
}

// Everything pending goes together with the model: with `_dirty` left set, tearDown() could write
// the emptied board.
void WorkCanvasState::bodyRemoved(const WorkDoc& doc)
{
    _doc = doc;
    _storedBody.clear();
    _model = CanvasModel();
    _readOnly = false;
    _dirty = false;
    _heldPush.reset();
    _saveTimer.stop();
    _files.clear();
    selected.reset();
    marked.clear();
    ++_revision;
    rerender();
}

// Replaces the board outright, so it is only for moments without local changes or a press. `model`
// must be the decoded body of `doc`.
void WorkCanvasState::takeOver(const WorkDoc& doc, CanvasModel model)
{
    _heldPush.reset();  // older than what is taken over
    _doc = doc;
    _storedBody = doc.body();
    _model = std::move(model);
    // Works both ways: a later body that reads whole makes the board editable again.
    _readOnly = !_model.complete;
    _dirty = false;
    fillFiles(doc);
    for (const CanvasItem& item : _model.items)
        if (!item.mediaId.empty())
            _usedMedia.insert(item.mediaId);
    if (selected && !_model.byId(*selected))
        selected.reset();
    std::erase_if(marked, [&](const std::string& id) { return !_model.byId(id); });
    ++_revision;
    // The new board may have brought a rule that needs the roles.
    if (_model.foreignBy != "all")
        runLogged(loadRoles(), QStringLiteral("canvas roles"));
    rerender();
}

void WorkCanvasState::mergeHeld(std::optional<std::string> since)
{
    if (!_heldPush)
        return;
    // Taken out before anything else, so the push is used up on every path below, and takeOver()
    // can reset `_heldPush` without destroying the document it is given.
    WorkDoc doc = std::move(*_heldPush);
    _heldPush.reset();
    // After a write, whatever stays unmerged, the board is as dirty as it
    // differs from what that write stored.
    const auto settle = [&] {
        if (since)
            _dirty = _model.encode() != _storedBody;
    };
    // The echo of what is stored now brings nothing new.
    if (doc.body() == _storedBody)
        return settle();
    CanvasModel theirs = CanvasModel::decode(doc.body());
    if (!_dirty && !since) {
        takeOver(doc, std::move(theirs));
        return;
    }
    if (!theirs.complete) {
        // Nothing of theirs can be laid under the local changes without losing
        // what this client cannot read; the local board stays as it is.
        dlog(QStringLiteral("canvas %1: a pushed body was not readable whole, not merged").arg(doc.id()));
        return settle();
    }
    // The push was made over `since` when a write of ours went over it;
    // otherwise over what the server last stored for us.
    const std::string baseBody = since ? *since : _storedBody;
    const CanvasModel base = CanvasModel::decode(baseBody);
    CanvasModel merged = canvasMerged(base, _model, theirs);
    // fillFiles() clears the list, so ours is set aside and the entries theirs lacks are put back,
    // such as a picture uploaded here but not yet saved.
    std::vector<std::pair<std::string, Attachment>> mine = std::move(_files);
    fillFiles(doc);
    for (auto& [key, attachment] : mine)
        if (!fileOf(key))
            _files.emplace_back(key, std::move(attachment));
    for (const CanvasItem& item : theirs.items)
        if (!item.mediaId.empty())
            _usedMedia.insert(item.mediaId);
    if (!since) {
        // Theirs is the newest the server holds; after a write of ours, that
        // write is (its reply already made `_doc` and `_storedBody`).
        _doc = std::move(doc);
        _storedBody = _doc.body();
    }
    _model = std::move(merged);
    // False when the merge adds nothing to what is stored, for instance when both sides made the
    // same change.
    _dirty = _model.encode() != _storedBody;
    if (selected && !_model.byId(*selected))
        selected.reset();
    std::erase_if(marked, [&](const std::string& id) { return !_model.byId(id); });
    ++_revision;
}

void WorkCanvasState::setRoles(RolesResponse roles)
{
    _roles.set(std::move(roles));
    rerender();
}

QCoro::Task<void> WorkCanvasState::catchUp()
{
    const auto self = shared_from_this();
    if (!_shown)
        co_return;
    auto asking = api::storedWorkDoc(_api, _inputs.chatId, _doc.id());
    const std::optional<WorkDoc> stored = co_await asking;
    if (!stored)
        co_return;
    // Held while there are changes here: laid under them before the next
    // write, as a push would be.
    WorkDocUpdated update;
    *update.mutable_doc() = *stored;
    // Goes the way of a push, so the same checks apply and unsaved changes are not overwritten.
    remote(update);
}

QCoro::Task<void> WorkCanvasState::loadRoles()
{
    const auto self = shared_from_this();
    auto asking = _roles.ask(_api, _inputs.chatId);
    std::optional<RolesResponse> roles = co_await asking;
    // The screen may have gone while the answer was on its way.
    if (roles && _shown)
        setRoles(std::move(*roles));
}

// The id in the key gives each user on this machine their own styles: user 42 has
// "canvas.defaults.42".
QString WorkCanvasState::defaultsKey() const { return QStringLiteral("canvas.defaults.") + _inputs.myId; }

void WorkCanvasState::loadDefaults()
{
    const auto stored = prefs().getString(defaultsKey());
    if (!stored)
        return;
    const CanvasModel model = CanvasModel::decode(stored->toStdString());
    // The styles are stored as a canvas body with one sample item per kind. try_emplace keeps the
    // first of a kind and anything already set.
    for (const CanvasItem& item : model.items)
        _defaults.try_emplace(item.kind, item);
}

void WorkCanvasState::storeDefault(const CanvasItem& item)
{
    _defaults.insert_or_assign(item.kind, item);
    CanvasModel model;
    for (const auto& [kind, style] : _defaults)
        model.items.push_back(style);
    prefs().setString(defaultsKey(), QString::fromStdString(model.encode()));
}

}  // namespace kestu
