/*
 * Fetches, decodes and plays the Lottie animation of an emoji, with the text glyph as the
 * fallback. An emoji becomes a code, the code a shared future in compositions(), and the answer a
 * LottieAnimation that renders and caches its frames. Two players draw from it: paintAnimatedEmoji
 * keeps its progress per view and emoji in plays() and goes by the clock, while AnimatedEmoji
 * counts frames with its own timer. Both tables are plain statics without a lock, so the code
 * belongs on one thread.
 */
#include "app/emotes/emoji_anim.h"

#include <cmath>

#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtGui/QPainter>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include "app/core/json_depth.h"
#include "app/emotes/emote_views.h"
#include "app/emotes/lottie_module.h"
#include "app/media/media.h"
#include "app/net/config.h"
#include "platform/lazy_library.h"

namespace kestu {

QString notoAnimCode(const QString& emoji)
{
    QStringList parts;
    // Going over UTF-32 keeps an emoji beyond U+FFFF in one part: U+1F600 gives "1f600", not its
    // two surrogates.
    for (const char32_t code : emoji.trimmed().toUcs4())
        if (code != 0xFE0F)
            parts.append(QString::number(quint32(code), 16));
    return parts.join(u'_');
}

// --- Lottie ---

namespace {

// rlottie lives in a module of its own, opened on the first animation
// decoded: the program does not map it at start. Without the module no
// animation decodes, and emoji stay text glyphs.
const LottieModule* lottieModule()
{
    // Never destroyed: animations may outlive the UI.
    static auto* library = new platform::LazyLibrary(platform::programModulePaths("libkestu_lottie.so"));
    // The initialiser runs once, so a failed load is remembered as null and not tried again.
    static const LottieModule* const module = [] {
        std::string why;
        const auto entry = platform::moduleEntry<LottieModuleEntry>(*library, kLottieModuleName, why);
        if (!entry)
            qDebug().noquote() << "emoji: the Lottie module could not be loaded:" << QString::fromStdString(why);
        return entry ? entry() : nullptr;
    }();
    return module;
}

}  // namespace

std::shared_ptr<LottieAnimation> LottieAnimation::fromData(const QByteArray& json)
{
    if (json.isEmpty() || json.size() > kMaxLottieBytes || jsonNestingDepth(json, kMaxLottieDepth) > kMaxLottieDepth)
        return nullptr;
    // Qt's parser serves just to check the outline; the module is given the original bytes below.
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject() || !doc.object().value(QLatin1String("layers")).isArray())
        return nullptr;
    const LottieModule* module = lottieModule();
    if (!module)
        return nullptr;
    // From here the shared pointer owns the handle, so a rejection further down still destroys it
    // through the destructor.
    std::shared_ptr<LottieAnimation> made(new LottieAnimation);
    made->_animation = module->load(json.constData(), std::size_t(json.size()));
    if (!made->_animation)
        return nullptr;
    const auto frames = module->frameCount(made->_animation);
    const double rate = module->frameRate(made->_animation);
    // Written as a negated range so that a NaN rate fails too. At least one frame and a rate of 1
    // or more are what frame() and durationMs() rely on for their clamp and division.
    if (frames < 1 || frames > std::size_t(kMaxLottieFrames) || !(rate >= 1 && rate <= 120))
        return nullptr;
    made->_frames = int(frames);
    made->_rate = rate;
    return made;
}

LottieAnimation::~LottieAnimation()
{
    if (_animation)
        lottieModule()->destroy(_animation);
}

// For example, 90 frames at 60 per second give 1500 ms.
std::int64_t LottieAnimation::durationMs() const { return std::int64_t(std::lround(_frames * 1000.0 / _rate)); }

QImage LottieAnimation::frame(int index, int side)
{
    side = std::clamp(side, 1, 1024);
    index = std::clamp(index, 0, _frames - 1);
    // Each side length gets its own list of null images, filled as frames are asked for and kept
    // as long as the animation lives. At 64 pixels, 60 frames come to 60 × 64 × 64 × 4 = 983040
    // bytes.
    auto& frames = _cache[side];
    if (frames.empty())
        frames.resize(std::size_t(_frames));
    QImage& image = frames[std::size_t(index)];
    if (image.isNull()) {
        image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        lottieModule()->render(_animation, std::size_t(index), reinterpret_cast<std::uint32_t*>(image.bits()),
                               std::size_t(side), std::size_t(side), std::size_t(image.bytesPerLine()));
    }
    return image;
}

// --- the shared requests ---

namespace {

using AnimationFuture = Future<std::shared_ptr<LottieAnimation>>;

QHash<QString, AnimationFuture>& compositions()
{
    static QHash<QString, AnimationFuture> requests;
    return requests;
}

}  // namespace

AnimationFuture emojiAnimation(const QString& code, const HttpHeaders& headers)
{
    // A request still under way is found here as well, so later callers join it. The headers are
    // not part of the key: those of the first caller are the ones sent.
    if (const auto it = compositions().constFind(code); it != compositions().cend())
        return *it;
    Completer<std::shared_ptr<LottieAnimation>> result;
    compositions().insert(code, result.future());

    QUrl url(ServerConfig::httpBase() + QStringLiteral("/emoji/anim"));
    QUrlQuery keys;
    keys.addQueryItem(QStringLiteral("c"), code);
    url.setQuery(keys);
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // A redirect is not followed; it ends with a status other than 200 and so counts as no
    // animation.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = media().http()->get(request);
    QPointer<QNetworkReply> guard(reply);
    auto limit = std::make_shared<Timer>();
    // Aborting makes the reply finish with an error, so a timeout also completes the future with
    // null and no view waits forever.
    limit->start(kServiceTimeoutMs, [guard] {
        if (guard)
            guard->abort();
    });
    // Nothing is read before the end, so bytesAvailable covers the whole body received so far.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > kMaxLottieBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, result, limit] {
        limit->stop();
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200)
            return void(result.complete(nullptr));
        result.complete(LottieAnimation::fromData(reply->readAll()));
    });
    return result.future();
}

int emojiAnimationRequests() { return int(compositions().size()); }

void resetEmojiAnimations() { compositions().clear(); }

// --- painted in place ---

namespace {

struct Play {
    std::int64_t startedMs = -1;
    std::shared_ptr<Timer> tick = std::make_shared<Timer>();
};

QHash<QPair<QObject*, QString>, Play>& plays()
{
    static QHash<QPair<QObject*, QString>, Play> all;
    return all;
}

}  // namespace

void paintAnimatedEmoji(QPainter& painter, const QRectF& box, const QString& emoji, double fontSize,
                        const QColor& color, QWidget* view)
{
    std::shared_ptr<LottieAnimation> animation;
    const HttpHeaders headers = emoteAuthHeaders();
    if (!headers.empty() && view) {
        const AnimationFuture pending = emojiAnimation(notoAnimCode(emoji), headers);
        const auto key = qMakePair(static_cast<QObject*>(view), emoji);
        // Done once per view and emoji; without this check every repaint would add another
        // connection and another callback. Boxes showing the same emoji in one view share the
        // entry and play in step.
        if (!plays().contains(key)) {
            plays().insert(key, Play{});
            QObject::connect(view, &QObject::destroyed, [key] { plays().remove(key); });
            QPointer<QWidget> target(view);
            pending.onDone([target] {
                if (target)
                    target->update();
            });
        }
        if (pending.isDone()) {
            try {
                animation = pending.result();
            } catch (...) {
            }
        }
        if (animation) {
            Play& play = plays()[key];
            const std::int64_t now = clock().nowMs();
            // The play starts with the first paint that has the animation, not with earlier paints
            // that drew the glyph.
            if (play.startedMs < 0)
                play.startedMs = now;
            // The frame follows from elapsed time, so late paints skip frames instead of slowing
            // the play: 500 ms at 60 per second is frame 30.
            const int frame = int((now - play.startedMs) * animation->frameRate() / 1000.0);
            const int last = animation->frameCount() - 1;
            const int side =
                int(std::ceil(std::min(box.width(), box.height()) * painter.device()->devicePixelRatioF()));
            const double shown = std::min(box.width(), box.height());
            const QRectF square(box.center() - QPointF(shown, shown) / 2, QSizeF(shown, shown));
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(square, animation->frame(std::min(frame, last), side));
            painter.restore();
            // Each paint arms the tick for the next one, so the repaints end at the last frame, or
            // when the view is no longer painted.
            if (frame < last && !play.tick->isActive()) {
                QPointer<QWidget> target(view);
                play.tick->start(std::max<std::int64_t>(8, std::lround(1000.0 / animation->frameRate())), [target] {
                    if (target)
                        target->update();
                });
            }
            return;
        }
    }
    painter.save();
    painter.setFont(emojiFont(fontSize, painter.font()));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, emoji);
    painter.restore();
}

// --- the view ---

AnimatedEmoji::AnimatedEmoji(QString emoji, double fontSize, double size, QWidget* parent)
    : QWidget(parent)
    , _emoji(std::move(emoji))
    , _fontSize(fontSize)
    , _size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    load();
}

void AnimatedEmoji::setEmoji(const QString& emoji)
{
    if (emoji == _emoji)
        return;
    _emoji = emoji;
    _animation.reset();
    _timer.stop();
    _frame = 0;
    update();
    load();
}

void AnimatedEmoji::setTextFont(const QFont& font)
{
    _font = font;
    update();
}

void AnimatedEmoji::load()
{
    // Counted up even when no request follows, so an answer to an earlier emoji is dropped when it
    // arrives.
    const std::uint64_t asked = ++_asked;
    const HttpHeaders headers = emoteAuthHeaders();
    if (headers.empty())
        return;
    const AnimationFuture pending = emojiAnimation(notoAnimCode(_emoji), headers);
    QPointer<AnimatedEmoji> self(this);
    pending.onDone([self, asked, pending] {
        if (!self || self->_asked != asked)
            return;
        std::shared_ptr<LottieAnimation> animation;
        try {
            animation = pending.result();
        } catch (...) {
        }
        if (animation)
            self->start(std::move(animation));
    });
}

void AnimatedEmoji::start(std::shared_ptr<LottieAnimation> animation)
{
    _animation = std::move(animation);
    _frame = 0;
    const std::int64_t period = std::max<std::int64_t>(8, std::lround(1000.0 / _animation->frameRate()));
    // Played once from start to end; it rests on the last frame.
    _timer.startPeriodic(period, [this] {
        // A single-frame animation stops at the first tick, since 0 + 1 already reaches its count.
        if (!_animation || _frame + 1 >= _animation->frameCount()) {
            _timer.stop();
            return;
        }
        ++_frame;
        update();
    });
    update();
}

QSize AnimatedEmoji::sizeHint() const
{
    const int side = int(std::ceil(_size));
    return {side, side};
}

void AnimatedEmoji::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF box(QPointF(0, 0), QSizeF(_size, _size));
    if (_animation) {
        // Rendered in device pixels and drawn into the logical box: a size of 28 at a ratio of 1.5
        // asks for 42.
        const int side = int(std::ceil(_size * devicePixelRatioF()));
        QImage frame = _animation->frame(_frame, side);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(box, frame);
        return;
    }
    painter.setFont(emojiFont(_fontSize, _font));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, _emoji);
}

}  // namespace kestu
