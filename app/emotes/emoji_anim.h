// Animated emoji: a message of one emoji plays the emoji's Lottie animation
// from the server ("/emoji/anim?c=<code>") once, in place of the glyph.
//
// Each animation code is asked for at most once per run; every view of that
// emoji shares the answer, a missing or failed one included (that emoji then
// stays a text glyph for the rest of the run). Lottie data is checked before
// the renderer sees it: too large or too deeply nested data counts as none.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/emotes/emote_services.h"

class QPainter;

namespace kestu {

// The animation code of an emoji: its code points without U+FE0F, in
// lower-case hex, joined by "_" ("❤️" → "2764", "😮‍💨" → "1f62e_200d_1f4a8").
QString notoAnimCode(const QString& emoji);

inline constexpr qsizetype kMaxLottieBytes = 2 * 1024 * 1024;
inline constexpr int kMaxLottieDepth = 64;
inline constexpr int kMaxLottieFrames = 600;

// One decoded Lottie animation; frames are rendered on demand and kept per
// pixel size.
class LottieAnimation {
public:
    // None for data that is not a sound, reasonably small Lottie document.
    static std::shared_ptr<LottieAnimation> fromData(const QByteArray& json);
    ~LottieAnimation();

    int frameCount() const { return _frames; }
    double frameRate() const { return _rate; }
    std::int64_t durationMs() const;
    // Frame `index` at `side` × `side` device pixels (cached).
    QImage frame(int index, int side);

private:
    LottieAnimation() = default;
    LottieAnimation(const LottieAnimation&) = delete;
    LottieAnimation& operator=(const LottieAnimation&) = delete;
    void* _animation = nullptr;  // the Lottie module's
    int _frames = 0;
    double _rate = 30;
    std::map<int, std::vector<QImage>> _cache;  // side -> frames
};

// The shared request for one animation code: completes with the animation,
// or null when there is none. Starts the request on first ask only.
Future<std::shared_ptr<LottieAnimation>> emojiAnimation(const QString& code, const HttpHeaders& headers);
// Codes asked for so far in this run.
int emojiAnimationRequests();
// Tests only: forget every request.
void resetEmojiAnimations();

// Paints one emoji into `box` of `view`: its animation (played once, from the
// first paint in that view) when the server has one, else the emoji as text
// at `fontSize`. Repaints the view while the animation runs. For views that
// paint their content themselves (message bubbles).
void paintAnimatedEmoji(QPainter& painter, const QRectF& box, const QString& emoji, double fontSize,
                        const QColor& color, QWidget* view);

// An emoji shown in a square of `size`: its animation played once when the
// server has one (and a user is signed in), else the emoji as text at
// `fontSize` in the emoji font.
class AnimatedEmoji : public QWidget {
    Q_OBJECT
public:
    AnimatedEmoji(QString emoji, double fontSize, double size, QWidget* parent = nullptr);

    void setEmoji(const QString& emoji);
    const QString& emoji() const { return _emoji; }
    void setTextFont(const QFont& font);
    bool hasAnimation() const { return _animation != nullptr; }
    int currentFrame() const { return _frame; }
    bool playing() const { return _timer.isActive(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load();
    void start(std::shared_ptr<LottieAnimation> animation);

    QString _emoji;
    double _fontSize;
    double _size;
    QFont _font;
    std::shared_ptr<LottieAnimation> _animation;
    int _frame = 0;
    Timer _timer;
    std::uint64_t _asked = 0;  // which load may still show its answer
};

}  // namespace kestu
