// Encoding and decoding of the frames the client handles most: a pushed
// message of a two-picture album, and a history page of 60 messages. Each is
// set against a plain copy of the same bytes, which is the floor.
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "app/protocol/wire.h"
#include "kestu.pb.h"

namespace kestu {
namespace {

// Builds two fixed envelopes and times three operations on each: encoding, decoding, and a memcpy
// of the encoded frame. The fill helpers derive their varying fields from the id, so the same
// frames come out on each run. albumPush and historyPage feed three shared loops, encode, decode
// and copy, and the building stays outside the timed part. The loops report items, bytes and a
// frame_bytes counter, so a decode can be read against a copy of the same size.
void fillUser(User& user, std::uint64_t id)
{
    user.set_id(id);
    user.set_username("user" + std::to_string(id));
    user.set_name("User Number " + std::to_string(id));
    user.set_avatar_id(9000 + id);
}

void fillPhoto(Attachment& attachment, std::uint64_t id)
{
    attachment.set_id(id);
    attachment.set_mime_type("image/jpeg");
    attachment.set_size(1'843'200 + id);
    attachment.set_filename("IMG_" + std::to_string(id) + ".jpg");
    attachment.set_width(4032);
    attachment.set_height(3024);
    attachment.set_has_thumbnail(true);
}

void fillMessage(ChatMessage& message, std::uint64_t id, bool withAttachment)
{
    message.set_id(id);
    message.set_chat_id(4242);
    message.set_sender_id(id % 3 == 0 ? 17 : 23);
    message.set_text("See you at the station at half past six, I will bring the tickets and some coffee.");
    message.set_sent_at(1'717'000'000 + std::int64_t(id) * 37);
    message.set_client_msg_id(1'717'000'000'000'000'000ULL + id);
    if (withAttachment) {
        message.set_attachment_id(700'000 + id);
        fillPhoto(*message.mutable_attachment(), 700'000 + id);
    }
    // In the history page ids run from 10000 down to 9941, so 15 messages carry reactions, 8 of
    // them marked as mine. The album ids 9001 and 9002 match neither this test nor the reply test
    // below.
    if (id % 4 == 0) {
        Reaction* reaction = message.add_reactions();
        reaction->set_emoji("👍");
        reaction->set_count(2);
        reaction->set_mine(id % 8 == 0);
        fillUser(*reaction->add_reactors(), 17);
        fillUser(*reaction->add_reactors(), 23);
    }
    // Replies point three ids back: 10000 answers 9997. The lowest replying id in the page, 9945,
    // answers 9942, which is still on the page.
    if (id % 5 == 0)
        message.set_reply_to(id - 3);
}

// messageReceived of a two-picture album: the message and both members.
Envelope albumPush()
{
    Envelope envelope;
    MessageReceived* received = envelope.mutable_message_received();
    const std::string group = "album:2:0:lx3k9a2f";
    for (std::uint64_t id : {9001, 9002}) {
        ChatMessage* member = received->add_album();
        fillMessage(*member, id, true);
        member->set_group_id(group);
        // Replaces the text from fillMessage, so it has to come after that call. Only the first
        // member keeps a caption.
        member->set_text(id == 9001 ? "Our trip" : "");
    }
    *received->mutable_message() = received->album(0);
    // The first member has been copied whole into the message field, so the frame carries three
    // messages, two of them equal.
    return envelope;
}

Envelope historyPage()
{
    Envelope envelope;
    envelope.set_request_id(318);
    HistoryResponse* page = envelope.mutable_history_response();
    page->set_chat_id(4242);
    // Newest first, with an attachment on each sixth message: ten of the sixty.
    for (std::uint64_t i = 0; i < 60; ++i)
        fillMessage(*page->add_messages(), 10'000 - i, i % 6 == 0);
    return envelope;
}

void encode(benchmark::State& state, const Envelope& envelope)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The frame is made and released inside the loop, so its allocation is part of the
        // measured time.
        const QByteArray frame = wire::encode(envelope);
        benchmark::DoNotOptimize(frame.constData());
        bytes = std::size_t(frame.size());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
    state.counters["frame_bytes"] = double(bytes);
}

void decode(benchmark::State& state, const Envelope& envelope)
{
    const QByteArray frame = wire::encode(envelope);
    // A view into frame, which must therefore outlive the loop.
    const std::string_view bytes(frame.constData(), std::size_t(frame.size()));
    // One envelope takes each decode in turn, so constructing and destroying it is not timed.
    Envelope decoded;
    for (auto _ : state) {
        if (!wire::decode(bytes, decoded))
            state.SkipWithError("the frame did not decode");
        benchmark::DoNotOptimize(&decoded);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.counters["frame_bytes"] = double(bytes.size());
}

void copy(benchmark::State& state, const Envelope& envelope)
{
    const QByteArray frame = wire::encode(envelope);
    std::string target(std::size_t(frame.size()), '\0');
    for (auto _ : state) {
        std::memcpy(target.data(), frame.constData(), target.size());
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler treat the copied bytes as read; otherwise it could drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(target.size()));
    state.counters["frame_bytes"] = double(target.size());
}

void BM_AlbumPushEncode(benchmark::State& state) { encode(state, albumPush()); }
void BM_AlbumPushDecode(benchmark::State& state) { decode(state, albumPush()); }
void BM_AlbumPushMemcpy(benchmark::State& state) { copy(state, albumPush()); }
void BM_HistoryPageEncode(benchmark::State& state) { encode(state, historyPage()); }
void BM_HistoryPageDecode(benchmark::State& state) { decode(state, historyPage()); }
void BM_HistoryPageMemcpy(benchmark::State& state) { copy(state, historyPage()); }

BENCHMARK(BM_AlbumPushEncode);
BENCHMARK(BM_AlbumPushDecode);
BENCHMARK(BM_AlbumPushMemcpy);
BENCHMARK(BM_HistoryPageEncode);
BENCHMARK(BM_HistoryPageDecode);
BENCHMARK(BM_HistoryPageMemcpy);

}  // namespace
}  // namespace kestu

BENCHMARK_MAIN();
