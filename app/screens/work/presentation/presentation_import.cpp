/*
 * Turns a .velkshow file into a new document of the presentation kind in a chat. The file is
 * unpacked into a temporary folder and its deck decoded; then the media the slides use are
 * checked, uploaded and given their new ids in the deck, and one request creates the document. The
 * checks run over all used media before the first upload, so a file that fails them has sent
 * nothing. A context widget that is gone between the steps ends the import with no document.
 */
#include "app/screens/work/presentation/presentation_import.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QPointer>

#include "app/canvas/presentation_data.h"
#include "app/media/media.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/screens/work/presentation/presentation_file.h"
#include "app/screens/work/work_files.h"

namespace kestu {
namespace {

// Removes the import folder however the import ends.
struct ImportFolder {
    QString path;
    ~ImportFolder()
    {
        // An empty path must not reach QDir, which takes it for the current directory.
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

bool isSlideMedia(const QString& mime)
{
    return mime.startsWith(QLatin1String("image/")) || mime.startsWith(QLatin1String("audio/")) ||
           mime.startsWith(QLatin1String("video/"));
}

}  // namespace

QCoro::Task<std::optional<WorkDoc>> importPresentationFile(QWidget* context, std::uint64_t chatId, QString path)
{
    const QPointer<QWidget> alive(context);
    // Held in the coroutine's frame, so the folder outlasts each co_await below and the uploads
    // can still read from it.
    ImportFolder folder{makeShowFolder(QStringLiteral("velk-import-"))};
    auto reading = readPresentationFile(path, folder.path);
    const PresentationFileContents contents = co_await std::move(reading);
    PresentationData deck = PresentationData::decode(contents.body.toStdString());
    if (!deck.complete)
        throw PresentationFileError("The presentation cannot be read");

    // Each id is kept once, in order of first use: a picture on three slides is checked and
    // uploaded once. Media in the file that no slide uses are not uploaded.
    std::vector<std::string> used;
    for (const PresentationSlide& slide : deck.slides)
        for (const CanvasItem& node : slide.nodes)
            if (!node.mediaId.empty() && std::find(used.begin(), used.end(), node.mediaId) == used.end())
                used.push_back(node.mediaId);
    for (const std::string& id : used) {
        const auto found = contents.paths.constFind(QString::fromStdString(id));
        if (found == contents.paths.constEnd())
            throw PresentationFileError("Missing asset");
        if (!isSlideMedia(mimeFromName(*found)))
            throw PresentationFileError("Unknown presentation media");
    }

    std::map<std::string, Attachment> uploaded;
    WorkDocUpsertRequest request;
    for (const std::string& id : used) {
        // The widget can be destroyed while an upload is awaited, so it is tested again before
        // each one.
        if (!alive)
            co_return std::nullopt;
        auto uploading = uploadPickedFile(alive, contents.paths.value(QString::fromStdString(id)));
        const std::optional<Attachment> stored = co_await std::move(uploading);
        if (!stored)
            co_return std::nullopt;
        uploaded[id] = *stored;
        request.add_attachment_ids(stored->id());
    }
    for (PresentationSlide& slide : deck.slides)
        for (CanvasItem& node : slide.nodes)
            if (const auto found = uploaded.find(node.mediaId); found != uploaded.end()) {
                // The item is rewritten through its JSON form, where "m" takes the id of the
                // uploaded attachment as decimal text.
                nlohmann::ordered_json json = node.toJson();
                json["m"] = std::to_string(found->second.id());
                if (std::optional<CanvasItem> rewritten = CanvasItem::fromJson(json))
                    node = std::move(*rewritten);
            }
    if (!alive)
        co_return std::nullopt;
    request.set_chat_id(chatId);
    request.set_kind("presentation");
    request.set_title(contents.title.toStdString());
    request.set_body(deck.encode());
    auto writing = api::upsertWorkDoc(session().api(), std::move(request));
    WorkDoc created = co_await std::move(writing);
    co_return created;
}

QCoro::Task<std::optional<WorkDoc>> importPresentation(QWidget* context, std::uint64_t chatId)
{
    const QPointer<QWidget> alive(context);
    const QStringList picked = _pickFiles()(context, false, QStringLiteral("Velk presentations (*.velkshow)"));
    if (picked.isEmpty() || picked.front().isEmpty() || !alive)
        co_return std::nullopt;
    auto importing = importPresentationFile(alive, chatId, picked.front());
    co_return co_await std::move(importing);
}

}  // namespace kestu
