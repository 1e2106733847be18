#include "platform/update_archive.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include "platform/lazy_library.h"

namespace kestu::platform {

namespace {

// libarchive opened on the first update rather than at start: it maps its
// compression libraries and libxml2, which nothing before an update needs.
// Only its header is compiled in; each entry point is looked up once.
struct ArchiveCalls {
#define KESTU_ARCHIVE_CALLS(X) \
    X(archive_read_new) \
    X(archive_read_free) \
    X(archive_write_disk_new) \
    X(archive_write_free) \
    X(archive_error_string) \
    X(archive_read_support_filter_gzip) \
    X(archive_read_support_format_tar) \
    X(archive_read_support_format_gnutar) \
    X(archive_read_open_filename) \
    X(archive_read_next_header) \
    X(archive_entry_pathname) \
    X(archive_entry_filetype) \
    X(archive_entry_hardlink) \
    X(archive_entry_symlink) \
    X(archive_write_disk_set_options) \
    X(archive_entry_set_pathname) \
    X(archive_entry_set_hardlink) \
    X(archive_write_header) \
    X(archive_read_data_block) \
    X(archive_write_data_block) \
    X(archive_write_finish_entry)
#define KESTU_ARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
    KESTU_ARCHIVE_CALLS(KESTU_ARCHIVE_MEMBER)
#undef KESTU_ARCHIVE_MEMBER
    std::string missing;  // why the calls cannot be made; empty when all are there
};

const ArchiveCalls& archiveCalls()
{
    static const ArchiveCalls calls = [] {
        // Never closed: the library stays for the process once opened.
        static auto* library = new LazyLibrary({"libarchive.so.13", "libarchive.so"});
        ArchiveCalls made;
        if (!library->load()) {
            made.missing = "the archive library could not be loaded: " + library->error();
            return made;
        }
#define KESTU_ARCHIVE_LOOKUP(name) library->lookUp(made.name, #name, made.missing);
        KESTU_ARCHIVE_CALLS(KESTU_ARCHIVE_LOOKUP)
#undef KESTU_ARCHIVE_LOOKUP
        return made;
    }();
    return calls;
}

// The calls, or the reason the update cannot be unpacked.
const ArchiveCalls& archiveCallsOrThrow()
{
    const ArchiveCalls& calls = archiveCalls();
    if (!calls.missing.empty())
        throw std::runtime_error(calls.missing);
    return calls;
}

struct Reader {
    const ArchiveCalls& call = archiveCallsOrThrow();
    archive* a = call.archive_read_new();
    ~Reader() { call.archive_read_free(a); }
};

struct Writer {
    const ArchiveCalls& call = archiveCallsOrThrow();
    archive* a = call.archive_write_disk_new();
    ~Writer() { call.archive_write_free(a); }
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

// The parts of an entry's path without "." and empty ones.
QStringList pathParts(const QString& path)
{
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts;
}

// What the archive has made so far, by path relative to the folder: folders,
// files, and links with their target text.
struct MadeTree {
    enum class Kind { folder, file, link };
    struct Made {
        Kind kind;
        QString target;
    };
    std::map<QString, Made> made;

    const Made* find(const QStringList& parts) const
    {
        const auto it = made.find(parts.join(QLatin1Char('/')));
        return it == made.end() ? nullptr : &it->second;
    }

    // Walks `parts` from the folder `at` (real parts, no links in it) the way
    // the system would, following links through links. False when the walk
    // leaves the folder or goes round.
    bool walk(QStringList& at, const QStringList& parts, int& hops) const
    {
        for (const QString& part : parts) {
            if (part.isEmpty() || part == QLatin1String("."))
                continue;
            if (part == QLatin1String("..")) {
                if (at.isEmpty())
                    return false;
                at.removeLast();
                continue;
            }
            at << part;
            const Made* here = find(at);
            if (!here || here->kind != Kind::link)
                continue;
            if (++hops > 40 || here->target.isEmpty() || here->target.startsWith(QLatin1Char('/')))
                return false;
            at.removeLast();
            if (!walk(at, here->target.split(QLatin1Char('/')), hops))
                return false;
        }
        return true;
    }

    // Whether the link at `parts` lands inside the folder when followed.
    bool linkStaysInside(const QStringList& parts) const
    {
        const Made* link = find(parts);
        if (!link || link->target.isEmpty() || link->target.startsWith(QLatin1Char('/')))
            return false;
        QStringList at = parts.mid(0, parts.size() - 1);
        int hops = 0;
        return walk(at, link->target.split(QLatin1Char('/')), hops);
    }
};

// libarchive's message, or a fixed text when it has none.
std::string archiveErrorText(archive* a)
{
    const char* text = archiveCalls().archive_error_string(a);
    return text ? std::string(text) : std::string("no reason given");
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
    reader.call.archive_read_support_filter_gzip(reader.a);
    reader.call.archive_read_support_format_tar(reader.a);
    reader.call.archive_read_support_format_gnutar(reader.a);
    if (reader.call.archive_read_open_filename(reader.a, QFile::encodeName(archive).constData(), 64 * 1024) != ARCHIVE_OK)
        throw std::runtime_error("archive: " + archiveErrorText(reader.a));
}

}  // namespace

void unpackArchive(const QString& archive, const QString& target)
{
    const ArchiveCalls& call = archiveCallsOrThrow();
    // First pass: every entry is looked at before anything is written,
    // against a picture of what the entries before it made.
    {
        Reader reader;
        openArchive(reader, archive);
        MadeTree tree;
        std::vector<QStringList> links;
        archive_entry* entry = nullptr;
        int r;
        while ((r = call.archive_read_next_header(reader.a, &entry)) == ARCHIVE_OK) {
            const char* name = call.archive_entry_pathname(entry);
            const QString path = name ? QString::fromUtf8(name) : QString();
            if (!staysInside(path))
                refuse(target, "archive entry outside the folder: " + path.toStdString());
            const QStringList parts = pathParts(path);
            // The folders on the way: made as needed, never through a link.
            for (qsizetype depth = 1; depth < parts.size(); ++depth) {
                const QStringList upTo = parts.mid(0, depth);
                const MadeTree::Made* on = tree.find(upTo);
                if (!on)
                    tree.made[upTo.join(QLatin1Char('/'))] = {MadeTree::Kind::folder, {}};
                else if (on->kind != MadeTree::Kind::folder)
                    refuse(target, "archive entry through a link or a file: " + path.toStdString());
            }
            const auto type = call.archive_entry_filetype(entry);
            MadeTree::Made made{MadeTree::Kind::file, {}};
            if (const char* hard = call.archive_entry_hardlink(entry)) {
                // Only to a plain file the archive made itself: a hard link
                // to a link would carry its target text to another folder.
                const QString to = QString::fromUtf8(hard);
                const MadeTree::Made* original = staysInside(to) ? tree.find(pathParts(to)) : nullptr;
                if (!original || original->kind != MadeTree::Kind::file)
                    refuse(target, "archive link outside the folder: " + path.toStdString());
            } else if (type == AE_IFLNK) {
                const char* to = call.archive_entry_symlink(entry);
                made = {MadeTree::Kind::link, to ? QString::fromUtf8(to) : QString()};
            } else if (type == AE_IFDIR) {
                made.kind = MadeTree::Kind::folder;
            } else if (type != AE_IFREG) {
                refuse(target, "archive entry of another kind: " + path.toStdString());
            }
            if (parts.isEmpty()) {
                if (made.kind != MadeTree::Kind::folder)
                    refuse(target, "archive entry in the folder's place: " + path.toStdString());
                continue;
            }
            const QString key = parts.join(QLatin1Char('/'));
            if (const MadeTree::Made* before = tree.find(parts)) {
                if (before->kind != MadeTree::Kind::folder || made.kind != MadeTree::Kind::folder)
                    refuse(target, "archive entry made twice: " + path.toStdString());
                continue;
            }
            tree.made[key] = made;
            if (made.kind == MadeTree::Kind::link) {
                if (!tree.linkStaysInside(parts))
                    refuse(target, "archive link outside the folder: " + path.toStdString());
                links.push_back(parts);
            }
        }
        if (r != ARCHIVE_EOF)
            refuse(target, "archive: " + archiveErrorText(reader.a));
        // A later link can turn an earlier one outwards: all of them again.
        for (const QStringList& link : links) {
            if (!tree.linkStaysInside(link))
                refuse(target, "archive link outside the folder: " + link.join(QLatin1Char('/')).toStdString());
        }
    }

    // Second pass: write, with libarchive's own guards on as well.
    Reader reader;
    openArchive(reader, archive);
    Writer writer;
    // The entries get the target folder's absolute path put before them, so
    // libarchive's absolute-path guard stays off; the first pass refused
    // absolute entries already.
    call.archive_write_disk_set_options(writer.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                                 | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    const QByteArray root = QFile::encodeName(QDir(target).absolutePath()) + '/';
    archive_entry* entry = nullptr;
    int r;
    while ((r = call.archive_read_next_header(reader.a, &entry)) == ARCHIVE_OK) {
        const QByteArray path = root + call.archive_entry_pathname(entry);
        call.archive_entry_set_pathname(entry, path.constData());
        if (const char* hard = call.archive_entry_hardlink(entry)) {
            const QByteArray to = root + hard;
            call.archive_entry_set_hardlink(entry, to.constData());
        }
        if (call.archive_write_header(writer.a, entry) != ARCHIVE_OK)
            refuse(target, "unpacking: " + archiveErrorText(writer.a));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int d;
        while ((d = call.archive_read_data_block(reader.a, &block, &size, &offset)) == ARCHIVE_OK) {
            if (call.archive_write_data_block(writer.a, block, size, offset) != ARCHIVE_OK)
                refuse(target, "unpacking: " + archiveErrorText(writer.a));
        }
        if (d != ARCHIVE_EOF)
            refuse(target, "archive: " + archiveErrorText(reader.a));
        if (call.archive_write_finish_entry(writer.a) != ARCHIVE_OK)
            refuse(target, "unpacking: " + archiveErrorText(writer.a));
    }
    if (r != ARCHIVE_EOF)
        refuse(target, "archive: " + archiveErrorText(reader.a));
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
