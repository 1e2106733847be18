/*
 * Keeps a local copy of the server's track list and turns picked audio files into stored tracks.
 * Each request takes a ticket before it is sent, and its answer goes through `apply`, which
 * replaces the whole list and signals the change, or drops the answer when a newer one was
 * applied. Uploads go file by file through `uploadTrack` and join the list in one `add`.
 * Coroutines hold a QPointer across each wait, because the library may be destroyed meanwhile.
 */
#include "app/music/music_library.h"

#include <algorithm>
#include <memory>

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include "app/core/desktop_log.h"
#include "app/media/audio_tags.h"
#include "app/media/media.h"
#include "app/net/api_content.h"
#include "app/net/session.h"

namespace kestu {

namespace {

std::unique_ptr<MusicLibrary>& musicLibrarySlot()
{
    static std::unique_ptr<MusicLibrary> library;
    return library;
}

// Returns 0 when nobody is signed in; `ensureLoaded` maps that to an empty optional.
std::uint64_t musicLibraryUser()
{
    const User* me = session().user();
    return me ? me->id() : 0;
}

QCoro::Task<std::vector<PickedAudio>> musicLibraryPickFiles()
{
    std::vector<PickedAudio> picked;
    const QStringList paths = QFileDialog::getOpenFileNames(
        QApplication::activeWindow(), QString(), QString(),
        QStringLiteral("Audio (*.mp3 *.m4a *.aac *.ogg *.oga *.opus *.flac *.wav)"));
    // A cancelled dialog gives an empty list. Qt separates these paths with '/' on every platform,
    // so the last section is the file name.
    for (const QString& path : paths)
        picked.push_back({path, path.section(QLatin1Char('/'), -1)});
    co_return picked;
}

}  // namespace

QCoro::Task<Attachment> uploadTrack(QString path, QString fileName, std::optional<QString> title,
                                    std::optional<QString> artist)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("could not read " + fileName + ": " + file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    file.close();
    auto reading = readAudioTags(bytes, fileName);
    const std::optional<AudioTags> tags = co_await reading;
    UploadOptions options;
    // Tests whether the argument is present, not whether it has text: a given empty title wins
    // over a tag saying "Song".
    options.title = title ? *title : tags ? tags->title : QString();
    options.artist = artist ? *artist : tags ? tags->artist : QString();
    // A missing, zero or negative length becomes 0, so the unsigned cast never sees a negative
    // number.
    options.durationMs = tags && tags->durationMs && *tags->durationMs > 0 ? std::uint32_t(*tags->durationMs) : 0;
    auto uploading = media().upload(bytes, fileName, mimeFromName(fileName), options);
    Attachment stored = co_await uploading;
    if (tags && tags->cover && !tags->cover->isEmpty()) {
        // The track stands without its cover when this fails.
        bool covered = false;
        try {
            auto covering = media().uploadThumbnail(stored.id(), *tags->cover);
            co_await covering;
            covered = true;
        } catch (const std::exception& e) {
            dlog(QStringLiteral("music library: cover of ") + fileName + QStringLiteral(" not kept: ") +
                 QString::fromUtf8(e.what()));
        }
        // The flag is set only once the thumbnail upload has finished, so the returned attachment
        // does not claim a cover whose upload threw.
        if (covered)
            stored.set_has_thumbnail(true);
    }
    co_return stored;
}

MusicLibrary::AudioPicker& MusicLibrary::audioPicker()
{
    static AudioPicker picker = musicLibraryPickFiles;
    return picker;
}

QCoro::Task<int> MusicLibrary::uploadPicked(std::function<void(int, int)> onProgress)
{
    auto picking = audioPicker()();
    std::vector<PickedAudio> picked = co_await picking;
    std::vector<PickedAudio> files;
    for (PickedAudio& p : picked)
        if (!p.path.isEmpty())
            files.push_back(std::move(p));
    QPointer<MusicLibrary> self(this);
    std::vector<Attachment> stored;
    std::exception_ptr failure;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Three files report (0, 3), (1, 3), (2, 3); there is no closing (3, 3).
        if (onProgress)
            onProgress(int(i), int(files.size()));
        try {
            auto uploading = uploadTrack(files[i].path, files[i].name);
            stored.push_back(co_await uploading);
        } catch (...) {
            // C++ forbids co_await inside a handler, so the exception is carried out of the loop
            // and the earlier tracks are added after it.
            failure = std::current_exception();
            break;
        }
    }
    if (!self)
        co_return int(stored.size());
    if (failure) {
        if (!stored.empty()) {
            try {
                auto adding = add(stored);
                co_await adding;
            } catch (const std::exception& e) {
                // Only logged, so the caller receives the upload's failure and not this later one.
                dlog(QStringLiteral("music library: uploaded tracks not added: ") + QString::fromUtf8(e.what()));
            }
        }
        std::rethrow_exception(failure);
    }
    // With no files `add` returns without a request and the result is 0.
    auto adding = add(stored);
    co_await adding;
    co_return int(stored.size());
}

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
    // If a load holds ticket 5 and an add ticket 6, and 6 is answered first, 5 is dropped here; in
    // the usual order both are applied.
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
    // Both halves matter: before the first call `_userId` is empty, just as it is with nobody
    // signed in, but there is no `_loading` to share yet. Since `load` swallows its failures, a
    // failed load also counts as done, and later calls for the same user do not ask again; that
    // takes a direct `load`.
    if (!(user == _userId && _loading)) {
        _userId = user;
        // Answers for the previous user must not land on the next one.
        _appliedTicket = ++_lastTicket;
        const bool had = !_tracks.empty() || _loaded;
        _tracks.clear();
        _loaded = false;
        if (had)
            Q_EMIT changed();
        // The pointer is passed as a parameter because parameters are copied into the coroutine
        // frame, while captures would die with this temporary lambda at its first suspension.
        _loading = futureOf([](QPointer<MusicLibrary> self) -> QCoro::Task<bool> {
            if (self) {
                auto loading = self->load();
                co_await loading;
            }
            co_return true;
        }(this));
    }
    // A local copy, since a user change during the wait replaces `_loading`.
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
    // Taken before sending, so tickets follow the order of the requests and not of the answers.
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
