/*
 * Shows one attachment as an image tile, a piece made by a hook, a file chip, a restricted plate
 * or a download gate, and opens or reveals its file through the system. AttachmentView picks an
 * inner piece in its constructor and forwards measuring, painting and clicks to it; once a gate
 * becomes ready, buildInner puts the content in its place. Changes travel up as the changed
 * signal, on which AttachmentWidget measures and paints anew, while visibility travels down
 * through setOnScreen. The makers among the hooks are read when a piece is built, so they must be
 * installed before the views that need them.
 */
#include "app/media_views/attachment_view.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>

#include "app/apps/reader/book.h"
#include "app/core/app_events.h"
#include "app/core/app_paths.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media_cache.h"
#include "app/media/media_saving.h"
#include "app/media_views/cached_image.h"
#include "app/media_views/download_gate.h"
#include "app/media_views/visible_media.h"
#include "app/net/session.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/themes/qtheme.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_question.h"
#include "kestu_auth.pb.h"
#include "platform/file_actions.h"

namespace kestu {

namespace {

constexpr Icon attachmentIconAndroid{0xe859};
constexpr Icon attachmentIconBook{0xea19};
constexpr Icon attachmentIconDocument{0xe873};
constexpr Icon attachmentIconFolder{0xe2c8};
constexpr Icon attachmentIconBlocked{0xe14b};

QFont attachmentFont(double pixelSize, int weight = 400)
{
    QFont font;
    // The size is rounded before textPx scales it. Pieces measure and paint with this same font,
    // so a change here moves both together.
    font.setPixelSize(textPx(int(std::round(pixelSize))));
    font.setWeight(QFont::Weight(weight));
    return font;
}

QString attachmentName(const Attachment& a) { return QString::fromStdString(a.filename()); }

bool attachmentReadable(const Attachment& a)
{
    return isReadable(attachmentName(a), QString::fromStdString(a.mime_type()));
}

// The size of the window the program shows: the active one, else the
// largest shown top-level window, else the screen's.
QSizeF programWindowSize()
{
    if (const QWidget* active = QApplication::activeWindow())
        return QSizeF(active->size());
    // An unset QSizeF is -1 by -1, whose product is 1, so a shown window of more than one pixel
    // beats it. The product is taken in double to keep large sizes from overflowing an int.
    QSizeF best;
    for (const QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && double(top->width()) * top->height() > best.width() * best.height())
            best = QSizeF(top->size());
    if (!best.isEmpty())
        return best;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return QSizeF(screen->availableSize());
    // Reached without a shown window or a screen; callers can count on a size that is not empty.
    return QSizeF(1000, 800);
}

// --- the image tile ---
class AttachmentImageTile final : public AttachmentPiece {
public:
    explicit AttachmentImageTile(const AttachmentViewArgs& args)
        : _args(args)
    {
        const Attachment& a = args.attachment;
        CachedImageParams params;
        params.id = a.id();
        params.size = a.size();
        params.category = MediaCategory::image;
        params.svg = isSvgAttachment(a);
        params.whenVisible = args.lazy;
        // The thumbnail comes first just for files above previewBytes that have one; an SVG goes
        // without.
        params.thumbFirst = !params.svg && a.has_thumbnail() && a.size() > previewBytes;
        // A caller that limits the height gets the whole picture inside the box; otherwise the
        // picture fills the box and may be cropped.
        params.fit = args.maxHeight ? ImageFit::contain : ImageFit::cover;
        // Until the first paint tells the box, decode no wider than a tile.
        params.width = args.maxWidth && std::isfinite(*args.maxWidth) ? *args.maxWidth : 440.0;
        _image = std::make_unique<CachedImage>(params);
        // The picture may arrive after the tile was measured, and without a declared size its
        // proportions change the tile's height, so the host has to hear of it.
        connect(_image.get(), &CachedImage::changed, this, &AttachmentPiece::changed);
    }

    QSizeF size(double maxWidth, QSizeF window) const override
    {
        // Without a maximum the tile's width comes from the window, not from
        // the place: a place that does not know its window (a bubble measured
        // before it is shown) takes the program's.
        if (window.isEmpty())
            window = programWindowSize();
        // The height is empty when the attachment declares no pixel size; the lines below then
        // find one.
        auto [w, h] = imageTileSize(_args.attachment, _args.maxWidth, _args.maxHeight, window);
        // Never wider than the place it stands in.
        if (maxWidth > 0 && w > maxWidth) {
            // The height shrinks by the same factor to keep the proportions: 400 by 300 in a place
            // 200 wide becomes 200 by 150.
            if (h)
                *h *= maxWidth / w;
            w = maxWidth;
        }
        if (h)
            return {w, *h};
        // With no declared size the decoded frame gives the proportions: 440 wide with an 800 by
        // 400 frame is 220 high. The width stands first in the product, so the division is done in
        // floating point.
        const QImage& frame = _image->frame();
        if (!frame.isNull() && frame.width() > 0)
            return {w, w * frame.height() / frame.width()};
        // Until a frame is there, a 4:3 box holds the place: 440 wide gives 330 high.
        return {w, std::round(w * 0.75)};
    }

    void paint(QPainter& p, const QRectF& box, const KestuSkin& skin) const override
    {
        // The box is known only here, so the real size is handed to the picture during painting,
        // and only when it differs; a repaint at the same size leaves the parameters alone.
        CachedImageParams params = _image->params();
        if (params.width != box.width() || params.height != box.height()) {
            params.width = box.width();
            params.height = box.height();
            _image->setParams(params);
        }
        // The pixel ratio is that of the device being painted on, so it is passed anew with each
        // paint in case the view has moved to another screen.
        if (const QPaintDevice* device = p.device())
            _image->setScreen(1920, device->devicePixelRatioF());
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // The corners are 4 less round than the skin's and never negative: a radius of 16 gives
        // 12, a radius of 3 gives 0.
        const double radius = std::max(0.0, skin.radius - 4);
        clip.addRoundedRect(box, radius, radius);
        // Intersecting keeps a clip the caller has already set; replacing it would let the picture
        // paint outside the caller's area.
        p.setClipPath(clip, Qt::IntersectClip);
        _image->paint(p, box, skin);
        p.restore();
    }

    bool tap(QPointF local, QSizeF box, QWidget* host) override
    {
        if (!QRectF(QPointF(), box).contains(local))
            return false;
        // The picture has the first say: a click it uses itself must not open the gallery as well.
        if (_image->tap())
            return true;
        // A hook may be unset, so each is tested before the call. The click counts as used even
        // when no gallery hook is there.
        if (attachmentViewHooks().tapAnswered)
            attachmentViewHooks().tapAnswered(QStringLiteral("photo"), QStringLiteral("open the gallery"));
        auto [gallery, start] = galleryFor(_args.attachment, _args.gallery);
        if (attachmentViewHooks().openGallery)
            attachmentViewHooks().openGallery(host, gallery, start, _args.source);
        return true;
    }

    bool handAt(QPointF local, QSizeF box) const override { return QRectF(QPointF(), box).contains(local); }
    void setOnScreen(bool onScreen) override { _image->setOnScreen(onScreen); }

private:
    AttachmentViewArgs _args;
    std::unique_ptr<CachedImage> _image;
};

// --- the file chip ---
class AttachmentFileChip final : public AttachmentPiece {
public:
    static constexpr double height = 52;

    explicit AttachmentFileChip(const AttachmentViewArgs& args)
        : _args(args)
        , _readable(attachmentReadable(args.attachment))
    {
    }

    QSizeF size(double maxWidth, QSizeF) const override
    {
        // The chip is as wide as its longer line of text, measured in the fonts that paint uses.
        const double title = QFontMetricsF(attachmentFont(14, 600)).horizontalAdvance(attachmentName(_args.attachment));
        const double sub = QFontMetricsF(attachmentFont(11)).horizontalAdvance(
            fileChipSubtitle(_args.attachment, _readable));
        // From left to right: the icon square, a gap, the text, a gap and the folder button. Text
        // 100 wide gives 42 + 10 + 100 + 8 + 28 = 188. The paint method subtracts the same parts,
        // so both must change together.
        const double natural = 42 + 10 + std::max(title, sub) + 8 + 28;
        // std::clamp needs its lower bound to be no greater than the upper one. Taking the smaller
        // of 180 and maxWidth ensures that in narrow places: a maxWidth of 150 makes both bounds
        // 150, and 0 gives bounds of 0 and 1.
        return {std::clamp(natural, std::min(180.0, maxWidth), std::max(1.0, maxWidth)), height};
    }

    // In the chip's own coordinates, flush right and centred in height: a box of 188 by 52 puts it
    // at 160, 12. Painting, clicks and the tooltip all use it, so the icon and its active area
    // stay together.
    QRectF folderButton(QSizeF box) const { return QRectF(box.width() - 28, (box.height() - 28) / 2, 28, 28); }

    void paint(QPainter& p, const QRectF& box, const KestuSkin& skin) const override
    {
        const BubbleInk inks = bubbleInk(skin, _args.accent);
        const QColor titleInk = inks.text;
        const QColor iconInk = inks.icon;
        const QColor subInk = inks.dim;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF square(box.left(), box.center().y() - 21, 42, 42);
        QColor fill = iconInk;
        fill.setAlphaF(0.16f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(square, 11, 11);
        // A package comes before a readable file here, in the same order as in fileChipSubtitle,
        // so that icon and words agree.
        const Icon icon = isApk(_args.attachment) ? attachmentIconAndroid
                                                  : (_readable ? attachmentIconBook : attachmentIconDocument);
        paintIcon(p, icon, square, 24, iconInk);
        const double x = square.right() + 10;
        // What the square, the button and the gaps leave for text: in a box 188 wide at 0, x is 52
        // and w is 100. The floor of 1 keeps the width positive in a very narrow box, where both
        // lines are elided.
        const double w = std::max(1.0, box.right() - 28 - 8 - x);
        const QFont title = attachmentFont(14, 600);
        p.setFont(title);
        p.setPen(titleInk);
        p.drawText(QRectF(x, box.top() + 6, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(title).elidedText(attachmentName(_args.attachment), Qt::ElideRight, w));
        const QFont subtitle = attachmentFont(11);
        p.setFont(subtitle);
        p.setPen(subInk);
        p.drawText(QRectF(x, box.top() + 27, w, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(subtitle).elidedText(fileChipSubtitle(_args.attachment, _readable), Qt::ElideRight, w));
        // The button's rectangle is relative to the chip, so it is moved to where the box stands
        // in the painter's coordinates.
        paintIcon(p, attachmentIconFolder, folderButton(box.size()).translated(box.topLeft()), 20, titleInk);
        p.restore();
    }

    bool tap(QPointF local, QSizeF box, QWidget* host) override
    {
        if (!QRectF(QPointF(), box).contains(local))
            return false;
        const Attachment& a = _args.attachment;
        // The button lies inside the chip, so it must be tested before the actions that the rest
        // of the chip answers with.
        if (folderButton(box).contains(local)) {
            revealAttachment(a, host);
            return true;
        }
        if (_readable) {
            requestOpenBook(BookRequest{std::int64_t(a.id()), attachmentName(a), QString::fromStdString(a.mime_type())});
            return true;
        }
        openAttachmentWithSystem(a);
        return true;
    }

    bool handAt(QPointF local, QSizeF box) const override { return QRectF(QPointF(), box).contains(local); }
    QString toolTipAt(QPointF local, QSizeF box) const override
    {
        return folderButton(box).contains(local) ? appStrings().mediaReveal() : QString();
    }

private:
    AttachmentViewArgs _args;
    bool _readable;
};

// --- the restricted plate ---
class AttachmentRestrictedPlate final : public AttachmentPiece {
public:
    explicit AttachmentRestrictedPlate(bool accent)
        : _accent(accent)
    {
    }

    QSizeF size(double maxWidth, QSizeF) const override
    {
        const double text = QFontMetricsF(attachmentFont(13)).horizontalAdvance(appStrings().mediaRestricted());
        // The sum follows the layout in paint: margin, icon, gap, text, margin. Text 150 wide
        // gives 200. The bounds work as in the file chip, and the height is a fixed 40.
        return {std::clamp(12 + 18 + 8 + text + 12, std::min(180.0, maxWidth), std::max(1.0, maxWidth)), 10 + 20 + 10};
    }

    void paint(QPainter& p, const QRectF& box, const KestuSkin& skin) const override
    {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = skin.text;
        fill.setAlphaF(0.06f);
        p.setPen(QPen(skin.hairline, 1));
        p.setBrush(fill);
        // The half pixel inset puts the outline, 1 wide, on whole pixels and keeps it inside the
        // box.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        const QColor ink = bubbleInk(skin, _accent).dim;
        const QRectF icon(box.left() + 12, box.center().y() - 9, 18, 18);
        paintIcon(p, attachmentIconBlocked, icon, 18, ink);
        p.setFont(attachmentFont(13));
        p.setPen(ink);
        const QRectF text(icon.right() + 8, box.top(), std::max(1.0, box.right() - 12 - icon.right() - 8), box.height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(attachmentFont(13)).elidedText(appStrings().mediaRestricted(), Qt::ElideRight,
                                                                text.width()));
        p.restore();
    }

    // Unused clicks are reported as such, so the host can pass them on to whatever lies behind.
    bool tap(QPointF, QSizeF, QWidget*) override { return false; }
    bool handAt(QPointF, QSizeF) const override { return false; }

private:
    bool _accent;
};

// The gate, painted until the file is whole.
class AttachmentGatePiece final : public AttachmentPiece {
public:
    // The gate is not owned here: it is a child of the AttachmentView and outlives this piece,
    // which is replaced when the file is ready.
    explicit AttachmentGatePiece(DownloadGate* gate)
        : _gate(gate)
    {
    }
    QSizeF size(double maxWidth, QSizeF) const override
    {
        const QSizeF s = _gate->size();
        // Only the width gives way in a narrow place; the gate keeps its height.
        return {std::min(s.width(), std::max(1.0, maxWidth)), s.height()};
    }
    void paint(QPainter& p, const QRectF& box, const KestuSkin& skin) const override { _gate->paint(p, box, skin); }
    bool tap(QPointF local, QSizeF box, QWidget*) override { return _gate->tap(local, box); }
    bool handAt(QPointF local, QSizeF box) const override { return _gate->handAt(local, box); }
    void setOnScreen(bool onScreen) override { _gate->setOnScreen(onScreen); }

private:
    DownloadGate* _gate;
};

bool attachmentHasExtension(const QString& fileName, const QString& extension)
{
    return fileName.endsWith(extension, Qt::CaseInsensitive);
}

}  // namespace

AttachmentViewHooks& attachmentViewHooks()
{
    // One set for the whole program, made on first use. It is returned by reference so that other
    // parts can fill it in.
    static AttachmentViewHooks hooks;
    return hooks;
}

std::pair<double, std::optional<double>> imageTileSize(const Attachment& attachment, std::optional<double> maxWidth,
                                                       std::optional<double> maxHeight, QSizeF window)
{
    // An infinite maximum counts as none. The default is 72% of the window, at most 440: a window
    // 500 wide gives 360, one 1000 wide gives 440.
    double width = maxWidth && std::isfinite(*maxWidth) ? *maxWidth : std::min(0.72 * window.width(), 440.0);
    const double limit = maxHeight ? *maxHeight : window.height() / 2;
    // Without both pixel sizes there are no proportions to work with, so the width is returned
    // alone and the height limit is not applied. This also keeps zero out of the divisions below.
    if (attachment.width() < 1 || attachment.height() < 1)
        return {width, std::nullopt};
    const double aw = attachment.width();
    const double ah = attachment.height();
    // A small picture is not enlarged beyond its own pixels.
    width = std::min(width, aw);
    double height = ah / aw * width;
    // When the height is over the limit, the width is worked out again from it. In a window of
    // 1000 by 800 a picture of 2000 by 3000 starts at 440 by 660; the limit is 400, which gives
    // about 267 by 400.
    if (height > limit) {
        height = limit;
        width = aw / ah * limit;
    }
    return {width, height};
}

std::pair<std::vector<Attachment>, int> galleryFor(const Attachment& attachment, const std::vector<Attachment>& gallery)
{
    // An empty gallery becomes a list of just this attachment, so the result holds at least one
    // entry.
    std::vector<Attachment> list = gallery.empty() ? std::vector<Attachment>{attachment} : gallery;
    int start = 0;
    // The first entry with this id is the start. An attachment that is not in the list leaves the
    // start at 0.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].id() == attachment.id()) {
            start = int(i);
            break;
        }
    }
    return {std::move(list), start};
}

QString fileChipSubtitle(const Attachment& attachment, bool readable)
{
    // The unsigned size is capped at 2 to the 50th before the cast, so a huge declared value
    // cannot turn negative.
    const QString size = humanSize(std::int64_t(std::min<std::uint64_t>(attachment.size(), std::uint64_t(1) << 50)));
    const AppLocalizations& s = appStrings();
    const QString what = isApk(attachment) ? s.fileChipTapToInstall()
                         : readable        ? s.fileChipTapToRead()
                                           : s.fileChipTapToOpen();
    return size + QStringLiteral(" · ") + what;
}

bool isQalbumName(const QString& fileName) { return attachmentHasExtension(fileName, QStringLiteral(".qalbum")); }

bool isLaunchableFile(const QString& path, const QString& fileName)
{
    // Three checks follow, and the first hit decides: the name's ending, the type database by name
    // and by content, and the first bytes. Name and path are separate because a cached file need
    // not carry the attachment's name.
    static const char* const programTypes[] = {
        "application/x-executable",     "application/x-sharedlib",         "application/x-pie-executable",
        "application/x-desktop",        "application/x-shellscript",       "application/x-executable-script",
        "application/x-ms-dos-executable", "application/x-msdownload",     "application/x-msi",
        "application/vnd.microsoft.portable-executable", "application/vnd.appimage",
        "application/x-iso9660-appimage", "application/x-java-archive",   "application/java-archive",
        "application/x-perl",           "text/x-python",                   "text/x-python3",
        "application/x-ruby",           "application/x-php",               "application/x-csh",
        "application/x-bat",            "application/x-ms-shortcut",       "application/x-deb",
        "application/vnd.debian.binary-package", "application/x-rpm",      "application/x-flatpak",
        "application/vnd.flatpak",      "application/vnd.flatpak.ref",     "application/x-mswinurl",
    };
    static const char* const programExtensions[] = {
        ".desktop", ".sh", ".bash", ".zsh", ".run", ".appimage", ".jar", ".exe", ".bat", ".cmd", ".com", ".msi",
        ".py", ".pl", ".rb", ".php", ".bin", ".elf", ".so", ".deb", ".rpm", ".flatpakref", ".lnk", ".scr", ".ps1",
        ".vbs", ".js", ".jse", ".wsf", ".url", ".command", ".x86_64", ".kdelnk",
    };
    for (const char* extension : programExtensions)
        if (fileName.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return true;
    // An Android package counts as a Java archive to the type database, but
    // no desktop runs it: it goes to whatever installs packages.
    if (!fileName.endsWith(QLatin1String(".apk"), Qt::CaseInsensitive)) {
        QMimeDatabase types;
        // Matching by extension looks at the name alone, so no file of that name has to exist; the
        // content is read from the path instead.
        const QMimeType byName = types.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
        const QMimeType byContent = types.mimeTypeForFile(path, QMimeDatabase::MatchContent);
        for (const char* type : programTypes) {
            const QString name = QLatin1String(type);
            // The inherits call is true for the type itself and for types derived from it, so
            // subtypes of the listed ones are caught too.
            if (byName.inherits(name) || byContent.inherits(name))
                return true;
        }
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(4);
        // The ELF mark is written as two literals because E is a hex digit and would otherwise be
        // read as part of the escape. A file shorter than four bytes can still match the two-byte
        // marks. A file that cannot be opened skips this check.
        if (head.startsWith("#!") || head == QByteArray("\x7f" "ELF", 4) || head.startsWith("MZ"))
            return true;
    }
    return false;
}

void openAttachmentWithSystem(const Attachment& attachment)
{
    // A file that is not in the cache is left alone without a message.
    const std::optional<QString> cached = cachedAttachment(attachment);
    if (!cached)
        return;
    const QString name = attachmentName(attachment);
    // A program is not handed to the system: the user is told that nothing opens it and is shown
    // where it lies.
    if (isLaunchableFile(*cached, name)) {
        showAppToast(appStrings().nothingOpensFile(name));
        showInFileManager(*cached);
        return;
    }
    // A private copy under a safe name, readable by the user only and never
    // executable, so the handler sees the real name and nothing can run.
    QTemporaryDir dir(appTempDir() + QStringLiteral("/open-XXXXXX"));
    // The handler may still be reading after this function returns, so the folder must outlive the
    // QTemporaryDir object.
    dir.setAutoRemove(false);
    // A folder that could not be made leaves the path empty, so the check below covers that
    // failure and a failed copy alike.
    const QString copy = dir.isValid() ? dir.path() + u'/' + safeDownloadName(name) : QString();
    if (copy.isEmpty() || !QFile::copy(*cached, copy)) {
        showAppToast(appStrings().nothingOpensFile(name));
        return;
    }
    // This comes after the copy because QFile::copy carries over the permissions of the source
    // file.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    // A package gets the fixed Android type whatever type the attachment states; other files go by
    // the stated one.
    const QString mime = isApk(attachment) ? QStringLiteral("application/vnd.android.package-archive")
                                           : QString::fromStdString(attachment.mime_type());
    if (!platform::fileActions().open(copy, mime))
        showAppToast(appStrings().nothingOpensFile(name));
}

bool MediaSource::mine() const
{
    const User* user = session().user();
    // With no user signed in, nothing counts as one's own.
    return user && user->id() == senderId;
}

void showInFileManager(const QString& path, QWidget* context)
{
    try {
        // Three outcomes: true ends here, an exception gives a message, and false leads on to the
        // question that offers other ways to the file.
        if (revealFile(path))
            return;
    } catch (const std::exception&) {
        showAppToast(appStrings().linkCouldNotOpen());
        return;
    }
    // The question needs a window: the context's if there is one, else the messenger's. With
    // neither, a toast has to do.
    QWidget* window = context ? context->window() : appMessenger() ? appMessenger()->window() : nullptr;
    if (!window) {
        showAppToast(appStrings().mediaRevealNoManager());
        return;
    }
    // The path is made absolute first, so that the folder opened and the text copied do not depend
    // on the working directory.
    const QString file = QFileInfo(path).absoluteFilePath();
    const QString folder = QFileInfo(file).absolutePath();
    auto* question = new WindowQuestion(
        window, {false, 420, 20}, -1,
        {.title = [] { return appStrings().mediaRevealNoManager(); },
         .body = [folder] { return appStrings().mediaRevealFileIn(QDir::toNativeSeparators(folder)); },
         .action = [] { return appStrings().mediaRevealOpenFolder(); },
         .actionName = QStringLiteral("openFolder"),
         .otherAction = [] { return appStrings().mediaRevealCopyPath(); },
         .otherActionName = QStringLiteral("copyPath")});
    question->setObjectName(QStringLiteral("revealElsewhere"));
    // The answer comes after this function has returned, so both paths are captured by value. With
    // the question as context, the connection ends when it is destroyed. Answers other than 1 and
    // 2 do nothing.
    QObject::connect(question, &WindowModal::answered, question, [file, folder](int answer) {
        if (answer == 1) {
            if (!platform::fileActions().open(folder, QStringLiteral("inode/directory")))
                showAppToast(appStrings().mediaRevealFolderFailed());
        } else if (answer == 2) {
            QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(file));
            showAppToast(appStrings().bubbleCopied());
        }
    });
}

void revealAttachment(const Attachment& attachment, QWidget* context)
{
    // The copy the user saved is preferred to the one in the cache; with neither, the user is
    // asked to download first.
    std::optional<QString> file = savedFile(std::int64_t(attachment.id()));
    if (!file)
        file = cachedAttachment(attachment);
    if (!file) {
        showAppToast(appStrings().mediaRevealDownloadFirst());
        return;
    }
    showInFileManager(*file, context);
}

// --- AttachmentView ---

AttachmentView::AttachmentView(AttachmentViewArgs args, QObject* parent)
    : AttachmentPiece(parent)
    , _args(std::move(args))
{
    const Attachment& a = _args.attachment;
    const MediaKind kind = mediaKindOf(a);
    // Restriction is checked before everything else, so for such a file no gate is made and no
    // content is built.
    if (a.restricted()) {
        _shown = Shown::restricted;
        _inner = std::make_unique<AttachmentRestrictedPlate>(_args.accent);
        return;
    }
    // An album file is a few bytes its card fetches and reads itself.
    const bool albumCard = kind == MediaKind::other && isQalbumName(attachmentName(a)) && attachmentViewHooks().album;
    if (!albumCard && needsManualDownload(a, kind, attachmentReadable(a))) {
        // The gate is a child of this view and stays after the content has replaced it.
        _gate = new DownloadGate(a, kind, _args.accent, _args.lazy, this);
        connect(_gate, &DownloadGate::changed, this, &AttachmentPiece::changed);
        // The gate can be ready at once; then there is nothing to wait for and the content is
        // built below.
        if (!_gate->ready()) {
            _shown = Shown::gate;
            _inner = std::make_unique<AttachmentGatePiece>(_gate);
            // The new piece is in place before changed goes out, because listeners measure the
            // view in answer to it.
            connect(_gate, &DownloadGate::becameReady, this, [this] {
                buildInner();
                Q_EMIT changed();
            });
            return;
        }
    }
    buildInner();
}

AttachmentView::~AttachmentView() = default;

void AttachmentView::buildInner()
{
    const Attachment& a = _args.attachment;
    const MediaKind kind = mediaKindOf(a);
    const QString name = attachmentName(a);
    const AttachmentViewHooks& hooks = attachmentViewHooks();
    // Answers whether a piece was made. An unset maker or one that returns nothing gives false, so
    // the chain below goes on and ends at the file chip, which sets _shown again.
    const auto use = [&](Shown shown, const AttachmentPieceMaker& maker) {
        if (!maker)
            return false;
        _inner = maker(_args);
        _shown = shown;
        return _inner != nullptr;
    };
    if (kind == MediaKind::image || kind == MediaKind::gif) {
        _inner = std::make_unique<AttachmentImageTile>(_args);
        _shown = Shown::image;
    } else if (kind == MediaKind::audio && use(Shown::audio, hooks.audio)) {
    } else if (kind == MediaKind::video && use(Shown::video, hooks.video)) {
    } else if (kind == MediaKind::other && isQthemeName(name) && use(Shown::theme, hooks.theme)) {
    } else if (kind == MediaKind::other && isQalbumName(name) && use(Shown::album, hooks.album)) {
    } else {
        // The fallback for everything else, including audio and video when no hook made a piece
        // for them.
        _inner = std::make_unique<AttachmentFileChip>(_args);
        _shown = Shown::file;
    }
    // Each new piece needs its own connection, since the one before took its connections with it.
    connect(_inner.get(), &AttachmentPiece::changed, this, &AttachmentPiece::changed);
    // Visibility may have been reported while the gate was shown, so the new piece is told the
    // last known state.
    _inner->setOnScreen(_onScreen);
}

QSizeF AttachmentView::size(double maxWidth, QSizeF window) const { return _inner->size(maxWidth, window); }

void AttachmentView::paint(QPainter& painter, const QRectF& box, const KestuSkin& skin) const
{
    _inner->paint(painter, box, skin);
}

bool AttachmentView::tap(QPointF local, QSizeF box, QWidget* host) { return _inner->tap(local, box, host); }

bool AttachmentView::handAt(QPointF local, QSizeF box) const { return _inner->handAt(local, box); }

QString AttachmentView::toolTipAt(QPointF local, QSizeF box) const { return _inner->toolTipAt(local, box); }

void AttachmentView::setOnScreen(bool onScreen)
{
    // Remembered as well as forwarded, so that buildInner can pass it to a piece made later.
    _onScreen = onScreen;
    _inner->setOnScreen(onScreen);
}

// --- AttachmentWidget ---

AttachmentWidget::AttachmentWidget(AttachmentViewArgs args, QWidget* parent)
    : QWidget(parent)
{
    _view = new AttachmentView(std::move(args), this);
    // A change may alter the size as well as the picture, so the layout is asked anew before
    // repainting.
    connect(_view, &AttachmentPiece::changed, this, [this] {
        updateGeometry();
        update();
    });
    _visible = new VisibleMedia(this, [this](bool visible) { _view->setOnScreen(visible); });
    // A file chip's words are the language's: their width is measured anew.
    onLanguageChange(this, [this] {
        updateGeometry();
        update();
    });
    // Without tracking, moves arrive only while a button is held, and the cursor would not follow
    // the pointer over the view.
    setMouseTracking(true);
}

QSize AttachmentWidget::sizeHint() const
{
    const QWidget* top = window();
    const QSizeF windowSize = top ? QSizeF(top->size()) : QSizeF(1000, 800);
    // The parent's width is the limit, or 440 without a parent.
    const QSizeF s = _view->size(parentWidget() ? parentWidget()->width() : 440, windowSize);
    // Rounded up so that no fraction of a pixel is cut off: 266.7 becomes 267.
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void AttachmentWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    _view->paint(p, QRectF(rect()), skinOf(this));
}

void AttachmentWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Acts on the release of the left button; a click the piece did not use goes on to QWidget's
    // own handling.
    if (event->button() == Qt::LeftButton && _view->tap(event->position(), QSizeF(size()), this)) {
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

bool AttachmentWidget::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The tip depends on the spot under the pointer, such as the folder button of a chip, so
        // it is looked up at each request. An empty one hides a tip still showing from another
        // spot.
        const QString tip = _view->toolTipAt(help->pos(), QSizeF(size()));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

void AttachmentWidget::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(_view->handAt(event->position(), QSizeF(size())) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

}  // namespace kestu
