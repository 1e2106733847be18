// Who may read what another person made: media put on posts and comments,
// video posters, albums and their media, and the roles a member may give.
// Requests go in as frames of signed-in connections; media are fetched over
// HTTP with each user's token.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include "app/protocol/wire.h"
#include "devserver/activity.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/stories.h"
#include "kestu.pb.h"
#include "tests/e2e/devserver_signed_in.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Encodes a one-colour image as PNG bytes in memory. Another colour gives other bytes and so
// another hash, which is how the poster test tells a red poster from a blue one.
QByteArray picture(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Gives each test a fresh server in memory with three accounts. anna and rita share a group while
// otto is in no chat, so he is the outsider the refusals are tried on. Tests arrange state by
// calling devserver functions directly, then check the rules from outside: ask sends a frame over
// a user's connection, status sends an HTTP request with that user's token.
class DevServerAudience : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<devserver::Server>(devserver::Options::inMemory());
        ASSERT_TRUE(server->start());
        for (const char* name : {"anna", "rita", "otto"})
            users[name] = devserver::createAccount(
                *server, {QString::fromLatin1(name), QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                          QStringLiteral("secret-%1").arg(QLatin1String(name)), QString::fromLatin1(name), true});
        // otto is left out: a 200 for rita beside a 404 for otto then shows that membership
        // decides, since both are known users.
        group = devserver::createChat(server->store(), QStringLiteral("group"), QStringLiteral("Team"), id("anna"),
                                      {id("rita")});
    }

    // at() throws for a name SetUp did not create, so a misspelt name ends the test instead of
    // passing on id 0.
    std::uint64_t id(const char* name) { return users.at(name); }

    devserver::Connection& as(const char* name) { return signedIn.as(*server, name, id(name)); }

    // Takes the request by value, so stamping the id leaves the caller's envelope as it was. The
    // answer must already lie in got when handleFrame returns, since nothing here waits for it.
    Envelope ask(const char* name, Envelope request)
    {
        // Counting up before use makes the first id 1, so a frame whose id is left at the default
        // 0 never matches.
        request.set_request_id(++lastRequest);
        server->handleFrame(as(name), wire::encode(request));
        // got keeps the frames of earlier requests and pushes too; the fresh id is what picks out
        // this answer among them.
        for (const Envelope& e : got[name])
            if (e.request_id() == lastRequest)
                return e;
        // Marks the test as failed but lets it run on with an empty envelope, whose fields read as
        // 0, false or empty text.
        ADD_FAILURE() << "no answer";
        return {};
    }

    // Stores a medium straight into the server, with no upload over HTTP. The counter makes the
    // content differ on every call: if the first two calls are for rita and anna, the bytes are
    // "bytes of rita1" and "bytes of anna2". They are no real picture or video; the type and the
    // 10 by 10 size are simply stated.
    std::uint64_t medium(const char* owner, const QString& mime = QStringLiteral("image/png"))
    {
        return devserver::storeMedium(*server, id(owner), QByteArray("bytes of ") + owner + QByteArray::number(++media),
                                      mime, QStringLiteral("m"), 10, 10);
    }

    // Issues a new token for every request, so the HTTP checks do not depend on any token used
    // before or on the user's frame connection.
    int status(const char* who, const QByteArray& method, const QString& path, const QByteArray& body = {})
    {
        return httpStatus(http, *server, devserver::issueToken(*server, id(who), QStringLiteral("test")), method, path,
                          body);
    }
    // The status of fetching the medium itself. The tests expect 200 for a reader and 404, not
    // 403, for someone who may not read it.
    int read(const char* who, std::uint64_t medium)
    {
        return status(who, "GET", QStringLiteral("/media/%1").arg(medium));
    }

    // Returns the new post's id, or 0 when the post was refused, because an unset post in the
    // answer reads as a default one. When error is given it takes the answer's error text, which
    // tells a refusal apart by its reason.
    std::uint64_t post(const char* who, std::initializer_list<std::uint64_t> media, std::string* error = nullptr)
    {
        Envelope request;
        request.mutable_create_post_request()->set_text("look");
        for (std::uint64_t m : media)
            request.mutable_create_post_request()->add_media_ids(m);
        const Envelope answer = ask(who, request);
        if (error)
            *error = answer.post_response().error();
        return answer.post_response().post().id();
    }

    // Declared first and so destroyed last: the connections opened on it are gone before it is.
    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> users;
    SignedInConnections signedIn;
    // Another name for the map inside signedIn, where each user's frames are gathered. It stands
    // after signedIn because members are initialised in the order of their declaration.
    std::map<std::string, std::vector<Envelope>>& got = signedIn.got;
    // One counter for all users, so a request id is never used twice in a test, even on different
    // connections.
    std::uint32_t lastRequest = 0;
    int media = 0;
    std::uint64_t group = 0;
    QNetworkAccessManager http;
};

// A picture rita sent to the group, or her story's picture, cannot be put
// on anna's public post or comment for everyone to read.
TEST_F(DevServerAudience, PostsAndCommentsPublishOnlyTheWritersOwnMedia)
{
    // anna can see this picture, being in the group. The test shows that being allowed to read a
    // medium does not allow publishing it.
    const std::uint64_t sent = medium("rita");
    devserver::postMessage(*server, group, id("rita"), QString(), 1, sent);
    const std::uint64_t storyPicture = medium("rita");
    const std::uint64_t story = devserver::addStory(server->store(), {.authorId = id("rita"),
                                                                      .kind = QStringLiteral("photo"),
                                                                      .mediaId = storyPicture,
                                                                      .createdAt = devserver::nowSeconds()});
    // With her own medium the post goes through, so the refusals below come from whose medium it
    // is and not from posting as such. It also gives the comment and the edit a post to aim at.
    const std::uint64_t own = post("anna", {medium("anna")});
    ASSERT_NE(own, 0u);
    // Each picture is tried by the three roads onto a post: a new post, a comment and an edit that
    // replaces the media. The first two carry the refusal in their own response, the edit answers
    // with a general error.
    for (const std::uint64_t other : {sent, storyPicture}) {
        SCOPED_TRACE(other);
        std::string error;
        EXPECT_EQ(post("anna", {other}, &error), 0u);
        EXPECT_EQ(error, "Attachment not found");
        Envelope comment;
        comment.mutable_add_comment_request()->set_post_id(own);
        comment.mutable_add_comment_request()->set_attachment_id(other);
        EXPECT_EQ(ask("anna", comment).add_comment_response().error(), "Attachment not found");
        Envelope edit;
        edit.mutable_update_post_request()->set_post_id(own);
        edit.mutable_update_post_request()->set_replace_media(true);
        edit.mutable_update_post_request()->add_media_ids(other);
        EXPECT_EQ(ask("anna", edit).error().reason(), "Attachment not found");
    }
    // otto shares no chat with rita, so a 200 here would mean that one of the refused requests had
    // published the picture after all.
    EXPECT_EQ(read("otto", sent), 404);
    // The story is deleted before otto reads its picture, so that the story itself cannot be what
    // lets him in.
    Envelope remove;
    remove.mutable_delete_story_request()->set_id(story);
    ask("rita", remove);
    EXPECT_EQ(read("otto", storyPicture), 404);
}

// What a post or comment published is read by others while it stands,
// and by nobody but its owner once it is deleted.
TEST_F(DevServerAudience, DeletingThePostHidesWhatOnlyItPublished)
{
    // The three media differ in how they can be reached: onPost only through the post, onComment
    // through rita's comment under it, and alsoSent through both the post and a group message.
    const std::uint64_t onPost = medium("anna");
    const std::uint64_t onComment = medium("rita");
    const std::uint64_t alsoSent = medium("anna");
    const std::uint64_t postId = post("anna", {onPost, alsoSent});
    ASSERT_NE(postId, 0u);
    Envelope comment;
    comment.mutable_add_comment_request()->set_post_id(postId);
    comment.mutable_add_comment_request()->set_attachment_id(onComment);
    ASSERT_EQ(ask("rita", comment).add_comment_response().error(), "");
    devserver::postMessage(*server, group, id("anna"), QString(), 1, alsoSent);
    // otto is outside the group, so all three reach him through the post alone. This is the state
    // the deletion must undo.
    for (const std::uint64_t m : {onPost, onComment, alsoSent})
        EXPECT_EQ(read("otto", m), 200) << m;

    Envelope remove;
    remove.mutable_delete_post_request()->set_post_id(postId);
    ASSERT_TRUE(ask("anna", remove).has_post_deleted());
    EXPECT_EQ(read("otto", onPost), 404);
    // The comment was rita's, yet its picture is hidden together with anna's post.
    EXPECT_EQ(read("otto", onComment), 404);
    EXPECT_EQ(read("otto", alsoSent), 404);
    EXPECT_EQ(read("rita", alsoSent), 200);  // still in the group she is in
    EXPECT_EQ(read("anna", onPost), 200);
    EXPECT_EQ(read("rita", onComment), 200);
}

// Only the uploader's poster stands: another viewer's is refused, and the
// uploader's replaces one already there.
TEST_F(DevServerAudience, OnlyTheUploaderGivesAVideoItsPoster)
{
    const std::uint64_t video = medium("anna", QStringLiteral("video/mp4"));
    devserver::postMessage(*server, group, id("anna"), QString(), 1, video);
    const QString path = QStringLiteral("/media/%1/thumb").arg(video);
    // Reads the poster's hash from the database, because a status code would not show whether a
    // poster was stored or replaced. A column without a value gives an empty string, which equals
    // QString().
    auto poster = [&] {
        return server->store()
            .value(QStringLiteral("SELECT thumb_sha256 FROM media WHERE id = ?"), {qint64(video)})
            .toString();
    };
    // rita may see the video through the group, so she is told 403. otto may not see it at all and
    // gets 404, as for any read of it.
    EXPECT_EQ(status("rita", "PUT", path, picture(8, 8, Qt::red)), 403);
    EXPECT_EQ(poster(), QString());
    EXPECT_EQ(status("otto", "PUT", path, picture(8, 8, Qt::red)), 404);

    // One given by someone else before the uploader's own.
    devserver::setThumbnail(*server, video, picture(8, 8, Qt::red));
    // The direct call above does not go through the PUT request, so the red poster stands although
    // rita was refused. Its hash is kept to prove the replacement.
    const QString someoneElses = poster();
    EXPECT_EQ(status("anna", "PUT", path, picture(8, 8, Qt::blue)), 200);
    EXPECT_NE(poster(), someoneElses);
    // The inequality alone would also hold if the old poster had merely been removed.
    EXPECT_FALSE(poster().isEmpty());
    EXPECT_EQ(status("rita", "GET", path), 200);
}

// An album is read by its owner and the members of a chat where the owner
// sent its card; not by anyone who names its id, nor through a card someone
// else wrote.
TEST_F(DevServerAudience, AnAlbumIsReadWhereItsCardWasShared)
{
    // Track and cover are put on no post and sent in no message, so the album is the only way
    // anyone but anna could reach them.
    const std::uint64_t track = medium("anna", QStringLiteral("audio/mpeg"));
    const std::uint64_t cover = medium("anna");
    const std::uint64_t album = devserver::storeAlbum(server->store(), id("anna"), QStringLiteral("Songs"), {}, 0, {},
                                                      cover, {track}, devserver::nowSeconds());
    // Counts the album as found only with its one track, so an answer without the track list does
    // not pass.
    auto found = [&](const char* who) {
        Envelope request;
        request.mutable_album_request()->set_id(album);
        const Envelope answer = ask(who, request);
        return answer.album_response().found() && answer.album_response().album().tracks_size() == 1;
    };
    // The card only names the album, so anyone who knows the id can write the same bytes. The
    // forged and the shared card below are identical; what differs is who stored and sent them.
    const QByteArray card = devserver::albumFileBytes(qint64(album), QStringLiteral("Songs"), {}, 0, 1, cover, 10);
    // otto writes a card of anna's album into a chat with rita.
    const std::uint64_t forged = devserver::storeMedium(
        *server, id("otto"), card, QStringLiteral("application/x-qalbum"), QStringLiteral("Songs.qalbum"), 0, 0);
    devserver::postMessage(*server, devserver::directChat(server->store(), id("otto"), id("rita")), id("otto"), {}, 1,
                           forged);
    EXPECT_TRUE(found("anna"));
    // otto wrote the forged card and rita received it. Neither side of that chat gains the album
    // or its media.
    for (const char* outsider : {"rita", "otto"}) {
        SCOPED_TRACE(outsider);
        EXPECT_FALSE(found(outsider));
        EXPECT_EQ(read(outsider, track), 404);
        EXPECT_EQ(read(outsider, cover), 404);
    }

    const std::uint64_t shared = devserver::storeMedium(
        *server, id("anna"), card, QStringLiteral("application/x-qalbum"), QStringLiteral("Songs.qalbum"), 0, 0);
    devserver::postMessage(*server, group, id("anna"), {}, 2, shared);
    EXPECT_TRUE(found("rita"));
    EXPECT_EQ(read("rita", track), 200);
    EXPECT_EQ(read("rita", cover), 200);
    // Sharing in the group opens the album to its members only; otto still has nothing but his own
    // card.
    EXPECT_FALSE(found("otto"));
    EXPECT_EQ(read("otto", track), 404);
}

// A holder of "manage roles" gives a role only when he holds all its
// powers: not a stronger role to himself, nor to anyone else.
TEST_F(DevServerAudience, ARoleIsGivenOnlyByWhoHoldsAllItsPowers)
{
    devserver::Store& store = server->store();
    const std::uint64_t space = devserver::createChat(store, QStringLiteral("community"), QStringLiteral("Club"),
                                                      id("anna"), {id("rita"), id("otto")});
    // Keepers and Helpers carry the same single power, while Owners adds manage_space. rita will
    // hold Keepers, so Helpers is within her powers and Owners is one power beyond them.
    const std::uint64_t keepers = devserver::addRole(store, {.spaceId = space,
                                                             .name = QStringLiteral("Keepers"),
                                                             .powers = {QStringLiteral("manage_roles")},
                                                             .authorId = id("anna")});
    const std::uint64_t helpers = devserver::addRole(store, {.spaceId = space,
                                                             .name = QStringLiteral("Helpers"),
                                                             .powers = {QStringLiteral("manage_roles")},
                                                             .authorId = id("anna")});
    const std::uint64_t owners =
        devserver::addRole(store, {.spaceId = space,
                                   .name = QStringLiteral("Owners"),
                                   .powers = {QStringLiteral("manage_roles"), QStringLiteral("manage_space")},
                                   .authorId = id("anna")});
    // Written straight to the store, which gives rita her starting role without a grant request.
    devserver::grantRole(store, keepers, id("rita"));
    // Sends the grant as a request from the given user, so that the server's check on the giver is
    // what decides.
    auto grant = [&](const char* who, std::uint64_t role, const char* to) {
        Envelope request;
        GrantRoleRequest* asked = request.mutable_grant_role_request();
        asked->set_chat_id(space);
        asked->set_role_id(role);
        asked->set_user_id(id(to));
        asked->set_grant(true);
        return ask(who, request);
    };
    EXPECT_TRUE(grant("rita", owners, "rita").has_error());
    EXPECT_TRUE(grant("rita", owners, "otto").has_error());
    // An error answer alone would not prove that nothing was written, so the powers themselves are
    // looked up as well.
    EXPECT_FALSE(devserver::holdsPower(store, space, id("rita"), "manage_space"));
    EXPECT_FALSE(devserver::holdsPower(store, space, id("otto"), "manage_space"));
    // The counterpart of the refusals: rita does not hold Helpers herself, but she holds its one
    // power, and that is enough.
    EXPECT_FALSE(grant("rita", helpers, "otto").has_error());
    EXPECT_TRUE(devserver::holdsPower(store, space, id("otto"), "manage_roles"));
    EXPECT_FALSE(grant("anna", owners, "otto").has_error());  // the author holds every power
    EXPECT_TRUE(devserver::holdsPower(store, space, id("otto"), "manage_space"));
}

}  // namespace
}  // namespace kestu::tests
