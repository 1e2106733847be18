/*
 * Shows the controls of the current video message and makes them anew on each change instead of
 * updating them. Changes of the player notifier and, while a player is held, of that player both
 * lead to the same rebuild. It reads the playing state and the speed, makes either an upright
 * column or an island row, and gives the buttons taps that call free functions on the player. What
 * a tap changes comes back as the next rebuild. The content widget fills the whole dock, and the
 * dock itself paints only the glass behind the upright column.
 */
#include "app/screens/shell/video_message_dock.h"

#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include "app/playback/mpv_player.h"
#include "app/playback/video_message.h"
#include "app/screens/shell/island_dock.h"
#include "app/screens/shell/shell_bars.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/pressable.h"

namespace kestu {

namespace {

constexpr Icon videoDockPlay{0xe037};
constexpr Icon videoDockPause{0xe034};
constexpr Icon videoDockClose{0xe5cd};

// A round icon or a short text, in the given tone, as a tap target.
class VideoDockUpright : public Pressable {
public:
    VideoDockUpright(Icon icon, QString text, QColor tone, std::function<void()> tap)
        : _icon(icon)
        , _text(std::move(text))
        , _tone(tone)
    {
        setFixedSize(40, 40);
        // An empty text is what marks an icon button, here and in paintEvent, so a button made
        // with both would show its text alone.
        setCircle(_text.isEmpty());
        setBorderRadius(8);
        setOnTap(std::move(tap));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_text.isEmpty()) {
            paintIcon(p, _icon, QRectF(rect()), 26, _tone);
            return;
        }
        QFont f = font();
        f.setPixelSize(textPx(13));
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(_tone);
        p.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    Icon _icon;
    QString _text;
    QColor _tone;
};

}  // namespace

VideoMessageDock::VideoMessageDock(bool vertical, bool compact, QWidget* parent)
    : QWidget(parent)
    , _vertical(vertical)
    , _compact(compact)
{
    setObjectName(QStringLiteral("video"));
    connect(&videoMessagePlayer(), &ChangeNotifier::changed, this, &VideoMessageDock::rebuild);
    // The connection reports later changes only; this call covers a player that was already held
    // when the dock was made.
    rebuild();
}

QWidget* VideoMessageDock::button(const QString& name) const
{
    // Found by object name below the current content, so rebuild has to set the same three names
    // in both shapes. The pointer is good until the next rebuild, which deletes that content.
    return _content ? _content->findChild<QWidget*>(name) : nullptr;
}

QSize VideoMessageDock::sizeHint() const
{
    if (!_content)
        return {0, 0};
    // The upright size follows from the column: 40 for a button plus margins of 3 on both sides
    // gives 46. Of the 160 in height, 16 go to margins and 120 to three buttons, which leaves 12
    // for each of the two stretches.
    return _vertical ? QSize(46, 160) : _content->sizeHint();
}

void VideoMessageDock::rebuild()
{
    // Later, not now: the tap that changed the player may still be running
    // inside these buttons.
    if (_content) {
        // Hidden at once, because the delayed delete leaves the old buttons in the dock until the
        // event loop runs again.
        _content->hide();
        _content->deleteLater();
        _content = nullptr;
    }
    // Someone else may still hold the old player, and its changes would otherwise go on rebuilding
    // a dock that no longer shows it.
    disconnect(_following);
    const std::shared_ptr<MpvPlayer> player = videoMessagePlayer().value();
    if (!player) {
        updateGeometry();
        update();
        return;
    }
    // Rebuilt on every change of the player's value.
    _following = connect(player.get(), &MpvPlayer::changed, this, &VideoMessageDock::rebuild, Qt::UniqueConnection);
    // The taps hold the player weakly: buttons that wait for deletion don't keep it alive, and a
    // tap that comes after its end does nothing.
    const std::weak_ptr<MpvPlayer> weak = player;
    const auto toggle = [weak] {
        if (auto held = weak.lock())
            toggleVideoMessage(*held);
    };
    const auto speed = [weak] {
        if (auto held = weak.lock())
            cycleVideoMessageSpeed(*held);
    };
    const auto close = [] { closeVideoMessage(); };
    const bool playing = player->value().playing;
    const QString speedText = videoMessageSpeedText(player->value().speed);
    const KestuSkin& skin = skinOf(this);
    if (_vertical) {
        _content = new QWidget(this);
        auto* column = new QVBoxLayout(_content);
        column->setContentsMargins(3, 8, 3, 8);
        column->setSpacing(0);
        auto* closeButton = new VideoDockUpright(videoDockClose, {}, skin.subtext, close);
        closeButton->setObjectName(QStringLiteral("close"));
        auto* speedButton = new VideoDockUpright({}, speedText, skin.text, speed);
        speedButton->setObjectName(QStringLiteral("speed"));
        auto* playButton = new VideoDockUpright(playing ? videoDockPause : videoDockPlay, {}, skin.accent, toggle);
        playButton->setObjectName(QStringLiteral("play"));
        column->addWidget(closeButton, 0, Qt::AlignHCenter);
        column->addStretch(1);
        column->addWidget(speedButton, 0, Qt::AlignHCenter);
        column->addStretch(1);
        column->addWidget(playButton, 0, Qt::AlignHCenter);
    } else {
        const double z = _compact ? 40 : 50;
        IslandButton::Options play;
        play.size = z;
        play.icon = playing ? videoDockPause : videoDockPlay;
        play.onTap = toggle;
        IslandButton::Options pace;
        pace.size = z;
        pace.text = speedText;
        pace.onTap = speed;
        IslandButton::Options shut;
        shut.size = z;
        shut.icon = videoDockClose;
        shut.dim = true;
        shut.onTap = close;
        auto* playButton = new IslandButton(play);
        playButton->setObjectName(QStringLiteral("play"));
        auto* speedButton = new IslandButton(pace);
        speedButton->setObjectName(QStringLiteral("speed"));
        auto* closeButton = new IslandButton(shut);
        closeButton->setObjectName(QStringLiteral("close"));
        _content = new IslandDock({z, playButton, std::nullopt, {speedButton, closeButton}, nullptr, {}}, this);
    }
    // No layout holds the content, so it is placed by hand here and in resizeEvent. A child made
    // after its parent was shown also stays hidden until show is called.
    _content->setGeometry(rect());
    _content->show();
    updateGeometry();
    update();
}

void VideoMessageDock::resizeEvent(QResizeEvent*)
{
    if (_content)
        _content->setGeometry(rect());
}

void VideoMessageDock::paintEvent(QPaintEvent*)
{
    if (!_content || !_vertical)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel comes off each side, so a 46 by 160 dock gives a 45 by 159 shape and a one
    // pixel outline along its edge stays inside the widget.
    paintGlassCapsule(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), glassCapsule(skinOf(this), 23));
}

}  // namespace kestu
