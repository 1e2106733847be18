// The attachment routes beyond plain downloads: a client reporting the
// pixel size of a picture the server could not measure, and the staff's
// file check.
#include <optional>

#include <QtCore/QUrlQuery>
#include <QtGui/QImageReader>

#include "devserver/handlers.h"
#include "devserver/store.h"
#include "devserver/transport.h"

namespace kestu::devserver {

namespace {

// The pixel size the picture's own file gives in its header; none for a
// video or a file that does not read as a picture.
std::optional<QSize> ownSize(Server& server, std::uint64_t id)
{
    const QString sha =
        server.store().value(QStringLiteral("SELECT sha256 FROM media WHERE id = ?"), {qint64(id)}).toString();
    if (sha.isEmpty())
        return std::nullopt;
    QImageReader reader(server.mediaDir() + u'/' + sha);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    // The header gives the stored orientation; the reader shows it upright.
    return reader.transformation().testFlag(QImageIOHandler::TransformationRotate90) ? size.transposed() : size;
}

// A size is taken only for a picture or video without one (or with it
// turned), and only when it is sane: from its owner, or from another reader
// when the picture's own file says the same (nobody sets a size of someone
// else's picture that the picture does not have).
void storeAttachmentDims(HttpContext& context, std::uint64_t id)
{
    Store& store = context.server.store();
    if (!mayReadMedium(store, id, context.userId)) {
        transport::writeReply(context.socket, 404, {}, "not found");
        return;
    }
    const bool owner =
        store.value(QStringLiteral("SELECT owner_id FROM media WHERE id = ?"), {qint64(id)}).toULongLong() ==
        context.userId;
    const QUrlQuery query(QUrl::fromEncoded(context.request.path).query());
    bool wOk = false;
    bool hOk = false;
    const int w = query.queryItemValue(QStringLiteral("w")).toInt(&wOk);
    const int h = query.queryItemValue(QStringLiteral("h")).toInt(&hOk);
    if (!wOk || !hOk || w < 1 || h < 1 || w > 65'535 || h > 65'535) {
        transport::writeReply(context.socket, 400, {}, "bad size");
        return;
    }
    if (!owner && ownSize(context.server, id) != QSize(w, h)) {
        transport::writeReply(context.socket, 403, {}, "not the owner's");
        return;
    }
    // Missing, or stored turned (a rotated video measured before rotation).
    store.run(QStringLiteral("UPDATE media SET width = ?, height = ? WHERE id = ? AND (width < 1 OR height < 1 "
                             "OR (width = ? AND height = ? AND width <> height)) "
                             "AND (mime LIKE 'image/%' OR mime LIKE 'video/%')"),
              {w, h, qint64(id), h, w});
    transport::writeReply(context.socket, 200, {}, {});
}

// A stand-in for the content model: files that look like programs or hold
// the word "forbidden" fail, everything else passes.
QByteArray attachmentVerdict(const QByteArray& body)
{
    if (body.startsWith("MZ") || body.startsWith("\x7f" "ELF") || body.startsWith("#!"))
        return "verdict Executable";
    if (body.contains("forbidden"))
        return "verdict Rejected";
    return "verdict Clean";
}

}  // namespace

bool serveAttachmentRoutes(HttpContext& context)
{
    const QByteArray path = context.request.pathOnly();
    if (path == "/admin/check" && context.request.method == "POST") {
        if (context.userId == 0) {
            transport::writeReply(context.socket, 401, {}, "sign in first");
            return true;
        }
        const QString role = context.server.store()
                                 .value(QStringLiteral("SELECT staff_role FROM users WHERE id = ?"),
                                        {qint64(context.userId)})
                                 .toString();
        if (role.isEmpty()) {
            transport::writeReply(context.socket, 403, {}, "staff only");
            return true;
        }
        transport::writeReply(context.socket, 200, {{"Content-Type", "text/plain"}},
                              attachmentVerdict(context.request.body));
        return true;
    }
    return false;
}

void serveAttachmentDims(HttpContext& context, std::uint64_t id) { storeAttachmentDims(context, id); }

}  // namespace kestu::devserver
