// The strip of small tiles under the post stage: the post's photos and
// videos, then its audio and documents. Tiles are dragged to reorder the
// media and carry a remove button; pictures are decoded off the UI thread.
#pragma once

#include <optional>

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

namespace kestu {

class PostDraft;

class PostTray : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 64;
    static constexpr int kTileWidth = 56;
    static constexpr int kTileGap = 8;
    static constexpr int kPadding = 12;
    static constexpr int kDecodeWidth = 160;

    explicit PostTray(PostDraft* draft, QWidget* parent = nullptr);

    // Tiles in strip order: media, audio, documents.
    int tileCount() const;
    QRect tileRect(int index) const;
    QRect removeRect(int index) const;
    // The number a media tile carries; none with fewer than two media.
    std::optional<int> numberOf(int index) const;
    bool isVideoTile(int index) const;
    // A decoded picture of the tile's file, once ready.
    bool hasPicture(int index) const;

    // A finished drag from one strip position to another (`to` after the
    // removal); only moves among the media take effect.
    void drop(int from, int to);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void sync();
    void decode(const QString& file);
    int tileAt(const QPoint& point) const;
    QString fileOf(int index) const;
    void removeTile(int index);

    QPointer<PostDraft> _draft;
    QHash<QString, QImage> _pictures;
    QSet<QString> _decoding;
    std::optional<int> _pressed;
    std::optional<QPoint> _pressPoint;
    std::optional<int> _dragging;
    int _dragX = 0;
};

}  // namespace kestu
