/*
 * Shows a shop's front as one scrolling column: header, door, caption, then a spinner, an empty
 * notice or a grid of product cards. A load first fetches the posts and hands them to the post
 * list, whose change signal makes the cards; it then fetches the space, which supplies the header
 * and the door. Loads can overlap, so each takes a generation number and an outdated one writes
 * nothing. The grid works out columns and tile sizes from its width alone and owns the cards it is
 * given. Suspended loads and the tap that opens a product reach the screen through a guarded
 * pointer, since it may be gone by then.
 */
#include "app/screens/shop/shop_screen.h"

#include <algorithm>
#include <cmath>

#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/feed/feed_controller.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/screens/app_shell.h"
#include "app/protocol/shop.h"
#include "app/screens/shop/shop_controls.h"
#include "app/screens/spaces/space_about.h"
#include "app/screens/spaces/space_door.h"
#include "app/spaces/shop_cart.h"
#include "app/theme/live_look.h"
#include "app/widgets/controls.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/toast.h"

namespace kestu {

ShopProductGrid::ShopProductGrid(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("shop product grid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// At 220 one tile fits exactly (228 / 228 = 1); at 221 the quotient passes 1 and two columns of
// 106 take over. The floor of one keeps the divisions by the column count valid at any width.
int ShopProductGrid::columnsFor(int width)
{
    // n tiles of at most 220 and n − 1 gaps fill the width.
    return std::max(1, int(std::ceil(double(width + kGap) / double(kMaxTile + kGap))));
}

QSize ShopProductGrid::tileFor(int width)
{
    const int columns = columnsFor(width);
    // The gaps come off before the division: 360 wide gives 2 columns, (360 - 8) / 2 = 176, and a
    // height of 176 / 0.72, rounded to 244. Whole-number division can leave a few pixels free at
    // the trailing edge.
    const int tile = std::max(1, (width - (columns - 1) * kGap) / columns);
    return {tile, int(std::lround(tile / kRatio))};
}

int ShopProductGrid::heightForWidth(int width) const
{
    if (_cards.empty())
        return 0;
    const int columns = columnsFor(width);
    // Rounds up so that a part-filled last row counts: 5 cards in 2 columns make (5 + 1) / 2 = 3
    // rows, which at width 360 is 3 * 244 + 2 * 8 = 748 high.
    const int rows = int((_cards.size() + std::size_t(columns) - 1) / std::size_t(columns));
    return rows * tileFor(width).height() + (rows - 1) * kGap;
}

QSize ShopProductGrid::sizeHint() const
{
    // The widget may still be narrower than a tile when it is first asked, so the hint is worked
    // out for at least one full tile.
    const int width = std::max(this->width(), kMaxTile);
    return {width, heightForWidth(width)};
}

// Takes over the new cards and disposes of the previous ones, so a card already held must not be
// passed in again. The old ones go with deleteLater because the change that replaces them may have
// started in a card's own tap.
void ShopProductGrid::setCards(std::vector<ProductCard*> cards)
{
    for (ProductCard* old : _cards) {
        old->hide();
        old->deleteLater();
    }
    _cards = std::move(cards);
    for (ProductCard* card : _cards) {
        card->setParent(this);
        // A child given to a parent that is already visible stays hidden until it is shown.
        card->show();
    }
    // Another number of cards can mean another height, so the layout is asked again. Placing at
    // once covers the case where the size stays the same and no resize event comes.
    updateGeometry();
    place();
}

void ShopProductGrid::resizeEvent(QResizeEvent*) { place(); }

void ShopProductGrid::changeEvent(QEvent* event)
{
    // A right-to-left language fills the rows from the right.
    if (event->type() == QEvent::LayoutDirectionChange)
        place();
    QWidget::changeEvent(event);
}

void ShopProductGrid::place()
{
    const int columns = columnsFor(width());
    const QSize tile = tileFor(width());
    for (std::size_t i = 0; i < _cards.size(); ++i) {
        const int column = int(i % std::size_t(columns));
        const int row = int(i / std::size_t(columns));
        const QRect box(column * (tile.width() + kGap), row * (tile.height() + kGap), tile.width(), tile.height());
        // Boxes are counted from the left and mirrored here: in a right-to-left grid 360 wide the
        // first tile moves from x 0 to x 184.
        _cards[i]->setGeometry(QStyle::visualRect(layoutDirection(), rect(), box));
    }
}

// Starts on the spinner with a header made from the chat alone, without members or description;
// the first load fills in the rest. A list made here is a child of the screen and goes with it,
// while one passed in is not reparented.
ShopScreen::ShopScreen(Chat shop, bool manager, PostListController* list, OpenPost openPost, QWidget* parent)
    : QWidget(parent)
    , _shop(std::move(shop))
    , _manager(manager)
    , _list(list ? list : new PostListController(session().api(), this))
    , _openPost(std::move(openPost))
{
    setObjectName(QStringLiteral("shop screen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = shopScrollArea(this);
    _scroll->setObjectName(QStringLiteral("shop products"));
    outer->addWidget(_scroll);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 4, 12, 16);
    column->setSpacing(0);
    _header = new SpaceHeader(_shop, 0, true, QString(), content);
    column->addWidget(_header);
    column->addSpacing(12);
    _caption = new SectionLabel(appStrings().shopProducts(), SectionLabel::Look::shop, content);
    column->addWidget(_caption);
    _spinner = new Spinner(28, content);
    _spinner->setObjectName(QStringLiteral("shop products spinner"));
    _spinner->setFixedWidth(28 + 12);
    column->addWidget(_spinner, 1, Qt::AlignCenter);
    _empty = new QLabel(content);
    _empty->setObjectName(QStringLiteral("shop no products"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    followSkinText(_empty, &KestuSkin::subtext);
    column->addWidget(_empty, 1);
    _grid = new ShopProductGrid(content);
    column->addWidget(_grid);
    column->addStretch(0);
    _scroll->setWidget(content);

    onLanguageChange(this, [this] {
        _caption->setCaption(appStrings().shopProducts());
        refresh();
    });
    connect(_list, &PostListController::changed, this, [this] { showProducts(); });
    // The staff buy nothing here: the cards' add buttons follow one's place.
    followShopStaff(this, _shop.id(), [this](bool staff) {
        // An unchanged role needs no new cards.
        if (staff == _manager)
            return;
        _manager = staff;
        showProducts();
    });
    connect(&stockMoved(), &ChangeNotifier::changed, this,
            [this] { runLogged(_load(), QStringLiteral("shop: products")); });
    refresh();
    runLogged(_load(), QStringLiteral("shop: products"));
}

ShopScreen::~ShopScreen() = default;

const std::vector<ProductCard*>& ShopScreen::cards() const { return _grid->cards(); }

QString ShopScreen::shown() const
{
    // _loading starts true and is never set again once a load has ended, so later loads run behind
    // the products already shown.
    if (_loading)
        return QStringLiteral("spinner");
    return cards().empty() ? QStringLiteral("empty") : QStringLiteral("grid");
}

void ShopScreen::refresh()
{
    const QString state = shown();
    _spinner->setVisible(state == QLatin1String("spinner"));
    _empty->setText(appStrings().shopNoProducts());
    _empty->setVisible(state == QLatin1String("empty"));
    _grid->setVisible(state == QLatin1String("grid"));
}

void ShopScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Wrapped only when the screen is too narrow for the text.
    _empty->setFixedWidth(std::max(0, width() - 48));
    // Applied now with the insets known so far, then once more from the event loop. The queued
    // call is dropped if the screen is destroyed first.
    applyInsets();
    // The shell tells its insets right after it sizes the screen.
    QMetaObject::invokeMethod(this, [this] { applyInsets(); }, Qt::QueuedConnection);
}

void ShopScreen::applyInsets()
{
    // The front starts below the shell's floating title bar and scrolls
    // under it.
    const ShellInsets insets = shellInsetsOf(this);
    // The larger of the two counts: a top of 24 and a clearance of 56.4 give a margin of 4 + 56 =
    // 60. The other margins repeat the constructor's, so both places must change together.
    const int top = int(std::lround(std::max(insets.top, insets.clearance)));
    if (QLayout* column = _scroll->widget()->layout())
        column->setContentsMargins(12, 4 + top, 12, 16);
}

QCoro::Task<void> ShopScreen::_load()
{
    // After each co_await the screen may be gone, so self is checked before a member is touched.
    // Raising the generation outdates the loads before it: if load 2 starts while load 1 waits,
    // load 1's answer is dropped.
    QPointer<ShopScreen> self(this);
    const int generation = ++_generation;
    std::optional<std::vector<Post>> posts;
    try {
        auto asked = api::ownerPosts(session().api(), _shop.id(), QStringLiteral("shop"));
        posts = co_await asked;
    } catch (...) {
        // The products shown stay.
    }
    if (!self)
        co_return;
    // A newer load owns the list; this one's answer is older.
    const bool latest = generation == _generation;
    // An answer with no posts still replaces the list; a failed request leaves it alone.
    if (posts && latest)
        _list->setPosts(std::move(*posts));
    std::optional<SpaceResponse> space;
    try {
        auto asked = api::space(session().api(), _shop.id());
        space = co_await asked;
    } catch (...) {
        // The door stays as it was.
    }
    if (!self || generation != _generation)
        co_return;
    if (space) {
        _space = std::move(*space);
        showSpace();
    }
    // The newest load gets here even when both requests failed, so the spinner gives way to the
    // grid or the empty notice.
    _loading = false;
    refresh();
    Q_EMIT loaded();
}

// Needs _space to be set. The header is made anew from each answer, but the door is made once and
// then given new inputs: its own callback starts a load that ends up here, and replacing it could
// cut off what it is doing.
void ShopScreen::showSpace()
{
    auto* column = static_cast<QVBoxLayout*>(_scroll->widget()->layout());
    const Chat& chat = _space->has_space() ? _space->space() : _shop;
    const QString description = QString::fromStdString(_space->description());
    auto* header = new SpaceHeader(chat, int(_space->member_count()), true, description, _scroll->widget());
    column->replaceWidget(_header, header);
    _header->hide();
    _header->deleteLater();
    _header = header;
    std::vector<JoinRequest> pending(_space->pending().begin(), _space->pending().end());
    const QString role = QString::fromStdString(_space->my_role());
    const QString joinState = QString::fromStdString(_space->join_state());
    if (_door) {
        _door->setInputs(chat, role, joinState, std::move(pending));
        return;
    }
    QPointer<ShopScreen> self(this);
    _door = new SpaceDoor(chat, role, joinState, std::move(pending), [self] {
        if (self)
            runLogged(self->_load(), QStringLiteral("shop: after the door"));
    }, _scroll->widget());
    _door->setObjectName(QStringLiteral("shop door"));
    // The index is looked up after _header has been switched, so the door lands right below the
    // new header.
    column->insertWidget(column->indexOf(_header) + 1, _door);
}

void ShopScreen::showProducts()
{
    std::vector<ProductCard*> cards;
    for (const Post& post : _list->postsView()) {
        // Posts of another kind, or without product data, get no card; the rest keep the list's
        // order.
        if (post.kind() != "product" || !post.has_product())
            continue;
        // Stays empty for staff and for goods not in stock, and a card with an empty action offers
        // no add button. The action holds its own copy of the post, because the list may change
        // while the card is up.
        std::function<void()> add;
        if (!_manager && inStock(post.product()))
            add = [post] {
                carts().add(post);
                showAppToast(appStrings().shopAddedToCart());
            };
        QPointer<ShopScreen> self(this);
        auto open = [self, post] {
            if (self && self->_openPost)
                self->_openPost(post, *self->_list, 0, 0);
        };
        cards.push_back(new ProductCard(post, std::move(open), std::move(add), _grid));
    }
    _grid->setCards(std::move(cards));
}

}  // namespace kestu
