/*
 * Shows either the list of notes or an editor for one note, and keeps both in step with the store.
 * The list is an immutable shared object: a change builds a new list, swaps the pointer and hands
 * the store the list together with the changes. While a note is open its editor reports text
 * through callbacks, and the tiles are redrawn when it closes. Syncs run one at a time and compare
 * the list pointer before and after waiting, which tells them whether something was changed here
 * in the meantime.
 */
#include "app/apps/notes/notes_app.h"

#include <algorithm>
#include <utility>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/apps/app_host.h"
#include "app/apps/app_registry.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/block_editor/block_editor.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"

namespace kestu {

namespace {

// The wait between a change and its save. The longer interval below is a regular check that saves
// even while changes keep coming.
constexpr int kDebounceMs = 500;
constexpr int kPeriodicMs = 10'000;

// Milliseconds times 1000, so ids grow with the clock and differ between notes made in different
// milliseconds.
QString newNoteId() { return QString::number(QDateTime::currentMSecsSinceEpoch() * 1000); }

// One note of the list: its title and time painted, a delete button at the end.
class NoteTile : public Pressable {
public:
    NoteTile(Note note, std::function<void()> open, std::function<void()> remove, QWidget* parent)
        : Pressable(parent)
        , _note(std::move(note))
    {
        setObjectName(QStringLiteral("note tile"));
        setBorderRadius(skinOf(this).radius);
        setFixedHeight(62);
        setOnTap(std::move(open));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 8, 6, 8);
        row->addStretch(1);
        _remove = new IconButton(Icons::deleteOutline, 34, this);
        _remove->setObjectName(QStringLiteral("delete note"));
        _remove->setOnTap(std::move(remove));
        row->addWidget(_remove);
        onLanguageChange(this, [this] {
            _remove->setToolTip(appStrings().commonDelete());
            setAccessibleName(noteTitle(_note));
            update();
        });
        onSkinChange(this, [this] { update(); });
    }

    const Note& note() const { return _note; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(skin.hairline, 1));
        painter.setBrush(skin.surface);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), skin.radius, skin.radius);

        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Takes off both margins, the button and a gap of 8. At width 300 with a button of 34 this
        // leaves 238; right to left the text then starts at 48, just past the button.
        const int textWidth = std::max(0, width() - 14 - 6 - _remove->width() - 8);
        const int x = rtl ? width() - 14 - textWidth : 14;
        QFont titleFont = font();
        titleFont.setPixelSize(textPx(15));
        titleFont.setWeight(QFont::DemiBold);
        painter.setFont(titleFont);
        painter.setPen(skin.text);
        const QFontMetrics titleMetrics(titleFont);
        const QString title = titleMetrics.elidedText(noteTitle(_note), Qt::ElideRight, textWidth);
        const Qt::Alignment side = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        painter.drawText(QRect(x, 9, textWidth, titleMetrics.height()), side, title);
        QFont small = font();
        small.setPixelSize(textPx(12));
        painter.setFont(small);
        painter.setPen(skin.subtext);
        painter.drawText(QRect(x, 11 + titleMetrics.height(), textWidth, QFontMetrics(small).height()), side,
                         noteTimeText(_note.updatedAt, QDateTime::currentDateTime()));
        // A widget can have one active painter at a time, so this one ends before the base class
        // paints over the tile.
        painter.end();
        Pressable::paintEvent(event);
    }

private:
    Note _note;
    IconButton* _remove = nullptr;
};

// A focused child about to go would hand the focus on as a Tab does, and
// the control after it would light its keyboard ring: `keeper` takes it.
void keepFocusOffGoingChildren(QWidget* going, QWidget* keeper)
{
    if (QWidget* focused = QApplication::focusWidget(); focused && going->isAncestorOf(focused))
        keeper->setFocus(Qt::OtherFocusReason);
}

// The newest tiles made at once, and each later batch: a few screens' worth.
constexpr int kFirstTiles = 30;
constexpr int kTileBatch = 40;

}  // namespace

// --- NoteTiles --------------------------------------------------------------------------------

NoteTiles::NoteTiles(std::function<void(const Note&)> open, std::function<void(const QString&)> remove, QWidget* parent)
    : QWidget(parent)
    , _open(std::move(open))
    , _remove(std::move(remove))
    , _notes(std::make_shared<const NoteList>())
{
    setAutoFillBackground(false);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(16, 8, 16, 8);
    _column->setSpacing(10);
    // The stretch stays at index 0 for good: it pushes a short list down to the button, and the
    // code below counts tiles from index 1.
    _column->addStretch(1);
}

// Replaces all tiles and goes back to the first batch, even when few notes changed. The list must
// be in order from newest to oldest.
void NoteTiles::setNotes(std::shared_ptr<const NoteList> notes)
{
    keepFocusOffGoingChildren(this, this);
    while (_column->count() > 1) {
        QLayoutItem* item = _column->takeAt(1);
        if (QWidget* widget = item->widget()) {
            // Hidden at once because the deletion waits for the event loop. It has to wait: the
            // tile may be the one whose delete button is still running its handler.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting that does not delete the widget.
        delete item;
    }
    _notes = std::move(notes);
    _shown = 0;
    const int first = std::min<int>(kFirstTiles, int(_notes->size()));
    // Oldest of the batch at the top, the newest just above the button.
    for (int i = first - 1; i >= 0; --i)
        addTile((*_notes)[std::size_t(i)], _column->count());
    _shown = first;
}

// Adds the next older notes above those shown. With 100 notes the count goes from 30 to 70 to 100,
// and a further call returns false. Each tile goes in at index 1, so the oldest of the batch ends
// at the top.
bool NoteTiles::showMore()
{
    const int total = int(_notes->size());
    if (_shown >= total)
        return false;
    const int until = std::min(total, _shown + kTileBatch);
    for (int i = _shown; i < until; ++i)
        addTile((*_notes)[std::size_t(i)], 1);
    _shown = until;
    return true;
}

void NoteTiles::addTile(const Note& note, int at)
{
    // The handlers keep their own copies of the note and its id, since the list they came from may
    // be replaced while the tile lives.
    const QString id = note.id;
    auto* tile = new NoteTile(
        note, [this, note] { _open(note); }, [this, id] { _remove(id); }, this);
    _column->insertWidget(at, tile);
}

// --- NoteEditor -------------------------------------------------------------------------------

NoteEditor::NoteEditor(const Note& note, TextCallback onClose, TextCallback onSave, QWidget* parent)
    : QWidget(parent)
    , _onClose(std::move(onClose))
    , _onSave(std::move(onSave))
    , _text(note.text)
    , _saved(note.text)
{
    setObjectName(QStringLiteral("note editor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 6, 16, 2);
    auto* back = new IconButton(Icons::chevronLeft, 40, this);
    back->setObjectName(QStringLiteral("close note"));
    back->setOnTap([this] { close(); });
    header->addWidget(back);
    _title = new QLabel(this);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(textPx(17));
    titleFont.setWeight(QFont::DemiBold);
    _title->setFont(titleFont);
    followSkinText(_title, &KestuSkin::text);
    header->addWidget(_title, 1);
    column->addLayout(header);

    BlockEditorArgs args;
    args.initialText = note.text;
    // The text is kept at once and saved later, so text() and a close have the latest state
    // without waiting for the delay.
    args.onChanged = [this](const QString& markup) {
        _text = markup;
        _debounce.start(kDebounceMs, [this] { saveIfChanged(); });
    };
    args.preserveBlankLines = true;
    args.scrollable = true;
    args.insets = QMargins(20, 4, 20, 120);
    args.minLines = 1;
    args.textAlign = Qt::AlignLeading;
    args.barWhenFocused = false;
    _editor = new BlockEditor(std::move(args), this);
    column->addWidget(_editor, 1);

    onLanguageChange(this, [this, back] {
        _title->setText(appStrings().notesOne());
        back->setToolTip(appStrings().notesTitle());
    });
    _periodic.startPeriodic(kPeriodicMs, [this] { saveIfChanged(); });
    // After the first frame, so the caret lands in a laid-out text.
    QTimer::singleShot(0, this, [this] {
        // The editor may have been closed before this call comes round; it must not take the focus
        // back then.
        if (!_finished)
            _editor->focusEnd();
    });
}

// Saves the last text if nobody finished the editor before; after a close this does nothing.
NoteEditor::~NoteEditor() { finish(); }

// Shared by the delay and the regular check. _saved is set before the callback, so a call from
// within it finds nothing new to save.
void NoteEditor::saveIfChanged()
{
    if (_text == _saved)
        return;
    _saved = _text;
    if (_onSave)
        _onSave(_text);
}

// Works once: the flag is set before the callback, and both timers stop so that no save can
// follow. Unlike saveIfChanged() it passes the text on even when unchanged, and leaves it to
// saveOpen() to drop a repeat.
void NoteEditor::finish(bool save)
{
    if (_finished)
        return;
    _finished = true;
    _debounce.stop();
    _periodic.stop();
    if (save && _onSave)
        _onSave(_text);
}

// Only reports the wish to close. The owner takes the editor down in closeNote(), which also calls
// finish().
void NoteEditor::close()
{
    if (_onClose)
        _onClose(_text);
}

// --- NotesApp ---------------------------------------------------------------------------------

NotesApp::NotesApp(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("notes"));
    _pages = new QStackedLayout(this);
    auto* loadingPage = new QWidget(this);
    auto* loadingColumn = new QVBoxLayout(loadingPage);
    loadingColumn->addStretch(1);
    _spinner = new Spinner(28, loadingPage);
    loadingColumn->addWidget(_spinner);
    loadingColumn->addStretch(1);
    _pages->addWidget(loadingPage);
    buildListPage();
    _pages->setCurrentIndex(0);

    ApiService& api = session().api();
    // Both sources may fire while the notes are still loading; requestSync() then only marks the
    // sync as pending, and start() asks again at its end.
    api.appDataChanged.listen(this, [this](const QString& app) {
        if (app == QLatin1String("notes"))
            requestSync();
    });
    connect(&api, &ApiService::socketStateChanged, this, [this](SocketState state) {
        if (state == SocketState::connected)
            requestSync();
    });
    // The handler is kept outside this widget and may be called after it is gone, hence the
    // guarded pointer. False means there was no open note to close, so the back step was not used
    // here.
    appBackHandler().setValue([guard = QPointer<NotesApp>(this)] {
        if (!guard || !guard->_open || !guard->_editor)
            return false;
        guard->closeNote(guard->_editor->text());
        return true;
    });
    runLogged(start(), QStringLiteral("notes: loading"));
}

NotesApp::~NotesApp()
{
    // The open note is saved while the list it goes into is still here.
    if (_editor)
        _editor->finish();
    appBackHandler().setValue({});
}

void NotesApp::buildListPage()
{
    _listPage = new QWidget(this);
    auto* column = new QVBoxLayout(_listPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 12, 16, 2);
    header->setSpacing(4);
    _title = addAppTitle(header, _listPage);
    column->addLayout(header);
    column->addSpacing(6);

    _empty = new QLabel(_listPage);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    QFont emptyFont = _empty->font();
    emptyFont.setPixelSize(textPx(14));
    _empty->setFont(emptyFont);
    followSkinText(_empty, &KestuSkin::subtext);
    column->addWidget(_empty, 1);

    _scroll = new QScrollArea(_listPage);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _tiles =
        new NoteTiles([this](const Note& note) { openNoteNow(note); }, [this](const QString& id) { deleteNote(id); });
    _scroll->setWidget(_tiles);
    _tiles->setAutoFillBackground(false);  // the scroll area sets it: the page shows through
    column->addWidget(_scroll, 1);
    // The newest note sits lowest: a list made afresh shows its end, and
    // older tiles added above leave in view what was in view.
    QScrollBar* bar = _scroll->verticalScrollBar();
    // Growth is added to the position so the same tiles stay in view: at 300 with the maximum
    // going from 1000 to 3000, the bar moves to 2300. When it stood at the end, it follows the
    // end.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        const int grown = maximum - std::exchange(_scrollMaximum, maximum);
        bar->setValue(_keepToEnd ? maximum : bar->value() + grown);
    });
    // Scrolling up from the end releases the hold on it, and coming back restores it. Within 400
    // of the top another batch is added, and the handler above makes up for the added height.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        _keepToEnd = value >= bar->maximum();
        if (value < 400)
            _tiles->showMore();
    });

    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(16, 8, 16, 20);
    foot->addStretch(1);
    _newButton = new GlossyButton(
        QString(), [this] { newNote(); }, true, 0.8, {}, _listPage);
    _newButton->setObjectName(QStringLiteral("new note"));
    _newButton->setMinimumWidth(190);
    foot->addWidget(_newButton);
    column->addLayout(foot);
    _pages->addWidget(_listPage);

    onLanguageChange(_listPage, [this] {
        _title->setText(appStrings().notesTitle());
        _empty->setText(appStrings().notesEmpty());
        _newButton->setLabel(appStrings().notesNew());
    });
    rebuildList();
}

void NotesApp::rebuildList()
{
    _empty->setVisible(_notes->empty());
    _scroll->setVisible(!_notes->empty());
    // Set before the tiles change, so that the range changes that follow carry the view to the
    // newest note.
    _keepToEnd = true;
    _tiles->setNotes(_notes);
}

// Loads the notes from the store and shows them first, and only then asks for a sync.
QCoro::Task<void> NotesApp::start()
{
    // The widget may be destroyed during the wait; this pointer turns null then, and no member may
    // be touched.
    QPointer<NotesApp> self(this);
    NoteList notes = co_await NotesStore::load();
    if (!self)
        co_return;
    // Has to be cleared before the requestSync() below, which starts nothing while loading.
    _loading = false;
    setNotes(std::make_shared<const NoteList>(std::move(notes)));
    if (!_open)
        showList();
    Q_EMIT shownChanged();
    requestSync();
}

void NotesApp::setNotes(std::shared_ptr<const NoteList> notes)
{
    _notes = std::move(notes);
    rebuildList();
}

void NotesApp::showList() { _pages->setCurrentWidget(_listPage); }

// The new note is in neither the list nor the store until saveOpen() gets text that is not blank,
// so opening and leaving it adds nothing.
void NotesApp::newNote()
{
    const QDateTime now = QDateTime::currentDateTime();
    openNoteNow(Note{newNoteId(), QString(), now});
}

void NotesApp::openNoteNow(const Note& note)
{
    // The earlier editor finishes while _open still names its note, because its last save goes
    // through saveOpen(), which files the text under _open.
    if (_editor) {
        keepFocusOffGoingChildren(_editor, this);
        _editor->finish();
        _pages->removeWidget(_editor);
        _editor->deleteLater();
    }
    _open = note;
    _editor = new NoteEditor(
        note, [this](const QString& text) { closeNote(text); }, [this](const QString& text) { saveOpen(text, false); },
        this);
    _pages->addWidget(_editor);
    _pages->setCurrentWidget(_editor);
    Q_EMIT shownChanged();
}

void NotesApp::closeNote(const QString& text)
{
    if (!_open)
        return;
    if (_editor) {
        // The member is emptied first, so nothing called from here on can reach the editor being
        // taken down. It is deleted later, so text stays readable even if it belongs to the
        // editor.
        NoteEditor* editor = std::exchange(_editor, nullptr);
        keepFocusOffGoingChildren(editor, this);
        // The close saves the text below; a new note's empty text would
        // otherwise be written twice.
        editor->finish(false);
        _pages->removeWidget(editor);
        editor->hide();
        editor->deleteLater();
    }
    // Needs _open, which is therefore reset only afterwards.
    saveOpen(text, true);
    _open.reset();
    showList();
    Q_EMIT shownChanged();
    if (_syncPending)
        requestSync();
}

// Files the open note's text in a new list and hands it to the store. During typing redraw is
// false and the tiles keep showing the older list, which is hidden behind the editor; the close
// passes true and brings them up to date.
void NotesApp::saveOpen(const QString& text, bool redraw)
{
    if (!_open)
        return;
    const NoteList& current = *_notes;
    const auto held = std::find_if(current.begin(), current.end(), [&](const Note& n) { return n.id == _open->id; });
    // Unchanged text keeps the note's time and its place in the list, so merely looking at a note
    // does not move it to the front.
    if (held != current.end() && _open->text == text) {
        // A pause in the typing saved this text already; the list may
        // still show what the note was before it.
        if (redraw && _tiles->notes() != _notes) {
            rebuildList();
            Q_EMIT shownChanged();
        }
        return;
    }
    NoteList next;
    next.reserve(current.size() + 1);
    std::vector<NoteChange> changes;
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // Text moves the note to the front with a new time. Blank text, spaces included, deletes a
    // note that is in the list, shown by a change without a note. Blank text in a new note makes
    // no change at all.
    if (!text.trimmed().isEmpty()) {
        _open->text = text;
        _open->updatedAt = QDateTime::currentDateTime();
        next.push_back(*_open);
        changes.push_back(NoteChange{_open->id, *_open, nowMs});
    } else if (held != current.end()) {
        changes.push_back(NoteChange{_open->id, std::nullopt, nowMs});
    }
    for (const Note& note : current) {
        if (note.id != _open->id)
            next.push_back(note);
    }
    // May free the old list, so neither current nor held can be used from here on. The fresh
    // pointer is also how a running sync notices this save.
    _notes = std::make_shared<const NoteList>(std::move(next));
    runLogged(NotesStore::save(_notes, std::move(changes)), QStringLiteral("notes: saving"));
    if (redraw) {
        rebuildList();
        Q_EMIT shownChanged();
    }
}

void NotesApp::deleteNote(const QString& id)
{
    NoteList next;
    for (const Note& note : *_notes) {
        if (note.id != id)
            next.push_back(note);
    }
    // The tile goes from the screen before the store is asked. The id may belong to that tile's
    // handler and is still used below, which works because tiles are deleted later.
    setNotes(std::make_shared<const NoteList>(std::move(next)));
    Q_EMIT shownChanged();
    std::vector<NoteChange> changes{NoteChange{id, std::nullopt, QDateTime::currentMSecsSinceEpoch()}};
    runLogged(NotesStore::save(_notes, std::move(changes)), QStringLiteral("notes: deleting"));
}

// Several requests fold into one flag: those that arrive during a run lead to one more pass, not
// to a second run beside it.
void NotesApp::requestSync()
{
    _syncPending = true;
    if (_syncRunning || _loading)
        return;
    runLogged(runSync(), QStringLiteral("notes: sync"));
}

QCoro::Task<void> NotesApp::runSync()
{
    QPointer<NotesApp> self(this);
    _syncRunning = true;
    // Clears the running flag on every way out, an exception included, as a flag left set would
    // block later syncs. If the widget is gone, it is left alone.
    struct Done {
        QPointer<NotesApp>& self;
        ~Done()
        {
            if (self)
                self->_syncRunning = false;
        }
    } done{self};
    while (self && _syncPending) {
        // Cleared before the wait, so that a request made during it sets the flag again and gets
        // its own pass.
        _syncPending = false;
        // Holding the old list keeps its address from being reused, so equal pointers after the
        // wait really mean that nothing changed here.
        const std::shared_ptr<const NoteList> before = _notes;
        std::optional<NoteList> stored = co_await NotesStore::sync();
        // Goes back to the loop's condition, which ends the run if the widget is gone and
        // otherwise continues only for a pending request. The list stays as it was.
        if (!self || !stored)
            continue;
        if (_notes == before) {
            setNotes(std::make_shared<const NoteList>(std::move(*stored)));
            Q_EMIT shownChanged();
        } else {
            // Changed here meanwhile: that save's stamp is newer, pull again.
            _syncPending = true;
        }
    }
}

QWidget* buildNotesApp(QWidget*, const QVariant&) { return new NotesApp; }

void registerNotesApp() { registerAppBuilder(QStringLiteral("notes"), buildNotesApp); }

}  // namespace kestu
