#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "app/apps/reader/word_reader.h"
#include "tests/apps/reader/fixtures.h"

namespace kestu {
namespace {

using namespace testing;

template <class Reader>
std::string errorOf(Reader read, const QByteArray& bytes)
{
    try {
        read(bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

std::string docxError(const QByteArray& bytes) { return errorOf(readDocxBytes, bytes); }

std::string docError(const QByteArray& bytes) { return errorOf(readBinaryWordBytes, bytes); }

TEST(Docx, ReadsParagraphsRunsAndBreaks)
{
    const QString body = QStringLiteral(
        "<w:p><w:r><w:t>Hello</w:t></w:r><w:r><w:t xml:space=\"preserve\"> "
        "</w:t></w:r><w:r><w:t>world</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>line</w:t><w:br/><w:t>break</w:t><w:tab/><w:t>tab</w:t><w:noBreakHyphen/><w:t>x</w:t></w:r></"
        "w:p>"
        "<w:p><w:r><w:t>   </w:t></w:r></w:p>"
        "<w:p><w:ins><w:r><w:t>inserted</w:t></w:r></w:ins><w:del><w:r><w:delText>deleted</w:delText><w:t>gone</w:t></"
        "w:r>"
        "</w:del><w:moveFrom><w:r><w:t>moved</w:t></w:r></w:moveFrom></w:p>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell &amp; more</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:hyperlink><w:r><w:instrText>HYPERLINK x</w:instrText><w:t>link</w:t></w:r></w:hyperlink>"
        "<w:r><w:drawing><w:p><w:r><w:t>text box</w:t></w:r></w:p></w:drawing></w:r></w:p>");
    EXPECT_EQ(readDocxBytes(docxOf(body)),
              (QStringList{QStringLiteral("Hello world"), QStringLiteral("line\nbreak    tab\u2011x"),
                           QStringLiteral("inserted"), QStringLiteral("cell & more"), QStringLiteral("link")}));
}

TEST(Docx, AppendsInnerParagraphsFirst)
{
    // Another namespace is walked through (markup compatibility).
    const QString body = QStringLiteral(
        "<w:p><w:r><w:t>outer</w:t></w:r><mc:AlternateContent xmlns:mc=\"urn:mc\"><mc:Choice>"
        "<w:p><w:r><w:t>inner</w:t></w:r></w:p></mc:Choice></mc:AlternateContent><w:r><w:t> end</w:t></w:r></w:p>");
    EXPECT_EQ(readDocxBytes(docxOf(body)), (QStringList{QStringLiteral("inner"), QStringLiteral("outer end")}));
}

TEST(Docx, ReadsTheStrictNamespaceAndPrefixesOfAnyName)
{
    EXPECT_EQ(readDocxBytes(docxOf(QStringLiteral("<w:p><w:r><w:t>strict</w:t></w:r></w:p>"),
                                   QStringLiteral("http://purl.oclc.org/ooxml/wordprocessingml/main"))),
              QStringList{QStringLiteral("strict")});
    const QByteArray defaultNs =
        buildZip({{QStringLiteral("word/document.xml"),
                   "<document "
                   "xmlns=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><body><p><r><t>plain</t></r>"
                   "</p><x:p xmlns:x=\"other\"><r><t>other p</t></r></x:p></body></document>"}});
    // An element of another namespace is only walked through: its "t" is
    // still the document's, but no paragraph is open for it.
    EXPECT_EQ(readDocxBytes(defaultNs), QStringList{QStringLiteral("plain")});
}

TEST(Docx, RefusesWhatIsNotAWordBody)
{
    EXPECT_EQ(docxError(docxOf(QStringLiteral("<w:p/>"), QStringLiteral("urn:not-word"))),
              "Invalid Word document namespace");
    EXPECT_EQ(docxError(buildZip({{QStringLiteral("other.xml"), "<a/>"}})), "Missing Word document body");
    EXPECT_EQ(
        docxError(buildZip({{QStringLiteral("word/document.xml"),
                             "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                             "<w:head/></w:document>"}})),
        "Missing Word document body");
    EXPECT_EQ(docxError(buildZip({{QStringLiteral("word/document.xml"), "<w:document>\xC3</w:document>"}})),
              "Malformed UTF-8 in the Word document");
    EXPECT_NE(docxError(buildZip({{QStringLiteral("word/document.xml"), "<w:document><w:body>"}})), "no error");
    EXPECT_NE(docxError("PK\x03\x04 not really"), "no error");
}

TEST(Docx, CapsTheUnpackedBody)
{
    const QByteArray big =
        docxOf(QStringLiteral("<w:p><w:r><w:t>%1</w:t></w:r></w:p>").arg(QString(9 * 1024 * 1024, u'a')));
    EXPECT_EQ(docxError(big), "Word document text is too large");
    // An entry that claims to be small is still stopped at the limit.
    QByteArray lying = big;
    setDeclaredSize(lying, "word/document.xml", 10);
    const std::string error = docxError(lying);
    EXPECT_TRUE(error == "Word document text is too large" || error.starts_with("ZIP error")) << error;
}

TEST(Docx, WalksDeepNestingWithoutRecursion)
{
    QString body = QStringLiteral("<w:p>");
    for (int i = 0; i < 200000; ++i)
        body += QStringLiteral("<w:sdt>");
    body += QStringLiteral("<w:r><w:t>deep</w:t></w:r>");
    for (int i = 0; i < 200000; ++i)
        body += QStringLiteral("</w:sdt>");
    body += QStringLiteral("</w:p>");
    EXPECT_EQ(readDocxBytes(docxOf(body)), QStringList{QStringLiteral("deep")});
}

TEST(Doc, ReadsPiecesFieldsAndCells)
{
    DocSpec spec;
    spec.pieces = {
        {QStringLiteral("First paragraph\rLink: \x13 HYPERLINK \"http://x\" \x14shown\x15 done\r"), true, {}},
        {QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442\x0Bline\rA\x07"
                        "B\x07\x07\x0C"),
         false,
         {}},
        {{}, true, QByteArray("\x80\x85\x8E\x93q\x94\x9F", 7)},
    };
    EXPECT_EQ(readBinaryWordBytes(docOf(spec)),
              (QStringList{QStringLiteral("First paragraph"), QStringLiteral("Link: shown done"),
                           QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442\nline"), QStringLiteral("A"),
                           QStringLiteral("B"), QStringLiteral("\u0080\u2026\u008E\u201Cq\u201D\u0178")}));
}

TEST(Doc, FollowsTheTableStreamFlagAndSkipsPropertyRecords)
{
    DocSpec spec;
    spec.pieces = {{QStringLiteral("zero table"), true, {}}};
    spec.flags = 0;
    spec.prc = QByteArray("\x01\x02\x00xy\x01\x00\x00", 8);
    EXPECT_EQ(readBinaryWordBytes(docOf(spec)), QStringList{QStringLiteral("zero table")});
    spec.tableName = QStringLiteral("1Table");
    EXPECT_EQ(docError(docOf(spec)), "Missing Word stream: 0Table");
}

TEST(Doc, CutsAtTheTextLength)
{
    DocSpec spec;
    spec.pieces = {{QStringLiteral("Hello world"), true, {}}};
    spec.ccpText = 5;
    EXPECT_EQ(readBinaryWordBytes(docOf(spec)), QStringList{QStringLiteral("Hello")});
    spec.ccpText = 0;
    EXPECT_EQ(readBinaryWordBytes(docOf(spec)), QStringList());
}

TEST(Doc, RefusesBadDocuments)
{
    struct Case {
        const char* what;
        std::function<void(DocSpec&)> change;
        std::string error;
    };
    const std::vector<Case> cases{
        {"Word 95", [](DocSpec& s) { s.nFib = 192; }, "Expected a Word 97\u20132003 document"},
        {"wrong ident", [](DocSpec& s) { s.ident = 0x1234; }, "Expected a Word 97\u20132003 document"},
        {"encrypted", [](DocSpec& s) { s.flags |= 0x0100; }, "Password-protected Word document"},
        {"obfuscated", [](DocSpec& s) { s.flags |= 0x8000; }, "Password-protected Word document"},
        {"negative length", [](DocSpec& s) { s.ccpText = -1 & 0xFFFFFFFF; }, "Invalid Word document text length"},
        {"too long", [](DocSpec& s) { s.ccpText = 0x800001; }, "Invalid Word document text length"},
        {"first position", [](DocSpec& s) { s.firstCp = 1; }, "Invalid Word text position"},
        {"pieces end early", [](DocSpec& s) { s.ccpText = 20; }, "Incomplete Word text"},
        {"piece runs backwards",
         [](DocSpec& s) {
             s.pieces.push_back({QStringLiteral("More"), true, {}});
             s.extraLastCp = -10;  // positions 0, 9, 3
         },
         "Invalid Word text piece"},
        {"piece past the stream",
         [](DocSpec& s) {
             s.ccpText = 5000;
             s.extraLastCp = 5000 - 9;
         },
         "Invalid Word text piece"},
        // A record length with its high bit set is 32,768 bytes ahead, not
        // a step back: the piece table is then missing.
        {"long property record", [](DocSpec& s) { s.prc = QByteArray("\x01\x00\x80", 3); }, "Missing Word piece table"},
    };
    for (const auto& c : cases) {
        DocSpec spec;
        spec.pieces = {{QStringLiteral("Some text"), true, {}}};
        c.change(spec);
        EXPECT_EQ(docError(docOf(spec)), c.error) << c.what;
    }
}

TEST(Doc, RefusesPieceTablesOutsideTheirStreams)
{
    DocSpec spec;
    spec.pieces = {{QStringLiteral("Some text"), true, {}}};
    DocParts parts = docParts(spec);
    auto build = [&] {
        return buildCfb({{QStringLiteral("WordDocument"), parts.word}, {QStringLiteral("1Table"), parts.table}}).bytes;
    };
    const DocParts good = parts;
    // fcClx + lcbClx past the stream, also where 32-bit sums would wrap.
    putU32(parts.word, 418, 0xFFFFFFF0);
    putU32(parts.word, 422, 0x20);
    EXPECT_EQ(docError(build()), "Invalid Word piece table");
    parts = good;
    putU32(parts.table, 16 + 1, 0xFFFFFFFF);  // PlcPcd size
    EXPECT_EQ(docError(build()), "Invalid Word piece table");
    parts = good;
    putU32(parts.table, 16 + 1, 10);  // not 4 + 12n
    EXPECT_EQ(docError(build()), "Invalid Word piece table");
    parts = good;
    // A piece whose offset points past the WordDocument stream.
    putU32(parts.table, 16 + 5 + 8 + 2, 0x40000000 | 0x3FFFFFFF);
    EXPECT_EQ(docError(build()), "Invalid Word text piece");
    parts = good;
    parts.word.truncate(100);  // too short for the fields it must hold
    EXPECT_EQ(docError(build()), "seek out of range: 418");
    // A stream that claims more bytes than the file has.
    CfbBuild cfb = buildCfb({{QStringLiteral("WordDocument"), good.word}, {QStringLiteral("1Table"), good.table}});
    cfb.setU64(cfb.entryOffset(1) + 120, 1ull << 33);
    EXPECT_EQ(docError(cfb.bytes), "Invalid Word stream size");
    EXPECT_EQ(docError(buildCfb({{QStringLiteral("Other"), "x"}}).bytes), "Missing Word stream: WordDocument");
}

TEST(WordParagraphs, ChooseTheReaderByContent)
{
    QTemporaryDir dir;
    DocSpec spec;
    spec.pieces = {{QStringLiteral("binary"), true, {}}};
    const std::vector<std::pair<QString, QByteArray>> files{
        {dir.filePath(QStringLiteral("really-doc.docx")), docOf(spec)},
        {dir.filePath(QStringLiteral("really-docx.doc")),
         docxOf(QStringLiteral("<w:p><w:r><w:t>zip</w:t></w:r></w:p>"))},
    };
    for (const auto& [path, bytes] : files) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    EXPECT_EQ(readWordParagraphs(files[0].first), QStringList{QStringLiteral("binary")});
    EXPECT_EQ(readWordParagraphs(files[1].first), QStringList{QStringLiteral("zip")});
    EXPECT_THROW(readWordParagraphs(dir.filePath(QStringLiteral("absent.doc"))), std::runtime_error);
}

}  // namespace
}  // namespace kestu
