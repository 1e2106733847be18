// The page editor against the fake server on a hand-moved clock: the write
// 1,200 ms after a change (and after opening a template page), one write at a
// time with changes typed meanwhile kept unsaved, the title's fallbacks, a
// refused write keeping the text and the editor open, the save when the
// editor is removed, the link sheet and its labels, and delete.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QTextEdit>

#include "app/block_editor/block_editor.h"
#include "app/screens/work/doc_editor.h"
#include "app/spaces/doc_blocks.h"
#include "app/spaces/markdown_lite.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Builds a page of chat 20, the same chat open() gives the editor. The parent id is left unset and
// so reads as 0; a test that needs one sets it afterwards, as store() does.
WorkDoc docOf(std::uint64_t id, const std::string& title, const std::string& body = {})
{
    WorkDoc doc;
    doc.set_id(id);
    doc.set_chat_id(20);
    doc.set_kind("doc");
    doc.set_title(title);
    doc.set_body(body);
    return doc;
}

// Holds one editor in a real window and stands between it and the fake server: writes pile up in
// held until a test answers them with store() or refuseOldest(). The callbacks given in open()
// record what the editor reports in saved, deleted and closed, so a test can tell "not yet" from
// "never" by looking at both sides.
class DocEditorTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        signIn({Account{anna, QStringLiteral("token-a")}});
        // Each write is parked with no reply, which keeps the editor in its saving state for as
        // long as the test wants. Without this a change typed during a write could not be staged
        // reliably.
        server.on(Envelope::kWorkDocUpsertRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            held.push_back(request);
            return std::nullopt;  // answered by the test
        });
        installAppMessenger(&window);
        window.resize(900, 800);
        window.show();
    }

    void TearDown() override
    {
        // Removing an editor can itself send a write, so it has to go while the session and server
        // are still up. Many tests have deleted it already; the QPointer is then null and the
        // delete does nothing.
        delete editor.data();
        // Objects handed to deleteLater() are destroyed here rather than in some later event loop,
        // when the session they may refer to is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SessionFixture::TearDown();
    }

    // Takes the page, parent, initial text and page list from the test, and overwrites the chat id
    // and the three callbacks whatever the test put there. The window is the editor's parent and
    // owns it; the member only observes.
    void open(DocEditorInputs in)
    {
        in.chatId = 20;
        in.onSaved = [this](const WorkDoc& doc) { saved.push_back(doc); };
        in.onDeleted = [this] { ++deleted; };
        in.onClose = [this] { ++closed; };
        editor = new DocEditor(std::move(in), &window);
        editor->resize(window.size());
        editor->show();
        // Adds no time, so the full kDocAutosaveMs still lies ahead when a test begins to move the
        // clock.
        clock.advance(0);
    }

    // Answers the oldest held write with the page as stored under `id`.
    void store(std::uint64_t id)
    {
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // line.
        ASSERT_FALSE(held.empty());
        // Copied, not referenced: the erase below destroys the element, while asked and the reply
        // still need the request.
        const Envelope request = held.front();
        held.erase(held.begin());
        const WorkDocUpsertRequest& asked = request.work_doc_upsert_request();
        Envelope reply;
        WorkDoc* doc = reply.mutable_work_doc_updated()->mutable_doc();
        *doc = docOf(id, asked.title(), asked.body());
        // Has to follow the assignment of the whole page, which would otherwise reset the parent
        // to 0.
        doc->set_parent_id(asked.parent_id());
        server.reply(request, reply);
        // Waits for the end of saving, not for saved: after a change typed during the write the
        // state is dirty. The editor must still exist, so a write that outlives its editor is
        // answered by hand instead.
        ASSERT_TRUE(waitUntil([&] { return editor && editor->saveState() != DocSaveState::saving; }));
    }

    // Does not wait for the editor to notice, because one caller has already deleted it. Callers
    // wait for the failed state or for the toast.
    void refuseOldest()
    {
        ASSERT_FALSE(held.empty());
        const Envelope request = held.front();
        held.erase(held.begin());
        Envelope reply;
        reply.mutable_error()->set_reason("no");
        server.reply(request, reply);
    }

    // Waits for at least count unanswered writes, then insists on exactly that many, so two writes
    // where one is due give false. Answered writes have left held and do not count.
    bool writesArrive(std::size_t count)
    {
        return waitUntil([&] { return held.size() >= count; }, 2000) && held.size() == count;
    }

    void retitle(const QString& title) { editor->titleField()->setPlainText(title); }

    QWidget window;
    // Becomes null when the editor is deleted, whether by a test or by the window.
    QPointer<DocEditor> editor;
    std::vector<Envelope> held;
    std::vector<WorkDoc> saved;
    int deleted = 0;
    int closed = 0;
};

TEST_F(DocEditorTest, ATemplatePageLeftUntouchedIsWrittenOnceAfterTheDelay)
{
    open({.parentId = 7, .initialTitle = QStringLiteral("Meeting notes"), .initialBody = QStringLiteral("## Agenda\n- one")});
    EXPECT_FALSE(editor->deleteButton()->isVisible());
    // One millisecond short of the delay nothing may be sent. The 50 ms that follow are real time,
    // in which a write sent too early would reach the server; they do not move the test's clock.
    clock.advance(kDocAutosaveMs - 1);
    QTest::qWait(50);
    EXPECT_TRUE(held.empty());
    clock.advance(1);
    ASSERT_TRUE(writesArrive(1));
    const WorkDocUpsertRequest& asked = held.front().work_doc_upsert_request();
    // Id 0 marks a page the server has not stored yet. The id in the reply, 41, then becomes
    // storedId(), and only from then on is the delete button shown.
    EXPECT_EQ(asked.id(), 0u);
    EXPECT_EQ(asked.title(), "Meeting notes");
    EXPECT_EQ(asked.body(), "## Agenda\n- one");
    EXPECT_EQ(asked.parent_id(), 7u);
    EXPECT_EQ(asked.kind(), "doc");
    EXPECT_EQ(editor->saveState(), DocSaveState::saving);
    store(41);
    EXPECT_EQ(editor->saveState(), DocSaveState::saved);
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("docSaveState"))->text(), QStringLiteral("Saved"));
    EXPECT_EQ(editor->storedId(), 41u);
    EXPECT_TRUE(editor->deleteButton()->isVisible());
    ASSERT_EQ(saved.size(), 1u);
    // Back on a saved page writes nothing more.
    runLogged(editor->close(), QStringLiteral("test: back"));
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
    QTest::qWait(50);
    EXPECT_TRUE(held.empty());
}

// Goes through each way a write could slip out of an empty page: leaving, deleting, removing the
// widget and letting the delay pass twice over. Deleting it still calls onDeleted, but asks the
// server nothing, as there is no stored page.
TEST_F(DocEditorTest, ANewEmptyPageLeavesAtOnceAndIsNeverWritten)
{
    open({});
    EXPECT_FALSE(editor->deleteButton()->isVisible());
    runLogged(editor->close(), QStringLiteral("test: back"));
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
    runLogged(editor->remove(), QStringLiteral("test: delete"));
    EXPECT_EQ(deleted, 1);
    delete editor.data();
    clock.advance(kDocAutosaveMs * 2);
    QTest::qWait(50);
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(server.received(Envelope::kWorkDocDeleteRequest).empty());
}

TEST_F(DocEditorTest, TheTitleFallsBackToTheFirstWordsThenToUntitled)
{
    const QString longLine = QString(70, QLatin1Char('w'));
    // A title of spaces counts as none. The body's "---" has no words and is passed over, so "#
    // Heading words" on the next line gives the title, without its mark. A line of 70 letters is
    // cut to 64.
    struct Case {
        QString title;
        QString body;
        QString stored;
    } cases[] = {
        {QStringLiteral("  Plan  "), QStringLiteral("Body"), QStringLiteral("Plan")},
        {QString(), QStringLiteral("---\n# Heading words\nmore"), QStringLiteral("Heading words")},
        {QStringLiteral("   "), longLine, longLine.left(64)},
        {QString(), QStringLiteral("---"), QStringLiteral("Untitled")},
        {QString(), QString(), QStringLiteral("Untitled")},
    };
    for (const Case& c : cases) {
        open({.initialTitle = c.title, .initialBody = c.body});
        EXPECT_EQ(editor->titleText(), c.stored) << c.body.toStdString();
        delete editor.data();
        clock.advance(kDocAutosaveMs);
        for (std::size_t i = 0; i < held.size(); ++i)
            EXPECT_EQ(held[i].work_doc_upsert_request().title(), c.stored.toStdString());
        held.clear();
    }
}

TEST_F(DocEditorTest, AChangeTypedDuringAWriteStaysUnsavedAndIsWrittenNext)
{
    open({.page = docOf(9, "Plan", "text")});
    retitle(QStringLiteral("Plan 2"));
    EXPECT_EQ(editor->saveState(), DocSaveState::dirty);
    clock.advance(kDocAutosaveMs);
    ASSERT_TRUE(writesArrive(1));
    EXPECT_EQ(held.front().work_doc_upsert_request().id(), 9u);
    // The write in flight carries "Plan 2", so its success cannot settle "Plan 3". The state goes
    // back to dirty at once and must stay so when the reply comes.
    retitle(QStringLiteral("Plan 3"));
    EXPECT_EQ(editor->saveState(), DocSaveState::dirty);
    store(9);
    EXPECT_EQ(editor->saveState(), DocSaveState::dirty);
    // The timer of the second change is still running: one write at a time.
    EXPECT_TRUE(held.empty());
    clock.advance(kDocAutosaveMs);
    ASSERT_TRUE(writesArrive(1));
    EXPECT_EQ(held.front().work_doc_upsert_request().title(), "Plan 3");
    store(9);
    EXPECT_EQ(editor->saveState(), DocSaveState::saved);
}

TEST_F(DocEditorTest, ARefusedWriteKeepsTheTextAndTheEditorOpen)
{
    open({.page = docOf(9, "Plan", "text")});
    retitle(QStringLiteral("Plan 2"));
    clock.advance(kDocAutosaveMs);
    ASSERT_TRUE(writesArrive(1));
    refuseOldest();
    ASSERT_TRUE(waitUntil([&] { return editor->saveState() == DocSaveState::failed; }));
    EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("Could not save — try again"));
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("docSaveState"))->text(),
              QStringLiteral("Could not save — try again"));
    // Back tries once more; refused again, the editor stays with its text.
    runLogged(editor->close(), QStringLiteral("test: back"));
    // The clock has not moved since the refusal, so this write comes from close() itself and not
    // from the autosave timer.
    ASSERT_TRUE(writesArrive(1));
    EXPECT_EQ(held.front().work_doc_upsert_request().title(), "Plan 2");
    refuseOldest();
    ASSERT_TRUE(waitUntil([&] { return editor->saveState() == DocSaveState::failed; }));
    // Real time for a mistaken onClose to arrive before closed is checked.
    QTest::qWait(50);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(editor->titleField()->toPlainText(), QStringLiteral("Plan 2"));
}

TEST_F(DocEditorTest, RemovingTheEditorWritesWhatIsNotYetStored)
{
    open({.page = docOf(9, "Plan", "text")});
    retitle(QStringLiteral("Plan, late"));
    // Only half the delay has passed, so the timer is not due and the write below can come only
    // from the removal.
    clock.advance(kDocAutosaveMs / 2);
    delete editor.data();
    ASSERT_TRUE(writesArrive(1));
    EXPECT_EQ(held.front().work_doc_upsert_request().title(), "Plan, late");
    EXPECT_EQ(held.front().work_doc_upsert_request().id(), 9u);
    // Its failure is said, though nobody is there to keep the text.
    refuseOldest();
    ASSERT_TRUE(waitUntil([&] { return appMessenger()->isShowing(); }));
    EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("Could not save — try again"));
    EXPECT_TRUE(saved.empty());
}

// The first write goes out with id 0 and its answer is the only source of the real id. The later
// text therefore has to wait for that answer even though the editor is gone; sent at once, it
// would carry 0 again and create another page.
TEST_F(DocEditorTest, ANewPageRemovedDuringItsFirstWriteIsWrittenAgainUnderTheSameId)
{
    open({});
    retitle(QStringLiteral("Draft"));
    clock.advance(kDocAutosaveMs);
    ASSERT_TRUE(writesArrive(1));
    retitle(QStringLiteral("Draft, longer"));
    delete editor.data();
    // The first write's answer comes after the editor went.
    const Envelope first = held.front();
    // With the first write taken out, the count of one below can only be the second.
    held.erase(held.begin());
    Envelope reply;
    *reply.mutable_work_doc_updated()->mutable_doc() = docOf(77, "Draft");
    server.reply(first, reply);
    ASSERT_TRUE(writesArrive(1));
    EXPECT_EQ(held.front().work_doc_upsert_request().id(), 77u);  // not a second page
    EXPECT_EQ(held.front().work_doc_upsert_request().title(), "Draft, longer");
}

TEST_F(DocEditorTest, RemovingAMediaLineDropsItsAttachmentAtTheNextWrite)
{
    WorkDoc page = docOf(9, "Files");
    page.set_body(serializeDocBlocks({{.kind = DocKind::paragraph, .text = QStringLiteral("See")},
                                      {.kind = DocKind::media, .attachmentId = 5, .name = QStringLiteral("a.png")},
                                      {.kind = DocKind::media, .attachmentId = 6, .name = QStringLiteral("b.pdf")}})
                      .toStdString());
    open({.page = page});
    // Both media lines must be recognised first, or the removal below would prove nothing.
    ASSERT_EQ(editor->blockEditor()->mediaRefs().size(), 2);
    // The first media line starts after the paragraph's line.
    const int offset = int(editor->blockEditor()->editorText().indexOf(QLatin1Char('\n'))) + 1;
    editor->blockEditor()->removeMedia(offset);
    clock.advance(kDocAutosaveMs);
    ASSERT_TRUE(writesArrive(1));
    const auto& ids = held.front().work_doc_upsert_request().attachment_ids();
    // Compares the whole list, so 5 has to be gone and 6 has to remain.
    EXPECT_EQ(std::vector<std::uint64_t>(ids.begin(), ids.end()), std::vector<std::uint64_t>{6});
}

TEST_F(DocEditorTest, TheLinkSheetOffersOtherPagesAndItsLabelsStayOneLink)
{
    open({.page = docOf(9, "Self"),
          .pages = {docOf(9, "Self"), docOf(12, "Plan ]v2\nfinal"), docOf(13, "")}});
    // The outer optional tells whether link() has finished, the inner one is its answer, which may
    // itself be empty.
    std::optional<std::optional<QString>> picked;
    // Named so that it outlives the wait: the captures live in the lambda object, and the
    // coroutine still writes picked through them after the click resumes it.
    const auto asking = [&]() -> QCoro::Task<void> {
        auto linking = editor->link();
        picked = co_await std::move(linking);
    };
    runLogged(asking(), QStringLiteral("test: link"));
    auto* sheet = window.findChild<WindowModal*>(QStringLiteral("docLinkSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("pickCaption"))->text(), QStringLiteral("Which page?"));
    EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("pickRow-2")), nullptr);  // the page itself is left out
    // With page 9 left out, page 12 is row 0 and page 13 is row 1. Page 13 has an empty title, so
    // its label falls back to "Untitled".
    auto* untitled = sheet->findChild<QWidget*>(QStringLiteral("pickRow-1"));
    ASSERT_NE(untitled, nullptr);
    QTest::mouseClick(untitled, Qt::LeftButton, {}, untitled->rect().center());
    ASSERT_TRUE(waitUntil([&] { return picked.has_value(); }));
    EXPECT_EQ(picked->value_or(QString()), QStringLiteral("[Untitled](doc:13)"));

    // A title with "]" or a line break still makes one link to its page.
    for (const std::string title : {"Plan ]v2\nfinal", "a]b", "one\r\ntwo", "[x]"}) {
        // Reads the markup back with the app's own inline parser, as a stray "]" would show up as
        // extra spans or a lost link.
        const QString markup = docLinkMarkup(docOf(12, title));
        const QList<MdSpan> spans = parseMarkdownInline(markup);
        ASSERT_EQ(spans.size(), 1) << title;
        EXPECT_EQ(spans[0].link.value_or(QString()), QStringLiteral("doc:12")) << title;
        EXPECT_FALSE(spans[0].text.contains(QLatin1Char('\n'))) << title;
    }
    // The "]" and the line break each turn into a space; with the space already after "Plan" that
    // makes two in a row.
    EXPECT_EQ(docLinkMarkup(docOf(12, "Plan ]v2\nfinal")), QStringLiteral("[Plan  v2 final](doc:12)"));
}

TEST_F(DocEditorTest, TheLinkSheetOfANewPageSaysWhenThereIsNoOtherPage)
{
    open({});
    runLogged([&]() -> QCoro::Task<void> {
        auto linking = editor->link();
        co_await std::move(linking);
    }(), QStringLiteral("test: link"));
    auto* sheet = window.findChild<WindowModal*>(QStringLiteral("docLinkSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("pickEmpty"))->text(), QStringLiteral("No other pages yet"));
    sheet->answer(-1);
}

TEST_F(DocEditorTest, DeletingAStoredPageAsksTheServerAndAFailureKeepsTheEditor)
{
    server.refuse(Envelope::kWorkDocDeleteRequest, QStringLiteral("no"));
    open({.page = docOf(9, "Plan")});
    EXPECT_TRUE(editor->deleteButton()->isVisible());
    runLogged(editor->remove(), QStringLiteral("test: delete"));
    ASSERT_TRUE(waitUntil([&] { return appMessenger()->isShowing(); }));
    EXPECT_EQ(deleted, 0);
    // Drops the refusal, and with it the handler from SetUp that holds writes. No text is changed
    // in this test, so none is expected.
    server.clearHandlers();
    server.on(Envelope::kWorkDocDeleteRequest, [](const Envelope&) -> std::optional<Envelope> {
        Envelope reply;
        // A deletion is answered with the same message as a write, told apart by its deleted flag.
        reply.mutable_work_doc_updated()->mutable_doc()->set_id(9);
        reply.mutable_work_doc_updated()->set_deleted(true);
        return reply;
    });
    runLogged(editor->remove(), QStringLiteral("test: delete"));
    ASSERT_TRUE(waitUntil([&] { return deleted == 1; }));
    EXPECT_EQ(server.received(Envelope::kWorkDocDeleteRequest).back().work_doc_delete_request().id(), 9u);
}

}  // namespace
}  // namespace kestu::tests
