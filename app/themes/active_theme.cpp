/*
 * Keeps the active theme spec and the stored list of custom themes, and publishes changes to both
 * through the two notifiers. Save, delete and sync each take a turn on one chain of futures, read
 * the list afresh from the preferences, change it and publish the result. Applying a theme goes
 * another way: it replaces the active spec and publishes a new skin, and once loadSavedSkin() has
 * run, a connection writes that skin's name and accent to the preferences. The state lives in
 * function-local statics, which resetActiveTheme() puts back.
 */
#include "app/themes/active_theme.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/storage/app_storage.h"
#include "app/core/async.h"
#include "app/core/prefs.h"
#include "app/core/settings.h"
#include "app/theme/theme.h"
#include "app/themes/theme_backgrounds.h"
#include "app/protocol/json_text.h"

namespace kestu {

namespace {

const QString kSkinKey = QStringLiteral("kestu.skin");
const QString kAccentKey = QStringLiteral("kestu.skin.accent");
const QString kCustomKey = QStringLiteral("kestu.themes.custom");

ThemeSpec& activeSpec()
{
    static ThemeSpec spec = KestuSkin::darkSpec();
    return spec;
}

QMetaObject::Connection& persisting()
{
    // Kept so that loadSavedSkin() connects only once and resetActiveTheme() can undo it.
    static QMetaObject::Connection connection;
    return connection;
}

// --- one chain for save, delete and sync ---

Future<bool> doneFuture()
{
    Completer<bool> done;
    done.complete(true);
    return done.future();
}

Future<bool>& chainTail()
{
    // Starts out completed, so the first operation does not wait.
    static Future<bool> tail = doneFuture();
    return tail;
}

// Held for the length of one operation; the next starts when it goes.
class Turn {
public:
    Turn() = default;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    // Runs when the last shared pointer to the turn goes, also when an operation ends by an
    // exception, so a failed save does not block those queued behind it.
    ~Turn() { _done.complete(true); }

    Future<bool> future() const { return _done.future(); }

private:
    Completer<bool> _done;
};

QCoro::Task<std::shared_ptr<Turn>> takeTurn()
{
    auto turn = std::make_shared<Turn>();
    // The tail is replaced before the wait: a caller that arrives meanwhile queues behind this
    // turn, not beside it behind the same predecessor.
    const Future<bool> previous = std::exchange(chainTail(), turn->future());
    co_await previous;
    co_return turn;
}

void publishThemes(const QList<ThemeSpec>& custom)
{
    themesNotifier().setValue(KestuSkin::builtInSpecs() + withoutBuiltInNames(custom));
}

QCoro::Task<void> writeCustomThemes(QList<ThemeSpec> list)
{
    QStringList texts;
    auto mirrored = nlohmann::json::array();
    for (const ThemeSpec& spec : list) {
        const std::string text = dumpJson(spec.toJson());
        texts << QString::fromStdString(text);
        // The mirror is an array of JSON texts, not of objects; syncCustomThemes() refuses a list
        // with any element that is not a string.
        mirrored.push_back(text);
    }
    // Written through at once: a list that did not reach the disk must not
    // be reported as stored.
    const auto previous = prefs().getStringList(kCustomKey);
    prefs().setStringList(kCustomKey, texts);
    if (!prefs().flush()) {
        const QString reason = prefs().lastError();
        // A key that was absent is removed again instead of being left as an empty list. The throw
        // comes before publishing, so listeners do not see the list that failed.
        if (previous)
            prefs().setStringList(kCustomKey, *previous);
        else
            prefs().remove(kCustomKey);
        throw ThemeStoreFailed(reason.toStdString());
    }
    publishThemes(list);
    auto writing = AppStorage(QStringLiteral("themes")).writeString(QStringLiteral("custom"),
                                                                      QString::fromStdString(dumpJson(mirrored)), true);
    co_await writing;
}

void persistSkin()
{
    const KestuSkin& skin = skinNotifier().value();
    prefs().setString(kSkinKey, skin.name);
    // The colour is an unsigned 32-bit number; the wider type keeps an opaque one positive, as
    // 0xFF34C759 stays 4281648985.
    prefs().setInt(kAccentKey, qint64(skin.accent.rgba()));
}

}  // namespace

void ThemesNotifier::setValue(QList<ThemeSpec> value)
{
    _value = std::move(value);
    Q_EMIT changed();
}

ThemesNotifier& themesNotifier()
{
    static ThemesNotifier* notifier = [] {
        auto* made = new ThemesNotifier;
        made->setValue(KestuSkin::builtInSpecs());
        return made;
    }();
    return *notifier;
}

const ThemeSpec& activeThemeSpec() { return activeSpec(); }

void applyTheme(const ThemeSpec& spec)
{
    // Set before the skin is published, so a listener that calls activeThemeSpec() already gets
    // the new spec.
    activeSpec() = spec;
    skinNotifier().setValue(
        std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec, appSettings().value().colorBlind, true)));
}

QCoro::Task<void> loadSavedSkin()
{
    const QList<ThemeSpec> themes = allThemes();
    themesNotifier().setValue(themes);
    const QString saved = prefs().getString(kSkinKey).value_or(QString());
    // Stays chosen when no theme has the saved name, as on a first start or after that theme was
    // removed.
    ThemeSpec chosen = KestuSkin::darkSpec();
    for (const ThemeSpec& spec : themes) {
        if (spec.name == saved) {
            chosen = spec;
            break;
        }
    }
    auto priming = primeThemeBackgrounds({chosen});
    co_await priming;
    applyTheme(chosen);
    // Stored by hand because the connection that stores later skins is made only below.
    prefs().setInt(kAccentKey, qint64(skinNotifier().value().accent.rgba()));
    if (!persisting())
        persisting() = QObject::connect(&skinNotifier(), &SkinNotifier::changed, &skinNotifier(), &persistSkin);
}

void syncThemeAppearance()
{
    // The skin's success colour serves as the mark of the palette it was built with, so no
    // separate flag has to be kept in step.
    const QRgb expected = appSettings().value().colorBlind ? 0xFF0072B2u : 0xFF34C759u;
    if (skinNotifier().value().success.rgba() != expected)
        applyTheme(activeSpec());
}

QList<ThemeSpec> loadCustomThemes()
{
    QList<ThemeSpec> specs;
    for (const QString& text : prefs().getStringList(kCustomKey).value_or(QStringList())) {
        const auto json = parseOrderedJson(text.toStdString(), nullptr, false);
        // Text that does not parse arrives here as a discarded value; valid JSON that is not an
        // object is skipped too.
        if (json.is_discarded() || !json.is_object())
            continue;
        try {
            specs << ThemeSpec::fromJson(json);
        } catch (...) {
            // An entry written by a newer or damaged program: skipped.
        }
    }
    return specs;
}

QList<ThemeSpec> withoutBuiltInNames(const QList<ThemeSpec>& specs)
{
    QList<ThemeSpec> kept;
    for (const ThemeSpec& spec : specs) {
        bool builtIn = false;
        for (const ThemeSpec& own : KestuSkin::builtInSpecs())
            builtIn = builtIn || own.name == spec.name;
        if (!builtIn)
            kept << spec;
    }
    return kept;
}

QList<ThemeSpec> allThemes() { return KestuSkin::builtInSpecs() + withoutBuiltInNames(loadCustomThemes()); }

QCoro::Task<bool> saveCustomTheme(ThemeSpec spec)
{
    auto taking = takeTurn();
    const auto turn = co_await taking;
    // Read only once the turn has come; an earlier copy could lack what the operation before it
    // stored, and writing it back would lose that.
    QList<ThemeSpec> list = loadCustomThemes();
    auto at = std::find_if(list.begin(), list.end(), [&](const ThemeSpec& s) { return s.name == spec.name; });
    if (at != list.end())
        *at = spec;
    else if (list.size() >= kCustomThemeShelf)
        co_return false;
    else
        list << spec;
    auto writing = writeCustomThemes(list);
    co_await writing;
    // Reached only after the write succeeded, since a failed one throws out of the coroutine
    // above.
    noteBackgroundSaved(spec.backgroundImage);
    co_return true;
}

QCoro::Task<void> deleteCustomTheme(QString name)
{
    auto taking = takeTurn();
    const auto turn = co_await taking;
    QList<ThemeSpec> list = loadCustomThemes();
    list.removeIf([&](const ThemeSpec& s) { return s.name == name; });
    auto writing = writeCustomThemes(list);
    co_await writing;
    // Off the deleted theme first, so its picture is not kept as the active
    // theme's.
    if (skinNotifier().value().name == name)
        applyTheme(KestuSkin::builtInSpecs().first());
    // Gets the list without the deleted theme, so that theme no longer counts as a user of its
    // picture.
    auto forgetting = forgetUnusedBackgrounds(list);
    co_await forgetting;
}

QCoro::Task<bool> syncCustomThemes()
{
    auto taking = takeTurn();
    const auto turn = co_await taking;
    const AppStorage themes(QStringLiteral("themes"));
    auto pulling = themes.syncPull();
    const QStringList changed = co_await pulling;
    if (!changed.contains(QStringLiteral("custom")))
        co_return false;
    auto reading = themes.readString(QStringLiteral("custom"));
    const auto text = co_await reading;
    if (!text || text->isEmpty())
        co_return false;
    const auto json = parseJson(text->toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_array())
        co_return false;
    QStringList texts;
    for (const auto& element : json) {
        // One wrong element refuses the whole list before the preferences are touched, whereas
        // entries beyond the first 50 are merely dropped.
        if (!element.is_string())
            co_return false;
        if (texts.size() < kCustomThemeShelf)
            texts << QString::fromStdString(element.get<std::string>());
    }
    prefs().setStringList(kCustomKey, texts);
    // Read back through the loader, so entries that cannot be read are left out of the published
    // list though their texts stay stored.
    const QList<ThemeSpec> custom = loadCustomThemes();
    publishThemes(custom);
    auto priming = primeThemeBackgrounds(custom);
    if (co_await priming) {
        // Asked for after the wait, because another theme may have been applied in the meantime.
        const QString current = skinNotifier().value().name;
        for (const ThemeSpec& spec : custom) {
            if (spec.name == current) {
                applyTheme(spec);
                break;
            }
        }
    }
    co_return true;
}

void resetActiveTheme()
{
    // Disconnected first; otherwise the "Dark" skin published at the end would overwrite the saved
    // name and accent.
    if (persisting())
        QObject::disconnect(persisting());
    persisting() = {};
    chainTail() = doneFuture();
    activeSpec() = KestuSkin::darkSpec();
    themesNotifier().setValue(KestuSkin::builtInSpecs());
    resetThemeBackgrounds();
    skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true)));
}

}  // namespace kestu
