// The first demo user's reader shelf: a long plain text (about 2 MB, enough
// to page through for a while), an FB2 book, an EPUB, a Word document, an
// old binary Word document, a 120-page PDF and one document the store
// withholds. Made at
// seeding time.
#include <QtCore/QBuffer>
#include <QtCore/QStringList>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <zip.h>

#include "devserver/handlers.h"
#include "devserver/store.h"

namespace kestu::devserver {
namespace {

// Builds sample documents in memory and files them as rows on one owner's shelf. Each builder
// returns finished bytes, and seedDemoShelf hands them to demoShelfPut, which stores the bytes
// first and then inserts a row under the hash it got back. The EPUB and the newer Word document
// share demoShelfZip, while the old Word document is wrapped by demoShelfCompoundFile; an empty
// array from either means failure, and that book is left off the shelf. The PDF is kept per page
// count for the life of the process, and the other documents are built anew on each call.
QByteArray demoShelfLongText()
{
    const QStringList lines{
        QStringLiteral("The path climbed through birches and then through nothing at all but grey rock."),
        QStringLiteral("We counted cairns to keep our minds off the wind, and lost count twice."),
        QStringLiteral("At the saddle the lake opened below us, flat and dark as a slate roof."),
        QStringLiteral("Nobody spoke for a while. Then someone asked whether there was any tea left."),
    };
    QString text;
    int chapter = 0;
    // The length is checked between chapters, so the last one is finished whole and the text ends
    // a little past the limit. The text is all ASCII, so characters and UTF-8 bytes come to the
    // same number.
    while (text.size() < 2'000'000) {
        text += QStringLiteral("Chapter %1\n\n").arg(++chapter);
        for (int paragraph = 0; paragraph < 40; ++paragraph) {
            for (int i = 0; i < 4; ++i)
                text += lines[(paragraph + i) % lines.size()] + u' ';
            text += QStringLiteral("\n\n");
        }
    }
    return text.toUtf8();
}

// The texts are pasted into the markup as they are, which works because they hold no &lt; or &amp;
// signs; wording that has them must be escaped first. The same goes for the EPUB and docx
// builders.
QByteArray demoShelfFb2()
{
    QByteArray body;
    for (int i = 1; i <= 12; ++i)
        body += "<section><title><p>Part " + QByteArray::number(i) +
                "</p></title><p>The ferry left at dawn, and the island shrank behind it until it was a line, "
                "then a thought.</p><p>On the deck an old man was teaching a boy to tie a bowline.</p></section>";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info>"
           "<book-title>Island Crossings</book-title></title-info></description><body>" +
           body + "</body></FictionBook>";
}

struct DemoShelfEntry {
    QByteArray name;
    QByteArray data;
};

// An archive in memory; empty when libzip refuses.
QByteArray demoShelfZip(const std::vector<DemoShelfEntry>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    QByteArray bytes;
    if (!target)
        return bytes;
    // Closing or discarding the archive gives up one reference to the target. The extra one taken
    // here keeps the buffer alive, so that the finished bytes can be read back, and is released at
    // the end.
    zip_source_keep(target);
    if (zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error)) {
        bool ok = true;
        for (const DemoShelfEntry& entry : entries) {
            // The final 0 tells libzip not to free the data, which it reads in place and only when
            // the archive is closed. The entries must therefore stay alive and unchanged until
            // zip_close.
            zip_source_t* source =
                zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
            const zip_int64_t index = source ? zip_file_add(archive, entry.name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0) {
                // The archive takes over a source only when the add succeeds, so after a failure
                // it is still ours to free. A null source is accepted here.
                zip_source_free(source);
                ok = false;
                break;
            }
            // An EPUB's "mimetype" comes first and unpacked.
            zip_set_file_compression(archive, zip_uint64_t(index), index == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
        }
        // One failed entry drops the whole archive, so a caller gets all the files or an empty
        // array.
        if (!ok)
            zip_discard(archive);
        else if (zip_close(archive) == 0) {
            zip_stat_t stat;
            if (zip_source_open(target) == 0) {
                // The size is used only if libzip marks it as valid. A read that comes up short
                // clears the bytes, so a truncated archive is not returned.
                if (zip_source_stat(target, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
                    bytes.resize(qsizetype(stat.size));
                    if (zip_source_read(target, bytes.data(), stat.size) != zip_int64_t(stat.size))
                        bytes.clear();
                }
                zip_source_close(target);
            }
        }
    }
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

QByteArray demoShelfEpub()
{
    QByteArray manifest;
    QByteArray spine;
    // The mimetype entry has to stay first, because demoShelfZip leaves just entry 0 uncompressed.
    std::vector<DemoShelfEntry> entries{
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
         "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
    };
    for (int i = 1; i <= 6; ++i) {
        // One id ties three places together: c1 is the manifest item, the spine reference and the
        // file OEBPS/c1.xhtml. The href has no folder because it is relative to content.opf, which
        // lies in OEBPS too.
        const QByteArray id = "c" + QByteArray::number(i);
        manifest += "<item id=\"" + id + "\" href=\"" + id + ".xhtml\" media-type=\"application/xhtml+xml\"/>";
        spine += "<itemref idref=\"" + id + "\"/>";
        entries.push_back({"OEBPS/" + id + ".xhtml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                                    "<body><h1>Lighthouse " + QByteArray::number(i) + "</h1><p>The keeper climbed "
                                    "the hundred steps at dusk and wound the clockwork by hand.</p><p>Out on the "
                                    "water a trawler answered with two short blasts.</p></body></html>"});
    }
    // Added after the loop, since the manifest and spine are complete only then. Its path must
    // match the full-path given in container.xml.
    entries.push_back({"OEBPS/content.opf",
                       "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                       "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>The Lighthouse Log"
                       "</dc:title></metadata><manifest>" + manifest + "</manifest><spine>" + spine +
                       "</spine></package>"});
    return demoShelfZip(entries);
}

QByteArray demoShelfDocx()
{
    QByteArray body;
    for (int i = 1; i <= 20; ++i)
        body += "<w:p><w:r><w:t>Field note " + QByteArray::number(i) +
                ": the ridge path is clear as far as the second cairn; beyond it, snow.</w:t></w:r></w:p>";
    // The content types part is entry 0 here and so is stored unpacked as well; zip readers accept
    // both methods.
    return demoShelfZip({
        {"[Content_Types].xml",
         "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {"word/document.xml",
         "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:body>" + body + "</w:body></w:document>"},
    });
}

// Writes low byte first over bytes that must already be there: 0xA5EC goes down as EC A5.
void demoShelfPutU16(QByteArray& bytes, qsizetype at, std::uint16_t value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}

// The four-byte counterpart, also low byte first: 0xFFFFFFFE becomes FE FF FF FF. The array must
// reach at least to at + 3.
void demoShelfPutU32(QByteArray& bytes, qsizetype at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// A compound file of 512-byte sectors holding the streams in order: one FAT
// sector, one directory sector, then each stream's sectors. Every stream is
// at least 4096 bytes, so none lives in a mini stream.
QByteArray demoShelfCompoundFile(const std::vector<std::pair<QString, QByteArray>>& streams)
{
    // kEnd closes a chain of sectors in the FAT. kFree marks an unused FAT entry, and in the
    // directory it also means that there is no neighbour or child.
    constexpr std::uint32_t kEnd = 0xFFFFFFFE;
    constexpr std::uint32_t kFree = 0xFFFFFFFF;
    constexpr qsizetype kSector = 512;
    QByteArray header(kSector, '\0');
    const QByteArray signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.replace(0, 8, signature);
    demoShelfPutU16(header, 0x18, 0x003E);
    demoShelfPutU16(header, 0x1A, 3);
    demoShelfPutU16(header, 0x1C, 0xFFFE);
    // The sector size as a power of two, which has to agree with kSector: 1 << 9 = 512.
    demoShelfPutU16(header, 0x1E, 9);
    demoShelfPutU16(header, 0x20, 6);
    demoShelfPutU32(header, 0x2C, 1);  // FAT sectors
    demoShelfPutU32(header, 0x30, 1);  // the directory's sector
    // A stream shorter than this would be looked for in the mini stream, which this file does not
    // have. That is why demoShelfDoc brings both of its streams to at least 4096 bytes.
    demoShelfPutU32(header, 0x38, 4096);
    demoShelfPutU32(header, 0x3C, kEnd);
    demoShelfPutU32(header, 0x44, kEnd);
    demoShelfPutU32(header, 0x4C, 0);  // the FAT is sector 0
    // The list of FAT sectors has 109 slots and fills the header to its end: 0x4C is 76, and 76 +
    // 4 * 109 = 512. Only slot 0 is in use.
    for (int i = 1; i < 109; ++i)
        demoShelfPutU32(header, 0x4C + 4 * i, kFree);

    // Filling with 0xFF sets all 128 entries to kFree, so only the sectors in use need writing.
    QByteArray fat(kSector, '\xFF');
    // Entry 0 marks the sector that holds the FAT itself, and entry 1 closes the directory's chain
    // after its single sector.
    demoShelfPutU32(fat, 0, 0xFFFFFFFD);
    demoShelfPutU32(fat, 4, kEnd);
    QByteArray directory(kSector, '\0');
    // Writes one directory entry of 128 bytes. The directory's one sector holds four, so beside
    // the root there is room for three streams at most.
    auto entry = [&](int index, const QString& name, std::uint8_t type, std::uint32_t left, std::uint32_t child,
                     std::uint32_t start, std::uint64_t size) {
        const qsizetype at = index * 128;
        for (qsizetype i = 0; i < name.size(); ++i)
            demoShelfPutU16(directory, at + 2 * i, name[i].unicode());
        // The name's length is counted in bytes and includes a closing zero: "1Table" gives (6 +
        // 1) * 2 = 14.
        demoShelfPutU16(directory, at + 64, std::uint16_t((name.size() + 1) * 2));
        directory[at + 66] = char(type);
        directory[at + 67] = 1;  // black
        demoShelfPutU32(directory, at + 68, left);
        demoShelfPutU32(directory, at + 72, kFree);
        demoShelfPutU32(directory, at + 76, child);
        demoShelfPutU32(directory, at + 116, start);
        demoShelfPutU32(directory, at + 120, std::uint32_t(size));
    };
    QByteArray body;
    // Sectors 0 and 1 are the FAT and the directory, so stream data starts at sector 2.
    std::uint32_t next = 2;
    // The first stream is the tree's top; each later one hangs left of the one
    // before (they are given shortest name last).
    std::vector<std::uint32_t> starts;
    for (const auto& [name, data] : streams) {
        QByteArray padded = data;
        // The outer remainder keeps a stream that already fills its sectors from gaining an empty
        // one: 4096 bytes get 0 more, while 4375 get 233 and end at 4608.
        padded.append(QByteArray((kSector - padded.size() % kSector) % kSector, '\0'));
        const auto sectors = std::uint32_t(padded.size() / kSector);
        // A single FAT sector describes 512 / 4 = 128 sectors. Streams that need more give an
        // empty result.
        if (next + sectors > kSector / 4)
            return {};
        // Each sector's entry names the next one. A stream of 9 sectors from sector 2 sets entries
        // 2 to 9 to 3 to 10, and entry 10 to kEnd.
        for (std::uint32_t i = 0; i < sectors; ++i)
            demoShelfPutU32(fat, 4 * (next + i), i + 1 == sectors ? kEnd : next + i + 1);
        starts.push_back(next);
        next += sectors;
        body.append(padded);
    }
    // The root's child is entry 1, the first stream. Its own start and size say that there is no
    // mini stream.
    entry(0, QStringLiteral("Root Entry"), 5, kFree, 1, kEnd, 0);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        // Stream i sits in directory entry i + 1, so the one after it is i + 2. Compound files
        // compare names by length first, so "1Table" belongs to the left of "WordDocument"; with
        // the order of the streams reversed, a lookup by name could miss.
        const std::uint32_t left = i + 1 < streams.size() ? std::uint32_t(i + 2) : kFree;
        entry(int(i + 1), streams[i].first, 2, left, kFree, starts[i], std::uint64_t(streams[i].second.size()));
    }
    // Unused entries need kFree written in, because a plain zero would point at the root.
    for (std::size_t i = streams.size() + 1; i < 4; ++i) {
        demoShelfPutU32(directory, qsizetype(i) * 128 + 68, kFree);
        demoShelfPutU32(directory, qsizetype(i) * 128 + 72, kFree);
        demoShelfPutU32(directory, qsizetype(i) * 128 + 76, kFree);
    }
    // The order of the parts fixes the sector numbers used above: sector n starts at byte 512 * (n
    // + 1), so the first stream begins at 1536.
    return header + fat + directory + body;
}

// A Word 97 document: its text in one 8-bit piece after the file's head, the
// piece table in the "1Table" stream.
QByteArray demoShelfDoc()
{
    // Each letter ends in a carriage return, Word's paragraph mark. The text is ASCII, so its size
    // in bytes also serves as the character count below.
    QByteArray text;
    for (int i = 1; i <= 24; ++i)
        text += "Letter " + QByteArray::number(i) +
                ". The post came up the valley on Thursdays, and we read it twice: once at the door and once by "
                "the stove, slowly, to make it last.\r";
    constexpr qsizetype kTextStart = 1024;
    QByteArray word(kTextStart, '\0');
    word.append(text);
    // Pads up to the mini stream limit. The present text is 3351 bytes, which makes 4375 with the
    // head, so nothing is added; a shorter text would need it.
    word.append(QByteArray(std::max<qsizetype>(0, 4096 - word.size()), '\0'));
    demoShelfPutU16(word, 0, 0xA5EC);
    demoShelfPutU16(word, 2, 193);
    demoShelfPutU16(word, 10, 0x0200);  // the table stream is "1Table"
    demoShelfPutU32(word, 76, std::uint32_t(text.size()));
    QByteArray clx("\x02", 1);
    // One piece takes two character positions of 4 bytes, its start and its end, and then a
    // descriptor of 8 bytes: 16 in all.
    QByteArray plc(4 * 2 + 8, '\0');
    demoShelfPutU32(plc, 0, 0);
    demoShelfPutU32(plc, 4, std::uint32_t(text.size()));
    // For 8-bit text the offset is stored doubled, with the 0x40000000 bit set to say so: 1024
    // goes in as 2048 plus that bit.
    demoShelfPutU32(plc, 8 + 2, std::uint32_t(kTextStart * 2) | 0x40000000);
    QByteArray size(4, '\0');
    demoShelfPutU32(size, 0, std::uint32_t(plc.size()));
    clx += size + plc;
    QByteArray table(16, '\0');
    table.append(clx);
    table.append(QByteArray(4096 - table.size(), '\0'));
    // Where the piece table starts in the "1Table" stream and how long it is: 1 + 4 + 16 = 21
    // bytes. The 16 must equal the blank lead put into table above.
    demoShelfPutU32(word, 418, 16);
    demoShelfPutU32(word, 422, std::uint32_t(clx.size()));
    return demoShelfCompoundFile({{QStringLiteral("WordDocument"), word}, {QStringLiteral("1Table"), table}});
}

void demoShelfPut(Server& server, std::uint64_t owner, const QByteArray& bytes, const QString& title,
                  const QString& filename, const QString& format, std::int64_t at, bool restricted)
{
    // An empty hash is taken as a failed store, and then no shelf row is made for the missing
    // bytes.
    const QString sha = storeFileBytes(server, bytes);
    if (sha.isEmpty())
        return;
    server.store().insert(
        QStringLiteral("INSERT INTO documents (owner_id, sha256, size, title, filename, format, mime, added_at, "
                       "restricted) VALUES (?, ?, ?, ?, ?, ?, '', ?, ?)"),
        {qint64(owner), sha, qint64(bytes.size()), title, filename, format, qint64(at), restricted});
}

QByteArray drawPdfBook(int pages)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QPdfWriter writer(&out);
    writer.setTitle(QStringLiteral("Valley Survey"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots an inch one unit is one point, so the sizes and margins below are in points.
    writer.setResolution(72);
    QPainter painter;
    for (int page = 1; page <= pages; ++page) {
        const bool landscape = page % 5 == 0;
        // The orientation applies to the next page begun, so it is set before begin() for page 1
        // and before newPage() for the others.
        writer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        // Starting the painter opens the first page by itself; calling newPage() there too would
        // leave a blank one in front.
        if (page == 1)
            painter.begin(&writer);
        else
            writer.newPage();
        // Read again on each page, because width and height trade places on every fifth one.
        const QRect area = painter.viewport();
        painter.fillRect(QRect(area.left(), area.top(), area.width(), 36), QColor(47, 79, 63));
        QFont big(QStringLiteral("DejaVu Sans"));
        big.setPixelSize(96);
        painter.setFont(big);
        painter.setPen(QColor(30, 30, 30));
        painter.drawText(area.adjusted(0, 60, 0, 0), Qt::AlignHCenter | Qt::AlignTop, QString::number(page));
        QFont body(QStringLiteral("DejaVu Sans"));
        body.setPixelSize(14);
        painter.setFont(body);
        QString text;
        for (int line = 0; line < (landscape ? 14 : 24); ++line)
            text += QStringLiteral("Section %1, line %2: the survey party measured the stream at the old ford, "
                                   "then followed it up to the tarn.\n")
                        .arg(page)
                        .arg(line + 1);
        painter.drawText(area.adjusted(48, 200, -48, -48), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }
    // Ending the painter is what completes the PDF, so bytes must not be used before this.
    painter.end();
    return bytes;
}

}  // namespace

QByteArray demoPdfBook(int pages)
{
    // A seeding lays the same book on the shelf and in a chat, and drawing it
    // is a tenth of the seeding: drawn once for the process.
    static std::mutex lock;
    static std::map<int, QByteArray> drawn;
    // Held while drawing too, so a second caller for the same page count waits and then finds the
    // finished book.
    const std::lock_guard<std::mutex> hold(lock);
    auto found = drawn.find(pages);
    if (found == drawn.end())
        found = drawn.emplace(pages, drawPdfBook(pages)).first;
    return found->second;
}

// The ages run from three days down to one, so by time added the long text is the oldest and the
// withheld document the newest.
void seedDemoShelf(Server& server, std::uint64_t owner, std::int64_t now)
{
    demoShelfPut(server, owner, demoShelfLongText(), QStringLiteral("Over the Saddle"),
                 QStringLiteral("over-the-saddle.txt"), QStringLiteral("txt"), now - 3 * 86400, false);
    demoShelfPut(server, owner, demoShelfFb2(), QStringLiteral("Island Crossings"),
                 QStringLiteral("island-crossings.fb2"), QStringLiteral("fb2"), now - 2 * 86400, false);
    const QByteArray epub = demoShelfEpub();
    if (!epub.isEmpty())
        demoShelfPut(server, owner, epub, QStringLiteral("The Lighthouse Log"), QStringLiteral("lighthouse-log.epub"),
                     QStringLiteral("epub"), now - 36 * 3600, false);
    const QByteArray docx = demoShelfDocx();
    if (!docx.isEmpty())
        demoShelfPut(server, owner, docx, QStringLiteral("Ridge Field Notes"), QStringLiteral("ridge-notes.docx"),
                     QStringLiteral("docx"), now - 30 * 3600, false);
    const QByteArray doc = demoShelfDoc();
    if (!doc.isEmpty())
        demoShelfPut(server, owner, doc, QStringLiteral("Letters up the Valley"), QStringLiteral("valley-letters.doc"),
                     QStringLiteral("doc"), now - 28 * 3600, false);
    const QByteArray pdf = demoPdfBook(120);
    if (!pdf.isEmpty())
        demoShelfPut(server, owner, pdf, QStringLiteral("Valley Survey"), QStringLiteral("valley-survey.pdf"),
                     QStringLiteral("pdf"), now - 26 * 3600, false);
    demoShelfPut(server, owner, QByteArray("Withdrawn at the author's request.\n"), QStringLiteral("Withdrawn Memoir"),
                 QStringLiteral("withdrawn.txt"), QStringLiteral("txt"), now - 86400, true);
}

}  // namespace kestu::devserver
