/*
 * Plays the first copy inside the test process and starts the real program as the second, the two
 * meeting only through one data folder under a temporary home.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include "app/core/single_instance.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

// The program itself, started as a user would start it a second time.
TEST(DeepLink, ASecondStartHandsItsPostLinkToTheRunningCopyAndEnds)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Has to be the folder the program derives from the XDG_DATA_HOME set below; with any other,
    // the second start would not find this copy.
    const QString folder = home.filePath(QStringLiteral("Velk/Velk"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    SingleInstance running(folder);
    QStringList links;
    running.setLinkHandler([&](const QString& link) { links << link; });
    // The claim must be complete before the second process starts, or that one could become the
    // running copy itself.
    ASSERT_TRUE(tests::await(running.claim([] {})));

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(KESTU_PROGRAM), {QStringLiteral("kestu://post/42")});
    ASSERT_TRUE(second.waitForStarted(5000));
    // QProcess updates its state as this thread handles events, so the wait has to keep them
    // running.
    ASSERT_TRUE(tests::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The link may reach the handler after the sender has ended.
    EXPECT_TRUE(tests::waitUntil([&] { return !links.isEmpty(); }));
    EXPECT_EQ(links, QStringList{QStringLiteral("kestu://post/42")});
}

}  // namespace
}  // namespace kestu
