/*
 * Copies cached files out to where the user wants them and records where they went. The save
 * coroutines clean the name, run the blocking copy on a worker thread and await it; a worker's
 * exception comes back as text and is thrown again after the await. The two copy routines differ
 * over an existing file: one steps to the next free name, the other replaces it. Remembering a
 * path and tracking progress are separate calls that the savers here do not make.
 */
#include "app/media/media_saving.h"

#include <algorithm>
#include <stdexcept>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>

#include <QCoro/QCoroFuture>

#include <nlohmann/json.hpp>

#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media_cache.h"
#include "app/protocol/json_text.h"
#include "platform/file_actions.h"

namespace kestu {

namespace {

const QString savedPathsKey = QStringLiteral("kestu.desktop.savedPaths");

// Matches a bare device name or one with an extension, in any letter case: "con.txt" matches,
// "console" does not.
bool savingIsDeviceName(const QString& name)
{
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return device.match(name).hasMatch();
}

// Copies the content of `from` into the open `to`; false on a read or write
// failure.
bool savingPump(QFile& from, QIODevice& to)
{
    QByteArray buffer;
    while (!from.atEnd()) {
        buffer = from.read(1 << 20);
        // An empty chunk alone is no failure, so the error state decides; the last line repeats
        // that test for an error that came with the final chunk.
        if (buffer.isEmpty() && from.error() != QFileDevice::NoError)
            return false;
        if (to.write(buffer) != buffer.size())
            return false;
    }
    return from.error() == QFileDevice::NoError;
}

using SavedMap = nlohmann::ordered_json;

// Text that does not parse, is not an object or holds a single non-string value counts as an empty
// record, so savedFile can call get<std::string>() without a type check. The ordered type keeps
// insertion order, which serves as age.
SavedMap savedPaths()
{
    const std::optional<QString> text = prefs().getString(savedPathsKey);
    if (!text)
        return SavedMap::object();
    SavedMap map = parseOrderedJson(text->toStdString(), nullptr, false);
    if (map.is_discarded() || !map.is_object())
        return SavedMap::object();
    for (const auto& [key, value] : map.items())
        if (!value.is_string())
            return SavedMap::object();
    return map;
}

}  // namespace

// For example "a/b\con.txt." is cut to "con.txt.", loses its dot and becomes "_con.txt". The
// device test comes after trimming, so spaces around a name cannot hide a match. The fallback is
// returned as given, without these steps.
QString safeDownloadName(const QString& name, const QString& fallback)
{
    QString base = name;
    const qsizetype cut = std::max(base.lastIndexOf(u'/'), base.lastIndexOf(u'\\'));
    if (cut >= 0)
        base = base.mid(cut + 1);
    for (QChar& c : base) {
        if (c.unicode() < 0x20 || QStringLiteral("<>:|?*\"").contains(c))
            c = u'_';
    }
    base = base.trimmed();
    while (base.endsWith(u'.'))
        base.chop(1);
    if (base.isEmpty())
        return fallback;
    if (savingIsDeviceName(base))
        base.prepend(u'_');
    return base;
}

QString numberedName(const QString& folder, const QString& name, int n)
{
    if (n <= 1)
        return folder + u'/' + name;
    // "photo.tar.gz" with n = 2 gives "photo.tar (2).gz"; ".profile" has its dot at 0 and becomes
    // ".profile (2)".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot >= 1 ? name.left(dot) : name;
    const QString extension = dot >= 1 ? name.mid(dot) : QString();
    return folder + u'/' + base + QStringLiteral(" (") + QString::number(n) + u')' + extension;
}

QString copyToFreeName(const QString& source, const QString& folder, const QString& name)
{
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + source).toStdString());
    for (int n = 1; n < 100'000; ++n) {
        const QString candidate = numberedName(folder, name, n);
        QFile to(candidate);
        // Created exclusively: a name another save took meanwhile is skipped.
        if (!to.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // A taken name moves on to the next number; another cause, such as a folder that
            // cannot be written to, ends the search. exists() follows links and is false for a
            // dangling one, hence the second test.
            if (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink())
                continue;
            throw std::runtime_error(("cannot write " + candidate).toStdString());
        }
        // The loop repeats only after a failed open, so the source is still at its start here.
        // flush() brings out write errors that buffering held back.
        if (!savingPump(from, to) || !to.flush()) {
            to.close();
            QFile::remove(candidate);
            throw std::runtime_error(("cannot write " + candidate).toStdString());
        }
        return candidate;
    }
    throw std::runtime_error("no free name");
}

void copyReplacing(const QString& source, const QString& target)
{
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + source).toStdString());
    QSaveFile to(target);
    // Without the fallback, open() fails where no temporary file can be created beside the target,
    // instead of writing straight over the old content.
    to.setDirectWriteFallback(false);
    if (!to.open(QIODevice::WriteOnly))
        throw std::runtime_error(("cannot write " + target).toStdString());
    if (!savingPump(from, to)) {
        to.cancelWriting();
        throw std::runtime_error(("cannot write " + target).toStdString());
    }
    if (!to.commit())
        throw std::runtime_error(("cannot write " + target).toStdString());
}

QCoro::Task<QString> saveToDownloads(QString file, QString name)
{
    const std::optional<QString> folder = platform::fileActions().downloadsFolder();
    if (!folder)
        throw std::runtime_error("no Downloads folder");
    const QString safe = safeDownloadName(name);
    // The pair holds a path or a message, the other left empty. An exception that is not a
    // QException would not come through a QFuture as itself, so its text is carried instead.
    auto copying = QtConcurrent::run([file, dir = *folder, safe] {
        try {
            return std::make_pair(copyToFreeName(file, dir, safe), QString());
        } catch (const std::exception& e) {
            return std::make_pair(QString(), QString::fromUtf8(e.what()));
        }
    });
    const auto [path, failure] = co_await copying;
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    co_return path;
}

QCoro::Task<QString> saveToDevice(QString file, QString name)
{
    auto saving = saveToDownloads(file, name);
    co_await saving;
    co_return appStrings().mediaDownloadsFolder();
}

QCoro::Task<SavedAs> saveAs(QWidget* parent, QString file, QString name)
{
    const QString safe = safeDownloadName(name);
    const std::optional<QString> downloads = platform::fileActions().downloadsFolder();
    const QString suggested = downloads ? *downloads + u'/' + safe : safe;
    const platform::DialogChoice choice = platform::fileActions().askSavePath(parent, suggested);
    // A dialog that failed is told apart from one the user closed: the first saves to Downloads,
    // the second returns an empty SavedAs and copies nothing.
    if (choice.failed) {
        auto saving = saveToDownloads(file, name);
        QString path = co_await saving;
        co_return SavedAs{path};
    }
    if (!choice.path)
        co_return SavedAs{};
    const QString target = *choice.path;
    auto copying = QtConcurrent::run([file, target] {
        try {
            copyReplacing(file, target);
            return QString();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    });
    const QString failure = co_await copying;
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    co_return SavedAs{target};
}

void rememberSavedFile(std::int64_t id, const QString& path)
{
    SavedMap map = savedPaths();
    const std::string key = std::to_string(id);
    // Assigning to an existing key would leave it in its old place, so it is erased first and goes
    // to the end as the newest. With 128 entries, a new id makes 129 and the first, oldest one is
    // dropped.
    map.erase(key);
    map[key] = path.toStdString();
    while (map.size() > std::size_t(savedPathsKept))
        map.erase(map.begin());
    prefs().setString(savedPathsKey, QString::fromStdString(dumpJson(map)));
}

std::optional<QString> savedFile(std::int64_t id)
{
    const SavedMap map = savedPaths();
    const auto it = map.find(std::to_string(id));
    if (it == map.end())
        return std::nullopt;
    const QString path = QString::fromStdString(it->get<std::string>());
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

bool revealFile(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        throw std::runtime_error("File is missing");
    return platform::fileActions().reveal(path);
}

// --- SaveTracker ---

MediaProgress* SaveTracker::begin(std::int64_t id)
{
    if (progressFor(id))
        return nullptr;
    auto* progress = new MediaProgress(this);
    connect(progress, &MediaProgress::changed, this, &SaveTracker::changed);
    _saves.emplace_back(id, progress);
    Q_EMIT changed();
    return progress;
}

void SaveTracker::end(std::int64_t id)
{
    for (auto it = _saves.begin(); it != _saves.end(); ++it) {
        if (it->first == id) {
            // deleteLater() keeps the object alive until control is back in the event loop, so a
            // pointer still in use during changed() stays valid. The break is needed because
            // erase() invalidates the iterator.
            it->second->deleteLater();
            _saves.erase(it);
            break;
        }
    }
    Q_EMIT changed();
}

std::vector<MediaProgress*> SaveTracker::active() const
{
    std::vector<MediaProgress*> out;
    for (const auto& [id, progress] : _saves)
        out.push_back(progress);
    return out;
}

MediaProgress* SaveTracker::progressFor(std::int64_t id) const
{
    for (const auto& [saved, progress] : _saves)
        if (saved == id)
            return progress;
    return nullptr;
}

SaveTracker& saveTracker()
{
    static SaveTracker* tracker = new SaveTracker;
    return *tracker;
}

}  // namespace kestu
