/*
 * Paints the row and drives its player from taps. A tap takes the _busy flag and starts handleTap,
 * which loads, pauses, restarts or resumes according to the player's state and then gives the flag
 * back. Changes in the player repaint the row, and showsPause decides both the icon and whether
 * the next tap pauses. After a failure the player is dropped, so the next tap loads the file anew.
 */
#include "app/studio/studio_audio_preview.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "app/core/async.h"
#include "app/playback/mpv_player.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

constexpr Icon studioAudioPauseIcon{0xe034};
constexpr int studioAudioRowHeight = 44;

void studioAudioDebug(const QString& error)
{
    qDebug().noquote() << QStringLiteral("Studio audio preview: ") + error;
}

}  // namespace

StudioAudioPreview::StudioAudioPreview(QString file, QWidget* parent)
    : QWidget(parent)
    , _file(std::move(file))
{
    setObjectName(QStringLiteral("studioAudioPreview"));
    followSkin(this);
    setMinimumHeight(studioAudioRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

StudioAudioPreview::~StudioAudioPreview()
{
    if (_player)
        _player->dispose();
}

bool StudioAudioPreview::showsPause() const
{
    // The end counts as not playing, so the icon returns to play and the next tap restarts.
    return _player && !_player->isDisposed() && _player->value().playing && !_player->value().completed;
}

QSize StudioAudioPreview::sizeHint() const
{
    return QSize(240, studioAudioRowHeight);
}

void StudioAudioPreview::tap()
{
    if (_busy)
        return;
    // Set before the coroutine starts, so a second tap during loading or seeking is ignored.
    _busy = true;
    runLogged(handleTap(), QStringLiteral("studio audio preview"));
}

void StudioAudioPreview::forgetPlayer()
{
    if (_player) {
        // Disconnected first, so nothing that dispose might emit reaches this row.
        _player->disconnect(this);
        _player->dispose();
    }
    _player.reset();
    update();
}

QCoro::Task<void> StudioAudioPreview::handleTap()
{
    QPointer<StudioAudioPreview> self(this);
    try {
        if (!_player) {
            PlayerOptions options;
            options.audioOnly = true;
            auto player = MpvPlayer::file(_file, options);
            auto loading = player->initialize();
            co_await loading;
            // _player is not set yet, so the row's destructor could not have disposed this one; it
            // is done here.
            if (!self) {
                player->dispose();
                co_return;
            }
            _player = player;
            connect(_player.get(), &MpvPlayer::changed, this, [this] {
                if (_player && _player->value().hasError())
                    studioAudioDebug(_player->value().errorDescription);
                update();
            });
            update();
        } else if (showsPause()) {
            _player->pause();
            // This branch returns before the shared end, so it has to clear _busy itself.
            _busy = false;
            update();
            co_return;
        } else if (_player->value().completed) {
            auto seeking = _player->seekTo(0);
            co_await seeking;
            if (!self)
                co_return;
        }
        // Reached after loading, after rewinding a finished file, and directly for a paused one.
        _player->play();
    } catch (const std::exception& failure) {
        studioAudioDebug(QString::fromUtf8(failure.what()));
        if (!self)
            co_return;
        forgetPlayer();
    }
    _busy = false;
    update();
}

void StudioAudioPreview::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        tap();
}

void StudioAudioPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = _colour.isValid() ? _colour : skinOf(this).text;
    const QRectF button(4, (height() - 36) / 2.0, 36, 36);
    paintIcon(p, showsPause() ? studioAudioPauseIcon : Icons::playArrow, button, 26, ink);
    QFont f = font();
    f.setPixelSize(textPx(14));
    p.setFont(f);
    p.setPen(ink);
    // With a width of 240 the button ends at 40 and the label spans 48 to 236, leaving 4 px at the
    // right.
    const QRect label(int(button.right()) + 8, 0, width() - int(button.right()) - 12, height());
    // The last segment of the path, cut with an ellipsis.
    const QString name = QFileInfo(_file).fileName();
    p.drawText(label, Qt::AlignVCenter | Qt::AlignLeading, p.fontMetrics().elidedText(name, Qt::ElideRight, label.width()));
}

}  // namespace kestu
