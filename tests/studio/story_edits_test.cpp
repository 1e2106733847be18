#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include "app/core/app_paths.h"
#include "app/media/media_command_runner.h"
#include "app/studio/story_edits.h"
#include "tests/support/await.h"
#include "tests/support/fake_media_runner.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

using json = nlohmann::ordered_json;

const QString kFit =
    QStringLiteral("scale='min(720,iw)':'min(1280,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2");

QStringList storyFolders()
{
    return QDir(appTempDir()).entryList({QStringLiteral("kestu-story-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

bool haveFfmpeg()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
}

bool makeWithFfmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                       QStringLiteral("-y")} + arguments);
    return ffmpeg.waitForFinished(60'000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

QString writePhoto(const QString& path, QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(path, "JPEG", 95));
    return path;
}

class StoryEditsTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return _dir.filePath(name); }

    TempAppFolder _app;
    QTemporaryDir _dir;
};

TEST(StoryEditsStore, WritesEveryKeyInOrderWithRealPositions)
{
    StoryEdits edits;
    edits.text = QStringLiteral("Hi");
    edits.gif = QStringLiteral("/drafts/a.gif");
    edits.frame = 2;
    const json stored = edits.snapshot();
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"text", "link", "gif", "font", "textColor", "outlineColor", "outlined",
                                              "textPosition", "linkPosition", "gifPosition", "linkLabel",
                                              "linkForeground", "linkBackground", "linkOutlined", "effect", "frame"}));
    EXPECT_EQ(stored.at("textColor").get<std::uint64_t>(), 4294967295u);
    EXPECT_EQ(stored.at("linkBackground").get<std::uint64_t>(), 0xDD000000u);
    EXPECT_EQ(stored.at("textPosition").dump(), "[0.0,0.0,1.0,0.0]");
    EXPECT_EQ(stored.at("linkPosition").dump(), "[0.0,0.75,1.0,0.0]");
    EXPECT_TRUE(stored.at("font").is_null());

    StoryEdits back;
    back.restore(json::parse(stored.dump()));
    EXPECT_EQ(back.snapshot().dump(), stored.dump());
}

TEST(StoryEditsStore, RestoreStopsAtTheFirstBadKey)
{
    StoryEdits source;
    source.text = QStringLiteral("Night walk");
    source.link = QStringLiteral("https://example.org");
    source.gif = QStringLiteral("/g.gif");
    source.font = QStringLiteral("Lobster");
    source.textColor = 0xFF112233;
    source.outlined = false;
    source.textPosition = {QPointF(-0.5, 0.25), 1.5, 0.5};
    source.linkLabel = QStringLiteral("Read");
    source.linkOutlined = true;
    source.effect = StoryEffect::warm;
    source.frame = 1;

    struct Case {
        const char* name;
        std::function<void(json&)> tamper;
        std::optional<std::string> failsAt;
        std::function<void(const StoryEdits&)> check;
    };
    const std::vector<Case> cases{
        {"an unknown effect", [](json& j) { j["effect"] = "sepia"; }, "effect",
         [&](const StoryEdits& e) {
             EXPECT_EQ(e.text, source.text);
             EXPECT_EQ(e.linkOutlined, true);
             EXPECT_EQ(e.textPosition, source.textPosition);
             EXPECT_EQ(e.effect, StoryEffect::original);
             EXPECT_EQ(e.frame, 0);
         }},
        {"a number for the GIF", [](json& j) { j["gif"] = 5; }, std::nullopt,
         [](const StoryEdits& e) {
             EXPECT_FALSE(e.gif.has_value());
             EXPECT_EQ(e.font, QStringLiteral("Lobster"));
             EXPECT_EQ(e.frame, 1);
         }},
        {"integer positions", [](json& j) { j["textPosition"] = json::array({0, 0, 1, 0}); }, "textPosition",
         [](const StoryEdits& e) {
             EXPECT_EQ(e.outlined, false);
             EXPECT_EQ(e.textPosition, StoryElementPosition{});
         }},
        {"a short position", [](json& j) { j["gifPosition"] = json::array({0.0, 0.0, 1.0}); }, "gifPosition", {}},
        {"a missing key", [](json& j) { j.erase("linkLabel"); }, "linkLabel", {}},
        {"a real frame", [](json& j) { j["frame"] = 1.0; }, "frame", {}},
        {"a text colour as text", [](json& j) { j["textColor"] = "white"; }, "textColor",
         [](const StoryEdits& e) { EXPECT_EQ(e.font, QStringLiteral("Lobster")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json stored = source.snapshot();
        c.tamper(stored);
        StoryEdits edits;
        std::optional<std::string> failedAt;
        try {
            edits.restore(stored);
        } catch (const StoryEditsUnreadable& e) {
            failedAt = e.key();
        }
        EXPECT_EQ(failedAt, c.failsAt);
        if (c.check)
            c.check(edits);
    }
}

TEST(StoryEditsSticker, CarriesTheLinkPlaceAndColours)
{
    StoryEdits edits;
    edits.linkLabel = QStringLiteral("Shop");
    edits.linkPosition = {QPointF(0.25, -0.5), 2.0, 1.5};
    edits.linkForeground = 0xFF00FF00;
    edits.linkOutlined = true;
    const StoryLinkSticker sticker = edits.linkSticker();
    EXPECT_EQ(sticker.label(), "Shop");
    EXPECT_FLOAT_EQ(sticker.x(), 0.25f);
    EXPECT_FLOAT_EQ(sticker.y(), -0.5f);
    EXPECT_FLOAT_EQ(sticker.scale(), 2.0f);
    EXPECT_FLOAT_EQ(sticker.rotation(), 1.5f);
    EXPECT_EQ(sticker.foreground(), 0xFF00FF00u);
    EXPECT_EQ(sticker.background(), 0xDD000000u);
    EXPECT_TRUE(sticker.outlined());
}

TEST(StoryRenderNumbers, RealsReadBackAndRoundHalfAwayFromZero)
{
    const std::pair<double, const char*> reals[] = {
        {0.0, "0.0"}, {0.5, "0.5"}, {0.825, "0.825"}, {1.5707963267948966, "1.5707963267948966"},
        {4.71238898038469, "4.71238898038469"}, {2.0, "2.0"}, {1e21, "1e+21"}, {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& [value, text] : reals)
        EXPECT_EQ(ffmpegReal(value), QString::fromLatin1(text)) << text;
    EXPECT_EQ(std::llround(2.5), 3);
    EXPECT_EQ(std::llround(-2.5), -3);
    EXPECT_EQ(std::llround(201.6), 202);
    // Slots and boxes: 1080 × 1920 fits to 720 wide; unknown sizes are 720 × 1280.
    EXPECT_EQ(storyGifSlot(1080, 1920), 202);
    EXPECT_EQ(storyGifSlot(0, 0), 202);
    EXPECT_EQ(storyGifSlot(1920, 1080), 202);
    EXPECT_EQ(storyGifSlot(360, 640), 101);
    EXPECT_EQ(storyGifSlot(4, 4000), 2);
    EXPECT_EQ(storyGifBox(202, 1.0), 202);
    EXPECT_EQ(storyGifBox(101, 1.0), 102);
    EXPECT_EQ(storyGifBox(202, 2.5), 506);
    EXPECT_EQ(storyGifBox(2, 0.6), 2);
}

TEST(StoryRenderCommand, GraphsAndArgumentsAsGolden)
{
    StoryRenderJob photoGif;
    photoGif.media = QStringLiteral("/m/photo.jpg");
    photoGif.gif = QStringLiteral("/m/a.gif");
    photoGif.output = QStringLiteral("/t/story.mp4");
    photoGif.outputVideo = true;
    photoGif.changesMedia = true;
    photoGif.slot = 202;
    photoGif.box = 202;
    EXPECT_EQ(storyRenderGraph(photoGif),
              QStringLiteral(
                  "[0:v]null,scale='min(720,iw)':'min(1280,ih)':force_original_aspect_ratio=decrease:force_divisible_"
                  "by=2,loop=loop=-1:size=1:start=0,setpts=N/(30*TB)[base];[1:v]format=rgba,scale=202:202:force_"
                  "original_aspect_ratio=decrease,pad=202:202:(ow-iw)/2:(oh-ih)/2:color=black@0,rotate=0.0:ow=2*ceil("
                  "rotw(0.0)/2):oh=2*ceil(roth(0.0)/2):c=none[gif];[base][gif]overlay=x=(main_w-202)*0.825+(202-"
                  "overlay_w)/2:y=(main_h-202)*0.5+(202-overlay_h)/2:repeatlast=1[out]"));
    const QStringList photoGifArgs = storyRenderArguments(photoGif, QStringLiteral("mpeg4"));
    EXPECT_EQ(photoGifArgs.mid(0, 9),
              (QStringList{"-y", "-i", "/m/photo.jpg", "-stream_loop", "-1", "-i", "/m/a.gif", "-t", "5"}));
    EXPECT_FALSE(photoGifArgs.contains(QStringLiteral("0:a?")));

    struct Case {
        const char* name;
        StoryRenderJob job;
        QString encoder;
        QStringList arguments;
    };
    StoryRenderJob warm;
    warm.media = QStringLiteral("/m/p.jpg");
    warm.output = QStringLiteral("/t/story.jpg");
    warm.changesMedia = true;
    warm.effect = StoryEffect::warm;
    StoryRenderJob copy;
    copy.media = QStringLiteral("/m/v.mp4");
    copy.output = QStringLiteral("/t/story.mp4");
    copy.mediaIsVideo = true;
    copy.outputVideo = true;
    StoryRenderJob textVideo = copy;
    textVideo.changesMedia = true;
    textVideo.overlay = QStringLiteral("/t/overlay.png");
    textVideo.effect = StoryEffect::monochrome;
    const QStringList encoded{"-c:v", "mpeg4", "-fpsmax", "30", "-b:v", "1600k", "-maxrate", "2000k",
                              "-bufsize", "3200k", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k",
                              "-movflags", "+faststart"};
    const std::vector<Case> cases{
        {"a photo with only warm", warm, QString(),
         {"-y", "-i", "/m/p.jpg", "-filter_complex_threads", "1", "-filter_complex",
          "[0:v]colorchannelmixer=rr=1.07:gg=.98:bb=.83[base];[base]null[out]", "-map", "[out]", "-frames:v", "1",
          "-q:v", "2", "/t/story.jpg"}},
        {"an unchanged video copied", copy, QStringLiteral("copy"),
         {"-y", "-i", "/m/v.mp4", "-t", "60", "-map", "0:v:0", "-map", "0:a?", "-c:v", "copy", "-c:a", "copy",
          "-movflags", "+faststart", "/t/story.mp4"}},
        {"an unchanged video encoded", copy, QStringLiteral("mpeg4"),
         QStringList{"-y", "-i", "/m/v.mp4", "-t", "60", "-map", "0:v:0", "-vf", kFit, "-map", "0:a?"} + encoded +
             QStringList{"/t/story.mp4"}},
        {"a video with text", textVideo, QStringLiteral("mpeg4"),
         QStringList{"-y", "-i", "/m/v.mp4", "-i", "/t/overlay.png", "-t", "60", "-filter_complex_threads", "1",
                     "-filter_complex",
                     "[0:v]colorchannelmixer=.3:.59:.11:0:.3:.59:.11:0:.3:.59:.11," + kFit +
                         "[base];[1:v][base]scale2ref[art][canvas];[canvas][art]overlay[out]",
                     "-map", "[out]", "-map", "0:a?"} +
             encoded + QStringList{"/t/story.mp4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(storyRenderArguments(c.job, c.encoder), c.arguments);
    }

    // Text and a GIF: the GIF is input 2 and the overlay goes on the decorated picture.
    StoryRenderJob both = textVideo;
    both.effect = StoryEffect::original;
    both.gif = QStringLiteral("/m/a.gif");
    both.slot = 202;
    both.box = 304;
    both.gifPosition = {QPointF(-1, 1), 1.5, 1.5707963267948966};
    const QString graph = storyRenderGraph(both);
    EXPECT_TRUE(graph.startsWith(QStringLiteral("[0:v]null,") + kFit + QStringLiteral("[base];[2:v]format=rgba,")));
    EXPECT_TRUE(graph.contains(QStringLiteral("rotate=1.5707963267948966:ow=2*ceil(rotw(1.5707963267948966)/2)")));
    EXPECT_TRUE(graph.contains(QStringLiteral("overlay=x=(main_w-202)*0.0+(202-overlay_w)/2:y=(main_h-202)*1.0+")));
    EXPECT_TRUE(graph.endsWith(
        QStringLiteral("repeatlast=1[decorated];[1:v][decorated]scale2ref[art][canvas];[canvas][art]overlay[out]")));
}

TEST(StoryRenderCommand, StreamCopyOnlyForShortSmallMp4s)
{
    const std::int64_t fortySeconds = 40'000;
    const auto bytesAt = [](std::int64_t kbps, std::int64_t ms) { return kbps * ms / 8; };
    struct Case {
        const char* name;
        QString path;
        std::int64_t bytes;
        std::int64_t ms;
        int width;
        int height;
        bool copy;
    };
    const std::vector<Case> cases{
        {"720 × 1280 at 1,500 kbit/s", "/v.mp4", bytesAt(1500, fortySeconds), fortySeconds, 720, 1280, true},
        {"any letter case", "/v.MP4", bytesAt(1500, fortySeconds), fortySeconds, 720, 1280, true},
        {"exactly 1,600 kbit/s", "/v.mp4", bytesAt(1600, fortySeconds), fortySeconds, 720, 1280, true},
        {"2,500 kbit/s", "/v.mp4", bytesAt(2500, fortySeconds), fortySeconds, 720, 1280, false},
        {"61 seconds", "/v.mp4", bytesAt(1500, 61'000), 61'000, 720, 1280, false},
        {"a MOV", "/v.mov", bytesAt(1500, fortySeconds), fortySeconds, 720, 1280, false},
        {"1080 wide", "/v.mp4", bytesAt(1500, fortySeconds), fortySeconds, 1080, 1280, false},
        {"no length", "/v.mp4", 10, 0, 720, 1280, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(storyMayCopy(c.path, c.bytes, c.ms, c.width, c.height), c.copy) << c.name;
}

TEST(StoryRenderCommand, LogTailsKeepTheLast1600Characters)
{
    const QString whole = QString(1600, u'a');
    EXPECT_EQ(storyLogTail(whole), whole);
    const QString longer = QString(3400, u'x') + QString(1600, u'y');
    EXPECT_EQ(storyLogTail(longer), QString(1600, u'y'));
    EXPECT_EQ(storyLogTail(QString()), QString());
}

TEST_F(StoryEditsTest, AnUnchangedPhotoIsReturnedAsItIs)
{
    FakeMediaRunnerScope fake;
    const QString photo = writePhoto(file(QStringLiteral("p.jpg")), QSize(40, 60), Qt::blue);
    StoryEdits edits;
    EXPECT_EQ(await(edits.render(photo, std::nullopt, false)), photo);
    EXPECT_FALSE(await(edits.captureOverlay()).has_value());
    EXPECT_TRUE(fake->sessions.empty());
    EXPECT_TRUE(storyFolders().isEmpty());
}

TEST_F(StoryEditsTest, AFailedAttemptIsLoggedWithItsTailAndTheNextOneTried)
{
    FakeMediaRunnerScope fake;
    LogCapture log;
    const QString photo = writePhoto(file(QStringLiteral("p.jpg")), QSize(1080, 1920), Qt::blue);
    StoryEdits edits;
    edits.effect = StoryEffect::warm;
    const QString longLog = QString(3400, u'x') + QString(1600, u'y');
    fake->answers = {{.returnCode = 1, .log = longLog}};
    EXPECT_THROW(
        {
            try {
                await(edits.render(photo, std::nullopt, false));
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Story render failed");
                throw;
            }
        },
        std::runtime_error);
    ASSERT_EQ(fake->sessions.size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("story render failed (): ") + QString(1600, u'y')));
    EXPECT_TRUE(fake->sessions[0]->arguments.last().endsWith(QStringLiteral("/story.jpg")));
    EXPECT_TRUE(fake->sessions[0]->arguments.last().startsWith(appTempDir() + QStringLiteral("/kestu-story-")));
    EXPECT_TRUE(storyFolders().isEmpty());

    // A photo with a GIF: probed as 1080 × 1920, one mpeg4 attempt of 5 s.
    StoryEdits withGif;
    withGif.gif = writePhoto(file(QStringLiteral("a.jpg")), QSize(8, 8), Qt::red);
    fake->answers = {{.returnCode = 0, .output = QByteArray("video")}};
    const QString made = await(withGif.render(photo, std::nullopt, false));
    ASSERT_EQ(fake->sessions.size(), 2u);
    const QStringList& args = fake->sessions[1]->arguments;
    EXPECT_EQ(args.last(), made);
    EXPECT_TRUE(made.endsWith(QStringLiteral("/story.mp4")));
    EXPECT_TRUE(args.join(u' ').contains(QStringLiteral("scale=202:202")));
    EXPECT_EQ(args.at(args.indexOf(QStringLiteral("-c:v")) + 1), QStringLiteral("mpeg4"));
    EXPECT_EQ(storyFolders().size(), 1);
    QDir(QFileInfo(made).path()).removeRecursively();
}

TEST_F(StoryEditsTest, ACopyThatFailsIsEncodedAndBothFailingLeaveNoFolder)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "no ffmpeg";
    // A short, small MP4: copied first.
    const QString video = file(QStringLiteral("v.mp4"));
    ASSERT_TRUE(makeWithFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=10:duration=2", "-c:v", "libx264",
                                "-preset", "ultrafast", "-pix_fmt", "yuv420p", video}));
    FakeMediaRunnerScope fake;
    LogCapture log;
    StoryEdits edits;
    fake->answers = {{.returnCode = 1, .log = QStringLiteral("copy broke")},
                     {.returnCode = 0, .output = QByteArray("encoded")}};
    const QString made = await(edits.render(video, std::nullopt, true));
    ASSERT_EQ(fake->sessions.size(), 2u);
    const auto encoderOf = [&](std::size_t i) {
        const QStringList& a = fake->sessions[i]->arguments;
        return a.at(a.indexOf(QStringLiteral("-c:v")) + 1);
    };
    EXPECT_EQ(encoderOf(0), QStringLiteral("copy"));
    EXPECT_EQ(encoderOf(1), QStringLiteral("mpeg4"));
    EXPECT_TRUE(log.contains(QStringLiteral("story render failed (copy): copy broke")));
    EXPECT_EQ(QFileInfo(made).size(), 7);
    QDir(QFileInfo(made).path()).removeRecursively();

    fake->answers = {{.returnCode = 1, .log = QStringLiteral("no")}};
    EXPECT_THROW(await(edits.render(video, std::nullopt, true)), std::runtime_error);
    EXPECT_EQ(fake->sessions.size(), 4u);
    EXPECT_TRUE(storyFolders().isEmpty());
}

TEST_F(StoryEditsTest, TheOverlayIsCapturedAt720PixelsWide)
{
    StoryEdits edits;
    edits.text = QStringLiteral("Hello");
    try {
        await(edits.captureOverlay());
        ADD_FAILURE() << "no layer, yet captured";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Story preview unavailable");
    }
    // A layer that paints one opaque square on a transparent ground.
    class Square : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter(this).fillRect(QRect(0, 0, 90, 160), Qt::red);
        }
    };
    struct Width {
        int layer;
        int image;
    };
    for (const Width w : {Width{360, 720}, Width{180, 540}, Width{1000, 1000}}) {
        SCOPED_TRACE(w.layer);
        QWidget parent;
        auto* layer = new Square;
        layer->setParent(&parent);
        layer->setGeometry(0, 0, w.layer, w.layer * 16 / 9);
        edits.setOverlayLayer(layer);
        const auto png = await(edits.captureOverlay());
        ASSERT_TRUE(png.has_value());
        const QImage image = QImage::fromData(*png, "PNG");
        EXPECT_EQ(image.width(), w.image);
        EXPECT_EQ(image.height(), int(std::lround(w.layer * 16 / 9 * (double(w.image) / w.layer))));
        EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
        EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::red));
    }
}

TEST_F(StoryEditsTest, RealFfmpegRendersVideosPhotosAndTheGifWhereItIsPlaced)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "no ffmpeg";
    // A tall video with sound, warm with a text overlay: 720 × 1280 MPEG-4 with AAC.
    const QString video = file(QStringLiteral("tall.mp4"));
    ASSERT_TRUE(makeWithFfmpeg({"-f", "lavfi", "-i", "testsrc=size=1080x1920:rate=5:duration=1", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=1:sample_rate=8000", "-c:v", "libx264", "-preset",
                                "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", video}));
    StoryEdits edits;
    edits.text = QStringLiteral("Hi");
    edits.effect = StoryEffect::warm;
    QImage art(360, 640, QImage::Format_ARGB32);
    art.fill(Qt::transparent);
    QByteArray png;
    {
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(art.save(&out, "PNG"));
    }
    const QString made = await(edits.render(video, png, true), std::chrono::seconds(60));
    const auto probe = await(mediaCommandRunner().probe(made));
    ASSERT_TRUE(probe.has_value());
    ASSERT_TRUE(probe->has(QStringLiteral("video")));
    EXPECT_EQ(probe->firstOf(QStringLiteral("video"))->codec, QStringLiteral("mpeg4"));
    EXPECT_EQ(probe->firstOf(QStringLiteral("video"))->width, 720);
    EXPECT_EQ(probe->firstOf(QStringLiteral("video"))->height, 1280);
    ASSERT_TRUE(probe->has(QStringLiteral("audio")));
    EXPECT_EQ(probe->firstOf(QStringLiteral("audio"))->codec, QStringLiteral("aac"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(made).path() + QStringLiteral("/overlay.png")));
    QDir(QFileInfo(made).path()).removeRecursively();

    // A photo with an effect stays a photo: a JPEG of its own size.
    const QString photo = writePhoto(file(QStringLiteral("p.jpg")), QSize(300, 200), Qt::gray);
    StoryEdits mono;
    mono.effect = StoryEffect::monochrome;
    const QString jpeg = await(mono.render(photo, std::nullopt, false), std::chrono::seconds(30));
    EXPECT_TRUE(jpeg.endsWith(QStringLiteral("/story.jpg")));
    EXPECT_EQ(QImage(jpeg).size(), QSize(300, 200));
    QDir(QFileInfo(jpeg).path()).removeRecursively();

    // A red GIF on a black 720 × 1280 photo: its centre lands where the
    // slot sits under its alignment.
    const QString black = writePhoto(file(QStringLiteral("black.jpg")), QSize(720, 1280), Qt::black);
    const QString gif = file(QStringLiteral("red.gif"));
    ASSERT_TRUE(makeWithFfmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x64:rate=5:duration=1", gif}));
    StoryEdits sticker;
    sticker.gif = gif;
    const QString clip = await(sticker.render(black, std::nullopt, false), std::chrono::seconds(60));
    const auto clipProbe = await(mediaCommandRunner().probe(clip));
    ASSERT_TRUE(clipProbe.has_value());
    EXPECT_NEAR(double(clipProbe->durationMs), 5000, 150);
    const QString still = file(QStringLiteral("still.png"));
    ASSERT_TRUE(makeWithFfmpeg({"-i", clip, "-frames:v", "1", still}));
    const QImage frame(still);
    ASSERT_EQ(frame.size(), QSize(720, 1280));
    // S = 202: centre x = (720 - 202) × 0.825 + 101, y = (1280 - 202) × 0.5 + 101.
    const QPoint centre(int(std::lround((720 - 202) * 0.825 + 101)), 640);
    const QColor middle = frame.pixelColor(centre);
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);
    // Outside the 202-pixel box the photo shows.
    EXPECT_LT(frame.pixelColor(centre + QPoint(110, 0)).red(), 60);
    EXPECT_LT(frame.pixelColor(centre - QPoint(110, 0)).red(), 60);
    QDir(QFileInfo(clip).path()).removeRecursively();
}

}  // namespace
}  // namespace kestu::tests
