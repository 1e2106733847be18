// velk-screenshot: draws a scene (a control set or a screen) offscreen with
// the chosen skin and state and writes it to a PNG.
//
//   velk-screenshot kit --skin dark --out /tmp/kit-dark.png
//   velk-screenshot kit --skin Light --variant glossy --state focus=1 --out kit.png
//   velk-screenshot sign-in --lang ar --width 420 --out /tmp/sign-in-ar.png
//   velk-screenshot shell --demo --out /tmp/shell.png      (signed in on the demo world)
//   velk-screenshot shell --server 127.0.0.1:8765 --user alice --password ... --out shell.png
//   velk-screenshot --list
//   velk-screenshot chat-list --live light:de --out live.png   (switched live, compared with a fresh drawing)
//   velk-screenshot chat-list --check-texts --langs all --widths 420,1280
//   velk-screenshot members-sheet --state ban --check-escape
//   velk-screenshot attachments --skin light --check-contrast --widths 420
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QCommandLineParser>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtCore/QEventLoop>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "app/theme/live_look.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/media/media_cache.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/desktop_fonts.h"
#include "app/theme/theme.h"
#include "app/widgets/scroll_behavior.h"
#include "tools/screenshot/scene_checks.h"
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

// Draws the scene in each language at each width and lists what is cut,
// overlaps or is not mirrored; 4 when anything is found.
int checkSceneTexts(const QString& sceneName, SceneOptions& options, const QString& langList,
                    const QString& widthList, const std::function<QWidget*()>& draw)
{
    QList<Locale> locales;
    if (langList == QLatin1String("all"))
        locales = AppLocalizations::supportedLocales();
    else
        for (const QString& code : langList.split(u',', Qt::SkipEmptyParts))
            locales << Locale::parse(code);
    // The mirrored drawing is set against one drawn left to right first.
    std::stable_partition(locales.begin(), locales.end(),
                          [](const Locale& l) { return l.languageCode != QLatin1String("ar"); });
    QList<int> sizes;
    for (const QString& w : widthList.split(u',', Qt::SkipEmptyParts))
        sizes << w.toInt();
    int faults = 0;
    for (const int w : sizes) {
        options.size.setWidth(w);
        std::optional<WidgetShape> leftToRight;
        for (const Locale& locale : locales) {
            setLocale(locale);
            QWidget* widget = draw();
            QStringList found = textFaults(drawnTexts(widget));
            const bool rightToLeft = widget->layoutDirection() == Qt::RightToLeft;
            if (!rightToLeft && !leftToRight)
                leftToRight = shapeOf(widget);
            else if (rightToLeft && leftToRight)
                found << unmirrored(*leftToRight, shapeOf(widget));
            delete widget;
            for (const QString& line : found)
                std::printf("%s %s %d: %s\n", qPrintable(sceneName), qPrintable(locale.languageCode), w,
                            qPrintable(line));
            faults += static_cast<int>(found.size());
        }
    }
    return faults == 0 ? 0 : 4;
}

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
    QCommandLineOption live(QStringLiteral("live"),
                            QStringLiteral("After drawing, switch to this skin (and language) in the same process, "
                                           "draw again and compare with the scene drawn fresh in them; the regions "
                                           "that differ are listed and the exit code is 3."),
                            QStringLiteral("skin[:lang]"));
    QCommandLineOption texts(QStringLiteral("texts"),
                             QStringLiteral("Write every text item drawn (text, rectangle, clip, widget, elided) "
                                            "as JSON."),
                             QStringLiteral("file"));
    QCommandLineOption checkTexts(QStringLiteral("check-texts"),
                                  QStringLiteral("Draw the scene in each of --langs at each of --widths and list the "
                                                 "texts cut without an ellipsis or overlapping, and an Arabic scene "
                                                 "that is not mirrored; the exit code is 4 when any is found."));
    QCommandLineOption checkEscape(QStringLiteral("check-escape"),
                                   QStringLiteral("Press Escape over the layers the scene opened (sheets, dialogs, "
                                                  "prompts) until none is left and list every press that did not "
                                                  "close the top one alone; the exit code is 5 when any is found."));
    QCommandLineOption checkContrast(QStringLiteral("check-contrast"),
                                     QStringLiteral("Draw the scene in the chosen skin at each of --widths and list "
                                                    "the texts barely seen against what is drawn under them; the "
                                                    "exit code is 6 when any is found."));
    QCommandLineOption langs(QStringLiteral("langs"), QStringLiteral("With --check-texts: codes, or all."),
                             QStringLiteral("codes"), QStringLiteral("all"));
    QCommandLineOption widths(QStringLiteral("widths"), QStringLiteral("With --check-texts: window widths."),
                              QStringLiteral("px,px"), QStringLiteral("420,1280"));
    parser.addOptions({list, out, skin, variant, width, height, scale, state, lang, demo, server, user, password,
                       settle, live, texts, checkTexts, checkEscape, checkContrast, langs, widths});
    parser.process(app);

    if (parser.isSet(list)) {
        for (const auto& [name, scene] : scenes())
            std::printf("%-16s %s\n", qPrintable(name), qPrintable(scene.description));
        return 0;
    }
    if (parser.positionalArguments().size() != 1 ||
        (!parser.isSet(out) && !parser.isSet(checkTexts) && !parser.isSet(checkEscape) &&
         !parser.isSet(checkContrast))) {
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
    // As the application root does: the skin and the language set the
    // palette, font and direction, on every change; every scroll view
    // scrolls the program's way.
    applyApplicationLook();
    QObject::connect(&skinNotifier(), &SkinNotifier::changed, &app, &applyApplicationLook);
    QObject::connect(&localeNotifier(), &LocaleNotifier::changed, &app, &applyApplicationLook);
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

    // The checks draw a scene more than once: each drawing must be taken at
    // the same moment of its animations, so time moves only when stepped.
    std::optional<SteppedTime> stepped;
    // The live check steps the program's clock as well: a drawing's next
    // frame and its rings must land before the picture is taken. The texts
    // checks draw each scene in every language and leave the scenes' waits
    // for their timers on the real clock.
    if (parser.isSet(live) || parser.isSet(checkTexts) || parser.isSet(texts) || parser.isSet(checkEscape) ||
        parser.isSet(checkContrast))
        stepped.emplace(parser.isSet(live));
    constexpr int kRestMs = 1200;  // long enough for entrances and the skin's blend to end
    // A caret that blinks on the real clock would stand on in one drawing and
    // off in the next.
    QApplication::setCursorFlashTime(0);
    // Pictures fetched and decoded off the event loop land when a busy machine
    // lets them: a drawing waits for them (on the real clock, the stepped one
    // standing still) rather than for a fixed time. Bounded, for a scene whose
    // loads wait for a server that never answers.
    const auto waitForLoads = [] {
        QElapsedTimer waited;
        waited.start();
        int quietPasses = 0;
        while (quietPasses < 3 && waited.elapsed() < 20'000) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            const bool busy = QThreadPool::globalInstance()->activeThreadCount() > 0 ||
                              (serverLink() && mediaCache().runningDownloads() > 0);
            quietPasses = busy ? 0 : quietPasses + 1;
            if (busy)
                QThread::msleep(5);
        }
    };
    const int settleMs = std::max(0, parser.value(settle).toInt());
    // How long a drawing takes on the stepped clock: its preparation may
    // step it too.
    std::int64_t drawLength = 0;
    std::int64_t bornAt = 0;  // when the drawing on screen began
    const auto draw = [&]() -> QWidget* {
        const std::int64_t began = stepped ? stepped->nowMs() : 0;
        bornAt = began;
        QWidget* widget = scene.build(options);
        widget->resize(options.size);
        widget->show();
        QApplication::processEvents();
        if (scene.prepare)
            scene.prepare(widget, options);
        // A widget added by the preparation shows on a queued call and is
        // laid out on the request that follows: a few passes let both land.
        for (int pass = 0; pass < 3; ++pass)
            QApplication::processEvents();
        if (serverLink()) {
            // What the scene asked the server for arrives meanwhile.
            QEventLoop loop;
            QTimer::singleShot(settleMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        waitForLoads();
        if (stepped) {
            stepped->run(kRestMs);
            drawLength = stepped->nowMs() - began;
        }
        return widget;
    };
    // What the window shows, from its backing store: the picture a user sees,
    // shadows and press effects included.
    const auto grab = [](QWidget* widget) { return widget->screen()->grabWindow(widget->winId()).toImage(); };
    // Lightly compressed: zlib at its default level took a tenth of a
    // drawing's processor.
    const auto save = [](const QImage& picture, const QString& file) {
        if (picture.isNull() || !picture.save(file, "PNG", 90)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(file));
            return false;
        }
        return true;
    };

    if (parser.isSet(checkTexts))
        return checkSceneTexts(sceneName, options, parser.value(langs), parser.value(widths), draw);
    if (parser.isSet(checkContrast)) {
        int faults = 0;
        for (const QString& w : parser.value(widths).split(u',', Qt::SkipEmptyParts)) {
            options.size.setWidth(w.toInt());
            QWidget* widget = draw();
            const QStringList found = contrastFaults(drawnTexts(widget), grab(widget));
            delete widget;
            for (const QString& line : found)
                std::printf("%s %s %s: %s\n", qPrintable(sceneName), qPrintable(parser.value(skin)), qPrintable(w),
                            qPrintable(line));
            faults += int(found.size());
        }
        std::fflush(stdout);
        return faults == 0 ? 0 : 6;
    }

    QWidget* widget = draw();
    if (parser.isSet(checkEscape)) {
        const QStringList faults = escapeFaults(widget->window(), [&] {
            for (int pass = 0; pass < 3; ++pass)
                QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (stepped)
                stepped->run(kRestMs);
        });
        for (const QString& line : faults)
            std::printf("%s escape: %s\n", qPrintable(sceneName), qPrintable(line));
        std::fflush(stdout);
        delete widget;
        return faults.isEmpty() ? 0 : 5;
    }
    if (parser.isSet(texts)) {
        QFile file(parser.value(texts));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(parser.value(texts)));
            return 1;
        }
        file.write(QJsonDocument(textsJson(drawnTexts(widget))).toJson());
    }
    if (!parser.isSet(live)) {
        const bool saved = save(grab(widget), parser.value(out));
        delete widget;
        return saved ? 0 : 1;
    }

    // The live switch: the scene stays up while the skin and the language
    // change under it, as they do when the user picks them. Several targets
    // switch one after another, each from the fresh drawing before it.
    const QStringList targets = parser.value(live).split(u',', Qt::SkipEmptyParts);
    QString base = parser.value(out);
    base.replace(QRegularExpression(QStringLiteral("\\.png$")), QString());
    int differing = 0;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QString& target = targets[i];
        const QString targetSkin = target.section(u':', 0, 0);
        const QString targetLang = target.section(u':', 1, 1);
        const ThemeSpec* nextSpec = specNamed(targetSkin);
        if (!nextSpec) {
            std::fprintf(stderr, "unknown skin \"%s\"\n", qPrintable(targetSkin));
            delete widget;
            return 2;
        }
        const ThemeSpec nextChosen =
            kind == QLatin1String("glossy") ? nextSpec->copyWith({.base = ThemeBase::glossy}) : *nextSpec;
        if (!targetLang.isEmpty()) {
            const Locale nextLocale = Locale::parse(targetLang);
            if (!AppLocalizations::delegate.isSupported(nextLocale)) {
                std::fprintf(stderr, "unknown language \"%s\"\n", qPrintable(targetLang));
                delete widget;
                return 2;
            }
            setLocale(nextLocale);
        }
        skinNotifier().setTransitionDuration(200);
        skinNotifier().setValue(std::make_shared<const KestuSkin>(
            KestuSkin::fromSpec(nextChosen, false, kind == QLatin1String("matte"))));
        stepped->run(kRestMs);
        waitForLoads();
        stepped->run(16);
        const QImage switched = grab(widget);
        // The fresh drawing begins when the switched one did and is taken as
        // old, so what turns with the clock or an animation (a loading ring,
        // a spinner) stands at the same turn.
        const std::int64_t age = stepped->nowMs() - bornAt;
        delete widget;
        skinNotifier().setTransitionDuration(0);
        stepped->rewindTo(bornAt);
        widget = draw();
        stepped->run(int(std::max<std::int64_t>(kRestMs, age - drawLength)) - 16);
        waitForLoads();
        stepped->run(16);
        const QImage drawnFresh = grab(widget);
        const QString stem = targets.size() == 1 ? base : base + QLatin1Char('-') + QString::number(i + 1);
        // Compared as grabbed: only the pictures of a switch that differs are
        // worth encoding (a check draws hundreds that match).
        const QList<QRect> regions = differingRegions(switched, drawnFresh);
        if (!regions.isEmpty() &&
            (!save(switched, stem + QStringLiteral(".png")) || !save(drawnFresh, stem + QStringLiteral("-fresh.png")))) {
            delete widget;
            return 1;
        }
        for (const QRect& r : regions)
            std::printf("%s: after the switch to %s differs at %d,%d %dx%d: %s\n", qPrintable(sceneName),
                        qPrintable(target), r.x(), r.y(), r.width(), r.height(),
                        qPrintable(widgetPath(widget, r.center())));
        differing += static_cast<int>(regions.size());
    }
    std::fflush(stdout);
    delete widget;
    return differing == 0 ? 0 : 3;
}

}  // namespace kestu::screenshot

int main(int argc, char** argv) { return kestu::screenshot::run(argc, argv); }
