/*
 * Copies a file into a private temporary folder and offers it, or a text and link, through the
 * clipboard and the file manager. Both coroutines get their copy from fileForSharing, which checks
 * the folder, sweeps old entries and makes a fresh item folder, and then pass it to handOut. The
 * copying may run on a worker, but handOut touches the clipboard and belongs on the UI thread.
 * Helpers report failure by throwing; shareOutside turns that into a toast, while shareFileOutside
 * passes it on to its caller.
 */
#include "app/desktop/share_out.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtCore/QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroFuture>

#include "app/core/desktop_log.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/media/media_cache.h"
#include "app/net/config.h"
#include "app/widgets/toast.h"

#ifndef KESTU_WEB_HOST
#define KESTU_WEB_HOST ""
#endif

namespace kestu {

namespace {

constexpr qint64 kDaySeconds = 86'400;

std::runtime_error shareFailure(const QString& text) { return std::runtime_error(text.toStdString()); }

// Removes an entry without following links: a link is removed itself.
void removeEntry(const QString& path)
{
    const QFileInfo info(path);
    // isDir is also true for a link to a folder; without the second test the contents of the
    // link's target would be deleted.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

void sweepOld(const QString& folder)
{
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-kDaySeconds);
    const QDir dir(folder);
    // The System filter also lists broken links, which would otherwise stay for good.
    for (const QFileInfo& each : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st {};
        // lstat reads the age of a link itself, not that of its target. An entry that cannot be
        // read is skipped.
        if (::lstat(QFile::encodeName(each.absoluteFilePath()).constData(), &st) != 0)
            continue;
        if (QDateTime::fromSecsSinceEpoch(st.st_mtime, Qt::UTC) < limit)
            removeEntry(each.absoluteFilePath());
    }
}

// No share sheet here: the clipboard takes the texts and the file, and the
// file manager shows the file.
void handOut(const QString& copy, const QString& text, const QString& link)
{
    auto* data = new QMimeData;
    QStringList lines;
    for (const QString& part : {text, link})
        if (!part.isEmpty())
            lines << part;
    if (!lines.isEmpty())
        data->setText(lines.join(u'\n'));
    if (!copy.isEmpty()) {
        const QUrl url = QUrl::fromLocalFile(copy);
        // Added beside the text, so a paste target can pick either form.
        data->setUrls({url});
        // File managers of the GNOME family read this format: the action on the first line, then
        // the encoded address.
        data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
        auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                   QStringLiteral("/org/freedesktop/FileManager1"),
                                                   QStringLiteral("org.freedesktop.FileManager1"),
                                                   QStringLiteral("ShowItems"));
        call << QStringList{url.toString()} << QString();
        // Sent without waiting for a reply, so a desktop without such a file manager does not hold
        // up the share.
        QDBusConnection::sessionBus().send(call);
    }
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setMimeData(data);
    else
        delete data;
}

}  // namespace

QString shareFolder()
{
    // The user id in the name keeps users of one temporary folder apart.
    const QString path = QDir::tempPath() + QStringLiteral("/velk-share-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(path);
    // An existing folder is accepted for now, because the checks below decide whether it will do.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw shareFailure(QStringLiteral("cannot make the share folder: ") + QString::fromLocal8Bit(std::strerror(errno)));
    // Someone else may have made it first: only our own private folder will do.
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        throw shareFailure(QStringLiteral("cannot read the share folder"));
    // lstat does not follow links, so a link fails the folder test. For the mode, 0700 & 077 is 0
    // and passes, while 0750 & 077 leaves 050 and is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        throw shareFailure(QStringLiteral("the share folder is not private: ") + path);
    return path;
}

QString shareFileName(const QString& filename, std::int64_t attachmentId)
{
    QString name = filename;
    // Only the last part of a path counts.
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        name = name.mid(slash + 1);
    QString clean;
    for (const QChar c : name) {
        // Format characters include invisible direction marks, which can make a name display
        // differently from what it is.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            continue;
        clean += c;
    }
    // "...report.pdf" first loses one pair of dots, then the loop takes the remaining one, which
    // leaves "report.pdf".
    clean.replace(QStringLiteral(".."), QString());
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    clean = clean.trimmed();
    if (clean.isEmpty())
        return QStringLiteral("Velk_") + QString::number(attachmentId);
    return clean;
}

QString fileForSharing(const QString& file, const QString& filename, std::int64_t attachmentId)
{
    const QString folder = shareFolder();
    sweepOld(folder);
    // mkdtemp replaces the six X in place, so the buffer must be writable and afterwards holds the
    // real path.
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/item-")) + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw shareFailure(QStringLiteral("cannot make a share item: ") + QString::fromLocal8Bit(std::strerror(errno)));
    // Because the item folder is new, two shares of the same name cannot collide and the copy
    // needs no added number.
    const QString copy = QFile::decodeName(pattern) + QLatin1Char('/') + shareFileName(filename, attachmentId);
    if (!QFile::copy(file, copy))
        throw shareFailure(QStringLiteral("cannot copy ") + file);
    return copy;
}

QCoro::Task<void> shareOutside(QWidget* context, std::optional<Attachment> attachment, QString link, QString text)
{
    const QPointer<QWidget> caller = context;
    // A restricted attachment drops only the file; a link or text given with it is still shared.
    const bool withFile = attachment && !attachment->restricted();
    if (link.isEmpty() && text.isEmpty() && !withFile)
        co_return;
    try {
        QString copy;
        if (withFile) {
            Future<QString> fetching =
                mediaCache().file(attachment->id(), attachment->size(), storageCategoryOf(*attachment));
            const QString file = co_await fetching;
            copy = fileForSharing(file, QString::fromStdString(attachment->filename()),
                                  std::int64_t(attachment->id()));
        }
        // The raw pointer only tells whether a context was given and is not dereferenced; the
        // QPointer tells whether it still lives. A call without a context goes on.
        if (context && !caller)
            co_return;
        handOut(copy, text, link);
        const bool onlyLink = copy.isEmpty() && text.isEmpty();
        showAppToast(onlyLink ? appStrings().linkCopied() : appStrings().bubbleCopied());
    } catch (const std::exception& e) {
        dlog(QStringLiteral("share: ") + QString::fromUtf8(e.what()));
        showAppToast(appStrings().shareOutsideFailed());
    } catch (...) {
        dlog(QStringLiteral("share: the file could not be had"));
        showAppToast(appStrings().shareOutsideFailed());
    }
}

QCoro::Task<bool> shareFileOutside(QWidget* context, QString file, QString name)
{
    const QPointer<QWidget> caller = context;
    // Files of our own can be large: copied off the UI thread.
    auto copying = QtConcurrent::run([file, name]() -> std::pair<QString, QString> {
        // The error travels back as text, since QtConcurrent would replace a plain standard
        // exception with a general one and lose its message.
        try {
            return {fileForSharing(file, name, 0), QString()};
        } catch (const std::exception& e) {
            return {QString(), QString::fromUtf8(e.what())};
        }
    });
    const auto [copy, failure] = co_await copying;
    if (!failure.isEmpty())
        throw shareFailure(failure);
    if (context && !caller)
        co_return false;
    handOut(copy, QString(), QString());
    showAppToast(appStrings().bubbleCopied());
    co_return true;
}

QString postShareLink(std::int64_t postId)
{
    const QString host = ServerConfig::host().toLower();
    QString base = ServerConfig::httpBase();
    // Known hosts get an https address on the public web host; any other server keeps its own
    // base.
    if (ServerConfig::knownHosts().contains(host)) {
        const QString web = QStringLiteral(KESTU_WEB_HOST).isEmpty() ? ServerConfig::mainHost() : QStringLiteral(KESTU_WEB_HOST);
        base = QStringLiteral("https://") + web;
    }
    return base + QStringLiteral("/p/") + QString::number(postId);
}

}  // namespace kestu
