// The saved chat's tasks: the band of task cards over its messages, the
// dialog of one task, the form that writes one, and the composer's options
// button that starts a reminder, a task or a recording.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/widgets/pressable.h"
#include "kestu_message.pb.h"

class QDialog;
class QHBoxLayout;
class QMenu;
class QVariantAnimation;

namespace kestu {

class ApiService;
class ChatController;
class GlossyButton;
class InsetField;

// The band's height at a text scale: 78 + 2 × max(0, S − 12), S being 12
// scaled.
double savedShelfHeight(double textScale);
inline constexpr int kSavedShelfMoveMs = 220;
inline constexpr int kSavedTaskCardWidth = 76;

// The one sheet the saved chat shows its reminders and forms in.
QCoro::Task<void> showSavedSheet(QWidget* context, QWidget* view);

class SavedTasksShelf : public QWidget {
    Q_OBJECT
public:
    // `inset` gets the message area's top inset whenever it changes.
    SavedTasksShelf(std::uint64_t chatId, double top, std::function<void(double inset)> inset,
                    QWidget* parent = nullptr);
    ~SavedTasksShelf() override;

    const std::vector<SavedTask>& tasks() const { return _tasks; }
    double bandHeight() const { return savedShelfHeight(_textScale); }
    // The message area's top inset now.
    double messageInset() const;
    void setTop(double top);
    void setTextScale(double scale);
    int loadGeneration() const { return _generation; }

    void reload();
    // The dialog of one task; null when the shelf has no window.
    QDialog* open(const SavedTask& task);
    // The dialog's done button: the dialog closes on success and stays with a
    // toast on failure.
    QCoro::Task<void> finish(SavedTask task, QPointer<QDialog> dialog);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QCoro::Task<void> load();
    void applyTasks(std::vector<SavedTask> tasks);
    void place(bool animate);
    QRectF cardRect(int index) const;

    std::uint64_t _chatId;
    double _top;
    double _textScale = 1.0;
    std::function<void(double)> _inset;
    std::vector<SavedTask> _tasks;
    int _generation = 0;
    double _scrollX = 0;
    QVariantAnimation* _move = nullptr;
};

// The editor of a task's text: the block editor, which the workspace
// registers at start-up (it stands above the chat screens). It is given the
// text to show and is told every change of the text; without one the form
// keeps a plain field of several lines.
using SavedTaskEditor =
    std::function<QWidget*(const QString& text, std::function<void(const QString&)> onChanged, QWidget* parent)>;
SavedTaskEditor& savedTaskEditor();

// Creates a task, or edits the one given.
class TaskForm : public QWidget {
    Q_OBJECT
public:
    TaskForm(std::uint64_t chatId, std::optional<SavedTask> task, QWidget* parent = nullptr);

    std::uint64_t taskId() const { return _id; }
    bool canSave() const;
    bool saving() const { return _saving; }
    InsetField* titleField() const { return _title; }
    // The plain field, when no editor is registered; else the editor.
    InsetField* textField() const { return _text; }
    QWidget* textEditor() const { return _editor; }
    // What is sent as the task's text.
    QString text() const;
    GlossyButton* saveButton() const { return _save; }
    QCoro::Task<void> save();

private:
    void refresh();

    std::uint64_t _chatId;
    std::uint64_t _id;
    bool _saving = false;
    InsetField* _title;
    InsetField* _text = nullptr;
    QWidget* _editor = nullptr;
    QString _editorText;
    GlossyButton* _save;
};

// What the options button offers, in menu order.
enum class SavedOption { reminder, task, recording };

// The menu's place above the button: its left and top in the overlay's
// coordinates (three 48-px entries, 8 px of margin above and below, 6 px of
// gap).
QPoint savedOptionsMenuAt(const QRect& button);

class SavedOptionsButton : public Pressable {
    Q_OBJECT
public:
    explicit SavedOptionsButton(ChatController& controller, QWidget* parent = nullptr);

    // The menu it opens (tests look at it, scenes draw it).
    QMenu* makeMenu();
    void choose(SavedOption option);

    // Where a recording comes from (the recording sheet, once it exists).
    static std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>& recorder();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> record();
    QPointer<ChatController> _controller;
};

}  // namespace kestu
