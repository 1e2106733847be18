// One slide drawn from its nodes in its own 960 x 540 space, scaled to fit
// the widget and centred (letterboxed). In the editor nodes are selected,
// dragged and edited in place through the callbacks; in the live show
// nothing is interactive and media play. The caller hands new inputs after
// every change; what the view keeps per node (pictures, readers, players)
// is only there to survive those re-renders.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QtCore/QPointer>
#include <QtGui/QTextCharFormat>
#include <QtWidgets/QWidget>

#include "app/canvas/presentation_data.h"
#include "kestu_media.pb.h"

namespace kestu {

class AttachmentPiece;
class CachedImage;
class DocReader;

struct PresentationSlideViewInputs {
    PresentationSlide slide;
    // The document's attachments by the decimal text of their id.
    std::map<std::string, Attachment> files;
    std::optional<std::string> selectedId;
    std::function<void(const CanvasItem& node)> onSelect;  // none: nodes are inert
    std::function<void(const CanvasItem& node)> onEditText;
    std::function<void()> onBackgroundTap;
    // The node edited in place and the control that edits it (the view
    // places it in the node's box).
    std::optional<std::string> editingId;
    QPointer<QWidget> editor;
    // A drag step on a node, by the pointer's movement in slide units.
    std::function<void(const CanvasItem& node, QPointF offset)> onMove;
    std::function<void()> onMoveEnd;
    bool live = false;
};

// The text style of a node on a slide of `background`; the pixel size is in
// slide units.
QTextCharFormat slideTextStyle(const CanvasItem& node, std::uint32_t background);

class PresentationSlideView : public QWidget {
    Q_OBJECT
public:
    explicit PresentationSlideView(QWidget* parent = nullptr);
    ~PresentationSlideView() override;

    void setInputs(PresentationSlideViewInputs inputs);
    const PresentationSlideViewInputs& inputs() const { return _in; }

    // The slide's place in the widget, and the scale from slide units.
    QRectF slideRect() const;
    double scale() const;
    QPointF toSlide(QPointF widgetPoint) const;
    QPointF toWidget(QPointF slidePoint) const;
    // The move handle of the node being edited, in slide units; empty without one.
    QRectF moveHandle() const;
    // What a node's body shows, for tests and scenes.
    enum class Content { empty, text, markdown, picture, fileName, player };
    Content contentOf(const CanvasItem& node) const;
    DocReader* readerOf(const std::string& nodeId) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const Attachment* fileOf(const CanvasItem& node) const;
    bool showsPicture(const Attachment& file) const;
    CachedImage* pictureOf(const Attachment& file);
    AttachmentPiece* playerOf(const CanvasItem& node, const Attachment& file);
    const CanvasItem* nodeAt(QPointF slidePoint) const;
    bool editedBoxContains(QPointF slidePoint) const;
    DocReader* syncReader(const CanvasItem& node);
    void placeEditor();
    void paintNode(QPainter& painter, const CanvasItem& node);
    void endDrag(bool cancelled);

    PresentationSlideViewInputs _in;
    std::map<std::string, std::unique_ptr<CachedImage>> _pictures;  // by media id
    std::map<std::string, std::unique_ptr<AttachmentPiece>> _players;  // by node id
    // Markdown readers by node id, with the style they were made with; they
    // are never shown themselves but drawn in the nodes' stacking order.
    struct ReaderSlot {
        std::unique_ptr<DocReader> reader;
        QString style;
    };
    std::map<std::string, ReaderSlot> _readers;
    // The press in progress: its node, where it was last and whether it became a drag.
    std::optional<std::string> _pressNode;
    bool _pressOnHandle = false;
    bool _pressInert = false;
    bool _dragging = false;
    QPointF _pressAt;
    QPointF _lastAt;
};

}  // namespace kestu
