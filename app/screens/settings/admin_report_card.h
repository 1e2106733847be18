// One user report on the staff's moderation list: collapsed it names the
// report, expanded it loads the report in full and offers the actions on the
// reported account and, while it is open, the two verdicts. Actions against
// the account ask first in AdminReportActionDialog.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/widgets/pressable.h"
#include "app/widgets/window_modal.h"
#include "kestu_moderation.pb.h"

class QPainter;
class QVBoxLayout;

namespace kestu {

class InsetField;

// The label of a staff action; any unknown action reads as the uphold label.
QString adminActionLabel(const QString& action);
// Actions that take a length in hours: restricting posts, blocking the
// account and every "restrict_" action.
bool adminActionTakesHours(const QString& action);
// The hours field read as a whole number; 0 when it does not read as one.
int adminHoursOf(const QString& text);
// Whether the dialog may confirm: a reason that is not blank; hours in
// 1..2160 where the action takes them; for blocking, the account name typed
// exactly (case counts).
bool adminActionReady(const QString& action, const QString& reason, const QString& hours, const QString& typedName,
                      const QString& account);

// A report's head, painted alike by its card and by the list's rows that
// have no card: "#id · @account", then the reason and status, one line each.
QString adminReportTitle(const AdminReport& report);
QString adminReportLine(const AdminReport& report);
// The card's margins around the head and the body; the bottom one holds
// the 8 pixel gap to the next card.
inline constexpr int kAdminCardSide = 14;
inline constexpr int kAdminCardTop = 10;
inline constexpr int kAdminCardBottom = 18;
inline constexpr int kAdminCardGap = 8;
// The height of the head's two lines in `font` at the current text scale,
// and of a collapsed card.
int adminReportHeadHeight(const QFont& font);
int adminCollapsedCardHeight(const QFont& font);
// The card's panel in `rect` (a card's whole rectangle, gap included).
void paintAdminCardPanel(QPainter& p, const QRect& rect, const KestuSkin& skin);
// The head's two lines in `box`, elided to its width, at the leading edge.
void paintAdminReportHead(QPainter& p, const QRect& box, const QFont& font, const KestuSkin& skin,
                          Qt::LayoutDirection direction, const QString& title, const QString& line);

// The actions of the card's action row, in order.
inline constexpr const char* kAdminAccountActions[] = {"inform_user",        "warn_user",         "ban_user",
                                                       "restrict_strangers", "restrict_messages", "block_account"};

// A small text button in one of the skin's colours, outlined or filled;
// without an action it is disabled.
class AdminButton : public Pressable {
    Q_OBJECT
public:
    enum class Style { text, outlined, filled };
    AdminButton(QString label, Style style, QColor KestuSkin::*colour, QWidget* parent = nullptr);
    QString label() const { return _label; }
    void setLabel(const QString& label);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    Style _style;
    QColor KestuSkin::*_colour;
};

struct AdminActionChoice {
    int hours = 0;
    QString reason;
};

class AdminReportActionDialog : public WindowModal {
    Q_OBJECT
public:
    AdminReportActionDialog(QWidget* window, QString action, QString title, QString account, QString initialReason);

    InsetField* reasonField() const { return _reason; }
    InsetField* hoursField() const { return _hours; }
    InsetField* confirmNameField() const { return _confirmName; }
    Pressable* confirmButton() const { return _confirm; }
    std::optional<AdminActionChoice> choice() const { return _choice; }

private:
    void refresh();

    QString _action;
    QString _account;
    InsetField* _reason = nullptr;
    InsetField* _hours = nullptr;
    InsetField* _confirmName = nullptr;
    AdminButton* _confirm = nullptr;
    std::optional<AdminActionChoice> _choice;
};

// Shows the dialog over `context`'s window: the chosen hours and trimmed
// reason, or none when cancelled.
QCoro::Task<std::optional<AdminActionChoice>> askAdminReportAction(QWidget* context, QString action, QString account,
                                                                   QString initialReason);
AdminReportActionDialog* openAdminActionDialogOf(QWidget* window);

class AdminReportCard : public QWidget {
    Q_OBJECT
public:
    AdminReportCard(const AdminReport& report, std::function<void()> reload, QWidget* parent = nullptr);

    std::uint64_t reportId() const { return _listed.id(); }
    // The list's newer copy of the report; the loaded one stays.
    void setListed(const AdminReport& report);
    // The report shown: the full one once loaded, else the list's.
    const AdminReport& shown() const { return _full ? *_full : _listed; }
    const std::optional<AdminReport>& fullReport() const { return _full; }
    bool expanded() const { return _expanded; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    QString errorText() const { return _error.value_or(QString()); }
    QString headerText() const;
    QString lineText() const;

    // Expanding loads the report in full; collapsing keeps what was loaded.
    void setExpanded(bool expanded);
    // The button of an action (or verdict) when shown, else null.
    AdminButton* actionButton(const QString& action) const;
    Pressable* retryButton() const;
    // The head that opens and closes the card.
    Pressable* header() const { return _head; }
    // The plain texts of the expanded part, in order.
    QStringList bodyTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load();
    QCoro::Task<void> loadNow();
    QCoro::Task<void> act(QString action, bool verdict);
    void rebuild();
    void fillBody();

    AdminReport _listed;
    std::function<void()> _reload;
    std::optional<AdminReport> _full;
    std::optional<QString> _error;
    bool _expanded = false;
    bool _loading = false;
    bool _busy = false;
    QVBoxLayout* _body = nullptr;
    Pressable* _head = nullptr;
};

}  // namespace kestu
