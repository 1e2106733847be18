// The editor state behind one open canvas: who may change which item, new
// item ids, the save loop, the takeover of other members' pushes and the
// per-user default styles. The board view and the gestures read and change
// `model()` in place and call `changed()` after every completed edit.
//
// The state lives in a shared_ptr: a save started as the screen goes keeps
// it alive until the reply, so its failure is still shown and logged.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QtCore/QString>

#include "app/canvas/canvas_model.h"
#include "app/core/async.h"
#include "app/core/broadcast.h"
#include "app/core/clock.h"
#include "app/screens/work/work_doc_saves.h"
#include "kestu.pb.h"

class QObject;

namespace kestu {

class ApiService;

struct WorkCanvasInputs {
    std::uint64_t chatId = 0;
    WorkDoc doc;
    bool editable = false;
    bool manager = false;
    QString myId;  // the signed-in user's id in decimal, "" when signed out
};

class WorkCanvasState : public std::enable_shared_from_this<WorkCanvasState> {
public:
    static std::shared_ptr<WorkCanvasState> create(ApiService& api, WorkCanvasInputs inputs);
    ~WorkCanvasState();

    // Subscribes to pushes, loads the defaults and, where the rule needs
    // them, the roles. `rerender` runs after every change the screen shows.
    void start(std::function<void()> rerender);
    // The screen goes: timers stop, pushes are no longer followed, and a
    // pending change gets one last save nobody waits for.
    void tearDown();

    CanvasModel& model() { return _model; }
    const CanvasModel& model() const { return _model; }
    const WorkDoc& doc() const { return _doc; }
    // The body could not be read whole: the board only shows it.
    bool readOnly() const { return _readOnly; }
    bool editable() const { return _inputs.editable && !_readOnly; }
    // New inputs: the user may (no longer) change the board. A lost right
    // stops the pending save; the server would refuse it.
    void setMayEdit(bool mayEdit);
    // Why the board only shows, when the screen should say so: it was not
    // read whole, its body went, or the right to change it went while open.
    QString viewOnlyReason() const;
    bool dirty() const { return _dirty; }
    // The signed-in user's id in decimal: the owner of what they place.
    const QString& myId() const { return _inputs.myId; }
    bool saving() const { return _saves.busy(); }
    bool saveFailed() const { return _saveFailed; }
    // Rises with every change of the model, for caches of routes and pictures.
    std::uint64_t revision() const { return _revision; }
    void touch() { ++_revision; }

    bool canChange(const CanvasItem& item) const;
    std::string newId();
    void changed();
    QCoro::Task<bool> save();

    // A press on the board: while it lasts no save starts and pushes wait.
    void pressStarted();
    void pressEnded();
    bool pressActive() const { return _pressActive; }

    // An image placed on the board.
    void addFile(const Attachment& attachment);
    const Attachment* fileOf(const std::string& mediaId) const;

    QString defaultsKey() const;
    void storeDefault(const CanvasItem& item);
    const std::map<std::string, CanvasItem>& defaults() const { return _defaults; }

    void remote(const WorkDocUpdated& update);
    // The document lost its body: the board empties and nothing is pending.
    void bodyRemoved(const WorkDoc& doc);
    // A push of another member waits for the press's end or the next save.
    bool pushHeld() const { return _heldPush.has_value(); }
    void setRoles(RolesResponse roles);
    const std::optional<RolesResponse>& roles() const { return _roles.value(); }
    // Loads the space's roles unless they are held or on their way.
    QCoro::Task<void> fetchRoles() { return loadRoles(); }
    // The user governs the board: may change every item and who may change others'.
    bool manager() const { return _inputs.manager; }

    // The single selected item and the marquee's items, pruned when a push
    // takes their items away.
    std::optional<std::string> selected;
    std::set<std::string> marked;

    // The attachment ids a save sends now.
    std::vector<std::uint64_t> wantedAttachments() const;

private:
    WorkCanvasState(ApiService& api, WorkCanvasInputs inputs);

    void saveWhenIdle();
    QCoro::Task<bool> saveBody(std::string body);
    void fillFiles(const WorkDoc& doc);
    void takeOver(const WorkDoc& doc, CanvasModel model);
    // Lays the held push under the local changes; `since`: the body it was
    // made over, when a write of ours has been stored over it.
    void mergeHeld(std::optional<std::string> since = std::nullopt);
    void loadDefaults();
    QCoro::Task<void> loadRoles();
    // Back from a lost connection: the pushes made meanwhile never came, so
    // the stored board is asked for and taken as one.
    QCoro::Task<void> catchUp();
    void rerender();

    ApiService& _api;
    WorkCanvasInputs _inputs;
    WorkDoc _doc;
    CanvasModel _model;
    // The body the server last stored, the common base when a held push is merged.
    std::string _storedBody;
    bool _readOnly = false;
    bool _editLost = false;
    std::vector<std::pair<std::string, Attachment>> _files;
    std::set<std::string> _usedMedia;
    DocRoles _roles;
    std::map<std::string, CanvasItem> _defaults;
    bool _dirty = false;
    DocSaveTurns _saves;
    bool _saveFailed = false;
    Timer _saveTimer;
    std::uint64_t _idCounter = 0;
    bool _pressActive = false;
    std::optional<WorkDoc> _heldPush;
    std::uint64_t _revision = 0;
    bool _shown = false;
    std::function<void()> _rerender;
    Subscription _docUpdates;
    std::unique_ptr<QObject> _connection;
};

// The toast text for a failed save, by the server's reason.
QString canvasSaveFailureText(const QString& reason);

}  // namespace kestu
