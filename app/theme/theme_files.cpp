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

}  // namespace

bool isWallpaperRef(const std::optional<QString>& text)
{
    static const QRegularExpression ref(QStringLiteral("^att:([0-9]+):([0-9]+)$"));
    return text && ref.match(*text).hasMatch();
}

std::optional<QString> themeBackgroundPath(const std::optional<QString>& text, bool madeHere)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    if (text->contains(u'\\')) {
        if (!madeHere)
            return std::nullopt;
        return *text;
    }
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

}  // namespace kestu
