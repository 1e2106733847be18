// The managers' product sheets: a new product in two steps (its post with
// name and picture, then its price) and the editor of every field of a
// product's shop data. Both answer with the product's post as the server
// returned it, or none when closed otherwise.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "app/widgets/window_modal.h"
#include "kestu_chat.pb.h"
#include "kestu_post.pb.h"

class QLabel;

namespace kestu {

class FormActionRow;
class FormInputRow;
class FormTextField;
class KeyboardSheet;
class SheetHeader;
class SwitchRow;

// The image picker the add-product sheet asks for one picture; tests put
// their own in its place. An empty list: nothing was chosen.
std::function<QCoro::Task<QStringList>(QWidget* context)>& productPicturePicker();

class AddProductSheet : public WindowModal {
    Q_OBJECT
public:
    AddProductSheet(QWidget* window, Chat shop, std::shared_ptr<std::optional<Post>> result);
    ~AddProductSheet() override;

    FormTextField* nameField() const { return _name; }
    FormInputRow* priceRow() const { return _price; }
    SheetHeader* header() const { return _header; }
    FormActionRow* pictureRow() const { return _pictureRow; }
    const std::optional<QString>& picture() const { return _picture; }
    QString error() const { return _error; }
    bool isBusy() const { return _busy; }
    // What the picture row shows for the picked file.
    static QString pictureName(const QString& path);

    QCoro::Task<void> _pick();
    QCoro::Task<void> _create();

private:
    void build(const QString& nameText, const QString& priceText);
    void refresh();
    void rebuildPictureRow();

    Chat _shop;
    std::shared_ptr<std::optional<Post>> _result;
    FormTextField* _name = nullptr;
    FormInputRow* _price = nullptr;
    QWidget* _pictureHolder = nullptr;
    FormActionRow* _pictureRow = nullptr;
    QLabel* _errorLabel = nullptr;
    SheetHeader* _header = nullptr;
    KeyboardSheet* _sheet = nullptr;
    std::optional<QString> _picture;
    QString _error;
    bool _busy = false;
    // What an earlier Add already got from the server: a second Add after a
    // failed step goes on from there, never making a second upload or post.
    std::optional<std::uint64_t> _mediaId;
    std::optional<Post> _created;
    QString _clientPostId;
};

class ProductEditSheet : public WindowModal {
    Q_OBJECT
public:
    ProductEditSheet(QWidget* window, Post post, std::shared_ptr<std::optional<Post>> result);
    ~ProductEditSheet() override;

    FormInputRow* priceRow() const { return _price; }
    FormInputRow* stockRow() const { return _stock; }
    SwitchRow* hiddenRow() const { return _hiddenRow; }
    FormTextField* specsField() const { return _specs; }
    FormTextField* deliveryField() const { return _delivery; }
    FormTextField* paymentField() const { return _payment; }
    SheetHeader* header() const { return _header; }
    bool isBusy() const { return _busy; }
    bool hidden() const { return _hidden; }

    // A typed stock: −1 (unlimited) when empty, any negative number as −1;
    // none for text that is not a whole number or does not fit.
    static std::optional<std::int64_t> readStock(const QString& text);

    QCoro::Task<void> _save();

private:
    struct Texts {
        QString price, stock, specs, delivery, payment;
    };
    void build(const Texts& texts);
    void refresh();
    // The product's currency, roubles when it has none.
    QString currency() const;

    Post _post;
    std::shared_ptr<std::optional<Post>> _result;
    FormInputRow* _price = nullptr;
    FormInputRow* _stock = nullptr;
    SwitchRow* _hiddenRow = nullptr;
    FormTextField* _specs = nullptr;
    FormTextField* _delivery = nullptr;
    FormTextField* _payment = nullptr;
    SheetHeader* _header = nullptr;
    bool _hidden = false;
    bool _busy = false;
};

QCoro::Task<std::optional<Post>> showAddProductSheet(QWidget* context, Chat shop);
QCoro::Task<std::optional<Post>> showProductEditSheet(QWidget* context, Post post);

}  // namespace kestu
