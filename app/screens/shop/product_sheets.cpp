/*
 * Builds the two sheets and runs their requests; an awaitable function opens each one and resumes
 * once it answers. A shared optional carries the post to the caller: the sheet fills it, then
 * answers 1, and any other answer yields none. In both sheets build() makes the widgets and ends
 * with refresh(), which brings them in line with the members. A language change runs build()
 * again, so lasting state lives in members and typed text is read out first. Requests set _busy
 * before they wait and check a QPointer afterwards, as the sheet may be gone by then.
 */
#include "app/screens/shop/product_sheets.h"

#include <limits>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/money.h"
#include "app/protocol/shop.h"
#include "app/screens/shop/shop_controls.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/icons.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

WindowModal::Look productSheetLook()
{
    WindowModal::Look look;
    look.atBottom = true;
    look.maxWidth = 560;
    look.radius = 22;
    return look;
}

// A picture the picker gave: its MIME type, "image/jpeg" when it cannot be
// told; none for a file that is plainly no picture.
std::optional<QString> pictureMime(const QString& path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // The default type is the one Qt gives to content it does not recognise, so such a file passes
    // as a JPEG. One recognised as, say, application/pdf falls through to the end and is refused.
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("image/jpeg");
    const QString name = type.name();
    if (name.startsWith(QLatin1String("image/")))
        return name;
    return std::nullopt;
}


}  // namespace

// Returns a reference to one function object, made on the first call and kept for the life of the
// program. Assigning through the reference replaces the picker for every later _pick().
std::function<QCoro::Task<QStringList>(QWidget*)>& productPicturePicker()
{
    static std::function<QCoro::Task<QStringList>(QWidget*)> pick = [](QWidget* context) {
        return pickMedia(context, PickMediaOptions{});
    };
    return pick;
}

// --- the new product ---

AddProductSheet::AddProductSheet(QWidget* window, Chat shop, std::shared_ptr<std::optional<Post>> result)
    : WindowModal(window, productSheetLook(), 0)
    , _shop(std::move(shop))
    , _result(std::move(result))
    , _clientPostId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("add product sheet"));
    new QVBoxLayout(card());
    card()->layout()->setContentsMargins(0, 0, 0, 0);
    // The first build starts from empty texts and has to come before anything that uses _name or
    // _price, which are null until then.
    build(QString(), QString());
    // Made again in the new words, with what was typed.
    onLanguageChange(this, [this] { build(_name->text(), _price->lineEdit()->text()); });
    open();
    if (QLineEdit* edit = _name->lineEdit())
        edit->setFocus();
}

// Replaces the whole content of the card. The section and row captions are plain strings taken at
// this moment, so new words need new widgets. The picked picture, the error and the progress with
// the server are members and outlast the rebuild.
void AddProductSheet::build(const QString& nameText, const QString& priceText)
{
    // Read before the layout is cleared, because the old field goes with it. On the first build
    // _name is still null and this is false.
    const bool focused = _name && _name->lineEdit() && _name->lineEdit()->hasFocus();
    shopClearLayout(card()->layout());
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    FormTextField::Options name;
    name.text = nameText;
    name.hintOf = [] { return appStrings().shopProductNameHint(); };
    name.title = true;
    name.autofocus = true;
    name.onChanged = [this](const QString&) { refresh(); };
    _name = new FormTextField(name);
    _name->setObjectName(QStringLiteral("product name field"));
    column->addWidget(new FormSection(std::nullopt, {_name}, true));
    _price = new FormInputRow(appStrings().shopPrice(), priceText, QStringLiteral("0"), currencySymbol(shopCurrency("")),
                              KeyboardType::number);
    _price->setObjectName(QStringLiteral("product price row"));
    _pictureHolder = new QWidget;
    new QVBoxLayout(_pictureHolder);
    _pictureHolder->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new FormSection(std::nullopt, {_price, _pictureHolder}));
    _errorLabel = new QLabel(body);
    _errorLabel->setObjectName(QStringLiteral("add product error"));
    // Plain text keeps an error that contains < or & as it is, instead of letting the label read
    // it as markup.
    _errorLabel->setTextFormat(Qt::PlainText);
    _errorLabel->setWordWrap(true);
    followSkinText(_errorLabel, &KestuSkin::danger);
    column->addWidget(_errorLabel);
    _header = new SheetHeader([] { return appStrings().shopNewProduct(); }, [] { return appStrings().commonAdd(); }, {});
    _header->setObjectName(QStringLiteral("add product header"));
    // Cancel does nothing while a request runs; otherwise the sheet could answer 0 although the
    // server is just then making the product.
    _header->setOnCancel([this] {
        if (!_busy)
            answer(0);
    });
    _sheet = new KeyboardSheet(body, QMargins(16, 8, 16, 16), false, _header, card());
    card()->layout()->addWidget(_sheet);
    // Needs the header, the error label and the picture holder, so it comes after all of them are
    // made.
    refresh();
    if (focused)
        _name->lineEdit()->setFocus();
}

AddProductSheet::~AddProductSheet() = default;

// Drops the folders: "/home/me/cat.png" gives "cat.png". The upload sends the same name that the
// row shows.
QString AddProductSheet::pictureName(const QString& path) { return QFileInfo(path).fileName(); }

void AddProductSheet::rebuildPictureRow()
{
    shopClearLayout(_pictureHolder->layout());
    // During a request, or once the post exists, the row gets an empty action, so its picture
    // cannot be changed from here any more.
    const bool locked = _busy || _created.has_value();
    FormAction pick;
    if (!locked)
        pick = [this] { runLogged(_pick(), QStringLiteral("shop: product picture")); };
    _pictureRow = _picture ? new FormActionRow(pictureName(*_picture), std::move(pick), Icons::image)
                           : new FormActionRow(appStrings().shopAddPicture(), std::move(pick), Icons::addPhoto);
    _pictureRow->setObjectName(QStringLiteral("product picture row"));
    _pictureHolder->layout()->addWidget(_pictureRow);
    _pictureRow->show();
}

// Brings the widgets in line with _busy, _created, _picture and _error; call it after changing any
// of them. It also runs on each change of the name, since the name decides whether Add has an
// action.
void AddProductSheet::refresh()
{
    // A name of spaces alone counts as empty, the same test that _create() makes on the trimmed
    // text.
    const bool ready = !_name->text().trimmed().isEmpty();
    _header->setBusy(_busy);
    _header->setAction(ready ? SheetHeader::Action([this] { runLogged(_create(), QStringLiteral("shop: new product")); })
                             : SheetHeader::Action());
    // Once its post exists the name and picture are the product's own.
    if (QLineEdit* edit = _name->lineEdit())
        edit->setReadOnly(_created.has_value());
    rebuildPictureRow();
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    QFont font = _errorLabel->font();
    font.setPixelSize(textPx(12));
    _errorLabel->setFont(font);
    // The error line and the picture row may have changed the height the content needs, so the
    // layout is told to ask again.
    if (_sheet)
        _sheet->updateGeometry();
}

QCoro::Task<void> AddProductSheet::_pick()
{
    // The picker can stay open for long, and the sheet may close or an Add may start meanwhile.
    // Hence everything is checked again after the wait, and members are reached through self.
    QPointer<AddProductSheet> self(this);
    auto picking = productPicturePicker()(this);
    const QStringList files = co_await picking;
    if (!self || files.isEmpty() || self->_busy || self->_created)
        co_return;
    // Only a picture; anything else keeps the previous choice.
    if (!pictureMime(files.first()))
        co_return;
    // Only the first file counts, even if the picker returned several.
    self->_picture = files.first();
    self->refresh();
}

// Goes through up to three steps in order: upload the picture, create the post, set its price.
// Each result is kept in a member as soon as it arrives, and a step whose result is there is
// skipped. If only the price failed, the next Add goes straight to the price and sends what is
// typed then.
QCoro::Task<void> AddProductSheet::_create()
{
    const QString name = _name->text().trimmed();
    const auto price = parseMinor(_price->lineEdit()->text(), "RUB");
    if (name.isEmpty() || !price || _busy)
        co_return;
    // Taken before the first wait. After each co_await it must be checked before any member is
    // touched, because the coroutine can outlive the sheet.
    QPointer<AddProductSheet> self(this);
    _busy = true;
    _error.clear();
    refresh();
    try {
        if (!_created) {
            if (_picture && !_mediaId) {
                const QString path = *_picture;
                QFile file(path);
                // A file that cannot be opened, for example one deleted since it was picked, takes
                // the same way as a failed request: the catch below shows the text and unlocks the
                // sheet.
                if (!file.open(QIODevice::ReadOnly))
                    throw std::runtime_error(file.errorString().toStdString());
                const QByteArray bytes = file.readAll();
                // The type is worked out again from the file as it is now; should it no longer
                // count as a picture, it is sent as a JPEG.
                const QString mime = pictureMime(path).value_or(QStringLiteral("image/jpeg"));
                auto uploading = media().upload(bytes, pictureName(path), mime);
                const Attachment stored = co_await uploading;
                if (!self)
                    co_return;
                _mediaId = stored.id();
            }
            CreatePostOptions options;
            options.text = name;
            // The picture is optional: without one the post is created with no media ids.
            if (_mediaId)
                options.mediaIds = {*_mediaId};
            // A reply lost on the way does not make a second post either.
            options.clientPostId = _clientPostId;
            auto creating = api::createPost(session().api(), QStringLiteral("shop"), _shop.id(),
                                            QStringLiteral("product"), _shop.is_public(), options);
            Post post = co_await creating;
            if (!self)
                co_return;
            _created = std::move(post);
        }
        auto pricing = api::upsertProduct(session().api(), _created->id(), *price);
        Post product = co_await pricing;
        if (!self)
            co_return;
        *_result = std::move(product);
        // The result has to be stored before this, as the answer lets the waiting caller go on and
        // read it.
        answer(1);
    } catch (...) {
        // The text is made first because it uses only the exception in flight and no member, so it
        // needs no living sheet.
        const QString text = friendlyError(std::current_exception());
        if (!self)
            co_return;
        // Unlocks the sheet for another try. _mediaId and _created stay as they are, which is what
        // lets the next Add resume.
        _busy = false;
        _error = text;
        refresh();
    }
}

// --- editing a product ---

ProductEditSheet::ProductEditSheet(QWidget* window, Post post, std::shared_ptr<std::optional<Post>> result)
    : WindowModal(window, productSheetLook(), 0)
    , _post(std::move(post))
    , _result(std::move(result))
{
    setObjectName(QStringLiteral("product edit sheet"));
    const Product& p = _post.product();
    // Set before build(), which hands it to the switch. It is not among Texts because the member
    // itself outlasts a rebuild.
    _hidden = p.hidden();
    new QVBoxLayout(card());
    card()->layout()->setContentsMargins(0, 0, 0, 0);
    Texts texts;
    // A price of 0 is shown as an empty field with the hint "0", and _save() reads an empty field
    // back as 0, so the value survives opening and saving.
    texts.price = p.price_minor() == 0 ? QString() : formatMinorPlain(p.price_minor(), currency().toStdString());
    // A negative stock is shown as an empty field, which readStock() turns into −1 again; a stock
    // of 0 is shown as "0" and stays distinct from unlimited.
    texts.stock = p.stock() < 0 ? QString() : QString::number(p.stock());
    texts.specs = QString::fromStdString(p.specs());
    texts.delivery = QString::fromStdString(p.delivery());
    texts.payment = QString::fromStdString(p.payment());
    build(texts);
    // Made again in the new words, with what was typed.
    onLanguageChange(this, [this] {
        build({_price->lineEdit()->text(), _stock->lineEdit()->text(), _specs->text(), _delivery->text(),
               _payment->text()});
    });
    open();
}

// The same code picks the symbol, formats the stored price and parses the typed one, so a price is
// read back in the currency it was written in.
QString ProductEditSheet::currency() const
{
    const std::string& code = _post.product().currency();
    return code.empty() ? QStringLiteral("RUB") : QString::fromStdString(code);
}

// Makes all rows anew from the given texts. The caller has to hand over copies, as the old fields
// are cleared first.
void ProductEditSheet::build(const Texts& texts)
{
    shopClearLayout(card()->layout());
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const AppLocalizations& s = appStrings();
    _price = new FormInputRow(s.shopPrice(), texts.price, QStringLiteral("0"), currencySymbol(currency().toStdString()),
                              KeyboardType::number);
    _price->setObjectName(QStringLiteral("product price row"));
    _stock = new FormInputRow(s.shopStock(), texts.stock, s.shopInStock(), std::nullopt, KeyboardType::number);
    _stock->setObjectName(QStringLiteral("product stock row"));
    // The switch reports into _hidden, and refresh() sets the row from it again, so the member is
    // the one value that _save() sends.
    _hiddenRow = new SwitchRow(s.shopHidden(), QString(), _hidden, [this](bool on) {
        _hidden = on;
        refresh();
    });
    _hiddenRow->setObjectName(QStringLiteral("product hidden row"));
    column->addWidget(new FormSection(std::nullopt, {_price, _stock, _hiddenRow}, true));
    const auto textField = [&](const QString& text, std::function<QString()> hint, const char* object) {
        FormTextField::Options options;
        options.text = text;
        options.hintOf = std::move(hint);
        options.maxLines = std::nullopt;
        auto* field = new FormTextField(options);
        field->setObjectName(QString::fromLatin1(object));
        return field;
    };
    _specs = textField(texts.specs, [] { return appStrings().shopSpecsHint(); }, "product specs field");
    _delivery = textField(texts.delivery, [] { return appStrings().shopDeliveryHint(); }, "product delivery field");
    _payment = textField(texts.payment, [] { return appStrings().shopPaymentHint(); }, "product payment field");
    column->addWidget(new FormSection(s.shopSpecs(), {_specs}));
    column->addWidget(new FormSection(s.shopDelivery(), {_delivery}));
    column->addWidget(new FormSection(s.shopPayment(), {_payment}));
    _header = new SheetHeader([] { return appStrings().shopProduct(); }, [] { return appStrings().commonDone(); },
                              [this] { runLogged(_save(), QStringLiteral("shop: save product")); });
    _header->setObjectName(QStringLiteral("product edit header"));
    // As in the other sheet, Cancel is ignored during a request, so a save under way is not
    // reported as closed without one.
    _header->setOnCancel([this] {
        if (!_busy)
            answer(0);
    });
    auto* sheet = new KeyboardSheet(body, QMargins(16, 8, 16, 16), false, _header, card());
    card()->layout()->addWidget(sheet);
    refresh();
}

ProductEditSheet::~ProductEditSheet() = default;

// Reads sign and digits by hand. "12" goes 1, then 1 * 10 + 2 = 12; " 7 " gives 7; "-5" gives −1;
// "-", "+5" and "1.5" give none.
std::optional<std::int64_t> ProductEditSheet::readStock(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return -1;
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QStringView digits = QStringView(text).mid(negative ? 1 : 0);
    if (digits.isEmpty())
        return std::nullopt;
    std::int64_t value = 0;
    for (QChar c : digits) {
        // Compares with ASCII '0' to '9' on purpose narrow: digits of other scripts are refused,
        // since the subtraction below holds for these ten alone.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // A number that does not fit is refused like any other bad text.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c.unicode() - u'0', &value))
            return std::nullopt;
    }
    // The digits of a negative number are still checked, but their value is dropped, so "-0" is −1
    // as well.
    return negative ? -1 : value;
}

// Unlike in the other sheet, only the header and the switch follow _busy; the text rows keep what
// was typed.
void ProductEditSheet::refresh()
{
    _header->setBusy(_busy);
    _hiddenRow->setValue(_hidden);
    _hiddenRow->setEnabled(!_busy);
}

QCoro::Task<void> ProductEditSheet::_save()
{
    if (_busy)
        co_return;
    // The local name hides the method, hence the this-> in the call.
    const QString currency = this->currency();
    const QString priceText = _price->lineEdit()->text().trimmed();
    std::int64_t price = 0;
    if (!priceText.isEmpty()) {
        const auto parsed = parseMinor(priceText, currency.toStdString());
        // Unreadable text is told apart from an empty field: empty means 0, while this shows the
        // hint and sends nothing.
        if (!parsed) {
            showAppToast(appStrings().shopPriceHint());
            co_return;
        }
        price = *parsed;
    }
    const auto stock = readStock(_stock->lineEdit()->text());
    if (!stock)
        co_return;
    QPointer<ProductEditSheet> self(this);
    // Set only after the typed values have been read, so the early returns above leave the sheet
    // usable.
    _busy = true;
    refresh();
    // All fields are sent each time, not just the changed ones. Those left alone go back as they
    // were filled in at opening, with the outer spaces trimmed from the texts.
    ProductOptions options;
    options.currency = currency;
    options.stock = *stock;
    options.specs = _specs->text().trimmed();
    options.delivery = _delivery->text().trimmed();
    options.payment = _payment->text().trimmed();
    options.hidden = _hidden;
    try {
        auto saving = api::upsertProduct(session().api(), _post.id(), price, options);
        Post saved = co_await saving;
        if (!self)
            co_return;
        *_result = std::move(saved);
        answer(1);
    } catch (const ApiException& error) {
        if (!self)
            co_return;
        // When the API refuses, the sheet stays open and can be saved again; nothing is rebuilt,
        // so the typed text is kept.
        _busy = false;
        refresh();
        showAppToast(error.message());
    }
}

// --- opening them ---

QCoro::Task<std::optional<Post>> showAddProductSheet(QWidget* context, Chat shop)
{
    if (!context)
        co_return std::nullopt;
    // Held by this coroutine and by the sheet together, so it can still be read if the sheet is
    // destroyed after answering.
    auto result = std::make_shared<std::optional<Post>>();
    // The sheet is given the window and not the asking widget, so the tie to that widget has to be
    // made separately below.
    QPointer<AddProductSheet> sheet = new AddProductSheet(context->window(), std::move(shop), result);
    // Asked for a screen that has gone since: the sheet goes too.
    closeWithOwner(sheet.data(), context, [sheet] { sheet->answer(0); });
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    if (answered != 1)
        co_return std::nullopt;
    co_return *result;
}

// Works like showAddProductSheet. The post is taken by value and the sheet does not write its
// edits into it; the caller gets the server's post back and has to put it in place itself.
QCoro::Task<std::optional<Post>> showProductEditSheet(QWidget* context, Post post)
{
    if (!context)
        co_return std::nullopt;
    auto result = std::make_shared<std::optional<Post>>();
    QPointer<ProductEditSheet> sheet = new ProductEditSheet(context->window(), std::move(post), result);
    closeWithOwner(sheet.data(), context, [sheet] { sheet->answer(0); });
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    // Any answer but 1 means that no saved post was stored, so the caller should keep the post it
    // has.
    if (answered != 1)
        co_return std::nullopt;
    co_return *result;
}

}  // namespace kestu
