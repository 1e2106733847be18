// Post tokens, previews, the two-language notice, tag names and the shared
// fetch of the tag list.
#include <gtest/gtest.h>

#include "app/feed/post_l10n.h"
#include "app/feed/tags.h"
#include "app/l10n/app_localizations.h"
#include "tests/feed/feed_fixture.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

// Makes each catalogue once and returns a reference to the kept one. A std::map doesn't move its
// elements when others are added, so references handed out earlier stay valid.
const AppLocalizations& catalogueOf(const char* code)
{
    static std::map<std::string, AppLocalizations> made;
    auto found = made.find(code);
    if (found == made.end())
        found = made.emplace(code, lookupAppLocalizations(Locale::parse(QString::fromLatin1(code)))).first;
    return found->second;
}

TEST(PostTexts, TokensBecomeWordsAndEverythingElseStaysAsWritten)
{
    struct Case {
        const char* code;
        QString text;
        QString expected;
    };
    // A known token with a bad or missing number counts as 0, and a date that can't be read is
    // shown as written. An unknown name, or one with a capital or a digit, stays in its braces, as
    // does a token that is never closed.
    const std::vector<Case> cases = {
        {"en", "{{sports.schedule}}", "Today's matches"},
        {"en", "{{sports.unknown}}", "{{sports.unknown}}"},
        {"en", "{{more|3}}", "… and 3 more"},
        {"en", "{{more|x}}", "… and 0 more"},
        {"en", "{{more}}", "… and 0 more"},
        {"en", "{{date|2024-05-01}}", "Wednesday, 1 May"},
        {"en", "{{date|2024-05-01T10:00:00}}", "Wednesday, 1 May"},
        {"en", "{{date|soon}}", "soon"},
        {"en", "{{date}}", ""},
        {"en", "{{Live}} {{live2}}", "{{Live}} {{live2}}"},
        {"en", "{{live|ignored}} now", "(live) now"},
        {"en", "A {{sport.hockey}}: {{not_played}}\n{{times_msk}}",
         "A HOCKEY: (not played)\nAll times Moscow (UTC+3)."},
        {"en", "{{unclosed", "{{unclosed"},
        {"en", "plain text", "plain text"},
        {"ru", "{{sports.schedule}}", lookupAppLocalizations(Locale::parse(u"ru")).botSportsSchedule()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(localizePost(c.text, catalogueOf(c.code)), c.expected);
    }
    // The Russian row above takes its expected text from the catalogue itself, so it would pass
    // even if that text were English. This check rules that out.
    EXPECT_NE(localizePost("{{sports.schedule}}", catalogueOf("ru")), QStringLiteral("Today's matches"));
}

TEST(PostTexts, PreviewsDropBoldMarksAndTheNoticeFollowsTheLanguage)
{
    EXPECT_EQ(previewPost("**{{live}}**", catalogueOf("en")), QStringLiteral("(live)"));
    EXPECT_EQ(previewPost("**Goal** at {{sport.football}}", catalogueOf("en")), QStringLiteral("Goal at FOOTBALL"));
    EXPECT_EQ(postFeedFiltered(catalogueOf("ru")),
              QStringLiteral("Автоматический фильтр исключил пост из общей ленты"));
    // The notice exists in two languages only, so German gets the English text.
    EXPECT_EQ(postFeedFiltered(catalogueOf("de")),
              QStringLiteral("The automatic filter excluded this post from the public feed"));
    EXPECT_TRUE(russianUi(catalogueOf("ru")));
    EXPECT_FALSE(russianUi(catalogueOf("en")));
}

TEST(PostTexts, TagNamesByLanguageWithEnglishAsTheFallback)
{
    struct Case {
        const char* code;
        const char* slug;
        QString expected;
    };
    // Three ways to fall back: Hindi has no table and gets the English name, "zh_CN" is read as
    // "zh", and an unknown slug comes back unchanged.
    const std::vector<Case> cases = {
        {"ru", "news", "Новости"},       {"ar", "news", "أخبار"},
        {"zh", "news", "新闻"},          {"de", "news", "News"},
        {"en", "cybersport", "Cybersport"}, {"ru", "cybersport", "Киберспорт"},
        {"ar", "cybersport", "رياضة إلكترونية"}, {"ru", "movies", "Кино"},
        {"ar", "movies", "أفلام"},       {"zh", "adult", "18+"},
        {"zh", "diy", "手工DIY"},         {"hi", "crypto", "Crypto"},
        {"ru", "no-such-tag", "no-such-tag"}, {"zh_CN", "news", "新闻"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.slug);
        EXPECT_EQ(tagName(QString::fromLatin1(c.code), QString::fromLatin1(c.slug)), c.expected);
    }
    // The size and both ends are fixed here, so adding, removing or moving a tag at either end
    // means changing these lines too.
    ASSERT_EQ(tagSlugs().size(), 55u);
    EXPECT_STREQ(tagSlugs().front(), "news");
    EXPECT_STREQ(tagSlugs().back(), "adult");
    // Every slug has a name of its own in every table language.
    for (const char* slug : tagSlugs())
        for (const char* code : {"ru", "ar", "zh"})
            EXPECT_NE(tagName(QString::fromLatin1(code), QString::fromLatin1(slug)), QString::fromLatin1(slug))
                << code << " " << slug;
}

// The tag list is shared by the whole program, not held by a service object. It is reset before
// and after each test, so that no test sees tags another one fetched.
class TagVocabularyTest : public ApiFixture {
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        TagVocabulary::reset();
        open();
    }
    void TearDown() override
    {
        TagVocabulary::reset();
        ApiFixture::TearDown();
    }
};

TEST_F(TagVocabularyTest, CallersShareOneRequestAndAFailureIsNotKept)
{
    // A refused request gives an empty list rather than an exception, and that empty list must not
    // be kept as the answer for later callers.
    server.refuse(Envelope::kTagsRequest, "busy");
    EXPECT_TRUE(await(TagVocabulary::load(api)).empty());

    std::vector<Envelope> held;
    // Holds each request without answering, so the second load starts while the first is still
    // waiting.
    server.on(Envelope::kTagsRequest, [&held](const Envelope& request) {
        held.push_back(request);
        return std::optional<Envelope>();
    });
    auto first = TagVocabulary::load(api);
    auto second = TagVocabulary::load(api);
    // Two loads, one request: the second caller joins the fetch already under way.
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    Envelope reply;
    auto* tag = reply.mutable_tag_list()->add_tags();
    tag->set_id(1);
    tag->set_slug("news");
    server.reply(held.front(), reply);
    // Both callers get the tag from the single reply.
    EXPECT_EQ(await(std::move(first)).size(), 1u);
    EXPECT_EQ(await(std::move(second)).size(), 1u);
    // The kept list answers every later caller alike.
    for (int load = 0; load < 3; ++load) {
        const std::vector<Tag> kept = await(TagVocabulary::load(api));
        ASSERT_EQ(kept.size(), 1u) << "load " << load;
        EXPECT_EQ(kept.front().slug(), "news");
    }
    // The refused request and the shared one make 2; the three loads in the loop were answered
    // from the kept list.
    EXPECT_EQ(server.received(Envelope::kTagsRequest).size(), 2u) << "one failed, then one shared";
}

TEST(TagVocabularyOffline, ALoadWithoutAConnectionAnswersNoTopics)
{
    // The request fails before it is sent; the load still answers, and the
    // next one asks again.
    TagVocabulary::reset();
    // This service was never connected, so the request fails on the spot. The load has to turn
    // that into an empty list as well.
    ApiService offline;
    auto first = TagVocabulary::load(offline);
    EXPECT_TRUE(await(std::move(first)).empty());
    // A failed load must leave nothing behind that would block or break the next one.
    EXPECT_TRUE(await(TagVocabulary::load(offline)).empty());
    TagVocabulary::reset();
}

}  // namespace
}  // namespace kestu::tests
