// What a loaded message costs: a chat of 10,000 messages from the local
// server, loaded and scrolled end to end in a 1280×800 message list, next to
// the same list over an empty chat. Figures, each with its goal: the
// resident memory per message over the empty chat (≤ 4 KB) and the resident
// memory in all (≤ 120 MiB).
#include <malloc.h>

#include <cstdio>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/async.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/chat/bubble_rows.h"
#include "app/screens/chat/chat_messages_view.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::bench {
namespace {

constexpr int kMessages = 10'000;

bool memorySpin(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QTimer::singleShot(16, [] {});
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

// The heap's bytes in use, in KiB.
double memoryHeapKiB() { return double(mallinfo2().uordblks) / 1024.0; }

// Resident memory in KiB, after the allocator gave back what it could.
double memoryResidentKiB()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble();
    return -1;
}

// Texts of ordinary chats: short replies, sentences, a paragraph now and then.
QString memoryText(int i)
{
    static const char* const texts[] = {
        "ok",
        "See you at the trailhead at eight.",
        "Did anyone bring the spare rope? I can't find mine anywhere in the van.",
        "Photos are up, have a look when you get a minute 📸",
        ("The forecast says clear skies until Thursday, then rain for the rest of the week, so if we want the ridge "
         "we should go Wednesday at the latest and start early enough to be off the top by noon."),
        "haha yes",
        "Running ten minutes late, sorry!",
        "https://example.org/routes/east-ridge has the notes from last year",
    };
    return QString::fromUtf8(texts[i % 8]) + (i % 8 == 1 ? QStringLiteral(" (%1)").arg(i) : QString());
}

struct MemoryList {
    std::unique_ptr<ChatController> controller;
    std::unique_ptr<ChatMessagesView> view;
    QImage canvas{1280, 800, QImage::Format_ARGB32_Premultiplied};

    void open(std::uint64_t chatId)
    {
        Chat chat;
        chat.set_id(chatId);
        chat.set_kind("group");
        controller = std::make_unique<ChatController>(chat, std::vector<User>{}, ChatControllerOptions{});
        view = std::make_unique<ChatMessagesView>(*controller, 0);
        view->resize(1280, 800);
        view->show();
        memorySpin([&] { return !controller->loading(); }, 30000);
        paint();
    }
    void paint()
    {
        view->layoutNow();
        view->viewport()->render(&canvas);
    }
    void close()
    {
        view.reset();
        controller->dispose();
        controller.reset();
    }
};

}  // namespace
}  // namespace kestu::bench

int main(int argc, char** argv)
{
    using namespace kestu;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tests::TempAppFolder folder;
    // The rows the program draws: message bubbles.
    installBubbleRows();
    devserver::Options options = devserver::Options::inMemory();
    options.say = [](const QString&) {};
    auto server = tests::startLocalServer(options);
    if (!server)
        return 1;
    const std::uint64_t amy = devserver::createAccount(
        *server, {QStringLiteral("amy"), QStringLiteral("amy@example.com"), QStringLiteral("secret-amy"),
                  QStringLiteral("Amy"), true});
    const std::uint64_t ben = devserver::createAccount(
        *server, {QStringLiteral("ben"), QStringLiteral("ben@example.com"), QStringLiteral("secret-ben"),
                  QStringLiteral("Ben"), true});
    const std::uint64_t empty =
        devserver::createChat(server->store(), QStringLiteral("group"), QStringLiteral("Quiet"), amy, {amy, ben});
    const std::uint64_t full =
        devserver::createChat(server->store(), QStringLiteral("group"), QStringLiteral("Busy"), amy, {amy, ben});
    const std::int64_t start = 1'700'000'000;
    for (int i = 0; i < bench::kMessages; ++i)
        devserver::postMessage(*server, full, i % 3 ? ben : amy, bench::memoryText(i), start + i * 37);

    bool signedIn = false;
    auto login = [&]() -> QCoro::Task<void> {
        co_await session().login(QStringLiteral("amy"), QStringLiteral("secret-amy"));
        signedIn = true;
    };
    runLogged(login(), QStringLiteral("bench login"));
    if (!bench::memorySpin([&] { return signedIn && session().user(); }, 20000))
        return 1;

    // The same list over an empty chat, to take its own cost out.
    bench::MemoryList list;
    list.open(empty);
    const double emptyKiB = bench::memoryResidentKiB();
    const double emptyHeapKiB = bench::memoryHeapKiB();
    list.close();

    list.open(full);
    // Scrolls to the top until every message is loaded, drawing each stop.
    const bool loaded = bench::memorySpin(
        [&] {
            list.view->scroll().jumpTo(list.view->scroll().maxExtent());
            list.paint();
            return list.controller->reachedOldest() && int(list.controller->messages().size()) >= bench::kMessages;
        },
        300000);
    // And back down to the newest, a screen at a time.
    for (double at = list.view->scroll().maxExtent(); at > 0; at -= 800) {
        list.view->scroll().jumpTo(at);
        list.paint();
        QApplication::processEvents();
    }
    list.view->scroll().jumpTo(0);
    list.paint();
    const double fullKiB = bench::memoryResidentKiB();
    const double fullHeapKiB = bench::memoryHeapKiB();
    const int count = int(list.controller->messages().size());
    const double perMessage = (fullKiB - emptyKiB) * 1024.0 / std::max(1, count);
    std::printf("message memory: %d messages loaded and scrolled end to end: %.0f bytes per message over the empty "
                "chat (goal <= 4096)\n",
                count, perMessage);
    std::printf("message memory: of which the heap in use: %.0f bytes per message\n",
                (fullHeapKiB - emptyHeapKiB) * 1024.0 / std::max(1, count));
    std::printf("message memory: resident in all: %.1f MiB (goal <= 120 MiB); the empty chat's list: %.1f MiB\n",
                fullKiB / 1024.0, emptyKiB / 1024.0);
    list.close();
    Outgoing::reset();
    setSession(nullptr);
    ServerConfig::reset();
    return loaded && perMessage <= 4096 && fullKiB <= 120 * 1024 ? 0 : 1;
}
