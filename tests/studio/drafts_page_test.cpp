// The studio's drafts page on a temporary folder against the fake server:
// which drafts it lists, what each card previews (vanished files, 3gp),
// opening a draft that edits a post (a second tap, an account switch, a post
// that has gone), the reload after the studio closes, and a confirmed delete.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <gtest/gtest.h>

#include "app/core/atomic_file.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/studio/create_center.h"
#include "app/studio/drafts_page.h"
#include "app/studio/studio_draft.h"
#include "app/studio/studio_state.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/local_server.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

using Json = StudioDraft::Json;

// Wraps the Future that a draft's save() and remove() give back in a Task, which is the form these
// tests pass to await().
QCoro::Task<bool> draftsJob(Future<bool> job)
{
    co_return co_await job;
}

// Opens the drafts page in a window of its own with anna signed in and boris as a second account.
// Requests for a post are recorded in asked and stay open until a test calls answerPost(), so a
// test decides what happens while the page is still waiting.
class DraftsPageTest : public SessionFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, because signIn() and the server handler below work on what
        // it provides.
        SessionFixture::SetUp();
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        window.resize(420, 860);
        window.show();
        installAppMessenger(&window);
        signIn({{anna, QStringLiteral("tok-anna")}, {boris, QStringLiteral("tok-boris")}});
        // Returning nullopt leaves the request without an answer. The envelope is kept because
        // server.reply() needs the very request it answers.
        server.on(Envelope::kGetPostRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            asked.push_back(request);
            return std::nullopt;  // answered by the test
        });
    }
    void TearDown() override
    {
        // The page goes before the base fixture ends the session. Most tests leave a page open;
        // for one already deleted the QPointer holds null, and deleting null does nothing.
        delete page.data();
        FakeClock::settle();
        SessionFixture::TearDown();
    }

    // Saves a draft under account "101", whoever is signed in, and waits until the save has
    // finished. The caller may drop the returned handle, because the page finds drafts by their
    // folders.
    std::shared_ptr<StudioDraft> draftWith(Json state, bool archived = false)
    {
        auto draft = StudioDraft::create(QStringLiteral("101"));
        EXPECT_TRUE(await(draftsJob(draft->save(std::move(state), archived))));
        return draft;
    }
    // Builds the JSON of a post draft. The snapshot is taken with stand-by text and the real text
    // and files are written over it afterwards, so a test can also have a draft with no text and
    // no files, which a snapshot alone would not give.
    static Json postState(const QString& text, QStringList files = {})
    {
        StudioState s;
        s.mode = StudioMode::post;
        s.postText = QStringLiteral("-");  // a snapshot needs content
        Json json = *studioSnapshot(s);
        json["postText"] = text.toStdString();
        json["postFiles"] = Json::array();
        for (const QString& file : files)
            json["postFiles"].push_back(file.toStdString());
        return json;
    }
    // Writes a real 900 by 600 PNG into the temporary folder, for cases where the preview must
    // find a picture it can decode.
    QString picture(const QString& name)
    {
        QImage image(900, 600, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = files.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // Returns once the page has loaded its drafts at least one time, so that phase() and entries()
    // can be read at once. The condition checks the pointer first, since page turns null if the
    // widget is deleted.
    StudioDraftsPage* openPage()
    {
        page = openStudioDrafts(&window);
        waitUntil([&] { return page && page->loads() > 0; });
        FakeClock::settle();
        return page;
    }
    // Clicks the card in the middle of its width and a third of the way down. The helper returns
    // nothing because ASSERT macros need a void function.
    void tapCard(int index)
    {
        QWidget* card = page->card(index);
        ASSERT_NE(card, nullptr);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() / 3));
    }
    // Switches the session, then resumes it and waits for the connection, in that order, so that
    // the new account can make requests when the caller goes on. The last check makes sure the
    // switch took effect.
    void switchAccount(const User& user)
    {
        ASSERT_TRUE(await(session().switchTo(std::int64_t(user.id()))));
        ASSERT_TRUE(tryResumeNow());
        ASSERT_TRUE(waitConnected());
        ASSERT_EQ(session().user()->id(), user.id());
    }
    CreateCenterPage* studio() const { return window.findChild<CreateCenterPage*>(); }
    // Gives an empty string when no message is showing, so a test can compare with QString() to
    // say that there must be none.
    QString toast() const { return appMessenger()->isShowing() ? appMessenger()->currentText() : QString(); }
    // Answers the newest recorded request, either with the post or, for nullopt, with the error
    // "not found". There must be a request already, because back() on an empty vector is
    // undefined.
    void answerPost(std::optional<Post> post)
    {
        ASSERT_FALSE(asked.empty());
        Envelope reply;
        if (post)
            *reply.mutable_post_response()->mutable_post() = *post;
        else
            reply.mutable_post_response()->set_error("not found");
        server.reply(asked.back(), reply);
    }

    QWidget window;
    // A QPointer, because tests delete the page by hand between openings and it then becomes null
    // by itself.
    QPointer<StudioDraftsPage> page;
    QTemporaryDir files;
    // Post requests in order of arrival; the size tells a test how many times the page has asked.
    std::vector<Envelope> asked;
};

// Two good drafts and three broken folders must give exactly two entries: a folder that cannot be
// read is left out and does not stop the others from being listed.
TEST_F(DraftsPageTest, ListsReadableDraftsArchivedOrNotAndSkipsBadStateFiles)
{
    const auto kept = draftWith(postState(QStringLiteral("kept for restoring")), false);
    const auto archived = draftWith(postState(QStringLiteral("set aside")), true);
    // Folders whose state.json is missing, not JSON, or not an object.
    const QString root = StudioDraft::root(QStringLiteral("101"));
    const std::pair<const char*, QByteArray> bad[] = {
        {"publication-missing", QByteArray()},
        {"publication-garbage", QByteArray("{not json")},
        {"publication-array", QByteArray("[1, 2]")},
    };
    // An empty body means that the folder is made but no state.json is written, which is the
    // missing-file case.
    for (const auto& [name, body] : bad) {
        ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(name)));
        if (!body.isEmpty())
            ASSERT_TRUE(writeFileAtomically(root + QLatin1Char('/') + QLatin1String(name) + "/state.json", body));
    }

    openPage();
    ASSERT_EQ(page->phase(), StudioDraftsPage::Phase::shown);
    ASSERT_EQ(page->entries().size(), 2u);
    QStringList listed;
    // The folders are gathered first so that both drafts can be looked for in either order. The
    // sorting is checked apart from that, with a comparison that also accepts two equal times.
    for (const StudioDraftEntry& entry : page->entries())
        listed << entry.draft->directory();
    EXPECT_TRUE(listed.contains(kept->directory()));
    EXPECT_TRUE(listed.contains(archived->directory()));
    EXPECT_GE(page->entries().front().modified, page->entries().back().modified) << "newest first";
    // Tiles at most 195 wide at 0.67.
    const QWidget* card = page->card(0);
    EXPECT_LE(card->width(), StudioDraftsPage::tileMaxWidth);
    // At the full width of 195 a ratio of 0.67 gives a height of about 291. The tolerance of 0.01
    // leaves room for rounding to whole pixels.
    EXPECT_NEAR(double(card->width()) / card->height(), StudioDraftsPage::tileRatio, 0.01);
}

// Opens the page three times: with no drafts at all, as an account that has none while another has
// one, and with nobody signed in. The phase is the same each time, so account() is what tells the
// last two apart.
TEST_F(DraftsPageTest, SignedOutOrWithoutDraftsThePageSaysNoDrafts)
{
    openPage();
    EXPECT_EQ(page->phase(), StudioDraftsPage::Phase::empty);
    delete page.data();

    // Another account sees none of anna's drafts; signed out, nobody's.
    draftWith(postState(QStringLiteral("anna's")));
    // The draft above is stored under "101", so boris, whose id is "202", must not see it.
    switchAccount(boris);
    openPage();
    EXPECT_EQ(page->account(), std::optional<QString>(QStringLiteral("202")));
    EXPECT_EQ(page->phase(), StudioDraftsPage::Phase::empty);
    delete page.data();

    // A fresh Session has no user, so the page has no account: nullopt, not an empty id.
    setSession(std::make_unique<Session>());
    openPage();
    EXPECT_EQ(page->account(), std::nullopt);
    EXPECT_EQ(page->phase(), StudioDraftsPage::Phase::empty);
}

// Walks one draft at a time through the page and checks which kind of preview its card settles on,
// with some files that exist and some that do not.
TEST_F(DraftsPageTest, EachCardPreviewsByPrecedenceAndVanishedFilesShowPlaceholders)
{
    const QString photo = picture(QStringLiteral("photo.png"));
    Json story = postState(QString());
    story["mode"] = "story";
    story["story"] = photo.toStdString();
    story["caption"] = "evening";
    // A story with a caption and no file, so the caption is all there is to preview.
    Json textCard = postState(QString());
    textCard["mode"] = "story";
    textCard["caption"] = "only words";
    Json rec = postState(QString());
    rec["mode"] = "rec";
    // The clip's path leads nowhere. The card must still take it for a video.
    rec["montage"] = Json::object({{"clips", Json::array({Json::object({{"file", "/gone/clip.mp4"}})})}});
    Json article = postState(QString());
    article["mode"] = "article";
    article["article"] = Json::array({Json::object({{"type", "text"}, {"value", "first"}}),
                                      Json::object({{"type", "text"}, {"value", "second"}})});
    Json emptyVideo = postState(QString());
    emptyVideo["video"] = true;

    struct Case {
        const char* what;
        Json state;
        DraftPreviewKind kind;
    };
    // A missing file does not let the text step in: the post with "words" and gone.jpg expects the
    // document placeholder, not text. A missing video keeps its own kind, as clip.3gp is never
    // written and still expects videoStill.
    const std::vector<Case> cases = {
        {"a story's file", story, DraftPreviewKind::story},
        {"a photo", postState(QString(), {photo}), DraftPreviewKind::picture},
        {"a photo that has gone", postState(QStringLiteral("words"), {files.filePath("gone.jpg")}),
         DraftPreviewKind::documentPlaceholder},
        {"a 3gp clip is a video", postState(QString(), {files.filePath("clip.3gp")}), DraftPreviewKind::videoStill},
        {"a rec's montage clip that has gone", rec, DraftPreviewKind::videoStill},
        {"an article's text", article, DraftPreviewKind::text},
        {"a story's text card", textCard, DraftPreviewKind::text},
        {"nothing but the video flag", emptyVideo, DraftPreviewKind::videoPlaceholder},
        {"an empty post", postState(QString()), DraftPreviewKind::documentPlaceholder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round saves its draft and removes it again at the end, so the page lists exactly
        // one entry and card(0) is the case at hand.
        const auto draft = draftWith(c.state);
        openPage();
        ASSERT_EQ(page->entries().size(), 1u);
        // The preview is made once painted; a picture is decoded off the UI thread.
        page->card(0)->repaint();
        // The result of the wait is not checked here. If the time runs out, the next line fails
        // and reports the kind the card really has.
        waitUntil([&] { return draftCardPreviewKind(page->card(0)) == c.kind; }, 3000);
        EXPECT_EQ(draftCardPreviewKind(page->card(0)), c.kind);
        delete page.data();
        // The page is deleted before its draft, so no open page is listing the folder while it is
        // removed.
        ASSERT_TRUE(await(draftsJob(draft->remove())));
    }
}

// Calls draftPreviewSource() directly on parsed JSON, without a page, so the paths need not exist.
// What counts is which field is chosen in each mode.
TEST_F(DraftsPageTest, ThePreviewReadsTheTextAndMediaOfEachMode)
{
    const Json article = Json::parse(R"({"mode":"article","article":[{"type":"text","value":"A"},
        {"type":"picture","value":"/p/one.jpg"},{"type":"text","value":"B"},{"type":"picture","value":"/p/two.jpg"}]})");
    const Json rec = Json::parse(R"({"mode":"rec","recCaption":"cut","recCut":"/r/cut.mp4",
        "montage":{"clips":[{"file":"/r/clip.mp4"}]}})");
    const Json story = Json::parse(R"({"mode":"story","caption":"hi","story":"/s/a.MOV","cardColor":4282400832})");
    const Json post = Json::parse(R"({"mode":"post","postText":"p","postFiles":["/x/a.jpg","/x/b.mp4"]})");
    struct Case {
        const Json* state;
        const char* text;
        const char* media;
        bool video;
    };
    // The article joins its texts with a line break, "A\nB", and takes the first of two pictures.
    // The rec prefers its cut to the montage clip. The ending .MOV counts as video in capitals
    // too. The post goes by its first file, a.jpg, so it is no video although b.mp4 follows.
    const Case cases[] = {
        {&article, "A\nB", "/p/one.jpg", false},
        {&rec, "cut", "/r/cut.mp4", true},
        {&story, "hi", "/s/a.MOV", true},
        {&post, "p", "/x/a.jpg", false},
    };
    for (const Case& c : cases) {
        const DraftPreviewSource source = draftPreviewSource(*c.state);
        EXPECT_EQ(source.text, QString::fromUtf8(c.text));
        EXPECT_EQ(source.media, QString::fromUtf8(c.media));
        EXPECT_EQ(source.video, c.video) << c.media;
    }
    // The colour is larger than 2147483647, so it fits an unsigned 32-bit number but not a signed
    // one.
    EXPECT_EQ(draftPreviewSource(story).cardColor, std::optional<std::uint32_t>(4282400832u));
}

// Follows one draft with an editId from the tap to the closed studio: one request for the post, a
// studio on the same draft, then a reload of the page.
TEST_F(DraftsPageTest, ADraftThatEditsAPostOpensOnceWithThatPostAndReloadsAfterTheStudio)
{
    Json state = postState(QStringLiteral("edited text"));
    // The id is kept as text in the draft, while the request carries it as the number 77.
    state["editId"] = "77";
    draftWith(state);
    openPage();
    tapCard(0);
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked.front().get_post_request().post_id(), 77u);
    EXPECT_TRUE(page->opening());
    tapCard(0);  // a second tap while the post is fetched does nothing
    FakeClock::settle();
    // The condition can never hold, so this just lets 100 ms pass. A wrong second request gets
    // time to arrive before the count is checked.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(asked.size(), 1u);

    // The post belongs to anna as a user, which is why the studio's target is later expected to be
    // her id.
    Post edited;
    edited.set_id(77);
    edited.set_kind("roll");
    edited.set_owner_kind("user");
    edited.set_owner_id(anna.id());
    edited.set_text("edited text");
    answerPost(edited);
    // The studio reads its draft on a later turn: wait until it has.
    ASSERT_TRUE(waitUntil([&] { return studio() != nullptr && !studio()->restoring(); }));
    ASSERT_NE(studio()->pageDraft(), nullptr);
    ASSERT_EQ(page->entries().size(), 1u);
    // Equal directories show that the studio goes on with the draft that was tapped and has not
    // started another one.
    EXPECT_EQ(studio()->pageDraft()->directory(), page->entries().front().draft->directory());
    const std::optional<PostTarget> target = studio()->_target();
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->id, anna.id());

    // The count is taken before the click, so that a reload that follows the closing at once is
    // not missed.
    const int loadsBefore = page->loads();
    QWidget* close = studio()->findChild<QWidget*>(QStringLiteral("studioClose"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->loads() > loadsBefore; }, 8000));
    EXPECT_FALSE(page->opening());
    EXPECT_EQ(page->entries().size(), 1u);
}

// Both ways must end with the page no longer opening and without a studio. They differ in the
// message: an account switch is silent, a post that has gone shows a toast.
TEST_F(DraftsPageTest, AnAccountSwitchOrAGonePostEndsTheOpen)
{
    struct Case {
        const char* what;
        bool switchAccount;
        QString toast;
    };
    const Case cases[] = {
        {"the account changed while fetching", true, QString()},
        {"the edited post has gone", false, QStringLiteral("Could not publish")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves boris signed in. The drafts are stored for anna, so she has to be
        // back before the page is opened again.
        if (!session().user() || session().user()->id() != anna.id())
            switchAccount(anna);
        // Requests of an earlier case are dropped, so that a size of 1 below means the request of
        // this one.
        asked.clear();
        Json state = postState(QStringLiteral("x"));
        state["editId"] = "78";
        const auto draft = draftWith(state);
        openPage();
        tapCard(0);
        ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
        if (c.switchAccount) {
            switchAccount(boris);
            // The post arrives late, or the request runs out of time.
            Post late;
            late.set_id(78);
            late.set_kind("roll");
            answerPost(late);
            // Gives the late answer a short chance to end the opening; the result is ignored on
            // purpose. If it did not, moving the clock by 21 seconds lets the request time out,
            // and the assertion after the branches covers both ways.
            waitUntil([&] { return !page->opening(); }, 300);
            clock.advance(21'000);
        } else {
            answerPost(std::nullopt);
        }
        ASSERT_TRUE(waitUntil([&] { return !page->opening(); }));
        FakeClock::settle();
        EXPECT_EQ(studio(), nullptr);
        EXPECT_EQ(toast(), c.toast);
        // A message still showing would be read by toast() in a later case.
        appMessenger()->hideCurrentSnackBar();
        delete page.data();
        ASSERT_TRUE(await(draftsJob(draft->remove())));
    }
}

// Asks three times about the same draft. "delete" has to come last, since the two rounds before it
// need the draft to survive.
TEST_F(DraftsPageTest, OnlyAConfirmedDeleteRemovesTheDraft)
{
    const auto draft = draftWith(postState(QStringLiteral("to go")));
    openPage();
    for (const char* how : {"cancel", "escape", "delete"}) {
        SCOPED_TRACE(how);
        auto* button = page->card(0)->findChild<QWidget*>(QStringLiteral("draftDelete"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        WindowModal* question = nullptr;
        // Finding the dialog is not enough; it must also be visible before keys or clicks are sent
        // to it.
        ASSERT_TRUE(waitUntil([&] {
            question = window.findChild<WindowModal*>(QStringLiteral("draftDeleteAsk"));
            return question && question->isVisible();
        }));
        if (std::string(how) == "escape") {
            QTest::keyClick(question, Qt::Key_Escape);
        } else {
            auto* choice = question->findChild<QWidget*>(std::string(how) == "delete" ? QStringLiteral("delete")
                                                                                      : QStringLiteral("cancel"));
            ASSERT_NE(choice, nullptr);
            QTest::mouseClick(choice, Qt::LeftButton);
        }
        FakeClock::settle();
        // For "delete" the wait ends as soon as the folder has gone, within 3 seconds at most. For
        // the other two the folder should stay, so the wait runs its full 100 ms and a wrong
        // removal would show up in that time.
        waitUntil([&] { return !QFileInfo::exists(draft->directory()); }, std::string(how) == "delete" ? 3000 : 100);
        EXPECT_EQ(QFileInfo::exists(draft->directory()), std::string(how) != "delete");
    }
    // The page is not opened again: it has to notice by itself that its last draft has gone.
    ASSERT_TRUE(waitUntil([&] { return page->phase() == StudioDraftsPage::Phase::empty; }));
}

// The whole road on the local server: a draft kept while editing a real post
// reopens from the page with that post.
TEST(DraftsPageLocalServer, ADraftOfAnEditedPostReopensWithThatPost)
{
    // This test uses no fixture, so it sets up the folder, the clock and the server itself, and
    // puts the shared state back at its end.
    TempAppFolder folder;
    FakeClock clock;
    auto server = startLocalServer();
    ASSERT_TRUE(server);
    const std::uint64_t annaId = devserver::createAccount(
        *server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"), QStringLiteral("secret-anna"),
                  QStringLiteral("Anna"), true});
    await(session().login(QStringLiteral("anna"), QStringLiteral("secret-anna")));
    ASSERT_NE(session().user(), nullptr);
    AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
    // The post is really created on the server, so that the page can fetch it by the id it finds
    // in the draft.
    const Post posted = await(api::createPost(session().api(), QStringLiteral("user"), annaId, QStringLiteral("roll"),
                                              true, {.text = QStringLiteral("Morning on the ridge")}));

    StudioState state;
    state.mode = StudioMode::post;
    state.postText = QStringLiteral("Morning on the ridge, again");
    // The id given by the server is written as decimal text, the same form the check on the
    // studio's state compares with.
    state.editId = QString::number(posted.id());
    auto draft = StudioDraft::create(QString::number(annaId));
    // Saved as archived; the page must list and open it all the same.
    ASSERT_TRUE(await(draftsJob(draft->save(*studioSnapshot(state), true))));

    {
        // The inner scope destroys the window, and the page with it, before the session is taken
        // away below.
        QWidget window;
        window.resize(420, 860);
        window.show();
        StudioDraftsPage* page = openStudioDrafts(&window);
        ASSERT_TRUE(waitUntil([&] { return page->loads() > 0; }));
        ASSERT_EQ(page->entries().size(), 1u);
        QWidget* card = page->card(0);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() / 3));
        CreateCenterPage* studio = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            studio = window.findChild<CreateCenterPage*>();
            // The studio exists before it has read its draft, so the wait also asks for the end of
            // restoring.
            return studio != nullptr && !studio->restoring();
        }));
        ASSERT_NE(studio->pageDraft(), nullptr);
        EXPECT_EQ(studio->pageDraft()->directory(), draft->directory());
        // The posted text lacks ", again". A match therefore shows that the field was filled from
        // the draft and not from the fetched post.
        EXPECT_EQ(studio->postTextField()->toPlainText(), QStringLiteral("Morning on the ridge, again"));
        EXPECT_EQ(studio->_state().editId, std::optional<QString>(QString::number(posted.id())));
        delete studio;
        FakeClock::settle();
    }
    // Runs when no widget of this test is left that could still use the media or the session.
    setMedia(nullptr);
    setSession(nullptr);
    ServerConfig::reset();
}

}  // namespace
}  // namespace kestu::tests
