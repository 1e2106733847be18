// Publishing against the fake server: tries that wait for the connection and
// then go out, refusals that are not tried again, a reply lost on the way,
// the automatic feed filter, an account switched between uploads, and the
// media's names and types.
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

#include "app/core/locale.h"
#include "app/feed/publish_post.h"
#include "app/l10n/app_localizations.h"
#include "app/protocol/wire.h"
#include "app/studio/studio_draft.h"
#include "app/studio/studio_publish.h"
#include "app/widgets/toast.h"
#include "tests/support/session_fixture.h"

namespace kestu::tests {
namespace {

// The body is an encoded Attachment. Its id is the one that the create request should later carry
// in media_ids.
HttpResponse storedMedium(std::uint64_t id, const char* mime)
{
    Attachment attachment;
    attachment.set_id(id);
    attachment.set_mime_type(mime);
    return HttpResponse{200, {}, wire::encode(attachment)};
}

// A missing header gives empty bytes, so the check fails with a readable difference instead of
// reading past the end of the map.
QByteArray uploadHeader(const HttpRequest& request, const char* name)
{
    const auto it = request.headers.find(name);
    return it == request.headers.end() ? QByteArray() : it->second;
}

// The defaults describe a plain public post that the filter let through. Calling
// mutable_post_response is also what makes the envelope a post reply.
Envelope postReply(std::uint64_t id, bool isPublic = true, bool filtered = false)
{
    Envelope reply;
    auto* post = reply.mutable_post_response()->mutable_post();
    post->set_id(id);
    post->set_is_public(isPublic);
    post->set_feed_filtered(filtered);
    return reply;
}

// Lets await drive a draft's Future, which it takes here as a QCoro task.
QCoro::Task<bool> settleDraftJob(Future<bool> job)
{
    co_return co_await job;
}

// Publishing runs against the fixture's fake server, clock and session. Outcomes are read from
// three places: the toast on screen, the draft's folder and the requests the server received.
class StudioPublishTest : public SessionFixture {
protected:
    void SetUp() override
    {
        // The base goes first, since signing in below needs the session and server it prepares.
        SessionFixture::SetUp();
        installAppMessenger(&window);
        // Two accounts, because the test of an account switch needs a second one to go to.
        signIn({{anna, QStringLiteral("tok-anna")}, {boris, QStringLiteral("tok-boris")}});
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value.
    QString localFile(const char* name, const QByteArray& bytes)
    {
        const QString path = files.path() + u'/' + QLatin1String(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The save is waited for, so the record is on disk before publishing starts. Tests then judge
    // by it: gone after a post went out, kept and archived after a refusal.
    std::shared_ptr<StudioDraft> savedDraft()
    {
        auto draft = StudioDraft::create(QStringLiteral("101"));
        StudioDraft::Json state = StudioDraft::Json::object();
        state["mode"] = "post";
        state["postText"] = "hello";
        EXPECT_TRUE(await(settleDraftJob(draft->save(state))));
        return draft;
    }

    // The work is a job that can be called again: each call builds a new request with the same
    // text and client id, which is what makes a further try possible.
    StudioPublish textPost(std::shared_ptr<StudioDraft> draft, const QString& clientId = {})
    {
        StudioPublish publish;
        publish.failureText = appStrings().createPostFailed();
        publish.draft = std::move(draft);
        publish.token = session().token();
        // This lambda is a coroutine, so clientId lives in the closure stored in publish.job, not
        // in the coroutine's frame. It is copied into options before the first co_await.
        publish.job = [clientId]() -> QCoro::Task<StudioPublished> {
            PublishPostFiles options;
            options.clientPostId = clientId;
            auto publishing = publishPostFromFiles(true, QStringLiteral("roll"), std::nullopt, {},
                                                   PostTarget{QStringLiteral("user"), 101, QString(), QString()},
                                                   QStringLiteral("hello"), options);
            StudioPublished out;
            out.post = co_await publishing;
            co_return out;
        };
        return publish;
    }

    // Counts on the server's side, so repeated tries show. The count runs from the last
    // clearReceived.
    int creates() const
    {
        int count = 0;
        for (const auto& envelope : server.received())
            count += envelope.has_create_post_request() ? 1 : 0;
        return count;
    }

    // Moves the clock in small steps, letting sockets and queued work run.
    template <class T>
    void driveUntil(const Future<T>& future, std::int64_t limitMs)
    {
        // Both limits are in fake time: a limit of 1,000 gives at most ten steps of 100 ms. The
        // condition given to waitUntil never holds, so each step uses up its whole short wait. The
        // loop ends early once the future is done.
        for (std::int64_t spent = 0; spent < limitMs && !future.isDone(); spent += 100) {
            clock.advance(100);
            waitUntil([] { return false; }, 5);
        }
    }

    QString toast() const { return appMessenger() ? appMessenger()->currentText() : QString(); }

    QWidget window;
    QTemporaryDir files;
};

TEST_F(StudioPublishTest, OfflineTwiceThenOutRemovesTheDraft)
{
    // The server takes the socket but answers no sign-in: not connected.
    std::optional<Envelope> heldResume;
    // The request is kept so that the test can answer it later, at a moment it chooses.
    server.on(Envelope::kResumeRequest, [&](const Envelope& request) -> std::optional<Envelope> {
        heldResume = request;
        return std::nullopt;
    });
    server.on(Envelope::kCreatePostRequest, [](const Envelope&) { return std::optional<Envelope>(postReply(9)); });
    // Dropped after the handlers are set, so that the reconnecting client meets the one that stays
    // silent.
    server.dropConnections();
    auto draft = savedDraft();
    const std::int64_t start = clock.nowMs();
    auto done = futureOf(_finishPublish(textPost(draft), appStrings()));
    // Runs what is ready without moving the clock, so the toast is seen before any try has timed
    // out.
    FakeClock::settle();
    EXPECT_EQ(toast(), QStringLiteral("Publishing…"));
    // Two tries of 3 s with waits of 2 s and 4 s: the third begins at 12 s.
    driveUntil(done, 12'000 - 100);
    EXPECT_FALSE(done.isDone());
    EXPECT_EQ(creates(), 0);
    // Goes on to 12.1 s, just into the third try.
    driveUntil(done, 200);
    ASSERT_TRUE(heldResume);
    Envelope accepted;
    *accepted.mutable_resume_response()->mutable_user() = anna;
    // The late answer signs the client in while the third try is waiting for a connection, so that
    // try can send the post.
    server.reply(*heldResume, accepted);
    driveUntil(done, 3'000);
    ASSERT_TRUE(settles(done));
    const auto result = done.result();
    ASSERT_TRUE(result && result->post);
    EXPECT_EQ(result->post->id(), 9u);
    // A lower bound only: it shows that the waits were kept and no try was brought forward.
    EXPECT_GE(clock.nowMs() - start, 12'000);
    EXPECT_EQ(creates(), 1);
    EXPECT_FALSE(QDir(draft->directory()).exists());
    EXPECT_EQ(toast(), QStringLiteral("Published"));
}

TEST_F(StudioPublishTest, ARefusalOrAFilteredPostEndsAtOnce)
{
    // out says whether the post went out. It decides both the result and the draft's fate: true
    // means a result and no draft, false means no result and an archived draft.
    struct Case {
        const char* name;
        bool refuse;
        bool filtered;
        bool out;
        const char* toast;
    };
    const Case cases[] = {
        {"refused", true, false, false, "Publication saved to archive drafts"},
        {"filtered", false, true, true, "The automatic filter excluded this post from the public feed"},
    };
    for (const Case& c : cases) {
        // Clears the previous case's requests, or creates() would give 2 in the second round.
        server.clearReceived();
        if (c.refuse)
            server.refuse(Envelope::kCreatePostRequest, QStringLiteral("Post is empty"));
        else
            server.on(Envelope::kCreatePostRequest,
                      [](const Envelope&) { return std::optional<Envelope>(postReply(12, true, true)); });
        auto draft = savedDraft();
        auto done = futureOf(_finishPublish(textPost(draft), appStrings()));
        // One second is less than the 2 s wait before a second try, so finishing here means that
        // no such wait was begun.
        driveUntil(done, 1'000);
        ASSERT_TRUE(settles(done)) << c.name;
        EXPECT_EQ(done.result().has_value(), c.out) << c.name;
        EXPECT_EQ(creates(), 1) << c.name;
        EXPECT_EQ(toast(), QString::fromUtf8(c.toast)) << c.name;
        const auto state = draft->read();
        // The filtered post exists on the server, so its draft goes just as for a normal one; only
        // the toast differs.
        EXPECT_EQ(state.has_value(), !c.out) << c.name;
        if (state)
            EXPECT_EQ((*state)["archived"], true) << c.name;
    }
}

TEST_F(StudioPublishTest, ALostReplyIsAskedForAgainUnderTheSameId)
{
    int asked = 0;
    server.on(Envelope::kCreatePostRequest, [&](const Envelope&) -> std::optional<Envelope> {
        // The first request gets no reply, the second is answered with post 21.
        if (++asked == 1) {
            // Taken, and the connection breaks before the answer.
            QMetaObject::invokeMethod(&server, [this] { server.dropConnections(); }, Qt::QueuedConnection);
            return std::nullopt;
        }
        return postReply(21);
    });
    auto draft = savedDraft();
    auto done = futureOf(_finishPublish(textPost(draft, QStringLiteral("draft-1:abc")), appStrings()));
    // Leaves room for noticing the break, the wait, the new sign-in and the second try.
    driveUntil(done, 10'000);
    ASSERT_TRUE(settles(done));
    ASSERT_TRUE(done.result() && done.result()->post);
    EXPECT_EQ(done.result()->post->id(), 21u);
    std::vector<std::string> ids;
    for (const auto& envelope : server.received())
        if (envelope.has_create_post_request())
            ids.push_back(envelope.create_post_request().client_post_id());
    // Comparing the whole list checks two things: exactly two requests were sent, and both carry
    // the same id, by which a server can tell a repeat from a new post.
    EXPECT_EQ(ids, (std::vector<std::string>{"draft-1:abc", "draft-1:abc"}));
}

TEST_F(StudioPublishTest, AnAccountSwitchDuringTheSecondUploadStopsBeforeTheThird)
{
    int uploads = 0;
    server.onHttp("POST", "/upload", [&](const HttpRequest&) {
        ++uploads;
        HttpResponse reply = storedMedium(100 + std::uint64_t(uploads), "image/png");
        // Only the second answer is held: the first upload finishes, and the second is still open
        // when the account changes.
        reply.hold = uploads == 2;
        return reply;
    });
    const QString a = localFile("a.png", "png-a");
    const QString b = localFile("b.png", "png-b");
    const QString c = localFile("c.png", "png-c");
    PublishPostFiles options;
    options.files = {a, b, c};
    // Called directly and not through _finishPublish, so the error itself can be read from the
    // future.
    auto done = futureOf(publishPostFromFiles(true, QStringLiteral("roll"), std::nullopt, {},
                                              PostTarget{QStringLiteral("user"), 101, QString(), QString()},
                                              QString(), options));
    // The switch must wait until the server holds the second upload. Made earlier, it could land
    // before or during the first.
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    ASSERT_TRUE(await(session().switchTo(202)));
    // The second upload now succeeds, so what stops the work is the changed account and not a
    // failed request.
    server.releaseHttp();
    ASSERT_TRUE(settles(done));
    EXPECT_EQ(failureOf(done), "Account changed");
    // The third file is never sent and no post is made from the two that went up.
    EXPECT_EQ(uploads, 2);
    EXPECT_EQ(creates(), 0);
}

TEST_F(StudioPublishTest, FilesGoUpUnderTheirOwnNamesAndTypes)
{
    std::vector<HttpRequest> seen;
    server.onHttp("POST", "/upload", [&](const HttpRequest& request) {
        seen.push_back(request);
        // The request is stored first, so the ids run 301, 302, 303 in the order of arrival.
        return storedMedium(300 + seen.size(), "application/octet-stream");
    });
    server.on(Envelope::kCreatePostRequest, [](const Envelope&) { return std::optional<Envelope>(postReply(5)); });
    // A folder with a dot, a type only the name tells, a clip that ffmpeg
    // cannot read (so it goes up as it is).
    QDir(files.path()).mkpath(QStringLiteral("trip.mov"));
    // The file's name has no extension; the dot belongs to its folder. A type looked up from the
    // whole path could wrongly find mov.
    const QString notes = files.path() + QStringLiteral("/trip.mov/notes");
    QFile(notes).open(QIODevice::WriteOnly);
    const QString clip = localFile("clip.3gp", "not really a video");
    const QString film = localFile("film.mkv", "not really a video either");
    PublishPostFiles options;
    // Mixes paths with the id of a medium that is already stored, whose place between the two
    // files has to be kept.
    options.orderedMedia = std::vector<PostMediaItem>{clip, std::uint64_t(77), film};
    options.extras = {notes};
    auto done = futureOf(publishPostFromFiles(true, QStringLiteral("roll"), std::nullopt, {},
                                              PostTarget{QStringLiteral("channel"), 55, QString(), QString()},
                                              QStringLiteral("t"), options));
    ASSERT_TRUE(settles(done, 20'000));
    ASSERT_EQ(failureOf(done), "");
    // Four media but three uploads: number 77 needs none.
    ASSERT_EQ(seen.size(), 3u);
    const std::pair<const char*, const char*> expected[] = {
        {"clip.3gp", "video/3gpp"}, {"film.mkv", "video/x-matroska"}, {"notes", "application/octet-stream"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(uploadHeader(seen[i], "x-filename").contains(expected[i].first)) << i;
        // No part of the folder's name may leak into the name that is sent.
        EXPECT_FALSE(uploadHeader(seen[i], "x-filename").contains("trip")) << i;
        EXPECT_EQ(uploadHeader(seen[i], "content-type"), QByteArray(expected[i].second)) << i;
    }
    const auto create = server.waitForRequest(Envelope::kCreatePostRequest);
    ASSERT_TRUE(create);
    const auto& ids = create->create_post_request().media_ids();
    // clip.3gp became 301, 77 stays second, film.mkv became 302, and notes, being an extra, comes
    // last as 303.
    EXPECT_EQ(std::vector<std::uint64_t>(ids.begin(), ids.end()), (std::vector<std::uint64_t>{301, 77, 302, 303}));
}

TEST_F(StudioPublishTest, AVideoIsMeasuredOnceCompressedAndItsCopyGoes)
{
    server.onHttp("GET", "/upload/limit", [](const HttpRequest&) { return HttpResponse{200, {}, "1000"}; });
    // Fetches the limit the handler above gives, so that the checks below work with 1000 bytes.
    await(media().refreshUploadLimit());
    ASSERT_EQ(media().uploadLimit(), 1000);
    std::vector<QByteArray> sentNames;
    server.onHttp("POST", "/upload", [&](const HttpRequest& request) {
        sentNames.push_back(uploadHeader(request, "x-filename"));
        return storedMedium(5, "video/mp4");
    });
    // Five times the limit, so it can only go up through its compressed copy.
    const QString big = localFile("trip.mov", QByteArray(5000, 'v'));
    EXPECT_NO_THROW(postUploadDraftFromFile(big)) << "its compressed copy may well fit";

    struct CompressorBack {
        std::function<QCoro::Task<std::optional<QString>>(QString)> was = postVideoCompressor();
        ~CompressorBack() { postVideoCompressor() = was; }
    } back;
    QStringList copies;
    int copyBytes = 600;
    // Ignores its source and writes copyBytes bytes, so the test decides the compressed size.
    // Names count up from copy0.mp4, which gives each run a file of its own.
    postVideoCompressor() = [&](QString) -> QCoro::Task<std::optional<QString>> {
        const QString copy = files.path() + QStringLiteral("/copy%1.mp4").arg(copies.size());
        // As a local of the coroutine, the file is closed by co_return, so its full size is on
        // disk before the waiting code goes on.
        QFile file(copy);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(copyBytes, 'c'));
        copies << copy;
        co_return copy;
    };
    // 600 bytes fit under 1000, so the copy is sent.
    EXPECT_EQ(await(uploadPostDraft(postUploadDraftFromFile(big))), 5u);
    ASSERT_EQ(sentNames.size(), 1u);
    // The source's name with the extension of the new format; the copy's own name, copy0.mp4,
    // stays hidden.
    EXPECT_EQ(sentNames[0], QByteArray("trip.mp4"));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_FALSE(QFile::exists(copies[0])) << "the copy is deleted once it went up";
    // Only the copy is cleaned up. The user's own file must stay.
    EXPECT_TRUE(QFile::exists(big));

    // Still over the limit in force once compressed: refused with that limit,
    // nothing sent, the copy gone too.
    copyBytes = 1200;
    // Caught by hand because the numbers inside the error matter, not just its type.
    try {
        await(uploadPostDraft(postUploadDraftFromFile(big)));
        ADD_FAILURE() << "no refusal";
    } catch (const PostVideoTooLarge& refused) {
        // The size is that of the compressed copy, 1200, not the 5000 of the source.
        EXPECT_EQ(refused.size(), 1200);
        EXPECT_EQ(refused.limit(), 1000);
    }
    EXPECT_EQ(sentNames.size(), 1u);
    // A second copy was made, so the refusal came after compressing and not before.
    ASSERT_EQ(copies.size(), 2);
    EXPECT_FALSE(QFile::exists(copies[1]));
}

TEST_F(StudioPublishTest, AVideoTooLargeAfterCompressionSaysTheLimitAndIsNotTriedAgain)
{
    int tries = 0;
    StudioPublish publish;
    publish.failureText = appStrings().createPostFailed();
    publish.token = session().token();
    publish.job = [&tries]() -> QCoro::Task<StudioPublished> {
        ++tries;
        throw PostVideoTooLarge(3 * 1024 * 1024, 2 * 1024 * 1024);
        // Never reached, but it makes the lambda a coroutine. The exception is then kept in the
        // task and thrown where it is awaited, instead of leaving the call to job itself.
        co_return StudioPublished{};
    };
    auto done = futureOf(_finishPublish(publish, appStrings()));
    ASSERT_TRUE(settles(done));
    EXPECT_FALSE(done.result());
    // One call of the job: this error ends the work at once, unlike a lost connection.
    EXPECT_EQ(tries, 1);
    // The toast names both sizes, 3 and 2 MB, in place of the general failureText.
    EXPECT_EQ(toast(), appStrings().uploadVideoTooLarge(humanSize(3 * 1024 * 1024), humanSize(2 * 1024 * 1024)));
}

TEST_F(StudioPublishTest, AFileOverTheLimitIsRefusedBeforeItIsRead)
{
    server.onHttp("GET", "/upload/limit", [](const HttpRequest&) { return HttpResponse{200, {}, "1000"}; });
    await(media().refreshUploadLimit());
    ASSERT_EQ(media().uploadLimit(), 1000);
    int uploads = 0;
    server.onHttp("POST", "/upload", [&](const HttpRequest&) {
        ++uploads;
        return storedMedium(1, "image/png");
    });
    // One byte over the limit, while the file below has exactly 1000 and passes: the limit itself
    // is allowed.
    const QString big = localFile("big.png", QByteArray(1001, 'p'));
    const QString small = localFile("small.png", QByteArray(1000, 'p'));
    // Thrown while the draft is being built. A video of 5000 bytes gets through this same step,
    // since compression may still shrink it.
    EXPECT_THROW(postUploadDraftFromFile(big), MediaTooLarge);
    EXPECT_EQ(postUploadDraftFromFile(small).bytes.size(), 1000);
    PublishPostFiles options;
    // The small file comes first, so it goes up before the big one is refused: one upload, no
    // post.
    options.files = {small, big};
    auto done = futureOf(publishPostFromFiles(true, QStringLiteral("roll"), std::nullopt, {},
                                              PostTarget{QStringLiteral("user"), 101, QString(), QString()},
                                              QString(), options));
    ASSERT_TRUE(settles(done));
    EXPECT_NE(failureOf(done), "");
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(creates(), 0);
}

}  // namespace
}  // namespace kestu::tests
