// The texts of the shop, the workspace, mini-apps, the builder, notes, games,
// the reader and music in every language: the counts pick their forms, names
// and numbers go in as given, the marks the screens rely on stay, and the words
// some languages show in English are exactly the listed ones.
#include "app/l10n/app_localizations.h"
#include "tests/l10n/text_checks.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <map>
#include <string>
#include <vector>

namespace kestu {
namespace {

using namespace textchecks;

TEST(ShopAppsTexts, CountsTakeTheFormsOfTheirLanguage)
{
    using A = AppLocalizations;
    // Each inner list holds counts that share a form, so they read alike apart from the number,
    // and a new list starts where the form changes. Russian 1 and 21 stand together because both
    // are one, while 11 sits with 5 and 25 under many. French and Portuguese put 0 with 1; Spanish
    // and Italian put it with the plural.
    expectCountForms({
        {"en", "shopReviewsCount", &A::shopReviewsCount, {{0}, {1}, {2, 5, 21}}},
        // Russian has no many form here: 5 reads as other does.
        {"ru", "shopReviewsCount", &A::shopReviewsCount, {{0}, {1, 21}, {2}, {5, 100}}},
        // Arabic gives all six forms; many and other read alike.
        {"ar", "shopReviewsCount", &A::shopReviewsCount, {{0}, {1}, {2}, {5, 103}, {21, 100, 111}}},
        {"en", "builderPiecesCount", &A::builderPiecesCount, {{1}, {0, 2, 5, 21}}},
        // No zero form: in Russian 0 reads as 5 does, in Arabic as 100 does.
        {"ru", "builderPiecesCount", &A::builderPiecesCount, {{0, 5}, {1, 21}, {2}}},
        {"ar", "builderPiecesCount", &A::builderPiecesCount, {{0, 100}, {1}, {2}, {5}, {21}}},
        // The categories of Arabic follow the count modulo 100.
        {"ar", "musicTracks", &A::musicTracks, {{0, 100, 101, 102}, {1}, {2}, {3, 10, 103}, {11, 99, 111}}},
        {"ru", "musicTracks", &A::musicTracks, {{1, 21}, {2, 3, 4, 22}, {0, 5, 11, 25}}},
        {"fr", "musicTracks", &A::musicTracks, {{0, 1}, {2, 5}}},
        {"pt", "musicTracks", &A::musicTracks, {{0, 1}, {2, 5}}},
        {"es", "musicTracks", &A::musicTracks, {{1}, {0, 2, 5}}},
        {"it", "musicTracks", &A::musicTracks, {{1}, {0, 2, 5}}},
    });
}

// The test above compares counts with one another; this one pins the wording itself, so a form
// filed under the wrong category shows up as a wrong word.
TEST(ShopAppsTexts, CountTextsReadAsTheTableGives)
{
    struct Case {
        const char* language;
        QString text;
        const char* expected;
    };
    // The calls run while the array is built, before the loop starts. Arabic 103 leaves 3 modulo
    // 100 and takes the few noun, 111 leaves 11 and takes the many noun, and 100 leaves 0 and
    // takes other. Arabic 1 and 2 are written without a digit.
    const Case cases[] = {
        {"en", catalogue("en").shopReviewsCount(0), "No reviews yet"},
        {"en", catalogue("en").shopReviewsCount(1), "1 review"},
        {"en", catalogue("en").shopReviewsCount(21), "21 reviews"},
        {"ru", catalogue("ru").shopReviewsCount(0), "Отзывов пока нет"},
        {"ru", catalogue("ru").shopReviewsCount(1), "1 отзыв"},
        {"ru", catalogue("ru").shopReviewsCount(2), "2 отзыва"},
        {"ru", catalogue("ru").shopReviewsCount(5), "5 отзывов"},
        {"ru", catalogue("ru").shopReviewsCount(21), "21 отзыв"},
        {"ar", catalogue("ar").shopReviewsCount(0), "لا مراجعات بعد"},
        {"ar", catalogue("ar").shopReviewsCount(1), "مراجعة واحدة"},
        {"ar", catalogue("ar").shopReviewsCount(2), "مراجعتان"},
        {"ar", catalogue("ar").shopReviewsCount(5), "5 مراجعات"},
        {"ar", catalogue("ar").shopReviewsCount(21), "21 مراجعة"},
        {"en", catalogue("en").builderPiecesCount(0), "0 pieces"},
        {"en", catalogue("en").builderPiecesCount(1), "1 piece"},
        {"en", catalogue("en").builderPiecesCount(21), "21 pieces"},
        {"en", catalogue("en").musicTracks(0), "0 tracks"},
        {"en", catalogue("en").musicTracks(1), "1 track"},
        {"ar", catalogue("ar").musicTracks(1), "مسار واحد"},
        {"ar", catalogue("ar").musicTracks(2), "مساران"},
        {"ar", catalogue("ar").musicTracks(3), "3 مسارات"},
        {"ar", catalogue("ar").musicTracks(11), "11 مسارًا"},
        {"ar", catalogue("ar").musicTracks(100), "100 مسار"},
        {"ar", catalogue("ar").musicTracks(103), "103 مسارات"},
        {"ar", catalogue("ar").musicTracks(111), "111 مسارًا"},
        {"ru", catalogue("ru").musicTracks(21), "21 трек"},
        {"ru", catalogue("ru").musicTracks(22), "22 трека"},
        {"ru", catalogue("ru").musicTracks(11), "11 треков"},
        {"fr", catalogue("fr").musicTracks(0), "0 morceau"},
        {"pt", catalogue("pt").musicTracks(0), "0 faixa"},
        {"es", catalogue("es").musicTracks(0), "0 pistas"},
        {"it", catalogue("it").musicTracks(0), "0 brani"},
        {"ja", catalogue("ja").musicTracks(1), "1曲"},
        // The minutes are never counted in words.
        {"en", catalogue("en").musicTracksMinutes(1, 4), "1 track · 4 min"},
        {"en", catalogue("en").musicTracksMinutes(2, 1), "2 tracks · 1 min"},
    };
    for (const auto& c : cases) {
        // Both sides are UTF-8 bytes in a std::string, which lets a failure print readable text.
        EXPECT_EQ(c.text.toStdString(), std::string(c.expected)) << c.language;
    }
    // The Arabic one and two forms of the pieces say the count in words.
    for (const qint64 n : {1, 2}) {
        const QString text = catalogue("ar").builderPiecesCount(n);
        EXPECT_FALSE(text.contains(QString::number(n))) << text.toStdString();
        // An empty text would pass the check for a missing digit, so it is ruled out separately.
        EXPECT_FALSE(text.trimmed().isEmpty());
    }
}

TEST(ShopAppsTexts, ParametersGoInUnchanged)
{
    // A name that looks like a placeholder is not substituted a second time.
    const QStringList names = {QStringLiteral("{0}"), QStringLiteral("a {1} }{ b"), QStringLiteral("{{0}}"),
                               QStringLiteral("“Q” «R» %1")};
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        const AppLocalizations l = lookupAppLocalizations(locale);
        SCOPED_TRACE(l.localeName().toStdString());
        for (const QString& name : names) {
            // booksCancelStock also takes a number, which makes it the telling case: if the
            // parameters were replaced one after the other, the {1} inside the second name would
            // turn into 3 and the name would no longer be found.
            for (const QString& text : {l.builderDeleteAsk(name), l.workCreatedBy(name), l.workUpdatedBy(name),
                                        l.workTakenAt(name), l.readerCouldNotRead(name), l.readerSavedHere(name),
                                        l.appsRemoveTitle(name), l.booksCancelStock(name, 3)}) {
                // Exactly one occurrence is wanted. None means the name was lost or altered; two
                // for the name {0} can mean that a placeholder of the text itself was left
                // unfilled.
                EXPECT_EQ(text.count(name), 1) << text.toStdString();
            }
        }
        // An empty name leaves the rest of the text as it is.
        EXPECT_FALSE(l.builderDeleteAsk(QString()).trimmed().isEmpty());
        // Numbers are plain digits, the limits the caller's own.
        EXPECT_TRUE(l.shopOrderNumber(1234567).contains(QStringLiteral("1234567")))
            << l.shopOrderNumber(1).toStdString();
        // The sign here is the plain ASCII hyphen, unlike the typographic minus that
        // builderTplCounterNote has to show.
        EXPECT_TRUE(l.ledgerStock(-3, 2).contains(QStringLiteral("-3"))) << l.ledgerStock(-3, 2).toStdString();
        EXPECT_TRUE(l.readerServerSaid(503).contains(QStringLiteral("503")));
        // Both numbers have to appear, the size of the file as well as the limit.
        const QString tooBig = l.readerFileTooBig(250, 60);
        EXPECT_TRUE(tooBig.contains(QStringLiteral("250")) && tooBig.contains(QStringLiteral("60")))
            << tooBig.toStdString();
        // Neither 250 nor 60 contains 100, so a 100 in these texts could only come from a limit
        // written into the wording instead of the one passed in.
        for (const QString& text : {tooBig, l.docTooBigLimit(60), l.readerKeepHereBody(250, 60)}) {
            EXPECT_TRUE(text.contains(QStringLiteral("60"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("100"))) << text.toStdString();
        }
        // The whole text is compared, as this one has no words to translate and is the same in
        // every language.
        EXPECT_EQ(l.pdfPageOf(3, 12), QStringLiteral("3 / 12"));
        EXPECT_TRUE(l.musicUploadingTrack(1, 12).contains(u'1'));
        EXPECT_TRUE(l.musicUploadingTrack(1, 12).contains(QStringLiteral("12")));
        EXPECT_TRUE(l.gameLevelLives(2, QStringLiteral("●●●")).contains(QStringLiteral("●●●")));
    }
    // The blank at the end belongs to the text and stays even when no name follows it.
    EXPECT_EQ(catalogue("en").workCreatedBy(QString()), QStringLiteral("Created by "));
    // The quotation marks come from the text, while the braces are part of the name and have to
    // survive.
    EXPECT_EQ(catalogue("en").builderDeleteAsk(QStringLiteral("{x}")), QString::fromUtf8("Delete «{x}»?"));
    EXPECT_EQ(catalogue("en").gameLevelLives(2, QStringLiteral("●●●")), QString::fromUtf8("level 2 · ●●●"));
    // The name goes where the sentence needs it: first in Japanese and Turkish, in the middle in
    // Chinese. Joining a fixed prefix and a name could not give these.
    EXPECT_EQ(catalogue("ja").workCreatedBy(QStringLiteral("N")), QString::fromUtf8("N が作成"));
    EXPECT_EQ(catalogue("tr").workCreatedBy(QStringLiteral("N")), QString::fromUtf8("N oluşturdu"));
    EXPECT_EQ(catalogue("zh").workCreatedBy(QStringLiteral("N")), QString::fromUtf8("由 N 创建"));
}

TEST(ShopAppsTexts, EveryLanguageKeepsTheMarksTheScreensShow)
{
    // These are single characters, U+2026 and U+2212, not three dots and a hyphen, so the
    // look-alikes do not satisfy the checks below.
    const QString ellipsis = QString::fromUtf8("…");
    const QString minus = QString::fromUtf8("−");
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        const AppLocalizations l = lookupAppLocalizations(locale);
        SCOPED_TRACE(l.localeName().toStdString());
        EXPECT_EQ(l.appPdfName(), QStringLiteral("PDF"));
        EXPECT_TRUE(l.ledgerExportBackup().contains(QStringLiteral("Velk"))) << l.ledgerExportBackup().toStdString();
        EXPECT_TRUE(l.shopPriceHint().contains(QString::fromUtf8("₽"))) << l.shopPriceHint().toStdString();
        EXPECT_TRUE(l.builderTplCounterNote().contains(minus)) << l.builderTplCounterNote().toStdString();
        EXPECT_TRUE(l.builderBuyAuto().contains(QStringLiteral("+1"))) << l.builderBuyAuto().toStdString();
        // Texts for work in progress and hints for input fields; in each the ellipsis has to be
        // the very last character, with no blank or full stop after it.
        for (const QString& text :
             {l.readerLayingOut(), l.readerUploading(), l.musicUploadingCover(), l.musicUploadingTrack(1, 12),
              l.docSaving(), l.docStartTyping(), l.reviewReplyHint(), l.booksModuleShortHint()}) {
            EXPECT_TRUE(text.endsWith(ellipsis)) << text.toStdString();
            // Three ASCII dots earlier in the text would not be caught by the check on its end.
            EXPECT_FALSE(text.contains(QStringLiteral("..."))) << text.toStdString();
        }
        // Three paragraphs, a blank line between each.
        const QString empty = l.readerEmpty();
        EXPECT_EQ(empty.count(QStringLiteral("\n\n")), 2) << empty.toStdString();
        // Two blank lines use up four line breaks, so a fifth would mean a break inside a
        // paragraph or a wider gap.
        EXPECT_EQ(empty.count(u'\n'), 4) << empty.toStdString();
        // With no break at either end, the two blank lines have to lie between paragraphs.
        EXPECT_FALSE(empty.startsWith(u'\n') || empty.endsWith(u'\n'));
        EXPECT_TRUE(empty.contains(QStringLiteral("fb2")));
        // One break, so the hint is shown as two lines.
        EXPECT_EQ(l.musicCreditsHint().count(u'\n'), 1) << l.musicCreditsHint().toStdString();
        // These are stored in capitals already. Scripts without case, such as Japanese or Arabic,
        // equal their own toUpper and pass unchanged.
        EXPECT_EQ(l.docSubpages(), l.docSubpages().toUpper());
        for (const QString& text : {l.gameScore(), l.gameBest()})
            EXPECT_EQ(text, text.toUpper());
        EXPECT_TRUE(l.readerPercentRead(42).contains(QStringLiteral("42")));
        // Arabic may write its own percent sign.
        EXPECT_TRUE(l.readerPercentRead(42).contains(u'%') || l.readerPercentRead(42).contains(QChar(0x066a)));
    }
    // The blank before the percent sign, and the sign before the number.
    EXPECT_EQ(catalogue("en").readerPercentRead(42), QStringLiteral("42% read"));
    // Only the number and its sign are compared, which leaves the words around them free. English,
    // just above, has no blank there.
    for (const char* language : {"de", "es", "fr"}) {
        EXPECT_TRUE(catalogue(language).readerPercentRead(42).contains(QStringLiteral("42 %"))) << language;
    }
    // Turkish writes the sign first, so a percent sign added after the number in code would be
    // wrong; it has to be part of the text.
    EXPECT_TRUE(catalogue("tr").readerPercentRead(42).contains(QStringLiteral("%42")));
    // The comparison with toUpper accepts any text in capitals, so two languages are also checked
    // word for word.
    EXPECT_EQ(catalogue("de").docSubpages(), QStringLiteral("UNTERSEITEN"));
    EXPECT_EQ(catalogue("fr").docSubpages(), QStringLiteral("SOUS-PAGES"));
    EXPECT_EQ(catalogue("de").builderTplCounter(), QString::fromUtf8("Zähler"));
    EXPECT_EQ(catalogue("ja").appArkanoidName(), QString::fromUtf8("ブロック崩し"));
    EXPECT_EQ(catalogue("zh").appArkanoidName(), QString::fromUtf8("打砖块"));
    EXPECT_EQ(catalogue("en").shopOrderPlaced(),
              QString::fromUtf8("Order placed — the seller will write to you in its chat"));
}

// The keys of these screens that a language shows in English, and the
// languages that do; every other language writes its own text.
TEST(ShopAppsTexts, OnlyTheListedLanguagesKeepEnglish)
{
    // Entries that hold for all languages are built from this list, so they follow along when a
    // language is added.
    const QStringList all = translatedLanguages();
    QStringList allButRussian = all;
    allButRussian.removeAll(QStringLiteral("ru"));
    // A text that reads the same as the English counts as English, even where there is nothing to
    // translate: pdfPageOf gives 3 / 12 everywhere and is therefore listed for all. A std::map
    // keeps one entry for a key, so all languages of a key belong in a single list; a second entry
    // for it would be dropped without a word. The order of the entries has no effect.
    const std::map<QString, QStringList> shownInEnglish = {
        {"booksKind", {"fr"}},
        {"booksNoteHint", {"fr"}},
        {"shopTotal", {"pt"}},
        {"canvasFit", {"zh"}},
        {"canvasPresentation", {"zh"}},
        {"canvasPresentationFailed", {"zh"}},
        {"canvasStartPresentation", {"zh"}},
        {"workspaceCanvasTab", {"zh"}},
        {"workspaceNoCanvases", {"zh"}},
        {"workspaceTasksTab", {"zh"}},
        {"canvasRect", {"fr"}},
        {"workPriority", {"fr"}},
        {"workFilter", {"id"}},
        {"canvasEllipse", {"tr"}},
        {"canvasItemText", {"de"}},
        {"canvasNote", {"fr"}},
        {"canvasText", {"de"}},
        {"docEdit", {"id"}},
        {"docNewPage", {"fr"}},
        {"docsRoot", {"fr"}},
        {"formDetails", {"de"}},
        {"workEventBodyHint", {"fr"}},
        {"workFilterPriority", {"fr"}},
        {"workFilterTags", {"de", "fr", "pt"}},
        {"canvasStopPresentation", allButRussian},
        {"docBlockMedia", {"id"}},
        {"appPdfName", all},
        {"builderTabData", {"id"}},
        {"builderTplStopwatch", {"id"}},
        {"builderVariable", {"fr"}},
        {"builderVarAuto", {"fr"}},
        {"notesTitle", {"fr"}},
        {"builderTplClicker", {"pt"}},
        {"appArkanoidName", {"tr"}},
        {"appTetrisName", {"tr"}},
        {"builderPieceAb", {"zh"}},
        {"appNotesName", {"fr"}},
        {"appReaderName", {"de"}},
        {"appsTitle", {"de", "es", "fr", "pt"}},
        {"builderKindText", {"de"}},
        {"builderPieceText", {"de"}},
        {"builderVarName", {"de"}},
        {"notesOne", {"fr"}},
        {"pdfPageOf", all},
        {"readerPaperSepia", {"id"}},
        {"readerPageSection", {"fr"}},
        {"musicTabAlbums", {"fr"}},
        {"musicCredits", {"de"}},
    };
    // The table names only the exceptions within these groups. When a translation is added for a
    // listed key, or a text becomes equal to the English, the table has to change with it.
    expectKeptInEnglish({"communityShop", "workspace", "miniAppsBuilder", "readerMusic", "miniAppsGamesMusic"}, 427,
                        shownInEnglish);
}

}  // namespace
}  // namespace kestu
