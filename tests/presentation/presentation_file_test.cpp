// The .velkshow file: what the writer puts down byte for byte, every check of
// the reader at its bound and one past it, the show keys kept out both ways,
// media extracted into their own folders, and the folders the export and
// import use.
#include <gtest/gtest.h>

#include <zlib.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "app/core/app_paths.h"
#include "app/screens/work/presentation/presentation_file.h"
#include "tests/support/await.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

using Json = nlohmann::ordered_json;

// Packs text with the settings the byte-for-byte test expects of the writer, so level, memory
// level and strategy cannot change here alone. The window bits 31 are 15 plus 16, which asks zlib
// for a gzip wrapper instead of a zlib one.
QByteArray gzipOf(const QByteArray& text)
{
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() gives the worst case for this input, so the single deflate() call with
    // Z_FINISH reaches the end without a loop for more output space.
    QByteArray out(int(deflateBound(&stream, uLong(text.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Most significant byte first: 258 gives 00 00 01 02.
QByteArray be32(quint32 n)
{
    const char bytes[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return QByteArray(bytes, 4);
}

// Magic, length and packed manifest; bodies follow.
QByteArray fileHead(const QByteArray& manifestText, std::optional<quint32> length = std::nullopt)
{
    // The length follows the packed size unless a case passes its own, so a test can make the head
    // lie. A passed 0 counts as a length, because only nullopt falls back.
    const QByteArray packed = gzipOf(manifestText);
    return QByteArray(kShowMagic, kShowMagicSize) + be32(length.value_or(quint32(packed.size()))) + packed;
}

// The fields are Json and not strings and integers, so a case can put a value of the wrong type
// into the manifest, such as 1 for the id or 2.0 for the size.
struct Entry {
    Json id;
    Json name;
    Json size;
};

QByteArray manifestOf(const std::vector<Entry>& entries, Json deck = Json::parse(R"({"v":1,"slides":[]})"))
{
    // Json::array() makes an empty entry list come out as []; a default Json would stay null.
    Json media = Json::array();
    for (const Entry& e : entries)
        media.push_back(Json{{"id", e.id}, {"name", e.name}, {"size", e.size}});
    return QByteArray::fromStdString(Json{{"title", "Deck"}, {"deck", deck}, {"media", media}}.dump());
}

class PresentationFileTest : public ::testing::Test {
protected:
    // A second call with the same name replaces the file, which the table test relies on. The
    // bytes are flushed when the local QFile closes on return, so the path can be read at once.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("in.velkshow"))
    {
        const QString path = scratch.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    // The counter goes up before use, giving out1, out2 and so on, so no read finds what an
    // earlier one extracted.
    QString outDir()
    {
        const QString dir = scratch.filePath(QStringLiteral("out%1").arg(++dirs));
        QDir().mkpath(dir);
        return dir;
    }
    // The refusal's text, or empty when the read went through.
    QString refusal(const QString& path)
    {
        // Only PresentationFileError turns into text; an exception of another type leaves this
        // method and fails the calling test.
        try {
            readPresentationFileNow(path, outDir());
            return {};
        } catch (const PresentationFileError& error) {
            return QString::fromUtf8(error.what());
        }
    }

    TempAppFolder folder;
    QTemporaryDir scratch;
    int dirs = 0;
};

// The table test uses this list in reverse: a case marked "other" must be refused with a text that
// is not in here.
const QStringList kNamedTexts = {
    QStringLiteral("Invalid presentation file"),     QStringLiteral("Invalid presentation metadata"),
    QStringLiteral("Presentation metadata is too large"), QStringLiteral("Too many media files"),
    QStringLiteral("Invalid media entry"),           QStringLiteral("Truncated presentation"),
    QStringLiteral("Unexpected presentation data"),
};

TEST_F(PresentationFileTest, TheWriterPutsDownMagicLengthGzipAndBodiesByteForByte)
{
    const QString a = write("alpha", QStringLiteral("a.bin"));
    const QString b = write("be", QStringLiteral("b.bin"));
    const std::vector<PresentationExportEntry> entries = {{"7", "a.png", a, 5}, {"9", "b.ogg", b, 2}};
    const Json deck = Json::parse(R"({"v":1,"transition":"fade","slides":[{"nodes":[{"id":"n","k":"image","m":"7"}]}]})");
    const QByteArray manifest = presentationManifest(QStringLiteral("Q3 ✓"), deck, entries);
    // Comparing text and not parsed JSON pins the key order and shows that the check mark goes out
    // as plain UTF-8 and not as an escape.
    EXPECT_EQ(manifest.toStdString(),
              R"({"title":"Q3 ✓","deck":{"v":1,"transition":"fade","slides":[{"nodes":[{"id":"n","k":"image","m":"7"}]}]},)"
              R"("media":[{"id":"7","name":"a.png","size":5},{"id":"9","name":"b.ogg","size":2}]})");
    const QString out = scratch.filePath(QStringLiteral("deck.velkshow"));
    writePresentationFileNow(out, manifest, entries);
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The bodies follow in entry order with nothing between them, so the 5 and 2 bytes read as
    // alphabe.
    EXPECT_EQ(written.readAll(), fileHead(manifest) + "alphabe");

    const PresentationFileContents back = readPresentationFileNow(out, outDir());
    EXPECT_EQ(back.title, QStringLiteral("Q3 ✓"));
    EXPECT_EQ(back.body.toStdString(), deck.dump());
    ASSERT_EQ(back.paths.size(), 2);
    QFile first(back.paths.value("7"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "alpha");
    // The folder is the entry's position, 1 for the second, and not its id 9.
    EXPECT_TRUE(back.paths.value("9").endsWith(QStringLiteral("/1/b.ogg")));
}

TEST_F(PresentationFileTest, ADeckWithoutMediaIsTheManifestAloneAndReadsBackWithNoPaths)
{
    const QByteArray manifest = presentationManifest(QStringLiteral("Empty"), Json::parse(R"({"v":1,"slides":[]})"), {});
    const QString out = scratch.filePath(QStringLiteral("e.velkshow"));
    writePresentationFileNow(out, manifest, {});
    // 14 is the ten bytes of the magic and the four of the length.
    EXPECT_EQ(QFileInfo(out).size(), 14 + gzipOf(manifest).size());
    EXPECT_TRUE(manifest.endsWith(R"("media":[]})"));
    const PresentationFileContents back = readPresentationFileNow(out, outDir());
    EXPECT_TRUE(back.paths.isEmpty());
    EXPECT_EQ(back.body, QStringLiteral(R"({"v":1,"slides":[]})"));
}

TEST_F(PresentationFileTest, TheShowKeysStayOutInBothDirections)
{
    // Five keys must go: starts, calendar, invite, presentBy and presenters. The key auto stands
    // among them to show that another setting stays.
    const Json full = Json::parse(R"({"v":1,"starts":1700000000,"calendar":true,"invite":{"all":true},)"
                                  R"("presentBy":"all","presenters":[3],"auto":5,"slides":[]})");
    Json stripped = full;
    stripShowKeys(stripped);
    EXPECT_EQ(stripped.dump(), R"({"v":1,"auto":5,"slides":[]})");
    // A file made elsewhere with the keys in its deck loses them on reading.
    const PresentationFileContents back = readPresentationFileNow(write(fileHead(manifestOf({}, full))), outDir());
    EXPECT_EQ(back.body.toStdString(), R"({"v":1,"auto":5,"slides":[]})");
}

TEST_F(PresentationFileTest, MediaGoIntoNumberedFoldersUnderSafeNames)
{
    // The bodies are cut by the sizes 2, 3, 1 and 1, so aabbbcd splits into aa, bbb, c and d.
    const QByteArray bytes =
        fileHead(manifestOf({{"1", "same.png", 2}, {"2", "same.png", 3}, {"3", "../../escape.mp3", 1}, {"4", "", 1}})) +
        "aabbbcd";
    const QString dir = outDir();
    const PresentationFileContents back = readPresentationFileNow(write(bytes), dir);
    // Two entries share a name and still do not overwrite each other, because the position makes
    // the folder.
    EXPECT_EQ(back.paths.value("1"), dir + "/0/same.png");
    EXPECT_EQ(back.paths.value("2"), dir + "/1/same.png");
    // Only the last part of the name is kept, so the steps up in it have no effect.
    EXPECT_EQ(back.paths.value("3"), dir + "/2/escape.mp3");
    EXPECT_EQ(back.paths.value("4"), dir + "/3/Velk");
    QFile second(back.paths.value("2"));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), "bbb");
}

TEST_F(PresentationFileTest, EveryBoundAndItsRefusal)
{
    // Declares one body of two bytes, which is why the cases built on it append zz.
    const QByteArray ok = manifestOf({{"1", "a", 2}});
    // A manifest text of exactly `size` bytes: a title padded to fit.
    const auto manifestSized = [](qsizetype size) {
        // The shell is 54 bytes, four of them the letters of Deck. For 4,194,304 the title gets
        // 4,194,304 - 54 + 4 = 4,194,254 letters in their place, which brings the text to the size
        // asked.
        const QByteArray shell = manifestOf({});  // {"title":"Deck",...}
        QByteArray text = shell;
        text.replace("\"Deck\"", "\"" + QByteArray(size - shell.size() + 4, 'x') + "\"");
        EXPECT_EQ(text.size(), size);
        return text;
    };
    // Distinct ids and one-byte bodies keep the duplicate and size checks out of the way, so the
    // count alone decides.
    std::vector<Entry> thousands;
    for (int i = 0; i < 2001; ++i)
        thousands.push_back({std::to_string(i), "m", 1});
    std::vector<Entry> twoThousand(thousands.begin(), thousands.end() - 1);
    struct Case {
        const char* name;
        QByteArray bytes;
        QString refusal;  // empty: read; "other": a text of none of the named checks
    };
    const QString other = QStringLiteral("other");
    // Several bounds appear twice, as the last accepted value and the first refused. A declared
    // length of 4,194,304 passes its own check and then fails because the file is far shorter,
    // hence "other". A size of 2.0 keeps its fraction in the manifest text, so the reader meets a
    // real number and not an integer.
    const Case cases[] = {
        {"a whole file", fileHead(ok) + "zz", {}},
        {"shorter than the magic", "VELKSHOW", "Invalid presentation file"},
        {"another magic", "VELKSHOW2\n" + fileHead(ok).mid(10) + "zz", "Invalid presentation file"},
        {"no length after the magic", QByteArray(kShowMagic, kShowMagicSize) + QByteArray("\0\0", 2), other},
        {"manifest length 0", fileHead(ok, 0) + "zz", "Invalid presentation metadata"},
        {"manifest length 4,194,305", fileHead(ok, 4'194'305) + "zz", "Invalid presentation metadata"},
        {"manifest length 4,194,304 passes its check", fileHead(ok, 4'194'304) + "zz", other},
        {"inflating to 4,194,304", fileHead(manifestSized(4'194'304)), {}},
        {"inflating to 4,194,305", fileHead(manifestSized(4'194'305)), "Presentation metadata is too large"},
        {"2,000 media", [&] { return fileHead(manifestOf(twoThousand)) + QByteArray(2000, 'm'); }(), {}},
        {"2,001 media", fileHead(manifestOf(thousands)) + QByteArray(2001, 'm'), "Too many media files"},
        {"a body of 0", fileHead(manifestOf({{"1", "a", 0}})), "Invalid media entry"},
        {"a body of -1", fileHead(manifestOf({{"1", "a", -1}})), "Invalid media entry"},
        {"a body of 100 MiB + 1", fileHead(manifestOf({{"1", "a", 104'857'601}})), "Invalid media entry"},
        {"a body past the end", fileHead(manifestOf({{"1", "a", 3}})) + "zz", "Invalid media entry"},
        {"an id twice", fileHead(manifestOf({{"1", "a", 1}, {"1", "b", 1}})) + "zz", "Invalid media entry"},
        {"one byte more", fileHead(ok) + "zzz", "Unexpected presentation data"},
        {"not gzip", QByteArray(kShowMagic, kShowMagicSize) + be32(4) + "abcd", other},
        {"a top level that is an array", fileHead("[]"), other},
        {"a deck that is text", fileHead(R"({"title":"D","deck":"x","media":[]})"), other},
        {"media that is an object", fileHead(R"({"title":"D","deck":{},"media":{}})"), other},
        {"an entry that is a number", fileHead(R"({"title":"D","deck":{},"media":[1]})"), other},
        {"an id that is a number", fileHead(manifestOf({{1, "a", 2}})) + "zz", other},
        {"a name that is a number", fileHead(manifestOf({{"1", 5, 2}})) + "zz", other},
        {"a size that is real", fileHead(manifestOf({{"1", "a", 2.0}})) + "zz", other},
        {"no title", fileHead(R"({"deck":{},"media":[]})"), other},
        {"a deck nested past 64",
         fileHead(R"({"title":"D","deck":{"x":)" + QByteArray(70, '[') + QByteArray(70, ']') + R"(},"media":[]})"), other},
        {"a deck nested 20 deep",
         fileHead(R"({"title":"D","deck":{"x":)" + QByteArray(20, '[') + QByteArray(20, ']') + R"(},"media":[]})"), {}},
    };
    for (const Case& c : cases) {
        const QString got = refusal(write(c.bytes));
        // The exact text is left open for these, but the read must fail, and not through a named
        // check, or the case would pass for the wrong reason.
        if (c.refusal == other)
            EXPECT_TRUE(!got.isEmpty() && !kNamedTexts.contains(got)) << c.name << ": " << got.toStdString();
        else
            EXPECT_EQ(got, c.refusal) << c.name;
    }
}

TEST_F(PresentationFileTest, ABodyPastTheEndWritesNothingOfIt)
{
    const QString dir = outDir();
    // Five bytes follow the head. Entry 1 takes z, and entry 2 asks for 9 where 4 remain.
    const QString path = write(fileHead(manifestOf({{"1", "a", 1}, {"2", "b", 9}})) + "z1234");
    EXPECT_THROW(readPresentationFileNow(path, dir), PresentationFileError);
    // Not even the valid first entry is there, so the sizes are checked against the file before a
    // body is written.
    EXPECT_TRUE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(PresentationFileTest, AnArchiveThatWouldNotFitIsRefusedBeforeExtracting)
{
    // The probe is shared state reached through a reference, so it is kept here and put back at
    // the end. The checks between are EXPECT, since a failed ASSERT would return before the
    // restore.
    const auto probe = _showFreeSpace();
    _showFreeSpace() = [](const QString&) { return std::int64_t(4); };
    const QString dir = outDir();
    // The bodies need 2 + 3 = 5 bytes against 4 free. In the accepted read below, 2 + 2 fills the
    // space exactly, so equality passes.
    EXPECT_EQ(refusal(write(fileHead(manifestOf({{"1", "a", 2}, {"2", "b", 3}})) + "zzyyy")),
              QStringLiteral("Not enough free space for the presentation"));
    EXPECT_TRUE(QDir(dir).isEmpty());
    EXPECT_EQ(refusal(write(fileHead(manifestOf({{"1", "a", 2}, {"2", "b", 2}})) + "zzyy")), QString());
    _showFreeSpace() = probe;
}

TEST_F(PresentationFileTest, TheWholeFileBoundAtTwoGibibytes)
{
    // Sparse files: only the head is written.
    const QByteArray head = fileHead(manifestOf({}));
    // At the bound the length check lets the file through, and what follows the manifest is
    // refused as unexpected data; one byte more fails the length check itself.
    for (const auto& [length, refused] : {std::pair{kShowFileMax, QStringLiteral("Unexpected presentation data")},
                                          std::pair{kShowFileMax + 1, QStringLiteral("Invalid presentation file")}}) {
        const QString path = write(head, QStringLiteral("big.velkshow"));
        ASSERT_TRUE(QFile::resize(path, length));
        EXPECT_EQ(refusal(path), refused) << length;
        QFile::remove(path);
    }
}

TEST_F(PresentationFileTest, TheWriterRefusesAnEmptyOrShortBodyAndAnOversizedManifest)
{
    const QString empty = write({}, QStringLiteral("empty.bin"));
    const QString shortOne = write("abc", QStringLiteral("short.bin"));
    const QString out = scratch.filePath(QStringLiteral("w.velkshow"));
    // Turns the outcome of a write into text as refusal() does for a read: empty means it went
    // through.
    const auto failure = [&](const QByteArray& manifest, std::vector<PresentationExportEntry> entries) {
        try {
            writePresentationFileNow(out, manifest, entries);
            return QString();
        } catch (const PresentationFileError& error) {
            return QString::fromUtf8(error.what());
        }
    };
    // The declared 0 matches the empty file, and it is refused all the same, as a body of 0 is by
    // the reader.
    EXPECT_EQ(failure(manifestOf({}), {{"1", "e", empty, 0}}), QStringLiteral("Truncated presentation"));
    EXPECT_EQ(failure(manifestOf({}), {{"1", "s", shortOne, 8}}), QStringLiteral("Truncated presentation"));
    EXPECT_EQ(failure(QByteArray(4'194'305, 'x'), {}), QStringLiteral("Presentation metadata is too large"));
    // A run of x is not JSON and passes, so the writer measures the manifest text but does not
    // parse it. The limit applies before packing, as this text compresses to a small fraction of
    // its size.
    EXPECT_EQ(failure(QByteArray(4'194'304, 'x'), {}), QString());
}

TEST_F(PresentationFileTest, TheFileIsNamedByTheFirstFiftyCodePointsMadeSafe)
{
    // Fifty code points but 51 UTF-16 units, since the emoji is a surrogate pair. A cut by units
    // would leave half of it.
    const QString fifty = QString(49, u'a') + QString::fromUtf8("😀");
    // A slash cuts like a path, so the second title keeps only Q4?, and the question mark turns
    // into an underscore. In a<b>|c each of the three replaced characters becomes one underscore.
    // An empty title falls back to Velk.
    const struct {
        QString title;
        QString name;
    } cases[] = {
        {fifty + QStringLiteral("tail"), fifty + QStringLiteral(".velkshow")},
        {QStringLiteral("Plan: Q3/Q4?"), QStringLiteral("Q4_.velkshow")},
        {QStringLiteral("a<b>|c"), QStringLiteral("a_b__c.velkshow")},
        {QString(), QStringLiteral("Velk.velkshow")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(presentationFileName(c.title), c.name) << c.title.toStdString();
}

TEST_F(PresentationFileTest, ExportsLieInTheirOwnPrivateFolderAndAFailureLeavesNone)
{
    WorkDoc doc;
    doc.set_title("Review");
    doc.set_body(R"({"v":1,"starts":5,"presenters":[2],"slides":[]})");
    const QString path = await(exportPresentation(doc));
    const QFileInfo info(path);
    EXPECT_EQ(info.fileName(), QStringLiteral("Review.velkshow"));
    EXPECT_EQ(info.dir().absolutePath(), QDir(appTempDir()).absolutePath() + "/" + info.dir().dirName());
    EXPECT_TRUE(info.dir().dirName().startsWith(QStringLiteral("velkshow-")));
    EXPECT_EQ(info.dir().entryList(QDir::Files).size(), 1);
    EXPECT_EQ(readPresentationFileNow(path, outDir()).body, QStringLiteral(R"({"v":1,"slides":[]})"));

    WorkDoc broken;
    broken.set_title("Broken");
    broken.set_body("[1,2]");
    // Taken after the first export, whose folder is therefore in both lists; the comparison finds
    // only a folder the failed export left.
    const QStringList before = QDir(appTempDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_THROW(await(exportPresentation(broken)), PresentationFileError);
    EXPECT_EQ(QDir(appTempDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
}

TEST_F(PresentationFileTest, TheNextStartRemovesTheFoldersAnEarlierRunLeft)
{
    const QString temp = appTempDir();
    for (const char* name : {"velkshow-a1b2c3/Deck.velkshow", "velk-import-x9/0/a.png", "other/keep.txt"}) {
        const QString path = temp + "/" + QString::fromLatin1(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        write("x", QStringLiteral("seed"));
        QFile::copy(scratch.filePath(QStringLiteral("seed")), path);
    }
    sweepShowFolders();
    // Polls because the folders may still be there when sweepShowFolders() returns.
    ASSERT_TRUE(waitUntil([&] { return QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() == 1; }));
    EXPECT_EQ(QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("other")});
}

TEST_F(PresentationFileTest, TheAsyncReadRunsOnAWorkerAndCarriesTheRefusal)
{
    const PresentationFileContents back =
        await(readPresentationFile(write(fileHead(manifestOf({{"5", "s.wav", 2}})) + "ok"), outDir()));
    EXPECT_EQ(back.paths.keys(), QStringList{QStringLiteral("5")});
    try {
        await(readPresentationFile(write("VELKSHOW"), outDir()));
        // Reached only if the read did not throw; the exception has to pass from the task through
        // await() to the catch below.
        ADD_FAILURE() << "read a file without the magic";
    } catch (const PresentationFileError& error) {
        EXPECT_STREQ(error.what(), "Invalid presentation file");
    }
}

}  // namespace
}  // namespace kestu::tests
