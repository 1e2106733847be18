/*
 * Runs a two-step sheet whose whole state lives in the members of NewChatSheet, while the widgets
 * are a view of it. Taps and field changes go through small setters that change the state and then
 * refresh the view, mostly by way of rebuild(). Requests run inside guard(), which holds the busy
 * flag, turns failures into the error line and checks that the sheet is still there after each
 * wait. A created chat leaves through finish(), which hands it to the callback and closes the
 * sheet. showNewChatSheet() wraps all this into one awaitable call with an optional result.
 */
#include "app/screens/activity/new_chat_sheet.h"

#include <memory>

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/screens/activity/user_picker.h"
#include "app/screens/chat/chat_sheet.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/entity_icon.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/kit_paint.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/sheet_kit.h"
#include "kestu_space.pb.h"

namespace kestu {

namespace {

constexpr QRgb kNewChatErrorColor = 0xFFE57373;

// Trims the text and drops one leading "@", so " @ana " gives "ana" while "@@ana" gives "@ana".
QString newChatFill(const QString& handle)
{
    QString text = handle.trimmed();
    if (text.startsWith(u'@'))
        text.remove(0, 1);
    return text;
}

// One row of the kind step: icon, title and, for the kinds, a muted line.
class NewChatKindRow : public QWidget {
public:
    NewChatKindRow(Icon icon, const QString& title, const QString& subtitle, std::function<void()> tap,
                   QWidget* parent)
        : QWidget(parent)
        , _icon(icon)
        , _title(title)
        , _subtitle(subtitle)
        , _tap(std::move(tap))
    {
        setCursor(Qt::PointingHandCursor);
        // The height is chosen here once, from whether there is a subtitle. setTexts() does not
        // change it, so new texts should keep an empty subtitle empty and a filled one filled.
        setFixedHeight(subtitle.isEmpty() ? 48 : 58);
    }

    QString title() const { return _title; }
    // Used when the language changes: the row stays in place and is only painted again with the
    // new words.
    void setTexts(const QString& title, const QString& subtitle)
    {
        _title = title;
        _subtitle = subtitle;
        update();
    }
    void tap()
    {
        if (_tap)
            _tap();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_hover)
            p.fillRect(rect(), withOpacity(skin.text, 0.05));
        paintIcon(p, _icon, QRectF(6, (height() - 26) / 2.0, 26, 26), 26, skin.accentText);
        const int left = 6 + 26 + 16;
        const QFont titleFont = kit::sizedFont(font(), 16, 500, 0);
        const QFont subFont = kit::sizedFont(font(), 12, 400, 0);
        const QFontMetrics tm(titleFont), sm(subFont);
        // Title and subtitle are centred as one block with a gap of 2 between them; without a
        // subtitle the title alone is centred.
        const int block = tm.height() + (_subtitle.isEmpty() ? 0 : sm.height() + 2);
        const int top = (height() - block) / 2;
        p.setFont(titleFont);
        p.setPen(skin.text);
        p.drawText(QRect(left, top, width() - left - 8, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(_title, Qt::ElideRight, width() - left - 8));
        if (!_subtitle.isEmpty()) {
            p.setFont(subFont);
            p.setPen(skin.subtext);
            p.drawText(QRect(left, top + tm.height() + 2, width() - left - 8, sm.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(_subtitle, Qt::ElideRight, width() - left - 8));
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release must still be inside the row, so pressing and then dragging off it cancels
        // the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            tap();
    }
    void enterEvent(QEnterEvent*) override
    {
        _hover = true;
        update();
    }
    void leaveEvent(QEvent*) override
    {
        _hover = false;
        update();
    }

private:
    Icon _icon;
    QString _title;
    QString _subtitle;
    std::function<void()> _tap;
    bool _hover = false;
};

// An invited person's chip: the user name and a delete mark.
class NewChatChip : public QWidget {
public:
    NewChatChip(const QString& label, std::function<void()> remove, QWidget* parent)
        : QWidget(parent)
        , _label(label)
        , _remove(std::move(remove))
    {
        setObjectName(QStringLiteral("invited chip"));
        setCursor(Qt::PointingHandCursor);
        const QFontMetrics fm(kit::sizedFont(font(), 13, 500, 0));
        // From left to right: 12 margin, the text, 6 gap, the 16 wide cross, 8 margin. The last
        // three add up to the 30 that painting and the delete zone below count from the right
        // edge.
        setFixedSize(12 + fm.horizontalAdvance(_label) + 6 + 16 + 8, 30);
    }
    QString label() const { return _label; }
    void pressDelete()
    {
        if (_remove)
            _remove();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(skin.hairline, 1));
        p.setBrush(withOpacity(skin.accent, 0.12));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
        p.setFont(kit::sizedFont(font(), 13, 500, 0));
        p.setPen(skin.text);
        p.drawText(QRect(12, 0, width() - 12 - 30, height()), Qt::AlignLeft | Qt::AlignVCenter, _label);
        paintIcon(p, Icons::close, QRectF(width() - 8 - 16, (height() - 16) / 2.0, 16, 16), 16, skin.subtext);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release in the last 30 pixels counts as delete. It runs from the event loop, after
        // this handler has returned, because removing the person replaces the chips, this one
        // included. The timer is bound to the chip, so it lapses if the chip is destroyed first.
        if (event->button() == Qt::LeftButton && event->position().x() >= width() - 30)
            QTimer::singleShot(0, this, [this] { pressDelete(); });
    }

private:
    QString _label;
    std::function<void()> _remove;
};

// Lays its children in rows, 6 apart both ways.
class NewChatChipWrap : public QWidget {
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the same placing: nothing is moved, only the height is worked out.
    int heightForWidth(int width) const override { return place(width, false); }
    // Before the first layout the width can be 0, so 300 stands in to give a usable height.
    QSize sizeHint() const override { return {300, place(width() > 0 ? width() : 300, false)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Walks the children from left to right and returns the total height; with `move` it also
    // positions them. For a width of 300 and chips 120, 120 and 90 wide, all 30 high, the third
    // would end at 252 + 90 = 342, so it starts a new row at y 36 and the result is 66.
    int place(int width, bool move) const
    {
        int x = 0, y = 0, line = 0;
        for (QObject* child : children()) {
            auto* w = qobject_cast<QWidget*>(child);
            // isHidden() tells whether a child was hidden itself, not whether its parent is on
            // screen. Chips that refreshChips() has hidden and left for later deletion therefore
            // take no room here.
            if (!w || w->isHidden())
                continue;
            // The check for x > 0 lets a chip wider than the whole row stay on the row it starts,
            // where it would otherwise leave an empty row above itself.
            if (x > 0 && x + w->width() > width) {
                x = 0;
                y += line + 6;
                line = 0;
            }
            if (move)
                w->move(x, y);
            x += w->width() + 6;
            line = std::max(line, w->height());
        }
        // With no child counted the height is 0, so an empty wrap takes no space.
        return line == 0 ? 0 : y + line;
    }
};

QLabel* newChatCaption(const QString& text)
{
    auto* label = new QLabel(text);
    followSkinStyle(label, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; %2; background: transparent;")
                             .arg(skin.subtext.name(QColor::HexArgb), cssFontSize(12));
    });
    label->setContentsMargins(2, 0, 0, 4);
    return label;
}

}  // namespace

// Works from its own copy of the chat and the global session, without touching the sheet, so it
// can go on after the sheet has been destroyed. The requests run one after the other, and the
// first failure skips those that follow.
QCoro::Task<void> addStarterRooms(Chat chat)
{
    if (chat.kind() != "community" && chat.kind() != "work")
        co_return;
    const AppLocalizations& s = appStrings();
    try {
        auto adding = api::editSection(session().api(), chat.id(), QStringLiteral("create"), 0,
                                       s.spaceStarterSection());
        const SpaceResponse space = co_await adding;
        // sections(0) below needs at least one entry; an answer without sections ends the work
        // before any room is made.
        if (space.sections().empty())
            co_return;
        const std::uint64_t section = space.sections(0).id();
        // Both rooms share these options: the space as parent and the section from the answer,
        // which is why the section has to be made first.
        CreateChatOptions room;
        room.parentId = chat.id();
        room.sectionId = section;
        auto text = api::createChat(session().api(), QStringLiteral("group"), s.spaceStarterTextRoom(), room);
        co_await text;
        auto voice = api::createChat(session().api(), QStringLiteral("voice"), s.spaceStarterVoiceRoom(), room);
        co_await voice;
    } catch (...) {
        // The space stays as far as it was built.
    }
}

// Builds the frame that stays for the sheet's whole life: the grab handle, the error line and a
// host for the current step. rebuild() swaps the step bodies inside that host, so it has to come
// last, when _errorLabel and _stepHost exist.
NewChatSheet::NewChatSheet(std::function<void()> newPost, std::function<void(NewChatResult)> created,
                           QWidget* parent)
    : QWidget(parent)
    , _newPost(std::move(newPost))
    , _created(std::move(created))
{
    setObjectName(QStringLiteral("new chat sheet"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* grab = new QWidget(body);
    grab->setFixedSize(40, 4);
    grab->setObjectName(QStringLiteral("grab handle"));
    followSkinStyle(grab, [](const KestuSkin& skin) {
        return QStringLiteral("background: %1; border-radius: 2px;")
                            .arg(skin.subtext.name(QColor::HexArgb));
    });
    column->addWidget(grab, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    _errorLabel = new QLabel(body);
    _errorLabel->setObjectName(QStringLiteral("new chat error"));
    _errorLabel->setWordWrap(true);
    _errorLabel->setStyleSheet(
        QStringLiteral("color: %1; %2; background: transparent; padding-bottom: 10px;")
            .arg(QColor::fromRgba(kNewChatErrorColor).name(QColor::HexArgb), cssFontSize(13)));
    column->addWidget(_errorLabel);
    auto* host = new QWidget(body);
    _stepHost = new QVBoxLayout(host);
    _stepHost->setContentsMargins(0, 0, 0, 0);
    column->addWidget(host);
    auto* sheet = new KeyboardSheet(body, QMargins(18, 12, 18, 22), false, nullptr, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(sheet);
    rebuild();
}

NewChatSheet::~NewChatSheet() { _finished = true; }

// A kind not named here, "group" among them, gets the group's title. kindButton() falls back in
// the same way.
QString NewChatSheet::kindTitle(const QString& kind)
{
    const AppLocalizations& s = appStrings();
    if (kind == QLatin1String("channel"))
        return s.newChatNewChannel();
    if (kind == QLatin1String("community"))
        return s.newChatNewCommunity();
    if (kind == QLatin1String("shop"))
        return s.newChatNewShop();
    if (kind == QLatin1String("work"))
        return s.newChatNewWork();
    return s.newChatNewGroup();
}

QString NewChatSheet::kindButton(const QString& kind)
{
    const AppLocalizations& s = appStrings();
    if (kind == QLatin1String("channel"))
        return s.newChatCreateChannel();
    if (kind == QLatin1String("community"))
        return s.newChatCreateCommunity();
    if (kind == QLatin1String("shop"))
        return s.newChatCreateShop();
    if (kind == QLatin1String("work"))
        return s.newChatCreateWork();
    return s.newChatCreateGroup();
}

// Sets the flag without any request behind it. While it is on, create() and invite() return at
// once and the switches refuse changes, until it is turned off again.
void NewChatSheet::showBusy(bool busy)
{
    _busy = busy;
    rebuild();
}

void NewChatSheet::choosePost()
{
    // Copied to a local first, because finish() closes the sheet and the members may be gone by
    // the time the post action runs.
    auto post = _newPost;
    finish(std::nullopt);
    if (post)
        post();
}

void NewChatSheet::chooseKind(const QString& kind)
{
    _kind = kind;
    _step = Step::create;
    rebuild();
}

// Only the step and the error are reset. Name, handle, switches and invited people stay, so
// choosing another kind shows them again.
void NewChatSheet::back()
{
    _step = Step::pick;
    _error.reset();
    rebuild();
}

QString NewChatSheet::handleText() const { return _handle; }
QString NewChatSheet::nameText() const { return _name; }

// Takes text both from the field and from direct callers. The field is written only when its text
// differs, so a change that came from it is not written back. While the name is not the user's own
// it follows the handle: "@ana" puts "ana" into the name.
void NewChatSheet::setHandleText(const QString& text)
{
    _handle = text;
    if (_handleField && _handleField->text() != text)
        _handleField->setText(text);
    if (!_nameEdited) {
        _name = newChatFill(text);
        if (_nameField && _nameField->text() != _name) {
            // A fill is not the user's own name.
            const QSignalBlocker quiet(_nameField);
            _nameField->setText(_name);
        }
    }
}

// Stores the name and decides whether the handle may still overwrite it. With the handle "@ana",
// the names "ana", "@ana" and a blank one leave the handle in charge, while "Ana B" counts as the
// user's own until it is cleared or matches the handle again.
void NewChatSheet::setNameText(const QString& text)
{
    _name = text;
    if (_nameField && _nameField->text() != text)
        _nameField->setText(text);
    const QString name = text.trimmed();
    // A name equal to what the handle fills in (with or without its "@")
    // lets the handle fill it again.
    _nameEdited = !name.isEmpty() && name != _handle.trimmed() && name != newChatFill(_handle);
}

bool NewChatSheet::publishedSwitchLive() const { return !_busy; }
// A work space is always closed, so its switch stays fixed even when nothing is running.
bool NewChatSheet::closedSwitchLive() const { return !_busy && _kind != QLatin1String("work"); }

// The check is repeated here, so a direct call while busy changes nothing either. Switching off
// hides the handle block but keeps the typed handle; create() sends an empty handle as long as the
// switch is off.
void NewChatSheet::setPublished(bool on)
{
    if (!publishedSwitchLive())
        return;
    _published = on;
    if (_handleBlock)
        _handleBlock->setVisible(on);
    refreshSwitches();
}

void NewChatSheet::setClosed(bool on)
{
    if (!closedSwitchLive())
        return;
    // Holds the user's own choice, apart from the kind. closedPolicy() lays the rule for work
    // spaces over it, so going from a work space back to a group shows the earlier choice again.
    _closed = on;
    refreshSwitches();
}

// Refreshing the chips also hands the picker a new exclusion set, so the removed person can be
// offered again.
void NewChatSheet::removeInvited(std::uint64_t userId)
{
    std::erase_if(_invited, [userId](const User& user) { return user.id() == userId; });
    refreshChips();
}

// Runs one request with the sheet marked busy. A lost connection becomes a friendly text, a
// refusal shows the message it carries, and anything else is thrown on to the caller once the
// sheet is usable again. The callers check _busy first; guard() itself does not refuse a second
// run.
template <class Action>
QCoro::Task<void> NewChatSheet::guard(Action action)
{
    // The sheet can be destroyed during the wait below. After it, members are read only when this
    // pointer still holds, and `alive` has to be tested before _finished, which is itself a
    // member.
    const QPointer<NewChatSheet> alive(this);
    _busy = true;
    _error.reset();
    rebuild();
    std::exception_ptr passOn;
    try {
        // `action` is a parameter and so lives in this coroutine's frame. The coroutine it starts
        // reads its captures from that object, which has to outlast the wait.
        auto running = action();
        co_await running;
    } catch (const ConnectionLost&) {
        if (alive && !_finished)
            _error = friendlyError(std::current_exception());
    } catch (const ApiException& refusal) {
        if (alive && !_finished)
            _error = refusal.message();
    } catch (...) {
        passOn = std::current_exception();
    }
    // A finished sheet is closing, so its view is left alone.
    if (alive && !_finished) {
        _busy = false;
        rebuild();
    }
    // Thrown only now, so that an unexpected failure does not leave the sheet stuck in its busy
    // state.
    if (passOn)
        std::rethrow_exception(passOn);
}

// Sends the form as it stands at the tap, adds the starter rooms where the kind has them, and ends
// the sheet with the result.
QCoro::Task<void> NewChatSheet::create()
{
    if (_busy)
        co_return;
    auto guarded = guard([this]() -> QCoro::Task<void> {
        const QString name = _name.trimmed();
        // No request is sent for a blank name. guard() has cleared the old error before this runs,
        // so the text set here survives and appears with the rebuild that follows.
        if (name.isEmpty()) {
            _error = appStrings().newChatGiveName();
            co_return;
        }
        CreateChatOptions options;
        for (const User& user : _invited)
            options.members.push_back(user.id());
        options.isPublic = _published;
        options.handle = _published ? _handle.trimmed() : QString();
        // Asks closedPolicy() and not _closed, so a work space is sent as "request" whatever the
        // switch was before.
        options.joinPolicy = closedPolicy() ? QStringLiteral("request") : QStringLiteral("open");
        // Gathered before the request, so people removed while it runs do not change the result.
        // Without a signed-in user the list holds just the invited.
        std::vector<User> members;
        if (const User* self = session().user())
            members.push_back(*self);
        members.insert(members.end(), _invited.begin(), _invited.end());
        const QPointer<NewChatSheet> alive(this);
        auto creating = api::createChat(session().api(), _kind, name, options);
        const Chat chat = co_await creating;
        // The space gets its rooms whether or not the sheet is still open.
        auto starting = addStarterRooms(chat);
        co_await starting;
        // Closed or destroyed meanwhile: the chat exists, but there is no one left to hand it to.
        if (!alive || _finished)
            co_return;
        // finish() sets _finished, so guard() does not rebuild the sheet afterwards.
        finish(NewChatResult{chat, std::move(members), QStringLiteral("author")});
    });
    co_await guarded;
}

// Turns a search hit into a full user by looking up the handle, then adds that user to the
// invited. The rebuild at the end of guard() draws the new chip.
QCoro::Task<void> NewChatSheet::invite(SearchResult hit)
{
    if (_busy)
        co_return;
    // Someone already invited is left out before a request is spent on them.
    for (const User& user : _invited)
        if (user.id() == hit.id())
            co_return;
    auto guarded = guard([this, hit]() -> QCoro::Task<void> {
        const QPointer<NewChatSheet> alive(this);
        auto looking = api::lookupUser(session().api(), QString::fromStdString(hit.handle()));
        const std::optional<User> user = co_await looking;
        // A handle that matches no one adds nothing and shows no error.
        if (!user || !alive || _finished)
            co_return;
        // The first check used the id of the hit; this one uses the id that the lookup returned,
        // so _invited holds no id twice.
        for (const User& known : _invited)
            if (known.id() == user->id())
                co_return;
        _invited.push_back(*user);
    });
    co_await guarded;
}

// The flag is set before anything is called, so a call that comes back in here does nothing and
// the result is handed over at most once. The callback runs before the closing, because
// showNewChatSheet() reads the stored result when the sheet has closed.
void NewChatSheet::finish(std::optional<NewChatResult> result)
{
    if (_finished)
        return;
    _finished = true;
    if (result && _created)
        _created(std::move(*result));
    closeChatSheetOf(this);
}

// Brings the view in line with the state. The step body is made anew only when the step changes or
// the create step is for another kind. A change of busy or error keeps the body, and with it the
// fields, the focus and the picker's results.
void NewChatSheet::rebuild()
{
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    const bool wantCreate = _step == Step::create;
    const bool haveCreate = _stepBody && _stepBody->property("createStep").toBool();
    const bool sameKind = _stepBody && _stepBody->property("kind").toString() == _kind;
    if (!_stepBody || wantCreate != haveCreate || (wantCreate && !sameKind)) {
        if (_stepBody) {
            // The call may come from a tap on a row inside this very body, so it is hidden now and
            // deleted only when control is back in the event loop.
            _stepBody->hide();
            _stepBody->deleteLater();
        }
        // These point into the old body. They are cleared before the new one is made; on the kind
        // step they stay null, which the setters and refreshSwitches() and refreshChips() test
        // for.
        _handleField = nullptr;
        _nameField = nullptr;
        _handleBlock = nullptr;
        _publishedSwitch = nullptr;
        _closedSwitch = nullptr;
        _picker = nullptr;
        _chips = nullptr;
        _primary = nullptr;
        _stepBody = wantCreate ? createStep() : pickStep();
        _stepHost->addWidget(_stepBody);
    }
    if (wantCreate) {
        refreshSwitches();
        refreshChips();
        // _primary is set here, since createStep() has run for this body.
        _primary->setLabel(_busy ? appStrings().commonWorking() : kindButton(_kind));
    }
}

// The rows are built once and listen for language changes themselves, as rebuild() does not
// replace a kind step that is already showing.
QWidget* NewChatSheet::pickStep()
{
    const AppLocalizations& s = AppLocalizations::of(this);
    auto* step = new QWidget;
    step->setObjectName(QStringLiteral("kind step"));
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* post = new NewChatKindRow(Icon{0xea20}, s.commonNewPost(), {}, [this] { choosePost(); }, step);
    onLanguageChange(post, [post] { post->setTexts(appStrings().commonNewPost(), {}); });
    column->addWidget(post);
    // Pairs each kind with its icon and the method that words its subtitle. Keeping the method and
    // not the text lets the language handler ask for it again.
    const struct {
        const char* kind;
        Icon icon;
        QString (AppLocalizations::*sub)() const;
    } kinds[] = {
        {"group", Icon{0xf233}, &AppLocalizations::newChatNewGroupSub},
        {"channel", entityIcon(u"channel"), &AppLocalizations::newChatNewChannelSub},
        {"community", entityIcon(u"community"), &AppLocalizations::newChatNewCommunitySub},
        {"shop", entityIcon(u"shop"), &AppLocalizations::newChatNewShopSub},
        {"work", Icons::dashboard, &AppLocalizations::newChatNewWorkSub},
    };
    for (const auto& entry : kinds) {
        const QString kind = QString::fromLatin1(entry.kind);
        auto* row = new NewChatKindRow(
            entry.icon, kindTitle(kind), (s.*entry.sub)(), [this, kind] { chooseKind(kind); }, step);
        row->setObjectName(QStringLiteral("kind ") + kind);
        // Worded again in a new language.
        onLanguageChange(row, [row, kind, sub = entry.sub] { row->setTexts(kindTitle(kind), (appStrings().*sub)()); });
        column->addWidget(row);
    }
    return step;
}

// Builds the form from the stored state, so what was typed before going back is there again. The
// switches' handlers and the picker's exclusions are left empty here; rebuild() fills them right
// afterwards.
QWidget* NewChatSheet::createStep()
{
    const AppLocalizations& s = AppLocalizations::of(this);
    auto* step = new QWidget;
    step->setObjectName(QStringLiteral("create step"));
    step->setProperty("createStep", true);
    // rebuild() compares this with _kind to see whether the body has to be replaced, since the
    // title and button are worded for one kind.
    step->setProperty("kind", _kind);
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* heading = new QWidget(step);
    auto* headRow = new QHBoxLayout(heading);
    headRow->setContentsMargins(0, 0, 0, 12);
    auto* backButton = new IconButton(Icons::arrowBack, 22, heading);
    backButton->setObjectName(QStringLiteral("new chat back"));
    // Put off to the event loop, so the button's own tap is over before its step is replaced.
    backButton->setOnTap([this] { QTimer::singleShot(0, this, [this] { back(); }); });
    headRow->addWidget(backButton);
    auto* title = new QLabel(kindTitle(_kind), heading);
    followSkinStyle(title, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; %2; font-weight: 600; background: transparent;")
                             .arg(skin.text.name(), cssFontSize(17));
    });
    headRow->addWidget(title, 1);
    column->addWidget(heading);

    _handleBlock = new QWidget(step);
    auto* handleColumn = new QVBoxLayout(_handleBlock);
    handleColumn->setContentsMargins(0, 0, 0, 12);
    handleColumn->setSpacing(0);
    handleColumn->addWidget(newChatCaption(QStringLiteral("@handle")));
    InsetField::Options handleOptions;
    handleOptions.hint = s.newChatHandleHint();
    handleOptions.autocorrect = false;
    handleOptions.onChanged = [this](const QString& text) { setHandleText(text); };
    _handleField = new InsetField(handleOptions, _handleBlock);
    _handleField->setObjectName(QStringLiteral("handle field"));
    _handleField->setText(_handle);
    handleColumn->addWidget(_handleField);
    _handleBlock->setVisible(_published);
    column->addWidget(_handleBlock);

    column->addWidget(newChatCaption(s.newChatNameHint()));
    InsetField::Options nameOptions;
    nameOptions.hint = s.newChatNameHint();
    nameOptions.onChanged = [this](const QString& text) { setNameText(text); };
    _nameField = new InsetField(nameOptions, step);
    _nameField->setObjectName(QStringLiteral("name field"));
    {
        const QSignalBlocker quiet(_nameField);
        _nameField->setText(_name);
    }
    column->addWidget(_nameField);
    column->addSpacing(12);

    _publishedSwitch = new SwitchRow(s.newChatPublished(), {}, _published, {}, step);
    _publishedSwitch->setObjectName(QStringLiteral("published switch"));
    column->addWidget(_publishedSwitch);
    _closedSwitch = new SwitchRow(s.newChatClosed(), {}, closedPolicy(), {}, step);
    _closedSwitch->setObjectName(QStringLiteral("closed switch"));
    column->addWidget(_closedSwitch);
    column->addSpacing(12);

    std::set<std::uint64_t> excluded;
    // Without a pool the picker searches on the server. A pick made while a request runs is
    // dropped.
    _picker = new UserPicker(std::nullopt,
                             [this](const SearchResult& hit) {
                                 if (!_busy)
                                     runLogged(invite(hit), QStringLiteral("new chat: invite"));
                             },
                             excluded, s.newChatInviteHint(), 220, step);
    column->addWidget(_picker);
    _chips = new NewChatChipWrap(step);
    _chips->setObjectName(QStringLiteral("invited chips"));
    column->addSpacing(10);
    column->addWidget(_chips);
    column->addSpacing(16);
    _primary = new GlossyButton(kindButton(_kind), [this] { runLogged(create(), QStringLiteral("new chat: create")); },
                                true, 0.8, {}, step);
    _primary->setObjectName(QStringLiteral("create button"));
    column->addWidget(_primary);
    return step;
}

// Sets both switches from the state. While a switch is not live it gets an empty action, which
// takes its handler away; the rebuild after the request puts it back.
void NewChatSheet::refreshSwitches()
{
    if (!_publishedSwitch)
        return;
    const AppLocalizations& s = AppLocalizations::of(this);
    _publishedSwitch->setValue(_published);
    _publishedSwitch->setSubtitle(_published ? s.newChatPublishedSub() : s.newChatUnpublishedSub());
    _publishedSwitch->setOnChanged(publishedSwitchLive() ? SwitchRow::ChangeAction([this](bool on) { setPublished(on); })
                                                         : SwitchRow::ChangeAction());
    const bool work = _kind == QLatin1String("work");
    // Shows the policy in force, so a work space appears closed even when _closed is false.
    _closedSwitch->setValue(closedPolicy());
    _closedSwitch->setSubtitle(work ? s.newChatWorkAlwaysClosed() : _closed ? s.newChatClosedSub() : s.newChatOpenSub());
    _closedSwitch->setOnChanged(closedSwitchLive() ? SwitchRow::ChangeAction([this](bool on) { setClosed(on); })
                                                   : SwitchRow::ChangeAction());
}

// Replaces all chips with new ones from _invited and then tells the picker whom to leave out.
void NewChatSheet::refreshChips()
{
    if (!_chips)
        return;
    for (QObject* child : _chips->children())
        if (auto* w = qobject_cast<QWidget*>(child)) {
            // Deletion waits because the call may come from one of these chips. Hiding comes first
            // so that the wrap no longer counts them when it measures itself below.
            w->hide();
            w->deleteLater();
        }
    for (const User& user : _invited) {
        // The chip keeps the id and not the user, whose place in _invited does not outlast a
        // change to the list.
        const std::uint64_t id = user.id();
        auto* chip = new NewChatChip(QString::fromStdString(user.username()), [this, id] { removeInvited(id); }, _chips);
        // A child added to a parent that is already visible stays hidden until it is shown.
        chip->show();
    }
    _chips->setVisible(!_invited.empty());
    _chips->updateGeometry();
    _chips->resize(_chips->width(), _chips->heightForWidth(_chips->width()));
    // The invited people and the signed-in user are not offered by the picker.
    std::set<std::uint64_t> excluded;
    for (const User& user : _invited)
        excluded.insert(user.id());
    if (const User* self = session().user())
        excluded.insert(self->id());
    if (_picker)
        _picker->setExcluded(std::move(excluded));
}

QCoro::Task<std::optional<NewChatResult>> showNewChatSheet(QWidget* context, std::function<void()> newPost)
{
    // Shared between the sheet's callback and this coroutine, so the value remains after the sheet
    // is destroyed.
    auto result = std::make_shared<std::optional<NewChatResult>>();
    auto* sheet = new NewChatSheet(std::move(newPost), [result](NewChatResult created) { *result = std::move(created); });
    ChatSheet* shown = openChatSheet(context, sheet, ChatSheetLook{});
    if (!shown)
        co_return std::nullopt;
    const QPointer<NewChatSheet> view(sheet);
    auto closing = shown->closed();
    // However the sheet was closed, it is marked finished, so a request still running leaves its
    // view alone and reports no result. The weak pointer covers a sheet that has already been
    // destroyed.
    closing.onDone([view] {
        if (view)
            view->markClosed();
    });
    co_await closing;
    co_return *result;
}

}  // namespace kestu
