#include "devserver/demo.h"

#include <filesystem>
#include <system_error>

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

namespace kestu::devserver {

namespace {

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What decides ffmpeg's output: its arguments, with every file it reads
// taken by what it holds (they lie in a new temporary folder each time) and
// the output by its name alone (the folder is a new one too; the name's
// ending picks the format).
QString demoMediaKey(const QStringList& arguments)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (i == arguments.size() - 1)
            hash.addData(QFileInfo(argument).fileName().toUtf8());
        else if (QFileInfo(argument).isFile())
            hash.addData(QCryptographicHash::hash(readWhole(argument), QCryptographicHash::Sha256));
        else
            hash.addData(argument.toUtf8());
        hash.addData(QByteArrayView("\0", 1));
    }
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace

QByteArray demoFfmpeg(const QStringList& arguments, int timeoutMs)
{
    if (arguments.isEmpty())
        return {};
    const QString output = arguments.last();
    const QString cache = qEnvironmentVariable("VELK_DEMO_MEDIA_CACHE");
    QString kept;
    if (!cache.isEmpty()) {
        kept = QDir(cache).filePath(demoMediaKey(arguments));
        const QByteArray bytes = readWhole(kept);
        if (!bytes.isEmpty()) {
            QFile file(output);
            if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
                return bytes;
        }
    }
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    if (!ffmpeg.waitForFinished(timeoutMs) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return {};
    const QByteArray bytes = readWhole(output);
    if (!kept.isEmpty() && !bytes.isEmpty() && QDir().mkpath(cache)) {
        // Written aside and renamed into place: processes that make the same
        // file at once each find it whole or not at all.
        const QString aside = kept + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
        QFile file(aside);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) {
            file.close();
            std::error_code error;
            std::filesystem::rename(aside.toStdString(), kept.toStdString(), error);
        }
        QFile::remove(aside);
    }
    return bytes;
}

}  // namespace kestu::devserver
