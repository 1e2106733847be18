/*
 * Lets the user choose a place by tapping a map or searching by text, and shows a chosen place
 * again in a sheet, a form field and a button. PlaceField waits for pickPlace, which puts a
 * PlacePicker in a PlaceSheet; PlaceButton opens showPlace. In the picker a map tap goes through
 * resolvePoint and select to runReverse, a query through search to runSearch, and both ask
 * lookupPlaces. Their state changes end in refresh(), which sets the widgets from the members. A
 * new selection or search raises _generation, and a reply that returns under an older number is
 * dropped.
 */
#include "app/places/place_picker.h"

#include <cmath>

#include <QCoro/QCoroSignal>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include "app/core/async.h"
#include "app/core/browser_launch.h"
#include "app/core/locale.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/window_modal.h"

namespace kestu::places {

namespace {

constexpr Icon kPickerPin{0xe55f};
constexpr Icon kPickerMap{0xe55b};
constexpr Icon kPickerClose{0xe5cd};

QString pickerLanguage()
{
    // Only the part before the first "_" or "-" is kept, so both "pt_BR" and "pt-BR" give "pt"
    // before the code is made canonical.
    const QString name = appStrings().localeName();
    return canonicalLanguageCode(name.section(u'_', 0, 0).section(u'-', 0, 0));
}

QFont pickerFont(const QWidget* widget, int pixels, int weight = QFont::Normal)
{
    QFont f = widget->font();
    // Callers pass unscaled sizes; textPx turns them into the size in use, so measuring and
    // painting must both take their font from here to agree.
    f.setPixelSize(textPx(pixels));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Text cut to at most `lines` lines of `width`, the last one elided.
QStringList pickerLines(const QString& text, const QFont& font, double width, int lines)
{
    QStringList out;
    const QFontMetricsF metrics(font);
    QString rest = text.simplified();
    while (!rest.isEmpty() && out.size() < lines) {
        // The last permitted line takes all the text that is left and elides it. An earlier line
        // ends the loop only when the rest fits whole.
        if (out.size() == lines - 1 || metrics.horizontalAdvance(rest) <= width) {
            out << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        int cut = rest.size();
        // Tries ever shorter prefixes until one fits. Stopping at 1 means each turn uses up at
        // least one character, so the loop ends even when the width is too small for any.
        while (cut > 1 && metrics.horizontalAdvance(rest.left(cut)) > width)
            --cut;
        // Looks one character past the cut, so a word that ends exactly there stays whole. With
        // "Main Street 5", a cut at 11 finds the space at 11 and keeps "Main Street"; a cut at 9
        // falls back to the space at 4 and gives "Main". A single long word has no space and is
        // broken where the width ends.
        const int space = rest.left(cut + 1).lastIndexOf(u' ');
        if (space > 0)
            cut = space;
        out << rest.left(cut);
        rest = rest.mid(cut).trimmed();
    }
    return out;
}

// Switches a control off by taking its tap callback away, not through setEnabled. The callback has
// to be handed over again each time the control is switched on.
void setPressableEnabled(Pressable* control, bool enabled, Pressable::Callback onTap)
{
    control->setOnTap(enabled ? std::move(onTap) : Pressable::Callback{});
}

}  // namespace

// --- the pieces of the picker ---

// Holds the map and the results layer over it, both filling it.
class PlaceMapArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // Children are sized only when this area is resized, so they should exist before the first
        // layout, as the picker's map and results layer do.
        for (QObject* child : children())
            if (auto* widget = qobject_cast<QWidget*>(child))
                widget->setGeometry(rect());
    }
};

// The pin before a place's name.
class PlacePinMark : public QWidget {
public:
    explicit PlacePinMark(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(28, 32);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, kPickerPin, rect(), 24, skinOf(this).danger);
    }
};

// A thin line with a moving accent segment while something runs.
class PlaceBusyBar : public QWidget {
public:
    explicit PlaceBusyBar(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(3);
    }

    void setRunning(bool running)
    {
        // The timer itself is the running flag. A repeated call with the same value returns here,
        // so a refresh in the middle of a look-up does not disturb the segment.
        if (running == _tick.isActive())
            return;
        if (running)
            _tick.startPeriodic(30, [this] {
                // The phase runs from 0 to 1.4 because the segment is 0.4 of the width: its left
                // edge goes from -0.4 to 1.0, entering and leaving fully out of sight. At 0.02 per
                // 30 ms one pass takes 70 steps, about 2.1 seconds.
                _phase = std::fmod(_phase + 0.02, 1.4);
                update();
            });
        else
            _tick.stop();
        // Needed on stopping too: paintEvent draws nothing without the timer, and this repaint is
        // what removes the last segment.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!_tick.isActive())
            return;
        QPainter p(this);
        QColor track = skinOf(this).accent;
        track.setAlphaF(0.2);
        p.fillRect(rect(), track);
        const double w = width();
        // For a bar 500 wide at phase 0.7 the segment starts at 150 and is 200 wide.
        p.fillRect(QRectF((_phase - 0.4) * w, 0, 0.4 * w, height()), skinOf(this).accent);
    }

private:
    Timer _tick;
    double _phase = 0;
};

class PlaceResultRow : public Pressable {
public:
    PlaceResultRow(Icon icon, QString title, QString detail, Callback onTap, QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
        , _title(std::move(title))
        , _detail(std::move(detail))
    {
        setObjectName(QStringLiteral("place result"));
        setAccessibleName(_title);
        setOnTap(std::move(onTap));
        // The height follows from the detail given at construction. paintEvent relies on it: with
        // a detail the title takes 10 to 30 and the detail 31 to 49 of the 60.
        setFixedHeight(_detail.isEmpty() ? 48 : 60);
    }

    const QString& title() const { return _title; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        Pressable::paintEvent(event);
        QPainter p(this);
        const KestuSkin& skin = skinOf(this);
        paintIcon(p, _icon, QRectF(12, 0, 28, height()), 22, skin.subtext);
        // The text starts after the icon's box: 12 margin, 28 icon and 12 gap.
        const double left = 52;
        const double width = this->width() - left - 12;
        const QFont titleFont = pickerFont(this, 15, QFont::Medium);
        p.setFont(titleFont);
        p.setPen(skin.text);
        const QFontMetricsF metrics(titleFont);
        if (_detail.isEmpty()) {
            p.drawText(QRectF(left, 0, width, height()), Qt::AlignVCenter | Qt::AlignLeft,
                       metrics.elidedText(_title, Qt::ElideRight, width));
            return;
        }
        p.drawText(QRectF(left, 10, width, 20), Qt::AlignVCenter | Qt::AlignLeft,
                   metrics.elidedText(_title, Qt::ElideRight, width));
        const QFont detailFont = pickerFont(this, 13);
        p.setFont(detailFont);
        p.setPen(skin.subtext);
        p.drawText(QRectF(left, 31, width, 18), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(detailFont).elidedText(_detail, Qt::ElideRight, width));
    }

private:
    Icon _icon;
    QString _title;
    QString _detail;
};

// The chosen place under the map: name, coordinates and "Done".
class PlaceSelectionRow : public QWidget {
public:
    PlaceSelectionRow(GlossyButton* done, QWidget* parent)
        : QWidget(parent)
        , _done(done)
    {
        setObjectName(QStringLiteral("place selection"));
        // The row becomes the button's parent and so its owner; the caller may create the button
        // without one.
        done->setParent(this);
        setFixedHeight(84);
        // The button is as wide as its caption in the language of the moment.
        connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
            // The handler does not read its event, so a null one serves to lay the button out
            // again when the row's size has not changed.
            resizeEvent(nullptr);
            update();
        });
    }

    void setPlace(const PostPlace& place)
    {
        _name = QString::fromStdString(place.name());
        _coordinates = coordinateName(place.latitude(), place.longitude());
        update();
    }
    const QString& name() const { return _name; }
    const QString& coordinates() const { return _coordinates; }

protected:
    // "Done" trails: on the left right to left, the name and coordinates
    // leading beside it.
    void resizeEvent(QResizeEvent*) override
    {
        // The caption's width plus 24, but at most 120: a hint of 70 gives 94, a hint of 110 gives
        // 120.
        const int w = std::min(120, _done->sizeHint().width() + 24);
        _done->setGeometry(isRightToLeft() ? 16 : width() - w - 16, (height() - 50) / 2, w, 50);
    }

    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange) {
            resizeEvent(nullptr);
            update();
        }
        QWidget::changeEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const KestuSkin& skin = skinOf(this);
        p.fillRect(QRectF(0, 0, width(), 1), skin.hairline);
        // The three 16s are the two outer margins and the gap before the button. In a row 480 wide
        // with a button of 94, the text gets 338.
        const double width = this->width() - _done->width() - 16 - 16 - 16;
        // Right to left the text begins after the button: 480 - 16 - 338 = 126, which is the
        // button's 16 + 94 and the gap of 16.
        const double left = isRightToLeft() ? this->width() - 16 - width : 16;
        const QFont nameFont = pickerFont(this, 15, QFont::DemiBold);
        const QStringList lines = pickerLines(_name, nameFont, width, 2);
        const QFontMetricsF nameMetrics(nameFont);
        const double lineHeight = nameMetrics.height();
        // The 20 stands for the coordinates under the name: a gap of 2 and a line of 18. The whole
        // block is centred, so a name of one line sits lower than one of two.
        const double total = lines.size() * lineHeight + 20;
        double y = (height() - total) / 2;
        p.setFont(nameFont);
        p.setPen(skin.text);
        for (const QString& line : lines) {
            p.drawText(QRectF(left, y, width, lineHeight), Qt::AlignVCenter | Qt::AlignLeft, line);
            y += lineHeight;
        }
        p.setFont(pickerFont(this, 13));
        p.setPen(skin.subtext);
        p.drawText(QRectF(left, y + 2, width, 18), Qt::AlignVCenter | Qt::AlignLeft, _coordinates);
    }

private:
    GlossyButton* _done;
    QString _name;
    QString _coordinates;
};

// --- the look-up ---

QCoro::Task<std::vector<PlaceHit>> lookupPlaces(QNetworkAccessManager* http, QUrl endpoint,
                                                std::vector<std::pair<QString, QString>> parameters)
{
    const QUrl url = lookupUrl(endpoint, parameters);
    // An address that PlacesConfig does not accept fails before any request is made. Since this is
    // a coroutine, the error reaches the caller at its co_await, like the failures further down.
    if (!PlacesConfig::isUsableAddress(url))
        throw PlaceLookupError("Place lookup failed");
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, placesUserAgent());
    request.setRawHeader("Accept-Language", pickerLanguage().toUtf8());
    // A redirect from https down to http is refused and ends as a failed look-up.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = http->get(request);
    // The reply schedules its own deletion once finished, so the code after the wait may not
    // assume that the raw pointer still points to anything.
    const QPointer<QNetworkReply> guard(reply);
    Completer<QByteArray> body;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, body](qint64 received, qint64 total) {
        // Stops as soon as the announced or the received size passes the limit, without waiting
        // for the rest. An unknown total is reported as -1 and never trips the check. abort()
        // leads to the finished handler below, which schedules the reply's deletion.
        if (received > kMaxGeocoderBytes || total > kMaxGeocoderBytes) {
            body.fail(PlaceLookupError("Place lookup failed"));
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, body] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Only status 200 counts as an answer; other successful codes, such as 204, fail as well.
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            body.fail(PlaceLookupError("Place lookup failed"));
            return;
        }
        // Reading one byte more than allowed tells a body of exactly the limit, which passes, from
        // a longer one, which fails.
        QByteArray bytes = reply->read(kMaxGeocoderBytes + 1);
        if (bytes.size() > kMaxGeocoderBytes)
            body.fail(PlaceLookupError("Place lookup failed"));
        else
            body.complete(std::move(bytes));
    });
    auto limited = within(body.future(), kRequestTimeoutMs);
    QByteArray bytes;
    try {
        bytes = co_await limited;
    } catch (...) {
        // When the wait fails while the transfer is still running, for instance at the time limit,
        // this ends the transfer. After an ordinary failure the reply may already be deleted, and
        // the guard is null.
        if (guard)
            guard->abort();
        throw;
    }
    co_return parseGeocoderBody(bytes);
}

// --- the picker ---

PlacePicker::PlacePicker(std::optional<PostPlace> initial, QWidget* parent)
    : QWidget(parent)
    , _http(new QNetworkAccessManager(this))
    , _selected(std::move(initial))
{
    setObjectName(QStringLiteral("place picker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _searchButton = new IconButton(Icons::search, 40, nullptr);
    _searchButton->setObjectName(QStringLiteral("place search"));
    _searchButton->setToolTip(AppLocalizations::of(this).searchHint());
    InsetField::Options options;
    options.hint = placeText(PlaceText::searchHint);
    options.autocorrect = false;
    options.onSubmitted = [this](const QString&) { search(); };
    options.trailing = _searchButton;
    _field = new InsetField(options, this);
    _field->setObjectName(QStringLiteral("place search field"));
    // The text field may have no line edit, in which case no length limit is set.
    if (_field->lineEdit())
        _field->lineEdit()->setMaxLength(kSearchFieldMax);
    auto* searchRow = new QWidget(this);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(16, 8, 16, 8);
    searchLayout->addWidget(_field);
    column->addWidget(searchRow);

    _busy = new PlaceBusyBar(this);
    column->addWidget(_busy);

    auto* error = new QLabel(this);
    error->setObjectName(QStringLiteral("place error"));
    error->setContentsMargins(16, 6, 16, 6);
    error->hide();
    _errorLabel = error;
    column->addWidget(error);

    _mapArea = new PlaceMapArea(this);
    _map = new TileMap(_mapArea);
    // Taps only name a point and leave the map where it is: resolvePoint is called without asking
    // for a move.
    _map->setTapHandler([this](GeoPoint point) {
        if (QWidget* focused = focusWidget())
            focused->clearFocus();
        resolvePoint(point);
    });
    // A place handed in is shown close up and counts as selected with the name it has; no look-up
    // is made, so "Done" works at once.
    if (_selected)
        _map->moveTo({_selected->latitude(), _selected->longitude()}, kPlaceZoom);
    else
        _map->moveTo({kDefaultLatitude, kDefaultLongitude}, kWorldZoom);
    _layer = new QWidget(_mapArea);
    _layer->setObjectName(QStringLiteral("place results"));
    // The layer has to be opaque because it lies over the map; refresh() gives it its colour.
    _layer->setAutoFillBackground(true);
    auto* layerColumn = new QVBoxLayout(_layer);
    layerColumn->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(_layer);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* rows = new QWidget(scroll);
    _layerRows = new QVBoxLayout(rows);
    _layerRows->setContentsMargins(0, 4, 0, 4);
    _layerRows->setSpacing(0);
    scroll->setWidget(rows);
    layerColumn->addWidget(scroll);
    _layer->hide();
    column->addWidget(_mapArea, 1);

    // Created without a parent, since PlaceSelectionRow adopts it, and with an empty callback,
    // since refresh() sets the real one once a place can be handed over.
    _done = new GlossyButton([] { return appStrings().commonDone(); }, {}, true, 0.6);
    _done->setObjectName(QStringLiteral("place done"));
    _selection = new PlaceSelectionRow(_done, this);
    column->addWidget(_selection);
    // Must stay last: refresh() uses the widgets made above without checking them for null.
    refresh();
}

PlacePicker::~PlacePicker()
{
    // The timer's callback holds a plain this, so it must not fire any more. Look-ups already
    // under way hold a QPointer instead and stop by themselves.
    _reverseTimer.stop();
}

QWidget* PlacePicker::selectionRow() const { return _selection; }

void PlacePicker::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

void PlacePicker::clearResults()
{
    // Dropping the results hides the layer and shows the map again; the selected place and its
    // marker stay as they were.
    _results.reset();
    _resultsDirty = true;
    refresh();
}

// Takes a place as final and ends whatever was going on: a waiting reverse look-up is stopped, and
// one already sent, like a running search, is outdated by the new generation.
void PlacePicker::select(const PostPlace& place, bool move)
{
    _reverseTimer.stop();
    ++_generation;
    _selected = place;
    _resolving = false;
    _searching = false;
    _results.reset();
    _resultsDirty = true;
    _error.clear();
    if (move)
        _map->moveTo({place.latitude(), place.longitude()}, kPlaceZoom);
    refresh();
}

// Selects the tapped point at once under its coordinates, then asks for a real name. If the
// look-up fails or finds nothing, the place remains usable under the coordinate name.
void PlacePicker::resolvePoint(GeoPoint point, bool move)
{
    const double longitude = normalizeLongitude(point.longitude);
    const PostPlace provisional = makePlace(coordinateName(point.latitude, longitude), point.latitude, longitude);
    select(provisional, move);
    // Read only after select(), which raises the number. Read earlier it would be outdated
    // already, and runReverse would drop its own reply.
    const std::uint64_t generation = _generation;
    // Has to follow select(), which clears the flag. While it is set "Done" does nothing, so a
    // place is not handed over just before its name arrives.
    _resolving = true;
    refresh();
    // Each tap stops the previous wait through select(), so of several quick taps only the last
    // one sends a request.
    _reverseTimer.start(kReverseDebounceMs, [this, provisional, generation] {
        runLogged(runReverse(provisional, generation), QStringLiteral("places: reverse look-up"));
    });
}

QCoro::Task<void> PlacePicker::runReverse(PostPlace provisional, std::uint64_t generation)
{
    const QPointer<PlacePicker> self(this);
    std::vector<PlaceHit> hits;
    try {
        auto lookup = lookupPlaces(_http, reverseEndpoint(PlacesConfig::searchEndpoint()),
                                   {{QStringLiteral("lat"), coordinateText(provisional.latitude())},
                                    {QStringLiteral("lon"), coordinateText(provisional.longitude())},
                                    {QStringLiteral("limit"), QStringLiteral("1")},
                                    {QStringLiteral("radius"), QStringLiteral("1")}});
        hits = co_await std::move(lookup);
    } catch (...) {
        // The coordinate name stays.
    }
    // The picker may have been destroyed during the wait, so self is tested before any member is
    // read. A differing number means a newer selection or search now owns _resolving and
    // _selected, and this run changes neither.
    if (!self || self->_generation != generation)
        co_return;
    if (!hits.empty()) {
        // Only the name is taken from the hit. The coordinates stay those of the tap, so the
        // marker does not jump to the position of the named object.
        PostPlace named = provisional;
        named.set_name(hits.front().place.name());
        _selected = named;
    }
    _resolving = false;
    refresh();
}

void PlacePicker::search()
{
    const QString query = _field->text().trimmed();
    // Counts code points, not UTF-16 units, so a single character outside the basic plane is still
    // one and too short. A short query leaves results, selection and running look-ups untouched.
    if (codePointCount(query) < 2)
        return;
    _reverseTimer.stop();
    // Outdates an earlier search and a reverse look-up in flight. A point whose name was still
    // being fetched keeps its coordinate name, and as _resolving is cleared below, "Done" works
    // for it again.
    const std::uint64_t generation = ++_generation;
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    _error.clear();
    _resolving = false;
    _results.reset();
    _resultsDirty = true;
    _searching = true;
    refresh();
    runLogged(runSearch(query, generation), QStringLiteral("places: search"));
}

QCoro::Task<void> PlacePicker::runSearch(QString query, std::uint64_t generation)
{
    const QPointer<PlacePicker> self(this);
    // Without a value the look-up failed and the error text is shown; an empty list is a valid
    // answer and leads to the "no results" button.
    std::optional<std::vector<PlaceHit>> hits;
    try {
        auto lookup = lookupPlaces(_http, PlacesConfig::searchEndpoint(),
                                   {{QStringLiteral("q"), query},
                                    {QStringLiteral("limit"), QString::number(kSearchLimit)}});
        hits = co_await std::move(lookup);
    } catch (...) {
    }
    // Leaves _searching alone when outdated, since it then belongs to a newer search or was
    // already cleared by a selection.
    if (!self || self->_generation != generation)
        co_return;
    _searching = false;
    if (hits) {
        _results = std::move(*hits);
        _resultsDirty = true;
    }
    else
        _error = placeText(PlaceText::searchFailed);
    refresh();
}

void PlacePicker::rebuildResults()
{
    // refresh() runs for many reasons, and the rows are rebuilt only when the results changed.
    // Code that changes _results must therefore set the flag, or the old rows stay.
    if (!_resultsDirty)
        return;
    _resultsDirty = false;
    // A row may be the one whose tap got here: it goes on a later turn.
    while (QLayoutItem* item = _layerRows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Until its deletion the old row is still a child: hiding it takes it off the screen
            // at once, and clearing its name keeps a search by object name from finding it beside
            // the new rows.
            widget->hide();
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        // takeAt() hands over the layout item only; the widget is not owned by it and is deleted
        // separately above.
        delete item;
    }
    if (!_results)
        return;
    if (_results->empty()) {
        auto* none = new TextButton(_layer, 420);
        none->setObjectName(QStringLiteral("place no results"));
        none->setText(placeText(PlaceText::noResults));
        // The button is also the way out: tapping it drops the empty list and returns to the map.
        none->setOnTap([this] { clearResults(); });
        _layerRows->addStretch(1);
        _layerRows->addWidget(none, 0, Qt::AlignHCenter);
        _layerRows->addStretch(1);
        return;
    }
    _layerRows->addWidget(
        new PlaceResultRow(kPickerMap, placeText(PlaceText::backToMap), {}, [this] { clearResults(); }, _layer));
    for (const PlaceHit& hit : *_results) {
        // The row keeps its own copy, because select() clears _results while the tap is still
        // being handled and a reference into the list would dangle.
        const PostPlace place = hit.place;
        _layerRows->addWidget(new PlaceResultRow(kPickerPin, QString::fromStdString(place.name()), hit.detail,
                                                 [this, place] { select(place, true); }, _layer));
    }
    _layerRows->addStretch(1);
}

void PlacePicker::refresh()
{
    // This holds back the button only. Submitting from the field still calls search(), and the
    // newer generation then wins.
    setPressableEnabled(_searchButton, !_searching, [this] { search(); });
    _busy->setRunning(_searching || _resolving);
    // The cast relies on the constructor having stored a QLabel here.
    auto* error = static_cast<QLabel*>(_errorLabel);
    error->setText(_error);
    error->setVisible(!_error.isEmpty());
    followSkinText(error, &KestuSkin::danger);

    // Remembered before the visibility changes, so the layer is raised above the map only when it
    // comes up, not on each refresh with results open.
    const bool layerWas = _layer->isVisible();
    rebuildResults();
    QPalette layerPalette = _layer->palette();
    layerPalette.setColor(QPalette::Window, skinOf(this).surface);
    _layer->setPalette(layerPalette);
    _layer->setVisible(_results.has_value());
    if (_results && !layerWas)
        _layer->raise();

    _map->setMarker(_selected ? std::optional<GeoPoint>(GeoPoint{_selected->latitude(), _selected->longitude()})
                              : std::nullopt);
    _selection->setVisible(_selected.has_value());
    if (_selected)
        _selection->setPlace(*_selected);
    // The tap callback tests the state again and reads _selected at that moment, so it emits the
    // place as it is when tapped.
    setPressableEnabled(_done, _selected && !_resolving, [this] {
        if (_selected && !_resolving)
            emit done(*_selected);
    });
    // Sent on every refresh, whether or not anything changed; receivers have to compare for
    // themselves.
    emit stateChanged();
}

// --- the sheets ---

namespace {

// The sheet's content: a set share of the window's height.
class PlaceSheetBody : public QWidget {
public:
    PlaceSheetBody(QWidget* window, double share, QWidget* parent)
        : QWidget(parent)
        , _window(window)
        , _share(share)
    {
    }

    QSize sizeHint() const override
    {
        // A window 800 high with a share of 0.9 asks for 720. A low window still gets 260, and 600
        // is used once the window is gone.
        const int h = _window ? int(_window->height() * _share) : 600;
        return {480, std::max(260, h)};
    }

private:
    QPointer<QWidget> _window;
    double _share;
};

class PlaceSheetHandle : public QWidget {
public:
    explicit PlaceSheetHandle(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(20);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = skinOf(this).subtext;
        c.setAlphaF(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // A bar of 36 by 4, centred: in a sheet 720 wide it starts at 342.
        p.drawRoundedRect(QRectF(width() / 2.0 - 18, 8, 36, 4), 2, 2);
    }
};

class PlaceSheet : public WindowModal {
public:
    enum { dismissed = 0, chosen = 1 };

    PlaceSheet(QWidget* window, double share)
        : WindowModal(window, Look{true, 720, 18}, dismissed)
    {
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new PlaceSheetHandle(card()));
        _body = new PlaceSheetBody(window, share, card());
        _bodyLayout = new QVBoxLayout(_body);
        _bodyLayout->setContentsMargins(0, 0, 0, 0);
        _bodyLayout->setSpacing(0);
        column->addWidget(_body, 1);
    }

    void add(QWidget* content, int stretch = 0) { _bodyLayout->addWidget(content, stretch); }
    void present() { open(); }

private:
    PlaceSheetBody* _body;
    QVBoxLayout* _bodyLayout;
};

QWidget* placeWindow(QWidget* context)
{
    return context ? context->window() : nullptr;
}

}  // namespace

// Opens the sheet and suspends until it is answered. The result is empty when there is no window
// to open in or the sheet closes with any answer other than a choice.
QCoro::Task<std::optional<PostPlace>> pickPlace(QWidget* context, std::optional<PostPlace> initial)
{
    QWidget* window = placeWindow(context);
    if (!window)
        co_return std::nullopt;
    auto* sheet = new PlaceSheet(window, 0.9);
    sheet->setObjectName(QStringLiteral("place picker sheet"));
    auto* picker = new PlacePicker(std::move(initial), sheet->card());
    sheet->add(picker, 1);
    // Held jointly by this coroutine and the connection below, so the slot has valid storage for
    // as long as it is connected.
    auto chosen = std::make_shared<std::optional<PostPlace>>();
    QObject::connect(picker, &PlacePicker::done, sheet, [sheet, chosen](const PostPlace& place) {
        *chosen = place;
        // The place must be stored before this call, since the answer is what resumes the
        // coroutine that reads it.
        sheet->answer(PlaceSheet::chosen);
    });
    sheet->present();
    const int answer = co_await qCoro(sheet, &WindowModal::answered);
    if (answer != PlaceSheet::chosen)
        co_return std::nullopt;
    co_return *chosen;
}

// Opens the sheet and returns at once without waiting for it to close. The result is null when the
// context is null.
QWidget* showPlace(QWidget* context, const PostPlace& place)
{
    QWidget* window = placeWindow(context);
    if (!window)
        return nullptr;
    auto* sheet = new PlaceSheet(window, 0.7);
    sheet->setObjectName(QStringLiteral("place sheet"));

    auto* header = new QWidget(sheet->card());
    header->setObjectName(QStringLiteral("place header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 4, 8, 8);
    row->addWidget(new PlacePinMark(header));
    auto* name = new QLabel(QString::fromStdString(place.name()), header);
    name->setObjectName(QStringLiteral("place name"));
    name->setFont(pickerFont(name, 16, QFont::DemiBold));
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(name, 1);
    auto* open = new IconButton(Icons::openInNew, 40, header);
    open->setObjectName(QStringLiteral("place open web map"));
    open->setToolTip(QStringLiteral("OpenStreetMap"));
    // Built now and copied into the callback, because the place is only a reference and may be
    // gone when the button is tapped.
    const QUrl link = placeLink(place);
    open->setOnTap([link] { openInBrowser(link); });
    row->addWidget(open);
    sheet->add(header);

    auto* map = new TileMap(sheet->card());
    map->moveTo({place.latitude(), place.longitude()}, kPlaceZoom);
    map->setMarker(GeoPoint{place.latitude(), place.longitude()});
    sheet->add(map, 1);
    sheet->present();
    return sheet;
}

// --- PlaceField ---

PlaceField::PlaceField(std::optional<PostPlace> place, Changed onChanged, QColor color, QWidget* parent)
    : Pressable(parent)
    , _place(std::move(place))
    , _onChanged(std::move(onChanged))
    , _color(color)
{
    setObjectName(QStringLiteral("place field"));
    _clear = new IconButton(kPickerClose, 36, this);
    _clear->setObjectName(QStringLiteral("place clear"));
    _clear->setToolTip(AppLocalizations::of(this).commonDelete());
    // Reports an empty place and changes nothing here. The field keeps showing the old place until
    // the owner calls setPlace, and the same goes for a place picked in open().
    _clear->setOnTap([this] {
        if (isEnabled() && _onChanged)
            _onChanged(std::nullopt);
    });
    setOnTap([this] { open(); });
    // Brings the clear button and the accessible name in line with the starting place.
    setPlace(_place);
}

// Does not call _onChanged, so an owner can call this from within that callback without a loop.
void PlaceField::setPlace(std::optional<PostPlace> place)
{
    _place = std::move(place);
    _clear->setVisible(_place.has_value());
    setAccessibleName(title());
    update();
}

void PlaceField::setColor(const QColor& color)
{
    _color = color;
    update();
}

QString PlaceField::title() const
{
    return _place ? QString::fromStdString(_place->name()) : attachPlaceLabel();
}

QSize PlaceField::sizeHint() const { return {320, 48}; }

void PlaceField::resizeEvent(QResizeEvent* event)
{
    Pressable::resizeEvent(event);
    placeClear();
}

// At the end of the row: the right, or the left in a right-to-left language.
void PlaceField::placeClear()
{
    const int x = layoutDirection() == Qt::RightToLeft ? 6 : width() - _clear->width() - 6;
    _clear->move(x, (height() - _clear->height()) / 2);
}

void PlaceField::changeEvent(QEvent* event)
{
    Pressable::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        placeClear();
    // A disabled field loses its tap callback and gets it back when enabled, so the tap action
    // always matches the state.
    if (event->type() == QEvent::EnabledChange) {
        if (isEnabled())
            setOnTap([this] { open(); });
        else
            setOnTap({});
    }
}

void PlaceField::open()
{
    if (!isEnabled())
        return;
    if (QWidget* focused = window() ? window()->focusWidget() : nullptr)
        focused->clearFocus();
    // The field can be deleted while the sheet is open, so the coroutine below holds a QPointer
    // and a copy of the place.
    const QPointer<PlaceField> self(this);
    const std::optional<PostPlace> current = _place;
    runLogged(
        [](QPointer<PlaceField> field, std::optional<PostPlace> initial) -> QCoro::Task<void> {
            // Field and place come in as parameters because a coroutine copies those into its
            // frame. Captures would live in the temporary lambda, which is gone once this
            // statement ends, long before the sheet is answered.
            auto picking = pickPlace(field, initial);
            const std::optional<PostPlace> picked = co_await std::move(picking);
            // A dismissed sheet changes nothing, and a choice is also dropped when the field was
            // deleted or is hidden by then.
            if (picked && field && field->isVisible() && field->_onChanged)
                field->_onChanged(*picked);
        }(self, current),
        QStringLiteral("places: field"));
}

void PlaceField::paintEvent(QPaintEvent* event)
{
    Pressable::paintEvent(event);
    QPainter p(this);
    // An invalid colour means the skin's text colour, looked up on each paint so that it follows
    // the current skin.
    const QColor color = _color.isValid() ? _color : skinOf(this).text;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    paintIcon(p, kPickerPin, rtl ? QRectF(width() - 40, 0, 32, height()) : QRectF(8, 0, 32, height()), 22, color);
    // The edge where the text must stop: 4 before the clear button, or 12 from the border without
    // one. In a field 320 wide without a place the text runs from 48 to 308 left to right and from
    // 12 to 272 right to left, 260 wide both ways.
    const double end = _place ? (rtl ? _clear->x() + _clear->width() + 4 : _clear->x() - 4) : (rtl ? 12 : width() - 12);
    const QRectF text = rtl ? QRectF(end, 0, width() - 48 - end, height()) : QRectF(48, 0, end - 48, height());
    const QFont f = pickerFont(this, 15);
    p.setFont(f);
    p.setPen(color);
    p.drawText(text, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
               QFontMetricsF(f).elidedText(title(), Qt::ElideRight, text.width()));
}

// --- PlaceButton ---

PlaceButton::PlaceButton(PostPlace place, QColor color, QWidget* parent)
    : Pressable(parent)
    , _place(std::move(place))
    , _color(color)
{
    setObjectName(QStringLiteral("place button"));
    setAccessibleName(QString::fromStdString(_place.name()));
    // Reads _place at the moment of the tap, so setPlace need not register the callback again.
    setOnTap([this] { showPlace(this, _place); });
}

void PlaceButton::setPlace(PostPlace place)
{
    _place = std::move(place);
    setAccessibleName(QString::fromStdString(_place.name()));
    // The size hint depends on the name, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize PlaceButton::sizeHint() const
{
    const QFontMetrics metrics(pickerFont(this, 12));
    // The extra 4 leaves room for rounding between these whole-number metrics and the fractional
    // ones used in painting, so at its hinted width the name is not elided.
    return {metrics.horizontalAdvance(QString::fromStdString(_place.name())) + 4, metrics.height() + 2};
}

void PlaceButton::paintEvent(QPaintEvent* event)
{
    Pressable::paintEvent(event);
    QPainter p(this);
    const QFont f = pickerFont(this, 12);
    p.setFont(f);
    p.setPen(_color.isValid() ? _color : skinOf(this).subtext);
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(f).elidedText(QString::fromStdString(_place.name()), Qt::ElideRight, width()));
}

}  // namespace kestu::places
