// Keeps the installed program current. A small JSON manifest on the maker's
// download hosts names the newest build; when the user asks, its archive of
// the install folder is downloaded into a private folder, checked against the
// Ed25519 key built into the program, unpacked beside the install, swapped in
// by rename and started; then this copy ends.
//
// Nothing is installed that the built-in key did not sign: the signature
// covers the build number, the version text and the archive's SHA-256. A
// build without a key, or an install the user cannot write (one the package
// manager keeps), never updates itself: its update row opens the download
// page instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <QCoro/QCoroTask>

#include "app/core/clock.h"

class QNetworkAccessManager;

namespace kestu {

enum class UpdateState { idle, checking, available, downloading, ready, installing, failed };

// The build number of a version text: "v0.0.2.9_26" gives 2926, a text
// without "_" such as "v0.0.3.0" gives 3099.
std::int64_t buildNumberOf(const QString& version);

// The manifest's entry for this platform: the "linux" member.
struct UpdateOffer {
    std::int64_t build = 0;
    QString version;
    QUrl url;          // the .tar.gz of the install folder
    QByteArray sha256;     // 32 bytes
    QByteArray signature;  // 64 bytes, Ed25519
};

// Reads a manifest body. Throws std::runtime_error ("no linux entry", or what
// is wrong with its members) for anything but a well-typed entry.
UpdateOffer parseUpdateManifest(const QByteArray& body);

// The text the signature covers: build, version and the archive's SHA-256
// in lower-case hex, one per line.
QByteArray signedUpdateText(std::int64_t build, const QString& version, const QByteArray& sha256);

// Whether `signature` over `signedUpdateText` holds for `publicKey` (32 bytes).
bool updateSignatureHolds(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

// Where updates come from and go to. The build fills it from its settings;
// tests point it at their server and a temporary install.
struct UpdateSources {
    // The manifest file's folder, tried in this order (three tries).
    QList<QUrl> manifestBases;
    // Origins ("https://host[:port]") an archive may come from.
    QStringList archiveOrigins;
    // The page the update row opens when the program cannot update itself.
    QUrl downloadPage;
    // The Ed25519 public key, 32 bytes; empty: this build has none.
    QByteArray publicKey;
    // The install folder and the program inside it that is started after the swap.
    QString installDir;
    QString programName;
    // Where the private download folders are made.
    QString tempDir;
    QString appVersion;
};

// The build's own sources: the maker's hosts, the compiled-in key, this program.
UpdateSources builtInUpdateSources();

class DesktopUpdate : public QObject {
    Q_OBJECT
public:
    // Limits, on the application clock.
    static constexpr std::int64_t kManifestLimitMs = 20'000;
    static constexpr std::int64_t kHeadLimitMs = 30'000;
    static constexpr std::int64_t kChunkLimitMs = 120'000;
    static constexpr std::int64_t kCheckPeriodMs = 1'800'000;
    static constexpr std::int64_t kExitDelayMs = 500;

    explicit DesktopUpdate(UpdateSources sources, QObject* parent = nullptr);
    ~DesktopUpdate() override;

    UpdateState state() const { return _state; }
    std::optional<QString> version() const { return _version; }
    // 0..1; none until a chunk arrived with a known length.
    std::optional<double> progress() const { return _progress; }
    // The downloaded archive, once verified.
    QString downloadedFile() const { return _file; }

    // False without a built-in key or with an install the user cannot write:
    // then nothing is checked or downloaded and the row opens `downloadPage`.
    bool canSelfUpdate() const;
    QUrl downloadPage() const { return _sources.downloadPage; }
    // The manifest's file name: "test.json" for a version with "_".
    QString manifestName() const;

    // Sweeps leftovers; checks once the window has been idle a while (the
    // idle watch's rest), and again every 1800 s.
    void start();
    QCoro::Task<void> check();
    QCoro::Task<void> update();
    QCoro::Task<void> install();

    // What the installation does to end this copy and hand over; tests
    // record instead of exiting.
    struct Handover {
        // Gives the environment the new copy needs and releases the
        // single-instance guard.
        std::function<QMap<QString, QString>()> releaseInstance;
        // Claims the guard again after a failed launch.
        std::function<void()> reclaimInstance;
        // Starts the program detached; false when it could not be started.
        std::function<bool(const QString& program, const QMap<QString, QString>& environment)> launch;
        std::function<void(int code)> exit;
    };
    void setHandover(Handover handover) { _handover = std::move(handover); }

    const UpdateSources& sources() const { return _sources; }

    // Shows a state without getting there (the screenshot tool's scenes).
    void showStateForPreview(UpdateState state, std::optional<QString> version, std::optional<double> progress);

Q_SIGNALS:
    void changed();

private:
    void setState(UpdateState state);
    QCoro::Task<QByteArray> fetchManifest();
    QCoro::Task<void> download();
    void installVerified();
    void sweepLeftovers();

    UpdateSources _sources;
    QNetworkAccessManager* _http = nullptr;
    UpdateState _state = UpdateState::idle;
    std::optional<QString> _version;
    std::optional<double> _progress;
    std::optional<UpdateOffer> _offer;
    QString _file;
    Timer _periodic;
    QMetaObject::Connection _firstCheck;
    Handover _handover;
    int _checkGeneration = 0;
};

// The application's updater, created on first use from the built-in sources.
DesktopUpdate& desktopUpdate();
// Tests: replaces it (null: the built-in one again at next use).
void setDesktopUpdate(std::unique_ptr<DesktopUpdate> update);

}  // namespace kestu
