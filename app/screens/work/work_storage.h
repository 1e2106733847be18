// The storage tab of a work space: shared files in a tree of folders, one
// level at a time from the root. Folders and files are work documents of kind
// "storage"; the tab follows the server's pushes, so every member sees a
// change at once. An entry the user may not open shows as restricted.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QPointer>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "app/screens/work/work_screen.h"
#include "kestu_space.pb.h"
#include "kestu_workspace.pb.h"

class QVBoxLayout;

namespace kestu {

class WorkStorage : public WorkTabBody {
    Q_OBJECT
public:
    explicit WorkStorage(const WorkTabInputs& inputs, QWidget* parent = nullptr);
    ~WorkStorage() override;

    void takeInputs(const WorkTabInputs& inputs) override;

    // --- what is shown (tests and scenes) ---
    bool isLoading() const { return _loading; }
    bool isFailed() const { return _failed; }
    const std::vector<WorkDoc>& entries() const { return _entries; }
    const std::optional<WorkDoc>& folder() const { return _folder; }
    // The entries of the level shown, in the server's order.
    std::vector<const WorkDoc*> level() const;
    bool isRestricted() const { return _folder && _folder->body().empty(); }
    bool mayAddHere() const;
    bool mayEdit(const WorkDoc& entry) const;
    bool mayGovern(const WorkDoc& entry) const;
    bool mayDelete(const WorkDoc& entry) const;
    int loadCount() const { return _loadCount; }

    // --- what a user does ---
    QCoro::Task<void> load();
    QCoro::Task<void> read(std::uint64_t id, bool quiet = false);
    QCoro::Task<void> createFolder(QString name);
    // Picks one file and keeps it in the folder shown.
    QCoro::Task<void> upload();
    QCoro::Task<void> remove(WorkDoc entry);

private:
    void render();
    void takePush(const WorkDocUpdated& push);
    void queueReload();
    QCoro::Task<void> loadGrants();
    QCoro::Task<void> write(WorkDocUpsertRequest request);
    QCoro::Task<void> askFolderName();
    QCoro::Task<void> confirmRemove(WorkDoc entry);
    QCoro::Task<void> editVisibility(WorkDoc entry);

    WorkTabInputs _in;
    std::vector<WorkDoc> _entries;
    std::optional<WorkDoc> _folder;
    bool _loading = true;
    bool _failed = false;
    bool _busy = false;
    int _loadCount = 0;
    bool _reloadQueued = false;
    bool _loadRunning = false;
    bool _reloadAfter = false;
    google::protobuf::RepeatedPtrField<MemberRole> _grants;
    Subscription _updates;
    QVBoxLayout* _column = nullptr;
    QPointer<QWidget> _content;
};

}  // namespace kestu
