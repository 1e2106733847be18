// A chat's book opened through the program's own start-up registration,
// against the local server's demo world: the book is fetched into the
// reader's books folder, put on the shelf, the reader is launched with it,
// and the store gets the file; a chat's PDF opens in the PDF screen.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtWidgets/QApplication>

#include "app/storage/app_storage.h"
#include "app/apps/installed_apps.h"
#include "app/apps/reader/pdf_reading_view.h"
#include "app/apps/reader/documents.h"
#include "app/apps/reader/library.h"
#include "app/boot/main.h"
#include "app/core/app_events.h"
#include "app/screens/app_shell.h"
#include "app/screens/shell/reader_services.h"
#include "app/screens/shell/shell_chrome.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Starts a server with in-memory options and one account, stores a file on it as that account,
// requests the file through the app's book event, then polls the shell until the right screen
// shows it. SetUp builds in dependency order: the server and account, the storage roots, the
// start-up steps that register the session and reader hooks, and last the shell chrome. Each test
// logs in and loads the installed apps before it creates the shell. Session, server configuration,
// reader services, installed apps and storage roots are process-wide, so TearDown resets each of
// them for the next test.
class BookRoadLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        options.say = [](const QString&) {};
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        anna = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                  QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
        setAppStorageRoots(folder.file(QStringLiteral("docs")), folder.file(QStringLiteral("tmp")));
        // Steps are picked by name and awaited one by one in list order. A renamed step would be
        // skipped without an error here; the readerServices() assertion in the first test is what
        // would show it.
        for (auto& step : Startup(HostHooks{}).steps())
            if (step.name == QLatin1String("session hooks") || step.name == QLatin1String("reader"))
                await(step.run());
        installShellChrome();
    }

    void TearDown() override
    {
        // The shell goes first, while the services and session it was built on are still in place.
        shell.reset();
        setReaderServices(nullptr);
        InstalledApps::reset();
        setAppStorageRoots({}, {});
        setSession(nullptr);
        ServerConfig::reset();
    }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t anna = 0;
    std::unique_ptr<AppShell> shell;
};

TEST_F(BookRoadLocal, AChatsBookOpensInTheReaderAndGoesOnTheShelfAndToTheStore)
{
    ASSERT_NE(readerServices(), nullptr);
    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    ASSERT_NE(session().user(), nullptr);
    await(InstalledApps::load());
    const QByteArray notes = "Notes from the trip.\n\nDay one: rain.";
    const std::uint64_t medium = devserver::storeMedium(*server, anna, notes, QStringLiteral("text/plain"),
                                                        QStringLiteral("trail-notes.txt"), 0, 0);

    shell = std::make_unique<AppShell>(true);
    shell->resize(600, 700);
    shell->show();
    requestOpenBook({std::int64_t(medium), QStringLiteral("trail-notes.txt"), QStringLiteral("text/plain")});
    ASSERT_TRUE(waitUntil([&] {
        // The id alone is not enough: the launch argument must also hold a Book, because it is
        // unwrapped right after the wait.
        const auto& app = shell->state().app();
        return app && app->id == QLatin1String("reader") && shell->state().appArg().canConvert<Book>();
    }));
    const Book opened = shell->state().appArg().value<Book>();
    // The shelf id is derived from the medium, so medium 12 would give "att:12". The title is the
    // file name without its extension, and the hyphen stays.
    EXPECT_EQ(opened.id, QStringLiteral("att:") + QString::number(medium));
    EXPECT_EQ(opened.title, u"trail-notes");
    QFile file(opened.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), notes);

    // The store holds it afterwards, and the shelf knows its document.
    ASSERT_TRUE(waitUntil([] {
        // The upload ends after the launch, so the shelf is polled. A docId of 0 means the store
        // has not answered for this book yet.
        const std::vector<Book> shelf = await(Library::load());
        return shelf.size() == 1 && shelf.front().docId != 0;
    }));
    const std::vector<Document> documents = await(Documents::shelf());
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents.front().filename(), "trail-notes.txt");
    EXPECT_EQ(documents.front().id(), await(Library::load()).front().docId);
}

TEST_F(BookRoadLocal, AChatsPdfOpensInThePdfScreen)
{
    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    await(InstalledApps::load());
    // The PDF screen is an app with an id of its own and is installed explicitly; the first test
    // reaches the plain reader without such a call.
    await(InstalledApps::install(QStringLiteral("reader.pdf")));
    const std::uint64_t medium = devserver::storeMedium(*server, anna, devserver::demoPdfBook(6),
                                                        QStringLiteral("application/pdf"),
                                                        QStringLiteral("valley-survey.pdf"), 0, 0);
    shell = std::make_unique<AppShell>(true);
    shell->resize(600, 700);
    shell->show();
    requestOpenBook({std::int64_t(medium), QStringLiteral("valley-survey.pdf"), QStringLiteral("application/pdf")});
    PdfReadingView* screen = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The view is looked up again on each poll, and the checks run from the outside in: no
            // screen yet, no page view yet, document not open yet. Once the wait succeeds, screen
            // is not null for the checks below.
            screen = shell->findChild<PdfReadingView*>();
            return screen && screen->pageView() && screen->pageView()->isOpen();
        },
        20000));
    // Six is the page count the demo PDF was asked for above.
    EXPECT_EQ(screen->pageCount(), 6);
    EXPECT_FALSE(screen->error());
}

}  // namespace
}  // namespace kestu::tests
