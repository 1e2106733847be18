// The theme-file card against the fake server: loaded with its picture,
// broken files, a file over the limit never fetched, and the install pop-up
// with its notices.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtTest/QTest>

#include "app/core/app_events.h"
#include "app/core/locale.h"
#include "app/screens/chat/qtheme_card.h"
#include "app/themes/theme_miniatures.h"
#include "app/widgets/pressable.h"
#include "tests/support/await.h"
#include "tests/support/pictures.h"
#include "tests/themes/theme_fixture.h"

namespace kestu {
namespace {

using tests::await;
using tests::customSpec;
using tests::waitUntil;

// Cards are built without a view: the tests call size(), tap() and the rectangles directly. The
// window is there to carry the install pop-up, and the notices the app would show are collected in
// a list.
class QthemeCardTest : public tests::ThemeFixture {
protected:
    void SetUp() override
    {
        tests::ThemeFixture::SetUp();
        // Without animation time a click on a button in the pop-up takes effect without waiting
        // for a press effect to play.
        Pressable::setAnimationDuration(0);
        noticeRequests().listen(&context, [this](const QString& text) { notices << text; });
        window = std::make_unique<QWidget>();
        window->resize(600, 900);
        // A child widget counts as visible only while its window is shown, so the later check that
        // the pop-up has closed would pass for nothing without this.
        window->show();
    }
    void TearDown() override
    {
        // The window takes any pop-up still open with it, before the base fixture removes what the
        // pop-up works with.
        window.reset();
        tests::ThemeFixture::TearDown();
    }

    // A theme file served as attachment `id`.
    Attachment themeFile(std::uint64_t id, const QByteArray& bytes, const QString& name = QStringLiteral("a.qtheme"))
    {
        serveMedia(id, bytes);
        Attachment a;
        a.set_id(id);
        // The attachment states the true size by default; the oversize case overwrites it
        // afterwards.
        a.set_size(std::uint64_t(bytes.size()));
        a.set_filename(name.toStdString());
        a.set_mime_type("application/x-qtheme");
        return a;
    }

    std::unique_ptr<QthemeCard> card(const Attachment& a)
    {
        AttachmentViewArgs args;
        args.attachment = a;
        return std::make_unique<QthemeCard>(args);
    }

    // Loading ends in either loaded or failed, so tests wait for this first and then check which
    // one it was. Waiting for loaded alone would turn a failure into a timeout.
    bool settled(const QthemeCard& c) { return c.state() != QthemeCard::State::loading; }

    QObject context;
    QStringList notices;
    std::unique_ptr<QWidget> window;
};

TEST_F(QthemeCardTest, ALoadedThemeShowsItsNameItsPictureAndThePreviewButton)
{
    // The picture travels inside the file.
    const QString picture = folder.file(QStringLiteral("harbour.png"));
    {
        // The inner block closes the file, and so flushes it, before encodeQtheme reads the
        // picture from disk.
        QFile out(picture);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(tests::encodedImage(64, 32, "PNG"));
    }
    ThemeSpec spec = customSpec(QStringLiteral("Harbour"), picture);
    const QByteArray file = await(encodeQtheme(spec));
    auto c = card(themeFile(40, file));
    // Read before any waiting, while the theme's name is still unknown: the caption ends right
    // after the separator.
    EXPECT_EQ(c->caption(), appStrings().qthemeTitle() + QStringLiteral(" · "));
    ASSERT_TRUE(waitUntil([&] { return settled(*c); }));
    ASSERT_EQ(c->state(), QthemeCard::State::loaded);
    EXPECT_EQ(c->caption(), appStrings().qthemeTitle() + QStringLiteral(" · Harbour"));
    ASSERT_TRUE(c->wallpaper().has_value());
    // Compared byte for byte: the picture must come through the file as it was, not decoded and
    // encoded again.
    EXPECT_EQ(*c->wallpaper(), tests::encodedImage(64, 32, "PNG"));
    const QSizeF box = c->size(400, QSizeF(1200, 900));
    // The card has a fixed width and does not stretch to the 400 on offer.
    EXPECT_DOUBLE_EQ(box.width(), QthemeCard::kWidth);
    EXPECT_FALSE(c->buttonRect(box).isEmpty());
    EXPECT_TRUE(c->handAt(c->previewRect(box).center(), box));

    // A built-in name is shown in the user's language.
    const QString builtIn = KestuSkin::builtInSpecs().at(1).name;
    // The file carries the built-in theme's raw name; the caption has to pass it through
    // themeDisplayName.
    auto named = card(themeFile(41, await(encodeQtheme(customSpec(builtIn)))));
    ASSERT_TRUE(waitUntil([&] { return settled(*named); }));
    EXPECT_EQ(named->caption(), appStrings().qthemeTitle() + QStringLiteral(" · ") + themeDisplayName(builtIn));
}

TEST_F(QthemeCardTest, BrokenOrOversizedFilesShowTheBrokenStateWithoutAButton)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        std::uint64_t claimedSize;  // 0: the bytes' own
    };
    // The last case has tiny bytes and only claims to be too big. Those bytes would fail as a
    // theme anyway, so the failed state proves little there and the request count decides.
    const Case cases[] = {
        {"not json", QByteArray("hello"), 0},
        {"wrong shape", QByteArray("{\"version\":1}"), 0},
        {"over the limit by its size", QByteArray("{}"), std::uint64_t(kQthemeMaxBytes) + 1},
    };
    std::uint64_t id = 70;
    // Each case takes the next id, starting at 71, so none is answered with the file of another.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Attachment a = themeFile(++id, k.bytes);
        if (k.claimedSize)
            a.set_size(k.claimedSize);
        // Taken before the card is built, because the card starts loading by itself.
        const std::size_t before = mediaRequests();
        auto c = card(a);
        ASSERT_TRUE(waitUntil([&] { return settled(*c); }));
        EXPECT_EQ(c->state(), QthemeCard::State::failed);
        EXPECT_EQ(c->caption(), appStrings().qthemeBroken());
        const QSizeF box = c->size(400, QSizeF(1200, 900));
        EXPECT_TRUE(c->buttonRect(box).isEmpty());
        // A tap on a broken card is reported as not handled, even over the preview.
        EXPECT_FALSE(c->tap(c->previewRect(box).center(), box, window.get()));
        if (k.claimedSize) {
            EXPECT_EQ(mediaRequests(), before) << "an oversized file is never fetched";
        }
    }
}

TEST_F(QthemeCardTest, InstallAddsTheThemeUnderAFreeNameTurnsItOnAndSaysSo)
{
    await(loadSavedSkin());
    // Takes the name first, so that the install below has to move on to "Harbour 2".
    ASSERT_TRUE(await(saveCustomTheme(customSpec(QStringLiteral("Harbour")))));
    auto c = card(themeFile(50, await(encodeQtheme(customSpec(QStringLiteral("Harbour"))))));
    ASSERT_TRUE(waitUntil([&] { return settled(*c); }));
    const QSizeF box = c->size(400, QSizeF(1200, 900));
    ASSERT_TRUE(c->tap(c->buttonRect(box).center(), box, window.get()));

    QWidget* popup = window->findChild<QWidget*>(QStringLiteral("qtheme popup"));
    ASSERT_TRUE(popup);
    auto* preview = popup->findChild<ThemePreview*>();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->size(), QSize(240, 400));
    QTest::mouseClick(popup->findChild<Pressable*>(QStringLiteral("install")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices, QStringList{appStrings().qthemeInstalled(QStringLiteral("Harbour 2"))});
    // Checked right after the notice without another wait: the theme must already be on when the
    // notice goes out.
    EXPECT_EQ(skinNotifier().value().name, QStringLiteral("Harbour 2"));
    // The pop-up may close a little later than the notice, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return !popup->isVisible(); }));
}

TEST_F(QthemeCardTest, AFullShelfChangesNothingAndSaysWhy)
{
    await(loadSavedSkin());
    // Fills the shelf to its last place with T0, T1 and so on; each save has to succeed, or the
    // shelf would not be full.
    for (int i = 0; i < kCustomThemeShelf; ++i)
        ASSERT_TRUE(await(saveCustomTheme(customSpec(QStringLiteral("T%1").arg(i)))));
    auto c = card(themeFile(60, await(encodeQtheme(customSpec(QStringLiteral("One more"))))));
    ASSERT_TRUE(waitUntil([&] { return settled(*c); }));
    const QSizeF box = c->size(400, QSizeF(1200, 900));
    // Taps the picture this time, not the button: both open the same pop-up.
    ASSERT_TRUE(c->tap(c->previewRect(box).center(), box, window.get()));
    QWidget* popup = window->findChild<QWidget*>(QStringLiteral("qtheme popup"));
    ASSERT_TRUE(popup);
    QTest::mouseClick(popup->findChild<Pressable*>(QStringLiteral("install")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices, QStringList{appStrings().qthemeShelfFull(kCustomThemeShelf)});
    // Read back from storage: the refused theme was not added and none was pushed out to make
    // room. The skin worn also stays as it was.
    EXPECT_EQ(loadCustomThemes().size(), kCustomThemeShelf);
    EXPECT_EQ(skinNotifier().value().name, QStringLiteral("Dark"));
}

}  // namespace
}  // namespace kestu
