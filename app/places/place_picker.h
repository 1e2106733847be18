// The place picker (a map with geocoder search, a tap-to-choose pin and a
// reverse look-up of the tapped point), the sheet that shows one place, and
// the place controls of composers, cards and reels.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/clock.h"
#include "app/places/place_text.h"
#include "app/places/tile_map.h"
#include "app/widgets/pressable.h"

class QNetworkAccessManager;
class QScrollArea;
class QVBoxLayout;

namespace kestu {
class InsetField;
class IconButton;
class GlossyButton;
}  // namespace kestu

namespace kestu::places {

// One geocoder request: the endpoint with `parameters`, the program's
// User-Agent and the interface language, an 8 s limit on the clock. Throws
// PlaceLookupError (or TimedOut) when no usable answer comes.
QCoro::Task<std::vector<PlaceHit>> lookupPlaces(QNetworkAccessManager* http, QUrl endpoint,
                                                std::vector<std::pair<QString, QString>> parameters);

class PlaceResultRow;
class PlaceSelectionRow;
class PlaceBusyBar;

class PlacePicker : public QWidget {
    Q_OBJECT
public:
    explicit PlacePicker(std::optional<PostPlace> initial, QWidget* parent = nullptr);
    ~PlacePicker() override;

    const std::optional<PostPlace>& selected() const { return _selected; }
    // None: the map shows; a list (maybe empty): the results cover it.
    const std::optional<std::vector<PlaceHit>>& results() const { return _results; }
    bool isSearching() const { return _searching; }
    bool isResolving() const { return _resolving; }
    const QString& errorText() const { return _error; }
    std::uint64_t generation() const { return _generation; }

    InsetField* searchField() const { return _field; }
    IconButton* searchButton() const { return _searchButton; }
    TileMap* map() const { return _map; }
    GlossyButton* doneButton() const { return _done; }
    QWidget* resultsLayer() const { return _layer; }
    QWidget* selectionRow() const;

    // What the controls do.
    void search();
    void select(const PostPlace& place, bool move);
    void resolvePoint(GeoPoint point, bool move = false);
    void clearResults();

signals:
    void done(const PostPlace& place);
    void stateChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> runSearch(QString query, std::uint64_t generation);
    QCoro::Task<void> runReverse(PostPlace provisional, std::uint64_t generation);
    void refresh();
    void rebuildResults();

    QNetworkAccessManager* _http;
    InsetField* _field = nullptr;
    IconButton* _searchButton = nullptr;
    PlaceBusyBar* _busy = nullptr;
    QWidget* _errorLabel = nullptr;
    QWidget* _mapArea = nullptr;
    TileMap* _map = nullptr;
    QWidget* _layer = nullptr;
    QVBoxLayout* _layerRows = nullptr;
    PlaceSelectionRow* _selection = nullptr;
    GlossyButton* _done = nullptr;

    std::optional<PostPlace> _selected;
    std::optional<std::vector<PlaceHit>> _results;
    bool _resultsDirty = true;
    bool _searching = false;
    bool _resolving = false;
    QString _error;
    Timer _reverseTimer;
    std::uint64_t _generation = 0;
};

// Opens the picker in a sheet over the window of `context`; the chosen
// place on "Done", none when the sheet is dismissed.
QCoro::Task<std::optional<PostPlace>> pickPlace(QWidget* context, std::optional<PostPlace> initial = std::nullopt);

// The sheet showing one place on the map, with the web map a button away.
// Returns the sheet; it deletes itself when closed.
QWidget* showPlace(QWidget* context, const PostPlace& place);

// The place row of the post and story composers.
class PlaceField : public Pressable {
    Q_OBJECT
public:
    using Changed = std::function<void(std::optional<PostPlace>)>;

    PlaceField(std::optional<PostPlace> place, Changed onChanged, QColor color = {}, QWidget* parent = nullptr);

    void setPlace(std::optional<PostPlace> place);
    const std::optional<PostPlace>& place() const { return _place; }
    void setColor(const QColor& color);
    Pressable* clearButton() const { return _clear; }
    QString title() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void open();
    void placeClear();

    std::optional<PostPlace> _place;
    Changed _onChanged;
    QColor _color;
    Pressable* _clear = nullptr;
};

// The place chip of post cards and reels: the name in small type; a tap
// shows the place.
class PlaceButton : public Pressable {
    Q_OBJECT
public:
    PlaceButton(PostPlace place, QColor color, QWidget* parent = nullptr);

    void setPlace(PostPlace place);
    const PostPlace& place() const { return _place; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PostPlace _place;
    QColor _color;
};

}  // namespace kestu::places
