/*
 * Asks the user for media and gives the files back as a coroutine's result. Without GIFs the file
 * dialog answers within the call; otherwise a sheet covers the window and pickMedia waits on a
 * future that the sheet's callback completes. A picked GIF, the file dialog, a tap above the panel
 * and a drag to the minimum all go through done, which reports once and has the sheet deleted
 * later. The panel's height is a fraction of the sheet's, changed by dragging and turned into
 * geometry by place.
 */
#include "app/media_pick/media_pick_sheet.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QMouseEvent>
#include <QtGui/QPixmap>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_pick/gif_pick_tab.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/icons.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/sheet_kit.h"

namespace kestu {

namespace {
constexpr Icon mediaPickFolderIcon{0xe2c7};
constexpr Icon mediaPickAttachIcon{0xe226};
}  // namespace

QString _fileType(bool videosOnly, bool avatar)
{
    // Tested first, so it wins over videosOnly; an empty filter lets the dialog show all files.
    if (avatar)
        return {};
    if (videosOnly)
        return QStringLiteral("Videos (*.mp4 *.m4v *.mov *.webm *.mkv *.avi)");
    return QStringLiteral("Media (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.mp4 *.m4v *.mov *.webm *.mkv *.avi)");
}

std::function<QStringList(QWidget*, bool, const QString&)>& _pickFiles()
{
    // Returned by reference, so assigning to the result swaps the dialog for every later caller.
    static std::function<QStringList(QWidget*, bool, const QString&)> dialog =
        [](QWidget* context, bool multiple, const QString& filter) {
            QList<QUrl> urls;
            if (multiple) {
                // The dialog can also return remote URLs; the loop below drops them, as callers
                // expect paths. A cancelled dialog gives an empty list.
                urls = QFileDialog::getOpenFileUrls(context, {}, {}, filter);
            } else if (const QUrl url = QFileDialog::getOpenFileUrl(context, {}, {}, filter); !url.isEmpty()) {
                urls << url;
            }
            QStringList files;
            for (const QUrl& url : urls) {
                if (url.isLocalFile())
                    files << url.toLocalFile();
            }
            return files;
        };
    return dialog;
}

QCoro::Task<QStringList> pickMedia(QWidget* context, PickMediaOptions options)
{
    if (!options.gifs)
        co_return _pickFiles()(context, options.multiple, _fileType(options.videosOnly, false));
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return QStringList();
    Completer<QStringList> chosen;
    // The window owns the sheet as its parent and done schedules its deletion, so no pointer is
    // kept. The callback's copy of the completer ends the wait below.
    new MediaPickSheet(window, options, [chosen](QStringList files) { chosen.complete(std::move(files)); });
    auto waiting = chosen.future();
    QStringList files = co_await waiting;
    co_return files;
}

MediaPickSheet::MediaPickSheet(QWidget* window, PickMediaOptions options, std::function<void(QStringList)> closed)
    : QWidget(window)
    , _options(options)
    , _closed(std::move(closed))
{
    setObjectName(QStringLiteral("media pick sheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("media pick panel"));
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 20, 0, 0);  // the 8 gap, the handle and its air
    column->setSpacing(6);
    _tabs = new SegmentedTabs([] { return QStringList{appStrings().filesTab(), appStrings().gifsTab()}; }, files,
                              [this](int index) { setTab(index); }, {}, _panel);
    column->addWidget(_tabs, 0, Qt::AlignHCenter);
    _pages = new QWidget(_panel);
    auto* pages = new QStackedLayout(_pages);

    _filesTab = new QWidget(_pages);
    auto* filesColumn = new QVBoxLayout(_filesTab);
    filesColumn->addStretch(1);
    auto* folder = new QLabel(_filesTab);
    folder->setObjectName(QStringLiteral("files icon"));
    folder->setFixedSize(48, 48);
    // Sized in device pixels, 96 by 96 at a ratio of 2, so the symbol stays sharp while it is
    // still laid out as 48.
    QPixmap icon(int(48 * devicePixelRatio()), int(48 * devicePixelRatio()));
    icon.setDevicePixelRatio(devicePixelRatio());
    icon.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is handed to the label.
        QPainter p(&icon);
        paintIcon(p, mediaPickFolderIcon, QRectF(0, 0, 48, 48), 48, skinOf(window).subtext);
    }
    folder->setPixmap(icon);
    filesColumn->addWidget(folder, 0, Qt::AlignHCenter);
    filesColumn->addSpacing(12);
    auto* text = new QLabel(appStrings().galleryPickFiles(), _filesTab);
    followSkinText(text, &KestuSkin::subtext);
    filesColumn->addWidget(text, 0, Qt::AlignHCenter);
    filesColumn->addSpacing(16);
    auto* choose = new GlossyButton(appStrings().galleryChoose(), [this] {
        // Cancelling the dialog gives an empty list, which closes the sheet just the same.
        const QStringList files = _pickFiles()(this->window(), _options.multiple,
                                               _fileType(_options.videosOnly, _options.avatar));
        done(files);
    }, true, 0.8, mediaPickAttachIcon, _filesTab);
    choose->setObjectName(QStringLiteral("choose files"));
    filesColumn->addWidget(choose, 0, Qt::AlignHCenter);
    filesColumn->addStretch(1);
    pages->addWidget(_filesTab);

    _gifTab = new GifPickTab([this](QStringList files) { done(std::move(files)); }, _pages);
    pages->addWidget(_gifTab);
    column->addWidget(_pages, 1);

    // Needs both pages and the tab bar in place. The panel is in no layout of the sheet, so its
    // geometry comes from place, through the resize event.
    setTab(options.startWithGifs ? gifsTab : files);
    setGeometry(window->rect());
    coverParent(this);
    show();
    raise();
}

void MediaPickSheet::setTab(int tab)
{
    _tab = std::clamp(tab, 0, 1);
    // The cast holds because the constructor gives _pages a QStackedLayout. Its pages were added
    // in the order of the Tab values.
    static_cast<QStackedLayout*>(_pages->layout())->setCurrentIndex(_tab);
    _tabs->setSelected(_tab);
}

void MediaPickSheet::done(QStringList files)
{
    if (!_closed)
        return;
    // Moved out and cleared before anything else runs, so a second call returns at the check
    // above. The explicit null is needed because a moved-from std::function has no specified
    // state.
    auto closed = std::move(_closed);
    _closed = nullptr;
    hide();
    // Not deleted at once, since this can run inside the sheet's own mouse handler or a child
    // button's callback.
    deleteLater();
    closed(std::move(files));
}

void MediaPickSheet::dragTo(double fraction)
{
    // Reaching the minimum closes the sheet, so the panel can't rest at 0.4; the upper limit only
    // stops it.
    if (fraction <= kMin) {
        done({});
        return;
    }
    _fraction = std::min(fraction, kMax);
    place();
}

void MediaPickSheet::place()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    // Anchored to the bottom edge: a sheet 1000 high at 0.6 gives a panel 600 high whose top is at
    // 400.
    const int panelHeight = int(height() * _fraction);
    _panel->setGeometry(0, height() - panelHeight, width(), panelHeight);
    update();
}

void MediaPickSheet::resizeEvent(QResizeEvent*) { place(); }

void MediaPickSheet::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 90));
    const QRectF box = _panel->geometry();
    QPainterPath sheet;
    // Reaches 18 past the bottom edge, so the lower corners are rounded out of sight and only the
    // top ones show.
    sheet.addRoundedRect(box.adjusted(0, 0, 0, 18), 18, 18);
    p.fillPath(sheet, skin.panel);
    p.setPen(Qt::NoPen);
    p.setBrush(skin.subtext);
    p.drawRoundedRect(QRectF(box.center().x() - 20, box.top() + 8, 40, 4), 2, 2);
}

void MediaPickSheet::mousePressEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (at.y() < _panel->geometry().top()) {
        done({});  // a tap on the scrim
        return;
    }
    // Children that accept the press keep it, so a drag starts where the press reaches the sheet
    // itself, such as around the handle.
    _dragging = true;
    _dragStartY = at.y();
    _dragStartFraction = _fraction;
}

void MediaPickSheet::mouseMoveEvent(QMouseEvent* event)
{
    if (!_dragging || height() <= 0)
        return;
    // Measured from where the press began, so rounding doesn't add up over many moves. In a sheet
    // 800 high, 80 down from 0.6 gives 0.5, and 200 down gives 0.35, which closes it.
    dragTo(_dragStartFraction - (event->position().y() - _dragStartY) / height());
}

void MediaPickSheet::mouseReleaseEvent(QMouseEvent*) { _dragging = false; }

}  // namespace kestu
