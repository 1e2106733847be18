/*
 * Builds the settings page of a space and sends its changes to the server. Handlers alter the
 * page's fields and call rebuild, which makes the widgets anew from them. Config changes go
 * through configure and sendChanges, which show them at once and send them one by one; the invite
 * policy and member powers go through save, which shows them when the server has answered. Pushed
 * updates keep the role and powers current, with `_powersAsked` telling late answers from the
 * newest. Coroutines that use the page after a wait hold a QPointer to it and stop if it has gone.
 */
#include "app/screens/spaces/space_settings.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/screens/spaces/space_admin_kit.h"
#include "app/screens/spaces/space_bans.h"
#include "app/screens/spaces/space_text.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/themed_dropdown.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

// A card with a time field in the kit's look, until the shared skinned
// picker takes its place.
class SpaceHoursModal : public WindowModal {
public:
    // The result comes back in two parts: the answer is 1 for done and 0 for cancel or Escape, and
    // `picked` carries the time. The pointer is shared with the waiting coroutine, so the time
    // does not depend on how long the card lives.
    SpaceHoursModal(QWidget* window, const QString& title, QTime start, std::shared_ptr<QTime> picked)
        : WindowModal(window, {}, 0)
    {
        setObjectName(QStringLiteral("hours picker"));
        const AppLocalizations& strings = AppLocalizations::of(window);
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(20, 18, 20, 12);
        column->setSpacing(12);
        auto* heading = new QLabel(title, card());
        QFont headingFont = heading->font();
        headingFont.setPixelSize(textPx(17));
        heading->setFont(headingFont);
        followSkinText(heading, &KestuSkin::text);
        column->addWidget(heading);
        auto* time = new QTimeEdit(start, card());
        time->setObjectName(QStringLiteral("hours time"));
        time->setDisplayFormat(QStringLiteral("HH:mm"));
        QFont timeFont = time->font();
        timeFont.setPixelSize(textPx(22));
        time->setFont(timeFont);
        followSkinStyle(time, [](const KestuSkin& skin) {
            return QStringLiteral("QTimeEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
                                  "padding: 6px 10px; }")
                .arg(skin.inset.name(QColor::HexArgb), skin.text.name(QColor::HexArgb),
                     skin.hairline.name(QColor::HexArgb));
        });
        column->addWidget(time);
        auto* buttons = new QHBoxLayout;
        auto* cancel = new LabelButton(strings.commonCancel(), 15, 400, QSize(64, 40), 12, card());
        onSkinChange(cancel, [cancel] { cancel->setColor(skinOf(cancel).subtext); });
        cancel->setOnTap([this] { answer(0); });
        auto* done = new LabelButton(strings.commonDone(), 15, 600, QSize(64, 40), 12, card());
        done->setObjectName(QStringLiteral("hours done"));
        onSkinChange(done, [done] { done->setColor(skinOf(done).accent); });
        // The time is stored before answering, because the waiting coroutine reads `picked` once
        // the answer arrives.
        done->setOnTap([this, time, picked] {
            *picked = time->time();
            answer(1);
        });
        buttons->addWidget(cancel);
        buttons->addStretch(1);
        buttons->addWidget(done);
        column->addLayout(buttons);
        new EscapeCloses(this, [this] { answer(0); });
        open();
        time->setFocus(Qt::OtherFocusReason);
    }
};

// Opens the card over the context's window and waits for its answer. The result is empty when
// there is no window, when the card is cancelled or when no valid time was stored. `context` is
// used only before the wait, so it may go away while the card is open.
QCoro::Task<std::optional<QTime>> spaceSettingsPickTime(QWidget* context, QString title, QTime start)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    auto picked = std::make_shared<QTime>();
    auto* modal = new SpaceHoursModal(window, title, start, picked);
    auto answering = qCoro(modal, &WindowModal::answered);
    const int answer = co_await std::move(answering);
    if (answer != 1 || !picked->isValid())
        co_return std::nullopt;
    co_return *picked;
}

QString spaceSettingsHm(QTime time) { return time.toString(QStringLiteral("HH:mm")); }

}  // namespace

// Reads the role ids out of a "roles:" value, in their order. A value without that prefix, such as
// "all", gives an empty list, which callers take as everyone. A part that is not wholly a number
// is skipped: "roles:4,x,9" gives 4 and 9.
std::vector<std::uint64_t> seeByRoles(std::string_view value)
{
    std::vector<std::uint64_t> ids;
    constexpr std::string_view prefix = "roles:";
    if (!value.starts_with(prefix))
        return ids;
    value.remove_prefix(prefix.size());
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        // With no comma left, `comma` is npos and substr takes the whole rest as the last part.
        const std::string_view part = value.substr(0, comma);
        std::uint64_t id = 0;
        // from_chars stops quietly at the first character that is not a digit, so the check on
        // `end` is what refuses a part like "4x". An id too large for 64 bits comes back as an
        // error and is skipped too.
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), id);
        if (!part.empty() && error == std::errc() && end == part.data() + part.size())
            ids.push_back(id);
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
    return ids;
}

// Adds the role if it is absent and removes it if present, then writes the value back. "all" with
// 4 gives "roles:4", "roles:4,9" with 4 gives "roles:9", and "roles:9" with 9 gives "all".
std::string seeByToggled(std::string_view value, std::uint64_t roleId)
{
    std::vector<std::uint64_t> ids = seeByRoles(value);
    if (const auto found = std::find(ids.begin(), ids.end(), roleId); found != ids.end())
        ids.erase(found);
    else
        ids.push_back(roleId);
    // An empty list must become "all", since a bare "roles:" would name nobody while seeByRoles
    // reads it as everyone.
    if (ids.empty())
        return "all";
    std::string out = "roles:";
    for (std::size_t i = 0; i < ids.size(); ++i)
        out += (i ? "," : "") + std::to_string(ids[i]);
    return out;
}

// Gives the full list of power words after one switch, not just the difference, because the
// request replaces the whole list. Walking every power in enum order means that none appears
// twice, and that switching on one already held changes nothing. It relies on the powers being
// numbered from 0 to kPowerCount - 1.
QStringList memberPowersToggled(const PowerList& current, Power power, bool on)
{
    QStringList out;
    for (int i = 0; i < kPowerCount; ++i) {
        const Power each = Power(i);
        if (each == power ? on : hasPower(current, each))
            out << QString::fromUtf8(powerWord(each).data(), qsizetype(powerWord(each).size()));
    }
    return out;
}

// Returns a reference to one picker shared by all settings screens; assigning to it replaces the
// time dialog that editHours opens.
SpaceSettingsScreen::TimePicker& SpaceSettingsScreen::timePicker()
{
    static TimePicker picker = spaceSettingsPickTime;
    return picker;
}

SpaceSettingsScreen::SpaceSettingsScreen(const Chat& space, QString myRole, std::function<void()> onRoles,
                                         std::function<void(QString, QWidget*)> onPush, QWidget* parent)
    : QWidget(parent)
    , _space(space)
    , _myRole(std::move(myRole))
    , _onRoles(std::move(onRoles))
    , _onPush(std::move(onPush))
{
    setObjectName(QStringLiteral("space settings"));
    _column = spaceAdminPage(this);
    // `_column` must exist before this first build. `_config` is still empty, so only the
    // navigation and, for the author, the member sections appear until load answers.
    rebuild();
    onLanguageChange(this, [this] { rebuild(); });
    // Listening starts before the load, so roles pushed while it is under way are not missed, and
    // their powers win over the ones the load brings back.
    followPowers();
    runLogged(load(), QStringLiteral("spaces: load the settings"));
}

void SpaceSettingsScreen::followPowers()
{
    // What one may do here changes while the page is open: a role given or
    // taken, one's own place in the space, the powers of every member. The
    // controls follow at once; a change sent before is the server's to refuse.
    ApiService& api = session().api();
    const std::uint64_t me = session().user() ? session().user()->id() : 0;
    api.roleUpdates.listen(this, [this](const RolesResponse& roles) {
        if (roles.chat_id() != _space.id())
            return;
        // No request is made here, yet the count goes up: an answer still on its way was asked for
        // before this push and must not put older powers back.
        ++_powersAsked;
        _myPowers = roles.my_powers();
        if (_space.kind() == "work")
            _roles.assign(roles.roles().begin(), roles.roles().end());
        rebuild();
    });
    api.memberChanges.listen(this, [this, me](const MemberChanged& changed) {
        if (changed.chat_id() != _space.id() || changed.user_id() != me)
            return;
        // The role counts at once, while the powers that go with it come only with the reload
        // below.
        _myRole = QString::fromStdString(changed.role());
        rebuild();
        runLogged(reloadPowers(), QStringLiteral("spaces: reload the powers"));
    });
    api.chatUpdated.listen(this, [this](const Chat& chat) {
        if (chat.id() != _space.id())
            return;
        // Only the two fields this page edits are taken over; the rest of `_space` stays as it
        // was.
        _space.set_invite_policy(chat.invite_policy());
        *_space.mutable_member_powers() = chat.member_powers();
        rebuild();
        runLogged(reloadPowers(), QStringLiteral("spaces: reload the powers"));
    });
}

// Fetches the powers again after a push that does not carry them. Each call takes a number from
// `_powersAsked`; if two calls take 5 and 6, the answer to 5 is dropped even when it arrives last.
QCoro::Task<void> SpaceSettingsScreen::reloadPowers()
{
    const QPointer<SpaceSettingsScreen> alive(this);
    const std::uint64_t asked = ++_powersAsked;
    try {
        auto loading = api::space(session().api(), _space.id());
        SpaceResponse answer = co_await loading;
        // Only the newest answer counts: an older one may hold powers since taken.
        if (!alive || asked != _powersAsked)
            co_return;
        _myPowers = answer.my_powers();
        // The config is taken only if none has arrived yet. One already here may show changes that
        // are still being sent, and replacing it would make them vanish from the page.
        if (!_config) {
            _config = answer.config();
            _confirmed = answer.config();
        }
        rebuild();
    } catch (...) {
        // Someone taken out of the space reads it no more; the controls went with the role.
    }
}

SpaceSettingsScreen::~SpaceSettingsScreen() = default;

// rebuild asks this each time, so the config sections come and go with the role and powers.
bool SpaceSettingsScreen::mayConfigure() const { return mayConfigureSpace(_myRole.toStdString(), _myPowers); }

bool SpaceSettingsScreen::mayBan() const
{
    // The row stands for the author or a holder of manage_members.
    return isAuthor() || hasPower(_myPowers, Power::manageMembers);
}

QCoro::Task<void> SpaceSettingsScreen::load()
{
    const QPointer<SpaceSettingsScreen> alive(this);
    const std::uint64_t asked = ++_powersAsked;
    try {
        auto loading = api::space(session().api(), _space.id());
        SpaceResponse answer = co_await loading;
        if (!alive)
            co_return;
        // `_confirmed` is what the server last said and `_config` is what the page shows; they
        // start equal and part while changes are on their way.
        _config = answer.config();
        _confirmed = answer.config();
        // The config is used in any case, but the powers only if no newer request or push has come
        // since this one was asked.
        if (asked == _powersAsked)
            _myPowers = answer.my_powers();
        _welcomeDraft = QString::fromStdString(answer.config().welcome());
        rebuild();
        // The role names need a second request, made only for work spaces. The page is already
        // built without the role chips, and if this request fails the config stays on show and a
        // toast tells why.
        if (_space.kind() == "work") {
            auto reading = api::roles(session().api(), _space.id());
            RolesResponse roles = co_await reading;
            if (!alive)
                co_return;
            _roles.assign(roles.roles().begin(), roles.roles().end());
            rebuild();
        }
    } catch (const ApiException& refusal) {
        showAppToast(refusal.message());
    } catch (...) {
        showAppToast(friendlyError(std::current_exception()));
    }
}

// Shows a change at once and queues it for the server. The change is a function, not a finished
// config, because it is applied several times on different bases: here to the shown config, in
// sendChanges to the confirmed one. It must therefore work from the config it is given and have no
// other effect.
QCoro::Task<void> SpaceSettingsScreen::configure(Change change)
{
    if (!_config || !change)
        co_return;
    change(*_config);
    _pending.push_back(std::move(change));
    _busy = true;
    rebuild();
    // Only one sender runs at a time. editHours looks at `_busy` before its dialogs and not after
    // them, so its change can arrive while another is being sent.
    if (_sending)
        co_return;  // the running sender takes it in turn
    co_await sendChanges();
}

// Sends the queued changes in order, each on top of the last config the server confirmed. Say
// roles 4 and 9 are toggled from "all": the first request carries "roles:4" and the second
// "roles:4,9". If the first is refused, it drops out and the second carries "roles:9".
QCoro::Task<void> SpaceSettingsScreen::sendChanges()
{
    const QPointer<SpaceSettingsScreen> alive(this);
    _sending = true;
    while (!_pending.empty()) {
        // Built from `_confirmed` and not from `_config`, which already holds the later changes
        // and any that may yet be refused.
        SpaceConfig sent = _confirmed;
        _pending.front()(sent);
        try {
            auto sending = api::setSpaceConfig(session().api(), _space.id(), sent);
            SpaceResponse answer = co_await sending;
            if (!alive)
                co_return;
            _confirmed = answer.config();
        } catch (const ApiException& refusal) {
            showAppToast(refusal.message());
        } catch (...) {
            showAppToast(friendlyError(std::current_exception()));
        }
        // Checked again outside the try, because a request can also fail after the page has gone,
        // and the lines below use its fields.
        if (!alive)
            co_return;
        // The change leaves the queue whether it was accepted or refused, so a refused one is not
        // tried again. It stays at the front until then, as new ones are added only at the back.
        _pending.pop_front();
        // What the server holds, with the changes still on their way.
        SpaceConfig shown = _confirmed;
        for (const Change& later : _pending)
            later(shown);
        _config = shown;
    }
    // Both flags fall only when the queue is empty, and the rebuild gives the controls their
    // actions back. `_sending` is separate from `_busy` because save sets `_busy` too, without
    // running this queue.
    _sending = false;
    _busy = false;
    rebuild();
}

// Sends the invite policy, the member powers or both. An empty policy or a missing list leaves
// that setting out of the request, while a list that is present but empty says that members hold
// no powers. It does not look at `_busy` itself: togglePower and the invite rows do that before
// calling.
QCoro::Task<void> SpaceSettingsScreen::save(QString invitePolicy, std::optional<QStringList> memberPowers)
{
    const QPointer<SpaceSettingsScreen> alive(this);
    _busy = true;
    rebuild();
    try {
        auto saving = api::spaceSettings(session().api(), _space.id(),
                                         invitePolicy.isEmpty() ? std::nullopt : std::optional(invitePolicy),
                                         std::move(memberPowers));
        Chat answer = co_await saving;
        if (alive)
            _space = std::move(answer);
    } catch (const ApiException& refusal) {
        showAppToast(refusal.message());
    } catch (...) {
        showAppToast(friendlyError(std::current_exception()));
    }
    // After a refusal `_space` is unchanged, so the rebuild below puts a flipped switch back to
    // the value the server holds.
    if (!alive)
        co_return;
    _busy = false;
    rebuild();
}

QCoro::Task<void> SpaceSettingsScreen::togglePower(Power power, bool on)
{
    // The new list is worked out from `_space`, so a second toggle during a save would start from
    // the old powers and undo the first.
    if (_busy)
        co_return;
    co_await save({}, memberPowersToggled(_space.member_powers(), power, on));
}

// Asks for the start and then the end, and saves only when both are given; cancelling either
// dialog leaves the hours as they were.
QCoro::Task<void> SpaceSettingsScreen::editHours()
{
    if (!_config || _busy)
        co_return;
    const AppLocalizations& strings = AppLocalizations::of(this);
    // Both starting values are read before the first dialog, so the second does not depend on
    // `_config` after the wait.
    const WorkHours from = settingsHoursOf(_config->work_hours());
    const QPointer<SpaceSettingsScreen> alive(this);
    auto first = timePicker()(this, strings.spaceSettingsHoursFrom(), from.start);
    const std::optional<QTime> start = co_await std::move(first);
    if (!start || !alive)
        co_return;
    // The strings are looked up again here, after a wait in which the language may have changed.
    auto second = timePicker()(this, AppLocalizations::of(this).spaceSettingsHoursTo(), from.end);
    const std::optional<QTime> end = co_await std::move(second);
    if (!end || !alive)
        co_return;
    // The two times are joined in 24-hour form with two digits each: 9:00 and 17:30 become
    // "09:00-17:30".
    const std::string hours = (spaceSettingsHm(*start) + QLatin1Char('-') + spaceSettingsHm(*end)).toStdString();
    co_await configure([hours](SpaceConfig& config) { config.set_work_hours(hours); });
}

void SpaceSettingsScreen::saveWelcome()
{
    if (_busy)
        return;
    if (_welcome)
        _welcomeDraft = _welcome->text();
    // Only the text sent is trimmed; the draft keeps its spaces, so the field does not change
    // under the person typing.
    const std::string text = _welcomeDraft.trimmed().toStdString();
    runLogged(configure([text](SpaceConfig& config) { config.set_welcome(text); }),
              QStringLiteral("spaces: save the welcome"));
}

// Clears the page and builds it again from the fields. It runs on pushes and answers as well as on
// the user's own actions, so anything typed but not saved must be carried over by hand.
void SpaceSettingsScreen::rebuild()
{
    // The field is about to be cleared with the rest of the column, so its text is saved first and
    // the pointer dropped. addWelcomeSection puts the draft into the new field.
    if (_welcome)
        _welcomeDraft = _welcome->text();
    _welcome = nullptr;
    spaceAdminClear(_column);
    addNavigation();
    if (isAuthor())
        addMemberSections();
    // The sections below read `*_config` without checking it, so they may be added only once a
    // config has arrived.
    if (_config && mayConfigure()) {
        addVoiceSection();
        if (_space.kind() == "work")
            addWorkSections();
        else
            addWelcomeSection();
    }
    _column->addStretch(1);
}

void SpaceSettingsScreen::addNavigation()
{
    const AppLocalizations& strings = AppLocalizations::of(this);
    auto* panel = new SettingsPanel({}, nullptr);
    auto* roles = new ModuleRow(Icons::shield, {}, strings.spaceSettingsRoles(), strings.spaceSettingsRolesSub(), {},
                                [this] {
                                    if (_onRoles)
                                        _onRoles();
                                });
    roles->setObjectName(QStringLiteral("roles row"));
    panel->addRow(roles);
    if (mayBan()) {
        auto* bans = new ModuleRow(Icons::block, {}, strings.spaceBansTitle(), strings.spaceBansSub(), {}, [this] {
            // The bans screen is made without a parent and handed to `_onPush`, so it is created
            // only if there is someone to take it. The title is looked up at the tap, as `strings`
            // belongs to this call.
            if (_onPush)
                _onPush(AppLocalizations::of(this).spaceBansTitle(), new SpaceBansScreen(_space));
        });
        bans->setObjectName(QStringLiteral("bans row"));
        panel->addRow(bans);
    }
    _column->addWidget(panel);
}

void SpaceSettingsScreen::addMemberSections()
{
    const AppLocalizations& strings = AppLocalizations::of(this);
    const bool work = _space.kind() == "work";
    _column->addWidget(new SectionLabel(work ? strings.spaceSettingsStaffMay() : strings.spaceSettingsMembersMay()));
    auto* powers = new SettingsPanel({}, nullptr);
    for (Power power : memberPowerChoices(_space.kind())) {
        auto* row = new SwitchRow(
            powerLabel(strings, powerWord(power)), {}, hasPower(_space.member_powers(), power),
            [this, power](bool on) { runLogged(togglePower(power, on), QStringLiteral("spaces: member powers")); });
        row->setObjectName(QStringLiteral("member power ") + QString::fromUtf8(powerWord(power).data()));
        // While a change is being saved the switches lose their action, and the rebuild at the end
        // of the save restores it.
        if (_busy)
            row->setOnChanged({});
        powers->addRow(row);
    }
    _column->addWidget(powers);
    _column->addWidget(new SpaceText(strings.spaceSettingsMembersMaySub(), 12, 400, spaceSubtext, 3));

    _column->addWidget(new SectionLabel(strings.spaceSettingsInvites()));
    const InvitePolicy policy = invitePolicyOf(_space.invite_policy());
    auto* invites = new SettingsPanel({}, nullptr);
    // The two rows act as one choice: the current policy has a check mark and ignores taps, and
    // the other row saves its own word.
    for (const auto& [choice, label] : {std::pair{InvitePolicy::admins, strings.spaceSettingsInvitesAdmins()},
                                        std::pair{InvitePolicy::members, strings.spaceSettingsInvitesMembers()}}) {
        const bool chosen = choice == policy;
        const QString word = QString::fromUtf8(invitePolicyWord(choice).data());
        auto* row = new ModuleRow({}, {}, label, {}, {}, [this, chosen, word] {
            if (!chosen && !_busy)
                runLogged(save(word, std::nullopt), QStringLiteral("spaces: invite policy"));
        });
        row->setObjectName(QStringLiteral("invites ") + word);
        row->setChevron(false);
        if (chosen)
            row->setTrailing(Icons::check);
        invites->addRow(row);
    }
    _column->addWidget(invites);
}

void SpaceSettingsScreen::addVoiceSection()
{
    const AppLocalizations& strings = AppLocalizations::of(this);
    _column->addWidget(new SectionLabel(strings.spaceSettingsVoice()));
    // Makes a switch's action from a function that sets one config field, or an empty action while
    // busy. `set` is captured by value because the switch is flipped long after this function has
    // returned, and again in the change, which may wait in the queue.
    const auto switchFor = [this](bool busy, auto set) -> SwitchRow::ChangeAction {
        if (busy)
            return {};
        return [this, set](bool on) {
            runLogged(configure([set, on](SpaceConfig& config) { set(config, on); }),
                      QStringLiteral("spaces: voice settings"));
        };
    };
    auto* video = new SwitchRow(strings.spaceSettingsVoiceVideo(), strings.spaceSettingsVoiceVideoSub(),
                                _config->voice_video(),
                                switchFor(_busy, [](SpaceConfig& config, bool on) { config.set_voice_video(on); }));
    video->setObjectName(QStringLiteral("voice video"));
    auto* screen = new SwitchRow(strings.spaceSettingsVoiceScreen(), {}, _config->voice_screen(),
                                 switchFor(_busy, [](SpaceConfig& config, bool on) { config.set_voice_screen(on); }));
    screen->setObjectName(QStringLiteral("voice screen"));
    _column->addWidget(new SettingsPanel({video, screen}, nullptr));
}

void SpaceSettingsScreen::addWorkSections()
{
    const AppLocalizations& strings = AppLocalizations::of(this);
    _column->addWidget(new SectionLabel(strings.spaceSettingsDefaultSee()));
    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    const std::string seeBy = _config->default_see_by();
    const std::vector<std::uint64_t> chosen = seeByRoles(seeBy);
    // Lit when the value names no role, which covers "all" as well as a value seeByRoles cannot
    // read. Switching off the last role chip lights it again, since seeByToggled then returns
    // "all".
    auto* everyone = new ChoiceChip(strings.spaceSettingsSeeEveryone(), chosen.empty(), [this] {
        if (!_busy)
            runLogged(configure([](SpaceConfig& config) { config.set_default_see_by("all"); }),
                      QStringLiteral("spaces: who sees new items"));
    });
    everyone->setObjectName(QStringLiteral("see everyone"));
    chipRow->addWidget(everyone);
    for (const Role& role : _roles) {
        const std::uint64_t id = role.id();
        auto* chip = new ChoiceChip(QString::fromStdString(role.name()),
                                    std::find(chosen.begin(), chosen.end(), id) != chosen.end(), [this, id] {
                                        if (_busy)
                                            return;
                                        // The toggle reads the value from the config it is given,
                                        // not from `seeBy` above. That lets sendChanges apply it
                                        // again on another base without losing the roles chosen by
                                        // other changes. An id that has no chip here also stays in
                                        // the list.
                                        runLogged(configure([id](SpaceConfig& config) {
                                                      config.set_default_see_by(
                                                          seeByToggled(config.default_see_by(), id));
                                                  }),
                                                  QStringLiteral("spaces: who sees new items"));
                                    });
        chip->setObjectName(QStringLiteral("see role ") + QString::number(id));
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    _column->addWidget(chips);
    _column->addWidget(new SpaceText(strings.spaceSettingsDefaultSeeSub(), 12, 400, spaceSubtext, 3));

    _column->addWidget(new SectionLabel(strings.spaceSettingsCalendar()));
    // Makes the action of a dropdown: the chosen item's value arrives as a QVariant, is turned
    // into an int and goes to `set`. The items must therefore carry int values. While busy the
    // dropdown gets no action at all.
    const auto pick = [this](auto set) -> std::function<void(const QVariant&)> {
        if (_busy)
            return {};
        return [this, set](const QVariant& value) {
            const int chosen = value.toInt();
            runLogged(configure([set, chosen](SpaceConfig& config) { set(config, chosen); }),
                      QStringLiteral("spaces: planning defaults"));
        };
    };
    auto* week = themedDropdown({{1, strings.spaceSettingsMonday()}, {7, strings.spaceSettingsSunday()}},
                                pick([](SpaceConfig& config, int day) { config.set_week_start(day); }),
                                weekStartSetting(*_config));
    week->setObjectName(QStringLiteral("week start"));
    auto* weekRow = new ModuleRow({}, {}, strings.spaceSettingsWeekStart(), {}, {}, {});
    weekRow->setChevron(false);
    auto* weekLine = new QHBoxLayout(weekRow);
    weekLine->setContentsMargins(0, 0, 12, 0);
    weekLine->addStretch(1);
    weekLine->addWidget(week);
    const std::string hours = _config->work_hours();
    // The row needs no `_busy` check of its own, because editHours returns at once when a change
    // is being sent.
    auto* hoursRow = new ModuleRow({}, {}, strings.spaceSettingsHours(), {},
                                   hours.empty() ? strings.spaceSettingsHoursNone() : QString::fromStdString(hours),
                                   [this] { runLogged(editHours(), QStringLiteral("spaces: working hours")); });
    hoursRow->setObjectName(QStringLiteral("work hours"));
    // Only hours that are set can be cleared, so the button exists just for a value that is not
    // empty. It saves an empty string, after which the row shows the "none" label and gets its
    // chevron back.
    if (!hours.empty()) {
        hoursRow->setChevron(false);
        auto* clear = new IconButton(Icons::close, 18, hoursRow);
        clear->setObjectName(QStringLiteral("clear hours"));
        clear->setOnTap([this] {
            if (!_busy)
                runLogged(configure([](SpaceConfig& config) { config.set_work_hours(""); }),
                          QStringLiteral("spaces: working hours"));
        });
        auto* line = new QHBoxLayout(hoursRow);
        line->setContentsMargins(0, 0, 8, 0);
        line->addStretch(1);
        line->addWidget(clear);
    }
    _column->addWidget(new SettingsPanel({weekRow, hoursRow}, nullptr));

    _column->addWidget(new SectionLabel(strings.spaceSettingsArchive()));
    // The number is what is stored as the archive days: 0 stands for never, and the others are the
    // days themselves.
    QList<DropdownItem> days{{0, strings.spaceSettingsArchiveNever()}};
    for (int count : {1, 3, 7, 14, 30})
        days.append({count, strings.spaceSettingsDays(count)});
    auto* archive = themedDropdown(days, pick([](SpaceConfig& config, int count) { config.set_archive_days(count); }),
                                   archiveDaysSetting(*_config));
    archive->setObjectName(QStringLiteral("archive days"));
    auto* archiveRow = new ModuleRow({}, {}, strings.spaceSettingsArchiveAfter(), {}, {}, {});
    archiveRow->setChevron(false);
    auto* archiveLine = new QHBoxLayout(archiveRow);
    archiveLine->setContentsMargins(0, 0, 12, 0);
    archiveLine->addStretch(1);
    archiveLine->addWidget(archive);
    _column->addWidget(new SettingsPanel({archiveRow}, nullptr));
    _column->addWidget(new SpaceText(strings.spaceSettingsArchiveSub(), 12, 400, spaceSubtext, 3));
}

void SpaceSettingsScreen::addWelcomeSection()
{
    const AppLocalizations& strings = AppLocalizations::of(this);
    _column->addWidget(new SectionLabel(strings.spaceSettingsWelcome()));
    InsetField::Options options;
    options.hint = strings.spaceSettingsWelcomeHint();
    options.maxLines = 6;
    // `_welcome` is set only while this section is on the page; rebuild and saveWelcome both test
    // it before reading the text.
    _welcome = new InsetField(options);
    _welcome->setObjectName(QStringLiteral("welcome text"));
    // The draft, not the config, fills the field, so unsaved typing survives a rebuild caused by a
    // push or by another setting.
    _welcome->setText(_welcomeDraft);
    _column->addWidget(_welcome);
    auto* saveButton = new GlossyButton(strings.commonSave(), [this] { saveWelcome(); }, true);
    saveButton->setObjectName(QStringLiteral("save welcome"));
    _column->addWidget(saveButton, 0, Qt::AlignRight);
    _column->addWidget(new SpaceText(strings.spaceSettingsWelcomeSub(), 12, 400, spaceSubtext, 3));
}

}  // namespace kestu
