// The round picture of a user, chat, bot or space: the picture stored under
// a media id, else up to two initials on a colour picked from the name (the
// same name always gets the same colour). With the setting avatarSheen on, a
// soft light lies over it and follows the mouse.
// Each look is painted once into an image and blitted after that.
#pragma once

#include <functional>

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "app/widgets/icons.h"

class QVariantAnimation;

namespace kestu {

// Up to two initials of a name, upper-cased; "?" when there are none.
QString initials(const QString& name);
// The palette colour of a name.
QColor avatarColor(const QString& name);
// The ink of initials (or an icon) on a disc of `disc`: white where white
// reads, else a near-black. `lit`: a light may lie over the disc.
QColor initialsInk(const QColor& disc, bool lit);

// Where avatars get their pictures: the media cache offers them here and
// installs the fetcher that asks for missing ones.
class AvatarPictures : public QObject {
    Q_OBJECT
public:
    using Fetcher = std::function<void(quint64 mediaId, int pixelSize)>;

    // The picture of a media id, when one is at hand.
    QImage picture(quint64 mediaId) const { return _pictures.value(mediaId); }
    // Asks the fetcher for a missing picture (once per id until offered).
    void request(quint64 mediaId, int pixelSize);
    void offer(quint64 mediaId, const QImage& picture);
    void setFetcher(Fetcher fetcher) { _fetcher = std::move(fetcher); }
    void clear();

signals:
    void pictureReady(quint64 mediaId);

private:
    QHash<quint64, QImage> _pictures;
    QHash<quint64, bool> _asked;
    Fetcher _fetcher;
};

AvatarPictures& avatarPictures();

// Finished looks of avatars, each painted once and blitted after that. A key
// holds everything that changes a look; the images kept are bounded by the
// bytes they take, the least recently used going first.
class AvatarLooks {
public:
    struct Key {
        int family = 0;  // which painter draws it (the glossy avatar, a list's flat disc, ...)
        int size100 = 0;
        int dpr100 = 0;  // set by draw()
        QRgb color = 0;
        QRgb line = 0;
        QString text;
        QString font;
        qint64 picture = 0;  // the picture's cache key, 0 without one
        int flags = 0;

        bool operator==(const Key&) const = default;
    };

    // The look under `key`: when it is not kept, `paint` draws it into a
    // transparent square of `side` logical pixels at `dpr`.
    QImage look(const Key& key, double side, double dpr, const std::function<void(QPainter&)>& paint);
    // Draws the look at `at` on `target`, at the device's pixel ratio (which
    // `draw` puts in the key): blitted on a raster device; on any other (a
    // recording, a printer) painted straight, so its texts and shapes stay
    // what they are.
    void draw(QPainter& target, QPointF at, Key key, double side, const std::function<void(QPainter&)>& paint);

    int count() const;
    qint64 bytes() const;
    qint64 limit() const;
    // A look larger than the limit is painted every time and never kept.
    void setLimit(qint64 bytes);
    // How many looks were painted afresh since the start.
    quint64 painted() const { return _painted; }
    void clear();

private:
    quint64 _painted = 0;
};

AvatarLooks& avatarLooks();

class GlossyAvatar : public QWidget {
    Q_OBJECT
public:
    GlossyAvatar(const QString& name, double size, quint64 mediaId = 0, bool plain = false, Icon icon = {},
                 QWidget* parent = nullptr);
    ~GlossyAvatar() override;

    void setName(const QString& name);
    void setMediaId(quint64 mediaId);

    QString name() const { return _name; }
    double avatarSize() const { return _size; }
    bool isPlain() const { return _plain; }
    // The colour of the initials disc: the accent with an icon, else the
    // name's colour.
    QColor discColor() const;
    // Whether the light is drawn (the setting is on and the avatar is not plain).
    bool sheenLit() const;
    bool showsPicture() const;
    // The light's position, x and y in -1..1 across the square.
    QPointF light() const { return _light; }
    QPointF lightTarget() const { return _target; }

    static QPointF restingLight() { return {-0.42, -0.58}; }
    // Length of the light's move (220 ms); tests pass 0.
    static void setLightDuration(int ms);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void settingsChanged();
    void follow(const QPointF& local);
    void moveLight(const QPointF& target);
    void paintDisc(QPainter& p, const QRectF& r) const;
    void paintMark(QPainter& p, const QRectF& r) const;
    void paintSheen(QPainter& p, const QRectF& r, double strength) const;
    // Everything but a light away from its rest, which is drawn on top.
    void paintLook(QPainter& p, const QImage& picture, bool sheen) const;

    QString _name;
    double _size;
    quint64 _mediaId;
    bool _plain;
    Icon _icon;
    QPointF _light = restingLight();
    QPointF _from = restingLight();
    QPointF _target = restingLight();
    QVariantAnimation* _move = nullptr;
    class ShapeEffect* _effect = nullptr;
};

}  // namespace kestu
