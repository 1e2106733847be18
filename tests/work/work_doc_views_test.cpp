// The views the docs tab opens for boards and presentations: a registered
// maker is asked for its kind only, and a kind without one gets the stand-in
// that leads back to the list.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/screens/work/work_doc_views.h"
#include "app/widgets/pressable.h"

namespace kestu::tests {
namespace {

class CountedView : public WorkDocView {
public:
    CountedView(const WorkDocViewInputs& inputs, QWidget* parent) : WorkDocView(parent), doc(inputs.doc) {}
    std::uint64_t docId() const override { return doc.id(); }
    void takeDoc(const WorkDoc& next) override { doc = next; }
    void setActive(bool now) override { active = now; }
    WorkDoc doc;
    bool active = false;
};

WorkDocViewInputs inputsOf(const char* kind, std::uint64_t id)
{
    WorkDocViewInputs inputs;
    inputs.chatId = 4;
    inputs.doc.set_id(id);
    inputs.doc.set_kind(kind);
    inputs.doc.set_title("Roadmap");
    return inputs;
}

TEST(WorkDocViews, ARegisteredMakerServesItsKindOnly)
{
    int made = 0;
    setWorkDocView(WorkDocKind::canvas, [&](const WorkDocViewInputs& inputs, QWidget* parent) -> WorkDocView* {
        ++made;
        return new CountedView(inputs, parent);
    });
    QWidget host;
    WorkDocView* board = makeWorkDocView(inputsOf("canvas", 7), &host);
    EXPECT_NE(dynamic_cast<CountedView*>(board), nullptr);
    EXPECT_EQ(board->docId(), 7u);
    EXPECT_EQ(made, 1);
    // A presentation has no view yet: the stand-in, not the board's maker.
    WorkDocView* deck = makeWorkDocView(inputsOf("presentation", 8), &host);
    EXPECT_EQ(dynamic_cast<CountedView*>(deck), nullptr);
    EXPECT_EQ(deck->docId(), 8u);
    EXPECT_EQ(made, 1);
    // A maker that gives nothing leaves the stand-in too.
    setWorkDocView(WorkDocKind::canvas, [](const WorkDocViewInputs&, QWidget*) -> WorkDocView* { return nullptr; });
    EXPECT_EQ(dynamic_cast<CountedView*>(makeWorkDocView(inputsOf("canvas", 9), &host)), nullptr);
    setWorkDocView(WorkDocKind::canvas, {});
    EXPECT_FALSE(hasWorkDocView(WorkDocKind::canvas));
}

TEST(WorkDocViews, TheStandInLeadsBackAndTakesNewerVersions)
{
    Pressable::setAnimationDuration(0);
    int closed = 0;
    WorkDocViewInputs inputs = inputsOf("presentation", 11);
    inputs.close = [&] { ++closed; };
    QWidget host;
    host.resize(420, 300);
    WorkDocView* view = makeWorkDocView(inputs, &host);
    view->resize(420, 300);
    host.show();
    auto* back = view->findChild<QWidget*>(QStringLiteral("workDocStandInBack"));
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    EXPECT_EQ(closed, 1);
    WorkDoc newer = inputs.doc;
    newer.set_title("Roadmap 2");
    view->takeDoc(newer);
    EXPECT_EQ(view->docId(), 11u);
}

}  // namespace
}  // namespace kestu::tests
