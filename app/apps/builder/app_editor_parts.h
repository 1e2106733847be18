// The editing parts of the app editor that work in place on its document:
// the sheet of one piece, the editor of an action list, the variable
// picker, and the data and rules tabs. They keep no copy of what they show;
// every change lands in the document at once. UI thread only.
#pragma once

#include <functional>
#include <vector>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "app/apps/builder/app_doc.h"
#include "app/widgets/window_modal.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

class AppLocalizations;
class ThemedDropdown;

// How the sheet and the cards name an event and an operation.
QString eventName(const AppLocalizations& strings, const QString& event);
QString actionName(const AppLocalizations& strings, const QString& op);

// A dropdown of the document's variables after an empty choice: "—", or
// "all variables" when the empty choice means every variable. A name the
// document does not hold shows the empty choice and stays as it is stored.
class VarPicker : public QWidget {
    Q_OBJECT
public:
    VarPicker(const AppDoc& doc, const QString& value, std::function<QString()> label,
              std::function<void(const QString&)> onChange, bool allVars = false, QWidget* parent = nullptr);

    ThemedDropdown* dropdown() const { return _dropdown; }
    // The name selected now; empty for the empty choice.
    QString selected() const;
    // The text the selection shows.
    QString shownText() const;

private:
    ThemedDropdown* _dropdown;
};

// The cards of one action list (a piece's event or a rule), shared in place
// with the document: an operation, the fields it needs, a way to remove it,
// and a button that appends a new action.
class ActionsEditor : public QWidget {
    Q_OBJECT
public:
    ActionsEditor(AppDoc& doc, AppActions& actions, QWidget* parent = nullptr);

    // Appends "add" on the first variable by "1".
    void addAction();
    void removeAction(std::size_t index);
    // Sets the operation of one action; its variable and value stay.
    void setOp(std::size_t index, const QString& op);
    // The cards now shown, one per action.
    const std::vector<QWidget*>& cards() const { return _cards; }

private:
    void rebuild();

    AppDoc& _doc;
    AppActions& _actions;
    QWidget* _content = nullptr;
    std::vector<QWidget*> _cards;
};

// The bottom sheet of one piece: its words, the variable it shows, the
// actions of each of its events and a way to delete it. Opening it gives
// the piece an empty action list for every event it lacks; closing it, in
// whatever way, writes the words back as typed.
class PieceSheet : public WindowModal {
    Q_OBJECT
public:
    PieceSheet(QWidget* window, AppDoc& doc, QString pieceId, std::function<void()> onDelete);
    ~PieceSheet() override;

    // Null for a type without words.
    QLineEdit* labelField() const { return _label; }
    VarPicker* varPicker() const { return _picker; }
    // The headings of the event sections, in order.
    QStringList eventHeadings() const;
    const std::vector<ActionsEditor*>& actionEditors() const { return _editors; }
    QWidget* deleteButton() const { return _delete; }
    QWidget* cancelButton() const;
    QWidget* doneButton() const;

private:
    AppPiece* piece();
    void build();
    void writeLabel();

    AppDoc& _doc;
    QString _pieceId;
    std::function<void()> _onDelete;
    QString _typed;
    bool _hasLabel = false;
    bool _written = false;
    bool _deleted = false;
    QWidget* _body = nullptr;
    QVBoxLayout* _column = nullptr;
    QLineEdit* _label = nullptr;
    VarPicker* _picker = nullptr;
    std::vector<QWidget*> _headings;
    std::vector<ActionsEditor*> _editors;
    QWidget* _delete = nullptr;
    QWidget* _header = nullptr;
};

// A place that names a variable: a piece's binding, an action's variable,
// the source of a "push", a condition's variable.
struct AppVarRef {
    enum class Kind { binding, pieceAction, pieceSource, condition, ruleAction, ruleSource };
    Kind kind;
    std::size_t owner = 0;   // the piece or the rule
    std::size_t event = 0;   // the piece's event list
    std::size_t action = 0;  // the action in its list

    bool operator==(const AppVarRef&) const = default;
};

// Every place of the document that names `name`, pieces first, then rules.
std::vector<AppVarRef> appVarRefs(const AppDoc& doc, const QString& name);
// Renames the variable at `var` to `newName` and sets the given places to
// it; nothing when the name is empty or taken (by itself included).
bool renameAppVar(AppDoc& doc, std::size_t var, const QString& newName, const std::vector<AppVarRef>& refs);
// The next free default name: "value" (in the language) and a number.
QString nextVarName(const AppDoc& doc, const QString& base);
// A rule's period as typed: an integer clamped to 100..3,600,000, else 1000.
int rulePeriodOf(const QString& text);

// The variables: names (renamed everywhere they are used), kinds, start
// values; adding and removing.
class DataTab : public QWidget {
    Q_OBJECT
public:
    DataTab(AppDoc& doc, std::function<void()> rebuild, QWidget* parent = nullptr);

    void addVar();
    void removeVar(std::size_t index);
    // The name fields in the variables' order.
    const std::vector<QLineEdit*>& nameFields() const { return _names; }
    // The start fields, null for a list.
    const std::vector<QLineEdit*>& startFields() const { return _starts; }
    const std::vector<ThemedDropdown*>& kindPickers() const { return _kinds; }

private:
    void build();

    AppDoc& _doc;
    std::function<void()> _rebuild;
    std::vector<QLineEdit*> _names;
    std::vector<QLineEdit*> _starts;
    std::vector<ThemedDropdown*> _kinds;
};

// The rules: when each runs, its condition and its actions.
class RulesTab : public QWidget {
    Q_OBJECT
public:
    RulesTab(AppDoc& doc, std::function<void()> rebuild, QWidget* parent = nullptr);

    void addRule();
    void removeRule(std::size_t index);
    // A choice of the condition's variable; empty removes the condition.
    void chooseCondVar(std::size_t index, const QString& name);

    // Per rule: the "when" choice, the period field (null for "open"), the
    // condition picker, the operator choice (null without a condition).
    const std::vector<ThemedDropdown*>& whenPickers() const { return _whens; }
    const std::vector<QLineEdit*>& periodFields() const { return _periods; }
    const std::vector<VarPicker*>& condPickers() const { return _conds; }
    const std::vector<ThemedDropdown*>& opPickers() const { return _ops; }
    QStringList captions() const;

private:
    void build();

    AppDoc& _doc;
    std::function<void()> _rebuild;
    std::vector<ThemedDropdown*> _whens;
    std::vector<QLineEdit*> _periods;
    std::vector<VarPicker*> _conds;
    std::vector<ThemedDropdown*> _ops;
    std::vector<QWidget*> _captions;
};

}  // namespace kestu
