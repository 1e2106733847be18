// The docs tab of a work space, in two modes: pages as a tree by their parent
// page, or boards and presentations. A page opens in the reader pane (its
// breadcrumbs, status, body with ticks written back, and the pages inside); a
// board or presentation opens in the view registered for its kind. The list
// follows the server's pushes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QtCore/QPointer>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "app/screens/work/doc_editor.h"
#include "app/screens/work/work_doc_views.h"
#include "app/screens/work/work_screen.h"
#include "kestu_space.pb.h"
#include "kestu_workspace.pb.h"

class QScrollArea;
class QVBoxLayout;

namespace kestu {

class DocReader;

// The status chip of a page: read-only, or with a menu of the four statuses.
class DocStatusChip : public QWidget {
    Q_OBJECT
public:
    DocStatusChip(QString status, std::function<void(const QString&)> onChanged, QWidget* parent);
    static QString labelOf(const QString& status);
    static QColor colorOf(const QString& status);
    QSize sizeHint() const override;
    void openMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString _status;
    std::function<void(const QString&)> _onChanged;
};

class WorkDocs : public WorkTabBody {
    Q_OBJECT
public:
    WorkDocs(const WorkTabInputs& inputs, bool boards, WorkTabRoads roads, QWidget* parent = nullptr);
    ~WorkDocs() override;

    void takeInputs(const WorkTabInputs& inputs) override;

    // --- what is shown (tests and scenes) ---
    bool isLoading() const { return _loading; }
    bool isFailed() const { return _failed; }
    const std::vector<WorkDoc>& items() const { return _items; }
    const std::optional<WorkDoc>& openItem() const { return _open; }
    const std::vector<std::uint64_t>& history() const { return _history; }
    // The rows of the list: item ids with their depths.
    std::vector<std::pair<std::uint64_t, int>> rows() const;
    // The open page's ancestors, top level first (at most 16).
    std::vector<const WorkDoc*> trail() const;
    std::vector<const WorkDoc*> childrenOf(std::uint64_t id) const;
    bool mayChange(const WorkDoc& item) const;
    WorkDocView* openView() const { return _view; }
    // The open page's reader and the view that scrolls it; none without a page open.
    DocReader* openReader() const { return _pane ? _paneReader : nullptr; }
    QScrollArea* readerScroll() const { return _pane ? _paneScroll : nullptr; }
    bool isEditing() const { return _editing; }
    DocEditor* editor() const { return _editor; }
    bool mayCreate() const;
    // Row widgets the list has made since it was shown: only those in view, and
    // again only those whose look a change touched.
    int listRowsMade() const;

    // --- what a user does ---
    QCoro::Task<void> load();
    QCoro::Task<void> read(std::uint64_t id, bool back = false, bool fromLink = false, bool keepHistory = false);
    void showList();
    void goBack();
    void toggle(std::uint64_t id);
    QCoro::Task<void> tick(WorkDoc item, QString body);
    QCoro::Task<void> setStatus(WorkDoc item, QString status);
    // Shows the editor of the open page.
    void edit();
    // Shows the editor of a new page under `parent` (0: top level).
    void newPage(std::uint64_t parent = 0, QString title = {}, QString body = {});
    QCoro::Task<void> fromTemplate(std::uint64_t parent = 0);
    // Asks for a name and creates a "canvas" or a "presentation".
    QCoro::Task<void> newBoardItem(QString kind);
    // The same once the name is known (blank: nothing is created).
    QCoro::Task<void> createBoardItem(QString kind, QString name);
    // Makes a presentation from a picked file (one import at a time).
    QCoro::Task<void> importPresentation();
    bool isImporting() const { return _importing; }

private:
    bool matches(const WorkDoc& item) const;
    void sortItems();
    // Puts the item with `id` where it belongs in the sorted list, or takes it out (`doc` none).
    void placeItem(std::uint64_t id, const WorkDoc* doc);
    void apply(const WorkDocUpdated& update);
    void render();
    QWidget* makeList();
    QWidget* makeReader(const WorkDoc& page);
    // The parts of the reader pane, each made again only when what it shows changed.
    QWidget* makeReaderHeader(const WorkDoc& page, QWidget* parent);
    QWidget* makeReaderStatus(const WorkDoc& page, QWidget* parent);
    QWidget* makeReaderChildren(const WorkDoc& page, QWidget* parent);
    QString readerHeaderKey(const WorkDoc& page) const;
    QString readerStatusKey(const WorkDoc& page) const;
    QString readerChildrenKey(const WorkDoc& page) const;
    void refreshReader(const WorkDoc& page);
    void tickOpen(const QString& body);
    // Takes the shown content away, keeping a reader pane's scroll for its page.
    void dropContent();
    QString listShape() const;
    void refreshList();
    QWidget* makeEditor();
    QWidget* makeCreateRow(QWidget* parent);
    void openCreatedBoardItem(const WorkDoc& item, const QString& kind);
    WorkDocUpsertRequest rewrite(const WorkDoc& item, std::optional<QString> body, std::optional<QString> status) const;
    QCoro::Task<void> loadGrants();
    QCoro::Task<void> readInitial(std::uint64_t id);
    QCoro::Task<void> editVisibility(WorkDoc item);

    WorkTabInputs _in;
    bool _boards;
    WorkTabRoads _roads;
    std::vector<WorkDoc> _items;
    std::optional<WorkDoc> _open;
    std::vector<std::uint64_t> _history;
    int _readSequence = 0;
    std::vector<std::uint64_t> _collapsed;
    std::optional<std::pair<std::uint64_t, std::int64_t>> _turn;  // the chevron last toggled, and when
    bool _loading = true;
    bool _failed = false;
    bool _reading = false;
    bool _editing = false;
    bool _importing = false;
    std::uint64_t _newParent = 0;
    QString _newTitle;
    QString _newBody;
    QPointer<DocEditor> _editor;
    google::protobuf::RepeatedPtrField<MemberRole> _grants;
    Subscription _updates;
    std::optional<std::uint64_t> _initial;
    QVBoxLayout* _column = nullptr;
    QPointer<QWidget> _content;
    QPointer<WorkDocView> _view;
    // The reader pane of the open page, kept while that page stays open; its
    // parts belong to it and are valid while it is.
    QPointer<QWidget> _pane;
    std::uint64_t _panePage = 0;
    QVBoxLayout* _paneColumn = nullptr;
    QVBoxLayout* _paneBlocks = nullptr;
    QWidget* _paneHeader = nullptr;
    QWidget* _paneStatus = nullptr;
    QWidget* _paneChildren = nullptr;
    DocReader* _paneReader = nullptr;
    QScrollArea* _paneScroll = nullptr;
    QString _paneHeaderKey;
    QString _paneStatusKey;
    QString _paneChildrenKey;
    // Where each page read while the tab lives was scrolled to.
    std::map<std::uint64_t, int> _readScroll;
    // The list while it is shown, and what it shows besides its rows.
    QPointer<QWidget> _listPane;
    QPointer<QWidget> _listView;
    QString _listShape;
    std::vector<DocTreeRow> _treeRows;
};

}  // namespace kestu
