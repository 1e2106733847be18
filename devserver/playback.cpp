// Video positions of each user: the latest spot per attachment, stamped with
// the server's time in seconds, so another device of the same user resumes
// at the same place.
#include <QtSql/QSqlQuery>

#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

void ensureVideoPositions(Store& store)
{
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS video_positions ("
                             "user_id INTEGER NOT NULL, attachment_id INTEGER NOT NULL, "
                             "position_ms INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
                             "PRIMARY KEY (user_id, attachment_id))"));
}

void saveVideoPosition(Request& request)
{
    const auto& save = request.envelope.save_video_position();
    if (save.attachment_id() == 0)
        return;  // one-way: nothing to answer either way
    ensureVideoPositions(request.store());
    // A finished video starts from the beginning on every device.
    const qint64 position = save.finished() ? 0 : qint64(save.position_ms());
    request.store().run(QStringLiteral("INSERT OR REPLACE INTO video_positions "
                                       "(user_id, attachment_id, position_ms, updated_at) VALUES (?, ?, ?, ?)"),
                        {qint64(request.me()), qint64(save.attachment_id()), position, nowSeconds()});
}

void videoPosition(Request& request)
{
    const std::uint64_t attachment = request.envelope.video_position_request().attachment_id();
    ensureVideoPositions(request.store());
    Envelope answer;
    auto* position = answer.mutable_video_position_response();
    position->set_attachment_id(attachment);
    QSqlQuery& row = request.store().run(
        QStringLiteral("SELECT position_ms, updated_at FROM video_positions WHERE user_id = ? AND attachment_id = ?"),
        {qint64(request.me()), qint64(attachment)});
    if (row.next()) {
        position->set_position_ms(row.value(0).toULongLong());
        position->set_updated_at(row.value(1).toLongLong());
    }
    row.finish();
    request.reply(std::move(answer));
}

}  // namespace

std::span<const Handler> playbackHandlers()
{
    static constexpr Handler handlers[] = {
        {Envelope::kSaveVideoPosition, true, saveVideoPosition},
        {Envelope::kVideoPositionRequest, true, videoPosition},
    };
    return handlers;
}

}  // namespace kestu::devserver
