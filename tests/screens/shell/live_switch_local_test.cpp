// An open chat against the local server's demo world follows a theme and a
// language switch at once, without being opened again: the composer's
// placeholder, the header's member count and the bubbles' colours change,
// and the draft in the composer stays. A settings page open as an inner page
// takes the new language in its bar's title and its own texts.
#include <gtest/gtest.h>

#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>

#include "app/boot/main.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/screens/app_shell.h"
#include "app/screens/chat/chat_messages_view.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/settings/storage_screen.h"
#include "app/screens/shell/bar_content.h"
#include "app/screens/shell/shell_chrome.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/settings_controls.h"
#include "devserver/demo.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/stepped_animations.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

std::shared_ptr<const KestuSkin> liveSwitchSkin(const ThemeSpec& spec)
{
    return std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec, false, true));
}

// Pixels of `picture` within a few steps of `colour`.
int pixelsNear(const QImage& picture, const QColor& colour)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(qRed(line[x]) - colour.red()) <= 3 && std::abs(qGreen(line[x]) - colour.green()) <= 3 &&
                std::abs(qBlue(line[x]) - colour.blue()) <= 3)
                ++count;
    }
    return count;
}

class LiveSwitchLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        options.say = [](const QString&) {};
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        accounts = devserver::seedDemo(*server);
        ASSERT_FALSE(accounts.empty());
        loadSavedLocale();
        setLocale(Locale::parse(QStringLiteral("en")));
        skinNotifier().setValue(liveSwitchSkin(KestuSkin::darkSpec()));
        // As the root does.
        applyApplicationLook();
        QObject::connect(&skinNotifier(), &SkinNotifier::changed, qApp, &applyApplicationLook);
        QObject::connect(&localeNotifier(), &LocaleNotifier::changed, qApp, &applyApplicationLook);
        // What the program installs for a chat: its screen and its composer.
        for (auto& step : Startup(HostHooks{}).steps())
            if (step.name == QLatin1String("session hooks") || step.name == QLatin1String("chat sending"))
                await(step.run());
        installShellChrome();
    }

    void TearDown() override
    {
        shell.reset();
        QObject::disconnect(&skinNotifier(), &SkinNotifier::changed, qApp, nullptr);
        QObject::disconnect(&localeNotifier(), &LocaleNotifier::changed, qApp, nullptr);
        setLocale(std::nullopt);
        skinNotifier().setValue(liveSwitchSkin(KestuSkin::darkSpec()));
        setShellExtension(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // The language and the skin chosen as the settings choose them, the
    // skin's blend run to its end.
    void switchTo(const char* code, const ThemeSpec& spec)
    {
        setLocale(Locale::parse(QString::fromLatin1(code)));
        skinNotifier().setValue(liveSwitchSkin(spec));
        frames.run(400);
        QApplication::processEvents();
    }

    QImage messagesPicture() const
    {
        QWidget* view = shell->findChild<ChatMessagesView*>();
        return view ? view->grab().toImage() : QImage();
    }

    TempAppFolder folder;
    SteppedAnimations frames;
    std::unique_ptr<devserver::Server> server;
    std::vector<devserver::DemoAccount> accounts;
    std::unique_ptr<AppShell> shell;
};

TEST_F(LiveSwitchLocal, AnOpenChatTakesTheNewThemeAndLanguageAtOnce)
{
    await(session().login(accounts[0].username, accounts[0].password));
    ASSERT_NE(session().user(), nullptr);
    const std::vector<ChatSummary> rows = await(api::listChats(session().api()));
    const ChatSummary* hike = nullptr;
    for (const ChatSummary& row : rows)
        if (row.chat().title() == "Weekend hike")
            hike = &row;
    ASSERT_NE(hike, nullptr);

    shell = std::make_unique<AppShell>(true);
    shell->resize(600, 800);
    shell->show();
    shell->state().openChatFromSummary(*hike);
    ASSERT_TRUE(waitUntil([&] {
        auto* view = shell->findChild<ChatMessagesView*>();
        return view && !view->laidOut().empty() && shell->findChild<ChatTitleRow*>() &&
               shell->findChild<QTextEdit*>(QStringLiteral("composer field"));
    }));
    frames.run(400);
    auto* field = shell->findChild<QTextEdit*>(QStringLiteral("composer field"));
    auto* header = shell->findChild<ChatTitleRow*>();
    ASSERT_NE(shell->state().chat(), nullptr);
    const int members = static_cast<int>(shell->state().chat()->members().size());
    ASSERT_GT(members, 1);
    field->setPlainText(QStringLiteral("see you at the trailhead"));

    const KestuSkin dark = KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true);
    const KestuSkin light = KestuSkin::fromSpec(KestuSkin::lightSpec(), false, true);
    ASSERT_NE(dark.theirBubble.rgb(), light.theirBubble.rgb());
    const AppLocalizations en = lookupAppLocalizations(Locale::parse(QStringLiteral("en")));
    const AppLocalizations de = lookupAppLocalizations(Locale::parse(QStringLiteral("de")));
    ASSERT_NE(en.composerMessageHint(), de.composerMessageHint());
    EXPECT_EQ(field->placeholderText(), en.composerMessageHint());
    EXPECT_TRUE(header->headerText().contains(en.roleMembersCount(members))) << header->headerText().toStdString();
    EXPECT_GT(pixelsNear(messagesPicture(), dark.theirBubble), 400);

    struct Step {
        const char* code;
        const ThemeSpec& spec;
        const KestuSkin& now;
        const KestuSkin& before;
        const AppLocalizations& strings;
    };
    const std::vector<Step> steps = {
        {"de", KestuSkin::lightSpec(), light, dark, de},
        {"en", KestuSkin::darkSpec(), dark, light, en},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.code);
        switchTo(step.code, step.spec);
        // The same chat, the same composer and its draft: nothing was opened again.
        EXPECT_EQ(shell->findChild<QTextEdit*>(QStringLiteral("composer field")), field);
        EXPECT_EQ(field->toPlainText(), QStringLiteral("see you at the trailhead"));
        EXPECT_EQ(field->placeholderText(), step.strings.composerMessageHint());
        // The draft and the placeholder are drawn in the new skin's colours.
        const QPalette look = QApplication::palette();
        EXPECT_EQ(field->palette().color(QPalette::Text), look.color(QPalette::Text));
        EXPECT_EQ(field->palette().color(QPalette::PlaceholderText), look.color(QPalette::PlaceholderText));
        header = shell->findChild<ChatTitleRow*>();
        ASSERT_NE(header, nullptr);
        EXPECT_TRUE(header->headerText().contains(step.strings.roleMembersCount(members)))
            << header->headerText().toStdString();
        EXPECT_EQ(header->title(), QStringLiteral("Weekend hike"));
        // The bubbles of the others wear the new skin's colour, none the old one's.
        const QImage picture = messagesPicture();
        EXPECT_GT(pixelsNear(picture, step.now.theirBubble), 400);
        EXPECT_LT(pixelsNear(picture, step.before.theirBubble), 40);
    }
}

TEST_F(LiveSwitchLocal, AnInnerSettingsPageAndItsTitleTakeTheNewLanguage)
{
    await(session().login(accounts[0].username, accounts[0].password));
    installSettingsScreens();
    shell = std::make_unique<AppShell>(true);
    shell->resize(600, 800);
    shell->show();
    const AppLocalizations en = lookupAppLocalizations(Locale::parse(QStringLiteral("en")));
    const AppLocalizations de = lookupAppLocalizations(Locale::parse(QStringLiteral("de")));
    ASSERT_NE(en.settingsStorage(), de.settingsStorage());

    // The settings home, as the home pager holds it; its storage row opens
    // the page in the shell.
    std::unique_ptr<QWidget> home(makeSettingsHome(*shell));
    home->resize(600, 800);
    home->show();
    ModuleRow* storageRow = nullptr;
    for (ModuleRow* row : home->findChildren<ModuleRow*>())
        if (row->title() == en.settingsStorage())
            storageRow = row;
    ASSERT_NE(storageRow, nullptr);
    QTest::keyClick(storageRow, Qt::Key_Return);
    // The bar shown (one being replaced may still be there, hidden).
    const auto pageBar = [&]() -> PageBar* {
        for (QWidget* widget : shell->findChildren<QWidget*>(QStringLiteral("page bar")))
            if (auto* bar = dynamic_cast<PageBar*>(widget); bar && bar->isVisible())
                return bar;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return shell->findChild<StorageScreen*>() && pageBar(); }));
    frames.run(400);
    auto* page = shell->findChild<StorageScreen*>();
    EXPECT_EQ(pageBar()->title(), en.settingsStorage());

    const auto captionOf = [](QWidget* in) {
        auto* caption = in->findChild<SectionLabel*>();
        return caption ? caption->text() : QString();
    };
    for (const AppLocalizations* strings : {&de, &en}) {
        SCOPED_TRACE(strings->localeName().toStdString());
        switchTo(strings->localeName().toLatin1().constData(), KestuSkin::darkSpec());
        // The same page, not opened again, under a title in the new language.
        EXPECT_EQ(shell->findChild<StorageScreen*>(), page);
        PageBar* bar = pageBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->title(), strings->settingsStorage());
        EXPECT_EQ(captionOf(page), strings->storageMediaCache().toUpper());
    }
}

}  // namespace
}  // namespace kestu::tests
