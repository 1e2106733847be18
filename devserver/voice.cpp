// Voice rooms: the server keeps who sits in which room and hands each joiner
// the address of the test media server (started on first use, on this
// server's address) with a token signed for this run.
#include <map>
#include <set>

#include "devserver/handlers.h"
#include "devserver/sfu.h"

namespace kestu::devserver {

namespace {

constexpr std::int64_t voiceTokenTtlSecs = 6 * 3600;
constexpr std::uint32_t voiceJoinStreamHeight = 720;

// The rooms and the media server of one server, living as long as it does.
class VoiceBook : public QObject {
public:
    explicit VoiceBook(Server& server)
        : QObject(&server)
        , server(server)
    {
        setObjectName(voiceBookName());
    }

    static QString voiceBookName() { return QStringLiteral("velk-voice-book"); }

    static VoiceBook& of(Server& server)
    {
        if (auto* book = server.findChild<QObject*>(voiceBookName(), Qt::FindDirectChildrenOnly))
            return *static_cast<VoiceBook*>(book);
        return *new VoiceBook(server);
    }

    // The media server, started on first use; none when it cannot run here.
    TestSfu* sfu()
    {
        if (!_sfu && !_sfuFailed) {
            SfuOptions options;
            options.address = server.options().address;
            _sfu = std::make_unique<TestSfu>(options);
            if (!_sfu->start()) {
                _sfu.reset();
                _sfuFailed = true;
            }
        }
        return _sfu.get();
    }

    Server& server;
    std::map<std::uint64_t, std::set<std::uint64_t>> rooms;  // chat id → user ids

private:
    std::unique_ptr<TestSfu> _sfu;
    bool _sfuFailed = false;
};

// A voice room the user may sit in: its own member, or a member of its space.
bool voiceRoomOpenTo(Store& store, std::uint64_t chatId, std::uint64_t me)
{
    const auto chat = chatById(store, chatId);
    if (!chat || chat->kind() != "voice")
        return false;
    return isMember(store, chatId, me) || (chat->parent_id() != 0 && isMember(store, chat->parent_id(), me));
}

void voiceFillState(Request& request, std::uint64_t chatId, VoiceRoomState* state)
{
    state->set_chat_id(chatId);
    state->set_video_allowed(true);
    state->set_screen_allowed(true);
    for (std::uint64_t id : VoiceBook::of(request.server).rooms[chatId])
        if (auto user = userById(request.store(), id)) {
            user->clear_email();  // the roster goes to every member
            *state->add_participants()->mutable_user() = *user;
        }
}

void joinVoiceRequest(Request& request)
{
    const std::uint64_t chatId = request.envelope.join_voice_request().chat_id();
    if (!voiceRoomOpenTo(request.store(), chatId, request.me()))
        return request.refuse(QStringLiteral("voice room not found"));
    VoiceBook& book = VoiceBook::of(request.server);
    TestSfu* sfu = book.sfu();
    if (!sfu)
        return request.refuse(QStringLiteral("no media server on this machine"));
    book.rooms[chatId].insert(request.me());
    Envelope answer;
    auto* join = answer.mutable_voice_join_response();
    join->set_sfu_url(sfu->url().toStdString());
    const auto user = userById(request.store(), request.me());
    join->set_token(sfu->issueToken(QStringLiteral("chat-%1").arg(chatId), QString::number(request.me()),
                                    user ? QString::fromStdString(user->name()) : QString(),
                                    voiceTokenTtlSecs)
                        .toStdString());
    join->set_stream_height(voiceJoinStreamHeight);
    voiceFillState(request, chatId, join->mutable_state());
    request.reply(std::move(answer));
}

void leaveVoiceRequest(Request& request)
{
    const std::uint64_t chatId = request.envelope.leave_voice_request().chat_id();
    VoiceBook& book = VoiceBook::of(request.server);
    if (auto it = book.rooms.find(chatId); it != book.rooms.end()) {
        it->second.erase(request.me());
        if (it->second.empty())
            book.rooms.erase(it);
    }
    Envelope answer;
    voiceFillState(request, chatId, answer.mutable_voice_state_changed()->mutable_state());
    request.reply(std::move(answer));
}

}  // namespace

std::span<const Handler> voiceHandlers()
{
    static constexpr Handler handlers[] = {
        {Envelope::kJoinVoiceRequest, true, &joinVoiceRequest},
        {Envelope::kLeaveVoiceRequest, true, &leaveVoiceRequest},
    };
    return handlers;
}

}  // namespace kestu::devserver
