// The control kit on one board: buttons, fields, badges and marks in their
// rest, pressed, hovered, focused and disabled states.
#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/skeuomorphic.h"
#include "app/widgets/themed_dropdown.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Sends the press without a release, so the button is still held down when the picture is taken.
// sendEvent delivers the event before it returns, which is why it can live on the stack.
void press(QWidget* w)
{
    // Taken as QRectF so that odd sizes keep their half pixel: a width of 45 gives 22.5, where
    // QRect::center would give 22.
    const QPointF c = QRectF(w->rect()).center();
    QMouseEvent down(QEvent::MouseButtonPress, c, w->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &down);
}

// An enter event with no leave after it: the hovered look stays without a real pointer over the
// widget.
void hover(QWidget* w)
{
    const QPointF c = QRectF(w->rect()).center();
    QEnterEvent enter(c, c, w->mapToGlobal(c));
    QCoreApplication::sendEvent(w, &enter);
}

// The caller gets a board not yet shown and owns it. Buttons and fields made without a parent get
// the board as theirs once their column joins the grid, so deleting the board deletes them too.
QWidget* buildKit(const SceneOptions&)
{
    // A static setting: it holds for the whole process and is not put back here.
    Pressable::setAnimationDuration(0);
    auto* board = new Board;
    auto* grid = new QGridLayout(board);
    grid->setContentsMargins(24, 20, 24, 24);
    grid->setHorizontalSpacing(28);
    grid->setVerticalSpacing(10);
    auto noop = [] {};

    // Column 1: the text buttons.
    auto* col1 = new QVBoxLayout;
    col1->setSpacing(12);
    col1->addWidget(caption(QStringLiteral("Glossy buttons"), board));
    col1->addWidget(new GlossyButton(QStringLiteral("Continue"), noop, true, 0.8));
    col1->addWidget(new GlossyButton(QStringLiteral("Not now"), noop, false));
    auto* pressed = new GlossyButton(QStringLiteral("Pressed"), noop, true, 0.8);
    // prepareKit finds the widget by this name. If the two strings stop matching, the lookup gives
    // null and the button is silently drawn at rest.
    pressed->setObjectName(QStringLiteral("pressed"));
    col1->addWidget(pressed);
    // The empty callback in place of noop is what sets this button apart from the pressed one
    // above, whose other settings are the same.
    col1->addWidget(new GlossyButton(QStringLiteral("Disabled"), {}, true, 0.8));
    col1->addWidget(new GlossyButton(QStringLiteral("Share theme"), noop, false, 0.2, Icons::image));
    col1->addSpacing(6);
    col1->addWidget(caption(QStringLiteral("Panel buttons"), board));
    auto* hovered = new PanelButton(QStringLiteral("Hovered"), noop);
    hovered->setObjectName(QStringLiteral("hovered"));
    col1->addWidget(new PanelButton(QStringLiteral("Add people"), noop, false, Icons::group));
    col1->addWidget(new PanelButton(QStringLiteral("Selected"), noop, true, Icons::check));
    // Its place in the column comes from this call, not from where it was made: it stands third,
    // below "Selected".
    col1->addWidget(hovered);
    auto* focused = new PanelButton(QStringLiteral("Keyboard focus"), noop);
    focused->setObjectName(QStringLiteral("focused"));
    col1->addWidget(focused);
    col1->addStretch(1);
    grid->addLayout(col1, 0, 0);

    // Column 2: fields, round buttons, badges and marks.
    auto* col2 = new QVBoxLayout;
    col2->setSpacing(12);
    col2->addWidget(caption(QStringLiteral("Inset fields"), board));
    col2->addWidget(new InsetField({.hint = QStringLiteral("Your e-mail"), .keyboardType = KeyboardType::email}));
    auto* handle =
        new InsetField({.hint = QStringLiteral("handle"), .prefix = QStringLiteral("@"), .autocorrect = false});
    handle->setText(QStringLiteral("velk_team"));
    col2->addWidget(handle);
    auto* eye = new GlossyCircleButton(
        Icons::visibility, [] {}, {}, 32, true);
    auto* password = new InsetField({.hint = QStringLiteral("Password"), .obscure = true, .trailing = eye});
    password->setText(QStringLiteral("correct horse"));
    col2->addWidget(password);
    auto* notes = new InsetField({.hint = QStringLiteral("Tell us what happened"), .maxLines = 3});
    col2->addWidget(notes);
    auto* focusField = new InsetField({.hint = QStringLiteral("Display name")});
    focusField->setObjectName(QStringLiteral("focusField"));
    focusField->setText(QStringLiteral("Velk Team"));
    col2->addWidget(focusField);

    col2->addSpacing(6);
    col2->addWidget(caption(QStringLiteral("Round buttons, badges and marks"), board));
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new GlossyCircleButton(Icons::add, noop, noop));
    row->addWidget(new GlossyCircleButton(Icons::send, noop));
    row->addWidget(new GlossyCircleButton(Icons::arrowDownward, noop, {}, 44, true));
    row->addWidget(new GlossyCircleButton(Icons::mic, {}, {}));
    row->addSpacing(8);
    row->addWidget(new UnreadBadge(5));
    row->addWidget(new UnreadBadge(3, QStringLiteral("@")));
    row->addWidget(new UnreadBadge(120));
    row->addWidget(new UnreadBadge(42, {}, true));
    row->addStretch(1);
    col2->addLayout(row);

    auto* names = new QHBoxLayout;
    names->setSpacing(0);
    auto* name = new QLabel(QStringLiteral("Velk Team"));
    QFont nf = name->font();
    nf.setPixelSize(16);
    nf.setWeight(QFont::DemiBold);
    name->setFont(nf);
    // Names the skin's member instead of passing a colour, so the label can follow when --live
    // changes the skin under a standing board.
    followSkinText(name, &KestuSkin::text);
    names->addWidget(name);
    names->addWidget(new VerifiedMark(17));
    names->addSpacing(18);
    auto* bot = new QLabel(QStringLiteral("Helper"));
    // Reuses the 16 pixel font set up for the first name, so both names match.
    bot->setFont(nf);
    followSkinText(bot, &KestuSkin::text);
    names->addWidget(bot);
    names->addWidget(new BotMark(11));
    names->addStretch(1);
    col2->addLayout(names);
    col2->addSpacing(6);
    col2->addWidget(caption(QStringLiteral("Dropdowns"), board));
    auto* drops = new QHBoxLayout;
    drops->setSpacing(14);
    const QList<DropdownItem> devices = {{0, QStringLiteral("Default microphone")}, {1, QStringLiteral("USB headset")}};
    drops->addWidget(themedDropdown(devices, [](const QVariant&) {}, 0, {.isExpanded = true}));
    drops->addWidget(themedDropdownField(
        QStringLiteral("Language"), {}, devices, [](const QVariant&) {}, true));
    col2->addLayout(drops);
    col2->addStretch(1);
    grid->addLayout(col2, 0, 1);
    // Equal stretch shares the width evenly where the contents allow: 820 less 48 of margins and
    // 28 of spacing leaves 372 for each column.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return board;
}

// Runs after the board has been resized and shown, so the centres used by press and hover come
// from laid out widgets.
void prepareKit(QWidget* board, const SceneOptions& options)
{
    if (auto* w = board->findChild<QWidget*>(QStringLiteral("pressed")))
        press(w);
    if (auto* w = board->findChild<QWidget*>(QStringLiteral("hovered")))
        hover(w);
    if (auto* w = board->findChild<QWidget*>(QStringLiteral("focused")))
        w->setFocus(Qt::TabFocusReason);
    // Only the key is looked up: "--state field-focus" is stored with the value 1, but
    // field-focus=0 focuses the field as well. Coming last, this takes the focus away from the
    // "Keyboard focus" button.
    if (auto* field = board->findChild<InsetField*>(QStringLiteral("focusField"));
        field && options.state.contains(QStringLiteral("field-focus")))
        field->setFocus(Qt::OtherFocusReason);
}

}  // namespace

// The size is a default that the options replace one side at a time: --width 420 alone draws the
// board at 420 by 680.
KESTU_SCENE(QStringLiteral("kit"),
            {QStringLiteral("the skinned control kit in its states"), QSize(820, 680), buildKit, prepareKit});

}  // namespace kestu::screenshot
