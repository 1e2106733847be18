/*
 * Checks how an attachment is sized, labelled and shown, and what opening, revealing or tapping it
 * does. The first two tests call the rule functions directly with attachments built in memory. The
 * rest run on a fixture that writes files into a real media cache inside a temporary app folder
 * and swaps the system's file actions for a recorder, so a test calls the code and then reads what
 * would have been opened or revealed. Locale, cache, file actions, view hooks and clipboard are
 * shared by the whole process, so tests set them before use, and what one changes can reach the
 * next.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include "app/core/app_paths.h"
#include "app/core/locale.h"
#include "app/media/media_cache.h"
#include "app/media_views/attachment_view.h"
#include "app/l10n/app_localizations.h"
#include "app/themes/qtheme.h"
#include "tests/support/media_resets.h"
#include "tests/support/recording_file_actions.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

// Describes an attachment without putting anything in the cache. Width and height left at 0 mean
// unknown dimensions, which the sizing rules treat differently from a real size.
Attachment viewAttachment(std::uint64_t id, const char* name, const char* mime, std::uint64_t size,
                          std::uint32_t w = 0, std::uint32_t h = 0)
{
    Attachment a;
    a.set_id(id);
    a.set_filename(name);
    a.set_mime_type(mime);
    a.set_size(size);
    a.set_width(w);
    a.set_height(h);
    return a;
}

// Follows one size through each limit. With a 1000 wide window and no maximum the width limit is
// min(0.72 × 1000, 440) = 440, so 4000×1000 becomes 440×110. A 1000×4000 picture would be 1760
// high at that width, so the height limit of 400 decides and the width shrinks to 100 to keep the
// proportions.
TEST(AttachmentViewRules, ImageTileSizes)
{
    struct Case {
        std::uint32_t w, h;
        // An empty maximum means the limit comes from the window; a given one replaces it, as 300
        // does for 800×600, giving 300×225.
        std::optional<double> maxW, maxH;
        double width;
        // Empty when the picture's dimensions are unknown: no proportion can be worked out, so the
        // tile gets a width but no height.
        std::optional<double> height;
    };
    const QSizeF window(1000, 800);
    const Case cases[] = {
        {4000, 1000, {}, {}, 440, 110},
        {1000, 4000, {}, {}, 100, 400},
        {0, 0, {}, {}, 440, std::nullopt},
        {200, 100, {}, {}, 200, 100},       // never wider than the picture
        {1000, 1000, 180, 160, 160, 160},  // a comment's limits
        {800, 600, 300, {}, 300, 225},
    };
    for (const Case& c : cases) {
        const auto [w, h] = imageTileSize(viewAttachment(1, "p.jpg", "image/jpeg", 1, c.w, c.h), c.maxW, c.maxH, window);
        EXPECT_NEAR(w, c.width, 1e-9) << c.w << "x" << c.h;
        // Must stop the test on a mismatch, because the line that follows reads both optionals
        // once the first one is set.
        ASSERT_EQ(h.has_value(), c.height.has_value()) << c.w << "x" << c.h;
        if (h) {
            EXPECT_NEAR(*h, *c.height, 1e-9) << c.w << "x" << c.h;
        }
    }
    // In a 500 wide window the share of the window is the smaller limit: 0.72 × 500 = 360, below
    // 440.
    EXPECT_NEAR(imageTileSize(viewAttachment(1, "p.jpg", "image/jpeg", 1), {}, {}, QSizeF(500, 800)).first, 360, 1e-9);
}

TEST(AttachmentViewRules, GalleriesChipsAndNames)
{
    const Attachment a = viewAttachment(5, "a.jpg", "image/jpeg", 1);
    const Attachment b = viewAttachment(6, "b.jpg", "image/jpeg", 1);
    // The result pairs the pictures with the index to start at. An attachment without a list still
    // gives a gallery of one.
    EXPECT_EQ(galleryFor(a, {}).first.size(), 1u);
    // With duplicates the first match gives the start, here index 1 of {b, a, a}. An attachment
    // that is not in the list starts at 0.
    EXPECT_EQ(galleryFor(a, {b, a, a}).second, 1);
    EXPECT_EQ(galleryFor(a, {b}).second, 0);

    // The size and the tap wording are chosen separately. Sizes step by 1024, so 2048 bytes read
    // as 2 KB and 1'048'576 as 1.0 MB. The wording depends on the kind of file, and the APK is
    // recognised by its name although its type is the generic one.
    EXPECT_EQ(fileChipSubtitle(viewAttachment(1, "x.apk", "application/octet-stream", 2048), false),
              QStringLiteral("2 KB · tap to INSTALL"));
    EXPECT_EQ(fileChipSubtitle(viewAttachment(1, "x.epub", "application/epub+zip", 100), true),
              QStringLiteral("100 B · tap to read"));
    EXPECT_EQ(fileChipSubtitle(viewAttachment(1, "x.zip", "application/zip", 1'048'576), false),
              QStringLiteral("1.0 MB · tap to open"));
    // What a tap does is worded in the language in use.
    setLocale(Locale::parse(QStringLiteral("de")));
    EXPECT_TRUE(fileChipSubtitle(viewAttachment(1, "x.epub", "application/epub+zip", 100), true)
                    .endsWith(QStringLiteral(" · zum Lesen tippen")));
    EXPECT_TRUE(fileChipSubtitle(viewAttachment(1, "x.zip", "application/zip", 100), false)
                    .endsWith(QStringLiteral(" · zum Öffnen tippen")));
    // Drops the German choice again; the locale is global, and later tests compare English texts
    // such as the folder button's tooltip.
    setLocale(std::nullopt);
    // The extension is matched without regard to case and has to stand at the end of the name,
    // which is why "qtheme.txt" fails below.
    for (const char* name : {"dark.qtheme", "Dark.QTheme", "x.QTHEME"})
        EXPECT_TRUE(isQthemeName(QString::fromUtf8(name))) << name;
    EXPECT_FALSE(isQthemeName(QStringLiteral("qtheme.txt")));
    EXPECT_TRUE(isQalbumName(QStringLiteral("Summer.QAlbum")));
}

// Gives each test a fresh cache and recorder. Both are installed globally, so code under test
// reaches them without being handed either.
class AttachmentOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setMediaCache(std::make_unique<MediaCache>());
        auto fake = std::make_unique<tests::RecordingFileActions>();
        // Keeps a plain pointer before ownership moves to the platform layer. It is valid until
        // TearDown replaces the file actions, and must not be used after that.
        actions = fake.get();
        platform::setFileActions(std::move(fake));
    }
    void TearDown() override
    {
        platform::setFileActions(nullptr);
        setMediaCache(nullptr);
    }
    // Makes an attachment count as downloaded by writing its bytes where the cache looks for them.
    // The path is worked out from id, size and storage category, so a test that builds the same
    // attachment again must repeat the exact byte count to find the file.
    Attachment cache(std::uint64_t id, const char* name, const char* mime, const QByteArray& bytes)
    {
        const Attachment a = viewAttachment(id, name, mime, std::uint64_t(bytes.size()));
        const QString path = mediaCache().pathOf(a.id(), a.size(), storageCategoryOf(a));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return a;
    }

    tests::TempAppFolder folder;
    tests::RecordingFileActions* actions = nullptr;
};

TEST_F(AttachmentOpenTest, ProgramsAndLaunchersAreRevealedNeverOpened)
{
    struct Case {
        const char* name;
        const char* mime;
        QByteArray bytes;
    };
    // Different clues mark a program here. "run.sh" claims to be plain text and is caught by its
    // name, while "notes.dat" has a neutral name and type, so its first bytes have to tell. In
    // "holiday.jpg.AppImage" the last extension counts, not the picture one before it. The literal
    // "\x7f" "ELF" is split because a hex escape would otherwise swallow the E as another digit,
    // and the explicit length lets zero bytes follow.
    const Case cases[] = {
        {"start.desktop", "application/x-desktop", "[Desktop Entry]\nExec=rm -rf ~\n"},
        {"run.sh", "text/plain", "echo hi\n"},
        {"holiday.jpg.AppImage", "application/octet-stream", QByteArray("\x7f" "ELF", 4) + QByteArray(60, '\0')},
        {"game.jar", "application/java-archive", QByteArray("PK\x03\x04", 4) + QByteArray(40, '\0')},
        {"notes.dat", "application/octet-stream", "#!/bin/sh\nrm -rf ~\n"},
        {"setup.exe", "application/octet-stream", "MZ\x90\x00"},
    };
    std::uint64_t id = 100;
    for (const Case& c : cases) {
        // A new id for each case gives each its own cache file, so no case reads the bytes of the
        // one before.
        const Attachment a = cache(++id, c.name, c.mime, c.bytes);
        // Cleared so that the count of one below belongs to this case. The opened list is left
        // alone, because it has to stay empty through all of them.
        actions->revealed.clear();
        openAttachmentWithSystem(a);
        EXPECT_TRUE(actions->opened.empty()) << c.name;
        EXPECT_EQ(actions->revealed.size(), 1u) << c.name;
    }
}

// With no file manager on the bus the reveal must not end in silence: a
// question over the window names the folder and offers it another way.
TEST_F(AttachmentOpenTest, WhenNoFileManagerAnswersTheFolderIsOfferedAnotherWay)
{
    const Attachment a = cache(150, "notes.pdf", "application/pdf", "%PDF-1.4");
    const QString file = QFileInfo(mediaCache().pathOf(a.id(), a.size(), storageCategoryOf(a))).absoluteFilePath();
    // The folder that holds the cached file; inside this test the name hides the fixture's
    // temporary folder.
    const QString folder = QFileInfo(file).absolutePath();
    QWidget window;
    window.resize(600, 500);
    window.show();
    // Searches the window's children afresh on each call, so a null result means that the question
    // is gone and not merely hidden.
    const auto question = [&] { return window.findChild<QWidget*>(QStringLiteral("revealElsewhere")); };

    revealAttachment(a, &window);
    ASSERT_EQ(actions->revealed, std::vector<QString>{file});
    EXPECT_EQ(question(), nullptr) << "a file manager answered: nothing more to say";

    // From here on the recorder answers that no reveal took place, which is what brings up the
    // question.
    actions->reveals = false;
    QGuiApplication::clipboard()->clear();
    struct Case {
        const char* press;  // none: dismissed by Escape
        // What the recorder answers when asked to open something. With false the folder is still
        // requested and the question still closes, so a refused open does not leave it standing.
        bool opens;
        // Empty means that the clipboard must stay as the case found it, which is cleared.
        std::optional<QString> copied;
        bool folderOpened;
    };
    const Case cases[] = {
        {"copyPath", true, QDir::toNativeSeparators(file), false},
        {"openFolder", true, std::nullopt, true},
        {"openFolder", false, std::nullopt, true},
        {nullptr, true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const std::string name = c.press ? c.press : "escape";
        actions->opened.clear();
        actions->opens = c.opens;
        // The clipboard outlives each round; without this, the path copied by the first case would
        // still be there for the others.
        QGuiApplication::clipboard()->clear();
        revealAttachment(a, &window);
        QWidget* asked = question();
        ASSERT_NE(asked, nullptr) << name;
        QStringList texts;
        for (auto* label : asked->findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(appStrings().mediaRevealNoManager())) << name;
        EXPECT_TRUE(texts.contains(appStrings().mediaRevealFileIn(QDir::toNativeSeparators(folder)))) << name;
        if (c.press) {
            QWidget* button = asked->findChild<QWidget*>(QString::fromLatin1(c.press));
            ASSERT_NE(button, nullptr) << name;
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        } else {
            QTest::keyClick(asked, Qt::Key_Escape);
        }
        // The question may go away only after control returns to the event loop, hence the wait.
        // It must be gone before the next round, which finds its own question by the same name.
        ASSERT_TRUE(tests::waitUntil([&] { return question() == nullptr; })) << name;
        if (c.copied) {
            EXPECT_EQ(QGuiApplication::clipboard()->text(), *c.copied) << name;
        } else {
            EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty()) << name;
        }
        if (c.folderOpened) {
            // Stops the test if nothing was recorded, as the next lines read the first entry.
            ASSERT_EQ(actions->opened.size(), 1u) << name;
            EXPECT_EQ(actions->opened[0].path, folder) << name;
            EXPECT_EQ(actions->opened[0].mimeType, QStringLiteral("inode/directory")) << name;
        } else {
            EXPECT_TRUE(actions->opened.empty()) << name;
        }
    }
}

// The system gets a copy in the temporary folder instead of the cache's own file, so its name and
// permissions can be chosen. Each of ':' and '?' turns into '_', which makes "re:port?.odt" into
// "re_port_.odt" and leaves the extension intact.
TEST_F(AttachmentOpenTest, OtherFilesOpenAsAPrivateNonExecutableCopyUnderASafeName)
{
    const Attachment a = cache(200, "re:port?.odt", "application/vnd.oasis.opendocument.text", "odt body");
    openAttachmentWithSystem(a);
    ASSERT_EQ(actions->opened.size(), 1u);
    const QString copy = actions->opened[0].path;
    EXPECT_EQ(actions->opened[0].mimeType, QStringLiteral("application/vnd.oasis.opendocument.text"));
    EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("re_port_.odt"));
    // The slash is part of the check, so that a neighbouring folder whose name merely begins the
    // same way does not pass.
    EXPECT_TRUE(copy.startsWith(appTempDir() + u'/'));
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("odt body"));
    const QFileDevice::Permissions perms = QFileInfo(copy).permissions();
    EXPECT_FALSE(perms & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    // Group and others may not read the copy, which matters in a temporary folder that several
    // users can share.
    EXPECT_FALSE(perms & (QFileDevice::ReadOther | QFileDevice::ReadGroup));

    // An APK opens with its package type; a file not in the cache does nothing.
    const Attachment apk = cache(201, "tracker.apk", "application/zip", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    openAttachmentWithSystem(apk);
    ASSERT_EQ(actions->opened.size(), 2u);
    EXPECT_EQ(actions->opened[1].mimeType, QStringLiteral("application/vnd.android.package-archive"));
    // Id 202 was never written to the cache. The count stays at 2, so nothing is handed over for
    // it.
    openAttachmentWithSystem(viewAttachment(202, "missing.odt", "application/octet-stream", 10));
    EXPECT_EQ(actions->opened.size(), 2u);
}

TEST_F(AttachmentOpenTest, RestrictedWinsOverEverything)
{
    // Large and not cached, so other rules would have a say as well; the restriction is decided
    // first, leaving no gate and a tap that is not taken.
    Attachment big = viewAttachment(300, "huge.jpg", "image/jpeg", 30 * 1'048'576, 4000, 3000);
    big.set_restricted(true);
    AttachmentViewArgs args;
    args.attachment = big;
    AttachmentView view(args);
    EXPECT_EQ(view.shown(), AttachmentView::Shown::restricted);
    EXPECT_EQ(view.gate(), nullptr);
    EXPECT_FALSE(view.tap(QPointF(10, 10), QSizeF(200, 40), nullptr));

    // Kinds without a registered view fall back to the file chip.
    args.attachment = viewAttachment(301, "Dark.QTheme", "application/x-qtheme", 10);
    EXPECT_EQ(AttachmentView(args).shown(), AttachmentView::Shown::gate) << "unreadable: waits for a tap";
    cache(302, "Dark.qtheme", "application/x-qtheme", "theme");
    // Size 5 is the length of "theme", the bytes just written; with another size the cached file
    // would not be found and the gate would show instead.
    args.attachment = viewAttachment(302, "Dark.qtheme", "application/x-qtheme", 5);
    EXPECT_EQ(AttachmentView(args).shown(), AttachmentView::Shown::file);
    attachmentViewHooks().theme = [](const AttachmentViewArgs&) -> std::unique_ptr<AttachmentPiece> {
        return nullptr;
    };
    EXPECT_EQ(AttachmentView(args).shown(), AttachmentView::Shown::file) << "a hook that makes nothing";
    // The hooks are global, so the theme hook is removed before another test builds a view.
    attachmentViewHooks() = {};
}

// Without a maximum, the tile takes the smaller of 0.72 × the window and 440,
// not the width of the place it stands in (though never more than that).
TEST_F(AttachmentOpenTest, AnImageTileTakesItsWidthFromTheWindow)
{
    AttachmentViewArgs args;
    args.attachment = viewAttachment(400, "wide.jpg", "image/jpeg", 1000, 4000, 1000);
    // Nothing is cached under this id, and the view is an image all the same: the tile's size
    // comes from the declared 4000×1000 and needs no picture data.
    const AttachmentView view(args);
    ASSERT_EQ(view.shown(), AttachmentView::Shown::image);
    struct Case {
        double place;
        QSizeF window;
        QSizeF size;
    };
    // The width is the smallest of the place, 0.72 × the window and 440, and the height is a
    // quarter of it. Place 900 in window 500 gives 360×90; place 300 in window 1000 gives 300×75,
    // the place being the tightest limit.
    const Case cases[] = {
        {900, {1000, 800}, {440, 110}},
        {900, {500, 800}, {360, 90}},
        {300, {1000, 800}, {300, 75}},
    };
    for (const Case& c : cases) {
        const QSizeF size = view.size(c.place, c.window);
        EXPECT_NEAR(size.width(), c.size.width(), 1e-6) << c.place << " in " << c.window.width();
        EXPECT_NEAR(size.height(), c.size.height(), 1e-6) << c.place << " in " << c.window.width();
    }
}

// A tap on a picture is recorded in the tap trace before the gallery opens;
// the file chip's folder button says what it does.
TEST_F(AttachmentOpenTest, APictureTapIsTracedAndTheFolderButtonIsNamed)
{
    // Both hooks append to this one list, so a single comparison proves the order as well as the
    // content.
    std::vector<QString> events;
    attachmentViewHooks().tapAnswered = [&](const QString& what, const QString& answer) {
        events.push_back(what + QStringLiteral(" → ") + answer);
    };
    attachmentViewHooks().openGallery = [&](QWidget*, const std::vector<Attachment>&, int,
                                            const std::optional<MediaSource>&) {
        events.push_back(QStringLiteral("gallery"));
    };
    AttachmentViewArgs picture;
    picture.attachment = viewAttachment(410, "p.jpg", "image/jpeg", 1000, 400, 300);
    AttachmentView tile(picture);
    EXPECT_TRUE(tile.tap(QPointF(50, 50), QSizeF(400, 300), nullptr));
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("photo → open the gallery"), QStringLiteral("gallery")}));

    cache(411, "notes.odt", "application/vnd.oasis.opendocument.text", "odt");
    AttachmentViewArgs file;
    file.attachment = viewAttachment(411, "notes.odt", "application/vnd.oasis.opendocument.text", 3);
    const AttachmentView chip(file);
    ASSERT_EQ(chip.shown(), AttachmentView::Shown::file);
    const QSizeF box(300, 52);
    // The button sits at the right end of the chip: 14 from the edge of a 300 wide box hits it,
    // while x = 60 lies on the rest of the chip, which has no tooltip.
    EXPECT_EQ(chip.toolTipAt(QPointF(300 - 14, 26), box), QStringLiteral("Show in file manager"));
    EXPECT_TRUE(chip.toolTipAt(QPointF(60, 26), box).isEmpty());
    // The hooks hold a reference to the local event list and must not be called once this test has
    // returned.
    attachmentViewHooks() = {};
}

}  // namespace
}  // namespace kestu
