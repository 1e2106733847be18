/*
 * Holds one cart per shop and keeps the account's carts in the preferences. Edits that set units
 * cap them by the post's product, drop a shop left without lines and end in _changed(), which
 * signals at once and puts the save off to the event loop. A save hands the writer a copy of the
 * lists, to be encoded as JSON with each post in Base64. Loading another account first finishes
 * the pending save of the old one. The session's hooks trigger that switch when its user changes.
 */
#include "app/spaces/shop_cart.h"

#include <algorithm>
#include <limits>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <nlohmann/json.hpp>

#include "app/core/json_depth.h"
#include "app/core/prefs.h"
#include "app/core/prefs_writer.h"
#include "app/net/session.h"
#include "app/protocol/money.h"
#include "app/protocol/shop.h"
#include "app/spaces/shop_attention.h"
#include "app/protocol/json_text.h"
#include "kestu_auth.pb.h"
#include "kestu_post.pb.h"

namespace kestu {

namespace {

// The stored form itself nests three deep: the object of shops, a shop's list, a line.
constexpr int kCartJsonDepth = 8;
// An entry under this bare key names no account; load() moves it to the first account that has
// none of its own.
const QString kSharedCartsKey = QStringLiteral("kestu.carts");

// Codes that differ only in the case of ASCII letters come out the same, so total() adds them into
// one sum.
std::string cartCurrency(const Post& post)
{
    std::string code = shopCurrency(post.product().currency());
    for (char& c : code)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return code;
}

// Standard Base64 with padding, nothing else: what does not encode back to
// the same text was not written by us.
std::optional<QByteArray> cartStrictBase64(const std::string& text)
{
    const QByteArray encoded = QByteArray::fromStdString(text);
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Comparing with the encoded form also refuses second spellings: "QR==" carries the same byte
    // as "QQ==", and only the latter is what toBase64() gives.
    if (!decoded || decoded.decoded.toBase64() != encoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

std::optional<std::uint64_t> cartShopId(const std::string& name)
{
    // The largest 64-bit number has 20 digits. A greater one of the same length passes here and
    // fails in the conversion below. Leading zeros are allowed, so "05" and "5" name the same
    // shop.
    if (name.empty() || name.size() > 20 || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const std::uint64_t id = QByteArray::fromStdString(name).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

}  // namespace

std::uint64_t CartEntry::postId() const { return post ? post->id() : 0; }

Carts::Carts(QObject* parent)
    : QObject(parent)
    , _writer(std::make_unique<PrefsWriter>())
{
}

Carts::~Carts() = default;

QString Carts::storageKey(std::int64_t accountId) { return kSharedCartsKey + QLatin1Char('.') + QString::number(accountId); }

// The pointer leads into _shops and ends with any shop added or removed, so callers finish with it
// before dropEmpty().
Carts::ShopCart* Carts::shopCart(std::uint64_t shopId)
{
    auto it = std::find_if(_shops.begin(), _shops.end(), [shopId](const ShopCart& s) { return s.shopId == shopId; });
    return it == _shops.end() ? nullptr : &*it;
}

const Carts::ShopCart* Carts::shopCart(std::uint64_t shopId) const
{
    return const_cast<Carts*>(this)->shopCart(shopId);
}

void Carts::dropEmpty(std::uint64_t shopId)
{
    _shops.erase(std::remove_if(_shops.begin(), _shops.end(),
                                [shopId](const ShopCart& s) { return s.shopId == shopId && s.lines.empty(); }),
                 _shops.end());
}

std::int64_t Carts::_capped(const Post& post, std::int64_t wanted) { return cappedCartQty(post.product(), wanted); }

// A new shop's cart is added before the cap is known; if no units are allowed, dropEmpty() takes
// the empty cart out again.
void Carts::add(const Post& post, std::int64_t qty)
{
    const std::uint64_t shopId = post.owner_id();
    ShopCart* cart = shopCart(shopId);
    if (!cart) {
        _shops.push_back(ShopCart{shopId, {}});
        cart = &_shops.back();
    }
    auto line = std::find_if(cart->lines.begin(), cart->lines.end(),
                             [&post](const CartEntry& l) { return l.postId() == post.id(); });
    if (line == cart->lines.end()) {
        const std::int64_t units = _capped(post, qty);
        if (units > 0)
            cart->lines.push_back(CartEntry{std::make_shared<const Post>(post), units});
    } else {
        // A stored line has more than zero units, so the sum can only overflow upwards. It then
        // counts as the largest number and is capped, where a wrapped sum would fall below zero.
        std::int64_t wanted = 0;
        if (__builtin_add_overflow(line->qty, qty, &wanted))
            wanted = std::numeric_limits<std::int64_t>::max();
        line->qty = _capped(post, wanted);
        if (line->qty <= 0)
            cart->lines.erase(line);
    }
    dropEmpty(shopId);
    _changed();
}

// Zero or less removes the line without asking for the cap; otherwise the post stored in the line
// sets it. An unknown shop sends no signal, while an unknown post in a known shop still does.
void Carts::setQty(std::uint64_t shopId, std::uint64_t postId, std::int64_t qty)
{
    ShopCart* cart = shopCart(shopId);
    if (!cart)
        return;
    auto line = std::find_if(cart->lines.begin(), cart->lines.end(),
                             [postId](const CartEntry& l) { return l.postId() == postId; });
    if (line != cart->lines.end()) {
        const std::int64_t units = qty > 0 ? _capped(*line->post, qty) : 0;
        if (units > 0)
            line->qty = units;
        else
            cart->lines.erase(line);
    }
    dropEmpty(shopId);
    _changed();
}

// The fresh post's cap applies to the units already chosen, and a line it leaves with none is
// removed. A post that is not in the cart changes nothing and sends no signal.
void Carts::refresh(const Post& post)
{
    ShopCart* cart = shopCart(post.owner_id());
    if (!cart)
        return;
    auto line = std::find_if(cart->lines.begin(), cart->lines.end(),
                             [&post](const CartEntry& l) { return l.postId() == post.id(); });
    if (line == cart->lines.end())
        return;
    line->post = std::make_shared<const Post>(post);
    line->qty = _capped(post, line->qty);
    if (line->qty <= 0)
        cart->lines.erase(line);
    dropEmpty(post.owner_id());
    _changed();
}

void Carts::clear(std::uint64_t shopId)
{
    _shops.erase(std::remove_if(_shops.begin(), _shops.end(), [shopId](const ShopCart& s) { return s.shopId == shopId; }),
                 _shops.end());
    _changed();
}

// Gives one sum per currency, in the order the lines first name them. Single units at 500 and 250
// in one currency and 100 in another give 750 and 100.
std::vector<CartTotal> Carts::total(std::uint64_t shopId) const
{
    std::vector<CartTotal> totals;
    const ShopCart* cart = shopCart(shopId);
    if (!cart)
        return totals;
    for (const CartEntry& line : cart->lines) {
        const std::string code = cartCurrency(*line.post);
        auto sum = std::find_if(totals.begin(), totals.end(), [&code](const CartTotal& t) { return t.currency == code; });
        if (sum == totals.end())
            sum = totals.insert(totals.end(), CartTotal{code, std::int64_t(0)});
        // Once empty, a sum stays empty: a line whose amount cannot be worked out leaves its
        // currency without a total, not with one that lacks that line.
        if (!sum->minor)
            continue;
        const auto amount = lineAmount(line.post->product().price_minor(), line.qty);
        sum->minor = amount ? addAmounts(*sum->minor, *amount) : std::nullopt;
    }
    return totals;
}

std::int64_t Carts::count(std::uint64_t shopId) const
{
    std::int64_t units = 0;
    if (const ShopCart* cart = shopCart(shopId))
        for (const CartEntry& line : cart->lines)
            if (__builtin_add_overflow(units, line.qty, &units))
                return std::numeric_limits<std::int64_t>::max();
    return units;
}

// The reference leads into the model and holds only until the carts change. Shops without a cart
// share one empty list.
const std::vector<CartEntry>& Carts::of(std::uint64_t shopId) const
{
    static const std::vector<CartEntry> none;
    const ShopCart* cart = shopCart(shopId);
    return cart ? cart->lines : none;
}

std::vector<std::uint64_t> Carts::shops() const
{
    std::vector<std::uint64_t> ids;
    ids.reserve(_shops.size());
    for (const ShopCart& cart : _shops)
        ids.push_back(cart.shopId);
    return ids;
}

// Ten edits in a row send ten signals but start one save, because the flag stays set until the
// timer runs. With account 0 there is nowhere to save, so only the signal goes out.
void Carts::_changed()
{
    Q_EMIT changed();
    if (_account == 0 || _savePending)
        return;
    _savePending = true;
    QTimer::singleShot(0, this, [this] {
        // flushSave() may have done the work already; the timer then finds the flag cleared and
        // must not save again.
        if (!_savePending)
            return;
        _savePending = false;
        _save();
    });
}

void Carts::flushSave()
{
    if (_savePending) {
        _savePending = false;
        _save();
    }
    _writer->finish();
}

int Carts::saves() const { return _writer->encodings(); }

QByteArray Carts::storedForm() const { return encode(_shops); }

// Shop 5 with one line of two units gives {"5":[{"post":"...","qty":2}]}, and no shops give {}.
// Nothing needs escaping: names are digits, and Base64 has neither quotes nor backslashes.
QByteArray Carts::encode(const std::vector<ShopCart>& shops)
{
    // Written by hand in the compact form: no white space, members and
    // lines in the model's order, each line "post" then "qty".
    QByteArray out;
    out.reserve(64 + int(shops.size()) * 512);
    out += '{';
    std::string bytes;
    for (std::size_t s = 0; s < shops.size(); ++s) {
        if (s > 0)
            out += ',';
        out += '"';
        out += QByteArray::number(qulonglong(shops[s].shopId));
        out += "\":[";
        const auto& lines = shops[s].lines;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                out += ',';
            bytes.clear();
            lines[i].post->SerializeToString(&bytes);
            out += "{\"post\":\"";
            // The wrapper does not copy the bytes, so the encoding must be finished before the
            // next line clears the buffer.
            out += QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())).toBase64();
            out += "\",\"qty\":";
            out += QByteArray::number(qlonglong(lines[i].qty));
            out += '}';
        }
        out += ']';
    }
    out += '}';
    return out;
}

void Carts::_save()
{
    if (_account == 0)
        return;
    // The lines' posts are never changed in place (a fresher post replaces
    // its pointer), so the worker reads a copy of the lists alone.
    try {
        // The key is made now, not when the function runs, so a later change of account cannot
        // send these carts to another account's entry.
        _writer->write(storageKey(_account), [shops = _shops]() -> std::optional<QString> {
            return QString::fromUtf8(encode(shops));
        });
    } catch (...) {
        // A failed save leaves the model as it is; the next change tries again.
    }
}

void Carts::load(std::int64_t accountId)
{
    // Must come before the account and the lists change: _save() reads both, and would otherwise
    // store the wrong carts or use the wrong key.
    flushSave();
    _shops.clear();
    _account = accountId;
    if (accountId == 0) {
        Q_EMIT changed();
        return;
    }
    Prefs& store = prefs();
    std::optional<QString> stored = store.getString(storageKey(accountId));
    if (!stored) {
        stored = store.getString(kSharedCartsKey);
        if (stored) {
            // Copied and then removed, so the shared entry goes to one account and no second one
            // picks it up.
            store.setString(storageKey(accountId), *stored);
            store.remove(kSharedCartsKey);
        }
    }
    if (stored) {
        const QByteArray text = stored->toUtf8();
        try {
            if (jsonNestingDepth(text, kCartJsonDepth) > kCartJsonDepth)
                throw std::runtime_error("nested too deeply");
            const auto json = parseOrderedJson(std::string_view(text.constData(), std::size_t(text.size())));
            if (!json.is_object())
                throw std::runtime_error("not an object");
            for (const auto& [name, value] : json.items()) {
                const auto shopId = cartShopId(name);
                if (!shopId || !value.is_array())
                    break;
                // Each cart is built aside and taken over only when all its lines could be read.
                // The first faulty one ends the loop: that shop and those after it are left out,
                // those before it stay.
                ShopCart cart{*shopId, {}};
                bool sound = true;
                for (const auto& element : value) {
                    const auto post = element.is_object() ? element.find("post") : element.end();
                    const auto qty = element.is_object() ? element.find("qty") : element.end();
                    // The JSON library keeps whole numbers without a sign as unsigned, so
                    // 9223372036854775808 would turn negative when read as a signed number.
                    // Fractions and quoted numbers are refused too.
                    if (post == element.end() || qty == element.end() || !post->is_string() || !qty->is_number_integer()
                        || (qty->is_number_unsigned() && qty->get<std::uint64_t>() > std::uint64_t(INT64_MAX))) {
                        sound = false;
                        break;
                    }
                    const auto bytes = cartStrictBase64(post->get<std::string>());
                    auto parsed = std::make_shared<Post>();
                    if (!bytes || !parsed->ParseFromArray(bytes->constData(), int(bytes->size()))) {
                        sound = false;
                        break;
                    }
                    // A line stored with no units is dropped, the rest capped by
                    // the post they were stored with.
                    const std::int64_t units = _capped(*parsed, qty->get<std::int64_t>());
                    // When a post is stored twice, the later line takes the earlier one's place. A
                    // later line without units removes it: 3 and then 0 leaves no line.
                    auto same = std::find_if(cart.lines.begin(), cart.lines.end(),
                                             [&parsed](const CartEntry& l) { return l.postId() == parsed->id(); });
                    if (units <= 0) {
                        if (same != cart.lines.end())
                            cart.lines.erase(same);
                    } else if (same != cart.lines.end()) {
                        *same = CartEntry{std::move(parsed), units};
                    } else {
                        cart.lines.push_back(CartEntry{std::move(parsed), units});
                    }
                }
                if (!sound)
                    break;
                if (!cart.lines.empty()) {
                    // Names such as "5" and "05" give the same shop; the later cart replaces the
                    // earlier one, so a shop is never listed twice.
                    if (ShopCart* earlier = shopCart(cart.shopId))
                        *earlier = std::move(cart);
                    else
                        _shops.push_back(std::move(cart));
                }
            }
        } catch (const std::exception&) {
            // Keeps the shops read so far.
        }
    }
    Q_EMIT changed();
}

namespace {
std::unique_ptr<Carts>& cartsInstance()
{
    static std::unique_ptr<Carts> instance;
    return instance;
}
std::unique_ptr<ValueNotifier<int>>& stockMovedInstance()
{
    static std::unique_ptr<ValueNotifier<int>> instance;
    return instance;
}
}  // namespace

Carts& carts()
{
    auto& instance = cartsInstance();
    if (!instance)
        instance = std::make_unique<Carts>();
    return *instance;
}

ValueNotifier<int>& stockMoved()
{
    auto& instance = stockMovedInstance();
    if (!instance)
        instance = std::make_unique<ValueNotifier<int>>(0);
    return *instance;
}

void installShopAccounts(Session& session)
{
    Session* watched = &session;
    const auto follow = [watched] {
        const std::int64_t account = watched->user() ? std::int64_t(watched->user()->id()) : 0;
        // Being accepted again as the same user must not reload the carts or forget the unread
        // counts.
        if (account == carts().account())
            return;
        carts().load(account);
        orderAttention().reset();
    };
    session.hooks.accepted.push_back(follow);
    session.hooks.left.push_back(follow);
    // While the session still resumes, the carts loaded at start stand.
    if (session.user())
        follow();
}

// Uses the remembered user id, so the carts are there before the session has its user. If that
// user proves to be the same, installShopAccounts() leaves them as they are.
void loadStartCarts()
{
    carts().load(Session::cachedUserId());
    // Prefs writes what it holds as the program ends; the last cart save
    // joins it first.
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &carts(), [] {
            carts().flushSave();
            prefs().flush();
        });
}

// Ends references taken from carts() and stockMoved(). The quit handler and a save still put off
// are bound to the old carts object and go with it.
void resetCarts()
{
    cartsInstance().reset();
    stockMovedInstance().reset();
}

}  // namespace kestu
