/*
 * Shows a shop's ledger as a tab: totals per currency and per category, then the entries, with
 * dialogs to add and to remove one. BooksTab holds the loaded list in _entries; loading, adding
 * and deleting are coroutines that change it and then call render(), which rebuilds the content
 * through fill(). The dialogs are awaited through wrapper coroutines that turn the modal's integer
 * answer into an optional, where none means the user backed out. Since a widget can be destroyed
 * while a coroutine waits, the coroutines hold a QPointer and test it before touching members
 * again. Entries that move goods also bump stockMoved().
 */
#include "app/screens/shop/books_tab.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/money.h"
#include "app/protocol/shop.h"
#include "app/protocol/user.h"
#include "app/screens/shop/shop_controls.h"
#include "app/spaces/shop_cart.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/icons.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

// Stands in two places: as the name of entries stored without a category, and in place of a sum
// that could not be held.
const QString kNoCategory = QStringLiteral("—");

using Sums = std::vector<std::pair<std::string, std::optional<std::int64_t>>>;

// Adds to the sum of `currency`, made when new; a sum that no longer fits
// stays none.
void addTo(Sums& sums, const std::string& currency, std::int64_t amount)
{
    for (auto& [code, sum] : sums)
        if (code == currency) {
            if (sum)
                sum = addAmounts(*sum, amount);
            // Returns even when the sum is none. Falling through would append a second item for
            // the same currency and start its total afresh.
            return;
        }
    sums.emplace_back(currency, amount);
}

// None is sticky: once one addition has failed, later amounts are ignored, even those that would
// bring the total back into range, because the running total is no longer known.
std::optional<std::int64_t> addChecked(std::optional<std::int64_t> sum, std::int64_t amount)
{
    return sum ? addAmounts(*sum, amount) : std::nullopt;
}

// Gives the key the totals are grouped by. Only ASCII letters are raised, byte by byte and without
// the locale, so "rub" and "RUB" land in one group.
std::string bookCurrency(const ShopEntry& entry)
{
    std::string code = shopCurrency(entry.currency());
    for (char& c : code)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return code;
}

// A text without a line break comes back whole, an empty one as an empty string.
QString firstLine(const Post& post) { return QString::fromStdString(post.text()).section(QLatin1Char('\n'), 0, 0).trimmed(); }

WindowModal::Look bookSheetLook()
{
    WindowModal::Look look;
    look.atBottom = true;
    look.maxWidth = 560;
    look.radius = 22;
    return look;
}

}  // namespace

// True when at least one currency is below zero. Currencies are not netted against each other, so
// -5 in one and +100 in another still count as negative; a balance that is none is passed over.
bool BookFigures::negative() const
{
    return std::any_of(currencies.begin(), currencies.end(), [](const BookSums& s) { return s.balance && *s.balance < 0; });
}

// Makes one pass over the entries, adding each to its currency's totals and to its category.
// Income of 500 and an expense of 200 in one currency and category give balance 300, income 500,
// expense 200 and category sum 300. Currencies and categories keep the order in which they first
// appear.
BookFigures bookFigures(const std::vector<ShopEntry>& entries)
{
    BookFigures figures;
    // Runs parallel to figures.categories: the key at index i belongs to the category at index i,
    // so both must grow together. Searching by stored text keeps an empty category apart from one
    // literally named with the dash.
    std::vector<std::string> moduleKeys;
    for (const ShopEntry& entry : entries) {
        const std::string currency = bookCurrency(entry);
        auto it = std::find_if(figures.currencies.begin(), figures.currencies.end(),
                               [&currency](const BookSums& s) { return s.currency == currency; });
        if (it == figures.currencies.end()) {
            figures.currencies.push_back({currency});
            // push_back may move the vector's storage, so the iterator is taken again instead of
            // reusing the old one.
            it = figures.currencies.end() - 1;
        }
        const std::int64_t amount = entry.amount_minor();
        const bool income = entryKindOf(entry.kind()) == EntryKind::income;
        // The magnitude alone is signed: a stored negative amount counts as its size.
        const std::int64_t size = amount < 0 ? (amount == std::numeric_limits<std::int64_t>::min() ? 0 : -amount) : amount;
        it->balance = addChecked(it->balance, income ? size : -size);
        if (income)
            it->income = addChecked(it->income, size);
        else
            it->expense = addChecked(it->expense, size);
        // Categories by their stored text; the shown name is made once.
        auto key = std::find(moduleKeys.begin(), moduleKeys.end(), entry.module());
        if (key == moduleKeys.end()) {
            moduleKeys.push_back(entry.module());
            figures.categories.push_back(
                {entry.module().empty() ? kNoCategory : QString::fromStdString(entry.module()), {}});
            key = moduleKeys.end() - 1;
        }
        // Category sums are signed, unlike the separate income and expense totals: an expense of
        // 200 adds -200 here.
        addTo(figures.categories[std::size_t(key - moduleKeys.begin())].sums, currency, income ? size : -size);
    }
    return figures;
}

// Joins one amount per currency in the order given. With no sums it shows a zero in roubles, and a
// sum that is none shows as the dash, so an overflow in one currency does not hide the others.
QString bookAmountsText(const Sums& sums)
{
    if (sums.empty())
        return formatMinor(0, "RUB");
    QStringList parts;
    for (const auto& [currency, sum] : sums)
        parts << (sum ? formatMinor(*sum, currency) : kNoCategory);
    return parts.join(QStringLiteral(" · "));
}

// Joins only the parts that are present, so no stray separators appear: category "Rent" with note
// "May" gives "Rent · May". A nonzero post id marks an entry that moved goods and adds the product
// and quantity. The result is empty when there is nothing to name.
QString bookEntryTitle(const ShopEntry& entry)
{
    QStringList parts;
    if (!entry.module().empty())
        parts << QString::fromStdString(entry.module());
    if (entry.post_id() != 0)
        parts << appStrings().booksStockIn(QString::fromStdString(entry.post_title()), qint64(entry.qty()));
    if (!entry.note().empty())
        parts << QString::fromStdString(entry.note());
    return parts.join(QStringLiteral(" · "));
}

QString bookEntryAmount(const ShopEntry& entry)
{
    // An entry may move goods without money; it then has no amount text, and the row reserves no
    // space for it.
    if (entry.amount_minor() == 0)
        return {};
    const bool income = entryKindOf(entry.kind()) == EntryKind::income;
    return (income ? QStringLiteral("+") : QStringLiteral("\u2212")) + formatMinor(entry.amount_minor(), entry.currency());
}

// --- a line ---

BookEntryRow::BookEntryRow(ShopEntry entry, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent)
    , _entry(std::move(entry))
    , _onRemove(std::move(onRemove))
{
    setObjectName(QStringLiteral("book entry"));
    followSkin(this);
    // The texts are looked up at each paint, so a new language needs only a repaint.
    onLanguageChange(this, [this] { update(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize BookEntryRow::sizeHint() const { return {320, 56}; }

// Boxes are laid out as if left to right and then mirrored by visualRect, so a right-to-left
// layout needs no numbers of its own. Alignment has to be mirrored with them, or text would hug
// the wrong edge.
void BookEntryRow::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool income = entryKindOf(_entry.kind()) == EntryKind::income;
    p.setPen(income ? skin.success : skin.danger);
    p.setFont(iconFont(20));
    const QRect arrow = QStyle::visualRect(layoutDirection(), rect(), QRect(8, 0, 24, height()));
    p.drawText(arrow, Qt::AlignCenter, QString(QChar((income ? Icons::arrowDownward : Icons::arrowUpward).code)));
    const QString amount = bookEntryAmount(_entry);
    QFont amountFont = font();
    amountFont.setPixelSize(textPx(14));
    amountFont.setWeight(QFont::DemiBold);
    // The amount is measured before the title is placed because it takes its width first and the
    // title is elided to the rest. In a 320 px row, a 60 px amount reserves 72, which leaves the
    // title 320 - 40 - 72 - 8 = 200 px, from 40 to 240; the amount then sits in 240 to 312.
    const int amountWidth = amount.isEmpty() ? 0 : QFontMetrics(amountFont).horizontalAdvance(amount) + 12;
    const QRect textBox(40, 8, std::max(0, width() - 40 - amountWidth - 8), height() - 16);
    QFont title = font();
    title.setPixelSize(textPx(14));
    p.setFont(title);
    p.setPen(skin.text);
    const QString titleText = bookEntryTitle(_entry);
    const QRect titleBox = QStyle::visualRect(layoutDirection(), rect(), QRect(textBox.left(), textBox.top(), textBox.width(), 20));
    p.drawText(titleBox, QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter),
               QFontMetrics(title).elidedText(titleText, Qt::ElideRight, titleBox.width()));
    QStringList sub;
    sub << QDateTime::fromSecsSinceEpoch(_entry.at()).toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
    if (_entry.has_by())
        sub << displayName(_entry.by());
    if (_entry.restricted())
        sub << appStrings().booksRestricted();
    QFont small = font();
    small.setPixelSize(textPx(12));
    p.setFont(small);
    p.setPen(skin.subtext);
    const QRect subBox =
        QStyle::visualRect(layoutDirection(), rect(), QRect(textBox.left(), textBox.top() + 22, textBox.width(), 18));
    p.drawText(subBox, QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter),
               QFontMetrics(small).elidedText(sub.join(QStringLiteral(" · ")), Qt::ElideRight, subBox.width()));
    if (!amount.isEmpty()) {
        p.setFont(amountFont);
        p.setPen(income ? skin.text : skin.danger);
        const QRect box = QStyle::visualRect(layoutDirection(), rect(), QRect(width() - amountWidth - 8, 0, amountWidth, height()));
        p.drawText(box, QStyle::visualAlignment(layoutDirection(), Qt::AlignRight | Qt::AlignVCenter), amount);
    }
}

void BookEntryRow::mousePressEvent(QMouseEvent* event)
{
    // Only a left press on a removable row starts the timing. The hold is judged on release, so
    // nothing is removed while the button is still down.
    if (event->button() == Qt::LeftButton && _onRemove)
        _pressedAt = clock().nowMs();
    QWidget::mousePressEvent(event);
}

void BookEntryRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A long press removes; a plain click does nothing.
    const bool held = _pressedAt >= 0 && clock().nowMs() - _pressedAt >= kLongPressMs;
    // Cleared before the action runs, so one press can start at most one removal; -1 means no
    // press is being timed.
    _pressedAt = -1;
    if (event->button() == Qt::LeftButton && held && _onRemove)
        _onRemove();
    QWidget::mouseReleaseEvent(event);
}

// Asks for removal at once, without a hold. A row without a remove action passes the event to the
// base class instead.
void BookEntryRow::contextMenuEvent(QContextMenuEvent* event)
{
    if (_onRemove) {
        _onRemove();
        event->accept();
        return;
    }
    QWidget::contextMenuEvent(event);
}

// --- the tab ---

BooksTab::EntrySheetOpener& BooksTab::entrySheetOpener()
{
    static EntrySheetOpener open = [](QWidget* context, Chat shop, std::vector<Post> products, bool owner) {
        return showEntrySheet(context, std::move(shop), std::move(products), owner);
    };
    return open;
}

// Shared and replaceable in the same way, for the question asked before a removal. A replacement
// must keep the meaning of the optional that _delete() reads.
BooksTab::RemoveAsker& BooksTab::removeAsker()
{
    static RemoveAsker ask = [](QWidget* context, ShopEntry entry) { return askRemoveEntry(context, std::move(entry)); };
    return ask;
}

BooksTab::BooksTab(Chat shop, std::vector<Post> products, bool owner, QWidget* parent)
    : QWidget(parent)
    , _shop(std::move(shop))
    , _products(std::move(products))
    , _owner(owner)
{
    setObjectName(QStringLiteral("books tab"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    onSkinChange(this, [this] { render(); });
    onLanguageChange(this, [this] { render(); });
    // Drawn once before loading starts: _entries is still none, which is the state shopListTab is
    // given for showing the spinner.
    render();
    runLogged(_load(), QStringLiteral("books: load"));
}

// Throws the old content away and builds a new one from _entries. No entries yet (none) and an
// empty book (an empty list) are different states, so _entries must not be set before loading has
// ended.
void BooksTab::render()
{
    if (_content) {
        _content->hide();
        _column->removeWidget(_content);
        // Deleted later, not in place, so that a child of the old content whose handler is still
        // on the call stack can finish. Until then it is hidden and out of the layout.
        _content->deleteLater();
    }
    // The new-entry button stands over an empty book too.
    _content = shopListTab(this, QStringLiteral("books body"), QStringLiteral("books spinner"), _entries.has_value(),
                           false, {}, [this](QWidget* list, QVBoxLayout* rows) { fill(list, rows); });
    _column->addWidget(_content, 1);
    Q_EMIT rendered();
}

// Needs _entries to hold a list, since it is dereferenced without a check. The add button goes in
// first, so the early return for an empty book still leaves it there.
void BooksTab::fill(QWidget* list, QVBoxLayout* rows)
{
    const AppLocalizations& s = appStrings();
    auto* add = new PanelButton(s.booksNewEntry(), [this] { runLogged(_add(), QStringLiteral("books: add")); }, false,
                                Icons::add, list);
    add->setObjectName(QStringLiteral("books new entry"));
    rows->addWidget(add);
    if (_entries->empty()) {
        QLabel* empty = shopMutedText(s.booksEmpty(), list);
        empty->setObjectName(QStringLiteral("books empty"));
        rows->addWidget(empty);
        return;
    }
    const KestuSkin& skin = skinOf(this);
    const BookFigures figures = bookFigures(*_entries);
    // The figures come grouped by currency but the strip shows them by kind, so they are turned
    // into three lists, each with one sum per currency in the same order.
    Sums balance, income, expense;
    for (const BookSums& sums : figures.currencies) {
        balance.emplace_back(sums.currency, sums.balance);
        income.emplace_back(sums.currency, sums.income);
        expense.emplace_back(sums.currency, sums.expense);
    }
    auto* strip = new ShopStatStrip({{s.booksBalance(), figures.negative() ? skin.danger : skin.success,
                                      bookAmountsText(balance)},
                                     {s.booksIncome(), std::nullopt, bookAmountsText(income)},
                                     {s.booksExpense(), std::nullopt, bookAmountsText(expense)}},
                                    list);
    strip->setObjectName(QStringLiteral("books figures"));
    rows->addWidget(strip);
    // With a single category its sums would only repeat the balance above, so the breakdown starts
    // at two.
    if (figures.categories.size() > 1) {
        rows->addWidget(new SectionLabel(s.booksByModule(), SectionLabel::Look::shop, list));
        auto* panel = new SettingsPanel({}, list, false);
        panel->setObjectName(QStringLiteral("books categories"));
        for (const BookCategory& category : figures.categories) {
            auto* line = new QWidget;
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(16, 10, 16, 10);
            auto* name = new QLabel(category.name, line);
            followSkinText(name, &KestuSkin::subtext);
            auto* sum = new QLabel(bookAmountsText(category.sums), line);
            const bool below = std::any_of(category.sums.begin(), category.sums.end(),
                                           [](const auto& part) { return part.second && *part.second < 0; });
            followSkinText(sum, below ? &KestuSkin::danger : &KestuSkin::text);
            h->addWidget(name, 1);
            h->addWidget(sum);
            panel->addRow(line);
        }
        rows->addWidget(panel);
    }
    rows->addWidget(new SectionLabel(s.booksEntries(), SectionLabel::Look::shop, list));
    for (const ShopEntry& entry : *_entries) {
        std::function<void()> remove;
        // Entries tied to an order get an empty action, which switches off both the long press and
        // the context menu in the row. The entry is captured by value because _entries can change
        // while the row lives.
        if (entry.order_id() == 0)
            remove = [this, entry] { runLogged(_delete(entry), QStringLiteral("books: remove")); };
        rows->addWidget(new BookEntryRow(entry, std::move(remove), list));
    }
}

// Replaces the list on success. On failure a list already present is kept, and otherwise an empty
// one is set, so the spinner gives way to an empty book and the add button becomes usable.
QCoro::Task<void> BooksTab::_load()
{
    QPointer<BooksTab> self(this);
    try {
        auto asked = api::shopEntries(session().api(), _shop.id());
        std::vector<ShopEntry> entries = co_await asked;
        if (!self)
            co_return;
        _entries = std::move(entries);
    } catch (...) {
        if (!self)
            co_return;
        if (!_entries)
            _entries.emplace();
    }
    render();
}

QCoro::Task<void> BooksTab::_add()
{
    QPointer<BooksTab> self(this);
    auto opening = entrySheetOpener()(this, _shop, _products, _owner);
    const std::optional<ShopEntry> entry = co_await opening;
    if (!entry)
        co_return;
    // Done before the check on self: the entry is already saved, so the stock has changed even if
    // this tab was closed meanwhile. Entries without goods leave the counter alone.
    if (entry->post_id() != 0)
        stockMoved().setValue(stockMoved().value() + 1);
    if (!self)
        co_return;
    // The load may still be running when an entry is added, so the list is created here if needed.
    // The new entry goes on top.
    if (!_entries)
        _entries.emplace();
    _entries->insert(_entries->begin(), *entry);
    render();
}

// Takes the entry by value: the coroutine's copy must outlast the waits, during which the row and
// the list item it came from may be gone.
QCoro::Task<void> BooksTab::_delete(ShopEntry entry)
{
    QPointer<BooksTab> self(this);
    auto asking = removeAsker()(this, entry);
    const std::optional<bool> cancel = co_await asking;
    // This tests whether there is an answer, not what it says. None means the user backed out,
    // while a held false goes on and removes the entry without cancelling its operation.
    if (!cancel || !self)
        co_return;
    try {
        auto removing = api::deleteShopEntry(session().api(), _shop.id(), entry.id(), *cancel);
        co_await removing;
        // Goods move back only if the operation is cancelled too; removing just the entry leaves
        // the stock as it is.
        if (*cancel && entry.post_id() != 0)
            stockMoved().setValue(stockMoved().value() + 1);
        if (!self || !_entries)
            co_return;
        // Matched by id and not by position, because the list may have been changed or replaced
        // while the request ran.
        std::erase_if(*_entries, [&entry](const ShopEntry& e) { return e.id() == entry.id(); });
        render();
    } catch (const ApiException& error) {
        if (self)
            showAppToast(error.message());
    }
}

// --- the entry sheet ---

EntrySheet::EntrySheet(QWidget* window, Chat shop, std::vector<Post> products, bool owner,
                       std::shared_ptr<std::optional<ShopEntry>> result)
    : WindowModal(window, bookSheetLook(), 0)
    , _shop(std::move(shop))
    , _products(std::move(products))
    , _owner(owner)
    , _result(std::move(result))
{
    setObjectName(QStringLiteral("entry sheet"));
    new QVBoxLayout(card());
    card()->layout()->setContentsMargins(0, 0, 0, 0);
    // The first build must come after the card has its layout, which build() uses, and before the
    // language handler, focus and texts(), which use the input rows it creates.
    build({});
    onLanguageChange(this, [this] { build(texts()); });
    open();
    _amount->lineEdit()->setFocus();
}

// Reads what is typed so a rebuild can put it back. It has to run before build() clears the rows.
// The units row exists only while a product is chosen: switching products keeps the number, but it
// is lost once the product is removed.
EntrySheet::Texts EntrySheet::texts() const
{
    return {_amount->lineEdit()->text(), _module->lineEdit()->text(), _note->lineEdit()->text(),
            _qty ? _qty->lineEdit()->text() : QString()};
}

bool EntrySheet::offersGoods() const
{
    return std::any_of(_products.begin(), _products.end(), [](const Post& p) { return p.has_product(); });
}

void EntrySheet::setKind(const std::string& kind)
{
    _kind = kind;
    build(texts());
}

void EntrySheet::choose(std::optional<Post> product)
{
    _product = std::move(product);
    build(texts());
}

void EntrySheet::setRestricted(bool restricted)
{
    // The change arrives through the event queue, so a save may have begun since the tap; busy is
    // therefore tested here as well as when the switch is built.
    if (!_owner || _busy)
        return;
    _restricted = restricted;
    build(texts());
}

// Rebuilds the whole form from the given texts and the state in _kind, _product, _restricted and
// _busy. A change to any of these shows only after another call. The input row pointers are
// replaced here, so none may be kept across a call.
void EntrySheet::build(const Texts& texts)
{
    QLayout* outer = card()->layout();
    shopClearLayout(outer);
    const AppLocalizations& s = appStrings();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* kind = new FormSegmentRow(s.booksKind(), {s.booksExpense(), s.booksIncome()}, _kind == "income" ? 1 : 0,
                                    [this](int index) {
                                        const std::string chosen = index == 1 ? "income" : "expense";
                                        // Queued because setKind() rebuilds the form, including
                                        // the row whose callback is running now. With this as the
                                        // context object, the call is dropped if the sheet is
                                        // destroyed first.
                                        QMetaObject::invokeMethod(this, [this, chosen] { setKind(chosen); },
                                                                  Qt::QueuedConnection);
                                    });
    _amount = new FormInputRow(s.booksAmountHint(), texts.amount, QStringLiteral("0"), currencySymbol("RUB"),
                               KeyboardType::number);
    _amount->setObjectName(QStringLiteral("entry amount"));
    _module = new FormInputRow(s.booksModule(), texts.module, s.booksModuleShortHint());
    _module->setObjectName(QStringLiteral("entry category"));
    _note = new FormInputRow(s.booksNoteHint(), texts.note);
    _note->setObjectName(QStringLiteral("entry note"));
    column->addWidget(new FormSection(std::nullopt, {kind, _amount, _module, _note}, true));
    // Reset on each build because the old row has just been cleared away; a null pointer tells
    // texts() and _save() that there are no units to read.
    _qty = nullptr;
    if (offersGoods()) {
        FormAction pick;
        if (!_busy)
            pick = [this] { runLogged(_pickProduct(), QStringLiteral("books: product")); };
        auto* product = new FormRow(s.shopProduct(), _product ? firstLine(*_product) : s.booksStockNone(), {}, pick);
        product->setObjectName(QStringLiteral("entry product"));
        QList<QWidget*> goods{product};
        if (_product) {
            _qty = new FormInputRow(s.booksQty(), texts.qty, QStringLiteral("0"), std::nullopt, KeyboardType::number);
            _qty->setObjectName(QStringLiteral("entry units"));
            goods << _qty;
        }
        column->addWidget(new FormSection(s.booksGoods(), goods));
    }
    if (_owner) {
        auto* restricted = new SwitchRow(s.booksRestricted(), QString(), _restricted, _busy ? SwitchRow::ChangeAction{} : [this](bool on) {
            QMetaObject::invokeMethod(this, [this, on] { setRestricted(on); }, Qt::QueuedConnection);
        });
        restricted->setObjectName(QStringLiteral("entry restricted"));
        column->addWidget(new FormSection(std::nullopt, {restricted}));
    }
    _header = new SheetHeader([] { return appStrings().booksNewEntry(); }, [] { return appStrings().commonAdd(); },
                              [this] { runLogged(_save(), QStringLiteral("books: save")); }, _busy);
    _header->setOnCancel([this] {
        // Cancel is ignored during a save, so the sheet stays to receive the saved entry or the
        // error.
        if (!_busy)
            answer(0);
    });
    outer->addWidget(new KeyboardSheet(body, QMargins(16, 8, 16, 16), false, _header, card()));
}

QCoro::Task<void> EntrySheet::_pickProduct()
{
    if (_busy)
        co_return;
    // A short list on the sheet's surface: no goods, then each product.
    class Pick : public WindowModal {
    public:
        Pick(QWidget* window, const std::vector<Post>& products)
            : WindowModal(window, Look{}, -1)
        {
            auto* column = new QVBoxLayout(card());
            column->setContentsMargins(8, 8, 8, 8);
            column->addWidget(new FormCheckRow([] { return appStrings().booksStockNone(); }, false, [this] { answer(0); }));
            // Counts posts without a product too, so that an answer is always the position in
            // _products plus one. If only the second and third of three posts have products, the
            // rows answer 2 and 3, and 3 leads to _products[2].
            int index = 1;
            for (const Post& post : products) {
                if (post.has_product()) {
                    auto* row = new FormCheckRow(firstLine(post), false, [this, index] { answer(index); });
                    column->addWidget(row);
                }
                ++index;
            }
            open();
        }
    };
    QPointer<EntrySheet> self(this);
    QPointer<Pick> pick = new Pick(window(), _products);
    const int chosen = co_await qCoro(pick.data(), &WindowModal::answered);
    // A negative answer leaves the current choice alone, while 0 clears it.
    if (!self || chosen < 0)
        co_return;
    if (chosen == 0)
        choose(std::nullopt);
    else if (std::size_t(chosen - 1) < _products.size())
        choose(_products[std::size_t(chosen - 1)]);
}

// Checks the input, locks the form, sends the entry, and then either closes with the saved entry
// or reopens the form with the same texts.
QCoro::Task<void> EntrySheet::_save()
{
    // Refusals are silent: nothing is shown and the sheet stays.
    std::int64_t units = 0;
    if (_qty) {
        bool ok = false;
        units = _qty->lineEdit()->text().trimmed().toLongLong(&ok);
        if (!ok)
            units = 0;
    }
    // With a product chosen, units that are missing, unreadable, zero or negative stop the save.
    if (_product && units <= 0)
        co_return;
    const QString amountText = _amount->lineEdit()->text().trimmed();
    // A blank amount counts as 0 only when goods are moved, so 3 units with no price go on as
    // amount 0. Without a product the blank text goes to parseMinor like any other.
    std::optional<std::int64_t> amount = 0;
    if (!amountText.isEmpty() || !_product)
        amount = parseMinor(amountText, "RUB");
    if (!amount || !ledgerEntryValid(*amount, _product.has_value(), units))
        co_return;
    if (_busy)
        co_return;
    QPointer<EntrySheet> self(this);
    ShopEntry entry;
    entry.set_shop_id(_shop.id());
    entry.set_kind(_kind);
    entry.set_module(_module->lineEdit()->text().trimmed().toStdString());
    entry.set_amount_minor(*amount);
    entry.set_currency("RUB");
    entry.set_note(_note->lineEdit()->text().trimmed().toStdString());
    entry.set_restricted(_restricted);
    // Left unset for a plain money entry; elsewhere a post id of 0 is what marks an entry without
    // goods.
    if (_product) {
        entry.set_post_id(_product->id());
        entry.set_qty(units);
    }
    // Kept for two rebuilds: the locked form now and the unlocked one after an error. _busy is set
    // before the first wait, so a second tap on save returns early.
    const Texts typed = texts();
    _busy = true;
    build(typed);
    try {
        auto saving = api::upsertShopEntry(session().api(), entry);
        ShopEntry saved = co_await saving;
        if (!self)
            co_return;
        *_result = std::move(saved);
        answer(1);
    } catch (const ApiException& error) {
        if (!self)
            co_return;
        _busy = false;
        build(typed);
        showAppToast(error.message());
    }
}

QCoro::Task<std::optional<ShopEntry>> showEntrySheet(QWidget* context, Chat shop, std::vector<Post> products, bool owner)
{
    if (!context)
        co_return std::nullopt;
    // Shared between this coroutine and the sheet, so the saved entry can still be read when the
    // sheet itself is gone.
    auto result = std::make_shared<std::optional<ShopEntry>>();
    QPointer<EntrySheet> sheet = new EntrySheet(context->window(), std::move(shop), std::move(products), owner, result);
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    // Only 1 means saved; cancelling answers 0 and yields none.
    if (answered != 1)
        co_return std::nullopt;
    co_return *result;
}

// --- the remove dialog ---

namespace {

// Asks whether to remove an entry and, with a check box, whether to cancel its operation too. It
// answers -1 for no, 0 for removing the entry alone and 1 for cancelling as well; askRemoveEntry()
// depends on these values.
class RemoveEntryDialog : public WindowModal {
public:
    RemoveEntryDialog(QWidget* window, const ShopEntry& entry)
        : WindowModal(window, Look{}, -1)
        , _entry(entry)
    {
        setObjectName(QStringLiteral("remove entry dialog"));
        new QVBoxLayout(card());
        card()->layout()->setContentsMargins(20, 18, 20, 14);
        build();
        onLanguageChange(this, [this] { build(); });
        open();
    }

private:
    void build()
    {
        QLayout* column = card()->layout();
        shopClearLayout(column);
        const AppLocalizations& s = appStrings();
        auto* box = new QWidget(card());
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(10);
        auto* title = new QLabel(s.booksDelete(), box);
        QFont bold = title->font();
        bold.setPixelSize(textPx(17));
        bold.setWeight(QFont::Bold);
        title->setFont(bold);
        title->setWordWrap(true);
        followSkinText(title, &KestuSkin::text);
        v->addWidget(title);
        auto* text = new QLabel(s.booksRemoveKept(), box);
        text->setWordWrap(true);
        followSkinText(text, &KestuSkin::subtext);
        v->addWidget(text);
        auto* check = new FormCheckRow(s.booksCancelOperation(), _cancel, [this] {
            _cancel = !_cancel;
            // The flag changes at once but the rebuild is queued, since it clears the check row
            // whose callback is still running.
            QMetaObject::invokeMethod(this, [this] { build(); }, Qt::QueuedConnection);
        });
        check->setObjectName(QStringLiteral("remove entry cancel"));
        v->addWidget(check);
        // Explains what cancelling would undo: the named goods and quantity for an entry with a
        // post, otherwise the money.
        auto* sub = new QLabel(_entry.post_id() != 0
                                   ? s.booksCancelStock(QString::fromStdString(_entry.post_title()), qint64(_entry.qty()))
                                   : s.booksCancelMoney(),
                               box);
        sub->setWordWrap(true);
        QFont small = sub->font();
        small.setPixelSize(textPx(12));
        sub->setFont(small);
        followSkinText(sub, &KestuSkin::subtext);
        v->addWidget(sub);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* no = new LabelButton(s.commonCancel(), 15, 600, QSize(0, 36), 10, box);
        no->setObjectName(QStringLiteral("remove entry no"));
        no->setOnTap([this] { answer(-1); });
        auto* yes = new LabelButton(s.booksRemove(), 15, 600, QSize(0, 36), 10, box);
        yes->setObjectName(QStringLiteral("remove entry yes"));
        // Reads the colours from the skin at each call, so the same function serves the first
        // paint and later skin changes. Both buttons share one parent, so neither pointer outlives
        // the other for long.
        const auto tint = [yes, no] {
            yes->setColor(skinOf(yes).danger);
            no->setColor(skinOf(no).accentText);
        };
        tint();
        onSkinChange(yes, tint);
        // Reads the flag when tapped, so the answer follows the latest state of the check box.
        yes->setOnTap([this] { answer(_cancel ? 1 : 0); });
        buttons->addWidget(no);
        buttons->addWidget(yes);
        v->addLayout(buttons);
        column->addWidget(box);
    }

    ShopEntry _entry;
    bool _cancel = false;
};

}  // namespace

QCoro::Task<std::optional<bool>> askRemoveEntry(QWidget* context, ShopEntry entry)
{
    if (!context)
        co_return std::nullopt;
    QPointer<RemoveEntryDialog> dialog = new RemoveEntryDialog(context->window(), entry);
    const int answered = co_await qCoro(dialog.data(), &WindowModal::answered);
    if (answered < 0)
        co_return std::nullopt;
    // Turns 1 into true and 0 into false. Both mean the entry is to be removed; a negative answer
    // has already become none above.
    co_return answered == 1;
}

}  // namespace kestu
