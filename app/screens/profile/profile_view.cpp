/*
 * Builds the signed-in user's own profile page as one scrolling column over a backdrop. The loaded
 * profile, the chosen section, the archive switch and whether the page was ever opened are fields;
 * when one changes, rebuild() makes the column anew from them, and kept() carries parts such as
 * the composer and the post list over from the old one. load() shares one running request among
 * its callers, and refresh() can reload the wall's list beside it. Coroutines can outlive the
 * view, so they watch it through a QPointer. installProfileScreen() registers the page and tells
 * it when it comes in sight.
 */
#include "app/screens/profile/profile_view.h"

#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_events.h"
#include "app/core/locale.h"
#include "app/feed/owner_posts.h"
#include "app/l10n/app_localizations.h"
#include "app/media_views/attachment_view.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/protocol/page_decor.h"
#include "app/protocol/user.h"
#include "app/reviews/reviews_section.h"
#include "app/screens/app_shell.h"
#include "app/screens/chat_list/list_aids.h"
#include "app/screens/entity/edit_page_sheet.h"
#include "app/screens/entity/entity_rules.h"
#include "app/screens/entity/entity_text.h"
#include "app/screens/entity/identity_row.h"
#include "app/screens/profile/page_decor_sheet.h"
#include "app/screens/profile/profile_backdrop.h"
#include "app/screens/profile/profile_sections.h"
#include "app/screens/profile/wall_composer.h"
#include "app/screens/spaces/space_text.h"
#include "app/stories/story_archive.h"
#include "app/studio/create_center.h"
#include "app/studio/drafts_page.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/themes/page_decor/decor_views.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/scroll_state.h"

namespace kestu {

namespace {

constexpr Icon profileSettingsIcon{0xe8b8};
constexpr Icon profileArchiveIcon{0xe149};
constexpr Icon profileUnarchiveIcon{0xe169};
constexpr Icon profileHistoryIcon{0xe889};

// The icons of the page: the text colour on light skins, muted on dark ones.
QColor profileIconTone(const KestuSkin& skin) { return skin.dark ? skin.subtext : skin.text; }

// A text button of the post bar: an icon and a label in the accent tone
// (or the text colour, where the light skins ask for it).
class ProfileBarButton : public Pressable {
public:
    ProfileBarButton(Icon icon, std::function<QString()> label, bool textOnLight, Callback onTap,
                     QWidget* parent = nullptr)
        : Pressable(parent)
        , _icon(icon)
        , _label(std::move(label))
        , _textOnLight(textOnLight)
    {
        setBorderRadius(10);
        setOnTap(std::move(onTap));
        followSkin(this);
        // The label is read from _label() whenever it is measured or painted, so a new language
        // needs no new text here. The changed width goes up through the actions' layout and
        // reaches ProfilePostBar as a LayoutRequest, which may then move the actions to a line of
        // their own.
        onLanguageChange(this, [this] {
            updateGeometry();
            update();
        });
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QString label() const { return _label(); }
    QSize sizeHint() const override
    {
        // 8 before the icon, 18 for the icon, 6 between, then the label and 8 after it: a label 60
        // wide gives 60 + 18 + 6 + 16 = 100. paintEvent() starts the text at 32 = 8 + 18 + 6, so
        // these numbers have to change together.
        return {int(QFontMetricsF(labelFont()).horizontalAdvance(_label())) + 18 + 6 + 16, 34};
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const KestuSkin& skin = skinOf(this);
        // The text colour needs both the flag and a light skin. On a dark skin the flag makes no
        // difference, and both kinds of button are drawn in the accent.
        const QColor ink = _textOnLight && !skin.dark ? skin.text : skin.accentText;
        QPainter p(this);
        paintIcon(p, _icon, QRectF(8, height() / 2.0 - 9, 18, 18), 18, ink);
        p.setFont(labelFont());
        p.setPen(ink);
        p.drawText(QRectF(32, 0, width() - 32, height()), Qt::AlignVCenter | Qt::AlignLeft, _label());
        Pressable::paintEvent(event);
    }

private:
    // Measuring and painting share this font. With two different ones the label would be cut off
    // or leave a gap, since the size policy is fixed.
    QFont labelFont() const
    {
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        return f;
    }

    Icon _icon;
    std::function<QString()> _label;
    bool _textOnLight;
};

// A round icon button that tells its size to the lines it stands in.
class ProfileIconButton : public IconButton {
public:
    explicit ProfileIconButton(Icon icon)
        : IconButton(icon, 34, nullptr)
    {
    }
    QSize sizeHint() const override { return {34, 34}; }
};

// The tip is a function because the tooltip is set again on a language change. The button comes
// back without a parent; the row or layout it is put in takes it up.
IconButton* profileIconButton(Icon icon, std::function<QString()> tip, Pressable::Callback onTap)
{
    auto* button = new ProfileIconButton(icon);
    button->setTint(profileIconTone);
    button->setOnTap(std::move(onTap));
    onLanguageChange(button, [button, tip = std::move(tip)] { button->setToolTip(tip()); });
    return button;
}

// The pull's spinner over the top of the page.
class ProfilePullSpinner : public QWidget {
public:
    // Holds the pull by reference; both belong to the same view, which makes the pull first. No
    // state is copied here: a paint asks the pull how the spinner stands now, and the pull's
    // onChange asks for the paint.
    ProfilePullSpinner(EdgeRefresh& pull, QWidget* parent)
        : QWidget(parent)
        , _pull(pull)
    {
        // The widget covers a strip 80 high at the top of the page even while it draws nothing.
        // Without this, whatever lies under the strip would get no clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto spinner = _pull.spinner();
        if (!spinner)
            return;
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(spinner->opacity);
        const double size = 34 * spinner->scale;
        // The lift is where the disc's upper edge lies, so the centre is half a size below it: at
        // scale 1 and lift 10 it is at 10 + 17 = 27.
        const QPointF centre(width() / 2.0, spinner->lift + size / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(skin.panel);
        p.drawEllipse(centre, size / 2, size / 2);
        QPen pen(skin.accent, 2.5 * spinner->scale);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const double r = 10 * spinner->scale;
        // drawArc() counts in sixteenths of a degree, counterclockwise from three o'clock, so 90 *
        // 16 starts at twelve and the minus turns the arc clockwise. A progress of 0.5 gives 150
        // degrees, a span of -2400. Without a progress the arc is a fixed 270 degrees.
        const double sweep = spinner->progress ? *spinner->progress * 300 : 270;
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 90 * 16, int(-sweep * 16));
    }

private:
    EdgeRefresh& _pull;
};

// The post bar: the tabs (or the archive's caption) and the actions on one
// line; where the tabs would not fit beside the actions, the actions go to a
// line of their own below them.
class ProfilePostBar : public QWidget {
public:
    // The lead's wanted width comes from a function and not from its sizeHint(), because tabs lie
    // in a scroll view and what they need side by side is naturalWidth(). The function is called
    // at every measuring, so what it captures has to live as long as the bar; here that is the
    // lead itself, which becomes the bar's child.
    ProfilePostBar(QWidget* lead, std::function<int()> leadWidth, QWidget* actions)
        : _lead(lead)
        , _leadWidth(std::move(leadWidth))
        , _actions(actions)
    {
        setObjectName(QStringLiteral("profile post bar"));
        lead->setParent(this);
        actions->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int actions = _actions->sizeHint().height();
        // Take a lead of 200 and actions 150 wide and 34 high: together they need 200 + 4 + 150 =
        // 354. A bar 400 wide has 368 between its sides, so one line does and the height is 18 +
        // 36 + 4 = 58. At 375 there are 343, so it takes two lines: 18 + 36 + 4 + 34 + 4 = 96.
        // resizeEvent() asks the same twoLines(), which keeps height and placing in step.
        return top + (twoLines(width) ? leadHeight + 4 + actions : std::max(leadHeight, actions)) + bottom;
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // The bar places its parts by hand, and a turned direction alone brings no resize, so they
        // are placed again here. resizeEvent() gets null from here and from event(), so it must
        // not read its argument.
        if (event->type() == QEvent::LayoutDirectionChange)
            resizeEvent(nullptr);
    }
    bool event(QEvent* event) override
    {
        // An action's label changed its width (a new language): placed anew.
        if (event->type() == QEvent::LayoutRequest) {
            // This lets the column give the bar another height when the actions change lines. The
            // direct call after it covers the case where the bar's size stays the same and no
            // resize event follows.
            updateGeometry();
            resizeEvent(nullptr);
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent*) override
    {
        const int inner = width() - 2 * side;
        const QSize actions = _actions->sizeHint();
        // Laid out left to right, then mirrored for a right-to-left language.
        const auto put = [this](QWidget* part, const QRect& box) {
            part->setGeometry(QStyle::visualRect(layoutDirection(), rect(), box));
        };
        if (twoLines(width())) {
            put(_lead, QRect(side, top, inner, leadHeight));
            put(_actions,
                QRect(width() - side - actions.width(), top + leadHeight + 4, actions.width(), actions.height()));
        } else {
            // Both parts are centred on the taller one: with 36 for the lead and 34 for the
            // actions, the actions start (36 - 34) / 2 = 1 lower. The lead gets the width the
            // actions leave, less a gap of 4.
            const int line = std::max(leadHeight, actions.height());
            put(_lead, QRect(side, top + (line - leadHeight) / 2, inner - actions.width() - 4, leadHeight));
            put(_actions, QRect(width() - side - actions.width(), top + (line - actions.height()) / 2,
                                actions.width(), actions.height()));
        }
    }

private:
    static constexpr int side = 16;
    static constexpr int top = 18;
    static constexpr int bottom = 4;
    static constexpr int leadHeight = 36;
    bool twoLines(int width) const
    {
        return _leadWidth() + 4 + _actions->sizeHint().width() > width - 2 * side;
    }

    QWidget* _lead;
    std::function<int()> _leadWidth;
    QWidget* _actions;
};

}  // namespace

// A page made in sight counts as opened at once. One made out of sight is drawn bare, though its
// profile is already being fetched, and the first setActive(true) fills it in.
ProfileView::ProfileView(bool active, OpenPost onOpenPost, QWidget* parent)
    : QWidget(parent)
    , _active(active)
    , _onOpenPost(std::move(onOpenPost))
    , _opened(active)
    , _postsKey(QStringLiteral("wall posts"))
{
    setObjectName(QStringLiteral("profile view"));
    // Siblings made later lie above earlier ones, so the backdrop comes first and the pull's
    // spinner after the scroll view. The viewport's own background is turned off below, or it
    // would hide the backdrop.
    _backdrop = new ProfileBackdrop(this, this);
    _backdrop->setObjectName(QStringLiteral("profile backdrop"));
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("profile scroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _scroll->viewport()->setAutoFillBackground(false);
    // The scroll area gets its wheel events through the viewport, so eventFilter() has to watch
    // there to see a pull past the top.
    _scroll->viewport()->installEventFilter(this);
    // The watcher holds the scroll view and marks the app as scrolling.
    _watcher = new ScrollWatcher(_scroll, this);
    _pull = new EdgeRefresh(this);
    _pullSpinner = new ProfilePullSpinner(*_pull, this);
    _pull->onChange = [this] { _pullSpinner->update(); };

    _shown = homeScreenShownRequests().listen([this](const HomeScreen& screen) {
        if (screen == HomeScreen::profile)
            onPageShown();
    });
    // The page dressed on another device: loaded again, as it now stands.
    session().api().userUpdates.listen(this, [this](const User& person) {
        const User* me = session().user();
        if (me && me->id() == person.id())
            runLogged([](Future<bool> loading) -> QCoro::Task<void> { co_await loading; }(load()),
                      QStringLiteral("profile: loading the new dress"));
    });
    // Gives the page a body before any answer has come. With no profile yet, the header falls back
    // on the session's user.
    rebuild();
    // The future is handed over as a parameter because parameters are kept in the coroutine's own
    // frame. A capture would belong to the lambda object, a temporary that is gone after this
    // statement while the coroutine still waits.
    runLogged([](Future<bool> loading) -> QCoro::Task<void> { co_await loading; }(load()),
              QStringLiteral("profile: loading"));
}

ProfileView::~ProfileView() = default;

void ProfileView::setActive(bool active)
{
    _active = active;
    if (!active)
        return;
    // Nothing sets _opened back to false, so the page keeps its body when it goes out of sight,
    // and coming back does not rebuild it by itself.
    const bool first = !_opened;
    _opened = true;
    if (first)
        rebuild();
    if (std::exchange(_refreshPending, false))
        runLogged(refresh(), QStringLiteral("profile: refreshing"));
}

// The request may come before or after setActive(true). If it comes first, the mark makes
// setActive() do the refresh, and several requests made out of sight end in one. A page that was
// never opened skips this, as the constructor has already started its load.
void ProfileView::onPageShown()
{
    if (!_opened)
        return;
    if (_active)
        runLogged(refresh(), QStringLiteral("profile: refreshing"));
    else
        _refreshPending = true;
}

// Callers during a running load get the same future: a user update that arrives in the middle of a
// pull sends no second request, and both wait for one answer. Once that load is done its future is
// dropped, and the next call asks again.
Future<bool> ProfileView::load()
{
    if (!_inFlight) {
        _inFlight = futureOf(fetchProfile());
        const QPointer<ProfileView> alive(this);
        _inFlight->onDone([alive, running = *_inFlight] {
            // A later load may have started since; only this one is forgotten.
            if (alive && alive->_inFlight && alive->_inFlight->isDone())
                alive->_inFlight.reset();
        });
    }
    return *_inFlight;
}

// The result tells whether the view was rebuilt, not whether the request succeeded. It is false
// when nobody is signed in or the view is gone; a failed request still ends in a rebuild and true.
QCoro::Task<bool> ProfileView::fetchProfile()
{
    const QPointer<ProfileView> alive(this);
    const User* me = session().user();
    if (!me)
        co_return false;
    // Copied before the first wait, so that the User pointer is not read after it.
    const std::uint64_t myId = me->id();
    ApiService& api = session().api();
    try {
        auto waiting = api.awaitConnected();
        co_await waiting;
        if (!alive)
            co_return false;
        auto asking = api::profile(api, QStringLiteral("user"), myId);
        std::optional<Profile> found = co_await asking;
        if (!alive)
            co_return false;
        _profile = std::move(found);
        // Cleared on success and on failure alike, and load() does not set it again: a later
        // refresh leaves the page standing and does not bring the spinner back.
        _loading = false;
    } catch (...) {
        if (!alive)
            co_return false;
        // A failed load says nothing and keeps what is shown.
        _loading = false;
    }
    rebuild();
    co_return true;
}

QCoro::Task<void> ProfileView::refresh()
{
    const QPointer<ProfileView> alive(this);
    // The profile's load is started before the wall's list is looked at, and both are awaited at
    // the end, so a refresh is over when the slower of the two is. After the waits nothing of the
    // view is touched, since it may be gone by then.
    Future<bool> loading = load();
    // The wall's own list reloads beside it; a section or the archive does not.
    const auto held = _kept.find(_postsKey);
    const QPointer<OwnerPostsList> wall =
        held == _kept.end() ? nullptr : qobject_cast<OwnerPostsList*>(held->second.data());
    // Stays empty when the wall's list is not on show, and then there is just the profile to wait
    // for. The list goes into the lambda as a parameter, so that the coroutine's frame holds it,
    // and as a QPointer, since the list may be deleted before the reload starts.
    std::optional<Future<bool>> listing;
    if (wall && !_archive)
        listing = futureOf([](QPointer<OwnerPostsList> list) -> QCoro::Task<bool> {
            if (list) {
                auto reloading = list->reload();
                co_await reloading;
            }
            co_return true;
        }(wall));
    co_await loading;
    if (listing)
        co_await *listing;
}

void ProfileView::chooseSection(const QString& id)
{
    if (id == _section)
        return;
    _section = id;
    rebuild();
}

void ProfileView::setArchiveMode(bool archive)
{
    if (archive == _archive)
        return;
    // The chosen section is left as it is, so leaving the archive leads back to the tab that was
    // open before.
    _archive = archive;
    rebuild();
}

QCoro::Task<void> ProfileView::editPage()
{
    if (!_profile)
        co_return;
    const QPointer<ProfileView> alive(this);
    EditPageOptions options;
    options.onDecorate = [alive] {
        if (alive)
            runLogged(alive->decorate(), QStringLiteral("profile: decorating"));
    };
    auto editing = showEditPageSheet(this, *_profile, std::move(options));
    const std::optional<Profile> saved = co_await editing;
    if (!alive || !saved)
        co_return;
    // The saved profile takes the place of the loaded one, so the page shows the edit without
    // another request. An empty answer from the sheet has already returned above and changes
    // nothing.
    _profile = *saved;
    rebuild();
}

QCoro::Task<void> ProfileView::decorate()
{
    if (!_profile)
        co_return;
    const QPointer<ProfileView> alive(this);
    auto decorating = showPageDecorSheet(this, *_profile);
    const std::optional<Profile> saved = co_await decorating;
    if (!alive || !saved)
        co_return;
    _profile = *saved;
    rebuild();
}

void ProfileView::newPost(const QString& section)
{
    const User* me = session().user();
    if (!me)
        return;
    // Without a profile or a matching section the post goes to the wall: the target then bears the
    // wall's name and an empty section id.
    const ProfileSection* chosen = _profile ? selectedProfileSection(_profile->content(), section) : nullptr;
    CreateCenterOptions options;
    options.startWithPost = true;
    options.target = PostTarget{QStringLiteral("user"), me->id(),
                                chosen ? QString::fromStdString(chosen->title()) : appStrings().profileWall(),
                                chosen ? QString::fromStdString(chosen->id()) : QString()};
    startCreateCenter(this, std::move(options));
}

OwnerPostsList* ProfileView::posts() const
{
    // A build keeps at most one post list, be it the wall's, a section's or the archive's, so the
    // first one found is the one on show. There is none before the page is opened, during the
    // first load or with nobody signed in.
    for (const auto& [key, part] : _kept)
        if (auto* list = qobject_cast<OwnerPostsList*>(part.data()))
            return list;
    return nullptr;
}

WallComposer* ProfileView::composer() const
{
    for (const auto& [key, part] : _kept)
        if (auto* composer = qobject_cast<WallComposer*>(part.data()))
            return composer;
    return nullptr;
}

ProfileSectionTabs* ProfileView::tabs() const
{
    // Null in archive mode too, where a caption stands in place of the tabs.
    return _body ? _body->findChild<ProfileSectionTabs*>() : nullptr;
}

// Gives back the part the last build kept under this key, or makes one if there is none or it has
// been deleted. The caller must put the part into the new body's layout: that gives it a new
// parent. A reused part left out would stay a child of the old body and be deleted with it.
QWidget* ProfileView::kept(const QString& key, const std::function<QWidget*()>& make)
{
    const auto found = _kept.find(key);
    QWidget* part = found != _kept.end() && found->second ? found->second.data() : make();
    _keptNow[key] = part;
    return part;
}

void ProfileView::rebuild()
{
    ++_builds;
    // Until the page has been shown, it is drawn as if nothing were loaded.
    const std::optional<Profile> shown = _opened ? _profile : std::nullopt;
    // Points into the local copy, which ends with this call. Anything that lives longer, such as a
    // button's tap, has to hold values of its own, as chosenId does. Since page is null until the
    // page is opened, a test of page covers _opened as well.
    const Profile* page = shown ? &*shown : nullptr;
    const PageDecor decor = PageDecor::parse(page ? page->decor() : std::string());
    _backdrop->setProfile(shown);

    const User* me = session().user();
    const AppLocalizations& s = appStrings();
    // Read before the old body is taken out. It is set again as the last step, where the scroll
    // bar limits it to its range.
    const int scrolled = _scroll->verticalScrollBar()->value();
    // Made inside the page, so that what its parts take from the skin when
    // they are made is the page's own.
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("profile body"));
    auto* column = new QVBoxLayout(body);
    const double topInset = shellInsetsOf(this).top;
    _builtInsets = {topInset, shellInsetsOf(this).bottom};
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _keptNow.clear();

    // The header: the cover up to the page's edges behind the identity line.
    IdentityRowArgs args;
    const QString username = me ? QString::fromStdString(me->username()) : QString();
    // Falls back in steps: the page's title, then the username, then a fixed word. An empty title
    // counts as none, so such a page shows the username both as name and as handle.
    args.name = page && !page->title().empty() ? QString::fromStdString(page->title())
                : !username.isEmpty()          ? username
                                               : QStringLiteral("unknown");
    args.handle = username.isEmpty() ? QStringLiteral("unknown") : username;
    args.followerCount = page ? page->follower_count() : 0;
    args.avatarId = page ? page->avatar_id() : (me ? me->avatar_id() : 0);
    args.plainAvatar = true;
    args.storyUser = me ? me->id() : 0;
    args.verified = page && page->verified();
    args.emblem = page ? QString::fromStdString(page->emblem()) : QString();
    args.frame = page ? QString::fromStdString(page->frame()) : QString();
    args.frameWorn = true;
    args.statusLine = page ? QString::fromStdString(page->status_line()) : QString();
    if (page)
        args.decorated = *page;
    const QPointer<ProfileView> self(this);
    auto* edit = profileIconButton(profileSettingsIcon, [] { return appStrings().profileEditPage(); }, [self] {
        if (self)
            runLogged(self->editPage(), QStringLiteral("profile: editing"));
    });
    edit->setObjectName(QStringLiteral("profile edit"));
    args.trailing = edit;
    // These rows wait for the first load to end. Before that the description is empty, and the
    // hint to add some info would show up even on a page that has it.
    if (_opened && !_loading) {
        const QString description = page ? QString::fromStdString(page->description()) : QString();
        if (!description.isEmpty()) {
            auto* text = new EntityLinkedText(description, 14, 1.35, Qt::AlignLeft);
            text->setObjectName(QStringLiteral("profile description"));
            args.extraRows.push_back(text);
        }
        if (page && page->tags_size() > 0) {
            auto* tags = new SpaceText(entityTagsLine(*page), 13, QFont::Normal,
                                       [](const KestuSkin& skin) { return skin.dark ? skin.accentText : skin.text; },
                                       4);
            tags->setObjectName(QStringLiteral("profile tags"));
            tags->setContentsMargins(0, description.isEmpty() ? 0 : 4, 0, 0);
            args.extraRows.push_back(tags);
        }
        if (description.isEmpty() && !(page && page->tags_size() > 0)) {
            auto* hint = new SpaceText(s.profileAddInfo(), 13, QFont::Normal, profileIconTone, 4);
            hint->setObjectName(QStringLiteral("profile add info"));
            onLanguageChange(hint, [hint] { hint->setText(appStrings().profileAddInfo()); });
            args.extraRows.push_back(hint);
        }
    }
    auto* identity = new ProfileIdentityRow(std::move(args));
    QWidget* block = identity;
    if (decor.ornamentKind() != OrnamentKind::none) {
        auto* framed = new PageOrnament(decor.ornamentKind(), identity);
        framed->setObjectName(QStringLiteral("page ornament"));
        // The ornament frames the line; the description under it stays clear.
        framed->setFramedHeight([identity] { return identity->lineHeight(); });
        block = framed;
    }
    auto* header = new CoverBackdrop(decor.coverKind(), block, topInset + 20, 16);
    header->setObjectName(QStringLiteral("profile header"));
    auto* headerBox = new QWidget;
    auto* headerMargins = new QVBoxLayout(headerBox);
    // A cover keeps the margins itself, reaching into them to the page's edges.
    if (decor.coverKind() == ProfileCover::none)
        headerMargins->setContentsMargins(16, int(topInset + 20), 16, 0);
    else
        headerMargins->setContentsMargins(0, 0, 0, 0);
    headerMargins->addWidget(header);
    column->addWidget(headerBox);

    // The message can be present and still carry id 0, which counts here as no song, so both are
    // tested.
    if (_opened && page && page->has_status_song() && page->status_song().id() != 0) {
        AttachmentViewArgs song;
        song.attachment = page->status_song();
        auto* bubble = new AttachmentWidget(std::move(song));
        bubble->setObjectName(QStringLiteral("status song"));
        auto* songBox = new QWidget;
        auto* songLine = new QHBoxLayout(songBox);
        songLine->setContentsMargins(16, 8, 16, 0);
        songLine->addWidget(bubble, 0, Qt::AlignLeft);
        column->addWidget(songBox);
    }
    if (_opened && _loading) {
        column->addSpacing(16);
        auto* spinner = new Spinner(20, nullptr);
        spinner->setObjectName(QStringLiteral("profile spinner"));
        column->addWidget(spinner, 0, Qt::AlignHCenter);
    }
    if (page && page->content().show_work_reviews() && me) {
        const std::uint64_t myId = me->id();
        // The key does not depend on the section or the archive, so the reviews stay the same
        // widget when the user switches tabs or looks into the archive.
        QWidget* reviews = kept(QStringLiteral("reviews"), [myId] {
            auto* made = new ReviewsSection(myId, true);
            made->setObjectName(QStringLiteral("profile reviews"));
            return made;
        });
        auto* box = new QWidget;
        auto* line = new QVBoxLayout(box);
        line->setContentsMargins(16, 0, 16, 0);
        line->addWidget(reviews);
        column->addWidget(box);
    }
    // Null stands for the wall. The tabs, the composer and the list go by chosenId and not by
    // _section, so they agree on what is shown even if _section matches nothing in the page's
    // content.
    const ProfileSection* chosen = page ? selectedProfileSection(page->content(), _section) : nullptr;
    const QString chosenId = chosen ? QString::fromStdString(chosen->id()) : QString();
    if (_opened) {
        QWidget* lead = nullptr;
        std::function<int()> leadWidth;
        auto* actions = new QWidget;
        auto* line = new QHBoxLayout(actions);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        if (_archive) {
            auto* caption = new SpaceText(s.profileArchive(), 14, QFont::Bold, [](const KestuSkin& skin) {
                return skin.text;
            });
            caption->setObjectName(QStringLiteral("profile archive caption"));
            onLanguageChange(caption, [caption] { caption->setText(appStrings().profileArchive()); });
            lead = caption;
            leadWidth = [caption] { return caption->sizeHint().width(); };
        } else {
            std::vector<ProfileSection> sections;
            if (page)
                sections.assign(page->content().sections().begin(), page->content().sections().end());
            auto* tabs = new ProfileSectionTabs(std::move(sections), chosenId, [self](QString id) {
                if (self)
                    self->chooseSection(id);
            });
            lead = tabs;
            leadWidth = [tabs] { return tabs->naturalWidth(); };
        }
        // The tap holds the mode this body was built for. A repeated tap on the same button asks
        // for the same mode again, and setArchiveMode() returns early instead of flipping back.
        const bool archive = _archive;
        auto* flip = profileIconButton(
            archive ? profileUnarchiveIcon : profileArchiveIcon,
            [archive] { return archive ? appStrings().profileWall() : appStrings().profileArchive(); },
            [self, archive] {
                if (self)
                    self->setArchiveMode(!archive);
            });
        flip->setObjectName(QStringLiteral("profile archive switch"));
        line->addWidget(flip);
        if (_archive) {
            auto* stories = new ProfileBarButton(profileHistoryIcon, [] { return appStrings().storyArchive(); }, true,
                                                 [self] {
                                                     if (self)
                                                         openStoryArchive(self);
                                                 });
            stories->setObjectName(QStringLiteral("profile past stories"));
            line->addWidget(stories);
        } else {
            auto* fresh = new ProfileBarButton(Icons::add, [] { return appStrings().commonNewPost(); }, false,
                                               [self, chosenId] {
                                                   if (self)
                                                       self->newPost(chosenId);
                                               });
            fresh->setObjectName(QStringLiteral("profile new post"));
            line->addWidget(fresh);
        }
        auto* bar = new ProfilePostBar(lead, std::move(leadWidth), actions);
        column->addWidget(bar);
    }
    if (_archive && _opened && me) {
        // The studio's drafts sit with the archive: work set aside, either way.
        auto* drafts = new StudioArchiveButton(body);
        auto* box = new QWidget(body);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(16, 0, 16, 4);
        line->addWidget(drafts);
        column->addWidget(box);
    }
    if (!_archive && page) {
        const Profile owner = *page;
        // The key holds the section's id, so a rebuild after a load keeps the composer that is in
        // use, while another tab gets one of its own. The archive has none, and switching to it
        // drops the one from before.
        QWidget* composer = kept(QStringLiteral("composer ") + chosenId, [owner, chosenId, body] {
            return new WallComposer(owner, chosenId, false, body);
        });
        column->addWidget(composer);
    }
    if (_opened && !_loading && me) {
        const std::uint64_t myId = me->id();
        const bool archive = _archive;
        const bool grid = chosen && chosen->grid();
        // The key decides whether a list survives the rebuild: "archive" whatever tab is chosen,
        // "section 17" for a section with the id 17, and _postsKey for the wall. refresh() looks
        // the wall's list up under that last key, so it finds nothing while a section or the
        // archive is on show.
        const QString key = archive ? QStringLiteral("archive") : chosen ? QStringLiteral("section ") + chosenId
                                                                        : _postsKey;
        const OpenPost open = _onOpenPost;
        QWidget* list = kept(key, [myId, archive, grid, chosenId, open, body] {
            OwnerPostsOptions options;
            options.ownerKind = QStringLiteral("user");
            options.ownerId = myId;
            options.onOpen = open;
            options.emptyText = archive ? appStrings().profileArchiveEmpty() : appStrings().profileNoPosts();
            options.archive = archive;
            options.showHeader = true;
            options.profileSection = archive ? QString() : chosenId;
            options.grid = archive ? false : grid;
            options.pageScroll = true;
            auto* made = new OwnerPostsList(session().api(), std::move(options), body);
            made->setObjectName(QStringLiteral("profile posts"));
            const QPointer<OwnerPostsList> guard(made);
            // A language change does not call rebuild(), so a kept list has to be given its new
            // text in place, as the caption and the hint above are.
            onLanguageChange(made, [guard, archive] {
                if (guard)
                    guard->setEmptyText(archive ? appStrings().profileArchiveEmpty() : appStrings().profileNoPosts());
            });
            return made;
        });
        column->addWidget(list);
    }
    column->addSpacing(int(shellInsetsOf(this).bottom + 24));
    column->addStretch(1);

    // The parts not used any more go with the old body.
    _kept = std::move(_keptNow);
    // A map that has been moved from has no promised content, so it is emptied explicitly.
    _keptNow.clear();
    if (QWidget* old = _scroll->takeWidget()) {
        // The rebuild may have been started by a tap on a widget inside this old body, whose
        // handler is still running; deleteLater() waits until control is back in the event loop.
        // Taking the body out first matters as well, because setWidget() deletes the widget it
        // replaces at once.
        old->hide();
        old->deleteLater();
    }
    _body = body;
    _scroll->setWidget(body);
    // Taken by the scroll view, the body would fill itself in the app's
    // colours: it lies on the page's backdrop instead.
    body->setAutoFillBackground(false);
    _scroll->verticalScrollBar()->setValue(scrolled);
}

void ProfileView::resizeEvent(QResizeEvent*)
{
    // The shell tells its insets once the page stands in it.
    const ShellInsets insets = shellInsetsOf(this);
    // rebuild() notes the insets it used, so a change from 0 to 24 builds the page once, and
    // further resizes with 24 do not build it again.
    if (insets.top != _builtInsets.first || insets.bottom != _builtInsets.second)
        rebuild();
    _backdrop->setGeometry(rect());
    _watcher->setGeometry(rect());
    _pullSpinner->setGeometry(0, int(shellInsetsOf(this).top), width(), 80);
    _pullSpinner->raise();
}

bool ProfileView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _scroll->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = _scroll->verticalScrollBar();
        // Devices that report no pixels give eighths of a degree: a usual wheel notch is 120,
        // which becomes 120 / 3 = 40 pixels. A positive dy is a turn towards the top of the page.
        const int dy = wheel->pixelDelta().isNull() ? wheel->angleDelta().y() / 3 : wheel->pixelDelta().y();
        // Pulled past the top: the page refreshes once let go.
        if (dy > 0 && bar->value() <= bar->minimum()) {
            // No release is read from the wheel, so runPull() is set to come 150 ms later in its
            // place. Returning true keeps the event from the scroll area, which is at its top
            // already.
            _pull->overscroll(true, true, -double(dy));
            _pullEnd.start(150, [this] { runPull(); });
            return true;
        }
        _pull->scrolled(dy < 0);
    }
    return QWidget::eventFilter(watched, event);
}

void ProfileView::runPull()
{
    // The pull itself decides whether it went far enough. If not, the turn of the wheel ends here
    // without a request.
    if (!_pull->released())
        return;
    const QPointer<ProfileView> self(this);
    runLogged(_pull->run([self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto refreshing = self->refresh();
        co_await refreshing;
    }),
              QStringLiteral("profile: pull"));
}

void installProfileScreen()
{
    registerHomePage(HomeScreen::profile, [](AppShell& shell) -> QWidget* {
        ShellState& state = shell.state();
        const QPointer<AppShell> guard(&shell);
        auto shownNow = [guard]() {
            if (!guard)
                return false;
            const ShellState& now = guard->state();
            const auto order = now.homeOrder();
            const int page = now.page();
            // The index is checked against the order before it is used, so a page number outside
            // the list counts as not in sight.
            const bool onPage = page >= 0 && page < order.size() && order[page] == HomeScreen::profile;
            // The pager is in sight: on its own, or in the left pane of two.
            const ShellMode mode = now.mode();
            return onPage && (mode == ShellMode::home || (guard->isSplitNow() && guard->bodyChild() == 1));
        };
        // shownNow() is asked right here as well, so a page made while it is in sight is opened
        // from the start and does not wait for a signal.
        auto* view = new ProfileView(shownNow(), [](const Post& post, PostListController&) { requestOpenPost(post); });
        const QPointer<ProfileView> page(view);
        auto follow = [page, shownNow] {
            if (page && page->isActive() != shownNow())
                page->setActive(shownNow());
        };
        // Both signals are needed: the home page and the mode come from the state, while the split
        // into two panes comes from the shell's layout. With the view as context, the connections
        // end when it is deleted. The comparison in follow lets setActive() run on a real change
        // and not at every signal.
        QObject::connect(&state, &ShellState::changed, view, follow);
        QObject::connect(&shell, &AppShell::laidOut, view, follow);
        return view;
    });
}

}  // namespace kestu
