/*
 * Keeps one open presentation in step with the server, between local edits and changes stored by
 * others. Edits mark the deck dirty and start a delayed save, which encodes the deck and sends it
 * with the attachments its slides use. Document pushes go through one gate that reads them in,
 * holds them while a write is on its way, or only notes whose version will be written over. A held
 * push is merged three ways once the write succeeds. Reports of a running show and the deck's
 * schedule decide the join offer, and one timer wakes at the next moment that can change it.
 * Subscriptions begin in start and end in tearDown, apart from the membership one.
 */
#include "app/screens/work/presentation/presentation_state.h"

#include <set>
#include <unordered_map>

#include <QtCore/QDateTime>
#include <QtCore/QObject>

#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/protocol/workspace.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

// Counted from the last edit, since every edit restarts the timer: edits at 0, 300 and 600 ms lead
// to one save at 1300 ms.
constexpr std::int64_t kPresentationSaveDelayMs = 700;

bool presentationRussian() { return appStrings().localeName().startsWith(QLatin1String("ru")); }

// Falls back from name to username to the bare id, so the result is never empty.
QString presentationPersonName(const User& user)
{
    if (!user.name().empty())
        return QString::fromStdString(user.name());
    if (!user.username().empty())
        return QString::fromStdString(user.username());
    return QString::number(user.id());
}

// The document as one who may not open it gets it.
WorkDoc bodiless(WorkDoc doc)
{
    // Ids and title stay, so take can still match a later update of this document and read it in
    // if it carries a body again.
    doc.clear_body();
    doc.clear_attachments();
    return doc;
}

}  // namespace

// Turns a failed write's reason into text for the toast. An empty reason, which _write passes when
// the failure was not an ApiException, gets the general message, and an unknown code is shown as
// it came.
QString presentationSaveFailureText(const QString& reason)
{
    const bool ru = presentationRussian();
    if (reason == QLatin1String(kBoardMetadataLimit.data(), qsizetype(kBoardMetadataLimit.size())))
        return ru ? QStringLiteral("Слишком много объектов на слайдах") : QStringLiteral("There are too many slide objects");
    if (reason == QLatin1String("workspace_board_size_limit"))
        return ru ? QStringLiteral("Достигнут лимит презентации 300 МБ")
                  : QStringLiteral("The 300 MB presentation limit has been reached");
    if (reason.isEmpty())
        return appStrings().workSaveFailed();
    return reason;
}

QString presentationOverwrittenText(const QString& who)
{
    return presentationRussian() ? QStringLiteral("Сохранено поверх изменений: %1").arg(who)
                                 : QStringLiteral("Saved over the changes of %1").arg(who);
}

QString presentationPartialText()
{
    return presentationRussian()
               ? QStringLiteral("Презентация прочитана не полностью и открыта только для просмотра")
               : QStringLiteral("This presentation could not be read completely and opens read-only");
}

// Both texts must be UTF-8. Every locale that does not begin with "ru" gets the English one.
QString deckText(const char* ru, const char* en)
{
    return appStrings().localeName().startsWith(QLatin1String("ru")) ? QString::fromUtf8(ru) : QString::fromUtf8(en);
}

// Checks the size before appending, so the buffer never grows past kLimit. Exactly kLimit bytes
// still fit, and a refused chunk leaves the earlier bytes as they were.
void ManifestBytes::add(QByteArrayView chunk)
{
    if (_bytes.size() + chunk.size() > kLimit)
        throw PresentationFormatError("Presentation metadata is too large");
    _bytes.append(chunk);
}

namespace {

struct NodePlace {
    std::size_t slide = 0;
    const CanvasItem* node = nullptr;
};

// Indexes the nodes of all slides by id. The values point into `deck`, which must outlive the map
// and keep its slides unchanged. If an id occurs twice, the first node in slide order is kept.
std::unordered_map<std::string, NodePlace> nodesById(const PresentationData& deck)
{
    std::unordered_map<std::string, NodePlace> found;
    for (std::size_t i = 0; i < deck.slides.size(); ++i)
        for (const CanvasItem& node : deck.slides[i].nodes)
            found.try_emplace(node.id, NodePlace{i, &node});
    return found;
}

// Encodes the slides without the deck's own settings, so two decks that differ only in settings
// compare equal here.
std::string slidesText(const PresentationData& deck)
{
    PresentationData only;
    only.slides = deck.slides;
    return only.encode();
}

}  // namespace

// Three-way merge: `base` is the version both sides started from, and whatever differs from it
// counts as that side's change. Where both changed the same setting, title, background or node,
// `mine` wins.
PresentationData presentationMerged(const PresentationData& base, const PresentationData& mine,
                                    const PresentationData& theirs)
{
    PresentationData merged;
    // A merge with a partly read deck is itself partial.
    merged.complete = mine.complete && theirs.complete;
    // Settings, key by key: a key changed (or dropped) here is ours.
    const auto valueOf = [](const nlohmann::ordered_json& keys, const std::string& key) {
        // A missing key reads as null, so a key dropped on one side can be compared like a changed
        // one.
        const auto at = keys.find(key);
        return at == keys.end() ? nlohmann::ordered_json() : *at;
    };
    const auto keep = [&](const std::string& key) {
        const nlohmann::ordered_json here = valueOf(mine.extra, key);
        // The second test tells a key stored as null from a missing key, which valueOf returns
        // alike.
        const bool changedHere = here != valueOf(base.extra, key) || mine.extra.contains(key) != base.extra.contains(key);
        const nlohmann::ordered_json& from = changedHere ? mine.extra : theirs.extra;
        // If the chosen side lacks the key, it stays out of the result, so a removal on that side
        // carries through.
        if (from.contains(key))
            merged.extra[key] = from.at(key);
    };
    for (const auto& [key, value] : mine.extra.items())
        keep(key);
    for (const auto& [key, value] : theirs.extra.items())
        if (!mine.extra.contains(key))
            keep(key);
    for (const auto& [key, value] : base.extra.items())
        if (!mine.extra.contains(key) && !theirs.extra.contains(key))
            keep(key);

    // Only one side touched the slides: that side's stand.
    const std::string baseSlides = slidesText(base);
    // Besides saving work, this keeps slides they added, removed or reordered exactly as they are;
    // the node merge further down follows the slide order of `mine`.
    if (slidesText(mine) == baseSlides) {
        merged.slides = theirs.slides;
        return merged;
    }
    if (slidesText(theirs) == baseSlides) {
        merged.slides = mine.slides;
        return merged;
    }

    const auto baseNodes = nodesById(base);
    const auto mineNodes = nodesById(mine);
    const auto theirNodes = nodesById(theirs);
    // A node counts as changed when it is new or its JSON differs from the base. A node only
    // missing from `mine` is never asked about here.
    const auto changedHere = [&](const CanvasItem& node) {
        const auto was = baseNodes.find(node.id);
        return was == baseNodes.end() || was->second.node->toJson() != node.toJson();
    };
    // Slides keep this deck's order; a slide is the same slide on every side
    // only while no side added, removed or moved slides.
    const bool samePlaces = mine.slides.size() == base.slides.size() && theirs.slides.size() == base.slides.size();
    merged.slides.reserve(mine.slides.size());
    for (std::size_t i = 0; i < mine.slides.size(); ++i) {
        const PresentationSlide& here = mine.slides[i];
        PresentationSlide slide;
        slide.title = here.title;
        slide.background = here.background;
        if (samePlaces) {
            // With base title "A", an untouched "A" here and "B" there gives "B"; with "C" here
            // the result is "C" whatever they chose.
            if (here.title == base.slides[i].title)
                slide.title = theirs.slides[i].title;
            if (here.background == base.slides[i].background)
                slide.background = theirs.slides[i].background;
        }
        for (const CanvasItem& node : here.nodes) {
            const auto there = theirNodes.find(node.id);
            // Asked before looking at their side, so a node edited here survives even if they
            // removed it.
            if (changedHere(node)) {
                slide.nodes.push_back(node);  // added or changed here
                continue;
            }
            if (there == theirNodes.end())
                continue;  // removed there
            // Their content on our slide: if they moved the node to another slide, it still stays
            // where this deck has it.
            slide.nodes.push_back(*there->second.node);
        }
        merged.slides.push_back(std::move(slide));
    }
    // Nodes added there: on the slide of the same place, or on a slide of
    // theirs added after this deck's last one.
    std::unordered_map<std::size_t, std::size_t> addedSlides;
    for (std::size_t j = 0; j < theirs.slides.size(); ++j)
        for (const CanvasItem& node : theirs.slides[j].nodes) {
            // A node of the base that is missing from the merge was removed on one side, and that
            // removal stands even if the other changed it. A node in `mine` already has its place.
            if (baseNodes.contains(node.id) || mineNodes.contains(node.id))
                continue;
            if (j < merged.slides.size()) {
                merged.slides[j].nodes.push_back(node);
                continue;
            }
            // Maps their slide number to its place in the merge. With 3 merged slides and new
            // nodes only on their slide 4, counted from 0, that slide is appended as index 3, and
            // its later nodes find index 3 through the map. Their added slides without new nodes
            // are not carried over.
            auto [at, fresh] = addedSlides.try_emplace(j, merged.slides.size());
            if (fresh) {
                // At the limit no slide is appended. The map entry then holds an index equal to
                // the slide count, so the range check below also leaves out the remaining nodes of
                // that slide.
                if (merged.slides.size() >= kMaxSlides)
                    continue;
                PresentationSlide slide;
                slide.title = theirs.slides[j].title;
                slide.background = theirs.slides[j].background;
                merged.slides.push_back(std::move(slide));
            }
            if (at->second < merged.slides.size())
                merged.slides[at->second].nodes.push_back(node);
        }
    return merged;
}

// The state must be owned by a shared_ptr, because its listeners and coroutines call
// weak_from_this and shared_from_this. Those do not work inside the constructor, so subscribing
// waits for start.
std::shared_ptr<WorkPresentationState> WorkPresentationState::create(ApiService& api, WorkPresentationInputs inputs)
{
    // Copied out first, as `inputs` is moved from on the next line.
    std::function<std::int64_t()> wall = inputs.wallMs;
    auto state = std::shared_ptr<WorkPresentationState>(new WorkPresentationState(api, std::move(inputs)));
    state->wallMs = std::move(wall);
    return state;
}

WorkPresentationState::WorkPresentationState(ApiService& api, WorkPresentationInputs inputs)
    : _api(api)
    , _inputs(std::move(inputs))
    , _doc(_inputs.doc)
{
    _deck = PresentationData::decode(_doc.body());
    fillFiles(_doc);
}

WorkPresentationState::~WorkPresentationState() = default;

// The callbacks hold weak pointers, so a subscription neither keeps the state alive nor runs on a
// destroyed one.
void WorkPresentationState::start(std::function<void()> rerender)
{
    _shown = true;
    _rerender = std::move(rerender);
    std::weak_ptr<WorkPresentationState> weak = weak_from_this();
    _docUpdates = _api.workDocUpdates.listen([weak](const WorkDocUpdated& update) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!update.deleted())
            return self->take(update.doc());
        // A deletion is handled like lost access: the deck is emptied and unsaved edits are given
        // up.
        if (update.doc().id() == self->_doc.id())
            self->lose(bodiless(self->_doc));
    });
    _leaving = _api.memberChanges.listen([weak](const MemberChanged& change) {
        auto self = weak.lock();
        // An empty role in a membership change means the user has left. Both chat ids are
        // compared, since the one the screen was opened with may differ from the document's own.
        if (self && change.role().empty() && self->_inputs.myId != 0 && change.user_id() == self->_inputs.myId &&
            (change.chat_id() == self->_inputs.chatId || change.chat_id() == self->_doc.chat_id()))
            self->lose(bodiless(self->_doc));
    });
    if (_deck.presentBy().starts_with("roles:"))
        runLogged(loadRoles(), QStringLiteral("presentation roles"));
    _liveUpdates = _api.canvasPresentations.listen([weak](const CanvasPresentation& report) {
        if (auto self = weak.lock())
            self->_liveUpdate(report);
    });
    // Serves as the context of the connection below: resetting it in tearDown disconnects the
    // slot.
    _connection = std::make_unique<QObject>();
    QObject::connect(&_api, &ApiService::socketStateChanged, _connection.get(), [weak](SocketState state) {
        auto self = weak.lock();
        if (!self)
            return;
        runLogged(self->_loadLive(), QStringLiteral("presentation live state"));
        // Pushes sent while the socket was down did not arrive, so the stored document is fetched
        // after each connect.
        if (state == SocketState::connected)
            runLogged(self->_catchUp(), QStringLiteral("presentation catch-up"));
    });
    runLogged(_loadLive(), QStringLiteral("presentation live state"));
    _scheduleRefresh();
}

std::int64_t WorkPresentationState::wallNow() const
{
    return wallMs ? wallMs() : QDateTime::currentMSecsSinceEpoch();
}

// True from kJoinBeforeSeconds before the start up to, but not including, kJoinAfterSeconds after
// it. A start below 1 means no schedule, and a show already reported as ended closes the window
// early.
bool WorkPresentationState::joinWindow() const
{
    const std::int64_t starts = _deck.starts();
    const std::int64_t now = wallNow() / 1000;
    return open() && !_ended && starts >= 1 && starts - kJoinBeforeSeconds <= now && now < starts + kJoinAfterSeconds;
}

bool WorkPresentationState::joinOffer() const
{
    return open() && (_live || joinWindow());
}

// A deck without a schedule has start 0 and is therefore always due.
bool WorkPresentationState::startDue() const
{
    return wallNow() / 1000 >= _deck.starts();
}

void WorkPresentationState::_liveUpdate(const CanvasPresentation& report)
{
    if (!_shown || !open() || report.doc_id() != _doc.id() || report.chat_id() != _doc.chat_id())
        return;
    // A run id without a presenter reports a finished show; with both at zero no show was
    // reported, and the join window stays open.
    _ended = report.presenter_id() == 0 && report.run_id() != 0;
    // expires_at is in Unix seconds and wallNow in milliseconds. With an expiry of 100, a report
    // at 99,999 ms is still live and one at 100,000 ms is not.
    if (report.presenter_id() != 0 && wallNow() / 1000 < report.expires_at())
        _live = report;
    else
        _live.reset();
    _scheduleRefresh();
    rerender();
}

QCoro::Task<void> WorkPresentationState::_catchUp()
{
    const auto self = shared_from_this();
    if (!_shown)
        co_return;
    auto asking = api::storedWorkDoc(_api, _doc.chat_id(), _doc.id());
    const std::optional<WorkDoc> stored = co_await asking;
    // As a push would be: taken when clean, held or noted otherwise.
    if (stored && _shown)
        take(*stored);
}

// Asks the server for the running show. Only a weak pointer is held across the request, so a slow
// reply does not prolong the state's life, and a failure is logged without touching what is known.
QCoro::Task<void> WorkPresentationState::_loadLive()
{
    if (!_shown || !_active || _api.socketState() != SocketState::connected || !open())
        co_return;
    if (!_roles.value())
        runLogged(loadRoles(), QStringLiteral("presentation roles"));
    std::weak_ptr<WorkPresentationState> weak = weak_from_this();
    try {
        auto asking = api::canvasPresentation(_api, _doc.chat_id(), _doc.id());
        const CanvasPresentation report = co_await std::move(asking);
        if (auto self = weak.lock())
            self->_liveUpdate(report);
    } catch (const std::exception& error) {
        dlog(QStringLiteral("presentation: live state: ") + QString::fromUtf8(error.what()));
    }
}

// Arms one timer for the nearest future moment at which the join offer or the start can change:
// window opening, start, window end or expiry of the running show. It must be called again
// whenever the schedule, `_live` or `_active` changes.
void WorkPresentationState::_scheduleRefresh()
{
    _refresh.stop();
    if (!_shown || !_active)
        return;
    const std::int64_t now = wallNow();
    std::vector<std::int64_t> candidates;
    if (const std::int64_t starts = _deck.starts(); starts > 0)
        candidates = {starts * 1000 - kJoinBeforeSeconds * 1000, starts * 1000, starts * 1000 + kJoinAfterSeconds * 1000};
    if (_live)
        candidates.push_back(_live->expires_at() * 1000);
    std::optional<std::int64_t> earliest;
    // Strictly later than now: a boundary just reached is not picked again, so the timer moves on
    // to the next instead of firing repeatedly with no delay.
    for (std::int64_t at : candidates)
        if (at > now && (!earliest || at < *earliest))
            earliest = at;
    if (!earliest)
        return;
    std::weak_ptr<WorkPresentationState> weak = weak_from_this();
    _refresh.start(*earliest - now, [weak] {
        auto self = weak.lock();
        if (!self || !self->_shown)
            return;
        if (self->_live && self->wallNow() >= self->_live->expires_at() * 1000)
            self->_live.reset();
        self->rerender();
        self->_scheduleRefresh();
    });
}

void WorkPresentationState::applySettings(const nlohmann::ordered_json& keys)
{
    if (!keys.is_object())
        return;
    const std::int64_t before = _deck.starts();
    // Replaces all settings: a key missing from `keys` is dropped from the deck.
    _deck.extra = keys;
    if (_deck.starts() != before)
        _ended = false;
    _scheduleRefresh();
    _changed();
}

// Waits until no write is in flight, looping because another may have begun meanwhile. How a write
// ends does not matter here, so its exceptions are swallowed.
QCoro::Task<void> WorkPresentationState::settle()
{
    std::weak_ptr<WorkPresentationState> weak = weak_from_this();
    while (true) {
        auto self = weak.lock();
        if (!self || !self->_saves.busy())
            co_return;
        Future<bool> writing = *self->_saves.inFlight();
        // Released before the wait, so that settling does not keep the state alive; the copied
        // future is enough to wait on.
        self.reset();
        try {
            co_await writing;
        } catch (...) {
        }
    }
}

void WorkPresentationState::setActive(bool active)
{
    if (active == _active)
        return;
    // Set before the calls below, which both return early while inactive.
    _active = active;
    if (active)
        runLogged(_loadLive(), QStringLiteral("presentation live state"));
    _scheduleRefresh();
}

void WorkPresentationState::tearDown()
{
    _shown = false;
    _rerender = nullptr;
    _docUpdates.cancel();
    // `_leaving` stays: the screen may go because the user was taken out of
    // the space before this state hears of it; the refusal of the last save
    // is then not shown as a failure.
    _liveUpdates.cancel();
    _connection.reset();
    _refresh.stop();
    // Read before the timer is stopped, which would lose the answer. `_dirty` also covers edits
    // left by a failed save, for which no timer runs.
    const bool pending = _saveTimer.isActive();
    _saveTimer.stop();
    if (!pending && !_dirty)
        return;
    saveUnawaited(shared_from_this(), &WorkPresentationState::_save, QStringLiteral("presentation last save"));
}

void WorkPresentationState::rerender()
{
    if (_shown && _rerender)
        _rerender();
}

// The pointer leads into `_files` and must not be kept across fillFiles, which clears the list.
const Attachment* WorkPresentationState::file(const std::string& mediaId) const
{
    for (const auto& [id, attachment] : _files)
        if (id == mediaId)
            return &attachment;
    return nullptr;
}

void WorkPresentationState::fillFiles(const WorkDoc& doc)
{
    _files.clear();
    for (const Attachment& attachment : doc.attachments())
        addFile(attachment);
}

void WorkPresentationState::addFile(const Attachment& attachment)
{
    const std::string key = std::to_string(attachment.id());
    for (auto& [id, file] : _files)
        if (id == key) {
            file = attachment;  // a later duplicate replaces an earlier one
            return;
        }
    _files.emplace_back(key, attachment);
}

bool WorkPresentationState::_author() const
{
    // Without the zero check, an unknown user would match a document with no recorded author.
    return _inputs.myId != 0 && _doc.created_by_id() == _inputs.myId;
}

bool WorkPresentationState::_canManage() const
{
    if (_author() || _inputs.manage)
        return true;
    if (_inputs.myId != 0 && _deck.presenters().contains(_inputs.myId))
        return true;
    const std::string rule = _deck.presentBy();
    if (rule == "all")
        return true;
    // Until the roles have loaded, a role rule admits nobody; setRoles rerenders once they arrive.
    return _roles.value() && roleListAdmits(rule, _inputs.myId, _roles.value()->grants());
}

void WorkPresentationState::setRoles(RolesResponse roles)
{
    _roles.set(std::move(roles));
    rerender();
}

QCoro::Task<void> WorkPresentationState::loadRoles()
{
    const auto self = shared_from_this();
    auto asking = _roles.ask(_api, _inputs.chatId);
    std::optional<RolesResponse> roles = co_await asking;
    if (roles && _shown)
        setRoles(std::move(*roles));
}

void WorkPresentationState::_changed(bool rebuild)
{
    if (!editable())
        return;
    _dirty = true;
    const bool wasFailed = _failed;
    _failed = false;
    // An edit after a failed save rerenders even without `rebuild`, because the failed flag has
    // just been cleared.
    if (rebuild || wasFailed)
        rerender();
    _saveTimer.stop();
    _saveTimer.start(kPresentationSaveDelayMs, [this] { saveLater(); });
}

void WorkPresentationState::saveLater()
{
    saveUnawaited(shared_from_this(), &WorkPresentationState::_save, QStringLiteral("presentation save"));
}

QCoro::Task<bool> WorkPresentationState::_save()
{
    // Keeps the state alive until the save ends, as the lambdas below use `this`. The deck is
    // encoded when the write begins, so edits made up to then are included.
    const auto self = shared_from_this();
    auto saving = _saves.save({[this] { return _dirty; }, [this] { return editable(); },
                               [this] { return _write(_deck.encode()); }});
    co_return co_await saving;
}

// Lists the files some slide still uses. A file whose last node was deleted stays in `_files` and
// is only left out of the request.
std::vector<std::uint64_t> WorkPresentationState::wantedAttachments() const
{
    std::set<std::string> used;
    for (const PresentationSlide& slide : _deck.slides)
        for (const CanvasItem& node : slide.nodes)
            if (!node.mediaId.empty())
                used.insert(node.mediaId);
    std::vector<std::uint64_t> ids;
    for (const auto& [key, attachment] : _files)
        if (used.contains(key))
            ids.push_back(attachment.id());
    return ids;
}

QCoro::Task<bool> WorkPresentationState::_write(std::string body)
{
    const auto self = shared_from_this();
    WorkDocUpsertRequest request;
    request.set_id(_doc.id());
    request.set_chat_id(_doc.chat_id() != 0 ? _doc.chat_id() : _inputs.chatId);
    request.set_title(_doc.title());
    request.set_kind("presentation");
    request.set_body(body);
    for (const std::uint64_t id : wantedAttachments())
        request.add_attachment_ids(id);
    // What the server held as this write left.
    const WorkDoc base = _doc;
    _writing = body;
    QString reason;
    try {
        auto call = api::upsertWorkDoc(_api, std::move(request));
        WorkDoc stored = co_await call;
        if (!open())
            co_return false;  // the deck was closed to the user meanwhile: its edits were given up
        // A reply may come without the body. The one just sent is filled in, because an empty body
        // would otherwise stand for a document the user may not open.
        if (stored.body().empty())
            stored.set_body(body);
        _doc = std::move(stored);
        // Changes made during the write keep the deck dirty.
        _dirty = _deck.encode() != body;
        _failed = false;
        // Needs the new `_doc` and the base from before the write, and may set both `_dirty` and
        // `_overwritten`, so it runs before the toast below.
        mergeHeld(base);
        if (_overwritten) {
            showAppToast(presentationOverwrittenText(presentationPersonName(*_overwritten)));
            _overwritten.reset();
        }
        rerender();
        co_return true;
    } catch (const ApiException& error) {
        reason = error.message();
    } catch (...) {
    }
    if (!open())
        co_return false;  // refused because the deck is no longer the user's to write
    // `_dirty` stays set, so the edits still count as unsaved, and a held push stays until a later
    // write succeeds or a document is read.
    _failed = true;
    dlog(QStringLiteral("presentation %1: save failed: %2")
             .arg(_doc.id())
             .arg(reason.isEmpty() ? QStringLiteral("?") : reason));
    // Shown even when the editor has gone: a closing save that failed must not pass unnoticed.
    showAppToast(presentationSaveFailureText(reason));
    rerender();
    co_return false;
}

void WorkPresentationState::_select(const CanvasItem* node)
{
    _selectedId = node ? std::optional<std::string>(node->id) : std::nullopt;
    _editingId.reset();
    rerender();
}

void WorkPresentationState::_beginText(const CanvasItem& node)
{
    _selectedId = node.id;
    _editingId = node.id;
    rerender();
}

// Decides what to do with a version from the server. An empty body means the user may no longer
// open the document.
void WorkPresentationState::take(const WorkDoc& doc)
{
    if (doc.id() != _doc.id() || doc.kind() != "presentation")
        return;
    if (doc.body().empty())
        return lose(doc);
    if (doc.SerializeAsString() == _doc.SerializeAsString())
        return;
    if (_saves.busy()) {
        // Stored while our write is on its way: merged once its reply says
        // what it stored. The echo of that write holds nothing of theirs.
        if (doc.body() != _writing)
            _heldPush = doc;
        return;
    }
    // Unsaved edits stay and the next write goes over this version. If its slides or settings
    // differ and somebody else stored it, that person is named after the write.
    if (_dirty) {
        if (doc.body() != _deck.encode() && doc.updated_by().id() != _inputs.myId)
            _overwritten = doc.updated_by();
        return;
    }
    // Reading it in anew would needlessly end a text edit in progress.
    if (doc.body() == _deck.encode()) {
        // Our own save coming back: nothing on the slides changes.
        _doc = doc;
        fillFiles(doc);
        return;
    }
    _read(doc);
}

void WorkPresentationState::mergeHeld(const WorkDoc& base)
{
    if (!_heldPush)
        return;
    WorkDoc theirs = std::move(*_heldPush);
    _heldPush.reset();
    // The echo of what is stored, or a version no newer than the one this
    // write went out over, brings nothing new.
    if (theirs.body() == _doc.body() || theirs.body() == base.body())
        return;
    // Ages are compared only when both stamps are set; a push without one is merged.
    if (theirs.updated_at() != 0 && base.updated_at() != 0 && theirs.updated_at() < base.updated_at())
        return;
    const PresentationData pushed = PresentationData::decode(theirs.body());
    if (!pushed.complete) {
        // What this client cannot read whole is not laid under its deck;
        // the write went over it.
        if (theirs.updated_by().id() != _inputs.myId)
            _overwritten = theirs.updated_by();
        return;
    }
    // Stored before our write reached the server, which then stored ours
    // over it: their changes since that base are laid under ours, and what
    // that adds is written next.
    const std::string was = _deck.encode();
    _deck = presentationMerged(PresentationData::decode(base.body()), _deck, pushed);
    // Their nodes may use files this deck has not seen. Without these entries wantedAttachments
    // would leave the files out of the next write.
    for (const Attachment& attachment : theirs.attachments())
        if (!file(std::to_string(attachment.id())))
            addFile(attachment);
    // Slides taken from their side may be fewer: with slide 4 current and 3 slides left, slide 2
    // becomes current.
    if (current >= int(_deck.slides.size()))
        current = _deck.slides.empty() ? 0 : int(_deck.slides.size()) - 1;
    // The node being edited may have been replaced or removed by the merge.
    if (_deck.encode() != was)
        _editingId.reset();
    _dirty = _deck.encode() != _doc.body();
}

void WorkPresentationState::lose(const WorkDoc& doc)
{
    if (!open())
        return;
    // The pending save is dropped before the emptied document is read, so the edits are not sent
    // for a deck the user has lost.
    _saveTimer.stop();
    _dirty = false;
    _failed = false;
    _overwritten.reset();
    _live.reset();
    _selectedId.reset();
    _read(doc);
}

// Replaces document, deck and files with the given version, without regard to unsaved edits;
// callers must have ruled those out or given them up.
void WorkPresentationState::_read(const WorkDoc& doc)
{
    _heldPush.reset();  // older than what is taken
    // Taken before the deck is replaced, to tell afterwards whether the schedule moved.
    const std::int64_t startsBefore = _deck.starts();
    _doc = doc;
    _editingId.reset();
    _deck = PresentationData::decode(doc.body());
    fillFiles(doc);
    if (current >= int(_deck.slides.size()))
        current = 0;
    // A new schedule brings the join offer back.
    if (_deck.starts() != startsBefore)
        _ended = false;
    _scheduleRefresh();
    rerender();
}

}  // namespace kestu
