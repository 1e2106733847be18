/*
 * Gathers facts about the running build into sections, which rebuild draws as rows and asText
 * joins into text for the clipboard. The page's state is a few flags and the last report number;
 * code that changes them calls rebuild, which draws everything anew. For staff, sendLog starts
 * sendNow, which builds a report, posts it and keeps the number from the answer. The coroutines
 * can outlive the page, so they check a QPointer after waiting, and sending also checks that the
 * session still has the token it began with.
 */
#include "app/screens/settings/diagnostics_screen.h"

#include <memory>

#include <QtCore/QOperatingSystemVersion>
#include <QtCore/QPointer>
#include <QtCore/QSysInfo>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/app_version.h"
#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/push.h"
#include "app/net/session.h"
#include "app/playback/mpv_player.h"
#include "app/playback/playback_session.h"
#include "app/screens/settings/settings_rows.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

// One source shared by all pages, made on first use. It starts empty, and sendNow then falls back
// to readDiagnosticReport.
DiagnosticsScreen::ReportSource& diagReportSource()
{
    static DiagnosticsScreen::ReportSource source;
    return source;
}

// One label–value line: the label in a 120-unit column, the value selectable.
QWidget* diagRow(const QString& label, const QString& value)
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 10, 14, 10);
    auto* name = new QLabel(label);
    name->setFixedWidth(120);
    QFont small = name->font();
    small.setPixelSize(textPx(12));
    name->setFont(small);
    // HexArgb keeps the colour's alpha, which the default form of QColor::name would drop.
    followSkinStyle(name, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; background: transparent;").arg(skin.subtext.name(QColor::HexArgb));
    });
    auto* shown = new QLabel(value);
    QFont mono(QStringLiteral("monospace"));
    // The hint makes Qt choose another fixed-width font where no family called "monospace" is
    // found.
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(textPx(12));
    shown->setFont(mono);
    shown->setWordWrap(true);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    followSkinStyle(shown, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; background: transparent;").arg(skin.text.name(QColor::HexArgb));
    });
    line->addWidget(name);
    line->addWidget(shown, 1);
    return row;
}

}  // namespace

std::optional<std::int64_t> diagnosticReportNumber(int status, const QByteArray& body)
{
    if (status != 201)
        return std::nullopt;
    bool ok = false;
    // The number may have white space around it: " 42\n" gives 42. An empty body, "12a" or a
    // number too large for 64 bits clears `ok`, while "0" and "-3" parse and are refused by the
    // lower bound.
    const qlonglong number = body.trimmed().toLongLong(&ok);
    if (!ok || number < 1)
        return std::nullopt;
    return number;
}

void DiagnosticsScreen::setReportSource(ReportSource source) { diagReportSource() = std::move(source); }

DiagnosticsScreen::DiagnosticsScreen(QWidget* parent)
    : QWidget(parent)
    , _scroll(settingsScrollArea(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    // The upload part is drawn only for a non-empty staff role, so a change of role has to redraw
    // the page.
    connect(&session().staffRole, &ChangeNotifier::changed, this, &DiagnosticsScreen::rebuild);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &DiagnosticsScreen::rebuild);
    // `_loading` starts as true, so this first draw has "Re-read" and the copy of all sections
    // switched off until load is done.
    rebuild();
    runLogged(load(), QStringLiteral("diagnostics: push state"));
}

DiagnosticsScreen::~DiagnosticsScreen() = default;

QCoro::Task<void> DiagnosticsScreen::load()
{
    const QPointer<DiagnosticsScreen> alive(this);
    auto reading = pushDiagnostics();
    // Only the end of the reading matters here; its result is not used.
    co_await reading;
    if (!alive)
        co_return;
    _pushRead = true;
    _loading = false;
    rebuild();
}

// Reads the session, socket and player state anew at each call and caches nothing, so rebuild and
// asText each get the values of their own moment.
QList<DiagnosticSection> DiagnosticsScreen::sections() const
{
    const User* me = session().user();
    const bool channel = session().api().socketState() != SocketState::disconnected;
    return {
        {QStringLiteral("BUILD"),
         {{QStringLiteral("version"), QStringLiteral("v") + QLatin1String(kAppVersion)},
          {QStringLiteral("platform"), QStringLiteral("linux")},
          {QStringLiteral("os version"), QSysInfo::prettyProductName()}}},
        {QStringLiteral("CONNECTION"),
         {{QStringLiteral("socket"), channel ? QStringLiteral("connected") : QStringLiteral("DOWN")},
          {QStringLiteral("signed in"),
           me ? QStringLiteral("@") + QString::fromStdString(me->username()) : QStringLiteral("no")}}},
        {QStringLiteral("PUSH"),
         {{QStringLiteral("state"), _pushRead ? QStringLiteral("no push on this platform") : QStringLiteral("reading…")}}},
        {QStringLiteral("GOOGLE SIGN-IN"), {{QStringLiteral("last attempt"), QStringLiteral("not attempted")}}},
        {QStringLiteral("VIDEO"),
         {{QStringLiteral("engine"), videoEngineName()}, {QStringLiteral("asked at startup"), videoEngineNote()}}},
    };
}

// Gives each section its title on one line and its rows below, indented by two spaces, as in
// "BUILD", then "  platform: linux". A blank line parts the sections, and the text ends without a
// line break.
QString DiagnosticsScreen::asText() const
{
    QStringList blocks;
    for (const DiagnosticSection& section : sections()) {
        QStringList lines{section.title};
        for (const auto& [label, value] : section.rows)
            lines.append(QStringLiteral("  ") + label + QStringLiteral(": ") + value);
        blocks.append(lines.join(QLatin1Char('\n')));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

void DiagnosticsScreen::copy()
{
    QGuiApplication::clipboard()->setText(asText());
    // The clipboard is already filled at this point, so with no messenger only the notice is left
    // out.
    if (ToastHost* host = appMessenger())
        host->showSnackBar(noticeSnackBar(appStrings().diagCopied()));
}

void DiagnosticsScreen::copyLog(int lines) { runLogged(copyLogNow(lines), QStringLiteral("diagnostics: copy log")); }

QCoro::Task<void> DiagnosticsScreen::copyLogNow(int lines)
{
    const QPointer<DiagnosticsScreen> alive(this);
    auto reading = readLogTail(lines);
    const QString text = co_await reading;
    // The clipboard belongs to the application, so the text is delivered even if the page closed
    // during the reading; only the notice needs the page.
    QGuiApplication::clipboard()->setText(text);
    // Lines are counted as line breaks plus one: "a\nb\nc" has two breaks and is reported as 3
    // lines.
    if (alive)
        if (ToastHost* host = appMessenger())
            host->showSnackBar(
                noticeSnackBar(appStrings().diagLogCopied(int(text.count(QLatin1Char('\n'))) + 1), std::chrono::seconds(2)));
}

void DiagnosticsScreen::sendLog()
{
    const std::optional<QString>& token = session().token();
    // One upload at a time: a call during a running one does nothing, nor does a call while signed
    // out.
    if (_sending || !token)
        return;
    // Set before the rebuild, so the button is redrawn with its sending text and without a
    // callback.
    _sending = true;
    rebuild();
    // `token` refers to the session's own value; sendNow takes a copy, which lets it notice later
    // that the account has changed.
    runLogged(sendNow(*token), QStringLiteral("diagnostics: send log"));
}

QCoro::Task<void> DiagnosticsScreen::sendNow(QString token)
{
    const QPointer<DiagnosticsScreen> alive(this);
    const QUrl address(ServerConfig::httpBase() + QStringLiteral("/diagnostics/logs"));
    // Owned by the coroutine, because the manager owns its replies and must live until the answer
    // has been read, even if the page goes meanwhile.
    auto http = std::make_unique<QNetworkAccessManager>();
    std::optional<std::int64_t> number;
    bool sent = false;
    try {
        auto building = diagReportSource() ? diagReportSource()(token) : readDiagnosticReport(token);
        const QByteArray report = co_await building;
        // The page went, or the account changed while the report was built: nothing leaves.
        if (alive && session().token() == std::optional<QString>(token)) {
            // From here on a missing number counts as a failure. If the check above stops the
            // upload, `sent` stays false and no failure is announced.
            sent = true;
            QNetworkRequest request(address);
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=utf-8"));
            QPointer<QNetworkReply> reply = http->post(request, report);
            // The limit runs on the application clock.
            Timer limit;
            // After 120,000 ms, two minutes, the abort makes the reply emit finished, which wakes
            // the wait below. The lambda holds a QPointer, so it does nothing once the reply is
            // gone.
            limit.start(kUploadLimitMs, [reply] {
                if (reply)
                    reply->abort();
            });
            // A finished reply does not emit the signal again, so waiting for it without this test
            // would never end.
            if (!reply->isFinished())
                co_await qCoro(reply.data(), &QNetworkReply::finished);
            limit.stop();
            // An aborted upload leaves `number` empty and so ends as a failure. Other errors go on
            // to the status check, which refuses anything but a 201; with no HTTP answer at all
            // the attribute is unset and reads as 0.
            if (reply && reply->error() != QNetworkReply::OperationCanceledError) {
                number = diagnosticReportNumber(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                                reply->readAll());
            }
            if (reply)
                reply->deleteLater();
        }
    } catch (const std::exception&) {
        sent = true;  // no report could be built: a failure to tell
        number.reset();
    }
    if (!alive)
        co_return;
    // If the account changed during the upload, a number that did arrive is neither kept nor
    // reported as a failure. A failed upload leaves the number of an earlier one in place.
    if (number && session().token() == std::optional<QString>(token))
        _report = number;
    else if (sent && !number)
        if (ToastHost* host = appMessenger())
            host->showSnackBar(noticeSnackBar(appStrings().diagSendFailed()));
    _sending = false;
    rebuild();
}

void DiagnosticsScreen::rebuild()
{
    const AppLocalizations& strings = appStrings();
    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);
    column->setContentsMargins(14, 14, 14, 28);
    column->addWidget(new TextLine(strings.diagIntro(), 12, TextLine::Tone::secondary));
    column->addSpacing(12);
    // Cleared first, because the old buttons go with the old content; without a staff role both
    // stay null.
    _send = nullptr;
    _copyReport = nullptr;
    if (!session().staffRole.value().isEmpty()) {
        // An empty callback leaves the button in view but without an action while a report is
        // under way or nobody is signed in.
        const bool mayStart = !_sending && session().token().has_value();
        auto* send = new GlossyButton(_sending ? strings.diagSendingLog() : strings.diagSendLog(),
                                      mayStart ? Pressable::Callback([this] { sendLog(); }) : Pressable::Callback(),
                                      false, 0.8, Icons::upload);
        send->setObjectName(QStringLiteral("sendLog"));
        _send = send;
        column->addWidget(send);
        column->addSpacing(6);
        column->addWidget(new TextLine(strings.diagSendLogNote(), 12, TextLine::Tone::secondary));
        if (_report) {
            auto* copyId = new TextButton(nullptr);
            copyId->setObjectName(QStringLiteral("copyReport"));
            copyId->setText(strings.diagCopyReportId(int(*_report)));
            // The handler keeps its own copy of the digits, so it needs neither the page nor
            // `_report` when tapped.
            const QString digits = QString::number(*_report);
            copyId->setOnTap([digits] { QGuiApplication::clipboard()->setText(digits); });
            _copyReport = copyId;
            column->addWidget(copyId, 0, Qt::AlignLeading);
        }
        column->addSpacing(14);
    }
    for (const DiagnosticSection& section : sections()) {
        column->addWidget(new SectionLabel(section.title));
        QList<QWidget*> rows;
        for (const auto& [label, value] : section.rows)
            rows.append(diagRow(label, value));
        column->addWidget(new SettingsPanel(rows));
        column->addSpacing(14);
    }
    auto* pair = new QHBoxLayout;
    pair->setSpacing(10);
    // Held back while loading, as the text copied before the first reading ends would say
    // "reading…".
    pair->addWidget(new GlossyButton(strings.diagCopyAll(), _loading ? Pressable::Callback() : [this] { copy(); }, false,
                                     0.8, Icons::contentCopy));
    pair->addWidget(new GlossyButton(QStringLiteral("Re-read"), _loading ? Pressable::Callback() : [this] {
        // Raising the flag and redrawing before the load takes the callback off this button, so a
        // second reading cannot start until load lowers the flag again.
        _loading = true;
        rebuild();
        runLogged(load(), QStringLiteral("diagnostics: push state"));
    }, false, 0.8, Icons::refresh));
    column->addLayout(pair);
    column->addSpacing(10);
    // The log copies work during loading too, since they read the log's tail and not the sections.
    column->addWidget(new GlossyButton(strings.diagCopyLog(), [this] { copyLog(150); }, false, 0.8, Icons::article));
    column->addSpacing(10);
    column->addWidget(new GlossyButton(strings.diagCopyLogShort(), [this] { copyLog(40); }, false, 0.8, Icons::shortText));
    column->addStretch(1);
    replaceScrollContent(_scroll, content);
}

}  // namespace kestu
