// Reviews against the local server: a review written in the editor from a
// catalogue pick (with its poster fetched and uploaded), shown in a shared
// post and in the reviews section; likes and deleting; followed ratings.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/reviews/review_editor.h"
#include "app/reviews/review_post_body.h"
#include "app/reviews/review_view.h"
#include "app/reviews/review_kinds.h"
#include "app/reviews/reviews_section.h"
#include "app/theme/theme.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/local_server.h"
#include "tests/support/media_resets.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

// Runs the real client code against a local server kept in memory. ids follows the order of the
// names, so ids[0] is anna, ids[1] ben and ids[2] clara. Each test starts signed in as anna.
class ReviewsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer(devserver::Options::inMemory());
        ASSERT_TRUE(server);
        for (const char* name : {"anna", "ben", "clara"})
            ids.push_back(devserver::createAccount(*server, {QString::fromLatin1(name),
                                                             QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                                                             QStringLiteral("secret-%1").arg(QLatin1String(name)),
                                                             QString::fromLatin1(name).toUpper(), true}));
        // The accounts have to exist before this, as signing in is a real login with the password
        // set above.
        signInAs("anna");
    }

    void TearDown() override
    {
        // The media hooks were installed for the session, so the media object goes while the
        // session is still there.
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Replaces the process-wide session with a new one for the given account. Anything still tied
    // to the session before should be gone by then, and the media hooks are installed again for
    // the new one.
    void signInAs(const char* name)
    {
        setSession(std::make_unique<Session>());
        installMediaHooks(session());
        // Answers that the application is in the foreground, so that requests do not depend on the
        // state of the test process.
        session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
        await(session().login(QString::fromLatin1(name), QStringLiteral("secret-%1").arg(QLatin1String(name))));
        ASSERT_NE(session().user(), nullptr);
    }

    // Members are destroyed in reverse order, so the server goes before the clock and the folder.
    TempAppFolder folder;
    FakeClock clock;
    std::unique_ptr<devserver::Server> server;
    std::vector<std::uint64_t> ids;
};

// Takes one review the whole way: search, pick, poster, save, and then the two places that load it
// again from the server.
TEST_F(ReviewsEndToEnd, AReviewWrittenFromACataloguePickShowsInAPostAndInTheSection)
{
    auto editor = std::make_unique<ReviewEditor>(std::nullopt, QStringLiteral("film"), QString(), 0);
    editor->firstShown();
    editor->editTitle(QStringLiteral("matrix"));
    EXPECT_EQ(editor->searchState(), ReviewEditor::SearchState::loading);
    clock.advance(ReviewEditor::searchDelayMs);
    ASSERT_TRUE(waitUntil([&] { return editor->searchState() == ReviewEditor::SearchState::ready; }));
    ASSERT_EQ(editor->hits().size(), 1u);
    EXPECT_EQ(editor->hits()[0].key, QStringLiteral("tmdb:603"));

    // The pick is busy until the poster has been fetched and uploaded, which takes several
    // requests in real time; hence the longer limit of 15 seconds below.
    editor->select(editor->hits()[0]);
    EXPECT_TRUE(editor->busy());
    ASSERT_TRUE(waitUntil([&] { return !editor->busy(); }, 15000));
    EXPECT_NE(editor->posterId(), 0u);
    // The directors arrive separately from the poster, so the end of busy does not mean they are
    // there, and they get a wait of their own.
    ASSERT_TRUE(waitUntil([&] { return !editor->directors().isEmpty(); }));
    EXPECT_EQ(editor->directors(), QStringLiteral("Lana Wachowski, Lilly Wachowski"));
    EXPECT_EQ(editor->titleText(), QStringLiteral("The Matrix"));
    EXPECT_EQ(editor->yearText(), QStringLiteral("1999"));
    EXPECT_EQ(editor->statusText(), QStringLiteral("✓ TMDB"));

    editor->setRating(15);
    // The spaces at both ends are there to be trimmed: the saved body is "Still sharp.".
    editor->setBodyText(QStringLiteral("  Still sharp.  "));
    std::optional<WorkReview> saved;
    // The callback hands over the review as the server returned it, so the checks below cover what
    // was stored and not just what the editor held.
    editor->setOnSaved([&](const WorkReview& review) { saved = review; });
    editor->save();
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    EXPECT_EQ(saved->title(), "The Matrix");
    EXPECT_EQ(saved->year(), 1999);
    EXPECT_EQ(saved->rating(), 8);
    EXPECT_TRUE(saved->rating_half());
    EXPECT_EQ(saved->body(), "Still sharp.");
    EXPECT_EQ(saved->source_key(), "tmdb:603");
    EXPECT_EQ(saved->poster().id(), editor->posterId());
    // From here on just the saved review is used; what is shown below cannot come from the
    // editor's own state.
    editor.reset();

    // Shared in a post, the post card shows the review.
    installReviewReferenceBodies();
    // The body is given an id and nothing else, so it has to load the review first; body() is null
    // until that is done.
    ReviewReferenceBody shared(saved->id());
    ASSERT_TRUE(waitUntil([&] { return shared.body() != nullptr; }));
    auto* title = shared.body()->findChild<QLabel*>(QStringLiteral("reviewTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("The Matrix"));
    EXPECT_NE(shared.body()->mediaView(), nullptr) << "the poster";

    // And in the section of the author's page.
    ReviewsSection section(ids[0], true);
    // No value means still loading, while an empty list would be a finished load. Waiting for the
    // value first keeps the two apart in the count below.
    ASSERT_TRUE(waitUntil([&] { return section.reviews().has_value(); }));
    ASSERT_EQ(section.tileCount(), 1);
    EXPECT_EQ(section.reviews()->front().id(), saved->id());
    EXPECT_TRUE(section.showAllShown());
    EXPECT_TRUE(section.writeShown());
}

TEST_F(ReviewsEndToEnd, LikesComeFromTheServerAndOnlyTheAuthorDeletes)
{
    SaveWorkReviewRequest asked;
    asked.set_kind("book");
    asked.set_title("Dune");
    asked.set_rating(8);
    // Saved as anna, which makes her the author; the session then changes to ben, who may like the
    // review but not delete it.
    const WorkReview mine = await(api::saveWorkReview(session().api(), asked));

    signInAs("ben");
    // Collects each review the view reports, so the size tells how many answers have come in and
    // the waits can tell the first like from the second.
    std::vector<std::optional<WorkReview>> changes;
    auto view = std::make_unique<ReviewView>(mine, [&](std::optional<WorkReview> r) { changes.push_back(r); });
    EXPECT_FALSE(view->mine());
    view->like();
    // Not optimistic: nothing changes before the server answers.
    EXPECT_EQ(view->review().likes_count(), 0u);
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 1; }));
    EXPECT_EQ(view->review().likes_count(), 1u);
    EXPECT_TRUE(view->review().liked_by_me());
    // A second like takes the first one back: the count goes from 1 to 0 and liked_by_me is
    // cleared.
    view->like();
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(changes.back()->likes_count(), 0u);
    EXPECT_FALSE(changes.back()->liked_by_me());
    // The view was made under ben's session, which signInAs replaces below, so it is closed first.
    view.reset();

    // The server's refusal comes out of await as an exception. That the review survived it shows
    // in the next lines, where anna can still delete it.
    EXPECT_THROW(await(api::deleteWorkReview(session().api(), mine.id())), std::exception);
    signInAs("anna");
    await(api::deleteWorkReview(session().api(), mine.id()));
    EXPECT_TRUE(await(api::workReviews(session().api(), ids[0], 0)).empty());
}

// An open review follows a language and a skin switch: its lines are made
// again in the new words and colours.
TEST_F(ReviewsEndToEnd, AnOpenReviewFollowsALanguageAndASkinSwitch)
{
    SaveWorkReviewRequest asked;
    asked.set_kind("book");
    asked.set_title("Dune");
    asked.set_rating(8);
    asked.set_body("Sand and spice.");
    const WorkReview review = await(api::saveWorkReview(session().api(), asked));
    ReviewView view(review, {});
    // Looks the label up again on each call. A remake deletes the old lines, so a pointer kept
    // from before a switch would dangle.
    const auto label = [&view](const char* name) {
        QLabel* found = nullptr;
        // The lines before a remake go later: the newest made is the one shown.
        for (QLabel* l : view.findChildren<QLabel*>(QString::fromLatin1(name)))
            found = l;
        return found;
    };
    for (const char* code : {"de", "en"}) {
        const Locale locale = Locale::parse(QString::fromLatin1(code));
        setLocale(locale);
        const AppLocalizations strings = lookupAppLocalizations(locale);
        // The replaced lines are waiting for deletion; handling their delete events now leaves the
        // new ones for the lookup.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_NE(label("reviewAuthorLine"), nullptr);
        // The line starts with the name of the kind in the new language. The expected name is
        // escaped because the label's text is HTML.
        EXPECT_TRUE(label("reviewAuthorLine")->text().startsWith(reviewKindName(strings, QStringLiteral("book")).toHtmlEscaped()))
            << code << ": " << label("reviewAuthorLine")->text().toStdString();
    }
    setLocale(std::nullopt);
    const std::shared_ptr<const KestuSkin> before = skinNotifier().valuePtr();
    // No transition, so that the body's style holds the new skin's exact text colour as soon as
    // the value is set.
    skinNotifier().setTransitionDuration(0);
    for (const ThemeSpec& spec : {KestuSkin::lightSpec(), KestuSkin::darkSpec()}) {
        skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec, false, true)));
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_NE(label("reviewBody"), nullptr);
        EXPECT_TRUE(label("reviewBody")->styleSheet().contains(skinNotifier().value().text.name(QColor::HexArgb)))
            << spec.name.toStdString() << ": " << label("reviewBody")->styleSheet().toStdString();
    }
    // The skin is process-wide and outlives this test, so the earlier one is restored.
    skinNotifier().setValue(before);
}

TEST_F(ReviewsEndToEnd, FollowedRatingsAreThoseOfTheSameWorkByPeopleFollowed)
{
    // Seeding comes after SetUp has made the accounts, as the sample reviews are given to the ids
    // passed in.
    devserver::seedReviews(*server, ids, devserver::nowSeconds());
    const auto own = await(api::workReviews(session().api(), ids[0], 10));
    // Finds anna's review by its catalogue key, not by its position, so the order of the seeded
    // reviews does not matter.
    auto matrix = std::find_if(own.begin(), own.end(), [](const WorkReview& r) { return r.source_key() == "tmdb:603"; });
    ASSERT_NE(matrix, own.end());
    EXPECT_TRUE(matrix->has_poster());
    const auto ratings = await(api::followedReviewRatings(session().api(), matrix->id()));
    // A set ignores the order of the ratings and any repeated author, so the check is about who is
    // included. ids[0] is among them: anna's own rating of the work is returned beside those of
    // ben and clara.
    std::set<std::uint64_t> authors;
    for (const WorkReview& r : ratings) {
        EXPECT_EQ(r.source_key(), "tmdb:603");
        authors.insert(r.author().id());
    }
    EXPECT_EQ(authors, (std::set<std::uint64_t>{ids[0], ids[1], ids[2]}));
}

}  // namespace
}  // namespace kestu::tests
