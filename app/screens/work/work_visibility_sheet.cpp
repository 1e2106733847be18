/*
 * Shows a window sheet where a user chooses who may see, open and edit one work item, and gives
 * the choice back to the coroutine that opened it. The two functions at the end create the sheet,
 * which opens itself, then wait for its answer and read the rules from a record shared with it.
 * The sheet holds one rule string per row, and taps rewrite that string, from which the row of
 * chips is rebuilt. A chip is known only by its index, so drawing and tapping must count the chips
 * in the same order. Saving either writes to the server or, for item id 0, just hands the rules
 * back.
 */
#include "app/screens/work/work_visibility_sheet.h"

#include <memory>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/workspace.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"
#include "kestu_space.pb.h"

namespace kestu {

namespace {

// Takes the values workRuleChoices hands out; "all", and anything else not named here, falls
// through to the label for everyone.
QString visibilityChoiceLabel(const QString& choice)
{
    const AppLocalizations& strings = appStrings();
    if (choice == QLatin1String("assignees"))
        return strings.visAssignees();
    if (choice == QLatin1String("creator"))
        return strings.visCreatorOnly();
    return strings.visEveryone();
}

// Shared by the sheet and the waiting coroutine, so the result stays readable even if the sheet is
// already deleted. The rules stay empty until a save goes through.
struct WorkVisibilityAnswer {
    std::optional<WorkVisibility> rules;
};

class WorkVisibilitySheet : public WindowModal {
public:
    WorkVisibilitySheet(QWidget* window, std::uint64_t spaceId, std::uint64_t itemId, QString kind,
                        WorkVisibility rules, const WorkVisibilityOptions& flags,
                        std::shared_ptr<WorkVisibilityAnswer> answer)
        : WindowModal(window, {true, 560, 16}, 0)
        , _spaceId(spaceId)
        , _itemId(itemId)
        , _kind(std::move(kind))
        , _flags(flags)
        , _answer(std::move(answer))
    {
        setObjectName(QStringLiteral("work visibility"));
        // Empty rules get concrete values, so that a chip can match them: everyone sees and opens,
        // only the creator edits.
        _rules[0] = rules.seeBy.isEmpty() ? QStringLiteral("all") : rules.seeBy;
        _rules[1] = rules.openBy.isEmpty() ? QStringLiteral("all") : rules.openBy;
        _rules[2] = rules.editBy.isEmpty() ? QStringLiteral("creator") : rules.editBy;
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(16, 18, 16, 16);
        column->setSpacing(12);
        // A room shows only the "who sees" row; the chip slots of the other two rows stay null,
        // which showRow allows for.
        const int rows = _kind == QLatin1String("room") ? 1 : 3;
        for (int row = 0; row < rows; ++row) {
            auto* title = new QLabel(card());
            title->setObjectName(QStringLiteral("rule title %1").arg(row));
            QFont font = title->font();
            font.setPixelSize(textPx(12));
            title->setFont(font);
            followSkinText(title, &KestuSkin::subtext);
            onLanguageChange(title, [this, title, row] { title->setText(rowTitle(row)); });
            column->addWidget(title);
            // The slot is filled before showRow is registered for this row, because showRow finds
            // its widget through it.
            _chips[std::size_t(row)] = new WorkRuleChips([this, row](int chip) { tap(row, chip); }, card());
            _chips[std::size_t(row)]->setObjectName(QStringLiteral("rule chips %1").arg(row));
            column->addWidget(_chips[std::size_t(row)]);
            onLanguageChange(_chips[std::size_t(row)], [this, row] { showRow(row); });
        }
        if (rows > 1) {
            auto* note = new QLabel(card());
            note->setObjectName(QStringLiteral("rule note"));
            note->setWordWrap(true);
            QFont font = note->font();
            font.setPixelSize(textPx(12));
            note->setFont(font);
            followSkinText(note, &KestuSkin::subtext);
            onLanguageChange(note, [note] { note->setText(appStrings().visNote()); });
            column->addWidget(note);
        }
        // The word is looked up in Qt's own "QPlatformTheme" context, not in the app's strings;
        // with no translation installed, translate returns "Save" itself.
        auto* save = new LabelButton(QCoreApplication::translate("QPlatformTheme", "Save"), 15, 700, QSize(0, 44), 12,
                                     card());
        save->setObjectName(QStringLiteral("save"));
        save->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        save->setOnTap([this] { runLogged(this->save(), QStringLiteral("workspace: save who sees")); });
        onSkinChange(save, [save] { save->setColor(skinOf(save).accent); });
        onLanguageChange(save, [save] { save->setLabel(QCoreApplication::translate("QPlatformTheme", "Save")); });
        column->addWidget(save);
        // The role list arrives later, so the sheet starts with the fixed choices and loadRoles
        // redraws the rows.
        runLogged(loadRoles(), QStringLiteral("workspace: the roles"));
        open();
    }

    const QString& rule(int row) const { return _rules[std::size_t(row)]; }

private:
    bool russian() const { return appStrings().language() == Language::ru; }

    // Row 0 is seeing, 1 opening, 2 editing. The storage flag is tested before the presentation
    // flag, and the presentation flag changes row 1 only.
    QString rowTitle(int row) const
    {
        const AppLocalizations& strings = appStrings();
        if (row == 0)
            return strings.visWhoSees();
        if (row == 1) {
            if (_flags.storage)
                return russian() ? QStringLiteral("Кто может открывать файлы") : QStringLiteral("Who can open files");
            if (_flags.presentation)
                return russian() ? QStringLiteral("Кто может смотреть показ")
                                 : QStringLiteral("Who can watch the presentation");
            return strings.visWhoOpens();
        }
        if (_flags.storage)
            return russian() ? QStringLiteral("Кто может загружать файлы") : QStringLiteral("Who can upload files");
        return strings.visWhoEdits();
    }

    // Rebuilds a row from its rule string in a set order: fixed choices, then the space's roles,
    // then ids of roles that are gone. tap decodes indices by this order, so the two must change
    // together.
    void showRow(int row)
    {
        WorkRuleChips* chips = _chips[std::size_t(row)];
        if (!chips)
            return;
        const QString& value = _rules[std::size_t(row)];
        std::vector<WorkRuleChips::Chip> shown;
        for (const QString& choice : workRuleChoices(_kind, row))
            shown.push_back({visibilityChoiceLabel(choice), value == choice, {}});
        // A rule that cannot be read, or that is not of the roles kind, leaves every role chip
        // unselected.
        const auto read = visibilityRuleOf(value.toStdString());
        const std::vector<std::uint64_t> picked =
            read && read->kind == VisibilityRule::Kind::roles ? read->roleIds : std::vector<std::uint64_t>();
        for (const Role& role : _roles) {
            QColor dot;
            // Colour 0 leaves the dot invalid, and the chip is then laid out and painted without
            // one. Otherwise only the low 24 bits are used.
            if (role.color() != 0)
                dot = QColor::fromRgb(role.color() & 0xFFFFFFu);
            shown.push_back({QString::fromStdString(role.name()),
                             std::find(picked.begin(), picked.end(), role.id()) != picked.end(), dot});
        }
        // Roles the space no longer has stay in the rule, shown by their ids.
        for (const std::uint64_t id : gone(row))
            shown.push_back({QStringLiteral("#") + QString::number(id), true, {}});
        chips->setChips(std::move(shown));
    }

    // The ids of the row's rule that name no role the space has; empty until the roles are known.
    std::vector<std::uint64_t> gone(int row) const
    {
        std::vector<std::uint64_t> out;
        // Without the role list every id in the rule would look gone. If loading fails, this stays
        // empty too, but the ids remain in the rule string and are saved unless the user changes
        // that row.
        if (!_rolesKnown)
            return out;
        const auto read = visibilityRuleOf(_rules[std::size_t(row)].toStdString());
        if (!read || read->kind != VisibilityRule::Kind::roles)
            return out;
        for (const std::uint64_t id : read->roleIds)
            if (std::none_of(_roles.begin(), _roles.end(), [&](const Role& role) { return role.id() == id; }))
                out.push_back(id);
        return out;
    }

    void tap(int row, int chip)
    {
        const std::vector<QString> fixed = workRuleChoices(_kind, row);
        // A reference, so the branches below change the stored rule in place.
        QString& value = _rules[std::size_t(row)];
        // The index is reduced by each group's size in turn. For a task's row 0 with 2 fixed
        // choices and 3 roles, chip 1 is "assignees", chip 4 is role 4 - 2 = 2, and chip 5 is gone
        // id 5 - 2 - 3 = 0. An index past all groups changes nothing.
        if (chip < int(fixed.size()))
            value = fixed[std::size_t(chip)];
        else if (chip - int(fixed.size()) < int(_roles.size()))
            value = QString::fromStdString(
                toggledRoleRule(value.toStdString(), _roles[std::size_t(chip) - fixed.size()].id()));
        else if (const std::vector<std::uint64_t> old = gone(row);
                 chip - int(fixed.size() + _roles.size()) < int(old.size()))
            value = QString::fromStdString(
                toggledRoleRule(value.toStdString(), old[std::size_t(chip) - fixed.size() - _roles.size()]));
        // Chips for gone roles are built from the rule's own ids, so once such an id has left the
        // rule its chip is no longer offered.
        showRow(row);
    }

    QCoro::Task<void> loadRoles()
    {
        // The sheet may be deleted while the request runs; members may be touched after the await
        // only if this pointer is still set.
        const QPointer<WorkVisibilitySheet> self(this);
        try {
            auto asking = api::roles(session().api(), _spaceId);
            const RolesResponse roles = co_await std::move(asking);
            if (!self)
                co_return;
            _roles.assign(roles.roles().begin(), roles.roles().end());
            _rolesKnown = true;
        } catch (const ApiException&) {
            // Without the roles the rows offer their fixed choices only.
        }
        // Checked again because the failure path also gets here after the wait.
        if (!self)
            co_return;
        for (int row = 0; row < 3; ++row)
            showRow(row);
    }

    QCoro::Task<void> save()
    {
        if (_busy)
            co_return;
        // A room has no rows for opening and editing, so those two rules pass through exactly as
        // the caller gave them, not with the defaults filled in by the constructor.
        const WorkVisibility chosen{_rules[0], _kind == QLatin1String("room") ? _flags.openBy : _rules[1],
                                    _kind == QLatin1String("room") ? _flags.editBy : _rules[2]};
        // Id 0 means there is no item to write to yet: the rules go back to the caller and no
        // request is made.
        if (_itemId == 0) {
            _answer->rules = chosen;
            answer(1);
            co_return;
        }
        const QPointer<WorkVisibilitySheet> self(this);
        // Blocks a second save while this one is running; a failure clears it, so the sheet stays
        // open with its choices and can be saved again.
        _busy = true;
        try {
            auto saving = api::setWorkVisibility(session().api(), _spaceId, _kind, _itemId, chosen.seeBy,
                                                 chosen.openBy, chosen.editBy);
            co_await std::move(saving);
        } catch (const ApiException& error) {
            if (self) {
                _busy = false;
                showAppToast(error.message());
            }
            co_return;
        }
        if (!self)
            co_return;
        _busy = false;
        // The rules must be stored before answer(1), since the waiting coroutine reads them once
        // the answer arrives.
        _answer->rules = chosen;
        answer(1);
    }

    std::uint64_t _spaceId;
    std::uint64_t _itemId;
    QString _kind;
    WorkVisibilityOptions _flags;
    std::shared_ptr<WorkVisibilityAnswer> _answer;
    std::array<QString, 3> _rules;
    std::array<QPointer<WorkRuleChips>, 3> _chips;
    bool _rolesKnown = false;
    std::vector<Role> _roles;
    bool _busy = false;
};

}  // namespace

WorkRuleChips::WorkRuleChips(std::function<void(int)> onTap, QWidget* parent)
    : QWidget(parent)
    , _onTap(std::move(onTap))
{
    // Chips wrap, so the height depends on the width; without this flag a layout would not ask
    // heightForWidth.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    followSkin(this);
}

// New chips may wrap into a different number of rows, so the layout is told to measure again as
// well as repaint.
void WorkRuleChips::setChips(std::vector<Chip> chips)
{
    _chips = std::move(chips);
    updateGeometry();
    update();
}

// The index is not checked; it must be below the number of chips last set.
QRect WorkRuleChips::chipRect(int i) const { return layoutAt(width())[std::size_t(i)]; }

int WorkRuleChips::heightForWidth(int width) const
{
    const auto boxes = layoutAt(width);
    // The last chip is always in the lowest row. QRect::bottom() is the last pixel inside, hence +
    // 1: a box at y 36 with height 32 has bottom 67 and gives 68.
    return boxes.empty() ? 0 : boxes.back().bottom() + 1;
}

QSize WorkRuleChips::sizeHint() const { return {320, heightForWidth(320)}; }

void WorkRuleChips::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(chipFont());
    const auto boxes = layoutAt(width());
    for (std::size_t i = 0; i < _chips.size(); ++i) {
        const Chip& chip = _chips[i];
        // Moving the edges in by half a pixel centres the 1-pixel outline on whole pixels and
        // keeps it inside the widget.
        const QRectF box = QRectF(boxes[i]).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(chip.selected ? skin.accent : skin.hairline, 1));
        QColor fill = chip.selected ? skin.accent : skin.surface;
        if (chip.selected)
            fill.setAlphaF(0.22);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        double x = box.left() + 12;
        if (chip.dot.isValid()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(chip.dot);
            painter.drawEllipse(QRectF(x, box.center().y() - 5, 10, 10));
            x += 16;
        }
        painter.setPen(skin.text);
        painter.drawText(QRectF(x, box.top(), box.right() - x - 12, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(chipFont()).elidedText(chip.label, Qt::ElideRight, int(box.right() - x - 12)));
    }
}

// Accepting the press makes Qt send the matching release here; an ignored press would go on to the
// parent.
void WorkRuleChips::mousePressEvent(QMouseEvent* event) { event->accept(); }

// The chip under the pointer at release counts; a release in a gap does nothing. Returning at once
// matters because the callback may replace the chips.
void WorkRuleChips::mouseReleaseEvent(QMouseEvent* event)
{
    const auto boxes = layoutAt(width());
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].contains(event->position().toPoint()))
            return _onTap(int(i));
}

QFont WorkRuleChips::chipFont() const
{
    QFont font = this->font();
    font.setPixelSize(textPx(14));
    return font;
}

// Painting, hit testing and height all use this one layout, so they agree for a given width.
std::vector<QRect> WorkRuleChips::layoutAt(int width) const
{
    const QFontMetrics metrics(chipFont());
    const int height = metrics.height() + 14;
    std::vector<QRect> boxes;
    int x = 0;
    int y = 0;
    for (const Chip& chip : _chips) {
        // 28 is 12 of padding on each side plus 4 spare, and a dot takes 16 more. A label 50 wide
        // gives a chip of 78, or 94 with a dot. A chip wider than the widget is cut to its width
        // and its label elided.
        const int w = std::min(width, metrics.horizontalAdvance(chip.label) + 28 + (chip.dot.isValid() ? 16 : 0));
        // The first chip of a row never wraps, even at full width. At width 320, chips of 150, 150
        // and 100 start at 0, 156 and then 312, where 412 > 320 sends the third to the next row.
        if (x > 0 && x + w > width) {
            x = 0;
            y += height + 4;
        }
        boxes.emplace_back(x, y, w, height);
        x += w + 6;
    }
    return boxes;
}

// The same three values the sheet fills in for empty rules. The comparison is exact, so an empty
// rule does not count as default.
bool WorkVisibility::isDefault() const
{
    return seeBy == QLatin1String("all") && openBy == QLatin1String("all") && editBy == QLatin1String("creator");
}

// The order fixes the chip indices. A task or event offers "all" and "assignees", plus "creator"
// for editing; a doc offers "creator" for opening and editing; other kinds only for editing.
std::vector<QString> workRuleChoices(const QString& kind, int row)
{
    const bool people = kind == QLatin1String("task") || kind == QLatin1String("event");
    std::vector<QString> out{QStringLiteral("all")};
    if (people)
        out.push_back(QStringLiteral("assignees"));
    if (row == 2 || (row == 1 && kind == QLatin1String("doc")))
        out.push_back(QStringLiteral("creator"));
    return out;
}

QCoro::Task<bool> showWorkVisibilitySheet(QWidget* context, std::uint64_t spaceId, std::uint64_t itemId, QString kind,
                                          QString seeBy, WorkVisibilityOptions options)
{
    if (!context || !context->window())
        co_return false;
    auto answer = std::make_shared<WorkVisibilityAnswer>();
    QPointer<WorkVisibilitySheet> sheet = new WorkVisibilitySheet(
        context->window(), spaceId, itemId, std::move(kind), {seeBy, options.openBy, options.editBy}, options, answer);
    // The sheet opened itself in its constructor, so only the answer is awaited. True is returned
    // just for answer 1 with rules stored; any other answer gives false.
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    co_return answered == 1 && answer->rules.has_value();
}

QCoro::Task<std::optional<WorkVisibility>> pickWorkVisibility(QWidget* context, std::uint64_t spaceId,
                                                              WorkVisibility current)
{
    if (!context || !context->window())
        co_return std::nullopt;
    auto answer = std::make_shared<WorkVisibilityAnswer>();
    // Item id 0 keeps the sheet from writing anything, so the caller has to apply the returned
    // rules. The kind "task" makes all three rows appear with the "assignees" choice.
    QPointer<WorkVisibilitySheet> sheet = new WorkVisibilitySheet(context->window(), spaceId, 0,
                                                                  QStringLiteral("task"), current, {}, answer);
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    if (answered != 1)
        co_return std::nullopt;
    co_return answer->rules;
}

}  // namespace kestu
