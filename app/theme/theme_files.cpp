/*
 * Sorts a theme's background text into server reference, local path or older wallpaper name, and
 * turns it into a file name or a full path. The tests build on one another: an older name is what
 * the reference and path tests turn down and the character checks let through. References and
 * older names resolve through one table shared by the whole process, which the record and forget
 * functions change, so a lookup finds nothing before a path is recorded.
 */
#include "app/theme/theme_files.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

namespace kestu {

namespace {

// Background text -> full path of its local file.
QHash<QString, QString>& recordedPaths()
{
    static QHash<QString, QString> paths;
    return paths;
}

const QRegularExpression& refPattern()
{
    // Compiled once, on first use. The first capture is the id, the second the size.
    static const QRegularExpression ref(QStringLiteral("^att:([0-9]+):([0-9]+)$"));
    return ref;
}

}  // namespace

bool isWallpaperRef(const std::optional<QString>& text) { return text && refPattern().match(*text).hasMatch(); }

bool isLocalBackgroundPath(const QString& text) { return text.startsWith(u'/') || text.contains(u'\\'); }

bool isLegacyWallpaperName(const QString& text)
{
    if (text.isEmpty() || isWallpaperRef(text) || isLocalBackgroundPath(text))
        return false;
    if (text.contains(u'/') || text.contains(QLatin1String("..")))
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

std::optional<QString> backgroundFileName(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const auto ref = refPattern().match(*text);
    // "att:12:3400" gives "att_12.webp": references that differ only in size share one file name.
    if (ref.hasMatch())
        return QStringLiteral("att_") + ref.captured(1) + QStringLiteral(".webp");
    if (isLegacyWallpaperName(*text))
        return *text + QStringLiteral(".webp");
    return std::nullopt;
}

std::optional<QString> themeBackgroundPath(const std::optional<QString>& text, bool madeHere)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    if (isLocalBackgroundPath(*text)) {
        // A backslash path belongs to another system; a foreign theme's
        // absolute path is not followed.
        if (!madeHere || !text->startsWith(u'/') || text->contains(u'\\'))
            return std::nullopt;
        return *text;
    }
    if (!isWallpaperRef(*text) && !isLegacyWallpaperName(*text))
        return std::nullopt;
    auto it = recordedPaths().constFind(*text);
    if (it == recordedPaths().constEnd())
        return std::nullopt;
    return *it;
}

void recordThemeBackground(const QString& background, const QString& path)
{
    if (path.isEmpty())
        recordedPaths().remove(background);
    else
        recordedPaths().insert(background, path);
}

void forgetThemeBackgroundsAt(const QString& path)
{
    // Several texts may share a path, so the loop runs to the end; erase() hands back the next
    // valid iterator.
    for (auto it = recordedPaths().begin(); it != recordedPaths().end();) {
        if (*it == path)
            it = recordedPaths().erase(it);
        else
            ++it;
    }
}

void forgetAllThemeBackgrounds() { recordedPaths().clear(); }

}  // namespace kestu
