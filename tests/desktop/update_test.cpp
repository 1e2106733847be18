// The updater against the fake server: the manifest's tries, the offer, and
// the download that installs only an archive the built-in key signed.
#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <stdexcept>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include "app/desktop/desktop_update.h"
#include "app/net/idle.h"
#include "platform/update_archive.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::HttpRequest;
using tests::HttpResponse;

// Tests the updater from the manifest to the restart, with archives built and signed on the spot.
// Each Entry is one member of a tar archive; tarGz() packs them, offer() signs the result and
// serves it with a manifest, and runUpdate() takes an updater through check() and update(). The
// install under test is a folder in a temporary directory, and releasing the instance, launching
// and exiting are replaced by recorders. Network traffic is real but local while time comes from a
// fake clock, so tests wait for the traffic before they move the clock.
struct Entry {
    Entry(QByteArray path, QByteArray content = {}, int type = AE_IFREG, QByteArray link = {}, bool hard = false)
        : path(std::move(path))
        , content(std::move(content))
        , type(type)
        , link(std::move(link))
        , hard(hard)
    {
    }
    QByteArray path;
    QByteArray content;
    int type;
    QByteArray link;  // symbolic link target, or a hard link's path
    bool hard;
};

// Entries are written in the order given, which matters to the tests whose links depend on earlier
// or later ones. The archive goes through a temporary file that is gone when the function returns.
QByteArray tarGz(const std::vector<Entry>& entries)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("a.tar.gz")));
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, path.constData());
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.constData());
        archive_entry_set_filetype(entry, e.type);
        // The program must be executable and is known by the end of its path; folders need the
        // execute bit to be entered.
        archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : (e.path.endsWith("kestu") ? 0755 : 0644));
        // A hard link is also of type AE_IFREG here, so it has to be tested for before the type.
        if (e.hard)
            archive_entry_set_hardlink(entry, e.link.constData());
        else if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry, e.link.constData());
        // The size announced must match the data that follows. Links and folders have none, so
        // theirs is 0.
        archive_entry_set_size(entry, e.type == AE_IFREG && !e.hard ? e.content.size() : 0);
        archive_write_header(a, entry);
        if (e.type == AE_IFREG && !e.hard)
            archive_write_data(a, e.content.constData(), std::size_t(e.content.size()));
        archive_entry_free(entry);
    }
    // Closing writes out the end of the tar and gzip streams; read any earlier, the file would be
    // cut short.
    archive_write_close(a);
    archive_write_free(a);
    QFile file(QFile::decodeName(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

struct KeyPair {
    QByteArray publicKey{crypto_sign_PUBLICKEYBYTES, '\0'};
    QByteArray secretKey{crypto_sign_SECRETKEYBYTES, '\0'};
    KeyPair()
    {
        // sodium_init() may be called again: it returns 1 when the library is already set up and a
        // negative value just on failure. So each KeyPair can call it.
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium does not start");
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }
    QByteArray sign(const QByteArray& message) const
    {
        // A detached signature has a fixed length, so the buffer is sized beforehand and the
        // length output can be null.
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.constData()), std::size_t(message.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return signature;
    }
};

// Has one of each harmless kind: an empty folder, the program, a file whose folder has no entry of
// its own and must be created, and a link that stays inside.
const std::vector<Entry> kGoodInstall = {
    {"bin", {}, AE_IFDIR},
    {"kestu", "#!/bin/sh\n"},
    {"lib/libextra.so", "new library"},
    {"current", {}, AE_IFLNK, "lib/libextra.so"},
};

class UpdateTest : public ::testing::Test {
protected:
    // The install sits one level down, in app, because the new version is unpacked beside it
    // there. The old program's text later tells whether the swap took place.
    UpdateTest()
    {
        QDir(_dir.path()).mkpath(QStringLiteral("app/velk"));
        QDir(_dir.path()).mkpath(QStringLiteral("tmp"));
        QFile old(installDir() + QStringLiteral("/kestu"));
        old.open(QIODevice::WriteOnly);
        old.write("old program");
    }

    QString installDir() const { return _dir.filePath(QStringLiteral("app/velk")); }
    QString tempDir() const { return _dir.filePath(QStringLiteral("tmp")); }
    QString base() const { return server.httpBase(); }

    UpdateSources sources(const QByteArray& key) const
    {
        UpdateSources s;
        const QUrl manifest(base() + QStringLiteral("/download/"));
        // Three tries over two addresses: the first is asked again at the end. A test can count
        // the requests to see how far the tries went.
        s.manifestBases = {manifest, QUrl(base() + QStringLiteral("/kestu/download/")), manifest};
        // Archives are accepted from the fake server alone; the tests with other hosts depend on
        // this.
        s.archiveOrigins = {base()};
        s.downloadPage = QUrl(QStringLiteral("https://example.org/download"));
        s.publicKey = key;
        s.installDir = installDir();
        s.programName = QStringLiteral("kestu");
        s.tempDir = tempDir();
        // Read as build 2926, so the 3000 that offer() announces is newer.
        s.appVersion = QStringLiteral("v0.0.2.9_26");
        return s;
    }

    // The updater gets recorders in place of the steps that would touch the running program. The
    // environment returned on release must turn up again at the launch, and launchWorks decides
    // whether that launch succeeds.
    std::unique_ptr<DesktopUpdate> updater(const QByteArray& key)
    {
        auto u = std::make_unique<DesktopUpdate>(sources(key));
        DesktopUpdate::Handover handover;
        handover.releaseInstance = [this] {
            ++released;
            return QMap<QString, QString>{{QStringLiteral("KESTU_RELAUNCH"), QStringLiteral("1")}};
        };
        handover.reclaimInstance = [this] { ++reclaimed; };
        handover.launch = [this](const QString& program, const QMap<QString, QString>& environment) {
            launched << program;
            launchEnvironment = environment;
            return launchWorks;
        };
        handover.exit = [this](int code) { exits << code; };
        u->setHandover(std::move(handover));
        return u;
    }

    // Serves a test.json offering `archive` as build 3000, signed with `signer`.
    void offer(const QByteArray& archive, const KeyPair& signer, QString url = {}, QByteArray claimedSha = {})
    {
        // A claimed checksum is signed like a real one. The signature then holds, and the mismatch
        // can be found just by hashing the archive itself.
        const QByteArray sha = claimedSha.isEmpty() ? QCryptographicHash::hash(archive, QCryptographicHash::Sha256)
                                                    : claimedSha;
        const QByteArray signature = signer.sign(signedUpdateText(3000, QStringLiteral("v0.0.3.0_00"), sha));
        if (url.isEmpty())
            url = base() + QStringLiteral("/files/velk.tar.gz");
        // The checksum travels as hex and the signature as base64, while the signed text is made
        // from the raw checksum.
        const QByteArray body = "{\"linux\":{\"build\":3000,\"version\":\"v0.0.3.0_00\",\"url\":\"" + url.toUtf8()
                                + "\",\"sha256\":\"" + sha.toHex() + "\",\"signature\":\"" + signature.toBase64()
                                + "\"}}";
        server.onHttp("GET", "/download/test.json", [body](const HttpRequest&) { return HttpResponse{200, {}, body}; });
        server.onHttp("GET", "/files/velk.tar.gz", [archive](const HttpRequest&) {
            return HttpResponse{200, {}, archive};
        });
    }

    // Checks, downloads and installs as far as it goes.
    void runUpdate(DesktopUpdate& u)
    {
        tests::await(u.check());
        // Also proves that the manifest was accepted, so a failure seen afterwards belongs to the
        // download or the installation.
        ASSERT_EQ(u.state(), UpdateState::available);
        // Ends at the failure, or at the installation's wait before the exit.
        running.push_back(u.update());
        // Waits for the state and not for the task: a successful update does not finish until the
        // fake clock passes the exit delay. A download that fails ends in failed instead.
        ASSERT_TRUE(tests::waitUntil([&] {
            return u.state() == UpdateState::failed || u.state() == UpdateState::installing;
        }));
    }

    QString installed(const QString& name) const
    {
        QFile file(installDir() + QLatin1Char('/') + name);
        // Gives an empty string for a file that is missing, and follows links, so reading
        // "current" gives the text of the library it points at.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool leftoverUnpacked() const
    {
        // The folder's name begins with a dot, so without QDir::Hidden it would not be listed and
        // the check would pass for nothing.
        return !QDir(_dir.filePath(QStringLiteral("app")))
                    .entryList({QStringLiteral(".velk.new-*")}, QDir::AllEntries | QDir::Hidden)
                    .isEmpty();
    }

    QTemporaryDir _dir;
    tests::FakeClock fakeClock;
    tests::FakeServer server;
    tests::LogCapture log;
    KeyPair key;
    int released = 0;
    int reclaimed = 0;
    QStringList launched;
    QMap<QString, QString> launchEnvironment;
    bool launchWorks = true;
    QList<int> exits;
    // Keeps the tasks of runUpdate() alive after it returns, as a successful one is still waiting
    // to exit. Declared last, so they are destroyed before the server and the clock.
    std::vector<QCoro::Task<void>> running;
};

TEST(BuildNumber, ReadsTheVersionText)
{
    const struct {
        const char* text;
        std::int64_t build;
    } cases[] = {
        {"v0.0.2.9_26", 2926}, {"v0.0.3.0", 3099}, {"0.0.3.0_5", 3005}, {"v0.0.3.0_x", 3099},
        {"v0.0.3.0_7_9", 3007}, {"vx.y", 99},      {"", 99},            {"vv1_2", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buildNumberOf(QString::fromLatin1(c.text)), c.build) << c.text;
}

TEST(UpdateManifest, RefusesAnythingButAWellTypedLinuxEntry)
{
    const QByteArray sig = QByteArray(64, 'x').toBase64();
    const QByteArray sha = QByteArray(32, 'a').toHex();
    // The values are pasted in as raw JSON and the caller brings the quotes, so a case can put a
    // number or null where a string belongs.
    const auto entry = [&](const QByteArray& build, const QByteArray& url, const QByteArray& hash,
                           const QByteArray& signature) {
        return "{\"linux\":{\"build\":" + build + ",\"version\":\"v1\",\"url\":" + url + ",\"sha256\":" + hash
               + ",\"signature\":" + signature + "}}";
    };
    // A fraction is cut off, not refused and not rounded: 3000.7 gives 3000.
    const QByteArray good = entry("3000.7", "\"https://h/a.tar.gz\"", '"' + sha + '"', '"' + sig + '"');
    EXPECT_EQ(parseUpdateManifest(good).build, 3000);
    // The largest 64-bit value must come through exactly. Read as a double it would round up to
    // 2^63, which no longer fits.
    EXPECT_EQ(parseUpdateManifest(entry("9223372036854775807", "\"https://h/a\"", '"' + sha + '"', '"' + sig + '"')).build,
              std::numeric_limits<std::int64_t>::max());
    // With an exponent the number is a double, but -9.2e18 is still above the lower limit of about
    // -9.223e18 and may be converted.
    EXPECT_EQ(parseUpdateManifest(entry("-9.2e18", "\"https://h/a\"", '"' + sha + '"', '"' + sig + '"')).build,
              std::int64_t(-9.2e18));

    // One thing is wrong in each: the outer shape, the platform, the type of a field, or the
    // length of the checksum or signature. The builds at the end lie outside the 64-bit range, the
    // closest being 9223372036854775808, one above the maximum.
    const QByteArray bad[] = {
        "[]",
        "not json",
        "{\"windows\":{\"build\":1}}",
        "{\"linux\":[]}",
        entry("\"3000\"", "\"https://h/a\"", '"' + sha + '"', '"' + sig + '"'),
        entry("3000", "7", '"' + sha + '"', '"' + sig + '"'),
        entry("3000", "\"https://h/a\"", "\"abc\"", '"' + sig + '"'),
        entry("3000", "\"https://h/a\"", '"' + sha + '"', "\"c2hvcnQ=\""),
        entry("3000", "\"https://h/a\"", '"' + sha + '"', "null"),
        // Builds no 64-bit integer holds: refused before they are converted.
        entry("1e300", "\"https://h/a\"", '"' + sha + '"', '"' + sig + '"'),
        entry("-1e300", "\"https://h/a\"", '"' + sha + '"', '"' + sig + '"'),
        entry("9.3e18", "\"https://h/a\"", '"' + sha + '"', '"' + sig + '"'),
        entry("9223372036854775808", "\"https://h/a\"", '"' + sha + '"', '"' + sig + '"'),
        entry("18446744073709551615", "\"https://h/a\"", '"' + sha + '"', '"' + sig + '"'),
    };
    for (const QByteArray& body : bad)
        EXPECT_THROW(parseUpdateManifest(body), std::runtime_error) << body.constData();
}

TEST_F(UpdateTest, OffersOnlyAGreaterBuild)
{
    auto u = updater(key.publicKey);
    ASSERT_TRUE(u->canSelfUpdate());
    // The two sides of the limit: the running build itself is no update, one more is. The same
    // updater checks twice, so an idle outcome must not prevent a later offer. The filler
    // signature does no harm here, since check() looks at its form and update() verifies it.
    for (const auto& [build, expected] : std::vector<std::pair<int, UpdateState>>{
             {2926, UpdateState::idle}, {2927, UpdateState::available}}) {
        const QByteArray body = "{\"linux\":{\"build\":" + QByteArray::number(build)
                                + ",\"version\":\"v9\",\"url\":\"https://h/a\",\"sha256\":\""
                                + QByteArray(32, 'a').toHex() + "\",\"signature\":\""
                                + QByteArray(64, 's').toBase64() + "\"}}";
        server.onHttp("GET", "/download/test.json", [body](const HttpRequest&) { return HttpResponse{200, {}, body}; });
        tests::await(u->check());
        EXPECT_EQ(u->state(), expected) << build;
    }
    EXPECT_EQ(u->version(), QStringLiteral("v9"));
}

// The start's check waits for the idle watch's rest (15 s without input), so
// the start itself never brings up the network's TLS stack.
TEST_F(UpdateTest, TheStartsCheckWaitsUntilTheWindowHasBeenIdle)
{
    startIdleWatch();
    auto u = updater(key.publicKey);
    // A 404 makes the check visible: the state stays idle until it has run and is failed
    // afterwards.
    server.onHttp("GET", "/download/test.json", [](const HttpRequest&) { return HttpResponse{404, {}, {}}; });
    u->start();
    fakeClock.advance(10'000);
    // Input at 10 s starts the rest anew. Without it the check would fall due at 15 s, well before
    // the 24.9 s at which the server must still be unasked.
    noteUserActive(false);
    // Rest comes 15 s after the last input: at 25 s.
    fakeClock.advance(14'900);
    tests::FakeClock::settle();
    EXPECT_TRUE(server.httpRequests().empty());
    EXPECT_EQ(u->state(), UpdateState::idle);
    fakeClock.advance(100);
    EXPECT_TRUE(tests::waitUntil([&] { return u->state() == UpdateState::failed; }));
    EXPECT_EQ(server.httpRequests().size(), 1u);
    // Later rests check nothing more.
    noteUserActive(false);
    // Long enough for another full rest of 15 s, which must not set off a second check.
    fakeClock.advance(30'000);
    tests::FakeClock::settle();
    EXPECT_EQ(server.httpRequests().size(), 1u);
    // The idle watch outlives the test, so it is stopped here for the tests that follow.
    resetIdleWatchForTests();
}

TEST_F(UpdateTest, AStatusEndsTheTriesAndAnUnreachableHostGoesOn)
{
    auto u = updater(key.publicKey);
    server.onHttp("GET", "/download/test.json", [](const HttpRequest&) { return HttpResponse{404, {}, {}}; });
    tests::await(u->check());
    EXPECT_EQ(u->state(), UpdateState::failed);
    EXPECT_TRUE(log.contains(QStringLiteral("update: check: manifest 404")));
    // Three tries were possible and one was used: an HTTP status is an answer, even a bad one, and
    // the other addresses are not asked.
    EXPECT_EQ(server.httpRequests().size(), 1u);

    // The first address refuses connections: the second is asked at once.
    UpdateSources s = sources(key.publicKey);
    // Nothing is expected to listen on port 1, so the connection is refused at once and this try
    // ends without any status.
    s.manifestBases[0] = QUrl(QStringLiteral("http://127.0.0.1:1/download/"));
    // Made without the recorders of updater(), since this one never gets as far as installing.
    DesktopUpdate second(s);
    server.onHttp("GET", "/kestu/download/test.json", [](const HttpRequest&) {
        return HttpResponse{200, {}, "{\"windows\":{}}"};
    });
    tests::await(second.check());
    EXPECT_EQ(log.count(QStringLiteral("update: check try 1: ")), 1);
    // The second address answers with a manifest for another platform. That ends the check as
    // well, so the log has a single failed try.
    EXPECT_TRUE(log.contains(QStringLiteral("update: check: no linux entry")));
    EXPECT_EQ(second.state(), UpdateState::failed);
}

TEST_F(UpdateTest, ATryThatDoesNotAnswerGivesUpAfterTwentySeconds)
{
    auto u = updater(key.publicKey);
    server.onHttp("GET", "/download/test.json", [](const HttpRequest&) {
        HttpResponse held;
        held.hold = true;
        return held;
    });
    auto checking = u->check();
    // The request has to be at the server before the clock moves, or the time could pass before
    // the try is under way.
    ASSERT_TRUE(tests::waitUntil([&] { return server.heldHttp() == 1; }));
    // One millisecond short of the limit the first try still stands; the next one ends it and the
    // second address is asked.
    fakeClock.advance(DesktopUpdate::kManifestLimitMs - 1);
    EXPECT_EQ(server.httpRequests().size(), 1u);
    fakeClock.advance(1);
    ASSERT_TRUE(tests::waitUntil([&] { return server.httpRequests().size() == 2; }));
    EXPECT_TRUE(log.contains(QStringLiteral("update: check try 1: timed out")));
    server.releaseHttp();
    // Leaves time for the tries that remain, so the check can end whether they are answered or run
    // out.
    fakeClock.advance(DesktopUpdate::kManifestLimitMs * 2);
    tests::await(std::move(checking));
    EXPECT_EQ(u->state(), UpdateState::failed);
}

TEST_F(UpdateTest, ASignedArchiveIsSwappedInAndStarted)
{
    auto u = updater(key.publicKey);
    offer(tarGz(kGoodInstall), key);
    runUpdate(*u);
    EXPECT_EQ(u->state(), UpdateState::installing) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(installed(QStringLiteral("kestu")), QStringLiteral("#!/bin/sh\n"));
    // Read through the link, so this shows both that the link was restored and that its target
    // lies in the new folder.
    EXPECT_EQ(installed(QStringLiteral("current")), QStringLiteral("new library"));
    EXPECT_EQ(launched, QStringList{installDir() + QStringLiteral("/kestu")});
    // The value came from releaseInstance, so the new program is started with what the old one
    // handed over.
    EXPECT_EQ(launchEnvironment.value(QStringLiteral("KESTU_RELAUNCH")), QStringLiteral("1"));
    EXPECT_EQ(released, 1);
    // The download folder was the user's alone.
    const QFileInfo folder(QFileInfo(u->downloadedFile()).absolutePath());
    // Qt reports owner, user, group and other separately. The mask 0x7077 leaves out the 0x0700
    // bits, which repeat the rights of the current user, and so compares owner, group and other:
    // rwx for the owner, nothing for the rest.
    EXPECT_EQ(folder.permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(folder.fileName().startsWith(QLatin1String("velk-update-")));

    // The exit is still to come here: it waits for its delay on the fake clock and then happens
    // once, with code 0.
    EXPECT_TRUE(exits.isEmpty());
    fakeClock.advance(DesktopUpdate::kExitDelayMs);
    EXPECT_EQ(exits, QList<int>{0});
}

TEST_F(UpdateTest, NothingIsUnpackedThatTheKeyDidNotSign)
{
    const QByteArray archive = tarGz(kGoodInstall);
    KeyPair stranger;
    struct Case {
        const char* name;
        std::function<void(UpdateTest&)> serve;
        QByteArray builtInKey;
    };
    const Case cases[] = {
        {"wrong key", [&](UpdateTest&) { offer(archive, stranger); }, key.publicKey},
        {"tampered archive",
         [&](UpdateTest&) {
             offer(archive, key);
             QByteArray changed = archive;
             // One bit is flipped in the middle, so length and header stay as they were. The new
             // handler takes over the archive's path, while the manifest still has the checksum
             // and signature of the untouched archive.
             changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
             server.onHttp("GET", "/files/velk.tar.gz", [changed](const HttpRequest&) {
                 return HttpResponse{200, {}, changed};
             });
         },
         key.publicKey},
        {"checksum of another archive",
         [&](UpdateTest&) { offer(archive, key, {}, QByteArray(32, 'z')); }, key.publicKey},
        {"archive from another host",
         [&](UpdateTest&) { offer(archive, key, QStringLiteral("https://example.org/velk.tar.gz")); },
         key.publicKey},
        {"archive over plain http elsewhere",
         [&](UpdateTest&) { offer(archive, key, QStringLiteral("http://127.0.0.2:9/velk.tar.gz")); },
         key.publicKey},
    };
    // The cases share one fixture, so what is checked adds up: nothing may have been launched by
    // any case so far, and each must leave the folders clean for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto u = updater(c.builtInKey);
        c.serve(*this);
        runUpdate(*u);
        EXPECT_EQ(u->state(), UpdateState::failed);
        EXPECT_EQ(installed(QStringLiteral("kestu")), QStringLiteral("old program"));
        EXPECT_TRUE(launched.isEmpty());
        EXPECT_FALSE(leftoverUnpacked());
        // No unverified archive stays behind.
        EXPECT_TRUE(QDir(tempDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
    // One failure line for each of the five cases, so none failed silently or was reported twice.
    EXPECT_EQ(log.count(QStringLiteral("update: download: ")), 5);
}

TEST_F(UpdateTest, AnArchiveReachingOutsideIsRefusedWhole)
{
    // Each archive begins with a harmless program, so "refused whole" means that this entry must
    // not be installed either. In the first chained case a/s points to "..", which seen from a is
    // the folder itself; b then goes through a/s and one step up, and so ends outside.
    const std::vector<std::vector<Entry>> archives = {
        {{"kestu", "x"}, {"/etc/evil", "x"}},
        {{"kestu", "x"}, {"../evil", "x"}},
        {{"kestu", "x"}, {"lib/../../evil", "x"}},
        {{"kestu", "x"}, {"out", {}, AE_IFLNK, "../../evil"}},
        {{"kestu", "x"}, {"abs", {}, AE_IFLNK, "/etc/passwd"}},
        {{"kestu", "x"}, {"hard", {}, AE_IFREG, "../evil", true}},
        // Each link alone looks inside; followed through the ones before, it is not.
        {{"kestu", "x"}, {"a", {}, AE_IFDIR}, {"a/s", {}, AE_IFLNK, ".."}, {"b", {}, AE_IFLNK, "a/s/.."}},
        // A link made later turns an earlier one outwards.
        {{"kestu", "x"}, {"x", {}, AE_IFLNK, "y/.."}, {"a/s", {}, AE_IFLNK, ".."}, {"y", {}, AE_IFLNK, "a/s"}},
        // A hard link carries a link's target text to another folder.
        {{"kestu", "x"}, {"d/e/up", {}, AE_IFLNK, "../.."}, {"top", {}, AE_IFREG, "d/e/up", true}},
        // Entries written through a link, or over one.
        {{"kestu", "x"}, {"lib", {}, AE_IFDIR}, {"l", {}, AE_IFLNK, "lib"}, {"l/x", "x"}},
        {{"kestu", "x"}, {"l", {}, AE_IFLNK, "lib"}, {"l", {}, AE_IFDIR}},
    };
    for (const auto& entries : archives) {
        // The last entry's path names the case in a failure message.
        SCOPED_TRACE(entries.back().path.constData());
        auto u = updater(key.publicKey);
        offer(tarGz(entries), key);
        runUpdate(*u);
        EXPECT_EQ(u->state(), UpdateState::failed);
        EXPECT_EQ(installed(QStringLiteral("kestu")), QStringLiteral("old program"));
        EXPECT_FALSE(leftoverUnpacked());
        // The two places the bad paths would hit: from a folder unpacked in app, ../evil is
        // app/evil and ../../evil is one level higher.
        EXPECT_FALSE(QFileInfo::exists(_dir.filePath(QStringLiteral("evil"))));
        EXPECT_FALSE(QFileInfo::exists(_dir.filePath(QStringLiteral("app/evil"))));
    }
}

TEST_F(UpdateTest, AProgramLinkedOutOfTheFolderIsNotStarted)
{
    // a/s is the folder itself, b its parent, and each link on climbs one
    // more, until "/" is reached: kestu would be the system's shell.
    std::vector<Entry> entries = {{"a", {}, AE_IFDIR}, {"a/s", {}, AE_IFLNK, ".."}, {"l0", {}, AE_IFLNK, "a/s/.."}};
    // Each link goes through the one before and one step up, so l40 is 40 levels above l0. More
    // steps than the path has do no harm, because the parent of "/" is "/" itself.
    for (int i = 1; i <= 40; ++i)
        entries.push_back({"l" + QByteArray::number(i), {}, AE_IFLNK, "l" + QByteArray::number(i - 1) + "/.."});
    entries.push_back({"kestu", {}, AE_IFLNK, "l40/bin/sh"});
    auto u = updater(key.publicKey);
    offer(tarGz(entries), key);
    runUpdate(*u);
    EXPECT_EQ(u->state(), UpdateState::failed);
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(installed(QStringLiteral("kestu")), QStringLiteral("old program"));
    EXPECT_FALSE(leftoverUnpacked());
    // The reason is checked too, as the update could also fail for something unrelated to the
    // links.
    EXPECT_TRUE(log.lines().join(u'\n').contains(QStringLiteral("archive link outside the folder")))
        << log.lines().join(u'\n').toStdString();
}

TEST(UpdateArchive, BrokenArchivesAreRefusedWithAReason)
{
    // A valid archive to cut from: half of it and its first 30 bytes stand for downloads that
    // broke off.
    const QByteArray whole = tarGz(kGoodInstall);
    const QByteArray cases[] = {
        // A gzip header and nothing after it: libarchive gives no message.
        QByteArray::fromHex("1f8b0800ffffffffffff0300"),
        QByteArray(),
        QByteArray("not an archive at all"),
        whole.left(whole.size() / 2),
        whole.left(30),
    };
    for (const QByteArray& bytes : cases) {
        // The first 20 bytes in hex name the case; the empty input gives an empty trace.
        SCOPED_TRACE(bytes.toHex().left(40).constData());
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("a.tar.gz"));
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closed before unpacking, so the buffered bytes are on disk when the archive is opened by
        // its path.
        file.close();
        const QString target = dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(target));
        try {
            platform::unpackArchive(archive, target);
            // Reached just when no exception came. An exception of another type is not caught
            // below and fails the test as well.
            ADD_FAILURE() << "unpacked";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(QByteArray(e.what()).startsWith("archive: ")) << e.what();
            // Something must follow the prefix, even for the input where libarchive itself has no
            // message to give.
            EXPECT_GT(std::strlen(e.what()), std::strlen("archive: ")) << e.what();
        }
        // Half an archive may hold entries that can be read, but nothing of them may be left in
        // the target.
        EXPECT_TRUE(QDir(target).isEmpty());
    }
}

TEST_F(UpdateTest, AFailedLaunchPutsTheOldInstallBackAndClaimsTheGuard)
{
    // The launch is tried from the install folder after the swap, so a failure has to undo the
    // swap as well as report it.
    launchWorks = false;
    auto u = updater(key.publicKey);
    offer(tarGz(kGoodInstall), key);
    runUpdate(*u);
    EXPECT_EQ(u->state(), UpdateState::failed);
    EXPECT_EQ(installed(QStringLiteral("kestu")), QStringLiteral("old program"));
    EXPECT_EQ(released, 1);
    // The instance was released before the launch; as this program stays the running one, it must
    // take the instance back exactly once.
    EXPECT_EQ(reclaimed, 1);
    EXPECT_FALSE(leftoverUnpacked());
    // Four times the delay, to show that no exit is still pending after the failure.
    fakeClock.advance(DesktopUpdate::kExitDelayMs * 4);
    EXPECT_TRUE(exits.isEmpty());
}

TEST_F(UpdateTest, WithoutAKeyOrAWritableInstallNothingIsChecked)
{
    // An empty key leaves nothing to verify with, so updating is switched off: check() returns at
    // once and the state stays idle, not failed.
    auto keyless = updater({});
    EXPECT_FALSE(keyless->canSelfUpdate());
    tests::await(keyless->check());
    EXPECT_EQ(keyless->state(), UpdateState::idle);

    // The parent is locked and not the install itself, because the new folder is created and
    // swapped in there.
    QFile::setPermissions(_dir.filePath(QStringLiteral("app")), QFile::ReadOwner | QFile::ExeOwner);
    auto locked = updater(key.publicKey);
    const bool root = ::geteuid() == 0;  // root writes everywhere
    EXPECT_EQ(locked->canSelfUpdate(), root);
    // Write access is given back so that the temporary directory can be removed at the end.
    QFile::setPermissions(_dir.filePath(QStringLiteral("app")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(server.httpRequests().empty());
}

}  // namespace
}  // namespace kestu
