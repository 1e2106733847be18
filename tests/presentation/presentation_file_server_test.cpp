// A deck leaves the workspace as a .velkshow file and comes back through the
// docs tab's Import button against the local server: its slides, its media
// uploaded anew (one upload for a medium two nodes share), the show keys left
// behind, and files that create nothing. The editor's own file actions (a
// copy saved, sent into a chat, shared out) and its Delete with the copy it
// offers first, against the same server.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QTest>

#include "app/canvas/presentation_data.h"
#include "app/core/app_paths.h"
#include "app/core/shared_in.h"
#include "app/desktop/share_out.h"
#include "app/media/media_cache.h"
#include "app/net/api_accounts.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/screens/work/canvas/canvas_toolbar.h"
#include "app/screens/work/presentation/presentation_file.h"
#include "app/screens/work/presentation/work_presentation.h"
#include "app/screens/work/work_docs.h"
#include "app/theme/theme.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/local_server.h"
#include "tests/support/media_resets.h"
#include "tests/support/recording_file_actions.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Drives the docs tab and the deck editor against a server started by the test, and follows decks
// out to .velkshow files and back. The base fixture logs in, makes a chat and can answer the file
// picker, so an import runs from a button press to a new document on the server. The editor
// fixture adds a stored deck, recorded save dialogs and a share folder, and its tests read the
// written files back. Session, picker hook, clipboard and TMPDIR are shared by the process, so
// teardown removes the widgets first and then puts back what they used.
class PresentationFileServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With no animation time a pressed button has no transition that a test would need to wait
        // out.
        Pressable::setAnimationDuration(0);
        server = startLocalServer();
        // ASSERT ends SetUp here if the server did not start; the account and chat below
        // dereference it.
        ASSERT_TRUE(server);
        ana = devserver::createAccount(*server, {QStringLiteral("ana"), QStringLiteral("ana@example.com"),
                                                 QStringLiteral("ana-secret"), QStringLiteral("ana"), true});
        space = devserver::createChat(server->store(), QStringLiteral("work"), QStringLiteral("Atlas"), ana, {});
        await(session().login(QStringLiteral("ana"), QStringLiteral("ana-secret")));
        installPresentationView();
        // Keeps the picker hook found at the start. importThroughTheTab overwrites it with a
        // lambda of its own, and TearDown puts this one back so it does not leak into the next
        // test.
        picked = _pickFiles();
        window.resize(900, 800);
        // Toasts go to this window's messenger, which is also where the tests read their text
        // from.
        installAppMessenger(&window);
        window.show();
    }
    void TearDown() override
    {
        _pickFiles() = picked;
        // The tab goes while the session and server still exist. The QPointer makes this harmless
        // when no tab was opened or the tab is already gone, since deleting null does nothing.
        delete tab.data();
        // Objects given to deleteLater() wait for an event loop that may not run again in this
        // test. Delivering those events now destroys them before the session is taken away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Stores a presentation in the chat and returns the document as the server answered it, with
    // its id. The body names its media by id as text, so the caller passes the same ids in files
    // to have them attached.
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

    // Opens the docs tab and waits for its first load. The ASSERT returns from this helper alone,
    // so a caller that uses tab afterwards carries on even if the wait failed.
    void openTab()
    {
        WorkTabInputs in;
        in.chatId = space;
        in.role = QStringLiteral("author");
        in.shown = true;
        // The window is the parent, which lets importThroughTheTab find the button by searching
        // from the window.
        tab = new WorkDocs(in, true, {}, &window);
        tab->resize(900, 800);
        tab->show();
        ASSERT_TRUE(waitUntil([&] { return !tab->isLoading(); }));
    }

    // Presses Import with `path` as the picked file and waits for its end.
    void importThroughTheTab(const QString& path)
    {
        // The hook answers in place of a file dialog. An empty path gives an empty list, the same
        // as a dialog that was cancelled, and the filter is checked on each call.
        _pickFiles() = [path](QWidget*, bool, const QString& filter) {
            EXPECT_TRUE(filter.contains(QStringLiteral("*.velkshow")));
            return path.isEmpty() ? QStringList() : QStringList{path};
        };
        QWidget* button = nullptr;
        // The button is looked up anew on every try, so a toolbar rebuilt in the meantime leaves
        // no stale pointer. It must also be enabled, or the click would do nothing.
        ASSERT_TRUE(waitUntil([&] {
            button = window.findChild<QWidget*>(QStringLiteral("docsImport"));
            return button && button->isVisible() && button->isEnabled();
        }));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // This wait ends at once unless the click has already marked the tab as importing, so the
        // flag has to be raised before mouseClick returns.
        ASSERT_TRUE(waitUntil([&] { return !tab->isImporting(); }));
    }

    // Lists the folders imports unpack into. Tests expect none once an import has ended, whether
    // it succeeded or failed.
    QStringList importFolders() const
    {
        return QDir(appTempDir()).entryList({QStringLiteral("velk-import-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Members are destroyed in reverse order, so the window goes before the server, and the server
    // before the folder declared here.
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
    // The length 8 is given with the signature, and 3000 filler bytes follow, 3008 in all. That is
    // enough to look like a PNG by its first bytes, though it is no drawable image.
    const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, 'p');
    const std::uint64_t chart =
        devserver::storeMedium(*server, ana, picture, QStringLiteral("image/png"), QStringLiteral("chart.png"), 4, 4);
    const std::uint64_t tune = devserver::storeMedium(*server, ana, QByteArray(2048, 's'), QStringLiteral("audio/wav"),
                                                      QStringLiteral("tune.wav"), 0, 0);
    const std::string c = std::to_string(chart), t = std::to_string(tune);
    // chart is used on both slides and tune once, so three nodes share two media. starts and
    // presentBy belong to one showing and must not travel, while transition is part of the deck
    // and must.
    const WorkDoc doc = storedDeck(
        R"({"v":1,"starts":1900000000,"presentBy":"all","transition":"slide","slides":[{"title":"One","nodes":[)"
        R"({"id":"a","k":"image","x":10,"y":10,"w":100,"h":100,"m":")" + c + R"("},)"
        R"({"id":"b","k":"image","x":200,"y":10,"w":500,"h":90,"m":")" + t + R"("}]},)"
        R"({"title":"Two","nodes":[{"id":"c","k":"image","x":10,"y":10,"w":100,"h":100,"m":")" + c + R"("}]}]})",
        {chart, tune});

    // The exported file stays in a folder of its own under the temporary directory until the
    // caller removes it, as the last line of this test does.
    const QString file = await(exportPresentation(doc));
    EXPECT_TRUE(file.endsWith(QStringLiteral("/Quarter review.velkshow")));
    EXPECT_TRUE(file.startsWith(appTempDir() + QStringLiteral("/velkshow-")));

    openTab();
    importThroughTheTab(file);
    // The import leaves the new document open in the tab. Without this stop the dereference below
    // would act on an empty optional.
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
    // Ids in the file belong to the old uploads. Each node must be rewritten to the id of its new
    // attachment, and both chart nodes to the same one.
    EXPECT_EQ(deck.slides[0].nodes[0].mediaId, newChart);
    EXPECT_EQ(deck.slides[0].nodes[1].mediaId, std::to_string(made.attachments(1).id()));
    EXPECT_EQ(deck.slides[1].nodes[0].mediaId, newChart);
    EXPECT_NE(newChart, c);
    // The uploaded body is the original's, byte for byte.
    EXPECT_EQ(await(mediaCache().bytes(made.attachments(0).id(), made.attachments(0).size(), MediaCategory::image)),
              picture);
    EXPECT_TRUE(importFolders().isEmpty());
    // The list is refreshed some time after the import ends, so it is waited for: the original and
    // the imported deck make two.
    ASSERT_TRUE(waitUntil([&] { return tab->items().size() == 2; }));
    QDir(QFileInfo(file).absolutePath()).removeRecursively();
}

TEST_F(PresentationFileServerTest, FilesThatCreateNothing)
{
    QTemporaryDir scratch;
    // Writes a .velkshow file whose manifest and media can be made to disagree. entries is taken
    // by value because each path is filled in here, after its body of size bytes has been put on
    // disk.
    const auto fileWith = [&](const char* name, const std::string& deck, std::vector<PresentationExportEntry> entries) {
        for (PresentationExportEntry& entry : entries) {
            entry.path = scratch.filePath(entry.name);
            // The QFile is closed at the end of each turn, which flushes the bytes before
            // writePresentationFileNow reads them.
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
    // The one node asks for medium 7. The first file carries only 8, so the reference has no body;
    // the second does carry 7, but as a .docx.
    const std::string usesSeven = R"({"v":1,"slides":[{"nodes":[{"id":"a","k":"image","m":"7"}]}]})";
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"a medium the file lacks", fileWith("missing.velkshow", usesSeven, {{"8", "a.png", {}, 3}})},
        {"a medium that is no picture, sound or video", fileWith("docx.velkshow", usesSeven, {{"7", "notes.docx", {}, 3}})},
        {"not a presentation file", [&] {
             const QString path = scratch.filePath(QStringLiteral("text.velkshow"));
             // Plain text under the right extension: the name passes the picker's filter, so the
             // refusal has to come from reading the content. The file is flushed when the lambda
             // returns and text is destroyed.
             QFile text(path);
             EXPECT_TRUE(text.open(QIODevice::WriteOnly));
             text.write("hello");
             return path;
         }()},
    };
    openTab();
    for (const auto& c : cases) {
        // Clears the toast of the case before. All cases expect the same words, so an old toast
        // would let a silent failure pass.
        appMessenger()->hideCurrentSnackBar();
        importThroughTheTab(c.path);
        EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("Could not import presentation")) << c.name;
        EXPECT_FALSE(tab->openItem()) << c.name;
        EXPECT_TRUE(importFolders().isEmpty()) << c.name;
    }
    // Picking nothing ends quietly and the button works again.
    appMessenger()->hideCurrentSnackBar();
    // importThroughTheTab waits for an enabled button before it clicks, so this call also shows
    // that the failed imports did not leave it disabled.
    importThroughTheTab(QString());
    EXPECT_EQ(appMessenger()->currentText(), QString());
    // Asks the server rather than the tab, so a document created but not opened would be noticed
    // too.
    EXPECT_TRUE(await(api::workDocs(session().api(), space)).empty());
}

// The editor of a stored deck, its file dialogs answered by the test and the
// share folder in a folder of the test's own.
class PresentationEditorServerTest : public PresentationFileServerTest {
protected:
    void SetUp() override
    {
        // The base comes first, since the server, account and chat it makes are needed to store
        // the picture and the deck below.
        PresentationFileServerTest::SetUp();
        // Kept so TearDown can put the same value back. From here to there, paths built from
        // TMPDIR lead into scratch.
        tmpBefore = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(scratch.path()));
        auto owned = std::make_unique<RecordingFileActions>();
        // files only looks into the object; ownership moves to platform::setFileActions below. The
        // pointer must not be used once TearDown has replaced the actions.
        files = owned.get();
        files->downloads = scratch.filePath(QStringLiteral("downloads"));
        platform::setFileActions(std::move(owned));
        // The pending share and the clipboard outlive a test. Known starting values make it
        // possible to tell that an action wrote to one of them, or left it alone.
        incomingShare().setValue(std::nullopt);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        picture = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, 'q');
        const std::uint64_t chart = devserver::storeMedium(*server, ana, picture, QStringLiteral("image/png"),
                                                           QStringLiteral("chart.png"), 4, 4);
        doc = storedDeck(R"({"v":1,"slides":[{"title":"One","nodes":[)"
                         R"({"id":"a","k":"image","x":10,"y":10,"w":100,"h":100,"m":")" +
                             std::to_string(chart) + R"("}]}]})",
                         {chart});
    }
    void TearDown() override
    {
        // The editor is destroyed while the fake clock and the recorded file actions are still in
        // place, so nothing it does on its way out reaches the real ones.
        delete editor.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        clock.reset();
        platform::setFileActions(nullptr);
        incomingShare().setValue(std::nullopt);
        // Back to the run's own folder, not the machine's.
        qputenv("TMPDIR", tmpBefore);
        PresentationFileServerTest::TearDown();
    }
    QByteArray tmpBefore;

    // Replaces the current editor, so a reference returned earlier is dead after the next call.
    // With author false the document gets a creator other than ana while the manage right stays,
    // which separates the two roles.
    WorkPresentation& openEditor(bool author = true)
    {
        delete editor.data();
        WorkPresentationInputs in;
        in.chatId = space;
        in.doc = doc;
        if (!author)
            in.doc.set_created_by_id(ana + 1000);
        in.mayEdit = true;
        in.manage = true;
        in.myId = ana;
        // The close callback only counts. The editor therefore still exists after it has asked to
        // close, and a test can go on looking at its state.
        editor = new WorkPresentation(session().api(), std::move(in), &window, {[this] { ++closed; }, {}});
        editor->resize(900, 700);
        editor->show();
        return *editor;
    }

    QStringList exportFolders() const
    {
        return QDir(appTempDir()).entryList({QStringLiteral("velkshow-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // How many slides the file holds, and whether its picture came out whole.
    int slidesIn(const QString& file, bool* pictureWhole)
    {
        QTemporaryDir out;
        const PresentationFileContents contents = readPresentationFileNow(file, out.path());
        // firstKey() needs a map that is not empty, so this helper is for files that hold at least
        // one medium.
        QFile body(contents.paths.value(contents.paths.firstKey()));
        *pictureWhole = contents.paths.size() == 1 && body.open(QIODevice::ReadOnly) && body.readAll() == picture;
        return int(PresentationData::decode(contents.body.toStdString()).slides.size());
    }

    // Returns -1 unless the chat holds exactly one document, so a lost deck or a stray second one
    // never passes for a slide count.
    int storedSlides()
    {
        const std::vector<WorkDoc> stored = await(api::workDocs(session().api(), space));
        return stored.size() == 1 ? int(PresentationData::decode(stored[0].body()).slides.size()) : -1;
    }

    // The delete question shown now, or null.
    WindowModal* shownQuestion()
    {
        // A question that was answered can remain a child of the window, hidden and not yet
        // deleted. Looking for a visible one keeps it from being taken for a new question.
        for (auto* modal : window.findChildren<WindowModal*>(QStringLiteral("presentationDeleteQuestion")))
            if (modal->isVisible())
                return modal;
        return nullptr;
    }
    // The delete question once it is up, or null.
    WindowModal* question()
    {
        // The result of the wait is dropped on purpose: after a timeout the second look returns
        // null, and the callers assert on that.
        waitUntil([&] { return shownQuestion() != nullptr; });
        return shownQuestion();
    }
    // The ASSERT ends this helper alone. It has to be a void function for that macro to compile.
    static void click(WindowModal* modal, const char* button)
    {
        auto* widget = modal->findChild<QWidget*>(QString::fromLatin1(button));
        ASSERT_NE(widget, nullptr) << button;
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    QTemporaryDir scratch;
    RecordingFileActions* files = nullptr;
    QByteArray picture;
    WorkDoc doc;
    QPointer<WorkPresentation> editor;
    int closed = 0;
    // Empty until a test needs time to stand still; the other waits run on real time.
    std::optional<FakeClock> clock;
};

TEST_F(PresentationEditorServerTest, EachFileActionSavesFirstAndKeepsOrDropsItsFile)
{
    WorkPresentation& screen = openEditor();
    const QString chosen = scratch.filePath(QStringLiteral("kept/copy.velkshow"));
    QDir().mkpath(QFileInfo(chosen).absolutePath());
    // Where the finished file is expected: at the dialog's path, not kept at all, handed to a chat
    // as an incoming share, or offered on the clipboard from the share folder.
    enum class Left { atChosenPath, nowhere, forTheChat, inTheShareFolder };
    const struct {
        const char* name;
        bool inVelk;
        bool share;
        std::optional<QString> dialog;
        bool result;
        Left left;
    } cases[] = {
        {"save, a path chosen", false, false, chosen, true, Left::atChosenPath},
        {"save, the dialog cancelled", false, false, std::nullopt, false, Left::nowhere},
        {"send in Velk", true, false, std::nullopt, true, Left::forTheChat},
        {"share file", false, true, std::nullopt, true, Left::inTheShareFolder},
    };
    for (const auto& c : cases) {
        // An edit not yet saved goes to the server before the file is written.
        screen.addSlide();
        // One editor serves all the cases and gains a slide in each, so the expected count is read
        // from its state rather than fixed.
        const int slides = int(screen.state().deck().slides.size());
        files->saveChoice.path = c.dialog;
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        incomingShare().setValue(std::nullopt);
        // suggestions grows by one for each save dialog. Comparing with the count before the call
        // shows whether this case asked: the two save cases do, send and share do not.
        const std::size_t asked = files->suggestions.size();

        EXPECT_EQ(await(screen._export(c.inVelk, c.share)), c.result) << c.name;
        // Holds for the cancelled dialog too: the edit is already on the server even though no
        // file is kept.
        EXPECT_EQ(storedSlides(), slides) << c.name;
        EXPECT_EQ(files->suggestions.size(), asked + (c.inVelk || c.share ? 0 : 1)) << c.name;
        if (files->suggestions.size() > asked)
            EXPECT_EQ(files->suggestions.back(), *files->downloads + QStringLiteral("/Quarter review.velkshow")) << c.name;

        QString file;
        switch (c.left) {
        case Left::atChosenPath: file = chosen; break;
        case Left::nowhere: break;
        case Left::forTheChat:
            ASSERT_TRUE(incomingShare().value()) << c.name;
            ASSERT_EQ(incomingShare().value()->paths.size(), 1) << c.name;
            EXPECT_TRUE(incomingShare().value()->text.isEmpty());
            file = incomingShare().value()->paths.front();
            EXPECT_TRUE(file.startsWith(appTempDir() + QStringLiteral("/velkshow-"))) << file.toStdString();
            break;
        case Left::inTheShareFolder: {
            // Sharing puts a file URL on the clipboard in place of the text set above, and the
            // path behind it is read back further down.
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            ASSERT_TRUE(data && data->urls().size() == 1) << c.name;
            file = data->urls().front().toLocalFile();
            EXPECT_TRUE(file.startsWith(shareFolder() + QStringLiteral("/item-"))) << file.toStdString();
            EXPECT_TRUE(file.endsWith(QStringLiteral("/Quarter review.velkshow"))) << file.toStdString();
            break;
        }
        }
        // Each action must touch its own target and no other: only sending fills the incoming
        // share, and only sharing changes the clipboard.
        if (c.left != Left::forTheChat)
            EXPECT_FALSE(incomingShare().value()) << c.name;
        if (c.left != Left::inTheShareFolder)
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << c.name;
        // Only the chat's file stays in the private folder; a saved or shared
        // copy lives elsewhere.
        EXPECT_EQ(exportFolders().size(), c.left == Left::forTheChat ? 1 : 0) << c.name;
        // Read back from wherever it ended up, the file must hold the slide just added, which
        // proves the save and the export saw the same deck.
        if (!file.isEmpty()) {
            bool whole = false;
            EXPECT_EQ(slidesIn(file, &whole), slides) << c.name;
            EXPECT_TRUE(whole) << c.name;
        }
        // Send leaves its folder behind for the chat. It is removed here so that the next case
        // again counts from zero.
        for (const QString& left : exportFolders())
            QDir(appTempDir() + QLatin1Char('/') + left).removeRecursively();
        // Without this, a copy from an earlier case could stand in for one that was never written.
        QFile::remove(chosen);
        // The button must be usable again after each end, the cancelled one included.
        EXPECT_TRUE(screen.header()->button(QStringLiteral("save"))->enabled) << c.name;
    }
}

TEST_F(PresentationEditorServerTest, TheFileActionsAreTheAuthorsAndDeleteIsEveryManagers)
{
    // ana may manage the deck in both rows and differs only in being its author. Taking a copy out
    // depends on authorship, deleting does not.
    const struct {
        bool author;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    } cases[] = {
        {true, {"save", "send", "share", "delete"}, {}},
        {false, {"delete"}, {"save", "send", "share"}},
    };
    for (const auto& c : cases) {
        WorkPresentation& screen = openEditor(c.author);
        for (const char* name : c.shown)
            EXPECT_NE(screen.header()->button(QString::fromLatin1(name)), nullptr) << name;
        for (const char* name : c.hidden)
            EXPECT_EQ(screen.header()->button(QString::fromLatin1(name)), nullptr) << name;
    }
    // This opens a fresh editor as the author and destroys the one from the loop, so the button is
    // looked up anew from its header.
    const CanvasBarButton* share = openEditor().header()->button(QStringLiteral("share"));
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->tip(), QStringLiteral("Share file"));
    // Pressed, it hands the file out.
    ASSERT_TRUE(editor->header()->press(QStringLiteral("share")));
    // press() only starts the export. The clipboard still holds the plain text from SetUp, which
    // has no URLs, so the wait ends once the file is offered.
    ASSERT_TRUE(waitUntil([&] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->urls().size() == 1;
    }));
    bool whole = false;
    // Nothing was added to this deck, so the file holds its single stored slide.
    EXPECT_EQ(slidesIn(QGuiApplication::clipboard()->mimeData()->urls().front().toLocalFile(), &whole), 1);
    EXPECT_TRUE(whole);
}

TEST_F(PresentationEditorServerTest, DeleteOffersACopyFirstAndThenRemovesTheDeckForGood)
{
    WorkPresentation& screen = openEditor();
    // The ASSERT leaves the lambda, not the test; the check on question() after each press stops
    // the test if nothing came up.
    const auto pressDelete = [&] { ASSERT_TRUE(screen.header()->press(QStringLiteral("delete"))); };

    // Cancel: nothing happens.
    pressDelete();
    QPointer<WindowModal> asked = question();
    ASSERT_TRUE(asked);
    // Delete is the filled answer, on the skin's danger colour; Save is not.
    const auto ground = [&](const char* name) {
        auto* button = asked->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(button, nullptr) << name;
        if (!button)
            return QColor();
        const QImage drawn = button->grab().toImage();
        return QColor(drawn.pixel(4, drawn.height() / 2));
    };
    EXPECT_EQ(ground("delete").rgb(), skinOf(asked).danger.rgb());
    EXPECT_NE(ground("save").rgb(), skinOf(asked).danger.rgb());
    click(asked, "cancel");
    // A closed question may be hidden or already deleted. The QPointer turns null in the second
    // case, so both count as gone.
    ASSERT_TRUE(waitUntil([&] { return !asked || !asked->isVisible(); }));
    EXPECT_EQ(storedSlides(), 1);
    EXPECT_EQ(closed, 0);

    // Save: the copy is kept and the question comes back.
    const QString chosen = scratch.filePath(QStringLiteral("copy.velkshow"));
    files->saveChoice.path = chosen;
    pressDelete();
    asked = question();
    ASSERT_TRUE(asked);
    click(asked, "save");
    // The first question has to be gone before the next is looked for, or question() would return
    // the one just answered.
    ASSERT_TRUE(waitUntil([&] { return !asked || !asked->isVisible(); }));
    QPointer<WindowModal> again = question();
    ASSERT_TRUE(again);
    bool whole = false;
    // The deck is not deleted yet at this point; a whole copy exists before the question is put
    // again.
    EXPECT_EQ(slidesIn(chosen, &whole), 1);
    EXPECT_TRUE(whole);
    EXPECT_TRUE(exportFolders().isEmpty());

    // Save again, the save dialog cancelled: the deletion ends there.
    files->saveChoice.path.reset();
    // Taken before the click, so the wait below can tell that the dialog was really asked this
    // time.
    const std::size_t dialogs = files->suggestions.size();
    click(again, "save");
    // That no question comes back can only be checked once the action is over: the dialog was
    // asked, the exported folder is gone and the delete button works again.
    ASSERT_TRUE(waitUntil([&] {
        return files->suggestions.size() > dialogs && exportFolders().isEmpty() &&
               screen.header()->button(QStringLiteral("delete"))->enabled;
    }));
    EXPECT_EQ(shownQuestion(), nullptr);
    EXPECT_EQ(storedSlides(), 1);
    EXPECT_EQ(closed, 0);

    // Delete with an edit waiting for its save: the deck goes, the editor
    // closes, and the pending save never writes it back.
    clock.emplace();
    screen.addSlide();
    // Makes sure the edit is still unsaved; otherwise the rest would pass without testing a
    // pending save.
    ASSERT_TRUE(screen.state().dirty());
    pressDelete();
    asked = question();
    ASSERT_TRUE(asked);
    click(asked, "delete");
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
    // Moves the held clock on so that a save still waiting would fire, and lets its work settle
    // before the server is asked.
    clock->advance(5000);
    FakeClock::settle();
    EXPECT_TRUE(await(api::workDocs(session().api(), space)).empty());
    // The editor is still alive here. It must have given up the edit, not just be slow to send it:
    // nothing left to save and no write under way.
    EXPECT_FALSE(screen.state().dirty());
    EXPECT_FALSE(screen.state().writing());
}

}  // namespace
}  // namespace kestu::tests
