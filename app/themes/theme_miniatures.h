// A theme drawn small from its definition alone, in a skin of its own: the page
// background with optional marks of a chat (MiniBackdrop), and a sample chat
// that scales with its width (ThemePreview). Neither reads nor changes the
// theme the application wears.
#pragma once

#include <optional>

#include <QtCore/QByteArray>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include "app/theme/theme.h"
#include "app/theme/theme_definition.h"

namespace kestu {

// The page look of a miniature: the skin's, with the pattern at 0.45, the
// wallpaper dimmed 0.45 and never blurred.
PageLook miniatureLook(const PageLook& look);

// The theme's page background scaled down; with `showChat`, two bubbles and a
// composer suggested at its bottom. A background picture shows sharp and
// undimmed; it is decoded on a worker at the view's pixel size.
class MiniBackdrop : public QWidget {
    Q_OBJECT
public:
    MiniBackdrop(ThemeSpec spec, bool showChat, QWidget* parent = nullptr);

    void setSpec(ThemeSpec spec);
    const ThemeSpec& spec() const { return _spec; }
    const KestuSkin& skin() const { return _skin; }
    // The corners everything is clipped to; 0 for square ones.
    void setCornerRadius(double radius);
    double cornerRadius() const { return _corner; }
    // The background picture once decoded (null without one, or until then).
    const QImage& picture() const { return _picture; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void loadPicture();

    ThemeSpec _spec;
    KestuSkin _skin;
    bool _showChat;
    double _corner = 0;
    QImage _picture;
    QString _pictureKey;
    QPixmap _cache;
    QString _cacheKey;
};

// A sample chat in the theme: a header bar, three bubbles and a composer over
// the theme's picture or backdrop. Every size is a multiple of a hundredth of
// the width; the height is what the parent gives.
class ThemePreview : public QWidget {
    Q_OBJECT
public:
    // `wallpaper`: encoded picture bytes shown instead of the theme's own
    // background file (a theme file carries them).
    ThemePreview(ThemeSpec spec, bool showBars, std::optional<QByteArray> wallpaper = std::nullopt,
                 QWidget* parent = nullptr);

    void setSpec(ThemeSpec spec, std::optional<QByteArray> wallpaper = std::nullopt);
    const KestuSkin& skin() const { return _skin; }
    // The picture shown, decoded 600 pixels wide; null when there is none.
    const QImage& picture() const { return _picture; }
    double unit() const { return width() / 100.0; }

    // The parts at the current size.
    struct Parts {
        QRectF header;
        QRectF title;
        QRectF bubbles[3];
        QRectF composer;
        QRectF field;
        QRectF dot;
        double bubbleRadius = 0;
        double cardRadius = 0;
    };
    Parts parts() const;

    // The skin a preview of `spec` wears (matte, never colour-blind).
    static KestuSkin skinFor(const ThemeSpec& spec);
    // The picture a preview shows: the bytes when given, else the skin's
    // background file, decoded 600 pixels wide; null when there is none.
    static QImage pictureFor(const KestuSkin& skin, const std::optional<QByteArray>& wallpaper);
    static Parts partsFor(QSizeF size, const KestuSkin& skin);
    // Draws a preview into `box`, for views that paint rather than hold
    // widgets.
    static void paint(QPainter& painter, const QRectF& box, const KestuSkin& skin, const QImage& picture,
                      bool showBars);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeSpec _spec;
    KestuSkin _skin;
    bool _showBars;
    QImage _picture;
};

// Decodes an encoded picture resized to `width` pixels wide (height kept in
// proportion); null when the bytes are not a picture.
QImage decodePreviewPicture(const QByteArray& bytes, int width = 600);

}  // namespace kestu
