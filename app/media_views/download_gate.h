// What stands in front of an attachment that is not fetched without a tap
// (large pictures and video messages, files the reader does not open): a
// blurred preview with a round download button and a size badge, or a
// compact file row. It starts, shows and stops the download through the
// media cache, joins a download another view started, and once the file is
// whole says so (ready) so its owner shows the real view.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "kestu_media.pb.h"

class QPainter;

namespace kestu {

class CachedImage;
class KestuSkin;

// Pictures and video messages above this wait for a tap.
constexpr std::uint64_t manualDownloadBytes = 20'971'520;

// Whether the attachment waits for a tap before it is fetched: pictures and
// video messages over 20 MiB, and every file the reader does not open.
bool needsManualDownload(const Attachment& attachment, MediaKind kind, bool readable);
// The whole cached file of the attachment, or none.
std::optional<QString> cachedAttachment(const Attachment& attachment);

// The blurred preview's box: the attachment's size (240 × 158.4 without
// one) at most 240 wide, its height held to 120..320.
QSizeF gatePreviewSize(const Attachment& attachment);
// The preview's badge: the size; while running the percentage (or "…"
// without a total), " of " and the size; after a failure the retry text.
QString gateBadgeText(const Attachment& attachment, bool running, bool failed, double progress);
// The file row's second line.
QString gateRowText(const Attachment& attachment, bool running, bool failed, double progress);

// The two looks of the gate, for a state given.
struct GateLook {
    bool running = false;
    bool failed = false;
    double progress = 0;  // 0 to 1, or -1 without a total
};
// The blurred preview: the thumbnail (when given) under a dark veil, the
// round button and the badge.
void paintGatePreview(QPainter& painter, const QRectF& box, const Attachment& attachment, GateLook look,
                      const KestuSkin& skin, const CachedImage* thumb);
// The file row: the compact button, the name and the state line.
// The inks of an attachment drawn in a bubble. On the user's own bubble the
// bubble's own text colours, which every skin keeps legible on it (a light
// skin's own bubble is pale: white would vanish); elsewhere the text, the
// accent and the subtext.
struct BubbleInk {
    QColor text;
    QColor icon;
    QColor dim;
};
BubbleInk bubbleInk(const KestuSkin& skin, bool onOwnBubble);

void paintGateRow(QPainter& painter, const QRectF& box, const Attachment& attachment, GateLook look, bool onOwnBubble,
                  const KestuSkin& skin);

class DownloadGate : public QObject {
    Q_OBJECT
public:
    static constexpr double rowWidth = 230;
    static constexpr double rowHeight = 44;

    DownloadGate(Attachment attachment, MediaKind kind, bool onOwnBubble, bool whenVisible,
                 QObject* parent = nullptr);
    ~DownloadGate() override;

    const Attachment& attachment() const { return _attachment; }
    bool ready() const { return _ready; }
    bool running() const { return _running; }
    bool failed() const { return _failed; }
    double progress() const { return _progress; }
    bool showsRow() const { return _kind == MediaKind::other; }

    // Starts the download while nothing runs; it goes on when the gate goes.
    void start();
    // Stops the download of the original; not a failure.
    void cancel();
    // The button's (or row's) tap: stops while running, else starts.
    void toggle();
    // For the blurred preview's thumbnail.
    void setOnScreen(bool onScreen);

    QSizeF size() const;
    void paint(QPainter& painter, const QRectF& box, const KestuSkin& skin) const;
    // A tap at a point relative to the gate's box; true when it acted. Only
    // the button answers on the preview, the whole row on the file row.
    bool tap(QPointF local, QSizeF box);
    bool handAt(QPointF local, QSizeF box) const;

Q_SIGNALS:
    void changed();
    // The file is whole: the owner shows the real view.
    void becameReady();

private:
    void join(MediaProgress* progress);
    void leaveProgress();
    QCoro::Task<void> await(Future<QString> file);
    QRectF buttonRect(QSizeF box) const;
    MediaCategory category() const { return storageCategoryOf(_attachment); }

    Attachment _attachment;
    MediaKind _kind;
    bool _onOwnBubble;
    bool _ready = false;
    bool _running = false;
    bool _failed = false;
    double _progress = 0;
    QPointer<MediaProgress> _listening;
    QMetaObject::Connection _progressLink;
    std::unique_ptr<CachedImage> _thumb;
};

}  // namespace kestu
