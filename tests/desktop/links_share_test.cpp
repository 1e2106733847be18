// Links from outside, copies for sharing, and the permission answers.
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtCore/QMimeData>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include "app/core/app_events.h"
#include "app/desktop/app_permissions.h"
#include "app/desktop/external_links.h"
#include "app/desktop/share_out.h"
#include "app/core/locale.h"
#include "app/media/media_cache.h"
#include "app/widgets/toast.h"
#include "app/net/config.h"
#include "platform/app_links.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/media_fixture.h"

namespace kestu {
namespace {

using tests::FakeClock;

// Exercises the desktop's exchanges with the outside: links coming in, texts and files going out
// through the clipboard, and permission answers. Incoming links are judged twice, by the router's
// return value and by the events that reach the listeners, which are gathered here. Files going
// out are copied to a share folder under TMPDIR, and the clipboard then names the copy. The tests
// change state of the whole process, such as TMPDIR, the media cache and the permission service,
// so each one that does puts it back before it ends.
struct Routed {
    QList<std::int64_t> posts;
    QStringList invites;
    QStringList handles;
};

// The listeners are attached before any link is routed, and a refused link must both return false
// and raise no event. That is why the lists at the end hold just the accepted cases, in the order
// of the table. The listener is declared after the lists its lambdas write to, so it is destroyed
// before them.
TEST(ExternalLinks, RouteOnlyOwnLinksOfTheRightShape)
{
    Routed routed;
    QObject listener;
    openPostLinkRequests().listen(&listener, [&](const std::int64_t& id) { routed.posts << id; });
    openInviteRequests().listen(&listener, [&](const QString& t) { routed.invites << t; });
    openHandleRequests().listen(&listener, [&](const QString& h) { routed.handles << h; });

    // Built from the configured host, so the web cases follow the configuration while
    // elsewhere.example stays foreign.
    const QString own = QStringLiteral("https://") + ServerConfig::mainHost();
    const QString hex22 = QStringLiteral("0123456789abcdef012345");
    // Post ids must be plain positive decimals that fit 64 bits: 0123 has a leading zero, and
    // 12345678901234567890 is above the largest signed value, 9223372036854775807. An invite token
    // is 22 lowercase hex digits, so 21 digits or uppercase ones fail. A handle may carry an @,
    // which is dropped (@bob gives bob); two letters are too few, and a second path segment is
    // refused.
    const struct {
        QString link;
        bool routes;
    } cases[] = {
        {QStringLiteral("kestu://post/123"), true},
        {QStringLiteral("kestu://post/0123"), false},
        {QStringLiteral("kestu://post/0"), false},
        {QStringLiteral("kestu://post/12345678901234567890"), false},
        {own + QStringLiteral("/p/77"), true},
        {QStringLiteral("https://elsewhere.example/p/77"), false},
        {own + QStringLiteral("/i/") + hex22, true},
        {own + QStringLiteral("/i/") + hex22.left(21), false},
        {own + QStringLiteral("/i/") + hex22.toUpper(), false},
        {own + QStringLiteral("/ann_42"), true},
        {own + QStringLiteral("/@bob"), true},
        {own + QStringLiteral("/ab"), false},
        {own + QStringLiteral("/a/b"), false},
        {QStringLiteral(""), false},
        {QStringLiteral("x"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(routeExternalLink(c.link), c.routes) << c.link.toStdString();
    // An event may arrive later than the call that raised it, so pending work runs before the
    // lists are read.
    FakeClock::settle();
    EXPECT_EQ(routed.posts, (QList<std::int64_t>{123, 77}));
    EXPECT_EQ(routed.invites, QStringList{hex22});
    EXPECT_EQ(routed.handles, (QStringList{"ann_42", "bob"}));
}

// Goes in through the platform's link source instead of calling the router, so it covers the
// connection that listenForExternalLinks() makes between the two.
TEST(ExternalLinks, AHandedOverLinkIsRouted)
{
    QList<std::int64_t> posts;
    QObject listener;
    openPostLinkRequests().listen(&listener, [&](const std::int64_t& id) { posts << id; });
    listenForExternalLinks();
    platform::appLinks().deliver(QStringLiteral("kestu://post/9"));
    FakeClock::settle();
    EXPECT_EQ(posts, QList<std::int64_t>{9});
}

// The second argument, 7, shows up just in the fallback name, used when nothing is left of the
// input. Both kinds of slash cut the path, so a/b\c.png gives c.png. Leading dots and double dots
// go while a single inner dot stays: a..b gives ab, but photo.jpg is unchanged. Control characters
// are removed without cutting the name.
TEST(ShareOut, NamesAreStrippedToOnePlainName)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"../../etc/passwd", "passwd"},
        {"a/b\\c.png", "c.png"},
        {"..", "Velk_7"},
        {".hidden", "hidden"},
        {"...x", "x"},
        {"a..b", "ab"},
        {"bad\x01name\n.txt", "badname.txt"},
        {"", "Velk_7"},
        {"/", "Velk_7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shareFileName(QString::fromUtf8(c.in), 7), QString::fromUtf8(c.out)) << c.in;
}

TEST(ShareOut, CopiesLiveInAPrivateFolderOneItemEach)
{
    QTemporaryDir temp;
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    // Qt takes its temporary folder from TMPDIR, so from here on both the share folder and the
    // source folder below are made inside temp and go away with it.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    QTemporaryDir source;
    const QString file = source.filePath(QStringLiteral("src"));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("bytes");
    }
    // The same file, name and id twice: the item folder must differ, or the second copy would
    // overwrite one that another program may still be reading.
    const QString first = fileForSharing(file, QStringLiteral("../a.txt"), 1);
    const QString second = fileForSharing(file, QStringLiteral("../a.txt"), 1);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.endsWith(QLatin1String("/a.txt")));
    const QString folder = shareFolder();
    EXPECT_TRUE(first.startsWith(folder + QStringLiteral("/item-")));
    struct stat st {};
    // lstat() looks at the entry itself; stat() would follow a link and report the mode of its
    // target. The mask 0777 leaves the permission bits and drops the file type.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder that is not private, or a link in its place, is refused.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // An existing folder is checked again on each call and refused with an exception, not quietly
    // set back to 0700.
    EXPECT_THROW(shareFolder(), std::runtime_error);
    QDir(folder).removeRecursively();
    // The link points at temp, which QTemporaryDir made for its owner alone. The refusal below is
    // therefore due to the link and not to the permissions behind it.
    QFile::link(temp.path(), folder);
    EXPECT_THROW(fileForSharing(file, QStringLiteral("a"), 1), std::runtime_error);
    // Removes the link itself, not the folder it points at.
    QFile::remove(folder);
    qputenv("TMPDIR", tmpBefore);  // the run's own folder, not the machine's
}

// Sharing out: texts and links to the clipboard, a media file fetched through
// the cache and copied into the share folder, the clipboard naming the copy;
// a restricted file and nothing at all share nothing; a failed fetch says so.
class ShareOutTest : public tests::SignedInMediaTest {
protected:
    void SetUp() override
    {
        SignedInMediaTest::SetUp();
        tmpBefore = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        setMediaCache(std::make_unique<MediaCache>());
        window.resize(400, 300);
        installAppMessenger(&window);
        // A known text, so that a share that leaves the clipboard alone can be told from one that
        // writes to it.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp(): the cache, then TMPDIR, then the signed-in base
        // fixture.
        setMediaCache(nullptr);
        qputenv("TMPDIR", tmpBefore);  // the run's own folder, not the machine's
        SignedInMediaTest::TearDown();
    }
    QByteArray tmpBefore;
    QString toast() const { return appMessenger()->isShowing() ? appMessenger()->currentText() : QString(); }
    // The toast of an earlier share is hidden first, so toast() afterwards speaks of this share or
    // is empty. A failed ASSERT_TRUE in here leaves just this helper; the calling test goes on to
    // its own checks.
    void share(std::optional<Attachment> attachment, const QString& link, const QString& text)
    {
        if (appMessenger()->isShowing())
            appMessenger()->hideCurrentSnackBar();
        auto sharing = tests::futureOf(shareOutside(&window, std::move(attachment), link, text));
        ASSERT_TRUE(tests::settles(sharing));
    }

    QTemporaryDir temp;
    QWidget window;
};

TEST_F(ShareOutTest, TextsLinksAndFilesReachTheClipboard)
{
    const QByteArray bytes("a picture's bytes");
    // The handler keeps its own copy of the bytes, because it is called later, when the cache
    // fetches the file.
    server.onHttp("GET", "/media/41", [bytes](const tests::HttpRequest& request) { return tests::rangeReply(request, bytes); });
    Attachment picture;
    picture.set_id(41);
    picture.set_size(std::uint64_t(bytes.size()));
    picture.set_mime_type("image/png");
    picture.set_filename("../lake.png");

    share(std::nullopt, QStringLiteral("https://x.example/p/1"), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://x.example/p/1"));
    EXPECT_EQ(toast(), appStrings().linkCopied());

    share(std::nullopt, QString(), QStringLiteral("see you at the hut"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("see you at the hut"));
    EXPECT_EQ(toast(), appStrings().bubbleCopied());

    // With a file and a text together the clipboard carries both: the URL of the copy and the text
    // beside it.
    share(picture, QString(), QStringLiteral("the lake"));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->urls().size(), 1);
    const QString copy = data->urls().front().toLocalFile();
    EXPECT_TRUE(copy.startsWith(shareFolder() + QStringLiteral("/item-"))) << copy.toStdString();
    EXPECT_TRUE(copy.endsWith(QLatin1String("/lake.png")));
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), bytes);
    EXPECT_EQ(data->text(), QStringLiteral("the lake"));
    // One request means the file came in a single fetch, and that copying it to the share folder
    // did not ask the server again.
    EXPECT_EQ(server.httpRequests("/media/41").size(), 1u);
    EXPECT_EQ(toast(), appStrings().bubbleCopied());

    // A restricted file alone, or nothing at all: nothing happens.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    // Same id, size and name as the picture that was just shared, so the restricted flag alone
    // makes the difference.
    Attachment restricted = picture;
    restricted.set_restricted(true);
    share(restricted, QString(), QString());
    share(std::nullopt, QString(), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_EQ(toast(), QString());
}

// Covers a file already on disk, where the server and the cache have no part. The name handed out
// comes from the caller and not from the source's deck.bin, and it is cleaned as other shared
// names are; ".." leaves nothing, which gives Velk_0.
TEST_F(ShareOutTest, AFileOfOurOwnIsCopiedUnderItsNameAndHandedOut)
{
    const QString source = temp.filePath(QStringLiteral("export/deck.bin"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(source).absolutePath()));
    // 3 MiB and 7 bytes, so the length is no multiple of a usual buffer size and a lost tail would
    // show. The pattern repeats after 251 bytes, a prime, so blocks of such a size that were
    // swapped or repeated would not match either.
    QByteArray bytes(3 * 1024 * 1024 + 7, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 % 251);
    {
        QFile out(source);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    const struct {
        const char* given;
        const char* kept;
    } names[] = {
        {"Quarter review.velkshow", "/Quarter review.velkshow"},
        {"../../up/there.velkshow", "/there.velkshow"},
        {"..", "/Velk_0"},
    };
    QStringList copies;
    for (const auto& name : names) {
        // Hidden by hand, because this test calls shareFileOutside() directly and not through
        // share().
        appMessenger()->hideCurrentSnackBar();
        auto sharing = tests::futureOf(shareFileOutside(&window, source, QString::fromUtf8(name.given)));
        ASSERT_TRUE(tests::settles(sharing)) << name.given;
        EXPECT_TRUE(sharing.result()) << name.given;
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->urls().size(), 1) << name.given;
        const QString copy = data->urls().front().toLocalFile();
        EXPECT_TRUE(copy.startsWith(shareFolder() + QStringLiteral("/item-"))) << copy.toStdString();
        EXPECT_TRUE(copy.endsWith(QString::fromUtf8(name.kept))) << copy.toStdString();
        QFile copied(copy);
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
        EXPECT_EQ(copied.readAll(), bytes) << name.given;
        EXPECT_EQ(toast(), appStrings().bubbleCopied());
        copies << copy;
    }
    // Each share has its own copy; the file shared is left as it was.
    EXPECT_EQ(QSet<QString>(copies.begin(), copies.end()).size(), copies.size());
    EXPECT_TRUE(QFileInfo::exists(source));

    // A file that is gone: the caller hears of it, the clipboard keeps its text.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    appMessenger()->hideCurrentSnackBar();
    auto missing = tests::futureOf(shareFileOutside(&window, temp.filePath(QStringLiteral("gone.bin")), QStringLiteral("gone.bin")));
    ASSERT_TRUE(tests::settles(missing));
    // A task that ends with an exception still counts as settled; the exception comes out when the
    // result is asked for.
    EXPECT_THROW(missing.result(), std::runtime_error);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_EQ(toast(), QString());
}

TEST_F(ShareOutTest, AFileThatCannotBeHadSaysSoAndTouchesNothing)
{
    server.onHttp("GET", "/media/42", [](const tests::HttpRequest&) {
        tests::HttpResponse gone;
        gone.status = 404;
        return gone;
    });
    Attachment missing;
    missing.set_id(42);
    missing.set_size(10);
    missing.set_filename("gone.pdf");
    // The text could have been shared without the file, yet a failed fetch must leave the
    // clipboard as SetUp() filled it instead of sharing half.
    share(missing, QString(), QStringLiteral("text"));
    EXPECT_EQ(toast(), appStrings().shareOutsideFailed());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

// Without a service, requests count as already granted, while cameraAllowed() still says no: it is
// true just for a status of granted.
TEST(Permissions, AnswerAsTheServiceDoesAndGrantWithoutOne)
{
    AppPermissions::setService(std::nullopt);
    EXPECT_EQ(tests::await(AppPermissions::requestMicrophone()), PermissionResult::alreadyGranted);
    EXPECT_TRUE(tests::await(AppPermissions::camera()));
    EXPECT_FALSE(tests::await(AppPermissions::cameraAllowed()));

    // Each row gives the status reported, the answer if asked, whether the status call throws, and
    // what must come out. Limited counts as granted for a request but not for cameraAllowed(). A
    // status that throws is treated like having no service, so the user is not asked.
    const struct {
        PermissionStatus now;
        PermissionStatus asked;
        bool throws;
        PermissionResult result;
        bool allowed;
    } cases[] = {
        {PermissionStatus::granted, PermissionStatus::denied, false, PermissionResult::alreadyGranted, true},
        {PermissionStatus::limited, PermissionStatus::denied, false, PermissionResult::alreadyGranted, false},
        {PermissionStatus::undetermined, PermissionStatus::granted, false, PermissionResult::justGranted, false},
        {PermissionStatus::undetermined, PermissionStatus::limited, false, PermissionResult::justGranted, false},
        {PermissionStatus::denied, PermissionStatus::denied, false, PermissionResult::denied, false},
        {PermissionStatus::denied, PermissionStatus::denied, true, PermissionResult::alreadyGranted, false},
    };
    for (const auto& c : cases) {
        int asked = 0;
        PermissionService service;
        service.status = [&](PermissionKind) {
            if (c.throws)
                throw std::runtime_error("no service");
            // The status stays as the row has it even after a grant, which is why cameraAllowed()
            // is false in the justGranted rows.
            return c.now;
        };
        service.request = [&](PermissionKind) -> QCoro::Task<PermissionStatus> {
            ++asked;
            co_return c.asked;
        };
        AppPermissions::setService(service);
        EXPECT_EQ(tests::await(AppPermissions::requestCamera()), c.result);
        EXPECT_EQ(tests::await(AppPermissions::microphone()), c.result != PermissionResult::denied);
        EXPECT_EQ(tests::await(AppPermissions::cameraAllowed()), c.allowed);
        // The user is asked exactly when the status was undetermined or denied; a granted, limited
        // or failing status must never reach request.
        EXPECT_EQ(asked > 0, c.result == PermissionResult::justGranted || c.result == PermissionResult::denied);
    }
    // The last service still refers to locals of the finished loop, so it must be taken out before
    // anything else asks for a permission.
    AppPermissions::setService(std::nullopt);
}

}  // namespace
}  // namespace kestu
