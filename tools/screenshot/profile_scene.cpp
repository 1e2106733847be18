// The own page, its sections and the wall composer.
//   profile-page --state loading|decorated|sections|archive
//   profile-sections --state settings|dialog
//   wall-composer --state empty|filled|guest
// "loading" is a page with nobody signed in, which waits for ever; the
// other pages are Alice's in the demo world. Decorations rest at the start
// of their loops, so every drawing is alike.
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/settings.h"
#include "app/feed/owner_posts.h"
#include "app/net/session.h"
#include "app/media_views/cached_image.h"
#include "app/screens/profile/profile_backdrop.h"
#include "app/screens/profile/profile_sections.h"
#include "app/screens/profile/profile_view.h"
#include "app/screens/profile/wall_composer.h"
#include "kestu.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

QString profileSceneState(const SceneOptions& options, const QStringList& known, const QString& fallback)
{
    for (const QString& name : known)
        if (options.state.contains(name))
            return name;
    return options.state.value(QStringLiteral("state"), fallback);
}

void profileSceneRest()
{
    appSettings().setLiveEffects(false);
    atSceneEnd([] { appSettings().setLiveEffects(true); });
}

QWidget* buildProfilePage(const SceneOptions& options)
{
    profileSceneRest();
    const QString state = profileSceneState(
        options, {QStringLiteral("loading"), QStringLiteral("decorated"), QStringLiteral("sections"),
                  QStringLiteral("archive")},
        QStringLiteral("decorated"));
    if (state != QLatin1String("loading"))
        demoWorld(0);
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* page = new ProfileView(true, {}, board);
    column->addWidget(page);
    if (state != QLatin1String("loading"))
        sceneSpin([page] { return !page->isLoading(); }, 6000);
    if (state == QLatin1String("sections") && page->profile() && page->profile()->content().sections_size() > 0)
        page->chooseSection(QString::fromStdString(page->profile()->content().sections(0).id()));
    if (state == QLatin1String("archive"))
        page->setArchiveMode(true);
    // Signed out, the page stays loading: nothing is on its way.
    if (state == QLatin1String("loading"))
        return board;
    // The wall's posts and the pictures arrive before the drawing.
    sceneSpin([page] { return page->posts() && !page->posts()->loading(); }, 4000);
    // The cards in sight are all made before the drawing, as a scroll would.
    for (int pass = 0; pass < 4; ++pass) {
        QApplication::processEvents();
        if (page->posts())
            page->posts()->buildMoreIfSeen();
    }
    // The cards lay their media out on the turns after they are made.
    sceneSpin([] { return false; }, 600);
    for (int pass = 0; pass < 4; ++pass) {
        QApplication::processEvents();
        if (page->posts())
            page->posts()->buildMoreIfSeen();
    }
    // The page's wallpaper is there before the drawing, as are the cards' pictures.
    sceneSpin(
        [page] {
            CachedImageWidget* wallpaper = page->backdrop() ? page->backdrop()->wallpaper() : nullptr;
            return !wallpaper || wallpaper->image().state() == CachedImage::State::shown ||
                   wallpaper->image().state() == CachedImage::State::failed;
        },
        6000);
    scenePicturesSettle(board);
    return board;
}

ProfileSection profileSceneSection(const char* id, const char* title, bool grid)
{
    ProfileSection section;
    section.set_id(id);
    section.set_title(title);
    section.set_grid(grid);
    return section;
}

QWidget* buildProfileSections(const SceneOptions&)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    auto* content = new ProfileContent;
    content->set_wall_guests(true);
    *content->add_sections() = profileSceneSection("1", "Trips", false);
    *content->add_sections() = profileSceneSection("2", "Photos", true);
    *content->add_sections() = profileSceneSection("3", "Hut maps", false);
    std::vector<ProfileSection> sections(content->sections().begin(), content->sections().end());
    column->addWidget(new ProfileSectionTabs(sections, QStringLiteral("2"), [](QString) {}));
    auto* settings = new ProfileContentSettings(content, true, true);
    // The content lives as long as the editor that changes it.
    QObject::connect(settings, &QObject::destroyed, [content] { delete content; });
    column->addWidget(settings);
    column->addStretch(1);
    return board;
}

void prepareProfileSections(QWidget* board, const SceneOptions& options)
{
    if (options.state.contains(QStringLiteral("dialog")) ||
        options.state.value(QStringLiteral("state")) == QLatin1String("dialog"))
        if (auto* settings = board->findChild<ProfileContentSettings*>())
            settings->editSection(1);
}

QWidget* buildWallComposer(const SceneOptions& options)
{
    const QString state = profileSceneState(
        options, {QStringLiteral("empty"), QStringLiteral("filled"), QStringLiteral("guest")}, QStringLiteral("filled"));
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 24, 0, 0);
    Profile owner;
    owner.set_kind("user");
    owner.set_id(7);
    owner.set_is_public(true);
    auto* composer = new WallComposer(owner, QString(), state == QLatin1String("guest"));
    column->addWidget(composer);
    column->addStretch(1);
    if (state == QLatin1String("filled")) {
        composer->setText(QStringLiteral("Three days along the lakes, every hut on the map."));
        for (const char* name : {"lakes.jpg", "hut-map.pdf"}) {
            Attachment file;
            file.set_id(name[0] == 'l' ? 41 : 42);
            file.set_filename(name);
            file.set_mime_type(name[0] == 'l' ? "image/jpeg" : "application/pdf");
            runLogged(composer->add([file]() -> QCoro::Task<std::optional<Attachment>> { co_return file; }),
                      QStringLiteral("scene: wall file"));
        }
        sceneSpin([composer] { return composer->attachments().size() == 2; }, 2000);
    }
    return board;
}

}  // namespace

KESTU_SCENE(QStringLiteral("profile-page"),
            {QStringLiteral("the own page (--state loading|decorated|sections|archive)"), QSize(420, 900),
             buildProfilePage, nullptr});
KESTU_SCENE(QStringLiteral("profile-sections"),
            {QStringLiteral("the section tabs and the page's content settings (--state settings|dialog)"),
             QSize(420, 800), buildProfileSections, prepareProfileSections});
KESTU_SCENE(QStringLiteral("wall-composer"),
            {QStringLiteral("the composer of a wall (--state empty|filled|guest)"), QSize(420, 320), buildWallComposer,
             nullptr});

}  // namespace kestu::screenshot
