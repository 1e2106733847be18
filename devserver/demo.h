// The demo world of `--demo`: a handful of users with drawn avatars, direct
// chats, a busy group over several days with replies, reactions and
// pictures, and a channel. Seeded once per data folder.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QImage;
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestu::devserver {

class Server;

struct DemoAccount {
    QString username;
    QString password;
};

// The page texts of the demo people, channel and crew (once).
void seedEntityPagesOnce(Server& server);
// The dressed pages: decorations, frames, a wallpaper and a status song.
void seedPageDecorOnce(Server& server);
// The first account's article with three pictures between its texts (once).
void seedStudioArticleOnce(Server& server);
// Seeds the world unless it is there; returns the accounts to print. Their
// passwords are made at seeding time and kept in the data folder (0600).
std::vector<DemoAccount> seedDemo(Server& server);
// A public group and a channel the first account is not in, and a blocked
// peer of the first account.
void seedOutsideChats(Server& server, const std::vector<std::uint64_t>& ids, std::int64_t now);

// The long chat of the demo world, with the first member as the user the
// messages mention; returns its id.
std::uint64_t seedLongChat(Server& server, const std::vector<std::uint64_t>& members);
// Stores a message sent now and pushes it to the chat's members.
std::uint64_t postNow(Server& server, std::uint64_t chatId, std::uint64_t sender, const QString& text);
// Every `seconds`, a demo user posts into the long chat (0: never).
void startDemoChatter(Server& server, int seconds);
// "Trail helper": the members and a bot account ("trailbot", signing in with
// `botPassword`) that offers buttons and answers their labels.
std::uint64_t seedBotChat(Server& server, const QString& botPassword, const std::vector<std::uint64_t>& members,
                          std::int64_t at);

// "Trail sounds": voice messages, music tracks and videos (under and over a
// minute, one QuickTime) made with ffmpeg now; without ffmpeg the chat
// stays empty and that is said. Returns the chat's id.
std::uint64_t seedPlaybackChat(Server& server, const std::vector<std::uint64_t>& members, std::int64_t at);
std::uint64_t seedMusic(Server& server, const std::vector<std::uint64_t>& members, std::int64_t at);

// A thread and two polls in `group`, and the first account's saved tasks and
// reminders.
void seedThreadsAndSaved(Server& server, std::uint64_t group, const std::vector<std::uint64_t>& ids, std::int64_t now);

// "Trail files": one attachment of every kind (pictures with and without a
// thumbnail or a size, one over 20 MiB, an SVG, a book, an archive, an
// Android package, a restricted file). Returns the chat's id.
std::uint64_t seedAttachmentChat(Server& server, const std::vector<std::uint64_t>& members, std::int64_t at);

// A mono 16-bit WAV of a soft tone.
QByteArray albumTone(double frequency, double seconds);

// "Trail album": a long history to search in, a gallery of more than one
// page, videos (with ffmpeg), files and tagged tracks. Returns the chat's id.
std::uint64_t seedSearchChat(Server& server, const std::vector<std::uint64_t>& members, std::int64_t at);
// "Lake album": an album of pictures and videos, video messages (plain and
// mirrored) and a video without a thumbnail. Returns the chat's id.
std::uint64_t seedMediaViewerChat(Server& server, const std::vector<std::uint64_t>& members, std::int64_t at);
// Runs ffmpeg with `arguments`, the file it writes last, and returns what it
// wrote; empty when ffmpeg fails. With VELK_DEMO_MEDIA_CACHE naming a folder
// (processes that seed one demo world after another), a file made before
// from the same arguments and input files is written from there instead.
QByteArray demoFfmpeg(const QStringList& arguments, int timeoutMs = 120'000);
// What `make` returns for `key`, where the key names everything the bytes
// depend on. With VELK_DEMO_MEDIA_CACHE naming a folder, bytes made by an
// earlier process for the same key are read from there instead.
QByteArray demoKept(const QString& key, const std::function<QByteArray()>& make);
// `image` encoded as `format` at `quality` (-1: the format's default), once
// for every process that seeds a demo world (through demoKept, keyed by the
// pixels): the pictures of a seeding are most of its work.
QByteArray demoEncoded(const QImage& image, const char* format, int quality = -1);
// A clip of ffmpeg's test picture with a tone, written at `path` and read
// back; empty when ffmpeg cannot make it. `keyframeEvery` frames (0: the
// encoder's choice).
QByteArray demoTestClip(const QString& path, int width, int height, int seconds, int toneHz = 330,
                        int keyframeEvery = 0);

// The feed: posts of every kind and layout by the users after the first and
// by `channel`, pictures drawn, an upright video made with ffmpeg now.
void seedFeed(Server& server, const std::vector<std::uint64_t>& ids, std::uint64_t channel, std::int64_t now);
// Comments under the feed's posts and the demo channels' posts.
void seedFeedComments(Server& server, const std::vector<std::uint64_t>& ids, std::uint64_t channel, std::int64_t now);

// The first account's bell: a notice of every kind, one a pending message
// request; a shop with an order, and a public community with its rooms.
void seedActivity(Server& server, const std::vector<std::uint64_t>& ids, std::uint64_t group, std::int64_t now);
// The same for a demo world seeded before it existed (once per data folder).
void seedActivityOnce(Server& server);

// Stories of the people the first account follows and its own, with views
// and reactions; the second form seeds a world made before stories existed
// and makes the demo stories their own age again at every start.
void seedStories(Server& server, const std::vector<std::uint64_t>& ids, std::int64_t now);
void seedStoriesOnce(Server& server);

// Reviews of works by the first account and by people it follows, one of
// them shared in a post; the second form seeds a world made before reviews.
void seedReviews(Server& server, const std::vector<std::uint64_t>& ids, std::int64_t now);
void seedReviewsOnce(Server& server);

// The first account's installed mini-apps; the second form seeds a world
// made before them.
void seedMiniApps(Server& server, std::uint64_t userId);
// The staff, reports of each kind, an appeal and notices of every kind.
void seedStaffDemo(Server& server, const std::vector<std::uint64_t>& ids, std::int64_t now);
void seedMiniAppsOnce(Server& server);
// Every demo user's bests in the arcade games, unless some are there.
void seedGameScores(Server& server);
// The first account's bots: one built from the business-card template, one
// with a webhook and one not connected yet (once).
void seedDemoBotsOnce(Server& server);

// The first account's own shop with one product post of theirs (once).
void seedProductPostOnce(Server& server);

// A shared post, a shared repost and a shared story in the first two users'
// direct chat.
void seedReferenceMessages(Server& server, const std::vector<std::uint64_t>& ids, std::int64_t now);

// `count` more groups for `username`, each with one message (once per data
// folder).
void seedManyChats(Server& server, const QString& username, int count);

// "Trail crew": a space of the first four people with two voice rooms.
void seedVoiceSpace(Server& server, const std::vector<std::uint64_t>& ids);
// The same for a world seeded before it existed.
void seedVoiceSpaceOnce(Server& server);
// The demo user's work space with its pages and storage, and a second one to
// ask to join; `ids` are alice, bob, carol, dave and erin.
void seedWorkSpaces(Server& server, const std::vector<std::uint64_t>& ids);
void seedWorkSpacesOnce(Server& server);
// The office's task board and this month's events, once.
void seedOfficePlanOnce(Server& server);
// The office's board (once per data folder, after the office exists).
void seedOfficeCanvasOnce(Server& server);
// The office's presentation: slides with every kind of node, a picture, a
// soundtrack and a video (once, after the office's plan).
void seedOfficeDeckOnce(Server& server);
std::string demoDeckBody(std::uint64_t picture, std::uint64_t soundtrack, std::uint64_t video);
// A banned member of the crew with an open appeal, and a space that bans the
// demo user (once).
void seedSpaceAdminOnce(Server& server);

}  // namespace kestu::devserver
