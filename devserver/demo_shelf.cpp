// The first demo user's reader shelf: a long plain text (about 2 MB, enough
// to page through for a while), an FB2 book, an EPUB, a Word document and
// one document the store withholds. Made at seeding time.
#include <QtCore/QStringList>

#include <vector>

#include <zip.h>

#include "devserver/handlers.h"
#include "devserver/store.h"

namespace kestu::devserver {
namespace {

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
    zip_source_keep(target);
    if (zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error)) {
        bool ok = true;
        for (const DemoShelfEntry& entry : entries) {
            zip_source_t* source =
                zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
            const zip_int64_t index = source ? zip_file_add(archive, entry.name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0) {
                zip_source_free(source);
                ok = false;
                break;
            }
            // An EPUB's "mimetype" comes first and unpacked.
            zip_set_file_compression(archive, zip_uint64_t(index), index == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
        }
        if (!ok)
            zip_discard(archive);
        else if (zip_close(archive) == 0) {
            zip_stat_t stat;
            if (zip_source_open(target) == 0) {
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
    std::vector<DemoShelfEntry> entries{
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
         "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
    };
    for (int i = 1; i <= 6; ++i) {
        const QByteArray id = "c" + QByteArray::number(i);
        manifest += "<item id=\"" + id + "\" href=\"" + id + ".xhtml\" media-type=\"application/xhtml+xml\"/>";
        spine += "<itemref idref=\"" + id + "\"/>";
        entries.push_back({"OEBPS/" + id + ".xhtml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                                    "<body><h1>Lighthouse " + QByteArray::number(i) + "</h1><p>The keeper climbed "
                                    "the hundred steps at dusk and wound the clockwork by hand.</p><p>Out on the "
                                    "water a trawler answered with two short blasts.</p></body></html>"});
    }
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

void demoShelfPut(Server& server, std::uint64_t owner, const QByteArray& bytes, const QString& title,
                  const QString& filename, const QString& format, std::int64_t at, bool restricted)
{
    const QString sha = storeFileBytes(server, bytes);
    if (sha.isEmpty())
        return;
    server.store().insert(
        QStringLiteral("INSERT INTO documents (owner_id, sha256, size, title, filename, format, mime, added_at, "
                       "restricted) VALUES (?, ?, ?, ?, ?, ?, '', ?, ?)"),
        {qint64(owner), sha, qint64(bytes.size()), title, filename, format, qint64(at), restricted});
}

}  // namespace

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
    demoShelfPut(server, owner, QByteArray("Withdrawn at the author's request.\n"), QStringLiteral("Withdrawn Memoir"),
                 QStringLiteral("withdrawn.txt"), QStringLiteral("txt"), now - 86400, true);
}

}  // namespace kestu::devserver
