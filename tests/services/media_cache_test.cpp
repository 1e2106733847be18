/*
 * Drives the media cache against a fake HTTP server and a clock the tests move by hand, and checks
 * both the files left on disk and the requests sent. A download is written to a ".tmp" file beside
 * its final path, so a test waits for that file to reach a size, or for the server to hold a
 * reply, before it moves the clock, cancels or releases. That wait is what makes the timing exact.
 * The cases go from lookup and naming through sharing, cancelling, resuming, timeouts and failures
 * to the prefetch queue and shutdown.
 */
#include <set>

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include "app/core/prefs.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "tests/support/media_fixture.h"
#include "tests/support/await.h"
#include "tests/support/log_capture.h"

namespace kestu {
namespace {

using tests::failureOf;
using tests::futureOf;
using tests::HttpRequest;
using tests::HttpResponse;
using tests::settles;
using tests::waitUntil;

// Byte i is (i * 31 + 7) % 251, so the content starts 7, 38, 69 and repeats after 251 bytes. A
// piece written at a wrong offset therefore shows up as a difference unless the shift is a
// multiple of 251. A shorter array is a prefix of a longer one, which lets tests plant a valid
// partial file.
QByteArray mediaBytes(qsizetype n)
{
    QByteArray bytes(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char((i * 31 + 7) % 251);
    return bytes;
}

// A missing file and an empty one both give an empty array, so only a comparison with non-empty
// bytes also proves that the file is there.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT leaves only this helper, not the test that called it, and gtest allows it only in
// functions returning void. The file is closed on return, so its size can be checked at once.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives an empty array when the request had no range, which the tests read as "asked for the whole
// medium". The lookup uses the lower-case header name.
QByteArray rangeOf(const HttpRequest& request)
{
    const auto it = request.headers.find("range");
    return it == request.headers.end() ? QByteArray() : it->second;
}

// A cache in a temporary application folder, downloading from the fake server
// with the token "tok".
class MediaCacheTest : public tests::SignedInMediaTest {
protected:
    void SetUp() override
    {
        SignedInMediaTest::SetUp();
        setMedia(std::make_unique<MediaClient>());
        setMediaCache(std::make_unique<MediaCache>());
        // Counts finished replies by URL path for asked(). It is attached to the client installed
        // above, so a test that installs another client would no longer be counted. _watch as the
        // context object ties the connection to the fixture.
        QObject::connect(media().http(), &QNetworkAccessManager::finished, &_watch,
                         [this](QNetworkReply* reply) { ++_asked[reply->url().path()]; });
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the cache goes before the client whose network
        // manager carries its requests.
        setMediaCache(nullptr);
        setMedia(nullptr);
        SignedInMediaTest::TearDown();
    }

    MediaCache& cache() { return mediaCache(); }

    // Serves `bytes` at "/media/<id>", honouring ranges.
    void serve(std::uint64_t id, const QByteArray& bytes)
    {
        server.onHttp("GET", "/media/" + QByteArray::number(id),
                      [bytes](const HttpRequest& request) { return tests::rangeReply(request, bytes); });
    }
    // Serves the first answer as scripted, and every later one whole.
    void serveFirst(std::uint64_t id, const QByteArray& bytes, std::function<void(HttpResponse&)> script)
    {
        // The counter is shared so that copies of the handler keep one count, and so that a lambda
        // that captures by value can still change it.
        auto calls = std::make_shared<int>(0);
        server.onHttp("GET", "/media/" + QByteArray::number(id), [=](const HttpRequest& request) {
            // The reply is built for the requested range first and the script then bends it, so a
            // script may change one field or replace the whole response.
            HttpResponse response = tests::rangeReply(request, bytes);
            if ((*calls)++ == 0)
                script(response);
            return response;
        });
    }
    std::vector<HttpRequest> gets(std::uint64_t id) const
    {
        return server.httpRequests("/media/" + QByteArray::number(id));
    }
    // The requests the cache itself made for "/media/<id>" and saw to their
    // end, one per reply. The server may count more: the network layer sends
    // a request again on its own when the server's close of a body without a
    // length races the reading of it.
    int asked(std::uint64_t id) const { return _asked.value(QStringLiteral("/media/") + QString::number(id)); }
    // The partial file's path for a full medium, not for a thumbnail.
    QString tmpOf(std::uint64_t id, std::uint64_t size, MediaCategory category)
    {
        return cache().pathOf(id, size, category) + QStringLiteral(".tmp");
    }
    bool idle()
    {
        return waitUntil([&] { return cache().runningDownloads() == 0; });
    }

private:
    QObject _watch;
    QHash<QString, int> _asked;
};

TEST_F(MediaCacheTest, FilesLandInTheirCategoryFolderAndAreFoundAgain)
{
    const QByteArray bytes = mediaBytes(1000);
    serve(5, bytes);
    auto fetched = cache().file(5, 1000, MediaCategory::image);
    ASSERT_TRUE(settles(fetched));
    // The name is the id and the size joined by an underscore, inside the folder of the category.
    const QString path = folder.path() + QStringLiteral("/mediacache/image/5_1000");
    EXPECT_EQ(fetched.result(), path);
    EXPECT_EQ(contentOf(path), bytes);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
    ASSERT_EQ(gets(5).size(), 1u);
    EXPECT_EQ(gets(5)[0].headers.at("authorization"), "Bearer tok");
    EXPECT_EQ(rangeOf(gets(5)[0]), "");

    EXPECT_EQ(cache().cached(5, 1000, MediaCategory::image), path);
    EXPECT_FALSE(cache().cached(5, 1000, MediaCategory::document));  // another category is another file
    auto again = cache().file(5, 1000, MediaCategory::image);
    ASSERT_TRUE(settles(again));
    EXPECT_EQ(again.result(), path);
    // Still one request: the second call was answered from the disk.
    EXPECT_EQ(gets(5).size(), 1u);

    auto content = futureOf(cache().bytes(5, 1000, MediaCategory::image));
    ASSERT_TRUE(settles(content));
    EXPECT_EQ(content.result(), bytes);
}

TEST_F(MediaCacheTest, AThumbnailWithoutALengthIsTakenAsItArrives)
{
    server.onHttp("GET", "/media/5/thumb", [](const HttpRequest&) {
        HttpResponse reply{200, {}, "tiny thumb"};
        reply.noContentLength = true;
        return reply;
    });
    // The size 1000 belongs to the full medium and only goes into the name "5_1000.thumb". The ten
    // bytes that arrive are not measured against it, unlike a full download, where a wrong length
    // is a failure.
    auto thumb = cache().file(5, 1000, MediaCategory::thumb, MediaFetchOptions{std::nullopt, true});
    ASSERT_TRUE(settles(thumb));
    EXPECT_EQ(thumb.result(), folder.path() + QStringLiteral("/mediacache/thumb/5_1000.thumb"));
    EXPECT_EQ(contentOf(thumb.result()), "tiny thumb");
    EXPECT_EQ(cache().cached(5, 1000, MediaCategory::thumb, true), thumb.result());
}

TEST_F(MediaCacheTest, AttachmentsGoToTheFolderOfTheirKind)
{
    const auto categoryOf = [](const char* name, const char* mime) {
        Attachment a;
        a.set_filename(name);
        a.set_mime_type(mime);
        return storageCategoryOf(a);
    };
    EXPECT_EQ(categoryOf("a.png", "image/png"), MediaCategory::image);
    EXPECT_EQ(categoryOf("a.webp", "image/webp"), MediaCategory::image);
    EXPECT_EQ(categoryOf("a.mp3", "audio/mpeg"), MediaCategory::audio);
    // With no MIME type the ending of the file name decides: "avi" is a video, while "apk" falls
    // to the general file folder.
    EXPECT_EQ(categoryOf("a.avi", ""), MediaCategory::video);
    EXPECT_EQ(categoryOf("a.apk", ""), MediaCategory::file);
    EXPECT_EQ(categoryOf("a.pdf", "application/pdf"), MediaCategory::document);
}

TEST_F(MediaCacheTest, AFileOfTheWrongLengthIsDeletedAndOldFilesAreRestamped)
{
    const QString path = cache().pathOf(6, 100, MediaCategory::image);
    // The file has 99 bytes where the caller knows of 100, so cached() denies it and also deletes
    // it, leaving the path free for a new download.
    writeFile(path, mediaBytes(99));
    EXPECT_FALSE(cache().cached(6, 100, MediaCategory::image));
    EXPECT_FALSE(QFile::exists(path));

    writeFile(path, QByteArray());
    EXPECT_FALSE(cache().cached(6, 100, MediaCategory::image));

    struct Case {
        MediaCategory category;
        qint64 ageSeconds;
        bool restamped;
    };
    // The ages lie on both sides of each category's limit without naming it: an image is restamped
    // after two days but not after an hour, a video after 120 seconds but not after 30.
    for (const Case& c : {Case{MediaCategory::image, 2 * 86'400, true}, Case{MediaCategory::image, 3'600, false},
                          Case{MediaCategory::video, 120, true}, Case{MediaCategory::video, 30, false}}) {
        const QString file = cache().pathOf(7, 10, c.category);
        // Both cases of a category use the same path. Writing it anew gives a fresh time, which
        // the block below then sets back.
        writeFile(file, mediaBytes(10));
        const QDateTime old = QDateTime::currentDateTime().addSecs(-c.ageSeconds);
        {
            // setFileTime() needs an open file, and the block closes it again before cached()
            // looks at it.
            QFile stamp(file);
            ASSERT_TRUE(stamp.open(QIODevice::ReadWrite));
            ASSERT_TRUE(stamp.setFileTime(old, QFileDevice::FileModificationTime));
        }
        EXPECT_EQ(cache().cached(7, 10, c.category), file);
        const qint64 age = QFileInfo(file).lastModified().secsTo(QDateTime::currentDateTime());
        // Five seconds leave room for a slow run and still lie well under 30 seconds, the youngest
        // age that must stay as it was.
        EXPECT_EQ(age < 5, c.restamped) << categoryName(c.category).toStdString() << " " << c.ageSeconds;
    }
}

TEST_F(MediaCacheTest, PutKeepsSentBytesButNeverOverwritesAWholeFile)
{
    const QString path = cache().pathOf(8, 3, MediaCategory::image);
    auto first = futureOf(cache().put(8, 3, MediaCategory::image, "abc"));
    ASSERT_TRUE(settles(first));
    EXPECT_EQ(contentOf(path), "abc");

    // The same key and length with other bytes: the call succeeds, but the file already there
    // wins.
    auto second = futureOf(cache().put(8, 3, MediaCategory::image, "xyz"));
    ASSERT_TRUE(settles(second));
    EXPECT_EQ(contentOf(path), "abc");

    // An empty file does not count as whole, so this time put() may replace it.
    writeFile(path, QByteArray());
    auto overEmpty = futureOf(cache().put(8, 3, MediaCategory::image, "xyz"));
    ASSERT_TRUE(settles(overEmpty));
    EXPECT_EQ(contentOf(path), "xyz");
    EXPECT_TRUE(server.httpRequests().empty());
}

TEST_F(MediaCacheTest, TheRootComesFromThePreferenceWhenItIsAnAbsoluteFolder)
{
    QTemporaryDir elsewhere;
    // The path is cleaned before use: "/x/../cache" becomes "/cache", and "mediacache" is added
    // below it.
    prefs().setString(QLatin1String(MediaCache::dirKey), elsewhere.path() + QStringLiteral("/x/../cache"));
    EXPECT_EQ(cache().pathOf(1, 2, MediaCategory::audio),
              elsewhere.path() + QStringLiteral("/cache/mediacache/audio/1_2"));

    // A new cache makes sure that nothing the old one may remember of its root reaches the second
    // half. The preference is changed before root() is asked.
    setMediaCache(std::make_unique<MediaCache>());
    prefs().setString(QLatin1String(MediaCache::dirKey), QStringLiteral("../relative"));
    // A relative folder is ignored and the root falls back to the application folder.
    EXPECT_EQ(cache().root(), folder.path());
}

TEST_F(MediaCacheTest, NamesCannotLeaveTheirFolder)
{
    const QString folderPath = QStringLiteral("/cache/mediacache/file");
    EXPECT_EQ(confinedPath(folderPath, QStringLiteral("5_10.thumb")), folderPath + QStringLiteral("/5_10.thumb"));
    // Refused are the empty name, the two dot names and whatever contains a slash or a backslash,
    // so a name can only ever be one entry directly inside the folder.
    for (const char* name : {"", ".", "..", "../5_10", "a/b", "a\\b", "/etc/passwd"})
        EXPECT_FALSE(confinedPath(folderPath, QString::fromLatin1(name))) << name;
    // The zero character is joined in as a QChar because a C string would end at it.
    EXPECT_FALSE(confinedPath(folderPath, QStringLiteral("a") + QChar(0) + QStringLiteral("b")));

    // The server's file name never reaches the disk: the cache names files by
    // id and size only.
    Attachment hostile;
    hostile.set_id(9);
    hostile.set_size(4);
    hostile.set_filename("../../../escape.pdf");
    hostile.set_mime_type("application/pdf");
    serve(9, "data");
    auto fetched = cache().file(hostile.id(), hostile.size(), storageCategoryOf(hostile));
    ASSERT_TRUE(settles(fetched));
    EXPECT_EQ(fetched.result(), folder.path() + QStringLiteral("/mediacache/document/9_4"));
    // Listing the folder proves more than finding "9_4" would: no second file and no leftover
    // ".tmp" lies beside it.
    EXPECT_EQ(QDir(folder.path() + QStringLiteral("/mediacache/document")).entryList(QDir::Files),
              QStringList{QStringLiteral("9_4")});
    EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/escape.pdf")));
}

TEST_F(MediaCacheTest, TwoCallersShareOneDownloadAndItsProgress)
{
    const QByteArray bytes = mediaBytes(5000);
    server.onHttp("GET", "/media/3", [&](const HttpRequest&) {
        HttpResponse reply{200, {}, bytes};
        // A held reply sends nothing until releaseHttp(), which gives the test time to look at the
        // download before a byte has come.
        reply.hold = true;
        return reply;
    });
    Completer<bool> leave;
    auto pinned = cache().file(3, 5000, MediaCategory::image);
    // The viewer could leave through its future but never does. A caller without such a future,
    // like the one above, is pinned.
    auto viewer = cache().file(3, 5000, MediaCategory::image, MediaFetchOptions{leave.future(), false});
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    // The progress object goes away with its download; a QPointer turns null then instead of
    // dangling.
    QPointer<MediaProgress> progress = cache().progressOf(3, 5000, MediaCategory::image);
    ASSERT_TRUE(progress);
    EXPECT_DOUBLE_EQ(progress->value(), 0.0);
    std::vector<double> seen;
    QObject::connect(progress, &MediaProgress::changed, [&](double v) { seen.push_back(v); });

    server.releaseHttp();
    ASSERT_TRUE(settles(pinned) && settles(viewer));
    EXPECT_EQ(pinned.result(), viewer.result());
    EXPECT_EQ(contentOf(pinned.result()), bytes);
    EXPECT_EQ(gets(3).size(), 1u);
    ASSERT_FALSE(seen.empty());
    // The last value is 1.0, and once the download is over its key has no progress object any
    // more.
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    EXPECT_EQ(cache().progressOf(3, 5000, MediaCategory::image), nullptr);
}

TEST_F(MediaCacheTest, ProgressIsReportedAtMostEveryHundredMillisecondsAndIsMinusOneWithoutATotal)
{
    server.onHttp("GET", "/media/3", [](const HttpRequest&) {
        HttpResponse reply{200, {}, mediaBytes(1000)};
        reply.noContentLength = true;
        reply.stopAfter = 400;
        return reply;
    });
    // Size 0 means that the caller does not know the length. As the reply does not state one
    // either, there is no total to divide by.
    auto fetched = cache().file(3, 0, MediaCategory::file);
    QPointer<MediaProgress> progress;
    // The assignment inside the condition is meant: it keeps the object as soon as the download
    // has one.
    ASSERT_TRUE(waitUntil([&] { return (progress = cache().progressOf(3, 0, MediaCategory::file)); }));
    std::vector<double> seen;
    QObject::connect(progress, &MediaProgress::changed, [&](double v) { seen.push_back(v); });
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(tmpOf(3, 0, MediaCategory::file)).size() == 400; }));
    EXPECT_TRUE(seen.empty());  // the first piece came at once
    // With the interval over, the remaining 600 bytes may be reported. They give -1.0 for want of
    // a total, and the end of the download gives 1.0.
    clock.advance(MediaCache::progressEveryMs);
    server.releaseHttp();
    ASSERT_TRUE(settles(fetched));
    EXPECT_EQ(seen, (std::vector<double>{-1.0, 1.0}));
    EXPECT_EQ(contentOf(fetched.result()), mediaBytes(1000));
}

TEST_F(MediaCacheTest, AViewerLeavingWhileAnotherCallerIsPinnedDoesNotStopTheDownload)
{
    const QByteArray bytes = mediaBytes(2000);
    server.onHttp("GET", "/media/4", [&](const HttpRequest&) {
        HttpResponse reply{200, {}, bytes};
        reply.hold = true;
        return reply;
    });
    Completer<bool> leave;
    // The viewer comes first and so starts the download; the pinned caller only joins it. The
    // download must still outlive the one who started it.
    auto viewer = cache().file(4, 2000, MediaCategory::image, MediaFetchOptions{leave.future(), false});
    auto pinned = cache().file(4, 2000, MediaCategory::image);
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    leave.complete(true);
    ASSERT_TRUE(settles(viewer));
    EXPECT_EQ(failureOf(viewer), "download cancelled");
    // Only the caller that left fails; the shared download and the other caller's future are
    // untouched.
    EXPECT_FALSE(pinned.isDone());
    server.releaseHttp();
    ASSERT_TRUE(settles(pinned));
    EXPECT_EQ(contentOf(pinned.result()), bytes);
}

TEST_F(MediaCacheTest, TheLastViewerLeavingStopsTheDownloadAndDropsItsPartialFile)
{
    server.onHttp("GET", "/media/4", [](const HttpRequest&) {
        HttpResponse reply{200, {}, mediaBytes(2000)};
        // The server sends 700 bytes and then holds the rest, so the download is caught halfway
        // with a partial file on disk.
        reply.stopAfter = 700;
        return reply;
    });
    Completer<bool> leave;
    auto viewer = cache().file(4, 2000, MediaCategory::image, MediaFetchOptions{leave.future(), false});
    const QString tmp = tmpOf(4, 2000, MediaCategory::image);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(tmp).size() == 700; }));
    leave.complete(true);
    ASSERT_TRUE(settles(viewer));
    EXPECT_EQ(failureOf(viewer), "download cancelled");
    ASSERT_TRUE(idle());
    EXPECT_TRUE(waitUntil([&] { return server.heldHttp() == 0; }));  // the exchange was broken off
    // An image's partial file is dropped when the last viewer leaves. For a video it is kept, see
    // VideoHandOffTest.
    EXPECT_FALSE(QFile::exists(tmp));
}

// A prefetched video that is stopped after 400 of its 1000 bytes.
class VideoHandOffTest : public MediaCacheTest {
protected:
    // Leaves a prefetch whose only caller has gone while 400 bytes are on disk. The caller's
    // future fails at once, but the download itself runs on for the grace period, and that is the
    // state both tests start from.
    void startPrefetch()
    {
        server.onHttp("GET", "/media/20", [this](const HttpRequest& request) {
            HttpResponse reply = tests::rangeReply(request, bytes);
            // Read at each request, so a test that clears the flag lets the next request through
            // whole.
            if (!stallNext)
                return reply;
            reply.stopAfter = 400;
            return reply;
        });
        prefetched = cache().prefetch(20, 1000, MediaCategory::video, leave.future());
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(tmpOf(20, 1000, MediaCategory::video)).size() == 400; }));
        leave.complete(true);
        ASSERT_TRUE(settles(*prefetched));
        EXPECT_EQ(failureOf(*prefetched), "download cancelled");
    }

    const QByteArray bytes = mediaBytes(1000);
    bool stallNext = true;
    Completer<bool> leave;
    std::optional<Future<QString>> prefetched;
};

TEST_F(VideoHandOffTest, APlayerAskingWithinTheGracePeriodTakesTheDownloadOver)
{
    startPrefetch();
    clock.advance(100);
    auto player = cache().file(20, 1000, MediaCategory::video);
    // More time passes after the player joined, and the download must not be stopped by it. The
    // single request at the end shows that the 400 bytes were continued and not fetched again.
    clock.advance(300);
    EXPECT_EQ(cache().runningDownloads(), 1);
    server.releaseHttp();
    ASSERT_TRUE(settles(player));
    EXPECT_EQ(contentOf(player.result()), bytes);
    EXPECT_EQ(gets(20).size(), 1u);
}

TEST_F(VideoHandOffTest, AfterTheGracePeriodThePartialFileStaysAndTheNextRequestResumes)
{
    startPrefetch();
    // One millisecond before the end of the grace period the download still runs; the next one
    // ends it.
    clock.advance(MediaCache::handOffMs - 1);
    EXPECT_EQ(cache().runningDownloads(), 1);
    clock.advance(1);
    ASSERT_TRUE(idle());
    const QString tmp = tmpOf(20, 1000, MediaCategory::video);
    EXPECT_EQ(QFileInfo(tmp).size(), 400);

    // Has to be cleared before the player asks, or the second reply would stall too. That request
    // then fetches bytes 400 to 999 and joins them to the partial file.
    stallNext = false;
    auto player = cache().file(20, 1000, MediaCategory::video);
    ASSERT_TRUE(settles(player));
    EXPECT_EQ(contentOf(player.result()), bytes);
    ASSERT_EQ(gets(20).size(), 2u);
    EXPECT_EQ(rangeOf(gets(20)[1]), "bytes=400-");
    EXPECT_FALSE(QFile::exists(tmp));
}

TEST_F(MediaCacheTest, ADirectCancelStopsEveryCallerAndDropsTheVideosPartialFile)
{
    server.onHttp("GET", "/media/21", [](const HttpRequest&) {
        HttpResponse reply{200, {}, mediaBytes(1000)};
        reply.stopAfter = 400;
        return reply;
    });
    auto pinned = cache().file(21, 1000, MediaCategory::video);
    const QString tmp = tmpOf(21, 1000, MediaCategory::video);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(tmp).size() == 400; }));
    // Unlike a viewer leaving, a direct cancel also fails pinned callers, grants no grace period
    // and deletes the partial file even for a video.
    cache().cancel(21, 1000, MediaCategory::video);
    ASSERT_TRUE(settles(pinned));
    EXPECT_EQ(failureOf(pinned), "download cancelled");
    ASSERT_TRUE(idle());
    EXPECT_FALSE(QFile::exists(tmp));
    EXPECT_EQ(gets(21).size(), 1u);
}

TEST_F(MediaCacheTest, ACallerOfAKeyBeingCancelledGetsAFreshDownload)
{
    const QByteArray bytes = mediaBytes(800);
    serveFirst(22, bytes, [](HttpResponse& r) { r.hold = true; });
    auto first = cache().file(22, 800, MediaCategory::image);
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    cache().cancel(22, 800, MediaCategory::image);
    // Asked right after cancel(), with no turn of the event loop between, so the cancelled
    // download may still be winding down. The new caller must not inherit its failure, hence two
    // requests.
    auto second = cache().file(22, 800, MediaCategory::image);
    ASSERT_TRUE(settles(first) && settles(second));
    EXPECT_EQ(failureOf(first), "download cancelled");
    EXPECT_EQ(contentOf(second.result()), bytes);
    EXPECT_EQ(gets(22).size(), 2u);
}

TEST_F(MediaCacheTest, ACutBodyIsResumedOnceWithARange)
{
    const QByteArray bytes = mediaBytes(3000);
    // The connection breaks after 1200 of 3000 bytes. The one retry asks for "bytes=1200-" and
    // gets the other 1800.
    serveFirst(30, bytes, [](HttpResponse& r) {
        r.stopAfter = 1200;
        r.cut = true;
    });
    auto fetched = cache().file(30, 3000, MediaCategory::document);
    ASSERT_TRUE(settles(fetched));
    EXPECT_EQ(contentOf(fetched.result()), bytes);
    ASSERT_EQ(gets(30).size(), 2u);
    EXPECT_EQ(rangeOf(gets(30)[0]), "");
    EXPECT_EQ(rangeOf(gets(30)[1]), "bytes=1200-");
}

TEST_F(MediaCacheTest, ABodyCutTwiceFailsAndKeepsWhatArrived)
{
    server.onHttp("GET", "/media/31", [](const HttpRequest& request) {
        // Each reply brings 1000 bytes and breaks. The first covers 0 to 999 and the retry 1000 to
        // 1999, so 2000 are on disk when the cache gives up after its single retry.
        HttpResponse reply = tests::rangeReply(request, mediaBytes(3000));
        reply.stopAfter = 1000;
        reply.cut = true;
        return reply;
    });
    auto fetched = cache().file(31, 3000, MediaCategory::document);
    ASSERT_TRUE(settles(fetched));
    EXPECT_EQ(failureOf(fetched), "download cut short: got 2000 of 3000 bytes for attachment 31");
    // A cut download keeps its partial file, even for a document, while a cancelled one may lose
    // it.
    EXPECT_EQ(QFileInfo(tmpOf(31, 3000, MediaCategory::document)).size(), 2000);
    EXPECT_FALSE(QFile::exists(cache().pathOf(31, 3000, MediaCategory::document)));
}

TEST_F(MediaCacheTest, RefusedRangesStartOverFromTheBeginning)
{
    const QByteArray bytes = mediaBytes(1000);
    struct Case {
        const char* what;
        std::function<void(HttpResponse&)> script;
    };
    // Three answers to "bytes=300-" that cannot be joined to the 300 bytes on disk: a plain
    // refusal, a part that starts at 0, and a part that does not say where it starts. The last
    // body would fit, but without the header the cache cannot know that.
    const std::vector<Case> cases{
        {"416",
         [](HttpResponse& r) {
             r = HttpResponse{416, {}, {}};
         }},
        {"wrong content range",
         [&](HttpResponse& r) {
             r = HttpResponse{206, {{"Content-Range", "bytes 0-999/1000"}}, bytes};
         }},
        {"no content range",
         [&](HttpResponse& r) {
             r = HttpResponse{206, {}, bytes.mid(300)};
         }},
    };
    std::uint64_t id = 40;
    for (const Case& c : cases) {
        // A new id for each case gives it its own files and its own request count.
        ++id;
        serveFirst(id, bytes, c.script);
        // The planted partial file is what makes the first request ask for a range.
        writeFile(tmpOf(id, 1000, MediaCategory::video), mediaBytes(300));
        auto fetched = cache().file(id, 1000, MediaCategory::video);
        ASSERT_TRUE(settles(fetched)) << c.what;
        EXPECT_EQ(contentOf(fetched.result()), bytes) << c.what;
        ASSERT_EQ(gets(id).size(), 2u) << c.what;
        EXPECT_EQ(rangeOf(gets(id)[0]), "bytes=300-") << c.what;
        EXPECT_EQ(rangeOf(gets(id)[1]), "") << c.what;
    }
}

TEST_F(MediaCacheTest, AServerThatIgnoresTheRangeIsReadFromTheStart)
{
    const QByteArray bytes = mediaBytes(1000);
    server.onHttp("GET", "/media/50", [&](const HttpRequest&) { return HttpResponse{200, {}, bytes}; });
    // The filler differs from the real content, so old bytes left in the result would be noticed.
    // Status 200 means the body is the whole medium; it is used as it comes, without a second
    // request.
    writeFile(tmpOf(50, 1000, MediaCategory::video), QByteArray(300, 'z'));
    auto fetched = cache().file(50, 1000, MediaCategory::video);
    ASSERT_TRUE(settles(fetched));
    EXPECT_EQ(contentOf(fetched.result()), bytes);
    ASSERT_EQ(gets(50).size(), 1u);
    EXPECT_EQ(rangeOf(gets(50)[0]), "bytes=300-");

    // A partial file as long as the medium is no starting point.
    serve(51, bytes);
    // With 1000 of 1000 bytes on disk a range would start past the end, so the partial file is
    // discarded and the medium is asked for whole.
    writeFile(tmpOf(51, 1000, MediaCategory::video), QByteArray(1000, 'z'));
    auto whole = cache().file(51, 1000, MediaCategory::video);
    ASSERT_TRUE(settles(whole));
    EXPECT_EQ(contentOf(whole.result()), bytes);
    EXPECT_EQ(rangeOf(gets(51)[0]), "");
}

TEST_F(MediaCacheTest, ALengthThatDisagreesWithTheKnownSizeIsAFailureAndNothingIsStored)
{
    struct Case {
        std::uint64_t id;
        HttpResponse reply;
        std::string failure;
    };
    HttpResponse noLength{200, {}, mediaBytes(1200)};
    noLength.noContentLength = true;
    // The first two replies state a wrong length and are refused because of it, one too short and
    // one too long. The third states none, so its surplus shows only as the bytes arrive.
    const std::vector<Case> cases{
        {60, HttpResponse{200, {}, mediaBytes(900)},
         "media download failed: 900 bytes offered where 1000 were expected for 60"},
        {61, HttpResponse{200, {}, mediaBytes(1100)},
         "media download failed: 1100 bytes offered where 1000 were expected for 61"},
        {62, noLength, "media download failed: 1200 bytes arrived where 1000 were expected for 62"},
    };
    for (const Case& c : cases) {
        server.onHttp("GET", "/media/" + QByteArray::number(c.id),
                      [reply = c.reply](const HttpRequest&) { return reply; });
        auto fetched = cache().file(c.id, 1000, MediaCategory::image);
        ASSERT_TRUE(settles(fetched));
        EXPECT_EQ(failureOf(fetched), c.failure);
        // Not tried again. A body without a length is read to its end, and
        // only the cache's own count is free of the network layer's resend.
        if (c.reply.noContentLength)
            EXPECT_EQ(asked(c.id), 1) << c.id;
        else
            EXPECT_EQ(gets(c.id).size(), 1u) << c.id;
        EXPECT_FALSE(QFile::exists(cache().pathOf(c.id, 1000, MediaCategory::image)));
        EXPECT_FALSE(QFile::exists(tmpOf(c.id, 1000, MediaCategory::image)));
    }
}

TEST_F(MediaCacheTest, AShortBodyWithoutALengthIsResumed)
{
    const QByteArray bytes = mediaBytes(1000);
    serveFirst(63, bytes, [&](HttpResponse& r) {
        r.body = bytes.left(800);
        r.noContentLength = true;
    });
    auto fetched = cache().file(63, 1000, MediaCategory::image);
    ASSERT_TRUE(settles(fetched));
    EXPECT_EQ(contentOf(fetched.result()), bytes);
    // The end of such a body is the connection closing (the server may see
    // the plain request twice, see asked()): the cache asks once whole, then
    // once for the rest, as a range.
    EXPECT_EQ(asked(63), 2);
    const auto sent = gets(63);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(rangeOf(sent.back()), "bytes=800-");
    // Exactly one request carries a range however often the plain one was sent.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const auto& r) { return !rangeOf(r).isEmpty(); }), 1);
}

TEST_F(MediaCacheTest, ThirtySecondsWithoutAHeadOrAPieceCutTheDownloadShort)
{
    // No head at all, twice.
    server.onHttp("GET", "/media/70", [](const HttpRequest&) {
        HttpResponse reply{200, {}, mediaBytes(1000)};
        reply.hold = true;
        return reply;
    });
    auto silent = cache().file(70, 1000, MediaCategory::audio);
    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        // On the second pass this waits until the retry has reached the server and the first
        // exchange is gone. Moving the clock earlier could miss the new request's timer.
        ASSERT_TRUE(waitUntil([&] { return gets(70).size() == attempt && server.heldHttp() == 1; }));
        // The limit is exact: one millisecond before it the caller is still waiting, and the next
        // one cuts the attempt.
        clock.advance(MediaCache::stallMs - 1);
        EXPECT_FALSE(silent.isDone());
        clock.advance(1);
    }
    ASSERT_TRUE(settles(silent));
    EXPECT_EQ(failureOf(silent), "download cut short: got 0 of 1000 bytes for attachment 70");

    // A body that stops: what came is kept and the retry resumes from it.
    const QByteArray bytes = mediaBytes(1000);
    serveFirst(71, bytes, [](HttpResponse& r) { r.stopAfter = 600; });
    auto stopped = cache().file(71, 1000, MediaCategory::audio);
    // The 600 bytes must have been read before the clock moves, since a piece that arrives starts
    // the wait anew.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(tmpOf(71, 1000, MediaCategory::audio)).size() == 600; }));
    clock.advance(MediaCache::stallMs);
    ASSERT_TRUE(settles(stopped));
    EXPECT_EQ(contentOf(stopped.result()), bytes);
    ASSERT_EQ(gets(71).size(), 2u);
    EXPECT_EQ(rangeOf(gets(71)[1]), "bytes=600-");
}

TEST_F(MediaCacheTest, ASlowBodyIsNotCutWhilePiecesKeepComing)
{
    const QByteArray bytes = mediaBytes(1000);
    server.onHttp("GET", "/media/72", [&](const HttpRequest&) {
        HttpResponse reply{200, {}, bytes};
        reply.chunkSize = 200;
        return reply;
    });
    auto fetched = cache().file(72, 1000, MediaCategory::audio);
    const QString tmp = tmpOf(72, 1000, MediaCategory::audio);
    // 20 s between pieces, more than 30 s in all. A piece is on disk only
    // after the cache read it, so each wait starts after its arrival.
    const std::int64_t start = clock.nowMs();
    // Five pieces of 200 bytes need four releases after the first. Each follows 20 seconds of
    // silence, 80 seconds in all, so a limit on the whole download would fail here while one on
    // the gap between pieces does not.
    for (qint64 piece = 1; piece < 5; ++piece) {
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(tmp).size() == piece * 200 && server.heldHttp() == 1; }));
        clock.advance(20'000);
        server.releaseHttp();
    }
    ASSERT_TRUE(settles(fetched));
    EXPECT_GT(clock.nowMs() - start, MediaCache::stallMs);
    EXPECT_EQ(contentOf(fetched.result()), bytes);
    EXPECT_EQ(gets(72).size(), 1u);
}

TEST_F(MediaCacheTest, OtherStatusesFailWithoutARetry)
{
    server.onHttp("GET", "/media/80", [](const HttpRequest&) { return HttpResponse{404, {}, "gone"}; });
    // Half of the medium is already on disk. A 404 deletes it, and the text of the error reply is
    // not stored either.
    writeFile(tmpOf(80, 10, MediaCategory::video), "12345");
    auto fetched = cache().file(80, 10, MediaCategory::video);
    ASSERT_TRUE(settles(fetched));
    EXPECT_EQ(failureOf(fetched), "media download failed (404) for 80");
    EXPECT_EQ(gets(80).size(), 1u);
    EXPECT_FALSE(QFile::exists(tmpOf(80, 10, MediaCategory::video)));
}

TEST_F(MediaCacheTest, WithoutATokenNothingIsAsked)
{
    // An empty token fails the call before anything is sent.
    setMediaTokenSource([] { return QString(); });
    auto fetched = cache().file(81, 10, MediaCategory::image);
    ASSERT_TRUE(settles(fetched));
    EXPECT_EQ(failureOf(fetched), "not logged in — no session token");
    EXPECT_TRUE(server.httpRequests().empty());
}

TEST_F(MediaCacheTest, SlowDownloadsAreLoggedFromOneAndAHalfSeconds)
{
    tests::LogCapture log;
    for (std::uint64_t id : {90, 91}) {
        server.onHttp("GET", "/media/" + QByteArray::number(id), [](const HttpRequest&) {
            HttpResponse reply{200, {}, mediaBytes(1000)};
            reply.hold = true;
            return reply;
        });
        auto fetched = cache().file(id, 1000, MediaCategory::image);
        ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
        // 1499 ms stay silent and 1500 ms are logged, so the one line expected below belongs to id
        // 91. The wait lies before the head, which is why the headers take all the time and the
        // body none.
        clock.advance(id == 90 ? 1499 : 1500);
        server.releaseHttp();
        ASSERT_TRUE(settles(fetched));
    }
    EXPECT_EQ(log.count(QStringLiteral("media: ")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("media: 91 image via 127.0.0.1 200, 1000 bytes, headers=1500ms body=0ms")))
        << log.lines().join(u'\n').toStdString();
}

TEST_F(MediaCacheTest, PrefetchesRunByPriorityOnTwoLanes)
{
    std::vector<std::uint64_t> order;
    std::set<std::uint64_t> held{10, 12};
    for (std::uint64_t id : {1, 2, 3, 4, 10, 11, 12}) {
        server.onHttp("GET", "/media/" + QByteArray::number(id), [&, id](const HttpRequest&) {
            order.push_back(id);
            HttpResponse reply{200, {}, mediaBytes(100)};
            reply.hold = held.count(id) > 0;
            return reply;
        });
    }
    // Nobody keeps the completer, so this future is never completed and no prefetch using it is
    // withdrawn.
    const Future<bool> stay = Completer<bool>().future();
    // All four are queued before the event loop runs again, so the order seen by the server comes
    // from the priorities and not from who asked first.
    std::vector<Future<QString>> batch{
        cache().prefetch(1, 100, MediaCategory::video, stay),
        cache().prefetch(2, 100, MediaCategory::image, stay),
        cache().prefetch(3, 100, MediaCategory::audio, stay),
        cache().prefetch(4, 100, MediaCategory::image, stay),
    };
    for (const auto& f : batch)
        ASSERT_TRUE(settles(f));
    // Audio goes first, then the two images in the order they were asked for, and the video last.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{3, 2, 4, 1}));

    // A video on the heavy lane leaves the general lane free; a second video waits.
    order.clear();
    auto firstVideo = cache().prefetch(10, 100, MediaCategory::video, stay);
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    auto image = cache().prefetch(11, 100, MediaCategory::image, stay);
    auto secondVideo = cache().prefetch(12, 100, MediaCategory::video, stay);
    ASSERT_TRUE(settles(image));
    EXPECT_EQ(order, (std::vector<std::uint64_t>{10, 11}));
    // The image got through while video 10 was held, but video 12 needs the lane that 10 occupies
    // and is still queued.
    EXPECT_EQ(cache().queuedPrefetches(), 1);
    server.releaseHttp();
    ASSERT_TRUE(settles(firstVideo));
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    EXPECT_EQ(order, (std::vector<std::uint64_t>{10, 11, 12}));
    server.releaseHttp();
    ASSERT_TRUE(settles(secondVideo));
}

TEST_F(MediaCacheTest, BigPicturesQueueBehindPreviewsAndQueuedEntriesCanBeWithdrawn)
{
    // The limit itself, 131'072 bytes, still counts as a preview; one byte more does not. With the
    // first argument true the size no longer matters.
    EXPECT_FALSE(queuesBehindPreviews(false, 131'072));
    EXPECT_TRUE(queuesBehindPreviews(false, 131'073));
    EXPECT_TRUE(queuesBehindPreviews(true, 10));

    std::vector<std::uint64_t> order;
    for (std::uint64_t id : {1, 2, 3, 4}) {
        server.onHttp("GET", "/media/" + QByteArray::number(id), [&, id](const HttpRequest&) {
            order.push_back(id);
            HttpResponse reply{200, {}, mediaBytes(100)};
            reply.hold = id == 1;
            return reply;
        });
    }
    const Future<bool> stay = Completer<bool>().future();
    // A held audio file keeps the lane busy that the images need, so the next three entries stay
    // queued and can be reordered or withdrawn.
    auto busy = cache().prefetch(1, 100, MediaCategory::audio, stay);
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    Completer<bool> scrolledAway;
    // Only the flag puts this entry behind the others: the size passed for the download itself is
    // 100, like theirs.
    auto big = cache().prefetch(2, 100, MediaCategory::image, stay, false, queuesBehindPreviews(false, 200'000));
    auto gone = cache().prefetch(3, 100, MediaCategory::image, scrolledAway.future());
    auto preview = cache().prefetch(4, 100, MediaCategory::image, stay);
    scrolledAway.complete(true);
    ASSERT_TRUE(settles(gone));
    EXPECT_EQ(failureOf(gone), "download cancelled");
    server.releaseHttp();
    ASSERT_TRUE(settles(big) && settles(preview) && settles(busy));
    // Preview 4 overtakes the big picture 2 although it was asked for later, and 3 never reaches
    // the server because it was withdrawn while queued.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 4, 2}));
}

TEST_F(MediaCacheTest, ClosingTheCacheAndClientEndsRunningDownloads)
{
    server.onHttp("GET", "/media/110", [](const HttpRequest&) {
        HttpResponse reply{200, {}, mediaBytes(1000)};
        reply.stopAfter = 300;
        return reply;
    });
    auto pinned = cache().file(110, 1000, MediaCategory::image);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(tmpOf(110, 1000, MediaCategory::image)).size() == 300; }));
    // Closed halfway through the body. Even a pinned caller must get its answer instead of waiting
    // for ever. TearDown clears both again, which has to be harmless.
    setMediaCache(nullptr);
    setMedia(nullptr);
    ASSERT_TRUE(settles(pinned));
    EXPECT_EQ(failureOf(pinned), "download cancelled");
}

TEST_F(MediaCacheTest, LocalVideoPathsComeFromTheCacheOrADownload)
{
    Attachment video;
    video.set_id(100);
    video.set_size(500);
    video.set_mime_type("video/mp4");
    serve(100, mediaBytes(500));
    // With both flags false a video that is not on disk gives an empty result, not a failure, and
    // the server is not asked.
    auto notYet = futureOf(cache().localVideoPath(video, std::nullopt, false, false));
    ASSERT_TRUE(settles(notYet));
    EXPECT_FALSE(notYet.result());
    EXPECT_TRUE(server.httpRequests().empty());

    auto fetched = futureOf(cache().localVideoPath(video, std::nullopt, true, true));
    ASSERT_TRUE(settles(fetched));
    EXPECT_EQ(fetched.result(), folder.path() + QStringLiteral("/mediacache/video/100_500"));
    // The same call as the first one now finds the path, because the download in between left the
    // file in the cache.
    auto cachedNow = futureOf(cache().localVideoPath(video, std::nullopt, false, false));
    ASSERT_TRUE(settles(cachedNow));
    EXPECT_EQ(cachedNow.result(), fetched.result());
}

}  // namespace
}  // namespace kestu
