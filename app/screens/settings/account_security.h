// The password and the sign-in services of the account: two forms of one
// page over the same server state; every reply replaces the whole state
// shown. A Steam link is completed in the browser: while it is awaited the
// page loads again each time the application returns to the foreground.
// After an account switch the page stays inert.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_account.pb.h"

class QScrollArea;

namespace kestu {

class AppLocalizations;
class InsetField;
class Pressable;

// The text of an error code ("password_mismatch" ... ; anything else the
// request-failed text).
QString accountSecurityErrorText(const QString& code, const AppLocalizations& strings);

class AccountSecurity : public QWidget {
    Q_OBJECT
public:
    using GoogleTokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

    explicit AccountSecurity(bool showServices, QWidget* parent = nullptr);

    bool busy() const { return _busy; }
    bool steamWait() const { return _steamWait; }
    const std::optional<QString>& errorCode() const { return _error; }
    const std::optional<AccountSecurityResponse>& state() const { return _state; }
    // Shown while the page is shown and its account is still the signed-in one.
    bool active() const;

    // The steps (each does nothing while busy or inactive).
    void load();
    void savePassword();
    void link(const QString& provider);
    // The application came back to the foreground.
    void returnedToForeground();

    // The parts, for tests: null when not shown.
    InsetField* currentField() const { return _current; }
    InsetField* newField() const { return _new; }
    InsetField* repeatField() const { return _repeat; }
    Pressable* saveButton() const { return _save; }
    Pressable* refreshButton() const { return _refresh; }
    Pressable* serviceRow(const QString& provider) const;
    QString shownError() const;

    // The Google sign-in that gives the ID token (the browser's, unless a test sets one).
    static void setGoogleTokenSource(GoogleTokenSource source);

private:
    using Action = std::function<QCoro::Task<std::optional<AccountSecurityResponse>>()>;
    void perform(Action action, std::function<void(const AccountSecurityResponse&)> after = {});
    QCoro::Task<void> run(Action action, std::function<void(const AccountSecurityResponse&)> after);
    QCoro::Task<std::optional<AccountSecurityResponse>> linkNow(QString provider);
    void rebuild();

    bool _showServices;
    std::int64_t _userId = 0;
    std::optional<AccountSecurityResponse> _state;
    bool _busy = false;
    bool _steamWait = false;
    std::optional<QString> _error;
    QString _currentText;
    QString _newText;
    QString _repeatText;

    QScrollArea* _scroll;
    InsetField* _current = nullptr;
    InsetField* _new = nullptr;
    InsetField* _repeat = nullptr;
    Pressable* _save = nullptr;
    Pressable* _refresh = nullptr;
};

}  // namespace kestu
