// The settings and the bans of a space against the fake server, for what the
// local server cannot be made to do on cue: answers held back and given in
// another order, refusals after a confirmed value, and failures that are no
// refusal.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <QtCore/QDateTime>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/core/async.h"
#include "app/screens/spaces/space_bans.h"
#include "app/screens/spaces/space_settings.h"
#include "app/widgets/pressable.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/toast.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs the settings and bans screens against a scripted server. A space request is answered from
// `space`, `stored` and `myPowers` as they are at that moment, so a test changes them before it
// opens a screen. Configuration requests get no answer at first: they gather in `held`, and the
// test releases them by index with answerConfig, which sets both the moment and the outcome. Waits
// between the steps let the event loop deliver requests and answers before anything is checked.
constexpr std::uint64_t kAdminSpace = 91;

class SpaceAdminScreensTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        space.set_id(kAdminSpace);
        space.set_kind("community");
        space.set_title("Trail crew");
        // Held by all members from the start, so the member powers test can see that switching
        // "post" on keeps it.
        space.add_member_powers("manage_roles");
        for (auto each : {Envelope::kPresenceQuery, Envelope::kListChatsRequest})
            server.on(each, [each](const Envelope&) {
                Envelope reply;
                // Calling the mutable accessor is enough to choose the kind of reply; the lists
                // themselves stay empty.
                if (each == Envelope::kPresenceQuery)
                    reply.mutable_presence_list();
                else
                    reply.mutable_chat_list_response();
                return reply;
            });
        server.on(Envelope::kSpaceRequest, [this](const Envelope&) {
            Envelope reply;
            SpaceResponse* view = reply.mutable_space_response();
            *view->mutable_space() = space;
            *view->mutable_config() = stored;
            for (const std::string& power : myPowers)
                view->add_my_powers(power);
            return reply;
        });
        // Configuration changes wait for the test's answer.
        server.on(Envelope::kSpaceConfigRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            held.push_back(request);
            return std::nullopt;
        });
        // Signing in comes after the handlers, so a request it sets off already finds its answer
        // in place.
        signIn({Account{anna, QStringLiteral("token-a")}});
        window.resize(420, 900);
        installAppMessenger(&window);
        window.show();
    }

    void TearDown() override
    {
        // A QPointer turns null when its screen is deleted, and deleting null does nothing. A test
        // may therefore open one screen, or delete its own, and still end here.
        delete settings.data();
        delete bans.data();
        // Deletes the screens have put off run now, before the base fixture takes the session
        // down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SessionFixture::TearDown();
    }

    void openSettings(const char* role)
    {
        settings = new SpaceSettingsScreen(space, QString::fromLatin1(role), {}, {}, &window);
        settings->resize(420, 900);
        settings->show();
        // Changes made before the space has loaded are not sent, so the tests that configure need
        // this wait first.
        ASSERT_TRUE(waitUntil([&] { return settings->isLoaded(); }));
    }

    // Answers the held configuration request `index` with what the server
    // stores, or refuses it.
    void answerConfig(std::size_t index, std::optional<SpaceConfig> storedAs)
    {
        // What is stored may differ from what was asked, which lets a test tell the server's
        // answer from the screen's own copy. With nullopt the reply is an error instead.
        Envelope reply;
        if (storedAs) {
            *reply.mutable_space_response()->mutable_space() = space;
            *reply.mutable_space_response()->mutable_config() = *storedAs;
        } else {
            reply.mutable_error()->set_reason("not allowed");
        }
        // at() throws if the request has not come in yet, where [] would read past the end.
        server.reply(held.at(index), reply);
    }

    // Empty when there is no messenger or nothing is showing, so a comparison with an expected
    // text simply fails.
    QString toast() const
    {
        return appMessenger() && appMessenger()->isShowing() ? appMessenger()->currentText() : QString();
    }

    // Searches the whole tree below `in` and gives null when there is no such widget, which the
    // gate checks use as "not shown".
    template <class T>
    T* find(const QWidget* in, const char* name) const
    {
        return in->findChild<T*>(QString::fromLatin1(name));
    }

    Chat space;
    // Left at its defaults, so the switches begin off and a refused change has to come back to
    // false.
    SpaceConfig stored;
    std::vector<std::string> myPowers;
    // In order of arrival. Answered requests stay in the list, so an index keeps its meaning and
    // the size counts all that were sent.
    std::vector<Envelope> held;
    QWidget window;
    QPointer<SpaceSettingsScreen> settings;
    QPointer<SpaceBansScreen> bans;
    const User anna = makeUser(101, "anna", "Anna");
};

TEST_F(SpaceAdminScreensTest, ChangesGoOutOneAfterAnotherAndALateRefusalKeepsWhatWasConfirmed)
{
    openSettings("author");
    // A change is passed as an edit and not as a finished configuration, so it can be applied
    // again to whatever the server has confirmed by then.
    runLogged(settings->configure([](SpaceConfig& c) { c.set_voice_video(true); }), "video");
    runLogged(settings->configure([](SpaceConfig& c) { c.set_voice_screen(true); }), "screen");
    // Both show at once; only the first is on its way.
    EXPECT_TRUE(settings->config()->voice_video());
    EXPECT_TRUE(settings->config()->voice_screen());
    EXPECT_TRUE(settings->isBusy());
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    // Nothing signals that a request was not sent, so a fixed pause gives a second one the time to
    // turn up.
    QTest::qWait(50);
    EXPECT_EQ(held.size(), 1u);
    EXPECT_TRUE(held[0].space_config_request().config().voice_video());
    // The screen already shows both changes, but the request carries the first alone: video on,
    // screen sharing still off.
    EXPECT_FALSE(held[0].space_config_request().config().voice_screen());

    // The server stores the first with a welcome of its own.
    SpaceConfig first = held[0].space_config_request().config();
    // Nobody asked for this welcome, so finding it in the second request proves that request was
    // built on the answer and not on the older local copy.
    first.set_welcome("Be kind");
    answerConfig(0, first);
    ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
    // The second is sent on top of what the server confirmed.
    EXPECT_EQ(held[1].space_config_request().config().welcome(), "Be kind");
    EXPECT_TRUE(held[1].space_config_request().config().voice_screen());
    EXPECT_TRUE(settings->config()->voice_screen());

    // Refused late: only the second is taken back, the confirmed value stays.
    answerConfig(1, std::nullopt);
    // Busy lasts until both changes are answered, not just the first.
    ASSERT_TRUE(waitUntil([&] { return !settings->isBusy(); }));
    EXPECT_TRUE(settings->config()->voice_video());
    EXPECT_FALSE(settings->config()->voice_screen());
    EXPECT_EQ(settings->config()->welcome(), "Be kind");
    EXPECT_EQ(toast(), QStringLiteral("not allowed"));
}

TEST_F(SpaceAdminScreensTest, AnEarlierRefusalLeavesTheLaterChangeOnItsWay)
{
    openSettings("author");
    runLogged(settings->configure([](SpaceConfig& c) { c.set_voice_video(true); }), "video");
    runLogged(settings->configure([](SpaceConfig& c) { c.set_archive_days(7); }), "archive");
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    answerConfig(0, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
    // The refused change is taken back while the other is still waiting for its answer: video is
    // off again, the 7 days still show.
    EXPECT_FALSE(settings->config()->voice_video());
    EXPECT_EQ(settings->config()->archive_days(), 7);
    // The second request is built without the refused edit, so accepting it cannot bring video
    // back.
    EXPECT_FALSE(held[1].space_config_request().config().voice_video());
    SpaceConfig second = held[1].space_config_request().config();
    answerConfig(1, second);
    ASSERT_TRUE(waitUntil([&] { return !settings->isBusy(); }));
    EXPECT_FALSE(settings->config()->voice_video());
    EXPECT_EQ(settings->config()->archive_days(), 7);
}

TEST_F(SpaceAdminScreensTest, TheVoiceSwitchFlipsBackWhenRefused)
{
    openSettings("author");
    auto* video = find<SwitchRow>(settings, "voice video");
    ASSERT_TRUE(video);
    QTest::mouseClick(video, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    // The switch shows the new value while the request is still unanswered. It is looked up again
    // because the screen may have replaced its rows since the click.
    EXPECT_TRUE(find<SwitchRow>(settings, "voice video")->value());
    answerConfig(0, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !settings->isBusy(); }));
    // A row replaced through deleteLater would still be found by name, with its old value, until
    // the deferred deletes have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(find<SwitchRow>(settings, "voice video")->value());
}

// Switched to a right-to-left language with the screen open, the bar goes
// to the left edge at once, and back.
TEST_F(SpaceAdminScreensTest, TheScrollBarMovesToTheLeadingSideWhenTheDirectionChanges)
{
    space.set_kind("work");
    openSettings("author");
    // A height of 300 leaves less room than the content needs, which gives the bar a range to
    // scroll. Its place means something only once that maximum is above 0.
    settings->resize(420, 300);
    auto* scroll = settings->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
    // Measured from the left edge of the scroll area. The screen is 420 wide, so above 200 means
    // the right half and below 20 the left edge.
    const auto barX = [&] {
        const QScrollBar* bar = scroll->verticalScrollBar();
        return bar->mapTo(scroll, QPoint(0, 0)).x();
    };
    EXPECT_GT(barX(), 200);
    // This setting belongs to the whole application and must be put back for later tests. The
    // checks up to that point are EXPECTs, which carry on after a failure, so the reset is
    // reached.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QTest::qWait(20);
    EXPECT_EQ(settings->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(scroll->verticalScrollBar()->layoutDirection(), Qt::RightToLeft);
    EXPECT_LT(barX(), 20);
    QApplication::setLayoutDirection(Qt::LeftToRight);
    QTest::qWait(20);
    EXPECT_GT(barX(), 200);
}

TEST_F(SpaceAdminScreensTest, NothingIsSentBeforeTheSpaceHasLoaded)
{
    // Replaces the fixture's handler before the screen exists, so its first load stays unanswered.
    // openSettings cannot be used here, as it waits for that load to finish.
    server.on(Envelope::kSpaceRequest, [](const Envelope&) -> std::optional<Envelope> { return std::nullopt; });
    settings = new SpaceSettingsScreen(space, QStringLiteral("author"), {}, {}, &window);
    runLogged(settings->configure([](SpaceConfig& c) { c.set_voice_video(true); }), "early");
    QTest::qWait(50);
    EXPECT_TRUE(held.empty());
    // Not busy means the early change is not kept waiting for the load either.
    EXPECT_FALSE(settings->isBusy());
}

TEST_F(SpaceAdminScreensTest, SectionsFollowTheGates)
{
    const struct {
        const char* role;
        std::vector<std::string> powers;
        // Which parts the screen should show: the switches for what members may do, the voice
        // switches, and the row that leads to the bans.
        bool memberPowers, voice, bansRow;
    } cases[] = {
        {"author", {}, true, true, true},
        {"redactor", {"manage_space"}, false, true, false},
        {"redactor", {"manage_space", "manage_members"}, false, true, true},
        {"member", {"post"}, false, false, false},
    };
    for (const auto& c : cases) {
        // Set before opening, because the space handler reads it when the screen loads.
        myPowers = c.powers;
        openSettings(c.role);
        EXPECT_EQ(bool(find<SwitchRow>(settings, "member power post")), c.memberPowers) << c.role;
        EXPECT_EQ(bool(find<SwitchRow>(settings, "voice video")), c.voice) << c.role;
        EXPECT_EQ(bool(find<QWidget>(settings, "bans row")), c.bansRow) << c.role;
        EXPECT_TRUE(find<QWidget>(settings, "roles row")) << c.role;
        delete settings.data();
    }
}

TEST_F(SpaceAdminScreensTest, MemberPowersAreSavedWholeAndShownFromTheAnswer)
{
    std::vector<SpaceSettingsRequest> sent;
    server.on(Envelope::kSpaceSettingsRequest, [&](const Envelope& request) {
        sent.push_back(request.space_settings_request());
        Envelope reply;
        Chat* chat = reply.mutable_chat_updated()->mutable_chat();
        *chat = space;
        // The copied space already holds manage_roles, so the list is emptied first to keep it
        // from appearing twice.
        chat->clear_member_powers();
        chat->add_member_powers("post");
        chat->add_member_powers("manage_roles");
        return reply;
    });
    openSettings("author");
    // "post" on while every member holds manage_roles: both, in order.
    auto* post = find<SwitchRow>(settings, "member power post");
    ASSERT_TRUE(post);
    QTest::mouseClick(post, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1 && !settings->isBusy(); }));
    // The flag says that the list is meant to be saved. Without it an empty list could not be told
    // from one left alone.
    EXPECT_TRUE(sent[0].set_member_powers());
    // "post" comes first although it was switched on last, so the order is fixed and does not
    // follow the clicks.
    EXPECT_EQ(std::vector<std::string>(sent[0].member_powers().begin(), sent[0].member_powers().end()),
              (std::vector<std::string>{"post", "manage_roles"}));
    EXPECT_TRUE(sent[0].invite_policy().empty());
    EXPECT_TRUE(find<SwitchRow>(settings, "member power post")->value());

    // Saves the invite policy alone: nullopt for the powers leaves the flag off and the list empty
    // in the request.
    await(settings->save(QStringLiteral("members"), std::nullopt));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[1].set_member_powers());
    EXPECT_TRUE(sent[1].member_powers().empty());
    EXPECT_EQ(sent[1].invite_policy(), "members");
}

TEST_F(SpaceAdminScreensTest, WorkingHoursOpenAtEachHalfReadLeniently)
{
    space.set_kind("work");
    server.on(Envelope::kRolesRequest, [](const Envelope&) {
        Envelope reply;
        reply.mutable_roles_response()->set_chat_id(kAdminSpace);
        return reply;
    });
    const struct {
        const char* stored;
        QTime from, to;
    } cases[] = {
        {"9:5-18:30", QTime(9, 5), QTime(18, 30)},
        {"abc", QTime(9, 0), QTime(18, 0)},
        {"25:99-abc", QTime(9, 0), QTime(18, 0)},
    };
    for (const auto& c : cases) {
        stored.set_work_hours(c.stored);
        // Requests of the round before are dropped, so held[0] is the one this round sends.
        held.clear();
        openSettings("author");
        std::vector<QTime> opened;
        // Stands in for the picker: it notes the time it was opened at and returns it unchanged,
        // as if the user had just confirmed. Two calls are expected, first for the start and then
        // for the end.
        SpaceSettingsScreen::timePicker() = [&](QWidget*, QString, QTime start) -> QCoro::Task<std::optional<QTime>> {
            opened.push_back(start);
            co_return start;
        };
        runLogged(settings->editHours(), "hours");
        ASSERT_TRUE(waitUntil([&] { return held.size() == 1; })) << c.stored;
        EXPECT_EQ(opened, (std::vector<QTime>{c.from, c.to})) << c.stored;
        // Written back with two digits throughout: "9:5-18:30" goes out as "09:05-18:30", and
        // "abc" as "09:00-18:00".
        EXPECT_EQ(held[0].space_config_request().config().work_hours(),
                  (c.from.toString("HH:mm") + "-" + c.to.toString("HH:mm")).toStdString());
        delete settings.data();
    }
    // The picker is shared by all settings screens and refers to `opened`, which ended with its
    // round, so it must not stay installed.
    SpaceSettingsScreen::timePicker() = {};
}

// --- the bans ---

TEST_F(SpaceAdminScreensTest, AFailedFirstLoadShowsEmptyListsWhateverTheFailure)
{
    for (bool refusal : {true, false}) {
        if (refusal) {
            server.refuse(Envelope::kSpaceBansRequest, "banning needs the manage_members power");
        } else {
            // An answer of the wrong kind is a failure but no refusal.
            server.on(Envelope::kSpaceBansRequest, [](const Envelope&) {
                Envelope reply;
                reply.mutable_chat_list_response();
                return reply;
            });
        }
        bans = new SpaceBansScreen(space, &window);
        bans->show();
        // The optional is empty until the first load has ended; after a failure it holds a
        // response with no bans in it.
        ASSERT_TRUE(waitUntil([&] { return bans->bans().has_value(); })) << refusal;
        EXPECT_EQ(bans->bans()->bans_size(), 0);
        ASSERT_TRUE(waitUntil([&] { return find<QWidget>(bans, "bans empty"); }));
        // The reason is compared for the refusal alone; what a failure of the other kind shows is
        // left open.
        if (refusal)
            EXPECT_EQ(toast(), QStringLiteral("banning needs the manage_members power"));
        delete bans.data();
    }
}

TEST_F(SpaceAdminScreensTest, TabsCountBansAndOpenAppealsAndEveryAnswerReplacesTheLists)
{
    SpaceBansResponse lists;
    lists.set_chat_id(kAdminSpace);
    SpaceBan* ban = lists.add_bans();
    *ban->mutable_user() = makeUser(5, "dan", "Dan");
    // Noon in local time keeps well away from midnight, so the date shown is 4 March.
    ban->set_at(QDateTime(QDate(2026, 3, 4), QTime(12, 0)).toSecsSinceEpoch());
    // One appeal of each status, so that counts of all appeals and of open ones come out
    // differently, 3 and 1.
    for (const auto& [id, status, text] : {std::tuple{1, "open", std::string(40, 'a')},
                                           std::tuple{2, "rejected", std::string(41, 'b')},
                                           std::tuple{3, "accepted", std::string("ok")}}) {
        SpaceAppeal* appeal = lists.add_appeals();
        appeal->set_id(id);
        appeal->set_status(status);
        appeal->set_text(text);
        *appeal->mutable_user() = makeUser(10 + id, "u" + std::to_string(id));
    }
    server.on(Envelope::kSpaceBansRequest, [&](const Envelope&) {
        Envelope reply;
        *reply.mutable_space_bans_response() = lists;
        return reply;
    });
    std::vector<SpaceAppealAnswerRequest> answers;
    server.on(Envelope::kSpaceAppealAnswerRequest, [&](const Envelope& request) {
        answers.push_back(request.space_appeal_answer_request());
        Envelope reply;
        // The answer holds no bans and no appeals, although accepting would touch just one appeal.
        // Both tabs falling to 0 then shows that the lists are replaced and not patched.
        reply.mutable_space_bans_response()->set_chat_id(kAdminSpace);
        return reply;
    });
    bans = new SpaceBansScreen(space, &window);
    bans->resize(420, 800);
    bans->show();
    ASSERT_TRUE(waitUntil([&] { return bans->tabs() != nullptr; }));
    // The second tab counts open appeals, not all three.
    EXPECT_EQ(bans->tabs()->labels(), (QStringList{"Banned · 1", "Appeals · 1"}));
    // Only the date: no one named as banning, no reason.
    EXPECT_EQ(banLine(lists.bans(0)), QStringLiteral("04.03.2026"));
    // The first appeal is open with 40 characters and takes two lines; the second is rejected with
    // 41 and takes three.
    EXPECT_EQ(appealLines(lists.appeals(0)), 2);
    EXPECT_EQ(appealLines(lists.appeals(1)), 3);
    EXPECT_EQ(openAppeals(lists), 1);

    bans->selectTab(1);
    // Widgets of the tab that was left are cleared away first, so the counts below cover the new
    // tab alone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bans->findChildren<QWidget*>(QStringLiteral("appeal row")).size(), 3);
    // All three appeals are listed, but the answered ones offer no button.
    EXPECT_EQ(bans->findChildren<QWidget*>(QStringLiteral("accept appeal")).size(), 1);
    auto* accept = find<Pressable>(bans, "accept appeal");
    ASSERT_TRUE(accept);
    QTest::mouseClick(accept, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return bans->bans()->appeals().empty(); }));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].appeal_id(), 1u);
    EXPECT_TRUE(answers[0].accept());
    EXPECT_EQ(bans->tabs()->labels(), (QStringList{"Banned · 0", "Appeals · 0"}));
}

}  // namespace
}  // namespace kestu::tests
