// A deck leaves the workspace as a .velkshow file and comes back through the
// docs tab's Import button against the local server: its slides, its media
// uploaded anew (one upload for a medium two nodes share), the show keys left
// behind, and files that create nothing.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include "app/canvas/presentation_data.h"
#include "app/core/app_paths.h"
#include "app/media/media_cache.h"
#include "app/net/api_accounts.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/screens/media_pick/media_pick_sheet.h"
#include "app/screens/work/presentation/presentation_file.h"
#include "app/screens/work/presentation/work_presentation.h"
#include "app/screens/work/work_docs.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

class PresentationFileServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pressable::setAnimationDuration(0);
        server = startLocalServer();
        ASSERT_TRUE(server);
        ana = devserver::createAccount(*server, {QStringLiteral("ana"), QStringLiteral("ana@example.com"),
                                                 QStringLiteral("ana-secret"), QStringLiteral("ana"), true});
        space = devserver::createChat(server->store(), QStringLiteral("work"), QStringLiteral("Atlas"), ana, {});
        await(session().login(QStringLiteral("ana"), QStringLiteral("ana-secret")));
        installPresentationView();
        picked = _pickFiles();
        window.resize(900, 800);
        installAppMessenger(&window);
        window.show();
    }
    void TearDown() override
    {
        _pickFiles() = picked;
        delete tab.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setSession(nullptr);
        ServerConfig::reset();
    }

    WorkDoc storedDeck(const std::string& body, const std::vector<std::uint64_t>& files)
    {
        WorkDocUpsertRequest asked;
        asked.set_chat_id(space);
        asked.set_kind("presentation");
        asked.set_title("Quarter review");
        asked.set_body(body);
        for (std::uint64_t id : files)
            asked.add_attachment_ids(id);
        return await(api::upsertWorkDoc(session().api(), asked));
    }

    void openTab()
    {
        WorkTabInputs in;
        in.chatId = space;
        in.role = QStringLiteral("author");
        in.shown = true;
        tab = new WorkDocs(in, true, {}, &window);
        tab->resize(900, 800);
        tab->show();
        ASSERT_TRUE(waitUntil([&] { return !tab->isLoading(); }));
    }

    // Presses Import with `path` as the picked file and waits for its end.
    void importThroughTheTab(const QString& path)
    {
        _pickFiles() = [path](QWidget*, bool, const QString& filter) {
            EXPECT_TRUE(filter.contains(QStringLiteral("*.velkshow")));
            return path.isEmpty() ? QStringList() : QStringList{path};
        };
        QWidget* button = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            button = window.findChild<QWidget*>(QStringLiteral("docsImport"));
            return button && button->isVisible() && button->isEnabled();
        }));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        ASSERT_TRUE(waitUntil([&] { return !tab->isImporting(); }));
    }

    QStringList importFolders() const
    {
        return QDir(appTempDir()).entryList({QStringLiteral("velk-import-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t ana = 0;
    std::uint64_t space = 0;
    std::function<QStringList(QWidget*, bool, const QString&)> picked;
    QWidget window;
    QPointer<WorkDocs> tab;
};

TEST_F(PresentationFileServerTest, ADeckIsExportedAndImportedBackThroughTheDocsTab)
{
    const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, 'p');
    const std::uint64_t chart =
        devserver::storeMedium(*server, ana, picture, QStringLiteral("image/png"), QStringLiteral("chart.png"), 4, 4);
    const std::uint64_t tune = devserver::storeMedium(*server, ana, QByteArray(2048, 's'), QStringLiteral("audio/wav"),
                                                      QStringLiteral("tune.wav"), 0, 0);
    const std::string c = std::to_string(chart), t = std::to_string(tune);
    const WorkDoc doc = storedDeck(
        R"({"v":1,"starts":1900000000,"presentBy":"all","transition":"slide","slides":[{"title":"One","nodes":[)"
        R"({"id":"a","k":"image","x":10,"y":10,"w":100,"h":100,"m":")" + c + R"("},)"
        R"({"id":"b","k":"image","x":200,"y":10,"w":500,"h":90,"m":")" + t + R"("}]},)"
        R"({"title":"Two","nodes":[{"id":"c","k":"image","x":10,"y":10,"w":100,"h":100,"m":")" + c + R"("}]}]})",
        {chart, tune});

    const QString file = await(exportPresentation(doc));
    EXPECT_TRUE(file.endsWith(QStringLiteral("/Quarter review.velkshow")));
    EXPECT_TRUE(file.startsWith(appTempDir() + QStringLiteral("/velkshow-")));

    openTab();
    importThroughTheTab(file);
    ASSERT_TRUE(tab->openItem());
    const WorkDoc made = *tab->openItem();
    EXPECT_EQ(made.kind(), "presentation");
    EXPECT_NE(made.id(), doc.id());
    EXPECT_EQ(made.title(), "Quarter review");
    // Two media, uploaded once each in the order the slides use them.
    ASSERT_EQ(made.attachments_size(), 2);
    EXPECT_EQ(made.attachments(0).filename(), "chart.png");
    EXPECT_EQ(made.attachments(1).filename(), "tune.wav");
    EXPECT_EQ(made.attachments(0).size(), std::uint64_t(picture.size()));
    const PresentationData deck = PresentationData::decode(made.body());
    EXPECT_TRUE(deck.complete);
    EXPECT_EQ(deck.starts(), 0);
    EXPECT_EQ(deck.presentBy(), "creator");
    EXPECT_EQ(deck.transition(), "slide");
    ASSERT_EQ(deck.slides.size(), 2u);
    const std::string newChart = std::to_string(made.attachments(0).id());
    EXPECT_EQ(deck.slides[0].nodes[0].mediaId, newChart);
    EXPECT_EQ(deck.slides[0].nodes[1].mediaId, std::to_string(made.attachments(1).id()));
    EXPECT_EQ(deck.slides[1].nodes[0].mediaId, newChart);
    EXPECT_NE(newChart, c);
    // The uploaded body is the original's, byte for byte.
    EXPECT_EQ(await(mediaCache().bytes(made.attachments(0).id(), made.attachments(0).size(), MediaCategory::image)),
              picture);
    EXPECT_TRUE(importFolders().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return tab->items().size() == 2; }));
    QDir(QFileInfo(file).absolutePath()).removeRecursively();
}

TEST_F(PresentationFileServerTest, FilesThatCreateNothing)
{
    QTemporaryDir scratch;
    const auto fileWith = [&](const char* name, const std::string& deck, std::vector<PresentationExportEntry> entries) {
        for (PresentationExportEntry& entry : entries) {
            entry.path = scratch.filePath(entry.name);
            QFile body(entry.path);
            EXPECT_TRUE(body.open(QIODevice::WriteOnly));
            body.write(QByteArray(int(entry.size), 'x'));
        }
        const QString path = scratch.filePath(QString::fromLatin1(name));
        writePresentationFileNow(path,
                                 presentationManifest(QStringLiteral("Bad"), nlohmann::ordered_json::parse(deck), entries),
                                 entries);
        return path;
    };
    const std::string usesSeven = R"({"v":1,"slides":[{"nodes":[{"id":"a","k":"image","m":"7"}]}]})";
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"a medium the file lacks", fileWith("missing.velkshow", usesSeven, {{"8", "a.png", {}, 3}})},
        {"a medium that is no picture, sound or video", fileWith("docx.velkshow", usesSeven, {{"7", "notes.docx", {}, 3}})},
        {"not a presentation file", [&] {
             const QString path = scratch.filePath(QStringLiteral("text.velkshow"));
             QFile text(path);
             EXPECT_TRUE(text.open(QIODevice::WriteOnly));
             text.write("hello");
             return path;
         }()},
    };
    openTab();
    for (const auto& c : cases) {
        appMessenger()->hideCurrentSnackBar();
        importThroughTheTab(c.path);
        EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("Could not import presentation")) << c.name;
        EXPECT_FALSE(tab->openItem()) << c.name;
        EXPECT_TRUE(importFolders().isEmpty()) << c.name;
    }
    // Picking nothing ends quietly and the button works again.
    appMessenger()->hideCurrentSnackBar();
    importThroughTheTab(QString());
    EXPECT_EQ(appMessenger()->currentText(), QString());
    EXPECT_TRUE(await(api::workDocs(session().api(), space)).empty());
}

}  // namespace
}  // namespace kestu::tests
