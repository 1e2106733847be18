/*
 * Shows a space's home: a header and room list, a join panel above them, or a welcome panel in
 * their place when the viewer has no role. Replies of the room list arrive in onLoaded, which
 * keeps the view, refreshes the header if its key changed, lets render choose the panels and then
 * tries the one-time greeting. The panels' callbacks go through raiseGeneration, which replaces
 * the room list while the kept view stays until the next reply. Member and presence changes come
 * in separately and touch the header alone.
 */
#include "app/screens/spaces/community_screen.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/core/presence.h"
#include "app/l10n/app_localizations.h"
#include "app/protocol/chat.h"
#include "app/screens/shell_state.h"
#include "app/screens/spaces/here_pile.h"
#include "app/screens/spaces/space_about.h"
#include "app/screens/spaces/space_door.h"
#include "app/screens/spaces/space_rooms.h"
#include "app/screens/spaces/space_welcome.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

// The small green dot before the line of who is online.
class CommunityOnlineDot : public QWidget {
public:
    explicit CommunityOnlineDot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is read at each paint, so a repaint after a change of skin uses the new one.
        painter.setBrush(skinOf(this).success);
        painter.drawEllipse(rect());
    }
};

// The space's welcome text, once: a title, the text and the platform's OK.
class CommunityGreeting : public WindowModal {
public:
    // The constructor fills the card and opens the dialog itself, so a caller just creates it and
    // waits for its answer.
    CommunityGreeting(const QString& title, const QString& text, QWidget* window)
        : WindowModal(window, {false, 420, 16}, 0)
    {
        setObjectName(QStringLiteral("spaceWelcomeDialog"));
        const KestuSkin& skin = skinOf(window);
        QWidget* box = card();
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(24, 20, 24, 14);
        column->setSpacing(12);
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, skin.text);
        auto* heading = new QLabel(title, box);
        heading->setObjectName(QStringLiteral("title"));
        // The title is the space's own text, so any markup in it is shown as typed.
        heading->setTextFormat(Qt::PlainText);
        heading->setWordWrap(true);
        QFont font = heading->font();
        font.setPointSizeF(17 * textScale());
        heading->setFont(font);
        heading->setPalette(palette);
        column->addWidget(heading);
        auto* scroll = new QScrollArea(box);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto* body = new QLabel(scroll);
        body->setObjectName(QStringLiteral("text"));
        body->setTextFormat(Qt::RichText);
        // Rich text is used for the line height, so the text is escaped first and its newlines are
        // turned into breaks afterwards: "a<b", newline, "c" becomes "a&lt;b<br>c". In the other
        // order the breaks would be escaped too and appear as text.
        body->setText(QStringLiteral("<div style=\"line-height:135%\">") +
                      text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) + QStringLiteral("</div>"));
        body->setWordWrap(true);
        body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        body->setPalette(palette);
        body->setAutoFillBackground(false);
        scroll->setWidget(body);
        // A long welcome scrolls inside this height, which keeps the button below it in reach.
        scroll->setMaximumHeight(360);
        column->addWidget(scroll, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        // The platform's own word for OK.
        auto* ok =
            new LabelButton(QCoreApplication::translate("QPlatformTheme", "OK"), 15, 700, QSize(64, 36), 12, box);
        ok->setObjectName(QStringLiteral("ok"));
        ok->setColor(skin.accent);
        ok->setOnTap([this] { answer(1); });
        buttons->addWidget(ok);
        column->addLayout(buttons);
        open();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Both Enter keys give the same answer as the button; other keys keep the base dialog's
        // handling.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            answer(1);
        else
            WindowModal::keyPressEvent(event);
    }
};

// What the header shows of a view: the description and which rooms are
// voice rooms (the counts in voice and online follow their stores live).
QString communityHeaderKey(const SpaceResponse& response)
{
    // With the description "Chess" and voice rooms 7 and 9 the key is "Chess|7|9". A new text room
    // or a renamed room leaves it alone; an added, removed or reordered voice room changes it.
    QString key = QString::fromStdString(response.description());
    for (const Chat& room : response.children())
        if (isVoiceRoom(room))
            key += u'|' + QString::number(room.id());
    return key;
}

}  // namespace

QString welcomeSeenKey(std::uint64_t spaceId)
{
    // There is one flag per space, such as "kestu.welcomeSeen.42" for space 42. The text is not
    // part of the key, so a reworded welcome counts as already seen.
    return QStringLiteral("kestu.welcomeSeen.") + QString::number(spaceId);
}

CommunityScreen::CommunityScreen(CommunityScreenInputs inputs, QWidget* parent)
    : SpaceHome(parent)
    , _in(std::move(inputs))
{
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    // The clearance stays the first item of the column; render relies on this when it inserts the
    // door at index 1.
    _clearance = new SpaceClearance(this);
    _column->addWidget(_clearance);
    // Presence can change before there is a header; updateHereLine then finds no label and
    // returns.
    connect(&presenceStore(), &PresenceStore::changed, this, &CommunityScreen::updateHereLine);
    // The room list must exist before render, which shows or hides it without checking for null.
    makeRooms();
    render();
}

CommunityScreen::~CommunityScreen() = default;

void CommunityScreen::takeSpace(const OpenChat& space)
{
    // The sizes are compared first because this form of std::equal takes no end for the second
    // list and would read past a shorter one. Just the ids count, in order, so the same members in
    // another order are a change.
    const bool membersChanged = space.members().size() != _in.memberList.size() ||
                                !std::equal(space.members().begin(), space.members().end(), _in.memberList.begin(),
                                            [](const User& a, const User& b) { return a.id() == b.id(); });
    _in.space = space.chat();
    _in.role = space.myRole();
    _in.memberRoles = space.memberRoles();
    if (!membersChanged)
        return;
    _in.memberList = space.members();
    // Without a kept view there is nothing to build a header from; the first reply makes it then,
    // with the members stored here.
    if (_rooms && _response)
        _rooms->setHeader(makeHeader());
}

void CommunityScreen::makeRooms()
{
    delete _rooms.data();
    // Reset before makeHeader, which stores the key again. If there is no view yet the key stays
    // empty, so the first reply is sure to make a header.
    _headerKey.reset();
    SpaceRoomsInputs in;
    in.spaceId = _in.space.id();
    // The role in the last loaded view wins over the one handed in, which serves until a reply has
    // come.
    in.role = _response ? QString::fromStdString(_response->my_role()) : _in.role;
    in.header = _response ? makeHeader() : nullptr;
    in.onOpenRoom = _in.onOpenRoom;
    in.onOpenVoiceRoom = _in.onOpenVoiceRoom;
    in.onWatchStream = _in.onWatchStream;
    in.onJoinVoiceRoom = _in.onJoinVoiceRoom;
    in.onLoaded = [this](const SpaceResponse& response) { onLoaded(response); };
    _rooms = new SpaceRooms(std::move(in), this);
    _rooms->setObjectName(QStringLiteral("rooms-") + QString::number(_generation));
    _column->addWidget(_rooms, 1);
    _rooms->show();
}

// Needs a kept view, as it reads _response unchecked. The widget is returned without a parent, for
// the room list to take. It also records the key of what it shows, which onLoaded compares with
// later replies.
QWidget* CommunityScreen::makeHeader()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("space header"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(8);
    column->addWidget(new SpaceAbout(*_response, header));
    _headerKey = communityHeaderKey(*_response);
    // Cleared first so that with an empty member list, when no line is made, updateHereLine does
    // not write to the label of an earlier header.
    _hereText = nullptr;
    _herePile = nullptr;
    if (!_in.memberList.empty()) {
        auto* line = new QWidget(header);
        line->setObjectName(QStringLiteral("here line"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(8);
        row->addWidget(new CommunityOnlineDot(line), 0, Qt::AlignVCenter);
        _hereText = new QLabel(line);
        _hereText->setTextFormat(Qt::PlainText);
        followSkinText(_hereText, &KestuSkin::subtext);
        onLanguageChange(_hereText, [this] { updateHereLine(); });
        row->addWidget(_hereText, 1);
        const std::vector<User> members = _in.memberList;
        std::map<std::int64_t, QString> roles;
        for (auto it = _in.memberRoles.begin(); it != _in.memberRoles.end(); ++it)
            roles[it.key()] = it.value();
        const std::uint64_t spaceId = _in.space.id();
        // The tap handler holds its own copies of the members and roles, and a guarded pointer, so
        // a tap after the screen is gone does nothing.
        const QPointer<CommunityScreen> self(this);
        _herePile = new HerePile(
            members,
            [self, members, roles, spaceId] {
                if (self)
                    runLogged(showHereSheet(self, members, roles, spaceId), QStringLiteral("space: who is here"));
            },
            line);
        row->addWidget(_herePile, 0, Qt::AlignVCenter);
        column->addWidget(line);
        // The label has no text until this call; later ones come from presence and language
        // changes.
        updateHereLine();
    }
    return header;
}

void CommunityScreen::updateHereLine()
{
    if (!_hereText)
        return;
    int online = 0;
    // Counted afresh each time over the whole member list. With 3 of 12 members here, the line has
    // the online word, ": 3 · " and the member count text for 12.
    for (const User& member : _in.memberList)
        online += isHereNow(member) ? 1 : 0;
    const AppLocalizations& strings = appStrings();
    _hereText->setText(strings.hereOnline() + QStringLiteral(": ") + QString::number(online) + QStringLiteral(" · ") +
                       strings.roleMembersCount(static_cast<qint64>(_in.memberList.size())));
}

void CommunityScreen::render()
{
    // An empty role marks an outsider, but just in a loaded view: before the first reply the room
    // list is shown.
    const bool outsider = _response && _response->my_role().empty();
    if (outsider) {
        // The room list stays alive out of sight: its replies still come here.
        _clearance->hide();
        _rooms->hide();
        delete _door.data();
        // A new panel only for a view that shows something else.
        std::string view = _response->SerializeAsString();
        // The whole view is compared in serialized form, so a reload with identical content keeps
        // the present panel and whatever state it holds.
        if (!_welcome || view != _welcomeView) {
            _welcomeView = std::move(view);
            delete _welcome.data();
            _welcome = new SpaceWelcome(
                *_response, [this] { raiseGeneration(); }, this);
            _column->addWidget(_welcome, 1);
            // Shown now, not at the layout's next turn.
            _welcome->show();
        }
        return;
    }
    delete _welcome.data();
    _clearance->show();
    _rooms->show();
    // Until a view is known there is no join state or pending request to show, so no door either.
    if (!_response) {
        delete _door.data();
        return;
    }
    std::vector<JoinRequest> pending(_response->pending().begin(), _response->pending().end());
    const QString role = QString::fromStdString(_response->my_role());
    const QString joinState = QString::fromStdString(_response->join_state());
    // The door keeps a decision in progress and its error across reloads.
    if (_door) {
        _door->setInputs(_response->space(), role, joinState, std::move(pending));
        return;
    }
    _door = new SpaceDoor(
        _response->space(), role, joinState, std::move(pending), [this] { raiseGeneration(); }, this);
    // Index 1 is right below the clearance and above the room list; the welcome panel was deleted
    // earlier in this function, so it cannot shift the positions.
    _column->insertWidget(1, _door);
    _door->show();
}

void CommunityScreen::onLoaded(const SpaceResponse& response)
{
    // Stored before anything else, since makeHeader and render read the kept view and not the
    // argument.
    _response = response;
    // Reloads come with every message in the rooms: the header is made
    // again only when what it shows changed.
    if (communityHeaderKey(response) != _headerKey)
        _rooms->setHeader(makeHeader());
    render();
    runLogged(greetOnce(response), QStringLiteral("space: the welcome"));
}

// Runs after every load and stops early for an outsider, an empty welcome or a space already
// greeted. The response is taken by value, so the coroutine has its own copy and does not lean on
// the caller's reference.
QCoro::Task<void> CommunityScreen::greetOnce(SpaceResponse response)
{
    if (response.my_role().empty() || response.config().welcome().empty())
        co_return;
    const QString key = welcomeSeenKey(response.space().id());
    // A missing entry counts as not yet greeted.
    if (prefs().getBool(key).value_or(false))
        co_return;
    // Written before anything shows: a second reply must not greet again.
    prefs().setBool(key, true);
    // If the flag cannot be saved it is taken back and nothing is shown, so a later load can try
    // again; otherwise the greeting could return at each start.
    if (!prefs().flush()) {
        prefs().remove(key);
        co_return;
    }
    QWidget* window = this->window();
    if (!window)
        co_return;
    QPointer<CommunityGreeting> greeting = new CommunityGreeting(
        QString::fromStdString(response.space().title()), QString::fromStdString(response.config().welcome()), window);
    co_await qCoro(greeting.data(), &CommunityGreeting::answered);
}

void CommunityScreen::raiseGeneration()
{
    // Raised before makeRooms, which puts the number in the new list's object name. The kept view
    // is not cleared: it supplies the role and header of the new list until that list reports its
    // own load.
    ++_generation;
    makeRooms();
}

}  // namespace kestu
