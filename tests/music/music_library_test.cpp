/*
 * Tests the shared MusicLibrary against a scripted server that keeps a list of track ids for each
 * user. Requests pass through the session to the handlers set in SetUp, which change the list and
 * answer with all of it, and the library then shows that answer. Two switches alter the script:
 * holdLoads keeps load answers back so that a test can send them late, and refuseRemove turns
 * removals into errors.
 */
#include <gtest/gtest.h>

#include "app/music/music_library.h"
#include "tests/music/music_fixture.h"
#include "tests/support/await.h"
#include "tests/support/session_fixture.h"

namespace kestu::tests {
namespace {

class MusicLibraryTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // The library is one shared instance, so it is cleared both before and after a test to
        // keep tracks from leaking between tests.
        MusicLibrary::reset();
        server.on(Envelope::kLibraryRequest, [this](const Envelope&) -> std::optional<Envelope> {
            if (holdLoads) {
                // The answer is built when the request arrives, so it keeps the list as it stood
                // then. Returning nothing leaves the request open until the test replies.
                held.push_back(answer());
                return std::nullopt;
            }
            return answer();
        });
        server.on(Envelope::kLibraryAddRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            // Ids already stored are skipped and new ones go to the end: adding 5 and 1 to {1, 2}
            // gives {1, 2, 5}.
            for (std::uint64_t id : request.library_add_request().attachment_ids())
                if (std::find(stored[me()].begin(), stored[me()].end(), id) == stored[me()].end())
                    stored[me()].push_back(id);
            return answer();
        });
        server.on(Envelope::kLibraryRemoveRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            // Refuses before the stored list is touched, so server and library still agree
            // afterwards.
            if (refuseRemove) {
                Envelope refusal;
                refusal.mutable_error()->set_reason("not yours");
                return refusal;
            }
            auto& list = stored[me()];
            list.erase(std::remove(list.begin(), list.end(), request.library_remove_request().attachment_id()),
                       list.end());
            return answer();
        });
    }
    void TearDown() override
    {
        MusicLibrary::reset();
        SessionFixture::TearDown();
    }

    std::uint64_t me() const { return session().user() ? session().user()->id() : 0; }
    // Answers for whoever is signed in at this moment. A user without an entry gets an empty list,
    // because operator[] creates one.
    Envelope answer()
    {
        Envelope reply;
        for (std::uint64_t id : stored[me()])
            *reply.mutable_library_response()->add_tracks() = audioAttachment(id, "song.ogg");
        return reply;
    }
    std::vector<std::uint64_t> shown() const
    {
        std::vector<std::uint64_t> ids;
        for (const Attachment& a : MusicLibrary::instance().tracks())
            ids.push_back(a.id());
        return ids;
    }
    std::size_t loadsAsked() const { return server.received(Envelope::kLibraryRequest).size(); }

    // The keys are user ids: the first test starts with the list of 101 and reaches that of 202
    // through switchTo().
    std::map<std::uint64_t, std::vector<std::uint64_t>> stored{{101, {1, 2}}, {202, {9}}};
    bool holdLoads = false;
    bool refuseRemove = false;
    std::vector<Envelope> held;
};

TEST_F(MusicLibraryTest, OneLoadPerUserAndASwitchEmptiesItAtOnce)
{
    signIn({{anna, QStringLiteral("tok-anna")}, {boris, QStringLiteral("tok-boris")}});
    MusicLibrary& library = MusicLibrary::instance();
    auto first = futureOf(library.ensureLoaded());
    // Called while the first load is still under way. Both calls finish, but the server sees a
    // single request.
    auto second = futureOf(library.ensureLoaded());
    ASSERT_TRUE(settles(first));
    ASSERT_TRUE(settles(second));
    EXPECT_EQ(loadsAsked(), 1u);
    EXPECT_TRUE(library.loaded());
    EXPECT_EQ(shown(), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_TRUE(library.has(2));

    ASSERT_TRUE(await(session().switchTo(202)));
    ASSERT_TRUE(tryResumeNow());
    ASSERT_TRUE(waitConnected());
    // Kept as a future so that the checks below see the library after the call and before the
    // answer: already emptied, not yet loaded.
    auto third = futureOf(library.ensureLoaded());
    EXPECT_TRUE(shown().empty()) << "the previous user's tracks go at once";
    EXPECT_FALSE(library.loaded());
    ASSERT_TRUE(settles(third));
    EXPECT_EQ(shown(), std::vector<std::uint64_t>{9});
    // One load for each of the two users.
    EXPECT_EQ(loadsAsked(), 2u);
}

TEST_F(MusicLibraryTest, ChangesReplaceTheListAndRefusalsLeaveIt)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    MusicLibrary& library = MusicLibrary::instance();
    await(library.ensureLoaded());
    // An empty add still completes, but without a request.
    await(library.add({}));
    EXPECT_TRUE(server.received(Envelope::kLibraryAddRequest).empty()) << "nothing to add, nothing sent";
    await(library.add({audioAttachment(5, "a.ogg"), audioAttachment(1, "b.ogg")}));
    EXPECT_EQ(shown(), (std::vector<std::uint64_t>{1, 2, 5})) << "the server's answer, in its order";
    await(library.remove(2));
    EXPECT_EQ(shown(), (std::vector<std::uint64_t>{1, 5}));

    refuseRemove = true;
    // The server's error reaches the caller as an exception, and the list shown is the one from
    // the last good answer.
    EXPECT_THROW(await(library.remove(1)), std::exception);
    EXPECT_EQ(shown(), (std::vector<std::uint64_t>{1, 5}));
}

TEST_F(MusicLibraryTest, ASlowLoadDoesNotUndoANewerAdd)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    MusicLibrary& library = MusicLibrary::instance();
    await(library.ensureLoaded());
    holdLoads = true;
    // Unlike ensureLoaded(), load() asks again although the tracks are already there.
    auto refresh = futureOf(library.load());
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));  // the answer as it stood: 1, 2
    await(library.add({audioAttachment(7, "c.ogg")}));
    EXPECT_EQ(shown(), (std::vector<std::uint64_t>{1, 2, 7}));
    // The reply to the earlier load arrives after the add and still says {1, 2}. Taking it over
    // would make track 7 vanish.
    server.reply(server.received(Envelope::kLibraryRequest).back(), held.front());
    // The overtaken load has to finish as well, or its caller would wait forever.
    ASSERT_TRUE(settles(refresh));
    EXPECT_EQ(shown(), (std::vector<std::uint64_t>{1, 2, 7})) << "the older answer is dropped";
}

}  // namespace
}  // namespace kestu::tests
