/*
 * Builds what a space shows to someone who is outside it. SpaceWelcome looks for a ban once, in
 * its constructor: with one it holds nothing but a SpaceBannedView, without one a scrolled column
 * that ends in the door. An appeal runs as a coroutine and hands the server's answer to a
 * callback; the welcome panel drops that answer and only passes on that something changed. Neither
 * view reads the space again after construction, so showing a new state takes a new widget.
 */
#include "app/screens/spaces/space_welcome.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/space.h"
#include "app/screens/spaces/space_about.h"
#include "app/screens/spaces/space_door.h"
#include "app/screens/spaces/space_text.h"
#include "app/theme/theme.h"
#include "app/widgets/brand.h"
#include "app/widgets/buttons.h"
#include "app/widgets/icons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/toast.h"
#include "kestu.pb.h"

namespace kestu {

namespace {


}  // namespace

// --- the banned view ---

SpaceBannedView::SpaceBannedView(const SpaceResponse& space, std::function<void(SpaceResponse)> onAppealed,
                                 QWidget* parent)
    : QWidget(parent)
    , _space(space)
    , _onAppealed(std::move(onAppealed))
{
    setObjectName(QStringLiteral("space banned"));
    const AppLocalizations& strings = AppLocalizations::of(this);
    const SpaceBan& ban = _space.my_ban();
    const auto text = [](const KestuSkin& skin) { return skin.text; };
    const auto secondary = spaceSubtext;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 32, 24, 24);
    column->setSpacing(12);
    column->addWidget(new SpaceIcon(Icons::block, 48, 48, [](const KestuSkin& skin) { return skin.danger; }, this),
                      0, Qt::AlignHCenter);
    auto* title = new SpaceText(strings.spaceBannedTitle(QString::fromStdString(_space.space().title())), 18, 700, text,
                                3, Qt::AlignHCenter, this);
    title->setObjectName(QStringLiteral("banned title"));
    column->addWidget(title);
    if (!ban.reason().empty()) {
        auto* reason = new SpaceText(strings.spaceBannedReason(QString::fromStdString(ban.reason())), 14, 400,
                                     secondary, 6, Qt::AlignHCenter, this);
        reason->setObjectName(QStringLiteral("banned reason"));
        column->addWidget(reason);
    }
    if (ban.has_appeal()) {
        const std::string& status = ban.appeal().status();
        // Only "open" and "rejected" are matched by name; an appeal with any other status text, an
        // empty one included, reads as accepted.
        const QString line = status == "open"       ? strings.spaceAppealWaiting()
                             : status == "rejected" ? strings.spaceAppealWasRejected()
                                                    : strings.spaceAppealAccepted();
        auto* state = new SpaceText(line, 14, 500, text, 3, Qt::AlignHCenter, this);
        state->setObjectName(QStringLiteral("appeal state"));
        column->addWidget(state);
    }
    // When no appeal may be made, `_field` and `_send` stay null, and send() relies on that null
    // to do nothing.
    if (mayAppealBan(ban)) {
        InsetField::Options options;
        options.hint = strings.spaceAppealHint();
        options.maxLines = 5;
        _field = new InsetField(options, this);
        _field->setObjectName(QStringLiteral("appeal text"));
        column->addWidget(_field);
        _send = new GlossyButton(
            strings.spaceAppealSend(), [this] { runLogged(send(), QStringLiteral("spaces: send an appeal")); }, true,
            0.8, {}, this);
        _send->setObjectName(QStringLiteral("appeal send"));
        column->addWidget(_send);
    }
    column->addStretch(1);
}

SpaceBannedView::~SpaceBannedView() = default;

// Replaces the constructor's side margins on each resize. A width of 1000 gives (1000 - 560) / 2 =
// 220 a side and a column of 560; a width of 600 would give 20, so the floor of 24 applies.
void SpaceBannedView::resizeEvent(QResizeEvent* event)
{
    // On a wide window the column stays readable in the middle.
    const int side = std::max(24, (width() - 560) / 2);
    layout()->setContentsMargins(side, 32, side, 24);
    QWidget::resizeEvent(event);
}

QCoro::Task<void> SpaceBannedView::send()
{
    if (!_field || _busy)
        co_return;
    const QString text = _field->text().trimmed();
    if (text.isEmpty())
        co_return;
    // Set before the first wait, so a second press during the request returns at the check above
    // instead of sending the appeal twice.
    _busy = true;
    // The view can be destroyed while the request is under way; after the wait, members may be
    // touched only if this pointer still holds.
    const QPointer<SpaceBannedView> alive(this);
    try {
        auto sending = api::spaceAppeal(session().api(), _space.space().id(), text);
        SpaceResponse answer = co_await sending;
        if (alive && _onAppealed)
            _onAppealed(std::move(answer));
    } catch (const ApiException& refusal) {
        // The toasts use no member, so a failure is reported even when the view has gone in the
        // meantime.
        showAppToast(refusal.message());
    } catch (...) {
        showAppToast(friendlyError(std::current_exception()));
    }
    // Asked again because the callback may have led to this view's removal. Clearing the flag
    // after a failure too lets the user try again, with the typed text still in the field.
    if (alive)
        _busy = false;
}

// --- the welcome panel ---

SpaceWelcome::SpaceWelcome(const SpaceResponse& space, std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("space welcome"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A ban ends the constructor early: `_door` stays null and `_wayIn` empty, so door() and
    // wayInText() have nothing to give for a banned user.
    if (space.has_my_ban()) {
        _banned = new SpaceBannedView(
            space,
            [onChanged](SpaceResponse) {
                if (onChanged)
                    onChanged();
            },
            this);
        outer->addWidget(_banned);
        return;
    }
    const Chat& chat = space.space();
    const DoorState state = doorStateFor(chat.join_policy(), space.join_state(), space.my_role());
    const bool shut = state == DoorState::shut;
    const bool work = chat.kind() == "work";
    // Worded in the current language, again after a change.
    const auto wayInNow = [shut, work] {
        // Closed is tested first, so a work space that is shut says it is closed rather than how
        // work spaces are entered. The strings are looked up on each call, as the lambda runs
        // again after a language change.
        const AppLocalizations& strings = appStrings();
        return shut ? strings.spaceWelcomeClosed() : work ? strings.spaceWelcomeWork() : strings.spaceWelcomeCommunity();
    };
    _wayIn = wayInNow();

    auto* scroll = spaceScrollArea(this);
    // Made without a parent; the scroll area takes ownership in setWidget() at the end.
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    // On a wide window the panel keeps a readable column in the middle.
    body->setMaximumWidth(640);
    scroll->setAlignment(Qt::AlignHCenter);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(14);
    column->addWidget(new SpaceHeader(chat, int(space.member_count()), false, {}, body));
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(16, 0, 16, 0);
    inner->setSpacing(14);
    const auto text = [](const KestuSkin& skin) { return skin.text; };
    const auto secondary = spaceSubtext;
    if (!space.description().empty()) {
        auto* description =
            new SpaceText(QString::fromStdString(space.description()), 15, 400, text, 20, Qt::AlignLeft, body);
        description->setObjectName(QStringLiteral("welcome description"));
        inner->addWidget(description);
    }
    // The space's own welcome text is framed to set it apart from the description, and an empty
    // one leaves out the frame as well.
    if (!space.config().welcome().empty()) {
        auto* frame = new SpaceFrame(body);
        auto* framed = new QVBoxLayout(frame);
        framed->setContentsMargins(14, 12, 14, 12);
        auto* welcome =
            new SpaceText(QString::fromStdString(space.config().welcome()), 14, 400, text, 40, Qt::AlignLeft, frame);
        welcome->setObjectName(QStringLiteral("welcome text"));
        framed->addWidget(welcome);
        inner->addWidget(frame);
    }
    auto* wayIn = new QHBoxLayout;
    wayIn->setSpacing(8);
    wayIn->addWidget(new SpaceIcon(Icons::lock, 16, 16, secondary, body), 0, Qt::AlignTop);
    auto* wayInText = new SpaceText(_wayIn, 13.5, 400, secondary, 4, Qt::AlignLeft, body);
    wayInText->setObjectName(QStringLiteral("welcome way in"));
    // The label is the context object, so the connection ends with it. `_wayIn` is renewed
    // together with the label to keep wayInText() equal to what is on screen.
    connect(&localeNotifier(), &LocaleNotifier::changed, wayInText, [this, wayInText, wayInNow] {
        _wayIn = wayInNow();
        wayInText->setText(_wayIn);
    });
    wayIn->addWidget(wayInText, 1);
    inner->addLayout(wayIn);
    std::vector<JoinRequest> pending(space.pending().begin(), space.pending().end());
    // `onChanged` can be moved here because the banned branch, the other place that uses it, has
    // already returned.
    _door = new SpaceDoor(chat, QString::fromStdString(space.my_role()), QString::fromStdString(space.join_state()),
                          std::move(pending), std::move(onChanged), body);
    inner->addWidget(_door);
    column->addLayout(inner);
    column->addSpacing(12);
    auto* mark = new VelkMark(64, std::nullopt, body);
    // The mark takes ownership of the effect, which fades it to 18 % so that it reads as a
    // watermark.
    auto* fade = new QGraphicsOpacityEffect(mark);
    fade->setOpacity(0.18);
    mark->setGraphicsEffect(fade);
    column->addWidget(mark, 0, Qt::AlignHCenter);
    // Takes up spare height, so short content stays at the top instead of spreading out.
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll);
}

SpaceWelcome::~SpaceWelcome() = default;

}  // namespace kestu
