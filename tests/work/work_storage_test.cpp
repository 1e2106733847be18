// The storage tab against the fake server: pushes that come together are
// answered by one quiet load, and pushes during a load by one more after it.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/screens/work/work_storage.h"
#include "app/widgets/pressable.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

class WorkStoragePushTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        signIn({Account{anna, QStringLiteral("token-a")}});
        // Every load request is recorded. While holding is set the handler returns nothing, so the
        // load stays unanswered until a test replies to it by hand.
        server.on(Envelope::kWorkDocsRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            loads.push_back(request);
            if (holding)
                return std::nullopt;
            return answer();
        });
        server.on(Envelope::kRolesRequest, [](const Envelope&) -> std::optional<Envelope> {
            Envelope reply;
            reply.mutable_roles_response();
            return reply;
        });
        window.resize(800, 600);
        window.show();
    }

    void TearDown() override
    {
        // The tab and deletions still pending go before the base fixture takes down its own parts.
        delete tab.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SessionFixture::TearDown();
    }

    static Envelope answer()
    {
        Envelope reply;
        // The chat id matches the one open() gives the tab and pushFolders puts in each push.
        reply.mutable_work_docs_response()->set_chat_id(20);
        return reply;
    }

    void open()
    {
        WorkTabInputs in;
        in.chatId = 20;
        in.role = QStringLiteral("member");
        in.shown = true;
        tab = new WorkStorage(in, &window);
        tab->show();
        ASSERT_TRUE(waitUntil([&] { return !tab->isLoading(); }));
    }

    // Each push of a call names another folder, with ids from 500 up, but the load answers stay
    // empty: the tests count requests, not entries.
    void pushFolders(int count)
    {
        for (int i = 0; i < count; ++i) {
            Envelope push;
            WorkDoc* doc = push.mutable_work_doc_updated()->mutable_doc();
            doc->set_id(std::uint64_t(500 + i));
            doc->set_chat_id(20);
            doc->set_kind("storage");
            doc->set_title("Folder");
            server.push(push);
        }
    }

    // Lets every push arrive and what it asks for be sent.
    void settle() { QTest::qWait(300); }

    QWidget window;
    QPointer<WorkStorage> tab;
    std::vector<Envelope> loads;
    bool holding = false;
};

TEST_F(WorkStoragePushTest, ABurstOfAHundredPushesIsAnsweredByOneQuietLoad)
{
    open();
    ASSERT_EQ(loads.size(), 1u);
    pushFolders(100);
    settle();
    // The first load from open() plus one for all hundred pushes.
    EXPECT_EQ(loads.size(), 2u);
    EXPECT_FALSE(tab->isLoading());  // quiet: no progress screen again
}

TEST_F(WorkStoragePushTest, PushesDuringALoadAskForOneMoreAfterIt)
{
    open();
    holding = true;
    pushFolders(1);
    // The second load must have reached the server first, so that the five pushes below come while
    // it is running.
    ASSERT_TRUE(waitUntil([&] { return loads.size() == 2; }));
    pushFolders(5);
    settle();
    EXPECT_EQ(loads.size(), 2u);  // nothing more while the load runs
    holding = false;
    // The held request is the last one recorded; answering it lets the tab ask for the third load.
    server.reply(loads.back(), answer());
    ASSERT_TRUE(waitUntil([&] { return loads.size() == 3; }));
    settle();
    // Five pushes answered one by one would have brought more requests by now.
    EXPECT_EQ(loads.size(), 3u);
}

}  // namespace
}  // namespace kestu::tests
