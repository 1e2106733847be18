#include "app/screens/settings/admin_screen.h"

#include <cmath>

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/media/media.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/screens/settings/admin_report_card.h"
#include "app/screens/settings/settings_rows.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

// Wheel travel past the top that counts as a pull.
constexpr double kAdminPullDistance = 240;

// Reloads a tab on F5 and on a wheel pull past the top of its list.
class AdminPull : public QObject {
public:
    AdminPull(QScrollArea* scroll, QWidget* tab, std::function<void()> reload)
        : QObject(tab)
        , _scroll(scroll)
        , _reload(std::move(reload))
    {
        scroll->viewport()->installEventFilter(this);
        tab->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5) {
            _reload();
            return true;
        }
        if (watched == _scroll->viewport() && event->type() == QEvent::Wheel) {
            const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
            const QScrollBar* bar = _scroll->verticalScrollBar();
            if (dy > 0 && bar->value() == bar->minimum()) {
                _overscroll += dy;
                if (_overscroll >= kAdminPullDistance) {
                    _overscroll = 0;
                    _reload();
                }
            } else {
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
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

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

QString adminDuration(std::uint64_t seconds)
{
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

QString adminWhen(std::int64_t secondsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toLocalTime().toString(QStringLiteral("dd.MM HH:mm"));
}

QString adminUsedOfTotal(std::uint64_t used, std::uint64_t total)
{
    if (total == 0)
        return QStringLiteral("—");
    return humanSize(std::int64_t(used)) + QStringLiteral(" / ") + humanSize(std::int64_t(total));
}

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

QString AdminOverview::centredText() const
{
    if (!_stats)
        return {};
    return _stats->admin() ? QString() : appStrings().adminNotAdmin();
}

QList<QPair<QString, QString>> AdminOverview::rows() const
{
    QList<QPair<QString, QString>> shown;
    if (!_scroll->widget())
        return shown;
    for (QWidget* widget : _scroll->widget()->findChildren<QWidget*>(QStringLiteral("figure")))
        if (auto* row = dynamic_cast<AdminFigureRow*>(widget))
            shown.append({row->label(), row->value()});
    return shown;
}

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
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &AdminModerationTab::rebuild);
    rebuild();
    load();
}

void AdminModerationTab::load() { runLogged(loadNow(++_generation), QStringLiteral("admin: moderation")); }

QCoro::Task<void> AdminModerationTab::loadNow(std::uint64_t generation)
{
    const QPointer<AdminModerationTab> alive(this);
    try {
        auto asking = api::adminModeration(session().api());
        AdminModerationResponse reply = co_await asking;
        if (!alive || generation < _shownGeneration)
            co_return;
        _shownGeneration = generation;
        _data = std::move(reply);
        rebuild();
    } catch (...) {
    }
}

QCoro::Task<void> AdminModerationTab::act(QString action, std::uint64_t id)
{
    if (_busy)
        co_return;
    const QPointer<AdminModerationTab> alive(this);
    _busy = true;
    rebuild();
    std::optional<AdminModerationResponse> reply;
    std::optional<QString> failure;
    try {
        auto acting = api::adminAct(session().api(), action, id);
        reply = co_await acting;
    } catch (...) {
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

void AdminModerationTab::rebuild()
{
    // Report cards keep their state across reloads: take them out first.
    QHash<std::uint64_t, AdminReportCard*> kept;
    if (QWidget* old = _scroll->widget())
        for (AdminReportCard* card : old->findChildren<AdminReportCard*>())
            kept.insert(card->reportId(), card);

    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);
    if (!_data || !_data->admin()) {
        adminCentred(column, centredText());
    } else {
        const AppLocalizations& s = appStrings();
        auto nothing = [&] {
            auto* none = new TextLine(s.adminNothing(), 13, TextLine::Tone::secondary);
            none->setContentsMargins(16, 4, 16, 8);
            column->addWidget(none);
        };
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
                if (parts.size() > 6)
                    cut = parts.mid(0, 6).join(u'\n') + QStringLiteral("…");
                inner->addWidget(new TextLine(cut, 13, TextLine::Tone::secondary));
            }
            auto* row = new QHBoxLayout;
            row->addStretch(1);
            for (const auto& [action, label] : actions) {
                auto* button = new AdminButton(label, AdminButton::Style::text, &KestuSkin::accent);
                button->setObjectName(action);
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
        for (const AdminReport& report : _data->reports()) {
            AdminReportCard* card = kept.take(report.id());
            if (card)
                card->setListed(report);
            else
                card = new AdminReportCard(report, [this] { load(); });
            card->setParent(content);
            column->addWidget(card);
        }
        column->addStretch(1);
    }
    for (AdminReportCard* gone : std::as_const(kept))
        gone->deleteLater();
    replaceScrollContent(_scroll, content);
}

AdminReportCard* AdminModerationTab::cardOf(std::uint64_t reportId) const
{
    if (!_scroll->widget())
        return nullptr;
    for (AdminReportCard* card : _scroll->widget()->findChildren<AdminReportCard*>())
        if (card->reportId() == reportId)
            return card;
    return nullptr;
}

Pressable* AdminModerationTab::caseButton(std::uint64_t subjectId, const QString& action) const
{
    QWidget* card = _scroll->widget() ? _scroll->widget()->findChild<QWidget*>(QStringLiteral("case %1").arg(subjectId))
                                      : nullptr;
    return card ? card->findChild<Pressable*>(action) : nullptr;
}

Pressable* AdminModerationTab::appealButton(std::uint64_t postId, const QString& action) const
{
    QWidget* card = _scroll->widget() ? _scroll->widget()->findChild<QWidget*>(QStringLiteral("appeal %1").arg(postId))
                                      : nullptr;
    return card ? card->findChild<Pressable*>(action) : nullptr;
}

AdminScreen::AdminScreen(QWidget* parent)
    : QWidget(parent)
{
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(6);
    const AppLocalizations& s = appStrings();
    _tabs = new SegmentedTabs({s.adminOverview(), s.adminModeration()}, 0, [this](int index) { showTab(index); });
    _tabs->setObjectName(QStringLiteral("adminTabs"));
    _layout->addWidget(_tabs);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        const AppLocalizations& now = appStrings();
        const int selected = _tabs->selected();
        auto* tabs = new SegmentedTabs({now.adminOverview(), now.adminModeration()}, selected,
                                       [this](int index) { showTab(index); });
        tabs->setObjectName(QStringLiteral("adminTabs"));
        _layout->replaceWidget(_tabs, tabs);
        _tabs->deleteLater();
        _tabs = tabs;
    });
    showTab(0);
}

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
    _page = index == 0 ? static_cast<QWidget*>(new AdminOverview) : static_cast<QWidget*>(new AdminModerationTab);
    _layout->addWidget(_page, 1);
}

}  // namespace kestu
