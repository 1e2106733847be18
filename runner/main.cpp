// The program `kestu`: reads its command line, hands a post link to a running
// copy, loads the Steam client library when it lies beside the program, and
// runs the application in the main window.
#include <QtCore/QStringList>
#include <QtWidgets/QApplication>

#include "app/boot/main.h"
#include "app/boot/root_views.h"
#include "app/core/single_instance.h"
#include "app/desktop/desktop_chrome.h"
#include "app/desktop/desktop_window.h"
#include "platform/desktop_shell.h"
#include "app/screens/app_shell.h"
#include "app/screens/shell/shell_chrome.h"
#include "platform/app_links.h"
#include "platform/program_image.h"
#include "platform/steam_client.h"
#include "runner/host_window.h"
#include "runner/voice/native_audio.h"

// The linker merges each kind of literal and constant pool (strings of each
// width and alignment, constants of each size) into one block of .rodata,
// placed where the first object that holds that kind lies. One entry of each
// kind here, in the program's first objects, puts every block at the front
// of .rodata, together, right after the start's own tables: left to the
// link order, a parser library brought the first of some kinds, and each
// block the start reads then mapped the unread tables around it.
asm(R"(
    .pushsection .rodata.str1.1,"aMS",@progbits,1
    .asciz ""
    .popsection
    .pushsection .rodata.str1.8,"aMS",@progbits,1
    .p2align 3
    .asciz ""
    .popsection
    .pushsection .rodata.str1.16,"aMS",@progbits,1
    .p2align 4
    .asciz ""
    .popsection
    .pushsection .rodata.str2.2,"aMS",@progbits,2
    .p2align 1
    .short 0
    .popsection
    .pushsection .rodata.str4.4,"aMS",@progbits,4
    .p2align 2
    .long 0
    .popsection
    .pushsection .rodata.cst2,"aM",@progbits,2
    .p2align 1
    .short 0
    .popsection
    .pushsection .rodata.cst4,"aM",@progbits,4
    .p2align 2
    .long 0
    .popsection
    .pushsection .rodata.cst8,"aM",@progbits,8
    .p2align 3
    .quad 0
    .popsection
    .pushsection .rodata.cst16,"aM",@progbits,16
    .p2align 4
    .quad 0, 0
    .popsection
    .pushsection .rodata.cst32,"aM",@progbits,32
    .p2align 5
    .quad 0, 0, 0, 0
    .popsection
)");

namespace {

constexpr char kPostLinkPrefix[] = "kestu://post/";

// The arguments without the program's own path; one that is not valid UTF-8
// becomes an empty text.
QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        QString text = QString::fromUtf8(bytes);
        if (text.toUtf8() != bytes)
            text.clear();
        arguments << text;
    }
    return arguments;
}

bool isPostLink(const QString& argument)
{
    // Byte for byte: another letter case is not the link.
    return argument.toUtf8().startsWith(kPostLinkPrefix);
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList arguments = argumentsOf(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velk"));
    QCoreApplication::setApplicationName(QStringLiteral("Velk"));

    // A running copy takes the link: nothing else is done here.
    if (arguments.size() == 1 && isPostLink(arguments.front()) && kestu::SingleInstance::sendLink(arguments.front()))
        return 0;

    kestu::platform::SteamClient steam;
    steam.loadFrom(kestu::platform::SteamClient::programFolder());
    if (steam.isLoaded() && !arguments.contains(QStringLiteral("--kestu-impeller")))
        arguments << QStringLiteral("--kestu-renderer-skia");

    QApplication application(argc, argv);
    kestu::HostWindow window;

    kestu::HostHooks hooks;
    hooks.arguments = arguments;
    // The desktop host owns the window's frame, tray and notifications; the
    // root view sits inside its caption bar and zoom.
    kestu::desktopWindow().setPlatform(kestu::platform::makeWindowHost(&window), kestu::platform::makeSystemTray(),
                                       kestu::platform::makeNotifier());
    hooks.showRoot = [&window](QWidget* root) {
        window.showRoot(new kestu::DesktopChrome(kestu::desktopWindow(), root));
    };
    hooks.bringToFront = [] { kestu::desktopWindow().bringToFront(); };
    hooks.onLink = [](const QString& link) { kestu::platform::appLinks().deliver(link); };
    // The loader is done with the relocation tables of the program and of
    // its libraries; by the first frame those of the window system and of
    // the first screen are loaded too. Given back once then, so that the
    // start does not wait for it.
    hooks.firstFrameDrawn = [] { kestu::platform::releaseLoadTimeTables(); };
    // A post link that no running copy took is the application's to open.
    if (arguments.size() == 1 && isPostLink(arguments.front()))
        kestu::platform::appLinks().setInitialLink(arguments.front());
    // Queued: a copy that hands over decides before the event loop runs.
    hooks.quit = [](int code) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    };
    // The microphone stage answers "kestu/audio" before any call opens the microphone.
    kestu::installNativeAudio();
    // After the splash the root view shows the main shell, with its bars.
    kestu::installShellChrome();
    kestu::setShellFactory([](bool signedIn) -> QWidget* { return new kestu::AppShell(signedIn); });
    auto starting = kestu::appMain(std::move(hooks));

    const int code = QApplication::exec();
    // The tray and the window host go while the application still exists.
    kestu::setDesktopWindow(nullptr);
    steam.shutdown();
    return code;
}
