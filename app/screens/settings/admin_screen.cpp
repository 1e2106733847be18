/*
 * Shows the admin pages as four tabs, built one at a time and discarded when another is chosen. A
 * tab keeps its state in members, such as the last reply, the typed text and a busy flag, and
 * rebuild() makes a new content widget from them and swaps it into the scroll area. A change is
 * therefore made in two steps: alter the members, then call rebuild(). Requests are coroutines,
 * and the tab may be gone after a co_await, so a QPointer is tested before members are used again.
 * Three tabs load from the server; the last one sends a picked file.
 */
#include "app/screens/settings/admin_screen.h"

#include <cmath>

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/media/media.h"
#include "app/net/api_chats.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/screens/settings/admin_report_card.h"
#include "app/screens/settings/admin_report_list.h"
#include "app/screens/settings/settings_rows.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

// Wheel travel past the top that counts as a pull.
constexpr double kAdminPullDistance = 240;
constexpr Icon adminTeamMoreIcon{0xe5d4};

// Reloads a tab on F5 and on a wheel pull past the top of its list.
class AdminPull : public QObject {
public:
    // Parented to the tab, so the filter goes when the tab goes and `reload` may capture the tab.
    // Wheel events arrive at the viewport. Key events arrive at the tab, either directly when it
    // has the focus or passed up from a child that ignored them, hence the two installs.
    AdminPull(QScrollArea* scroll, QWidget* tab, std::function<void()> reload)
        : QObject(tab)
        , _scroll(scroll)
        , _reload(std::move(reload))
    {
        scroll->viewport()->installEventFilter(this);
        tab->installEventFilter(this);
    }

protected:
    // F5 is consumed here, so nothing further sees it. Wheel events are only watched: false is
    // returned and the scroll area still scrolls.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5) {
            _reload();
            return true;
        }
        if (watched == _scroll->viewport() && event->type() == QEvent::Wheel) {
            const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
            const QScrollBar* bar = _scroll->verticalScrollBar();
            // The filter runs before the scroll area handles the event, so the notch that brings
            // the list to its top is not yet part of the pull. A list too short to scroll has its
            // value at the minimum all the time and can be pulled as well.
            if (dy > 0 && bar->value() == bar->minimum()) {
                // A usual wheel notch is 120 units, so two notches at the top make 240 and reload
                // once; the sum then starts again from 0 and a further reload takes another two.
                _overscroll += dy;
                if (_overscroll >= kAdminPullDistance) {
                    _overscroll = 0;
                    _reload();
                }
            } else {
                // Scrolling down, a purely sideways wheel, or an upward notch while the list is
                // not at its top ends the pull, so separate small movements don't add up to a
                // reload.
                _overscroll = 0;
            }
        }
        return false;
    }

private:
    QScrollArea* _scroll;
    std::function<void()> _reload;
    double _overscroll = 0;
};

// A figure row: the label on the left, the value on the right in
// semi-bold figures of equal width.
class AdminFigureRow : public QWidget {
public:
    AdminFigureRow(QString label, QString value)
        : _label(std::move(label))
        , _value(std::move(value))
    {
        // AdminOverview::rows() finds the figure rows by this name; a row named otherwise would be
        // missing from its answer.
        setObjectName(QStringLiteral("figure"));
        followSkin(this);
        setFixedHeight(40);
    }
    QString label() const { return _label; }
    QString value() const { return _value; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(textPx(14));
        p.setFont(f);
        p.setPen(skin.text);
        // The label and the value are drawn into the same box from opposite ends, with no eliding,
        // so a long pair in a narrow window can overlap.
        const QRect box = rect().adjusted(16, 0, -16, 0);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, _label);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, _value);
    }

private:
    QString _label;
    QString _value;
};

// A panel of a case or an appeal: the title, the lines, the actions.
class AdminWorkCard : public QWidget {
public:
    AdminWorkCard() { followSkin(this); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(skin.hairline, 1));
        p.setBrush(skin.surface);
        // The half-pixel inset puts the centre of the 1-pixel pen on pixel centres: the outline
        // stays sharp on its straight sides and is not cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// Empty text stands for "still loading" and gives a spinner; other text gives a line. The
// stretches above and below hold either in the middle of the column. Returns the widget shown,
// which the column's parent owns.
QWidget* adminCentred(QVBoxLayout* column, const QString& text)
{
    column->addStretch(1);
    QWidget* shown = nullptr;
    if (text.isEmpty()) {
        shown = new Spinner(24, nullptr);
        column->addWidget(shown, 0, Qt::AlignHCenter);
    } else {
        auto* line = new TextLine(text, 14, TextLine::Tone::secondary, Qt::AlignHCenter);
        line->setObjectName(QStringLiteral("centred"));
        column->addWidget(line);
        shown = line;
    }
    column->addStretch(1);
    return shown;
}

QString adminCount(std::uint64_t n) { return QString::number(n); }

}  // namespace

// Shows the two largest units and drops the rest without rounding. 93784 seconds is 1 day, 2
// hours, 3 minutes and 4 seconds and gives "1d 2h"; 7384 gives "2h 3m"; 3599 gives "59m"; anything
// under a minute gives "0m".
QString adminDuration(std::uint64_t seconds)
{
    // `%` and `/` have the same precedence and group from the left, so hours are what is left
    // after whole days, divided by 3600, and minutes are what is left after whole hours, divided
    // by 60.
    const std::uint64_t days = seconds / 86400;
    const std::uint64_t hours = seconds % 86400 / 3600;
    const std::uint64_t minutes = seconds % 3600 / 60;
    if (days >= 1)
        return QStringLiteral("%1d %2h").arg(days).arg(hours);
    if (hours == 0)
        return QStringLiteral("%1m").arg(minutes);
    return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
}

QString adminRate(std::uint64_t bytesPerSecond) { return humanSize(std::int64_t(bytesPerSecond)) + QStringLiteral("/s"); }

// The time is in the zone of this computer, not of the server, and carries no year, so entries a
// year apart look alike.
QString adminWhen(std::int64_t secondsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toLocalTime().toString(QStringLiteral("dd.MM HH:mm"));
}

QString adminUsedOfTotal(std::uint64_t used, std::uint64_t total)
{
    // A total of 0 is taken as "not known" and shown as a dash, whatever `used` holds.
    if (total == 0)
        return QStringLiteral("—");
    return humanSize(std::int64_t(used)) + QStringLiteral(" / ") + humanSize(std::int64_t(total));
}

// The first rebuild() runs before any reply and so shows the spinner; load() then asks at once
// instead of waiting for the first tick of the timer. The focus policy lets the tab itself take
// the focus, and with it F5.
AdminOverview::AdminOverview(QWidget* parent)
    : QWidget(parent)
    , _scroll(settingsScrollArea(this))
{
    setObjectName(QStringLiteral("adminOverview"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    new AdminPull(_scroll, this, [this] { load(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &AdminOverview::rebuild);
    rebuild();
    load();
    _timer.startPeriodic(kRefreshMs, [this] { load(); });
}

void AdminOverview::load()
{
    // Each load has its own generation: a reply older than the one shown
    // never replaces it.
    runLogged(loadNow(++_generation), QStringLiteral("admin: stats"));
}

// Replies may arrive out of order. If loads 1 and 2 are both under way and 2 answers first,
// _shownGeneration becomes 2 and reply 1 is dropped, as 1 < 2. If 2 fails, reply 1 is still shown.
// A failed load changes nothing: the last figures, or the spinner, stay until a later load
// succeeds.
QCoro::Task<void> AdminOverview::loadNow(std::uint64_t generation)
{
    const QPointer<AdminOverview> alive(this);
    try {
        auto asking = api::adminStats(session().api());
        AdminStatsResponse reply = co_await asking;
        if (!alive || generation < _shownGeneration)
            co_return;
        _shownGeneration = generation;
        _stats = std::move(reply);
        rebuild();
    } catch (...) {
    }
}

// Empty has two meanings, "no reply yet" and "the reply grants access". rebuild() asks for this
// text only when there is no reply or access was denied, so there empty means the spinner.
QString AdminOverview::centredText() const
{
    if (!_stats)
        return {};
    return _stats->admin() ? QString() : appStrings().adminNotAdmin();
}

// Reads the figures back from the widgets on screen rather than from _stats, so the answer is what
// rebuild() really laid out; it is empty while the spinner or the refusal is shown.
QList<QPair<QString, QString>> AdminOverview::rows() const
{
    QList<QPair<QString, QString>> shown;
    if (!_scroll->widget())
        return shown;
    // AdminFigureRow has no Q_OBJECT, so a search by its type is not possible: the rows are found
    // by name and then checked with dynamic_cast.
    for (QWidget* widget : _scroll->widget()->findChildren<QWidget*>(QStringLiteral("figure")))
        if (auto* row = dynamic_cast<AdminFigureRow*>(widget))
            shown.append({row->label(), row->value()});
    return shown;
}

// Runs for each reply shown and each change of language. The new content is filled completely
// before it replaces the old one, and all strings are asked for anew, which is what makes the
// language change take effect.
void AdminOverview::rebuild()
{
    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);
    if (!_stats || !_stats->admin()) {
        adminCentred(column, centredText());
        replaceScrollContent(_scroll, content);
        return;
    }
    const AppLocalizations& s = appStrings();
    const AdminStatsResponse& st = *_stats;
    // Adds one captioned panel to the column. The order of the calls below is the order on screen.
    auto section = [&](const QString& caption, const QList<QPair<QString, QString>>& figures) {
        column->addWidget(new SectionLabel(caption));
        QList<QWidget*> rows;
        for (const auto& [label, value] : figures)
            rows.append(new AdminFigureRow(label, value));
        column->addWidget(new SettingsPanel(rows));
        column->addSpacing(12);
    };
    section(s.adminPeople(), {{s.adminUsersTotal(), adminCount(st.users_total())},
                              {s.adminUsersNew(), adminCount(st.users_new_24h())},
                              {s.adminUsersActive(), adminCount(st.users_active_24h())},
                              {s.adminOnline(), adminCount(st.online_now())}});
    section(s.adminTalking(), {{s.adminCallsActive(), adminCount(st.calls_active())},
                               {s.adminCallsRinging(), adminCount(st.calls_ringing())},
                               {s.adminRooms(), adminCount(st.voice_rooms_active())},
                               {s.adminRoomPeople(), adminCount(st.voice_people())}});
    // The bucket row holds two figures, its size and then its number of files, parted by a dot;
    // the two rows below it hold a size alone.
    section(s.adminStorage(),
            {{s.adminBucket(), humanSize(std::int64_t(st.bucket_bytes())) + QStringLiteral(" · ") +
                                   adminCount(st.bucket_files())},
             {s.adminLocal(), humanSize(std::int64_t(st.local_bytes()))},
             {s.adminDb(), humanSize(std::int64_t(st.db_bytes()))}});
    section(s.adminServer(),
            {{s.adminCpu(), QString::number(std::llround(st.cpu_percent())) + QStringLiteral(" %")},
             {s.adminRam(), adminUsedOfTotal(st.mem_used_bytes(), st.mem_total_bytes())},
             {s.adminDisk(), adminUsedOfTotal(st.disk_used_bytes(), st.disk_total_bytes())},
             {s.adminNet(), adminRate(st.net_rx_bps()) + QStringLiteral(" / ") + adminRate(st.net_tx_bps())},
             {s.adminLoad(), QString::number(st.load1(), 'f', 2)},
             {s.adminUptime(), adminDuration(st.uptime_secs())}});
    section(s.adminModeration(), {{s.adminReportsOpen(), adminCount(st.reports_open())},
                                  {s.adminCasesOpen(), adminCount(st.cases_open())},
                                  {s.adminAppealsWaiting(), adminCount(st.appeals_waiting())}});
    column->addStretch(1);
    replaceScrollContent(_scroll, content);
}

// Both scroll bar signals are needed to grow the list: valueChanged covers the user scrolling, and
// rangeChanged covers a taller view or newly laid out rows, where the value may stay the same
// while the distance to the end changes.
AdminModerationTab::AdminModerationTab(QWidget* parent)
    : QWidget(parent)
    , _scroll(settingsScrollArea(this))
{
    setObjectName(QStringLiteral("adminModeration"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    new AdminPull(_scroll, this, [this] { load(); });
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { growCards(); });
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { growCards(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &AdminModerationTab::rebuild);
    rebuild();
    load();
}

void AdminModerationTab::load() { runLogged(loadNow(++_generation), QStringLiteral("admin: moderation")); }

// The generation rule matters more here than for plain figures: act() also raises
// _shownGeneration, so a load begun before a verdict cannot bring back the work that the verdict
// has just closed.
QCoro::Task<void> AdminModerationTab::loadNow(std::uint64_t generation)
{
    const QPointer<AdminModerationTab> alive(this);
    try {
        auto asking = api::adminModeration(session().api());
        AdminModerationResponse reply = co_await asking;
        if (!alive || generation < _shownGeneration)
            co_return;
        _shownGeneration = generation;
        show(std::move(reply));
    } catch (...) {
    }
}

// The report list on screen points at the reports inside _data, so rebuild() has to follow at
// once, before the event loop can ask that list to paint or open a row.
void AdminModerationTab::show(AdminModerationResponse work)
{
    _data = std::move(work);
    rebuild();
}

// Adds a batch of rows when less than a view's height is left below. With a view of 600 and a
// maximum of 2000, a value of 1300 leaves 700 and nothing happens, while 1500 leaves 500 and the
// list grows. The growth changes the scroll range, which calls this again, so a short list is
// filled batch by batch until the view is covered or the reports run out.
void AdminModerationTab::growCards()
{
    if (!_data || !_reportList || _cardsMade >= _data->reports_size())
        return;
    const QScrollBar* bar = _scroll->verticalScrollBar();
    if (bar->maximum() - bar->value() > _scroll->viewport()->height())
        return;
    // _cardsWanted may exceed the number of reports and is kept across rebuilds, so a reload lists
    // as many rows as had been reached. _cardsMade is read back from the list and is the true
    // count.
    _cardsWanted = _cardsMade + kCardBatch;
    _reportList->grow(_cardsWanted);
    _cardsMade = _reportList->count();
}

// Sends one verdict on a case or an appeal. The arguments come by value because the coroutine
// resumes after the tap handler that passed them has returned. While it runs, _busy turns further
// actions away. The reply carries the whole new work list; on failure the old one stays and a
// toast says why. With a load of generation 4 still out, success sets both counters to 5, so that
// load is dropped and the next gets 6.
QCoro::Task<void> AdminModerationTab::act(QString action, std::uint64_t id)
{
    if (_busy)
        co_return;
    const QPointer<AdminModerationTab> alive(this);
    _busy = true;
    // Redraws at once so that the buttons lose their tap handlers while the action is under way.
    rebuild();
    std::optional<AdminModerationResponse> reply;
    std::optional<QString> failure;
    try {
        auto acting = api::adminAct(session().api(), action, id);
        reply = co_await acting;
    } catch (...) {
        // The text is taken inside the handler, where current_exception() refers to this failure;
        // the toast itself waits until the tab is known to exist and has been redrawn.
        failure = friendlyError(std::current_exception());
    }
    if (!alive)
        co_return;
    _busy = false;
    if (reply) {
        // The action's answer is newer than any load still on its way.
        _shownGeneration = ++_generation;
        _data = std::move(reply);
    }
    rebuild();
    if (failure)
        showAppToast(*failure);
}

QString AdminModerationTab::centredText() const
{
    if (!_data)
        return {};
    return _data->admin() ? QString() : appStrings().adminNotAdmin();
}

// The report cards are the one part that outlives a rebuild: they are taken from the old list and
// handed to the new one, while everything else is made afresh. Taking them has to come before the
// content is replaced, since until then they belong to the old list.
void AdminModerationTab::rebuild()
{
    // Report cards keep their state across reloads: take them out first.
    QHash<std::uint64_t, AdminReportCard*> kept;
    if (_reportList)
        kept = _reportList->takeCards();

    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);
    // From here to the new list's creation there is no report list, and growCards() and cardOf()
    // treat null as "nothing to do". The count goes back to 0 with it.
    _reportList = nullptr;
    _cardsMade = 0;
    if (!_data || !_data->admin()) {
        adminCentred(column, centredText());
    } else {
        const AppLocalizations& s = appStrings();
        auto nothing = [&] {
            // Indented as the section captions are.
            auto* box = new QWidget;
            auto* inBox = new QVBoxLayout(box);
            inBox->setContentsMargins(16, 0, 16, 10);
            inBox->addWidget(new TextLine(s.adminNothing(), 13, TextLine::Tone::secondary));
            column->addWidget(box);
        };
        // Builds one card for a case or an appeal. `name` is what caseButton() and appealButton()
        // search for. In `actions` the first of each pair is both the word sent to the server and
        // the button's object name, the second is its label. `id` means a subject for cases and a
        // post for appeals.
        auto workCard = [&](const QString& name, const QString& title, const QStringList& lines,
                            const QList<QPair<QString, QString>>& actions, std::uint64_t id) {
            auto* card = new AdminWorkCard;
            card->setObjectName(name);
            auto* inner = new QVBoxLayout(card);
            inner->setContentsMargins(14, 10, 14, 8);
            inner->setSpacing(4);
            inner->addWidget(new TextLine(title, 14, TextLine::Tone::text, Qt::AlignLeading, true));
            for (const QString& line : lines) {
                QString cut = line;
                const QStringList parts = line.split(u'\n');
                // Cuts by line breaks in the text, not by lines as wrapped on screen: a text of 8
                // lines shows its first 6 and an ellipsis, while one long paragraph is left whole.
                if (parts.size() > 6)
                    cut = parts.mid(0, 6).join(u'\n') + QStringLiteral("…");
                inner->addWidget(new TextLine(cut, 13, TextLine::Tone::secondary));
            }
            auto* row = new QHBoxLayout;
            row->addStretch(1);
            for (const auto& [action, label] : actions) {
                auto* button = new AdminButton(label, AdminButton::Style::text, &KestuSkin::accent);
                button->setObjectName(action);
                // While an action runs the buttons are still drawn but have no handler. The
                // handler copies the action's name, because `actions` belongs to the caller and is
                // gone by the time of the tap.
                if (!_busy)
                    button->setOnTap([this, action = action, id] {
                        runLogged(act(action, id), QStringLiteral("admin: work action"));
                    });
                row->addWidget(button);
            }
            inner->addLayout(row);
            column->addWidget(card);
            column->addSpacing(8);
        };

        column->addWidget(new SectionLabel(s.adminCases()));
        if (_data->cases().empty())
            nothing();
        for (const AdminCase& c : _data->cases()) {
            // A case with 3 reports and 2 restricted posts reads as time, dot, label, ": 3", dot,
            // "⛔ 2"; the last part is left out when no post is restricted.
            QString line = adminWhen(c.opened_at()) + QStringLiteral(" · ") + s.adminReportsOpen() +
                           QStringLiteral(": %1").arg(c.reports());
            if (c.restricted_posts() > 0)
                line += QStringLiteral(" · ⛔ %1").arg(c.restricted_posts());
            workCard(QStringLiteral("case %1").arg(c.subject_id()),
                     QStringLiteral("@") + QString::fromStdString(c.subject()) + QStringLiteral(" · ") +
                         QString::fromStdString(c.reason()),
                     {line},
                     {{QStringLiteral("close_clear"), s.adminClear()}, {QStringLiteral("close_upheld"), s.adminUphold()}},
                     c.subject_id());
        }
        column->addWidget(new SectionLabel(s.adminAppeals()));
        if (_data->appeals().empty())
            nothing();
        for (const AdminAppeal& a : _data->appeals())
            workCard(QStringLiteral("appeal %1").arg(a.post_id()),
                     QStringLiteral("@") + QString::fromStdString(a.author()) + QStringLiteral(" · ") +
                         QString::fromStdString(a.reason()),
                     {QStringLiteral("«") + QString::fromStdString(a.text()) + QStringLiteral("»"),
                      adminWhen(a.appealed_at())},
                     {{QStringLiteral("restore_post"), s.adminRestore()}, {QStringLiteral("remove_post"), s.adminRemove()}},
                     a.post_id());
        column->addWidget(new SectionLabel(s.adminReports()));
        if (_data->reports().empty())
            nothing();
        // Made even when there are no reports, so the next rebuild() finds a list to take cards
        // from in either case.
        _reportList = new AdminReportList([this] { load(); }, content);
        // The list keeps a pointer into _data, which therefore must not change without a
        // rebuild(). The smaller number is taken since the wanted count may be left over from a
        // longer list: 40 wanted of 25 reports lists 25.
        _reportList->setReports(&_data->reports(), std::min(_cardsWanted, _data->reports_size()), std::move(kept));
        // The cards now belong to the new list, which also disposes of those no longer listed.
        // Clearing the moved-from hash makes sure that the loop at the end cannot delete a card
        // still in use.
        kept.clear();
        _cardsMade = _reportList->count();
        column->addWidget(_reportList);
        column->addStretch(1);
        // A short list fills the view once it is laid out.
        QTimer::singleShot(0, this, [this] { growCards(); });
    }
    // Finds cards only when no new list took them over, that is when the work list is now refused;
    // without this they would be left with no owner to delete them.
    for (AdminReportCard* gone : std::as_const(kept))
        gone->deleteLater();
    replaceScrollContent(_scroll, content);
}

// Asking is not free of effects: a listed report whose row is only painted gets its card widget
// made by this call.
AdminReportCard* AdminModerationTab::cardOf(std::uint64_t reportId) const
{
    return _reportList ? _reportList->cardOf(reportId) : nullptr;
}

// Searches in two steps because the action names repeat from card to card: first the card of this
// subject, then the button within it. Null when the content, the case or the action is not there.
Pressable* AdminModerationTab::caseButton(std::uint64_t subjectId, const QString& action) const
{
    QWidget* card = _scroll->widget() ? _scroll->widget()->findChild<QWidget*>(QStringLiteral("case %1").arg(subjectId))
                                      : nullptr;
    return card ? card->findChild<Pressable*>(action) : nullptr;
}

// The same two steps as for a case, with the card named after the post.
Pressable* AdminModerationTab::appealButton(std::uint64_t postId, const QString& action) const
{
    QWidget* card = _scroll->widget() ? _scroll->widget()->findChild<QWidget*>(QStringLiteral("appeal %1").arg(postId))
                                      : nullptr;
    return card ? card->findChild<Pressable*>(action) : nullptr;
}

namespace {

// One picker shared by all check tabs, returned by reference so that setPicker() can replace it
// and pickNow() can call it. While it is empty, pickNow() opens the file dialog.
std::function<std::optional<QString>()>& adminCheckPicker()
{
    static std::function<std::optional<QString>()> picker;
    return picker;
}

// The query a typed username asks for: trimmed, without its first "@".
QString adminTeamQuery(const QString& text)
{
    QString query = text.trimmed();
    // The first "@" goes wherever it stands, and later ones stay: " @ann" gives "ann", and "a@b"
    // gives "ab".
    const int at = query.indexOf(u'@');
    if (at >= 0)
        query.remove(at, 1);
    return query;
}

}  // namespace

QString adminRoleLabel(const QString& role)
{
    const AppLocalizations& s = appStrings();
    if (role == QLatin1String("tester"))
        return s.staffTester();
    if (role == QLatin1String("admin"))
        return s.staffAdmin();
    if (role == QLatin1String("head_admin"))
        return s.staffHeadAdmin();
    // A role this client doesn't know is shown by its raw name, so the member's row still says
    // something.
    return role;
}

// The choices for a member: the known roles except the one held, then an empty string, which
// stands for removal from the staff. For "admin" that is "tester", "head_admin" and "". A role not
// known here gets all three and the removal.
QStringList adminRoleMenu(const QString& current)
{
    QStringList roles;
    for (const char* role : {"tester", "admin", "head_admin"})
        if (current != QLatin1String(role))
            roles.append(QLatin1String(role));
    roles.append(QString());
    return roles;
}

// Takes the word after the first "verdict " in the answer: "verdict Clean 0.02" gives "Clean". The
// match is case-sensitive, and an answer without it gives an empty string. The pattern is static
// so that it is compiled once, as each redraw asks several times.
QString adminCheckVerdict(const QString& answer)
{
    static const QRegularExpression verdict(QStringLiteral("verdict (\\w+)"));
    const QRegularExpressionMatch match = verdict.match(answer);
    return match.hasMatch() ? match.captured(1) : QString();
}

AdminTeamTab::AdminTeamTab(QWidget* parent)
    : QWidget(parent)
    , _scroll(settingsScrollArea(this))
{
    setObjectName(QStringLiteral("adminTeam"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    new AdminPull(_scroll, this, [this] { load(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &AdminTeamTab::rebuild);
    rebuild();
    load();
}

void AdminTeamTab::load() { runLogged(loadNow(), QStringLiteral("admin: staff")); }

// A failed load keeps the team already shown, or the spinner if there was none; F5 or a pull asks
// again.
QCoro::Task<void> AdminTeamTab::loadNow()
{
    const QPointer<AdminTeamTab> alive(this);
    try {
        auto asking = api::adminStaff(session().api());
        AdminStaffResponse reply = co_await asking;
        if (!alive)
            co_return;
        _staff = std::move(reply);
        rebuild();
    } catch (...) {
    }
}

QString AdminTeamTab::centredText() const
{
    if (!_staff)
        return {};
    return _staff->admin() ? QString() : appStrings().adminNotAdmin();
}

// Only chooses the role for the next assignment; nothing is sent. The redraw moves the outline to
// the chosen button, and the typed name survives it because rebuild() fills the new field from
// _typed.
void AdminTeamTab::setRole(const QString& role)
{
    _role = role;
    rebuild();
}

// The one way into setNow(), used by the member menu, the field's submit and the button. An empty
// role removes the person from the staff. The busy test is repeated here because a member menu
// opened earlier keeps its working entries even after the buttons have lost theirs.
void AdminTeamTab::assign(const QString& username, const QString& role)
{
    if (_busy || username.trimmed().isEmpty())
        return;
    runLogged(setNow(username, role), QStringLiteral("admin: set staff"));
}

// Ends in one of three ways: an exception gives a friendly text, a reply with an error gives a
// text chosen by that error, and a plain reply becomes the new team. `username` is kept untrimmed
// for the comparison below: "ann " is sent as "ann", yet still equals what stands in the field.
QCoro::Task<void> AdminTeamTab::setNow(QString username, QString role)
{
    const QPointer<AdminTeamTab> alive(this);
    _busy = true;
    rebuild();
    std::optional<AdminStaffResponse> reply;
    std::optional<QString> failure;
    try {
        auto asking = api::adminSetStaff(session().api(), username.trimmed(), role);
        reply = co_await asking;
    } catch (...) {
        failure = friendlyError(std::current_exception());
    }
    if (!alive)
        co_return;
    _busy = false;
    const AppLocalizations& s = appStrings();
    if (reply && !reply->error().empty()) {
        // A refusal keeps the team on screen: its reply need not list it.
        const std::string& error = reply->error();
        // The server's two known refusals are matched by their exact wording; anything else gets
        // the general text.
        failure = error == "no such user" ? s.adminTeamNoUser()
                  : error == "own role"   ? s.adminTeamOwnRole()
                                          : s.adminTeamFailed();
    } else if (reply) {
        _staff = std::move(reply);
        // The field is cleared only while it still holds what was sent.
        if (_field && _field->text() == username) {
            _field->setText(QString());
            // _typed has to be emptied along with the field, as the rebuild() below would
            // otherwise put the old name into the new one.
            _typed.clear();
        }
    }
    rebuild();
    if (failure)
        showAppToast(*failure);
}

// Waits for a pause in typing: each change stops the timer, so a search starts only after
// kSearchDelayMs without another. Queries of one character or none are not sent and clear the
// suggestions; "@a" counts as one character, "@an" searches for "an".
void AdminTeamTab::typed(const QString& text)
{
    _typed = text;
    _timer.stop();
    const QString query = adminTeamQuery(text);
    if (query.size() <= 1) {
        if (!_suggestions.empty()) {
            _suggestions.clear();
            rebuildSuggestions();
        }
        return;
    }
    _timer.start(kSearchDelayMs, [this, query] { runLogged(searchNow(query), QStringLiteral("admin: people")); });
}

// A failed search leaves the suggestions as they are. The check against _typed also covers an
// emptied field and a chosen suggestion, since both change the query.
QCoro::Task<void> AdminTeamTab::searchNow(QString query)
{
    const QPointer<AdminTeamTab> alive(this);
    try {
        // Results come in several kinds and only users are kept, so more are asked for than may be
        // shown; the loop below stops at kSuggestions.
        auto asking = api::search(session().api(), query, 12);
        const std::vector<SearchResult> found = co_await asking;
        // A reply to a query the user has typed past is dropped.
        if (!alive || adminTeamQuery(_typed) != query)
            co_return;
        _suggestions.clear();
        for (const SearchResult& result : found) {
            if (result.kind() != "user")
                continue;
            _suggestions.push_back(result);
            if (int(_suggestions.size()) == kSuggestions)
                break;
        }
        rebuildSuggestions();
    } catch (...) {
    }
}

// Replaces only the rows under the field. A full rebuild() would make a new field and take the
// cursor away from someone typing. Without edit rights there is no box and nothing happens.
void AdminTeamTab::rebuildSuggestions()
{
    if (!_suggestionBox)
        return;
    auto* column = static_cast<QVBoxLayout*>(_suggestionBox->layout());
    // takeAt() hands the layout item over, so it is deleted here. The widget is hidden at once but
    // deleted later, because this may be running inside the tap handler of one of these very rows.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    int index = 0;
    for (const SearchResult& result : _suggestions) {
        auto* row = new Pressable;
        row->setObjectName(QStringLiteral("suggestion %1").arg(index++));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 4, 12, 4);
        line->setSpacing(10);
        const QString title = QString::fromStdString(result.title());
        const QString handle = QString::fromStdString(result.handle());
        auto* avatar = new GlossyAvatar(title, 28, result.avatar_id());
        // The avatar and the texts let mouse events through, so a click on them lands on the row
        // and counts as its tap.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(avatar);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* name = new TextLine(title, 13);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(name);
        if (!handle.isEmpty()) {
            auto* at = new TextLine(QStringLiteral("@") + handle, 11, TextLine::Tone::secondary);
            at->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(at);
        }
        line->addLayout(texts, 1);
        const QString chosen = handle.isEmpty() ? title : handle;
        row->setOnTap([this, chosen] {
            if (_field)
                _field->setText(chosen);
            // These steps come after setText() on purpose: a change of the field may have reported
            // itself to typed() and started the timer, and stopping it now drops that search, so
            // the list just closed doesn't open again.
            _typed = chosen;
            _timer.stop();
            _suggestions.clear();
            rebuildSuggestions();
        });
        column->addWidget(row);
    }
}

// Draws one of three states: spinner or refusal, the team with a form to add to it, or the team
// with a note for those who may not edit. The typed name, the chosen role and the suggestions live
// in members and are put back into the new widgets.
void AdminTeamTab::rebuild()
{
    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);
    // The old field and box go with the old content. Null marks them as absent, which assign
    // handlers and rebuildSuggestions() test for, and in the branches without a form they stay
    // null.
    _field = nullptr;
    _suggestionBox = nullptr;
    if (!_staff || !_staff->admin()) {
        adminCentred(column, centredText());
        replaceScrollContent(_scroll, content);
        return;
    }
    const AppLocalizations& s = appStrings();
    const User* me = session().user();
    const QString myName = me ? QString::fromStdString(me->username()) : QString();
    column->addWidget(new SectionLabel(s.adminTeam()));
    QList<QWidget*> rows;
    for (const AdminStaffMember& member : _staff->members()) {
        const QString username = QString::fromStdString(member.username());
        const QString role = QString::fromStdString(member.role());
        QWidget* trailing = nullptr;
        // One's own row has no menu, in line with the server's "own role" refusal.
        if (_staff->can_edit() && username != myName) {
            auto* more = new IconButton(adminTeamMoreIcon, 22, nullptr);
            more->setObjectName(QStringLiteral("menu ") + username);
            if (!_busy) {
                QPointer<IconButton> anchor(more);
                more->setOnTap([this, anchor, username, role] {
                    if (!anchor)
                        return;
                    // The menu opens at the button's centre, given in the coordinates of its
                    // window.
                    const QPointF at = anchor->mapTo(anchor->window(), anchor->rect().center());
                    openPointerMenu(this, at, [this, username, role](PointerMenu& menu) {
                        std::vector<QWidget*> entries;
                        for (const QString& choice : adminRoleMenu(role)) {
                            const QString title = choice.isEmpty() ? appStrings().staffRemove() : adminRoleLabel(choice);
                            entries.push_back(new PointerMenuEntry(menu, {Icons::shield, title, {}, {}},
                                                                   [this, username, choice] { assign(username, choice); }));
                        }
                        return entries;
                    });
                });
            }
            trailing = more;
        }
        auto* row = new InfoRow(Icons::shield, QColor(), QStringLiteral("@") + username, {adminRoleLabel(role)}, trailing);
        row->setObjectName(QStringLiteral("member ") + username);
        rows.append(row);
    }
    auto* panel = new SettingsPanel(rows);
    panel->setObjectName(QStringLiteral("members"));
    column->addWidget(panel);
    column->addSpacing(16);
    if (_staff->can_edit()) {
        auto* add = new QWidget;
        auto* addColumn = new QVBoxLayout(add);
        addColumn->setContentsMargins(0, 0, 0, 0);
        auto* line = new QHBoxLayout;
        InsetField::Options options;
        options.hint = s.adminTeamAddHint();
        options.autocorrect = false;
        options.onChanged = [this](const QString& text) { typed(text); };
        options.onSubmitted = [this](const QString& text) { assign(text, _role); };
        _field = new InsetField(std::move(options));
        _field->setObjectName(QStringLiteral("username"));
        _field->setText(_typed);
        line->addWidget(_field, 1);
        auto* assignButton = new AdminButton(s.adminTeamAdd(), AdminButton::Style::text, &KestuSkin::accent);
        assignButton->setObjectName(QStringLiteral("assign"));
        if (!_busy)
            assignButton->setOnTap([this] {
                if (_field)
                    assign(_field->text(), _role);
            });
        line->addWidget(assignButton);
        addColumn->addLayout(line);
        // The role to give, under the name.
        auto* roles = new QHBoxLayout;
        roles->setContentsMargins(8, 0, 8, 6);
        // The role buttons work even during a request, as they change only the local choice; the
        // chosen one is outlined in the accent colour.
        for (const char* role : {"tester", "admin", "head_admin"}) {
            const QString value = QLatin1String(role);
            auto* choice = new AdminButton(adminRoleLabel(value),
                                           value == _role ? AdminButton::Style::outlined : AdminButton::Style::text,
                                           value == _role ? &KestuSkin::accent : &KestuSkin::subtext);
            choice->setObjectName(QStringLiteral("role ") + value);
            choice->setOnTap([this, value] { setRole(value); });
            roles->addWidget(choice);
        }
        roles->addStretch(1);
        addColumn->addLayout(roles);
        _suggestionBox = new QWidget;
        auto* suggestions = new QVBoxLayout(_suggestionBox);
        suggestions->setContentsMargins(0, 0, 0, 0);
        suggestions->setSpacing(0);
        addColumn->addWidget(_suggestionBox);
        column->addWidget(new SettingsPanel({add}));
        // Has to follow the creation of the box and its layout, which it fills with the
        // suggestions kept from before.
        rebuildSuggestions();
    } else {
        auto* only = new TextLine(s.adminTeamOnlyHead(), 13, TextLine::Tone::secondary);
        only->setObjectName(QStringLiteral("onlyHead"));
        only->setContentsMargins(16, 0, 16, 0);
        column->addWidget(only);
    }
    column->addStretch(1);
    replaceScrollContent(_scroll, content);
}

QStringList AdminTeamTab::memberNames() const
{
    QStringList names;
    if (!_staff)
        return names;
    for (const AdminStaffMember& member : _staff->members())
        names.append(QString::fromStdString(member.username()));
    return names;
}

// Null for one's own row, for an unknown name, and for everyone when the team may not be edited,
// since those rows have no button.
Pressable* AdminTeamTab::menuButtonOf(const QString& username) const
{
    return _scroll->widget() ? _scroll->widget()->findChild<Pressable*>(QStringLiteral("menu ") + username) : nullptr;
}

Pressable* AdminTeamTab::assignButton() const
{
    return _scroll->widget() ? _scroll->widget()->findChild<Pressable*>(QStringLiteral("assign")) : nullptr;
}

Pressable* AdminTeamTab::suggestionButton(int index) const
{
    return _suggestionBox ? _suggestionBox->findChild<Pressable*>(QStringLiteral("suggestion %1").arg(index)) : nullptr;
}

void AdminCheckTab::setPicker(std::function<std::optional<QString>()> picker) { adminCheckPicker() = std::move(picker); }

AdminCheckTab::AdminCheckTab(QWidget* parent)
    : QWidget(parent)
    , _scroll(settingsScrollArea(this))
{
    setObjectName(QStringLiteral("adminCheck"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &AdminCheckTab::rebuild);
    rebuild();
}

// Empty when nothing has been checked, when the answer holds no verdict, and for a verdict not
// listed here; rebuild() then shows the raw answer alone.
QString AdminCheckTab::verdictText() const
{
    const QString verdict = adminCheckVerdict(_result.value_or(QString()));
    const AppLocalizations& s = appStrings();
    if (verdict == QLatin1String("Clean"))
        return s.adminCheckClean();
    if (verdict == QLatin1String("Uncertain"))
        return s.adminCheckUncertain();
    if (verdict == QLatin1String("Adult"))
        return s.adminCheckAdult();
    return {};
}

// Fixed colours for the first two words and the skin's danger colour for the third. Without a
// known verdict the colour is invalid, so ask only when verdictText() is not empty.
QColor AdminCheckTab::verdictColor() const
{
    const QString verdict = adminCheckVerdict(_result.value_or(QString()));
    if (verdict == QLatin1String("Clean"))
        return QColor::fromRgba(0xFF4CAF50);
    if (verdict == QLatin1String("Uncertain"))
        return QColor::fromRgba(0xFFFF9800);
    if (verdict == QLatin1String("Adult"))
        return skinOf(this).danger;
    return {};
}

void AdminCheckTab::pick()
{
    if (_busy)
        return;
    runLogged(pickNow(), QStringLiteral("admin: check"));
}

// Picks a file, sends it, and shows either the answer or an error. No path or an empty one means
// the user cancelled, and the previous result then stays on screen.
QCoro::Task<void> AdminCheckTab::pickNow()
{
    const QPointer<AdminCheckTab> alive(this);
    std::optional<QString> path;
    if (adminCheckPicker()) {
        path = adminCheckPicker()();
    } else {
        const QString chosen = QFileDialog::getOpenFileName(
            QApplication::activeWindow(), QString(), QString(),
            QStringLiteral("Media (*.jpg *.jpeg *.png *.webp *.gif *.avif *.heic *.mp4 *.mov *.webm *.mkv)"));
        if (!chosen.isEmpty())
            path = chosen;
    }
    // The tab is tested even before the first co_await: the file dialog runs its own event loop,
    // during which the tab may have been closed.
    if (!path || path->isEmpty() || !alive)
        co_return;
    _busy = true;
    // Keeps the part after the last slash: "/tmp/a.png" gives "a.png".
    _fileName = path->section(u'/', -1);
    // Both are cleared before the request, so an old answer is never shown beside the new file's
    // name, and an answer and an error never appear together.
    _result.reset();
    _error.reset();
    rebuild();
    // A refusal with a body shows that body, trimmed and cut to 300 characters; with a blank body,
    // or for any other exception, the friendly text is used. Members are written only while the
    // tab exists, in the handlers too.
    try {
        auto checking = media().adminCheck(*path);
        const QString answer = co_await checking;
        if (alive)
            _result = answer.trimmed();
    } catch (const UploadFailed& refused) {
        // A refusal of the media server says why in its body.
        if (alive)
            _error = refused.body().trimmed().isEmpty() ? friendlyError(std::current_exception())
                                                        : refused.body().trimmed().left(300);
    } catch (...) {
        if (alive)
            _error = friendlyError(std::current_exception());
    }
    if (!alive)
        co_return;
    _busy = false;
    rebuild();
}

Pressable* AdminCheckTab::pickButton() const
{
    return _scroll->widget() ? _scroll->widget()->findChild<Pressable*>(QStringLiteral("pick")) : nullptr;
}

void AdminCheckTab::rebuild()
{
    const AppLocalizations& s = appStrings();
    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(new TextLine(s.adminCheckNote(), 13, TextLine::Tone::secondary));
    column->addSpacing(16);
    auto* row = new QHBoxLayout;
    if (_busy)
        row->addWidget(new Spinner(16, nullptr));
    auto* pickButton = new AdminButton(s.adminCheckPick(), AdminButton::Style::filled, &KestuSkin::accent);
    pickButton->setObjectName(QStringLiteral("pick"));
    if (!_busy)
        pickButton->setOnTap([this] { pick(); });
    row->addWidget(pickButton);
    row->addStretch(1);
    column->addLayout(row);
    if (_fileName)
        column->addWidget(new TextLine(*_fileName, 13));
    const QString verdict = verdictText();
    // A verdict that is not empty also proves that _result is set, which the `*_result` below
    // relies on.
    if (!verdict.isEmpty()) {
        auto* line = new QLabel(verdict);
        line->setObjectName(QStringLiteral("verdict"));
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        QFont f = line->font();
        f.setPixelSize(textPx(22));
        f.setBold(true);
        line->setFont(f);
        // Green and orange are fixed; the danger colour follows the skin.
        const QString word = adminCheckVerdict(*_result);
        if (word == QLatin1String("Adult")) {
            followSkinText(line, &KestuSkin::danger);
        } else {
            QPalette palette = line->palette();
            palette.setColor(QPalette::WindowText, verdictColor());
            line->setPalette(palette);
        }
        column->addWidget(line);
    }
    if (_result) {
        auto* answer = new QLabel(*_result);
        answer->setObjectName(QStringLiteral("answer"));
        // Plain text is forced because a label otherwise guesses the format, and an answer
        // containing something like a tag would be drawn as rich text instead of as received.
        answer->setTextFormat(Qt::PlainText);
        answer->setWordWrap(true);
        answer->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QFont f = answer->font();
        f.setPixelSize(textPx(12));
        answer->setFont(f);
        followSkinText(answer, &KestuSkin::subtext);
        column->addWidget(answer);
    }
    if (_error) {
        auto* error = new TextLine(*_error, 13, TextLine::Tone::danger);
        error->setObjectName(QStringLiteral("error"));
        column->addWidget(error);
    }
    column->addStretch(1);
    replaceScrollContent(_scroll, content);
}

AdminScreen::AdminScreen(QWidget* parent)
    : QWidget(parent)
{
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(6);
    const AppLocalizations& s = appStrings();
    _tabs = new SegmentedTabs({s.adminOverview(), s.adminModeration(), s.adminTeam(), s.adminCheck()}, 0, [this](int index) { showTab(index); });
    _tabs->setObjectName(QStringLiteral("adminTabs"));
    _layout->addWidget(_tabs);
    // The labels are fixed when the tab bar is made, so a change of language needs a new bar in
    // the same place with the same tab selected. The open page is not touched: it listens for the
    // change itself.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        const AppLocalizations& now = appStrings();
        const int selected = _tabs->selected();
        auto* tabs = new SegmentedTabs({now.adminOverview(), now.adminModeration(), now.adminTeam(), now.adminCheck()}, selected,
                                       [this](int index) { showTab(index); });
        tabs->setObjectName(QStringLiteral("adminTabs"));
        _layout->replaceWidget(_tabs, tabs);
        _tabs->deleteLater();
        _tabs = tabs;
    });
    // Comes last because showTab() uses both the layout and the tab bar.
    showTab(0);
}

// Choosing the tab already open does nothing and so doesn't reload it. The old page is hidden at
// once, as deleteLater() leaves it alive until control is back in the event loop. Requests it
// still has out then find their QPointer null and end without touching it.
void AdminScreen::showTab(int index)
{
    if (index == _tab)
        return;
    _tab = index;
    _tabs->setSelected(index);
    // The tab left goes with its state and timer; the new one loads afresh.
    if (_page) {
        _page->hide();
        _page->deleteLater();
    }
    switch (index) {
    case 0: _page = new AdminOverview; break;
    case 1: _page = new AdminModerationTab; break;
    case 2: _page = new AdminTeamTab; break;
    default: _page = new AdminCheckTab; break;
    }
    _layout->addWidget(_page, 1);
}

}  // namespace kestu
