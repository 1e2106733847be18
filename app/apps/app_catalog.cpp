/*
 * Builds the fixed list of mini-apps once and answers lookups in it, and keeps two changeable
 * stores beside it: the screen builders by app id and the user's built apps. A catalogue entry
 * holds no screen of its own; its build function looks in the builder store each time it is
 * called, so a feature may register before or after the list is first read. Names and descriptions
 * are worded at the time of the call, so a caller asks again after a language change.
 */
#include "app/apps/app_catalog.h"

#include <map>

#include <QtWidgets/QWidget>

#include "app/apps/app_registry.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"

namespace kestu {

namespace {

std::map<QString, AppBuild>& appBuilders()
{
    // Made on first use, so a registration that runs during static initialisation still finds a
    // constructed map.
    static std::map<QString, AppBuild> builders;
    return builders;
}

// An app's screen comes from its registration when it is opened, so a
// later registration still counts; without one the app shows an empty area.
AppBuild registeredOrEmpty(const QString& id)
{
    // The id is captured by value because the function outlives this call. The empty widget has no
    // parent, so whoever opened the app has to take it over.
    return [id](QWidget* context, const QVariant& arg) -> QWidget* {
        if (AppBuild build = registeredAppBuilder(id))
            return build(context, arg);
        return new QWidget;
    };
}

MiniApp catalogApp(const char* id, const char* name, Icon icon, const char* blurb, const char* parent = nullptr)
{
    const QString appId = QString::fromLatin1(id);
    MiniApp app{appId, QString::fromUtf8(name), icon, QString::fromUtf8(blurb), {}, std::nullopt};
    // Exactly one of the two is set: "reader.pdf" gets the parent "reader" and no build function,
    // which is what makes isModule() true for it.
    if (parent)
        app.parent = QString::fromLatin1(parent);
    else
        app.build = registeredOrEmpty(appId);
    return app;
}

}  // namespace

void registerAppBuilder(const QString& appId, AppBuild build) { appBuilders()[appId] = std::move(build); }

AppBuild registeredAppBuilder(const QString& appId)
{
    // find() rather than [], which would store an empty builder for each unknown id.
    const auto it = appBuilders().find(appId);
    return it == appBuilders().end() ? AppBuild() : it->second;
}

void BuiltAppList::setApps(std::vector<MiniApp> apps)
{
    _apps = std::move(apps);
    Q_EMIT changed();
}

BuiltAppList& builtAppList()
{
    static BuiltAppList list;
    return list;
}

const std::vector<MiniApp>& appCatalog()
{
    static const std::vector<MiniApp> apps{
        catalogApp("reader", "Reader", Icons::menuBook, "Your books and documents, on every device you sign in on."),
        catalogApp("reader.pdf", "PDF", Icons::pictureAsPdf, "Lets the Reader open PDFs. Part of the Reader.", "reader"),
        catalogApp("notes", "Notes", Icons::stickyNote, "A scratchpad that follows you between devices."),
        catalogApp("player", "Player", Icons::headphones, "Your music library: what you uploaded and kept from chats."),
        catalogApp("arkanoid", "Arkanoid", Icons::sportsTennis, "Bat, ball, bricks. Ten levels."),
        catalogApp("tetris", "Tetris", Icons::gridView, "The seven pieces, falling faster."),
        catalogApp("racer", "Racer", Icons::directionsCar, "Three lanes, no end, one thumb."),
        catalogApp("sudoku", "Sudoku", Icons::apps, "A fresh grid every time, in four difficulties."),
    };
    return apps;
}

std::optional<MiniApp> appById(const QString& id)
{
    for (const MiniApp& app : appCatalog()) {
        if (app.id == id)
            return app;
    }
    return std::nullopt;
}

std::vector<MiniApp> modulesOf(const QString& id)
{
    std::vector<MiniApp> modules;
    for (const MiniApp& app : appCatalog()) {
        // An entry without a parent never equals an id, so only modules pass.
        if (app.parent == id)
            modules.push_back(app);
    }
    return modules;
}

QString nameOf(const MiniApp& app)
{
    const AppLocalizations& s = appStrings();
    const QString& id = app.id;
    if (id == u"reader")
        return s.appReaderName();
    if (id == u"reader.pdf")
        return s.appPdfName();
    if (id == u"notes")
        return s.appNotesName();
    if (id == u"player")
        return s.appPlayerName();
    if (id == u"arkanoid")
        return s.appArkanoidName();
    if (id == u"tetris")
        return s.appTetrisName();
    if (id == u"racer")
        return s.appRacerName();
    if (id == u"sudoku")
        return s.appSudokuName();
    // An id without a branch above, such as that of a built app, keeps the name it carries.
    return app.name;
}

QString blurbOf(const MiniApp& app)
{
    const AppLocalizations& s = appStrings();
    const QString& id = app.id;
    if (id == u"reader")
        return s.appReaderBlurb();
    if (id == u"reader.pdf")
        return s.appPdfBlurb();
    if (id == u"notes")
        return s.appNotesBlurb();
    if (id == u"player")
        return s.appPlayerBlurb();
    if (id == u"arkanoid")
        return s.appArkanoidBlurb();
    if (id == u"tetris")
        return s.appTetrisBlurb();
    if (id == u"racer")
        return s.appRacerBlurb();
    if (id == u"sudoku")
        return s.appSudokuBlurb();
    return app.blurb;
}

}  // namespace kestu
