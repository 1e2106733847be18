// The review editor against the fake server: when searches go out and which
// answer counts, what a pick fills in and keeps, what stays usable while
// busy, and the request "Done" would send.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/net/config.h"
#include "app/protocol/wire.h"
#include "app/reviews/review_editor.h"
#include "app/reviews/review_kinds.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::HttpRequest;
using tests::HttpResponse;

// Reads the decoded "q" out of a request path, so "/catalogue/search/book?q=dun" gives "dun". Full
// decoding turns percent escapes back into characters, which lets tests compare with the text as
// typed. Without a "?" indexOf gives -1, and the whole path is then parsed as the query.
QString reviewEditorQuery(const HttpRequest& request)
{
    const QByteArray path = request.path;
    return QUrlQuery(QString::fromUtf8(path.mid(path.indexOf('?') + 1)))
        .queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
}

// Sets just the type and the body; the other fields keep HttpResponse's defaults. A test that
// needs a delayed answer sets hold on the result, as the film search does.
HttpResponse reviewEditorJson(QByteArray body)
{
    HttpResponse reply;
    reply.headers["Content-Type"] = "application/json";
    reply.body = std::move(body);
    return reply;
}

// Gives each test its own fake clock and fake server and at most one open editor. Search delays
// run on the fake clock, so a test moves them by hand, while the HTTP traffic takes real time and
// has to be waited for.
class ReviewEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.serveTheClient();
        // The token source is process-wide, so TearDown clears it again together with the media
        // object and the server configuration.
        setMediaTokenSource([] { return QStringLiteral("tok"); });
    }
    void TearDown() override
    {
        // The editor goes first, while the media object, the token source and the server
        // configuration are still in place for it.
        editor.reset();
        setMedia(nullptr);
        setMediaTokenSource(nullptr);
        ServerConfig::reset();
    }

    // When a review is given, its own kind and title win over the other arguments: the podcast
    // test leaves kind at "book" and still sends "podcast". The reference holds until the next
    // open(), which destroys the editor made before.
    ReviewEditor& open(std::optional<WorkReview> existing = {}, QString kind = QStringLiteral("book"),
                       QString title = {}, int year = 0)
    {
        editor = std::make_unique<ReviewEditor>(std::move(existing), std::move(kind), std::move(title), year);
        // No test here shows a window, so the step that belongs to the first showing is called by
        // hand.
        editor->firstShown();
        return *editor;
    }

    // Counts search requests of every kind since the server started. The count is not reset
    // between steps, so tests compare running totals, 1 after the first search and 2 after the
    // next.
    std::size_t searches() const
    {
        std::size_t count = 0;
        for (const auto& request : server.httpRequests())
            count += request.pathOnly().startsWith("/catalogue/search/") ? 1 : 0;
        return count;
    }

    // Declared before the editor, so that folder, clock and server are built first and outlive it
    // even if it is still open when the fixture is destroyed.
    tests::TempAppFolder folder;
    tests::FakeClock clock;
    tests::FakeServer server;
    std::unique_ptr<ReviewEditor> editor;
};

TEST_F(ReviewEditorTest, SearchesWaitForTypingToPauseAndShortTitlesAskNothing)
{
    server.onHttp("GET", "/catalogue/search/book",
                  [](const HttpRequest&) { return reviewEditorJson(R"([{"key": "ol:1", "title": "Dune"}])"); });
    ReviewEditor& e = open();
    EXPECT_EQ(e.statusText(), QStringLiteral("Search catalogue"));

    // One letter is too short to search: the state stays idle, and no amount of waiting sends
    // anything.
    e.editTitle(QStringLiteral("d"));
    EXPECT_EQ(e.searchState(), ReviewEditor::SearchState::idle);
    clock.advance(5000);
    EXPECT_EQ(searches(), 0u);
    EXPECT_EQ(e.statusText(), QStringLiteral("Search catalogue"));

    // Two edits at the same clock time lead to one request, and it carries the later text.
    e.editTitle(QStringLiteral("du"));
    e.editTitle(QStringLiteral("dun"));
    // The loading state covers the delay as well as the request; at this point nothing has been
    // sent yet.
    EXPECT_EQ(e.searchState(), ReviewEditor::SearchState::loading);
    EXPECT_EQ(e.statusText(), QStringLiteral("Searching the catalogue…"));
    clock.advance(ReviewEditor::searchDelayMs - 1);
    // A condition that is never true makes this a plain wait of 100 ms in real time. A request
    // sent too early would reach the server in that time and show in the count below.
    tests::waitUntil([] { return false; }, 100);
    EXPECT_EQ(searches(), 0u);
    // This last millisecond completes the delay exactly, which pins the search to searchDelayMs
    // and not to some later moment.
    clock.advance(1);
    ASSERT_TRUE(tests::waitUntil([&] { return e.searchState() == ReviewEditor::SearchState::ready; }));
    ASSERT_EQ(searches(), 1u);
    EXPECT_EQ(reviewEditorQuery(server.httpRequests().back()), QStringLiteral("dun"));
    ASSERT_EQ(e.hits().size(), 1u);

    // Music waits longer; a kind change searches the same text again.
    server.onHttp("GET", "/catalogue/search/music", [](const HttpRequest&) { return reviewEditorJson("[]"); });
    // No text is typed here, so the second search can only come from the change of kind.
    e.chooseKind(QStringLiteral("music"));
    clock.advance(ReviewEditor::searchDelayMs);
    tests::waitUntil([] { return false; }, 100);
    EXPECT_EQ(searches(), 1u);
    // Adding just the difference brings the time since the kind change to musicSearchDelayMs, the
    // moment the music search is due.
    clock.advance(ReviewEditor::musicSearchDelayMs - ReviewEditor::searchDelayMs);
    ASSERT_TRUE(tests::waitUntil([&] { return e.searchState() == ReviewEditor::SearchState::ready; }));
    EXPECT_EQ(searches(), 2u);
    // An empty list is a successful answer: the state is ready, and the status text alone tells
    // the user nothing was found.
    EXPECT_EQ(e.statusText(), QStringLiteral("No matches"));
}

// Makes the older request finish last. "alien" is held at the server while "aliens" is answered,
// and then the old answer is let go. It must not replace the newer hits.
TEST_F(ReviewEditorTest, OnlyTheLatestSearchCounts)
{
    server.onHttp("GET", "/catalogue/search/film", [](const HttpRequest& request) {
        const QString q = reviewEditorQuery(request);
        // The title repeats the query, so the hit in the editor tells which request it came from.
        HttpResponse reply = reviewEditorJson(
            QStringLiteral(R"([{"key": "tmdb:1", "title": "%1"}])").arg(q).toUtf8());
        // The comparison is exact, so "aliens" is not held.
        reply.hold = q == u"alien";
        return reply;
    });
    ReviewEditor& e = open({}, QStringLiteral("film"));
    e.editTitle(QStringLiteral("alien"));
    clock.advance(ReviewEditor::searchDelayMs);
    ASSERT_TRUE(tests::waitUntil([&] { return server.heldHttp() == 1; }));
    e.editTitle(QStringLiteral("aliens"));
    clock.advance(ReviewEditor::searchDelayMs);
    ASSERT_TRUE(tests::waitUntil([&] { return e.searchState() == ReviewEditor::SearchState::ready; }));
    server.releaseHttp();
    ASSERT_TRUE(tests::waitUntil([&] { return server.heldHttp() == 0; }));
    // A held count of 0 says the old reply has left the server, not that the client has handled
    // it. The extra 200 ms give it time to arrive and, if it were accepted, to change the hits.
    tests::waitUntil([] { return false; }, 200);
    ASSERT_EQ(e.hits().size(), 1u);
    EXPECT_EQ(e.hits()[0].title, QStringLiteral("aliens"));
}

TEST_F(ReviewEditorTest, AFailedSearchOffersRetryWhichAsksAtOnce)
{
    server.onHttp("GET", "/catalogue/search/game", [](const HttpRequest&) {
        HttpResponse reply;
        reply.status = 502;
        return reply;
    });
    ReviewEditor& e = open({}, QStringLiteral("game"));
    e.editTitle(QStringLiteral("portal"));
    clock.advance(ReviewEditor::searchDelayMs);
    ASSERT_TRUE(tests::waitUntil([&] { return e.searchState() == ReviewEditor::SearchState::failed; }));
    EXPECT_EQ(e.statusText(), QStringLiteral("Catalogue unavailable"));
    auto* retry = e.findChild<QWidget*>(QStringLiteral("reviewRetry"));
    ASSERT_NE(retry, nullptr);
    // isHidden() asks about the widget's own state. isVisible() would be false here in any case,
    // as the editor around it is not shown.
    EXPECT_FALSE(retry->isHidden());
    // The fake clock stands still from here on, so a retry that waited for the search delay would
    // leave the count at 1.
    e.retry();
    EXPECT_EQ(e.searchState(), ReviewEditor::SearchState::loading);
    ASSERT_TRUE(tests::waitUntil([&] { return searches() == 2; }));  // no delay
    ASSERT_TRUE(tests::waitUntil([&] { return e.searchState() == ReviewEditor::SearchState::failed; }));
    // A review typed by hand is still saved.
    EXPECT_TRUE(e.canSave());
}

// Follows a pick through its whole life: the poster is fetched from /media/7, uploaded again, and
// kept under the id the upload returns. Holding the upload keeps the editor busy long enough to
// check what is blocked meanwhile.
TEST_F(ReviewEditorTest, APickFillsTheWorkAndTypingForgetsItsKeyButNotItsPosterOrYear)
{
    server.onHttp("GET", "/media/7", [](const HttpRequest&) {
        HttpResponse reply;
        reply.headers["Content-Type"] = "image/png";
        QImage image(20, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        // The buffer writes straight into png, so png has to be declared first and holds the whole
        // image once save() returns.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        reply.body = png;
        return reply;
    });
    HttpResponse heldUpload;
    Attachment stored;
    // The id differs from the 7 in the media path, so a posterId of 77 shows that the uploaded
    // copy is used and not the cached picture.
    stored.set_id(77);
    heldUpload.body = wire::encode(stored);
    heldUpload.hold = true;
    server.onHttp("POST", "/upload", [heldUpload](const HttpRequest&) { return heldUpload; });
    ReviewEditor& e = open({}, QStringLiteral("book"));
    CatalogueWork work;
    work.key = QStringLiteral("ol:OL1W");
    work.title = QStringLiteral("Dune");
    work.year = 1965;
    work.synopsis = QStringLiteral("Spice.");
    // This is joined to the synopsis on a line of its own: "Spice." and "by Frank Herbert" become
    // "Spice.\nWritten by Frank Herbert".
    work.written = QStringLiteral("by Frank Herbert");
    work.originalTitle = QStringLiteral("Dune");
    work.cachedPoster = QStringLiteral("/media/7");
    e.select(work);

    // Busy while the poster comes: only "loved", the year and the text stay usable.
    ASSERT_TRUE(e.busy());
    // One held request means the poster has been fetched and its upload has reached the server, so
    // the checks below run in the middle of the work.
    ASSERT_TRUE(tests::waitUntil([&] { return server.heldHttp() == 1; }));
    // While busy these calls are ignored, not queued: the rating stays 0 and the kind stays
    // "book".
    e.setRating(9);
    EXPECT_EQ(e.rating(), 0);
    e.chooseKind(QStringLiteral("film"));
    EXPECT_EQ(e.kind(), QStringLiteral("book"));
    EXPECT_FALSE(e.canSave());
    e.toggleLoved();
    EXPECT_TRUE(e.loved());
    EXPECT_FALSE(e.findChild<QLineEdit*>(QStringLiteral("reviewTitle"))->isEnabled());
    EXPECT_TRUE(e.findChild<QLineEdit*>(QStringLiteral("reviewYear"))->isEnabled());
    EXPECT_TRUE(e.findChild<QPlainTextEdit*>(QStringLiteral("reviewBody"))->isEnabled());
    server.releaseHttp();
    ASSERT_TRUE(tests::waitUntil([&] { return !e.busy(); }));

    EXPECT_EQ(e.posterId(), 77u);
    EXPECT_EQ(e.titleText(), QStringLiteral("Dune"));
    EXPECT_EQ(e.yearText(), QStringLiteral("1965"));
    EXPECT_EQ(e.synopsis(), QStringLiteral("Spice.\nWritten by Frank Herbert"));
    EXPECT_EQ(e.statusText(), QStringLiteral("✓ Open Library"));
    EXPECT_EQ(e.request().catalogue_original_title(), "Dune");

    // Changed text no longer names the picked work, so its key, synopsis and original title are
    // dropped, or they would be saved with a different title. Poster and year stay, as the user
    // may still want them.
    e.editTitle(QStringLiteral("Dune Messiah"));
    EXPECT_EQ(e.sourceKey(), QString());
    EXPECT_EQ(e.synopsis(), QString());
    EXPECT_EQ(e.originalTitle(), QString());
    EXPECT_EQ(e.posterId(), 77u);
    EXPECT_EQ(e.yearText(), QStringLiteral("1965"));
}

// Once another work is picked the old poster no longer belongs to the review, so a failed fetch
// must end at 0 and not fall back to 31. The id stays 5, so saving still changes the same review.
TEST_F(ReviewEditorTest, APickWhosePosterFailsLeavesNoPosterEvenOnAnExistingReview)
{
    WorkReview existing;
    existing.set_id(5);
    existing.set_kind("film");
    existing.set_title("Heat");
    existing.mutable_poster()->set_id(31);
    ReviewEditor& e = open(existing);
    EXPECT_EQ(e.request().poster_id(), 31u);
    CatalogueWork work;
    work.key = QStringLiteral("tmdb:949");
    work.title = QStringLiteral("Heat");
    // Here the pick has a full address in poster and no cachedPoster, unlike the pick that
    // succeeds. The host lies under a reserved name that does not resolve.
    work.poster = QStringLiteral("https://elsewhere.example/p.jpg");
    e.select(work);
    ASSERT_TRUE(tests::waitUntil([&] { return !e.busy(); }));
    EXPECT_EQ(e.request().poster_id(), 0u);
    EXPECT_EQ(e.request().id(), 5u);
}

TEST_F(ReviewEditorTest, AnUnknownKindNeverSearchesAndSavesAsItIs)
{
    WorkReview existing;
    existing.set_kind("podcast");
    existing.set_title("Long talks");
    // Rating 8 with the half flag means 7.5, which is 15 half points. Sending it turns 15 back
    // into 8 and the flag, so the pair comes out unchanged.
    existing.set_rating(8);
    existing.set_rating_half(true);
    ReviewEditor& e = open(existing);
    e.editTitle(QStringLiteral("Long talks, again"));
    clock.advance(5000);
    EXPECT_EQ(searches(), 0u);
    EXPECT_TRUE(e.findChild<QWidget*>(QStringLiteral("reviewKind"))->isEnabled());
    const SaveWorkReviewRequest request = e.request();
    EXPECT_EQ(request.kind(), "podcast");
    EXPECT_EQ(request.rating(), 8);
    EXPECT_TRUE(request.rating_half());
    EXPECT_TRUE(request.replace_photos());
    // Typing counts as a search: the original title is now set, and empty.
    EXPECT_TRUE(request.has_catalogue_original_title());
    // Presence is checked apart from the value, because an unset protobuf string also reads as "".
    EXPECT_EQ(request.catalogue_original_title(), "");
    EXPECT_EQ(e.statusText(), QStringLiteral("Search catalogue"));
    // The row around the status text is hidden, not the text itself, which still reads "Search
    // catalogue".
    EXPECT_TRUE(e.findChild<QWidget*>(QStringLiteral("reviewSearchStatus"))->parentWidget()->isHidden());
}

TEST_F(ReviewEditorTest, AReviewWithAKeyOpensPickedAndAsksNothing)
{
    WorkReview existing;
    existing.set_kind("series");
    existing.set_title("Breaking Bad");
    existing.set_source_key("tmdb:1396");
    ReviewEditor& e = open(existing);
    // The review has a title long enough to search, so it is the stored key that keeps the editor
    // quiet.
    clock.advance(5000);
    EXPECT_EQ(searches(), 0u);
    EXPECT_EQ(e.statusText(), QStringLiteral("✓ TMDB"));

    WorkReview unnamed = existing;
    unnamed.set_source_key("xx:1");
    // This destroys the first editor, so e must not be used from here on. The prefix "xx" has no
    // known source, which leads to the general wording.
    ReviewEditor& other = open(unnamed);
    EXPECT_EQ(other.statusText(), QStringLiteral("✓ From catalogue"));
}

TEST_F(ReviewEditorTest, YearsAndScoresAsSent)
{
    ReviewEditor& e = open({}, QStringLiteral("book"), QStringLiteral("x"));
    // A year counts when it is a number in the accepted range: 999 and 3000 are refused, 1984 and
    // 2100 pass, and spaces around it are dropped. Anything else is sent as 0, meaning no year.
    const std::vector<std::pair<const char*, int>> years{{"99", 0}, {"3000", 0}, {"abc", 0}, {"1984", 1984},
                                                          {"", 0},   {" 2100 ", 2100}, {"999", 0}};
    for (const auto& [text, year] : years) {
        // All rows go through the same editor, so a year left over from the row before would show:
        // "" follows 1984 and must give 0.
        e.setYearText(QString::fromUtf8(text));
        EXPECT_EQ(e.request().year(), year) << text;
    }
    // The editor counts in half points, 0 to 20. 15 is 7.5 out of ten and is sent rounded up, as 8
    // with the half flag; an even value is sent without the flag.
    e.setRating(15);
    EXPECT_EQ(e.request().rating(), 8);
    EXPECT_TRUE(e.request().rating_half());
    e.setRating(0);
    EXPECT_EQ(e.request().rating(), 0);
    EXPECT_FALSE(e.request().rating_half());
}

TEST_F(ReviewEditorTest, EightPhotosHideTheAddChip)
{
    WorkReview existing;
    existing.set_kind("game");
    existing.set_title("Portal 2");
    for (int i = 0; i < 8; ++i) {
        // The message owns the photo; the pointer is just for filling it in. The ids run from 100
        // to 107, so each one tells the photo's first position.
        Attachment* photo = existing.add_photos();
        photo->set_id(100 + i);
        photo->set_filename(QStringLiteral("shot-%1.png").arg(i).toStdString());
    }
    ReviewEditor& e = open(existing);
    // At eight photos the chip is not made at all, so the lookup finds nothing rather than a
    // hidden widget.
    EXPECT_EQ(e.findChild<QWidget*>(QStringLiteral("reviewAddPhoto")), nullptr);
    // Takes out id 103. The photos behind it move up, so position 3 then holds 104 and the order
    // of the rest is kept.
    e.removePhoto(3);
    ASSERT_EQ(e.photos().size(), 7u);
    EXPECT_NE(e.findChild<QWidget*>(QStringLiteral("reviewAddPhoto")), nullptr);
    EXPECT_EQ(e.request().photo_ids(3), 104u);
}

TEST_F(ReviewEditorTest, APosterFileOverTheUploadLimitIsRefusedUnread)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.png"));
    {
        // The inner block closes the file before the editor looks at it. One byte over the limit
        // is the smallest size that has to be refused.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(media().uploadLimit() + 1));  // sparse: no bytes to read
    }
    auto before = reviewImagePicker();
    // The picker is shared by all editors and returned by reference; replacing it gives the path
    // without opening a file dialog.
    reviewImagePicker() = [path](QWidget*) { return path; };
    ReviewEditor& e = open({}, QStringLiteral("book"), QStringLiteral("Dune"));
    e.pickPoster();
    ASSERT_TRUE(tests::waitUntil([&] { return !e.busy(); }));
    reviewImagePicker() = before;
    ASSERT_TRUE(e.error().has_value());
    EXPECT_TRUE(e.error()->contains(QStringLiteral("huge.png")));
    // With no upload request and a poster id of 0, the refusal is known to happen before anything
    // is sent.
    EXPECT_TRUE(server.httpRequests("/upload").empty());
    EXPECT_EQ(e.posterId(), 0u);
}

// An open editor follows a language and a skin switch: the kinds, the text's
// hint, Retry, the fields' colours and the catalogue's hits.
TEST_F(ReviewEditorTest, AnOpenEditorFollowsALanguageAndASkinSwitch)
{
    server.onHttp("GET", "/catalogue/search/book", [](const HttpRequest&) {
        return reviewEditorJson(R"([{"key": "ol:1", "title": "Dune", "year": 1965}])");
    });
    ReviewEditor& e = open();
    e.editTitle(QStringLiteral("dune"));
    clock.advance(ReviewEditor::searchDelayMs);
    ASSERT_TRUE(tests::waitUntil([&] { return e.searchState() == ReviewEditor::SearchState::ready; }));
    // These four widgets are looked up once and used after every switch, so they have to be
    // updated in place. The hits are made anew and are looked up each time.
    auto* kinds = e.findChild<QComboBox*>(QStringLiteral("reviewKind"));
    auto* body = e.findChild<QPlainTextEdit*>(QStringLiteral("reviewBody"));
    auto* retry = e.findChild<LabelButton*>(QStringLiteral("reviewRetry"));
    auto* title = e.findChild<QLineEdit*>(QStringLiteral("reviewTitle"));
    ASSERT_TRUE(kinds && body && retry && title);
    // Each step changes to another language, so text left over from the step before would not
    // match.
    for (const char* code : {"de", "ru", "en"}) {
        const Locale locale = Locale::parse(QString::fromLatin1(code));
        setLocale(locale);
        const AppLocalizations strings = lookupAppLocalizations(locale);
        // Finds the entry by its stored kind, since the visible text is what changes.
        const int book = kinds->findData(QStringLiteral("book"));
        EXPECT_EQ(kinds->itemText(book), reviewKindName(strings, QStringLiteral("book"))) << code;
        EXPECT_EQ(body->placeholderText(), strings.reviewBodyHint()) << code;
        EXPECT_EQ(retry->label(), strings.commonRetry()) << code;
    }
    setLocale(std::nullopt);

    const std::shared_ptr<const KestuSkin> before = skinNotifier().valuePtr();
    // Without a transition the new skin applies at once, and the styles can be compared with its
    // exact colours.
    skinNotifier().setTransitionDuration(0);
    for (const ThemeSpec& spec : {KestuSkin::lightSpec(), KestuSkin::darkSpec()}) {
        skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec, false, true)));
        const KestuSkin& skin = skinNotifier().value();
        // Widgets given to deleteLater() stay in the tree until their delete event is handled.
        // Handling those events now keeps hit rows of the old skin out of the search below.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(title->styleSheet().contains(skin.inset.name(QColor::HexArgb))) << spec.name.toStdString();
        EXPECT_TRUE(body->styleSheet().contains(skin.text.name(QColor::HexArgb))) << spec.name.toStdString();
        EXPECT_EQ(retry->color(), skin.accent) << spec.name.toStdString();
        // The hit shown is the one made in this skin.
        QLabel* hit = nullptr;
        // Takes the last row that is not hidden, so a newer row wins over an older one.
        for (QWidget* row : e.findChildren<QWidget*>(QStringLiteral("reviewHit")))
            if (!row->isHidden())
                hit = row->findChild<QLabel*>();
        ASSERT_NE(hit, nullptr) << spec.name.toStdString();
        EXPECT_TRUE(hit->styleSheet().contains(skin.text.name(QColor::HexArgb))) << spec.name.toStdString();
    }
    // The skin is shared by the whole process, so the one found at the start is put back.
    skinNotifier().setValue(before);
}

}  // namespace
}  // namespace kestu
