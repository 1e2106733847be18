// The publish options: the choices' rules as a table, and the sheet against
// the fake server's topics: dismissal, a story's short sheet, dimmed chips.
#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include "app/core/locale.h"
#include "app/feed/tags.h"
#include "app/l10n/app_localizations.h"
#include "app/studio/publish_options.h"
#include "app/widgets/pressable.h"
#include "app/widgets/settings_controls.h"
#include "tests/support/await.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Each row builds fresh choices from its ask, applies its act, then compares the answer and the
// counter. The answer's fields read public, topics, draft, videos feed only, in that order.
TEST(PublishChoicesTest, TheAnswersFollowTheChoices)
{
    struct Case {
        const char* what;
        PublishOptionsAsk ask;
        std::function<void(PublishChoices&)> act;
        PublishOptions answer;
        QString counter;
    };
    // One more than the limit of three, to show what happens when the caller already passes too
    // many.
    const QStringList four{"a", "b", "c", "d"};
    const Case cases[] = {
        {"untouched", {}, [](PublishChoices&) {}, {true, {}, false, false}, "0/3"},
        {"a story as passed", {.isPublic = false, .story = true, .tags = {"x"}}, [](PublishChoices&) {},
         {false, {"x"}, false, false}, "1/3"},
        {"duplicates collapse, taps follow the initial ones", {.tags = {"b", "a", "b"}},
         [](PublishChoices& c) { c.tap("c"); }, {true, {"b", "a", "c"}, false, false}, "3/3"},
        {"videos feed only forces public",
         {.isPublic = false, .reels = true},
         [](PublishChoices& c) {
             // The order matters here: setPublic(false) comes second and still must not win while
             // the videos feed switch is on.
             c.setReelsOnly(true);
             c.setPublic(false);
         },
         {true, {}, false, true}, "0/3"},
        {"off again leaves public as it was",
         {.isPublic = false, .reels = true},
         [](PublishChoices& c) {
             // Switching on turns the passed isPublic = false into true, and switching off does
             // not bring the false back.
             c.setReelsOnly(true);
             c.setReelsOnly(false);
         },
         {true, {}, false, false}, "0/3"},
        {"no fourth topic", {}, [](PublishChoices& c) {
             // The first three taps fill the limit, so the tap on "d" is ignored without dropping
             // an earlier topic, and the counter stops at 3/3.
             for (const char* slug : {"a", "b", "c", "d"})
                 c.tap(slug);
         },
         {true, {"a", "b", "c"}, false, false}, "3/3"},
        {"four passed in: one let go, still no new one", {.tags = four},
         [](PublishChoices& c) {
             // Letting "a" go takes four topics down to three, which is still the limit, so "e" is
             // refused.
             c.tap("a");
             c.tap("e");
         },
         {true, {"b", "c", "d"}, false, false}, "3/3"},
    };
    for (const Case& c : cases) {
        PublishChoices choices(c.ask);
        c.act(choices);
        EXPECT_EQ(choices.publish(), c.answer) << c.what;
        EXPECT_EQ(choices.counter(), c.counter) << c.what;
    }
    // A passed list over the limit is kept whole rather than cut to three, which is why the
    // counter can read 4/3.
    PublishChoices passed({.tags = four});
    EXPECT_EQ(passed.counter(), QStringLiteral("4/3"));
    // At or over the limit a new topic cannot be tapped, but a chosen one can, or the user would
    // have no way back under it.
    EXPECT_FALSE(passed.tappable("e"));
    EXPECT_TRUE(passed.tappable("a"));
    // Two have to go before a new one fits: four less one is three, still full, and four less two
    // leaves room for "e".
    passed.tap("a");
    passed.tap("b");
    EXPECT_TRUE(passed.tappable("e"));
    // Called on the class, without an instance, so nothing chosen can leak into a draft: it is
    // private, has no topics and sets the draft flag.
    EXPECT_EQ(PublishChoices::saveDraft(), (PublishOptions{false, {}, true, false}));
}

// Hosts the sheet in a real window for a signed-in user, with the fake server answering topic
// requests. The sheet is found as a child of the window, so tests pass &window as its parent.
class PublishOptionsSheetTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        // The vocabulary is shared by the whole process, so it is reset before and after each
        // test; topics kept from an earlier one would distort tagAsks.
        TagVocabulary::reset();
        window.resize(420, 860);
        window.show();
        signIn({{anna, QStringLiteral("tok-anna")}});
        // Counts the requests as well as answering them, so a test can tell that a sheet asked for
        // topics, or that it did not.
        server.on(Envelope::kTagsRequest, [this](const Envelope&) {
            ++tagAsks;
            Envelope reply;
            for (const char* slug : {"cats", "music", "travel", "food"})
                reply.mutable_tag_list()->add_tags()->set_slug(slug);
            return std::optional<Envelope>(reply);
        });
    }
    void TearDown() override
    {
        TagVocabulary::reset();
        SessionFixture::TearDown();
    }
    // Waits for the sheet to appear and returns null if it does not in time, so callers check the
    // result before using it.
    PublishOptionsSheet* sheet()
    {
        PublishOptionsSheet* found = nullptr;
        waitUntil([&] { return (found = window.findChild<PublishOptionsSheet*>()) != nullptr; });
        return found;
    }
    // Looks once, without waiting, and gives null when there is no such chip. Topics arrive from
    // the server after the sheet opens, so wait for a chip before relying on it or on another's
    // absence.
    Pressable* chip(const char* slug)
    {
        return window.findChild<Pressable*>(QStringLiteral("topic:") + QLatin1String(slug));
    }

    QWidget window;
    int tagAsks = 0;
};

TEST_F(PublishOptionsSheetTest, DismissingAnswersNoneAndAStoryAsksOnlyPublishOrDraft)
{
    // The ask ends only when the sheet is answered, so it is held as a future while the test plays
    // the user.
    auto dismissed = futureOf(askPublishOptions(&window, {}));
    ASSERT_NE(sheet(), nullptr);
    // A post's sheet asks for the topics.
    ASSERT_TRUE(waitUntil([&] { return tagAsks == 1; }));
    // Sent straight to the sheet, so the test does not depend on which widget has the keyboard
    // focus.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(sheet(), &escape);
    ASSERT_TRUE(waitUntil([&] { return dismissed.isDone(); }));
    // Dismissal is no answer at all, which the caller can tell apart from a draft or a private
    // post.
    EXPECT_EQ(dismissed.result(), std::nullopt);
    // Let the dismissed sheet go first, or sheet() below could find it instead of the story's.
    waitUntil([&] { return window.findChild<PublishOptionsSheet*>() == nullptr; }, 500);

    // With the vocabulary emptied, tagAsks staying at 1 cannot be put down to topics left over
    // from the first sheet.
    TagVocabulary::reset();
    auto story = futureOf(askPublishOptions(&window, {.story = true, .tags = {"cats"}}));
    PublishOptionsSheet* shown = sheet();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->findChild<SwitchRow*>(), nullptr);
    EXPECT_EQ(chip("cats"), nullptr);
    // The passed topic comes back in the answer even though the story's sheet shows no chip for
    // it.
    QTest::mouseClick(shown->findChild<QWidget*>(QStringLiteral("publishButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return story.isDone(); }));
    EXPECT_EQ(story.result(), (PublishOptions{true, {"cats"}, false, false}));
    // A story's does not.
    EXPECT_EQ(tagAsks, 1);
}

TEST_F(PublishOptionsSheetTest, TopicsDimAtTheLimitAndSaveDraftForgetsThem)
{
    auto asking = futureOf(askPublishOptions(&window, {.reels = true, .tags = {"gone", "cats"}}));
    PublishOptionsSheet* shown = sheet();
    ASSERT_NE(shown, nullptr);
    // "food" is the last slug in the server's reply; once its chip exists the topics have arrived,
    // and the missing chip for "gone" means something.
    ASSERT_TRUE(waitUntil([&] { return chip("food") != nullptr; }));
    // A passed tag the vocabulary lacks shows no chip but counts.
    EXPECT_EQ(chip("gone"), nullptr);
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("topicCounter"))->text(), QStringLiteral("2/3"));
    // "gone", "cats" and now "music" make three, so the hidden topic uses up a place like the
    // others.
    QTest::mouseClick(chip("music"), Qt::LeftButton);
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("topicCounter"))->text(), QStringLiteral("3/3"));
    // Only unchosen chips dim at the limit; "cats" stays active because tapping it is how a place
    // is freed.
    EXPECT_FALSE(chip("travel")->isActive());
    EXPECT_TRUE(chip("cats")->isActive());
    QTest::mouseClick(chip("cats"), Qt::LeftButton);
    EXPECT_TRUE(chip("travel")->isActive());
    auto* reels = shown->findChild<SwitchRow*>(QStringLiteral("reelsOnlySwitch"));
    auto* visibility = shown->findChild<SwitchRow*>(QStringLiteral("publicSwitch"));
    ASSERT_NE(reels, nullptr);
    ASSERT_NE(visibility, nullptr);
    EXPECT_EQ(reels->title(), QStringLiteral("Videos feed only"));
    // Two topics, "gone" and "music", are still chosen at this point, and the draft's answer
    // carries neither.
    QTest::mouseClick(shown->findChild<QWidget*>(QStringLiteral("saveDraftRow")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return asking.isDone(); }));
    EXPECT_EQ(asking.result(), (PublishOptions{false, {}, true, false}));
}


// A chosen chip keeps a readable label on its accent fill, in every skin.
TEST_F(PublishOptionsSheetTest, AChosenTopicsLabelStandsOutOfItsFillAndTheSheetGrowsForTheTopics)
{
    auto asking = futureOf(askPublishOptions(&window, {.tags = {"music"}}));
    PublishOptionsSheet* shown = sheet();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(waitUntil([&] { return chip("music") != nullptr; }));
    Pressable* chosen = chip("music");
    // The chip is drawn alone onto a transparent image, so pixels it does not paint, such as those
    // outside its shape, fail the alpha test below.
    QImage shot(chosen->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    chosen->render(&shot);
    // Sampled two pixels under the top edge, above the label, so this is the fill's own colour in
    // whichever skin is active.
    const QColor fill = shot.pixelColor(shot.width() / 2, 2);
    int ink = 0;
    for (int x = 0; x < shot.width(); ++x)
        for (int y = 0; y < shot.height(); ++y) {
            const QColor c = shot.pixelColor(x, y);
            // Counts nearly opaque pixels whose grey is more than 90 levels from the fill's. With
            // a fill of grey 120, that means below 30 or above 210, so faint edge smoothing does
            // not pass for a label.
            if (c.alpha() > 200 && std::abs(qGray(c.rgb()) - qGray(fill.rgb())) > 90)
                ++ink;
        }
    EXPECT_GT(ink, 20) << "the label vanishes into the fill";
    // The sheet grew for the topics that arrived: Publish and Save draft stay inside the window.
    for (const char* name : {"publishButton", "saveDraftRow"}) {
        QWidget* row = shown->findChild<QWidget*>(QLatin1String(name));
        // The row's bottom edge in window coordinates. It is waited for, since the sheet may still
        // be laying itself out after the topics came.
        ASSERT_TRUE(waitUntil([&] { return row->mapTo(&window, QPoint(0, row->height())).y() <= window.height(); }))
            << name;
        // Lying within the window's height is not enough: a parent could still clip the row away.
        EXPECT_FALSE(row->visibleRegion().isEmpty()) << name;
    }
    // Answers the open ask directly, so it does not outlive the test's window.
    shown->finish(PublishChoices::saveDraft());
    ASSERT_TRUE(waitUntil([&] { return asking.isDone(); }));
}

}  // namespace
}  // namespace kestu::tests
