// Each test program keeps its temporary files, and those of the processes it
// starts, in a folder of its own run (test_main.cpp): a run that leaves
// anything there fails and names what it left, whatever its tests said.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>

namespace {

constexpr char kChildFlag[] = "KESTU_TEMPORARY_FOLDER_CHILD";

bool makeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("left") == 4;
}

// Runs only in the child: writes into the program's temporary folder what
// the parent asks for, and passes.
TEST(TemporaryFolder, InnerWritesWhatItIsTold)
{
    const QString what = qEnvironmentVariable(kChildFlag);
    if (what.isEmpty())
        GTEST_SKIP() << "runs inside the temporary folder test";
    const QDir temp(QDir::tempPath());
    if (what == QLatin1String("file")) {
        ASSERT_TRUE(makeFile(temp.filePath(QStringLiteral("velk-scene-wallpaper.png"))));
    } else if (what == QLatin1String("folder")) {
        ASSERT_TRUE(temp.mkpath(QStringLiteral("held/outbox")));
        ASSERT_TRUE(makeFile(temp.filePath(QStringLiteral("held/outbox/1798607320003929176.m4a"))));
    } else if (what == QLatin1String("dir-kept")) {
        QTemporaryDir kept;
        ASSERT_TRUE(kept.isValid());
        kept.setAutoRemove(false);
    } else if (what == QLatin1String("tidy")) {
        // What goes before the end is no leftover.
        QTemporaryDir gone;
        ASSERT_TRUE(gone.isValid());
        ASSERT_TRUE(makeFile(gone.filePath(QStringLiteral("a.png"))));
        ASSERT_TRUE(makeFile(temp.filePath(QStringLiteral("b.png"))));
        ASSERT_TRUE(QFile::remove(temp.filePath(QStringLiteral("b.png"))));
    }
    EXPECT_TRUE(QDir::tempPath().startsWith(QDir::cleanPath(qEnvironmentVariable("KESTU_PARENT_TMPDIR")) + u'/'));
}

struct ChildRun {
    int exitCode = -1;
    QString output;
};

ChildRun runChild(const QString& what)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFlag), what);
    env.insert(QStringLiteral("KESTU_PARENT_TMPDIR"), QDir::tempPath());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TemporaryFolder.InnerWritesWhatItIsTold")});
    ChildRun run;
    if (!child.waitForFinished(60'000)) {
        child.kill();
        child.waitForFinished();
        return run;
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return run;
}

TEST(TemporaryFolder, ARunThatLeavesFilesFailsAndNamesThem)
{
    if (!qEnvironmentVariableIsEmpty(kChildFlag))
        GTEST_SKIP();
    struct Case {
        const char* what;
        QStringList named;
    };
    const Case cases[] = {
        {"file", {QStringLiteral("velk-scene-wallpaper.png")}},
        {"folder", {QStringLiteral("held"), QStringLiteral("held/outbox"),
                    QStringLiteral("held/outbox/1798607320003929176.m4a")}},
        // The default name of a temporary folder made after the application.
        {"dir-kept", {QStringLiteral("test_harness-")}},
    };
    for (const Case& c : cases) {
        const ChildRun run = runChild(QString::fromLatin1(c.what));
        EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.output.toStdString();
        // The child's tests passed: only what it left fails it.
        EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("left files in its temporary folder"))) << c.what;
        for (const QString& name : c.named)
            EXPECT_TRUE(run.output.contains(QStringLiteral("  ") + name)) << c.what << ": " << qPrintable(name);
    }
    // The child's folder goes with it whatever it left: nothing reaches ours.
    EXPECT_TRUE(QDir(QDir::tempPath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST(TemporaryFolder, ARunThatTidiesUpPasses)
{
    if (!qEnvironmentVariableIsEmpty(kChildFlag))
        GTEST_SKIP();
    const ChildRun run = runChild(QStringLiteral("tidy"));
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("left files"))) << run.output.toStdString();
}

}  // namespace
