/*
 * Turns stored page names into valid page lists and computes the edits a user makes to them.
 * Reading goes through homeScreenNamed(), which searches the names given by homeScreenName(), so
 * both directions share one set of names. The functions in home_order keep no state: they return
 * new lists and leave storing to the caller.
 */
#include "app/core/home_order.h"

#include <algorithm>

namespace kestu {
namespace {

using enum HomeScreen;

const QList<HomeScreen> kOlderDefaults[] = {
    {settings, chats, apps, profile},
    {settings, chats, profile, apps},
};

}  // namespace

QString homeScreenName(HomeScreen screen)
{
    switch (screen) {
    case settings:
        return QStringLiteral("settings");
    case chats:
        return QStringLiteral("chats");
    case profile:
        return QStringLiteral("profile");
    case apps:
        return QStringLiteral("apps");
    case feed:
        return QStringLiteral("feed");
    }
    return {};
}

std::optional<HomeScreen> homeScreenNamed(const QString& name)
{
    // Must list each page; one left out here could be written but not read back.
    for (HomeScreen s : {settings, chats, profile, apps, feed})
        if (homeScreenName(s) == name)
            return s;
    return std::nullopt;
}

QStringList homeScreenNames(const QList<HomeScreen>& screens)
{
    QStringList out;
    out.reserve(screens.size());
    for (HomeScreen s : screens)
        out.append(homeScreenName(s));
    return out;
}

bool homeScreenMayHide(HomeScreen screen) { return screen != chats && screen != settings; }

const QList<HomeScreen>& defaultHomeOrder()
{
    static const QList<HomeScreen> order{settings, feed, chats, apps, profile};
    return order;
}

namespace home_order {

QList<HomeScreen> readHidden(const std::optional<QStringList>& stored)
{
    QList<HomeScreen> out;
    if (!stored)
        return out;
    for (const QString& name : *stored) {
        const auto screen = homeScreenNamed(name);
        if (screen && homeScreenMayHide(*screen) && !out.contains(*screen))
            out.append(*screen);
    }
    return out;
}

QList<HomeScreen> readOrder(const std::optional<QStringList>& stored, bool migrateDefault)
{
    if (!stored || stored->isEmpty())
        return defaultHomeOrder();
    QList<HomeScreen> out;
    for (const QString& name : *stored) {
        const auto screen = homeScreenNamed(name);
        if (screen && !out.contains(*screen))
            out.append(*screen);
    }
    // Compared before missing pages are added: the older defaults lack the feed page and could not
    // match afterwards.
    if (migrateDefault)
        for (const auto& older : kOlderDefaults)
            if (out == older)
                return defaultHomeOrder();
    const QList<HomeScreen>& defaults = defaultHomeOrder();
    // Walks the defaults in order, so earlier gaps are filled first. Stored {chats, apps} becomes
    // {settings, chats, apps}, then gets feed at 1 and profile at the end.
    for (qsizetype i = 0; i < defaults.size(); ++i)
        if (!out.contains(defaults[i]))
            out.insert(std::min(i, out.size()), defaults[i]);
    return out;
}

QList<HomeScreen> visibleOrder(const QList<HomeScreen>& order, const QList<HomeScreen>& hidden)
{
    if (hidden.isEmpty())
        return order;
    QList<HomeScreen> out;
    for (HomeScreen s : order)
        if (!hidden.contains(s))
            out.append(s);
    return out;
}

QList<HomeScreen> moved(QList<HomeScreen> order, int from, int to)
{
    if (from < 0 || from >= order.size())
        return order;
    const HomeScreen screen = order.takeAt(from);
    // In {A, B, C}, moving 0 to 2 leaves {B, C} and gives {B, C, A}. A larger `to` also means the
    // end, a negative one the front.
    order.insert(std::clamp<qsizetype>(to, 0, order.size()), screen);
    return order;
}

QList<HomeScreen> toggledHidden(QList<HomeScreen> hidden, HomeScreen screen)
{
    if (hidden.contains(screen))
        hidden.removeAll(screen);
    else
        hidden.append(screen);
    return hidden;
}

}  // namespace home_order
}  // namespace kestu
