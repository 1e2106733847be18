#include <gtest/gtest.h>

#include <QtCore/QFile>

#include "app/media/media.h"
#include "tests/support/await.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_fixture.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::failureOf;
using tests::futureOf;
using tests::HttpRequest;
using tests::HttpResponse;
using tests::settles;
using tests::waitUntil;

QByteArray fetchHeaderOf(const HttpRequest& request, const char* name)
{
    const auto it = request.headers.find(name);
    return it == request.headers.end() ? QByteArray() : it->second;
}

class MediaFetchTest : public tests::SignedInMediaTest {
protected:
    MediaClient client;
};

TEST_F(MediaFetchTest, FetchGivesTheBodyOrTheStatusAndBody)
{
    server.onHttp("GET", "/shop/5/export", [](const HttpRequest&) { return HttpResponse{200, {}, "a,b\n1,2\n"}; });
    server.onHttp("GET", "/shop/6/export", [](const HttpRequest&) { return HttpResponse{404, {}, "no such shop"}; });
    auto ok = futureOf(client.fetch(QStringLiteral("/shop/5/export?format=csv")));
    ASSERT_TRUE(settles(ok));
    EXPECT_EQ(ok.result(), QByteArray("a,b\n1,2\n"));
    const auto requests = server.httpRequests("/shop/5/export");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(fetchHeaderOf(requests[0], "authorization"), QByteArray("Bearer tok"));

    auto refused = futureOf(client.fetch(QStringLiteral("/shop/6/export?format=csv")));
    ASSERT_TRUE(settles(refused));
    EXPECT_EQ(failureOf(refused), "404: no such shop");

    setMediaTokenSource([] { return QString(); });
    auto anonymous = futureOf(client.fetch(QStringLiteral("/shop/5/export")));
    ASSERT_TRUE(settles(anonymous));
    EXPECT_EQ(failureOf(anonymous), "not logged in — no session token");
    EXPECT_EQ(server.httpRequests("/shop/5/export").size(), 1u);
}

TEST_F(MediaFetchTest, AdminCheckStreamsTheFileAndGivesTheVerdict)
{
    const QString path = folder.file(QStringLiteral("suspect.bin"));
    QByteArray content(200'000, '\0');
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i % 253);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    server.onHttp("POST", "/admin/check", [](const HttpRequest&) { return HttpResponse{200, {}, "verdict Clean"}; });
    auto checking = futureOf(client.adminCheck(path));
    ASSERT_TRUE(settles(checking));
    EXPECT_EQ(checking.result(), QStringLiteral("verdict Clean"));
    const auto requests = server.httpRequests("/admin/check");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, content);
    EXPECT_EQ(fetchHeaderOf(requests[0], "content-type"), QByteArray("application/octet-stream"));
    EXPECT_EQ(fetchHeaderOf(requests[0], "authorization"), QByteArray("Bearer tok"));
}

TEST_F(MediaFetchTest, AdminCheckGivesUpAfterThree503sWithPausesOfTwoAndFiveSeconds)
{
    server.onHttp("POST", "/admin/check", [](const HttpRequest&) { return HttpResponse{503, {}, "busy"}; });
    const QString path = folder.file(QStringLiteral("x.bin"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("abc");
    }
    const auto tries = [&] { return server.httpRequests("/admin/check").size(); };
    tests::LogCapture log;
    auto checking = futureOf(client.adminCheck(path));
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("upload: 503, try 2")); }));
    clock.advance(1999);
    EXPECT_EQ(tries(), 1u);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("upload: 503, try 3")); }));
    EXPECT_EQ(tries(), 2u);
    clock.advance(4999);
    EXPECT_EQ(tries(), 2u);
    clock.advance(1);
    ASSERT_TRUE(settles(checking));
    EXPECT_EQ(tries(), 3u);
    try {
        checking.result();
        FAIL() << "three 503s end the check";
    } catch (const UploadFailed& e) {
        EXPECT_EQ(e.status(), 503);
        EXPECT_EQ(e.body(), QStringLiteral("busy"));
    }
}

}  // namespace
}  // namespace kestu
