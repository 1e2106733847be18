// The emote and GIF services of the server: the emote search ("/emotes",
// pages of the outside emote service), the GIF search ("/gifs") and the GIF
// download, and the address of an emote's picture (through the server's
// picture proxy "/emotes/img").
//
// The bearer token goes only to this server's own addresses, judged by
// `MediaClient::isMediaAddress` (scheme, host, port, no user information),
// never by how an address begins. Only http and https addresses are loaded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/text/emote_text.h"

namespace kestu {

using HttpHeaders = std::map<QByteArray, QByteArray>;

struct EmotePage {
    QList<Emote> emotes;
    bool more = false;
};

struct Gif {
    QString url;
    QString preview;
    QString proxyUrl;
    QString proxyPreview;
    int width = 0;
    int height = 0;
    bool operator==(const Gif&) const = default;
};

struct GifResults {
    QList<Gif> gifs;
    QString attribution;
};

// A failure of the emote search; its text is a short reason for the user.
class EmoteUnavailable : public std::runtime_error {
public:
    explicit EmoteUnavailable(const QString& reason)
        : std::runtime_error(reason.toStdString())
        , _reason(reason)
    {
    }
    const QString& reason() const { return _reason; }

private:
    QString _reason;
};

// A failure of the GIF search or a GIF download.
class GifsUnavailable : public std::runtime_error {
public:
    explicit GifsUnavailable(const QString& reason)
        : std::runtime_error(reason.toStdString())
        , _reason(reason)
    {
    }
    const QString& reason() const { return _reason; }

private:
    QString _reason;
};

inline constexpr std::int64_t kServiceTimeoutMs = 15'000;
inline constexpr std::int64_t kOutsideHeadTimeoutMs = 8'000;
inline constexpr std::int64_t kGifStallMs = 12'000;
inline constexpr int kGifPageSize = 24;
// A page holds at most this many hits; the rest of a longer answer is dropped.
inline constexpr int kMaxHitsPerPage = 200;

// --- emotes ---

// A page (from 1) of emotes for the query.
QCoro::Task<EmotePage> searchEmotePage(QString query, int page);
// The signed-in user's bearer header; empty without a user.
HttpHeaders emoteAuthHeaders();
// The bearer header only for the server's own addresses; empty otherwise.
HttpHeaders emoteAuthHeadersFor(const QString& url);

// Where the outside emote service keeps its pictures; its path ends in
// "/emote/". A setting; tests and the local server's demo set their own.
QString emotePictureBase();
void setEmotePictureBase(const QString& base);  // empty: the default again
// The server's proxy address of an emote's picture: "4x" when big, else "2x".
QString emotePictureUrl(const QString& id, bool big);

// --- GIFs ---

QCoro::Task<GifResults> searchGifs(QString query, int page);
// The bearer header when the address is the server's own and a user is
// signed in; else empty.
HttpHeaders gifAuthHeaders(const QString& url);
// The GIF's bytes: an address outside the server gets 8 s to start answering
// before `fallback` (the server's copy) is tried; progress is a fraction 0..1
// (0 again when the fallback starts). At most `maxBytes` (the media upload
// limit when 0) are read. Fails with GifsUnavailable.
QCoro::Task<QByteArray> gifBytes(QString url, QString fallback = {},
                                 std::function<void(double)> onProgress = nullptr, std::int64_t maxBytes = 0);

// --- shared ---

// An address the server hands out: kept when absolute, else put after the
// server's HTTP base.
QString absoluteServiceAddress(const QString& address);
// Whether an address may be loaded at all: an absolute http or https one.
bool isLoadableAddress(const QString& address);

}  // namespace kestu
