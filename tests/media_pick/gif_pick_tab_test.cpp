// The GIF tab against the fake server's GIF search, on the fake clock.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrlQuery>
#include <QtWidgets/QLineEdit>

#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/prefs.h"
#include "app/media_pick/gif_pick_tab.h"
#include "tests/support/emote_fixture.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::waitUntil;

// The tag becomes the start of each file name, so a test can tell from a URL which search an entry
// came from: tag "cat" and count 2 give /file/cat0.gif and /file/cat1.gif. A count of 0 still
// gives valid JSON with an empty list and the attribution.
QByteArray gifAnswer(const QString& tag, int count)
{
    QByteArray body = R"({"attribution":"Demo GIFs","gifs":[)";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = tag.toUtf8() + QByteArray::number(i);
        body += (i ? "," : "") + QByteArray(R"({"url":"/file/)") + n + R"(.gif","preview":"/preview/)" + n +
                R"(.gif"})";
    }
    return body + "]}";
}

// The value comes back fully percent-decoded. When the path has no '?', indexOf gives -1 and the
// whole path is parsed as a query, so a missing key simply yields an empty string.
QString queryOf(const tests::HttpRequest& request, const QString& key)
{
    const auto at = request.path.indexOf('?');
    return QUrlQuery(QString::fromUtf8(request.path.mid(at + 1))).queryItemValue(key, QUrl::FullyDecoded);
}

// Signed-in fixture whose fake GIF routes read the members below at request time, so a test can
// change `answer`, `held` or `holdDownload` after SetUp and the next request follows.
class GifPickTabTest : public tests::SignedInMediaTest {
protected:
    void SetUp() override
    {
        SignedInMediaTest::SetUp();
        server.onHttp("GET", "/gifs", [this](const tests::HttpRequest& request) {
            const QString q = queryOf(request, QStringLiteral("q"));
            tests::HttpResponse reply{200, {}, answer(q)};
            // A held reply stays at the server until releaseHttp(), which lets a test overtake one
            // search with another.
            reply.hold = held.contains(q);
            return reply;
        });
        // Index 0 of the default result is a0.gif, so this route serves what pick(0) downloads
        // after open().
        server.onHttp("GET", "/file/a0.gif", [this](const tests::HttpRequest&) {
            tests::HttpResponse reply{200, {{"Content-Type", "image/gif"}}, QByteArray("GIF89a-the-bytes")};
            reply.hold = holdDownload;
            return reply;
        });
    }
    void TearDown() override
    {
        // The tab goes before the base fixture is torn down. As a plain member it would otherwise
        // live on until the fixture object itself is destroyed, after that teardown.
        tab.reset();
        SignedInMediaTest::TearDown();
    }
    std::size_t searches() const { return server.httpRequests("/gifs").size(); }
    // Builds a tab and waits for the search it starts by itself, so each call adds one to
    // searches(). A failed ASSERT here returns from open() only; the calling test carries on.
    void open()
    {
        tab = std::make_unique<GifPickTab>([this](QStringList files) { handed.push_back(files); });
        tab->resize(400, 600);
        tab->show();
        ASSERT_TRUE(waitUntil([&] { return !tab->loading(); }));
    }

    // By default each query gets a full page of 24, and the empty query of a fresh tab is tagged
    // "a".
    std::function<QByteArray(const QString&)> answer = [](const QString& q) {
        return gifAnswer(q.isEmpty() ? QStringLiteral("a") : q, 24);
    };
    QSet<QString> held;
    bool holdDownload = false;
    std::unique_ptr<GifPickTab> tab;
    // One entry per callback call, so its size counts hand-backs and not files.
    std::vector<QStringList> handed;
};

TEST_F(GifPickTabTest, TypingSearchesOnce350MsAfterTheLastKeyAndEnterAtOnce)
{
    open();
    ASSERT_EQ(searches(), 1u);
    // The keys come 100 ms apart, less than the debounce, so each one must restart the wait for
    // the count to stay at 1.
    for (const char* text : {"c", "ca", "cat", "cats"}) {
        tab->field()->setText(QString::fromLatin1(text));
        tab->typed();
        clock.advance(100);
    }
    // The loop has already let 100 ms pass since the last key. With a debounce of 350 this adds
    // 249, which makes 349: one millisecond short.
    clock.advance(GifPickTab::debounceMs - 101);
    QCoreApplication::processEvents();
    EXPECT_EQ(searches(), 1u);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return searches() == 2; }));
    EXPECT_EQ(queryOf(server.httpRequests("/gifs").back(), QStringLiteral("q")), "cats");
    ASSERT_TRUE(waitUntil([&] { return !tab->loading(); }));

    tab->field()->setText(QStringLiteral("  dog "));
    tab->typed();
    // No clock advance follows, so the search can only come from submitting. The query is trimmed
    // on the way: "  dog " is sent as "dog".
    tab->submitted();
    ASSERT_TRUE(waitUntil([&] { return searches() == 3; }));
    EXPECT_EQ(queryOf(server.httpRequests("/gifs").back(), QStringLiteral("q")), "dog");
    // Well past the debounce, this shows that the wait begun by typed() does not send "dog" a
    // second time.
    clock.advance(1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(searches(), 3u);
}

TEST_F(GifPickTabTest, APageOf24AllowsMoreAndOf23DoesNot)
{
    struct Case {
        int hits;
        bool more;
    };
    // A page counts as the last one as soon as it is short of 24, an empty page included.
    for (const Case c : {Case{24, true}, Case{23, false}, Case{0, false}}) {
        answer = [c](const QString&) { return gifAnswer(QStringLiteral("a"), c.hits); };
        // Resetting first destroys the old tab before the new one is built; the assignment in
        // open() alone would have both alive for a moment.
        tab.reset();
        open();
        EXPECT_EQ(tab->gifs().size(), c.hits);
        EXPECT_EQ(tab->more(), c.more) << c.hits;
        EXPECT_EQ(tab->attribution(), QStringLiteral("Demo GIFs"));
    }
    // A next page is appended under the same query.
    answer = [](const QString&) { return gifAnswer(QStringLiteral("a"), 24); };
    tab.reset();
    open();
    runLogged(tab->load(tab->lastQuery(), 2), QStringLiteral("test"));
    // Checking lastPage() as well keeps the wait from ending on the state left by page 1.
    ASSERT_TRUE(waitUntil([&] { return !tab->loading() && tab->lastPage() == 2; }));
    // Both pages carry a0 to a23, so 48 also shows that repeated entries are kept.
    EXPECT_EQ(tab->gifs().size(), 48);
    EXPECT_EQ(queryOf(server.httpRequests("/gifs").back(), QStringLiteral("page")), "2");
}

TEST_F(GifPickTabTest, ALateAnswerToAnOlderSearchIsDropped)
{
    open();
    held << QStringLiteral("slow");
    runLogged(tab->load(QStringLiteral("slow")), QStringLiteral("test"));
    // The slow search must have reached the server before the fast one starts, or the order under
    // test would not be certain.
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    runLogged(tab->load(QStringLiteral("fast")), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return !tab->loading(); }));
    ASSERT_EQ(tab->gifs().size(), 24);
    EXPECT_EQ(tab->gifs()[0].url.section(u'/', -1), QStringLiteral("fast0.gif"));
    held.clear();
    server.releaseHttp();
    // Three searches: the one from open(), "slow" and "fast". Once nothing is held, the late
    // answer is on its way and must change neither the query nor the list.
    ASSERT_TRUE(waitUntil([&] { return searches() == 3 && server.heldHttp() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(tab->lastQuery(), QStringLiteral("fast"));
    EXPECT_EQ(tab->gifs()[0].url.section(u'/', -1), QStringLiteral("fast0.gif"));
}

TEST_F(GifPickTabTest, BadAnswersShowTheirText)
{
    struct Case {
        QByteArray body;
        // Empty means that the wording is not fixed, only that some text must be shown.
        QString shown;
    };
    const Case cases[] = {
        {R"({"gifs":[],"reason":"no GIF key"})", QStringLiteral("no GIF key")},
        {"<html>not json</html>", QString()},
    };
    for (const Case& c : cases) {
        answer = [c](const QString&) { return c.body; };
        tab.reset();
        open();
        // ASSERT and not EXPECT, because the optional is dereferenced below.
        ASSERT_TRUE(tab->errorText().has_value()) << c.body.toStdString();
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(*tab->errorText(), c.shown);
        } else {
            EXPECT_FALSE(tab->errorText()->isEmpty());
        }
    }
}

TEST_F(GifPickTabTest, APickedGifIsWrittenToThePrivateFolderAndHandedBackOnce)
{
    open();
    holdDownload = true;
    runLogged(tab->pick(0), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    // The optional holds the index of the entry being downloaded and is empty when there is none;
    // 0 is therefore a busy state.
    EXPECT_EQ(tab->fetching(), 0);
    runLogged(tab->pick(1), QStringLiteral("test"));  // ignored while the first downloads
    QCoreApplication::processEvents();
    EXPECT_EQ(tab->fetching(), 0);
    server.releaseHttp();
    ASSERT_TRUE(waitUntil([&] { return !handed.empty(); }));
    ASSERT_EQ(handed.size(), 1u);
    ASSERT_EQ(handed[0].size(), 1);
    const QFileInfo file(handed[0][0]);
    EXPECT_EQ(file.absolutePath(), QDir(appTempDir()).absolutePath());
    EXPECT_TRUE(file.fileName().endsWith(QLatin1String(".gif")));
    QFile written(file.absoluteFilePath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("GIF89a-the-bytes"));
    EXPECT_EQ(server.httpRequests("/file/b1.gif").size(), 0u);
}

TEST_F(GifPickTabTest, AFailedDownloadLeavesTheTabAsItWas)
{
    open();
    // Announces 1000 bytes but breaks off after 100, so the download fails midway and not at the
    // start.
    server.onHttp("GET", "/file/a0.gif", [](const tests::HttpRequest&) {
        tests::HttpResponse reply{200, {}, QByteArray(1000, 'x')};
        reply.stopAfter = 100;
        reply.cut = true;
        return reply;
    });
    runLogged(tab->pick(0), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return !tab->fetching().has_value(); }, 20'000));
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(tab->gifs().size(), 24);
    // A partly written file must not stay behind in the temp folder.
    EXPECT_TRUE(QDir(appTempDir()).entryList({QStringLiteral("gif-*")}, QDir::Files).isEmpty());
}

}  // namespace
}  // namespace kestu
