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

#include <QtCore/QString>
#include <QtCore/QUrl>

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

// Shares a text or a link: to the clipboard, with a toast.
void shareTextOutside(const QString& text, bool isLink);
// Shares a copy of a local media file; false (after the failure toast) when
// that failed.
bool shareFileOutside(const QString& file, const QString& filename, std::int64_t attachmentId);

// The public link of a post.
QString postShareLink(std::int64_t postId);

}  // namespace kestu
