/*
 * Keeps one book shelf per signed-in user as a JSON list in the app storage and merges it with the
 * shelf that Documents reports. An operation on the list notes the user, waits for its turn
 * through libraryTurn, checks that the user is still the same, then reads the whole list, and
 * writes it back if needed, before the turn ends. Asking for a second turn while holding one would
 * wait for ever, so sync uploads and attaches after its own has ended. Paths are stored short and
 * made full on reading. Files are fetched outside the turn, and only the new path is recorded
 * under one.
 */
#include "app/apps/reader/library.h"

#include <algorithm>
#include <utility>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include "app/storage/app_storage.h"
#include "app/apps/reader/documents.h"
#include "app/core/async.h"
#include "app/core/json_depth.h"
#include "app/core/prefs.h"
#include "app/net/session.h"
#include "app/protocol/json_text.h"
#include "kestu_auth.pb.h"

namespace kestu {
namespace {

using ShelfJson = nlohmann::ordered_json;

// Tested before the text is parsed. What libraryWrite stores nests two deep, a list of flat
// objects, so an ordinary shelf stays well below.
constexpr int kShelfJsonDepth = 16;

AppStorage libraryStorage() { return AppStorage(QStringLiteral("reader")); }

// Gives the id by value, as operations keep it across suspensions and compare it again afterwards.
// None when nobody is signed in.
std::optional<std::uint64_t> libraryUser()
{
    const User* user = session().user();
    return user ? std::optional<std::uint64_t>(user->id()) : std::nullopt;
}

// One key per user, such as "library.42", so accounts on the same device do not share a shelf.
QString libraryKey(std::uint64_t user) { return QStringLiteral("library.") + QString::number(user); }

// --- one operation at a time on the stored list ---

// Ends its turn when dropped, also when the operation throws.
struct LibraryTurn {
    // The next turn in the queue waits on this completer's future.
    Completer<bool> done;
    ~LibraryTurn() { done.complete(true); }
};

std::optional<Future<bool>>& libraryTail()
{
    // The future of the last turn handed out, empty before the first. No lock guards it, so all
    // callers must be on one thread.
    static std::optional<Future<bool>> tail;
    return tail;
}

QCoro::Task<std::shared_ptr<LibraryTurn>> libraryTurn()
{
    auto turn = std::make_shared<LibraryTurn>();
    // Its own future becomes the tail before any waiting, so turns run in the order they were
    // asked for: with A running, B waits for A and C for B.
    const std::optional<Future<bool>> before = std::exchange(libraryTail(), turn->done.future());
    if (before && !before->isDone())
        co_await *before;
    // The caller must hold the pointer until its last write is done; dropping it lets the next
    // operation in.
    co_return turn;
}

// --- JSON form ---

QString libraryTimeText(const QDateTime& at)
{
    // Written as local time without a zone, which libraryTimeOf reads back as local time.
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QDateTime> libraryTimeOf(const ShelfJson& value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>());
    // The form with milliseconds is tried first, then the plain one. Text that names a zone is
    // converted to local time, text without one is taken as local already.
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid())
        return std::nullopt;
    return at.toLocalTime();
}

// A number with its fraction cut; absent or null is 0; another type drops
// the entry (none).
std::optional<std::int64_t> libraryNumber(const ShelfJson& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return 0;
    // Asked before is_number_integer, which is true for unsigned numbers too. Values above
    // INT64_MAX are held there instead of turning negative.
    if (it->is_number_unsigned())
        return std::int64_t(std::min<std::uint64_t>(it->get<std::uint64_t>(), std::uint64_t(INT64_MAX)));
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // Only NaN differs from itself.
        if (!(v == v))
            return 0;
        // The bounds lie just inside the range of int64, about 9.22e18, because casting a double
        // beyond it is undefined. 12.9 becomes 12 and -3.7 becomes -3.
        return std::int64_t(std::clamp(v, -9.2e18, 9.2e18));
    }
    return std::nullopt;
}

// Absent or null is false. Another type, such as 1 or "true", gives none, and bookFromJson then
// drops the entry.
std::optional<bool> libraryFlag(const ShelfJson& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return false;
    if (!it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// `required` decides only what absent or null means: none when set, an empty string otherwise. A
// string that is present but empty passes either way.
std::optional<QString> libraryText(const ShelfJson& entry, const char* key, bool required)
{
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return required ? std::nullopt : std::optional<QString>(QString());
    if (!it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// An unknown or absent format keeps the entry and marks it unsupported, unlike a bad id or number.
// Names are compared through formatName, the function bookToJson writes them with.
BookFormat libraryFormatNamed(const ShelfJson& entry)
{
    const auto it = entry.find("format");
    if (it == entry.end() || !it->is_string())
        return BookFormat::unsupported;
    const QString name = QString::fromStdString(it->get<std::string>());
    for (BookFormat f : {BookFormat::txt, BookFormat::fb2, BookFormat::epub, BookFormat::pdf, BookFormat::docx,
                         BookFormat::doc}) {
        if (formatName(f) == name)
            return f;
    }
    return BookFormat::unsupported;
}

// --- paths ---

QString librarySlashes(QString path) { return path.replace(QLatin1Char('\\'), QLatin1Char('/')); }

// The documents folder the app storage lays the reader's files in.
QCoro::Task<QString> libraryDocumentsDir()
{
    auto finding = libraryStorage().filesDir();
    const QString files = co_await finding;
    const QString tail = QStringLiteral("/apps/reader/files");
    // "/data/docs/apps/reader/files" gives "/data/docs". A files folder laid out differently is
    // returned whole.
    co_return files.endsWith(tail) ? files.chopped(tail.size()) : files;
}

QCoro::Task<void> libraryResolvePaths(std::vector<Book>& books)
{
    // With no path in the list there is nothing to resolve, and the folder is not looked up.
    if (std::none_of(books.begin(), books.end(), [](const Book& b) { return !b.path.isEmpty(); }))
        co_return;
    auto finding = libraryDocumentsDir();
    const QString documents = co_await finding;
    for (Book& book : books) {
        if (book.path.isEmpty())
            continue;
        // Splits on either kind of slash, so paths written with backslashes are recognised too.
        const QStringList parts = librarySlashes(book.path).split(QLatin1Char('/'));
        const QString& last = parts.last();
        // A last part that is empty or made of dots names a folder and not a file, so the path
        // stays as stored.
        if (last.isEmpty() || last == u"." || last == u"..")
            continue;
        // With documents at /data/docs, "books/x.epub" becomes
        // /data/docs/apps/reader/files/books/x.epub, and "/old/books/x.epub" becomes
        // /data/docs/books/x.epub. Other paths stay. This relies on storedPath having shortened
        // paths in the reader's own folder to the two-part form.
        if (parts.size() == 2 && parts[0] == u"books")
            book.path = documents + QStringLiteral("/apps/reader/files/books/") + last;
        else if (parts.size() >= 3 && parts[parts.size() - 2] == u"books")
            book.path = documents + QStringLiteral("/books/") + last;
    }
}

// The time that both the sort in libraryRead and the comparison in libraryMerge go by. Opening
// counts before adding.
QDateTime libraryTimeOfBook(const Book& book)
{
    if (book.openedAt)
        return *book.openedAt;
    if (book.addedAt)
        return *book.addedAt;
    return QDateTime(QDate(0, 1, 1), QTime(0, 0));
}

// --- the stored list ---

QCoro::Task<QString> libraryStoredText(std::uint64_t user)
{
    auto reading = libraryStorage().readString(libraryKey(user));
    const std::optional<QString> stored = co_await reading;
    // A stored text wins even when it is empty, so the old preference is looked at only while the
    // key does not exist.
    if (stored)
        co_return *stored;
    // The shelf was once a preference of its own.
    const QString legacyKey = QStringLiteral("kestu.reader.library.") + QString::number(user);
    const QString legacy = prefs().getString(legacyKey).value_or(QString());
    if (legacy.isEmpty())
        co_return QString();
    // The new copy is written before the old one is removed, so an exception from the write leaves
    // the preference in place for another try.
    auto writing = libraryStorage().writeString(libraryKey(user), legacy);
    co_await writing;
    prefs().remove(legacyKey);
    co_return legacy;
}

// Resolved and newest first.
QCoro::Task<std::vector<Book>> libraryRead(std::uint64_t user)
{
    auto reading = libraryStoredText(user);
    const QByteArray text = (co_await reading).toUtf8();
    std::vector<Book> books;
    // Blank text, text nested too deep and, below, anything but a list give an empty shelf and no
    // error.
    if (text.trimmed().isEmpty() || jsonNestingDepth(text, kShelfJsonDepth) > kShelfJsonDepth)
        co_return books;
    const ShelfJson list = parseOrderedJson(std::string_view(text.constData(), std::size_t(text.size())), nullptr, false);
    if (!list.is_array())
        co_return books;
    // An entry that bookFromJson refuses is left out alone; the others still load.
    for (const ShelfJson& entry : list) {
        if (auto book = bookFromJson(entry))
            books.push_back(std::move(*book));
    }
    auto resolving = libraryResolvePaths(books);
    co_await resolving;
    // Stable, so books with equal times keep their stored order.
    std::stable_sort(books.begin(), books.end(),
                     [](const Book& a, const Book& b) { return libraryTimeOfBook(a) > libraryTimeOfBook(b); });
    co_return books;
}

// Replaces the whole list, so the caller must hold one turn from its read to this write, or a
// change made in between would be lost. `books` is a reference and must outlive the task.
QCoro::Task<void> libraryWrite(std::uint64_t user, const std::vector<Book>& books)
{
    ShelfJson list = ShelfJson::array();
    for (const Book& book : books)
        list.push_back(bookToJson(book));
    auto writing = libraryStorage().writeString(libraryKey(user), QString::fromStdString(dumpJson(list)));
    co_await writing;
}

// A folder or an empty path does not count as a file.
bool libraryFileExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// Only files in the shelf's own folders are the shelf's to delete.
QCoro::Task<bool> libraryOwnsFile(QString path)
{
    auto finding = libraryDocumentsDir();
    const QString documents = co_await finding;
    // The canonical form resolves links and "..", so the comparison is between real places. It is
    // empty for a file that does not exist.
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty())
        co_return false;
    for (const QString& folder :
         {documents + QStringLiteral("/apps/reader/files/books"), documents + QStringLiteral("/books")}) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        // The added slash keeps a neighbour such as "/data/docs/books2/x.epub" from passing as a
        // file in "/data/docs/books".
        if (!canonical.isEmpty() && file.startsWith(canonical + QLatin1Char('/')))
            co_return true;
    }
    co_return false;
}

// The given book and every entry with its id take the fetched path.
QCoro::Task<void> librarySaveRecoveredPath(std::uint64_t user, QString id, QString path)
{
    auto turning = libraryTurn();
    const auto turn = co_await turning;
    // `user` is who was signed in when the fetch began. After a change or a sign-out the path is
    // not recorded.
    if (libraryUser() != user)
        co_return;
    // The list is read anew, as other operations may have changed it during the download.
    auto loading = libraryRead(user);
    std::vector<Book> books = co_await loading;
    for (Book& book : books) {
        if (book.id == id)
            book.path = path;
    }
    auto saving = libraryWrite(user, books);
    co_await saving;
}

// 64 lower-case hex digits, the written length of a SHA-256. Asked before the value becomes a file
// name or is handed on as the expected hash.
bool librarySha256Names(const QString& sha256)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(sha256).hasMatch();
}

// The new entry has no path, so ensureDownloaded will fetch the file by docId.
Book libraryBookOf(const Document& document)
{
    Book book;
    book.id = QString::fromStdString(shelfKeyOf(document));
    book.title = QString::fromStdString(document.title());
    if (book.title.isEmpty())
        book.title = QString::fromStdString(document.filename());
    book.format = documentFormatOf(document);
    book.charOffset = std::max<std::int64_t>(0, std::int64_t(document.char_offset()));
    book.totalChars = std::max<std::int64_t>(0, std::int64_t(document.total_chars()));
    book.addedAt = QDateTime::fromSecsSinceEpoch(std::int64_t(document.added_at()));
    // A document never opened reports 0. Leaving openedAt empty lets the sort go by addedAt
    // instead of 1970.
    if (document.opened_at() != 0)
        book.openedAt = QDateTime::fromSecsSinceEpoch(std::int64_t(document.opened_at()));
    book.docId = document.id();
    book.sha256 = QString::fromStdString(document.sha256());
    book.restricted = document.restricted();
    return book;
}

void libraryMerge(std::vector<Book>& books, const std::vector<Document>& documents)
{
    for (const Document& document : documents) {
        const QString sha = QString::fromStdString(document.sha256());
        // The hash also links a local book that has no docId yet to the same file in the store,
        // instead of listing it twice.
        const auto found = std::find_if(books.begin(), books.end(), [&](const Book& b) {
            return b.docId == document.id() || (!sha.isEmpty() && b.sha256 == sha);
        });
        if (found == books.end()) {
            books.insert(books.begin(), libraryBookOf(document));
            continue;
        }
        found->docId = document.id();
        // Taken over whatever the times say, unlike the position below.
        found->restricted = document.restricted();
        if (found->sha256.isEmpty())
            found->sha256 = sha;
        // Whole seconds on both sides: an equal time keeps the local position.
        const std::int64_t local = libraryTimeOfBook(*found).toSecsSinceEpoch();
        // The later opening decides the position: local 1000 against a document's 1200 takes the
        // document's offset, while 1200 against 1200 keeps the local one. A total of 0 counts as
        // unknown and leaves the local total alone.
        if (local < std::int64_t(document.opened_at())) {
            found->charOffset = std::max<std::int64_t>(0, std::int64_t(document.char_offset()));
            if (document.total_chars() > 0)
                found->totalChars = std::int64_t(document.total_chars());
            found->openedAt = QDateTime::fromSecsSinceEpoch(std::int64_t(document.opened_at()));
        }
    }
}

}  // namespace

ShelfJson bookToJson(const Book& book)
{
    ShelfJson entry;
    entry["id"] = book.id.toStdString();
    entry["title"] = book.title.toStdString();
    // Shortened here, so each write of the list stores the form that libraryResolvePaths expects.
    entry["path"] = Library::storedPath(book.path).toStdString();
    entry["format"] = formatName(book.format).toStdString();
    entry["charOffset"] = book.charOffset;
    entry["totalChars"] = book.totalChars;
    // A book without an added time is given the time of this write.
    entry["addedAt"] = libraryTimeText(book.addedAt.value_or(QDateTime::currentDateTime())).toStdString();
    // libraryTimeOf answers none for the null, so a book never opened reads back as such.
    entry["openedAt"] = book.openedAt ? ShelfJson(libraryTimeText(*book.openedAt).toStdString()) : ShelfJson(nullptr);
    entry["docId"] = book.docId;
    entry["sha256"] = book.sha256.toStdString();
    entry["localOnly"] = book.localOnly;
    entry["restricted"] = book.restricted;
    return entry;
}

// Reads what bookToJson writes. An id, title or path that is missing, or a checked field of the
// wrong type, drops the entry; a bad format or date costs only that field. Negative numbers become
// 0, which for docId means no stored document.
std::optional<Book> bookFromJson(const ShelfJson& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    const auto id = libraryText(entry, "id", true);
    const auto title = libraryText(entry, "title", true);
    const auto path = libraryText(entry, "path", true);
    const auto charOffset = libraryNumber(entry, "charOffset");
    const auto totalChars = libraryNumber(entry, "totalChars");
    const auto docId = libraryNumber(entry, "docId");
    const auto sha256 = libraryText(entry, "sha256", false);
    const auto localOnly = libraryFlag(entry, "localOnly");
    const auto restricted = libraryFlag(entry, "restricted");
    if (!id || !title || !path || !charOffset || !totalChars || !docId || !sha256 || !localOnly || !restricted)
        return std::nullopt;
    Book book;
    book.id = *id;
    book.title = *title;
    book.path = *path;
    book.format = libraryFormatNamed(entry);
    book.charOffset = std::max<std::int64_t>(0, *charOffset);
    book.totalChars = std::max<std::int64_t>(0, *totalChars);
    if (const auto it = entry.find("addedAt"); it != entry.end())
        book.addedAt = libraryTimeOf(*it);
    if (const auto it = entry.find("openedAt"); it != entry.end())
        book.openedAt = libraryTimeOf(*it);
    book.docId = std::uint64_t(std::max<std::int64_t>(0, *docId));
    book.sha256 = *sha256;
    book.localOnly = *localOnly;
    book.restricted = *restricted;
    return book;
}

// The reverse of libraryResolvePaths for the reader's own folder:
// "/data/docs/apps/reader/files/books/x.epub" becomes "books/x.epub" and stays good when the
// documents folder is elsewhere next time. Slashes are evened out only for the tests; other paths
// come back as given.
QString Library::storedPath(const QString& path)
{
    const QString slashed = librarySlashes(path);
    if (slashed.startsWith(QStringLiteral("books/")))
        return path;
    if (slashed.contains(QStringLiteral("/apps/reader/files/books/")))
        return QStringLiteral("books/") + slashed.section(QLatin1Char('/'), -1);
    return path;
}

// Named by hash when there is a proper one, so equal content shares one file, and by document
// otherwise, as in "doc17.epub".
QString Library::fetchedName(const Book& book)
{
    const QString stem = librarySha256Names(book.sha256) ? book.sha256 : QStringLiteral("doc") + QString::number(book.docId);
    return stem + QLatin1Char('.') + formatName(book.format);
}

QCoro::Task<QString> Library::booksDir()
{
    auto finding = libraryStorage().filesDir();
    const QString dir = (co_await finding) + QStringLiteral("/books");
    // Creates the missing folders on the way; an existing folder is no error.
    QDir().mkpath(dir);
    co_return dir;
}

QCoro::Task<std::vector<Book>> Library::load()
{
    const auto user = libraryUser();
    if (!user)
        co_return std::vector<Book>{};
    // A turn is taken even to read, because libraryStoredText may move the old preference into the
    // storage.
    auto turning = libraryTurn();
    const auto turn = co_await turning;
    if (libraryUser() != user)
        co_return std::vector<Book>{};
    auto loading = libraryRead(*user);
    co_return co_await loading;
}

// Returns the entry as the shelf has it, so for an id already there the caller gets the saved
// position back and not its own copy. With nobody signed in, or another user by now, the book
// comes back without being stored.
QCoro::Task<Book> Library::add(Book book)
{
    const auto user = libraryUser();
    if (!user)
        co_return book;
    auto turning = libraryTurn();
    const auto turn = co_await turning;
    if (libraryUser() != user)
        co_return book;
    auto loading = libraryRead(*user);
    std::vector<Book> books = co_await loading;
    const auto found = std::find_if(books.begin(), books.end(), [&](const Book& b) { return b.id == book.id; });
    if (found == books.end()) {
        books.insert(books.begin(), book);
        auto saving = libraryWrite(*user, books);
        co_await saving;
        co_return book;
    }
    // The known entry keeps everything but its path, and gives that up only when its own file is
    // gone and the caller brings one.
    if (!book.path.isEmpty() && !libraryFileExists(found->path)) {
        found->path = book.path;
        const Book moved = *found;
        auto saving = libraryWrite(*user, books);
        co_await saving;
        co_return moved;
    }
    co_return *found;
}

QCoro::Task<void> Library::remove(QString id)
{
    const auto user = libraryUser();
    if (!user)
        co_return;
    auto turning = libraryTurn();
    const auto turn = co_await turning;
    if (libraryUser() != user)
        co_return;
    auto loading = libraryRead(*user);
    std::vector<Book> books = co_await loading;
    for (const Book& book : books) {
        if (book.id != id)
            continue;
        if (libraryFileExists(book.path)) {
            // A file opened from elsewhere stays on the disk; only the entry goes.
            auto judging = libraryOwnsFile(book.path);
            if (co_await judging)
                QFile::remove(book.path);
        }
        // The stored document goes as well, since libraryMerge would put the book back on the
        // shelf if the next sync still reported it. docId 0 means it was never stored.
        if (book.docId != 0)
            runLogged(Documents::remove(book.docId), QStringLiteral("reader: removing a document"));
    }
    std::erase_if(books, [&](const Book& b) { return b.id == id; });
    auto saving = libraryWrite(*user, books);
    co_await saving;
}

// Takes a turn of its own, so it must not be awaited by code that holds one. An id removed in the
// meantime matches nothing.
QCoro::Task<void> Library::attachDocument(QString id, std::uint64_t docId, QString sha256)
{
    const auto user = libraryUser();
    if (!user)
        co_return;
    auto turning = libraryTurn();
    const auto turn = co_await turning;
    if (libraryUser() != user)
        co_return;
    auto loading = libraryRead(*user);
    std::vector<Book> books = co_await loading;
    for (Book& book : books) {
        if (book.id == id) {
            book.docId = docId;
            book.sha256 = sha256;
        }
    }
    auto saving = libraryWrite(*user, books);
    co_await saving;
}

// Gives names such as "attachment-17.pdf". The shelf is not touched, and an exception from the
// download passes to the caller.
QCoro::Task<QString> Library::downloadAttachment(std::int64_t attachmentId, BookFormat format)
{
    auto finding = booksDir();
    const QString path = (co_await finding) + QStringLiteral("/attachment-") + QString::number(attachmentId) +
                         QLatin1Char('.') + formatName(format);
    auto fetching = Documents::downloadAttachment(attachmentId, path);
    co_await fetching;
    co_return path;
}

QCoro::Task<std::optional<QString>> Library::ensureDownloaded(Book book)
{
    // Comes before the restricted test, so a restricted book whose file is already here still
    // opens.
    if (libraryFileExists(book.path))
        co_return book.path;
    if (book.restricted)
        co_return std::nullopt;
    // Noted before the first wait, so the path is recorded for the user who asked.
    const auto user = libraryUser();
    if (book.docId != 0) {
        try {
            auto finding = booksDir();
            const QString path = (co_await finding) + QLatin1Char('/') + fetchedName(book);
            // Without a well-formed hash an empty one is passed on.
            const QString known = librarySha256Names(book.sha256) ? book.sha256 : QString();
            auto fetching = Documents::download(book.docId, path, known);
            co_await fetching;
            if (user) {
                auto recording = librarySaveRecoveredPath(*user, book.id, path);
                co_await recording;
            }
            co_return path;
        } catch (...) {
        }
    }
    // Reached when there is no stored document or fetching it threw. An id such as "att:17" still
    // names the attachment the book came from.
    static const QRegularExpression attachment(QStringLiteral("^att:([0-9]+)$"));
    const QRegularExpressionMatch match = attachment.match(book.id);
    if (!match.hasMatch())
        co_return std::nullopt;
    bool ok = false;
    const std::int64_t attachmentId = match.captured(1).toLongLong(&ok);
    // The pattern admits digits without limit, so a number beyond 64 bits ends here.
    if (!ok)
        co_return std::nullopt;
    try {
        auto fetching = downloadAttachment(attachmentId, book.format);
        const QString path = co_await fetching;
        if (user) {
            auto recording = librarySaveRecoveredPath(*user, book.id, path);
            co_await recording;
        }
        co_return path;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> Library::saveProgress(QString id, std::int64_t offset, std::int64_t total)
{
    const auto user = libraryUser();
    if (!user)
        co_return;
    // Stays 0 when the id is not on the shelf or the book has no stored document, and then nothing
    // is reported.
    std::uint64_t docId = 0;
    {
        // The block ends the turn once the list is saved, before the position is reported.
        auto turning = libraryTurn();
        const auto turn = co_await turning;
        if (libraryUser() != user)
            co_return;
        auto loading = libraryRead(*user);
        std::vector<Book> books = co_await loading;
        const QDateTime now = QDateTime::currentDateTime();
        for (Book& book : books) {
            if (book.id != id)
                continue;
            book.charOffset = std::max<std::int64_t>(0, offset);
            // A total of 0 or less is taken as unknown and keeps the earlier one.
            if (total > 0)
                book.totalChars = total;
            // Makes this position win in libraryMerge until the document is opened later
            // elsewhere.
            book.openedAt = now;
            docId = book.docId;
        }
        auto saving = libraryWrite(*user, books);
        co_await saving;
    }
    if (docId != 0)
        runLogged(Documents::saveProgress(docId, offset, total), QStringLiteral("reader: reporting a position"));
}

// Works in three steps: ask for the stored documents, merge them into the list under one turn,
// then upload the books that have no document yet. If the first step throws, the shelf is left
// unchanged.
QCoro::Task<void> Library::sync()
{
    const auto user = libraryUser();
    if (!user)
        co_return;
    // The store is asked outside the turn: saves meanwhile are merged into.
    auto asking = Documents::shelf();
    const std::vector<Document> documents = co_await asking;
    std::vector<Book> pending;
    {
        auto turning = libraryTurn();
        const auto turn = co_await turning;
        if (libraryUser() != user)
            co_return;
        auto loading = libraryRead(*user);
        std::vector<Book> books = co_await loading;
        libraryMerge(books, documents);
        auto saving = libraryWrite(*user, books);
        co_await saving;
        // Collected after the merge, so books just linked by hash are not uploaded again. Entries
        // marked localOnly never are.
        for (const Book& book : books) {
            if (book.docId == 0 && !book.path.isEmpty() && !book.localOnly)
                pending.push_back(book);
        }
    }
    for (const Book& book : pending) {
        // Asked again before each book, as an upload may take long and the rest must not go to
        // another account.
        if (libraryUser() != user)
            co_return;
        if (!libraryFileExists(book.path))
            continue;
        try {
            const QString name = book.path.section(QLatin1Char('/'), -1);
            auto storing = Documents::add(book.path, name, formatName(book.format), book.title);
            const Document document = co_await storing;
            // Possible only because the turn above has ended: inside that block this call would
            // wait for a turn that could not end before it.
            auto attaching = attachDocument(book.id, document.id(), QString::fromStdString(document.sha256()));
            co_await attaching;
        } catch (...) {
            // Tried again at the next sync.
        }
    }
}

}  // namespace kestu
