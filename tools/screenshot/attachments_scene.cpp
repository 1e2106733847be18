// Attachments as messages show them: pictures (with and without a size, an
// SVG), file chips (a book, an archive, an Android package), the restricted
// plate and the download gate in each of its states; with --state accent=1
// on the user's own bubble. Also the storage page and
// the save progress (the pill and the ring over a video). Media are put in
// a private cache folder first, so nothing is downloaded.
#include <memory>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_paths.h"
#include "app/media/media_cache.h"
#include "app/media/media_saving.h"
#include "app/media_views/attachment_view.h"
#include "app/media_views/download_gate.h"
#include "app/media_views/save_progress.h"
#include "app/screens/settings/storage_screen.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Registers three scenes, each with a build function that returns a finished Board. The attachment
// grid and the storage page call sceneMediaFolder() before they write files or make widgets, so
// what they show is already on disk by then. In the grid, live attachment widgets sit beside gate
// looks painted straight from fixed values. The save scene instead fills the shared save tracker
// under ids from 500 up and empties it again when the scene ends.
Attachment attachmentsSceneItem(std::uint64_t id, const char* name, const char* mime, const QByteArray& bytes,
                                std::uint32_t w, std::uint32_t h, bool cache)
{
    Attachment a;
    a.set_id(id);
    a.set_filename(name);
    a.set_mime_type(mime);
    // Empty bytes mean a file known only by its description: it claims 25 * 1'048'576 = 26,214,400
    // bytes, as summit.jpg does. Otherwise the size is the true length, 22 for the archives.
    a.set_size(bytes.isEmpty() ? 25 * 1'048'576 : std::uint64_t(bytes.size()));
    a.set_width(w);
    a.set_height(h);
    // Done last, because both calls read the filled-in item. With cache false the bytes only
    // supply the size, as for offline-maps.zip.
    if (cache && !bytes.isEmpty())
        sceneCacheFile(a, storageCategoryOf(a), false, bytes);
    return a;
}

// One gate look, painted as the gate paints it.
class GateLookView final : public QWidget {
public:
    // The look is fixed for the life of the widget and no download stands behind it, so states
    // such as 43% or a failure can be drawn at once and come out the same on each run.
    GateLookView(Attachment a, GateLook look, bool row, bool accent)
        : _a(std::move(a))
        , _look(look)
        , _row(row)
        , _accent(accent)
    {
        // Reads _a and not the parameter, which has been moved from by now. A row has the gate's
        // fixed size; a preview's size depends on the attachment.
        const QSizeF s = row ? QSizeF(DownloadGate::rowWidth, DownloadGate::rowHeight) : gatePreviewSize(_a);
        setFixedSize(s.toSize());
    }

protected:
    // Only the row painter is given the accent, so a preview looks the same whichever bubble it
    // lies on.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (_row)
            paintGateRow(p, QRectF(rect()), _a, _look, _accent, skinOf(this));
        else
            paintGatePreview(p, QRectF(rect()), _a, _look, skinOf(this), nullptr);
    }

private:
    Attachment _a;
    GateLook _look;
    bool _row;
    bool _accent;
};

// A cell with the accent bubble behind it when asked.
class AttachmentsSceneCell final : public QWidget {
public:
    // The layout makes the content a child of the cell, which then owns it. The margin of 6 leaves
    // a rim of the bubble visible around the content.
    AttachmentsSceneCell(QWidget* content, bool accent)
        : _accent(accent)
    {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(6, 6, 6, 6);
        box->addWidget(content);
    }

protected:
    // A parent paints before its children, so the bubble ends up behind the content without any
    // stacking order.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The own bubble as the chat paints it: the skin's own-bubble blend.
        const KestuSkin& skin = skinOf(this);
        if (_accent) {
            // Runs from the top left to the bottom right corner of this cell, so both end colours
            // show whatever the cell's size.
            QLinearGradient blend(0, 0, width(), height());
            blend.setColorAt(0, skin.mineGradient[0]);
            blend.setColorAt(1, skin.mineGradient[1]);
            p.setBrush(blend);
        } else {
            p.setBrush(skin.panel);
        }
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }

private:
    bool _accent;
};

QWidget* buildAttachments(const SceneOptions& options)
{
    // Has to come before the items below, because making them already writes their files into the
    // cache.
    sceneMediaFolder();
    // Only the exact value 1 turns the accent on; a missing key gives an empty string and leaves
    // it off.
    const bool accent = options.state.value(QStringLiteral("accent")) == QStringLiteral("1");
    const QByteArray svg("<svg xmlns='http://www.w3.org/2000/svg' width='240' height='160'><rect width='240' "
                         "height='160' fill='#8fc1e3'/><path d='M0 130 L70 60 L120 110 L180 40 L240 100 L240 160 L0 "
                         "160 Z' fill='#2f4f3f'/><circle cx='200' cy='30' r='14' fill='#f6d365'/></svg>");
    // An archive without entries: the four signature bytes of the ZIP end record and 18 zero bytes
    // make 22, the shortest complete ZIP file. The length 4 is passed so that the signature is
    // taken by count.
    const QByteArray zip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    // The cells below pick items by index, so a new item belongs at the end or the indexes must
    // move with it. The meadow picture is 600 by 600 but is declared as 0 by 0, which gives the
    // case without a size.
    const std::vector<Attachment> shown{
        attachmentsSceneItem(1, "ridge.jpg", "image/jpeg", scenePicture(1200, 800, QColor(240, 170, 120), "JPEG"),
                             1200, 800, true),
        attachmentsSceneItem(2, "meadow.png", "image/png", scenePicture(600, 600, QColor(150, 200, 160), "PNG"),
                             0, 0, true),
        attachmentsSceneItem(3, "route.svg", "image/svg+xml", svg, 240, 160, true),
        attachmentsSceneItem(4, "trail-notes.txt", "text/plain", QByteArray("Day one."), 0, 0, false),
        attachmentsSceneItem(5, "maps.zip", "application/zip", zip, 0, 0, true),
        attachmentsSceneItem(6, "trail-tracker.apk", "application/vnd.android.package-archive", zip, 0, 0, true),
        attachmentsSceneItem(7, "summit.jpg", "image/jpeg", {}, 2700, 1800, false),
        attachmentsSceneItem(8, "offline-maps.zip", "application/zip", zip, 0, 0, false),
    };
    // A copy of the ridge picture that differs in its id and the restricted flag. Id 9 is free, as
    // the list uses 1 to 8.
    Attachment restricted = shown[0];
    restricted.set_id(9);
    restricted.set_restricted(true);

    auto* board = new Board;
    auto* scroll = new QScrollArea(board);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Together with the translucent column this lets the board's page gradient show between the
    // cells.
    scroll->setStyleSheet(QStringLiteral("background: transparent"));
    auto* outer = new QVBoxLayout(board);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    auto* column = new QWidget;
    column->setAttribute(Qt::WA_TranslucentBackground);
    auto* grid = new QGridLayout(column);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(12);
    // The scroll area takes ownership of the column. The column already has its grid here, which
    // QScrollArea needs in order to show and size its content properly.
    scroll->setWidget(column);
    // A width of 0 counts as 1100 and gives three columns; 900 still gives three, 899 gives one.
    const int across = (options.size.width() > 0 ? options.size.width() : 1100) >= 900 ? 3 : 1;
    int at = 0;
    // Cells fill the grid in the order of the calls, counted by the shared variable at. With three
    // columns the fifth cell has at = 4 and lands in row 1, column 1.
    const auto add = [&](const QString& title, QWidget* content) {
        auto* cell = new QWidget;
        auto* box = new QVBoxLayout(cell);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(caption(title, cell));
        box->addWidget(new AttachmentsSceneCell(content, accent));
        box->addStretch(1);
        grid->addWidget(cell, at / across, at % across, Qt::AlignTop);
        ++at;
    };
    // Builds the real attachment widget, which picks its own form from the item; the gate cells
    // made through it show the gate before any download.
    const auto view = [&](const Attachment& a) {
        AttachmentViewArgs args;
        args.attachment = a;
        args.accent = accent;
        args.maxWidth = 300;
        auto* widget = new AttachmentWidget(args);
        // Keeps the grid from squeezing the widget below the size it asks for; a column that is
        // too tall scrolls instead.
        widget->setMinimumSize(widget->sizeHint());
        return widget;
    };
    add(QStringLiteral("picture"), view(shown[0]));
    add(QStringLiteral("picture, no size"), view(shown[1]));
    add(QStringLiteral("svg"), view(shown[2]));
    add(QStringLiteral("book"), view(shown[3]));
    add(QStringLiteral("archive (cached)"), view(shown[4]));
    add(QStringLiteral("android package"), view(shown[5]));
    add(QStringLiteral("restricted"), view(restricted));
    add(QStringLiteral("gate: large picture"), view(shown[6]));
    // As the captions tell, a look holds running, failed and the share done: 0.43 for 43%, and -1
    // while the total is unknown.
    add(QStringLiteral("gate: running 43%"), new GateLookView(shown[6], {true, false, 0.43}, false, accent));
    add(QStringLiteral("gate: no total yet"), new GateLookView(shown[6], {true, false, -1}, false, accent));
    add(QStringLiteral("gate: failed"), new GateLookView(shown[6], {false, true, 0}, false, accent));
    add(QStringLiteral("gate: file"), view(shown[7]));
    // Files use the row form of the gate, hence true for the third argument, where the picture
    // looks above pass false.
    add(QStringLiteral("gate: file running"), new GateLookView(shown[7], {true, false, 0.7}, true, accent));
    add(QStringLiteral("gate: file failed"), new GateLookView(shown[7], {false, true, 0}, true, accent));
    return board;
}

QWidget* buildStorage(const SceneOptions&)
{
    sceneMediaFolder();
    MediaCache& cache = mediaCache();
    // Puts a file of the given length under the cache location, in the folder named after its
    // category. The folder is made first, since opening a file for writing does not create it.
    // Resizing sets the length without writing content, so even the 48 MB video is quick to make.
    const auto place = [&](MediaCategory c, const char* name, qint64 size) {
        const QString path = cache.location() + u'/' + categoryName(c) + u'/' + QLatin1String(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.resize(size);
    };
    // The number after the underscore repeats the file's length, except for the thumbnail, which
    // carries its picture's number and is 24,000 bytes long. The four files add up to 52,825,200
    // bytes.
    place(MediaCategory::image, "1_4800000", 4'800'000);
    place(MediaCategory::thumb, "1_4800000.thumb", 24'000);
    place(MediaCategory::video, "2_48000000", 48'000'000);
    place(MediaCategory::document, "3_1200", 1'200);
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    // Made after the files, so that its measuring finds them.
    column->addWidget(new StorageScreen);
    return board;
}

QWidget* buildSaveProgress(const SceneOptions& options)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(24, 80, 24, 24);
    auto* video = new QWidget;
    video->setFixedSize(320, 180);
    // A plain child widget does not paint its background by itself; without this the Window colour
    // set below would not show.
    video->setAutoFillBackground(true);
    QPalette palette = video->palette();
    palette.setColor(QPalette::Window, QColor(40, 70, 110));
    video->setPalette(palette);
    column->addWidget(video, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Text that is no number becomes 0, so the loop below begins no save at all.
    const int saves = options.state.value(QStringLiteral("saves"), QStringLiteral("3")).toInt();
    const double value = options.state.value(QStringLiteral("value"), QStringLiteral("0.43")).toDouble();
    // With the defaults, ids 500, 501 and 502 begin at 0.43, 0.1 and 0.1. An id for which begin()
    // returns null is passed over.
    for (int i = 0; i < saves; ++i)
        if (MediaProgress* progress = saveTracker().begin(500 + i))
            progress->setValue(i == 0 ? value : 0.1);
    // The ring follows id 500, the one save that carries the value from --state.
    new SaveProgressOverlay(500, video);
    new SaveStrip(board);
    // The tracker is shared beyond this board, so the same ids are ended here. The count is
    // captured by value because this function has returned by then.
    atSceneEnd([saves] {
        for (int i = 0; i < saves; ++i)
            saveTracker().end(500 + i);
    });
    return board;
}

}  // namespace

KESTU_SCENE(QStringLiteral("attachments"),
            {QStringLiteral("Attachments: pictures, file chips, the restricted plate and the download gate "
                            "(--state accent=1 on the own bubble's colour)"),
             QSize(1100, 900), buildAttachments, [](QWidget*, const SceneOptions&) { sceneWait(400); }});
KESTU_SCENE(QStringLiteral("storage"), {QStringLiteral("The storage page over a small cache"), QSize(480, 900),
                                        buildStorage, [](QWidget* board, const SceneOptions&) {
                                            // Drawn once the cache is measured, not while it is.
                                            auto* screen = board->findChild<StorageScreen*>();
                                            // A page that is already measured may have sent its
                                            // signal earlier; waiting for it then would use up the
                                            // whole five seconds.
                                            if (!screen || screen->measured())
                                                return;
                                            QEventLoop loop;
                                            QObject::connect(screen, &StorageScreen::remeasured, &loop,
                                                             &QEventLoop::quit);
                                            // Bounds the wait: if the signal does not come, the
                                            // page is drawn as it stands after five seconds.
                                            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
                                            loop.exec();
                                        }});
KESTU_SCENE(QStringLiteral("save-progress"),
            {QStringLiteral("Saves in progress: the pill and the ring over a video (--state saves=N value=0.43)"),
             QSize(640, 400), buildSaveProgress, {}});

}  // namespace kestu::screenshot
