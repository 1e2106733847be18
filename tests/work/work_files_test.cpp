// Work files: which types a caller takes, the icons, the name a file is sent
// under (never the local folders), the size limit taken exactly, GIFs sent as
// they are, refusals and failures told in a toast with nothing returned, and
// the chips with their remove buttons.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include "app/core/settings.h"
#include "app/media/media.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/screens/work/work_files.h"
#include "app/widgets/controls.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "kestu_media.pb.h"
#include "tests/support/await.h"
#include "tests/support/media_fixture.h"
#include "app/protocol/wire.h"

namespace kestu {
namespace {

TEST(WorkFiles, TypesIconsAndNames)
{
    struct Fit {
        WorkFileType type;
        const char* mime;
        bool fits;
    };
    // PDF appears twice on purpose: a plain file caller takes it, while a presentation caller
    // refuses it even though it takes audio, video and pictures. The two refusals for the image
    // type show that it goes by the kind of file and does not let everything through.
    const Fit fits[] = {
        {WorkFileType::any, "application/pdf", true},
        {WorkFileType::image, "image/gif", true},
        {WorkFileType::image, "image/png", true},
        {WorkFileType::image, "application/pdf", false},
        {WorkFileType::image, "video/mp4", false},
        {WorkFileType::presentation, "application/pdf", false},
        {WorkFileType::presentation, "audio/mpeg", true},
        {WorkFileType::presentation, "video/quicktime", true},
        {WorkFileType::presentation, "image/jpeg", true},
    };
    for (const Fit& c : fits)
        EXPECT_EQ(workFileFits(c.type, QString::fromLatin1(c.mime)), c.fits) << c.mime << " " << int(c.type);

    const std::pair<const char*, Icon> icons[] = {
        {"image/png", Icons::image},         {"image/gif", Icons::image},          {"video/mp4", Icons::videocam},
        {"audio/mpeg", Icons::musicNote},    {"application/pdf", Icons::insertDriveFile},
    };
    for (const auto& [mime, icon] : icons)
        EXPECT_EQ(workFileIcon(QString::fromLatin1(mime)), icon) << mime;

    // Cutting the folders must leave inner dots and the suffix alone, so only the part after the
    // last slash remains. A name with no slash and no suffix comes back unchanged.
    EXPECT_EQ(workFileName(QStringLiteral("/home/ana/My files/trip.final.mov")), "trip.final.mov");
    EXPECT_EQ(workFileName(QStringLiteral("notes")), "notes");
}

// Runs the real pick and upload calls against a test server, with only the file dialog replaced. A
// test steers it through two members: picked is what the dialog will return, and refuse makes the
// server turn uploads down.
class WorkFileUploadTest : public tests::SignedInMediaTest {
protected:
    void SetUp() override
    {
        SignedInMediaTest::SetUp();
        window.resize(400, 300);
        window.show();
        installAppMessenger(&window);
        saved = _pickFiles();
        _pickFiles() = [this](QWidget*, bool, const QString&) { return picked; };
        server.onHttp("GET", "/upload/limit", [](const tests::HttpRequest&) {
            return tests::HttpResponse{200, {}, "1000"};
        });
        // The reply carries the size of the body that arrived and a fixed id, which a test can
        // look for in the returned attachment. The refuse flag is read on each request, so it can
        // be switched in the middle of a test.
        server.onHttp("POST", "/upload", [this](const tests::HttpRequest& request) {
            if (refuse)
                return tests::HttpResponse{403, {}, "forbidden"};
            Attachment attachment;
            attachment.set_id(77);
            attachment.set_size(std::uint64_t(request.body.size()));
            return tests::HttpResponse{200, {}, wire::encode(attachment)};
        });
        // The limit must be fetched after its handler is in place, and the check on the next line
        // makes sure that 1000 bytes is the boundary the size tests rely on.
        ASSERT_TRUE(tests::settles(tests::futureOf(media().refreshUploadLimit())));
        ASSERT_EQ(media().uploadLimit(), 1000);
        // Picked files live two folders down, so a sent name that kept any of its path would
        // differ from the expected one.
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("deep/inside")));
    }
    void TearDown() override
    {
        _pickFiles() = saved;
        SignedInMediaTest::TearDown();
    }
    // Writes size copies of fill and returns the full path. The file is closed when the function
    // returns, so the bytes are on disk by then. Opening for writing truncates, so reusing a name
    // replaces the earlier content; a size of 0 gives an empty file for the caller to fill.
    QString file(const QString& name, qsizetype size, char fill = 'x')
    {
        const QString path = dir.path() + QStringLiteral("/deep/inside/") + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(size, fill));
        return path;
    }
    // With no toast showing the result is empty, so comparing it with an empty text checks that
    // nothing was said.
    QString toast() const { return appMessenger()->isShowing() ? appMessenger()->currentText() : QString(); }
    std::vector<tests::HttpRequest> uploads() const { return server.httpRequests("/upload"); }
    // Only the received key is lowercased, so name must be passed in lower case to match. A
    // missing header gives an empty value.
    static QByteArray header(const tests::HttpRequest& request, const char* name)
    {
        for (const auto& [key, value] : request.headers)
            if (key.toLower() == name)
                return value;
        return {};
    }
    // Waits for the whole pick and upload to finish before returning, so requests and toasts can
    // be checked straight afterwards. An empty optional means that no attachment came back.
    std::optional<Attachment> pick(WorkFileType type)
    {
        auto picking = tests::futureOf(pickAndUploadWorkFile(&window, type));
        EXPECT_TRUE(tests::settles(picking));
        return picking.result();
    }

    QTemporaryDir dir;
    QWidget window;
    QStringList picked;
    bool refuse = false;
    std::function<QStringList(QWidget*, bool, const QString&)> saved;
};

TEST_F(WorkFileUploadTest, AFileIsSentUnderItsOwnNameAndTheLimitIsTakenExactly)
{
    // Exactly 1000 bytes against a limit of 1000: the limit itself is still allowed.
    picked = {file(QStringLiteral("field notes.txt"), 1000)};
    const std::optional<Attachment> stored = pick(WorkFileType::any);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id(), 77u);
    ASSERT_EQ(uploads().size(), 1u);
    // The space travels percent-encoded in the header, and nothing of deep/inside comes with it.
    EXPECT_EQ(header(uploads()[0], "x-filename"), "field%20notes.txt");
    EXPECT_EQ(header(uploads()[0], "content-type"), "application/octet-stream");
    EXPECT_EQ(uploads()[0].body.size(), 1000);
    EXPECT_EQ(toast(), "");

    // One byte over the limit. The upload count stays at 1 from the first file, so the refusal
    // happens before any request is made.
    picked = {file(QStringLiteral("big.txt"), 1001)};
    EXPECT_FALSE(pick(WorkFileType::any));
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_EQ(toast(), "big.txt is 1001 B — too big to send. The limit is 1000 B.");
}

TEST_F(WorkFileUploadTest, AGifIsAnImageSentAsItIs)
{
    // A signature followed by filler, 46 bytes with no real frames. Matching bytes at the server
    // show that the file was passed through and not decoded and written again.
    const QByteArray gif = QByteArray("GIF89a") + QByteArray(40, 'g');
    const QString path = file(QStringLiteral("wave.gif"), 0);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(gif);
    // Without closing, the few bytes written could still sit in the buffer when the upload reads
    // the file.
    out.close();
    picked = {path};
    ASSERT_TRUE(pick(WorkFileType::image));
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0].body, gif);
    EXPECT_EQ(header(uploads()[0], "content-type"), "image/gif");
    EXPECT_EQ(header(uploads()[0], "x-filename"), "wave.gif");
}

TEST_F(WorkFileUploadTest, PicturesUpToThirtyTwoMebibytesAreReEncodedAndLargerOnesSentAsTheyAre)
{
    // Thirty-two mebibytes is 33,554,432 bytes, far above the fixture's limit of 1000. The limit
    // is raised to 40,000,000 and fetched again, so that size alone does not refuse either case.
    server.onHttp("GET", "/upload/limit", [](const tests::HttpRequest&) {
        return tests::HttpResponse{200, {}, "40000000"};
    });
    ASSERT_TRUE(tests::settles(tests::futureOf(media().refreshUploadLimit())));
    // An opaque picture, padded after its end to the size under test.
    QImage picture(96, 64, QImage::Format_RGB32);
    picture.fill(QColor(0x3a, 0x7b, 0xc8));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    // A PNG reader stops at the end marker, so zeros after it leave the picture readable while the
    // file reaches the exact size wanted. The size must be at least that of the encoded picture.
    const auto padded = [&](const QString& name, std::int64_t size) {
        const QString path = file(name, 0);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(png);
        out.write(QByteArray(qsizetype(size) - png.size(), '\0'));
        return path;
    };
    // The boundary is inclusive: a picture of exactly kWorkPictureEncodeMax bytes is re-encoded,
    // and one byte more sends it untouched.
    struct Case {
        std::int64_t size;
        bool reEncoded;
    } cases[] = {{kWorkPictureEncodeMax, true}, {kWorkPictureEncodeMax + 1, false}};
    for (const Case& c : cases) {
        server.clearHttpRequests();
        const QString path = padded(QStringLiteral("plan.png"), c.size);
        picked = {path};
        ASSERT_TRUE(pick(WorkFileType::image)) << c.size;
        ASSERT_EQ(uploads().size(), 1u) << c.size;
        const tests::HttpRequest sent = uploads()[0];
        if (c.reEncoded) {
            EXPECT_EQ(header(sent, "content-type"), "image/jpeg");
            EXPECT_EQ(header(sent, "x-filename"), "plan.jpg");
            // The picked file is padded to tens of megabytes, so a body this small can't contain
            // the padding.
            EXPECT_LT(sent.body.size(), 1'000'000);
        } else {
            EXPECT_EQ(header(sent, "content-type"), "image/png");
            EXPECT_EQ(header(sent, "x-filename"), "plan.png");
            EXPECT_EQ(std::int64_t(sent.body.size()), c.size);
        }
        QFile::remove(path);
    }
}

TEST_F(WorkFileUploadTest, RefusalsCancelsAndFailuresGiveNothing)
{
    // Cancelled: nothing said, nothing sent.
    picked = {};
    EXPECT_FALSE(pick(WorkFileType::any));
    EXPECT_EQ(toast(), "");

    picked = {file(QStringLiteral("slides.pdf"), 10)};
    EXPECT_FALSE(pick(WorkFileType::presentation));
    EXPECT_EQ(toast(), "This file type is unavailable");
    EXPECT_TRUE(uploads().empty());

    // Hides the previous toast, so that the check below can't pass on its text.
    appMessenger()->hideCurrentSnackBar();
    refuse = true;
    // The picked file is still slides.pdf, which fits this type, so it reaches the server and is
    // turned down with a 403. That is the one request counted.
    EXPECT_FALSE(pick(WorkFileType::any));
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_NE(toast(), "");

    appMessenger()->hideCurrentSnackBar();
    // This path was never created. The count staying at 1 shows that the failure comes before any
    // request.
    auto gone = tests::futureOf(uploadPickedFile(&window, dir.path() + QStringLiteral("/missing.txt")));
    ASSERT_TRUE(tests::settles(gone));
    EXPECT_FALSE(gone.result());
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_NE(toast(), "");
}

TEST_F(WorkFileUploadTest, VideosAreSentCompressedOnlyWhenSmallerAndTheCopyIsDeleted)
{
    const auto savedCompressor = _workVideoCompressor();
    QString copyPath;
    qsizetype copySize = 0;
    int asked = 0;
    // Stands in for the real compressor: it writes a copy of the chosen size, whatever the input,
    // and counts its calls. The copy is closed before its path is handed back, so its size on disk
    // is complete.
    _workVideoCompressor() = [&](QString) -> QCoro::Task<std::optional<QString>> {
        ++asked;
        QFile copy(copyPath);
        copy.open(QIODevice::WriteOnly);
        copy.write(QByteArray(copySize, 'c'));
        copy.close();
        co_return copyPath;
    };
    struct Case {
        const char* name;
        qsizetype copySize;
        const char* sentName;
        const char* sentType;
        qsizetype sentSize;
    };
    // Each picked file is 900 bytes. A copy of 300 is sent, with only the last suffix changed to
    // mp4; copies of 900 and 901 are dropped and the picked file goes out under its own name and
    // type.
    const Case cases[] = {
        {"trip.final.mov", 300, "trip.final.mp4", "video/mp4", 300},
        {"clip.webm", 900, "clip.webm", "video/webm", 900},  // the copy is no smaller: the file itself
        {"clip.mp4", 901, "clip.mp4", "video/mp4", 900},
    };
    for (const Case& c : cases) {
        server.clearHttpRequests();
        // The copy has a name of its own, so the expected names show that the sent one is built
        // from the picked file and not from the copy.
        copyPath = dir.path() + QStringLiteral("/copy-") + QString::fromLatin1(c.name);
        copySize = c.copySize;
        auto sending = tests::futureOf(uploadPickedFile(&window, file(QString::fromLatin1(c.name), 900)));
        ASSERT_TRUE(tests::settles(sending)) << c.name;
        ASSERT_TRUE(sending.result()) << c.name;
        ASSERT_EQ(uploads().size(), 1u) << c.name;
        EXPECT_EQ(header(uploads()[0], "x-filename"), c.sentName);
        EXPECT_EQ(header(uploads()[0], "content-type"), c.sentType);
        EXPECT_EQ(uploads()[0].body.size(), c.sentSize) << c.name;
        EXPECT_FALSE(QFile::exists(copyPath)) << c.name;  // never left behind
    }
    // Three videos, three calls: whether the copy is worth sending is known only after it has been
    // made.
    EXPECT_EQ(asked, 3);

    // With compression off the compressor is never asked.
    appSettings().setCompressBeforeSend(false);
    server.clearHttpRequests();
    auto plain = tests::futureOf(uploadPickedFile(&window, file(QStringLiteral("raw.mov"), 500)));
    ASSERT_TRUE(tests::settles(plain));
    EXPECT_EQ(asked, 3);
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(header(uploads()[0], "x-filename"), "raw.mov");
    // The setting is reached through a global accessor, so it is switched back on for whatever
    // runs next.
    appSettings().setCompressBeforeSend(true);
    _workVideoCompressor() = savedCompressor;
}

TEST(WorkFileChipsTest, ChipsShowNamesOrTypesAndRemoveByPosition)
{
    Pressable::setAnimationDuration(0);
    QWidget window;
    window.resize(300, 200);
    std::vector<int> removed;
    auto* chips = new WorkFileChips({}, [&](int at) { removed.push_back(at); }, &window);
    window.show();
    // The window is already shown, so the chips are hidden because there are no files and not
    // because of their parent. They take no height either.
    EXPECT_FALSE(chips->isVisible());
    EXPECT_EQ(chips->heightForWidth(300), 0);

    Attachment named;
    named.set_filename("plan.pdf");
    named.set_mime_type("application/pdf");
    Attachment unnamed;
    unnamed.set_mime_type("audio/mpeg");
    // The same attachment is given twice, so a name could not tell the first chip from the third;
    // removal has to go by position.
    chips->setFiles({named, unnamed, named});
    // The window has no layout, so the chips are given their wrapped height by hand before they
    // are clicked.
    chips->resize(300, chips->heightForWidth(300));
    EXPECT_TRUE(chips->isVisible());
    QStringList labels;
    for (QLabel* label : chips->findChildren<QLabel*>(QStringLiteral("workFileName")))
        labels << label->text();
    EXPECT_EQ(labels, (QStringList{"plan.pdf", "audio/mpeg", "plan.pdf"}));

    const auto buttons = chips->findChildren<IconButton*>(QStringLiteral("workFileRemove"));
    ASSERT_EQ(buttons.size(), 3);
    QTest::mouseClick(buttons[1], Qt::LeftButton, {}, buttons[1]->rect().center());
    // Positions count from 0, so the middle button reports 1.
    EXPECT_EQ(removed, (std::vector<int>{1}));

    // Narrow: the chips wrap onto more lines.
    EXPECT_GT(chips->heightForWidth(120), chips->heightForWidth(1000));
}

}  // namespace
}  // namespace kestu
