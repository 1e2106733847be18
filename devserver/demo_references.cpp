// Shared content in a chat: a post sent with its id, a story sent with its
// id, and a story link as the whole text.
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/store.h"

namespace kestu::devserver {

// Writes up to three messages with empty text into the direct chat of the first two accounts, each
// paired with a forwards row that names a post or a story. The targets are looked up in the store,
// so posts and stories have to be seeded earlier; a target that is not found reads as 0 and its
// message is left out. ids must hold at least two accounts.
void seedReferenceMessages(Server& server, const std::vector<std::uint64_t>& ids, std::int64_t now)
{
    Store& store = server.store();
    const std::uint64_t chat = directChat(store, ids[0], ids[1]);
    // This is the id of the post referred to, not of the post that refers to it.
    const std::uint64_t repost =
        store.value(QStringLiteral("SELECT ref_id FROM posts WHERE ref_kind = 'post' ORDER BY id LIMIT 1")).toULongLong();
    const std::uint64_t picturePost =
        store.value(QStringLiteral("SELECT p.id FROM posts p JOIN post_media m ON m.post_id = p.id "
                                   "WHERE p.owner_kind = 'user' AND p.kind != 'vertical' ORDER BY p.id LIMIT 1"))
            .toULongLong();
    const std::uint64_t story =
        store.value(QStringLiteral("SELECT id FROM stories WHERE deleted = 0 AND author_id = ? ORDER BY id LIMIT 1"),
                    {qint64(ids[1])})
            .toULongLong();
    // Zero in postRef or storyRef means there is none of that kind.
    auto share = [&](std::uint64_t sender, std::uint64_t postRef, std::uint64_t storyRef, std::int64_t at) {
        const std::uint64_t message = postMessage(server, chat, sender, QString(), at);
        store.run(QStringLiteral("INSERT OR REPLACE INTO forwards (message_id, from_name, chat_id, source_id, post_ref, "
                                 "story_ref) VALUES (?, '', 0, 0, ?, ?)"),
                  {qint64(message), qint64(postRef), qint64(storyRef)});
    };
    if (repost != 0)
        share(ids[1], repost, 0, now - 50);
    if (picturePost != 0)
        share(ids[0], picturePost, 0, now - 45);
    if (story != 0)
        share(ids[1], 0, story, now - 40);
}

}  // namespace kestu::devserver
