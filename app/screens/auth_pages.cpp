// The sign-in screens, built one function each.
#include "app/screens/auth_flow.h"

#include <map>

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtCore/QVariantAnimation>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextDocument>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_accounts.h"
#include "app/net/config.h"
#include "app/net/google_auth.h"
#include "app/net/session.h"
#include "app/screens/auth_parts.h"
#include "app/text/handle_input.h"
#include "app/text/text_patterns.h"
#include "app/theme/theme.h"
#include "app/widgets/brand.h"
#include "app/widgets/controls.h"
#include "app/widgets/link_opener.h"
#include "app/widgets/skeuomorphic.h"
#include "app/widgets/toast.h"

namespace kestu {

using namespace authui;

// --- building ---

void AuthFlow::build()
{
    // The frame has to come first: addPage() hangs each page on `_pages`, which buildFrame()
    // creates. The other calls set the order in which refreshers are registered, and within a page
    // that order matters wherever two of them touch the same control.
    buildFrame();
    buildWelcome();
    buildLogin();
    buildCodeLogin();
    buildRegistration();
    buildCredentials();
    buildVerify();
    buildGoogleUsername();
    // All pages exist from the start and are only shown or hidden, so what was typed on one page
    // can still be read from another, as the verify page does with the e-mail.
    for (auto& page : _screens)
        page->widget->setVisible(page->screen == _screen);
}

// The column every screen sits in: the logo, the word mark, the pages and
// the way out of adding an account.
void AuthFlow::buildFrame()
{
    setAutoFillBackground(false);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the width of the viewport, so the column can shrink on a narrow window.
    // With the horizontal bar off, only vertical scrolling is left for a page taller than the
    // window.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);

    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    // Each page adds kGlowRoom at its own sides (see addPage), so it is taken off here: 20 -
    // kGlowRoom plus kGlowRoom puts the controls 20 pixels from the edge while the glow may still
    // paint into the margin.
    centre->setContentsMargins(20 - kGlowRoom, 24, 20 - kGlowRoom, 24);
    _column = new QWidget(holder);
    // The two glow margins are added on top, which leaves kColumnWidth for the controls
    // themselves.
    _column->setMaximumWidth(kColumnWidth + 2 * kGlowRoom);
    _column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column has the only stretch factor, so it takes the width first. Once it reaches its
    // maximum, the two empty stretches share what is left and keep it centred.
    centre->addStretch(0);
    centre->addWidget(_column, 1);
    centre->addStretch(0);

    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Together with the equal stretch at the end of the column this centres the content
    // vertically; both shrink to nothing when the content is taller than the window.
    column->addStretch(1);
    auto* logo = new AuthLogo(_column);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    _wordmark = makeLabel(_column, 34, true, Qt::AlignHCenter);
    _wordmark->setText(QStringLiteral("Velk"));
    column->addSpacing(8);
    column->addWidget(_wordmark);
    column->addSpacing(24);
    // Building lays out the fixed structure only. Whatever depends on language, theme or state is
    // set by a refresher, so a change to any of these shows up only after the refreshers have run
    // again.
    _refreshers.push_back([this] {
        _wordmark->setVisible(_screen != Screen::welcome);
        setTextColor(_wordmark, skinOf(this).text);
    });

    // One container holds all pages in a single vertical layout. Hidden widgets take no space
    // there, so the visible page sits directly under the word mark.
    auto* pages = new QWidget(_column);
    _pages = new QVBoxLayout(pages);
    _pages->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pages);

    auto* cancel = new TextButton(_column, kColumnWidth);
    cancel->setObjectName(QStringLiteral("cancel"));
    _cancelButton = cancel;
    column->addSpacing(12);
    column->addWidget(cancel, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // The arrow is a child of the page itself, not of the scrolled column, so it keeps its corner
    // position while the content scrolls beneath it.
    auto* arrow = new IconButton(Icons::arrowBack, 40, this);
    arrow->setObjectName(QStringLiteral("backArrow"));
    arrow->move(12, 12);
    _backArrow = arrow;
    _refreshers.push_back([this, cancel, arrow] {
        // Both conditions are needed: without a signed-in account there is nothing to return to,
        // and the page then offers no way out.
        const bool adding = session().addingAccount() && !session().accounts().empty();
        cancel->setText(strings(this).accountAddCancel());
        cancel->setVisible(adding);
        arrow->setVisible(adding);
        arrow->setToolTip(strings(this).accountAddCancel());
        // The arrow overlaps the scroll area, a sibling widget, and must stay on top of it to be
        // seen and pressed.
        arrow->raise();
        // An empty callback is how the refreshers here switch a control off while an operation
        // runs. The refresh after the operation has to put the real one back.
        const auto action = _busy ? Pressable::Callback() : [this] { cancelAdding(); };
        cancel->setOnTap(action);
        arrow->setOnTap(action);
    });

    // The holder was created without a parent; from here on the scroll area owns it.
    _scroll->setWidget(holder);
    // The page's backdrop shows through (setWidget turns filling on).
    holder->setAutoFillBackground(false);
}

void AuthFlow::buildWelcome()
{
    // The strings are looked up on each call rather than held, so the refreshers that copy this
    // lambda get the texts of the current language.
    const auto t = [this]() -> const AppLocalizations& { return strings(this); };

    // Without a title addPage() builds no back row, so this page has no "back" control and its
    // empty back action is never used.
    Page& page = addPage(Screen::welcome, {}, {});
    // Both buttons start with no label and no action; the refresher at the end of this function
    // supplies them.
    auto* logIn = new GlossyButton(QString(), {}, true, 0.8, {}, page.widget);
    auto* reg = new GlossyButton(QString(), {}, false, 0.8, {}, page.widget);
    page.controls[QStringLiteral("logIn")] = logIn;
    page.controls[QStringLiteral("register")] = reg;
    page.layout->addWidget(logIn);
    page.layout->addSpacing(12);
    page.layout->addWidget(reg);

    auto* divider = new QWidget(page.widget);
    auto* line = new QHBoxLayout(divider);
    line->setContentsMargins(0, 14, 0, 14);
    auto* left = new QFrame(divider);
    auto* right = new QFrame(divider);
    // The rules are plain filled frames one pixel high. Their colour is the Window colour of the
    // palette, which the refresher replaces, so without auto-fill nothing would be drawn.
    for (QFrame* rule : {left, right}) {
        rule->setFixedHeight(1);
        rule->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        rule->setAutoFillBackground(true);
    }
    auto* orText = makeLabel(divider, 13, false, Qt::AlignCenter);
    // The word stays on one line, since the two stretching rules beside it compete for the same
    // width.
    orText->setWordWrap(false);
    line->addWidget(left, 1);
    line->addSpacing(12);
    line->addWidget(orText);
    line->addSpacing(12);
    line->addWidget(right, 1);
    page.layout->addWidget(divider);

    auto* google = new ProviderButton(page.widget);
    page.controls[QStringLiteral("google")] = google;
    page.layout->addWidget(google);
    page.layout->addSpacing(12);
    addServerError(page);
    // Unlike the spinner of addSubmit(), this one does not replace a button: the buttons stay
    // visible while busy and merely lose their callbacks.
    auto* spinner = new Spinner(22, page.widget);
    page.layout->addWidget(spinner);
    auto* language = new LanguageButton(page.widget);
    page.controls[QStringLiteral("language")] = language;
    page.layout->addSpacing(8);
    page.layout->addWidget(language, 0, Qt::AlignHCenter);

    _refreshers.push_back([this, t, logIn, reg, google, spinner, language, left, right, orText] {
        const KestuSkin& skin = skinOf(this);
        logIn->setLabel(t().authLogIn());
        reg->setLabel(t().authRegister());
        logIn->setOnTap(_busy ? Pressable::Callback() : [this] { go(Screen::login); });
        reg->setOnTap(_busy ? Pressable::Callback() : [this] { go(Screen::registration); });
        google->setLabel(t().authContinueGoogle());
        google->setOnTap(_busy ? Pressable::Callback() : [this] { doGoogle(); });
        orText->setText(t().authOr());
        setTextColor(orText, skin.subtext);
        for (QFrame* rule : {left, right}) {
            QPalette palette = rule->palette();
            palette.setColor(QPalette::Window, skin.hairline);
            rule->setPalette(palette);
        }
        spinner->setVisible(_busy);
        // No chosen locale means the system language is followed. For a chosen one the language's
        // own name is shown, and a code missing from the map stands for itself: "xx" would be
        // labelled "xx".
        const auto& chosen = localeNotifier().value();
        QString name = t().languageSystem();
        if (chosen)
            name = languageEndonyms().value(chosen->languageCode, chosen->languageCode);
        language->setLabel(name);
        language->setOnTap(_busy ? Pressable::Callback() : [this] { openLanguagePicker(); });
    });
}

void AuthFlow::buildLogin()
{
    const auto t = [this]() -> const AppLocalizations& { return strings(this); };

    Page& page = addPage(
        Screen::login, [t] { return t().authLogIn(); }, [this] { go(Screen::welcome); });
    // Enter in the username moves on to the password instead of submitting. The hint is a lambda
    // without captures because addField() takes a plain function pointer; it receives the page as
    // its argument.
    addField(
        page, Field::loginUsername, [](const AuthFlow& f) { return strings(&f).authUsernameField(); }, false,
        std::nullopt, false, [this] { field(Field::loginPassword)->lineEdit()->setFocus(); });
    // The login, code, credentials and Google nickname pages all show this one string, so a text
    // left in it would also appear on the next of them.
    addError(page, &AuthFlow::_usernameError);
    // This password stays masked for good: it gets no eye button, and the refresher in addField()
    // applies `_obscure` to the two registration passwords only.
    addField(
        page, Field::loginPassword, [](const AuthFlow& f) { return strings(&f).authPassword(); }, true, std::nullopt,
        false, [this] { doLogin(); });
    addError(page, &AuthFlow::_passwordError);
    addTextButton(
        page, QStringLiteral("forgot"), [t] { return t().authForgot(); }, [this] { forgotPassword(); }, Qt::AlignRight);
    addServerError(page);
    addSubmit(
        page, [t] { return t().authLogIn(); }, [this] { doLogin(); });
    addTextButton(
        page, QStringLiteral("codeLogin"), [t] { return t().authCodeLogin(); }, [this] { openCodeLogin(); },
        Qt::AlignHCenter);
}

void AuthFlow::buildCodeLogin()
{
    const auto t = [this]() -> const AppLocalizations& { return strings(this); };

    // The page has two phases, told apart by `_codeSent`: first the username and a request for the
    // code, then the code field, the login and a button to send again.
    Page& page = addPage(
        Screen::codeLogin, [t] { return t().authCodeLogin(); }, [this] { go(Screen::login); });
    auto* note = makeLabel(page.widget, 14, false, Qt::AlignHCenter);
    page.layout->addWidget(note);
    page.layout->addSpacing(12);
    _refreshers.push_back([this, t, note] {
        note->setText(_codeSent ? t().authCodeSent() : t().authCodeHint());
        setTextColor(note, skinOf(this).subtext);
    });
    addField(
        page, Field::codeUsername, [](const AuthFlow& f) { return strings(&f).authUsernameField(); }, false,
        std::nullopt, false,
        [this] {
            if (_codeSent)
                doCodeLogin();
            else
                doSendCode();
        });
    addError(page, &AuthFlow::_usernameError);
    InsetField* code = addField(
        page, Field::code, [](const AuthFlow& f) { return strings(&f).authCodeField(); }, false, KeyboardType::number,
        false, [this] { doCodeLogin(); });
    // Once a code was requested the username is locked, so it stays the name the code belongs to.
    // addField() leaves the enabled state of this one field to this refresher.
    _refreshers.push_back([this, code] {
        code->setVisible(_codeSent);
        field(Field::codeUsername)->setEnabledInput(!_busy && !_codeSent);
    });
    addServerError(page);
    // The label is worked out on refresh but the action checks `_codeSent` when pressed, so a
    // change of the flag needs a refresh to keep the two in step.
    addSubmit(
        page, [this, t] { return _codeSent ? t().authLogIn() : t().authCodeSend(); },
        [this] {
            if (_codeSent)
                doCodeLogin();
            else
                doSendCode();
        });
    QWidget* again = addTextButton(
        page, QStringLiteral("sendAgain"), [t] { return t().authCodeSend(); }, [this] { sendCodeAgain(); },
        Qt::AlignHCenter);
    // addTextButton() sets only text and callback, so visibility can be controlled here without
    // the two refreshers conflicting.
    _refreshers.push_back([this, again] { again->setVisible(_codeSent); });
}

void AuthFlow::buildRegistration()
{
    const auto t = [this]() -> const AppLocalizations& { return strings(this); };

    Page& page = addPage(
        Screen::registration, [t] { return t().authCreateAccount(); }, [this] { go(Screen::welcome); });
    // The e-mail is asked for alone, ahead of the login and password. The field keeps its text
    // through the later steps.
    addField(
        page, Field::registerEmail, [](const AuthFlow& f) { return strings(&f).authEmail(); }, false,
        KeyboardType::email, false, [this] { goCredentials(); });
    addError(page, &AuthFlow::_emailError);
    addServerError(page);
    addSubmit(
        page, [t] { return t().authNext(); }, [this] { goCredentials(); });
}

void AuthFlow::buildCredentials()
{
    const auto t = [this]() -> const AppLocalizations& { return strings(this); };

    Page& page = addPage(
        Screen::credentials, [t] { return t().authChooseLogin(); }, [this] { go(Screen::registration); });
    // The handle flag limits typing with handleFormatters(). Enter leads from the username to the
    // password, then to the repeat field, and only there registers.
    addField(
        page, Field::registerUsername, [](const AuthFlow& f) { return strings(&f).authUsernameHandle(); }, false,
        std::nullopt, true, [this] { field(Field::registerPassword)->lineEdit()->setFocus(); });
    addError(page, &AuthFlow::_usernameError);
    addField(
        page, Field::registerPassword, [](const AuthFlow& f) { return strings(&f).authPassword(); }, true, std::nullopt,
        false, [this] { field(Field::registerRepeat)->lineEdit()->setFocus(); });
    addError(page, &AuthFlow::_passwordError);
    addField(
        page, Field::registerRepeat, [](const AuthFlow& f) { return strings(&f).authRepeatPassword(); }, true,
        std::nullopt, false, [this] { doRegister(); });
    addError(page, &AuthFlow::_repeatError);
    addServerError(page);
    addConsent(page);
    addSubmit(
        page, [t] { return t().authCreateAccount(); }, [this] { doRegister(); });
}

void AuthFlow::buildVerify()
{
    const auto t = [this]() -> const AppLocalizations& { return strings(this); };

    Page& page = addPage(
        Screen::verify, [t] { return t().authVerifyEmail(); }, [this] { go(Screen::welcome); });
    auto* body = makeLabel(page.widget, 14, false, Qt::AlignLeft);
    page.layout->addWidget(body);
    page.layout->addSpacing(12);
    // The address comes from the field on the registration page, read again on each refresh, so
    // that field must keep its text while this page is in use.
    _refreshers.push_back([this, t, body] {
        body->setText(t().authVerifyBody(trimmed(Field::registerEmail)));
        setTextColor(body, skinOf(this).subtext);
    });
    addField(
        page, Field::verificationCode, [](const AuthFlow& f) { return strings(&f).authVerifyCodeHint(); }, false,
        KeyboardType::number, false, [this] { doVerify(); });
    addServerError(page);
    addSubmit(
        page, [t] { return t().authVerify(); }, [this] { doVerify(); });
    QWidget* again = addTextButton(
        page, QStringLiteral("resend"), [t] { return t().authResend(); }, [this] { resend(); }, Qt::AlignHCenter);
    // This must be registered after addTextButton(), whose refresher sets the same callback from
    // `_busy` alone. Running later, this one has the last word and lets resendAllowed() decide.
    _refreshers.push_back([this, again] {
        // The cast holds because addTextButton() creates a TextButton in every case and only
        // returns it as a QWidget.
        static_cast<TextButton*>(again)->setOnTap(resendAllowed() ? Pressable::Callback([this] { resend(); })
                                                                  : Pressable::Callback());
    });
}

void AuthFlow::buildGoogleUsername()
{
    const auto t = [this]() -> const AppLocalizations& { return strings(this); };

    Page& page = addPage(
        Screen::googleUsername, [t] { return t().authCreateNickname(); }, [this] { go(Screen::welcome); });
    auto* body = makeLabel(page.widget, 14, false, Qt::AlignLeft);
    page.layout->addWidget(body);
    page.layout->addSpacing(12);
    addField(
        page, Field::googleNickname, [](const AuthFlow& f) { return strings(&f).authNicknameHint(); }, false,
        std::nullopt, true, [this] { doGoogleUsername(); });
    auto* status = makeLabel(page.widget, 13, false, Qt::AlignLeft);
    status->setObjectName(QStringLiteral("nickStatus"));
    status->setContentsMargins(6, 0, 6, 4);
    page.layout->addWidget(status);
    _refreshers.push_back([this, t, body, status] {
        const KestuSkin& skin = skinOf(this);
        body->setText(t().authNicknameBody());
        setTextColor(body, skin.subtext);
        // All four states are listed without a default, so a compiler with switch warnings on can
        // point here when a state is added.
        switch (_nickStatus) {
        case NickStatus::none:
            status->clear();
            break;
        case NickStatus::checking:
            status->setText(t().authChecking());
            setTextColor(status, skin.subtext);
            break;
        case NickStatus::available:
            status->setText(t().authAvailable());
            setTextColor(status, okGreen(skin));
            break;
        case NickStatus::taken:
            status->setText(t().authTaken());
            setTextColor(status, errorRed(skin));
            break;
        }
        // With no status the label is hidden, not just empty, so it takes up no height between the
        // field and the error.
        status->setVisible(_nickStatus != NickStatus::none);
    });
    addError(page, &AuthFlow::_usernameError);
    addServerError(page);
    addConsent(page);
    addSubmit(
        page, [t] { return t().commonContinue(); }, [this] { doGoogleUsername(); });
}

// skip
AuthFlow::Page& AuthFlow::addPage(Screen screen, const std::function<QString()>& title, std::function<void()> back)
{
    auto page = std::make_unique<Page>();
    page->screen = screen;
    // The container is reached through the layout's parent, so `_pages` must already sit on its
    // widget when this runs.
    page->widget = new QWidget(_pages->parentWidget());
    // The number is the position in the enum: welcome is "page0" and codeLogin "page6". Reordering
    // Screen would rename the pages.
    page->widget->setObjectName(QStringLiteral("page%1").arg(int(screen)));
    page->layout = new QVBoxLayout(page->widget);
    // Room at the sides and below lets the glow of the controls paint without being cut off at the
    // page's edge.
    page->layout->setContentsMargins(kGlowRoom, 0, kGlowRoom, kGlowRoom);
    page->layout->setSpacing(0);
    _pages->addWidget(page->widget);
    if (title) {
        // The back row: only the chevron reacts.
        auto* row = new QWidget(page->widget);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* chevron = new IconButton(Icons::chevronLeft, 40, row);
        chevron->setObjectName(QStringLiteral("back"));
        auto* caption = makeLabel(row, 20, true, Qt::AlignLeft | Qt::AlignVCenter);
        line->addWidget(chevron);
        line->addWidget(caption, 1);
        page->layout->addWidget(row);
        page->layout->addSpacing(16);
        page->controls[QStringLiteral("back")] = chevron;
        // Title and back action are captured by value, since the parameters are gone by the time
        // the refresher runs.
        _refreshers.push_back([this, chevron, caption, title, back] {
            caption->setText(title());
            setTextColor(caption, skinOf(this).text);
            chevron->setOnTap(_busy ? Pressable::Callback() : back);
        });
    }
    // The vector holds pointers, so the returned reference stays valid when later pages make it
    // grow; the builders and their helpers go on filling the page through it.
    _screens.push_back(std::move(page));
    return *_screens.back();
}

InsetField* AuthFlow::addField(Page& page, Field which, QString (*hint)(const AuthFlow&), bool obscured,
                               std::optional<KeyboardType> keyboard, bool handle, std::function<void()> submit)
{
    InsetField::Options options;
    options.obscure = obscured;
    // Correction would alter names, addresses and codes that have to be sent exactly as typed.
    options.autocorrect = false;
    if (keyboard)
        options.keyboardType = *keyboard;
    if (handle)
        options.inputFormatters = handleFormatters();
    // Enter is not switched off by an empty callback as the buttons are, so busy is checked at the
    // moment of the press. The text passed in is ignored.
    options.onSubmitted = [this, submit](const QString&) {
        if (!_busy)
            submit();
    };
    if (which == Field::googleNickname)
        options.onChanged = [this](const QString& text) { onNickChanged(text); };

    QWidget* trailing = nullptr;
    if (which == Field::registerPassword || which == Field::registerRepeat) {
        // The eye has no parent yet; it is handed to the field through `options.trailing`.
        auto* eye = new IconButton(Icons::visibilityOff, 36, nullptr);
        // The two names differ because both eyes are on the same page: with one name the second
        // would replace the first in `page.controls`.
        eye->setObjectName(which == Field::registerPassword ? QStringLiteral("eye") : QStringLiteral("eyeRepeat"));
        trailing = eye;
        page.controls[eye->objectName()] = eye;
        // Both eyes act on the single `_obscure` flag, so pressing either one reveals or masks
        // both passwords.
        _refreshers.push_back([this, eye] {
            eye->setIcon(_obscure ? Icons::visibilityOff : Icons::visibility);
            eye->setOnTap([this] { toggleObscure(); });
        });
    }
    options.trailing = trailing;

    auto* input = new InsetField(std::move(options), page.widget);
    input->setObjectName(QStringLiteral("field%1").arg(int(which)));
    // textEdited is emitted for the user's typing but not for setText(), so text set by the
    // program never changes which field counts as last edited.
    connect(input->lineEdit(), &QLineEdit::textEdited, this, [this, input] { _lastEdited = input; });
    // The vector is indexed by the enum value and grows on demand. After the login page it has 2
    // entries; codeUsername is 7, so it grows to 8 with entries 2 to 6 null until the later pages
    // fill them.
    if (_fields.size() <= std::size_t(which))
        _fields.resize(std::size_t(which) + 1, nullptr);
    _fields[std::size_t(which)] = input;
    page.layout->addWidget(input);
    page.layout->addSpacing(6);
    _refreshers.push_back([this, input, hint, which] {
        input->lineEdit()->setPlaceholderText(hint(*this));
        if (which == Field::registerPassword || which == Field::registerRepeat)
            input->setObscure(_obscure);
        // The code page enables its username by a stricter rule of its own; setting it here as
        // well would give the field two rules.
        if (which != Field::codeUsername)
            input->setEnabledInput(!_busy);
    });
    return input;
}

void AuthFlow::addError(Page& page, QString AuthFlow::*error)
{
    auto* label = makeLabel(page.widget, 12, false, Qt::AlignLeft);
    label->setContentsMargins(6, 0, 6, 4);
    page.layout->addWidget(label);
    page.layout->addSpacing(6);
    // The member pointer is followed on each refresh, so the label shows the current text. The
    // spacing stays when the label is hidden: under a field without an error, 6 from addField()
    // and 6 from here leave a gap of 12.
    _refreshers.push_back([this, label, error] {
        label->setText(this->*error);
        label->setVisible(!(this->*error).isEmpty());
        setTextColor(label, errorRed(skinOf(this)));
    });
}

void AuthFlow::addServerError(Page& page)
{
    auto* box = new ErrorBox(page.widget);
    box->setObjectName(QStringLiteral("serverError"));
    page.layout->addWidget(box);
    page.layout->addSpacing(12);
    // Every page has its own box but all read the same string, so a failure appears on whichever
    // page is visible.
    _refreshers.push_back([this, box] { box->setText(_serverError); });
}

void AuthFlow::addSubmit(Page& page, const std::function<QString()>& label, std::function<void()> action)
{
    auto* button = new GlossyButton(QString(), {}, true, 0.8, {}, page.widget);
    // Each page with a submit button uses this same object name, so a search by name has to start
    // from the page's widget, not from the whole AuthFlow.
    button->setObjectName(QStringLiteral("submit"));
    auto* spinner = new Spinner(28, page.widget);
    page.layout->addWidget(button);
    page.layout->addWidget(spinner);
    page.layout->addSpacing(8);
    page.controls[QStringLiteral("submit")] = button;
    // Button and spinner trade places: exactly one is visible on a shown page. The callback is
    // emptied too, so a hidden button has nothing to run.
    _refreshers.push_back([this, button, spinner, label, action] {
        button->setLabel(label());
        button->setOnTap(_busy ? Pressable::Callback() : action);
        button->setVisible(!_busy);
        spinner->setVisible(_busy);
    });
}

void AuthFlow::addConsent(Page& page)
{
    auto* row = new QWidget(page.widget);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(10);
    auto* box = new CheckBox(row);
    box->setObjectName(QStringLiteral("consent"));
    auto* text = new ConsentText([this] { toggleConsent(); }, [this](const QString& path) { openDoc(path); }, row);
    text->setObjectName(QStringLiteral("consentText"));
    line->addWidget(box, 0, Qt::AlignTop);
    line->addWidget(text, 1);
    page.layout->addWidget(row);
    page.controls[QStringLiteral("consent")] = box;
    page.controls[QStringLiteral("consentText")] = text;
    addError(page, &AuthFlow::_consentError);
    // The tick lives in `_consent`, which the credentials and Google nickname pages share, so
    // consent given on one also shows on the other.
    _refreshers.push_back([this, box, text] {
        const auto& t = strings(this);
        const KestuSkin& skin = skinOf(this);
        box->setChecked(_consent);
        box->setOnTap(_busy ? Pressable::Callback() : [this] { toggleConsent(); });
        // The text got its callbacks once, at construction, so the busy state is passed as the
        // last argument instead of by swapping a callback.
        text->set({t.authAcceptPrefix(), t.authAcceptTerms(), t.authAcceptMiddle(), t.authAcceptPrivacy()},
                  skin.subtext, skin.accentText, !_busy);
    });
}

QWidget* AuthFlow::addTextButton(Page& page, const QString& name, const std::function<QString()>& label,
                                 std::function<void()> action, Qt::Alignment alignment)
{
    auto* button = new TextButton(page.widget, kColumnWidth);
    button->setObjectName(name);
    page.layout->addWidget(button, 0, alignment);
    page.layout->addSpacing(4);
    page.controls[name] = button;
    // A page that needs another rule for its button, such as the resend rest, registers its own
    // refresher after this one and works on the returned widget.
    _refreshers.push_back([this, button, label, action] {
        button->setText(label());
        button->setOnTap(_busy ? Pressable::Callback() : action);
    });
    return button;
}
}  // namespace kestu
