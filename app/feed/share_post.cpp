/*
 * Passes a post, story or review on to the user's wall or story, to a chat or channel, or out of
 * the application. showContentShare puts the sheet over the window at once, loads the chats beside
 * it and waits for the single result that finish hands over. shareToDestination then acts on the
 * id of the chosen destination, and after a success that id moves to the front of the stored
 * recents. Coroutines note the session generation before they wait and compare it afterwards, so
 * that a choice made under one account is not carried out under another. installContentSharing
 * plugs all this into the feed, the story viewer and the profile pages through hooks.
 */
#include "app/feed/share_post.h"

#include <algorithm>
#include <stdexcept>

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QLineEdit>

#include "app/chat/chat_helpers.h"
#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/desktop/share_out.h"
#include "app/feed/content_reference.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_card.h"
#include "app/feed/profile_posts.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/protocol/review.h"
#include "app/stories/story_viewer.h"

#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/toast.h"
#include "kestu_profile.pb.h"

namespace kestu {

namespace {

constexpr Icon shareWallIcon{0xe871};     // dashboard
constexpr Icon shareStoryIcon{0xea13};    // stories
constexpr Icon shareOutsideIcon{0xe80d};  // share
constexpr Icon shareChatIcon{0xe0cb};     // chat bubble
constexpr Icon shareSearchIcon{0xe8b6};

// A failure of a share action; its reason is for the log, never shown.
class ShareFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The outside button beside the search field.
class ShareOutsideButton : public QWidget {
public:
    ShareOutsideButton(QString tip, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , _onTap(std::move(onTap))
    {
        setToolTip(tip);
        setAccessibleName(tip);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        paintIcon(painter, shareOutsideIcon, QRectF(8, 8, 24, 24), 24, skin.text);
    }
    // Acts on release, and only if the pointer is still over the button, so a press can be called
    // off by dragging away.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }

private:
    std::function<void()> _onTap;
};

}  // namespace

// --- rules ---

QString shareRecentsKey(std::uint64_t userId)
{
    // The user id is part of the key, so accounts used on one device keep separate recents: user 7
    // gets content_share_recents_7.
    return QStringLiteral("content_share_recents_") + QString::number(userId);
}

QStringList shareRecentsOf(std::uint64_t userId)
{
    return prefs().getStringList(shareRecentsKey(userId)).value_or(QStringList());
}

// Returns the list with the id at its front and nowhere else: chat:5 added to wall, chat:5 gives
// chat:5, wall. The oldest ids drop off the end beyond kShareRecentsMax.
QStringList withShareRecent(QStringList recents, const QString& id)
{
    // The outside destination has its own button and is not a grid tile, so it would take up a
    // place among the recents without ordering anything.
    if (id == QLatin1String("outside"))
        return recents;
    recents.removeAll(id);
    recents.prepend(id);
    while (recents.size() > kShareRecentsMax)
        recents.removeLast();
    return recents;
}

// Tells whether the user may write there. A reader is turned away from chats of whatever kind; a
// channel further asks for author or redactor, while other kinds accept the remaining roles.
bool shareOffersChat(const ChatSummary& summary)
{
    const std::string& role = summary.my_role();
    if (role == "reader")
        return false;
    if (summary.chat().kind() == "channel")
        return role == "author" || role == "redactor";
    return true;
}

ShareDestination shareWallDestination(const AppLocalizations& strings)
{
    return {std::nullopt, shareWallIcon, QStringLiteral("wall"), strings.repostToWall()};
}

ShareDestination shareStoryDestination(const AppLocalizations& strings)
{
    return {std::nullopt, shareStoryIcon, QStringLiteral("story"), strings.repostToStory()};
}

ShareDestination shareOutsideDestination(const AppLocalizations& strings)
{
    return {std::nullopt, shareOutsideIcon, QStringLiteral("outside"), strings.shareOutside()};
}

// Builds the full list in its resting order: wall, story, then the chats as they were given. The
// id, such as chat:42, is what the recents store and what choose looks up, so its form must stay
// stable; labels may change with the language.
std::vector<ShareDestination> shareDestinationsOf(const std::vector<ChatSummary>& chats,
                                                  const AppLocalizations& strings)
{
    std::vector<ShareDestination> out{shareWallDestination(strings), shareStoryDestination(strings)};
    for (const ChatSummary& summary : chats)
        if (shareOffersChat(summary))
            out.push_back({summary, shareChatIcon, QStringLiteral("chat:") + QString::number(summary.chat().id()),
                           summaryTitleOf(summary)});
    return out;
}

// Puts recents first, in their own order, then the rest in the order given, and filters last. With
// wall, story, chat:5 and the recents chat:5, gone, the result is chat:5, wall, story: an id that
// matches no destination is skipped. The query must already be lower case, as setQuery makes it,
// because only the label is lowered here.
std::vector<ShareDestination> shareGridOrder(const std::vector<ShareDestination>& destinations,
                                             const QStringList& recents, const QString& query)
{
    std::vector<ShareDestination> ordered;
    std::vector<bool> taken(destinations.size(), false);
    for (const QString& id : recents)
        for (std::size_t i = 0; i < destinations.size(); ++i)
            if (!taken[i] && destinations[i].id == id) {
                // The mark keeps a destination already placed from being added again by a repeated
                // recent or by the second pass.
                taken[i] = true;
                ordered.push_back(destinations[i]);
                break;
            }
    for (std::size_t i = 0; i < destinations.size(); ++i)
        if (!taken[i])
            ordered.push_back(destinations[i]);
    std::erase_if(ordered, [&](const ShareDestination& d) { return !d.label.toLower().contains(query); });
    return ordered;
}

// --- ContentShareSheet ---

ContentShareSheet::ContentShareSheet(QWidget* window, QStringList recents,
                                     std::function<void(std::optional<ShareDestination>)> closed)
    : QWidget(window)
    , _recents(std::move(recents))
    , _closed(std::move(closed))
{
    setObjectName(QStringLiteral("content share sheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    _field = new QWidget(this);
    _field->setObjectName(QStringLiteral("share search"));
    _search = new QLineEdit(_field);
    onLanguageChange(_search, [this] { _search->setPlaceholderText(appStrings().searchHint()); });
    _search->setFrame(false);
    _search->installEventFilter(this);
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text); });
    _outside = new ShareOutsideButton(appStrings().shareOutside(), [this] { chooseOutside(); }, this);
    // The sheet's own destinations and its button are worded again in a new language.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        const AppLocalizations& strings = appStrings();
        _outside->setToolTip(strings.shareOutside());
        _outside->setAccessibleName(strings.shareOutside());
        if (!_destinations)
            return;
        for (ShareDestination& destination : *_destinations) {
            if (destination.id == QLatin1String("wall"))
                destination.label = strings.repostToWall();
            else if (destination.id == QLatin1String("story"))
                destination.label = strings.repostToStory();
        }
        refill();
    });
    _spinner = new Spinner(28, this);
    _field->installEventFilter(this);
    installEventFilter(this);
    // The sheet covers the whole window and belongs to no layout, so it watches the window for
    // resizes and follows them in eventFilter. finish takes this filter off again.
    setGeometry(window->rect());
    window->installEventFilter(this);
    // Lays the children out before the first show. It reads _field, _search, _outside and
    // _spinner, so all four must exist by now.
    resizeEvent(nullptr);
    show();
    raise();
    _search->setFocus();
}

ContentShareSheet::~ContentShareSheet()
{
    // Covers a sheet destroyed without a choice, for example together with its window. The
    // callback still has to run, or the coroutine in showContentShare would wait for ever. After
    // an ordinary close _done is set and this does nothing.
    finish(std::nullopt);
}

// Ends the loading state. Until this call _destinations is empty, the spinner shows and refill
// yields no tiles; text typed meanwhile is kept in _query and applied now.
void ContentShareSheet::setDestinations(std::vector<ShareDestination> destinations)
{
    _destinations = std::move(destinations);
    _spinner->hide();
    refill();
}

// Serves both typing and calls from code. Case and outer spaces do not count, so adding a space at
// the end neither rebuilds the grid nor resets the scroll.
void ContentShareSheet::setQuery(const QString& text)
{
    const QString query = text.trimmed().toLower();
    if (query == _query)
        return;
    // Stored before setText, because setText emits textChanged and comes straight back here; the
    // nested call then finds the same query and returns.
    _query = query;
    if (_search->text().trimmed().toLower() != query)
        _search->setText(text);
    // The filtered grid may be far shorter than the old one, so the old offset could leave it
    // scrolled out of sight.
    _scroll = 0;
    refill();
}

QStringList ContentShareSheet::shownIds() const
{
    QStringList ids;
    for (const auto& d : _shown)
        ids << d.id;
    return ids;
}

// Rebuilds the tiles from the destinations, recents and query. _avatars gets one widget for each
// entry of _shown in the same order, and resizeEvent relies on that to place them by index.
void ContentShareSheet::refill()
{
    qDeleteAll(_avatars);
    _avatars.clear();
    _shown = _destinations ? shareGridOrder(*_destinations, _recents, _query) : std::vector<ShareDestination>{};
    for (const auto& d : _shown) {
        const bool chat = d.chat.has_value();
        auto* avatar = new GlossyAvatar(d.label, 44, chat ? summaryAvatarOf(*d.chat) : 0, false,
                                        chat ? Icon{} : d.icon, this);
        // Lets hover and clicks over the picture reach the sheet, which finds the tile by position
        // in tileAt.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        _avatars.push_back(avatar);
    }
    // Avatars created after the sheet is on screen start hidden; this call places them and makes
    // those in the grid visible.
    resizeEvent(nullptr);
    update();
}

// The panel sits at the bottom centre, at most maxWidth wide and 62 percent of the height, but no
// less than 240. In a window 1000 high it is 620 high and starts at 380.
QRect ContentShareSheet::panelRect() const
{
    const int w = std::min(width(), int(maxWidth));
    const int h = std::max(240, int(height() * 0.62));
    return {(width() - w) / 2, height() - h, w, h};
}

QRect ContentShareSheet::gridRect() const
{
    const QRect panel = panelRect();
    // The 20 and 44 are the top offset and height that resizeEvent gives the search field, and 12
    // is the gap below it; change them together.
    return panel.adjusted(12, 20 + 44 + 12, -12, 0);
}

int ContentShareSheet::columns() const
{
    // Rounds up, so tiles shrink to fit and are not stretched: a grid three and a half tileWidth
    // wide gets 4 columns. The minimum of 1 protects the divisions by this count in a very narrow
    // window.
    return std::max(1, (gridRect().width() + tileWidth - 1) / tileWidth);
}

// Gives the tile's place in sheet coordinates with the scroll applied, so it can lie above or
// below the grid. Painting, hit testing and avatar placement all use it and therefore agree. With
// 4 columns, index 5 is in row 1, column 1, or column 2 from right to left.
QRectF ContentShareSheet::tileRect(int index) const
{
    const QRect grid = gridRect();
    const int n = columns();
    const double w = double(grid.width()) / n;
    // Right to left the first tile leads on the right.
    const int column = isRightToLeft() ? n - 1 - index % n : index % n;
    return QRectF(grid.left() + column * w, grid.top() + (index / n) * tileHeight - _scroll, w, tileHeight);
}

int ContentShareSheet::tileAt(QPointF at) const
{
    // Tiles scrolled up still have a rectangle under the search field; without this test a click
    // there could pick one of them.
    if (!gridRect().contains(at.toPoint()))
        return -1;
    for (int i = 0; i < int(_shown.size()); ++i)
        if (tileRect(i).contains(at))
            return i;
    return -1;
}

// Also called directly with a null event as the general layout step, so the event must not be read
// here.
void ContentShareSheet::resizeEvent(QResizeEvent*)
{
    // Setting the geometry can enter this method again, but by then it equals the parent's
    // rectangle and the recursion stops.
    if (parentWidget() && geometry() != parentWidget()->rect())
        setGeometry(parentWidget()->rect());
    const QRect panel = panelRect();
    // The field leads, the button to share outside trails.
    const bool rtl = isRightToLeft();
    // Of the 80 taken from the width, 32 are the side margins and 48 make room for the 40 wide
    // button and its gap. The button is 40 high against 44 for the field, so it sits 2 lower to be
    // centred.
    _field->setGeometry(panel.left() + 16 + (rtl ? 48 : 0), panel.top() + 20, panel.width() - 32 - 48, 44);
    // Leaves 40 on the leading side, where paintEvent draws the magnifying glass, and 12 on the
    // other.
    _search->setGeometry(rtl ? 12 : 40, 0, _field->width() - 52, 44);
    _outside->move(rtl ? panel.left() + 16 : panel.right() - 16 - 40, panel.top() + 22);
    _spinner->move(panel.center().x() - _spinner->width() / 2, gridRect().top() + 40);
    const QRect grid = gridRect();
    for (std::size_t i = 0; i < _avatars.size(); ++i) {
        const QRectF tile = tileRect(int(i));
        _avatars[i]->setGeometry(int(tile.center().x()) - 22, int(tile.top()) + 4, 44, 44);
        // Avatars are child widgets, so the clip set in paintEvent does not cut them. One whose
        // centre has left the grid is hidden, or it would slide over the search field.
        _avatars[i]->setVisible(grid.intersects(_avatars[i]->geometry()) &&
                                grid.contains(_avatars[i]->geometry().center()));
    }
}

void ContentShareSheet::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange) {
        resizeEvent(nullptr);
        update();
    }
    QWidget::changeEvent(event);
}

void ContentShareSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
    const QRectF panel(panelRect());
    QPainterPath path;
    // The shape reaches 24 below the sheet, more than the corner radius of 20, so only the top
    // corners appear rounded.
    path.addRoundedRect(panel.adjusted(0, 0, 0, 24), 20, 20);
    painter.fillPath(path, skin.surface);
    painter.setPen(QPen(skin.hairline, 1));
    painter.drawPath(path);
    // The drag handle.
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(skin.subtext, 0.5));
    painter.drawRoundedRect(QRectF(panel.center().x() - 18, panel.top() + 7, 36, 4), 2, 2);
    // The search field.
    const QRectF field(_field->geometry());
    QPainterPath fieldShape;
    fieldShape.addRoundedRect(field, 12, 12);
    painter.fillPath(fieldShape, skin.inset);
    const double glass = isRightToLeft() ? field.right() - 10 - 22 : field.left() + 10;
    paintIcon(painter, shareSearchIcon, QRectF(glass, field.center().y() - 11, 22, 22), 22, skin.subtext);
    // The line edit draws its own text, so the skin's colours reach it through the palette. The
    // transparent base lets the rounded shape painted above show through.
    QPalette palette = _search->palette();
    palette.setColor(QPalette::Text, skin.text);
    palette.setColor(QPalette::PlaceholderText, skin.subtext);
    palette.setColor(QPalette::Base, Qt::transparent);
    _search->setPalette(palette);
    // The tiles.
    const QRect grid = gridRect();
    painter.save();
    painter.setClipRect(grid);
    QFont font = this->font();
    font.setPixelSize(textPx(12));
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    for (int i = 0; i < int(_shown.size()); ++i) {
        const QRectF tile = tileRect(i);
        if (!tile.intersects(grid))
            continue;
        if (i == _hover) {
            QPainterPath hover;
            hover.addRoundedRect(tile.adjusted(3, 0, -3, 0), 10, 10);
            painter.fillPath(hover, withOpacity(skin.text, 0.06));
        }
        painter.setPen(skin.text);
        // The label starts at 52, just below the avatar, which takes 4 to 48 of the tile.
        const QRectF label(tile.left() + 4, tile.top() + 52, tile.width() - 8, tile.height() - 52);
        // Two lines at most, the second cut with an ellipsis.
        const QString text = _shown[std::size_t(i)].label;
        QString first = text;
        QString second;
        if (metrics.horizontalAdvance(text) > label.width()) {
            int cut = text.size();
            // Shortens the text to what fits on the first line, then goes back to the last space
            // in it. If only "Weekend hiki" of "Weekend hiking group" fits, the cut moves from 12
            // to 7, giving "Weekend" and "hiking group". A single long word has no space and is
            // split where it stops fitting; at least one character stays on the first line.
            while (cut > 1 && metrics.horizontalAdvance(text.left(cut)) > label.width())
                --cut;
            const int space = text.left(cut).lastIndexOf(QLatin1Char(' '));
            if (space > 0)
                cut = space;
            first = text.left(cut).trimmed();
            second = metrics.elidedText(text.mid(cut).trimmed(), Qt::ElideRight, label.width());
        }
        painter.drawText(QRectF(label.left(), label.top(), label.width(), metrics.lineSpacing()), Qt::AlignCenter,
                         first);
        if (!second.isEmpty())
            painter.drawText(
                QRectF(label.left(), label.top() + metrics.lineSpacing(), label.width(), metrics.lineSpacing()),
                Qt::AlignCenter, second);
    }
    painter.restore();
}

void ContentShareSheet::mousePressEvent(QMouseEvent* event)
{
    // By default QWidget ignores a press, which would pass it on to the window behind the sheet.
    event->accept();
}

void ContentShareSheet::mouseMoveEvent(QMouseEvent* event)
{
    const int hover = tileAt(event->position());
    if (hover != _hover) {
        _hover = hover;
        setCursor(hover >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void ContentShareSheet::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A release on the dimmed area around the panel closes the sheet without a choice; one between
    // the tiles or on the handle does nothing.
    if (!panelRect().contains(event->position().toPoint())) {
        dismiss();
        return;
    }
    const int index = tileAt(event->position());
    if (index >= 0)
        choose(_shown[std::size_t(index)].id);
}

void ContentShareSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ContentShareSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The search field has the focus from the start, so Escape is caught here before the line edit
    // handles it. keyPressEvent covers the case where the sheet itself has the focus.
    if (watched == _search && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        dismiss();
        return true;
    }
    if (event->type() == QEvent::Wheel && watched == this) {
        // Rows are rounded up: 10 tiles in 4 columns make 3 rows. The room is the height that does
        // not fit, or 0 when everything does, which pins the scroll at the top.
        const int rows = (int(_shown.size()) + columns() - 1) / columns();
        const int room = std::max(0, rows * tileHeight - gridRect().height());
        // A usual wheel notch of 120 moves the grid by 60 pixels.
        _scroll = std::clamp(_scroll - static_cast<QWheelEvent*>(event)->angleDelta().y() / 2, 0, room);
        resizeEvent(nullptr);
        update();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Looks among the tiles now shown, so an id that is unknown or filtered out by the query leaves
// the sheet open.
void ContentShareSheet::choose(const QString& id)
{
    for (const auto& d : _shown)
        if (d.id == id) {
            finish(d);
            return;
        }
}

void ContentShareSheet::chooseOutside()
{
    finish(shareOutsideDestination(appStrings()));
}

void ContentShareSheet::dismiss()
{
    finish(std::nullopt);
}

// The single way out for a choice, a dismissal and destruction. The first call wins and later ones
// do nothing, so the callback runs at most once.
void ContentShareSheet::finish(std::optional<ShareDestination> chosen)
{
    if (_done)
        return;
    _done = true;
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    // Taken out of the member before it is called, so the call does not depend on the sheet's
    // state. deleteLater is used because this often runs inside a mouse or key handler of the
    // sheet or of its button, which must return before the object goes.
    auto closed = std::move(_closed);
    hide();
    deleteLater();
    if (closed)
        closed(std::move(chosen));
}

// --- actions ---

QCoro::Task<Post> publishReference(ApiService& api, ContentReference reference, QString ownerKind,
                                   std::uint64_t ownerId)
{
    // Creates an article in the owner's name that carries the reference. The owner's profile is
    // fetched first because the new post takes its public flag from there; a missing profile or a
    // changed account ends in an exception before anything is created.
    const int account = session().generation.value();
    auto asking = api::profile(api, ownerKind, ownerId);
    const std::optional<Profile> owner = co_await asking;
    if (!owner || session().generation.value() != account)
        throw ShareFailed("Profile unavailable");
    CreatePostOptions options;
    options.wallEntry = ownerKind == QLatin1String("user");
    options.reference = reference;
    auto creating = api::createPost(api, ownerKind, ownerId, QStringLiteral("article"), owner->is_public(), options);
    Post post = co_await creating;
    // A post that comes back without its reference counts as a failure, even though the request
    // itself went through.
    if (!post.has_reference())
        throw ShareFailed("Reference unavailable");
    co_return post;
}

QCoro::Task<void> shareToDestination(QWidget* context, ContentReference reference, ShareDestination destination)
{
    // The context may be destroyed while a request is pending, so it is checked through this
    // pointer after the wait. In the outside branch a lost context or changed account ends
    // quietly; refusals and missing content throw ShareFailed, which the caller turns into a
    // toast.
    QPointer<QWidget> alive(context);
    ApiService& api = session().api();
    const int account = session().generation.value();
    const User* me = session().user();
    if (!me)
        throw ShareFailed("Signed out");
    const std::uint64_t myId = me->id();
    if (destination.id == QLatin1String("outside")) {
        // A review or story leaves as its content, fetched afresh; other kinds leave as a link.
        if (reference.kind() == "review") {
            auto asking = api::workReview(api, reference.id());
            const std::optional<WorkReview> review = co_await asking;
            if (!alive || session().generation.value() != account)
                co_return;
            if (!review)
                throw ShareFailed("Review unavailable");
            QString text = QString::fromStdString(review->title());
            if (review->rating() >= 1)
                text += QStringLiteral(" ★ ") + reviewScoreLabel(reviewScoreSteps(*review));
            // The final trim removes the blank lines when a part is empty: the title "Dune" with
            // no rating and no body goes out as just "Dune".
            text += QStringLiteral("\n\n") + QString::fromStdString(review->body());
            auto sharing = shareOutside(alive, std::nullopt, QString(), text.trimmed());
            co_await sharing;
        } else if (reference.kind() == "story") {
            auto asking = api::story(api, reference.id());
            const StoryResponse answer = co_await asking;
            if (!alive || session().generation.value() != account)
                co_return;
            if (!answer.ok() || !answer.has_story())
                throw ShareFailed("Story unavailable");
            QStringList parts;
            for (const std::string& part : {answer.story().text(), answer.story().link()})
                if (!part.empty())
                    parts << QString::fromStdString(part);
            std::optional<Attachment> media;
            if (answer.story().has_media())
                media = answer.story().media();
            auto sharing = shareOutside(alive, media, QString(), parts.join(QLatin1Char('\n')));
            co_await sharing;
        } else {
            auto sharing = shareOutside(alive, std::nullopt, referenceLink(reference));
            co_await sharing;
        }
        co_return;
    }
    if (destination.id == QLatin1String("wall")) {
        auto publishing = publishReference(api, reference, QStringLiteral("user"), myId);
        co_await publishing;
        co_return;
    }
    if (destination.id == QLatin1String("story")) {
        QUrl link(referenceLink(reference));
        // The reference travels as the link of a text story, with its label as the text. The
        // fragment is set through QUrl, which replaces one already there instead of adding a
        // second.
        link.setFragment(QString::fromLatin1(kRepostFragment));
        PostStoryOptions options;
        options.link = link.toString();
        auto posting = api::postStory(api, QStringLiteral("text"), referenceLabel(appStrings(), reference), options);
        const StoryResponse answer = co_await posting;
        if (!answer.ok())
            throw ShareFailed(answer.error());
        co_return;
    }
    if (!destination.chat)
        throw ShareFailed("Unknown destination");
    // Points into the destination, which was passed by value and so lives in the coroutine's frame
    // until the end, also across the wait below.
    const Chat& chat = destination.chat->chat();
    if (chat.kind() == "channel") {
        auto publishing = publishReference(api, reference, QStringLiteral("channel"), chat.id());
        co_await publishing;
        co_return;
    }
    // A channel got a post of its own above; here it becomes a message. Posts and stories go as
    // reference ids with an empty text, while a review goes as a link in the text.
    SendMessageOptions options;
    if (reference.kind() == "post")
        options.postRef = reference.id();
    else if (reference.kind() == "story")
        options.storyRef = reference.id();
    const QString text = reference.kind() == "review" ? referenceLink(reference) : QString();
    // Handed to the connection (without one this throws); delivery shows in
    // the chat as usual.
    api::sendMessage(api, chat.id(), text, options);
}

QCoro::Task<void> showContentShare(QWidget* context, ContentReference reference)
{
    QPointer<QWidget> alive(context);
    const User* me = session().user();
    if (!me || !context)
        co_return;
    // Copied now, because the user behind me need not outlive the waits below. The recents are
    // later saved under this id, that is, for the user who opened the sheet.
    const std::uint64_t myId = me->id();
    const int account = session().generation.value();
    const QStringList recents = shareRecentsOf(myId);
    ApiService& api = session().api();

    Completer<std::optional<ShareDestination>> picked;
    auto* sheet = new ContentShareSheet(context->window(), recents,
                                        [picked](std::optional<ShareDestination> chosen) { picked.complete(chosen); });
    QPointer<ContentShareSheet> shown(sheet);
    // The chats come while the sheet is already up.
    auto listing = [](QPointer<ContentShareSheet> sheet, ApiService& api) -> QCoro::Task<void> {
        std::vector<ChatSummary> chats;
        try {
            auto asking = api::listChats(api);
            chats = co_await asking;
        } catch (...) {
            chats.clear();  // wall and story only
        }
        if (sheet)
            sheet->setDestinations(shareDestinationsOf(chats, appStrings()));
    };
    runLogged(listing(shown, api), QStringLiteral("share sheet chats"));

    Future<std::optional<ShareDestination>> choosing = picked.future();
    const std::optional<ShareDestination> chosen = co_await choosing;
    if (!chosen || !alive || session().generation.value() != account)
        co_return;
    try {
        auto acting = shareToDestination(alive, reference, *chosen);
        co_await acting;
    } catch (...) {
        if (alive)
            showAppToast(appStrings().shareOutsideFailed());
        co_return;
    }
    // Sharing outside enters no recents and shows no confirmation here.
    if (chosen->id == QLatin1String("outside"))
        co_return;
    // The recents are read again, since another share may have changed them while the sheet was
    // open; the earlier copy served only to order the grid. A failed share never gets this far and
    // leaves them as they were.
    prefs().setStringList(shareRecentsKey(myId), withShareRecent(shareRecentsOf(myId), chosen->id));
    if (alive)
        showAppToast(appStrings().shareShared(chosen->label));
}

// Publishes straight to the user's own wall, without the sheet and without touching the recents.
QCoro::Task<void> publishContentReference(QWidget* context, ContentReference reference)
{
    QPointer<QWidget> alive(context);
    const User* me = session().user();
    if (!me)
        co_return;
    try {
        auto publishing = publishReference(session().api(), reference, QStringLiteral("user"), me->id());
        co_await publishing;
    } catch (...) {
        if (alive)
            showAppToast(appStrings().shareOutsideFailed());
        co_return;
    }
    if (alive)
        showAppToast(appStrings().publishDone());
}

}  // namespace kestu

namespace kestu {

// Meant to run once: the story and post card hooks are assigned and would just be replaced, but
// the profile section is appended, so a second call would show it twice. The hooks ask for the
// session's api when they run, not when they are installed.
void installContentSharing()
{
    PostListController::setShareHook([](QWidget* context, const ContentReference& reference) {
        runLogged(showContentShare(context, reference), QStringLiteral("share sheet"));
    });
    StoryReferenceHooks& story = storyReferenceHooks();
    // Uses the same test as repostCard, so a story reported as a repost is one for which a card
    // can be built.
    story.isRepost = [](const Story& shown) { return embeddedStoryReference(shown).has_value(); };
    story.repostCard = [](const Story& shown, std::function<void()> onOpen, QWidget* parent) -> QWidget* {
        const std::optional<ContentReference> reference = embeddedStoryReference(shown);
        if (!reference)
            return nullptr;
        return new ContentReferenceCard(session().api(), *reference, true, 0, std::move(onOpen), parent);
    };
    story.linkLabel = [](const QString& link) -> std::optional<QString> {
        // An empty result means the link is not a reference to content of the application;
        // openContent applies the same test and then does nothing.
        const std::optional<ContentReference> reference = referenceFromLink(link);
        if (!reference)
            return std::nullopt;
        return referenceLabel(appStrings(), *reference);
    };
    story.openContent = [](QWidget* context, QString link) -> QCoro::Task<void> {
        const std::optional<ContentReference> reference = referenceFromLink(link);
        if (!reference)
            co_return;
        auto opening = openContentReference(context, *reference, true);
        co_await opening;
    };
    story.share = [](QWidget* context, std::uint64_t storyId) {
        return showContentShare(context, contentReference(QStringLiteral("story"), storyId));
    };
    postCardHooks().referenceBody = [](const ContentReference& reference, QWidget* parent) -> QWidget* {
        return new ContentReferenceCard(session().api(), reference, false, 0, {}, parent);
    };
    profilePageSections().push_back([](ApiService& api, std::uint64_t userId, bool own, QWidget* parent) -> QWidget* {
        return new ProfilePostsSection(api, userId, own, parent);
    });
}

}  // namespace kestu
