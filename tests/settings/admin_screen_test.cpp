/*
 * Checks the staff screens from their pure formatting and rule functions up to whole tabs driven
 * by key presses, clicks and a hand-moved clock. The fixture plays the server: handlers record
 * each request and answer from fixture fields, or hold the answer back so that a test can reply
 * late or out of order. A test changes those fields, acts on a widget, waits for the recorded
 * request or the new widget state, and then compares both. The team tests extend the same fixture
 * with staff and search handlers.
 */
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/media_views/attachment_view.h"
#include "app/screens/settings/admin_report_card.h"
#include "app/screens/settings/admin_report_list.h"
#include "app/screens/settings/admin_screen.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "tests/support/session_fixture.h"
#include "tests/support/temp_app_folder.h"
#include "app/widgets/pointer_menu.h"
#include "app/net/api_service.h"
#include <QtCore/QFile>
#include "tests/support/wait.h"

namespace kestu {
namespace {

TEST(AdminFigures, DurationsRatesSizesAndTimes)
{
    // Two units at most are shown and the rest is cut off, not rounded: 90'061 s is 1 day, 1 hour,
    // 1 minute and 1 second and gives "1d 1h", while 3'599 s stays at "59m".
    const std::pair<std::uint64_t, const char*> durations[] = {
        {90'061, "1d 1h"}, {3'599, "59m"}, {3'660, "1h 1m"}, {0, "0m"}, {86'400, "1d 0h"}, {7'200, "2h 0m"}};
    for (const auto& [seconds, shown] : durations)
        EXPECT_EQ(adminDuration(seconds), QLatin1String(shown)) << seconds;
    // Kilobytes are shown whole and rounded, so 1'536 bytes, which is 1.5 KB, becomes "2 KB".
    // Megabytes keep one decimal: 1'572'864 / 1'048'576 is 1.5.
    EXPECT_EQ(humanSize(1'536), QStringLiteral("2 KB"));
    EXPECT_EQ(humanSize(1'572'864), QStringLiteral("1.5 MB"));
    EXPECT_EQ(adminRate(1'536), QStringLiteral("2 KB/s"));
    // A total of 0 means the figure is not known, so a dash stands for the pair even though a used
    // amount was given.
    EXPECT_EQ(adminUsedOfTotal(123'456, 0), QStringLiteral("—"));
    EXPECT_EQ(adminUsedOfTotal(1'536, 1'572'864), QStringLiteral("2 KB / 1.5 MB"));
    // The moment is built in local time and adminWhen() shows local time, so the expected text
    // holds in whatever time zone the test runs.
    const QDateTime march(QDate(2026, 3, 7), QTime(9, 5), Qt::LocalTime);
    EXPECT_EQ(adminWhen(march.toSecsSinceEpoch()), QStringLiteral("07.03 09:05"));
}

TEST(AdminActionRules, LabelsHoursAndWhatEnablesConfirm)
{
    const AppLocalizations& s = appStrings();
    EXPECT_EQ(adminActionLabel(QStringLiteral("ban_user")), s.adminRestrictPosts());
    EXPECT_EQ(adminActionLabel(QStringLiteral("dismiss_report")), s.adminDismiss());
    // An action without a label of its own falls back to the uphold label.
    EXPECT_EQ(adminActionLabel(QStringLiteral("something_new")), s.adminUphold());
    struct Fields {
        const char* action;
        bool hours;
    };
    for (const Fields f : {Fields{"inform_user", false}, Fields{"warn_user", false}, Fields{"ban_user", true},
                           Fields{"restrict_strangers", true}, Fields{"restrict_messages", true},
                           Fields{"block_account", true}})
        EXPECT_EQ(adminActionTakesHours(QLatin1String(f.action)), f.hours) << f.action;

    // Blanks around the number are dropped, and text that is not a whole number gives 0. A
    // negative number comes through as it is, so this function does not check the range;
    // adminActionReady() decides which hours are allowed.
    const std::pair<const char*, int> hours[] = {{"24", 24}, {" 7 ", 7}, {"", 0}, {"abc", 0}, {"1.5", 0}, {"-3", -3}};
    for (const auto& [text, value] : hours)
        EXPECT_EQ(adminHoursOf(QLatin1String(text)), value) << text;

    struct Ready {
        const char* action;
        const char* reason;
        const char* hours;
        const char* typed;
        bool ready;
    };
    // Hours count only for actions that take them, and then must lie in 1 to 2160: 2160 is ready,
    // 2161 and 0 are not. That is why warn_user is ready with "abc" as hours. A reason of blanks
    // counts as none, and block_account also needs the typed name to equal "amy", case included.
    const Ready cases[] = {
        {"restrict_messages", "spam", "0", "", false},      {"restrict_messages", "spam", "2161", "", false},
        {"restrict_messages", "spam", "", "", false},       {"restrict_messages", "spam", "abc", "", false},
        {"restrict_messages", "spam", "2160", "", true},    {"restrict_messages", "spam", "1", "", true},
        {"block_account", "spam", "24", "Amy", false},      {"block_account", "spam", "24", "amy", true},
        {"block_account", "spam", "0", "amy", false},       {"warn_user", "   ", "", "", false},
        {"warn_user", "", "24", "", false},                 {"warn_user", "be kind", "abc", "", true},
    };
    for (const Ready& c : cases)
        EXPECT_EQ(adminActionReady(QLatin1String(c.action), QLatin1String(c.reason), QLatin1String(c.hours),
                                   QLatin1String(c.typed), QStringLiteral("amy")),
                  c.ready)
            << c.action << " '" << c.reason << "' '" << c.hours << "' '" << c.typed << "'";
}

class AdminScreenTest : public tests::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        // Returning std::nullopt leaves the request unanswered. It is recorded before that, so a
        // test can answer it later by passing the stored envelope to server.reply().
        server.on(Envelope::kAdminStatsRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            statsAsked.push_back(request);
            if (holdStats)
                return std::nullopt;
            Envelope reply;
            *reply.mutable_admin_stats_response() = stats;
            return reply;
        });
        server.on(Envelope::kAdminModerationRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            moderationAsked.push_back(request.admin_moderation_request());
            Envelope reply;
            AdminModerationResponse* work = reply.mutable_admin_moderation_response();
            // Two kinds of load share this message. One with a report id comes from a card and
            // gets the full report, repeated fullCopies times; one without comes from the tab and
            // gets the list.
            if (request.admin_moderation_request().has_report_id()) {
                work->set_admin(true);
                for (int i = 0; i < fullCopies; ++i)
                    *work->add_reports() = full;
            } else {
                *work = listed;
            }
            return reply;
        });
        server.on(Envelope::kAdminActRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            // Recorded before the hold and refuse checks, so acts also counts requests that are
            // held or turned down.
            acts.push_back(request.admin_act_request());
            if (holdActs) {
                heldActs.push_back(request);
                return std::nullopt;
            }
            if (refuseActs) {
                Envelope reply;
                reply.mutable_error()->set_reason("forbidden");
                return reply;
            }
            Envelope reply;
            *reply.mutable_admin_moderation_response() = listed;
            return reply;
        });
        // The stats handler has to be in place before this call, because signing in sends the
        // stats request that is awaited next.
        signIn({{anna, QStringLiteral("tok-anna")}});
        // The session asks for the staff role once after signing in.
        EXPECT_TRUE(tests::waitUntil([&] { return !statsAsked.empty(); }));
        // Drops the request made by signing in, so that the counts in the tests start at 0 and
        // include only what the widgets ask.
        statsAsked.clear();
        window.resize(420, 900);
        new QVBoxLayout(&window);
        installAppMessenger(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // Set after the sign-in request was answered. The total memory is left out on purpose of
        // the RAM row, which then has a used amount but no total.
        stats.set_admin(true);
        stats.set_users_total(12);
        stats.set_mem_used_bytes(999);
        stats.set_cpu_percent(12.6);
        stats.set_load1(0.5);
        stats.set_uptime_secs(90'061);
        listed.set_admin(true);
        AdminReport* report = listed.add_reports();
        report->set_id(7);
        report->set_reason("spam");
        report->set_sub_reason("ads");
        report->set_target("amy");
        report->set_target_id(55);
        report->set_status("open");
        // A copy, not a reference: from here on the listed report and the full one are separate,
        // and a test that changes a field for both must set it twice.
        full = *report;
        full.set_snapshot("Buy cheap watches");
        full.set_details("he keeps posting this");
        full.mutable_post()->set_text("Buy cheap watches");
        // Gives the media ids 100, 101 and 102, all 400 by 300 pixels, so that a test can tell
        // them apart by position.
        for (int i = 0; i < 3; ++i) {
            Attachment* medium = full.mutable_post()->add_media();
            medium->set_id(100 + i);
            medium->set_filename("w" + std::to_string(i) + ".jpg");
            medium->set_mime_type("image/jpeg");
            medium->set_size(2048);
            medium->set_width(400);
            medium->set_height(300);
        }
        full.set_content_available(true);
    }

    // Looks a row up by its shown label. An absent row gives "(missing)" rather than an empty
    // text, so a failed comparison tells a lost row from a blank value.
    QString valueOf(const AdminOverview& overview, const QString& label) const
    {
        for (const auto& [shownLabel, value] : overview.rows())
            if (shownLabel == label)
                return value;
        return QStringLiteral("(missing)");
    }

    // Open spam reports 100, 101, … after report 7.
    void addReports(int count)
    {
        for (int i = 0; i < count; ++i) {
            AdminReport* report = listed.add_reports();
            // With the report from SetUp() at row 0, report 100 + i stands at row i + 1. For a
            // count of 200 the last one is report 299 at row 200, 201 in all.
            report->set_id(std::uint64_t(100 + i));
            report->set_reason("spam");
            report->set_target("user" + std::to_string(i));
            report->set_status("open");
        }
    }

    // Returns after the first list has arrived, so moderationAsked holds that load and cardOf()
    // can be used at once. The window's layout takes ownership of the tab.
    AdminModerationTab* showModeration()
    {
        auto* tab = new AdminModerationTab;
        window.layout()->addWidget(tab);
        EXPECT_TRUE(tests::waitUntil([&] { return tab->data().has_value(); }));
        return tab;
    }

    // Members of a derived class are destroyed before its base, so the window and the tabs in it
    // are gone before the SessionFixture part they work with.
    QWidget window;
    AdminStatsResponse stats;
    AdminModerationResponse listed;
    AdminReport full;
    // How many reports a card's load gets back. Anything other than 1 is a reply the card must
    // reject.
    int fullCopies = 1;
    bool holdStats = false;
    bool holdActs = false;
    bool refuseActs = false;
    std::vector<Envelope> statsAsked;
    std::vector<Envelope> heldActs;
    std::vector<AdminModerationRequest> moderationAsked;
    std::vector<AdminActRequest> acts;
};

TEST_F(AdminScreenTest, TheOverviewShowsTheFiguresAndRefreshesEveryTenSeconds)
{
    const AppLocalizations& s = appStrings();
    auto* overview = new AdminOverview;
    window.layout()->addWidget(overview);
    ASSERT_TRUE(tests::waitUntil([&] { return overview->stats().has_value(); }));
    EXPECT_EQ(valueOf(*overview, s.adminUsersTotal()), QStringLiteral("12"));
    // 999 bytes are in use, but with no total there is nothing to set them against, so the row
    // shows the dash. The processor load of 12.6 in the next row is rounded to 13.
    EXPECT_EQ(valueOf(*overview, s.adminRam()), QStringLiteral("—"));
    EXPECT_EQ(valueOf(*overview, s.adminCpu()), QStringLiteral("13 %"));
    EXPECT_EQ(valueOf(*overview, s.adminLoad()), QStringLiteral("0.50"));
    EXPECT_EQ(valueOf(*overview, s.adminUptime()), QStringLiteral("1d 1h"));
    EXPECT_EQ(statsAsked.size(), 1u);

    stats.set_users_total(13);
    // One millisecond short of the period nothing may be sent. The short wait lets the event loop
    // deliver a request that came too early, and the single millisecond after it completes the
    // period.
    clock.advance(AdminOverview::kRefreshMs - 1);
    QTest::qWait(20);
    EXPECT_EQ(statsAsked.size(), 1u);
    clock.advance(1);
    ASSERT_TRUE(tests::waitUntil([&] { return valueOf(*overview, s.adminUsersTotal()) == QStringLiteral("13"); }));

    // Leaving the tab ends its timer.
    const std::size_t pending = clock.pendingTimers();
    // The count is taken before the delete because other parts may have timers of their own; only
    // the difference of one belongs to the overview.
    delete overview;
    EXPECT_EQ(clock.pendingTimers(), pending - 1);
}

TEST_F(AdminScreenTest, AnOlderOverviewReplyNeverReplacesANewerOne)
{
    // Both requests stay unanswered, so the test can reply to them in the reverse order.
    holdStats = true;
    auto* overview = new AdminOverview;
    window.layout()->addWidget(overview);
    ASSERT_TRUE(tests::waitUntil([&] { return statsAsked.size() == 1; }));
    clock.advance(AdminOverview::kRefreshMs);
    ASSERT_TRUE(tests::waitUntil([&] { return statsAsked.size() == 2; }));
    Envelope newer;
    newer.mutable_admin_stats_response()->set_admin(true);
    newer.mutable_admin_stats_response()->set_users_total(2);
    // The second request is answered first with 2 users. The late reply to the first one says 1
    // and must be dropped, or the figures would go back in time.
    server.reply(statsAsked[1], newer);
    ASSERT_TRUE(tests::waitUntil([&] { return overview->stats() && overview->stats()->users_total() == 2; }));
    Envelope older = newer;
    older.mutable_admin_stats_response()->set_users_total(1);
    server.reply(statsAsked[0], older);
    // A dropped reply changes nothing that could be waited for, so the test gives it time to
    // arrive before looking again.
    QTest::qWait(50);
    EXPECT_EQ(overview->stats()->users_total(), 2u);
}

TEST_F(AdminScreenTest, ANonAdministratorSeesOnlyTheNotice)
{
    // The list still holds report 7, so a null cardOf(7) shows that the admin flag hides the
    // contents and not that there were none.
    stats.set_admin(false);
    listed.set_admin(false);
    auto* overview = new AdminOverview;
    window.layout()->addWidget(overview);
    ASSERT_TRUE(tests::waitUntil([&] { return overview->stats().has_value(); }));
    EXPECT_EQ(overview->centredText(), appStrings().adminNotAdmin());
    EXPECT_TRUE(overview->rows().isEmpty());
    AdminModerationTab* tab = showModeration();
    EXPECT_EQ(tab->centredText(), appStrings().adminNotAdmin());
    EXPECT_EQ(tab->cardOf(7), nullptr);
}

TEST_F(AdminScreenTest, CaseActionsGoOneAtATimeAndAFailureIsTold)
{
    AdminCase* c = listed.add_cases();
    c->set_subject_id(55);
    c->set_subject("amy");
    c->set_reason("spam");
    c->set_reports(3);
    AdminModerationTab* tab = showModeration();
    Pressable* clear = tab->caseButton(55, QStringLiteral("close_clear"));
    ASSERT_NE(clear, nullptr);
    // Holding the reply keeps the tab busy for as long as the test needs to try a second tap.
    holdActs = true;
    QTest::keyClick(clear, Qt::Key_Return);
    ASSERT_TRUE(tests::waitUntil([&] { return heldActs.size() == 1; }));
    EXPECT_TRUE(tab->busy());
    // The second tap finds the buttons disabled, and nothing more goes.
    Pressable* again = tab->caseButton(55, QStringLiteral("close_clear"));
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->hasTap());
    QTest::keyClick(again, Qt::Key_Return);
    QTest::qWait(30);
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].action(), "close_clear");
    EXPECT_EQ(acts[0].id(), 55u);
    // The field may be absent or zero: either way the act on a case names no report.
    EXPECT_FALSE(acts[0].has_report_id() && acts[0].report_id() != 0);
    Envelope done;
    *done.mutable_admin_moderation_response() = listed;
    server.reply(heldActs[0], done);
    ASSERT_TRUE(tests::waitUntil([&] { return !tab->busy(); }));

    holdActs = false;
    refuseActs = true;
    // The button is looked up again instead of reusing the earlier pointer, as the tab has taken
    // in a new reply since then and may have built its buttons anew.
    QTest::keyClick(tab->caseButton(55, QStringLiteral("close_upheld")), Qt::Key_Return);
    ASSERT_TRUE(tests::waitUntil([&] { return appMessenger()->isShowing(); }));
    EXPECT_FALSE(tab->busy());
    EXPECT_NE(tab->caseButton(55, QStringLiteral("close_upheld")), nullptr);
}

TEST_F(AdminScreenTest, AReportCardLoadsInFullAndKeepsItsStateAcrossReloads)
{
    // The pictures are on the device already: a tap on one that failed to
    // load would retry it instead of opening the viewer.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    picture.save(&buffer, "JPEG");
    // The size goes in first because the cache path is made from it along with the id and the
    // category; a path computed before it would name another file. Both the thumbnail and the full
    // picture are stored.
    for (Attachment& medium : *full.mutable_post()->mutable_media()) {
        medium.set_size(std::uint64_t(jpeg.size()));
        for (const bool thumb : {false, true}) {
            const QString path = mediaCache().pathOf(medium.id(), medium.size(), storageCategoryOf(medium), thumb);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(jpeg);
        }
    }
    AdminModerationTab* tab = showModeration();
    AdminReportCard* card = tab->cardOf(7);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->headerText(), QStringLiteral("#7 · @amy"));
    EXPECT_EQ(card->lineText(), QStringLiteral("spam / ads · open"));
    card->setExpanded(true);
    ASSERT_TRUE(tests::waitUntil([&] { return card->fullReport().has_value() && !card->loading(); }));
    const QStringList texts = card->bodyTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("postText: Buy cheap watches")));
    EXPECT_TRUE(texts.contains(QStringLiteral("snapshot: «Buy cheap watches»")));
    // Each medium is shown as a picture, and a tap opens the viewer on the
    // post's media at that one.
    const QList<AttachmentWidget*> media = card->findChildren<AttachmentWidget*>(QStringLiteral("medium"));
    ASSERT_EQ(media.size(), 3);
    for (AttachmentWidget* medium : media)
        EXPECT_EQ(medium->view().shown(), AttachmentView::Shown::image);
    std::vector<std::pair<std::size_t, int>> opened;
    // Puts the global hook back when the test ends, also when an ASSERT leaves it early. It must
    // be created before the hook is replaced, since it saves the value it finds. Being declared
    // after opened, it is destroyed first, so the hook that refers to opened is gone before opened
    // is.
    struct GalleryBack {
        decltype(attachmentViewHooks().openGallery) was = attachmentViewHooks().openGallery;
        ~GalleryBack() { attachmentViewHooks().openGallery = was; }
    } back;
    attachmentViewHooks().openGallery = [&opened](QWidget*, const std::vector<Attachment>& all, int start,
                                                  const std::optional<MediaSource>&) {
        opened.emplace_back(all.size(), start);
    };
    // Straight to the picture, wherever the card's scrolling put it.
    media[1]->resize(media[1]->sizeHint());
    const QPointF inside(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, inside, media[1]->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, media[1]->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // sendEvent() delivers at once, without the event loop, so the result can be compared right
    // after the release.
    QCoreApplication::sendEvent(media[1], &press);
    QCoreApplication::sendEvent(media[1], &release);
    // One call, with all 3 media and start index 1: the tapped picture is the second, and the
    // viewer gets the whole set rather than that one alone.
    EXPECT_EQ(opened, (std::vector<std::pair<std::size_t, int>>{{3, 1}}));
    for (const char* action : kAdminAccountActions)
        EXPECT_TRUE(card->actionButton(QLatin1String(action))->hasTap()) << action;

    // A reload of the tab keeps the same card, still open and loaded.
    tab->load();
    // The three loads are the tab's list, the card's full report and this reload of the list. The
    // card does not ask for its report again.
    ASSERT_TRUE(tests::waitUntil([&] { return moderationAsked.size() == 3; }));
    QTest::qWait(30);
    EXPECT_EQ(tab->cardOf(7), card);
    EXPECT_TRUE(card->expanded());
    EXPECT_TRUE(card->fullReport().has_value());
}

TEST_F(AdminScreenTest, AReportWithoutATargetOffersOnlyTheVerdictsAndClosedReportsNone)
{
    // Target id 0 stands for no target. It is set on both copies, as the card is first made from
    // the list and later shows the full report.
    full.set_target_id(0);
    listed.mutable_reports(0)->set_target_id(0);
    AdminModerationTab* tab = showModeration();
    AdminReportCard* card = tab->cardOf(7);
    card->setExpanded(true);
    ASSERT_TRUE(tests::waitUntil([&] { return card->fullReport().has_value(); }));
    for (const char* action : kAdminAccountActions)
        EXPECT_FALSE(card->actionButton(QLatin1String(action))->hasTap()) << action;
    EXPECT_TRUE(card->actionButton(QStringLiteral("dismiss_report"))->hasTap());
    EXPECT_TRUE(card->actionButton(QStringLiteral("uphold_report"))->hasTap());

    full.set_status("upheld");
    card->setExpanded(false);
    card->setExpanded(true);
    // Waiting for fullReport() alone would not do: the report loaded before is still there, and
    // only the new status shows that reopening the card fetched it again.
    ASSERT_TRUE(tests::waitUntil([&] { return card->fullReport() && card->fullReport()->status() == "upheld"; }));
    EXPECT_EQ(card->actionButton(QStringLiteral("uphold_report")), nullptr);
    EXPECT_EQ(card->actionButton(QStringLiteral("dismiss_report")), nullptr);
}

TEST_F(AdminScreenTest, ConfirmSendsTheVerdictWithoutADialogAndReloadsBoth)
{
    AdminModerationTab* tab = showModeration();
    AdminReportCard* card = tab->cardOf(7);
    card->setExpanded(true);
    ASSERT_TRUE(tests::waitUntil([&] { return card->fullReport().has_value(); }));
    const std::size_t loadsBefore = moderationAsked.size();
    QTest::keyClick(card->actionButton(QStringLiteral("uphold_report")), Qt::Key_Return);
    ASSERT_TRUE(tests::waitUntil([&] { return acts.size() == 1; }));
    EXPECT_EQ(openAdminActionDialogOf(&window), nullptr);
    EXPECT_EQ(acts[0].action(), "uphold_report");
    EXPECT_EQ(acts[0].id(), 7u);
    EXPECT_EQ(acts[0].report_id(), 7u);
    // The verdict has no dialog to ask for hours or a reason, so 24 hours and the report's own
    // reason, "spam", are sent.
    EXPECT_EQ(acts[0].hours(), 24u);
    EXPECT_EQ(acts[0].reason(), "spam");
    // The tab's list and the card itself load again.
    ASSERT_TRUE(tests::waitUntil([&] { return moderationAsked.size() >= loadsBefore + 2; }));
    int ofTheTab = 0;
    int ofTheCard = 0;
    // The tab's load and the card's may come in either order, so they are sorted by whether they
    // carry a report id. The conditional yields one of the two counters itself, and the increment
    // applies to that one.
    for (std::size_t i = loadsBefore; i < moderationAsked.size(); ++i)
        (moderationAsked[i].has_report_id() ? ofTheCard : ofTheTab)++;
    EXPECT_EQ(ofTheTab, 1);
    EXPECT_EQ(ofTheCard, 1);
}

TEST_F(AdminScreenTest, ACardsButtonsAndTextsAreThereTheMomentItIsBuilt)
{
    AdminModerationTab* tab = showModeration();
    AdminReportCard* card = tab->cardOf(7);
    card->setExpanded(true);
    ASSERT_TRUE(tests::waitUntil([&] { return card->fullReport().has_value() && !card->loading(); }));
    // Lets work that was put off to the event loop finish, so that what follows depends only on
    // closing and opening the card.
    QTest::qWait(20);
    // Closed and opened again, the loaded report is built at once; a tap
    // that comes before the event loop turns finds what it shows.
    card->setExpanded(false);
    // There is deliberately no wait between this call and the checks: the buttons and texts must
    // exist when setExpanded() returns.
    card->setExpanded(true);
    ASSERT_NE(card->actionButton(QStringLiteral("uphold_report")), nullptr);
    EXPECT_TRUE(card->bodyTexts().contains(QStringLiteral("postText: Buy cheap watches")));
    QTest::keyClick(card->actionButton(QStringLiteral("uphold_report")), Qt::Key_Return);
    ASSERT_TRUE(tests::waitUntil([&] { return acts.size() == 1; }));
    EXPECT_EQ(acts[0].action(), "uphold_report");
}

TEST_F(AdminScreenTest, WarnAsksForAReasonAndSendsTwentyFourHours)
{
    AdminModerationTab* tab = showModeration();
    AdminReportCard* card = tab->cardOf(7);
    card->setExpanded(true);
    ASSERT_TRUE(tests::waitUntil([&] { return card->fullReport().has_value(); }));
    QTest::keyClick(card->actionButton(QStringLiteral("warn_user")), Qt::Key_Return);
    AdminReportActionDialog* dialog = nullptr;
    // The dialog may open only after the event loop has run, so the lambda looks for it again on
    // each try and keeps the pointer it finds.
    ASSERT_TRUE(tests::waitUntil([&] { return (dialog = openAdminActionDialogOf(&window)) != nullptr; }));
    // A warning takes no hours and no typed name, so neither field exists. The reason starts out
    // as the report's.
    EXPECT_EQ(dialog->hoursField(), nullptr);
    EXPECT_EQ(dialog->confirmNameField(), nullptr);
    EXPECT_EQ(dialog->reasonField()->text(), QStringLiteral("spam"));
    EXPECT_TRUE(dialog->confirmButton()->hasTap());
    // Emptying the reason disables confirm; blanks count as empty.
    dialog->reasonField()->textEdit()->selectAll();
    // Inserting while all text is selected replaces it, so the field holds just the three blanks.
    dialog->reasonField()->textEdit()->insertPlainText(QStringLiteral("   "));
    EXPECT_FALSE(dialog->confirmButton()->hasTap());
    dialog->reasonField()->textEdit()->selectAll();
    dialog->reasonField()->textEdit()->insertPlainText(QStringLiteral("  be kind  "));
    ASSERT_TRUE(dialog->confirmButton()->hasTap());
    QTest::keyClick(dialog->confirmButton(), Qt::Key_Return);
    ASSERT_TRUE(tests::waitUntil([&] { return acts.size() == 1; }));
    EXPECT_EQ(acts[0].action(), "warn_user");
    EXPECT_EQ(acts[0].id(), 55u);
    EXPECT_EQ(acts[0].report_id(), 7u);
    EXPECT_EQ(acts[0].hours(), 24u);
    // The blanks around the typed reason are not sent.
    EXPECT_EQ(acts[0].reason(), "be kind");
}

TEST_F(AdminScreenTest, BlockingTheAccountNeedsTheNameTypedExactly)
{
    AdminModerationTab* tab = showModeration();
    AdminReportCard* card = tab->cardOf(7);
    card->setExpanded(true);
    ASSERT_TRUE(tests::waitUntil([&] { return card->fullReport().has_value(); }));
    QTest::keyClick(card->actionButton(QStringLiteral("block_account")), Qt::Key_Return);
    AdminReportActionDialog* dialog = nullptr;
    ASSERT_TRUE(tests::waitUntil([&] { return (dialog = openAdminActionDialogOf(&window)) != nullptr; }));
    ASSERT_NE(dialog->hoursField(), nullptr);
    ASSERT_NE(dialog->confirmNameField(), nullptr);
    // Hours and reason are already acceptable when the dialog opens, so the missing name alone
    // keeps confirm disabled.
    EXPECT_FALSE(dialog->confirmButton()->hasTap());
    dialog->confirmNameField()->lineEdit()->insert(QStringLiteral("Amy"));
    EXPECT_FALSE(dialog->confirmButton()->hasTap());
    dialog->confirmNameField()->lineEdit()->clear();
    dialog->confirmNameField()->lineEdit()->insert(QStringLiteral("amy"));
    EXPECT_TRUE(dialog->confirmButton()->hasTap());
    // The name stays correct from here on, so the next two checks depend on the hours alone: 2161
    // is one too many and 2160 is the largest accepted.
    dialog->hoursField()->lineEdit()->clear();
    dialog->hoursField()->lineEdit()->insert(QStringLiteral("2161"));
    EXPECT_FALSE(dialog->confirmButton()->hasTap());
    dialog->hoursField()->lineEdit()->clear();
    dialog->hoursField()->lineEdit()->insert(QStringLiteral("2160"));
    ASSERT_TRUE(dialog->confirmButton()->hasTap());
    QTest::keyClick(dialog->confirmButton(), Qt::Key_Return);
    ASSERT_TRUE(tests::waitUntil([&] { return acts.size() == 1; }));
    EXPECT_EQ(acts[0].action(), "block_account");
    EXPECT_EQ(acts[0].hours(), 2160u);
    EXPECT_EQ(acts[0].id(), 55u);
}

TEST_F(AdminScreenTest, AFullReplyWithoutExactlyOneReportIsACardErrorWithRetry)
{
    AdminModerationTab* tab = showModeration();
    AdminReportCard* card = tab->cardOf(7);
    // A reply with no report and one with two are both unusable, and the card must offer a retry
    // instead of picking one. Closing and opening it starts a new load for each count.
    for (int copies : {0, 2}) {
        fullCopies = copies;
        card->setExpanded(false);
        card->setExpanded(true);
        ASSERT_TRUE(tests::waitUntil([&] { return !card->loading() && card->retryButton() != nullptr; })) << copies;
        EXPECT_FALSE(card->fullReport().has_value());
    }
    fullCopies = 1;
    QTest::keyClick(card->retryButton(), Qt::Key_Return);
    ASSERT_TRUE(tests::waitUntil([&] { return card->fullReport().has_value(); }));
    // The error state ends with the successful load: the button that started the retry is gone.
    EXPECT_EQ(card->retryButton(), nullptr);
}

TEST_F(AdminScreenTest, ReportCardsAreMadeAsTheListScrollsNotAllAtOnce)
{
    addReports(200);
    AdminModerationTab* tab = showModeration();
    QTest::qWait(50);
    // The first count lies between one batch and 100 of the 201 reports: enough to start with, and
    // the rest waits for scrolling. Report 7 is first in the list and reachable, report 299 is
    // last and not made yet.
    const int first = tab->cardsMade();
    EXPECT_GE(first, AdminModerationTab::kCardBatch);
    EXPECT_LT(first, 100);
    EXPECT_NE(tab->cardOf(7), nullptr);
    EXPECT_EQ(tab->cardOf(299), nullptr);
    auto* scroll = tab->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The maximum grows as more of the list is made, so it is read again at every step. The limit
    // of 100 steps turns a list that stops growing into a failed check instead of an endless loop.
    for (int step = 0; step < 100 && tab->cardsMade() < 201; ++step) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTest::qWait(5);
    }
    EXPECT_EQ(tab->cardsMade(), 201);
    EXPECT_NE(tab->cardOf(299), nullptr);
}

TEST_F(AdminScreenTest, ListedReportsArePaintedAndOnlyTheOneOpenedGetsACard)
{
    addReports(200);
    AdminModerationTab* tab = showModeration();
    AdminReportList* list = tab->reportList();
    ASSERT_NE(list, nullptr);
    auto* scroll = tab->findChild<QScrollArea*>();
    for (int step = 0; step < 100 && tab->cardsMade() < 201; ++step) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTest::qWait(5);
    }
    ASSERT_EQ(list->count(), 201);
    // cardsMade() counts the reports taken into the list and cardWidgets() the real card widgets.
    // After scrolling to the end the first is 201 and the second still 0, because a closed row is
    // only painted.
    EXPECT_EQ(list->cardWidgets(), 0);
    EXPECT_TRUE(tab->findChildren<AdminReportCard*>().isEmpty());

    // Row 150 is report 249; a click on its painted row opens it.
    const int index = 150;
    // Row 0 is report 7 and row n after it is report 100 + n - 1, which gives 249 for row 150.
    const QRect row = list->rowRect(index);
    EXPECT_EQ(list->rowAt(row.center().y()), index);
    const QRect below = list->rowRect(index + 1);
    // Rows follow one another without a gap. QRect::bottom() is the last line inside the
    // rectangle, top + height - 1, hence the 1 added here.
    EXPECT_EQ(below.top(), row.bottom() + 1);
    const std::size_t loadsBefore = moderationAsked.size();
    QTest::mouseClick(list, Qt::LeftButton, {}, row.center());
    ASSERT_EQ(list->cardWidgets(), 1);
    AdminReportCard* card = tab->cardOf(249);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->expanded());
    ASSERT_TRUE(tests::waitUntil([&] { return card->fullReport().has_value() && !card->loading(); }));
    // Opening a row costs exactly one request, for that report, and does not reload the list.
    ASSERT_EQ(moderationAsked.size(), loadsBefore + 1);
    EXPECT_EQ(moderationAsked.back().report_id(), 249u);
    // The open card pushes the rows under it down, and gives the room back
    // once closed.
    ASSERT_TRUE(tests::waitUntil([&] { return list->rowRect(index).height() > row.height() + 100; }));
    // The card covers its row exactly, so the list's own geometry for the row has to follow the
    // height of the card.
    EXPECT_EQ(card->geometry(), list->rowRect(index));
    EXPECT_EQ(list->rowRect(index + 1).top(), card->geometry().bottom() + 1);
    card->setExpanded(false);
    // Closing returns the row to its painted height, so the rows below are back where they were.
    // The card widget is kept, and the count stays at 1.
    ASSERT_TRUE(tests::waitUntil([&] { return list->rowRect(index).height() == row.height(); }));
    EXPECT_EQ(list->rowRect(index + 1), below);
    EXPECT_EQ(list->cardWidgets(), 1);
}

TEST_F(AdminScreenTest, TheKeyboardWalksThePaintedRowsAndOpensOne)
{
    addReports(5);
    AdminModerationTab* tab = showModeration();
    AdminReportList* list = tab->reportList();
    ASSERT_NE(list, nullptr);
    // A widget has the focus only in the active window, so without this and the wait after it
    // hasFocus() would be false.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    // Coming in by Tab makes the first row current. Two steps down and one up then leave row 1,
    // which is report 100.
    EXPECT_EQ(list->currentRow(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 2);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(list->cardWidgets(), 0);
    // Enter opens report 100 and takes the focus into its card.
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(list->cardWidgets(), 1);
    AdminReportCard* card = tab->cardOf(100);
    ASSERT_TRUE(card->expanded());
    // The focus moves from the list to the card's header, which may exist only after the event
    // loop has run.
    ASSERT_TRUE(tests::waitUntil([&] { return card->header() && card->header()->hasFocus(); }));
    // From inside the card, Down goes on to the next painted row.
    QTest::keyClick(card->header(), Qt::Key_Down);
    // The open card is row 1, so leaving it downwards gives the focus back to the list at row 2.
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentRow(), 2);
    // And Up comes back to the card's head.
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_TRUE(card->header()->hasFocus());
}

TEST_F(AdminScreenTest, LeavingATabEndsItAndComingBackLoadsAgain)
{
    auto* screen = new AdminScreen;
    window.layout()->addWidget(screen);
    ASSERT_TRUE(tests::waitUntil([&] { return statsAsked.size() == 1; }));
    screen->showTab(1);
    ASSERT_TRUE(tests::waitUntil([&] { return moderationAsked.size() == 1; }));
    // Two whole refresh periods pass while the other tab is shown. An overview that was merely
    // hidden would have asked again by now.
    clock.advance(AdminOverview::kRefreshMs * 2);
    QTest::qWait(30);
    EXPECT_EQ(statsAsked.size(), 1u);
    screen->showTab(0);
    // The clock has not moved since the tab was shown again, so this request comes from a fresh
    // load and not from the refresh timer.
    ASSERT_TRUE(tests::waitUntil([&] { return statsAsked.size() == 2; }));
}

TEST(AdminTeamRules, RoleMenusAndCheckVerdicts)
{
    // The menu leaves out the role the member already has and ends with the entry that takes the
    // role away.
    EXPECT_EQ(adminRoleMenu(QStringLiteral("admin")),
              (QStringList{QStringLiteral("tester"), QStringLiteral("head_admin"), QString()}));
    EXPECT_EQ(adminRoleMenu(QStringLiteral("tester")),
              (QStringList{QStringLiteral("admin"), QStringLiteral("head_admin"), QString()}));
    EXPECT_EQ(adminRoleLabel(QStringLiteral("head_admin")), appStrings().staffHeadAdmin());
    // A role without a label is shown by its own name.
    EXPECT_EQ(adminRoleLabel(QStringLiteral("owner")), QStringLiteral("owner"));
    // The word is what follows "verdict" and exactly one space, up to the end of that word:
    // "verdict Uncertain (0.41)" gives "Uncertain". The match is case-sensitive, and a second
    // space leaves no word at that place. Answers without a verdict give an empty text.
    const std::pair<const char*, const char*> verdicts[] = {
        {"verdict Clean", "Clean"},
        {"model v2: verdict Uncertain (0.41), frames 12", "Uncertain"},
        {"verdict Adult", "Adult"},
        {"Verdict Clean", ""},
        {"verdict  Clean", ""},
        {"no judgement today", ""},
        {"", ""},
    };
    for (const auto& [answer, word] : verdicts)
        EXPECT_EQ(adminCheckVerdict(QLatin1String(answer)), QLatin1String(word)) << answer;
}

class AdminTeamTest : public AdminScreenTest {
protected:
    void SetUp() override
    {
        AdminScreenTest::SetUp();
        staff.set_admin(true);
        staff.set_can_edit(true);
        // The user signed in by the base fixture, anna, is one of the members, which lets the
        // tests look at the user's own row.
        for (const auto& [name, role] : {std::pair{"anna", "head_admin"}, std::pair{"boris", "admin"},
                                         std::pair{"clara", "tester"}}) {
            AdminStaffMember* member = staff.add_members();
            member->set_username(name);
            member->set_role(role);
        }
        server.on(Envelope::kAdminStaffRequest, [this](const Envelope&) -> std::optional<Envelope> {
            Envelope reply;
            *reply.mutable_admin_staff_response() = staff;
            return reply;
        });
        server.on(Envelope::kAdminSetStaffRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            setAsked.push_back(request.admin_set_staff_request());
            Envelope reply;
            // A refusal carries the error and no members, so a tab that simply took over each
            // reply would show an empty team.
            if (!setError.empty())
                reply.mutable_admin_staff_response()->set_error(setError);
            else
                *reply.mutable_admin_staff_response() = staff;
            return reply;
        });
        // Searches are never answered here; a test replies by hand and so decides when, and to
        // which of them.
        server.on(Envelope::kSearchRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            searches.push_back(request);
            return std::nullopt;
        });
    }

    AdminTeamTab* showTeam()
    {
        auto* tab = new AdminTeamTab;
        window.layout()->addWidget(tab);
        EXPECT_TRUE(tests::waitUntil([&] { return tab->staff().has_value(); }));
        return tab;
    }

    void type(AdminTeamTab* tab, const QString& text)
    {
        tab->usernameField()->lineEdit()->clear();
        tab->usernameField()->lineEdit()->insert(text);
    }

    // Builds search results in which every second one is a chat until the chats are used up. For
    // people(10, 4) these are results 1, 3, 5 and 7. Only odd places can hold a chat, so chats
    // beyond half of the total would come out as users.
    Envelope people(int users, int chats)
    {
        Envelope reply;
        auto* found = reply.mutable_search_response();
        const int total = users + chats;
        int chatsLeft = chats;
        for (int i = 0; i < total; ++i) {
            SearchResult* result = found->add_results();
            const bool chat = i % 2 == 1 && chatsLeft > 0;
            chatsLeft -= chat ? 1 : 0;
            result->set_kind(chat ? "chat" : "user");
            result->set_title("Person " + std::to_string(i));
            result->set_handle("person" + std::to_string(i));
        }
        return reply;
    }

    AdminStaffResponse staff;
    std::vector<AdminSetStaffRequest> setAsked;
    std::vector<Envelope> searches;
    std::string setError;
};

TEST_F(AdminTeamTest, OnlyOtherMembersHaveAMenuAndOnlyAHeadAdminAssigns)
{
    AdminTeamTab* tab = showTeam();
    EXPECT_EQ(tab->memberNames(), (QStringList{QStringLiteral("anna"), QStringLiteral("boris"), QStringLiteral("clara")}));
    EXPECT_EQ(tab->menuButtonOf(QStringLiteral("anna")), nullptr) << "the signed-in user's own row";
    ASSERT_NE(tab->menuButtonOf(QStringLiteral("boris")), nullptr);
    ASSERT_NE(tab->usernameField(), nullptr);

    QTest::keyClick(tab->menuButtonOf(QStringLiteral("boris")), Qt::Key_Return);
    PointerMenu* menu = nullptr;
    ASSERT_TRUE(tests::waitUntil([&] { return (menu = openPointerMenuOf(&window)) != nullptr; }));
    QStringList titles;
    // The cast is unchecked and holds only as long as this menu is made of PointerMenuEntry
    // widgets.
    for (QWidget* entry : menu->entries())
        titles.append(static_cast<PointerMenuEntry*>(entry)->look().title);
    // boris is an admin, so that role is missing from the titles.
    EXPECT_EQ(titles, (QStringList{appStrings().staffTester(), appStrings().staffHeadAdmin(), appStrings().staffRemove()}));
    // The last entry is the removal, sent as a change of role for boris with an empty role.
    static_cast<PointerMenuEntry*>(menu->entries().back())->choose();
    ASSERT_TRUE(tests::waitUntil([&] { return setAsked.size() == 1; }));
    EXPECT_EQ(setAsked[0].username(), "boris");
    EXPECT_EQ(setAsked[0].role(), "");
    // The first tab has to go before showTeam() adds another to the same layout.
    delete tab;

    // The members are the same as before, so the missing menus and the missing name field come
    // from this flag alone.
    staff.set_can_edit(false);
    tab = showTeam();
    for (const char* name : {"anna", "boris", "clara"})
        EXPECT_EQ(tab->menuButtonOf(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(tab->usernameField(), nullptr);
}

TEST_F(AdminTeamTest, ABlankUsernameSendsNothingAndEnterAssignsTheChosenRole)
{
    AdminTeamTab* tab = showTeam();
    type(tab, QStringLiteral("   "));
    QTest::keyClick(tab->assignButton(), Qt::Key_Return);
    // Nothing should be sent, so there is no event to wait for; the pause gives a wrong request
    // time to be recorded.
    QTest::qWait(30);
    EXPECT_TRUE(setAsked.empty());
    tab->setRole(QStringLiteral("admin"));
    type(tab, QStringLiteral(" dora "));
    // Enter in the field does what the button does. The blanks around the name are dropped before
    // it is sent.
    QTest::keyClick(tab->usernameField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(tests::waitUntil([&] { return setAsked.size() == 1; }));
    EXPECT_EQ(setAsked[0].username(), "dora");
    EXPECT_EQ(setAsked[0].role(), "admin");
    // The field is cleared when the change is done, not when it is sent, so the reply has to be in
    // first.
    ASSERT_TRUE(tests::waitUntil([&] { return !tab->busy(); }));
    EXPECT_EQ(tab->usernameField()->text(), QString()) << "a done change clears the field";
}

// A refused change names why and keeps the team shown, although its reply
// lists nobody.
TEST_F(AdminTeamTest, ARefusedRoleChangeKeepsTheShownTeamAndTheTypedName)
{
    // The first two errors have texts of their own, while "locked" shows the general failure.
    const std::pair<const char*, QString> refusals[] = {{"no such user", appStrings().adminTeamNoUser()},
                                                        {"own role", appStrings().adminTeamOwnRole()},
                                                        {"locked", appStrings().adminTeamFailed()}};
    AdminTeamTab* tab = showTeam();
    for (const auto& [error, text] : refusals) {
        setError = error;
        // Messages from the round before are taken away first, so the wait below can end only with
        // the message of this round.
        while (appMessenger()->isShowing())
            appMessenger()->hideCurrentSnackBar();
        type(tab, QStringLiteral("ghost"));
        QTest::keyClick(tab->assignButton(), Qt::Key_Return);
        ASSERT_TRUE(tests::waitUntil([&] { return appMessenger()->isShowing(); })) << error;
        EXPECT_EQ(appMessenger()->currentText(), text) << error;
        EXPECT_EQ(tab->memberNames().size(), 3) << error;
        EXPECT_EQ(tab->usernameField()->text(), QStringLiteral("ghost")) << error;
    }
}

TEST_F(AdminTeamTest, SearchWaits250MsDropsStaleRepliesAndSuggestsSixPeople)
{
    AdminTeamTab* tab = showTeam();
    type(tab, QStringLiteral("@a"));
    // The "@" does not count as a letter, so "@a" is too short to search for. Twice the delay
    // passes to show that no search is merely late.
    clock.advance(AdminTeamTab::kSearchDelayMs * 2);
    QTest::qWait(20);
    EXPECT_TRUE(searches.empty()) << "one letter asks nothing";

    type(tab, QStringLiteral("@ab"));
    clock.advance(AdminTeamTab::kSearchDelayMs - 1);
    QTest::qWait(20);
    EXPECT_TRUE(searches.empty());
    clock.advance(1);
    ASSERT_TRUE(tests::waitUntil([&] { return searches.size() == 1; }));
    // The query goes out without the "@". The limit of 12 exceeds the number of suggestions shown,
    // which leaves room for results that are dropped because they are chats.
    EXPECT_EQ(searches[0].search_request().query(), "ab");
    EXPECT_EQ(searches[0].search_request().limit(), 12u);

    // Typed past: the reply for "ab" is dropped.
    type(tab, QStringLiteral("abc"));
    // This reply is full of users, so an empty suggestion list proves that it was dropped and not
    // that it had nothing to show.
    server.reply(searches[0], people(12, 0));
    QTest::qWait(50);
    EXPECT_TRUE(tab->suggestions().empty());
    clock.advance(AdminTeamTab::kSearchDelayMs);
    ASSERT_TRUE(tests::waitUntil([&] { return searches.size() == 2; }));
    // Among the first six results, 0 to 5, three are chats. Cutting the list before filtering
    // would leave users 0, 2 and 4 only, so the full number of suggestions shows that chats are
    // taken out first.
    server.reply(searches[1], people(10, 4));
    ASSERT_TRUE(tests::waitUntil([&] { return !tab->suggestions().empty(); }));
    ASSERT_EQ(tab->suggestions().size(), std::size_t(AdminTeamTab::kSuggestions));
    for (const SearchResult& result : tab->suggestions())
        EXPECT_EQ(result.kind(), "user");

    // A suggestion fills the field and clears the list; one letter clears it too.
    const std::string handle = tab->suggestions()[0].handle();
    // The handle was copied beforehand, because choosing a suggestion empties the list it came
    // from.
    QTest::keyClick(tab->suggestionButton(0), Qt::Key_Return);
    EXPECT_EQ(tab->usernameField()->text(), QString::fromStdString(handle));
    EXPECT_TRUE(tab->suggestions().empty());
}

TEST_F(AdminScreenTest, TheCheckShowsEachVerdictItsAnswerOrItsFailure)
{
    tests::TempAppFolder files;
    const QString path = files.file(QStringLiteral("beach.jpg"));
    {
        // The inner block closes the file, so its bytes are on disk before the tab reads it. They
        // need not be a picture: the verdict comes from the scripted answer.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not really a picture");
    }
    setMediaTokenSource([] { return QStringLiteral("tok-anna"); });
    AdminCheckTab::setPicker([path] { return std::optional<QString>(path); });
    QByteArray answer;
    int status = 200;
    // The handler refers to answer and status instead of copying them, so changing either below
    // shapes the next reply without registering it again.
    server.onHttp("POST", "/admin/check", [&](const tests::HttpRequest&) {
        return tests::HttpResponse{status, {}, answer};
    });
    auto* tab = new AdminCheckTab;
    window.layout()->addWidget(tab);
    struct Case {
        const char* answer;
        QString verdict;
        QColor colour;
    };
    // The first three answers name a verdict and get its text and colour. The last one names none,
    // so the text is empty and the colour is the invalid QColor(), while the answer itself is
    // still shown.
    const Case cases[] = {
        {"verdict Clean\n", appStrings().adminCheckClean(), QColor::fromRgba(0xFF4CAF50)},
        {"verdict Uncertain, 0.4 over 12 frames", appStrings().adminCheckUncertain(), QColor::fromRgba(0xFFFF9800)},
        {"verdict Adult", appStrings().adminCheckAdult(), skinOf(tab).danger},
        {"the model is warming up", QString(), QColor()},
    };
    for (const Case& c : cases) {
        answer = c.answer;
        tab->pick();
        ASSERT_TRUE(tests::waitUntil([&] { return !tab->busy() && tab->result().has_value(); })) << c.answer;
        // The answer is kept as sent apart from blanks at its ends, such as the line break after
        // "verdict Clean".
        EXPECT_EQ(*tab->result(), QString::fromLatin1(c.answer).trimmed());
        EXPECT_EQ(tab->verdictText(), c.verdict) << c.answer;
        EXPECT_EQ(tab->verdictColor(), c.colour) << c.answer;
        EXPECT_EQ(tab->fileName(), std::optional<QString>(QStringLiteral("beach.jpg")));
    }
    status = 403;
    answer = "staff only";
    tab->pick();
    ASSERT_TRUE(tests::waitUntil([&] { return !tab->busy() && tab->error().has_value(); }));
    // The media server's own words, not a generic failure.
    EXPECT_EQ(*tab->error(), QStringLiteral("staff only"));
    // The failure also removes what the last successful check left behind, so an old result never
    // stands beside a new error.
    EXPECT_FALSE(tab->result().has_value());
    EXPECT_TRUE(tab->verdictText().isEmpty());
    // The picker and the token source are set for the whole process, so both are taken back before
    // the test ends.
    AdminCheckTab::setPicker(nullptr);
    setMediaTokenSource(nullptr);
}

}  // namespace
}  // namespace kestu
