/*
 * These widgets make up the top of a space's home and adjust themselves to shared notifiers. The
 * header and the spacer recompute their clearance when the docks change, and the spacer also does
 * so when settings change. The about card keeps its own copy of the space and recounts the people
 * in its voice rooms on each presence or language change. That count drives one chain: the number
 * becomes a text, and an empty text hides the line and, without a description, the whole card.
 */
#include "app/screens/spaces/space_about.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/l10n/app_localizations.h"
#include "app/protocol/chat.h"
#include "app/screens/shell/docks.h"
#include "app/screens/shell/shell_bars.h"
#include "app/screens/spaces/space_text.h"
#include "app/theme/live_look.h"
#include "app/theme/skin_paint.h"
#include "app/theme/theme.h"
#include "app/voice/voice_controller.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/icons.h"
#include "kestu.pb.h"

namespace kestu {

namespace {


}  // namespace

// --- header ---

SpaceHeader::SpaceHeader(const Chat& chat, int memberCount, bool centered, const QString& description, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("space header"));
    const QString name = nameOf(chat);
    const QString handle =
        chat.handle().empty() ? QString() : QStringLiteral("@") + QString::fromStdString(chat.handle());
    const auto text = [](const KestuSkin& skin) { return skin.text; };
    const auto secondary = spaceSubtext;
    // The two layouts show different facts: the centred one leaves out `memberCount`, the compact
    // one leaves out `description`. Either branch must install a layout, since followClearance()
    // uses it without a check.
    if (centered) {
        auto* column = new QVBoxLayout(this);
        column->setSpacing(6);
        column->addWidget(new GlossyAvatar(name, 84, chat.avatar_id(), false, {}, this), 0, Qt::AlignHCenter);
        column->addWidget(new SpaceText(name, 20, 700, text, 2, Qt::AlignHCenter, this));
        if (!handle.isEmpty())
            column->addWidget(new SpaceText(handle, 14, 400, secondary, 1, Qt::AlignHCenter, this));
        if (!description.isEmpty())
            column->addWidget(new SpaceText(description, 14, 400, text, 4, Qt::AlignHCenter, this));
    } else {
        auto* row = new QHBoxLayout(this);
        row->setSpacing(14);
        row->addWidget(new GlossyAvatar(name, 56, chat.avatar_id(), false, {}, this), 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* title = new SpaceText(name, 19, 700, text, 2, Qt::AlignLeft, this);
        title->setObjectName(QStringLiteral("space name"));
        column->addWidget(title);
        if (!handle.isEmpty())
            column->addWidget(new SpaceText(handle, 14, 400, secondary, 1, Qt::AlignLeft, this));
        if (memberCount > 0) {
            auto* count = new SpaceText(QString(), 13, 400, secondary, 1, Qt::AlignLeft, this);
            // The label is created empty and gets its words from this callback. The number is
            // captured by value, so it stays the one given at construction.
            onLanguageChange(count, [count, memberCount] { count->setText(appStrings().roleMembersCount(memberCount)); });
            count->setObjectName(QStringLiteral("member count"));
            column->addWidget(count);
        }
        // Keeps the text lines together at the top when the avatar beside them is taller.
        column->addStretch(1);
        row->addLayout(column, 1);
    }
    connect(&dockClearance(), &ChangeNotifier::changed, this, &SpaceHeader::followClearance);
    followClearance();
}

SpaceHeader::~SpaceHeader() = default;

// A space with no title and the handle "kite" is named "@kite". The header then also shows "@kite"
// on its handle line, because that line depends only on the handle.
QString SpaceHeader::nameOf(const Chat& chat)
{
    return chat.title().empty() ? QStringLiteral("@") + QString::fromStdString(chat.handle())
                                : QString::fromStdString(chat.title());
}

void SpaceHeader::followClearance()
{
    // The two clearances are added before the fraction is cut off: if they come to 76.5, the top
    // margin is 16 + 76 = 92.
    const int top = 16 + int(floatingHeaderClearance() + dockClearance().value());
    layout()->setContentsMargins(16, top, 16, 8);
}

// --- about card ---

SpaceAbout::SpaceAbout(const SpaceResponse& space, QWidget* parent)
    : QWidget(parent)
    , _space(space)
{
    setObjectName(QStringLiteral("space about"));
    followSkin(this);
    // Decided once, from the stored copy; a room added to the space later does not change it.
    bool voiceRooms = false;
    for (const Chat& room : _space.children())
        voiceRooms = voiceRooms || isVoiceRoom(room);
    // With nothing to show now or later, the card ends here at zero height. No signals are
    // connected, so refreshStats(), which needs `_stats` and `_statsText`, is never reached with
    // them null.
    if (_space.description().empty() && !voiceRooms) {
        setFixedHeight(0);
        hide();
        return;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    if (!_space.description().empty()) {
        auto* description = new SpaceText(
            QString::fromStdString(_space.description()), 14, 400, [](const KestuSkin& skin) { return skin.text; }, 12,
            Qt::AlignLeft, this);
        description->setObjectName(QStringLiteral("about description"));
        column->addWidget(description);
    }
    // The icon and the text share this wrapper, so one call shows or hides both.
    _stats = new QWidget(this);
    auto* stats = new QHBoxLayout(_stats);
    stats->setContentsMargins(0, 0, 0, 0);
    stats->setSpacing(6);
    stats->addWidget(new SpaceIcon(Icons::graphicEq, 16, 18, [](const KestuSkin& skin) { return skin.success; }, _stats));
    _statsText = new SpaceText(
        {}, 13, 600, [](const KestuSkin& skin) { return skin.text; }, 1, Qt::AlignLeft, _stats);
    _statsText->setObjectName(QStringLiteral("about in voice"));
    stats->addWidget(_statsText);
    stats->addStretch(1);
    column->addWidget(_stats);
    connect(&voicePresence(), &ChangeNotifier::changed, this, &SpaceAbout::refreshStats);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &SpaceAbout::refreshStats);
    // Sets the first text and visibility; until then the line is empty.
    refreshStats();
}

SpaceAbout::~SpaceAbout() = default;

// Rooms with 2, 0 and 3 people give 5. Sizes are simply added, so someone listed in two rooms
// counts twice.
int SpaceAbout::inVoice() const
{
    int sum = 0;
    for (const Chat& room : _space.children())
        if (isVoiceRoom(room))
            sum += int(voicePresence().inRoom(room.id()).size());
    return sum;
}

// Zero gives an empty string, which refreshStats() takes as the sign to hide the line.
QString SpaceAbout::statsText() const
{
    const int count = inVoice();
    return count > 0 ? AppLocalizations::of(this).spaceInVoice(count) : QString();
}

// Runs at construction and again on every presence or language change, so it must work from any
// earlier state. It sets the visibility of both the line and the card each time instead of only on
// a change.
void SpaceAbout::refreshStats()
{
    const QString text = statsText();
    _statsText->setText(text);
    _stats->setVisible(!text.isEmpty());
    // Without a description the card waits, empty, for someone in voice.
    setVisible(!_space.description().empty() || !text.isEmpty());
}

void SpaceAbout::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The card is drawn 4 pixels inside the widget, which leaves a rim for the shadow: a 300 by
    // 100 widget gets a 292 by 92 card. The order matters, as the fill covers the shadow's inner
    // part and the border goes on top.
    const QRectF card = QRectF(rect()).adjusted(4, 4, -4, -4);
    paintBoxShadow(p, card, skin.radius, false, skin.accentGlow(0.35));
    QPainterPath path;
    path.addRoundedRect(card, skin.radius, skin.radius);
    p.fillPath(path, skin.panelLight().brush(card));
    // A copy, so that lowering the alpha leaves the skin's accent untouched.
    QColor border = skin.accent;
    border.setAlphaF(0.45);
    p.setPen(QPen(border, 1));
    p.drawPath(path);
}

// --- clearance ---

SpaceClearance::SpaceClearance(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("space clearance"));
    // The spacer is only empty room, so mouse events pass through to what lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&dockClearance(), &ChangeNotifier::changed, this, &SpaceClearance::refresh);
    connect(&appSettings(), &SettingsController::changed, this, &SpaceClearance::refresh);
    refresh();
}

// Static, so other code can ask for the same height without having a spacer. The sum is cut to
// whole pixels at the end: 56 + 8 + 20.5 gives 84.
int SpaceClearance::clearance() { return int(floatingHeaderClearance() + 8 + dockClearance().value()); }

void SpaceClearance::refresh() { setFixedHeight(clearance()); }

}  // namespace kestu
