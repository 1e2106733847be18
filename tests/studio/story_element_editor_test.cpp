#include <gtest/gtest.h>

#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include "app/studio/story_element_editor.h"
#include "app/widgets/settings_controls.h"

namespace kestu::tests {
namespace {

TEST(StoryLinks, CompletedAndChecked)
{
    const QString host = QStringLiteral("https://example.org/");
    const QString longest = host + QString(2048 - host.size(), u'a');
    struct Case {
        QString typed;
        std::optional<QString> saved;
    };
    const std::vector<Case> cases{
        {QStringLiteral("https://"), QString()},
        {QStringLiteral("   "), QString()},
        {QStringLiteral(" example.org/walk "), QStringLiteral("https://example.org/walk")},
        {QStringLiteral("http://example.org"), QStringLiteral("http://example.org")},
        {QStringLiteral("ftp://files.example.org"), std::nullopt},
        {QStringLiteral("https://anna:secret@example.org"), std::nullopt},
        {QStringLiteral("https://anna@example.org"), std::nullopt},
        {QStringLiteral("https:///path"), std::nullopt},
        {QStringLiteral("javascript://alert(1)"), std::nullopt},
        {longest, longest},
        {longest + u'a', std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(storyLinkChecked(c.typed), c.saved) << c.typed.left(60).toStdString();
}

class StoryElementEditorTest : public ::testing::Test {
protected:
    StoryElementEditor* open(bool link)
    {
        closed = 0;
        editor = std::make_unique<StoryElementEditor>(&edits, link, [this] { ++closed; }, &window);
        window.resize(420, 860);
        editor->resize(420, 860);
        editor->show();
        window.show();
        QCoreApplication::processEvents();
        return editor.get();
    }
    template <class T>
    T* child(const char* name)
    {
        auto* found = editor->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QWidget window;
    StoryEdits edits;
    std::unique_ptr<StoryElementEditor> editor;
    int closed = 0;
};

TEST_F(StoryElementEditorTest, TheLinkIsWrittenOnlyBySaveAndRefusedLinksShowTheError)
{
    open(true);
    auto* field = child<QLineEdit>("storyLinkField");
    EXPECT_EQ(field->text(), QStringLiteral("https://"));
    // Saving at once leaves the story without a link.
    editor->save();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(edits.link.isEmpty());

    open(true);
    field = child<QLineEdit>("storyLinkField");
    field->setText(QStringLiteral("ftp://files.example.org"));
    editor->pickSecondary(0xFFEE6E9E);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(editor->linkInvalid());
    auto* error = child<QLabel>("storyLinkError");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Enter a valid web address"));
    EXPECT_TRUE(edits.link.isEmpty());
    EXPECT_EQ(edits.linkBackground, 0xDD000000u);
    // The next change clears the error.
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_FALSE(editor->linkInvalid());
    EXPECT_FALSE(error->isVisible());
    field->setText(QStringLiteral("example.org/walk"));
    child<QLineEdit>("storyLinkLabel")->setText(QStringLiteral("  Route  "));
    editor->setOutlined(true);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(edits.link, QStringLiteral("https://example.org/walk"));
    EXPECT_EQ(edits.linkLabel, QStringLiteral("Route"));
    EXPECT_EQ(edits.linkBackground, 0xFFEE6E9Eu);
    EXPECT_TRUE(edits.linkOutlined);
}

TEST_F(StoryElementEditorTest, EscapeAndTheCrossLeaveTheStoryAsItWas)
{
    edits.text = QStringLiteral("Before");
    const auto before = edits.snapshot();
    open(false);
    child<QPlainTextEdit>("storyTextField")->setPlainText(QStringLiteral("After"));
    editor->pickForeground(0xFF8FB7FF);
    editor->setOutlined(false);
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(edits.snapshot(), before);
    open(false);
    editor->pickForeground(0xFF93DBC5);
    QTest::mouseClick(child<QPushButton>("storyEditorClose"), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(edits.snapshot(), before);
}

TEST_F(StoryElementEditorTest, TheTextRowsFollowTheOutlineAndTheColour)
{
    edits.text = QStringLiteral("Hi");
    open(false);
    const auto outlineRowShown = [&] {
        for (QLabel* label : editor->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Outline colour"))
                return label->isVisible();
        return false;
    };
    EXPECT_TRUE(outlineRowShown());
    editor->setOutlined(false);
    EXPECT_FALSE(outlineRowShown());
    editor->setOutlined(true);
    EXPECT_TRUE(outlineRowShown());
    EXPECT_EQ(editor->fieldBackground().alpha(), 31);
    editor->pickForeground(0xFF000000);
    EXPECT_EQ(editor->fieldBackground(), QColor(255, 255, 255, 153));
    editor->pickFont(QStringLiteral("MarckScript"));
    EXPECT_TRUE(child<QPushButton>("storyFont_MarckScript")->isChecked());
    EXPECT_FALSE(child<QPushButton>("storyFont_default")->isChecked());
    child<QPlainTextEdit>("storyTextField")->setPlainText(QStringLiteral("   "));
    editor->save();
    // Blanks remove the text element; the choices are written.
    EXPECT_TRUE(edits.text.isEmpty());
    EXPECT_EQ(edits.textColor, 0xFF000000u);
    EXPECT_EQ(edits.font, QStringLiteral("MarckScript"));
}

TEST(StoryFonts, MarckScriptIsDrawnWithDancingScript)
{
    ensureStoryFonts();
    EXPECT_TRUE(QFont::substitutes(QStringLiteral("MarckScript")).contains(QStringLiteral("Dancing Script"),
                                                                           Qt::CaseInsensitive))
        << QFont::substitutes(QStringLiteral("MarckScript")).join(u',').toStdString();
    if (!QFontDatabase::families().contains(QStringLiteral("Dancing Script")))
        GTEST_SKIP() << "fonts-dancingscript is not installed";
    QFont face(QStringLiteral("MarckScript"));
    EXPECT_EQ(QFontInfo(face).family(), QStringLiteral("Dancing Script"));
}

}  // namespace
}  // namespace kestu::tests
