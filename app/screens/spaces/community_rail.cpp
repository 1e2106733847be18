/*
 * Keeps the list of a space's rooms beside the open one, as rows with names when spread out and as
 * tiles when folded. A remembered or freshly loaded response goes through keep, which orders it
 * into entries, and then rebuild, which turns the entries into widgets; keep has to come first.
 * Messages, one's own read receipts, changes of standing, reconnects and a switch of room each
 * start a new load, while voice changes refresh the voice rooms without one. The fold state is
 * shared through communityRailOpen: taps flip it, and the rail answers by gliding its box to the
 * new width and rebuilding in the other form.
 */
#include "app/screens/spaces/community_rail.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/screens/spaces/rail_tiles.h"
#include "app/screens/spaces/space_memory.h"
#include "app/screens/voice/voice_room_model.h"
#include "app/theme/theme.h"
#include "app/voice/voice_controller.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "kestu_space.pb.h"

namespace kestu {

namespace {

// One duration in milliseconds for all rails. It is read when a glide starts, so a change does not
// touch one that is running; zero or less makes the box jump to its width.
int communityRailWidthMs = 220;

// The fold button: a double chevron, toward the edge it folds to.
class RailToggle : public Pressable {
public:
    explicit RailToggle(QWidget* parent)
        : Pressable(parent)
    {
        setObjectName(QStringLiteral("rail toggle"));
        setFixedSize(36, 36);
        setCircle(true);
        setCursor(Qt::PointingHandCursor);
        setToolTip(appStrings().railToggle());
        // The tap just flips the shared state. The rail listens to that state and does the gliding
        // and rebuilding.
        setOnTap([] { communityRailOpen().setValue(!communityRailOpen().value()); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool open = communityRailOpen().value();
        const Icon chevron = open ? Icon{0xe5cb} : Icon{0xe5cc};
        const QColor tone = skinOf(this).subtext;
        const QRectF box(rect());
        // The same glyph drawn twice, 8 pixels apart, makes the double chevron.
        paintIcon(p, chevron, box.translated(-4, 0), 22, tone, layoutDirection());
        paintIcon(p, chevron, box.translated(4, 0), 22, tone, layoutDirection());
    }
};

// The fade at the top edge of scrolled rows: the rail's own tone laid over
// them, strongest at the edge. Graphics effects cannot be used here: the
// avatars under it carry their own.
class RailFadeEdge : public QWidget {
public:
    explicit RailFadeEdge(QWidget* parent)
        : QWidget(parent)
    {
        // The strip lies over the topmost rows, so clicks have to pass through it to reach them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QColor tone = skinOf(this).main;
        QLinearGradient fade(0, 0, 0, height());
        fade.setColorAt(0, tone);
        tone.setAlphaF(0);
        fade.setColorAt(1, tone);
        p.fillRect(rect(), fade);
    }
};

class RailDivider : public QWidget {
public:
    explicit RailDivider(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("rail divider"));
        setFixedHeight(9);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QColor line = skinOf(this).text;
        line.setAlphaF(0.12f);
        // In a height of 9 the line sits at y 4, with 4 pixels free above and below. The inset of
        // 12 at each side leaves a line of 48 in the folded rail, 72 wide.
        p.fillRect(QRectF(12, height() / 2, width() - 24, 1), line);
    }
};

// Entries may go while their own tap runs: hidden now, deleted later.
void railDrop(QWidget* widget)
{
    widget->hide();
    widget->deleteLater();
}

}  // namespace

// The moving box of the rail: its background, the clip of the content, and
// the fold on a tap beside the controls.
class RailBox : public QWidget {
public:
    explicit RailBox(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("rail box"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Scales the skin colour's own alpha instead of replacing it, so a tone that is already
        // translucent gets lighter still.
        QColor fill = skinOf(this).main;
        fill.setAlphaF(fill.alphaF() * 0.6f);
        p.fillPath(shape(), fill);
    }

    // An ignored press would travel on to the widgets behind the box; taking it ends it here.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A press that is dragged out of the box and let go there does not fold the rail.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            communityRailOpen().setValue(!communityRailOpen().value());
    }

private:
    // Square at the leading edge, round (20) at the trailing corners. The box
    // is painted behind every row that paints: the shape is made once per size.
    const QPainterPath& shape()
    {
        // The cached path depends on both size and direction, so a change of either makes a new
        // one. During a glide the width changes, and the path with it.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        if (_shapeSize == size() && _shapeRtl == rtl)
            return _shape;
        const QRectF r(rect());
        // A box narrower than 40 gets a radius of half its width, so the two corners never
        // overlap.
        const double radius = std::min({20.0, r.width() / 2, r.height() / 2});
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        QPainterPath square;
        // Laying a plain rectangle over the leading half of the rounded one fills in its two round
        // corners; in a right-to-left layout that is the right half.
        square.addRect(rtl ? QRectF(r.center().x(), r.top(), r.width() / 2, r.height())
                           : QRectF(r.left(), r.top(), r.width() / 2, r.height()));
        _shape = path.united(square);
        _shapeSize = size();
        _shapeRtl = rtl;
        return _shape;
    }

    QPainterPath _shape;
    QSize _shapeSize;
    bool _shapeRtl = false;
};

// Flattens the response into display order, with an empty entry standing for a divider. Take rooms
// 1 (text, no section), 2 (voice, section 5), 3 (text, section 5) and 4 (text, section 9), in that
// order, and sections 5 and 7. Section 9 is unknown, so room 4 joins room 1, and the result is 1,
// 4, divider, 3, 2. Section 7 has no rooms and leaves no trace.
std::vector<std::optional<Chat>> railOrder(const SpaceResponse& response)
{
    // Pointers are sorted and grouped; each room is copied once, into the result.
    std::vector<const Chat*> rooms;
    rooms.reserve(std::size_t(response.children_size()));
    for (const Chat& room : response.children())
        rooms.push_back(&room);
    // Stable, so that rooms of equal position keep the response's order and do not swap places
    // between loads.
    std::stable_sort(rooms.begin(), rooms.end(),
                     [](const Chat* a, const Chat* b) { return a->position() < b->position(); });
    std::vector<const Section*> sections;
    for (const Section& section : response.sections())
        sections.push_back(&section);
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section* a, const Section* b) { return a->position() < b->position(); });
    // Each known section's rooms, text rooms first, each part in room order;
    // a room of no known section belongs to section 0.
    std::unordered_map<std::uint64_t, std::vector<const Chat*>> groups;
    // Sections without rooms are entered too: the lookup below tells a known section from an
    // unknown one by its presence here.
    for (const Section* section : sections)
        groups.try_emplace(section->id());
    // Two passes over the sorted rooms, text and then voice, put the voice rooms last in each
    // group without another sort.
    for (bool voice : {false, true})
        for (const Chat* room : rooms) {
            if (isVoiceRoom(*room) != voice)
                continue;
            const auto known = groups.find(room->section_id());
            (known != groups.end() ? known->second : groups[0]).push_back(room);
        }
    std::vector<std::optional<Chat>> result;
    result.reserve(rooms.size() + sections.size());
    for (const Chat* room : groups[0])
        result.emplace_back(*room);
    for (const Section* section : sections) {
        // Section 0 is the rooms without one; a section of that id adds nothing.
        if (section->id() == 0)
            continue;
        const std::vector<const Chat*>& rows = groups[section->id()];
        if (rows.empty())
            continue;
        // A divider goes between two groups, so none appears at the top when there are no rooms
        // without a section.
        if (!result.empty())
            result.emplace_back(std::nullopt);
        for (const Chat* room : rows)
            result.emplace_back(*room);
    }
    return result;
}

void CommunityRail::setWidthDuration(int ms) { communityRailWidthMs = ms; }

CommunityRail::CommunityRail(CommunityRailInputs inputs, QWidget* parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("community rail"));
    // Without a voice model _voice stays null; voice rooms are then listed without participants.
    if (hasVoiceRoomModel())
        _voice = &voiceRoomModel();

    _box = new RailBox(this);
    // The scroll area is a child of the box, which is what lets the box clip it while its width is
    // gliding.
    _scroll = new QScrollArea(_box);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidgetResizable(true);
    _scroll->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _list = new QWidget;
    _list->setAutoFillBackground(false);
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 6, 0, 12);
    _listLayout->setSpacing(2);
    _scroll->setWidget(_list);
    // setWidget turns the background on; the box paints the rail's own.
    _list->setAutoFillBackground(false);
    // Rows scrolling under the top edge fade out over 16 pixels.
    _fade = new RailFadeEdge(_box);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { _fade->setVisible(value > 0); });
    _fade->hide();

    _toggle = new RailToggle(_list);
    _toggle->hide();

    // Starts at the width that fits the current fold state, so a new rail does not glide in.
    _boxWidth = communityRailWidth();
    _widthAnimation = new QVariantAnimation(this);
    _widthAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // Each step moves the box and then announces a new size hint, which keeps the space given to
    // the rail in step with what is painted.
    connect(_widthAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _boxWidth = value.toDouble();
        placeBox();
        // The column beside the room follows the box.
        updateGeometry();
    });

    connect(&communityRailOpen(), &ChangeNotifier::changed, this, [this] {
        animateWidth();
        rebuild();
    });
    if (_voice)
        connect(_voice.data(), &VoiceRoomModel::changed, this, [this] { rebuild(true); });

    // A view remembered from before fills the rail at once, while the first load is still on its
    // way.
    if (auto remembered = rememberedSpace(_inputs.spaceId))
        keep(std::move(*remembered));

    ApiService& api = session().api();
    // Unread and mention counts come with the response, so a message in one of this space's rooms
    // is answered with a new load.
    _messages = api.incomingMessages.listen([this](const ChatMessage& message) {
        if (holdsRoom(message.chat_id()))
            startLoad();
    });
    _receipts = api.readReceipts.listen([this](const ReadReceipt& receipt) {
        const User* me = session().user();
        // What others have read does not change one's own counts, so their receipts are skipped.
        if (me && receipt.reader_id() == me->id() && holdsRoom(receipt.chat_id()))
            startLoad();
    });
    _standing = watchSpaceStanding(api, _inputs.spaceId, [this] { startLoad(); });
    _socket = connect(&api, &ApiService::socketStateChanged, this, [this](SocketState state) {
        // Pushes sent while the connection was down may have been missed; a fresh load catches up.
        if (state == SocketState::connected)
            startLoad();
    });

    rebuild();
    placeBox();
    startLoad();
}

// The subscriptions are dropped before the members go, so that no callback runs on a
// half-destroyed rail.
CommunityRail::~CommunityRail()
{
    disconnect(_socket);
    _messages = {};
    _receipts = {};
}

// Reports the width of the moment and not the target, so a parent that follows the hint glides
// along.
QSize CommunityRail::sizeHint() const { return {boxWidth(), 400}; }

bool CommunityRail::holdsRoom(std::uint64_t chatId) const
{
    // Before the first response is kept the rail knows no rooms, and messages and receipts start
    // no load.
    if (!_kept)
        return false;
    return std::any_of(_kept->children().begin(), _kept->children().end(),
                       [chatId](const Chat& room) { return room.id() == chatId; });
}

// The highlight moves when the load ends: load rebuilds after a usable reply as well as after a
// failed one.
void CommunityRail::setRoomId(std::uint64_t roomId)
{
    if (roomId == _inputs.roomId)
        return;
    _inputs.roomId = roomId;
    startLoad();
}

void CommunityRail::startLoad()
{
    runLogged(_loads.run(this, [this] { return load(); }), QStringLiteral("spaces: rail load"));
}

QCoro::Task<void> CommunityRail::load()
{
    QPointer<CommunityRail> self(this);
    const std::uint64_t spaceId = _inputs.spaceId;
    std::optional<SpaceResponse> reply;
    // Taken before the request goes out, so the number ranks this load by when it was asked and
    // not by when its answer arrives.
    const std::uint64_t number = nextSpaceLoad();
    try {
        auto asked = api::space(session().api(), spaceId);
        reply = co_await std::move(asked);
    } catch (const std::exception&) {
        // A failed load keeps what is shown.
    }
    if (!self)
        co_return;
    // A reply that is no view of this space is treated like a failed one: the entries already kept
    // stay.
    if (!reply || !spaceViewOf(*reply, spaceId)) {
        // Nothing new; the selection still follows the open room.
        rebuild();
        co_return;
    }
    // A newer view the room list stored meanwhile wins over this reply.
    // Its voice states were taught when it came; live pushes since then win.
    bool kept = false;
    const SpaceResponse& newest = rememberSpace(*reply, spaceId, number, &kept);
    std::vector<VoiceRoomState> states(newest.voice().begin(), newest.voice().end());
    voicePresence().learnAll(states, !kept);
    // Shows what the memory returned, which may be another view than this reply. The rail keeps a
    // copy of its own.
    keep(newest);
    rebuild();
}

// The pointers lead into _kept and die with the next keep, so the map is built for one pass and
// not stored.
std::unordered_map<std::uint64_t, const RoomCounts*> CommunityRail::countsByRoom() const
{
    std::unordered_map<std::uint64_t, const RoomCounts*> out;
    if (_kept)
        for (const RoomCounts& counts : _kept->counts())
            out.emplace(counts.chat_id(), &counts);
    return out;
}

// Gathers what a row or tile shows and does for one room. A room without counts gets zeros, and
// its tap reports 0 as the last message read.
RailRoomValues CommunityRail::valuesFor(const Chat& room,
                                        const std::unordered_map<std::uint64_t, const RoomCounts*>& counted) const
{
    RailRoomValues v;
    v.room = room;
    const std::uint64_t id = room.id();
    std::uint64_t lastRead = 0;
    if (const auto found = counted.find(id); found != counted.end()) {
        const RoomCounts& counts = *found->second;
        // The counts are unsigned 32-bit; one above 2147483647 would turn negative as an int, so
        // both are capped at 1073741824.
        v.unread = int(std::min<std::uint32_t>(counts.unread(), 1u << 30));
        v.mentions = int(std::min<std::uint32_t>(counts.mentions(), 1u << 30));
        lastRead = counts.last_read_message_id();
    }
    // The open room shows no unread count, though its mentions and its last read message are
    // passed on unchanged.
    v.selected = id == _inputs.roomId;
    if (v.selected)
        v.unread = 0;
    const bool voice = isVoiceRoom(room);
    if (_voice) {
        if (voice)
            v.participants = _voice->inRoom(std::int64_t(id));
        v.inVoice = voiceRoomLive(*_voice, std::int64_t(id));
        v.me = _voice->myUserId();
    } else if (const User* me = session().user()) {
        v.me = std::int64_t(me->id());
    }
    // The actions below capture copies of the callbacks and of the room, never the rail or _kept,
    // so a tap stays valid after the response behind it has been replaced.
    const CommunityRailInputs& in = _inputs;
    // The actions share one copy of the room.
    const auto shared = std::make_shared<const Chat>(room);
    if (voice) {
        // A person line more or less moves the rows below: a second click
        // of the same spot means the room the first one meant.
        v.onTap = [join = in.onJoinVoiceRoom, shared, taps = _voiceTaps](std::optional<QPoint> at) {
            if (join)
                join(taps->meant(*shared, at));
        };
        v.onLongPress = [open = in.onOpenVoiceRoom, shared] {
            if (open)
                open(*shared);
        };
    } else {
        // The last read message is the one known when these values were made; the next refresh
        // hands over a new action with a newer one.
        v.onTap = [open = in.onOpenRoom, shared, lastRead](std::optional<QPoint>) {
            if (open)
                open(*shared, lastRead);
        };
    }
    v.onWatch = [watch = in.onWatchStream, shared](std::int64_t userId) {
        if (watch)
            watch(*shared, userId);
    };
    return v;
}

// Sets the response and its entries together so that they match. The ordering is done once per
// response, and rebuilds for voice or folding reuse it.
void CommunityRail::keep(SpaceResponse response)
{
    _kept = std::make_unique<SpaceResponse>(std::move(response));
    _entries = railOrder(*_kept);
}

// True when the voice state in `shown` matches the model, which lets rebuild skip the room.
// Without a model it answers false, and the room takes new values.
bool CommunityRail::voiceAsShown(const Chat& room, const RailRoomValues& shown) const
{
    if (!_voice)
        return false;
    const std::int64_t id = std::int64_t(room.id());
    if (shown.inVoice != voiceRoomLive(*_voice, id) || shown.me != _voice->myUserId())
        return false;
    const std::vector<VoiceRoomParticipantView> now = _voice->inRoom(id);
    // Lists of different length count as different, and so does another order. A participant
    // detail that is newly drawn has to be compared here too, or changes to it would not reach the
    // screen.
    return std::equal(now.begin(), now.end(), shown.participants.begin(), shown.participants.end(),
                      [](const VoiceRoomParticipantView& a, const VoiceRoomParticipantView& b) {
                          return a.user.id() == b.user.id() && a.muted == b.muted && a.video == b.video &&
                                 a.screen == b.screen && a.user.avatar_id() == b.user.avatar_id() &&
                                 a.user.name() == b.user.name() && a.user.username() == b.user.username();
                      });
}

// Refreshes in place when the same entries are shown in the same form, and lays the list out anew
// otherwise. `voiceOnly` narrows the first way alone; a new layout gives all rooms fresh values.
void CommunityRail::rebuild(bool voiceOnly)
{
    const bool open = communityRailOpen().value();
    // The same entries in the same form: each takes its values in place,
    // and the list is not laid out again. What the voice model changes is
    // the voice rooms' alone.
    if (_kept && open == _builtOpen && !_order.empty()) {
        const std::vector<std::optional<Chat>>& entries = _entries;
        // The entries as ids, with 0 for a divider: rooms 11 and 12, a divider and room 30 read
        // 11, 12, 0, 30. A room added, gone or moved makes it differ from _order.
        std::vector<std::uint64_t> order;
        for (const std::optional<Chat>& entry : entries)
            order.push_back(entry ? entry->id() : 0);
        // Asked with contains, since operator[] would put a null widget into the map for an
        // unknown id.
        const auto held = [&](std::uint64_t id) { return open ? _rows.contains(id) : _tiles.contains(id); };
        if (order == _order && std::all_of(order.begin(), order.end(), [&](auto id) { return id == 0 || held(id); })) {
            // Looked up once, and only when a room takes new values.
            std::optional<std::unordered_map<std::uint64_t, const RoomCounts*>> counted;
            for (const std::optional<Chat>& entry : entries) {
                if (!entry || (voiceOnly && !isVoiceRoom(*entry)))
                    continue;
                // Most voice changes are another room's: a room whose people
                // and own-voice state are as shown takes nothing new.
                if (voiceOnly &&
                    voiceAsShown(*entry, open ? _rows[entry->id()]->values() : _tiles[entry->id()]->values()))
                    continue;
                if (!counted)
                    counted = countsByRoom();
                if (open)
                    _rows[entry->id()]->setValues(valuesFor(*entry, *counted));
                else
                    _tiles[entry->id()]->setValues(valuesFor(*entry, *counted));
            }
            // The layout has not been touched, so the widgets and the scroll position stay as they
            // are.
            return;
        }
    }
    _builtOpen = open;
    // takeAt hands over the layout item, which must be deleted here; the widget it held lives on
    // and can be added again below.
    while (QLayoutItem* item = _listLayout->takeAt(0))
        delete item;
    for (QWidget* divider : _dividers)
        railDrop(divider);
    _dividers.clear();
    _order.clear();

    // Entries of the other form go; those of this form are refreshed in place.
    for (auto& [id, row] : _rows)
        if (!open)
            railDrop(row);
    if (!open)
        _rows.clear();
    for (auto& [id, tile] : _tiles)
        if (open)
            railDrop(tile);
    if (open)
        _tiles.clear();

    // Until a response is kept there is nothing to fold, so the toggle stays hidden and the list
    // empty.
    _toggle->setVisible(_kept != nullptr);
    if (!_kept) {
        for (auto& [id, row] : _rows)
            railDrop(row);
        for (auto& [id, tile] : _tiles)
            railDrop(tile);
        _rows.clear();
        _tiles.clear();
        return;
    }
    // The layout was emptied above, so the toggle is put back first, ahead of the rooms.
    _listLayout->addWidget(_toggle, 0, open ? Qt::AlignTrailing : Qt::AlignHCenter);
    // Its chevron depends on the shared fold state, and a change there does not repaint the button
    // by itself.
    _toggle->update();

    std::set<std::uint64_t> present;
    const auto counted = countsByRoom();
    for (const std::optional<Chat>& entry : _entries) {
        if (!entry) {
            auto* divider = new RailDivider(_list);
            _dividers.push_back(divider);
            _listLayout->addWidget(divider);
            divider->show();
            _order.push_back(0);
            continue;
        }
        const std::uint64_t id = entry->id();
        present.insert(id);
        _order.push_back(id);
        RailRoomValues values = valuesFor(*entry, counted);
        if (open) {
            // A reference into the map: a new room gets a null slot that is filled here, while a
            // known one keeps its widget and takes the new values.
            RailRow*& row = _rows[id];
            if (row)
                row->setValues(std::move(values));
            else
                row = new RailRow(std::move(values), _list);
            _listLayout->addWidget(row);
            row->show();
        } else {
            RailTile*& tile = _tiles[id];
            if (tile)
                tile->setValues(std::move(values));
            else
                tile = new RailTile(std::move(values), _list);
            _listLayout->addWidget(tile, 0, Qt::AlignHCenter);
            tile->show();
        }
    }
    // Takes up the spare height so that a short list stays at the top.
    _listLayout->addStretch(1);
    // Rows and tiles of rooms that are gone leave.
    const auto dropGone = [&present](auto& entries) {
        // Runs after the new layout is built, when `present` holds all the rooms that remain.
        std::erase_if(entries, [&present](auto& entry) {
            if (present.contains(entry.first))
                return false;
            railDrop(entry.second);
            return true;
        });
    };
    dropGone(_rows);
    dropGone(_tiles);
    placeBox();
}

// Follows _order and not the map, whose order is arbitrary. In the folded form _rows has been
// cleared, so the result is empty.
std::vector<RailRow*> CommunityRail::rows() const
{
    std::vector<RailRow*> out;
    for (std::uint64_t id : _order)
        if (auto it = _rows.find(id); id != 0 && it != _rows.end())
            out.push_back(it->second);
    return out;
}

std::vector<RailTile*> CommunityRail::tiles() const
{
    std::vector<RailTile*> out;
    for (std::uint64_t id : _order)
        if (auto it = _tiles.find(id); id != 0 && it != _tiles.end())
            out.push_back(it->second);
    return out;
}

int CommunityRail::dividerCount() const { return int(_dividers.size()); }

// The glide runs in fractions of a pixel; the box geometry and the size hint both round here, so
// they agree at each step.
int CommunityRail::boxWidth() const { return int(std::lround(_boxWidth)); }

void CommunityRail::animateWidth()
{
    const double target = communityRailWidth();
    // The new glide starts from the width reached so far: folded again at 150 on the way from 72
    // to 240, the box runs from 150 back to 72 without a jump.
    _widthAnimation->stop();
    // A hidden rail has nothing to show of a glide and takes its final width directly.
    if (communityRailWidthMs <= 0 || !isVisible()) {
        _boxWidth = target;
        placeBox();
        updateGeometry();
        return;
    }
    _widthAnimation->setDuration(communityRailWidthMs);
    _widthAnimation->setStartValue(_boxWidth);
    _widthAnimation->setEndValue(target);
    _widthAnimation->start();
    // The content takes its new width at once; the box only clips it.
    placeBox();
}

void CommunityRail::placeBox()
{
    const int box = boxWidth();
    const int content = communityRailWidth();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    _box->setGeometry(rtl ? width() - box : 0, 0, box, height());
    // The content has its target width from the start. Unfolding right to left with the box still
    // at 72, it sits at 72 - 240 = -168, so its right edge stays on the box's right edge and the
    // rest is clipped.
    _scroll->setGeometry(rtl ? box - content : 0, 0, content, height());
    _fade->setGeometry(_scroll->x(), 0, content, 16);
    // Keeps the fade above the scroll area, its sibling in the box.
    _fade->raise();
}

void CommunityRail::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The box takes the rail's full height, and in a right-to-left layout its x depends on the
    // rail's width, so a resize has to place it again.
    placeBox();
}

}  // namespace kestu
