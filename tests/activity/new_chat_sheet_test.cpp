// The new-chat sheet against the fake server: what each kind sends, the
// handle filling the name, the starter section and rooms of a space (also
// when the sheet was closed meanwhile), invitations, refusals and offline.
#include <gtest/gtest.h>

#include <QtWidgets/QLabel>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/activity/new_chat_sheet.h"
#include "app/screens/activity/user_picker.h"
#include "app/screens/chat/chat_sheet.h"
#include "tests/activity/activity_fixture.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

// Plays the server's side of creating a chat: the creation itself, the section of a space and the
// lookup of invited people. Two switches steer the replies, one holding a creation open and one
// leaving the section out, so tests can stop the sheet midway.
class NewChatSheetTest : public ActivityFixture {
protected:
    void SetUp() override
    {
        ActivityFixture::SetUp();
        server.on(Envelope::kCreateChatRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            // Only a creation without a parent is held. Rooms inside a space are answered at once,
            // so releasing the space lets the rest run through.
            if (holdCreate && request.create_chat_request().parent_id() == 0) {
                held.push_back(request);
                return std::nullopt;
            }
            return chatFor(request);
        });
        server.on(Envelope::kSectionRequest, [this](const Envelope& request) {
            Envelope reply;
            auto* space = reply.mutable_space_response();
            space->mutable_space()->set_id(request.section_request().chat_id());
            // The section's id 77 is what the rooms must carry later. Without it the reply names
            // the space but gives the rooms nowhere to go.
            if (sectionsInReply) {
                auto* section = space->add_sections();
                section->set_id(77);
                section->set_title(request.section_request().title());
            }
            return reply;
        });
        server.on(Envelope::kLookupUserRequest, [](const Envelope& request) {
            Envelope reply;
            const std::string name = request.lookup_user_request().username();
            // Only these two names exist, with ids that match the hits used for invitations. Other
            // names get a valid reply saying that nobody was found.
            if (name == "boris" || name == "clara") {
                reply.mutable_user_response()->set_found(true);
                *reply.mutable_user_response()->mutable_user() = makeUser(name == "boris" ? 202 : 303, name);
            } else {
                reply.mutable_user_response()->set_found(false);
            }
            return reply;
        });
        sheet = std::make_unique<NewChatSheet>([this] { ++posts; },
                                               [this](NewChatResult result) { created = std::move(result); });
        sheet->resize(420, 700);
        sheet->show();
    }
    void TearDown() override
    {
        sheet.reset();
        ActivityFixture::TearDown();
    }

    static Envelope chatFor(const Envelope& request)
    {
        Envelope reply;
        Chat* chat = reply.mutable_chat_response()->mutable_chat();
        // A chat without a parent gets 900, the parent id the tests expect on its rooms. A room
        // gets 901 plus the length of its kind, so "group" becomes 906 and cannot be mistaken for
        // the space.
        chat->set_id(request.create_chat_request().parent_id() == 0 ? 900 : 901 + request.create_chat_request().kind().size());
        chat->set_kind(request.create_chat_request().kind());
        chat->set_title(request.create_chat_request().title());
        return reply;
    }
    // Keeps the order of arrival: for a space, entry 0 is the space itself and its rooms follow.
    std::vector<CreateChatRequest> creates() const
    {
        std::vector<CreateChatRequest> out;
        for (const Envelope& e : server.received(Envelope::kCreateChatRequest))
            out.push_back(e.create_chat_request());
        return out;
    }

    std::unique_ptr<NewChatSheet> sheet;
    // Stays empty until the sheet reports a result, which lets tests tell a refused or abandoned
    // creation from a finished one.
    std::optional<NewChatResult> created;
    int posts = 0;
    bool holdCreate = false;
    bool sectionsInReply = true;
    std::vector<Envelope> held;
};

TEST_F(NewChatSheetTest, EachKindSendsItsRequestAndSpacesGetTheirStarterRooms)
{
    // Handles are trimmed, while a leading @ goes out as typed. An unpublished chat sends no
    // handle at all, as in the second row. The policy "request" comes from the switch for the
    // channel but is already set for work.
    const struct {
        const char* kind;
        const char* handle;
        bool publishedOff;
        bool closedOn;
        const char* sentHandle;
        const char* policy;
        bool starter;
    } cases[] = {
        {"group", "crew", false, false, "crew", "open", false},
        {"group", "@crew", true, false, "", "open", false},
        {"channel", "@news", false, true, "@news", "request", false},
        {"work", "office", false, false, "office", "request", true},
        {"community", " alpine ", false, false, "alpine", "open", true},
        {"shop", "outfitters", false, false, "outfitters", "open", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        server.clearReceived();
        created.reset();
        // A fresh sheet for each case, so no switch or field carries over from the one before.
        sheet = std::make_unique<NewChatSheet>([] {}, [this](NewChatResult result) { created = std::move(result); });
        sheet->show();
        sheet->chooseKind(QString::fromLatin1(c.kind));
        // No name is typed in these cases. The handle fills it in, and without that create() would
        // refuse the empty name.
        sheet->setHandleText(QString::fromLatin1(c.handle));
        if (c.publishedOff)
            sheet->setPublished(false);
        if (c.closedOn)
            sheet->setClosed(true);
        await(sheet->create());
        ASSERT_TRUE(created.has_value());
        const auto sent = creates();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].kind(), c.kind);
        EXPECT_EQ(sent[0].handle(), c.sentHandle);
        EXPECT_EQ(sent[0].is_public(), !c.publishedOff);
        EXPECT_EQ(sent[0].join_policy(), c.policy);
        EXPECT_EQ(sent[0].parent_id(), 0u);
        // The result names the creator as author and first member, although nobody was invited.
        EXPECT_EQ(created->role, QStringLiteral("author"));
        ASSERT_FALSE(created->members.empty());
        EXPECT_EQ(created->members[0].id(), anna.id());
        if (!c.starter) {
            EXPECT_EQ(sent.size(), 1u);
            EXPECT_TRUE(server.received(Envelope::kSectionRequest).empty());
            continue;
        }
        const auto sections = server.received(Envelope::kSectionRequest);
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0].section_request().action(), "create");
        EXPECT_EQ(sections[0].section_request().title(), "General");
        EXPECT_EQ(sections[0].section_request().chat_id(), 900u);
        // One request for the space and two for its rooms. The rooms take their parent from the
        // creation reply and their section from the section reply, so the three steps have to run
        // in this order.
        ASSERT_EQ(sent.size(), 3u);
        const struct {
            const char* kind;
            const char* title;
        } rooms[] = {{"group", "general"}, {"voice", "Lounge"}};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(sent[i + 1].kind(), rooms[i].kind);
            EXPECT_EQ(sent[i + 1].title(), rooms[i].title);
            EXPECT_EQ(sent[i + 1].parent_id(), 900u);
            EXPECT_EQ(sent[i + 1].section_id(), 77u);
            // The rooms do not inherit the settings of the space: they are not public and have no
            // handle, policy or members, even in a published community.
            EXPECT_FALSE(sent[i + 1].is_public());
            EXPECT_EQ(sent[i + 1].handle(), "");
            EXPECT_EQ(sent[i + 1].join_policy(), "");
            EXPECT_EQ(sent[i + 1].members_size(), 0);
        }
    }
}

TEST_F(NewChatSheetTest, TheHandleFillsTheNameUntilAnotherIsTyped)
{
    sheet->chooseKind(QStringLiteral("group"));
    // The name follows the handle, without its @, until a different name is typed. Clearing the
    // name ends that state, so "@ben" fills it again. A typed "@ben" equal to the handle does not
    // count as edited, which is why "@bena" still changes it to "bena".
    const struct {
        bool handle;  // which field is typed into
        const char* typed;
        const char* name;
        bool edited;
    } steps[] = {
        {true, "@ann", "ann", false},      {true, "@anna ", "anna", false}, {false, "Anna's trip", "Anna's trip", true},
        {true, "@annabel", "Anna's trip", true}, {false, "", "", false},        {true, "@ben", "ben", false},
        {false, "@ben", "@ben", false},   {true, "@bena", "bena", false},
    };
    for (const auto& s : steps) {
        if (s.handle)
            sheet->setHandleText(QString::fromUtf8(s.typed));
        else
            sheet->setNameText(QString::fromUtf8(s.typed));
        EXPECT_EQ(sheet->nameText(), QString::fromUtf8(s.name)) << s.typed;
        EXPECT_EQ(sheet->nameEdited(), s.edited) << s.typed;
    }
}

TEST_F(NewChatSheetTest, AnEmptyNameIsRefusedBeforeAnyRequest)
{
    sheet->chooseKind(QStringLiteral("group"));
    // Blanks alone count as no name. The check runs before anything is sent, so the server sees no
    // creation.
    sheet->setNameText(QStringLiteral("   "));
    await(sheet->create());
    EXPECT_EQ(sheet->error(), appStrings().newChatGiveName());
    EXPECT_FALSE(sheet->busy());
    EXPECT_TRUE(creates().empty());
    // Back clears the error and keeps the fields.
    sheet->setHandleText(QStringLiteral("kept"));
    sheet->back();
    EXPECT_FALSE(sheet->error().has_value());
    sheet->chooseKind(QStringLiteral("channel"));
    EXPECT_EQ(sheet->handleText(), QStringLiteral("kept"));
}

TEST_F(NewChatSheetTest, ARefusalShowsItsReasonAndKeepsTheForm)
{
    // The server's reason must reach both the sheet's state and its label word for word.
    server.refuse(Envelope::kCreateChatRequest, QStringLiteral("this handle is taken"));
    sheet->chooseKind(QStringLiteral("channel"));
    sheet->setHandleText(QStringLiteral("news"));
    await(sheet->create());
    EXPECT_EQ(sheet->error(), QStringLiteral("this handle is taken"));
    EXPECT_FALSE(sheet->busy());
    EXPECT_EQ(sheet->nameText(), QStringLiteral("news"));
    EXPECT_FALSE(created.has_value());
    EXPECT_EQ(sheet->errorLabel()->text(), QStringLiteral("this handle is taken"));
}

TEST_F(NewChatSheetTest, OfflineCreationTellsTheConnectionIsDown)
{
    server.stop();
    server.dropConnections();
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    sheet->chooseKind(QStringLiteral("group"));
    sheet->setNameText(QStringLiteral("Crew"));
    await(sheet->create());
    ASSERT_TRUE(sheet->error().has_value());
    // Asks only that some text is shown and does not fix the wording, unlike the refusal, whose
    // text comes from the server.
    EXPECT_FALSE(sheet->error()->isEmpty());
    EXPECT_FALSE(sheet->busy());
    EXPECT_FALSE(created.has_value());
}

TEST_F(NewChatSheetTest, BusyFreezesTheSwitchesAndAStarterReplyWithoutSectionsMakesNoRooms)
{
    holdCreate = true;
    sectionsInReply = false;
    sheet->chooseKind(QStringLiteral("community"));
    sheet->setNameText(QStringLiteral("Club"));
    // Not awaited yet: the request is held, so the sheet stays busy while the switches are
    // checked.
    auto creating = sheet->create();
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    EXPECT_TRUE(sheet->busy());
    EXPECT_FALSE(sheet->publishedSwitchLive());
    EXPECT_FALSE(sheet->closedSwitchLive());
    // A dead switch is not enough; the setter itself must ignore changes while the request is
    // under way.
    sheet->setPublished(false);
    EXPECT_TRUE(sheet->published());
    server.reply(held[0], chatFor(held[0]));
    await(std::move(creating));
    ASSERT_TRUE(created.has_value());
    // The section was asked for, but its reply held none, so no rooms follow. The space still
    // counts as created and is reported.
    EXPECT_EQ(server.received(Envelope::kSectionRequest).size(), 1u);
    EXPECT_EQ(creates().size(), 1u);

    sheet = std::make_unique<NewChatSheet>([] {}, [](NewChatResult) {});
    sheet->chooseKind(QStringLiteral("work"));
    // For work the closed policy is fixed: it is on from the start and its switch is dead even
    // when nothing is under way.
    EXPECT_TRUE(sheet->closedPolicy());
    EXPECT_FALSE(sheet->closedSwitchLive());
}

TEST_F(NewChatSheetTest, ClosingDuringCreationStillBuildsTheSpaceButReturnsNothing)
{
    QWidget window;
    window.resize(500, 800);
    window.show();
    holdCreate = true;
    auto showing = showNewChatSheet(&window, [] {});
    NewChatSheet* shown = nullptr;
    // The sheet is built inside the window by the call above, so the test looks for it until it
    // appears and keeps the pointer.
    ASSERT_TRUE(waitUntil([&] { return (shown = window.findChild<NewChatSheet*>()) != nullptr; }));
    shown->chooseKind(QStringLiteral("work"));
    shown->setNameText(QStringLiteral("Office"));
    auto creating = shown->create();
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    // Closed while the creation is still unanswered. The caller gets an empty result, and shown is
    // not used again after this.
    closeChatSheetOf(shown);
    EXPECT_FALSE(await(std::move(showing)).has_value());
    server.reply(held[0], chatFor(held[0]));
    // The work goes on without the sheet: the late reply is still followed by the section and both
    // rooms, which makes three creations, the voice room last.
    ASSERT_TRUE(waitUntil([&] { return creates().size() == 3; }));
    EXPECT_EQ(creates()[2].kind(), "voice");
    EXPECT_EQ(creates()[2].parent_id(), 900u);
}

TEST_F(NewChatSheetTest, InvitingTheSamePersonTwiceAddsThemOnceAndMembersFollowTheOrder)
{
    sheet->chooseKind(QStringLiteral("group"));
    // Four invitations lead to three lookups, because the second for Clara stops at the entry
    // already there. Ghost is looked up but not found and so is not added, which leaves two
    // people.
    await(sheet->invite(hit("user", 303, "Clara", "clara")));
    await(sheet->invite(hit("user", 303, "Clara", "clara")));
    await(sheet->invite(hit("user", 202, "Boris", "boris")));
    await(sheet->invite(hit("user", 999, "Ghost", "ghost")));
    ASSERT_EQ(sheet->invited().size(), 2u);
    EXPECT_EQ(server.received(Envelope::kLookupUserRequest).size(), 3u);
    // Someone removed can be invited again and joins the end of the list. The members are then
    // sent as 303, 202.
    sheet->removeInvited(202);
    await(sheet->invite(hit("user", 202, "Boris", "boris")));
    sheet->setNameText(QStringLiteral("Trip"));
    await(sheet->create());
    ASSERT_TRUE(created.has_value());
    const auto sent = creates();
    ASSERT_EQ(sent[0].members_size(), 2);
    EXPECT_EQ(sent[0].members(0).user_id(), 303u);
    EXPECT_EQ(sent[0].members(1).user_id(), 202u);
    EXPECT_TRUE(sent[0].members(0).role().empty());
    // The request lists only the two invited people, while the result puts the creator before
    // them: 1 + 2 = 3, with Clara at index 1.
    ASSERT_EQ(created->members.size(), 3u);
    EXPECT_EQ(created->members[1].id(), 303u);
}

TEST_F(NewChatSheetTest, NewPostClosesTheSheetAndRunsTheAction)
{
    // Choosing a post creates no chat: the action runs exactly once and the sheet ends without a
    // result.
    sheet->choosePost();
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(sheet->isFinished());
    EXPECT_FALSE(created.has_value());
}

TEST_F(NewChatSheetTest, StyledLabelsDrawAtTheScaledTextSize)
{
    // Its captions, error line and titles are 12, 13 and 17 pixels nominal.
    int styled = 0;
    for (QLabel* label : sheet->findChildren<QLabel*>()) {
        // Labels that set no size of their own are skipped, as they take their font from
        // elsewhere.
        if (!label->styleSheet().contains(QStringLiteral("font-size")))
            continue;
        ++styled;
        // Qt applies a style sheet's font when the widget is polished. Without this call font()
        // could still report the size from before.
        label->ensurePolished();
        EXPECT_TRUE(label->styleSheet().contains(QStringLiteral("font-size: 10px")) ||
                    label->styleSheet().contains(QStringLiteral("font-size: 11px")) ||
                    label->styleSheet().contains(QStringLiteral("font-size: 14px")))
            << label->styleSheet().toStdString();
        // The style sheet's text and the font in use are both checked: 12 comes out as 10, 13 as
        // 11 and 17 as 14.
        const int px = label->font().pixelSize();
        EXPECT_TRUE(px == 10 || px == 11 || px == 14) << px;
    }
    // Keeps the test from passing when no label matched and the loop checked nothing.
    EXPECT_GT(styled, 0);
}

}  // namespace
}  // namespace kestu::tests
