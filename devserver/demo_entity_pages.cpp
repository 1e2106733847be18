// The demo's public pages: a person with a description, tags and sections, a
// person nobody has written to yet who takes direct messages only by request,
// the trail channel's and the crew's page texts, and the crew asking
// newcomers to request a place.
#include <QtCore/QRandomGenerator>

#include "devserver/demo.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

void seedEntityPagesOnce(Server& server)
{
    Store& store = server.store();
    const std::uint64_t bob = userIdNamed(store, QStringLiteral("bob"));
    const std::uint64_t dave = userIdNamed(store, QStringLiteral("dave"));
    if (bob == 0 || dave == 0)
        return;
    if (hasPageDetails(store, bob))
        return;
    setPageDetails(store, bob,
                   QStringLiteral("Trail runner and map nerd. Route notes, hut reviews and photos from the ridge."),
                   {QStringLiteral("trailrunning"), QStringLiteral("maps"), QStringLiteral("photos")}, QString());
    setPageSections(store, bob, {{QStringLiteral("routes"), QStringLiteral("Routes")},
                                 {QStringLiteral("gallery"), QStringLiteral("Gallery"), true}});
    setPageDetails(store, dave, QStringLiteral("Mountain guide. Out on the ridge most weekends."),
                   {QStringLiteral("guiding"), QStringLiteral("alps")}, QString());
    // A guide one writes to by request; nobody signs in as her.
    std::uint64_t fern = userIdNamed(store, QStringLiteral("fern"));
    if (fern == 0) {
        const QString password = QString::number(QRandomGenerator::system()->generate64(), 36) +
                                 QString::number(QRandomGenerator::system()->generate64(), 36);
        fern = createAccount(server, {QStringLiteral("fern"), QStringLiteral("fern@example.com"), password,
                                      QStringLiteral("Fern Ito"), true});
    }
    setPageDetails(store, fern, QStringLiteral("Glacier guide. Write to me by request: I read every one."),
                   {QStringLiteral("glaciers"), QStringLiteral("guiding")}, QStringLiteral("request"));
    store.run(QStringLiteral("INSERT OR IGNORE INTO follows (user_id, followee_id) VALUES (?, ?)"),
              {qint64(bob), qint64(fern)});
    store.run(QStringLiteral("UPDATE chats SET description = ? WHERE handle = 'trailnews'"),
              {QStringLiteral("News of the trails: openings, closures, new signposts and the huts' seasons.")});
    store.run(QStringLiteral("UPDATE chats SET description = ?, is_public = 1, join_policy = 'request' WHERE handle = "
                             "'trailcrew' AND kind = 'community'"),
              {QStringLiteral("The volunteers who keep the trails open. Ask to join and say what you can help with.")});
}

}  // namespace kestu::devserver
