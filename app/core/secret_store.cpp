/*
 * Keeps secrets in the desktop's secret service and falls back to a JSON file when there is no
 * service. A SecretStore with a service starts undecided; the first answer through onService
 * settles which backend it uses, and once that is the file, new operations skip the service.
 * Reading moves a secret left in the file over to the service, and writing to the service removes
 * the file copy. The names held by the service are listed in the preferences so that readAll can
 * find them, and values pass through addLogSecret for redaction.
 */
#include "app/core/secret_store.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <qt6keychain/keychain.h>

#include "app/core/app_paths.h"
#include "app/core/app_version.h"
#include "app/core/atomic_file.h"
#include "app/core/desktop_log.h"
#include "app/core/prefs.h"
#include "app/protocol/json_text.h"

namespace kestu {
namespace {

using Outcome = SecretBackend::Outcome;
using Result = SecretBackend::Result;

// Names (never values) of the secrets kept in the desktop's service, which
// cannot list them itself; the report needs them all to redact them.
const QString kServiceKeysPref = QStringLiteral("kestu.secrets.keys");

// Passed by name: GCC 12 mishandles temporaries inside co_await expressions.
const QString kNoValue;

// Each operation creates one keychain job and leaves it to run(), which starts it, waits and
// translates the job's error into an outcome.
class KeychainBackend final : public SecretBackend {
public:
    explicit KeychainBackend(std::chrono::milliseconds timeout)
        : _timeout(timeout)
    {
    }

    // The key is taken by value because the coroutine may suspend while the caller's string goes
    // away.
    QCoro::Task<Result> read(QString key) override
    {
        auto* job = new QKeychain::ReadPasswordJob(QLatin1String(kAppDisplayName));
        job->setKey(key);
        // Reads from the job itself, so it may be called only while the job lives; run() calls it
        // inside the finished handler.
        const std::function<QString()> valueOf = [job] { return job->textData(); };
        const Result r = co_await run(job, valueOf);
        co_return r;
    }

    QCoro::Task<Result> write(QString key, QString value) override
    {
        auto* job = new QKeychain::WritePasswordJob(QLatin1String(kAppDisplayName));
        job->setKey(key);
        job->setTextData(value);
        const Result r = co_await run(job, noValue());
        co_return r;
    }

    QCoro::Task<Result> remove(QString key) override
    {
        auto* job = new QKeychain::DeletePasswordJob(QLatin1String(kAppDisplayName));
        job->setKey(key);
        const Result r = co_await run(job, noValue());
        co_return r;
    }

private:
    // Starts the job and waits for it. The job deletes itself once finished,
    // also when it finishes after the time-out.
    static const std::function<QString()>& noValue()
    {
        // Static because run() takes it by reference; a temporary might not last across the
        // suspension.
        static const std::function<QString()> none;
        return none;
    }

    QCoro::Task<Result> run(QKeychain::Job* job, const std::function<QString()>& valueOf)
    {
        job->setAutoDelete(true);
        // Keeps QtKeychain from storing plain text in its settings when no keychain is found; the
        // file fallback is SecretStore's decision.
        job->setInsecureFallback(false);
        // Shared with the handler, since a job that finishes after the time-out writes its result
        // when this coroutine's frame is already gone. The handler copies valueOf for the same
        // reason.
        auto result = std::make_shared<std::optional<Result>>();
        QObject::connect(job, &QKeychain::Job::finished, job,
                         [result, valueOf = valueOf](QKeychain::Job* done) { *result = resultOf(done, valueOf); });
        // Started only after connecting, so a job that finishes at once is not missed.
        job->start();
        // If the result is already there, the signal has passed and waiting would only run into
        // the time-out.
        if (!result->has_value())
            co_await qCoro(job, &QKeychain::Job::finished, _timeout);
        // The handler was connected before the wait and so runs first; a result still empty here
        // means the time-out passed.
        if (!result->has_value())
            co_return Result{Outcome::unavailable, {}, QStringLiteral("the secret service did not answer")};
        co_return **result;
    }

    static Result resultOf(QKeychain::Job* job, const std::function<QString()>& valueOf)
    {
        // The split decides what SecretStore does next: unavailable sends it to the file, failed
        // makes it throw.
        switch (job->error()) {
        case QKeychain::NoError:
            return Result{Outcome::ok, valueOf ? valueOf() : QString(), {}};
        case QKeychain::EntryNotFound:
            return Result{Outcome::notFound, {}, {}};
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
        case QKeychain::OtherError:  // no session bus, no daemon, …
            return Result{Outcome::unavailable, {}, job->errorString()};
        // These answers come from a service that exists, so they count as failures and do not move
        // secrets to the file.
        case QKeychain::AccessDeniedByUser:
        case QKeychain::AccessDenied:
        case QKeychain::CouldNotDeleteEntry:
            break;
        }
        return Result{Outcome::failed, {}, job->errorString()};
    }

    std::chrono::milliseconds _timeout;
};

std::unique_ptr<SecretStore>& globalStore()
{
    static std::unique_ptr<SecretStore> instance;
    return instance;
}

}  // namespace

std::unique_ptr<SecretBackend> makeKeychainBackend(std::chrono::milliseconds timeout)
{
    return std::make_unique<KeychainBackend>(timeout);
}

// ---------------------------------------------------------------------------

FileSecretBackend::FileSecretBackend(const QString& folder)
    : _path(QDir(folder).filePath(QStringLiteral("secrets.json")))
{
}

void FileSecretBackend::load()
{
    if (_loaded)
        return;
    // Set before reading, so the file is read once at most, even when it is absent or holds
    // nothing usable.
    _loaded = true;
    const nlohmann::json object = readJsonObjectFile(_path, QStringLiteral("secrets"));
    // Entries that are not texts are skipped, and the next save writes the file without them.
    for (const auto& [name, value] : object.items())
        if (value.is_string())
            _secrets.insert(QString::fromStdString(name), QString::fromStdString(value.get<std::string>()));
}

bool FileSecretBackend::save(QString* error)
{
    nlohmann::json object = nlohmann::json::object();
    for (auto it = _secrets.cbegin(); it != _secrets.cend(); ++it)
        object[it.key().toStdString()] = it.value().toStdString();
    const std::string text = dumpJson(object, 1, '\t', false, nlohmann::json::error_handler_t::replace);
    // The folder may not exist before the first secret is saved.
    QDir().mkpath(QFileInfo(_path).absolutePath());
    return writeFileAtomically(_path, QByteArray::fromStdString(text), error);
}

QCoro::Task<Result> FileSecretBackend::read(QString key)
{
    load();
    const auto it = _secrets.constFind(key);
    if (it == _secrets.cend())
        co_return Result{Outcome::notFound, {}, {}};
    co_return Result{Outcome::ok, *it, {}};
}

QCoro::Task<Result> FileSecretBackend::write(QString key, QString value)
{
    load();
    const auto before = _secrets.constFind(key);
    // Copied out now, because the insert below may invalidate the iterator.
    const std::optional<QString> old = before == _secrets.cend() ? std::nullopt : std::optional(*before);
    _secrets.insert(key, value);
    QString error;
    if (!save(&error)) {
        // Puts memory back to what it was before the failed save, so a later read does not report
        // a value that was never stored.
        if (old)
            _secrets.insert(key, *old);
        else
            _secrets.remove(key);
        co_return Result{Outcome::failed, {}, error};
    }
    co_return Result{};
}

QCoro::Task<Result> FileSecretBackend::remove(QString key)
{
    load();
    const auto it = _secrets.constFind(key);
    if (it == _secrets.cend())
        co_return Result{Outcome::notFound, {}, {}};
    // A copy, since removing the entry ends the iterator; it is put back if saving fails.
    const QString old = *it;
    _secrets.remove(key);
    QString error;
    if (!save(&error)) {
        _secrets.insert(key, old);
        co_return Result{Outcome::failed, {}, error};
    }
    co_return Result{};
}

QStringList FileSecretBackend::keys()
{
    load();
    QStringList out = _secrets.keys();
    out.sort();
    return out;
}

// ---------------------------------------------------------------------------

namespace {

enum Op { opRead, opWrite, opRemove };

// Names the key and the error only; the secret's value does not belong in this text, which is
// logged or thrown.
QString failure(const char* what, const QString& key, const QString& error)
{
    return QStringLiteral("secrets: could not %1 %2: %3").arg(QLatin1String(what), key, error);
}

}  // namespace

// Without a service the store works on the file from the start; with one the choice stays open
// until the first answer.
SecretStore::SecretStore(std::unique_ptr<SecretBackend> service, const QString& folder, QObject* parent)
    : QObject(parent)
    , _service(std::move(service))
    , _file(std::make_unique<FileSecretBackend>(folder))
    , _backend(_service ? Backend::undecided : Backend::file)
{
}

SecretStore::~SecretStore() = default;

// Runs one operation on the desktop's service. When the service turns out to
// be missing, the store switches to the file and the result says unavailable.
QCoro::Task<Result> SecretStore::onService(int op, QString key, QString value)
{
    Result r;
    if (op == opRead)
        r = co_await _service->read(key);
    else if (op == opWrite)
        r = co_await _service->write(key, value);
    else
        r = co_await _service->remove(key);
    if (r.outcome == Outcome::unavailable) {
        // Logged only at the switch, not again for other operations that were already under way.
        if (_backend != Backend::file)
            dlog(QStringLiteral("secrets: no secret service (%1); keeping secrets in the private file").arg(r.error));
        _backend = Backend::file;
    } else {
        // Any other answer, even notFound or failed, shows that a service is there.
        _backend = Backend::service;
    }
    co_return r;
}

QCoro::Task<std::optional<QString>> SecretStore::read(QString key)
{
    // Undecided also tries the service first. An unavailable answer matches none of the cases
    // below and falls through to the file.
    if (_backend != Backend::file) {
        const Result r = co_await onService(opRead, key, kNoValue);
        if (r.outcome == Outcome::ok) {
            // Registered before the value is handed out, so the caller cannot log it ahead of its
            // redaction.
            addLogSecret(r.value);
            co_return r.value;
        }
        // Thrown rather than looked up in the file, so a refusal is not mistaken for an absent
        // secret.
        if (r.outcome == Outcome::failed)
            throw SecretStoreError(failure("read", key, r.error).toStdString());
        if (r.outcome == Outcome::notFound) {
            // Kept in the file during a run without the service: move it over.
            const Result kept = co_await _file->read(key);
            if (kept.outcome != Outcome::ok)
                co_return std::nullopt;
            addLogSecret(kept.value);
            const Result moved = co_await onService(opWrite, key, kept.value);
            // The file copy goes only after the service has confirmed the write. If the move
            // fails, the caller still gets the value and the copy stays for a later read to try
            // again.
            if (moved.outcome == Outcome::ok) {
                rememberServiceKey(key, true);
                co_await _file->remove(key);
            }
            co_return kept.value;
        }
    }
    const Result r = co_await _file->read(key);
    if (r.outcome == Outcome::failed)
        throw SecretStoreError(failure("read", key, r.error).toStdString());
    if (r.outcome != Outcome::ok)
        co_return std::nullopt;
    addLogSecret(r.value);
    co_return r.value;
}

QCoro::Task<void> SecretStore::write(QString key, QString value)
{
    // Comes first, so the value is known to the log before any step that may log or throw.
    addLogSecret(value);
    if (_backend != Backend::file) {
        const Result r = co_await onService(opWrite, key, value);
        if (r.outcome == Outcome::ok) {
            rememberServiceKey(key, true);
            // No stale copy stays in the file.
            const Result stale = co_await _file->remove(key);
            // notFound is the ordinary case here. A failed removal is only logged, because the
            // secret itself has already been stored.
            if (stale.outcome == Outcome::failed)
                dlog(failure("remove the file copy of", key, stale.error));
            co_return;
        }
        // When the service is unavailable, control goes on to the file write below.
        if (r.outcome == Outcome::failed)
            throw SecretStoreError(failure("write", key, r.error).toStdString());
    }
    const Result r = co_await _file->write(key, value);
    if (r.outcome != Outcome::ok)
        throw SecretStoreError(failure("write", key, r.error).toStdString());
}

QCoro::Task<void> SecretStore::remove(QString key)
{
    if (_backend != Backend::file) {
        const Result r = co_await onService(opRemove, key, kNoValue);
        if (r.outcome == Outcome::failed)
            throw SecretStoreError(failure("remove", key, r.error).toStdString());
        // notFound also drops the name, so the list does not keep a key the service no longer has.
        if (r.outcome != Outcome::unavailable)
            rememberServiceKey(key, false);
    }
    // The file is cleared as well; otherwise the next read would find the old copy there and move
    // it back into the service.
    const Result r = co_await _file->remove(key);
    if (r.outcome == Outcome::failed)
        throw SecretStoreError(failure("remove", key, r.error).toStdString());
}

QCoro::Task<QStringList> SecretStore::readAll()
{
    QStringList values;
    if (_backend != Backend::file) {
        for (const QString& key : serviceKeys()) {
            const Result r = co_await onService(opRead, key, kNoValue);
            // The remaining names would meet the same missing service; the values kept in the file
            // are still collected below.
            if (r.outcome == Outcome::unavailable)
                break;
            if (r.outcome == Outcome::failed)
                throw SecretStoreError(failure("read", key, r.error).toStdString());
            // A listed name without an entry is skipped and is not an error.
            if (r.outcome == Outcome::ok)
                values.append(r.value);
        }
    }
    // A secret that lies in both places appears twice in the result.
    for (const QString& key : _file->keys()) {
        const Result r = co_await _file->read(key);
        if (r.outcome == Outcome::ok)
            values.append(r.value);
    }
    for (const QString& value : values)
        addLogSecret(value);
    co_return values;
}

QStringList SecretStore::serviceKeys() const { return prefs().getStringList(kServiceKeysPref).value_or(QStringList()); }

void SecretStore::rememberServiceKey(const QString& key, bool present)
{
    QStringList keys = serviceKeys();
    // Nothing changes when the list already agrees, which avoids a needless preference write and
    // keeps each name in it once.
    if (keys.contains(key) == present)
        return;
    if (present)
        keys.append(key);
    else
        keys.removeAll(key);
    prefs().setStringList(kServiceKeysPref, keys);
}

SecretStore& secretStore()
{
    auto& instance = globalStore();
    // Creating the store contacts no service yet; the first operation does that.
    if (!instance)
        instance = std::make_unique<SecretStore>(makeKeychainBackend(), appSupportDir());
    return *instance;
}

void setSecretStore(std::unique_ptr<SecretStore> store) { globalStore() = std::move(store); }

}  // namespace kestu
