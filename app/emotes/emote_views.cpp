/*
 * Draws emotes and emoji, both for painters of running text and as the small widgets EmotePicture
 * and EmojiGlyph. Every emote goes through emotePicture, which maps an id and a size to a shared
 * NetPicture, so code that draws, measures or watches an emote must pass matching sizes to mean
 * the same picture. Painting never waits: a picture without a frame draws nothing, a failed one is
 * replaced by its name in colons, and the changed signal brings the repaint.
 */
#include "app/emotes/emote_views.h"

#include <cmath>

#include <QtGui/QFontMetricsF>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/emotes/net_picture.h"
#include "app/text/emote_text.h"
#include "app/theme/desktop_fonts.h"
#include "app/theme/theme.h"

namespace kestu {

NetPicture* emotePicture(const QString& id, double size)
{
    // Sides above 48 use the "4x" picture and others the "2x" one, so 20 and 48 share one
    // NetPicture while 49 has another.
    const QString url = emotePictureUrl(id, size > 48);
    if (NetPicture* known = netPictures().find(url))
        return known;
    return netPictures().get(url, emoteAuthHeadersFor(url));
}

// Returns the current frame at once, possibly a null image. Text painters have no widget to
// connect, so the first call during loading arranges a single repaint of the whole application.
QImage emoteFrameForText(const QString& id)
{
    NetPicture* picture = emotePicture(id, 20);
    // The property marks a picture that already has its handler; otherwise each paint during
    // loading would add another connection.
    if (picture->state() == NetPicture::State::loading && !picture->property("kestu.repaints").toBool()) {
        picture->setProperty("kestu.repaints", true);
        QPointer<NetPicture> watched(picture);
        // The handler needs its own connection in order to end it, but connect() returns that only
        // after the lambda is made, hence the shared holder.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(picture, &NetPicture::changed, picture, [watched, connection] {
            if (!watched || watched->state() == NetPicture::State::loading)
                return;
            QObject::disconnect(*connection);
            for (QWidget* window : QApplication::topLevelWidgets())
                window->update();
            // Which widget drew the emote is not known here, so the visible child widgets are
            // updated as well as the windows.
            for (QWidget* widget : QApplication::allWidgets())
                if (widget->isVisible() && !widget->isWindow())
                    widget->update();
        });
    }
    return picture->frame();
}

// Uses the same size as emoteFrameForText, so both speak of the same picture.
bool emoteFailedForText(const QString& id) { return emotePictureFailed(id, 20); }

bool emotePictureFailed(const QString& id, double size)
{
    return emotePicture(id, size)->state() == NetPicture::State::failed;
}

void paintEmotePicture(QPainter& painter, const QRectF& box, const QString& id, const QString& name,
                       const QFont& fallbackFont, const QColor& color)
{
    NetPicture* picture = emotePicture(id, box.height());
    if (picture->state() == NetPicture::State::failed) {
        painter.save();
        painter.setFont(fallbackFont);
        painter.setPen(color);
        // The name is usually wider than the box and may run past its edges; callers that must
        // stay inside, like paintEmojiGlyph, handle failure themselves.
        painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, u':' + name + u':');
        painter.restore();
        return;
    }
    const QImage frame = picture->frame();
    if (frame.isNull())
        return;
    // Keeps the proportions and centres the result: a 64×32 frame in a 20×20 box is drawn 20×10,
    // with 5 free above and below.
    const QSizeF fit = QSizeF(frame.size()).scaled(box.size(), Qt::KeepAspectRatio);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(box.center() - QPointF(fit.width(), fit.height()) / 2, fit), frame);
    painter.restore();
}

QFont emojiFont(double size, const QFont& base)
{
    QFont font = base;
    if (const auto family = desktopEmojiFamily())
        font.setFamilies({*family});
    // Kept at 1 or more, because QFont does not accept a pixel size of 0 or less.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    return font;
}

void paintEmojiGlyph(QPainter& painter, const QRectF& box, const QString& text, double size, const QColor& color)
{
    if (const auto token = emoteTokenAt(text)) {
        // For size 20 the emote is 24 on a side and its fallback name is set in 12 pixels.
        const double side = size * 1.2;
        QFont fallback = painter.font();
        fallback.setPixelSize(std::max(1, int(std::lround(size * 0.6))));
        const QRectF square(box.center() - QPointF(side, side) / 2, QSizeF(side, side));
        if (emotePicture(token->id, side)->state() == NetPicture::State::failed) {
            // In a cell of its own the name stays inside the cell.
            const QRectF room = box.adjusted(2, 0, -2, 0);
            painter.save();
            painter.setFont(fallback);
            painter.setPen(color);
            painter.drawText(room, Qt::AlignCenter,
                             QFontMetricsF(fallback).elidedText(u':' + token->name + u':', Qt::ElideRight,
                                                                room.width()));
            painter.restore();
            return;
        }
        paintEmotePicture(painter, square, token->id, token->name, fallback, color);
        return;
    }
    painter.save();
    painter.setFont(emojiFont(size, painter.font()));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, text);
    painter.restore();
}

// --- EmotePicture ---

EmotePicture::EmotePicture(QString id, QString name, double size, QWidget* parent)
    : QWidget(parent)
    , _id(std::move(id))
    , _name(std::move(name))
    , _size(size)
{
    setToolTip(u':' + _name + u':');
    setToolTipDuration(-1);
    setAttribute(Qt::WA_TranslucentBackground);
    watch();
}

void EmotePicture::setFallbackFont(const QFont& font)
{
    _fallbackFont = font;
    update();
}

// Having this as the context ends the connection with the widget, while the shared picture may
// live on.
void EmotePicture::watch()
{
    NetPicture* picture = emotePicture(_id, _size);
    connect(picture, &NetPicture::changed, this, [this] {
        // A failed picture changes sizeHint from a square to the width of the name, so the layout
        // has to ask again.
        updateGeometry();
        update();
    });
}

QSize EmotePicture::sizeHint() const
{
    const int side = int(std::ceil(_size));
    if (emotePictureFailed(_id, _size)) {
        const QFontMetricsF metrics(_fallbackFont);
        return {int(std::ceil(metrics.horizontalAdvance(u':' + _name + u':'))), side};
    }
    return {side, side};
}

void EmotePicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintEmotePicture(painter, QRectF(rect()), _id, _name, _fallbackFont, skinOf(this).text);
}

// --- EmojiGlyph ---

EmojiGlyph::EmojiGlyph(QString text, double size, QWidget* parent)
    : QWidget(parent)
    , _text(std::move(text))
    , _size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    if (const auto token = emoteTokenAt(_text)) {
        setToolTip(u':' + token->name + u':');
        // The factor must match the one in paintEmojiGlyph: at size 41 the emote is drawn at 49.2
        // and uses the "4x" picture, whereas watching plain 41 would follow the "2x" one.
        connect(emotePicture(token->id, _size * 1.2), &NetPicture::changed, this, [this] { update(); });
    }
}

QSize EmojiGlyph::sizeHint() const
{
    // Leaves room around an emote drawn at 1.2 times the size: for 20 the widget asks for 26 and
    // the emote takes 24.
    const int side = int(std::ceil(_size * 1.3));
    return {side, side};
}

void EmojiGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintEmojiGlyph(painter, QRectF(rect()), _text, _size, skinOf(this).text);
}

}  // namespace kestu
