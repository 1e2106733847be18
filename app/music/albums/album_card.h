// An album file in a chat, drawn as the album's record sleeve from the
// file's summary. The play button plays the whole album through the music
// queue; a tap elsewhere on the sleeve opens the album screen.
//
// A file larger than an album file can be is refused before anything is
// fetched; anything that cannot be read shows "The album is unavailable".
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/core/clock.h"
#include "app/media_views/attachment_view.h"
#include "app/music/album_file.h"

namespace kestu {

class AlbumSleeve;

class AlbumCard : public AttachmentPiece {
    Q_OBJECT
public:
    static constexpr double kSide = 250;

    explicit AlbumCard(AttachmentViewArgs args);
    ~AlbumCard() override;

    const std::optional<AlbumCardData>& data() const { return _data; }
    bool gone() const { return _gone; }
    // True while what plays is a track of the album this card started.
    bool playingHere() const;
    AlbumSleeve* sleeve() const { return _sleeve.get(); }

    QSizeF size(double maxWidth, QSizeF window) const override;
    void paint(QPainter& painter, const QRectF& box, const KestuSkin& skin) const override;
    bool tap(QPointF local, QSizeF box, QWidget* host) override;
    bool handAt(QPointF local, QSizeF box) const override;
    void setOnScreen(bool onScreen) override;

    // The sleeve's box and its play button, relative to the card.
    static QRectF sleeveBox();
    QRectF playButton() const;

private:
    QCoro::Task<void> load();
    QCoro::Task<void> play();
    void follow();
    void spin();

    AttachmentViewArgs _args;
    std::optional<AlbumCardData> _data;
    bool _gone = false;
    std::optional<std::vector<Attachment>> _tracks;
    std::unique_ptr<AlbumSleeve> _sleeve;
    bool _onScreen = false;
    Timer _spinner;
};

void installAlbumCards();

}  // namespace kestu
