/*
 * Checks how server replies about pages, search results, video positions and reader documents are
 * turned into decisions for the app. Strings from the server become enums with a defined result
 * for unknown words, and stored positions are accepted or refused by comparing times. The tests
 * fill messages by hand and call free functions, so each rule is tested without a connection.
 */
#include <gtest/gtest.h>

#include "app/protocol/profile.h"
#include "app/protocol/wire.h"
#include "kestu_profile.pb.h"

namespace kestu {
namespace {

TEST(Pages, FoundDecidesAndTitleFallsBack)
{
    ProfileResponse reply;
    reply.mutable_profile()->set_title("Ann");
    // The title is already set here, so the result depends on the found flag and not on whether a
    // profile is present.
    EXPECT_EQ(pageOf(reply), nullptr);  // found false counts as no page
    reply.set_found(true);
    ASSERT_NE(pageOf(reply), nullptr);
    EXPECT_EQ(pageTitle(*pageOf(reply)), QStringLiteral("Ann"));

    Profile page;
    page.set_handle("ann_lee");
    // With no title set, the handle is shown instead.
    EXPECT_EQ(pageTitle(page), QStringLiteral("ann_lee"));
    page.set_kind("work");
    EXPECT_TRUE(isSpacePage(page));
    page.set_kind("channel");
    EXPECT_FALSE(isSpacePage(page));
}

TEST(Pages, DirectAccessAndPrivacy)
{
    EXPECT_EQ(directAccessOf(""), DirectAccess::message);
    EXPECT_EQ(directAccessOf("open"), DirectAccess::message);
    EXPECT_EQ(directAccessOf("request"), DirectAccess::request);
    EXPECT_EQ(directAccessOf("pending"), DirectAccess::pending);
    EXPECT_EQ(directAccessOf("closed"), DirectAccess::closed);
    EXPECT_EQ(directPrivacyOf(""), DirectPrivacy::everyone);
    EXPECT_EQ(directPrivacyOf("following"), DirectPrivacy::following);
    // An unknown word becomes other and not everyone, so a restriction this code doesn't know is
    // not taken for an open setting. Only the empty string stands for the default.
    EXPECT_EQ(directPrivacyOf("friends"), DirectPrivacy::other);
}

TEST(Pages, EditorRequests)
{
    // Commas and white space both separate tags, and runs of them give no empty tags. A leading
    // "#" is kept.
    EXPECT_EQ(pageTagsOf(QStringLiteral(" music,  #jazz\tberlin,, ")),
              (std::vector<std::string>{"music", "#jazz", "berlin"}));
    EXPECT_EQ(newSectionId(1717171717123456), "1717171717123456");

    ProfileContent sent;
    sent.set_wall_guests(true);
    sent.set_show_work_reviews(false);
    ProfileContent back = sent;
    // sent never set this field, so a value for it in the reply doesn't count as a difference. The
    // false sent for work reviews was set explicitly, so a true in the reply does.
    back.set_direct_privacy("nobody");
    EXPECT_TRUE(contentSettingsSaved(sent, back));
    back.set_show_work_reviews(true);
    EXPECT_FALSE(contentSettingsSaved(sent, back));

    // A room rename carries only the room and the name.
    EXPECT_EQ(wire::encode(roomRenameRequest(5, QStringLiteral(" General "))).toHex(' '),
              QByteArray("08 05 3a 07 47 65 6e 65 72 61 6c"));
}

TEST(Search, OpeningResults)
{
    SearchResult person;
    person.set_kind("user");
    EXPECT_EQ(searchOpenOf(person), SearchOpen::page);
    // The bot flag changes the result for the same kind: a person opens as a page, a bot as a
    // direct chat.
    person.set_bot(true);
    EXPECT_EQ(searchOpenOf(person), SearchOpen::directChat);
    SearchResult space;
    space.set_kind("community");
    EXPECT_EQ(searchOpenOf(space), SearchOpen::chat);

    // Handles are compared whole and without regard to case. "anna" only begins with the wanted
    // text and is passed over, and of the two that match the first wins. The result points into
    // the list, so it must not outlive it.
    google::protobuf::RepeatedPtrField<SearchResult> results;
    results.Add()->set_handle("anna");
    results.Add()->set_handle("Ann");
    results.Add()->set_handle("ann");
    const SearchResult* found = resultForHandle(results, QStringLiteral("ANN"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &results[1]);
    EXPECT_EQ(resultForHandle(results, QStringLiteral("bob")), nullptr);
}

TEST(VideoPositions, KeptDroppedAndTaken)
{
    // A position is kept from 3000 on, as long as more than 2000 remain: 60000 - 57999 = 2001 is
    // kept, 60000 - 58000 = 2000 is not. A duration of 0 skips the check against the end, so 5000
    // is kept.
    const std::tuple<std::uint64_t, std::uint64_t, bool> cases[] = {
        {2999, 60000, false},  {3000, 60000, true},   {57999, 60000, true},
        {58000, 60000, false}, {59000, 60000, false}, {5000, 0, true},
    };
    for (const auto& [position, duration, kept] : cases) {
        EXPECT_EQ(keepsVideoPosition(position, duration), kept) << position;
        const SaveVideoPosition save = videoPositionToSave(9, position, duration);
        EXPECT_EQ(save.finished(), !kept);
        // A position that is not kept is sent as an explicit 0 with finished set, even when it was
        // dropped for being too near the start.
        EXPECT_EQ(save.position_ms(), kept ? position : 0u);
        EXPECT_TRUE(save.has_position_ms());
        EXPECT_TRUE(save.has_finished());
    }

    VideoPositionResponse reply;
    reply.set_position_ms(12000);
    EXPECT_EQ(serverVideoPosition(reply, 0), std::nullopt);  // nothing stored
    reply.set_updated_at(100);
    // The server's position is taken only when its time is strictly later than the given one; on a
    // tie the local position stays.
    EXPECT_EQ(serverVideoPosition(reply, 99), 12000u);
    EXPECT_EQ(serverVideoPosition(reply, 100), std::nullopt);
    EXPECT_EQ(serverVideoPosition(reply, 150), std::nullopt);
}

TEST(ReaderDocuments, FormatShelfKeyAndPosition)
{
    // A known extension decides before the format field, in any letter case; the field, a short
    // name or a media type, is used only when the filename doesn't settle it. "republic.docx"
    // contains "epub" inside its name, so searching the whole filename would give the wrong
    // format.
    const auto format = [](const char* filename, const char* field) {
        Document document;
        document.set_filename(filename);
        document.set_format(field);
        return documentFormatOf(document);
    };
    EXPECT_EQ(format("notes.txt", "pdf"), BookFormat::txt);
    EXPECT_EQ(format("Book.EPUB", ""), BookFormat::epub);
    EXPECT_EQ(format("report.docx", "doc"), BookFormat::docx);
    EXPECT_EQ(format("republic.docx", "epub"), BookFormat::docx);
    EXPECT_EQ(format("old.doc", ""), BookFormat::doc);
    EXPECT_EQ(format("scan", "pdf"), BookFormat::pdf);
    EXPECT_EQ(format("novel", "fb2"), BookFormat::fb2);
    EXPECT_EQ(format("file.bin", "text/plain"), BookFormat::txt);
    EXPECT_EQ(format("file.bin", "zip"), BookFormat::unsupported);

    Document document;
    document.set_id(42);
    EXPECT_EQ(shelfKeyOf(document), "doc:42");
    // The time 500 must be strictly later than the last local reading. When that is 0 the third
    // argument takes its place, so 100 lets the server's position through and 600 doesn't.
    document.set_opened_at(500);
    EXPECT_TRUE(takesServerPosition(document, 400, 100));
    EXPECT_FALSE(takesServerPosition(document, 500, 100));
    EXPECT_TRUE(takesServerPosition(document, 0, 100));  // never read here: compared with the adding
    EXPECT_FALSE(takesServerPosition(document, 0, 600));
}

}  // namespace
}  // namespace kestu
