#include "app/music/music_library.h"

#include <algorithm>
#include <memory>

#include <QtCore/QPointer>

#include "app/net/api_content.h"
#include "app/net/session.h"

namespace kestu {

namespace {

std::unique_ptr<MusicLibrary>& musicLibrarySlot()
{
    static std::unique_ptr<MusicLibrary> library;
    return library;
}

std::uint64_t musicLibraryUser()
{
    const User* me = session().user();
    return me ? me->id() : 0;
}

}  // namespace

MusicLibrary& MusicLibrary::instance()
{
    auto& slot = musicLibrarySlot();
    if (!slot)
        slot = std::make_unique<MusicLibrary>();
    return *slot;
}

void MusicLibrary::reset() { musicLibrarySlot().reset(); }

bool MusicLibrary::has(std::uint64_t id) const
{
    return std::any_of(_tracks.begin(), _tracks.end(), [id](const Attachment& a) { return a.id() == id; });
}

void MusicLibrary::apply(std::uint64_t ticket, std::vector<Attachment> tracks)
{
    if (ticket < _appliedTicket)
        return;
    _appliedTicket = ticket;
    _tracks = std::move(tracks);
    _loaded = true;
    Q_EMIT changed();
}

QCoro::Task<void> MusicLibrary::ensureLoaded()
{
    const std::optional<std::uint64_t> user =
        musicLibraryUser() ? std::optional<std::uint64_t>(musicLibraryUser()) : std::nullopt;
    if (!(user == _userId && _loading)) {
        _userId = user;
        // Answers for the previous user must not land on the next one.
        _appliedTicket = ++_lastTicket;
        const bool had = !_tracks.empty() || _loaded;
        _tracks.clear();
        _loaded = false;
        if (had)
            Q_EMIT changed();
        _loading = futureOf([](QPointer<MusicLibrary> self) -> QCoro::Task<bool> {
            if (self) {
                auto loading = self->load();
                co_await loading;
            }
            co_return true;
        }(this));
    }
    Future<bool> shared = *_loading;
    co_await shared;
}

QCoro::Task<void> MusicLibrary::load()
{
    QPointer<MusicLibrary> self(this);
    const std::uint64_t ticket = ++_lastTicket;
    try {
        auto asking = api::library(session().api());
        std::vector<Attachment> tracks = co_await asking;
        if (self)
            apply(ticket, std::move(tracks));
    } catch (...) {
        // Loads fail silently and keep what is shown.
    }
}

QCoro::Task<void> MusicLibrary::add(std::vector<Attachment> tracks)
{
    if (tracks.empty())
        co_return;
    std::vector<std::uint64_t> ids;
    ids.reserve(tracks.size());
    for (const Attachment& a : tracks)
        ids.push_back(a.id());
    QPointer<MusicLibrary> self(this);
    const std::uint64_t ticket = ++_lastTicket;
    auto adding = api::libraryAdd(session().api(), std::move(ids));
    std::vector<Attachment> answer = co_await adding;
    if (self)
        apply(ticket, std::move(answer));
}

QCoro::Task<void> MusicLibrary::remove(std::uint64_t id)
{
    QPointer<MusicLibrary> self(this);
    const std::uint64_t ticket = ++_lastTicket;
    auto removing = api::libraryRemove(session().api(), id);
    std::vector<Attachment> answer = co_await removing;
    if (self)
        apply(ticket, std::move(answer));
}

}  // namespace kestu
