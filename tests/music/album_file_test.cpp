/*
 * Pins down the album file format from both sides: the exact JSON bytes encodeQalbum writes, and
 * which bytes decodeQalbum turns into an AlbumCardData or refuses with an empty result. Writing
 * keeps outer spaces as they are; trimming and validation happen on reading, so a round trip can
 * change a text or fail. Making a file name from a title and recognising one are covered last.
 */
#include <gtest/gtest.h>

#include "app/media_views/attachment_view.h"
#include "app/music/album_file.h"
#include "kestu_profile.pb.h"

namespace kestu::tests {
namespace {

// The outer spaces in the artist show where trimming happens: the written bytes keep them, the
// card read back does not.
Album sampleAlbum(const char* title)
{
    Album album;
    album.set_id(4242);
    album.set_title(title);
    album.set_artist("  The Quiet Hours ");
    album.set_year(1999);
    album.add_tracks()->set_id(1);
    album.add_tracks()->set_id(2);
    album.add_tracks()->set_id(3);
    album.mutable_cover()->set_id(77);
    album.mutable_cover()->set_size(12345);
    return album;
}

TEST(AlbumFileTest, WritesTheFixedBytes)
{
    // Quotes and the line break come out escaped, while the slash and é stay as they are, é as its
    // two UTF-8 bytes.
    Album album = sampleAlbum("Night \"Trains\"\n/é");
    EXPECT_EQ(encodeQalbum(album),
              QByteArray("{\"v\":1,\"id\":\"4242\",\"title\":\"Night \\\"Trains\\\"\\n/\xC3\xA9\",\"artist\":\"  The "
                         "Quiet Hours \",\"year\":1999,\"tracks\":3,\"cover\":77,\"coverSize\":12345}"));
    // Unset fields are still written, as an empty string or 0, so the keys and their order stay
    // fixed.
    Album bare;
    bare.set_id(5);
    bare.set_title("x");
    EXPECT_EQ(encodeQalbum(bare), QByteArray("{\"v\":1,\"id\":\"5\",\"title\":\"x\",\"artist\":\"\",\"year\":0,"
                                             "\"tracks\":0,\"cover\":0,\"coverSize\":0}"));
}

TEST(AlbumFileTest, RoundTripsWithTrimmedTexts)
{
    const Album album = sampleAlbum("  Night Trains ");
    const auto card = decodeQalbum(encodeQalbum(album));
    ASSERT_TRUE(card);
    EXPECT_EQ(*card, (AlbumCardData{4242, QStringLiteral("Night Trains"), QStringLiteral("The Quiet Hours"), 1999, 3,
                                    77, 12345}));
    // Re-encoding the summary gives the same bytes again.
    const AlbumCardData of = AlbumCardData::of(album);
    // This holds because AlbumCardData::of keeps the texts untrimmed; a trimmed summary would
    // write other bytes.
    EXPECT_EQ(encodeQalbum(of), encodeQalbum(album));
    EXPECT_FALSE(decodeQalbum(encodeQalbum(sampleAlbum("   "))));
}

TEST(AlbumFileTest, ReadsOnlyWellFormedFiles)
{
    struct Case {
        const char* json;
        std::optional<std::int64_t> id;
        std::int64_t year = 0;
        std::int64_t cover = 0;
    };
    // The version is compared as a number, so 1.0 passes and the string "1" does not. The id must
    // be a string of digits, above zero and within 64 bits, with outer spaces allowed. An unusable
    // year or cover does not refuse the file but reads as 0, as with "2001", 1.5 and 2e3, while -5
    // is kept.
    const Case cases[] = {
        {R"({"v":1,"id":"9","title":"A","year":2001,"cover":5})", 9, 2001, 5},
        {R"({"v":1.0,"id":" 12 ","title":"A"})", 12},
        {R"({"v":1,"id":9,"title":"A"})", std::nullopt},
        {R"({"v":1,"id":"0","title":"A"})", std::nullopt},
        {R"({"v":1,"id":"-7","title":"A"})", std::nullopt},
        {R"({"v":1,"id":"+7","title":"A"})", std::nullopt},
        {R"({"v":1,"id":"7x","title":"A"})", std::nullopt},
        {R"({"v":1,"id":"99999999999999999999","title":"A"})", std::nullopt},
        {R"({"v":2,"id":"9","title":"A"})", std::nullopt},
        {R"({"v":"1","id":"9","title":"A"})", std::nullopt},
        {R"({"id":"9","title":"A"})", std::nullopt},
        {R"({"v":1,"id":"9","title":"  "})", std::nullopt},
        {R"({"v":1,"id":"9","title":5})", std::nullopt},
        {R"({"v":1,"id":"9","title":"A","year":"2001","cover":1.5})", 9, 0, 0},
        {R"({"v":1,"id":"9","title":"A","year":2e3,"extra":[1,{"x":null}]})", 9, 0},
        {R"({"v":1,"id":"9","title":"A","year":-5})", 9, -5},
        {R"([{"v":1,"id":"9","title":"A"}])", std::nullopt},
        {R"({"v":1,"id":"9","title":"A",})", std::nullopt},
        {R"({"v":1,"id":"9","title":"A"} x)", std::nullopt},
        {R"({"v":01,"id":"9","title":"A"})", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto card = decodeQalbum(QByteArray(c.json));
        EXPECT_EQ(card.has_value(), c.id.has_value()) << c.json;
        if (card && c.id) {
            EXPECT_EQ(card->id, *c.id) << c.json;
            EXPECT_EQ(card->year, c.year) << c.json;
            EXPECT_EQ(card->cover, c.cover) << c.json;
        }
    }
}

TEST(AlbumFileTest, KeepsCharactersBeyondTheBasicPlane)
{
    // Written as whole code points in UTF-8, read back the same.
    const struct {
        QString title;
        // Where the letter a follows \xBD the literal is split in two, because a hex escape would
        // otherwise take the a as one more digit.
        QByteArray written;
    } cases[] = {
        {QStringLiteral("Night \U0001F319"), "Night \xF0\x9F\x8C\x99"},
        {QStringLiteral("\U00020000\U0001F3B5x"), "\xF0\xA0\x80\x80\xF0\x9F\x8E\xB5x"},
        // A half without its other half has no UTF-8 form: U+FFFD in its place.
        {QString(QChar(0xD83C)) + u'a' + QChar(0xDF19), "\xEF\xBF\xBD" "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        AlbumCardData card;
        card.id = 3;
        card.title = c.title;
        const QByteArray bytes = encodeQalbum(card);
        EXPECT_TRUE(bytes.contains("\"title\":\"" + c.written + '"')) << bytes.constData();
        const auto read = decodeQalbum(bytes);
        ASSERT_TRUE(read) << bytes.constData();
        // Compared with the written bytes and not with the original title, since a lone half comes
        // back as U+FFFD.
        EXPECT_EQ(read->title, QString::fromUtf8(c.written)) << bytes.constData();
    }
}

TEST(AlbumFileTest, ReadsEscapedSurrogatesOnlyInPairs)
{
    // The raw strings leave the escapes for the decoder. D83C and DF19 join as 0x10000 + 0x3C ×
    // 0x400 + 0x319 = 0x1F319; a half that is alone, followed by something else or in reversed
    // order refuses the whole file.
    const struct {
        const char* title;
        std::optional<QString> read;
    } cases[] = {
        {R"(\ud83c\udf19)", QStringLiteral("\U0001F319")},
        {R"(x\uD83C\uDF19y)", QStringLiteral("x\U0001F319y")},
        {R"(x\ud800)", std::nullopt},
        {R"(x\udc00y)", std::nullopt},
        {R"(\ud800\u0041)", std::nullopt},
        {R"(\ud800x)", std::nullopt},
        {R"(\ud800\ud800)", std::nullopt},
        {R"(\udf19\ud83c)", std::nullopt},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = QByteArray(R"({"v":1,"id":"9","title":")") + c.title + "\"}";
        const auto card = decodeQalbum(bytes);
        EXPECT_EQ(card.has_value(), c.read.has_value()) << c.title;
        if (card && c.read)
            EXPECT_EQ(card->title, *c.read) << c.title;
    }
}

TEST(AlbumFileTest, RefusesBadEncodingAndOversizeFiles)
{
    // C3 opens a two-byte sequence but a quote follows; ED A0 80 spells the surrogate D800, which
    // UTF-8 does not allow.
    EXPECT_FALSE(decodeQalbum(QByteArray("{\"v\":1,\"id\":\"9\",\"title\":\"A\xC3\"}")));
    EXPECT_FALSE(decodeQalbum(QByteArray("{\"v\":1,\"id\":\"9\",\"title\":\"\xED\xA0\x80\"}")));

    const QByteArray head("{\"v\":1,\"id\":\"9\",\"title\":\"A\"");
    // The filler is JSON whitespace before the closing brace, whose byte is the 1 subtracted, so
    // the text stays valid and its length alone decides.
    const auto padded = [&](qsizetype total) {
        QByteArray bytes = head;
        bytes.append(QByteArray(total - head.size() - 1, ' '));
        bytes.append('}');
        return bytes;
    };
    EXPECT_EQ(padded(8192).size(), 8192);
    EXPECT_TRUE(decodeQalbum(padded(8192)));
    EXPECT_FALSE(decodeQalbum(padded(8193)));
}

TEST(AlbumFileTest, NamesAndRecognisesAlbumFiles)
{
    // A forbidden character turns into a space and the ends are trimmed: in the fourth title > and
    // the quote after it leave two spaces before q. A title with nothing left is named album.
    const struct {
        const char* title;
        const char* name;
    } names[] = {
        {"a/b:c", "a b c.qalbum"},
        {"???", "album.qalbum"},
        {"  Blue  ", "Blue.qalbum"},
        {"x*y|z<w>\"q\"\\", "x y z w  q.qalbum"},
        {"", "album.qalbum"},
    };
    for (const auto& n : names)
        EXPECT_EQ(qalbumName(QString::fromUtf8(n.title)), QString::fromUtf8(n.name)) << n.title;

    // The ending is matched without regard to case, must include its dot and must come last;
    // nothing needs to stand before it.
    const struct {
        const char* name;
        bool album;
    } files[] = {{"Blue.qalbum", true}, {"BLUE.QALBUM", true}, {".qalbum", true}, {"qalbum", false},
                 {"album", false},      {"x.qalbum.txt", false}};
    for (const auto& f : files)
        EXPECT_EQ(isQalbumName(QString::fromUtf8(f.name)), f.album) << f.name;
}

}  // namespace
}  // namespace kestu::tests
