// The online library's dialog offscreen against the fake server's HTTP: the
// catalogue filtered with "ё" as "е", a pasted link alone, Enter with one
// item, Retry, an author's works and back, a refused work, taps while a
// download runs, and closing under a download.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include "app/apps/reader/ostrel_picker.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/widgets/controls.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/apps/reader/ostrel_pages.h"
#include "tests/support/fake_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::HttpRequest;
using tests::HttpResponse;
using tests::waitUntil;

// Drives the real dialog through its widgets while a fake HTTP server on loopback plays the
// library. SetUp() points the process-wide host setting at the server and fills it with a robots
// file, a front page, an author list, one author's page and several works. A test may replace some
// of those handlers, then calls open(), types, taps or presses Enter, and reads the outcome
// through picker or result(). Handlers the catalogue needs have to be in place before open(),
// because the dialog loads it at once.
class OstrelPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pressable::setAnimationDuration(0);
        // The port is known only once the server exists, and the dialog finds its library through
        // this setting, so it has to be set before open().
        setOstrelHost(QStringLiteral("127.0.0.1:") + QString::number(server.port()));
        // An empty Disallow refuses nothing, so no work in these tests is turned down because of
        // robots.txt.
        serve("/robots.txt", "User-agent: *\nDisallow:\n");
        // Two of the names differ only in their first letter, "Е" or "Ё", which is what the filter
        // test needs. The listing has no rights note, and the dialog has to show it all the same.
        serve("/", testing::ostrelPage(QStringLiteral("<div id=\"bst_l\"><a href=\"/text/1/index.html\">Ежик в тумане</a>"
                                             "<a href=\"/text/2/index.html\">Ёжик и медведь</a>"
                                             "<a href=\"/text/3/index.html\">Аист</a></div>"),
                              false));
        // The single author becomes the fourth row, after the three works of the front page.
        serve("/author.html", testing::ostrelPage(QStringLiteral("<div id=\"text\"><div class=\"alst\"><a "
                                                        "href=\"/author/lesnoy/index.html\">Лесной Ёж</a></div></div>"),
                                         false));
        serve("/author/lesnoy/index.html",
              testing::ostrelPage(QStringLiteral("<div id=\"text\"><a href=\"/text/4/index.html\">Сказка</a>"
                                        "<a href=\"/text/5/index.html\">Быль</a></div>"),
                         false));
        // Work 77 is on no listing, so a pasted link is the one way to reach it.
        for (const int id : {1, 2, 3, 4, 5, 77})
            serveWork(id, QStringLiteral("Работа %1").arg(id), true);
        // Work 6 is complete but for its rights note, so its download ends as restricted and not
        // as a failed fetch.
        serveWork(6, QStringLiteral("Закрытая"), false);
        window.resize(900, 700);
        window.show();
    }

    // Lets go of replies a test left held, and clears the host setting so that this server's port
    // does not leak into the next test.
    void TearDown() override
    {
        server.releaseHttp();
        setOstrelHost(std::nullopt);
    }

    // The body is captured by value because the handler runs long after the call returns. Serving
    // a path again replaces its earlier handler, and the Retry test relies on that.
    void serve(const char* path, const QByteArray& body)
    {
        server.onHttp("GET", path, [body](const HttpRequest&) { return testing::ostrelReply(body); });
    }

    // Serves a contents page and a single text page, both with or both without the note. The title
    // must hold no % marker of its own: the second arg() fills the lowest marker left, which could
    // then be one inside the title.
    void serveWork(int id, const QString& title, bool rights)
    {
        const QByteArray contents = testing::ostrelPage(
            QStringLiteral("<div id=\"thdr\">%1</div><div id=\"text\"><a class=\"bttn\" "
                           "href=\"/text/%2/p.1/index.html\">Читать</a></div>")
                .arg(title)
                .arg(id),
            rights);
        server.onHttp("GET", QStringLiteral("/text/%1/index.html").arg(id).toUtf8(),
                      [contents](const HttpRequest&) { return testing::ostrelReply(contents); });
        const QByteArray page = testing::ostrelPage(QStringLiteral("<div id=\"text\"><p>Текст %1.</p></div>").arg(id), rights);
        server.onHttp("GET", QStringLiteral("/text/%1/p.1/index.html").arg(id).toUtf8(),
                      [page](const HttpRequest&) { return testing::ostrelReply(page); });
    }

    // Opens the dialog and waits for its catalogue.
    OstrelPicker* open()
    {
        // The future is kept in the fixture, since the dialog outlives this call and result()
        // reads its outcome later.
        picking = futureOf(pickOstrelBook(&window));
        EXPECT_TRUE(waitUntil([&] { return window.findChild<OstrelPicker*>() != nullptr; }));
        picker = window.findChild<OstrelPicker*>();
        // Loading also ends when the catalogue fails, so open() serves the failure test too. The
        // null check covers a dialog that is destroyed during the wait.
        EXPECT_TRUE(waitUntil([&] { return picker && !picker->isLoading(); }));
        return picker;
    }

    // Replaces the whole text at once, so each call sets a new filter and does not add to the one
    // before.
    void type(const QString& text) { picker->searchField()->lineEdit()->setText(text); }
    void enter() { QTest::keyClick(picker->searchField()->lineEdit(), Qt::Key_Return); }
    static void tap(QWidget* target) { QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center()); }

    QStringList shownNames() const
    {
        QStringList names;
        for (const OstrelEntry& entry : picker->shown())
            names << entry.name;
        return names;
    }

    // Waits for the dialog to finish. An empty optional means it closed without a book. The check
    // is an EXPECT because ASSERT macros cannot be used in a function that returns a value.
    std::optional<OstrelWork> result()
    {
        EXPECT_TRUE(waitUntil([&] { return picking && picking->isDone(); }));
        return picking->result();
    }

    std::size_t pageRequests() const
    {
        std::size_t count = 0;
        for (const HttpRequest& request : server.httpRequests())
            count += request.pathOnly().contains("/p.1/") ? 1 : 0;
        return count;
    }

    // Members are destroyed in reverse order, so the window, and with it a dialog still open, goes
    // before the server it talks to.
    tests::FakeServer server;
    QWidget window;
    std::optional<Future<std::optional<OstrelWork>>> picking;
    QPointer<OstrelPicker> picker;
};

TEST_F(OstrelPickerTest, TheCatalogueFiltersWithYoAsYeAndEnterTakesTheOnlyItem)
{
    open();
    // The field takes the focus once the catalogue is in.
    EXPECT_EQ(window.focusWidget(), picker->searchField()->lineEdit());
    EXPECT_EQ(picker->heading()->text(), ostrelHost()->name());
    // Works come first in page order, then the authors.
    EXPECT_EQ(shownNames(), QStringList({QStringLiteral("Ежик в тумане"), QStringLiteral("Ёжик и медведь"),
                                         QStringLiteral("Аист"), QStringLiteral("Лесной Ёж")}));
    EXPECT_EQ(picker->rows().size(), 4u);
    // The leading spaces are ignored and the match may stand anywhere in the name: "Лесной Ёж"
    // stays because of its second word, and only "Аист" drops out.
    type(QStringLiteral("  ёж"));
    EXPECT_EQ(shownNames(), QStringList({QStringLiteral("Ежик в тумане"), QStringLiteral("Ёжик и медведь"),
                                         QStringLiteral("Лесной Ёж")}));
    // Letter case does not matter either. "Лесной Ёж" has no "ик", so two names are left.
    type(QStringLiteral("ЕЖИК"));
    EXPECT_EQ(shownNames().size(), 2);
    // Enter with two items does nothing.
    enter();
    EXPECT_FALSE(picker->isLoading());
    EXPECT_EQ(pageRequests(), 0u);
    type(QStringLiteral("нет такого"));
    EXPECT_TRUE(picker->shown().empty());
    // isVisibleTo() asks whether the line would show if the dialog did, so the answer does not
    // depend on the state of the window.
    EXPECT_TRUE(picker->nothingLine()->isVisibleTo(picker));
    EXPECT_EQ(picker->nothingLine()->text(), appStrings().searchNothing());

    // One row is left, so this time Enter starts the download and the dialog ends with work 3.
    type(QStringLiteral("аист"));
    enter();
    const std::optional<OstrelWork> work = result();
    ASSERT_TRUE(work);
    EXPECT_EQ(work->id, QStringLiteral("3"));
    EXPECT_EQ(work->title, QStringLiteral("Работа 3"));
    EXPECT_TRUE(work->text.contains(QStringLiteral("Текст 3.")));
}

TEST_F(OstrelPickerTest, APastedLinkIsTheOnlyItemEvenOutsideTheCatalogue)
{
    open();
    // The link names a text page and carries a query. The entry must point at the contents page,
    // where a download begins, so /text/77/p.1/index.html?from=mail becomes /text/77/index.html.
    type(QStringLiteral("http://") + ostrelHost()->name() + QStringLiteral("/text/77/p.1/index.html?from=mail"));
    ASSERT_EQ(picker->shown().size(), 1u);
    EXPECT_EQ(picker->shown().front().path, QStringLiteral("/text/77/index.html"));
    // Nothing has been fetched yet, so there is no title to show: the row is named by the host and
    // the number of the work.
    EXPECT_EQ(picker->shown().front().name, ostrelHost()->name() + QStringLiteral(" \u00B7 77"));
    enter();
    const std::optional<OstrelWork> work = result();
    ASSERT_TRUE(work);
    EXPECT_EQ(work->id, QStringLiteral("77"));
}

TEST_F(OstrelPickerTest, AFailedCatalogueOffersRetryAndAPastedLinkStillWorks)
{
    // Only the author list fails while the front page still answers, and that is enough to fail
    // the catalogue. The handler is replaced before open() because opening sends the request.
    server.onHttp("GET", "/author.html", [](const HttpRequest&) {
        HttpResponse response;
        response.status = 500;
        return response;
    });
    open();
    EXPECT_TRUE(picker->isFailed());
    EXPECT_FALSE(picker->isRestricted());
    EXPECT_TRUE(picker->failureLine()->isVisibleTo(picker));
    EXPECT_EQ(picker->failureLine()->text(), appStrings().readerFetchFailed());
    EXPECT_TRUE(picker->retryButton()->isVisibleTo(picker));
    // Typing hides the failure line; a link needs no catalogue.
    type(QStringLiteral("http://") + ostrelHost()->name() + QStringLiteral("/text/5/index.html"));
    EXPECT_FALSE(picker->failureLine()->isVisibleTo(picker));
    EXPECT_FALSE(picker->retryButton()->isVisibleTo(picker));
    EXPECT_EQ(picker->shown().size(), 1u);
    // Retry was hidden while the link stood in the field, so the field is emptied before the
    // button is tapped.
    type(QString());

    serve("/author.html", testing::ostrelPage(QStringLiteral("<div id=\"text\"><div class=\"alst\"><a "
                                                    "href=\"/author/lesnoy/index.html\">Лесной Ёж</a></div></div>"),
                                     false));
    tap(picker->retryButton());
    // Loading must already be on when the click returns, or the wait below would pass before the
    // retry had begun.
    EXPECT_TRUE(picker->isLoading());
    ASSERT_TRUE(waitUntil([&] { return !picker->isLoading(); }));
    EXPECT_FALSE(picker->isFailed());
    EXPECT_EQ(picker->shown().size(), 4u);
}

TEST_F(OstrelPickerTest, AnAuthorsWorksAndBackToTheWholeCatalogue)
{
    open();
    type(QStringLiteral("лесной"));
    ASSERT_EQ(picker->rows().size(), 1u);
    tap(picker->rows().front());
    // Both conditions are needed: an author can be chosen while the list of works is still on its
    // way.
    ASSERT_TRUE(waitUntil([&] { return picker->chosenAuthor() && !picker->isLoading(); }));
    EXPECT_EQ(picker->heading()->text(), QStringLiteral("Лесной Ёж"));
    // Were "лесной" still in the field, it would filter out both of the author's works.
    EXPECT_TRUE(picker->searchField()->text().isEmpty());
    EXPECT_EQ(shownNames(), QStringList({QStringLiteral("Сказка"), QStringLiteral("Быль")}));
    EXPECT_TRUE(picker->authorsButton()->isVisibleTo(picker));
    // "быль" matches nothing in the catalogue, so the four names below appear only if going back
    // clears the field.
    type(QStringLiteral("быль"));
    tap(picker->authorsButton());
    EXPECT_FALSE(picker->chosenAuthor());
    EXPECT_TRUE(picker->searchField()->text().isEmpty());
    EXPECT_EQ(shownNames().size(), 4);
    EXPECT_EQ(picker->heading()->text(), ostrelHost()->name());
    EXPECT_FALSE(picker->authorsButton()->isVisibleTo(picker));
}

TEST_F(OstrelPickerTest, ARefusedWorkSaysSoAndTheListStays)
{
    // Work 6 is served without its note, and work 9 has no handler at all. With the author from
    // SetUp() that makes three rows.
    server.onHttp("GET", "/", [](const HttpRequest&) {
        return testing::ostrelReply(testing::ostrelPage(QStringLiteral("<div id=\"bst_l\"><a href=\"/text/6/index.html\">Закрытая</a>"
                                                  "<a href=\"/text/9/index.html\">Пропавшая</a></div>"),
                                   false));
    });
    open();
    tap(picker->rows().front());
    ASSERT_TRUE(waitUntil([&] { return picker->isFailed(); }));
    EXPECT_TRUE(picker->isRestricted());
    EXPECT_EQ(picker->failureLine()->text(), appStrings().mediaRestricted());
    EXPECT_EQ(picker->rows().size(), 3u);
    // A work that cannot be fetched is the other failure.
    tap(picker->rows().at(1));
    // The first failure is still showing when the second row is tapped, so waiting for isFailed()
    // alone could pass too early. The change from restricted to not restricted marks the new
    // result.
    ASSERT_TRUE(waitUntil([&] { return picker->isFailed() && !picker->isRestricted(); }));
    EXPECT_EQ(picker->failureLine()->text(), appStrings().readerFetchFailed());
    // A failed download leaves the dialog open, so its future is still pending.
    EXPECT_FALSE(picking->isDone());
}

TEST_F(OstrelPickerTest, TapsWhileADownloadRunsAreIgnoredAndClosingDropsIt)
{
    // The text page is held back by the server, which keeps the download under way for as long as
    // the test needs.
    server.onHttp("GET", "/text/1/p.1/index.html", [](const HttpRequest&) {
        HttpResponse response;
        response.hold = true;
        return response;
    });
    open();
    tap(picker->rows().at(0));
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    EXPECT_TRUE(picker->isLoading());
    EXPECT_FALSE(picker->searchField()->lineEdit()->isEnabled());
    tap(picker->rows().at(1));
    tests::FakeClock::settle();
    // A download asks for the contents page before any text page, so no request for this path
    // means the second tap started nothing.
    EXPECT_TRUE(server.httpRequests("/text/2/index.html").empty());

    // A QPointer turns null when its object is destroyed, which lets the test watch the client
    // without owning it.
    QPointer<Ostrel> client(picker->client());
    tap(picker->cancelButton());
    EXPECT_FALSE(result());
    // The client went with the dialog; the held page comes too late for anyone.
    ASSERT_TRUE(waitUntil([&] { return !client; }));
    server.releaseHttp();
    // This wait is meant to run out: for 200 ms after the late reply no dialog may be found.
    EXPECT_FALSE(waitUntil([&] { return window.findChild<OstrelPicker*>() != nullptr; }, 200));
}

TEST_F(OstrelPickerTest, EscapeClosesWithNothing)
{
    open();
    // The key goes to the search field, so this also shows that the field does not keep Escape
    // from the dialog.
    QTest::keyClick(picker->searchField()->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(result());
}

}  // namespace
}  // namespace kestu
