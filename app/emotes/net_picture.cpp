/*
 * Fetches pictures over HTTP once per address and decodes them into a still image or a running
 * movie. `NetPictures::get` files a `NetPicture` under its address before the request starts, so
 * later asks share it in whatever state it is. The reply ends in `setBytes` or `setFailed`, unless
 * the picture has gone by then, and `changed` tells the views to look again.
 */
#include "app/emotes/net_picture.h"

#include <memory>

#include <QtCore/QBuffer>
#include <QtCore/QUrl>
#include <QtGui/QMovie>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include "app/core/clock.h"
#include "app/media/media.h"

namespace kestu {

namespace {

std::unique_ptr<NetPictures>& instance()
{
    static std::unique_ptr<NetPictures> pictures;
    return pictures;
}

void fetch(QPointer<NetPicture> picture, const QString& url, const HttpHeaders& headers)
{
    QNetworkRequest request{QUrl(url)};
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // With headers set, redirects are not followed, so the headers go to no address but the one
    // asked for. A 302 then fails the status check below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         headers.empty() ? QNetworkRequest::NoLessSafeRedirectPolicy
                                         : QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = media().http()->get(request);
    QPointer<QNetworkReply> guard(reply);
    // The `finished` handler holds the timer and so keeps it alive. `abort` raises `finished`
    // itself, so a timeout ends in `setFailed` like any other error.
    auto limit = std::make_shared<Timer>();
    limit->start(kServiceTimeoutMs, [guard] {
        if (guard)
            guard->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        // Nothing is read before the end, so the waiting bytes are the body so far, and an
        // oversized one stops early.
        if (reply->bytesAvailable() > NetPictures::maxBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, picture, limit] {
        limit->stop();
        reply->deleteLater();
        if (!picture)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        if (reply->error() != QNetworkReply::NoError || status != 200 || body.isEmpty() ||
            body.size() > NetPictures::maxBytes)
            picture->setFailed();
        else
            picture->setBytes(body);
    });
}

}  // namespace

NetPicture::NetPicture(QString url, QObject* parent)
    : QObject(parent)
    , _url(std::move(url))
{
}

NetPicture::~NetPicture() = default;

QImage NetPicture::frame() const
{
    if (_movie)
        return _movie->currentImage();
    return _still;
}

bool NetPicture::moving() const { return _movie != nullptr; }

void NetPicture::setBytes(QByteArray bytes)
{
    _bytes = std::move(bytes);
    _buffer = new QBuffer(&_bytes, this);
    _buffer->open(QIODevice::ReadOnly);
    auto* movie = new QMovie(_buffer, QByteArray(), this);
    if (!movie->isValid() || !movie->jumpToFrame(0) || movie->currentImage().isNull()) {
        delete movie;
        setFailed();
        return;
    }
    // A format that cannot tell its frame count reports 0 and is kept as a still, like one with a
    // single frame.
    if (movie->frameCount() > 1) {
        _movie = movie;
        connect(_movie, &QMovie::frameChanged, this, &NetPicture::changed);
        _movie->start();
    } else {
        _still = movie->currentImage();
        delete movie;
    }
    _state = State::ready;
    Q_EMIT changed();
}

void NetPicture::setFailed()
{
    _state = State::failed;
    Q_EMIT changed();
}

NetPicture* NetPictures::get(const QString& url, const HttpHeaders& headers)
{
    // The address alone is the key: headers of a later ask are ignored, and a failed picture comes
    // back as it is, without a new fetch.
    if (NetPicture* known = find(url))
        return known;
    auto* picture = new NetPicture(url, this);
    _byUrl.insert(url, picture);
    _order.append(url);
    // Goes by first ask, not last use: the 401st address pushes out the first.
    if (_order.size() > keep) {
        const QString oldest = _order.takeFirst();
        if (auto gone = _byUrl.take(oldest))
            gone->deleteLater();
    }
    // This fails before `get` returns, so a caller connecting to `changed` afterwards must read
    // `state()` as well.
    if (!isLoadableAddress(url)) {
        picture->setFailed();
        return picture;
    }
    ++_fetches;
    fetch(picture, url, headers);
    return picture;
}

NetPicture* NetPictures::find(const QString& url) const
{
    const auto it = _byUrl.constFind(url);
    return it == _byUrl.cend() ? nullptr : it->data();
}

NetPictures& netPictures()
{
    if (!instance())
        instance() = std::make_unique<NetPictures>();
    return *instance();
}

void resetNetPictures() { instance().reset(); }

}  // namespace kestu
