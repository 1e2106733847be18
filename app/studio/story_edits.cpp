/*
 * Turns the edits made on a story into what gets published: a stored JSON form, a link sticker,
 * and a media file rendered through ffmpeg. Text and frame reach the render as a PNG drawn from
 * the preview's layer by captureOverlay, while the GIF and the colour effect are built into the
 * filter graph. StoryEdits::render measures the media where a size or duration matters, fills a
 * StoryRenderJob, and passes it to storyRenderArguments, which asks storyRenderGraph for the
 * filters. Input order and the test for an overlay must agree between these functions, because the
 * graph addresses its inputs by number.
 */
#include "app/studio/story_edits.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <QCoro/QCoroTimer>

#include "app/core/desktop_log.h"
#include "app/media/media.h"
#include "app/media/media_command_runner.h"
#include "app/playback/video_probe.h"
#include "app/recording/private_folder.h"

namespace kestu {

namespace {

// The same 720 by 1280 limit is spelled out inside storyFitFilter's text, so the two change
// together.
constexpr int kStoryFrameWidth = 720;
constexpr int kStoryFrameHeight = 1280;
constexpr qsizetype kStoryLogTail = 1600;

const QString& storyFitFilter()
{
    // The min() terms keep small media from being enlarged: 1080x1920 becomes 720x1280, while
    // 640x360 stays as it is. The quotes keep the commas inside min() from ending the filter, and
    // even sides are needed because yuv420p halves the colour planes both ways.
    static const QString fit =
        QStringLiteral("scale='min(720,iw)':'min(1280,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2");
    return fit;
}

// Indexed by the numeric value of StoryEffect, so the order must follow the enum. The names are
// also written to stored snapshots; renaming one makes restore reject older data. The count of
// three is repeated in storyEffectNamed and nextStoryEffect.
const char* const kStoryEffectNames[] = {"original", "monochrome", "warm"};

// The reading half of restore: each throws at a missing or mistyped key.
const nlohmann::ordered_json& storyKey(const nlohmann::ordered_json& stored, const char* key)
{
    // The result refers into `stored`, so it is good only while that object lives.
    const auto it = stored.find(key);
    if (it == stored.end())
        throw StoryEditsUnreadable(key);
    return *it;
}

QString storyString(const nlohmann::ordered_json& stored, const char* key)
{
    const auto& value = storyKey(stored, key);
    if (!value.is_string())
        throw StoryEditsUnreadable(key);
    return QString::fromStdString(value.get<std::string>());
}

bool storyBool(const nlohmann::ordered_json& stored, const char* key)
{
    const auto& value = storyKey(stored, key);
    if (!value.is_boolean())
        throw StoryEditsUnreadable(key);
    return value.get<bool>();
}

std::int64_t storyInteger(const nlohmann::ordered_json& stored, const char* key)
{
    const auto& value = storyKey(stored, key);
    // Colours are written as unsigned 32-bit values, and one such as 0xFFFFDA7C does not fit a
    // signed 32-bit integer, hence the 64-bit read. Fractional numbers are refused even when their
    // value is whole.
    if (value.is_number_unsigned())
        return std::int64_t(value.get<std::uint64_t>());
    if (!value.is_number_integer())
        throw StoryEditsUnreadable(key);
    return value.get<std::int64_t>();
}

std::uint32_t storyColor(const nlohmann::ordered_json& stored, const char* key)
{
    // Keeps the low 32 bits, so a stored -1 reads as 0xFFFFFFFF.
    return std::uint32_t(storyInteger(stored, key));
}

StoryElementPosition storyPosition(const nlohmann::ordered_json& stored, const char* key)
{
    const auto& value = storyKey(stored, key);
    // The order is alignment x, alignment y, scale, rotation, as storyPositionJson writes it.
    // Further entries are ignored.
    if (!value.is_array() || value.size() < 4)
        throw StoryEditsUnreadable(key);
    std::array<double, 4> read{};
    for (std::size_t i = 0; i < 4; ++i) {
        // An integer such as 1 is refused here, which is why the writing half has to produce
        // doubles.
        if (!value[i].is_number_float() || !std::isfinite(value[i].get<double>()))
            throw StoryEditsUnreadable(key);
        read[i] = value[i].get<double>();
    }
    return StoryElementPosition{QPointF(read[0], read[1]), read[2], read[3]};
}

nlohmann::ordered_json storyPositionJson(const StoryElementPosition& position)
{
    // Doubles always: 1.0, never 1.
    return nlohmann::ordered_json::array({double(position.alignment.x()), double(position.alignment.y()),
                                          double(position.scale), double(position.rotation)});
}

}  // namespace

QString storyEffectName(StoryEffect effect)
{
    return QString::fromLatin1(kStoryEffectNames[int(effect)]);
}

std::optional<StoryEffect> storyEffectNamed(const std::string& name)
{
    for (int i = 0; i < 3; ++i) {
        if (name == kStoryEffectNames[i])
            return StoryEffect(i);
    }
    return std::nullopt;
}

StoryEffect nextStoryEffect(StoryEffect effect)
{
    return StoryEffect((int(effect) + 1) % 3);
}

// The ffmpeg form of storyEffectMatrix: the coefficients must stay equal in both. Warm turns a
// grey of 200, 200, 200 into 214, 196, 166.
QString storyEffectFilter(StoryEffect effect)
{
    switch (effect) {
    case StoryEffect::monochrome:
        return QStringLiteral("colorchannelmixer=.3:.59:.11:0:.3:.59:.11:0:.3:.59:.11");
    case StoryEffect::warm:
        return QStringLiteral("colorchannelmixer=rr=1.07:gg=.98:bb=.83");
    case StoryEffect::original:
        break;
    }
    // The pass-through filter keeps the chain valid for an unchanged picture, since
    // storyRenderGraph puts this text right after the input label and may add more filters after a
    // comma.
    return QStringLiteral("null");
}

// Each row gives one output channel, in the order red, green, blue, alpha, as weights of the input
// channels. The fifth column is zero throughout and alpha passes unchanged.
StoryColorMatrix storyEffectMatrix(StoryEffect effect)
{
    switch (effect) {
    case StoryEffect::monochrome:
        return {{{0.3, 0.59, 0.11, 0, 0}, {0.3, 0.59, 0.11, 0, 0}, {0.3, 0.59, 0.11, 0, 0}, {0, 0, 0, 1, 0}}};
    case StoryEffect::warm:
        return {{{1.07, 0, 0, 0, 0}, {0, 0.98, 0, 0, 0}, {0, 0, 0.83, 0, 0}, {0, 0, 0, 1, 0}}};
    case StoryEffect::original:
        break;
    }
    return {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}}};
}

StoryFrameBorder storyFrameBorder(std::int64_t frame)
{
    if (frame == 0)
        return {};
    if (frame == 1)
        return {0xB3FFFFFF, 9};
    // Any value other than 0 and 1 ends up here, including one restored from storage, where the
    // number is not limited to a range.
    return {0xFFFFDA7C, 18};
}

// The link is left out on purpose of this test: it travels as a sticker from linkSticker and is
// not drawn into the media, so a story with only a link can keep its file.
bool StoryEdits::changesMedia() const
{
    return !text.isEmpty() || frame != 0 || gif.has_value() || effect != StoryEffect::original;
}

// Keys and value types are a contract with restore, which throws when a key is missing. An unset
// GIF or font is stored as null, not left out.
nlohmann::ordered_json StoryEdits::snapshot() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["text"] = text.toStdString();
    out["link"] = link.toStdString();
    out["gif"] = gif ? nlohmann::ordered_json(gif->toStdString()) : nlohmann::ordered_json(nullptr);
    out["font"] = font ? nlohmann::ordered_json(font->toStdString()) : nlohmann::ordered_json(nullptr);
    out["textColor"] = textColor;
    out["outlineColor"] = outlineColor;
    out["outlined"] = outlined;
    out["textPosition"] = storyPositionJson(textPosition);
    out["linkPosition"] = storyPositionJson(linkPosition);
    out["gifPosition"] = storyPositionJson(gifPosition);
    out["linkLabel"] = linkLabel.toStdString();
    out["linkForeground"] = linkForeground;
    out["linkBackground"] = linkBackground;
    out["linkOutlined"] = linkOutlined;
    out["effect"] = storyEffectName(effect).toStdString();
    out["frame"] = frame;
    return out;
}

// Fields are assigned as they are read, so after a throw those before the offending key already
// hold the stored values.
void StoryEdits::restore(const nlohmann::ordered_json& stored)
{
    if (!stored.is_object())
        throw StoryEditsUnreadable("text");
    text = storyString(stored, "text");
    link = storyString(stored, "link");
    // The key must exist, but any value that is not a string means no GIF. The font below is
    // stricter and accepts only a string or null.
    const auto& gifValue = storyKey(stored, "gif");
    gif = gifValue.is_string() ? std::optional<QString>(QString::fromStdString(gifValue.get<std::string>()))
                               : std::nullopt;
    const auto& fontValue = storyKey(stored, "font");
    if (fontValue.is_string())
        font = QString::fromStdString(fontValue.get<std::string>());
    else if (fontValue.is_null())
        font.reset();
    else
        throw StoryEditsUnreadable("font");
    textColor = storyColor(stored, "textColor");
    outlineColor = storyColor(stored, "outlineColor");
    outlined = storyBool(stored, "outlined");
    textPosition = storyPosition(stored, "textPosition");
    linkPosition = storyPosition(stored, "linkPosition");
    gifPosition = storyPosition(stored, "gifPosition");
    linkLabel = storyString(stored, "linkLabel");
    linkForeground = storyColor(stored, "linkForeground");
    linkBackground = storyColor(stored, "linkBackground");
    linkOutlined = storyBool(stored, "linkOutlined");
    const QString effectName = storyString(stored, "effect");
    // An unknown name is an error and does not fall back to the original look.
    const std::optional<StoryEffect> named = storyEffectNamed(effectName.toStdString());
    if (!named)
        throw StoryEditsUnreadable("effect");
    effect = *named;
    frame = storyInteger(stored, "frame");
}

StoryLinkSticker StoryEdits::linkSticker() const
{
    StoryLinkSticker sticker;
    sticker.set_label(linkLabel.toStdString());
    sticker.set_x(float(linkPosition.alignment.x()));
    sticker.set_y(float(linkPosition.alignment.y()));
    sticker.set_scale(float(linkPosition.scale));
    sticker.set_rotation(float(linkPosition.rotation));
    sticker.set_foreground(linkForeground);
    sticker.set_background(linkBackground);
    sticker.set_outlined(linkOutlined);
    return sticker;
}

double storyOverlayRatio(double layerWidth)
{
    if (layerWidth <= 0)
        return 1.0;
    // Pixels per layer unit needed to reach 720 across: a 360 wide layer gives 2.0, a 100 wide one
    // is held at 3.0, and one wider than 720 stays at 1.0.
    return std::clamp(double(kStoryFrameWidth) / layerWidth, 1.0, 3.0);
}

QImage storyOverlayImage(QWidget& layer)
{
    const double ratio = storyOverlayRatio(layer.width());
    QImage image(QSize(int(std::lround(layer.width() * ratio)), int(std::lround(layer.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in the layer's own units: a 360x640 layer fills the
    // 720x1280 picture without any scaling in the drawing code.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Children only, no window background: the picture stays transparent
    // where the layer draws nothing. The text is drawn from its paths, at
    // the capture's own pixels.
    layer.setProperty(kStoryExactText, true);
    layer.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    layer.setProperty(kStoryExactText, false);
    painter.end();
    return image;
}

// Gives nothing when there is neither text nor frame, the same test render uses to decide whether
// it expects an overlay. The edits must outlive the wait, because the layer is fetched only after
// it.
QCoro::Task<std::optional<QByteArray>> StoryEdits::captureOverlay() const
{
    if (text.isEmpty() && frame == 0)
        co_return std::nullopt;
    // Let the frame being laid out now be drawn first.
    auto turning = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await turning;
    QWidget* layer = _layer.data();
    if (!layer || layer->width() <= 0 || layer->height() <= 0)
        throw std::runtime_error("Story preview unavailable");
    QByteArray png;
    {
        // The block closes the buffer before `png` is examined. A failed save may have left
        // partial bytes, so they are cleared and reported as an error.
        const QImage image = storyOverlayImage(*layer);
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        if (!image.save(&out, "PNG"))
            png.clear();
    }
    if (png.isEmpty())
        throw std::runtime_error("Story overlay unavailable");
    co_return png;
}

// The side of the GIF's square at scale 1, in output pixels: 0.28 of the width the media has once
// fitted into the frame, the share the preview uses too. 1080x1920 fits to 720 wide and gives 202;
// 720x2560 fits to 360 wide and gives 101. An unknown size counts as 720x1280.
int storyGifSlot(int width, int height)
{
    const double w = width > 0 ? width : kStoryFrameWidth;
    const double h = std::max(1, height > 0 ? height : kStoryFrameHeight);
    const double frameWidth = std::min({w, double(kStoryFrameWidth), w * kStoryFrameHeight / h});
    return int(std::max<std::int64_t>(2, std::llround(0.28 * frameWidth)));
}

int storyGifBox(int slot, double scale)
{
    // Rounded to an even side, never below 2: slot 202 at scale 1.5 gives 151.5, then 152, then
    // 304.
    return int(std::max<std::int64_t>(2, 2 * std::llround(double(slot) * scale / 2)));
}

bool storyMayCopy(const QString& path, std::int64_t bytes, std::int64_t durationMs, int width, int height)
{
    // A limit of 1600 bits per millisecond is 1600 kbit/s, the video rate used when encoding. A 10
    // second file may therefore hold at most 2,000,000 bytes, sound included.
    return durationMs >= 1 && durationMs <= 60'000 && width <= kStoryFrameWidth && height <= kStoryFrameHeight &&
           path.endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive) && bytes * 8 <= 1600 * durationMs;
}

QString storyRenderGraph(const StoryRenderJob& job)
{
    const bool useOverlay = !job.overlay.isEmpty();
    const bool hasGif = !job.gif.isEmpty();
    QStringList chains;
    QString base = QStringLiteral("[0:v]") + storyEffectFilter(job.effect);
    if (job.outputVideo)
        base += u',' + storyFitFilter();
    if (job.outputVideo && !job.mediaIsVideo)
        base += QStringLiteral(",loop=loop=-1:size=1:start=0,setpts=N/(30*TB)");
    chains << base + QStringLiteral("[base]");
    if (hasGif) {
        const QString b = QString::number(job.box);
        const QString s = QString::number(job.slot);
        const QString r = ffmpegReal(job.gifPosition.rotation);
        // Alignment runs from -1 to 1 and becomes a share of the free space: -1 gives 0, the
        // centre gives 0.5, 1 gives 1.
        const QString ax = ffmpegReal((job.gifPosition.alignment.x() + 1) / 2);
        const QString ay = ffmpegReal((job.gifPosition.alignment.y() + 1) / 2);
        // The GIF comes after the overlay among the inputs, so its number depends on whether there
        // is one. It is fitted into a transparent square of `box`, then turned on a canvas
        // enlarged to hold the corners: a 202 box turned by 45 degrees needs 286.
        chains << QStringLiteral("[") + (useOverlay ? QStringLiteral("2") : QStringLiteral("1")) +
                      QStringLiteral(":v]format=rgba,scale=") + b + u':' + b +
                      QStringLiteral(":force_original_aspect_ratio=decrease,pad=") + b + u':' + b +
                      QStringLiteral(":(ow-iw)/2:(oh-ih)/2:color=black@0,rotate=") + r +
                      QStringLiteral(":ow=2*ceil(rotw(") + r + QStringLiteral(")/2):oh=2*ceil(roth(") + r +
                      QStringLiteral(")/2):c=none[gif]");
        // Placement uses the unscaled slot, then centres the turned picture on it, so scaling and
        // turning leave the centre in place. On a 720 wide base at alignment 0, slot 202 starts at
        // 259; a 304 wide picture moves to 208, and its centre is still 360.
        chains << QStringLiteral("[base][gif]overlay=x=(main_w-") + s + QStringLiteral(")*") + ax +
                      QStringLiteral("+(") + s + QStringLiteral("-overlay_w)/2:y=(main_h-") + s +
                      QStringLiteral(")*") + ay + QStringLiteral("+(") + s +
                      QStringLiteral("-overlay_h)/2:repeatlast=1[") +
                      (useOverlay ? QStringLiteral("decorated") : QStringLiteral("out")) + u']';
    }
    // The overlay is stretched to the size of the picture beneath it, so the capture need not
    // match the media's pixels. Each path through these branches ends in [out], the label the
    // arguments map.
    if (useOverlay)
        chains << QStringLiteral("[1:v][") + (hasGif ? QStringLiteral("decorated") : QStringLiteral("base")) +
                      QStringLiteral("]scale2ref[art][canvas];[canvas][art]overlay[out]");
    else if (!hasGif)
        chains << QStringLiteral("[base]null[out]");
    return chains.join(u';');
}

QStringList storyRenderArguments(const StoryRenderJob& job, const QString& encoder)
{
    const bool copy = encoder == QLatin1String("copy");
    QStringList args{QStringLiteral("-y"), QStringLiteral("-i"), job.media};
    if (!job.overlay.isEmpty())
        args << QStringLiteral("-i") << job.overlay;
    // The loop option applies to the input that follows it, so it must stand before the GIF's -i.
    if (!job.gif.isEmpty())
        args << QStringLiteral("-stream_loop") << QStringLiteral("-1") << QStringLiteral("-i") << job.gif;
    // Placed after the inputs, this limits the output. Without it a looped photo or GIF would
    // never end.
    if (job.outputVideo)
        args << QStringLiteral("-t") << (job.mediaIsVideo ? QStringLiteral("60") : QStringLiteral("5"));
    if (job.changesMedia) {
        args << QStringLiteral("-filter_complex_threads") << QStringLiteral("1") << QStringLiteral("-filter_complex")
             << storyRenderGraph(job) << QStringLiteral("-map") << QStringLiteral("[out]");
    } else {
        args << QStringLiteral("-map") << QStringLiteral("0:v:0");
        // Stream copy cannot pass through a filter, so only an encoding run gets the fit.
        if (job.outputVideo && !copy)
            args << QStringLiteral("-vf") << storyFitFilter();
    }
    if (job.outputVideo) {
        // The question mark makes sound optional; a silent video would otherwise fail the command.
        if (job.mediaIsVideo)
            args << QStringLiteral("-map") << QStringLiteral("0:a?");
        args << QStringLiteral("-c:v") << encoder;
        if (!copy)
            args << QStringLiteral("-fpsmax") << QStringLiteral("30") << QStringLiteral("-b:v")
                 << QStringLiteral("1600k") << QStringLiteral("-maxrate") << QStringLiteral("2000k")
                 << QStringLiteral("-bufsize") << QStringLiteral("3200k") << QStringLiteral("-pix_fmt")
                 << QStringLiteral("yuv420p");
        args << QStringLiteral("-c:a") << (copy ? QStringLiteral("copy") : QStringLiteral("aac"));
        if (!copy)
            args << QStringLiteral("-b:a") << QStringLiteral("96k");
        args << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    } else {
        args << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-q:v") << QStringLiteral("2");
    }
    args << job.output;
    return args;
}

QString storyLogTail(const QString& log)
{
    // The end of the log is kept, since ffmpeg reports the fatal error last.
    return log.size() > kStoryLogTail ? log.right(kStoryLogTail) : log;
}

QCoro::Task<QString> StoryEdits::render(QString media, std::optional<QByteArray> overlay, bool isVideo) const
{
    const bool changes = changesMedia();
    const bool outputVideo = isVideo || gif.has_value();
    const bool useOverlay = !text.isEmpty() || frame != 0;
    // An unedited photo is returned under its own path, with no folder made. Any other success
    // returns a file in a new private folder.
    if (!changes && !outputVideo)
        co_return media;

    int width = 0;
    int height = 0;
    std::int64_t durationMs = 0;
    bool videoProbed = false;
    // The measurements serve only the copy decision and the GIF's size, so a video with other
    // changes and no GIF skips the probe.
    if (isVideo && !(changes && !gif)) {
        // ffprobe comes with the ffmpeg the render needs anyway and answers
        // at once, where the player takes a second to open; the player is
        // asked only about what ffprobe cannot read.
        auto asking = probeVideoWithFfprobe(media);
        std::optional<VideoMeasure> measure = co_await asking;
        if (!measure) {
            auto probing = probeVideo(media);
            measure = co_await probing;
        }
        if (measure) {
            videoProbed = true;
            width = measure->width;
            height = measure->height;
            durationMs = measure->durationMs;
        }
    } else if (!isVideo && gif) {
        QFile photo(media);
        if (photo.open(QIODevice::ReadOnly)) {
            auto probing = probeImage(photo.readAll());
            const std::optional<QSize> size = co_await probing;
            if (size) {
                width = size->width();
                height = size->height();
            }
        }
    }
    const int slot = storyGifSlot(width, height);
    // A video that could not be measured is always encoded.
    const bool mayCopy =
        !changes && videoProbed && storyMayCopy(media, QFileInfo(media).size(), durationMs, width, height);

    // The private temporary folder: the cache upkeep sweeps what is left there.
    const std::optional<QString> folder = makePrivateFolder(QStringLiteral("kestu-story-"));
    if (!folder)
        throw std::runtime_error("Story render failed");
    StoryRenderJob job;
    job.media = media;
    job.output = *folder + (outputVideo ? QStringLiteral("/story.mp4") : QStringLiteral("/story.jpg"));
    job.overlay = useOverlay ? *folder + QStringLiteral("/overlay.png") : QString();
    job.gif = gif.value_or(QString());
    job.mediaIsVideo = isVideo;
    job.outputVideo = outputVideo;
    job.changesMedia = changes;
    job.effect = effect;
    job.gifPosition = gifPosition;
    job.slot = slot;
    job.box = storyGifBox(slot, gifPosition.scale);

    std::optional<QString> rendered;
    std::exception_ptr failure;
    try {
        if (overlay) {
            QFile file(*folder + QStringLiteral("/overlay.png"));
            if (!file.open(QIODevice::WriteOnly) || file.write(*overlay) != overlay->size() || !file.flush())
                throw std::runtime_error("Story overlay could not be written");
        }
        QStringList encoders;
        if (outputVideo) {
            if (mayCopy)
                encoders << QStringLiteral("copy");
            encoders << QStringLiteral("mpeg4");
        } else {
            encoders << QString();
        }
        // Tried in order, so a failed copy falls back to encoding; -y lets the second run
        // overwrite what the first left. Success needs both a zero return code and a file that is
        // not empty.
        for (const QString& encoder : encoders) {
            auto running = mediaCommandRunner().run(storyRenderArguments(job, encoder));
            const MediaSessionEnd end = co_await running;
            if (end.returnCode == 0 && QFileInfo(job.output).size() > 0) {
                QFile::remove(*folder + QStringLiteral("/overlay.png"));
                rendered = job.output;
                break;
            }
            dlog(QStringLiteral("story render failed (") + encoder + QStringLiteral("): ") + storyLogTail(end.log));
        }
        if (!rendered)
            throw std::runtime_error("Story render failed");
    } catch (...) {
        failure = std::current_exception();
    }
    // The folder goes before the error is passed on, so a failure leaves no partial output. On
    // success it stays, because it holds the returned file.
    if (failure) {
        removePrivateFolder(*folder);
        std::rethrow_exception(failure);
    }
    co_return *rendered;
}

}  // namespace kestu
