// The one place where secrets (session tokens) are kept. Nothing else stores
// a secret.
//
// Secrets go to the desktop's secret service (through QtKeychain) when one
// answers, else to "secrets.json" beside the preferences, mode 0600, written
// atomically. The first operation of a run finds out which: a service that is
// missing or does not answer within the time-out makes the store use the file
// for the rest of the run. A secret kept in the file while no service
// answered moves into the service the next time it is read there.
//
// Every value read, written or listed is also given to the log's redaction
// (`addLogSecret`), so it can never reach the log.
//
// All operations are asynchronous and run on the UI thread; a store that
// fails throws SecretStoreError.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorofwd.h>

namespace kestu {

class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One kind of storage for secrets.
class SecretBackend {
public:
    enum class Outcome {
        ok,
        notFound,     // read or remove of a key that holds nothing
        unavailable,  // no such service here (or it did not answer)
        failed,       // the service is there but refused or broke
    };
    struct Result {
        Outcome outcome = Outcome::ok;
        QString value;  // read: the secret
        QString error;
    };

    virtual ~SecretBackend() = default;
    virtual QCoro::Task<Result> read(QString key) = 0;
    virtual QCoro::Task<Result> write(QString key, QString value) = 0;
    virtual QCoro::Task<Result> remove(QString key) = 0;
};

// The desktop's secret service (Secret Service API or KWallet) through
// QtKeychain, under the service name "Velk". An operation that takes longer
// than `timeout` counts as unavailable.
std::unique_ptr<SecretBackend> makeKeychainBackend(std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The private file: "secrets.json" in `folder`, mode 0600. A damaged file is
// moved aside and logged.
class FileSecretBackend : public SecretBackend {
public:
    explicit FileSecretBackend(const QString& folder);

    QCoro::Task<Result> read(QString key) override;
    QCoro::Task<Result> write(QString key, QString value) override;
    QCoro::Task<Result> remove(QString key) override;

    QStringList keys();
    QString filePath() const { return _path; }

private:
    void load();
    bool save(QString* error);

    QString _path;
    bool _loaded = false;
    QHash<QString, QString> _secrets;
};

class SecretStore : public QObject {
    Q_OBJECT
public:
    enum class Backend { undecided, service, file };

    // `service`: the desktop's secret service, or null to use the file only.
    // `folder`: where the private file lives.
    SecretStore(std::unique_ptr<SecretBackend> service, const QString& folder, QObject* parent = nullptr);
    ~SecretStore() override;

    // The secret under `key`, or none.
    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<void> write(QString key, QString value);
    QCoro::Task<void> remove(QString key);
    // Every secret the store holds, for redaction.
    QCoro::Task<QStringList> readAll();

    // Which storage this run uses; undecided until the first operation.
    Backend backend() const { return _backend; }

private:
    QCoro::Task<SecretBackend::Result> onService(int op, QString key, QString value);
    QStringList serviceKeys() const;
    void rememberServiceKey(const QString& key, bool present);

    std::unique_ptr<SecretBackend> _service;
    std::unique_ptr<FileSecretBackend> _file;
    Backend _backend = Backend::undecided;
};

// The application's store: the desktop's secret service with the file in the
// application-support folder as fallback. Created on first use.
SecretStore& secretStore();

// Replaces the application's store (tests: a file-only store in a temporary
// folder). Null: a fresh default store next time.
void setSecretStore(std::unique_ptr<SecretStore> store);

}  // namespace kestu
