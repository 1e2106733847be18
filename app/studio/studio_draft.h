// One piece of studio work kept on disk: a "publication-…" folder under
// "studio/<account>" in the application-support folder, holding state.json
// and private copies of the media it refers to, each in its own "media-…"
// folder. Writes to one draft object go through its queue, one after another;
// a failed write never holds up the next.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QtCore/QHash>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>

#include "app/core/async.h"

namespace kestu {

class StudioDraft : public std::enable_shared_from_this<StudioDraft> {
public:
    using Json = nlohmann::ordered_json;

    // Wraps an existing folder; nothing is made on disk.
    static std::shared_ptr<StudioDraft> at(QString directory);
    // Makes a new empty draft in the account's folder; fails when the folder
    // cannot be made.
    static std::shared_ptr<StudioDraft> create(const QString& account);
    // The account's readable drafts, newest state.json first; with
    // `archived`, only those whose flag equals it. Folders are scanned off
    // the UI thread, links are not followed.
    static QCoro::Task<std::vector<std::shared_ptr<StudioDraft>>> list(QString account,
                                                                        std::optional<bool> archived = {});
    // "studio/<account>" in the application-support folder.
    static QString root(const QString& account);

    // A local file inside a snapshot: saving copies it into the draft and
    // writes the copy's path in its place.
    static Json file(const QString& path);
    static bool isFile(const Json& value);

    const QString& directory() const { return _directory; }
    // The decoded state.json when it is a JSON object; none when it is
    // missing, unreadable, not JSON, nested too deep or not an object.
    std::optional<Json> read() const;

    // Queues a write of `snapshot` with its "archived" flag; none keeps the
    // flag last written (or on disk). An unchanged state writes nothing.
    Future<bool> save(Json snapshot, std::optional<bool> archived = {});
    // Queues marking the draft archived.
    Future<bool> archive();
    // Queues removing the folder with everything in it.
    Future<bool> remove();
    // Completes once every write queued so far has finished.
    Future<bool> idle() const { return _tail; }

private:
    explicit StudioDraft(QString directory);

    Future<bool> _queue(std::function<QCoro::Task<void>()> job);
    QString _record() const;
    QCoro::Task<void> _save(Json snapshot, std::optional<bool> archived);
    QCoro::Task<void> _archive();
    QCoro::Task<Json> _persist(Json value);

    QString _directory;
    QHash<QString, QString> _copies;
    Future<bool> _tail;
    std::optional<std::string> _lastWritten;
    std::optional<bool> _archived;
};

}  // namespace kestu
