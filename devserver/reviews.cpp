// Reviews of works: a user's reviews, saving (new or own), likes, deleting
// an own review, and the reviews of the same work by the people one follows.
// The catalogue of works answers over HTTP from a small built-in list: title
// searches per kind, the directors of a film, and drawn posters.
#include <algorithm>

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtSql/QSqlQuery>

#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/transport.h"

namespace kestu::devserver {

namespace {

constexpr int reviewsMaxTitle = 300;
constexpr int reviewsMaxBody = 20'000;
constexpr int reviewsMaxText = 4'000;
constexpr int reviewsMaxPhotos = 8;
constexpr int reviewsMaxList = 500;

const QString& reviewsColumns()
{
    static const QString columns = QStringLiteral(
        "id, author_id, kind, title, year, rating, rating_half, loved, body, poster_id, source_key, synopsis, "
        "created_at");
    return columns;
}

std::vector<WorkReview> readReviews(Store& store, const QString& tail, std::initializer_list<QVariant> values,
                                    std::uint64_t viewer)
{
    std::vector<WorkReview> out;
    std::vector<std::uint64_t> posters;
    QSqlQuery& rows =
        store.run(QStringLiteral("SELECT ") + reviewsColumns() + QStringLiteral(" FROM work_reviews ") + tail, values);
    while (rows.next()) {
        WorkReview review;
        review.set_id(rows.value(0).toULongLong());
        review.mutable_author()->set_id(rows.value(1).toULongLong());
        review.set_kind(rows.value(2).toString().toStdString());
        review.set_title(rows.value(3).toString().toStdString());
        review.set_year(rows.value(4).toInt());
        review.set_rating(rows.value(5).toInt());
        review.set_rating_half(rows.value(6).toBool());
        review.set_loved(rows.value(7).toBool());
        review.set_body(rows.value(8).toString().toStdString());
        posters.push_back(rows.value(9).toULongLong());
        review.set_source_key(rows.value(10).toString().toStdString());
        review.set_synopsis(rows.value(11).toString().toStdString());
        review.set_created_at(rows.value(12).toLongLong());
        out.push_back(std::move(review));
    }
    rows.finish();
    for (std::size_t i = 0; i < out.size(); ++i) {
        WorkReview& review = out[i];
        if (auto author = userById(store, review.author().id()))
            *review.mutable_author() = *author;
        if (posters[i] != 0)
            if (auto poster = attachmentById(store, posters[i]))
                *review.mutable_poster() = *poster;
        std::vector<std::uint64_t> photos;
        QSqlQuery& photoRows = store.run(
            QStringLiteral("SELECT media_id FROM work_review_photos WHERE review_id = ? ORDER BY position"),
            {qint64(review.id())});
        while (photoRows.next())
            photos.push_back(photoRows.value(0).toULongLong());
        photoRows.finish();
        for (const auto id : photos)
            if (auto photo = attachmentById(store, id))
                *review.add_photos() = *photo;
        review.set_likes_count(
            store.value(QStringLiteral("SELECT COUNT(*) FROM work_review_likes WHERE review_id = ?"), {qint64(review.id())})
                .toUInt());
        review.set_liked_by_me(store.value(QStringLiteral("SELECT 1 FROM work_review_likes WHERE review_id = ? AND "
                                                          "user_id = ?"),
                                           {qint64(review.id()), qint64(viewer)})
                                   .isValid());
    }
    return out;
}

std::optional<WorkReview> reviewById(Store& store, std::uint64_t id, std::uint64_t viewer)
{
    auto found = readReviews(store, QStringLiteral("WHERE id = ?"), {qint64(id)}, viewer);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

void reviewsReplyList(Request& request, std::uint64_t userId, const std::vector<WorkReview>& reviews)
{
    Envelope answer;
    auto* list = answer.mutable_work_reviews_response();
    list->set_user_id(userId);
    for (const WorkReview& review : reviews)
        *list->add_reviews() = review;
    request.reply(std::move(answer));
}

void reviewsReplyOne(Request& request, const WorkReview& review)
{
    Envelope answer;
    *answer.mutable_work_review_response()->mutable_review() = review;
    request.reply(std::move(answer));
}

void reviewsServeList(Request& request)
{
    const WorkReviewsRequest& asked = request.envelope.work_reviews_request();
    Store& store = request.store();
    if (asked.review_id() != 0) {
        auto review = reviewById(store, asked.review_id(), request.me());
        reviewsReplyList(request, review ? review->author().id() : 0,
                         review ? std::vector<WorkReview>{*review} : std::vector<WorkReview>{});
        return;
    }
    const int limit = asked.limit() == 0 ? reviewsMaxList : int(std::min<std::uint32_t>(asked.limit(), reviewsMaxList));
    reviewsReplyList(request, asked.user_id(),
                     readReviews(store, QStringLiteral("WHERE author_id = ? ORDER BY created_at DESC, id DESC LIMIT ?"),
                                 {qint64(asked.user_id()), limit}, request.me()));
}

void reviewsServeSave(Request& request)
{
    const SaveWorkReviewRequest& asked = request.envelope.save_work_review_request();
    Store& store = request.store();
    const QString kind = QString::fromStdString(asked.kind()).trimmed();
    const QString title = QString::fromStdString(asked.title()).trimmed();
    const QString body = QString::fromStdString(asked.body());
    const QString synopsis = QString::fromStdString(asked.synopsis());
    const QString sourceKey = QString::fromStdString(asked.source_key());
    if (kind.isEmpty() || kind.size() > 32)
        return request.refuse(QStringLiteral("bad kind"));
    if (title.isEmpty() || title.size() > reviewsMaxTitle)
        return request.refuse(QStringLiteral("bad title"));
    if (body.size() > reviewsMaxBody || synopsis.size() > reviewsMaxText || sourceKey.size() > 200)
        return request.refuse(QStringLiteral("too long"));
    if (asked.photo_ids_size() > reviewsMaxPhotos)
        return request.refuse(QStringLiteral("too many photos"));
    if (asked.poster_id() != 0 && !mayReadMedium(store, asked.poster_id(), request.me()))
        return request.refuse(QStringLiteral("bad poster"));
    for (const auto id : asked.photo_ids())
        if (!mayReadMedium(store, id, request.me()))
            return request.refuse(QStringLiteral("bad photo"));
    const int rating = std::clamp(asked.rating(), 0, 10);
    const bool half = asked.rating_half() && rating > 0;
    const int year = asked.year() >= 1000 && asked.year() <= 2100 ? asked.year() : 0;

    std::uint64_t id = asked.id();
    store.begin();
    if (id != 0) {
        const auto author = store.value(QStringLiteral("SELECT author_id FROM work_reviews WHERE id = ?"), {qint64(id)});
        if (!author.isValid() || author.toULongLong() != request.me()) {
            store.rollback();
            return request.refuse(author.isValid() ? QStringLiteral("not your review") : QStringLiteral("not found"));
        }
        store.run(QStringLiteral("UPDATE work_reviews SET kind = ?, title = ?, year = ?, rating = ?, rating_half = ?, "
                                 "loved = ?, body = ?, poster_id = ?, source_key = ?, synopsis = ? WHERE id = ?"),
                  {kind, title, year, rating, half, asked.loved(), body, qint64(asked.poster_id()), sourceKey, synopsis,
                   qint64(id)});
    } else {
        id = std::uint64_t(store.insert(
            QStringLiteral("INSERT INTO work_reviews (author_id, kind, title, year, rating, rating_half, loved, body, "
                           "poster_id, source_key, synopsis, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {qint64(request.me()), kind, title, year, rating, half, asked.loved(), body, qint64(asked.poster_id()),
             sourceKey, synopsis, qint64(nowSeconds())}));
    }
    if (id != 0 && (asked.replace_photos() || asked.id() == 0)) {
        store.run(QStringLiteral("DELETE FROM work_review_photos WHERE review_id = ?"), {qint64(id)});
        int position = 0;
        for (const auto photo : asked.photo_ids())
            store.run(QStringLiteral("INSERT INTO work_review_photos (review_id, position, media_id) VALUES (?, ?, ?)"),
                      {qint64(id), position++, qint64(photo)});
    }
    store.commit();
    const auto saved = id != 0 ? reviewById(store, id, request.me()) : std::nullopt;
    if (!saved)
        return request.refuse(QStringLiteral("not stored"));
    reviewsReplyOne(request, *saved);
}

void reviewsServeLike(Request& request)
{
    const LikeWorkReviewRequest& asked = request.envelope.like_work_review_request();
    Store& store = request.store();
    if (!reviewById(store, asked.id(), request.me()))
        return request.refuse(QStringLiteral("not found"));
    if (asked.like())
        store.run(QStringLiteral("INSERT OR IGNORE INTO work_review_likes (review_id, user_id) VALUES (?, ?)"),
                  {qint64(asked.id()), qint64(request.me())});
    else
        store.run(QStringLiteral("DELETE FROM work_review_likes WHERE review_id = ? AND user_id = ?"),
                  {qint64(asked.id()), qint64(request.me())});
    reviewsReplyOne(request, *reviewById(store, asked.id(), request.me()));
}

void reviewsServeDelete(Request& request)
{
    const std::uint64_t id = request.envelope.delete_work_review_request().id();
    Store& store = request.store();
    const auto author = store.value(QStringLiteral("SELECT author_id FROM work_reviews WHERE id = ?"), {qint64(id)});
    if (!author.isValid())
        return request.refuse(QStringLiteral("not found"));
    if (author.toULongLong() != request.me())
        return request.refuse(QStringLiteral("not your review"));
    store.begin();
    store.run(QStringLiteral("DELETE FROM work_review_photos WHERE review_id = ?"), {qint64(id)});
    store.run(QStringLiteral("DELETE FROM work_review_likes WHERE review_id = ?"), {qint64(id)});
    store.run(QStringLiteral("DELETE FROM work_reviews WHERE id = ?"), {qint64(id)});
    store.commit();
    reviewsReplyList(request, request.me(),
                     readReviews(store, QStringLiteral("WHERE author_id = ? ORDER BY created_at DESC, id DESC LIMIT ?"),
                                 {qint64(request.me()), reviewsMaxList}, request.me()));
}

void reviewsServeRatings(Request& request)
{
    const std::uint64_t id = request.envelope.work_review_ratings_request().review_id();
    Store& store = request.store();
    const auto review = reviewById(store, id, request.me());
    if (!review || review->source_key().empty())
        return reviewsReplyList(request, 0, {});
    reviewsReplyList(
        request, 0,
        readReviews(store,
                    QStringLiteral("WHERE source_key = ? AND kind = ? AND (author_id = ? OR author_id IN "
                                   "(SELECT followee_id FROM follows WHERE user_id = ?)) "
                                   "ORDER BY created_at DESC, id DESC LIMIT 100"),
                    {QString::fromStdString(review->source_key()), QString::fromStdString(review->kind()),
                     qint64(request.me()), qint64(request.me())},
                    request.me()));
}

// --- the demo catalogue ---

struct CatalogueEntry {
    const char* kind;
    const char* key;
    const char* title;
    const char* originalTitle;
    int year;
    const char* synopsis;
    const char* written;
    const char* directors;  // joined by "|"
};

constexpr CatalogueEntry kCatalogue[] = {
    {"film", "tmdb:603", "The Matrix", "The Matrix", 1999, "A hacker learns that the world he knows is a simulation.",
     "", "Lana Wachowski|Lilly Wachowski"},
    {"film", "tmdb:129", "Spirited Away", "千と千尋の神隠し", 2001,
     "A girl wanders into a world of spirits and must free her parents.", "", "Hayao Miyazaki"},
    {"film", "kp:258687", "Interstellar", "Interstellar", 2014, "Explorers cross a wormhole to find a new home.", "",
     "Christopher Nolan"},
    {"film", "wiki-en:1034", "Stalker", "Сталкер", 1979, "A guide leads two men into the Zone.", "",
     "Andrei Tarkovsky"},
    {"series", "tvmaze:82", "Game of Thrones", "Game of Thrones", 2011, "Noble families fight for the Iron Throne.",
     "", ""},
    {"series", "tmdb:1396", "Breaking Bad", "Breaking Bad", 2008, "A chemistry teacher turns to crime.", "", ""},
    {"book", "ol:OL893415W", "Dune", "Dune", 1965, "A desert planet, a noble house and the spice.", "Frank Herbert",
     ""},
    {"book", "gb:kotPYEqx7kMC", "The Master and Margarita", "Мастер и Маргарита", 1967,
     "The devil visits Soviet Moscow.", "Mikhail Bulgakov", ""},
    {"book", "ol:OL45883W", "The Left Hand of Darkness", "The Left Hand of Darkness", 1969,
     "An envoy on a world of ice.", "Ursula K. Le Guin", ""},
    {"anime", "kitsu:1", "Cowboy Bebop", "カウボーイビバップ", 1998, "Bounty hunters drift through the solar system.",
     "", ""},
    {"anime", "shiki:5114", "Fullmetal Alchemist: Brotherhood", "鋼の錬金術師", 2009,
     "Two brothers pay the price of alchemy.", "", ""},
    {"manga", "kitsu:14", "Berserk", "ベルセルク", 1989, "A mercenary's long revenge.", "", ""},
    {"manga", "shiki:2", "Yotsuba&!", "よつばと！", 2003, "A curious girl meets the everyday.", "", ""},
    {"music", "itunes:1440857781", "OK Computer", "OK Computer", 1997, "Radiohead", "", ""},
    {"music", "itunes-track:1440858026", "Paranoid Android", "Paranoid Android", 1997, "Radiohead · OK Computer", "",
     ""},
    {"music", "mb:f5093c06", "Kind of Blue", "Kind of Blue", 1959, "Miles Davis", "", ""},
    {"game", "steam:620", "Portal 2", "Portal 2", 2011, "Puzzles with portals and a sarcastic AI.", "", ""},
    {"game", "igdb:the-witcher-3", "The Witcher 3: Wild Hunt", "The Witcher 3: Wild Hunt", 2015,
     "A monster hunter searches for his adopted daughter.", "", ""},
};

const CatalogueEntry* catalogueEntry(const QString& key)
{
    for (const CatalogueEntry& entry : kCatalogue)
        if (key == QLatin1String(entry.key))
            return &entry;
    return nullptr;
}

QString cataloguePosterPath(const CatalogueEntry& entry)
{
    return QStringLiteral("/catalogue/poster?key=") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(entry.key)));
}

// A poster drawn from the work's title: a gradient, its initials and title.
QByteArray cataloguePosterImage(const CatalogueEntry& entry)
{
    const QString title = QString::fromUtf8(entry.title);
    const QByteArray hash = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1);
    const QColor top = QColor::fromHsv(int(quint8(hash[0])) * 360 / 256, 150, 190);
    const QColor bottom = QColor::fromHsv((int(quint8(hash[1])) * 360 / 256 + 60) % 360, 200, 70);
    QImage image(300, 450, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 300, 450);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QColor(255, 255, 255, 70));
    for (int i = 0; i < 6; ++i)
        painter.drawEllipse(QPointF(60 + i * 40, 120 + (i % 2) * 50), 30 + i * 6, 30 + i * 6);
    QFont font = painter.font();
    font.setPixelSize(30);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(20, 260, 260, 170), Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, title);
    font.setPixelSize(18);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(QRect(20, 20, 260, 30), Qt::AlignLeft, QString::number(entry.year));
    painter.end();
    return demoEncoded(image, "JPG", 85);
}

QJsonObject catalogueHit(const CatalogueEntry& entry)
{
    QJsonObject hit;
    hit[QStringLiteral("key")] = QString::fromUtf8(entry.key);
    hit[QStringLiteral("title")] = QString::fromUtf8(entry.title);
    hit[QStringLiteral("original_title")] = QString::fromUtf8(entry.originalTitle);
    hit[QStringLiteral("year")] = entry.year;
    hit[QStringLiteral("synopsis")] = QString::fromUtf8(entry.synopsis);
    if (*entry.written)
        hit[QStringLiteral("written")] = QString::fromUtf8(entry.written);
    hit[QStringLiteral("poster")] = cataloguePosterPath(entry);
    return hit;
}

void catalogueJson(QTcpSocket* socket, const QJsonArray& value)
{
    transport::writeReply(socket, 200, {{"Content-Type", "application/json; charset=utf-8"}},
                          QJsonDocument(value).toJson(QJsonDocument::Compact));
}

}  // namespace

QByteArray demoCataloguePoster(const QString& key)
{
    const CatalogueEntry* entry = catalogueEntry(key);
    return entry ? cataloguePosterImage(*entry) : QByteArray();
}

QString demoCatalogueSynopsis(const QString& key)
{
    const CatalogueEntry* entry = catalogueEntry(key);
    return entry ? QString::fromUtf8(entry->synopsis) : QString();
}

bool serveCatalogue(HttpContext& context)
{
    const QByteArray path = context.request.pathOnly();
    if (context.request.method != "GET" || !path.startsWith("/catalogue/"))
        return false;
    if (context.userId == 0) {
        transport::writeReply(context.socket, 401, {}, "sign in first");
        return true;
    }
    const QByteArray rawQuery = context.request.path.mid(context.request.path.indexOf('?') + 1);
    const QUrlQuery query(context.request.path.contains('?') ? QString::fromUtf8(rawQuery) : QString());
    auto item = [&query](const char* name) { return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded); };
    if (path.startsWith("/catalogue/search/")) {
        const QString kind = QString::fromUtf8(path.mid(int(qstrlen("/catalogue/search/"))));
        const QString q = item("q").trimmed();
        QJsonArray hits;
        if (!q.isEmpty())
            for (const CatalogueEntry& entry : kCatalogue)
                if (kind == QLatin1String(entry.kind) &&
                    (QString::fromUtf8(entry.title).contains(q, Qt::CaseInsensitive) ||
                     QString::fromUtf8(entry.originalTitle).contains(q, Qt::CaseInsensitive)))
                    hits.append(catalogueHit(entry));
        catalogueJson(context.socket, hits);
        return true;
    }
    if (path == "/catalogue/directors") {
        QJsonArray names;
        if (const CatalogueEntry* entry = catalogueEntry(item("key")))
            for (const QString& name : QString::fromUtf8(entry->directors).split(u'|', Qt::SkipEmptyParts))
                names.append(name);
        catalogueJson(context.socket, names);
        return true;
    }
    if (path == "/catalogue/poster") {
        const CatalogueEntry* entry = catalogueEntry(item("key"));
        if (!entry) {
            transport::writeReply(context.socket, 404, {}, "no poster");
            return true;
        }
        transport::writeReply(context.socket, 200, {{"Content-Type", "image/jpeg"}}, cataloguePosterImage(*entry));
        return true;
    }
    transport::writeReply(context.socket, 404, {}, "not found");
    return true;
}

std::span<const Handler> reviewHandlers()
{
    static constexpr Handler handlers[] = {
        {Envelope::kWorkReviewsRequest, true, reviewsServeList},
        {Envelope::kSaveWorkReviewRequest, true, reviewsServeSave},
        {Envelope::kLikeWorkReviewRequest, true, reviewsServeLike},
        {Envelope::kDeleteWorkReviewRequest, true, reviewsServeDelete},
        {Envelope::kWorkReviewRatingsRequest, true, reviewsServeRatings},
    };
    return handlers;
}

}  // namespace kestu::devserver
