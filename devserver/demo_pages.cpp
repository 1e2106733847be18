// The demo pages the server serves itself ("/demo/pages/<name>") and the
// previews of links to them. They are the only links it previews: it knows
// their titles already and never fetches a page, its own or anybody else's.
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>
#include <QtSql/QSqlQuery>

#include "devserver/handlers.h"
#include "devserver/transport.h"

namespace kestu::devserver {

namespace {

// Serves a fixed table of pages over HTTP and makes link cards from the same table, so a card and
// the page behind it agree on title and description. previewOwnLinks scans a message's text,
// resolves links through ownPage and, after a delay, stores a row in link_previews and pushes the
// card to the chat. storedPreview reads that row back. serveDemoPage answers requests for the
// pages, and demoPageLink builds links that ownPage recognises when the name is in the table.
struct DemoPage {
    const char* name;
    const char* title;
    const char* description;
};

constexpr DemoPage kPages[] = {
    {"east-ridge", "The east ridge trail", "Eleven kilometres, two huts and a lake: the club's route notes."},
    {"winter-buses", "Winter bus times", "The valley line from December on; the last bus leaves at 17:05."},
    {"east-hut", "Booking the east hut", "Twelve bunks, a stove and a view: book a night for the group."},
};

constexpr char kSiteName[] = "Velk demo";
constexpr char kPrefix[] = "/demo/pages/";

// The match is exact and case-sensitive, so "East-Hut" or "east-hut/" finds nothing. The result
// points into the constant table, so it stays valid and nobody frees it.
const DemoPage* pageNamed(const QString& name)
{
    for (const DemoPage& page : kPages) {
        if (name == QLatin1String(page.name))
            return &page;
    }
    return nullptr;
}

// The page a link names when it points at this server, else none.
const DemoPage* ownPage(const Server& server, const QUrl& url)
{
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return nullptr;
    // QUrl::port() gives -1 when a link spells out no port, so a link has to name the server's
    // port explicitly to count as its own.
    if (url.port() != int(server.port()))
        return nullptr;
    const QString host = url.host();
    // QHostAddress only parses literal addresses and does no name lookup. A host name leaves it
    // null, which is why "localhost" is compared as text below.
    const QHostAddress address(host);
    const bool here = host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                      (!address.isNull() && (address.isLoopback() || address == server.options().address));
    if (!here || !url.path().startsWith(QLatin1String(kPrefix)))
        return nullptr;
    // sizeof counts the closing null, hence the minus one: the prefix is 12 characters, sizeof
    // gives 13, and mid(12) leaves "east-hut". The path holds no query or fragment, so those don't
    // disturb the lookup.
    return pageNamed(url.path().mid(int(sizeof(kPrefix)) - 1));
}

// Double quotes are escaped along with angle brackets and ampersands, so the result fits the
// double-quoted meta attributes as well as the body.
QString escaped(const char* text) { return QString::fromUtf8(text).toHtmlEscaped(); }

}  // namespace

std::optional<LinkPreview> storedPreview(Store& store, std::uint64_t messageId)
{
    QSqlQuery& row = store.run(QStringLiteral("SELECT url, site_name, title, description FROM link_previews "
                                              "WHERE message_id = ?"),
                               {qint64(messageId)});
    // No row means the message has no card, which callers can tell apart from a card with empty
    // fields.
    if (!row.next())
        return std::nullopt;
    LinkPreview preview;
    preview.set_url(row.value(0).toString().toStdString());
    preview.set_site_name(row.value(1).toString().toStdString());
    preview.set_title(row.value(2).toString().toStdString());
    preview.set_description(row.value(3).toString().toStdString());
    return preview;
}

void previewOwnLinks(Server& server, const ChatMessage& message, int delayMs)
{
    // Compiled once and shared by later calls. A link ends at whitespace, an angle bracket or a
    // double quote, so an address wrapped in those is captured without them.
    static const QRegularExpression links(QStringLiteral(R"(https?://[^\s<>"]+)"));
    const QString text = QString::fromStdString(message.text());
    auto match = links.globalMatch(text);
    while (match.hasNext()) {
        const QString link = match.next().captured(0);
        // Strict mode makes a malformed link invalid instead of repairing it, and ownPage turns an
        // invalid link away.
        const DemoPage* page = ownPage(server, QUrl(link, QUrl::StrictMode));
        if (!page)
            continue;
        LinkPreview preview;
        preview.set_url(link.toStdString());
        preview.set_site_name(kSiteName);
        preview.set_title(page->title);
        preview.set_description(page->description);
        // The ids are copied because the message is only a reference and may be gone when the
        // timer fires; the lambda holds nothing that points into it.
        const std::uint64_t chatId = message.chat_id();
        const std::uint64_t messageId = message.id();
        // As a real server would: the message first, its preview a moment later.
        QPointer<Server> alive(&server);
        // With the server as context object, Qt drops the callback if the server is destroyed
        // first. The message is looked up again because it may be deleted during the delay, and
        // then neither row nor push is made.
        QTimer::singleShot(delayMs, &server, [alive, chatId, messageId, preview] {
            if (!alive || !messageById(alive->store(), messageId, 0))
                return;
            alive->store().run(QStringLiteral("INSERT OR REPLACE INTO link_previews (message_id, url, site_name, "
                                              "title, description) VALUES (?, ?, ?, ?, ?)"),
                               {qint64(messageId), QString::fromStdString(preview.url()),
                                QString::fromStdString(preview.site_name()), QString::fromStdString(preview.title()),
                                QString::fromStdString(preview.description())});
            // Pushed only after the row is stored, so a client that reloads on the push can
            // already find the card.
            Envelope push;
            auto* ready = push.mutable_link_preview_ready();
            ready->set_chat_id(chatId);
            ready->set_message_id(messageId);
            *ready->mutable_preview() = preview;
            alive->pushToChat(chatId, push);
        });
        return;  // the first of the server's own links gives the card
    }
}

// False means the path is not a demo page and nothing was written, so the caller can go on. True
// means a reply has been sent, a 404 included.
bool serveDemoPage(HttpContext& context)
{
    const QString path = QString::fromUtf8(context.request.pathOnly());
    if (!path.startsWith(QLatin1String(kPrefix)))
        return false;
    const DemoPage* page = pageNamed(path.mid(int(sizeof(kPrefix)) - 1));
    if (!page || context.request.method != "GET") {
        transport::writeReply(context.socket, 404, {}, "not found");
        return true;
    }
    // The three texts go in with one arg() call, which fills every %1 in a single pass; a percent
    // sign inside a title is therefore not taken for a placeholder.
    const QString html = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                                        "<meta property=\"og:site_name\" content=\"%3\">"
                                        "<meta property=\"og:title\" content=\"%1\">"
                                        "<meta property=\"og:description\" content=\"%2\"></head>"
                                        "<body><h1>%1</h1><p>%2</p></body></html>")
                             .arg(escaped(page->title), escaped(page->description), escaped(kSiteName));
    transport::writeReply(context.socket, 200, {{"Content-Type", "text/html; charset=utf-8"}}, html.toUtf8());
    return true;
}

QString demoPageLink(const Server& server, const QString& name)
{
    // The port takes %1 first, then the prefix and name take %2 and %3. The name is not checked:
    // one outside the table still gives a link, which serveDemoPage answers with 404.
    return QStringLiteral("http://127.0.0.1:%1%2%3").arg(server.port()).arg(QLatin1String(kPrefix), name);
}

}  // namespace kestu::devserver
