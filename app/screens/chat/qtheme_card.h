// A shared theme file in a message: a small sample chat of the theme with its
// name and a Preview button, which opens a pop-up that adds the theme to the
// user's own themes and turns it on.
#pragma once

#include <optional>

#include <QtCore/QByteArray>
#include <QtGui/QImage>

#include <QCoro/QCoroTask>

#include "app/core/clock.h"
#include "app/media_views/attachment_view.h"
#include "app/theme/theme.h"
#include "app/themes/qtheme.h"

namespace kestu {

class QthemeCard final : public AttachmentPiece {
    Q_OBJECT
public:
    static constexpr double kWidth = 180;
    static constexpr double kPreviewShape = 0.72;  // width to height

    explicit QthemeCard(AttachmentViewArgs args);
    ~QthemeCard() override;

    enum class State { loading, loaded, failed };
    State state() const { return _state; }
    const std::optional<SharedTheme>& theme() const { return _theme; }
    const std::optional<QByteArray>& wallpaper() const { return _wallpaper; }
    // The line under the preview.
    QString caption() const;

    QSizeF size(double maxWidth, QSizeF window) const override;
    void paint(QPainter& painter, const QRectF& box, const KestuSkin& skin) const override;
    bool tap(QPointF local, QSizeF box, QWidget* host) override;
    bool handAt(QPointF local, QSizeF box) const override;
    void setOnScreen(bool onScreen) override;

    // Parts relative to the card's box.
    QRectF previewRect(QSizeF box) const;
    QRectF buttonRect(QSizeF box) const;

private:
    QCoro::Task<void> load();
    void setState(State state);
    void spin();

    AttachmentViewArgs _args;
    State _state = State::loading;
    std::optional<SharedTheme> _theme;
    std::optional<QByteArray> _wallpaper;
    KestuSkin _themeSkin;
    QImage _picture;
    bool _onScreen = false;
    Timer _spinner;
};

// The pop-up over `context`'s window: the theme's name, its sample chat, and
// "Add and turn on", which installs it and tells the shell how it went.
QCoro::Task<void> showQthemePopup(QWidget* context, SharedTheme theme, std::optional<QByteArray> wallpaper);

// Makes the card for `.qtheme` attachments.
void installQthemeCards();

}  // namespace kestu
