/*
 * Turns a review's kind, source key and score into what the interface shows: a name, an icon, a
 * link to the work's page, a colour and a row of five stars. The kind lookups compare plain
 * strings and have a fallback for an unknown kind. Links are built from a process-wide set of host
 * names that can be swapped at run time, so a link reflects the hosts in force when it is made.
 * Scores are counted in quarter stars throughout, by the colour thresholds as well as by the
 * painting and tapping of the star row.
 */
#include "app/reviews/review_kinds.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QRegularExpression>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "app/l10n/app_localizations.h"

namespace kestu {

namespace {

// The set is created on first use. Both the getter and the setter work on this one object, so a
// reference obtained earlier from catalogueHosts() also sees a later replacement.
CatalogueHosts& reviewKindsHosts()
{
    static CatalogueHosts hosts;
    return hosts;
}

// The slash after the host is added here, so paths are passed without a leading one. Strict mode
// makes a malformed host or path give an invalid QUrl instead of a silently repaired one.
QUrl reviewKindsPage(const QString& host, const QString& path)
{
    // The path may carry its own query ("books?id=…", "?curid=…").
    return QUrl(QStringLiteral("https://") + host + QStringLiteral("/") + path, QUrl::StrictMode);
}

}  // namespace

bool isReviewKind(const QString& kind)
{
    const auto& kinds = reviewKinds();
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

QString reviewKindName(const AppLocalizations& l10n, const QString& kind)
{
    if (kind == u"book")
        return l10n.reviewKindBook();
    if (kind == u"film")
        return l10n.reviewKindFilm();
    if (kind == u"series")
        return l10n.reviewKindSeries();
    if (kind == u"anime")
        return l10n.reviewKindAnime();
    if (kind == u"manga")
        return l10n.reviewKindManga();
    if (kind == u"music")
        return l10n.reviewKindMusic();
    if (kind == u"game")
        return l10n.reviewKindGame();
    // An unknown kind is shown as its raw text rather than as a blank.
    return kind;
}

Icon reviewKindIcon(const QString& kind)
{
    if (kind == u"book")
        return Icons::menuBook;
    if (kind == u"film")
        return Icon{0xe02c};  // movie
    if (kind == u"series")
        return Icon{0xe333};  // tv
    if (kind == u"anime")
        return Icon{0xe639};  // live_tv
    if (kind == u"manga")
        return Icon{0xe666};  // auto_stories
    if (kind == u"music")
        return Icon{0xe019};  // album
    if (kind == u"game")
        return Icons::sportsEsports;
    return ReviewIcons::star;
}

// With four steps to a star, 11 is still red, 12 (three stars) to 17 are amber, and 18 (four and a
// half) upwards is green.
QColor reviewScoreColor(int steps)
{
    if (steps < 12)
        return reviewRed;
    if (steps < 18)
        return reviewAmber;
    return reviewGreen;
}

const CatalogueHosts& catalogueHosts() { return reviewKindsHosts(); }

void setCatalogueHosts(CatalogueHosts hosts) { reviewKindsHosts() = std::move(hosts); }

// A key has the form "prefix:id". The kind decides whether some prefixes give a link at all and
// which path they use; "tmdb:42" leads to "movie/42" for a film, "tv/42" for a series and nothing
// for a book.
std::optional<CatalogueSource> catalogueSource(const QString& key, const QString& kind)
{
    // Empty parts are kept, so "gb:" still splits in two and is turned down by the id pattern,
    // while "a:b:c" fails the count.
    const QStringList parts = key.split(u':');
    if (parts.size() != 2)
        return std::nullopt;
    // The id is pasted unescaped into a path or query, so characters such as '/', '?', '&' and '%'
    // must not get through.
    static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    const QString& prefix = parts[0];
    const QString& id = parts[1];
    if (!idPattern.match(id).hasMatch())
        return std::nullopt;
    const CatalogueHosts& hosts = catalogueHosts();
    // Returning the optional itself lets the conditional expressions below pair a call with
    // std::nullopt; a bare CatalogueSource there would not compile.
    auto source = [](QString name, const QString& host, const QString& path) {
        return std::optional<CatalogueSource>(CatalogueSource{std::move(name), reviewKindsPage(host, path)});
    };
    const bool animeOrManga = kind == u"anime" || kind == u"manga";
    // This prefix, like "ol", "tvmaze", "mb" and "wd", links without looking at the kind.
    if (prefix == u"gb")
        return source(QStringLiteral("Google Books"), hosts.googleBooks, QStringLiteral("books?id=") + id);
    if (prefix == u"ol")
        return source(QStringLiteral("Open Library"), hosts.openLibrary, QStringLiteral("works/") + id);
    if (prefix == u"tvmaze")
        return source(QStringLiteral("TVmaze"), hosts.tvmaze, QStringLiteral("shows/") + id);
    // The kind itself serves as the path segment here, so renaming a kind would change these
    // links.
    if (prefix == u"kitsu")
        return animeOrManga ? source(QStringLiteral("Kitsu"), hosts.kitsu, kind + u'/' + id) : std::nullopt;
    if (prefix == u"shiki")
        return animeOrManga ? source(QStringLiteral("Shikimori"), hosts.shikimori,
                                     (kind == u"anime" ? QStringLiteral("animes/") : QStringLiteral("mangas/")) + id)
                            : std::nullopt;
    if (prefix == u"apple")
        return kind == u"film" ? source(QStringLiteral("Apple"), hosts.appleStore, QStringLiteral("us/movie/id") + id)
                               : std::nullopt;
    if (prefix == u"tmdb") {
        if (kind == u"film")
            return source(QStringLiteral("TMDB"), hosts.tmdb, QStringLiteral("movie/") + id);
        if (kind == u"series")
            return source(QStringLiteral("TMDB"), hosts.tmdb, QStringLiteral("tv/") + id);
        return std::nullopt;
    }
    if (prefix == u"kp")
        return kind == u"film" ? source(QStringLiteral("Кинопоиск"), hosts.kinopoisk,
                                        QStringLiteral("film/") + id + u'/')
                               : std::nullopt;
    if (prefix == u"wiki-ru")
        return kind == u"film" ? source(QStringLiteral("Wikipedia"), hosts.wikipediaRu, QStringLiteral("?curid=") + id)
                               : std::nullopt;
    if (prefix == u"wiki-en")
        return kind == u"film" ? source(QStringLiteral("Wikipedia"), hosts.wikipediaEn, QStringLiteral("?curid=") + id)
                               : std::nullopt;
    if (prefix == u"mb")
        return source(QStringLiteral("MusicBrainz"), hosts.musicBrainz, QStringLiteral("release-group/") + id);
    if (prefix == u"itunes-track")
        return kind == u"music" ? source(QStringLiteral("iTunes"), hosts.appleStore, QStringLiteral("us/song/id") + id)
                                : std::nullopt;
    // Prefixes are compared whole, so "itunes-track" cannot match here whatever the order of the
    // tests.
    if (prefix == u"itunes")
        return kind == u"music" ? source(QStringLiteral("iTunes"), hosts.appleMusic, QStringLiteral("us/album/") + id)
                                : std::nullopt;
    if (prefix == u"audiodb")
        return kind == u"music" ? source(QStringLiteral("TheAudioDB"), hosts.audioDb, QStringLiteral("album/") + id)
                                : std::nullopt;
    if (prefix == u"steam")
        return kind == u"game" ? source(QStringLiteral("Steam"), hosts.steam, QStringLiteral("app/") + id + u'/')
                               : std::nullopt;
    if (prefix == u"igdb")
        return kind == u"game" ? source(QStringLiteral("IGDB"), hosts.igdb, QStringLiteral("games/") + id)
                               : std::nullopt;
    if (prefix == u"wd")
        return source(QStringLiteral("Wikidata"), hosts.wikidata, QStringLiteral("wiki/") + id);
    return std::nullopt;
}

Stars::Stars(int value, double size, QColor color, QWidget* parent)
    : QWidget(parent)
    , _value(value)
    , _size(size)
    , _color(std::move(color))
{
    // Painting and hit testing count from the top left corner in units of _size, so layouts are
    // kept from stretching the row beyond its size hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Does not call _onChanged, so an owner may call it from inside that callback without a loop.
void Stars::setValue(int value)
{
    if (value == _value)
        return;
    _value = value;
    update();
}

// With a 20 pixel star, index 2 and x = 12, the quarter is 2 and the value 4 * 2 + 2 + 1 = 11; if
// 11 is already current, the tap clears the score to 0.
int Stars::tappedValue(int index, double x, double size, bool rightToLeft, int current)
{
    if (rightToLeft)
        x = size - x;
    // The mirrored x equals size at the left edge, which would give quarter 4 without the clamp.
    const int quarter = std::clamp(int(x / (size / 4)), 0, 3);
    const int value = 4 * index + quarter + 1;
    return value == current ? 0 : value;
}

QSize Stars::sizeHint() const { return QSize(int(std::ceil(_size * 5)), int(std::ceil(_size))); }

void Stars::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // An out-of-range value is drawn as the nearest end of the scale, while _value stays as given.
    const std::array<int, 5> quarters = starQuarters(std::clamp(_value, 0, kMaxScoreSteps));
    for (int i = 0; i < 5; ++i) {
        const double left = rtl ? (4 - i) * _size : i * _size;
        const QRectF box(left, 0, _size, _size);
        paintIcon(painter, ReviewIcons::starBorder, box, _size, _color);
        const int fill = quarters[std::size_t(i)];
        if (fill == 0)
            continue;
        // The full star is painted in the same box as its outline but clipped, so the shapes line
        // up: 3 quarters of a 20 pixel star show 15 pixels, measured from the right edge in
        // right-to-left layouts.
        const double width = _size * fill / 4.0;
        const QRectF clip = rtl ? QRectF(box.right() - width, 0, width, _size) : QRectF(box.left(), 0, width, _size);
        painter.save();
        painter.setClipRect(clip);
        paintIcon(painter, ReviewIcons::star, box, _size, _color);
        painter.restore();
    }
}

void Stars::mouseReleaseEvent(QMouseEvent* event)
{
    if (!editable() || event->button() != Qt::LeftButton) {
        // The default handler ignores the event, which lets it travel on to the parent widget.
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const double x = event->position().x();
    // A release can arrive from outside because the widget holds the mouse from the press;
    // dragging off the row thus cancels the tap.
    if (x < 0 || x >= 5 * _size || event->position().y() < 0 || event->position().y() > _size)
        return;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The slot counts from the left, the index in reading order. The offset stays measured from
    // the slot's left edge because tappedValue() does the mirroring; doing it here too would undo
    // it.
    const int slot = std::clamp(int(x / _size), 0, 4);
    const int index = rtl ? 4 - slot : slot;
    const double inside = x - slot * _size;
    const int next = tappedValue(index, inside, _size, rtl, _value);
    // _value is left alone here, so the stars change only once setValue() is called with the new
    // score.
    _onChanged(next);
}

}  // namespace kestu
