// Audio bubbles in each of their states: voice messages idle, loading,
// playing with the fill and failed; tracks with and without a cover, in and
// out of the library; on the other's bubble and the own accent bubble. Each
// bubble follows a now-playing controller of its own, with engines that play
// nothing.
#include <memory>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_paths.h"
#include "app/media/media_cache.h"
#include "app/music/album_art.h"
#include "app/music/audio_bubble.h"
#include "app/music/music_library.h"
#include "app/playback/audio_engine.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Each call finishes without suspending and only records what was asked. The position does not
// advance with time, so a playing bubble looks the same in each drawing.
class MusicSceneEngine : public AudioEngine {
public:
    QCoro::Task<void> open(QString) override
    {
        _open = true;
        co_return;
    }
    QCoro::Task<void> play() override
    {
        _playing = true;
        co_return;
    }
    QCoro::Task<void> pause() override
    {
        _playing = false;
        co_return;
    }
    QCoro::Task<void> seek(std::int64_t ms) override
    {
        _position = ms;
        co_return;
    }
    QCoro::Task<void> setSpeed(double) override { co_return; }
    QCoro::Task<void> dispose(bool) override { co_return; }
    bool playing() const override { return _playing; }
    std::int64_t position() const override { return _position; }
    std::optional<std::int64_t> duration() const override
    {
        // The length is unknown until open() has run, then 42 seconds for whatever file. For the
        // 42-second voice messages a seek to 0.4 means 16'800 ms.
        return _open ? std::optional<std::int64_t>(42'000) : std::nullopt;
    }

private:
    bool _open = false;
    bool _playing = false;
    std::int64_t _position = 0;
};

enum class MusicSceneState { idle, loading, playing, failed };

// The controller gets two callables: one makes a silent engine, the other turns an item into a
// file path. The scene's state acts only in the second, by returning, throwing or never finishing.
NowPlayingController* musicSceneController(MusicSceneState state, QObject* owner)
{
    auto* controller = new NowPlayingController(
        [] { return std::make_unique<MusicSceneEngine>(); },
        [state](PlayingItem) -> QCoro::Task<QString> {
            // The exception is kept in the task and thrown again where the task is awaited, so the
            // controller meets it as it would a failed download.
            if (state == MusicSceneState::failed)
                throw std::runtime_error("the server has no such file");
            if (state == MusicSceneState::loading) {
                // The completer lives in the coroutine's own frame and nothing completes it, so
                // the bubble stays in its loading state.
                Completer<QString> never;
                Future<QString> waiting = never.future();
                QString path = co_await waiting;
                co_return path;
            }
            // No such file is needed, as the engine's open() ignores its argument.
            co_return QStringLiteral("/scene/clip.ogg");
        },
        owner);
    return controller;
}

// Both scenes in this file call this first, and the folder is made by whichever comes first. It
// has to run before musicSceneAudio(), which writes covers into the media cache.
void musicSceneFolder()
{
    static QTemporaryDir* folder = nullptr;
    if (folder)
        return;
    folder = new QTemporaryDir;
    setAppSupportDir(folder->path());
    // Drops a cache that may belong to the earlier support folder, so that covers are not written
    // there.
    setMediaCache(nullptr);
    // The cache is dropped before its folder is deleted. Nulling the pointer lets a later scene
    // make a new folder.
    atSceneEnd([] {
        setMediaCache(nullptr);
        setAppSupportDir(QString());
        delete folder;
        folder = nullptr;
    });
}

// The default QColor() is invalid and means no cover: no file is written and has_thumbnail is left
// unset.
Attachment musicSceneAudio(std::uint64_t id, const char* name, std::uint32_t ms, const char* title = "",
                           const char* artist = "", QColor cover = QColor())
{
    Attachment a;
    a.set_id(id);
    // The size is made up from the id, so id 7 gives 4007. It matters because the cache finds a
    // cover by id and size together.
    a.set_size(4000 + id);
    a.set_filename(name);
    a.set_mime_type("audio/ogg");
    a.set_duration_ms(ms);
    a.set_title(title);
    a.set_artist(artist);
    if (cover.isValid()) {
        QImage image(120, 120, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 120, 120);
        g.setColorAt(0, cover.lighter(140));
        g.setColorAt(1, cover.darker(160));
        p.fillRect(image.rect(), g);
        p.setPen(QPen(QColor(255, 255, 255, 120), 3));
        p.drawEllipse(QPointF(60, 60), 30, 30);
        // The painter must let go of the image before it is saved.
        p.end();
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        image.save(&out, "JPEG");
        // The cover is put where the cache keeps the thumbnail of this id and size, so the bubble
        // can find it without a server.
        const QString path = mediaCache().pathOf(a.id(), a.size(), MediaCategory::audio, true);
        // QFile::open() does not create missing folders, so the path is made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        a.set_has_thumbnail(true);
    }
    return a;
}

// One bubble on its own bubble colour.
class MusicSceneCell final : public QWidget {
public:
    MusicSceneCell(Attachment a, bool accent, NowPlayingController* controller)
        : _accent(accent)
    {
        AttachmentViewArgs args;
        args.attachment = std::move(a);
        args.accent = accent;
        _bubble = std::make_unique<AudioBubble>(args, controller);
        _bubble->setOnScreen(true);
        // The bubble is no widget and can't repaint itself, so its change signal updates the cell.
        // With the cell as context, the connection ends when the cell is destroyed.
        QObject::connect(_bubble.get(), &AttachmentPiece::changed, this, [this] { update(); });
        // The bubble is measured for a width of at most 260 and the cell adds its margins: 12 on
        // the left and right, 10 above and below. A bubble of 200 x 40 gives a cell of 224 x 60.
        // The same 24 and 20 are taken off again in paintEvent(), so the two places must change
        // together.
        const QSizeF s = _bubble->size(260, QSizeF(1000, 800));
        setFixedSize(int(s.width()) + 24, int(s.height()) + 20);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_accent ? skinOf(this).mineBubble : skinOf(this).theirBubble);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
        _bubble->paint(p, QRectF(12, 10, width() - 24, height() - 20), skinOf(this));
    }

private:
    bool _accent;
    std::unique_ptr<AudioBubble> _bubble;
};

QWidget* buildAudioBubbles(const SceneOptions& options)
{
    musicSceneFolder();
    auto* board = new Board;
    auto* grid = new QGridLayout(board);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(10);
    // One column is used only when a size was given and is under 700 wide; without a valid size
    // there are two.
    const bool narrow = options.size.isValid() && options.size.width() < 700;
    const int columns = narrow ? 1 : 2;
    int at = 0;
    // Adds one captioned tile with a controller of its own, so bubbles can be in different states
    // side by side. The calls fill the grid in order, and their order also decides which bubble is
    // left playing.
    const auto add = [&](const QString& title, Attachment a, MusicSceneState state, bool accent) {
        NowPlayingController* controller = musicSceneController(state, board);
        auto* holder = new QWidget(board);
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(4);
        box->addWidget(caption(title, holder));
        // The cell takes its own copy of the attachment, because it is needed again below to make
        // the playing item.
        box->addWidget(new MusicSceneCell(a, accent, controller), 0, accent ? Qt::AlignRight : Qt::AlignLeft);
        // Tiles run left to right, then down: the third, with at = 2, lands in row 1, column 0 of
        // two columns, or in row 2 of one.
        grid->addWidget(holder, at / columns, at % columns);
        ++at;
        // Loading and failed are reached by play() too; the path callable then hangs or throws. An
        // idle bubble is never started.
        if (state != MusicSceneState::idle) {
            const PlayingItem item = playingItemOf(a);
            // The lambda captures nothing and takes its values as parameters, which are copied
            // into the coroutine's frame. Captures would be gone once this statement ends, while
            // the coroutine may still be waiting.
            runLogged(
                [](NowPlayingController* c, PlayingItem i, bool seek) -> QCoro::Task<void> {
                    auto playing = c->play(i);
                    co_await playing;
                    if (seek) {
                        // The seek comes after play() has finished, since the engine has no length
                        // to take a fraction of until it is open.
                        auto seeking = c->seekFraction(0.4);
                        co_await seeking;
                    }
                }(controller, item, state == MusicSceneState::playing),
                QStringLiteral("scene: play"));
        }
    };
    add(QStringLiteral("voice, idle"), musicSceneAudio(1, "voice_1.ogg", 42'000), MusicSceneState::idle, false);
    add(QStringLiteral("voice, loading"), musicSceneAudio(2, "voice_2.ogg", 9'000), MusicSceneState::loading, true);
    // Started like the other playing bubbles, then paused when a later one starts, which is why
    // its caption says paused.
    add(QStringLiteral("voice, paused by the next"), musicSceneAudio(3, "voice_3.ogg", 42'000), MusicSceneState::playing, false);
    add(QStringLiteral("voice, failed"), musicSceneAudio(5, "voice_5.ogg", 7'000), MusicSceneState::failed, false);
    // A length of 0 stands for one that is not known.
    add(QStringLiteral("voice, unknown length"), musicSceneAudio(6, "voice_6.ogg", 0), MusicSceneState::idle, true);
    // Kept in a variable because the same attachment goes into the library below.
    const Attachment covered =
        musicSceneAudio(7, "harbour-lights.mp3", 187'400, "Harbour lights", "Mara Quill", QColor(47, 111, 143));
    // This length is 1 hour 15 minutes, so one bubble has to show a time of more than an hour.
    const Attachment plain = musicSceneAudio(8, "paper-boats.mp3", 4'500'000, "Paper boats", "The Lanterns");
    add(QStringLiteral("track, cover, in library"), covered, MusicSceneState::idle, false);
    add(QStringLiteral("track, no cover"), plain, MusicSceneState::idle, false);
    add(QStringLiteral("track, paused (own)"),
        musicSceneAudio(9, "slow-tide.mp3", 27'000, "Slow tide", "Mara Quill", QColor(143, 79, 47)),
        MusicSceneState::playing, true);
    add(QStringLiteral("track, no title or artist"), musicSceneAudio(10, "field-recording.ogg", 61'000),
        MusicSceneState::idle, true);
    // Only one medium sounds: the last to start keeps playing.
    add(QStringLiteral("voice, playing (own)"), musicSceneAudio(4, "voice_4.ogg", 42'000), MusicSceneState::playing,
        true);
    // The library is shared by the whole process. Only the covered track is put in it, so the
    // other tracks show the state outside the library, and the hook below empties it again.
    MusicLibrary::instance().showForScene({covered});
    atSceneEnd([] { MusicLibrary::reset(); });
    // The stretch goes to an empty row past the last tile, so spare height gathers at the bottom.
    // Ten tiles in two columns fill rows 0 to 4, and row 10 / 2 + 1 = 6 stretches.
    grid->setRowStretch(at / columns + 1, 1);
    return board;
}

QWidget* buildAlbumArt(const SceneOptions&)
{
    musicSceneFolder();
    auto* board = new Board;
    auto* grid = new QGridLayout(board);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(12);
    // A cover picture in the cache as the album's thumbnail.
    const Attachment pictured =
        musicSceneAudio(40, "cover.jpg", 0, "", "", QColor(60, 120, 90));
    // musicSceneAudio() files its picture under audio, while an album's cover is looked up as an
    // image, so the file is moved. QFile::rename() does not overwrite, so in a second drawing the
    // picture moved earlier stays.
    QFile::rename(mediaCache().pathOf(40, pictured.size(), MediaCategory::audio, true),
                  mediaCache().pathOf(40, pictured.size(), MediaCategory::image, true));
    // The last two values name the cover by id and size. The covered album has 40 and 4040,
    // matching the file moved above; 0 and 0 mean no cover.
    const AlbumCardData plain{1, QStringLiteral("Night Trains"), QStringLiteral("Mara Quill"), 1999, 9, 0, 0};
    const AlbumCardData covered{2, QStringLiteral("Harbour lights and other long songs of the coast"),
                                QStringLiteral("The Lanterns"), 0, 4, 40, std::int64_t(pictured.size())};
    const AlbumCardData bare{3, QStringLiteral("Demo tape"), QString(), 2021, 3, 0, 0};
    const auto add = [&](const QString& title, QWidget* w, int row, int column) {
        auto* holder = new QWidget(board);
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(caption(title, holder));
        // The sleeves are made without a parent, so the holder takes ownership here and they go
        // with the board.
        w->setParent(holder);
        box->addWidget(w, 0, Qt::AlignLeft);
        grid->addWidget(holder, row, column);
    };
    add(QStringLiteral("sleeve 250"), new AlbumSleeve(plain, 250), 0, 0);
    add(QStringLiteral("sleeve 250, cover, playing"), new AlbumSleeve(covered, 250, true), 0, 1);
    add(QStringLiteral("sleeve 170, no artist"), new AlbumSleeve(bare, 170), 1, 0);
    add(QStringLiteral("sleeve 170, cover"), new AlbumSleeve(covered, 170), 1, 1);
    auto* thumbs = new QWidget;
    auto* row = new QHBoxLayout(thumbs);
    row->setContentsMargins(0, 0, 0, 0);
    // The first thumb has a cover written to the cache and the second has none, so both forms
    // stand side by side.
    row->addWidget(new TrackThumb(musicSceneAudio(41, "a.mp3", 1000, "A", "", QColor(143, 79, 47))));
    row->addWidget(new TrackThumb(musicSceneAudio(42, "b.mp3", 1000, "B")));
    row->addWidget(new AlbumCover(plain, 44, 8));
    row->addWidget(new AlbumCover(bare, 64, 12));
    row->addStretch(1);
    add(QStringLiteral("track thumbs and covers"), thumbs, 2, 0);
    // Row 3 is the first one after the tiles and takes the spare height.
    grid->setRowStretch(3, 1);
    return board;
}

}  // namespace

// No prepare step is given, as the board is complete once it is built.
KESTU_SCENE(QStringLiteral("album-art"),
            {QStringLiteral("Album sleeves at 250 and 170, with and without a cover; track thumbnails and covers"),
             QSize(640, 760), buildAlbumArt, {}});

// There is no prepare step here either: the builder itself starts playback in the bubbles that
// need it.
KESTU_SCENE(QStringLiteral("audio-bubbles"),
            {QStringLiteral("Audio bubbles: voice messages idle, loading, playing with the fill and failed; tracks "
                            "with and without a cover, in and out of the library; own and other's"),
             QSize(760, 720), buildAudioBubbles, {}});

}  // namespace kestu::screenshot
