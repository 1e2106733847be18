/*
 * Writes small books of several formats to disk and checks what parseBook makes of them: title,
 * paragraphs or error text. A fixture turns a file name and bytes into a Book on disk, then blocks
 * on the parse task so that the tests can read the result in line. The later tests cover size
 * limits, a stop flag and the thread on which an awaiting caller resumes.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <qcoro/qcorotask.h>

#include "app/apps/reader/book_parser.h"
#include "tests/apps/reader/fixtures.h"

namespace kestu {
namespace {

using namespace testing;

// GoogleTest builds a new fixture for each test, so file names need to be unique only within one
// test.
class ParseBook : public ::testing::Test {
protected:
    // The extension in the name decides the format, so a name and bytes that disagree exercise the
    // wrong reader. The local QFile closes on return, which flushes the bytes before a parse opens
    // the path.
    Book bookOf(const QString& name, const QByteArray& bytes)
    {
        Book book;
        book.id = QStringLiteral("file:") + name;
        book.title = QStringLiteral("Shelf title");
        book.path = _dir.filePath(name);
        book.format = formatOf(name);
        QFile file(book.path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return book;
    }

    // waitFor spins an event loop until the task finishes, so a result that has to come back to
    // this thread can still be delivered.
    static BookContent parse(const Book& book) { return QCoro::waitFor(parseBook(book)); }

    // Removes the directory and the books in it when the fixture is destroyed.
    QTemporaryDir _dir;
};

TEST_F(ParseBook, ReadsEveryTextFormat)
{
    DocSpec doc;
    // The carriage return ends a paragraph in the .doc text, so this one piece is expected back as
    // two paragraphs.
    doc.pieces = {{QStringLiteral("Doc one\rDoc two"), true, {}}};
    const QByteArray epub =
        buildZip({{QStringLiteral("META-INF/container.xml"), containerXml(QStringLiteral("content.opf"))},
                  {QStringLiteral("content.opf"),
                   opfXml(QStringLiteral("Epub title"), {{QStringLiteral("c"), QStringLiteral("c.xhtml")}},
                          {QStringLiteral("c")})},
                  {QStringLiteral("c.xhtml"), xhtml(QStringLiteral("<p>Epub text</p>"))}});
    // Each row holds name, bytes, expected title and expected paragraphs. The FB2 and EPUB samples
    // carry a title of their own, which replaces the shelf title; the other three keep the shelf
    // title.
    const std::vector<std::tuple<QString, QByteArray, QString, QStringList>> cases{
        {QStringLiteral("a.txt"),
         "One\n\nTwo",
         QStringLiteral("Shelf title"),
         {QStringLiteral("One"), QStringLiteral("Two")}},
        {QStringLiteral("b.fb2"),
         "<FictionBook><description><book-title>Fb2 title</book-title></description>"
         "<body><p>Fb2 text</p></body></FictionBook>",
         QStringLiteral("Fb2 title"),
         {QStringLiteral("Fb2 text")}},
        {QStringLiteral("c.epub"), epub, QStringLiteral("Epub title"), {QStringLiteral("Epub text")}},
        {QStringLiteral("d.docx"),
         docxOf(QStringLiteral("<w:p><w:r><w:t>Docx text</w:t></w:r></w:p>")),
         QStringLiteral("Shelf title"),
         {QStringLiteral("Docx text")}},
        {QStringLiteral("e.doc"),
         docOf(doc),
         QStringLiteral("Shelf title"),
         {QStringLiteral("Doc one"), QStringLiteral("Doc two")}},
    };
    for (const auto& [name, bytes, title, paragraphs] : cases) {
        const BookContent content = parse(bookOf(name, bytes));
        EXPECT_FALSE(content.error) << name.toStdString() << ": " << content.error.value_or(QString()).toStdString();
        EXPECT_EQ(content.title, title) << name.toStdString();
        EXPECT_EQ(content.paragraphs, paragraphs) << name.toStdString();
    }
    // text() joins the paragraphs with a blank line, which here gives back the input exactly.
    EXPECT_EQ(parse(bookOf(QStringLiteral("f.txt"), "One\n\nTwo")).text(), u"One\n\nTwo");
}

TEST_F(ParseBook, TurnsEveryFailureIntoAnErrorText)
{
    DocSpec locked;
    locked.pieces = {{QStringLiteral("secret"), true, {}}};
    // With this bit set the .doc reader reports the document as password-protected.
    locked.flags |= 0x0100;
    // Written first and then removed, so the path is well formed but leads to no file. The copy
    // below has an empty path and must give the same message.
    Book gone = bookOf(QStringLiteral("gone.txt"), "x");
    QFile::remove(gone.path);
    Book noPath = gone;
    noPath.path.clear();
    Book unknown = bookOf(QStringLiteral("x.bin"), "x");
    // The two EPUB rows fail at successive steps: the first archive has no container.xml, the
    // second has one that names an OPF absent from the archive. In the FB2 row, offset 12 is the
    // closing bracket of the 13-character tag.
    const std::vector<std::pair<Book, QString>> cases{
        {gone, QStringLiteral("The file is gone. Open it again from the chat it came from.")},
        {noPath, QStringLiteral("The file is gone. Open it again from the chat it came from.")},
        {bookOf(QStringLiteral("p.pdf"), "%PDF-1.4"), QStringLiteral("PDF does not open in this view yet.")},
        {unknown, QStringLiteral("The reader does not know that format.")},
        {bookOf(QStringLiteral("n.epub"), buildZip({{QStringLiteral("x"), "y"}})), QStringLiteral("Not a valid EPUB.")},
        {bookOf(QStringLiteral("o.epub"),
                buildZip({{QStringLiteral("META-INF/container.xml"), containerXml(QStringLiteral("a.opf"))}})),
         QStringLiteral("EPUB is missing its OPF.")},
        {bookOf(QStringLiteral("l.doc"), docOf(locked)),
         QStringLiteral("Could not read it: Password-protected Word document")},
        {bookOf(QStringLiteral("c.doc"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)),
         QStringLiteral("Could not read it: CfbfException: CFBF header is shorter than 512 bytes")},
        {bookOf(QStringLiteral("b.fb2"), "<FictionBook>"),
         QStringLiteral("Could not read it: XML error: Start-end tags mismatch at offset 12")},
    };
    for (const auto& [book, error] : cases) {
        const BookContent content = parse(book);
        // "none" matches no expected text, so a parse that wrongly succeeds fails here with a
        // readable value.
        EXPECT_EQ(content.error.value_or(QStringLiteral("none")), error) << book.path.toStdString();
        EXPECT_TRUE(content.paragraphs.isEmpty());
        EXPECT_EQ(content.title, u"Shelf title");
    }
}

TEST_F(ParseBook, RefusesAnOversizedEpubWithoutReadingIt)
{
    Book book = bookOf(QStringLiteral("huge.epub"), {});
    QFile file(book.path);
    // One byte over the limit is enough to be refused.
    ASSERT_TRUE(file.resize(kMaxEpubFileBytes + 1));  // sparse: nothing is written
    EXPECT_EQ(parse(book).error, QStringLiteral("Could not read it: EPUB file is larger than 256 MiB"));
}

TEST_F(ParseBook, RefusesAnOversizedTextOrFb2WithItsSize)
{
    for (const char* name : {"huge.txt", "huge.fb2"}) {
        Book book = bookOf(QString::fromLatin1(name), {});
        QFile file(book.path);
        // The extra 3 MiB shows up in the message as 103 against 100, so the file's real size is
        // reported, not just the limit.
        ASSERT_TRUE(file.resize(kMaxTextBookBytes + 3 * 1024 * 1024));  // sparse: nothing is written
        const BookContent content = parse(book);
        EXPECT_EQ(content.error, QStringLiteral("That file is 103 MB. The limit is 100 MB.")) << name;
        EXPECT_EQ(content.errorKind, BookError::tooLarge);
        EXPECT_TRUE(content.paragraphs.isEmpty());
    }
    Book fits = bookOf(QStringLiteral("fits.txt"), "Just text");
    EXPECT_EQ(parse(fits).paragraphs, QStringList{QStringLiteral("Just text")});
}

TEST_F(ParseBook, AStoppedParseGivesNoParagraphs)
{
    QByteArray long_;
    for (int i = 0; i < 20000; ++i)
        long_ += "A paragraph of words.\n\n";
    const Book book = bookOf(QStringLiteral("long.txt"), long_);
    // Set before the parse starts, so the outcome does not depend on timing. The stopped result
    // must carry an error too, or it would look like an empty book.
    auto stop = std::make_shared<std::atomic<bool>>(true);
    const BookContent stopped = QCoro::waitFor(parseBook(book, stop));
    EXPECT_TRUE(stopped.paragraphs.isEmpty());
    EXPECT_TRUE(stopped.error);
    // The same flag, once cleared, lets the whole book through. The blank line after the last
    // paragraph adds no empty one, hence exactly 20000.
    stop->store(false);
    EXPECT_EQ(QCoro::waitFor(parseBook(book, stop)).paragraphs.size(), 20000);
}

TEST_F(ParseBook, HandsTheResultBackOnTheCallingThread)
{
    QThread* parsedOn = nullptr;
    const Book book = bookOf(QStringLiteral("t.txt"), "text");
    // The coroutine reaches its captures through the lambda object, so the lambda is kept in a
    // named variable that outlives the wait.
    auto task = [&]() -> QCoro::Task<void> {
        co_await parseBook(book);
        // Records where the coroutine resumes after the await, not where the parsing ran.
        parsedOn = QThread::currentThread();
    };
    QCoro::waitFor(task());
    // The result comes back on the thread that asked for it.
    EXPECT_EQ(parsedOn, QThread::currentThread());
    // readBook gives the same paragraphs by a plain call, with no task to wait for.
    EXPECT_EQ(readBook(book.path, book.format, book.title).paragraphs, QStringList{QStringLiteral("text")});
}

}  // namespace
}  // namespace kestu
