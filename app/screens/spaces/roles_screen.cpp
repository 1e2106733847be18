/*
 * Shows a space's roles as a list or as one role's page, and edits a role in a sheet laid over the
 * window. RolesScreen keeps the last RolesResponse and builds its whole column anew from it;
 * answers come from load, grant, the sheet and pushes. A counter lets load drop an answer that a
 * newer request or push has overtaken. RoleSheet holds its own draft of name, colour and powers,
 * and hands its result to the callback that showRoleSheet sets. The coroutines hold a QPointer to
 * their widget and test it before touching the widget again, since it may be destroyed while they
 * wait.
 */
#include "app/screens/spaces/roles_screen.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/user.h"
#include "app/screens/activity/user_picker.h"
#include "app/screens/spaces/space_admin_kit.h"
#include "app/screens/spaces/space_text.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/colour_picker.h"
#include "app/widgets/controls.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/icons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

// The tone is a function of the skin, not a stored colour, so one constant serves whichever skin
// it is called with.
const SpaceText::Tone kRolesText = [](const KestuSkin& skin) { return skin.text; };

// A framed row of the roles screen: a dot in the role's colour or an icon,
// the title and a subtitle, a chevron; the whole row answers a tap.
Pressable* rolesRow(std::optional<std::uint32_t> color, Icon icon, const QString& title, const QString& subtitle,
                    std::function<void()> onTap)
{
    auto* row = new Pressable;
    row->setBorderRadius(10);
    row->setCursor(Qt::PointingHandCursor);
    row->setOnTap(std::move(onTap));
    auto* frame = new SpaceFrame(row);
    // The frame is a child of the row, outside its layout; a press on it has to fall through to
    // the row.
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 10, 10, 10);
    line->setSpacing(10);
    // An icon wins over the dot: the "new role" row passes an icon and no colour, the role rows a
    // colour and a null icon.
    if (!icon.isNull())
        line->addWidget(new SpaceIcon(icon, 20, 24, spaceSubtext, row));
    else
        line->addWidget(new RoleDot(color.value_or(0), 12, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new SpaceText(title, 15, 600, kRolesText, 1, Qt::AlignLeft, row));
    if (!subtitle.isEmpty())
        texts->addWidget(new SpaceText(subtitle, 12, 400, spaceSubtext, 2, Qt::AlignLeft, row));
    line->addLayout(texts, 1);
    line->addWidget(new SpaceIcon(Icons::chevronRight, 20, 24, spaceSubtext, row));
    // Has to run after the last child is added, since children added later would swallow the
    // press. The frame was already made transparent above.
    for (QWidget* child : row->findChildren<QWidget*>())
        if (child != frame)
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The frame follows the row's size.
    struct Fit : QObject {
        QWidget* frame;
        // Parented to the frame, so the filter is deleted with it and can't be left holding a dead
        // pointer.
        explicit Fit(QWidget* f) : QObject(f), frame(f) {}
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Resize)
                frame->setGeometry(static_cast<QWidget*>(watched)->rect());
            // False passes the event on, so that the row still handles its own resize.
            return false;
        }
    };
    row->installEventFilter(new Fit(frame));
    return row;
}

// Carries a RoleSheet in a modal card. The number passed to answer just ends the waiting in
// showRoleSheet; the outcome travels in the shared result there.
class RoleSheetFrame : public WindowModal {
public:
    RoleSheetFrame(QWidget* window, RoleSheet* sheet)
        : WindowModal(window, Look{true, 560, 22, false, 0, 0, 0, 0, 0x66}, 0)
    {
        setObjectName(QStringLiteral("role sheet frame"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(0, 0, 0, 0);
        sheet->setParent(card());
        column->addWidget(sheet);
        // Escape ends the modal without writing a result, so showRoleSheet returns nothing, as it
        // does after Cancel.
        new EscapeCloses(this, [this] { answer(0); });
        open();
    }
};

}  // namespace

// Someone who holds a role may be missing from the member list; the id then stands in for the
// name, for example "#42" for user 42.
QString holderLabel(std::uint64_t userId, const std::vector<User>& members)
{
    const auto found =
        std::find_if(members.begin(), members.end(), [&](const User& user) { return user.id() == userId; });
    return found == members.end() ? QStringLiteral("#") + QString::number(userId) : displayName(*found);
}

// Builds the line under a role in the list: the member count, then the powers. A word that powerOf
// doesn't know, or that this kind of space doesn't offer, is left out. A role without powers shows
// the count alone.
QString roleSubtitle(const AppLocalizations& strings, const Role& role, std::string_view kind)
{
    QString text = strings.roleMembersCount(role.member_count());
    if (role.powers().empty())
        return text;
    const std::vector<Power> offered = powersFor(kind);
    QStringList labels;
    for (const std::string& word : role.powers()) {
        const auto power = powerOf(word);
        if (power && std::find(offered.begin(), offered.end(), *power) != offered.end())
            labels << powerLabel(strings, word);
    }
    return text + QStringLiteral(" · ") + labels.join(QStringLiteral(", "));
}

// --- the screen ---

RolesScreen::RolesScreen(const Chat& space, std::vector<User> members, std::map<std::uint64_t, QString> memberRoles,
                         QWidget* parent)
    : QWidget(parent)
    , _space(space)
    , _members(std::move(members))
    , _memberRoles(std::move(memberRoles))
{
    setObjectName(QStringLiteral("roles screen"));
    _column = spaceAdminPage(this);
    // A push carries a complete answer, so it replaces _roles outright. Moving the counter makes a
    // load still under way stale, and its older answer is then dropped.
    _pushed = session().api().roleUpdates.listen([this](const RolesResponse& roles) {
        if (roles.chat_id() != _space.id())
            return;
        ++_asked;
        _roles = roles;
        rebuild();
    });
    followPowers();
    // With no answer yet this draws the spinner; the load started below replaces it.
    rebuild();
    onLanguageChange(this, [this] { rebuild(); });
    runLogged(load(), QStringLiteral("roles: load"));
}

RolesScreen::~RolesScreen() = default;

void RolesScreen::followPowers()
{
    // One's own place in the space and the powers of every member change what
    // one may do here; the roles' answer carries one's powers as they are now.
    ApiService& api = session().api();
    // Taken once, when the listeners are set up; 0 stands for nobody signed in.
    const std::uint64_t me = session().user() ? session().user()->id() : 0;
    api.memberChanges.listen(this, [this, me](const MemberChanged& changed) {
        if (changed.chat_id() != _space.id())
            return;
        // Kept up to date for addRolePage, which reads this map to leave authors out of the
        // picker. An id that isn't in the map is not added.
        if (const auto role = _memberRoles.find(changed.user_id()); role != _memberRoles.end())
            role->second = QString::fromStdString(changed.role());
        if (changed.user_id() != me)
            return;
        // An empty role word means the member has left. The counter moves as well, so that an
        // answer still on its way can't bring the powers back.
        if (changed.role().empty() && _roles) {
            // Out of the space: no power is left here.
            ++_asked;
            _roles->clear_my_powers();
            return rebuild();
        }
        runLogged(load(), QStringLiteral("roles: reload the powers"));
    });
    // Takes over the member powers alone from the updated chat, then asks for the roles again,
    // because one's own powers come with that answer.
    api.chatUpdated.listen(this, [this](const Chat& chat) {
        if (chat.id() != _space.id())
            return;
        *_space.mutable_member_powers() = chat.member_powers();
        runLogged(load(), QStringLiteral("roles: reload the powers"));
    });
}

// Fetches roles, grants and one's own powers in one answer. Both outcomes end in a rebuild, unless
// the screen is gone or the request has been overtaken.
QCoro::Task<void> RolesScreen::load()
{
    const QPointer<RolesScreen> alive(this);
    // The number this request must still hold when its answer arrives. If it took 5 and a push has
    // since made the counter 6, the answer to 5 is thrown away.
    const std::uint64_t asked = ++_asked;
    try {
        auto loading = api::roles(session().api(), _space.id());
        RolesResponse roles = co_await loading;
        // Only the newest answer counts: an older one may hold powers since taken.
        if (!alive || asked != _asked)
            co_return;
        _roles = std::move(roles);
    } catch (...) {
        // The same test as for a good answer: the failure of an overtaken request must not take
        // away powers that a newer answer brought.
        if (!alive || asked != _asked)
            co_return;
        // Once loaded, a reload refused means one is out of the space: the
        // list stays, without a power.
        if (_roles)
            _roles->clear_my_powers();
        else
            _failed = true;
    }
    rebuild();
}

void RolesScreen::retry()
{
    // Must be cleared before rebuild, which tests it ahead of everything else. load sets this flag
    // but doesn't clear it, so without this line the failure page would stay even after a good
    // answer.
    _failed = false;
    rebuild();
    runLogged(load(), QStringLiteral("roles: load"));
}

// Shows the page of one role, or the list when given none. Just the id is kept: rebuild looks the
// role up in the current answer, so the page shows fresh values after a change.
void RolesScreen::openRolePage(std::optional<std::uint64_t> roleId)
{
    _open = roleId;
    rebuild();
}

// Gives the role to the user when held is true and takes it away when false. The answer holds the
// new state and replaces _roles; nothing is changed ahead of it, so after a refusal the screen
// still shows what was there, with a toast.
QCoro::Task<void> RolesScreen::grant(std::uint64_t roleId, std::uint64_t userId, bool held)
{
    const QPointer<RolesScreen> alive(this);
    try {
        auto granting = api::grantRole(session().api(), _space.id(), userId, roleId, held);
        RolesResponse roles = co_await granting;
        if (!alive)
            co_return;
        _roles = std::move(roles);
        rebuild();
    } catch (const ApiException& refusal) {
        showAppToast(refusal.message());
    } catch (...) {
        showAppToast(friendlyError(std::current_exception()));
    }
}

// Opens the sheet for the given role, or for a new one when there is none. _sheet is filled in
// while the sheet is open, which is how rebuild reaches it. Closing without saving or deleting
// gives no answer and changes nothing.
QCoro::Task<void> RolesScreen::edit(std::optional<Role> role)
{
    const QPointer<RolesScreen> alive(this);
    auto showing = showRoleSheet(this, _roles ? _roles->my_powers() : PowerList(), std::move(role), _space, &_sheet);
    std::optional<RolesResponse> answer = co_await showing;
    if (answer && alive) {
        _roles = std::move(*answer);
        rebuild();
    }
}

// Draws the screen from its state, in this order: failure, waiting, the open role's page, the
// list. The later steps read _roles without testing it, so they must stay behind the check for an
// answer.
void RolesScreen::rebuild()
{
    // The sheet open over the screen follows the powers; without the power
    // to manage roles it goes.
    if (_sheet && _roles) {
        if (mayManage())
            _sheet->setMyPowers(_roles->my_powers());
        else
            _sheet->dismiss();
    }
    spaceAdminClear(_column);
    const AppLocalizations& strings = AppLocalizations::of(this);
    if (_failed) {
        _column->addStretch(1);
        auto* text = new SpaceText(strings.spaceLoadFailed(), 15, 400, spaceSubtext, 2, Qt::AlignHCenter, this);
        text->setObjectName(QStringLiteral("roles failed"));
        _column->addWidget(text);
        auto* again = new PanelButton(strings.commonRetry(), [this] { retry(); });
        again->setObjectName(QStringLiteral("roles retry"));
        _column->addWidget(again, 0, Qt::AlignHCenter);
        _column->addStretch(2);
        return;
    }
    if (!_roles) {
        _column->addStretch(1);
        _column->addWidget(new Spinner(28, this), 0, Qt::AlignHCenter);
        _column->addStretch(1);
        return;
    }
    // The open role is searched for by id each time, as the answer may have been replaced since
    // the page was opened.
    if (_open) {
        const auto found = std::find_if(_roles->roles().begin(), _roles->roles().end(),
                                        [&](const Role& role) { return role.id() == *_open; });
        if (found != _roles->roles().end()) {
            addRolePage(*found);
            _column->addStretch(1);
            return;
        }
        _open.reset();  // deleted meanwhile
    }
    addList();
    _column->addStretch(1);
}

// Needs _roles to be set, which rebuild has checked. The "new role" row comes before the
// empty-list text, so the first role can be made from here too.
void RolesScreen::addList()
{
    const AppLocalizations& strings = AppLocalizations::of(this);
    if (mayManage()) {
        auto* add = rolesRow(std::nullopt, Icons::add, strings.roleNew(), {},
                             [this] { runLogged(edit(std::nullopt), QStringLiteral("roles: new")); });
        add->setObjectName(QStringLiteral("new role"));
        _column->addWidget(add);
    }
    if (_roles->roles().empty()) {
        auto* none = new SpaceText(strings.roleNone(), 14, 400, spaceSubtext, 4, Qt::AlignHCenter, this);
        none->setObjectName(QStringLiteral("no roles"));
        _column->addWidget(none);
        return;
    }
    for (const Role& role : _roles->roles()) {
        // The tap keeps the id and not the role, because the reference points into _roles, which
        // the next answer replaces.
        const std::uint64_t id = role.id();
        auto* row = rolesRow(role.color(), {}, QString::fromStdString(role.name()),
                             roleSubtitle(strings, role, _space.kind()), [this, id] { openRolePage(id); });
        row->setObjectName(QStringLiteral("role ") + QString::number(id));
        _column->addWidget(row);
    }
}

// Draws one role: header, powers, the picker to give it, then a row per holder. The role is a
// reference into _roles, so the callbacks below copy what they need from it.
void RolesScreen::addRolePage(const Role& role)
{
    const AppLocalizations& strings = AppLocalizations::of(this);
    std::vector<std::uint64_t> holders;
    // Grants of the whole space come in one list; this picks out the users who hold this role, in
    // the order of the answer.
    for (const MemberRole& grant : _roles->grants())
        if (grant.role_id() == role.id())
            holders.push_back(grant.user_id());

    auto* header = new QHBoxLayout;
    auto* back = new IconButton(Icons::arrowBack, 22, this);
    back->setObjectName(QStringLiteral("role back"));
    back->setToolTip(strings.commonBack());
    back->setOnTap([this] { openRolePage(std::nullopt); });
    header->addWidget(back);
    // Colour 0 gets no dot in the header, while the rows of the list draw a dot for it as well.
    if (role.color() != 0)
        header->addWidget(new RoleDot(role.color(), 12, this));
    header->addWidget(new SpaceText(QString::fromStdString(role.name()), 20, 700, kRolesText, 1, Qt::AlignLeft, this),
                      1);
    if (mayManage()) {
        auto* editButton = new IconButton(Icons::tune, 20, this);
        editButton->setObjectName(QStringLiteral("edit role"));
        editButton->setToolTip(strings.workEdit());
        // Captures a copy of the role, so the button keeps working on valid data if _roles is
        // replaced before the tap.
        editButton->setOnTap([this, role] { runLogged(edit(role), QStringLiteral("roles: edit")); });
        header->addWidget(editButton);
    }
    _column->addLayout(header);

    QString powers;
    if (role.powers().empty()) {
        powers = strings.roleNoPowers();
    } else {
        // The same filter as in roleSubtitle, so that the page and the list name the same powers.
        const std::vector<Power> offered = powersFor(_space.kind());
        QStringList labels;
        for (const std::string& word : role.powers())
            if (auto power = powerOf(word); power && std::find(offered.begin(), offered.end(), *power) != offered.end())
                labels << powerLabel(strings, word);
        powers = labels.join(QStringLiteral(" · "));
    }
    auto* powerLine = new SpaceText(powers, 13, 400, spaceSubtext, 4, Qt::AlignLeft, this);
    powerLine->setObjectName(QStringLiteral("role powers"));
    _column->addWidget(powerLine);

    if (mayManage()) {
        // People the picker must not offer: those who hold the role already, and the space's
        // authors.
        std::set<std::uint64_t> excluded(holders.begin(), holders.end());
        for (const auto& [user, builtIn] : _memberRoles)
            if (builtIn == QLatin1String("author"))
                excluded.insert(user);
        const std::uint64_t roleId = role.id();
        auto* picker = new UserPicker(
            _members,
            [this, roleId](const SearchResult& found) {
                // The answer to the grant rebuilds this page, which moves the person from the
                // picker to the holders.
                runLogged(grant(roleId, found.id(), true), QStringLiteral("roles: give"));
            },
            excluded, strings.roleGrantTo(), 220, this);
        picker->setObjectName(QStringLiteral("give role"));
        _column->addWidget(picker);
    }
    if (holders.empty()) {
        auto* nobody = new SpaceText(strings.roleNobodyHolds(), 14, 400, spaceSubtext, 2, Qt::AlignHCenter, this);
        nobody->setObjectName(QStringLiteral("nobody holds"));
        _column->addWidget(nobody);
        return;
    }
    for (std::uint64_t holder : holders) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("holder ") + QString::number(holder));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        // A holder who isn't among the members still gets a row, with the "#id" label and avatar
        // id 0, so the role can be taken from them as well.
        const auto member = std::find_if(_members.begin(), _members.end(),
                                         [&](const User& user) { return user.id() == holder; });
        const QString label = holderLabel(holder, _members);
        line->addWidget(new GlossyAvatar(label, 36, member == _members.end() ? 0 : member->avatar_id(),
                                         member == _members.end(), {}, row));
        auto* name = new SpaceText(label, 15, 500, kRolesText, 1, Qt::AlignLeft, row);
        name->setObjectName(QStringLiteral("holder label"));
        line->addWidget(name, 1);
        if (mayManage()) {
            auto* revoke = new IconButton(Icons::close, 18, row);
            revoke->setObjectName(QStringLiteral("take away"));
            revoke->setToolTip(strings.roleRevoke());
            const std::uint64_t roleId = role.id();
            revoke->setOnTap([this, roleId, holder] {
                runLogged(grant(roleId, holder, false), QStringLiteral("roles: take away"));
            });
            line->addWidget(revoke);
        }
        _column->addWidget(row);
    }
}

// --- the sheet ---

RoleSheet::RoleSheet(const Chat& space, std::optional<Role> role, PowerList myPowers, QWidget* parent)
    : QWidget(parent)
    , _space(space)
    , _role(std::move(role))
    , _myPowers(std::move(myPowers))
{
    setObjectName(QStringLiteral("role sheet"));
    // An existing role fills the draft; a new one keeps the members' initial values. From here on
    // the draft alone is edited, and _role is read for its id, its position and whether there is
    // one.
    if (_role) {
        _powers.insert(_role->powers().begin(), _role->powers().end());
        // Keeps the 24 colour bits and drops whatever lies above them: 0xFF3366CC becomes
        // 0x3366CC.
        _color = _role->color() & 0xFFFFFFu;
        _nameDraft = QString::fromStdString(_role->name());
    }
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(16, 12, 16, 16);
    _column->setSpacing(10);
    rebuild();
    onLanguageChange(this, [this] { rebuild(); });
}

RoleSheet::~RoleSheet() = default;

// The field is the source while it exists; the draft answers before the first build and in the
// middle of a rebuild. The text is as typed, and save trims it.
QString RoleSheet::name() const { return _name ? _name->text() : _nameDraft; }

void RoleSheet::setName(const QString& name)
{
    _nameDraft = name;
    if (_name)
        _name->setText(name);
}

PowerList RoleSheet::powerList() const
{
    PowerList list;
    for (const std::string& power : _powers)
        list.Add(std::string(power));
    return list;
}

// The preset is worked out from the chosen powers and isn't stored, so flipping a switch can
// change or clear the marked tab.
std::optional<RolePreset> RoleSheet::preset() const { return matchingPreset(powerList(), _myPowers, _space.kind()); }

// Replaces the chosen powers and adds nothing to the old ones. The preset goes through cutPreset
// with one's own powers and the kind of space. Ignored while a request runs.
void RoleSheet::applyPreset(RolePreset preset)
{
    if (_busy)
        return;
    _powers.clear();
    for (Power power : cutPreset(preset, _myPowers, _space.kind()))
        _powers.insert(std::string(powerWord(power)));
    rebuild();
}

void RoleSheet::setPower(Power power, bool on)
{
    // The switches get no action when this refuses, but a direct call, or one made after the
    // powers have changed, has to be stopped here too.
    if (!mayTogglePower(_myPowers, power, _busy))
        return;
    if (on)
        _powers.insert(std::string(powerWord(power)));
    else
        _powers.erase(std::string(powerWord(power)));
    rebuild();
}

// Called by the screen while the sheet is open. It changes which switches may be moved and leaves
// the chosen powers as they are.
void RoleSheet::setMyPowers(PowerList myPowers)
{
    // Compared in canonical form, so a list that merely comes in another order doesn't rebuild the
    // sheet under someone who is typing.
    if (canonicalPowers(myPowers) == canonicalPowers(_myPowers))
        return;
    _myPowers = std::move(myPowers);
    rebuild();
}

// Ends the sheet the way Cancel does, with no answer; without a callback it does nothing.
void RoleSheet::dismiss()
{
    if (_onDone)
        _onDone(std::nullopt);
}

void RoleSheet::setColor(QColor chosen)
{
    // The alpha byte is cut off, so 0xFF112233 is kept as 0x112233; chooseColor puts full alpha
    // back.
    _color = std::uint32_t(chosen.rgba()) & 0xFFFFFFu;
    rebuild();
}

QCoro::Task<void> RoleSheet::chooseColor()
{
    const QPointer<RoleSheet> alive(this);
    // A stored 0 counts as no colour, and the picker then starts from mid grey. Otherwise full
    // alpha is added, since the stored value has none and would be transparent.
    const QColor start = _color ? QColor::fromRgba(QRgb(0xFF000000u | _color)) : QColor::fromRgba(0xFF888888u);
    auto picking = pickColor(this, start);
    const std::optional<QColor> chosen = co_await picking;
    if (chosen && alive)
        setColor(*chosen);
}

// Sends the draft as a whole role. The header offers Done under the same mayDone test; it is
// repeated here for calls that come another way.
QCoro::Task<void> RoleSheet::save()
{
    if (!mayDone())
        co_return;
    Role sent;
    // Id 0 marks a role that doesn't exist yet; an existing one keeps its id and, further down,
    // its position.
    sent.set_id(_role ? _role->id() : 0);
    sent.set_chat_id(_space.id());
    // Spaces around the name are dropped here, so "  Helpers " is sent as "Helpers".
    sent.set_name(name().trimmed().toStdString());
    for (const std::string& power : canonicalPowers(powerList()))
        sent.add_powers(power);
    sent.set_position(_role ? _role->position() : 0);
    sent.set_color(_color);
    co_await run(api::upsertRole(session().api(), sent), true);
}

QCoro::Task<void> RoleSheet::remove()
{
    // A new role has nothing to delete, and a second request must not start while one is running.
    if (!_role || _busy)
        co_return;
    co_await run(api::deleteRole(session().api(), _space.id(), _role->id()), false);
}

// The shared path of save and remove. It locks the sheet, waits, then either hands the answer to
// _onDone or unlocks the sheet with the draft intact. `saving` just chooses the text shown for
// errors other than an ApiException.
QCoro::Task<void> RoleSheet::run(QCoro::Task<RolesResponse> request, bool saving)
{
    const QPointer<RoleSheet> alive(this);
    _busy = true;
    // Draws the sheet once more with _busy set, which takes the actions off the switches and the
    // delete row.
    rebuild();
    std::optional<RolesResponse> answer;
    try {
        answer = co_await std::move(request);
    } catch (const ApiException& refusal) {
        showAppToast(refusal.message());
    } catch (...) {
        // The text is looked up through the widget, so this toast needs the sheet to exist; the
        // one above takes its words from the exception.
        if (alive)
            showAppToast(saving ? AppLocalizations::of(this).workSaveFailed()
                                : friendlyError(std::current_exception()));
    }
    if (!alive)
        co_return;
    // Whatever went wrong, the sheet may be used again.
    _busy = false;
    if (answer && _onDone) {
        // Returns without a rebuild, as the callback ends the modal that holds this sheet.
        _onDone(std::move(answer));
        co_return;
    }
    rebuild();
}

void RoleSheet::rebuild()
{
    // Order matters: the typed text is saved first, then the pointer is cleared, then the column
    // is emptied. Otherwise the text would be lost, or name() would read a field that has been
    // removed.
    if (_name)
        _nameDraft = _name->text();
    _name = nullptr;
    spaceAdminClear(_column);
    const AppLocalizations& strings = AppLocalizations::of(this);
    auto* header = new SheetHeader(_role ? strings.roleTitle() : strings.roleNew(), strings.commonDone(),
                                   mayDone() ? SheetHeader::Action([this] {
                                       runLogged(save(), QStringLiteral("roles: save"));
                                   })
                                             : SheetHeader::Action(),
                                   _busy, this);
    header->setObjectName(QStringLiteral("role header"));
    header->setOnCancel([this] {
        if (_onDone)
            _onDone(std::nullopt);
    });
    _column->addWidget(header);

    auto* first = new QHBoxLayout;
    InsetField::Options options;
    options.hint = strings.roleName();
    options.autofocus = !_role;
    // Runs as the name is typed and swaps just the header's action. A rebuild here would replace
    // the field in the middle of typing. Header and field are built and cleared together, so the
    // captured pointer fits.
    options.onChanged = [header, this](const QString& text) {
        _nameDraft = text;
        header->setAction(mayDone() ? SheetHeader::Action([this] { runLogged(save(), QStringLiteral("roles: save")); })
                                    : SheetHeader::Action());
    };
    _name = new InsetField(options, this);
    _name->setObjectName(QStringLiteral("role name"));
    _name->setText(_nameDraft);
    first->addWidget(_name, 1);
    auto* swatch = new Pressable(this);
    swatch->setObjectName(QStringLiteral("role colour"));
    swatch->setCircle(true);
    swatch->setFixedSize(32, 32);
    auto* dot = new RoleDot(_color, 28, swatch);
    // Centres the 28 px dot in the 32 px swatch: (32 - 28) / 2 = 2.
    dot->move(2, 2);
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    swatch->setOnTap([this] { runLogged(chooseColor(), QStringLiteral("roles: colour")); });
    first->addWidget(swatch);
    _column->addLayout(first);

    _column->addWidget(new SectionLabel(strings.rolePowers()));
    _column->addWidget(new SpaceText(strings.roleTemplate(), 12, 500, spaceSubtext, 1, Qt::AlignLeft, this));
    QStringList labels;
    for (RolePreset each : kRolePresets)
        labels << presetLabel(strings, each);
    // -1 leaves the tabs without a mark when the powers match no preset. The enum value serves as
    // the tab index, and a tapped index is looked up in kRolePresets, so the array and the enum
    // must keep the same order.
    const std::optional<RolePreset> matched = preset();
    auto* presets = new SegmentedTabs(labels, matched ? int(*matched) : -1, [this](int index) {
        if (index >= 0 && index < int(std::size(kRolePresets)))
            applyPreset(kRolePresets[index]);
    });
    presets->setObjectName(QStringLiteral("role presets"));
    _column->addWidget(presets);
    auto* switches = new SettingsPanel({}, this);
    // A power the role holds but this kind of space doesn't offer gets no switch; it stays in
    // _powers until a preset replaces the set.
    for (Power power : powersFor(_space.kind())) {
        const std::string word(powerWord(power));
        // A power one may not change still shows its state, but its switch gets no action.
        auto* row = new SwitchRow(powerLabel(strings, word), {}, _powers.contains(word),
                                  mayTogglePower(_myPowers, power, _busy)
                                      ? SwitchRow::ChangeAction([this, power](bool on) { setPower(power, on); })
                                      : SwitchRow::ChangeAction());
        row->setObjectName(QStringLiteral("power ") + QString::fromStdString(word));
        switches->addRow(row);
    }
    _column->addWidget(switches);
    if (_role) {
        auto* removeRow = new FormActionRow(
            strings.roleDelete(),
            _busy ? FormAction() : FormAction([this] { runLogged(remove(), QStringLiteral("roles: delete")); }), {},
            true);
        removeRow->setObjectName(QStringLiteral("delete role"));
        _column->addWidget(new FormSection(std::nullopt, {removeRow}));
    }
}

// Shows the sheet over the context's window and waits until it is closed. Gives the server's
// answer after a save or a delete, and nothing after Cancel, Escape, dismiss or without a window.
// The values are taken by copy because the caller's may change during the wait.
QCoro::Task<std::optional<RolesResponse>> showRoleSheet(QWidget* context, PowerList myPowers, std::optional<Role> role,
                                                        Chat space, QPointer<RoleSheet>* shown)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    // Shared between this coroutine and the callback kept by the sheet, so it lives as long as
    // either of them needs it.
    auto result = std::make_shared<std::optional<RolesResponse>>();
    auto* sheet = new RoleSheet(space, std::move(role), std::move(myPowers));
    if (shown)
        *shown = sheet;
    QPointer<RoleSheetFrame> frame = new RoleSheetFrame(window, sheet);
    // The result is written before the frame answers, because that answer resumes the wait below,
    // which then reads it. The frame is held weakly, as it may be gone by the time the callback
    // runs.
    sheet->setOnDone([frame, result](std::optional<RolesResponse> answer) {
        *result = std::move(answer);
        if (frame)
            frame->answer(1);
    });
    auto answering = qCoro(frame.data(), &WindowModal::answered);
    co_await std::move(answering);
    co_return *result;
}

}  // namespace kestu
