// The buyer's carts, one per shop, kept on the device under the signed-in
// account until checkout; and `stockMoved`, the counter that tells screens
// showing stock that some changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include "app/core/value_notifier.h"

namespace kestu {

class Post;
class PrefsWriter;
class Session;

// One product in a cart: the post as it was when it came in (or when the
// cart sheet last refreshed it) and the units wanted.
struct CartEntry {
    std::shared_ptr<const Post> post;
    std::int64_t qty = 0;

    std::uint64_t postId() const;
};

// The sum of a cart's lines in one currency; none when it does not fit.
struct CartTotal {
    std::string currency;  // upper case; empty codes count as roubles
    std::optional<std::int64_t> minor;
};

class Carts : public QObject {
    Q_OBJECT
public:
    explicit Carts(QObject* parent = nullptr);
    ~Carts() override;

    // Puts the product into its shop's cart (the post's owner) or raises its
    // units, capped by what is available now.
    void add(const Post& post, std::int64_t qty = 1);
    // 0 or less removes the line; more is capped by the line's own post.
    void setQty(std::uint64_t shopId, std::uint64_t postId, std::int64_t qty);
    // Takes a fresher copy of a line's post and caps the line by it; a line
    // left with no units goes.
    void refresh(const Post& post);
    void clear(std::uint64_t shopId);

    // Per currency, in the order the currencies first appear.
    std::vector<CartTotal> total(std::uint64_t shopId) const;
    // The sum of units; none when it does not fit.
    std::int64_t count(std::uint64_t shopId) const;
    // The shop's lines in the order they came in; empty without a cart.
    const std::vector<CartEntry>& of(std::uint64_t shopId) const;
    // The shops with a cart, in the order their first line came in.
    std::vector<std::uint64_t> shops() const;

    // Reads the carts of `accountId` ("kestu.carts.<id>"), replacing what the
    // model held; 0 leaves it empty. The value once shared by every account
    // ("kestu.carts") goes to the first account that loads. A damaged value
    // keeps the shops read before the damage.
    void load(std::int64_t accountId);
    std::int64_t account() const { return _account; }

    // The stored form of what the model holds.
    QByteArray storedForm() const;
    // Writes a pending save now and waits for the saves under way (saves
    // otherwise start on the next turn of the event loop, so a burst of
    // changes writes once, and are encoded on a worker thread).
    void flushSave();
    // The saves that were encoded so far.
    int saves() const;

    static QString storageKey(std::int64_t accountId);

Q_SIGNALS:
    void changed();

private:
    struct ShopCart {
        std::uint64_t shopId = 0;
        std::vector<CartEntry> lines;
    };

    ShopCart* shopCart(std::uint64_t shopId);
    const ShopCart* shopCart(std::uint64_t shopId) const;
    void dropEmpty(std::uint64_t shopId);
    static std::int64_t _capped(const Post& post, std::int64_t wanted);
    void _changed();
    void _save();
    static QByteArray encode(const std::vector<ShopCart>& shops);

    std::vector<ShopCart> _shops;
    std::int64_t _account = 0;
    bool _savePending = false;
    std::unique_ptr<PrefsWriter> _writer;
};

// The app's carts, created empty on first use.
Carts& carts();
// Counted up whenever stock or reservations change.
ValueNotifier<int>& stockMoved();
// Start-up, before the settings: the carts of the account the session will
// resume (the cached one), and the last save written before the program
// ends.
void loadStartCarts();
// Loads the carts of each account the session opens (and none once it
// leaves one), and forgets the order chats' counts on every change of
// account; at once when the session has an account open already.
void installShopAccounts(Session& session);
// Tests: forget both.
void resetCarts();

}  // namespace kestu
