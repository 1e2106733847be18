// The demo world's ffmpeg files and encoded pictures kept between processes:
// a second seeding takes what the first made, found by its arguments and by
// what its input files (or pixels) hold, never by where they lie.
#include <functional>

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtNetwork/QTcpServer>
#include <QtSql/QSqlQuery>

#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"

namespace kestu::tests {
namespace {

// Runs the demo's media makers repeatedly and compares the bytes, with VELK_DEMO_MEDIA_CACHE
// naming a temporary folder for what is kept. DemoMedia lets ffmpeg work once and then hides it
// through PATH, so a later result can only be a kept one; DemoKept counts how often its own makers
// run. Two tests without a fixture cover a book kept in memory and a server restarted on another
// port. Environment variables belong to the whole process, so each fixture undoes its changes in
// TearDown. An unreadable file reads as empty bytes, so tests first check that the expected bytes
// are not empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because gtest's ASSERT macros require it. A failure here is recorded but leaves
// only this helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Each test gets three fresh folders: one for the kept files and two for output, so the paths of a
// repeated call differ from those of the first.
class DemoMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp leaves out the test body, but TearDown still runs.
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            GTEST_SKIP() << "no ffmpeg";
        ASSERT_TRUE(cache.isValid() && first.isValid() && second.isValid());
        qputenv("VELK_DEMO_MEDIA_CACHE", cache.path().toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("VELK_DEMO_MEDIA_CACHE");
        // path is empty unless withoutFfmpeg ran; setting it regardless would wipe PATH for the
        // tests that follow.
        if (!path.isEmpty())
            qputenv("PATH", path);
    }
    // Later runs find no ffmpeg: only what was kept can answer them.
    void withoutFfmpeg()
    {
        // Saves the real value before replacing it. Call it once per test: a second call would
        // save the replacement as the value to restore.
        path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
    }
    // Arguments for a 0.2 second sine tone of 440 Hz. The output path comes last and the tone's
    // description has index 6, which a test below replaces.
    static QStringList toneInto(const QString& out)
    {
        return {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=0.2"),
                out};
    }
    // Reads a sound file and writes it as 16-bit PCM, so the result depends on what the input
    // holds.
    static QStringList copyInto(const QString& in, const QString& out)
    {
        return {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), in,
                QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), out};
    }

    QTemporaryDir cache;
    QTemporaryDir first;
    QTemporaryDir second;
    QByteArray path;
};

TEST_F(DemoMedia, ASecondRunTakesTheKeptFileWhereverItWritesIt)
{
    const QByteArray made = devserver::demoFfmpeg(toneInto(first.filePath(QStringLiteral("tone.wav"))));
    ASSERT_FALSE(made.isEmpty());
    // demoFfmpeg both writes the output file and returns its bytes; the two must agree.
    EXPECT_EQ(readFile(first.filePath(QStringLiteral("tone.wav"))), made);

    withoutFfmpeg();
    // Another folder but the same file name, so only the place differs from the first call.
    const QString again = second.filePath(QStringLiteral("tone.wav"));
    EXPECT_EQ(devserver::demoFfmpeg(toneInto(again)), made);
    EXPECT_EQ(readFile(again), made);
    // Other arguments, or another kind of file, are not what was kept.
    QStringList other = toneInto(second.filePath(QStringLiteral("tone.wav")));
    other[6] = QStringLiteral("sine=frequency=880:duration=0.2");
    // With ffmpeg out of reach, something not kept shows as an empty result.
    EXPECT_TRUE(devserver::demoFfmpeg(other).isEmpty());
    // The folder of the output does not count, but its ending does: .ogg is not answered with the
    // kept .wav.
    EXPECT_TRUE(devserver::demoFfmpeg(toneInto(second.filePath(QStringLiteral("tone.ogg")))).isEmpty());
}

TEST_F(DemoMedia, AnInputFileCountsByWhatItHolds)
{
    const QByteArray tone = devserver::albumTone(330, 0.2);
    writeFile(first.filePath(QStringLiteral("in.wav")), tone);
    const QByteArray made = devserver::demoFfmpeg(
        copyInto(first.filePath(QStringLiteral("in.wav")), first.filePath(QStringLiteral("out.wav"))));
    ASSERT_FALSE(made.isEmpty());

    withoutFfmpeg();
    // The same sound in another folder: kept. Another sound under the same
    // name: not.
    writeFile(second.filePath(QStringLiteral("in.wav")), tone);
    EXPECT_EQ(devserver::demoFfmpeg(
                  copyInto(second.filePath(QStringLiteral("in.wav")), second.filePath(QStringLiteral("out.wav")))),
              made);
    // Overwrites the very file that was just answered from the kept ones. If the path were what
    // counted, the old sound would come back here.
    writeFile(second.filePath(QStringLiteral("in.wav")), devserver::albumTone(660, 0.2));
    EXPECT_TRUE(devserver::demoFfmpeg(copyInto(second.filePath(QStringLiteral("in.wav")),
                                               second.filePath(QStringLiteral("out.wav"))))
                    .isEmpty());
}

TEST_F(DemoMedia, WithoutTheFolderNothingIsKept)
{
    qunsetenv("VELK_DEMO_MEDIA_CACHE");
    ASSERT_FALSE(devserver::demoFfmpeg(toneInto(first.filePath(QStringLiteral("tone.wav")))).isEmpty());
    // ffmpeg still did its work; only the keeping is switched off.
    EXPECT_TRUE(QDir(cache.path()).isEmpty());
    withoutFfmpeg();
    EXPECT_TRUE(devserver::demoFfmpeg(toneInto(second.filePath(QStringLiteral("tone.wav")))).isEmpty());
}

// Needs no ffmpeg, since the makers are plain functions. Each test starts with an empty folder and
// made at 0.
class DemoKept : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cache.isValid());
        qputenv("VELK_DEMO_MEDIA_CACHE", cache.path().toUtf8());
    }
    void TearDown() override { qunsetenv("VELK_DEMO_MEDIA_CACHE"); }
    // Makes `bytes`, counting the calls.
    std::function<QByteArray()> making(const QByteArray& bytes)
    {
        // Holds its own copy of the bytes but points to the fixture for the counter, so it must
        // not outlive the test.
        return [this, bytes] {
            ++made;
            return bytes;
        };
    }
    // Encodes in memory without going through the kept files, as the reference the demo's results
    // must equal. A quality of -1 is Qt's default.
    static QByteArray encoded(const QImage& image, const char* format, int quality = -1)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format, quality);
        return bytes;
    }
    // The factors keep the colours within 0 to 255: at most 63 * 4 = 252 and 47 * 5 = 235.
    // Pictures made with different corners differ in pixel (0, 0) alone.
    static QImage picture(QRgb corner)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
        image.setPixel(0, 0, corner);
        return image;
    }

    QTemporaryDir cache;
    int made = 0;
};

TEST_F(DemoKept, ASecondCallForTheSameKeyTakesWhatTheFirstMade)
{
    EXPECT_EQ(devserver::demoKept(QStringLiteral("a"), making("first")), QByteArray("first"));
    // The second maker would return other bytes, so getting "first" shows that it was not used.
    EXPECT_EQ(devserver::demoKept(QStringLiteral("a"), making("second")), QByteArray("first"));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(devserver::demoKept(QStringLiteral("b"), making("other")), QByteArray("other"));
    EXPECT_EQ(made, 2);
}

TEST_F(DemoKept, NothingMadeEmptyIsKept)
{
    EXPECT_TRUE(devserver::demoKept(QStringLiteral("a"), making({})).isEmpty());
    // An empty result must not be stored, or one failed attempt would block the key and "late"
    // would never be made.
    EXPECT_EQ(devserver::demoKept(QStringLiteral("a"), making("late")), QByteArray("late"));
    EXPECT_EQ(made, 2);
}

TEST_F(DemoKept, WithoutTheFolderEveryCallMakesItsOwn)
{
    qunsetenv("VELK_DEMO_MEDIA_CACHE");
    EXPECT_EQ(devserver::demoKept(QStringLiteral("a"), making("first")), QByteArray("first"));
    EXPECT_EQ(devserver::demoKept(QStringLiteral("a"), making("second")), QByteArray("second"));
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(QDir(cache.path()).isEmpty());
}

TEST_F(DemoKept, APictureIsFoundByItsPixelsAndFormat)
{
    const QImage one = picture(qRgb(255, 0, 0));
    const QImage other = picture(qRgb(0, 0, 255));  // one pixel differs
    // Makes sure the comparison means something: if both encoded alike, mixing them up would go
    // unnoticed.
    ASSERT_NE(encoded(one, "PNG"), encoded(other, "PNG"));
    // The first run makes the entries and the second takes them. All four share one folder, so a
    // key that left out the pixels, the quality or the format would hand back another entry's
    // bytes.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(devserver::demoEncoded(one, "PNG"), encoded(one, "PNG"));
        EXPECT_EQ(devserver::demoEncoded(other, "PNG"), encoded(other, "PNG"));
        EXPECT_EQ(devserver::demoEncoded(one, "PNG", 0), encoded(one, "PNG", 0));
        EXPECT_EQ(devserver::demoEncoded(one, "BMP"), encoded(one, "BMP"));
    }
    qunsetenv("VELK_DEMO_MEDIA_CACHE");
    EXPECT_EQ(devserver::demoEncoded(one, "PNG"), encoded(one, "PNG"));
}

}  // namespace
// The shelf and a chat of one seeding lay the same book: it is drawn once.
TEST(DemoBook, ABookOfOneLengthIsDrawnOnceAndHandedOutAgain)
{
    const QByteArray first = devserver::demoPdfBook(3);
    ASSERT_TRUE(first.startsWith("%PDF"));
    const QByteArray again = devserver::demoPdfBook(3);
    EXPECT_EQ(again, first);
    // Equal bytes could also come from drawing the book twice. QByteArray shares its data between
    // copies, so the same address shows that it is the same buffer.
    EXPECT_EQ(again.constData(), first.constData());  // the kept bytes, not drawn anew
    const QByteArray longer = devserver::demoPdfBook(4);
    EXPECT_NE(longer.constData(), first.constData());
    EXPECT_GT(longer.size(), first.size());
}

// A data folder seeded on one port and started again on another: the demo
// stories' links to the demo pages name the port it listens on now.
TEST(DemoRestart, TheStoriesLinksToTheDemoPagesNameThePortOfTheServerStartedAgain)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    devserver::Options options = devserver::Options::inMemory();
    // Starts from the in-memory options but stores on disk, because the second server has to find
    // what the first one seeded.
    options.memory = false;
    options.dataDir = data.path();
    quint16 seededOn = 0;
    {
        // The inner scope destroys the first server, which frees its port and data folder before
        // the next steps need them.
        devserver::Server first(options);
        ASSERT_TRUE(first.start());
        ASSERT_FALSE(devserver::seedDemo(first).empty());
        seededOn = first.port();
    }
    // The port it was seeded on stays taken, so the second start listens elsewhere.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, seededOn));
    devserver::Server again(options);
    ASSERT_TRUE(again.start());
    // Seeding runs again on a folder that already holds the demo; the links are read only after
    // this.
    ASSERT_FALSE(devserver::seedDemo(again).empty());
    ASSERT_NE(again.port(), seededOn);
    QStringList links;
    QSqlQuery& rows = again.store().run(QStringLiteral("SELECT link FROM stories WHERE link LIKE '%/demo/pages/%'"));
    while (rows.next())
        links << rows.value(0).toString();
    rows.finish();
    // The query sets no order, so sorting makes the comparison independent of how the rows come
    // back.
    links.sort();
    // Exactly two links are expected, so a story seeded twice fails as surely as a link with the
    // old port. The part after "#" has to survive the change of port.
    EXPECT_EQ(links, (QStringList{devserver::demoPageLink(again, QStringLiteral("east-ridge")),
                                  devserver::demoPageLink(again, QStringLiteral("winter-buses")) +
                                      QStringLiteral("#velk-repost")}));
}

}  // namespace kestu::tests
