// The client side of the kill test: a real client process that signs in with
// the account stored in <folder>, writes "msg 0" ... "msg <count-1>" into one
// chat through the send queue, and exits 0 once every one of them has been
// echoed (the outbox is empty). Killed at any moment and started again, it
// goes on where it stopped: messages already made come back from the outbox,
// and the next new one follows the highest made so far.
//
//   chat_kill_client <folder> <port> <count> <milliseconds between messages> [chat id, 5 when left out]
#include <algorithm>
#include <memory>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QGuiApplication>

#include <QCoro/QCoroTask>

#include "app/chat/outbox.h"
#include "app/chat/outgoing.h"
#include "app/core/app_paths.h"
#include "app/core/atomic_file.h"
#include "app/core/clock.h"
#include "app/core/desktop_log.h"
#include "app/core/secret_store.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/protocol/message.h"
#include "kestu.pb.h"

namespace {

using namespace kestu;

std::uint64_t chatId = 5;  // the fifth argument, when given

int madeSoFar(const QString& progressPath, std::uint64_t userId)
{
    int made = 0;
    QFile file(progressPath);
    if (file.open(QIODevice::ReadOnly))
        made = file.readAll().trimmed().toInt();
    // A kill between making a message and noting it leaves the message in the outbox.
    for (const OutboxEntry& entry : Outbox::load(userId)) {
        if (entry.text.startsWith(QStringLiteral("msg ")))
            made = std::max(made, entry.text.mid(4).toInt() + 1);
    }
    return made;
}

// Ends the event loop once it runs (this may be asked before it starts).
void finish(int code)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

QCoro::Task<void> run(int count, int paceMs, QString progressPath)
{
    auto resuming = session().tryResume();
    if (!co_await resuming || !session().user()) {
        finish(3);
        co_return;
    }
    const std::uint64_t userId = session().user()->id();
    int next = madeSoFar(progressPath, userId);
    Outgoing& queue = Outgoing::of(chatId);
    while (next < count) {
        auto item = PendingMessage::ofText(QStringLiteral("msg ") + QString::number(next), newClientMsgId());
        queue.append(item);
        auto delivering = queue.deliver(item);  // on disk before this returns
        ++next;
        writeFileAtomically(progressPath, QByteArray::number(next));
        auto pause = sleepFor(paceMs);
        co_await pause;
    }
    while (!Outbox::load(userId).empty() || !queue.items().empty()) {
        auto pause = sleepFor(20);
        co_await pause;
    }
    finish(0);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 5 && argc != 6)
        return 2;
    if (argc == 6)
        chatId = QByteArray(argv[5]).toULongLong();
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int port = QByteArray(argv[2]).toInt();
    const int count = QByteArray(argv[3]).toInt();
    const int paceMs = QByteArray(argv[4]).toInt();

    setAppSupportDir(folder);
    setSecretStore(std::make_unique<SecretStore>(nullptr, folder));
    DesktopLog::Options quiet;
    quiet.folder = folder;
    quiet.console = qEnvironmentVariableIsSet("KESTU_KILL_CLIENT_LOG");
    setDesktopLog(std::make_unique<DesktopLog>(quiet));
    ServerConfig::setSecure(false);
    ServerConfig::setServiceHosts(QStringLiteral("main.invalid"), QStringLiteral("second.invalid"),
                                  QStringLiteral("mirror.invalid"));
    ServerConfig::setHost(QStringLiteral("127.0.0.1"));
    ServerConfig::setPort(port);
    session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    installChatSending(session());

    auto running = run(count, paceMs, QDir(folder).filePath(QStringLiteral("kill-test-progress")));
    return app.exec();
}
