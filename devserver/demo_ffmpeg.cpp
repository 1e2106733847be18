#include "devserver/demo.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtGui/QImage>
#include <openssl/evp.h>

namespace kestu::devserver {

namespace {

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Written aside and renamed into place: processes that make the same file
// at once each find it whole or not at all.
void keep(const QString& cache, const QString& kept, const QByteArray& bytes)
{
    if (bytes.isEmpty() || !QDir().mkpath(cache))
        return;
    const QString aside = kept + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
    QFile file(aside);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) {
        file.close();
        std::error_code error;
        std::filesystem::rename(aside.toStdString(), kept.toStdString(), error);
    }
    QFile::remove(aside);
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
    if (!kept.isEmpty())
        keep(cache, kept, bytes);
    return bytes;
}

QByteArray demoKept(const QString& key, const std::function<QByteArray()>& make)
{
    const QString cache = qEnvironmentVariable("VELK_DEMO_MEDIA_CACHE");
    if (cache.isEmpty())
        return make();
    const QString kept = QDir(cache).filePath(
        QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex()));
    if (QByteArray bytes = readWhole(kept); !bytes.isEmpty())
        return bytes;
    QByteArray bytes = make();
    keep(cache, kept, bytes);
    return bytes;
}

QByteArray demoEncoded(const QImage& image, const char* format, int quality)
{
    const auto encode = [&] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format, quality);
        return bytes;
    };
    // A bitmap is written as it lies: nothing to keep.
    if (qEnvironmentVariableIsEmpty("VELK_DEMO_MEDIA_CACHE") || qstricmp(format, "BMP") == 0)
        return encode();
    // Keyed by what the encoder reads: the pixels, their layout and the
    // format asked for.
    // libcrypto's digest uses the processor's instructions: several times
    // faster than QCryptographicHash over the pixels of a large picture.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> pixels(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pixels || EVP_DigestInit_ex(pixels.get(), EVP_sha256(), nullptr) != 1)
        return encode();
    const auto rowBytes = std::size_t(image.width()) * std::size_t(image.depth()) / 8;
    for (int y = 0; y < image.height(); ++y)
        if (EVP_DigestUpdate(pixels.get(), image.constScanLine(y), rowBytes) != 1)
            return encode();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(pixels.get(), digest, &length) != 1)
        return encode();
    const QString key = QStringLiteral("picture %1 %2x%3 %4 %5 %6 %7 %8")
                            .arg(QString::fromLatin1(format))
                            .arg(image.width())
                            .arg(image.height())
                            .arg(int(image.format()))
                            .arg(quality)
                            .arg(image.devicePixelRatio())
                            .arg(QStringLiteral("%1 %2 %3").arg(image.dotsPerMeterX()).arg(image.dotsPerMeterY())
                                     .arg(image.textKeys().join(u',')))
                            .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex()));
    return demoKept(key, encode);
}

}  // namespace kestu::devserver
