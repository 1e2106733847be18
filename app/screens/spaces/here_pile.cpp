/*
 * Shows who is present in a space, first as a small pill of avatars and then as a searchable list
 * in a modal sheet. Both ask isHereNow who is present and listen to the presence store. The list
 * works in three stages: groups() filters and sorts the members, rebuild() turns the groups into
 * lines with fixed heights and positions, and placeRows() makes widgets just for the lines near
 * the view. A presence change runs all three, while scrolling or a resize needs the last alone.
 * showHereSheet puts the list in a frame and finishes when the frame is answered.
 */
#include "app/screens/spaces/here_pile.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/locale.h"
#include "app/theme/live_look.h"
#include "app/core/app_events.h"
#include "app/core/presence.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/protocol/user.h"
#include "app/screens/spaces/space_memory.h"
#include "app/screens/spaces/space_text.h"
#include "app/theme/theme.h"
#include "app/voice/voice_controller.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/icons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "app/widgets/window_modal.h"
#include "kestu.pb.h"

namespace kestu {

namespace {

constexpr double kHerePileAvatar = 24;

// The name a row shows, or "@" and the username for someone without a name. groups() searches the
// same text, so typing "@an" finds a nameless member "ann", while a named member is matched by the
// name and by the username without the "@".
QString hereLabelOf(const User& user)
{
    return user.name().empty() ? QStringLiteral("@") + QString::fromStdString(user.username())
                               : QString::fromStdString(user.name());
}

// The online marker at the bottom right of a live member's avatar.
class HereDot : public QWidget {
public:
    explicit HereDot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(12, 12);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Two discs make a ring: the 12 pixel one in the surface colour cuts the dot off from the
        // avatar, and the 8 pixel one, inset by 2 on each side, is the marker.
        p.setBrush(skin.surface);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(rect()));
        p.setBrush(skin.success);
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
};

// The list's tall body: it only holds the rows in view and says when its
// width changes, so that they follow.
class HereCanvas : public QWidget {
public:
    explicit HereCanvas(std::function<void()> onResize)
        : _onResize(std::move(onResize))
    {
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        _onResize();
    }

private:
    std::function<void()> _onResize;
};

constexpr int kHereHeading = 28;
// The height of a member's row: the 40 pixel avatar box and the margins of 4 above and below it
// that makeLine sets. A change there has to be made here too, since rebuild counts positions with
// this number and not with the widgets' size hints.
constexpr int kHereRow = 48;
constexpr int kHereGap = 2;
// Rows made beyond the view on either side, and the view assumed before the
// list has a size of its own.
constexpr int kHereOverscan = 240;
constexpr int kHereFirstView = 800;

}  // namespace

bool isHereNow(const User& member)
{
    const User* me = session().user();
    return (me && me->id() == member.id()) || presenceStore().isOnline(std::int64_t(member.id()));
}

// --- the pile ---

HerePile::HerePile(std::vector<User> members, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent)
    , _members(std::move(members))
    , _onTap(std::move(onTap))
    , _label(new SpaceText(
          {}, 13, 600, [](const KestuSkin& skin) { return skin.text; }, 1, Qt::AlignLeft, this))
{
    setObjectName(QStringLiteral("here pile"));
    setCursor(Qt::PointingHandCursor);
    followSkin(this);
    connect(&presenceStore(), &PresenceStore::changed, this, &HerePile::refresh);
    // The count is worded in the language.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &HerePile::refresh);
    refresh();
}

HerePile::~HerePile() = default;

void HerePile::setMembers(std::vector<User> members)
{
    _members = std::move(members);
    refresh();
}

int HerePile::onlineCount() const { return int(std::count_if(_members.begin(), _members.end(), isHereNow)); }

QString HerePile::label() const
{
    const int online = onlineCount();
    // With two of five members online the label words the number 2; with nobody online it is the
    // plain "5", matching shown(), which then falls back to the whole list.
    return online > 0 ? AppLocalizations::of(this).spaceHere(online) : QString::number(_members.size());
}

std::vector<User> HerePile::shown() const
{
    std::vector<User> from;
    for (const User& user : _members)
        if (isHereNow(user))
            from.push_back(user);
    if (from.empty())
        from = _members;
    if (from.size() > 3)
        from.resize(3);
    return from;
}

void HerePile::refresh()
{
    // The old avatars go from the picture at once: left showing until they
    // are deleted, their shadows would lie under the new ones' twice.
    for (QWidget* avatar : _avatars) {
        avatar->hide();
        avatar->deleteLater();
    }
    _avatars.clear();
    const std::vector<User> people = shown();
    // Laid out from the leading edge, then mirrored right to left.
    double x = 6;
    // Each avatar starts 0.72 of its width after the one before, so 28 percent of it is covered.
    // For three avatars the left edges are 6, 23.28 and 40.56, cut to 6, 23 and 40.
    std::vector<double> lefts;
    for (std::size_t i = 0; i < people.size(); ++i) {
        lefts.push_back(x);
        x += kHerePileAvatar * 0.72;
    }
    // The loop moved on by a covered step, so the last avatar's remaining 0.28 is added: with
    // three, 57.84 becomes 64.56, and its right edge at 40 + 24 = 64 agrees. With no members
    // nothing is added.
    if (!people.empty())
        x += kHerePileAvatar * 0.28;
    _label->setText(label());
    const int labelWidth = _label->sizeHint().width();
    const int width = int(x) + 6 + labelWidth + 12;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Mirrors a rectangle inside the pill: in a pill 120 wide, a left edge of 6 with width 24
    // becomes 120 - 6 - 24 = 90. The width must be known first, which is why the label is measured
    // before anything is placed.
    const auto place = [rtl, width](int left, int w) { return rtl ? width - left - w : left; };
    for (std::size_t i = 0; i < people.size(); ++i) {
        const User& user = people[i];
        const QString name =
            user.name().empty() ? QString::fromStdString(user.username()) : QString::fromStdString(user.name());
        auto* avatar = new GlossyAvatar(name, kHerePileAvatar, user.avatar_id(), false, {}, this);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        avatar->setGeometry(place(int(lefts[i]), int(kHerePileAvatar)), 4, int(kHerePileAvatar),
                            int(kHerePileAvatar));
        avatar->show();
        _avatars.push_back(avatar);
    }
    // Earlier avatars lie over later ones.
    for (auto it = _avatars.rbegin(); it != _avatars.rend(); ++it)
        (*it)->raise();
    _label->setGeometry(place(int(x) + 6, labelWidth), 0, labelWidth, int(kHerePileAvatar) + 8);
    setFixedSize(width, int(kHerePileAvatar) + 8);
    update();
}

QSize HerePile::sizeHint() const { return size(); }

void HerePile::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The avatars and the label are placed by hand, not by a layout, so Qt does not mirror them
    // when the direction changes.
    if (event->type() == QEvent::LayoutDirectionChange)
        refresh();
}

void HerePile::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(pill, skin.panel);
}

// The press is the pile's own, so that the release comes here and not to a
// tappable area the pile stands in.
void HerePile::mousePressEvent(QMouseEvent* event) { event->setAccepted(event->button() == Qt::LeftButton); }

void HerePile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}

// --- the list ---

HereList::HereList(std::uint64_t spaceId, std::vector<User> members, std::map<std::int64_t, QString> roles,
                   QWidget* parent)
    : QWidget(parent)
    , _spaceId(spaceId)
    , _members(std::move(members))
    , _roles(std::move(roles))
{
    setObjectName(QStringLiteral("here list"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 8);
    column->setSpacing(10);
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(4);
    searchRow->addWidget(new SpaceIcon(Icons::search, 18, 28, spaceSubtext, this));
    InsetField::Options options;
    options.hintOf = [count = qint64(_members.size())] { return appStrings().hereSearch(count); };
    options.onChanged = [this](const QString& text) { setQuery(text); };
    _search = new InsetField(options, this);
    searchRow->addWidget(_search, 1);
    column->addLayout(searchRow);
    _scroll = spaceScrollArea(this);
    // The canvas calls placeRows whenever it is resized, which setWidget may do at once; _scroll
    // and _canvas are both set by then, and with no lines yet that run places nothing.
    _canvas = new HereCanvas([this] { placeRows(); });
    _canvas->setAutoFillBackground(false);
    _scroll->setWidget(_canvas);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &HereList::placeRows);
    column->addWidget(_scroll, 1);
    connect(&presenceStore(), &PresenceStore::changed, this, &HereList::rebuild);
    connect(&voicePresence(), &ChangeNotifier::changed, this, &HereList::rebuild);
    // The headings, roles and presence lines are worded in the language.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        // Every line is worded again.
        for (const auto& [key, widget] : _shown) {
            widget->hide();
            widget->deleteLater();
        }
        // The role label is not part of keyOf, so a row whose other words happen to read the same
        // in both languages would keep its old label. Emptying _shown makes rebuild create the
        // rows anew.
        _shown.clear();
        rebuild();
    });
    rebuild();
}

HereList::~HereList() = default;

void HereList::setQuery(const QString& text)
{
    // The field's own onChanged lands here too; comparing first keeps that call from writing back
    // the text the field already holds. A call from code does fill the field.
    if (_search->text() != text)
        _search->setText(text);
    _query = text.trimmed().toLower();
    rebuild();
}

std::vector<HereList::Group> HereList::groups() const
{
    const AppLocalizations& strings = AppLocalizations::of(this);
    // Each name is lowered once, not at every comparison of the sort.
    std::vector<std::pair<QString, const User*>> keyed;
    keyed.reserve(_members.size());
    for (const User& user : _members) {
        if (!_query.isEmpty() && !hereLabelOf(user).toLower().contains(_query) &&
            !QString::fromStdString(user.username()).toLower().contains(_query))
            continue;
        keyed.emplace_back(displayName(user).toLower(), &user);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<User> passing;
    passing.reserve(keyed.size());
    for (const auto& [key, user] : keyed)
        passing.push_back(*user);
    // Who sits in which of the space's voice rooms; a later room wins.
    std::map<std::uint64_t, QString> inVoice;
    if (const auto space = rememberedSpace(_spaceId))
        for (const Chat& room : space->children())
            if (isVoiceRoom(room))
                for (const VoiceParticipant& participant : voicePresence().inRoom(room.id()))
                    inVoice[participant.user().id()] = QString::fromStdString(room.title());
    Group voice{strings.hereInVoice(), true, {}, {}};
    Group online{strings.hereOnline(), true, {}, {}};
    Group offline{strings.hereOffline(), false, {}, {}};
    for (const User& user : passing) {
        // Voice is asked before presence, so someone in a voice room stands in that group alone,
        // even if the store calls them offline. Each branch adds to members and second together,
        // because keyOf and makeLine read both by the same index.
        if (const auto found = inVoice.find(user.id()); found != inVoice.end()) {
            voice.members.push_back(user);
            voice.second.push_back(strings.hereInRoom(found->second));
        } else if (isHereNow(user)) {
            online.members.push_back(user);
            online.second.push_back(strings.presenceOnline());
        } else {
            offline.members.push_back(user);
            offline.second.push_back(presenceStore().describe(strings, std::int64_t(user.id())));
        }
    }
    std::vector<Group> out;
    for (Group* group : {&voice, &online, &offline})
        if (!group->members.empty())
            out.push_back(std::move(*group));
    return out;
}

// Needed after a change to who is where or to the query. The lines hold indexes into _groups, so
// both are renewed before the height is set, which can resize the canvas and so run placeRows from
// within.
void HereList::rebuild()
{
    _groups = groups();
    _lines.clear();
    // Placed by addition: one member in voice and two online give a heading at 0, a row at 30, a
    // heading at 80 and rows at 110 and 160. y ends at 210, and the canvas drops the trailing gap
    // for a height of 208.
    int y = 0;
    for (int g = 0; g < int(_groups.size()); ++g) {
        _lines.push_back({g, -1, y, kHereHeading});
        y += kHereHeading + kHereGap;
        for (int m = 0; m < int(_groups[std::size_t(g)].members.size()); ++m) {
            _lines.push_back({g, m, y, kHereRow});
            y += kHereRow + kHereGap;
        }
    }
    _canvas->setMinimumHeight(std::max(0, y - kHereGap));
    placeRows();
}

// Two lines with the same key are taken to look alike, so whatever makeLine draws from changeable
// data belongs in here. When someone goes offline both the live flag and the second line change,
// and the row is made anew; when others merely push it down the key stays and the widget moves.
QString HereList::keyOf(const Line& line) const
{
    const Group& group = _groups[std::size_t(line.group)];
    if (line.member < 0)
        return QStringLiteral("h|%1|%2").arg(group.title).arg(group.members.size());
    const User& user = group.members[std::size_t(line.member)];
    // Everything the row shows; the avatar follows its id.
    return QStringLiteral("r|%1|%2|%3|%4|%5")
        .arg(user.id())
        .arg(group.live ? 1 : 0)
        .arg(hereLabelOf(user), group.second[std::size_t(line.member)])
        .arg(user.avatar_id());
}

// Makes the widgets of the lines in view and drops the others; a line that
// keeps its look keeps its widget, moved to its new place.
void HereList::placeRows()
{
    const int top = _scroll->verticalScrollBar()->value();
    // Before the first layout the viewport may have hardly any height; counting at least 800 makes
    // a first screen of rows anyway. At scroll position 1000 and that view, the lines made reach
    // from a bottom edge of 760 to a top edge of 2040.
    const int view = std::max(_scroll->viewport()->height(), kHereFirstView);
    const int from = top - kHereOverscan;
    const int to = top + view + kHereOverscan;
    // A binary search is possible because rebuild lays the lines down in rising y; it finds the
    // first one whose bottom edge is not above the range.
    const auto first = std::lower_bound(_lines.begin(), _lines.end(), from,
                                        [](const Line& line, int y) { return line.y + line.height < y; });
    std::map<QString, QWidget*> kept;
    const int width = _canvas->width();
    for (auto it = first; it != _lines.end() && it->y <= to; ++it) {
        const QString key = keyOf(*it);
        QWidget* widget = nullptr;
        if (const auto found = _shown.find(key); found != _shown.end()) {
            widget = found->second;
            // Taken out of _shown, so that what remains there after the loop are the widgets that
            // no line in range wants.
            _shown.erase(found);
        } else {
            widget = makeLine(*it);
            widget->setParent(_canvas);
        }
        const QRect place(0, it->y, width, it->height);
        if (widget->geometry() != place)
            widget->setGeometry(place);
        widget->show();
        kept.emplace(key, widget);
    }
    for (const auto& [key, widget] : _shown) {
        widget->hide();
        widget->deleteLater();
    }
    _shown = std::move(kept);
}

QWidget* HereList::makeLine(const Line& at)
{
    const AppLocalizations& strings = AppLocalizations::of(this);
    const Group& group = _groups[std::size_t(at.group)];
    if (at.member < 0) {
        auto* heading =
            new SpaceText(group.title.toUpper() + QStringLiteral(" — ") + QString::number(group.members.size()), 11,
                          700, spaceSubtext);
        heading->setLetterSpacing(0.8);
        heading->setObjectName(QStringLiteral("here heading"));
        heading->setContentsMargins(0, 8, 0, 4);
        heading->setMinimumHeight(kHereHeading);
        return heading;
    }
    const std::size_t i = std::size_t(at.member);
    const User& user = group.members[i];
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 4, 4, 4);
    line->setSpacing(10);
    auto* box = new QWidget(row);
    box->setFixedSize(40, 40);
    // Initials come from the name, else the username (never the "@").
    const QString avatarName =
        user.name().empty() ? QString::fromStdString(user.username()) : QString::fromStdString(user.name());
    auto* avatar = new GlossyAvatar(avatarName, 38, user.avatar_id(), false, {}, box);
    avatar->move(1, 1);
    if (group.live) {
        auto* dot = new HereDot(box);
        dot->move(28, 28);
        dot->raise();
    }
    line->addWidget(box);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    auto* name = new SpaceText(
        hereLabelOf(user), 14.5, 600, [](const KestuSkin& skin) { return skin.text; }, 1, Qt::AlignLeft, row);
    top->addWidget(name, 0);
    const auto role = _roles.find(std::int64_t(user.id()));
    QString roleLabel;
    if (role != _roles.end() && role->second == QLatin1String("author"))
        roleLabel = strings.hereOwner();
    else if (role != _roles.end() && role->second == QLatin1String("redactor"))
        roleLabel = strings.hereModerator();
    if (!roleLabel.isEmpty())
        top->addWidget(new SpaceText(
            roleLabel, 11.5, 600, [](const KestuSkin& skin) { return skin.accent; }, 1, Qt::AlignLeft, row));
    top->addStretch(1);
    texts->addLayout(top);
    if (!group.second[i].isEmpty())
        texts->addWidget(new SpaceText(group.second[i], 12.5, 400, spaceSubtext, 1, Qt::AlignLeft, row));
    line->addLayout(texts, 1);
    if (!group.live) {
        auto* fade = new QGraphicsOpacityEffect(row);
        fade->setOpacity(0.55);
        row->setGraphicsEffect(fade);
    }
    auto* press = new Pressable(row, nullptr);
    press->setObjectName(QStringLiteral("here row ") + QString::number(user.id()));
    press->setBorderRadius(12);
    // The id is copied for the tap: user refers into _groups, which the next rebuild replaces
    // while this widget may live on.
    const std::uint64_t id = user.id();
    press->setOnTap([this, id] { openMember(id); });
    return press;
}

void HereList::openMember(std::uint64_t userId)
{
    // After the callback the list reads none of its own fields, just the argument, because closing
    // the sheet can take the list with it.
    if (_onClose)
        _onClose();
    requestOpenEntity(QStringLiteral("user"), userId);
}

// --- the sheet ---

namespace {

class HereSheetFrame : public WindowModal {
public:
    HereSheetFrame(QWidget* window, bool wide, HereList* list)
        : WindowModal(window,
                      wide ? Look{false, 320, 16, true, 64, 16, 480, 0, 38}
                           : Look{true, 4096, 22, false, 0, 0, 0, 0.7, 0x66},
                      0)
    {
        setObjectName(QStringLiteral("here sheet"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(0, wide ? 4 : 8, 0, 0);
        column->setSpacing(0);
        if (!wide) {
            auto* handle = new QWidget(card());
            handle->setFixedSize(40, 4);
            followSkinStyle(handle, [](const KestuSkin& skin) {
                return QStringLiteral("background: %1; border-radius: 2px;").arg(skin.subtext.name());
            });
            column->addWidget(handle, 0, Qt::AlignHCenter);
        }
        // The list was made without a parent; from here the card owns it and it goes with the
        // sheet. Opening comes last, once the content is in place.
        list->setParent(card());
        column->addWidget(list, 1);
        list->setOnClose([this] { answer(1); });
        open();
    }
};

}  // namespace

QCoro::Task<void> showHereSheet(QWidget* context, std::vector<User> members, std::map<std::int64_t, QString> roles,
                                std::uint64_t spaceId)
{
    QWidget* window = context ? context->window() : nullptr;
    // Checked before the list is made, since a list without a window would have no owner; a null
    // context ends the task without a sheet.
    if (!window)
        co_return;
    auto* list = new HereList(spaceId, std::move(members), std::move(roles));
    QPointer<HereSheetFrame> sheet = new HereSheetFrame(window, window->width() >= 900, list);
    co_await qCoro(sheet.data(), &WindowModal::answered);
}

}  // namespace kestu
