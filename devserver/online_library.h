// A small online library of generated classic texts on a port of its own,
// laid out as the reader's library client reads one: a front page of
// featured works, a list of authors, a page per author, and works as a
// contents page followed by one or more text pages. Among them a work of one
// page, works of several, a verse, a work served in Windows-1251, one
// without the public-domain note and one its robots.txt refuses.
#pragma once

#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

namespace kestu::transport {
class Listener;
struct HttpRequest;
}  // namespace kestu::transport

class QTcpSocket;

namespace kestu::devserver {

class OnlineLibrarySite : public QObject {
    Q_OBJECT
public:
    explicit OnlineLibrarySite(QObject* parent = nullptr);
    ~OnlineLibrarySite() override;

    // Port 0: any free one.
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const;
    // What the client is given as the library's host: "127.0.0.1:<port>".
    QString hostName() const;

    // The ids of the works on the site, by what makes each one special.
    static constexpr int kShortWork = 101;      // one text page; "Ё" in its title
    static constexpr int kLongWork = 102;       // several text pages
    static constexpr int kVerseWork = 103;      // lines of verse
    static constexpr int kCp1251Work = 201;     // served in Windows-1251
    static constexpr int kNoRightsWork = 202;   // without the public-domain note
    static constexpr int kRefusedWork = 301;    // refused by robots.txt
    static constexpr int kLongWorkPages = 4;

private:
    void serve(QTcpSocket* socket, const transport::HttpRequest& request);

    QHostAddress _address;
    transport::Listener* _listener = nullptr;
};

}  // namespace kestu::devserver
