#include "app/screens/spaces/space_rooms.h"

#include <algorithm>
#include <memory>
#include <set>

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/protocol/space.h"
#include "app/widgets/confirm_card.h"
#include "app/screens/spaces/room_tile.h"
#include "app/screens/spaces/section_dialogs.h"
#include "app/screens/spaces/space_memory.h"
#include "app/screens/work/work_visibility_sheet.h"
#include "app/screens/voice/voice_buttons.h"
#include "app/screens/voice/voice_room_model.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/voice/voice_controller.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/toast.h"
#include "kestu.pb.h"

namespace kestu {

namespace {

VoiceRoomModel* spaceRoomsVoiceModel() { return hasVoiceRoomModel() ? &voiceRoomModel() : nullptr; }

std::vector<VoiceRoomParticipantView> spaceRoomsParticipants(VoiceRoomModel* model, std::uint64_t roomId)
{
    if (model)
        return model->inRoom(std::int64_t(roomId));
    std::vector<VoiceRoomParticipantView> out;
    for (const VoiceParticipant& p : voicePresence().inRoom(roomId))
        out.push_back({p.user(), p.muted(), p.video(), p.screen()});
    return out;
}

// The voice rooms of one group; they redraw whenever who is where changes,
// without touching the list around them. What is drawn is summed up in a
// key, so the many changes that do not alter it (who speaks, above all:
// the rings follow that themselves) redraw nothing.
class SpaceRoomsVoiceArea : public QWidget {
public:
    SpaceRoomsVoiceArea(std::function<void(QVBoxLayout*)> fill, std::function<QByteArray()> key, QWidget* parent)
        : QWidget(parent)
        , _fill(std::move(fill))
        , _key(std::move(key))
    {
        setObjectName(QStringLiteral("voice area"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        if (VoiceRoomModel* model = spaceRoomsVoiceModel())
            connect(model, &VoiceRoomModel::changed, this, &SpaceRoomsVoiceArea::rebuild, Qt::QueuedConnection);
        connect(&voicePresence(), &ChangeNotifier::changed, this, &SpaceRoomsVoiceArea::rebuild, Qt::QueuedConnection);
        rebuild();
    }

    void rebuild()
    {
        const QByteArray key = _key();
        if (_built && key == _shown)
            return;
        _built = true;
        _shown = key;
        auto* column = static_cast<QVBoxLayout*>(layout());
        while (QLayoutItem* item = column->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        _fill(column);
    }

private:
    std::function<void(QVBoxLayout*)> _fill;
    std::function<QByteArray()> _key;
    QByteArray _shown;
    bool _built = false;
};

// What the voice tiles of `rooms` show, as raw bytes: made on every change
// of the voice model (who speaks, many times a second), so kept cheap.
QByteArray spaceRoomsVoiceKey(const std::vector<Chat>& rooms)
{
    VoiceRoomModel* model = spaceRoomsVoiceModel();
    QByteArray key;
    key.reserve(64 * int(rooms.size()));
    const auto put = [&key](std::int64_t value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
    if (model) {
        const auto room = model->room();
        put(std::int64_t(model->status()));
        put(room ? std::int64_t(room->id()) : 0);
    }
    for (const Chat& room : rooms) {
        put(std::int64_t(room.id()));
        for (const VoiceRoomParticipantView& p : spaceRoomsParticipants(model, room.id())) {
            const std::int64_t id = std::int64_t(p.user.id());
            put(id);
            put(std::int64_t(p.user.avatar_id()));
            int flags = int(p.muted) | int(p.screen) << 1;
            if (model)
                flags |= int(model->isSilenced(id)) << 2 | int(model->volumeOf(id) == 0.0) << 3;
            put(flags);
            put(std::int64_t(p.user.name().size()));
            key.append(p.user.name().data(), qsizetype(p.user.name().size()));
            put(std::int64_t(p.user.username().size()));
            key.append(p.user.username().data(), qsizetype(p.user.username().size()));
        }
        put(-1);
    }
    return key;
}

// A section's heading: the title and a chevron that turns a quarter
// counter-clockwise when the section is folded.
class SpaceRoomsHeading : public Pressable {
public:
    SpaceRoomsHeading(const QString& title, bool collapsed, bool animate, QWidget* parent)
        : Pressable(parent)
        , _title(title)
        , _angle(collapsed ? -90 : 0)
    {
        setBorderRadius(8);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(34);
        if (animate) {
            auto* turn = new QVariantAnimation(this);
            turn->setDuration(150);
            turn->setStartValue(collapsed ? 0.0 : -90.0);
            turn->setEndValue(collapsed ? -90.0 : 0.0);
            connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                _angle = v.toDouble();
                update();
            });
            _angle = collapsed ? 0 : -90;
            turn->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    QSize sizeHint() const override { return {200, 34}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont font = p.font();
        font.setPixelSize(textPx(13));
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(skin.subtext);
        const QRectF chevron(4, 0, 20, height());
        p.save();
        p.translate(chevron.center());
        p.rotate(_angle);
        paintIcon(p, RoomIcons::expandMore, QRectF(-10, -10, 20, 20), 18, skin.subtext);
        p.restore();
        const QRectF text(28, 0, width() - 32, height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(_title, Qt::ElideRight, int(text.width())));
    }

private:
    QString _title;
    double _angle;
};

}  // namespace

SpaceRooms::SpaceRooms(SpaceRoomsInputs inputs, QWidget* parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
    , _header(_inputs.header)
{
    setObjectName(QStringLiteral("space rooms"));
    if (_header) {
        _header->setParent(this);
        _header->setObjectName(_header->objectName().isEmpty() ? QStringLiteral("header") : _header->objectName());
        _header->hide();
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll);

    if (const auto remembered = rememberedSpace(_inputs.spaceId))
        take(*remembered, true);
    else
        render();
    runLogged(load(), QStringLiteral("spaces: room list load"));

    // The rooms are drawn with the skin's colours and the catalogue's texts.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &SpaceRooms::render);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, &SpaceRooms::render);

    ApiService& api = session().api();
    QPointer<SpaceRooms> self(this);
    connect(&api, &ApiService::socketStateChanged, this, [this] {
        if (session().api().socketState() == SocketState::connected)
            runLogged(load(), QStringLiteral("spaces: room list reload"));
    });
    _messages = api.incomingMessages.listen([self](const ChatMessage& message) {
        if (!self || !self->_rooms)
            return;
        const auto& rooms = *self->_rooms;
        if (std::any_of(rooms.begin(), rooms.end(), [&](const Chat& r) { return r.id() == message.chat_id(); }))
            runLogged(self->load(), QStringLiteral("spaces: room list reload"));
    });
    // Powers given or taken away, and rooms with them, show at once.
    _standing = watchSpaceStanding(api, _inputs.spaceId, [self] {
        if (self)
            runLogged(self->load(), QStringLiteral("spaces: room list reload"));
    });
    _receipts = api.readReceipts.listen([self](const ReadReceipt& receipt) {
        if (!self || !self->_rooms)
            return;
        const User* me = session().user();
        if (!me || receipt.reader_id() != me->id())
            return;
        const auto& rooms = *self->_rooms;
        if (std::any_of(rooms.begin(), rooms.end(), [&](const Chat& r) { return r.id() == receipt.chat_id(); }))
            runLogged(self->load(), QStringLiteral("spaces: room list reload"));
    });
}

SpaceRooms::~SpaceRooms()
{
    _messages.cancel();
    _receipts.cancel();
    _standing = {};
}

const std::vector<Chat>& SpaceRooms::rooms() const
{
    static const std::vector<Chat> none;
    return _rooms ? *_rooms : none;
}

bool SpaceRooms::mayGovern() const
{
    return std::find(_powers.begin(), _powers.end(), "manage_rooms") != _powers.end();
}

bool SpaceRooms::mayAddRooms() const
{
    return _inputs.role == QLatin1String("author") || _inputs.role == QLatin1String("redactor") || mayGovern();
}

std::optional<RoomCounts> SpaceRooms::countsOf(std::uint64_t roomId) const
{
    const auto found = _counts.find(roomId);
    if (found == _counts.end())
        return std::nullopt;
    return found->second;
}

QCoro::Task<void> SpaceRooms::load()
{
    auto running = _loads.run(this, [this] { return loadOnce(); });
    co_await std::move(running);
}

QCoro::Task<void> SpaceRooms::loadOnce()
{
    QPointer<SpaceRooms> self(this);
    const std::uint64_t spaceId = _inputs.spaceId;
    std::optional<SpaceResponse> reply;
    const std::uint64_t number = nextSpaceLoad();
    try {
        auto asking = api::space(session().api(), spaceId);
        reply = co_await std::move(asking);
    } catch (const ApiException&) {
    }
    if (!self)
        co_return;
    // A view of another space is no answer to this one.
    if (reply && !spaceViewOf(*reply, spaceId))
        reply.reset();
    if (!reply) {
        // Once something is shown a failed reload keeps it.
        if (!_rooms) {
            _failed = true;
            render();
        }
        co_return;
    }
    // A newer view the rail stored meanwhile wins over this reply; its voice
    // states were taught when it came, and live pushes since then win.
    bool kept = false;
    const SpaceResponse newest = rememberSpace(*reply, spaceId, number, &kept);
    take(newest, !kept);
    if (_inputs.onLoaded)
        _inputs.onLoaded(newest);
}

void SpaceRooms::take(const SpaceResponse& response, bool cached)
{
    std::vector<Chat> rooms(response.children().begin(), response.children().end());
    std::stable_sort(rooms.begin(), rooms.end(),
                     [](const Chat& a, const Chat& b) { return a.position() < b.position(); });
    voicePresence().learnAll(std::vector<VoiceRoomState>(response.voice().begin(), response.voice().end()), cached);
    std::vector<Section> sections(response.sections().begin(), response.sections().end());
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section& a, const Section& b) { return a.position() < b.position(); });
    _view = response;
    _rooms = std::move(rooms);
    _sections = std::move(sections);
    _powers.assign(response.my_powers().begin(), response.my_powers().end());
    _counts.clear();
    for (const RoomCounts& counts : response.counts())
        _counts[counts.chat_id()] = counts;
    _failed = false;
    render();
}

void SpaceRooms::stashHeader()
{
    if (_header) {
        _header->hide();
        _header->setParent(this);
    }
}

void SpaceRooms::render()
{
    const AppLocalizations& s = appStrings();
    stashHeader();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("space rooms content"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 16);
    column->setSpacing(2);

    const auto centredText = [&](const QString& text, const QString& name) {
        auto* label = new QLabel(text, content);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPixelSize(textPx(14));
        label->setFont(font);
        followSkinText(label, &KestuSkin::subtext);
        return label;
    };

    if (_failed) {
        column->addStretch(1);
        column->addWidget(centredText(s.spaceLoadFailed(), QStringLiteral("failed")));
        auto* retry = new GlossyButton(s.commonRetry(), {}, true, 0.8, {}, content);
        retry->setObjectName(QStringLiteral("retry"));
        QPointer<SpaceRooms> self(this);
        retry->setOnTap([self] {
            if (!self)
                return;
            self->_failed = false;
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (!self)
                        return;
                    self->render();
                    runLogged(self->load(), QStringLiteral("spaces: room list retry"));
                },
                Qt::QueuedConnection);
        });
        retry->setMaximumWidth(220);
        column->addSpacing(12);
        column->addWidget(retry, 0, Qt::AlignHCenter);
        column->addStretch(1);
    } else if (!_rooms) {
        column->addStretch(1);
        auto* spinner = new Spinner(28, content);
        spinner->setObjectName(QStringLiteral("loading"));
        column->addWidget(spinner);
        column->addStretch(1);
    } else {
        if (_header) {
            column->addWidget(_header);
            _header->show();
        }
        const bool govern = mayGovern();
        if (_rooms->empty() && _sections.empty()) {
            if (govern)
                column->addWidget(makeAddTile(true));
            else if (mayAddRooms())
                column->addWidget(makeAddTile(false));
            column->addSpacing(24);
            column->addWidget(centredText(s.spaceNoRooms(), QStringLiteral("empty")));
            column->addStretch(1);
        } else {
            if (govern)
                column->addWidget(makeAddTile(true));
            // Group 0 holds the rooms outside every listed section; then one
            // group per section, in the order of `_sections`.
            const std::vector<RoomGroup> groups = roomGroupsOf(_view);
            fillGroup(column, groups[0], _sections.empty(), false);
            for (std::size_t i = 1; i < groups.size(); ++i) {
                const Section& section = *groups[i].section;
                column->addWidget(makeSectionHeading(section, int(i - 1)));
                fillGroup(column, groups[i], false, sectionCollapsed(section.id()));
            }
            column->addStretch(1);
        }
    }
    _toggled.reset();
    // A reload comes with every message in the space's rooms: the list stays
    // where it was scrolled once the new content has its height.
    // Two renders in a row keep the first one's place.
    QScrollBar* bar = _scroll->verticalScrollBar();
    const int kept = _restoring ? _scrollTarget : bar->value();
    _scroll->setWidget(content);  // deletes the content shown before, and the restoring with it
    if (kept > 0 && bar->maximum() >= kept) {
        bar->setValue(kept);
    } else if (kept > 0) {
        _scrollTarget = kept;
        _restoring = new QObject(content);
        connect(bar, &QScrollBar::rangeChanged, _restoring, [this, bar](int, int max) {
            bar->setValue(std::min(_scrollTarget, max));
            if (max >= _scrollTarget)
                _restoring->deleteLater();
        });
    }
}

void SpaceRooms::setHeader(QWidget* header)
{
    if (header == _header)
        return;
    // The old header may sit in the content that the next render replaces.
    const QPointer<QWidget> old(_header);
    _header = header;
    if (header) {
        header->setParent(this);
        header->setObjectName(header->objectName().isEmpty() ? QStringLiteral("header") : header->objectName());
        header->hide();
    }
    render();
    delete old.data();
}

QWidget* SpaceRooms::headingLabel(const QString& text, const QString& name)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(10, 12, 10, 4);
    QFont font = label->font();
    font.setPixelSize(textPx(12));
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(font);
    followSkinText(label, &KestuSkin::subtext);
    return label;
}

void SpaceRooms::fillGroup(QVBoxLayout* column, const RoomGroup& group, bool headings, bool folded)
{
    const AppLocalizations& s = appStrings();
    std::vector<const Chat*> text;
    for (const Chat* room : group.textRooms)
        if (!folded || (countsOf(room->id()) && countsOf(room->id())->unread() > 0))
            text.push_back(room);
    std::vector<Chat> voiceRooms;
    for (const Chat* room : group.voiceRooms)
        voiceRooms.push_back(*room);
    if (!text.empty()) {
        if (headings)
            column->addWidget(headingLabel(s.spaceTextRooms(), QStringLiteral("heading text")));
        for (const Chat* room : text)
            column->addWidget(makeTextTile(*room));
    }
    if (!voiceRooms.empty()) {
        if (headings)
            column->addWidget(headingLabel(s.spaceVoiceRooms(), QStringLiteral("heading voice")));
        QPointer<SpaceRooms> self(this);
        column->addWidget(new SpaceRoomsVoiceArea(
            [self, voiceRooms, folded](QVBoxLayout* area) {
                if (self)
                    self->fillVoice(area, voiceRooms, folded);
            },
            [voiceRooms] { return spaceRoomsVoiceKey(voiceRooms); }, nullptr));
    }
}

void SpaceRooms::fillVoice(QVBoxLayout* column, const std::vector<Chat>& rooms, bool folded)
{
    VoiceRoomModel* model = spaceRoomsVoiceModel();
    for (const Chat& room : rooms) {
        if (folded) {
            const auto counts = countsOf(room.id());
            const bool unread = counts && counts->unread() >= 1;
            const bool here = model && voiceRoomLive(*model, std::int64_t(room.id()));
            const auto people = spaceRoomsParticipants(model, room.id());
            const bool sharing =
                std::any_of(people.begin(), people.end(), [](const VoiceRoomParticipantView& p) { return p.screen; });
            if (!unread && !here && !sharing)
                continue;
        }
        column->addWidget(makeVoiceTile(room, model));
    }
}

RoomTile* SpaceRooms::makeTextTile(const Chat& room)
{
    RoomTileInputs in;
    in.room = room;
    in.icon = RoomIcons::hash;
    in.counts = countsOf(room.id());
    const std::uint64_t lastRead = in.counts ? in.counts->last_read_message_id() : 0;
    QPointer<SpaceRooms> self(this);
    in.onTap = [self, room, lastRead] {
        if (self && self->_inputs.onOpenRoom)
            self->_inputs.onOpenRoom(room, lastRead);
    };
    if (mayGovern())
        in.onMenu = [self, room](QPoint at) {
            if (self)
                self->openRoomMenu(room, at);
        };
    return new RoomTile(std::move(in), spaceRoomsVoiceModel());
}

RoomTile* SpaceRooms::makeVoiceTile(const Chat& room, VoiceRoomModel* model)
{
    RoomTileInputs in;
    in.room = room;
    in.icon = RoomIcons::speaker;
    in.participants = spaceRoomsParticipants(model, room.id());
    QPointer<SpaceRooms> self(this);
    // The tile, once made: its taps (its own and its join button's) tell
    // where the pointer was.
    auto made = std::make_shared<QPointer<RoomTile>>();
    in.onTap = [self, room, made] {
        if (self)
            self->tapVoiceRoom(room, *made ? (*made)->tapPoint() : std::nullopt);
    };
    if (!(model && voiceRoomLive(*model, std::int64_t(room.id()))))
        in.onJoin = in.onTap;
    in.onOpen = [self, room] {
        if (self && self->_inputs.onOpenVoiceRoom)
            self->_inputs.onOpenVoiceRoom(room);
    };
    in.onWatch = [self, room](std::int64_t user) {
        if (self && self->_inputs.onWatchStream)
            self->_inputs.onWatchStream(room, user);
    };
    if (mayGovern())
        in.onMenu = [self, room](QPoint at) {
            if (self)
                self->openRoomMenu(room, at);
        };
    auto* tile = new RoomTile(std::move(in), model);
    *made = tile;
    return tile;
}

void SpaceRooms::tapVoiceRoom(const Chat& room, std::optional<QPoint> at)
{
    // Joining, leaving or others coming in grow and shrink the voice tiles,
    // so a second click of the same place can land on another room: it still
    // means the room the first one aimed at.
    const std::int64_t now = clock().nowMs();
    Chat target = room;
    if (at && _lastVoiceTap && now - _lastVoiceTap->atMs <= kVoiceTapAgainMs
        && (*at - _lastVoiceTap->at).manhattanLength() <= QApplication::startDragDistance())
        target = _lastVoiceTap->room;
    if (at)
        _lastVoiceTap = VoiceTap{target, *at, now};
    else
        _lastVoiceTap.reset();
    if (_inputs.onJoinVoiceRoom)
        _inputs.onJoinVoiceRoom(target);
}

RoomTile* SpaceRooms::makeAddTile(bool section)
{
    const AppLocalizations& s = appStrings();
    RoomTileInputs in;
    in.room.set_title((section ? s.spaceAddSection() : s.spaceAddRoom()).toStdString());
    in.icon = section ? RoomIcons::playlistAdd : Icons::add;
    QPointer<SpaceRooms> self(this);
    if (section)
        in.onTap = [self] {
            if (self)
                runLogged(self->addSection(), QStringLiteral("spaces: add a section"));
        };
    else
        in.onTap = [self] {
            if (self)
                runLogged(self->addRoom(0), QStringLiteral("spaces: add a room"));
        };
    auto* tile = new RoomTile(std::move(in), nullptr);
    tile->setObjectName(section ? QStringLiteral("add section") : QStringLiteral("add room"));
    if (!section)
        tile->setContentsMargins(0, 8, 0, 0);
    return tile;
}

QWidget* SpaceRooms::makeSectionHeading(const Section& section, int index)
{
    const AppLocalizations& s = appStrings();
    const KestuSkin& skin = skinOf(this);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("section ") + QString::number(section.id()));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 10, 0, 0);
    line->setSpacing(0);
    const std::uint64_t id = section.id();
    const bool collapsed = sectionCollapsed(id);
    auto* heading = new SpaceRoomsHeading(QString::fromStdString(section.title()), collapsed, _toggled == id, row);
    heading->setObjectName(QStringLiteral("section toggle"));
    QPointer<SpaceRooms> self(this);
    heading->setOnTap([self, id] {
        if (!self)
            return;
        setSectionCollapsed(id, !sectionCollapsed(id));
        self->_toggled = id;
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self)
                    self->render();
            },
            Qt::QueuedConnection);
    });
    line->addWidget(heading, 1);
    if (mayGovern()) {
        auto* add = new VoiceIconButton(Icons::add, 18, skin.subtext, s.spaceSectionAddRoomHere(), {}, row);
        add->setObjectName(QStringLiteral("section add room"));
        add->setOnTap([self, id] {
            if (self)
                runLogged(self->addRoom(id), QStringLiteral("spaces: add a room here"));
        });
        line->addWidget(add);
        auto* more = new VoiceIconButton(RoomIcons::moreVert, 18, skin.subtext, QString(), {}, row);
        more->setObjectName(QStringLiteral("section menu"));
        QPointer<VoiceIconButton> guard(more);
        const Section copy = section;
        more->setOnTap([self, guard, copy, index] {
            if (self && guard)
                self->openSectionMenu(copy, index, guard->mapToGlobal(guard->rect().bottomLeft()));
        });
        line->addWidget(more);
    }
    return row;
}

void SpaceRooms::openSectionMenu(const Section& section, int index, QPoint globalPos)
{
    const AppLocalizations& s = appStrings();
    struct Entry {
        QString value;
        Icon icon;
        QString label;
        bool danger = false;
    };
    std::vector<Entry> entries{{QStringLiteral("rename"), Icons::edit, s.shellRename()}};
    if (index > 0)
        entries.push_back({QStringLiteral("up"), RoomIcons::arrowUpward, s.spaceSectionMoveUp()});
    if (index < int(_sections.size()) - 1)
        entries.push_back({QStringLiteral("down"), Icons::arrowDownward, s.spaceSectionMoveDown()});
    entries.push_back({QStringLiteral("delete"), Icons::deleteForever, s.spaceSectionDelete(), true});
    QPointer<SpaceRooms> self(this);
    const QColor danger = skinOf(this).danger;
    openPointerMenu(this, window()->mapFromGlobal(globalPos), [self, entries, section, danger](PointerMenu& menu) {
        std::vector<QWidget*> out;
        for (const Entry& entry : entries) {
            PointerMenuEntry::Look look{entry.icon, entry.label, {}, std::nullopt};
            if (entry.danger)
                look.color = danger;
            auto* item = new PointerMenuEntry(menu, look, [self, value = entry.value, section] {
                if (self)
                    runLogged(self->onSectionMenu(value, section), QStringLiteral("spaces: section menu"));
            });
            item->setObjectName(entry.value);
            out.push_back(item);
        }
        return out;
    });
}

void SpaceRooms::openRoomMenu(const Chat& room, QPoint globalPos)
{
    const AppLocalizations& s = appStrings();
    std::vector<std::pair<QString, PointerMenuEntry::Look>> entries;
    entries.push_back({QStringLiteral("sees"), {Icons::visibility, s.spaceRoomWhoSees(), {}, std::nullopt}});
    if (!_sections.empty())
        entries.push_back(
            {QStringLiteral("section"), {RoomIcons::playlistAdd, s.spaceRoomMoveToSection(), {}, std::nullopt}});
    entries.push_back({QStringLiteral("rename"), {Icons::edit, s.shellRename(), {}, std::nullopt}});
    QPointer<SpaceRooms> self(this);
    openPointerMenu(this, window()->mapFromGlobal(globalPos), [self, entries, room](PointerMenu& menu) {
        std::vector<QWidget*> out;
        for (const auto& [value, look] : entries) {
            auto* item = new PointerMenuEntry(menu, look, [self, value = value, room] {
                if (self)
                    runLogged(self->onRoomMenu(value, room), QStringLiteral("spaces: room menu"));
            });
            item->setObjectName(value);
            out.push_back(item);
        }
        return out;
    });
}

QCoro::Task<void> SpaceRooms::takeEdit(QCoro::Task<SpaceResponse> request)
{
    QPointer<SpaceRooms> self(this);
    // The edit was just sent: its reply is a view as new as a load sent now,
    // and a load still in flight must not bring the old one back.
    const std::uint64_t number = nextSpaceLoad();
    try {
        SpaceResponse response = co_await std::move(request);
        if (self && spaceViewOf(response, _inputs.spaceId)) {
            bool kept = false;
            const SpaceResponse newest = rememberSpace(response, _inputs.spaceId, number, &kept);
            take(newest, !kept);
        }
    } catch (const ApiException& error) {
        if (self)
            showAppToast(error.message());
    }
}

QCoro::Task<void> SpaceRooms::onSectionMenu(QString value, Section section)
{
    QPointer<SpaceRooms> self(this);
    const std::uint64_t spaceId = _inputs.spaceId;
    if (value == QLatin1String("rename")) {
        auto asking = showSectionNameDialog(this, QString::fromStdString(section.title()));
        const std::optional<QString> title = co_await std::move(asking);
        if (!self || !title)
            co_return;
        auto editing =
            takeEdit(api::editSection(session().api(), spaceId, QStringLiteral("rename"), section.id(), *title));
        co_await std::move(editing);
    } else if (value == QLatin1String("up") || value == QLatin1String("down")) {
        // The server gets the whole new order, never a single move.
        const auto order = sectionOrderAfterMove(_view, section.id(), value == QLatin1String("up"));
        if (!order)
            co_return;
        auto editing =
            takeEdit(api::editSection(session().api(), spaceId, QStringLiteral("order"), 0, QString(), *order));
        co_await std::move(editing);
    } else if (value == QLatin1String("delete")) {
        auto asking = confirmDelete(section);
        const bool confirmed = co_await std::move(asking);
        if (!self || !confirmed)
            co_return;
        auto editing = takeEdit(api::editSection(session().api(), spaceId, QStringLiteral("delete"), section.id()));
        co_await std::move(editing);
    }
}

QCoro::Task<bool> SpaceRooms::confirmDelete(Section section)
{
    const AppLocalizations& s = appStrings();
    const KestuSkin& skin = skinOf(this);
    ConfirmCardText text;
    text.objectName = QStringLiteral("delete section");
    text.title = QString::fromStdString(section.title());
    text.body = s.spaceSectionDeleteNote();
    text.action = s.commonDelete();
    text.actionName = QStringLiteral("confirm delete");
    text.actionColor = skin.danger;
    text.cancelColor = skin.subtext;
    auto asking = askConfirmCard(window(), text);
    co_return co_await std::move(asking);
}

QCoro::Task<void> SpaceRooms::onRoomMenu(QString value, Chat room)
{
    QPointer<SpaceRooms> self(this);
    if (value == QLatin1String("rename")) {
        auto asking = showSectionNameDialog(this, QString::fromStdString(room.title()));
        const std::optional<QString> name = co_await std::move(asking);
        if (!self || !name || *name == QString::fromStdString(room.title()))
            co_return;
        try {
            auto saving = api::updateProfile(session().api(), room.id(), *name);
            co_await std::move(saving);
        } catch (const ApiException& error) {
            if (self)
                showAppToast(error.message());
            co_return;
        }
        if (!self)
            co_return;
        auto loading = load();
        co_await std::move(loading);
    } else if (value == QLatin1String("sees")) {
        auto asking = showWorkVisibilitySheet(this, _inputs.spaceId, room.id(), QStringLiteral("room"),
                                              QString::fromStdString(room.see_by()));
        const bool changed = co_await std::move(asking);
        if (!self || !changed)
            co_return;
        auto loading = load();
        co_await std::move(loading);
    } else if (value == QLatin1String("section")) {
        auto asking = showPickSectionDialog(this, room.section_id(), _sections);
        const std::optional<std::uint64_t> picked = co_await std::move(asking);
        if (!self || !picked || *picked == room.section_id())
            co_return;
        auto editing = takeEdit(api::moveRoom(session().api(), room.id(), *picked));
        co_await std::move(editing);
    }
}

QCoro::Task<void> SpaceRooms::addRoom(std::uint64_t sectionId)
{
    QPointer<SpaceRooms> self(this);
    auto asking = showAddRoomSheet(this, sectionId == 0 ? std::nullopt : std::optional<std::uint64_t>(sectionId),
                                   _inputs.spaceId);
    const std::optional<Chat> room = co_await std::move(asking);
    if (!self || !room)
        co_return;
    auto loading = load();
    co_await std::move(loading);
    if (!self)
        co_return;
    if (isVoiceRoom(*room)) {
        if (_inputs.onOpenVoiceRoom)
            _inputs.onOpenVoiceRoom(*room);
    } else if (_inputs.onOpenRoom) {
        _inputs.onOpenRoom(*room, 0);
    }
}

QCoro::Task<void> SpaceRooms::addSection()
{
    QPointer<SpaceRooms> self(this);
    auto asking = showSectionNameDialog(this);
    const std::optional<QString> title = co_await std::move(asking);
    if (!self || !title)
        co_return;
    auto editing = takeEdit(api::editSection(session().api(), _inputs.spaceId, QStringLiteral("create"), 0, *title));
    co_await std::move(editing);
}

// --- what is shown ---

QStringList SpaceRooms::shownItems() const
{
    QStringList items;
    QWidget* content = _scroll->widget();
    if (!content)
        return items;
    const std::function<void(QLayout*)> walk = [&](QLayout* layout) {
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* w = layout->itemAt(i)->widget();
            if (!w || w->isHidden())
                continue;
            if (w->objectName() == QLatin1String("voice area"))
                walk(w->layout());
            else if (w == _header.data())
                items << QStringLiteral("header");
            else if (!w->objectName().isEmpty() && w->objectName() != QLatin1String("retry"))
                items << w->objectName();
        }
    };
    walk(content->layout());
    return items;
}

RoomTile* SpaceRooms::tileOf(std::uint64_t roomId) const
{
    for (RoomTile* tile : findChildren<RoomTile*>(QStringLiteral("room ") + QString::number(roomId)))
        if (!tile->isHidden())
            return tile;
    return nullptr;
}

QWidget* SpaceRooms::addSectionTile() const { return findChild<QWidget*>(QStringLiteral("add section")); }
QWidget* SpaceRooms::addRoomTile() const { return findChild<QWidget*>(QStringLiteral("add room")); }
QWidget* SpaceRooms::retryButton() const { return findChild<QWidget*>(QStringLiteral("retry")); }
QWidget* SpaceRooms::sectionHeading(std::uint64_t sectionId) const
{
    return findChild<QWidget*>(QStringLiteral("section ") + QString::number(sectionId));
}

}  // namespace kestu
