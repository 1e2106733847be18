// The bans of a space for those who run it: who is banned, by whom and why,
// and the appeals of the banned, each answered from its row; and the prompt
// that asks for a ban's reason.
#pragma once

#include <cstdint>
#include <optional>

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"

#include "kestu_chat.pb.h"
#include "kestu_space.pb.h"

class QVBoxLayout;

namespace kestu {

class SegmentedTabs;

// Asks for the reason of banning `name`: the typed reason, possibly empty, or
// none when the prompt was cancelled (then nothing is to be sent).
QCoro::Task<std::optional<QString>> askBanReason(QWidget* context, QString name);

// The small line of a ban: its date, who banned, and the reason, those that
// are known joined by " · ".
QString banLine(const SpaceBan& ban);
// An appeal's date and text; rows of longer texts grow to three lines.
QString appealLine(const SpaceAppeal& appeal);
int appealLines(const SpaceAppeal& appeal);
// The appeals still waiting for an answer.
int openAppeals(const SpaceBansResponse& bans);

class SpaceBansScreen : public QWidget {
    Q_OBJECT
public:
    explicit SpaceBansScreen(const Chat& space, QWidget* parent = nullptr);
    ~SpaceBansScreen() override;

    // None until the first answer (a failed first load gives empty lists).
    const std::optional<SpaceBansResponse>& bans() const { return _bans; }
    int tab() const { return _tab; }
    void selectTab(int tab);
    // None until the first answer.
    SegmentedTabs* tabs() const { return _tabs; }

    // Each replaces the lists with the server's answer.
    QCoro::Task<void> unban(std::uint64_t userId);
    QCoro::Task<void> answerAppeal(std::uint64_t appealId, bool accept);

private:
    QCoro::Task<void> run(QCoro::Task<SpaceBansResponse> request);
    void rebuild();
    QWidget* banRow(const SpaceBan& ban);
    QWidget* appealRow(const SpaceAppeal& appeal);

    Chat _space;
    std::optional<SpaceBansResponse> _bans;
    int _tab = 0;
    Subscription _leavers;  // a ban made elsewhere shows here
    QVBoxLayout* _column = nullptr;
    SegmentedTabs* _tabs = nullptr;
};

}  // namespace kestu
