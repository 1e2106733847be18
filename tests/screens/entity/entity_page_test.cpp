// The entity page on the fake server: loads that answer out of order, a
// reconnect while shown, a new reference in the middle of a load, the page
// menu published and cleared, refusals shown under the head, the identity
// line below 380, and the page editor's requests (tags, emblem before the
// update, pictures by type and size, the locked door of a work space, the
// content the server did not keep).
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include "app/core/app_events.h"
#include "app/core/settings.h"
#include "app/protocol/wire.h"
#include "app/screens/entity/edit_page_sheet.h"
#include "app/screens/entity/entity_page.h"
#include "app/screens/entity/identity_row.h"
#include "app/screens/spaces/space_text.h"
#include "app/widgets/buttons.h"
#include "app/widgets/glossy_avatar.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Title and handle get the same text. The kind is fixed to "user"; a caller that wants another one
// overwrites it afterwards, as the editor fixture does for chats.
Profile personPage(std::uint64_t id, const std::string& title)
{
    Profile page;
    page.set_kind("user");
    page.set_id(id);
    page.set_title(title);
    page.set_handle(title);
    return page;
}

// Wraps a page in the answer to a profile request, with the found flag set. The editor fixture
// uses the same envelope to answer its update and emblem requests. The not-found case is built by
// hand in the menu test, because there the flag must be false.
Envelope found(const Profile& page)
{
    Envelope reply;
    reply.mutable_profile_response()->set_found(true);
    *reply.mutable_profile_response()->mutable_profile() = page;
    return reply;
}

class EntityPageTest : public SessionFixture {
protected:
    // The window is shown because a Qt child counts as visible only while its window is. The
    // reload of a shown page and the isVisible() check on the editor sheet both depend on that.
    void SetUp() override
    {
        SessionFixture::SetUp();
        signIn({{anna, QStringLiteral("tok-anna")}});
        window.resize(900, 700);
        window.show();
    }
    // Runs in the reverse order of SetUp. The window object itself is a member, so it lives on
    // until the fixture is destroyed, after this has returned.
    void TearDown() override
    {
        window.hide();
        SessionFixture::TearDown();
    }

    // Holds every profile request; the test answers them.
    void holdProfiles()
    {
        // Returning nullopt leaves the request unanswered, so the page stays in its loading state
        // until the test passes a kept envelope to server.reply().
        server.on(Envelope::kProfileRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            held.push_back(request);
            return std::nullopt;
        });
    }
    // The page is owned by the unique_ptr although it is also given the window. In the tests that
    // pointer is a local, so the page is destroyed before the fixture's window.
    std::unique_ptr<EntityPage> pageFor(EntityRef ref)
    {
        EntityPageActions actions;
        // Records the chat instead of opening it. The join tests read the list to see whether an
        // action ended in an opened chat.
        actions.openChat = [this](const Chat& chat) { opened.push_back(chat); };
        auto page = std::make_unique<EntityPage>(std::move(ref), std::move(actions), &window);
        page->resize(900, 700);
        page->show();
        return page;
    }
    // Waits without letting fake time pass: each poll moves the clock by zero. The result is false
    // when the condition is not met in time, which is why callers wrap it in ASSERT_TRUE.
    bool settle(const std::function<bool()>& condition)
    {
        return waitUntil([&] {
            clock.advance(0);
            return condition();
        });
    }
    // Drops the connection and lets the client's reconnect run its course.
    bool reconnect()
    {
        server.dropConnections();
        // The client has to notice the drop first. Without this wait the next one could still see
        // the old connected state and return before any reconnect had begun.
        if (!settle([] { return session().api().socketState() != SocketState::connected; }))
            return false;
        // Unlike settle(), this moves the clock, since the client's next attempt comes only as
        // time passes. The steps are one second of fake time each.
        return waitUntil([&] {
            clock.advance(1'000);
            return session().api().socketState() == SocketState::connected;
        }, 10'000);
    }

    QWidget window;
    // In order of arrival, and no test clears it, so held[0] belongs to the first load, held[1] to
    // the second and so on.
    std::vector<Envelope> held;
    std::vector<Chat> opened;
};

// Two loads of the same page overlap and are answered in reverse order. The titles differ, so the
// test can tell which answer the page kept.
TEST_F(EntityPageTest, OnlyTheNewestLoadChangesThePage)
{
    holdProfiles();
    auto page = pageFor({QStringLiteral("user"), 202});
    ASSERT_TRUE(settle([&] { return held.size() == 1; }));
    // A reconnect starts a second load while the first still waits. Time
    // moves a second at a time until the socket is back: one long jump would
    // also run the heartbeat, whose unanswered ping replaces the socket again.
    ASSERT_TRUE(reconnect());
    ASSERT_TRUE(settle([&] { return held.size() == 2; }));
    // The generation goes up by one with each load started: 1 when the page was opened, 2 after
    // the reconnect.
    EXPECT_EQ(page->loadGeneration(), 2);
    EXPECT_EQ(held[1].profile_request().kind(), "user");
    EXPECT_EQ(held[1].profile_request().id(), 202u);
    // The newer answer first, then the older one: the older is dropped.
    server.reply(held[1], found(personPage(202, "boris new")));
    ASSERT_TRUE(settle([&] { return page->profile().has_value(); }));
    server.reply(held[0], found(personPage(202, "boris old")));
    // A dropped answer changes nothing that could be waited for. Pending work is run to its end
    // instead, so that the check below is made after the older answer has had its chance to
    // arrive.
    FakeClock::settle();
    clock.advance(0);
    EXPECT_EQ(page->profile()->title(), "boris new");
    EXPECT_FALSE(page->isLoading());
}

// Here the server answers at once and counts the requests. The count shows whether a load was
// started, and bodyBuilds() shows whether its answer caused the widgets to be made again.
TEST_F(EntityPageTest, ReconnectReloadsAShownPageOnlyAndChangesNothingWhenTheSame)
{
    int asked = 0;
    server.on(Envelope::kProfileRequest, [&](const Envelope&) -> std::optional<Envelope> {
        ++asked;
        return found(personPage(202, "boris"));
    });
    auto page = pageFor({QStringLiteral("user"), 202});
    ASSERT_TRUE(settle([&] { return page->profile().has_value(); }));
    ASSERT_EQ(asked, 1);
    const int builds = page->bodyBuilds();
    EXPECT_EQ(builds, 1);

    ASSERT_TRUE(reconnect());
    // The count rises when the server gets the request, before the page has the answer. Waiting
    // for isLoading() to end as well makes sure the second answer was handled before the builds
    // are compared.
    ASSERT_TRUE(settle([&] { return asked == 2 && !page->isLoading(); }));
    // The same page again: the body is kept, not built anew.
    EXPECT_EQ(page->bodyBuilds(), builds);

    // A hidden page must not load on a reconnect, so the count stays at 2. The connection itself
    // does come back, which reconnect() confirms.
    page->hide();
    ASSERT_TRUE(reconnect());
    FakeClock::settle();
    EXPECT_EQ(asked, 2);
}

// Walks one page through four references: user 202, the same again, channel 202 and user 303. The
// third is replaced while its request is still open, so its answer comes too late.
TEST_F(EntityPageTest, ANewReferenceMidLoadClearsAndLoadsIt)
{
    holdProfiles();
    auto page = pageFor({QStringLiteral("user"), 202});
    ASSERT_TRUE(settle([&] { return held.size() == 1; }));
    server.reply(held[0], found(personPage(202, "boris")));
    ASSERT_TRUE(settle([&] { return page->profile().has_value(); }));

    // An equal reference changes nothing.
    page->setReference({QStringLiteral("user"), 202});
    // No request is expected, so there is nothing to wait for. The pending work is run through
    // before the count is compared.
    FakeClock::settle();
    EXPECT_EQ(held.size(), 1u);
    EXPECT_TRUE(page->profile().has_value());

    // Another one clears the shown profile at once; a kind of its own counts.
    page->setReference({QStringLiteral("channel"), 202});
    // Checked straight after the call with no wait between: the old profile must be gone before
    // the new request is answered, or the page would show one entity under another's reference.
    EXPECT_FALSE(page->profile().has_value());
    EXPECT_TRUE(page->isLoading());
    ASSERT_TRUE(settle([&] { return held.size() == 2; }));
    // The request names the lookup kind and not the reference's own. Everything except "user" is
    // looked up as "chat", so a channel reference goes out as "chat" with id 202.
    EXPECT_EQ(held[1].profile_request().kind(), "chat");
    page->setReference({QStringLiteral("user"), 303});
    ASSERT_TRUE(settle([&] { return held.size() == 3; }));
    Profile channel;
    channel.set_kind("channel");
    channel.set_id(202);
    channel.set_title("late channel");
    // The answers go out in the order of the requests, the outdated channel first. The page has to
    // end on the profile of its current reference, 303.
    server.reply(held[1], found(channel));
    server.reply(held[2], found(personPage(303, "clara")));
    ASSERT_TRUE(settle([&] { return page->profile().has_value(); }));
    FakeClock::settle();
    EXPECT_EQ(page->profile()->title(), "clara");
}

// pageMenu() is shared state outside the page, so the page has to set it and take it back itself.
// The test follows the value through loading, loaded, not found, own page and disposal.
TEST_F(EntityPageTest, MenuIsPublishedForOthersAndClearedAtLoadAndDisposal)
{
    holdProfiles();
    auto page = pageFor({QStringLiteral("user"), 202});
    ASSERT_TRUE(settle([&] { return held.size() == 1; }));
    EXPECT_FALSE(pageMenu().value());
    server.reply(held[0], found(personPage(202, "boris")));
    ASSERT_TRUE(settle([&] { return page->profile().has_value(); }));
    EXPECT_TRUE(pageMenu().value());

    // A page not found shows the private text and offers no menu.
    page->setReference({QStringLiteral("user"), 404});
    // The menu goes as soon as the reference changes, before any answer, so that its entries
    // cannot act on the entity shown before.
    EXPECT_FALSE(pageMenu().value());
    ASSERT_TRUE(settle([&] { return held.size() == 2; }));
    Envelope missing;
    missing.mutable_profile_response()->set_found(false);
    server.reply(held[1], missing);
    // The wait is on isLoading() because a page that was not found never gets a profile to wait
    // for.
    ASSERT_TRUE(settle([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->error(), appStrings().entityPrivateError());
    EXPECT_FALSE(pageMenu().value());

    // The own page has no menu.
    page->setReference({QStringLiteral("user"), anna.id()});
    // The id of the signed-in user makes this the own page. The load succeeds like any other, and
    // the menu and the message button are still left out.
    ASSERT_TRUE(settle([&] { return held.size() == 3; }));
    server.reply(held[2], found(personPage(anna.id(), "anna")));
    ASSERT_TRUE(settle([&] { return !page->isLoading(); }));
    EXPECT_FALSE(pageMenu().value());
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("message button")), nullptr);

    // Back to another person's page, so that a menu is published again and the disposal below has
    // something to clear.
    page->setReference({QStringLiteral("user"), 202});
    ASSERT_TRUE(settle([&] { return held.size() == 4; }));
    server.reply(held[3], found(personPage(202, "boris")));
    ASSERT_TRUE(settle([&] { return pageMenu().value() != nullptr; }));
    // Destroying the page must withdraw its menu, since the shared value would otherwise outlive
    // the page that published it.
    page.reset();
    EXPECT_FALSE(pageMenu().value());
}

// Both refusals end in page->error() with the server's own words. The first comes from the load,
// the second from the join after a load that worked.
TEST_F(EntityPageTest, AFailedLoadAndAFailedJoinShowTheirTexts)
{
    server.refuse(Envelope::kProfileRequest, QStringLiteral("slow down"));
    auto page = pageFor({QStringLiteral("group"), 55});
    ASSERT_TRUE(settle([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->error(), QStringLiteral("slow down"));
    EXPECT_FALSE(pageMenu().value());

    Profile group;
    group.set_kind("group");
    group.set_id(55);
    group.set_title("Hikers");
    server.on(Envelope::kProfileRequest, [&](const Envelope&) -> std::optional<Envelope> { return found(group); });
    server.refuse(Envelope::kJoinChatRequest, QStringLiteral("this group is full"));
    // Setting an equal reference changes nothing, so the page is sent to 56 and back to make it
    // load 55 again.
    page->setReference({QStringLiteral("group"), 56});
    page->setReference({QStringLiteral("group"), 55});
    ASSERT_TRUE(settle([&] { return page->profile().has_value() && !page->isLoading(); }));
    // A load that succeeds clears the text the earlier refusal left behind.
    EXPECT_TRUE(page->error().isEmpty());
    auto* main = page->findChild<PanelButton*>(QStringLiteral("main button"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->label(), appStrings().commonJoin());
    page->runMainAction();
    // Busy is set within the call, before the server has answered. The wait that follows relies on
    // this: it would otherwise be met before the join had started.
    EXPECT_TRUE(page->isBusy());
    ASSERT_TRUE(settle([&] { return !page->isBusy(); }));
    EXPECT_EQ(page->error(), QStringLiteral("this group is full"));
    auto* error = page->findChild<SpaceText*>(QStringLiteral("entity error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("this group is full"));
    // isVisibleTo() asks whether the text would show if the page did, so the result does not
    // depend on the state of the window.
    EXPECT_TRUE(error->isVisibleTo(page.get()));
    // A refused join must not lead into the chat.
    EXPECT_TRUE(opened.empty());
}

// The answer to a join request decides what follows: "pending" keeps the page and changes the
// button, "approved" opens the chat. A stored "declined" lets the user ask again.
TEST_F(EntityPageTest, AskingAtARequestDoorFollowsTheAnswer)
{
    Profile group;
    group.set_kind("group");
    group.set_id(55);
    group.set_title("Hikers");
    group.set_join_policy("request");
    // The group is captured by reference, as is the answer below, so changing either later in the
    // test changes the next reply without a new handler.
    server.on(Envelope::kProfileRequest, [&](const Envelope&) -> std::optional<Envelope> { return found(group); });
    std::string answer = "pending";
    server.on(Envelope::kRequestJoinRequest, [&](const Envelope&) -> std::optional<Envelope> {
        Envelope reply;
        reply.mutable_join_request_state()->set_state(answer);
        return reply;
    });
    auto page = pageFor({QStringLiteral("group"), 55});
    ASSERT_TRUE(settle([&] { return page->profile().has_value(); }));
    // Looks the button up on each call, so the label is read from the button the page has at that
    // moment.
    auto label = [&] { return page->findChild<PanelButton*>(QStringLiteral("main button"))->label(); };
    EXPECT_EQ(label(), appStrings().spaceRequestJoin());
    page->runMainAction();
    ASSERT_TRUE(settle([&] { return !page->isBusy(); }));
    EXPECT_EQ(label(), appStrings().spaceRequested());
    page->runMainAction();  // a sent request does nothing
    FakeClock::settle();
    // Still one request after two runs of the action, because the pending state gives the button
    // no action.
    EXPECT_EQ(server.received(Envelope::kRequestJoinRequest).size(), 1u);

    answer = "approved";
    group.set_join_state("declined");
    // The detour by id 1 forces a new load of 55, which now carries the declined state.
    page->setReference({QStringLiteral("group"), 1});
    page->setReference({QStringLiteral("group"), 55});
    ASSERT_TRUE(settle([&] { return page->profile().has_value() && !page->isLoading(); }));
    EXPECT_EQ(label(), appStrings().spaceAskAgain());
    page->runMainAction();
    ASSERT_TRUE(settle([&] { return !opened.empty(); }));
    // The chat handed to openChat carries the id and kind of the page, though the join answer held
    // nothing but a state.
    EXPECT_EQ(opened.back().id(), 55u);
    EXPECT_EQ(opened.back().kind(), "group");
}

// Below 380 the row is laid out at 380 and then shrunk as one picture. From 380 up, the layout
// simply takes the width it is given.
TEST_F(EntityPageTest, IdentityLineBelow380IsScaledAsAWhole)
{
    IdentityRowArgs args;
    args.name = QStringLiteral("Boris with a rather long display name");
    args.handle = QStringLiteral("boris");
    args.followerCount = 1234;
    args.statusLine = QStringLiteral("On the ridge until Sunday");
    struct Case {
        int width;
        double scale;
        double layout;
    };
    // Width 190 is laid out at 380 and drawn at 190 / 380 = 0.5. Width 600 keeps scale 1 and
    // layout 600. The case at exactly 380 guards the border between the two.
    const Case cases[] = {{360, 360.0 / 380.0, 380}, {380, 1, 380}, {600, 1, 600}, {190, 0.5, 380}};
    for (const Case& c : cases) {
        ProfileIdentityRow row(args);
        row.resize(c.width, row.heightForWidth(c.width));
        row.show();
        EXPECT_DOUBLE_EQ(row.scale(), c.scale) << c.width;
        EXPECT_DOUBLE_EQ(row.layoutWidth(), c.layout) << c.width;
        EXPECT_EQ(row.content()->width(), int(c.layout)) << c.width;
        // The name column gets what is left after 250, capped at 320. A layout of 380 gives 130,
        // and a layout of 600 would give 350 and so gives 320.
        EXPECT_DOUBLE_EQ(row.nameColumnWidth(), std::min(c.layout - 250, 320.0)) << c.width;
        // Proportions kept: the height shrinks with the width.
        const int natural = row.content()->height();
        // One pixel of tolerance, since the natural height times the scale need not be a whole
        // number.
        EXPECT_NEAR(row.heightForWidth(c.width), natural * c.scale, 1.0) << c.width;
        // The avatar keeps 84 in layout units at every width. Shrinking is left to the scale of
        // the whole row, so at 190 it covers 42 on screen.
        EXPECT_EQ(row.avatar()->width(), 84) << c.width;
    }
}

// The editor's requests, against the fake server.
class EditPageSheetTest : public EntityPageTest {
protected:
    // Answers the three requests a save or a picture can cause. A test that needs other behaviour
    // changes dropContent, which the handler reads when a request arrives and not during setup.
    void SetUp() override
    {
        EntityPageTest::SetUp();
        server.on(Envelope::kUpdateProfileRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            Profile saved = personPage(anna.id(), "anna");
            // A chat id of zero means the own page, so the reply is a "user" page. Any other id
            // gets a "group" page back.
            saved.set_kind(request.update_profile_request().chat_id() ? "group" : "user");
            *saved.mutable_content() = request.update_profile_request().content();
            // Leaves the content out of the reply although the request carried it, which is how
            // the sheet learns that the server did not keep it.
            if (dropContent)
                saved.clear_content();
            return found(saved);
        });
        server.on(Envelope::kSetEmblemRequest, [this](const Envelope&) -> std::optional<Envelope> {
            return found(personPage(anna.id(), "anna"));
        });
        // The id in this reply, 4242, is what avatarId() must give after an upload. The stored
        // type is the same for each upload, so the tests judge type and name by the recorded
        // request.
        server.onHttp("POST", "/upload", [this](const HttpRequest& request) {
            uploads.push_back(request);
            Attachment stored;
            stored.set_id(4242);
            stored.set_mime_type("image/png");
            return HttpResponse{200, {}, wire::encode(stored)};
        });
    }
    // The options choose what is edited: empty ones mean the own page, a chatId means that chat.
    EditPageSheet* sheetFor(Profile profile, EditPageOptions options)
    {
        return new EditPageSheet(&window, std::move(profile), std::move(options));
    }
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        // The file is closed when this object goes out of scope, so the bytes are on disk before
        // the caller hands the path to the sheet. The folder is removed together with the fixture.
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    std::vector<Envelope> sent(Envelope::PayloadCase payload) const { return server.received(payload); }

    bool dropContent = false;
    std::vector<HttpRequest> uploads;
    QTemporaryDir dir;
};

// Covers what the own page sends and what it leaves out: no handle field, an emblem row, and empty
// handle and join policy in the update.
TEST_F(EditPageSheetTest, OwnPageSendsTheEmblemFirstAndTheTagsOneByOne)
{
    Profile mine = personPage(anna.id(), "anna");
    mine.set_emblem("🌲");
    auto* sheet = sheetFor(mine, {});
    EXPECT_TRUE(sheet->editsOwnPage());
    EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("edit handle")), nullptr);
    EXPECT_NE(sheet->findChild<QWidget*>(QStringLiteral("edit emblem row")), nullptr);
    EXPECT_EQ(sheet->content().direct_privacy(), "");
    sheet->setTags(QStringLiteral("a, b  c,,d"));
    sheet->setDescription(QStringLiteral("  about me  "));
    sheet->setEmblem(QStringLiteral("⛰"));
    auto saving = sheet->save();
    ASSERT_TRUE(settle([&] { return !sent(Envelope::kUpdateProfileRequest).empty(); }));
    // The emblem went before the update.
    std::vector<Envelope::PayloadCase> order;
    // The full list also holds other traffic, such as the sign-in, so it is narrowed to the two
    // kinds whose order matters.
    for (const Envelope& envelope : server.received())
        if (envelope.payload_case() == Envelope::kSetEmblemRequest ||
            envelope.payload_case() == Envelope::kUpdateProfileRequest)
            order.push_back(envelope.payload_case());
    EXPECT_EQ(order, (std::vector<Envelope::PayloadCase>{Envelope::kSetEmblemRequest, Envelope::kUpdateProfileRequest}));
    EXPECT_EQ(sent(Envelope::kSetEmblemRequest)[0].set_emblem_request().emblem(), "⛰");
    const UpdateProfileRequest update = sent(Envelope::kUpdateProfileRequest)[0].update_profile_request();
    EXPECT_EQ(update.chat_id(), 0u);
    EXPECT_EQ(std::vector<std::string>(update.tags().begin(), update.tags().end()),
              (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(update.description(), "about me");
    EXPECT_EQ(update.handle(), "");
    EXPECT_EQ(update.join_policy(), "");
    // An untouched privacy is sent as it was stored: empty.
    EXPECT_TRUE(update.has_content());
    EXPECT_EQ(update.content().direct_privacy(), "");
    // Either end is accepted: the save has finished, or the sheet has already been hidden by its
    // success.
    ASSERT_TRUE(settle([&] { return !sheet->isSaving() || sheet->isHidden(); }));
}

// The update succeeds but its reply lacks the content that was sent. The sheet must then stay open
// and say so, rather than close as if everything had been stored.
TEST_F(EditPageSheetTest, AnUnchangedEmblemSendsOnlyTheUpdateAndUnkeptContentStaysOpen)
{
    Profile mine = personPage(anna.id(), "anna");
    mine.set_emblem("🌲");
    mine.mutable_content()->set_wall_guests(true);
    dropContent = true;
    // A QPointer turns null if the sheet is deleted, so the wait below can test for that before it
    // calls into the sheet.
    QPointer<EditPageSheet> sheet = sheetFor(mine, {});
    auto saving = sheet->save();
    ASSERT_TRUE(settle([&] { return sheet && !sheet->isSaving(); }));
    EXPECT_TRUE(sent(Envelope::kSetEmblemRequest).empty());
    EXPECT_EQ(sent(Envelope::kUpdateProfileRequest).size(), 1u);
    EXPECT_EQ(sheet->errorText(), QStringLiteral("The server did not save the wall and review settings."));
    EXPECT_TRUE(sheet->isVisible());
}

// For a work space, choosing another door has no effect and the stored policy is sent again. The
// group at the end shows that the same call does work for other kinds.
TEST_F(EditPageSheetTest, AWorkSpaceKeepsItsDoorAndAChatSendsItsHandle)
{
    Profile work;
    work.set_kind("work");
    work.set_id(77);
    work.set_title("Office");
    work.set_join_policy("request");
    work.set_handle("office");
    auto* sheet = sheetFor(work, {.chatId = 77});
    EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("edit emblem row")), nullptr);
    EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("edit direct privacy")), nullptr);
    sheet->chooseDoor(QStringLiteral("open"));
    EXPECT_EQ(sheet->door(), QStringLiteral("request"));
    auto* radio = sheet->findChild<QWidget*>(QStringLiteral("edit door request"));
    ASSERT_NE(radio, nullptr);
    sheet->setHandle(QStringLiteral("  office2 "));
    // Removing the picture sends avatar id 0 as a field that is present. A field left out would
    // not tell the server that the picture should go, so both presence and value are checked.
    sheet->removePicture();
    auto saving = sheet->save();
    ASSERT_TRUE(settle([&] { return !sent(Envelope::kUpdateProfileRequest).empty(); }));
    const UpdateProfileRequest update = sent(Envelope::kUpdateProfileRequest)[0].update_profile_request();
    EXPECT_EQ(update.chat_id(), 77u);
    EXPECT_EQ(update.join_policy(), "request");
    EXPECT_EQ(update.handle(), "office2");
    EXPECT_TRUE(update.has_avatar_id());
    EXPECT_EQ(update.avatar_id(), 0u);
    // The content with the wall and privacy settings belongs to the own page, so an update for
    // this chat leaves it out.
    EXPECT_FALSE(update.has_content());

    Profile group = work;
    group.set_kind("group");
    group.set_join_policy("");
    auto* other = sheetFor(group, {.chatId = 78});
    // An empty policy reads as an open door.
    EXPECT_EQ(other->door(), QStringLiteral("open"));
    other->chooseDoor(QStringLiteral("closed"));
    EXPECT_EQ(other->door(), QStringLiteral("closed"));
}

// Makes a real JPEG and fills it up with zeros to the wanted length. Decoders stop at the end
// marker, so the file stays a readable picture while its size can be set to the byte. The size
// must be at least that of the encoded picture.
QByteArray jpegOfSize(qsizetype size)
{
    QImage image(300, 300, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 13) % 256, (x * y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 100);
    // Padded after the end of the picture to the exact size.
    EXPECT_LE(bytes.size(), size);
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// Each case goes through the same sheet, and the recorded uploads are cleared between cases. What
// matters is whether anything was sent, under which name, and whether the original bytes went out
// unchanged.
TEST_F(EditPageSheetTest, PicturesUploadByTypeAndSize)
{
    // With compression on, a JPEG up to pageJpegKeptBytes still goes out as it is, and one byte
    // more has it encoded anew. The first two cases sit on the two sides of that limit.
    appSettings().setCompressBeforeSend(true);
    auto* sheet = sheetFor(personPage(anna.id(), "anna"), {});
    struct Case {
        QString name;
        QByteArray bytes;
        bool uploaded;
        QString sentName;  // empty: not checked
        bool sameBytes;
    };
    const QByteArray exact = jpegOfSize(pageJpegKeptBytes);
    const QByteArray over = jpegOfSize(pageJpegKeptBytes + 1);
    const QByteArray wide = QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"250\">"
                                       "<rect width=\"1000\" height=\"250\" fill=\"#0a0\"/></svg>");
    // Neither width, height nor viewBox is given, so there is no size to draw at and the picture
    // is refused before any upload.
    const QByteArray sizeless = QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" "
                                           "height=\"9\"/></svg>");
    const Case cases[] = {
        {QStringLiteral("exact.jpg"), exact, true, QStringLiteral("exact.jpg"), true},
        {QStringLiteral("over.jpg"), over, true, {}, false},
        {QStringLiteral("wide.svg"), wide, true, QStringLiteral("wide.png"), false},
        {QStringLiteral("sizeless.svg"), sizeless, false, {}, false},
        {QStringLiteral("clip.mp4"), QByteArray("not a picture"), false, {}, false},
    };
    for (const Case& c : cases) {
        uploads.clear();
        const QString path = file(c.name, c.bytes);
        auto using_ = sheet->usePicture(path);
        ASSERT_TRUE(settle([&] { return !sheet->isUploading(); })) << c.name.toStdString();
        ASSERT_EQ(uploads.size(), c.uploaded ? 1u : 0u) << c.name.toStdString();
        if (!c.uploaded) {
            // The expected text is built with an empty reason, so just the fixed start of the
            // message is compared and the reason after it may vary.
            EXPECT_TRUE(sheet->errorText().startsWith(appStrings().pageUploadFailed(QString()))) << c.name.toStdString();
            continue;
        }
        EXPECT_TRUE(sheet->errorText().isEmpty()) << c.name.toStdString();
        EXPECT_EQ(sheet->avatarId(), 4242u);
        const HttpRequest& upload = uploads.front();
        // Only the file's own name travels, never its folder.
        const QByteArray body = upload.body;
        const auto named = upload.headers.find("x-filename");
        ASSERT_NE(named, upload.headers.end());
        // The name travels percent-encoded in the header and has to be decoded before it is
        // compared.
        const QString sentName = QUrl::fromPercentEncoding(named->second);
        EXPECT_FALSE(sentName.contains(QLatin1Char('/'))) << sentName.toStdString();
        if (!c.sentName.isEmpty())
            EXPECT_EQ(sentName, c.sentName);
        // Looks for the original bytes inside the body, which tells a file passed through from one
        // that was converted.
        EXPECT_EQ(body.contains(c.bytes), c.sameBytes) << c.name.toStdString();
        if (c.name == QLatin1String("wide.svg")) {
            // The PNG is read from its signature onward. The 1000 by 250 drawing has its longer
            // side brought to 512, and 250 * 512 / 1000 gives 128 for the other.
            const qsizetype at = body.indexOf("\x89PNG");
            ASSERT_GE(at, 0);
            const QImage png = QImage::fromData(body.mid(at), "PNG");
            EXPECT_EQ(png.size(), QSize(512, 128));
        }
    }
}

// A video is not sent itself: one picture from it is uploaded as a JPEG under the video's name
// with the ending changed. The space in the name also shows that it survives the encoding of the
// header.
TEST_F(EditPageSheetTest, AnAviVideoUploadsItsPosterNamedLikeTheVideo)
{
    const QString video = dir.filePath(QStringLiteral("holiday clip.avi"));
    QProcess maker;
    // Makes a red clip of 64 by 48 lasting 0.2 seconds. The ffmpeg program has to be found on the
    // machine; if it cannot start, the wait below returns false and the test fails there.
    maker.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                           QStringLiteral("color=c=red:s=64x48:d=0.2"), QStringLiteral("-c:v"),
                                           QStringLiteral("mjpeg"), video});
    ASSERT_TRUE(maker.waitForFinished(30'000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
    auto* sheet = sheetFor(personPage(anna.id(), "anna"), {});
    auto using_ = sheet->usePicture(video);
    ASSERT_TRUE(settle([&] { return !sheet->isUploading(); }));
    ASSERT_EQ(uploads.size(), 1u) << sheet->errorText().toStdString();
    const HttpRequest& upload = uploads.front();
    EXPECT_EQ(QUrl::fromPercentEncoding(upload.headers.at("x-filename")), QStringLiteral("holiday clip.jpg"));
    // The body is decoded from its first byte, so it has to be the JPEG itself.
    const QImage poster = QImage::fromData(upload.body, "JPEG");
    EXPECT_FALSE(poster.isNull());
}

}  // namespace
}  // namespace kestu::tests
