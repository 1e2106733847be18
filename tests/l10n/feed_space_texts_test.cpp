// The texts of the feed, posts, stories, reviews, the studio and spaces in every
// language: the counts pick their forms, the marks the screens rely on stay,
// and the words some languages show in English are exactly the listed ones.
#include "app/l10n/app_localizations.h"
#include "tests/l10n/text_checks.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace kestu {
namespace {

using namespace textchecks;

TEST(FeedSpaceTexts, CountsTakeTheFormsOfTheirLanguage)
{
    using A = AppLocalizations;
    // Counts in one inner list share a form, and separate lists differ. 21 shows how the languages
    // part: in English it goes with 2, in Russian with 1, and in Arabic with 11 and 99. French and
    // Portuguese put 0 with 1, where English puts it with the plural.
    expectCountForms({
        {"en", "reviewLikes", &A::reviewLikes, {{0}, {1}, {2, 5, 21}}},
        // Arabic uses all six: zero, one, two, few (3..10), many (11..99), other.
        {"ar", "reviewLikes", &A::reviewLikes, {{0}, {1}, {2}, {3, 4, 5, 6, 7, 8, 9, 10}, {11, 21, 99}, {100}}},
        {"de", "reviewLikes", &A::reviewLikes, {{0}, {1}, {2, 5, 21}}},
        {"en", "roleMembersCount", &A::roleMembersCount, {{1}, {0, 2, 5, 21}}},
        {"en", "spaceRequestsPending", &A::spaceRequestsPending, {{1}, {0, 2, 5, 21}}},
        // No zero form: in Russian 0 reads as 5 does, in Arabic as 100 does.
        {"ru", "roleMembersCount", &A::roleMembersCount, {{0, 5}, {1, 21}, {2}}},
        {"ru", "spaceRequestsPending", &A::spaceRequestsPending, {{0, 5}, {1, 21}, {2}}},
        {"ar", "roleMembersCount", &A::roleMembersCount, {{0, 100}, {1}, {2}, {5}, {21}}},
        {"ar", "spaceRequestsPending", &A::spaceRequestsPending, {{0, 100}, {1}, {2}, {5}, {21}}},
        {"fr", "roleMembersCount", &A::roleMembersCount, {{0, 1}, {2, 5, 21}}},
        {"pt", "spaceRequestsPending", &A::spaceRequestsPending, {{0, 1}, {2, 5, 21}}},
    });
}

TEST(FeedSpaceTexts, SingleCountFormsLeaveTheNumberOut)
{
    // The zero form of the likes, and the Arabic one and two forms of the
    // members and the requests, say the count in words.
    struct Case {
        const char* language;
        CountText call;
        qint64 count;
    };
    using A = AppLocalizations;
    // Arabic has a singular and a dual that already say how many, so a digit beside them would say
    // it twice.
    const Case cases[] = {
        {"ar", &A::roleMembersCount, 1},     {"ar", &A::roleMembersCount, 2}, {"ar", &A::spaceRequestsPending, 1},
        {"ar", &A::spaceRequestsPending, 2}, {"ar", &A::reviewLikes, 1},      {"ar", &A::reviewLikes, 2},
    };
    for (const auto& c : cases) {
        const QString text = (catalogue(c.language).*c.call)(c.count);
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.count) + " " + text.toStdString());
        // An empty text would pass the digit check below, so it is ruled out first.
        EXPECT_FALSE(text.trimmed().isEmpty());
        EXPECT_FALSE(text.contains(QString::number(c.count)));
    }
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        const AppLocalizations l10n = lookupAppLocalizations(locale);
        SCOPED_TRACE(l10n.localeName().toStdString());
        // The zero form is required of English and of all the translations, so a new language
        // without one fails here.
        EXPECT_FALSE(l10n.reviewLikes(0).contains(u'0')) << l10n.reviewLikes(0).toStdString();
        EXPECT_FALSE(l10n.reviewLikes(0).trimmed().isEmpty());
        // 100 stands for the general form: in Arabic it falls in the other category, which is also
        // where 0 would land if the text had no zero form. Equal words would mean that 0 was not
        // treated apart.
        EXPECT_NE(words(l10n, &AppLocalizations::reviewLikes, 0), words(l10n, &AppLocalizations::reviewLikes, 100));
    }
}

TEST(FeedSpaceTexts, UncountedTextsReadTheSameForEveryCount)
{
    // These texts take a count but have a single wording, unlike reviewLikes or roleMembersCount.
    // Giving one of them plural forms in some language breaks this test, and the key then belongs
    // with the counted texts above.
    const CountText keys[] = {&AppLocalizations::entityMembers, &AppLocalizations::storySeenBy,
                              &AppLocalizations::composeVoiceNote, &AppLocalizations::composeStop,
                              &AppLocalizations::composeRecording};
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        const AppLocalizations l10n = lookupAppLocalizations(locale);
        SCOPED_TRACE(l10n.localeName().toStdString());
        for (const CountText key : keys) {
            for (const qint64 n : {0, 1, 2, 5, 21}) {
                // The number has to be shown even for 0, 1 and 2, the counts that other texts put
                // into words.
                EXPECT_TRUE((l10n.*key)(n).contains(QString::number(n))) << (l10n.*key)(n).toStdString();
                // 7 is the fixed point of comparison. The texts differ in their number, as the
                // line above requires, so words has to leave the number out for the two sides to
                // match.
                EXPECT_EQ(words(l10n, key, n), words(l10n, key, 7)) << n;
            }
        }
    }
}

TEST(FeedSpaceTexts, TextsReadAsWritten)
{
    struct Case {
        const char* language;
        // Holds the finished text instead of a pointer to the method, because the methods in this
        // table take different arguments: one number, two numbers or a string. A single member
        // pointer type could not name them all.
        QString text;
        const char* expected;
    };
    // Besides the plural forms, the rows cover the edges of plain insertion: 0, negative numbers,
    // seven digits without grouping, and a null name, after which "in voice · " keeps its closing
    // blank. The unit for days shows that the blank and the full stop around it belong to the
    // translation, as in "30 T." and "30 дн.".
    const Case cases[] = {
        {"en", catalogue("en").reviewLikes(0), "Like"},
        {"en", catalogue("en").reviewLikes(1), "1 like"},
        {"en", catalogue("en").reviewLikes(2), "2 likes"},
        {"ar", catalogue("ar").reviewLikes(0), "إعجاب"},
        {"ar", catalogue("ar").reviewLikes(1), "إعجاب واحد"},
        {"ar", catalogue("ar").reviewLikes(2), "إعجابان"},
        {"ar", catalogue("ar").reviewLikes(5), "5 إعجابات"},
        {"ar", catalogue("ar").reviewLikes(21), "21 إعجابًا"},
        {"ar", catalogue("ar").reviewLikes(100), "100 إعجاب"},
        // Russian 5 falls in a category the text has no form for: it takes other.
        {"ru", catalogue("ru").reviewLikes(0), "Нравится"},
        {"ru", catalogue("ru").reviewLikes(1), "1 нравится"},
        {"ru", catalogue("ru").reviewLikes(2), "2 нравится"},
        {"ru", catalogue("ru").reviewLikes(5), "5 нравится"},
        {"ru", catalogue("ru").reviewLikes(21), "21 нравится"},
        {"en", catalogue("en").roleMembersCount(1), "1 member"},
        {"en", catalogue("en").spaceRequestsPending(0), "0 requests to join"},
        {"en", catalogue("en").entityMembers(1234567), "1234567 members"},
        {"en", catalogue("en").spaceBansTab(1234567), "Banned · 1234567"},
        {"en", catalogue("en").workArchiveShow(0), "Archive · 0"},
        {"en", catalogue("en").storySeenBy(0), "Seen by 0"},
        {"en", catalogue("en").composeRecording(7), "Recording  ·  7s"},
        {"en", catalogue("en").botMore(-3), "… and -3 more"},
        {"en", catalogue("en").botMore(1234567), "… and 1234567 more"},
        {"en", catalogue("en").hereInRoom(QString()), "in voice · "},
        {"en", catalogue("en").spaceSettingsDays(30), "30 d"},
        {"de", catalogue("de").spaceSettingsDays(30), "30 T."},
        {"fr", catalogue("fr").spaceSettingsDays(30), "30 j"},
        {"ru", catalogue("ru").spaceSettingsDays(30), "30 дн."},
        {"zh", catalogue("zh").spaceSettingsDays(30), "30 天"},
        {"de", catalogue("de").composeRecording(7), "Aufnahme  ·  7 s"},
        {"ja", catalogue("ja").composeRecording(7), "録画中  ·  7 秒"},
        {"ru", catalogue("ru").storySeenBy(0), "Просмотрели: 0"},
        {"en", catalogue("en").reviewWrittenOn(QStringLiteral("Dec 17, 2026")), "Written Dec 17, 2026"},
        {"en", catalogue("en").composeElementCount(0, 15), "0 of 15"},
        {"en", catalogue("en").entityMembers(-1), "-1 members"},
    };
    for (const auto& c : cases) {
        // Both sides are turned into std::string so that gtest prints a mismatch as text.
        EXPECT_EQ(c.text.toStdString(), std::string(c.expected)) << c.language;
    }
}

TEST(FeedSpaceTexts, ParametersGoInUnchanged)
{
    // A name that looks like a placeholder is not substituted a second time.
    const QStringList names = {QStringLiteral("{0}"), QStringLiteral("a {1} }{ b"), QStringLiteral("“Q” «R» %1")};
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        const AppLocalizations l = lookupAppLocalizations(locale);
        SCOPED_TRACE(l.localeName().toStdString());
        for (const QString& name : names) {
            for (const QString& text : {l.commentReplyTo(name), l.postFollowingToast(name), l.postMenuFollow(name),
                                        l.shareShared(name), l.spaceBanWho(name), l.spaceBannedTitle(name),
                                        l.reviewWrittenOn(name), l.workCreated(name), l.hereInRoom(name)}) {
                // Exactly one match covers three mistakes: a name left out, a name set in twice,
                // and a name altered on the way in.
                EXPECT_EQ(text.count(name), 1) << text.toStdString();
            }
        }
        // The space's name stands between the language's own quotation marks.
        const QString name = QStringLiteral("Q#9");
        const QString banned = l.spaceBannedTitle(name);
        // If the name is missing, indexOf gives -1 and before becomes -2, which the assertion
        // below turns into a failure.
        const qsizetype at = banned.indexOf(name);
        qsizetype before = at - 1;
        qsizetype after = at + name.size();
        // Steps over no-break spaces, which may stand between a mark and the name. For «, a
        // no-break space and then the name at index 2, before starts at 1 and stops at 0, on the
        // mark.
        while (before >= 0 && banned.at(before) == QChar(0x00a0))
            --before;
        while (after < banned.size() && banned.at(after) == QChar(0x00a0))
            ++after;
        // This has to be an ASSERT: the next lines index the string at both places, and an EXPECT
        // would carry on with an index out of range. It ends the whole test, so the remaining
        // languages are not tried after such a failure.
        ASSERT_TRUE(before >= 0 && after < banned.size()) << banned.toStdString();
        // The mark “ is in both sets because it opens a quotation in English and closes one in
        // German, after „. The two sides are checked separately, so the test does not require that
        // they form a pair.
        EXPECT_TRUE(QStringLiteral("“„«「").contains(banned.at(before))) << banned.toStdString();
        EXPECT_TRUE(QStringLiteral("”“»」").contains(banned.at(after))) << banned.toStdString();
        // The limit is the caller's: no language writes 15 into the text.
        for (const QString& text : {l.composeElementCount(3, 20), l.composeTooManyElements(20)}) {
            // 20 is passed on purpose, since it differs from the 15 used elsewhere: a translation
            // with 15 typed into it would look right if the test passed 15 as well.
            EXPECT_TRUE(text.contains(QStringLiteral("20"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("15"))) << text.toStdString();
        }
        // The limit is 15 here because it has no 0 in it, so the digit can come only from the
        // count. With a limit of 20 this check would pass even if the count were dropped.
        EXPECT_TRUE(l.composeElementCount(0, 15).contains(u'0'));
        EXPECT_TRUE(l.composeElementCount(0, 15).contains(QStringLiteral("15")));
    }
}

TEST(FeedSpaceTexts, EveryLanguageKeepsTheMarksTheScreensShow)
{
    const QString ellipsis = QString::fromUtf8("…");
    const QString dot = QString::fromUtf8("·");
    const QString spacedDot = QString::fromUtf8("  ·  ");
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        const AppLocalizations l = lookupAppLocalizations(locale);
        SCOPED_TRACE(l.localeName().toStdString());
        EXPECT_EQ(l.createModeRec(), QStringLiteral("REC"));
        // The whole text is the ellipsis, so there is no word to translate.
        EXPECT_EQ(l.spaceJoining(), ellipsis);
        // Two blanks on each side of the middle dot, and no other dot.
        for (const QString& text : {l.composeStop(7), l.composeRecording(7)}) {
            // The first count finds the dot with its blanks, the second finds a dot with any
            // spacing. Both being 1 means that the spaced one is the one dot there is.
            EXPECT_EQ(text.count(spacedDot), 1) << text.toStdString();
            EXPECT_EQ(text.count(dot), 1) << text.toStdString();
        }
        // Without a room name the line ends in the separator and a blank.
        EXPECT_TRUE(l.hereInRoom(QString()).endsWith(dot + u' ')) << l.hereInRoom(QString()).toStdString();
        // Neither this text nor the two below take an argument, so their digits are typed into
        // each translation and no caller can correct them.
        EXPECT_TRUE(l.botTimesMsk().contains(QStringLiteral("UTC+3")));
        EXPECT_TRUE(l.botEsportsNothing().contains(u'1'));
        EXPECT_TRUE(l.composeTopicsSub().contains(u'3'));
        // Word order decides where the ellipsis goes, so either end will do: English starts with
        // it, as in "… and 4 more".
        EXPECT_TRUE(l.botMore(4).startsWith(ellipsis) || l.botMore(4).endsWith(ellipsis)) << l.botMore(4).toStdString();
        for (const QString& text :
             {l.roleGrantTo(), l.postAddComment(), l.shareTo(), l.storyReplyHint(), l.createCaptionHint(),
              l.createPublishing(), l.createArticleHint(), l.composeMessageHint(), l.composeParagraphHint(),
              l.composeVideoHint(), l.storyCaptionHint(), l.profileWallPrompt(), l.workTagsHint(),
              l.spaceSettingsWelcomeHint()}) {
            EXPECT_TRUE(text.endsWith(ellipsis)) << text.toStdString();
            // Also catches three typed dots in the middle of a text that ends correctly.
            EXPECT_FALSE(text.contains(QStringLiteral("..."))) << text.toStdString();
        }
        for (const QString& text : {l.createModePost(), l.createModeStory(), l.createModeArticle(), l.createPhoto(),
                                    l.createVideo(), l.botSportBasketball(), l.botSportFootball(), l.spaceTextRooms(),
                                    l.spaceVoiceRooms(), l.shopProducts(), l.settingsSectionPrivacy()}) {
            // The capitals have to be in the translation itself. toUpper does not follow the
            // system locale, so the result is the same on any machine, and scripts without case
            // pass unchanged.
            EXPECT_EQ(text, text.toUpper());
        }
    }
}

// The keys of these screens that a language shows in English, and the
// languages that do; every other language writes its own text.
TEST(FeedSpaceTexts, OnlyTheListedLanguagesKeepEnglish)
{
    const QStringList all = translatedLanguages();
    // A copy, because the full list is still needed below for createModeRec. The four
    // profileDirect keys that use this copy have their own text in Russian and the English one in
    // the other translations.
    QStringList allButRussian = all;
    allButRussian.removeAll(QStringLiteral("ru"));
    // Maps a key to the languages that show its English text. When a language gets its own text it
    // has to leave the list, and when it falls back to English it has to join it. A key may stand
    // here once: std::map keeps the first of two equal keys and drops the second without a word,
    // so a further language goes into the existing entry. createModeRec lists all of them, in line
    // with the marks test above, which requires "REC" in each language.
    const std::map<QString, QStringList> shownInEnglish = {
        {"repostOpenPost", {"zh"}},
        {"repostToStory", {"zh"}},
        {"repostToWall", {"zh"}},
        {"repostUnavailable", {"zh"}},
        {"reviewDirectedBy", {"zh"}},
        {"reviewWritten", {"zh"}},
        {"reviewKindAnime", {"tr"}},
        {"reviewPoster", {"tr"}},
        {"botSportFootball", {"fr"}},
        {"modTools", {"id"}},
        {"feedTabVideos", {"de"}},
        {"botSportBasketball", {"de"}},
        {"reviewKindFilm", {"de", "fr", "id", "it", "tr"}},
        {"createModeRec", all},
        {"createPublishing", {"zh"}},
        {"storyFillColor", {"zh"}},
        {"storyGifFile", {"zh"}},
        {"storyInvalidLink", {"zh"}},
        {"storyLinkLabel", {"zh"}},
        {"storyLinkOutline", {"zh"}},
        {"storyOutlineColor", {"zh"}},
        {"storyTextColor", {"zh"}},
        {"storyTextOutline", {"zh"}},
        {"createModeArticle", {"fr"}},
        {"createPhoto", {"fr"}},
        {"createModePost", {"it"}},
        {"createVideo", {"it"}},
        {"createModeStory", {"pt"}},
        {"composeMedia", {"id"}},
        {"layoutFilm", {"tr"}},
        {"createAddAudio", {"de", "es", "fr", "id", "it"}},
        {"createArticleAddText", {"de"}},
        {"profileDirectClosed", {"zh"}},
        {"profileSendDirectRequest", {"zh"}},
        {"profileDirectRequest", allButRussian},
        {"hereModerator", {"id"}},
        {"workEdit", {"id"}},
        {"editChatName", {"de"}},
        {"profileDirectEveryone", allButRussian},
        {"profileDirectNobody", allButRussian},
        {"commonMessage", {"fr"}},
        {"profileDirectPending", allButRussian},
        {"spaceTextRoom", {"de"}},
        {"hereOffline", {"de"}},
        {"hereOnline", {"de"}},
    };
    // The first argument names the groups of texts that this table speaks for, so a key moved to
    // or from one of them can change what has to be listed above.
    expectKeptInEnglish({"feedPostsStories", "creationStudio", "spaces", "feedStudioProfiles", "spacesWorkspaceShop"},
                        366, shownInEnglish);
}

}  // namespace
}  // namespace kestu
