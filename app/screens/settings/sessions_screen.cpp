/*
 * Shows the account's sessions and sign-in history from one server reply and ends sessions on
 * request. showEvent, F5 and a wheel pull all lead to load(), which lets one loadNow() run at a
 * time. Its result goes into _response or _error, and rebuild() then makes the whole page anew
 * from those members. Ending a session passes through a confirm card and act(), which asks the
 * server for the list again instead of editing it locally. The page may be destroyed while a
 * coroutine is suspended, so each one holds a QPointer and checks it before touching a member
 * again.
 */
#include "app/screens/settings/sessions_screen.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/net/api_accounts.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/screens/settings/settings_rows.h"
#include "app/widgets/confirm_card.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

// Wheel travel past the top that counts as a pull.
constexpr double kSessionsPullDistance = 240;

std::function<std::int64_t()>& sessionsNow()
{
    // One time source for the whole process, so a fixed time reaches every instance of the screen.
    static std::function<std::int64_t()> now;
    return now;
}

std::int64_t sessionsNowSeconds()
{
    // While the source is empty the system clock is used, so passing an empty function to
    // setNowSource ends a fixed time.
    return sessionsNow() ? sessionsNow()() : QDateTime::currentSecsSinceEpoch();
}

// Names are matched exactly and in lower case; an empty or unknown platform gets the general
// devices icon.
Icon sessionPlatformIcon(const std::string& platform)
{
    if (platform == "android")
        return Icons::phoneAndroid;
    if (platform == "ios")
        return Icons::phoneIphone;
    if (platform == "windows" || platform == "linux" || platform == "macos")
        return Icons::laptop;
    return Icons::devices;
}

QString sessionDeviceName(const std::string& device, const AppLocalizations& strings)
{
    return device.empty() ? strings.sessionsUnknownDevice() : QString::fromStdString(device);
}

// Drops an empty line, so that a row without a place and address doesn't reserve height for a
// blank one.
void sessionsAddLine(QStringList& lines, const QString& line)
{
    if (!line.isEmpty())
        lines.append(line);
}

QWidget* sessionsGap(int height)
{
    auto* gap = new QWidget;
    gap->setFixedHeight(height);
    return gap;
}

}  // namespace

QString sessionWhen(std::int64_t at, std::int64_t now, const AppLocalizations& strings)
{
    // Division rounds down: 119 seconds is 1 minute, 3599 is 59 minutes and 86399 is 23 hours,
    // while 86400 is the first to show a date. The tests must stay in rising order, since each
    // relies on the shorter spans having returned already.
    const std::int64_t elapsed = now - at;
    if (elapsed < 60)
        return strings.timeJustNow();
    if (elapsed < 3600)
        return strings.timeMinutesAgo(int(elapsed / 60));
    if (elapsed < 86400)
        return strings.timeHoursAgo(int(elapsed / 3600));
    return QDateTime::fromSecsSinceEpoch(at).toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QString sessionPlaceLine(const QString& place, const QString& ip)
{
    // Collecting the parts first keeps the separator out when only one is present. With both empty
    // the result is an empty string, which sessionsAddLine leaves out of the row.
    QStringList parts;
    if (!place.isEmpty())
        parts.append(place);
    if (!ip.isEmpty())
        parts.append(ip);
    return parts.join(QStringLiteral(" · "));
}

QString sessionEndedText(const SignInRecord& record, std::int64_t now, const AppLocalizations& strings)
{
    // A zero end time stands for a sign-in that is still live, so this comes before the time is
    // formatted; otherwise the row would show an end in 1970.
    if (record.ended_at() == 0)
        return strings.sessionsLive();
    const QString when = sessionWhen(record.ended_at(), now, strings);
    if (record.ended_how() == "logout")
        return strings.sessionsEndedLogout(when);
    if (record.ended_how() == "ended")
        return strings.sessionsEndedRemote(when);
    if (record.ended_how() == "replaced")
        return strings.sessionsEndedReplaced(when);
    // Any other reason, an empty one included, reads as expired, so a value the client doesn't
    // know still gets a line.
    return strings.sessionsEndedExpired(when);
}

QString sessionMethodName(const QString& method, const AppLocalizations& strings)
{
    if (method == QLatin1String("password"))
        return strings.sessionsMethodPassword();
    if (method == QLatin1String("code"))
        return strings.sessionsMethodCode();
    if (method == QLatin1String("register"))
        return strings.sessionsMethodRegister();
    if (method == QLatin1String("google"))
        return QStringLiteral("Google");
    if (method == QLatin1String("apple"))
        return QStringLiteral("Apple");
    // rebuild() tests for the empty result and then leaves the separator out of the history title
    // too.
    return {};
}

void SessionsScreen::setNowSource(std::function<std::int64_t()> now) { sessionsNow() = std::move(now); }

QString SessionsScreen::errorText() const { return _error ? friendlyError(_error) : QString(); }

SessionsScreen::SessionsScreen(QWidget* parent)
    : QWidget(parent)
    , _scroll(settingsScrollArea(this))
{
    // Without a focus policy the page itself could not take the keyboard focus, and keyPressEvent
    // depends on key events arriving here.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    // The rows hold finished texts, so a new language needs new rows. They are made from the reply
    // already held, without another request.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &SessionsScreen::rebuild);
    // The wheel events go to the scroll area's viewport, not to this widget, so the pull has to be
    // watched there. The filter installed last runs first, so it sees the bar's position before
    // the scroll area moves it.
    _scroll->viewport()->installEventFilter(this);
    // Nothing is loaded yet, so this puts the spinner in place.
    rebuild();
}

void SessionsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing the page again doesn't load again, even after a failure. A reply or error from an
    // earlier direct call to load() also counts as loaded.
    if (!_loadedOnce && !_response && !_error) {
        _loadedOnce = true;
        load();
    }
}

void SessionsScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5) {
        // F5 is taken here in any case, but it loads only once a list has arrived.
        if (_response)
            load();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SessionsScreen::eventFilter(QObject* watched, QEvent* event)
{
    // A pull: the wheel turned on upward while the list is at its top.
    if (watched == _scroll->viewport() && event->type() == QEvent::Wheel && _response) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QScrollBar* bar = _scroll->verticalScrollBar();
        const int dy = wheel->angleDelta().y();
        // The bar is read before this event scrolls it, so the turn that brings the list to the
        // top doesn't count yet; only the following ones do. Content that fits without scrolling
        // is at its top all the time.
        if (dy > 0 && bar->value() == bar->minimum()) {
            _overscroll += dy;
            // A common wheel reports 120 per notch, so two notches give 240 and load; a touchpad
            // gets there in many small steps. Resetting the sum makes the next load need a full
            // pull again.
            if (_overscroll >= kSessionsPullDistance) {
                _overscroll = 0;
                load();
            }
        } else {
            // Turning down, a purely sideways turn or being away from the top starts the pull
            // over, so separate small turns don't add up to a load.
            _overscroll = 0;
        }
    }
    // The event is only observed, never consumed, so normal scrolling goes on.
    return QWidget::eventFilter(watched, event);
}

void SessionsScreen::load()
{
    // A call during a running load is dropped, not queued.
    if (_loading)
        return;
    // Set before the coroutine starts, because it may run some way, or even finish, before
    // runLogged returns.
    _loading = true;
    runLogged(loadNow(), QStringLiteral("sessions: load"));
}

QCoro::Task<void> SessionsScreen::loadNow()
{
    const QPointer<SessionsScreen> alive(this);
    const QString language = canonicalLanguageCode(appStrings().localeName());
    std::optional<SessionsResponse> reply;
    std::exception_ptr failure;
    // The failure is kept instead of passed on: if it escaped, _loading would stay set and load()
    // would drop every later call.
    try {
        auto asking = api::sessions(session().api(), language);
        reply = co_await asking;
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes after the try block so that success and failure both pass it before any member is
    // written.
    if (!alive)
        co_return;
    _loading = false;
    // A failed reload leaves the old list on screen and its error is not kept. The error takes the
    // page only when there has been no reply at all.
    if (reply)
        _response = std::move(reply);
    else if (!_response)
        _error = failure;
    rebuild();
}

// Awaits a request that ends sessions and reports the outcome: a failure becomes a toast and
// leaves the list as it is, a success loads the list again.
QCoro::Task<void> SessionsScreen::act(QCoro::Task<void> request)
{
    const QPointer<SessionsScreen> alive(this);
    std::optional<QString> failure;
    try {
        co_await request;
    } catch (...) {
        // Turned into text here because std::current_exception() gives the exception only while it
        // is being handled.
        failure = friendlyError(std::current_exception());
    }
    if (!alive)
        co_return;
    if (failure)
        showAppToast(*failure);
    else
        load();
}

// Takes the session by value, so the coroutine owns its copy. A reload while the card is open may
// delete the row and button that started it, yet the id sent is still the one the user tapped.
QCoro::Task<void> SessionsScreen::endOne(SessionInfo info)
{
    const QPointer<SessionsScreen> alive(this);
    const AppLocalizations& strings = appStrings();
    ConfirmCardText text;
    text.objectName = QStringLiteral("endSession");
    text.body = strings.sessionsEndOneConfirm(sessionDeviceName(info.device(), strings));
    text.action = strings.sessionsEnd();
    text.actionName = QStringLiteral("confirm");
    text.actionColor = skinOf(this).danger;
    text.cancelColor = skinOf(this).subtext;
    auto asking = askConfirmCard(window(), text);
    const bool confirmed = co_await asking;
    // Declining sends no request and leaves the list untouched.
    if (!alive || !confirmed)
        co_return;
    auto acting = act(api::endSession(session().api(), info.id()));
    co_await acting;
}

QCoro::Task<void> SessionsScreen::endAll()
{
    const QPointer<SessionsScreen> alive(this);
    const AppLocalizations& strings = appStrings();
    ConfirmCardText text;
    text.objectName = QStringLiteral("endAllSessions");
    text.body = strings.sessionsEndAllConfirm();
    text.action = strings.sessionsEndAll();
    text.actionName = QStringLiteral("confirm");
    text.actionColor = skinOf(this).danger;
    text.cancelColor = skinOf(this).subtext;
    auto asking = askConfirmCard(window(), text);
    const bool confirmed = co_await asking;
    if (!alive || !confirmed)
        co_return;
    // No single session is named here: the id is 0 and the last argument is set instead.
    auto acting = act(api::endSession(session().api(), 0, true));
    co_await acting;
}

// Builds new content for the current state and swaps it in whole; no row is updated in place.
// Whatever must outlast a rebuild, such as _expanded, therefore lives in the screen and not in the
// widgets.
void SessionsScreen::rebuild()
{
    const AppLocalizations& strings = appStrings();
    const KestuSkin& skin = skinOf(this);
    // Read once, so that all rows measure their times from the same moment.
    const std::int64_t now = sessionsNowSeconds();
    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);

    // Tested before _error, so a list that has arrived wins over an error left from an earlier
    // load.
    if (!_response) {
        column->addStretch(1);
        if (_error) {
            column->addWidget(new TextLine(errorText(), 15, TextLine::Tone::secondary, Qt::AlignHCenter));
        } else {
            auto* spinner = new Spinner(32, nullptr);
            column->addWidget(spinner, 0, Qt::AlignHCenter);
        }
        column->addStretch(1);
        replaceScrollContent(_scroll, content);
        return;
    }

    // Captures by reference, which holds only because the lambda is used within this call. The tap
    // handler below outlives the call, so it captures this and a copy of the session.
    auto sessionRow = [&](const SessionInfo& info) {
        QStringList lines;
        sessionsAddLine(lines, sessionPlaceLine(QString::fromStdString(info.place()), QString::fromStdString(info.ip())));
        if (!info.app_version().empty())
            lines.append(QStringLiteral("Velk ") + QString::fromStdString(info.app_version()));
        lines.append(strings.sessionsSignedIn(sessionWhen(info.created_at(), now, strings)));
        // The current session is in use right now, so a last-seen time would say nothing; zero
        // means there is no time to show.
        if (!info.current() && info.last_seen() > 0)
            lines.append(strings.sessionsLastSeen(sessionWhen(info.last_seen(), now, strings)));
        QWidget* end = nullptr;
        // This device's own row gets no end button; the null is passed on as an empty trailing
        // slot.
        if (!info.current()) {
            auto* button = new IconButton(Icons::logout, 22, nullptr);
            button->setToolTip(strings.sessionsEnd());
            // endButtonOf() finds the button by this property, so name and type must match what it
            // reads.
            button->setProperty("sessionId", QVariant::fromValue<qulonglong>(info.id()));
            button->setOnTap([this, info] { runLogged(endOne(info), QStringLiteral("sessions: end one")); });
            end = button;
        }
        return new InfoRow(sessionPlatformIcon(info.platform()), info.current() ? skin.accent : skin.subtext,
                           sessionDeviceName(info.device(), strings), lines, end);
    };

    QList<QWidget*> mine;
    QList<QWidget*> others;
    for (const SessionInfo& info : _response->sessions())
        (info.current() ? mine : others).append(sessionRow(info));

    column->addWidget(new SectionLabel(strings.sessionsThisDevice()));
    auto* minePanel = new SettingsPanel(mine);
    // The translated heading doubles as the object name, and titlesIn() looks panels up by it.
    // Callers must pass the heading in the current language.
    minePanel->setObjectName(strings.sessionsThisDevice());
    column->addWidget(minePanel);
    column->addWidget(sessionsGap(18));
    column->addWidget(new SectionLabel(strings.sessionsOthers()));
    if (others.isEmpty()) {
        auto* none = new TextLine(strings.sessionsNone(), 14, TextLine::Tone::secondary);
        none->setContentsMargins(16, 8, 16, 8);
        column->addWidget(none);
    } else {
        auto* othersPanel = new SettingsPanel(others);
        othersPanel->setObjectName(strings.sessionsOthers());
        column->addWidget(othersPanel);
    }
    // With a single other session its own row button is enough, so the shared one appears from two
    // upward.
    if (others.size() >= 2) {
        column->addWidget(sessionsGap(12));
        auto* endAllButton = new PanelButton(
            strings.sessionsEndAll(), [this] { runLogged(endAll(), QStringLiteral("sessions: end all")); });
        endAllButton->setObjectName(QStringLiteral("endAll"));
        column->addWidget(endAllButton);
    }

    column->addWidget(sessionsGap(18));
    column->addWidget(new SectionLabel(strings.sessionsHistory()));
    QList<QWidget*> history;
    const int total = _response->history_size();
    // With 12 records the collapsed page shows 5 and the expanded one 12. With 3 it shows 3 either
    // way, and no toggle is added below.
    const int shown = _expanded ? total : std::min(total, kHistoryShown);
    for (int i = 0; i < shown; ++i) {
        const SignInRecord& record = _response->history(i);
        QString title = sessionWhen(record.at(), now, strings);
        const QString method = sessionMethodName(QString::fromStdString(record.method()), strings);
        if (!method.isEmpty())
            title += QStringLiteral(" · ") + method;
        QStringList lines;
        lines.append(sessionDeviceName(record.device(), strings));
        sessionsAddLine(lines,
                        sessionPlaceLine(QString::fromStdString(record.place()), QString::fromStdString(record.ip())));
        lines.append(sessionEndedText(record, now, strings));
        // A live sign-in stands out by the main text colour; ended ones are dimmed.
        history.append(new InfoRow(sessionPlatformIcon(record.platform()),
                                   record.ended_at() != 0 ? skin.subtext : skin.text, title, lines));
    }
    if (!history.isEmpty()) {
        auto* historyPanel = new SettingsPanel(history);
        historyPanel->setObjectName(strings.sessionsHistory());
        column->addWidget(historyPanel);
    }
    if (total > kHistoryShown) {
        auto* toggle = new TextButton(nullptr);
        toggle->setObjectName(QStringLiteral("historyToggle"));
        // The label receives the full count, 12 in the example above, not the 7 still hidden.
        toggle->setText(_expanded ? strings.sessionsHistoryLess() : strings.sessionsHistoryMore(total));
        toggle->setOnTap([this] {
            _expanded = !_expanded;
            rebuild();
        });
        column->addWidget(sessionsGap(6));
        column->addWidget(toggle, 0, Qt::AlignHCenter);
    }
    column->addWidget(sessionsGap(18));
    column->addWidget(new TextLine(strings.sessionsGeoCredit(), 12, TextLine::Tone::secondary, Qt::AlignHCenter));
    column->addStretch(1);
    replaceScrollContent(_scroll, content);
}

// Reads the titles back from the widgets on screen. The result is empty during the spinner or
// error state, and for a section without a panel, such as the others when there are none.
QStringList SessionsScreen::titlesIn(const QString& section) const
{
    QStringList titles;
    if (!_scroll->widget())
        return titles;
    auto* panel = _scroll->widget()->findChild<SettingsPanel*>(section);
    if (!panel)
        return titles;
    for (QWidget* row : panel->rows())
        if (auto* info = qobject_cast<InfoRow*>(row))
            titles.append(info->title());
    return titles;
}

// Null unless at least two other sessions are listed, since rebuild() adds the button only then.
Pressable* SessionsScreen::endAllButton() const
{
    return _scroll->widget() ? _scroll->widget()->findChild<Pressable*>(QStringLiteral("endAll")) : nullptr;
}

Pressable* SessionsScreen::historyToggle() const
{
    return _scroll->widget() ? _scroll->widget()->findChild<Pressable*>(QStringLiteral("historyToggle")) : nullptr;
}

Pressable* SessionsScreen::endButtonOf(std::uint64_t id) const
{
    if (!_scroll->widget())
        return nullptr;
    for (IconButton* button : _scroll->widget()->findChildren<IconButton*>())
        if (button->property("sessionId").toULongLong() == id)
            return button;
    return nullptr;
}

}  // namespace kestu
