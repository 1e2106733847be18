/*
 * Fills an empty store with a demo world of five accounts, their chats, posts and pictures, and
 * returns the logins. seedDemo drives everything: it recognises an earlier demo by the user alice
 * and then only adds later parts, leaves a store with other users alone, and otherwise seeds it
 * all in one transaction. The helpers before it paint the pictures, draw the passwords and keep
 * the logins in a JSON file beside the data, since a later start has to read them from there.
 * Accounts are passed on as a list of ids in the order of kPeople, so positions in that list
 * decide who owns, writes or moderates what.
 */
#include "devserver/demo.h"

#include <algorithm>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRandomGenerator>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// The username is read as Latin-1 and the name as UTF-8, so only the name may go beyond plain
// letters.
struct Person {
    const char* username;
    const char* name;
    QRgb color;
};

// The order matters. seedDemo uses positions: 0 owns the group and the themes, 2 becomes a
// moderator, 4 owns the channel, and the pairs of direct chats name positions too. The username
// alice also marks a store as already seeded.
constexpr Person kPeople[] = {
    {"alice", "Alice Moreau", 0xff5b8def}, {"bob", "Bob Okafor", 0xffef8d5b}, {"carol", "Carol Nguyen", 0xff5bcf8d},
    {"dave", "Dave Lindqvist", 0xffb35bef}, {"erin", "Erin Walsh", 0xffefc55b},
};

// Picked by a generator with a fixed seed and a bound equal to the array's size, so adding or
// removing a line changes the texts drawn for the whole world.
const char* const kLines[] = {
    "Morning! Who is up for Saturday?",
    "I am in, as long as we start after nine.",
    "The forecast says sun until three, then clouds.",
    "Can someone bring the big thermos?",
    "I'll bring sandwiches for everyone.",
    "Which trail, the lake loop or the ridge?",
    "Ridge, the lake loop was muddy last time.",
    "Agreed, ridge it is.",
    "Parking fills up early, let's meet at 8:30.",
    "Does anyone have a spare pair of poles?",
    "I have two, I'll bring them.",
    "Great photos from last week by the way!",
    "That view from the top was unreal.",
    "Should we invite Sam too?",
    "Sure, the more the merrier.",
    "I might be ten minutes late, start without me.",
    "No worries, we'll wait at the first bridge.",
    "Remember sunscreen this time 😄",
    "Who has the map on their phone offline?",
    "I downloaded it yesterday.",
    "How long is the ridge trail?",
    "About 14 km, five hours with breaks.",
    "Perfect, back in time for dinner.",
    "Pizza after? I know a place near the station.",
    "Yes please!",
    "Count me in for pizza.",
    "Train back leaves at 18:12.",
    "Let's aim for the 17:40 one to be safe.",
    "Good idea.",
    "See you all Saturday!",
};

const char* const kEmoji[] = {"👍", "❤️", "😂", "🎉", "🔥"};

// PNG keeps the transparent corners around the round avatar, which JPEG could not.
QByteArray png(const QImage& image)
{
    return demoEncoded(image, "PNG");
}

// For the landscapes, which have no transparency to lose and are much smaller this way.
QByteArray jpeg(const QImage& image)
{
    return demoEncoded(image, "JPEG", 85);
}

// Draws a disc in the person's colour with their initial in the middle. The image starts with
// undefined pixels, so the transparent fill is needed for the corners the disc doesn't cover.
QImage avatar(const Person& person)
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 256, 256);
    fill.setColorAt(0, QColor(person.color).lighter(130));
    fill.setColorAt(1, QColor(person.color).darker(120));
    painter.setBrush(fill);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(0, 0, 256, 256);
    painter.setPen(Qt::white);
    // Drawing text needs a running QGuiApplication, since Qt's fonts depend on it.
    QFont font;
    font.setPixelSize(120);
    font.setBold(true);
    painter.setFont(font);
    // Takes the first byte of the name as the letter, which works only while a name starts with an
    // ASCII character; an accented initial takes two bytes in UTF-8.
    painter.drawText(QRect(0, 0, 256, 256), Qt::AlignCenter, QString(QChar(person.name[0])));
    return image;
}

// A landscape: sky, sun and layered hills, different for every seed.
QImage landscape(quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(1280, 853, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 853);
    // The hue runs from 200 to 229 at the top, a blue, and from 20 to 49 at the bottom, an orange,
    // so each sky fades towards a warm horizon.
    sky.setColorAt(0, QColor::fromHsv(int(200 + random.bounded(30)), 120, 240));
    sky.setColorAt(1, QColor::fromHsv(int(20 + random.bounded(30)), 90, 250));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 240, 200));
    painter.drawEllipse(QPointF(200 + random.bounded(880), 180 + random.bounded(120)), 70, 70);
    // Layers are painted from far to near, each covering the foot of the one before. The base
    // heights are 420, 530, 640 and 750, and each point rises up to 119 above its base, so the
    // first ridge line lies between 301 and 420.
    for (int layer = 0; layer < 4; ++layer) {
        QPainterPath hills;
        const double base = 420 + layer * 110;
        hills.moveTo(0, 853);
        // The step divides the width evenly (16 times 80 is 1280), so the last point falls on the
        // right edge and the outline then drops straight to the corner.
        for (int x = 0; x <= 1280; x += 80)
            hills.lineTo(x, base - random.bounded(120) + layer * 10);
        hills.lineTo(1280, 853);
        hills.closeSubpath();
        // Nearer hills get darker and stronger in colour: brightness falls from 200 to 80 while
        // saturation climbs from 120 to 210.
        painter.setBrush(QColor::fromHsv(int(100 + layer * 12), 120 + layer * 30, 200 - layer * 40));
        painter.drawPath(hills);
    }
    return image;
}

// Draws from the system's generator and not from a seeded one, so each seeding gives different
// passwords. The 31 characters leave out i, l, o, 0 and 1, which are easily confused when typed.
QString randomPassword()
{
    static const QString letters = QStringLiteral("abcdefghjkmnpqrstuvwxyz23456789");
    QString password;
    for (int i = 0; i < 12; ++i)
        password += letters[int(QRandomGenerator::system()->bounded(letters.size()))];
    return password;
}

// A server that lives in memory has no file, shown by an empty path that readAccounts and
// writeAccounts both take as nothing to do. Its passwords then exist only in the list seedDemo
// returns.
QString accountsFile(Server& server)
{
    return server.options().memory ? QString() : server.options().dataDir + QStringLiteral("/demo-accounts.json");
}

// A missing file, an unreadable one and one that isn't a JSON array all give an empty list, which
// seedDemo takes to mean that the passwords are unknown.
std::vector<DemoAccount> readAccounts(const QString& path)
{
    std::vector<DemoAccount> accounts;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return accounts;
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).array())
        accounts.push_back({entry[QLatin1String("username")].toString(), entry[QLatin1String("password")].toString()});
    return accounts;
}

void writeAccounts(const QString& path, const std::vector<DemoAccount>& accounts)
{
    if (path.isEmpty())
        return;
    QJsonArray list;
    for (const DemoAccount& account : accounts)
        list.append(QJsonObject{{QStringLiteral("username"), account.username},
                                {QStringLiteral("password"), account.password}});
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // The rights are narrowed before the passwords are written, as they are held in plain
        // text. Opening for writing has already emptied any earlier file.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QJsonDocument(list).toJson());
    }
}

}  // namespace

// Three custom themes of the first user, as the client synchronises them
// under the app "themes": one with a wallpaper held as a public medium, and
// one with a picture in the older form, kept only in the app data ("bg."
// and its name), which the style screen moves to the server.
namespace {

// QJsonValue has no unsigned type, and an opaque colour doesn't fit an int: 0xFF1E3A2B is
// 4280171051, but would become -14796245.
qint64 argb(quint32 colour) { return qint64(colour); }

// Stores the themes as app data under two kinds of key: "custom" for the list, and "bg." plus a
// name for a picture. The wallpaper must be stored first, since its theme refers to it by id and
// size.
void seedThemes(Server& server, std::uint64_t userId)
{
    QByteArray webp;
    QBuffer buffer(&webp);
    buffer.open(QIODevice::WriteOnly);
    landscape(7).scaled(1280, 853, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&buffer, "WEBP", 70);
    std::uint64_t wallpaper = 0;
    // The buffer stays empty when Qt has no WebP plugin to write with. In that case, or above 512
    // KiB, wallpaper stays 0 and the theme is saved without a picture.
    if (!webp.isEmpty() && webp.size() <= 524'288) {
        wallpaper = storeMedium(server, userId, webp, QStringLiteral("image/webp"), QStringLiteral("wallpaper.webp"),
                                1280, 853);
        server.store().run(QStringLiteral("UPDATE media SET public = 1 WHERE id = ?"), {qint64(wallpaper)});
    }
    QJsonObject trail{{"name", "Trail"},      {"base", "glossy"}, {"main", argb(0xFF1E3A2B)}, {"accent", argb(0xFF7BC67E)},
                      {"translucency", 0.35}, {"radius", 18},     {"pattern", "nature"}, {"texture", 0.2},
                      {"bgc", QJsonArray{argb(0xFF1E3A2B), argb(0xFF2F5D46), argb(0xFF14251C)}},
                      {"po", 0.4},            {"ps", 1.0},        {"wd", 0.45},          {"wb", 0.0},
                      {"fxa", "fireflies"},   {"fxs", "round"},   {"fxe", "rise"}};
    QJsonObject summit{{"name", "Summit"}, {"base", "flat"}, {"main", argb(0xFF203040)}, {"accent", argb(0xFFE0A030)},
                       {"translucency", 0.5}, {"radius", 14}, {"pattern", "none"}, {"texture", 0.0},
                       {"po", 0.5}, {"ps", 1.0}, {"wd", 0.35}, {"wb", 0.2}, {"fxa", "snow"}, {"fxb", "ring"}};
    // The reference joins the id and the size in bytes: medium 12 of 48213 bytes becomes
    // "att:12:48213".
    if (wallpaper != 0) {
        if (const auto stored = attachmentById(server.store(), wallpaper))
            summit["bg"] = QStringLiteral("att:%1:%2").arg(stored->id()).arg(stored->size());
    }
    QByteArray older;
    QBuffer olderBuffer(&older);
    olderBuffer.open(QIODevice::WriteOnly);
    landscape(3).scaled(960, 640, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&olderBuffer, "WEBP", 70);
    QJsonObject harbour{{"name", "Harbour dusk"}, {"base", "flat"}, {"main", argb(0xFF1B2433)},
                        {"accent", argb(0xFF6FA8DC)}, {"translucency", 0.4}, {"radius", 16}, {"pattern", "none"},
                        {"texture", 0.0}, {"po", 0.5}, {"ps", 1.0}, {"wd", 0.4}, {"wb", 0.1}};
    // The theme holds the bare name while the app data key adds the "bg." prefix, so the two
    // strings must be changed together. The picture is stored as base64 text.
    if (!older.isEmpty()) {
        harbour["bg"] = QStringLiteral("harbourdusk");
        putAppValue(server.store(), userId, QStringLiteral("themes"), QStringLiteral("bg.harbourdusk"),
                    older.toBase64());
    }
    // Each theme goes in as a string that itself holds JSON, not as a nested object, so a reader
    // has to parse twice: first the list, then each entry.
    QJsonArray custom;
    for (const QJsonObject& theme : {trail, summit, harbour})
        custom.append(QString::fromUtf8(QJsonDocument(theme).toJson(QJsonDocument::Compact)));
    putAppValue(server.store(), userId, QStringLiteral("themes"), QStringLiteral("custom"),
                QJsonDocument(custom).toJson(QJsonDocument::Compact));
}

}  // namespace

// Ends in one of three ways: an earlier demo gets its later parts, a store with other users is
// left as it is, and an empty one gets the whole world. An empty result means there are no logins
// to offer.
std::vector<DemoAccount> seedDemo(Server& server)
{
    Store& store = server.store();
    if (store.value(QStringLiteral("SELECT id FROM users WHERE username = 'alice'")).isValid()) {
        auto accounts = readAccounts(accountsFile(server));
        // A data folder seeded before the album chat existed gets it now.
        if (!accounts.empty() &&
            !store.value(QStringLiteral("SELECT id FROM chats WHERE title = 'Trail album'")).isValid()) {
            // Looked up by name, because the id list of the first seeding is not at hand on a
            // later start.
            std::vector<std::uint64_t> members;
            for (std::size_t i = 0; i < 3 && i < std::size(kPeople); ++i)
                members.push_back(userIdNamed(store, QString::fromLatin1(kPeople[i].username)));
            // A zero among the ids means one of the three users wasn't found; the chat is then
            // left out.
            if (std::find(members.begin(), members.end(), 0) == members.end()) {
                store.begin();
                seedSearchChat(server, members, nowSeconds() - 12 * 3600);
                store.commit();
            }
        }
        // A world seeded before the bell had notices gets them now.
        seedActivityOnce(server);
        seedStoriesOnce(server);
        seedVoiceSpaceOnce(server);
        seedWorkSpacesOnce(server);
        seedOfficeCanvasOnce(server);
        // This call gets a transaction of its own here, while in the full seeding below it runs
        // inside the one already open.
        store.begin();
        seedOfficePlanOnce(server);
        store.commit();
        seedOfficeDeckOnce(server);
        seedSpaceAdminOnce(server);
        seedReviewsOnce(server);
        seedEntityPagesOnce(server);
        seedPageDecorOnce(server);
        seedStudioArticleOnce(server);
        seedMiniAppsOnce(server);
        seedDemoBotsOnce(server);
        seedProductPostOnce(server);
        // Without known passwords control goes on to the user count, which can't be zero as alice
        // exists, so an empty list is returned and nothing is seeded twice.
        if (!accounts.empty())
            return accounts;
    }
    if (store.value(QStringLiteral("SELECT COUNT(*) FROM users")).toInt() > 0) {
        server.say(QStringLiteral("demo: the data folder already holds other accounts; no demo world added"));
        return {};
    }

    // One transaction: a seeding cut off leaves nothing, and the next start
    // seeds again from the beginning. Each stage is said on the console, so
    // whoever waits sees it moving.
    constexpr int stages = 13;
    // stage() is called thirteen times below, the last one printing "13/13 done". Adding or
    // dropping a stage means changing `stages` as well.
    int stageNumber = 0;
    auto stage = [&server, &stageNumber](const char* what) {
        server.say(QStringLiteral("seeding the demo world: %1/%2 %3").arg(++stageNumber).arg(stages).arg(QLatin1String(what)));
        // The optional pause falls inside the open transaction, so it also lengthens the time
        // before anything is committed.
        if (server.options().seedPauseMs > 0)
            QThread::msleep(ulong(server.options().seedPauseMs));
    };
    store.begin();
    stage("accounts");
    std::vector<DemoAccount> accounts;
    std::vector<std::uint64_t> ids;
    // Fills ids and accounts in step with kPeople, which everything after this relies on. The
    // account has to exist before its picture can be stored under its id, so the avatar is set by
    // a later update.
    for (const Person& person : kPeople) {
        const DemoAccount account{QString::fromLatin1(person.username), randomPassword()};
        const std::uint64_t id = createAccount(
            server, {account.username, account.username + QStringLiteral("@example.com"), account.password,
                     QString::fromUtf8(person.name), true});
        const std::uint64_t picture =
            storeMedium(server, id, png(avatar(person)), QStringLiteral("image/png"), QStringLiteral("avatar.png"), 256, 256);
        store.run(QStringLiteral("UPDATE media SET public = 1 WHERE id = ?"), {qint64(picture)});
        store.run(QStringLiteral("UPDATE users SET avatar_id = ?, last_seen = ? WHERE id = ?"),
                  {qint64(picture), nowSeconds() - 3600, qint64(id)});
        savedChat(store, id);
        ids.push_back(id);
        accounts.push_back(account);
    }

    // The fixed seed repeats the same choices on every seeding, while the times follow the clock
    // and the passwords don't repeat. A draw added in the middle shifts all that come after it.
    QRandomGenerator random(20261217);
    // Read once and passed on, so the parts of the world are dated from the same moment however
    // long the seeding takes.
    const std::int64_t now = nowSeconds();
    auto line = [&random] { return QString::fromUtf8(kLines[random.bounded(int(std::size(kLines)))]); };

    stage("direct chats");
    // Direct chats; the first two users share one, with a few calls in it.
    const std::pair<int, int> pairs[] = {{0, 1}, {0, 2}, {1, 3}, {0, 4}};
    // Twelve messages at steps of 600 to 4199 seconds span 14 hours at most, so a chat begun two
    // days ago ends well before now.
    for (const auto& [a, b] : pairs) {
        const std::uint64_t chat = directChat(store, ids[a], ids[b]);
        std::int64_t at = now - 2 * 86400;
        for (int i = 0; i < 12; ++i) {
            at += 600 + random.bounded(3600);
            postMessage(server, chat, ids[i % 2 == 0 ? a : b], line(), std::min(at, now - 60));
            // True for i = 1, 5 and 9 in the first pair only. The user at position a is passed for
            // 1 and 9, the other for 5; each of the two flags is set once, and 3725 goes with the
            // first call alone.
            if (a == 0 && b == 1 && i % 4 == 1)
                postCall(server, chat, ids[i % 8 == 1 ? a : b], i == 5, i == 9, i == 1 ? 3725 : 59,
                         std::min(at + 120, now - 60));
        }
    }
    // The password made here doesn't enter `accounts`, so it is neither written to the file nor
    // returned.
    seedBotChat(server, randomPassword(), {ids[0], ids[1], ids[2]}, now - 3 * 3600);

    stage("the group");
    // The group: a few hundred messages over a week, with replies,
    // reactions and pictures.
    const std::uint64_t group = createChat(store, QStringLiteral("group"), QStringLiteral("Weekend hike"), ids[0], ids);
    std::vector<std::uint64_t> posted;
    std::int64_t at = now - 7 * 86400;
    for (int i = 0; i < 320; ++i) {
        // Steps average about 26 minutes, so 320 messages take nearly six of the seven days. An
        // unlucky run could overshoot, and the min() below then holds the times at 30 seconds
        // before now.
        at += 60 + random.bounded(3000);
        const std::uint64_t sender = ids[random.bounded(int(ids.size()))];
        std::uint64_t picture = 0;
        QString text = line();
        // Holds for 20, 73, 126, 179, 232 and 285, giving six pictures. The index also seeds the
        // landscape, so no two are drawn from the same seed.
        if (i % 53 == 20) {
            picture = storeMedium(server, sender, jpeg(landscape(quint32(i))), QStringLiteral("image/jpeg"),
                                  QStringLiteral("hike-%1.jpg").arg(i), 1280, 853);
            text = QStringLiteral("From the trail");
        }
        // About one message in eight answers one of the five before it. Asking for more than five
        // posted keeps the index in range: with six, the lowest is 6 - 1 - 4 = 1.
        const std::uint64_t replyTo =
            posted.size() > 5 && random.bounded(8) == 0 ? posted[posted.size() - 1 - random.bounded(5)] : 0;
        const std::uint64_t id = postMessage(server, group, sender, text, std::min(at, now - 30), picture, replyTo);
        posted.push_back(id);
        // About one message in six gets one to three reactions. User and emoji are drawn anew each
        // time, so the same pair can come up twice.
        if (random.bounded(6) == 0)
            for (int r = 0, n = 1 + random.bounded(3); r < n; ++r)
                addReaction(store, id, ids[random.bounded(int(ids.size()))],
                            QString::fromUtf8(kEmoji[random.bounded(int(std::size(kEmoji)))]));
    }
    // Each member has read up to one of the last twenty messages, which leaves between 0 and 19
    // newer ones.
    for (std::uint64_t member : ids)
        store.run(QStringLiteral("UPDATE members SET last_read = ? WHERE chat_id = ? AND user_id = ?"),
                  {qint64(posted[posted.size() - 1 - random.bounded(20)]), qint64(group), qint64(member)});

    // A channel: its owner posts, the others read.
    const std::uint64_t channel =
        createChat(store, QStringLiteral("channel"), QStringLiteral("Velk trail news"), ids[4], ids);
    store.run(QStringLiteral("UPDATE chats SET is_public = 1, handle = 'trailnews' WHERE id = ?"), {qint64(channel)});
    const char* const news[] = {
        "Welcome to the trail news channel.",
        "The ridge trail is open again after the storm.",
        "New signposts at the lake loop.",
        "Reminder: huts close for the winter on the 30th.",
    };
    // The day is added before each post, so the four items are dated four, three, two and one day
    // ago.
    at = now - 5 * 86400;
    for (const char* item : news) {
        at += 86400;
        postMessage(server, channel, ids[4], QString::fromUtf8(item), std::min(at, now - 120));
    }
    stage("the long chat");
    seedLongChat(server, {ids[0], ids[1], ids[2], ids[3]});
    seedThemes(server, ids[0]);
    stage("sounds");
    seedPlaybackChat(server, {ids[0], ids[1], ids[2]}, now - 4 * 3600);
    stage("music");
    seedMusic(server, {ids[0], ids[1], ids[2]}, now - 2 * 3600);
    stage("files and albums");
    seedAttachmentChat(server, {ids[0], ids[1], ids[2]}, now - 5 * 3600);
    seedDemoShelf(server, ids[0], now);
    seedSearchChat(server, {ids[0], ids[1], ids[2]}, now - 12 * 3600);
    seedMediaViewerChat(server, {ids[0], ids[1], ids[2]}, now - 3 * 3600);
    stage("other chats, threads and saved items");
    seedOutsideChats(server, ids, now);
    seedThreadsAndSaved(server, group, ids, now);
    stage("the feed");
    seedFeed(server, ids, channel, now);
    seedFeedComments(server, ids, channel, now);
    stage("activity and stories");
    seedActivity(server, ids, group, now);
    seedStories(server, ids, now);
    stage("the voice space");
    seedVoiceSpace(server, ids);
    seedWorkSpaces(server, ids);
    seedOfficeCanvasOnce(server);
    seedOfficePlanOnce(server);
    seedOfficeDeckOnce(server);
    seedSpaceAdminOnce(server);
    stage("reviews and references");
    seedReviews(server, ids, now);
    seedReferenceMessages(server, ids, now);
    seedEntityPagesOnce(server);
    seedPageDecorOnce(server);
    seedStudioArticleOnce(server);
    // A tester (the testers' and developer rows, the diagnostic
    // upload) and a moderation notice waiting to be read.
    store.run(QStringLiteral("UPDATE users SET staff_role = 'tester' WHERE id = ?"), {qint64(ids[0])});
    // A moderator: the staff's quick actions show on other people's messages.
    store.run(QStringLiteral("UPDATE users SET staff_role = 'admin' WHERE id = ?"), {qint64(ids[2])});
    store.insert(QStringLiteral("INSERT INTO moderation_notices (user_id, kind, reason, body, created_at) "
                                "VALUES (?, 'warning', 'spam', ?, ?)"),
                 {qint64(ids[0]), QStringLiteral("A post of yours was hidden for repeated links."), qint64(now - 7200)});
    seedMiniApps(server, ids[0]);
    // The leaderboards from the first start on, not only from the next one.
    seedGameScores(server);
    seedDemoBotsOnce(server);
    seedProductPostOnce(server);
    seedStaffDemo(server, ids, now);
    stage("done");
    // The passwords are kept before the world is: a start cut off between the
    // two finds no world and seeds it again, with new passwords.
    writeAccounts(accountsFile(server), accounts);
    // If the start is cut off just before this, the file lists logins of a world that was never
    // kept. The next start doesn't read it, since alice is missing, and overwrites it after
    // seeding again.
    store.commit();

    return accounts;
}

}  // namespace kestu::devserver
