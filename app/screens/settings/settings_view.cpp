/*
 * Builds the settings home anew on each change of staff role, language or skin, so its rows hold
 * plain strings read at that moment. A page gets a row only if it is registered, so
 * installSettingsScreens() has to run before the view is built. A tap makes the page widget and
 * passes it, with a function that yields its title, to the shell through SettingsActions, whose
 * callbacks hold the shell weakly. The language sheet only sets the locale and closes; the
 * locale's change signal then renews the text. The update row follows the updater's state without
 * a rebuild of the view.
 */
#include "app/screens/settings/settings_view.h"
#include "app/screens/settings/storage_screen.h"
#include "app/screens/settings/style_view.h"

#include <cmath>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/apps/builder/builder_hooks.h"
#include "app/apps/builder/my_apps_screen.h"
#include "app/core/app_version.h"
#include "app/core/browser_launch.h"
#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/desktop/desktop_update.h"
#include "app/net/session.h"
#include "app/screens/app_shell.h"
#include "app/screens/settings/account_screen.h"
#include "app/screens/settings/admin_screen.h"
#include "app/screens/settings/appearance_settings.h"
#include "app/screens/settings/blocked_screen.h"
#include "app/screens/settings/diagnostics_screen.h"
#include "app/screens/settings/feedback_screen.h"
#include "app/screens/settings/frame_stats.h"
#include "app/screens/settings/moderation_screen.h"
#include "app/screens/settings/onboarding.h"
#include "app/screens/settings/testers_screen.h"
#include "app/screens/settings/privacy_settings.h"
#include "app/screens/settings/settings_rows.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme_definition.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/sheet_kit.h"

namespace kestu {

namespace {

// Each module keeps its own tile colour.
const QColor kSettingsTileAppearance(0xaf, 0x52, 0xde);
const QColor kSettingsTileChatList(0x34, 0x8f, 0xf2);
const QColor kSettingsTileChats(0x30, 0xb0, 0x6a);
const QColor kSettingsTileCalls(0xff, 0x9f, 0x0a);
const QColor kSettingsTilePrivacy(0x5e, 0x5c, 0xe6);
const QColor kSettingsTileStorage(0x64, 0x74, 0x8b);
const QColor kSettingsTileLanguage(0x0a, 0x9d, 0xc2);
const QColor kSettingsTileAdvanced(0xe0, 0x4f, 0x5f);
const QColor kSettingsTileBots(0x26, 0xa6, 0x9a);
const QColor kSettingsTileApps(0x8e, 0x6c, 0xef);
const QColor kSettingsTileFeedback(0xf2, 0x6b, 0x3a);
const QColor kSettingsTileAccount(0x3d, 0x7b, 0xd9);

constexpr int kSettingsSideMargin = 16;
constexpr int kSettingsGroupGap = 18;

// Looks the code up among the languages' own names. A code missing from that table is returned as
// it is, so a locale without an entry still gets a label.
QString settingsLanguageName(const QString& code)
{
    const auto& names = languageEndonyms();
    const auto it = names.constFind(code);
    return it == names.constEnd() ? code : *it;
}

QWidget* settingsGap(int height)
{
    auto* gap = new QWidget;
    gap->setFixedHeight(height);
    return gap;
}

// The caption with the card under it, as one group.
QWidget* settingsGroup(const QString& caption, SettingsPanel* panel)
{
    auto* group = new QWidget;
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    if (!caption.isEmpty())
        column->addWidget(new SectionLabel(caption));
    column->addWidget(panel);
    return group;
}

class SettingsTextLine : public QWidget {
public:
    SettingsTextLine(QString text, int pixels, bool bold, bool secondary, Qt::Alignment align)
        : _text(std::move(text))
        , _pixels(pixels)
        , _bold(bold)
        , _secondary(secondary)
        , _align(align)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // lineFont() reads _pixels and _bold, so it may run only after the initialisers have set
        // them. The 6 px come on top of the font's own height: a font 20 px high gives a line of
        // 26 px.
        setFixedHeight(QFontMetrics(lineFont()).height() + 6);
        followSkin(this);
    }
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(lineFont());
        p.setPen(_secondary ? skinOf(this).subtext : skinOf(this).text);
        p.drawText(rect(), int(_align | Qt::AlignVCenter) | Qt::TextSingleLine, _text);
    }

private:
    QFont lineFont() const
    {
        QFont f = font();
        f.setPixelSize(textPx(_pixels));
        f.setWeight(_bold ? QFont::Bold : QFont::Normal);
        return f;
    }
    QString _text;
    int _pixels;
    bool _bold;
    bool _secondary;
    Qt::Alignment _align;
};

}  // namespace

QString settingsVersionLine() { return QStringLiteral("v%1 beta").arg(QLatin1String(kAppVersion)); }

// --- UpdateRow ----------------------------------------------------------------------------------

UpdateRow::UpdateRow(DesktopUpdate& update, QWidget* parent)
    : ModuleRow(Icons::systemUpdate, QColor(), appStrings().settingsUpdate(), {}, {}, {}, parent)
    , _update(&update)
{
    // The updater's signal moves the row from state to state. The skin's signal is needed too,
    // because refresh() hands over fixed colours for the icons. With the row as receiver, both
    // connections end when it is deleted.
    connect(&update, &DesktopUpdate::changed, this, &UpdateRow::refresh);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, &UpdateRow::refresh);
    refresh();
}

// The tap action of the idle, checking and failed states. Where the updater can replace the app
// itself, it is asked to check again; otherwise the user is sent to the download page in the
// browser.
void UpdateRow::runIdleAction()
{
    if (!_update)
        return;
    if (_update->canSelfUpdate())
        runLogged(_update->check(), QStringLiteral("update: check from settings"));
    else
        openInBrowser(_update->downloadPage());
}

// The same row object serves all states, so each case has to set subtitle, trailing icon and tap
// action. Whatever a case left out would stay on from the state before.
void UpdateRow::refresh()
{
    if (!_update)
        return;
    const KestuSkin& skin = skinOf(this);
    const AppLocalizations& strings = appStrings();
    const UpdateState state = _update->state();
    const QString version = _update->version().value_or(QString());
    // Progress is a fraction, so 0.426 becomes 43 percent; with no progress known yet it reads 0.
    const int percent = int(std::lround(_update->progress().value_or(0.0) * 100));
    const bool available = state == UpdateState::available;
    auto idle = [this] { runIdleAction(); };

    setTitle(strings.settingsUpdate());
    setTitleBold(available);
    setIcon(Icons::systemUpdate, available ? skin.success : skin.subtext);
    switch (state) {
    case UpdateState::idle:
        if (_update->canSelfUpdate()) {
            setSubtitle(strings.settingsUpdateLatest());
            setTrailing(Icons::refresh);
        } else {
            setSubtitle(strings.settingsUpdateDownload());
            setTrailing(Icons::openInNew);
        }
        setOnTap(idle);
        break;
    case UpdateState::checking:
        setSubtitle(strings.settingsUpdateChecking());
        setTrailing(Icons::hourglassEmpty);
        setOnTap(idle);
        break;
    case UpdateState::available:
        setSubtitle(strings.settingsUpdateAvailable(version));
        setTrailing(Icons::download, skin.success);
        setOnTap([this] {
            if (_update)
                runLogged(_update->update(), QStringLiteral("update: from settings"));
        });
        break;
    case UpdateState::downloading:
        setSubtitle(strings.settingsUpdateProgress(version, percent));
        setTrailing(Icons::downloading);
        // An empty action takes away the one set for the available state, so a second tap can't
        // start the download again. The ready and installing cases clear it for the same reason.
        setOnTap({});
        break;
    case UpdateState::ready:
        setSubtitle(strings.settingsUpdateReady(version));
        setTrailing(Icons::restartAlt);
        setOnTap({});
        break;
    case UpdateState::installing:
        setSubtitle(strings.settingsUpdateInstalling(version));
        setTrailing(Icons::restartAlt);
        setOnTap({});
        break;
    case UpdateState::failed:
        setSubtitle(strings.settingsUpdateFailed());
        setTrailing(Icons::refresh);
        setOnTap(idle);
        break;
    }
}

// --- LanguageSheet ------------------------------------------------------------------------------

LanguageSheet::LanguageSheet(QWidget* window)
    : QWidget(window)
    , _card(new QWidget(this))
{
    // Closing the sheet deletes it on a later turn of the event loop, so a row may call close()
    // from inside its own tap.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    followSkin(this);
    // The sheet is a child of the window but in none of its layouts, so it has to watch the
    // window's resizes and follow them through place().
    window->installEventFilter(this);
    auto* scroll = new QScrollArea(_card);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);
    scroll->setWidget(list);
    auto* outer = new QVBoxLayout(_card);
    outer->setContentsMargins(0, 8, 0, 0);
    outer->addWidget(scroll);

    auto addRow = [&](const QString& code, const QString& label) {
        auto* row = new ModuleRow(Icon{}, QColor(), label, {}, {}, {});
        // The code travels on the row itself, where codeOf() reads it back to decide the tick. An
        // empty code marks the system row.
        row->setProperty("languageCode", code);
        row->setOnTap([this, code] {
            // An empty code clears the stored choice, which puts the app back on the system's
            // language. A code such as ru gives a Locale with only its language part set.
            kestu::setLocale(code.isEmpty() ? std::nullopt : std::optional<Locale>(Locale{code, {}, {}}));
            close();
        });
        row->setChevron(false);
        column->addWidget(row);
        _rows.append(row);
    };
    addRow(QString(), appStrings().languageSystem());
    for (const Locale& locale : AppLocalizations::supportedLocales())
        addRow(locale.languageCode, settingsLanguageName(locale.languageCode));
    // The tick and the system row's name follow the language and the skin
    // while the sheet is open.
    const auto mark = [this] {
        // With no stored choice the system row alone is ticked. With ru chosen, the row whose code
        // is ru gets the tick and the others get an empty icon, which clears a tick left from
        // before.
        const std::optional<Locale>& chosen = localeNotifier().value();
        for (ModuleRow* row : _rows) {
            const QString code = codeOf(row);
            if (code.isEmpty())
                row->setTitle(appStrings().languageSystem());
            const bool ticked = code.isEmpty() ? !chosen.has_value() : chosen && chosen->languageCode == code;
            row->setTrailing(ticked ? Icons::check : Icon{}, skinOf(this).accent);
        }
    };
    onLanguageChange(this, mark);
    onSkinChange(this, mark);
    place();
    returnFocusOnHide(this);
    // A child made after its window is already on screen stays hidden until shown, and raise()
    // puts it over its siblings. Focus is taken so that Escape reaches keyPressEvent().
    show();
    raise();
    setFocus();
}

QString LanguageSheet::codeOf(const ModuleRow* row) { return row->property("languageCode").toString(); }

// Covers the whole window and sets the card at the bottom centre, at most 560 px wide and three
// quarters of the window high. In a window of 1000 by 800 with 3 rows the height is 16 + 24 + 174
// = 214, so the card lies at x 220, y 586. With 12 rows the sum is 736, which is cut to 600, and
// the list scrolls. The row count matters here, so the constructor calls this only after adding
// the rows.
void LanguageSheet::place()
{
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    const int cardWidth = std::min(width(), 560);
    const int cardHeight = std::min(int(height() * 0.75), 16 + 24 + 58 * int(_rows.size()));
    _card->setGeometry((width() - cardWidth) / 2, height() - cardHeight, cardWidth, cardHeight);
    update();
}

bool LanguageSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void LanguageSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}

void LanguageSheet::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), withOpacity(Qt::black, 0.4));
    // The sheet: rounded at the top only.
    const QRectF card = _card->geometry();
    const double r = 20;
    QPainterPath shape;
    // The outline starts at the bottom left and runs clockwise. Each quadTo takes the card's
    // corner as its control point, which bends the edge over the last 20 px. The bottom corners
    // stay square because they touch the window's edge.
    shape.moveTo(card.left(), card.bottom() + 1);
    shape.lineTo(card.left(), card.top() + r);
    shape.quadTo(card.left(), card.top(), card.left() + r, card.top());
    shape.lineTo(card.right() + 1 - r, card.top());
    shape.quadTo(card.right() + 1, card.top(), card.right() + 1, card.top() + r);
    shape.lineTo(card.right() + 1, card.bottom() + 1);
    shape.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(skin.surface.isValid() ? skin.surface : skin.panel);
    p.drawPath(shape);
    // The grab handle.
    p.setBrush(withOpacity(skin.subtext, 0.5));
    p.drawRoundedRect(QRectF(card.center().x() - 18, card.top() + 8, 36, 4), 2, 2);
}

void LanguageSheet::mousePressEvent(QMouseEvent*)
{
    // A press on the scrim closes the sheet; presses on the card reach its rows.
    close();
}

void LanguageSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- SettingsView -------------------------------------------------------------------------------

SettingsView::SettingsView(SettingsActions actions, QWidget* parent)
    : QWidget(parent)
    , _actions(std::move(actions))
    , _scroll(new QScrollArea(this))
{
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);

    // Each of these changes which rows exist or what they show. Each leads to a full rebuild,
    // since texts and values are copied into the rows when the rows are made.
    connect(&session().staffRole, &ChangeNotifier::changed, this, &SettingsView::rebuild);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &SettingsView::rebuild);
    connect(&skinNotifier(), &SkinNotifier::changed, this, &SettingsView::rebuild);
    rebuild();
}

// Makes the page first and opens it only if there is one. The title goes along as a function that
// reads appStrings() on each call, so a header that asks again after a language change gets the
// new text. The body has no parent at this point and is handed over to openInner.
void SettingsView::open(SettingsPage page, QString (AppLocalizations::*title)() const)
{
    if (!_actions.openInner)
        return;
    if (QWidget* body = makeSettingsPage(page, _actions))
        _actions.openInner([title] { return (appStrings().*title)(); }, body);
}

QWidget* SettingsView::moduleRow(SettingsPage page, Icon icon, QColor tile, QString (AppLocalizations::*title)() const,
                                 const QString& subtitle, const QString& value)
{
    // Returns null for a page that isn't registered; panelOf in rebuild() drops such rows, so
    // callers needn't test for them. The question is asked afresh at each rebuild.
    if (!settingsPageRegistered(page))
        return nullptr;
    return new ModuleRow(icon, tile, (appStrings().*title)(), subtitle, value, [this, page, title] { open(page, title); });
}

void SettingsView::rebuild()
{
    const AppLocalizations& strings = appStrings();
    // An empty role means no staff groups. Any other role gets them, but only admin and head_admin
    // also get the admin row, so another staff role has at most the advanced row in the first
    // card.
    const QString role = session().staffRole.value();
    const bool staff = !role.isEmpty();
    const bool admin = role == QLatin1String("admin") || role == QLatin1String("head_admin");

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kSettingsSideMargin, 20, kSettingsSideMargin, 28);
    column->setSpacing(0);
    auto panelOf = [](const QList<QWidget*>& rows) -> SettingsPanel* {
        // The panel gets only real rows. If none are left the result is null, and addGroup then
        // leaves out the gap and the caption too, so no empty card or stray heading shows.
        QList<QWidget*> shown;
        for (QWidget* row : rows)
            if (row)
                shown.append(row);
        return shown.isEmpty() ? nullptr : new SettingsPanel(shown);
    };
    auto addGroup = [&](const QString& caption, SettingsPanel* panel) {
        if (!panel)
            return;
        column->addWidget(settingsGap(kSettingsGroupGap));
        column->addWidget(settingsGroup(caption, panel));
    };

    column->addWidget(new SettingsTextLine(strings.settingsTitle(), 28, true, false, Qt::AlignLeading));

    if (staff) {
        QWidget* adminRow = nullptr;
        if (admin) {
            adminRow = moduleRow(SettingsPage::admin, Icons::adminPanelSettings, QColor(), &AppLocalizations::adminPanel,
                                 strings.adminPanelSub());
        }
        addGroup({}, panelOf({adminRow, moduleRow(SettingsPage::advanced, Icons::tune, kSettingsTileAdvanced,
                                                  &AppLocalizations::settingsModuleAdvanced,
                                                  strings.settingsModuleAdvancedSub())}));
    }

    const std::optional<Locale>& chosen = localeNotifier().value();
    const QString language = chosen ? settingsLanguageName(chosen->languageCode) : strings.languageSystem();
    // Built directly and not through moduleRow(), because it opens a sheet and has no registered
    // page behind it. It is always present, so this group never comes out empty.
    auto* languageRow = new ModuleRow(Icons::translate, kSettingsTileLanguage, strings.settingsLanguage(), {},
                                      language, [this] { pickLanguage(); });
    addGroup({}, panelOf({
                     moduleRow(SettingsPage::appearance, Icons::palette, kSettingsTileAppearance,
                               &AppLocalizations::settingsModuleAppearance, strings.settingsModuleAppearanceSub(),
                               themeDisplayName(skinNotifier().value().name)),
                     moduleRow(SettingsPage::chatList, Icons::chatBubble, kSettingsTileChatList, &AppLocalizations::homeChats,
                               strings.settingsChatFolders()),
                     moduleRow(SettingsPage::chats, Icons::campaign, kSettingsTileChats,
                               &AppLocalizations::settingsModuleChats, strings.settingsModuleChatsSub()),
                     moduleRow(SettingsPage::calls, Icons::notifications, kSettingsTileCalls,
                               &AppLocalizations::settingsModuleCalls, strings.settingsModuleCallsSub()),
                     moduleRow(SettingsPage::privacy, Icons::lock, kSettingsTilePrivacy,
                               &AppLocalizations::settingsModulePrivacy, strings.settingsModulePrivacySub()),
                     moduleRow(SettingsPage::storage, Icons::sdCard, kSettingsTileStorage, &AppLocalizations::settingsStorage,
                               strings.settingsStorageSub()),
                     languageRow,
                 }));

    if (staff) {
        addGroup(strings.devSection(),
                 panelOf({moduleRow(SettingsPage::bots, Icons::smartToy, kSettingsTileBots, &AppLocalizations::devBots,
                                    strings.devBotsSub()),
                          moduleRow(SettingsPage::builtApps, Icons::dashboard, kSettingsTileApps,
                                    &AppLocalizations::builderMyApps, strings.builderMyAppsSub())}));
    }

    addGroup(strings.supportSection(),
             panelOf({moduleRow(SettingsPage::feedback, Icons::feedback, kSettingsTileFeedback,
                                &AppLocalizations::settingsFeedback, strings.settingsFeedbackSub())}));

    const User* me = session().user();
    const QString accountSub =
        me ? QStringLiteral("@") + QString::fromStdString(me->username()) : strings.settingsAccountSub();
    addGroup(strings.settingsSectionAccount(),
             panelOf({moduleRow(SettingsPage::account, Icons::accountCircle, kSettingsTileAccount,
                                &AppLocalizations::settingsAccount, accountSub)}));

    auto* updateRow = new UpdateRow(desktopUpdate());
    addGroup({}, new SettingsPanel({updateRow}));
    _updateRow = updateRow;

    column->addWidget(settingsGap(kSettingsGroupGap));
    column->addWidget(new SettingsTextLine(settingsVersionLine(), 12, false, true, Qt::AlignHCenter));
    auto* about = new TextButton(nullptr);
    about->setText(QCoreApplication::translate("QMessageBox", "About %1").arg(QLatin1String(kAppDisplayName)));
    about->setOnTap([this] { showAbout(); });
    auto* aboutLine = new QHBoxLayout;
    aboutLine->addStretch(1);
    aboutLine->addWidget(about);
    aboutLine->addStretch(1);
    column->addLayout(aboutLine);
    _about = about;
    column->addStretch(1);

    replaceScrollContent(_scroll, content);
    _content = content;
}

// Compares with the titles as now shown, so the caller must pass the text in the current language.
// The first match wins. The update row can be found as well, being a ModuleRow; null means there
// is no such row.
ModuleRow* SettingsView::rowTitled(const QString& title) const
{
    if (!_content)
        return nullptr;
    for (ModuleRow* row : _content->findChildren<ModuleRow*>())
        if (row->title() == title)
            return row;
    return nullptr;
}

// Makes a new sheet at each call, owned by the window. The sheet deletes itself when closed, so
// the returned pointer is good only while it is open.
LanguageSheet* SettingsView::pickLanguage() { return new LanguageSheet(window()); }

void SettingsView::showAbout()
{
    // open() shows the box as a window-modal dialog and returns at once, unlike exec(), so code
    // after this call can't count on the box being closed. The box deletes itself on close.
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QCoreApplication::translate("QMessageBox", "About %1").arg(QLatin1String(kAppDisplayName)));
    box->setTextFormat(Qt::RichText);
    box->setText(QStringLiteral("<h3>%1</h3><p>%2</p>")
                     .arg(QLatin1String(kAppDisplayName), settingsVersionLine()));
    box->setInformativeText(
        QStringLiteral("This product uses the TMDB API but is not endorsed or certified by TMDB."));
    box->setStandardButtons(QMessageBox::Close);
    box->open();
}

// --- registration -------------------------------------------------------------------------------

QWidget* makeSettingsHome(AppShell& shell)
{
    // The actions are kept in the view and handed on to its pages, so one may be called after the
    // shell is gone. Each tests this weak pointer first.
    QPointer<AppShell> held(&shell);
    SettingsActions actions;
    actions.onLoggedOut = [held] {
        if (held)
            held->state().onLoggedOut();
    };
    actions.openStyle = [held] {
        if (held)
            held->state().openStyle();
    };
    actions.openInner = [held](std::function<QString()> title, QWidget* page) {
        // The page arrives without a parent and this function takes it over. With no shell left to
        // own it, it has to be deleted here or it would leak.
        if (held)
            held->state().openInner(std::move(title), page, false);
        else
            delete page;
    };
    actions.closeInner = [held] {
        if (held)
            held->state().popInner();
    };
    return new SettingsView(std::move(actions));
}

void installSettingsScreens()
{
    // Registering creates no page widget; each factory runs when its page is asked for. The rows
    // of the home are named in SettingsView::rebuild(), so a page such as diagnostics or blocked
    // is registered here without getting a row there.
    registerHomePage(HomeScreen::settings, makeSettingsHome);
    setStyleScreenFactory([](AppShell&) -> QWidget* { return new StyleView; });
    registerSettingsPage(SettingsPage::feedback, [](const SettingsActions&) -> QWidget* { return new FeedbackScreen; });
    registerSettingsPage(SettingsPage::account, [](const SettingsActions& actions) -> QWidget* {
        return new AccountScreen(actions.onLoggedOut, actions.openInner);
    });
    registerSettingsPage(SettingsPage::appearance,
                         [](const SettingsActions& actions) -> QWidget* { return new AppearanceSettings(actions); });
    registerSettingsPage(SettingsPage::privacy,
                         [](const SettingsActions& actions) -> QWidget* { return new PrivacySettings(actions); });
    registerSettingsPage(SettingsPage::advanced,
                         [](const SettingsActions& actions) -> QWidget* { return new AdvancedSettings(actions); });
    registerSettingsPage(SettingsPage::diagnostics,
                         [](const SettingsActions&) -> QWidget* { return new DiagnosticsScreen; });
    registerSettingsPage(SettingsPage::testers, [](const SettingsActions&) -> QWidget* { return new TestersScreen; });
    registerSettingsPage(SettingsPage::storage, [](const SettingsActions&) -> QWidget* { return new StorageScreen; });
    registerSettingsPage(SettingsPage::admin, [](const SettingsActions&) -> QWidget* { return new AdminScreen; });
    registerSettingsPage(SettingsPage::blocked, [](const SettingsActions&) -> QWidget* { return new BlockedScreen; });
    registerSettingsPage(SettingsPage::moderation,
                         [](const SettingsActions&) -> QWidget* { return new ModerationScreen; });
    // The user's built apps open in the editor installed at start-up.
    registerSettingsPage(SettingsPage::builtApps, [](const SettingsActions& actions) -> QWidget* {
        return new MyAppsScreen(actions.openInner, [](QWidget* from, AppDoc doc, bool isNew) {
            // The hook is looked up when an app is opened, so it may be installed after this
            // registration. While it is empty, opening an app does nothing.
            if (const EditBuiltApp& edit = builderEditHook())
                edit(from, std::move(doc), isNew);
        });
    });
    loadTapTrace();
    // The welcome guide, once after a registration.
    ShellState::setOnboardingPresenter([] {
        // The active window is preferred. Without one, as when another program has the focus, the
        // first visible top-level window that isn't a tooltip takes the guide. If there is none,
        // the guide isn't shown.
        QWidget* window = QApplication::activeWindow();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (!window && top->isVisible() && top->isWindow() && !top->windowFlags().testFlag(Qt::ToolTip))
                window = top;
        if (window)
            runLogged(showOnboarding(window), QStringLiteral("onboarding"));
    });
}

}  // namespace kestu
