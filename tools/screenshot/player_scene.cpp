// The Player over the demo world, whose first account keeps the demo's
// tracks and owns two albums: its tracks and its albums tab, and one album
// open in its sheet.
#include <QtGui/QPainter>
#include <QtSql/QSqlQuery>
#include <QtWidgets/QVBoxLayout>

#include "devserver/server.h"
#include "devserver/store.h"

#include "app/apps/player/player_app.h"
#include "app/music/albums/album_card.h"
#include "app/music/albums/album_editor.h"
#include "app/music/album_file.h"
#include "app/music/albums/album_screen.h"
#include "app/music/music_library.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

QWidget* buildPlayer(const SceneOptions&)
{
    demoWorld();
    MusicLibrary::reset();
    atSceneEnd([] { MusicLibrary::reset(); });
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new PlayerApp(board));
    return board;
}

void preparePlayer(QWidget* board, const SceneOptions& options)
{
    auto* app = board->findChild<PlayerApp*>();
    if (!app)
        return;
    sceneSpin([app] { return app->albums().has_value() && MusicLibrary::instance().loaded(); });
    if (options.state.contains(QLatin1String("albums")))
        app->setTab(1);
    // Thumbnails and covers come through the media cache.
    sceneWait(1500);
    scenePicturesSettle(board);
}

QWidget* buildAlbumSheet(const SceneOptions&)
{
    DemoWorld& world = demoWorld();
    // The first account's album with a cover and credits.
    const std::int64_t id = std::int64_t(world.value(QStringLiteral(
        "SELECT id FROM albums WHERE credits <> '' AND cover_id <> 0 ORDER BY id LIMIT 1")));
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    AlbumCardData summary;
    summary.id = id;
    summary.title = QStringLiteral("Tidal songs");
    column->addWidget(new AlbumView(id, summary, board));
    return board;
}

void prepareAlbumSheet(QWidget* board, const SceneOptions&)
{
    auto* view = board->findChild<AlbumView*>();
    if (!view)
        return;
    sceneSpin([view] { return view->album().has_value() || view->missing(); });
    sceneWait(1500);
    scenePicturesSettle(board);
}

}  // namespace

KESTU_SCENE(QStringLiteral("player-app"), {QStringLiteral("The Player over the demo world (--state tracks|albums)"),
                                           QSize(420, 860), buildPlayer, preparePlayer});
KESTU_SCENE(QStringLiteral("album-screen"), {QStringLiteral("A demo album open in its sheet"), QSize(420, 860),
                                             buildAlbumSheet, prepareAlbumSheet});

}  // namespace kestu::screenshot

namespace kestu::screenshot {
namespace {

QWidget* buildAlbumEditor(const SceneOptions&)
{
    demoWorld();
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AlbumEditor(board));
    return board;
}

void prepareAlbumEditor(QWidget* board, const SceneOptions&)
{
    sceneWait(200);
    scenePicturesSettle(board);
}

// Album files as their cards: one that reads, one that names an album that
// is gone (its sleeve all the same), and one too large to be an album file.
class AlbumCardsBoard : public Board {
public:
    AlbumCardsBoard()
    {
        DemoWorld& world = demoWorld();
        const auto fileOf = [&world](const char* name) {
            Attachment a;
            QSqlQuery& row = world.server->store().run(
                QStringLiteral("SELECT id, size, mime, filename FROM media WHERE filename = ? ORDER BY id LIMIT 1"),
                {QString::fromLatin1(name)});
            if (row.next()) {
                a.set_id(row.value(0).toULongLong());
                a.set_size(row.value(1).toULongLong());
                a.set_mime_type(row.value(2).toString().toStdString());
                a.set_filename(row.value(3).toString().toStdString());
            }
            row.finish();
            return a;
        };
        for (const char* name : {"Night ferry.qalbum", "Lost tapes.qalbum", "Box set.qalbum"}) {
            AttachmentViewArgs args;
            args.attachment = fileOf(name);
            args.accent = std::string(name) == "Lost tapes.qalbum";
            auto view = std::make_unique<AttachmentView>(args);
            connect(view.get(), &AttachmentPiece::changed, this, qOverload<>(&QWidget::update));
            view->setOnScreen(true);
            _views.push_back(std::move(view));
        }
    }
    bool settled() const
    {
        for (const auto& view : _views)
            if (auto* card = dynamic_cast<AlbumCard*>(view->inner()); !card || (!card->data() && !card->gone()))
                return false;
        return true;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        Board::paintEvent(event);
        QPainter p(this);
        const KestuSkin& skin = skinOf(this);
        double x = 16;
        for (std::size_t i = 0; i < _views.size(); ++i) {
            const QSizeF size = _views[i]->size(300, {});
            const QRectF box(x, 24, size.width(), size.height());
            if (i == 1) {
                // The sender's own bubble colour behind the card.
                p.setPen(Qt::NoPen);
                p.setBrush(skin.mineBubble);
                p.drawRoundedRect(box.adjusted(-6, -6, 6, 6), 16, 16);
            }
            _views[i]->paint(p, box, skin);
            x += size.width() + 24;
        }
    }

private:
    std::vector<std::unique_ptr<AttachmentView>> _views;
};

QWidget* buildAlbumCards(const SceneOptions&)
{
    installAlbumCards();
    atSceneEnd([] { attachmentViewHooks().album = nullptr; });
    return new AlbumCardsBoard;
}

void prepareAlbumCards(QWidget* board, const SceneOptions&)
{
    auto* cards = static_cast<AlbumCardsBoard*>(board);
    sceneSpin([cards] { return cards->settled(); });
    sceneWait(1000);
}

}  // namespace

KESTU_SCENE(QStringLiteral("album-editor"), {QStringLiteral("The album editor, empty"), QSize(420, 860),
                                             buildAlbumEditor, prepareAlbumEditor});
KESTU_SCENE(QStringLiteral("album-card"),
            {QStringLiteral("Album files in a chat: a card, one on the own bubble, one unavailable"), QSize(900, 340),
             buildAlbumCards, prepareAlbumCards});

}  // namespace kestu::screenshot
