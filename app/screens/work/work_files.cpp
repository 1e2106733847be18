/*
 * Takes a local file from the picker to a stored attachment, and shows attachments as removable
 * chips. pickAndUploadWorkFile checks the picked file's type by its name and hands the path to
 * uploadPickedFile, which checks the size, re-encodes smaller pictures, compresses videos if the
 * settings ask for it, and uploads. Both are coroutines, so they watch the context widget through
 * a QPointer instead of trusting the raw pointer. WorkFileChips keeps its own list: setFiles
 * rebuilds the chips, and one routine both measures and places them, so the height told to the
 * layout matches the lines drawn.
 */
#include "app/screens/work/work_files.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include "app/chat/friendly_error.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/playback/upload_encode.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

// Both texts are UTF-8 literals; every language other than Russian gets the English one.
QString workFilesText(const char* russian, const char* english)
{
    return appStrings().language() == Language::ru ? QString::fromUtf8(russian) : QString::fromUtf8(english);
}

// The icon of a chip, painted in the skin's secondary colour.
class WorkFileGlyph : public QWidget {
public:
    WorkFileGlyph(Icon icon, QWidget* parent)
        : QWidget(parent)
        , _icon(icon)
    {
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is looked up at each paint and not stored, so a repaint is enough to show
        // another skin.
        paintIcon(painter, _icon, rect(), 18, skinOf(this).subtext);
    }

private:
    Icon _icon;
};

}  // namespace

bool workFileFits(WorkFileType type, const QString& mimeType)
{
    // A presentation takes what can be shown or played: "audio/mpeg" fits it but does not fit
    // image. The return after the switch covers a value outside the three cases.
    switch (type) {
    case WorkFileType::any:
        return true;
    case WorkFileType::image:
        return mimeType.startsWith(QLatin1String("image/"));
    case WorkFileType::presentation:
        return mimeType.startsWith(QLatin1String("image/")) || mimeType.startsWith(QLatin1String("audio/"))
            || mimeType.startsWith(QLatin1String("video/"));
    }
    return false;
}

QString workFileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

Icon workFileIcon(const QString& mimeType)
{
    // Moving and still pictures share one icon; a type that is no picture, video or audio leaves
    // the switch and gets the plain file icon.
    switch (mediaKindOfMime(mimeType)) {
    case MediaKind::image:
    case MediaKind::gif:
        return Icons::image;
    case MediaKind::video:
        return Icons::videocam;
    case MediaKind::audio:
        return Icons::musicNote;
    case MediaKind::other:
        break;
    }
    return Icons::insertDriveFile;
}

QCoro::Task<std::optional<Attachment>> pickAndUploadWorkFile(QWidget* context, WorkFileType type)
{
    QPointer<QWidget> alive(context);
    // Only image narrows the dialog. A presentation gets an empty filter, so its type is checked
    // after the pick.
    const QString filter = type == WorkFileType::image
        ? QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.heif *.svg)")
        : QString();
    const QStringList picked = _pickFiles()(context, false, filter);
    // The context is checked again here because the widget may have been destroyed while the user
    // was choosing. Cancelling ends without a toast.
    if (picked.isEmpty() || picked.front().isEmpty() || !alive)
        co_return std::nullopt;
    const QString path = picked.front();
    // The type comes from the file name, not from the content, and is checked for image too,
    // whatever the dialog let through.
    if (!workFileFits(type, mimeFromName(workFileName(path)))) {
        showAppToast(workFilesText("Этот тип файла недоступен", "This file type is unavailable"));
        co_return std::nullopt;
    }
    co_return co_await uploadPickedFile(alive, path);
}

std::function<QCoro::Task<std::optional<QString>>(QString)>& _workVideoCompressor()
{
    // Built on the first call and then kept. Callers get a reference to it, so an assignment stays
    // in force for later uploads.
    static std::function<QCoro::Task<std::optional<QString>>(QString)> compressor = compressForUpload;
    return compressor;
}

// The path is taken by value because a coroutine parameter has to outlive the suspensions; a
// reference could dangle after the first co_await.
QCoro::Task<std::optional<Attachment>> uploadPickedFile(QWidget* context, QString path)
{
    QPointer<QWidget> alive(context);
    const QString name = workFileName(path);
    const QString mime = mimeFromName(name);
    const QFileInfo info(path);
    // A folder or a path that no longer exists fails here, before anything is opened.
    if (!info.isFile()) {
        showAppToast(appStrings().readerCouldNotRead(name));
        co_return std::nullopt;
    }
    const std::int64_t size = info.size();
    const std::int64_t limit = media().uploadLimit();
    // The limit applies to the file as it was picked, before re-encoding or compression. A file
    // exactly at the limit passes.
    if (size > limit) {
        showAppToast(appStrings().uploadTooLarge(name, humanSize(size), humanSize(limit)));
        co_return std::nullopt;
    }
    const MediaKind kind = mediaKindOfMime(mime);
    // These three live outside the try block so that the code after it can delete the copy and
    // report the failure on one common path.
    std::optional<QString> copy;
    std::exception_ptr failure;
    std::optional<Attachment> stored;
    try {
        // Such a picture is read whole into memory. A larger one takes the other branch and is
        // uploaded from its path, without re-encoding and without its dimensions.
        if (kind == MediaKind::image && size <= kWorkPictureEncodeMax) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                showAppToast(appStrings().readerCouldNotRead(name));
                co_return std::nullopt;
            }
            QByteArray bytes = file.readAll();
            QString sentName = name;
            QString sentMime = mime;
            // Bytes, name and type change together. When the encoder gives nothing, all three stay
            // those of the picked file.
            if (auto encoded = co_await encodeForUpload(bytes, name, mime, path)) {
                bytes = std::move(encoded->bytes);
                sentName = encoded->fileName;
                sentMime = encoded->mimeType;
            }
            UploadOptions options;
            // Asked of the type being sent, since encoding may have changed it. Negative sizes are
            // raised to 0 before the cast, where -1 would turn into 4294967295.
            if (mediaKindOfMime(sentMime) == MediaKind::image) {
                if (const auto picture = co_await probeImage(bytes)) {
                    options.width = std::uint32_t(std::max(0, picture->width()));
                    options.height = std::uint32_t(std::max(0, picture->height()));
                }
            }
            stored = co_await media().upload(bytes, sentName, sentMime, options);
        } else {
            if (kind == MediaKind::video && appSettings().value().compressBeforeSend) {
                copy = co_await _workVideoCompressor()(path);
                // A copy that saves nothing is dropped: for a 10 MB video a 10 MB or 12 MB copy is
                // deleted, and the reset makes the original go out below.
                if (copy && QFileInfo(*copy).size() >= size) {
                    QFile::remove(*copy);
                    copy.reset();
                }
            }
            if (copy)
                stored = co_await media().uploadFile(*copy, _renamed(name, QStringLiteral("mp4")),
                                                     QStringLiteral("video/mp4"));
            else
                stored = co_await media().uploadFile(path, name, mime);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The compressed copy is ours, whatever became of its upload.
    if (copy)
        QFile::remove(*copy);
    if (failure) {
        // Without the widget the failure stays silent; the caller gets none either way.
        if (alive)
            showAppToast(friendlyError(failure));
        co_return std::nullopt;
    }
    co_return stored;
}

WorkFileChips::WorkFileChips(std::vector<Attachment> files, std::function<void(int)> onRemove, QWidget* parent)
    : QWidget(parent)
    , _onRemove(std::move(onRemove))
{
    setObjectName(QStringLiteral("workFileChips"));
    setFiles(std::move(files));
}

void WorkFileChips::setFiles(std::vector<Attachment> files)
{
    _files = std::move(files);
    rebuild();
}

// Chips are thrown away and built anew on each change, which keeps the position of a chip in
// _chips equal to that of its file in _files.
void WorkFileChips::rebuild()
{
    for (QWidget* chip : _chips)
        delete chip;
    _chips.clear();
    for (int i = 0; i < int(_files.size()); ++i) {
        const Attachment& file = _files[std::size_t(i)];
        auto* chip = new QWidget(this);
        chip->setObjectName(QStringLiteral("workFileChip"));
        chip->setAttribute(Qt::WA_StyledBackground);
        followSkinStyle(chip, [](const KestuSkin& skin) {
            return QStringLiteral("#workFileChip { background: %1; border: 1px solid %2; border-radius: %3px; }")
                .arg(skin.surface.name(QColor::HexArgb), skin.hairline.name(QColor::HexArgb))
                .arg(skin.radius);
        });
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 4, 4, 4);
        row->setSpacing(6);
        row->addWidget(new WorkFileGlyph(workFileIcon(QString::fromStdString(file.mime_type())), chip));
        // A file without a name is labelled with its type, so that no chip is blank.
        const QString label =
            file.filename().empty() ? QString::fromStdString(file.mime_type()) : QString::fromStdString(file.filename());
        auto* text = new QLabel(chip);
        text->setObjectName(QStringLiteral("workFileName"));
        text->setText(label);
        text->setMaximumWidth(220);
        // The label shows at most 220 pixels of the text; the tooltip has all of it.
        text->setText(text->fontMetrics().elidedText(label, Qt::ElideRight, 220));
        text->setToolTip(label);
        followSkinText(text, &KestuSkin::text);
        row->addWidget(text);
        auto* remove = new IconButton(Icons::close, 16, chip);
        remove->setObjectName(QStringLiteral("workFileRemove"));
        // The chip does not remove itself. It reports its index, and the list changes when the
        // owner calls setFiles; the captured index holds because that call renews every chip.
        remove->setOnTap([this, i] {
            if (_onRemove)
                _onRemove(i);
        });
        row->addWidget(remove);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        chip->show();
        _chips.push_back(chip);
    }
    setVisible(!_files.empty());
    updateGeometry();
    // Placed here as well, because no resize event comes when the strip keeps its size.
    place(width(), true);
}

// Gives the height needed at this width, and moves the chips only if asked. With width 200 and
// chips of 100, 80 and 60 by 30, the second ends at 186 and stays; the third would end at 252, so
// it wraps to y 34, and the height is 64.
int WorkFileChips::place(int width, bool move) const
{
    int x = 0, y = 0, line = 0;
    for (QWidget* chip : _chips) {
        const QSize size = chip->sizeHint();
        // The first chip of a line never wraps, so one wider than the strip does not leave an
        // empty line above it.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += line + kRunSpacing;
            line = 0;
        }
        if (move) {
            // A chip wider than the strip is cut to its width, and to no less than 1 pixel.
            const QSize shown(std::min(size.width(), std::max(width, 1)), size.height());
            // Right to left, the chips run from the right edge.
            const int left = layoutDirection() == Qt::RightToLeft ? width - x - shown.width() : x;
            chip->setGeometry(QRect(QPoint(left, y), shown));
        }
        x += size.width() + kSpacing;
        line = std::max(line, size.height());
    }
    return _chips.empty() ? 0 : y + line;
}

void WorkFileChips::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A change of direction alone brings no resize event, yet every chip has to move to the other
    // side.
    if (event->type() == QEvent::LayoutDirectionChange)
        place(width(), true);
}

int WorkFileChips::heightForWidth(int width) const
{
    return place(width, false);
}

QSize WorkFileChips::sizeHint() const
{
    int wide = 0;
    for (QWidget* chip : _chips)
        wide += chip->sizeHint().width() + kSpacing;
    // The width of one unwrapped line, without the gap after the last chip: 100 and 80 give 186.
    // The clamp to 0 covers the empty list, where the sum would be -6.
    return {std::max(0, wide - kSpacing), heightForWidth(std::max(0, wide - kSpacing))};
}

void WorkFileChips::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place(event->size().width(), true);
}

}  // namespace kestu
