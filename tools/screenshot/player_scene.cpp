// The Player over the demo world, whose first account keeps the demo's
// tracks and owns two albums: its tracks and its albums tab, playing,
// searched, empty and loading; one album open in its sheet, loading,
// missing, playing or without artist and year; the album editor and the
// album cards of a chat.
#include <QtCore/QFile>
#include <QtGui/QPainter>
#include <QtSql/QSqlQuery>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/store.h"

#include "app/apps/player/player_app.h"
#include "app/music/albums/album_card.h"
#include "app/music/albums/album_editor.h"
#include "app/music/album_file.h"
#include "app/music/albums/album_screen.h"
#include "app/music/music_library.h"
#include "app/music/music_queue.h"
#include "app/playback/mpv_player.h"
#include "app/playback/now_playing.h"
#include "app/widgets/inset_field.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"
#include "tools/screenshot/space_scene_server.h"

namespace kestu::screenshot {
namespace {

// "--state state=playing", or "--state playing" as the checks and the
// descriptions write it (the tool reads a bare state as playing=1).
QString playerSceneState(const SceneOptions& options, const QString& fallback)
{
    // A "state" key wins whatever else is given. Otherwise the first key with the value 1 in the
    // map's own order is the state, so "playing=1" gives "playing" while "playing=2" is passed
    // over. With neither, the caller's fallback is used, and a scene's build and prepare must pass
    // the same one.
    if (const auto named = options.state.constFind(QStringLiteral("state")); named != options.state.cend())
        return named.value();
    for (auto it = options.state.cbegin(); it != options.state.cend(); ++it)
        if (it.value() == QLatin1String("1"))
            return it.key();
    return fallback;
}

// Playback in a scene is silent and stops with it, the queue as it was.
void silentScenePlayback()
{
    // The outputs are chosen before anything plays, so callers run this while building and start
    // playback only in prepare.
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
    atSceneEnd([] {
        // Stopping is a task of its own, so the scene's end keeps events running until no item is
        // left, and only then sets the queue's loop back.
        runLogged(nowPlaying().stop(), QStringLiteral("scene: stop"));
        sceneSpin([] { return !nowPlaying().item(); }, 2'000);
        MusicQueue::instance().setLoop(LoopMode::off);
    });
}

// --state tracks|albums|playing|search|empty|noalbums|loading
QWidget* buildPlayer(const SceneOptions& options)
{
    const QString state = playerSceneState(options, QStringLiteral("tracks"));
    // The library is one object for the process. It is reset before the build so that the screen
    // does not start from an earlier scene's tracks, and again at the end so that this scene
    // leaves none behind.
    MusicLibrary::reset();
    atSceneEnd([] { MusicLibrary::reset(); });
    if (state == QLatin1String("loading")) {
        // A server that never answers.
        spaceRoomsSceneOwnServer(state);
    } else {
        DemoWorld& world = demoWorld();
        // All changes to the store below are made for this first account, and before PlayerApp
        // exists, so that its first load already finds them.
        const qint64 me = qint64(world.value(
            QStringLiteral("SELECT id FROM users WHERE username = '%1'").arg(world.accounts.front().username)));
        if (state == QLatin1String("empty"))
            world.server->store().run(QStringLiteral("DELETE FROM library_tracks WHERE user_id = ?"), {me});
        // "empty" passes both conditions and loses tracks and albums, while "noalbums" loses only
        // the albums and keeps its tracks.
        if (state == QLatin1String("empty") || state == QLatin1String("noalbums"))
            world.server->store().run(QStringLiteral("DELETE FROM albums WHERE owner_id = ?"), {me});
        if (state == QLatin1String("playing"))
            silentScenePlayback();
        // The count keeps the copies from being added again when the demo world already has them
        // from an earlier drawing, which would list each title twice.
        if (state == QLatin1String("search") &&
            world.value(QStringLiteral("SELECT COUNT(*) FROM media WHERE title = 'Tide pools'")) == 0) {
            // The field shows above eight tracks: more of the demo's sound
            // under other names.
            devserver::Store& store = world.server->store();
            // The first track in the library's own order lends its sound to all the copies.
            const qint64 source = qint64(world.value(QStringLiteral(
                "SELECT media_id FROM library_tracks WHERE user_id = %1 ORDER BY position LIMIT 1").arg(me)));
            const char* const titles[][2] = {
                {"Tide pools", "Mara Quill"},      {"Harbour wall", "The Lanterns"}, {"Ebb and flow", "Isla Venn"},
                {"Salt roads", "The Lanterns"},    {"Low tide lullaby", "Isla Venn"}, {"Gull song", "Mara Quill"},
                {"Driftwood", "Oren Hale"},       {"Rising tide", "Oren Hale"},
            };
            for (const auto& [title, artist] : titles) {
                // Each copy is a new media row that differs from the source only in id, title and
                // artist. It keeps the same hash and size, so it refers to the same sound and no
                // new file is written.
                store.run(QStringLiteral("INSERT INTO media (owner_id, sha256, mime, size, filename, duration_ms, title, "
                                         "artist, created_at) SELECT owner_id, sha256, mime, size, filename, duration_ms, ?, ?, "
                                         "created_at FROM media WHERE id = ?"),
                          {QString::fromLatin1(title), QString::fromLatin1(artist), source});
                // The row just added has the highest id, as ids grow and nothing else is inserted
                // in between. It still has to be put into the library, since a media row alone
                // belongs to no list.
                const qint64 copy = store.value(QStringLiteral("SELECT MAX(id) FROM media")).toLongLong();
                devserver::addToLibrary(store, std::uint64_t(me), std::uint64_t(copy));
            }
        }
    }
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new PlayerApp(board));
    return board;
}

// Brings the built screen to the state to be drawn: it waits for the data, then changes tab, types
// or taps, and lets the pictures arrive last. The loading state leaves at once, as its server
// never sends what the wait below is for.
void preparePlayer(QWidget* board, const SceneOptions& options)
{
    auto* app = board->findChild<PlayerApp*>();
    const QString state = playerSceneState(options, QStringLiteral("tracks"));
    if (!app || state == QLatin1String("loading"))
        return;
    // Tracks and albums are loaded separately, and the steps below need both: a row can be tapped
    // only once the tracks are there.
    sceneSpin([app] { return app->albums().has_value() && MusicLibrary::instance().loaded(); });
    // The last test also opens the tab when "albums" is given beside another state, such as
    // "state=playing" with "albums".
    if (state == QLatin1String("albums") || state == QLatin1String("noalbums") ||
        options.state.contains(QLatin1String("albums")))
        app->setTab(1);
    // Three of the eight added titles contain the word: "Tide pools", "Low tide lullaby" and
    // "Rising tide".
    if (state == QLatin1String("search"))
        app->searchField()->lineEdit()->insert(QStringLiteral("tide"));
    // A later drawing finds it playing already: a tap would pause it.
    if (state == QLatin1String("playing") && app->shown().size() > 1 && !nowPlaying().isPlaying()) {
        // Rows count from 0, so this is the second one, which is why more than one row is required
        // above.
        app->tapRow(1);
        sceneSpin([] { return nowPlaying().isPlaying(); }, 10'000);
    }
    // Thumbnails and covers come through the media cache.
    sceneMediaSettle();
    scenePicturesSettle(board);
}

// --state loaded|loading|missing|playing|bare
QWidget* buildAlbumSheet(const SceneOptions& options)
{
    // The summary is what is known of the album before it is loaded. It goes to the view along
    // with the id, so each state below keeps the two in agreement.
    const QString state = playerSceneState(options, QStringLiteral("loaded"));
    AlbumCardData summary;
    summary.title = QStringLiteral("Tidal songs");
    summary.artist = QStringLiteral("Mara Quill");
    summary.year = 2024;
    // This id is used as it is only in the loading state, where no store is asked and no answer
    // comes that could depend on it.
    std::int64_t id = 1;
    if (state == QLatin1String("loading")) {
        spaceRoomsSceneOwnServer(state);
    } else {
        DemoWorld& world = demoWorld();
        // The first account's album with a cover and credits, or the one
        // shared without artist and year.
        id = std::int64_t(world.value(
            state == QLatin1String("bare")
                ? QStringLiteral("SELECT id FROM albums WHERE title = 'Night ferry'")
                : QStringLiteral("SELECT id FROM albums WHERE credits <> '' AND cover_id <> 0 ORDER BY id LIMIT 1")));
        // The album itself has no artist or year, so the summary must not carry the defaults set
        // above.
        if (state == QLatin1String("bare")) {
            summary.title = QStringLiteral("Night ferry");
            summary.artist.clear();
            summary.year = 0;
        }
        if (state == QLatin1String("missing")) {
            // An id beyond the highest one belongs to no album: if the highest is 3, this gives
            // 103. COALESCE covers a table without albums, where MAX is null and the result is
            // 100.
            id = std::int64_t(world.value(QStringLiteral("SELECT COALESCE(MAX(id), 0) + 100 FROM albums")));
            summary.title = QStringLiteral("Lost tapes");
            summary.artist.clear();
            summary.year = 0;
        }
        if (state == QLatin1String("playing"))
            silentScenePlayback();
    }
    // Set last, when the branches above have settled which id is meant.
    summary.id = id;
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AlbumView(id, summary, board));
    return board;
}

void prepareAlbumSheet(QWidget* board, const SceneOptions& options)
{
    auto* view = board->findChild<AlbumView*>();
    const QString state = playerSceneState(options, QStringLiteral("loaded"));
    if (!view || state == QLatin1String("loading"))
        return;
    // Either outcome ends the wait. The missing album never gets a value, so waiting for the album
    // alone would not be met in that state.
    sceneSpin([view] { return view->album().has_value() || view->missing(); });
    if (state == QLatin1String("playing") && view->album()) {
        // Shuffled, the one track repeated, the second tapped first.
        view->toggleShuffle();
        // The repeat button only steps from one mode to the next, so it is pressed until the queue
        // reports the wanted one. This works from whichever mode the queue is in, and presses
        // nothing when it is already right.
        while (MusicQueue::instance().loop() != LoopMode::one)
            view->cycleRepeat();
        // Tracks count from 0, so 1 is the second. It is tapped only when it is not the current
        // one, so that a repeated drawing does not tap the track that is already on.
        if (view->current() != 1)
            view->tapTrack(1);
        sceneSpin([view] { return view->playing(); }, 10'000);
    }
    // The cover comes through the media cache.
    sceneMediaSettle();
    scenePicturesSettle(board);
}

}  // namespace

KESTU_SCENE(QStringLiteral("player-app"),
            {QStringLiteral("The Player over the demo world (--state tracks|albums|playing|search|empty|noalbums|loading)"),
                                           QSize(420, 860), buildPlayer, preparePlayer});
KESTU_SCENE(QStringLiteral("album-screen"),
            {QStringLiteral("A demo album open in its sheet (--state loaded|loading|missing|playing|bare)"), QSize(420, 860),
                                             buildAlbumSheet, prepareAlbumSheet});

}  // namespace kestu::screenshot

namespace kestu::screenshot {
namespace {

// Three tracks from files without tags (titled by their names), an artist
// and a picked cover; "error" saves them once one file is gone.
// --state empty|tracks|error
QWidget* buildAlbumEditor(const SceneOptions&)
{
    // Called only for its effect: the demo world is set up before the editor is made, and its
    // result is not needed here.
    demoWorld();
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AlbumEditor(board));
    return board;
}

void prepareAlbumEditor(QWidget* board, const SceneOptions& options)
{
    auto* editor = board->findChild<AlbumEditor*>();
    const QString state = playerSceneState(options, QStringLiteral("empty"));
    // In the empty state the editor stays untouched; "tracks" and "error" share all the steps up
    // to the save.
    if (editor && state != QLatin1String("empty")) {
        std::vector<QString> paths;
        for (const char* name : {"Slow tide.mp3", "Paper boats.mp3", "Low water.mp3"}) {
            const QString path = sceneMediaFolder().path() + QLatin1Char('/') + QString::fromLatin1(name);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(2048, '\0'));
            paths.push_back(path);
        }
        // Turned true by the coroutine once addTracks is done, which tells the wait below that the
        // tracks have been taken in.
        bool added = false;
        // The paths are copied into the coroutine and not moved, because the error state still
        // needs the last one afterwards.
        runLogged(
            [](AlbumEditor* editor, std::vector<QString> paths, bool* done) -> QCoro::Task<void> {
                auto adding = editor->addTracks(std::move(paths));
                co_await std::move(adding);
                *done = true;
            }(editor, paths, &added),
            QStringLiteral("scene: tracks"));
        sceneSpin([&] { return added; });
        editor->titleField()->setText(QStringLiteral("Harbour lights"));
        editor->artistField()->setText(QStringLiteral("Mara Quill"));
        editor->setCover(scenePicture(512, 512, QColor(0x2f, 0x6f, 0x8f)), QStringLiteral("cover.jpg"));
        if (state == QLatin1String("error")) {
            // The file goes only after the tracks were added and before the save. Any earlier and
            // adding it would be what fails; this way the editor holds three tracks and the save
            // meets the gap.
            QFile::remove(paths.back());
            runLogged(editor->save(), QStringLiteral("scene: save"));
            sceneSpin([editor] { return editor->error().has_value(); });
        }
    }
    sceneWait(200);
    scenePicturesSettle(board);
}

// Album files as their cards: one that reads, one that names an album that
// is gone (its sleeve all the same), and one too large to be an album file.
class AlbumCardsBoard : public Board {
public:
    // The three views are made in the order in which paintEvent draws them and card() counts them.
    AlbumCardsBoard()
    {
        DemoWorld& world = demoWorld();
        const auto fileOf = [&world](const char* name) {
            Attachment a;
            QSqlQuery& row = world.server->store().run(
                QStringLiteral("SELECT id, size, mime, filename FROM media WHERE filename = ? ORDER BY id LIMIT 1"),
                {QString::fromLatin1(name)});
            // Without a row of that name the attachment stays at its default values, and its view
            // is made all the same.
            if (row.next()) {
                a.set_id(row.value(0).toULongLong());
                a.set_size(row.value(1).toULongLong());
                a.set_mime_type(row.value(2).toString().toStdString());
                a.set_filename(row.value(3).toString().toStdString());
            }
            // The query belongs to the store and is only borrowed here. Its values are copied out
            // first, then it is finished so that no open result is left on it.
            row.finish();
            return a;
        };
        for (const char* name : {"Night ferry.qalbum", "Lost tapes.qalbum", "Box set.qalbum"}) {
            AttachmentViewArgs args;
            args.attachment = fileOf(name);
            // The second file is the one drawn on the sender's own bubble. paintEvent picks that
            // bubble by index 1, so the place in the list and this name must change together.
            args.accent = std::string(name) == "Lost tapes.qalbum";
            auto view = std::make_unique<AttachmentView>(args);
            // The views are no widgets and cannot repaint themselves, so a change in one repaints
            // the whole board. The empty qOverload picks the update() without arguments from its
            // overloads.
            connect(view.get(), &AttachmentPiece::changed, this, qOverload<>(&QWidget::update));
            view->setOnScreen(true);
            _views.push_back(std::move(view));
        }
    }
    // True once each view holds an album card that has either its data or the finding that it is
    // gone. A view whose inner piece is missing or of another kind counts as not settled.
    bool settled() const
    {
        for (const auto& view : _views)
            if (auto* card = dynamic_cast<AlbumCard*>(view->inner()); !card || (!card->data() && !card->gone()))
                return false;
        return true;
    }
    // Null when the index is past the end or the view's inner piece is not an album card, so
    // callers must check.
    AlbumCard* card(std::size_t i) const
    {
        return i < _views.size() ? dynamic_cast<AlbumCard*>(_views[i]->inner()) : nullptr;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The board's own painting comes first, as it would otherwise cover the cards.
        Board::paintEvent(event);
        QPainter p(this);
        const KestuSkin& skin = skinOf(this);
        double x = 16;
        for (std::size_t i = 0; i < _views.size(); ++i) {
            // The views are asked for their size with a width of 300, and the place of the next
            // one follows from the answer: a card 260 wide at 16 puts the next at 16 + 260 + 24 =
            // 300.
            const QSizeF size = _views[i]->size(300, {});
            const QRectF box(x, 24, size.width(), size.height());
            if (i == 1) {
                // The sender's own bubble colour behind the card.
                p.setPen(Qt::NoPen);
                p.setBrush(skin.mineBubble);
                // The bubble reaches 6 past the card on each side, which still leaves 18 of the 24
                // between two cards.
                p.drawRoundedRect(box.adjusted(-6, -6, 6, 6), 16, 16);
            }
            _views[i]->paint(p, box, skin);
            x += size.width() + 24;
        }
    }

private:
    // The board owns the views, and they go with it.
    std::vector<std::unique_ptr<AttachmentView>> _views;
};

// --state playing: the first card's play button pressed.
QWidget* buildAlbumCards(const SceneOptions& options)
{
    // Only the bare word is looked for here, as a key of the state map, and prepareAlbumCards
    // tests it in the same way.
    if (options.state.contains(QLatin1String("playing")))
        silentScenePlayback();
    // The album hook is installed before the board makes its attachment views. It is shared by the
    // process, so the scene's end clears it.
    installAlbumCards();
    atSceneEnd([] { attachmentViewHooks().album = nullptr; });
    return new AlbumCardsBoard;
}

void prepareAlbumCards(QWidget* board, const SceneOptions& options)
{
    // The cast holds because buildAlbumCards, registered with this function, returns that very
    // class.
    auto* cards = static_cast<AlbumCardsBoard*>(board);
    sceneSpin([cards] { return cards->settled(); });
    // The button is pressed only on a card that has its data and is not yet playing, since a
    // second drawing would otherwise press it again.
    if (AlbumCard* first = cards->card(0); first && first->data() && options.state.contains(QLatin1String("playing")) &&
                                           !first->playingHere()) {
        const QRectF button = first->playButton();
        // The tap is given in the card's own coordinates, so the size passed must come from the
        // same width of 300 that paintEvent uses, or the button would be looked for in another
        // layout.
        first->tap(button.center(), first->size(300, {}), board);
        // Both are awaited: the card must be the one that plays, and the sound must really be
        // running, before the drawing is made.
        sceneSpin([first] { return first->playingHere() && nowPlaying().isPlaying(); }, 10'000);
    }
    // The sleeves' covers come from the media cache.
    sceneMediaSettle();
}

}  // namespace

KESTU_SCENE(QStringLiteral("album-editor"),
            {QStringLiteral("The album editor (--state empty|tracks|error)"), QSize(420, 860),
                                             buildAlbumEditor, prepareAlbumEditor});
KESTU_SCENE(QStringLiteral("album-card"),
            {QStringLiteral("Album files in a chat: a card, one on the own bubble, one unavailable (--state playing)"),
             QSize(900, 340),
             buildAlbumCards, prepareAlbumCards});

}  // namespace kestu::screenshot
