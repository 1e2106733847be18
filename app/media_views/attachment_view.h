// The one view through which every screen shows a stored attachment: an
// image tile that opens the gallery, a file chip, the views other areas
// register (video, audio, theme file, album), the download gate in front of
// media that wait for a tap, and a plate in place of a restricted file.
//
// Views here are painted pieces (size, paint, tap) so that painted rows
// such as message bubbles and widgets (AttachmentWidget) share them; a
// piece says `changed` when it needs painting again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "app/media/media.h"
#include "app/media_views/media_source.h"
#include "kestu_media.pb.h"

class QPainter;

namespace kestu {

class CachedImage;
class DownloadGate;
class KestuSkin;
class VisibleMedia;

struct AttachmentViewArgs {
    Attachment attachment;
    bool accent = false;  // on the user's own, accent-coloured bubble
    bool lazy = false;    // in a scrolling list: pictures load only while seen
    std::vector<Attachment> gallery;
    std::optional<double> maxWidth;
    std::optional<double> maxHeight;
    // Who sent it, for the viewers' actions; none where nobody is credited.
    std::optional<MediaSource> source;
};

// One painted piece of an attachment.
class AttachmentPiece : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The size for a place `maxWidth` wide in a window of `window`.
    virtual QSizeF size(double maxWidth, QSizeF window) const = 0;
    virtual void paint(QPainter& painter, const QRectF& box, const KestuSkin& skin) const = 0;
    // A tap at a point relative to the piece; true when it acted.
    virtual bool tap(QPointF local, QSizeF box, QWidget* host) = 0;
    virtual bool handAt(QPointF local, QSizeF box) const = 0;
    // The tooltip of what lies at `local` (a button's name); empty for none.
    virtual QString toolTipAt(QPointF /*local*/, QSizeF /*box*/) const { return {}; }
    virtual void setOnScreen(bool) {}
    // A sideways drag from `local` (a voice message's scrubber): whether the
    // piece takes it, then its moves and its end, or its cancel.
    virtual bool dragsAt(QPointF /*local*/, QSizeF /*box*/) const { return false; }
    virtual void dragTo(QPointF /*local*/, QSizeF /*box*/) {}
    virtual void dragEnd() {}
    virtual void dragCancel() {}

Q_SIGNALS:
    void changed();
};

using AttachmentPieceMaker = std::function<std::unique_ptr<AttachmentPiece>(const AttachmentViewArgs& args)>;

// Where other areas plug in; a missing view falls back to the file chip.
struct AttachmentViewHooks {
    AttachmentPieceMaker video;
    AttachmentPieceMaker audio;
    AttachmentPieceMaker theme;  // ".qtheme" files
    AttachmentPieceMaker album;  // ".qalbum" files
    // The full-screen gallery at `start`. Default: nothing.
    std::function<void(QWidget* host, const std::vector<Attachment>& gallery, int start,
                       const std::optional<MediaSource>& source)>
        openGallery;
    // Records a tap and what answered it in the tap trace. Default: nothing.
    std::function<void(const QString& what, const QString& answer)> tapAnswered;
};
AttachmentViewHooks& attachmentViewHooks();

// --- the rules, for the views and their tests ---

// The image tile's box: the width (the given maximum, else the smaller of
// 0.72 × the window and 440) and height (none: the picture's own).
std::pair<double, std::optional<double>> imageTileSize(const Attachment& attachment, std::optional<double> maxWidth,
                                                       std::optional<double> maxHeight, QSizeF window);
// The gallery to open and where: the list (this attachment alone when
// empty) and the first position of this id, clamped (0 when absent).
std::pair<std::vector<Attachment>, int> galleryFor(const Attachment& attachment,
                                                  const std::vector<Attachment>& gallery);
// The chip's second line: the size and what a tap does.
QString fileChipSubtitle(const Attachment& attachment, bool readable);
bool isQalbumName(const QString& fileName);

// Whether a file could run as a program or launcher (by its name or its
// content): such files are never handed to the desktop to open.
bool isLaunchableFile(const QString& path, const QString& fileName);
// Opens the cached file of the attachment with the desktop: a program or
// launcher is only shown in the file manager (with a toast); anything else
// opens as a private, non-executable copy in the application's temporary
// folder. "Nothing … can open" toast when no handler takes it.
void openAttachmentWithSystem(const Attachment& attachment);
// Shows the attachment's saved or cached file in the file manager.
void revealAttachment(const Attachment& attachment, QWidget* context = nullptr);
// Shows a file in the file manager; when none answers, says so over the
// window of `context` (else the main window) and offers to open the folder
// with the desktop's handler or to copy the file's path.
void showInFileManager(const QString& path, QWidget* context = nullptr);

// Builds the piece for the attachment.
class AttachmentView : public AttachmentPiece {
    Q_OBJECT
public:
    explicit AttachmentView(AttachmentViewArgs args, QObject* parent = nullptr);
    ~AttachmentView() override;

    enum class Shown { restricted, gate, image, file, video, audio, theme, album };
    Shown shown() const { return _shown; }
    DownloadGate* gate() const { return _gate; }
    AttachmentPiece* inner() const { return _inner.get(); }

    QSizeF size(double maxWidth, QSizeF window) const override;
    void paint(QPainter& painter, const QRectF& box, const KestuSkin& skin) const override;
    bool tap(QPointF local, QSizeF box, QWidget* host) override;
    bool handAt(QPointF local, QSizeF box) const override;
    QString toolTipAt(QPointF local, QSizeF box) const override;
    void setOnScreen(bool onScreen) override;
    bool dragsAt(QPointF local, QSizeF box) const override { return _inner && _inner->dragsAt(local, box); }
    void dragTo(QPointF local, QSizeF box) override
    {
        if (_inner)
            _inner->dragTo(local, box);
    }
    void dragEnd() override
    {
        if (_inner)
            _inner->dragEnd();
    }
    void dragCancel() override
    {
        if (_inner)
            _inner->dragCancel();
    }

private:
    void buildInner();

    AttachmentViewArgs _args;
    Shown _shown = Shown::file;
    bool _onScreen = false;
    DownloadGate* _gate = nullptr;
    std::unique_ptr<AttachmentPiece> _inner;
};

// An AttachmentView as a widget, watched on screen.
class AttachmentWidget : public QWidget {
    Q_OBJECT
public:
    explicit AttachmentWidget(AttachmentViewArgs args, QWidget* parent = nullptr);
    AttachmentView& view() { return *_view; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    AttachmentView* _view = nullptr;
    VisibleMedia* _visible = nullptr;
};

}  // namespace kestu
