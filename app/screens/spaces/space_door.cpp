/*
 * Draws the way into a space and the join requests waiting there, and runs the actions behind
 * both. `state` works out the door's state from the inputs on each call, so new inputs are enough
 * to change it. `act` and `decide` follow one path: mark the action as running, `rebuild`, await
 * the server, then call `_onChanged` or keep the failure in `_error`, and finally clear the mark
 * and `rebuild` again. Each rebuild replaces the pending box and the state box, while the error
 * text is one widget that lives as long as the door.
 */
#include "app/screens/spaces/space_door.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/user.h"
#include "app/screens/spaces/space_text.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"
#include "kestu.pb.h"

namespace kestu {

namespace {

// The text a failed action leaves under the door: a refusal's own reason.
QString doorFailureText(const std::exception_ptr& error)
{
    // Rethrowing is how the type inside an exception_ptr is found. The pointer must not be null;
    // both callers pass std::current_exception() from within a catch, where it is set.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& refusal) {
        return refusal.message();
    } catch (...) {
        return friendlyError(error);
    }
}

// A small pill action: its label in the accent colour, or the danger colour
// when it undoes or refuses.
class DoorSmallAction : public Pressable {
public:
    DoorSmallAction(QString label, Callback onTap, bool destructive, QWidget* parent)
        : Pressable(parent)
        , _label(std::move(label))
        , _destructive(destructive)
    {
        setOnTap(std::move(onTap));
        // Half of the 28 pixels of height that `sizeHint` asks for, matching the round ends
        // painted below.
        setBorderRadius(14);
        // The label is only painted, so a screen reader would find no text here without this.
        setAccessibleName(_label);
    }
    QString label() const { return _label; }
    // Measured in the font that paints it, plus 12 pixels on each side: a label 50 wide asks for
    // 74 by 28.
    QSize sizeHint() const override { return {QFontMetrics(labelFont()).horizontalAdvance(_label) + 24, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const KestuSkin& skin = skinOf(this);
        const QColor tone = _destructive ? skin.danger : skin.accent;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = tone;
        fill.setAlphaF(0.12);
        QPainterPath path;
        // Half a pixel off each side keeps the smoothed edge inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
        p.fillPath(path, fill);
        p.setFont(labelFont());
        p.setPen(tone);
        p.drawText(rect(), Qt::AlignCenter, _label);
        // Ended by hand because the base class paints next, and a widget can have only one active
        // painter at a time.
        p.end();
        Pressable::paintEvent(event);
    }

private:
    QFont labelFont() const
    {
        QFont font = this->font();
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        return font;
    }
    QString _label;
    bool _destructive;
};

// Takes a part off the door. It goes on a later turn: the tap that led here
// may still be running inside it.
void doorDrop(QVBoxLayout* column, QWidget*& part)
{
    if (!part)
        return;
    // Until the deferred delete happens the part is still a child of the door, so it leaves the
    // layout and is hidden now, or it would show together with its replacement.
    column->removeWidget(part);
    part->hide();
    part->deleteLater();
    // `part` refers to the door's own member, and `rebuild` reads that member to learn whether a
    // box exists.
    part = nullptr;
}

}  // namespace

QString doorStateName(DoorState state)
{
    // Having no default lets a compiler warn when a new state lacks its name; a value outside the
    // enum ends in the empty string below.
    switch (state) {
    case DoorState::inside:
        return QStringLiteral("DoorState.inside");
    case DoorState::open:
        return QStringLiteral("DoorState.open");
    case DoorState::mayAsk:
        return QStringLiteral("DoorState.mayAsk");
    case DoorState::asked:
        return QStringLiteral("DoorState.asked");
    case DoorState::declined:
        return QStringLiteral("DoorState.declined");
    case DoorState::shut:
        return QStringLiteral("DoorState.shut");
    }
    return {};
}

SpaceDoor::SpaceDoor(const Chat& chat, QString myRole, QString joinState, std::vector<JoinRequest> pending,
                     std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent)
    , _chat(chat)
    , _myRole(std::move(myRole))
    , _joinState(std::move(joinState))
    , _pending(std::move(pending))
    , _onChanged(std::move(onChanged))
    , _column(new QVBoxLayout(this))
    , _errorText(new SpaceText(
          {}, 12.5, 400, [](const KestuSkin& skin) { return skin.danger; }, 3, Qt::AlignHCenter, this))
{
    setObjectName(QStringLiteral("space door"));
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
    _errorText->setObjectName(QStringLiteral("door error"));
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &SpaceDoor::rebuild);
    rebuild();
}

SpaceDoor::~SpaceDoor() = default;

void SpaceDoor::setInputs(const Chat& chat, QString myRole, QString joinState, std::vector<JoinRequest> pending)
{
    _chat = chat;
    _myRole = std::move(myRole);
    _joinState = std::move(joinState);
    _pending = std::move(pending);
    // The owner may call this from `_onChanged` while `act` or `decide` is still finishing, so
    // this pass can still show the busy label or a spinner; their own last rebuild clears it.
    rebuild();
}

DoorState SpaceDoor::state() const
{
    return doorStateFor(_chat.join_policy(), _joinState.toStdString(), _myRole.toStdString());
}

bool SpaceDoor::showsAnything() const
{
    const DoorState s = state();
    // Inside and shut have nothing of their own to show: someone inside with two requests waiting
    // gives true, with none and no error false.
    return !_pending.empty() || (s != DoorState::inside && s != DoorState::shut) || _error.has_value();
}

void SpaceDoor::rebuild()
{
    rebuildPending();
    const AppLocalizations& strings = AppLocalizations::of(this);
    doorDrop(_column, _stateBox);
    // The button is a child of the state box and goes with it, so in the asked, inside and shut
    // states this stays null.
    _button = nullptr;
    const DoorState s = state();
    const QString busyLabel = strings.spaceJoining();
    const auto press = [this] { runLogged(act(), QStringLiteral("spaces: door action")); };
    if (s == DoorState::open || s == DoorState::mayAsk || s == DoorState::declined) {
        _stateBox = new QWidget(this);
        auto* column = new QVBoxLayout(_stateBox);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        QString label;
        bool primary = true;
        if (s == DoorState::open) {
            label = _chat.kind() == "shop" ? strings.spaceAddShop() : strings.spaceJoin();
        } else if (s == DoorState::mayAsk) {
            label = strings.spaceRequestJoin();
        } else {
            auto* note = new SpaceText(
                strings.spaceRequestDeclined(), 13, 400, spaceSubtext, 2,
                Qt::AlignHCenter, _stateBox);
            note->setObjectName(QStringLiteral("door note"));
            column->addWidget(note);
            label = strings.spaceAskAgain();
            primary = false;
        }
        // The busy label takes the place of whichever label the state chose. The button is not
        // disabled here; `act` itself turns away a second tap.
        _button = new GlossyButton(_busy ? busyLabel : label, press, primary, 0.8, {}, _stateBox);
        _button->setObjectName(QStringLiteral("door action"));
        column->addWidget(_button);
    } else if (s == DoorState::asked) {
        auto* frame = new SpaceFrame(this);
        auto* inner = new QVBoxLayout(frame);
        inner->setContentsMargins(14, 12, 14, 12);
        auto* note = new SpaceText(
            strings.spaceRequested(), 14, 500, [](const KestuSkin& skin) { return skin.text; }, 2, Qt::AlignHCenter,
            frame);
        note->setObjectName(QStringLiteral("door note"));
        inner->addWidget(note);
        _stateBox = frame;
    }
    if (_stateBox) {
        // Both boxes were dropped earlier in this pass, so the pending box, if made again, is at 0
        // and this one goes right below it. That needs `rebuildPending` to have run first.
        _column->insertWidget(_pendingBox ? 1 : 0, _stateBox);
        // A child made after its parent came on screen starts out hidden.
        _stateBox->show();
    }
    _errorText->setText(_error.value_or(QString()));
    _errorText->setVisible(_error.has_value());
    // Added again to stay below both boxes. On the first pass it is not in the column yet, and the
    // removal does nothing.
    _column->removeWidget(_errorText);
    _column->addWidget(_errorText);
    updateGeometry();
}

void SpaceDoor::rebuildPending()
{
    doorDrop(_column, _pendingBox);
    if (_pending.empty())
        return;
    const AppLocalizations& strings = AppLocalizations::of(this);
    auto* frame = new SpaceFrame(this);
    frame->setObjectName(QStringLiteral("door pending"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto* heading = new SpaceText(
        strings.spaceRequestsPending(qint64(_pending.size())), 14, 700, [](const KestuSkin& skin) { return skin.text; },
        1, Qt::AlignLeft, frame);
    heading->setObjectName(QStringLiteral("pending heading"));
    column->addWidget(heading);
    for (const JoinRequest& request : _pending) {
        const User& user = request.user();
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        const QString name = displayName(user);
        // Someone without a name gets initials from the bare username, whatever `displayName`
        // makes of it for the label.
        const QString initialsOf = user.name().empty() ? QString::fromStdString(user.username()) : name;
        row->addWidget(new GlossyAvatar(initialsOf, 32, user.avatar_id(), false, {}, frame));
        auto* label = new SpaceText(
            name, 14, 500, [](const KestuSkin& skin) { return skin.text; }, 1, Qt::AlignLeft, frame);
        label->setObjectName(QStringLiteral("pending name"));
        row->addWidget(label, 1);
        const QString id = QString::number(user.id());
        // Kept per person: a request being decided shows a spinner instead of its buttons, while
        // the others can still be answered.
        if (_deciding.count(user.id()) != 0) {
            auto* spinner = new Spinner(18, frame);
            spinner->setObjectName(QStringLiteral("deciding ") + id);
            row->addWidget(spinner);
        } else {
            // Both handlers hold a copy of the request, since `setInputs` replaces `_pending` and
            // a reference into it would dangle.
            auto* approve = new DoorSmallAction(
                strings.spaceApprove(),
                [this, request] { runLogged(decide(request, true), QStringLiteral("spaces: approve a request")); },
                false, frame);
            approve->setObjectName(QStringLiteral("approve ") + id);
            auto* decline = new DoorSmallAction(
                strings.spaceDecline(),
                [this, request] { runLogged(decide(request, false), QStringLiteral("spaces: decline a request")); },
                true, frame);
            decline->setObjectName(QStringLiteral("decline ") + id);
            row->addWidget(approve);
            row->addWidget(decline);
        }
        column->addLayout(row);
    }
    _pendingBox = frame;
    _column->insertWidget(0, frame);
    frame->show();
}

QCoro::Task<void> SpaceDoor::act()
{
    // Read once before the wait, so the call made below fits the state in which the action began.
    const DoorState s = state();
    if (_busy || (s != DoorState::open && s != DoorState::mayAsk && s != DoorState::declined))
        co_return;
    _busy = true;
    _error.reset();
    rebuild();
    const QPointer<SpaceDoor> alive(this);
    const std::uint64_t id = _chat.id();
    try {
        if (s == DoorState::open) {
            auto joining = api::joinChat(session().api(), id);
            co_await joining;
        } else {
            // A declined person takes this branch too: asking again is sent just like a first
            // request.
            auto asking = api::requestJoin(session().api(), id);
            co_await asking;
        }
        // Called inside the try, so whatever it throws also ends up in `_error`. It may even
        // delete the door, which is why `alive` is tested again below.
        if (alive && _onChanged)
            _onChanged();
    } catch (...) {
        if (alive)
            _error = doorFailureText(std::current_exception());
    }
    if (!alive)
        co_return;
    // Success leaves the state as it was: the button goes back to the label of the present inputs
    // until the owner passes new ones.
    _busy = false;
    rebuild();
}

QCoro::Task<void> SpaceDoor::decide(JoinRequest request, bool approve)
{
    const std::uint64_t user = request.user().id();
    if (_deciding.count(user) != 0)
        co_return;
    // Marked before the redraw, so the buttons have given way to the spinner while the request
    // runs. Decisions on users 5 and 9 may run side by side.
    _deciding.insert(user);
    rebuild();
    const QPointer<SpaceDoor> alive(this);
    try {
        auto deciding = api::decideJoinRequest(session().api(), _chat.id(), user, approve);
        co_await deciding;
        if (alive && _onChanged)
            _onChanged();
    } catch (...) {
        if (alive)
            _error = doorFailureText(std::current_exception());
    }
    if (!alive)
        co_return;
    // Cleared after a failure too, which brings the buttons back for another try. An approved row
    // leaves only when new inputs come without it.
    _deciding.erase(user);
    rebuild();
}

}  // namespace kestu
