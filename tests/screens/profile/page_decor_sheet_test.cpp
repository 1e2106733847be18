// The decoration sheet on the fake server: what Done sends field by field,
// a refused save, failed and held uploads, the limits of the status, and
// that dismissing sends nothing.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/protocol/wire.h"
#include "app/screens/profile/page_decor_sheet.h"
#include "app/theme/theme.h"
#include "app/themes/avatar_frame.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "app/widgets/sheet_kit.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/pictures.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Fixture on the fake server, signed in as Anna. Saves and uploads are answered by the two
// handlers below, which failUploads and holdUploads steer while a test runs. Time is the test's
// own clock, so retries pass without real waiting.
class PageDecorSheetTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        signIn({{anna, QStringLiteral("tok-anna")}});
        // Echoes the decor it was sent and little else, so a test can tell that the sheet's result
        // came from the reply.
        server.on(Envelope::kSetPageDecorRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            Envelope reply;
            reply.mutable_profile_response()->set_found(true);
            Profile* saved = reply.mutable_profile_response()->mutable_profile();
            saved->set_kind("user");
            saved->set_id(anna.id());
            saved->set_decor(request.set_page_decor_request().decor());
            return reply;
        });
        server.onHttp("POST", "/upload", [this](const HttpRequest& request) {
            // Recorded before the outcome is chosen, so failed tries count too and an empty list
            // means that nothing was sent at all.
            uploads.push_back(request);
            if (failUploads)
                return HttpResponse{500, {}, "broken"};
            Attachment stored;
            // New ids run from 700, well away from the song 55 and the wallpaper 66 that the page
            // starts with, so an id alone tells an upload from what was there before.
            stored.set_id(nextUpload++);
            stored.set_mime_type("image/png");
            stored.set_size(std::uint64_t(request.body.size()));
            HttpResponse reply{200, {}, wire::encode(stored)};
            // A held reply stays back until releaseHttp(), which keeps the sheet busy for as long
            // as the test needs. The flag is read when the request arrives.
            reply.hold = holdUploads;
            return reply;
        });
        window.resize(700, 900);
        window.show();
    }
    void TearDown() override
    {
        window.hide();
        SessionFixture::TearDown();
    }

    // A page with every part of its dress filled in, so a field that gets lost on the way shows
    // up. Its stored decor has the name before the cover and a buttons value that the sheet does
    // not know.
    Profile mine() const
    {
        Profile page;
        page.set_kind("user");
        page.set_id(anna.id());
        page.set_title("Anna");
        page.set_frame("gold");
        page.set_status_line("On the ridge");
        page.set_decor(R"({"name":"fire","cover":"sakura","buttons":"wobble"})");
        page.mutable_status_song()->set_id(55);
        page.mutable_status_song()->set_filename("tune.mp3");
        page.mutable_wallpaper()->set_id(66);
        return page;
    }
    PageDecorSheet* sheetFor(Profile profile)
    {
        // The window is the parent and owns the sheet, so no test deletes it. Tests in which the
        // sheet may go away earlier hold it by QPointer.
        return new PageDecorSheet(&window, std::move(profile), paletteOfSkin(skinOf(&window)));
    }
    // The saves received so far, oldest first. Tests wait until this is not empty before they take
    // front().
    std::vector<Envelope> saves() const { return server.received(Envelope::kSetPageDecorRequest); }
    // Waits without letting test time pass: advancing by 0 gives only timers that are already due
    // the chance to run.
    bool settle(const std::function<bool()>& condition)
    {
        return waitUntil([&] {
            clock.advance(0);
            return condition();
        });
    }
    // Lets the upload's retries run their course on the test's clock.
    bool settleOverTime(const std::function<bool()>& condition)
    {
        // Steps the clock by 1000, at most 100 times, and stops as soon as the condition holds.
        for (int i = 0; i < 100 && !condition(); ++i) {
            // Waits for a timer to be set before moving the clock. Advancing earlier would spend
            // the step before the next retry is scheduled.
            waitUntil([&] { return condition() || clock.pendingTimers() > 0; }, 200);
            clock.advance(1000);
        }
        return condition();
    }
    QString file(const QString& name, const QByteArray& bytes)
    {
        // The file closes when out leaves scope, so its bytes are on disk before the caller uses
        // the path.
        const QString path = dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }

    QWidget window;
    QTemporaryDir dir;
    std::vector<HttpRequest> uploads;
    bool failUploads = false;
    bool holdUploads = false;
    std::uint64_t nextUpload = 700;
};

TEST_F(PageDecorSheetTest, DoneWithoutChangesSendsWhatThePageHadAndTheColoursOfTheSkinWorn)
{
    auto* sheet = sheetFor(mine());
    // Taken before the save, so the result is already being watched when the sheet finishes.
    const auto result = sheet->result();
    // The stored "wobble" is no buttons effect: that group shows None.
    auto* none = sheet->findChild<QWidget*>(QStringLiteral("decor buttons none"));
    ASSERT_NE(none, nullptr);
    auto saving = sheet->save();
    ASSERT_TRUE(settle([&] { return !saves().empty(); }));
    const SetPageDecorRequest sent = saves().front().set_page_decor_request();
    EXPECT_EQ(sent.frame(), "gold");
    EXPECT_EQ(sent.status_line(), "On the ridge");
    // The unknown buttons value is dropped, and the keys follow the sheet's own order: the cover
    // comes first although the page stored the name first.
    EXPECT_EQ(sent.decor(), R"({"cover":"sakura","name":"fire"})");
    EXPECT_EQ(sent.status_song_id(), 55u);
    EXPECT_EQ(sent.wallpaper_id(), 66u);
    // The page in mine() has no palette, so the colours sent can only come from the skin the
    // window wears.
    const KestuSkin& skin = skinOf(&window);
    EXPECT_EQ(sent.palette().background(), skin.main.rgba());
    EXPECT_EQ(sent.palette().accent(), skin.accent.rgba());
    EXPECT_EQ(sent.palette().text(), skin.text.rgba());
    EXPECT_EQ(sent.palette().subtext(), skin.subtext.rgba());
    ASSERT_TRUE(settle([&] { return result->has_value(); }));
    // The handler echoes the decor, so equal texts mean that the result is the server's saved
    // page.
    EXPECT_EQ((*result)->decor(), sent.decor());
}

TEST_F(PageDecorSheetTest, EveryChoiceIsSentFieldByField)
{
    Profile page = mine();
    page.set_frame("sparkles");  // a frame of no tile
    QPointer<PageDecorSheet> sheet = sheetFor(page);
    // The empty name stands for no frame, whose tile is called "none". The tiles must be there
    // even though the page's own frame has none.
    for (const char* frame : {"", "aurora", "gold", "smoke"}) {
        auto* tile = sheet->findChild<QWidget*>(QStringLiteral("decor frame ") +
                                                (*frame ? QString::fromLatin1(frame) : QStringLiteral("none")));
        ASSERT_NE(tile, nullptr) << frame;
    }
    // Everything to None, the status too long, then blanks, no song, no wallpaper.
    for (auto slot : {PageDecorSheet::Slot::cover, PageDecorSheet::Slot::ornament, PageDecorSheet::Slot::name,
                      PageDecorSheet::Slot::buttons, PageDecorSheet::Slot::background})
        sheet->choose(slot, {});
    // The limit holds for text set by code; the typed case below goes through the line edit and is
    // checked apart from it. In both, 100 characters are cut to 80.
    sheet->setStatus(QString(100, QLatin1Char('x')));
    EXPECT_EQ(sheet->status().size(), pageStatusLimit) << "the field stops at 80";
    // Typed, too.
    sheet->setStatus({});
    // The inner line edit is used, since the key presses have to go to the widget that takes the
    // text.
    auto* typing = sheet->findChild<InsetField*>(QStringLiteral("decor status"))->findChild<QLineEdit*>();
    ASSERT_NE(typing, nullptr);
    QTest::keyClicks(typing, QString(100, QLatin1Char('y')));
    EXPECT_EQ(sheet->status(), QString(pageStatusLimit, QLatin1Char('y')));
    EXPECT_NE(sheet->findChild<QWidget*>(QStringLiteral("decor status counter")), nullptr);
    // Four blanks stay in the field but are trimmed when sent, so the request below has an empty
    // status.
    sheet->setStatus(QStringLiteral("    "));
    sheet->removeSong();
    sheet->removeWallpaper();
    EXPECT_EQ(sheet->frame(), "sparkles") << "untouched, an unknown frame goes back as it was";
    auto saving = sheet->save();
    ASSERT_TRUE(settle([&] { return !saves().empty(); }));
    SetPageDecorRequest sent = saves().front().set_page_decor_request();
    // With every slot at None the decor is an empty string and not an empty JSON object.
    EXPECT_EQ(sent.decor(), "");
    EXPECT_EQ(sent.status_line(), "");
    // An id of 0 says that there is no song, and likewise no wallpaper, which is how a removal is
    // sent.
    EXPECT_EQ(sent.status_song_id(), 0u);
    EXPECT_EQ(sent.wallpaper_id(), 0u);
    EXPECT_EQ(sent.frame(), "sparkles");

    // A second sheet: a frame tile, one choice per group.
    server.clearReceived();
    // The record of requests was cleared just above, so the next front() is this sheet's save and
    // not the first one's.
    QPointer<PageDecorSheet> other = sheetFor(mine());
    other->chooseFrame(QStringLiteral("neon"));
    other->choose(PageDecorSheet::Slot::cover, QStringLiteral("night"));
    other->choose(PageDecorSheet::Slot::ornament, QStringLiteral("hearts"));
    other->choose(PageDecorSheet::Slot::buttons, QStringLiteral("shine"));
    other->choose(PageDecorSheet::Slot::background, QStringLiteral("bokeh"));
    // Blanks at both ends are trimmed when sent, while those between the words stay.
    other->setStatus(QStringLiteral("  Back on Monday "));
    auto second = other->save();
    ASSERT_TRUE(settle([&] { return !saves().empty(); }));
    sent = saves().front().set_page_decor_request();
    EXPECT_EQ(sent.frame(), "neon");
    EXPECT_EQ(sent.status_line(), "Back on Monday");
    // The name effect was never touched here: "fire" comes from the page and goes out with the new
    // choices. It stands between ornament and buttons because the order is that of the slots, not
    // of the calls.
    EXPECT_EQ(sent.decor(),
              R"({"cover":"night","ornament":"hearts","name":"fire","buttons":"shine","background":"bokeh"})");
}

TEST_F(PageDecorSheetTest, ARefusedSaveShowsWhyAndKeepsEveryChoice)
{
    // Takes the place of the answer set up in SetUp, so this save comes back as an error with the
    // given reason.
    server.refuse(Envelope::kSetPageDecorRequest, QStringLiteral("only your own files can dress your page"));
    auto* sheet = sheetFor(mine());
    sheet->choose(PageDecorSheet::Slot::ornament, QStringLiteral("snow"));
    auto saving = sheet->save();
    // The error text is part of the wait because isSaving() is also false before the save has
    // begun.
    ASSERT_TRUE(settle([&] { return !sheet->isSaving() && !sheet->errorText().isEmpty(); }));
    EXPECT_TRUE(sheet->errorText().contains(QStringLiteral("only your own files"))) << sheet->errorText().toStdString();
    EXPECT_TRUE(sheet->isVisible()) << "the sheet stays for another try";
    // Both a choice made in the sheet and a value taken over from the page survive the refusal, so
    // a second try needs nothing entered again.
    EXPECT_EQ(sheet->decor().ornament(), "snow");
    EXPECT_EQ(sheet->wallpaperId(), 66u);
}

TEST_F(PageDecorSheetTest, AWallpaperUploadsAndAFailedOneKeepsTheOldWithTheFilesName)
{
    auto* sheet = sheetFor(mine());
    // A real encoded picture, since the sheet looks at the content before it uploads.
    const QString picture = file(QStringLiteral("wall.png"), encodedImage(40, 30, "PNG"));
    auto using_ = sheet->useWallpaper(picture);
    // Being idle is not enough, as the sheet is idle before the upload starts too; the id must
    // also have moved off 66.
    ASSERT_TRUE(settle([&] { return !sheet->isBusy() && sheet->wallpaperId() != 66; }));
    EXPECT_EQ(sheet->wallpaperId(), 700u);
    EXPECT_TRUE(sheet->errorText().isEmpty());

    failUploads = true;
    auto failing = sheet->useWallpaper(picture);
    // A failing upload is tried again after pauses, so the clock has to move before the sheet
    // gives up and shows its error.
    ASSERT_TRUE(settleOverTime([&] { return !sheet->isBusy() && !sheet->errorText().isEmpty(); }));
    EXPECT_EQ(sheet->errorText(), appStrings().pageUploadFailed(QStringLiteral("wall.png")));
    EXPECT_EQ(sheet->wallpaperId(), 700u) << "the old wallpaper stays";

    // Not a picture: refused before any upload, the same way.
    failUploads = false;
    // Forgets the earlier uploads, so the empty list checked below speaks for this file alone.
    uploads.clear();
    // The name ends in .png but the bytes are plain words, so the refusal must come from the
    // content.
    auto text = sheet->useWallpaper(file(QStringLiteral("notes.png"), QByteArray("plain words, no picture")));
    ASSERT_TRUE(settle([&] { return !sheet->isBusy(); }));
    EXPECT_TRUE(uploads.empty());
    // The text now names notes.png, so it is this refusal's message and not the one left from
    // wall.png.
    EXPECT_EQ(sheet->errorText(), appStrings().pageUploadFailed(QStringLiteral("notes.png")));
    EXPECT_EQ(sheet->wallpaperId(), 700u);
}

TEST_F(PageDecorSheetTest, WallpaperReferencesCountOnlyAsAttachmentIds)
{
    // A reference as text, with the id it should give, or nothing when it does not count.
    struct Ref {
        const char* text;
        std::optional<std::uint64_t> id;
    };
    // Exactly three parts count: "att", a decimal id and one more. So att:77:1234 gives 77, while
    // att:77 and att:77:12:3 give nothing. The id may be as large as 18446744073709551615, the
    // last value that fits 64 bits; one more is refused instead of wrapping round. Zero is refused
    // too, as it stands for no wallpaper.
    for (const Ref& c : {Ref{"att:77:1234", 77}, Ref{"att:18446744073709551615:1", 18446744073709551615ull},
                         Ref{"att:77", std::nullopt}, Ref{"att::12", std::nullopt}, Ref{"att:-5:12", std::nullopt},
                         Ref{"att:7x:12", std::nullopt}, Ref{"att:77:12:3", std::nullopt},
                         Ref{"/home/anna/wall.png", std::nullopt}, Ref{"file:77:12", std::nullopt},
                         Ref{"att:0:12", std::nullopt}, Ref{"att:18446744073709551616:1", std::nullopt}})
        EXPECT_EQ(wallpaperIdOfRef(QString::fromLatin1(c.text)), c.id) << c.text;
}

TEST_F(PageDecorSheetTest, ASongUploadsWithItsTagsAndWhileItDoesDoneWaitsButChoicesRespond)
{
    auto* sheet = sheetFor(mine());
    // The page's own song is taken off first, so the song id at the end can only be the upload's.
    sheet->removeSong();
    holdUploads = true;
    // 2048 zero bytes hold no tags, so there is no title to read from the file.
    const QString song = file(QStringLiteral("tune.mp3"), QByteArray(2048, '\0'));
    auto uploading = sheet->useSong(song);
    // Once the request is recorded the upload is under way, and the held reply keeps it there for
    // all the checks that follow.
    ASSERT_TRUE(settle([&] { return !uploads.empty(); }));
    EXPECT_TRUE(sheet->isBusy());
    EXPECT_NE(sheet->findChild<QWidget*>(QStringLiteral("decor song busy")), nullptr) << "the row spins";
    // Done and the upload buttons take no tap (and are drawn faded); Cancel still does.
    const auto header = [&] { return sheet->findChild<SheetHeader*>(); };
    // Both helpers search again on each call, so the checks after the upload do not use a pointer
    // from before it, should the sheet have rebuilt that part.
    const auto link = [&](const char* name) { return sheet->findChild<Pressable*>(QString::fromLatin1(name)); };
    ASSERT_NE(header(), nullptr);
    EXPECT_FALSE(header()->actionButton()->isActive());
    // Cancel stays live, so a slow upload cannot keep anyone in the sheet.
    EXPECT_TRUE(header()->cancelButton()->isActive());
    ASSERT_NE(link("decor song"), nullptr);
    EXPECT_FALSE(link("decor song")->isActive());
    ASSERT_NE(link("decor wallpaper"), nullptr);
    EXPECT_FALSE(link("decor wallpaper")->isActive());
    // Calls save() directly, past the inactive button, so the sheet itself must hold the save
    // back.
    auto saving = sheet->save();
    // Gives a save sent too early the chance to show up; without it the empty list below would
    // prove little.
    QApplication::processEvents();
    EXPECT_TRUE(saves().empty()) << "Done waits for the upload";
    sheet->chooseFrame(QStringLiteral("fire"));
    EXPECT_EQ(sheet->frame(), "fire") << "frames still respond";
    sheet->choose(PageDecorSheet::Slot::cover, QStringLiteral("ocean"));
    EXPECT_EQ(sheet->decor().cover(), "ocean");
    // A song without tags goes up with an empty title and artist.
    const HttpRequest& up = uploads.front();
    const auto title = up.headers.find("x-title");
    // The header may be missing altogether or be there with an empty value; both count as no
    // title.
    if (title != up.headers.end())
        EXPECT_TRUE(title->second.isEmpty());
    server.releaseHttp();
    ASSERT_TRUE(settle([&] { return !sheet->isBusy(); }));
    EXPECT_EQ(sheet->songId(), 700u);
    // The buttons come back once the upload has ended, with nothing else asked of the sheet.
    EXPECT_TRUE(header()->actionButton()->isActive());
    EXPECT_TRUE(link("decor wallpaper")->isActive());
}

TEST_F(PageDecorSheetTest, AFailedSongUploadShowsWhyAndKeepsTheSongThereWas)
{
    auto* sheet = sheetFor(mine());
    failUploads = true;
    auto uploading = sheet->useSong(file(QStringLiteral("tune.mp3"), QByteArray(2048, '\0')));
    // Needs the moving clock, as the upload is tried again before the failure is shown.
    ASSERT_TRUE(settleOverTime([&] { return !sheet->isBusy() && !sheet->errorText().isEmpty(); }));
    // The song did go to the server, so this error comes from the upload and not from a check made
    // before it.
    EXPECT_FALSE(uploads.empty());
    EXPECT_EQ(sheet->songId(), 55u) << "the song there was stays";
    EXPECT_NE(sheet->errorText(), appStrings().pageUploadFailed(QStringLiteral("tune.mp3")))
        << "the failure's own text, not the wallpaper's";
}

TEST_F(PageDecorSheetTest, ASongOverTheLimitIsRefusedBeforeItIsRead)
{
    // The server states its limit as plain text, here 1000 bytes, and the media service has to
    // fetch it before the sheet can compare sizes.
    server.onHttp("GET", "/upload/limit", [](const HttpRequest&) { return HttpResponse{200, {}, "1000"}; });
    await(media().refreshUploadLimit());
    // Fatal, because without the limit the rest of the test would try something else: an ordinary
    // upload.
    ASSERT_EQ(media().uploadLimit(), 1000);
    auto* sheet = sheetFor(mine());
    // 5000 bytes against a limit of 1000: the size alone, known without opening the file, is
    // enough to refuse it.
    const QString big = file(QStringLiteral("long.mp3"), QByteArray(5000, 'a'));
    // Unreadable from here on: a read would fail, a refusal by size does not need one.
    QFile::setPermissions(big, QFileDevice::Permissions());
    auto using_ = sheet->useSong(big);
    ASSERT_TRUE(settle([&] { return !sheet->errorText().isEmpty(); }));
    // The message gives the name, the file's size and the limit, so a failed read, which has no
    // such text, cannot pass for it.
    EXPECT_EQ(sheet->errorText(),
              appStrings().uploadTooLarge(QStringLiteral("long.mp3"), humanSize(5000), humanSize(1000)));
    EXPECT_TRUE(uploads.empty());
    EXPECT_EQ(sheet->songId(), 55u) << "the old song stays";
    // A refusal must also leave the sheet free for another choice.
    EXPECT_FALSE(sheet->isBusy());
}

TEST_F(PageDecorSheetTest, DismissingSendsNothingAndHiddenTilesRest)
{
    QPointer<PageDecorSheet> sheet = sheetFor(mine());
    // Lets the show events arrive first, since the tiles begin to turn only once they are shown.
    QApplication::processEvents();
    const auto clocks = sheet->findChildren<AvatarFrameClock*>();
    // Guards the loops: with no clocks found, the check for resting tiles would pass without
    // looking at anything.
    ASSERT_FALSE(clocks.isEmpty());
    // One running clock is enough here; after hiding, on the other hand, not one may run.
    bool anyRunning = false;
    for (AvatarFrameClock* c : clocks)
        anyRunning = anyRunning || c->running();
    EXPECT_TRUE(anyRunning) << "the shown tiles turn";
    sheet->hide();
    QApplication::processEvents();
    // The clocks are collected again, in case the sheet changed its children meanwhile.
    for (AvatarFrameClock* c : sheet->findChildren<AvatarFrameClock*>())
        EXPECT_FALSE(c->running()) << "a hidden sheet's tiles rest";
    sheet->show();
    // Escape is the way out that sends nothing. The sheet is shown again first, so that the key
    // reaches a visible widget.
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Dismissing may hide the sheet or delete it, so both are accepted, and the pointer is tested
    // before it is used.
    ASSERT_TRUE(settle([&] { return !sheet || sheet->isHidden(); }));
    QApplication::processEvents();
    EXPECT_TRUE(saves().empty());
}

// The sheet's framed avatars tick as often as each frame changes visibly at
// the size shown: the turning sweeps of gold and aurora need fewer ticks
// than fire.
TEST_F(PageDecorSheetTest, EachFramedAvatarTicksAtThePaceItsFrameNeeds)
{
    QPointer<PageDecorSheet> sheet = sheetFor(mine());
    QApplication::processEvents();
    // Counts what was really checked, so the test cannot pass because no avatar of one kind was
    // found.
    int slow = 0, quick = 0;
    for (AvatarFrameClock* c : sheet->findChildren<AvatarFrameClock*>()) {
        if (c->frame() == AvatarFrame::gold || c->frame() == AvatarFrame::aurora) {
            // A stride above 1 means that the avatar skips ticks: at 2 it would be drawn on every
            // second one.
            EXPECT_GT(c->stride(), 1) << int(c->frame());
            ++slow;
        } else if (c->frame() == AvatarFrame::fire) {
            // Fire changes visibly from one tick to the next, so it skips none. Frames other than
            // these three are passed over.
            EXPECT_EQ(c->stride(), 1);
            ++quick;
        }
    }
    EXPECT_GT(slow, 0);
    EXPECT_GT(quick, 0);
}

}  // namespace
}  // namespace kestu::tests
