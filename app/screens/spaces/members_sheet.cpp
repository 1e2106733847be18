/*
 * Shows a chat's members in a modal sheet where they can be sorted, added, given roles, removed or
 * banned, and where the user can make an invite link or leave. Most requests run through
 * guarded(), which marks the sheet busy and shows a refusal. Their results, like changes pushed by
 * the server, alter _members, _roles or _custom and reach the screen in one of two ways: changed()
 * sorts anew and hands the existing rows out again, while rebuild() makes the whole column new.
 * Rows exist just around the view and are reused, so a large space needs few widgets.
 */
#include "app/screens/spaces/members_sheet.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/protocol/space.h"
#include "app/protocol/user.h"
#include "app/screens/activity/user_picker.h"
#include "app/screens/spaces/space_admin_kit.h"
#include "app/screens/spaces/space_bans.h"
#include "app/screens/spaces/space_text.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/leading_edge.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/icons.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

// Errors and the leave button keep one fixed red in every skin.
const QColor kMembersRed(0xFF, 0xE5, 0x73, 0x73);

// A colour of 0 means that the role has none of its own; it then takes the skin's hairline for a
// chip's outline and the subtext colour for its words. Another colour serves for both.
QColor membersRoleColour(const Role& role, const KestuSkin& skin, bool outline)
{
    if (role.color() == 0)
        return outline ? skin.hairline : skin.subtext;
    return roleColour(role.color());
}

// A member's row: avatar, name with " (you)" and the emblem, the built-in role
// and a chip per custom role, then the actions. A row is shown for one
// member at a time and can be given another, so a new order reuses rows.
class MembersRow : public QWidget {
public:
    explicit MembersRow(QWidget* parent)
        : QWidget(parent)
    {
        _avatar = new GlossyAvatar(QString(), 40, 0, false, {}, this);
        keepAtLeadingEdge(_avatar, QRect(16, (MembersSheet::kRowHeight - 40) / 2, 40, 40));
        _actions = new QHBoxLayout;
        _actions->setContentsMargins(0, 0, 8, 0);
        _actions->setSpacing(2);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->addStretch(1);
        line->addLayout(_actions);
        followSkin(this);
    }

    std::uint64_t userId() const { return _user.id(); }

    // Compares with the member shown so far before replacing it, so a row given the same person,
    // or one with the same picture, leaves the avatar alone. The role pointers lead into the
    // sheet's _custom: once that is replaced, the row has to be given its member again, which
    // changed(true) does through refreshRows and placeRows.
    void showMember(const User& user, bool mine, QString role, std::vector<const Role*> held)
    {
        const QString name = displayName(user);
        if (name != _avatar->name())
            _avatar->setName(name);
        if (user.avatar_id() != _user.avatar_id())
            _avatar->setMediaId(user.avatar_id());
        setObjectName(QStringLiteral("member ") + QString::number(user.id()));
        _user = user;
        _mine = mine;
        _role = std::move(role);
        _held = std::move(held);
        update();
    }

    // The action in `slot` (0 the role menu, 1 removal, 2 the ban): made by
    // `make` when wanted and missing, dropped when no longer wanted.
    template <class Make>
    void keepAction(int slot, bool wanted, Make make)
    {
        QWidget*& action = _slots[slot];
        if (!wanted) {
            if (action) {
                // Deletion waits for the event loop, and the layout still counts the widget until
                // then. Hiding it at once takes it off the screen and lets paintEvent, which
                // passes over hidden actions, give its room to the name.
                action->hide();
                action->deleteLater();
                action = nullptr;
            }
            return;
        }
        // A kept button keeps the callbacks of its first making although the row may since show
        // someone else, so `make` must not capture the member but ask the row.
        if (action)
            return;
        action = make();
        // The layout holds no empty places, so the position is the number of earlier slots in use.
        // A ban button alone stands at 0; if the role menu and removal come later they go in at 0
        // and 1 and push it to 2.
        int at = 0;
        for (int before = 0; before < slot; ++before)
            at += _slots[before] ? 1 : 0;
        _actions->insertWidget(at, action);
    }
    QWidget* action(int slot) const { return _slots[slot]; }

    void setOnTap(std::function<void()> onTap)
    {
        _onTap = std::move(onTap);
        setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (_onTap && rect().contains(event->position().toPoint()))
            _onTap();
        QWidget::mouseReleaseEvent(event);
    }

    // Laid out from the leading edge; mirrored for a right-to-left language.
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The painter takes the widget's direction: a leading alignment is
        // mirrored by it, the rectangles by us.
        const Qt::Alignment leading = Qt::AlignLeft;
        const auto visual = [this](const QRect& r) { return QStyle::visualRect(layoutDirection(), rect(), r); };
        // The text starts after the avatar's margin of 16, its width of 40 and a gap of 12.
        const int left = 68;
        // The text ends 6 before the first visible action. In a row 400 wide with one 36 pixel
        // button the layout puts it at 356, so the text ends at 350; right to left the same button
        // lies at 8 to 43, and 400 - 43 - 1 gives 356 again.
        int right = width() - 8;
        for (int i = 0; i < _actions->count(); ++i)
            if (QWidget* action = _actions->itemAt(i)->widget(); action && !action->isHidden())
                right = std::min(right, (rtl ? width() - action->geometry().right() - 1 : action->x()) - 6);
        const bool twoLines = !_role.isEmpty() || !_held.empty();
        QFont name = font();
        name.setPixelSize(textPx(15));
        name.setWeight(QFont::DemiBold);
        p.setFont(name);
        p.setPen(skin.text);
        const QString title = displayName(_user) + (_mine ? QStringLiteral(" (you)") : QString());
        const QFontMetrics nameMetrics(name);
        const int emblemRoom = _user.emblem().empty() ? 0 : 24;
        // Room for the emblem is taken off before the name is shortened, so a long name loses
        // letters and the emblem stays; max keeps the width from going negative in a very narrow
        // row.
        const QString shown = nameMetrics.elidedText(title, Qt::ElideRight, std::max(0, right - left - emblemRoom));
        const int nameTop = twoLines ? 10 : (height() - nameMetrics.height()) / 2;
        p.drawText(visual(QRect(left, nameTop, right - left, nameMetrics.height())), leading | Qt::AlignVCenter, shown);
        if (emblemRoom) {
            QFont emblem = font();
            emblem.setPixelSize(textPx(15));
            p.setFont(emblem);
            p.drawText(visual(QRect(left + nameMetrics.horizontalAdvance(shown) + 5, nameTop, 20, nameMetrics.height())),
                       leading | Qt::AlignVCenter, QString::fromStdString(_user.emblem()));
        }
        if (!twoLines)
            return;
        int x = left;
        const int y = nameTop + nameMetrics.height() + 3;
        if (!_role.isEmpty()) {
            QFont roleFont = font();
            roleFont.setPixelSize(textPx(12));
            p.setFont(roleFont);
            p.setPen(skin.subtext);
            const QFontMetrics metrics(roleFont);
            p.drawText(visual(QRect(x, y, right - x, 18)), leading | Qt::AlignVCenter, _role);
            x += metrics.horizontalAdvance(_role) + 6;
        }
        QFont chipFont = font();
        chipFont.setPixelSize(textPx(11));
        p.setFont(chipFont);
        const QFontMetrics chipMetrics(chipFont);
        for (const Role* role : _held) {
            const QString label = QString::fromStdString(role->name());
            // The 12 added to the label's width is 6 on each side. The first chip that does not
            // fit ends the line, even if a shorter one after it would, so the chips shown are the
            // first ones in the roles' order.
            const int w = chipMetrics.horizontalAdvance(label) + 12;
            if (x + w > right)
                break;
            p.setPen(QPen(membersRoleColour(*role, skin, true), 1));
            p.setBrush(Qt::NoBrush);
            const QRect chip = visual(QRect(x, y, w, 18));
            // The half pixel puts the 1 pixel outline on pixel centres, where it is drawn sharp;
            // the width and height shrink by 1 so that it stays inside the chip.
            p.drawRoundedRect(QRectF(chip.x() + 0.5, chip.y() + 0.5, w - 1, 17), 8, 8);
            p.setPen(membersRoleColour(*role, skin, false));
            p.drawText(chip, Qt::AlignCenter, label);
            x += w + 4;
        }
    }

private:
    GlossyAvatar* _avatar;
    User _user;
    bool _mine = false;
    QString _role;
    std::vector<const Role*> _held;
    QHBoxLayout* _actions;
    std::array<QWidget*, 3> _slots{};
    std::function<void()> _onTap;
};

// A round icon button that paints its own icon: each row has up to three,
// so one widget each rather than a button with an icon inside.
class MembersIconButton : public Pressable {
public:
    MembersIconButton(Icon icon, SpaceText::Tone tone, QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
        , _tone(std::move(tone))
    {
        setCircle(true);
        setFixedSize(36, 36);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        Pressable::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, _icon, QRectF(rect()), 20, _tone(skinOf(this)));
    }

private:
    Icon _icon;
    SpaceText::Tone _tone;
};

Pressable* membersIconButton(Icon icon, SpaceText::Tone tone, const QString& tip, QWidget* parent)
{
    auto* button = new MembersIconButton(icon, std::move(tone), parent);
    button->setToolTip(tip);
    return button;
}

// The sheet over the window: docked at the bottom, or floating on a wide one.
class MembersSheetFrame : public WindowModal {
public:
    MembersSheetFrame(QWidget* window, MembersSheet* sheet)
        : WindowModal(window,
                      window->width() >= 900 ? Look{false, 560, 16, false, 0, 0, 0, 0, 0x66}
                                             : Look{true, 4096, 22, false, 0, 0, 0, 0, 0x66},
                      0)
    {
        setObjectName(QStringLiteral("members sheet frame"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(0, 8, 0, 8);
        auto* handle = new QWidget(card());
        handle->setFixedSize(40, 4);
        followSkinStyle(handle, [](const KestuSkin& skin) {
            return QStringLiteral("background: %1; border-radius: 2px;").arg(skin.subtext.name());
        });
        column->addWidget(handle, 0, Qt::AlignHCenter);
        sheet->setParent(card());
        column->addWidget(sheet, 1);
        // The answer is 1 after leaving the chat and 0 for the other ways out here;
        // showMembersSheet turns just the 1 into true.
        sheet->setOnClose([this](bool left) { answer(left ? 1 : 0); });
        // Escape closes the sheet only, also from its search field.
        new EscapeCloses(this, [this] { answer(0); });
        open();
    }
};

// The ticks of one member's custom roles; each tick goes to the server.
class MembersRolePicker : public WindowModal {
public:
    MembersRolePicker(QWidget* window, QPointer<MembersSheet> sheet, std::uint64_t userId, QString name)
        : WindowModal(window, Look{true, 560, 22, false, 0, 0, 0, 0, 0x66}, 0)
        , _sheet(std::move(sheet))
        , _userId(userId)
        , _name(std::move(name))
    {
        setObjectName(QStringLiteral("role picker"));
        _column = new QVBoxLayout(card());
        _column->setContentsMargins(20, 16, 20, 16);
        _column->setSpacing(6);
        // Runs rebuild once now, which fills the column before open(), and again when the language
        // changes.
        onLanguageChange(this, [this] { rebuild(); });
        // The ticks follow the roles; without the power to give them the picker goes.
        if (_sheet)
            connect(_sheet.data(), &MembersSheet::customRolesChanged, this, [this] {
                if (!_sheet)
                    return;
                const auto role = _sheet->roles().find(_userId);
                // Someone no longer in the map, as after a removal, counts as having an empty
                // role. The question is asked anew at each change, because a new role can take the
                // power away while the picker stands open.
                const std::string builtIn = role == _sheet->roles().end() ? std::string() : role->second.toStdString();
                if (!mayPickRolesOf(_sheet->customRoles() ? &*_sheet->customRoles() : nullptr, builtIn))
                    return answer(0);
                rebuild();
            });
        new EscapeCloses(this, [this] { answer(0); });
        open();
    }

    void rebuild()
    {
        spaceAdminClear(_column);
        if (!_sheet || !_sheet->customRoles())
            return;
        const RolesResponse& custom = *_sheet->customRoles();
        _column->addWidget(new SpaceText(_name, 16, 600, [](const KestuSkin& skin) { return skin.text; }, 1,
                                         Qt::AlignLeft, card()));
        if (custom.roles().empty()) {
            _column->addWidget(new SpaceText(AppLocalizations::of(this).roleNone(), 14, 400, spaceSubtext, 4,
                                             Qt::AlignLeft, card()));
            return;
        }
        for (const Role& role : custom.roles()) {
            const std::uint64_t roleId = role.id();
            const bool held = std::any_of(custom.grants().begin(), custom.grants().end(), [&](const MemberRole& g) {
                return g.user_id() == _userId && g.role_id() == roleId;
            });
            auto* row = new QWidget(card());
            row->setObjectName(QStringLiteral("pick role ") + QString::number(roleId));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 2, 0, 2);
            auto* box = new CheckBox(row);
            box->setObjectName(QStringLiteral("tick"));
            box->setChecked(held);
            QPointer<MembersRolePicker> self(this);
            box->setOnTap([self, roleId, held] {
                if (!self || !self->_sheet)
                    return;
                // held is the state this box was drawn with, and the tap asks for the opposite.
                // That stays right because rebuild makes new boxes after each answer.
                runLogged(self->tick(roleId, !held), QStringLiteral("members: custom roles"));
            });
            line->addWidget(box);
            if (role.color() != 0)
                line->addWidget(new RoleDot(role.color(), 12, row));
            line->addWidget(new SpaceText(QString::fromStdString(role.name()), 14, 500,
                                          [](const KestuSkin& skin) { return skin.text; }, 1, Qt::AlignLeft, row),
                            1);
            _column->addWidget(row);
        }
    }

private:
    QCoro::Task<void> tick(std::uint64_t roleId, bool held)
    {
        const QPointer<MembersRolePicker> self(this);
        auto setting = _sheet->setCustomRole(_userId, roleId, held);
        co_await std::move(setting);
        // A granted change has already rebuilt the picker through customRolesChanged. A refused
        // one sends no such signal, and this draws the box again from the grants that still hold.
        if (self)
            rebuild();
    }

    QPointer<MembersSheet> _sheet;
    std::uint64_t _userId;
    QString _name;
    QVBoxLayout* _column;
};

}  // namespace

namespace {

// Three UTF-16 units of `key` from `at` as one number that orders as the
// units do: each unit counts one more than its value, so a key that ends
// (0) comes before any unit, as a shorter key before a longer one.
std::uint64_t membersKeyChunk(std::u16string_view key, std::size_t at)
{
    std::uint64_t chunk = 0;
    // A unit plus one reaches 65536, which needs 17 bits, so three take 51. "ab" gives 98, 99 and
    // 0: the low 17 bits are 0 exactly when the key has no third unit here, which is how
    // membersSortKeys sees that it has ended.
    for (std::size_t i = at; i < at + 3; ++i)
        chunk = (chunk << 17) | (i < key.size() ? std::uint64_t(key[i]) + 1 : 0);
    return chunk;
}

// place is the member's index and stays with the entry; chunk is overwritten with the next three
// units at each depth of the sort.
struct MembersKeyed {
    std::uint64_t chunk;
    std::uint32_t place;
};

// Orders [begin, end), whose places ascend, by chunk; equal chunks keep
// their places' order. Eleven bits a pass; a pass whose bits all share is
// skipped.
void membersRadixSort(std::vector<MembersKeyed>::iterator begin, std::vector<MembersKeyed>::iterator end)
{
    const std::size_t n = std::size_t(end - begin);
    std::vector<MembersKeyed> scratch(n);
    // Reads the first element without a test, so the range must not be empty; the one caller
    // passes 256 or more.
    MembersKeyed* from = &*begin;
    MembersKeyed* to = scratch.data();
    std::array<std::uint32_t, 2048> counts;
    // Shifts 0, 11, 22, 33 and 44 cover 55 bits, enough for the 51 of a chunk. Going from the low
    // bits up works because each pass keeps the order of entries that share its bits, so the
    // earlier passes still decide among them.
    for (int shift = 0; shift < 51; shift += 11) {
        counts.fill(0);
        for (std::size_t i = 0; i < n; ++i)
            ++counts[(from[i].chunk >> shift) & 2047];
        if (counts[(from[0].chunk >> shift) & 2047] == n)
            continue;
        // Turns the counts into start positions: 3, 0, 2 become 0, 3, 3, and each entry then goes
        // to its bucket's position, which moves on by one.
        std::uint32_t sum = 0;
        for (std::uint32_t& count : counts) {
            const std::uint32_t here = count;
            count = sum;
            sum += here;
        }
        for (std::size_t i = 0; i < n; ++i)
            to[counts[(from[i].chunk >> shift) & 2047]++] = from[i];
        std::swap(from, to);
    }
    // Each pass that was not skipped swapped the two buffers, so after an odd number of them the
    // result lies in scratch and has to be copied back.
    if (from != &*begin)
        std::copy(from, from + n, begin);
}

// Sorts [begin, end), whose keys are all equal in their first `at` units, by
// the next three units as numbers, then each run of equals by the units
// after; keys equal to their end keep their places' order. The largest run
// goes on in the loop and only smaller ones (at most half) recurse.
void membersSortKeys(const std::vector<std::u16string_view>& keys, std::vector<MembersKeyed>::iterator begin,
                     std::vector<MembersKeyed>::iterator end, std::size_t at)
{
    while (end - begin > 1) {
        bool same = true;
        for (auto it = begin; it != end; ++it) {
            it->chunk = membersKeyChunk(keys[it->place], at);
            same = same && it->chunk == begin->chunk;
        }
        // A start every key shares (as "member " in a large space) needs no
        // sort: the run is in its places' order already.
        if (same) {
            // Low bits of 0 mean that this chunk held the end of the keys; as the chunks are equal
            // the keys are equal throughout, and their places already ascend.
            if ((begin->chunk & 0x1FFFF) == 0)
                return;
            at += 3;
            continue;
        }
        // A large run by its bits, a small one by comparing.
        if (end - begin >= 256)
            membersRadixSort(begin, end);
        else
            std::sort(begin, end, [](const MembersKeyed& a, const MembersKeyed& b) {
                // Comparing places at equal chunks gives std::sort, which is not stable, the same
                // result as the radix sort. The runs that come out have ascending places, as the
                // radix sort and the early return both rely on.
                return a.chunk != b.chunk ? a.chunk < b.chunk : a.place < b.place;
            });
        auto longest = begin;
        auto longestEnd = begin;
        for (auto run = begin; run != end;) {
            auto runEnd = run + 1;
            while (runEnd != end && runEnd->chunk == run->chunk)
                ++runEnd;
            // A chunk that holds the keys' end leaves nothing to compare.
            if ((run->chunk & 0x1FFFF) != 0 && runEnd - run > 1) {
                // When a longer run turns up, the one held back so far is sorted by recursion; at
                // first it is empty and the call returns at once. A run that recurses is no longer
                // than another run, so it is at most half of the range, and 100,000 keys go about
                // 16 calls deep however long their common starts are.
                if (runEnd - run > longestEnd - longest) {
                    membersSortKeys(keys, longest, longestEnd, at + 3);
                    longest = run;
                    longestEnd = runEnd;
                } else {
                    membersSortKeys(keys, run, runEnd, at + 3);
                }
            }
            run = runEnd;
        }
        begin = longest;
        end = longestEnd;
        at += 3;
    }
}

// Appends the display name in lower case to `units`; an ASCII one straight
// from its bytes, without a string of its own or the case tables.
void membersNameKey(const User& user, std::vector<char16_t>& units)
{
    const std::string& name = user.name().empty() ? user.username() : user.name();
    // A byte of 0x80 or more means that the name has characters beyond ASCII, whose lower case
    // needs Qt. Both ways must agree on the key, the "@" before a username included, or members
    // would be ordered by two different rules.
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        const QString key = displayName(user).toLower();
        units.insert(units.end(), key.utf16(), key.utf16() + key.size());
        return;
    }
    // Someone without a name and with the username "Zed" gets "@zed"; as "@" is 64 and "a" 97,
    // such members come before names that begin with a letter.
    if (user.name().empty())
        units.push_back(u'@');
    for (const char c : name)
        units.push_back(c >= 'A' && c <= 'Z' ? char16_t(c - 'A' + 'a') : char16_t(static_cast<unsigned char>(c)));
}

// The members' places in the order of their display names in lower case;
// equal names keep the members' order.
std::vector<std::uint32_t> membersNameOrder(const std::vector<User>& members)
{
    // All keys in one buffer.
    std::vector<char16_t> units;
    units.reserve(members.size() * 16);
    // Ends are noted as offsets, because the buffer moves when it grows: views made in this loop
    // would point into the old one. With "bo" and "al" the buffer is "boal", the ends are 2 and 4,
    // and the order comes out as 1, 0.
    std::vector<std::size_t> ends;
    ends.reserve(members.size());
    for (const User& user : members) {
        membersNameKey(user, units);
        ends.push_back(units.size());
    }
    std::vector<std::u16string_view> keys;
    keys.reserve(members.size());
    std::size_t start = 0;
    for (const std::size_t end : ends) {
        keys.emplace_back(units.data() + start, end - start);
        start = end;
    }
    std::vector<MembersKeyed> keyed(members.size());
    for (std::uint32_t i = 0; i < members.size(); ++i)
        keyed[i].place = i;
    membersSortKeys(keys, keyed.begin(), keyed.end(), 0);
    std::vector<std::uint32_t> order;
    order.reserve(keyed.size());
    for (const MembersKeyed& k : keyed)
        order.push_back(k.place);
    return order;
}

// By name: the name order itself. By role: the name order cut into the four
// ranks (author, redactor, holder of a custom role, anyone else), each rank
// in name order, in one pass per rank.
std::vector<const User*> membersSortedBy(const std::vector<User>& members, const std::vector<std::uint32_t>& nameOrder,
                                         const std::map<std::uint64_t, QString>& roles, const RolesResponse* custom,
                                         bool byRole)
{
    // The result points into members, so it holds until that vector changes; the sheet therefore
    // drops _sorted whenever it adds or removes someone.
    std::vector<const User*> out;
    out.reserve(nameOrder.size());
    if (!byRole) {
        for (std::uint32_t index : nameOrder)
            out.push_back(&members[index]);
        return out;
    }
    // The few members of a higher rank, as sorted ids: the authors and
    // redactors from one walk over the roles (in id order already), the
    // holders of a known custom role from the grants. Each member is then
    // looked up in them.
    std::vector<std::pair<std::uint64_t, std::uint8_t>> ranked;
    // A std::map is walked in rising order of its keys, so ranked is sorted without a step of its
    // own, as lower_bound below requires.
    for (const auto& [id, role] : roles) {
        if (role == QLatin1String("author"))
            ranked.emplace_back(id, 0);
        else if (role == QLatin1String("redactor"))
            ranked.emplace_back(id, 1);
    }
    std::vector<std::uint64_t> holders;
    if (custom) {
        // A grant for a role that is no longer listed is passed over, so it does not raise its
        // holder above the others.
        std::vector<std::uint64_t> known;
        known.reserve(std::size_t(custom->roles_size()));
        for (const Role& role : custom->roles())
            known.push_back(role.id());
        std::sort(known.begin(), known.end());
        holders.reserve(std::size_t(custom->grants_size()));
        for (const MemberRole& grant : custom->grants())
            if (std::binary_search(known.begin(), known.end(), grant.role_id()))
                holders.push_back(grant.user_id());
        std::sort(holders.begin(), holders.end());
    }
    // 3 stands until something better is found. The built-in rank is looked up first, so an author
    // who also holds a custom role stays at 0.
    std::vector<std::uint8_t> rank(members.size(), 3);
    for (std::uint32_t i = 0; i < members.size(); ++i) {
        const std::uint64_t id = members[i].id();
        const auto found = std::lower_bound(ranked.begin(), ranked.end(), id,
                                            [](const auto& entry, std::uint64_t wanted) { return entry.first < wanted; });
        if (found != ranked.end() && found->first == id)
            rank[i] = found->second;
        else if (std::binary_search(holders.begin(), holders.end(), id))
            rank[i] = 2;
    }
    // Four walks over the name order take the place of a second sort: "al" with rank 3, "bo" with
    // 0 and "cy" with 2 come out as bo, cy, al.
    for (std::uint8_t wanted = 0; wanted < 4; ++wanted)
        for (std::uint32_t index : nameOrder)
            if (rank[index] == wanted)
                out.push_back(&members[index]);
    return out;
}

}  // namespace

std::vector<const User*> sortedMembers(const std::vector<User>& members,
                                       const std::map<std::uint64_t, QString>& roles,
                                       const RolesResponse* custom, bool byRole)
{
    // Works everything out anew on each call; the sheet itself uses the two halves apart, so that
    // it can keep the name order when just the roles or the sort change.
    return membersSortedBy(members, membersNameOrder(members), roles, custom, byRole);
}

namespace {

// The members' ids as a set, built from the sorted ids in one pass.
std::set<std::uint64_t> membersPresent(const std::vector<User>& members)
{
    std::vector<std::uint64_t> ids;
    ids.reserve(members.size());
    for (const User& user : members)
        ids.push_back(user.id());
    std::sort(ids.begin(), ids.end());
    return std::set<std::uint64_t>(ids.begin(), ids.end());
}

}  // namespace

QString membersTitle(std::size_t count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" member") : QStringLiteral(" members"));
}

MembersSheet::MembersSheet(const Chat& chat, std::vector<User> members, QString myRole,
                           std::map<std::uint64_t, QString> memberRoles, QWidget* parent)
    : QWidget(parent)
    , _chat(chat)
    , _members(std::move(members))
    , _myRole(std::move(myRole))
    , _roles(std::move(memberRoles))
{
    setObjectName(QStringLiteral("members sheet"));
    if (const User* me = session().user())
        _me = me->id();
    // rebuild fills this column, so it has to be there before onLanguageChange runs rebuild for
    // the first time.
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(16, 8, 16, 8);
    _column->setSpacing(8);
    // Built here by its first run.
    onLanguageChange(this, [this] { rebuild(); });
    // In other kinds of chat _custom stays empty: no request for roles is sent, no one counts as a
    // holder, and the checks below are given a null pointer instead of roles.
    if (_chat.kind() == "community" || _chat.kind() == "work") {
        _roleUpdates = session().api().roleUpdates.listen([this](const RolesResponse& roles) {
            if (roles.chat_id() != _chat.id())
                return;
            // Raising the number makes a request still under way out of date: if it was sent as 1
            // and this push makes it 2, loadCustomRoles drops the answer. The pushed roles would
            // otherwise be replaced by an older reply.
            ++_rolesAsked;
            _custom = roles;
            changed(true);
        });
        runLogged(loadCustomRoles(), QStringLiteral("members: custom roles"));
    }
    followPlaces();
}

MembersSheet::~MembersSheet() = default;

void MembersSheet::followPlaces()
{
    // One's own role and the powers of every member change what the sheet
    // offers while it is open; a request sent before is the server's to refuse.
    ApiService& api = session().api();
    api.memberChanges.listen(this, [this](const MemberChanged& change) {
        if (change.chat_id() != _chat.id())
            return;
        const std::uint64_t user = change.user_id();
        const QString role = QString::fromStdString(change.role());
        if (user == _me) {
            if (role == _myRole)
                return;
            // An empty role means that the user is out of the chat; _myRole takes it, so the
            // author's controls go at the rebuild, while the entry in _roles keeps its last word.
            _myRole = role;
            if (const auto listed = _roles.find(user); listed != _roles.end() && !role.isEmpty())
                listed->second = role;
            // The built-in role carries powers of its own.
            if (_custom)
                runLogged(loadCustomRoles(), QStringLiteral("members: custom roles"));
            rebuild();
            return;
        }
        // The sheet lists whom it opened with; someone new waits for the next opening.
        if (std::none_of(_members.begin(), _members.end(), [&](const User& member) { return member.id() == user; }))
            return;
        if (role.isEmpty())
            return dropMember(user);
        // The lookup adds an empty entry for someone without one, which differs from the new role
        // and is then filled. A role that is already known, as after the sheet's own request,
        // costs no new sort.
        if (_roles[user] != role) {
            _roles[user] = role;
            changed(false);
        }
    });
    api.chatUpdated.listen(this, [this](const Chat& chat) {
        if (chat.id() != _chat.id())
            return;
        _chat.set_invite_policy(chat.invite_policy());
        *_chat.mutable_member_powers() = chat.member_powers();
        if (_custom)
            runLogged(loadCustomRoles(), QStringLiteral("members: custom roles"));
        rebuild();
    });
}

QCoro::Task<void> MembersSheet::loadCustomRoles()
{
    const QPointer<MembersSheet> alive(this);
    // Each call takes a new number, so of two requests under way the later one wins no matter
    // which answer comes first.
    const std::uint64_t asked = ++_rolesAsked;
    // A failed reload leaves the roles that were there before, because _custom is written after
    // the answer is in.
    try {
        auto loading = api::roles(session().api(), _chat.id());
        RolesResponse roles = co_await loading;
        // Only the newest answer counts: an older one may hold powers since taken.
        if (!alive || asked != _rolesAsked)
            co_return;
        _custom = std::move(roles);
        changed(true);
    } catch (...) {
        // Without them nobody counts as holding a custom role.
    }
}

void MembersSheet::setByRole(bool byRole)
{
    if (byRole == _byRole)
        return;
    _byRole = byRole;
    // _nameOrder is kept, so switching costs the walks by rank and not a new sort of the names.
    changed(false);
}

void MembersSheet::setOneShot(bool oneShot)
{
    if (_busy)
        return;
    _oneShot = oneShot;
    rebuild();
}

const std::vector<const User*>& MembersSheet::sorted()
{
    // Two caches with different lives: the name order depends on the members alone and is dropped
    // by membersMoved, the sorted pointers also on the roles and the chosen sort and are dropped
    // by changed. After an edit of _members both must go before rows are placed again, or the
    // pointers may lead into memory the vector has given up.
    if (!_nameOrder)
        _nameOrder = membersNameOrder(_members);
    if (!_sorted)
        _sorted = membersSortedBy(_members, *_nameOrder, _roles, _custom ? &*_custom : nullptr, _byRole);
    return *_sorted;
}

std::vector<const Role*> MembersSheet::richOf(std::uint64_t userId) const
{
    // _heldBy is sorted by user id, because changed() builds it from sorted grants. An entry marks
    // a half-open stretch of _heldRoles; someone without a custom role has no entry and gets an
    // empty list.
    const auto found = std::lower_bound(_heldBy.begin(), _heldBy.end(), userId,
                                        [](const HeldRange& range, std::uint64_t id) { return range.userId < id; });
    if (found == _heldBy.end() || found->userId != userId)
        return {};
    return {_heldRoles.begin() + found->begin, _heldRoles.begin() + found->end};
}

bool MembersSheet::showsPicker() const { return _myRole == QLatin1String("author"); }

bool MembersSheet::showsInvite() const
{
    return mayInviteFrom(_chat.kind(), _myRole.toStdString(), _chat.invite_policy());
}

bool MembersSheet::showsLeave() const { return mayLeaveFrom(_chat.kind(), _myRole.toStdString()); }

bool MembersSheet::mayBan() const
{
    return mayBanFromSheet(_chat.kind(), _myRole.toStdString(), _custom ? &*_custom : nullptr);
}

std::vector<QWidget*> MembersSheet::madeRows() const
{
    std::vector<QWidget*> out;
    for (const auto& [index, row] : _rows)
        out.push_back(row);
    return out;
}

// The way for a change of members, roles or sort to reach the screen without making the sheet new.
// Pass true whenever _custom was altered: _heldRoles points into it and the role picker waits for
// the signal. The signal comes last, so its listeners find the tables and rows renewed.
void MembersSheet::changed(bool roles)
{
    _sorted.reset();
    if (roles) {
        // Each member's roles in the roles' order, from one sort of the grants.
        _heldBy.clear();
        _heldRoles.clear();
        if (_custom) {
            std::vector<std::pair<std::uint64_t, int>> place;
            place.reserve(std::size_t(_custom->roles_size()));
            for (int i = 0; i < _custom->roles_size(); ++i)
                place.emplace_back(_custom->roles(i).id(), i);
            // The first of equal ids is the role's place.
            std::stable_sort(place.begin(), place.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<std::pair<std::uint64_t, int>> grants;
            grants.reserve(std::size_t(_custom->grants_size()));
            for (const MemberRole& grant : _custom->grants()) {
                const auto found = std::lower_bound(place.begin(), place.end(), grant.role_id(),
                                                    [](const auto& entry, std::uint64_t id) { return entry.first < id; });
                if (found != place.end() && found->first == grant.role_id())
                    grants.emplace_back(grant.user_id(), found->second);
            }
            // Sorted by user and then by the role's place, which groups each user's grants; unique
            // drops a grant listed twice. Grants (7, 0), (7, 1) and (9, 0) give _heldRoles three
            // pointers, and _heldBy the entries 7 with 0 to 2 and 9 with 2 to 3.
            std::sort(grants.begin(), grants.end());
            grants.erase(std::unique(grants.begin(), grants.end()), grants.end());
            _heldRoles.reserve(grants.size());
            for (const auto& [user, index] : grants) {
                if (_heldBy.empty() || _heldBy.back().userId != user)
                    _heldBy.push_back({user, std::uint32_t(_heldRoles.size()), std::uint32_t(_heldRoles.size())});
                _heldRoles.push_back(&_custom->roles(index));
                _heldBy.back().end = std::uint32_t(_heldRoles.size());
            }
        }
    }
    refreshRows();
    if (roles)
        emit customRolesChanged();
}

void MembersSheet::dropQuestionsWithoutPower()
{
    // A ban asked for under a power since taken is asked no more.
    if (_banQuestion && !mayBan()) {
        _banQuestion->deleteLater();
        _banQuestion = nullptr;
    }
}

// Updates the widgets that exist, where rebuild would replace the search field and the list too.
// _byName and _byRank are null when the chips are not shown, and _picker when the user is not the
// author.
void MembersSheet::refreshRows()
{
    dropQuestionsWithoutPower();
    if (_title)
        _title->setText(membersTitle(_members.size()));
    if (_byName)
        _byName->setSelected(!_byRole);
    if (_byRank)
        _byRank->setSelected(_byRole);
    // The picker leaves out who is here; a new sort changes nobody.
    if (_picker && _pickerExcludes != _membersVersion) {
        std::set<std::uint64_t> present = membersPresent(_members);
        _picker->setExcluded(std::move(present));
        _pickerExcludes = _membersVersion;
    }
    // The sort chips come and go with the third member.
    if (bool(_byName) != showsSortChips())
        return rebuild();
    // The rows stay and are given their members again by the new order.
    for (auto& [index, row] : _rows)
        _spare.push_back(row);
    // Emptied before the height changes: a shorter list can move the scroll bar, whose signal runs
    // placeRows inside that call, and no row may then still be filed under its old index.
    _rows.clear();
    if (_list) {
        const int total = int(_members.size()) * kRowHeight;
        _list->setFixedHeight(total);
        _scroll->setFixedHeight(std::min(kListMaxHeight, total));
    }
    placeRows();
}

// Runs one request for the sheet and tells whether it succeeded. A QCoro task starts as soon as it
// is created, so the action is already under way here; that is why the callers test _busy before
// they create it and not this method.
QCoro::Task<bool> MembersSheet::guarded(QCoro::Task<void> action)
{
    const QPointer<MembersSheet> alive(this);
    _busy = true;
    _error.reset();
    // The first rebuild clears an old error and disables the buttons; the second enables them
    // again and shows the new error if there is one.
    rebuild();
    bool done = false;
    try {
        co_await std::move(action);
        done = true;
    } catch (const ApiException& refusal) {
        if (alive)
            _error = refusal.message();
    } catch (...) {
        if (alive)
            _error = friendlyError(std::current_exception());
    }
    // The sheet may have been closed while waiting; then no field is touched and the result is
    // false even if the request went through.
    if (!alive)
        co_return false;
    _busy = false;
    rebuild();
    co_return done;
}

QCoro::Task<void> MembersSheet::addFound(SearchResult found)
{
    if (_busy)
        co_return;
    const QPointer<MembersSheet> alive(this);
    const std::uint64_t id = found.id();
    if (std::any_of(_members.begin(), _members.end(), [&](const User& user) { return user.id() == id; })) {
        _error = AppLocalizations::of(this).membersAlready();
        rebuild();
        co_return;
    }
    const QString role = QString::fromUtf8(chatRoleWord(addedMemberRole(chatKindOf(_chat.kind()))).data());
    // A coroutine without captures: what it needs is copied into its own frame as parameters. The
    // sheet comes as a QPointer, since it can be closed while the two requests run.
    auto adding = [](QPointer<MembersSheet> sheet, std::uint64_t chatId, SearchResult found,
                     QString role) -> QCoro::Task<void> {
        auto asking = api::addMember(session().api(), chatId, found.id(), role);
        const MemberChanged added = co_await std::move(asking);
        auto looking = api::lookupUser(session().api(), QString::fromStdString(found.handle()));
        const std::optional<User> user = co_await std::move(looking);
        if (!sheet)
            co_return;
        // When the lookup finds nobody the row is made from the search result, with id, username
        // and name but no picture or emblem.
        User shown = user.value_or(User());
        if (!user) {
            shown.set_id(found.id());
            shown.set_username(found.handle());
            shown.set_name(found.title());
        }
        sheet->_members.push_back(shown);
        // push_back may have moved the members in memory, so the cached name order goes first, and
        // changed() then drops the old pointers before it places rows.
        sheet->membersMoved();
        sheet->_roles[found.id()] = QString::fromStdString(added.role());
        sheet->changed(true);
    };
    auto running = guarded(adding(alive, _chat.id(), std::move(found), role));
    co_await std::move(running);
}

QCoro::Task<void> MembersSheet::setRole(std::uint64_t userId, QString role)
{
    if (_busy)
        co_return;
    const std::uint64_t chatId = _chat.id();
    const QPointer<MembersSheet> alive(this);
    auto changing = [](QPointer<MembersSheet> sheet, std::uint64_t chatId, std::uint64_t userId,
                       QString role) -> QCoro::Task<void> {
        // The call that adds a member also serves to change the role of someone already in. What
        // the server answers is stored, not what was asked for.
        auto asking = api::addMember(session().api(), chatId, userId, role);
        const MemberChanged answer = co_await std::move(asking);
        if (sheet)
            sheet->_roles[userId] = QString::fromStdString(answer.role());
    };
    auto running = guarded(changing(alive, chatId, userId, std::move(role)));
    co_await std::move(running);
    // Run after a refusal too; it drops _sorted, so that a list sorted by role moves the member to
    // the new rank.
    if (alive)
        changed(false);
}

QCoro::Task<void> MembersSheet::remove(std::uint64_t userId)
{
    if (_busy)
        co_return;
    const QPointer<MembersSheet> alive(this);
    auto removing = [](QPointer<MembersSheet> sheet, std::uint64_t chatId, std::uint64_t userId) -> QCoro::Task<void> {
        auto asking = api::removeMember(session().api(), chatId, userId);
        co_await std::move(asking);
        // The row goes once the server has agreed, so a refused removal leaves the list as it was.
        if (sheet)
            sheet->dropMember(userId);
    };
    auto running = guarded(removing(alive, _chat.id(), userId));
    co_await std::move(running);
}

void MembersSheet::membersMoved()
{
    _nameOrder.reset();
    ++_membersVersion;
}

// Reached from the sheet's own removal and ban and from the server's notice of a member gone, so
// it has to accept someone who is no longer listed; then nothing is erased and the rows are merely
// placed again.
void MembersSheet::dropMember(std::uint64_t userId)
{
    std::erase_if(_members, [&](const User& user) { return user.id() == userId; });
    membersMoved();
    _roles.erase(userId);
    // The server takes a member's custom roles with the membership; so does
    // this copy, or someone added back would show their old tags.
    bool held = false;
    if (_custom) {
        auto* grants = _custom->mutable_grants();
        const auto gone = std::remove_if(grants->begin(), grants->end(),
                                         [&](const MemberRole& grant) { return grant.user_id() == userId; });
        held = gone != grants->end();
        grants->erase(gone, grants->end());
    }
    // The tables of held roles are worked out anew just when grants were taken away, which also
    // lets an open role picker know.
    changed(held);
}

QCoro::Task<void> MembersSheet::ban(std::uint64_t userId)
{
    if (_busy)
        co_return;
    const auto found =
        std::find_if(_members.begin(), _members.end(), [&](const User& user) { return user.id() == userId; });
    if (found == _members.end())
        co_return;
    const QPointer<MembersSheet> alive(this);
    // The question stands on a holder of its own, which goes with the power.
    QPointer<QWidget> holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("ban question"));
    holder->hide();
    _banQuestion = holder;
    // The name is read before the question is shown; while it waits _members can change and make
    // found stale, so the code after it uses the id alone.
    auto asking = askBanReason(holder, displayName(*found));
    const std::optional<QString> reason = co_await std::move(asking);
    if (holder)
        holder->deleteLater();
    if (!reason || !alive)
        co_return;
    auto banning = [](QPointer<MembersSheet> sheet, std::uint64_t chatId, std::uint64_t userId,
                      QString reason) -> QCoro::Task<void> {
        auto sending = api::spaceBan(session().api(), chatId, userId, reason);
        co_await std::move(sending);
        if (sheet)
            sheet->dropMember(userId);
    };
    auto running = guarded(banning(alive, _chat.id(), userId, *reason));
    co_await std::move(running);
}

QCoro::Task<void> MembersSheet::setCustomRole(std::uint64_t userId, std::uint64_t roleId, bool held)
{
    const QPointer<MembersSheet> alive(this);
    try {
        // Does not go through guarded(), so the sheet stays usable and other ticks can follow
        // while this one runs. On success just the rows change; a refusal rebuilds the sheet to
        // show its reason.
        auto granting = api::grantRole(session().api(), _chat.id(), userId, roleId, held);
        RolesResponse roles = co_await std::move(granting);
        if (!alive)
            co_return;
        _custom = std::move(roles);
        changed(true);
    } catch (const ApiException& refusal) {
        if (alive) {
            _error = refusal.message();
            rebuild();
        }
    } catch (...) {
        if (alive) {
            _error = friendlyError(std::current_exception());
            rebuild();
        }
    }
}

QCoro::Task<void> MembersSheet::mintInvite()
{
    if (_busy)
        co_return;
    const QPointer<MembersSheet> alive(this);
    auto minting = [](QPointer<MembersSheet> sheet, std::uint64_t chatId, bool oneShot) -> QCoro::Task<void> {
        auto asking = api::createInvite(session().api(), chatId, oneShot);
        const InviteResponse invite = co_await std::move(asking);
        const QString link = QString::fromStdString(invite.link());
        // The link is copied before the test for the sheet, so it reaches the clipboard even if
        // the sheet was closed in the meantime.
        QGuiApplication::clipboard()->setText(link);
        if (!sheet)
            co_return;
        // No rebuild is needed here: the one at the end of guarded() shows the link.
        sheet->_link = link;
        if (ToastHost* host = appMessenger())
            host->showSnackBar(noticeSnackBar(AppLocalizations::of(sheet).inviteCopied()));
    };
    auto running = guarded(minting(alive, _chat.id(), _oneShot));
    co_await std::move(running);
}

QCoro::Task<void> MembersSheet::leave()
{
    if (_busy)
        co_return;
    const QPointer<MembersSheet> alive(this);
    auto leaving = guarded(api::removeChatConfirmed(session().api(), _chat.id()));
    const bool left = co_await std::move(leaving);
    // Refused or lost, the sheet stays with the reason shown.
    if (left && alive && _onClose)
        _onClose(true);
}

void MembersSheet::pickRoles(std::uint64_t userId)
{
    if (!_custom)
        return;
    const auto found =
        std::find_if(_members.begin(), _members.end(), [&](const User& user) { return user.id() == userId; });
    if (found == _members.end() || !window())
        return;
    new MembersRolePicker(window(), this, userId, displayName(*found));
}

void MembersSheet::rebuild()
{
    dropQuestionsWithoutPower();
    spaceAdminClear(_column);
    // Rows and spare rows are children of the old list and go with it, so no pointer to them may
    // stay. The picker and the chips are set to null because they may not be made again and
    // refreshRows tests for them.
    _rows.clear();
    _spare.clear();
    _picker = nullptr;
    _byName = nullptr;
    _byRank = nullptr;
    const AppLocalizations& strings = AppLocalizations::of(this);
    _title = new SpaceText(membersTitle(_members.size()), 17, 700, [](const KestuSkin& skin) { return skin.text; }, 1,
                           Qt::AlignLeft, this);
    _title->setObjectName(QStringLiteral("members title"));
    _column->addWidget(_title);
    if (_error) {
        auto* error = new SpaceText(*_error, 13, 500, [](const KestuSkin&) { return kMembersRed; }, 3, Qt::AlignLeft,
                                    this);
        error->setObjectName(QStringLiteral("members error"));
        _column->addWidget(error);
    }
    if (showsPicker()) {
        std::set<std::uint64_t> present = membersPresent(_members);
        _picker = new UserPicker(
            std::nullopt,
            [this](const SearchResult& found) {
                if (!_busy)
                    runLogged(addFound(found), QStringLiteral("members: add someone"));
            },
            std::move(present), strings.pickerAddSomeone(), 220, this);
        _picker->setObjectName(QStringLiteral("add someone"));
        _pickerExcludes = _membersVersion;
        _column->addWidget(_picker);
    }
    if (showsInvite()) {
        auto* invite = new QHBoxLayout;
        invite->setSpacing(8);
        invite->addWidget(new SpaceText(strings.inviteLink(), 14, 500, [](const KestuSkin& skin) { return skin.text; },
                                        1, Qt::AlignLeft, this),
                          1);
        invite->addWidget(new SpaceText(strings.inviteOneShot(), 13, 400, spaceSubtext, 1, Qt::AlignLeft, this));
        // While a request runs the switch gets an empty action; the rebuild at the end of the
        // request gives it the real one.
        auto* once = new SwitchRow({}, {}, _oneShot, _busy ? SwitchRow::ChangeAction() : [this](bool on) {
            setOneShot(on);
        });
        once->setObjectName(QStringLiteral("one-time"));
        once->setFixedWidth(64);
        invite->addWidget(once);
        auto* create = membersIconButton(Icons::link, [](const KestuSkin& skin) { return skin.text; },
                                         strings.inviteCreate(), this);
        create->setObjectName(QStringLiteral("create invite"));
        create->setEnabled(!_busy);
        create->setOnTap([this] { runLogged(mintInvite(), QStringLiteral("members: invite link")); });
        invite->addWidget(create);
        _column->addLayout(invite);
        if (_link) {
            auto* link = new QLabel(*_link, this);
            link->setObjectName(QStringLiteral("invite link"));
            link->setTextInteractionFlags(Qt::TextSelectableByMouse);
            followSkinText(link, &KestuSkin::accent);
            _column->addWidget(link);
        }
    }
    if (showsSortChips()) {
        auto* chips = new QHBoxLayout;
        chips->setSpacing(6);
        _byName = new ChoiceChip(strings.membersSortName(), !_byRole, [this] { setByRole(false); }, this);
        _byName->setObjectName(QStringLiteral("sort name"));
        _byRank = new ChoiceChip(strings.membersSortRole(), _byRole, [this] { setByRole(true); }, this);
        _byRank->setObjectName(QStringLiteral("sort role"));
        chips->addWidget(_byName);
        chips->addWidget(_byRank);
        chips->addStretch(1);
        _column->addLayout(chips);
    }
    _scroll = spaceScrollArea(this);
    _scroll->setObjectName(QStringLiteral("members list"));
    _list = new QWidget;
    const int total = int(_members.size()) * kRowHeight;
    _list->setFixedHeight(total);
    _scroll->setWidget(_list);
    _scroll->setFixedHeight(std::min(kListMaxHeight, total));
    // The list takes its width from the layout after the sheet's own resize.
    _list->installEventFilter(this);
    // _list is the context object, so the connection ends with this list and a later rebuild makes
    // its own.
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, _list, [this] { placeRows(); });
    _column->addWidget(_scroll);
    if (showsLeave()) {
        auto* leaveButton = new Pressable(this);
        leaveButton->setObjectName(QStringLiteral("leave chat"));
        leaveButton->setEnabled(!_busy);
        leaveButton->setFixedHeight(40);
        auto* line = new QHBoxLayout(leaveButton);
        line->setContentsMargins(8, 0, 8, 0);
        auto* icon = new SpaceIcon(Icons::logout, 18, 24, [](const KestuSkin&) { return kMembersRed; }, leaveButton);
        auto* text = new SpaceText(strings.membersLeaveChat(), 14, 600, [](const KestuSkin&) { return kMembersRed; },
                                   1, Qt::AlignLeft, leaveButton);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(icon);
        line->addWidget(text);
        line->addStretch(1);
        leaveButton->setOnTap([this] { runLogged(leave(), QStringLiteral("members: leave")); });
        _column->addWidget(leaveButton, 0, Qt::AlignLeft);
    }
    placeRows();
}

void MembersSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRows();
}

bool MembersSheet::eventFilter(QObject* watched, QEvent* event)
{
    // Just the width follows; a row's place and height do not depend on the size of the list.
    if (watched == _list && event->type() == QEvent::Resize)
        for (auto& [index, row] : _rows)
            row->resize(_list->width(), kRowHeight);
    return QWidget::eventFilter(watched, event);
}

void MembersSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeRows();
}

void MembersSheet::placeRows()
{
    // Rows are made, and the members sorted, only once the list can be seen:
    // roles that come before that do not sort them once more.
    if (!_scroll || !_list || !isVisible())
        return;
    const std::vector<const User*>& order = sorted();
    const int top = _scroll->verticalScrollBar()->value();
    // Before the first layout the viewport can be smaller than it is going to be, so the height
    // set for the list is taken if that is larger.
    const int viewport = std::max(_scroll->viewport()->height(), std::min(kListMaxHeight, int(order.size()) * kRowHeight));
    // A screen's worth more on each side, so a short scroll finds rows made.
    const std::size_t first = std::size_t(std::max(0, top - viewport) / kRowHeight);
    const std::size_t last = std::min(order.size(), std::size_t((top + 2 * viewport) / kRowHeight + 1));
    for (auto it = _rows.begin(); it != _rows.end();) {
        if (it->first < first || it->first >= last) {
            _spare.push_back(it->second);
            it = _rows.erase(it);
        } else {
            ++it;
        }
    }
    // A spare row that shows the member already keeps its avatar as it is.
    std::unordered_map<std::uint64_t, std::size_t> spareOf;
    spareOf.reserve(_spare.size());
    for (std::size_t i = 0; i < _spare.size(); ++i)
        spareOf.emplace(static_cast<MembersRow*>(_spare[i])->userId(), i);
    std::vector<bool> taken(_spare.size(), false);
    std::size_t nextSpare = 0;
    for (std::size_t i = first; i < last; ++i) {
        if (_rows.contains(i))
            continue;
        // A spare row that shows the wanted member is taken first, else the next free one, else a
        // new one is made. nextSpare moves forward across the whole loop, so the search through
        // the spares stays linear.
        MembersRow* row = nullptr;
        if (const auto same = spareOf.find(order[i]->id()); same != spareOf.end() && !taken[same->second]) {
            taken[same->second] = true;
            row = static_cast<MembersRow*>(_spare[same->second]);
        }
        while (!row && nextSpare < _spare.size()) {
            if (!taken[nextSpare]) {
                taken[nextSpare] = true;
                row = static_cast<MembersRow*>(_spare[nextSpare]);
            }
            ++nextSpare;
        }
        if (!row)
            row = new MembersRow(_list);
        showRow(row, *order[i]);
        row->setGeometry(0, int(i) * kRowHeight, _list->width(), kRowHeight);
        row->show();
        _rows.emplace(i, row);
    }
    // What no place took waits hidden for the next scroll or order, up to a
    // list's worth; the rest goes.
    std::vector<QWidget*> left;
    for (std::size_t i = 0; i < _spare.size(); ++i) {
        if (taken[i])
            continue;
        _spare[i]->hide();
        if (left.size() < std::max<std::size_t>(_rows.size(), 1))
            left.push_back(_spare[i]);
        else
            _spare[i]->deleteLater();
    }
    _spare = std::move(left);
    for (auto& [index, row] : _rows)
        row->resize(_list->width(), kRowHeight);
}

void MembersSheet::showRow(QWidget* widget, const User& user)
{
    auto* row = static_cast<MembersRow*>(widget);
    const AppLocalizations& strings = AppLocalizations::of(this);
    const std::uint64_t id = user.id();
    const auto role = _roles.find(id);
    const QString builtIn = role == _roles.end() ? QString() : role->second;
    const bool mine = id == _me;
    row->showMember(user, mine, builtIn, richOf(id));
    const bool author = showsPicker();
    const bool banning = mayBan();
    // rowHasActions decides by the member, the rest by what the user may do; without either power
    // a row has no buttons at all.
    const bool actions = rowHasActions(mine, builtIn.toStdString()) && (author || banning);
    // The buttons ask the row whom it shows when tapped.
    QPointer<MembersSheet> self(this);
    row->keepAction(0, actions && author, [&] {
        auto* menu = membersIconButton(Icons::tune, [](const KestuSkin& skin) { return skin.subtext; }, {}, row);
        menu->setObjectName(QStringLiteral("role menu"));
        menu->setOnTap([self, menu, row] {
            if (!self)
                return;
            // Read at the tap and then fixed for the menu: the row can be given another member
            // while the menu is open, and the choice must still go to the one it was opened for.
            const std::uint64_t id = row->userId();
            const QPointF at = menu->mapTo(menu->window(), QPointF(menu->width() / 2.0, menu->height()));
            openPointerMenu(menu, at, [self, id](PointerMenu& pointer) {
                std::vector<QWidget*> entries;
                if (!self)
                    return entries;
                for (ChatRole choice : changeableRoles(chatKindOf(self->_chat.kind()))) {
                    const QString word = QString::fromUtf8(chatRoleWord(choice).data());
                    entries.push_back(new PointerMenuEntry(pointer, {Icons::person, word, {}, {}}, [self, id, word] {
                        // _busy is asked again at the choice, because a request may have started
                        // since the menu opened.
                        if (self && !self->_busy)
                            runLogged(self->setRole(id, word), QStringLiteral("members: set a role"));
                    }));
                }
                return entries;
            });
        });
        return menu;
    });
    row->keepAction(1, actions && author, [&] {
        auto* removeButton =
            membersIconButton(Icons::personOff, [](const KestuSkin& skin) { return skin.subtext; }, {}, row);
        removeButton->setObjectName(QStringLiteral("remove member"));
        removeButton->setOnTap([self, row] {
            if (self)
                runLogged(self->remove(row->userId()), QStringLiteral("members: remove"));
        });
        return removeButton;
    });
    row->keepAction(2, actions && banning, [&] {
        auto* banButton =
            membersIconButton(Icons::block, [](const KestuSkin& skin) { return skin.danger; }, strings.spaceBan(), row);
        banButton->setObjectName(QStringLiteral("ban member"));
        banButton->setOnTap([self, row] {
            if (self)
                runLogged(self->ban(row->userId()), QStringLiteral("members: ban")); });
        return banButton;
    });
    // Kept buttons are not made anew, so their state is set at each showing.
    for (int slot = 0; slot < 3; ++slot)
        if (QWidget* action = row->action(slot))
            action->setEnabled(!_busy);
    // Set again each time the row is given a member, so the id may be captured here, unlike in the
    // buttons above. When the roles may not be picked for this member, the empty callback also
    // takes the hand cursor away.
    if (mayPickRolesOf(_custom ? &*_custom : nullptr, builtIn.toStdString()))
        row->setOnTap([this, id] { pickRoles(id); });
    else
        row->setOnTap({});
}

QCoro::Task<bool> showMembersSheet(QWidget* context, Chat chat, std::vector<User> members, QString myRole,
                                   std::map<std::uint64_t, QString> memberRoles)
{
    QWidget* window = context ? context->window() : nullptr;
    // Without a window no sheet is made and the result is false, the same as for a sheet closed
    // without leaving.
    if (!window)
        co_return false;
    auto* sheet = new MembersSheet(chat, std::move(members), std::move(myRole), std::move(memberRoles));
    QPointer<MembersSheetFrame> frame = new MembersSheetFrame(window, sheet);
    auto answering = qCoro(frame.data(), &WindowModal::answered);
    const int answer = co_await std::move(answering);
    co_return answer == 1;
}

}  // namespace kestu
