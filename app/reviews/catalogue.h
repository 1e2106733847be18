// The client of the server's catalogue of works: title searches per review
// kind, the directors of a film, and poster images. Every request goes to the
// server's own HTTP base with the session token; only a poster in the media
// store may be sent on once to another https address, without the token.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtNetwork/QSslConfiguration>

#include <QCoro/QCoroTask>

class QNetworkAccessManager;

namespace kestu {

struct CatalogueWork {
    QString key;
    QString title;
    int year = 0;
    QString written;
    QString synopsis;
    QString poster;
    QString cachedPoster;
    QString originalTitle;
};

struct CataloguePoster {
    QByteArray bytes;
    QString mime;
};

// No session token: nothing was sent.
class CatalogueNeedsSession : public std::logic_error {
public:
    CatalogueNeedsSession()
        : std::logic_error("Review catalogue requires a session")
    {
    }
};

// A reply other than 200, a reply that is not JSON, or one too large or too
// deeply nested to read.
class CatalogueFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A transport failure or a time limit that ran out.
class CatalogueUnreachable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ReviewCatalogue : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t jsonTimeoutMs = 16'000;
    static constexpr std::int64_t posterHeadTimeoutMs = 14'000;
    static constexpr std::int64_t redirectTimeoutMs = 8'000;
    static constexpr std::int64_t chunkGapMs = 8'000;
    static constexpr qint64 mediaPosterLimit = 16'777'216;
    static constexpr qint64 cataloguePosterLimit = 4'194'304;
    static constexpr qint64 jsonReplyLimit = 2'097'152;
    static constexpr int jsonDepthLimit = 32;

    explicit ReviewCatalogue(QObject* parent = nullptr);
    ~ReviewCatalogue() override;

    // Hits for `query` among works of `kind` (one of the seven kinds; any
    // other is refused before anything is sent).
    QCoro::Task<std::vector<CatalogueWork>> find(QString kind, QString query, QString lang);
    // The film's directors joined by ", "; empty when there are none.
    QCoro::Task<QString> directors(QString key);
    // The work's poster: the server's cached copy first, then its own path.
    QCoro::Task<std::optional<CataloguePoster>> poster(CatalogueWork work);
    // One poster path as the server names it; none for a path it may not be.
    QCoro::Task<std::optional<CataloguePoster>> download(QString path);
    // Aborts what is in flight; the catalogue answers nothing afterwards.
    void close();
    bool closed() const { return _closed; }

    // The TLS settings of the one request a media poster may be sent on to.
    void setRedirectTls(QSslConfiguration configuration) { _redirectTls = std::move(configuration); }

    // Reading of the replies, apart from the transport.
    static std::vector<CatalogueWork> parseHits(const QByteArray& body);
    static QString parseDirectors(const QByteArray& body);

private:
    QCoro::Task<QByteArray> getJson(QString path, QString query);

    QNetworkAccessManager* _http = nullptr;
    std::optional<QSslConfiguration> _redirectTls;
    bool _closed = false;
};

}  // namespace kestu
