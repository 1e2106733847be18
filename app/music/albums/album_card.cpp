/*
 * Loads an album file in the background, then paints the card and answers its taps. The
 * constructor starts load(), which ends with either _data and a sleeve or with _gone; until then a
 * turning arc is painted, driven by a timer. play() fetches the album, keeps its tracks in _tracks
 * and hands them to the music queue. follow() compares these tracks with what is playing and sets
 * the sleeve's play mark.
 */
#include "app/music/albums/album_card.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media_cache.h"
#include "app/music/album_art.h"
#include "app/music/albums/album_screen.h"
#include "app/music/music_queue.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/playback/now_playing.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"

namespace kestu {

AlbumCard::AlbumCard(AttachmentViewArgs args)
    : _args(std::move(args))
{
    connect(&nowPlaying(), &ChangeNotifier::changed, this, [this] { follow(); });
    runLogged(load(), QStringLiteral("album card"));
}

AlbumCard::~AlbumCard() = default;

QCoro::Task<void> AlbumCard::load()
{
    // The card can be destroyed while the coroutine waits, so this pointer is checked before a
    // member is touched again.
    QPointer<AlbumCard> self(this);
    const Attachment attachment = _args.attachment;
    std::optional<AlbumCardData> data;
    // A file larger than any album file is never fetched.
    if (attachment.size() <= std::uint64_t(qalbumMaxBytes)) {
        try {
            auto reading = mediaCache().bytes(attachment.id(), attachment.size(), storageCategoryOf(attachment));
            const QByteArray bytes = co_await reading;
            data = decodeQalbum(bytes);
        } catch (...) {
            // A failed fetch ends like a file that cannot be decoded: no data, and the card shows
            // as gone.
            data.reset();
        }
    }
    if (!self)
        co_return;
    if (!data) {
        _gone = true;
    } else {
        _data = data;
        _sleeve = std::make_unique<AlbumSleeve>(*_data, kSide, false, [] {});
        // The sleeve is painted by this card and not shown as a widget, so its changes have to be
        // passed on to get a repaint.
        connect(_sleeve.get(), &AlbumSleeve::changed, this, &AttachmentPiece::changed);
    }
    // Comes after _data or _gone is set, since spin() reads both to stop the timer.
    spin();
    Q_EMIT changed();
}

bool AlbumCard::playingHere() const
{
    const auto& item = nowPlaying().item();
    if (!item || !_tracks)
        return false;
    return std::any_of(_tracks->begin(), _tracks->end(), [&](const Attachment& t) { return t.id() == item->id; });
}

void AlbumCard::follow()
{
    // Only playback this card started shows on it.
    if (!_tracks || !_sleeve)
        return;
    _sleeve->setPlaying(playingHere() && nowPlaying().isPlaying());
}

QCoro::Task<void> AlbumCard::play()
{
    // When a track of this album is current, the button pauses or resumes it instead of fetching
    // the album and starting over.
    if (playingHere()) {
        co_await nowPlaying().toggle();
        co_return;
    }
    if (!_data)
        co_return;
    QPointer<AlbumCard> self(this);
    std::optional<Album> album;
    try {
        auto fetching = api::album(session().api(), std::uint64_t(_data->id));
        album = co_await fetching;
    } catch (...) {
        // A failed fetch leaves the queue as it was, silently.
        co_return;
    }
    if (!album || album->tracks().empty())
        co_return;
    std::vector<Attachment> tracks(album->tracks().begin(), album->tracks().end());
    // The tracks are stored before the queue starts, so playingHere() can already recognise the
    // first one when the player reports it. Playback starts even if the card has gone meanwhile.
    if (self) {
        self->_tracks = tracks;
        self->follow();
    }
    co_await MusicQueue::instance().play(std::move(tracks), 0);
}

void AlbumCard::setOnScreen(bool onScreen)
{
    _onScreen = onScreen;
    spin();
}

// Runs the timer just while the card is loading and on screen, so it must be called after a change
// of _data, _gone or _onScreen.
void AlbumCard::spin()
{
    if (!_data && !_gone && _onScreen) {
        if (!_spinner.isActive())
            _spinner.startPeriodic(50, [this] { Q_EMIT changed(); });
    } else {
        _spinner.stop();
    }
}

QRectF AlbumCard::sleeveBox() { return QRectF(10, 8, kSide, kSide); }

QRectF AlbumCard::playButton() const { return _sleeve ? _sleeve->playButton() : QRectF(); }

// The card is 270 by 280. With the sleeve at (10, 8) this leaves 10 to its right and 22 below it.
QSizeF AlbumCard::size(double, QSizeF) const { return {kSide + 20, kSide + 30}; }

void AlbumCard::paint(QPainter& p, const QRectF& box, const KestuSkin& skin) const
{
    if (_sleeve) {
        _sleeve->paintAt(p, box.topLeft());
        return;
    }
    const QColor ink = _args.accent ? QColor(Qt::white) : skin.text;
    const QRectF area = sleeveBox().translated(box.topLeft());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (_gone) {
        QFont f;
        f.setPixelSize(textPx(14));
        p.setFont(f);
        p.setPen(ink);
        p.drawText(area.adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap, appStrings().musicAlbumGone());
    } else {
        const QRectF ring(area.center().x() - 11, area.center().y() - 11, 22, 22);
        // One degree per 3 ms, so a full turn takes 1080 ms. drawArc counts in sixteenths of a
        // degree, and the negative start angle makes the arc turn clockwise.
        const int turn = int((clock().nowMs() / 3) % 360);
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(ring.adjusted(1, 1, -1, -1), -turn * 16, 270 * 16);
    }
    p.restore();
}

bool AlbumCard::tap(QPointF local, QSizeF, QWidget* host)
{
    if (!_data || !sleeveBox().contains(local))
        return false;
    // The button is tested as a circle: a tap in a corner of its square opens the album screen
    // instead of playing.
    QPainterPath circle;
    circle.addEllipse(playButton());
    if (circle.contains(local)) {
        runLogged(play(), QStringLiteral("album card play"));
        return true;
    }
    runLogged(showAlbum(host, _data->id, *_data), QStringLiteral("album screen"));
    return true;
}

bool AlbumCard::handAt(QPointF local, QSizeF) const { return _data && sleeveBox().contains(local); }

void installAlbumCards()
{
    attachmentViewHooks().album = [](const AttachmentViewArgs& args) -> std::unique_ptr<AttachmentPiece> {
        return std::make_unique<AlbumCard>(args);
    };
}

}  // namespace kestu
