// The application's editor of document block markup, embedded by the
// workspace's page editor, the task sheet, presentation text boxes, notes
// and the saved-task form. One text field holds the whole body, one line per
// block (block_lines.h); every marker stays one character, drawn in place as
// a bullet, number, check box, bar, rule, icon or attachment row, so field
// offsets are editor-text offsets. Below it, the format bar.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QMargins>
#include <QtCore/QPointer>
#include <QtGui/QTextCharFormat>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include "app/block_editor/block_lines.h"
#include "kestu_media.pb.h"

class QTextEdit;
class QScrollArea;

namespace kestu {

class BlockEditorBar;
class BlockField;
class BlockMarkers;

struct BlockEditorArgs {
    QString initialText;  // read once, at the start
    std::function<void(const QString& markup)> onChanged;
    bool preserveBlankLines = false;
    std::vector<Attachment> attachments;  // what media lines may show; see setAttachments
    // Picks and uploads a file; none: no attach button. Null: nothing attached.
    std::function<QCoro::Task<std::optional<Attachment>>()> onAttach;
    // Returns the markup of a link to insert; none: no link button.
    std::function<QCoro::Task<std::optional<QString>>()> onLink;
    QWidget* header = nullptr;  // shown above the text, in the editor's scrolling area
    bool scrollable = false;    // fills the height it gets and scrolls by itself
    QMargins insets;            // around header and text
    int minLines = 1;           // of the non-scrolling layout
    std::optional<QTextCharFormat> textStyle;  // base style; carries a pixel size
    Qt::Alignment textAlign = Qt::AlignLeft;
    // Lays out the text field and the bar slot itself; the editor shows what it returns.
    std::function<QWidget*(QWidget* field, QWidget* bar)> builder;
    bool barWhenFocused = false;  // the bar only while the editor has the focus
};

class BlockEditor : public QWidget {
    Q_OBJECT
public:
    explicit BlockEditor(BlockEditorArgs args, QWidget* parent = nullptr);
    ~BlockEditor() override;

    // The body as markup, and as blocks.
    QString text() const;
    QList<DocBlock> blocks() const;
    QString firstWords() const;
    bool hasWords() const;
    // A collapsed caret at the end, and the focus.
    void focusEnd();

    // A new list of what media lines may show (after an upload finished).
    void setAttachments(std::vector<Attachment> attachments);
    const std::vector<Attachment>& attachments() const { return _args.attachments; }

    // The editor text with its markers, and the media references in line order.
    const QString& editorText() const { return _last; }
    const QList<MediaRef>& mediaRefs() const { return _mediaRefs; }
    QTextEdit* field() const { return _field; }
    // The slot the bar lives in; empty while the bar is hidden.
    QWidget* barSlot() const { return _barSlot; }
    BlockEditorBar* bar() const { return _bar; }
    bool attaching() const { return _attaching; }
    // What an empty editor shows.
    const QString& hint() const { return _hint; }
    // The kind of the caret's line; none without a caret.
    std::optional<DocKind> caretKind() const;

    // What the format bar and the rows do.
    void format(const QString& mark);
    void turn(DocKind kind);
    void attach();
    void link();
    void toggleCheck(int lineOffset);
    void removeMedia(int lineOffset);

    // Restyles counted since start (the benchmark checks a keystroke
    // restyles only the lines it touched).
    int restyledLines() const { return _restyled; }

Q_SIGNALS:
    void caretLineChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class BlockEditorBar;
    friend class BlockField;
    friend class BlockMarkers;

    void buildLayout(QWidget* fieldHost);
    void loadDocument();
    void fieldContentsChanged(int position, int removed, int added);
    void flush();
    void accept(const ChangeOutcome& outcome);
    void set(const QString& text, int caret);
    void touched();
    void writeDocument(const QString& target, int forceFrom = -1, int forceTo = -1);
    void commit(const QString& text);
    void restyleChanged(const QString& before, const QString& after);
    void insertEditorText(int at, QStringView text);
    QString documentText(int from, int to) const;
    void restyleLines(int fromLine, int toLine);
    void restyleAll();
    void setCaret(int position);
    void setSelection(int start, int end);
    int extent() const;
    void keepCaretPastMarker();
    void tabPressed();
    void applyWrapped(const QString& wrapped, int base, int extent);
    void updateBar();
    void fitFieldHeight();
    void tapBelow();
    void ensureCaretVisible();
    void placeHeader();
    void refreshMediaRows();
    const Attachment* attachmentFor(int mediaIndex) const;

    BlockEditorArgs _args;
    QTextEdit* _field = nullptr;
    BlockMarkers* _markers = nullptr;
    QWidget* _barSlot = nullptr;
    BlockEditorBar* _bar = nullptr;
    QString _last;
    QString _hint;
    QString _docText;  // the field's text as editor text, kept in step with every change
    QList<MediaRef> _mediaRefs;
    bool _attaching = false;
    bool _writing = false;
    bool _closing = false;
    bool _mediaRefreshQueued = false;
    bool _pending = false;
    int _pendingFrom = -1;
    int _pendingTo = -1;
    bool _selectionValid = false;
    int _lastCaret = -1;
    int _restyled = 0;
    std::optional<DocKind> _shownCaretKind;
};

// The strip of format buttons under the editor.
class BlockEditorBar : public QWidget {
    Q_OBJECT
public:
    explicit BlockEditorBar(BlockEditor* editor);
    // The row scrolls sideways; its offset and how far it can go.
    int scrollOffset() const;
    int scrollMaximum() const;
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BlockEditor* _editor;
    QScrollArea* _row = nullptr;
    QWidget* _attachButton = nullptr;
    QWidget* _attachBusy = nullptr;
};

}  // namespace kestu
