// One running copy per user. The first copy listens on a local socket in the
// user's private application-support folder; a later copy asks it to come to
// the front (or hands it a deep link) and leaves.
//
// The channel takes lines of UTF-8 text: "show", or "link " and an address.
// Only the same user can reach it: the socket lives in a folder that must be
// owned by the user and closed to everyone else.
#pragma once

#include <functional>
#include <optional>

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

class QLocalServer;
class QLocalSocket;

namespace kestu {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The longest line a later copy may send; longer input ends its connection.
    static constexpr qsizetype kMaxLine = 8 * 1024;

    // `folder`: where the socket lives; empty means the application-support folder.
    explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this copy may go on starting (it now listens, or the channel
    // could not be set up); false when another copy runs and was asked to show.
    QCoro::Task<bool> claim(std::function<void()> onShow);

    // Called with each link a later copy hands over (after asking to show).
    void setLinkHandler(std::function<void(const QString&)> onLink) { _onLink = std::move(onLink); }

    // Stops listening; a copy started afterwards becomes the single instance.
    void release();
    bool isListening() const;

    // For the copy the updater starts again.
    QMap<QString, QString> relaunchEnvironment() const;
    std::optional<QString> currentWorkspace() const { return std::nullopt; }
    void restoreWorkspace();

    // Hands `link` to a running copy; true when one took it. Usable before the
    // application object exists.
    static bool sendLink(const QString& link, const QString& folder = {});

    QString socketPath() const;

private:
    void onConnection(QLocalSocket* socket);

    QString _folder;
    QLocalServer* _server = nullptr;
    std::function<void()> _onShow;
    std::function<void(const QString&)> _onLink;
};

SingleInstance& singleInstance();

}  // namespace kestu
