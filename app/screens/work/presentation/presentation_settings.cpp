/*
 * Edits how a deck is shown and turns the choices back into the deck's top-level keys.
 * PresentationSettings::of reads those keys into working values, the dialog's controls change
 * these values, and result writes them over a copy of the keys once Save is answered. Every change
 * rebuilds the whole column of controls through refresh, so what is on show follows from the
 * values and no control is read back. Most of the care goes into lifetimes: a control is replaced
 * by the very change it asks for, and the dialog can go while a picker is open.
 */
#include "app/screens/work/presentation/presentation_settings.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/l10n/app_localizations.h"
#include "app/screens/work/presentation/presentation_state.h"
#include "app/screens/work/work_visibility_sheet.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/date_time_pickers.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/themed_dropdown.h"

namespace kestu {
namespace {

using Json = nlohmann::ordered_json;

// The non-negative integers of an array, in their order, each once.
std::vector<std::uint64_t> heldIds(const Json* value)
{
    std::vector<std::uint64_t> ids;
    if (!value || !value->is_array())
        return ids;
    for (const Json& element : *value) {
        // The JSON library reports integers held as unsigned separately, and those need no sign
        // test; reading a large one as signed would make it look negative. The list [3, -1, "x",
        // 3, 7] gives 3 and 7.
        if (!element.is_number_integer() || (element.is_number_unsigned() ? false : element.get<std::int64_t>() < 0))
            continue;
        const auto id = element.get<std::uint64_t>();
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    return ids;
}

// Looks a key up without throwing: null for a missing key and for a value that is not an object.
// The result points into `object`, so it must not be used after that value is changed or
// destroyed.
const Json* settingsField(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Starting from an explicit array makes an empty list [] in the deck; a default-made value would
// be null.
Json idArray(const std::vector<std::uint64_t>& ids)
{
    Json array = Json::array();
    for (std::uint64_t id : ids)
        array.push_back(id);
    return array;
}

constexpr Icon kDeckEventIcon{0xe878};

// Empties a layout, the rows laid inside it included.
void clearDeckLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once: until it goes it would be drawn under its successor.
            widget->hide();
            // Deletion waits for the event loop, because the widget may still be handling the
            // event that led here.
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            // The item of a nested layout is that layout itself, so its widgets are cleared before
            // it is deleted below; deleting a layout does not delete the widgets it manages.
            clearDeckLayout(inner);
        }
        // takeAt hands the item over to the caller, who has to delete it.
        delete item;
    }
}

// A button of the dialogs drawn on a ground of its own: outlined in the
// accent with an icon before its label, or filled with a skin colour and a
// white label.
class DeckButton : public Pressable {
public:
    // A null `filled` gives the outlined look. The colour is held as a pointer to a member of the
    // skin, not as a colour, so each paint reads it from the skin in force then.
    DeckButton(QColor KestuSkin::*filled, Icon icon, QWidget* parent)
        : Pressable(parent)
        , _filled(filled)
        , _icon(icon)
    {
        setBorderRadius(8);
        // The width may fall below the size hint but does not grow past it; a label that no longer
        // fits is elided when painted.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        followSkin(this);
    }
    void setText(const QString& text)
    {
        _text = text;
        setAccessibleName(text);
        // The size hint depends on the text, so the layout has to ask for it again.
        updateGeometry();
        update();
    }
    QString text() const { return _text; }
    QSize sizeHint() const override
    {
        // The icon's 18 pixels and a gap of 6 are added to the 30 below, which covers the margins
        // of 14 that paintEvent leaves on both sides and 2 to spare. A label 60.2 pixels wide asks
        // for 61 + 30 = 91, or 115 with an icon.
        const int icon = !_icon.isNull() ? 18 + 6 : 0;
        // Whole pixels over the text's own width: a label exactly as wide would be cut.
        return {int(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(_text))) + 30 + icon, 36};
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        Pressable::paintEvent(event);
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of half a pixel puts the outline, one pixel wide, on pixel centres; on the
        // edges antialiasing would smear it over two rows and clip the outer one.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor ink = skin.accentText;
        if (_filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(skin.*_filled);
            p.drawRoundedRect(box, 8, 8);
            ink = Qt::white;
        } else {
            p.setPen(QPen(skin.accent, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, 8, 8);
        }
        QRect area = rect().adjusted(14, 0, -14, 0);
        if (!_icon.isNull()) {
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            const QRectF mark(rtl ? area.right() - 18 : area.left(), (height() - 18) / 2.0, 18, 18);
            paintIcon(p, _icon, mark, 18, ink);
            // Takes the icon and its gap off the side the icon stands on, 24 pixels as in
            // sizeHint, so the label is centred in what is left.
            area.adjust(rtl ? 0 : 24, 0, rtl ? -24 : 0, 0);
        }
        p.setFont(labelFont());
        p.setPen(ink);
        p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine,
                   QFontMetrics(labelFont()).elidedText(_text, Qt::ElideRight, area.width()));
    }

private:
    // Both sizeHint and paintEvent take the font from here; measuring with one font and drawing
    // with another would cut the label or leave it off balance.
    QFont labelFont() const
    {
        QFont f = font();
        f.setPixelSize(textPx(14));
        f.setWeight(QFont::DemiBold);
        return f;
    }
    QColor KestuSkin::*_filled;
    Icon _icon;
    QString _text;
};

QString memberLabel(const User& member)
{
    if (!member.name().empty())
        return QString::fromStdString(member.name());
    return QStringLiteral("@") + QString::fromStdString(member.username());
}

}  // namespace

// The row comes back without a parent, and the layout it is added to takes it over. The buttons
// are children of the dialog's card, so the card must exist before this is called. They stand in
// the order given, pushed to the end by the stretch before them.
QHBoxLayout* deckDialogButtons(WindowModal* dialog, std::vector<DeckDialogButton> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // A tap may arrive when the dialog is already destroyed; the pointer is null then and the tap
    // does nothing.
    const QPointer<WindowModal> owner(dialog);
    for (DeckDialogButton& entry : buttons) {
        const auto answering = [owner, value = entry.answer] {
            if (owner)
                owner->answer(value);
        };
        if (entry.filled) {
            auto* button = new DeckButton(entry.filled, Icon{}, dialog->card());
            button->setObjectName(QString::fromLatin1(entry.name));
            // The label is kept as a function and not as text, so it can be made again in the new
            // language.
            onLanguageChange(button, [button, label = entry.label] { button->setText(label()); });
            button->setOnTap(answering);
            row->addWidget(button);
            continue;
        }
        auto* button = new TextButton(dialog->card());
        button->setObjectName(QString::fromLatin1(entry.name));
        onLanguageChange(button, [button, label = entry.label] { button->setText(label()); });
        button->setOnTap(answering);
        row->addWidget(button);
    }
    return row;
}

QString presentationStartText(const QDateTime& at, bool longDate)
{
    const QLocale locale(appStrings().localeName());
    // The hour and minute only, whatever the language's own pattern holds.
    QString clock = locale.timeFormat(QLocale::ShortFormat);
    // Removes the seconds along with the separator before them: "H:mm:ss" becomes "H:mm" and
    // "h:mm:ss AP" becomes "h:mm AP". A pattern without seconds stays as it is.
    clock.remove(QRegularExpression(QStringLiteral("[:.]s{1,2}")));
    return locale.toString(at.date(), longDate ? QLocale::LongFormat : QLocale::ShortFormat) + QStringLiteral(" · ") +
           locale.toString(at.time(), clock.trimmed());
}

PresentationSettings PresentationSettings::of(const PresentationData& deck)
{
    PresentationSettings values;
    // The deck counts the start in seconds since the epoch, and zero or less means no start is
    // set.
    if (const std::int64_t starts = deck.starts(); starts > 0)
        values.start = QDateTime::fromSecsSinceEpoch(starts);
    values.calendar = deck.calendar();
    values.autoSeconds = deck.autoSeconds();
    const Json* transition = settingsField(deck.extra, "transition");
    // A transition this program does not know is kept as stored; shownTransition alone maps it for
    // display. A missing key or one that is not a string counts as "none".
    values.transition = transition && transition->is_string() ? transition->get<std::string>() : std::string("none");
    values.inviteAll = deck.inviteAll();
    const Json invite = deck._invite();
    values.invitedUsers = heldIds(settingsField(invite, "users"));
    values.invitedRoles = heldIds(settingsField(invite, "roles"));
    values.presenters = heldIds(settingsField(deck.extra, "presenters"));
    const Json* presentBy = settingsField(deck.extra, "presentBy");
    values.presentBy = presentBy && presentBy->is_string() ? presentBy->get<std::string>() : std::string("creator");
    // The roles stand after the prefix, parted by commas. "roles:7,3,x,7" gives 7 and 3: what is
    // not a number is passed over and a repeated id is taken once. A bare "roles:" splits into one
    // empty part, which does not parse, and leaves the list empty.
    if (values.presentBy.starts_with("roles:")) {
        const QStringList parts = QString::fromStdString(values.presentBy.substr(6)).split(u',');
        for (const QString& part : parts) {
            bool ok = false;
            const std::uint64_t id = part.toULongLong(&ok);
            if (ok && std::find(values.presentingRoles.begin(), values.presentingRoles.end(), id) ==
                          values.presentingRoles.end())
                values.presentingRoles.push_back(id);
        }
    }
    return values;
}

Json PresentationSettings::result(const PresentationData& deck, bool author) const
{
    // Writing over a copy of the deck's keys carries along those this dialog knows nothing of. For
    // a member who is not the author it also keeps the schedule and the presenters exactly as they
    // were.
    Json keys = deck.extra;
    keys["auto"] = autoSeconds;
    keys["transition"] = transition;
    if (!author)
        return keys;
    // Without a start 0 is written, which PresentationSettings::of reads back as none.
    keys["starts"] = start ? start->toMSecsSinceEpoch() / 1000 : std::int64_t(0);
    keys["calendar"] = calendar;
    keys["presenters"] = idArray(presenters);
    // With no role left, stored text other than "all" falls back to "creator", a former "roles:"
    // list included; its ids must not come back once they are all switched off.
    if (presentingRoles.empty()) {
        // Everyone presenting stays so until a role is chosen.
        keys["presentBy"] = presentBy == "all" ? "all" : "creator";
    } else {
        // Sorting makes the text the same whatever order the roles were tapped in: 9 then 4 is
        // written as "roles:4,9". A copy is sorted, as the working list keeps its own order.
        std::vector<std::uint64_t> ascending = presentingRoles;
        std::sort(ascending.begin(), ascending.end());
        QStringList ids;
        for (std::uint64_t id : ascending)
            ids << QString::number(id);
        keys["presentBy"] = "roles:" + ids.join(u',').toStdString();
    }
    // People and roles are written even when everyone is invited, so switching that off later
    // finds the earlier choice again.
    Json invite = Json::object();
    invite["all"] = inviteAll;
    invite["users"] = idArray(invitedUsers);
    invite["roles"] = idArray(invitedRoles);
    keys["invite"] = std::move(invite);
    return keys;
}

// Adding the present value gives the dropdown an entry to show for a deck with an unusual
// interval: 20 gives 0, 5, 10, 15, 20, 30, 60, while 15 leaves the six as they are.
std::vector<int> PresentationSettings::autoplayChoices(int present)
{
    std::vector<int> choices = {0, 5, 10, 15, 30, 60};
    if (std::find(choices.begin(), choices.end(), present) == choices.end())
        choices.push_back(present);
    std::sort(choices.begin(), choices.end());
    return choices;
}

// The stored value is not touched, so saving without choosing a transition keeps an unknown one in
// the deck although the dropdown showed "none".
std::string PresentationSettings::shownTransition() const
{
    return transition == "fade" || transition == "slide" ? transition : std::string("none");
}

void PresentationSettings::chooseTransition(std::string value)
{
    transition = std::move(value);
    transitionChosen = true;
}

// The invited people and roles stay in the values; they are out of sight until a start is set
// again.
void PresentationSettings::clearStart()
{
    start.reset();
    calendar = false;
}

// Erasing one match is enough, because PresentationSettings::of fills the lists without repeats
// and this adds an id only when it is absent.
void PresentationSettings::toggle(std::vector<std::uint64_t>& ids, std::uint64_t id)
{
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end())
        ids.push_back(id);
    else
        ids.erase(found);
}

PresentationSettingsDialog::PresentationSettingsDialog(QWidget* window, const PresentationData& deck, bool author,
                                                       std::vector<User> members, std::vector<Role> roles)
    : WindowModal(window, Look{false, 440, 16}, cancelled)
    , _deck(deck)
    , _author(author)
    , _members(std::move(members))
    , _roles(std::move(roles))
    , _values(PresentationSettings::of(deck))
{
    setObjectName(QStringLiteral("presentationSettings"));
    auto* outer = new QVBoxLayout(card());
    outer->setContentsMargins(20, 18, 20, 14);
    outer->addWidget(modalHeading([] { return deckText("Настройки презентации", "Presentation settings"); }, card()));
    auto* scroll = new QScrollArea(card());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    _controls = new QWidget;
    _column = new QVBoxLayout(_controls);
    // Room for the scroll bar at the trailing edge: the controls stay clear of it.
    _column->setContentsMargins(0, 0, 14, 0);
    _column->setSpacing(8);
    // The column is already set on the widget here, as QScrollArea requires; a layout given
    // afterwards would leave the controls invisible. The scroll area owns the widget from now on.
    scroll->setWidget(_controls);
    // The stretch gives spare height to the scroll area, so the heading and the buttons stay in
    // place while the controls scroll between them.
    outer->addWidget(scroll, 1);
    outer->addLayout(deckDialogButtons(this, {{"cancel", [] { return appStrings().commonCancel(); }, cancelled},
                                              {"save", [] { return appStrings().commonSave(); }, saved}}));
    // The captions and entries are plain strings made in refresh, so a new language needs the
    // whole column built again.
    onLanguageChange(this, [this] { refresh(); });
    open();
}

// Builds the column anew from _values, _members and _roles. It deletes the controls of the
// previous round, so no pointer to one may be kept between calls.
void PresentationSettingsDialog::refresh()
{
    clearDeckLayout(_column);
    const auto caption = [this](const QString& text) {
        auto* label = new QLabel(text, _controls);
        followSkinText(label, &KestuSkin::subtext);
        _column->addWidget(label);
    };
    QPointer<PresentationSettingsDialog> self(this);
    // Wraps a change to the values so that it runs from the event loop and is followed by a
    // rebuild. The change is given the dialog and not a copy of the values, so two that are queued
    // together build on each other. The dialog is tested again inside, since it may be gone by
    // then.
    const auto later = [self](std::function<void(PresentationSettingsDialog&)> change) {
        // The control that asked goes with the rebuild: change after its event.
        QMetaObject::invokeMethod(
            self.data(),
            [self, change] {
                if (!self)
                    return;
                change(*self);
                self->refresh();
            },
            Qt::QueuedConnection);
    };

    caption(deckText("Автопоказ по таймеру", "Autoplay interval"));
    QList<DropdownItem> intervals;
    for (int seconds : PresentationSettings::autoplayChoices(_values.autoSeconds))
        intervals.push_back({seconds, seconds == 0 ? deckText("Выкл.", "Off") : QStringLiteral("%1 s").arg(seconds)});
    auto* interval = new ThemedDropdown(
        ThemedDropdown::Kind::field, intervals,
        [later](const QVariant& value) { later([value](PresentationSettingsDialog& d) { d._values.autoSeconds = value.toInt(); }); },
        _values.autoSeconds, {}, _controls);
    interval->setObjectName(QStringLiteral("autoplay"));
    _column->addWidget(interval);

    caption(deckText("Переход между слайдами", "Slide transition"));
    const QList<DropdownItem> changes = {{QStringLiteral("none"), deckText("Без анимации", "None")},
                                         {QStringLiteral("fade"), deckText("Плавное появление", "Fade")},
                                         {QStringLiteral("slide"), deckText("Сдвиг", "Slide")}};
    auto* transition = new ThemedDropdown(
        ThemedDropdown::Kind::field, changes,
        [later](const QVariant& value) {
            later([value](PresentationSettingsDialog& d) { d._values.chooseTransition(value.toString().toStdString()); });
        },
        QString::fromStdString(_values.shownTransition()), {}, _controls);
    transition->setObjectName(QStringLiteral("transition"));
    _column->addWidget(transition);

    // These controls match the keys that result writes for the author alone; a new one here needs
    // its key after the early return there.
    if (_author) {
        _column->addSpacing(12);
        auto* row = new QHBoxLayout;
        auto* when = new DeckButton(nullptr, kDeckEventIcon, _controls);
        when->setObjectName(QStringLiteral("startTime"));
        when->setText(_values.start ? presentationStartText(*_values.start, false)
                                    : deckText("Назначить время", "Set time"));
        // pickStart sets the value and rebuilds by itself once both pickers are answered, so it
        // does not go through `later`.
        when->setOnTap([self] {
            if (self)
                runLogged(self->pickStart(), QStringLiteral("presentation settings: start"));
        });
        row->addWidget(when);
        if (_values.start) {
            auto* clear = new IconButton(Icons::close, 32, _controls);
            clear->setObjectName(QStringLiteral("clearStart"));
            clear->setOnTap([later] { later([](PresentationSettingsDialog& d) { d._values.clearStart(); }); });
            row->addWidget(clear);
        }
        row->addStretch(1);
        _column->addLayout(row);
        // A calendar entry needs a start. Without one the row gets an empty action, so nothing
        // here can set the flag.
        auto* calendar = new SwitchRow(deckText("Добавить в календарь", "Add to calendar"), QString(), _values.calendar,
                                       _values.start ? SwitchRow::ChangeAction([later](bool on) {
                                           later([on](PresentationSettingsDialog& d) { d._values.calendar = on; });
                                       })
                                                     : SwitchRow::ChangeAction(),
                                       _controls);
        calendar->setObjectName(QStringLiteral("calendar"));
        _column->addWidget(calendar);

        // Lays out one row of chips for a pair of lists, chosen by pointers to members, so the
        // invitations and the presenters share this code. Roles come first and members after them,
        // and the tap below depends on that order.
        const auto chips = [&](const char* name, std::vector<std::uint64_t> PresentationSettings::*roles,
                               std::vector<std::uint64_t> PresentationSettings::*people) {
            std::vector<WorkRuleChips::Chip> list;
            for (const Role& role : _roles) {
                const auto& held = _values.*roles;
                list.push_back({QString::fromStdString(role.name()),
                                std::find(held.begin(), held.end(), role.id()) != held.end(), QColor()});
            }
            for (const User& member : _members) {
                const auto& held = _values.*people;
                list.push_back(
                    {memberLabel(member), std::find(held.begin(), held.end(), member.id()) != held.end(), QColor()});
            }
            const std::size_t roleCount = _roles.size();
            std::vector<std::uint64_t> roleIds, memberIds;
            for (const Role& role : _roles)
                roleIds.push_back(role.id());
            for (const User& member : _members)
                memberIds.push_back(member.id());
            // The callback outlives this call, so it holds the ids and the count by value; a
            // reference to a local of refresh would dangle.
            auto* row = new WorkRuleChips(
                [later, roles, people, roleCount, roleIds, memberIds](int i) {
                    // The chip's index is turned back into an id. With 3 roles, index 1 is the
                    // second role and index 4 is the second member, 4 - 3 = 1. An index past the
                    // last member changes nothing.
                    later([=](PresentationSettingsDialog& d) {
                        if (std::size_t(i) < roleCount)
                            PresentationSettings::toggle(d._values.*roles, roleIds[std::size_t(i)]);
                        else if (std::size_t(i) - roleCount < memberIds.size())
                            PresentationSettings::toggle(d._values.*people, memberIds[std::size_t(i) - roleCount]);
                    });
                },
                _controls);
            row->setObjectName(QString::fromLatin1(name));
            row->setChips(std::move(list));
            _column->addWidget(row);
        };
        // Invitations are offered only for a scheduled show, and single names only while not
        // everyone is invited. The presenters below are independent of the start.
        if (_values.start) {
            caption(deckText("Кого пригласить", "Invite"));
            auto* all = new FormCheckRow(deckText("Все участники пространства", "Everyone in the workspace"),
                                         _values.inviteAll, [later] {
                                             later([](PresentationSettingsDialog& d) { d._values.inviteAll = !d._values.inviteAll; });
                                         },
                                         _controls);
            all->setObjectName(QStringLiteral("inviteAll"));
            _column->addWidget(all);
            if (!_values.inviteAll)
                chips("inviteChips", &PresentationSettings::invitedRoles, &PresentationSettings::invitedUsers);
        }
        _column->addSpacing(12);
        caption(deckText("Кто может вести показ", "Who can present"));
        chips("presenterChips", &PresentationSettings::presentingRoles, &PresentationSettings::presenters);
    }
    _column->addStretch(1);
}

QCoro::Task<void> PresentationSettingsDialog::pickStart()
{
    // The dialog can be closed while a picker is open. After each co_await this pointer is tested
    // before any member is read again.
    QPointer<PresentationSettingsDialog> self(this);
    const QDate today = QDate::currentDate();
    // The last day on offer is 1 January five years on: at any time in 2030 it is 1 January 2035.
    const QDate last(today.year() + 5, 1, 1);
    // A start already in the past would lie before the picker's first day, so today is proposed
    // instead.
    const QDate initial = _values.start && _values.start->date() > today ? _values.start->date() : today;
    auto pickingDate = pickDate(this, initial, today, last);
    const std::optional<QDate> date = co_await std::move(pickingDate);
    if (!self || !date)
        co_return;
    const QTime from = _values.start ? _values.start->time() : QTime::currentTime();
    // Seconds are dropped here and again in the stored value, which keeps the start at whole
    // minutes.
    auto pickingTime = pickTime(this, QTime(from.hour(), from.minute()));
    const std::optional<QTime> time = co_await std::move(pickingTime);
    if (!self || !time)
        co_return;
    // The value is written once both answers are in, so cancelling the time leaves the earlier
    // start whole, without a new date on an old time.
    self->_values.start = QDateTime(*date, QTime(time->hour(), time->minute()));
    self->refresh();
}

QCoro::Task<std::optional<nlohmann::ordered_json>> editPresentationSettings(QWidget* context, PresentationData deck,
                                                                            bool author, std::vector<User> members,
                                                                            std::vector<Role> roles)
{
    if (!context || !context->window())
        co_return std::nullopt;
    QPointer<PresentationSettingsDialog> dialog = new PresentationSettingsDialog(
        context->window(), deck, author, std::move(members), std::move(roles));
    std::optional<nlohmann::ordered_json> result;
    // Connected before the co_await below: Qt calls slots in the order of connection, so the
    // result is taken before the coroutine resumes, when the dialog may no longer exist. The
    // captured reference stays valid because `result` lives in the coroutine's frame.
    QObject::connect(dialog, &WindowModal::answered, dialog, [&result, dialog](int answer) {
        if (answer == PresentationSettingsDialog::saved && dialog)
            result = dialog->result();
    });
    const int answer = co_await qCoro(dialog.data(), &WindowModal::answered);
    if (answer != PresentationSettingsDialog::saved)
        co_return std::nullopt;
    co_return result;
}

}  // namespace kestu
