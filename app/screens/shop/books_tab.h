// The shop's cash book in the ledger: the balance, income and expense, the
// sums per category, the lines with their goods, a sheet for a new line and
// the removal of a line written by hand (kept in the shop's history, and
// cancelled when asked).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QtWidgets/QWidget>

#include "app/widgets/window_modal.h"
#include "kestu_chat.pb.h"
#include "kestu_post.pb.h"
#include "kestu_shop.pb.h"

class QVBoxLayout;

namespace kestu {

class FormInputRow;
class SheetHeader;

// One currency's sums; none where a sum does not fit.
struct BookSums {
    std::string currency;
    std::optional<std::int64_t> balance = 0;
    std::optional<std::int64_t> income = 0;
    std::optional<std::int64_t> expense = 0;
};

struct BookCategory {
    QString name;  // "—" for lines without one
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> sums;  // per currency, in order of first use
};

// Sums of a book kept apart per currency (upper-cased, empty as roubles), in
// the order the currencies first occur; never minor units of two currencies
// added together.
struct BookFigures {
    std::vector<BookSums> currencies;
    std::vector<BookCategory> categories;
    // Some currency's balance is below zero.
    bool negative() const;
};
BookFigures bookFigures(const std::vector<ShopEntry>& entries);

// A figure per currency, joined with " · "; "—" for a sum that does not fit.
QString bookAmountsText(const std::vector<std::pair<std::string, std::optional<std::int64_t>>>& sums);

// "Category · Goods: +2 pcs · note"
QString bookEntryTitle(const ShopEntry& entry);
// "+1 500,00 ₽" or "−300,00 ₽"; empty for an amount of 0.
QString bookEntryAmount(const ShopEntry& entry);

class BooksTab : public QWidget {
    Q_OBJECT
public:
    BooksTab(Chat shop, std::vector<Post> products, bool owner, QWidget* parent = nullptr);

    const std::optional<std::vector<ShopEntry>>& entries() const { return _entries; }
    QCoro::Task<void> _load();
    QCoro::Task<void> _add();
    QCoro::Task<void> _delete(ShopEntry entry);
    // The opening of the entry sheet and of the remove dialog (tests put
    // their own in place).
    using EntrySheetOpener = std::function<QCoro::Task<std::optional<ShopEntry>>(QWidget*, Chat, std::vector<Post>, bool)>;
    using RemoveAsker = std::function<QCoro::Task<std::optional<bool>>(QWidget*, ShopEntry)>;
    static EntrySheetOpener& entrySheetOpener();
    static RemoveAsker& removeAsker();

Q_SIGNALS:
    void rendered();

private:
    void render();
    void fill(QWidget* list, QVBoxLayout* rows);

    Chat _shop;
    std::vector<Post> _products;
    bool _owner;
    std::optional<std::vector<ShopEntry>> _entries;
    QVBoxLayout* _column = nullptr;
    QWidget* _content = nullptr;
};

// A line of the book: the arrow, title, date and writer, the amount; a line
// written by hand is removed with a right click or a long press.
class BookEntryRow : public QWidget {
    Q_OBJECT
public:
    BookEntryRow(ShopEntry entry, std::function<void()> onRemove, QWidget* parent = nullptr);
    const ShopEntry& entry() const { return _entry; }
    bool removable() const { return bool(_onRemove); }
    QSize sizeHint() const override;
    static constexpr int kLongPressMs = 500;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    ShopEntry _entry;
    std::function<void()> _onRemove;
    std::int64_t _pressedAt = -1;
};

class EntrySheet : public WindowModal {
    Q_OBJECT
public:
    EntrySheet(QWidget* window, Chat shop, std::vector<Post> products, bool owner,
               std::shared_ptr<std::optional<ShopEntry>> result);

    void setKind(const std::string& kind);
    void choose(std::optional<Post> product);
    void setRestricted(bool restricted);
    FormInputRow* amountRow() const { return _amount; }
    FormInputRow* moduleRow() const { return _module; }
    FormInputRow* noteRow() const { return _note; }
    FormInputRow* qtyRow() const { return _qty; }
    SheetHeader* header() const { return _header; }
    bool isBusy() const { return _busy; }
    bool offersGoods() const;
    QCoro::Task<void> _save();
    QCoro::Task<void> _pickProduct();

private:
    struct Texts {
        QString amount, module, note, qty;
    };
    void build(const Texts& texts);
    Texts texts() const;

    Chat _shop;
    std::vector<Post> _products;
    bool _owner;
    std::shared_ptr<std::optional<ShopEntry>> _result;
    std::string _kind = "expense";
    std::optional<Post> _product;
    bool _restricted = false;
    bool _busy = false;
    FormInputRow* _amount = nullptr;
    FormInputRow* _module = nullptr;
    FormInputRow* _note = nullptr;
    FormInputRow* _qty = nullptr;
    SheetHeader* _header = nullptr;
};

QCoro::Task<std::optional<ShopEntry>> showEntrySheet(QWidget* context, Chat shop, std::vector<Post> products,
                                                     bool owner);
// The cancel choice, or none when not confirmed.
QCoro::Task<std::optional<bool>> askRemoveEntry(QWidget* context, ShopEntry entry);

}  // namespace kestu
