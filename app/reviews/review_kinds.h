// What every review screen shares: the seven kinds of work with their names
// and icons, the colours of a score, the star control, and the outside
// catalogue a work's key points at.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "app/protocol/review.h"
#include "app/widgets/icons.h"

namespace kestu {

class AppLocalizations;

// The known kinds, in the order of the editor's kind menu.
inline const std::array<QString, 7>& reviewKinds()
{
    static const std::array<QString, 7> kinds{QStringLiteral("book"),  QStringLiteral("film"),
                                              QStringLiteral("series"), QStringLiteral("anime"),
                                              QStringLiteral("manga"), QStringLiteral("music"),
                                              QStringLiteral("game")};
    return kinds;
}
bool isReviewKind(const QString& kind);

// The display name of a kind; any other kind is returned as it is.
QString reviewKindName(const AppLocalizations& l10n, const QString& kind);
// The kind's icon; the star for any other kind.
Icon reviewKindIcon(const QString& kind);

namespace ReviewIcons {
inline constexpr Icon star{0xe838};
inline constexpr Icon starBorder{0xe83a};
inline constexpr Icon favorite{0xe87d};
inline constexpr Icon favoriteBorder{0xe87e};
inline constexpr Icon addPhoto = Icons::addPhoto;
inline constexpr Icon deleteOutline{0xe92e};
inline constexpr Icon share{0xe80d};
}  // namespace ReviewIcons

// Fixed colours of the review screens.
inline const QColor reviewGreen = QColor::fromRgba(0xFF34B36B);
inline const QColor reviewAmber = QColor::fromRgba(0xFFF2A93B);
inline const QColor reviewRed = QColor::fromRgba(0xFFE05A5A);
inline const QColor reviewHeart = QColor::fromRgba(0xFFFF7A59);

// The colour band of a score in steps: red below 12, amber to 17, green from 18.
QColor reviewScoreColor(int steps);

// The public web sites of the outside catalogues. Their hosts are
// configuration; the paths on them are fixed.
struct CatalogueHosts {
    QString googleBooks = QStringLiteral("books.google.com");
    QString openLibrary = QStringLiteral("openlibrary.org");
    QString tvmaze = QStringLiteral("www.tvmaze.com");
    QString kitsu = QStringLiteral("kitsu.app");
    QString shikimori = QStringLiteral("shikimori.one");
    QString appleStore = QStringLiteral("itunes.apple.com");
    QString appleMusic = QStringLiteral("music.apple.com");
    QString tmdb = QStringLiteral("www.themoviedb.org");
    QString kinopoisk = QStringLiteral("www.kinopoisk.ru");
    QString wikipediaRu = QStringLiteral("ru.wikipedia.org");
    QString wikipediaEn = QStringLiteral("en.wikipedia.org");
    QString musicBrainz = QStringLiteral("musicbrainz.org");
    QString audioDb = QStringLiteral("www.theaudiodb.com");
    QString steam = QStringLiteral("store.steampowered.com");
    QString igdb = QStringLiteral("www.igdb.com");
    QString wikidata = QStringLiteral("www.wikidata.org");
};
const CatalogueHosts& catalogueHosts();
void setCatalogueHosts(CatalogueHosts hosts);

struct CatalogueSource {
    QString name;
    QUrl url;
};
// The catalogue a key ("<prefix>:<id>") came from and the work's page there;
// none for a key of another shape, an unknown prefix, or a kind the prefix
// does not serve.
std::optional<CatalogueSource> catalogueSource(const QString& key, const QString& kind);

// Five stars showing a score in steps, a quarter star per step, filled from
// the reading-direction start. With an onChanged callback a tap sets the
// score; tapping the quarter that is already the score clears it.
class Stars : public QWidget {
    Q_OBJECT
public:
    explicit Stars(int value, double size, QColor color = reviewGreen, QWidget* parent = nullptr);

    int value() const { return _value; }
    void setValue(int value);
    void setOnChanged(std::function<void(int)> onChanged) { _onChanged = std::move(onChanged); }
    bool editable() const { return bool(_onChanged) && _enabled; }
    // Read-only while off, without forgetting the callback.
    void setEditable(bool enabled) { _enabled = enabled; }

    // The score a tap at `x` inside star `index` (0..4) gives, for a star of
    // `size` pixels, when `current` is shown.
    static int tappedValue(int index, double x, double size, bool rightToLeft, int current);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int _value = 0;
    double _size = 18;
    QColor _color;
    bool _enabled = true;
    std::function<void(int)> _onChanged;
};

}  // namespace kestu
