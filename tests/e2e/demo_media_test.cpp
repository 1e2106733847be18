// The demo world's ffmpeg files kept between processes: a second seeding
// takes what the first made, found by its arguments and by what its input
// files hold, never by where they lie.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include "devserver/demo.h"

namespace kestu::tests {
namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class DemoMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            GTEST_SKIP() << "no ffmpeg";
        ASSERT_TRUE(cache.isValid() && first.isValid() && second.isValid());
        qputenv("VELK_DEMO_MEDIA_CACHE", cache.path().toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("VELK_DEMO_MEDIA_CACHE");
        if (!path.isEmpty())
            qputenv("PATH", path);
    }
    // Later runs find no ffmpeg: only what was kept can answer them.
    void withoutFfmpeg()
    {
        path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
    }
    static QStringList toneInto(const QString& out)
    {
        return {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=0.2"),
                out};
    }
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
    EXPECT_EQ(readFile(first.filePath(QStringLiteral("tone.wav"))), made);

    withoutFfmpeg();
    const QString again = second.filePath(QStringLiteral("tone.wav"));
    EXPECT_EQ(devserver::demoFfmpeg(toneInto(again)), made);
    EXPECT_EQ(readFile(again), made);
    // Other arguments, or another kind of file, are not what was kept.
    QStringList other = toneInto(second.filePath(QStringLiteral("tone.wav")));
    other[6] = QStringLiteral("sine=frequency=880:duration=0.2");
    EXPECT_TRUE(devserver::demoFfmpeg(other).isEmpty());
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
    writeFile(second.filePath(QStringLiteral("in.wav")), devserver::albumTone(660, 0.2));
    EXPECT_TRUE(devserver::demoFfmpeg(copyInto(second.filePath(QStringLiteral("in.wav")),
                                               second.filePath(QStringLiteral("out.wav"))))
                    .isEmpty());
}

TEST_F(DemoMedia, WithoutTheFolderNothingIsKept)
{
    qunsetenv("VELK_DEMO_MEDIA_CACHE");
    ASSERT_FALSE(devserver::demoFfmpeg(toneInto(first.filePath(QStringLiteral("tone.wav")))).isEmpty());
    EXPECT_TRUE(QDir(cache.path()).isEmpty());
    withoutFfmpeg();
    EXPECT_TRUE(devserver::demoFfmpeg(toneInto(second.filePath(QStringLiteral("tone.wav")))).isEmpty());
}

}  // namespace
}  // namespace kestu::tests
