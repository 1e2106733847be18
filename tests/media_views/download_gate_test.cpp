/*
 * Checks which attachments wait for a tap before they download, how the waiting row and preview
 * are sized and worded, and how a DownloadGate moves between idle, running, failed and ready. The
 * rule tests feed tables of inputs to free functions. The fixture tests install a media client and
 * a cache, script a fake HTTP server, start a gate and wait until its state follows the reply. The
 * row tests paint a widget and read back the drawn texts; they change the shared locale and must
 * clear it again.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <QtGui/QPainter>

#include "app/apps/reader/book.h"
#include "app/core/color_math.h"
#include "app/media/media_cache.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_views/download_gate.h"
#include "app/theme/theme.h"
#include "tests/support/media_fixture.h"
#include "tools/screenshot/scene_checks.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::HttpRequest;
using tests::HttpResponse;
using tests::waitUntil;

Attachment gateAttachment(std::uint64_t id, const char* name, const char* mime, std::uint64_t size,
                          std::uint32_t width = 0, std::uint32_t height = 0)
{
    Attachment a;
    a.set_id(id);
    a.set_filename(name);
    a.set_mime_type(mime);
    a.set_size(size);
    a.set_width(width);
    a.set_height(height);
    return a;
}

TEST(DownloadGateRules, WhatWaitsForATap)
{
    constexpr std::uint64_t mib = 1'048'576;
    struct Case {
        const char* name;
        const char* mime;
        std::uint64_t size;
        bool waits;
    };
    // Type, name and size all count. The two 25 MiB videos differ in name alone, and the vmsg_
    // prefix makes one wait. paper.PDF has a generic type, so its upper-case extension must be
    // what marks it readable. The limit is exclusive: manualDownloadBytes itself passes, one byte
    // more waits.
    const Case cases[] = {
        {"photo.jpg", "image/jpeg", 25 * mib, true},
        {"vmsg_123.mp4", "video/mp4", 25 * mib, true},
        {"film.mp4", "video/mp4", 25 * mib, false},
        {"song.mp3", "audio/mpeg", 500 * mib, false},
        {"novel.epub", "application/epub+zip", 500 * mib, false},
        {"paper.PDF", "application/octet-stream", 10'000, false},
        {"notes.txt", "text/plain", 10, false},
        {"stuff.zip", "application/zip", 10'000, true},
        {"app.apk", "application/vnd.android.package-archive", 10'000, true},
        {"exact.png", "image/png", manualDownloadBytes, false},
        {"onemore.png", "image/png", manualDownloadBytes + 1, true},
        {"anim.gif", "image/gif", manualDownloadBytes + 1, true},
        {"vmsg_small.mp4", "video/mp4", 10 * mib, false},
    };
    for (const Case& c : cases) {
        const Attachment a = gateAttachment(1, c.name, c.mime, c.size);
        const bool readable = isReadable(QString::fromUtf8(c.name), QString::fromUtf8(c.mime));
        EXPECT_EQ(needsManualDownload(a, mediaKindOf(a), readable), c.waits) << c.name;
    }
}

TEST(DownloadGateRules, PreviewSizesAndTexts)
{
    struct SizeCase {
        std::uint32_t w, h;
        QSizeF expected;
    };
    // The width is held to 240 without enlarging a narrow picture; the height follows and is held
    // between 120 and 320. So 480x360 halves to 240x180, 4000x1000 would be 60 high and is raised
    // to 120, and 100x1000 keeps its width but is cut to 320.
    const SizeCase sizes[] = {
        {0, 0, {240, 158.4}},
        {4000, 1000, {240, 120}},
        {100, 1000, {100, 320}},
        {480, 360, {240, 180}},
    };
    for (const SizeCase& c : sizes) {
        const QSizeF got = gatePreviewSize(gateAttachment(1, "p.jpg", "image/jpeg", 1, c.w, c.h));
        EXPECT_NEAR(got.width(), c.expected.width(), 1e-9) << c.w << "x" << c.h;
        EXPECT_NEAR(got.height(), c.expected.height(), 1e-9) << c.w << "x" << c.h;
    }

    const Attachment a = gateAttachment(1, "big.zip", "application/zip", 1'048'576);
    struct TextCase {
        bool running, failed;
        double progress;
        const char* badge;
        const char* row;
    };
    // A progress of 0.426 is rounded, not cut, to 43%. The row clamps, so -1 reads 0% and 1.2
    // reads 100%, while the badge shows an ellipsis and 120%. A failed gate drops size and
    // percentage, whatever progress is left over.
    const TextCase texts[] = {
        {false, false, 0, "1.0 MB", "1.0 MB · tap to download"},
        {true, false, 0.426, "43% of 1.0 MB", "43% · tap to stop"},
        {true, false, -1, "… of 1.0 MB", "0% · tap to stop"},
        {true, false, 1.2, "120% of 1.0 MB", "100% · tap to stop"},
        {false, true, 0.5, "Failed · tap to retry", "Download failed · tap to retry"},
    };
    for (const TextCase& c : texts) {
        EXPECT_EQ(gateBadgeText(a, c.running, c.failed, c.progress), QString::fromUtf8(c.badge));
        EXPECT_EQ(gateRowText(a, c.running, c.failed, c.progress), QString::fromUtf8(c.row));
    }
}

// Files served by the fake server at "/media/<id>", the body held until
// released when asked.
class DownloadGateTest : public tests::SignedInMediaTest {
protected:
    void SetUp() override
    {
        SignedInMediaTest::SetUp();
        setMedia(std::make_unique<MediaClient>());
        setMediaCache(std::make_unique<MediaCache>());
        body = QByteArray(4000, 'z');
    }
    void TearDown() override
    {
        setMediaCache(nullptr);
        setMedia(nullptr);
        SignedInMediaTest::TearDown();
    }
    // Scripts the answer for one id; a second call for that id changes what the next request gets,
    // which the retry test relies on. With hold the reply waits for releaseHttp, and a stopAfter
    // of zero or more stalls it after that many bytes.
    void serve(std::uint64_t id, int status = 200, bool hold = false, int stopAfter = -1)
    {
        server.onHttp("GET", "/media/" + QByteArray::number(id), [=, this](const HttpRequest& request) {
            if (status != 200)
                return HttpResponse{status, {}, "nope"};
            HttpResponse reply = tests::rangeReply(request, body);
            reply.hold = hold;
            if (stopAfter >= 0)
                reply.stopAfter = stopAfter;
            return reply;
        });
    }
    Attachment zip(std::uint64_t id) const
    {
        return gateAttachment(id, "archive.zip", "application/zip", std::uint64_t(body.size()));
    }

    QByteArray body;
};

TEST_F(DownloadGateTest, StartsRunsAndBecomesReady)
{
    // Holding the reply keeps the download in flight, so the running state can be checked without
    // a race against its end.
    serve(21, 200, /*hold=*/true);
    DownloadGate gate(zip(21), MediaKind::other, false, false);
    int readySignals = 0;
    QObject::connect(&gate, &DownloadGate::becameReady, [&] { ++readySignals; });
    EXPECT_FALSE(gate.ready());
    EXPECT_FALSE(gate.running());
    EXPECT_TRUE(gate.tap(QPointF(100, 20), gate.size())) << "the whole row takes the tap";
    EXPECT_TRUE(gate.running());
    // The request must have reached the server before the release, or there would be no held reply
    // to let go.
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    server.releaseHttp();
    ASSERT_TRUE(waitUntil([&] { return gate.ready(); }));
    EXPECT_FALSE(gate.running());
    EXPECT_FALSE(gate.failed());
    EXPECT_EQ(readySignals, 1);
    EXPECT_TRUE(cachedAttachment(zip(21)).has_value());

    // A second gate of a cached file is ready at once, without a request.
    DownloadGate again(zip(21), MediaKind::other, false, false);
    EXPECT_TRUE(again.ready());
    EXPECT_EQ(server.httpRequests("/media/21").size(), 1u);
}

TEST_F(DownloadGateTest, StoppingReturnsToIdleWithoutAFailure)
{
    serve(22, 200, /*hold=*/true);
    DownloadGate gate(zip(22), MediaKind::other, false, false);
    gate.start();
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    // On a running gate toggle() stops it. The gate leaves the running state at once, but the
    // cache winds down later, so the waits below let a late cancellation result arrive; it must
    // not turn into a failure.
    gate.toggle();
    EXPECT_FALSE(gate.running());
    ASSERT_TRUE(waitUntil([&] { return mediaCache().runningDownloads() == 0; }));
    tests::FakeClock::settle();
    EXPECT_FALSE(gate.failed());
    EXPECT_FALSE(gate.ready());
    EXPECT_EQ(gateRowText(gate.attachment(), gate.running(), gate.failed(), gate.progress()),
              QStringLiteral("4 KB · tap to download"));
}

TEST_F(DownloadGateTest, AFailureShowsRetryAndTheNextTapStartsAgain)
{
    serve(23, 500);
    const Attachment picture = gateAttachment(23, "huge.jpg", "image/jpeg", std::uint64_t(body.size()), 400, 300);
    DownloadGate gate(picture, MediaKind::image, false, false);
    // A picture gate differs from a file row: a tap near the corner is refused, and the centre of
    // the box is where the button answers.
    EXPECT_FALSE(gate.tap(QPointF(5, 5), gate.size())) << "only the button answers on the preview";
    const QSizeF box = gate.size();
    EXPECT_TRUE(gate.tap(QPointF(box.width() / 2, box.height() / 2), box));
    ASSERT_TRUE(waitUntil([&] { return gate.failed(); }));
    EXPECT_FALSE(gate.running());
    // Replaces the failing answer before the retry, so the same gate can succeed. The next toggle
    // clears the failure immediately, without waiting for the reply.
    serve(23);
    gate.toggle();
    EXPECT_TRUE(gate.running());
    EXPECT_FALSE(gate.failed());
    ASSERT_TRUE(waitUntil([&] { return gate.ready(); }));
}

TEST_F(DownloadGateTest, AGateShownLaterJoinsTheRunningDownloadAtItsProgress)
{
    // The server sends 1000 of the 4000 bytes and then stalls, so the download is partly done and
    // still running when the first gate is destroyed.
    serve(24, 200, false, /*stopAfter=*/1000);
    auto first = std::make_unique<DownloadGate>(zip(24), MediaKind::other, false, false);
    first->start();
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    // Leaving the chat does not stop the download.
    first.reset();
    // The running download is found by id, size and category. A QPointer turns null when its
    // object is deleted, so the check below shows that the progress outlived the first gate.
    QPointer<MediaProgress> running = mediaCache().progressOf(24, std::uint64_t(body.size()), MediaCategory::document);
    ASSERT_TRUE(running);
    DownloadGate second(zip(24), MediaKind::other, false, false);
    EXPECT_TRUE(second.running()) << "shown running at once";
    EXPECT_DOUBLE_EQ(second.progress(), running->value()) << "joined at the running download's progress";
    std::vector<double> seen;
    QObject::connect(&second, &DownloadGate::changed, [&] { seen.push_back(second.progress()); });
    // Moves the fake clock on by one progress interval, so that the bytes released next are due
    // for a report rather than held back.
    clock.advance(MediaCache::progressEveryMs);
    server.releaseHttp();
    ASSERT_TRUE(waitUntil([&] { return second.ready(); }));
    ASSERT_FALSE(seen.empty());
    EXPECT_DOUBLE_EQ(*std::max_element(seen.begin(), seen.end()), 1.0) << "the joined progress moved";
    EXPECT_FALSE(second.running());
    EXPECT_EQ(server.httpRequests("/media/24").size(), 1u);
}

// Paints one file row over its whole width.
class GateRowWidget : public QWidget {
public:
    Attachment file;
    GateLook look;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintGateRow(p, QRectF(rect()), file, look, false, KestuSkin::fromSpec(KestuSkin::darkSpec()));
    }
};

TEST(DownloadGateRow, AFailedRowsStatusIsCutWithAnEllipsisInALongLanguage)
{
    AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
    setLocale(Locale::parse(QStringLiteral("de")));
    GateRowWidget row;
    row.file.set_filename("notes.pdf");
    row.file.set_size(120000);
    row.look.failed = true;
    // At 230 pixels the German failure text does not fit, which is the condition this test needs;
    // a row wide enough would draw it whole.
    row.resize(230, 46);
    row.show();
    const QList<screenshot::DrawnText> texts = screenshot::drawnTexts(&row);
    setLocale(std::nullopt);
    bool status = false;
    // Matches on the first eight letters, since a cut line has lost its end. The flag catches the
    // case where no line matches and the loop checks nothing.
    for (const auto& t : texts)
        if (t.text.startsWith(QStringLiteral("Download fehlgeschlagen").left(8))) {
            status = true;
            EXPECT_TRUE(t.elided) << t.text.toStdString();
        }
    EXPECT_TRUE(status) << "the status line is drawn in German";
    EXPECT_TRUE(screenshot::textFaults(texts).isEmpty()) << screenshot::textFaults(texts).join(u'\n').toStdString();
}

// The chip's words are the language's own, and a chip on show takes a new
// language at its next painting.
TEST(DownloadGateRow, TheChipSpeaksTheLanguageInUseAndFollowsASwitch)
{
    AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
    const Attachment a = gateAttachment(1, "big.zip", "application/zip", 1'048'576);
    struct Case {
        const char* language;
        const char* idle;
        const char* running;
        const char* badge;
    };
    // The percentage is rounded as in English, 0.426 to 43%, and the size stays 1.0 MB in all
    // three languages; the words around them change.
    const Case cases[] = {
        {"de", "1.0 MB · zum Herunterladen tippen", "43% · zum Stoppen tippen", "43% von 1.0 MB"},
        {"fr", "1.0 MB · touchez pour télécharger", "43% · touchez pour arrêter", "43% sur 1.0 MB"},
        {"ja", "1.0 MB · タップしてダウンロード", "43% · タップして停止", "43% / 1.0 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        setLocale(Locale::parse(QString::fromLatin1(c.language)));
        EXPECT_EQ(gateRowText(a, false, false, 0), QString::fromUtf8(c.idle));
        EXPECT_EQ(gateRowText(a, true, false, 0.426), QString::fromUtf8(c.running));
        EXPECT_EQ(gateBadgeText(a, true, false, 0.426), QString::fromUtf8(c.badge));
    }
    setLocale(std::nullopt);

    GateRowWidget row;
    row.file.set_filename("archive.zip");
    row.file.set_size(20'480);
    row.resize(360, 46);
    row.show();
    // Paints the row anew on each call and finds the status by its size, 20,480 bytes or 20 KB,
    // which reads the same in both languages. An empty result means no such line was drawn.
    const auto status = [&row] {
        for (const screenshot::DrawnText& t : screenshot::drawnTexts(&row))
            if (t.text.startsWith(QStringLiteral("20 KB")))
                return t.text;
        return QString();
    };
    setLocale(Locale::parse(QStringLiteral("en")));
    EXPECT_EQ(status(), QStringLiteral("20 KB · tap to download"));
    setLocale(Locale::parse(QStringLiteral("de")));
    EXPECT_EQ(status(), QStringLiteral("20 KB · zum Herunterladen tippen"));
    setLocale(Locale::parse(QStringLiteral("en")));
    EXPECT_EQ(status(), QStringLiteral("20 KB · tap to download"));
    setLocale(std::nullopt);
}

// A file, a gate or a theme card on the user's own bubble reads in every
// skin: in the light ones that bubble is pale, and white ink vanished on it.
TEST(BubbleInkTest, AttachmentInksReadOnTheOwnBubbleInEverySkin)
{
    for (const ThemeSpec& spec : KestuSkin::builtInSpecs()) {
        SCOPED_TRACE(spec.name.toStdString());
        const KestuSkin skin = KestuSkin::fromSpec(spec, false, true);
        const BubbleInk inks = bubbleInk(skin, true);
        // The bubble colours are first laid over the main background, because contrast has to be
        // measured against the colour that ends up on screen. Every colour of the gradient must
        // pass, not their average.
        for (const QColor& bubble : skin.mineGradient) {
            const QColor under = over(bubble, skin.main);
            EXPECT_GE(contrastRatio(inks.text, under), 4.5) << under.name().toStdString();
            EXPECT_GE(contrastRatio(inks.icon, under), 3.0) << under.name().toStdString();
            EXPECT_GE(contrastRatio(inks.dim, under), 2.5) << under.name().toStdString();
        }
    }
}

}  // namespace
}  // namespace kestu
