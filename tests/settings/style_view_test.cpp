// The theme chooser: the banner, own and built-in cards, wearing a theme with
// a tap, deleting an own theme after the question, and the gallery columns.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/screens/settings/style_view.h"
#include "app/themes/ambient.h"
#include "app/themes/theme_miniatures.h"
#include "app/widgets/pressable.h"
#include "tests/support/await.h"
#include "tests/themes/theme_fixture.h"

namespace kestu {
namespace {

using tests::await;
using tests::customSpec;
using tests::waitUntil;

class StyleViewTest : public tests::ThemeFixture {
protected:
    void SetUp() override
    {
        tests::ThemeFixture::SetUp();
        Pressable::setAnimationDuration(0);
        window = std::make_unique<QWidget>();
        window->resize(600, 900);
    }
    void TearDown() override
    {
        window.reset();
        tests::ThemeFixture::TearDown();
    }

    StyleView& open()
    {
        view = new StyleView(window.get());
        view->setGeometry(window->rect());
        window->show();
        QCoreApplication::processEvents();
        return *view;
    }

    static QStringList namesOfCards(const QList<StyleThemeCard*>& cards)
    {
        QStringList names;
        for (const StyleThemeCard* card : cards)
            names << card->spec().name;
        return names;
    }
    static QStringList currentOf(const QList<StyleThemeCard*>& cards)
    {
        QStringList names;
        for (const StyleThemeCard* card : cards)
            if (card->current())
                names << card->spec().name;
        return names;
    }

    // Answers the delete question shown over the window.
    bool answerDelete(const char* button)
    {
        QWidget* modal = nullptr;
        for (QWidget* shown : window->findChildren<QWidget*>(QStringLiteral("theme delete")))
            if (shown->isVisible())
                modal = shown;
        if (!modal)
            return false;
        auto* choice = modal->findChild<Pressable*>(QString::fromLatin1(button));
        if (!choice)
            return false;
        QTest::mouseClick(choice, Qt::LeftButton);
        return true;
    }

    std::unique_ptr<QWidget> window;
    StyleView* view = nullptr;
};

TEST(StyleGalleryColumns, OnePer170PixelsFromTwoToSix)
{
    const std::pair<int, int> cases[] = {{300, 2}, {339, 2}, {510, 3}, {1019, 5}, {1020, 6}, {1200, 6}, {2400, 6}};
    for (auto [width, columns] : cases)
        EXPECT_EQ(styleGalleryColumns(width), columns) << width;
}

TEST_F(StyleViewTest, BuiltInsFillTheGalleryAndOwnThemesTheStripWithDeleteButtonsOnlyThere)
{
    await(loadSavedSkin());
    open();
    EXPECT_TRUE(view->ownCards().isEmpty());
    EXPECT_EQ(view->galleryCards().size(), KestuSkin::builtInSpecs().size());
    for (const StyleThemeCard* card : view->galleryCards())
        EXPECT_EQ(card->deleteButton(), nullptr);
    EXPECT_EQ(currentOf(view->galleryCards()), QStringList{QStringLiteral("Dark")});
    EXPECT_EQ(view->galleryColumns(), 3);

    // A saved theme appears in the strip with its delete button.
    ASSERT_TRUE(await(saveCustomTheme(customSpec(QStringLiteral("Harbour")))));
    EXPECT_EQ(namesOfCards(view->ownCards()), QStringList{QStringLiteral("Harbour")});
    EXPECT_NE(view->ownCards().at(0)->deleteButton(), nullptr);
    EXPECT_EQ(view->galleryCards().size(), KestuSkin::builtInSpecs().size());
}

// Whether a card of the strip shows whole across the strip's view.
bool shownWhole(const StyleThemeCard* card)
{
    const auto* strip = qobject_cast<const QScrollArea*>(card->parentWidget()->parentWidget()->parentWidget());
    if (!strip)
        return false;
    const int left = card->mapTo(strip->viewport(), QPoint(0, 0)).x();
    return left >= 0 && left + card->width() <= strip->viewport()->width();
}

TEST_F(StyleViewTest, TheNewestOwnThemeIsAmongTheCardsInView)
{
    await(loadSavedSkin());
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE(await(saveCustomTheme(customSpec(QStringLiteral("Theme %1").arg(i)))));
    open();
    // More than fit: the newest leads, next to the create card.
    ASSERT_EQ(view->ownCards().size(), 6);
    EXPECT_EQ(view->ownCards().first()->spec().name, QStringLiteral("Theme 6"));
    EXPECT_TRUE(shownWhole(view->ownCards().first()));
    EXPECT_FALSE(shownWhole(view->ownCards().last()));

    // Made while the strip is scrolled to its far end: it comes back to show it.
    auto* strip = view->findChild<QScrollArea*>(QStringLiteral("own themes"));
    ASSERT_NE(strip, nullptr);
    strip->horizontalScrollBar()->setValue(strip->horizontalScrollBar()->maximum());
    ASSERT_TRUE(await(saveCustomTheme(customSpec(QStringLiteral("Theme 7")))));
    ASSERT_TRUE(waitUntil([&] { return view->ownCards().size() == 7; }));
    EXPECT_EQ(view->ownCards().first()->spec().name, QStringLiteral("Theme 7"));
    EXPECT_TRUE(shownWhole(view->ownCards().first()));

    // Editing a theme keeps where the strip stands.
    strip->horizontalScrollBar()->setValue(strip->horizontalScrollBar()->maximum());
    ThemeSpec edited = KestuSkin::darkSpec().copyWith({.name = QStringLiteral("Theme 1"), .accent = 0xFF112233});
    edited.builtIn = false;
    ASSERT_TRUE(await(saveCustomTheme(edited)));
    QCoreApplication::processEvents();
    EXPECT_EQ(strip->horizontalScrollBar()->value(), strip->horizontalScrollBar()->maximum());
}

// The shell keeps the screen between openings: each opening, not only the
// first, takes what another device saved meanwhile.
TEST_F(StyleViewTest, EachOpeningTakesTheThemesAnotherDeviceSavedMeanwhile)
{
    await(loadSavedSkin());
    serverThemes({customSpec(QStringLiteral("Away"))}, serverNow + 100);
    open();
    ASSERT_TRUE(waitUntil([&] { return namesOfCards(view->ownCards()) == QStringList{"Away"}; }));
    view->hide();
    ThemeSpec edited = customSpec(QStringLiteral("Away"));
    edited.accent = 0xFF112233;
    serverThemes({edited, customSpec(QStringLiteral("Later"))}, serverNow + 200);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return view->ownCards().size() == 2; })) << "the second opening took nothing";
    const QList<ThemeSpec> stored = loadCustomThemes();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).name, QStringLiteral("Away"));
    EXPECT_EQ(stored.at(0).accent, 0xFF112233u);
}

// On a device that has never opened the screen, a theme another device saved
// with a picture of its own comes with the sync, and its card shows that
// picture once it is fetched.
TEST_F(StyleViewTest, AThemeTheSyncBringsShowsItsOwnPicture)
{
    await(loadSavedSkin());
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(Qt::green);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(green.save(&out, "PNG"));
    serveMedia(9, png);
    serverThemes({customSpec(QStringLiteral("Away"), QStringLiteral("att:9:%1").arg(png.size()))}, serverNow + 100);
    open();
    ASSERT_TRUE(waitUntil([&] { return namesOfCards(view->ownCards()) == QStringList{"Away"}; }));
    EXPECT_TRUE(waitUntil([&] {
        const QList<StyleThemeCard*> cards = view->ownCards();
        const auto* mini = cards.size() == 1 ? cards.first()->findChild<MiniBackdrop*>() : nullptr;
        return mini && !mini->picture().isNull();
    })) << "the card shows the theme's own picture";
    EXPECT_EQ(mediaRequests(), 1u);
}

TEST_F(StyleViewTest, ATapWearsTheThemeAndMovesTheMarkAndTheBanner)
{
    await(loadSavedSkin());
    ASSERT_TRUE(await(saveCustomTheme(customSpec(QStringLiteral("Harbour")))));
    open();
    EXPECT_EQ(view->wearing().name, QStringLiteral("Dark"));

    QTest::mouseClick(view->galleryCards().at(1), Qt::LeftButton);
    const QString second = KestuSkin::builtInSpecs().at(1).name;
    ASSERT_TRUE(waitUntil([&] { return skinNotifier().value().name == second; }));
    EXPECT_EQ(view->wearing().name, second);
    EXPECT_EQ(currentOf(view->galleryCards()), QStringList{second});

    QTest::mouseClick(view->ownCards().at(0), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return skinNotifier().value().name == QStringLiteral("Harbour"); }));
    EXPECT_TRUE(currentOf(view->galleryCards()).isEmpty());
    EXPECT_EQ(currentOf(view->ownCards()), QStringList{QStringLiteral("Harbour")});

    // A skin named like no listed theme: the banner shows the last applied
    // theme and no card is marked.
    ThemeSpec loose = customSpec(QStringLiteral("Nowhere"));
    applyTheme(loose);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->wearing().name, QStringLiteral("Nowhere"));
    EXPECT_TRUE(currentOf(view->galleryCards()).isEmpty());
    EXPECT_TRUE(currentOf(view->ownCards()).isEmpty());
}

// Worn while the view is open, a skin with particles and corners of its own
// shows as it does in a view opened anew: the particles under the banner's
// button, every card's corners the new skin's.
TEST_F(StyleViewTest, ASkinWornWhileOpenShowsAsInAViewOpenedAnew)
{
    await(loadSavedSkin());
    open();
    const double before = skinNotifier().value().radius;
    applyTheme(KestuSkin::sakura());
    ASSERT_TRUE(waitUntil([&] { return skinNotifier().value().name == KestuSkin::sakura().name; }));
    QCoreApplication::processEvents();
    const KestuSkin& skin = skinNotifier().value();
    ASSERT_NE(skin.radius, before) << "the two skins' corners differ";
    ASSERT_NE(skin.fx.ambient, AmbientEffect::none);

    QWidget* button = view->wearingButton();
    ASSERT_NE(button, nullptr);
    auto* ambient = button->parentWidget()->findChild<AmbientLayer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(ambient, nullptr);
    const QObjectList layers = button->parentWidget()->children();
    EXPECT_GT(layers.indexOf(button), layers.indexOf(ambient)) << "the button lies over the particles";

    for (StyleThemeCard* card : view->galleryCards()) {
        auto* mini = card->findChild<MiniBackdrop*>();
        ASSERT_NE(mini, nullptr);
        EXPECT_EQ(mini->cornerRadius(), skin.radius) << card->spec().name.toStdString();
    }
}

TEST_F(StyleViewTest, DeleteAsksFirstAndOnlyAYesDeletes)
{
    await(loadSavedSkin());
    ASSERT_TRUE(await(saveCustomTheme(customSpec(QStringLiteral("Harbour")))));
    ASSERT_TRUE(await(saveCustomTheme(customSpec(QStringLiteral("Meadow")))));
    open();
    applyTheme(loadCustomThemes().at(0));  // wearing Harbour
    QCoreApplication::processEvents();

    // Cancel keeps it.
    // The newest first: Meadow, then Harbour.
    view->ownCards().at(1)->tapDelete();
    ASSERT_TRUE(waitUntil([&] { return answerDelete("cancel"); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(namesOfCards(view->ownCards()), (QStringList{QStringLiteral("Meadow"), QStringLiteral("Harbour")}));
    EXPECT_EQ(skinNotifier().value().name, QStringLiteral("Harbour"));

    // A yes deletes the theme in use: the first built-in is worn and shown.
    view->ownCards().at(1)->tapDelete();
    ASSERT_TRUE(waitUntil([&] { return answerDelete("delete"); }));
    ASSERT_TRUE(waitUntil([&] { return view->ownCards().size() == 1; }));
    EXPECT_EQ(namesOfCards(view->ownCards()), QStringList{QStringLiteral("Meadow")});
    const QString first = KestuSkin::builtInSpecs().at(0).name;
    ASSERT_TRUE(waitUntil([&] { return skinNotifier().value().name == first; }));
    EXPECT_EQ(view->wearing().name, first);
    EXPECT_EQ(currentOf(view->galleryCards()), QStringList{first});
}

TEST_F(StyleViewTest, DraggingTheStripScrollsItAndTapsNoCard)
{
    await(loadSavedSkin());
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(await(saveCustomTheme(customSpec(QStringLiteral("Own %1").arg(i)))));
    window->resize(400, 900);
    open();
    StyleThemeCard* card = view->ownCards().at(1);
    QWidget* row = card->parentWidget();
    const QPoint start = card->rect().center();
    const QPointF origin = card->mapToGlobal(QPointF(start));
    QTest::mousePress(card, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 10; ++step) {
        const QPointF global = origin - QPointF(step * 12, 0);
        QMouseEvent move(QEvent::MouseMove, card->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(card, &move);
    }
    QTest::mouseRelease(card, Qt::LeftButton, {}, start - QPoint(120, 0));
    QCoreApplication::processEvents();
    EXPECT_LT(row->x(), -60);  // the row moved left under the viewport
    EXPECT_EQ(skinNotifier().value().name, QStringLiteral("Dark"));
}

}  // namespace
}  // namespace kestu

namespace kestu {
namespace {

// Right to left the gallery's first card and the strip's create card lead
// on the right, a drag to the right scrolls the strip on, and a direction
// switch under the open view puts them back on the left.
TEST_F(StyleViewTest, RightToLeftTheCardsLeadOnTheRightAndFollowADirectionSwitch)
{
    await(loadSavedSkin());
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(await(saveCustomTheme(customSpec(QStringLiteral("Own %1").arg(i)))));
    window->resize(400, 900);
    window->setLayoutDirection(Qt::RightToLeft);
    open();
    const QList<StyleThemeCard*> gallery = view->galleryCards();
    ASSERT_GE(gallery.size(), 2);
    const int across = gallery.at(0)->parentWidget()->width();
    EXPECT_GT(gallery.at(0)->geometry().center().x(), across / 2);
    EXPECT_GT(gallery.at(0)->x(), gallery.at(1)->x());
    Pressable* create = view->createCard();
    QWidget* strip = create->parentWidget()->parentWidget();
    EXPECT_GT(create->mapTo(strip, create->rect().center()).x(), strip->width() / 2);
    EXPECT_GT(create->x(), view->ownCards().at(0)->x());

    StyleThemeCard* card = view->ownCards().at(0);
    QWidget* row = card->parentWidget();
    const int rowBefore = row->x();
    const QPoint start = card->rect().center();
    const QPointF origin = card->mapToGlobal(QPointF(start));
    QTest::mousePress(card, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 10; ++step) {
        const QPointF global = origin + QPointF(step * 12, 0);
        QMouseEvent move(QEvent::MouseMove, card->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(card, &move);
    }
    QTest::mouseRelease(card, Qt::LeftButton, {}, start + QPoint(120, 0));
    QCoreApplication::processEvents();
    EXPECT_GT(row->x(), rowBefore + 60);  // the row moved right, showing what lay to the left

    window->setLayoutDirection(Qt::LeftToRight);
    QCoreApplication::processEvents();
    EXPECT_LT(gallery.at(0)->geometry().center().x(), across / 2);
    EXPECT_LT(gallery.at(0)->x(), gallery.at(1)->x());
    EXPECT_LT(create->x(), view->ownCards().at(0)->x());
}

}  // namespace
}  // namespace kestu
