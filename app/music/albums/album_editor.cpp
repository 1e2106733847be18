/*
 * Lets the user put an album together, uploads and saves it, and offers stored albums for sending
 * in a chat. The editor keeps drafts, cover, busy flag and messages as members; rebuild() brings
 * the header, messages and cover in line with them, and rebuildTracks() makes the track rows anew.
 * save() uploads the cover and then the tracks one by one, and remembers finished uploads so that
 * a repeated save can reuse them. A modal sheet holds the editor, and the albums section opens
 * that sheet or stages a stored album in the composer. The coroutines watch their widget through a
 * QPointer, because it can be closed while they wait.
 */
#include "app/music/albums/album_editor.h"

#include <algorithm>
#include <utility>

#include <QtCore/QDate>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/chat/chat_controller.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/audio_tags.h"
#include "app/media/media.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/music/album_art.h"
#include "app/music/albums/album_card.h"
#include "app/music/music_library.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/ask_again.h"
#include "app/net/session.h"
#include "app/playback/upload_encode.h"
#include "app/shell_port/attach_hooks.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

// The height of a track row, and also the divisor that turns a drop position into a track index.
constexpr int kAlbumTrackRow = 44;
constexpr Icon albumEditorAlbumIcon{0xe019};

QFont editorFont(int pixels, int weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(textPx(pixels));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// The file name without its last extension ("a.b.mp3" → "a.b").
QString albumBareName(const QString& name)
{
    // A dot in first place does not count, so ".mp3" keeps its whole name, as does a name without
    // a dot.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// A chosen cover picture, 170 square, cropped to fill, corners 6.
class AlbumPickedCover : public QWidget {
public:
    AlbumPickedCover(const QByteArray& bytes, QWidget* parent)
        : QWidget(parent)
        , _image(QImage::fromData(bytes))
    {
        setFixedSize(170, 170);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        p.setClipPath(clip);
        // The picture is scaled to cover the square and centred: one of 400 by 200 becomes 340 by
        // 170 and is drawn from x = -85, which crops both sides equally.
        const QSize fill = _image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRect(QPoint((width() - fill.width()) / 2, (height() - fill.height()) / 2), fill), _image);
    }

private:
    QImage _image;
};

// The "Add a cover" label over the sleeve's top left corner.
class AlbumCoverLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 0x8C));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        // This painter has to end before QLabel opens its own on the same widget. The order also
        // puts the text on top of the dark plate.
        p.end();
        QLabel::paintEvent(event);
    }
};

class AlbumEditorSheet : public WindowModal {
public:
    explicit AlbumEditorSheet(QWidget* window)
        : WindowModal(window, {true, 620, 22}, 0)
    {
        setObjectName(QStringLiteral("album editor sheet"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(0, 0, 0, 0);
        editor = new AlbumEditor(card());
        column->addWidget(editor);
        fitCard(window->height());
        connect(editor, &AlbumEditor::saved, this, [this] { answer(1); });
        connect(editor, &AlbumEditor::cancelled, this, [this] { answer(0); });
        open();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Escape leaves only while no save runs.
        if (editor->busy())
            return;
        WindowModal::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        fitCard(height());
        WindowModal::resizeEvent(event);
    }

    AlbumEditor* editor = nullptr;

private:
    // The card keeps 24 pixels of the window free and grows to 760 at most: a window of 700 gives
    // 676, one of 900 gives 760, and a tiny one gives 0 rather than a negative height.
    void fitCard(int windowHeight) { card()->setFixedHeight(std::max(0, std::min(windowHeight - 24, 760))); }
};

}  // namespace

// An empty field, a text that is no number and a year outside 1000 to 2100 give 0. " 1999 " gives
// 1999, "99" gives 0.
int albumYearToStore(const QString& field)
{
    bool ok = false;
    const int year = field.trimmed().toInt(&ok);
    return ok && year >= 1000 && year <= 2100 ? year : 0;
}

// Returns a reference to one function shared by the whole program, so assigning to it replaces the
// picker for later picks in each editor.
std::function<QCoro::Task<QStringList>(QWidget*)>& AlbumEditor::audioFilesPicker()
{
    static std::function<QCoro::Task<QStringList>(QWidget*)> pick = [](QWidget*) -> QCoro::Task<QStringList> {
        QStringList paths;
        // A copy in the coroutine's frame, so it stays alive until the pick is done. Without a
        // picker the result is an empty list.
        const auto pickedAudio = MusicLibrary::audioPicker();
        if (!pickedAudio)
            co_return paths;
        // Picks without a path are left out, because addTracks opens its files by path.
        for (const PickedAudio& picked : co_await pickedAudio())
            if (!picked.path.isEmpty())
                paths << picked.path;
        co_return paths;
    };
    return pick;
}

// The same kind of shared, replaceable function as audioFilesPicker(), here for the cover.
std::function<QCoro::Task<QStringList>(QWidget*)>& AlbumEditor::imagePicker()
{
    static std::function<QCoro::Task<QStringList>(QWidget*)> pick = [](QWidget* context) {
        return pickMedia(context, PickMediaOptions{});
    };
    return pick;
}

AlbumEditor::AlbumEditor(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("album editor"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->setSpacing(0);
    // The header gets its texts as functions. Its action is not set here but by rebuild(), which
    // knows whether the album can be saved.
    _header = new SheetHeader([] { return appStrings().musicNewAlbum(); },
                              [] { return appStrings().musicCreateAndSend(); }, {}, false, this);
    _header->setOnCancel([this] {
        if (!_busy)
            Q_EMIT cancelled();
    });
    outer->addWidget(_header);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }"));
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _coverBox = new QWidget(body);
    _coverBox->setObjectName(QStringLiteral("cover"));
    _coverBox->setFixedSize(190, 200);
    _coverBox->setCursor(Qt::PointingHandCursor);
    // The box itself takes the clicks: the widgets inside are replaced on each rebuild() and let
    // the mouse through.
    _coverBox->installEventFilter(this);
    column->addWidget(_coverBox, 0, Qt::AlignHCenter);

    FormTextField::Options titleOptions;
    titleOptions.title = true;
    // Each change of the title runs rebuild(), which updates the live sleeve and decides whether
    // the save action is on offer. Artist and year do the same below.
    titleOptions.onChanged = [this](const QString&) { rebuild(); };
    auto* title = new FormTextField(titleOptions, body);
    _title = title->lineEdit();
    _title->setObjectName(QStringLiteral("title"));
    auto* artist = new FormInputRow(QString(), QString(), QString(), {}, KeyboardType::text, false, body);
    _artist = artist->lineEdit();
    _artist->setObjectName(QStringLiteral("artist"));
    connect(_artist, &QLineEdit::textChanged, this, [this] { rebuild(); });
    auto* year = new FormInputRow(QString(), QString::number(QDate::currentDate().year()), QString(), {},
                                  KeyboardType::number, false, body);
    _year = year->lineEdit();
    _year->setObjectName(QStringLiteral("year"));
    // With no validator the field accepts whatever is typed; albumYearToStore judges it when
    // saving.
    _year->setValidator(nullptr);
    connect(_year, &QLineEdit::textChanged, this, [this] { rebuild(); });
    column->addWidget(new FormSection(std::nullopt, {title, artist, year}, true, body));

    _trackList = new QWidget(body);
    _trackList->setObjectName(QStringLiteral("tracks"));
    _tracks = new QVBoxLayout(_trackList);
    // Zero margins and zero spacing put row i at y = i * kAlbumTrackRow, which the drop handling
    // in eventFilter relies on.
    _tracks->setContentsMargins(0, 0, 0, 0);
    _tracks->setSpacing(0);
    auto* tracksHeading = new QLabel(body);
    tracksHeading->setFont(editorFont(13, QFont::DemiBold));
    followSkinText(tracksHeading, &KestuSkin::subtext);
    column->addSpacing(FormSection::kGap);
    column->addWidget(tracksHeading);
    column->addSpacing(6);
    column->addWidget(_trackList);

    auto* creditsHeading = new QLabel(body);
    creditsHeading->setFont(editorFont(13, QFont::DemiBold));
    followSkinText(creditsHeading, &KestuSkin::subtext);
    FormTextField::Options creditsOptions;
    creditsOptions.maxLines = 6;
    auto* credits = new FormTextField(creditsOptions, body);
    _credits = credits->textEdit();
    _credits->setObjectName(QStringLiteral("credits"));
    column->addSpacing(FormSection::kGap);
    column->addWidget(creditsHeading);
    column->addSpacing(6);
    column->addWidget(credits);

    _progressLabel = new QLabel(body);
    _progressLabel->setObjectName(QStringLiteral("progress"));
    _progressLabel->setAlignment(Qt::AlignCenter);
    followSkinText(_progressLabel, &KestuSkin::subtext);
    _errorLabel = new QLabel(body);
    _errorLabel->setObjectName(QStringLiteral("error"));
    _errorLabel->setWordWrap(true);
    // The text comes from an exception, so it is shown literally and not interpreted as markup.
    _errorLabel->setTextFormat(Qt::PlainText);
    _errorLabel->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    column->addSpacing(12);
    column->addWidget(_progressLabel);
    column->addWidget(_errorLabel);
    column->addStretch(1);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // Registered last, since the callback uses the fields, the message labels, the cover box and
    // the track list made above. Rows and cover label carry translated or derived text, so they
    // are rebuilt as well.
    onLanguageChange(this, [this, artist, year, tracksHeading, creditsHeading] {
        const AppLocalizations& t = appStrings();
        _title->setPlaceholderText(t.musicAlbumTitleHint());
        _artist->setPlaceholderText(t.musicArtistHint());
        if (auto* label = artist->findChild<QLabel*>())
            label->setText(t.musicArtist());
        if (auto* label = year->findChild<QLabel*>())
            label->setText(t.musicYear());
        tracksHeading->setText(t.musicTracksLabel());
        creditsHeading->setText(t.musicCredits());
        _credits->setPlaceholderText(t.musicCreditsHint());
        rebuild();
        rebuildTracks();
    });
}

AlbumEditor::~AlbumEditor() { _closed = true; }

// Decides both whether the header offers saving and whether save() goes ahead; as it includes
// _busy, a second save cannot start during the first. A title of nothing but spaces does not
// count.
bool AlbumEditor::ready() const { return !_title->text().trimmed().isEmpty() && !_drafts.empty() && !_busy; }

// The summary for the live sleeve. Id and cover stay 0, because a picked picture is drawn by
// AlbumPickedCover instead.
AlbumCardData AlbumEditor::preview() const
{
    AlbumCardData card;
    const QString title = _title->text().trimmed();
    // The hint stands in for a missing title on the sleeve only; save() reads the field itself.
    card.title = title.isEmpty() ? appStrings().musicAlbumTitleHint() : title;
    card.artist = _artist->text().trimmed();
    bool ok = false;
    const int year = _year->text().trimmed().toInt(&ok);
    // There is no range check here, unlike in albumYearToStore, so the sleeve follows the typing:
    // "19" is passed on as 19 although it would be stored as 0.
    card.year = ok ? year : 0;
    card.tracks = std::int64_t(_drafts.size());
    return card;
}

// Null for an index outside the current rows. The field belongs to its row, so the pointer must
// not be kept past the next rebuildTracks().
QLineEdit* AlbumEditor::trackTitleField(int index) const
{
    return index >= 0 && index < int(_trackFields.size()) ? _trackFields[std::size_t(index)] : nullptr;
}

// To be called after a change of _busy, _progress, _error, _cover or the number of drafts. It
// leaves the track rows alone, so a track title being edited keeps its field and cursor.
void AlbumEditor::rebuild()
{
    _header->setBusy(_busy);
    // An empty action is set while the album is not ready, so the state of the header follows
    // ready() on each call.
    _header->setAction(ready() ? SheetHeader::Action([this] { runLogged(save(), QStringLiteral("album save")); })
                               : SheetHeader::Action());
    _progressLabel->setVisible(_progress.has_value());
    _progressLabel->setText(_progress.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    // The cover: the picked picture, else the live sleeve with its label.
    for (QWidget* child : _coverBox->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // deleteLater removes the widget once control is back in the event loop, so it is hidden
        // now to keep it from showing beside the new one.
        child->hide();
        child->deleteLater();
    }
    QWidget* shown = nullptr;
    if (_cover) {
        shown = new AlbumPickedCover(*_cover, _coverBox);
        shown->move(10, 8);
    } else {
        shown = new AlbumSleeve(preview(), 170, false, [] {}, _coverBox);
        auto* label = new AlbumCoverLabel(appStrings().musicAddCover(), _coverBox);
        label->setStyleSheet(QStringLiteral("color: white; padding: 3px 6px;"));
        label->setFont(editorFont(11));
        label->adjustSize();
        label->move(16, 14);
        label->show();
    }
    // Lets clicks fall through to _coverBox, whose event filter opens the picker.
    shown->setAttribute(Qt::WA_TransparentForMouseEvents);
    shown->show();
    // Puts the picture or sleeve at the bottom of the stack, so the label stays visible on it.
    shown->lower();
}

// A row is tied to its index by the captured i and by the "albumTrack" property, so rows must be
// made anew after tracks are added, moved or removed. They also depend on _busy, which decides
// whether they can be removed and tracks added.
void AlbumEditor::rebuildTracks()
{
    while (QLayoutItem* item = _tracks->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, so both need releasing. The widget
        // goes through deleteLater because this may run inside a tap on that very row's remove
        // button.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    _trackFields.clear();
    const AppLocalizations& t = appStrings();
    for (int i = 0; i < int(_drafts.size()); ++i) {
        auto* row = new QWidget(_trackList);
        row->setObjectName(QStringLiteral("track%1").arg(i));
        row->setFixedHeight(kAlbumTrackRow);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* handle = new IconButton(Icons::dragHandle, 32, row);
        handle->setObjectName(QStringLiteral("handle"));
        handle->setCursor(Qt::SizeVerCursor);
        handle->setTint([](const KestuSkin& skin) { return skin.subtext; });
        // Carries the track index and also marks the widget as a drag handle for eventFilter.
        handle->setProperty("albumTrack", i);
        handle->installEventFilter(this);
        auto* number = new QLabel(QString::number(i + 1), row);
        number->setFixedWidth(24);
        followSkinText(number, &KestuSkin::subtext);
        auto* field = new QLineEdit(_drafts[std::size_t(i)].title, row);
        field->setObjectName(QStringLiteral("title"));
        field->setFrame(false);
        followSkinStyle(field, [](const KestuSkin& skin) {
            return QStringLiteral("QLineEdit { background: transparent; color: %1; selection-background-color: %2; }")
                .arg(skin.text.name(QColor::HexArgb), skin.accent.name(QColor::HexArgb));
        });
        // Writes straight into the draft without a rebuild, so the field keeps its focus while
        // typing. The index is checked because a replaced field lives on until the event loop
        // deletes it.
        connect(field, &QLineEdit::textChanged, this, [this, i](const QString& text) {
            if (i < int(_drafts.size()))
                _drafts[std::size_t(i)].title = text;
        });
        auto* remove = new IconButton(Icons::close, 32, row);
        remove->setObjectName(QStringLiteral("remove"));
        if (!_busy)
            remove->setOnTap([this, i] { removeTrack(i); });
        line->addWidget(handle);
        line->addWidget(number);
        line->addWidget(field, 1);
        line->addWidget(remove);
        _tracks->addWidget(row);
        _trackFields.push_back(field);
    }
    // The row stays in place while a save runs but gets an empty action.
    auto* add = new FormActionRow(t.musicAddTracks(), _busy ? FormAction() : FormAction([this] { pickTracks(); }),
                                  Icons::add, false, false, _trackList);
    add->setObjectName(QStringLiteral("add tracks"));
    _tracks->addWidget(add);
}

// Serves two kinds of watched widget: the cover box, where a release opens the picker, and the
// drag handles, where press and release together move a track. Nothing moves on screen during the
// drag.
bool AlbumEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _coverBox && event->type() == QEvent::MouseButtonRelease) {
        if (!_busy)
            pickCover();
        // A release on the cover is consumed during a save too, so it does nothing then.
        return true;
    }
    const QVariant track = watched->property("albumTrack");
    if (track.isValid() && !_busy) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            _dragFrom = track.toInt();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && _dragFrom >= 0) {
            // Qt sends the release to the handle that got the press, wherever the pointer is by
            // then, so the position is taken globally and mapped into the track list.
            const QPoint at = _trackList->mapFromGlobal(mouse->globalPosition().toPoint());
            // A drop at y = 100 gives 100 / 44 = 2, the third track. Above the list it clamps to
            // the first track, below to the last.
            const int to = std::clamp(at.y() / kAlbumTrackRow, 0, int(_drafts.size()) - 1);
            // Ends the drag before moveTrack replaces the rows, this handle included.
            const int from = std::exchange(_dragFrom, -1);
            moveTrack(from, to);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AlbumEditor::pickTracks()
{
    QPointer<AlbumEditor> self(this);
    // The coroutine lambda takes self as a parameter and captures nothing: the lambda object is
    // gone after this statement, while parameters are copied into the coroutine's frame and
    // survive the waits.
    runLogged(
        [](QPointer<AlbumEditor> self) -> QCoro::Task<void> {
            auto picking = audioFilesPicker()(self);
            const QStringList paths = co_await picking;
            if (self)
                co_await self->addTracks(std::vector<QString>(paths.begin(), paths.end()));
        }(self),
        QStringLiteral("album tracks"));
}

// Reads the files in turn and shows each new track as soon as its tags are known. The paths are
// taken by value so that they outlive the waits, and a file that cannot be opened is passed over.
QCoro::Task<void> AlbumEditor::addTracks(std::vector<QString> paths)
{
    QPointer<AlbumEditor> self(this);
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        const QString name = QFileInfo(path).fileName();
        auto reading = readAudioTags(bytes, name);
        const std::optional<AudioTags> tags = co_await reading;
        // Closed meanwhile: no more files.
        if (!self || self->_closed)
            co_return;
        Draft draft;
        draft.path = path;
        draft.name = name;
        // Without a title in the tags, "01 intro.mp3" becomes "01 intro".
        draft.title = tags && !tags->title.isEmpty() ? tags->title : albumBareName(name);
        draft.artist = tags ? tags->artist : QString();
        self->_drafts.push_back(draft);
        // The first tagged artist fills an empty field; a name that was typed, or came from an
        // earlier file, is kept.
        if (self->_artist->text().isEmpty() && tags && !tags->artist.isEmpty())
            self->_artist->setText(tags->artist);
        // A cover found in a file is taken only while there is none, so it does not replace a
        // picked one. The tags bring bytes but no name, and save() derives the MIME type from the
        // name set here.
        if (!self->_cover && tags && tags->cover) {
            self->_cover = *tags->cover;
            self->_coverName = QStringLiteral("cover.jpg");
        }
        self->rebuildTracks();
        self->rebuild();
    }
}

// Works like pickTracks, with a coroutine that gets self as a parameter. An empty selection
// changes nothing, and of several pictures the first is used.
void AlbumEditor::pickCover()
{
    QPointer<AlbumEditor> self(this);
    runLogged(
        [](QPointer<AlbumEditor> self) -> QCoro::Task<void> {
            auto picking = imagePicker()(self);
            const QStringList paths = co_await picking;
            if (!self || paths.isEmpty())
                co_return;
            QFile file(paths.front());
            if (!file.open(QIODevice::ReadOnly))
                co_return;
            self->setCover(file.readAll(), QFileInfo(paths.front()).fileName());
        }(self),
        QStringLiteral("album cover"));
}

void AlbumEditor::setCover(QByteArray bytes, QString name)
{
    // A picture that does not decode is not a cover.
    if (QImage::fromData(bytes).isNull()) {
        showAppToast(appStrings().themePhotoNotPicture());
        return;
    }
    _cover = std::move(bytes);
    _coverName = std::move(name);
    // Forgets the upload of the former picture; otherwise save() would send that picture's id for
    // the new one.
    _uploadedCover.reset();
    rebuild();
}

// `to` is the place the track has afterwards. Erasing before inserting makes this hold both ways:
// in A B C D, moving 0 to 2 gives B C A D, and moving 3 to 1 gives A D B C. Indexes out of range
// and a move onto itself do nothing.
void AlbumEditor::moveTrack(int from, int to)
{
    const int count = int(_drafts.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    // The whole draft moves, its finished upload included, so a new order costs no new upload.
    Draft moved = std::move(_drafts[std::size_t(from)]);
    _drafts.erase(_drafts.begin() + from);
    _drafts.insert(_drafts.begin() + to, std::move(moved));
    rebuildTracks();
}

void AlbumEditor::removeTrack(int index)
{
    if (index < 0 || index >= int(_drafts.size()))
        return;
    _drafts.erase(_drafts.begin() + index);
    rebuildTracks();
    // The sleeve's track count has changed, and with the last track gone the save action has to go
    // too.
    rebuild();
}

// Uploads what is not yet uploaded, then sends one request that ties the ids together. An
// exception ends in the outer catch, which shows its text and makes the editor usable again with
// the finished uploads kept.
QCoro::Task<void> AlbumEditor::save()
{
    if (!ready())
        co_return;
    QPointer<AlbumEditor> self(this);
    const int year = albumYearToStore(_year->text());
    // Set before the first wait. The rebuilds below then take away the save, remove and add
    // actions, and eventFilter stops opening the cover picker and starting drags.
    _busy = true;
    _error.reset();
    rebuild();
    rebuildTracks();
    try {
        std::uint64_t coverId = 0;
        if (_cover) {
            // A cover uploaded by an earlier, failed save is used again; setCover clears it when
            // the picture changes.
            if (!_uploadedCover) {
                _progress = appStrings().musicUploadingCover();
                rebuild();
                // A cover whose name does not lead to an image type is sent as JPEG.
                const QString mime = mimeFromName(_coverName).startsWith(QLatin1String("image/"))
                                         ? mimeFromName(_coverName)
                                         : QStringLiteral("image/jpeg");
                auto encoding = encodeForUpload(*_cover, _coverName, mime);
                const std::optional<EncodedMedia> encoded = co_await encoding;
                if (!self)
                    co_return;
                // When the encoder returns nothing, the picked bytes are uploaded as they are.
                auto uploading = encoded ? media().upload(encoded->bytes, encoded->fileName, encoded->mimeType)
                                         : media().upload(*_cover, _coverName, mime);
                const Attachment uploaded = co_await uploading;
                if (!self)
                    co_return;
                _uploadedCover = uploaded;
            }
            coverId = _uploadedCover->id();
        }
        std::vector<std::uint64_t> trackIds;
        const int count = int(_drafts.size());
        // One track at a time, in list order, so trackIds ends up in the order of the album. The
        // progress text counts from 1.
        for (int i = 0; i < count; ++i) {
            _progress = appStrings().musicUploadingTrack(i + 1, count);
            rebuild();
            Draft& draft = _drafts[std::size_t(i)];
            const QString title = draft.title.trimmed();
            const QString albumArtist = _artist->text().trimmed();
            // The album's artist goes before the one in the file's tags, which serves only when
            // the field is empty.
            const QString artist = albumArtist.isEmpty() ? draft.artist : albumArtist;
            // Kept from a failed save while nothing of it changed.
            if (!draft.uploaded || draft.uploadedTitle != title || draft.uploadedArtist != artist) {
                const QString path = draft.path;
                const QString name = draft.name;
                auto uploading = uploadTrack(path, name, title, artist);
                const Attachment uploaded = co_await uploading;
                if (!self)
                    co_return;
                // Looked up anew by index: a reference taken before the wait would dangle if
                // _drafts had reallocated its storage since.
                Draft& still = _drafts[std::size_t(i)];
                still.uploaded = uploaded;
                // Records what was sent, not what the field holds by now. A title edited during
                // its upload therefore differs at the next save, and that track is uploaded again.
                still.uploadedTitle = title;
                still.uploadedArtist = artist;
            }
            trackIds.push_back(_drafts[std::size_t(i)].uploaded->id());
        }
        SaveAlbumRequest request;
        request.set_title(_title->text().trimmed().toStdString());
        request.set_artist(_artist->text().trimmed().toStdString());
        request.set_year(year);
        request.set_credits(_credits->toPlainText().trimmed().toStdString());
        request.set_cover_id(coverId);
        for (std::uint64_t id : trackIds)
            request.add_track_ids(id);
        // An id left by a save that lost its connection is kept here, so the same album is not
        // sent under a second id.
        if (_clientId.isEmpty())
            _clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString clientId = _clientId;
        request.set_client_album_id(clientId.toStdString());
        // Remembered to notice a change of session: once the generation differs, the check given
        // to askUntilAnswered throws ConnectionLost.
        const int generation = session().generation.value();
        // Stored or not when the connection goes before the answer: asked
        // again under the same id once it is back; still unknown, the next
        // save asks under it too.
        std::optional<Album> album;
        try {
            // The lambda refers to request, which lives in this coroutine's frame and so stays
            // valid until the answer is in.
            auto saving = askUntilAnswered<Album>(
                session().api(), [&] { return api::saveAlbum(session().api(), request); },
                [generation] {
                    if (session().generation.value() != generation)
                        throw ConnectionLost(ConnectionLost::notConnected);
                },
                false);
            album = co_await saving;
        } catch (const ConnectionLost&) {
            // Passed on with _clientId untouched, since the album may have been stored. The clause
            // below is the one that clears it.
            throw;
        } catch (const ApiException&) {
            // Refused: nothing was stored, the next save is a new album.
            if (self && _clientId == clientId)
                _clientId.clear();
            throw;
        }
        if (!self)
            co_return;
        // The album is stored, so its id must not serve for another one. The state is put in order
        // before the signal, whose receivers may close the editor.
        _clientId.clear();
        _busy = false;
        _progress.reset();
        Q_EMIT saved(*album);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // Must be cleared before the rebuilds, which read it to give the header and the rows their
        // actions back.
        _busy = false;
        _progress.reset();
        _error = QString::fromUtf8(e.what());
        rebuild();
        rebuildTracks();
    }
}

// Shows the sheet and waits for its answer. Gives none when there is no window to show it in or
// when the user cancels.
QCoro::Task<std::optional<Album>> showAlbumEditor(QWidget* context)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    QPointer<AlbumEditorSheet> sheet = new AlbumEditorSheet(window);
    // Shared between the coroutine and the connection below, so it stays valid whichever of the
    // two ends first.
    auto result = std::make_shared<std::optional<Album>>();
    QObject::connect(sheet->editor, &AlbumEditor::saved, sheet, [result](const Album& album) { *result = album; });
    co_await qCoro(sheet.data(), &WindowModal::answered);
    co_return *result;
}

AlbumEditor* openAlbumEditorOf(QWidget* window)
{
    if (!window)
        return nullptr;
    // AlbumEditorSheet has no Q_OBJECT of its own, so it is searched for as a WindowModal by the
    // object name its constructor sets; the two names must stay equal. Hidden sheets are passed
    // over.
    for (auto* sheet : window->findChildren<WindowModal*>(QStringLiteral("album editor sheet")))
        if (sheet->isVisible())
            if (auto* editor = sheet->findChild<AlbumEditor*>())
                return editor;
    return nullptr;
}

namespace {

// Sends an album as the attach sheet does: the sheet closes and the album's
// file is staged in the composer.
void sendAlbumFile(QPointer<ChatController> chat, const std::function<void()>& close, const Album& album)
{
    if (close)
        close();
    // Checked after the sheet has closed; nothing is staged in a chat that is gone or disposed.
    if (chat && !chat->disposed())
        chat->stage(encodeQalbum(album), QString::fromLatin1(qalbumMime), qalbumName(album));
}

// Builds its whole column from _albums: a spinner while there is no answer, the grid when there
// are albums, and just the button with its note when there are none. load() fills _albums and a
// change of language builds again.
class AlbumsSection : public QWidget {
public:
    AlbumsSection(ChatController& chat, std::function<void()> close, QWidget* parent)
        : QWidget(parent)
        , _chat(&chat)
        , _close(std::move(close))
    {
        setObjectName(QStringLiteral("albums section"));
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(0, 8, 0, 8);
        _column->setSpacing(8);
        onLanguageChange(this, [this] { build(); });
        runLogged(load(), QStringLiteral("attach: albums"));
    }

private:
    QCoro::Task<void> load()
    {
        QPointer<AlbumsSection> self(this);
        std::vector<Album> albums;
        try {
            auto asking = api::myAlbums(session().api());
            albums = co_await asking;
        } catch (...) {
            // A failed request counts as having no albums, so the spinner goes away and creating
            // one remains possible.
            albums.clear();
        }
        if (self) {
            self->_albums = std::move(albums);
            self->build();
        }
    }
    void build()
    {
        while (QLayoutItem* item = _column->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        const AppLocalizations& t = appStrings();
        QPointer<AlbumsSection> self(this);
        auto* create = new GlossyButton(t.musicCreateAlbum(), [self] {
            if (self)
                runLogged(self->create(), QStringLiteral("attach: new album"));
        }, true, 0.8, albumEditorAlbumIcon, this);
        create->setObjectName(QStringLiteral("create album"));
        _column->addWidget(create);
        auto* note = new QLabel(t.musicCreateAlbumNote(), this);
        note->setAlignment(Qt::AlignCenter);
        note->setWordWrap(true);
        note->setFont(editorFont(12));
        followSkinText(note, &KestuSkin::subtext);
        _column->addWidget(note);
        if (!_albums) {
            _column->addWidget(new Spinner(24, this));
        } else if (!_albums->empty()) {
            auto* heading = new QLabel(t.musicMyAlbums(), this);
            heading->setFont(editorFont(15, QFont::DemiBold));
            followSkinText(heading, &KestuSkin::text);
            _column->addWidget(heading);
            auto* flow = new QWidget(this);
            auto* grid = new QGridLayout(flow);
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setSpacing(10);
            // A card of 110 and a gap of 10 make 120, and the added 10 makes up for the last card
            // having no gap. A width of 360 gives 370 / 120 = 3. Before layout the width can be
            // tiny, so at least 300 is assumed, which gives 2.
            const int perRow = std::max(1, (std::max(width(), 300) + 10) / 120);
            for (int i = 0; i < int(_albums->size()); ++i) {
                // A copy, because the tap handler keeps it for as long as the card exists,
                // whatever happens to _albums.
                const Album album = (*_albums)[std::size_t(i)];
                const AlbumCardData summary = AlbumCardData::of(album);
                auto* card = new Pressable(flow);
                card->setObjectName(QStringLiteral("album %1").arg(album.id()));
                card->setFixedWidth(110);
                card->setBorderRadius(6);
                card->setCursor(Qt::PointingHandCursor);
                auto* lines = new QVBoxLayout(card);
                lines->setContentsMargins(0, 0, 0, 0);
                lines->setSpacing(2);
                lines->addWidget(new AlbumCover(summary, 110, 6, false, card));
                auto* title = new QLabel(card);
                title->setFont(editorFont(12, QFont::Medium));
                title->setText(QFontMetricsF(title->font()).elidedText(summary.title, Qt::ElideRight, 110));
                followSkinText(title, &KestuSkin::text);
                auto* artist = new QLabel(card);
                artist->setFont(editorFont(11));
                artist->setText(QFontMetricsF(artist->font()).elidedText(summary.artist, Qt::ElideRight, 110));
                followSkinText(artist, &KestuSkin::subtext);
                lines->addWidget(title);
                lines->addWidget(artist);
                card->setOnTap([self, album] {
                    if (self)
                        sendAlbumFile(self->_chat, self->_close, album);
                });
                grid->addWidget(card, i / perRow, i % perRow, Qt::AlignLeft | Qt::AlignTop);
            }
            // The column after the last card takes the spare width, which keeps the cards together
            // on the left.
            grid->setColumnStretch(perRow, 1);
            _column->addWidget(flow);
        }
        _column->addStretch(1);
    }
    QCoro::Task<void> create()
    {
        QPointer<AlbumsSection> self(this);
        auto editing = showAlbumEditor(this);
        const std::optional<Album> album = co_await editing;
        // A cancelled editor gives no album, and then the section stays open as it was.
        if (self && album)
            sendAlbumFile(self->_chat, self->_close, *album);
    }

    QPointer<ChatController> _chat;
    std::function<void()> _close;
    // None until the first answer; an empty list means the answer is in and there is nothing to
    // show.
    std::optional<std::vector<Album>> _albums;
    QVBoxLayout* _column;
};

}  // namespace

QWidget* makeAlbumsSection(ChatController& chat, std::function<void()> close, QWidget* parent)
{
    return new AlbumsSection(chat, std::move(close), parent);
}

// Connects both ends of the feature: album cards for files in a chat, and the albums section of
// the attach sheet.
void installAlbums()
{
    installAlbumCards();
    attachHooks().albumsSection = [](ChatController& chat, std::function<void()> close, QWidget* parent) {
        return makeAlbumsSection(chat, std::move(close), parent);
    };
}

}  // namespace kestu
