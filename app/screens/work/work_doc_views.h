// The views the docs tab opens in place of its list: a board opens in the
// canvas screen, a presentation in its editor. The screens of those kinds
// register their view once at start-up; until a kind has one, a plain
// stand-in with the item's title and a way back is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/protocol/workspace.h"
#include "kestu_auth.pb.h"
#include "kestu_workspace.pb.h"

namespace kestu {

// What the docs tab hands the view of one item; fixed for one view, except
// what the view's own calls below bring in.
struct WorkDocViewInputs {
    std::uint64_t chatId = 0;
    WorkDoc doc;
    std::vector<User> members;  // the space's members
    bool mayEdit = false;  // the user may change the item and its body is present
    bool mayGovern = false;  // `visibility` is given
    bool manager = false;  // an author or redactor of the space, or a holder of "edit_all"
    bool active = false;  // the tab that holds the view is the shown one
    std::function<void()> close;  // back to the list
    std::function<void()> visibility;  // the item's visibility sheet; empty when the user may not govern it
};

// A view gets a new identity for every item: another item always gets a fresh
// view, while a newer version of the same item comes in through takeDoc.
class WorkDocView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual std::uint64_t docId() const = 0;
    // A newer version of the item, from the server.
    virtual void takeDoc(const WorkDoc& doc) = 0;
    // The tab holding the view was shown or hidden.
    virtual void setActive(bool active) = 0;
    // Whether the user may change the item now: rights, roles and grants
    // change while the view is open.
    virtual void setMayEdit(bool mayEdit) { (void)mayEdit; }
};

using WorkDocViewMaker = std::function<WorkDocView*(const WorkDocViewInputs& inputs, QWidget* parent)>;

// One maker per kind ("canvas", "presentation"); a second registration of a
// kind replaces the first.
void setWorkDocView(WorkDocKind kind, WorkDocViewMaker make);
bool hasWorkDocView(WorkDocKind kind);

// The registered view of the item's kind, or the stand-in.
WorkDocView* makeWorkDocView(const WorkDocViewInputs& inputs, QWidget* parent);

// Creates a presentation in the space from a file the user picks: the item
// made, or none when nothing was made and the user was already told why (or
// picked nothing); throws when the import failed. The presentation screens
// register it at start-up; until then the docs tab offers no import.
using WorkPresentationImport = std::function<QCoro::Task<std::optional<WorkDoc>>(QWidget* context, std::uint64_t chatId)>;
void setWorkPresentationImport(WorkPresentationImport run);
const WorkPresentationImport& workPresentationImport();

}  // namespace kestu
