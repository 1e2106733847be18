// Where the account is signed in: this device, the other sessions (each can
// be ended, or all at once) and the sign-in history, as the server lists
// them. Pulling past the top (the wheel) or F5 loads the list again.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_account.pb.h"

class QScrollArea;

namespace kestu {

class AppLocalizations;
class Pressable;

// A time in seconds since the epoch as the rows show it, seen at `now`:
// "just now" under a minute (and for the future), minutes under an hour,
// hours under a day, else "dd.MM.yyyy hh:mm" in local time.
QString sessionWhen(std::int64_t at, std::int64_t now, const AppLocalizations& strings);
// The place and address joined by " · ", leaving out the empty ones.
QString sessionPlaceLine(const QString& place, const QString& ip);
// The history row's state line.
QString sessionEndedText(const SignInRecord& record, std::int64_t now, const AppLocalizations& strings);
// The sign-in method's name, or empty.
QString sessionMethodName(const QString& method, const AppLocalizations& strings);

class SessionsScreen : public QWidget {
    Q_OBJECT
public:
    // History rows shown before "show all".
    static constexpr int kHistoryShown = 5;

    explicit SessionsScreen(QWidget* parent = nullptr);

    // Loads the list (the first time it is shown, on F5 and a pull).
    void load();

    bool loading() const { return _loading; }
    const std::optional<SessionsResponse>& response() const { return _response; }
    // Read in the current language each time.
    QString errorText() const;
    bool historyExpanded() const { return _expanded; }
    // The parts shown now, for tests: the rows' titles by section and the buttons.
    QStringList titlesIn(const QString& section) const;
    Pressable* endAllButton() const;
    Pressable* historyToggle() const;
    // The end button of another session's row, by its id.
    Pressable* endButtonOf(std::uint64_t id) const;

    // Wall time in seconds; tests fix it.
    static void setNowSource(std::function<std::int64_t()> now);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> loadNow();
    QCoro::Task<void> endOne(SessionInfo session);
    QCoro::Task<void> endAll();
    QCoro::Task<void> act(QCoro::Task<void> request);
    void rebuild();

    QScrollArea* _scroll;
    std::optional<SessionsResponse> _response;
    std::exception_ptr _error;
    bool _loading = false;
    bool _loadedOnce = false;
    bool _expanded = false;
    double _overscroll = 0;
};

}  // namespace kestu
