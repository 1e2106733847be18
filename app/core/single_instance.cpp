/*
 * Tries to reach a running copy through a socket file and, when nobody answers, becomes the
 * listener on that path itself. claim() checks the folder and the path length, then asks, and only
 * after that removes the old file and listens; sendLink() repeats the folder check and uses the
 * same ask(). On the listening side onConnection() reads each connection line by line and calls
 * the handlers. No reply is ever sent, so success means that the bytes were written.
 */
#include "app/core/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcessEnvironment>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include "app/core/app_paths.h"
#include "app/core/desktop_log.h"

namespace kestu {

namespace {

constexpr int kConnectLimitMs = 400;
// A local socket address must fit sockaddr_un.
constexpr qsizetype kMaxSocketPath = 100;

QString socketIn(const QString& folder)
{
    return (folder.isEmpty() ? appSupportDir() : folder) + QStringLiteral("/instance.sock");
}

// The folder must be ours and closed to everyone else, or another user could
// take the channel and receive what later copies send.
std::optional<QString> privateFolderProblem(const QString& folder)
{
    // stat() follows symbolic links, so the checks apply to the folder a link points at. An empty
    // result means that no problem was found.
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return QStringLiteral("cannot read the folder ") + folder;
    if (!S_ISDIR(st.st_mode))
        return folder + QStringLiteral(" is not a folder");
    if (st.st_uid != ::getuid())
        return folder + QStringLiteral(" belongs to another user");
    // Any group or other bit is enough to refuse: mode 0700 passes, 0750 does not.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return folder + QStringLiteral(" is open to other users");
    return std::nullopt;
}

bool ask(const QString& path, const QByteArray& line)
{
    // Blocking waits take the place of an event loop, which lets sendLink() run before the
    // application object exists.
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::WriteOnly);
    if (!socket.waitForConnected(kConnectLimitMs))
        return false;
    socket.write(line + '\n');
    const bool written = socket.waitForBytesWritten(kConnectLimitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kConnectLimitMs);
    return written;
}

}  // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent)
    , _folder(std::move(folder))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() const { return socketIn(_folder); }

bool SingleInstance::isListening() const { return _server && _server->isListening(); }

QCoro::Task<bool> SingleInstance::claim(std::function<void()> onShow)
{
    // Without this a second claim() would connect to this copy's own socket, take it for another
    // copy and return false.
    release();
    _onShow = std::move(onShow);
    const QString path = socketPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (auto problem = privateFolderProblem(folder)) {
        dlog(QStringLiteral("instance: ") + *problem +
             QStringLiteral(", starting without the single-instance channel"));
        co_return true;
    }
    // Counted in encoded bytes, not characters, because that is what the address holds.
    if (QFile::encodeName(path).size() > kMaxSocketPath) {
        dlog(QStringLiteral("instance: the path ") + path + QStringLiteral(" is too long for a local socket"));
        co_return true;
    }
    if (ask(path, "show")) {
        dlog(QStringLiteral("instance: another kestu is up on ") + path +
             QStringLiteral(" — asked it to show, leaving"));
        co_return false;
    }
    // Nobody answers: a socket file left behind by a copy that ended.
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        dlog(QStringLiteral("instance: ") + server->errorString());
        delete server;
        co_return true;
    }
    _server = server;
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = _server->nextPendingConnection())
            onConnection(socket);
    });
    dlog(QStringLiteral("instance: listening on ") + path);
    co_return true;
}

void SingleInstance::onConnection(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // One readyRead may bring several lines or part of one; a partial line stays buffered
        // until the next signal.
        while (socket->canReadLine() || socket->bytesAvailable() > 0) {
            if (!socket->canReadLine()) {
                // A line that never ends within the limit is not one of ours.
                if (socket->bytesAvailable() > kMaxLine)
                    socket->abort();
                return;
            }
            // The longest line sendLink() lets through is 8192 bytes plus its newline, 8193, which
            // fits in 8194. A line cut off at that size comes back without its newline and ends
            // the connection.
            const QByteArray raw = socket->readLine(kMaxLine + 2);
            if (!raw.endsWith('\n')) {
                socket->abort();
                return;
            }
            // Malformed UTF-8 becomes replacement characters, never an error.
            const QString line = QString::fromUtf8(raw).trimmed();
            // The line is already trimmed, so a bare "link " has become "link", matches neither
            // branch and is ignored.
            if (line == QLatin1String("show")) {
                if (_onShow)
                    _onShow();
            } else if (line.startsWith(QLatin1String("link "))) {
                const QString link = line.mid(5).trimmed();
                if (_onShow)
                    _onShow();
                if (_onLink && !link.isEmpty())
                    _onLink(link);
            }
        }
    });
}

void SingleInstance::release()
{
    if (_server) {
        _server->close();
        delete _server;
        _server = nullptr;
    }
}

QMap<QString, QString> SingleInstance::relaunchEnvironment() const
{
    QMap<QString, QString> out;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys())
        out.insert(name, environment.value(name));
    if (auto workspace = currentWorkspace())
        out.insert(QStringLiteral("KESTU_WORKSPACE"), *workspace);
    return out;
}

void SingleInstance::restoreWorkspace()
{
    // Read but not acted upon: the variable is reserved for handing an open
    // workspace to the copy the updater starts again.
    (void)qEnvironmentVariable("KESTU_WORKSPACE");
}

bool SingleInstance::sendLink(const QString& link, const QString& folder)
{
    const QString path = socketIn(folder);
    if (privateFolderProblem(QFileInfo(path).absolutePath()))
        return false;
    QString line = link;
    // A newline ends a message, so one inside the link would make the receiver read a second
    // message.
    line.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    const QByteArray bytes = QByteArrayLiteral("link ") + line.toUtf8();
    // The five bytes of "link " count too, which leaves 8187 bytes of UTF-8 for the link itself.
    if (bytes.size() > kMaxLine)
        return false;
    return ask(path, bytes);
}

SingleInstance& singleInstance()
{
    // Never deleted, so its destructor does not run at program exit; a socket file left behind is
    // removed by the next claim().
    static SingleInstance* instance = new SingleInstance;
    return *instance;
}

}  // namespace kestu
