// velk-screenshot: draws a scene (a control set or a screen) offscreen with
// the chosen skin and state and writes it to a PNG.
//
//   velk-screenshot kit --skin dark --out /tmp/kit-dark.png
//   velk-screenshot kit --skin Light --variant glossy --state focus=1 --out kit.png
//   velk-screenshot sign-in --lang ar --width 420 --out /tmp/sign-in-ar.png
//   velk-screenshot shell --demo --out /tmp/shell.png      (signed in on the demo world)
//   velk-screenshot shell --server 127.0.0.1:8765 --user alice --password ... --out shell.png
//   velk-screenshot --list
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QtCore/QCommandLineParser>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/desktop_fonts.h"
#include "app/theme/theme.h"
#include "app/widgets/scroll_behavior.h"
#include "tools/screenshot/scenes.h"
#include "tools/screenshot/server_link.h"

namespace kestu::screenshot {

std::map<QString, Scene>& scenes()
{
    static std::map<QString, Scene> registry;
    return registry;
}

namespace {

std::vector<std::function<void()>>& sceneEnds()
{
    static std::vector<std::function<void()>> steps;
    return steps;
}

}  // namespace

void atSceneEnd(std::function<void()> step) { sceneEnds().push_back(std::move(step)); }

void runSceneEnds()
{
    auto& steps = sceneEnds();
    while (!steps.empty()) {
        auto step = std::move(steps.back());
        steps.pop_back();
        step();
    }
}

namespace {

QString simple(QString name) { return name.remove(u' ').remove(u'-').remove(u'_').toLower(); }

const ThemeSpec* specNamed(const QString& name)
{
    for (const ThemeSpec& spec : KestuSkin::builtInSpecs()) {
        if (simple(spec.name) == simple(name))
            return &spec;
    }
    return nullptr;
}

}  // namespace

int run(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The device pixel ratio has to be known before the application starts.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--scale") == 0)
            qputenv("QT_SCALE_FACTOR", argv[i + 1]);
    }
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Draws a scene of the program to a PNG."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("scene"), QStringLiteral("The scene to draw."));
    QCommandLineOption list(QStringLiteral("list"), QStringLiteral("Lists the scenes."));
    QCommandLineOption out(QStringList{QStringLiteral("o"), QStringLiteral("out")}, QStringLiteral("The PNG to write."),
                           QStringLiteral("file"));
    QCommandLineOption skin(QStringLiteral("skin"), QStringLiteral("A built-in theme: dark, light, color, sakura, ..."),
                            QStringLiteral("name"), QStringLiteral("dark"));
    QCommandLineOption variant(QStringLiteral("variant"),
                               QStringLiteral("matte (what the program wears), plain or glossy."),
                               QStringLiteral("variant"), QStringLiteral("matte"));
    QCommandLineOption width(QStringLiteral("width"), QStringLiteral("Window width."), QStringLiteral("px"));
    QCommandLineOption height(QStringLiteral("height"), QStringLiteral("Window height."), QStringLiteral("px"));
    QCommandLineOption scale(QStringLiteral("scale"), QStringLiteral("Device pixel ratio."), QStringLiteral("ratio"),
                             QStringLiteral("1"));
    QCommandLineOption state(QStringLiteral("state"), QStringLiteral("Scene state as key=value; may repeat."),
                             QStringLiteral("key=value"));
    QCommandLineOption lang(QStringLiteral("lang"),
                            QStringLiteral("The language: ar, de, en, ... (default: the system's)."),
                            QStringLiteral("code"));
    QCommandLineOption demo(QStringLiteral("demo"),
                            QStringLiteral("Start the local server with its demo world in this process and sign in "
                                           "as a demo user (the first, or --user)."));
    QCommandLineOption server(QStringLiteral("server"), QStringLiteral("Sign in on the server at HOST:PORT."),
                              QStringLiteral("HOST:PORT"));
    QCommandLineOption user(QStringLiteral("user"), QStringLiteral("The account to sign in with."),
                            QStringLiteral("name"));
    QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Its password (not needed with --demo)."),
                                QStringLiteral("password"));
    QCommandLineOption settle(QStringLiteral("settle"),
                              QStringLiteral("With a server: how long the scene may load before it is drawn."),
                              QStringLiteral("ms"), QStringLiteral("1500"));
    parser.addOptions({list, out, skin, variant, width, height, scale, state, lang, demo, server, user, password,
                       settle});
    parser.process(app);

    if (parser.isSet(list)) {
        for (const auto& [name, scene] : scenes())
            std::printf("%-16s %s\n", qPrintable(name), qPrintable(scene.description));
        return 0;
    }
    if (parser.positionalArguments().size() != 1 || !parser.isSet(out)) {
        std::fprintf(stderr, "usage: velk-screenshot SCENE --out FILE [options]; --help\n");
        return 2;
    }
    const QString sceneName = parser.positionalArguments().first();
    auto found = scenes().find(sceneName);
    if (found == scenes().end()) {
        std::fprintf(stderr, "unknown scene \"%s\"; --list shows them\n", qPrintable(sceneName));
        return 2;
    }
    const ThemeSpec* spec = specNamed(parser.value(skin));
    if (!spec) {
        std::fprintf(stderr, "unknown skin \"%s\"\n", qPrintable(parser.value(skin)));
        return 2;
    }
    const QString kind = parser.value(variant);
    ThemeSpec chosen = *spec;
    if (kind == QLatin1String("glossy"))
        chosen = spec->copyWith({.base = ThemeBase::glossy});
    else if (kind != QLatin1String("plain") && kind != QLatin1String("matte")) {
        std::fprintf(stderr, "unknown variant \"%s\"\n", qPrintable(kind));
        return 2;
    }

    const Locale locale = Locale::parse(parser.value(lang));
    if (parser.isSet(lang) && !AppLocalizations::delegate.isSupported(locale)) {
        std::fprintf(stderr, "unknown language \"%s\"\n", qPrintable(parser.value(lang)));
        return 2;
    }
    // The scenes keep their settings in a folder of their own, never in the
    // user's: the language chosen here is not saved over the user's choice.
    QTemporaryDir settings;
    setPrefs(std::make_unique<Prefs>(settings.path()));
    struct DropSettings {
        ~DropSettings() { setPrefs(nullptr); }
    } dropSettings;
    loadSavedLocale();  // every language's catalogue and own name, as at start-up
    if (parser.isSet(lang))
        setLocale(locale);

    loadDesktopFonts();
    AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
    skinNotifier().setTransitionDuration(0);
    auto theSkin =
        std::make_shared<const KestuSkin>(KestuSkin::fromSpec(chosen, false, kind == QLatin1String("matte")));
    skinNotifier().setValue(theSkin);
    const MaterialTheme theme = materialThemeFor(theSkin);
    QApplication::setPalette(theme.palette());
    QApplication::setFont(theme.font());
    // As the application root does: the language sets the direction, and
    // every scroll view scrolls the program's way.
    QApplication::setLayoutDirection(theme.layoutDirection);
    KestuScrollBehavior::install();

    ServerLink link;
    if (parser.isSet(demo) || parser.isSet(server)) {
        ServerChoice choice;
        choice.demo = parser.isSet(demo);
        choice.server = parser.value(server);
        choice.user = parser.value(user);
        choice.password = parser.value(password);
        if (!choice.demo && (choice.user.isEmpty() || choice.password.isEmpty())) {
            std::fprintf(stderr, "--server wants --user and --password\n");
            return 2;
        }
        QString error;
        if (!link.open(choice, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::fprintf(stderr, "signed in as %s\n", qPrintable(link.username()));
    }

    SceneOptions options;
    for (const QString& pair : parser.values(state)) {
        const qsizetype eq = pair.indexOf(u'=');
        options.state.insert(eq < 0 ? pair : pair.left(eq), eq < 0 ? QStringLiteral("1") : pair.mid(eq + 1));
    }
    const Scene& scene = found->second;
    options.size = scene.defaultSize;
    if (parser.isSet(width))
        options.size.setWidth(parser.value(width).toInt());
    if (parser.isSet(height))
        options.size.setHeight(parser.value(height).toInt());

    // Before the link and the application go.
    struct EndScenes {
        ~EndScenes() { runSceneEnds(); }
    } endScenes;
    QWidget* widget = scene.build(options);
    widget->resize(options.size);
    widget->show();
    QApplication::processEvents();
    if (scene.prepare)
        scene.prepare(widget, options);
    // A widget added by the preparation shows on a queued call and is laid
    // out on the request that follows: a few passes let both land.
    for (int pass = 0; pass < 3; ++pass)
        QApplication::processEvents();
    if (serverLink()) {
        // What the scene asked the server for arrives meanwhile.
        QEventLoop loop;
        QTimer::singleShot(std::max(0, parser.value(settle).toInt()), &loop, &QEventLoop::quit);
        loop.exec();
    }

    // What the window shows, from its backing store: the picture a user sees,
    // shadows and press effects included.
    const QPixmap picture = widget->screen()->grabWindow(widget->winId());
    if (picture.isNull() || !picture.save(parser.value(out), "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(parser.value(out)));
        return 1;
    }
    delete widget;
    return 0;
}

}  // namespace kestu::screenshot

int main(int argc, char** argv) { return kestu::screenshot::run(argc, argv); }
