// Media the scenes show: a private application folder holding the media
// cache (removed at the scene's end), drawn pictures, and files put into the
// cache under the key the views ask for.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtGlobal>
#include <QtGui/QColor>

#include <cstdint>

#include "app/media/media_cache.h"
#include "kestu_media.pb.h"

namespace kestu {
class ApiService;
}

namespace kestu::screenshot {

// The scene's application folder, made on first use.
QTemporaryDir& sceneMediaFolder();

// A path in a folder of the run's own, removed at the scene's end: for
// pictures a scene draws and hands to its views by name.
QString sceneDrawnFile(const QString& name);

// A landscape under a sky of `sky`, encoded as `format`.
QByteArray scenePicture(int w, int h, QColor sky, const char* format = "JPEG");

// Stores `bytes` in the cache as the attachment's file (or thumbnail).
void sceneCacheFile(const Attachment& attachment, MediaCategory category, bool thumb, const QByteArray& bytes);

// A drawn landscape put into the cache as a JPEG picture attachment.
Attachment sceneCachedPicture(std::uint64_t id, int w, int h, QColor sky);

// A connection that never connects, for views that want one; gone at the
// scene's end.
ApiService& sceneOfflineApi();

// A short H.264 clip of the lavfi `source` (such as "testsrc2=size=640x360:
// rate=10:duration=9"), made once by ffmpeg in the scene's folder.
QString sceneClip(const QString& name, const QString& source);

// A loopback port whose listener takes every connection and never answers,
// the same one for the whole run (a scene drawn again sees the same port).
quint16 sceneSilentPort();

// Runs the event loop for `ms`, so that pictures decoding on workers land.
void sceneWait(int ms);

}  // namespace kestu::screenshot
