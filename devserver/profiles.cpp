// Public pages: what a page shows to one viewer (who follows, who may write
// directly, the door of a chat), and their changes by those who own them:
// the whole update, field by field as sent, and the emblem by the name.
#include <QtCore/QRegularExpression>
#include <QtSql/QSqlQuery>

#include "devserver/activity.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Run before each access to page_details in this file, so no caller depends on an earlier set-up
// step. The key includes the kind because users and chats are numbered separately: user 5 and chat
// 5 are two rows.
void profilesEnsure(Store& store)
{
    store.run(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS page_details (kind TEXT NOT NULL, id INTEGER NOT NULL, description TEXT NOT NULL "
        "DEFAULT '', tags TEXT NOT NULL DEFAULT '', emblem TEXT NOT NULL DEFAULT '', is_public INTEGER NOT NULL "
        "DEFAULT 1, direct_privacy TEXT NOT NULL DEFAULT '', wall_guests INTEGER NOT NULL DEFAULT 0, show_reviews "
        "INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (kind, id))"));
}

// The row of page_details in memory. The defaults here match the column defaults, so a page
// without a row reads the same as a fresh one; change both together.
struct PageDetails {
    QString description;
    QStringList tags;
    QString emblem;
    bool isPublic = true;
    // Empty or "everyone" lets anyone write directly; "following", "request" and "nobody" narrow
    // it, as directAccessFor decides.
    QString directPrivacy;
    bool wallGuests = false;
    bool showReviews = false;
};

// "user" for a person, "chat" for every chat-like page.
PageDetails profilesDetails(Store& store, const QString& kind, std::uint64_t id)
{
    profilesEnsure(store);
    // Stays at its defaults when there is no row, so callers can't tell a page never stored from
    // one stored with defaults; hasPageDetails can.
    PageDetails details;
    QSqlQuery& row = store.run(QStringLiteral("SELECT description, tags, emblem, is_public, direct_privacy, "
                                              "wall_guests, show_reviews FROM page_details WHERE kind = ? AND id = ?"),
                               {kind, qint64(id)});
    if (row.next()) {
        details.description = row.value(0).toString();
        // Tags share one column, separated by newlines. Skipping empty parts makes an empty column
        // give no tags instead of one blank tag.
        details.tags = row.value(1).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        details.emblem = row.value(2).toString();
        details.isPublic = row.value(3).toBool();
        details.directPrivacy = row.value(4).toString();
        details.wallGuests = row.value(5).toBool();
        details.showReviews = row.value(6).toBool();
    }
    // Ends the read once the values are copied out, so the query does not stay active while later
    // statements run.
    row.finish();
    return details;
}

// Replaces the whole row. Callers load the details, change their fields and store the result;
// passing a freshly made PageDetails would reset the emblem, the privacy and the rest.
void profilesStore(Store& store, const QString& kind, std::uint64_t id, const PageDetails& details)
{
    profilesEnsure(store);
    store.run(QStringLiteral("INSERT OR REPLACE INTO page_details (kind, id, description, tags, emblem, is_public, "
                             "direct_privacy, wall_guests, show_reviews) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {kind, qint64(id), details.description, details.tags.join(QLatin1Char('\n')), details.emblem,
               details.isPublic ? 1 : 0, details.directPrivacy, details.wallGuests ? 1 : 0,
               details.showReviews ? 1 : 0});
}

// Trims each tag, cuts it to 48 UTF-16 units, drops blanks and keeps the first 32. Surplus tags
// are ignored without an error, and duplicates stay.
QStringList profilesTagsOf(const UpdateProfileRequest& asked)
{
    QStringList tags;
    for (const std::string& tag : asked.tags()) {
        const QString clean = QString::fromStdString(tag).trimmed().left(48);
        if (!clean.isEmpty() && tags.size() < 32)
            tags << clean;
    }
    return tags;
}

// A form of the page sends its tags with its description: then an empty
// list clears them; a request with neither leaves them.
bool profilesTagsSent(const UpdateProfileRequest& asked) { return asked.tags_size() > 0 || asked.has_description(); }

// Plain ASCII letters, digits and underscores, 3 to 32 of them: "ab" fails, "ab_" passes. An empty
// handle fails as well, so the caller treats clearing a handle separately.
bool profilesHandleValid(const QString& handle)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_]{3,32}$"));
    return pattern.match(handle).hasMatch();
}

// Fills the page of a person as one viewer sees it. The following flag and the direct access
// depend on the viewer; the name, the tags and the counts do not.
void profilesUser(Store& store, Profile& page, const User& user, std::uint64_t viewer)
{
    page.set_kind("user");
    page.set_id(user.id());
    // The title is never left blank for an account that has a username, while the name field below
    // still shows that no name is set.
    page.set_title(user.name().empty() ? user.username() : user.name());
    page.set_name(user.name());
    page.set_handle(user.username());
    page.set_avatar_id(user.avatar_id());
    page.set_is_bot(user.is_bot());
    const PageDetails details = profilesDetails(store, QStringLiteral("user"), user.id());
    page.set_description(details.description.toStdString());
    for (const QString& tag : details.tags)
        page.add_tags(tag.toStdString());
    page.set_emblem(details.emblem.toStdString());
    page.set_is_public(details.isPublic);
    fillPageDecor(store, page, user.id());
    ProfileContent* content = page.mutable_content();
    content->set_wall_guests(details.wallGuests);
    content->set_show_work_reviews(details.showReviews);
    content->set_direct_privacy(details.directPrivacy.toStdString());
    for (const auto& section : pageSectionsOf(store, user.id())) {
        ProfileSection* shown = content->add_sections();
        shown->set_id(section.id.toStdString());
        shown->set_title(section.title.toStdString());
        shown->set_grid(section.grid);
    }
    // True if the viewer follows this user: the row's existence is the answer, and its content is
    // not read.
    page.set_following(store
                           .value(QStringLiteral("SELECT 1 FROM follows WHERE user_id = ? AND followee_id = ?"),
                                  {qint64(viewer), qint64(user.id())})
                           .isValid());
    page.set_follower_count(
        store.value(QStringLiteral("SELECT COUNT(*) FROM follows WHERE followee_id = ?"), {qint64(user.id())})
            .toUInt());
    // Empty when the viewer may write at once, otherwise "closed", "request" or "pending".
    page.set_direct_access(directAccessFor(store, user.id(), viewer).toStdString());
}

// Fills the page of a chat for one viewer. Its data comes from two places: description and join
// policy are columns of chats, while the tags are kept in page_details under the kind "chat".
void profilesChat(Store& store, Profile& page, const Chat& chat, std::uint64_t viewer)
{
    page.set_kind(chat.kind());
    page.set_id(chat.id());
    page.set_title(chat.title());
    page.set_handle(chat.handle());
    page.set_is_public(chat.is_public());
    page.set_avatar_id(chat.avatar_id());
    page.set_joined(isMember(store, chat.id(), viewer));
    page.set_my_role(roleIn(store, chat.id(), viewer).toStdString());
    page.set_member_count(
        store.value(QStringLiteral("SELECT COUNT(*) FROM members WHERE chat_id = ?"), {qint64(chat.id())})
            .toULongLong());
    page.set_description(
        store.value(QStringLiteral("SELECT description FROM chats WHERE id = ?"), {qint64(chat.id())})
            .toString()
            .toStdString());
    page.set_join_policy(
        store.value(QStringLiteral("SELECT join_policy FROM chats WHERE id = ?"), {qint64(chat.id())})
            .toString()
            .toStdString());
    // The viewer's own request to join; with no request on record the state is an empty string.
    page.set_join_state(store
                            .value(QStringLiteral("SELECT state FROM join_requests WHERE chat_id = ? AND user_id = ?"),
                                   {qint64(chat.id()), qint64(viewer)})
                            .toString()
                            .toStdString());
    // The loop refers to a member of the temporary details, which keeps that temporary alive until
    // the loop ends.
    for (const QString& tag : profilesDetails(store, QStringLiteral("chat"), chat.id()).tags)
        page.add_tags(tag.toStdString());
}

// The caller's own page, field by field.
void profilesUpdateOwn(Request& request)
{
    const UpdateProfileRequest& asked = request.envelope.update_profile_request();
    Store& store = request.store();
    // The refusals below all come before the first write, so a refused request leaves the account
    // unchanged. Keep new checks above the updates.
    const auto me = userById(store, request.me());
    if (!me)
        return request.refuse(QStringLiteral("user not found"));
    // A form may send the current handle back, or an empty one; only a different handle is
    // refused.
    if (asked.has_handle() && !asked.handle().empty() && asked.handle() != me->username())
        return request.refuse(QStringLiteral("the handle of an account cannot be changed here"));
    if (asked.has_join_policy() && !asked.join_policy().empty())
        return request.refuse(QStringLiteral("an account has no door"));
    // Zero takes the picture away and needs no look-up. Any other id must be a media row owned by
    // the caller.
    if (asked.has_avatar_id() && asked.avatar_id() != 0 &&
        !store
             .value(QStringLiteral("SELECT 1 FROM media WHERE id = ? AND owner_id = ?"),
                    {qint64(asked.avatar_id()), qint64(request.me())})
             .isValid())
        return request.refuse(QStringLiteral("picture not found"));
    // The empty string is a valid choice: it is what a page that never set its privacy holds.
    static const QStringList privacies{QString(), QStringLiteral("everyone"), QStringLiteral("following"),
                                       QStringLiteral("request"), QStringLiteral("nobody")};
    if (asked.has_content() && !privacies.contains(QString::fromStdString(asked.content().direct_privacy())))
        return request.refuse(QStringLiteral("unknown privacy"));
    // Loaded before the changes, so fields the request does not carry, and the emblem, go back
    // into the row as they were.
    PageDetails details = profilesDetails(store, QStringLiteral("user"), request.me());
    // An empty name is accepted here, unlike a chat's title, because the page then falls back to
    // the username.
    if (asked.has_name())
        store.run(QStringLiteral("UPDATE users SET name = ? WHERE id = ?"),
                  {QString::fromStdString(asked.name()).trimmed().left(64), qint64(request.me())});
    if (asked.has_avatar_id())
        store.run(QStringLiteral("UPDATE users SET avatar_id = ? WHERE id = ?"),
                  {qint64(asked.avatar_id()), qint64(request.me())});
    if (asked.has_description())
        details.description = QString::fromStdString(asked.description()).trimmed().left(4000);
    if (profilesTagsSent(asked))
        details.tags = profilesTagsOf(asked);
    if (asked.has_is_public())
        details.isPublic = asked.is_public();
    // The three settings travel as one block. A request with content replaces all of them, so a
    // sender that means to change one must send the other two as well.
    if (asked.has_content()) {
        details.wallGuests = asked.content().wall_guests();
        details.showReviews = asked.content().show_work_reviews();
        details.directPrivacy = QString::fromStdString(asked.content().direct_privacy());
    }
    profilesStore(store, QStringLiteral("user"), request.me(), details);
    Envelope answer;
    auto* response = answer.mutable_profile_response();
    // Read again after the writes, so the answer shows the trimmed and shortened values as stored.
    if (const auto updated = userById(store, request.me()))
        profilesUser(store, *response->mutable_profile(), *updated, request.me());
    response->set_found(true);
    request.reply(std::move(answer));
}

// A chat's page: a room by the managers of its space, another chat by its
// author or redactor; the handle, the door and the listing by the author.
void profilesUpdateChat(Request& request)
{
    const UpdateProfileRequest& asked = request.envelope.update_profile_request();
    Store& store = request.store();
    const auto chat = chatById(store, asked.chat_id());
    if (!chat)
        return request.refuse(QStringLiteral("chat not found"));
    const QString role = roleIn(store, chat->id(), request.me());
    // An order's chat is no room: its page is nobody's to open up.
    const bool room = isSpaceRoom(*chat);
    // For a room the power is looked up in the parent space, and the caller's role in the room
    // itself doesn't count.
    const bool allowed = room ? holdsPower(store, chat->parent_id(), request.me(), "manage_rooms")
                              : (role == QLatin1String("author") || role == QLatin1String("redactor"));
    if (!allowed)
        return request.refuse(QStringLiteral("not allowed"));
    // A room's managers count as its owner. A redactor of another chat may therefore change title,
    // description, tags and picture, but not the three things checked below.
    const bool owner = room || role == QLatin1String("author");
    const QString policy =
        store.value(QStringLiteral("SELECT join_policy FROM chats WHERE id = ?"), {qint64(chat->id())}).toString();
    const QString handle = QString::fromStdString(asked.handle()).trimmed();
    // Compared with the stored value, not merely with what was sent. A redactor whose form returns
    // the old handle, door and listing unchanged is not refused for it.
    const bool handleChanges = asked.has_handle() && handle != QString::fromStdString(chat->handle());
    const bool doorChanges = asked.has_join_policy() && QString::fromStdString(asked.join_policy()) != policy;
    const bool listingChanges = asked.has_is_public() && asked.is_public() != chat->is_public();
    if (!owner && (handleChanges || doorChanges || listingChanges))
        return request.refuse(QStringLiteral("only the owner can change the handle, the door or the listing"));
    // Starts as the current title, so the update further down can run whether or not a name was
    // sent.
    QString name = QString::fromStdString(chat->title());
    if (asked.has_name()) {
        name = QString::fromStdString(asked.name()).trimmed().left(128);
        if (name.isEmpty())
            return request.refuse(QStringLiteral("a title is needed"));
    }
    // An empty handle skips these checks and clears the stored one; neither the pattern nor the
    // uniqueness test applies to it.
    if (handleChanges && !handle.isEmpty()) {
        if (!profilesHandleValid(handle))
            return request.refuse(QStringLiteral("a handle takes 3 to 32 letters, digits or _"));
        // Chats and users share one set of handles, compared without regard to ASCII case. Leaving
        // out the chat's own id lets it change just the case of its handle, say "News" to "news";
        // a user called "news" would still block it.
        const bool taken =
            store
                .value(QStringLiteral("SELECT 1 FROM chats WHERE handle = ? COLLATE NOCASE AND id <> ?"),
                       {handle, qint64(chat->id())})
                .isValid() ||
            store.value(QStringLiteral("SELECT 1 FROM users WHERE username = ? COLLATE NOCASE"), {handle}).isValid();
        if (taken)
            return request.refuse(QStringLiteral("that handle is taken"));
    }
    if (doorChanges) {
        const QString door = QString::fromStdString(asked.join_policy());
        static const QStringList doors{QString(), QStringLiteral("open"), QStringLiteral("request"),
                                       QStringLiteral("closed")};
        if (!doors.contains(door))
            return request.refuse(QStringLiteral("unknown door"));
        // Applies only when the door changes, and refuses the empty value too, so a work space
        // can't drop to the default door.
        if (chat->kind() == "work" && door != QLatin1String("request"))
            return request.refuse(QStringLiteral("a work space is always by request"));
    }
    // The picture already in place passes without an ownership check, since it may belong to
    // someone else: a redactor can send back the one the author uploaded.
    if (asked.has_avatar_id() && asked.avatar_id() != 0 && asked.avatar_id() != chat->avatar_id() &&
        !store
             .value(QStringLiteral("SELECT 1 FROM media WHERE id = ? AND owner_id = ?"),
                    {qint64(asked.avatar_id()), qint64(request.me())})
             .isValid())
        return request.refuse(QStringLiteral("picture not found"));
    // Writing starts here, after the last refusal, so a refused request changes no part of the
    // chat.
    store.run(QStringLiteral("UPDATE chats SET title = ? WHERE id = ?"), {name, qint64(chat->id())});
    if (asked.has_description())
        store.run(QStringLiteral("UPDATE chats SET description = ? WHERE id = ?"),
                  {QString::fromStdString(asked.description()).trimmed().left(4000), qint64(chat->id())});
    if (handleChanges)
        store.run(QStringLiteral("UPDATE chats SET handle = ? WHERE id = ?"), {handle, qint64(chat->id())});
    if (doorChanges)
        store.run(QStringLiteral("UPDATE chats SET join_policy = ? WHERE id = ?"),
                  {QString::fromStdString(asked.join_policy()), qint64(chat->id())});
    if (asked.has_is_public())
        store.run(QStringLiteral("UPDATE chats SET is_public = ? WHERE id = ?"),
                  {asked.is_public() ? 1 : 0, qint64(chat->id())});
    if (asked.has_avatar_id())
        store.run(QStringLiteral("UPDATE chats SET avatar_id = ? WHERE id = ?"),
                  {qint64(asked.avatar_id()), qint64(chat->id())});
    if (profilesTagsSent(asked)) {
        // Loads the row first, so storing it again changes the tags and nothing else in it.
        PageDetails details = profilesDetails(store, QStringLiteral("chat"), chat->id());
        details.tags = profilesTagsOf(asked);
        profilesStore(store, QStringLiteral("chat"), chat->id(), details);
    }
    Envelope answer;
    auto* response = answer.mutable_profile_response();
    const auto updated = chatById(store, chat->id());
    if (updated)
        profilesChat(store, *response->mutable_profile(), *updated, request.me());
    response->set_found(true);
    request.reply(std::move(answer));
    // The caller gets the answer first, then the chat is told. The push carries the chat as read
    // back after the writes, and is skipped if it could not be read.
    if (updated) {
        Envelope push;
        *push.mutable_chat_updated()->mutable_chat() = *updated;
        request.server.pushToChat(chat->id(), push);
    }
}

void profilesUpdate(Request& request)
{
    // Zero is also what an unset chat_id reads as, so a request that names no chat changes the
    // caller's own page.
    if (request.envelope.update_profile_request().chat_id() == 0)
        profilesUpdateOwn(request);
    else
        profilesUpdateChat(request);
}

void profilesEmblem(Request& request)
{
    Store& store = request.store();
    // Trimmed before the check, so a trailing newline does no harm while one inside is refused. An
    // empty emblem passes and clears the old one.
    const QString emblem = QString::fromStdString(request.envelope.set_emblem_request().emblem()).trimmed();
    // One emoji or one emote token, not a sentence.
    if (emblem.size() > 64 || emblem.contains(QLatin1Char('\n')))
        return request.refuse(QStringLiteral("an emblem is one emoji or emote"));
    // Load, change one field, store: the rest of the row must survive the replacement.
    PageDetails details = profilesDetails(store, QStringLiteral("user"), request.me());
    details.emblem = emblem;
    profilesStore(store, QStringLiteral("user"), request.me(), details);
    Envelope answer;
    auto* response = answer.mutable_profile_response();
    if (const auto me = userById(store, request.me()))
        profilesUser(store, *response->mutable_profile(), *me, request.me());
    response->set_found(true);
    request.reply(std::move(answer));
}

}  // namespace

// Decides whether the viewer may write to the owner. The order of the tests is the rule: a block
// beats an existing conversation, and that beats the privacy setting. The conversation's key puts
// the smaller id first, so both sides find the same chat: owner 9 and viewer 4 give "4:9".
QString directAccessFor(Store& store, std::uint64_t owner, std::uint64_t viewer)
{
    // Empty means no obstacle, and writing to oneself has none.
    if (owner == viewer)
        return {};
    if (isBlockedBy(store, owner, viewer))
        return QStringLiteral("closed");
    // An existing conversation stays open.
    if (store
            .value(QStringLiteral("SELECT 1 FROM chats WHERE kind = 'direct' AND direct_key = ?"),
                   {QStringLiteral("%1:%2").arg(std::min(owner, viewer)).arg(std::max(owner, viewer))})
            .isValid())
        return {};
    // Empty, "everyone" and "following" towards someone the owner follows match none of the
    // refusals below and reach the last return.
    const QString privacy = profilesDetails(store, QStringLiteral("user"), owner).directPrivacy;
    if (privacy == QLatin1String("nobody"))
        return QStringLiteral("closed");
    // Asks whether the owner follows the viewer, the opposite direction to the following flag on
    // the page: "following" admits the people the owner has chosen.
    const bool follows = store
                             .value(QStringLiteral("SELECT 1 FROM follows WHERE user_id = ? AND followee_id = ?"),
                                    {qint64(owner), qint64(viewer)})
                             .isValid();
    if (privacy == QLatin1String("request") || (privacy == QLatin1String("following") && !follows)) {
        // Counts a request from the viewer to the owner that is still pending. One in the other
        // direction, or in another state, leaves the answer at "request".
        const bool waiting = store
                                 .value(QStringLiteral("SELECT 1 FROM direct_requests WHERE from_id = ? AND to_id = ? "
                                                       "AND state = 'pending'"),
                                        {qint64(viewer), qint64(owner)})
                                 .isValid();
        return waiting ? QStringLiteral("pending") : QStringLiteral("request");
    }
    return {};
}

// Any kind other than "user" is looked up as a chat. On false the page has not been touched, and
// the caller can't tell a page that doesn't exist from one the viewer may not see.
bool fillProfile(Store& store, Profile& page, const QString& kind, std::uint64_t id, std::uint64_t viewer)
{
    if (kind == QLatin1String("user")) {
        const auto user = userById(store, id);
        // System accounts have no page, just as if the id were unknown.
        if (!user || user->is_system())
            return false;
        profilesUser(store, page, *user, viewer);
        return true;
    }
    const auto chat = chatById(store, id);
    // A private chat has a page only for its members.
    if (!chat || (!chat->is_public() && !isMember(store, id, viewer)))
        return false;
    profilesChat(store, page, *chat, viewer);
    return true;
}

// Overwrites three fields as given, without the trimming, length limits or privacy check of a
// profile update, so the caller must pass values that already fit. Emblem, visibility and wall
// settings are kept, and a missing row is created.
void setPageDetails(Store& store, std::uint64_t userId, const QString& description, const QStringList& tags,
                    const QString& directPrivacy)
{
    PageDetails details = profilesDetails(store, QStringLiteral("user"), userId);
    details.description = description;
    details.tags = tags;
    details.directPrivacy = directPrivacy;
    profilesStore(store, QStringLiteral("user"), userId, details);
}

// Both settings must hold: hiding the page closes the wall without losing the wall setting, which
// counts again once the page is public. A user with no stored row gets false.
bool wallTakesVisitors(Store& store, std::uint64_t ownerId)
{
    const PageDetails details = profilesDetails(store, QStringLiteral("user"), ownerId);
    return details.isPublic && details.wallGuests;
}

// Creates the row if there is none, even when closing the wall, so hasPageDetails is true
// afterwards.
void setWallVisitors(Store& store, std::uint64_t userId, bool open)
{
    PageDetails details = profilesDetails(store, QStringLiteral("user"), userId);
    details.wallGuests = open;
    profilesStore(store, QStringLiteral("user"), userId, details);
}

// Tells a user whose details were stored at least once from one who merely reads as the defaults.
bool hasPageDetails(Store& store, std::uint64_t userId)
{
    profilesEnsure(store);
    return store.value(QStringLiteral("SELECT 1 FROM page_details WHERE kind = 'user' AND id = ?"), {qint64(userId)})
        .isValid();
}

std::span<const Handler> profileHandlers()
{
    // Static, because the returned span only points at the array and must stay valid after the
    // call.
    static constexpr Handler handlers[] = {
        {Envelope::kUpdateProfileRequest, true, profilesUpdate},
        {Envelope::kSetEmblemRequest, true, profilesEmblem},
    };
    return handlers;
}

}  // namespace kestu::devserver
