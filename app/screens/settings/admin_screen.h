// The staff panel: the server's figures refreshed every ten seconds and the
// moderation work list (cases, appeals, reports). A tab's state lives only
// while it is shown: leaving it ends its loads and timer, coming back loads
// again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/clock.h"
#include "kestu_moderation.pb.h"
#include "kestu_profile.pb.h"

class QScrollArea;
class QVBoxLayout;

namespace kestu {

class AdminReportCard;
class AdminReportList;
class InsetField;
class Pressable;
class SegmentedTabs;

// "1d 1h", "1h 1m" or "59m" for a number of seconds.
QString adminDuration(std::uint64_t seconds);
// A byte rate: the size per second with "/s".
QString adminRate(std::uint64_t bytesPerSecond);
// "07.03 09:05": day, month, hour and minute in local time.
QString adminWhen(std::int64_t secondsSinceEpoch);
// "used / total", or "—" when the total is 0.
QString adminUsedOfTotal(std::uint64_t used, std::uint64_t total);

// The overview tab: loads at once and every 10 s; a newer load's reply is
// never replaced by an older one.
class AdminOverview : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kRefreshMs = 10'000;
    explicit AdminOverview(QWidget* parent = nullptr);

    const std::optional<AdminStatsResponse>& stats() const { return _stats; }
    // The rows shown: label and value, by section, in order.
    QList<QPair<QString, QString>> rows() const;
    QString centredText() const;
    void load();

private:
    QCoro::Task<void> loadNow(std::uint64_t generation);
    void rebuild();

    QScrollArea* _scroll;
    std::optional<AdminStatsResponse> _stats;
    Timer _timer;
    std::uint64_t _generation = 0;
    std::uint64_t _shownGeneration = 0;
};

// The moderation tab: cases, appeals and the reports, one action at a time.
class AdminModerationTab : public QWidget {
    Q_OBJECT
public:
    explicit AdminModerationTab(QWidget* parent = nullptr);

    // Reports are listed near view: a batch at first, more as the list
    // scrolls towards its end. Listed rows are painted; a row gets a card
    // widget only once opened or asked for.
    static constexpr int kCardBatch = 12;

    const std::optional<AdminModerationResponse>& data() const { return _data; }
    bool busy() const { return _busy; }
    int cardsMade() const { return _cardsMade; }
    AdminReportList* reportList() const { return _reportList; }
    // Shows a work list as a load's reply does.
    void show(AdminModerationResponse work);
    QString centredText() const;
    // The card of a listed report (made on asking), or null.
    AdminReportCard* cardOf(std::uint64_t reportId) const;
    // The buttons of a case (by subject id) or an appeal (by post id).
    Pressable* caseButton(std::uint64_t subjectId, const QString& action) const;
    Pressable* appealButton(std::uint64_t postId, const QString& action) const;
    void load();

private:
    QCoro::Task<void> loadNow(std::uint64_t generation);
    QCoro::Task<void> act(QString action, std::uint64_t id);
    void rebuild();
    // Makes the next batch of report cards when the list nears its end.
    void growCards();

    QScrollArea* _scroll;
    std::optional<AdminModerationResponse> _data;
    AdminReportList* _reportList = nullptr;
    int _cardsMade = 0;
    int _cardsWanted = kCardBatch;
    bool _busy = false;
    std::uint64_t _generation = 0;
    std::uint64_t _shownGeneration = 0;
};

// The staff role's label; a role outside the three as it comes.
QString adminRoleLabel(const QString& role);
// The roles a member's menu offers: the other staff roles in order, then
// the empty role (taking it away).
QStringList adminRoleMenu(const QString& current);
// The verdict word of a check answer ("verdict (\w+)", case counts), or empty.
QString adminCheckVerdict(const QString& answer);

// The team tab: the staff and, for a head administrator, assigning roles
// by username with people suggested while typing.
class AdminTeamTab : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kSearchDelayMs = 250;
    static constexpr int kSuggestions = 6;
    explicit AdminTeamTab(QWidget* parent = nullptr);

    const std::optional<AdminStaffResponse>& staff() const { return _staff; }
    bool busy() const { return _busy; }
    QString centredText() const;
    QStringList memberNames() const;
    // The menu button of a member's row, when it has one.
    Pressable* menuButtonOf(const QString& username) const;
    InsetField* usernameField() const { return _field; }
    Pressable* assignButton() const;
    const std::vector<SearchResult>& suggestions() const { return _suggestions; }
    Pressable* suggestionButton(int index) const;
    QString role() const { return _role; }
    void setRole(const QString& role);
    void load();
    // Gives `username` the role (the empty role takes it away).
    void assign(const QString& username, const QString& role);

private:
    QCoro::Task<void> loadNow();
    QCoro::Task<void> setNow(QString username, QString role);
    QCoro::Task<void> searchNow(QString query);
    void typed(const QString& text);
    void rebuild();
    void rebuildSuggestions();

    QScrollArea* _scroll;
    std::optional<AdminStaffResponse> _staff;
    bool _busy = false;
    QString _role = QStringLiteral("tester");
    QString _typed;
    std::vector<SearchResult> _suggestions;
    Timer _timer;
    InsetField* _field = nullptr;
    QWidget* _suggestionBox = nullptr;
};

// The check tab: a photo or video sent to the content check, and the verdict.
class AdminCheckTab : public QWidget {
    Q_OBJECT
public:
    explicit AdminCheckTab(QWidget* parent = nullptr);

    bool busy() const { return _busy; }
    const std::optional<QString>& result() const { return _result; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& fileName() const { return _fileName; }
    // The verdict line shown, or empty.
    QString verdictText() const;
    QColor verdictColor() const;
    Pressable* pickButton() const;
    void pick();

    // Where the file comes from: a path, or none when the user picked
    // nothing. Tests set their own; empty: the file dialog.
    static void setPicker(std::function<std::optional<QString>()> picker);

private:
    QCoro::Task<void> pickNow();
    void rebuild();

    QScrollArea* _scroll;
    bool _busy = false;
    std::optional<QString> _fileName;
    std::optional<QString> _result;
    std::optional<QString> _error;
};

class AdminScreen : public QWidget {
    Q_OBJECT
public:
    explicit AdminScreen(QWidget* parent = nullptr);

    int currentTab() const { return _tab; }
    void showTab(int index);
    QWidget* tabPage() const { return _page; }

private:
    SegmentedTabs* _tabs;
    QVBoxLayout* _layout;
    QWidget* _page = nullptr;
    int _tab = -1;
};

}  // namespace kestu
