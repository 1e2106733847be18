// The editor state behind one open presentation: the deck decoded from the
// document, its media by id, who may present, the selection and the text
// being edited in place, and the save loop that writes the whole body back
// 700 ms after the last change, one write at a time.
//
// The state lives in a shared_ptr: the last save started as the screen goes
// keeps it alive until the reply, so its failure is still shown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include "app/canvas/presentation_data.h"
#include "app/core/async.h"
#include "app/core/broadcast.h"
#include "app/core/clock.h"
#include "app/screens/work/work_doc_saves.h"
#include "kestu.pb.h"

class QObject;

namespace kestu {

class ApiService;

struct WorkPresentationInputs {
    std::uint64_t chatId = 0;
    WorkDoc doc;
    bool mayEdit = false;  // the user may change this document
    bool manage = false;  // an author or redactor of the space, or a holder of "edit_all"
    std::uint64_t myId = 0;  // the signed-in user, 0 when signed out
    // Unix milliseconds for the schedule; none: the system's clock.
    std::function<std::int64_t()> wallMs = {};
    std::vector<User> members = {};  // the space's members
};

class WorkPresentationState : public std::enable_shared_from_this<WorkPresentationState> {
public:
    static std::shared_ptr<WorkPresentationState> create(ApiService& api, WorkPresentationInputs inputs);
    ~WorkPresentationState();

    // Follows the document's pushes and loads the roles a "roles:" rule
    // needs. `rerender` runs after every change the screen shows.
    void start(std::function<void()> rerender);
    // The screen goes: pushes are no longer followed and a change still
    // waiting for its save is written at once; its failure is still shown.
    void tearDown();

    const WorkDoc& doc() const { return _doc; }
    PresentationData& deck() { return _deck; }
    const PresentationData& deck() const { return _deck; }
    const Attachment* file(const std::string& mediaId) const;
    const std::vector<std::pair<std::string, Attachment>>& files() const { return _files; }
    void addFile(const Attachment& attachment);

    // The body could not be read whole: the deck is shown, never saved over.
    bool readOnly() const { return !_deck.complete; }
    bool open() const { return !_doc.body().empty(); }
    // The user changes the deck here.
    bool editable() const { return _inputs.mayEdit && open() && !readOnly(); }
    bool dirty() const { return _dirty; }
    bool failed() const { return _failed; }
    bool writing() const { return _saves.busy(); }

    bool _author() const;
    bool _canManage() const;
    // An author or redactor of the space, or a holder of "edit_all".
    bool manager() const { return _inputs.manage; }
    std::uint64_t myId() const { return _inputs.myId; }
    ApiService& api() const { return _api; }
    // Drops a save waiting for its timer; a write in flight goes on.
    void cancelSave() { _saveTimer.stop(); _dirty = false; }
    // Completes once no write is in flight.
    QCoro::Task<void> settle();
    const std::vector<User>& members() const { return _inputs.members; }
    // Loads the space's roles once; a failure leaves none.
    QCoro::Task<void> _loadRoles() { return loadRoles(); }
    // The show settings as the settings dialog gave them: the deck's
    // top-level keys replaced, the offer back after a new start, then saved.
    void applySettings(const nlohmann::ordered_json& keys);
    const std::optional<RolesResponse>& roles() const { return _roles.value(); }
    void setRoles(RolesResponse roles);

    void _changed(bool rebuild = true);
    QCoro::Task<bool> _save();

    // The slide shown, an index into the deck's slides.
    int current = 0;

    const std::optional<std::string>& selectedId() const { return _selectedId; }
    const std::optional<std::string>& editingId() const { return _editingId; }
    void _select(const CanvasItem* node);
    void _beginText(const CanvasItem& node);

    // A newer version from outside. While the deck is dirty it is not taken
    // and the next save overwrites it; that save then says whose version it
    // replaced.
    // A version without a body (the deck is no longer open to the user)
    // goes to `lose`.
    void take(const WorkDoc& doc);
    // The deck is no longer open to the user: its body came empty, it was
    // deleted or they were taken out of the space. Unsaved edits are given
    // up, nothing more is written and no show is followed; `doc` is the
    // version without a body that is shown.
    void lose(const WorkDoc& doc);
    bool overwrites() const { return _overwritten.has_value(); }
    void _read(const WorkDoc& doc);

    // The ids of the attachments some node still shows.
    std::vector<std::uint64_t> wantedAttachments() const;

    // --- the live show ---
    // Seconds from S - 900 (inclusive) to S + 10,800 (exclusive) around a
    // scheduled start S.
    static constexpr std::int64_t kJoinBeforeSeconds = 900;
    static constexpr std::int64_t kJoinAfterSeconds = 10'800;
    // The running show of this document, as the reports last told it.
    const std::optional<CanvasPresentation>& live() const { return _live; }
    // The show of the present schedule was stopped: no join offer until the
    // start time changes.
    bool ended() const { return _ended; }
    bool joinWindow() const;
    bool joinOffer() const;
    // A user who may manage is offered Start from the scheduled start on.
    bool startDue() const;
    // One report of the server about a show: pushes, the state asked for and
    // the replies to the stage's requests.
    void _liveUpdate(const CanvasPresentation& report);
    // Asks for the present show, only while active, connected and open.
    QCoro::Task<void> _loadLive();
    // Back from a lost connection: the pushes made meanwhile never came, so
    // the stored deck is asked for and taken as one.
    QCoro::Task<void> _catchUp();
    // Rebuilds when the join window opens or closes, at the start, and when
    // the live show lapses.
    void _scheduleRefresh();
    bool refreshArmed() const { return _refresh.isActive(); }
    // The tab holding the editor was shown or hidden.
    void setActive(bool active);
    bool active() const { return _active; }
    // Unix milliseconds; tests put their own clock in its place.
    std::function<std::int64_t()> wallMs;

private:
    WorkPresentationState(ApiService& api, WorkPresentationInputs inputs);

    void fillFiles(const WorkDoc& doc);
    void saveLater();
    QCoro::Task<bool> _write(std::string body);
    // After a write: the held version merged over `base`, the body the
    // server held as the write left (the push of an older version, or the
    // echo of what is stored, is dropped).
    void mergeHeld(const WorkDoc& base);
    QCoro::Task<void> loadRoles();
    void rerender();

    ApiService& _api;
    WorkPresentationInputs _inputs;
    WorkDoc _doc;
    PresentationData _deck;
    std::vector<std::pair<std::string, Attachment>> _files;
    DocRoles _roles;
    bool _dirty = false;
    bool _failed = false;
    DocSaveTurns _saves;
    Timer _saveTimer;
    std::optional<std::string> _selectedId;
    std::optional<std::string> _editingId;
    // Who stored a version this client has not taken while it was dirty.
    std::optional<User> _overwritten;
    // A version stored elsewhere that came in while a write of ours was on
    // its way: laid under what that write stored once its reply is here.
    std::optional<WorkDoc> _heldPush;
    std::string _writing;  // the body of the write in flight
    bool _shown = false;
    std::function<void()> _rerender;
    Subscription _docUpdates;
    Subscription _leaving;  // the user taken out of the space

    std::int64_t wallNow() const;
    std::optional<CanvasPresentation> _live;
    bool _ended = false;
    bool _active = true;
    Timer _refresh;
    Subscription _liveUpdates;
    std::unique_ptr<QObject> _connection;  // context of the socket-state link
};

// Their deck with what changed here since the common base laid over it: the
// settings and slide titles and backgrounds changed here win, nodes (known
// by their ids across the deck) added, changed or removed here win, and
// everything else is theirs; nodes added there go to the slide of the same
// place, or to slides of theirs that this deck has not.
PresentationData presentationMerged(const PresentationData& base, const PresentationData& mine,
                                    const PresentationData& theirs);

// The Russian text in Russian, the English one in every other language.
QString deckText(const char* ru, const char* en);

// The toast of a failed save, by the server's reason (empty for any failure
// without one).
QString presentationSaveFailureText(const QString& reason);
// The toast after a save that replaced another member's version.
QString presentationOverwrittenText(const QString& who);
// The notice of a deck that could not be read whole.
QString presentationPartialText();

// The inflated manifest of a presentation file, collected chunk by chunk
// within 4 MiB.
class PresentationFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ManifestBytes {
public:
    static constexpr qsizetype kLimit = 4 * 1024 * 1024;
    // Throws PresentationFormatError past the limit, keeping what it had.
    void add(QByteArrayView chunk);
    const QByteArray& bytes() const { return _bytes; }

private:
    QByteArray _bytes;
};

}  // namespace kestu
