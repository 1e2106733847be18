// The tables of requests each area serves. Adding a request is one line in
// its area's table and one function beside it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "devserver/server.h"
#include "kestu.pb.h"

namespace kestu::devserver {

struct Request {
    Server& server;
    Connection& connection;
    const Envelope& envelope;

    Store& store() { return server.store(); }
    std::uint64_t me() const { return connection.userId; }
    void reply(Envelope answer) { server.reply(connection, envelope, std::move(answer)); }
    void refuse(const QString& reason) { server.refuse(connection, envelope, reason); }
};

struct Handler {
    Envelope::PayloadCase payload;
    bool signedIn;  // refused with "unauthorized" for a connection not signed in
    void (*serve)(Request&);
};

std::span<const Handler> accountHandlers();
std::span<const Handler> chatHandlers();
std::span<const Handler> messageHandlers();
std::span<const Handler> blockHandlers();
std::span<const Handler> lookupHandlers();
std::span<const Handler> appDataHandlers();
std::span<const Handler> messageActionHandlers();
std::span<const Handler> playbackHandlers();
std::span<const Handler> settingsHandlers();
// The staff: figures, the work list of reports and appeals, and their actions.
std::span<const Handler> adminHandlers();
// The user's staff role: "tester", "admin", "head_admin" or empty.
QString staffRoleOf(Store& store, std::uint64_t userId);
std::span<const Handler> threadHandlers();
std::span<const Handler> savedItemHandlers();
std::span<const Handler> feedHandlers();
std::span<const Handler> historySearchHandlers();
std::span<const Handler> activityHandlers();
// The custom roles of a space, read-only.
std::span<const Handler> spaceRoleHandlers();
// Join requests and the space configuration.
std::span<const Handler> spaceDoorHandlers();
// Fills what a space's reply says of its door for `viewer`: the viewer's join
// state, the waiting requests (for those who decide them), the description
// and the configuration.
void spaceDoorFill(Store& store, SpaceResponse& space, std::uint64_t viewer);
// Tells the chat's members and the user that the user's role changed (empty: left).
void memberChanged(Server& server, std::uint64_t chatId, std::uint64_t userId, const QString& role);
// Makes the user a member of the space and of its rooms.
void admitToSpace(Server& server, std::uint64_t spaceId, std::uint64_t userId);
// Someone who came into a space by any road no longer waits at its door.
void settleJoinRequest(Store& store, std::uint64_t spaceId, std::uint64_t userId);
bool bannedFromSpace(Store& store, std::uint64_t spaceId, std::uint64_t userId);
std::span<const Handler> callHandlers();
// The one-to-one calls under way: answered, and still ringing.
struct CallCounts {
    std::uint64_t active = 0;
    std::uint64_t ringing = 0;
};
CallCounts callCounts(Server& server);
// A connection that held a side of a running call went: when the other
// side's is gone too, nobody is left to end the call, and it ends here.
void callConnectionLost(Server& server, std::uint64_t userId, std::uint64_t serial);
std::span<const Handler> musicHandlers();
std::span<const Handler> voiceHandlers();
// Starts the voice rooms' media server now rather than at the first join;
// answers its address, empty when it cannot run here.
QString startVoiceMediaServer(Server& server);
// The voice rooms among a space's children, with who sits in each.
void voiceSpaceStates(Store& store, SpaceResponse& space);
// The voice rooms someone sits in, and how many sit in them.
struct VoiceCounts {
    std::uint64_t rooms = 0;
    std::uint64_t people = 0;
};
VoiceCounts voiceCounts(Store& store);
// A signed-in connection went: its voice seats are freed after a grace
// time, unless the user's device took them again meanwhile.
void voiceConnectionLost(Server& server, std::uint64_t userId, std::uint64_t serial);
// Someone who may no longer open a voice room leaves its seat at once.
void voiceSeatLost(Server& server, std::uint64_t chatId, std::uint64_t userId);
std::span<const Handler> commentHandlers();
std::span<const Handler> storyHandlers();
std::span<const Handler> reviewHandlers();
std::span<const Handler> spaceRoomHandlers();
// The documents of a work space (every kind under one set of rules) and its
// visible tabs.
std::span<const Handler> workDocHandlers();
// The task board and the calendar of a work space.
std::span<const Handler> workPlanHandlers();
// SetWorkVisibilityRequest for the work items (every kind but "room").
void setWorkItemVisibility(Request& request);
// A file of a work document the user may open.
bool workDocFileReadable(Store& store, std::uint64_t mediumId, std::uint64_t userId);
// Public pages: the whole update of a page and the emblem.
std::span<const Handler> profileHandlers();
// The own page's decoration: frame, status line, decor, wallpaper, status
// song and palette, saved whole.
std::span<const Handler> pageDecorHandlers();
struct PageDecorSeed {
    QString frame;
    QString statusLine;
    std::string decor;
    std::uint64_t statusSongId = 0;
    std::uint64_t wallpaperId = 0;
    std::optional<ProfilePalette> palette;
};
// Dresses a page outside a request (the demo world, tests).
void setPageDecor(Store& store, std::uint64_t userId, const PageDecorSeed& seed);
// The decoration fields of a person's page.
void fillPageDecor(Store& store, Profile& page, std::uint64_t userId);
// The frame, cover and name effect a person wears wherever they are shown.
void fillUserDecor(Store& store, User& user);
bool hasPageDecor(Store& store, std::uint64_t userId);
// A wallpaper or status song of some page, which everyone may fetch.
bool pageDecorMedium(Store& store, std::uint64_t mediumId);
// Checkout, the orders of a buyer or a shop and their status moves.
std::span<const Handler> shopOrderHandlers();
void ensureShopTables(Store& store);
// Puts the product data on a post of kind "product".
void fillProduct(Store& store, Post& post);
struct NewProduct {
    std::uint64_t shopId = 0;
    std::uint64_t authorId = 0;
    QString text;  // the name on the first line
    std::int64_t priceMinor = 0;
    QString currency;
    std::int64_t stock = -1;  // below 0: unlimited
    std::int64_t reserved = 0;
    bool hidden = false;
    std::uint64_t coverId = 0;
    std::vector<std::uint64_t> photoIds{};  // after the cover
    std::int64_t createdAt = 0;
};
std::uint64_t addProduct(Store& store, const NewProduct& product);
// Product data set by the shop's managers, and the shop's book.
std::span<const Handler> shopFrontHandlers();
// The shop's author or a redactor.
bool mayManageShop(Store& store, std::uint64_t shopId, std::uint64_t userId);
// The review count and the sum of ratings of a product.
void fillProductReviews(Store& store, Product& product, std::uint64_t postId);
// A review and its replies written straight into the store (the demo world's).
std::uint64_t addDemoReview(Store& store, std::uint64_t postId, std::uint64_t author, int rating, const QString& text,
                            std::int64_t at, const std::vector<std::pair<std::uint64_t, QString>>& replies);
// The demo shop's products in every state of stock, with drawn photos, and a
// past order of `buyer` with its chat; `critic` (0: nobody) reviewed the
// poles too. Returns that order's id.
std::uint64_t demoShopGoods(Server& server, std::uint64_t shopId, std::uint64_t seller, std::uint64_t buyer,
                            std::uint64_t coverId, std::int64_t now, std::uint64_t critic = 0);
// Fills the page of a person ("user") or a chat as `viewer` sees it; false
// when there is none for them.
bool fillProfile(Store& store, Profile& page, const QString& kind, std::uint64_t id, std::uint64_t viewer);
// What the person lets `viewer` do: "" (write), "request", "pending" or "closed".
QString directAccessFor(Store& store, std::uint64_t owner, std::uint64_t viewer);
// The demo's page texts of a person and who may write them directly.
void setPageDetails(Store& store, std::uint64_t userId, const QString& description, const QStringList& tags,
                    const QString& directPrivacy);
bool hasPageDetails(Store& store, std::uint64_t userId);
// Whether visitors may post on the person's wall: a public page that lets
// them; and the demo's way to let them.
bool wallTakesVisitors(Store& store, std::uint64_t ownerId);
void setWallVisitors(Store& store, std::uint64_t userId, bool open);
// Deletes a room of a space with its messages; its members are told.
void deleteRoom(Server& server, std::uint64_t roomId);
using RoomGrants = google::protobuf::RepeatedPtrField<MemberRole>;
// A room of a space: a child chat other than the private chat of a shop's order.
bool isSpaceRoom(const Chat& chat);
// Whether the user may open the room: a member of its space, and for a room
// kept for roles, a holder of one of them or someone who runs the space or its
// rooms. `grants` are the space's, read here when not given.
bool roomOpenTo(Store& store, const Chat& room, std::uint64_t userId, const RoomGrants* grants = nullptr);
// Seats in the space's rooms exactly those who may open them, each with the
// role they hold in the space, and in a shop's order chats their buyers and
// the shop's staff; tells each one who gains, changes or loses a seat.
void seatSpaceRooms(Server& server, std::uint64_t spaceId);
// Someone out of a space holds none of its roles: coming back starts without them.
void dropSpaceGrants(Store& store, std::uint64_t spaceId, std::uint64_t userId);
// Puts a medium at the end of the user's music library (once).
void addToLibrary(Store& store, std::uint64_t userId, std::uint64_t mediumId);
// Whether a medium is a track or the cover of some album: such media are
// anyone's to fetch, as the album itself is.
// Whether the medium is a track or cover of an album `userId` may read.
bool albumMediumReadable(Store& store, std::uint64_t mediumId, std::uint64_t userId);
// The owner, and the members of a chat where the owner's card of it was sent.
bool mayReadAlbum(Store& store, std::uint64_t albumId, std::uint64_t userId);
// Keeps which album an uploaded card (an album file) names.
void noteAlbumCard(Store& store, std::uint64_t mediumId, const QByteArray& bytes);
// The demo's way to make an album; returns its id.
std::uint64_t storeAlbum(Store& store, std::uint64_t owner, const QString& title, const QString& artist, int year,
                         const QString& credits, std::uint64_t coverId, const std::vector<std::uint64_t>& tracks,
                         std::int64_t at);
// The bytes of an album file naming album `id` with this summary.
QByteArray albumFileBytes(std::int64_t id, const QString& title, const QString& artist, int year, int tracks,
                          std::uint64_t cover, std::uint64_t coverSize);

// HTTP routes of the media area.
struct HttpContext {
    Server& server;
    QTcpSocket* socket;
    const transport::HttpRequest& request;
    std::uint64_t userId;  // from the "Authorization" header; 0 when missing or unknown
};
bool serveMedia(HttpContext& context);  // false: not a media route
// GET /shop/<id>/export?format=xlsx|kestu, for the shop's owner.
bool serveShopExport(HttpContext& context);  // false: not its route
// GET /story-video/<id> and its HLS playlist and segments.
bool serveStoryVideo(HttpContext& context);  // false: not one of its routes
// POST /upload/part and /upload/finish.
bool serveUploadPieces(HttpContext& context);  // false: not one of its routes
// Calls: the ICE servers every signed-in connection gets, and the decline
// over HTTP (POST /call/<chat>/<call>/decline).
void sendIceServers(Server& server, Connection& connection);
bool serveCallRoutes(HttpContext& context);  // false: not one of its routes
bool serveUpdates(HttpContext& context);  // false: not an update route
bool serveDemoPage(HttpContext& context);  // false: not a demo page route
// The demo map: GET /tiles/<z>/<x>/<y>.png, /geocoder/api and /geocoder/reverse.
bool servePlaces(HttpContext& context);  // false: not one of its routes
// One demo map tile as PNG bytes.
QByteArray placeTilePng(int z, int x, int y);
// The diagnostic report upload and the Steam link page.
bool serveSettingsRoutes(HttpContext& context);  // false: not one of its routes
// The staff's file check (POST /admin/check).
bool serveAttachmentRoutes(HttpContext& context);  // false: not one of its routes
// The catalogue of works: GET /catalogue/search/<kind>, /catalogue/directors
// and /catalogue/poster, for signed-in users.
bool serveCatalogue(HttpContext& context);  // false: not one of its routes
// The demo catalogue's drawn poster (JPEG) and synopsis of a work; empty for
// an unknown key.
QByteArray demoCataloguePoster(const QString& key);
QString demoCatalogueSynopsis(const QString& key);
// A picture's pixel size reported by a client (POST /media/<id>/dims?w=&h=).
void serveAttachmentDims(HttpContext& context, std::uint64_t id);

// Sessions and their history: a sign-in opened with a new token, and one that
// ended ("logout", "ended", "replaced").
void recordSignIn(Server& server, std::uint64_t userId, const QByteArray& tokenHash, const QString& ip,
                  const QString& method);
void endSignIn(Store& store, const QByteArray& tokenHash, const QString& how);
// ClientInfo: the device, platform and version of the connection's session.
void noteClientInfo(Request& request);

// Links to the server's own demo pages get their preview pushed to the chat
// `delayMs` after the message (other links get none: nothing is fetched).
void previewOwnLinks(Server& server, const ChatMessage& message, int delayMs = 300);
std::optional<LinkPreview> storedPreview(Store& store, std::uint64_t messageId);
// The address of a demo page of this server ("east-ridge", "winter-buses",
// "east-hut").
QString demoPageLink(const Server& server, const QString& name);
// Emote and GIF searches, emote pictures, GIF files and animated emoji.
bool servePictures(HttpContext& context);  // false: not one of its routes
// The stand-in GIF provider on the second port.
bool serveProvider(HttpContext& context);
// The demo set: the Lottie animation of an emoji code (empty when none), and
// a demo GIF's bytes (empty for an unknown number).
QByteArray demoLottie(const QString& code);
QByteArray demoGifBytes(int number, bool preview);

// Sends held until the peer of a direct chat is online: true when the send
// was held (the sender is told it is scheduled); the held sends of a user go
// out when that user signs in.
bool holdUntilOnline(Request& request);
void deliverHeldSends(Server& server, std::uint64_t userId);

// Polls of messages: the refusal of a send whose poll is malformed (empty:
// none or sound), storing a sent poll, a message's poll as `viewer` sees it
// (their own choices marked), and removing one with its message.
QString pollRefusal(const SendMessage& asked);
void storePoll(Store& store, std::uint64_t messageId, const SendMessage& asked);
std::optional<Poll> storedPoll(Store& store, std::uint64_t messageId, std::uint64_t viewer);
void dropPoll(Store& store, std::uint64_t messageId);
// Reminders of saved chats that are due at `now` (seconds) are posted into
// their chat; a repeating one moves on to its next occurrence, a one-time
// one is removed. The server checks every few seconds once started.
int deliverDueReminders(Server& server, std::int64_t now);
void startReminderDelivery(Server& server);
// The next due time of a repeating reminder after `due`, on the clock of its
// zone offset; none for a one-time one.
std::optional<std::int64_t> nextReminderDue(std::int64_t due, int repeat, std::int32_t utcOffset, std::uint32_t day);

// Shared reads.
qint64 nowSeconds();
std::optional<User> userById(Store& store, std::uint64_t id);
bool isMember(Store& store, std::uint64_t chatId, std::uint64_t userId);
QString roleIn(Store& store, std::uint64_t chatId, std::uint64_t userId);
// The one rule for every message into a chat (text, album, poll, reply,
// forward, story reply): a member whose role may post, never to someone who
// blocked them.
bool mayPost(Store& store, std::uint64_t chatId, std::uint64_t userId);
// The message answered when it belongs to the chat, else 0.
std::uint64_t replyInChat(Store& store, std::uint64_t chatId, std::uint64_t replyTo);
bool isBlockedBy(Store& store, std::uint64_t blocker, std::uint64_t blocked);
std::optional<Attachment> attachmentById(Store& store, std::uint64_t id);
bool mayReadMedium(Store& store, std::uint64_t mediumId, std::uint64_t userId);
// Whether `userId` uploaded the medium: only such media are published on
// their posts and comments.
bool isOwnMedium(Store& store, std::uint64_t mediumId, std::uint64_t userId);
std::optional<ChatMessage> messageById(Store& store, std::uint64_t id, std::uint64_t viewer);
// The user id behind a token, or 0.
std::uint64_t userOfToken(Store& store, const QByteArray& tokenHash);
QByteArray hashToken(const QByteArray& token);

// Accounts made outside a request (the demo world, tests, the benchmark).
struct NewAccount {
    QString username;
    QString email;
    QString password;
    QString name;
    bool verified = true;
};
std::uint64_t createAccount(Server& server, const NewAccount& account);
// Account rules shared by the requests that change an account.
bool isValidUsername(const QString& name);
std::uint64_t userIdNamed(Store& store, const QString& username);  // 0: none
bool passwordHolds(Store& store, std::uint64_t userId, const QString& password);
void setPassword(Server& server, std::uint64_t userId, const QString& password);
// `bytes` random bytes in URL-safe base64.
QByteArray randomToken(int bytes);
// A new token for the user, as the client keeps it.
QString issueToken(Server& server, std::uint64_t userId, const QString& device);
std::uint64_t createChat(Store& store, const QString& kind, const QString& title, std::uint64_t owner,
                         const std::vector<std::uint64_t>& members);
std::uint64_t directChat(Store& store, std::uint64_t a, std::uint64_t b);
// The chat as stored (kind, title, handle, visibility, place in a space); none when gone.
std::optional<Chat> chatById(Store& store, std::uint64_t id);
std::uint64_t savedChat(Store& store, std::uint64_t userId);
// Stores a medium given whole; returns its id.
std::uint64_t storeMedium(Server& server, std::uint64_t owner, const QByteArray& bytes, const QString& mime,
                          const QString& filename, int width, int height, int durationMs = 0);
void setThumbnail(Server& server, std::uint64_t mediumId, const QByteArray& jpeg);
// The media folder's content-addressed files: stores the bytes once under
// their SHA-256 (answered; empty when the write failed), the path of a
// stored file, and a whole file sent as a 200 reply in slices.
QString storeFileBytes(Server& server, const QByteArray& bytes);
QString storedFilePath(Server& server, const QString& sha256);
void sendStoredFile(QTcpSocket* socket, const QString& path, std::map<QByteArray, QByteArray> headers);
// An uploaded file's name: its last part, without control characters.
QString uploadedFileName(const QByteArray& encoded);
// The reader's document store: GET /docs, POST /docs/link and /docs,
// GET and DELETE /docs/<id>, POST /docs/<id>/progress.
bool serveDocuments(HttpContext& context);  // false: not one of its routes
// The first demo user's shelf.
void seedDemoShelf(Server& server, std::uint64_t owner, std::int64_t now);
// A generated PDF of `pages` pages, every fifth one landscape, each with its
// number in large type: for the shelf and a chat attachment.
QByteArray demoPdfBook(int pages);
// A message stored as given, without echo (the demo world's past).
std::uint64_t postMessage(Server& server, std::uint64_t chatId, std::uint64_t sender, const QString& text,
                          std::int64_t sentAt, std::uint64_t attachmentId = 0, std::uint64_t replyTo = 0);
void addReaction(Store& store, std::uint64_t messageId, std::uint64_t userId, const QString& emoji);
// How a call nobody talked in ended, beyond being missed.
enum class CallRowMark { none, declined, failed };
// A call-log row (video or voice, missed, declined by the callee, failed
// before an answer, or lasting `seconds`) stored as given.
std::uint64_t postCall(Server& server, std::uint64_t chatId, std::uint64_t caller, bool video, bool missed,
                       std::uint32_t seconds, std::int64_t sentAt, CallRowMark mark = CallRowMark::none);
// A bot's message with buttons under it, stored as given.
std::uint64_t postButtons(Server& server, std::uint64_t chatId, std::uint64_t bot, const QString& text,
                          const QStringList& labels, std::int64_t sentAt);
// When `message` repeats the label of a button the chat's bot offered last,
// the bot answers it shortly after.
void answerBotButton(Server& server, const ChatMessage& message, int delayMs = 300);
// Bots of users (bots.cpp) and the runner of their built-in definitions
// (bot_runner.cpp).
std::span<const Handler> botHandlers();
void ensureBotTables(Store& store);
// The bot whose current token this is, or 0.
std::uint64_t botOfToken(Store& store, const QString& token);
// The bot's definition text; empty for none or for an account that is no bot of a user.
QString botBuiltin(Store& store, std::uint64_t userId);
// A bot made by a user (not a bot account of the demo world).
bool isDefinedBot(Store& store, std::uint64_t userId);
// A bot of `owner` made outside a request (the demo world); 0 when the handle is taken.
std::uint64_t seedBot(Server& server, std::uint64_t owner, const QString& handle, const QString& name,
                      const QString& webhookUrl, const std::string& builtin);
// A message into a direct chat with a built-in bot gets the bot's answer.
void runBotAnswer(Server& server, const ChatMessage& message);
// A direct chat with a built-in bot opened by `opener` gets the start reply
// once, when the bot has not spoken there yet.
void runBotOpened(Server& server, std::uint64_t chatId, std::uint64_t opener);
// Acting on messages: hidden for one user, restricted media, forward credits.
bool isHiddenFor(Store& store, std::uint64_t messageId, std::uint64_t userId);
bool isRestrictedMedium(Store& store, std::uint64_t mediumId);
void restrictMedium(Store& store, std::uint64_t mediumId);
// Puts the forward credit of `send` from its source message, which `sender`
// must be able to read (directly, or through a forward of it they can read);
// false when they cannot. A send without a source message carries no credit.
bool deriveForward(Store& store, std::uint64_t sender, SendMessage& send);
// Whether it stored a credit or a shared post or story.
bool storeForward(Store& store, std::uint64_t messageId, const SendMessage& asked);
void completeForward(Store& store, ChatMessage& message);
// Stores one app value of a user, stamped now.
void putAppValue(Store& store, std::uint64_t userId, const QString& app, const QString& key, const QByteArray& value);

}  // namespace kestu::devserver
