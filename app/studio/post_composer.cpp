/*
 * Lets the user change a post that already exists and sends the result. CreatePostScreen fills its
 * fields from the post, then from a draft kept for the same account and post; handlers change the
 * fields and call refresh(), which carries them to the widgets. Submitting copies the fields into
 * a ComposerPublication, starts publishComposedPost and closes the page with that running work as
 * its answer; _compose awaits it and returns the updated post or shows a toast. The camera well
 * borrows a recorder that lives from opening to closing, and as the page can go away during a
 * wait, the steps after one check for it first. composeEditPost picks this page for posts of kind
 * "product" and the create center for the rest.
 */
#include "app/studio/post_composer.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonArray>
#include <QtGui/QImageReader>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextCursor>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/friendly_error.h"
#include "app/core/clock.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/core/desktop_log.h"
#include "app/core/prefs.h"
#include "app/feed/post_card.h"
#include "app/feed/tags.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media_views/cached_image.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/places/place_picker.h"
#include "app/protocol/post.h"
#include "app/protocol/user.h"
#include "app/recording/rec_recorder.h"
#include "app/media_pick/camera_zoom.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/studio/create_center.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/icons.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/toast.h"
#include "app/widgets/page_host.h"
#include "kestu_media.pb.h"

namespace kestu {

namespace {

constexpr Icon composerPreviewIcon{0xe8f4};
constexpr Icon composerSaveIcon{0xe161};
constexpr Icon composerPhotoIcon{0xe410};
constexpr Icon composerSwitchIcon{0xe41e};
constexpr Icon composerTagIcon{0xe54e};
constexpr Icon composerUpIcon{0xe316};
constexpr Icon composerDownIcon{0xe313};
constexpr Icon composerPlayIcon{0xe037};
constexpr Icon composerStopIcon{0xe047};

// The stem of the draft keys: composerDraftKey appends the account and the post, and the sign-out
// hook finds the stored drafts by it. Drafts saved under another stem would no longer be found.
const QString composerDraftPrefix = QStringLiteral("kestu.compose.draft");

// One JSON value as text.
QString jsonText(const QJsonValue& value)
{
    // QJsonDocument holds an array or an object, not a bare value, so the value is wrapped in an
    // array and the two brackets are cut off again: true becomes [true], then true. Strings come
    // out quoted and escaped.
    const QString wrapped = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    return wrapped.mid(1, wrapped.size() - 2);
}

// Inert and drawn dimmed (the controls below draw it), or as usual.
void setComposerEnabled(QWidget* widget, bool enabled)
{
    if (widget->isEnabled() == enabled)
        return;
    // The update matters for tints made by composerTint, which look at isEnabled() when the colour
    // is asked for.
    widget->setEnabled(enabled);
    widget->update();
}

// An icon in `colour`, faded while its button is off.
std::function<QColor(const KestuSkin&)> composerTint(QWidget* button, std::function<QColor(const KestuSkin&)> colour)
{
    // The state is read when the colour is asked for, not when the tint is made, so one tint
    // serves both states. The fade multiplies the colour's own alpha: 1.0 becomes 0.38 and 0.5
    // becomes 0.19. The button is held as a plain pointer, so the tint must not outlive it; here
    // each tint is given to the very button it reads.
    return [button, colour = std::move(colour)](const KestuSkin& skin) {
        QColor c = colour(skin);
        if (!button->isEnabled())
            c.setAlphaF(c.alphaF() * 0.38);
        return c;
    };
}

// A picture of a new photo, read at the size it is shown.
QImage composerThumb(const ComposerMedium& medium, QSize box, double ratio)
{
    // QBuffer needs a writable array that stays alive as long as the reader. The copy shares its
    // data with the medium, so the photo's bytes are not duplicated.
    QByteArray bytes = medium.upload.bytes;
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The size comes from the image header, before decoding and before the rotation that auto
    // transform applies. Both callers pass a square box, so a turned photo still covers it.
    const QSize full = reader.size();
    if (full.isValid() && !full.isEmpty()) {
        // The smallest size that covers the box: 4000x3000 for a 1080x1080 box at ratio 1 is read
        // as 1440x1080. A photo already smaller than that is read as it is, not enlarged. Bytes
        // that cannot be decoded give a null image, which paintCover skips.
        const QSize wanted = full.scaled(box * ratio, Qt::KeepAspectRatioByExpanding);
        if (wanted.width() < full.width())
            reader.setScaledSize(wanted);
    }
    return reader.read();
}

// Fills the box and crops what hangs over, evenly on both sides: a 400x200 picture in a 100x100
// box is scaled to 200x100 and drawn from x = -50. The clip is intersected, not replaced, so
// rounded corners set by clipRounded stay in force.
void paintCover(QPainter& p, const QRectF& box, const QImage& image)
{
    if (image.isNull())
        return;
    const QSizeF fit = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
    p.drawImage(QRectF(box.center() - QPointF(fit.width() / 2, fit.height() / 2), fit), image);
    p.restore();
}

}  // namespace

// --- media ------------------------------------------------------------------------------------------

ComposerMedium composerMediumOf(const Attachment& attachment)
{
    // A medium the post already has. `existing` is what marks it: publishComposedPost then sends
    // the attachment's id and uploads nothing, and ComposerMediumView loads the picture through
    // the cache.
    ComposerMedium medium;
    medium.existing = std::make_shared<const Attachment>(attachment);
    medium.upload.existing = attachment.id();
    medium.upload.mimeType = QString::fromStdString(attachment.mime_type());
    medium.upload.fileName = QStringLiteral("attachment");
    medium.upload.video = mediaKindOf(attachment) == MediaKind::video;
    return medium;
}

// Ends in one of three ways: a draft ready for upload, a medium marked `oversize` that has no
// bytes to show or send, or nothing when the file cannot be used, which is logged and not shown to
// the user.
std::optional<ComposerMedium> composerMediumFromFile(const QString& path)
{
    ComposerMedium medium;
    try {
        medium.upload = postUploadDraftFromFile(path);
        return medium;
    } catch (const MediaTooLarge& tooLarge) {
        // Kept: the publication names it in the too-large toast.
        const QFileInfo info(path);
        // The throw came before `upload` was assigned, so it is still blank; name, type and video
        // flag are worked out from the file name instead. The strip can then show the medium like
        // the others.
        medium.upload.fileName = info.fileName();
        medium.upload.mimeType = mimeFromName(medium.upload.fileName);
        medium.upload.video = isVideoFileName(medium.upload.fileName);
        medium.upload.path = path;
        // Having a value here is what makes publishComposedPost throw MediaTooLarge when it comes
        // to this medium.
        medium.oversize = tooLarge.size();
        return medium;
    } catch (const std::exception& failure) {
        dlog(QStringLiteral("studio composer: a pick is skipped: ") + QString::fromUtf8(failure.what()));
        return std::nullopt;
    }
}

// The file is not opened here, so neither its size nor its content is checked. The name is what
// follows the last slash, clip.mp4 for /a/b/clip.mp4; without a slash lastIndexOf gives -1 and the
// whole path is kept.
ComposerMedium composerRecordedClip(const QString& path)
{
    ComposerMedium medium;
    medium.upload.mimeType = QStringLiteral("video/mp4");
    medium.upload.fileName = path.mid(path.lastIndexOf(u'/') + 1);
    medium.upload.video = true;
    medium.upload.path = path;
    return medium;
}

// Takes files in their order until the composer is full; `present` is the number of media it
// already holds. With room for 2 and 5 files picked, the first 2 are tried and `dropped` is set. A
// file among those 2 that cannot be read is left out without the third taking its place, and
// `dropped` says nothing about it.
ComposerPicks composerTakePicks(int present, const QStringList& files)
{
    ComposerPicks picks;
    const int room = std::max(0, kComposerMaxMedia - present);
    picks.dropped = files.size() > room;
    for (const QString& file : files.mid(0, room)) {
        if (auto medium = composerMediumFromFile(file))
            picks.added.push_back(std::move(*medium));
    }
    return picks;
}

// Whether the place has to be sent at all. No place before and none now: no. One added, one
// removed, or a different one: yes. The same place kept: no.
bool composerSetsPlace(const Post& post, const std::optional<PostPlace>& place)
{
    if (!post.has_place())
        return place.has_value();
    return !place || !samePlace(*place, post.place());
}

// --- publication ------------------------------------------------------------------------------------

QCoro::Task<Post> publishComposedPost(ComposerPublication publication)
{
    // The account is recognised by the token held at the start. checkAccount is run before each
    // medium and also handed to the upload, so work begun for one account stops with
    // AccountChanged rather than going on under another. The publication is taken by value,
    // because the coroutine goes on after its caller has returned.
    const std::optional<QString> token = session().token();
    const auto checkAccount = [token] {
        if (session().token() != token)
            throw AccountChanged();
    };
    std::vector<std::uint64_t> ids;
    ids.reserve(publication.media.size());
    // One after the other, so the ids keep the order of the strip whether a medium was stored
    // before or is uploaded now.
    for (const ComposerMedium& medium : publication.media) {
        checkAccount();
        if (medium.existing) {
            ids.push_back(medium.existing->id());
            continue;
        }
        if (medium.oversize)
            throw MediaTooLarge(*medium.oversize);
        auto uploading = uploadPostDraft(medium.upload, checkAccount);
        ids.push_back(co_await uploading);
    }
    // The account may have changed during the last upload, and with no media this is the first
    // check of all. Past this line the post itself is changed.
    checkAccount();
    UpdatePostOptions update;
    update.mediaIds = ids;
    // Set also when `ids` is empty, so the request for a post whose media were all removed differs
    // from one that leaves them alone.
    update.replaceMedia = true;
    update.tags = publication.tags;
    if (publication.place)
        update.place = *publication.place;
    // A removed place travels as setPlace being true while update.place stays unset; without the
    // flag it would look the same as a place nobody touched.
    update.setPlace = publication.setPlace;
    auto updating = api::updatePost(session().api(), publication.postId, publication.text, publication.isPublic, update);
    co_return co_await updating;
}

// --- drafts -----------------------------------------------------------------------------------------

QString composerDraftKey(std::uint64_t account, std::uint64_t postId)
{
    // Account 7 and post 42 give kestu.compose.draft.7.42. The dots keep the numbers apart, and
    // the sign-out hook relies on the account coming first.
    return composerDraftPrefix + u'.' + QString::number(account) + u'.' + QString::number(postId);
}

// Holds the text, the visibility and the place, but neither topics nor media. A text Hi on a
// public post of kind product starts as {"kind":"product","text":"Hi","public":true. Without a
// place the key is left out, which readComposerDraft takes as no place. Values go through
// jsonText, so quotes and line breaks in the text cannot break the record.
QString composerDraftJson(const ComposerDraftRecord& record)
{
    // Written by hand: the keys keep this order.
    QString out = QStringLiteral("{\"kind\":") + jsonText(record.kind) + QStringLiteral(",\"text\":") +
                  jsonText(record.text) + QStringLiteral(",\"public\":") + jsonText(record.isPublic);
    if (record.place)
        out += QStringLiteral(",\"place\":{\"name\":") + jsonText(QString::fromStdString(record.place->name())) +
               QStringLiteral(",\"latitude\":") + jsonText(record.place->latitude()) +
               QStringLiteral(",\"longitude\":") + jsonText(record.place->longitude()) + u'}';
    out += QStringLiteral(",\"article\":[\"\"]}");
    return out;
}

// Returns nothing when no account is known, nothing is stored or the stored text is not a JSON
// object. Otherwise there is a record, with defaults for the fields it lacks.
std::optional<ComposerDraftRecord> readComposerDraft(std::uint64_t account, std::uint64_t postId)
{
    if (account == 0)
        return std::nullopt;
    const std::optional<QString> stored = prefs().getString(composerDraftKey(account, postId));
    if (!stored)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    ComposerDraftRecord record;
    record.kind = object.value(QStringLiteral("kind")).toString();
    // Cut to the limit, as what is stored may be longer than the text field accepts.
    record.text = object.value(QStringLiteral("text")).toString().left(kComposerMaxText);
    // A missing value, or one that is not a boolean, counts as public.
    record.isPublic = object.value(QStringLiteral("public")).toBool(true);
    const QJsonValue place = object.value(QStringLiteral("place"));
    // A record without a usable place leaves record.place empty, and the page then opens without a
    // place even if the post has one, because the draft stands for what the user last saved.
    if (place.isObject()) {
        const QJsonObject at = place.toObject();
        const double latitude = at.value(QStringLiteral("latitude")).toDouble();
        const double longitude = at.value(QStringLiteral("longitude")).toDouble();
        const QString name = at.value(QStringLiteral("name")).toString();
        // A place off the globe is dropped rather than sent.
        if (std::isfinite(latitude) && std::isfinite(longitude) && std::abs(latitude) <= 90 &&
            std::abs(longitude) <= 180 && !name.isEmpty()) {
            PostPlace kept;
            kept.set_name(name.toStdString());
            kept.set_latitude(latitude);
            kept.set_longitude(longitude);
            record.place = kept;
        }
    }
    return record;
}

void removeComposerDraft(std::uint64_t account, std::uint64_t postId)
{
    prefs().remove(composerDraftKey(account, postId));
}

// Adds a handler that runs while an account signs out and removes that account's drafts, leaving
// those of other accounts on this device.
void installComposerDrafts(Session& session)
{
    session.hooks.signingOut.push_back([](std::int64_t account) -> QCoro::Task<void> {
        // The dot at the end matters: for account 7 the stem ends in .7. and so does not match a
        // key of account 70.
        const QString own = composerDraftPrefix + u'.' + QString::number(account) + u'.';
        for (const QString& key : prefs().keys(composerDraftPrefix))
            // The one record of all posts that older versions kept goes too.
            if (key == composerDraftPrefix || key.startsWith(own))
                prefs().remove(key);
        // Nothing is awaited here; the co_return is what makes the lambda the coroutine that the
        // hook expects.
        co_return;
    });
}

// --- the page's small controls ----------------------------------------------------------------------

// A topic: the accent and a semi-bold label when chosen, dimmed and inert
// while three others are chosen.
class ComposerTopicChip : public Pressable {
public:
    ComposerTopicChip(QString slug, QWidget* parent)
        : Pressable(parent)
        , slug(std::move(slug))
    {
        setBorderRadius(16);
        followSkin(this);
        // The label is set here and depends on the language alone: pt_BR is shortened to pt before
        // the lookup. `this->slug` is the member; the constructor's parameter of the same name has
        // been moved from. A new label has another width, so the layout hint is renewed with it.
        onLanguageChange(this, [this] {
            label = tagName(AppLocalizations::of(this).localeName().section(u'_', 0, 0), this->slug);
            updateGeometry();
            update();
        });
    }
    QString slug;
    QString label;
    bool chosen = false;
    bool dimmed = false;

    // The weight depends on `chosen`, and with it the width of the chip, so placeTopics sets
    // `chosen` before it asks for the size hint.
    QFont chipFont() const
    {
        QFont f = font();
        f.setPixelSize(textPx(14));
        f.setWeight(chosen ? QFont::DemiBold : QFont::Normal);
        return f;
    }
    // The label plus 14 px on each side. The height is fixed at 32, twice the corner radius, which
    // makes the ends round.
    QSize sizeHint() const override { return {QFontMetrics(chipFont()).horizontalAdvance(label) + 28, 32}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (dimmed)
            p.setOpacity(0.4);
        // Moved in by half a pixel so that the 1 px outline falls on whole pixels and is not cut
        // off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(chosen ? QPen(skin.accent, 1) : Qt::NoPen);
        p.setBrush(chosen ? withOpacity(skin.accent, 0.28) : withOpacity(skin.subtext, 0.15));
        p.drawRoundedRect(box, 16, 16);
        p.setFont(chipFont());
        p.setPen(skin.text);
        p.drawText(rect(), Qt::AlignCenter, label);
    }
};

// The topic picker's header: a tap anywhere opens or folds it.
class ComposerTopicsHeader : public Pressable {
public:
    explicit ComposerTopicsHeader(QWidget* parent)
        : Pressable(parent)
    {
        setBorderRadius(10);
        followSkin(this);
        onLanguageChange(this, [this] { update(); });
    }
    // Copies of the page's state, written by CreatePostScreen::refresh(), which then asks for a
    // repaint. The header itself does not change them on a tap.
    int chosen = 0;
    bool open = false;

    QSize sizeHint() const override { return {240, 40}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Laid out left to right, then turned round in Arabic.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Mirrors a rectangle across the header: in a width of 240, the icon's 0..24 becomes
        // 216..240.
        const auto side = [this, rtl](QRectF r) {
            return rtl ? QRectF(width() - r.right(), r.top(), r.width(), r.height()) : r;
        };
        // Already turned for the reading direction, which is why the texts are drawn with
        // AlignAbsolute: without it Qt would swap left and right a second time in Arabic.
        const Qt::Alignment start = Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft);
        const Qt::Alignment end = Qt::AlignVCenter | (rtl ? Qt::AlignLeft : Qt::AlignRight);
        paintIcon(p, composerTagIcon, side(QRectF(0, 8, 24, 24)), 20, skin.subtext);
        QFont f = font();
        f.setPixelSize(textPx(15));
        f.setWeight(QFont::DemiBold);
        const QString count = QString::number(chosen) + u'/' + QString::number(kComposerMaxTopics);
        const int countWidth = QFontMetrics(f).horizontalAdvance(count);
        // What remains between the icon with its gap (32) and the count with the arrow. In a width
        // of 240 with a count 20 wide the title gets 148 and ends at 180; the count starts at 188,
        // leaving a gap of 8. In a very narrow header the width stops at 0 and the title is
        // elided.
        const QRectF title(32, 0, std::max(0, width() - 32 - countWidth - 40), height());
        p.setFont(f);
        p.setPen(skin.text);
        p.drawText(side(title), start | Qt::AlignAbsolute,
                   QFontMetrics(f).elidedText(AppLocalizations::of(this).composeTopics(), Qt::ElideRight,
                                              int(title.width())));
        QFont c = f;
        c.setWeight(QFont::Normal);
        p.setFont(c);
        p.setPen(skin.subtext);
        p.drawText(side(QRectF(width() - 32 - countWidth, 0, countWidth, height())), end | Qt::AlignAbsolute, count);
        paintIcon(p, open ? composerUpIcon : composerDownIcon, side(QRectF(width() - 24, 8, 24, 24)), 22, skin.subtext);
    }
};

// The well's record button: 64 px with a 3 px white ring; red with a stop
// mark while recording, translucent white with a dot otherwise.
class ComposerShutter : public Pressable {
public:
    explicit ComposerShutter(QWidget* parent)
        : Pressable(parent)
    {
        setCircle(true);
        setFixedSize(64, 64);
    }
    // Set by refresh() from the page's own flag, followed by update(); the button only draws it.
    bool recording = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half the pen's width, so that the whole 3 px ring lies inside the 64 px button.
        const QRectF disc = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        p.setPen(QPen(Qt::white, 3));
        p.setBrush(recording ? QColor(0xE5, 0x39, 0x35) : QColor(255, 255, 255, 64));
        p.drawEllipse(disc);
        if (recording) {
            paintIcon(p, composerStopIcon, QRectF(rect()), 30, Qt::white);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xE5, 0x39, 0x35));
            p.drawEllipse(QRectF(rect()).center(), 11, 11);
        }
    }
};

// A medium's view: a stored picture comes through the cache, loaded once the
// view is shown; the paint starts clipped to the rounded box.
class ComposerMediumView : public QWidget {
public:
    // Only a stored picture gets a CachedImage. For videos and new files `_cached` stays null, and
    // the subclasses draw a mark or read the file's bytes themselves. An invalid `cacheSize`, as
    // the preview passes, leaves width and height out of the request.
    ComposerMediumView(const ComposerMedium& medium, QSize cacheSize, QWidget* parent)
        : QWidget(parent)
    {
        followSkin(this);
        if (medium.existing && !medium.video()) {
            CachedImageParams params;
            params.id = medium.existing->id();
            params.size = medium.existing->size();
            params.category = MediaCategory::image;
            params.fit = ImageFit::cover;
            if (cacheSize.isValid()) {
                params.width = cacheSize.width();
                params.height = cacheSize.height();
            }
            // Goes together with setOnScreen in the show and hide events below; the image learns
            // from them whether its view can be seen.
            params.whenVisible = true;
            _cached = new CachedImage(params, this);
            connect(_cached, &CachedImage::changed, this, qOverload<>(&QWidget::update));
        }
    }

protected:
    void showEvent(QShowEvent*) override
    {
        if (_cached)
            _cached->setOnScreen(true);
    }
    void hideEvent(QHideEvent*) override
    {
        if (_cached)
            _cached->setOnScreen(false);
    }
    // Sets the clip path and so replaces any earlier clip. It has to run before the picture is
    // drawn, as paintCover narrows the clip and does not make one.
    static void clipRounded(QPainter& p, const QRectF& box, qreal radius)
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(box, radius, radius);
        p.setClipPath(clip);
    }

    // Null unless the medium is a stored picture. It is a child of the view and goes with it;
    // subclasses may test it in their constructors, since this one has run by then.
    CachedImage* _cached = nullptr;
};

// One tile of the media strip: the picture (or a camera mark for a video)
// and a small round remove button at its top right.
class ComposerTile : public ComposerMediumView {
public:
    ComposerTile(const ComposerMedium& medium, std::function<void()> onRemove, QWidget* parent)
        : ComposerMediumView(medium, QSize(kComposerTile, kComposerTile), parent)
        , _video(medium.video())
    {
        // Fixed before the thumbnail is read, because composerThumb is given size() as its box.
        setFixedSize(kComposerTile, kComposerTile);
        if (!_cached && !_video)
            _picture = composerThumb(medium, size(), devicePixelRatioF());
        auto* remove = new IconButton(Icons::close, 22, this);
        remove->setObjectName(QStringLiteral("remove medium"));
        remove->setCircle(true);
        // The 22 px button sits 4 px from the top and from the outer edge, hence 26. paintEvent
        // draws the dark disc at the same place, so the two must be changed together. The side is
        // settled once here; changeEvent rebuilds the tiles when the direction turns.
        remove->setGeometry(layoutDirection() == Qt::RightToLeft ? 4 : kComposerTile - 26, 4, 22, 22);
        remove->setOnTap(std::move(onRemove));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        const QRectF box = rect();
        clipRounded(p, box, 10);
        p.fillRect(box, _video ? QColor(Qt::black) : skin.panel);
        if (_cached)
            _cached->paint(p, box, skin);
        else if (!_picture.isNull())
            paintCover(p, box, _picture);
        if (_video)
            paintIcon(p, Icons::videocam, box, 30, Qt::white);
        // Under the remove button, so it reads on any picture.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 130));
        p.drawEllipse(QRectF(layoutDirection() == Qt::RightToLeft ? 4 : kComposerTile - 26, 4, 22, 22));
    }

private:
    bool _video;
    QImage _picture;
};

// The outlined buttons under the strip, veiled while off.
class ComposerPanelButton : public PanelButton {
public:
    using PanelButton::PanelButton;

protected:
    // Paints the button as usual and lays a 60 % coat of the page's colour over it, which dims
    // label, icon and outline together.
    void paintEvent(QPaintEvent* event) override
    {
        PanelButton::paintEvent(event);
        if (isEnabled())
            return;
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(skin.main, 0.6));
        p.drawRoundedRect(QRectF(rect()), skin.radius, skin.radius);
    }
};

// --- the page ---------------------------------------------------------------------------------------

CreatePostScreen::CreatePostScreen(QWidget* window, Post post)
    : QWidget(window)
    , _edited(std::move(post))
{
    setObjectName(QStringLiteral("createPost"));
    setFocusPolicy(Qt::StrongFocus);
    followSkin(this);
    // Read once and kept, so the drafts of this page stay with the account that opened it, even if
    // the session changes while it is open.
    if (const User* user = session().user())
        _account = user->id();
    // Opening: the post's own values.
    _public = _edited.is_public();
    if (_edited.has_place())
        _place = _edited.place();
    for (const Attachment& attachment : _edited.media())
        _media.push_back(composerMediumOf(attachment));
    // Keeps the first of equal slugs. A repeated one would count twice against the topic limit and
    // in the header's number.
    for (const auto& tag : _edited.tags())
        if (const QString slug = QString::fromStdString(tag); !_tags.contains(slug))
            _tags << slug;
    QString text = QString::fromStdString(_edited.text());
    // A draft kept for this post takes over what it saved.
    if (const auto draft = readComposerDraft(_account, _edited.id())) {
        // The draft replaces all three values, including a place of none. Topics and media are not
        // part of a draft and stay those of the post.
        text = draft->text;
        _public = draft->isPublic;
        _place = draft->place;
    }
    // Comes after the fields are filled, since build() hands `_place` and `_public` to their
    // controls and makes the tiles from `_media`; the text waits until afterwards because its
    // field does not exist before.
    build();
    _text->setPlainText(text.left(kComposerMaxText));
    if (window) {
        // The page is not in a layout, so it follows the window's size through the event filter.
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
    refresh();
    retranslate();
    onLanguageChange(this, [this] { retranslate(); });
    // The counter's colours come from the skin.
    onSkinChange(this, [this] { refresh(); });

    // The lambda captures nothing and takes the page as a parameter: parameters live in the
    // coroutine's frame, while captures would vanish with the temporary lambda at the first wait.
    // The QPointer turns null if the page closes while the topics load. Until they arrive the
    // topic section stays hidden.
    runTask(
        [](QPointer<CreatePostScreen> self) -> QCoro::Task<void> {
            auto loading = TagVocabulary::load(session().api());
            std::vector<Tag> tags = co_await loading;
            if (self)
                self->setVocabulary(std::move(tags));
        }(QPointer<CreatePostScreen>(this)),
        "studio composer topics");
}

CreatePostScreen::~CreatePostScreen()
{
    // The recorder has no parent, so it does not go down with the page. Its release has to be
    // waited for, which a destructor cannot do; the coroutine therefore receives the recorder
    // alone and touches nothing of the page. When _closeRec or a failed opening has already taken
    // it over, `_recorder` is null and it is not released twice.
    if (_recorder)
        runLogged(
            [](RecRecorder* recorder) -> QCoro::Task<void> {
                auto releasing = recorder->release();
                co_await releasing;
                recorder->deleteLater();
            }(_recorder),
            QStringLiteral("studio composer camera"));
    // The window may take the page down without finish() having run. Whoever awaits the answer
    // would then wait for good, so it completes as closed.
    if (!_answered)
        _answer.complete(std::nullopt);
}

void CreatePostScreen::runTask(QCoro::Task<void> task, const char* what)
{
    runLogged(std::move(task), QString::fromLatin1(what));
}

QString CreatePostScreen::text() const { return _text->toPlainText(); }

// Spaces and line breaks alone are no content, while a single medium without text is enough.
// Publishing and the preview both depend on this.
bool CreatePostScreen::_hasContent() const { return !text().trimmed().isEmpty() || !_media.empty(); }

// A share of the top-level window's height, kept between the two bounds, so the well neither
// vanishes in a low window nor fills a tall one.
int CreatePostScreen::wellHeight() const
{
    const QWidget* top = window();
    const int height = top ? top->height() : 800;
    return std::clamp(int(std::lround(height * kComposerWellShare)), kComposerWellMin, kComposerWellMax);
}

// Makes the controls once and connects them. What depends on state (visibility, enabling, counts)
// is left to refresh(), and the fixed texts to retranslate(), so both have to run before the page
// is complete.
void CreatePostScreen::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 12, 6);
    bar->setSpacing(4);
    _backButton = new IconButton(Icons::arrowBack, 40, this);
    _backButton->setObjectName(QStringLiteral("composerBack"));
    _backButton->setOnTap([this] { back(); });
    _title = new QLabel(this);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(textPx(18));
    titleFont.setWeight(QFont::DemiBold);
    _title->setFont(titleFont);
    followSkinText(_title, &KestuSkin::text);
    _previewButton = new IconButton(composerPreviewIcon, 40, this);
    _previewButton->setObjectName(QStringLiteral("composerPreview"));
    _previewButton->setTint(composerTint(_previewButton, [](const KestuSkin& skin) { return skin.text; }));
    _saveButton = new IconButton(composerSaveIcon, 40, this);
    _saveButton->setObjectName(QStringLiteral("composerSaveDraft"));
    _saveButton->setTint(composerTint(_saveButton, [](const KestuSkin& skin) { return skin.text; }));
    _submit = new TextButton(this);
    _submit->setObjectName(QStringLiteral("composerSubmit"));
    QFont submitFont = _submit->font();
    submitFont.setWeight(QFont::Bold);
    _submit->setFont(submitFont);
    _submitSpinner = new Spinner(20, this);
    _submitSpinner->hide();
    bar->addWidget(_backButton);
    bar->addWidget(_title, 1);
    bar->addWidget(_previewButton);
    bar->addWidget(_saveButton);
    bar->addWidget(_submit);
    bar->addWidget(_submitSpinner);
    column->addLayout(bar);

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* content = new QVBoxLayout(body);
    content->setContentsMargins(16, 8, 16, 16);
    content->setSpacing(14);
    _scroll->setWidget(body);
    column->addWidget(_scroll, 1);
    // A tap beside the text field takes the keyboard from it.
    body->installEventFilter(this);

    // The editor: the text, the media strip and its buttons.
    _editor = new QWidget(body);
    auto* editor = new QVBoxLayout(_editor);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(10);
    _text = new QPlainTextEdit(_editor);
    _text->setObjectName(QStringLiteral("composerText"));
    _text->setFrameShape(QFrame::NoFrame);
    QFont textFont = _text->font();
    textFont.setPixelSize(textPx(15));
    _text->setFont(textFont);
    const int line = QFontMetrics(textFont).lineSpacing();
    // Between two and six lines of text, plus 16 px for the margins: with a line spacing of 20 the
    // field is at least 56 and at most 136 high, and longer texts scroll inside it.
    _text->setMinimumHeight(2 * line + 16);
    _text->setMaximumHeight(6 * line + 16);
    onSkinChange(_text, [this] {
        const KestuSkin& skin = skinOf(this);
        QPalette palette = _text->palette();
        palette.setColor(QPalette::Base, skin.inset);
        palette.setColor(QPalette::Text, skin.text);
        palette.setColor(QPalette::PlaceholderText, skin.subtext);
        _text->setPalette(palette);
    });
    connect(_text, &QPlainTextEdit::textChanged, this, [this] {
        // At most 2,000 characters, however they come in.
        const QString now = _text->toPlainText();
        if (now.size() > kComposerMaxText) {
            QTextCursor cursor = _text->textCursor();
            // setPlainText puts the cursor at the start, so its place is remembered and set again,
            // moved back to the limit if it stood in the part that is cut off.
            const int at = std::min<int>(cursor.position(), kComposerMaxText);
            // This emits textChanged again and the handler runs a second time inside itself. That
            // inner run finds the text within the limit and goes straight to the count, so it
            // nests no deeper.
            _text->setPlainText(now.left(kComposerMaxText));
            cursor = _text->textCursor();
            cursor.setPosition(at);
            _text->setTextCursor(cursor);
        }
        // Counts UTF-16 units, as the limit does, so most emoji take two or more.
        _textCount->setText(QString::number(_text->toPlainText().size()) + u'/' + QString::number(kComposerMaxText));
    });
    editor->addWidget(_text);
    // The handler above writes to this label, so the text must not be set before it exists; the
    // constructor sets it after build().
    _textCount = new QLabel(_editor);
    _textCount->setAlignment(Qt::AlignRight);
    followSkinText(_textCount, &KestuSkin::subtext);
    editor->addWidget(_textCount);
    _tiles = new QWidget(_editor);
    _tiles->setObjectName(QStringLiteral("composerTiles"));
    auto* tilesScroll = _strip = new QScrollArea(_editor);
    tilesScroll->setFrameShape(QFrame::NoFrame);
    // The inner widget keeps the size rebuildTiles gives it and scrolls sideways when it is wider
    // than the page. The height here matches it: a tile with 2 px above and below.
    tilesScroll->setWidgetResizable(false);
    tilesScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tilesScroll->setFixedHeight(kComposerTile + 4);
    tilesScroll->viewport()->setAutoFillBackground(false);
    tilesScroll->setWidget(_tiles);
    tilesScroll->setObjectName(QStringLiteral("composerStrip"));
    editor->addWidget(tilesScroll);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    _addMedia = new ComposerPanelButton([] { return appStrings().composeAddMedia(); },
                                [this] { runTask(_pickMedia(), "studio composer pick"); }, false, composerPhotoIcon,
                                _editor);
    _addMedia->setObjectName(QStringLiteral("composerAddMedia"));
    _record = new ComposerPanelButton([] { return appStrings().composeRecord(); },
                              [this] {
                                  // The clip reaches the page through this receiver, which
                                  // _recStop calls while the well is still open. It can use
                                  // `this`, as _recStop has made sure by then that the page
                                  // exists.
                                  runTask(_openRec([this](ComposerMedium clip) {
                                              _media.push_back(std::move(clip));
                                              rebuildTiles();
                                              refresh();
                                          }),
                                          "studio composer camera");
                              },
                              false, Icons::videocam, _editor);
    _record->setObjectName(QStringLiteral("composerRecord"));
    buttons->addWidget(_addMedia, 1);
    buttons->addWidget(_record, 1);
    editor->addLayout(buttons);
    _counter = new QLabel(_editor);
    _counter->setObjectName(QStringLiteral("composerCounter"));
    _counter->setAlignment(Qt::AlignRight);
    editor->addWidget(_counter);
    content->addWidget(_editor);

    // The camera well, in the editor's place while open.
    _well = new QWidget(body);
    _well->setObjectName(QStringLiteral("composerWell"));
    _well->hide();
    _well->setAttribute(Qt::WA_StyledBackground);
    // The rule names the well by its object name, so the black background and the corners are not
    // passed on to the controls inside it.
    _well->setStyleSheet(QStringLiteral("#composerWell { background: black; border-radius: 16px; }"));
    _wellZoom = new CameraZoom(kComposerWellBadgeTop, _well);
    _wellZoom->setCropped(true);
    _wellSpinner = new Spinner(32, _well);
    _wellClose = new IconButton(Icons::close, 40, _well);
    _wellClose->setObjectName(QStringLiteral("wellClose"));
    _wellClose->setCircle(true);
    _wellClose->setTint(composerTint(_wellClose, [](const KestuSkin&) { return QColor(Qt::white); }));
    _wellClose->setOnTap([this] { runTask(_closeRec(), "studio composer camera"); });
    _wellSwitch = new IconButton(composerSwitchIcon, 40, _well);
    _wellSwitch->setObjectName(QStringLiteral("wellSwitch"));
    _wellSwitch->setCircle(true);
    _wellSwitch->setTint([](const KestuSkin&) { return QColor(Qt::white); });
    _wellSwitch->setOnTap([this] {
        if (!_recorder)
            return;
        runTask(
            [](QPointer<CreatePostScreen> self, RecRecorder* recorder) -> QCoro::Task<void> {
                auto switching = recorder->switchCamera();
                co_await switching;
                if (self) {
                    // Asks for the recorder anew, because the well may have closed while the
                    // camera was switching; the zoom view then gets no camera.
                    self->_wellZoom->setCamera(self->_recorder ? self->_recorder->camera() : nullptr);
                    self->refresh();
                }
            }(QPointer<CreatePostScreen>(this), _recorder),
            "studio composer camera");
    });
    _wellClock = new QLabel(_well);
    _wellClock->setAlignment(Qt::AlignCenter);
    _wellClock->setStyleSheet(QStringLiteral("color: white; background: rgba(0,0,0,110); border-radius: 12px; "
                                             "padding: 3px 10px;"));
    _shutter = new ComposerShutter(_well);
    _shutter->setObjectName(QStringLiteral("wellShutter"));
    _shutter->setOnTap([this] {
        // One button for both: `_recording` decides what a tap does, and the two coroutines check
        // the state again themselves.
        runTask(_recording ? _recStop() : _recStart(), "studio composer camera");
    });
    _shutterLabel = new QLabel(_well);
    _shutterLabel->setAlignment(Qt::AlignCenter);
    _shutterLabel->setStyleSheet(QStringLiteral("color: white;"));
    // Installed after the well's controls are made, because a resize seen by the filter runs
    // layoutWell(), which moves them all.
    _well->installEventFilter(this);
    content->addWidget(_well);

    _placeField = new places::PlaceField(_place, [this](std::optional<PostPlace> place) { setPlace(std::move(place)); },
                                         QColor(), body);
    _placeField->setObjectName(QStringLiteral("composerPlace"));
    content->addWidget(_placeField);

    _topics = new QWidget(body);
    _topics->setObjectName(QStringLiteral("composerTopics"));
    auto* topics = new QVBoxLayout(_topics);
    topics->setContentsMargins(0, 0, 0, 0);
    topics->setSpacing(8);
    _topicsHeader = new ComposerTopicsHeader(_topics);
    _topicsHeader->setObjectName(QStringLiteral("composerTopicsHeader"));
    _topicsHeader->setOnTap([this] { setTopicsOpen(!_topicsOpen); });
    topics->addWidget(_topicsHeader);
    _topicsSub = new QLabel(_topics);
    _topicsSub->setWordWrap(true);
    followSkinText(_topicsSub, &KestuSkin::subtext);
    topics->addWidget(_topicsSub);
    _chips = new QWidget(_topics);
    // The chips are placed by hand, not by a layout, so a change of width has to bring
    // placeTopics() back.
    _chips->installEventFilter(this);
    topics->addWidget(_chips);
    content->addWidget(_topics);

    // Title and subtitle start empty because they depend on the switch; refresh() fills them in.
    _publicRow = new SwitchRow(QString(), QString(), _public, [this](bool on) { setPublic(on); }, body);
    _publicRow->setObjectName(QStringLiteral("composerPublic"));
    content->addWidget(_publicRow);
    content->addStretch();

    _previewButton->setOnTap([this] { _openPreview(); });
    _saveButton->setOnTap([this] { _saveDraft(); });
    _submit->setOnTap([this] { _post(); });
    // Last, since both fill containers made above. There is no vocabulary yet, so rebuildTopics()
    // makes no chips and folds their area to height 0.
    rebuildTiles();
    rebuildTopics();
}

void CreatePostScreen::retranslate()
{
    const AppLocalizations& t = AppLocalizations::of(this);
    _title->setText(t.postEditTitle());
    _previewButton->setToolTip(t.composePreview());
    _saveButton->setToolTip(t.composeSaveDraft());
    _backButton->setToolTip(t.commonBack());
    _submit->setText(t.composeSubmit());
    _text->setPlaceholderText(t.composeMessageHint());
    _topicsSub->setText(t.composeTopicsSub());
    _shutterLabel->setText(t.composeRecord());
    // The texts that depend on state, such as the counter and the visibility row, are set in
    // refresh(), so it has to follow a change of language.
    refresh();
}

// Carries the page's fields to the widgets and can be called at any time after build(), as it
// derives everything from the current state. Code that changes a field calls it afterwards. It
// makes no tiles and places no chips: after a change to `_media` or `_tags`, rebuildTiles() or
// placeTopics() is needed as well.
void CreatePostScreen::refresh()
{
    const AppLocalizations& t = AppLocalizations::of(this);
    // The bar: every action off while posting, the ring in the button's place.
    for (QWidget* action : {static_cast<QWidget*>(_previewButton), static_cast<QWidget*>(_saveButton)})
        setComposerEnabled(action, !_busy);
    _submit->setVisible(!_busy);
    _submitSpinner->setVisible(_busy);
    _placeField->setEnabled(!_busy);

    // At the limit both ways of adding a medium are switched off, and the counter turns semi-bold
    // in the accent colour to show why.
    const bool full = int(_media.size()) >= kComposerMaxMedia;
    setComposerEnabled(_addMedia, !full && !_busy);
    setComposerEnabled(_record, !full && !_busy);
    _counter->setText(t.composeElementCount(qint64(_media.size()), kComposerMaxMedia));
    QFont counterFont = _counter->font();
    counterFont.setPixelSize(textPx(13));
    counterFont.setWeight(full ? QFont::DemiBold : QFont::Normal);
    _counter->setFont(counterFont);
    const KestuSkin& skin = skinOf(this);
    QPalette counterPalette = _counter->palette();
    counterPalette.setColor(QPalette::WindowText, full ? skin.accent : skin.subtext);
    _counter->setPalette(counterPalette);
    _strip->setVisible(!_media.empty());

    // The editor and the well take turns in the same place, so the text is hidden, not lost, while
    // the camera is open.
    _editor->setVisible(!_wellOpen);
    _well->setVisible(_wellOpen);
    if (_wellOpen) {
        _well->setFixedHeight(wellHeight());
        // The picture is shown once the recorder reports that it is ready. `_recorder` is tested
        // first, as it is null after the well has given it up.
        const bool live = !_preparing && _recorder && _recorder->isReady();
        _wellZoom->setCamera(live ? _recorder->camera() : nullptr);
        _wellZoom->setVisible(live);
        _wellSpinner->setVisible(!live);
        // Off while recording, so a recording ends through the shutter, which delivers the clip,
        // rather than by closing the well.
        setComposerEnabled(_wellClose, !_recording);
        _wellSwitch->setVisible(!_preparing);
        _wellClock->setVisible(_recording);
        _wellClock->setText(t.composeRecording(_seconds));
        // The clock grows with its digits, and layoutWell() below centres it by its width, so it
        // has to take its new size first.
        _wellClock->adjustSize();
        _shutter->setVisible(!_preparing);
        _shutter->recording = _recording;
        _shutter->update();
        _shutterLabel->setVisible(!_preparing && !_recording);
        layoutWell();
    }

    _topics->setVisible(!_vocabulary.empty());
    // Counts `_tags`, not the chips: a topic of the post that the vocabulary does not know has no
    // chip, but still counts here and against the limit, and is sent with the post.
    _topicsHeader->chosen = int(_tags.size());
    _topicsHeader->open = _topicsOpen;
    _topicsHeader->update();
    _topicsSub->setVisible(_topicsOpen);

    _publicRow->setValue(_public);
    _publicRow->setTitle(_public ? t.profilePublic() : t.profilePrivate());
    _publicRow->setSubtitle(_public ? t.composePublicSub() : t.composePrivateSub());
    _publicRow->setEnabled(!_busy);
}

// Throws all tiles away and makes them anew from `_media`. Each tile's remove button carries its
// index, which holds only until the list changes. The old tiles are deleted at once, so this must
// not run inside a tile's own tap; removeMedium() queues it for that reason.
void CreatePostScreen::rebuildTiles()
{
    qDeleteAll(_tiles->findChildren<ComposerTile*>(QString(), Qt::FindDirectChildrenOnly));
    // A gap of 8 follows each tile but the last: three tiles are 3 * kComposerTile + 16 wide. With
    // no media the sum would be -8 and is raised to 0.
    const int width = std::max(0, int(_media.size()) * (kComposerTile + 8) - 8);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int x = 0;
    for (std::size_t i = 0; i < _media.size(); ++i) {
        auto* tile = new ComposerTile(_media[i], [this, i] { removeMedium(int(i)); }, _tiles);
        tile->setObjectName(QStringLiteral("composerTile"));
        // The strip runs from the reading side.
        tile->move(rtl ? width - x - kComposerTile : x, 2);
        // A child added to a parent that is already visible stays hidden until it is shown.
        tile->show();
        x += kComposerTile + 8;
    }
    _tiles->setFixedSize(width, kComposerTile + 4);
}

// The visible chips as they are read, row by row from the reading side. isHidden() tells only
// whether a chip itself was hidden, so the result is right even while the page is not on screen.
// Chips of one row share the same y, as placeTopics() gives it.
std::vector<QWidget*> CreatePostScreen::topicChips() const
{
    std::vector<QWidget*> shown;
    for (ComposerTopicChip* chip : _chips->findChildren<ComposerTopicChip*>(QString(), Qt::FindDirectChildrenOnly))
        if (!chip->isHidden())
            shown.push_back(chip);
    std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) {
        if (a->y() != b->y())
            return a->y() < b->y();
        return a->layoutDirection() == Qt::RightToLeft ? a->x() > b->x() : a->x() < b->x();
    });
    return shown;
}

void CreatePostScreen::rebuildTopics()
{
    qDeleteAll(_chips->findChildren<ComposerTopicChip*>(QString(), Qt::FindDirectChildrenOnly));
    // The order of creation counts: placeTopics() gets the chips back from findChildren in that
    // order and takes it for the vocabulary's.
    for (const Tag& tag : _vocabulary) {
        auto* chip = new ComposerTopicChip(QString::fromStdString(tag.slug()), _chips);
        chip->setObjectName(QStringLiteral("topic:") + chip->slug);
    }
    placeTopics();
}

void CreatePostScreen::placeTopics()
{
    // Chosen ones first, then (when open) the others, each in vocabulary order.
    std::vector<ComposerTopicChip*> order;
    const auto chips = _chips->findChildren<ComposerTopicChip*>(QString(), Qt::FindDirectChildrenOnly);
    // Two passes over the same list, so each chip lands in `order` once and keeps its place among
    // its own kind.
    for (bool chosenPass : {true, false})
        for (ComposerTopicChip* chip : chips)
            if (_tags.contains(chip->slug) == chosenPass)
                order.push_back(chip);
    const bool atLimit = _tags.size() >= kComposerMaxTopics;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Before the first layout the section has no width; the viewport less the body's two margins
    // of 16 stands in for it. At least 120, so that there is a row to fill.
    const int width = std::max(120, _topics->width() > 0 ? _topics->width() : _scroll->viewport()->width() - 32);
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (ComposerTopicChip* chip : order) {
        chip->chosen = _tags.contains(chip->slug);
        const bool shown = chip->chosen || _topicsOpen;
        chip->setVisible(shown);
        // Chosen chips are never dimmed, so at the limit one can still be given up. Dimmed ones
        // get an empty callback and do not answer a tap.
        chip->dimmed = !chip->chosen && atLimit;
        chip->setOnTap(chip->dimmed ? Pressable::Callback()
                                    : Pressable::Callback([this, slug = chip->slug] { tapTopic(slug); }));
        if (!shown)
            continue;
        const QSize hint = chip->sizeHint();
        // Starts a new row when the chip does not fit. With a width of 300 and chips of 120, 100
        // and 90, the second stands at 128 and the third would reach 326, so it goes to y = 40 and
        // the total height is 72. The test for x > 0 keeps a chip wider than the row from leaving
        // an empty row above it; it is narrowed to the row instead.
        if (x > 0 && x + hint.width() > width) {
            x = 0;
            y += lineHeight + 8;
            lineHeight = 0;
        }
        const int chipWidth = std::min(hint.width(), width);
        chip->setGeometry(rtl ? width - x - chipWidth : x, y, chipWidth, hint.height());
        chip->update();
        x += hint.width() + 8;
        lineHeight = std::max(lineHeight, hint.height());
    }
    // Each shown chip moves x on, so x and y both at 0 mean that none was shown. The new height
    // can trigger a resize and bring this method back through the event filter; the same width
    // then gives the same height, and it comes to rest.
    _chips->setFixedHeight(order.empty() || (x == 0 && y == 0) ? 0 : y + lineHeight);
}

// Reacts to the window's resize, a press beside the text field, and a resize of the chips' area or
// the well. It passes the events on and consumes none of them.
bool CreatePostScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == parentWidget()) {
        setGeometry(parentWidget()->rect());
        if (_wellOpen)
            _well->setFixedHeight(wellHeight());
    } else if (watched == _scroll->widget() && event->type() == QEvent::MouseButtonPress) {
        setFocus(Qt::MouseFocusReason);
    } else if (watched == _chips && event->type() == QEvent::Resize) {
        placeTopics();
    } else if (watched == _well && event->type() == QEvent::Resize) {
        layoutWell();
    }
    return QWidget::eventFilter(watched, event);
}

void CreatePostScreen::layoutWell()
{
    {
        const QRect box = _well->rect();
        _wellZoom->setGeometry(box);
        // The picture keeps to the well's rounded corners.
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(box), 16, 16);
        // The border radius in the well's style shapes its own background but does not clip its
        // children, so the camera view is given a mask of the same shape.
        _wellZoom->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
        _wellSpinner->move(box.center() - QPoint(16, 16));
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The 50 is the 40 px button plus a margin of 10. Close stands on the reading side and
        // switch opposite.
        _wellClose->move(rtl ? box.width() - 50 : 10, 10);
        _wellSwitch->move(rtl ? 10 : box.width() - 50, 10);
        _wellClock->move((box.width() - _wellClock->width()) / 2, 18);
        // Leaves 40 px under the 64 px shutter for its label. In a well 400 high the shutter
        // starts at 296 and the label covers 364 to 384, which leaves 16 below.
        const int shutterTop = box.height() - 64 - 40;
        _shutter->move((box.width() - 64) / 2, shutterTop);
        _shutterLabel->setGeometry(0, shutterTop + 68, box.width(), 20);
        // The zoom view fills the whole well, so the controls are lifted above it to be seen and
        // tapped.
        for (QWidget* over : {static_cast<QWidget*>(_wellClose), static_cast<QWidget*>(_wellSwitch),
                              static_cast<QWidget*>(_wellClock), static_cast<QWidget*>(_shutter),
                              static_cast<QWidget*>(_shutterLabel), static_cast<QWidget*>(_wellSpinner)})
            over->raise();
    }
}

void CreatePostScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Arabic turns the strip, the chips and the well's buttons round.
    if (event->type() == QEvent::LayoutDirectionChange) {
        rebuildTiles();
        placeTopics();
        if (_wellOpen)
            layoutWell();
    }
}

void CreatePostScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), skinOf(this).main);
}

void CreatePostScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        back();
    else
        QWidget::keyPressEvent(event);
}

void CreatePostScreen::notice(const QString& text)
{
    if (ToastHost* host = appMessenger())
        host->showSnackBar(noticeSnackBar(text));
}

// The first answer wins: a later call, for instance Escape after publishing, does nothing. The
// page is often closed from the tap of one of its own buttons, so it is hidden now and deleted
// once the event loop runs again.
void CreatePostScreen::finish(Answer answer)
{
    if (_answered)
        return;
    // Set before the answer completes, so that anything this wakes, and later the destructor,
    // finds the page already answered.
    _answered = true;
    hide();
    _answer.complete(std::move(answer));
    deleteLater();
}

// Leaves without publishing. The changes are not written to a draft, and one saved earlier stays
// as it is.
void CreatePostScreen::back() { finish(std::nullopt); }

void CreatePostScreen::removeMedium(int index)
{
    // The index was fixed when the tile was made. Until the queued rebuild has run, a tile can
    // hold an index beyond the shortened list, hence the upper bound.
    if (_busy || index < 0 || std::size_t(index) >= _media.size())
        return;
    _media.erase(_media.begin() + index);
    // Removed after the tap that asked for it has been handled.
    QMetaObject::invokeMethod(
        this,
        [this] {
            rebuildTiles();
            refresh();
        },
        Qt::QueuedConnection);
}

void CreatePostScreen::setPlace(std::optional<PostPlace> place)
{
    _place = std::move(place);
    _placeField->setPlace(_place);
}

void CreatePostScreen::setPublic(bool isPublic)
{
    _public = isPublic;
    refresh();
}

// Takes a chosen topic off or adds a new one at the end, so `_tags` is in the order of choosing.
// At the limit a new topic is refused before anything is queued.
void CreatePostScreen::tapTopic(const QString& slug)
{
    if (_tags.contains(slug))
        _tags.removeAll(slug);
    else if (_tags.size() < kComposerMaxTopics)
        _tags << slug;
    else
        return;
    // Queued because placeTopics() gives each chip a new callback, and the one being replaced may
    // be the very one that is running now.
    QMetaObject::invokeMethod(
        this,
        [this] {
            placeTopics();
            refresh();
        },
        Qt::QueuedConnection);
}

// Folding does not hide the choice: placeTopics() keeps the chosen chips in view and takes away
// the others.
void CreatePostScreen::setTopicsOpen(bool open)
{
    _topicsOpen = open;
    placeTopics();
    refresh();
}

void CreatePostScreen::setVocabulary(std::vector<Tag> vocabulary)
{
    _vocabulary = std::move(vocabulary);
    rebuildTopics();
    refresh();
}

QCoro::Task<void> CreatePostScreen::_pickMedia()
{
    // The picker can stay open for a long time, and the page may be closed behind it.
    const QPointer<CreatePostScreen> self(this);
    auto picking = pickMedia(this, {.multiple = true});
    const QStringList files = co_await picking;
    if (!self || files.isEmpty())
        co_return;
    // The room is worked out after the picker has closed, from the media present at that moment,
    // so the limit holds whatever happened in between.
    ComposerPicks picks = composerTakePicks(int(_media.size()), files);
    for (ComposerMedium& medium : picks.added)
        _media.push_back(std::move(medium));
    rebuildTiles();
    refresh();
    if (picks.dropped)
        notice(AppLocalizations::of(this).composeTooManyElements(kComposerMaxMedia));
}

// Opens the well and gets a recorder ready; `receiver` later gets the recorded clip. The well
// shows at once with a spinner, and ends either live or, if the camera does not open, closed again
// with a notice.
QCoro::Task<void> CreatePostScreen::_openRec(std::function<void(ComposerMedium)> receiver)
{
    if (_wellOpen || _busy)
        co_return;
    const QPointer<CreatePostScreen> self(this);
    _receiver = std::move(receiver);
    _wellOpen = true;
    _preparing = true;
    if (!_recorder)
        _recorder = new RecRecorder();
    // Kept to compare after the wait: if `_recorder` is another one or null by then, the well was
    // closed meanwhile and this run no longer has a say in the state.
    RecRecorder* recorder = _recorder;
    refresh();
    bool ready = false;
    try {
        auto preparing = recorder->prepare();
        ready = co_await preparing;
    } catch (const std::exception& failure) {
        // Logged only; `ready` stays false, so a throw and a plain refusal take the same way out
        // below.
        dlog(QStringLiteral("studio composer: the camera did not open: ") + QString::fromUtf8(failure.what()));
    }
    // Nothing is left to tidy up: the page's destructor has already taken the recorder over.
    if (!self) {
        co_return;
    }
    if (ready && _recorder == recorder) {
        _preparing = false;
        refresh();
        co_return;
    }
    if (_recorder == recorder) {
        // Let go of before the wait, so that neither _closeRec nor the destructor releases the
        // same recorder again. From here on this coroutine owns it.
        _recorder = nullptr;
        _wellZoom->setCamera(nullptr);
        auto releasing = recorder->release();
        co_await releasing;
        // Stands before the check for the page, because the recorder has to go even if the page
        // closed during the release.
        recorder->deleteLater();
        if (!self)
            co_return;
        _receiver = {};
        _wellOpen = false;
        _preparing = false;
        _recording = false;
        refresh();
        notice(AppLocalizations::of(this).composeCameraError());
    }
}

QCoro::Task<void> CreatePostScreen::_recStart()
{
    if (!_recorder || !_recorder->isReady() || _recording)
        co_return;
    const QPointer<CreatePostScreen> self(this);
    // Compared again after each wait, as the well can be closed, or closed and opened anew, while
    // this coroutine sleeps.
    RecRecorder* recorder = _recorder;
    auto starting = recorder->start();
    const bool started = co_await starting;
    if (!self || !started || _recorder != recorder)
        co_return;
    // Set only after the recorder has really started; a failed start leaves the well as it was,
    // ready for another try.
    _recording = true;
    _seconds = 0;
    refresh();
    // The clock: one second at a time while recording; no limit of its own.
    while (true) {
        // The coroutine lives as long as the recording and sleeps between the ticks, so the
        // interface stays responsive. The flag is looked at after each sleep, so a stop ends the
        // loop within about a second and before another second is counted.
        auto waiting = sleepFor(1000);
        co_await waiting;
        if (!self || !_recording || _recorder != recorder)
            co_return;
        ++_seconds;
        refresh();
    }
}

QCoro::Task<void> CreatePostScreen::_recStop()
{
    if (!_recording || !_recorder)
        co_return;
    const QPointer<CreatePostScreen> self(this);
    // Cleared before the wait: the clock ends, the close button works again, and a second call
    // during the stop returns at the top.
    _recording = false;
    refresh();
    RecRecorder* recorder = _recorder;
    auto stopping = recorder->stop();
    const std::optional<QString> path = co_await stopping;
    // Without a file the well stays open, and the user can record again or close it.
    if (!self || !path)
        co_return;
    // Before _closeRec(), which clears the receiver.
    if (_receiver)
        _receiver(composerRecordedClip(*path));
    auto closing = _closeRec();
    co_await closing;
}

// Closes the well and gives the recorder back. It serves the close button and the end of a
// recording, and also works without a recorder, when only the state is reset.
QCoro::Task<void> CreatePostScreen::_closeRec()
{
    const QPointer<CreatePostScreen> self(this);
    if (RecRecorder* recorder = _recorder) {
        // Taken out of the field first, so that while the release is awaited no one else finds it
        // there and releases it a second time.
        _recorder = nullptr;
        _wellZoom->setCamera(nullptr);
        auto releasing = recorder->release();
        co_await releasing;
        recorder->deleteLater();
    }
    // Checked after the recorder has been dealt with, since that has to happen with or without the
    // page.
    if (!self)
        co_return;
    _receiver = {};
    _wellOpen = false;
    _preparing = false;
    _recording = false;
    refresh();
}

void CreatePostScreen::_post()
{
    if (_busy)
        return;
    if (!_hasContent()) {
        notice(AppLocalizations::of(this).composeAddTextFirst());
        return;
    }
    // Blocks a second submission as well as saving, the preview and the removal of media from here
    // on.
    _busy = true;
    refresh();
    // Filled with copies of the page's values, because the page is deleted while uploads may still
    // be running.
    ComposerPublication publication;
    publication.postId = _edited.id();
    publication.isPublic = _public;
    publication.text = text().trimmed();
    publication.place = _place;
    publication.setPlace = composerSetsPlace(_edited, _place);
    publication.tags = _tags;
    publication.media = _media;
    // What was kept for this post has served its purpose.
    removeComposerDraft(_account, _edited.id());
    // The page closes right away with the running publication as its answer; success or failure is
    // learned by _compose, not here.
    finish(futureOf(publishComposedPost(std::move(publication))));
}

void CreatePostScreen::_saveDraft()
{
    if (_busy || _account == 0)
        return;
    ComposerDraftRecord record;
    record.kind = QString::fromStdString(_edited.kind());
    // Kept as typed, with leading and trailing spaces, unlike the trimmed text that is published.
    record.text = text();
    record.isPublic = _public;
    record.place = _place;
    prefs().setString(composerDraftKey(_account, _edited.id()), composerDraftJson(record));
    // The user is told only when flush() reports success.
    if (prefs().flush())
        notice(AppLocalizations::of(this).composeDraftSaved());
}

QWidget* CreatePostScreen::_openPreview()
{
    if (_busy)
        return nullptr;
    if (!_hasContent()) {
        notice(AppLocalizations::of(this).composeNothingToPreview());
        return nullptr;
    }
    // The preview receives copies and does not follow later changes. It lies over this page in the
    // same host, deletes itself when closed and gives back no result.
    auto* page = new ComposerPreviewPage(pageHostOf(this), text().trimmed(), _public, _media);
    page->show();
    page->raise();
    page->setFocus();
    return page;
}

// --- the preview ------------------------------------------------------------------------------------

namespace {

// One medium of the preview card.
class ComposerPreviewTile : public ComposerMediumView {
public:
    // The empty size leaves width and height out of the cache request. The medium is copied, so
    // the tile does not depend on the list it came from.
    ComposerPreviewTile(const ComposerMedium& medium, QWidget* parent)
        : ComposerMediumView(medium, QSize(), parent)
        , _medium(medium)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        const QRectF box = rect();
        clipRounded(p, box, 12);
        if (_medium.video()) {
            p.fillRect(box, Qt::black);
            paintIcon(p, composerPlayIcon, box, 44, Qt::white);
            return;
        }
        p.fillRect(box, skin.panel);
        if (_cached) {
            _cached->paint(p, box, skin);
            return;
        }
        // A new photo is read at the first paint, not when the tile is made, so tiles that are
        // never scrolled into view cost no decoding.
        if (_picture.isNull())
            _picture = composerThumb(_medium, QSize(1080, 1080), 1.0);
        paintCover(p, box, _picture);
    }

private:
    ComposerMedium _medium;
    QImage _picture;
};

// The card: the header, the text and the media.
class ComposerPreviewCard : public QWidget {
public:
    ComposerPreviewCard(const QString& text, bool isPublic, const std::vector<ComposerMedium>& media, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("composerPreviewCard"));
        followSkin(this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(10);
        auto* header = new QHBoxLayout;
        header->setSpacing(10);
        // There may be no user; the name is then empty and the avatar gets id 0.
        const User* user = session().user();
        const QString name = user ? displayName(*user) : QString();
        auto* avatar = new GlossyAvatar(name, 38, user ? user->avatar_id() : 0, false, {}, this);
        auto* who = new QLabel(name, this);
        QFont bold = who->font();
        bold.setPixelSize(textPx(15));
        bold.setWeight(QFont::Bold);
        who->setFont(bold);
        followSkinText(who, &KestuSkin::text);
        header->addWidget(avatar);
        header->addWidget(who, 1);
        if (!isPublic) {
            auto* lock = new IconButton(Icons::lock, 24, this);
            lock->setObjectName(QStringLiteral("previewLock"));
            // The lock is a sign for a private post, not a control, so the mouse goes through it.
            lock->setAttribute(Qt::WA_TransparentForMouseEvents);
            header->addWidget(lock);
        }
        column->addLayout(header);
        if (!text.isEmpty()) {
            auto* words = new QLabel(text, this);
            words->setObjectName(QStringLiteral("previewText"));
            words->setWordWrap(true);
            // The user's words are shown as typed; otherwise QLabel could take tags in them for
            // rich text.
            words->setTextFormat(Qt::PlainText);
            QFont f = words->font();
            f.setPixelSize(textPx(15));
            words->setFont(f);
            followSkinText(words, &KestuSkin::text);
            column->addWidget(words);
        }
        // A single medium spans the card, its height following the width in resizeEvent. Several
        // become 200x150 tiles in a strip that scrolls sideways, and with none nothing is added.
        if (media.size() == 1) {
            _single = new ComposerPreviewTile(media.front(), this);
            _single->setObjectName(QStringLiteral("previewTile"));
            column->addWidget(_single);
        } else if (media.size() > 1) {
            auto* strip = new QScrollArea(this);
            strip->setFrameShape(QFrame::NoFrame);
            strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // 12 px more than the tiles, as room for the horizontal scroll bar.
            strip->setFixedHeight(150 + 12);
            strip->viewport()->setAutoFillBackground(false);
            auto* row = new QWidget;
            row->setAutoFillBackground(false);
            // A layout, so that Arabic runs the row from the right.
            auto* tiles = new QHBoxLayout(row);
            tiles->setContentsMargins(0, 0, 0, 0);
            tiles->setSpacing(8);
            for (const ComposerMedium& medium : media) {
                auto* tile = new ComposerPreviewTile(medium, row);
                tile->setObjectName(QStringLiteral("previewTile"));
                tile->setFixedSize(200, 150);
                tiles->addWidget(tile);
            }
            // 200 px for each tile and 8 between them: three tiles need 3 * 208 - 8 = 616.
            row->setFixedSize(int(media.size()) * 208 - 8, 150);
            strip->setWidget(row);
            column->addWidget(strip);
        }
    }

protected:
    // The single tile's height is derived from the card's width less its two margins of 14: a card
    // 680 wide leaves 652 for the tile, which becomes 476 high. Only the height is set, so the
    // resize that follows finds the same width and the same result.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // One medium alone: across the card at 26:19.
        if (_single)
            _single->setFixedHeight(int(std::lround((width() - 28) / 1.368421052631579)));
    }
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(skin.hairline, 1));
        p.setBrush(skin.panel);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), skin.radius, skin.radius);
    }

private:
    ComposerPreviewTile* _single = nullptr;
};

}  // namespace

// Shows the post as it would look, from its own copies of the values. There is nothing to await:
// the back button and Escape simply delete the page, and the composer beneath is as it was.
ComposerPreviewPage::ComposerPreviewPage(QWidget* window, QString text, bool isPublic, std::vector<ComposerMedium> media)
    : QWidget(window)
    , _text(std::move(text))
    , _public(isPublic)
    , _media(std::move(media))
{
    setObjectName(QStringLiteral("composerPreviewPage"));
    setFocusPolicy(Qt::StrongFocus);
    followSkin(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 16, 6);
    auto* back = new IconButton(Icons::arrowBack, 40, this);
    back->setObjectName(QStringLiteral("previewBack"));
    // Deferred, because the tapped button is a child of the page that is going away.
    back->setOnTap([this] { deleteLater(); });
    auto* title = new QLabel(this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(textPx(18));
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    followSkinText(title, &KestuSkin::text);
    onLanguageChange(this, [title, back] {
        title->setText(appStrings().composePreview());
        back->setToolTip(appStrings().commonBack());
    });
    bar->addWidget(back);
    bar->addWidget(title, 1);
    column->addLayout(bar);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* content = new QVBoxLayout(body);
    content->setContentsMargins(16, 8, 16, 16);
    auto* card = new ComposerPreviewCard(_text, _public, _media, body);
    card->setMaximumWidth(680);
    content->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignTop);
    content->addStretch();
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    if (window) {
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
}

bool ComposerPreviewPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == parentWidget())
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ComposerPreviewPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), skinOf(this).main);
}

void ComposerPreviewPage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        deleteLater();
    else
        QWidget::keyPressEvent(event);
}

// --- opening ----------------------------------------------------------------------------------------

QCoro::Task<std::optional<Post>> _compose(QWidget* context, CreatePostScreen* page)
{
    Q_UNUSED(context);
    page->show();
    page->raise();
    page->setFocus();
    // Taken from the page beforehand, since the page deletes itself once it has answered and must
    // not be touched after the wait.
    const Future<CreatePostScreen::Answer> answer = page->answer();
    const CreatePostScreen::Answer publication = co_await answer;
    // Two waits, two results: the first tells whether the page closed without publishing, the
    // second below brings the post or the failure.
    if (!publication)
        co_return std::nullopt;
    // The token of the account that published. If another one is active when a failure arrives,
    // the toast is left out, as it would reach the wrong person.
    const std::optional<QString> token = session().token();
    try {
        // A failure during the uploads or the update is thrown here, long after the page has
        // closed, so it can be reported only from this place.
        Post updated = co_await *publication;
        co_return updated;
    } catch (const AccountChanged&) {
        // Nothing to tell the account that is open now.
        dlog(QStringLiteral("studio composer: the account changed during the publication"));
    } catch (const MediaTooLarge& tooLarge) {
        if (session().token() == token)
            showAppToast(appStrings().uploadVideoTooLarge(humanSize(tooLarge.size()), humanSize(media().uploadLimit())));
    } catch (...) {
        if (session().token() == token)
            showAppToast(appStrings().composeCouldNotPost(friendlyError(std::current_exception())));
    }
    // To the caller a failed publication looks the same as a closed page: there is no updated
    // post.
    co_return std::nullopt;
}

// Returns the updated post, or nothing when there is no host window, the editor was closed or the
// publication brought no post. `post` is moved into exactly one of the two editors, so it must not
// be used after the branch.
QCoro::Task<std::optional<Post>> composeEditPost(QWidget* context, Post post)
{
    QWidget* window = pageHostOf(context);
    if (!window)
        co_return std::nullopt;
    if (post.kind() == "product") {
        auto* page = new CreatePostScreen(window, std::move(post));
        auto composing = _compose(window, page);
        co_return co_await composing;
    }
    CreateCenterOptions options;
    options.editing = std::make_shared<const Post>(std::move(post));
    auto opening = openCreateCenter(window, std::move(options));
    const std::optional<StudioPublished> published = co_await opening;
    // Something can have been published without a post to hand back; that counts as no change
    // here.
    if (!published || !published->post)
        co_return std::nullopt;
    co_return *published->post;
}

// Makes the edit action of post cards open composeEditPost. Meant to be called once for a session,
// since each call adds another sign-out handler.
void installPostComposer(Session& session)
{
    postCardHooks().editPost = [](QWidget* context, Post post) { return composeEditPost(context, std::move(post)); };
    installComposerDrafts(session);
}

}  // namespace kestu
