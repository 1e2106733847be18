// The folder set-up: moving never above "all", hiding, the chat choice that
// creates, fills and deletes folders, and the rows' controls.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/chat/chat_cache.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/chat_list/chat_list_settings.h"
#include "app/widgets/visibility_order_row.h"
#include "tests/screens/chat_list/chat_list_fixture.h"
#include "tests/support/window_resizes.h"

namespace kestu::tests {
namespace {

QStringList folderIds(const std::vector<ChatFolderEntry>& entries)
{
    QStringList ids;
    for (const auto& entry : entries)
        ids << entry.id;
    return ids;
}

TEST(FolderSetupRules, MovesStayBelowAll)
{
    const auto entries = defaultChatFolders();  // all people groups work channels bots
    struct Case {
        int from;
        int to;
        QStringList ids;
    } cases[] = {
        {3, 1, {"all", "work", "people", "groups", "channels", "bots"}},
        {3, 0, {"all", "work", "people", "groups", "channels", "bots"}},
        {1, 9, {"all", "groups", "work", "channels", "bots", "people"}},
        {0, 3, {"all", "people", "groups", "work", "channels", "bots"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(folderIds(foldersMoved(entries, c.from, c.to)), c.ids) << c.from << "->" << c.to;
}

TEST(FolderSetupRules, HideAndChoose)
{
    auto entries = defaultChatFolders();
    EXPECT_TRUE(foldersToggled(entries, QStringLiteral("people"))[1].hidden);
    EXPECT_FALSE(foldersToggled(entries, QStringLiteral("all"))[0].hidden);

    const ChatFolderEntry fresh = newChatFolder(QStringLiteral("Hikes"), 1700000000000000);
    EXPECT_EQ(fresh.id, QStringLiteral("custom-1700000000000000"));
    EXPECT_TRUE(fresh.isCustom());
    const std::set<QString> two{QStringLiteral("4"), QStringLiteral("9")};
    // Saved: added at the end with its chats; saved again: the chats change.
    auto added = foldersChosen(entries, fresh, two, true);
    ASSERT_EQ(added.size(), entries.size() + 1);
    EXPECT_EQ(added.back().chatIds, two);
    auto emptied = foldersChosen(added, fresh, {}, true);
    EXPECT_TRUE(emptied.back().chatIds.empty());
    EXPECT_EQ(emptied.back().name, QStringLiteral("Hikes"));
    // Deleted.
    EXPECT_EQ(foldersChosen(added, fresh, two, false), entries);
}

class FolderSetupTest : public ChatListFixture {};

TEST_F(FolderSetupTest, RowsOfferWhatEachFolderAllows)
{
    auto entries = defaultChatFolders();
    entries[2].hidden = true;
    entries.push_back(newChatFolder(QStringLiteral("Hikes"), 1));
    chatFolderSettings().setEntries(entries);
    ChatFolderSetup page;
    page.resize(400, 700);
    page.show();
    const auto& rows = page.rows();
    ASSERT_EQ(rows.size(), entries.size());
    const AppLocalizations& s = appStrings();
    // "all": always shown, no handle, full strength.
    EXPECT_FALSE(rows[0]->hasHandle());
    EXPECT_FALSE(rows[0]->eyeEnabled());
    EXPECT_EQ(rows[0]->eyeTip(), s.homeAlwaysShown());
    EXPECT_DOUBLE_EQ(rows[0]->contentOpacity(), 1.0);
    // A hidden built-in folder: faded, offers Show, no edit.
    EXPECT_TRUE(rows[2]->hasHandle());
    EXPECT_EQ(rows[2]->eyeTip(), s.homeShow());
    EXPECT_DOUBLE_EQ(rows[2]->contentOpacity(), 0.45);
    EXPECT_FALSE(rows[2]->hasEdit());
    EXPECT_TRUE(rows.back()->hasEdit());

    // The press rebuilds the rows: the release goes to the row under the
    // pointer then, as the window would send it.
    const QPoint eye = rows[2]->eyeRect().center();
    QTest::mousePress(rows[2], Qt::LeftButton, {}, eye);
    QTest::mouseRelease(page.rows()[2], Qt::LeftButton, {}, eye);
    EXPECT_FALSE(chatFolderSettings().entries()[2].hidden);
    EXPECT_EQ(page.rows()[2]->eyeTip(), s.homeHide());
    QTest::mouseClick(page.rows()[0], Qt::LeftButton, {}, page.rows()[0]->eyeRect().center());
    EXPECT_FALSE(chatFolderSettings().entries()[0].hidden);
}

TEST_F(FolderSetupTest, ChatChoiceCreatesFillsAndDeletes)
{
    chatCache().save({listRow(1, "saved"), listRow(2, "group"), listRow(3, "direct")});
    ChatFolderSetup page;
    page.resize(400, 700);
    page.show();
    const ChatFolderEntry fresh = newChatFolder(QStringLiteral("Hikes"), 7);

    // Cancelled: nothing made.
    auto* choice = static_cast<ChatFolderChoice*>(page.chooseChats(fresh));
    EXPECT_EQ(choice->candidateCount(), 2u);  // not the saved chat
    EXPECT_FALSE(choice->offersDelete());
    choice->answer(std::nullopt);
    EXPECT_EQ(chatFolderSettings().entries(), defaultChatFolders());

    // Saved with one chat: the folder exists, at the end.
    choice = static_cast<ChatFolderChoice*>(page.chooseChats(fresh));
    choice->toggle(3);
    choice->answer(true);
    ASSERT_EQ(chatFolderSettings().entries().back().id, fresh.id);
    EXPECT_EQ(chatFolderSettings().entries().back().chatIds, std::set<QString>{QStringLiteral("3")});

    // Opened again: it may be deleted.
    choice = static_cast<ChatFolderChoice*>(page.chooseChats(chatFolderSettings().entries().back()));
    EXPECT_TRUE(choice->offersDelete());
    choice->answer(false);
    EXPECT_EQ(chatFolderSettings().entries(), defaultChatFolders());
}

TEST_F(FolderSetupTest, TheOpenChatChoiceFollowsItsWindowsSize)
{
    chatCache().save({listRow(2, "group"), listRow(3, "direct")});
    // The page holds its rows at their height; the window around it may be made shorter.
    QWidget window;
    window.resize(400, 700);
    auto* page = new ChatFolderSetup(&window);
    page->setGeometry(0, 0, 400, 700);
    window.show();
    QPointer<QWidget> choice = page->chooseChats(newChatFolder(QStringLiteral("Hikes"), 7));
    // A click beside the card anywhere in the window, also where it grew, lands on the choice.
    expectFollowsWindowResizes(&window, choice, [&](QSize size) {
        EXPECT_EQ(window.childAt(QPoint(size.width() - 4, size.height() - 4)), choice.data());
    });
    window.resize(1100, 900);
    ASSERT_TRUE(waitUntil([&] { return choice && choice->geometry() == window.rect(); }));
    QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(1090, 890));
    EXPECT_TRUE(waitUntil([&] { return !choice; }));
    EXPECT_EQ(chatFolderSettings().entries(), defaultChatFolders());
}

}  // namespace
}  // namespace kestu::tests
