/*
 * Loads the profile behind an entity reference and builds a scrolling page from it, with one head
 * for a person and another for any other kind, then the shared content and posts. A load or a
 * finished action stores the profile and calls showFrame, which builds the body again when the
 * profile, the section or the block state differs from what was built. Numbered loads and weak
 * pointers to the page let a coroutine that resumes late notice that its result is no longer
 * wanted. A language change leaves the body standing and runs the small closures the build left in
 * _retexts.
 */
#include "app/screens/entity/entity_page.h"

#include <algorithm>

#include <QtGui/QClipboard>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/friendly_error.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/feed/owner_posts.h"
#include "app/l10n/app_localizations.h"
#include "app/media_views/attachment_view.h"
#include "app/moderation/moderator_sheet.h"
#include "app/moderation/report_sheet.h"
#include "app/moderation/sheet_row.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/blocks.h"
#include "app/net/session.h"
#include "app/reviews/reviews_section.h"
#include "app/screens/entity/edit_page_sheet.h"
#include "app/screens/entity/entity_seams.h"
#include "app/screens/entity/entity_text.h"
#include "app/screens/entity/identity_row.h"
#include "app/screens/spaces/space_text.h"
#include "app/stories/story_store.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/ask_text.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/entity_icon.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/marks.h"
#include "app/widgets/pressable.h"
#include "app/widgets/scroll_state.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

// Icons of the page menu that the kit does not name.
constexpr Icon entityFlagIcon{0xe153};
constexpr Icon entityPersonRemoveIcon{0xef66};
constexpr Icon entityLockOpenIcon{0xe898};
constexpr Icon entityCopyIcon{0xe14d};

// The tones are functions of the skin and not fixed colours, so a text that takes one is not tied
// to the skin in force when it was made.
QColor entityTextTone(const KestuSkin& skin) { return skin.text; }
QColor entitySubTone(const KestuSkin& skin) { return skin.subtext; }
QColor entityDangerTone(const KestuSkin& skin) { return skin.danger; }

void entityGap(QVBoxLayout* column, int height) { column->addSpacing(height); }

// Puts `fresh` where `shown` stands in the column (a control whose text is
// fixed when it is made, made again in the new language).
void entityReplace(QVBoxLayout* column, QWidget* shown, QWidget* fresh)
{
    // replaceWidget hands back the old layout item, which then belongs to the caller; deleting it
    // does not delete the widget. The old widget goes through deleteLater, so it stays a child of
    // the body until the event loop runs and is hidden at once to keep it from showing beside the
    // new one. When `shown` is not in the column, nothing is swapped and `fresh` would have no
    // owner, so it is deleted.
    if (QLayoutItem* item = column->replaceWidget(shown, fresh)) {
        delete item;
        shown->deleteLater();
        shown->hide();
    } else {
        delete fresh;
    }
}

// The page menu: one row per entry; answers the tapped row's index.
class EntityMenuSheet : public WindowModal {
public:
    EntityMenuSheet(QWidget* window, const std::vector<EntityMenuRow>& rows)
        : WindowModal(window, Look{.atBottom = true, .maxWidth = 520, .radius = 22}, -1)
    {
        setObjectName(QStringLiteral("entityMenu"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(8, 10, 8, 14);
        column->setSpacing(0);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto* row = new ModerationSheetRow({rows[i].icon, rows[i].label, false, rows[i].danger}, card());
            row->setObjectName(QStringLiteral("menu row %1").arg(i));
            // The index is the whole answer, so whoever handles it must look it up in the same
            // rows the sheet was built from.
            row->setOnTap([this, i] { answer(int(i)); });
            column->addWidget(row);
        }
        // The sheet opens itself as the last step, when its rows stand. A caller has just to
        // connect to `answered` after constructing it, since a tap can arrive no sooner than the
        // next turn of the event loop.
        open();
    }
};

}  // namespace

// The flat button of the page.
class EntityFlatButton : public Pressable {
public:
    // The button is made with whatever tap it is given, and the page passes an empty one:
    // refreshButtons sets the real tap once the body is complete. The label can be changed in
    // place, unlike that of the PanelButton used for chats, so a language change need not replace
    // this widget.
    EntityFlatButton(QString label, bool primary, Callback onTap, QWidget* parent)
        : Pressable(parent)
        , _label(std::move(label))
        , _primary(primary)
    {
        setBorderRadius(10);
        setOnTap(std::move(onTap));
        followSkin(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QString label() const { return _label; }
    void setLabel(const QString& label)
    {
        _label = label;
        update();
    }
    bool isPrimary() const { return _primary; }
    QSize sizeHint() const override { return {120, 32}; }
    QSize minimumSizeHint() const override { return {40, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Pulled in by half a pixel on each side, so the one pixel wide hairline lies fully inside
        // the widget and on whole pixels instead of being cut at the edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 10, 10);
        const bool enabled = isActive();
        if (_primary) {
            painter.fillPath(shape, skin.primaryButton());
        } else {
            painter.fillPath(shape, skin.surface);
            painter.setPen(QPen(skin.hairline, 1));
            painter.drawPath(shape);
        }
        QFont font = this->font();
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        QColor ink = _primary ? skin.onPrimary() : skin.text;
        // Half of the ink's own opacity, so an ink that is already translucent gets fainter still
        // and does not jump to a fixed value.
        if (!enabled)
            ink.setAlphaF(ink.alphaF() * 0.5);
        painter.setPen(ink);
        const QRectF inner = box.adjusted(8, 0, -8, 0);
        // Elided to the inner width, because the two buttons share a row and a long translated
        // label may not fit its half.
        painter.drawText(inner, Qt::AlignCenter,
                         QFontMetricsF(font).elidedText(_label, Qt::ElideRight, inner.width()));
        Pressable::paintEvent(event);
    }

private:
    QString _label;
    bool _primary;
};

namespace {

// The public address of a page: shown without scheme, copied whole.
class EntityInviteLink : public Pressable {
public:
    // The address has two forms, both taken from the handle at construction: `shown` is drawn and
    // measured, `copied` goes to the clipboard. The handle must not be empty; addChatHead checks
    // that before it makes this widget.
    EntityInviteLink(const QString& handle, QWidget* parent)
        : Pressable(parent)
        , _address(entityAddress(handle))
    {
        setObjectName(QStringLiteral("invite link"));
        setBorderRadius(10);
        followSkin(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setOnTap([this] {
            QGuiApplication::clipboard()->setText(_address.copied);
            if (ToastHost* host = appMessenger())
                host->showSnackBar(noticeSnackBar(appStrings().linkCopied(), std::chrono::seconds(1)));
        });
    }
    const EntityAddress& address() const { return _address; }
    QSize sizeHint() const override
    {
        QFont font = this->font();
        font.setPixelSize(13);
        const double text = QFontMetricsF(font).horizontalAdvance(_address.shown);
        // From left to right: margin 10, icon 15, gap 6, text, gap 6, copy icon 14, margin 10. The
        // last 1 makes up for the fraction lost in the cast: a text 100.6 wide gives 162, of which
        // painting takes 61 for the rest and leaves 101. Without it 100 would be left and the
        // address would be elided at its own preferred size.
        return {int(10 + 15 + 6 + text + 6 + 14 + 10 + 1), 6 + 20 + 6};
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, skin.inset);
        const double middle = height() / 2.0;
        paintIcon(painter, Icons::link, QRectF(10, middle - 7.5, 15, 15), 15, skin.accent);
        QFont font = this->font();
        font.setPixelSize(13);
        painter.setFont(font);
        painter.setPen(skin.accent);
        // The same measures as in sizeHint: 31 is margin, icon and gap on the left (10 + 15 + 6),
        // 30 is gap, copy icon and margin on the right (6 + 14 + 10). Change them together. The
        // max keeps the width from going negative on a very narrow widget.
        const QRectF text(31, 0, std::max(0, width() - 31 - 30), height());
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetricsF(font).elidedText(_address.shown, Qt::ElideRight, text.width()));
        paintIcon(painter, entityCopyIcon, QRectF(width() - 24, middle - 7, 14, 14), 14, skin.subtext);
        Pressable::paintEvent(event);
    }

private:
    EntityAddress _address;
};

}  // namespace

// Builds the rows from its arguments alone, in a fixed order; report is there in every case. A
// followed, unblocked person seen by a moderator gives report, unfollow, moderator, block; a chat
// seen by anyone else gives just report. Unblock and block exclude each other, and block is the
// one row marked as dangerous.
std::vector<EntityMenuRow> entityMenuRows(const Profile& profile, bool person, bool blocked, bool moderator,
                                          const AppLocalizations& s)
{
    std::vector<EntityMenuRow> rows;
    rows.push_back({EntityMenuEntry::report, entityFlagIcon,
                    s.reportThis(person ? s.reportProfile() : s.reportChannel()), false});
    if (person && profile.following())
        rows.push_back({EntityMenuEntry::unfollow, entityPersonRemoveIcon, s.chatListUnfollow(), false});
    if (moderator)
        rows.push_back({EntityMenuEntry::moderator, Icons::shield, s.modTools(), false});
    if (person && blocked)
        rows.push_back({EntityMenuEntry::unblock, entityLockOpenIcon, s.composerUnblock(), false});
    if (person && !blocked)
        rows.push_back({EntityMenuEntry::block, Icons::block, s.commonBlock(), true});
    return rows;
}

QString entityFailureText(const std::exception_ptr& error)
{
    // An exception_ptr can be examined only by throwing it again. A refusal by the API carries its
    // own message, which is shown as it is; anything else is put into words by friendlyError.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& refused) {
        return refused.message();
    } catch (...) {
        return friendlyError(error);
    }
}

EntityPage::EntityPage(EntityRef ref, EntityPageActions actions, QWidget* parent)
    : QWidget(parent)
    , _ref(std::move(ref))
    , _actions(std::move(actions))
{
    setObjectName(QStringLiteral("entity page"));
    _spinner = new Spinner(28, this);
    _message = new SpaceText({}, 14, QFont::Normal, entityTextTone, 6, Qt::AlignHCenter, this);
    _message->setObjectName(QStringLiteral("entity message"));
    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("entity scroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _watcher = new ScrollWatcher(_scroll, this);
    // Texts change in place: the body (and the posts it holds) stays.
    onLanguageChange(this, [this] {
        // Just the not-found text is made again here. Another failure's text came from elsewhere
        // and stays in the language it arrived in.
        if (_notFound)
            _error = appStrings().entityPrivateError();
        if (!_loading && !_profile)
            _message->setText(_error.isEmpty() ? appStrings().entityNotFound() : _error);
        for (const auto& retext : _retexts)
            retext();
    });
    connect(&session().api(), &ApiService::socketStateChanged, this, [this](SocketState state) {
        // A regained connection loads a visible page afresh, spinner included. If the first load
        // is still waiting, this one outdates it through the generation counter, so two answers
        // cannot both be applied.
        if (state == SocketState::connected && isVisible())
            startLoad();
    });
    // The person shown dressed their page anew: the page wears it at once.
    session().api().userUpdates.listen(this, [this](const User& person) {
        // Not while a load is running: a quiet load would outdate it, and if the quiet one then
        // failed it would return without touching _loading, leaving the spinner up for good. The
        // running load brings the new profile anyway or reports its own failure.
        if (_ref.kind == QLatin1String("user") && _ref.id == person.id() && _profile && !_loading)
            runLogged(load(true), QStringLiteral("entity page: loading the new dress"));
    });
    showFrame();
    startLoad();
}

EntityPage::~EntityPage()
{
    // The menu button belongs to the page in front; a page that goes takes
    // its menu with it.
    pageMenu().setValue(nullptr);
}

// Turns the page to another entity. The section and the built key belong to the old one, so they
// are cleared, and the new load raises the generation, which makes an answer still on its way for
// the old reference be dropped. The same reference again does nothing, not even a reload.
void EntityPage::setReference(const EntityRef& ref)
{
    if (ref == _ref)
        return;
    _ref = ref;
    _profile.reset();
    _error.clear();
    _section.clear();
    _builtFrom.clear();
    startLoad();
}

void EntityPage::startLoad() { runLogged(load(), QStringLiteral("entity page: loading")); }

bool EntityPage::isPerson() const { return _profile && _profile->kind() == "user"; }

// False until a profile is loaded, when nobody is signed in, and for every chat, including one the
// user runs.
bool EntityPage::isMine() const
{
    const User* me = session().user();
    return isPerson() && me && me->id() == _profile->id();
}

// A plain load takes the page down to the spinner and removes the menu until the answer is in. A
// quiet one leaves the shown page alone: on success it swaps the profile, on failure it keeps the
// old one without a word and without sending `loaded`.
QCoro::Task<void> EntityPage::load(bool quiet)
{
    // Each call takes the next number, and after each wait compares it with the current one. If
    // load 3 is waiting when load 4 starts, load 3 finds 4 in _generation and stops before it
    // writes anything.
    const int generation = ++_generation;
    if (!quiet) {
        _loading = true;
        _error.clear();
        showFrame();
        pageMenu().setValue(nullptr);
    }
    const QPointer<EntityPage> alive(this);
    const EntityRef ref = _ref;
    try {
        ApiService& api = session().api();
        auto waiting = api.awaitConnected(connectWaitMs);
        co_await waiting;
        // `alive` must be tested first: when the page is gone, reading _generation would touch
        // freed memory. The same order holds at each check below.
        if (!alive || generation != _generation)
            co_return;
        auto asking = api::profile(session().api(), entityLookupKind(ref), ref.id);
        std::optional<Profile> found = co_await asking;
        if (!alive || generation != _generation)
            co_return;
        // Started but not awaited, so a slow or failing story refresh neither delays the page nor
        // lands in the catch below. The future is a parameter of the wrapper, not a capture,
        // because the lambda object does not outlast this statement.
        runLogged(
            [](Future<bool> refreshing) -> QCoro::Task<void> { co_await refreshing; }(stories().refresh()),
            QStringLiteral("entity page: stories"));
        _profile = std::move(found);
        _loading = false;
        // No profile without an exception means the entity was not found or is not open to this
        // user. The flag tells this case from a failed request, whose text must not be remade on a
        // language change.
        _notFound = !_profile;
        if (!_profile)
            _error = appStrings().entityPrivateError();
        showFrame();
        publishMenu();
    } catch (...) {
        if (!alive || generation != _generation)
            co_return;
        if (quiet)
            co_return;
        _loading = false;
        _notFound = false;
        _error = entityFailureText(std::current_exception());
        showFrame();
    }
    if (alive)
        Q_EMIT loaded();
}

// Offers the menu button, or withdraws it when there is nothing to act on: no profile, or the
// user's own page. The published function can outlive the page, so it holds the page weakly.
void EntityPage::publishMenu()
{
    if (!_profile || isMine()) {
        pageMenu().setValue(nullptr);
        return;
    }
    const QPointer<EntityPage> alive(this);
    pageMenu().setValue(std::make_shared<const std::function<void()>>([alive] {
        if (alive)
            alive->showMenu();
    }));
}

void EntityPage::showMenu()
{
    if (!_profile)
        return;
    // Rows are worked out when the menu opens, so a block or follow made since the last load is
    // reflected without publishing the menu again.
    const Profile profile = *_profile;
    const bool person = isPerson();
    const bool blocked = person && isBlocked(profile.id());
    const std::vector<EntityMenuRow> rows =
        entityMenuRows(profile, person, blocked, isModerator(), appStrings());
    auto* sheet = new EntityMenuSheet(window(), rows);
    const QPointer<EntityPage> alive(this);
    // The rows are copied into the handler because the answer is an index into exactly this list;
    // computing them anew could shift it if the profile changed while the sheet was open. A
    // negative answer or one past the end picks nothing.
    connect(sheet, &WindowModal::answered, this, [alive, rows](int picked) {
        if (!alive || picked < 0 || picked >= int(rows.size()))
            return;
        alive->runMenuEntry(rows[std::size_t(picked)].entry);
    });
}

void EntityPage::runMenuEntry(EntityMenuEntry entry)
{
    if (!_profile)
        return;
    // A copy, since the actions below go on after this call returns and a load may replace
    // _profile in the meantime. For the same reason the coroutines take the profile by value.
    const Profile profile = *_profile;
    const bool person = isPerson();
    switch (entry) {
    case EntityMenuEntry::report:
        runLogged(report(profile, person), QStringLiteral("entity page: report"));
        break;
    case EntityMenuEntry::unfollow:
        runLogged(toggleFollow(profile), QStringLiteral("entity page: unfollow"));
        break;
    case EntityMenuEntry::moderator:
        runLogged(moderate(profile, person), QStringLiteral("entity page: moderator"));
        break;
    case EntityMenuEntry::unblock:
        runLogged(unblock(profile), QStringLiteral("entity page: unblock"));
        break;
    case EntityMenuEntry::block:
        runLogged(block(profile), QStringLiteral("entity page: block"));
        break;
    }
}

// Switches the posts to another section without asking for the profile again. The body is rebuilt,
// since the tabs, the wall composer and the posts list are each made for one section id.
void EntityPage::chooseSection(const QString& id)
{
    if (id == _section)
        return;
    _section = id;
    _builtFrom.clear();
    showFrame();
}

void EntityPage::setBusy(bool busy)
{
    _busy = busy;
    refreshButtons();
}

// Keeps the text even when no body stands yet; the next build picks it up from _error. An empty
// text hides the whole box, so its bottom margin of 12 takes no room either.
void EntityPage::setError(const QString& error)
{
    _error = error;
    if (_errorText)
        _errorText->setText(error);
    if (_errorBox)
        _errorBox->setVisible(!error.isEmpty());
}

// Creates the box for the body being built and points _errorText and _errorBox at it. It is called
// once per build, by whichever head is added; the alignment is the one thing the heads choose.
QWidget* EntityPage::makeErrorBox(Qt::Alignment align)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("entity error box"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 12);
    _errorText = new SpaceText(_error, 13, QFont::Normal, entityDangerTone, 8, align, box);
    _errorText->setObjectName(QStringLiteral("entity error"));
    layout->addWidget(_errorText);
    _errorBox = box;
    box->setVisible(!_error.isEmpty());
    return box;
}

// The one place where the follow and message buttons get their tap. They are created with none, so
// a new body stays dead until this has run. While an action is under way both lose their tap; the
// message button also has none when the profile's state does not allow it.
void EntityPage::refreshButtons()
{
    if (!_profile)
        return;
    const AppLocalizations& s = appStrings();
    if (_followButton)
        _followButton->setOnTap(_busy ? Pressable::Callback{} : [this] { runFollow(); });
    if (_messageButton) {
        const EntityButton button = entityMessageButton(*_profile, s);
        _messageButton->setOnTap(_busy || !button.enabled ? Pressable::Callback{} : [this] { runMainAction(); });
    }
}

// Brings the widgets in line with the state: spinner while loading, message when there is no
// profile, body otherwise. Call it after any change to _loading, _profile or _section; it is cheap
// when nothing that matters has changed.
void EntityPage::showFrame()
{
    const bool showBody = !_loading && _profile.has_value();
    _spinner->setVisible(_loading);
    _message->setVisible(!_loading && !_profile);
    if (!_loading && !_profile)
        _message->setText(_error.isEmpty() ? appStrings().entityNotFound() : _error);
    if (showBody) {
        // A reload that brought the same page keeps the built one.
        const std::string shown = _profile->SerializeAsString() + '\n' + _section.toStdString() + '\n' +
                                  (isPerson() && isBlocked(_profile->id()) ? "b" : "");
        if (shown != _builtFrom || !_bodyColumn) {
            _builtFrom = shown;
            buildBody();
        } else {
            setError(_error);
            refreshButtons();
        }
    }
    _watcher->setVisible(showBody);
    if (_backdrop)
        _backdrop->setVisible(showBody);
    // The children are placed by hand and a new message text has a new height, so the geometry is
    // worked out again. The handler does not use its event, hence null will do.
    resizeEvent(nullptr);
}

void EntityPage::resizeEvent(QResizeEvent*)
{
    const QRect all = rect();
    _spinner->setGeometry(QRect(all.center() - QPoint(14, 14), QSize(28, 28)));
    const QRect messageBox = all.adjusted(28, 28, -28, -28);
    // The text wraps, so its height follows from its width: on a page 400 wide it gets 344 (28 off
    // each side), and the height for that width is then centred.
    const int messageHeight = _message->heightForWidth(messageBox.width());
    _message->setGeometry(messageBox.left(), messageBox.center().y() - messageHeight / 2, messageBox.width(),
                          messageHeight);
    _watcher->setGeometry(all);
    if (_backdrop)
        _backdrop->setGeometry(all);
}

// Makes the whole body anew from _profile, which must be set. The order matters: pointers into the
// old body are cleared, the new parts are added and set them again, the scroll area takes the new
// body, and last the error and the taps are applied.
void EntityPage::buildBody()
{
    ++_builds;
    const Profile profile = *_profile;
    const bool person = isPerson();
    if (_backdrop) {
        delete _backdrop;
        _backdrop = nullptr;
    }
    const EntityPageSeams& seams = entityPageSeams();
    // Every seam is optional and may also return null, in which case the page goes without that
    // part.
    if (person && seams.backdrop)
        if ((_backdrop = seams.backdrop(profile, this)))
            _backdrop->lower();
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("entity body"));
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, int(_actions.topInset + 56), 20, int(_actions.bottomInset + 24));
    layout->setSpacing(0);
    _followButton = nullptr;
    _messageButton = nullptr;
    // The closures hold raw pointers to the old column and must not outlive it, so they go before
    // the scroll area deletes that body.
    _retexts.clear();
    _errorText = nullptr;
    _errorBox = nullptr;
    if (person)
        addPersonHead(layout, profile);
    else
        addChatHead(layout, profile);
    addContent(layout, profile);
    layout->addStretch(1);
    _bodyColumn = column;
    // QScrollArea owns its widget: this deletes the previous body with all its children. It also
    // switches the new widget's auto fill on, so the earlier call does not suffice and it is
    // switched off again below.
    _scroll->setWidget(column);
    // The page lies on the shell's background, in whatever skin is current.
    column->setAutoFillBackground(false);
    setError(_error);
    refreshButtons();
}

void EntityPage::addPersonHead(QVBoxLayout* column, const Profile& profile)
{
    const EntityPageSeams& seams = entityPageSeams();
    IdentityRowArgs args;
    args.name = QString::fromStdString(profile.title());
    args.handle = QString::fromStdString(profile.handle());
    args.followerCount = profile.follower_count();
    args.avatarId = profile.avatar_id();
    args.storyUser = profile.id();
    args.verified = profile.verified();
    args.bot = profile.is_bot();
    args.emblem = QString::fromStdString(profile.emblem());
    args.frame = QString::fromStdString(profile.frame());
    args.statusLine = QString::fromStdString(profile.status_line());
    args.decorated = profile;
    auto* line = new ProfileIdentityRow(std::move(args));
    // The ornament may wrap the identity line in a widget of its own. If there is no such seam, or
    // it returns null, the bare line is used.
    QWidget* layered = seams.ornament ? seams.ornament(profile, line, nullptr) : line;
    if (!layered)
        layered = line;
    if (QWidget* cover = seams.cover ? seams.cover(profile, nullptr) : nullptr) {
        // The cover stands behind the line, up to the top of the page.
        auto* stand = new QWidget;
        auto* stack = new QVBoxLayout(stand);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->addWidget(layered);
        // The cover becomes a child of the stand but not an item of its layout. So the stand is as
        // high as the identity line, and the cover cannot push the content down.
        cover->setParent(stand);
        cover->lower();
        column->addWidget(stand);
    } else {
        column->addWidget(layered);
    }
    // A song with id 0 counts as none, even when the field is present.
    if (profile.has_status_song() && profile.status_song().id() != 0) {
        entityGap(column, 10);
        AttachmentViewArgs song;
        song.attachment = profile.status_song();
        auto* bubble = new AttachmentWidget(std::move(song));
        bubble->setObjectName(QStringLiteral("status song"));
        column->addWidget(bubble, 0, Qt::AlignLeft);
    }
    entityGap(column, 14);
    column->addWidget(makeErrorBox(Qt::AlignLeft));
    if (!isMine()) {
        const AppLocalizations& s = appStrings();
        auto* buttons = new QWidget;
        buttons->setObjectName(QStringLiteral("entity buttons"));
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // Lets a seam wrap a button in an effect, falling back to the button itself. _followButton
        // and _messageButton keep pointing at the inner button, so labels and taps reach it either
        // way. The references it captures are good only during this call; do not store it.
        auto framed = [&seams, &profile](QWidget* button) -> QWidget* {
            QWidget* shown = seams.effectButton ? seams.effectButton(profile, button, nullptr) : button;
            return shown ? shown : button;
        };
        // Someone already followed gets no button here; unfollowing is a row of the page menu.
        // After a successful follow the profile differs, so the rebuild drops the button.
        if (!profile.following()) {
            _followButton = new EntityFlatButton(s.commonFollow(), true, {}, nullptr);
            _followButton->setObjectName(QStringLiteral("follow button"));
            row->addWidget(framed(_followButton), 1);
        }
        const EntityButton message = entityMessageButton(profile, s);
        _messageButton = new EntityFlatButton(message.label, message.primary, {}, nullptr);
        _messageButton->setObjectName(QStringLiteral("message button"));
        row->addWidget(framed(_messageButton), 1);
        _retexts.push_back([this] {
            if (_followButton)
                _followButton->setLabel(appStrings().commonFollow());
            // The label depends on the direct access state as well as the language, so it is
            // worked out from the current profile and not from the one the body was built with.
            if (_messageButton && _profile)
                _messageButton->setLabel(entityMessageButton(*_profile, appStrings()).label);
        });
        column->addWidget(buttons);
    }
    const QString description = QString::fromStdString(profile.description());
    if (!description.isEmpty()) {
        entityGap(column, 16);
        auto* text = new EntityLinkedText(description, 14, 1.35, Qt::AlignLeft);
        text->setObjectName(QStringLiteral("entity description"));
        column->addWidget(text);
    }
    if (profile.tags_size() > 0) {
        // Tags sit close under a description (4) but need the full distance (16) when they
        // directly follow what stands above.
        entityGap(column, description.isEmpty() ? 16 : 4);
        auto* tags = new SpaceText(entityTagsLine(profile), 13, QFont::Normal, entitySubTone, 4);
        tags->setObjectName(QStringLiteral("entity tags"));
        column->addWidget(tags);
    }
}

void EntityPage::addChatHead(QVBoxLayout* column, const Profile& profile)
{
    const AppLocalizations& s = appStrings();
    const QString title = QString::fromStdString(profile.title());
    auto* avatar = new GlossyAvatar(title, 96, profile.avatar_id());
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    entityGap(column, 16);
    auto* titleLine = new QWidget;
    auto* titleRow = new QHBoxLayout(titleLine);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    // Equal stretches on both sides keep the title centred together with its kind icon and
    // verified mark, not the title alone.
    titleRow->addStretch(1);
    auto* titleText = new SpaceText(title, 24, QFont::Bold, entityTextTone, 3, Qt::AlignHCenter);
    titleText->setObjectName(QStringLiteral("entity title"));
    titleRow->addWidget(titleText, 0, Qt::AlignVCenter);
    const Icon kindIcon = entityIcon(QString::fromStdString(profile.kind()));
    if (!kindIcon.isNull()) {
        titleRow->addSpacing(8);
        auto* icon = new SpaceIcon(kindIcon, 20, 20, entitySubTone);
        icon->setObjectName(QStringLiteral("entity kind icon"));
        titleRow->addWidget(icon, 0, Qt::AlignVCenter);
    }
    if (profile.verified())
        titleRow->addWidget(new VerifiedMark(20), 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    column->addWidget(titleLine);
    const QString handle = QString::fromStdString(profile.handle());
    if (!handle.isEmpty()) {
        entityGap(column, 4);
        auto* at = new SpaceText(QLatin1Char('@') + handle, 15, QFont::Normal, entitySubTone, 1, Qt::AlignHCenter);
        at->setObjectName(QStringLiteral("entity handle"));
        column->addWidget(at);
    }
    if (profile.member_count() > 0) {
        entityGap(column, 4);
        // The count has 64 bits, the text takes an int, so it is capped: 3,000,000,000 members
        // show as 2,147,483,647, where a bare cast would give -1,294,967,296.
        const int count = int(std::min<std::uint64_t>(profile.member_count(), INT32_MAX));
        auto* members = new SpaceText(s.entityMembers(count), 13, QFont::Normal, entitySubTone, 1, Qt::AlignHCenter);
        members->setObjectName(QStringLiteral("entity members"));
        column->addWidget(members);
        _retexts.push_back([members = QPointer<SpaceText>(members), count] {
            if (members)
                members->setText(appStrings().entityMembers(count));
        });
    }
    // Both are needed: the address is made from the handle, and a page that is not public is not
    // offered for sharing.
    if (profile.is_public() && !handle.isEmpty()) {
        entityGap(column, 10);
        column->addWidget(new EntityInviteLink(handle, nullptr), 0, Qt::AlignHCenter);
    }
    const QString description = QString::fromStdString(profile.description());
    if (!description.isEmpty()) {
        entityGap(column, 16);
        auto* text = new EntityLinkedText(description, 14, 1.4, Qt::AlignHCenter);
        text->setObjectName(QStringLiteral("entity description"));
        column->addWidget(text);
    }
    if (profile.tags_size() > 0) {
        entityGap(column, 8);
        auto* tags = new SpaceText(entityTagsLine(profile), 13, QFont::Normal, entitySubTone, 4, Qt::AlignHCenter);
        tags->setObjectName(QStringLiteral("entity tags"));
        column->addWidget(tags);
    }
    entityGap(column, 26);
    column->addWidget(makeErrorBox(Qt::AlignHCenter));
    // Makes the button from the profile of the moment, as it is also used to replace it after a
    // language change. refreshButtons does not reach this one, so a tap checks _busy itself and is
    // ignored while an action runs.
    auto mainButton = [this] {
        auto* action = new PanelButton(entityMainButton(*_profile, appStrings()).label, [this] {
            if (!_busy)
                runMainAction();
        }, true);
        action->setObjectName(QStringLiteral("main button"));
        return action;
    };
    column->addWidget(mainButton());
    _retexts.push_back([this, column, mainButton] {
        // Looked up by name each time, because every language change puts a new button in place of
        // the last and a kept pointer would go stale.
        if (auto* shown = _bodyColumn ? _bodyColumn->findChild<PanelButton*>(QStringLiteral("main button")) : nullptr)
            entityReplace(column, shown, mainButton());
    });
}

void EntityPage::addContent(QVBoxLayout* column, const Profile& profile)
{
    const AppLocalizations& s = appStrings();
    const EntityPageSeams& seams = entityPageSeams();
    const bool person = isPerson();
    const bool mine = isMine();
    // Just a chat's author gets the edit button here. On a person's page there is none, not even
    // on the user's own.
    if (!person && profile.my_role() == "author") {
        entityGap(column, 12);
        auto editButton = [this] {
            auto* edit = new PanelButton(appStrings().entityEditPage(), [this] {
                if (!_busy)
                    runEdit();
            });
            edit->setObjectName(QStringLiteral("edit page button"));
            return edit;
        };
        column->addWidget(editButton());
        _retexts.push_back([this, column, editButton] {
            if (auto* shown =
                    _bodyColumn ? _bodyColumn->findChild<PanelButton*>(QStringLiteral("edit page button")) : nullptr)
                entityReplace(column, shown, editButton());
        });
    }
    entityGap(column, 26);
    // `chosen` is used during this call alone. The closures below run later and so keep the
    // section's id as a string of their own; an empty id stands for no chosen section.
    const ProfileSection* chosen = person ? selectedProfileSection(profile.content(), _section) : nullptr;
    const QString chosenId = chosen ? QString::fromStdString(chosen->id()) : QString();
    if (person && profile.content().show_work_reviews()) {
        auto* reviews = new ReviewsSection(profile.id(), mine);
        reviews->setObjectName(QStringLiteral("entity reviews"));
        column->addWidget(reviews);
    }
    if (person) {
        const QPointer<EntityPage> alive(this);
        QWidget* tabs = seams.sectionTabs ? seams.sectionTabs(profile, chosenId,
                                                              [alive](QString id) {
                                                                  if (alive)
                                                                      alive->chooseSection(id);
                                                              },
                                                              nullptr)
                                          : nullptr;
        // Without the seam, or when it returns null, a person's posts stand without tabs and also
        // without a heading; the heading belongs to the other kinds.
        if (tabs) {
            column->addWidget(tabs);
            _retexts.push_back([this, column, tabs = QPointer<QWidget>(tabs), chosenId] {
                const EntityPageSeams& seams = entityPageSeams();
                if (!tabs || !_profile || !seams.sectionTabs)
                    return;
                const QPointer<EntityPage> alive(this);
                if (QWidget* fresh = seams.sectionTabs(*_profile, chosenId,
                                                       [alive](QString id) {
                                                           if (alive)
                                                               alive->chooseSection(id);
                                                       },
                                                       nullptr))
                    entityReplace(column, tabs, fresh);
            });
        }
    } else {
        auto* heading = new SpaceText(s.entityPosts(), 13, QFont::Bold, entityTextTone);
        heading->setObjectName(QStringLiteral("entity posts heading"));
        column->addWidget(heading);
        _retexts.push_back([heading = QPointer<SpaceText>(heading)] {
            if (heading)
                heading->setText(appStrings().entityPosts());
        });
    }
    entityGap(column, 6);
    if (person && seams.wallComposer) {
        // The owner may write in any section. A guest may write only on a public page that lets
        // guests in, with no section chosen, and not to someone they have blocked. The composer is
        // told which of the two it serves by `!mine`.
        const bool guestsWrite = profile.is_public() && profile.content().wall_guests() && !chosen &&
                                 !isBlocked(profile.id());
        if (mine || guestsWrite)
            if (QWidget* composer = seams.wallComposer(profile, chosenId, !mine, nullptr)) {
                composer->setObjectName(QStringLiteral("wall composer"));
                column->addWidget(composer);
            }
    }
    OwnerPostsOptions options;
    // Every kind other than a person is asked for as "channel", whatever its own kind says.
    options.ownerKind = person ? QStringLiteral("user") : QStringLiteral("channel");
    options.ownerId = profile.id();
    options.onOpen = _actions.openPost;
    options.emptyText = s.feedNoPosts();
    options.archive = false;
    options.showHeader = person;
    options.profileSection = chosenId;
    // Without a chosen section there is no grid setting to follow, so the posts appear as a list.
    options.grid = chosen && chosen->grid();
    options.pageScroll = true;
    auto* posts = new OwnerPostsList(session().api(), std::move(options));
    posts->setObjectName(QStringLiteral("entity posts"));
    column->addWidget(posts);
    _retexts.push_back([posts = QPointer<OwnerPostsList>(posts)] {
        if (posts)
            posts->setEmptyText(appStrings().feedNoPosts());
    });
}

// Serves both the person's message button and a chat's main button. The action comes from the same
// functions that give the labels, so what a tap does agrees with what the button says for the
// current profile.
void EntityPage::runMainAction()
{
    if (!_profile || _busy)
        return;
    const Profile profile = *_profile;
    const EntityButton button =
        isPerson() ? entityMessageButton(profile, appStrings()) : entityMainButton(profile, appStrings());
    switch (button.action) {
    case EntityAction::message:
        runLogged(message(), QStringLiteral("entity page: message"));
        break;
    case EntityAction::requestMessage:
        runLogged(requestMessage(profile), QStringLiteral("entity page: direct request"));
        break;
    case EntityAction::open:
        open(profile);
        break;
    case EntityAction::join:
        runLogged(join(), QStringLiteral("entity page: join"));
        break;
    case EntityAction::ask:
        runLogged(ask(profile), QStringLiteral("entity page: ask"));
        break;
    case EntityAction::none:
        break;
    }
}

void EntityPage::runFollow()
{
    // The follow button is there only for a person not yet followed, so the toggle here comes out
    // as a follow.
    if (_profile && !_busy && isPerson())
        runLogged(toggleFollow(*_profile), QStringLiteral("entity page: follow"));
}

void EntityPage::runEdit()
{
    if (_profile && !_busy)
        runLogged(editPage(*_profile), QStringLiteral("entity page: edit"));
}

QCoro::Task<void> EntityPage::message()
{
    auto opening = openChatOf([](std::uint64_t id) { return api::openDirect(session().api(), id); });
    co_await opening;
}

// The shared course of message() and join(), which differ in the request that yields the chat. The
// page stays busy until the answer is in, and a failure appears in the error box. `acted` is sent
// after a failure too: it means the action has ended, not that it worked.
QCoro::Task<void> EntityPage::openChatOf(std::function<QCoro::Task<Chat>(std::uint64_t)> asking)
{
    const QPointer<EntityPage> alive(this);
    setBusy(true);
    try {
        auto answer = asking(_ref.id);
        const Chat chat = co_await answer;
        if (alive && _actions.openChat)
            _actions.openChat(chat);
    } catch (...) {
        if (alive)
            setError(entityFailureText(std::current_exception()));
    }
    // Checked again because opening the chat can take this page away.
    if (!alive)
        co_return;
    setBusy(false);
    Q_EMIT acted();
}

QCoro::Task<void> EntityPage::requestMessage(Profile profile)
{
    const QPointer<EntityPage> alive(this);
    AskTextOptions options;
    options.maxLength = 1000;
    options.maxLines = 6;
    auto asking = askText(
        this, [] { return appStrings().commonSend(); }, nullptr, [] { return appStrings().profileSendDirectRequest(); },
        options);
    const std::optional<QString> text = co_await asking;
    // The prompt may stay open for long. If the page has gone, or by now shows someone else, the
    // text must not be sent; a cancelled or blank one is dropped as well. None of these counts as
    // an action, so `acted` is not sent.
    if (!alive || !text || text->trimmed().isEmpty() || !_profile || _profile->id() != profile.id())
        co_return;
    setBusy(true);
    try {
        DirectRequest request;
        request.set_recipient_id(profile.id());
        request.set_text(text->trimmed().toStdString());
        auto sending = api::directRequest(session().api(), std::move(request));
        co_await sending;
        if (alive && _profile && _profile->id() == profile.id()) {
            // The new state is set locally instead of loading the profile again; the rebuild then
            // gives the message button the label and action that go with it. The id is compared
            // once more, since the page may have moved on during the request.
            _profile->set_direct_access("pending");
            _builtFrom.clear();
            showFrame();
        }
    } catch (...) {
        if (alive)
            setError(entityFailureText(std::current_exception()));
    }
    if (!alive)
        co_return;
    setBusy(false);
    Q_EMIT acted();
}

QCoro::Task<void> EntityPage::join()
{
    auto joining = openChatOf([](std::uint64_t id) { return api::joinChat(session().api(), id); });
    co_await joining;
}

// Asks to be let into a chat. An approval opens the chat straight away. Any other state is written
// into the profile, whose changed bytes make showFrame rebuild, so the main button follows the new
// state.
QCoro::Task<void> EntityPage::ask(Profile profile)
{
    const QPointer<EntityPage> alive(this);
    setBusy(true);
    try {
        auto asking = api::requestJoin(session().api(), profile.id());
        const JoinRequestState answer = co_await asking;
        if (!alive)
            co_return;
        if (answer.state() == "approved") {
            open(profile);
        } else {
            profile.set_join_state(answer.state());
            _profile = profile;
            showFrame();
        }
    } catch (...) {
        if (alive)
            setError(entityFailureText(std::current_exception()));
    }
    if (!alive)
        co_return;
    setBusy(false);
    Q_EMIT acted();
}

// Opens a chat from what the profile already tells, without a request. The chat passed on carries
// just id, kind and title, so a receiver must not count on its other fields.
void EntityPage::open(const Profile& profile)
{
    Chat chat;
    chat.set_id(profile.id());
    chat.set_kind(profile.kind());
    chat.set_title(profile.title());
    if (_actions.openChat)
        _actions.openChat(chat);
    Q_EMIT acted();
}

// Sends the opposite of the state in the copy it was given. The new state and the follower count
// are both taken from the answer, not counted up or down here, so they match what the server
// holds.
QCoro::Task<void> EntityPage::toggleFollow(Profile profile)
{
    const QPointer<EntityPage> alive(this);
    setBusy(true);
    try {
        auto following = api::follow(session().api(), profile.id(), !profile.following());
        const FollowResponse answer = co_await following;
        // Begun before the page is checked: the follow has taken effect, so the stories need
        // refreshing even if the page is already gone.
        runLogged([](Future<bool> refreshing) -> QCoro::Task<void> { co_await refreshing; }(stories().refresh(true)),
                  QStringLiteral("entity page: stories"));
        if (alive) {
            profile.set_following(answer.following());
            profile.set_follower_count(answer.follower_count());
            _profile = profile;
            showFrame();
        }
    } catch (...) {
        // A failed follow changes nothing and says nothing.
    }
    if (!alive)
        co_return;
    setBusy(false);
    Q_EMIT acted();
}

QCoro::Task<void> EntityPage::block(Profile profile)
{
    const QPointer<EntityPage> alive(this);
    bool blocked = false;
    try {
        // The sheet asks the user and reports whether the person is now blocked; declining gives
        // false and leaves the page as it is. A failure goes to a toast and not to the error box.
        auto confirming = confirmBlock(this, profile.id(), QString::fromStdString(profile.title()));
        blocked = co_await confirming;
    } catch (...) {
        if (alive)
            showAppToast(entityFailureText(std::current_exception()));
    }
    if (!alive)
        co_return;
    if (blocked) {
        // Blocking leaves the profile's bytes as they are, so the rebuild is forced. It matters
        // for the body too: the guest's wall composer goes away.
        _builtFrom.clear();
        showFrame();
    }
    Q_EMIT acted();
}

QCoro::Task<void> EntityPage::unblock(Profile profile)
{
    const QPointer<EntityPage> alive(this);
    try {
        auto unblocking = api::setBlocked(session().api(), profile.id(), false);
        co_await unblocking;
        // Noted locally only after the server agreed, so a failed request leaves the person
        // blocked on both sides. It does not depend on the page, and is done even when that has
        // closed.
        rememberBlock(profile.id(), false);
        if (alive) {
            _builtFrom.clear();
            showFrame();
        }
    } catch (...) {
        // A failed unblock changes nothing and says nothing.
    }
    if (alive)
        Q_EMIT acted();
}

QCoro::Task<void> EntityPage::report(Profile profile, bool person)
{
    const QPointer<EntityPage> alive(this);
    const AppLocalizations& s = appStrings();
    ReportSheetOptions options;
    options.via = QStringLiteral("page");
    options.what = person ? s.reportProfile() : s.reportChannel();
    try {
        // One of the two ids is 0 and names nothing: a person is passed as (0, id), a chat as (id,
        // 0).
        auto reporting = showReportSheet(this, person ? 0 : profile.id(), person ? profile.id() : 0, options);
        const bool sent = co_await reporting;
        if (alive && sent)
            if (ToastHost* host = appMessenger())
                host->showSnackBar(noticeSnackBar(appStrings().postReportThanks()));
    } catch (...) {
        if (alive)
            showAppToast(entityFailureText(std::current_exception()));
    }
    if (alive)
        Q_EMIT acted();
}

QCoro::Task<void> EntityPage::moderate(Profile profile, bool person)
{
    // Just one of the two ids is set, by the kind of page. Nothing of the page is used after the
    // wait, so unlike the other actions this one needs no weak pointer to it.
    std::optional<std::uint64_t> chatId;
    std::optional<std::uint64_t> userId;
    if (person)
        userId = profile.id();
    else
        chatId = profile.id();
    auto showing = showModeratorSheet(this, chatId, userId);
    co_await showing;
}

QCoro::Task<void> EntityPage::editPage(Profile profile)
{
    const QPointer<EntityPage> alive(this);
    // The chat id is set in every case, so the sheet edits a chat's page and never the user's own;
    // the button that leads here exists for chats alone.
    auto editing = showEditPageSheet(this, profile, EditPageOptions{.chatId = profile.id()});
    const std::optional<Profile> saved = co_await editing;
    if (!alive || !saved)
        co_return;
    // The sheet returns the saved profile, so no load is needed, and its changed bytes bring about
    // the rebuild. Closing without saving ends above, with neither a change nor `acted`.
    _profile = *saved;
    showFrame();
    Q_EMIT acted();
}

}  // namespace kestu
