#include "app/theme/desktop_fonts.h"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/private/qfont_p.h>
#include <QtGui/private/qfontengine_p.h>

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

int releaseFontEngines(QList<QFont> fonts)
{
    // Qt sweeps engines nothing uses only once its cache grows past a few
    // megabytes, which a handful of fonts never reach: the sweep is done here
    // as Qt does it, for the given sizes and weights alone. The cache's cost
    // count keeps these engines' share; it only brings Qt's own sweep nearer.
    QFontCache* cache = QFontCache::instance();
    // The fonts themselves hold their engines once measured: only what they
    // asked for is kept.
    QList<QFontDef> asked;
    for (const QFont& font : std::as_const(fonts))
        asked.append(QFontPrivate::get(font)->request);
    fonts.clear();
    const auto given = [&asked](const QFontDef& def) {
        return std::any_of(asked.begin(), asked.end(), [&def](const QFontDef& font) {
            return def.pixelSize == font.pixelSize && def.weight == font.weight && def.style == font.style
                   && def.stretch == font.stretch;
        });
    };
    // The fonts' engine lists that only the cache holds are emptied (as Qt's
    // clear() empties the lists in use): an empty list stays valid and is
    // filled again by the next font that asks for it.
    for (auto it = cache->engineDataCache.begin(); it != cache->engineDataCache.end(); ++it) {
        QFontEngineData* data = it.value();
        if (data->ref.loadRelaxed() != 1 || !given(it.key()))
            continue;
        for (QFontEngine*& engine : data->engines) {
            if (engine && !engine->ref.deref())
                delete engine;
            engine = nullptr;
        }
    }
    // Then their engines that only the cache holds; a fallback engine gone
    // frees the engines it drew from, so again until none is left.
    int released = 0;
    for (bool more = true; more;) {
        more = false;
        for (auto it = cache->engineCache.begin(); it != cache->engineCache.end(); ++it) {
            QFontEngine* engine = it.value().data;
            if (engine->ref.loadRelaxed() != cache->engineCacheCount.value(engine) || !given(it.key().def))
                continue;
            for (auto at = cache->engineCache.begin(); at != cache->engineCache.end();) {
                if (at.value().data == engine) {
                    engine->ref.deref();
                    at = cache->engineCache.erase(at);
                } else {
                    ++at;
                }
            }
            cache->engineCacheCount.remove(engine);
            if (engine->ref.loadRelaxed() == 0)
                delete engine;
            ++released;
            more = true;
            break;
        }
    }
    return released;
}

void resetDesktopFonts()
{
    for (int id : std::as_const(state().fontIds))
        QFontDatabase::removeApplicationFont(id);
    for (const QString& name : std::as_const(state().substituted))
        QFont::removeSubstitutions(name);
    state() = State{};
}

}  // namespace kestu
