// make_seeds DIR: writes a small starting corpus per format into DIR/<format>/.
#include <cstdio>

#include <QtCore/QDir>
#include <QtCore/QFile>

#include "tests/apps/reader/fixtures.h"
#include "tests/fuzz/devserver_input.h"

using namespace kestu::testing;

namespace {

// Creates DIR/<format> when it is missing. WriteOnly truncates a file already there, so a second
// run replaces the seeds of the same name.
void write(const QString& dir, const QString& format, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(dir + u'/' + format);
    QFile file(dir + u'/' + format + u'/' + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    // The argument comes in the system's 8-bit encoding, so a folder name outside ASCII is
    // converted here before the paths are built.
    const QString dir = QString::fromLocal8Bit(argv[1]);

    DocSpec doc;
    // The first piece has a field (0x13 starts its code, 0x14 its shown result, 0x15 ends it) and
    // two cells ended by 0x07. The second is Cyrillic with a line break, 0x0B, inside the word, so
    // the text crosses from one kind of piece to the other.
    doc.pieces = {{QStringLiteral("Para one\rLink \x13 HYPERLINK x \x14shown\x15\rA\x07"
                                  "B\x07"),
                   true,
                   {}},
                  {QStringLiteral("\u041F\u0440\u0438\x0B\u0432\u0435\u0442\r"), false, {}}};
    write(dir, QStringLiteral("doc"), QStringLiteral("basic.doc"), docOf(doc));
    doc.flags = 0;
    // The length is given because the third byte is zero: without it the array would end after two
    // bytes instead of five. The pieces stay as set above.
    doc.prc = QByteArray("\x01\x02\x00xy", 5);
    write(dir, QStringLiteral("doc"), QStringLiteral("prc.doc"), docOf(doc));
    // The streams of 12 and 5000 bytes lie on either side of the 4096-byte cutoff below which the
    // format keeps a stream in the mini stream.
    write(dir, QStringLiteral("cfb"), QStringLiteral("basic.cfb"),
          buildCfb({{QStringLiteral("Small"), "small stream"}, {QStringLiteral("Big"), QByteArray(5000, 'b')}}).bytes);
    write(dir, QStringLiteral("cfb"), QStringLiteral("v4.cfb"), buildCfb({{QStringLiteral("S"), "x"}}, 12).bytes);

    // Covers a deleted run, a paragraph nested in another, a table cell and a numeric reference
    // (&#x41; is the letter A).
    write(dir, QStringLiteral("docx"), QStringLiteral("basic.docx"),
          docxOf(QStringLiteral(
              "<w:p><w:r><w:t>Hello</w:t><w:br/><w:tab/></w:r><w:del><w:r><w:t>x</w:t></w:r></w:del>"
              "<w:p><w:r><w:t xml:space=\"preserve\"> inner </w:t></w:r></w:p></w:p>"
              "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell &amp; &#x41;</w:t></w:r></w:p></w:tc></w:tr></w:tbl>")));

    // The odd first byte makes fuzz_docx pack the rest as word/document.xml. The namespaces are
    // declared by hand, since the text does not pass through docxOf.
    write(dir, QStringLiteral("docx"), QStringLiteral("body.xml"),
          "\x01<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
          "xmlns:mc=\"urn:mc\"><w:body><w:p><w:r><w:t>a</w:t><w:tab/><w:cr/><w:noBreakHyphen/></w:r>"
          "<mc:Choice><w:p><w:r><w:t>b</w:t></w:r></w:p></mc:Choice><w:ins><w:r><w:t>c</w:t></w:r></w:ins>"
          "<w:moveFrom><w:r><w:t>d</w:t></w:r></w:moveFrom></w:p></w:body></w:document>");

    const QByteArray chapter = xhtml(QStringLiteral("<div>Intro<p>One &amp; <b>two</b></p><ul><li>x</li></ul>"
                                                    "<table><tr><td>c</td></tr></table><script>s()</script></div>"));
    // The chapter's address is relative to the package document: ../Text/c1.xhtml seen from OEBPS/
    // is Text/c1.xhtml, the name it has in the archive.
    write(dir, QStringLiteral("epub"), QStringLiteral("basic.epub"),
          buildZip({{QStringLiteral("mimetype"), "application/epub+zip", true},
                    {QStringLiteral("META-INF/container.xml"), containerXml(QStringLiteral("OEBPS/content.opf"))},
                    {QStringLiteral("OEBPS/content.opf"),
                     opfXml(QStringLiteral("Title"), {{QStringLiteral("c1"), QStringLiteral("../Text/c1.xhtml")}},
                            {QStringLiteral("c1")})},
                    {QStringLiteral("Text/c1.xhtml"), chapter}}));
    write(dir, QStringLiteral("html"), QStringLiteral("chapter.xhtml"), chapter);
    // Structured seeds: an odd first byte asks the target to pack the parts.
    write(dir, QStringLiteral("epub"), QStringLiteral("parts.txt"),
          "\x01" +
              opfXml(QStringLiteral("T &amp; t"), {{QStringLiteral("c"), QStringLiteral("c.xhtml")}},
                     {QStringLiteral("c")}) +
              "\n===\n" + chapter);
    // The body is left unclosed, and 0x110000 is one past the last Unicode code point, 0x10FFFF,
    // so the reference names no character.
    write(dir, QStringLiteral("html"), QStringLiteral("loose.html"), "<body>Just <i>text</i> &hellip; &#x110000;");

    write(dir, QStringLiteral("fb2"), QStringLiteral("basic.fb2"),
          "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook><description><title-info><book-title>T</book-title>"
          "</title-info></description><body><title><p>A</p><p>B</p></title><section><p>Text <emphasis>x</emphasis></p>"
          "<empty-line/><subtitle>s</subtitle></section></body><body name=\"notes\"><p>n</p></body></FictionBook>");
    // The bytes CF F0 E8 are three Cyrillic letters in windows-1251 and are not valid UTF-8, so
    // the declared encoding decides how they read.
    write(
        dir, QStringLiteral("fb2"), QStringLiteral("cp1251.fb2"),
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><FictionBook><body><p>\xCF\xF0\xE8</p></body></FictionBook>");
    // Mixes a byte order mark, both kinds of line end and a line holding just a space. The last
    // byte, E9, is not valid UTF-8 on its own, unlike the C3 A9 before it.
    write(dir, QStringLiteral("txt"), QStringLiteral("basic.txt"),
          "\xEF\xBB\xBFOne\r\nline\n \n\nTwo \xC3\xA9\n\n\xE9");

    // The seeds refer to users, chats and messages by this world's ids, so the server and its
    // world are built before them.
    const auto& world = kestu::fuzzing::DevserverHarness::instance().world();
    for (const kestu::fuzzing::Seed& seed : kestu::fuzzing::devserverSeeds(world))
        write(dir, QStringLiteral("devserver"), QString::fromStdString(seed.name), seed.input);
    return 0;
}
