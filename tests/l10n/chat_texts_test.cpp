// The texts of the chat screens, calls and voice rooms in every language: the
// counts pick their forms, and the characters the screens rely on stay.
#include "app/l10n/app_localizations.h"
#include "tests/l10n/text_checks.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace kestu {
namespace {

using namespace textchecks;

TEST(ChatTexts, CountsTakeTheFormsOfTheirLanguage)
{
    using A = AppLocalizations;
    // An inner list holds counts that read alike apart from the number, and separate lists read
    // differently. pollVoters words 0 on its own, so 0 stands alone even in English and Russian,
    // whose plural rules have no zero category. threadReplies does not, so 0 joins the plural in
    // English, 5 in Russian and 1 in French. The Hindi and Japanese replies keep one wording for
    // all the counts tried.
    expectCountForms({
        {"en", "pollVoters", &A::pollVoters, {{0}, {1}, {2, 5, 21}}},
        {"ru", "pollVoters", &A::pollVoters, {{0}, {1, 21}, {2}, {5}}},
        {"ar", "pollVoters", &A::pollVoters, {{0}, {1}, {2}, {5}, {21}}},
        {"en", "threadReplies", &A::threadReplies, {{1}, {0, 2, 5, 21}}},
        {"ru", "threadReplies", &A::threadReplies, {{0, 5}, {1, 21}, {2}}},
        // Arabic has a zero category, but no zero form here: 0 reads as 100 does.
        {"ar", "threadReplies", &A::threadReplies, {{0, 100}, {1}, {2}, {5}, {21}}},
        {"hi", "threadReplies", &A::threadReplies, {{0, 1, 2, 5, 21}}},
        {"ja", "threadReplies", &A::threadReplies, {{0, 1, 2, 5, 21}}},
        {"fr", "threadReplies", &A::threadReplies, {{0, 1}, {2, 5, 21}}},
    });
}

TEST(ChatTexts, CountsReadAsWritten)
{
    struct Case {
        const char* language;
        CountText key;
        qint64 count;
        const char* text;
    };
    using A = AppLocalizations;
    // The test above compares forms with one another; these rows pin the wording itself. French
    // shows both ways of treating 0: the singular "0 réponse" by plural rule, and "Aucun vote"
    // from a zero form. 1234 stays without a thousands separator.
    const Case cases[] = {
        {"en", &A::pollVoters, 0, "No votes"},      {"en", &A::pollVoters, 1, "1 vote"},
        {"en", &A::pollVoters, 2, "2 votes"},       {"en", &A::threadReplies, 0, "0 replies"},
        {"de", &A::pollVoters, 0, "Keine Stimmen"}, {"de", &A::threadReplies, 1, "1 Antwort"},
        {"fr", &A::threadReplies, 0, "0 réponse"},  {"fr", &A::pollVoters, 0, "Aucun vote"},
        {"it", &A::pollVoters, 21, "21 voti"},      {"es", &A::threadReplies, 1234, "1234 respuestas"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.count));
        EXPECT_EQ((catalogue(c.language).*c.key)(c.count), QString::fromUtf8(c.text));
    }
}

TEST(ChatTexts, PollVotersHasAZeroFormInEveryLanguage)
{
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        const AppLocalizations l10n = lookupAppLocalizations(locale);
        SCOPED_TRACE(l10n.localeName().toStdString());
        // Without a zero form the count would be printed, and the digit 0 would show up here.
        EXPECT_FALSE(l10n.pollVoters(0).contains(u'0')) << l10n.pollVoters(0).toStdString();
        // A zero form that merely repeated the general wording without its number would pass the
        // digit check, so the words are compared with those for 100 as well.
        EXPECT_NE(words(l10n, &AppLocalizations::pollVoters, 0), words(l10n, &AppLocalizations::pollVoters, 100));
    }
}

// The chat list's offline strip and a call or room being joined say one thing.
TEST(ChatTexts, TheListConnectsInTheWordsOfTheVoiceRoom)
{
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        const AppLocalizations l10n = lookupAppLocalizations(locale);
        SCOPED_TRACE(l10n.localeName().toStdString());
        // Two separate keys hold this text, so a translation changed under one has to be changed
        // under the other.
        EXPECT_EQ(l10n.chatListConnecting(), l10n.voiceConnecting());
    }
}

TEST(ChatTexts, EveryLanguageKeepsTheMarksTheScreensShow)
{
    const QString ellipsis = QString::fromUtf8("…");
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        const AppLocalizations l = lookupAppLocalizations(locale);
        const bool arabic = l.localeName() == QStringLiteral("ar");
        SCOPED_TRACE(l.localeName().toStdString());
        EXPECT_EQ(l.previewGif(), QStringLiteral("GIF"));
        EXPECT_EQ(l.attachKestuTab(), QStringLiteral("Velk"));
        EXPECT_TRUE(l.emoteSearchHint().contains(QStringLiteral("7TV")));
        EXPECT_TRUE(l.emoteUnavailable().contains(QStringLiteral("7TV")));
        EXPECT_TRUE(l.composerAttachment().startsWith(QString::fromUtf8("\U0001F4CE ")));
        EXPECT_TRUE(l.storyReplyPrefix().startsWith(QString::fromUtf8("\U0001F4AC ")));
        EXPECT_TRUE(l.chatEmptySayHi().endsWith(QString::fromUtf8("\U0001F44B")));
        // The settings path points the way the script reads.
        EXPECT_TRUE(l.bubbleBlockedHint().contains(arabic ? u'\u2190' : u'\u2192'))
            << l.bubbleBlockedHint().toStdString();
        // The opposite arrow is ruled out as well, so a text holding both fails.
        EXPECT_FALSE(l.bubbleBlockedHint().contains(arabic ? u'\u2192' : u'\u2190'));
        EXPECT_TRUE(l.composerBlocked(QStringLiteral("ann")).contains(QStringLiteral("@ann")));
        EXPECT_TRUE(l.newChatHandleHint().startsWith(u'@'));
        // Two separators split this text into three parts, and the single one in voiceDockReturn
        // splits that text into two.
        EXPECT_EQ(l.settingsPressAKey().count(QString::fromUtf8(" · ")), 2);
        EXPECT_EQ(l.voiceDockReturn().count(QString::fromUtf8(" · ")), 1);
        // This text takes no argument, so the 5 is written into each translation and has to be
        // changed there if the limit changes. The shelf text below gets its number from the
        // caller.
        EXPECT_TRUE(l.voiceViewerLimit().contains(u'5'));
        EXPECT_TRUE(l.qthemeShelfFull(50).contains(QStringLiteral("50")));
        // No platform message: the text ends with its two line breaks.
        EXPECT_TRUE(l.galleryOpenError(QString()).endsWith(QStringLiteral("\n\n")));
        // Overlapping matches count, so 1 rules out a third line break in a row as well as a
        // second pair elsewhere.
        EXPECT_EQ(l.galleryOpenError(QString()).count(QStringLiteral("\n\n")), 1);
        EXPECT_EQ(l.chatListEmpty().count(u'\n'), 1);
        // Together with the single line break above, this puts the break between two lines of
        // text: one at either end would be trimmed away and the strings would differ.
        EXPECT_EQ(l.chatListEmpty().trimmed(), l.chatListEmpty());
        // Capitals are part of the translation itself. Scripts without letter case pass unchanged,
        // since toUpper leaves them as they are.
        EXPECT_EQ(l.voiceInRoom(), l.voiceInRoom().toUpper());
        EXPECT_EQ(l.settingsSectionDevices(), l.settingsSectionDevices().toUpper());
        for (const QString& text :
             {l.bubbleForwardTo(), l.composerJoining(), l.composerUnblocking(), l.gifSearchHint(), l.callCalling(),
              l.callConnecting(), l.callReconnecting(), l.callReopeningCamera(), l.voiceConnecting()}) {
            EXPECT_TRUE(text.endsWith(ellipsis)) << text.toStdString();
            // The ellipsis has to be the single character, so three typed dots fail anywhere in
            // the text, not just at its end.
            EXPECT_FALSE(text.contains(QStringLiteral("..."))) << text.toStdString();
        }
    }
}

TEST(ChatTexts, OrderStatusPunctuatesItsColonByLanguage)
{
    struct Case {
        const char* language;
        const char* colon;
    };
    // French sets a no-break space before the colon and a plain one after it. Japanese and Chinese
    // use the full-width colon with no blank, so the status follows it directly.
    const Case cases[] = {
        {"en", ": "}, {"de", ": "}, {"fr", "\u00a0: "}, {"ja", "\uff1a"}, {"zh", "\uff1a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const QString text = catalogue(c.language).bellOrderStatus(1234, QStringLiteral("Paid"));
        // The status is joined to the colon in the search, so a missing or extra blank between the
        // two fails.
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.colon) + QStringLiteral("Paid"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("#1234"))) << text.toStdString();
    }
    // The loop looks at fragments; this pins one whole line, including its lower-case start.
    EXPECT_EQ(catalogue("en").bellOrderStatus(1234, QStringLiteral("Paid")), QStringLiteral("order #1234: Paid"));
}

}  // namespace
}  // namespace kestu
