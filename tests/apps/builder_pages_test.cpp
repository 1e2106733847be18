// The app builder's pages in the shell: my apps, the templates and the
// editor stacked as inner pages, and where the way back leads from the
// editor of a new app before and after it is saved.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/apps/builder/app_editor_screen.h"
#include "app/apps/builder/app_templates_screen.h"
#include "app/apps/builder/built_apps.h"
#include "app/apps/builder/my_apps_screen.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/app_shell.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "tests/support/await.h"
#include "tests/support/shell_fixture.h"

namespace kestu {
namespace {

using tests::await;
using tests::waitUntil;

class BuilderPagesTest : public tests::ShellFixture {
public:
    void SetUp() override
    {
        tests::ShellFixture::SetUp();
        Pressable::setAnimationDuration(0);
        BuiltApps::docs().setValue({});
        state.reset();
        shell = std::make_unique<AppShell>(true);
        shell->resize(700, 800);
        installAppMessenger(shell.get());
        shell->show();
        settle();
    }
    void TearDown() override
    {
        shell.reset();
        BuiltApps::docs().setValue({});
        tests::ShellFixture::TearDown();
    }

    ShellState& st() { return shell->state(); }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QWidget* top() { return st().innerStack().empty() ? nullptr : st().innerStack().back().body.data(); }

    // My apps, then the templates over it, then the editor of a new counter.
    AppEditorScreen* startNewApp()
    {
        auto* mine = new MyAppsScreen(
            [this](std::function<QString()> title, QWidget* page) { st().openInner(std::move(title), page); },
            [](QWidget* from, AppDoc doc, bool isNew) { openAppEditor(from, std::move(doc), isNew); });
        st().openInner([] { return appStrings().builderMyApps(); }, mine);
        settle();
        auto* create = mine->findChild<QWidget*>(QStringLiteral("create"));
        if (!create || !waitUntil([create] { return create->isVisible() && create->width() > 0; }))
            return nullptr;
        QTest::mouseClick(create, Qt::LeftButton, {}, create->rect().center());
        settle();
        auto* templates = qobject_cast<AppTemplatesScreen*>(top());
        if (!templates)
            return nullptr;
        AppTemplateTile* tile = nullptr;
        for (AppTemplateTile* shown : templates->tiles())
            if (shown->templateId() == QLatin1String("counter"))
                tile = shown;
        if (!tile || !waitUntil([tile] { return tile->isVisible() && tile->width() > 0; }))
            return nullptr;
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
        settle();
        return qobject_cast<AppEditorScreen*>(top());
    }

    std::unique_ptr<AppShell> shell;
};

TEST_F(BuilderPagesTest, ANewAppGoesBackToTheTemplatesUntilSavedAndToMyAppsAfter)
{
    // Left unsaved: back to the templates it was started from.
    AppEditorScreen* editor = startNewApp();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(st().innerStack().size(), 3u);
    st().popInner();
    settle();
    EXPECT_NE(qobject_cast<AppTemplatesScreen*>(top()), nullptr);
    st().popInner();
    st().popInner();
    settle();
    ASSERT_TRUE(st().innerStack().empty());

    // Saved: it is one of my apps, and back leads to their list.
    editor = startNewApp();
    ASSERT_NE(editor, nullptr);
    await(editor->save());
    settle();
    ASSERT_EQ(BuiltApps::docs().value().size(), 1u);
    EXPECT_EQ(appMessenger()->currentText(), appStrings().builderSaved());
    ASSERT_EQ(st().innerStack().size(), 2u);
    EXPECT_EQ(top(), editor) << "the editor stays open";
    st().popInner();
    settle();
    auto* mine = qobject_cast<MyAppsScreen*>(top());
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->rows().size(), 1);
}

}  // namespace
}  // namespace kestu
