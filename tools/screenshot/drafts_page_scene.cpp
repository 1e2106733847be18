// The studio's drafts page over the demo world, signed in: the grid with a
// card of each preview kind (a story, a video whose file has gone, a
// picture, an article's text, a story's text card, the placeholders), and
// the loading, error and empty states (--state phase=empty|full|loading|error;
// empty unless told, since the full grid's previews arrive at their own pace).
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/net/session.h"
#include "app/studio/drafts_page.h"
#include "app/studio/studio_draft.h"
#include "app/studio/studio_state.h"
#include "kestu_auth.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

using DraftsSceneJson = nlohmann::ordered_json;

// Paints a picture from fixed shapes and colours, so it comes out the same each time, and returns
// its path. The file name is fixed too: a second call with the same folder writes over the first
// picture.
QString draftsScenePicture(const QString& folder)
{
    const QString path = folder + QStringLiteral("/drafts-scene-photo.png");
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(QColor(0x2E, 0x6F, 0x8E));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF4, 0xC4, 0x30));
    p.drawEllipse(QRect(480, 90, 180, 180));
    p.setBrush(QColor(0x1F, 0x3B, 0x2C));
    p.drawRect(QRect(0, 420, 800, 180));
    // Painting has to be finished before the image is saved, while p is still in scope.
    p.end();
    image.save(path);
    return path;
}

// Takes a real snapshot of a studio state, so the draft has the fields that the studio itself
// writes, and then blanks the placeholder text. Callers change just the fields that their kind of
// card needs.
DraftsSceneJson draftsSceneState(StudioMode mode)
{
    StudioState state;
    state.mode = mode;
    state.postText = QStringLiteral("x");
    DraftsSceneJson json = *studioSnapshot(state);
    json["postText"] = "";
    return json;
}

// Builds seven states first and saves them afterwards, each as a draft of the account. Their order
// in the vector decides their age, the first being the newest.
void writeDraftsSceneDrafts(const QString& account, const QString& folder)
{
    const QString photo = draftsScenePicture(folder);
    std::vector<DraftsSceneJson> states;
    {
        DraftsSceneJson s = draftsSceneState(StudioMode::post);
        // Naming the array makes the value a list even with a single path in it.
        s["postFiles"] = DraftsSceneJson::array({photo.toStdString()});
        states.push_back(s);
    }
    {
        DraftsSceneJson s = draftsSceneState(StudioMode::story);
        s["mode"] = "story";
        s["story"] = photo.toStdString();
        s["storyEdits"] = DraftsSceneJson::object();
        states.push_back(s);
    }
    {
        DraftsSceneJson s = draftsSceneState(StudioMode::rec);
        s["mode"] = "rec";
        // Nothing here writes this file, so the path leads nowhere on purpose.
        s["recCut"] = (folder + QStringLiteral("/gone-cut.mp4")).toStdString();
        states.push_back(s);
    }
    {
        DraftsSceneJson s = draftsSceneState(StudioMode::article);
        s["mode"] = "article";
        // The shape is spelled out with array and object, because the library would otherwise
        // apply its own rule that a braced list of pairs led by strings becomes an object.
        s["article"] = DraftsSceneJson::array(
            {DraftsSceneJson::object({{"type", "text"}, {"value", "Autumn on the ridge trail"}}),
             DraftsSceneJson::object(
                 {{"type", "text"},
                  {"value", "We left before sunrise and walked the long way round the lake, past the old mill, "
                            "the birch wood and the first snow on the pass."}})});
        states.push_back(s);
    }
    {
        DraftsSceneJson s = draftsSceneState(StudioMode::story);
        s["mode"] = "story";
        // No story file is set here, so the caption and the colour are what the card has to show.
        s["caption"] = "Back on Sunday";
        s["cardColor"] = 0xFF8E3A6F;
        states.push_back(s);
    }
    {
        DraftsSceneJson s = draftsSceneState(StudioMode::post);
        s["postFiles"] = DraftsSceneJson::array({(folder + QStringLiteral("/gone.jpg")).toStdString()});
        states.push_back(s);
    }
    {
        DraftsSceneJson s = draftsSceneState(StudioMode::post);
        // The flag is set without any file or text beside it, which leaves the card nothing to
        // preview.
        s["video"] = true;
        states.push_back(s);
    }
    // A minute apart, so every drawing lists them in the same order.
    const QDateTime newest = QDateTime(QDate(2026, 3, 14), QTime(9, 30));
    // Counts the records that were stamped, not the turns of the loop, so a draft that could not
    // be created leaves no gap. The first gets 9:30, the second 9:29, and the seventh 9:24.
    int minutes = 0;
    for (DraftsSceneJson& state : states) {
        auto draft = StudioDraft::create(account);
        if (!draft)
            continue;
        const Future<bool> saving = draft->save(std::move(state));
        // The save must be over before the time is set below, since a later write would put the
        // present time back.
        sceneSpin([&] { return saving.isDone(); }, 3000);
        QFile record(draft->directory() + QStringLiteral("/state.json"));
        // The file has to be open for its time to be set, and ReadWrite keeps its contents where
        // WriteOnly would empty it.
        if (record.open(QIODevice::ReadWrite))
            record.setFileTime(newest.addSecs(-60 * minutes++), QFileDevice::FileModificationTime);
    }
}

QWidget* buildDraftsPage(const SceneOptions&) { return new Board; }

// Opens the page over the empty board and brings it to the phase asked for. The drafts are written
// before the page opens, so that its first load finds them.
void prepareDraftsPage(QWidget* widget, const SceneOptions& options)
{
    const QString phase = options.state.value(QStringLiteral("phase"), QStringLiteral("empty"));
    DemoWorld& world = demoWorld();
    const User* user = session().user();
    // Without a signed-in user there is no account to write under, and "full" then adds no drafts.
    if (user && phase == QLatin1String("full"))
        writeDraftsSceneDrafts(QString::number(user->id()), world.folder.path());
    QApplication::processEvents();
    StudioDraftsPage* page = openStudioDrafts(widget);
    // Returns before the wait below, so the loading state stays on show.
    if (phase == QLatin1String("loading")) {
        page->showLoading();
        return;
    }
    // The first load is waited for before the failure is shown; ending later, it could replace the
    // error.
    sceneSpin([&] { return page->loads() > 0; }, 5000);
    if (phase == QLatin1String("error"))
        page->showFailure();
    QApplication::processEvents();
    // card(i) gives null past the last card, which ends the loop. repaint() paints at once instead
    // of queueing, so each card has been painted before the wait for pictures begins.
    for (int i = 0; page->card(i); ++i)
        page->card(i)->repaint();
    scenePicturesSettle(page);
    // The condition is never true, so this is a plain wait of 600 ms with events still being
    // handled.
    sceneSpin([] { return false; }, 600);
}

}  // namespace

KESTU_SCENE(QStringLiteral("studio-drafts"),
            {QStringLiteral("the studio's drafts page; --state phase=empty|full|loading|error"), QSize(420, 860),
             buildDraftsPage, prepareDraftsPage});

}  // namespace kestu::screenshot
