/*
 * Shows the rooms of one space as a scrolling list and carries out the edits made from its menus.
 * A view of the space comes from memory, from loadOnce() or from the reply to an edit, and passes
 * through take(), which stores it and calls render(). That shows either a plain column (failed,
 * loading, empty) or the sectioned list, where layOutLines() turns the view into lines and
 * placeRows() gives widgets to those near the visible part. The lines point at rooms and sections
 * of the stored view, so a new view must be laid out again before they are used.
 */
#include "app/screens/spaces/space_rooms.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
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

// Null while there is no voice room model; the code that takes the result has to work without one,
// with voicePresence() as the source of participants.
VoiceRoomModel* spaceRoomsVoiceModel() { return hasVoiceRoomModel() ? &voiceRoomModel() : nullptr; }

// Who is in the voice room, in one shape whichever source answers. The model goes first when there
// is one; otherwise the plain presence list is copied field by field, in the order user, muted,
// video, screen. Both the row keys and the heights count on this list, so they must ask through
// the same function.
std::vector<VoiceRoomParticipantView> spaceRoomsParticipants(VoiceRoomModel* model, std::uint64_t roomId)
{
    if (model)
        return model->inRoom(std::int64_t(roomId));
    std::vector<VoiceRoomParticipantView> out;
    for (const VoiceParticipant& p : voicePresence().inRoom(roomId))
        out.push_back({p.user(), p.muted(), p.video(), p.screen()});
    return out;
}

// The sectioned list's tall body: it holds only the rows in or near the
// view, and says when its width changes or a row's size hint does.
class SpaceRoomsCanvas : public QWidget {
public:
    // The two callbacks are not alike: onResize places the rows at once, while onHint only queues
    // a lay-out. Both reach into the list, which therefore has to outlive its canvas.
    explicit SpaceRoomsCanvas(std::function<void()> onResize, std::function<void()> onHint)
        : _onResize(std::move(onResize))
        , _onHint(std::move(onHint))
    {
        setObjectName(QStringLiteral("space rooms content"));
        setAutoFillBackground(false);
    }

protected:
    // The canvas has no layout of its own, so nothing else would act on this request. Placing rows
    // shows and resizes them and so causes more such requests, which is why the callback queues
    // its work.
    bool event(QEvent* event) override
    {
        // A row shown or its size hint changed (the header's, above all).
        if (event->type() == QEvent::LayoutRequest)
            _onHint();
        return QWidget::event(event);
    }
    // Only the width counts. The height is set by placeRows() itself through the minimum height,
    // and answering to that would call it again from within.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (event->oldSize().width() != event->size().width())
            _onResize();
    }

private:
    std::function<void()> _onResize;
    std::function<void()> _onHint;
};

// The list's margins and the gap between its rows.
constexpr int kRoomsSide = 8;
constexpr int kRoomsTop = 8;
constexpr int kRoomsBottom = 16;
constexpr int kRoomsGap = 2;
// Rows made beyond the view on either side, and the view assumed before the
// list has a size of its own.
constexpr int kRoomsOverscan = 160;
constexpr int kRoomsFirstView = 800;

// What the voice tile of `room` shows, as raw bytes: made on every change of
// the voice model (who speaks, many times a second), so kept cheap. Who
// speaks is not in it: the rings follow that themselves.
void appendVoiceKey(QByteArray& key, const Chat& room, VoiceRoomModel* model)
{
    // Fixed eight-byte values, and each text goes in after its length. Without the lengths, name
    // "ab" with username "c" would give the same bytes as "a" with "bc", and a changed row would
    // keep its old widget.
    const auto put = [&key](std::int64_t value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
    put(model && voiceRoomLive(*model, std::int64_t(room.id())) ? 1 : 0);
    for (const VoiceRoomParticipantView& p : spaceRoomsParticipants(model, room.id())) {
        const std::int64_t id = std::int64_t(p.user.id());
        put(id);
        put(std::int64_t(p.user.avatar_id()));
        // One bit for each state: 1 muted, 2 sharing a screen, 4 silenced by me, 8 volume at zero.
        // Someone muted who shares a screen gives 1 + 2 = 3. The last two are known to the model
        // alone and stay 0 without it.
        int flags = int(p.muted) | int(p.screen) << 1;
        if (model)
            flags |= int(model->isSilenced(id)) << 2 | int(model->volumeOf(id) == 0.0) << 3;
        put(flags);
        put(std::int64_t(p.user.name().size()));
        key.append(p.user.name().data(), qsizetype(p.user.name().size()));
        put(std::int64_t(p.user.username().size()));
        key.append(p.user.username().data(), qsizetype(p.user.username().size()));
    }
}

// A section's heading: the title and a chevron that turns a quarter
// counter-clockwise when the section is folded.
class SpaceRoomsHeading : public Pressable {
public:
    // With `animate` the heading starts at the angle of the opposite state and turns to its own.
    // Folding changes the row's key, so the heading that turns is a new widget and has to play the
    // whole movement itself.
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
            // Sets the angle the turn starts from, in place of the final one given in the
            // initialiser list, so that no paint can show the end position before the movement
            // begins.
            _angle = collapsed ? 0 : -90;
            // The animation deletes itself when it ends. As a child of the heading it also goes
            // with it, should the row be dropped halfway.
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
        // The origin is moved to the middle of the chevron's box before the rotation, and the icon
        // is drawn around that origin, so it turns in place. save() and restore() keep the
        // rotation away from the title.
        const QRectF chevron(4, 0, 20, height());
        p.save();
        p.translate(chevron.center());
        p.rotate(_angle);
        paintIcon(p, RoomIcons::expandMore, QRectF(-10, -10, 20, 20), 18, skin.subtext);
        p.restore();
        // The title starts right of the chevron and leaves 4 pixels free at the end: a heading 200
        // wide has its text from 28 to 196. Longer titles are cut with an ellipsis.
        const QRectF text(28, 0, width() - 32, height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(_title, Qt::ElideRight, int(text.width())));
    }

private:
    QString _title;
    double _angle;
};

}  // namespace

// The order matters: the header is taken over and the scroll area built before anything is
// rendered, then the remembered view or the spinner is shown, and then the first load is started.
// The listeners come last, and those for messages and receipts ignore what arrives before there
// are rooms.
SpaceRooms::SpaceRooms(SpaceRoomsInputs inputs, QWidget* parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
    , _header(_inputs.header)
{
    setObjectName(QStringLiteral("space rooms"));
    // The header becomes a child of the list and stays hidden until a view places it. It keeps a
    // name the host gave it and gets "header" otherwise, a name by which the focus can be found
    // again.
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

    // The view is passed on as cached, so its voice states do not count as fresh news. The load
    // below is sent in either case.
    if (const auto remembered = rememberedSpace(_inputs.spaceId))
        take(*remembered, true);
    else
        render();
    runLogged(load(), QStringLiteral("spaces: room list load"));

    // The rooms are drawn with the skin's colours and the catalogue's texts.
    const auto redraw = [this] {
        // Colours and catalogue texts are not part of a row's key, so render() alone would find
        // the old widgets still fitting and keep them.
        dropRows();
        render();
    };
    connect(&localeNotifier(), &LocaleNotifier::changed, this, redraw);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, redraw);
    // Who is in which voice room: the voice rooms' rows follow, and a folded
    // section shows those that became busy.
    if (VoiceRoomModel* model = spaceRoomsVoiceModel())
        connect(model, &VoiceRoomModel::changed, this, [this] { queueLayOut(true); });
    // The lines are made again, not just placed: the number of people changes a voice room's
    // height, and a shared screen can bring a room out of a folded section.
    connect(&voicePresence(), &ChangeNotifier::changed, this, [this] { queueLayOut(true); });

    ApiService& api = session().api();
    QPointer<SpaceRooms> self(this);
    connect(&api, &ApiService::socketStateChanged, this, [this] {
        if (session().api().socketState() == SocketState::connected)
            runLogged(load(), QStringLiteral("spaces: room list reload"));
    });
    // Nothing is counted here: the unread numbers are the server's and come with the reload. A
    // message for a chat that is not among these rooms costs no request.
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
        // Only my own reading changes my unread counts, so receipts of other people are passed
        // over, as are those that arrive while no user is known.
        if (!me || receipt.reader_id() != me->id())
            return;
        const auto& rooms = *self->_rooms;
        if (std::any_of(rooms.begin(), rooms.end(), [&](const Chat& r) { return r.id() == receipt.chat_id(); }))
            runLogged(self->load(), QStringLiteral("spaces: room list reload"));
    });
}

// The subscriptions end first, so that no event asks for a reload of a list that is being taken
// down.
SpaceRooms::~SpaceRooms()
{
    _messages.cancel();
    _receipts.cancel();
    _standing = {};
    // The rows go while the list that places them still stands.
    _canvas = nullptr;
    // Left to QWidget's destructor, the scroll area would go after the members of this class, and
    // the canvas callbacks could then reach containers that no longer exist. With _canvas null, a
    // late call of placeRows() returns at once. A header that sits in the canvas goes with it.
    delete _scroll;
    _scroll = nullptr;
}

// An empty list before the first view has come. The reference is to the list's own storage, so its
// contents change with the next take(); keep a copy where they must last.
const std::vector<Chat>& SpaceRooms::rooms() const
{
    static const std::vector<Chat> none;
    return _rooms ? *_rooms : none;
}

// The powers come with the view, so the answer is no until the first one is taken and can change
// with each one after it. keyOf() puts the answer in the row keys, which is how rows gain and lose
// their menus.
bool SpaceRooms::mayGovern() const
{
    return std::find(_powers.begin(), _powers.end(), "manage_rooms") != _powers.end();
}

bool SpaceRooms::mayAddRooms() const
{
    // The role is fixed in the inputs while the powers follow the view: either one is enough.
    return _inputs.role == QLatin1String("author") || _inputs.role == QLatin1String("redactor") || mayGovern();
}

// Empty when the view brought no counts for the room, which is not the same as a count of zero.
// The folded sections treat both as nothing unread.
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

// One request and what becomes of its answer. A failed request and a reply for another space end
// the same way, with `reply` empty.
QCoro::Task<void> SpaceRooms::loadOnce()
{
    QPointer<SpaceRooms> self(this);
    const std::uint64_t spaceId = _inputs.spaceId;
    std::optional<SpaceResponse> reply;
    // Taken before the request is sent, since the numbers order views by when they were asked for.
    // Taken after the reply, a slow old answer would look newer than a quick later one.
    const std::uint64_t number = nextSpaceLoad();
    try {
        auto asking = api::space(session().api(), spaceId);
        reply = co_await std::move(asking);
    } catch (const ApiException&) {
    }
    // The widget may have been deleted during the wait, so this check has to stand before the
    // first use of a member; that is also why the space's id was copied beforehand.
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
    // A copy, so that take() and onLoaded() work on the same view even if the one held in memory
    // is replaced in between. Say this load has number 7 and the rail's number 8 is stored
    // already: `kept` is false, `newest` is view 8, and it is taken as cached.
    const SpaceResponse newest = rememberSpace(*reply, spaceId, number, &kept);
    take(newest, !kept);
    if (_inputs.onLoaded)
        _inputs.onLoaded(newest);
}

// Makes `response` the view on show. `cached` is for the voice states alone: it tells
// voicePresence() whether they come fresh from the server. Everything else is replaced in both
// cases.
void SpaceRooms::take(const SpaceResponse& response, bool cached)
{
    std::vector<Chat> rooms(response.children().begin(), response.children().end());
    // A stable sort: rooms with equal positions stay in the order the server sent them and do not
    // swap places from one load to the next.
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
    // Emptied first, so that a room whose counts are absent from the new view does not keep its
    // old ones. If a room came twice, the later entry would stand.
    _counts.clear();
    for (const RoomCounts& counts : response.counts())
        _counts[counts.chat_id()] = counts;
    _failed = false;
    // Has to follow in the same go: until the lines are made again or cleared they still point at
    // rooms and sections of the view just replaced.
    render();
}

// Takes the header out of the content it sits in. QScrollArea::setWidget() deletes the former
// content with its children, so without this the host's header would be lost at each change
// between the plain column and the sectioned list.
void SpaceRooms::stashHeader()
{
    if (_header) {
        _header->hide();
        _header->setParent(this);
    }
}

// Chooses between the plain column and the sectioned list. A canvas that is there already stays,
// and with it the scroll position and the rows whose look did not change.
void SpaceRooms::render()
{
    // A space with sections but no rooms still gets the sectioned list, so that its headings and
    // their menus can be reached.
    if (_failed || !_rooms || (_rooms->empty() && _sections.empty())) {
        renderState();
        return;
    }
    if (!_canvas) {
        stashHeader();
        auto* canvas = new SpaceRoomsCanvas([this] { placeRows(); }, [this] { queueLayOut(false); });
        _made.clear();
        // Setting the widget can resize the canvas and so run placeRows() early. The lines are
        // empty at this point, as they are at the start and after renderState(), so nothing is
        // placed from an older view.
        _canvas = canvas;
        _scroll->setWidget(canvas);  // deletes the state shown before
        // The canvas is the context of the connection, so it ends with the canvas and does not
        // pile up when a new one is made later.
        connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, canvas, [this] { placeRows(); });
    }
    layOutLines();
    placeRows();
    // Cleared once the rows stand, so that the fold turns its chevron a single time and a later
    // remake of the heading shows it at rest.
    _toggled.reset();
}

// The failed, loading and empty views: a few widgets in a column.
void SpaceRooms::renderState()
{
    const AppLocalizations& s = appStrings();
    // Must come before setWidget() at the end, which deletes the content that may still hold the
    // header.
    stashHeader();
    // The sectioned list goes with its rows.
    _canvas = nullptr;
    // These widgets are children of the canvas and are deleted with it below; pointers left here
    // would dangle. The lines go too, so that nothing refers to an older view.
    _made.clear();
    _lines.clear();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("space rooms content"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kRoomsSide, kRoomsTop, kRoomsSide, kRoomsBottom);
    column->setSpacing(kRoomsGap);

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
            // With the failure cleared and no rooms yet, the next render() shows the spinner until
            // the new load has ended.
            self->_failed = false;
            // Queued, because render() deletes the content this button belongs to, and that must
            // not happen while the button's own tap is still being handled.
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
        // Of the three plain views only the empty one shows the header. The column makes it a
        // child of `content`, which stashHeader() undoes before the next change.
        if (_header) {
            column->addWidget(_header);
            _header->show();
        }
        // One tile at most: whoever may manage rooms starts with a section, and someone who may
        // only add rooms gets the tile for a room.
        if (mayGovern())
            column->addWidget(makeAddTile(true));
        else if (mayAddRooms())
            column->addWidget(makeAddTile(false));
        column->addSpacing(24);
        column->addWidget(centredText(s.spaceNoRooms(), QStringLiteral("empty")));
        column->addStretch(1);
    }
    _toggled.reset();
    _scroll->setWidget(content);  // deletes the content shown before
}

// The lines of the sectioned list: the header, the "Add a section" tile,
// the rooms outside every section (with the kind headings when the space has
// no sections), then each section's heading and its rooms.
void SpaceRooms::layOutLines()
{
    // The old lines are dropped as a whole; what saves work is placeRows(), which finds the
    // widgets again by key.
    _lines.clear();
    VoiceRoomModel* model = spaceRoomsVoiceModel();
    const auto add = [this](Line line) { _lines.push_back(line); };
    if (_header)
        add({.kind = Line::Kind::header});
    if (mayGovern())
        add({.kind = Line::Kind::addSection});
    const std::vector<RoomGroup> groups = roomGroupsOf(_view);
    // Group 0 holds the rooms outside every section and gets no heading of its own. The others are
    // sections, so group 3 is the section with index 2, the number its menu uses to tell first and
    // last.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const RoomGroup& group = groups[g];
        const bool headings = g == 0 && _sections.empty();
        bool folded = false;
        if (g > 0) {
            add({.kind = Line::Kind::section, .section = group.section, .index = int(g - 1)});
            folded = sectionCollapsed(group.section->id());
        }
        // A folded section keeps its text rooms with unread messages.
        bool textHeading = headings;
        // With unread counts of 0, 2, none, 0 and 1, a folded section still shows its second and
        // fifth text room.
        for (const Chat* room : group.textRooms) {
            if (folded) {
                const auto counts = countsOf(room->id());
                if (!counts || counts->unread() == 0)
                    continue;
            }
            // Added just before the first text room and then switched off, so a space without text
            // rooms has no empty heading.
            if (textHeading)
                add({.kind = Line::Kind::headingText});
            textHeading = false;
            add({.kind = Line::Kind::textRoom, .room = room});
        }
        if (group.voiceRooms.empty())
            continue;
        if (headings)
            add({.kind = Line::Kind::headingVoice});
        for (const Chat* room : group.voiceRooms) {
            const auto people = spaceRoomsParticipants(model, room->id());
            // ... and the voice rooms with unread messages, that I am in or
            // joining, or where someone shares a screen.
            if (folded) {
                const auto counts = countsOf(room->id());
                const bool unread = counts && counts->unread() >= 1;
                const bool here = model && voiceRoomLive(*model, std::int64_t(room->id()));
                const bool sharing = std::any_of(people.begin(), people.end(),
                                                 [](const VoiceRoomParticipantView& p) { return p.screen; });
                if (!unread && !here && !sharing)
                    continue;
            }
            // The number of people goes with the line, since estimateOf() needs it for the height
            // of a row that has no widget.
            add({.kind = Line::Kind::voiceRoom, .room = room, .participants = int(people.size())});
        }
    }
}

// A taller view needs more rows (the body's height does not change while
// its rows fill more than the view).
void SpaceRooms::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A change of width alone comes through the canvas, which then places the rows itself.
    if (event->oldSize().height() != event->size().height())
        queueLayOut(false);
}

// Voice changes and size hints come in bursts: one lay-out follows them.
void SpaceRooms::queueLayOut(bool lines)
{
    // Once asked for, new lines stay asked for: a call with true followed by one with false makes
    // a single lay-out that still rebuilds the lines.
    _queuedLines = _queuedLines || lines;
    if (_layOutQueued)
        return;
    _layOutQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Both marks are reset before the work starts, so that a request made while rows are
            // being placed queues another round and is not lost.
            _layOutQueued = false;
            const bool lines = std::exchange(_queuedLines, false);
            // The list may have changed to a plain column since this was queued. The next render()
            // that makes a canvas lays everything out anyway.
            if (!_canvas)
                return;
            if (lines)
                layOutLines();
            placeRows();
        },
        Qt::QueuedConnection);
}

// The key under which a measured height is kept. The kind takes the top byte and the id the rest,
// so room 5 and section 5 do not share a height as long as ids stay below 2 to the power of 56.
// Lines without a room or section use id 0; the kind is enough for them.
std::uint64_t SpaceRooms::identityOf(const Line& line) const
{
    const std::uint64_t id = line.room ? line.room->id() : line.section ? line.section->id() : 0;
    return std::uint64_t(line.kind) << 56 ^ id;
}

namespace {

// The height a widget wants at this width. Wrapping content answers by width, the rest by size
// hint; a widget without a hint reports -1, which the 0 turns into no height at all.
int spaceRoomsMeasure(QWidget* widget, int width)
{
    const int hint = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    return std::max({hint, widget->minimumHeight(), 0});
}

}  // namespace

// The height of a line before its widget is made, or after it was dropped. The best knowledge
// wins: the height measured for this very line, then the last one measured for its kind, then a
// fixed guess. A wrong guess is put right by placeRows() once the row comes near the view.
int SpaceRooms::estimateOf(const Line& line) const
{
    // Measured afresh each time, because the host can change the header's content at will and its
    // key would not show that.
    if (line.kind == Line::Kind::header)
        return _header && _canvas ? spaceRoomsMeasure(_header, std::max(0, _canvas->width() - 2 * kRoomsSide)) : 0;
    // A stored height holds only for the same number of people. A voice room measured with two and
    // now holding three falls through to the estimate below.
    if (const auto found = _measured.find(identityOf(line));
        found != _measured.end() && found->second.first == line.participants)
        return found->second.second;
    const auto kind = [this](Line::Kind k, int fallback) {
        const auto found = _kindHeight.find(int(k));
        return found == _kindHeight.end() ? fallback : found->second;
    };
    switch (line.kind) {
    case Line::Kind::addSection:
        return kind(Line::Kind::addSection, 40);
    case Line::Kind::headingText:
    case Line::Kind::headingVoice:
        return kind(line.kind, 34);
    case Line::Kind::section:
        return kind(Line::Kind::section, 44);
    case Line::Kind::textRoom:
        return kind(Line::Kind::textRoom, 40);
    // With nothing measured so far, a room with three people is taken to be 40 + 3 * 28 = 124
    // high.
    case Line::Kind::voiceRoom:
        // One line like a text room, and one more per person in it.
        return kind(Line::Kind::voiceRoom, kind(Line::Kind::textRoom, 40)) + line.participants * (_perParticipant > 0 ? _perParticipant : 28);
    case Line::Kind::header:
        break;
    }
    return 0;
}

// The name of a line as shownItems() reports it. It has to match the object name given to the
// widget, for instance "section 12" in makeSectionHeading(), since rows are also looked up by that
// name.
QString SpaceRooms::nameOf(const Line& line) const
{
    switch (line.kind) {
    case Line::Kind::header:
        return QStringLiteral("header");
    case Line::Kind::addSection:
        return QStringLiteral("add section");
    case Line::Kind::headingText:
        return QStringLiteral("heading text");
    case Line::Kind::headingVoice:
        return QStringLiteral("heading voice");
    case Line::Kind::section:
        return QStringLiteral("section ") + QString::number(line.section->id());
    case Line::Kind::textRoom:
    case Line::Kind::voiceRoom:
        return QStringLiteral("room ") + QString::number(line.room->id());
    }
    return {};
}

// Everything a row shows, so that a row whose look did not change keeps its
// widget.
QByteArray SpaceRooms::keyOf(const Line& line) const
{
    QByteArray key;
    key.append(char('a' + int(line.kind)));
    // Part of every key, because the menus and the section buttons are fitted when a row is made:
    // a change of powers has to remake it.
    key.append(mayGovern() ? '1' : '0');
    const auto put = [&key](std::int64_t value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
    switch (line.kind) {
    case Line::Kind::header:
        put(std::int64_t(reinterpret_cast<std::intptr_t>(_header.data())));
        break;
    case Line::Kind::addSection:
    case Line::Kind::headingText:
    case Line::Kind::headingVoice:
        break;
    case Line::Kind::section:
        // The menu button holds the index it was made with, so a section that changed its place
        // needs a new heading even when nothing else about it did.
        put(line.index);
        put(int(_sections.size()));
        put(sectionCollapsed(line.section->id()) ? 1 : 0);
        key.append(line.section->SerializeAsString());
        break;
    case Line::Kind::textRoom:
        if (const auto counts = countsOf(line.room->id()))
            key.append(counts->SerializeAsString());
        // Marks where the counts end and the room begins, also when there are no counts.
        put(-1);
        // The whole room goes in, not just what is drawn: the tile's handlers hold a copy of it,
        // and a kept tile would go on handing out the old one.
        key.append(line.room->SerializeAsString());
        break;
    case Line::Kind::voiceRoom:
        // Voice tiles are made without unread counts, so a change of counts alone does not remake
        // them.
        appendVoiceKey(key, *line.room, spaceRoomsVoiceModel());
        put(-1);
        key.append(line.room->SerializeAsString());
        break;
    }
    return key;
}

// The widget for a line. The header is the one that exists already; the others are new and get the
// canvas as their parent from placeRows(). A new kind of line also needs its case in nameOf(),
// keyOf() and estimateOf().
QWidget* SpaceRooms::makeLine(const Line& line)
{
    const AppLocalizations& s = appStrings();
    switch (line.kind) {
    case Line::Kind::header:
        return _header;
    case Line::Kind::addSection:
        return makeAddTile(true);
    case Line::Kind::headingText:
        return headingLabel(s.spaceTextRooms(), QStringLiteral("heading text"));
    case Line::Kind::headingVoice:
        return headingLabel(s.spaceVoiceRooms(), QStringLiteral("heading voice"));
    case Line::Kind::section:
        return makeSectionHeading(*line.section, line.index);
    case Line::Kind::textRoom:
        return makeTextTile(*line.room);
    case Line::Kind::voiceRoom:
        return makeVoiceTile(*line.room, spaceRoomsVoiceModel());
    }
    return nullptr;
}

// Makes the widgets of the lines in or near the view and drops the others; a
// line that keeps its look keeps its widget, moved to its new place. Rows
// are measured as they are made, and the lines below follow their heights.
void SpaceRooms::placeRows()
{
    if (!_canvas)
        return;
    const int width = std::max(0, _canvas->width() - 2 * kRoomsSide);
    QScrollBar* bar = _scroll->verticalScrollBar();
    // Starts with all present rows in the pool. The loop takes out what is still wanted, and what
    // is left at the end is thrown away.
    std::map<QByteArray, QWidget*> pool = std::move(_made);
    _made.clear();
    // The row that holds the focus, so that its new widget takes it.
    QWidget* focus = QApplication::focusWidget();
    // A name left by dropRows() is used up here; a row that holds the focus right now replaces it
    // below.
    QString focused = std::exchange(_refocus, QString());
    // Reached by the keyboard, it keeps its ring.
    bool ring = std::exchange(_refocusRing, false);
    for (const auto& [key, widget] : pool)
        if (focus && (focus == widget || widget->isAncestorOf(focus))) {
            focused = widget->objectName();
            const auto* control = qobject_cast<const Pressable*>(focus);
            ring = control && control->isFocusShown();
        }

    std::map<QByteArray, QWidget*> kept;
    std::vector<std::pair<const Line*, QWidget*>> placed;
    bool made = false;
    // Measuring a row can move those below it, and with them the set of rows in view. Each pass
    // puts the rows back in the pool, places the lines by the heights known so far and stops when
    // no height was a surprise. The limit of four ends the loop when heights do not settle.
    for (int pass = 0; pass < 4; ++pass) {
        pool.merge(kept);
        kept.clear();
        placed.clear();
        int y = kRoomsTop;
        for (Line& line : _lines) {
            line.height = estimateOf(line);
            line.y = y;
            y += line.height + kRoomsGap;
        }
        // The gap after the last row is taken off again. Two rows of 40 take y from 8 to 50 to 92,
        // so the total is 92 - 2 + 16 = 106; an empty list gives 8 + 16 = 24.
        const int total = (_lines.empty() ? y : y - kRoomsGap) + kRoomsBottom;
        if (_canvas->minimumHeight() != total)
            _canvas->setMinimumHeight(total);
        const int top = bar->value();
        const int view = _scroll->viewport()->isVisible() ? _scroll->viewport()->height() : kRoomsFirstView;
        // Scrolled to 1000 in a view 600 high, rows are made from 840 to 1760. Scrolling within
        // that margin shows rows that exist already.
        const int from = top - kRoomsOverscan;
        const int to = top + view + kRoomsOverscan;
        // Finds the first line whose lower edge reaches the range. The binary search works because
        // the lower edges do not decrease down the list, heights being at least 0.
        const auto first = std::lower_bound(_lines.begin(), _lines.end(), from,
                                            [](const Line& line, int at) { return line.y + line.height < at; });
        bool changed = false;
        // The header is the host's and may hold its own state: it is kept
        // wherever the list is scrolled.
        const bool header = !_lines.empty() && _lines.front().kind == Line::Kind::header;
        std::vector<Line*> wanted;
        if (header && first != _lines.begin())
            wanted.push_back(&_lines.front());
        for (auto at = first; at != _lines.end() && at->y <= to; ++at)
            wanted.push_back(&*at);
        for (Line* it : wanted) {
            // The key covers the look of the row, so a hit means the old widget can stay and only
            // its place may change.
            const QByteArray key = keyOf(*it);
            QWidget* widget = nullptr;
            if (const auto found = pool.find(key); found != pool.end()) {
                widget = found->second;
                pool.erase(found);
            } else {
                widget = makeLine(*it);
                // Giving a widget a new parent hides it; it is shown further down, after it has
                // its place.
                if (widget->parentWidget() != _canvas)
                    widget->setParent(_canvas);
                made = true;
            }
            kept.emplace(key, widget);
            placed.emplace_back(it, widget);
            if (it->kind == Line::Kind::header)
                continue;
            const int height = spaceRoomsMeasure(widget, width);
            // Kept beyond the life of the widget, so that a row scrolled out of range and dropped
            // still takes the right space.
            _measured[identityOf(*it)] = {it->participants, height};
            // Learns how much one person adds. With an empty voice room of 40 and a room with two
            // people at 96, it is (96 - 40) / 2 = 28. Until an empty voice room has been measured
            // a text room stands in for the base; without either nothing is learned.
            if (it->kind == Line::Kind::voiceRoom && it->participants > 0) {
                const auto base = _kindHeight.find(int(Line::Kind::voiceRoom));
                const auto text = _kindHeight.find(int(Line::Kind::textRoom));
                const int one = base != _kindHeight.end() ? base->second : text != _kindHeight.end() ? text->second : 0;
                if (one > 0)
                    _perParticipant = std::max(1, (height - one) / it->participants);
            } else {
                // Also reached by voice rooms with nobody in them, whose height is the base for
                // the estimate.
                _kindHeight[int(it->kind)] = height;
            }
            if (height != it->height)
                changed = true;
        }
        if (!changed)
            break;
    }
    // What no line claimed. The rows are hidden now but deleted later, as this can run from an
    // event that one of them is handling. The current header is only hidden.
    for (const auto& [key, widget] : pool) {
        widget->hide();
        if (widget != _header.data())
            widget->deleteLater();
    }
    QWidget* previous = nullptr;
    for (const auto& [line, widget] : placed) {
        const QRect place(kRoomsSide, line->y, width, line->height);
        if (widget->geometry() != place)
            widget->setGeometry(place);
        // isHidden() asks about the row itself, so rows count as shown while the whole list is not
        // yet on screen, and show() is not called again on each pass.
        if (widget->isHidden())
            widget->show();
        // Tab goes down the rows in the order they are shown.
        if (made && previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
    _made = std::move(kept);
    // A row made again takes the focus its old widget had.
    const bool moved = !focused.isEmpty() && std::none_of(placed.begin(), placed.end(), [&](const auto& entry) {
        return entry.second == focus || entry.second->isAncestorOf(focus);
    });
    // The new widget is another object, so it is found by name; one that takes no focus is passed
    // over. If the row is no longer in range, nothing gets the focus back here.
    if (moved)
        for (const auto& [line, widget] : placed)
            if (widget->objectName() == focused && widget->focusPolicy() != Qt::NoFocus) {
                // Focus that came by the keyboard is given back with the reason of the Tab key, so
                // that the ring shows again; otherwise it returns without that reason.
                widget->setFocus(ring ? Qt::TabFocusReason : Qt::OtherFocusReason);
                break;
            }
}

// Every row is made again (new texts or colours).
void SpaceRooms::dropRows()
{
    // The row that holds the focus hands it to its next widget.
    QWidget* focus = QApplication::focusWidget();
    for (const auto& [key, widget] : _made)
        if (focus && (focus == widget || widget->isAncestorOf(focus))) {
            // Kept until the next placeRows(), since the rows are gone from _made by then and the
            // focus could not be traced to one of them.
            _refocus = widget->objectName();
            const auto* control = qobject_cast<const Pressable*>(focus);
            _refocusRing = control && control->isFocusShown();
        }
    for (const auto& [key, widget] : _made) {
        widget->hide();
        if (widget != _header.data())
            widget->deleteLater();
    }
    _made.clear();
    // The heights go too: text size and wrapping can differ with new texts or a new skin, and old
    // values would place the rows wrongly. Callers have to render() afterwards.
    _measured.clear();
    _kindHeight.clear();
    _perParticipant = 0;
}

// Replaces the header and deletes the old one, so the host must not use it afterwards. Null
// removes the header; passing the present one does nothing.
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
    // Has to run before the deletion: _made may still point at the old header, and placeRows()
    // looks at each widget in it.
    render();
    // Null by now if the old header went with the content that render() replaced, and deleting
    // null does nothing.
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

RoomTile* SpaceRooms::makeTextTile(const Chat& room)
{
    RoomTileInputs in;
    in.room = room;
    in.icon = RoomIcons::hash;
    in.counts = countsOf(room.id());
    // 0 when the room has no counts. The number is fixed in the tile, but new counts change the
    // row's key and so bring a new tile with the new number.
    const std::uint64_t lastRead = in.counts ? in.counts->last_read_message_id() : 0;
    QPointer<SpaceRooms> self(this);
    // The handlers hold copies of the room, because the view it comes from can be replaced while
    // the tile lives, and look at `self` before they use the list.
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
    // The handler is made before the tile it asks for the tap point, so the two share a pointer
    // that is filled in once the tile exists. If the tile has gone, the tap counts as one without
    // a place.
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
    // The voice tiles grow and shrink: a second click of the same place can
    // land on another room, and still means the room the first one aimed at.
    const Chat target = _voiceTaps.meant(room, at);
    if (_inputs.onJoinVoiceRoom)
        _inputs.onJoinVoiceRoom(target);
}

RoomTile* SpaceRooms::makeAddTile(bool section)
{
    const AppLocalizations& s = appStrings();
    RoomTileInputs in;
    // An ordinary room tile around a made-up room that has a title and nothing else.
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
            // Section 0 stands for no section: the room is added outside them all.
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
    // Only the heading that was just tapped turns its chevron; one made because it scrolled into
    // view is drawn at rest.
    auto* heading = new SpaceRoomsHeading(QString::fromStdString(section.title()), collapsed, _toggled == id, row);
    heading->setObjectName(QStringLiteral("section toggle"));
    QPointer<SpaceRooms> self(this);
    heading->setOnTap([self, id] {
        if (!self)
            return;
        // The state is read at the tap, not taken from when the heading was made, and it is shared
        // by section id with other lists in the process.
        setSectionCollapsed(id, !sectionCollapsed(id));
        self->_toggled = id;
        // Queued, because render() throws this very heading away: folding changes its key. The tap
        // has to be finished first.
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
        // A copy, since `section` belongs to a view that may be replaced before the button is
        // tapped.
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
    // Of three sections the first gets only "down", the last only "up" and the middle one both.
    // The entry's value is the word onSectionMenu() acts on and also the item's object name.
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
    // Without sections there is nowhere to move a room, so the entry is left out.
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

// Waits for an edit whose reply is the whole view, and shows that view without another load. When
// it fails, the list stays as it was and the error is told in a toast.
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

// The arguments are taken by value: the coroutine goes on after the menu has closed and the view
// may have changed, when references could point at nothing.
QCoro::Task<void> SpaceRooms::onSectionMenu(QString value, Section section)
{
    QPointer<SpaceRooms> self(this);
    const std::uint64_t spaceId = _inputs.spaceId;
    if (value == QLatin1String("rename")) {
        auto asking = showSectionNameDialog(this, QString::fromStdString(section.title()));
        const std::optional<QString> title = co_await std::move(asking);
        // No title means that the dialog was closed without one, and nothing is sent.
        if (!self || !title)
            co_return;
        auto editing =
            takeEdit(api::editSection(session().api(), spaceId, QStringLiteral("rename"), section.id(), *title));
        co_await std::move(editing);
    } else if (value == QLatin1String("up") || value == QLatin1String("down")) {
        // The server gets the whole new order, never a single move.
        const auto order = sectionOrderAfterMove(_view, section.id(), value == QLatin1String("up"));
        // No order means there is no move to make, so no request is sent.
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

// Asks and passes the answer on; the deletion itself is sent by onSectionMenu().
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
        // An unchanged name counts as a cancelled rename and costs no request.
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
        // The reply to a rename is not used as a view, unlike that of an edit sent through
        // takeEdit(), so the space is loaded again to show the new name.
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
        // Picking the section the room is in already changes nothing and sends nothing.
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
    // The list is loaded before the room is opened, so that it has had the chance to show the new
    // room by then. The wait can outlast the widget, hence the second check of `self`.
    auto loading = load();
    co_await std::move(loading);
    if (!self)
        co_return;
    if (isVoiceRoom(*room)) {
        if (_inputs.onOpenVoiceRoom)
            _inputs.onOpenVoiceRoom(*room);
    } else if (_inputs.onOpenRoom) {
        // Nothing has been read in a new room, so the last read message is 0.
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
    // A new section has no id yet, so 0 is sent in its place.
    auto editing = takeEdit(api::editSection(session().api(), _inputs.spaceId, QStringLiteral("create"), 0, *title));
    co_await std::move(editing);
}

// --- what is shown ---

QStringList SpaceRooms::shownItems() const
{
    QStringList items;
    // The sectioned list answers from its lines, so rows scrolled out of view, which have no
    // widget, are named too. The plain views answer from the widgets in their column.
    if (_canvas) {
        for (const Line& line : _lines)
            items << nameOf(line);
        return items;
    }
    QWidget* content = _scroll->widget();
    if (!content || !content->layout())
        return items;
    QLayout* layout = content->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* w = layout->itemAt(i)->widget();
        // Spacings and stretches are layout items without a widget.
        if (!w || w->isHidden())
            continue;
        if (w == _header.data())
            items << QStringLiteral("header");
        else if (!w->objectName().isEmpty() && w->objectName() != QLatin1String("retry"))
            items << w->objectName();
    }
    return items;
}

// Null for a room whose row is out of range or folded away. Hidden tiles are passed over because a
// replaced one keeps its name until it is really deleted, and could be found in place of the new
// one.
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
// Null when the heading is too far from the view to have a widget, even though shownItems() names
// the section.
QWidget* SpaceRooms::sectionHeading(std::uint64_t sectionId) const
{
    return findChild<QWidget*>(QStringLiteral("section ") + QString::number(sectionId));
}

}  // namespace kestu
