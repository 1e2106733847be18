/*
 * Packs a theme into the bytes of a theme file, reads such bytes back, and installs the result.
 * Decoding keeps an embedded picture apart from the theme, because the picture only becomes a
 * background once it has been uploaded. Installing does that in a fixed order: settle the name and
 * the background, save, load the picture, apply.
 */
#include "app/themes/qtheme.h"

#include <algorithm>

#include <QtCore/QSet>
#include <QtCore/QStringDecoder>

#include <nlohmann/json.hpp>

#include "app/core/json_depth.h"
#include "app/theme/theme_files.h"
#include "app/themes/active_theme.h"
#include "app/themes/theme_backgrounds.h"
#include "app/protocol/json_text.h"

namespace kestu {

namespace {

using Json = nlohmann::ordered_json;

QString cleanName(const QString& name)
{
    QString kept;
    kept.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() > 0x1F)
            kept.append(c);
    }
    // Cut first, never between the halves of a surrogate pair, then trim, so
    // that the name neither ends in a blank nor in half a character.
    qsizetype cut = std::min(kept.size(), qsizetype(kQthemeNameMax));
    // The first test keeps kept[cut] in range. With 41 units and a pair at indexes 39 and 40, cut
    // drops from 40 to 39 and the whole character goes.
    if (cut < kept.size() && cut > 0 && kept[cut - 1].isHighSurrogate() && kept[cut].isLowSurrogate())
        --cut;
    kept = kept.left(cut).trimmed();
    if (kept.isEmpty())
        return QStringLiteral("Theme");
    return kept;
}

}  // namespace

QCoro::Task<QByteArray> encodeQtheme(ThemeSpec spec)
{
    Json theme = spec.toJson();
    Json file = Json::object();
    if (isWallpaperRef(spec.backgroundImage)) {
        file["qtheme"] = 2;
        file["theme"] = std::move(theme);
    } else {
        // A local background means nothing on another device, so the picture itself travels
        // instead. When it cannot be read, the file still goes out, just without one.
        theme.erase("bg");
        file["qtheme"] = 1;
        file["theme"] = std::move(theme);
        if (const auto bytes = themeBackgroundBytes(spec.backgroundImage, spec.madeHere))
            file["wallpaper"] = bytes->toBase64().toStdString();
    }
    co_return QByteArray::fromStdString(dumpJson(file));
}

std::optional<SharedTheme> decodeQtheme(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > kQthemeMaxBytes)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    // The decoder knows of errors only after the conversion above has run, so this test cannot
    // move up.
    if (utf8.hasError())
        return std::nullopt;
    // Measured on the raw bytes before parsing, so input nested too deep never reaches the parser.
    if (jsonNestingDepth(bytes, kQthemeMaxDepth) > kQthemeMaxDepth)
        return std::nullopt;
    const Json file = parseOrderedJson(std::string_view(bytes.constData(), std::size_t(bytes.size())), nullptr, false);
    if (file.is_discarded() || !file.is_object())
        return std::nullopt;
    const auto version = file.find("qtheme");
    if (version == file.end() || !version->is_number() || (*version != 1 && *version != 2))
        return std::nullopt;
    const auto themeAt = file.find("theme");
    if (themeAt == file.end() || !themeAt->is_object())
        return std::nullopt;
    Json theme = *themeAt;
    // A "bg" that is not a string rejects the whole file; a string that is no server reference is
    // only dropped, and the theme still loads.
    if (const auto bg = theme.find("bg"); bg != theme.end()) {
        if (!bg->is_string())
            return std::nullopt;
        // A received theme never points at a path or a name of the sender's
        // device.
        if (!isWallpaperRef(QString::fromStdString(bg->get<std::string>())))
            theme.erase("bg");
    }
    ThemeSpec read;
    try {
        read = ThemeSpec::fromJson(theme);
    } catch (...) {
        return std::nullopt;
    }
    SharedTheme shared;
    // Numbers out of range are pulled in, not refused: a radius of 50 becomes 32, a translucency
    // of -0.2 becomes 0.
    shared.theme = read.copyWith({.name = cleanName(read.name),
                                  .translucency = std::clamp(read.translucency, 0.0, 1.0),
                                  .radius = std::clamp(read.radius, 0.0, 32.0),
                                  .texture = std::clamp(read.texture, 0.0, 1.0)});
    shared.theme.builtIn = false;
    shared.theme.madeHere = false;
    // A missing, empty or non-string wallpaper only means there is no picture, but text that is
    // not strict base64 rejects the file.
    if (const auto wallpaper = file.find("wallpaper");
        wallpaper != file.end() && wallpaper->is_string() && !wallpaper->get_ref<const std::string&>().empty()) {
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(wallpaper->get<std::string>()),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        shared.wallpaper = *decoded;
    }
    return shared;
}

bool isQthemeName(const QString& fileName) { return fileName.toLower().endsWith(QLatin1String(".qtheme")); }

QCoro::Task<std::optional<ThemeSpec>> installSharedTheme(SharedTheme shared)
{
    QSet<QString> taken;
    for (const ThemeSpec& spec : themesNotifier().value())
        taken.insert(spec.name);
    const QString base = shared.theme.name;
    QString name = base;
    // The number always follows the base name: with "Dusk" and "Dusk 2" taken, n = 2 fails and n =
    // 3 gives "Dusk 3".
    for (int n = 2; taken.contains(name); ++n)
        name = base + u' ' + QString::number(n);

    // A server reference wins over an embedded picture. If adopting the picture fails, this stays
    // unset and the theme is installed without a background.
    std::optional<QString> background;
    if (isWallpaperRef(shared.theme.backgroundImage)) {
        background = shared.theme.backgroundImage;
    } else if (shared.wallpaper) {
        auto adopting = adoptThemeBackgroundBytes(*shared.wallpaper);
        background = co_await adopting;
    }
    ThemeSpecChanges changes{.name = name};
    if (background)
        changes.backgroundImage = *background;
    else
        changes.clearBackgroundImage = true;
    const ThemeSpec theme = shared.theme.copyWith(changes);
    auto saving = saveCustomTheme(theme);
    if (!co_await saving)
        co_return std::nullopt;
    // Primed before applying, so the picture can be on disk and recorded when the theme shows. The
    // result is not checked: a failed fetch does not stop the theme.
    auto priming = primeThemeBackgrounds({theme});
    co_await priming;
    applyTheme(theme);
    co_return theme;
}

}  // namespace kestu
