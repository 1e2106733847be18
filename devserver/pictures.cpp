// Emotes, GIFs and animated emoji over plain HTTP. The outside services are
// out of reach here, so the server draws its own small set when first asked:
// animated emotes and GIFs (GIF89a, made below) and a few Lottie animations.
// The GIFs' own addresses point at a second loopback port (the "provider"),
// the server's copies at "/gifs/file/<n>.gif", so a client's fallback from
// one to the other can be tried.
#include <array>
#include <cmath>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpSocket>

#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

using transport::writeReply;

// There are eight demo emotes, so an empty search gives a page of six and a page of two, and a
// client's paging has something to do.
constexpr int kEmotesPerPage = 6;
constexpr int kMaxGifsPerPage = 50;
constexpr qint64 kMaxRelayedPicture = 4 * 1024 * 1024;

// --- a small GIF89a writer: a fixed palette and LZW without compression ---

// 6 × 6 × 6 colour cube, then greys; index 255 is transparent.
QByteArray palette()
{
    // The cube gives 216 entries and the greys 40, together the 256 that the header in encodeGif()
    // announces. The nesting order matters: indexOf() counts 36 for a step of red, 6 for green and
    // 1 for blue.
    QByteArray table;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table.append(char(r * 51)).append(char(g * 51)).append(char(b * 51));
    // The greys run from 0 to 255 in 40 steps, but indexOf() does not pick them, as its highest
    // cube index is 215. They fill up the table, and the last one's place serves as the
    // transparent index.
    for (int i = 0; i < 40; ++i)
        table.append(3, char(i * 255 / 39));
    return table;
}

quint8 indexOf(QRgb pixel)
{
    // A GIF pixel is either shown or not, so soft edges are cut at half opacity.
    if (qAlpha(pixel) < 128)
        return 255;
    // Rounds to the nearest of six levels: 138 gives (690 + 127) / 255 = 3, which the palette
    // shows as 153. The orange 255, 138, 0 thus becomes 5 * 36 + 3 * 6 + 0 = 198.
    const auto level = [](int c) { return (c * 5 + 127) / 255; };
    return quint8(level(qRed(pixel)) * 36 + level(qGreen(pixel)) * 6 + level(qBlue(pixel)));
}

// Low byte first, as GIF wants it: 320 is written as 0x40, 0x01.
void put16(QByteArray& out, int value) { out.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF)); }

// Literal codes of 9 bits with a clear code often enough that the code width
// never grows: every decoder reads it, at about 9/8 of the raw size.
QByteArray lzwLiterals(const QImage& frame)
{
    QByteArray packed;
    quint32 bits = 0;
    int count = 0;
    // Codes are packed from the lowest bit up. At most 7 bits wait between calls, so with 9 more
    // the buffer holds no more than 16 of its 32. The first code, 256, puts out a zero byte and
    // leaves a single set bit waiting.
    const auto putCode = [&](int code) {
        bits |= quint32(code) << count;
        count += 9;
        while (count >= 8) {
            packed.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    int sinceClear = 0;
    putCode(256);
    for (int y = 0; y < frame.height(); ++y) {
        // Reading the line as QRgb needs a 32-bit format without premultiplied colours.
        // encodeGif() converts each frame before it calls this.
        const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            // A decoder adds a table entry for each code after the first one since a clear,
            // starting at 258. After 250 pixels the last entry is 506, still short of 511, where
            // codes would grow to 10 bits and the fixed width used here would be misread.
            if (sinceClear == 250) {
                putCode(256);
                sinceClear = 0;
            }
            putCode(indexOf(line[x]));
            ++sinceClear;
        }
    }
    putCode(257);
    // The bits left over go out as one last byte, padded with zeros.
    if (count > 0)
        packed.append(char(bits & 0xFF));
    QByteArray blocks;
    // Image data travels in blocks of up to 255 bytes with the length in front, and an empty block
    // ends it: 600 bytes become 255, 255 and 90.
    for (qsizetype at = 0; at < packed.size(); at += 255) {
        const auto n = std::min<qsizetype>(255, packed.size() - at);
        blocks.append(char(n)).append(packed.mid(at, n));
    }
    return blocks.append('\0');
}

// Needs at least one frame, and all frames of the size of the first, because that size is written
// for each of them. Width and height have to fit in 16 bits.
QByteArray encodeGif(const std::vector<QImage>& frames, int delayCentiseconds)
{
    const int w = frames.front().width(), h = frames.front().height();
    QByteArray out("GIF89a");
    put16(out, w);
    put16(out, h);
    // The low three bits promise a table of 256 colours, so palette() must deliver exactly 768
    // bytes right after this.
    out.append(char(0xF7)).append('\0').append('\0');
    out.append(palette());
    // The length is given because the block contains zero bytes, where a plain C string would
    // stop. The loop count of 0 means repeat without end.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const QImage& image : frames) {
        const QImage frame = image.convertToFormat(QImage::Format_ARGB32);
        // The 2 asks the viewer to clear the frame before the next is drawn. Without it, a moving
        // figure on a transparent ground would leave its earlier positions behind. The 1 switches
        // on the transparent index, given below as 255.
        out.append("\x21\xF9\x04", 3).append(char((2 << 2) | 1));
        put16(out, delayCentiseconds);
        out.append(char(255)).append('\0');
        out.append(char(0x2C));
        put16(out, 0);
        put16(out, 0);
        put16(out, w);
        put16(out, h);
        // The minimum code size of 8 is what makes 256 the clear code, 257 the end code and 9 bits
        // the starting width in lzwLiterals().
        out.append('\0').append(char(8));
        out.append(lzwLiterals(frame));
    }
    return out.append(char(0x3B));
}

// --- the demo set ---

struct DemoEmote {
    // Also a part of the picture's address: searchEmotes() puts it between the host and the size,
    // and relayEmotePicture() takes it out again.
    QString id;
    QString name;
    QColor color;
    int motion;  // 0 bounce, 1 spin, 2 pulse
};

struct DemoGif {
    // Counts from 1. It names the file in the addresses, can be searched for and sets the number
    // of dots in the picture.
    int number;
    QString tag;
    QColor color;
};

const std::vector<DemoEmote>& demoEmotes()
{
    static const std::vector<DemoEmote> emotes = {
        {"velkdemo0001", "velkWave", QColor(0x4F, 0x9D, 0xFF), 0},  {"velkdemo0002", "velkHype", QColor(0xFF, 0x8A, 0x00), 1},
        {"velkdemo0003", "velkLove", QColor(0xFF, 0x3B, 0x6B), 2},  {"velkdemo0004", "velkLol", QColor(0xFF, 0xD0, 0x00), 0},
        {"velkdemo0005", "velkCool", QColor(0x20, 0xC9, 0x97), 1},  {"velkdemo0006", "velkSad", QColor(0x7A, 0x86, 0xFF), 2},
        {"velkdemo0007", "velkParty", QColor(0xC0, 0x4B, 0xFF), 1}, {"velkdemo0008", "velkSpin", QColor(0x00, 0xB4, 0xD8), 1},
    };
    return emotes;
}

const std::vector<DemoGif>& demoGifs()
{
    static const std::vector<DemoGif> gifs = [] {
        const QStringList tags = {"cat", "dog", "party", "wave", "yes", "no", "wow", "dance", "love", "lol"};
        std::vector<DemoGif> all;
        // Thirty GIFs share ten tags, so "cat" finds numbers 1, 11 and 21. The hue step of 47 has
        // no common divisor with 360, which keeps all thirty hues different.
        for (int n = 1; n <= 30; ++n)
            all.push_back({n, tags[(n - 1) % tags.size()], QColor::fromHsv((n * 47) % 360, 170, 235)});
        return all;
    }();
    return gifs;
}

QByteArray emotePicture(const DemoEmote& emote, int side)
{
    std::vector<QImage> frames;
    for (int f = 0; f < 8; ++f) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Eight frames divide a full turn, and the ninth would equal the first, so the loop closes
        // without a jump. At 10 hundredths of a second each it lasts 0.8 seconds.
        const double t = f / 8.0 * 2 * M_PI;
        double r = side * 0.38, cx = side / 2.0, cy = side / 2.0;
        // The radius of 0.38 plus a swing of 0.08 reaches 0.46 of the side from the middle, so the
        // bouncing face stays within the picture. The pulse gets to about 0.42.
        if (emote.motion == 0)
            cy += std::sin(t) * side * 0.08;
        if (emote.motion == 2)
            r *= 1.0 + 0.1 * std::sin(t);
        p.setPen(Qt::NoPen);
        p.setBrush(emote.color);
        p.drawEllipse(QPointF(cx, cy), r, r);
        p.setBrush(QColor(30, 30, 40));
        const double eye = r * 0.14;
        p.drawEllipse(QPointF(cx - r * 0.35, cy - r * 0.2), eye, eye);
        p.drawEllipse(QPointF(cx + r * 0.35, cy - r * 0.2), eye, eye);
        QPainterPath mouth;
        // A spin turns the mouth alone; the disc and the eyes stay in place. The factor 57.3 takes
        // radians to the degrees that QPainterPath expects. Both arc calls need the same start
        // angle, or arcTo() would first draw a straight line to its own.
        const double turn = emote.motion == 1 ? t : 0;
        mouth.arcMoveTo(QRectF(cx - r * 0.5, cy - r * 0.3, r, r * 0.8), 200 + turn * 57.3);
        mouth.arcTo(QRectF(cx - r * 0.5, cy - r * 0.3, r, r * 0.8), 200 + turn * 57.3, 140);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(30, 30, 40), std::max(1.5, side * 0.05), Qt::SolidLine, Qt::RoundCap));
        p.drawPath(mouth);
        frames.push_back(image);
    }
    return encodeGif(frames, 10);
}

QByteArray gifPicture(const DemoGif& gif, int width, int height)
{
    std::vector<QImage> frames;
    for (int f = 0; f < 10; ++f) {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(gif.color.darker(160));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const double t = f / 10.0;
        // A ball crossing, and the GIF's number as a row of dots.
        p.setBrush(gif.color);
        // With ten frames t ends at 0.9, so the ball goes from 0.15 to 0.78 of the width and then
        // starts again at the left.
        p.drawEllipse(QPointF(width * (0.15 + 0.7 * t), height * (0.45 + 0.2 * std::sin(t * 2 * M_PI))), height * 0.2,
                      height * 0.2);
        p.setBrush(QColor(255, 255, 255, 220));
        // The count follows the last digit plus one: GIF 7 shows eight dots and GIF 20 shows one.
        // Ten dots at most keep the row inside the picture.
        for (int d = 0; d < gif.number % 10 + 1; ++d)
            p.drawEllipse(QPointF(width * 0.1 + d * width * 0.08, height * 0.88), height * 0.03, height * 0.03);
        frames.push_back(image);
    }
    return encodeGif(frames, 8);
}

// Gives a pointer into the static list, which does not change after it is made, so the pointer can
// be held for as long as the program runs. Unknown ids give null.
const DemoEmote* demoEmote(const QString& id)
{
    for (const auto& emote : demoEmotes())
        if (emote.id == id)
            return &emote;
    return nullptr;
}

const DemoGif* demoGif(int number)
{
    for (const auto& gif : demoGifs())
        if (gif.number == number)
            return &gif;
    return nullptr;
}

// Pictures are drawn once per run and kept.
QByteArray cachedPicture(const QString& key, const std::function<QByteArray()>& draw)
{
    // Nothing is dropped from here, but the keys come from the demo lists alone: 8 emotes in two
    // sizes and 30 GIFs in two sizes make 76 pictures at most. There is no lock, so calls must
    // come from one thread.
    static QHash<QString, QByteArray> pictures;
    auto it = pictures.find(key);
    if (it == pictures.end())
        it = pictures.insert(key, draw());
    return *it;
}

QUrlQuery queryOf(const transport::HttpRequest& request)
{
    // The request's path still has its query attached. The part after the first question mark is
    // parsed, and a path without one gives an empty query.
    const auto at = request.path.indexOf('?');
    return at < 0 ? QUrlQuery() : QUrlQuery(QString::fromUtf8(request.path.mid(at + 1)));
}

QString keyOf(const QUrlQuery& query, const QString& key)
{
    // Full decoding is needed for values that are addresses themselves, such as "u" of the emote
    // picture. A plus sign stays a plus and does not become a space.
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

void replyJson(QTcpSocket* socket, const QJsonObject& object)
{
    writeReply(socket, 200, {{"Content-Type", "application/json"}}, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void replyGif(QTcpSocket* socket, const QByteArray& bytes)
{
    writeReply(socket, 200, {{"Content-Type", "image/gif"}, {"Cache-Control", "max-age=86400"}}, bytes);
}

int pageOf(const QUrlQuery& query)
{
    bool ok = false;
    // A page that is missing, not a number or out of range counts as page 1, so a bad value is no
    // error. The upper bound keeps the offsets that the searches multiply from it small.
    const int page = keyOf(query, QStringLiteral("page")).toInt(&ok);
    return ok && page >= 1 && page <= 10'000 ? page : 1;
}

void searchEmotes(HttpContext& context)
{
    const QUrlQuery query = queryOf(context.request);
    const QString q = keyOf(query, QStringLiteral("q")).trimmed();
    std::vector<const DemoEmote*> hits;
    for (const auto& emote : demoEmotes())
        if (q.isEmpty() || emote.name.contains(q, Qt::CaseInsensitive))
            hits.push_back(&emote);
    const int page = pageOf(query);
    QJsonArray emotes;
    // Page 2 starts at 6 and shows the last two of the eight emotes. A page past the end gives an
    // empty list, and "more" is then false.
    const std::size_t from = std::size_t(page - 1) * kEmotesPerPage;
    for (std::size_t i = from; i < hits.size() && i < from + kEmotesPerPage; ++i) {
        // No slash is put between the host and the id, so the configured host has to bring its
        // own. The whole address is percent-encoded below so that it survives as a single query
        // value and comes back intact in relayEmotePicture().
        const QString picture = context.server.options().emoteHost + hits[i]->id + QStringLiteral("/2x.webp");
        emotes.append(QJsonObject{
            {"id", hits[i]->id},
            {"name", hits[i]->name},
            {"url", QStringLiteral("/emotes/img?u=") + QString::fromLatin1(QUrl::toPercentEncoding(picture))},
            {"animated", true},
        });
    }
    QJsonObject answer{{"emotes", emotes}, {"more", hits.size() > from + kEmotesPerPage}};
    if (emotes.isEmpty())
        answer.insert("reason", QString());
    replyJson(context.socket, answer);
}

QString providerBase(HttpContext& context)
{
    // The address is absolute because the provider listens on a port of its own. The server's own
    // copies can be given as plain paths.
    return QStringLiteral("http://%1:%2/provider").arg(context.server.options().address.toString()).arg(context.server.providerPort());
}

void searchGifs(HttpContext& context)
{
    const QUrlQuery query = queryOf(context.request);
    const QString q = keyOf(query, QStringLiteral("q")).trimmed();
    bool ok = false;
    int limit = keyOf(query, QStringLiteral("limit")).toInt(&ok);
    // A limit that is missing, not a number or below 1 becomes 24, and larger ones are cut to
    // kMaxGifsPerPage. With 24, the thirty GIFs make two pages.
    if (!ok || limit < 1)
        limit = 24;
    limit = std::min(limit, kMaxGifsPerPage);
    std::vector<const DemoGif*> hits;
    // Tags match in part and numbers in full: "lo" finds both "love" and "lol", while "7" finds
    // GIF 7 but not 17 or 27.
    for (const auto& gif : demoGifs())
        if (q.isEmpty() || gif.tag.contains(q, Qt::CaseInsensitive) || QString::number(gif.number) == q)
            hits.push_back(&gif);
    const std::size_t from = std::size_t(pageOf(query) - 1) * std::size_t(limit);
    QJsonArray gifs;
    const QString provider = providerBase(context);
    for (std::size_t i = from; i < hits.size() && i < from + std::size_t(limit); ++i) {
        const QString n = QString::number(hits[i]->number);
        // Width and height are those of the full picture and must agree with the size that
        // gifFile() draws. The preview has half of each.
        gifs.append(QJsonObject{
            {"url", provider + u'/' + n + QStringLiteral(".gif")},
            {"preview", provider + u'/' + n + QStringLiteral("-preview.gif")},
            {"proxy_url", QStringLiteral("/gifs/file/") + n + QStringLiteral(".gif")},
            {"proxy_preview", QStringLiteral("/gifs/preview/") + n + QStringLiteral(".gif")},
            {"width", 320},
            {"height", 240},
        });
    }
    replyJson(context.socket,
              QJsonObject{{"gifs", gifs}, {"attribution", QStringLiteral("Demo GIFs, drawn by the local server")}});
}

// "<n>.gif" or "<n>-preview.gif" (preview set) to the demo GIF's bytes.
std::optional<QByteArray> gifFile(const QByteArray& name, bool preview)
{
    QByteArray stem = name;
    if (!stem.endsWith(".gif"))
        return std::nullopt;
    stem.chop(4);
    bool ok = false;
    const int number = stem.toInt(&ok);
    const DemoGif* gif = ok ? demoGif(number) : nullptr;
    if (!gif)
        return std::nullopt;
    // The number is used for the key and not the name as it was asked for, so "07.gif" and "7.gif"
    // share one drawing. The preview flag becomes 0 or 1, and the prefix keeps these keys apart
    // from those of the emotes.
    const QString key = QStringLiteral("gif:%1:%2").arg(number).arg(preview);
    return cachedPicture(key, [gif, preview] { return preview ? gifPicture(*gif, 160, 120) : gifPicture(*gif, 320, 240); });
}

// A picture of the outside emote service, only from its configured host.
void relayEmotePicture(HttpContext& context)
{
    const QString address = keyOf(queryOf(context.request), QStringLiteral("u"));
    const QString host = context.server.options().emoteHost;
    const QUrl url(address, QUrl::StrictMode);
    // The prefix is compared as text, so the other checks close what text alone lets through: a
    // user part could make the configured host a mere login name before another host, and ".."
    // could step out of the configured path. An empty host would be a prefix of everything, so it
    // turns the relay off.
    if (host.isEmpty() || !address.startsWith(host) || !url.isValid() || !url.userInfo().isEmpty() ||
        address.contains(QLatin1String("..")))
        return writeReply(context.socket, 400, {}, "not an address of the emote service");
    // Demo emotes are answered here without going out: "velkdemo0001/2x.webp" splits into the id
    // and the size, 64 pixels for 2x and 128 for 4x. The bytes are a GIF in spite of the name, and
    // replyGif() declares them as one.
    const QStringList rest = address.mid(host.size()).split(u'/');
    if (rest.size() == 2 && (rest[1] == QLatin1String("2x.webp") || rest[1] == QLatin1String("4x.webp")))
        if (const DemoEmote* emote = demoEmote(rest[0])) {
            const int side = rest[1].startsWith(u'4') ? 128 : 64;
            return replyGif(context.socket, cachedPicture(emote->id + QString::number(side),
                                                          [emote, side] { return emotePicture(*emote, side); }));
        }
    // Anything else comes from the emote service itself, without redirects.
    static QNetworkAccessManager* http = new QNetworkAccessManager(&context.server);
    QNetworkRequest request(url);
    // Following a redirect could lead away from the host that was just checked. Left alone, it
    // arrives as a status other than 200 and ends as a 502.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(10'000);
    QNetworkReply* reply = http->get(request);
    // The client may hang up while the outside service is still answering. The pointer then turns
    // null, and the finished handler gives up without writing.
    QPointer<QTcpSocket> socket(context.socket);
    // Nothing is read before the end, so the bytes available are all that have come so far. The
    // abort also ends in finished, with an error, and the client gets the 502.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > kMaxRelayedPicture)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, socket] {
        // Asked for first, so the reply is freed whichever way the handler returns. The bytes can
        // still be read below, as deletion waits for the event loop.
        reply->deleteLater();
        if (!socket)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200)
            return writeReply(socket, 502, {}, "the emote service did not answer");
        // A type that is missing or not an image is not passed on; the picture is then declared as
        // WebP.
        const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        writeReply(socket, 200, {{"Content-Type", type.startsWith("image/") ? type : QByteArray("image/webp")}},
                   reply->readAll());
    });
}

// --- Lottie animations ---

// Written out by hand: the renderer wants "ty" first in every shape and no
// easing on the last key, which a JSON writer that sorts keys cannot give.
// %1 is the peak scale of the beat; %2..%4 the face colour.
constexpr const char* kHeartLottie = R"J({"v":"5.7.4","fr":30,"ip":0,"op":60,"w":100,"h":100,"nm":"emoji","ddd":0,"assets":[],"layers":[{"ddd":0,"ind":1,"ty":4,"nm":"emoji","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[50,50,0]},"a":{"a":0,"k":[50,50,0]},"s":{"a":1,"k":[{"t":0,"s":[100,100,100],"i":{"x":[0.5],"y":[1]},"o":{"x":[0.5],"y":[0]}},{"t":15,"s":[%1,%1,100],"i":{"x":[0.5],"y":[1]},"o":{"x":[0.5],"y":[0]}},{"t":30,"s":[100,100,100],"i":{"x":[0.5],"y":[1]},"o":{"x":[0.5],"y":[0]}},{"t":45,"s":[%1,%1,100],"i":{"x":[0.5],"y":[1]},"o":{"x":[0.5],"y":[0]}},{"t":60,"s":[100,100,100]}]}},"ao":0,"shapes":[{"ty":"gr","it":[{"ty":"sh","ks":{"a":0,"k":{"c":true,"v":[[50,88],[10,40],[50,28],[90,40]],"i":[[20,-15],[0,20],[-5,-25],[0,-25]],"o":[[-20,-15],[0,-25],[5,-25],[0,20]]}}},{"ty":"fl","c":{"a":0,"k":[0.91,0.11,0.24,1]},"o":{"a":0,"k":100},"r":1},{"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}],"ip":0,"op":60,"st":0,"bm":0}]})J";
// The eyes stand before the disc in the list because Lottie draws earlier shapes on top. The scale
// peaks at frames 15 and 45 and is 100 at both ends, so the two seconds repeat without a jump.
constexpr const char* kFaceLottie = R"J({"v":"5.7.4","fr":30,"ip":0,"op":60,"w":100,"h":100,"nm":"emoji","ddd":0,"assets":[],"layers":[{"ddd":0,"ind":1,"ty":4,"nm":"emoji","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[50,50,0]},"a":{"a":0,"k":[50,50,0]},"s":{"a":1,"k":[{"t":0,"s":[100,100,100],"i":{"x":[0.5],"y":[1]},"o":{"x":[0.5],"y":[0]}},{"t":15,"s":[%1,%1,100],"i":{"x":[0.5],"y":[1]},"o":{"x":[0.5],"y":[0]}},{"t":30,"s":[100,100,100],"i":{"x":[0.5],"y":[1]},"o":{"x":[0.5],"y":[0]}},{"t":45,"s":[%1,%1,100],"i":{"x":[0.5],"y":[1]},"o":{"x":[0.5],"y":[0]}},{"t":60,"s":[100,100,100]}]}},"ao":0,"shapes":[{"ty":"gr","it":[{"ty":"el","p":{"a":0,"k":[38,42]},"s":{"a":0,"k":[9,9]}},{"ty":"el","p":{"a":0,"k":[62,42]},"s":{"a":0,"k":[9,9]}},{"ty":"fl","c":{"a":0,"k":[0.16,0.12,0.08,1]},"o":{"a":0,"k":100},"r":1},{"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]},{"ty":"gr","it":[{"ty":"el","p":{"a":0,"k":[50,50]},"s":{"a":0,"k":[76,76]}},{"ty":"fl","c":{"a":0,"k":[%2,%3,%4,1]},"o":{"a":0,"k":100},"r":1},{"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}],"ip":0,"op":60,"st":0,"bm":0}]})J";

// Each arg() replaces the lowest marker wherever it occurs, so the peak fills all places of %1
// before the colour takes %2 to %4. Lottie counts colours from 0 to 1: 0xC8 becomes 0.784.
QByteArray face(const QColor& color, int peak)
{
    return QString::fromLatin1(kFaceLottie)
        .arg(peak)
        .arg(color.redF(), 0, 'f', 3)
        .arg(color.greenF(), 0, 'f', 3)
        .arg(color.blueF(), 0, 'f', 3)
        .toLatin1();
}

}  // namespace

// Codes are compared exactly, in lower-case hex. An empty result means there is no such animation,
// and servePictures() makes a 404 of it.
QByteArray demoLottie(const QString& code)
{
    if (code == QLatin1String("2764"))
        return QString::fromLatin1(kHeartLottie).arg(122).toLatin1();
    if (code == QLatin1String("1f602") || code == QLatin1String("1f600"))
        return face(QColor(0xFF, 0xC8, 0x2E), 115);
    if (code == QLatin1String("1f525"))
        return face(QColor(0xFF, 0x6A, 0x00), 130);
    if (code == QLatin1String("1f44d"))
        return face(QColor(0xF5, 0xB9, 0x42), 110);
    return {};
}

QByteArray demoGifBytes(int number, bool preview)
{
    // Takes the same way as an HTTP request, so both share the cached drawing. A number without a
    // GIF gives empty bytes.
    return gifFile(QByteArray::number(number) + ".gif", preview).value_or(QByteArray());
}

// False means that the address belongs to someone else and nothing was written. True means that
// the request is taken care of, though a relayed picture may be answered later, after this has
// returned.
bool servePictures(HttpContext& context)
{
    const QByteArray path = context.request.pathOnly();
    const bool get = context.request.method == "GET";
    // Decided before the method and the sign-in are looked at, so requests for other addresses
    // pass on without an error from here.
    const bool ours = path == "/emotes" || path == "/emotes/img" || path == "/gifs" || path == "/emoji/anim" ||
                      path.startsWith("/gifs/file/") || path.startsWith("/gifs/preview/");
    if (!ours)
        return false;
    if (!get) {
        writeReply(context.socket, 405, {}, "GET only");
        return true;
    }
    if (context.userId == 0) {
        writeReply(context.socket, 401, {}, "unauthorized");
        return true;
    }
    if (path == "/emotes")
        searchEmotes(context);
    else if (path == "/gifs")
        searchGifs(context);
    else if (path == "/emotes/img")
        relayEmotePicture(context);
    else if (path == "/emoji/anim") {
        const QByteArray animation = demoLottie(keyOf(queryOf(context.request), QStringLiteral("c")));
        if (animation.isEmpty())
            writeReply(context.socket, 404, {}, "no animation");
        else
            writeReply(context.socket, 200, {{"Content-Type", "application/json"}}, animation);
    } else {
        // The numbers are the lengths of the two prefixes, 14 for "/gifs/preview/" and 11 for
        // "/gifs/file/". Here the path tells a preview from a full picture, while the provider
        // puts it in the file name.
        const bool preview = path.startsWith("/gifs/preview/");
        const auto bytes = gifFile(path.mid(preview ? 14 : 11), preview);
        if (bytes)
            replyGif(context.socket, *bytes);
        else
            writeReply(context.socket, 404, {}, "no such GIF");
    }
    return true;
}

// Answers each request itself, so it returns true throughout. Unlike servePictures(), it does not
// look at who is asking.
bool serveProvider(HttpContext& context)
{
    const QByteArray path = context.request.pathOnly();
    if (context.request.method != "GET" || !path.startsWith("/provider/")) {
        writeReply(context.socket, 404, {}, "not found");
        return true;
    }
    // Ten is the length of "/provider/", and twelve below that of "-preview.gif". The ending is
    // cut off and ".gif" put back, so "7-preview.gif" reaches gifFile() as "7.gif" with the
    // preview flag set.
    QByteArray name = path.mid(10);
    const bool preview = name.endsWith("-preview.gif");
    if (preview)
        name = name.left(name.size() - 12) + ".gif";
    if (const auto bytes = gifFile(name, preview))
        replyGif(context.socket, *bytes);
    else
        writeReply(context.socket, 404, {}, "no such GIF");
    return true;
}

}  // namespace kestu::devserver
