/*
 * Draws a space's room list: builds each room's tile with its badges and buttons, adds a line for
 * each voice participant, paints the speaking ring and the kind chip, and runs the rename dialog.
 * A tile lays out its children once, in its constructor, from the inputs it was given, and nothing
 * here rebuilds them, so a change in counts or participants needs a new tile. The rings are the
 * exception: in a live room they listen to the voice model and repaint themselves. Callbacks and
 * the model can outlive or lose the widgets they serve, hence the QPointer checks before use. The
 * point of a tap is held just while that tap is handled.
 */
#include "app/screens/spaces/room_tile.h"

#include <cmath>

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/protocol/user.h"
#include "app/protocol/workspace.h"
#include "app/screens/spaces/space_text.h"
#include "app/screens/voice/voice_buttons.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/ask_text.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/marks.h"
#include "app/widgets/toast.h"
#include "kestu_profile.pb.h"

namespace kestu {

QString roomDisplayName(const Chat& room)
{
    // Only an empty title falls back to the handle: no title and the handle "lobby" give "@lobby".
    if (!room.title().empty())
        return QString::fromStdString(room.title());
    return QStringLiteral("@") + QString::fromStdString(room.handle());
}

namespace {

// A small square box holding the room's icon, tinted by whether anyone is in it.
class RoomTileIconBox : public QWidget {
public:
    // The two flags act separately: occupied colours the box, unread brightens the icon. A room
    // with people in it but nothing unread gets a green-tinted box, by the skin's success colour,
    // around a subdued icon.
    RoomTileIconBox(Icon icon, bool occupied, bool unread, QWidget* parent)
        : QWidget(parent)
        , _icon(icon)
        , _occupied(occupied)
        , _unread(unread)
    {
        setFixedSize(30, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = _occupied ? skin.success : skin.text;
        tint.setAlphaF(_occupied ? 0.16 : 0.06);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        paintIcon(p, _icon, QRectF(rect()), 18, _unread ? skin.text : skin.subtext);
    }

private:
    Icon _icon;
    bool _occupied;
    bool _unread;
};


// Takes the colour as a pointer to a skin member, not as a QColor, so it can be looked up again in
// whichever skin is current.
QLabel* styledRoomTileLabel(QLabel* label, double size, QColor KestuSkin::*color, int weight)
{
    QFont font = label->font();
    font.setPixelSize(textPx(size));
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    followSkinText(label, color);
    return label;
}

// An icon button of the tile in a colour of the skin of the moment, with its
// tooltip in the language of the moment.
VoiceIconButton* roomTileButton(Icon icon, double size, QColor KestuSkin::*color, std::function<QString()> tooltip,
                                Pressable::Callback onTap, QWidget* parent)
{
    // Starts with no colour and no tooltip; here both come from the callbacks below, which look
    // them up anew each time they run.
    auto* button = new VoiceIconButton(icon, size, QColor(), QString(), std::move(onTap), parent);
    onSkinChange(button, [button, color] { button->setLook(button->icon(), skinOf(button).*color); });
    // The menu button passes no tooltip, and calling an empty std::function would throw.
    if (tooltip)
        onLanguageChange(button, [button, tooltip = std::move(tooltip)] { button->setToolTip(tooltip()); });
    return button;
}

QLabel* roomTileLabel(const QString& text, double size, QColor KestuSkin::*color, int weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Names are typed by users. Left to guess the format, QLabel would render a name such as
    // "<b>x</b>" as markup instead of showing it as written.
    label->setTextFormat(Qt::PlainText);
    return styledRoomTileLabel(label, size, color, weight);
}

// Cuts the label's text with an ellipsis to its width.
class RoomTileElidedLabel : public QLabel {
public:
    RoomTileElidedLabel(const QString& text, QWidget* parent)
        : QLabel(parent)
        , _full(text)
    {
        setTextFormat(Qt::PlainText);
        // Ignoring the hint lets the layout squeeze a long name, so the badges and buttons beside
        // it keep their room.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }
    QSize sizeHint() const override
    {
        // Measured from the full text, not from what is displayed, so a cut name doesn't shrink
        // its own hint: a 90 px name still asks for 92 px after being shortened.
        return {fontMetrics().horizontalAdvance(_full) + 2, QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {24, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Cuts from the full text each time. Cutting the displayed text again would leave the
        // ellipsis in place when the label grows wider.
        setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
    }

private:
    QString _full;
};

// The returned label's text() may be the shortened name; use roomDisplayName() when a room's whole
// name is needed.
QLabel* roomTileName(const QString& text, double size, QColor KestuSkin::*color, int weight, QWidget* parent)
{
    return styledRoomTileLabel(new RoomTileElidedLabel(text, parent), size, color, weight);
}

}  // namespace

// --- SpeakingRing ---

SpeakingRing::SpeakingRing(std::int64_t userId, bool live, QWidget* avatar, VoiceRoomModel* model, QWidget* parent)
    : QWidget(parent)
    , _userId(userId)
    , _live(live)
    , _model(model)
{
    auto* box = new QHBoxLayout(this);
    // The margin is the space the ring is drawn in: a 22 px avatar makes the widget 30 px wide,
    // lit or not.
    box->setContentsMargins(4, 4, 4, 4);
    box->addWidget(avatar);
    // A ring that isn't live, or has no model, never connects and stays unlit for good, because
    // the live flag is fixed at construction.
    if (live && model) {
        _lit = isLit();
        connect(model, &VoiceRoomModel::changed, this, &SpeakingRing::follow);
    }
}

// The model changes for much more than who speaks: only a ring whose own
// light changed paints again.
void SpeakingRing::follow()
{
    const bool lit = isLit();
    if (lit == _lit)
        return;
    _lit = lit;
    update();
}

// Looks the user up in the model on each call; someone not among the members counts as silent.
// Painting relies on this too, so the stored flag serves only to decide whether a repaint is due.
bool SpeakingRing::isLit() const
{
    if (!_live || !_model)
        return false;
    for (const VoiceRoomMember& member : _model->members())
        if (std::int64_t(member.user.id()) == _userId)
            return member.speaking;
    return false;
}

void SpeakingRing::paintEvent(QPaintEvent*)
{
    if (!isLit())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(skinOf(this).success, 2));
    p.setBrush(Qt::NoBrush);
    // The 2 px pen straddles the outline, so the circle is 2 px smaller than the widget to avoid
    // clipping. In a 30 px widget the circle is 28 px, its stroke reaches the edge, and 2 px stay
    // free around a 22 px avatar.
    const double side = std::min(width(), height()) - 2;
    p.drawEllipse(QRectF((width() - side) / 2, (height() - side) / 2, side, side));
}

// --- KindChip ---

KindChip::KindChip(Icon icon, const QString& label, bool selected, Callback onTap, QWidget* parent)
    : Pressable(parent)
    , _icon(icon)
    , _label(label)
    , _selected(selected)
{
    setBorderRadius(12);
    setCursor(Qt::PointingHandCursor);
    setOnTap(std::move(onTap));
    setMinimumHeight(64);
}

QSize KindChip::sizeHint() const { return {120, 64}; }

void KindChip::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = _selected ? skin.accent : skin.inset;
    if (_selected)
        fill.setAlphaF(0.18);
    p.setPen(QPen(_selected ? skin.accent : skin.hairline, 1));
    p.setBrush(fill);
    // Moving the outline in by half a pixel centres the 1 px pen on whole pixels, which keeps the
    // straight edges crisp.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    const QRectF iconRect(0, 8, width(), 26);
    paintIcon(p, _icon, iconRect, 22, _selected ? skin.accent : skin.subtext);
    QFont font = p.font();
    font.setPixelSize(textPx(13));
    font.setWeight(QFont::Medium);
    p.setFont(font);
    p.setPen(_selected ? skin.text : skin.subtext);
    // The icon band ends at 34 px and the label starts at 36. With 4 px left at the bottom, a chip
    // of the minimum height, 64 px, has 24 px for its label.
    p.drawText(QRectF(4, 36, width() - 8, height() - 40), Qt::AlignHCenter | Qt::AlignTop, _label);
}

// --- RoomTile ---

bool RoomTile::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the release before the button does, so the point is already set when the
    // join callback runs. The event is then passed on, otherwise the button would never get its
    // tap.
    if (watched == _join && event->type() == QEvent::MouseButtonRelease) {
        _tapPoint = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // Forgotten once the button has run its tap.
        QTimer::singleShot(0, this, [this] { _tapPoint.reset(); });
    }
    return Pressable::eventFilter(watched, event);
}

void RoomTile::mouseReleaseEvent(QMouseEvent* event)
{
    // The tap may take this tile away (a voice area drawn anew).
    QPointer<RoomTile> self(this);
    // Must be set before the base class handles the release, since the tap handler run from there
    // may ask for tapPoint().
    _tapPoint = event->globalPosition().toPoint();
    Pressable::mouseReleaseEvent(event);
    if (self)
        _tapPoint.reset();
}

RoomTile::RoomTile(RoomTileInputs inputs, VoiceRoomModel* model, QWidget* parent)
    : Pressable(parent)
    , _inputs(std::move(inputs))
    , _model(model)
{
    setObjectName(QStringLiteral("room ") + QString::number(_inputs.room.id()));
    setBorderRadius(10);
    setCursor(Qt::PointingHandCursor);
    setOnTap(_inputs.onTap);

    // Missing counts are treated as nothing unread, so the name takes the quiet colour and weight
    // and no badge is made.
    const std::uint32_t unread = _inputs.counts ? _inputs.counts->unread() : 0;
    const bool isUnread = unread > 0;
    const bool occupied = !_inputs.participants.empty();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 4, 4);
    column->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    column->addLayout(line);
    line->addWidget(new RoomTileIconBox(_inputs.icon, occupied, isUnread, this));
    _name = roomTileName(roomDisplayName(_inputs.room), 15, isUnread ? &KestuSkin::text : &KestuSkin::subtext,
                         isUnread ? QFont::DemiBold : QFont::Medium, this);
    _name->setObjectName(QStringLiteral("room name"));
    line->addWidget(_name, 1);

    if (_inputs.counts) {
        const std::uint32_t mentions = _inputs.counts->mentions();
        if (mentions > 0) {
            _mentionBadge = new UnreadBadge(int(mentions), QStringLiteral("@"), false, this);
            _mentionBadge->setObjectName(QStringLiteral("mention badge"));
            line->addWidget(_mentionBadge);
        }
        // Mentions are part of the unread count, so this badge shows the rest: 5 unread with 2
        // mentions give "@" 2 and a plain 3, while 4 and 4 give the mention badge alone. The
        // comparison also keeps the unsigned subtraction from wrapping.
        if (unread > mentions) {
            _plainBadge = new UnreadBadge(int(unread - mentions), {}, true, this);
            _plainBadge->setObjectName(QStringLiteral("unread badge"));
            line->addWidget(_plainBadge);
        }
    }
    if (occupied) {
        auto* count =
            roomTileLabel(QString::number(_inputs.participants.size()), 13, &KestuSkin::success, QFont::Bold, this);
        count->setObjectName(QStringLiteral("participant count"));
        line->addWidget(count);
    }
    if (roomHasLock(_inputs.room)) {
        _lock = new SpaceIcon(RoomIcons::lockOutline, 15, 19, spaceSubtext, this);
        _lock->setObjectName(QStringLiteral("lock"));
        line->addWidget(_lock);
    }
    if (_inputs.onJoin) {
        auto* join = roomTileButton(RoomIcons::equalizer, 18, &KestuSkin::success,
                                    [] { return appStrings().commonJoin(); }, _inputs.onJoin, this);
        join->setObjectName(QStringLiteral("join"));
        // Its tap, too, tells where the pointer let go.
        join->installEventFilter(this);
        _join = join;
        line->addWidget(join);
    }
    if (_inputs.onMenu) {
        auto* more = roomTileButton(RoomIcons::moreVert, 18, &KestuSkin::subtext, {}, {}, this);
        more->setObjectName(QStringLiteral("more"));
        // The tap needs the button's own position, so it is set after the button exists. It
        // captures a guarded pointer and a copy of the callback, and so doesn't reach through the
        // tile.
        QPointer<VoiceIconButton> guard(more);
        const auto onMenu = _inputs.onMenu;
        more->setOnTap([guard, onMenu] {
            if (guard)
                onMenu(guard->mapToGlobal(guard->rect().bottomLeft()));
        });
        _menu = more;
        line->addWidget(more);
    }
    if (_inputs.onOpen) {
        auto* open =
            roomTileButton(Icons::chevronRight, 18, &KestuSkin::subtext, [] { return appStrings().spaceOpenRoom(); },
                           _inputs.onOpen, this);
        open->setObjectName(QStringLiteral("open"));
        _open = open;
        line->addWidget(open);
    }

    // Worked out once for all rows: it decides whether rings follow the model and whether the
    // volume or own-voice buttons appear.
    const bool live = _model && voiceRoomLive(*_model, std::int64_t(_inputs.room.id()));
    for (const VoiceRoomParticipantView& participant : _inputs.participants) {
        QWidget* row = participantRow(participant, live);
        _rows.push_back(row);
        column->addWidget(row);
    }
}

QWidget* RoomTile::participantRow(const VoiceRoomParticipantView& participant, bool live)
{
    const std::int64_t userId = std::int64_t(participant.user.id());
    // Without a model no row counts as the user's own.
    const bool isMe = _model && userId == _model->myUserId();
    const QString name = displayName(participant.user);

    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("participant ") + QString::number(userId));
    auto* line = new QHBoxLayout(row);
    // The indent plus the ring's 4 px margin puts the avatar at 38 px, in line with the room name,
    // which follows the 30 px icon box and 8 px of spacing.
    line->setContentsMargins(34, 0, 0, 0);
    line->setSpacing(6);
    // Made without a parent; the ring's layout takes it over, and the ring then owns it.
    auto* avatar = new GlossyAvatar(name, 22, participant.user.avatar_id());
    auto* ring = new SpeakingRing(userId, live, avatar, _model.data(), row);
    ring->setObjectName(QStringLiteral("speaking ring"));
    line->addWidget(ring);
    auto* label = roomTileName(name, 13, &KestuSkin::subtext, QFont::Normal, row);
    line->addWidget(label, 1);
    if (participant.muted) {
        auto* muted = new SpaceIcon(VoiceIcons::micOff, 14, 18, spaceSubtext, row);
        muted->setObjectName(QStringLiteral("muted"));
        line->addWidget(muted);
    }
    if (participant.screen) {
        // Stays empty on the user's own row or when no watch callback was given; the button is
        // still added, to show that the screen is shared.
        std::function<void()> watch;
        if (!isMe && _inputs.onWatch) {
            const auto onWatch = _inputs.onWatch;
            watch = [onWatch, userId] { onWatch(userId); };
        }
        auto* button = new VoiceWatchButton(std::move(watch), row);
        button->setObjectName(QStringLiteral("watch"));
        line->addWidget(button);
    }
    if (!isMe && live && _model) {
        // Silencing someone and turning them down to zero are separate states, but either one
        // gives the muted speaker icon. It is picked when the row is built.
        const bool silent = _model->isSilenced(userId) || _model->volumeOf(userId) == 0.0;
        QPointer<VoiceRoomModel> model = _model;
        auto* volume = roomTileButton(silent ? VoiceIcons::volumeOff : RoomIcons::speaker, 16, &KestuSkin::subtext,
                                      [] { return appStrings().voiceVolume(); }, {}, row);
        volume->setObjectName(QStringLiteral("volume"));
        QPointer<VoiceIconButton> guard(volume);
        // By the time of the tap the row or the voice model may be gone, so both are checked
        // before the model is dereferenced.
        volume->setOnTap([guard, model, userId] {
            if (!guard || !model)
                return;
            QWidget* window = guard->window();
            // The volume control gets its place in window coordinates, unlike the room menu, which
            // is given a global point.
            const QPointF at = window->mapFromGlobal(guard->mapToGlobal(guard->rect().bottomLeft()));
            runLogged(showVoiceVolume(QPointer<QWidget>(guard.data()), *model, userId, at),
                      QStringLiteral("spaces: volume of a room member"));
        });
        line->addWidget(volume);
    }
    if (isMe && live && _model) {
        auto* own = new MyVoiceRowButtons(*_model, 18, row);
        line->addWidget(own);
    }
    return row;
}

// --- renaming ---

QCoro::Task<std::optional<QString>> showRenameRoomDialog(QWidget* context, Chat room)
{
    AskTextOptions options;
    // Prefills the title alone, not the display name, so an untitled room starts with an empty
    // field instead of its "@" handle. The room is a by-value parameter, so it stays valid in the
    // coroutine while the dialog and the request are pending.
    options.initial = QString::fromStdString(room.title());
    auto asking = askText(
        context, [] { return appStrings().commonSave(); }, [] { return appStrings().spaceRoomNameHint(); },
        [] { return appStrings().renameRoom(); }, options);
    const std::optional<QString> name = co_await std::move(asking);
    // An empty name ends the same way as a dismissal, with no request sent.
    if (!name || name->isEmpty())
        co_return std::nullopt;
    try {
        auto saving = api::updateProfile(session().api(), room.id(), *name);
        co_await std::move(saving);
    } catch (const ApiException& error) {
        showAppToast(error.message());
        co_return std::nullopt;
    }
    // Reached only after the save succeeded; this is the name as the dialog returned it, not one
    // read back from the server.
    co_return name;
}

}  // namespace kestu
