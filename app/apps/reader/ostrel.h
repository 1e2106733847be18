// The client of the online library of classic texts: its authors and
// featured works, an author's works, a pasted link to a work, and a whole
// work downloaded as one plain text. Only what the site marks free of rights
// and its robots.txt leaves open is downloaded; no redirect is followed and
// no page read beyond 2 MiB. Pages are parsed on a worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

class QNetworkAccessManager;
class QUrl;

namespace kestu {

// A listing's entry: an author's page, or a work by its contents page.
struct OstrelEntry {
    bool author = false;
    QString name;
    QString path;  // "/author/<name>/index.html" or "/text/<id>/index.html"

    bool operator==(const OstrelEntry&) const = default;
};

struct OstrelWork {
    QString id;
    QString text;
    QString title;
};

// A work that may not be downloaded: no public-domain note on a page, or
// refused by robots.txt.
class OstrelUnavailable : public std::exception {
public:
    const char* what() const noexcept override { return "the work is not free to download"; }
};

class OstrelError : public std::runtime_error {
public:
    enum class Kind { format, http, timeout, network };
    OstrelError(Kind kind, const QString& message);
    Kind kind() const { return _kind; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind _kind;
};

// Where the library lives: a host name spoken to over https, or a loopback
// host (with a port, if it likes) spoken to over plain http.
class OstrelHost {
public:
    // None when the setting is empty or not such an address.
    static std::optional<OstrelHost> parse(const QString& setting);

    // As shown and written into a work's last line: "lib.example", "127.0.0.1:9452".
    const QString& name() const { return _name; }
    QString base() const;  // "https://lib.example", "http://127.0.0.1:9452"
    bool isLoopback() const { return _loopback; }
    // A pasted link on this site: its scheme, the host or "www." + host, the
    // port it is spoken to on, and no user information.
    bool accepts(const QUrl& url) const;

private:
    QString _name;
    QString _host;
    int _port = -1;
    bool _loopback = false;
};

// The configured library: the build setting, or KESTU_ONLINE_LIBRARY_HOST
// when that is set (empty: none). None hides the library's button.
std::optional<OstrelHost> ostrelHost();
// For tests and pictures; none returns to the configured one.
void setOstrelHost(std::optional<QString> setting);

struct OstrelLimits {
    std::int64_t headMs = 12'000;  // for the reply to begin
    std::int64_t gapMs = 12'000;   // between two pieces of its body
    qint64 pageBytes = 2'097'152;
    int pages = 200;
    qsizetype units = 4'194'304;  // UTF-16 code units of a work's text
};
// Shortened by tests.
OstrelLimits& ostrelLimits();

class Ostrel : public QObject {
    Q_OBJECT
public:
    explicit Ostrel(OstrelHost host, QObject* parent = nullptr);
    ~Ostrel() override;

    const OstrelHost& host() const { return _host; }

    // A pasted link to a work of the configured (or the given) library.
    static std::optional<OstrelEntry> fromUrl(const QString& text);
    static std::optional<OstrelEntry> fromUrl(const QString& text, const OstrelHost& host);

    // The featured works, then the authors.
    QCoro::Task<std::vector<OstrelEntry>> catalogue();
    QCoro::Task<std::vector<OstrelEntry>> titles(OstrelEntry author);
    QCoro::Task<OstrelWork> download(OstrelEntry work);
    // Ends every request under way (they fail); later ones fail at once.
    void close();

    // The pieces, for tests.
    static QString _decode(const QByteArray& bytes);
    static QString _clean(const QString& text);
    static std::optional<QString> _workId(const QString& path);
    // The rules for every robot, as path prefixes in file order.
    static QStringList _disallowedIn(const QString& robots);
    QCoro::Task<QByteArray> _get(QString path);
    // The worker's part of a listing: the page parsed and its links matched.
    // Throws a format error for a page the parser is not given.
    static std::vector<OstrelEntry> _listing(const QByteArray& page, const QString& selector, bool authors);

private:
    QCoro::Task<std::vector<OstrelEntry>> _entries(QString path, QString selector, bool authors);

    OstrelHost _host;
    QNetworkAccessManager* _http = nullptr;
    std::optional<QStringList> _disallowed;
};

}  // namespace kestu
