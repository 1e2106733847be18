/*
 * Shows either the password form or the connected services of one account, as the constructor's
 * flag chose, and sends the changes to the server. A step goes through perform(), which marks the
 * page busy and starts run(); run() awaits the request, stores the reply or an error code, ends
 * the busy state and calls rebuild(). rebuild() makes the whole content anew from the members, so
 * a step changes members first and redraws after. The typed passwords therefore live in members
 * and not in the fields. The account id taken at construction decides whether a step may start and
 * whether its reply is kept.
 */
#include "app/screens/settings/account_security.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/browser_launch.h"
#include "app/core/locale.h"
#include "app/net/api_accounts.h"
#include "app/net/google_auth.h"
#include "app/net/session.h"
#include "app/protocol/links.h"
#include "app/screens/settings/settings_rows.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

// One source for the whole process, empty until setGoogleTokenSource() fills it; linkNow() tests
// for that and uses googleSignInIdToken() instead.
AccountSecurity::GoogleTokenSource& securityGoogleSource()
{
    static AccountSecurity::GoogleTokenSource source;
    return source;
}

// The thin bar over the page while a step runs.
class SecurityBusyBar : public QWidget {
public:
    SecurityBusyBar()
    {
        setFixedHeight(3);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor accent = skinOf(this).accent;
        QColor track = accent;
        track.setAlphaF(0.25f);
        p.fillRect(rect(), track);
        // Nothing moves here: the first two fifths are solid over a track of the same colour at
        // quarter opacity. At a width of 300 the solid part is 120.
        p.fillRect(QRect(0, 0, width() * 2 / 5, height()), accent);
    }
};

// One row of the services form. `id` is compared with the provider names in the server's state,
// sent when linking and made part of the row's object name, so it has to match the server's
// spelling.
struct SecurityProvider {
    const char* id;
    const char* title;
    Icon icon;
    bool linkable;
};

const SecurityProvider kSecurityProviders[] = {
    {"google", "Google", Icon{u'G'}, true},
    {"apple", "Apple", Icons::phoneIphone, false},
    {"steam", "Steam", Icons::sportsEsports, true},
};

}  // namespace

QString accountSecurityErrorText(const QString& code, const AppLocalizations& strings)
{
    if (code == QLatin1String("password_mismatch"))
        return strings.authErrPassMismatch();
    if (code == QLatin1String("password_length"))
        return strings.accountPasswordLength();
    if (code == QLatin1String("wrong_password"))
        return strings.accountWrongPassword();
    if (code == QLatin1String("password_changed"))
        return strings.accountPasswordChangedElsewhere();
    if (code == QLatin1String("rate_limited"))
        return strings.accountSecurityRateLimited();
    if (code == QLatin1String("identity_taken"))
        return strings.accountServiceTaken();
    // Also the text for `request_failed`, the code run() sets when a step throws.
    return strings.accountSecurityFailed();
}

void AccountSecurity::setGoogleTokenSource(GoogleTokenSource source) { securityGoogleSource() = std::move(source); }

AccountSecurity::AccountSecurity(bool showServices, QWidget* parent)
    : QWidget(parent)
    , _showServices(showServices)
    , _scroll(settingsScrollArea(this))
{
    // With nobody signed in the id stays 0 and active() is false: load() below then sends nothing
    // and the page shows its refresh button.
    if (const User* me = session().user())
        _userId = std::int64_t(me->id());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &AccountSecurity::rebuild);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            returnedToForeground();
    });
    rebuild();
    load();
}

bool AccountSecurity::active() const
{
    // Compares ids, so the page works again once its own account is switched back to.
    const User* me = session().user();
    return me && std::int64_t(me->id()) == _userId;
}

void AccountSecurity::returnedToForeground()
{
    if (_steamWait)
        load();
}

void AccountSecurity::perform(Action action, std::function<void(const AccountSecurityResponse&)> after)
{
    // A step asked for while another runs is dropped, not queued; the page has one request in
    // flight at most.
    if (_busy || !active())
        return;
    // Set before rebuild(), which then draws the bar and makes the controls without their
    // callbacks.
    _busy = true;
    _error.reset();
    rebuild();
    runLogged(run(std::move(action), std::move(after)), QStringLiteral("account security: step"));
}

QCoro::Task<void> AccountSecurity::run(Action action, std::function<void(const AccountSecurityResponse&)> after)
{
    // The page can be deleted during the await, so no member may be touched after it before
    // `alive` is tested. `action` is a parameter and lives in this coroutine's frame; that keeps
    // the captures of a lambda coroutine it started valid until the reply is in.
    const QPointer<AccountSecurity> alive(this);
    std::optional<AccountSecurityResponse> reply;
    bool failed = false;
    try {
        auto acting = action();
        reply = co_await acting;
    } catch (...) {
        failed = true;
    }
    if (!alive)
        co_return;
    // After an account switch the reply is dropped, but the busy state still ends below.
    if (active()) {
        if (reply) {
            // Stored even when the reply carries an error. With neither a reply nor an exception,
            // as when the Google sign-in gave no token, the state stays as it was and no error is
            // shown.
            _state = *reply;
            _error = reply->error().empty() ? std::nullopt : std::optional(QString::fromStdString(reply->error()));
            for (const std::string& provider : reply->providers())
                if (provider == "steam")
                    _steamWait = false;
            // Runs before rebuild(), so texts it clears are already gone from the new fields. It
            // is called for replies with an error too and must test for that itself.
            if (after)
                after(*reply);
        } else if (failed) {
            _error = QStringLiteral("request_failed");
        }
    }
    _busy = false;
    rebuild();
}

void AccountSecurity::load()
{
    perform([]() -> QCoro::Task<std::optional<AccountSecurityResponse>> {
        auto asking = api::accountSecurity(session().api());
        co_return co_await asking;
    });
}

void AccountSecurity::savePassword()
{
    // perform() makes the same test, but the mismatch below would be shown over a running step
    // without this one.
    if (_busy || !active())
        return;
    // Decided here without a request: "abcde" against "abcdf" sets the code and stops. The texts
    // stay in their members, so the rebuilt fields still hold them.
    if (_newText != _repeatText) {
        _error = QStringLiteral("password_mismatch");
        rebuild();
        return;
    }
    AccountPasswordChange change;
    change.set_current_password(_currentText.toStdString());
    change.set_new_password(_newText.toStdString());
    perform(
        [change]() -> QCoro::Task<std::optional<AccountSecurityResponse>> {
            AccountSecurityRequest request;
            *request.mutable_password() = change;
            auto asking = api::accountSecurity(session().api(), request);
            co_return co_await asking;
        },
        [this](const AccountSecurityResponse& reply) {
            // After a refusal the typed texts are kept for another try.
            if (!reply.error().empty())
                return;
            _currentText.clear();
            _newText.clear();
            _repeatText.clear();
            if (QWidget* focused = focusWidget())
                focused->clearFocus();
            showAppToast(appStrings().accountPasswordSaved());
        });
}

void AccountSecurity::link(const QString& provider)
{
    perform([this, provider]() { return linkNow(provider); });
}

QCoro::Task<std::optional<AccountSecurityResponse>> AccountSecurity::linkNow(QString provider)
{
    const QPointer<AccountSecurity> alive(this);
    AccountSecurityRequest request;
    request.mutable_service()->set_provider(provider.toStdString());
    if (provider == QLatin1String("google")) {
        auto asking = securityGoogleSource() ? securityGoogleSource()() : googleSignInIdToken();
        const std::optional<QString> token = co_await asking;
        // No token ends the step without an error text.
        if (!token)
            co_return std::nullopt;
        request.mutable_service()->set_proof(token->toStdString());
        request.mutable_service()->set_authorization_code(std::string());
    }
    // The account may have been switched during the sign-in; without this test the request would
    // go out through another account's session.
    if (!alive || !active())
        co_return std::nullopt;
    auto sending = api::accountSecurity(session().api(), request);
    AccountSecurityResponse reply = co_await sending;
    // Returns without touching a member; run() repeats both tests before it uses the reply.
    if (!alive || !active())
        co_return reply;
    if (!reply.steam_link_url().empty()) {
        // Only a plain web address leaves for the browser.
        const QUrl address(QString::fromStdString(reply.steam_link_url()));
        // Set before the browser opens and taken back when it does not. The exception ends in
        // run()'s catch, which sets `request_failed`; the reply is lost with it, so `_state` keeps
        // its earlier value.
        _steamWait = true;
        if (!isOpenableWebLink(address) || !openInBrowser(address)) {
            _steamWait = false;
            throw std::runtime_error("Could not open Steam");
        }
    }
    co_return reply;
}

Pressable* AccountSecurity::serviceRow(const QString& provider) const
{
    return _scroll->widget() ? _scroll->widget()->findChild<Pressable*>(QStringLiteral("service-") + provider) : nullptr;
}

QString AccountSecurity::shownError() const
{
    return _error ? accountSecurityErrorText(*_error, appStrings()) : QString();
}

void AccountSecurity::rebuild()
{
    const AppLocalizations& strings = appStrings();
    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);
    // The old parts go with the content replaced at the end, so a part that this pass does not
    // make has to read as null.
    _current = _new = _repeat = nullptr;
    _save = _refresh = nullptr;

    if (_busy) {
        column->addWidget(new SecurityBusyBar);
        column->addSpacing(8);
    }
    if (_error) {
        auto* error = new TextLine(shownError(), 14, TextLine::Tone::danger);
        error->setObjectName(QStringLiteral("error"));
        column->addWidget(error);
        column->addSpacing(10);
    }
    auto refreshButton = [&] {
        auto* button = new GlossyButton(strings.accountSecurityRefresh(), _busy ? Pressable::Callback() : [this] {
            load();
        });
        button->setObjectName(QStringLiteral("refresh"));
        _refresh = button;
        return button;
    };
    // No state and no running step means the first load failed or could not start; this button is
    // then the way to ask again.
    if (!_state && !_busy)
        column->addWidget(refreshButton());

    // Until a first reply has arrived neither form is built.
    if (_state && _showServices) {
        QList<QWidget*> rows;
        for (const SecurityProvider& provider : kSecurityProviders) {
            const QString id = QString::fromLatin1(provider.id);
            bool connected = false;
            for (const std::string& have : _state->providers())
                connected = connected || have == provider.id;
            const QString subtitle = connected            ? strings.accountServiceConnected()
                                     : provider.linkable ? strings.accountServiceConnect()
                                                         : strings.accountServiceOnIphone();
            // A connected service has no tap, as nothing here disconnects one; a row that is not
            // linkable only shows where it stands.
            const bool enabled = provider.linkable && !connected && !_busy;
            auto* row = new ModuleRow(provider.icon, QColor(), QString::fromLatin1(provider.title), subtitle, {},
                                      enabled ? Pressable::Callback([this, id] { link(id); }) : Pressable::Callback());
            row->setChevron(false);
            row->setObjectName(QStringLiteral("service-") + id);
            rows.append(row);
        }
        column->addWidget(new SettingsPanel(rows));
        if (_steamWait) {
            column->addSpacing(12);
            column->addWidget(refreshButton());
        }
    } else if (_state) {
        // `text` refers to one of the page's members, and the captured reference binds to that
        // member rather than to the parameter, so onChanged may run long after this lambda has
        // returned. Setting the text from the member brings back what was typed before the
        // rebuild.
        auto field = [&](const QString& label, QString& text) {
            column->addWidget(new TextLine(label, 13, TextLine::Tone::secondary));
            column->addSpacing(4);
            InsetField::Options options;
            options.obscure = true;
            options.autocorrect = false;
            options.enabled = !_busy;
            options.onChanged = [&text](const QString& now) { text = now; };
            options.onSubmitted = [this](const QString&) { savePassword(); };
            auto* input = new InsetField(options);
            input->setText(text);
            column->addWidget(input);
            column->addSpacing(12);
            return input;
        };
        // Each call of `field` adds to the column, so the order of the calls is the order on the
        // page. An account without a password gets two fields instead of three.
        if (_state->has_password())
            _current = field(strings.accountCurrentPassword(), _currentText);
        _new = field(strings.accountNewPassword(), _newText);
        _repeat = field(strings.authRepeatPassword(), _repeatText);
        auto* save = new GlossyButton(_state->has_password() ? strings.accountChangePassword()
                                                              : strings.accountAddPassword(),
                                      _busy ? Pressable::Callback() : [this] { savePassword(); }, true);
        save->setObjectName(QStringLiteral("save"));
        _save = save;
        column->addWidget(save);
    }
    column->addStretch(1);
    replaceScrollContent(_scroll, content);
}

}  // namespace kestu
