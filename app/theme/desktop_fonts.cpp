#include "app/theme/desktop_fonts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>

namespace kestu {

namespace {

const QString mainFamily = QStringLiteral("Roboto");

struct FallbackFamily {
    QString name;
    QStringList installedAs;  // the family names Debian's packages install, best first
};

const QList<FallbackFamily>& fallbackFamilies()
{
    static const QList<FallbackFamily> families = {
        {QStringLiteral("NotoColorEmoji"), {QStringLiteral("Noto Color Emoji")}},
        {QStringLiteral("NotoSansJP"), {QStringLiteral("Noto Sans JP"), QStringLiteral("Noto Sans CJK JP")}},
        {QStringLiteral("NotoSansSC"), {QStringLiteral("Noto Sans SC"), QStringLiteral("Noto Sans CJK SC")}},
        {QStringLiteral("NotoSansDevanagari"),
         {QStringLiteral("Noto Sans Devanagari"), QStringLiteral("Noto Sans Devanagari UI")}},
        // The UI cut keeps Arabic within the line height of the Latin text.
        {QStringLiteral("NotoSansArabic"), {QStringLiteral("Noto Sans Arabic UI"), QStringLiteral("Noto Sans Arabic")}},
    };
    return families;
}

const QString installedIconFontFile =
    QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");

struct State {
    bool iconFontLoaded = false;
    QStringList loaded;
    QList<int> fontIds;
    QStringList substituted;
};

State& state()
{
    static State s;
    return s;
}

// Makes `name` lead Qt to `family` when the two differ.
void alias(const QString& name, const QString& family)
{
    if (name == family)
        return;
    QFont::insertSubstitution(name, family);
    state().substituted.append(name);
}

// Registers a font file; its first family, or none when it cannot be used.
// Registered by name, not by its bytes: the file is then mapped and only the
// glyphs drawn are read, rather than the whole file held in memory.
std::optional<QString> addFontFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    int id = QFontDatabase::addApplicationFont(path);
    if (id < 0)
        return std::nullopt;
    state().fontIds.append(id);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        return std::nullopt;
    return families.first();
}

std::optional<QString> installed(const QStringList& candidates, const QStringList& families)
{
    for (const QString& candidate : candidates) {
        if (families.contains(candidate, Qt::CaseInsensitive))
            return candidate;
    }
    return std::nullopt;
}

}  // namespace

void loadDesktopFonts()
{
    loadDesktopFonts(QCoreApplication::applicationDirPath() + QStringLiteral("/data/fonts"), QFontDatabase::families());
}

void loadDesktopFonts(const QString& folder, const QStringList& installedFamilies)
{
    const QDir dir(folder);

    // Main family: both files under one name; else the installed Roboto, which
    // needs nothing more.
    for (const QString& file : {QStringLiteral("Roboto.ttf"), QStringLiteral("Roboto-Italic.ttf")}) {
        if (!dir.exists(file))
            continue;
        if (std::optional<QString> family = addFontFile(dir.filePath(file)))
            alias(mainFamily, *family);
    }

    for (const FallbackFamily& fallback : fallbackFamilies()) {
        if (state().loaded.contains(fallback.name))
            continue;
        const QString file = fallback.name + QStringLiteral(".ttf");
        std::optional<QString> family;
        if (dir.exists(file))
            family = addFontFile(dir.filePath(file));
        else
            family = installed(fallback.installedAs, installedFamilies);
        if (!family)
            continue;
        alias(fallback.name, *family);
        state().loaded.append(fallback.name);
    }

    // Debian installs the icon font three times under one name (WOFF2, WOFF
    // and TrueType), and Qt keeps whichever fontconfig lists last. A WOFF2
    // face is unpacked into half a megabyte of memory before its first glyph
    // is drawn; a TrueType one is read from the mapped file. Registered here,
    // after the system's fonts (listed first here if they are not yet), the
    // TrueType file is the one drawn.
    if (!state().iconFontLoaded) {
        QFontDatabase::families();
        for (const QString& file : {dir.filePath(QStringLiteral("MaterialIcons-Regular.ttf")), installedIconFontFile}) {
            if (addFontFile(file)) {
                state().iconFontLoaded = true;
                break;
            }
        }
    }
}

std::optional<QString> desktopEmojiFamily()
{
    const QString emoji = fallbackFamilies().first().name;
    if (state().loaded.contains(emoji))
        return emoji;
    return std::nullopt;
}

std::optional<QStringList> desktopFontFallback(const QString& languageCode)
{
    if (state().loaded.isEmpty())
        return std::nullopt;
    // Han characters take Japanese forms only in Japanese; Arabic comes first
    // in Arabic, where it is the text itself and not a stray name.
    const QString emoji = QStringLiteral("NotoColorEmoji");
    const QString jp = QStringLiteral("NotoSansJP");
    const QString sc = QStringLiteral("NotoSansSC");
    const QString devanagari = QStringLiteral("NotoSansDevanagari");
    const QString arabic = QStringLiteral("NotoSansArabic");
    QStringList order;
    if (languageCode == QLatin1String("ja"))
        order = {emoji, jp, sc, devanagari, arabic};
    else if (languageCode == QLatin1String("ar"))
        order = {emoji, arabic, sc, jp, devanagari};
    else
        order = {emoji, sc, jp, devanagari, arabic};
    QStringList result;
    for (const QString& family : order) {
        if (state().loaded.contains(family))
            result.append(family);
    }
    return result;
}

QStringList loadedFallbackFamilies() { return state().loaded; }

void resetDesktopFonts()
{
    for (int id : std::as_const(state().fontIds))
        QFontDatabase::removeApplicationFont(id);
    for (const QString& name : std::as_const(state().substituted))
        QFont::removeSubstitutions(name);
    state() = State{};
}

}  // namespace kestu
