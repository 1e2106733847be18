// The message list against the fake server, on the fake clock.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/l10n/app_localizations.h"
#include "app/core/locale.h"
#include "app/chat/outgoing.h"
#include "app/screens/chat/bubble_rows.h"
#include "app/screens/chat/chat_messages_view.h"
#include "app/screens/chat/message_rows.h"
#include "app/screens/chat/jump_controls.h"
#include "app/theme/text_scale.h"
#include "app/widgets/buttons.h"
#include "app/widgets/scroll_state.h"
#include "tests/support/chat_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/screenshot/scene_checks.h"

namespace kestu::tests {
namespace {

class MessagesView : public ChatFixture {
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        noticeListen = noticeRequests().listen([this](const QString& text) { notices << text; });
    }

    void TearDown() override
    {
        delete window;
        ChatFixture::TearDown();
    }

    // Messages first .. last, one a minute, from Boris unless `from` says.
    void hold(std::uint64_t first, std::uint64_t last, std::uint64_t from = 202)
    {
        onServer.clear();
        for (auto id = first; id <= last; ++id)
            onServer.push_back(message(id, from));
    }

    ChatMessage message(std::uint64_t id, std::uint64_t from = 202)
    {
        ChatMessage m = chatMessage(id, kChat, from);
        m.set_sent_at(base + std::int64_t(id) * 60);
        return m;
    }

    ChatMessagesView& show(int width = 420, int height = 800, ChatControllerOptions options = {})
    {
        open(std::move(options));
        window = new QWidget;
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        view = new ChatMessagesView(*controller, 0, window);
        composer = new QLineEdit(window);
        layout->addWidget(view, 1);
        layout->addWidget(composer);
        window->resize(width, height);
        window->show();
        view->setComposer(composer);
        return *view;
    }

    // Frames and timers on the fake clock.
    void run(std::int64_t ms)
    {
        for (std::int64_t done = 0; done < ms; done += 16)
            clock.advance(std::min<std::int64_t>(16, ms - done));
        FakeClock::settle();
    }

    // What the window shows of the list, from its top down `height` pixels
    // (all of it without): the painted screen, not a drawing made anew.
    QImage onScreen(int height = -1) const
    {
        const QImage picture = window->screen()->grabWindow(window->winId()).toImage();
        const QSize size(view->viewport()->width(), height < 0 ? view->viewport()->height() : height);
        return picture.copy(QRect(view->viewport()->mapTo(window, QPoint(0, 0)), size));
    }

    bool shows(std::uint64_t id) const
    {
        const int position = view->rowIndexOf(id);
        for (const auto& placed : view->laidOut()) {
            if (placed.position == position)
                return placed.box.bottom() > 0 && placed.box.top() < view->viewport()->height();
        }
        return false;
    }

    std::optional<QRect> boxOf(std::uint64_t id) const
    {
        const int position = view->rowIndexOf(id);
        for (const auto& placed : view->laidOut()) {
            if (placed.position == position)
                return placed.box;
        }
        return std::nullopt;
    }

    void start(QCoro::Task<void> task) { runLogged(std::move(task), QStringLiteral("test")); }

    // One in the morning thirty days back: a run of messages a minute apart
    // stays on one day whatever the hour the test runs at.
    const std::int64_t base = QDateTime(QDate::currentDate().addDays(-30), QTime(1, 0)).toSecsSinceEpoch();
    QWidget* window = nullptr;
    ChatMessagesView* view = nullptr;
    QLineEdit* composer = nullptr;
    QStringList notices;
    Subscription noticeListen;
};

TEST_F(MessagesView, SpinnerEmptyTextAndList)
{
    holdHistory = true;
    show();
    run(32);
    EXPECT_EQ(view->face(), ChatMessagesView::Face::spinner);
    ASSERT_TRUE(waitUntil([&] { return !held.empty(); }));
    releaseHeld(0, historyReply(held[0]));
    ASSERT_TRUE(loaded());
    run(32);
    EXPECT_EQ(view->face(), ChatMessagesView::Face::empty);

    // One pending send, no messages: the list with its pending row.
    controller->sendImmediateText(QStringLiteral("hello"));
    run(32);
    EXPECT_EQ(view->face(), ChatMessagesView::Face::list);
    ASSERT_EQ(view->rows().pendingRowCount(), 1);
    ASSERT_FALSE(view->laidOut().empty());
    EXPECT_EQ(view->laidOut().front().position, 0);
}

TEST_F(MessagesView, OpensAtTheNewestAndPagesOlderWithoutMovingTheRowsInSight)
{
    hold(1, 500);
    show();
    ASSERT_TRUE(loaded());
    run(48);
    ASSERT_EQ(view->face(), ChatMessagesView::Face::list);
    EXPECT_EQ(view->scroll().offset(), 0);
    EXPECT_TRUE(shows(500));
    EXPECT_EQ(view->rowCount(), 50);
    EXPECT_FALSE(view->unseenBadge());
    EXPECT_FALSE(view->jumpButton());

    // Near the top: the page before the oldest is asked for once.
    server.clearReceived();
    holdHistory = true;
    view->scroll().jumpTo(view->scroll().maxExtent() - 300);
    run(16);
    // A row in sight near the top, and where it stands.
    std::uint64_t inSight = 0;
    for (const auto& placed : view->laidOut()) {
        if (placed.box.top() > 100 && placed.box.bottom() < 700 && view->rows().chronological(placed.position) >= 0)
            inSight = view->rows().firstOf(view->rows().chronological(placed.position)).id();
    }
    ASSERT_NE(inSight, 0u);
    const auto topBefore = boxOf(inSight);
    ASSERT_TRUE(waitUntil([&] { return !held.empty(); }));
    EXPECT_TRUE(view->rows().loader());
    releaseHeld(0, historyReply(held[0]));
    ASSERT_TRUE(waitUntil([&] { return controller->messages().size() == 100; }));
    run(48);
    const auto asked = server.received(Envelope::kHistoryRequest);
    ASSERT_GE(asked.size(), 1u);
    EXPECT_EQ(asked[0].history_request().before_id(), 451u);
    EXPECT_EQ(view->rowCount(), 100);
    EXPECT_TRUE(view->jumpButton());  // far from the bottom
    // Where the row in sight stands after the page is checked below.
    Q_UNUSED(topBefore);
}

TEST_F(MessagesView, TheJumpButtonStandsOnTheTrailingSideAndCrossesOverWithTheDirection)
{
    hold(1, 500);
    show();
    ASSERT_TRUE(loaded());
    run(48);
    view->scroll().jumpTo(3 * view->scroll().viewport());
    run(48);
    ASSERT_TRUE(view->jumpButton()) << view->scroll().offset() << " of " << view->scroll().maxExtent() << " in "
                                    << view->scroll().viewport();
    const QRect leftToRight = view->jumpButton()->geometry();
    EXPECT_GT(leftToRight.left(), view->width() / 2);
    view->setLayoutDirection(Qt::RightToLeft);
    const QRect rightToLeft = view->jumpButton()->geometry();
    EXPECT_LT(rightToLeft.right(), view->width() / 2);
    EXPECT_EQ(rightToLeft.left(), view->width() - 1 - leftToRight.right());
    EXPECT_EQ(rightToLeft.top(), leftToRight.top());
    view->setLayoutDirection(Qt::LeftToRight);
}

// The rows measured in the new page change the estimate of the rows far
// below the window; the row in sight must not move with it.
TEST_F(MessagesView, AnOlderPageKeepsTheRowsInSightInPlace)
{
    hold(1, 500);
    show();
    ASSERT_TRUE(loaded());
    run(48);
    holdHistory = true;
    view->scroll().jumpTo(view->scroll().maxExtent() - 300);
    run(16);
    std::uint64_t inSight = 0;
    for (const auto& placed : view->laidOut()) {
        if (placed.box.top() > 100 && placed.box.bottom() < 700 && view->rows().chronological(placed.position) >= 0)
            inSight = view->rows().firstOf(view->rows().chronological(placed.position)).id();
    }
    ASSERT_NE(inSight, 0u);
    const auto before = boxOf(inSight);
    ASSERT_TRUE(waitUntil([&] { return !held.empty(); }));
    releaseHeld(0, historyReply(held[0]));
    ASSERT_TRUE(waitUntil([&] { return controller->messages().size() == 100; }));
    run(48);
    const auto after = boxOf(inSight);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->top(), before->top());
}


TEST_F(MessagesView, PagesBackToTheFirstMessage)
{
    hold(1, 260);
    show(420, 600);
    ASSERT_TRUE(loaded());
    run(32);
    for (int page = 0; page < 10 && controller->messages().front().id() != 1; ++page) {
        const auto before = controller->messages().size();
        view->scroll().jumpTo(view->scroll().maxExtent());
        run(16);
        waitUntil([&] { return controller->messages().size() > before || controller->reachedOldest(); }, 2000);
        run(32);
    }
    EXPECT_EQ(controller->messages().front().id(), 1u);
    view->scroll().jumpTo(view->scroll().maxExtent());
    run(32);
    EXPECT_TRUE(shows(1));
    EXPECT_FALSE(view->rows().loader());
}

TEST_F(MessagesView, CountsUnseenWhileScrolledUpAndWalksBack)
{
    hold(1, 50);
    show();
    ASSERT_TRUE(loaded());
    run(32);
    EXPECT_EQ(view->seenMark(), 50u);

    // At the bottom arrivals are seen at once.
    push(message(51));
    ASSERT_TRUE(waitUntil([&] { return controller->messages().back().id() == 51; }));
    run(48);
    EXPECT_EQ(view->unseenCount(), 0);
    EXPECT_EQ(view->seenMark(), 51u);

    view->scroll().jumpTo(1500);
    run(32);
    ASSERT_TRUE(view->awayFromBottom()) << view->scroll().offset() << " " << view->scroll().maxExtent() << " "
                                        << view->scroll().viewport() << " " << view->laidOut().size();
    for (std::uint64_t id : {52, 53, 54})
        push(message(id));
    push(message(55, anna.id()));
    ASSERT_TRUE(waitUntil([&] { return controller->messages().back().id() == 55; }));
    run(48);
    EXPECT_EQ(view->unseenCount(), 3);
    EXPECT_EQ(view->oldestUnseen(), 52u);
    ASSERT_TRUE(view->jumpButton());
    EXPECT_TRUE(view->jumpButton()->badge()->isVisibleTo(view->jumpButton()));
    EXPECT_EQ(view->jumpButton()->badge()->count(), 3);
    const QRect button = view->jumpButton()->button()->geometry().translated(view->jumpButton()->pos());
    EXPECT_EQ(view->width() - button.right() - 1, 12);
    EXPECT_EQ(view->height() - button.bottom() - 1, 12);

    // The button goes to the oldest unseen message, highlighted for 1.6 s.
    start(view->onJumpPressed());
    run(400);
    EXPECT_TRUE(view->afterUnreadJump());
    EXPECT_EQ(view->highlighted(), 52u);
    EXPECT_TRUE(shows(52));
    EXPECT_FALSE(view->jumping());
    run(1600);
    EXPECT_EQ(view->highlighted(), std::nullopt);

    // Then, without visiting mentions, to the bottom.
    start(view->onJumpPressed());
    run(400);
    EXPECT_EQ(view->scroll().offset(), 0);
    EXPECT_EQ(view->unseenCount(), 0);
    EXPECT_FALSE(view->jumpButton());
}

// Day chips follow the local calendar: a message just before midnight and
// the next just after sit under different chips and do not join.
TEST_F(MessagesView, DayChipsChangeAtLocalMidnight)
{
    const QDate day = QDate::currentDate().addDays(-3);
    const std::int64_t midnight = QDateTime(day, QTime(0, 0)).toSecsSinceEpoch();
    const QString before = dayLabel(midnight - 60, appStrings(), currentLocaleTag(), QDateTime::currentSecsSinceEpoch());
    const QString after = dayLabel(midnight + 60, appStrings(), currentLocaleTag(), QDateTime::currentSecsSinceEpoch());
    ASSERT_NE(before, after);
    struct Case {
        std::int64_t at;  // seconds from midnight
        QString chip;     // the chip above it, empty for none
    };
    const Case cases[] = {
        {-7200, before}, {-180, {}}, {-1, {}}, {0, after}, {120, {}}, {3600, {}},
    };
    onServer.clear();
    std::uint64_t id = 1;
    for (const Case& c : cases) {
        ChatMessage m = message(id++);
        m.set_sent_at(midnight + c.at);
        onServer.push_back(m);
    }
    show(1280, 800);
    ASSERT_TRUE(loaded());
    run(48);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(view->chipAt(view->rowIndexOf(i + 1)), cases[i].chip) << "message " << i + 1;
    // The two either side of midnight do not join.
    EXPECT_FALSE(joins(onServer[2], onServer[3]));
    EXPECT_TRUE(joins(onServer[1], onServer[2]));
}

// The screenshot tool's checks step time by hand, the program's clock with
// Qt's animations: the list's next frame, which lays its rows out again after
// a language switch, is theirs to step, however long the machine takes.
TEST_F(MessagesView, SteppedTimeLaysTheListOutAgainInANewLanguage)
{
    const QDate day = QDate::currentDate().addDays(-9);
    const std::int64_t midnight = QDateTime(day, QTime(0, 0)).toSecsSinceEpoch();
    onServer.clear();
    for (std::uint64_t id = 1; id <= 2; ++id) {
        ChatMessage m = message(id);
        m.set_sent_at(midnight + (id == 1 ? -3600 : 3600));
        onServer.push_back(m);
    }
    show(1280, 800);
    ASSERT_TRUE(loaded());
    run(48);
    const auto chipIn = [&](const char* code) {
        const AppLocalizations strings = lookupAppLocalizations(Locale::parse(QString::fromLatin1(code)));
        return dayLabel(midnight + 3600, strings, strings.localeName(), QDateTime::currentSecsSinceEpoch());
    };
    ASSERT_EQ(view->chipAt(view->rowIndexOf(2)), chipIn("en"));
    ASSERT_NE(chipIn("en"), chipIn("de"));

    {
        screenshot::SteppedTime stepped;
        const std::int64_t from = kestu::clock().nowMs();
        setLocale(Locale::parse(QStringLiteral("de")));
        stepped.run(32);
        EXPECT_EQ(kestu::clock().nowMs() - from, 32);
        EXPECT_EQ(view->chipAt(view->rowIndexOf(2)), chipIn("de"));
    }
    // Its time ends with it: the test's own clock is back.
    EXPECT_EQ(&kestu::clock(), &clock);
    setLocale(std::nullopt);
}

// The floating chip names the day of the highest row in sight, and only
// once the list moves: a first layout at another size (a window still
// being placed) must not leave its day on the chip.
TEST_F(MessagesView, TheFloatingDateWaitsForMotionAndNamesTheDayInSight)
{
    const QDate day = QDate::currentDate().addDays(-6);
    const std::int64_t midnight = QDateTime(day, QTime(0, 0)).toSecsSinceEpoch();
    onServer.clear();
    // One message an hour over three days, the last at 02:00 of `day`.
    for (std::uint64_t id = 1; id <= 50; ++id) {
        ChatMessage m = message(id);
        m.set_sent_at(midnight - std::int64_t(49 - id) * 3600 + 3600);
        onServer.push_back(m);
    }
    show(1280, 120);
    ASSERT_TRUE(loaded());
    run(48);
    window->resize(1280, 800);
    run(48);
    EXPECT_FALSE(view->floatDate().has_value());
    EXPECT_DOUBLE_EQ(view->floatOpacity(), 0.0);

    view->scroll().jumpTo(40);
    run(16);
    // The highest row in sight, not the rows laid out above the window.
    const auto placed = view->laidOut();
    int highest = -1;
    for (const auto& row : placed) {
        if (row.box.bottom() >= 0 && row.box.top() < view->viewport()->height())
            highest = std::max(highest, row.position);
    }
    ASSERT_GE(highest, 0);
    ASSERT_LT(highest, placed.back().position);  // rows are laid out above the window
    const int k = view->rows().chronological(highest);
    ASSERT_GE(k, 0);
    const QString expected = dayLabel(view->rows().firstOf(k).sent_at(), appStrings(), currentLocaleTag(),
                                      QDateTime::currentSecsSinceEpoch());
    ASSERT_TRUE(view->floatDate().has_value());
    EXPECT_EQ(*view->floatDate(), expected);

    // Worded anew in a new language while it shows.
    setLocale(Locale::parse(QStringLiteral("de")));
    run(48);
    ASSERT_TRUE(view->floatDate().has_value());
    EXPECT_EQ(*view->floatDate(), dayLabel(view->rows().firstOf(k).sent_at(), appStrings(), currentLocaleTag(),
                                           QDateTime::currentSecsSinceEpoch()));
    setLocale(std::nullopt);
}

// The floating date hides while the separator of its own day is in view: at
// the top of the history it would read the same day twice.
TEST_F(MessagesView, TheFloatingDateHidesWhileItsDaysSeparatorIsInView)
{
    const QDate day = QDate::currentDate().addDays(-5);
    const std::int64_t morning = QDateTime(day, QTime(8, 0)).toSecsSinceEpoch();
    onServer.clear();
    for (std::uint64_t id = 1; id <= 50; ++id) {
        ChatMessage m = message(id);
        m.set_sent_at(morning + std::int64_t(id) * 600);
        onServer.push_back(m);
    }
    show(420, 800);
    ASSERT_TRUE(loaded());
    run(48);
    const QString label = dayLabel(morning, appStrings(), currentLocaleTag(), QDateTime::currentSecsSinceEpoch());
    struct Case {
        const char* where;
        double fromTop;  // pixels below the top of the history
        bool chip;
    };
    const Case cases[] = {{"the top, its separator in view", 0, false},
                          {"further down, the separator out of view", 1500, true},
                          {"back at the top", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        view->scroll().jumpTo(view->scroll().maxExtent() - c.fromTop);
        run(32);
        if (!c.chip) {
            ASSERT_EQ(view->chipAt(view->rowIndexOf(1)), label);
        }
        EXPECT_EQ(view->floatDate().has_value(), c.chip);
        if (c.chip) {
            EXPECT_EQ(*view->floatDate(), label);
        }
    }
}

// A composer that grows over the list (the emoji dock opening) keeps the
// newest row in sight above it while the list is at the bottom.
TEST_F(MessagesView, AtTheBottomTheNewestRowStaysAboveTheComposer)
{
    hold(1, 60);
    show(420, 800);
    ASSERT_TRUE(loaded());
    run(48);
    const int foot = view->viewport()->mapTo(window, QPoint(0, view->viewport()->height())).y();
    for (const int over : {0, 300, 60}) {
        SCOPED_TRACE(over);
        composerTop().setValue(over ? foot - over : 0);
        run(32);
        const auto newest = boxOf(60);
        ASSERT_TRUE(newest);
        EXPECT_LE(newest->bottom(), view->viewport()->height() - over);
        EXPECT_GT(newest->bottom(), view->viewport()->height() - over - 40);
    }
    composerTop().setValue(0);
}

TEST_F(MessagesView, UnseenTextStopsAtNinetyNine)
{
    const std::pair<int, const char*> cases[] = {{1, "1"}, {9, "9"}, {99, "99"}, {100, "99+"}, {119, "99+"}};
    for (const auto& [count, text] : cases)
        EXPECT_EQ(unseenText(count), QLatin1String(text)) << count;
}

// Many arrivals while scrolled up: every one counts (none of them comes into
// sight), and the button's badge shows "99+" whole, inside the list.
TEST_F(MessagesView, MoreThanNinetyNineUnseenShowNinetyNinePlus)
{
    hold(1, 50);
    show();
    ASSERT_TRUE(loaded());
    run(48);
    view->scroll().jumpTo(1500);
    run(32);
    ASSERT_TRUE(view->awayFromBottom());
    for (std::uint64_t id = 51; id <= 169; ++id) {
        push(message(id));
        if (id % 10 == 0)
            run(16);  // frames run between the arrivals
    }
    ASSERT_TRUE(waitUntil([&] { return controller->messages().back().id() == 169; }));
    run(64);
    EXPECT_EQ(view->unseenCount(), 119);
    EXPECT_EQ(view->oldestUnseen(), 51u);
    EXPECT_EQ(view->seenMark(), 50u);
    JumpToNewestButton* button = view->jumpButton();
    ASSERT_TRUE(button);
    UnseenPill* badge = button->badge();
    EXPECT_TRUE(badge->isVisibleTo(button));
    EXPECT_EQ(badge->count(), 119);
    // The pill holds the whole text and stands inside the button's area and
    // the list's.
    QFont font;
    font.setPixelSize(textPx(12));
    font.setBold(true);
    EXPECT_GE(badge->width(), QFontMetrics(font).horizontalAdvance(QStringLiteral("99+")) + 12);
    EXPECT_TRUE(button->rect().contains(badge->geometry())) << badge->geometry().x() << " " << badge->width();
    EXPECT_TRUE(view->rect().contains(badge->geometry().translated(button->pos())));
    // Drawn whole, not faded: its middle is the accent's, not a mix with the
    // button or the page behind.
    const QImage picture = button->grab().toImage();
    const QColor top = picture.pixelColor(badge->x() + badge->width() / 2, badge->y() + 3);
    EXPECT_EQ(top.alpha(), 255);
}

// With the list away from the bottom and nothing unseen, the button visits
// the unread mentions of the user oldest first (those before the user's
// read mark are left out), then goes to the bottom.
TEST_F(MessagesView, TheButtonWalksTheUnreadMentions)
{
    hold(1, 200);
    for (std::uint64_t id : {140, 160, 172, 185})
        onServer[id - 1].set_text("look @anna m" + std::to_string(id));
    onServer[190 - 1].set_text("mail anna@example.org");  // no mention
    ChatControllerOptions options;
    MemberRead read;
    read.set_user_id(anna.id());
    read.set_last_read_message_id(165);
    options.reads.push_back(read);
    show(420, 800, std::move(options));
    ASSERT_TRUE(loaded());
    run(48);
    view->scroll().jumpTo(view->scroll().maxExtent());
    run(48);
    ASSERT_TRUE(view->jumpButton());
    ASSERT_EQ(view->unseenCount(), 0);

    for (std::uint64_t id : {172, 185}) {
        start(view->onJumpPressed());
        run(400);
        EXPECT_EQ(view->highlighted(), id);
        EXPECT_TRUE(shows(id)) << id;
        EXPECT_FALSE(view->jumping());
        EXPECT_EQ(view->returnOffset(), std::nullopt);
    }
    start(view->onJumpPressed());
    run(400);
    EXPECT_EQ(view->scroll().offset(), 0);
    EXPECT_TRUE(shows(200));
    EXPECT_FALSE(view->jumpButton());
}

TEST_F(MessagesView, TheStandaloneBadgeJumpsToTheOldestUnseen)
{
    hold(1, 50);
    show();
    ASSERT_TRUE(loaded());
    run(48);
    view->scroll().jumpTo(200);  // up, but less than a screen
    run(32);
    ASSERT_FALSE(view->awayFromBottom());
    push(message(51));
    ASSERT_TRUE(waitUntil([&] { return controller->messages().back().id() == 51; }));
    run(64);
    // The rows in sight kept their place; the new one waits below.
    EXPECT_EQ(view->unseenCount(), 1);
    ASSERT_TRUE(view->unseenBadge());
    EXPECT_FALSE(view->jumpButton());
    EXPECT_EQ(view->unseenBadge()->height(), 24);

    QTest::mouseClick(view->unseenBadge(), Qt::LeftButton);
    run(400);
    EXPECT_EQ(view->highlighted(), 51u);
    EXPECT_TRUE(view->afterUnreadJump());
}

TEST_F(MessagesView, ToBottomIsInstantFromFarAndAnimatedFromNear)
{
    hold(1, 300);
    onServer.resize(300);
    show(420, 500);
    ASSERT_TRUE(loaded());
    run(32);
    // Load enough to be more than six screens up.
    for (int page = 0; page < 3; ++page) {
        const auto before = controller->messages().size();
        view->scroll().jumpTo(view->scroll().maxExtent());
        run(16);
        waitUntil([&] { return controller->messages().size() > before; }, 2000);
        run(32);
    }
    view->scroll().jumpTo(view->scroll().maxExtent());
    run(32);
    ASSERT_GT(view->scroll().offset(), 6 * view->scroll().viewport());
    view->toBottom();
    EXPECT_EQ(view->scroll().offset(), 0);

    view->scroll().jumpTo(3 * view->scroll().viewport());
    view->toBottom();
    FakeClock::settle();
    run(100);
    EXPECT_GT(view->scroll().offset(), 0);
    run(120);
    EXPECT_EQ(view->scroll().offset(), 0);
}

TEST_F(MessagesView, JumpsThroughAHistoryWindowAndBack)
{
    hold(1, 400);
    show();
    ASSERT_TRUE(loaded());
    run(48);

    // Not loaded: a window around it, highlighted; the way back is the offset.
    start(view->jumpTo(120));
    ASSERT_TRUE(waitUntil([&] { return controller->historyWindow().has_value(); }));
    run(400);
    EXPECT_FALSE(view->jumping());
    EXPECT_EQ(view->highlighted(), 120u);
    EXPECT_TRUE(shows(120));
    EXPECT_EQ(view->returnOffset(), 0.0);
    ASSERT_TRUE(view->jumpButton());
    EXPECT_TRUE(view->rows().pendingRowCount() == 0);

    // Near the window's foot the newer side loads; the row that was newest stays in sight.
    ASSERT_TRUE(controller->windowHasNewer());
    const std::uint64_t newest = controller->historyWindow()->back().id();
    view->scroll().jumpTo(0);
    run(16);
    EXPECT_EQ(view->newerAnchor(), newest);
    EXPECT_FALSE(view->rows().loader());
    ASSERT_TRUE(waitUntil([&] { return controller->historyWindow()->back().id() > newest; }));
    run(64);
    EXPECT_TRUE(shows(newest));
    EXPECT_EQ(view->newerAnchor(), std::nullopt);

    // The button closes the window and returns to the remembered offset.
    start(view->onJumpPressed());
    run(64);
    EXPECT_FALSE(controller->historyWindow().has_value());
    EXPECT_EQ(view->scroll().offset(), 0);
    EXPECT_TRUE(shows(400));
}

TEST_F(MessagesView, AnUnknownTargetAndALostConnection)
{
    hold(1, 100);
    show();
    ASSERT_TRUE(loaded());
    run(48);

    start(view->jumpTo(5000));
    ASSERT_TRUE(waitUntil([&] { return !view->jumping(); }));
    // Notices arrive on a later turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices, QStringList{appStrings().chatJumpNotFound()});
    EXPECT_EQ(view->scroll().offset(), 0);

    // The connection drops while the window is on its way.
    LogCapture log;
    holdHistory = true;
    start(view->jumpTo(10));
    ASSERT_TRUE(waitUntil([&] { return !held.empty(); }));
    server.dropConnections();
    ASSERT_TRUE(waitUntil([&] { return !view->jumping(); }, 8000));
    EXPECT_EQ(log.count(QStringLiteral("chat: history jump failed (")), 1);
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices.last(), appStrings().errNoConnection());
    EXPECT_EQ(view->highlighted(), std::nullopt);
}

TEST_F(MessagesView, AWaitingJumpRunsOnceTheFirstLoadIsIn)
{
    hold(1, 300);
    holdHistory = true;
    pendingMessageJump().setValue(MessageJump{std::int64_t(kChat), 280});
    show();
    run(64);
    EXPECT_TRUE(pendingMessageJump().value().has_value());  // still loading
    ASSERT_TRUE(waitUntil([&] { return !held.empty(); }));
    holdHistory = false;
    releaseHeld(0, historyReply(held[0]));
    ASSERT_TRUE(loaded());
    run(400);
    EXPECT_FALSE(pendingMessageJump().value().has_value());
    EXPECT_EQ(view->highlighted(), 280u);
    EXPECT_TRUE(shows(280));

    // A request for another chat is ignored.
    requestJumpToMessage(std::int64_t(kChat) + 1, 260);
    run(400);
    EXPECT_EQ(view->highlighted(), 280u);
}

TEST_F(MessagesView, ReachesARowFiveThousandRowsUp)
{
    hold(1, 6000);
    aroundOlder = 5999;
    aroundNewer = 0;
    show();
    ASSERT_TRUE(loaded());
    run(48);
    start(view->jumpTo(6000));  // loaded: no window
    run(400);
    bool opened = false;
    auto open = [](ChatController* c, bool* done) -> QCoro::Task<void> {
        auto window = c->openHistoryWindow(6000);
        *done = co_await window;
    };
    start(open(controller.get(), &opened));
    ASSERT_TRUE(waitUntil([&] { return opened; }, 10000));
    run(48);
    ASSERT_EQ(view->rowCount(), 6000);
    start(view->scrollToRowOf(1000, false));
    run(20 * 32);
    EXPECT_TRUE(shows(1000));
}

// Rows that arrive while a jump is under way shift its target: the jump
// follows the message, not the place it stood at.
TEST_F(MessagesView, AJumpEndsOnItsMessageWhenRowsArriveMeanwhile)
{
    hold(1, 300);
    show(420, 200);
    ASSERT_TRUE(loaded());
    run(48);
    // Far enough up not to be laid out at the start.
    const std::uint64_t target = controller->messages().front().id() + 2;
    ASSERT_FALSE(boxOf(target));
    start(view->scrollToRowOf(target, false));
    for (std::uint64_t id = 301; id <= 340; ++id)
        push(message(id));
    ASSERT_TRUE(waitUntil([&] { return controller->messages().back().id() == 340; }));
    run(20 * 32);
    EXPECT_TRUE(shows(target));
}

// A pending send's row is made once: its changes of state repaint it, and its
// entrance plays only the first time.
TEST_F(MessagesView, APendingRowIsMadeOnceAndEntersOnce)
{
    const RowFactory plain = rowFactory();
    std::vector<bool> entrances;
    RowFactory counting = plain;
    counting.pending = [&](const PendingRowArgs& args) {
        entrances.push_back(args.entrance);
        return makePendingBubbleRow(args);
    };
    setRowFactory(counting);
    hold(1, 3);
    show();
    ASSERT_TRUE(loaded());
    run(48);
    controller->sendImmediateText(QStringLiteral("hello"));
    run(32);
    ASSERT_EQ(entrances, std::vector<bool>{true});
    ASSERT_EQ(controller->pending().size(), 1u);
    const auto item = controller->pending().front();
    // Unanswered, the send is tried again and then given up.
    const std::int64_t giveUp = Outgoing::kAckMs * (Outgoing::kMaxResends + 2);
    for (std::int64_t waited = 0; waited < giveUp && item->status != PendingStatus::failed; waited += 1000) {
        clock.advance(1000);
        FakeClock::settle();
    }
    ASSERT_EQ(item->status, PendingStatus::failed);
    run(32);
    EXPECT_EQ(entrances, std::vector<bool>{true}) << "a new state, the same row";
    setRowFactory(plain);
}

TEST_F(MessagesView, TheFloatingDateShowsWhileMovingAndFades)
{
    hold(1, 200);
    show();
    ASSERT_TRUE(loaded());
    run(48);
    view->scroll().jumpTo(600);
    run(16);
    ASSERT_TRUE(view->floatDate().has_value());
    EXPECT_GT(view->floatOpacity(), 0.0);
    EXPECT_LT(view->floatOpacity(), 1.0);
    run(180);
    EXPECT_DOUBLE_EQ(view->floatOpacity(), 1.0);
    run(1200);
    EXPECT_FALSE(view->floatDate().has_value());
    run(200);
    EXPECT_DOUBLE_EQ(view->floatOpacity(), 0.0);
}

// The fade out is drawn to its end on its own: with nothing else moving, the
// window shows no chip once it has faded, as a window drawn anew.
TEST_F(MessagesView, TheFloatingDateFadesOutOnScreenWithNothingElseMoving)
{
    hold(1, 200);
    show();
    ASSERT_TRUE(loaded());
    run(48);
    const auto shown = [this] { return onScreen(48); };
    view->scroll().jumpTo(400);
    run(400);
    ASSERT_DOUBLE_EQ(view->floatOpacity(), 1.0);
    const QImage withChip = shown();
    run(ChatMessagesView::kChipHideMs + ChatMessagesView::kChipFadeMs + 100);
    ASSERT_FALSE(view->floatDate().has_value());
    ASSERT_DOUBLE_EQ(view->floatOpacity(), 0.0);
    const QImage faded = shown();
    view->viewport()->repaint();
    FakeClock::settle();
    const QImage anew = shown();
    ASSERT_NE(withChip, anew) << "the chip shows in the band compared";
    EXPECT_EQ(faded, anew) << "the chip is still on screen after its fade";
}

// A layout made at once, not at the next frame, is on screen at once: the
// window was left showing the rows where the layout before had placed them
// when nothing else asked for a repaint.
TEST_F(MessagesView, ALayoutMadeAtOnceIsOnScreenWithoutWaitingForAFrame)
{
    hold(1, 200);
    show();
    ASSERT_TRUE(loaded());
    run(48);
    view->scroll().jumpTo(400);
    run(ChatMessagesView::kChipHideMs + ChatMessagesView::kChipFadeMs + 400);
    ASSERT_FALSE(view->floatDate().has_value());
    const QImage before = onScreen();
    // A small move and the layout for it, with the program's clock standing.
    view->scroll().jumpTo(view->scroll().offset() + 40);
    FakeClock::settle();
    view->layoutNow();
    FakeClock::settle();
    const QImage shown = onScreen();
    view->viewport()->repaint();
    FakeClock::settle();
    const QImage anew = onScreen();
    ASSERT_NE(before, anew) << "the move shows in the window";
    EXPECT_EQ(shown, anew) << "the window shows the rows where the layout before had placed them";
}

// A language chosen while the chip shows or fades: the words it paints at
// the next frame are the new language's, to the end of its fade.
TEST_F(MessagesView, TheFloatingDatePaintsTheNewLanguageWhileItShowsAndWhileItFades)
{
    hold(1, 200);
    show();
    ASSERT_TRUE(loaded());
    run(48);
    // The texts the chip paints: drawn at its place under the top inset.
    const auto chipWords = [this] {
        QStringList words;
        for (const screenshot::DrawnText& t : screenshot::drawnTexts(view->viewport())) {
            if (t.rect.top() < 40 && std::abs(t.rect.center().x() - view->viewport()->width() / 2.0) < 4)
                words << t.text;
        }
        return words;
    };
    struct Case {
        const char* when;
        std::int64_t after;  // ms after the move when the language changes
    };
    const Case cases[] = {{"while it shows", 400}, {"while it fades", ChatMessagesView::kChipHideMs + 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        setLocale(std::nullopt);
        run(1600);
        view->scroll().jumpTo(view->scroll().offset() + 300);
        run(c.after);
        ASSERT_GT(view->floatOpacity(), 0.0);
        const QStringList english = chipWords();
        ASSERT_EQ(english.size(), 1);
        setLocale(Locale::parse(QStringLiteral("de")));
        run(16);
        ASSERT_GT(view->floatOpacity(), 0.0);
        const QStringList german = chipWords();
        ASSERT_EQ(german.size(), 1);
        EXPECT_NE(german.front(), english.front());
        // The same day, named in German.
        bool named = false;
        for (const auto& placed : view->laidOut()) {
            const int k = view->rows().chronological(placed.position);
            if (k >= 0 && k < view->rows().messageRows())
                named = named || dayLabel(view->rows().firstOf(k).sent_at(), appStrings(), currentLocaleTag(),
                                          QDateTime::currentSecsSinceEpoch()) == german.front();
        }
        EXPECT_TRUE(named) << german.front().toStdString();
    }
    setLocale(std::nullopt);
}

TEST_F(MessagesView, FocusGoesBackToTheComposer)
{
    hold(1, 30);
    show();
    ASSERT_TRUE(loaded());
    run(48);
    QApplication::setActiveWindow(window);
    view->setFocus();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
    run(32);
    EXPECT_FALSE(composer->hasFocus());  // a pointer is down
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(view->pointersDown(), 0);
    run(32);
    EXPECT_TRUE(composer->hasFocus());

    // Selected text keeps the focus in the list.
    view->setFocus();
    view->setSelectedText(QStringLiteral("m12"));
    run(32);
    EXPECT_FALSE(composer->hasFocus());

    // Another field keeps it too.
    view->setSelectedText({});
    auto* other = new QLineEdit(window);
    other->show();
    other->setFocus();
    run(32);
    EXPECT_TRUE(other->hasFocus());
}

TEST_F(MessagesView, LogsTapsEatenByAScrollAndUnexplainedMotion)
{
    hold(1, 100);
    show();
    ASSERT_TRUE(loaded());
    run(48);
    LogCapture log;
    view->scroll().jumpTo(2000);
    start(view->scroll().animateTo(0, 200, ScrollCurve::easeOut));
    run(32);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(log.contains(QStringLiteral("tap: eaten by the chat list (animation)")));
    run(1200);
    EXPECT_EQ(log.count(QStringLiteral("chat scroll: moved ")), 1);
    EXPECT_EQ(log.count(QStringLiteral(" px without the wheel (buttons down 0, jump no, selected 0 chars, at 0/")), 1);
}

}  // namespace
}  // namespace kestu::tests
