// The studio in its article mode over the demo world, signed in: an article
// of texts, two photos, a video, a sound and a document on the dark page
// (--state page=dark), the same on the light page (page=light), a new
// article with its hints (page=empty), and the demo user's published article
// opened for editing, its pictures where its text marks them (page=edited).
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/core/async.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/studio/article_pane.h"
#include "app/studio/create_center.h"
#include "app/studio/studio_draft.h"
#include "app/studio/studio_state.h"
#include "kestu_auth.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

using ArticleSceneJson = nlohmann::ordered_json;

QString articleScenePicture(const QString& folder, const char* name, QColor sky, QColor ground)
{
    const QString path = folder + u'/' + QLatin1String(name);
    QImage image(1200, 800, QImage::Format_RGB32);
    image.fill(sky);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF4, 0xC4, 0x30));
    p.drawEllipse(QRect(820, 120, 170, 170));
    p.setBrush(ground);
    p.drawPolygon(QPolygon({QPoint(0, 800), QPoint(0, 520), QPoint(300, 330), QPoint(560, 560), QPoint(820, 380),
                            QPoint(1200, 600), QPoint(1200, 800)}));
    p.end();
    image.save(path);
    return path;
}

// A file the studio copies into its draft; its bytes are never shown.
QString articleSceneFile(const QString& folder, const char* name)
{
    const QString path = folder + u'/' + QLatin1String(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("scene");
    return path;
}

ArticleSceneJson articleSceneBlocks(const QString& folder)
{
    const auto block = [](const char* type, const QString& value) {
        return ArticleSceneJson::object({{"type", type}, {"value", value.toStdString()}});
    };
    return ArticleSceneJson::array(
        {block("text", QStringLiteral("Three huts in two days")),
         block("text", QStringLiteral("We left the valley at six, with bread, cheese and too many maps.")),
         block("picture", articleScenePicture(folder, "article-lake.png", QColor(0x7F, 0xB8, 0xE0),
                                              QColor(0x2F, 0x5D, 0x4A))),
         block("text", QStringLiteral("The first hut sits above the lake; the keeper lights the stove for anyone "
                                      "who knocks.")),
         block("picture", articleSceneFile(folder, "article-ridge.mp4")),
         block("sound", articleSceneFile(folder, "wind-on-the-pass.m4a")),
         block("document", articleSceneFile(folder, "hut-route.pdf")),
         block("picture", articleScenePicture(folder, "article-dusk.png", QColor(0xE0, 0x8A, 0x5B),
                                              QColor(0x3B, 0x2A, 0x4E)))});
}

QWidget* buildStudioArticle(const SceneOptions&) { return new Board; }

void prepareStudioArticle(QWidget* widget, const SceneOptions& options)
{
    const QString page = options.state.value(QStringLiteral("page"), QStringLiteral("dark"));
    DemoWorld& world = demoWorld();
    const User* user = session().user();
    if (!user)
        return;
    StudioState state;
    state.mode = StudioMode::article;
    state.articleLight = page == QLatin1String("light");
    if (page == QLatin1String("dark") || page == QLatin1String("light"))
        state.article = articleSceneBlocks(world.folder.path());
    CreateCenterOptions opening;
    if (page == QLatin1String("edited")) {
        const Future<std::vector<Post>> loading =
            futureOf(api::ownerPosts(session().api(), user->id(), QStringLiteral("user")));
        sceneSpin([&] { return loading.isDone(); }, 5000);
        try {
            for (const Post& post : loading.isDone() ? loading.result() : std::vector<Post>{})
                if (post.kind() == "article") {
                    opening.editing = std::make_shared<const Post>(post);
                    // Given as the studio's draft: each drawing opens the
                    // edit itself, never an offer of an earlier one.
                    state.article = articleSavedFromPost(post);
                    state.editId = QString::number(post.id());
                    break;
                }
        } catch (const std::exception&) {
            // Without the post the scene shows a new article.
        }
    }
    // A new article has nothing to keep: the studio opens on it directly.
    if (const auto saved = studioSnapshot(state)) {
        opening.draft = StudioDraft::create(QString::number(user->id()));
        if (opening.draft) {
            const Future<bool> saving = opening.draft->save(*saved);
            sceneSpin([&] { return saving.isDone(); }, 3000);
        }
    }
    auto* studio = new CreateCenterPage(widget, std::move(opening));
    sceneSpin([&] { return !studio->restoring(); }, 5000);
    studio->setMode(StudioMode::article);
    sceneSpin([&] { return studio->articlePane() != nullptr; }, 2000);
    QApplication::processEvents();
    scenePicturesSettle(studio);
    sceneSpin([] { return false; }, 400);
}

}  // namespace

KESTU_SCENE(QStringLiteral("studio-article"),
            {QStringLiteral("the studio's article pane; --state page=dark|light|empty|edited"), QSize(420, 860),
             buildStudioArticle, prepareStudioArticle});

}  // namespace kestu::screenshot
