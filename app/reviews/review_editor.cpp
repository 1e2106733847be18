/*
 * Shows the form for writing or changing a review, helps to fill it from the catalogue and saves
 * it. The state lives in the editor's fields and in its text inputs; methods change that state and
 * then call refresh(), which brings the other widgets into line. Typing a title runs search(),
 * then lookup() after a delay, and a tapped hit runs select(), which fetches the poster and, for a
 * film, the directors. _busy locks the form during uploads and saving, while _searchSeq discards
 * answers to outdated searches. Coroutines hold the editor through a QPointer and test it after
 * each wait, as it may be gone by then. showReviewEditor() wraps the form in a sheet and returns
 * the saved review, or nothing on cancel.
 */
#include "app/reviews/review_editor.h"

#include <algorithm>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShowEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/avif_image.h"
#include "app/media/media.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/playback/upload_encode.h"
#include "app/reviews/review_kinds.h"
#include "app/reviews/review_poster.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/pressable.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

// Just the exact locale name "ru" selects Russian; any other gets the English half of a pair.
bool reviewEditorRussian() { return appStrings().localeName() == u"ru"; }

QString reviewEditorPair(const char* english, const char* russian)
{
    return QString::fromUtf8(reviewEditorRussian() ? russian : english);
}

// Zero stands for "no year" and gives an empty field; 1999 gives "1999".
QString reviewEditorYearText(int year) { return year < 1 ? QString() : QString::number(year); }

// HexArgb keeps the alpha of the colour, which the plain name would lose.
QString reviewEditorCss(const QColor& color, int pixels)
{
    return QStringLiteral("color: %1; font-size: %2px; background: transparent;")
        .arg(color.name(QColor::HexArgb))
        .arg(textPx(pixels));
}

QString reviewEditorFieldCss(const KestuSkin& skin)
{
    return QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 6px 8px;")
        .arg(skin.inset.name(QColor::HexArgb), skin.text.name(QColor::HexArgb), skin.hairline.name(QColor::HexArgb));
}

// The poster box: the picked bytes, the existing poster, or a placeholder.
class ReviewPosterBox : public Pressable {
public:
    // The fixed size matters to display(), which scales pictures from it and lays the existing
    // poster over the whole box.
    ReviewPosterBox(QWidget* parent)
        : Pressable(parent)
    {
        setFixedSize(76, 114);
        setObjectName(QStringLiteral("reviewPosterBox"));
    }

    // Picked bytes win over the existing poster. That one shows only while `posterId` is still its
    // id, so once select() has set the id to 0 the box falls back to the placeholder.
    void display(const std::optional<QByteArray>& bytes, const std::optional<WorkReview>& existing, std::uint64_t posterId)
    {
        // The sheet shows its state again on every change; the same bytes
        // are decoded once.
        if (!bytes) {
            _picture = QImage();
            // Compares address and size, not content. _source shares the buffer and so keeps it
            // alive, which means the same address cannot come to hold other bytes in the meantime.
            _source = QByteArray();
        } else if (bytes->constData() != _source.constData() || bytes->size() != _source.size()) {
            _source = *bytes;
            _picture = decodePicture(*bytes);
            // Scaled once to cover twice the box, 152 by 228, so a square picture of 1000 pixels
            // is kept as 228 by 228. Bytes that cannot be decoded leave a null picture and are not
            // tried again, as _source already holds them.
            if (!_picture.isNull())
                _picture = _picture.scaled(size() * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        }
        const bool keepExisting = !bytes && existing && existing->has_poster() && existing->poster().id() != 0 &&
                                  existing->poster().id() == posterId;
        // Made on first need and then only shown or hidden, since the review being edited does not
        // change while the editor lives.
        if (keepExisting && !_existing) {
            _existing = new ReviewPoster(*existing, 0, 34, this);
            _existing->setGeometry(rect());
            // Lets taps through to the box below, which opens the picker.
            _existing->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        if (_existing)
            _existing->setVisible(keepExisting);
        _placeholder = !bytes && !keepExisting;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        // The picture may reach beyond the box, so the clip cuts it as well as rounding the
        // corners.
        painter.setClipPath(clip);
        const KestuSkin& skin = skinOf(this);
        if (!_picture.isNull()) {
            // Covers the box and centres the overflow: a square picture becomes 114 by 114 in the
            // 76 by 114 box and starts at x = -19, losing 19 pixels on each side.
            const QSizeF scaled = QSizeF(_picture.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
            painter.drawImage(target, _picture);
            return;
        }
        painter.fillRect(rect(), skin.panel);
        // Only the panel is drawn here when the existing poster lies on top as a child, or when
        // the picked bytes could not be decoded.
        if (!_placeholder)
            return;
        paintIcon(painter, ReviewIcons::addPhoto, QRectF(0, height() / 2.0 - 26, width(), 28), 24, skin.subtext);
        QFont font = painter.font();
        font.setPixelSize(textPx(11));
        painter.setFont(font);
        painter.setPen(skin.subtext);
        painter.drawText(QRectF(0, height() / 2.0 + 6, width(), 16), Qt::AlignCenter, appStrings().reviewPoster());
    }

private:
    QByteArray _source;
    QImage _picture;
    ReviewPoster* _existing = nullptr;
    bool _placeholder = true;
};

// The loved toggle: a filled heart in the heart colour, else an outline.
class ReviewHeartToggle : public Pressable {
public:
    explicit ReviewHeartToggle(QWidget* parent)
        : Pressable(parent)
    {
        setFixedSize(36, 36);
        setCircle(true);
    }
    void setLoved(bool loved)
    {
        _loved = loved;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base is painted first so that the heart lies on top of it.
        Pressable::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintIcon(painter, _loved ? ReviewIcons::favorite : ReviewIcons::favoriteBorder, QRectF(rect()), 24,
                  _loved ? reviewHeart : skinOf(this).subtext);
    }

private:
    bool _loved = false;
};

// One hit of the catalogue: the title and a line under it.
class ReviewHitRow : public Pressable {
public:
    ReviewHitRow(const CatalogueWork& work, QWidget* parent)
        : Pressable(parent)
    {
        // The colours are fixed when the row is made. That is enough because refresh() builds the
        // rows again, also after a change of skin.
        const KestuSkin& skin = skinOf(parent);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(4, 4, 4, 4);
        column->setSpacing(1);
        auto* title = new QLabel(work.title, this);
        // Catalogue text is shown literally; without this a title containing tags could be read as
        // rich text.
        title->setTextFormat(Qt::PlainText);
        title->setStyleSheet(reviewEditorCss(skin.text, 14));
        column->addWidget(title);
        const QString line = ReviewEditor::hitLine(work, reviewEditorRussian());
        if (!line.isEmpty()) {
            auto* sub = new QLabel(this);
            sub->setTextFormat(Qt::PlainText);
            sub->setStyleSheet(reviewEditorCss(skin.subtext, 12));
            sub->setText(QFontMetrics(sub->font()).elidedText(line, Qt::ElideRight, 320));
            column->addWidget(sub);
        }
    }
};

// A chip: a photo's name with a delete mark, or the add action.
class ReviewChip : public Pressable {
public:
    ReviewChip(Icon icon, const QString& text, QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
        , _text(text)
    {
        setFixedHeight(32);
        QFont font = this->font();
        font.setPixelSize(textPx(13));
        setFont(font);
        // The 50 extra pixels cover the icon and the margins. A text of 100 pixels gives a chip of
        // 150 with 108 for the text; at the cap of 220 there are 178, and longer text is elided
        // when painted.
        setFixedWidth(std::min(220, QFontMetrics(font).horizontalAdvance(text) + 50));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        painter.setPen(QPen(skin.hairline, 1));
        painter.setBrush(skin.inset);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        const QColor ink = isEnabled() ? skin.text : skin.subtext;
        // The icon also decides the layout: a close mark sits at the right after the text, any
        // other icon at the left before it. The mark has no tap area of its own, the whole chip
        // reacts.
        const bool trailing = _icon == Icons::close;
        const QRectF iconBox = trailing ? QRectF(width() - 28, 0, 22, height()) : QRectF(8, 0, 22, height());
        paintIcon(painter, _icon, iconBox, 18, ink);
        painter.setPen(ink);
        const QRectF textBox = trailing ? QRectF(12, 0, width() - 42, height()) : QRectF(32, 0, width() - 42, height());
        // Elided in the middle, so that a file name keeps its beginning and its extension.
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font()).elidedText(_text, Qt::ElideMiddle, int(textBox.width())));
    }

private:
    Icon _icon;
    QString _text;
};

}  // namespace

// Returns a reference to the one shared function, so assigning to it replaces the file dialog for
// posters and photos alike. An empty path means that nothing was chosen.
std::function<QString(QWidget* context)>& reviewImagePicker()
{
    static std::function<QString(QWidget*)> picker = [](QWidget* context) {
        return QFileDialog::getOpenFileName(context, QString(), QString(),
                                            QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.avif *.gif *.bmp)"));
    };
    return picker;
}

// With an existing review, its own kind, title and year replace the arguments. The constructor
// starts no request; the first search waits until the editor is shown.
ReviewEditor::ReviewEditor(std::optional<WorkReview> existing, QString kind, QString title, int year, QWidget* parent)
    : QWidget(parent)
    , _existing(std::move(existing))
    , _kind(_existing ? QString::fromStdString(_existing->kind()) : std::move(kind))
    , _catalogue(new ReviewCatalogue(this))
{
    setObjectName(QStringLiteral("reviewEditor"));
    if (_existing) {
        // Loaded before the widgets are made, because the title, year, stars and slider below take
        // their first values from here.
        _rating = reviewScoreSteps(*_existing);
        _loved = _existing->loved();
        _posterId = _existing->has_poster() ? _existing->poster().id() : 0;
        _sourceKey = QString::fromStdString(_existing->source_key());
        _synopsis = QString::fromStdString(_existing->synopsis());
        _photos.assign(_existing->photos().begin(), _existing->photos().end());
        title = QString::fromStdString(_existing->title());
        year = _existing->year();
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 8, 16, 16);
    outer->setSpacing(0);
    const bool editing = _existing.has_value();
    _header = new SheetHeader([editing] { return editing ? appStrings().reviewEdit() : appStrings().reviewNew(); },
                              [] { return appStrings().commonDone(); }, [this] { save(); }, false, this);
    outer->addWidget(_header);

    // 1. The kind.
    _kindMenu = new QComboBox(this);
    _kindMenu->setObjectName(QStringLiteral("reviewKind"));
    // The item text is translated while the item data keeps the kind itself. Lookups go by the
    // data, so a change of language only has to rewrite the texts.
    for (const QString& known : reviewKinds())
        _kindMenu->addItem(reviewKindName(appStrings(), known), known);
    _kindMenu->setCurrentIndex(_kindMenu->findData(_kind));
    followSkinStyle(_kindMenu, reviewEditorFieldCss);
    // activated comes from the user's choice alone, so the setCurrentIndex() in refresh() does not
    // start a search.
    connect(_kindMenu, &QComboBox::activated, this, [this](int index) {
        chooseKind(_kindMenu->itemData(index).toString());
    });
    outer->addWidget(_kindMenu);
    outer->addSpacing(12);

    // 2. The work beside the poster box.
    auto* work = new QHBoxLayout;
    work->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    _title = new QLineEdit(title, this);
    _title->setObjectName(QStringLiteral("reviewTitle"));
    QFont titleFont = _title->font();
    titleFont.setPixelSize(textPx(20));
    titleFont.setBold(true);
    _title->setFont(titleFont);
    followSkinStyle(_title, reviewEditorFieldCss);
    // textEdited reports typing only. When select() sets the title, no search follows that would
    // wipe the work just picked. textChanged below reports both, as the state of the save button
    // depends on the text either way.
    connect(_title, &QLineEdit::textEdited, this, [this](const QString& text) { editTitle(text); });
    connect(_title, &QLineEdit::textChanged, this, [this] { refresh(); });
    column->addWidget(_title);

    _statusRow = new QWidget(this);
    auto* statusLayout = new QHBoxLayout(_statusRow);
    statusLayout->setContentsMargins(0, 6, 0, 0);
    _status = new QLabel(_statusRow);
    _status->setObjectName(QStringLiteral("reviewSearchStatus"));
    statusLayout->addWidget(_status);
    _retry = new LabelButton(appStrings().commonRetry(), 12, QFont::DemiBold, QSize(0, 22), 6, _statusRow);
    _retry->setObjectName(QStringLiteral("reviewRetry"));
    _retry->setOnTap([this] { retry(); });
    statusLayout->addWidget(_retry);
    statusLayout->addStretch(1);
    column->addWidget(_statusRow);

    _hitsBox = new QWidget(this);
    _hitsColumn = new QVBoxLayout(_hitsBox);
    _hitsColumn->setContentsMargins(0, 4, 0, 0);
    _hitsColumn->setSpacing(0);
    column->addWidget(_hitsBox);

    _directorsLine = new QLabel(this);
    _directorsLine->setObjectName(QStringLiteral("reviewDirectors"));
    _directorsLine->setWordWrap(true);
    followSkinStyle(_directorsLine, [](const KestuSkin& skin) { return reviewEditorCss(skin.subtext, 13); });
    column->addWidget(_directorsLine);

    column->addSpacing(8);
    auto* yearRow = new QHBoxLayout;
    _yearLabel = new QLabel(this);
    followSkinStyle(_yearLabel, [](const KestuSkin& skin) { return reviewEditorCss(skin.subtext, 14); });
    yearRow->addWidget(_yearLabel, 1);
    _year = new QLineEdit(reviewEditorYearText(year), this);
    _year->setObjectName(QStringLiteral("reviewYear"));
    _year->setAlignment(Qt::AlignRight);
    // A hint for on-screen keyboards, not a check: other text can still be entered, and
    // typedYear() reads it when the request is built.
    _year->setInputMethodHints(Qt::ImhDigitsOnly);
    _year->setFixedWidth(90);
    followSkinStyle(_year, reviewEditorFieldCss);
    yearRow->addWidget(_year);
    column->addLayout(yearRow);

    column->addSpacing(12);
    auto* scoreRow = new QHBoxLayout;
    scoreRow->setSpacing(0);
    _stars = new Stars(_rating, 26, reviewGreen, this);
    _stars->setObjectName(QStringLiteral("reviewStars"));
    _stars->setOnChanged([this](int steps) { setRating(steps); });
    scoreRow->addWidget(_stars);
    scoreRow->addSpacing(6);
    _scoreLabel = new QLabel(this);
    _scoreLabel->setObjectName(QStringLiteral("reviewScoreLabel"));
    followSkinStyle(_scoreLabel, [](const KestuSkin& skin) { return reviewEditorCss(skin.text, 15); });
    scoreRow->addWidget(_scoreLabel);
    scoreRow->addSpacing(6);
    _heart = new ReviewHeartToggle(this);
    _heart->setObjectName(QStringLiteral("reviewLoved"));
    _heart->setOnTap([this] { toggleLoved(); });
    scoreRow->addWidget(_heart);
    scoreRow->addStretch(1);
    column->addLayout(scoreRow);

    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setObjectName(QStringLiteral("reviewSlider"));
    _slider->setRange(0, kMaxScoreSteps);
    _slider->setPageStep(1);
    // Set before the connection is made, so the first value does not come back as a change of
    // rating.
    _slider->setValue(_rating);
    // Stars and slider are two views of _rating. A value that equals it is no news and is dropped
    // here.
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        if (!_busy && value != _rating)
            setRating(value);
    });
    column->addWidget(_slider);
    work->addLayout(column, 1);

    _posterBox = new ReviewPosterBox(this);
    _posterBox->setOnTap([this] { pickPoster(); });
    work->addWidget(_posterBox, 0, Qt::AlignTop);
    outer->addLayout(work);

    // 3. The synopsis.
    outer->addSpacing(12);
    _synopsisLine = new QLabel(this);
    _synopsisLine->setObjectName(QStringLiteral("reviewSynopsis"));
    _synopsisLine->setWordWrap(true);
    followSkinStyle(_synopsisLine, [](const KestuSkin& skin) {
        return reviewEditorCss(skin.subtext, 13) + QStringLiteral("padding-bottom: 12px;");
    });
    outer->addWidget(_synopsisLine);

    // 4. The text.
    _body = new QPlainTextEdit(this);
    _body->setObjectName(QStringLiteral("reviewBody"));
    if (_existing)
        _body->setPlainText(QString::fromStdString(_existing->body()));
    followSkinStyle(_body, reviewEditorFieldCss);
    _body->setMinimumHeight(90);
    // Grows to about twelve lines, plus 16 pixels for frame and padding; longer text scrolls
    // inside the field.
    _body->setMaximumHeight(12 * QFontMetrics(_body->font()).lineSpacing() + 16);
    outer->addWidget(_body);

    // 5. The photos.
    outer->addSpacing(10);
    _photosBox = new QWidget(this);
    _photosBox->setObjectName(QStringLiteral("reviewPhotos"));
    // The constructor attaches the layout to the widget, which then owns it; rebuildPhotos() gets
    // it back through layout().
    new QHBoxLayout(_photosBox);
    _photosBox->layout()->setContentsMargins(0, 0, 0, 0);
    _photosBox->layout()->setSpacing(6);
    outer->addWidget(_photosBox);

    // 6. The error.
    _errorLine = new QLabel(this);
    _errorLine->setObjectName(QStringLiteral("reviewError"));
    _errorLine->setWordWrap(true);
    _errorLine->setStyleSheet(reviewEditorCss(reviewRed, 13) + QStringLiteral("padding-top: 12px;"));
    outer->addWidget(_errorLine);
    outer->addStretch(1);

    // The rows and chips are made with the words and colours of their time:
    // they are made again, as is what refresh() hands over.
    onSkinChange(this, [this] {
        _retry->setColor(skinOf(this).accent);
        refresh();
    });
    onLanguageChange(this, [this] {
        const AppLocalizations& s = appStrings();
        for (int i = 0; i < _kindMenu->count(); ++i)
            _kindMenu->setItemText(i, reviewKindName(s, _kindMenu->itemData(i).toString()));
        _retry->setLabel(s.commonRetry());
        _heart->setToolTip(s.reviewLoved());
        _body->setPlaceholderText(s.reviewBodyHint());
        // Before refresh(), because new chips are made enabled and refresh() then applies _busy to
        // them.
        rebuildPhotos();
        refresh();
    });
}

// Both are ended while the members still exist: the delayed search holds a bare `this`, and
// closing the catalogue ends the requests that lookup(), fetchDirectors() and fetchPoster() may be
// waiting for.
ReviewEditor::~ReviewEditor()
{
    _debounce.stop();
    _catalogue->close();
}

QString ReviewEditor::titleText() const { return _title->text(); }
QString ReviewEditor::yearText() const { return _year->text(); }
void ReviewEditor::setYearText(const QString& text) { _year->setText(text); }
void ReviewEditor::setBodyText(const QString& text) { _body->setPlainText(text); }

// Joins what is known about a hit and leaves out the rest. A track key with year 1999 and the
// synopsis "a", newline, "b" gives "Song · 1999 · a b"; line breaks become spaces because the row
// shows a single line. Keys with neither prefix get no type word.
QString ReviewEditor::hitLine(const CatalogueWork& work, bool russian)
{
    QStringList parts;
    if (work.key.startsWith(QStringLiteral("itunes-track:")))
        parts << (russian ? QStringLiteral("Песня") : QStringLiteral("Song"));
    else if (work.key.startsWith(QStringLiteral("itunes:")))
        parts << (russian ? QStringLiteral("Альбом") : QStringLiteral("Album"));
    if (work.year > 0)
        parts << QString::number(work.year);
    if (!work.synopsis.isEmpty())
        parts << work.synopsis;
    return parts.join(QStringLiteral(" · ")).replace(u'\n', u' ');
}

// A picked work takes precedence over the state of the search. Ready with hits gives the same
// prompt as idle, since the hits themselves are listed below it.
QString ReviewEditor::statusText() const
{
    if (!_sourceKey.isEmpty()) {
        const auto source = catalogueSource(_sourceKey, _kind);
        return QStringLiteral("✓ ") + (source ? source->name : reviewEditorPair("From catalogue", "Из каталога"));
    }
    switch (_searchState) {
    case SearchState::loading:
        return reviewEditorPair("Searching the catalogue…", "Ищем в каталоге…");
    case SearchState::failed:
        return reviewEditorPair("Catalogue unavailable", "Каталог недоступен");
    case SearchState::ready:
        if (_hits.empty())
            return reviewEditorPair("No matches", "Совпадений нет");
        break;
    case SearchState::idle:
        break;
    }
    return reviewEditorPair("Search catalogue", "Поиск в каталоге");
}

// A title of spaces does not count. refresh() uses this for the button and save() asks again
// before it acts.
bool ReviewEditor::canSave() const { return !_title->text().trimmed().isEmpty() && !_busy; }

void ReviewEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_shown)
        firstShown();
}

// Show events can come more than once, for example after the window was hidden, so _shown lets the
// first requests go out a single time.
void ReviewEditor::firstShown()
{
    if (_shown)
        return;
    _shown = true;
    if (_kind == u"film" && !_sourceKey.isEmpty()) {
        // _directors has two kinds of "nothing": unset means that no names are wanted, empty means
        // that they were asked for. It must be set before fetchDirectors(), which discards its
        // answer when it finds it unset.
        _directors = QString();
        runLogged(fetchDirectors(_sourceKey), QStringLiteral("review editor directors"));
    }
    // A review that already has a source is not searched for, because search() would clear that
    // source and the synopsis. Length is counted in code points: a single emoji is two UTF-16
    // units but one character here.
    if (_sourceKey.isEmpty() && _title->text().trimmed().toUcs4().size() > 1)
        search(_title->text(), false);
}

void ReviewEditor::chooseKind(const QString& kind)
{
    // Choosing the same kind again does nothing, as a new search would drop the picked work.
    if (_busy || kind == _kind)
        return;
    _kind = kind;
    search(_title->text(), false);
}

void ReviewEditor::editTitle(const QString& text)
{
    // When the call comes from the field itself the text is already there. Setting it again would
    // move the cursor to the end in the middle of typing.
    if (_title->text() != text)
        _title->setText(text);
    search(text, false);
}

void ReviewEditor::retry()
{
    if (_busy)
        return;
    search(_title->text(), true);
}

// Starts over for a changed title or kind. What came from an earlier pick, such as source,
// directors and synopsis, is cleared because it may not fit the new text; year and poster stay.
// With `immediate` the lookup skips the delay.
void ReviewEditor::search(const QString& text, bool immediate)
{
    const QString t = text.trimmed();
    const QString k = _kind;
    // Raised even when the text is too short to search, so that the answer to an earlier lookup is
    // dropped in that case too.
    const int n = ++_searchSeq;
    const bool searchable = t.toUcs4().size() >= 2 && isReviewKind(k);
    _debounce.stop();
    _hits.clear();
    _sourceKey.clear();
    _directors.reset();
    // Set to an empty string, not reset: request() then sends an empty original title, whereas an
    // unset one leaves the field out, as for an existing review whose title was not touched.
    _originalTitle = QString();
    _synopsis.clear();
    _searchState = searchable ? SearchState::loading : SearchState::idle;
    refresh();
    if (!searchable)
        return;
    const QString lang = appStrings().localeName();
    // Holds copies of the kind, text, language and number of this call, so the delayed lookup does
    // not depend on what the fields contain by then.
    auto run = [this, k, t, lang, n] { runLogged(lookup(k, t, lang, n), QStringLiteral("review catalogue search")); };
    if (immediate)
        run();
    else
        _debounce.start(k == u"music" ? musicSearchDelayMs : searchDelayMs, run);
}

// Stores its result only if `seq` is still the current number. If "al" was sent as 5 and "ali" as
// 6, a late answer to 5 is ignored and the hits of 6 remain.
QCoro::Task<void> ReviewEditor::lookup(QString kind, QString text, QString lang, int seq)
{
    QPointer<ReviewEditor> self(this);
    try {
        auto finding = _catalogue->find(kind, text, lang);
        std::vector<CatalogueWork> found = co_await finding;
        if (!self || _searchSeq != seq)
            co_return;
        _hits = std::move(found);
        _searchState = SearchState::ready;
    } catch (...) {
        // The same test for errors: the failure of an outdated search must not replace the state
        // of the newer one.
        if (!self || _searchSeq != seq)
            co_return;
        _searchState = SearchState::failed;
    }
    refresh();
}

QCoro::Task<void> ReviewEditor::fetchDirectors(QString key)
{
    QPointer<ReviewEditor> self(this);
    QString names;
    try {
        auto asking = _catalogue->directors(key);
        names = co_await asking;
    } catch (...) {
        // A failure looks the same as a film without directors, since refresh() hides the line for
        // empty names.
        names.clear();
    }
    // A newer pick or search decides what is shown.
    if (!self || _sourceKey != key || !_directors)
        co_return;
    _directors = names;
    refresh();
}

// Takes over a hit: ends the search, copies the work into the form and locks it until
// fetchPoster() is through.
void ReviewEditor::select(CatalogueWork work)
{
    // `work` may be one of the hits cleared below: it is a copy.
    if (_busy)
        return;
    _debounce.stop();
    // A lookup still on its way would otherwise bring its hits back over the picked work.
    ++_searchSeq;
    _hits.clear();
    _searchState = SearchState::idle;
    _sourceKey = work.key;
    _directors.reset();
    _originalTitle = work.originalTitle;
    QStringList lines;
    if (!work.synopsis.isEmpty())
        lines << work.synopsis;
    // For a book the time of writing is added as a line of its own below the synopsis, and
    // request() sends it as part of the synopsis.
    if (_kind == u"book" && !work.written.isEmpty())
        lines << appStrings().reviewWritten() + QStringLiteral(" ") + work.written;
    _synopsis = lines.join(u'\n');
    // Emits textChanged and so runs refresh() at once, while the tap on a row is still being
    // handled. The hits are already cleared at this point, and rebuildHits() deletes the rows
    // later, not immediately.
    _title->setText(work.title);
    _year->setText(reviewEditorYearText(work.year));
    // The previous poster belongs to another work. If none can be fetched for this one, the review
    // is saved with poster id 0.
    _posterId = 0;
    _posterBytes.reset();
    // Must be set before fetchPoster() starts. The coroutine runs at once and clears _busy at its
    // end, so setting it afterwards could leave the form locked.
    _busy = true;
    if (_kind == u"film") {
        _directors = QString();
        runLogged(fetchDirectors(work.key), QStringLiteral("review editor directors"));
    }
    refresh();
    runLogged(fetchPoster(work), QStringLiteral("review poster"));
}

// Downloads the poster, encodes it, uploads it and keeps the id of the stored copy. A failure at
// any step leaves the work picked, without a poster and without a message.
QCoro::Task<void> ReviewEditor::fetchPoster(CatalogueWork work)
{
    QPointer<ReviewEditor> self(this);
    try {
        auto fetching = _catalogue->poster(work);
        std::optional<CataloguePoster> poster = co_await fetching;
        if (poster && self) {
            // The name is made from the subtype, so image/webp gives "poster.webp".
            const QString name = QStringLiteral("poster.") + poster->mime.mid(poster->mime.lastIndexOf(u'/') + 1);
            auto encoding = encodeForUpload(poster->bytes, name, poster->mime);
            std::optional<EncodedMedia> encoded = co_await encoding;
            if (self) {
                // No encoded result means that the bytes are uploaded as they came.
                auto uploading = encoded ? media().upload(encoded->bytes, encoded->fileName, encoded->mimeType)
                                         : media().upload(poster->bytes, name, poster->mime);
                Attachment stored = co_await uploading;
                if (self) {
                    // Id and bytes are set together after the upload, so the box does not show a
                    // picture that a save would not send.
                    _posterId = stored.id();
                    _posterBytes = encoded ? encoded->bytes : poster->bytes;
                }
            }
        }
    } catch (...) {
        // The work stays picked without a poster.
    }
    // Outside the try block, because the lock set in select() has to be released after success,
    // failure and "no poster" alike.
    if (self) {
        _busy = false;
        refresh();
    }
}

void ReviewEditor::setRating(int steps)
{
    if (_busy)
        return;
    // Stars and slider both end here, so _rating stays between 0 and kMaxScoreSteps whichever of
    // them sent the value.
    _rating = std::clamp(steps, 0, kMaxScoreSteps);
    refresh();
}

void ReviewEditor::toggleLoved()
{
    _loved = !_loved;
    refresh();
}

void ReviewEditor::pickPoster()
{
    if (_busy)
        return;
    runLogged(runPickPoster(), QStringLiteral("review poster file"));
}

// Works like fetchPoster() with a file from disk, except that its errors are shown in the form.
QCoro::Task<void> ReviewEditor::runPickPoster()
{
    QPointer<ReviewEditor> self(this);
    // Locked before the dialog opens, because the dialog runs its own event loop and the form
    // would otherwise still react.
    _busy = true;
    _error.reset();
    refresh();
    const QString path = reviewImagePicker() ? reviewImagePicker()(this) : QString();
    // The editor may have been destroyed while the dialog was open, hence the test before any
    // member is used.
    if (!path.isEmpty() && self) {
        try {
            const QFileInfo file(path);
            const QString name = file.fileName();
            const QString type = mimeFromName(name);
            // The size is known before anything is read: an oversized file is never loaded.
            if (!type.startsWith(QStringLiteral("image/")) || file.size() > media().uploadLimit())
                throw std::invalid_argument(QStringLiteral("%1 cannot be used as a poster").arg(name).toStdString());
            QFile input(path);
            if (!input.open(QIODevice::ReadOnly))
                throw std::runtime_error(QStringLiteral("%1 cannot be read").arg(name).toStdString());
            // Reads one byte more than allowed. The file may have grown since its size was
            // checked, and that extra byte is enough to show it without loading the rest.
            const QByteArray bytes = input.read(media().uploadLimit() + 1);
            if (bytes.size() > media().uploadLimit())
                throw std::invalid_argument(QStringLiteral("%1 cannot be used as a poster").arg(name).toStdString());
            auto encoding = encodeForUpload(bytes, name, type);
            std::optional<EncodedMedia> encoded = co_await encoding;
            if (self) {
                auto uploading = encoded ? media().upload(encoded->bytes, encoded->fileName, encoded->mimeType)
                                         : media().upload(bytes, name, type);
                Attachment stored = co_await uploading;
                if (self) {
                    _posterId = stored.id();
                    // The box shows the file as picked, even if an encoded form of it was
                    // uploaded.
                    _posterBytes = bytes;
                }
            }
        } catch (const std::exception& failure) {
            // The text of the exception is shown as it stands; the ones thrown above already name
            // the file.
            if (self)
                _error = QString::fromUtf8(failure.what());
        } catch (...) {
            if (self)
                _error = friendlyError(std::current_exception());
        }
    }
    // Also reached when the dialog was cancelled, so the lock is released then as well.
    if (self) {
        _busy = false;
        refresh();
    }
}

void ReviewEditor::pickPhoto()
{
    if (_busy || int(_photos.size()) >= maxPhotos)
        return;
    runLogged(runPickPhoto(), QStringLiteral("review photo"));
}

// Adds one photo. Problems are reported in a toast and not in the error line, so the toast can
// appear even when the editor is already gone.
QCoro::Task<void> ReviewEditor::runPickPhoto()
{
    QPointer<ReviewEditor> self(this);
    _busy = true;
    refresh();
    const QString path = reviewImagePicker() ? reviewImagePicker()(this) : QString();
    if (!path.isEmpty() && self) {
        const QFileInfo file(path);
        const QString type = mimeFromName(file.fileName());
        if (!type.startsWith(QStringLiteral("image/"))) {
            showAppToast(QStringLiteral("%1 is not a picture").arg(file.fileName()));
        } else if (file.size() > media().uploadLimit()) {
            showAppToast(QStringLiteral("%1 is too large").arg(file.fileName()));
        } else {
            try {
                // Passes the path on, so the file is not read into memory here as it is for a
                // poster.
                auto uploading = media().uploadFile(path, file.fileName(), type);
                Attachment stored = co_await uploading;
                // The count is tested again after the wait, and the list does not pass maxPhotos.
                if (self && int(_photos.size()) < maxPhotos)
                    _photos.push_back(stored);
            } catch (...) {
                showAppToast(friendlyError(std::current_exception()));
            }
        }
    }
    if (self) {
        _busy = false;
        // The chips have to be made before refresh(), which then sets whether they are enabled.
        rebuildPhotos();
        refresh();
    }
}

// `index` is the position the chip had when it was made. The rebuild after each removal renumbers
// the chips: with A, B and C, removing 0 leaves B at 0 and C at 1.
void ReviewEditor::removePhoto(int index)
{
    if (_busy || index < 0 || index >= int(_photos.size()))
        return;
    _photos.erase(_photos.begin() + index);
    rebuildPhotos();
    refresh();
}

// Reads the title, year and text straight from their fields and the rest from the state. The id is
// 0 for a new review.
SaveWorkReviewRequest ReviewEditor::request() const
{
    SaveWorkReviewRequest request;
    request.set_id(_existing ? _existing->id() : 0);
    request.set_kind(_kind.toStdString());
    request.set_title(_title->text().trimmed().toStdString());
    request.set_year(typedYear(_year->text()));
    const WireRating wire = wireRatingOf(_rating);
    request.set_rating(wire.rating);
    request.set_rating_half(wire.half);
    request.set_loved(_loved);
    request.set_body(_body->toPlainText().trimmed().toStdString());
    request.set_poster_id(_posterId);
    request.set_source_key(_sourceKey.toStdString());
    request.set_synopsis(_synopsis.toStdString());
    for (const Attachment& photo : _photos)
        request.add_photo_ids(photo.id());
    // Set on each request, also with an empty list, since _photos holds the complete set and not
    // the changes made to it.
    request.set_replace_photos(true);
    if (_originalTitle)
        request.set_catalogue_original_title(_originalTitle->toStdString());
    return request;
}

void ReviewEditor::save()
{
    if (!canSave())
        return;
    runLogged(runSave(), QStringLiteral("review save"));
}

// Sends the review and passes the saved one to the handler. The request is built before the first
// wait, from the form as it was when saving began.
QCoro::Task<void> ReviewEditor::runSave()
{
    QPointer<ReviewEditor> self(this);
    _busy = true;
    _error.reset();
    refresh();
    try {
        auto saving = api::saveWorkReview(session().api(), request());
        WorkReview saved = co_await saving;
        // _busy stays set after success, so the form cannot be saved twice while it closes. The
        // handler may bring the editor down, and nothing below touches it afterwards.
        if (self && _onSaved)
            _onSaved(saved);
    } catch (...) {
        if (self) {
            _busy = false;
            _error = friendlyError(std::current_exception());
            refresh();
        }
    }
}

void ReviewEditor::rebuildHits()
{
    // A row may be the one whose tap got here: it goes on a later turn.
    while (QLayoutItem* item = _hitsColumn->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, which does not own the widget, so the two are
        // deleted separately.
        delete item;
    }
    for (const CatalogueWork& work : _hits) {
        auto* row = new ReviewHitRow(work, _hitsBox);
        row->setObjectName(QStringLiteral("reviewHit"));
        // The row keeps its own copy of the work, because select() clears _hits while the tap is
        // being handled.
        row->setOnTap([this, work] { select(work); });
        row->setEnabled(!_busy);
        _hitsColumn->addWidget(row);
    }
    _hitsBox->setVisible(!_hits.empty());
}

// Makes the chips anew from _photos. Old chips are hidden now and deleted on a later turn, since
// one of them may be the sender of the tap that led here.
void ReviewEditor::rebuildPhotos()
{
    // The cast holds because the constructor gave _photosBox a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(_photosBox->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (std::size_t i = 0; i < _photos.size(); ++i) {
        auto* chip = new ReviewChip(Icons::close, QString::fromStdString(_photos[i].filename()), _photosBox);
        chip->setObjectName(QStringLiteral("reviewPhotoChip"));
        chip->setOnTap([this, i] { removePhoto(int(i)); });
        row->addWidget(chip);
    }
    // With maxPhotos reached the add chip is left out, which matches the test in pickPhoto().
    if (int(_photos.size()) < maxPhotos) {
        auto* add = new ReviewChip(ReviewIcons::addPhoto, appStrings().reviewAddPhoto(), _photosBox);
        add->setObjectName(QStringLiteral("reviewAddPhoto"));
        add->setOnTap([this] { pickPhoto(); });
        row->addWidget(add);
    }
    row->addStretch(1);
}

// Brings the widgets into line with the state and may be called at any time and repeatedly. The
// texts of title, year and body are left alone: those fields are themselves the state that
// request() reads.
void ReviewEditor::refresh()
{
    const KestuSkin& skin = skinOf(this);
    const AppLocalizations& s = appStrings();
    _header->setBusy(_busy);
    if (_header->actionButton())
        _header->actionButton()->setEnabled(canSave());

    const int kindIndex = _kindMenu->findData(_kind);
    _kindMenu->setCurrentIndex(kindIndex);
    _kindMenu->setEnabled(!_busy);
    _title->setEnabled(!_busy);
    _title->setPlaceholderText(_kind == u"music"
                                   ? reviewEditorPair("Artist, album or song", "Исполнитель, альбом или песня")
                                   : s.reviewTitleHint());

    _statusRow->setVisible(isReviewKind(_kind));
    _status->setText(statusText());
    _status->setStyleSheet(reviewEditorCss(_sourceKey.isEmpty() ? skin.subtext : skin.accent, 12));
    // Offered after a failed search as long as no work is picked.
    _retry->setVisible(_sourceKey.isEmpty() && _searchState == SearchState::failed);
    _retry->setEnabled(!_busy);
    rebuildHits();

    // Names that were asked for but have not arrived are still empty, so the line stays hidden
    // until there is something to show.
    const bool showDirectors = _kind == u"film" && _directors && !_directors->isEmpty();
    _directorsLine->setVisible(showDirectors);
    if (showDirectors)
        _directorsLine->setText(s.reviewDirectedBy() + QStringLiteral(" · ") + *_directors);

    _yearLabel->setText(_kind == u"book" ? s.reviewFirstPublished() : s.musicYear());
    _stars->setValue(_rating);
    _stars->setEditable(!_busy);
    _scoreLabel->setText(reviewScoreLabel(_rating));
    static_cast<ReviewHeartToggle*>(_heart)->setLoved(_loved);
    {
        // setValue() would emit valueChanged and come back through the slider's handler; the
        // blocker ends with this scope.
        const QSignalBlocker quiet(_slider);
        _slider->setValue(_rating);
    }
    _slider->setEnabled(!_busy);
    _slider->setToolTip(reviewScoreLabel(_slider->value()));
    _slider->setAccessibleDescription(reviewScoreLabel(_slider->value()));
    // The cast relies on the constructor having made _posterBox as a ReviewPosterBox; the same
    // goes for _heart above.
    static_cast<ReviewPosterBox*>(_posterBox)->display(_posterBytes, _existing, _posterId);
    _posterBox->setEnabled(!_busy);

    _synopsisLine->setVisible(!_synopsis.isEmpty());
    if (!_synopsis.isEmpty()) {
        // At most three lines.
        const QStringList lines = _synopsis.split(u'\n');
        _synopsisLine->setText(lines.mid(0, 3).join(u'\n'));
        // The cut above counts line breaks only. Long lines wrap, so the height is limited as
        // well: three lines of text plus 14 pixels, which take in the 12 of the bottom padding.
        _synopsisLine->setMaximumHeight(3 * QFontMetrics(_synopsisLine->font()).lineSpacing() + 14);
    }
    // The children include the layout, which is no widget, so the cast filters it out.
    for (QObject* child : _photosBox->children())
        if (auto* chip = qobject_cast<QWidget*>(child))
            chip->setEnabled(!_busy);
    _errorLine->setVisible(_error.has_value());
    _errorLine->setText(_error.value_or(QString()));
}

// --- the sheet ---

namespace {

// Puts the editor into a scrolling card and ends with answer 1 after a save and 0 on cancel.
class ReviewEditorSheet : public WindowModal {
public:
    ReviewEditorSheet(QWidget* window, std::optional<WorkReview> existing, QString kind, QString title, int year)
        : WindowModal(window, {true, 620, 22}, 0)
    {
        setObjectName(QStringLiteral("reviewEditorSheet"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(0, 0, 0, 0);
        auto* scroller = new QScrollArea(card());
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidgetResizable(true);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Made without a parent: setWidget() below gives it to the scroll area, which then owns
        // it.
        editor = new ReviewEditor(std::move(existing), std::move(kind), std::move(title), year);
        scroller->setWidget(editor);
        scroller->viewport()->setAutoFillBackground(false);
        column->addWidget(scroller);
        // As tall as the form needs but at least 24 pixels less than the window: a form of 700 in
        // a window of 600 gets 576 and scrolls. The height is set once, when the sheet is made.
        card()->setFixedHeight(std::min(window->height() - 24, editor->sizeHint().height() + 24));
        editor->setOnSaved([this](const WorkReview& review) {
            saved = review;
            answer(1);
        });
        editor->header()->setOnCancel([this] { answer(0); });
        open();
    }

    ReviewEditor* editor = nullptr;
    std::optional<WorkReview> saved;
};

}  // namespace

// Opens the sheet and waits for its answer. Cancelling and having no window to open in look the
// same to the caller: both return nothing.
QCoro::Task<std::optional<WorkReview>> showReviewEditor(QWidget* context, std::optional<WorkReview> existing,
                                                        QString kind, QString title, int year)
{
    if (!context || !context->window())
        co_return std::nullopt;
    // Shared with the handler, so the review can be read after the wait without touching the
    // sheet, which may be gone by then.
    auto result = std::make_shared<std::optional<WorkReview>>();
    auto* sheet = new ReviewEditorSheet(context->window(), std::move(existing), std::move(kind), std::move(title), year);
    sheet->editor->setOnSaved([sheet, result](const WorkReview& review) {
        *result = review;
        // Comes after the result is stored, because the answer is what ends the wait below.
        sheet->answer(1);
    });
    co_await qCoro(sheet, &WindowModal::answered);
    co_return *result;
}

}  // namespace kestu
