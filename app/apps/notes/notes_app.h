// The "notes" app: the list of the user's notes, or one note open in the
// block editor. The list follows the user between devices: it is pulled on
// every "notes" push and whenever the connection comes up, also while a
// note is open (the open note keeps its text; the changes made here are
// applied onto what comes).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QtWidgets/QWidget>

#include "app/apps/notes/notes_store.h"
#include "app/core/clock.h"

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace kestu {

class BlockEditor;
class GlossyButton;
class Spinner;

// One open note: saves 500 ms after the last change, every 10 s while
// changed, and once more when it ends.
class NoteEditor : public QWidget {
    Q_OBJECT
public:
    using TextCallback = std::function<void(const QString& text)>;
    NoteEditor(const Note& note, TextCallback onClose, TextCallback onSave, QWidget* parent = nullptr);
    ~NoteEditor() override;

    QString text() const { return _text; }
    BlockEditor* blockEditor() const { return _editor; }
    // Stops the timers and, unless the caller saves the text itself, saves
    // what is there; later calls do nothing.
    void finish(bool save = true);
    // The back button's press: closes with the current text.
    void close();

private:
    void saveIfChanged();

    TextCallback _onClose;
    TextCallback _onSave;
    QString _text;
    QString _saved;
    BlockEditor* _editor = nullptr;
    QLabel* _title = nullptr;
    Timer _debounce;
    Timer _periodic;
    bool _finished = false;
};

// The tiles of the list, oldest at the top and the newest lowest. Only the
// newest are made at first; older ones come in batches as the list is
// scrolled towards them.
class NoteTiles : public QWidget {
    Q_OBJECT
public:
    NoteTiles(std::function<void(const Note&)> open, std::function<void(const QString& id)> remove,
              QWidget* parent = nullptr);

    void setNotes(std::shared_ptr<const NoteList> notes);
    // Adds the next older batch above; false when every note is shown.
    bool showMore();
    int shownCount() const { return _shown; }
    const std::shared_ptr<const NoteList>& notes() const { return _notes; }

private:
    void addTile(const Note& note, int at);

    std::function<void(const Note&)> _open;
    std::function<void(const QString&)> _remove;
    std::shared_ptr<const NoteList> _notes;
    QVBoxLayout* _column = nullptr;
    int _shown = 0;
};

class NotesApp : public QWidget {
    Q_OBJECT
public:
    explicit NotesApp(QWidget* parent = nullptr);
    ~NotesApp() override;

    bool isLoading() const { return _loading; }
    const NoteList& notes() const { return *_notes; }
    const std::optional<Note>& openNote() const { return _open; }
    NoteEditor* editor() const { return _editor; }
    bool isSyncing() const { return _syncRunning; }

    void newNote();
    void openNoteNow(const Note& note);
    void deleteNote(const QString& id);
    // Saves the open note with `text` and shows the list.
    void closeNote(const QString& text);
    // Pulls the list, once more after the running pull when asked meanwhile.
    void requestSync();

Q_SIGNALS:
    // The list, the open note or the loading state changed on screen.
    void shownChanged();

private:
    QCoro::Task<void> start();
    QCoro::Task<void> runSync();
    void saveOpen(const QString& text, bool redraw);
    void setNotes(std::shared_ptr<const NoteList> notes);
    void showList();
    void rebuildList();
    void buildListPage();

    std::shared_ptr<const NoteList> _notes = std::make_shared<const NoteList>();
    std::optional<Note> _open;
    bool _loading = true;
    bool _syncRunning = false;
    bool _syncPending = false;

    QStackedLayout* _pages = nullptr;
    Spinner* _spinner = nullptr;
    QWidget* _listPage = nullptr;
    QLabel* _title = nullptr;
    QLabel* _empty = nullptr;
    QScrollArea* _scroll = nullptr;
    NoteTiles* _tiles = nullptr;
    int _scrollMaximum = 0;
    bool _keepToEnd = true;
    GlossyButton* _newButton = nullptr;
    NoteEditor* _editor = nullptr;
};

// The catalogue entry's builder, and its registration.
QWidget* buildNotesApp(QWidget* context, const QVariant& arg);
void registerNotesApp();

}  // namespace kestu
