/*
 * Keeps page lists as small JSON files, one per key, holding the text's length under "len" and the
 * [start, end] pairs under "p". load gives a list back only if pageCacheRead finds that it covers
 * a text of the given length exactly; a missing or unfit file simply yields none. save writes the
 * file atomically and then lets pageCachePrune drop the oldest ones.
 */
#include "app/apps/reader/page_cache.h"

#include <cmath>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <nlohmann/json.hpp>

#include "app/storage/app_storage.h"
#include "app/core/atomic_file.h"
#include "app/core/json_depth.h"
#include "app/protocol/json_text.h"

namespace kestu {
namespace {

using PageCacheJson = nlohmann::ordered_json;

// Halves away from zero, as std::llround does.
QString pageCacheNumber(double value) { return QString::number(std::llround(value)); }

QCoro::Task<QString> pageCacheDir()
{
    auto finding = AppStorage(QStringLiteral("reader")).cacheDir();
    co_return (co_await finding) + QStringLiteral("/pages");
}

std::optional<PageList> pageCacheRead(const QByteArray& bytes, std::int64_t length)
{
    // The format is three levels deep: the object, its list and a pair. Deeper input is turned
    // away before it reaches the parser.
    if (jsonNestingDepth(bytes, 4) > 3)
        return std::nullopt;
    const PageCacheJson root = parseOrderedJson(std::string_view(bytes.constData(), std::size_t(bytes.size())), nullptr, false);
    if (!root.is_object())
        return std::nullopt;
    const auto len = root.find("len");
    if (len == root.end() || !len->is_number() || std::int64_t(len->get<double>()) != length)
        return std::nullopt;
    const auto list = root.find("p");
    if (list == root.end() || !list->is_array() || list->empty())
        return std::nullopt;
    PageList pages;
    pages.reserve(list->size());
    // Where the next page must start. For a length of 10, [0,4],[4,10] passes; [0,4],[5,10] fails
    // at the gap, and [0,4] alone fails after the loop because 4 is not 10.
    std::int64_t expected = 0;
    for (const PageCacheJson& pair : *list) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number())
            return std::nullopt;
        const BookPage page{std::int64_t(pair[0].get<double>()), std::int64_t(pair[1].get<double>())};
        // Pages from another layout or a damaged file would show text twice
        // or not at all.
        if (page.start != expected || page.end <= page.start || page.end > length)
            return std::nullopt;
        pages.push_back(page);
        expected = page.end;
    }
    if (expected != length)
        return std::nullopt;
    return pages;
}

// Keeps the newest files of the folder.
void pageCachePrune(const QString& dir)
{
    const QFileInfoList files =
        QDir(dir).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Time);  // newest first
    // With 258 files, indexes 256 and 257 are removed, the two oldest.
    for (qsizetype i = PageCache::kKeptFiles; i < files.size(); ++i)
        QFile::remove(files[i].absoluteFilePath());
}

}  // namespace

QString PageCache::keyOf(const QString& bookId, double fontSize, double textScale, QSizeF size)
{
    QString id = bookId;
    for (QChar& c : id) {
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            c = u'_';
    }
    // The id "war-1" at size 18, scale 1.25 and 400.5 by 700 gives "war_1_18_s125_401x700".
    return id + u'_' + pageCacheNumber(fontSize) + QStringLiteral("_s") + pageCacheNumber(textScale * 100) + u'_' +
           pageCacheNumber(size.width()) + u'x' + pageCacheNumber(size.height());
}

QCoro::Task<std::optional<PageList>> PageCache::load(QString key, std::int64_t length)
{
    auto finding = pageCacheDir();
    const QString dir = co_await finding;
    QFile file(dir + u'/' + key + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    co_return pageCacheRead(file.readAll(), length);
}

QCoro::Task<void> PageCache::save(QString key, std::int64_t length, PageList pages)
{
    // An empty list would be refused by pageCacheRead, so it is not written.
    if (pages.empty())
        co_return;
    auto finding = pageCacheDir();
    const QString dir = co_await finding;
    if (!QDir().mkpath(dir))
        co_return;
    PageCacheJson list = PageCacheJson::array();
    for (const BookPage& page : pages)
        list.push_back(PageCacheJson::array({page.start, page.end}));
    PageCacheJson root;
    root["len"] = length;
    root["p"] = std::move(list);
    // Pruning waits for a successful write, so a failed one costs no older file.
    if (writeFileAtomically(dir + u'/' + key + QStringLiteral(".json"), QByteArray::fromStdString(dumpJson(root))))
        pageCachePrune(dir);
}

}  // namespace kestu
