/*
 * Takes a signed-out user through password, one-time code, registration or Google sign-in, and
 * calls `_onAuthed` once the session accepts them. An action checks the typed fields, puts any
 * errors into shared state and calls refresh(), which lets the registered refreshers bring the
 * widgets up to date. Input that passes goes to the session through run(), which keeps the flow
 * busy during the request and turns exceptions into error texts. go() changes screens and clears
 * most of that state, so an error meant for the new screen has to be set after it. The flow may be
 * destroyed while a request is pending, so the coroutines hold a QPointer to it and test it after
 * waiting.
 */
#include "app/screens/auth_flow.h"

#include <map>

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtCore/QVariantAnimation>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextDocument>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_accounts.h"
#include "app/net/config.h"
#include "app/net/google_auth.h"
#include "app/net/session.h"
#include "app/screens/auth_parts.h"
#include "app/text/handle_input.h"
#include "app/text/text_patterns.h"
#include "app/theme/theme.h"
#include "app/widgets/brand.h"
#include "app/widgets/controls.h"
#include "app/widgets/link_opener.h"
#include "app/widgets/skeuomorphic.h"
#include "app/widgets/toast.h"

namespace kestu {

using namespace authui;

namespace {

// Shared by every flow in the process; at 0 go() switches screens without a cross-fade.
int fadeMs = 220;
// Also the length from which a Google nickname is checked while typing.
constexpr int kMinUsername = 5;
constexpr int kMinPassword = 6;
constexpr int kMinCode = 4;

// A Google sign-in up to the server's answer: none when the user cancelled
// in the browser.
struct GoogleSignIn {
    // Kept with the answer because a user who still needs a username sends the same token again
    // along with it.
    QString idToken;
    bool needsUsername = false;
};

// Exceptions pass through to run(), which words them; an empty result means cancelled, not failed.
QCoro::Task<std::optional<GoogleSignIn>> signInWithGoogle()
{
    auto asking = googleSignInIdToken();
    const std::optional<QString> idToken = co_await asking;
    if (!idToken)
        co_return std::nullopt;
    auto signingIn = session().loginWithGoogle(*idToken);
    const bool needsUsername = co_await signingIn;
    co_return GoogleSignIn{*idToken, needsUsername};
}

}  // namespace

bool looksLikeEmail(const QString& text)
{
    // White space as everywhere in the program, Unicode blanks included.
    static const QRegularExpression pattern = markup::compilePattern(
        QStringLiteral("^[^@" KESTU_SPACE_SET "]+@[^@" KESTU_SPACE_SET "]+\\.[^@" KESTU_SPACE_SET "]+\\z"));
    return pattern.match(text).hasMatch();
}

void AuthFlow::setFadeDuration(int ms) { fadeMs = ms; }

AuthFlow::AuthFlow(std::function<void()> onAuthed, QWidget* parent)
    : QWidget(parent)
    , _onAuthed(std::move(onAuthed))
    , _nickTimer(std::make_unique<Timer>())
    , _resendCooldown(std::make_unique<Timer>())
{
    build();
    // A skin or language change while the flow is open runs the same refreshers as a change of
    // state.
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] { refresh(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { refresh(); });
    refresh();
}

AuthFlow::~AuthFlow()
{
    // Both timers' callbacks use this object, so neither may fire once it is being torn down.
    _nickTimer->stop();
    _resendCooldown->stop();
}

// --- reading ---

InsetField* AuthFlow::field(Field which) const { return _fields.at(std::size_t(which)); }

// Null when no screen of that kind is in the list.
QWidget* AuthFlow::page(Screen screen) const
{
    for (const auto& page : _screens) {
        if (page->screen == screen)
            return page->widget;
    }
    return nullptr;
}

// The cancel button and the back arrow belong to the whole flow, so they are found whatever
// `screen` is; other names are looked up within their own screen.
QWidget* AuthFlow::control(Screen screen, const QString& name) const
{
    if (name == QLatin1String("cancel"))
        return _cancelButton;
    if (name == QLatin1String("backArrow"))
        return _backArrow;
    for (const auto& page : _screens) {
        if (page->screen == screen) {
            const auto found = page->controls.find(name);
            return found == page->controls.end() ? nullptr : found->second;
        }
    }
    return nullptr;
}

QWidget* AuthFlow::languageSheet() const { return _sheet; }

// Passwords are read through this, since a space at either end is part of them; names, addresses
// and codes go through trimmed().
QString AuthFlow::raw(Field which) const { return field(which)->text(); }

QString AuthFlow::trimmed(Field which) const { return raw(which).trimmed(); }

// Three separate waits block a resend: an action in run(), a resend still under way, and the rest
// that follows one.
bool AuthFlow::resendAllowed() const { return !_busy && !_resending && !_resendCooldown->isActive(); }

// --- showing ---

void AuthFlow::refresh()
{
    // Code that changes the state calls this afterwards; changing a field alone does not run the
    // refreshers.
    for (const auto& refresher : _refreshers)
        refresher();
    update();
}

void AuthFlow::setBusy(bool busy)
{
    _busy = busy;
    refresh();
}

void AuthFlow::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.fillRect(rect(), skin.pageGradient.count > 0 ? QBrush(skin.pageGradient.brush(rect())) : QBrush(skin.main));
}

void AuthFlow::resizeEvent(QResizeEvent*)
{
    _scroll->setGeometry(rect());
    // The corner the reading starts from: top right in Arabic.
    _backArrow->move(isRightToLeft() ? width() - 12 - _backArrow->width() : 12, 12);
    // Keeps the arrow above the scroll area, which fills the whole window.
    _backArrow->raise();
    if (_sheet)
        _sheet->setGeometry(rect());
}

// Typed texts stay as they are, and later steps count on that: verification reads the address from
// the registration field. Going to the current screen only clears the state and refreshes.
void AuthFlow::go(Screen screen)
{
    QWidget* from = page(_screen);
    _screen = screen;
    // The screens share these error fields, so a message left here would turn up on the next
    // screen.
    _serverError.clear();
    _repeatError.clear();
    _passwordError.clear();
    _emailError.clear();
    _usernameError.clear();
    _nickStatus = NickStatus::none;
    // A nickname check still waiting for its delay must not start after the screen has changed.
    _nickTimer->stop();
    QWidget* to = page(screen);
    if (from != to) {
        // Finishes a fade still running, so that the old screen has its full opacity back before
        // its picture is taken.
        endFade();
        // The old screen as it looks now, for the cross-fade.
        QPixmap picture;
        QRect where;
        if (fadeMs > 0 && isVisible()) {
            // Sized in device pixels to stay sharp: a 400 by 600 screen at ratio 2 gives 800 by
            // 1200 pixels, still drawn at 400 by 600.
            picture = QPixmap(from->size() * devicePixelRatioF());
            picture.setDevicePixelRatio(devicePixelRatioF());
            // A new pixmap has undefined contents, and the parts no child paints must stay
            // see-through.
            picture.fill(Qt::transparent);
            // DrawChildren without the window background leaves the page's own backdrop out of the
            // picture, so only the controls fade.
            from->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
            where = QRect(from->mapTo(_column, QPoint(0, 0)), from->size());
        }
        from->hide();
        to->show();
        if (!picture.isNull())
            crossFade(picture, where, to);
    }
    refresh();
}

void AuthFlow::crossFade(const QPixmap& from, const QRect& where, QWidget* to)
{
    // The old screen fades out as a picture over the new one fading in.
    auto* ghost = new QLabel(_column);
    // Clicks during the fade go through the picture to the new screen.
    ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
    ghost->setPixmap(from);
    ghost->setGeometry(where);
    ghost->show();
    // Each effect belongs to its widget and is deleted with it or when replaced. The QPointers let
    // a late animation step find null instead of a deleted effect.
    QPointer<QGraphicsOpacityEffect> ghostFade = new QGraphicsOpacityEffect(ghost);
    ghost->setGraphicsEffect(ghostFade);
    QPointer<QGraphicsOpacityEffect> newFade = new QGraphicsOpacityEffect(to);
    // Set before the first step, so the new screen does not flash at full strength.
    newFade->setOpacity(0);
    to->setGraphicsEffect(newFade);
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(fadeMs);
    // The two opacities add up to 1: at 0.25 the picture is at 0.75 and the new screen at 0.25.
    connect(animation, &QVariantAnimation::valueChanged, this, [ghostFade, newFade](const QVariant& v) {
        if (ghostFade)
            ghostFade->setOpacity(1.0 - v.toDouble());
        if (newFade)
            newFade->setOpacity(v.toDouble());
    });
    connect(animation, &QVariantAnimation::finished, this, [this] { endFade(); });
    _fade = animation;
    _fadeGhost = ghost;
    _fadeTarget = to;
    animation->start();
}

// Runs when the animation finishes and also when go() cuts it short. With no fade under way it
// does nothing, so it can be called at any time.
void AuthFlow::endFade()
{
    if (_fade) {
        QObject* animation = _fade;
        _fade = nullptr;
        animation->disconnect(this);
        if (auto* running = qobject_cast<QAbstractAnimation*>(animation))
            running->stop();
        // Deleted later because this may be running inside the animation's own finished signal.
        animation->deleteLater();
    }
    if (_fadeGhost)
        _fadeGhost->deleteLater();
    // Removing the effect deletes it and lets the screen paint directly again.
    if (_fadeTarget)
        _fadeTarget->setGraphicsEffect(nullptr);
    _fadeGhost = nullptr;
    _fadeTarget = nullptr;
}

void AuthFlow::showSnack(const QString& text)
{
    // Without a messenger the notice is dropped.
    if (ToastHost* host = appMessenger())
        host->showSnackBar(noticeSnackBar(text));
}

void AuthFlow::openDoc(const QString& path)
{
    const QUrl url(ServerConfig::httpBase() + path);
    if (url.isValid())
        openWebLink(url);
}

// --- the actions ---

template <class T>
QCoro::Task<void> AuthFlow::run(QCoro::Task<T> task, SuccessOf<T> onSuccess, Failures failures)
{
    // `onSuccess` may itself destroy the flow, since signing in can replace it, so `self` is
    // tested before the callback and again after it. The callback runs inside the try, so an
    // exception it throws is reported like a failed request.
    QPointer<AuthFlow> self(this);
    setBusy(true);
    std::optional<QString> refusal;
    std::optional<QString> failure;
    try {
        // A void task has no value to hand over, so its callback takes no argument.
        if constexpr (std::is_void_v<T>) {
            co_await task;
            if (self)
                onSuccess();
        } else {
            T value = co_await task;
            if (self)
                onSuccess(std::move(value));
        }
    } catch (const ApiException& e) {
        // A refusal is the server's own answer and its text is shown as it is; other exceptions
        // get a text of the flow's own.
        refusal = e.message();
    } catch (const std::exception& e) {
        // This text reaches the user only for Google; elsewhere a failure reads as the server
        // being out of reach.
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        // Empty but set, which still marks the request as failed.
        failure = QString();
    }
    if (!self)
        co_return;
    // With neither a refusal nor a failure the error fields stay untouched, so a message set by
    // `onSuccess` survives.
    const auto& t = strings(this);
    if (refusal)
        this->*(failures.refusalTo ? failures.refusalTo : &AuthFlow::_serverError) = *refusal;
    else if (failure)
        _serverError = failures.google ? t.authErrGoogleFailed(*failure) : t.authErrNoServer();
    // Comes after the errors, so its refresh shows them, and before the focus step, which needs
    // the field enabled again.
    setBusy(false);
    // The busy state took the focus away: give it back where the user typed,
    // so Enter tries again.
    if ((refusal || failure) && _lastEdited && _lastEdited->isVisibleTo(this) && _lastEdited->isEnabled())
        _lastEdited->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void AuthFlow::doLogin()
{
    if (_busy)
        return;
    const QString username = trimmed(Field::loginUsername);
    const QString password = raw(Field::loginPassword);
    const auto& t = strings(this);
    // Both fields are checked before returning, so two empty fields show two errors at once.
    _usernameError = username.isEmpty() ? t.authErrUsernameRequired() : QString();
    _passwordError = password.isEmpty() ? t.authErrPasswordRequired() : QString();
    _serverError.clear();
    refresh();
    if (!_usernameError.isEmpty() || !_passwordError.isEmpty())
        return;
    run<void>(session().login(username, password), [this] { _onAuthed(); });
}

void AuthFlow::openCodeLogin()
{
    if (_busy)
        return;
    // Carries over the name already typed for the password, and the screen starts at its first
    // step, with no code sent.
    field(Field::codeUsername)->setText(raw(Field::loginUsername));
    _codeSent = false;
    _serverError.clear();
    go(Screen::codeLogin);
}

void AuthFlow::doSendCode()
{
    if (_busy)
        return;
    const QString username = trimmed(Field::codeUsername);
    _usernameError = username.isEmpty() ? strings(this).authErrUsernameRequired() : QString();
    _serverError.clear();
    refresh();
    if (username.isEmpty())
        return;
    // A reason in the answer means that no code was sent: it becomes the error text and
    // `_codeSent` stays false. No reason means success.
    run<std::optional<QString>>(session().requestLoginCode(username), [this](std::optional<QString> reason) {
        _codeSent = !reason;
        _serverError = reason.value_or(QString());
    });
}

// Sends nothing itself: it takes the screen back to before the code was sent, and doSendCode()
// makes the new request.
void AuthFlow::sendCodeAgain()
{
    if (_busy)
        return;
    _codeSent = false;
    refresh();
}

// Shared by code sign-in and e-mail verification. Only the trimmed length is tested: "123" is
// refused here without a request, " 1234 " goes on as "1234".
std::optional<QString> AuthFlow::enteredCode(Field which)
{
    const QString code = trimmed(which);
    if (code.size() < kMinCode) {
        _serverError = strings(this).authErrEnterCode();
        refresh();
        return std::nullopt;
    }
    _serverError.clear();
    return code;
}

// An empty result means the address is acceptable.
QString AuthFlow::emailProblem(const QString& email) const
{
    const auto& t = strings(this);
    return email.isEmpty() ? t.authErrEmailRequired() : !looksLikeEmail(email) ? t.authErrBadEmail() : QString();
}

void AuthFlow::doCodeLogin()
{
    if (_busy)
        return;
    const std::optional<QString> code = enteredCode(Field::code);
    if (!code)
        return;
    run<void>(session().loginWithCode(trimmed(Field::codeUsername), *code), [this] { _onAuthed(); });
}

void AuthFlow::goCredentials()
{
    const QString email = trimmed(Field::registerEmail);
    _emailError = emailProblem(email);
    // go() refreshes by itself; staying here needs its own refresh to show the error.
    if (_emailError.isEmpty())
        go(Screen::credentials);
    else
        refresh();
}

void AuthFlow::doRegister()
{
    if (_busy)
        return;
    const auto& t = strings(this);
    const QString username = trimmed(Field::registerUsername);
    const QString email = trimmed(Field::registerEmail);
    const QString password = raw(Field::registerPassword);
    const QString repeat = raw(Field::registerRepeat);
    // The trimmed name is measured: " anna " counts as 4 and is refused, "annab" passes with 5.
    _usernameError = username.isEmpty()               ? t.authErrUsernameRequired()
                     : username.size() < kMinUsername ? t.authErrMinChars(kMinUsername)
                                                      : QString();
    _emailError = emailProblem(email);
    _passwordError = password.isEmpty()               ? t.authErrPasswordRequired()
                     : password.size() < kMinPassword ? t.authErr6Chars()
                                                      : QString();
    // A mismatch is reported only once the password itself is acceptable: "abc" repeated as "abd"
    // shows just the length error.
    _repeatError = _passwordError.isEmpty() && repeat != password ? t.authErrPassMismatch() : QString();
    _consentError = _consent ? QString() : t.authAcceptMustAgree();
    _serverError.clear();
    refresh();
    if (!_usernameError.isEmpty() || !_emailError.isEmpty() || !_passwordError.isEmpty() || !_repeatError.isEmpty() ||
        !_consentError.isEmpty())
        return;
    // True means the account still needs its e-mail confirmed, false that the user is already
    // signed in.
    run<bool>(session().registerAccount(username, email, password), [this](bool needsVerification) {
        if (needsVerification)
            go(Screen::verify);
        else
            _onAuthed();
    });
}

void AuthFlow::doVerify()
{
    if (_busy)
        return;
    const std::optional<QString> code = enteredCode(Field::verificationCode);
    if (!code)
        return;
    run<void>(session().verifyEmail(trimmed(Field::registerEmail), *code), [this] { _onAuthed(); });
}

void AuthFlow::resend()
{
    if (!resendAllowed())
        return;
    resendTo(trimmed(Field::registerEmail));
}

// Works outside run() with its own flag, so a resend does not make the whole flow busy.
QCoro::Task<void> AuthFlow::resendTo(QString email)
{
    QPointer<AuthFlow> self(this);
    _resending = true;
    refresh();
    std::optional<QString> failure;
    try {
        auto resending = session().resendCode(email);
        co_await resending;
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (...) {
        failure = QString();
    }
    if (!self)
        co_return;
    // The cooldown takes over from this flag in resendAllowed(). When it ends it refreshes, as
    // nothing else might happen then to show that resending is possible again.
    _resending = false;
    // Each request is followed by a rest, whatever its result.
    _resendCooldown->start(kResendCooldownMs, [this] { refresh(); });
    if (!failure)
        showSnack(strings(this).authCodeSent());
    else if (!failure->isEmpty())
        _serverError = *failure;
    refresh();
}

void AuthFlow::doGoogle()
{
    if (_busy)
        return;
    _serverError.clear();
    run<std::optional<GoogleSignIn>>(signInWithGoogle(),
                                     [this](std::optional<GoogleSignIn> signedIn) {
                                         // Cancelling is no error: run() ends the busy state and
                                         // the screen stays as it was.
                                         if (!signedIn)
                                             return;  // cancelled in the browser
                                         if (signedIn->needsUsername) {
                                             // Kept for doGoogleUsername(), which repeats the
                                             // sign-in with the chosen name.
                                             _pendingGoogleToken = signedIn->idToken;
                                             go(Screen::googleUsername);
                                         } else {
                                             _onAuthed();
                                         }
                                     },
                                     {.google = true});
}

void AuthFlow::onNickChanged(const QString& text)
{
    const QString nick = text.trimmed();
    // Stopped before the length test, so a name cut below the minimum also loses its pending
    // check.
    _nickTimer->stop();
    _usernameError.clear();
    // "anna" shows no status; "annab" shows checking at once, though the request waits until
    // typing has paused.
    _nickStatus = nick.size() >= kMinUsername ? NickStatus::checking : NickStatus::none;
    refresh();
    if (nick.size() < kMinUsername)
        return;
    _nickTimer->start(kNickCheckDelayMs, [this, nick] { checkNick(nick); });
}

QCoro::Task<void> AuthFlow::checkNick(QString nick)
{
    QPointer<AuthFlow> self(this);
    std::optional<bool> available;
    try {
        auto checking = api::checkUsername(session().api(), nick);
        available = co_await checking;
    } catch (...) {
    }
    // An answer for an older text is dropped: if "annab" became "annabe" meanwhile, the result for
    // "annab" says nothing about the new name.
    if (!self || trimmed(Field::googleNickname) != nick)
        co_return;
    // A check that failed shows no status rather than taken. The status is a hint;
    // doGoogleUsername() does not consult it and leaves the decision to the server.
    _nickStatus = !available ? NickStatus::none : *available ? NickStatus::available : NickStatus::taken;
    refresh();
}

void AuthFlow::doGoogleUsername()
{
    if (_busy)
        return;
    const auto& t = strings(this);
    const QString username = trimmed(Field::googleNickname);
    _usernameError = username.isEmpty()               ? t.authErrUsernameRequired()
                     : username.size() < kMinUsername ? t.authErrMinChars(kMinUsername)
                                                      : QString();
    _consentError = _consent ? QString() : t.authAcceptMustAgree();
    _serverError.clear();
    if (!_usernameError.isEmpty() || !_consentError.isEmpty()) {
        refresh();
        return;
    }
    // The second request is impossible without the token from the first, so the user is asked to
    // begin again with Google.
    if (!_pendingGoogleToken) {
        _serverError = t.authErrGoogleAgain();
        refresh();
        return;
    }
    // A refusal here is shown as the username's error instead of the general one; other failures
    // still go to `_serverError`.
    run<bool>(session().loginWithGoogle(*_pendingGoogleToken, username),
              [this](bool needsUsername) {
                  if (!needsUsername)
                      _onAuthed();
              },
              {.refusalTo = &AuthFlow::_usernameError});
}

void AuthFlow::forgotPassword()
{
    if (_busy)
        return;
    showSnack(strings(this).authPasswordResetSoon());
}

void AuthFlow::toggleConsent()
{
    if (_busy)
        return;
    // One consent serves both registration and the Google username step, and go() leaves it as it
    // is.
    _consent = !_consent;
    if (_consent)
        _consentError.clear();
    refresh();
}

void AuthFlow::toggleObscure()
{
    _obscure = !_obscure;
    refresh();
}

void AuthFlow::openLanguagePicker()
{
    if (_busy || _sheet)
        return;
    // The callback clears `_sheet`, which allows the picker to be opened again; until then a
    // second request is ignored.
    auto* sheet = new LanguageSheet(this, [this] { _sheet = nullptr; });
    sheet->setObjectName(QStringLiteral("languageSheet"));
    sheet->setGeometry(rect());
    sheet->show();
    sheet->raise();
    _sheet = sheet;
}

void AuthFlow::cancelAdding()
{
    if (_busy)
        return;
    session().cancelAddAccount();
}

}  // namespace kestu
