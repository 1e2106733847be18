/*
 * Checks that one running copy claims a folder and that later copies reach it through a local
 * socket there. The fixture gives each test a fresh private folder, a first SingleInstance on it
 * and two recorders, which the show and link callbacks fill once the event loop has run. Hence the
 * order in the tests: install the link handler, claim, send, then wait for the recorders before
 * comparing them.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QLocalSocket>

#include "app/core/single_instance.h"
#include "tests/support/await.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::waitUntil;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Sends raw bytes to the running copy as a later copy would.
    void sendRaw(const QByteArray& bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(first.socketPath());
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(bytes);
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
    }

    QTemporaryDir dir;
    // Built from dir.path(), so dir has to be declared above it; members are destroyed in reverse,
    // so this copy is gone before the folder is deleted.
    SingleInstance first{dir.path()};
    int shows = 0;
    QStringList links;
};

TEST_F(SingleInstanceTest, ALaterCopyAsksTheFirstToShowAndLeaves)
{
    tests::LogCapture log;
    first.setLinkHandler([&](const QString& link) { links << link; });
    ASSERT_TRUE(tests::await(first.claim([&] { ++shows; })));
    EXPECT_TRUE(first.isListening());
    EXPECT_TRUE(log.contains(QStringLiteral("instance: listening on ") + first.socketPath()));

    SingleInstance second(dir.path());
    EXPECT_FALSE(tests::await(second.claim([] {})));
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(waitUntil([&] { return shows == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("asked it to show, leaving")), 1);

    EXPECT_TRUE(SingleInstance::sendLink(QStringLiteral("kestu://post/42"), dir.path()));
    EXPECT_TRUE(waitUntil([&] { return links.size() == 1; }));
    EXPECT_EQ(links, QStringList{QStringLiteral("kestu://post/42")});
    // The link counts as a request to show too: one show from the second claim plus one from the
    // link makes 2.
    EXPECT_EQ(shows, 2);
}

TEST_F(SingleInstanceTest, OnlyShowLinesCountAndMalformedInputIsHarmless)
{
    first.setLinkHandler([&](const QString& link) { links << link; });
    ASSERT_TRUE(tests::await(first.claim([&] { ++shows; })));
    // Of these lines only " show " counts, its outer spaces ignored; the greeting, the bytes that
    // are not UTF-8 and a link line with nothing after it call no handler.
    sendRaw("hello\r\n show \n\xff\xfe\nlink \n");
    EXPECT_TRUE(waitUntil([&] { return shows == 1; }));
    EXPECT_TRUE(links.isEmpty());

    // A line past the limit ends the connection without a call.
    sendRaw(QByteArray(SingleInstance::kMaxLine + 10, 'x') + "\nshow\n");
    sendRaw("show\n");
    EXPECT_TRUE(waitUntil([&] { return shows == 2; }));
    // The condition never holds, so this waits out its 100 ms and gives a wrongly accepted show
    // time to arrive before the count is compared.
    tests::waitUntil([] { return false; }, 100);
    EXPECT_EQ(shows, 2);
}

TEST_F(SingleInstanceTest, AStaleSocketOrAReleasedCopyLetsTheNextOneClaim)
{
    // A socket file nobody listens on, as a crashed copy leaves behind.
    QFile stale(first.socketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ASSERT_TRUE(tests::await(first.claim([] {})));
    EXPECT_TRUE(first.isListening());

    first.release();
    EXPECT_FALSE(first.isListening());
    SingleInstance next(dir.path());
    EXPECT_TRUE(tests::await(next.claim([] {})));
    EXPECT_TRUE(next.isListening());
}

TEST_F(SingleInstanceTest, AFolderOpenToOthersIsNotUsed)
{
    tests::LogCapture log;
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                          QFile::ExeOther | QFile::WriteOther);
    // The claim succeeds although nothing listens: this copy may run, but later ones cannot reach
    // it, which is why sendLink fails below.
    EXPECT_TRUE(tests::await(first.claim([] {})));
    EXPECT_FALSE(first.isListening());
    EXPECT_EQ(log.count(QStringLiteral("is open to other users")), 1);
    EXPECT_FALSE(SingleInstance::sendLink(QStringLiteral("kestu://post/1"), dir.path()));
}

}  // namespace
}  // namespace kestu
