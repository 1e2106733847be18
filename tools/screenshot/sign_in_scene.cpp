// The sign-in page, screen by screen: --state screen=welcome|login|code|
// register|credentials|verify|nickname, and errors=1 to press the screen's
// button with the fields as they are (showing its field errors).
#include "app/screens/auth_flow.h"
#include "app/widgets/skeuomorphic.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

using Screen = AuthFlow::Screen;
using Field = AuthFlow::Field;

// The cast is unchecked and holds because this scene's own builder returns an AuthFlow. Welcome,
// like any unknown screen name, matches no branch and leaves the flow on the screen it starts
// with.
void prepareSignIn(QWidget* widget, const SceneOptions& options)
{
    auto* flow = static_cast<AuthFlow*>(widget);
    const QString screen = options.state.value(QStringLiteral("screen"), QStringLiteral("welcome"));
    const bool errors = options.state.value(QStringLiteral("errors")) == QLatin1String("1");
    // Filled before the branches, so the address is there whichever screen follows. Only register
    // with errors replaces it, with one that lacks the ending.
    flow->field(Field::registerEmail)->setText(QStringLiteral("anna@example.org"));
    if (screen == QLatin1String("login")) {
        flow->go(Screen::login);
        if (errors)
            flow->doLogin();
    } else if (screen == QLatin1String("code")) {
        flow->go(Screen::codeLogin);
        flow->field(Field::codeUsername)->setText(QStringLiteral("anna"));
        if (errors)
            flow->doCodeLogin();
    } else if (screen == QLatin1String("register")) {
        flow->go(Screen::registration);
        // Without errors the screen keeps the full address set above; the button's method is
        // called directly, with no click.
        if (errors) {
            flow->field(Field::registerEmail)->setText(QStringLiteral("anna@example"));
            flow->goCredentials();
        }
    } else if (screen == QLatin1String("credentials")) {
        flow->go(Screen::credentials);
        flow->field(Field::registerUsername)->setText(QStringLiteral("anna"));
        flow->field(Field::registerPassword)->setText(QStringLiteral("12345"));
        if (errors)
            flow->doRegister();
    } else if (screen == QLatin1String("verify")) {
        // No code is typed here, so with errors the method meets whatever the field holds from the
        // start.
        flow->go(Screen::verify);
        if (errors)
            flow->doVerify();
    } else if (screen == QLatin1String("nickname")) {
        flow->go(Screen::googleUsername);
        if (errors)
            flow->doGoogleUsername();
    }
}

KESTU_SCENE(QStringLiteral("sign-in"),
            {QStringLiteral("The sign-in page (--state screen=..., errors=1)"), QSize(460, 900),
             [](const SceneOptions&) -> QWidget* {
                 // A static setting, made before the flow is built, so that the go() calls in
                 // prepareSignIn do not leave a screen caught halfway through its fade.
                 AuthFlow::setFadeDuration(0);
                 return new AuthFlow([] {});
             },
             prepareSignIn});

}  // namespace
}  // namespace kestu::screenshot
