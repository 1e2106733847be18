#include "platform/update_archive.h"

#include <stdexcept>
#include <string>

#include <archive.h>
#include <archive_entry.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

namespace kestu::platform {

namespace {

struct Reader {
    archive* a = archive_read_new();
    ~Reader() { archive_read_free(a); }
};

struct Writer {
    archive* a = archive_write_disk_new();
    ~Writer() { archive_write_free(a); }
};

// A relative path whose every part is a plain name.
bool staysInside(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

// Where a link stored at `entry` with `targetText` lands, relative to the
// root; empty when it leaves it.
bool linkStaysInside(const QString& entry, const QString& targetText)
{
    if (targetText.isEmpty() || targetText.startsWith(QLatin1Char('/')))
        return false;
    QStringList parts = entry.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        parts.removeLast();
    for (const QString& part : targetText.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (parts.isEmpty())
                return false;
            parts.removeLast();
        } else {
            parts << part;
        }
    }
    return true;
}

[[noreturn]] void refuse(const QString& target, const std::string& why)
{
    QDir dir(target);
    for (const QFileInfo& each : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (each.isDir() && !each.isSymLink())
            QDir(each.filePath()).removeRecursively();
        else
            QFile::remove(each.filePath());
    }
    throw std::runtime_error(why);
}

void openArchive(Reader& reader, const QString& archive)
{
    archive_read_support_filter_gzip(reader.a);
    archive_read_support_format_tar(reader.a);
    archive_read_support_format_gnutar(reader.a);
    if (archive_read_open_filename(reader.a, QFile::encodeName(archive).constData(), 64 * 1024) != ARCHIVE_OK)
        throw std::runtime_error(std::string("archive: ") + archive_error_string(reader.a));
}

}  // namespace

void unpackArchive(const QString& archive, const QString& target)
{
    // First pass: every entry is looked at before anything is written.
    {
        Reader reader;
        openArchive(reader, archive);
        archive_entry* entry = nullptr;
        int r;
        while ((r = archive_read_next_header(reader.a, &entry)) == ARCHIVE_OK) {
            const QString path = QString::fromUtf8(archive_entry_pathname(entry));
            if (!staysInside(path))
                refuse(target, "archive entry outside the folder: " + path.toStdString());
            const auto type = archive_entry_filetype(entry);
            if (const char* hard = archive_entry_hardlink(entry)) {
                if (!staysInside(QString::fromUtf8(hard)))
                    refuse(target, "archive link outside the folder: " + path.toStdString());
            } else if (type == AE_IFLNK) {
                const char* to = archive_entry_symlink(entry);
                if (!to || !linkStaysInside(path, QString::fromUtf8(to)))
                    refuse(target, "archive link outside the folder: " + path.toStdString());
            } else if (type != AE_IFREG && type != AE_IFDIR) {
                refuse(target, "archive entry of another kind: " + path.toStdString());
            }
        }
        if (r != ARCHIVE_EOF)
            refuse(target, std::string("archive: ") + archive_error_string(reader.a));
    }

    // Second pass: write, with libarchive's own guards on as well.
    Reader reader;
    openArchive(reader, archive);
    Writer writer;
    // The entries get the target folder's absolute path put before them, so
    // libarchive's absolute-path guard stays off; the first pass refused
    // absolute entries already.
    archive_write_disk_set_options(writer.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                                 | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    const QByteArray root = QFile::encodeName(QDir(target).absolutePath()) + '/';
    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(reader.a, &entry)) == ARCHIVE_OK) {
        const QByteArray path = root + archive_entry_pathname(entry);
        archive_entry_set_pathname(entry, path.constData());
        if (const char* hard = archive_entry_hardlink(entry)) {
            const QByteArray to = root + hard;
            archive_entry_set_hardlink(entry, to.constData());
        }
        if (archive_write_header(writer.a, entry) != ARCHIVE_OK)
            refuse(target, std::string("unpacking: ") + archive_error_string(writer.a));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int d;
        while ((d = archive_read_data_block(reader.a, &block, &size, &offset)) == ARCHIVE_OK) {
            if (archive_write_data_block(writer.a, block, size, offset) != ARCHIVE_OK)
                refuse(target, std::string("unpacking: ") + archive_error_string(writer.a));
        }
        if (d != ARCHIVE_EOF)
            refuse(target, std::string("archive: ") + archive_error_string(reader.a));
        if (archive_write_finish_entry(writer.a) != ARCHIVE_OK)
            refuse(target, std::string("unpacking: ") + archive_error_string(writer.a));
    }
    if (r != ARCHIVE_EOF)
        refuse(target, std::string("archive: ") + archive_error_string(reader.a));
}

bool startDetached(const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    auto env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    return process.startDetached();
}

}  // namespace kestu::platform
