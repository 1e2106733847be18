// Voice rooms: the server keeps who sits in which room (and on which
// connection), who shares a screen and who watches it, and hands each joiner
// the address of the test media server (started on first use, on this
// server's address) with a token signed for this run. Every change of a
// room's roster goes to the members of its space.
#include <map>
#include <set>

#include <QtCore/QTimer>
#include <QtSql/QSqlQuery>

#include "devserver/handlers.h"
#include "devserver/sfu.h"

namespace kestu::devserver {

namespace {

constexpr std::int64_t voiceTokenTtlSecs = 6 * 3600;
constexpr std::uint32_t voiceJoinStreamHeight = 720;
// How many may watch one shared screen, and how many screens a room carries.
constexpr std::size_t voiceViewerLimit = 5;
constexpr std::size_t voiceScreenLimit = 3;

struct VoiceSeat {
    std::uint64_t connection = 0;  // the serial of the connection holding it
    bool screen = false;
    std::set<std::uint64_t> viewers;
};

// The rooms and the media server of one server, living as long as it does.
class VoiceBook : public QObject {
public:
    explicit VoiceBook(Server& server)
        : QObject(&server)
        , server(server)
    {
        setObjectName(voiceBookName());
        books()[&server.store()] = this;
    }
    ~VoiceBook() override { books().erase(&server.store()); }

    static QString voiceBookName() { return QStringLiteral("velk-voice-book"); }

    static VoiceBook& of(Server& server)
    {
        if (auto* book = server.findChild<QObject*>(voiceBookName(), Qt::FindDirectChildrenOnly))
            return *static_cast<VoiceBook*>(book);
        return *new VoiceBook(server);
    }
    // The book of the server owning `store`; none before the first voice request.
    static VoiceBook* ofStore(Store& store)
    {
        auto it = books().find(&store);
        return it == books().end() ? nullptr : it->second;
    }

    // The media server, started on first use; none when it cannot run here.
    TestSfu* sfu()
    {
        if (!_sfu && !_sfuFailed) {
            SfuOptions options;
            options.address = server.options().address;
            options.port = server.options().sfuPort.value_or(0);
            options.secret = server.options().sfuSecret;
            options.mediaPortMin = server.options().sfuMediaPortMin;
            options.mediaPortMax = server.options().sfuMediaPortMax;
            _sfu = std::make_unique<TestSfu>(options);
            if (!_sfu->start()) {
                _sfu.reset();
                _sfuFailed = true;
            }
        }
        return _sfu.get();
    }

    Server& server;
    std::map<std::uint64_t, std::map<std::uint64_t, VoiceSeat>> rooms;  // chat id → user id → seat

private:
    static std::map<Store*, VoiceBook*>& books()
    {
        static std::map<Store*, VoiceBook*> all;
        return all;
    }

    std::unique_ptr<TestSfu> _sfu;
    bool _sfuFailed = false;
};

// A voice room the user may sit in: its own member, or a member of its space.
}  // namespace

QString startVoiceMediaServer(Server& server)
{
    TestSfu* sfu = VoiceBook::of(server).sfu();
    return sfu ? sfu->url() : QString();
}

namespace {

bool voiceRoomOpenTo(Store& store, std::uint64_t chatId, std::uint64_t me)
{
    const auto chat = chatById(store, chatId);
    if (!chat || chat->kind() != "voice")
        return false;
    return chat->parent_id() != 0 ? roomOpenTo(store, *chat, me) : isMember(store, chatId, me);
}

void voiceFillState(Store& store, VoiceBook* book, std::uint64_t chatId, VoiceRoomState* state)
{
    state->set_chat_id(chatId);
    state->set_video_allowed(true);
    state->set_screen_allowed(true);
    if (!book)
        return;
    auto room = book->rooms.find(chatId);
    if (room == book->rooms.end())
        return;
    for (const auto& [id, seat] : room->second)
        if (auto user = userById(store, id)) {
            user->clear_email();  // the roster goes to every member
            VoiceParticipant* p = state->add_participants();
            *p->mutable_user() = *user;
            p->set_screen(seat.screen);
        }
}

// Who hears of a room's changes: the room's members and its space's.
std::set<std::uint64_t> voiceAudience(Store& store, std::uint64_t chatId)
{
    std::set<std::uint64_t> out;
    const auto chat = chatById(store, chatId);
    std::vector<std::uint64_t> chats{chatId};
    if (chat && chat->parent_id() != 0)
        chats.push_back(chat->parent_id());
    for (std::uint64_t id : chats) {
        QSqlQuery& q = store.run(QStringLiteral("SELECT user_id FROM members WHERE chat_id = ?"), {qint64(id)});
        while (q.next())
            out.insert(q.value(0).toULongLong());
        q.finish();
    }
    // Members of the space hear of a room only when they may open it.
    if (chat && chat->parent_id() != 0)
        std::erase_if(out, [&](std::uint64_t user) { return !roomOpenTo(store, *chat, user); });
    return out;
}

void voicePushState(Server& server, std::uint64_t chatId)
{
    Envelope push;
    voiceFillState(server.store(), &VoiceBook::of(server), chatId, push.mutable_voice_state_changed()->mutable_state());
    for (std::uint64_t user : voiceAudience(server.store(), chatId))
        server.pushToUser(user, push);
}

void voicePushSession(Server& server, std::uint64_t userId, std::optional<std::uint64_t> chatId)
{
    Envelope push;
    auto* session = push.mutable_voice_session_state();
    if (chatId)
        if (const auto chat = chatById(server.store(), *chatId))
            *session->mutable_room() = *chat;
    server.pushToUser(userId, push);
}

// Takes the user out of a room: their seat, their viewers, what they watched.
bool voiceVacate(VoiceBook& book, std::uint64_t chatId, std::uint64_t userId)
{
    auto room = book.rooms.find(chatId);
    if (room == book.rooms.end())
        return false;
    const bool had = room->second.erase(userId) > 0;
    for (auto& [id, seat] : room->second)
        seat.viewers.erase(userId);
    if (room->second.empty())
        book.rooms.erase(room);
    return had;
}

void joinVoiceRequest(Request& request)
{
    const std::uint64_t chatId = request.envelope.join_voice_request().chat_id();
    const std::uint64_t me = request.me();
    if (!voiceRoomOpenTo(request.store(), chatId, me))
        return request.refuse(QStringLiteral("voice room not found"));
    VoiceBook& book = VoiceBook::of(request.server);
    TestSfu* sfu = book.sfu();
    if (!sfu)
        return request.refuse(QStringLiteral("no media server on this machine"));

    // One seat per user: another room is left, and the same room taken on
    // another connection moves the seat here.
    std::vector<std::uint64_t> left;
    for (auto& [room, seats] : book.rooms)
        if (room != chatId && seats.count(me))
            left.push_back(room);
    for (std::uint64_t room : left) {
        voiceVacate(book, room, me);
        voicePushState(request.server, room);
    }
    VoiceSeat& seat = book.rooms[chatId][me];
    const std::uint64_t previous = seat.connection;
    if (previous != 0 && previous != request.connection.serial) {
        Envelope moved;
        moved.mutable_voice_seat_moved()->set_chat_id(chatId);
        request.server.pushToUserWhere(me, moved,
                                       [previous](const Connection& c) { return c.serial == previous; });
        seat.screen = false;
        seat.viewers.clear();
    }
    seat.connection = request.connection.serial;

    Envelope answer;
    auto* join = answer.mutable_voice_join_response();
    join->set_sfu_url(sfu->url().toStdString());
    const auto user = userById(request.store(), me);
    join->set_token(sfu->issueToken(QStringLiteral("chat-%1").arg(chatId), QString::number(me),
                                    user ? QString::fromStdString(user->name()) : QString(), voiceTokenTtlSecs)
                        .toStdString());
    join->set_stream_height(voiceJoinStreamHeight);
    voiceFillState(request.store(), &book, chatId, join->mutable_state());
    request.reply(std::move(answer));
    voicePushState(request.server, chatId);
    voicePushSession(request.server, me, chatId);
}

void leaveVoiceRequest(Request& request)
{
    const std::uint64_t chatId = request.envelope.leave_voice_request().chat_id();
    VoiceBook& book = VoiceBook::of(request.server);
    // A device whose seat another device took cannot free it by leaving late.
    bool held = false;
    if (auto room = book.rooms.find(chatId); room != book.rooms.end())
        if (auto seat = room->second.find(request.me()); seat != room->second.end())
            held = seat->second.connection == request.connection.serial;
    const bool had = held && voiceVacate(book, chatId, request.me());
    Envelope answer;
    voiceFillState(request.store(), &book, chatId, answer.mutable_voice_state_changed()->mutable_state());
    request.reply(std::move(answer));
    if (had) {
        voicePushState(request.server, chatId);
        voicePushSession(request.server, request.me(), std::nullopt);
    }
}

void voiceStreamRequest(Request& request)
{
    const VoiceStreamRequest& asked = request.envelope.voice_stream_request();
    VoiceBook& book = VoiceBook::of(request.server);
    auto room = book.rooms.find(asked.chat_id());
    Envelope answer;
    auto* reply = answer.mutable_voice_stream_response();
    const auto refuse = [&](const char* reason) {
        reply->set_ok(false);
        reply->set_reason(reason);
        request.reply(std::move(answer));
    };
    if (room == book.rooms.end() || !room->second.count(request.me()))
        return refuse("not in the room");
    if (asked.has_streamer_id()) {
        auto streamer = room->second.find(asked.streamer_id());
        if (asked.stop_watching()) {
            if (streamer != room->second.end())
                streamer->second.viewers.erase(request.me());
        } else {
            if (streamer == room->second.end() || !streamer->second.screen)
                return refuse("not sharing");
            auto& viewers = streamer->second.viewers;
            if (!viewers.count(request.me()) && viewers.size() >= voiceViewerLimit)
                return refuse("viewers");
            viewers.insert(request.me());
        }
    } else if (asked.screen()) {
        // The load guard: a room carries a few screens at once.
        std::size_t screens = 0;
        for (const auto& [id, seat] : room->second)
            if (seat.screen && id != request.me())
                ++screens;
        if (screens >= voiceScreenLimit)
            return refuse("too many screens");
    }
    reply->set_ok(true);
    request.reply(std::move(answer));
}

void voiceScreenState(Request& request)
{
    const VoiceScreenState& state = request.envelope.voice_screen_state();
    VoiceBook& book = VoiceBook::of(request.server);
    auto room = book.rooms.find(state.chat_id());
    if (room == book.rooms.end())
        return;
    auto seat = room->second.find(request.me());
    if (seat == room->second.end() || seat->second.screen == state.sharing())
        return;
    seat->second.screen = state.sharing();
    if (!state.sharing())
        seat->second.viewers.clear();
    voicePushState(request.server, state.chat_id());
}

}  // namespace

void voiceConnectionLost(Server& server, std::uint64_t userId, std::uint64_t serial)
{
    VoiceBook* book = VoiceBook::ofStore(server.store());
    if (!book)
        return;
    const auto held = [book, userId, serial](std::uint64_t chatId) {
        const auto room = book->rooms.find(chatId);
        if (room == book->rooms.end())
            return false;
        const auto seat = room->second.find(userId);
        return seat != room->second.end() && seat->second.connection == serial;
    };
    std::vector<std::uint64_t> seats;
    for (const auto& [chatId, room] : book->rooms)
        if (held(chatId))
            seats.push_back(chatId);
    if (seats.empty())
        return;
    // A device that lost its connection comes back and takes its seat again
    // with a join; one that never comes back leaves the room to the others.
    QTimer::singleShot(server.options().voiceSeatGraceMs, book, [book, held, seats, userId] {
        for (std::uint64_t chatId : seats) {
            if (!held(chatId) || !voiceVacate(*book, chatId, userId))
                continue;
            voicePushState(book->server, chatId);
            voicePushSession(book->server, userId, std::nullopt);
        }
    });
}

void voiceSeatLost(Server& server, std::uint64_t chatId, std::uint64_t userId)
{
    VoiceBook* book = VoiceBook::ofStore(server.store());
    if (!book || !voiceVacate(*book, chatId, userId))
        return;
    voicePushState(server, chatId);
    voicePushSession(server, userId, std::nullopt);
}

void voiceSpaceStates(Store& store, SpaceResponse& space)
{
    VoiceBook* book = VoiceBook::ofStore(store);
    for (const Chat& child : space.children())
        if (child.kind() == "voice")
            voiceFillState(store, book, child.id(), space.add_voice());
}

VoiceCounts voiceCounts(Store& store)
{
    VoiceCounts counts;
    if (VoiceBook* book = VoiceBook::ofStore(store))
        for (const auto& [chatId, seats] : book->rooms)
            if (!seats.empty()) {
                ++counts.rooms;
                counts.people += seats.size();
            }
    return counts;
}

std::span<const Handler> voiceHandlers()
{
    static constexpr Handler handlers[] = {
        {Envelope::kJoinVoiceRequest, true, &joinVoiceRequest},
        {Envelope::kLeaveVoiceRequest, true, &leaveVoiceRequest},
        {Envelope::kVoiceStreamRequest, true, &voiceStreamRequest},
        {Envelope::kVoiceScreenState, true, &voiceScreenState},
    };
    return handlers;
}

}  // namespace kestu::devserver
