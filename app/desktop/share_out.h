// Handing a message text, a link or a media file to the rest of the desktop.
// Linux has no share sheet: texts and links go to the clipboard, a file's
// copy goes to the clipboard as a file and is shown in the file manager, and
// a toast says which.
//
// The copies live in a folder of the user's own (0700, owned by the user,
// never a symbolic link) under the temporary folder, one fresh "item-"
// folder per share; entries older than a day go at the next share.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "kestu_media.pb.h"

class QWidget;

namespace kestu {

// The share folder, created when missing. Throws std::runtime_error when it
// exists but is not a private folder of this user.
QString shareFolder();

// The name a copy gets: `filename` without folders, "..", leading dots or
// control characters; "Velk_" and the id when nothing is left.
QString shareFileName(const QString& filename, std::int64_t attachmentId);

// Copies `file` into a new item folder under its share name and gives the
// copy's path. Throws std::runtime_error on failure.
QString fileForSharing(const QString& file, const QString& filename, std::int64_t attachmentId);

// Shares what the caller gives (any of a media file, a link and a text) with
// the rest of the desktop. The file comes through the media cache, downloaded
// when missing; a restricted one is never shared. Nothing happens without
// anything to share, or when `context` was given and is gone once the file is
// here. A failure says so in a toast.
QCoro::Task<void> shareOutside(QWidget* context, std::optional<Attachment> attachment, QString link = {},
                               QString text = {});

// Shares a file of our own (not a chat's medium) under `name` the same way:
// copied on a worker into a new item folder, then handed to the desktop with
// a toast. False when `context` was given and is gone once the copy is made.
// Throws std::runtime_error when the copy cannot be made; the caller says so.
QCoro::Task<bool> shareFileOutside(QWidget* context, QString file, QString name);

// The public link of a post.
QString postShareLink(std::int64_t postId);

}  // namespace kestu
