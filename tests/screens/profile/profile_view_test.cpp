// The own page on the fake server: nothing loaded is drawn before the page
// is first shown, a page-shown request while hidden waits for the next
// showing, overlapping loads share one request, a page not found, the
// archive, the sections and the way from the page editor to the decoration.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/core/app_events.h"
#include "app/feed/owner_posts.h"
#include "app/screens/entity/edit_page_sheet.h"
#include "app/screens/entity/identity_row.h"
#include "app/screens/profile/page_decor_sheet.h"
#include "app/screens/profile/profile_sections.h"
#include "app/screens/profile/profile_view.h"
#include "app/screens/profile/wall_composer.h"
#include "app/screens/spaces/space_text.h"
#include "app/stories/story_ring.h"
#include "app/protocol/user.h"
#include "app/themes/page_decor/decor_views.h"
#include "app/widgets/inset_field.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Puts the own page on a fake server and a fake clock. The server answers each profile request
// from page and found as they stand at that moment, so a test changes them before it signs in and
// loads. With holdProfiles set, requests pile up in held instead, and the test answers them when
// it chooses.
class ProfileViewTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        server.on(Envelope::kProfileRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            if (holdProfiles) {
                held.push_back(request);
                // Returning no envelope means no reply is sent now; the stored request is what
                // server.reply() needs to answer it later.
                return std::nullopt;
            }
            return answer();
        });
        // Each request for posts gets an empty list. mutable_post_list() is called just to mark
        // the reply as a post list, since an untouched envelope would carry no payload.
        server.on(Envelope::kOwnerPostsRequest, [](const Envelope&) -> std::optional<Envelope> {
            Envelope reply;
            reply.mutable_post_list();
            return reply;
        });
        page.set_kind("user");
        page.set_id(anna.id());
        page.set_title("Anna on the ridge");
        page.set_description("Huts and passes");
        page.set_is_public(true);
        // The night cover and the gold name are what the tests look for, both on the page and in
        // the decoration sheet.
        page.set_decor(R"({"cover":"night","name":"gold"})");
        ProfileSection trips;
        trips.set_id("11");
        trips.set_title("Trips");
        ProfileSection photos;
        photos.set_id("12");
        photos.set_title("Photos");
        // Only Photos is a grid, so choosing it also shows whether the list takes on the section's
        // layout.
        photos.set_grid(true);
        *page.mutable_content()->add_sections() = trips;
        *page.mutable_content()->add_sections() = photos;
        window.resize(700, 900);
        window.show();
    }
    void TearDown() override
    {
        window.hide();
        SessionFixture::TearDown();
    }

    Envelope answer() const
    {
        Envelope reply;
        reply.mutable_profile_response()->set_found(found);
        // A page that is not found is answered with found set to false and no profile, not with an
        // error.
        if (found)
            *reply.mutable_profile_response()->mutable_profile() = page;
        return reply;
    }
    // The window owns the view. active says whether the page starts as the one being shown; show()
    // is called either way, so a page can be visible to Qt and still count as hidden here.
    ProfileView* view(bool active)
    {
        auto* made = new ProfileView(active, {}, &window);
        made->resize(700, 900);
        made->show();
        return made;
    }
    // Needs a signed-in user: without one the view keeps loading, and the wait would end as a
    // failure.
    ProfileView* loaded(bool active)
    {
        ProfileView* made = view(active);
        EXPECT_TRUE(settle([&] { return !made->isLoading(); }));
        return made;
    }
    // Polls with the fake clock advanced by 0, so waiting does not move the fake time. A test that
    // wants time to pass advances the clock itself.
    bool settle(const std::function<bool()>& condition)
    {
        return waitUntil([&] {
            clock.advance(0);
            return condition();
        });
    }
    // Counts from the start of the test and is not reset by reading, so the tests compare running
    // totals.
    std::size_t asked(Envelope::PayloadCase what) const { return server.received(what).size(); }
    // The name is either a StyledName, when a decoration dresses it, or a plain SpaceText. With no
    // identity row, or with another kind of widget, the result is an empty string.
    static QString shownName(ProfileView* view)
    {
        auto* row = view->findChild<ProfileIdentityRow*>();
        if (!row)
            return {};
        if (auto* styled = qobject_cast<StyledName*>(row->nameWidget()))
            return styled->text();
        auto* plain = dynamic_cast<SpaceText*>(row->nameWidget());
        return plain ? plain->text() : QString();
    }
    template <class T = QWidget>
    static T* part(ProfileView* view, const char* name)
    {
        // Searches below the current body alone and copes with there being none yet. Hidden parts
        // are found too, and no events are processed first.
        return view->body() ? view->body()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    QWidget window;
    Profile page;
    bool found = true;
    bool holdProfiles = false;
    std::vector<Envelope> held;
};

TEST_F(ProfileViewTest, APageNeverShownDrawsOnlyTheHeaderAndFillsInOnFirstShowing)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    ProfileView* profile = loaded(false);
    ASSERT_TRUE(profile->profile()) << "loaded while hidden";
    EXPECT_FALSE(profile->opened());
    // The page's title is already loaded, yet the header still shows the session's user name until
    // the first showing.
    EXPECT_EQ(shownName(profile), QStringLiteral("anna"));
    EXPECT_NE(part(profile, "profile edit"), nullptr);
    EXPECT_EQ(part(profile, "profile description"), nullptr);
    EXPECT_EQ(profile->tabs(), nullptr);
    EXPECT_EQ(profile->composer(), nullptr);
    EXPECT_EQ(profile->posts(), nullptr);
    // A cover widget may exist already, or there may be none at all; both are fine as long as no
    // cover is drawn.
    for (PageCover* cover : profile->findChildren<PageCover*>())
        EXPECT_EQ(cover->look().cover, ProfileCover::none) << "no cover before the first showing";

    // Nothing is awaited between this call and the checks, so the loaded page must be drawn within
    // setActive() itself.
    profile->setActive(true);
    EXPECT_TRUE(profile->opened());
    EXPECT_EQ(shownName(profile), QStringLiteral("Anna on the ridge"));
    auto* styled = qobject_cast<StyledName*>(profile->findChild<ProfileIdentityRow*>()->nameWidget());
    EXPECT_EQ(styled, nullptr) << "the plain seams dress no name here";
    EXPECT_NE(part(profile, "profile description"), nullptr);
    ASSERT_NE(profile->tabs(), nullptr);
    // The wall comes first with its empty id, followed by the page's sections in their stored
    // order.
    EXPECT_EQ(profile->tabs()->ids(), (QStringList{QString(), "11", "12"}));
    ASSERT_NE(profile->composer(), nullptr);
    ASSERT_NE(profile->posts(), nullptr);
    EXPECT_EQ(profile->posts()->options().ownerId, anna.id());
    bool night = false;
    // Ored over all covers, because it is enough for one of them to carry the night.
    for (PageCover* cover : profile->findChildren<PageCover*>())
        night = night || cover->look().cover == ProfileCover::night;
    EXPECT_TRUE(night);
}

TEST_F(ProfileViewTest, TheOrnamentFramesTheLineAndLeavesTheDescriptionClear)
{
    // Replaces the fixture's decoration before the load, and the longer description gives the
    // ornament something it could run into.
    page.set_decor(R"({"ornament":"sparks"})");
    page.set_description("Huts and passes\nand the long way down to the lake in the evening light");
    signIn({{anna, QStringLiteral("tok-anna")}});
    // 700 is the width the view is made with, and 320 is narrow enough to try the scaled row.
    for (int width : {700, 320}) {
        SCOPED_TRACE(width);
        ProfileView* profile = loaded(true);
        profile->resize(width, 900);
        PageOrnament* ornament = nullptr;
        QWidget* description = nullptr;
        ProfileIdentityRow* row = nullptr;
        ASSERT_TRUE(settle([&] {
            ornament = part<PageOrnament>(profile, "page ornament");
            description = part(profile, "profile description");
            row = profile->body() ? profile->body()->findChild<ProfileIdentityRow*>() : nullptr;
            // The view is first laid out 700 wide, so at 320 a row wider than the page is still
            // the old layout. The wait ends once the row fits and the ornament has an area to
            // paint.
            return ornament && description && row && row->width() > 0 && row->width() <= width &&
                   ornament->paintedArea().height() > 0;
        }));
        // Scaled on a narrow page, the description lies where the row draws it.
        const double scale = row->scale();
        // Position and size are both multiplied: at a scale of 0.5 a description at y 120, 40
        // high, is drawn at y 60, 20 high. The widget's own geometry would name the wrong place.
        const QRect inRow(QPoint(int(description->x() * scale), int(description->y() * scale)),
                          QSize(int(description->width() * scale), int(description->height() * scale)));
        // Mapped into the ornament's coordinates, because paintedArea() is given in those and
        // rects from two widgets cannot be compared directly.
        const QRect shown(row->mapTo(ornament, inRow.topLeft()), inRow.size());
        const QRect avatar(row->mapTo(ornament, QPoint(0, 0)), QSize(row->width(), row->lineHeight()));
        EXPECT_FALSE(ornament->paintedArea().intersects(shown))
            << "painted " << ornament->paintedArea().height() << " high over a description from " << shown.top();
        // The counterpart to the check above: an ornament that painted next to nothing would miss
        // the description as well, but it would no longer frame the line.
        EXPECT_TRUE(ornament->paintedArea().contains(avatar)) << "the line stays framed";
        // Deleted so that the next width starts with a fresh view, alone in the window.
        delete profile;
    }
}

TEST_F(ProfileViewTest, TheChosenFrameIsWornOnOnesOwnPageWithoutStories)
{
    page.set_frame("gold");
    signIn({{anna, QStringLiteral("tok-anna")}});
    ProfileView* profile = loaded(true);
    StoryRing* ring = nullptr;
    // The row and its ring are looked up again on each poll, so the pointer that is left comes
    // from the body as it finally stands.
    ASSERT_TRUE(settle([&] {
        auto* row = profile->body() ? profile->body()->findChild<ProfileIdentityRow*>() : nullptr;
        ring = row ? row->findChild<StoryRing*>() : nullptr;
        return ring != nullptr;
    }));
    // The story look and the frame are separate: without stories the ring has no look of its own,
    // yet it stays visible to carry the gold frame.
    EXPECT_EQ(ring->look(), StoryRingLook::none) << "no stories of one's own";
    EXPECT_EQ(ring->shownFrame(), AvatarFrame::gold);
    EXPECT_TRUE(ring->isVisible());
    // The frame alone opens nothing: a press reaches the avatar under it.
    EXPECT_TRUE(ring->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(ProfileViewTest, WithoutAUserNothingIsAskedAndTheSpinnerStays)
{
    // No signIn() before this, so there is no user whose page could be asked for.
    ProfileView* profile = view(true);
    QApplication::processEvents();
    // Ten seconds of fake time would bring out a delayed or repeated request, if the view had set
    // one up.
    clock.advance(10'000);
    QApplication::processEvents();
    EXPECT_EQ(asked(Envelope::kProfileRequest), 0u);
    EXPECT_TRUE(profile->isLoading());
    EXPECT_NE(part(profile, "profile spinner"), nullptr);
    EXPECT_EQ(profile->posts(), nullptr);
    EXPECT_EQ(shownName(profile), QStringLiteral("unknown"));
}

TEST_F(ProfileViewTest, APageNotFoundShowsTheSessionsUserTheHintAndTheWallAlone)
{
    found = false;
    signIn({{anna, QStringLiteral("tok-anna")}});
    ProfileView* profile = loaded(true);
    EXPECT_FALSE(profile->profile());
    EXPECT_EQ(shownName(profile), QStringLiteral("anna"));
    EXPECT_NE(part(profile, "profile add info"), nullptr);
    ASSERT_NE(profile->tabs(), nullptr);
    // The fixture's page has two sections, but the answer leaves the profile out, so only the wall
    // is left.
    EXPECT_EQ(profile->tabs()->ids(), QStringList{QString()});
    EXPECT_EQ(profile->composer(), nullptr);
    ASSERT_NE(profile->posts(), nullptr);
    // With no profile to name the owner, the wall is still read for the signed-in user.
    EXPECT_EQ(profile->posts()->options().ownerId, anna.id());
    EXPECT_EQ(profile->posts()->options().emptyText, QStringLiteral("You have not posted yet"));
}

TEST_F(ProfileViewTest, APageShownRequestWhileHiddenRefreshesOnTheNextShowing)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    ProfileView* profile = loaded(true);
    // The base for the counts that follow: one request for the first load, a second for the
    // showing below, and a third only after the hidden page returns.
    ASSERT_EQ(asked(Envelope::kProfileRequest), 1u);
    notifyHomeScreenShown(HomeScreen::profile);
    ASSERT_TRUE(settle([&] { return asked(Envelope::kProfileRequest) == 2; })) << "shown now: at once";

    profile->setActive(false);
    notifyHomeScreenShown(HomeScreen::feed);
    notifyHomeScreenShown(HomeScreen::profile);
    // The result is not checked here because the next line reports a failure anyway.
    settle([&] { return profile->refreshPending(); });
    EXPECT_TRUE(profile->refreshPending());
    clock.advance(100);
    QApplication::processEvents();
    // The fake clock has moved on by 100, so a request that was merely delayed would have been
    // counted.
    EXPECT_EQ(asked(Envelope::kProfileRequest), 2u) << "not while hidden";
    profile->setActive(true);
    // The mark is cleared as soon as the page is active, so one hidden request leads to one
    // refresh and not to another at each later showing.
    EXPECT_FALSE(profile->refreshPending());
    EXPECT_TRUE(settle([&] { return asked(Envelope::kProfileRequest) == 3; }));
}

TEST_F(ProfileViewTest, OverlappingLoadsShareOneRequest)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    // Set before the view is made, so that its first load is already held and stays open while the
    // others ask.
    holdProfiles = true;
    ProfileView* profile = view(true);
    ASSERT_TRUE(settle([&] { return held.size() == 1; }));
    // Three more ways to ask while the first request is out: a load, a refresh and the page-shown
    // notice. All of them must join the load under way, which keeps the count at 1.
    Future<bool> again = profile->load();
    auto refreshing = profile->refresh();
    notifyHomeScreenShown(HomeScreen::profile);
    clock.advance(100);
    QApplication::processEvents();
    EXPECT_EQ(asked(Envelope::kProfileRequest), 1u);
    EXPECT_TRUE(profile->isLoading());
    server.reply(held.front(), answer());
    await(std::move(refreshing));
    // This future was not awaited itself; it is done because the single reply ended the load that
    // both share.
    EXPECT_TRUE(again.isDone());
    EXPECT_FALSE(profile->isLoading());
    EXPECT_TRUE(profile->profile());
    // Once it has ended, the next ask is a new load.
    holdProfiles = false;
    await(profile->refresh());
    EXPECT_EQ(asked(Envelope::kProfileRequest), 2u);
}

TEST_F(ProfileViewTest, AFailedLoadKeepsWhatWasShown)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    ProfileView* profile = loaded(true);
    ASSERT_TRUE(profile->profile());
    server.refuse(Envelope::kProfileRequest, QStringLiteral("busy"));
    // The refresh has to end even though the server refuses it, otherwise this await would not
    // return.
    await(profile->refresh());
    ASSERT_TRUE(profile->profile()) << "a failure keeps the page";
    EXPECT_EQ(profile->profile()->title(), "Anna on the ridge");
    EXPECT_FALSE(profile->isLoading());
}

TEST_F(ProfileViewTest, TheArchiveHidesTheComposerAndAPullReloadsOnlyTheProfile)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    ProfileView* profile = loaded(true);
    // The first request for posts must have arrived before the refresh, so that the second one can
    // only come from the refresh.
    ASSERT_TRUE(settle([&] { return asked(Envelope::kOwnerPostsRequest) == 1; }));
    await(profile->refresh());
    EXPECT_TRUE(settle([&] { return asked(Envelope::kOwnerPostsRequest) == 2; })) << "the wall reloads with the page";

    profile->setArchiveMode(true);
    EXPECT_EQ(profile->composer(), nullptr);
    EXPECT_EQ(part(profile, "profile new post"), nullptr);
    EXPECT_NE(part(profile, "profile past stories"), nullptr);
    EXPECT_NE(part(profile, "studioArchiveButton"), nullptr) << "the studio's drafts sit with the archive";
    EXPECT_EQ(profile->tabs(), nullptr);
    ASSERT_NE(profile->posts(), nullptr);
    EXPECT_TRUE(profile->posts()->options().archive);
    EXPECT_EQ(profile->posts()->options().emptyText, QStringLiteral("Nothing archived"));
    // Switching to the archive is itself a new list, hence the third request, and the last one
    // received must ask for archived posts.
    ASSERT_TRUE(settle([&] { return asked(Envelope::kOwnerPostsRequest) == 3; }));
    EXPECT_TRUE(server.received(Envelope::kOwnerPostsRequest).back().owner_posts_request().archive());
    // Counted just before the pull, so the check below asks for exactly one more, whatever came
    // earlier.
    const std::size_t profiles = asked(Envelope::kProfileRequest);
    await(profile->refresh());
    clock.advance(100);
    QApplication::processEvents();
    EXPECT_EQ(asked(Envelope::kProfileRequest), profiles + 1);
    // Still the 3 from the switch: in the archive a pull does not ask for the posts again.
    EXPECT_EQ(asked(Envelope::kOwnerPostsRequest), 3u);
}

TEST_F(ProfileViewTest, ASectionSwapsTheListAndStartsAFreshComposer)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    ProfileView* profile = loaded(true);
    // Kept to compare identity: after the refresh it must be the same composer, not a new one with
    // the text copied over.
    WallComposer* wallComposer = profile->composer();
    ASSERT_NE(wallComposer, nullptr);
    wallComposer->setText(QStringLiteral("half written"));
    // A refresh keeps the composer and its text.
    await(profile->refresh());
    ASSERT_EQ(profile->composer(), wallComposer);
    EXPECT_EQ(profile->composer()->text(), QStringLiteral("half written"));

    profile->chooseSection(QStringLiteral("12"));
    ASSERT_NE(profile->posts(), nullptr);
    EXPECT_EQ(profile->posts()->options().profileSection, QStringLiteral("12"));
    // Taken from the Photos section, the one the fixture marks as a grid.
    EXPECT_TRUE(profile->posts()->options().grid);
    ASSERT_NE(profile->composer(), nullptr);
    EXPECT_EQ(profile->composer()->section(), QStringLiteral("12"));
    // The half-written text belonged to the wall, so it must not turn up in the section's
    // composer.
    EXPECT_TRUE(profile->composer()->text().isEmpty());
    EXPECT_EQ(profile->tabs()->selected(), QStringLiteral("12"));

    // A section the page no longer has shows the wall; the choice stays.
    profile->chooseSection(QStringLiteral("99"));
    EXPECT_EQ(profile->sectionId(), QStringLiteral("99"));
    // The list, the tabs and the composer all fall back to the wall together, so a new post cannot
    // be written for a section that the page lacks.
    EXPECT_TRUE(profile->posts()->options().profileSection.isEmpty());
    EXPECT_FALSE(profile->posts()->options().grid);
    EXPECT_EQ(profile->tabs()->selected(), QString());
    EXPECT_TRUE(profile->composer()->section().isEmpty());
}

TEST_F(ProfileViewTest, ThePageEditorsDecorationEntryOpensTheDecorationSheet)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    ProfileView* profile = loaded(true);
    // Started without being awaited, because the test has to go on working with the editor while
    // it is open.
    runLogged(profile->editPage(), QStringLiteral("test: edit"));
    ASSERT_TRUE(settle([&] { return window.findChild<EditPageSheet*>() != nullptr; }));
    // A QPointer becomes null when its widget is destroyed, so the check near the end can tell
    // whether the editor outlived the decoration sheet.
    QPointer<EditPageSheet> editor = window.findChild<EditPageSheet*>();
    editor->setDescription(QStringLiteral("Typed before decorating"));
    auto* entry = editor->findChild<QWidget*>(QStringLiteral("edit decorate"));
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return window.findChild<PageDecorSheet*>() != nullptr; }));
    PageDecorSheet* sheet = window.findChild<PageDecorSheet*>();
    // The sheet opens with the decoration stored on the page, here the cover and name set in
    // SetUp.
    EXPECT_EQ(sheet->decor().cover(), "night");
    EXPECT_EQ(sheet->decor().name(), "gold");
    // The editor waits under the decoration sheet with what was typed.
    sheet->answer(0);
    ASSERT_TRUE(settle([&] { return window.findChild<PageDecorSheet*>() == nullptr; }));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    // The typed text differs from the page's stored description, so finding it here shows that the
    // editor was not filled again from the page.
    EXPECT_EQ(editor->description(), QStringLiteral("Typed before decorating"));
}

}  // namespace
}  // namespace kestu::tests
