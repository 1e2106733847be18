// A body of document block markup as a read-only column of formatted
// blocks, with the inline marks inside each line. Check boxes hand the whole
// new body to the owner (the reader changes nothing itself), "doc:" links go
// to the owner, web links open, spoilers uncover on a tap until the text
// changes, and pictures open the gallery of the body's pictures and videos.
// It does not scroll; its owner places it in a scrolling view.
//
// Page mode (no base style): the reader's own sizes and spacing. Slide mode
// (a base style): sizes follow the style, blank lines are kept as empty
// lines and blocks have no spacing of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtGui/QTextCharFormat>
#include <QtWidgets/QWidget>

#include "app/spaces/doc_blocks.h"
#include "app/spaces/markdown_lite.h"
#include "kestu_media.pb.h"

namespace kestu {

class AttachmentView;

struct DocReaderArgs {
    QString text;
    std::vector<Attachment> attachments;
    std::optional<QTextCharFormat> style;  // present: slide mode
    Qt::Alignment textAlign = Qt::AlignLeft;
    std::function<void(std::int64_t docId)> onOpenDoc;
    std::function<void(const QString& body)> onChanged;  // none: check boxes change nothing
};

class DocReader : public QWidget {
    Q_OBJECT
public:
    explicit DocReader(DocReaderArgs args, QWidget* parent = nullptr);
    ~DocReader() override;

    // A new text parses again and hides every uncovered spoiler; the same
    // text keeps what was parsed.
    void setText(const QString& text);
    QString text() const { return _args.text; }
    void setAttachments(std::vector<Attachment> attachments);
    const std::vector<Attachment>& attachments() const { return _args.attachments; }
    // Whether ticking a check box hands the body over, and to what.
    void setOnChanged(std::function<void(const QString& body)> onChanged) { _args.onChanged = std::move(onChanged); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // What a user can touch, for the owner's tests and scenes.
    const QList<DocBlock>& parsedBlocks() const { return _blocks; }
    // The label shown in front of block i ("•", "3."), empty for none.
    QString leadOf(int block) const;
    // The text block i shows (hidden spoilers as bullets).
    QString shownTextOf(int block) const;
    // Where the check box of block i, or the first character of run `span`
    // of block i, was laid out at the current width.
    std::optional<QRectF> checkBoxOf(int block) const;
    std::optional<QPointF> pointOfRun(int block, int span) const;
    // The gallery at the last rendering, in block order.
    const std::vector<Attachment>& gallery() const { return _gallery; }
    // Whether block i shows its attachment (else its name).
    bool showsAttachment(int block) const;

    // Parses done since start (the benchmark and the tests count them).
    static int parseCount();
    // Blocks whose text was shaped and broken into lines at the current width.
    int shapedBlocks() const { return _shaped; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Tap { reveal, follow };
    struct Laid;
    struct Hit {
        int block = -1;
        int span = -1;  // -1: the check box
    };

    void ensureParsed();
    void dropRecognizers();
    void gatherGallery();
    const std::vector<std::unique_ptr<Laid>>& layoutFor(int width) const;
    static void placeText(Laid& laid, qreal textHeight, qreal firstLine, qreal width);
    void shape(size_t i) const;
    void shapeOne(size_t i) const;
    void restack() const;
    void shapeNear(qreal top, qreal bottom) const;
    void relayout();
    std::optional<Hit> hitAt(QPointF point) const;
    void tap(const Hit& hit);
    void follow(const QString& link);
    void toggle(int block);
    AttachmentView* viewFor(int block) const;
    const Attachment* attachmentOf(const DocBlock& block) const;

    static quint64 runKey(int block, int span) { return quint64(block) << 32 | quint32(span); }

    DocReaderArgs _args;
    std::optional<QString> _parsedText;
    QList<DocBlock> _blocks;
    QList<QList<MdSpan>> _spans;
    QHash<quint64, Tap> _recognizers;
    QSet<quint64> _revealed;
    std::vector<Attachment> _gallery;
    std::optional<Hit> _pressed;
    mutable std::map<int, std::unique_ptr<AttachmentView>> _views;

    mutable int _layoutWidth = -1;
    mutable qreal _layoutHeight = 0;
    mutable int _shaped = 0;
    mutable std::vector<std::unique_ptr<Laid>> _laid;
};

}  // namespace kestu
