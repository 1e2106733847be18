/*
 * Finds, downloads, verifies and installs a newer build, then hands over to it. A check fetches
 * the manifest and keeps an offer when its build number is higher; an update streams that offer's
 * archive to disk, tests hash and signature, and goes straight on to the install, which swaps
 * folders by rename and launches the new program. The state member gates these steps: each
 * coroutine returns at once unless the state allows it, and listeners hear of progress through one
 * signal. The object may be destroyed while a coroutine waits, so a guarded pointer is tested
 * after waits before members are used again.
 */
#include "app/desktop/desktop_update.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <nlohmann/json.hpp>

#include "app/core/app_version.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/net/config.h"
#include "app/net/idle.h"
#include "platform/lazy_library.h"
#include "platform/update_archive.h"

#ifndef KESTU_UPDATE_PUBLIC_KEY
#define KESTU_UPDATE_PUBLIC_KEY ""
#endif
#ifndef KESTU_WEB_HOST
#define KESTU_WEB_HOST ""
#endif

namespace kestu {

namespace {

// Names the download folders and is also the pattern the sweep deletes by, so both must keep using
// the same prefix.
constexpr char kFolderPrefix[] = "velk-update-";

std::runtime_error updateFailure(const QString& text) { return std::runtime_error(text.toStdString()); }

QString updateErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The version text as one plain file name part.
QString plainName(const QString& text)
{
    // Keeps ASCII letters, digits, dot, hyphen and underscore; "1.0/b 2" becomes "1.0_b_2". With
    // no slash left, the text cannot add a folder level to the path.
    QString out = text;
    for (QChar& c : out) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-')
            && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    return out;
}

QString origin(const QUrl& url)
{
    // Origins are compared as exact text. An explicitly written port stays in, even the scheme's
    // default one, so an https address with ":443" differs from the same host without it.
    QString out = url.scheme().toLower() + QStringLiteral("://") + url.host().toLower();
    if (url.port() != -1)
        out += QLatin1Char(':') + QString::number(url.port());
    return out;
}

bool writable(const QString& path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; }

// A fresh folder only this user can enter, made by mkdtemp (exclusive, 0700).
QString makePrivateFolder(const QString& parent, const QString& prefix)
{
    // mkdtemp overwrites the six X in this buffer with the name it chose, so the buffer has to be
    // writable and is what gets decoded below.
    QByteArray pattern = QFile::encodeName(parent + QLatin1Char('/') + prefix) + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw updateFailure(QStringLiteral("cannot make a private folder: ") + QString::fromLocal8Bit(std::strerror(errno)));
    return QFile::decodeName(pattern);
}

// One HTTP answer; a status of 0 means that none arrived.
struct Fetched {
    int status = 0;
    QByteArray body;
};

}  // namespace

std::int64_t buildNumberOf(const QString& version)
{
    QString rest = version;
    if (rest.startsWith(QLatin1Char('v')))
        rest.remove(0, 1);
    const QStringList parts = rest.split(QLatin1Char('_'));
    QString dotted = parts.value(0);
    dotted.remove(QLatin1Char('.'));
    bool ok = false;
    std::int64_t major = dotted.toLongLong(&ok);
    if (!ok)
        major = 0;
    // Without a readable suffix the build takes 99, which ranks it above suffixed builds of the
    // same version up to _98. The suffix has two digits of room before it runs into the next
    // version's numbers.
    std::int64_t minor = 99;
    if (parts.size() >= 2) {
        const std::int64_t n = parts.at(1).toLongLong(&ok);
        if (ok)
            minor = n;
    }
    return major * 100 + minor;
}

QByteArray signedUpdateText(std::int64_t build, const QString& version, const QByteArray& sha256)
{
    // The signer must produce these exact bytes, with no newline after the hex; any difference
    // makes the signature fail.
    return QByteArray::number(qint64(build)) + '\n' + version.toUtf8() + '\n' + sha256.toHex();
}

namespace {

// The types come from the header at compile time, the addresses from the library at run time. The
// pointers may be called only while `missing` is empty.
struct UpdateSignatureEntries {
    decltype(&::sodium_init) init = nullptr;
    decltype(&::crypto_sign_verify_detached) verify = nullptr;
    std::string missing;
};

// libsodium opened on the first update check rather than mapped at start.
const UpdateSignatureEntries& updateSignatureEntries()
{
    // Runs once per process, so a failed load is remembered and not tried again until the next
    // start.
    static const UpdateSignatureEntries entries = [] {
        // Never closed: a check may still run while the program ends.
        static auto* library = new platform::LazyLibrary({"libsodium.so.23", "libsodium.so"});
        UpdateSignatureEntries found;
        if (!library->load()) {
            found.missing = library->error();
            return found;
        }
        library->lookUp(found.init, "sodium_init", found.missing);
        library->lookUp(found.verify, "crypto_sign_verify_detached", found.missing);
        // sodium_init returns 1 when it had already run, so only a negative result is a failure.
        // Testing `missing` first keeps a null pointer from being called.
        if (found.missing.empty() && found.init() < 0)
            found.missing = "libsodium did not start";
        return found;
    }();
    return entries;
}

}  // namespace

bool updateSignatureHolds(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    // The verify call reads a fixed 32 bytes of key and 64 of signature whatever the arrays hold,
    // so other lengths must be turned away before it.
    if (publicKey.size() != qsizetype(crypto_sign_PUBLICKEYBYTES) || signature.size() != qsizetype(crypto_sign_BYTES))
        return false;
    // Without the library no signature can be checked, so none holds.
    const UpdateSignatureEntries& sodium = updateSignatureEntries();
    if (!sodium.missing.empty()) {
        dlog(QStringLiteral("update: signatures cannot be checked: ") + QString::fromStdString(sodium.missing));
        return false;
    }
    return sodium.verify(reinterpret_cast<const unsigned char*>(signature.constData()),
                         reinterpret_cast<const unsigned char*>(message.constData()), std::size_t(message.size()),
                         reinterpret_cast<const unsigned char*>(publicKey.constData()))
           == 0;
}

UpdateSources builtInUpdateSources()
{
    UpdateSources sources;
    const QString main = ServerConfig::mainHost();
    const QString web = QStringLiteral(KESTU_WEB_HOST).isEmpty() ? main : QStringLiteral(KESTU_WEB_HOST);
    const QUrl first(QStringLiteral("https://") + main + QStringLiteral("/download/"));
    // The third try returns to the main host, which gives it a second chance after a passing
    // transport failure.
    sources.manifestBases = {first, QUrl(QStringLiteral("https://") + web + QStringLiteral("/kestu/download/")), first};
    sources.archiveOrigins = {QStringLiteral("https://") + main.toLower(), QStringLiteral("https://") + web.toLower()};
    sources.downloadPage = QUrl(QStringLiteral("https://") + web + QStringLiteral("/download"));
    // The development server serves updates signed with the development key
    // that scripts/run builds in, over its own plain address.
    if (const QString dev = qEnvironmentVariable("KESTU_UPDATE_DEV_BASE"); !dev.isEmpty()
        && ServerConfig::isLoopbackHost(QUrl(dev).host())) {
        // Resolving a file name replaces whatever follows the last slash. From "/updates" the
        // manifest would become "/latest.json"; from "/updates/" it is "/updates/latest.json".
        const QUrl base(dev.endsWith(QLatin1Char('/')) ? dev : dev + QLatin1Char('/'));
        sources.manifestBases = {base, base, base};
        sources.archiveOrigins = {origin(base)};
    }
    sources.publicKey = QByteArray::fromHex(QByteArrayLiteral(KESTU_UPDATE_PUBLIC_KEY));
    const QString program = QCoreApplication::applicationFilePath();
    // The folder of the running executable is taken as the whole install, and the swap later
    // replaces all of it.
    sources.installDir = QFileInfo(program).absolutePath();
    sources.programName = QFileInfo(program).fileName();
    sources.tempDir = QDir::tempPath();
    sources.appVersion = QStringLiteral("v") + QLatin1String(kAppVersion);
    return sources;
}

DesktopUpdate::DesktopUpdate(UpdateSources sources, QObject* parent)
    : QObject(parent)
    , _sources(std::move(sources))
    , _http(new QNetworkAccessManager(this))
{
    // Defaults that work without a host. The two guard callbacks stay empty, which the install
    // step accepts: it then launches with an empty environment map.
    _handover.launch = [](const QString& program, const QMap<QString, QString>& environment) {
        return platform::startDetached(program, {}, environment);
    };
    _handover.exit = [](int code) { QCoreApplication::exit(code); };
}

DesktopUpdate::~DesktopUpdate() = default;

bool DesktopUpdate::canSelfUpdate() const
{
    if (_sources.publicKey.size() != qsizetype(crypto_sign_PUBLICKEYBYTES) || _sources.installDir.isEmpty())
        return false;
    // The swap renames the install folder, so both it and its parent must be ours to write.
    const QFileInfo install(_sources.installDir);
    // Renaming an entry needs write access to the folder that contains it, hence the test on the
    // parent.
    return install.isDir() && writable(_sources.installDir) && writable(install.absolutePath());
}

QString DesktopUpdate::manifestName() const
{
    return _sources.appVersion.contains(QLatin1Char('_')) ? QStringLiteral("test.json") : QStringLiteral("latest.json");
}

void DesktopUpdate::setState(UpdateState state)
{
    // Emits even when the state stays the same, so listeners must cope with repeated signals.
    _state = state;
    Q_EMIT changed();
}

void DesktopUpdate::showStateForPreview(UpdateState state, std::optional<QString> version, std::optional<double> progress)
{
    // Version and progress go in before the state, because setState emits and listeners read all
    // three.
    _version = std::move(version);
    _progress = progress;
    setState(state);
}

void DesktopUpdate::start()
{
    if (!canSelfUpdate())
        return;
    sweepLeftovers();
    // The first check waits until the window has been left alone a while:
    // it brings up the TLS stack and its threads, which the start does not need.
    if (animationsResting().value()) {
        runLogged(check(), QStringLiteral("update: check"));
    } else if (!_firstCheck) {
        // The kept connection stops a second start() from adding another while this one waits. It
        // is cut before the check runs, so later rests do not start further checks.
        _firstCheck = connect(&animationsResting(), &ChangeNotifier::changed, this, [this] {
            if (!animationsResting().value())
                return;
            disconnect(_firstCheck);
            runLogged(check(), QStringLiteral("update: check"));
        });
    }
    // Runs independently of the wait above: even if the window never comes to rest, a check starts
    // after 1800 s.
    if (!_periodic.isActive())
        _periodic.startPeriodic(kCheckPeriodMs, [this] { runLogged(check(), QStringLiteral("update: check")); });
}

void DesktopUpdate::sweepLeftovers()
{
    // Download folders of earlier runs, and the install an earlier update replaced.
    const QDir temp(_sources.tempDir);
    const auto entries = temp.entryInfoList({QLatin1String(kFolderPrefix) + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& each : entries) {
        // The temporary folder can be shared between users, so only real folders owned by this one
        // are deleted.
        if (each.isSymLink() || each.ownerId() != ::getuid())
            continue;
        QDir(each.absoluteFilePath()).removeRecursively();
    }
    // A successful swap leaves the replaced install under this name; installVerified must use the
    // same suffix.
    const QString old = _sources.installDir + QStringLiteral(".old");
    const QFileInfo oldInfo(old);
    if (oldInfo.isDir() && !oldInfo.isSymLink())
        QDir(old).removeRecursively();
}

QCoro::Task<QByteArray> DesktopUpdate::fetchManifest()
{
    QPointer<DesktopUpdate> self(this);
    const auto& bases = _sources.manifestBases;
    for (int i = 0; i < bases.size(); ++i) {
        const QUrl url = bases.at(i).resolved(QUrl(manifestName()));
        QNetworkRequest request(url);
        // Redirects are followed, but not from https down to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QPointer<QNetworkReply> reply = _http->get(request);
        Completer<Fetched> done;
        auto timedOut = std::make_shared<bool>(false);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done] {
            Fetched fetched;
            fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // No status means the request failed below HTTP, which becomes an exception. Any
            // answer, a 404 included, completes normally and is judged after the wait.
            if (fetched.status == 0) {
                done.fail(updateFailure(reply->errorString()));
            } else {
                fetched.body = reply->readAll();
                done.complete(fetched);
            }
            reply->deleteLater();
        });
        Timer limit;
        // Aborting makes the reply emit finished, and that ends the wait below. The flag is set
        // first so the error can be reported as a timeout.
        limit.start(kManifestLimitMs, [reply, timedOut] {
            *timedOut = true;
            if (reply)
                reply->abort();
        });
        auto finished = done.future();
        try {
            const Fetched fetched = co_await finished;
            if (fetched.status != 200)
                throw updateFailure(QStringLiteral("manifest ") + QString::number(fetched.status));
            co_return fetched.body;
        } catch (const std::runtime_error& e) {
            const QString text = *timedOut ? QStringLiteral("timed out") : updateErrorText(e);
            // An answer with a status ends the tries; only a transport failure goes on.
            if (text.startsWith(QLatin1String("manifest ")))
                throw;
            // `self` has to be tested first: `bases` refers into this object and is gone with it.
            if (!self || i == bases.size() - 1)
                throw updateFailure(text);
            dlog(QStringLiteral("update: check try ") + QString::number(i + 1) + QStringLiteral(": ") + text);
        }
    }
    // Reached only with an empty list, since the last entry either returns or throws.
    throw updateFailure(QStringLiteral("no manifest address"));
}

QCoro::Task<void> DesktopUpdate::check()
{
    // A running download or install is left alone. An offer already on show may be checked again
    // and replaced by a newer one.
    if (!canSelfUpdate() || _state == UpdateState::downloading || _state == UpdateState::ready
        || _state == UpdateState::installing)
        co_return;
    QPointer<DesktopUpdate> self(this);
    // A later check overtakes an earlier one: if check 2 starts while check 1 waits, check 1
    // resumes, sees 1 against 2 and leaves the state untouched.
    const int generation = ++_checkGeneration;
    setState(UpdateState::checking);
    try {
        auto fetching = fetchManifest();
        const QByteArray body = co_await fetching;
        if (!self || generation != _checkGeneration)
            co_return;
        UpdateOffer offer = parseUpdateManifest(body);
        // An equal build is no update: running 2926 against an offer of 2926 goes idle, while an
        // offer of 3099 becomes available.
        if (buildNumberOf(_sources.appVersion) >= offer.build) {
            _state = UpdateState::idle;
        } else {
            _version = offer.version;
            _offer = offer;
            // Written directly instead of through setState, so one signal at the end announces
            // state, version and offer together.
            _state = UpdateState::available;
        }
    } catch (const std::exception& e) {
        if (!self || generation != _checkGeneration)
            co_return;
        dlog(QStringLiteral("update: check: ") + updateErrorText(e));
        _state = UpdateState::failed;
    }
    Q_EMIT changed();
}

QCoro::Task<void> DesktopUpdate::update()
{
    // Needs an offer from an earlier check; in any other state a call does nothing.
    if (_state != UpdateState::available || !_offer || !canSelfUpdate())
        co_return;
    QPointer<DesktopUpdate> self(this);
    _progress.reset();
    setState(UpdateState::downloading);
    try {
        auto downloading = download();
        co_await downloading;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        dlog(QStringLiteral("update: download: ") + updateErrorText(e));
        setState(UpdateState::failed);
        co_return;
    }
    if (!self)
        co_return;
    // install() acts only in the ready state, so this must come before the call.
    setState(UpdateState::ready);
    auto installing = install();
    co_await installing;
}

QCoro::Task<void> DesktopUpdate::download()
{
    // A copy in the coroutine's own frame, so it stays valid across the wait whatever happens to
    // the member.
    const UpdateOffer offer = *_offer;
    // Only https from a host of ours; the signature is checked as well, but
    // nothing is fetched from elsewhere in the first place.
    if (!_sources.archiveOrigins.contains(origin(offer.url))
        || (offer.url.scheme() != QLatin1String("https") && !ServerConfig::isLoopbackHost(offer.url.host())))
        throw updateFailure(QStringLiteral("archive address not allowed: ") + offer.url.toString());

    const QString folder = makePrivateFolder(_sources.tempDir, QLatin1String(kFolderPrefix));
    const QString path = folder + QStringLiteral("/velk-update-") + plainName(offer.version) + QStringLiteral(".tar.gz");
    // O_EXCL and O_NOFOLLOW refuse anything already at this name, a link included, and O_CLOEXEC
    // keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw updateFailure(QStringLiteral("cannot write the archive: ") + QString::fromLocal8Bit(std::strerror(errno)));
    QFile file;
    // The file object now owns the descriptor and closes it on every way out.
    file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);

    struct Transfer {
        Completer<int> done;
        Timer watchdog;
        QString failed;
        QCryptographicHash hash{QCryptographicHash::Sha256};
        qint64 received = 0;
    };
    // This frame holds the lasting reference; the handlers hold weak ones. Declared after `file`,
    // it is destroyed before it, so a handler that can still lock the transfer can also use the
    // captured file.
    auto transfer = std::make_shared<Transfer>();
    QPointer<DesktopUpdate> self(this);
    QNetworkRequest request(offer.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply = _http->get(request);
    std::weak_ptr<Transfer> weak = transfer;
    // Covers the time until a 200 answer arrives, 30 s. After that the same timer is restarted
    // with 120 s for each chunk, so a slow but steady download has no overall limit.
    transfer->watchdog.start(kHeadLimitMs, [reply, weak] {
        if (auto t = weak.lock())
            t->failed = QStringLiteral("no answer in time");
        if (reply)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, weak] {
        auto t = weak.lock();
        if (!t)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200) {
            t->failed = QStringLiteral("download ") + QString::number(status);
            reply->abort();
            return;
        }
        t->watchdog.start(kChunkLimitMs, [reply, weak] {
            if (auto t2 = weak.lock())
                t2->failed = QStringLiteral("the download stalled");
            if (reply)
                reply->abort();
        });
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, self, reply, weak, &file] {
        // Data still arriving after a failure is ignored, which keeps the first reason.
        auto t = weak.lock();
        if (!t || !t->failed.isEmpty())
            return;
        const QByteArray chunk = reply->readAll();
        if (file.write(chunk) != chunk.size()) {
            t->failed = QStringLiteral("cannot write the archive");
            reply->abort();
            return;
        }
        // Hashing each chunk as it is written spares reading the archive again afterwards.
        t->hash.addData(chunk);
        t->received += chunk.size();
        t->watchdog.start(kChunkLimitMs, [reply, weak] {
            if (auto t2 = weak.lock())
                t2->failed = QStringLiteral("the download stalled");
            if (reply)
                reply->abort();
        });
        // A missing length reads as 0 and leaves the progress unset. With 5 MB of 20 MB received
        // it becomes 0.25, and the bound keeps it at 1 if more arrives than announced.
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (self && length >= 1) {
            _progress = qBound(0.0, double(t->received) / double(length), 1.0);
            Q_EMIT changed();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, weak] {
        if (auto t = weak.lock()) {
            t->watchdog.stop();
            // An abort also sets a reply error, so the text noted before it takes precedence.
            if (t->failed.isEmpty() && reply->error() != QNetworkReply::NoError)
                t->failed = reply->errorString();
            // Completes for failures as well; the reason travels in `failed` and is thrown after
            // the wait.
            t->done.complete(0);
        }
        reply->deleteLater();
    });
    auto finished = transfer->done.future();
    co_await finished;
    // Closing writes out buffered data before the archive can be unpacked.
    file.close();
    if (!transfer->failed.isEmpty())
        throw updateFailure(transfer->failed);
    if (!self)
        co_return;

    // Nothing unverified stays on disk.
    const QByteArray digest = transfer->hash.result();
    // The signature covers the manifest's hash, not the file itself. Only this comparison ties the
    // downloaded bytes to it, so neither test can stand in for the other.
    if (digest != offer.sha256) {
        QDir(folder).removeRecursively();
        throw updateFailure(QStringLiteral("the archive does not match its checksum"));
    }
    // Build and version are signed along with the hash, so an offer that pairs a signed archive
    // with another number or version text is refused.
    if (!updateSignatureHolds(_sources.publicKey, signedUpdateText(offer.build, offer.version, offer.sha256),
                              offer.signature)) {
        QDir(folder).removeRecursively();
        throw updateFailure(QStringLiteral("the archive's signature does not hold"));
    }
    // Set only after both tests pass; install() refuses to run while it is empty.
    _file = path;
}

QCoro::Task<void> DesktopUpdate::install()
{
    if (_state != UpdateState::ready || _file.isEmpty())
        co_return;
    QPointer<DesktopUpdate> self(this);
    setState(UpdateState::installing);
    try {
        // Runs without suspending, so the object needs no check before the state is set in the
        // handler.
        installVerified();
    } catch (const std::exception& e) {
        dlog(QStringLiteral("update: launching the installer: ") + updateErrorText(e));
        setState(UpdateState::failed);
        co_return;
    }
    co_await sleepFor(kExitDelayMs);
    if (self && _handover.exit)
        _handover.exit(0);
}

void DesktopUpdate::installVerified()
{
    const QFileInfo install(_sources.installDir);
    const QString parent = install.absolutePath();
    const QString name = install.fileName();
    // Created beside the install because rename cannot cross file systems. For /opt/app the new
    // folder is like /opt/.app.new-Ab12Cd and the replaced one /opt/app.old.
    const QString fresh = makePrivateFolder(parent, QLatin1Char('.') + name + QStringLiteral(".new-"));
    try {
        platform::unpackArchive(_file, fresh);
    } catch (...) {
        QDir(fresh).removeRecursively();
        throw;
    }
    // Tested before anything moves, so an archive without the program at its top level leaves the
    // install as it was.
    if (!QFileInfo(fresh + QLatin1Char('/') + _sources.programName).isExecutable()) {
        QDir(fresh).removeRecursively();
        throw updateFailure(QStringLiteral("the archive holds no ") + _sources.programName);
    }
    // The new folder is private while being filled; the install is not.
    QFile::setPermissions(fresh, QFile::permissions(_sources.installDir));

    const QString old = _sources.installDir + QStringLiteral(".old");
    // A rename onto a folder with content fails, so an earlier leftover has to go first. A link is
    // not followed or removed; the rename then fails and is reported.
    if (QFileInfo::exists(old) && !QFileInfo(old).isSymLink())
        QDir(old).removeRecursively();
    const auto rename = [](const QString& from, const QString& to) {
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    // On Linux the running program keeps its open and mapped files across the rename, so it can
    // carry on from the moved folder.
    if (!rename(_sources.installDir, old)) {
        QDir(fresh).removeRecursively();
        throw updateFailure(QStringLiteral("cannot move the install aside"));
    }
    if (!rename(fresh, _sources.installDir)) {
        // Undoes the first rename; without it the install path would stay empty.
        rename(old, _sources.installDir);
        QDir(fresh).removeRecursively();
        throw updateFailure(QStringLiteral("cannot put the new install in place"));
    }

    // The guard is given up before the launch so that the new copy can claim it.
    const QMap<QString, QString> environment = _handover.releaseInstance ? _handover.releaseInstance() : QMap<QString, QString>{};
    const QString program = _sources.installDir + QLatin1Char('/') + _sources.programName;
    if (!_handover.launch || !_handover.launch(program, environment)) {
        // Back to the install that runs now, and to being the one copy.
        rename(_sources.installDir, fresh);
        rename(old, _sources.installDir);
        QDir(fresh).removeRecursively();
        if (_handover.reclaimInstance)
            _handover.reclaimInstance();
        throw updateFailure(QStringLiteral("cannot start ") + program);
    }
}

namespace {
std::unique_ptr<DesktopUpdate>& updateInstance()
{
    // Built on first call and shared by the two accessors below, so both work on the same pointer.
    static std::unique_ptr<DesktopUpdate> update;
    return update;
}
}  // namespace

DesktopUpdate& desktopUpdate()
{
    auto& update = updateInstance();
    if (!update)
        update = std::make_unique<DesktopUpdate>(builtInUpdateSources());
    return *update;
}

// Destroys the previous updater, so references taken from desktopUpdate() earlier end here. Its
// hand-over callbacks go with it; a replacement keeps its own until setHandover is called on it.
void setDesktopUpdate(std::unique_ptr<DesktopUpdate> update) { updateInstance() = std::move(update); }

}  // namespace kestu
