// The settings controls: captions over cards of switch rows, on and off,
// with and without subtitles, and a row without an action.
#include <QtWidgets/QVBoxLayout>

#include "app/widgets/settings_controls.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

QWidget* buildSettingsControls(const SceneOptions&)
{
    // Turned off before the rows are made, so that a picture does not catch a control halfway
    // through an animation.
    Pressable::setAnimationDuration(0);
    auto* board = new Board;
    // Being the board's layout, it makes the board the parent of the widgets added below, so
    // deleting the board frees them.
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(16, 20, 16, 20);
    column->setSpacing(6);
    // Does nothing when called, yet it counts as an action, which sets these rows apart from the
    // one that is given none.
    auto keep = [](bool) {};
    column->addWidget(new SectionLabel(QStringLiteral("Playback")));
    column->addWidget(new SettingsPanel({
        new SwitchRow(QStringLiteral("Autoplay videos"), QStringLiteral("Videos in chats and the feed start muted"),
                      true, keep),
        new SwitchRow(QStringLiteral("Loop short videos"), {}, false, keep),
        new SwitchRow(QStringLiteral("High quality video"),
                      QStringLiteral("Uses more data; on a slow connection pictures and videos take longer to "
                                     "arrive"),
                      false, keep),
    }));
    column->addSpacing(14);
    column->addWidget(new SectionLabel(QStringLiteral("Appearance")));
    // The first row gets an empty action, the case of a switch that cannot be used, beside a
    // normal one.
    column->addWidget(new SettingsPanel({
        new SwitchRow(QStringLiteral("Glass effect"), QStringLiteral("Not available on this skin"), false, {}),
        new SwitchRow(QStringLiteral("Avatar sheen"), {}, true, keep),
    }));
    // Takes up the spare height, so the cards keep their natural size at the top.
    column->addStretch(1);
    return board;
}

}  // namespace

KESTU_SCENE(QStringLiteral("settings-controls"),
            {QStringLiteral("settings cards, captions and switch rows"), QSize(420, 560), buildSettingsControls, {}});

}  // namespace kestu::screenshot
