// The sign-in page: what the shell shows while nobody is signed in and while
// an account is being added. One page with a small stack of screens: log in
// with username and password or with a one-time code from the Velk bot,
// register with e-mail verification, sign in with Google (and pick a
// nickname when the server needs one), and a language picker.
//
// Each screen checks its fields locally, runs the matching session operation
// and, on success, calls `onAuthed`. While an operation runs the page is
// busy: fields and small buttons are disabled, the submit button becomes a
// spinner and every action ignores presses. Results that arrive after the
// page is gone are dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QPixmap;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

class GlossyButton;
class InsetField;
class Timer;
enum class KeyboardType;

// The e-mail check of the registration: something, "@", something, a dot,
// something, with neither blanks nor a second "@" anywhere.
bool looksLikeEmail(const QString& text);

namespace detail {
// What takes the result of a sign-in operation.
template <class T>
struct SuccessFor {
    using type = std::function<void(T)>;
};
template <>
struct SuccessFor<void> {
    using type = std::function<void()>;
};
}  // namespace detail

class AuthFlow : public QWidget {
    Q_OBJECT
public:
    enum class Screen { welcome, login, registration, credentials, verify, googleUsername, codeLogin };
    enum class Field {
        loginUsername,
        loginPassword,
        registerUsername,
        registerEmail,
        registerPassword,
        registerRepeat,
        googleNickname,
        codeUsername,
        code,
        verificationCode,
    };
    enum class NickStatus { none, checking, available, taken };

    // The debounce of the nickname check, and how long "Resend code" rests
    // after a request.
    static constexpr std::int64_t kNickCheckDelayMs = 350;
    static constexpr std::int64_t kResendCooldownMs = 30'000;

    explicit AuthFlow(std::function<void()> onAuthed, QWidget* parent = nullptr);
    ~AuthFlow() override;

    Screen screen() const { return _screen; }
    bool busy() const { return _busy; }
    bool consent() const { return _consent; }
    bool obscure() const { return _obscure; }
    bool codeSent() const { return _codeSent; }
    NickStatus nickStatus() const { return _nickStatus; }
    bool resendAllowed() const;
    const std::optional<QString>& pendingGoogleToken() const { return _pendingGoogleToken; }

    // The texts under the fields and in the error box; empty: none.
    QString usernameError() const { return _usernameError; }
    QString emailError() const { return _emailError; }
    QString passwordError() const { return _passwordError; }
    QString repeatError() const { return _repeatError; }
    QString consentError() const { return _consentError; }
    QString serverError() const { return _serverError; }

    InsetField* field(Field which) const;
    // The page of a screen, and the control of an action on it by name
    // ("submit", "back", "codeLogin", "forgot", "resend", "sendAgain",
    // "logIn", "register", "google", "language", "consent", "eye", "cancel").
    QWidget* page(Screen screen) const;
    QWidget* control(Screen screen, const QString& name) const;
    // The language picker while it is open.
    QWidget* languageSheet() const;

    // What the controls run.
    void go(Screen screen);
    void doLogin();
    void openCodeLogin();
    void doSendCode();
    void sendCodeAgain();
    void doCodeLogin();
    void goCredentials();
    void doRegister();
    void doVerify();
    void resend();
    void doGoogle();
    void doGoogleUsername();
    void forgotPassword();
    void toggleConsent();
    void toggleObscure();
    void openLanguagePicker();
    void cancelAdding();

    // Length of the cross-fade between screens (220 ms); tests pass 0.
    static void setFadeDuration(int ms);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Page;

    void build();
    // One function per screen.
    void buildFrame();
    void buildWelcome();
    void buildLogin();
    void buildCodeLogin();
    void buildRegistration();
    void buildCredentials();
    void buildVerify();
    void buildGoogleUsername();
    Page& addPage(Screen screen, const std::function<QString()>& title, std::function<void()> back);
    InsetField* addField(Page& page, Field which, QString (*hint)(const AuthFlow&), bool obscured,
                         std::optional<KeyboardType> keyboard, bool handle, std::function<void()> submit);
    void addError(Page& page, QString AuthFlow::*error);
    void addServerError(Page& page);
    void addSubmit(Page& page, const std::function<QString()>& label, std::function<void()> action);
    void addConsent(Page& page);
    QWidget* addTextButton(Page& page, const QString& name, const std::function<QString()>& label,
                           std::function<void()> action, Qt::Alignment alignment);

    void refresh();
    void setBusy(bool busy);
    void crossFade(const QPixmap& from, const QRect& where, QWidget* to);
    void endFade();
    void showSnack(const QString& text);
    void openDoc(const QString& path);
    void onNickChanged(const QString& text);
    QString trimmed(Field which) const;
    // The trimmed code in `which`; none, with the error box saying so, when
    // it is too short.
    std::optional<QString> enteredCode(Field which);
    // Why the registration e-mail cannot be taken; empty when it can.
    QString emailProblem(const QString& email) const;
    QString raw(Field which) const;

    // Where the failures of an operation go: a refusal's text into
    // `refusalTo` (null: the error box); any other failure into the error
    // box, as the Google text or as "no server".
    struct Failures {
        QString AuthFlow::*refusalTo = nullptr;
        bool google = false;
    };
    template <class T>
    using SuccessOf = typename detail::SuccessFor<T>::type;
    // Runs a session operation with the page busy; `onSuccess` gets its
    // result while the page is still shown.
    // The default is spelled out: clang cannot use the members' own
    // defaults before the class is complete.
    template <class T>
    QCoro::Task<void> run(QCoro::Task<T> task, SuccessOf<T> onSuccess, Failures failures = {nullptr, false});
    QCoro::Task<void> resendTo(QString email);
    QCoro::Task<void> checkNick(QString nick);

    std::function<void()> _onAuthed;
    Screen _screen = Screen::welcome;
    bool _obscure = true;
    bool _busy = false;
    bool _consent = false;
    bool _codeSent = false;
    bool _resending = false;
    std::optional<QString> _pendingGoogleToken;
    NickStatus _nickStatus = NickStatus::none;
    QString _usernameError;
    QString _emailError;
    QString _passwordError;
    QString _repeatError;
    QString _consentError;
    QString _serverError;

    std::unique_ptr<Timer> _nickTimer;
    std::unique_ptr<Timer> _resendCooldown;

    QScrollArea* _scroll = nullptr;
    QWidget* _column = nullptr;
    QLabel* _wordmark = nullptr;
    QVBoxLayout* _pages = nullptr;
    QWidget* _cancelButton = nullptr;
    QWidget* _backArrow = nullptr;
    QPointer<QWidget> _sheet;
    // The running cross-fade: its animation, the picture of the old screen
    // and the new screen fading in.
    QPointer<QObject> _fade;
    QPointer<QWidget> _fadeGhost;
    QPointer<QWidget> _fadeTarget;
    std::vector<std::unique_ptr<Page>> _screens;
    std::vector<InsetField*> _fields;
    // The field the user typed in last: focus goes back to it after a failure.
    QPointer<InsetField> _lastEdited;
    std::vector<std::function<void()>> _refreshers;
};

}  // namespace kestu
