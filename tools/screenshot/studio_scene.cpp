// The studio's pieces over a plain window: the restore prompt, the target
// sheet (--state phase=loading|full|failed), the post tray, the audio
// preview rows, the recording's confirmation, and the live preview of a post
// (--state show=text|carousel|mosaic|film|files|edit).
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/studio/live_post_preview.h"
#include "app/theme/live_look.h"
#include "kestu_auth.pb.h"
#include "tools/screenshot/scene_media.h"

#include "app/studio/create_center.h"
#include "app/studio/post_draft.h"
#include "app/studio/post_tray.h"
#include "app/studio/studio_audio_preview.h"
#include "app/studio/studio_target_sheet.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Runs a nested event loop that a single-shot timer ends after 400 ms, so timers, paints and
// animations go on while the caller is held here. The wait is a fixed length and checks nothing:
// work that takes longer than 400 ms is still under way when it returns.
void studioSceneSettle()
{
    QEventLoop wait;
    QTimer::singleShot(400, &wait, &QEventLoop::quit);
    wait.exec();
}

// Pictures for the tray, drawn once a run.
QString studioScenePicture(const char* name, QColor colour)
{
    // The file name alone decides whether a picture is drawn. If a file of that name exists, it is
    // returned as it is and `colour` is ignored, so a name must keep one colour throughout:
    // "a.png" has the same blue in the tray and in the live preview.
    const QString path = sceneDrawnFile(QStringLiteral("studio-scene-") + QLatin1String(name));
    if (!QFile::exists(path)) {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(colour);
        QPainter p(&image);
        p.setBrush(colour.lighter(160));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRect(80, 40, 160, 160));
        // The painter is ended before the image is saved, so that nothing is still drawing on it
        // when its pixels are written.
        p.end();
        image.save(path);
    }
    return path;
}

// The third argument of the target sheet, kept apart from the channel that is passed beside it.
// Its id 1 is also the id of the user and post owner in prepareLivePostPreview.
const PostTarget studioSceneWall{QStringLiteral("user"), 1, QStringLiteral("Wall"), QString()};

// An empty board. The scenes that use it put their content on it in their prepare function.
QWidget* buildStudioBoard(const SceneOptions&) { return new Board; }

void prepareRestorePrompt(QWidget* widget, const SceneOptions&)
{
    // Events already queued for the board are delivered first, so the prompt opens over a board
    // that has handled them.
    QApplication::processEvents();
    openStudioRestorePrompt(widget);
    studioSceneSettle();
}

// Picks the sheet's phase by what it is given. "full" hands over two user targets and two
// channels, "failed" hands over two empty lists, and any other value, "loading" included, makes no
// setLoaded call and leaves the sheet as it was constructed. Without a phase in the options it is
// "full".
void prepareTargetSheet(QWidget* widget, const SceneOptions& options)
{
    QApplication::processEvents();
    const PostTarget news{QStringLiteral("channel"), 9, QStringLiteral("Velk trail news"), QString()};
    auto* sheet = new StudioTargetSheet(widget, news, studioSceneWall);
    const QString phase = options.state.value(QStringLiteral("phase"), QStringLiteral("full"));
    if (phase == QLatin1String("full"))
        sheet->setLoaded({{QStringLiteral("user"), 1, QStringLiteral("Trips"), QStringLiteral("trips")},
                          {QStringLiteral("user"), 1, QStringLiteral("Photos"), QStringLiteral("photos")}},
                         {{QStringLiteral("channel"), 7, QStringLiteral("My trail notes"), QString()},
                          {QStringLiteral("channel"), 8, QStringLiteral("Ridge reports"), QString()}});
    else if (phase == QLatin1String("failed"))
        sheet->setLoaded({}, {});
    studioSceneSettle();
}

// A dark stage as the studio shows it, holding `content`.
class StudioSceneStage : public QWidget {
public:
    StudioSceneStage()
    {
        // Constructing the layout with `this` installs it on the stage, which then owns it. The 24
        // px margins above and below keep content off the edges, while the sides stay at 0 so that
        // a strip can use the full width.
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 24, 0, 24);
        _column = column;
    }
    QVBoxLayout* column() const { return _column; }

protected:
    // Fills the whole stage before the child widgets paint, so they always lie on top of the dark
    // colour.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x10, 0x10, 0x14));
    }

private:
    // Not owned through this pointer: it is the layout installed on the stage and goes with it.
    QVBoxLayout* _column;
};

// One draft feeds the tray: it is filled with two pictures, a film, an audio file and a document
// before the tray is built on it. Only the pictures are written to disk by this scene; the other
// three are plain paths. The draft has the stage as its parent, so it lives as long as the tray
// that is given it.
QWidget* buildPostTray(const SceneOptions&)
{
    auto* stage = new StudioSceneStage;
    auto* draft = new PostDraft(stage);
    draft->add({studioScenePicture("a.png", QColor(0x3a, 0x6e, 0xa5)), studioScenePicture("b.png", QColor(0xa5, 0x6e, 0x3a)),
                QDir::tempPath() + QStringLiteral("/trail.mov")});
    draft->addAudio(QStringLiteral("/music/ridge song.m4a"));
    draft->addDocument(QStringLiteral("/docs/route.pdf"));
    // The stretch comes before the tray, so it takes the spare height and presses the tray to the
    // bottom of the stage.
    stage->column()->addStretch(1);
    stage->column()->addWidget(new PostTray(draft, stage));
    return stage;
}

QWidget* buildAudioPreview(const SceneOptions&)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(16, 24, 16, 24);
    column->addWidget(new StudioAudioPreview(QStringLiteral("/music/ridge song.m4a"), board));
    // The second row has a name far too long for its place. On the 420 px board the margins leave
    // 420 - 16 - 16 = 388 px for a row, so this one shows what the row does when its text does not
    // fit.
    column->addWidget(new StudioAudioPreview(
        QStringLiteral("/music/a very long name of a field recording at the upper hut in the morning wind.m4a"), board));
    column->addStretch(1);
    return board;
}

void prepareRecConfirm(QWidget* widget, const SceneOptions&)
{
    QApplication::processEvents();
    auto* page = new CreateCenterPage(widget, {});
    // The order counts: the page is put into rec mode, its extras are filled, and only then is the
    // confirmation opened, so the audio file and the document are there when it is built.
    page->setMode(StudioMode::rec);
    page->recExtras().addAudio(QStringLiteral("/music/ridge song.m4a"));
    page->recExtras().addDocument(QStringLiteral("/docs/route.pdf"));
    page->showRecConfirm();
    studioSceneSettle();
}

// Only waits, since the builder has already made everything. The audio preview scene uses it too.
void preparePostTray(QWidget*, const SceneOptions&) { studioSceneSettle(); }

// Builds the whole preview here, on the empty board, because it depends on `show`. Each value
// fills the draft in its own way, and "text" matches no branch, so the draft keeps its text and no
// media. Without a value the scene shows "carousel".
void prepareLivePostPreview(QWidget* widget, const SceneOptions& options)
{
    // A user is set only when the session has none, so one that is already there is kept. The id 1
    // is the same as the owner id of the post in the "edit" case, which makes that post the user's
    // own.
    if (!session().user()) {
        User me;
        me.set_id(1);
        me.set_username("mira");
        me.set_name("Mira Lind");
        session().setUser(me);
    }
    const QString show = options.state.value(QStringLiteral("show"), QStringLiteral("carousel"));
    auto* draft = new PostDraft(widget);
    draft->setText(QStringLiteral("Morning on the ridge trail"));
    // All four are made whatever `show` is, which lets the branches below pick by index: "film"
    // takes the third, the fourth and then the first.
    const QStringList pictures{studioScenePicture("a.png", QColor(0x3a, 0x6e, 0xa5)),
                               studioScenePicture("b.png", QColor(0xa5, 0x6e, 0x3a)),
                               studioScenePicture("c.png", QColor(0x4a, 0x8a, 0x5a)),
                               studioScenePicture("d.png", QColor(0x7a, 0x4a, 0x9a))};
    if (show == QLatin1String("carousel") || show == QLatin1String("edit"))
        draft->add({pictures[0], pictures[1]});
    if (show == QLatin1String("mosaic")) {
        // The pictures go in before the layout is changed. One step of cycleLayout is taken for
        // the mosaic and two for the film, so both cases depend on the order in which the draft
        // goes through its layouts.
        draft->add(pictures);
        draft->cycleLayout();
    }
    if (show == QLatin1String("film")) {
        draft->add({pictures[2], pictures[3], pictures[0]});
        draft->cycleLayout();
        draft->cycleLayout();
    }
    if (show == QLatin1String("files")) {
        // One of each kind, with a document name long enough to test how a file row shortens or
        // wraps it.
        draft->add({pictures[2]});
        draft->addAudio(QStringLiteral("/music/ridge song.m4a"));
        draft->addDocument(QStringLiteral("/docs/route across the upper ridge, with huts and water.pdf"));
    }
    // Both stay empty except for "edit", so in the other cases the preview is built as for a new
    // post.
    std::optional<Post> edited;
    std::vector<Attachment> retained;
    if (show == QLatin1String("edit")) {
        // The same picture goes into the edited post and into the retained list. As "edit" has
        // also added two new pictures to the draft above, the preview is given one kept picture
        // and two new ones.
        const Attachment kept = sceneCachedPicture(9001, 640, 480, QColor(0x2a, 0x5a, 0x8a));
        Post post;
        post.set_id(77);
        post.set_kind("roll");
        post.set_owner_kind("user");
        post.set_owner_id(1);
        *post.add_media() = kept;
        edited = post;
        retained = {kept};
    }
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 16, 0, 0);
    // The field is not added to the column here; it is handed to the preview, and the column holds
    // only the preview.
    auto* caption = new QPlainTextEdit(widget);
    caption->setObjectName(QStringLiteral("studioPostText"));
    caption->setFrameShape(QFrame::NoFrame);
    caption->setFixedHeight(72);
    // The text is copied from the draft by hand, so the field and the draft start out the same.
    caption->setPlainText(draft->text());
    // The hint is set in a callback and read from appStrings() each time it runs, so it can follow
    // a change of language. The colour below is worked out from the skin in the same way.
    onLanguageChange(caption, [caption] { caption->setPlaceholderText(appStrings().createCaptionHint()); });
    followSkinStyle(caption, [](const KestuSkin& skin) {
        return QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(skin.text.name());
    });
    auto* preview = new LivePostPreview(draft, caption, edited, std::nullopt, retained, sceneOfflineApi(), widget);
    column->addWidget(preview);
    column->addStretch(1);
    studioSceneSettle();
}

}  // namespace

KESTU_SCENE(QStringLiteral("studio-restore-prompt"),
            {QStringLiteral("the studio's restore prompt"), QSize(420, 860), buildStudioBoard, prepareRestorePrompt});
// Phase names are compared as plain text in prepareTargetSheet, so the values listed here and
// those tested there have to be changed together.
KESTU_SCENE(QStringLiteral("studio-target-sheet"),
            {QStringLiteral("where a studio post goes; --state phase=loading|full|failed"), QSize(420, 860),
             buildStudioBoard, prepareTargetSheet});
KESTU_SCENE(QStringLiteral("post-tray"),
            {QStringLiteral("the post's media strip under the stage"), QSize(420, 860), buildPostTray, preparePostTray});
// Takes the tray's prepare function, as its rows also need nothing but the wait.
KESTU_SCENE(QStringLiteral("studio-audio-preview"),
            {QStringLiteral("audio rows of the studio"), QSize(420, 860), buildAudioPreview, preparePostTray});
KESTU_SCENE(QStringLiteral("live-post-preview"),
            {QStringLiteral("the post being composed as the feed shows it; --state "
                            "show=text|carousel|mosaic|film|files|edit"),
             QSize(420, 860), buildStudioBoard, prepareLivePostPreview});
// Starts from the empty board; the page, its mode and its extras all come from prepareRecConfirm.
KESTU_SCENE(QStringLiteral("studio-rec-confirm"),
            {QStringLiteral("the recording's confirmation with its extras"), QSize(420, 860), buildStudioBoard,
             prepareRecConfirm});

}  // namespace kestu::screenshot
