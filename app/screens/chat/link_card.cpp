/*
 * Draws the preview card of a link and keeps the pictures it needs. LinkPictures decides by plan()
 * whether and how an address is fetched, asks for it once, checks the size before decoding and
 * emits ready() when the result is known. LinkCard::measure() must run before paint(): it asks for
 * the picture, stores the card's height and the picture's place, and paint() lays the same text
 * blocks out again at the stored width.
 */
#include "app/screens/chat/link_card.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QBuffer>
#include <QtCore/QPointer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include "app/core/browser_launch.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/net/config.h"
#include "app/protocol/links.h"
#include "app/screens/chat/bubble_parts.h"
#include "app/theme/theme.h"
#include "app/widgets/toast.h"

namespace kestu {

// --- pictures ---

std::optional<LinkPictures::Fetch> LinkPictures::plan(const QString& imageUrl)
{
    const QString address = imageUrl.trimmed();
    // Refused here, before the next branch, which would otherwise join these to the server's base
    // like any path with a single slash.
    if (address.isEmpty() || address.startsWith(QLatin1String("//")) || address.startsWith(QLatin1String("/\\")))
        return std::nullopt;
    if (address.startsWith(QLatin1Char('/'))) {
        // Strict parsing makes a malformed address invalid instead of repairing it.
        const QUrl joined(ServerConfig::httpBase() + address, QUrl::StrictMode);
        if (!joined.isValid())
            return std::nullopt;
        // Asked of the joined address, not of the raw path, so the session's header depends on
        // where the request would really go.
        if (!MediaClient::isMediaAddress(joined))
            return Fetch{joined, false};
        if (mediaToken().isEmpty())
            return std::nullopt;  // nobody signed in: the picture is left out
        return Fetch{joined, true};
    }
    // An absolute address is fetched without the session's header, even one that names the server
    // itself. Addresses without a host or with a user name in them are refused.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return std::nullopt;
    return Fetch{url, false};
}

QImage LinkPictures::picture(const QString& imageUrl)
{
    if (const QImage* cached = _pictures.object(imageUrl))
        return *cached;
    if (_asked.contains(imageUrl) || _failed.contains(imageUrl))
        return {};
    // Marked before the fetch starts, so the calls made by repeated measuring and painting start
    // only one request.
    _asked.insert(imageUrl);
    const auto how = plan(imageUrl);
    if (!how) {
        // No ready() here: the caller already has its answer, the null image returned below.
        _failed.insert(imageUrl);
        return {};
    }
    fetch(imageUrl, *how);
    return {};
}

void LinkPictures::offer(const QString& imageUrl, const QImage& picture)
{
    // Both sets are brought in line with the cache: the address no longer counts as failed, and
    // picture() will not start a request for it.
    _failed.remove(imageUrl);
    _asked.insert(imageUrl);
    // The cache owns the copy and counts its bytes: a picture of 1200 by 800 at 4 bytes a pixel
    // costs 3,840,000 of the 67,108,864 allowed, so 17 of them fit.
    _pictures.insert(imageUrl, new QImage(picture), int(std::min<qsizetype>(picture.sizeInBytes(), INT_MAX)));
    emit ready(imageUrl);
}

void LinkPictures::clear()
{
    // Requests on their way are not stopped; each still stores its result when it finishes.
    _pictures.clear();
    _asked.clear();
    _failed.clear();
}

void LinkPictures::fetch(const QString& imageUrl, const Fetch& how)
{
    QNetworkRequest request;
    if (how.bearer) {
        try {
            request = MediaClient::authorizedRequest(how.url);
        } catch (const std::exception&) {
            _failed.insert(imageUrl);
            return;
        }
    } else {
        request = QNetworkRequest(how.url);
        // Redirects may lead from http to https but not back, and at most three are followed.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(3);
    }
    request.setTransferTimeout(20'000);
    QNetworkReply* reply = media().http()->get(request);
    // The reply can outlive this object, so the failure handler checks before it touches the sets.
    const QPointer<LinkPictures> self(this);
    auto fail = [self, imageUrl, reply] {
        reply->abort();
        if (self) {
            self->_failed.insert(imageUrl);
            emit self->ready(imageUrl);
        }
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [fail](qint64 received, qint64 total) {
        // The total is -1 while the server gives no length, so the bytes received are checked as
        // well.
        if (received > kMaxBytes || total > kMaxBytes)
            fail();
    });
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, imageUrl] {
        // Deleted later, not here, because the reply is still emitting this signal.
        reply->deleteLater();
        if (_failed.contains(imageUrl))
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QImage image;
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            // One byte more than allowed is read, so a body over the limit shows itself: 8 MiB
            // passes, 8 MiB and one byte does not.
            QByteArray bytes = reply->read(kMaxBytes + 1);
            if (bytes.size() <= kMaxBytes) {
                QBuffer buffer(&bytes);
                QImageReader reader(&buffer);
                reader.setAutoTransform(true);
                // Taken from the picture's header, before any pixels are decoded, so huge
                // dimensions cost no memory. A format that cannot tell its size this way counts as
                // failed.
                const QSize size = reader.size();
                if (size.isValid() && size.width() > 0 && size.height() > 0 && size.width() <= 20000 &&
                    size.height() <= 20000) {
                    // Scaled while decoding: 2400 by 1000 becomes 1200 by 500.
                    if (size.width() > kMaxWidth)
                        reader.setScaledSize(size.scaled(kMaxWidth, 20000, Qt::KeepAspectRatio));
                    image = reader.read();
                }
            }
        }
        if (image.isNull())
            _failed.insert(imageUrl);
        else
            _pictures.insert(imageUrl, new QImage(image), int(std::min<qsizetype>(image.sizeInBytes(), INT_MAX)));
        emit ready(imageUrl);
    });
}

LinkPictures& linkPictures()
{
    // Made on first use and never destroyed, so it takes no part in the order of destruction at
    // exit. Message bubbles take their attachment pictures from it too.
    static LinkPictures* pictures = new LinkPictures;
    return *pictures;
}

// --- the card ---

namespace {

constexpr double kTopGap = 6;
constexpr double kBar = 3;
constexpr double kLeft = 8, kTop = 6, kRight = 8, kBottom = 8;

struct Block {
    QString text;
    QFont font;
    // Also tells the blocks apart: 3 marks the description, which gets 2 px of extra space above
    // and the quieter colour.
    int maxLines;
    double lineHeight;
};

// The lines of a text at a width, at most `maxLines`, the last one cut with
// "…" when the text goes on.
QStringList linesOf(const QString& text, const QFont& font, double width, int maxLines)
{
    QStringList out;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (++lines == maxLines) {
            // The last line allowed takes all the remaining text, with line breaks and runs of
            // blanks made single blanks; eliding leaves it whole when it fits.
            const QString rest = text.mid(line.textStart()).simplified();
            out.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        out.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return out;
}

std::vector<Block> blocksOf(const LinkPreview& p)
{
    std::vector<Block> blocks;
    auto add = [&](const std::string& text, QFont font, int lines, double height) {
        // A preview text is short by nature; a huge one is cut before layout.
        const QString t = QString::fromStdString(text).left(2000);
        if (!t.isEmpty())
            blocks.push_back({t, std::move(font), lines, height});
    };
    add(p.site_name(), bubbleFont(13, 600), 1, 17);
    add(p.title(), bubbleFont(14, 600), 2, 14 * 1.2);
    add(p.description(), bubbleFont(13), 3, 13 * 1.2);
    return blocks;
}

}  // namespace

LinkCard::LinkCard(LinkPreview preview)
    : _preview(std::move(preview))
{
}

bool LinkCard::isVideo() const
{
    const QString site = QString::fromStdString(_preview.site_name()).toLower();
    return site == QLatin1String("youtube") || site == QLatin1String("twitch");
}

double LinkCard::measure(double width)
{
    // The stored height stands until the width changes or measureAgain() resets it. For 300 px,
    // one title line and a picture of 1200 by 600: inner width 281, text down to 22.8, picture
    // from 28.8 and 140.5 high, height 6 + 169.3 + 8 = 183.3.
    if (width == _width)
        return _height;
    _width = width;
    const double inner = std::max(1.0, width - kBar - kLeft - kRight);
    double y = kTop;
    const auto blocks = blocksOf(_preview);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].maxLines == 3)
            y += 2;
        y += double(linesOf(blocks[i].text, blocks[i].font, inner, blocks[i].maxLines).size()) * blocks[i].lineHeight;
    }
    _pictureHeight = 0;
    if (!_preview.image_url().empty()) {
        // This call starts the fetch. Until the picture is there the card takes no room for it, so
        // it must be measured again after ready().
        const QImage picture = linkPictures().picture(QString::fromStdString(_preview.image_url()));
        if (!picture.isNull()) {
            if (isVideo())
                _pictureHeight = std::min(inner, 392.0) * 9 / 16;
            else
                _pictureHeight = std::min(220.0, inner * picture.height() / std::max(1, picture.width()));
            y += 6;
            // Counted from the top of the painted box, without the gap above it; paint() adds the
            // box's top.
            _pictureTop = y;
            y += _pictureHeight;
        }
    }
    _height = kTopGap + y + kBottom;
    return _height;
}

void LinkCard::paint(QPainter& painter, QPointF topLeft, const KestuSkin& skin) const
{
    // Not measured yet, or reset by measureAgain(): there is no valid layout to draw.
    if (_width < 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(topLeft.x(), topLeft.y() + kTopGap, _width, _height - kTopGap);
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    painter.setClipPath(clip);
    painter.fillRect(box, withOpacity(skin.text, 0.06));
    painter.fillRect(QRectF(box.left(), box.top(), kBar, box.height()), skin.accent);
    const double x = box.left() + kBar + kLeft;
    const double inner = std::max(1.0, _width - kBar - kLeft - kRight);
    double y = box.top() + kTop;
    const auto blocks = blocksOf(_preview);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        if (b.maxLines == 3)
            y += 2;
        painter.setFont(b.font);
        // The accent colour belongs to the site name only; without one, the first block is the
        // title and keeps the text colour.
        painter.setPen(i == 0 && !_preview.site_name().empty() ? skin.accent
                       : b.maxLines == 3                       ? skin.subtext
                                                               : skin.text);
        for (const QString& line : linesOf(b.text, b.font, inner, b.maxLines)) {
            painter.drawText(QRectF(x, y, inner, b.lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += b.lineHeight;
        }
    }
    if (_pictureHeight > 0) {
        const QImage picture = linkPictures().picture(QString::fromStdString(_preview.image_url()));
        const double pictureWidth = isVideo() ? std::min(inner, 392.0) : inner;
        const QRectF frame(x, box.top() + _pictureTop, pictureWidth, _pictureHeight);
        if (!picture.isNull()) {
            QPainterPath rounded;
            rounded.addRoundedRect(frame, 6, 6);
            // Intersected, so the card's own rounded corners still hold.
            painter.setClipPath(rounded, Qt::IntersectClip);
            // Cover: fill the frame, cut what overflows.
            const QSizeF scaled = QSizeF(picture.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
            painter.drawImage(QRectF(frame.center() - QPointF(scaled.width(), scaled.height()) / 2, scaled), picture);
            if (isVideo()) {
                const QRectF mark(frame.center() - QPointF(22, 22), QSizeF(44, 44));
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(0, 0, 0, 0x73));
                painter.drawRoundedRect(mark, 22, 22);
                paintIcon(painter, BubbleIcons::play, mark, 30, Qt::white);
            }
        }
    }
    painter.restore();
}

void LinkCard::open(QWidget* context) const
{
    const QUrl url(QString::fromStdString(_preview.url()), QUrl::StrictMode);
    if (!url.isValid() || !isOpenableWebLink(url))
        return;
    // A context destroyed during the call suppresses the notice; a null context from the start
    // does not.
    const QPointer<QWidget> guard(context);
    if (!openInBrowser(url) && (guard || !context))
        showAppToast(appStrings().linkCouldNotOpen());
}

}  // namespace kestu
