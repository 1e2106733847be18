// The first demo user's reader shelf: a long plain text (about 2 MB, enough
// to page through for a while), an FB2 book and one document the store
// withholds. Made at seeding time.
#include <QtCore/QStringList>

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
    demoShelfPut(server, owner, QByteArray("Withdrawn at the author's request.\n"), QStringLiteral("Withdrawn Memoir"),
                 QStringLiteral("withdrawn.txt"), QStringLiteral("txt"), now - 86400, true);
}

}  // namespace kestu::devserver
