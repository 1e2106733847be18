// Drawing emotes and emoji: an emote's picture (through the server's picture
// proxy, ":name:" when it cannot be had) and one emoji or emote at a size.
//
// The paint functions serve views that draw many of them (picker cells, text
// fields, bubbles); `EmotePicture` and `EmojiGlyph` are the same as widgets.
#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class QPainter;

namespace kestu {

class NetPicture;

// The picture of an emote shown `size` high: the "4x" picture above 48,
// else "2x". Starts its fetch on first ask.
NetPicture* emotePicture(const QString& id, double size);

// The current frame of an emote's picture (the "2x" one) for views that lay
// out text themselves, such as message bubbles; null while it loads. When it
// arrives or fails, every window repaints once.
QImage emoteFrameForText(const QString& id);

// Whether the picture `emoteFrameForText` gives has failed: text views then
// lay the emote out as ":name:".
bool emoteFailedForText(const QString& id);

// Whether the emote's picture failed (the view shows ":name:" instead).
bool emotePictureFailed(const QString& id, double size);

// Draws an emote inside `box`: its picture scaled to fit and centred,
// nothing while it loads, ":name:" in `fallbackFont` and `color` when it
// failed.
void paintEmotePicture(QPainter& painter, const QRectF& box, const QString& id, const QString& name,
                       const QFont& fallbackFont, const QColor& color);

// The font of emoji text at `size`: the desktop emoji family when loaded.
QFont emojiFont(double size, const QFont& base = QFont());

// Draws one emoji at font size `size`, or, when `text` begins with an emote
// token, that emote at 1.2 × size (":name:" at 0.6 × size on failure),
// centred in `box`.
void paintEmojiGlyph(QPainter& painter, const QRectF& box, const QString& text, double size, const QColor& color);

// One emote picture; hovering shows ":name:" after 600 ms.
class EmotePicture : public QWidget {
    Q_OBJECT
public:
    EmotePicture(QString id, QString name, double size, QWidget* parent = nullptr);
    void setFallbackFont(const QFont& font);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void watch();
    QString _id;
    QString _name;
    double _size;
    QFont _fallbackFont;
};

// One emoji (or a text that begins with an emote token) at a font size.
class EmojiGlyph : public QWidget {
    Q_OBJECT
public:
    EmojiGlyph(QString text, double size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    double _size;
};

}  // namespace kestu
