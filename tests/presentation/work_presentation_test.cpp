// The presentation editor screen against the fake server: what it shows for
// empty and full decks, the strip and the Slide button, framing shapes,
// drags kept on the slide with one save at their end, in-place text and
// Escape, the compact layout at 359 and 360 px, and a deck read only.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTextEdit>

#include "app/block_editor/block_editor.h"
#include "app/screens/work/canvas/canvas_toolbar.h"
#include "app/screens/work/presentation/presentation_slide_view.h"
#include "app/screens/work/presentation/work_presentation.h"
#include "app/widgets/toast.h"
#include "tests/support/api_fixture.h"
#include "tests/support/await.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

// Builds a deck body through the real encoder, with slides titled S1, S2 and so on. Raw node JSON
// is then spliced into the first empty "nodes" list, which belongs to slide 0. The splice relies
// on the encoder writing that list as "nodes":[] with no blanks; otherwise find gives npos and
// replace throws std::out_of_range. With a count of 0 the nodes are ignored.
std::string deckWithSlides(int count, const std::string& firstNodes = "")
{
    PresentationData deck;
    for (int i = 0; i < count; ++i) {
        PresentationSlide slide;
        slide.title = "S" + std::to_string(i + 1);
        deck.slides.push_back(slide);
    }
    std::string body = deck.encode();
    if (!firstNodes.empty() && count > 0) {
        const std::string empty = R"("nodes":[])";
        body.replace(body.find(empty), empty.size(), R"("nodes":[)" + firstNodes + "]");
    }
    return body;
}

// Two nodes that don't overlap: text t covers x 5 to 605 and y 3 to 163, and rectangle r covers x
// 400 to 600 and y 300 to 400. The tests aim at them by these numbers, such as (100, 80) for t and
// (500, 350) for the middle of r. List order is stacking order, so r is in front.
const char* const kNodes =
    R"({"id":"t","k":"text","x":5,"y":3,"w":600,"h":160,"c":4294959738,"t":"Hello","fs":36},)"
    R"({"id":"r","k":"rect","x":400,"y":300,"w":200,"h":100,"c":4288597247})";

class WorkPresentationTest : public tests::ApiFixture {
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        // The fake server answers each save by echoing the sent id, chat, title and body as the
        // stored document, so a save completes as accepted. The kind and creator match those in
        // openDeck.
        server.on(Envelope::kWorkDocUpsertRequest, [](const Envelope& request) -> std::optional<Envelope> {
            const auto& upsert = request.work_doc_upsert_request();
            Envelope reply;
            WorkDoc* doc = reply.mutable_work_doc_updated()->mutable_doc();
            doc->set_id(upsert.id());
            doc->set_chat_id(upsert.chat_id());
            doc->set_title(upsert.title());
            doc->set_kind("presentation");
            doc->set_body(upsert.body());
            doc->set_created_by_id(1);
            return reply;
        });
        open();
        window.resize(1000, 800);
        installAppMessenger(&window);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    // The screen was built with the fixture's api, so it is deleted, and the event loop settled,
    // before the base fixture is torn down.
    void TearDown() override
    {
        delete screen;
        screen = nullptr;
        tests::FakeClock::settle();
        ApiFixture::TearDown();
    }

    // Replaces the current screen, so one test can open several decks in turn. References taken
    // from the previous screen, such as its state, view or nodes, dangle after the call. The size
    // is given to the screen itself and not to the window; its height decides whether the compact
    // layout can apply.
    WorkPresentation& openDeck(const std::string& body, bool mayEdit = true, QSize size = QSize(1000, 800))
    {
        delete screen;
        WorkDoc doc;
        doc.set_id(12);
        doc.set_chat_id(3);
        doc.set_kind("presentation");
        doc.set_title("Review");
        doc.set_body(body);
        doc.set_created_by_id(1);
        screen = new WorkPresentation(api, {3, doc, mayEdit, false, 1}, &window, {[this] { ++closed; }, {}});
        screen->resize(size);
        screen->show();
        return *screen;
    }

    std::vector<Envelope> upserts() const { return server.received(Envelope::kWorkDocUpsertRequest); }
    // The tests ask about a container some levels above the toolbar or strip, so an extra wrapper
    // widget in the layout changes which one is asked. isVisibleTo(screen) looks only at the
    // hidden state between that container and the screen, not at whether the window is really on
    // display.
    bool toolbarShown() { return screen->toolbar()->parentWidget()->parentWidget()->parentWidget()->isVisibleTo(screen); }
    bool stripShown() { return screen->strip()->parentWidget()->parentWidget()->isVisibleTo(screen); }
    bool slideShown() { return screen->slideView()->isVisibleTo(screen); }

    tests::TempAppFolder folder;
    QWidget window;
    WorkPresentation* screen = nullptr;
    // Counts the calls of the close callback. openDeck doesn't reset it, so a test that opens
    // several decks has to do so itself.
    int closed = 0;
};

TEST_F(WorkPresentationTest, WhatEmptyDecksShow)
{
    // A deck without slides: only the strip with the Slide button.
    openDeck(R"({"v":1,"slides":[]})");
    EXPECT_TRUE(stripShown());
    EXPECT_EQ(screen->strip()->chipCount(), 0);
    EXPECT_TRUE(screen->strip()->hasAddButton());
    EXPECT_FALSE(slideShown());
    EXPECT_FALSE(toolbarShown());
    // An empty body: the header alone.
    openDeck("");
    EXPECT_FALSE(stripShown());
    EXPECT_FALSE(slideShown());
    EXPECT_FALSE(toolbarShown());
}

TEST_F(WorkPresentationTest, SlidesAreAddedOrderedAndDeleted)
{
    openDeck(deckWithSlides(2));
    // The label is the slide's number counted from one, two blanks and the title, while
    // state().current counts from zero.
    EXPECT_EQ(screen->strip()->chipLabel(0), QStringLiteral("1  S1"));
    EXPECT_TRUE(toolbarShown());
    EXPECT_FALSE(screen->tool(QStringLiteral("previous"))->enabled);
    EXPECT_TRUE(screen->tool(QStringLiteral("next"))->enabled);
    ASSERT_TRUE(screen->pressTool(QStringLiteral("next")));
    EXPECT_EQ(screen->state().current, 1);
    EXPECT_EQ(screen->state().deck().slides[1].title, "S1");
    EXPECT_FALSE(screen->tool(QStringLiteral("next"))->enabled);
    // The new slide goes to the end and becomes the current one: two slides become three and the
    // index becomes 2.
    QTest::mouseClick(screen->strip(), Qt::LeftButton, {}, screen->strip()->addRect().center().toPoint());
    ASSERT_EQ(screen->state().deck().slides.size(), 3u);
    EXPECT_EQ(screen->state().current, 2);
    EXPECT_TRUE(screen->state().dirty());
    QTest::mouseClick(screen->strip(), Qt::LeftButton, {}, screen->strip()->chipRect(0).center().toPoint());
    EXPECT_EQ(screen->state().current, 0);
    // Slide 0 is current, and deleting it three times empties the deck. The index has to stay 0
    // throughout, even when no slide is left for it to point at.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(screen->pressTool(QStringLiteral("deleteSlide")));
    EXPECT_TRUE(screen->state().deck().slides.empty());
    EXPECT_EQ(screen->state().current, 0);
    EXPECT_FALSE(toolbarShown());
    EXPECT_FALSE(slideShown());
    // Saving waits on the fake clock, so nothing needs real time here. The added slide and the
    // three deletions go out as one request that carries only the final, empty deck.
    clock.advance(700);
    ASSERT_TRUE(tests::waitUntil([&] { return upserts().size() == 1u; }));
    EXPECT_EQ(upserts()[0].work_doc_upsert_request().body(), R"({"v":1,"slides":[]})");
}

TEST_F(WorkPresentationTest, AtAHundredSlidesTheSlideButtonGoes)
{
    openDeck(deckWithSlides(100));
    EXPECT_FALSE(screen->strip()->hasAddButton());
    // Calling addSlide directly goes round the missing button and shows that the method keeps the
    // limit of 100 too. One deletion leaves 99 slides and brings the button back.
    screen->addSlide();
    EXPECT_EQ(screen->state().deck().slides.size(), 100u);
    ASSERT_TRUE(screen->pressTool(QStringLiteral("deleteSlide")));
    EXPECT_TRUE(screen->strip()->hasAddButton());
}

TEST_F(WorkPresentationTest, AShapeAddedOverSelectedTextFramesItFromBehind)
{
    openDeck(deckWithSlides(1, kNodes));
    WorkPresentationState& state = screen->state();
    // Nothing selected: the plain template, in front.
    screen->_addShape("ellipse");
    // This refers to the slide's node list itself, so it follows later insertions as long as the
    // list of slides isn't changed. References to single nodes are less durable: inserting a node
    // may move them, which is why the nodes are read by index again after each added shape.
    const auto& nodes = state.deck().slides[0].nodes;
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[2].kind, "ellipse");
    EXPECT_EQ(nodes[2].rect(), QRectF(110, 130, 340, 180));
    EXPECT_EQ(nodes[2].color, 0xFF9ED0FFu);
    EXPECT_FALSE(nodes[2].radius);
    EXPECT_EQ(state.selectedId(), nodes[2].id);

    state._select(&nodes[0]);
    screen->_addShape("rect");
    ASSERT_EQ(nodes.size(), 4u);
    // The text's 600 by 160 grows by 24 to 624 by 184. Its place at (5, 3) leaves no room for the
    // margin on the left and top, so the corner is held at 0 and the size isn't cut to match.
    const CanvasItem& frame = nodes[0];
    EXPECT_EQ(nodes[1].id, "t");  // the frame lies directly behind the text
    EXPECT_EQ(frame.kind, "rect");
    // Near the corner the frame stops at 0 while its size stays 24 larger.
    EXPECT_EQ(frame.rect(), QRectF(0, 0, 624, 184));
    EXPECT_EQ(frame.color, 0u);
    EXPECT_EQ(frame.stroke, std::optional<std::uint32_t>(0xFFFFFFFF));  // the text's colour on the dark slide
    EXPECT_EQ(frame.radius, std::optional<double>(12));
    // A frame of a frame never grows past the slide.
    CanvasItem& wide = state.deck().slides[0].nodes[0];
    // With the margin of 24 these would become 974 and 554, so both sides meet the slide's limits
    // of 960 and 540.
    wide.w = 950;
    wide.h = 530;
    state._select(&wide);
    screen->_addShape("triangle");
    EXPECT_EQ(nodes[0].w, 960);
    EXPECT_EQ(nodes[0].h, 540);
}

TEST_F(WorkPresentationTest, DragsStayOnTheSlideAndSaveOnceAtTheirEnd)
{
    openDeck(deckWithSlides(1, kNodes));
    PresentationSlideView& view = *screen->slideView();
    const CanvasItem& rect = screen->state().deck().slides[0].nodes[1];
    // Points are given in slide units and mapped by the view, so the test doesn't depend on the
    // scale at which the slide is drawn. This one is the middle of r.
    const QPoint from = view.toWidget({500, 350}).toPoint();
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 5; ++step) {
        // Each step is measured from the press point, and the last one asks for a shift of (1000,
        // 1000), which would put r at (1400, 1300). The limits are 960 - 24 = 936 and 540 - 24 =
        // 516, so 24 units stay on the slide. As the result is clamped, rounding the press point
        // to whole pixels can't change it.
        const QPointF point = view.toWidget(QPointF(500, 350) + QPointF(200, 200) * step);
        // The event is built by hand so that it reports the left button as held, which is what
        // makes the move a drag.
        QMouseEvent move(QEvent::MouseMove, point, view.mapToGlobal(point), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&view, &move);
    }
    EXPECT_FALSE(screen->state().dirty());  // the steps alone mark nothing
    EXPECT_EQ(screen->state().selectedId(), std::optional<std::string>("r"));
    EXPECT_EQ(rect.x, 936);  // a wide node still reaches past the right edge
    EXPECT_EQ(rect.y, 516);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, view.toWidget({1500, 1350}).toPoint());
    EXPECT_TRUE(screen->state().dirty());
    // The left and top limits differ from the right and bottom ones: the node stops at 0 and no
    // part of it leaves the slide there.
    screen->moveNode("r", QPointF(-5000, -5000));
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.y, 0);
    clock.advance(700);
    ASSERT_TRUE(tests::waitUntil([&] { return upserts().size() == 1u; }));
    // Waiting for the count to reach one would miss a second save that comes just after, so the
    // loop is settled and the count checked again.
    tests::FakeClock::settle();
    EXPECT_EQ(upserts().size(), 1u);
}

TEST_F(WorkPresentationTest, TextIsEditedInPlaceAndEscapeEndsIt)
{
    openDeck(deckWithSlides(1, kNodes));
    PresentationSlideView& view = *screen->slideView();
    // A single click without movement both selects the text node and opens its editor; no double
    // click is needed.
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.toWidget({100, 80}).toPoint());
    ASSERT_TRUE(screen->textEditor());
    EXPECT_EQ(screen->state().editingId(), std::optional<std::string>("t"));
    QTextEdit* field = screen->textEditor()->field();
    EXPECT_EQ(field->parentWidget(), &view);  // the field stands in the node's box
    EXPECT_TRUE(tests::waitUntil([&] { return field->hasFocus(); }));
    EXPECT_TRUE(screen->tool(QStringLiteral("size")));
    // The keys land after "Hello", so the caret must start at the end of the existing text. The
    // node in the deck follows the typing while the editor is still open. The edit also sets the
    // node's markdown flag, which kNodes leaves out.
    QTest::keyClicks(field, " world");
    tests::FakeClock::settle();
    EXPECT_EQ(screen->state().deck().slides[0].nodes[0].text, "Hello world");
    EXPECT_TRUE(screen->state().deck().slides[0].nodes[0].markdown);
    // One Escape ends the editing and drops the selection as well. The editor is gone afterwards,
    // so field must not be used past this point.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(screen->state().editingId());
    EXPECT_FALSE(screen->state().selectedId());
    EXPECT_FALSE(screen->textEditor());
}

TEST_F(WorkPresentationTest, BelowThreeHundredSixtyTheTextAloneIsShown)
{
    // The two heights stand on either side of the limit: 360 still has the full layout and 359 is
    // the first compact one.
    for (const int height : {360, 359}) {
        closed = 0;
        openDeck(deckWithSlides(1, kNodes), true, QSize(800, height));
        screen->state()._beginText(screen->state().deck().slides[0].nodes[0]);
        const bool compact = height < 360;
        EXPECT_EQ(screen->compact(), compact) << height;
        EXPECT_EQ(stripShown(), !compact) << height;
        EXPECT_EQ(toolbarShown(), !compact) << height;
        EXPECT_TRUE(screen->textEditor()) << height;
        // The back button ends the typing when compact, and leaves otherwise.
        ASSERT_TRUE(screen->header()->press(QStringLiteral("back")));
        tests::FakeClock::settle();
        if (compact) {
            EXPECT_FALSE(screen->state().editingId());
            EXPECT_EQ(closed, 0) << height;
            // The height is still 359 here, so compact depends on an open text editor as well as
            // on the height. Ending the typing is enough to bring the strip back.
            EXPECT_FALSE(screen->compact());
            EXPECT_TRUE(stripShown());
        } else {
            ASSERT_TRUE(tests::waitUntil([&] { return closed == 1; }));
        }
    }
}

TEST_F(WorkPresentationTest, ADeckNotReadWholeIsShownReadOnlyWithANotice)
{
    openDeck(R"({"v":1,"slides":[{"nodes":[{"id":"a","k":"rect","x":"1"},{"id":"b","k":"rect"}]}]})");
    EXPECT_TRUE(screen->notice()->isVisibleTo(screen));
    EXPECT_FALSE(screen->notice()->text().isEmpty());
    EXPECT_TRUE(slideShown());
    EXPECT_FALSE(toolbarShown());
    EXPECT_FALSE(screen->strip()->hasAddButton());
    // Read only also means that the view gets no editing callbacks: onSelect is empty here and
    // onMove is empty for the member below. Code that calls them has to check for that.
    EXPECT_FALSE(screen->slideView()->inputs().onSelect);
    // A member who may not edit sees a readable deck the same way, without the notice.
    openDeck(deckWithSlides(1, kNodes), false);
    EXPECT_FALSE(screen->notice()->isVisibleTo(screen));
    EXPECT_FALSE(toolbarShown());
    EXPECT_FALSE(screen->slideView()->inputs().onMove);
}

TEST_F(WorkPresentationTest, LayersAndSizesOfTheSelectedNode)
{
    openDeck(deckWithSlides(1, kNodes));
    WorkPresentationState& state = screen->state();
    const auto& nodes = state.deck().slides[0].nodes;
    state._select(&nodes[1]);
    // r is last in the list and so already in front, which leaves toFront nothing to do.
    EXPECT_FALSE(screen->tool(QStringLiteral("toFront"))->enabled);
    EXPECT_TRUE(screen->tool(QStringLiteral("style")));
    ASSERT_TRUE(screen->pressTool(QStringLiteral("toBack")));
    EXPECT_EQ(nodes[0].id, "r");
    // Sending r to the back moved the text to index 1, so this selects t although the expression
    // is the same as above. The size and align tools that follow act on the text.
    state._select(&nodes[1]);
    ASSERT_TRUE(screen->pressTool(QStringLiteral("size")));
    ASSERT_TRUE(screen->pressTool(QStringLiteral("size-72")));
    EXPECT_EQ(nodes[1].fontSize, 72.0);
    ASSERT_TRUE(screen->pressTool(QStringLiteral("align")));
    ASSERT_TRUE(screen->pressTool(QStringLiteral("align-2")));
    EXPECT_EQ(nodes[1].align, 2);
    ASSERT_TRUE(screen->pressTool(QStringLiteral("delete")));
    EXPECT_EQ(nodes.size(), 1u);
    EXPECT_FALSE(state.selectedId());
}

TEST_F(WorkPresentationTest, TheSizeDialogSetsTheSizeOnlyWhileTheNodeIsStillSelected)
{
    openDeck(deckWithSlides(1, kNodes));
    WorkPresentationState& state = screen->state();
    const auto& nodes = state.deck().slides[0].nodes;
    // Plays the user in the size dialog. The dialog appears only once the event loop has run, so
    // it is polled for by object name until visible. The values go in through QSlider::setValue,
    // which clamps them to the slider's range.
    const auto answer = [&](int width, int height, const char* button) {
        QWidget* dialog = nullptr;
        EXPECT_TRUE(tests::waitUntil([&] {
            dialog = window.findChild<QWidget*>(QStringLiteral("presentationSizeDialog"));
            return dialog && dialog->isVisible();
        }));
        if (!dialog)
            return;
        dialog->findChild<QSlider*>(QStringLiteral("width"))->setValue(width);
        dialog->findChild<QSlider*>(QStringLiteral("height"))->setValue(height);
        QWidget* press = dialog->findChild<QWidget*>(QString::fromLatin1(button));
        QTest::mouseClick(press, Qt::LeftButton, {}, press->rect().center());
    };
    state._select(&nodes[1]);
    // The pending result is kept while the dialog is answered and awaited only afterwards.
    // Awaiting it first would block, as the answer comes from this same test.
    auto saving = screen->_resize("r");
    answer(2000, 10, "save");  // the sliders keep 40..960 and 35..540
    tests::await(std::move(saving));
    EXPECT_EQ(nodes[1].w, 960);
    EXPECT_EQ(nodes[1].h, 35);
    EXPECT_EQ(nodes[1].x, 400);  // the position stays
    EXPECT_TRUE(state.dirty());
    // Another node selected meanwhile: the answer is dropped.
    auto late = screen->_resize("r");
    // r stays at index 1, as selecting changes no order. Its width must still be the 960 of the
    // first answer and not the 500 given now.
    state._select(&nodes[0]);
    answer(500, 300, "save");
    tests::await(std::move(late));
    EXPECT_EQ(nodes[1].w, 960);
}

}  // namespace
}  // namespace kestu
