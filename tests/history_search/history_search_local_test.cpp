// The in-chat search against the local server: text search in scan windows
// (empty windows included), the media, files and music filters paged by
// beforeId, and the panel driven over the whole road.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_results.h"
#include "app/net/session.h"
#include "app/protocol/message.h"
#include "app/screens/chat/history_media.h"
#include "app/screens/chat/history_search.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/local_server.h"
#include "tests/support/pictures.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs the client's session against a server started for each test, with its own accounts and
// chats. Anna is signed in and searches; ben posts.
class HistorySearchServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        anna = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                  QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
        ben = devserver::createAccount(*server, {QStringLiteral("ben"), QStringLiteral("ben@example.com"),
                                                 QStringLiteral("ben-secret"), QStringLiteral("Ben"), true});
        chat = devserver::createChat(server->store(), QStringLiteral("group"), QStringLiteral("Album"), anna, {anna, ben});
        // Anna is not a member of this chat. Tests use it to see that a search there is refused
        // and that its items stay out of the other chat's results.
        other = devserver::createChat(server->store(), QStringLiteral("group"), QStringLiteral("Not mine"), ben, {ben});
        // The requests sent by ask() and by the panel go out under this login, so nothing can be
        // searched before it is done.
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        ASSERT_NE(session().user(), nullptr);
    }

    // The session is dropped before the members go, so the server is still there while the client
    // lets go of it.
    void TearDown() override
    {
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Ben posts in the shared chat unless `in` names another; 0 stands for the default. Each
    // message is one second later than the one before, starting at 1'800'000'001, so no two share
    // a time. The returned id is what tests compare results with.
    std::uint64_t say(const QString& text, std::uint64_t medium = 0, std::uint64_t in = 0)
    {
        return devserver::postMessage(*server, in == 0 ? chat : in, ben, text, 1'800'000'000 + ++posted, medium);
    }
    // Pictures get real PNG bytes, other types a short text made from the name. A title is written
    // into the media table after storing, always with the artist 'Band'. The result is the
    // medium's id, to be passed to say().
    std::uint64_t file(const QString& mime, const QString& name, const QString& title = {})
    {
        const QByteArray bytes = mime.startsWith(QLatin1String("image/")) ? encodedImage(40, 30, "PNG")
                                                                          : QByteArray("bytes of ") + name.toUtf8();
        const std::uint64_t medium = devserver::storeMedium(*server, ben, bytes, mime, name, 0, 0);
        if (!title.isEmpty())
            server->store().run(QStringLiteral("UPDATE media SET title = ?, artist = 'Band' WHERE id = ?"),
                                {title, qint64(medium)});
        return medium;
    }
    // Waits for the reply and returns it; a refusal comes out as an exception, which the check on
    // the other chat relies on.
    SearchHistoryResponse ask(const SearchHistoryRequest& page)
    {
        return await(api::searchHistory(session().api(), page));
    }
    static std::vector<std::uint64_t> ids(const SearchHistoryResponse& page)
    {
        std::vector<std::uint64_t> out;
        for (const ChatMessage& m : page.messages())
            out.push_back(m.id());
        return out;
    }

    // Members are destroyed in reverse order, so the server goes before the folder and the clock
    // declared above it.
    FakeClock clock;
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t anna = 0;
    std::uint64_t ben = 0;
    std::uint64_t chat = 0;
    std::uint64_t other = 0;
    int posted = 0;
};

TEST_F(HistorySearchServer, TextSearchScansWindowsAndPagesToTheEnd)
{
    // 700 messages: hits near the top, none in the middle, a few at the bottom.
    std::vector<std::uint64_t> hits;
    // Hits are messages 0 to 4 and the even ones from 640 to 698: 5 + 30 = 35, more than one page
    // holds. The long stretch from 5 to 639 has none.
    for (int i = 0; i < 700; ++i) {
        const bool hit = i < 5 || (i >= 640 && i % 2 == 0);
        const std::uint64_t id = say(hit ? QStringLiteral("The RED car no. %1").arg(i) : QStringLiteral("quiet %1").arg(i));
        if (hit)
            hits.push_back(id);
    }
    // Has one of the two words only, so it must not be found by the search below. It is also the
    // one message with a comma, which the punctuation search counts.
    say(QStringLiteral("red, but no vehicle"));
    std::reverse(hits.begin(), hits.end());  // newest first

    std::vector<std::uint64_t> found;
    std::uint64_t cursor = 0;
    int pages = 0;
    int emptyWindows = 0;
    for (;;) {
        // The query has blanks around it, the words in the other order and small letters, none of
        // which may change what is found.
        const SearchHistoryResponse page = ask(textSearchPage(chat, QStringLiteral("  car red "), cursor));
        ++pages;
        ASSERT_LE(page.messages_size(), 30);
        for (const ChatMessage& m : page.messages()) {
            EXPECT_EQ(m.chat_id(), chat);
            found.push_back(m.id());
        }
        // No messages but more to come means a window without a match. A client that took it for
        // the end would lose the five oldest hits.
        emptyWindows += page.messages_size() == 0 && page.has_more() ? 1 : 0;
        const auto next = nextTextSearchCursor(page, cursor);
        if (!next)
            break;
        cursor = *next;
        // Stops the test if the cursor keeps giving further pages; without it the loop could run
        // for ever.
        ASSERT_LT(pages, 20);
    }
    // Comparing whole lists catches a missed hit, a double one and a wrong order alike.
    EXPECT_EQ(found, hits);
    EXPECT_GE(emptyWindows, 1) << "the middle of the history is scanned as empty windows";

    // Punctuation alone is a search for itself.
    EXPECT_EQ(ask(textSearchPage(chat, QStringLiteral(","), 0)).messages_size(), 1);
    // Another's chat is refused.
    EXPECT_ANY_THROW(ask(textSearchPage(other, QStringLiteral("red"), 0)));
}

TEST_F(HistorySearchServer, FiltersPageByBeforeIdNewestFirst)
{
    std::vector<std::uint64_t> media;
    std::vector<std::uint64_t> files;
    std::vector<std::uint64_t> music;
    // With the clip below this makes 36 media items, six more than the view's page limit of 30, so
    // this tab needs a second page.
    for (int i = 0; i < 35; ++i)
        media.push_back(say(QString(), file(QStringLiteral("image/png"), QStringLiteral("p%1.png").arg(i))));
    // Posted last of the media, so it must lead the first page; the final check of this test rests
    // on that.
    media.push_back(say(QStringLiteral("clip"), file(QStringLiteral("video/mp4"), QStringLiteral("clip.mp4"))));
    files.push_back(say(QString(), file(QStringLiteral("application/zip"), QStringLiteral("maps.zip"))));
    files.push_back(say(QString(), file(QStringLiteral("text/plain"), QStringLiteral("notes.txt"))));
    music.push_back(say(QString(), file(QStringLiteral("audio/ogg"), QStringLiteral("song.ogg"), QStringLiteral("Song"))));
    // The plain message and the picture in the other chat stand in no expected list, so finding
    // either fails the comparison.
    say(QStringLiteral("just talk"));
    say(QString(), file(QStringLiteral("image/png"), QStringLiteral("elsewhere.png")), other);

    struct Case {
        MediaTab tab;
        std::vector<std::uint64_t> expected;
    };
    // Each case is copied because its list is reversed in place, from posting order to newest
    // first.
    for (Case c : {Case{MediaTab::media, media}, Case{MediaTab::files, files}, Case{MediaTab::music, music}}) {
        std::reverse(c.expected.begin(), c.expected.end());
        std::vector<std::uint64_t> found;
        std::uint64_t before = 0;
        for (int page = 0; page < 5; ++page) {
            const SearchHistoryResponse answer = ask(mediaSearchPage(chat, c.tab, before));
            const auto got = ids(answer);
            found.insert(found.end(), got.begin(), got.end());
            if (!answer.has_more())
                break;
            // A page that promises more must hold something, as the next request is built from its
            // last id and back() needs an element.
            ASSERT_FALSE(got.empty());
            // The next page starts below this id. Were the id itself included, `found` would hold
            // it twice.
            before = got.back();
        }
        EXPECT_EQ(found, c.expected) << int(c.tab);
    }
    const SearchHistoryResponse first = ask(mediaSearchPage(chat, MediaTab::music, 0));
    ASSERT_EQ(first.messages_size(), 1);
    EXPECT_EQ(first.messages(0).attachment().title(), "Song");
    EXPECT_EQ(first.messages(0).attachment().artist(), "Band");
    EXPECT_TRUE(ask(mediaSearchPage(chat, MediaTab::media, 0)).messages(0).attachment().mime_type() == "video/mp4");
}

TEST_F(HistorySearchServer, ThePanelSearchesPagesAndShowsTheTabsOverTheWholeRoad)
{
    // Three pictures, one text file and 45 plain messages: each tab and the text search has its
    // own number to wait for.
    for (int i = 0; i < 3; ++i)
        say(QString(), file(QStringLiteral("image/png"), QStringLiteral("p%1.png").arg(i)));
    say(QString(), file(QStringLiteral("text/plain"), QStringLiteral("notes.txt")));
    for (int i = 0; i < 45; ++i)
        say(QStringLiteral("lake walk %1").arg(i));
    QWidget window;
    window.resize(420, 700);
    auto* column = new QVBoxLayout(&window);
    int closes = 0;
    // The window owns the panel and deletes it at the end of the test, before TearDown drops the
    // session.
    auto* panel = new HistorySearchPanel(chat, [&] { ++closes; }, &window);
    column->addWidget(panel);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return panel->media()->items().size() == 3; }));
    EXPECT_FALSE(panel->media()->hasMore());
    panel->media()->pick(MediaTab::files);
    ASSERT_TRUE(waitUntil([&] { return panel->media()->items().size() == 1 && !panel->media()->loading(); }));
    EXPECT_EQ(panel->media()->list()->titleOf(0), QStringLiteral("notes.txt"));

    panel->field()->setText(QStringLiteral("Lake"));
    // The pause before a query runs on the fake clock and is over at 200, while the request itself
    // takes real time, hence the wait below.
    clock.advance(200);
    ASSERT_TRUE(waitUntil([&] { return panel->hits().size() == 30 && !panel->loading(); }));
    EXPECT_EQ(panel->footer(), HistorySearchPanel::Footer::more);
    // Asks for the next page directly, as no scrolling is done here: 30 hits become 45.
    panel->run();
    ASSERT_TRUE(waitUntil([&] { return panel->hits().size() == 45 && !panel->loading(); }));
    EXPECT_FALSE(panel->hasMore());
    // The newest hit is "lake walk 44"; its first four letters are bold although the query was
    // typed "Lake".
    EXPECT_EQ(panel->list()->spansOf(0).at(0), (HistoryTextSpan{0, 4, true}));

    panel->field()->clear();
    EXPECT_EQ(panel->body(), HistorySearchPanel::Body::media);
    EXPECT_EQ(panel->media()->tab(), MediaTab::files) << "the tab and its items live on while typing";
    EXPECT_EQ(panel->media()->items().size(), 1u);
}

}  // namespace
}  // namespace kestu::tests
