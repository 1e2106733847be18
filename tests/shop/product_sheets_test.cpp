// The managers' product sheets offscreen against the fake server: a new
// product is its post and then its price, a failed step is taken again
// without a second upload or post, the picture goes up under its file name;
// the editor shows and saves empty price and stock as free and unlimited and
// refuses what it cannot read.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/l10n/app_localizations.h"
#include "app/protocol/wire.h"
#include "app/screens/shop/product_sheets.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"
#include "tests/shop/shop_fixture.h"
#include "tests/support/pictures.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

constexpr std::uint64_t kSheetShop = 52;

// Signs Anna in and has the fake server answer the three requests a sheet makes: the picture
// upload, the post and the price. Requests are kept in the order they came, and failCreate and
// failUpsert are read anew on each request, so a test can refuse one try of a sheet and let its
// next try through.
class ProductSheetsTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        signIn({Account{anna, QStringLiteral("tok-anna")}});
        shop.set_id(kSheetShop);
        shop.set_kind("shop");
        shop.set_is_public(true);
        window = std::make_unique<QWidget>();
        window->resize(600, 800);
        installAppMessenger(window.get());
        window->show();
        // A refused post leaves created as it was, so created counts posts made while posts()
        // counts posts asked for. The first post made gets id 701.
        server.on(Envelope::kCreatePostRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            if (failCreate)
                return refusal("busy");
            Envelope reply;
            Post* post = reply.mutable_post_response()->mutable_post();
            post->set_id(700 + std::uint64_t(++created));
            post->set_kind(request.create_post_request().kind());
            post->set_text(request.create_post_request().text());
            return reply;
        });
        server.on(Envelope::kProductUpsertRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            // Recorded before the refusal is decided, so upserts also holds the refused tries:
            // after one refusal and one success it has two entries, and index 1 is the accepted
            // one.
            upserts.push_back(request.product_upsert_request());
            if (failUpsert)
                return refusal("the price did not take");
            Envelope reply;
            Post* post = reply.mutable_post_response()->mutable_post();
            post->set_id(request.product_upsert_request().post_id());
            post->set_kind("product");
            post->mutable_product()->set_price_minor(request.product_upsert_request().price_minor());
            return reply;
        });
        server.onHttp("POST", "/upload", [this](const HttpRequest& request) {
            uploadsSeen.push_back(request);
            Attachment attachment;
            attachment.set_id(4242);
            return HttpResponse{200, {}, wire::encode(attachment)};
        });
        // The picker is a function shared beyond this fixture, so the old one is kept for
        // TearDown. The replacement reads picked when it is called; a test sets picked before each
        // _pick().
        saved = productPicturePicker();
        productPicturePicker() = [this](QWidget*) -> QCoro::Task<QStringList> { co_return picked; };
    }

    void TearDown() override
    {
        // The replacement picker holds this, so it must not outlive the fixture. The window goes
        // next, before the base fixture is taken down.
        productPicturePicker() = saved;
        window.reset();
        SessionFixture::TearDown();
    }

    static Envelope refusal(const char* reason)
    {
        Envelope reply;
        reply.mutable_error()->set_reason(reason);
        return reply;
    }

    int posts() const
    {
        int n = 0;
        for (const Envelope& e : server.received())
            n += e.payload_case() == Envelope::kCreatePostRequest;
        return n;
    }

    // In order of arrival, refused tries included, so a test can compare the first try with the
    // one after it.
    std::vector<CreatePostRequest> postRequests() const
    {
        std::vector<CreatePostRequest> out;
        for (const Envelope& e : server.received())
            if (e.payload_case() == Envelope::kCreatePostRequest)
                out.push_back(e.create_post_request());
        return out;
    }

    QString writePicture(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // EXPECT_TRUE because gtest's ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodedImage(8, 8, "PNG"));
        return path;
    }

    Chat shop;
    std::unique_ptr<QWidget> window;
    std::function<QCoro::Task<QStringList>(QWidget*)> saved;
    QStringList picked;
    QTemporaryDir dir;
    int created = 0;
    bool failCreate = false;
    bool failUpsert = false;
    std::vector<ProductUpsertRequest> upserts;
    std::vector<HttpRequest> uploadsSeen;
};

TEST_F(ProductSheetsTest, ANewProductIsItsPostThenItsPrice)
{
    // Shared with the sheet, which puts the finished post here before it goes away; the test reads
    // it after the sheet is deleted.
    auto result = std::make_shared<std::optional<Post>>();
    auto* sheet = new AddProductSheet(window.get(), shop, result);
    // Turns null when the sheet is deleted. After a successful _create or _save the raw pointer
    // may dangle, so the tests look at alive first.
    QPointer<AddProductSheet> alive(sheet);
    ASSERT_TRUE(waitUntil([sheet] { return sheet->nameField()->lineEdit()->hasFocus(); }));
    EXPECT_FALSE(sheet->header()->actionButton()->hasTap()) << "no name, no Add";

    sheet->nameField()->lineEdit()->setText(QStringLiteral("  Trekking poles "));
    // An empty price: Add is there, and does nothing.
    EXPECT_TRUE(sheet->header()->actionButton()->hasTap());
    await(sheet->_create());
    EXPECT_EQ(posts(), 0);

    // The space groups thousands and the comma is the decimal mark: 1234.50 becomes 123450 in
    // minor units.
    sheet->priceRow()->lineEdit()->setText(QStringLiteral("1 234,50"));
    await(sheet->_create());
    ASSERT_TRUE(waitUntil([&alive] { return !alive; })) << "closed with the product";
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->product().price_minor(), 123450);
    const auto asked = postRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].owner_kind(), "shop");
    EXPECT_EQ(asked[0].owner_id(), kSheetShop);
    EXPECT_EQ(asked[0].kind(), "product");
    EXPECT_EQ(asked[0].text(), "Trekking poles");
    EXPECT_TRUE(asked[0].is_public());
    EXPECT_EQ(asked[0].media_ids_size(), 0);
    ASSERT_EQ(upserts.size(), 1u);
    EXPECT_EQ(upserts[0].price_minor(), 123450);
    EXPECT_EQ(upserts[0].currency(), "");
    EXPECT_EQ(upserts[0].stock(), -1);
    EXPECT_FALSE(upserts[0].hidden());
}

// One sheet, three tries. The first uploads and is refused the post; the second reuses the upload,
// makes the post and is refused the price; the third sends only the price. That gives one upload,
// two post requests of which one succeeds, and two price requests.
TEST_F(ProductSheetsTest, AFailedStepIsTakenAgainWithoutASecondUploadOrPost)
{
    auto result = std::make_shared<std::optional<Post>>();
    auto* sheet = new AddProductSheet(window.get(), shop, result);
    QPointer<AddProductSheet> alive(sheet);
    // A picture whose type cannot be told, in a folder whose path is not
    // the name.
    const QString unknown = dir.filePath(QStringLiteral("poles photo"));
    QFile file(unknown);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x01\x02 some bytes of a camera nobody knows");
    file.close();
    picked = {unknown};
    await(sheet->_pick());
    // An unknown type is let through as a picture, and the upload's content type falls back to
    // image/jpeg, checked at the end. A file known to be something else, such as the song in the
    // next test, is turned down.
    ASSERT_TRUE(sheet->picture());
    EXPECT_EQ(AddProductSheet::pictureName(*sheet->picture()), QStringLiteral("poles photo"));
    sheet->nameField()->lineEdit()->setText(QStringLiteral("Poles"));
    sheet->priceRow()->lineEdit()->setText(QStringLiteral("10"));

    // The post fails: the upload is kept.
    failCreate = true;
    await(sheet->_create());
    ASSERT_TRUE(alive);
    EXPECT_FALSE(sheet->isBusy());
    EXPECT_FALSE(sheet->error().isEmpty());
    ASSERT_EQ(uploadsSeen.size(), 1u);

    // Then the price fails: the post is kept.
    failCreate = false;
    failUpsert = true;
    await(sheet->_create());
    ASSERT_TRUE(alive);
    EXPECT_EQ(sheet->error(), QStringLiteral("the price did not take"));
    EXPECT_EQ(posts(), 2);
    EXPECT_EQ(created, 1);
    // Once the post exists, a new name or picture could no longer reach it through this sheet,
    // since later tries send only the price, so both are locked.
    EXPECT_TRUE(sheet->nameField()->lineEdit()->isReadOnly()) << "the post's name is what was made";
    EXPECT_FALSE(sheet->pictureRow()->isTappable());

    failUpsert = false;
    await(sheet->_create());
    EXPECT_TRUE(waitUntil([&alive] { return !alive; }));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->id(), 701u);
    EXPECT_EQ(uploadsSeen.size(), 1u) << "one upload";
    EXPECT_EQ(created, 1) << "one post";
    EXPECT_EQ(posts(), 2);
    ASSERT_EQ(upserts.size(), 2u);
    EXPECT_EQ(upserts[1].post_id(), 701u);

    const auto asked = postRequests();
    ASSERT_EQ(asked[1].media_ids_size(), 1);
    EXPECT_EQ(asked[1].media_ids(0), 4242u);
    EXPECT_EQ(asked[0].client_post_id(), asked[1].client_post_id()) << "the server may tell a repeat";
    const HttpRequest& upload = uploadsSeen.front();
    // The name has a space and travels percent-encoded in the header, so it is decoded before the
    // comparison.
    EXPECT_EQ(QByteArray::fromPercentEncoding(upload.header("x-filename")), QByteArray("poles photo")) << "never the path";
    EXPECT_EQ(upload.header("content-type"), QByteArray("image/jpeg")) << "a type nobody could tell";
}

TEST_F(ProductSheetsTest, APickThatIsNoPictureKeepsTheChoice)
{
    auto result = std::make_shared<std::optional<Post>>();
    auto* sheet = new AddProductSheet(window.get(), shop, result);
    picked = {writePicture(QStringLiteral("cover.png"))};
    await(sheet->_pick());
    ASSERT_TRUE(sheet->picture());
    const QString first = *sheet->picture();
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    QFile file(song);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because the data holds zero bytes: built from a plain C string, the
    // array would end after four bytes.
    file.write(QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10));
    file.close();
    // First a file that is known to be no picture, then an empty list, as when nothing was chosen.
    // Neither may clear or replace the cover.
    for (const QStringList& pick : {QStringList{song}, QStringList{}}) {
        picked = pick;
        await(sheet->_pick());
        EXPECT_EQ(sheet->picture(), first);
    }
    sheet->answer(0);
}

TEST_F(ProductSheetsTest, TheEditorShowsAndSavesFreeAndUnlimited)
{
    // Prices are in minor units and shown with two decimals: 5 reads 0.05 and 123450 reads
    // 1234.50, without grouping. A stock of -1 shows as empty while 0 shows as 0, so unlimited and
    // sold out stay apart.
    const struct {
        std::int64_t price;
        std::string currency;
        std::int64_t stock;
        const char* priceText;
        const char* stockText;
    } cases[] = {
        {0, "", -1, "", ""},
        {5, "RUB", 3, "0.05", "3"},
        {123450, "EUR", 0, "1234.50", "0"},
    };
    for (const auto& c : cases) {
        Post post = productPost(9, kSheetShop, c.price, c.stock, 0, c.currency);
        post.mutable_product()->set_specs("Colour: black");
        auto result = std::make_shared<std::optional<Post>>();
        auto* sheet = new ProductEditSheet(window.get(), post, result);
        EXPECT_EQ(sheet->priceRow()->lineEdit()->text(), QString::fromLatin1(c.priceText)) << c.price;
        EXPECT_EQ(sheet->stockRow()->lineEdit()->text(), QString::fromLatin1(c.stockText)) << c.stock;
        EXPECT_EQ(sheet->specsField()->text(), QStringLiteral("Colour: black"));
        upserts.clear();
        await(sheet->_save());
        ASSERT_EQ(upserts.size(), 1u);
        EXPECT_EQ(upserts[0].price_minor(), c.price) << "saved unchanged";
        EXPECT_EQ(upserts[0].stock(), c.stock);
        // A product stored without a currency is saved with RUB; one that has a currency keeps it.
        EXPECT_EQ(upserts[0].currency(), c.currency.empty() ? "RUB" : c.currency);
        ASSERT_TRUE(result->has_value());
    }
}

TEST_F(ProductSheetsTest, TheEditorRefusesWhatItCannotRead)
{
    Post post = productPost(9, kSheetShop, 100, -1);
    auto result = std::make_shared<std::optional<Post>>();
    auto* sheet = new ProductEditSheet(window.get(), post, result);
    QPointer<ProductEditSheet> alive(sheet);
    sheet->priceRow()->lineEdit()->setText(QStringLiteral("12,3,4"));
    await(sheet->_save());
    EXPECT_EQ(appMessenger()->currentText(), appStrings().shopPriceHint());
    EXPECT_TRUE(upserts.empty());

    // The price is made readable first, so that in the loop only the stock can be what stops the
    // save.
    sheet->priceRow()->lineEdit()->setText(QStringLiteral("10"));
    for (const char* stock : {"abc", "1.5", "99999999999999999999", "-", "+3"}) {
        sheet->stockRow()->lineEdit()->setText(QString::fromLatin1(stock));
        await(sheet->_save());
        EXPECT_TRUE(upserts.empty()) << stock;
        EXPECT_TRUE(alive);
        EXPECT_FALSE(sheet->isBusy());
    }

    // A typed negative is unlimited; the hidden switch and trimmed texts go.
    sheet->stockRow()->lineEdit()->setText(QStringLiteral(" -7 "));
    // The field may hold a single-line or a multi-line editor; lineEdit() is null in the latter
    // case, so the text goes to whichever is there.
    sheet->deliveryField()->lineEdit() ? sheet->deliveryField()->lineEdit()->setText(QStringLiteral("  Post  "))
                                       : sheet->deliveryField()->textEdit()->setPlainText(QStringLiteral("  Post  "));
    QTest::mouseClick(sheet->hiddenRow(), Qt::LeftButton);
    EXPECT_TRUE(sheet->hidden());
    failUpsert = true;
    await(sheet->_save());
    ASSERT_TRUE(alive) << "a refusal keeps the sheet";
    EXPECT_FALSE(sheet->isBusy());
    EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("the price did not take"));
    failUpsert = false;
    await(sheet->_save());
    EXPECT_TRUE(waitUntil([&alive] { return !alive; }));
    ASSERT_EQ(upserts.size(), 2u);
    // The spaces around -7 are dropped and a number below zero is saved as -1.
    EXPECT_EQ(upserts[1].stock(), -1);
    EXPECT_TRUE(upserts[1].hidden());
    EXPECT_EQ(upserts[1].delivery(), "Post");
    EXPECT_EQ(upserts[1].price_minor(), 1000);
}

TEST(ProductEditStock, ReadsWholeNumbersOnly)
{
    // nullopt means unreadable and is kept apart from -1, unlimited, which blank text and the
    // negative numbers here give. 9223372036854775807 is the largest value that fits; one more is
    // refused instead of wrapping round.
    const struct {
        const char* text;
        std::optional<std::int64_t> stock;
    } cases[] = {
        {"", -1}, {"  ", -1}, {"0", 0}, {"12", 12}, {" 12 ", 12}, {"-1", -1}, {"-99", -1},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()}, {"9223372036854775808", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"1e3", std::nullopt}, {"٣", std::nullopt}, {"--1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProductEditSheet::readStock(QString::fromUtf8(c.text)), c.stock) << c.text;
}

}  // namespace
}  // namespace kestu::tests
