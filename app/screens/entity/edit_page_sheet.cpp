/*
 * Builds and runs the editor sheet for one profile, which is either the user's own page or a
 * chat's. The constructor copies the editable values out of the profile, build() makes the widgets
 * from them, and refresh() brings the changing parts in line after the state has changed. A chosen
 * picture is converted and uploaded at once, but the profile points to it only after save() has
 * sent its id. Picking, uploading and saving are coroutines that check a guarded pointer after
 * waiting, because the sheet may be gone by then. showEditPageSheet() waits for the answer and
 * hands back the stored profile.
 */
#include "app/screens/entity/edit_page_sheet.h"

#include <cmath>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QXmlStreamReader>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroFuture>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/emotes/emoji_picker.h"
#include "app/emotes/emote_views.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/media/recording.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/playback/upload_encode.h"
#include "app/screens/entity/entity_page.h"
#include "app/screens/entity/entity_seams.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/screens/spaces/space_text.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/themed_dropdown.h"

namespace kestu {

namespace {

// The order matters: refresh() pairs these values by index with its translated labels, so a new
// door needs a label at the same place.
const QStringList& editPageDoors()
{
    static const QStringList doors{QStringLiteral("open"), QStringLiteral("request"), QStringLiteral("closed")};
    return doors;
}

// Paired by index with the labels of the dropdown in build(); both lists must change together.
const QStringList& editPagePrivacies()
{
    static const QStringList values{QStringLiteral("everyone"), QStringLiteral("following"),
                                    QStringLiteral("request"), QStringLiteral("nobody")};
    return values;
}

// The colours are handed to the texts as functions of the skin, not as fixed values.
QColor editPageSubtext(const KestuSkin& skin) { return skin.subtext; }
QColor editPageAccent(const KestuSkin& skin) { return skin.accent; }
QColor editPageDanger(const KestuSkin& skin) { return skin.danger; }

// The two texts of the sheet that are not in the catalogue.
QString editPageContentNotSaved()
{
    // The part before the underscore is the language, so "ru_RU" gives "ru" and any country
    // variant matches.
    if (QLocale().name().section(QLatin1Char('_'), 0, 0) == QLatin1String("ru"))
        return QStringLiteral("Сервер не сохранил настройки стены и рецензий.");
    return QStringLiteral("The server did not save the wall and review settings.");
}

// A small tappable text of the sheet, in a colour of the skin.
class EditPageLink : public Pressable {
public:
    EditPageLink(QString text, SpaceText::Tone tone, QWidget* parent = nullptr)
        : Pressable(parent)
    {
        _text = new SpaceText(std::move(text), 13, QFont::DemiBold, std::move(tone), 1, Qt::AlignCenter, this);
        setBorderRadius(8);
    }
    // The extra 16 by 10 is the sum of the margins taken off in resizeEvent(), 8 at each side and
    // 5 above and below. If one changes, the other must follow, or the text is cut.
    QSize sizeHint() const override { return _text->sizeHint() + QSize(16, 10); }

protected:
    void resizeEvent(QResizeEvent*) override { _text->setGeometry(rect().adjusted(8, 5, -8, -5)); }

private:
    SpaceText* _text;
};

// One choice of who may join: a dot and its label.
class EditPageRadio : public Pressable {
public:
    // The choice is fixed when the row is made. To show another one, refresh() throws the rows
    // away and makes new ones.
    EditPageRadio(QString label, bool selected, QWidget* parent = nullptr)
        : Pressable(parent)
        , _selected(selected)
    {
        _label = new SpaceText(std::move(label), 14, QFont::Normal, [](const KestuSkin& s) { return s.text; }, 1,
                               Qt::AlignLeft, this);
        followSkin(this);
        setBorderRadius(8);
    }
    bool isSelected() const { return _selected; }
    QSize sizeHint() const override { return {240, 36}; }

protected:
    // The dot ends at 26, so the label starts at 34 and leaves 6 free at the right. The lower
    // bound keeps the width from going negative while the row is narrower than 40.
    void resizeEvent(QResizeEvent*) override { _label->setGeometry(34, 0, std::max(0, width() - 40), height()); }
    void paintEvent(QPaintEvent* event) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF dot(10, height() / 2.0 - 8, 16, 16);
        painter.setPen(QPen(_selected ? skin.accent : skin.subtext, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(dot);
        if (_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(skin.accent);
            painter.drawEllipse(dot.adjusted(4, 4, -4, -4));
        }
        Pressable::paintEvent(event);
    }

private:
    SpaceText* _label;
    bool _selected;
};

// A file that cannot be opened gives an empty array, which looks the same to the caller as an
// empty file.
QByteArray editPageReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

}  // namespace

// Any run of spaces, line breaks and commas is one separator: "football, movies  actors" gives
// three tags. Separators at the ends leave no empty tag, and repeated tags are kept.
QStringList splitPageTags(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

// Scales the drawing so that its longer side becomes pageSvgSide, up or down: 200 by 100 gets the
// full side and half of it. Rounding up keeps at least one pixel on the short side of a very thin
// drawing. Both sides must be positive and finite, which pageSvgToPng() checks first.
QSize pageSvgPixels(QSizeF size)
{
    const double scale = pageSvgSide / std::max(size.width(), size.height());
    return {int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))};
}

// Gives none for a drawing that is too large, malformed, without a usable size or not drawable. It
// runs on a worker thread, so it must work from its argument alone and touch no widget.
std::optional<QByteArray> pageSvgToPng(const QByteArray& svg)
{
    if (svg.size() > pageSvgMaxBytes)
        return std::nullopt;
    // The drawing's own size: its width and height, else its view box. One
    // that states none has none (the renderer's stand-in is not the picture's).
    QXmlStreamReader root(svg);
    // Skips the declaration and comments before the root element. A parse error also makes atEnd()
    // true, so the loop ends on broken input.
    while (!root.atEnd() && !root.isStartElement())
        root.readNext();
    if (!root.isStartElement())
        return std::nullopt;
    const QXmlStreamAttributes attributes = root.attributes();
    const auto length = [&attributes](const QString& name) -> std::optional<double> {
        // Accepts plain numbers and pixels, such as "24", " 24px " or "1.5e2". Values like "100%"
        // or "10mm" do not match, because they give no pixel size by themselves.
        static const QRegularExpression number(QStringLiteral("^\\s*([-+]?[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)\\s*(px)?\\s*$"));
        const QRegularExpressionMatch match = number.match(attributes.value(name).toString());
        if (!match.hasMatch())
            return std::nullopt;
        return match.captured(1).toDouble();
    };
    QSizeF size;
    if (attributes.hasAttribute(QStringLiteral("width")) && attributes.hasAttribute(QStringLiteral("height"))) {
        const std::optional<double> w = length(QStringLiteral("width")), h = length(QStringLiteral("height"));
        // When both attributes are there they decide alone: a width of "100%" refuses the drawing
        // even if it has a view box.
        if (!w || !h)
            return std::nullopt;
        size = QSizeF(*w, *h);
    } else if (attributes.hasAttribute(QStringLiteral("viewBox"))) {
        const QStringList box =
            attributes.value(QStringLiteral("viewBox")).toString().split(QRegularExpression(QStringLiteral("[\\s,]+")),
                                                                           Qt::SkipEmptyParts);
        // The box is x, y, width and height, so "0 0 200 100" gives 200 by 100. A part that is no
        // number reads as 0 and is refused by the size check below.
        if (box.size() != 4)
            return std::nullopt;
        size = QSizeF(box[2].toDouble(), box[3].toDouble());
    }
    // Written as "not greater than zero" so that NaN is refused too. A root without size or view
    // box also ends here, since a default QSizeF has negative sides.
    if (!(size.width() > 0) || !(size.height() > 0) || !std::isfinite(size.width()) || !std::isfinite(size.height()))
        return std::nullopt;
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return std::nullopt;
    const QSize pixels = pageSvgPixels(size);
    // A QImage can be painted outside the GUI thread, which a QPixmap is not meant for.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved, so that nothing is still
        // painting on it.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    return png;
}

// Turns a picked file into bytes, a name and a type that belong together. An SVG becomes a PNG, a
// video is replaced by its poster, and other images keep their bytes unless they are large JPEGs.
// A file that does not qualify is refused by throwing PagePictureRefused, which usePicture() turns
// into the error text.
QCoro::Task<PagePicture> preparePagePicture(QString path)
{
    // Only the file's own name goes to the server, never the folders above.
    PagePicture picture;
    picture.name = QFileInfo(path).fileName();
    picture.mimeType = mimeFromName(picture.name);
    const bool video = picture.mimeType == QLatin1String("video/x-msvideo");
    if (!picture.mimeType.startsWith(QLatin1String("image/")) && !video)
        throw PagePictureRefused(picture.name);
    const qint64 size = QFileInfo(path).size();
    // The limit is held against the picked file itself, before anything is read, so a video over
    // it is refused even though only its poster would be sent.
    if (size > media().uploadLimit())
        throw PagePictureRefused(picture.name);
    // Cuts at the last dot, so "photo.old.svg" becomes "photo.old" and later "photo.old.png". A
    // name without a dot is used whole.
    const QString stem = picture.name.contains(QLatin1Char('.'))
                             ? picture.name.left(picture.name.lastIndexOf(QLatin1Char('.')))
                             : picture.name;
    if (picture.mimeType == QLatin1String("image/svg+xml")) {
        // The same limit as in pageSvgToPng(), checked here as well so that a large file is not
        // read into memory first.
        if (size > pageSvgMaxBytes)
            throw PagePictureRefused(QStringLiteral("SVG"));
        const QByteArray svg = editPageReadFile(path);
        // Drawn off the UI thread: a large drawing takes a while.
        auto drawing = QtConcurrent::run([svg] { return pageSvgToPng(svg); });
        const std::optional<QByteArray> png = co_await drawing;
        if (!png)
            throw PagePictureRefused(QStringLiteral("SVG"));
        picture.bytes = *png;
        picture.name = stem + QStringLiteral(".png");
    } else if (video) {
        auto framing = videoPoster(path);
        const std::optional<QByteArray> poster = co_await framing;
        if (!poster || poster->isEmpty())
            throw PagePictureRefused(picture.name);
        picture.bytes = *poster;
        picture.name = stem + QStringLiteral(".jpg");
    } else {
        picture.bytes = editPageReadFile(path);
    }
    // The name may have a new ending by now, so the type is worked out again. A poster thus counts
    // as a JPEG and can be encoded again below.
    picture.mimeType = mimeFromName(picture.name);
    if (picture.mimeType == QLatin1String("image/jpeg") && picture.bytes.size() > pageJpegKeptBytes) {
        auto encoding = encodeForUpload(picture.bytes, picture.name, picture.mimeType);
        // Encoding again is optional: without a result the picture goes out as it is, and each
        // empty field of a result leaves the earlier value in place.
        if (const std::optional<EncodedMedia> encoded = co_await encoding) {
            if (!encoded->bytes.isEmpty())
                picture.bytes = encoded->bytes;
            if (!encoded->fileName.isEmpty())
                picture.name = encoded->fileName;
            if (!encoded->mimeType.isEmpty())
                picture.mimeType = encoded->mimeType;
        }
    }
    co_return picture;
}

// The fields must be filled before build(), which reads them, and the sheet opens only once it is
// built. A profile without a join policy is taken as "open".
EditPageSheet::EditPageSheet(QWidget* window, Profile profile, EditPageOptions options)
    : WindowModal(window, Look{.atBottom = true, .maxWidth = 560, .radius = 22}, 0)
    , _profile(std::move(profile))
    , _options(std::move(options))
{
    setObjectName(QStringLiteral("edit page sheet"));
    _avatarId = _profile.avatar_id();
    _emblem = QString::fromStdString(_profile.emblem());
    _door = _profile.join_policy().empty() ? QStringLiteral("open") : QString::fromStdString(_profile.join_policy());
    _isPublic = _profile.is_public();
    _content = _profile.content();
    build();
    // Texts come anew; the edited values stay.
    onLanguageChange(this, [this] { rebuildKeepingValues(); });
    open();
}

// Runs again for each language change or new emblem, so it must not rely on widgets of an earlier
// run. Parts that only one kind of page has are set to null first, and refresh() tests for that.
// The final refresh() fills the picture buttons and the door rows, which are left empty here.
void EditPageSheet::build()
{
    const AppLocalizations& s = appStrings();
    const bool own = editsOwnPage();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The picture.
    _avatar = new GlossyAvatar(QString::fromStdString(_profile.title()), 84, _avatarId);
    _avatar->setObjectName(QStringLiteral("edit avatar"));
    auto* avatarTap = new Pressable(_avatar, nullptr);
    avatarTap->setCircle(true);
    avatarTap->setOnTap([this] {
        // Checked at the time of the tap, because refresh() does not replace this handler as it
        // does that of the link below.
        if (!_uploading)
            runLogged(pickPicture(), QStringLiteral("page editor: picture"));
    });
    _avatarBusy = new Spinner(28, _avatar);
    column->addWidget(avatarTap, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    _pictureButtons = new QWidget;
    new QHBoxLayout(_pictureButtons);
    _pictureButtons->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_pictureButtons, 0, Qt::AlignHCenter);
    _unsaved = new SpaceText(s.editUnsaved(), 11, QFont::Normal, editPageSubtext, 1, Qt::AlignHCenter);
    _unsaved->setObjectName(QStringLiteral("edit unsaved"));
    column->addSpacing(2);
    column->addWidget(_unsaved);

    // Adds a caption and an input to the column and returns the input, so that the caller can keep
    // it as a member.
    auto field = [&](const QString& caption, int lines, const QString& hint, const QString& text) {
        column->addSpacing(10);
        column->addWidget(new SpaceText(caption, 12, QFont::Normal, editPageSubtext));
        column->addSpacing(4);
        InsetField::Options options;
        options.hint = hint;
        options.maxLines = lines;
        auto* input = new InsetField(options);
        input->setText(text);
        column->addWidget(input);
        return input;
    };
    const QString nameCaption = own ? s.editYourName() : s.editChatName();
    _name = field(nameCaption, 1, nameCaption,
                  QString::fromStdString(own && !_profile.name().empty() ? _profile.name() : _profile.title()));
    _name->setObjectName(QStringLiteral("edit name"));
    // A chat's description is often more than a line: three lines, not one.
    _description = field(s.editDescribePage(), own ? 4 : 3, s.editDescribePage(),
                         QString::fromStdString(_profile.description()));
    _description->setObjectName(QStringLiteral("edit description"));
    QStringList tags;
    // Joined with spaces for editing; splitPageTags() takes the line apart again when saving.
    for (const std::string& tag : _profile.tags())
        tags << QString::fromStdString(tag);
    _tags = field(s.workTags(), 1, QStringLiteral("tags: football movies actors"), tags.join(QLatin1Char(' ')));
    _tags->setObjectName(QStringLiteral("edit tags"));
    column->addSpacing(6);
    auto* tagsHelp = new SpaceText(s.editTagsHelp(), 11, QFont::Normal, editPageSubtext, 3);
    tagsHelp->setContentsMargins(4, 0, 0, 0);
    column->addWidget(tagsHelp);
    // The user's own page has no handle field. handle() then gives an empty text and setHandle()
    // does nothing.
    _handle = nullptr;
    if (!own) {
        _handle = field(QStringLiteral("@handle"), 1, QStringLiteral("@handle (letters, digits, _)"),
                        QString::fromStdString(_profile.handle()));
        _handle->setObjectName(QStringLiteral("edit handle"));
    }

    _emblemRow = nullptr;
    if (own || _options.onDecorate) {
        column->addSpacing(24);
        column->addWidget(new SpaceText(s.pageDecorTitle(), 12, QFont::DemiBold, editPageSubtext));
        column->addSpacing(6);
        if (_options.onDecorate) {
            auto* decorate = new EditPageLink(s.pageDecorButton(), editPageAccent);
            decorate->setObjectName(QStringLiteral("edit decorate"));
            // The decoration sheet opens over the editor, which stays with
            // what was typed in it until it is saved or dismissed.
            decorate->setOnTap([this] {
                if (_options.onDecorate)
                    _options.onDecorate();
            });
            column->addWidget(decorate);
        }
        if (own) {
            auto* row = new Pressable;
            row->setObjectName(QStringLiteral("edit emblem row"));
            row->setOnTap([this] { pickEmblem(); });
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(14, 10, 6, 10);
            line->setSpacing(10);
            line->addWidget(new SpaceIcon(Icon{0xe65f}, 20, 22, editPageAccent));
            line->addWidget(new SpaceText(s.pageEmblemRow(), 14, QFont::Normal,
                                          [](const KestuSkin& skin) { return skin.text; }),
                            1);
            // The glyph and the "Choose" text are picked only while building, which is why
            // setEmblem() rebuilds the sheet instead of calling refresh().
            if (!_emblem.isEmpty()) {
                line->addWidget(new EmojiGlyph(_emblem, 22));
                auto* clear = new IconButton(Icons::close, 18, row);
                clear->setOnTap([this] { setEmblem(QString()); });
                clear->setObjectName(QStringLiteral("edit emblem clear"));
                line->addWidget(clear);
            } else {
                line->addWidget(new SpaceText(s.galleryChoose(), 14, QFont::Bold, editPageAccent));
            }
            _emblemRow = row;
            column->addWidget(row);
        }
    }

    _publicRow = nullptr;
    _privacy = nullptr;
    _contentSettings = nullptr;
    _doorRows = nullptr;
    if (own) {
        column->addSpacing(24);
        column->addWidget(new SpaceText(s.settingsSectionPrivacy(), 12, QFont::DemiBold, editPageSubtext));
        column->addSpacing(6);
        _publicRow = new SwitchRow(s.profilePublic(), _isPublic ? s.editPublicSub() : s.profilePrivateSub(),
                                   _isPublic, [this](bool on) { setPublic(on); });
        _publicRow->setObjectName(QStringLiteral("edit public"));
        column->addWidget(_publicRow);
        column->addWidget(new SpaceText(s.profileDirectPrivacy(), 14, QFont::Normal,
                                        [](const KestuSkin& skin) { return skin.text; }));
        // An empty setting is shown as "everyone", but _content stays empty until the user picks a
        // value.
        const QString privacy = _content.direct_privacy().empty()
                                    ? QStringLiteral("everyone")
                                    : QString::fromStdString(_content.direct_privacy());
        QList<DropdownItem> items;
        const QStringList labels{s.profileDirectEveryone(), s.profileDirectFollowing(), s.profileDirectRequest(),
                                 s.profileDirectNobody()};
        for (int i = 0; i < editPagePrivacies().size(); ++i)
            items.push_back(DropdownItem{editPagePrivacies()[i], labels[i]});
        auto* dropdown = themedDropdown(
            items, [this](const QVariant& value) { setDirectPrivacy(value.toString()); }, privacy,
            ThemedDropdown::Options{.isExpanded = true});
        dropdown->setObjectName(QStringLiteral("edit direct privacy"));
        _privacy = dropdown;
        column->addWidget(dropdown);
        column->addSpacing(24);
        const EntityPageSeams& seams = entityPageSeams();
        // The settings come from a hook that may be unset or return null; the row is then left
        // out. The hook gets a pointer to _content, so what is changed through it is part of what
        // save() sends.
        if (seams.contentSettings)
            if ((_contentSettings = seams.contentSettings(&_content, _isPublic, !_saving, nullptr)))
                column->addWidget(_contentSettings);
    } else {
        column->addSpacing(8);
        _publicRow = new SwitchRow(s.profilePublic(), _isPublic ? s.editPublicSub() : s.newChatUnpublishedSub(),
                                   _isPublic, [this](bool on) { setPublic(on); });
        _publicRow->setObjectName(QStringLiteral("edit public"));
        column->addWidget(_publicRow);
        column->addSpacing(4);
        column->addWidget(new SpaceText(s.pageDoor(), 12, QFont::Normal, editPageSubtext));
        _doorRows = new QWidget;
        new QVBoxLayout(_doorRows);
        _doorRows->layout()->setContentsMargins(0, 0, 0, 0);
        _doorRows->layout()->setSpacing(0);
        column->addWidget(_doorRows);
        if (_profile.kind() == "work") {
            column->addWidget(new SpaceText(s.newChatWorkAlwaysClosed(), 12, QFont::Normal, editPageSubtext, 2));
        }
    }
    column->addSpacing(10);
    _errorLabel = new SpaceText({}, 12, QFont::Normal, editPageDanger, 6);
    _errorLabel->setObjectName(QStringLiteral("edit error"));
    column->addWidget(_errorLabel);
    column->addSpacing(10);

    _header = new SheetHeader(own ? s.editYourPage() : s.editPageSettings(), s.commonDone(),
                              [this] { runLogged(save(), QStringLiteral("page editor: save")); });
    // Cancel is ignored while a save is under way. Otherwise it answers 0, for which
    // showEditPageSheet() returns none.
    _header->setOnCancel([this] {
        if (!_saving)
            answer(0);
    });
    auto* sheet = new KeyboardSheet(body, QMargins(18, 8, 18, 22), false, _header, card());
    auto* outer = new QVBoxLayout(card());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(sheet);
    refresh();
}

// Brings the widgets in line with the fields and ends by emitting changed(). It needs the widgets
// of build(), and it leaves the text inputs alone, so typing is not disturbed.
void EditPageSheet::refresh()
{
    const AppLocalizations& s = appStrings();
    _avatar->setMediaId(_avatarId);
    _avatarBusy->setGeometry(28, 28, 28, 28);
    _avatarBusy->setVisible(_uploading);
    // The picture's buttons follow the picture.
    QLayout* buttons = _pictureButtons->layout();
    // takeAt() hands over only the layout item. Its widget has to be deleted separately, and
    // first, while the item can still name it.
    while (QLayoutItem* item = buttons->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto* change = new EditPageLink(_avatarId != 0 ? s.editChange() : s.editAddPicture(), editPageAccent);
    change->setObjectName(QStringLiteral("edit change picture"));
    // During an upload the link stays in view but gets no action, so a second picture cannot be
    // started from it.
    if (!_uploading)
        change->setOnTap([this] { runLogged(pickPicture(), QStringLiteral("page editor: picture")); });
    buttons->addWidget(change);
    if (_avatarId != 0) {
        auto* remove = new EditPageLink(s.commonRemove(), editPageSubtext);
        remove->setObjectName(QStringLiteral("edit remove picture"));
        remove->setOnTap([this] { removePicture(); });
        buttons->addWidget(remove);
    }
    // Compared with the profile the sheet was opened with, so the note shows for a new picture and
    // for a removed one, and goes away if the id is the old one again.
    _unsaved->setVisible(_avatarId != _profile.avatar_id());
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    _header->setBusy(_saving);
    if (_publicRow) {
        _publicRow->setValue(_isPublic);
        _publicRow->setSubtitle(_isPublic ? s.editPublicSub()
                                          : (editsOwnPage() ? s.profilePrivateSub() : s.newChatUnpublishedSub()));
        _publicRow->setOnChanged(_saving ? SwitchRow::ChangeAction{} : [this](bool on) { setPublic(on); });
    }
    if (_privacy)
        _privacy->setEnabled(!_saving);
    if (_contentSettings)
        _contentSettings->setEnabled(!_saving);
    if (_doorRows) {
        QLayout* rows = _doorRows->layout();
        while (QLayoutItem* item = rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const QStringList labels{s.pageDoorOpen(), s.pageDoorRequest(), s.pageDoorClosed()};
        // A work space shows "request" whatever policy is stored. This is display only: save()
        // sends back the stored policy.
        const QString shown = _profile.kind() == "work" ? QStringLiteral("request") : _door;
        for (int i = 0; i < editPageDoors().size(); ++i) {
            const QString door = editPageDoors()[i];
            auto* radio = new EditPageRadio(labels[i], door == shown);
            radio->setObjectName(QStringLiteral("edit door ") + door);
            radio->setOnTap([this, door] { chooseDoor(door); });
            rows->addWidget(radio);
        }
    }
    Q_EMIT changed();
}

QString EditPageSheet::name() const { return _name->text(); }
QString EditPageSheet::description() const { return _description->text(); }
QString EditPageSheet::tags() const { return _tags->text(); }
QString EditPageSheet::handle() const { return _handle ? _handle->text() : QString(); }
void EditPageSheet::setName(const QString& text) { _name->setText(text); }
void EditPageSheet::setDescription(const QString& text) { _description->setText(text); }
void EditPageSheet::setTags(const QString& text) { _tags->setText(text); }
void EditPageSheet::setHandle(const QString& text)
{
    if (_handle)
        _handle->setText(text);
}

void EditPageSheet::setEmblem(const QString& emblem)
{
    if (emblem == _emblem)
        return;
    _emblem = emblem;
    // The row shows the glyph or "Choose".
    rebuildKeepingValues();
}

void EditPageSheet::rebuildKeepingValues()
{
    // These four texts live only in the inputs, so they are read before the inputs are deleted.
    // The picture, door, emblem and switches are held in fields, and build() or refresh() shows
    // them again.
    const QString name = this->name(), description = this->description(), tags = this->tags(),
                  handle = this->handle();
    // A widget can have only one layout, so the old one must go before build() sets a new one on
    // the card.
    delete card()->layout();
    // Deleting a child deletes everything below it. A recursive list would also hold widgets that
    // are already gone by the time the loop reaches them.
    for (QWidget* child : card()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    build();
    setName(name);
    setDescription(description);
    setTags(tags);
    setHandle(handle);
}

void EditPageSheet::chooseDoor(const QString& door)
{
    // A work space is always by request.
    if (_saving || _profile.kind() == "work")
        return;
    // An empty choice means "open", the same rule as in the constructor.
    _door = door.isEmpty() ? QStringLiteral("open") : door;
    refresh();
}

void EditPageSheet::setPublic(bool on)
{
    if (_saving)
        return;
    _isPublic = on;
    refresh();
}

void EditPageSheet::setDirectPrivacy(const QString& value)
{
    if (_saving)
        return;
    // No refresh() follows, because nothing it updates depends on this value.
    _content.set_direct_privacy(value.toStdString());
}

void EditPageSheet::removePicture()
{
    // An id of 0 means no picture. The stored profile changes only when save() sends it.
    _avatarId = 0;
    refresh();
}

void EditPageSheet::pickEmblem()
{
    const QPointer<EditPageSheet> alive(this);
    QWidget* sheet = nullptr;
    // The callback is made before showEmojiSheet() has returned the sheet, so it cannot capture
    // the sheet itself. It shares this holder instead, which is filled right after the call and
    // turns null if the sheet is destroyed.
    auto sheetHolder = std::make_shared<QPointer<QWidget>>();
    sheet = showEmojiSheet(this, [alive, sheetHolder](const QString& picked) {
        if (alive)
            alive->setEmblem(picked);
        if (*sheetHolder)
            (*sheetHolder)->close();
    });
    *sheetHolder = sheet;
}

QCoro::Task<void> EditPageSheet::pickPicture()
{
    const QPointer<EditPageSheet> alive(this);
    auto picking = pickMedia(this, PickMediaOptions{.gifs = true, .avatar = true});
    const QStringList files = co_await picking;
    // An empty list means that nothing was picked, and the sheet stays as it was. If there are
    // several files, the first one is used.
    if (!alive || files.isEmpty())
        co_return;
    auto using_ = usePicture(files.first());
    co_await using_;
}

// Prepares and uploads one file, with the spinner shown from the first refresh() to the last. On
// failure the earlier picture id stays and the error is shown. If the sheet goes away meanwhile,
// the upload still runs to its end, but no field is touched.
QCoro::Task<void> EditPageSheet::usePicture(QString path)
{
    const QPointer<EditPageSheet> alive(this);
    _uploading = true;
    _error.clear();
    refresh();
    try {
        auto preparing = preparePagePicture(path);
        const PagePicture picture = co_await preparing;
        auto uploading = media().upload(picture.bytes, picture.name, picture.mimeType);
        const Attachment stored = co_await uploading;
        if (alive) {
            _avatarId = stored.id();
            // The new picture shows without a download.
            try {
                // Failing to keep the picture locally is swallowed here. It is already uploaded,
                // and the outer handler would report a failed upload.
                auto keeping = mediaCache().put(stored.id(), 0, MediaCategory::image, picture.bytes);
                co_await keeping;
            } catch (...) {
            }
        }
    } catch (const PagePictureRefused& refused) {
        if (alive)
            _error = appStrings().pageUploadFailed(refused.text());
    } catch (...) {
        if (alive)
            _error = appStrings().pageUploadFailed(entityFailureText(std::current_exception()));
    }
    if (!alive)
        co_return;
    _uploading = false;
    refresh();
}

// _saving keeps a second save from starting and, through refresh(), locks the switches. Each way
// out that leaves the sheet in use must clear it, or the sheet stays locked.
QCoro::Task<void> EditPageSheet::save()
{
    if (_saving)
        co_return;
    const QPointer<EditPageSheet> alive(this);
    _saving = true;
    _error.clear();
    refresh();
    const bool own = editsOwnPage();
    try {
        ApiService& api = session().api();
        // The emblem has a request of its own, sent before the rest and only when it differs from
        // the profile the sheet was opened with. If it fails, the handler below skips the profile
        // update.
        if (own && _emblem != QString::fromStdString(_profile.emblem())) {
            auto marking = api::setEmblem(api, _emblem);
            co_await marking;
            if (!alive)
                co_return;
        }
        // The texts are read after the wait for the emblem, so anything typed during it is still
        // sent.
        UpdateProfileOptions update;
        update.description = description().trimmed();
        update.tags = splitPageTags(tags());
        update.isPublic = _isPublic;
        // The own page offers neither a handle nor a door, so both go out empty.
        update.handle = own ? QString() : handle().trimmed();
        update.avatarId = _avatarId;
        // A work space keeps the door it had: its choice is locked.
        update.joinPolicy = own ? QString()
                                : (_profile.kind() == "work" ? QString::fromStdString(_profile.join_policy()) : _door);
        if (own)
            update.content = _content;
        // A copy for comparing with the answer, because _content can still change through its
        // pointer while the request runs.
        const ProfileContent sent = _content;
        auto updating = api::updateProfile(api, _options.chatId.value_or(0), name().trimmed(), std::move(update));
        const std::optional<Profile> stored = co_await updating;
        if (!alive)
            co_return;
        // For the own page, no profile in the answer, or other values for either of these two
        // settings, counts as not saved: the sheet stays open with an error. For a chat, an empty
        // answer is passed on as it is.
        if (own && (!stored || stored->content().wall_guests() != sent.wall_guests() ||
                    stored->content().show_work_reviews() != sent.show_work_reviews())) {
            _error = editPageContentNotSaved();
            _saving = false;
            refresh();
            co_return;
        }
        *_saved = stored;
        _saving = false;
        // The result is stored before this call, because the answer lets showEditPageSheet() go on
        // and read it.
        answer(1);
        co_return;
    } catch (...) {
        if (!alive)
            co_return;
        // Falls through to the lines below, which unlock the sheet and show the error with the
        // edits still in place.
        _error = entityFailureText(std::current_exception());
    }
    _saving = false;
    refresh();
}

QCoro::Task<std::optional<Profile>> showEditPageSheet(QWidget* context, Profile profile, EditPageOptions options)
{
    if (!context)
        co_return std::nullopt;
    QPointer<EditPageSheet> sheet = new EditPageSheet(context->window(), std::move(profile), std::move(options));
    // The shared result is taken before waiting, since the sheet may be destroyed once it has
    // answered; the pointer keeps the value alive.
    const std::shared_ptr<std::optional<Profile>> result = sheet->result();
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    // Only a completed save answers 1; anything else, such as 0 from cancel, gives none.
    if (answered != 1)
        co_return std::nullopt;
    co_return *result;
}

}  // namespace kestu
