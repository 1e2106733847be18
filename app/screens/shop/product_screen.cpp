/*
 * Shows one product as a scrolling page of photos, price, status, text, facts and rating, and
 * keeps it current. Most changes replace a member such as the post or the reviews answer and then
 * call rebuild(), which makes fresh content from the members and swaps it into the scroll area.
 * What must outlast a rebuild therefore lives in the page: the photo index, the open state of the
 * facts, the photo pager itself. Server calls and sheets are coroutines, which look through a
 * QPointer after their wait before they touch the page, since it may have closed meanwhile. Until
 * reviews are loaded, the rating comes from the totals in the post.
 */
#include "app/screens/shop/product_screen.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/feed/feed_controller.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media_viewers/pager_arrows.h"
#include "app/media_views/cached_image.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/protocol/shop.h"
#include "app/screens/app_shell.h"
#include "app/screens/shop/product_reviews.h"
#include "app/screens/shop/product_sheets.h"
#include "app/screens/shop/shop_controls.h"
#include "app/spaces/shop_cart.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr Icon productMinusCircle{0xe15d};

// The wide stand-in of a product without photos: twice as wide as high.
class ProductNoPhoto : public QWidget {
public:
    explicit ProductNoPhoto(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("product no photo"));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        followSkin(this);
    }
    bool hasHeightForWidth() const override { return true; }
    // The layout asks for this height at the width it has to give: 360 wide gives 180, in step
    // with sizeHint().
    int heightForWidth(int width) const override { return width / 2; }
    QSize sizeHint() const override { return {360, 180}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.fillRect(rect(), skin.inset);
        paintIcon(p, Icons::shoppingBag, QRectF(rect()), 48, skin.subtext);
    }
};

// The status line: the icon, then the words in up to two lines.
class ProductStatusLine : public QWidget {
public:
    ProductStatusLine(bool inStock, QString text, QWidget* parent)
        : QWidget(parent)
        , _inStock(inStock)
    {
        setObjectName(QStringLiteral("product status"));
        auto* row = new QHBoxLayout(this);
        // The 18 on the left keeps the words clear of the icon, which is no child widget but is
        // painted over 0..14 by paintEvent(), leaving a gap of 4.
        row->setContentsMargins(18, 0, 0, 0);
        row->setSpacing(0);
        _text = shopLabel(QString(), 13, 400, &KestuSkin::subtext, this);
        _text->setText(text);
        // Room for two lines and 2 to spare; a line spacing of 16 gives 34. Text that needs more
        // is cut off rather than pushing the price row taller.
        _text->setMaximumHeight(QFontMetrics(_text->font()).lineSpacing() * 2 + 2);
        row->addWidget(_text, 1);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double line = QFontMetrics(_text->font()).lineSpacing();
        // Centred on the first line and not on the whole label, so the icon stays put when the
        // words take two lines. With a line spacing of 18 it starts at y = 2.
        paintIcon(p, _inStock ? Icons::checkCircle : productMinusCircle, QRectF(0, (line - 14) / 2, 14, 14), 14,
                  _inStock ? skin.success : skin.subtext);
    }

private:
    bool _inStock;
    QLabel* _text;
};

// The facts as one expandable panel: their captions as its title, each
// caption over its text once opened.
class ProductFacts : public QWidget {
public:
    // The open state is fixed for the life of the panel. A tap changes nothing in here but reports
    // the wanted state to onToggle, and the owner then builds another panel with it.
    ProductFacts(std::vector<std::pair<QString, QString>> facts, bool open, std::function<void(bool)> onToggle,
                 QWidget* parent)
        : QWidget(parent)
        , _open(open)
    {
        setObjectName(QStringLiteral("product facts"));
        followSkin(this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 0, 14, 0);
        column->setSpacing(0);
        QStringList captions;
        for (const auto& fact : facts)
            captions << fact.first;
        auto* tile = new Pressable(this);
        tile->setObjectName(QStringLiteral("product facts title"));
        auto* titleRow = new QHBoxLayout(tile);
        titleRow->setContentsMargins(0, 14, 0, 14);
        QLabel* title = shopLabel(QString(), 14, 400, &KestuSkin::text, tile);
        title->setText(captions.join(QStringLiteral(" · ")));
        // The labels let the mouse through, so that a tap on the words or the chevron lands on the
        // Pressable beneath them.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        titleRow->addWidget(title, 1);
        auto* chevron = new QLabel(tile);
        chevron->setFont(iconFont(22));
        chevron->setText(QString(QChar(char16_t((open ? Icons::expandLess : Icons::expandMore).code))));
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        followSkinText(chevron, &KestuSkin::subtext);
        titleRow->addWidget(chevron);
        // Reports the opposite of the state the panel was built in, not of a running state: a
        // second tap before the panel is replaced asks for the same thing again and does not undo
        // the first.
        tile->setOnTap([onToggle = std::move(onToggle), open] { onToggle(!open); });
        column->addWidget(tile);
        // A closed panel ends here, so the texts of the facts have no widgets at all until it is
        // opened.
        if (!open)
            return;
        bool first = true;
        for (const auto& [caption, text] : facts) {
            // The gap of 8 goes between facts only; the first sits directly under the title row,
            // which has its own padding of 14.
            if (!first)
                column->addSpacing(8);
            first = false;
            QLabel* head = shopLabel(QString(), 11, 700, &KestuSkin::subtext, this);
            QFont font = head->font();
            font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
            head->setFont(font);
            head->setText(caption);
            column->addWidget(head);
            column->addSpacing(2);
            QLabel* body = shopLabel(QString(), 14, 400, &KestuSkin::text, this);
            body->setObjectName(QStringLiteral("product fact"));
            body->setText(text);
            column->addWidget(body);
        }
        column->addSpacing(12);
    }
    bool isOpen() const { return _open; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(skin.panel);
        p.drawRoundedRect(QRectF(rect()), skin.radius, skin.radius);
    }

private:
    bool _open;
};

// Collects the facts worth showing, in the fixed order specs, delivery, payment. Text of nothing
// but white space counts as missing: specs "  " with delivery "By post" and no payment gives the
// delivery pair alone. With no pairs left rebuild() leaves the panel out.
std::vector<std::pair<QString, QString>> productFacts(const Product& product)
{
    const AppLocalizations& s = appStrings();
    std::vector<std::pair<QString, QString>> out;
    const std::pair<QString, std::string> all[] = {
        {s.shopSpecs(), product.specs()}, {s.shopDelivery(), product.delivery()}, {s.shopPayment(), product.payment()}};
    for (const auto& [caption, text] : all) {
        const QString trimmed = QString::fromStdString(text).trimmed();
        if (!trimmed.isEmpty())
            out.emplace_back(caption, trimmed);
    }
    return out;
}

}  // namespace

// --- the photos ---

ProductPhotoPager::ProductPhotoPager(std::vector<Attachment> photos, QWidget* parent)
    : QWidget(parent)
    , _photos(std::move(photos))
{
    setObjectName(QStringLiteral("product photos"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    // One image for each photo in the same order, so that _page serves as index into both _images
    // and _photos. Any image that changes repaints the pager, whether or not it is the one in
    // view.
    for (const Attachment& photo : _photos) {
        CachedImageParams params;
        params.id = photo.id();
        params.size = photo.size();
        params.category = MediaCategory::image;
        params.fit = ImageFit::cover;
        auto* image = new CachedImage(params, this);
        connect(image, &CachedImage::changed, this, qOverload<>(&QWidget::update));
        _images.push_back(image);
    }
    followSkin(this);
}

ProductPhotoPager::~ProductPhotoPager() = default;

// Takes any number and brings it into range: with three photos 7 becomes 2 and -1 becomes 0. The
// upper bound is kept from falling to -1 without photos, as std::clamp needs its bounds in order.
// The signal is sent only when the page really moves.
void ProductPhotoPager::setPage(int page)
{
    page = std::clamp(page, 0, std::max(0, count() - 1));
    if (page == _page)
        return;
    _page = page;
    update();
    Q_EMIT pageChanged(_page);
}

// Tells whether the picture in view has reached an end state. A failed load counts as one, and so
// does having no pictures, as there is then nothing to wait for.
bool ProductPhotoPager::pictureSettled() const
{
    if (_images.empty())
        return true;
    const CachedImage::State state = _images[std::size_t(_page)]->state();
    return state == CachedImage::State::shown || state == CachedImage::State::failed;
}

// Places the page marks as one centred row, 10 above the bottom edge; the current mark is 16 wide,
// the others 6. Three photos on page 0 in a pager of 300 by 200: the total is 20 + 10 + 10 = 40,
// the row starts at x = 130, and the marks stand at x = 132, 152 and 162 with y = 184. A single
// photo gets no marks.
std::vector<QRectF> ProductPhotoPager::markRects() const
{
    std::vector<QRectF> out;
    if (count() < 2)
        return out;
    // Each mark keeps 2 free on both sides.
    double total = 0;
    for (int i = 0; i < count(); ++i)
        total += (i == _page ? 16 : 6) + 4;
    double x = width() / 2.0 - total / 2;
    const double y = height() - 10 - 6;
    for (int i = 0; i < count(); ++i) {
        const double w = i == _page ? 16 : 6;
        out.emplace_back(x + 2, y, w, 6);
        x += w + 4;
    }
    return out;
}

void ProductPhotoPager::paintEvent(QPaintEvent*)
{
    if (_images.empty())
        return;
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), skin.inset);
    CachedImage* image = _images[std::size_t(std::clamp(_page, 0, count() - 1))];
    image->setScreen(width(), devicePixelRatioF());
    image->paint(p, QRectF(rect()), skin);
    const std::vector<QRectF> marks = markRects();
    p.setPen(Qt::NoPen);
    for (int i = 0; i < int(marks.size()); ++i) {
        QColor colour = Qt::white;
        if (i != _page)
            colour.setAlphaF(0.54);
        p.setBrush(colour);
        p.drawRoundedRect(marks[std::size_t(i)], 3, 3);
    }
}

void ProductPhotoPager::mouseReleaseEvent(QMouseEvent* event) { pagerTap(this, *event, _images, _photos, _page); }

void ProductPhotoPager::wheelEvent(QWheelEvent* event)
{
    // Going through setPage() keeps the wheel within the first and last photo and lets pageChanged
    // follow a real move.
    pagerWheel(event, _page, [this](int page) { setPage(page); });
}

// --- the page ---

ProductScreen::ProductScreen(Post post, PostListController& list, bool manager, std::int64_t focusReview,
                             QWidget* parent)
    : QWidget(parent)
    , _post(std::move(post))
    , _list(&list)
    , _manager(manager)
    , _focusReview(focusReview)
{
    setObjectName(QStringLiteral("product screen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = shopScrollArea(this);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setObjectName(QStringLiteral("product scroll"));
    outer->addWidget(_scroll);
    // This first build has only the post to go by. With _reviews still empty, buildRating() shows
    // neither the write button nor the note for buyers; both wait for the answer asked for at the
    // end of this constructor.
    rebuild();
    onLanguageChange(this, [this] { rebuild(); });
    // Stock may have moved through something other than this page, so the post is fetched anew
    // instead of its number being adjusted here.
    connect(&stockMoved(), &ChangeNotifier::changed, this,
            [this] { runLogged(_reload(), QStringLiteral("shop: product reload")); });
    // The edit button is the staff's: it goes (with its sheet) when one steps down.
    followShopStaff(this, _post.owner_id(), [this](bool staff) {
        // An unchanged role costs no rebuild. A changed one makes buildPriceRow() swap the edit
        // button for the cart button, or the other way round.
        if (staff == _manager)
            return;
        _manager = staff;
        if (!staff && _asking)
            _asking->deleteLater();
        rebuild();
    });
    runLogged(_loadReviews(), QStringLiteral("shop: product reviews"));
}

ProductScreen::~ProductScreen() = default;

void ProductScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Uses the insets known so far, so the margin is not left waiting for the queued call below,
    // which corrects it once the shell has spoken. That call has the page as its receiver and is
    // dropped if the page is destroyed first.
    applyInsets();
    // The shell tells its insets right after it sizes the page.
    QMetaObject::invokeMethod(this, [this] { applyInsets(); }, Qt::QueuedConnection);
}

void ProductScreen::applyInsets()
{
    // The page starts below the shell's floating title bar and scrolls under it.
    const ShellInsets insets = shellInsetsOf(this);
    // The larger of the two wins, rounded to whole pixels: a top of 24 with a clearance of 56.5
    // gives 57.
    const int top = int(std::lround(std::max(insets.top, insets.clearance)));
    if (_content && _content->layout())
        _content->layout()->setContentsMargins(0, top, 0, 24);
}

// Leaves out audio alone; other media keep the order they have in the post, which is also the
// order of the pages in the pager.
std::vector<Attachment> ProductScreen::photos() const
{
    std::vector<Attachment> out;
    for (const Attachment& item : _post.media())
        if (mediaKindOf(item) != MediaKind::audio)
            out.push_back(item);
    return out;
}

QString ProductScreen::statusText() const
{
    const AppLocalizations& s = appStrings();
    const Product& product = _post.product();
    QStringList parts;
    parts << (inStock(product) ? s.shopInStock() : s.shopOutOfStock());
    // A negative stock means there is no number to tell, so only the words for in or out of stock
    // appear. Zero is a number and is shown.
    if (product.stock() >= 0)
        parts << stockLabel(product);
    // The count has 64 bits and the text takes an int, so it is capped before the cast:
    // 3,000,000,000 shows as 2,147,483,647 instead of wrapping round to a negative number.
    if (product.purchases() > 0)
        parts << s.shopSold(int(std::min<std::int64_t>(product.purchases(), std::numeric_limits<int>::max())));
    if (product.hidden())
        parts << s.shopHiddenBadge();
    return parts.join(QStringLiteral(" · "));
}

// A loaded answer wins even when it is empty: with no reviews in it the count is 0, though the
// post may still say 5. A negative count in the post is taken as 0.
std::int64_t ProductScreen::reviewCount() const
{
    return _reviews ? std::int64_t(_reviews->reviews_size()) : std::max<std::int64_t>(0, _post.product().review_count());
}

// Takes the sum from the same source that reviewCount() counted, so a loaded list is never divided
// by the post's count or the reverse. Ratings of 5, 4 and 4 give 13 / 3, about 4.33. Without
// reviews it is 0, which also avoids dividing by zero.
double ProductScreen::average() const
{
    const std::int64_t count = reviewCount();
    if (count <= 0)
        return 0;
    double sum = 0;
    if (_reviews) {
        for (const Review& review : _reviews->reviews())
            sum += review.rating();
    } else {
        sum = double(_post.product().rating_sum());
    }
    return sum / double(count);
}

// An average of 4.33 over three reviews gives "4.3 · " and then the count in words. Without
// reviews the number is left out, so the page does not show 0.0 as if it were a verdict.
QString ProductScreen::ratingText() const
{
    const AppLocalizations& s = appStrings();
    const std::int64_t count = reviewCount();
    const int shown = int(std::min<std::int64_t>(count, std::numeric_limits<int>::max()));
    if (count <= 0)
        return s.shopReviewsCount(0);
    // Always with a point, whatever the language.
    return QString::number(average(), 'f', 1) + QStringLiteral(" · ") + s.shopReviewsCount(shown);
}

// Builds the whole new content first and swaps it in at the end. Child widgets other than the
// reused pager are new after each call, so a pointer to one must not be kept across it.
void ProductScreen::rebuild()
{
    // Read before anything is swapped, as the bar follows the content it has; the first build
    // starts at the top.
    const int scrolled = _content ? _scroll->verticalScrollBar()->value() : 0;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);
    // These point into the content about to be dropped, and the builders below set only those that
    // apply: a manager has no _cart, a product with photos no _placeholder. _arrows and _pager are
    // left alone, because buildPictures() may carry them over.
    _placeholder = nullptr;
    _cart = nullptr;
    _editButton = nullptr;
    _reviewsButton = nullptr;
    _writeButton = nullptr;
    _note = nullptr;
    _facts = nullptr;
    _stars = nullptr;
    buildPictures(column, content);
    column->addSpacing(14);
    buildPriceRow(column, content);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(16, 0, 16, 0);
    text->setSpacing(0);
    text->addSpacing(12);
    QLabel* name = shopLabel(QString(), 19, 700, &KestuSkin::text, content);
    name->setObjectName(QStringLiteral("product name"));
    name->setText(productTitle(_post));
    text->addWidget(name);
    const QString all = QString::fromStdString(_post.text());
    // The description is what follows the first line break: "Lamp\nOak, 40 cm" gives "Oak, 40 cm".
    // A post of a single line has none, and its label is left out.
    const int lineBreak = all.indexOf(QLatin1Char('\n'));
    const QString description = lineBreak < 0 ? QString() : all.mid(lineBreak + 1).trimmed();
    if (!description.isEmpty()) {
        text->addSpacing(8);
        QLabel* about = shopLabel(QString(), 15, 400, &KestuSkin::text, content);
        about->setObjectName(QStringLiteral("product description"));
        about->setText(description);
        text->addWidget(about);
    }
    const auto facts = productFacts(_post.product());
    if (!facts.empty()) {
        text->addSpacing(14);
        QPointer<ProductScreen> self(this);
        _facts = new ProductFacts(facts, _factsOpen, [self](bool open) {
            if (!self)
                return;
            self->_factsOpen = open;
            // Rebuilt on the next turn: the tap runs inside the old panel.
            QMetaObject::invokeMethod(self, [self] { if (self) self->rebuild(); }, Qt::QueuedConnection);
        }, content);
        text->addWidget(_facts);
    }
    column->addLayout(text);
    buildRating(column, content);
    column->addStretch(1);

    // Taking the old content out first makes it ours. Otherwise setWidget() would delete it on the
    // spot, perhaps while a handler of one of its children is still running; deleteLater() further
    // down waits for that to end.
    QWidget* old = _scroll->takeWidget();
    // The focus stays on the page rather than wander off it.
    if (old && old->isAncestorOf(QApplication::focusWidget()))
        setFocus();
    _scroll->setWidget(content);
    seeThroughScroll(_scroll);
    // Has to come before applyInsets(), which sets the margins of _content and would otherwise
    // change those of the old page. It replaces the top margin of 0 given at the start.
    _content = content;
    applyInsets();
    if (old)
        old->deleteLater();
    // Puts the reader back where they were. The bar limits the value to its range, so a page that
    // became shorter stops at its end.
    _scroll->verticalScrollBar()->setValue(scrolled);
}

// Reuses or replaces the pager. It has to run while the old content still exists, since a reused
// pager is a child of that content until the new layout takes it over.
void ProductScreen::buildPictures(QVBoxLayout* column, QWidget* into)
{
    const std::vector<Attachment> shown = photos();
    std::vector<std::uint64_t> ids;
    for (const Attachment& photo : shown)
        ids.push_back(photo.id());
    if (_arrows && ids == _photoIds) {
        // The same photos: the pager moves over as it is, its pictures loaded.
        column->addWidget(_arrows);
        return;
    }
    if (_arrows) {
        // Hidden at once, because deleteLater() acts only when control returns to the event loop.
        _arrows->hide();
        _arrows->deleteLater();
    }
    _arrows = nullptr;
    _pager = nullptr;
    _photoIds = ids;
    if (shown.empty()) {
        _placeholder = new ProductNoPhoto(into);
        column->addWidget(_placeholder);
        return;
    }
    // The new set may be smaller: someone on page 4 of five photos lands on page 1 when two are
    // left. The list is known not to be empty here, so the bounds are in order.
    _page = std::clamp(_page, 0, int(shown.size()) - 1);
    _pager = new ProductPhotoPager(shown);
    // Done before pageChanged is connected, so that restoring the page is not reported as a move.
    _pager->setPage(_page);
    ProductPhotoPager* pager = _pager;
    _arrows = new PagerArrows(pager, _page, pager->count(), [pager](int page) { pager->setPage(page); }, false, into);
    PagerArrows* arrows = _arrows;
    // The handler holds this very pager and its arrows, not the members, which a later build may
    // point elsewhere. Storing the page in _page lets the next pager open at the same photo.
    connect(pager, &ProductPhotoPager::pageChanged, this, [this, arrows, pager](int page) {
        _page = page;
        arrows->setPage(page, pager->count());
    });
    column->addWidget(_arrows);
}

void ProductScreen::buildPriceRow(QVBoxLayout* column, QWidget* into)
{
    const AppLocalizations& s = appStrings();
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    QLabel* price = shopLabel(QString(), 26, 800, &KestuSkin::text, into);
    price->setObjectName(QStringLiteral("product price"));
    price->setWordWrap(false);
    price->setText(priceLabel(_post.product()));
    left->addWidget(price);
    left->addWidget(new ProductStatusLine(inStock(_post.product()), statusText(), into));
    row->addLayout(left, 1);
    // Staff edit and others buy: just one of _editButton and _cart is set after a build, and the
    // other stays null.
    if (_manager) {
        auto* edit = new IconButton(Icons::edit, 40, into);
        edit->setObjectName(QStringLiteral("product edit"));
        edit->setTint([](const KestuSkin& skin) { return skin.subtext; });
        edit->setToolTip(s.shopEditProduct());
        edit->setOnTap([this] { runLogged(_edit(), QStringLiteral("shop: product edit")); });
        _editButton = edit;
        row->addWidget(edit, 0, Qt::AlignTop);
    } else {
        // Availability is read at build time, so a change in stock reaches the button through the
        // rebuild in _reload().
        const bool available = inStock(_post.product());
        auto* cart = new GlossyButton(s.shopAddToCart(), [this] { addToCart(); }, available, 0.8, Icons::addShoppingCart,
                                      into);
        cart->setObjectName(QStringLiteral("product add to cart"));
        cart->setFixedWidth(150);
        _cart = cart;
        row->addWidget(cart, 0, Qt::AlignTop);
    }
    column->addLayout(row);
}

void ProductScreen::buildRating(QVBoxLayout* column, QWidget* into)
{
    const AppLocalizations& s = appStrings();
    auto* block = new QVBoxLayout;
    block->setContentsMargins(16, 18, 16, 0);
    block->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    // An empty callback makes these stars for display only. They take average() unrounded, while
    // the text beside them rounds it to one decimal.
    _stars = new ShopStars(average(), 18, {}, into);
    line->addWidget(_stars);
    QLabel* rating = shopLabel(QString(), 13, 400, &KestuSkin::subtext, into);
    rating->setObjectName(QStringLiteral("product rating"));
    rating->setWordWrap(false);
    rating->setText(ratingText());
    line->addWidget(rating, 1);
    block->addLayout(line);
    block->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _reviewsButton = new PanelButton(s.shopReviews(), [this] {
        runLogged(_openReviews(), QStringLiteral("shop: product reviews list"));
    }, false, Icons::chatBubbleOutline, into);
    _reviewsButton->setObjectName(QStringLiteral("product reviews"));
    buttons->addWidget(_reviewsButton, 1);
    // No button before the answer is in, since only the answer says whether this user may review.
    // Someone who already has a review is offered to edit it instead of leaving another.
    if (_reviews && _reviews->may_review()) {
        _writeButton = new PanelButton(_reviews->has_mine() ? s.shopEditReview() : s.shopLeaveReview(), [this] {
            runLogged(_writeReview(), QStringLiteral("shop: write review"));
        }, true, Icons::rateReview, into);
        _writeButton->setObjectName(QStringLiteral("product write review"));
        buttons->addWidget(_writeButton, 1);
    }
    block->addLayout(buttons);
    // The reason for the missing button is given only once the answer has refused it, and not to
    // staff, so nobody reads a refusal while the reviews are still loading.
    if (_reviews && !_reviews->may_review() && !_manager) {
        block->addSpacing(6);
        _note = shopLabel(QString(), 12, 400, &KestuSkin::subtext, into);
        _note->setObjectName(QStringLiteral("product buyers only"));
        _note->setText(s.shopReviewOnlyBuyers());
        block->addWidget(_note);
    }
    column->addLayout(block);
}

void ProductScreen::addToCart()
{
    // The same test the button was built with, repeated here so that a call from elsewhere cannot
    // add a product that is out of stock.
    if (!inStock(_post.product()))
        return;
    carts().add(_post);
    showAppToast(appStrings().shopAddedToCart());
}

// Runs when the page opens and again after a review is saved. A failed request leaves the page as
// it was and sends no signal.
QCoro::Task<void> ProductScreen::_loadReviews()
{
    QPointer<ProductScreen> self(this);
    std::optional<ReviewsResponse> answer;
    try {
        auto asking = api::reviews(session().api(), _post.id());
        answer = co_await asking;
    } catch (...) {
        // The last answer, or none, stays.
    }
    if (!self || !answer)
        co_return;
    _reviews = std::move(*answer);
    rebuild();
    // Sent before the list may open below, so listeners do not have to wait until the user closes
    // that sheet.
    Q_EMIT reviewsLoaded();
    // The review the page was opened for is shown once at most. The flag is set even when that
    // review is not in the list, so a later load, such as the one after writing a review, does not
    // bring up the sheet unasked.
    if (_focusReview != 0 && !_focusDone) {
        _focusDone = true;
        const auto& list = _reviews->reviews();
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [this](const Review& review) { return std::int64_t(review.id()) == _focusReview; });
        if (listed) {
            // The sheet gets a copy, so _reviews may be replaced while it is open. This coroutine
            // stays suspended until the sheet closes and touches no member after that, hence no
            // further look at self.
            auto showing = showReviewsList(this, std::vector<Review>(list.begin(), list.end()),
                                           std::uint64_t(_focusReview));
            co_await showing;
        }
    }
}

// Fetches the post alone. A loaded reviews answer stays in force, so the rating does not change
// with the new post.
QCoro::Task<void> ProductScreen::_reload()
{
    QPointer<ProductScreen> self(this);
    std::optional<Post> post;
    try {
        auto asking = api::getPost(session().api(), _post.id());
        post = co_await asking;
    } catch (...) {
        // The post shown stays.
    }
    if (!self || !post)
        co_return;
    _post = std::move(*post);
    rebuild();
    Q_EMIT reloaded();
}

QCoro::Task<void> ProductScreen::_edit()
{
    QPointer<ProductScreen> self(this);
    // The holder is made at the first edit and used again for later ones, so that removing it
    // takes down an edit sheet without touching other children of the page.
    if (!_asking) {
        // The sheet stands on a holder of its own, which goes with the staff's place.
        _asking = new QWidget(this);
        _asking->setObjectName(QStringLiteral("product questions"));
        _asking->hide();
    }
    auto editing = showProductEditSheet(_asking, _post);
    std::optional<Post> saved = co_await editing;
    if (!self || !saved)
        co_return;
    _post = std::move(*saved);
    // The list the product came from receives the saved post too, so that both show the same
    // product.
    if (_list)
        _list->replace(_post);
    rebuild();
}

QCoro::Task<void> ProductScreen::_writeReview()
{
    QPointer<ProductScreen> self(this);
    std::optional<Review> mine;
    // Without an answer, or without a review of the user's own in it, the sheet is handed none and
    // starts a new review.
    if (_reviews && _reviews->has_mine())
        mine = _reviews->mine();
    auto writing = showReviewSheet(this, std::move(mine), _post);
    std::optional<Review> saved = co_await writing;
    if (!self || !saved)
        co_return;
    // Asks for all reviews again instead of inserting the saved one, so that the count, the
    // average and the caption of the write button come from one answer.
    auto loading = _loadReviews();
    co_await loading;
}

QCoro::Task<void> ProductScreen::_openReviews()
{
    // The button is there from the first build, so a tap may come before the answer or with no
    // reviews to list; both do nothing.
    if (!_reviews || _reviews->reviews_size() == 0)
        co_return;
    auto showing = showReviewsList(this, std::vector<Review>(_reviews->reviews().begin(), _reviews->reviews().end()));
    co_await showing;
}

}  // namespace kestu
