// The full-height editor of one workspace page: its title and its body in
// block markup, attached files and links to other pages. It saves by itself
// 1,200 ms after the last change, with at most one write running, shows
// whether the page is saved, and deletes the page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_workspace.pb.h"

class QLabel;
class QTextEdit;

namespace kestu {

class BlockEditor;
class IconButton;

enum class DocSaveState { clean, dirty, saving, saved, failed };

inline constexpr int kDocAutosaveMs = 1200;

// The markup of a link to `page`: its title (or "Untitled") as the label,
// with "]" and line breaks made spaces so the link stays one link.
QString docLinkMarkup(const WorkDoc& page);

struct DocEditorInputs {
    std::uint64_t chatId = 0;
    std::uint64_t parentId = 0;  // of a new page; 0: top level
    QString initialTitle;        // of a new page
    QString initialBody;         // of a new page (a template's)
    std::optional<WorkDoc> page;  // none: a new page
    std::vector<WorkDoc> pages;   // offered as link targets
    std::function<void(const WorkDoc&)> onSaved;
    std::function<void()> onDeleted;
    std::function<void()> onClose;
};

class DocEditor : public QWidget {
    Q_OBJECT
public:
    explicit DocEditor(DocEditorInputs inputs, QWidget* parent = nullptr);
    // Cancels the autosave; what is not yet stored is written all the same.
    ~DocEditor() override;

    DocSaveState saveState() const;
    std::uint64_t storedId() const;
    int edits() const;
    QString titleText() const;
    static QString stateText(DocSaveState state);

    BlockEditor* blockEditor() const { return _blocks; }
    QTextEdit* titleField() const { return _titleField; }
    QWidget* deleteButton() const;

    // What the buttons and the block editor's handlers do.
    QCoro::Task<void> save();
    QCoro::Task<void> close();
    QCoro::Task<void> remove();
    QCoro::Task<std::optional<QString>> link();
    // The page was deleted elsewhere: nothing more is written, not even as
    // the editor goes, and a write on its way fails without a word.
    void pageDeletedElsewhere();

    struct Core;

private:
    void bodyChanged(const QString& markup);
    void titleChanged();
    void redraw();
    QCoro::Task<std::optional<Attachment>> attach();

    std::shared_ptr<Core> _core;
    DocEditorInputs _in;
    QTextEdit* _titleField = nullptr;
    BlockEditor* _blocks = nullptr;
    QLabel* _stateLabel = nullptr;
    IconButton* _delete = nullptr;
    bool _restyling = false;
};

}  // namespace kestu
