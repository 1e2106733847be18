// The online library's dialog: the featured works and the authors in one
// list, filtered as the user types, an author's works, and a pasted link to
// a work. Picking a work downloads it while the dialog waits; the dialog
// then closes with the work. Each opening has a client of its own, closed
// with the dialog.
#pragma once

#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/apps/reader/ostrel.h"
#include "app/widgets/window_modal.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

class InsetField;
class LabelButton;
class Pressable;

// The downloaded work, or none when the dialog closed without one.
QCoro::Task<std::optional<OstrelWork>> pickOstrelBook(QWidget* context);

class OstrelPicker : public WindowModal {
    Q_OBJECT
public:
    enum { dismissed = 0, picked = 1 };

    OstrelPicker(QWidget* window, OstrelHost host);
    ~OstrelPicker() override;

    // Shows the dialog and loads the catalogue.
    void start();

    const std::optional<OstrelWork>& result() const { return _result; }
    Ostrel* client() const { return _client; }
    const std::vector<OstrelEntry>& entries() const { return _entries; }
    const std::vector<OstrelEntry>& titles() const { return _titles; }
    const std::optional<OstrelEntry>& chosenAuthor() const { return _author; }
    bool isLoading() const { return _loading; }
    bool isFailed() const { return _failed; }
    bool isRestricted() const { return _restricted; }
    // The list as shown now, one row each.
    const std::vector<OstrelEntry>& shown() const { return _shown; }
    const std::vector<Pressable*>& rows() const { return _rows; }
    InsetField* searchField() const { return _search; }
    QLabel* heading() const { return _title; }
    QLabel* failureLine() const { return _failure; }
    QLabel* nothingLine() const { return _nothing; }
    QWidget* progressBar() const { return _progress; }
    LabelButton* retryButton() const { return _retry; }
    LabelButton* authorsButton() const { return _authors; }
    LabelButton* cancelButton() const { return _cancel; }

    QCoro::Task<void> _load();
    QCoro::Task<void> _pick(OstrelEntry entry);

    // How a name or a query is compared: lower case, "ё" as "е".
    static QString folded(const QString& text);

private:
    void redraw();
    void rebuildRows();
    void submit();
    void backToAuthors();
    void retry();

    Ostrel* _client;
    std::vector<OstrelEntry> _entries;
    std::vector<OstrelEntry> _titles;
    std::optional<OstrelEntry> _author;
    bool _loading = true;
    bool _failed = false;
    bool _restricted = false;
    bool _wasLoading = true;
    std::optional<OstrelWork> _result;
    std::vector<OstrelEntry> _shown;
    std::vector<Pressable*> _rows;

    QLabel* _title = nullptr;
    InsetField* _search = nullptr;
    QWidget* _progress = nullptr;
    QLabel* _failure = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listColumn = nullptr;
    QWidget* _retryBox = nullptr;
    LabelButton* _retry = nullptr;
    QLabel* _nothing = nullptr;
    QWidget* _blank = nullptr;
    LabelButton* _authors = nullptr;
    LabelButton* _cancel = nullptr;
};

}  // namespace kestu
