/*
 * Drives a real BlockEditor with keys, mouse, clipboard and input-method events, then compares
 * views of its content: the editor text with one marker character per line kind, the markup from
 * text(), and the plain text of the QTextEdit. A Fixture shows and focuses the editor and gathers
 * the markup it reports, since typing needs a focused field. marked() spells the expected editor
 * text; a marker counts as one position, so the caret numbers in the tests include markers and
 * line feeds. Attaching and linking run as coroutines, so their tests wait on the event loop for
 * the outcome.
 */
#include <gtest/gtest.h>

#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

#include <QtCore/QMimeData>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QClipboard>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include "app/core/async.h"
#include "app/screens/chat/saved_items.h"
#include "app/block_editor/block_editor.h"
#include "app/screens/work/saved_task_editor.h"
#include "app/theme/theme.h"

namespace kestu {
namespace {

// Turns readable codes into marker characters: "{B}a" is four characters in the sample and two in
// the result. A code outside this table, such as {H3}, stays as written, so a test that needs it
// must add a row first.
QString marked(QString s)
{
    const std::pair<const char*, char16_t> names[] = {
        {"{H1}", marker::h1},    {"{H2}", marker::h2},        {"{B}", marker::bullet},
        {"{N}", marker::numbered}, {"{C}", marker::checkOpen}, {"{X}", marker::checkDone},
        {"{Q}", marker::quote},  {"{D}", marker::divider},     {"{M}", marker::media},
    };
    for (const auto& [name, code] : names)
        s.replace(QString::fromLatin1(name), QString(QChar(code)));
    return s;
}

// An editor shown offscreen, with what it reported.
struct Fixture {
    // Replaces whatever onChanged the caller set. The lambda holds this, so a Fixture has to stay
    // at the address where it was built.
    explicit Fixture(BlockEditorArgs args = {}, QSize size = {640, 480})
    {
        args.onChanged = [this](const QString& markup) { changes.append(markup); };
        editor = std::make_unique<BlockEditor>(std::move(args));
        editor->resize(size);
        editor->show();
        // The window is made active before the field asks for the focus, because Qt gives keyboard
        // focus only within the active window.
        QApplication::setActiveWindow(editor.get());
        field()->setFocus();
        QApplication::processEvents();
    }
    QTextEdit* field() const { return editor->field(); }
    int caret() const { return field()->textCursor().position(); }
    void place(int at)
    {
        // textCursor() returns a copy, so the move counts only once it is set back on the field.
        // It also drops any selection.
        QTextCursor cursor = field()->textCursor();
        cursor.setPosition(at);
        field()->setTextCursor(cursor);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(field(), key, modifiers); }
    void type(const QString& text) { QTest::keyClicks(field(), text); }
    // The field shows exactly the editor text: every marker one object
    // character at its place, every other character itself.
    void expectFieldMirrors() const
    {
        // The sizes are compared first so that plain[i] stays in range. A failed ASSERT leaves
        // only this helper; the test that called it goes on.
        const QString text = editor->editorText();
        const QString plain = field()->toPlainText();
        ASSERT_EQ(plain.size(), text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (isMarkerChar(text[i]))
                ASSERT_EQ(plain[i], QChar(QChar::ObjectReplacementCharacter)) << i;
            else if (text[i] == u'\n')
                ASSERT_EQ(plain[i], u'\n') << i;
            else
                ASSERT_EQ(plain[i], text[i]) << i;
        }
    }

    std::unique_ptr<BlockEditor> editor;
    QStringList changes;
};

// The sample must come out as it went in, numbering, callout and blank line included. A media line
// is a bare marker in the editor text, so its id and name are checked separately through
// mediaRefs().
TEST(BlockEditor, EveryLineKindComesBackByteForByte)
{
    const QString every = QStringLiteral(
        "# One\n## Two\n### Three\n- bullet\n1. first\n2. second\n- [ ] open\n- [x] done\n> quote\n"
        "> [!info] note\n---\n![shot.png](att:77)\nplain **bold** ||hidden||\n\nlast");
    BlockEditorArgs args;
    args.initialText = every;
    Fixture f(args);
    EXPECT_EQ(f.editor->text(), every);
    f.expectFieldMirrors();
    EXPECT_EQ(f.editor->mediaRefs(), (QList<MediaRef>{{77, QStringLiteral("shot.png")}}));
}

TEST(BlockEditor, TypingListsMarkersAndEnter)
{
    Fixture f;
    f.type(QStringLiteral("# "));
    EXPECT_EQ(f.editor->editorText(), marked("{H1}"));
    EXPECT_EQ(f.caret(), 1);
    f.type(QStringLiteral("Title"));
    f.key(Qt::Key_Return);
    f.type(QStringLiteral("- a"));
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.editor->editorText(), marked("{H1}Title\n{B}a\n{B}"));
    // The title line takes 7 positions with its line feed, the first bullet 3 with its own, and
    // the new marker 1: 7 + 3 + 1 = 11.
    EXPECT_EQ(f.caret(), 11);
    f.key(Qt::Key_Return);
    // Enter on an empty bullet ends the list: the marker goes and no line is added, so the caret
    // drops from 11 to 10.
    EXPECT_EQ(f.editor->editorText(), marked("{H1}Title\n{B}a\n"));
    EXPECT_EQ(f.caret(), 10);
    f.type(QStringLiteral("---"));
    EXPECT_EQ(f.editor->editorText(), marked("{H1}Title\n{B}a\n{D}\n"));
    // The third dash turns the line into a divider and opens a line below: the marker takes
    // position 10, its line feed 11, and the caret lands at 12.
    EXPECT_EQ(f.caret(), 12);
    f.type(QStringLiteral("1. x"));
    f.key(Qt::Key_Return);
    f.type(QStringLiteral("y"));
    // Enter after "x" carried the numbered kind on. Both lines hold the same marker, so the 1 and
    // the 2 are worked out when the markup is written.
    EXPECT_EQ(f.editor->text(), QStringLiteral("# Title\n- a\n---\n1. x\n2. y"));
    EXPECT_EQ(f.changes.last(), f.editor->text());
    f.expectFieldMirrors();
}

TEST(BlockEditor, ASavedTaskIsWrittenInIt)
{
    // Resets savedTaskEditor() even when an ASSERT leaves the test early, so that the setting
    // doesn't reach later tests in the same process. Declared before the form, it is destroyed
    // after it.
    struct Unregister {
        ~Unregister() { savedTaskEditor() = nullptr; }
    } unregister;
    installSavedTaskEditor();
    SavedTask existing;
    existing.set_id(9);
    existing.set_title("Shopping");
    existing.set_text("- milk");
    TaskForm form(1, existing);
    auto* editor = qobject_cast<BlockEditor*>(form.textEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(form.textField(), nullptr) << "no plain field beside it";
    EXPECT_EQ(editor->text(), QStringLiteral("- milk"));
    // Passes both when there is no bar and when the bar lacks the media button.
    EXPECT_FALSE(editor->bar() && editor->bar()->findChild<QWidget*>(QStringLiteral("docBlockMedia")))
        << "a task takes no attachments";
    form.resize(420, 500);
    form.show();
    QApplication::setActiveWindow(&form);
    // With the caret at the end, Enter follows "milk" and carries the bullet on: only "bread" is
    // typed, yet the markup gains "- bread".
    QTextCursor end = editor->field()->textCursor();
    end.movePosition(QTextCursor::End);
    editor->field()->setTextCursor(end);
    editor->field()->setFocus();
    QTest::keyClick(editor->field(), Qt::Key_Return);
    QTest::keyClicks(editor->field(), QStringLiteral("bread"));
    EXPECT_EQ(form.text(), QStringLiteral("- milk\n- bread"));
    // The text has only two lines, but the editor must still be at least five lines high.
    EXPECT_GE(editor->height(), 5 * editor->field()->fontMetrics().lineSpacing());
}

TEST(BlockEditor, CaretStaysPastMarkersAndTabInsertsSpaces)
{
    BlockEditorArgs args;
    args.initialText = QStringLiteral("- a\n- b");
    Fixture f(args);
    // The positions are 0 marker, 1 "a", 2 line feed, 3 marker, 4 "b". Left from 4 would rest at
    // 3, in front of a marker, so the caret passes on to 2. Home from 5 would also reach 3 and is
    // moved forward to 4.
    f.place(4);
    f.key(Qt::Key_Left);
    EXPECT_EQ(f.caret(), 2);  // the end of the line before
    f.place(5);
    f.key(Qt::Key_Home);
    EXPECT_EQ(f.caret(), 4);  // after the marker, never before it
    f.key(Qt::Key_Tab);
    EXPECT_EQ(f.editor->editorText(), marked("{B}a\n{B}    b"));
    EXPECT_EQ(f.caret(), 8);
    const QString before = f.editor->editorText();
    f.key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(f.editor->editorText(), before);
}

// Tab over a selection that takes a line break goes through the rules: the
// next line's marker never stays inside a line, nor reaches the markup.
TEST(BlockEditor, TabOverALineBreakLeavesNoMarkerInsideALine)
{
    BlockEditorArgs args;
    args.initialText = QStringLiteral("- a\n- b\n> c");
    Fixture f(args);
    ASSERT_EQ(f.editor->editorText(), marked("{B}a\n{B}b\n{Q}c"));
    QTextCursor cursor = f.field()->textCursor();
    // Position 2 is the line feed after "a". Putting four spaces over it joins two lines and would
    // leave the second bullet's marker behind them; that marker is dropped, and the caret ends at
    // 2 + 4 = 6.
    cursor.setPosition(2);
    cursor.setPosition(3, QTextCursor::KeepAnchor);  // the line break alone
    f.field()->setTextCursor(cursor);
    f.key(Qt::Key_Tab);
    EXPECT_EQ(f.editor->editorText(), marked("{B}a    b\n{Q}c"));
    EXPECT_EQ(f.caret(), 6);
    EXPECT_EQ(f.editor->text(), QStringLiteral("- a    b\n> c"));
    EXPECT_EQ(f.changes.last(), f.editor->text());
    f.expectFieldMirrors();
    // A later edit elsewhere finds every line in form.
    f.place(int(f.editor->editorText().size()));
    f.type(QStringLiteral("d"));
    EXPECT_EQ(f.editor->editorText(), marked("{B}a    b\n{Q}cd"));
    for (const QChar c : f.editor->text())
        EXPECT_FALSE(isMarkerChar(c));
}

TEST(BlockEditor, PasteKeepsLineKindsButNotMediaLines)
{
    BlockEditorArgs from;
    from.initialText = QStringLiteral("# T\n- a\n![p](att:5)\n---");
    Fixture source(from);
    source.field()->selectAll();
    source.field()->copy();

    Fixture target;
    target.field()->paste();
    // The media line arrives as an empty line: its marker is dropped but its line feed stays, so
    // the divider is still the fourth line.
    EXPECT_EQ(target.editor->editorText(), marked("{H1}T\n{B}a\n\n{D}"));
    EXPECT_TRUE(target.editor->mediaRefs().isEmpty());
    target.expectFieldMirrors();

    // Elsewhere the copy reads as its plain words.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("T\na\n\n"));

    auto* plain = new QMimeData;
    plain->setText(QStringLiteral("x\ty"));
    // The clipboard takes ownership of the mime data, so it is not deleted here. The caret stands
    // after the divider, which holds no text: the pasted words open a new line, and the tab
    // becomes four spaces.
    QApplication::clipboard()->setMimeData(plain);
    target.field()->paste();
    EXPECT_EQ(target.editor->editorText(), marked("{H1}T\n{B}a\n\n{D}\nx    y"));
    EXPECT_EQ(target.caret(), target.editor->editorText().size());
}

TEST(BlockEditor, HugeAndBrokenPastesLoseNothing)
{
    // 10,000 lines of every kind of marker, a lone surrogate, a stray media
    // marker and about a megabyte of words.
    QString big;
    const QString words(96, u'w');
    for (int i = 0; i < 10000; ++i) {
        // The kinds repeat every five lines: bullet, numbered, open check, a quote marker between
        // "a" and "b", and a media marker with no attachment behind it.
        big += marked(i % 5 == 0 ? "{B}" : i % 5 == 1 ? "{N}" : i % 5 == 2 ? "{C}" : i % 5 == 3 ? "a{Q}b" : "{M}");
        big += words;
        if (i == 500)
            big += QChar(0xDC00);
        big += u'\n';
    }
    Fixture f;
    auto* data = new QMimeData;
    data->setText(big);
    QApplication::clipboard()->setMimeData(data);
    f.field()->paste();
    const QString text = f.editor->editorText();
    EXPECT_EQ(text.count(u'\n'), 10000);
    // Each run of "w" is exactly as long as words, so a line counts once, and a lost or shortened
    // run would lower the number.
    EXPECT_EQ(text.count(words), 10000);
    EXPECT_TRUE(text.contains(QChar(0xDC00)));
    EXPECT_FALSE(text.contains(QChar(marker::media)));
    const QList<DocBlock> blocks = f.editor->blocks();
    // The pasted text ends in a line feed, so an empty last line follows the 10,000.
    ASSERT_EQ(blocks.size(), 10001);
    EXPECT_EQ(blocks[3].kind, DocKind::quote);  // its marker moved to the line start
    EXPECT_EQ(blocks[3].text, QStringLiteral("ab") + words);
    f.expectFieldMirrors();
}

TEST(BlockEditor, BackspaceOverMediaLinesKeepsTheOthersAttachments)
{
    BlockEditorArgs args;
    args.initialText = QStringLiteral("![a](att:1)\n![b](att:2)\n![c](att:3)");
    Fixture f(args);
    // Position 3 is just after the second marker. Media lines look alike in the editor text and
    // are matched to their entries by order, so dropping any entry but the second would give the
    // third line the wrong attachment.
    f.place(3);
    f.key(Qt::Key_Backspace);
    QList<std::uint64_t> ids;
    for (const DocBlock& block : f.editor->blocks())
        if (block.kind == DocKind::media)
            ids.append(*block.attachmentId);
    EXPECT_EQ(ids, (QList<std::uint64_t>{1, 3}));
    f.expectFieldMirrors();
}

TEST(BlockEditor, MediaRowShowsItsNameUntilTheAttachmentArrivesAndClosesByItsButton)
{
    BlockEditorArgs args;
    args.initialText = QStringLiteral("![pic.png](att:5)");
    Fixture f(args);
    QTextDocument* doc = f.field()->document();
    auto rowHeight = [&] { return doc->documentLayout()->blockBoundingRect(doc->firstBlock()).height(); };
    const qreal nameOnly = rowHeight();
    Attachment pic;
    pic.set_id(5);
    pic.set_mime_type("image/png");
    pic.set_width(400);
    pic.set_height(300);
    f.editor->setAttachments({pic});
    // The row has to grow from a line of text to a picture; asking for 50 pixels more keeps a
    // small layout change from passing for it.
    ASSERT_TRUE(tests::waitUntil([&] { return rowHeight() > nameOnly + 50; }));

    f.editor->grab();  // draws the row and its close button
    const QRectF row = doc->documentLayout()->blockBoundingRect(doc->firstBlock());
    // The button is found by its place: 14 pixels in from the row's right edge, at half its
    // height. Document and viewport coordinates agree only while the field is not scrolled.
    const QPoint close(int(row.right()) - 14, int(row.center().y()));
    QTest::mouseClick(f.field()->viewport(), Qt::LeftButton, {}, close);
    EXPECT_TRUE(f.editor->editorText().isEmpty());
    EXPECT_TRUE(f.editor->mediaRefs().isEmpty());
    EXPECT_EQ(f.changes.last(), QString());
}

TEST(BlockEditor, InputMethodTextStaysUnmarkedUntilCommitted)
{
    Fixture f;
    // Preedit text is kept outside the document's content, so "# " neither makes a heading nor
    // reports a change.
    QInputMethodEvent compose(QStringLiteral("# "), {});
    QApplication::sendEvent(f.field(), &compose);
    EXPECT_TRUE(f.editor->editorText().isEmpty());
    EXPECT_TRUE(f.changes.isEmpty());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("ab"));
    QApplication::sendEvent(f.field(), &commit);
    EXPECT_EQ(f.editor->editorText(), QStringLiteral("ab"));
    EXPECT_EQ(f.changes, QStringList{QStringLiteral("ab")});
    // A committed marker character becomes a line kind like a pasted one.
    QInputMethodEvent marker;
    // The caret stands after "ab", so the marker arrives at the end of the line and is moved to
    // its start.
    marker.setCommitString(marked("{B}"));
    QApplication::sendEvent(f.field(), &marker);
    EXPECT_EQ(f.editor->editorText(), marked("{B}ab"));
    f.expectFieldMirrors();
}

TEST(BlockEditor, CheckBoxTapTogglesWithoutMovingTheCaret)
{
    BlockEditorArgs args;
    args.initialText = QStringLiteral("- [ ] a\nb");
    Fixture f(args);
    f.place(4);
    f.editor->grab();  // lays out and draws the markers
    // A cursor made from the first block stands at position 0, in front of the marker, so its
    // rectangle gives the left edge of the box; 10 pixels further in lands on it.
    const QRect start = f.field()->cursorRect(QTextCursor(f.field()->document()->firstBlock()));
    QTest::mouseClick(f.field()->viewport(), Qt::LeftButton, {}, QPoint(start.left() + 10, start.center().y()));
    EXPECT_EQ(f.editor->editorText(), marked("{X}a\nb"));
    // One marker replaces another, so the length is unchanged and position 4, the end of "b",
    // still holds.
    EXPECT_EQ(f.caret(), 4);
    EXPECT_EQ(f.changes.last(), QStringLiteral("- [x] a\nb"));
    f.expectFieldMirrors();
}

TEST(BlockEditor, BarButtonsTurnLinesAndWrapSelections)
{
    BlockEditorArgs args;
    args.initialText = QStringLiteral("# Head\n- item\n---\nabc");
    Fixture f(args);
    QTextCursor cursor = f.field()->textCursor();
    // Position 1 follows the heading's marker and 12 is the start of the divider line, so three
    // lines are touched. The heading becomes a bullet, the line that already is one loses its
    // marker, and the divider is left alone.
    cursor.setPosition(1);
    cursor.setPosition(12, QTextCursor::KeepAnchor);  // from the heading to the divider
    f.field()->setTextCursor(cursor);
    QTest::mouseClick(f.editor->bar()->findChild<QWidget*>(QStringLiteral("docBlockBullet")), Qt::LeftButton);
    EXPECT_EQ(f.editor->editorText(), marked("{B}Head\nitem\n{D}\nabc"));

    // The lost bullet marker moved the last line back by one, so "abc" now spans 13 to 16 instead
    // of 14 to 17.
    cursor.setPosition(13);
    cursor.setPosition(16, QTextCursor::KeepAnchor);
    f.field()->setTextCursor(cursor);
    auto* bold = f.editor->bar()->findChild<QWidget*>(QStringLiteral("formatBold"));
    ASSERT_TRUE(bold);
    QTest::mouseClick(bold, Qt::LeftButton);
    EXPECT_EQ(f.editor->editorText(), marked("{B}Head\nitem\n{D}\n**abc**"));
    EXPECT_EQ(f.field()->textCursor().selectedText(), QStringLiteral("abc"));
    f.expectFieldMirrors();
}

TEST(BlockEditor, QuoteButtonWithoutCaretAppendsAQuoteLine)
{
    BlockEditorArgs args;
    args.initialText = QStringLiteral("text");
    // This editor is never shown or focused, so there is no caret line to turn, and the quote
    // becomes a new last line while "text" stays a paragraph.
    auto editor = std::make_unique<BlockEditor>(args);
    editor->turn(DocKind::quote);
    EXPECT_EQ(editor->editorText(), marked("text\n{Q}"));
}

// How many pixels of a widget's picture are close to a colour.
int pixelsNear(QWidget* widget, const QColor& colour)
{
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A difference under 24 in each channel still counts, which takes in pixels slightly
            // blended with the background.
            if (std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 &&
                std::abs(c.blue() - colour.blue()) < 24)
                ++count;
        }
    return count;
}

TEST(BlockEditor, BarTintsTheCaretLinesKindAndShowsOnlyWhileFocused)
{
    BlockEditorArgs args;
    args.initialText = QStringLiteral("> quoted\n## two");
    args.barWhenFocused = true;
    Fixture f(args);
    ASSERT_TRUE(f.field()->hasFocus());
    EXPECT_TRUE(f.editor->bar()->isVisible());
    // Position 3 is inside "quoted". Position 12, used further down, is the end of the text: 8 for
    // the first line with its marker and line feed, then a marker and "two".
    f.place(3);
    EXPECT_EQ(f.editor->caretKind(), DocKind::quote);
    const QColor accent = skinOf(f.editor.get()).accentText;
    auto* quote = f.editor->bar()->findChild<QWidget*>(QStringLiteral("docBlockQuote"));
    auto* bullet = f.editor->bar()->findChild<QWidget*>(QStringLiteral("docBlockBullet"));
    auto* h2 = f.editor->bar()->findChild<QWidget*>(QStringLiteral("docBlockH2"));
    // Asking for more than 10 pixels keeps a few stray ones from passing for a tinted button.
    EXPECT_GT(pixelsNear(quote, accent), 10);
    EXPECT_EQ(pixelsNear(bullet, accent), 0);
    EXPECT_EQ(pixelsNear(h2, accent), 0);
    f.place(12);
    EXPECT_EQ(f.editor->caretKind(), DocKind::h2);
    EXPECT_GT(pixelsNear(h2, accent), 10);
    EXPECT_EQ(pixelsNear(quote, accent), 0);

    QWidget other;
    other.show();
    // Activating another window takes the focus from the field; the bar's visibility is checked
    // only after the resulting events have been processed.
    QApplication::setActiveWindow(&other);
    other.setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(f.editor->bar()->isVisible());
    QApplication::setActiveWindow(f.editor.get());
    f.field()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(f.editor->bar()->isVisible());
}

TEST(BlockEditor, WheelOverAnOverflowingBarScrollsItSideways)
{
    BlockEditorArgs args;
    QString many;
    for (int i = 0; i < 80; ++i)
        many += QStringLiteral("line\n\n");
    args.initialText = many;
    args.scrollable = true;
    // The small size makes both the bar and the page overflow. The two ASSERTs below confirm it:
    // on a page that cannot scroll, an unmoved scroll bar would prove nothing.
    Fixture f(args, QSize(260, 300));
    BlockEditorBar* bar = f.editor->bar();
    ASSERT_GT(bar->scrollMaximum(), 0);
    QScrollBar* page = f.field()->verticalScrollBar();
    ASSERT_GT(page->maximum(), 0);
    const int documentAt = page->value();
    auto* row = bar->findChild<QScrollArea*>();
    const QPointF at(20, 20);
    // One notch down, given as a vertical angle delta without a pixel delta, so the bar itself has
    // to turn it into sideways movement.
    QWheelEvent wheel(at, row->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(row->viewport(), &wheel);
    EXPECT_GT(bar->scrollOffset(), 0);
    EXPECT_EQ(page->value(), documentAt);
}

TEST(BlockEditor, AttachOneAtATimeThroughTheEmbedder)
{
    Completer<std::optional<Attachment>> pending;
    int asked = 0;
    BlockEditorArgs args;
    args.initialText = QStringLiteral("first");
    // The coroutine runs up to its wait as soon as it is called, so asked rises at once while the
    // answer stays open until pending.complete().
    args.onAttach = [&]() -> QCoro::Task<std::optional<Attachment>> {
        ++asked;
        co_return co_await pending.future();
    };
    Fixture f(args);
    f.place(2);
    auto* attach = f.editor->bar()->findChild<QWidget*>(QStringLiteral("docBlockMedia"));
    auto* busy = f.editor->bar()->findChild<QWidget*>(QStringLiteral("docBlockMediaBusy"));
    ASSERT_TRUE(attach && busy);
    f.editor->attach();
    // This call comes while the first still waits for its answer, and it must not ask the embedder
    // again.
    f.editor->attach();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(f.editor->attaching());
    EXPECT_FALSE(attach->isVisible());
    EXPECT_TRUE(busy->isVisible());

    Attachment picked;
    picked.set_id(9);
    picked.set_filename("f.png");
    pending.complete(picked);
    ASSERT_TRUE(tests::waitUntil([&] { return !f.editor->attaching(); }));
    // The caret was inside "first", yet the word is not split: the media line goes below the caret
    // line, with an empty line after it.
    EXPECT_EQ(f.editor->editorText(), marked("first\n{M}\n"));
    EXPECT_EQ(f.editor->mediaRefs(), (QList<MediaRef>{{9, QStringLiteral("f.png")}}));
    // The markup parts the paragraph from the media line with a blank line and leaves out the
    // empty last line, so its line feeds differ from those of the editor text.
    EXPECT_EQ(f.editor->text(), QStringLiteral("first\n\n![f.png](att:9)"));
    EXPECT_TRUE(attach->isVisible());
    f.expectFieldMirrors();
}

TEST(BlockEditor, AttachResultForAClosedEditorIsDropped)
{
    Completer<std::optional<Attachment>> pending;
    QStringList changes;
    BlockEditorArgs args;
    // The list belongs to the test, so a report made after the editor is gone would still be
    // recorded.
    args.onChanged = [&](const QString& markup) { changes.append(markup); };
    args.onAttach = [&]() -> QCoro::Task<std::optional<Attachment>> { co_return co_await pending.future(); };
    auto editor = std::make_unique<BlockEditor>(args);
    editor->attach();
    editor.reset();
    Attachment picked;
    picked.set_id(1);
    pending.complete(picked);
    // A check straight after complete() could come too early to catch a late report, so the test
    // first waits for its own callback on the same future.
    bool resumed = false;
    pending.future().onDone([&] { resumed = true; });
    ASSERT_TRUE(tests::waitUntil([&] { return resumed; }));
    EXPECT_TRUE(changes.isEmpty());
}

TEST(BlockEditor, LinkGoesAfterTheMarkerAtTheSelectionStart)
{
    BlockEditorArgs args;
    args.initialText = QStringLiteral("- item");
    args.onLink = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("[p](doc:42)"); };
    Fixture f(args);
    QTextCursor cursor = f.field()->textCursor();
    // The selection runs from in front of the marker through "it". The link goes in at its start,
    // moved past the marker to position 1, and the selected letters stay.
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    f.field()->setTextCursor(cursor);
    f.editor->link();
    ASSERT_TRUE(tests::waitUntil([&] { return f.editor->editorText().contains(u"doc:42"); }));
    EXPECT_EQ(f.editor->editorText(), marked("{B}[p](doc:42)item"));
    // One position for the marker plus the 11 characters of the link.
    EXPECT_EQ(f.caret(), 12);
    EXPECT_EQ(f.changes.last(), QStringLiteral("- [p](doc:42)item"));
}

TEST(BlockEditor, HintShowsOnAnEmptyEditorBelowItsHeader)
{
    auto* header = new QWidget;
    header->setFixedHeight(50);
    BlockEditorArgs args;
    args.header = header;
    args.scrollable = true;
    args.insets = QMargins(16, 0, 16, 120);
    Fixture f(args);
    EXPECT_FALSE(f.editor->hint().isEmpty());
    EXPECT_FALSE(f.editor->hasWords());
    const QColor hint = f.field()->palette().color(QPalette::PlaceholderText);
    // The text and its hint start below the header, which stays at the top.
    EXPECT_GE(f.field()->cursorRect().top(), 50);
    EXPECT_EQ(header->geometry().top(), 0);
    QImage shown = f.field()->viewport()->grab().toImage();
    int hinted = 0;
    // Scans a band just below the header, starting at the left inset of 16. Fully transparent
    // pixels are skipped, as nothing was drawn there whose colour could be compared.
    for (int y = 50; y < 80; ++y)
        for (int x = 16; x < 200; ++x)
            hinted += shown.pixelColor(x, y).alpha() > 0 && std::abs(shown.pixelColor(x, y).red() - hint.red()) < 30;
    EXPECT_GT(hinted, 10);

    f.type(QStringLiteral("x"));
    shown = f.field()->viewport()->grab().toImage();
    int after = 0;
    // Starts at 40 instead of 16 to step over the typed letter, whose blended edges could come
    // close to the hint's colour.
    for (int y = 50; y < 80; ++y)
        for (int x = 40; x < 200; ++x)
            after += shown.pixelColor(x, y).alpha() > 0 && std::abs(shown.pixelColor(x, y).red() - hint.red()) < 30;
    EXPECT_EQ(after, 0);  // past the typed "x", nothing is drawn any more
}

}  // namespace
}  // namespace kestu
