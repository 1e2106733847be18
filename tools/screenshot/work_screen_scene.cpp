// The screen of a work space over the demo world: "Atlas office" with its tab
// strip as a row or as the section menu, the tab dialog of its author, and
// the welcome panel "Harbor studio" shows someone outside.
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/screens/spaces/space_door.h"
#include "app/screens/spaces/space_rooms.h"
#include "app/screens/spaces/space_welcome.h"
#include "app/screens/work/work_screen.h"
#include "kestu_space.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Builds the whole screen of a work space from the demo world, seen either by the author of "Atlas
// office" or by someone outside "Harbor studio". The screen gets factories for its rooms, door and
// welcome parts, and the build step waits until tabs or the welcome panel appear. For the author
// it then selects the docs tab and waits for its list. The prepare step opens the section menu or
// the tab dialog on top.
QWidget* buildWorkScreenScene(const SceneOptions& options)
{
    const QString state = options.state.value(QStringLiteral("state"), QStringLiteral("strip"));
    const bool outside = state == QLatin1String("welcome");
    DemoWorld& world = demoWorld(0);
    installWorkTabs();
    WorkScreenInputs in;
    // The chat is looked up by kind and title, and the title given to the screen below has to name
    // the same space.
    in.chat.set_id(world.value(QStringLiteral("SELECT id FROM chats WHERE kind = 'work' AND title = '%1'")
                                   .arg(outside ? QStringLiteral("Harbor studio") : QStringLiteral("Atlas office"))));
    in.chat.set_kind("work");
    in.chat.set_title(outside ? "Harbor studio" : "Atlas office");
    // An empty role marks the viewer as not a member.
    in.myRole = outside ? QString() : QStringLiteral("author");
    // Each factory returns a widget made under the parent it is handed, so Qt's parent owns it;
    // the callbacks are moved on into the part.
    in.parts.rooms = [](std::uint64_t id, const QString& role, std::function<void(const SpaceResponse&)> onLoaded,
                        QWidget* parent) -> QWidget* {
        SpaceRoomsInputs rooms;
        rooms.spaceId = id;
        rooms.role = role;
        rooms.onLoaded = std::move(onLoaded);
        return new SpaceRooms(std::move(rooms), parent);
    };
    in.parts.door = [](const SpaceResponse& response, std::function<void()> onChanged, QWidget* parent) -> QWidget* {
        return new SpaceDoor(response.space(), QString::fromStdString(response.my_role()),
                             QString::fromStdString(response.join_state()),
                             {response.pending().begin(), response.pending().end()}, std::move(onChanged), parent);
    };
    in.parts.welcome = [](const SpaceResponse& response, std::function<void()> onChanged, QWidget* parent) -> QWidget* {
        return new SpaceWelcome(response, std::move(onChanged), parent);
    };
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* screen = new WorkScreen(std::move(in), board);
    column->addWidget(screen);
    // A member ends the wait with tabs, an outsider with the welcome panel, so either one is
    // enough.
    sceneSpin([screen] { return !screen->tabs().empty() || screen->welcome() != nullptr; });
    // The docs tab, with its page tree, behind the strip.
    if (!outside) {
        screen->select(WorkTab::docs);
        // The tab's body may not exist right after the selection, so it is checked before its list
        // is looked for.
        sceneSpin([screen] {
            auto* docs = screen->bodyOf(WorkTab::docs);
            return docs && docs->findChild<QWidget*>(QStringLiteral("docsList"));
        });
    }
    return board;
}

// Acts on the menu and tab-dialog states; strip and welcome are complete after the build.
void prepareWorkScreenScene(QWidget* root, const SceneOptions& options)
{
    const QString state = options.state.value(QStringLiteral("state"), QStringLiteral("strip"));
    auto* screen = root->findChild<WorkScreen*>();
    if (!screen)
        return;
    // At a width where the strip still fits as a row there is no menu to open, so this state needs
    // the narrow size.
    if (state == QLatin1String("menu") && screen->strip() && !screen->strip()->isRow())
        screen->strip()->openMenu();
    if (state == QLatin1String("tab-dialog"))
        screen->configureTabs();
    // The condition never holds, so this simply lets events run for a while and the menu or dialog
    // settle.
    sceneSpin([] { return false; }, 300);
}

}  // namespace

KESTU_SCENE(QStringLiteral("work-screen"),
            {QStringLiteral("The screen of a work space (--state strip|menu|welcome|tab-dialog; menu at 420 px)"),
             QSize(1280, 860), buildWorkScreenScene, prepareWorkScreenScene});

}  // namespace kestu::screenshot
